// The running side of the wrapper: activation, the per-block process call,
// parameter values and texts, latency reporting and the state stream.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "vst3/VST3WrapperEffect.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int32 kControllersPerChannel = kCountCtrlNumber;
constexpr int kMaxChannels = 256;
constexpr char kStateTag[4] = {'S', 'i', 'z', 'e'};

// Host values outside 0..1 (or NaN) must not become data bytes above 127.
double clampUnit(double value) {
    if (!(value > 0.0)) return 0.0;
    return value > 1.0 ? 1.0 : value;
}

bool readExactly(IBStream* stream, void* buffer, int32 size) {
    auto* bytes = static_cast<char*>(buffer);
    while (size > 0) {
        int32 got = 0;
        if (stream->read(bytes, size, &got) != kResultOk || got <= 0 || got > size) return false;
        bytes += got;
        size -= got;
    }
    return true;
}

bool writeExactly(IBStream* stream, const void* buffer, int32 size) {
    if (size == 0) return true;
    int32 written = 0;
    if (stream->write(const_cast<void*>(buffer), size, &written) != kResultOk) return false;
    return written == size;
}

}  // namespace

void VST3WrapperEffect::resizeBuffers(int frames) {
    if (frames < 0) frames = 0;
    silenceBuffer.assign(static_cast<size_t>(frames), 0.0f);
    scratchBuffer.assign(static_cast<size_t>(frames), 0.0f);
}

tresult VST3WrapperEffect::setActive(TBool state) try {
    if (!plugin) return kResultFalse;
    if (!state) {
        plugin->deactivate();
        // An inactive component hears no events, so releases made meanwhile
        // never arrive: nothing held may sound once processing resumes.
        heldNotes.releaseAll();
        return kResultOk;
    }
    if (processSetup.maxSamplesPerBlock > 0) plugin->setBlockSize(processSetup.maxSamplesPerBlock);
    plugin->setRate(static_cast<float>(processSetup.sampleRate));
    plugin->setOffline(processSetup.processMode == kOffline ? 1 : 0);
    plugin->activate();
    latencyNotifier.start();
    checkLatency();
    resizeBuffers(plugin->getBlockSize());
    return kResultOk;
} catch (...) {
    return kInternalError;
}

tresult VST3WrapperEffect::setupProcessing(ProcessSetup& setup) try {
    if (!plugin) return SingleComponentEffect::setupProcessing(setup);
    // A block size below 1 cannot size the toolkit's buffers: keep the old one.
    if (setup.maxSamplesPerBlock > 0) plugin->setBlockSize(setup.maxSamplesPerBlock);
    plugin->setRate(static_cast<float>(setup.sampleRate));
    plugin->setOffline(setup.processMode == kOffline ? 1 : 0);
    resizeBuffers(plugin->getBlockSize());
    return SingleComponentEffect::setupProcessing(setup);
} catch (...) {
    return kInternalError;
}

uint32 VST3WrapperEffect::getLatencySamples() try {
    if (!plugin) return 0;
    int latency = plugin->getLatency();
    return latency > 0 ? static_cast<uint32>(latency) : 0;
} catch (...) {
    return 0;
}

uint32 VST3WrapperEffect::getTailSamples() try {
    if (!plugin) return 0;
    int64 tail = static_cast<int64>(plugin->getLatency()) + plugin->getTail();
    return tail > 0 ? static_cast<uint32>(tail) : 0;
} catch (...) {
    return 0;
}

void VST3WrapperEffect::pushEvent(const MidiEvent& event) {
    if (pendingCount < kMaxBlockEvents)
        pendingEvents[pendingCount++] = event;
    else
        pendingOverflow.add(event);
}

// What found no room among the block's pending records follows them, or, while
// the toolkit hears nothing, settles the held notes.
void VST3WrapperEffect::handOverOverflow(bool paused) {
    MidiEvent events[64];
    for (int n; (n = pendingOverflow.take(events, 64)) > 0;) {
        for (int i = 0; i < n; ++i) {
            if (paused)
                heldNotes.paused(events[i]);
            else
                sendEvent(events[i]);
        }
    }
}

void VST3WrapperEffect::readParameterChanges(IParameterChanges* changes) {
    const int32 toolkitCount = plugin->getParameterCount();
    const int32 queues = changes->getParameterCount();
    for (int32 q = 0; q < queues; ++q) {
        IParamValueQueue* queue = changes->getParameterData(q);
        if (!queue) continue;
        const ParamID id = queue->getParameterId();
        const int32 points = queue->getPointCount();
        int32 offset = 0;
        ParamValue value = 0.0;
        if (id == bypassId) {
            if (points > 0 && queue->getPoint(points - 1, offset, value) == kResultOk) bypassed = value > 0.0;
        } else if (id < static_cast<ParamID>(toolkitCount)) {
            if (points > 0 && queue->getPoint(points - 1, offset, value) == kResultOk) {
                ++hostSetDepth;
                plugin->setParameter(static_cast<int>(id), static_cast<float>(clampUnit(value)));
                --hostSetDepth;
            }
        } else if (id < bypassId) {
            const uint32 r = id - static_cast<uint32>(toolkitCount);
            const uint32 channelIndex = r / kControllersPerChannel;
            const uint32 k = r - channelIndex * kControllersPerChannel;
            const int32 port = static_cast<int32>(channelIndex / 16);
            const uint8 channel = static_cast<uint8>(channelIndex % 16);
            for (int32 i = 0; i < points; ++i) {
                if (queue->getPoint(i, offset, value) != kResultOk) continue;
                value = clampUnit(value);
                MidiEvent event;
                std::memset(&event, 0, sizeof event);
                event.frameOffset = offset;
                event.port = port;
                if (k < 128) {
                    event.status = static_cast<uint8>(0xB0 + channel);
                    event.data1 = static_cast<uint8>(k);
                    event.data2 = static_cast<uint8>(127.0 * value + 0.5);
                } else if (k == kAfterTouch) {
                    event.status = static_cast<uint8>(0xD0 + channel);
                    event.data1 = static_cast<uint8>(127.0 * value + 0.5);
                } else {
                    const int v = static_cast<int>(16383.0 * value + 0.5);
                    event.status = static_cast<uint8>(0xE0 + channel);
                    event.data1 = static_cast<uint8>(v & 0x7F);
                    event.data2 = static_cast<uint8>(v >> 7);
                }
                pushEvent(event);
            }
        }
        // Ids past the bypass parameter belong to no parameter: ignored.
    }
}

void VST3WrapperEffect::readEvents(IEventList* events) {
    const int32 count = events->getEventCount();
    for (int32 i = 0; i < count; ++i) {
        Event e;
        std::memset(&e, 0, sizeof e);
        if (events->getEvent(i, e) != kResultOk) continue;
        MidiEvent event;
        std::memset(&event, 0, sizeof event);
        event.frameOffset = e.sampleOffset;
        event.port = e.busIndex;
        if (e.type == Event::kNoteOnEvent) {
            if (e.noteOn.pitch < 0 || e.noteOn.pitch > 127) continue;
            // A velocity that rounds down to 0 would turn the note on into a note off.
            const int velocity = static_cast<int>(static_cast<float>(clampUnit(e.noteOn.velocity)) * 127.0f);
            event.status = static_cast<uint8>(0x90 + (e.noteOn.channel & 0x0F));
            event.data1 = static_cast<uint8>(e.noteOn.pitch);
            event.data2 = static_cast<uint8>(std::max(velocity, 1));
            pushEvent(event);
        } else if (e.type == Event::kNoteOffEvent) {
            if (e.noteOff.pitch < 0 || e.noteOff.pitch > 127) continue;
            event.status = static_cast<uint8>(0x80 + (e.noteOff.channel & 0x0F));
            event.data1 = static_cast<uint8>(e.noteOff.pitch);
            event.data2 = static_cast<uint8>(static_cast<float>(clampUnit(e.noteOff.velocity)) * 127.0f);
            pushEvent(event);
        } else if (e.type == Event::kDataEvent) {
            if (e.data.bytes && e.data.size <= static_cast<uint32>(std::numeric_limits<int>::max()))
                plugin->sendSysex(e.sampleOffset, e.data.bytes, static_cast<int>(e.data.size));
        }
    }
}

// Every record reaches the toolkit through here, so that the held notes
// follow what the toolkit was told.
void VST3WrapperEffect::sendEvent(const MidiEvent& event) {
    heldNotes.sent(event);
    plugin->sendMidiEvents(&event, 1);
}

// Stable bottom-up merge sort by frame offset: a note off at frame 100 must act
// before a pedal down at frame 400, whichever list it came from.
void VST3WrapperEffect::sortPendingEvents() {
    MidiEvent* from = pendingEvents.get();
    MidiEvent* to = sortScratch.get();
    const int n = pendingCount;
    bool sorted = true;
    for (int i = 1; i < n && sorted; ++i) sorted = from[i - 1].frameOffset <= from[i].frameOffset;
    if (sorted) return;
    for (int width = 1; width < n; width *= 2) {
        for (int lo = 0; lo < n; lo += 2 * width) {
            const int mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            int a = lo, b = mid, out = lo;
            while (a < mid && b < hi) to[out++] = from[b].frameOffset < from[a].frameOffset ? from[b++] : from[a++];
            while (a < mid) to[out++] = from[a++];
            while (b < hi) to[out++] = from[b++];
        }
        std::swap(from, to);
    }
    if (from != pendingEvents.get()) std::memcpy(pendingEvents.get(), from, sizeof(MidiEvent) * n);
}

tresult VST3WrapperEffect::process(ProcessData& data) {
    if (!plugin) return kResultFalse;
    try {
        plugin->setOffline(data.processMode == kOffline ? 1 : 0);

        // Notes are gathered first, so that they keep their room when a block
        // brings more controller points than fit; the controller records are
        // then moved ahead of them, so that at a frame they share they still
        // act first.
        pendingCount = 0;
        if (data.inputEvents) readEvents(data.inputEvents);
        const int notes = pendingCount;
        if (data.inputParameterChanges) readParameterChanges(data.inputParameterChanges);
        std::rotate(pendingEvents.get(), pendingEvents.get() + notes, pendingEvents.get() + pendingCount);
        sortPendingEvents();

        int64 position = -1;
        if (ProcessContext* context = data.processContext) {
            position = context->projectTimeSamples;
            if (context->state & ProcessContext::kTempoValid) plugin->setTempo(context->tempo);
            plugin->setPlaying((context->state & ProcessContext::kPlaying) != 0);
        }

        // Before setActive(true) nothing renders and the toolkit hears
        // nothing: what the host plays meanwhile must not sound as one chord
        // once it activates. The stand-in buffers are sized at activation and
        // stay untouched.
        if (!plugin->isActive()) {
            for (int i = 0; i < pendingCount; ++i) heldNotes.paused(pendingEvents[i]);
            handOverOverflow(true);
            const int frames = data.symbolicSampleSize == kSample32 ? std::max(data.numSamples, 0) : 0;
            for (int b = 0; data.outputs && b < data.numOutputs; ++b) {
                const AudioBusBuffers& bus = data.outputs[b];
                for (int c = 0; bus.channelBuffers32 && c < bus.numChannels; ++c)
                    if (bus.channelBuffers32[c]) std::memset(bus.channelBuffers32[c], 0, sizeof(float) * frames);
            }
            return kResultOk;
        }

        // While bypassed the toolkit renders nothing and hears no note-ons;
        // releases and pedal moves wait for the first block after.
        const bool bypassing = bypassed;
        if (bypassing) {
            for (int i = 0; i < pendingCount; ++i) heldNotes.paused(pendingEvents[i]);
            pendingCount = 0;
        } else {
            heldNotes.sendCatchUp(*plugin);
        }

        // A block without audio (a host flushing parameters and events) is
        // processed all the same, with no frames: its events act now rather
        // than at stale offsets in the next block.
        const int frames = data.symbolicSampleSize == kSample32 ? std::max(data.numSamples, 0) : 0;
        const int nIn = std::clamp(plugin->getInputs(), 0, kMaxChannels);
        const int nOut = std::clamp(plugin->getOutputs(), 0, kMaxChannels);
        float* inputs[kMaxChannels];
        float* outputs[kMaxChannels];

        // The toolkit renders at most its block size per call: a longer host
        // block is rendered in slices, each with the events that fall in it.
        // The stand-in buffers hold one slice; they were sized by activation
        // and grow only for a host that processes before activating.
        int slice = plugin->getBlockSize();
        if (slice < 1) slice = std::max(frames, 1);
        if (std::min(silenceBuffer.size(), scratchBuffer.size()) < static_cast<size_t>(std::min(slice, frames)))
            resizeBuffers(std::min(slice, frames));
        float* const silence = silenceBuffer.data();
        float* const scratch = scratchBuffer.data();

        int listed = 0;
        const int numInputs = data.inputs ? data.numInputs : 0;
        if (numInputs == 1 && data.inputs[0].numChannels == 1 && data.inputs[0].channelBuffers32 &&
            data.inputs[0].channelBuffers32[0]) {
            // A mono host input feeds every input of the instrument.
            for (; listed < nIn; ++listed) inputs[listed] = data.inputs[0].channelBuffers32[0];
        } else {
            for (int b = 0; b < numInputs; ++b) {
                const AudioBusBuffers& bus = data.inputs[b];
                for (int c = 0; c < bus.numChannels && listed < kMaxChannels; ++c) {
                    float* channel = bus.channelBuffers32 ? bus.channelBuffers32[c] : nullptr;
                    inputs[listed++] = channel ? channel : silence;
                }
            }
        }
        for (; listed < nIn; ++listed) inputs[listed] = silence;

        listed = 0;
        const int numOutputs = data.outputs ? data.numOutputs : 0;
        for (int b = 0; b < numOutputs; ++b) {
            const AudioBusBuffers& bus = data.outputs[b];
            for (int c = 0; c < bus.numChannels && listed < kMaxChannels; ++c) {
                float* channel = bus.channelBuffers32 ? bus.channelBuffers32[c] : nullptr;
                outputs[listed++] = channel ? channel : scratch;
            }
        }
        for (; listed < nOut; ++listed) outputs[listed] = scratch;

        int sent = 0;
        int start = 0;
        do {
            const int length = std::min(slice, frames - start);
            const bool last = start + length >= frames;
            for (; sent < pendingCount && (last || pendingEvents[sent].frameOffset < start + length); ++sent) {
                MidiEvent event = pendingEvents[sent];
                event.frameOffset -= start;
                sendEvent(event);
            }
            if (last) handOverOverflow(bypassing);
            float* sliceInputs[kMaxChannels];
            float* sliceOutputs[kMaxChannels];
            for (int k = 0; k < nIn; ++k) sliceInputs[k] = inputs[k] == silence ? silence : inputs[k] + start;
            for (int k = 0; k < nOut; ++k) sliceOutputs[k] = outputs[k] == scratch ? scratch : outputs[k] + start;
            if (bypassing) {
                for (int k = 0; k < nOut; ++k) {
                    if (k < nIn)
                        std::memmove(sliceOutputs[k], sliceInputs[k], sizeof(float) * length);
                    else
                        std::memset(sliceOutputs[k], 0, sizeof(float) * length);
                }
            } else {
                plugin->process(position >= 0 ? position + start : -1, sliceInputs, sliceOutputs, 1, length);
            }
            start += length;
        } while (start < frames);
        checkLatency();
    } catch (...) {
        return kInternalError;
    }
    return kResultOk;
}

ParamValue VST3WrapperEffect::getParamNormalized(ParamID id) try {
    if (!plugin) return 0.0;
    if (id == bypassId) return bypassed ? 1.0 : 0.0;
    if (id < static_cast<ParamID>(plugin->getParameterCount()))
        return static_cast<double>(plugin->getParameter(static_cast<int>(id)));
    return 0.0;
} catch (...) {
    return 0.0;
}

tresult VST3WrapperEffect::setParamNormalized(ParamID id, ParamValue value) try {
    if (!plugin) return kResultFalse;
    if (id == bypassId) {
        bypassed = value > 0.0;
        return kResultOk;
    }
    if (id >= static_cast<ParamID>(plugin->getParameterCount())) return kResultFalse;
    ++hostSetDepth;
    plugin->setParameter(static_cast<int>(id), static_cast<float>(clampUnit(value)));
    --hostSetDepth;
    return kResultOk;
} catch (...) {
    return kInternalError;
}

tresult VST3WrapperEffect::getParamStringByValue(ParamID id, ParamValue value, String128 string) try {
    if (!plugin || !string) return kResultFalse;
    if (id == bypassId) {
        widenString(string, value > 0.0 ? "On" : "Off", 128);
        return kResultOk;
    }
    if (id >= static_cast<ParamID>(plugin->getParameterCount())) return kResultFalse;
    // Room beyond 128 bytes: the toolkit's texts carry no length bound.
    char text[512];
    std::memset(text, 0, sizeof text);
    plugin->getParamString(static_cast<int>(id), text, static_cast<float>(value));
    text[sizeof text - 1] = 0;
    widenString(string, text, 128);
    return kResultOk;
} catch (...) {
    return kInternalError;
}

tresult VST3WrapperEffect::getParamValueByString(ParamID id, TChar* string, ParamValue& value) try {
    if (!plugin || !string) return kResultFalse;
    char text[128];
    narrowString(text, string, 128);
    if (id == bypassId) {
        if (!std::strcmp(text, "Off") || !std::strcmp(text, "off") || !std::strcmp(text, "0")) {
            value = 0.0;
            return kResultOk;
        }
        if (!std::strcmp(text, "On") || !std::strcmp(text, "on") || !std::strcmp(text, "1")) {
            value = 1.0;
            return kResultOk;
        }
        return kResultFalse;
    }
    if (id >= static_cast<ParamID>(plugin->getParameterCount())) return kResultFalse;
    const float parsed = plugin->getParamFromEdit(static_cast<int>(id), text);
    if (!(parsed >= 0.0f)) return kResultFalse;
    value = static_cast<double>(parsed);
    return kResultOk;
} catch (...) {
    return kInternalError;
}

tresult VST3WrapperEffect::saveComponentState(IBStream* stream) try {
    if (!plugin || !stream) return kResultFalse;
    void* data = nullptr;
    const int size = plugin->saveState(&data);
    const int32 count = size > 0 ? size : 0;
    uint8 countBytes[4] = {static_cast<uint8>(count), static_cast<uint8>(count >> 8), static_cast<uint8>(count >> 16),
                           static_cast<uint8>(count >> 24)};
    bool ok = writeExactly(stream, kStateTag, 4) && writeExactly(stream, countBytes, 4);
    if (ok && count > 0) ok = data && writeExactly(stream, data, count);
    plugin->freeBuffer(data);
    return ok ? kResultOk : kResultFalse;
} catch (...) {
    return kInternalError;
}

tresult VST3WrapperEffect::loadComponentState(IBStream* stream) try {
    if (!plugin || !stream) return kResultFalse;
    int64 start = 0, end = 0;
    if (stream->tell(&start) != kResultOk || stream->seek(0, IBStream::kIBSeekEnd, nullptr) != kResultOk ||
        stream->tell(&end) != kResultOk || stream->seek(start, IBStream::kIBSeekSet, nullptr) != kResultOk)
        return kResultFalse;
    const int64 length = end - start;
    if (length == 0) return kResultOk;
    if (length < 8) return kResultFalse;

    char tag[4];
    if (!readExactly(stream, tag, 4)) return kResultFalse;
    int64 size;
    if (std::memcmp(tag, kStateTag, 4) == 0) {
        uint8 countBytes[4];
        if (!readExactly(stream, countBytes, 4)) return kResultFalse;
        const int32 count =
            static_cast<int32>(static_cast<uint32>(countBytes[0]) | static_cast<uint32>(countBytes[1]) << 8 |
                               static_cast<uint32>(countBytes[2]) << 16 | static_cast<uint32>(countBytes[3]) << 24);
        // The count must fit in what the stream holds after the tag.
        if (count < 0 || count > length - 8) return kResultFalse;
        size = count;
    } else {
        if (stream->seek(start, IBStream::kIBSeekSet, nullptr) != kResultOk) return kResultFalse;
        size = length;
    }
    if (size == 0) return kResultOk;
    if (size > std::numeric_limits<int32>::max()) return kResultFalse;

    std::vector<char> chunk;
    try {
        chunk.resize(static_cast<size_t>(size));
    } catch (...) {
        return kOutOfMemory;
    }
    if (!readExactly(stream, chunk.data(), static_cast<int32>(size))) return kResultFalse;
    plugin->loadState(chunk.data(), static_cast<int>(size));
    return kResultOk;
} catch (...) {
    return kInternalError;
}

void VST3WrapperEffect::checkLatency() {
    const int latency = plugin->getLatency();
    if (latency < 0 || latency == lastLatency.load()) return;
    lastLatency = latency;
    latencyNotifier.request();
}

void VST3WrapperEffect::LatencyNotify(void* context) {
    auto* wrapper = static_cast<VST3WrapperEffect*>(context);
    if (IComponentHandler* handler = wrapper->acquireComponentHandler()) {
        handler->restartComponent(kLatencyChanged);
        handler->release();
    }
}

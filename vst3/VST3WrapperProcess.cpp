// The running side of the wrapper: activation, the per-block process call,
// parameter values and texts, latency reporting and the state stream.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "toolkit/MidiMessages.h"
#include "vst3/VST3WrapperEffect.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int32 kControllersPerChannel = kCountCtrlNumber;
constexpr int kMaxChannels = 256;
constexpr char kStateTag[4] = {'S', 'i', 'z', 'e'};
// Records after the chunk, which VST 2 and AU never see: a tag, a 32-bit
// little-endian length, the payload. Older builds saved none and ignore them.
constexpr char kBypassTag[4] = {'B', 'y', 'p', 's'};  // the bypass value, a double
// The controller's own state: the tag, a count, then for each controller
// parameter away from 0 its index (32-bit) and value (double), little-endian.
constexpr char kControllerTag[4] = {'C', 't', 'r', 'l'};
// Chunks are read in pieces of this size, so that a stream that claims more
// than it holds costs only what it delivers.
constexpr int32 kReadPiece = 1 << 16;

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

void putWord(uint8* at, uint32 word) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8>(word >> (8 * i));
}

uint32 getWord(const uint8* at) {
    return static_cast<uint32>(at[0]) | static_cast<uint32>(at[1]) << 8 | static_cast<uint32>(at[2]) << 16 |
           static_cast<uint32>(at[3]) << 24;
}

void putDouble(uint8* at, double value) {
    uint64 bits;
    std::memcpy(&bits, &value, 8);
    putWord(at, static_cast<uint32>(bits));
    putWord(at + 4, static_cast<uint32>(bits >> 32));
}

double getDouble(const uint8* at) {
    const uint64 bits = static_cast<uint64>(getWord(at)) | static_cast<uint64>(getWord(at + 4)) << 32;
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

// The bytes from the stream's position to the end it reports; false when it
// cannot say where it ends.
bool remainingLength(IBStream* stream, int64& length) {
    int64 start = 0, end = 0;
    if (stream->tell(&start) != kResultOk || stream->seek(0, IBStream::kIBSeekEnd, nullptr) != kResultOk ||
        stream->tell(&end) != kResultOk || stream->seek(start, IBStream::kIBSeekSet, nullptr) != kResultOk)
        return false;
    length = end - start;
    return true;
}

// Reads size bytes, growing the buffer only as they arrive.
bool readPieces(IBStream* stream, std::vector<char>& out, int64 size) {
    out.clear();
    while (size > 0) {
        const int32 piece = static_cast<int32>(std::min<int64>(size, kReadPiece));
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(piece));
        if (!readExactly(stream, out.data() + at, piece)) return false;
        size -= piece;
    }
    return true;
}

// The toolkit counts on from the host's position; one near the 64-bit limit
// would overflow there, so such a block lets it count from its own.
int64 hostPosition(int64 projectTimeSamples) {
    constexpr int64 kLimit = int64(1) << 62;
    return projectTimeSamples > -kLimit && projectTimeSamples < kLimit ? projectTimeSamples : -1;
}

}  // namespace

// The stand-in buffers hold one slice of a block at most.
void VST3WrapperEffect::resizeBuffers(int frames) {
    frames = std::clamp(frames, 0, kMaxBlockFrames);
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
        heardValuesReset = true;
        return kResultOk;
    }
    bypassSettle = true;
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
    // A rate the instrument does not serve is refused whole: nothing changes.
    if (!isServedSampleRate(setup.sampleRate)) return kResultFalse;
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
                pauseEvent(events[i]);
            else
                sendEvent(events[i]);
        }
    }
}

// A record the toolkit does not hear. A controller value dropped this way
// leaves its parameter's heard value unknown, so that the host's next value is
// sent even when it is the same; the pedal and the all-notes-off messages
// reach the toolkit with the held notes' catch-up, so they count as heard.
void VST3WrapperEffect::pauseEvent(const MidiEvent& event) {
    heldNotes.paused(event);
    if (midi::actsOnNotes(event)) return;
    uint32 k;
    switch (midi::kindOf(event)) {
        case 0xB0: k = event.data1 & 0x7F; break;
        case 0xD0: k = kAfterTouch; break;
        case 0xE0: k = kPitchBend; break;
        default: return;
    }
    const uint32 channelIndex = static_cast<uint32>(event.port) * 16 + static_cast<uint32>(midi::channelOf(event));
    const uint32 r = channelIndex * kControllersPerChannel + k;
    if (r < static_cast<uint32>(controllerCount)) heardValues[r] = -1.0;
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
            if (points > 0 && queue->getPoint(points - 1, offset, value) == kResultOk)
                bypassValue.store(clampUnit(value), std::memory_order_relaxed);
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
            double last = -1.0;
            for (int32 i = 0; i < points; ++i) {
                if (queue->getPoint(i, offset, value) != kResultOk) continue;
                value = last = clampUnit(value);
                if (value == heardValues[r]) continue;
                heardValues[r] = value;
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
            if (last >= 0.0) controllerValues[r].store(last, std::memory_order_relaxed);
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

        if (heardValuesReset.load(std::memory_order_relaxed) && heardValuesReset.exchange(false))
            std::fill(heardValues.get(), heardValues.get() + controllerCount, 0.0);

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
            position = hostPosition(context->projectTimeSamples);
            if (context->state & ProcessContext::kTempoValid) plugin->setTempo(context->tempo);
            plugin->setPlaying((context->state & ProcessContext::kPlaying) != 0);
        }

        // Before setActive(true) nothing renders and the toolkit hears
        // nothing: what the host plays meanwhile must not sound as one chord
        // once it activates. The stand-in buffers are sized at activation and
        // stay untouched.
        if (!plugin->isActive()) {
            for (int i = 0; i < pendingCount; ++i) pauseEvent(pendingEvents[i]);
            handOverOverflow(true);
            heardValuesReset = true;  // the controller values heard meanwhile never reached the toolkit
            const int frames = data.symbolicSampleSize == kSample32 ? std::max(data.numSamples, 0) : 0;
            for (int b = 0; data.outputs && b < data.numOutputs; ++b) {
                const AudioBusBuffers& bus = data.outputs[b];
                for (int c = 0; bus.channelBuffers32 && c < bus.numChannels; ++c)
                    if (bus.channelBuffers32[c]) std::memset(bus.channelBuffers32[c], 0, sizeof(float) * frames);
            }
            return kResultOk;
        }

        // While bypassed the toolkit hears no note-ons, and renders only while
        // its output fades out; releases and pedal moves wait for the first
        // block after.
        const bool bypassing = bypassValue.load(std::memory_order_relaxed) > 0.0;
        if (bypassSettle.load(std::memory_order_relaxed) && bypassSettle.exchange(false))
            bypassMix = bypassing ? 1.0f : 0.0f;
        if (bypassing) {
            for (int i = 0; i < pendingCount; ++i) pauseEvent(pendingEvents[i]);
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
        // The stand-in buffers hold one slice; activation and setupProcessing
        // size them, so they grow here only if a block outgrows that.
        int slice = std::min(plugin->getBlockSize(), kMaxBlockFrames);
        if (slice < 1) slice = std::clamp(frames, 1, kMaxBlockFrames);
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
            if (bypassing && bypassMix >= 1.0f) {
                for (int k = 0; k < nOut; ++k) {
                    if (k < nIn)
                        std::memmove(sliceOutputs[k], sliceInputs[k], sizeof(float) * length);
                    else
                        std::memset(sliceOutputs[k], 0, sizeof(float) * length);
                }
            } else {
                plugin->process(position >= 0 ? position + start : -1, sliceInputs, sliceOutputs, 1, length);
                if (bypassing || bypassMix > 0.0f) mixBypass(sliceInputs, sliceOutputs, nIn, nOut, length, bypassing);
            }
            start += length;
        } while (start < frames);
        checkLatency();
    } catch (...) {
        return kInternalError;
    }
    return kResultOk;
}

// Switching bypass fades between the instrument's output and the dry signal
// (the inputs, or silence) over about a block and at most 10 ms, so that it
// does not click. An output the host shares with its input has lost the dry
// signal to the render and switches at the end of the fade instead.
void VST3WrapperEffect::mixBypass(float* const* inputs, float* const* outputs, int nIn, int nOut, int frames,
                                  bool bypassing) {
    int fadeFrames = 1;
    const double tenMs = static_cast<double>(plugin->getRate()) * 0.01;
    if (tenMs >= 1.0) fadeFrames = tenMs < 1e6 ? static_cast<int>(tenMs) : 1000000;
    const int blockSize = plugin->getBlockSize();
    if (blockSize > 0 && blockSize < fadeFrames) fadeFrames = blockSize;
    const double from = bypassMix;
    const double step = (bypassing ? 1.0 : -1.0) / fadeFrames;
    auto mixAt = [&](int i) {
        const double m = from + step * (i + 1);
        return m >= 1.0 - 1e-9 ? 1.0f : m <= 1e-9 ? 0.0f : static_cast<float>(m);
    };
    for (int k = 0; k < nOut; ++k) {
        float* out = outputs[k];
        const float* in = k < nIn ? inputs[k] : nullptr;
        for (int i = 0; i < frames; ++i) {
            const float m = mixAt(i);
            out[i] = out[i] * (1.0f - m) + (in ? in[i] * m : 0.0f);
        }
    }
    if (frames > 0) bypassMix = mixAt(frames - 1);
}

ParamValue VST3WrapperEffect::getParamNormalized(ParamID id) try {
    if (!plugin) return 0.0;
    if (id == bypassId) return bypassValue.load(std::memory_order_relaxed);
    const int32 toolkitCount = plugin->getParameterCount();
    if (id < static_cast<ParamID>(toolkitCount)) return static_cast<double>(plugin->getParameter(static_cast<int>(id)));
    if (id < bypassId) return controllerValues[id - static_cast<ParamID>(toolkitCount)].load(std::memory_order_relaxed);
    return 0.0;
} catch (...) {
    return 0.0;
}

tresult VST3WrapperEffect::setParamNormalized(ParamID id, ParamValue value) try {
    if (!plugin) return kResultFalse;
    if (id == bypassId) {
        bypassValue.store(clampUnit(value), std::memory_order_relaxed);
        return kResultOk;
    }
    const int32 toolkitCount = plugin->getParameterCount();
    if (id >= static_cast<ParamID>(toolkitCount)) {
        if (id >= bypassId) return kResultFalse;
        controllerValues[id - static_cast<ParamID>(toolkitCount)].store(clampUnit(value), std::memory_order_relaxed);
        return kResultOk;
    }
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

// What a component state holds, read whole before any of it is applied.
struct VST3WrapperEffect::ComponentState {
    bool empty = false;  // a stream with nothing in it: nothing changes
    std::vector<char> chunk;
    double bypass = 0.0;  // states without the bypass record load with bypass off
};

tresult VST3WrapperEffect::saveComponentState(IBStream* stream) try {
    if (!plugin || !stream) return kResultFalse;
    void* data = nullptr;
    const int size = plugin->saveState(&data);
    const int32 count = size > 0 ? size : 0;
    uint8 header[8];
    std::memcpy(header, kStateTag, 4);
    putWord(header + 4, static_cast<uint32>(count));
    uint8 bypass[16];
    std::memcpy(bypass, kBypassTag, 4);
    putWord(bypass + 4, 8);
    putDouble(bypass + 8, bypassValue.load(std::memory_order_relaxed));
    bool ok = writeExactly(stream, header, 8);
    if (ok && count > 0) ok = data && writeExactly(stream, data, count);
    ok = ok && writeExactly(stream, bypass, 16);
    plugin->freeBuffer(data);
    return ok ? kResultOk : kResultFalse;
} catch (...) {
    return kInternalError;
}

tresult VST3WrapperEffect::readComponentState(IBStream* stream, ComponentState& state) {
    int64 start = 0, length = 0;
    if (!stream || stream->tell(&start) != kResultOk || !remainingLength(stream, length) || length < 0)
        return kResultFalse;
    state.empty = length == 0;
    if (state.empty) return kResultOk;
    if (length < 8) return kResultFalse;

    char tag[4];
    if (!readExactly(stream, tag, 4)) return kResultFalse;
    if (std::memcmp(tag, kStateTag, 4) != 0) {
        // A stream without the tag is a chunk on its own; the toolkit takes
        // none of 2 GiB or more.
        if (length > std::numeric_limits<int32>::max()) return kResultFalse;
        if (stream->seek(start, IBStream::kIBSeekSet, nullptr) != kResultOk) return kResultFalse;
        return readPieces(stream, state.chunk, length) ? kResultOk : kResultFalse;
    }
    uint8 countBytes[4];
    if (!readExactly(stream, countBytes, 4)) return kResultFalse;
    const int32 count = static_cast<int32>(getWord(countBytes));
    // The count must fit in what the stream holds after the tag.
    if (count < 0 || count > length - 8) return kResultFalse;
    if (!readPieces(stream, state.chunk, count)) return kResultFalse;

    // Bytes after the chunk that are not the bypass record are not ours.
    if (length - 8 - count >= 16) {
        uint8 record[16];
        if (!readExactly(stream, record, 16)) return kResultFalse;
        if (std::memcmp(record, kBypassTag, 4) == 0 && getWord(record + 4) == 8) {
            const double value = getDouble(record + 8);
            if (!(value >= 0.0 && value <= 1.0)) return kResultFalse;
            state.bypass = value;
        }
    }
    return kResultOk;
}

tresult VST3WrapperEffect::loadComponentState(IBStream* stream) try {
    if (!plugin) return kResultFalse;
    ComponentState state;
    const tresult result = readComponentState(stream, state);
    if (result != kResultOk || state.empty) return result;
    // The toolkit checks a chunk whole and applies nothing of one it refuses.
    if (!state.chunk.empty() && !plugin->loadState(state.chunk.data(), static_cast<int>(state.chunk.size())))
        return kResultFalse;
    bypassValue.store(state.bypass, std::memory_order_relaxed);
    return kResultOk;
} catch (...) {
    return kInternalError;
}

// The controller's view of the component state: the toolkit's parameters are
// read from the toolkit itself, so only bypass is taken from it.
tresult VST3WrapperEffect::setComponentState(IBStream* stream) try {
    if (!plugin) return kResultFalse;
    ComponentState state;
    const tresult result = readComponentState(stream, state);
    if (result == kResultOk && !state.empty) bypassValue.store(state.bypass, std::memory_order_relaxed);
    return result;
} catch (...) {
    return kInternalError;
}

tresult VST3WrapperEffect::saveControllerState(IBStream* stream) try {
    if (!plugin || !stream) return kResultFalse;
    std::vector<uint8> bytes(8);
    std::memcpy(bytes.data(), kControllerTag, 4);
    uint32 count = 0;
    for (int32 i = 0; i < controllerCount; ++i) {
        const double value = controllerValues[i].load(std::memory_order_relaxed);
        if (value == 0.0) continue;
        uint8 entry[12];
        putWord(entry, static_cast<uint32>(i));
        putDouble(entry + 4, value);
        bytes.insert(bytes.end(), entry, entry + 12);
        ++count;
    }
    putWord(bytes.data() + 4, count);
    return writeExactly(stream, bytes.data(), static_cast<int32>(bytes.size())) ? kResultOk : kResultFalse;
} catch (...) {
    return kInternalError;
}

tresult VST3WrapperEffect::loadControllerState(IBStream* stream) try {
    if (!plugin || !stream) return kResultFalse;
    int64 length = 0;
    if (!remainingLength(stream, length) || length < 0) return kResultFalse;
    // Older builds kept no controller state: hosts hand back an empty one.
    if (length == 0) return kResultOk;
    if (length < 8) return kResultFalse;
    uint8 header[8];
    if (!readExactly(stream, header, 8) || std::memcmp(header, kControllerTag, 4) != 0) return kResultFalse;
    const uint32 count = getWord(header + 4);
    if (count > static_cast<uint32>(controllerCount) || static_cast<int64>(count) * 12 > length - 8)
        return kResultFalse;
    std::vector<char> entries;
    if (!readPieces(stream, entries, static_cast<int64>(count) * 12)) return kResultFalse;
    std::vector<double> values(static_cast<size_t>(controllerCount), 0.0);
    for (uint32 e = 0; e < count; ++e) {
        const auto* entry = reinterpret_cast<const uint8*>(entries.data()) + 12 * e;
        const uint32 index = getWord(entry);
        const double value = getDouble(entry + 4);
        if (index >= static_cast<uint32>(controllerCount) || !(value >= 0.0 && value <= 1.0)) return kResultFalse;
        values[index] = value;
    }
    for (int32 i = 0; i < controllerCount; ++i) controllerValues[i].store(values[i], std::memory_order_relaxed);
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

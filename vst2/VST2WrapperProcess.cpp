// The running side of the wrapper: activation, audio, events, parameters,
// the program, the chunk, the latency report and the host's queries.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "vst2/VST2WrapperEffect.h"

namespace {

const char kProgramName[] = "Default";
const char kFallbackVendor[] = "Zelvane Tech";

// The host's sample position as the toolkit takes it; -1 (let the toolkit
// count) when the host's number is not a position at all.
int64_t samplePositionOf(double samplePos) {
    if (!(samplePos > -9.2e18 && samplePos < 9.2e18)) return -1;
    return static_cast<int64_t>(samplePos);
}

int clampChannels(int count) { return std::clamp(count, 0, VST2WrapperEffect::kMaxChannels); }

}  // namespace

// Lifecycle and set-up.

void VST2WrapperEffect::suspend() {
    plugin->deactivate();
    suspended = true;
    // A suspended effect may hear no events at all, so what it held may be
    // released unheard: nothing held may sound once it resumes.
    heldNotes.releaseAll();
}

void VST2WrapperEffect::resume() {
    plugin->setOffline(getCurrentProcessLevel() == kVstProcessLevelOffline ? 1 : 0);
    plugin->setRate(getSampleRate());
    plugin->setBlockSize(getBlockSize());
    plugin->activate();
    suspended = false;
    latencyNotifier.start();
    checkLatency();
    resizeStandIns(blockSize);
    AudioEffectX::resume();
    if (plugin->wantsMidi()) wantEvents(1);
}

void VST2WrapperEffect::setSampleRate(float rate) {
    // A rate the instrument does not serve changes nothing: the previous one stays.
    if (!isServedSampleRate(rate)) return;
    float current = plugin->getRate();
    if (current < rate || current > rate) plugin->setRate(rate);
    sampleRate = rate;
}

void VST2WrapperEffect::setBlockSize(VstInt32 frames) {
    if (frames < 0) return;
    if (plugin->getBlockSize() != frames) plugin->setBlockSize(frames);
    resizeStandIns(frames);
    blockSize = frames;
}

// The stand-ins for channels the host does not supply are sized for the
// declared block, up to the instrument's longest one: a host declaring more
// costs no more memory (a longer block that needs them grows them).
void VST2WrapperEffect::resizeStandIns(VstInt32 frames) {
    const size_t size = static_cast<size_t>(std::clamp(frames, 0, kMaxBlockFrames));
    silenceBuffer.resize(size, 0.0f);
    scratchBuffer.resize(size, 0.0f);
}

// Latency.

void VST2WrapperEffect::checkLatency() {
    int32_t latency = plugin->getLatency();
    if (latency < 0 || latency == lastLatency.load()) return;
    lastLatency.store(latency);
    setInitialDelay(latency);
    latencyNotifier.request();
}

void VST2WrapperEffect::LatencyNotify(void* wrapper) { static_cast<VST2WrapperEffect*>(wrapper)->ioChanged(); }

// Audio.

void VST2WrapperEffect::processReplacing(float** inputs, float** outputs, VstInt32 frames) {
    if (frames < 0 || !outputs) return;
    int64_t position = -1;
    if (VstTimeInfo* time = getTimeInfo(kVstTempoValid | kVstTransportPlaying)) {
        if (time->flags & kVstTempoValid) plugin->setTempo(time->tempo);
        position = samplePositionOf(time->samplePos);
        plugin->setPlaying((time->flags & kVstTransportPlaying) != 0);
    }
    plugin->setOffline(getCurrentProcessLevel() == kVstProcessLevelOffline ? 1 : 0);
    if (!plugin->isActive()) {
        // A host that processes without resuming gets silence: resuming here
        // would allocate and start a thread on the audio thread.
        for (int i = 0; outputs && i < clampChannels(cEffect.numOutputs); ++i)
            if (outputs[i]) std::fill_n(outputs[i], frames, 0.0f);
        return;
    }
    heldNotes.sendCatchUp(*plugin);

    float* toolkitInputs[kMaxChannels];
    float* toolkitOutputs[kMaxChannels];
    size_t needed = static_cast<size_t>(frames);

    // Channels the host leaves out, or hands over as null, read silence and
    // render into scratch. The stand-ins grow only for a block longer than
    // they are, and only when some channel needs them.
    auto hostInput = [&](int i) { return inputs && i < cEffect.numInputs ? inputs[i] : nullptr; };
    int inputCount = clampChannels(plugin->getInputs());
    const bool monoInput = inputArrangement && inputArrangement->numChannels == 1;
    bool silenceNeeded = false;
    for (int i = 0; i < inputCount; ++i) {
        // A mono host input feeds every toolkit input.
        toolkitInputs[i] = monoInput ? (inputs ? inputs[0] : nullptr) : hostInput(i);
        silenceNeeded |= !toolkitInputs[i];
    }
    if (silenceNeeded && silenceBuffer.size() < needed) silenceBuffer.resize(needed, 0.0f);
    for (int i = 0; i < inputCount; ++i)
        if (!toolkitInputs[i]) toolkitInputs[i] = silenceBuffer.data();

    int outputCount = clampChannels(plugin->getOutputs());
    bool scratchNeeded = false;
    for (int i = 0; i < outputCount; ++i) {
        toolkitOutputs[i] = i < cEffect.numOutputs ? outputs[i] : nullptr;
        scratchNeeded |= !toolkitOutputs[i];
    }
    if (scratchNeeded && scratchBuffer.size() < needed) scratchBuffer.resize(needed, 0.0f);
    for (int i = 0; i < outputCount; ++i)
        if (!toolkitOutputs[i]) toolkitOutputs[i] = scratchBuffer.data();

    plugin->process(position, toolkitInputs, toolkitOutputs, 1, frames);
    checkLatency();
}

void VST2WrapperEffect::process(float** inputs, float** outputs, VstInt32 frames) {
    if (!plugin->isActive()) return;  // adds silence
    if (frames < 1) {
        processReplacing(inputs, outputs, frames);
        return;
    }
    int count = clampChannels(cEffect.numOutputs);
    if (accumulationBuffers.size() < static_cast<size_t>(count)) accumulationBuffers.resize(count);
    float* rendered[kMaxChannels];
    for (int i = 0; i < count; ++i) {
        std::vector<float>& buffer = accumulationBuffers[i];
        if (buffer.size() < static_cast<size_t>(frames)) buffer.resize(frames);
        std::fill_n(buffer.begin(), frames, 0.0f);
        rendered[i] = buffer.data();
    }
    processReplacing(inputs, rendered, frames);
    for (int i = 0; i < count; ++i) {
        if (!outputs || !outputs[i] || !rendered[i]) continue;
        for (VstInt32 k = 0; k < frames; ++k) outputs[i][k] += rendered[i][k];
    }
}

VstInt32 VST2WrapperEffect::processEvents(VstEvents* events) {
    if (!events) return 0;
    // The host's list runs past the two entries the record declares.
    VstEvent* const* list = events->events;
    for (VstInt32 i = 0; i < events->numEvents; ++i) {
        VstEvent* event = list[i];
        if (!event) continue;
        if (event->type == kVstMidiType) {
            const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
            MidiEvent record;
            std::memset(&record, 0, sizeof record);
            record.frameOffset = midi->deltaFrames;
            record.port = 0;
            record.status = static_cast<uint8_t>(midi->midiData[0]);
            record.data1 = static_cast<uint8_t>(midi->midiData[1]);
            record.data2 = static_cast<uint8_t>(midi->midiData[2]);
            record.data3 = static_cast<uint8_t>(midi->midiData[3]);
            if (suspended) {
                heldNotes.paused(record);  // no note-on waits for the resume
                continue;
            }
            heldNotes.sendCatchUp(*plugin);
            heldNotes.sent(record);
            plugin->sendMidiEvents(&record, 1);
        } else if (event->type == kVstSysExType) {
            const auto* sysex = reinterpret_cast<const VstMidiSysexEvent*>(event);
            plugin->sendSysex(sysex->deltaFrames, reinterpret_cast<const uint8_t*>(sysex->sysexDump),
                              sysex->dumpBytes);
        }
    }
    return 1;
}

// Parameters.

bool VST2WrapperEffect::validParameter(VstInt32 index) { return index >= 0 && index < plugin->getParameterCount(); }

void VST2WrapperEffect::setParameter(VstInt32 index, float value) {
    if (!validParameter(index)) return;
    // The toolkit's change callback must not echo the host's own change.
    struct Depth {
        std::atomic<int32_t>& depth;
        explicit Depth(std::atomic<int32_t>& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    } raised(hostSetDepth);
    plugin->setParameter(index, value);
}

float VST2WrapperEffect::getParameter(VstInt32 index) {
    return validParameter(index) ? plugin->getParameter(index) : 0.0f;
}

void VST2WrapperEffect::getParameterLabel(VstInt32, char* label) { vstCopyText(label, "", 0); }

void VST2WrapperEffect::getParameterDisplay(VstInt32 index, char* text) {
    if (!validParameter(index)) {
        vstCopyText(text, "", 0);
        return;
    }
    char buffer[256] = {};
    plugin->getParamString(index, buffer, plugin->getParameter(index));
    buffer[sizeof buffer - 1] = 0;
    vstCopyText(text, buffer, kVstMaxParamStrLen);
}

void VST2WrapperEffect::getParameterName(VstInt32 index, char* text) {
    vstCopyText(text, validParameter(index) ? plugin->getParameterName(index) : "", kVstMaxParamStrLen);
}

// The one program.

void VST2WrapperEffect::getProgramName(char* name) { vstCopyText(name, kProgramName, kVstMaxProgNameLen); }

bool VST2WrapperEffect::getProgramNameIndexed(VstInt32, VstInt32, char* text) {
    vstCopyText(text, kProgramName, kVstMaxProgNameLen);
    return true;
}

// State.

VstInt32 VST2WrapperEffect::getChunk(void** data, bool) {
    if (!data) return 0;
    std::lock_guard<std::mutex> guard(chunkLock);
    void* buffer = nullptr;
    int size = plugin->saveState(&buffer);
    struct Release {
        PluginInterface* plugin;
        void* buffer;
        ~Release() { plugin->freeBuffer(buffer); }
    } release{plugin, buffer};
    size_t n = size > 0 ? static_cast<size_t>(size) : 0;
    chunkBuffer.resize(n + 4, 0);
    if (n > 0 && buffer)
        std::memcpy(chunkBuffer.data(), buffer, n);
    else
        std::memset(chunkBuffer.data(), 0, n);
    *data = chunkBuffer.data();
    return static_cast<VstInt32>(n);
}

VstInt32 VST2WrapperEffect::setChunk(void* data, VstInt32 byteSize, bool) {
    // The block getChunk handed out stays the host's to read until its next
    // getChunk or effClose, also while and after it loads a chunk.
    if (byteSize >= 1 && data) plugin->loadState(data, byteSize);
    return 0;
}

// Host queries.

VstInt32 VST2WrapperEffect::canDo(const char* text) {
    if (!text) return 0;
    static const char* const receives[] = {"receiveVstEvents", "receiveVstMidiEvent", "receiveVstMidiEvents"};
    static const char* const sends[] = {"sendVstEvents", "sendVstMidiEvent", "sendVstMidiEvents"};
    for (const char* name : receives)
        if (!std::strcmp(text, name)) return plugin->wantsMidi() ? 1 : -1;
    for (const char* name : sends)
        if (!std::strcmp(text, name)) return -1;
    if (!std::strcmp(text, "receiveVstTimeInfo") || !std::strcmp(text, "conformsToWindowRules")) return 1;
    return 0;
}

bool VST2WrapperEffect::getEffectName(char* name) {
    vstCopyText(name, plugin->getName(), kVstMaxEffectNameLen);
    return true;
}

bool VST2WrapperEffect::getProductString(char* text) {
    vstCopyText(text, plugin->getName(), kVstMaxProductStrLen);
    return true;
}

bool VST2WrapperEffect::getVendorString(char* text) {
    char vendor[256] = {};
    if (plugin->extension("vendor", vendor, sizeof vendor, EXT_WRITE)) {
        vendor[sizeof vendor - 1] = 0;
        vstCopyText(text, vendor, kVstMaxVendorStrLen);
    } else {
        vstCopyText(text, kFallbackVendor, kVstMaxVendorStrLen);
    }
    return true;
}

VstInt32 VST2WrapperEffect::getGetTailSize() {
    return static_cast<VstInt32>(static_cast<uint32_t>(plugin->getLatency()) + static_cast<uint32_t>(plugin->getTail()));
}

// Completes an instrument class T (derived from AudioPluginBase) into a plug-in
// object: settings, activation, the process wrapper, parameters, locks, host
// callbacks and channel configuration. Host-misuse checks and lock rules live
// here, not in the adapters.
//
// Lock order: saveLock before processLock before activationLock; callbackLock
// is held only while the callback table is read or written, never while a
// callback runs.
#pragma once

#include "AudioPluginBase.h"
#include "ParameterTable.h"
#include "Multiprocessing.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <xmmintrin.h>

// The position after a block: a host may start the count anywhere, so it
// stops at the ends of the range instead of overflowing.
inline int64_t positionAfter(int64_t position, int frames)
{
    int64_t next;
    if (!__builtin_add_overflow(position, int64_t(frames), &next))
        return next;
    return frames > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

template <class T>
class AudioPluginFinal : public T {
public:
    static constexpr int kCallbacksPerBank = 16;
    static constexpr int kSecondBank = 10000;

    AudioPluginFinal()
    {
        MPCreateCriticalRegion(&callbackLock);
        MPCreateCriticalRegion(&activationLock);
        MPCreateCriticalRegion(&processLock);
        MPCreateCriticalRegion(&saveLock);

        this->isSynth();
        this->getName();
        this->getInputs();
        this->getOutputs();
        this->getMidiInputs();
        this->getLatency();

        this->init();

        if (inputMask == -1)
            inputMask = maskForChannels(this->inputs);
        if (outputMask == -1)
            outputMask = maskForChannels(this->outputs);
        if (outputBuses == -1) {
            int perBus = countChannels(uint32_t(outputMask));
            outputBuses = this->outputs == 0 || perBus == 0 ? 0 : this->outputs / perBus;
        }
        if (this->isSynth() && this->getMidiInputs() == 0)
            this->midiInputs = 1;
        if (!this->getName())
            this->name = "Audio Plugin";
    }

    ~AudioPluginFinal() override
    {
        if (active) {
            MPEnterCriticalRegion(activationLock, kDurationForever);
            active = 0;
            syncParameters();
            this->dropEvents();
            MPExitCriticalRegion(activationLock);
        }
        MPEnterCriticalRegion(callbackLock, kDurationForever);
        Callback destroyed = callbacks[0][CALLBACK_DESTROYED];
        MPExitCriticalRegion(callbackLock);
        if (destroyed.fn)
            destroyed.fn(this, destroyed.context, this->name, nullptr, 0, 0);
        this->cleanup();
        MPDeleteCriticalRegion(saveLock);
        MPDeleteCriticalRegion(processLock);
        MPDeleteCriticalRegion(activationLock);
        MPDeleteCriticalRegion(callbackLock);
    }

    void destroy() override { delete this; }
    void setUserPointer(void* p) override { userPointer = p; }
    void* getUserPointer() override { return userPointer; }

    int extension(const char* name, void* buffer, int size, int flags) override
    {
        if (flags & EXT_LOCK_PROCESS)
            MPEnterCriticalRegion(processLock, kDurationForever);
        if (flags & EXT_LOCK_ACTIVATION)
            MPEnterCriticalRegion(activationLock, kDurationForever);
        if (!(flags & (EXT_READ | EXT_WRITE)) && (buffer || size != 0)) {
            fprintf(stderr, "Warning: extension '%s' called with a non-empty buffer and no EXT_READ/WRITE flag hints.\n",
                    name ? name : "<null>");
            buffer = nullptr;
        }
        int answer = T::extension(name, buffer, size, flags);
        if (flags & EXT_LOCK_ACTIVATION)
            MPExitCriticalRegion(activationLock);
        if (flags & EXT_LOCK_PROCESS)
            MPExitCriticalRegion(processLock);
        return answer;
    }

    // Host callbacks: ids 0-15 in the first bank, 10000-10015 in the second.

    void setCallback(int id, HostCallback fn, void* context) override
    {
        Callback* entry = callbackEntry(id);
        if (!entry)
            return;
        MPEnterCriticalRegion(callbackLock, kDurationForever);
        *entry = {fn, context};
        MPExitCriticalRegion(callbackLock);
    }

    HostCallback getCallback(int id) override { return readCallback(id).fn; }
    void* getCallbackContext(int id) override { return readCallback(id).context; }

    int invokeCallback(int id, const char* name, void* payload, int size, int flags) override
    {
        Callback callback = readCallback(id);
        return callback.fn ? callback.fn(this, callback.context, name, payload, size, flags) : 0;
    }

    // Settings and activation.

    // A rate outside the served range is refused like an unchanged one. While
    // active the change waits for the block being rendered (restartWith).
    void setRate(float r) override
    {
        if (!isServedSampleRate(r) || r == rate)
            return;
        restartWith([&] { rate = r; });
    }

    // A block of no frames cannot size the mix buffer, so it is ignored like an
    // unchanged one; a longer block than kMaxBlockFrames is rendered in slices
    // of that size, which is what getBlockSize then answers.
    void setBlockSize(int frames) override
    {
        if (frames > kMaxBlockFrames)
            frames = kMaxBlockFrames;
        if (frames < 1 || frames == blockSize)
            return;
        restartWith([&] { blockSize = frames; });
    }

    void setTempo(double bpm) override
    {
        if (!std::isnan(bpm) && bpm != tempo)
            tempo = bpm;
    }

    void setPlaying(bool p) override { playing = p; }
    void setOffline(int o) override { this->offline = uint8_t(o); }
    float getRate() override { return rate; }
    int getBlockSize() override { return blockSize; }
    double getTempo() override { return tempo; }
    bool isPlaying() override { return playing != 0; }

    void reset() override
    {
        MPEnterCriticalRegion(activationLock, kDurationForever);
        syncParameters();
        MPExitCriticalRegion(activationLock);
    }

    bool activate() override
    {
        if (active)
            return true;
        MPEnterCriticalRegion(activationLock, kDurationForever);
        syncParameters();
        T::activate();
        this->dropEvents();
        active = 1;
        syncParameters();
        MPExitCriticalRegion(activationLock);
        return true;
    }

    bool isActive() override { return active != 0; }

    void deactivate() override
    {
        if (!active)
            return;
        MPEnterCriticalRegion(activationLock, kDurationForever);
        active = 0;
        syncParameters();
        this->dropEvents();
        MPExitCriticalRegion(activationLock);
    }

    // The process wrapper: a busy processLock (a state load or a locked
    // extension call) or an inactive object makes the block a bypass block,
    // and the queued events wait for the next one. Events beyond what one
    // block queues act at frame 0 of the blocks after.
    void process(int64_t position, float** in, float** out, int stride, int frames) override
    {
        this->takeDropRequest();
        if (!active || MPEnterCriticalRegion(processLock, kDurationImmediate) != noErr) {
            if (position >= 0)
                this->samplePosition = position;
            this->bypass(in, out, stride, frames);
            this->samplePosition = positionAfter(this->samplePosition, frames);
            return;
        }
        MPEnterCriticalRegion(activationLock, kDurationForever);
        syncParameters();
        if (position >= 0)
            this->samplePosition = position;
        this->settleEvents();
        unsigned int savedControl = _mm_getcsr();
        _mm_setcsr(savedControl | 0x8000 | 0x40);  // flush-to-zero, denormals-are-zero
        T::process(position, in, out, stride, frames);
        _mm_setcsr(savedControl);
        this->samplePosition = positionAfter(this->samplePosition, frames);
        this->carryEvents();
        MPExitCriticalRegion(activationLock);
        MPExitCriticalRegion(processLock);
    }

    // State.

    // The chunk holds the table's values, which run ahead of the variables;
    // pending values reach the variables here only while no block can render.
    int saveState(void** data) override
    {
        MPEnterCriticalRegion(saveLock, kDurationForever);
        syncParametersWhileInactive();
        int size = this->writeState(nullptr);
        if (data) {
            void* buffer = allocateBuffer(size);
            *data = buffer;
            size = this->writeState(buffer);
        }
        MPExitCriticalRegion(saveLock);
        return size;
    }

    void* allocateBuffer(int size) override { return size >= 0 ? new char[size] : nullptr; }
    void freeBuffer(void* buffer) override { delete[] static_cast<char*>(buffer); }

    bool loadState(const void* data, int size) override
    {
        MPEnterCriticalRegion(processLock, kDurationForever);
        syncParameters();
        int read = this->readState(data, size);
        syncParameters();
        MPExitCriticalRegion(processLock);
        invokeCallback(CALLBACK_REFRESH, nullptr, nullptr, 0, EXT_NOTIFY);
        return read != 0;
    }

    // Parameters.

    int getParameterCount() override { return parameters.count(); }
    const char* getParameterName(int i) override { return parameters.valid(i) ? parameters[i].name : nullptr; }
    const char* getParamId(int i) override { return parameters.valid(i) ? parameters[i].id : nullptr; }
    float getParameter(int i) override { return parameters.valid(i) ? parameters[i].load() : 0.0f; }
    float getParameterReserved(int) override { return 0.0f; }

    float getParameterDefault(int i) override
    {
        if (!parameters.valid(i))
            return 0.0f;
        ParameterEntry& e = parameters[i];
        return e.unmap(e.defaultValue, e.min, e.max, e.shape);
    }

    void setParameter(int i, float value) override
    {
        if (!parameters.set(i, value))
            return;
        ParameterChange change{i, value};
        invokeCallback(CALLBACK_PARAMETER_CHANGED, nullptr, &change, sizeof change, EXT_READ | EXT_NOTIFY);
    }

    void getParamString(int i, char* text, float value) override { paramText(i, text, value, 0); }
    void getParamToEdit(int i, char* text, float value) override { paramText(i, text, value, 1); }

    float getParamFromEdit(int i, const char* text) override
    {
        float result = -1.0f;
        if (!parameters.valid(i))
            return result;
        ParameterEntry& e = parameters[i];
        if (!e.type(&result, const_cast<char*>(text), 2, e.min, e.max, e.shape))
            return -1.0f;
        return result;
    }

    int getParamIndexFromVariable(float* variable) override
    {
        for (int i = 0; i < getParameterCount(); ++i)
            if (parameters[i].variable == variable)
                return i;
        return -1;
    }

    int getParamIndexFromId(const char* id) override
    {
        if (!id)
            return -1;
        for (int i = 0; i < getParameterCount(); ++i)
            if (strcmp(parameters[i].id, id) == 0)
                return i;
        return -1;
    }

    void syncParameters() override { parameters.sync(); }

    int addParameter(float* variable, const char* id, const char* name, ParameterTypeFunction type, float min,
                     float max, float shape) override
    {
        return parameters.add(variable, id, name, type, min, max, shape);
    }

    int attachParameterCounter(float* variable, uint32_t* counter) override
    {
        return parameters.attachCounter(variable, counter);
    }

    int bindParameter(float* variable, float* plainVariable) override { return parameters.bind(variable, plainVariable); }

    // Channel configuration.

    bool canSetChannelConfig(int in, int out, int buses) override
    {
        return in == inputMask && out == outputMask && buses == outputBuses;
    }

    void setChannelConfig(int in, int out, int buses) override
    {
        if (!canSetChannelConfig(in, out, buses))
            return;
        if (in == inputMask && out == outputMask && buses == outputBuses)
            return;
        bool wasActive = active != 0;
        if (wasActive)
            deactivate();
        inputMask = in;
        outputMask = out;
        outputBuses = buses;
        this->inputs = countChannels(uint32_t(in));
        this->outputs = out == 0 ? 0 : countChannels(uint32_t(out)) * buses;
        if (wasActive)
            activate();
    }

    void getChannelConfig(int* in, int* out, int* buses) override
    {
        if (in)
            *in = inputMask;
        if (out)
            *out = outputMask;
        if (buses)
            *buses = outputBuses;
    }

protected:
    static int maskForChannels(int n) { return n == 0 ? 0 : n % 2 ? 0x4 : 0x3; }

    struct Callback {
        HostCallback fn;
        void* context;
    };

    Callback* callbackEntry(int id)
    {
        if (id >= 0 && id < kCallbacksPerBank)
            return &callbacks[0][id];
        if (id >= kSecondBank && id < kSecondBank + kCallbacksPerBank)
            return &callbacks[1][id - kSecondBank];
        return nullptr;
    }

    Callback readCallback(int id)
    {
        Callback* entry = callbackEntry(id);
        if (!entry)
            return {nullptr, nullptr};
        MPEnterCriticalRegion(callbackLock, kDurationForever);
        Callback copy = *entry;
        MPExitCriticalRegion(callbackLock);
        return copy;
    }

    // The instrument reads its variables while a block renders, and the audio
    // thread only tries processLock, so a push from another thread must not
    // overlap a block: it happens only while the object is inactive, under
    // processLock and activationLock so that loading, activation and locked
    // extension calls stay out as well. While active, the next block pushes.
    void syncParametersWhileInactive()
    {
        if (active)
            return;
        MPEnterCriticalRegion(processLock, kDurationForever);
        MPEnterCriticalRegion(activationLock, kDurationForever);
        if (!active)
            syncParameters();
        MPExitCriticalRegion(activationLock);
        MPExitCriticalRegion(processLock);
    }

    template <class Store>
    void restartWith(Store store)
    {
        if (!active) {
            store();
            return;
        }
        deactivate();
        store();
        activate();
    }

    void paramText(int i, char* text, float value, int op)
    {
        if (!text)
            return;
        text[0] = 0;
        if (!parameters.valid(i))
            return;
        ParameterEntry& e = parameters[i];
        e.type(&value, text, op, e.min, e.max, e.shape);
    }

    void* userPointer = nullptr;
    std::atomic<uint8_t> active{0};  // read by the audio thread without a lock
    float rate = 44100.0f;
    int32_t blockSize = 512;
    double tempo = 120.0;
    uint8_t playing = 0;
    int32_t inputMask = -1;
    int32_t outputMask = -1;
    int32_t outputBuses = -1;
    MPCriticalRegionID callbackLock = nullptr;
    MPCriticalRegionID activationLock = nullptr;
    MPCriticalRegionID processLock = nullptr;
    MPCriticalRegionID saveLock = nullptr;
    Callback callbacks[2][kCallbacksPerBank] = {};
    ParameterTable parameters;
};

// Shared plug-in behaviour: properties and their caches, the MIDI event queue,
// the state chunk and the bypass path. Operations without a body here are
// completed by AudioPluginFinal.
#pragma once

#include "EventBacklog.h"
#include "PluginInterface.h"

#include <atomic>
#include <cstddef>

class PluginUtility {};

class AudioPluginBase : public PluginInterfaceExt, public PluginUtility {
public:
    static constexpr int kMaxQueuedEvents = 2048;

    ~AudioPluginBase() override {}

    int extension(const char* name, void* buffer, int size, int flags) override;  // 5
    bool isSynth() override;  // 10
    bool wantsMidi() override;
    int getMidiInputs() override;
    const char* getName() override;
    int getInputs() override;
    int getOutputs() override;  // 15
    void setRate(float rate) override;
    void setBlockSize(int frames) override;
    void setTempo(double bpm) override;
    void setPlaying(bool playing) override;
    void setOffline(int offline) override;  // 20
    void reset() override;  // 25
    bool activate() override;
    void deactivate() override;  // 28
    void sendMidiEvents(const MidiEvent* events, int count) override;
    void sendSysex(int frameOffset, const uint8_t* data, int size) override;
    void process(int64_t samplePosition, float** inputs, float** outputs, int stride, int frames) override;
    int saveState(void** data) override;  // 32
    bool loadState(const void* data, int size) override;  // 35
    int getLatency() override;
    int getTail() override;
    bool canSetChannelConfig(int inputMask, int outputMask, int outputBuses) override;  // 47
    void setChannelConfig(int inputMask, int outputMask, int outputBuses) override;
    const char* getProperty(const char* key) override;  // 50
    bool hasExtensions() override;

    virtual void init();  // 55
    virtual void cleanup();
    virtual int64_t getSamplePosition();
    virtual void syncParameters();
    virtual int writeExtensionRecords(void* buffer);
    virtual int writeExtensionRecord(void* buffer, const char* name, const void* data, int size);  // 60
    virtual int writeStateChunk(void* buffer, int offset);
    virtual int readStateChunk(const void* data);
    virtual int writeState(void* buffer);
    virtual int readState(const void* data, int size);
    virtual void bypass(float** inputs, float** outputs, int stride, int frames);  // 65
    virtual int addParameter(float* variable, const char* id, const char* name, ParameterTypeFunction type,
                             float min, float max, float shape) = 0;
    virtual int attachParameterCounter(float* variable, uint32_t* counter) = 0;
    virtual int bindParameter(float* variable, float* plainVariable) = 0;
    virtual int bindParameterPlain(float* variable);
    virtual int bindParameterNormalized(float* variable);  // 70
    virtual const char* getPropertyList(int index);

    // True when size bytes at data hold a well-formed chunk: every record inside
    // size, names terminated inside their records, parameter records long enough
    // for their value, and an end word.
    static bool isValidStateChunk(const void* data, size_t size);

protected:
    const char* name = nullptr;
    uint8_t offline = 0;
    int32_t synth = -1;
    int32_t midiInputs = -1;
    int32_t inputs = -1;
    int32_t outputs = -1;
    int32_t latency = -1;
    int32_t tail = -1;
    int64_t samplePosition = 0;
    MidiEvent eventQueue[kMaxQueuedEvents] = {};
    int32_t queuedEvents = 0;
    EventBacklog eventBacklog;
    std::atomic<bool> eventsDropRequested{false};

    // The process wrapper's steps around each rendered block: the block's
    // share of the events before it, what waits moved up after it.
    void settleEvents() { eventBacklog.settle(eventQueue, queuedEvents, kMaxQueuedEvents); }
    void carryEvents() { queuedEvents = eventBacklog.empty() ? 0 : eventBacklog.carry(eventQueue, kMaxQueuedEvents); }
    // Activation changes come from the host's other threads while the queue
    // belongs to the thread that sends and renders; they only ask for the
    // queue to be emptied, and that thread empties it before it next touches it.
    void dropEvents() { eventsDropRequested.store(true, std::memory_order_release); }
    void takeDropRequest()
    {
        if (eventsDropRequested.load(std::memory_order_acquire) && eventsDropRequested.exchange(false)) {
            queuedEvents = 0;
            eventBacklog.clear();
        }
    }

private:
    int integerProperty(int32_t& cache, const char* key, int fallback);
};

int countChannels(uint32_t mask);

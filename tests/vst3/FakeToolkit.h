// A recording stand-in for the toolkit object, configurable to have what the
// electric piano lacks: parameters, latency, audio inputs, several MIDI ports.
#pragma once

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "toolkit/PluginInterface.h"

// Everything the toolkit object is told, kept outside it and held by reference, so a test can
// still read the record after destroy has deleted the object.
struct FakeLog {
    struct Block {
        int64_t position;
        int frames;
        std::vector<MidiEvent> events;  // the queue the block was rendered with
        float firstInput;               // inputs[0][0], or -1 without inputs
    };
    // Events sent since the last process or deactivate; the constructor reserves the 2048 slots
    // that sendMidiEvents fills at most, so queuing never reallocates.
    std::vector<MidiEvent> queue;
    std::vector<Block> blocks;
    std::vector<std::pair<int, float>> setParameterCalls;
    std::vector<int> sysexSizes;
    std::vector<std::string> calls;  // setters and life cycle, in order
    std::string loadedState;
    // Counts destroy calls, so a test can tell whether the object was released once, twice or
    // never.
    int destroyed = 0;
    // The setters store the session settings here and the getters read them back, so a value set
    // before a toolkit is replaced is lost with the log.
    float rate = 44100.0f;
    int blockSize = 512;
    double tempo = 120.0;
    bool playing = false;
    int offline = 0;
    bool active = false;
};

// Shapes a toolkit before it is built; the toolkit copies it, so later edits to the caller's
// object do not reach a live toolkit, while setChannelConfig changes only that copy.
struct FakeConfig {
    std::vector<std::string> parameterNames;
    int midiInputs = 1;
    int latency = 0;
    int tail = 0;
    // Channel counts come from the masks' set bits: outputMask 3 with outputBuses 1 gives 2
    // outputs, and inputMask 0 gives none.
    int inputMask = 0, outputMask = 3, outputBuses = 1;
    // Built with an explicit length because the bytes contain NULs, which would end a plain
    // literal early.
    std::string state = std::string("\x00\x00\x00\x80", 4);
    // Each entry is read as in, out, buses from its first three elements, so it needs at least
    // three.
    std::vector<std::vector<int>> acceptedConfigs;  // besides the current one
    bool throws = false;                            // the operations below throw std::bad_alloc
    bool recordBlocks = true;                       // false: process keeps no log and allocates nothing
    bool refusesStates = false;                     // loadState applies nothing and answers false
};

class FakeToolkit : public PluginInterface {
public:
    // Every parameter starts at 0.0, although getParameterDefault reports 0.5.
    FakeToolkit(FakeLog& log, const FakeConfig& config) : log(log), config(config) {
        values.assign(config.parameterNames.size(), 0.0f);
        log.queue.reserve(2048);
    }

    // The count is taken before the deletion; nothing may touch the object afterwards, but the log
    // outlives it.
    void destroy() override {
        ++log.destroyed;
        delete this;
    }
    void setUserPointer(void*) override {}
    void* getUserPointer() override { return nullptr; }
    int extension(const char*, void*, int, int) override { return 0; }
    // Only ids 0 to 15 have slots; other ids are ignored here, and the getters answer null for
    // them.
    void setCallback(int id, HostCallback fn, void* context) override {
        if (id >= 0 && id < 16) {
            callbacks[id] = fn;
            contexts[id] = context;
        }
    }
    HostCallback getCallback(int id) override { return id >= 0 && id < 16 ? callbacks[id] : nullptr; }
    void* getCallbackContext(int id) override { return id >= 0 && id < 16 ? contexts[id] : nullptr; }
    // Calls the callback registered under id with the context stored with it, passing this object
    // first; with no callback it answers 0.
    int invokeCallback(int id, const char* name, void* payload, int size, int flags) override {
        HostCallback fn = getCallback(id);
        return fn ? fn(this, contexts[id], name, payload, size, flags) : 0;
    }
    bool isSynth() override { return true; }
    bool wantsMidi() override { return config.midiInputs > 0; }
    int getMidiInputs() override { return config.midiInputs; }
    const char* getName() override { return "Fake"; }
    // One input per set bit, so inputMask 5 gives 2.
    int getInputs() override { return __builtin_popcount(config.inputMask); }
    // Set bits times buses, so outputMask 3 with outputBuses 2 gives 4 channels.
    int getOutputs() override { return __builtin_popcount(config.outputMask) * config.outputBuses; }
    void setRate(float rate) override {
        log.rate = rate;
        log.calls.push_back("setRate");
    }
    void setBlockSize(int frames) override {
        maybeThrow();
        log.blockSize = frames;
        log.calls.push_back("setBlockSize");
    }
    void setTempo(double bpm) override {
        log.tempo = bpm;
        log.calls.push_back("setTempo");
    }
    void setPlaying(bool playing) override {
        log.playing = playing;
        log.calls.push_back("setPlaying");
    }
    // Recorded only in the field and not in calls, so the call order never shows it.
    void setOffline(int offline) override { log.offline = offline; }
    float getRate() override { return log.rate; }
    int getBlockSize() override { return log.blockSize; }
    double getTempo() override { return log.tempo; }
    bool isPlaying() override { return log.playing; }
    void reset() override {}
    // Throwing before anything changes means a failed activation leaves active false and adds no
    // "activate" entry.
    bool activate() override {
        maybeThrow();
        log.active = true;
        log.calls.push_back("activate");
        return true;
    }
    bool isActive() override { return log.active; }
    // Clearing the queue means events sent before a deactivation never reach a later block.
    void deactivate() override {
        log.active = false;
        log.queue.clear();
        log.calls.push_back("deactivate");
    }
    void sendMidiEvents(const MidiEvent* events, int count) override {
        // Events past the 2048th pending one are dropped without notice.
        for (int i = 0; i < count && log.queue.size() < 2048; ++i) log.queue.push_back(events[i]);
    }
    void sendSysex(int, const uint8_t*, int size) override { log.sysexSizes.push_back(size); }
    // Reads the first input sample only when the config has inputs; the recorded block copies the
    // queue before it is cleared, so each event appears in exactly one block, and every output
    // channel is set to 0.25.
    void process(int64_t position, float** inputs, float** outputs, int stride, int frames) override {
        maybeThrow();
        float first = getInputs() > 0 ? inputs[0][0] : -1.0f;
        if (config.recordBlocks) log.blocks.push_back({position, frames, log.queue, first});
        log.queue.clear();
        for (int k = 0; k < getOutputs(); ++k)
            for (int i = 0; i < frames; ++i) outputs[k][i] = 0.25f;
    }
    // With null data this only reports the size; otherwise the copy sits in a buffer from
    // allocateBuffer, which the caller must hand back to freeBuffer.
    int saveState(void** data) override {
        maybeThrow();
        int size = static_cast<int>(config.state.size());
        if (data) {
            *data = allocateBuffer(size);
            std::memcpy(*data, config.state.data(), config.state.size());
        }
        return size;
    }
    // At least one byte, so even an empty state yields a buffer that delete[] can release.
    void* allocateBuffer(int size) override { return new char[size > 0 ? size : 1]; }
    void freeBuffer(void* buffer) override { delete[] static_cast<char*>(buffer); }
    // A refusal returns before anything is logged, so loadedState and calls show only states that
    // were accepted.
    bool loadState(const void* data, int size) override {
        maybeThrow();
        if (config.refusesStates) return false;
        log.loadedState.assign(static_cast<const char*>(data), static_cast<size_t>(size));
        log.calls.push_back("loadState");
        return true;
    }
    // Can throw like the other checked operations, while getTail never does.
    int getLatency() override {
        maybeThrow();
        return config.latency;
    }
    int getTail() override { return config.tail; }
    int getParameterCount() override { return static_cast<int>(config.parameterNames.size()); }
    const char* getParameterName(int index) override {
        return valid(index) ? config.parameterNames[index].c_str() : nullptr;
    }
    float getParameterDefault(int index) override { return valid(index) ? 0.5f : 0.0f; }
    float getParameter(int index) override { return valid(index) ? values[index] : 0.0f; }
    // Every call is logged before the index is checked, invalid ones too; a valid value is stored
    // first, so a parameter-changed callback that reads it back sees the new value.
    void setParameter(int index, float value) override {
        maybeThrow();
        log.setParameterCalls.emplace_back(index, value);
        if (!valid(index)) return;
        values[index] = value;
        ParameterChange change{index, value};
        invokeCallback(CALLBACK_PARAMETER_CHANGED, nullptr, &change, sizeof change, EXT_NOTIFY);
    }
    float getParameterReserved(int) override { return 0.0f; }
    // Shows the value times ten with three decimals: 0.25 becomes "2.500".
    void getParamString(int index, char* text, float value) override {
        maybeThrow();
        if (valid(index)) std::snprintf(text, 128, "%.3f", value * 10.0f);
    }
    void getParamToEdit(int index, char* text, float value) override { getParamString(index, text, value); }
    // The inverse of getParamString: "2.5" gives 0.25; an invalid index or text that does not
    // start with a number gives -1.
    float getParamFromEdit(int index, const char* text) override {
        maybeThrow();
        double x;
        if (!valid(index) || std::sscanf(text, "%lf", &x) != 1) return -1.0f;
        return static_cast<float>(x / 10.0);
    }
    // The current configuration is always accepted; any other must match an entry of
    // acceptedConfigs exactly.
    bool canSetChannelConfig(int in, int out, int buses) override {
        maybeThrow();
        if (in == config.inputMask && out == config.outputMask && buses == config.outputBuses) return true;
        for (auto& c : config.acceptedConfigs)
            if (c[0] == in && c[1] == out && c[2] == buses) return true;
        return false;
    }
    // A refused configuration is dropped without a log entry; an accepted one changes what
    // getInputs and getOutputs report from then on.
    void setChannelConfig(int in, int out, int buses) override {
        if (!canSetChannelConfig(in, out, buses)) return;
        config.inputMask = in;
        config.outputMask = out;
        config.outputBuses = buses;
        log.calls.push_back("setChannelConfig " + std::to_string(in) + " " + std::to_string(out) + " " +
                            std::to_string(buses));
    }
    void getChannelConfig(int* in, int* out, int* buses) override {
        if (in) *in = config.inputMask;
        if (out) *out = config.outputMask;
        if (buses) *buses = config.outputBuses;
    }
    const char* getProperty(const char*) override { return nullptr; }
    bool hasExtensions() override { return true; }

    // Left public so tests can inspect or adjust the live object's log, config, values and
    // callback slots directly.
    FakeLog& log;
    FakeConfig config;
    std::vector<float> values;
    HostCallback callbacks[16] = {};
    void* contexts[16] = {};

private:
    // Each operation that can fail calls this before changing any state, so a throw leaves the log
    // as it was.
    void maybeThrow() {
        if (config.throws) throw std::bad_alloc();
    }
    bool valid(int index) const { return index >= 0 && index < static_cast<int>(config.parameterNames.size()); }
};

// A toolkit instrument object that records what the adapter asks of it.
// Defaults mirror the electric piano: a synth with one MIDI input, no audio
// inputs, one stereo output bus, no parameters, latency 0.
#pragma once

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/PluginInterface.h"

// One parameter of the fake: getParameterName returns name, getParameter and setParameter read and
// write value, and getParamString copies display whatever value it is asked about.
struct FakeParameter {
    std::string name;
    float value;
    std::string display;
};

// Lives outside the toolkit, so a test can still read it after destroy has deleted the object: the
// destructor sets destroyed and each destroy call bumps destroyCount.
struct FakeToolkitLog {
    bool destroyed = false;
    int destroyCount = 0;
};

class FakeToolkit : public PluginInterface {
public:
    // With a null log, destroy and the destructor record nothing.
    explicit FakeToolkit(FakeToolkitLog* log = nullptr) : log(log) {}

    // Configuration.
    std::string name = "Fake Piano";
    // When set, getName answers nullptr instead of name.
    bool nameIsNull = false;
    // extension answers the "vstuid" key only while this is true, the buffer is non-null, size is
    // at least 4 and flags include EXT_WRITE; otherwise it returns 0.
    bool answersVstuid = true;
    uint32_t vstuid = 0x5a655031;
    bool answersVendor = true;
    std::string vendor = "Zelvane";
    bool synth = true;
    int midiInputs = 1;
    int inputs = 0;
    int outputs = 2;
    int latency = 0;
    int tail = 0;
    // The only in, out and bus triple canSetChannelConfig accepts, and what getChannelConfig
    // reports through each non-null pointer.
    int inputMask = 0, outputMask = 3, outputBuses = 1;
    std::vector<FakeParameter> parameters;
    std::vector<uint8_t> state = {0x00, 0x00, 0x00, 0x80};
    // With any other value, saveState skips the buffer, sets *data to nullptr when data is given
    // and returns this number, which may be zero or negative.
    int stateSizeOverride = -1000;  // other than -1000: what saveState answers
    bool throwInParameterCount = false;
    bool throwInSaveState = false;
    float outputValue = 0.25f;  // output c gets outputValue * (c + 1)

    // What happened.
    FakeToolkitLog* log;
    float rate = 44100.0f;
    int blockSize = 512;
    double tempo = 120.0;
    bool playing = false;
    int offline = 0;
    bool active = false;
    // Count changes of state only: a second activate while already active, or a deactivate while
    // inactive, leaves them unchanged.
    int activations = 0, deactivations = 0;
    std::vector<MidiEvent> events;
    std::vector<std::vector<uint8_t>> sysex;
    std::vector<int> sysexOffsets;
    std::vector<int64_t> positions;
    // Copies of the pointer arrays from the last process call, the first inputs and outputs
    // entries of each.
    std::vector<float*> lastInputs, lastOutputs;
    int processCalls = 0;
    std::vector<std::vector<uint8_t>> loadedStates;
    std::vector<std::vector<int>> channelConfigQueries;
    std::vector<std::vector<int>> channelConfigsSet;
    int rateSets = 0, blockSizeSets = 0;
    std::vector<std::pair<int, float>> parameterSets;
    // Slots indexed by callback id; setCallback ignores ids outside 0 to 15 and the getters return
    // nullptr for them.
    HostCallback callbacks[16] = {};
    void* contexts[16] = {};

    // Raises a registered callback as the core would.
    int notify(int id, void* payload, int size) {
        // Passes this toolkit, the stored context and the current name with EXT_NOTIFY, and
        // returns the callback's answer, or 0 when no callback is registered for id.
        return callbacks[id] ? callbacks[id](this, contexts[id], name.c_str(), payload, size, EXT_NOTIFY) : 0;
    }

    ~FakeToolkit() override {
        if (log) log->destroyed = true;
    }

    // Counts first, then deletes this, so the object must come from new and no member may be
    // touched after the call.
    void destroy() override {
        if (log) ++log->destroyCount;
        delete this;
    }
    void setUserPointer(void*) override {}
    void* getUserPointer() override { return nullptr; }
    int extension(const char* key, void* buffer, int size, int flags) override {
        if (!std::strcmp(key, "vstuid") && answersVstuid && buffer && size >= 4 && (flags & EXT_WRITE)) {
            std::memcpy(buffer, &vstuid, 4);
            return 1;
        }
        // Copies at most size - 1 bytes of vendor into the buffer; a size of 1 copies nothing but
        // still answers 1.
        if (!std::strcmp(key, "vendor") && answersVendor && buffer && size > 0) {
            std::strncpy(static_cast<char*>(buffer), vendor.c_str(), size - 1);
            return 1;
        }
        return 0;
    }
    void setCallback(int id, HostCallback fn, void* context) override {
        if (id >= 0 && id < 16) callbacks[id] = fn, contexts[id] = context;
    }
    HostCallback getCallback(int id) override { return id >= 0 && id < 16 ? callbacks[id] : nullptr; }
    void* getCallbackContext(int id) override { return id >= 0 && id < 16 ? contexts[id] : nullptr; }
    // The name and flags the caller passes are dropped; notify supplies the toolkit's own name and
    // EXT_NOTIFY.
    int invokeCallback(int id, const char*, void* payload, int size, int) override { return notify(id, payload, size); }
    bool isSynth() override { return synth; }
    bool wantsMidi() override { return midiInputs > 0; }
    int getMidiInputs() override { return midiInputs; }
    const char* getName() override { return nameIsNull ? nullptr : name.c_str(); }
    int getInputs() override { return inputs; }
    int getOutputs() override { return outputs; }
    void setRate(float r) override {
        ++rateSets;
        rate = r;
    }
    void setBlockSize(int frames) override {
        ++blockSizeSets;
        blockSize = frames;
    }
    void setTempo(double bpm) override { tempo = bpm; }
    void setPlaying(bool p) override { playing = p; }
    void setOffline(int o) override { offline = o; }
    float getRate() override { return rate; }
    int getBlockSize() override { return blockSize; }
    double getTempo() override { return tempo; }
    bool isPlaying() override { return playing; }
    void reset() override {}
    bool activate() override {
        if (!active) ++activations;
        active = true;
        return true;
    }
    bool isActive() override { return active; }
    void deactivate() override {
        if (active) ++deactivations;
        active = false;
    }
    void sendMidiEvents(const MidiEvent* e, int count) override { events.insert(events.end(), e, e + count); }
    void sendSysex(int frameOffset, const uint8_t* data, int size) override {
        sysexOffsets.push_back(frameOffset);
        sysex.emplace_back(data, data + size);
    }
    // Records the position and pointers, then writes outputValue * (c + 1) to frames * stride
    // spaced samples per output: with 0.25, stride 2 and 3 frames, output 1 gets 0.5 at indices 0,
    // 2 and 4.
    void process(int64_t position, float** in, float** out, int stride, int frames) override {
        ++processCalls;
        positions.push_back(position);
        lastInputs.assign(in, in + inputs);
        lastOutputs.assign(out, out + outputs);
        for (int c = 0; c < outputs; ++c)
            for (int k = 0; k < frames; ++k) out[c][k * stride] = outputValue * static_cast<float>(c + 1);
    }
    // With data null only the size is reported; otherwise the copy comes from allocateBuffer, so
    // the receiver releases it with freeBuffer. The default state gives 4.
    int saveState(void** data) override {
        if (throwInSaveState) throw std::bad_alloc();
        if (stateSizeOverride != -1000) {
            if (data) *data = nullptr;
            return stateSizeOverride;
        }
        if (data) {
            auto* buffer = static_cast<uint8_t*>(allocateBuffer(static_cast<int>(state.size())));
            std::memcpy(buffer, state.data(), state.size());
            *data = buffer;
        }
        return static_cast<int>(state.size());
    }
    void* allocateBuffer(int size) override { return new uint8_t[size]; }
    void freeBuffer(void* buffer) override { delete[] static_cast<uint8_t*>(buffer); }
    // Keeps a copy of every chunk it is handed and always reports success.
    bool loadState(const void* data, int size) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        loadedStates.emplace_back(bytes, bytes + size);
        return true;
    }
    int getLatency() override { return latency; }
    int getTail() override { return tail; }
    // Throws when throwInParameterCount is set, letting a test check how the caller survives an
    // exception here.
    int getParameterCount() override {
        if (throwInParameterCount) throw std::runtime_error("broken");
        return static_cast<int>(parameters.size());
    }
    // at() throws std::out_of_range for an index outside parameters, here and in getParameter,
    // setParameter and getParamString.
    const char* getParameterName(int index) override { return parameters.at(index).name.c_str(); }
    float getParameterDefault(int) override { return 0.0f; }
    float getParameter(int index) override { return parameters.at(index).value; }
    // The value is stored before CALLBACK_PARAMETER_CHANGED is raised, so a host callback that
    // reads the parameter back already sees the new value.
    void setParameter(int index, float value) override {
        parameterSets.emplace_back(index, value);
        parameters.at(index).value = value;
        ParameterChange change{index, value};
        notify(CALLBACK_PARAMETER_CHANGED, &change, sizeof change);
    }
    float getParameterReserved(int) override { return 0.0f; }
    void getParamString(int index, char* text, float) override {
        std::strcpy(text, parameters.at(index).display.c_str());
    }
    void getParamToEdit(int index, char* text, float value) override { getParamString(index, text, value); }
    float getParamFromEdit(int, const char*) override { return -1.0f; }
    // Every query is recorded, accepted or not.
    bool canSetChannelConfig(int in, int out, int buses) override {
        channelConfigQueries.push_back({in, out, buses});
        return in == inputMask && out == outputMask && buses == outputBuses;
    }
    void setChannelConfig(int in, int out, int buses) override { channelConfigsSet.push_back({in, out, buses}); }
    void getChannelConfig(int* in, int* out, int* buses) override {
        if (in) *in = inputMask;
        if (out) *out = outputMask;
        if (buses) *buses = outputBuses;
    }
    const char* getProperty(const char*) override { return nullptr; }
    bool hasExtensions() override { return true; }
};

// A recording instrument for the adapter's tests: configurable answers, a log
// of what the unit asked of it, and a process that writes a recognisable
// pattern (channel c, frame f of block b holds 1000 * (c + 1) + 100 * b + f).
#pragma once

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "toolkit/PluginInterface.h"

// Each override either answers from a public field or records into one, so a test shapes answers
// before the unit opens and reads records afterwards.
class FakeInstrument : public PluginInterfaceExt {
public:
    using Config = std::tuple<int, int, int>;

    // Set before the unit is made (see make()).
    static inline std::function<void(FakeInstrument&)> setup;
    // The instrument most recently built by make; not owned.
    static inline FakeInstrument* last = nullptr;
    // Counts instruments currently alive, up in the constructor and down in the destructor;
    // UnitTest::TearDown expects zero.
    static inline std::atomic<int> live{0};
    // Outlives the instrument: what happened to it at the end.
    static inline std::vector<std::string> lastWords;

    // setup runs on the new instrument before the unit receives it, so the fields it sets shape
    // the first answers.
    static PluginInterface* make() {
        auto* f = new FakeInstrument();
        if (setup) setup(*f);
        last = f;
        return f;
    }

    FakeInstrument() { ++live; }
    ~FakeInstrument() override {
        lastWords.push_back("destroyed");
        --live;
    }

    // Answers.
    bool synth = true;
    int outputs = 2;
    // Configs are (inputs, outputs, buses): current is what getChannelConfig reports, and accepted
    // decides canSetChannelConfig and whether setChannelConfig takes effect.
    Config current{0, 3, 1};
    std::set<Config> accepted{{0, 3, 1}};
    bool midi = true;
    int latency = 0, tail = 0;
    std::vector<std::string> parameterNames;
    std::vector<float> parameterValues;
    // The bytes saveState hands out.
    std::vector<uint8_t> chunk{0x00, 0x00, 0x00, 0x80};
    // When set, isSynth throws an int32_t of -50 instead of answering.
    bool throwInIsSynth = false;

    // Record.
    std::vector<std::string> calls;
    std::vector<Config> canSetAsked;
    std::vector<MidiEvent> midiReceived;
    std::atomic<int> midiCount{0};
    std::vector<std::vector<uint8_t>> sysexReceived;
    std::vector<std::vector<uint8_t>> loaded;
    // The position argument of each process call, in order.
    std::vector<int64_t> processPositions;
    // The number of process calls so far; it is the b of the output pattern.
    int blocks = 0;
    float rate = 44100;
    int blockSize = 512;
    double tempo = 120;
    bool playing = false;
    int offline = 0;
    bool active = false;
    // Callbacks and contexts are indexed by id 0 to 15; setCallback ignores other ids, and
    // callbackOrder keeps every id set, in order, repeats included.
    HostCallback callbacks[16] = {};
    void* contexts[16] = {};
    std::vector<int> callbackOrder;

    void log(const std::string& s) { calls.push_back(s); }
    int send(int id, void* payload, int size) {
        // The id must lie within 0 to 15, which send does not check; it gives 0 when no callback
        // is set and otherwise passes an empty name and 5 as the last argument.
        return callbacks[id] ? callbacks[id](this, contexts[id], "", payload, size, 5) : 0;
    }

    // Deleting runs the destructor, which records "destroyed" in lastWords and lowers live.
    void destroy() override { delete this; }
    void setUserPointer(void*) override {}
    void* getUserPointer() override { return nullptr; }
    int extension(const char*, void*, int, int) override { return 0; }
    void setCallback(int id, HostCallback fn, void* context) override {
        if (id < 0 || id >= 16) return;
        callbacks[id] = fn;
        contexts[id] = context;
        callbackOrder.push_back(id);
    }
    HostCallback getCallback(int id) override { return id >= 0 && id < 16 ? callbacks[id] : nullptr; }
    void* getCallbackContext(int id) override { return id >= 0 && id < 16 ? contexts[id] : nullptr; }
    int invokeCallback(int id, const char*, void* payload, int size, int) override { return send(id, payload, size); }
    bool isSynth() override {
        if (throwInIsSynth) throw int32_t(-50);
        return synth;
    }
    bool wantsMidi() override { return midi; }
    int getMidiInputs() override { return midi ? 1 : 0; }
    const char* getName() override { return "Fake"; }
    // A synth reports no inputs, an effect two.
    int getInputs() override { return synth ? 0 : 2; }
    int getOutputs() override { return outputs; }
    // Traced: 44100 logs "setRate 44100" and 48000.5 logs "setRate 48000", while 3e9 or NaN fails
    // the range test and logs std::to_string's six-decimal form.
    void setRate(float r) override {
        // Whole rates as integers; a host may also hand over ones no int holds.
        log("setRate " + (std::fabs(r) < 2e9f ? std::to_string(int(r)) : std::to_string(r)));
        rate = r;
    }
    void setBlockSize(int frames) override {
        log("setBlockSize " + std::to_string(frames));
        blockSize = frames;
    }
    void setTempo(double bpm) override { tempo = bpm; }
    void setPlaying(bool p) override { playing = p; }
    void setOffline(int o) override { offline = o; }
    float getRate() override { return rate; }
    int getBlockSize() override { return blockSize; }
    double getTempo() override { return tempo; }
    bool isPlaying() override { return playing; }
    void reset() override { log("reset"); }
    bool activate() override {
        log("activate");
        active = true;
        return true;
    }
    bool isActive() override { return active; }
    void deactivate() override {
        log("deactivate");
        lastWords.push_back("deactivate");
        active = false;
    }
    void sendMidiEvents(const MidiEvent* events, int count) override {
        midiReceived.insert(midiReceived.end(), events, events + count);
        midiCount += count;
    }
    void sendSysex(int frameOffset, const uint8_t* data, int size) override {
        // Each record starts with frameOffset cut to 8 bits, followed by the data: offset 3 with
        // F0 7F F7 gives {3, F0, 7F, F7}.
        std::vector<uint8_t> v{uint8_t(frameOffset)};
        v.insert(v.end(), data, data + size);
        sysexReceived.push_back(v);
    }
    void process(int64_t position, float**, float** out, int, int frames) override {
        processPositions.push_back(position);
        // Inputs are ignored and null output buffers skipped; channel 1, frame 5 of block 2 gets
        // 1000 * 2 + 100 * 2 + 5 = 2205.
        for (int c = 0; c < outputs; ++c)
            if (out[c])
                for (int f = 0; f < frames; ++f) out[c][f] = float(1000 * (c + 1) + 100 * blocks + f);
        ++blocks;
    }
    // A null data asks only for the size; otherwise the copy lives in an allocateBuffer block that
    // the caller returns through freeBuffer.
    int saveState(void** data) override {
        if (data) {
            auto* b = static_cast<uint8_t*>(allocateBuffer(int(chunk.size())));
            std::memcpy(b, chunk.data(), chunk.size());
            *data = b;
        }
        return int(chunk.size());
    }
    // A size of zero or less still allocates one byte, so the pointer is never null.
    void* allocateBuffer(int size) override { return new uint8_t[size > 0 ? size : 1]; }
    void freeBuffer(void* b) override { delete[] static_cast<uint8_t*>(b); }
    bool loadState(const void* data, int size) override {
        auto* p = static_cast<const uint8_t*>(data);
        loaded.emplace_back(p, p + size);
        // Whatever bytes arrive, a load records them, asks the host for a refresh and reports
        // success.
        send(CALLBACK_REFRESH, nullptr, 0);
        return true;
    }
    int getLatency() override { return latency; }
    int getTail() override { return tail; }
    int getParameterCount() override { return int(parameterNames.size()); }
    // The count comes from parameterNames alone, so parameterValues needs at least as many
    // entries.
    const char* getParameterName(int i) override {
        return i >= 0 && i < getParameterCount() ? parameterNames[size_t(i)].c_str() : nullptr;
    }
    float getParameterDefault(int) override { return 0; }
    float getParameter(int i) override { return i >= 0 && i < getParameterCount() ? parameterValues[size_t(i)] : 0; }
    void setParameter(int i, float v) override {
        if (i < 0 || i >= getParameterCount()) return;
        parameterValues[size_t(i)] = v;
        ParameterChange change{i, v};
        send(CALLBACK_PARAMETER_CHANGED, &change, sizeof change);
    }
    float getParameterReserved(int) override { return 0; }
    void getParamString(int i, char* text, float v) override {
        if (!text) return;
        text[0] = 0;
        // The text shows the value times ten to three decimals (0.5 gives "5.000") and is assumed
        // to hold 256 bytes; an index out of range leaves it empty.
        if (i >= 0 && i < getParameterCount()) std::snprintf(text, 256, "%.3f", v * 10);
    }
    void getParamToEdit(int i, char* text, float v) override { getParamString(i, text, v); }
    float getParamFromEdit(int i, const char* text) override {
        double x;
        // The inverse of getParamString: "5" gives 0.5, while a bad index or text not starting
        // with a number gives -1.
        if (i < 0 || i >= getParameterCount() || std::sscanf(text, "%lf", &x) != 1) return -1.0f;
        return float(x / 10);
    }
    // Every config asked about is recorded, refused ones too.
    bool canSetChannelConfig(int in, int out, int buses) override {
        canSetAsked.emplace_back(in, out, buses);
        return accepted.count({in, out, buses}) > 0;
    }
    void setChannelConfig(int in, int out, int buses) override {
        log("setChannelConfig " + std::to_string(in) + " " + std::to_string(out) + " " + std::to_string(buses));
        // The call is always logged, but current changes only for an accepted config.
        if (accepted.count({in, out, buses})) current = {in, out, buses};
    }
    void getChannelConfig(int* in, int* out, int* buses) override {
        if (in) *in = std::get<0>(current);
        if (out) *out = std::get<1>(current);
        if (buses) *buses = std::get<2>(current);
    }
    const char* getProperty(const char*) override { return nullptr; }
    bool hasExtensions() override { return true; }
    int getParamIndexFromVariable(float*) override { return -1; }
    const char* getParamId(int) override { return nullptr; }
    int getParamIndexFromId(const char*) override { return -1; }
};

// A small instrument for exercising the plug-in frame: its properties come
// from a text block set before construction, it can register parameters, and
// it records what the frame asks of it.
#pragma once

#include "AudioPluginFinal.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

struct TestConfig {
    std::string properties;  // NUL-separated lines, as a property block
    int parameters = 0;      // how many "p<i>" parameters init registers
};

inline TestConfig& testConfig()
{
    static TestConfig config;
    return config;
}

class TestInstrument : public AudioPluginBase {
public:
    float values[32] = {};
    uint32_t counter = 0;
    int prepared = 0;
    int cleanups = 0;
    std::atomic<int> rendered{0};
    unsigned csrDuringRender = 0;
    int registered = 0;
    float heard = 0.0f;  // the sum of the parameter variables, read by every render
    std::vector<MidiEvent> lastBlockEvents;  // the queue as the last render found it
    std::function<int(const char*, void*, int, int)> onExtension;
    std::string propertyBlock = testConfig().properties + std::string(2, '\0');
    std::string ids[32];

    const char* getPropertyList(int index) override
    {
        return index == 0 && !testConfig().properties.empty() ? propertyBlock.data() : nullptr;
    }

    void init() override
    {
        for (int i = 0; i < testConfig().parameters; ++i) {
            ids[i] = "p" + std::to_string(i);
            values[i] = 5.0f;
            addParameter(&values[i], ids[i].c_str(), "Param", nullptr, 0.0f, 10.0f, 1.0f);
        }
        registered = testConfig().parameters;
    }

    bool activate() override
    {
        ++prepared;
        return true;
    }

    void cleanup() override { ++cleanups; }

    // Reads its parameter variables, as an instrument does while it renders,
    // and writes 1.0 into every frame of the first two outputs.
    void process(int64_t, float**, float** outputs, int stride, int frames) override
    {
        heard = 0.0f;
        for (int i = 0; i < registered; ++i)
            heard += values[i];
        for (int c = 0; c < 2; ++c)
            if (outputs && outputs[c])
                for (int i = 0; i < frames; ++i)
                    outputs[c][i * stride] = 1.0f;
        csrDuringRender = _mm_getcsr();
        lastBlockEvents.assign(eventQueue, eventQueue + queuedEvents);
        ++rendered;
    }

    int extension(const char* name, void* buffer, int size, int flags) override
    {
        return onExtension ? onExtension(name, buffer, size, flags) : 0;
    }

    // What the next block would render: a restart's drop takes effect there.
    int queued() const { return eventsDropRequested.load() ? 0 : queuedEvents; }
};

using TestPlugin = AudioPluginFinal<TestInstrument>;

// Builds a property block from lines.
inline std::string propertyLines(std::initializer_list<const char*> lines)
{
    std::string block;
    for (const char* line : lines) {
        block += line;
        block += '\0';
    }
    return block;
}

struct RecordedCallback {
    int id = 0;
    std::string name;
    bool nameNull = true;
    std::string payload;
    int flags = 0;
};

struct CallbackRecorder {
    std::vector<RecordedCallback> calls;

    static int record(PluginInterface*, void* context, const char* name, void* payload, int size, int flags)
    {
        auto* self = static_cast<CallbackRecorder*>(context);
        RecordedCallback call;
        call.nameNull = !name;
        call.name = name ? name : "";
        call.payload.assign(static_cast<const char*>(payload), payload ? size : 0);
        call.flags = flags;
        self->calls.push_back(call);
        return 1;
    }
};

// The fixed table of up to 32 automatable parameters. Hosts see normalised
// values in 0..1; the instrument sees its own variables, updated only at safe
// points by syncParameters. value, plain and dirty are shared between the
// audio thread and the host's other threads without a lock, so they are
// relaxed atomics.
#pragma once

#include "PluginInterface.h"

#include <atomic>

float mapLinear(float value, float min, float max, float shape);
float unmapLinear(float plainValue, float min, float max, float shape);
bool defaultParameterType(float* value, char* text, int op, float min, float max, float shape);

struct ParameterEntry {
    const char* id = nullptr;
    const char* name = nullptr;
    std::atomic<bool> dirty{false};
    std::atomic<float> value{0.0f};
    std::atomic<float> plain{0.0f};
    float defaultValue = 0.0f;
    float* variable = nullptr;
    uint32_t* counter = nullptr;
    float min = 0.0f;
    float max = 1.0f;
    float shape = 1.0f;
    ParameterTypeFunction type = defaultParameterType;
    ParameterMapFunction map = mapLinear;
    ParameterMapFunction unmap = unmapLinear;
    float* plainVariable = nullptr;

    void reset();
    // Clears the dirty flag and tells whether it was set.
    bool takeDirty();
    // Writes the entry's value to its variables; see ParameterTable.cpp.
    void push();
    float load() const { return value.load(std::memory_order_relaxed); }
};

class ParameterTable {
public:
    static constexpr int kMaxParameters = 32;

    ParameterTable();

    int count() const { return parameterCount; }
    bool valid(int index) const { return index >= 0 && index < parameterCount; }
    ParameterEntry& operator[](int index) { return parameters[index]; }

    // Returns true when the stored value changed (the caller then notifies).
    bool set(int index, float value);
    void sync();
    int add(float* variable, const char* id, const char* name, ParameterTypeFunction type, float min, float max,
            float shape);
    int attachCounter(float* variable, uint32_t* counter);
    int bind(float* variable, float* plainVariable);

private:
    ParameterEntry parameters[kMaxParameters];
    int parameterCount = 0;
};

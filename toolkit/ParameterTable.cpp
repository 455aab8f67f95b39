/*
 * Keeps each parameter's normalised value and its plain form in atomics that set writes from any
 * thread, and copies them into the instrument's variables only when sync or bind takes an entry's
 * dirty flag. add registers a variable, then binds it as its own plain variable, which turns the
 * variable's current content into the normalised value; bind can later move the plain form to a
 * separate variable. A parameter type function can replace the linear map and unmap through its
 * ops 3 and 4. set stores value and plain before raising dirty with release, and takeDirty clears
 * it with acquire, so a sync that sees the flag also sees both values.
 */
#include "ParameterTable.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
constexpr auto relaxed = std::memory_order_relaxed;

float clamp01(float x)
{
    return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
}
}  // namespace

// Example: min 20, max 100, value 0.25 gives 40; value is not clamped, so 1.5 gives 140.
float mapLinear(float value, float min, float max, float)
{
    return min + (max - min) * value;
}

// Inverse of mapLinear, clamped to 0..1: min 20, max 100, x 40 gives (20 - 40) / (20 - 100) =
// 0.25; an empty or NaN range gives 0.
float unmapLinear(float x, float min, float max, float)
{
    if (min == max || std::isnan(min) || std::isnan(max))
        return 0.0f;
    return clamp01((min - x) / (min - max));
}

bool defaultParameterType(float* value, char* text, int op, float min, float max, float shape)
{
    if (!value || !text || op > 4)
        return false;
    switch (op) {
    case 0:
    case 1:
        // Prints the plain value with three decimals, computed from the unclamped normalised one.
        sprintf(text, "%.3f", min + (max - min) * *value);
        return true;
    case 2: {
        double x = 0.0;
        // Empty text leaves x at 0, so it parses as the plain value 0.
        if (*text && sscanf(text, "%lf", &x) != 1)
            return false;
        if (std::isnan(x))
            return false;
        double normalised = min == max ? 0.0 : (min - x) / (min - max);
        *value = normalised < 0.0 ? 0.0f : normalised > 1.0 ? 1.0f : float(normalised);
        return true;
    }
    case 3: {
        ParameterMapFunction fn = mapLinear;
        // The function pointer's bytes are written into text; the caller reads them back with
        // memcpy, as add does.
        memcpy(text, &fn, sizeof fn);
        return true;
    }
    case 4: {
        ParameterMapFunction fn = unmapLinear;
        memcpy(text, &fn, sizeof fn);
        return true;
    }
    default:
        return false;
    }
}

void ParameterEntry::reset()
{
    id = nullptr;
    name = nullptr;
    dirty.store(false, relaxed);
    value.store(0.0f, relaxed);
    plain.store(0.0f, relaxed);
    defaultValue = 0.0f;
    variable = nullptr;
    counter = nullptr;
    min = 0.0f;
    max = 1.0f;
    shape = 1.0f;
    type = defaultParameterType;
    map = mapLinear;
    unmap = unmapLinear;
    plainVariable = nullptr;
}

// A NaN compares as not differing.
static bool differs(float a, float b)
{
    return a < b || a > b;
}

// The caller has already taken the dirty flag (takeDirty), so a value set while
// this push runs marks the entry dirty again instead of being lost.
void ParameterEntry::push()
{
    float current = value.load(relaxed);
    float currentPlain = plain.load(relaxed);
    // An entry whose plain variable is the variable itself is judged only on plain, since that
    // variable holds the plain form.
    bool changed = (variable != plainVariable && differs(*variable, current)) ||
                   (plainVariable && differs(*plainVariable, currentPlain));
    if (changed) {
        *variable = current;
        if (plainVariable && map)
            *plainVariable = currentPlain;
        // The counter goes up once for each push that changed something.
        if (counter)
            ++*counter;
    }
}

bool ParameterEntry::takeDirty()
{
    // Acquire pairs with the release store in set, so value and plain stored before the flag are
    // visible here.
    return dirty.exchange(false, std::memory_order_acquire);
}

ParameterTable::ParameterTable()
{
    for (auto& entry : parameters)
        entry.reset();
}

bool ParameterTable::set(int index, float v)
{
    if (!valid(index))
        return false;
    ParameterEntry& e = parameters[index];
    // An equal value, or any NaN, changes nothing and leaves the entry clean.
    if (!differs(v, e.load()))
        return false;
    e.value.store(v, relaxed);
    // plain is kept only while a plain variable is bound; bind recomputes it when one is attached.
    if (e.map && e.plainVariable)
        e.plain.store(e.map(v, e.min, e.max, e.shape), relaxed);
    e.dirty.store(true, std::memory_order_release);
    return true;
}

void ParameterTable::sync()
{
    for (int i = 0; i < parameterCount; ++i) {
        ParameterEntry& e = parameters[i];
        if (e.variable && e.takeDirty())
            e.push();
    }
}

int ParameterTable::add(float* variable, const char* id, const char* name, ParameterTypeFunction type, float min,
                        float max, float shape)
{
    if (parameterCount >= kMaxParameters)
        return -1;
    ParameterEntry& e = parameters[parameterCount];
    e.reset();
    e.id = id ? id : "";
    e.name = name ? name : "";
    e.variable = variable;
    if (type) {
        e.type = type;
        float scratch = 0.0f;
        // Pointer-aligned scratch that ops 3 and 4 fill with a function pointer's bytes; it is
        // zeroed between the two asks, so a type that writes nothing leaves fn null and the
        // default stays.
        alignas(void*) char area[64] = {};
        ParameterMapFunction fn = nullptr;
        if (type(&scratch, area, 3, min, max, shape) && (memcpy(&fn, area, sizeof fn), fn))
            e.map = fn;
        memset(area, 0, sizeof area);
        fn = nullptr;
        if (type(&scratch, area, 4, min, max, shape) && (memcpy(&fn, area, sizeof fn), fn))
            e.unmap = fn;
    }
    e.min = min;
    e.max = max;
    e.shape = shape;
    if (variable) {
        e.value.store(*variable, relaxed);
        // defaultValue keeps the variable's content as given, before bind below turns value into
        // its normalised form.
        e.defaultValue = *variable;
    }
    // The count goes up before bind so that bind can find this entry.
    ++parameterCount;
    bind(variable, variable);
    return parameterCount - 1;
}

int ParameterTable::attachCounter(float* variable, uint32_t* counter)
{
    // Newest entry first; matches either the variable or the plain variable.
    for (int i = parameterCount - 1; i >= 0; --i) {
        ParameterEntry& e = parameters[i];
        if (e.variable == variable || e.plainVariable == variable) {
            e.counter = counter;
            return i;
        }
    }
    return -1;
}

int ParameterTable::bind(float* variable, float* plainVariable)
{
    int index = parameterCount - 1;
    while (index >= 0 && parameters[index].variable != variable)
        --index;
    if (index < 0)
        return -1;
    ParameterEntry& e = parameters[index];
    // Pending changes are pushed to the old binding before it is replaced.
    if (variable && e.takeDirty())
        e.push();
    if (variable && variable == e.plainVariable && plainVariable != variable) {
        // The variable held the plain form itself and is now unbound from it, so it switches to
        // the normalised value: min 0, max 10, *variable 5 gives value 0.5, and *variable becomes
        // 0.5.
        e.value.store(e.unmap(*variable, e.min, e.max, e.shape), relaxed);
        *variable = e.load();
    }
    e.plainVariable = plainVariable;
    if (!plainVariable)
        return index;
    if (plainVariable == variable && e.unmap) {
        e.value.store(e.unmap(*variable, e.min, e.max, e.shape), relaxed);
        return index;
    }
    // A separate plain variable is set at once to map(value); for example 0.5 over 0..10 gives 5.
    e.plain.store(e.map(e.load(), e.min, e.max, e.shape), relaxed);
    *plainVariable = e.plain.load(relaxed);
    return index;
}

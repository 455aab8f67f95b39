/*
 * Default behaviour for a toolkit plugin object. Settings such as synth, MIDI inputs, channel
 * counts, latency and tail are read from text property lists and cached in fields that hold -1
 * until first read. MIDI events go into a fixed queue and spill into a backlog while the object is
 * active. The bypass routine copies inputs to outputs. State is saved as a chunk of word records
 * and loaded only after the whole chunk has been validated. saveState and writeStateChunk are
 * called once with no buffer to measure the size, then again to write.
 */
#include "AudioPluginBase.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Counts the set bits, so mask 0x3F gives 6 channels.
int countChannels(uint32_t mask)
{
    return __builtin_popcount(mask);
}

// Reads a decimal integer as "%d" does (leading blanks, optional sign), but a
// number that does not fit an int counts as unreadable instead of wrapping.
static bool readInteger(const char* text, int* result)
{
    // strtol only sets errno on failure, so a stale ERANGE from an earlier call would otherwise
    // reject a good number.
    errno = 0;
    char* end;
    long parsed = strtol(text, &end, 10);
    if (end == text || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX)
        return false;
    *result = int(parsed);
    return true;
}

// The default handles no extensions; readStateChunk passes every extension record here with
// EXT_READ.
int AudioPluginBase::extension(const char*, void*, int, int)
{
    return 0;
}

// Property caches: -1 means not read yet.

bool AudioPluginBase::isSynth()
{
    // The value counts as true if it starts with "true", "1", "Y" or "y"; a missing property
    // caches 0.
    if (synth == -1) {
        const char* value = getProperty("synth");
        synth = value && (strncmp(value, "true", 4) == 0 || value[0] == '1' || value[0] == 'Y' || value[0] == 'y');
    }
    return synth == 1;
}

bool AudioPluginBase::wantsMidi()
{
    return getMidiInputs() > 0;
}

int AudioPluginBase::integerProperty(int32_t& cache, const char* key, int fallback)
{
    // An absent or unreadable value caches the fallback, so the lists are searched only once per
    // key.
    if (cache != -1)
        return cache;
    const char* value = getProperty(key);
    int parsed;
    cache = value && readInteger(value, &parsed) ? parsed : fallback;
    return cache;
}

int AudioPluginBase::getMidiInputs()
{
    // Returning early skips the isSynth call that only the fallback needs.
    if (midiInputs != -1)
        return midiInputs;
    return integerProperty(midiInputs, "midi", isSynth() ? 1 : 0);
}

const char* AudioPluginBase::getName()
{
    // Only a found name is cached; while the property is absent, every call searches again.
    if (!name)
        name = getProperty("name");
    return name;
}

int AudioPluginBase::getInputs()
{
    if (inputs != -1)
        return inputs;
    return integerProperty(inputs, "inputs", isSynth() ? 0 : 2);
}

int AudioPluginBase::getOutputs()
{
    return integerProperty(outputs, "outputs", 2);
}

int AudioPluginBase::getLatency()
{
    return integerProperty(latency, "latency", 0);
}

int AudioPluginBase::getTail()
{
    return integerProperty(tail, "tail", 0);
}

void AudioPluginBase::setRate(float) {}
void AudioPluginBase::setBlockSize(int) {}
void AudioPluginBase::setTempo(double) {}
void AudioPluginBase::setPlaying(bool) {}
void AudioPluginBase::setOffline(int) {}
void AudioPluginBase::reset() {}

bool AudioPluginBase::activate()
{
    return true;
}

void AudioPluginBase::deactivate() {}

// Events that come while the object is inactive are not kept: they would all
// act at once in the first block after activation. What the queue cannot take
// waits in the backlog, behind whatever already waits there.
void AudioPluginBase::sendMidiEvents(const MidiEvent* events, int count)
{
    // Events are dropped when MIDI is unwanted, the pointer is null, or the object is inactive.
    takeDropRequest();
    if (!wantsMidi() || !events || !isActive())
        return;
    int sent = 0;
    if (eventBacklog.empty()) {
        // If room is 3 and count is 5, events 0 to 2 go into the queue and events 3 and 4 into the
        // backlog.
        int room = kMaxQueuedEvents - queuedEvents;
        sent = count < room ? count : room;
        // A full queue or a negative count sends nothing; with a negative count the backlog loop
        // also does nothing.
        if (sent < 1)
            sent = 0;
        memcpy(eventQueue + queuedEvents, events, sizeof(MidiEvent) * sent);
        queuedEvents += sent;
    }
    // When the backlog already holds events, everything goes to the backlog, so events keep their
    // order.
    for (; sent < count; ++sent)
        eventBacklog.add(events[sent]);
}

void AudioPluginBase::sendSysex(int, const uint8_t*, int) {}

void AudioPluginBase::process(int64_t, float**, float**, int, int) {}

int AudioPluginBase::saveState(void** data)
{
    // The first call measures the size; a null data pointer only asks for that size.
    int size = writeState(nullptr);
    if (!data)
        return size;
    *data = allocateBuffer(size);
    return writeState(*data);
}

bool AudioPluginBase::loadState(const void* data, int size)
{
    // Loading succeeds when readState consumed any bytes; it returns 0 for rejected data.
    return readState(data, size) != 0;
}

bool AudioPluginBase::canSetChannelConfig(int, int, int)
{
    return false;
}

void AudioPluginBase::setChannelConfig(int, int, int) {}

bool AudioPluginBase::hasExtensions()
{
    return true;
}

// A property block is a run of NUL-terminated lines ended by an empty line.
// A line is a key, optional blanks and tabs, then ":" with optional blanks and
// tabs before the value, or "^" directly followed by the value.
const char* AudioPluginBase::getProperty(const char* key)
{
    // Lists are searched in order from index 0 until one is null, and the first match wins. A
    // match needs the whole key followed by blanks, then ":" or "^". For example, key "mid" does
    // not match "midi: 2", "inputs :  1" gives "1", and "name^ Foo" gives " Foo" with its blank
    // kept.
    if (!key)
        return nullptr;
    size_t keyLength = strlen(key);
    for (int i = 0;; ++i) {
        const char* line = getPropertyList(i);
        if (!line)
            return nullptr;
        for (; *line; line += strlen(line) + 1) {
            if (strncmp(line, key, keyLength) != 0)
                continue;
            const char* p = line + keyLength;
            while (*p == ' ' || *p == '\t')
                ++p;
            if (*p == '^')
                return p + 1;
            if (*p == ':') {
                ++p;
                while (*p == ' ' || *p == '\t')
                    ++p;
                return p;
            }
        }
    }
}

const char* AudioPluginBase::getPropertyList(int)
{
    return nullptr;
}

void AudioPluginBase::init() {}
void AudioPluginBase::cleanup() {}

int64_t AudioPluginBase::getSamplePosition()
{
    return samplePosition;
}

void AudioPluginBase::syncParameters() {}

int AudioPluginBase::bindParameterPlain(float* variable)
{
    return bindParameter(variable, variable);
}

int AudioPluginBase::bindParameterNormalized(float* variable)
{
    return bindParameter(variable, nullptr);
}

void AudioPluginBase::bypass(float** in, float** out, int stride, int frames)
{
    // Output k copies input k when that input exists; otherwise it gets silence. A null output
    // channel is skipped. Sample i sits at i * stride, so interleaved buffers work as well.
    int nIn = getInputs();
    int nOut = getOutputs();
    if (!out || nOut <= 0)
        return;
    for (int k = 0; k < nOut; ++k) {
        float* dst = out[k];
        if (!dst)
            continue;
        const float* src = nIn != 0 && in && k < nIn ? in[k] : nullptr;
        for (int i = 0; i < frames; ++i)
            dst[i * stride] = src ? src[i * stride] : 0.0f;
    }
}

// State chunk: little-endian 32-bit words; a record is a header word (type in
// the top 8 bits, payload length below) followed by its payload.

namespace {

// The length field is 24 bits, so one record's payload is at most 0xFFFFFF bytes.
constexpr uint32_t kLengthMask = 0x00FFFFFF;
constexpr uint32_t kTypeMask = 0xFF000000;

void putWord(uint8_t* p, uint32_t w)
{
    p[0] = uint8_t(w);
    p[1] = uint8_t(w >> 8);
    p[2] = uint8_t(w >> 16);
    p[3] = uint8_t(w >> 24);
}

uint32_t getWord(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The name plus its NUL, rounded up to 4 bytes: a length of 3 gives 4, and a length of 4 gives 8.
int paddedNameLength(size_t length)
{
    return int((length + 1 + 3) & ~size_t(3));
}

}  // namespace

int AudioPluginBase::writeExtensionRecords(void*)
{
    return 0;
}

// A null buffer only measures. The header length covers the padded name plus the data, and a null
// name still takes 4 zero bytes.
int AudioPluginBase::writeExtensionRecord(void* buffer, const char* name, const void* data, int size)
{
    size_t length = name ? strlen(name) : 0;
    int padded = paddedNameLength(length);
    if (buffer) {
        auto* p = static_cast<uint8_t*>(buffer);
        putWord(p, STATE_EXTENSION | uint32_t(padded + size));
        memset(p + 4, 0, padded);
        if (length)
            memcpy(p + 4, name, length);
        if (size > 0)
            memcpy(p + 4 + padded, data, size);
    }
    return 4 + padded + size;
}

int AudioPluginBase::writeStateChunk(void* buffer, int offset)
{
    uint8_t* p = buffer ? static_cast<uint8_t*>(buffer) + offset : nullptr;
    int total = 0;
    for (int i = 0; i < getParameterCount(); ++i) {
        char name[256] = {};
        // The zeroed 256-byte buffer holds at most 255 characters, so the NUL and padding bytes
        // copied below are always zero.
        if (const char* id = getParamId(i))
            strncpy(name, id, 255);
        else
            snprintf(name, sizeof name, "#%d", i);
        // An id of "Gain" pads to 8 bytes, so its record is 4 + 8 + 4 = 16 bytes.
        int padded = paddedNameLength(strlen(name));
        if (p) {
            putWord(p, STATE_PARAMETER | uint32_t(padded + 4));
            memcpy(p + 4, name, padded);
            float value = getParameter(i);
            uint32_t bits;
            memcpy(&bits, &value, 4);
            putWord(p + 4 + padded, bits);
            p += padded + 8;
        }
        total += padded + 8;
    }
    // With a null p, the extension records are measured rather than written.
    int ext = writeExtensionRecords(p);
    if (p)
        putWord(p + ext, STATE_END);
    // The final 4 bytes are the end word.
    return total + ext + 4;
}

bool AudioPluginBase::isValidStateChunk(const void* data, size_t size)
{
    if (!data)
        return false;
    auto* bytes = static_cast<const uint8_t*>(data);
    size_t at = 0;
    // Records are walked until the end word. The length check keeps at within size, so the
    // unsigned subtraction cannot wrap. Running out of data before the end word makes the chunk
    // invalid.
    while (size - at >= 4) {
        uint32_t w = getWord(bytes + at);
        if (w == STATE_END)
            return true;
        size_t length = w & kLengthMask;
        const uint8_t* payload = bytes + at + 4;
        if (length > size - at - 4)
            return false;
        uint32_t type = w & kTypeMask;
        if (type == STATE_PARAMETER || type == STATE_EXTENSION) {
            // A parameter's name must end before its trailing 4-byte value; an extension's name
            // may use the whole payload.
            size_t nameRoom = type == STATE_PARAMETER ? (length >= 4 ? length - 4 : 0) : length;
            if (type == STATE_PARAMETER && length < 4)
                return false;
            const void* nul = memchr(payload, 0, nameRoom);
            if (!nul)
                return false;
            // The extension data starts after the padded name, so that padded name must fit in the
            // payload.
            if (type == STATE_EXTENSION &&
                size_t(paddedNameLength(static_cast<const uint8_t*>(nul) - payload)) > length)
                return false;
        }
        at += 4 + length;
    }
    return false;
}

int AudioPluginBase::readStateChunk(const void* data)
{
    if (!data)
        return 0;
    auto* bytes = static_cast<const uint8_t*>(data);
    const uint8_t* p = bytes;
    // Relies on the chunk having passed isValidStateChunk; it has no size to stop at.
    for (uint32_t w = getWord(p); w != STATE_END; w = getWord(p)) {
        uint32_t length = w & kLengthMask;
        const uint8_t* payload = p + 4;
        const char* name = reinterpret_cast<const char*>(payload);
        switch (w & kTypeMask) {
        case STATE_PARAMETER: {
            int index = -1;
            // A name of the form "#n" gives an index directly; an unreadable number or an unknown
            // id leaves -1, and the record is skipped.
            if (name[0] == '#') {
                if (!readInteger(name + 1, &index))
                    index = -1;
            } else {
                index = getParamIndexFromId(name);
            }
            if (index >= 0) {
                float value;
                // The value is the last word of the payload, after the padded name.
                uint32_t bits = getWord(payload + length - 4);
                memcpy(&value, &bits, 4);
                setParameter(index, value);
            }
            break;
        }
        case STATE_EXTENSION: {
            int padded = paddedNameLength(strlen(name));
            // The extension gets the payload minus the padded name, which matches how
            // writeExtensionRecord laid it out.
            extension(name, const_cast<uint8_t*>(payload) + padded, int(length) - padded, EXT_READ);
            break;
        }
        // Records of unknown type are skipped by their length.
        default:
            break;
        }
        p = payload + length;
    }
    // The +4 counts the end word, so the result is the full chunk size.
    return int(p + 4 - bytes);
}

int AudioPluginBase::writeState(void* buffer)
{
    return writeStateChunk(buffer, 0);
}

// The reader trusts its lengths, so a chunk is checked whole against its size
// first: a damaged chunk applies nothing.
int AudioPluginBase::readState(const void* data, int size)
{
    // Returns 0 for null data, a size of zero or less, or a chunk that fails validation.
    if (!data || size <= 0 || !isValidStateChunk(data, size_t(size)))
        return 0;
    return readStateChunk(data);
}

// The toolkit's abstract plug-in interface. Every adapter and the editor drive
// the instrument object only through these virtual operations; callers rely on
// their order (a slot number is the operation's index in the virtual table), so
// never reorder, insert or remove a declaration here.
#pragma once

#include <cstdint>

#if defined(__GNUC__)
#define TOOLKIT_EXPORT __attribute__((visibility("default")))
#else
#define TOOLKIT_EXPORT
#endif

class PluginInterface;

// One queued short MIDI message; writers zero the whole record, then fill it.
struct MidiEvent {
    int32_t frameOffset;  // frame within the coming block
    int32_t port;         // VST 3 event bus or controller port, else 0; unread by the core
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
    uint8_t data3;        // fourth byte of a VST 2 event; unread by the core
    uint32_t reserved[3];
};
static_assert(sizeof(MidiEvent) == 24);

// Payload of CALLBACK_PARAMETER_CHANGED.
struct ParameterChange {
    int32_t index;
    float value;
};
static_assert(sizeof(ParameterChange) == 8);

typedef int (*HostCallback)(PluginInterface* plugin, void* context, const char* name, void* payload, int size,
                            int flags);

// Text conversions of one parameter: op 0 display text, 1 edit text, 2 parse,
// 3 and 4 hand out the map and unmap functions through text.
typedef bool (*ParameterTypeFunction)(float* value, char* text, int op, float min, float max, float shape);
typedef float (*ParameterMapFunction)(float value, float min, float max, float shape);

enum HostCallbackId {
    CALLBACK_PARAMETER_CHANGED = 1,
    CALLBACK_REFRESH = 2,
    CALLBACK_DESTROYED = 4,
    CALLBACK_AUTOMATE_START = 5,
    CALLBACK_AUTOMATE_END = 6,
};

enum ExtensionFlags {
    EXT_READ = 1,
    EXT_WRITE = 2,
    EXT_NOTIFY = 4,  // set on every notification from the plug-in to its host
    EXT_LOCK_ACTIVATION = 8,
    EXT_LOCK_PROCESS = 16,
    EXT_OFFER = 64,  // goes with EXT_READ when the editor offers its script machine
};

// The sample rates every face of the instrument serves; others are refused
// and change nothing (a comparison with NaN fails, so NaN is refused too).
constexpr double kLowestSampleRate = 8000.0;
constexpr double kHighestSampleRate = 768000.0;
inline bool isServedSampleRate(double rate) { return rate >= kLowestSampleRate && rate <= kHighestSampleRate; }

// Buffers that scale with the block size stop growing here: a longer block
// is rendered in slices of at most this many frames, so a host that declares
// enormous blocks costs no more memory than one that declares this.
constexpr int kMaxBlockFrames = 65536;

enum StateRecordType : uint32_t {
    STATE_END = 0x80000000u,
    STATE_PARAMETER = 0x81000000u,
    STATE_EXTENSION = 0x82000000u,
};

class PluginInterface {
public:
    virtual ~PluginInterface() {}  // slots 0 and 1

    virtual void destroy() = 0;  // 2
    virtual void setUserPointer(void* p) = 0;
    virtual void* getUserPointer() = 0;
    virtual int extension(const char* name, void* buffer, int size, int flags) = 0;  // 5
    virtual void setCallback(int id, HostCallback fn, void* context) = 0;
    virtual HostCallback getCallback(int id) = 0;
    virtual void* getCallbackContext(int id) = 0;
    virtual int invokeCallback(int id, const char* name, void* payload, int size, int flags) = 0;
    virtual bool isSynth() = 0;  // 10
    virtual bool wantsMidi() = 0;
    virtual int getMidiInputs() = 0;
    virtual const char* getName() = 0;
    virtual int getInputs() = 0;
    virtual int getOutputs() = 0;  // 15
    virtual void setRate(float rate) = 0;
    virtual void setBlockSize(int frames) = 0;
    virtual void setTempo(double bpm) = 0;
    virtual void setPlaying(bool playing) = 0;
    virtual void setOffline(int offline) = 0;  // 20
    virtual float getRate() = 0;
    virtual int getBlockSize() = 0;
    virtual double getTempo() = 0;
    virtual bool isPlaying() = 0;
    virtual void reset() = 0;  // 25
    virtual bool activate() = 0;
    virtual bool isActive() = 0;
    virtual void deactivate() = 0;
    virtual void sendMidiEvents(const MidiEvent* events, int count) = 0;
    virtual void sendSysex(int frameOffset, const uint8_t* data, int size) = 0;  // 30
    virtual void process(int64_t samplePosition, float** inputs, float** outputs, int stride, int frames) = 0;
    virtual int saveState(void** data) = 0;
    virtual void* allocateBuffer(int size) = 0;
    virtual void freeBuffer(void* buffer) = 0;
    virtual bool loadState(const void* data, int size) = 0;  // 35
    virtual int getLatency() = 0;
    virtual int getTail() = 0;
    virtual int getParameterCount() = 0;
    virtual const char* getParameterName(int index) = 0;
    virtual float getParameterDefault(int index) = 0;  // 40
    virtual float getParameter(int index) = 0;
    virtual void setParameter(int index, float value) = 0;
    virtual float getParameterReserved(int index) = 0;
    virtual void getParamString(int index, char* text, float value) = 0;
    virtual void getParamToEdit(int index, char* text, float value) = 0;  // 45
    virtual float getParamFromEdit(int index, const char* text) = 0;
    virtual bool canSetChannelConfig(int inputMask, int outputMask, int outputBuses) = 0;
    virtual void setChannelConfig(int inputMask, int outputMask, int outputBuses) = 0;
    virtual void getChannelConfig(int* inputMask, int* outputMask, int* outputBuses) = 0;
    virtual const char* getProperty(const char* key) = 0;  // 50
    virtual bool hasExtensions() = 0;
};

class PluginInterfaceExt : public PluginInterface {
public:
    ~PluginInterfaceExt() override {}

    virtual int getParamIndexFromVariable(float* variable) = 0;  // 52
    virtual const char* getParamId(int index) = 0;
    virtual int getParamIndexFromId(const char* id) = 0;  // 54
};

// Makes one instrument object; the caller ends it with destroy().
extern "C" TOOLKIT_EXPORT PluginInterface* createToolkitPlugin();

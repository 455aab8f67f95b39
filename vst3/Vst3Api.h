// Our own declarations of the VST 3 binary interface as hosts on Linux x86-64
// see it: plain System V calls, natural alignment, identifiers stored in the
// non-COM byte order, result codes of the non-COM table. The interfaces declare
// no virtual destructor (hosts never call one) and their slot order is fixed:
// never reorder, insert or remove a declaration here. Vst3AbiChecks.cpp pins
// every record size and field offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Steinberg {

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;
// Result codes are 32-bit signed, so kNoInterface can be negative.
typedef int32 tresult;
// One byte: hosts pass and read booleans as a single uint8.
typedef uint8 TBool;
typedef char char8;
// UTF-16 code units, 2 bytes each, as pinned in the checks.
typedef char16_t char16;
typedef char16 TChar;
// As an array type, a TUID parameter decays to a pointer to 16 bytes, which is why FUID::equals
// takes const char*.
typedef char TUID[16];
typedef const char8* FIDString;

// kResultOk and kResultTrue are both 0, so a yes-answer to a boolean query reads as success and
// kResultFalse (1) as no; kNoInterface is the only negative code.
enum : tresult {
    kNoInterface = -1,
    kResultOk = 0,
    kResultTrue = 0,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
};

// A 16-byte interface or class identifier built from four 32-bit words, each
// stored most significant byte first; identifiers compare as byte blocks.
class FUID {
public:
    // An all-zero identifier.
    constexpr FUID() : data{} {}
    // Each word is stored most significant byte first: l1 = 0x01020304 yields data[0..3] = 01 02
    // 03 04, whatever the machine's own byte order.
    constexpr FUID(uint32 l1, uint32 l2, uint32 l3, uint32 l4)
        : data{byte(l1, 24), byte(l1, 16), byte(l1, 8),  byte(l1, 0),  byte(l2, 24), byte(l2, 16),
               byte(l2, 8),  byte(l2, 0),  byte(l3, 24), byte(l3, 16), byte(l3, 8),  byte(l3, 0),
               byte(l4, 24), byte(l4, 16), byte(l4, 8),  byte(l4, 0)} {}

    // Points into this FUID's own bytes, so the pointer lives only as long as the object does.
    const char* toTUID() const { return data; }
    // A null identifier never matches, and all 16 bytes must be equal.
    bool equals(const char* tuid) const { return tuid && std::memcmp(data, tuid, 16) == 0; }
    bool operator==(const FUID& other) const { return std::memcmp(data, other.data, 16) == 0; }

    // It is the only non-static data member, which keeps sizeof(FUID) at the pinned 16.
    char data[16];

private:
    // Shifting by 24, 16, 8 or 0 picks one byte of the word, high to low.
    static constexpr char byte(uint32 word, int shift) { return static_cast<char>((word >> shift) & 0xFF); }
};

// A host object or a face of ours; every interface starts with these slots.
class FUnknown {
public:
    // These three are the first vtable slots of every interface; queryInterface writes the
    // requested face into obj.
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;
    // Each interface carries its own static identifier, which queryInterface implementations
    // compare against the iid a caller passes.
    static const FUID iid;
};

// The next two slots follow the three FUnknown slots; IComponent and IEditController both extend
// this chain.
class IPluginBase : public FUnknown {
public:
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;
    static const FUID iid;
};

struct PFactoryInfo {
    // The values are single bits, so a factory combines them with OR in flags.
    enum FactoryFlags {
        kNoFlags = 0,
        kClassesDiscardable = 1,
        kLicenseCheck = 2,
        kComponentNonDiscardable = 8,
        kUnicode = 16
    };
    char8 vendor[64];
    char8 url[256];
    char8 email[128];
    int32 flags;
};

struct PClassInfo {
    // The largest int32, used as the cardinality.
    enum { kManyInstances = 0x7FFFFFFF };
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
};

struct PClassInfo2 {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char8 vendor[64];
    char8 version[64];
    char8 sdkVersion[64];
};

// createInstance receives both the class and the interface identifier as FIDString, each pointing
// at 16 identifier bytes.
class IPluginFactory : public FUnknown {
public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 countClasses() = 0;
    virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
    static const FUID iid;
};

// Single inheritance appends getClassInfo2 after the four IPluginFactory slots, so an older host
// still finds the base slots where it expects them.
class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;
    static const FUID iid;
};

// PClassInfo2 with the name, vendor and versions in UTF-16.
struct PClassInfoW {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char16 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char16 vendor[64];
    char16 version[64];
    char16 sdkVersion[64];
};

// Adds two more slots after getClassInfo2, in this order.
class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult setHostContext(FUnknown* context) = 0;
    static const FUID iid;
};

class IBStream : public FUnknown {
public:
    // These mode values are passed as the int32 mode argument of seek.
    enum IStreamSeekMode { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };
    // Byte counts are int32; the actual count comes back through numBytesRead.
    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult tell(int64* pos) = 0;
    static const FUID iid;
};

// Identifiers the program holds without declaring the interfaces behind them.
extern const FUID IPlugView_iid;
extern const FUID IPlugFrame_iid;
extern const FUID IUnitHandler_iid;
extern const FUID IUnitInfo_iid;
extern const FUID IProgramListData_iid;
extern const FUID IUnitData_iid;

namespace Vst {

typedef uint32 ParamID;
// Parameter values crossing the interface are doubles; SingleComponentEffect::setParamNormalized
// clamps them to 0..1.
typedef double ParamValue;
typedef double SampleRate;
typedef double TQuarterNotes;
typedef int64 TSamples;
typedef float Sample32;
typedef double Sample64;
// A bitmask with one bit per speaker, so the channel count is the number of set bits.
typedef uint64 SpeakerArrangement;
typedef uint64 Speaker;
typedef int32 MediaType;
typedef int32 BusDirection;
typedef int32 BusType;
typedef int32 IoMode;
typedef int32 UnitID;
typedef int16 CtrlNumber;
// A fixed 128-unit UTF-16 buffer, 256 bytes.
typedef TChar String128[128];

enum MediaTypes { kAudio = 0, kEvent = 1, kNumMediaTypes = 2 };
enum BusDirections { kInput = 0, kOutput = 1 };
enum BusTypes { kMain = 0, kAux = 1 };
enum ProcessModes { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum SymbolicSampleSizes { kSample32 = 0, kSample64 = 1 };
// Single bits, meant to be ORed together in restartComponent's flags.
enum RestartFlags { kReloadComponent = 1, kIoChanged = 2, kParamValuesChanged = 4, kLatencyChanged = 8 };
// 128 and 129 lie just above the 0–127 range of MIDI control-change numbers; kCountCtrlNumber is
// one past the last.
enum ControllerNumbers { kAfterTouch = 128, kPitchBend = 129, kCountCtrlNumber = 130 };

namespace SpeakerArr {
// Set-bit counts give channel counts: kMono has 1, kStereo (0x3) has 2 and k51 (0x3F) has 6.
constexpr SpeakerArrangement kEmpty = 0;
constexpr SpeakerArrangement kMono = 0x80000;
constexpr SpeakerArrangement kStereo = 0x3;
constexpr SpeakerArrangement k51 = 0x3F;
}  // namespace SpeakerArr

struct BusInfo {
    enum BusFlags { kDefaultActive = 1 };
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    // A fixed-size UTF-16 name, terminated inside its 128 units when filled by Bus::getInfo.
    String128 name;
    BusType busType;
    uint32 flags;
};

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};

struct ParameterInfo {
    // Bit values that combine with OR in flags.
    enum ParameterFlags {
        kNoFlags = 0,
        kCanAutomate = 1,
        kIsReadOnly = 2,
        kIsWrapAround = 4,
        kIsList = 8,
        kIsHidden = 16,
        kIsProgramChange = 0x8000,
        kIsBypass = 0x10000
    };
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    int32 stepCount;
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};

// One pointer per channel; the union is read as float or double arrays according to the
// symbolicSampleSize in force.
struct AudioBusBuffers {
    int32 numChannels;
    uint64 silenceFlags;
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

struct ProcessContext {
    // Bits of state: the low bits report transport status, and the Valid bits say which later
    // fields hold real data.
    enum StatesAndFlags {
        kPlaying = 1 << 1,
        kCycleActive = 1 << 2,
        kRecording = 1 << 3,
        kSystemTimeValid = 1 << 8,
        kProjectTimeMusicValid = 1 << 9,
        kTempoValid = 1 << 10,
        kBarPositionValid = 1 << 11,
        kCycleValid = 1 << 12,
        kTimeSigValid = 1 << 13,
        kSmpteValid = 1 << 14,
        kClockValid = 1 << 15,
        kContTimeValid = 1 << 17,
        kChordValid = 1 << 18,
    };
    struct Chord {
        uint8 keyNote;
        uint8 rootNote;
        int16 chordMask;
    };
    struct FrameRate {
        uint32 framesPerSecond;
        uint32 flags;
    };
    uint32 state;
    double sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime;
    // The field name keeps its spelling, which the offset check also uses.
    TSamples continousTimeSamples;
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
};

struct NoteOnEvent {
    int16 channel;
    int16 pitch;
    float tuning;
    float velocity;
    int32 length;
    int32 noteId;
};

struct NoteOffEvent {
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};

struct DataEvent {
    // kMidiSysEx is the only data type declared here.
    enum DataTypes { kMidiSysEx = 0 };
    // size counts the bytes that bytes points to.
    uint32 size;
    uint32 type;
    const uint8* bytes;
};

struct PolyPressureEvent {
    int16 channel;
    int16 pitch;
    float pressure;
    int32 noteId;
};

struct NoteExpressionValueEvent {
    uint32 typeId;
    int32 noteId;
    double value;
};

struct NoteExpressionTextEvent {
    uint32 typeId;
    int32 noteId;
    uint32 textLen;
    const TChar* text;
};

struct ChordEvent {
    int16 root;
    int16 bassNote;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};

struct ScaleEvent {
    int16 root;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};

struct LegacyMIDICCOutEvent {
    uint8 controlNumber;
    int8 channel;
    int8 value;
    int8 value2;
};

// type selects which union member holds the payload; kLegacyMIDICCOutEvent at 65535 still fits in
// the uint16 field.
struct Event {
    enum EventFlags { kIsLive = 1 };
    enum EventTypes {
        kNoteOnEvent = 0,
        kNoteOffEvent = 1,
        kDataEvent = 2,
        kPolyPressureEvent = 3,
        kNoteExpressionValueEvent = 4,
        kNoteExpressionTextEvent = 5,
        kChordEvent = 6,
        kScaleEvent = 7,
        kLegacyMIDICCOutEvent = 65535,
    };
    int32 busIndex;
    int32 sampleOffset;
    TQuarterNotes ppqPosition;
    uint16 flags;
    uint16 type;
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        NoteExpressionValueEvent noteExpressionValue;
        NoteExpressionTextEvent noteExpressionText;
        ChordEvent chord;
        ScaleEvent scale;
        LegacyMIDICCOutEvent midiCCOut;
    };
};

// A queue for one parameter's changes: points indexed from 0 to getPointCount() - 1, each pairing
// a sample offset with a value.
class IParamValueQueue : public FUnknown {
public:
    virtual ParamID getParameterId() = 0;
    virtual int32 getPointCount() = 0;
    virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;
    static const FUID iid;
};

// Holds one IParamValueQueue per changed parameter; addParameterData returns the queue and reports
// its index.
class IParameterChanges : public FUnknown {
public:
    virtual int32 getParameterCount() = 0;
    virtual IParamValueQueue* getParameterData(int32 index) = 0;
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;
    static const FUID iid;
};

class IEventList : public FUnknown {
public:
    virtual int32 getEventCount() = 0;
    virtual tresult getEvent(int32 index, Event& e) = 0;
    virtual tresult addEvent(Event& e) = 0;
    static const FUID iid;
};

// The block passed to IAudioProcessor::process; numInputs and numOutputs give the lengths of the
// inputs and outputs arrays.
struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

class IComponent : public IPluginBase {
public:
    // classId is a TUID array parameter, so the callee writes 16 bytes into the caller's buffer.
    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(IoMode mode) = 0;
    virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    static const FUID iid;
};

class IAudioProcessor : public FUnknown {
public:
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                       int32 numOuts) = 0;
    virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;
    virtual uint32 getTailSamples() = 0;
    static const FUID iid;
};

// The edit calls bracket a parameter change: beginEdit, then any number of performEdit calls, then
// endEdit; restartComponent takes RestartFlags bits.
class IComponentHandler : public FUnknown {
public:
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(int32 flags) = 0;
    static const FUID iid;
};

class IEditController : public IPluginBase {
public:
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32 getParameterCount() = 0;
    virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
    virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    // Returns a plain FUnknown*; the caller queries it for the view interface it needs.
    virtual FUnknown* createView(FIDString name) = 0;
    static const FUID iid;
};

class IMidiMapping : public FUnknown {
public:
    // midiControllerNumber can also be kAfterTouch or kPitchBend, both above the 0–127 controller
    // range.
    virtual tresult getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber midiControllerNumber,
                                                ParamID& id) = 0;
    static const FUID iid;
};

}  // namespace Vst
}  // namespace Steinberg

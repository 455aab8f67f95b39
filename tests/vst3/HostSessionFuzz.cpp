// Whole VST 3 host sessions over the built plug-in library: its factory, then
// one instance of the instrument (the real one, with its sound module) driven
// through all its faces by the calls a careless host may make, in any order
// and with any arguments: set-up, buses, activation, blocks with any buses,
// channels, contexts, parameter queues and events, parameter values and
// texts, the MIDI mapping and state streams both ways.
//
// The input is a program: a first byte that shapes the session, then one
// byte per call followed by the bytes of its arguments.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "FuzzSeeds.h"
#include "PluginLibrary.h"
#include "tools/vst3host/Vst3HostObjects.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

using vst3host::ComponentHandler;
using vst3host::EventList;
using vst3host::HostContext;
using vst3host::MemoryStream;
using vst3host::ParameterChanges;

// The instrument's ids: 2080 controller parameters (port 0, 16 channels,
// 130 controllers each), then bypass.
const int32_t kParamIds[] = {0, 1, 7, 64, 127, 128, 129, 130, 1039, 2079, 2080, 2081, 4160, -1, 0x7FFFFFFF};
// Normalized values as given, out of range, subnormal, huge, NaN and infinite.
const double kValues[] = {0.0, 1.0, 0.5, 0.3, 0.999, 1e-310, -0.25, 1.5, 1e300, -1e300, NAN, INFINITY, -INFINITY};
// Rates of hosts, the edges of the range the faces take, and ones beyond it.
const double kRates[] = {44100, 48000, 96000, 192000, 22050, 8000, 768000, 11025, 176400, 32000,
                         7999,  768001, 0, -44100, 1e9, NAN, INFINITY};
// Maximum block sizes, including 0, negative ones and sizes above the usual maxima.
const int32_t kBlockSizes[] = {512, 1024, 64, 1, 0, -1, 2048, 4096, 8192, 333};
// 262144 frames for the whole session; frames() deducts every block from this budget.
constexpr int32_t kSessionFrames = 1 << 18;
// flood takes a count of 0 to 4999 events.
constexpr int kFloodEvents = 5000;
const int32_t kFrames[] = {0, 1, 2, 31, 64, 256, 512, 1024, 1025, 2048, 4096, 100};
const int32_t kOffsets[] = {0, 1, 63, 511, 512, 1023, 1024, 4096, -1, -1000, 0x7FFFFFFF, -0x7FFFFFFF - 1};
const int32_t kIndices[] = {0, 1, 2, -1, 3, 2080, 2081, 0x7FFFFFFF, -0x7FFFFFFF - 1};
const float kVelocities[] = {0.0f, 1.0f, 0.5f, 0.0039f, 1.5f, -1.0f, NAN, INFINITY, 1e-40f};
const double kTempi[] = {120.0, 60.0, 300.0, 1.0, 0.0, -120.0, 1e9, 1e-9, NAN, INFINITY};
const uint64_t kArrangements[] = {0x0, 0x1, 0x2, 0x3, 0x80000, 0x80001, 0x3F, 0x7, 0xFF, 0x100003, 0xFFFFFFFFFFFFFFFFull};
const int16_t kPitches[] = {60, 0, 127, 128, -1, 21, 108, 32767, -32768};
const int16_t kChannels[] = {0, 1, 15, 16, -1, 32767, -32768};
const int64_t kPositions[] = {0, 1, 512, 44100, -1, -512, INT64_MAX, INT64_MIN};
const int16_t kControllers[] = {0, 1, 7, 64, 127, 128, 129, 130, 255, -1, 32767};

// The interface identifiers a host may ask for, and one that no one answers.
const FUID kOtherIid(0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210);
const FUID* const kIids[] = {&FUnknown::iid,         &IPluginBase::iid,     &IComponent::iid, &IAudioProcessor::iid,
                             &IEditController::iid, &IMidiMapping::iid,    &IPluginFactory::iid,
                             &IPluginFactory2::iid, &IComponentHandler::iid, &IBStream::iid, &kOtherIid};

// run maps each opcode byte modulo opCount, so every byte names a call; inserting an entry before
// opCount shifts the meaning of existing inputs and seeds.
enum Op : uint8_t {
    opInitialize,
    opTerminate,
    opSetup,
    opArrangements,
    opGetArrangement,
    opActivateBus,
    opBusInfo,
    opSetActive,
    opProcess,
    opSetParam,
    opParamString,
    opParamFromString,
    opParamInfo,
    opMidiMapping,
    opGetState,
    opSetState,
    opHandler,
    opQuery,
    opOther,
    opFactory,
    opCount
};

// Channel memory of one block: every channel exactly as long as the block,
// so that a read or write past it is caught.
struct BlockBuffers {
    // Owns every channel and pointer array of one block; the AudioBusBuffers point into them, so
    // the object must live until process returns.
    std::vector<std::unique_ptr<float[]>> floats;
    std::vector<std::unique_ptr<double[]>> doubles;
    std::vector<std::unique_ptr<void*[]>> pointerArrays;
    std::vector<AudioBusBuffers> inputs, outputs;

    // Adds a bus of 0 to 9 channels; inputs carry a 0.25 sine, outputs start at 7.0, and the
    // pointer array has one spare slot, so even a bus with no channels gets a non-null list.
    void addBus(std::vector<AudioBusBuffers>& buses, FuzzInput& in, int32 frames, bool doubles64, bool input) {
        AudioBusBuffers bus{};
        bus.numChannels = in.byte() % 10;
        const size_t length = frames > 0 ? size_t(frames) : 0;
        auto pointers = std::make_unique<void*[]>(size_t(bus.numChannels) + 1);
        for (int32 c = 0; c < bus.numChannels; ++c) {
            if (doubles64) {
                doubles.push_back(std::make_unique<double[]>(length + 1));
                for (size_t i = 0; i < length; ++i) doubles.back()[i] = input ? 0.25 * std::sin(double(i)) : 7.0;
                pointers[size_t(c)] = doubles.back().get();
            } else {
                floats.push_back(std::make_unique<float[]>(length + 1));
                for (size_t i = 0; i < length; ++i) floats.back()[i] = input ? 0.25f * std::sin(float(i)) : 7.0f;
                pointers[size_t(c)] = floats.back().get();
            }
        }
        // Now and then a bus whose channel list the host leaves out.
        if (bus.numChannels > 0 && in.byte() == 0xFE) {
            bus.channelBuffers32 = nullptr;
        } else {
            // The 32- and 64-bit channel lists share storage in AudioBusBuffers, so this one
            // assignment also serves blocks of doubles.
            bus.channelBuffers32 = reinterpret_cast<Sample32**>(pointers.get());
        }
        // Moving the unique_ptr keeps the array where it is, so the pointer stored in the bus
        // stays valid.
        pointerArrays.push_back(std::move(pointers));
        buses.push_back(bus);
    }
};

// An output sample the instrument wrote must be a number.
void checkOutputs(const std::vector<AudioBusBuffers>& buses, int32 frames, bool doubles64) {
    for (const AudioBusBuffers& bus : buses) {
        if (!bus.channelBuffers32) continue;
        for (int32 c = 0; c < bus.numChannels; ++c)
            for (int32 i = 0; i < frames; ++i) {
                const double v = doubles64 ? bus.channelBuffers64[c][i] : double(bus.channelBuffers32[c][i]);
                if (!std::isfinite(v)) __builtin_trap();
            }
    }
}

class Session {
public:
    Session(FuzzInput& in) : in(in) {}

    // Only the component is terminated here; faces holds the created object plus one entry per
    // successful query, and each of them is released once.
    ~Session() {
        // A host ends with terminate and lets go of every face it holds.
        if (component) component->terminate();
        for (FUnknown* face : faces) face->release();
        if (factory) factory->release();
    }

    // Takes class 0 from the library's factory and asks for it through a face chosen by the input;
    // the session runs only if all four faces answer, and the destructor releases whatever was
    // gathered either way.
    bool open() {
        static auto getFactory = pluginEntry<IPluginFactory* (*)()>("GetPluginFactory");
        factory = getFactory();
        if (!factory) return false;
        PClassInfo info;
        if (factory->getClassInfo(0, &info) != kResultOk) return false;
        std::memcpy(cid, info.cid, sizeof cid);
        // The first face the host asks for decides where the others come from.
        const FUID& first = *in.pick(kIids);
        void* obj = nullptr;
        if (factory->createInstance(cid, first.toTUID(), &obj) != kResultOk || !obj) return false;
        auto* unknown = static_cast<FUnknown*>(obj);
        faces.push_back(unknown);
        component = query<IComponent>(unknown);
        processor = query<IAudioProcessor>(unknown);
        controller = query<IEditController>(unknown);
        mapping = query<IMidiMapping>(unknown);
        return component && processor && controller && mapping;
    }

    void run() {
        // A session makes at most 200 calls and stops early when the input runs out.
        for (int steps = 0; in.more() && steps < 200; ++steps) {
            switch (in.byte() % opCount) {
            case opInitialize: {
                // Picks controller or component, and then whether a host context comes with the
                // call or null does.
                IPluginBase* face = in.flag() ? static_cast<IPluginBase*>(controller) : component;
                face->initialize(in.flag() ? &context : nullptr);
                break;
            }
            case opTerminate: (in.flag() ? static_cast<IPluginBase*>(controller) : component)->terminate(); break;
            case opSetup: setup(); break;
            case opArrangements: arrangements(); break;
            case opGetArrangement: {
                SpeakerArrangement arr = 0;
                // The value 2 lies past both directions, so invalid directions are tried as well.
                const BusDirection dir = in.byte() % 3;
                processor->getBusArrangement(dir, in.value(kIndices), arr);
                break;
            }
            case opActivateBus: {
                const MediaType type = in.byte() % 3;
                const BusDirection dir = in.byte() % 3;
                const int32 index = in.value(kIndices);
                // The state is any byte, not only 0 or 1.
                component->activateBus(type, dir, index, in.byte());
                break;
            }
            case opBusInfo: {
                const MediaType type = in.byte() % 3;
                const BusDirection dir = in.byte() % 3;
                component->getBusCount(type, dir);
                BusInfo info;
                component->getBusInfo(type, dir, in.value(kIndices), info);
                break;
            }
            // 2 is passed as well as the two usual states.
            case opSetActive: component->setActive(in.byte() % 3); break;
            case opProcess: process(); break;
            case opSetParam: {
                const ParamID id = ParamID(in.value(kParamIds));
                controller->setParamNormalized(id, in.value(kValues));
                controller->getParamNormalized(id);
                break;
            }
            case opParamString: {
                String128 text;
                // The buffer holds no terminator anywhere before the call, so any text it ends up
                // with is whatever the plug-in wrote.
                std::memset(text, 0x55, sizeof text);
                const ParamID id = ParamID(in.value(kParamIds));
                controller->getParamStringByValue(id, in.value(kValues), text);
                break;
            }
            case opParamFromString: paramFromString(); break;
            case opParamInfo: {
                controller->getParameterCount();
                ParameterInfo info;
                controller->getParameterInfo(in.value(kIndices), info);
                const ParamID id = ParamID(in.value(kParamIds));
                const ParamValue value = in.value(kValues);
                controller->normalizedParamToPlain(id, value);
                controller->plainParamToNormalized(id, value);
                break;
            }
            case opMidiMapping: {
                ParamID id = 0;
                const int32 bus = in.value(kIndices);
                const int16 channel = in.pick(kChannels);
                mapping->getMidiControllerAssignment(bus, channel, in.pick(kControllers), id);
                break;
            }
            case opGetState: getState(); break;
            case opSetState: setState(in.block(true)); break;
            case opHandler: controller->setComponentHandler(in.flag() ? &handler : nullptr); break;
            case opQuery: {
                // After a successful open, faces has at least five entries, so the modulo never
                // divides by zero.
                FUnknown* face = faces[in.byte() % faces.size()];
                void* obj = nullptr;
                if (face->queryInterface(in.pick(kIids)->toTUID(), &obj) == kResultOk && obj)
                    static_cast<FUnknown*>(obj)->release();
                break;
            }
            case opOther: other(); break;
            case opFactory: factoryCalls(); break;
            }
        }
    }

private:
    template <class Interface>
    Interface* query(FUnknown* unknown) {
        void* obj = nullptr;
        if (unknown->queryInterface(Interface::iid.toTUID(), &obj) != kResultOk || !obj) return nullptr;
        faces.push_back(static_cast<FUnknown*>(obj));
        return static_cast<Interface*>(obj);
    }

    // 64-bit samples come up for one byte value in three; doubles64 changes only when the set-up
    // is accepted, so later blocks use the size the plug-in agreed to.
    void setup() {
        ProcessSetup s{};
        s.processMode = in.byte() % 4;
        s.symbolicSampleSize = in.byte() % 3 == 2 ? kSample64 : kSample32;
        s.maxSamplesPerBlock = in.value(kBlockSizes);
        s.sampleRate = in.value(kRates);
        if (processor->setupProcessing(s) == kResultOk) doubles64 = s.symbolicSampleSize == kSample64;
    }

    // All three slots of each array are filled whatever the counts; a count of 0 passes null
    // instead of the array.
    void arrangements() {
        SpeakerArrangement ins[3], outs[3];
        const int32 numIns = in.byte() % 4;
        const int32 numOuts = in.byte() % 4;
        for (auto& a : ins) a = in.value(kArrangements);
        for (auto& a : outs) a = in.value(kArrangements);
        processor->setBusArrangements(numIns ? ins : nullptr, std::min(numIns, 3), numOuts ? outs : nullptr,
                                      std::min(numOuts, 3));
    }

    // A block's length: from the table, or (0xFF) any up to 65535; a session
    // renders at most kSessionFrames in all, so that every run stays short.
    int32 frames() {
        // For example, with 100 frames left a table pick of 512 yields 100 and leaves 0, so every
        // later block has 0 frames.
        const uint8_t b = in.byte();
        const int32 n = std::min(b == 0xFF ? int32(in.u16()) : kFrames[b % std::size(kFrames)], framesLeft);
        framesLeft -= n;
        return n;
    }

    void process() {
        ProcessData data{};
        data.processMode = in.byte() % 4;
        data.symbolicSampleSize = doubles64 ? kSample64 : kSample32;
        data.numSamples = frames();
        BlockBuffers buffers;
        // 0 to 2 input buses and 0 to 3 output buses, each with its own channel count.
        for (int n = in.byte() % 3; n > 0; --n) buffers.addBus(buffers.inputs, in, data.numSamples, doubles64, true);
        for (int n = in.byte() % 4; n > 0; --n) buffers.addBus(buffers.outputs, in, data.numSamples, doubles64, false);
        data.numInputs = int32(buffers.inputs.size());
        data.numOutputs = int32(buffers.outputs.size());
        data.inputs = buffers.inputs.empty() ? nullptr : buffers.inputs.data();
        data.outputs = buffers.outputs.empty() ? nullptr : buffers.outputs.data();

        // Bit 0 adds parameter queues, bit 1 events and bit 2 a process context.
        const uint8_t shape = in.byte();
        ParameterChanges changes;
        if (shape & 1) {
            // Up to 7 queues of up to 4 points each, with a null queue appended after one whenever
            // the next byte is 0xFE.
            for (int q = in.byte() % 8; q > 0; --q) {
                const ParamID id = ParamID(in.value(kParamIds));
                for (int p = in.byte() % 5; p > 0; --p) {
                    const int32 offset = in.value(kOffsets);
                    changes.add(id, offset, in.value(kValues));
                }
                if (in.byte() == 0xFE) changes.queues.push_back(nullptr);
            }
            // failingPoint is set to 0 only on a first queue that is not null.
            if (!changes.queues.empty() && changes.queues[0] && in.byte() == 0xFE) changes.queues[0]->failingPoint = 0;
            data.inputParameterChanges = &changes;
        }
        EventList events;
        // Owns the bytes of the data events until after process.
        std::vector<std::unique_ptr<uint8_t[]>> sysex;
        if (shape & 2) {
            const uint8_t choice = in.byte();
            if (choice == 0xFF) {
                flood(events, data.numSamples);
            } else {
                // Otherwise 0 to 23 events, and for a non-empty list possibly a failingEvent index
                // inside it.
                const int count = choice % 24;
                for (int i = 0; i < count; ++i) events.events.push_back(event(sysex));
                if (count && in.byte() == 0xFE) events.failingEvent = in.byte() % count;
            }
            data.inputEvents = &events;
        }
        ProcessContext context{};
        if (shape & 4) {
            context.state = in.u32();
            context.tempo = in.value(kTempi);
            context.projectTimeSamples = in.value(kPositions);
            context.sampleRate = in.value(kRates);
            data.processContext = &context;
        }
        processor->process(data);
        // Only output buses are checked, over numSamples frames.
        checkOutputs(buffers.outputs, data.numSamples, doubles64);
    }

    // More events than a block holds: notes on and off over the keys, spread
    // over the block.
    void flood(EventList& events, int32 frames) {
        const int count = in.u16() % kFloodEvents;
        for (int i = 0; i < count; ++i) {
            const int32 offset = frames > 0 ? int32((i * 7) % frames) : 0;
            const int16 pitch = int16(i % 128);
            events.events.push_back(i % 3 == 2 ? EventList::noteOff(offset, pitch)
                                               : EventList::noteOn(offset, pitch, 0.5f, int16(i % 16)));
        }
    }

    // The memset defines every union byte; bus indices other than 0 are drawn for one byte in
    // eight.
    Event event(std::vector<std::unique_ptr<uint8_t[]>>& sysex) {
        Event e;
        std::memset(&e, 0, sizeof e);
        e.busIndex = in.byte() % 8 == 7 ? in.value(kIndices) : 0;
        e.sampleOffset = in.value(kOffsets);
        const uint8_t type = in.byte();
        // Bytes below 0xF0 give types 0 to 3, 0xF0 to 0xFE give 0 to 8 (0xF5 gives 245 % 9 = 2),
        // and 0xFF gives any 16-bit type.
        e.type = type < 0xF0 ? type % 4 : type == 0xFF ? in.u16() : type % 9;
        switch (e.type) {
        case Event::kNoteOnEvent:
        case Event::kNoteOffEvent:
        case Event::kPolyPressureEvent:
            e.noteOn.channel = in.pick(kChannels);
            e.noteOn.pitch = in.pick(kPitches);
            e.noteOn.velocity = in.value(kVelocities);
            e.noteOn.noteId = -1;
            break;
        case Event::kDataEvent: {
            std::vector<uint8_t> bytes = in.block();
            // One spare byte keeps the pointer non-null for an empty message.
            sysex.push_back(std::make_unique<uint8_t[]>(bytes.size() + 1));
            copyBytes(sysex.back().get(), bytes);
            e.data.bytes = sysex.back().get();
            e.data.size = uint32(bytes.size());
            e.data.type = in.byte() % 2;
            break;
        }
        default:
            // All other types get raw input bytes across the whole note-on union member.
            for (size_t i = 0; i < sizeof e.noteOn; ++i) reinterpret_cast<uint8_t*>(&e.noteOn)[i] = in.byte();
            break;
        }
        return e;
    }

    void paramFromString() {
        // The host's text, NUL-terminated, in a block of exactly its size.
        const size_t length = in.byte() % 160;
        auto text = std::make_unique<TChar[]>(length + 1);
        for (size_t i = 0; i < length; ++i) {
            const uint8_t b = in.byte();
            text[i] = b == 0xFF ? TChar(in.u16()) : TChar(b);
        }
        text[length] = 0;
        ParamValue value = 0.123;
        controller->getParamValueByString(ParamID(in.value(kParamIds)), text.get(), value);
    }

    // A 0xFE byte caps what getState may write; optionally the saved stream is rewound and read
    // back through setState in pieces of 0 to 3 bytes.
    void getState() {
        MemoryStream stream;
        if (in.byte() == 0xFE) stream.writeLimit = in.byte();
        component->getState(&stream);
        if (in.flag()) {
            stream.position = 0;
            stream.maxReadSize = in.byte() % 4;
            component->setState(&stream);
        }
    }

    void setState(const std::vector<uint8_t>& bytes) {
        const uint8_t shape = in.byte();
        // Now and then the chunk comes after bytes of the host's own.
        const size_t skip = shape & 0x80 ? std::min<size_t>(bytes.size(), in.byte() % 16) : 0;
        MemoryStream stream(std::string(bytes.begin(), bytes.end()));
        stream.position = int64(skip);
        // Bits 0 and 1 set the read size, all of bits 2 to 4 make reads fail, bit 5 sends the
        // stream to the controller's setComponentState instead, and bit 6 also rewinds it for the
        // controller's setState.
        stream.maxReadSize = shape & 3;
        stream.failReads = (shape & 0x1C) == 0x1C;
        (shape & 0x20 ? controller->setComponentState(&stream) : component->setState(&stream));
        if (shape & 0x40) {
            stream.position = int64(skip);
            controller->setState(&stream);
        }
    }

    void other() {
        switch (in.byte() % 9) {
        case 0: processor->getLatencySamples(); processor->getTailSamples(); break;
        case 1: processor->canProcessSampleSize(in.value(kIndices)); break;
        case 2: processor->setProcessing(in.byte()); break;
        case 3: {
            TUID id;
            component->getControllerClassId(id);
            component->setIoMode(in.value(kIndices));
            break;
        }
        case 4: {
            RoutingInfo a{}, b{};
            component->getRoutingInfo(a, b);
            break;
        }
        case 5: {
            // A view is asked for under the name "editor" or under an empty name.
            FUnknown* view = controller->createView(in.flag() ? "editor" : "");
            if (view) view->release();
            break;
        }
        case 6: {
            MemoryStream stream;
            controller->getState(&stream);
            break;
        }
        case 7: {
            // A second reference taken and given back.
            FUnknown* face = faces[in.byte() % faces.size()];
            face->addRef();
            face->release();
            break;
        }
        case 8: controller->getParamNormalized(ParamID(in.value(kParamIds))); break;
        }
    }

    // Keeps its own cached entry point, separate from the one in open.
    void factoryCalls() {
        static auto getFactory = pluginEntry<IPluginFactory* (*)()>("GetPluginFactory");
        switch (in.byte() % 5) {
        case 0: {
            PFactoryInfo info;
            factory->getFactoryInfo(in.flag() ? &info : nullptr);
            factory->countClasses();
            break;
        }
        case 1: {
            PClassInfo info;
            PClassInfo2 info2;
            const int32 index = in.value(kIndices);
            factory->getClassInfo(index, in.flag() ? &info : nullptr);
            void* obj = nullptr;
            if (factory->queryInterface(IPluginFactory2::iid.toTUID(), &obj) == kResultOk && obj) {
                static_cast<IPluginFactory2*>(obj)->getClassInfo2(index, in.flag() ? &info2 : nullptr);
                static_cast<IPluginFactory2*>(obj)->release();
            }
            break;
        }
        case 2: {
            // Another instance, of this class or of none, asked for any face.
            TUID other;
            std::memcpy(other, cid, sizeof other);
            if (in.flag()) {
                const size_t at = in.byte() % 16;
                // XOR with 1 to 255 always changes that byte, so the class id differs from the
                // instrument's; without the flag it is the same class.
                other[at] ^= char(1 + in.byte() % 255);
            }
            void* obj = reinterpret_cast<void*>(1);
            if (factory->createInstance(other, in.pick(kIids)->toTUID(), &obj) == kResultOk && obj) {
                auto* unknown = static_cast<FUnknown*>(obj);
                IPluginBase* base = nullptr;
                // terminate always follows while initialize only sometimes precedes it, so a
                // terminate without an initialize is also tried.
                if (unknown->queryInterface(IPluginBase::iid.toTUID(), reinterpret_cast<void**>(&base)) == kResultOk) {
                    if (in.flag()) base->initialize(&context);
                    base->terminate();
                    base->release();
                }
                unknown->release();
            }
            break;
        }
        case 3: {
            void* obj = nullptr;
            if (factory->queryInterface(in.pick(kIids)->toTUID(), &obj) == kResultOk && obj)
                static_cast<FUnknown*>(obj)->release();
            break;
        }
        case 4: {
            // Every extra factory reference obtained here is released at once.
            IPluginFactory* again = getFactory();
            if (again) again->release();
            break;
        }
        }
    }

    FuzzInput& in;
    HostContext context;
    ComponentHandler handler;
    IPluginFactory* factory = nullptr;
    char cid[16] = {};
    std::vector<FUnknown*> faces;
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    IMidiMapping* mapping = nullptr;
    bool doubles64 = false;
    // Shared by every block of the session and never refilled.
    int32 framesLeft = kSessionFrames;
};

// A host's usual session on the component face: set up, activate, play a
// chord over a few blocks with a controller move, save and restore, switch
// off; and state streams of the instrument's own, untagged and cut short.
void writeSeeds() {
    FuzzProgram usual;
    // Opcodes are written as their enum values, which run reads back modulo opCount.
    usual.byte(2);                                         // the component face first
    usual.byte(opInitialize).byte(0).byte(1);              // component face, with a context
    usual.byte(opHandler).byte(1);
    usual.byte(opSetup).byte(0).byte(0).byte(0).byte(0);   // realtime, 32 bit, 512 frames, 44100 Hz
    usual.byte(opArrangements).byte(0).byte(1);            // no inputs, one output bus...
    for (int i = 0; i < 6; ++i) usual.byte(i == 3 ? 3 : 0);  // ...in stereo
    usual.byte(opActivateBus).byte(1).byte(0).byte(0).byte(1);
    usual.byte(opSetActive).byte(1);
    for (int block = 0; block < 4; ++block) {
        usual.byte(opProcess).byte(0).byte(6);             // realtime, 512 frames
        usual.byte(0).byte(1).byte(2).byte(0);             // no input bus, one stereo output bus
        usual.byte(block == 1 ? 7 : 6);                    // events and a context; changes in block 1
        if (block == 1)                                    // controller 7 to 0.5 at frame 63
            usual.byte(1).byte(2).byte(1).byte(2).byte(2).byte(0).byte(0);
        usual.byte(3);                                     // three notes on, or off in the last block
        for (int note = 0; note < 3; ++note)
            usual.byte(0).byte(0).byte(block == 3 ? 1 : 0).byte(0).byte(note == 0 ? 0 : 4 + note).byte(2);
        usual.byte(0);                                     // every event readable
        usual.u32(0x402).byte(0).byte(0).byte(0);          // playing at 120 bpm from 0, 44100 Hz
    }
    usual.byte(opGetState).byte(0).byte(1).byte(0);        // saved and restored
    usual.byte(opParamString).byte(10).byte(1);            // bypass as text
    usual.byte(opSetActive).byte(0);
    usual.byte(opTerminate).byte(0);
    writeFuzzSeed("usual-session", usual.bytes);

    const std::string chunk("Size\x04\x00\x00\x00\x00\x00\x00\x80", 12);
    FuzzProgram state;
    state.byte(2).byte(opInitialize).byte(0).byte(1);
    // Shape 0 reads the whole chunk at once, 1 reads it one byte at a time, and 0x40 also hands
    // the same bytes to the controller's setState.
    state.byte(opSetState).block(chunk).byte(0);
    state.byte(opSetState).block(chunk.substr(8)).byte(1);
    state.byte(opSetState).block(chunk.substr(0, 6)).byte(0x40);
    writeFuzzSeed("state-streams", state.bytes);
}

}  // namespace

// The library is loaded once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pluginLibrary();
    if (fuzzSeedFolder()) writeSeeds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    // One input is one session; if open fails, the destructor still releases what open obtained.
    Session session(in);
    if (session.open()) session.run();
    return 0;
}

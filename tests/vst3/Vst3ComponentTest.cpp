// The base layer through its faces, on an object with a few buses and
// parameters of its own.
#include "Vst3TestSupport.h"
#include "vst3/Vst3Component.h"
#include "vst3/Vst3Factory.h"

namespace vst3test {
namespace {

// Builds the fixture's own buses in the order stereo audio output, 16-channel event input, mono
// audio input, plus two parameters. The 200-character name lets the tests check that names are cut
// to 127 characters. The second parameter passes tag -1, so its id becomes the parameter count at
// that moment (1). A null title makes addParameter return null, and nothing is added.
class BaseEffect : public SingleComponentEffect {
public:
    BaseEffect() {
        addAudioOutput(u16("Out 1/2").c_str(), SpeakerArr::kStereo);
        addEventInput(u16("MIDI In").c_str(), 16);
        std::string longName(200, 'x');
        addAudioInput(u16(longName.c_str()).c_str(), SpeakerArr::kMono);
        parameters.addParameter(u16("Gain").c_str(), u16("dB").c_str(), 0, 0.5, ParameterInfo::kCanAutomate, 7);
        parameters.addParameter(u16(longName.c_str()).c_str(), nullptr, 0, 0.0, 0, -1);
        EXPECT_EQ(parameters.addParameter(nullptr, nullptr, 0, 0.0, 0, -1), nullptr);
    }
};

// Holds one reference on each of the three faces: componentFace() gives the first, and each
// successful queryInterface adds one, so the shared count starts at 3. The destructor gives all
// three back.
struct BaseFaces {
    BaseFaces() : effect(new BaseEffect) {
        void* obj;
        component = effect->componentFace();
        // Both the processor and the controller are reached by asking the component face, so every
        // face in a test comes from the same BaseEffect.
        EXPECT_EQ(component->queryInterface(IAudioProcessor::iid.toTUID(), &obj), kResultOk);
        processor = static_cast<IAudioProcessor*>(obj);
        EXPECT_EQ(component->queryInterface(IEditController::iid.toTUID(), &obj), kResultOk);
        controller = static_cast<IEditController*>(obj);
    }
    ~BaseFaces() {
        controller->release();
        processor->release();
        component->release();
    }
    BaseEffect* effect;
    IComponent* component;
    IAudioProcessor* processor;
    IEditController* controller;
};

// Asks the controller face for the FUnknown, IPluginBase and IComponent ids, and each answer is
// the component pointer itself. Each query's extra reference is released at once, so the count is
// still 3 when addRef raises it to 4 and release on another face drops it to 3. This can only
// happen if all faces share one counter.
TEST(Vst3Component, QueryInterfaceHandsOutFacesSharingOneCount) {
    BaseFaces f;
    void* obj = nullptr;
    for (const FUID* iid : {&FUnknown::iid, &IPluginBase::iid, &IComponent::iid}) {
        ASSERT_EQ(f.controller->queryInterface(iid->toTUID(), &obj), kResultOk);
        EXPECT_EQ(obj, f.component);
        static_cast<FUnknown*>(obj)->release();
    }
    EXPECT_EQ(f.processor->addRef(), 4u);
    EXPECT_EQ(f.controller->release(), 3u);
    // obj is pointed at something non-null first, so the test can see that a failed queryInterface
    // clears it.
    obj = &f;
    EXPECT_EQ(f.component->queryInterface(IMidiMapping::iid.toTUID(), &obj), kNoInterface);  // base has none
    EXPECT_EQ(obj, nullptr);
}

// Media type 2 is neither audio nor event. It has no buses, so its count is 0, and info and
// activation on it fail.
TEST(Vst3Component, BusQueries) {
    BaseFaces f;
    EXPECT_EQ(f.component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(f.component->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(f.component->getBusCount(2, kInput), 0);
    BusInfo info;
    EXPECT_EQ(f.component->getBusInfo(2, kInput, 0, info), kResultFalse);
    // Index 1 is out of range because there is only one audio output bus.
    EXPECT_EQ(f.component->getBusInfo(kAudio, kOutput, 1, info), kResultFalse);
    EXPECT_EQ(f.component->activateBus(2, kInput, 0, 1), kResultFalse);
    // There is no event output bus, but the event input at index 0 exists, so only the second
    // activation succeeds.
    EXPECT_EQ(f.component->activateBus(kEvent, kOutput, 0, 1), kResultFalse);
    EXPECT_EQ(f.component->activateBus(kEvent, kInput, 0, 1), kResultOk);

    ASSERT_EQ(f.component->getBusInfo(kAudio, kOutput, 0, info), kResultOk);
    EXPECT_EQ(info.mediaType, kAudio);
    EXPECT_EQ(info.direction, kOutput);
    EXPECT_EQ(info.channelCount, 2);
    EXPECT_EQ(narrow(info.name), "Out 1/2");
    // The first audio output is reported as the main bus with flag value 1. The later buses are
    // checked only for channel count and name.
    EXPECT_EQ(info.busType, kMain);
    EXPECT_EQ(info.flags, 1u);
    ASSERT_EQ(f.component->getBusInfo(kEvent, kInput, 0, info), kResultOk);
    EXPECT_EQ(info.channelCount, 16);
    ASSERT_EQ(f.component->getBusInfo(kAudio, kInput, 0, info), kResultOk);
    EXPECT_EQ(info.channelCount, 1);
    // The 200-character name comes back cut to 127 characters, leaving the last of the 128 units
    // of the name field for the terminator.
    EXPECT_EQ(narrow(info.name), std::string(127, 'x'));

    SpeakerArrangement arr = 0;
    // Returns the arrangement given to addAudioOutput. Index 3 is past the single output, so it
    // returns kResultFalse.
    EXPECT_EQ(f.processor->getBusArrangement(kOutput, 0, arr), kResultOk);
    EXPECT_EQ(arr, SpeakerArr::kStereo);
    EXPECT_EQ(f.processor->getBusArrangement(kOutput, 3, arr), kResultFalse);
}

// Only 32-bit samples are accepted, so the same setup is refused with kSample64 and accepted once
// switched to kSample32.
TEST(Vst3Component, ProcessorDefaults) {
    BaseFaces f;
    EXPECT_EQ(f.processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(f.processor->canProcessSampleSize(kSample64), kResultFalse);
    ProcessSetup setup{kRealtime, kSample64, 256, 48000.0};
    EXPECT_EQ(f.processor->setupProcessing(setup), kResultFalse);
    setup.symbolicSampleSize = kSample32;
    EXPECT_EQ(f.processor->setupProcessing(setup), kResultOk);
    ProcessData data{};
    // The base layer answers kNotImplemented for process and for all three state setters. Latency
    // and tail are both 0.
    EXPECT_EQ(f.processor->process(data), kNotImplemented);
    EXPECT_EQ(f.processor->getLatencySamples(), 0u);
    EXPECT_EQ(f.processor->getTailSamples(), 0u);
    EXPECT_EQ(f.component->setState(nullptr), kNotImplemented);
    EXPECT_EQ(f.controller->setState(nullptr), kNotImplemented);
    EXPECT_EQ(f.controller->setComponentState(nullptr), kNotImplemented);
}

TEST(Vst3Component, Parameters) {
    BaseFaces f;
    ASSERT_EQ(f.controller->getParameterCount(), 2);
    ParameterInfo info;
    // With two parameters, only indices 0 and 1 are valid, so 2 and -1 are both refused.
    EXPECT_EQ(f.controller->getParameterInfo(2, info), kResultFalse);
    EXPECT_EQ(f.controller->getParameterInfo(-1, info), kResultFalse);
    ASSERT_EQ(f.controller->getParameterInfo(0, info), kResultOk);
    EXPECT_EQ(info.id, 7u);
    EXPECT_EQ(narrow(info.title), "Gain");
    EXPECT_EQ(narrow(info.units), "dB");
    // addParameter takes no short title, so the field is left empty.
    EXPECT_EQ(info.shortTitle[0], 0);
    EXPECT_EQ(info.defaultNormalizedValue, 0.5);
    ASSERT_EQ(f.controller->getParameterInfo(1, info), kResultOk);
    EXPECT_EQ(info.id, 1u);  // no tag: the count at the time
    EXPECT_EQ(narrow(info.title), std::string(127, 'x'));

    EXPECT_EQ(f.controller->getParamNormalized(7), 0.5);
    // Values are clamped to the range 0 to 1: setting 3.0 still returns kResultOk and stores 1.0.
    EXPECT_EQ(f.controller->setParamNormalized(7, 3.0), kResultOk);
    EXPECT_EQ(f.controller->getParamNormalized(7), 1.0);
    // An unknown id cannot be set, and reading it gives 0.0.
    EXPECT_EQ(f.controller->setParamNormalized(99, 0.5), kResultFalse);
    EXPECT_EQ(f.controller->getParamNormalized(99), 0.0);
    // Without a mapping of its own, plain and normalized values are identical for any id, known or
    // not.
    for (ParamID id : {7u, 99u}) {
        EXPECT_EQ(f.controller->normalizedParamToPlain(id, 0.3), 0.3);
        EXPECT_EQ(f.controller->plainParamToNormalized(id, 0.7), 0.7);
    }
    String128 text;
    EXPECT_EQ(f.controller->getParamStringByValue(99, 0.5, text), kResultFalse);
    ParamValue value = 0.0;
    std::u16string number = u16("0.25");
    // The text "0.25" is parsed as a decimal number, and the result, 0.25, is written into value.
    EXPECT_EQ(f.controller->getParamValueByString(7, number.data(), value), kResultOk);
    EXPECT_EQ(value, 0.25);
}

// Edits report kResultFalse while no handler is set. setComponentHandler takes one reference (refs
// 1 to 2), takes no new one when given the same handler again, and releases it when given nullptr.
// With a handler set, performEdit is passed on and recorded as a single "perform" entry.
TEST(Vst3Component, EditsNeedAHandler) {
    BaseFaces f;
    EXPECT_EQ(f.effect->beginEdit(7), kResultFalse);
    EXPECT_EQ(f.effect->performEdit(7, 0.5), kResultFalse);
    EXPECT_EQ(f.effect->endEdit(7), kResultFalse);

    vst3host::ComponentHandler handler;
    EXPECT_EQ(f.controller->setComponentHandler(&handler), kResultOk);
    EXPECT_EQ(handler.refs, 2);
    EXPECT_EQ(f.controller->setComponentHandler(&handler), kResultOk);
    EXPECT_EQ(handler.refs, 2);  // the same handler again: no new reference
    EXPECT_EQ(f.effect->performEdit(7, 0.5), kResultOk);
    ASSERT_EQ(handler.snapshot().size(), 1u);
    EXPECT_EQ(handler.snapshot()[0].what, "perform");
    EXPECT_EQ(f.controller->setComponentHandler(nullptr), kResultOk);
    EXPECT_EQ(handler.refs, 1);
}

// The faces share one base, so only the first initialize succeeds, whichever face it comes
// through. The refused context gains no reference.
TEST(Vst3Component, InitializeOnceAndTerminateUndoesIt) {
    BaseFaces f;
    vst3host::HostContext first, second;
    vst3host::ComponentHandler handler;
    EXPECT_EQ(f.component->initialize(&first), kResultOk);
    EXPECT_EQ(f.controller->initialize(&second), kResultFalse);
    EXPECT_EQ(first.refs, 2);
    EXPECT_EQ(second.refs, 1);
    f.controller->setComponentHandler(&handler);
    // terminate through the controller releases the context and the handler and empties the buses
    // and parameters. The component's own terminate afterwards still returns kResultOk, and the
    // object can then be initialized again with another context.
    EXPECT_EQ(f.controller->terminate(), kResultOk);
    EXPECT_EQ(first.refs, 1);
    EXPECT_EQ(handler.refs, 1);
    EXPECT_EQ(f.component->getBusCount(kAudio, kOutput), 0);
    EXPECT_EQ(f.controller->getParameterCount(), 0);
    EXPECT_EQ(f.component->terminate(), kResultOk);
    EXPECT_EQ(f.component->initialize(&second), kResultOk);  // may start again
    EXPECT_EQ(f.component->terminate(), kResultOk);
}

// Hosts reach each operation by its slot number in the face's table; these
// call a few through the raw table to pin the published positions.
template <class Result, class... Args>
Result callSlot(void* face, int slot, Args... args) {
    using Fn = Result (*)(void*, Args...);
    // The first word of a face is its table pointer. Each entry is called as a plain function
    // taking the face as its first argument, which matches how the platform passes the object to a
    // virtual call.
    Fn* table = *static_cast<Fn**>(face);
    return table[slot](face, args...);
}

// Slots count from 0, and the three FUnknown methods come first, so slot 1 is addRef and slot 2 is
// release. The answers 4 and then 3 follow from the three references BaseFaces holds.
TEST(Vst3Component, FacesKeepThePublishedSlotOrder) {
    BaseFaces f;
    EXPECT_EQ((callSlot<int32>(f.component, 7, int32(kEvent), int32(kInput))), 1);         // getBusCount
    EXPECT_EQ((callSlot<tresult>(f.component, 12, (IBStream*)nullptr)), kNotImplemented);  // setState
    EXPECT_EQ((callSlot<tresult>(f.processor, 5, int32(kSample64))), kResultFalse);        // canProcessSampleSize
    EXPECT_EQ((callSlot<uint32>(f.processor, 10)), 0u);                                    // getTailSamples
    EXPECT_EQ((callSlot<int32>(f.controller, 8)), 2);                                      // getParameterCount
    EXPECT_EQ((callSlot<double>(f.controller, 14, ParamID(7))), 0.5);                      // getParamNormalized
    // The base layer has no editor, so createView returns null.
    EXPECT_EQ((callSlot<FUnknown*>(f.controller, 17, "editor")), nullptr);                 // createView
    EXPECT_EQ((callSlot<uint32>(f.controller, 1)), 4u);                                    // addRef
    EXPECT_EQ((callSlot<uint32>(f.processor, 2)), 3u);                                     // release
}

TEST(Vst3Containers, ArrayGrowsInStepsAndListKeepsOrder) {
    // Built with 3, the array still takes all 7 elements by growing. at(7) is one past the last
    // and gives null, and removeAll brings the total back to 0.
    CArray array(3);
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(array.add(new CArrayElement));
    EXPECT_EQ(array.total(), 7);
    EXPECT_EQ(array.at(7), nullptr);
    array.removeAll();
    EXPECT_EQ(array.total(), 0);

    CLinkedList list;
    CListElement* elements[3] = {new CListElement, new CListElement, new CListElement};
    for (auto* e : elements) list.append(e);
    // Elements come back in append order, and indices 3 and -1 are both out of range.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list.at(i), elements[i]);
    EXPECT_EQ(list.at(3), nullptr);
    EXPECT_EQ(list.at(-1), nullptr);
}

TEST(Vst3Containers, StringsWidenSignedAndNarrowToLowByte) {
    char16 wide[4];
    // The byte 0xE9 is read as a signed char (-23) and sign-extended to 0xFFE9. With a limit of 4
    // units, three characters are copied and the fourth unit is the terminator.
    widenString(wide, "ab\xE9xyz", 4);
    EXPECT_EQ(wide[0], u'a');
    EXPECT_EQ(wide[2], static_cast<char16>(0xFFE9));  // a byte taken as a signed character
    EXPECT_EQ(wide[3], 0);
    char text[8];
    const char16 source[] = {0x141, u'b', 0};
    // Only the low byte of each unit is kept: 0x141 becomes 0x41, which is 'A'.
    narrowString(text, source, 8);
    EXPECT_EQ(std::string(text), "Ab");
}

TEST(Vst3Factory, RegisterClassRefusesNullsAndGrows) {
    PFactoryInfo info{};
    auto* factory = new CPluginFactory(info);
    PClassInfo2 classInfo{};
    auto create = [](void*) -> FUnknown* { return nullptr; };
    // Registration is refused when either the class info or the create function is null.
    EXPECT_FALSE(factory->registerClass(nullptr, create, nullptr));
    EXPECT_FALSE(factory->registerClass(&classInfo, nullptr, nullptr));
    // Twelve classes, differing only in the first cid byte (0 to 11), are all accepted.
    for (int i = 0; i < 12; ++i) {
        classInfo.cid[0] = static_cast<char>(i);
        EXPECT_TRUE(factory->registerClass(&classInfo, create, nullptr));
    }
    EXPECT_EQ(factory->countClasses(), 12);
    void* obj = factory;
    // The create function returns null, so createInstance reports kNoInterface and clears obj.
    EXPECT_EQ(factory->createInstance(classInfo.cid, FUnknown::iid.toTUID(), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    // The new factory holds only its creator's reference, so one release brings the count to 0.
    EXPECT_EQ(factory->release(), 0u);
}

}  // namespace
}  // namespace vst3test

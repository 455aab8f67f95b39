/*
 * Tests how the VST3 wrapper sets itself up around a fake toolkit object: the buses and parameters
 * it publishes, its MIDI controller mapping, its speaker arrangement conversions and bus
 * arrangement changes, and how toolkit callbacks reach the host's component handler. Each test
 * sets gConfig first and then builds an Instance, so the wrapper's setup sees those settings.
 * gFake is the toolkit object the wrapper created, and gLog records the calls that reach it. Later
 * tests cover terminate and re-initialize, a failed creation, release without terminate, and
 * toolkit exceptions being turned into kInternalError.
 */
#include "Vst3TestSupport.h"
#include "vst3/VST3WrapperEffect.h"

namespace vst3test {
namespace {

std::string busName(IComponent* component, MediaType type, BusDirection dir, int32 index) {
    BusInfo info;
    if (component->getBusInfo(type, dir, index, info) != kResultOk) return "<none>";
    return narrow(info.name);
}

// The optional id and flags outputs are written only when the lookup succeeds; on failure they
// keep whatever the caller had.
std::string parameterTitle(IEditController* controller, int32 index, ParamID* id = nullptr, int32* flags = nullptr) {
    ParameterInfo info;
    if (controller->getParameterInfo(index, info) != kResultOk) return "<none>";
    if (id) *id = info.id;
    if (flags) *flags = info.flags;
    return narrow(info.title);
}

// Uses the fixture's configuration unchanged: an instrument with no audio input, one stereo output
// and one MIDI input.
TEST_F(Vst3Test, InitializePublishesBusesAndParametersOfTheInstrument) {
    Instance instance;
    EXPECT_EQ(instance.component->getBusCount(kAudio, kInput), 0);
    ASSERT_EQ(instance.component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(busName(instance.component, kAudio, kOutput, 0), "Out 1/2");
    SpeakerArrangement arr = 0;
    EXPECT_EQ(instance.processor->getBusArrangement(kOutput, 0, arr), kResultOk);
    EXPECT_EQ(arr, SpeakerArr::kStereo);
    ASSERT_EQ(instance.component->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(busName(instance.component, kEvent, kInput, 0), "MIDI In");
    BusInfo info;
    instance.component->getBusInfo(kEvent, kInput, 0, info);
    // The single MIDI input bus carries all 16 MIDI channels.
    EXPECT_EQ(info.channelCount, 16);

    // 2081 comes from 16 channels times 130 controllers (0..129) giving 2080 dummy parameters,
    // plus Bypass.
    ASSERT_EQ(instance.controller->getParameterCount(), 2081);
    ParamID id;
    int32 flags;
    EXPECT_EQ(parameterTitle(instance.controller, 0, &id, &flags), "Dummy 1-0");
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(flags, ParameterInfo::kCanAutomate);
    // Index 2079 is 15 * 130 + 129, the last controller of channel 16; the title names the channel
    // from 1.
    EXPECT_EQ(parameterTitle(instance.controller, 2079, &id), "Dummy 16-129");
    EXPECT_EQ(id, 2079u);
    EXPECT_EQ(parameterTitle(instance.controller, 2080, &id, &flags), "Bypass");
    EXPECT_EQ(id, 2080u);
    // 0x10001 is the VST3 kCanAutomate flag together with kIsBypass, so Bypass is the one
    // parameter marked as the bypass.
    EXPECT_EQ(flags, 0x10001);

    // The callbacks are registered with the wrapper as context.
    ASSERT_NE(gFake, nullptr);
    // The four callbacks must be registered; CALLBACK_DESTROYED must not be.
    for (int cb : {CALLBACK_PARAMETER_CHANGED, CALLBACK_REFRESH, CALLBACK_AUTOMATE_START, CALLBACK_AUTOMATE_END})
        EXPECT_NE(gFake->getCallback(cb), nullptr);
    EXPECT_EQ(gFake->getCallback(CALLBACK_DESTROYED), nullptr);
}

TEST_F(Vst3Test, ToolkitParametersComeFirstAndSeveralPortsNameTheirPort) {
    // Two toolkit parameters, two MIDI ports, a one-channel input, a two-channel output mask and
    // three output buses.
    gConfig.parameterNames = {"Gain", "Tone"};
    gConfig.midiInputs = 2;
    gConfig.inputMask = 0x4;
    gConfig.outputMask = 0x3;
    gConfig.outputBuses = 3;
    Instance instance;
    // The toolkit parameters come first, then 2080 dummies for each MIDI port, then Bypass: 2 +
    // 4160 + 1 = 4163.
    ASSERT_EQ(instance.controller->getParameterCount(), 2 + 2 * 2080 + 1);
    ParamID id;
    EXPECT_EQ(parameterTitle(instance.controller, 1, &id), "Tone");
    EXPECT_EQ(id, 1u);
    // With several MIDI ports the dummy title adds the port number in front:
    // port-channel-controller.
    EXPECT_EQ(parameterTitle(instance.controller, 2, &id), "Dummy 1-1-0");
    EXPECT_EQ(parameterTitle(instance.controller, 2 + 2080, &id), "Dummy 2-1-0");
    // The second port's dummies start at 2 + 2080 = 2082.
    EXPECT_EQ(id, 2082u);
    EXPECT_EQ(parameterTitle(instance.controller, 2 + 4160, &id), "Bypass");
    EXPECT_EQ(id, 4162u);

    // With more than one port, each MIDI bus name carries its port number.
    EXPECT_EQ(busName(instance.component, kEvent, kInput, 0), "MIDI In 1");
    EXPECT_EQ(busName(instance.component, kEvent, kInput, 1), "MIDI In 2");
    // Input mask 0x4 has one set bit, so the input is a single mono channel, named without a
    // range.
    EXPECT_EQ(busName(instance.component, kAudio, kInput, 0), "In 1");
    EXPECT_EQ(busName(instance.component, kAudio, kOutput, 0), "Out 1/2");
    // Output buses take consecutive channel pairs, so bus 2 holds channels 5 and 6.
    EXPECT_EQ(busName(instance.component, kAudio, kOutput, 2), "Out 5/6");
    SpeakerArrangement arr = 0;
    instance.processor->getBusArrangement(kInput, 0, arr);
    EXPECT_EQ(arr, SpeakerArr::kMono);
}

TEST_F(Vst3Test, BusNamesFollowTheChannelCount) {
    // Each case gives the channel masks and bus count, then the expected input name and the first
    // two output names.
    struct Case {
        int inMask, outMask, outBuses;
        const char* in;
        const char* out0;
        const char* out1;
    } cases[] = {
        {0x3, 0x4, 2, "In 1/2", "Out 1", "Out 2"},
        {0x7, 0x3F, 2, "In 1-3", "Out 1-6", "Out 7-12"},
        {0x0, 0x0, 0, "<none>", "<none>", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        gConfig.inputMask = c.inMask;
        gConfig.outputMask = c.outMask;
        gConfig.outputBuses = c.outBuses;
        gConfig.midiInputs = 0;
        // A fresh Instance per case, so each case sees only its own configuration.
        Instance instance;
        EXPECT_EQ(busName(instance.component, kAudio, kInput, 0), c.in);
        EXPECT_EQ(busName(instance.component, kAudio, kOutput, 0), c.out0);
        EXPECT_EQ(busName(instance.component, kAudio, kOutput, 1), c.out1);
        EXPECT_EQ(instance.component->getBusCount(kEvent, kInput), 0);
        // With no MIDI input no dummy parameters exist, so Bypass is the only parameter.
        EXPECT_EQ(instance.controller->getParameterCount(), 1);  // bypass alone
    }
}

// The assigned id is bus * 2080 + channel * 130 + controller. For example, bus 0, channel 1,
// controller 128 gives 258. Buses, channels and controllers outside 0..1, 0..15 and 0..129 are
// refused.
TEST_F(Vst3Test, MidiMappingAnswersOnlyExistingControllers) {
    gConfig.midiInputs = 2;
    Instance instance;
    struct Case {
        int32 bus;
        int16 channel, controller;
        tresult result;
        ParamID id;
    } cases[] = {
        {0, 0, 7, kResultOk, 7},     {0, 15, 129, kResultOk, 2079}, {0, 1, 128, kResultOk, 258},
        {1, 0, 0, kResultOk, 2080},  {2, 0, 0, kResultFalse, 0},    {-1, 0, 0, kResultFalse, 0},
        {0, 16, 0, kResultFalse, 0}, {0, -1, 0, kResultFalse, 0},   {0, 0, 130, kResultFalse, 0},
        {0, 0, -1, kResultFalse, 0}, {1, 15, 129, kResultOk, 4159},
    };
    for (const Case& c : cases) {
        // 12345 is a sentinel: a refused lookup must leave the output untouched.
        ParamID id = 12345;
        EXPECT_EQ(instance.mapping->getMidiControllerAssignment(c.bus, c.channel, c.controller, id), c.result)
            << c.bus << " " << c.channel << " " << c.controller;
        EXPECT_EQ(id, c.result == kResultOk ? c.id : 12345u);
    }
}

// The first table checks arrangement-to-mask conversion and the second checks mask-to-arrangement,
// each against its own expected values.
TEST(Vst3Wrapper, SpeakerArrangementConversions) {
    struct Case {
        SpeakerArrangement arr;
        uint32 mask;
    } toMask[] = {{0x80000, 4},       {0x80001, 1},           {0x3, 3}, {0x3F, 0x3F}, {0x100000, 0x80000},
                  {0xF0000000ull, 0}, {0x0FF00000, 0x7F80000}};
    for (const Case& c : toMask) EXPECT_EQ(VST3WrapperEffect::SpeakerArrangementToChannelMask(c.arr), c.mask) << c.arr;
    Case toArr[] = {{0x80000, 4}, {0x100000, 0x80000}, {0x3, 3}, {0x8000000, 0x4000000}, {0, 0x8000000}};
    for (const Case& c : toArr) EXPECT_EQ(VST3WrapperEffect::ChannelMaskToSpeakerArrangement(c.mask), c.arr) << c.mask;
}

TEST_F(Vst3Test, SetBusArrangements) {
    // Only one channel configuration is accepted by the fake toolkit.
    gConfig.acceptedConfigs = {{3, 3, 1}};
    Instance instance;
    SpeakerArrangement stereo[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
    SpeakerArrangement surround = SpeakerArr::k51;
    SpeakerArrangement mono = SpeakerArr::kMono;
    SpeakerArrangement mixed[2] = {SpeakerArr::kStereo, SpeakerArr::kMono};

    EXPECT_EQ(instance.processor->setBusArrangements(stereo, 0, stereo, 1), kResultOk);
    EXPECT_EQ(busName(instance.component, kAudio, kOutput, 0), "Out 1/2");
    // A 5.1 output is refused.
    EXPECT_EQ(instance.processor->setBusArrangements(nullptr, 0, &surround, 1), kResultFalse);
    // Two input buses are refused.
    EXPECT_EQ(instance.processor->setBusArrangements(stereo, 2, stereo, 1), kResultFalse);
    // Two output buses with different layouts are refused.
    EXPECT_EQ(instance.processor->setBusArrangements(nullptr, 0, mixed, 2), kResultFalse);
    // A null output array with a nonzero count is refused.
    EXPECT_EQ(instance.processor->setBusArrangements(nullptr, 0, nullptr, 1), kResultFalse);
    // A negative input count is refused.
    EXPECT_EQ(instance.processor->setBusArrangements(nullptr, -1, stereo, 1), kResultFalse);
    EXPECT_EQ(busName(instance.component, kAudio, kOutput, 0), "Out 1/2");  // refusals change nothing
    EXPECT_EQ(instance.component->getBusCount(kEvent, kInput), 1);

    // A mono input the toolkit cannot take falls back to stereo inside while the
    // buses show the host's layout.
    EXPECT_EQ(instance.processor->setBusArrangements(&mono, 1, stereo, 1), kResultOk);
    // The toolkit is given its one accepted configuration instead of the mono layout the host
    // asked for.
    EXPECT_EQ(gLog.calls.back(), "setChannelConfig 3 3 1");
    EXPECT_EQ(busName(instance.component, kAudio, kInput, 0), "In 1");
    SpeakerArrangement arr = 0;
    instance.processor->getBusArrangement(kInput, 0, arr);
    EXPECT_EQ(arr, SpeakerArr::kMono);
    EXPECT_EQ(instance.component->getBusCount(kEvent, kInput), 1);
}

// The callbacks are invoked through the fake with a data pointer and its byte size.
TEST_F(Vst3Test, CallbacksReachTheComponentHandler) {
    gConfig.parameterNames = {"Gain"};
    Instance instance;
    int32 index = 0;
    // An int32 parameter index of 4 bytes is accepted.
    EXPECT_EQ(gFake->invokeCallback(CALLBACK_AUTOMATE_START, nullptr, &index, 4, 0), 1);
    // A data size of 3 is refused, and so is a null pointer.
    EXPECT_EQ(gFake->invokeCallback(CALLBACK_AUTOMATE_START, nullptr, &index, 3, 0), 0);
    EXPECT_EQ(gFake->invokeCallback(CALLBACK_AUTOMATE_START, nullptr, nullptr, 4, 0), 0);
    ParameterChange change{0, 0.75f};
    EXPECT_EQ(gFake->invokeCallback(CALLBACK_PARAMETER_CHANGED, nullptr, &change, 8, 0), 1);
    ParameterChange none{-1, 0.5f};
    // Index -1 is still answered with 1, but it produces no perform call in the handler.
    EXPECT_EQ(gFake->invokeCallback(CALLBACK_PARAMETER_CHANGED, nullptr, &none, 8, 0), 1);
    EXPECT_EQ(gFake->invokeCallback(CALLBACK_AUTOMATE_END, nullptr, &index, 4, 0), 1);
    EXPECT_EQ(gFake->invokeCallback(CALLBACK_REFRESH, nullptr, nullptr, 0, 0), 1);

    // A value the host set itself is not echoed back.
    EXPECT_EQ(instance.controller->setParamNormalized(0, 0.25), kResultOk);

    // Only three handler calls are recorded: the -1 change, the refresh and the host's own
    // setParamNormalized add none.
    auto calls = instance.handler.snapshot();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].what, "begin");
    EXPECT_EQ(calls[1].what, "perform");
    EXPECT_EQ(calls[1].value, 0.75);
    EXPECT_EQ(calls[2].what, "end");
}

// The instance is scoped so its destruction can be checked after the block.
TEST_F(Vst3Test, TerminateTwiceEndsTheToolkitOnce) {
    {
        Instance instance;
        // Terminating the controller already ends the toolkit object; terminating the component
        // afterwards must not end it again.
        EXPECT_EQ(instance.controller->terminate(), kResultOk);
        EXPECT_EQ(gLog.destroyed, 1);
        EXPECT_EQ(instance.component->terminate(), kResultOk);
        EXPECT_EQ(gLog.destroyed, 1);
        // A ref count of 1 shows the wrapper released the context and the handler it had kept.
        EXPECT_EQ(instance.context.refs, 1);
        EXPECT_EQ(instance.handler.refs, 1);
        // Operations after terminate find no instrument and refuse.
        ProcessData data{};
        EXPECT_EQ(instance.processor->process(data), kResultFalse);
        EXPECT_EQ(instance.component->setActive(1), kResultFalse);
        ParamID id;
        EXPECT_EQ(instance.mapping->getMidiControllerAssignment(0, 0, 7, id), kResultFalse);
        // Initialised again, it makes a new toolkit object.
        EXPECT_EQ(instance.component->initialize(&instance.context), kResultOk);
        EXPECT_EQ(instance.controller->getParameterCount(), 2081);
    }
    EXPECT_EQ(gLog.destroyed, 2);
}

TEST_F(Vst3Test, SecondInitializeAndFailedCreation) {
    Instance instance;
    // The component is already initialised, so initialising the controller is refused and leaves
    // the state unchanged.
    EXPECT_EQ(instance.controller->initialize(&instance.context), kResultFalse);
    EXPECT_EQ(instance.controller->getParameterCount(), 2081);
    instance.component->terminate();

    // A host without a context object is still initialised only once.
    EXPECT_EQ(instance.component->initialize(nullptr), kResultOk);
    EXPECT_EQ(instance.controller->initialize(nullptr), kResultFalse);
    EXPECT_EQ(instance.controller->getParameterCount(), 2081);
    EXPECT_EQ(instance.component->getBusCount(kEvent, kInput), 1);
    instance.component->terminate();
    EXPECT_EQ(gLog.destroyed, 2);

    // Makes the next toolkit creation fail, so initialize fails and no parameters exist.
    gCreateFails = true;
    EXPECT_EQ(instance.component->initialize(&instance.context), kResultFalse);
    EXPECT_EQ(instance.context.refs, 1);  // the context is not kept
    EXPECT_EQ(instance.controller->getParameterCount(), 0);
}

TEST_F(Vst3Test, ReleaseWithoutTerminateStillEndsTheToolkit) {
    // Builds the component directly from the factory, without the Instance helper.
    IPluginFactory* factory = GetPluginFactory();
    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(kClassId, IComponent::iid.toTUID(), &obj), kResultOk);
    // The factory is released before the component is used; the component must work without it.
    factory->release();
    auto* component = static_cast<IComponent*>(obj);
    vst3host::HostContext context;
    component->initialize(&context);
    // The last release, without terminate, must still end the toolkit object.
    component->release();
    EXPECT_EQ(gLog.destroyed, 1);
}

TEST_F(Vst3Test, ExceptionsFromTheToolkitNeverReachTheHost) {
    gConfig.parameterNames = {"Gain"};
    Instance instance;
    // Activating first, before throws is set, so that process reaches the toolkit.
    ASSERT_EQ(instance.component->setActive(1), kResultOk);  // so that process reaches the toolkit
    gFake->config.throws = true;
    ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
    EXPECT_EQ(instance.processor->setupProcessing(setup), kInternalError);
    EXPECT_EQ(instance.component->setActive(1), kInternalError);
    Block block;
    EXPECT_EQ(instance.processor->process(block.data), kInternalError);
    vst3host::MemoryStream stream(std::string("Size\x04\x00\x00\x00\x00\x00\x00\x80", 12));
    EXPECT_EQ(instance.component->setState(&stream), kInternalError);
    EXPECT_EQ(instance.component->getState(&stream), kInternalError);
    EXPECT_EQ(instance.controller->setParamNormalized(0, 0.5), kInternalError);
    String128 text;
    EXPECT_EQ(instance.controller->getParamStringByValue(0, 0.5, text), kInternalError);
    std::u16string number = u16("1");
    ParamValue value;
    EXPECT_EQ(instance.controller->getParamValueByString(0, number.data(), value), kInternalError);
    // Latency and tail return sample counts rather than result codes, so a throwing toolkit yields
    // 0.
    EXPECT_EQ(instance.processor->getLatencySamples(), 0u);
    EXPECT_EQ(instance.processor->getTailSamples(), 0u);
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    EXPECT_EQ(instance.processor->setBusArrangements(nullptr, 0, &stereo, 1), kInternalError);
    // Clears throws so that teardown does not hit the throwing toolkit.
    gFake->config.throws = false;
}

}  // namespace
}  // namespace vst3test

// zelvane-vst3host BUNDLE [--expect-sound]
// Loads a VST 3 bundle (or its binary) and walks through a host's session,
// printing one line per check: module entry, factory and class information,
// instance creation and initialisation of both faces, buses and parameters,
// processing set-up and activation, blocks with notes and controller changes,
// bypass, a state round trip, terminate on both faces, release and module exit;
// then a held chord played by fresh instances: alone, with every parameter
// re-sent unchanged in every block, and with bypass switched every block.
// Exits with 1 when any check fails. With --expect-sound a played note must be
// heard (the instrument needs its sample module for that).
#include <dlfcn.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/hosting/HostDriver.h"
#include "tools/vst3host/Vst3HostObjects.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Tallies kept by check; main exits 0 only when failures is 0 and at least one check passed.
int failures = 0;
int passes = 0;

// Prints one line per check and returns ok, so callers can write if (!check(...)) return, and in a
// || chain the later checks, and the calls inside them, are skipped once one fails.
bool check(bool ok, const std::string& what) {
    std::printf("%s - %s\n", ok ? "ok" : "FAIL", what.c_str());
    ok ? ++passes : ++failures;
    return ok;
}

// Keeps the low byte of each UTF-16 unit up to the terminating zero, so only ASCII names come out
// as written.
std::string narrow(const char16* text) {
    std::string s;
    while (*text) s.push_back(static_cast<char>(*text++));
    return s;
}

// A path that is not a directory, or that stat cannot read, is returned as is. For a directory the
// trailing slashes go and the last five characters of its final name are dropped: "/x/Foo.vst3/"
// becomes "/x/Foo.vst3/Contents/x86_64-linux/Foo.so". With no slash, npos + 1 is 0 and the whole
// path becomes the base.
std::string binaryPath(std::string path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return path;
    while (!path.empty() && path.back() == '/') path.pop_back();
    std::string base = path.substr(path.find_last_of('/') + 1);
    if (base.size() > 5) base.resize(base.size() - 5);
    return path + "/Contents/x86_64-linux/" + base + ".so";
}

// Drives one processor with a 512-frame stereo buffer pair reused by every block; callers read
// left and right after each block.
struct Session {
    IAudioProcessor* processor;
    int frames = 512;
    std::vector<float> left = std::vector<float>(512), right = std::vector<float>(512);

    // Runs one block; returns the peak of both channels (NaN when a sample is).
    float block(vst3host::EventList* events, vst3host::ParameterChanges* changes, int64 position) {
        float* channels[2] = {left.data(), right.data()};
        // Pre-filling with 9.0 makes any sample the plug-in leaves unwritten show up as a peak of
        // 9 instead of passing as silence.
        std::fill(left.begin(), left.end(), 9.0f);
        std::fill(right.begin(), right.end(), 9.0f);
        AudioBusBuffers output{};
        output.numChannels = 2;
        output.channelBuffers32 = channels;
        ProcessContext context{};
        context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid;
        context.tempo = 120.0;
        context.projectTimeSamples = position;
        // When the caller passes null these empty lists are given instead, so the plug-in always
        // gets non-null event and change pointers.
        vst3host::EventList noEvents;
        vst3host::ParameterChanges noChanges;
        ProcessData data{};
        data.numSamples = frames;
        data.numOutputs = 1;
        data.outputs = &output;
        data.inputEvents = events ? events : &noEvents;
        data.inputParameterChanges = changes ? changes : &noChanges;
        data.processContext = &context;
        // A failed process call and a NaN in either channel both come back as NaN, which callers
        // test with std::isnan; otherwise the result is the largest absolute sample over both
        // channels.
        if (processor->process(data) != kResultOk) return NAN;
        float peak = 0.0f;
        for (int i = 0; i < frames; ++i) {
            if (std::isnan(left[i]) || std::isnan(right[i])) return NAN;
            peak = std::max(peak, std::max(std::fabs(left[i]), std::fabs(right[i])));
        }
        return peak;
    }
};

// One fresh instance plays a held chord for a number of blocks and answers
// both channels' samples, left then right.
enum class ChordRun { kAlone, kResendingParameters, kTogglingBypass };

// Builds its own instance from the factory so every run starts from the same fresh state, runs 48
// blocks of 512 frames at 48 kHz and returns 48 × 1024 = 49152 samples, or an empty vector when
// createInstance fails. Block 0 carries the chord at offset 16 and volume at full; later blocks
// carry only what how asks for.
std::vector<float> playChord(IPluginFactory* factory, const TUID cid, ChordRun how) {
    constexpr int kFrames = 512, kBlocks = 48;
    std::vector<float> samples;
    void* obj = nullptr;
    if (factory->createInstance(cid, IComponent::iid.toTUID(), &obj) != kResultOk || !obj) return samples;
    auto* component = static_cast<IComponent*>(obj);
    vst3host::HostContext context;
    component->initialize(&context);
    component->queryInterface(IAudioProcessor::iid.toTUID(), &obj);
    auto* processor = static_cast<IAudioProcessor*>(obj);
    ProcessSetup setup{kRealtime, kSample32, kFrames, 48000.0};
    processor->setupProcessing(setup);
    component->setActive(1);

    Session session{processor};
    vst3host::EventList chord;
    for (int16 pitch : {48, 55, 60, 64, 67, 72}) chord.events.push_back(vst3host::EventList::noteOn(16, pitch, 0.8f));
    vst3host::ParameterChanges volume;
    volume.add(ParamID(7), 0, 1.0);
    // Every controller parameter at the value it has (volume at full), and bypass off.
    vst3host::ParameterChanges everything;
    // Ids 0 through 2080, 2081 queues of one point each: id 7 at 1.0 to match the volume sent in
    // block 0, every other id at 0.0.
    for (ParamID id = 0; id <= 2080; ++id) everything.add(id, 0, id == 7 ? 1.0 : 0.0);
    vst3host::ParameterChanges bypassOn, bypassOff;
    bypassOn.add(ParamID(2080), 0, 1.0);
    bypassOff.add(ParamID(2080), 0, 0.0);

    for (int b = 0; b < kBlocks; ++b) {
        // kResendingParameters sends everything from block 1 on; kTogglingBypass sends bypassOn in
        // odd blocks and bypassOff in even ones, so bypass flips at every block boundary.
        vst3host::ParameterChanges* changes = b == 0 ? &volume : nullptr;
        if (how == ChordRun::kResendingParameters && b > 0) changes = &everything;
        if (how == ChordRun::kTogglingBypass && b > 0) changes = b % 2 ? &bypassOn : &bypassOff;
        session.block(b == 0 ? &chord : nullptr, changes, int64(b) * kFrames);
        samples.insert(samples.end(), session.left.begin(), session.left.end());
        samples.insert(samples.end(), session.right.begin(), session.right.end());
    }
    // Deactivates and terminates before dropping the two interface references taken here.
    component->setActive(0);
    component->terminate();
    processor->release();
    component->release();
    return samples;
}

// Largest absolute value over all samples of a run, both channels together.
float peakOf(const std::vector<float>& samples) {
    float peak = 0.0f;
    for (float x : samples) peak = std::max(peak, std::fabs(x));
    return peak;
}

// The largest step between neighbouring samples of one channel; the run holds
// 512-frame blocks, left then right.
float largestStep(const std::vector<float>& samples) {
    // previous carries across block boundaries, so a jump where one block meets the next counts,
    // and it restarts at 0 for each channel, so the first sample is measured against silence. With
    // 49152 samples the loop visits 48 blocks, reading block to block+511 for left and block+512
    // to block+1023 for right.
    float step = 0.0f;
    for (int channel = 0; channel < 2; ++channel) {
        float previous = 0.0f;
        for (size_t block = 0; block + 1024 <= samples.size(); block += 1024) {
            for (size_t i = 0; i < 512; ++i) {
                const float x = samples[block + size_t(channel) * 512 + i];
                step = std::max(step, std::fabs(x - previous));
                previous = x;
            }
        }
    }
    return step;
}

// Compares three runs of one class id: resending unchanged values must give exactly the samples of
// playing alone, and switching bypass every block may at most double the largest step of normal
// playing, so a normal step of 0.05 allows up to 0.10.
void playChords(IPluginFactory* factory, const TUID cid, bool expectSound) {
    const std::vector<float> alone = playChord(factory, cid, ChordRun::kAlone);
    const std::vector<float> resent = playChord(factory, cid, ChordRun::kResendingParameters);
    const std::vector<float> toggled = playChord(factory, cid, ChordRun::kTogglingBypass);
    // Unequal sizes mean some run could not create its instance, so the comparisons below are
    // skipped.
    if (!check(!alone.empty() && resent.size() == alone.size() && toggled.size() == alone.size(),
               "three fresh instances play a held chord"))
        return;
    if (expectSound) check(peakOf(alone) > 1e-3f, "the chord sounds (peak " + std::to_string(peakOf(alone)) + ")");
    // resent == alone compares every float exactly, so any change in the output fails.
    check(peakOf(resent) == peakOf(alone) && resent == alone,
          "every parameter re-sent unchanged in every block leaves the chord alone (peak " +
              std::to_string(peakOf(resent)) + " against " + std::to_string(peakOf(alone)) + ")");
    const float normal = largestStep(alone), switching = largestStep(toggled);
    check(switching <= 2.0f * normal, "bypass switched every block over the chord: largest step " +
                                          std::to_string(switching) + " against " + std::to_string(normal) +
                                          " in normal playing");
}

void run(const std::string& path, bool expectSound) {
    // RTLD_NOW resolves every symbol at load, so a missing import shows up here with dlerror's
    // text rather than during a later call.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!check(library != nullptr, "dlopen " + path)) {
        std::printf("  %s\n", dlerror());
        return;
    }
    auto moduleEntry = reinterpret_cast<bool (*)(void*)>(dlsym(library, "ModuleEntry"));
    auto moduleExit = reinterpret_cast<bool (*)()>(dlsym(library, "ModuleExit"));
    auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(library, "GetPluginFactory"));
    // The || stops at the first failure, so ModuleEntry is called only when all three entry points
    // were found.
    if (!check(moduleEntry && moduleExit && getFactory, "entry points ModuleEntry, ModuleExit, GetPluginFactory") ||
        !check(moduleEntry(library), "ModuleEntry"))
        return;

    IPluginFactory* factory = getFactory();
    if (!check(factory != nullptr, "GetPluginFactory")) return;
    PFactoryInfo factoryInfo{};
    const tresult infoResult = factory->getFactoryInfo(&factoryInfo);
    check(infoResult == kResultOk && !std::strcmp(factoryInfo.vendor, "Zelvane Technologies") &&
              factoryInfo.flags == PFactoryInfo::kUnicode,
          "factory info: vendor \"" + std::string(factoryInfo.vendor) + "\", unicode");
    check(factory->countClasses() == 1, "one class");
    void* obj = nullptr;
    PClassInfo2 info{};
    // The class id that createInstance and playChords use later comes only from the getClassInfo2
    // call below.
    bool haveFactory2 = factory->queryInterface(IPluginFactory2::iid.toTUID(), &obj) == kResultOk;
    if (check(haveFactory2, "factory answers IPluginFactory2")) {
        auto* factory2 = static_cast<IPluginFactory2*>(obj);
        const tresult classResult = factory2->getClassInfo2(0, &info);
        check(classResult == kResultOk && !std::strcmp(info.category, "Audio Module Class") &&
                  !std::strcmp(info.name, "Zelvane E-Piano") && !std::strcmp(info.subCategories, "Instrument") &&
                  !std::strcmp(info.version, "1.1"),
              std::string("class info: ") + info.name + ", " + info.category + ", " + info.subCategories);
        // Gives back the reference queryInterface took for IPluginFactory2.
        factory2->release();
    }

    if (!check(factory->createInstance(info.cid, IComponent::iid.toTUID(), &obj) == kResultOk && obj,
               "createInstance(IComponent)"))
        return;
    auto* component = static_cast<IComponent*>(obj);
    vst3host::HostContext context;
    vst3host::ComponentHandler handler;
    check(component->initialize(&context) == kResultOk, "component initialize");
    // Both faces come from queryInterface on the one component, so each holds a reference that is
    // released at the end of run.
    check(component->queryInterface(IAudioProcessor::iid.toTUID(), &obj) == kResultOk, "IAudioProcessor face");
    auto* processor = static_cast<IAudioProcessor*>(obj);
    check(component->queryInterface(IEditController::iid.toTUID(), &obj) == kResultOk, "IEditController face");
    auto* controller = static_cast<IEditController*>(obj);
    // The controller is the same object as the component, already initialised through the
    // component face, so a second initialize must be refused.
    check(controller->initialize(&context) == kResultFalse, "controller initialize on the same object is refused");
    check(controller->setComponentHandler(&handler) == kResultOk, "setComponentHandler");
    check(controller->queryInterface(IMidiMapping::iid.toTUID(), &obj) == kResultOk, "IMidiMapping face");
    auto* mapping = static_cast<IMidiMapping*>(obj);

    check(processor->canProcessSampleSize(kSample32) == kResultTrue, "32-bit samples");
    BusInfo bus{};
    check(component->getBusCount(kAudio, kInput) == 0, "no audio input");
    bool found =
        component->getBusCount(kAudio, kOutput) == 1 && component->getBusInfo(kAudio, kOutput, 0, bus) == kResultOk;
    check(found && bus.channelCount == 2 && narrow(bus.name) == "Out 1/2", "audio output \"" + narrow(bus.name) + "\"");
    found = component->getBusCount(kEvent, kInput) == 1 && component->getBusInfo(kEvent, kInput, 0, bus) == kResultOk;
    check(found && bus.channelCount == 16 && narrow(bus.name) == "MIDI In", "event input \"" + narrow(bus.name) + "\"");
    const int32 parameterCount = controller->getParameterCount();
    ParameterInfo bypass{};
    // The last parameter is checked as bypass; its id, not its index, is what the bypass steps
    // below set.
    check(parameterCount == 2081 && controller->getParameterInfo(parameterCount - 1, bypass) == kResultOk &&
              narrow(bypass.title) == "Bypass" && bypass.flags == 0x10001,
          "2081 parameters, the last \"Bypass\"");
    ParamID sustainId = 0, badId = 0;
    // sustainId, the parameter controller 64 maps to, is sent as 0.0 with the first note below.
    check(mapping->getMidiControllerAssignment(0, 0, 64, sustainId) == kResultOk && sustainId == 64,
          "controller 64 maps to parameter 64");
    check(mapping->getMidiControllerAssignment(0, 0, 200, badId) == kResultFalse, "controller 200 is not mapped");

    // Follows a host's usual order before processing: activate buses, give the processing set-up
    // and arrangements, setActive(1), then setProcessing(1).
    component->activateBus(kEvent, kInput, 0, 1);
    component->activateBus(kAudio, kOutput, 0, 1);
    ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
    check(processor->setupProcessing(setup) == kResultOk, "setupProcessing 48000 Hz, 512 frames");
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    check(processor->setBusArrangements(&stereo, 0, &stereo, 1) == kResultOk, "stereo output arrangement");
    check(component->setActive(1) == kResultOk, "setActive(1)");
    processor->setProcessing(1);

    Session session{processor};
    // position advances 512 per block so projectTimeSamples keeps running across every block of
    // this session.
    int64 position = 0;
    // With no note yet the output must be exactly 0.0, so any noise or an unwritten 9.0 fails.
    float silent = session.block(nullptr, nullptr, position);
    position += 512;
    check(silent == 0.0f, "silence before any note (peak " + std::to_string(silent) + ")");

    vst3host::EventList noteOn;
    noteOn.events.push_back(vst3host::EventList::noteOn(16, 60, 100 / 127.0f));
    vst3host::ParameterChanges pedal;
    pedal.add(sustainId, 0, 0.0);
    pedal.add(ParamID(7), 0, 1.0);  // volume controller
    float peak = session.block(&noteOn, &pedal, position);
    position += 512;
    // Eight more empty blocks let the note develop; the loop stops early once peak is NaN.
    for (int i = 0; i < 8 && !std::isnan(peak); ++i, position += 512)
        peak = std::max(peak, session.block(nullptr, nullptr, position));
    check(!std::isnan(peak), "no NaN in the output");
    if (expectSound) check(peak > 1e-3f, "a note sounds (peak " + std::to_string(peak) + ")");

    vst3host::EventList noteOff;
    noteOff.events.push_back(vst3host::EventList::noteOff(0, 60));
    float after = session.block(&noteOff, nullptr, position);
    position += 512;
    // Only the last block's peak is kept, 201 blocks after the note off began, 102912 frames or
    // about 2.1 s at 48 kHz.
    for (int i = 0; i < 200; ++i, position += 512) after = session.block(nullptr, nullptr, position);
    check(!std::isnan(after) && after < 1e-3f, "the note ends after its note off (peak " + std::to_string(after) + ")");

    // Bypass is set through the controller face by the parameter id read earlier, and the note-on
    // sent with it must leave the output at exactly 0.0.
    check(controller->setParamNormalized(bypass.id, 1.0) == kResultOk, "bypass on");
    float bypassed = session.block(&noteOn, nullptr, position);
    position += 512;
    check(bypassed == 0.0f, "bypassed output is silent");
    controller->setParamNormalized(bypass.id, 0.0);
    // The note off leaves no note sounding once bypass is off; its output is not checked.
    session.block(&noteOff, nullptr, position);

    vst3host::MemoryStream saved;
    const tresult saveResult = component->getState(&saved);
    check(saveResult == kResultOk && saved.data.size() >= 12 && saved.data.compare(0, 4, "Size") == 0,
          "getState writes a \"Size\" stream of " + std::to_string(saved.data.size()) + " bytes");
    // getState left position at the end of what it wrote, so it is rewound before setState reads
    // it back.
    saved.position = 0;
    check(component->setState(&saved) == kResultOk, "setState takes it back");
    // A second save compared byte for byte with the first checks that setState restored everything
    // getState writes.
    vst3host::MemoryStream again;
    component->getState(&again);
    check(again.data == saved.data, "the state survives the round trip");
    // Eight bytes, the "Size" tag and a count with nothing after it; setState must return
    // kResultFalse.
    vst3host::MemoryStream broken(std::string("Size\xff\xff\xff\x7f", 8));
    check(component->setState(&broken) == kResultFalse, "a stream with a count past its end is refused");

    // Runs while this instance is still active; the chord runs use instances of their own from the
    // same factory.
    playChords(factory, info.cid, expectSound);

    processor->setProcessing(0);
    check(component->setActive(0) == kResultOk, "setActive(0)");
    check(controller->setComponentHandler(nullptr) == kResultOk, "setComponentHandler(null)");
    check(controller->terminate() == kResultOk, "terminate (controller face)");
    check(component->terminate() == kResultOk, "terminate (component face)");
    // The three face references go first so that the component's release is the last one and must
    // return 0.
    mapping->release();
    controller->release();
    processor->release();
    check(component->release() == 0, "last release frees the instance");
    // Back at 1 means the plug-in released every reference it took on the handler and the context.
    check(handler.refs == 1 && context.refs == 1, "host objects hold no references from the plug-in");
    check(factory->release() == 0, "factory release");
    check(moduleExit(), "ModuleExit");
    check(dlclose(library) == 0, "dlclose");
}

// The render driver over the same bundle, as the render tool uses it.
void runDriver(const std::string& path) {
    // Opens at 44100 Hz and 256 frames and renders one block; open and the state round trip are
    // checked, the rendered output is not.
    std::unique_ptr<HostDriver> driver = makeHostDriver("vst3");
    std::string error;
    if (!check(driver->open(path, 44100.0, 256, error), "driver opens the bundle " + error)) return;
    std::vector<float> left(256), right(256);
    // A MIDI note on, key 64 velocity 90, at frame 0, then controller 64 at 127 at frame 100 of
    // the same block.
    MidiEvent events[2] = {};
    events[0].status = 0x90;
    events[0].data1 = 64;
    events[0].data2 = 90;
    events[1].frameOffset = 100;
    events[1].status = 0xB0;
    events[1].data1 = 64;
    events[1].data2 = 127;
    driver->render(events, 2, left.data(), right.data(), 256);
    std::string state;
    check(driver->saveState(state) && driver->loadState(state), "driver state round trip");
    driver->close();
    // The second close must be harmless; the check that follows passes simply by being reached.
    driver->close();
    check(true, "driver closes twice");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s BUNDLE [--expect-sound]\n", argv[0]);
        return 2;
    }
    // --expect-sound is honoured only as the second argument.
    bool expectSound = argc > 2 && !std::strcmp(argv[2], "--expect-sound");
    // run takes the path of the binary inside the bundle, while runDriver gets the path exactly as
    // given.
    run(binaryPath(argv[1]), expectSound);
    runDriver(argv[1]);
    std::printf("vst3host: %d passed, %d failed\n", passes, failures);
    // A run with no passing check also exits 1, even with no failures.
    return failures == 0 && passes > 0 ? 0 : 1;
}

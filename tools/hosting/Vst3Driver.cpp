// Plays the plug-in library through its VST 3 entry points the way a host
// does: module entry, factory, one instance initialised on both faces, MIDI
// notes as note events and controllers through the MIDI mapping as
// parameter changes, state through the component's stream.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/hosting/HostDriver.h"
#include "tools/vst3host/Vst3HostObjects.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The binary inside a bundle directory is named after the bundle.
std::string binaryPath(const std::string& path) {
    // A path that cannot be stat'ed or is not a directory comes back unchanged, so a bare shared
    // object also loads. For "/x/Zelvane.vst3/" the trailing slash is stripped, the base becomes
    // "Zelvane.vst3" and then "Zelvane", giving
    // "/x/Zelvane.vst3/Contents/x86_64-linux/Zelvane.so".
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return path;
    std::string dir = path;
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    // When there is no slash, find_last_of returns npos and npos + 1 wraps to 0, so the whole
    // string is the base.
    std::string base = dir.substr(dir.find_last_of('/') + 1);
    if (base.size() > 5 && base.compare(base.size() - 5, 5, ".vst3") == 0) base.resize(base.size() - 5);
    return dir + "/Contents/x86_64-linux/" + base + ".so";
}

// Holds at most one loaded module and one instance. render, changeRate, saveState and loadState
// return early until open has succeeded. close runs from the destructor, from fail and at the
// start of open, so a second open first tears down the first.
class Vst3Driver : public HostDriver {
public:
    ~Vst3Driver() override { close(); }

    // Every failure goes through fail, which calls close. A half-built instance is released and
    // the driver is left empty, with error set.
    bool open(const std::string& libraryPath, double rate, int maxFrames, std::string& error) override {
        close();
        const std::string path = binaryPath(libraryPath);
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) return fail(error, std::string("cannot load ") + path + ": " + dlerror());
        // ModuleEntry receives the dlopen handle. moduleExit is kept in a member so that close can
        // call it.
        auto moduleEntry = reinterpret_cast<bool (*)(void*)>(dlsym(library, "ModuleEntry"));
        moduleExit = reinterpret_cast<bool (*)()>(dlsym(library, "ModuleExit"));
        auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(library, "GetPluginFactory"));
        if (!moduleEntry || !moduleExit || !getFactory) return fail(error, "missing VST 3 entry points");
        if (!moduleEntry(library)) return fail(error, "ModuleEntry failed");
        // Set only after ModuleEntry has succeeded, so ModuleExit runs only for a module that was
        // entered.
        entered = true;
        factory = getFactory();
        if (!factory) return fail(error, "no factory");

        // Takes the first class whose category is "Audio Module Class". info is read only after a
        // break, so it then describes the matching class.
        PClassInfo info;
        int32 index = 0;
        for (; index < factory->countClasses(); ++index) {
            if (factory->getClassInfo(index, &info) == kResultOk && !std::strcmp(info.category, "Audio Module Class"))
                break;
        }
        if (index == factory->countClasses()) return fail(error, "no audio module class");
        void* obj = nullptr;
        if (factory->createInstance(info.cid, IComponent::iid.toTUID(), &obj) != kResultOk || !obj)
            return fail(error, "createInstance failed");
        component = static_cast<IComponent*>(obj);
        if (component->initialize(&context) != kResultOk) return fail(error, "initialize failed");
        // The processor and the edit controller are both queried from the component. When the
        // component does not also answer as a controller, controller and mapping stay null, and
        // translate then drops every controller message.
        if (component->queryInterface(IAudioProcessor::iid.toTUID(), &obj) != kResultOk)
            return fail(error, "no audio processor");
        processor = static_cast<IAudioProcessor*>(obj);
        if (component->queryInterface(IEditController::iid.toTUID(), &obj) == kResultOk) {
            controller = static_cast<IEditController*>(obj);
            controller->initialize(&context);  // the same object: refused and harmless
            controller->setComponentHandler(&handler);
            if (controller->queryInterface(IMidiMapping::iid.toTUID(), &obj) == kResultOk)
                mapping = static_cast<IMidiMapping*>(obj);
        }
        // 32-bit samples are required because render passes only float buffers.
        if (processor->canProcessSampleSize(kSample32) != kResultTrue) return fail(error, "no 32-bit processing");
        // Every event input and every audio output bus is switched on. Audio inputs are left off,
        // since render supplies none.
        for (int32 i = 0; i < component->getBusCount(kEvent, kInput); ++i) component->activateBus(kEvent, kInput, i, 1);
        for (int32 i = 0; i < component->getBusCount(kAudio, kOutput); ++i)
            component->activateBus(kAudio, kOutput, i, 1);
        // The fields are process mode, sample size, the largest block and the rate. render must
        // never be given more frames than maxFrames.
        ProcessSetup setup{kRealtime, kSample32, maxFrames, rate};
        if (processor->setupProcessing(setup) != kResultOk) return fail(error, "setupProcessing refused");
        // No inputs and one stereo output, matching the single two-channel bus that render fills.
        SpeakerArrangement stereo = SpeakerArr::kStereo;
        if (processor->setBusArrangements(nullptr, 0, &stereo, 1) != kResultOk)
            return fail(error, "stereo output refused");
        if (component->setActive(1) != kResultOk) return fail(error, "setActive failed");
        // Set only after setActive succeeds, so close deactivates only a component that was
        // activated.
        active = true;
        processor->setProcessing(1);
        // Kept so that changeRate can repeat the same block limit.
        this->maxFrames = maxFrames;
        position = 0;
        return true;
    }

    // Builds fresh event and parameter lists from this block's MIDI, then calls process once on
    // the two given channel buffers; the result of process is ignored. position counts the frames
    // rendered since open: after three 256-frame calls, the fourth block starts at 768.
    void render(const MidiEvent* midi, int count, float* left, float* right, int frames) override {
        if (!processor) return;
        vst3host::EventList events;
        vst3host::ParameterChanges changes;
        for (int i = 0; i < count; ++i) translate(midi[i], events, changes);

        float* channels[2] = {left, right};
        AudioBusBuffers output{};
        output.numChannels = 2;
        output.channelBuffers32 = channels;
        ProcessContext processContext{};
        // Only the tempo is flagged as valid, so the plug-in gets a fixed 120 bpm and a sample
        // position.
        processContext.state = ProcessContext::kTempoValid;
        processContext.sampleRate = 0;
        processContext.tempo = 120.0;
        processContext.projectTimeSamples = position;
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = frames;
        data.numOutputs = 1;
        data.outputs = &output;
        data.inputParameterChanges = &changes;
        data.inputEvents = &events;
        data.processContext = &processContext;
        processor->process(data);
        position += frames;
    }

    // Processing is stopped and the component deactivated before setupProcessing. Both are
    // switched back on whether or not the new rate was accepted, so a refusal still leaves the
    // instance processing.
    bool changeRate(double rate, std::string& error) override {
        if (!processor) return false;
        processor->setProcessing(0);
        component->setActive(0);
        ProcessSetup setup{kRealtime, kSample32, maxFrames, rate};
        const bool accepted = processor->setupProcessing(setup) == kResultOk;
        component->setActive(1);
        processor->setProcessing(1);
        if (!accepted) error = "setupProcessing refused";
        return accepted;
    }

    // getState writes into an in-memory stream. data is replaced only when getState succeeds.
    bool saveState(std::string& data) override {
        if (!component) return false;
        vst3host::MemoryStream stream;
        if (component->getState(&stream) != kResultOk) return false;
        data = stream.data;
        return true;
    }

    bool loadState(const std::string& data) override {
        if (!component) return false;
        // The stream is filled from data and handed to the component's setState.
        vst3host::MemoryStream stream(data);
        return component->setState(&stream) == kResultOk;
    }

    // Teardown runs in this order: stop processing, deactivate, detach the handler, terminate,
    // release each queried pointer, release the factory, ModuleExit, and dlclose last so the
    // plug-in's code stays mapped while it is called. Every pointer and flag is reset, so a second
    // call does nothing.
    void close() override {
        if (processor && active) {
            processor->setProcessing(0);
            component->setActive(0);
        }
        active = false;
        if (controller) {
            controller->setComponentHandler(nullptr);
            controller->terminate();
        }
        if (component) component->terminate();
        if (mapping) mapping->release();
        if (controller) controller->release();
        if (processor) processor->release();
        if (component) component->release();
        mapping = nullptr;
        controller = nullptr;
        processor = nullptr;
        component = nullptr;
        if (factory) factory->release();
        factory = nullptr;
        if (entered && moduleExit) moduleExit();
        entered = false;
        if (library) dlclose(library);
        library = nullptr;
    }

private:
    // Records the reason, tears down everything acquired so far and returns false, so open can
    // write "return fail(...)".
    bool fail(std::string& error, const std::string& why) {
        error = why;
        close();
        return false;
    }

    // The high nibble selects the message kind and the low nibble the channel. A note-on with
    // velocity 0 is turned into a note-off. Velocities are scaled to 0..1, so 100 becomes about
    // 0.787.
    void translate(const MidiEvent& m, vst3host::EventList& events, vst3host::ParameterChanges& changes) {
        const int kind = m.status & 0xF0;
        const int16 channel = m.status & 0x0F;
        if (kind == 0x90 && m.data2 > 0) {
            events.events.push_back(vst3host::EventList::noteOn(m.frameOffset, m.data1, m.data2 / 127.0f, channel));
        } else if (kind == 0x80 || kind == 0x90) {
            events.events.push_back(vst3host::EventList::noteOff(m.frameOffset, m.data1, m.data2 / 127.0f, channel));
        } else if (kind == 0xB0 || kind == 0xD0 || kind == 0xE0) {
            // Controllers travel as parameters, looked up through the MIDI mapping.
            const int16 number = static_cast<int16>(kind == 0xB0   ? int(m.data1)
                                                    : kind == 0xD0 ? int(kAfterTouch)
                                                                   : int(kPitchBend));
            // A controller takes its value from data2. Channel pressure takes it from data1. Pitch
            // bend joins data2 (high 7 bits) and data1 (low 7 bits), so the centre position
            // 0x40/0x00 gives 8192/16383, about 0.50003.
            const double value = kind == 0xB0   ? m.data2 / 127.0
                                 : kind == 0xD0 ? m.data1 / 127.0
                                                : ((m.data2 << 7) | m.data1) / 16383.0;
            ParamID id;
            // The lookup always uses bus 0. Without a mapping, or with no assignment for this
            // number, the message is dropped. Poly pressure and program change never reach here.
            if (mapping && mapping->getMidiControllerAssignment(0, channel, number, id) == kResultOk)
                changes.add(id, m.frameOffset, value);
        }
    }

    // The dlopen handle; it is closed last in close.
    void* library = nullptr;
    bool (*moduleExit)() = nullptr;
    bool entered = false;
    bool active = false;
    IPluginFactory* factory = nullptr;
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    IMidiMapping* mapping = nullptr;
    // Both are handed to the plug-in by address, so they must live as long as the instance;
    // members of the driver do.
    vst3host::HostContext context;
    vst3host::ComponentHandler handler;
    int maxFrames = 0;
    // The sample position sent as projectTimeSamples; it is reset by open.
    int64 position = 0;
};

}  // namespace

// Returns the driver empty; open must be called before it makes any sound.
std::unique_ptr<HostDriver> makeVst3Driver() { return std::make_unique<Vst3Driver>(); }

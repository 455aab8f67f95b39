// Construction, initialize/terminate, buses, parameters, MIDI mapping and the
// host callbacks of the wrapper.
#include <cstdio>
#include <cstring>
#include <new>

#include "vst3/VST3WrapperEffect.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int32 kControllersPerChannel = kCountCtrlNumber;  // 0-127, pressure, pitch bend
constexpr int32 kControllersPerPort = 16 * kControllersPerChannel;

struct Name128 {
    String128 text;
};

Name128 formatName(const char* format, int a = 0, int b = 0, int c = 0) {
    char narrow[128];
    std::snprintf(narrow, sizeof narrow, format, a, b, c);
    Name128 name;
    widenString(name.text, narrow, 128);
    return name;
}

int32 countBits(uint32 mask) { return __builtin_popcount(mask); }

}  // namespace

// The instrument is not created here; initialize makes it through the stored factory, so a wrapper
// that is never initialized owns only the two event buffers of kMaxBlockEvents entries each.
VST3WrapperEffect::VST3WrapperEffect(ToolkitFactory factory)
    : makePlugin(factory),
      latencyNotifier(LatencyNotify, this),
      pendingEvents(new MidiEvent[kMaxBlockEvents]),
      sortScratch(new MidiEvent[kMaxBlockEvents]) {}

VST3WrapperEffect::~VST3WrapperEffect() {
    // The notifier is stopped before the instrument is destroyed, so no latency notification runs
    // against a destroyed instrument.
    latencyNotifier.stop();
    // A host that releases without terminate would otherwise leak the instrument.
    if (plugin) plugin->destroy();
    plugin = nullptr;
}

// Nothrow new only covers the wrapper itself; the function try block catches anything thrown while
// the constructor allocates its event buffers, so the factory returns null instead of throwing.
FUnknown* VST3WrapperEffect::createInstance(void*) try {
    auto* wrapper = new (std::nothrow) VST3WrapperEffect(createToolkitPlugin);
    if (!wrapper) return nullptr;
    return wrapper->processorFace();
} catch (...) {
    return nullptr;
}

tresult VST3WrapperEffect::queryInterface(const TUID iid, void** obj) {
    if (obj && IMidiMapping::iid.equals(iid)) {
        // The returned pointer counts as a reference, so it is added before handing it out, as for
        // interfaces the base returns.
        addRef();
        *obj = midiMappingFace();
        return kResultOk;
    }
    return SingleComponentEffect::queryInterface(iid, obj);
}

tresult VST3WrapperEffect::initialize(FUnknown* context) {
    // The base only sees a kept context; a host that passes none must not get
    // a second instrument and a second set of buses and parameters.
    if (plugin) return kResultFalse;
    // The base is initialized first; if no instrument can be made, the base is terminated again so
    // initialize leaves no half-set-up state.
    tresult result = SingleComponentEffect::initialize(context);
    if (result != kResultOk) return result;
    try {
        plugin = makePlugin ? makePlugin() : nullptr;
        if (!plugin) {
            SingleComponentEffect::terminate();
            return kResultFalse;
        }
        // Each callback gets this wrapper as its context, and the static handlers below cast it
        // back.
        plugin->setCallback(CALLBACK_AUTOMATE_START, OnBeginGesture, this);
        plugin->setCallback(CALLBACK_AUTOMATE_END, OnEndGesture, this);
        plugin->setCallback(CALLBACK_PARAMETER_CHANGED, OnParameterChanged, this);
        plugin->setCallback(CALLBACK_REFRESH, OnRefreshRequest, this);

        int inMask = 0, outMask = 0, outBuses = 0;
        plugin->getChannelConfig(&inMask, &outMask, &outBuses);
        addAudioBuses(static_cast<uint32>(inMask), static_cast<uint32>(outMask), outBuses);

        int ports = plugin->getMidiInputs();
        // A single port gets an unnumbered name; otherwise ports are numbered from 1, and a zero
        // or negative count adds no event input. Each input carries 16 channels.
        if (ports == 1) {
            addEventInput(formatName("MIDI In").text, 16);
        } else {
            for (int p = 1; p <= ports; ++p) addEventInput(formatName("MIDI In %d", p).text, 16);
        }
        addParameters();
        return kResultOk;
    } catch (...) {
        // terminate undoes whatever was set up before the throw: it destroys the instrument if one
        // exists and terminates the base.
        terminate();
        return kOutOfMemory;
    }
}

// One input bus carries every channel of inMask, and outBuses output buses each carry outMask.
// Names count channels across buses: with a two-channel mask, bus 2 is "Out 3/4"; with six
// channels, bus 2 is "Out 7-12".
void VST3WrapperEffect::addAudioBuses(uint32 inMask, uint32 outMask, int32 outBuses) {
    int32 nIn = countBits(inMask);
    if (nIn > 0) {
        Name128 name = nIn == 1 ? formatName("In 1") : nIn == 2 ? formatName("In 1/2") : formatName("In 1-%d", nIn);
        addAudioInput(name.text, ChannelMaskToSpeakerArrangement(inMask));
    }
    int32 nOut = countBits(outMask);
    if (nOut > 0) {
        for (int32 b = 1; b <= outBuses; ++b) {
            Name128 name = nOut == 1   ? formatName("Out %d", b)
                           : nOut == 2 ? formatName("Out %d/%d", 2 * b - 1, 2 * b)
                                       : formatName("Out %d-%d", (b - 1) * nOut + 1, b * nOut);
            addAudioOutput(name.text, ChannelMaskToSpeakerArrangement(outMask));
        }
    }
}

// IDs are laid out as instrument parameters 0 to count-1, then one dummy per controller of each
// channel of each port, then Bypass last; getMidiControllerAssignment computes IDs from this same
// layout.
void VST3WrapperEffect::addParameters() {
    const int32 count = plugin->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        String128 title;
        widenString(title, plugin->getParameterName(i), 128);
        parameters.addParameter(title, nullptr, 0, plugin->getParameterDefault(i), ParameterInfo::kCanAutomate, i);
    }
    // A negative port count is treated as zero, which leaves no dummies and a zero-length
    // controller array.
    const int32 ports = plugin->getMidiInputs() > 0 ? plugin->getMidiInputs() : 0;
    int32 id = count;
    for (int32 p = 0; p < ports; ++p) {
        for (int32 c = 0; c < 16; ++c) {
            for (int32 k = 0; k < kControllersPerChannel; ++k, ++id) {
                Name128 title =
                    ports == 1 ? formatName("Dummy %d-%d", c + 1, k) : formatName("Dummy %d-%d-%d", p + 1, c + 1, k);
                parameters.addParameter(title.text, nullptr, 0, 0.0, ParameterInfo::kCanAutomate, id);
            }
        }
    }
    controllerCount = ports * kControllersPerPort;
    // reset replaces any arrays from an earlier call; both start at zero so the first controller
    // values compare equal to what has been heard.
    controllerValues.reset(new std::atomic<double>[static_cast<size_t>(controllerCount)]);
    heardValues.reset(new double[static_cast<size_t>(controllerCount)]);
    for (int32 i = 0; i < controllerCount; ++i) {
        controllerValues[i].store(0.0, std::memory_order_relaxed);
        heardValues[i] = 0.0;
    }
    bypassId = static_cast<ParamID>(count + controllerCount);
    parameters.addParameter(formatName("Bypass").text, nullptr, 0, 0.0,
                            ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass, static_cast<int32>(bypassId));
}

tresult VST3WrapperEffect::terminate() try {
    // Hosts terminate once per face; the second call finds nothing to end.
    latencyNotifier.stop();
    if (plugin) {
        // The member is cleared before destroy, so a repeated terminate or the destructor finds
        // null and never destroys the instrument twice.
        PluginInterface* ending = plugin;
        plugin = nullptr;
        ending->destroy();
    }
    return SingleComponentEffect::terminate();
} catch (...) {
    return kInternalError;
}

// The ID matches the order of addParameters. With 10 instrument parameters, bus 0, channel 1 and
// controller 7, it is 10 + 1 * kControllersPerChannel + 7.
tresult VST3WrapperEffect::getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber controller,
                                                       ParamID& id) try {
    if (!plugin) return kResultFalse;
    const int32 ports = plugin->getMidiInputs();
    if (busIndex < 0 || busIndex >= ports || channel < 0 || channel > 15 || controller < 0 ||
        controller >= kControllersPerChannel)
        return kResultFalse;
    id = static_cast<ParamID>(plugin->getParameterCount() + (busIndex * 16 + channel) * kControllersPerChannel +
                              controller);
    return kResultOk;
} catch (...) {
    return kInternalError;
}

uint32 VST3WrapperEffect::SpeakerArrangementToChannelMask(SpeakerArrangement arrangement) {
    // Mono maps to mask 4, and ChannelMaskToSpeakerArrangement maps 4 back to mono. For other
    // arrangements, bits 0-18 are kept and bits 20-27 move down to bits 19-26.
    if (arrangement == SpeakerArr::kMono) return 4;
    return static_cast<uint32>((arrangement & 0x7FFFF) | (((arrangement >> 20) & 0xFF) << 19));
}

SpeakerArrangement VST3WrapperEffect::ChannelMaskToSpeakerArrangement(uint32 mask) {
    if (mask == 4) return SpeakerArr::kMono;
    return static_cast<SpeakerArrangement>(mask & 0x7FFFF) |
           (static_cast<SpeakerArrangement>((mask >> 19) & 0xFF) << 20);
}

tresult VST3WrapperEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                              int32 numOuts) try {
    // At most one input bus is accepted, and every output bus must share the first bus's
    // arrangement, because the instrument takes one output mask plus a bus count.
    if (!plugin || numIns < 0 || numOuts < 0 || numIns > 1) return kResultFalse;
    if ((numIns == 1 && !inputs) || (numOuts > 0 && !outputs)) return kResultFalse;
    for (int32 i = 1; i < numOuts; ++i) {
        if (outputs[i] != outputs[0]) return kResultFalse;
    }
    const uint32 inMask = numIns == 1 ? SpeakerArrangementToChannelMask(inputs[0]) : 0;
    const uint32 outMask = numOuts >= 1 ? SpeakerArrangementToChannelMask(outputs[0]) : 0;
    const int32 nIn = countBits(inMask), nOut = countBits(outMask);
    if (plugin->canSetChannelConfig(static_cast<int>(inMask), static_cast<int>(outMask), numOuts)) {
        plugin->setChannelConfig(static_cast<int>(inMask), static_cast<int>(outMask), numOuts);
    } else if (nIn == 1 && nOut >= 1 && numOuts == 1) {
        const int fallbackOut = nOut < 3 ? 3 : static_cast<int>(outMask);
        if (!plugin->canSetChannelConfig(3, fallbackOut, 1)) return kResultFalse;
        plugin->setChannelConfig(3, fallbackOut, 1);
    } else {
        return kResultFalse;
    }
    // The buses are rebuilt from the requested masks rather than from the fallback masks.
    removeAudioBusses();
    addAudioBuses(inMask, outMask, numOuts);
    return kResultOk;
} catch (...) {
    return kInternalError;
}

int VST3WrapperEffect::OnBeginGesture(PluginInterface*, void* context, const char*, void* payload, int size, int) try {
    // The payload's first four bytes hold the parameter index; memcpy reads them without alignment
    // assumptions. The handler returns 1 when it acts and 0 on bad input or a throw.
    if (!context || !payload || size < 4) return 0;
    int32 index;
    std::memcpy(&index, payload, sizeof index);
    static_cast<VST3WrapperEffect*>(context)->beginEdit(static_cast<ParamID>(index));
    return 1;
} catch (...) {
    return 0;
}

// This mirrors OnBeginGesture: the index is used directly as the ParamID, which fits the
// instrument-parameter range 0 to count-1.
int VST3WrapperEffect::OnEndGesture(PluginInterface*, void* context, const char*, void* payload, int size, int) try {
    if (!context || !payload || size < 4) return 0;
    int32 index;
    std::memcpy(&index, payload, sizeof index);
    static_cast<VST3WrapperEffect*>(context)->endEdit(static_cast<ParamID>(index));
    return 1;
} catch (...) {
    return 0;
}

int VST3WrapperEffect::OnParameterChanged(PluginInterface*, void* context, const char*, void* payload, int size,
                                          int) try {
    // The whole ParameterChange is copied out before use, and a payload smaller than the struct is
    // refused.
    if (!context || !payload || size < static_cast<int>(sizeof(ParameterChange))) return 0;
    auto* wrapper = static_cast<VST3WrapperEffect*>(context);
    ParameterChange change;
    std::memcpy(&change, payload, sizeof change);
    // Changes the host made itself are not echoed back.
    if (wrapper->hostSetDepth.load() > 0 || change.index == -1) return 1;
    wrapper->performEdit(static_cast<ParamID>(change.index), static_cast<double>(change.value));
    return 1;
} catch (...) {
    return 0;
}

// Refresh requests are acknowledged without doing anything.
int VST3WrapperEffect::OnRefreshRequest(PluginInterface*, void*, const char*, void*, int, int) { return 1; }

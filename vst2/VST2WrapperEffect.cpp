// Construction, entry, toolkit callbacks, speaker arrangements and pins.
#include "vst2/VST2WrapperEffect.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// Pairs a toolkit channel mask with the VST speaker-arrangement type that both conversion
// functions below look up in kMaskTypes.
struct MaskType {
    int32_t mask;
    int32_t type;
};

// Lookups scan this table in order and take the first match, so a mask or a type listed twice
// would resolve to its earliest entry.
const MaskType kMaskTypes[] = {
    {0x0, kSpeakerArrEmpty},        {0x4, kSpeakerArrMono},          {0x3, kSpeakerArrStereo},
    {0x7, kSpeakerArr30Cine},       {0x103, kSpeakerArr30Music},     {0xF, kSpeakerArr31Cine},
    {0x10B, kSpeakerArr31Music},    {0x107, kSpeakerArr40Cine},      {0x33, kSpeakerArr40Music},
    {0x10F, kSpeakerArr41Cine},     {0x3B, kSpeakerArr41Music},      {0x37, kSpeakerArr50},
    {0x3F, kSpeakerArr51},          {0x137, kSpeakerArr60Cine},      {0x633, kSpeakerArr60Music},
    {0x13F, kSpeakerArr61Cine},     {0x63B, kSpeakerArr61Music},     {0xF7, kSpeakerArr70Cine},
    {0x637, kSpeakerArr70Music},    {0xFF, kSpeakerArr71Cine},       {0x63F, kSpeakerArr71Music},
    {0x1F7, kSpeakerArr80Cine},     {0x737, kSpeakerArr80Music},     {0x1FF, kSpeakerArr81Cine},
    {0x73F, kSpeakerArr81Music},    {0x6F03F, kSpeakerArr102},
};

// These two masks are what VstArrangementTypeToChannelMask returns for a type missing from the
// table, chosen by whether its channel count is odd.
constexpr int32_t kMonoMask = 0x4;
constexpr int32_t kStereoMask = 0x3;

// Used in the constructor's base-class initializer, before any member exists, so a null instrument
// is rejected there with an exception.
VstInt32 parameterCountOf(PluginInterface* plugin) {
    if (!plugin) throw std::invalid_argument("no instrument object");
    return plugin->getParameterCount();
}

}  // namespace

// Counts set bits; shifting an unsigned copy lets a negative mask end the loop. A mask with bits 0
// and 2 set counts 2.
int32_t ChannelMaskChannelCount(int32_t mask) {
    int32_t count = 0;
    for (uint32_t bits = static_cast<uint32_t>(mask); bits; bits >>= 1) count += bits & 1;
    return count;
}

// A mask not in the table falls back by its bit count: three set bits gives the mono type, four
// gives the stereo type.
int32_t ChannelMaskToVstArrangementType(int32_t mask) {
    for (const MaskType& entry : kMaskTypes)
        if (entry.mask == mask) return entry.type;
    return (ChannelMaskChannelCount(mask) & 1) ? kSpeakerArrMono : kSpeakerArrStereo;
}

// A null block gives mask 0. An unlisted type falls back by channel parity, so a 3-channel block
// of unknown type yields the mono mask, whose count of 1 setSpeakerArrangement then refuses.
int32_t VstArrangementTypeToChannelMask(const VstSpeakerArrangement* arrangement) {
    if (!arrangement) return 0;
    for (const MaskType& entry : kMaskTypes)
        if (entry.type == arrangement->type) return entry.mask;
    return (arrangement->numChannels & 1) ? kMonoMask : kStereoMask;
}

// Until the wrapper is built, the instrument belongs to this function, so every exception after
// the factory call ends with the instrument destroyed and null returned.
AEffect* VST2WrapperEffect::createEffect(audioMasterCallback audioMaster, PluginInterface* (*factory)()) {
    if (!audioMaster || !factory) return nullptr;
    PluginInterface* plugin = nullptr;
    try {
        // A host that answers version 0 gets no effect, and the factory is never called.
        if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
        plugin = factory();
        if (!plugin) return nullptr;
        VST2WrapperEffect* effect = new VST2WrapperEffect(audioMaster, plugin);
        // The host holds only the AEffect; the wrapper behind it lives until the destructor runs.
        return effect->getAeffect();
    } catch (...) {
        // The wrapper never took the instrument over.
        if (plugin) try {
                plugin->destroy();
            } catch (...) {
            }
        return nullptr;
    }
}

// The constructor declares one program. Its parameter count comes from the instrument through
// parameterCountOf.
VST2WrapperEffect::VST2WrapperEffect(audioMasterCallback audioMaster, PluginInterface* plugin)
    : AudioEffectX(audioMaster, 1, parameterCountOf(plugin)),
      plugin(plugin),
      hostSetDepth(0),
      lastLatency(0),
      inputArrangement(nullptr),
      outputArrangement(nullptr),
      latencyNotifier(LatencyNotify, this) {
    cEffect.version = kVendorVersion;

    // Each callback gets this wrapper as its context, which the static handlers below cast back.
    plugin->setCallback(CALLBACK_AUTOMATE_START, OnBeginGesture, this);
    plugin->setCallback(CALLBACK_AUTOMATE_END, OnEndGesture, this);
    plugin->setCallback(CALLBACK_PARAMETER_CHANGED, OnParameterChanged, this);
    plugin->setCallback(CALLBACK_REFRESH, OnRefreshRequest, this);

    try {
        uint32_t id = 0;
        // An instrument that writes its own ID through the extension keeps it. Otherwise the ID is
        // built from the bytes of its name and mixed with a four-character code.
        if (!plugin->extension("vstuid", &id, sizeof id, EXT_WRITE)) {
            id = 0;
            if (const char* name = plugin->getName())
                for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c; ++c)
                    id = (id >> 24) ^ *c;
            id ^= static_cast<uint32_t>(vstFourCC('z', 'e', 'l', 'v'));
        }
        cEffect.uniqueID = static_cast<VstInt32>(id);

        if (plugin->wantsMidi()) wantEvents(1);

        cEffect.numInputs = plugin->getInputs();
        cEffect.numOutputs = plugin->getOutputs();

        int inputMask = 0;
        int outputMask = 0;
        plugin->getChannelConfig(&inputMask, &outputMask, nullptr);
        // The type is set only when the block was allocated; the channel count is that of the
        // instrument's mask.
        if (allocateArrangement(&inputArrangement, ChannelMaskChannelCount(inputMask)))
            inputArrangement->type = ChannelMaskToVstArrangementType(inputMask);
        if (allocateArrangement(&outputArrangement, ChannelMaskChannelCount(outputMask)))
            outputArrangement->type = ChannelMaskToVstArrangementType(outputMask);

        canProcessReplacing(true);
        canDoubleReplacing(false);
        hasVu(false);
        hasClip(false);
        isSynth(plugin->isSynth());
        noTail(false);
        setInitialDelay(plugin->getLatency());
        programsAreChunks(true);
    } catch (...) {
        deallocateArrangement(&inputArrangement);
        deallocateArrangement(&outputArrangement);
        throw;
    }
}

VST2WrapperEffect::~VST2WrapperEffect() {
    // The notifier stops first, so its thread cannot call ioChanged while the effect is being torn
    // down.
    latencyNotifier.stop();
    if (editor) {
        delete editor;
        setEditor(nullptr);
    }
    deallocateArrangement(&inputArrangement);
    deallocateArrangement(&outputArrangement);
    // The instrument is destroyed last, after everything that could still call into it.
    if (plugin) {
        plugin->destroy();
        plugin = nullptr;
    }
}

// Toolkit callbacks.

int VST2WrapperEffect::OnBeginGesture(PluginInterface*, void* context, const char*, void* payload, int size, int) {
    // The payload must hold at least a 4-byte parameter index. memcpy reads it without assuming
    // alignment, and a short or null payload returns 0.
    if (size < 4 || !payload || !context) return 0;
    int32_t index;
    std::memcpy(&index, payload, sizeof index);
    static_cast<VST2WrapperEffect*>(context)->beginEdit(index);
    return 1;
}

int VST2WrapperEffect::OnEndGesture(PluginInterface*, void* context, const char*, void* payload, int size, int) {
    if (size < 4 || !payload || !context) return 0;
    int32_t index;
    std::memcpy(&index, payload, sizeof index);
    static_cast<VST2WrapperEffect*>(context)->endEdit(index);
    return 1;
}

int VST2WrapperEffect::OnParameterChanged(PluginInterface*, void* context, const char*, void* payload, int size,
                                          int) {
    auto* self = static_cast<VST2WrapperEffect*>(context);
    // A positive hostSetDepth means setParameter is running, so the change came from the host and
    // is not echoed back. Ignored changes still return 1.
    if (!self || !self->audioMaster || self->hostSetDepth.load() > 0) return 1;
    if (!payload || size < static_cast<int>(sizeof(ParameterChange))) return 1;
    ParameterChange change;
    std::memcpy(&change, payload, sizeof change);
    // Index -1 carries no single parameter and is not forwarded.
    if (change.index == -1) return 1;
    // Straight to the host: setParameterAutomated would set the toolkit again.
    self->audioMaster(&self->cEffect, audioMasterAutomate, change.index, 0, nullptr, change.value);
    return 1;
}

// Refresh requests are acknowledged and ignored.
int VST2WrapperEffect::OnRefreshRequest(PluginInterface*, void*, const char*, void*, int, int) { return 1; }

// Speaker arrangements.

bool VST2WrapperEffect::getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output) {
    // Hands out the wrapper's own blocks; the host must not free them.
    if (input) *input = inputArrangement;
    if (output) *output = outputArrangement;
    return true;
}

bool VST2WrapperEffect::acceptArrangements(int32_t inMask, int32_t outMask, int32_t buses,
                                           VstSpeakerArrangement* input, VstSpeakerArrangement* output) {
    // The instrument is asked before it is changed, so a refused layout leaves both its
    // configuration and the stored blocks untouched.
    if (!plugin->canSetChannelConfig(inMask, outMask, buses)) return false;
    plugin->setChannelConfig(inMask, outMask, buses);
    matchArrangement(&inputArrangement, input);
    matchArrangement(&outputArrangement, output);
    return true;
}

bool VST2WrapperEffect::setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) {
    if (!input || !output) return false;
    // A layout wider than the pins declared at construction is refused.
    if (input->numChannels > cEffect.numInputs || output->numChannels > cEffect.numOutputs) return false;
    int32_t inMask = VstArrangementTypeToChannelMask(input);
    int32_t outMask = VstArrangementTypeToChannelMask(output);
    int32_t inCount = ChannelMaskChannelCount(inMask);
    int32_t outCount = ChannelMaskChannelCount(outMask);
    // A block whose channel count disagrees with its type would later size
    // the pin labels and the copied arrangement: refuse it.
    if (input->numChannels != inCount || output->numChannels != outCount) return false;

    // Bus counts are tried from the largest that fits kMaxChannels down to 0. For a stereo output,
    // the count of 2 starts the loop at 128.
    for (int32_t buses = outMask ? kMaxChannels / outCount : 0; buses >= 0; --buses)
        if (acceptArrangements(inMask, outMask, buses, input, output)) return true;

    // A mono input is offered to the instrument as stereo in, with stereo out for up to two output
    // channels. The stored input block stays mono, so processReplacing feeds host input 0 to every
    // toolkit input.
    if (inCount == 1 && outCount >= 1) {
        int32_t fallbackOut = outCount <= 2 ? kStereoMask : outMask;
        if (acceptArrangements(kStereoMask, fallbackOut, 1, input, output)) return true;
    }
    return false;
}

// Pins.

bool VST2WrapperEffect::pinProperties(VstInt32 index, VstPinProperties* p, VstInt32 pins,
                                      const VstSpeakerArrangement* arrangement, const char* name,
                                      const char* shortName) {
    // Pins outside the declared range fail. Every pin in range is active, but only those that open
    // a bus get labels.
    if (!p || index < 0 || index >= pins) return false;
    int n = arrangement ? arrangement->numChannels : 0;
    p->flags = kVstPinIsActive;
    // Only the first pin of each bus carries a label; a bus without
    // channels labels none.
    if (n <= 0 || index % n != 0) return true;
    // Labels are 1-based. With n=2, index 2 becomes "In 3/4" and "I3/4" with the stereo flag, and
    // index 3 is left unlabeled. With n=6, index 0 becomes "Out 1-6".
    int k = index + 1;
    char label[64];
    char shortLabel[64];
    if (n == 1) {
        std::snprintf(label, sizeof label, "%s %d", name, k);
        std::snprintf(shortLabel, sizeof shortLabel, "%s%d", shortName, k);
    } else if (n == 2) {
        std::snprintf(label, sizeof label, "%s %d/%d", name, k, index + 2);
        std::snprintf(shortLabel, sizeof shortLabel, "%s%d/%d", shortName, k, index + 2);
        p->flags |= kVstPinIsStereo;
    } else {
        std::snprintf(label, sizeof label, "%s %d-%d", name, k, index + n);
        std::snprintf(shortLabel, sizeof shortLabel, "%s%d-%d", shortName, k, index + n);
    }
    // Each label is copied with one byte kept back from the field's size.
    vstCopyText(p->label, label, sizeof p->label - 1);
    vstCopyText(p->shortLabel, shortLabel, sizeof p->shortLabel - 1);
    p->flags |= kVstPinUseSpeaker;
    p->arrangementType = arrangement->type;
    return true;
}

bool VST2WrapperEffect::getInputProperties(VstInt32 index, VstPinProperties* properties) {
    return pinProperties(index, properties, cEffect.numInputs, inputArrangement, "In", "I");
}

bool VST2WrapperEffect::getOutputProperties(VstInt32 index, VstPinProperties* properties) {
    return pinProperties(index, properties, cEffect.numOutputs, outputArrangement, "Out", "O");
}

// Channel configurations, layout tables, the unit's elements and the
// negotiation that settles the configuration handed to the instrument.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "AUWrapperElements.h"

namespace {

// Channel masks the unit offers, grouped by channel count: every mask in kMasksN has exactly N
// bits set, so kMasks4 holds five four-channel masks and kMasks0 holds only the empty mask, used
// for an instrument without input.
constexpr uint32_t kMasks0[] = {0x0};
constexpr uint32_t kMasks1[] = {0x4};
constexpr uint32_t kMasks2[] = {0x3, 0xC};
constexpr uint32_t kMasks3[] = {0x7, 0xB, 0x103};
constexpr uint32_t kMasks4[] = {0x33, 0xF, 0x10B, 0x107, 0x780000};
constexpr uint32_t kMasks5[] = {0x37, 0x10F, 0x3B};
constexpr uint32_t kMasks6[] = {0x3F, 0x137};
constexpr uint32_t kMasks7[] = {0x13F, 0xF7, 0x637, 0x6000037};
constexpr uint32_t kMasks8[] = {0xFF, 0x600003F, 0x6000137, 0x2D033};
// Indexed by channel count 0 to 8; ChannelMasksForChannelCount checks the count before indexing.
constexpr std::span<const uint32_t> kMasksByCount[] = {kMasks0, kMasks1, kMasks2, kMasks3, kMasks4,
                                                       kMasks5, kMasks6, kMasks7, kMasks8};

using Tag = AUWrapper::LayoutTagInfo;
// Each entry pairs a layout tag with the mask it carries, then an order length and up to eight
// host buffer indices. NegotiateChannelConfig copies the order into outputChannelOrder and
// RenderBus writes instrument channel j into host buffer order[j]; with {1, 2, 0}, channel 0 lands
// in buffer 1, channel 1 in buffer 2 and channel 2 in buffer 0. A length of 0 keeps the identity
// order. Several tags may share one mask.
constexpr Tag kLayoutTags[] = {
    {0x640001, 0x4, 0, {}},
    {0x650002, 0x3, 0, {}},
    {0x950002, 0xC, 0, {}},
    {0x710003, 0x7, 0, {}},
    {0x720003, 0x7, 3, {1, 2, 0}},
    {0x960003, 0x7, 3, {0, 2, 1}},
    {0x850003, 0xB, 0, {}},
    {0x830003, 0x103, 0, {}},
    {0x6C0004, 0x33, 0, {}},
    {0x840004, 0x33, 0, {}},
    {0x880004, 0xF, 0, {}},
    {0x980004, 0xF, 3, {0, 2, 1}},
    {0x860004, 0x10B, 0, {}},
    {0x990004, 0x10B, 4, {0, 1, 3, 2}},
    {0x730004, 0x107, 0, {}},
    {0x740004, 0x107, 3, {1, 2, 0}},
    {0x970004, 0x107, 3, {0, 2, 1}},
    {0x6B0004, 0x780000, 0, {}},
    {0x750005, 0x37, 0, {}},
    {0x760005, 0x37, 5, {0, 1, 4, 2, 3}},
    {0x770005, 0x37, 3, {0, 2, 1}},
    {0x780005, 0x37, 3, {1, 2, 0}},
    {0x870005, 0x3B, 0, {}},
    {0x8A0005, 0x3B, 5, {0, 1, 4, 2, 3}},
    {0x890005, 0x10F, 0, {}},
    {0x9A0005, 0x10F, 5, {0, 2, 1, 4, 3}},
    {0x790006, 0x3F, 0, {}},
    {0x7A0006, 0x3F, 6, {0, 1, 4, 5, 2, 3}},
    {0x7B0006, 0x3F, 6, {0, 2, 1, 5, 3, 4}},
    {0x7C0006, 0x3F, 6, {1, 2, 0, 5, 3, 4}},
    {0x8B0006, 0x137, 5, {0, 1, 4, 2, 3}},
    {0x8D0006, 0x137, 3, {1, 2, 0}},
    {0x7D0007, 0x13F, 0, {}},
    {0x8E0007, 0x13F, 7, {1, 2, 0, 6, 3, 4, 5}},
    {0x940007, 0xF7, 5, {0, 1, 4, 2, 3}},
    {0x8C0007, 0x637, 5, {0, 1, 4, 2, 3}},
    {0x8F0007, 0x6000037, 3, {1, 2, 0}},
    {0x7E0008, 0xFF, 0, {}},
    {0x7F0008, 0xFF, 8, {3, 4, 0, 7, 5, 6, 1, 2}},
    {0x810008, 0xFF, 6, {0, 1, 4, 5, 2, 3}},
    {0x800008, 0x600003F, 0, {}},
    {0x900008, 0x6000137, 8, {1, 2, 0, 3, 4, 7, 5, 6}},
    {0x700008, 0x2D033, 0, {}},
};

// Pairs a mask with the single tag chosen for it when only the mask is known.
struct MaskTag {
    uint32_t mask;
    AudioChannelLayoutTag tag;
};
// Holds each non-zero mask of the kMasks tables exactly once, and every pair also appears in
// kLayoutTags, so a listed mask mapped to its tag and back gives the same mask. The tag is mostly
// the first kLayoutTags entry for that mask; for 0x37 it is the second one, which reorders five
// channels.
constexpr MaskTag kTagForMask[] = {
    {0x4, 0x640001},      {0x3, 0x650002},       {0xC, 0x950002},       {0x7, 0x710003},     {0xB, 0x850003},
    {0x103, 0x830003},    {0x33, 0x6C0004},      {0xF, 0x880004},       {0x10B, 0x860004},   {0x107, 0x730004},
    {0x780000, 0x6B0004}, {0x37, 0x760005},      {0x3B, 0x870005},      {0x10F, 0x890005},   {0x3F, 0x790006},
    {0x137, 0x8B0006},    {0x13F, 0x7D0007},     {0xF7, 0x940007},      {0x637, 0x8C0007},   {0x6000037, 0x8F0007},
    {0xFF, 0x7E0008},     {0x600003F, 0x800008}, {0x6000137, 0x900008}, {0x2D033, 0x700008},
};

// Channel count of a mask; 0x10B, for instance, has four bits set and so describes four channels.
int bits(uint32_t mask) { return std::popcount(mask); }

// Bytes of one sample word of a format.
UInt32 sampleWordSize(const AudioStreamBasicDescription& f) {
    // In non-interleaved linear PCM each buffer carries one channel, so the bytes per frame
    // already are one sample's bytes.
    if (f.mFormatID == kAudioFormatLinearPCM && (f.mFormatFlags & kAudioFormatFlagIsNonInterleaved))
        return f.mBytesPerFrame;
    // Otherwise the frame is split evenly across channels, 8 bytes over 2 channels giving 4; the
    // third test skips a quotient of 0, as with 1 byte over 2 channels.
    if (f.mBytesPerFrame && f.mChannelsPerFrame && f.mBytesPerFrame / f.mChannelsPerFrame)
        return f.mBytesPerFrame / f.mChannelsPerFrame;
    // With no usable frame size the bits are rounded up to whole bytes: 24 bits give (24 + 7) / 8
    // = 3.
    return (f.mBitsPerChannel + 7) / 8;
}

// Compares every field of the description except mReserved, rates exactly; NegotiateChannelConfig
// uses it to require one format across all output buses.
bool sameFormat(const AudioStreamBasicDescription& a, const AudioStreamBasicDescription& b) {
    return a.mSampleRate == b.mSampleRate && a.mFormatID == b.mFormatID && a.mFormatFlags == b.mFormatFlags &&
           a.mBytesPerPacket == b.mBytesPerPacket && a.mFramesPerPacket == b.mFramesPerPacket &&
           a.mBytesPerFrame == b.mBytesPerFrame && a.mChannelsPerFrame == b.mChannelsPerFrame &&
           a.mBitsPerChannel == b.mBitsPerChannel;
}

}  // namespace

// ---- tables

std::span<const uint32_t> AUWrapper::ChannelMasksForChannelCount(int channels) {
    // Counts outside 0 to 8 give an empty span, so loops over the result do nothing.
    if (channels < 0 || channels > 8) return {};
    return kMasksByCount[channels];
}

// Collects, in table order, every tag in kLayoutTags whose mask equals the given one; an unlisted
// mask gives an empty vector.
std::vector<AudioChannelLayoutTag> AUWrapper::LayoutTagsForChannelMask(uint32_t mask) {
    std::vector<AudioChannelLayoutTag> tags;
    for (const Tag& t : kLayoutTags)
        if (t.mask == mask) tags.push_back(t.tag);
    return tags;
}

// Returns a pointer into the static table, valid for the program's life, or null for a tag it does
// not hold.
const AUWrapper::LayoutTagInfo* AUWrapper::FindLayoutTag(AudioChannelLayoutTag tag) {
    for (const Tag& t : kLayoutTags)
        if (t.tag == tag) return &t;
    return nullptr;
}

// An unknown tag gives mask 0, whose zero bit count then fails the channel-count checks of any
// element that has channels.
uint32_t AUWrapper::ChannelMaskForLayoutTag(AudioChannelLayoutTag tag) {
    const Tag* t = FindLayoutTag(tag);
    return t ? t->mask : 0;
}

// Mask 0 and any mask not in kTagForMask give kAudioChannelLayoutTag_Unknown.
AudioChannelLayoutTag AUWrapper::LayoutTagForChannelMask(uint32_t mask) {
    for (const MaskTag& m : kTagForMask)
        if (m.mask == mask) return m.tag;
    return kAudioChannelLayoutTag_Unknown;
}

// ---- elements

template <class Base, bool isInput>
AUWrapperIOElement<Base, isInput>::AUWrapperIOElement(AUWrapper* o, UInt32 i) : Base(o), owner(o), index(i) {
    // Clears the whole layout before naming a tag, so the fields other than the tag read as zero
    // when GetAudioChannelLayout copies it out.
    std::memset(&layout, 0, sizeof layout);
    layout.mChannelLayoutTag = kAudioChannelLayoutTag_Stereo;
}

// Accepts a channel count only if some configuration's SideMask has that many bits; the format is
// then stored, the element renamed and its layout set to the default tag of the first such
// configuration.
template <class Base, bool isInput>
OSStatus AUWrapperIOElement<Base, isInput>::SetStreamFormat(const AudioStreamBasicDescription& format) {
    const int n = int(format.mChannelsPerFrame);
    // The unit renders one buffer per channel. A refused format leaves the
    // element as it was, so the unit still initialises with what it had.
    if (n > 1 && !(format.mFormatFlags & kAudioFormatFlagIsNonInterleaved)) return kAudioUnitErr_FormatNotSupported;
    const AUWrapper::ChannelConfig* fits = nullptr;
    // The first match wins, so for a count shared by several masks the earliest collected
    // configuration sets the tag; ConfigureElements afterwards sets the tag for the instrument's
    // own mask.
    for (const AUWrapper::ChannelConfig& c : owner->channelConfigs) {
        if (bits(SideMask(c)) == n) {
            fits = &c;
            break;
        }
    }
    if (!fits) return kAudioUnitErr_FormatNotSupported;

    Base::SetStreamFormat(format);

    const char* side = isInput ? "In" : "Out";
    const int i = int(index);
    char name[64];
    // Names count channels from 1 across elements of equal width: output element 1 with 2 channels
    // is "Out 3/4", with 6 channels "Out 7-12", and mono input element 0 is "In 1".
    if (n == 1)
        std::snprintf(name, sizeof name, "%s %d", side, i + 1);
    else if (n == 2)
        std::snprintf(name, sizeof name, "%s %d/%d", side, 2 * i + 1, 2 * i + 2);
    else
        std::snprintf(name, sizeof name, "%s %d-%d", side, n * i + 1, n * i + n);
    // A name that fails to convert leaves the previous one; the created string is released after
    // SetName under the Core Foundation create rule.
    if (CFStringRef text = CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingASCII)) {
        this->SetName(text);
        CFRelease(text);
    }
    layout.mChannelLayoutTag = AUWrapper::LayoutTagForChannelMask(SideMask(*fits));
    return noErr;
}

// Outputs always need buffers to render into; an input needs one only when it is fed by a
// callback.
template <class Base, bool isInput>
bool AUWrapperIOElement<Base, isInput>::NeedsBufferSpace() const {
    if constexpr (isInput)
        return this->IsCallback();
    else
        return true;
}

// Called with null to learn the count and again with room for that many tags; the list is the
// union of tags for every configuration's SideMask, in first-seen order with duplicates dropped,
// so both calls give the same order.
template <class Base, bool isInput>
UInt32 AUWrapperIOElement<Base, isInput>::GetChannelLayoutTags(AudioChannelLayoutTag* outTags) {
    std::vector<AudioChannelLayoutTag> tags;
    for (const AUWrapper::ChannelConfig& c : owner->channelConfigs)
        for (AudioChannelLayoutTag t : AUWrapper::LayoutTagsForChannelMask(SideMask(c)))
            if (std::find(tags.begin(), tags.end(), t) == tags.end()) tags.push_back(t);
    if (outTags) std::copy(tags.begin(), tags.end(), outTags);
    return UInt32(tags.size());
}

// Copies the fixed-size layout and always reports it writable.
template <class Base, bool isInput>
UInt32 AUWrapperIOElement<Base, isInput>::GetAudioChannelLayout(AudioChannelLayout* outLayout, Boolean& outWritable) {
    if (outLayout) std::memcpy(outLayout, &layout, sizeof layout);
    outWritable = true;
    return sizeof layout;
}

// Only mChannelLayoutTag is read. The tag's mask must have as many bits as the element has
// channels and must be a SideMask some configuration offers; a 3-channel tag on a 2-channel
// element, or an unknown tag, is refused and leaves the stored tag alone.
template <class Base, bool isInput>
OSStatus AUWrapperIOElement<Base, isInput>::SetAudioChannelLayout(const AudioChannelLayout& newLayout) {
    uint32_t mask = AUWrapper::ChannelMaskForLayoutTag(newLayout.mChannelLayoutTag);
    if (bits(mask) != int(this->NumberChannels())) return kAudioUnitErr_FormatNotSupported;
    bool offered = std::any_of(owner->channelConfigs.begin(), owner->channelConfigs.end(),
                               [&](const AUWrapper::ChannelConfig& c) { return SideMask(c) == mask; });
    if (!offered) return kAudioUnitErr_FormatNotSupported;
    layout.mChannelLayoutTag = newLayout.mChannelLayoutTag;
    return noErr;
}

// Explicit instantiations, since the member templates are defined only in this file.
template class AUWrapperIOElement<AUInputElement, true>;
template class AUWrapperIOElement<AUOutputElement, false>;

// Input and output scopes get the wrapper's elements, which know their owner and index; other
// scopes fall to the base.
AUElement* AUWrapper::NewElement(AudioUnitScope scope, AudioUnitElement element) {
    if (scope == kAudioUnitScope_Input) return new AUWrapperInputElement(this, element);
    if (scope == kAudioUnitScope_Output) return new AUWrapperOutputElement(this, element);
    return MusicDeviceBase::NewElement(scope, element);
}

// Reports the channel-count pairs collected by CollectChannelConfigs; a null pointer asks for the
// count alone.
UInt32 AUWrapper::SupportedNumChannels(const AUChannelInfo** outInfo) {
    if (outInfo) *outInfo = channelInfos;
    return UInt32(channelInfoCount);
}

// Formats change only while uninitialized, because Initialize sizes the buffers and the instrument
// from them.
bool AUWrapper::StreamFormatWritable(AudioUnitScope, AudioUnitElement) { return !IsInitialized(); }

// ---- configurations

void AUWrapper::CollectChannelConfigs() {
    // Tests whether an in/out channel-count pair is already in channelInfos.
    auto listed = [this](int in, int out) {
        for (int i = 0; i < channelInfoCount; ++i)
            if (channelInfos[i].inChannels == in && channelInfos[i].outChannels == out) return true;
        return false;
    };
    // Appends a new pair only while channelInfos has room; pairs beyond its capacity are dropped.
    auto list = [&](int in, int out) {
        if (!listed(in, out) && channelInfoCount < int(std::size(channelInfos)))
            channelInfos[channelInfoCount++] = {SInt16(in), SInt16(out)};
    };

    const bool synth = plugin->isSynth();
    // A synth is asked about input count 0 only, whose one mask is 0; an effect about 1 to 8 input
    // channels.
    for (int inCount = synth ? 0 : 1; inCount <= (synth ? 0 : 8); ++inCount) {
        for (int outCount = 1; outCount <= 8; ++outCount) {
            // Bus counts run up to 256 divided by the width, so all buses together stay within 256
            // channels: 2-channel outputs give 0 to 128 buses, 129 queries per mask pair.
            const int maxBuses = 256 / outCount;
            for (uint32_t inMask : ChannelMasksForChannelCount(inCount)) {
                for (uint32_t outMask : ChannelMasksForChannelCount(outCount)) {
                    for (int buses = 0; buses <= maxBuses; ++buses) {
                        // Each accepted mask pair and bus count is kept; channelInfos gets only
                        // the channel counts, once per pair.
                        if (!plugin->canSetChannelConfig(int(inMask), int(outMask), buses)) continue;
                        channelConfigs.push_back({inMask, outMask, uint32_t(buses)});
                        list(inCount, outCount);
                    }
                }
            }
        }
    }

    // An effect that takes stereo also takes mono input, run as stereo.
    if (!synth && listed(2, 2)) {
        // The mono entries carry a single bus; NegotiateChannelConfig turns mono input back into
        // the stereo pair the instrument accepted.
        if (!listed(1, 1)) {
            if (plugin->canSetChannelConfig(0x3, 0x3, 1)) channelConfigs.push_back({0x4, 0x4, 1});
            list(1, 1);
        }
        if (!listed(1, 2)) {
            if (plugin->canSetChannelConfig(0x3, 0x3, 1)) channelConfigs.push_back({0x4, 0x3, 1});
            list(1, 2);
        }
    }
}

// Shapes the elements to the instrument's current configuration: one input when its input mask is
// non-zero and one output per bus it reports, a negative count giving none.
void AUWrapper::ConfigureElements() {
    CreateElements();
    int inMask = 0, outMask = 0, buses = 0;
    plugin->getChannelConfig(&inMask, &outMask, &buses);
    Inputs().SetNumberOfElements(inMask ? 1 : 0);
    Outputs().SetNumberOfElements(UInt32(std::max(buses, 0)));

    // The word size is read before the channel count changes, since sampleWordSize divides the old
    // bytes per frame by the old channel count; 8 bytes over 2 channels gives 4 bytes for each
    // non-interleaved buffer.
    auto configure = [](AUIOElement* element, uint32_t mask) {
        AudioStreamBasicDescription format = element->GetStreamFormat();
        UInt32 word = sampleWordSize(format);
        format.mChannelsPerFrame = UInt32(bits(mask));
        format.mFormatFlags |= kAudioFormatFlagIsNonInterleaved;
        format.mFramesPerPacket = 1;
        format.mBytesPerFrame = format.mBytesPerPacket = word;
        element->SetStreamFormat(format);
        AudioChannelLayout layout{};
        layout.mChannelLayoutTag = LayoutTagForChannelMask(mask);
        // Set after the format, since SetAudioChannelLayout compares the tag's bit count with the
        // channel count the format just set; this replaces the first-match tag SetStreamFormat
        // chose.
        element->SetAudioChannelLayout(layout);
    };
    for (UInt32 i = 0; i < Inputs().GetNumberOfElements(); ++i) configure(Inputs().GetIOElement(i), uint32_t(inMask));
    for (UInt32 i = 0; i < Outputs().GetNumberOfElements(); ++i)
        configure(Outputs().GetIOElement(i), uint32_t(outMask));
}

// Reads the host's element setup into masks and a bus count for the instrument, returning noErr
// only with a combination the instrument accepts.
OSStatus AUWrapper::NegotiateChannelConfig(uint32_t& inMask, uint32_t& outMask, uint32_t& buses) {
    const bool synth = plugin->isSynth();
    const UInt32 inputs = Inputs().GetNumberOfElements();
    // A synth takes no input element and an effect at most one.
    if (inputs > (synth ? 0u : 1u)) return kAudioUnitErr_FormatNotSupported;

    AUOutputElement* out0 = GetOutput(0);
    // Output 0 must exist; its absence is thrown rather than returned.
    if (!out0) throw OSStatus(kAudioUnitErr_InvalidElement);
    // Every further output must match output 0 field for field, because all buses share one
    // instrument configuration.
    for (UInt32 i = 1; i < Outputs().GetNumberOfElements(); ++i)
        if (!sameFormat(Outputs().GetIOElement(i)->GetStreamFormat(), out0->GetStreamFormat()))
            return kAudioUnitErr_FormatNotSupported;

    Boolean writable;
    AudioChannelLayout layout;
    inMask = 0;
    if (inputs) {
        AUIOElement* in = Inputs().GetIOElement(0);
        in->GetAudioChannelLayout(&layout, writable);
        // Masks come from the layout tags, so a tag whose width differs from the stream's channel
        // count is refused.
        inMask = ChannelMaskForLayoutTag(layout.mChannelLayoutTag);
        if (UInt32(bits(inMask)) != in->NumberChannels()) return kAudioUnitErr_FormatNotSupported;
    }

    out0->GetAudioChannelLayout(&layout, writable);
    outMask = ChannelMaskForLayoutTag(layout.mChannelLayoutTag);
    if (UInt32(bits(outMask)) != out0->NumberChannels()) return kAudioUnitErr_FormatNotSupported;
    // Rebuilt on each negotiation: identity first, then the tag's order over its first orderLength
    // slots; with tag 0x7F0008, instrument channel 0 goes to host buffer 3.
    for (int j = 0; j < 8; ++j) outputChannelOrder[j] = j;
    if (const LayoutTagInfo* info = FindLayoutTag(layout.mChannelLayoutTag))
        for (int j = 0; j < info->orderLength; ++j) outputChannelOrder[j] = info->order[j];

    // The host's output element count is the first bus count offered to the instrument.
    buses = Outputs().GetNumberOfElements();
    if (plugin->canSetChannelConfig(int(inMask), int(outMask), int(buses))) return noErr;

    const int inChannels = bits(inMask), outChannels = bits(outMask);
    // Guards the division by the output width below.
    if (outChannels == 0) return kAudioUnitErr_FormatNotSupported;
    // With one bus, 0x4 in and 0x4 out are retried as 0x3 in and 0x3 out; wider output keeps its
    // mask and only the input becomes 0x3.
    if (inChannels == 1 && buses == 1) {
        // Mono input runs as stereo.
        if (outChannels == 1 || outChannels == 2) outMask = 0x3;
        inMask = 0x3;
        return plugin->canSetChannelConfig(int(inMask), int(outMask), 1) ? noErr : kAudioUnitErr_FormatNotSupported;
    }
    // Otherwise the largest bus count the instrument accepts wins, counting down from 256 /
    // outChannels: with 2 channels that is 128, 127 and so on to 1, and buses returns the count
    // found.
    for (int b = 256 / outChannels; b >= 1; --b) {
        if (plugin->canSetChannelConfig(int(inMask), int(outMask), b)) {
            buses = uint32_t(b);
            return noErr;
        }
    }
    return kAudioUnitErr_FormatNotSupported;
}

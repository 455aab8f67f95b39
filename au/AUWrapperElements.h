// The unit's own input and output elements: each names itself from its
// channel count and keeps a channel layout that must fit one of the
// configurations the instrument accepted.
#pragma once

#include "AUWrapper.h"

template <class Base, bool isInput>
class AUWrapperIOElement : public Base {
public:
    AUWrapperIOElement(AUWrapper* owner, UInt32 index);

    OSStatus SetStreamFormat(const AudioStreamBasicDescription& format) override;
    bool NeedsBufferSpace() const override;
    UInt32 GetChannelLayoutTags(AudioChannelLayoutTag* outTags) override;
    UInt32 GetAudioChannelLayout(AudioChannelLayout* outLayout, Boolean& outWritable) override;
    OSStatus SetAudioChannelLayout(const AudioChannelLayout& layout) override;

    AudioChannelLayoutTag LayoutTag() const { return layout.mChannelLayoutTag; }

private:
    // The mask of this element's side of a configuration.
    static uint32_t SideMask(const AUWrapper::ChannelConfig& c) { return isInput ? c.inputMask : c.outputMask; }

    AUWrapper* const owner;
    const UInt32 index;
    AudioChannelLayout layout;
};

using AUWrapperInputElement = AUWrapperIOElement<AUInputElement, true>;
using AUWrapperOutputElement = AUWrapperIOElement<AUOutputElement, false>;

// The class the unit's CocoaUI property names: a host makes one and asks it
// for a view of the unit, which it finds through the unit's two private
// properties.
#pragma once

#include "AUCocoaUIView.h"

class ZelvaneEPianoCocoaViewFactory : public AUCocoaUIBase {
public:
    NS_CLASS_INTERFACE;

    unsigned interfaceVersion() override { return 0; }
    // uiViewForAudioUnit:withSize:; the size is not used.
    NSView* uiViewForAudioUnit(AudioUnit unit, NSSize size) override;
    NSString* description() override;
};

// The protocol of an Audio Unit's Cocoa view factory. A host reads the unit's
// CocoaUI property, loads the bundle it names, makes an instance of the class
// it names and, when that conforms to this protocol, asks it for a view.
#pragma once

#include <cstring>

#include "AudioUnitTypes.h"
#include "Cocoa.h"

class AUCocoaUIBase : public NSObject {
public:
    static constexpr const char* kProtocolName = "AUCocoaUIBase";

    // The version of this protocol the factory speaks.
    virtual unsigned interfaceVersion() = 0;
    // A new, autoreleased view of unit, or nil; preferredSize is a hint.
    virtual NSView* uiViewForAudioUnit(AudioUnit unit, NSSize preferredSize) = 0;

    bool conformsToProtocol(const char* name) const override {
        return (name && std::strcmp(name, kProtocolName) == 0) || NSObject::conformsToProtocol(name);
    }
};

/*
 * Hands the host the unit's editor view. The factory reads two pointers that the unit publishes
 * through private global-scope properties: the plug-in interface first, then the wrapper. It
 * builds the view from both, and if either read fails the host gets no view at all.
 */
#include "ZelvaneEPianoCocoaViewFactory.h"

#include "AUWrapper.h"
#include "Components.h"
#include "ZelvaneEPianoCocoaView.h"

NS_CLASS_IMPLEMENTATION(ZelvaneEPianoCocoaViewFactory)

namespace {

// A pointer the unit hands out through a private property, or null.
void* readPointerProperty(AudioUnit unit, AudioUnitPropertyID id) {
    void* pointer = nullptr;
    // AudioUnitGetProperty takes the size in and writes it back, so it must start at the size of
    // one pointer.
    UInt32 size = sizeof pointer;
    if (AudioUnitGetProperty(unit, id, kAudioUnitScope_Global, 0, &pointer, &size) != noErr) return nullptr;
    return pointer;
}

}  // namespace

NSView* ZelvaneEPianoCocoaViewFactory::uiViewForAudioUnit(AudioUnit unit, NSSize) {
    auto* plugin = static_cast<PluginInterface*>(readPointerProperty(unit, kWrapperProperty_PluginInterface));
    if (!plugin) return nullptr;
    auto* wrapper = static_cast<AUWrapper*>(readPointerProperty(unit, kWrapperProperty_Wrapper));
    if (!wrapper) return nullptr;
    ZelvaneEPianoCocoaView* view = (new ZelvaneEPianoCocoaView)->initWithPlugin(plugin, wrapper);
    // The caller gets an autoreleased view that it does not own, as Cocoa expects from a method
    // whose name does not begin with alloc, new or copy.
    view->autorelease();
    return view;
}

NSString* ZelvaneEPianoCocoaViewFactory::description() {
    return NSString::stringWithFormat("%@ (Cocoa)", NSString::stringWithUTF8String("Zelvane E-Piano"));
}

// One Audio Unit opened the way a host opens it: from a component bundle
// (Name.component/Contents/x86_64-linux/Name.so) or a bare plug-in library,
// through its component entry; and the unit's Cocoa view, found through the
// bundle its CocoaUI property names.
#pragma once

#include <string>

#include "AUCocoaUIView.h"
#include "Components.h"

inline constexpr AudioComponentDescription kZelvaneComponent{kAudioUnitType_MusicDevice, FourCC("ZlEP"),
                                                             FourCC("Zlvn"), 0, 0};

// The text of s as UTF-8 ("" for null).
std::string stringFrom(CFStringRef s);

// What the unit's CocoaUI property names: the bundle that holds the view
// factory and the factory's class. False when the unit offers no Cocoa view.
struct CocoaViewLocation {
    std::string bundlePath;
    std::string className;
};
bool readCocoaViewLocation(AudioUnit unit, CocoaViewLocation& location);

class AuSession {
public:
    ~AuSession() { close(); }

    // Loads the library at path (a bundle folder or the library file) and
    // opens the unit; on failure says why in error.
    bool open(const std::string& path, std::string& error);
    // Closes the unit; the library stays loaded, as a host keeps code that
    // may have made views.
    void close();

    // Asks the unit for its Cocoa view: reads the CocoaUI property, loads the
    // bundle it names, makes the factory class it names and asks it for a
    // view. The view is autoreleased; null with a reason in error.
    NSView* makeCocoaView(std::string& error);
    // The factory's description of itself, once a view was made.
    const std::string& viewDescription() const { return description; }

    AudioUnit unit = nullptr;

private:
    void* library = nullptr;
    std::string description;
};

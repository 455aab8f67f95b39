/*
 * Opens the unit through the library's component entry, finds its Cocoa view through the bundle
 * and class that the CocoaUI property names, and builds that view. The session owns the opened
 * unit and the loaded library handle. open has to succeed before makeCocoaView, which reads the
 * property from unit.
 */
#include "AuSession.h"

#include <dlfcn.h>

namespace {

bool fail(std::string& error, const std::string& why) {
    error = why;
    return false;
}

}  // namespace

std::string stringFrom(CFStringRef s) {
    // The buffer starts zeroed, so a null string gives an empty result.
    char buffer[4096] = {};
    if (s) CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8);
    return buffer;
}

bool readCocoaViewLocation(AudioUnit unit, CocoaViewLocation& location) {
    AudioUnitCocoaViewInfo info{};
    UInt32 size = sizeof info;
    if (!unit ||
        AudioUnitGetProperty(unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info, &size) != noErr)
        return false;
    // The path is a copy, so it is released here only when it was made; the URL and class string
    // from the property are released after both strings are read.
    CFStringRef path = CFURLCopyFileSystemPath(info.mCocoaAUViewBundleLocation, kCFURLPOSIXPathStyle);
    location.bundlePath = stringFrom(path);
    location.className = stringFrom(info.mCocoaAUViewClass[0]);
    if (path) CFRelease(path);
    CFRelease(info.mCocoaAUViewBundleLocation);
    CFRelease(info.mCocoaAUViewClass[0]);
    return true;
}

bool AuSession::open(const std::string& path, std::string& error) {
    // Any unit from an earlier open is closed first, so reopening does not leave it open.
    close();
    NSBundle* bundle = NSBundle::bundleWithPath(NSString::stringWithUTF8String(path.c_str()));
    if (!bundle) return fail(error, "nothing at " + path);
    const std::string executable = bundle->executablePath()->UTF8String();
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than on a
    // later call.
    library = dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return fail(error, std::string("cannot load ") + executable + ": " + dlerror());
    auto entry = reinterpret_cast<ComponentRoutine>(dlsym(library, "ZelvaneEPianoEntry"));
    if (!entry) return fail(error, "no ZelvaneEPianoEntry in " + executable);
    // Any nonzero status counts as failure and is put into the message.
    if (OSStatus status = OpenAComponent(entry, kZelvaneComponent, &unit))
        return fail(error, "opening the unit failed with status " + std::to_string(status));
    return true;
}

void AuSession::close() {
    // Only the unit is closed; library stays loaded so that code behind any views made from it
    // stays mapped.
    if (unit) CloseComponent(unit);
    unit = nullptr;
}

NSView* AuSession::makeCocoaView(std::string& error) {
    error.clear();
    CocoaViewLocation location;
    if (!readCocoaViewLocation(unit, location)) {
        error = "the unit offers no Cocoa view";
        return nullptr;
    }
    const std::string& path = location.bundlePath;
    const std::string& className = location.className;
    NSBundle* bundle = NSBundle::bundleWithPath(NSString::stringWithUTF8String(path.c_str()));
    Class cls = bundle ? bundle->classNamed(NSString::stringWithUTF8String(className.c_str())) : nullptr;
    if (!cls) {
        error = "no class " + className + " in " + path;
        return nullptr;
    }
    // An object that is not a view factory is released before returning, so a failed lookup leaves
    // no instance behind.
    NSObject* object = cls->allocInit();
    if (!object->conformsToProtocol(AUCocoaUIBase::kProtocolName)) {
        object->release();
        error = className + " is not a Cocoa view factory";
        return nullptr;
    }
    auto* factory = static_cast<AUCocoaUIBase*>(object);
    // The description is copied into the session before the factory is released, so
    // viewDescription stays valid afterwards.
    description = factory->description()->UTF8String();
    NSView* view = factory->uiViewForAudioUnit(unit, NSMakeSize(0, 0));
    // The view is autoreleased, so it outlives the factory until the caller's pool drains.
    factory->release();
    if (!view) error = className + " made no view";
    return view;
}

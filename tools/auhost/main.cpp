// zelvane-auhost [BUNDLE]: opens the plug-in's Audio Unit component bundle
// (or a bare plug-in library) the way an Audio Unit host does and walks one
// session: properties, the editor view found through the CocoaUI property,
// initialise, a chord played from MIDI, class information saved and restored,
// close. Prints what it sees; exits non-zero when a step fails or the chord
// stays silent.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "AuSession.h"
#include "WindowServer.h"

namespace {

// Prints the failing step and its status and returns false, so steps can be chained with && and
// the chain stops at the first failure.
bool check(OSStatus status, const char* step) {
    if (status == noErr) return true;
    std::fprintf(stderr, "zelvane-auhost: %s failed with status %d\n", step, int(status));
    return false;
}

template <typename T>
OSStatus get(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, T& value) {
    // The size comes from the type of value, so the unit is told it may write at most that many
    // bytes.
    UInt32 size = sizeof value;
    return AudioUnitGetProperty(unit, id, scope, element, &value, &size);
}

void describe(AudioUnit unit) {
    ComponentParameters version{};
    version.what = kComponentVersionSelect;
    std::printf("version      0x%08lx\n", long(CallComponentDispatch(unit, &version)));

    // Room for 256 channel configurations; size comes back as the bytes written, so the loop
    // prints size divided by the entry size pairs.
    AUChannelInfo infos[256];
    UInt32 size = sizeof infos;
    if (AudioUnitGetProperty(unit, kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, infos, &size) ==
        noErr) {
        std::printf("channels    ");
        for (UInt32 i = 0; i < size / sizeof(AUChannelInfo); ++i)
            std::printf(" %d in/%d out", infos[i].inChannels, infos[i].outChannels);
        std::printf("\n");
    }
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
        UInt32 count = 0;
        get(unit, kAudioUnitProperty_ElementCount, scope, 0, count);
        for (UInt32 i = 0; i < count; ++i) {
            // Each field starts empty, so a failed query prints an empty name, zero channels or
            // layout 0 rather than stale values.
            CFStringRef name = nullptr;
            AudioStreamBasicDescription format{};
            AudioChannelLayout layout{};
            get(unit, kAudioUnitProperty_ElementName, scope, i, name);
            get(unit, kAudioUnitProperty_StreamFormat, scope, i, format);
            get(unit, kAudioUnitProperty_AudioChannelLayout, scope, i, layout);
            std::printf("%-12s \"%s\", %u channels at %.0f Hz, layout 0x%X\n",
                        scope == kAudioUnitScope_Input ? "input" : "output", stringFrom(name).c_str(),
                        format.mChannelsPerFrame, format.mSampleRate, layout.mChannelLayoutTag);
            // The element name comes back as a copy the caller owns.
            if (name) CFRelease(name);
        }
    }
    UInt32 listSize = 0;
    Boolean writable;
    // Only the list's byte size is asked for; the parameter count is that size over the size of
    // one ID.
    AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &listSize, &writable);
    std::printf("parameters   %u\n", unsigned(listSize / sizeof(AudioUnitParameterID)));
    Float64 latency = 0;
    get(unit, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, latency);
    std::printf("latency      %g s\n", latency);
    UInt32 instruments = 0;
    get(unit, kMusicDeviceProperty_InstrumentCount, kAudioUnitScope_Global, 0, instruments);
    std::printf("instruments  %u\n", instruments);
    CocoaViewLocation view;
    if (readCocoaViewLocation(unit, view))
        std::printf("view         %s in %s\n", view.className.c_str(), view.bundlePath.c_str());
}

// Makes the editor view the way a host does, off screen, and lets it go again.
bool openEditor(AuSession& session) {
    // The view is autoreleased, so its frame is read before the pool drains; after that view is
    // only tested for null.
    auto* pool = new NSAutoreleasePool;
    std::string error;
    NSView* view = session.makeCocoaView(error);
    if (view) {
        std::printf("editor       %s, %.0f x %.0f\n", session.viewDescription().c_str(), view->frame().size.width,
                    view->frame().size.height);
    } else {
        std::fprintf(stderr, "zelvane-auhost: %s\n", error.c_str());
    }
    pool->drain();
    return view != nullptr;
}

bool play(AudioUnit unit, UInt32 frames) {
    std::vector<float> left(frames), right(frames);
    // An AudioBufferList holds one buffer inline, so one extra AudioBuffer of storage makes room
    // for the two channels.
    std::vector<uint8_t> storage(sizeof(AudioBufferList) + sizeof(AudioBuffer));
    auto* list = reinterpret_cast<AudioBufferList*>(storage.data());
    double peak = 0, energy = 0;
    const int blocks = 40;
    for (int b = 0; b < blocks; ++b) {
        for (UInt32 note : {48u, 55u, 60u, 64u}) {
            // Note-on at velocity 100 for the C chord 48, 55, 60, 64, each at frame offset note −
            // 48 (0, 7, 12, 16) within block 0.
            if (b == 0) MusicDeviceMIDIEvent(unit, 0x90, note, 100, note - 48);
            // Note-off at block 20, so the second half of the render holds the release.
            if (b == blocks / 2) MusicDeviceMIDIEvent(unit, 0x80, note, 0, 0);
        }
        list->mNumberBuffers = 2;
        // Each buffer is one channel of frames floats: 512 frames give 2048 bytes.
        list->mBuffers[0] = {1, frames * 4, left.data()};
        list->mBuffers[1] = {1, frames * 4, right.data()};
        AudioTimeStamp ts{};
        // Sample time advances by one block each call: block 3 of 512 frames starts at 1536.
        ts.mSampleTime = double(b) * frames;
        ts.mFlags = kAudioTimeStampSampleTimeValid;
        AudioUnitRenderActionFlags flags = 0;
        if (!check(AudioUnitRender(unit, &flags, &ts, 0, frames, list), "render")) return false;
        for (UInt32 f = 0; f < frames; ++f) {
            peak = std::max({peak, double(std::fabs(left[f])), double(std::fabs(right[f]))});
            energy += double(left[f]) * left[f] + double(right[f]) * right[f];
        }
    }
    std::printf("chord        %d blocks of %u frames, peak %.4f, rms %.4f\n", blocks, frames, peak,
                std::sqrt(energy / (2.0 * blocks * frames)));
    // Only a peak of exactly zero counts as silent; any nonzero sample passes.
    if (peak <= 0) std::fprintf(stderr, "zelvane-auhost: the chord was silent\n");
    return peak > 0;
}

bool roundTripClassInfo(AudioUnit unit) {
    CFPropertyListRef plist = nullptr;
    // The returned dictionary belongs to the caller and is released after the restore.
    if (!check(get(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, plist), "saving class info"))
        return false;
    auto chunk = static_cast<CFDataRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(plist), CFSTR("PluginState")));
    std::printf("class info   %ld entries, PluginState %ld bytes\n", long(CFDictionaryGetCount(static_cast<CFDictionaryRef>(plist))),
                long(chunk ? CFDataGetLength(chunk) : -1));
    OSStatus status =
        AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &plist, sizeof plist);
    CFRelease(plist);
    return check(status, "restoring class info");
}

}  // namespace

int main(int argc, char** argv) {
    // With no argument, the path comes from the ZELVANE_AU_BUNDLE build setting.
    const std::string path = argc > 1 ? argv[1] : ZELVANE_AU_BUNDLE;
    // Set before anything builds views, so the editor is made off screen.
    WindowServer::setHeadless(true);
    auto* pool = new NSAutoreleasePool;
    AuSession session;
    std::string error;
    bool ok = session.open(path, error);
    if (ok) {
        AudioUnit unit = session.unit;
        describe(unit);
        UInt32 frames = 512;
        // The steps run in order and stop at the first failure: initialise needs the maximum
        // frames set first, and play and the class-info round trip need an initialised unit.
        ok = openEditor(session) &&
             check(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                        &frames, sizeof frames),
                   "setting the maximum frames") &&
             check(AudioUnitInitialize(unit), "initialise") && play(unit, frames) && roundTripClassInfo(unit);
        // Runs whatever the chain reached, so the unit is always uninitialised before it is
        // closed.
        AudioUnitUninitialize(unit);
        // close runs even when an earlier step failed, and its own failure also makes the exit
        // code 1.
        ok = check(CloseComponent(unit), "close") && ok;
        // Cleared so that the session's destructor does not close the same unit again.
        session.unit = nullptr;
    } else {
        std::fprintf(stderr, "zelvane-auhost: %s\n", error.c_str());
    }
    pool->drain();
    return ok ? 0 : 1;
}

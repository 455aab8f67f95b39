// A host-side driver that plays the plug-in library through one of its
// interfaces. The render tool and the cross-interface tests use it to feed the
// same events through every interface and compare what comes out.
#pragma once

#include <memory>
#include <string>

#include "toolkit/PluginInterface.h"

class HostDriver {
public:
    virtual ~HostDriver() = default;

    // Loads the plug-in library at libraryPath, creates one instance and
    // prepares it for rate and blocks of at most maxFrames. On failure returns
    // false and says why in error.
    virtual bool open(const std::string& libraryPath, double rate, int maxFrames, std::string& error) = 0;

    // Renders one block of frames (at most maxFrames) into left and right,
    // with events (frame offsets within this block) delivered the way the
    // interface delivers MIDI.
    virtual void render(const MidiEvent* events, int count, float* left, float* right, int frames) = 0;

    // Changes the sample rate of the running instance the way the interface's
    // hosts do: VST 3 deactivates, sets processing up and activates again;
    // VST 2 suspends, sets the rate and resumes; an Audio Unit is
    // uninitialised, given the output rate and initialised again; the direct
    // path sets the rate of the active instrument. False, with the reason in
    // error, when the interface refuses the rate (or the driver cannot).
    virtual bool changeRate(double rate, std::string& error)
    {
        error = "this driver does not change rates";
        return false;
    }

    // The instance's state as the interface stores it, and back.
    virtual bool saveState(std::string& data) = 0;
    virtual bool loadState(const std::string& data) = 0;

    // Ends the instance and closes the library; safe to call twice.
    virtual void close() = 0;
};

// One factory per interface; the name is what the render tool's --interface
// option takes: "direct", "vst3", "vst2" or "au".
std::unique_ptr<HostDriver> makeHostDriver(const std::string& interfaceName);

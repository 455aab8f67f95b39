// Renders timed MIDI through a host driver in host-sized blocks.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "HostDriver.h"
#include "MidiFile.h"

struct RenderOptions {
    double rate = 44100.0;
    int blockFrames = 512;
    double tailSeconds = 2.0;  // rendered after the last event, for the releases
};

struct RenderResult {
    std::vector<float> left, right;
};

// Events land at their frame within the block (sample-accurate); at most
// 2048 go to one block and any beyond wait for the next. progress, when set,
// receives the fraction done now and then.
RenderResult renderMidi(HostDriver& driver, const std::vector<TimedMidi>& events, const RenderOptions& options,
                        const std::function<void(double)>& progress = {});

// Writes a stereo 32-bit float WAV file.
bool writeWavFile(const std::string& path, const RenderResult& audio, int rate, std::string& error);

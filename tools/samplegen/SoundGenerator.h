// Synthesises the electric-piano module: a struck-tine tone per root note and
// a short strike transient, as key layers and sample records.
#pragma once

#include <vector>

#include "ModulePacker.h"

namespace samplegen {

struct PianoModule {
    std::vector<LayerImage> layers;
    Bytes samples;  // the "samples" entry
    int recordCount = 0;
};

PianoModule generateElectricPiano();

// The plain (unscrambled) container holding generateElectricPiano().
Bytes buildPianoContainer();

}  // namespace samplegen

// Loading the instrument's key map and sample records from the resource
// container in the plug-in's own file.
#pragma once

#include <cstdint>

struct VoiceEngine;

// G.711 mu-law expansion to 16 bits (-32124 to 32124).
int16_t mulawExpand(uint8_t code);

// Clears the engine, then fills its layers, descriptors and sample memory from
// the container in the file at path. Returns 1 when the module was read, 0
// when the container or its "inst" or "samples" entry is missing or unusable
// (the engine then keeps what was read before the failure).
int loadModule(VoiceEngine* engine, const char* path);

/*
 * Runs the instrument over the voice engine: init sets the fixed properties, finds the image it
 * was loaded from and loads the sample module from that path into a new engine. activate prepares
 * the engine at the host's rate and sizes the mix buffer, and process hands the engine, buffer and
 * queued events to renderBlock. cleanup frees engine and buffer and nulls them; the destructor
 * calls it too, so it may run twice.
 */
#include "PluginInstrument.h"

#include "SampleModule.h"
#include "dyld.h"
#include "VoiceEngine.h"

#include <cstdio>
#include <cstring>
#include <new>

PluginInstrument::~PluginInstrument()
{
    cleanup();
}

// Finds this bundle among the loaded images; image 0 is the host program.
static std::string findOwnImagePath()
{
    // The address of this very function locates the image that holds this code.
    const struct mach_header* own = dyld_image_header_containing(reinterpret_cast<const void*>(&findOwnImagePath));
    uint32_t count = _dyld_image_count();
    for (uint32_t i = 1; i < count; ++i) {
        if (_dyld_get_image_header(i) == own) {
            const char* path = _dyld_get_image_name(i);
            return path ? path : "";
        }
    }
    return {};
}

void PluginInstrument::init()
{
    name = kName;
    synth = 1;
    midiInputs = 1;
    inputs = 0;
    outputs = 2;
    uniqueId = kUniqueId;
    mixBuffer = nullptr;
    mixCapacity = 0;
    ownPath = findOwnImagePath();
    engine = createVoiceEngine();
    if (engine) {
        // A failed load is only reported; the engine is kept and its layer table set anyway.
        if (!loadModule(engine, ownPath.c_str()))
            fprintf(stderr, "Zelvane: The module is broken: %s.\n", ownPath.c_str());
        engine->layerTable = engine->layers;
    }
}

int PluginInstrument::extension(const char* name, void* buffer, int size, int flags)
{
    // Both answers are written into the buffer, which a state chunk's
    // extension record lends for reading only: it may be the host's
    // read-only memory.
    if (!name || !(flags & EXT_WRITE))
        return 0;
    if (strcmp(name, "vstuid") == 0) {
        if (!buffer || size < int(sizeof uniqueId))
            return 0;
        // Copies the four bytes of uniqueId as they lie in memory; a shorter buffer gets nothing.
        memcpy(buffer, &uniqueId, sizeof uniqueId);
        return 1;
    }
    if (strcmp(name, "vendor") == 0) {
        if (!buffer || size < int(strlen(kVendor) + 1))
            return 0;
        // The text is copied with its terminator, which the size check counts.
        memcpy(buffer, kVendor, strlen(kVendor) + 1);
        return 1;
    }
    return 0;
}

bool PluginInstrument::activate()
{
    if (engine)
        prepareVoiceEngine(engine, getRate());
    int frames = getBlockSize();
    // The buffer only grows; a failed allocation leaves no buffer and a capacity of 0, and
    // activate still answers true.
    if (mixCapacity < frames) {
        delete[] mixBuffer;
        mixBuffer = new (std::nothrow) int32_t[2 * size_t(frames)];
        mixCapacity = mixBuffer ? frames : 0;
    }
    return true;
}

void PluginInstrument::process(int64_t, float**, float** outputs, int stride, int frames)
{
    renderBlock(engine, mixBuffer, mixCapacity, eventQueue, queuedEvents, outputs, stride, frames);
}

void PluginInstrument::cleanup()
{
    destroyVoiceEngine(engine);
    engine = nullptr;
    delete[] mixBuffer;
    mixBuffer = nullptr;
    mixCapacity = 0;
}

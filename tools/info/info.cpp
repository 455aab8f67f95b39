// Loads the built plug-in library and prints what a fresh instrument object
// answers through its interface.
#include "toolkit/PluginInterface.h"

#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv)
{
    // The first argument names the library; without one, the built-in ZELVANE_PLUGIN_PATH is used.
    const char* path = argc > 1 ? argv[1] : ZELVANE_PLUGIN_PATH;
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "zelvane-info: %s\n", dlerror());
        return 1;
    }
    // A missing symbol and a null object both end in the same message and exit code 1.
    auto create = reinterpret_cast<PluginInterface* (*)()>(dlsym(library, "createToolkitPlugin"));
    PluginInterface* plugin = create ? create() : nullptr;
    if (!plugin) {
        fprintf(stderr, "zelvane-info: no instrument object in %s\n", path);
        return 1;
    }
    int inputMask, outputMask, outputBuses;
    plugin->getChannelConfig(&inputMask, &outputMask, &outputBuses);
    // saveState returns the chunk's size and hands back a buffer, which is given back through
    // freeBuffer below.
    void* state = nullptr;
    int stateSize = plugin->saveState(&state);
    printf("library      %s\n", path);
    printf("name         %s\n", plugin->getName());
    printf("synth        %s\n", plugin->isSynth() ? "yes" : "no");
    printf("midi inputs  %d\n", plugin->getMidiInputs());
    printf("audio        %d in, %d out\n", plugin->getInputs(), plugin->getOutputs());
    printf("channels     input mask 0x%x, output mask 0x%x, %d output bus(es)\n", inputMask, outputMask, outputBuses);
    printf("latency      %d frames, tail %d\n", plugin->getLatency(), plugin->getTail());
    printf("rate         %.0f Hz, block %d frames, tempo %.1f bpm\n", plugin->getRate(), plugin->getBlockSize(),
           plugin->getTempo());
    printf("parameters   %d\n", plugin->getParameterCount());
    printf("state chunk  %d bytes\n", stateSize);
    // The buffer and the object are released before dlclose, because their code lives in the
    // library.
    plugin->freeBuffer(state);
    plugin->destroy();
    dlclose(library);
    return 0;
}

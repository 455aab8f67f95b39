// The built plug-in library, loaded once and kept, as a host keeps a plug-in
// it has opened. Fuzz targets take the real instrument (createToolkitPlugin,
// which finds the built-in sound module in this library's file) and the
// interfaces' entry points from it. Needs ZELVANE_PLUGIN_PATH.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

inline void* pluginLibrary() {
    static void* library = [] {
        void* handle = dlopen(ZELVANE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(stderr, "cannot load %s: %s\n", ZELVANE_PLUGIN_PATH, dlerror());
            std::abort();
        }
        return handle;
    }();
    return library;
}

// The library's export name, as a pointer of its own type.
template <class Function>
Function pluginEntry(const char* name) {
    void* symbol = dlsym(pluginLibrary(), name);
    if (!symbol) {
        std::fprintf(stderr, "%s exports no %s\n", ZELVANE_PLUGIN_PATH, name);
        std::abort();
    }
    return reinterpret_cast<Function>(symbol);
}

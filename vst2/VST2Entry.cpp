// The exported entry points a VST 2.4 host looks up.
#include "toolkit/PluginInterface.h"
#include "vst2/VST2WrapperEffect.h"

extern "C" TOOLKIT_EXPORT AEffect* VSTPluginMain(audioMasterCallback audioMaster) {
    return VST2WrapperEffect::createEffect(audioMaster, createToolkitPlugin);
}

// The name older macOS hosts look for; the same entry.
extern "C" TOOLKIT_EXPORT AEffect* main_macho(audioMasterCallback audioMaster) {
    return VST2WrapperEffect::createEffect(audioMaster, createToolkitPlugin);
}

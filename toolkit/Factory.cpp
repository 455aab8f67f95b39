/*
 * Builds the exported plug-in object; an exception during construction yields null.
 */
#include "AudioPluginFinal.h"
#include "PluginInstrument.h"


extern "C" TOOLKIT_EXPORT PluginInterface* createToolkitPlugin()
{
    try {
        return new AudioPluginFinal<PluginInstrument>();
    } catch (...) {
        return nullptr;
    }
}

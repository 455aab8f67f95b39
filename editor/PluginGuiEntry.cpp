// The exported editor factory. It lives in a library of its own because the
// plug-in hides every symbol of the editor library.
#include <new>

#include "editor/PluginGui.h"

extern "C" TOOLKIT_EXPORT PluginGuiInterface* createToolkitPluginGui() { return new (std::nothrow) PluginGui(); }

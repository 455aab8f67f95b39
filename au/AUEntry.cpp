// The component's entry point.
#include "AUWrapper.h"

namespace {

AUWrapper* makeUnit(AudioComponentInstance instance) { return new AUWrapper(instance); }

}  // namespace

extern "C" TOOLKIT_EXPORT ComponentResult ZelvaneEPianoEntry(ComponentParameters* params, void* storage) {
    if (!params) return kAudio_ParamError;
    // Open builds the unit through makeUnit; every other selector reaches the unit that open
    // stored as the instance's storage.
    if (params->what == kComponentOpenSelect) return AUWrapperOpen(params, makeUnit);
    return MusicDeviceBase::ComponentEntryDispatch(params, static_cast<AUWrapper*>(storage));
}

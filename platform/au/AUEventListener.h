// Audio Unit events: parameter gestures and value changes a unit announces to
// whoever listens (hosts' automation, generic views).
#pragma once

#include "AudioUnitTypes.h"

typedef UInt32 AudioUnitEventType;
enum : AudioUnitEventType {
    kAudioUnitEvent_ParameterValueChange = 0,
    kAudioUnitEvent_BeginParameterChangeGesture = 1,
    kAudioUnitEvent_EndParameterChangeGesture = 2,
    kAudioUnitEvent_PropertyChange = 3,
};

struct AudioUnitParameter {
    AudioUnit mAudioUnit;
    AudioUnitParameterID mParameterID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
};

struct AudioUnitProperty {
    AudioUnit mAudioUnit;
    AudioUnitPropertyID mPropertyID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
};

struct AudioUnitEvent {
    AudioUnitEventType mEventType;
    union {
        AudioUnitParameter mParameter;
        AudioUnitProperty mProperty;
    } mArgument;
};

typedef void (*AUEventListenerProc)(void* inUserData, void* inObject, const AudioUnitEvent* inEvent);

// Delivers the event to every registered listener, on the calling thread.
OSStatus AUEventListenerNotify(void* inSendingListener, void* inSendingObject, const AudioUnitEvent* inEvent);

// Listener registry; a listener may not add or remove listeners from its callback.
OSStatus AUEventListenerAdd(AUEventListenerProc proc, void* userData);
OSStatus AUEventListenerRemove(AUEventListenerProc proc, void* userData);

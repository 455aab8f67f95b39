#include "toolkit/VoiceMix.h"

bool mixVoicesVector(VoiceEngine*, int32_t*, int) { return false; }

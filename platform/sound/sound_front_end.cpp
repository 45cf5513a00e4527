#include "platform/sound/sound_front_end.h"

// Nothing plays until the sound kit is up.
void killSoundImmediately() {}

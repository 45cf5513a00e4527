// The sound front end over the sound kit.
#pragma once

// Silences everything at once (Reset, Power, fatal paths).
void killSoundImmediately();

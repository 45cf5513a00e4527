// The game's side of the hooks through which the layers below it call up: the disc-error screens, the
// Home Button Menu, the remotes' poll, the sound engine's actors and scripts, Reset and Power, the
// flash memory's files and the text converters of the lower layers' types.
#pragma once

// Fills in every hook (once at start-up; again is harmless).
void registerPlatformHooks();

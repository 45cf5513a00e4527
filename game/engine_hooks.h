// The handlers through which the layers below the game call up, set once at start-up: the disc-error
// screens, the Home Button Menu, the remotes' poll, the sound engine's actors and scripts, Reset and
// Power, the flash memory's files; the script machine asking about entities and the game, the texture
// cache starting the interface's movie manager, collision asking about actors, the sky handing the level
// its moon; the interface asking for the screen manager, controls, views and pause, the fonts for the
// loading screen, the level records for the level being played, the actors for the collision events,
// the level set filing actors; the renderer asking the level set for its rooms, lights and drawing, and
// the views drawing the scenes of the mirrors and picture cameras; the models' collision meshes asking
// for box trees, the trees asking the rooms for their collision parts, and the contact rules asking
// about the actors that own geoms.
#pragma once

// Sets every handler; calling it again changes nothing. The common test main calls it through the
// game base too.
void registerEngineHooks();
// The pointer interaction manager's; part of registerEngineHooks.
void registerInteractGameHooks();
// The save record's movie bridge; part of registerEngineHooks.
void registerSaveRecordGameHooks();
// The kitchen stations' movie bridge and score splashes; part of registerEngineHooks.
void registerStationGameHooks();
// The host dialogue's and the level records' managers, co-op and subtitle movie; part of
// registerEngineHooks.
void registerProgressGameHooks();
// The error dialogs' movie bridge, screen fade and save record; part of registerEngineHooks.
void registerErrorDialogGameHooks();
// The makers of the effect modules that layers above the effects build (the drift on water); part of
// registerEngineHooks. A tool that reads effects back with the game's loader calls it too, so it knows
// every module the game plays.
void registerEffectModuleMakers();

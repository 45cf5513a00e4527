// The questions lower layers put to the layers above them (the script machine asking about entities
// and the game, the texture cache starting the UI's movie manager, collision asking about actors,
// the sky handing the level its moon), answered by handlers registered with the lower layers.
// Start-up registers them with the foundation's own hooks.
#pragma once

// Sets every handler; calling it again changes nothing.
void registerEngineHooks();

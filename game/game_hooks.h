// What the game registers with the layers below it that ask it for things: the interface asks for
// its screen manager, controls, views and pause, the fonts for its loading screen, the level
// records for the level being played, the actors for the collision event manager.
#pragma once

// Part of the program's start-up; tests register the same through the common test main.
void registerGameHooks();

// The game's top level: bring-up, the front end and shut-down.
#pragma once

// Name of the front-end level on the disc.
extern const char* const kFrontEndLevel;

int mainProgram(int argc, char** argv);
// Brings the game up; false when start-up fails.
bool initGame();
void mainMenu();
void shutdownGame();

// The game's top level: bring-up, the front end and shut-down.
#pragma once

// Name of the front-end level on the disc.
extern const char* const kFrontEndLevel;

// Told the name of each start-up and shut-down step as it ends; null (the default) tells nobody. The
// developer's start-up log and the tests listen here.
extern void (*gStartupStepObserver)(const char* step);

// The game's tuning values that start-up registers.
extern int s_tweakMaxPhysicsIterations;
extern float s_tweakListenerDistanceFromCamera;
extern float s_tweakDefaultFXVolume;
extern float s_tweakDefaultMusicVolume;
extern bool s_tweakUseHorizontal;

// What mainProgram returns when the game could not start (else 0), and why: the line start-up wrote
// to the console's log and, when a file the game cannot do without is missing, its disc name. The host
// says it again on standard error.
constexpr int kStartupFailed = 1;
extern char gStartupFailure[256];
extern const char* gStartupMissingFile;

int mainProgram(int argc, char** argv);
// Brings the game up; false when start-up fails (no renderer, no sound, no front-end level).
bool initGame();
// The front end: automation or the logo movies, the front-end level, then the engine menu loop
// until its start page answers quit.
void mainMenu();
// The four logo movies, in the screen's shape.
void queueLogoMovies();
// The engine menu loop; returns when the start page answers quit, or at once without a start page.
void engineMenuLoop();
void shutdownGame();
// The engine's and the game's script classes and binding groups, the actor classes among them, parents
// before children (each class copies its parent's finished property table). Start-up runs it once the
// script machine and the class registry exist.
void initScriptBindings();
// The exports the start-up makes outside the binding groups, where the game object, the project and the
// game base come up: the text alignments, the logical controls and the subtitle mode (at the address
// given). A tool that holds scripts to the game's exports makes them too.
void exportTextAlignEnum();
void exportLogicalControlEnum();
void exportSubtitleMode(int* address);

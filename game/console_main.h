// The program's entry on the console: carves the heaps, brings up the OS, the disc and the video,
// takes the Reset and Power buttons and runs the game.
#pragma once

// The console's main: on this host the program's own arguments start at index 1.
int consoleMain(int argc, char** argv);

// The program's entry on the console: brings up the OS, the disc and the video, takes the Reset and
// Power buttons and runs the game. Linking it in carves the heaps and loads the ROM font before main.
#pragma once

// The console's main: on this host the program's own arguments start at index 1.
int consoleMain(int argc, char** argv);

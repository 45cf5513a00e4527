// The window that stands in for the TV, and the mouse and keys that stand in for remote 0 (--window).
// The engine sees the same video interface and the same remote reads as with a recording: the window
// shows the frames the video interface latches, and the remote played by hand reaches the controller
// stand-in as the lines of a recording, one frame of input at a time (and can be written as one, --record).
// SDL2 is loaded only when a window is asked for: a run without one never touches it.
#pragma once

#include "sdk/types.h"

#include <cstddef>
#include <string>

namespace host {

// A recording that cannot be written ends the run with this exit code, as a frame that cannot be written does.
constexpr int kRecordWriteExitCode = 4;

struct WindowOptions {
    // Remote 0 comes from the mouse and keys (otherwise from a recording, and the window only shows).
    bool handRemote = true;
    // The file the remote played by hand is written into as a recording, or null.
    const char* record = nullptr;
    // Whether the run has a fixed seed (--seed), and which. A recording needs one to replay to the same
    // frames: without it a seed is taken from the clock and the run is made repeatable with it.
    bool seeded = false;
    u32 seed = 0;
    // The other options that shape the run, as the recording's first line names them for its replay
    // (each with a space before it): the video mode, the screen's shape, the disc, the game's arguments.
    std::string replayOptions;
};

// What the mouse and the keys are on remote 0, as lines of the usage text.
extern const char kWindowKeysHelp[];

// Opens the window, at the size of the console's 640 x 480 picture scaled by the largest whole factor the
// screen holds, and readies the remote and the recording. False with the reason when there is no display,
// SDL2 cannot be loaded or cannot open one, or the recording cannot be made.
bool openWindow(const WindowOptions& options, std::string& error);

// Runs program(argument) on a thread with a low stack (as sdk::os::runOnLowStack does) while this thread
// shows its frames and reads the mouse and the keys, until the program returns; its result. Closing the
// window presses Power.
int runInWindow(int (*program)(void*), void* argument, size_t stackBytes);

}  // namespace host

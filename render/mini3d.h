// The renderer's static immediate-mode interface.
#pragma once

class CMini3D {
public:
    // Whether presenting a frame also polls the remotes, the buttons and the loader.
    static bool idleCheckOnToggle;

    // Presents the finished frame.
    static void toggle();
    static void restoreVideoMode();
};

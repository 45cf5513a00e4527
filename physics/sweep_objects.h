// The sweep-and-prune broad phase of the main world: registered geoms by object slot.
#pragma once

class CSweepObjects {
public:
    static const int kMaxObjects = 2000;

    // Creates the broad phase's work heap at start-up; nothing needs it yet.
    static void init() {}

    // Takes the geom of the slot out of the broad phase and sets the handle to -1; 1 on success, -2
    // for a slot out of range or not in use.
    int removeObject(int* handle);
};

extern CSweepObjects* gSweepObjects;

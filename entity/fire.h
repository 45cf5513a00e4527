// The fires of a level: burning actors and explosions.
#pragma once

class CDisplayList;
class CStrList;

class CFire {
public:
    // Puts out every fire.
    static void reset();
    // Burns the fires for the frame; no fire burns yet.
    static void process(float /*dt*/) {}
    // Adds the burning fires' nodes; none burn yet.
    static void addToDisplayList(CDisplayList& /*list*/) {}
    // The fires' assets; false with the failures in the lists.
    static bool cache(CStrList& errors, CStrList& warnings);
};

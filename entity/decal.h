// The decals a level's actors leave on the set.
#pragma once

class CStrList;

class CDecalManager {
public:
    static void init();
    static void kill();
    // Removes every decal.
    static void reset();
    static bool cache(CStrList& errors, CStrList& warnings);
};

// The loaded character definitions. Nothing loads one yet: the game's cache reset and shut-down
// already call in their places.
#pragma once

class CCharacterInfoManager {
public:
    static void reset() {}
    static void kill() {}
};

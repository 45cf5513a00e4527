// A level's scripted cinematic: named in the level file, its text read from the level's "cinemats"
// block, set up with the level and deleted when the level unloads. Its events and their playback
// come with the cinematic player.
#pragma once

#include "sdk/types.h"

class CEntityClassTypeRegistry;
class CReader;
class CStrList;
class String;

class CCinemat {
public:
    static constexpr int kNameSize = 64;

    CCinemat();
    ~CCinemat();

    // The items of the cinematic's block, up to (not including) its end.
    bool readText(CReader& reader, String& error);
    bool setup(String& error, CStrList& warnings);
    // Frees the events and their memory.
    void freeMemory();
    // Playback from the start; true.
    bool begin();
    // True.
    bool end();

    const char* getName() const { return name; }
    // Keeps at most 63 characters.
    void setName(const char* text);

    char name[kNameSize];
    // Seconds since begin.
    float currentTime;
    // Run state of the game's cinematic services, cleared by begin.
    u32 runWords[2];
    bool runFlag;
};

// The classes of the cinematic events, as the actor classes have theirs; null until the first event
// class registers.
extern CEntityClassTypeRegistry* gCinematEventRegistry;

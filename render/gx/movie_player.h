// Full-screen movies: played through the video kit straight into the video output, skippable with a
// button, paused for the Home Button Menu, surviving disc errors, and handing a clean renderer back
// when they end.
#pragma once

#include "kits/movie/bink.h"
#include "sdk/types.h"

// True while a movie plays (the renderer's own frame output is suspended).
extern bool gGCFullScreenVideo;
// The movie playVideo has open; null when none is.
extern HBINK binkMovie;
extern bool binkFirstFrame;
// The frame buffer the next movie frame is copied into.
extern s32 binkNextFrameBuffer;

// Keeps the disc-access guard of the game and puts it back when it goes out of scope.
class CSaveShouldNotHitDisk {
public:
    CSaveShouldNotHitDisk();
    ~CSaveShouldNotHitDisk();

private:
    bool saved;
};

// Plays the movie (a disc name without the extension ".bik"; its folder is a language folder, and a
// movie missing there is looked for in "en") with the game's sound paused. -1 when the movie was
// shown, to its end or skipped; 0 when there is none or it cannot be opened.
s32 playVideo(const char* name);
s32 playVideo(const char* name, const char* unused);
// Two frames cleared with the flags over the whole screen, drawn without blending, and shown.
void presentClearedFrames(int clearFlags);
// Copies the decoded frame into the frame buffer due next and shows it.
void binkShowFrame(HBINK movie);

// The video kit's memory: 32-byte aligned from the MEM2 heap; running out is a fatal stop.
void* binkMalloc(u32 bytes);
void binkFree(void* block);
void* aram_malloc(u32 bytes);
void aram_free(void* block);

// The frame rate of the open THP movie; 0 when none is open.
float THPSimpleGetFrameRate();

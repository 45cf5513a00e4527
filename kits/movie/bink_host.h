// Host view of the video kit stand-in: what the program did with its movies, and a hook that lets a
// test act at a given frame (press a button, pull the disc). Used by tests, never by the system.
#pragma once

#include "kits/movie/bink.h"

namespace kits::movie {

struct Record {
    int opens;          // movies opened
    int closes;
    u32 openFlags;      // of the last open
    char path[256];     // of the last open
    int framesDecoded;  // BinkDoFrame calls that decoded
    int framesSkipped;  // frames decoded and dropped behind BinkShouldSkip
    int framesCopied;   // BinkCopyToBufferRect calls that copied
    u32 copyFlags;      // of the last copy
    int pauses;         // BinkPause calls that paused
    int resumes;
    bool soundOn;
    s32 volume;
    bool soundSystemSet;
    bool memorySet;
};
const Record& record();

// Called with the frame number (from 1) each time BinkDoFrame is about to read a frame.
typedef void (*FrameHook)(u32 frame);
void setFrameHook(FrameHook hook);

// Forgets the records and the hook.
void reset();

}  // namespace kits::movie

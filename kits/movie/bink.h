// The video kit as the program calls it: open a movie file, wait for each frame's time, decode it
// into frame buffers the program registers, skip, pause, sound on or off, and copy the decoded frame
// into a frame buffer of the video interface. Movies are read from the disc a frame at a time, so a
// drive error during playback shows up as a read error of the movie.
#pragma once

#include "sdk/types.h"

// Open flags the program may pass; the kit honours none of them but keeps them.
constexpr u32 BINKSNDTRACK = 0x00004000;
constexpr u32 BINKNOFRAMEBUFFERS = 0x00000400;
constexpr u32 BINKIOPROCESSOR = 0x00100000;
// Copy flags: the destination is the console's 4:2:2 YUV frame buffer layout.
constexpr u32 BINKSURFACEYUY2 = 0x0000000D;
constexpr u32 BINKNOSKIP = 0x00080000;
constexpr u32 BINKCOPYALL = 0x80000000;

struct BINKFRAMEBUFFERS {
    u32 bytes;   // what one decoded frame needs
    void* frame; // where the program wants it decoded (32-byte aligned)
};

struct BINK {
    u32 Width;
    u32 Height;
    u32 Frames;    // frame count
    u32 FrameNum;  // the current frame, from 1
    u32 FrameRate; // frames per FrameRateDiv seconds
    u32 FrameRateDiv;
    s32 ReadError; // non-zero once a read of the movie failed
    s32 Paused;
    // The kit's own state of the movie.
    struct SBinkPlayback* playback;
};
typedef BINK* HBINK;

typedef void* (*BINKMEMALLOC)(u32 bytes);
typedef void (*BINKMEMFREE)(void* block);

// The allocator the kit takes its memory from.
void BinkSetMemory(BINKMEMALLOC allocate, BINKMEMFREE release);
// The console's sound system the movies' sound goes through, and its opener for BinkSetSoundSystem.
typedef void* (*BINKSNDSYSOPEN)(u32 parameter);
void* BinkOpenAX(u32 parameter);
s32 BinkSetSoundSystem(BINKSNDSYSOPEN open, u32 parameter);
// Null when the movie cannot be opened; BinkGetError says why.
HBINK BinkOpen(const char* name, u32 flags);
void BinkClose(HBINK bink);
const char* BinkGetError();

void BinkGetFrameBuffersInfo(HBINK bink, BINKFRAMEBUFFERS* buffers);
void BinkRegisterFrameBuffers(HBINK bink, const BINKFRAMEBUFFERS* buffers);

// 1 while the current frame's time has not come.
s32 BinkWait(HBINK bink);
// Decodes the current frame; 0 when it cannot be read (ReadError is set).
s32 BinkDoFrame(HBINK bink);
// 1 when playback is more than a frame behind, so the next frame should be decoded and dropped.
s32 BinkShouldSkip(HBINK bink);
void BinkNextFrame(HBINK bink);
// Pauses (non-zero) or resumes; the clock of the movie stands still meanwhile.
s32 BinkPause(HBINK bink, s32 pause);
void BinkSetVolume(HBINK bink, u32 track, s32 volume);
s32 BinkSetSoundOnOff(HBINK bink, s32 on);
// Copies a rectangle of the decoded frame into the destination at (destX, destY); pitch is in bytes.
// 0 when it was copied.
s32 BinkCopyToBufferRect(HBINK bink, void* destination, u32 destPitch, u32 destHeight, u32 destX, u32 destY,
                         u32 sourceX, u32 sourceY, u32 sourceWidth, u32 sourceHeight, u32 flags);

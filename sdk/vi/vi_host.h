// Host view of the video interface stand-in: the console's video settings, and the frames written as
// PNG files so that a person or a test can see what the program showed.
#pragma once

#include "sdk/gx/gx_struct.h"
#include "sdk/types.h"

#include <string>

namespace sdk::vi {

bool isInitialised();
// The black flag as the last retrace latched it.
bool isBlack();
const GXRenderModeObj& configuredMode();
u32 gamma();

// What the console's settings and cable report (NTSC, interlaced, no component cable by default).
void setTvFormat(u32 format);
void setScanMode(u32 scanMode);
void setDTVStatus(u32 status);

// Every shown frame, or every Nth (step N), is written into the folder as "frame_NNNNNN.png" (N the
// number of the shown frame, from 0), decoded from the frame buffer's YUV. An empty or null folder
// writes nothing. The folder is created when missing; false when it cannot be. Frames are encoded on a
// worker thread in the order shown; changing the folder first finishes the frames already shown.
// A frame that cannot be written ends the run with kFrameWriteExitCode, saying on standard error which
// file and why (checked as frames are shown and as the program ends); a change of folder or a count of
// the frames written only says so.
constexpr int kFrameWriteExitCode = 4;
bool setFramesFolder(const char* folder);
const char* framesFolder();
// Removes from the frames folder the frame files an earlier run wrote there ("frame_NNNNNN.png", and the
// ".png.part" of one cut short), so that it holds this run's frames alone; every other file stays. False
// with the quoted path and the reason when the folder cannot be read or a file cannot be removed.
bool clearFramesFolder(std::string& error);
void setFrameStep(u32 step);

// After that many shown frames Power is pressed (at the next defined point), so an unattended run
// ends by itself; 0 never presses it.
void setStopAfter(u32 frames);

// Called on the game thread as each frame is shown, with the count of frames shown so far (null: none).
void setShownFrameHook(void (*hook)(u32 framesShown));

// Called on the game thread with every shown frame as its retrace latches it (the frame buffer, as for
// writeFramePng; null when the screen is black), whatever the frames folder and step: a window shows it.
// The sink copies what it keeps and never makes the game thread wait. Null: none.
void setFrameSink(void (*sink)(const void* frameBuffer, int width, int height, int stride));
// Decodes a frame buffer (as for writeFramePng; null is black) into rows of width RGB pixels, exactly as
// the frame files hold them.
void decodeFrame(const void* frameBuffer, int width, int height, int stride, u8* rgb);

// Frames shown since start-up (a new frame buffer latched at a retrace) and frames written (once the
// frames shown so far are in their files).
u32 framesShown();
u32 framesWritten();

// Writes a frame buffer of the given size (4:2:2 YUV, two bytes a pixel, rows of stride pixels) as an
// RGB PNG file; a null buffer writes black. The file appears whole or not at all. False when it cannot
// be written.
bool writeFramePng(const char* path, const void* frameBuffer, int width, int height, int stride);

}  // namespace sdk::vi

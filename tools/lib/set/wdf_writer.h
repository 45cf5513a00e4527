// Writes water files (".wdf"): the magic, two unused words, the frame count, the grid size, the
// height scale and the frames of signed-byte heights. Counts are the caller's, so any can be wrong.
#pragma once

#include "sdk/types.h"

#include <string>
#include <vector>

struct SWaterFileDesc {
    std::string magic = "WDF2";
    s32 frames = 1;
    s32 size = 4;
    float heightScale = 1.0f;
    // frames x size x size bytes, frame by frame, row (z) by row; missing bytes are 0, and a
    // truncate length below the file's shortens it.
    std::vector<s8> heights;
    size_t truncateTo = static_cast<size_t>(-1);
};

std::string buildWaterFile(const SWaterFileDesc& water);

// Writes streamed cinematic files (".cinemat", versions 8 to 10) for tests and the sample disc:
// the header with its elements and parts, then every frame record with camera blocks and 16-bit
// rotations. Every field is the caller's, versions and counts included, so any of them can be made
// wrong.
#pragma once

#include "sdk/types.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct SCinematElementDesc {
    std::string name;
    // Two integers per part.
    std::vector<std::pair<s32, s32>> parts;
    // Unset writes the number of parts.
    std::optional<s32> partCount;
    // The name's bytes as written, in place of the name, its zero byte and its filler.
    std::string rawName;
};

struct SCinematDesc {
    s32 version = 10;
    s32 frameCount = 2;
    float framesPerSecond = 30.0f;
    // Written in the header for version 8 only.
    float headerVectors[6] = {0, 0, 0, 0, 0, 0};
    u8 roomMask[64] = {};
    std::vector<SCinematElementDesc> elements;
    // Unset writes the number of elements.
    std::optional<s32> elementCount;
    // The camera's focal length in every frame, stored in 1/2048 units.
    float cameraFocalLength = 1.5f;
    // The camera's room mask in every frame.
    u8 frameRoomMask[64] = {};
    // -1 writes frameCount frame records; any other number is written as given.
    s32 framesWritten = -1;
};

// The bytes of one frame record of the described file: 24 bytes of vectors from version 9, then per
// element 20 bytes, 20 per part and 68 more for "camera".
int cinematFrameSize(const SCinematDesc& desc);

// The whole file. Frame f holds position (f, element index, part index + 1) in each transform,
// rotations (f, element index, part index + 1), and vectors (f, 1, 2) and (f, 3, 4).
std::string writeCinemat(const SCinematDesc& desc);

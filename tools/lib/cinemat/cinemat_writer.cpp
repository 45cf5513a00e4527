/*
 * Serialises a cinematic description into one byte string: header, element table, then the frame
 * records. Positions and rotations are made from the frame, element and part numbers, so a
 * reader's result can be checked against known values. The frame size is computed separately from
 * the writing, so a change to the frame layout has to be made in both places.
 */
#include "tools/lib/cinemat/cinemat_writer.h"

#include <cstring>

namespace {

// The file is little-endian, as the host is.
template <typename T>
void put(std::string& out, T value)
{
    char bytes[sizeof(T)];
    memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

void putTransform(std::string& out, int frame, int element, int part)
{
    // Three floats and four 16-bit words, the last of them zero, make the 20 bytes that
    // cinematFrameSize counts.
    put<float>(out, static_cast<float>(frame));
    put<float>(out, static_cast<float>(element));
    put<float>(out, static_cast<float>(part));
    put<u16>(out, static_cast<u16>(frame));
    put<u16>(out, static_cast<u16>(element));
    put<u16>(out, static_cast<u16>(part));
    put<u16>(out, 0);
}

bool isCamera(const SCinematElementDesc& element)
{
    return element.name == "camera";
}

}  // namespace

int cinematFrameSize(const SCinematDesc& desc)
{
    int size = desc.version >= 9 ? 24 : 0;
    for (const SCinematElementDesc& element : desc.elements) {
        // The 68 bytes are two 16-bit words and the 64-byte room mask. In version 10 a camera with
        // one part gives 24 + 20 + 20 + 68 = 132.
        size += 20 + 20 * static_cast<int>(element.parts.size()) + (isCamera(element) ? 68 : 0);
    }
    return size;
}

std::string writeCinemat(const SCinematDesc& desc)
{
    std::string out;
    put<s32>(out, desc.version);
    put<s32>(out, desc.frameCount);
    put<float>(out, desc.framesPerSecond);
    if (desc.version == 8) {
        for (float value : desc.headerVectors) {
            put<float>(out, value);
        }
    }
    out.append(reinterpret_cast<const char*>(desc.roomMask), sizeof desc.roomMask);
    put<s32>(out, desc.elementCount.value_or(static_cast<s32>(desc.elements.size())));
    for (const SCinematElementDesc& element : desc.elements) {
        if (!element.rawName.empty()) {
            out += element.rawName;
        } else {
            out += element.name;
            // Adds one to four zeros, so the name is always ended: "arm" gets one, "head" gets
            // four.
            out.append(4 - element.name.size() % 4, '\0');
        }
        // A count given by the caller replaces only this number; the parts that follow are still
        // those of the list.
        put<s32>(out, element.partCount.value_or(static_cast<s32>(element.parts.size())));
        for (const auto& part : element.parts) {
            put<s32>(out, part.first);
            put<s32>(out, part.second);
        }
    }
    const int frames = desc.framesWritten >= 0 ? desc.framesWritten : desc.frameCount;
    for (int f = 0; f < frames; ++f) {
        if (desc.version >= 9) {
            for (float value : {static_cast<float>(f), 1.0f, 2.0f, static_cast<float>(f), 3.0f, 4.0f}) {
                put<float>(out, value);
            }
        }
        for (int e = 0; e < static_cast<int>(desc.elements.size()); ++e) {
            const SCinematElementDesc& element = desc.elements[static_cast<size_t>(e)];
            if (isCamera(element)) {
                // The default focal length of 1.5 is stored as 3072.
                put<u16>(out, static_cast<u16>(desc.cameraFocalLength * 2048.0f));
                put<u16>(out, 0);
                out.append(reinterpret_cast<const char*>(desc.frameRoomMask), sizeof desc.frameRoomMask);
            }
            putTransform(out, f, e, 0);
            // Part 0 above is the element itself, so its parts are numbered from 1.
            for (int p = 0; p < static_cast<int>(element.parts.size()); ++p) {
                putTransform(out, f, e, p + 1);
            }
        }
    }
    return out;
}

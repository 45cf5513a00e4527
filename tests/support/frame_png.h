// The frames a run of the program wrote with --frames, read back as RGB pixels.
#pragma once

#include <png.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sdk/types.h"

// The RGB pixels of frame number under the run's folder (root/frames/frame_NNNNNN.png), with its size;
// empty, and a test failure, when the frame is missing.
inline std::vector<u8> readFramePng(const std::string& root, int number, u32& width, u32& height)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    std::vector<u8> pixels;
    char name[32];
    snprintf(name, sizeof name, "/frames/frame_%06d.png", number);
    const std::string path = root + name;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        ADD_FAILURE() << "no frame " << path;
        return pixels;
    }
    image.format = PNG_FORMAT_RGB;
    pixels.resize(PNG_IMAGE_SIZE(image));
    EXPECT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0);
    width = image.width;
    height = image.height;
    return pixels;
}

// A box of a frame's pixels, its corners included.
struct FrameRegion {
    u32 x0, y0, x1, y1;
};

// How many pixels of the region match, in RGB pixels width across.
inline int pixelsIn(const std::vector<u8>& frame, u32 width, const FrameRegion& region, bool (*matches)(const u8*))
{
    int count = 0;
    for (u32 y = region.y0; y <= region.y1; ++y) {
        for (u32 x = region.x0; x <= region.x1; ++x) {
            count += matches(&frame[(y * width + x) * 3]) ? 1 : 0;
        }
    }
    return count;
}

inline int regionArea(const FrameRegion& region)
{
    return static_cast<int>((region.x1 - region.x0 + 1) * (region.y1 - region.y0 + 1));
}

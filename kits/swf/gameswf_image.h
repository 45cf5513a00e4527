// Images the kit hands to the render handler: 8-bit alpha, RGB and RGBA pixels, rows packed.
#pragma once

#include "sdk/types.h"

namespace gameswf {
namespace image {

constexpr int kMaxSide = 2048;

struct image_base {
    enum id_image { RGB, RGBA, ALPHA };

    id_image m_type;
    u8* m_data;
    int m_width;
    int m_height;
    int m_pitch;  // bytes from one row to the next

    image_base(id_image type, u8* data, int width, int height, int pitch);
    virtual ~image_base();
    image_base(const image_base&) = delete;
    image_base& operator=(const image_base&) = delete;
};

struct rgb : public image_base {
    rgb(u8* data, int width, int height) : image_base(RGB, data, width, height, width * 3) {}
};

struct rgba : public image_base {
    rgba(u8* data, int width, int height) : image_base(RGBA, data, width, height, width * 4) {}
    void set_pixel(int x, int y, u8 r, u8 g, u8 b, u8 a);
};

struct alpha : public image_base {
    alpha(u8* data, int width, int height) : image_base(ALPHA, data, width, height, width) {}
};

// Cleared images; null when a side is outside 1 to kMaxSide or the memory is refused.
rgb* create_rgb(int width, int height);
rgba* create_rgba(int width, int height);
alpha* create_alpha(int width, int height);

// Fills the output rectangle [out_x0, out_x1] x [out_y0, out_y1] (inclusive pixels) with the input
// rectangle [in_x0, in_x1] x [in_y0, in_y1] (in pixels), bilinear. Both images must be of one type.
void resample(image_base* out, int out_x0, int out_y0, int out_x1, int out_y1, const image_base* in, float in_x0,
              float in_y0, float in_x1, float in_y1);

}  // namespace image
}  // namespace gameswf

/*
 * Creates zeroed RGB, RGBA and one-byte images, and scales a rectangle of one into a rectangle of
 * another of the same type. Each image owns its pixel array and frees it when destroyed. Creation
 * gives null for a side out of range or when memory runs out, so callers must check the result.
 */
#include "kits/swf/gameswf_image.h"

#include <cmath>
#include <cstring>
#include <new>

namespace gameswf {
namespace image {

namespace {

u8* allocate_pixels(int width, int height, int bytes_per_pixel)
{
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        return nullptr;
    }
    // Widening the first factor makes the whole product size_t, so it is not computed in int.
    const size_t size = static_cast<size_t>(width) * height * bytes_per_pixel;
    u8* data = new (std::nothrow) u8[size];
    if (data != nullptr) {
        memset(data, 0, size);
    }
    return data;
}

template <class T>
T* create(int width, int height, int bytes_per_pixel)
{
    u8* data = allocate_pixels(width, height, bytes_per_pixel);
    // The image takes over the pixels once it is built; if its own allocation fails, they are
    // freed here instead.
    T* im = data != nullptr ? new (std::nothrow) T(data, width, height) : nullptr;
    if (im == nullptr) {
        delete[] data;
    }
    return im;
}

int bytes_per_pixel(const image_base* im)
{
    // Any type other than RGB and RGBA counts as one byte per pixel.
    return im->m_type == image_base::RGB ? 3 : im->m_type == image_base::RGBA ? 4 : 1;
}

}  // namespace

image_base::image_base(id_image type, u8* data, int width, int height, int pitch)
    : m_type(type), m_data(data), m_width(width), m_height(height), m_pitch(pitch)
{
}

image_base::~image_base()
{
    delete[] m_data;
}

void rgba::set_pixel(int x, int y, u8 r, u8 g, u8 b, u8 a)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) {
        return;
    }
    u8* p = m_data + y * m_pitch + x * 4;
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
}

rgb* create_rgb(int width, int height)
{
    return create<rgb>(width, height, 3);
}

rgba* create_rgba(int width, int height)
{
    return create<rgba>(width, height, 4);
}

alpha* create_alpha(int width, int height)
{
    return create<alpha>(width, height, 1);
}

// The output corners are inclusive, while the input edges are spans: shrinking 4 pixels to 2 takes
// 0 to 1 out and 0 to 4 in. Column 0 then samples at 0.5 * 4 / 2 - 0.5 = 0.5, an even mix of
// pixels 0 and 1, and column 1 at 2.5. A reversed output rectangle draws nothing, as the loops
// never start.
void resample(image_base* out, int out_x0, int out_y0, int out_x1, int out_y1, const image_base* in, float in_x0,
              float in_y0, float in_x1, float in_y1)
{
    if (out == nullptr || in == nullptr || out->m_type != in->m_type || in->m_width < 1 || in->m_height < 1) {
        return;
    }
    const int bpp = bytes_per_pixel(in);
    const int columns = out_x1 - out_x0 + 1;
    const int rows = out_y1 - out_y0 + 1;
    for (int oy = out_y0; oy <= out_y1; ++oy) {
        // Rows outside the image are skipped, not cut from the rectangle, so the scale of the
        // visible part stays the same.
        if (oy < 0 || oy >= out->m_height) {
            continue;
        }
        // Sample at pixel centres so an equal-size copy is exact.
        const float fy = in_y0 + ((oy - out_y0) + 0.5f) * (in_y1 - in_y0) / rows - 0.5f;
        // Samples beyond the border repeat the edge pixel, and the cast below never sees a
        // negative value.
        const float cy = fminf(fmaxf(fy, 0.0f), static_cast<float>(in->m_height - 1));
        const int y0 = static_cast<int>(cy);
        // On the last row both samples are the same row, which keeps the read inside the image.
        const int y1 = y0 + 1 < in->m_height ? y0 + 1 : y0;
        const float wy = cy - y0;
        for (int ox = out_x0; ox <= out_x1; ++ox) {
            if (ox < 0 || ox >= out->m_width) {
                continue;
            }
            const float fx = in_x0 + ((ox - out_x0) + 0.5f) * (in_x1 - in_x0) / columns - 0.5f;
            const float cx = fminf(fmaxf(fx, 0.0f), static_cast<float>(in->m_width - 1));
            const int x0 = static_cast<int>(cx);
            const int x1 = x0 + 1 < in->m_width ? x0 + 1 : x0;
            const float wx = cx - x0;
            const u8* p00 = in->m_data + y0 * in->m_pitch + x0 * bpp;
            const u8* p01 = in->m_data + y0 * in->m_pitch + x1 * bpp;
            const u8* p10 = in->m_data + y1 * in->m_pitch + x0 * bpp;
            const u8* p11 = in->m_data + y1 * in->m_pitch + x1 * bpp;
            u8* dst = out->m_data + oy * out->m_pitch + ox * bpp;
            for (int c = 0; c < bpp; ++c) {
                const float top = p00[c] + (p01[c] - p00[c]) * wx;
                const float bottom = p10[c] + (p11[c] - p10[c]) * wx;
                // The cast cuts off the fraction, so adding 0.5 rounds to nearest: halfway between
                // 10 and 13 is 11.5, stored as 12. A blend of bytes stays within 0 to 255, so it
                // always fits.
                dst[c] = static_cast<u8>(top + (bottom - top) * wy + 0.5f);
            }
        }
    }
}

}  // namespace image
}  // namespace gameswf

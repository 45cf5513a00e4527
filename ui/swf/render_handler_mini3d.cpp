/*
 * Draws movie shapes, lines and bitmaps through the engine's 2D vertices and makes engine textures
 * from movie images. begin_display saves the renderer's state and builds viewportMatrix; styles
 * are then set, and the draw calls transform their points by the viewport and current matrices
 * into one shared vertex buffer. submit sends each batch to the renderer or, while submitting is
 * set, merely widens a scissor rectangle that stands for the mask. end_display puts the saved
 * state back. A style captures the colour transform in force when it is set, so the transform must
 * come first.
 */
#include "ui/swf/render_handler_mini3d.h"

#include "foundation/core/fatal.h"
#include "foundation/memory/platform_heap.h"
#include "render/mini3d.h"
#include "render/texture_cache.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// The number last tried in a texture name; createTexture raises it before use, so after a reset to
// 0 the next name tried ends in 1.
int gSwfTextureCount = 0;

namespace {

// The sizes depend on each other. 8190 divides by 3, so a full list batch splits no triangle; a
// strip of 8192 vertices has 8190 triangles, just what stripPolyBuffer holds; 4096 line points
// make 8192 vertices. The shared vertex buffer must have room for 8192.
constexpr int kListBatch = 8190;
constexpr int kStripBatch = 8192;
constexpr int kLineBatch = 4096;
constexpr int kSmallestTextureSide = 4;

// Shared by every handler and built with the first: strips as (k, k + 1, k + 2), lists in order.
u16 stripPolyBuffer[kListBatch * 3];
u16 listPolyBuffer[kListBatch];
bool gIndexTablesBuilt = false;

// The largest index is 8189 + 2 = 8191, well within a u16. Strip triangles are not reordered, so
// (0, 1, 2) and (1, 2, 3) wind opposite ways.
void buildIndexTables()
{
    if (gIndexTablesBuilt) {
        return;
    }
    for (int k = 0; k < kListBatch; ++k) {
        stripPolyBuffer[k * 3] = static_cast<u16>(k);
        stripPolyBuffer[k * 3 + 1] = static_cast<u16>(k + 1);
        stripPolyBuffer[k * 3 + 2] = static_cast<u16>(k + 2);
        listPolyBuffer[k] = static_cast<u16>(k);
    }
    gIndexTablesBuilt = true;
}

// Scratch space shared with the rest of the renderer's users: a batch must be filled and submitted
// before anything else writes here.
SD3DTLVertex* vertexBuffer()
{
    return static_cast<SD3DTLVertex*>(CMini3D::tempVertexBuffer);
}

// A bitmap of size 0 makes the texture matrix divide by zero; a zero term collapses the
// coordinates instead of passing infinity or NaN on to the vertices.
float finiteOr0(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}

// Alpha goes in the top byte: red 16, green 32, blue 48 and alpha 255 give 0xFF102030.
u32 packARGB(const gameswf::rgba& c)
{
    return (u32(c.m_a) << 24) | (u32(c.m_r) << 16) | (u32(c.m_g) << 8) | u32(c.m_b);
}

// Add terms above 255 would spill into the next channel.
u32 addTermByte(float term)
{
    // Written as a negated test so that NaN, which fails every comparison, gives 0 as well.
    if (!(term > 0.0f)) {
        return 0;
    }
    return term >= 255.0f ? 255u : static_cast<u32>(term);
}

// Sides of 1, 5 and 100 give 4, 8 and 128. Doubling stops at the largest side, so bigger images
// are shrunk by the resampling in createTexture.
int paddedSide(int side)
{
    int padded = kSmallestTextureSide;
    while (padded < side && padded < kSwfLargestTextureSide) {
        padded *= 2;
    }
    return padded;
}

float clampTo(float value, float low, float high)
{
    // The low bound wins, so a mask outside the scissor still keeps a pixel.
    value = value > high ? high : value;
    return value < low ? low : value;
}

}  // namespace

bitmap_info_mini3d::bitmap_info_mini3d()
    : index(-1), tag(kTag), width(0), height(0), dataSize(0), ownsTexture(false)
{
}

// Every texture made here has a name of its own, so one left behind would hold its slot until the
// cache is emptied: a movie that fails to load, tried again each frame, would fill the cache.
bitmap_info_mini3d::~bitmap_info_mini3d()
{
    // Without a name no texture was made or borrowed, as when an image could not be allocated.
    if (texture.name[0] == '\0') {
        return;
    }
    // A borrowed texture, from create_bitmap_info_cached, belongs to the cache and may have other
    // users, so it is released but not removed.
    if (ownsTexture) {
        CMini3D::removeTextureFromCache(&texture);
    } else {
        CMini3D::releaseTexture(&texture);
    }
}

void bitmap_info_mini3d::set_alpha_image(int imageWidth, int imageHeight, u8* data)
{
    gameswf::image::rgba* image = gameswf::image::create_rgba(imageWidth, imageHeight);
    if (image == nullptr) {
        return;
    }
    // Premultiplied white: the coverage in every channel.
    for (int y = 0; y < imageHeight; ++y) {
        for (int x = 0; x < imageWidth; ++x) {
            // Rows are read imageWidth bytes apart, so the caller's data must have no padding
            // between rows. It stays the caller's.
            const u8 a = data[y * imageWidth + x];
            image->set_pixel(x, y, a, a, a, a);
        }
    }
    createTexture(image);
    delete image;
}

void bitmap_info_mini3d::createTexture(const gameswf::image::rgba* image)
{
    // The image's own size is kept, not the padded one: bitmap matrices work in image pixels, and
    // drawTriangles divides by these to reach 0 to 1.
    width = image->m_width;
    height = image->m_height;
    const int paddedWidth = paddedSide(width);
    const int paddedHeight = paddedSide(height);
    gameswf::image::rgba* padded = gameswf::image::create_rgba(paddedWidth, paddedHeight);
    if (padded == nullptr) {
        return;
    }
    // The image is stretched over the whole texture rather than given a border, so coordinates 0
    // to 1 cover it exactly. An image of 100 x 30 fills 128 x 32 texels, or 16384 bytes.
    gameswf::image::resample(padded, 0, 0, paddedWidth - 1, paddedHeight - 1, image, 0.0f, 0.0f,
                             static_cast<float>(width), static_cast<float>(height));
    // The renderer takes the texels over and frees them.
    u32* texels = static_cast<u32*>(dlmalloc_malloc(static_cast<size_t>(paddedWidth) * paddedHeight * 4));
    if (texels == nullptr) {
        delete padded;
        GTFO("Out of memory!");
    }
    // Reorders bytes stored as red, green, blue, alpha into words with alpha on top.
    for (int i = 0; i < paddedWidth * paddedHeight; ++i) {
        const u8* p = padded->m_data + i * 4;
        texels[i] = (u32(p[3]) << 24) | (u32(p[0]) << 16) | (u32(p[1]) << 8) | u32(p[2]);
    }
    delete padded;
    // The movie manager keeps the movie name short enough for its suffixes. The count starts again
    // with every movie load, and glyphs are made at draw time under whichever movie is current, so a
    // name may already belong to a live texture (another load's, or a companion's "%s.swf\%i"): the
    // cache would hand that slot over and the other bitmap would show these pixels.
    char name[kMaxTextureNameLength + 16];
    // With "hud\1" and "hud\2" still live, a count restarted at 0 moves on to "hud\3".
    do {
        index = ++gSwfTextureCount;
        snprintf(name, sizeof name, "%s\\%i", gCurrentSWF, index);
    } while (findTextureSlot(name) != nullptr);
    texture.setName(name);
    CMini3D::memoryTexture8888(&texture, paddedWidth, paddedHeight, texels, 8);
    // Makes the destructor take the texture out of the cache, which is right only because the name
    // is unique to this bitmap.
    ownsTexture = true;
    dataSize = paddedWidth * paddedHeight * 4;
}

SSwfStyle::SSwfStyle() : wrap(0), blend(0), flag(false), bitmap(nullptr), additive(false), width(1.0f) {}

render_handler_mini3d::render_handler_mini3d(cursor_callback callback)
    : savedBlendFlag(0), savedSrcBlend(0), savedDestBlend(0), savedPolyFlag(0), savedCullMode(0), submitting(false),
      scissorSet(false)
{
    m_cursor_callback = callback;
    memset(savedWindow, 0, sizeof savedWindow);
    memset(savedScissor, 0, sizeof savedScissor);
    memset(maskRect, 0, sizeof maskRect);
}

// Has no texture and a size of 0 x 0 until it is filled in.
gameswf::bitmap_info* render_handler_mini3d::create_bitmap_info_empty()
{
    return new bitmap_info_mini3d;
}

// The key is not needed, as createTexture names textures by a running number. The coverage is
// copied before this returns, so the caller may free data.
gameswf::bitmap_info* render_handler_mini3d::create_bitmap_info_alpha(int width, int height, u8* data, u32 /*key*/)
{
    bitmap_info_mini3d* bitmap = new bitmap_info_mini3d;
    bitmap->set_alpha_image(width, height, data);
    return bitmap;
}

gameswf::bitmap_info* render_handler_mini3d::create_bitmap_info_rgb(gameswf::image::rgb* im)
{
    bitmap_info_mini3d* bitmap = new bitmap_info_mini3d;
    gameswf::image::rgba* image = gameswf::image::create_rgba(im->m_width, im->m_height);
    // Without memory for the copy the caller still gets a bitmap, but an empty one, not null.
    if (image != nullptr) {
        for (int y = 0; y < im->m_height; ++y) {
            // Source rows are m_pitch apart, which may be more than three bytes per pixel.
            const u8* row = im->m_data + y * im->m_pitch;
            for (int x = 0; x < im->m_width; ++x) {
                image->set_pixel(x, y, row[x * 3], row[x * 3 + 1], row[x * 3 + 2], 255);
            }
        }
        bitmap->createTexture(image);
        delete image;
    }
    return bitmap;
}

// The pixels are copied into the texture, so im remains the caller's.
gameswf::bitmap_info* render_handler_mini3d::create_bitmap_info_rgba(gameswf::image::rgba* im)
{
    bitmap_info_mini3d* bitmap = new bitmap_info_mini3d;
    bitmap->createTexture(im);
    return bitmap;
}

// Refers to the cached texture by name and leaves ownsTexture false. If the cache cannot give its
// format, the size stays 0 x 0 and shape fills get texture coordinates of 0.
gameswf::bitmap_info* render_handler_mini3d::create_bitmap_info_cached(textureStruct* cached)
{
    bitmap_info_mini3d* bitmap = new bitmap_info_mini3d;
    bitmap->texture.setName(cached->name);
    SAPITextureFormat format;
    if (CMini3D::getTextureFormat(&bitmap->texture, &format)) {
        bitmap->width = format.width;
        bitmap->height = format.height;
        bitmap->dataSize = format.width * format.height * 4;
    }
    return bitmap;
}

void render_handler_mini3d::begin_display(gameswf::rgba background, int x, int y, int w, int h, float x0, float x1,
                                          float y0, float y1)
{
    CMini3D::getWindow(&savedWindow[0], &savedWindow[1], &savedWindow[2], &savedWindow[3]);
    CMini3D::setWindow(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w),
                       static_cast<float>(y + h));
    float dx = x1 - x0;
    float dy = y1 - y0;
    // An empty or reversed movie area counts as one unit, which keeps the scale finite and
    // positive.
    dx = dx < 1.0f ? 1.0f : dx;
    dy = dy < 1.0f ? 1.0f : dy;
    viewportMatrix.set_identity();
    const float scaleX = w / dx;
    const float scaleY = h / dy;
    // Maps movie units to screen pixels: an area from 0 to 640 shown in a window at x = 100, 320
    // wide, has scale 0.5 and offset 100, so its right edge lands on 420.
    viewportMatrix.m_[0][0] = finiteOr0(scaleX);
    viewportMatrix.m_[1][1] = finiteOr0(scaleY);
    viewportMatrix.m_[0][2] = finiteOr0(x - x0 * scaleX);
    viewportMatrix.m_[1][2] = finiteOr0(y - y0 * scaleY);

    // Must be read before the changes below. There is room for one set, so a second begin_display
    // before end_display would overwrite the game's state with the movie's.
    savedBlendFlag = CMini3D::blendFlag;
    savedSrcBlend = CMini3D::srcBlend;
    savedDestBlend = CMini3D::destBlendFlag;
    savedPolyFlag = CMini3D::polyFlag;
    savedCullMode = CMini3D::cullMode;
    // Movie colours come premultiplied.
    CMini3D::blendFlag = 1;
    CMini3D::setSrcBlend(1);
    CMini3D::setDestBlend(0);
    CMini3D::setDefaultMaterialStates();
    CMini3D::selectWhiteTexture(0);
    CMini3D::polyFlag = 0;
    CMini3D::setCullMode(2);
    // A background of alpha 0 draws no box and leaves the picture behind the movie visible.
    if (background.m_a != 0) {
        CMini3D::setRGB((u32(background.m_r) << 16) | (u32(background.m_g) << 8) | u32(background.m_b));
        CMini3D::boxFill(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1));
    }
}

void render_handler_mini3d::end_display()
{
    CMini3D::blendFlag = savedBlendFlag;
    CMini3D::setSrcBlend(savedSrcBlend);
    CMini3D::setDestBlend(savedDestBlend);
    CMini3D::polyFlag = savedPolyFlag;
    CMini3D::setCullMode(savedCullMode);
    CMini3D::setWindow(savedWindow[0], savedWindow[1], savedWindow[2], savedWindow[3]);
}

// The movie's matrix is applied first and the viewport after it; the draw methods combine theirs
// in the same order.
gameswf::matrix render_handler_mini3d::get_viewport_matrix(const gameswf::matrix& m)
{
    gameswf::matrix result = viewportMatrix;
    result.concatenate(m);
    return result;
}

void render_handler_mini3d::fill_style_disable(int side)
{
    if (side >= 0 && side < 2) {
        fillStyles[side].bitmap = nullptr;
    }
}

void render_handler_mini3d::fill_style_color(int side, const gameswf::rgba& colour, bool flag)
{
    if (side < 0 || side >= 2) {
        return;
    }
    SSwfStyle& style = fillStyles[side];
    // The transform is baked into a plain colour here, so later changes to currentCxform leave
    // this style alone.
    style.colour = currentCxform.transform(colour);
    style.blend = 0;
    style.bitmap = nullptr;
    style.flag = flag;
}

void render_handler_mini3d::line_style_color(const gameswf::rgba& colour)
{
    // The width is left as it was, since a colour change does not set it.
    lineStyle.colour = currentCxform.transform(colour);
    lineStyle.blend = 0;
    lineStyle.bitmap = nullptr;
    lineStyle.flag = false;
}

void render_handler_mini3d::fill_style_bitmap(int side, gameswf::bitmap_info* bitmap, const gameswf::matrix& m,
                                              bitmap_wrap_mode wrap, bitmap_blend_mode blend, bool flag)
{
    if (side < 0 || side >= 2) {
        return;
    }
    SSwfStyle& style = fillStyles[side];
    // The cast is unchecked: the bitmap must have been made by this handler.
    style.bitmap = static_cast<bitmap_info_mini3d*>(bitmap);
    style.bitmapMatrix = m;
    style.wrap = wrap;
    style.blend = blend;
    style.flag = flag;
    style.colour = gameswf::rgba();
    // Kept whole, unlike for a plain colour, because submit needs the add terms for a second pass.
    style.cxform = currentCxform;
    style.additive = false;
    // Column 1 holds the add terms, on a scale of 0 to 255. One above 1 in any channel asks for
    // the second pass; 0.5 does not.
    for (int i = 0; i < 4; ++i) {
        if (style.cxform.m_[i][1] > 1.0f) {
            style.additive = true;
        }
    }
    if (style.additive) {
        style.flag = false;
    }
}

// Must run before the vertices are filled, as the draw methods read their colour back from
// constantColorARGB.
void render_handler_mini3d::selectStyle(const SSwfStyle& style)
{
    CMini3D::setDefaultMaterialStates();
    if (style.bitmap == nullptr) {
        CMini3D::setARGB(packARGB(style.colour));
        CMini3D::selectWhiteTexture(0);
        return;
    }
    CMini3D::setARGB(packARGB(style.cxform.transform(style.colour)));
    CMini3D::texture(&style.bitmap->texture, 0);
    // Wrap mode 0 lets the picture repeat; any other clamps it as draw_bitmap does.
    CMini3D::setTextureClamp(style.wrap == 0 ? 0 : 3, 0);
}

// The mask is the bounding box of all vertices since begin_submit_mask, so a round or slanted
// shape lets its whole rectangle through. maskRect holds the smallest and largest x, then the
// smallest and largest y.
void render_handler_mini3d::growMask(const SD3DTLVertex* vertices, int count)
{
    for (int i = 0; i < count; ++i) {
        const float x = vertices[i].x;
        const float y = vertices[i].y;
        if (!scissorSet) {
            maskRect[0] = maskRect[1] = x;
            maskRect[2] = maskRect[3] = y;
            scissorSet = true;
        }
        maskRect[0] = x < maskRect[0] ? x : maskRect[0];
        maskRect[1] = x > maskRect[1] ? x : maskRect[1];
        maskRect[2] = y < maskRect[2] ? y : maskRect[2];
        maskRect[3] = y > maskRect[3] ? y : maskRect[3];
    }
    // At least a pixel each way, inside the scissor the mask began under.
    const float x1 = clampTo(maskRect[0], savedScissor[0], savedScissor[1]);
    const float y1 = clampTo(maskRect[2], savedScissor[2], savedScissor[3]);
    const float x2 = clampTo(maskRect[1], x1 + 1.0f, savedScissor[1]);
    const float y2 = clampTo(maskRect[3], y1 + 1.0f, savedScissor[3]);
    CMini3D::setScissor(x1, y1, x2, y2);
}

void render_handler_mini3d::submit(const SSwfStyle* additiveStyle, int vertexCount, const u16* indices,
                                   int triangleCount)
{
    SD3DTLVertex* vertices = vertexBuffer();
    // Mask shapes leave no pixels: their vertices only widen the scissor.
    if (submitting) {
        growMask(vertices, vertexCount);
        return;
    }
    CMini3D::SWFpolyList(vertices, vertexCount, indices, triangleCount);
    if (additiveStyle == nullptr) {
        return;
    }
    // Alpha comes first to match the packed colour, though it is row 3 of the transform. An add of
    // 64 to red alone gives 0x00400000.
    const float* add[4] = {&additiveStyle->cxform.m_[3][1], &additiveStyle->cxform.m_[0][1],
                           &additiveStyle->cxform.m_[1][1], &additiveStyle->cxform.m_[2][1]};
    const u32 colour = (addTermByte(*add[0]) << 24) | (addTermByte(*add[1]) << 16) | (addTermByte(*add[2]) << 8) |
                       addTermByte(*add[3]);
    // Saved because the second pass replaces the constant colour.
    const u32 kept = CMini3D::constantColorARGB;
    CMini3D::setARGB(colour);
    // The vertices carry a colour of their own, so changing the constant colour alone would not
    // reach them.
    for (int i = 0; i < vertexCount; ++i) {
        vertices[i].color = colour;
    }
    // Draws the same triangles again, added on top of the first pass; the factors from
    // begin_display come back right after.
    CMini3D::setSrcBlend(1);
    CMini3D::setDestBlend(1);
    CMini3D::SWFpolyList(vertices, vertexCount, indices, triangleCount);
    CMini3D::setSrcBlend(1);
    CMini3D::setDestBlend(0);
    CMini3D::setARGB(kept);
    for (int i = 0; i < vertexCount; ++i) {
        vertices[i].color = kept;
    }
}

void render_handler_mini3d::drawTriangles(const SSwfStyle& style, const s16* coords, int vertexCount, bool strip)
{
    selectStyle(style);
    gameswf::matrix m = viewportMatrix;
    m.concatenate(currentMatrix);
    // The bitmap's matrix takes shape units to image pixels; dividing its rows by width and height
    // makes texture coordinates, so pixel 32 of a 64-pixel-wide image is at 0.5.
    gameswf::matrix t = style.bitmapMatrix;
    if (style.bitmap != nullptr) {
        const float w = static_cast<float>(style.bitmap->width);
        const float h = static_cast<float>(style.bitmap->height);
        for (int c = 0; c < 3; ++c) {
            t.m_[0][c] = finiteOr0(t.m_[0][c] / w);
            t.m_[1][c] = finiteOr0(t.m_[1][c] / h);
        }
    }
    // Taken once per call so that all batches of a shape lie at the same depth.
    const float z = CMini3D::getNext2DZ();
    const float rhw = 1.0f / z;
    const u32 colour = CMini3D::constantColorARGB;
    const SSwfStyle* additive = style.bitmap != nullptr && style.additive ? &style : nullptr;
    const int batch = strip ? kStripBatch : kListBatch;
    SD3DTLVertex* out = vertexBuffer();
    int start = 0;
    // Fewer than three vertices draw nothing.
    while (vertexCount - start > 2) {
        const int n = vertexCount - start < batch ? vertexCount - start : batch;
        for (int i = 0; i < n; ++i) {
            const float px = coords[(start + i) * 2];
            const float py = coords[(start + i) * 2 + 1];
            SD3DTLVertex& v = out[i];
            // Flooring after the full transform puts corners on whole pixels, so equal points
            // under the same matrix land on the same pixel and shared edges leave no gap.
            v.x = floorf(m.m_[0][0] * px + m.m_[0][1] * py + m.m_[0][2]);
            v.y = floorf(m.m_[1][0] * px + m.m_[1][1] * py + m.m_[1][2]);
            v.z = z;
            v.rhw = rhw;
            v.color = colour;
            v.specular = 0;
            if (style.bitmap != nullptr) {
                v.u = t.m_[0][0] * px + t.m_[0][1] * py + t.m_[0][2];
                v.v = t.m_[1][0] * px + t.m_[1][1] * py + t.m_[1][2];
            } else {
                v.u = 0.0f;
                v.v = 0.0f;
            }
        }
        if (strip) {
            submit(additive, n, stripPolyBuffer, n - 2);
            // The last two vertices start the next batch, or the triangles across the cut would be
            // lost. A strip of 10000 draws 8190 triangles, goes on at vertex 8190 and draws 1808
            // more: 9998 in all.
            start += n - 2;
            if (start + 2 >= vertexCount) {
                break;
            }
        } else {
            // One or two vertices left over at the end of a list are dropped; earlier batches
            // divide evenly by 3.
            submit(additive, n, listPolyBuffer, n / 3);
            start += n;
        }
    }
}

void render_handler_mini3d::draw_triangle_list(const s16* coords, int vertexCount)
{
    drawTriangles(fillStyles[0], coords, vertexCount, false);
}

void render_handler_mini3d::draw_mesh_strip(const s16* coords, int vertexCount)
{
    drawTriangles(fillStyles[0], coords, vertexCount, true);
}

// Builds a ribbon with two vertices per point, one on either side of the line, and draws it as a
// strip.
void render_handler_mini3d::draw_line_strip(const s16* coords, int pointCount)
{
    // Works on a copy without a bitmap, so selectStyle takes the plain colour path and lineStyle
    // stays as set.
    SSwfStyle plain = lineStyle;
    plain.bitmap = nullptr;
    selectStyle(plain);
    gameswf::matrix m = viewportMatrix;
    m.concatenate(currentMatrix);
    // In shape units: the offset is added before the transform, so lines thicken as the movie is
    // scaled up.
    const float half = lineStyle.width * 0.5f;
    const float z = CMini3D::getNext2DZ();
    const float rhw = 1.0f / z;
    const u32 colour = CMini3D::constantColorARGB;
    SD3DTLVertex* out = vertexBuffer();
    // The unit direction of segment i -> i + 1; a segment too short to have one runs along x.
    auto direction = [coords](int i, float* dx, float* dy) {
        const float x = static_cast<float>(coords[(i + 1) * 2] - coords[i * 2]);
        const float y = static_cast<float>(coords[(i + 1) * 2 + 1] - coords[i * 2 + 1]);
        const float squared = x * x + y * y;
        if (squared < 0.0001f) {
            *dx = 1.0f;
            *dy = 0.0f;
            return;
        }
        const float length = sqrtf(squared);
        *dx = x / length;
        *dy = y / length;
    };
    int start = 0;
    while (pointCount - start > 1) {
        const int n = pointCount - start < kLineBatch ? pointCount - start : kLineBatch;
        for (int i = 0; i < n; ++i) {
            const int p = start + i;
            float dx, dy;
            // The tests use the index in the whole line, not in the batch, so a point at a batch
            // border still gets its joint from both neighbours.
            if (p == 0) {
                direction(0, &dx, &dy);
            } else if (p == pointCount - 1) {
                direction(p - 1, &dx, &dy);
            } else {
                // The bisector of the two directions, which never flips where the angles wrap.
                float ax, ay, bx, by;
                direction(p - 1, &ax, &ay);
                direction(p, &bx, &by);
                // Going right (1, 0) and then along (0, 1) gives (1, 1), which scales to about
                // (0.71, 0.71).
                dx = ax + bx;
                dy = ay + by;
                const float length = sqrtf(dx * dx + dy * dy);
                // A line that doubles straight back has directions that cancel, leaving nothing to
                // normalise, so the incoming one is used.
                if (length < 0.0001f) {
                    dx = ax;
                    dy = ay;
                } else {
                    dx /= length;
                    dy /= length;
                }
            }
            const float px = coords[p * 2];
            const float py = coords[p * 2 + 1];
            // The direction turned by a right angle: for (1, 0) and a width of 1 the two vertices
            // lie 0.5 either side in y.
            const float offsetX = -dy * half;
            const float offsetY = dx * half;
            for (int side = 0; side < 2; ++side) {
                const float sx = side == 0 ? px + offsetX : px - offsetX;
                const float sy = side == 0 ? py + offsetY : py - offsetY;
                SD3DTLVertex& v = out[i * 2 + side];
                v.x = m.m_[0][0] * sx + m.m_[0][1] * sy + m.m_[0][2];
                v.y = m.m_[1][0] * sx + m.m_[1][1] * sy + m.m_[1][2];
                v.z = z;
                v.rhw = rhw;
                v.color = colour;
                v.specular = 0;
                v.u = 0.5f;
                v.v = 0.5f;
            }
        }
        // n points give 2n vertices and 2n - 2 triangles; a full batch of 4096 points uses all
        // 8190 entries of the table.
        submit(nullptr, n * 2, stripPolyBuffer, n * 2 - 2);
        // The last point is used again as the first of the next batch, which keeps the ribbon
        // unbroken.
        start += n - 1;
    }
}

void render_handler_mini3d::draw_bitmap(const gameswf::matrix& matrixIn, gameswf::bitmap_info* bitmapIn,
                                        const gameswf::rect& coords, const gameswf::rect& uv,
                                        const gameswf::rgba colours[4], bool snap)
{
    bitmap_info_mini3d* bitmap = static_cast<bitmap_info_mini3d*>(bitmapIn);
    // White here leaves the tint to the corner colours, which go out as given: currentCxform is
    // not applied.
    CMini3D::setARGB(0xFFFFFFFFu);
    gameswf::matrix m = viewportMatrix;
    m.concatenate(matrixIn);
    gameswf::point a, b, c;
    m.transform(&a, gameswf::point(coords.m_x_min, coords.m_y_min));
    m.transform(&b, gameswf::point(coords.m_x_max, coords.m_y_min));
    m.transform(&c, gameswf::point(coords.m_x_min, coords.m_y_max));
    // An affine transform keeps the rectangle a parallelogram, so the fourth corner follows from
    // the others: (0, 0), (10, 0) and (0, 20) give (10, 20).
    const gameswf::point d(b.m_x + c.m_x - a.m_x, b.m_y + c.m_y - a.m_y);
    if (bitmap != nullptr) {
        CMini3D::texture(&bitmap->texture, 0);
        // A bitmap is drawn once, whole: filtering at its bottom or right edge must not blend in the
        // opposite edge (a glyph's top row showed faintly beneath it).
        CMini3D::setTextureClamp(3, 0);
    }
    // In strip order, so the triangles a, b, c and b, c, d cover the quad; colours must come in
    // this order too.
    const gameswf::point corners[4] = {a, b, c, d};
    const float us[4] = {uv.m_x_min, uv.m_x_max, uv.m_x_min, uv.m_x_max};
    const float vs[4] = {uv.m_y_min, uv.m_y_min, uv.m_y_max, uv.m_y_max};
    const float z = CMini3D::getNext2DZ();
    SD3DTLVertex* out = vertexBuffer();
    for (int i = 0; i < 4; ++i) {
        SD3DTLVertex& v = out[i];
        // Rounds to the nearest pixel, 10.4 to 10 and 10.5 to 11, which lines texels up with
        // pixels for an unscaled image.
        v.x = snap ? floorf(corners[i].m_x + 0.5f) : corners[i].m_x;
        v.y = snap ? floorf(corners[i].m_y + 0.5f) : corners[i].m_y;
        v.z = z;
        v.rhw = 1.0f / z;
        v.color = packARGB(colours[i]);
        v.specular = 0;
        v.u = us[i];
        v.v = vs[i];
    }
    submit(nullptr, 4, stripPolyBuffer, 2);
}

void render_handler_mini3d::begin_submit_mask()
{
    // A second begin while submitting would save the narrowed scissor as the original, and
    // disable_mask could not get back to the first.
    if (submitting) {
        return;
    }
    submitting = true;
    scissorSet = false;
    float x1, y1, x2, y2;
    CMini3D::getScissor(&x1, &y1, &x2, &y2);
    // Stored with both x values first, the order growMask clamps by; getScissor gives corner by
    // corner.
    savedScissor[0] = x1;
    savedScissor[1] = x2;
    savedScissor[2] = y1;
    savedScissor[3] = y2;
}

void render_handler_mini3d::disable_mask()
{
    submitting = false;
    // If the mask got no vertices the scissor was not touched, so there is nothing to restore.
    if (scissorSet) {
        CMini3D::setScissor(savedScissor[0], savedScissor[2], savedScissor[1], savedScissor[3]);
        scissorSet = false;
    }
}

namespace gameswf {

render_handler* create_render_handler_mini3d(render_handler::cursor_callback callback)
{
    // The index tables must be filled before the first draw; further handlers find them ready.
    buildIndexTables();
    return new render_handler_mini3d(callback);
}

}  // namespace gameswf

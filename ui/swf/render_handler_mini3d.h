// The SWF player's drawing on the immediate-mode renderer: every shape, glyph and bitmap of every
// movie becomes pre-transformed 2D vertices in screen pixels, and every movie bitmap an engine texture.
#pragma once

#include "kits/swf/gameswf_render.h"
#include "render/texture_struct.h"

// The largest side a movie bitmap's texture gets; larger images are shrunk to it.
constexpr int kSwfLargestTextureSide = 1024;

class bitmap_info_mini3d : public gameswf::bitmap_info {
public:
    static const u32 kTag = 0x4D414743;

    bitmap_info_mini3d();
    ~bitmap_info_mini3d() override;

    int get_width() const override { return width; }
    int get_height() const override { return height; }
    u8* get_data() const override { return nullptr; }
    int get_bpp() const override { return 4; }
    // The key is the kit's and not needed here.
    void set_alpha_image(int imageWidth, int imageHeight, u8* data) override;

    // Makes the texture from an RGBA image of the source size, padding it to powers of two.
    void createTexture(const gameswf::image::rgba* image);

    textureStruct texture;
    int index;
    u32 tag;
    int width, height;
    int dataSize;
    // The texture is this bitmap's own, made from its pixels, and goes with it; a cached texture it
    // only names (a companion's, a button picture) stays.
    bool ownsTexture;
};

struct SD3DTLVertex;

struct SSwfStyle {
    int wrap;
    int blend;
    bool flag;
    gameswf::rgba colour;
    bitmap_info_mini3d* bitmap;
    gameswf::matrix bitmapMatrix;
    gameswf::cxform cxform;
    bool additive;
    float width;

    SSwfStyle();
};

class render_handler_mini3d : public gameswf::render_handler {
public:
    explicit render_handler_mini3d(cursor_callback callback);

    gameswf::bitmap_info* create_bitmap_info_empty() override;
    gameswf::bitmap_info* create_bitmap_info_alpha(int width, int height, u8* data, u32 key) override;
    gameswf::bitmap_info* create_bitmap_info_rgb(gameswf::image::rgb* im) override;
    gameswf::bitmap_info* create_bitmap_info_rgba(gameswf::image::rgba* im) override;
    gameswf::bitmap_info* create_bitmap_info_cached(textureStruct* cached) override;
    gameswf::video_handler* create_video_handler() override { return nullptr; }
    void begin_display(gameswf::rgba background, int x, int y, int w, int h, float x0, float x1, float y0,
                       float y1) override;
    void end_display() override;
    void set_matrix(const gameswf::matrix& m) override { currentMatrix = m; }
    void set_cxform(const gameswf::cxform& cx) override { currentCxform = cx; }
    gameswf::matrix get_viewport_matrix(const gameswf::matrix& m) override;
    void draw_mesh_strip(const s16* coords, int vertexCount) override;
    void draw_triangle_list(const s16* coords, int vertexCount) override;
    void draw_line_strip(const s16* coords, int pointCount) override;
    void fill_style_disable(int side) override;
    void fill_style_color(int side, const gameswf::rgba& colour, bool flag) override;
    void fill_style_bitmap(int side, gameswf::bitmap_info* bitmap, const gameswf::matrix& m, bitmap_wrap_mode wrap,
                           bitmap_blend_mode blend, bool flag) override;
    void line_style_disable() override { lineStyle.bitmap = nullptr; }
    void line_style_color(const gameswf::rgba& colour) override;
    void line_style_width(float width) override { lineStyle.width = width; }
    void draw_bitmap(const gameswf::matrix& m, gameswf::bitmap_info* bitmap, const gameswf::rect& coords,
                     const gameswf::rect& uv, const gameswf::rgba colours[4], bool snap) override;
    void set_antialiased(bool) override {}
    bool test_stencil_buffer(const gameswf::rect&, u8) override { return false; }
    void begin_submit_mask() override;
    void end_submit_mask() override { submitting = false; }
    void disable_mask() override;
    bool is_visible(const gameswf::rect&) override { return false; }
    void open() override {}

    gameswf::matrix viewportMatrix;
    gameswf::matrix currentMatrix;
    gameswf::cxform currentCxform;
    SSwfStyle fillStyles[2];
    SSwfStyle lineStyle;
    float savedWindow[4];
    s32 savedBlendFlag, savedSrcBlend, savedDestBlend, savedPolyFlag, savedCullMode;
    bool submitting;
    bool scissorSet;
    float savedScissor[4];  // x min, x max, y min, y max
    float maskRect[4];

private:
    // Sets the renderer up for a style.
    void selectStyle(const SSwfStyle& style);
    void drawTriangles(const SSwfStyle& style, const s16* coords, int vertexCount, bool strip);
    // Draws a batch of tempVertexBuffer, or grows the mask with it.
    void submit(const SSwfStyle* additiveStyle, int vertexCount, const u16* indices, int triangleCount);
    void growMask(const SD3DTLVertex* vertices, int count);
};

namespace gameswf {
render_handler* create_render_handler_mini3d(render_handler::cursor_callback callback);
}

// The name of the movie being loaded (its bitmaps' textures are named after it) and how many textures
// have been made for it.
extern int gSwfTextureCount;

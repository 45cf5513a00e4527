// What the kit draws through and the program implements: the render handler, the bitmaps it makes,
// and the glyph provider that gives the images of text characters.
#pragma once

#include "kits/swf/gameswf_image.h"
#include "kits/swf/gameswf_types.h"

struct textureStruct;

namespace gameswf {

class root;
class video_handler;

// A bitmap the render handler made. The base is the empty bitmap: no size, no pixels.
class bitmap_info : public ref_counted {
public:
    virtual void layout() {}
    virtual void activate() {}
    virtual int get_width() const { return 0; }
    virtual int get_height() const { return 0; }
    virtual u8* get_data() const { return nullptr; }
    virtual int get_bpp() const { return 0; }
    virtual void set_alpha_image(int width, int height, u8* data) { (void)width, (void)height, (void)data; }
};

class render_handler {
public:
    enum cursor_type { SYSTEM_CURSOR = 0, ACTIVE_CURSOR = 1 };
    // Called with the cursor kind and the movie whose pointer handling asks for it.
    typedef void (*cursor_callback)(int cursor_kind, root* movie);
    enum bitmap_wrap_mode { WRAP_REPEAT = 0, WRAP_CLAMP = 1 };
    enum bitmap_blend_mode { BLEND_NORMAL = 0 };

    render_handler() : m_cursor_callback(nullptr) {}
    virtual ~render_handler() {}

    // Bitmaps come back with a count of 0, for the kit's smart pointers to hold.
    virtual bitmap_info* create_bitmap_info_empty() = 0;
    // width x height bytes of coverage; key names the image for the handler's own use.
    virtual bitmap_info* create_bitmap_info_alpha(int width, int height, u8* data, u32 key) = 0;
    virtual bitmap_info* create_bitmap_info_rgb(image::rgb* im) = 0;
    virtual bitmap_info* create_bitmap_info_rgba(image::rgba* im) = 0;
    // Wraps an image the program already holds.
    virtual bitmap_info* create_bitmap_info_cached(textureStruct* texture) = 0;
    virtual video_handler* create_video_handler() = 0;

    // Brackets one frame: the viewport in screen pixels and the part of the movie (in twips) that
    // fills it.
    virtual void begin_display(rgba background_color, int viewport_x0, int viewport_y0, int viewport_width,
                               int viewport_height, float x0, float x1, float y0, float y1) = 0;
    virtual void end_display() = 0;

    virtual void set_matrix(const matrix& m) = 0;
    virtual void set_cxform(const cxform& cx) = 0;
    // The viewport matrix concatenated with m: movie twips to screen pixels.
    virtual matrix get_viewport_matrix(const matrix& m) = 0;

    // Coordinates are pairs of x and y in twips of the current matrix's space.
    virtual void draw_mesh_strip(const s16* coords, int vertex_count) = 0;
    virtual void draw_triangle_list(const s16* coords, int vertex_count) = 0;
    virtual void draw_line_strip(const s16* coords, int point_count) = 0;

    virtual void fill_style_disable(int fill_side) = 0;
    // smooth: the movie asks for the bitmap to be filtered (always true for colours).
    virtual void fill_style_color(int fill_side, const rgba& color, bool smooth) = 0;
    // m maps shape twips to bitmap pixels.
    virtual void fill_style_bitmap(int fill_side, bitmap_info* bitmap, const matrix& m, bitmap_wrap_mode wrap,
                                   bitmap_blend_mode blend, bool smooth) = 0;
    virtual void line_style_disable() = 0;
    virtual void line_style_color(const rgba& color) = 0;
    virtual void line_style_width(float width) = 0;

    // Draws bitmap's uv_coords part over coords (twips of m's space), one colour per corner in the
    // order (x min, y min), (x max, y min), (x min, y max), (x max, y max).
    virtual void draw_bitmap(const matrix& m, bitmap_info* bitmap, const rect& coords, const rect& uv_coords,
                             const rgba colors[4], bool snap) = 0;
    virtual void set_antialiased(bool enable) = 0;
    virtual bool test_stencil_buffer(const rect& bound, u8 pattern) = 0;
    virtual void begin_submit_mask() = 0;
    virtual void end_submit_mask() = 0;
    virtual void disable_mask() = 0;
    virtual bool is_visible(const rect& bound) = 0;
    virtual void open() = 0;

    void set_cursor_callback(cursor_callback callback) { m_cursor_callback = callback; }
    cursor_callback get_cursor_callback() const { return m_cursor_callback; }

protected:
    cursor_callback m_cursor_callback;
};

// The source of text character images, each drawn at a size in pixels. Bounds place the image against
// the pen on the baseline in units of the glyph's inked box, whose size in pixels follows from the
// image's: the image is x_max boxes wide and y_max boxes tall, the box's left edge stands
// -x_min / x_max boxes right of the pen and its top edge y_min / y_max boxes above the baseline. A
// glyph without ink (a space) has empty bounds. The advance is in 1/1024 of the size it was drawn at.
class glyph_provider {
public:
    virtual ~glyph_provider() {}
    // Null when the font or the character cannot be had. The bitmap stays the provider's.
    virtual bitmap_info* get_char_image(u16 code, const char* font_name, bool is_bold, bool is_italic,
                                        int pixel_size, rect* bounds, rect* uv_coords, float* advance) = 0;
};

void set_render_handler(render_handler* handler);
render_handler* get_render_handler();
void set_glyph_provider(glyph_provider* provider);
glyph_provider* get_glyph_provider();

namespace render {

// Through the current render handler; without one, an empty bitmap.
bitmap_info* create_bitmap_info_empty();
bitmap_info* create_bitmap_info_alpha(int width, int height, u8* data, u32 key);
bitmap_info* create_bitmap_info_rgb(image::rgb* im);
bitmap_info* create_bitmap_info_rgba(image::rgba* im);
bitmap_info* create_bitmap_info_cached(textureStruct* texture);
// Calls the current render handler's cursor callback, if there is one.
void set_cursor(int cursor_kind, root* movie);

}  // namespace render
}  // namespace gameswf

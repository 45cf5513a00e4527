// Instances on the stage: clips, shapes, buttons and text fields; their properties, drawing and hit
// tests.
#include "kits/swf/swf_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gameswf {

namespace {

// Grows bounds (in the parent's twips) by what child shows; any says whether bounds holds anything yet.
void add_child_bounds(character* child, rect* bounds, bool& any)
{
    // A child without bounds leaves both bounds and any as they were, so empty clips do not
    // stretch the result.
    rect inner;
    if (!child->get_local_bounds(&inner)) {
        return;
    }
    rect outer;
    child->get_matrix().transform(&outer, inner);
    // The first box is copied, not merged, so what bounds held before the call never counts. After
    // that the box only grows: x ranges 0..100 and then 50..300 give 0..300.
    if (!any) {
        *bounds = outer;
    } else {
        bounds->m_x_min = fminf(bounds->m_x_min, outer.m_x_min);
        bounds->m_x_max = fmaxf(bounds->m_x_max, outer.m_x_max);
        bounds->m_y_min = fminf(bounds->m_y_min, outer.m_y_min);
        bounds->m_y_max = fmaxf(bounds->m_y_max, outer.m_y_max);
    }
    any = true;
}

// An instance whose area is its definition's rectangle: what it shows and where it takes the pointer.
class boxed_instance : public character {
public:
    boxed_instance(character* parent, int id, int depth, const rect& box) : character(parent, id, depth), m_box(box) {}

    bool get_local_bounds(rect* bounds) override
    {
        *bounds = m_box;
        return true;
    }

protected:
    bool hit_test_local(float x, float y) override { return m_box.point_test(x, y); }

private:
    rect m_box;
};

// Holds a reference to its definition, because the meshes and styles are read from there at every
// draw and are not copied into the instance.
class shape_instance : public boxed_instance {
public:
    shape_instance(character* parent, int id, int depth, shape_def* def)
        : boxed_instance(parent, id, depth, def->m_bounds), m_def(def)
    {
    }

protected:
    void display_self(render_handler* handler, const matrix& world, const cxform& world_cxform) override;

private:
    smart_ptr<shape_def> m_def;
};

// Sets fill slot 0 for the meshes that follow. A bitmap fill whose bitmap is null falls through to
// the plain colour, as does every other kind of fill.
void apply_fill(render_handler* handler, const fill_style& fill)
{
    if (fill.m_kind == fill_style::BITMAP && fill.m_bitmap != nullptr) {
        handler->fill_style_bitmap(0, fill.m_bitmap.get_ptr(), fill.m_bitmap_matrix,
                                   fill.m_clamp ? render_handler::WRAP_CLAMP : render_handler::WRAP_REPEAT,
                                   render_handler::BLEND_NORMAL, fill.m_smooth);
    } else {
        handler->fill_style_color(0, fill.m_color, true);
    }
}

void shape_instance::display_self(render_handler* handler, const matrix& world, const cxform& world_cxform)
{
    // The meshes come from the companion file; a shape without them shows nothing.
    if (m_def->m_meshes.empty() || m_def->m_styles.empty()) {
        return;
    }
    handler->set_matrix(world);
    handler->set_cxform(world_cxform);
    // Only the first mesh set is drawn, whatever scale the shape has on screen.
    const mesh_set& set = m_def->m_meshes[0];
    for (size_t l = 0; l < set.m_layers.size(); ++l) {
        const cached_layer& layer = set.m_layers[l];
        // A mesh layer beyond the last style layer borrows that last one: with two style layers,
        // mesh layer 5 uses index 1. The subtraction cannot wrap, since empty styles returned
        // above.
        const style_layer& styles = m_def->m_styles[l < m_def->m_styles.size() ? l : m_def->m_styles.size() - 1];
        // Mesh i is painted with fill i, so the loop ends at the shorter of the two lists and
        // neither is read past its end.
        for (size_t i = 0; i < layer.m_meshes.size() && i < styles.m_fills.size(); ++i) {
            const cached_mesh& mesh = layer.m_meshes[i];
            if (!mesh.m_present) {
                continue;
            }
            apply_fill(handler, styles.m_fills[i]);
            // Coordinates are x, y pairs, so 6 floats are three points, the least that makes a
            // triangle. The count handed to the handler is in points, hence the division by 2.
            if (mesh.m_strip.size() >= 6) {
                handler->draw_mesh_strip(mesh.m_strip.data(), static_cast<int>(mesh.m_strip.size() / 2));
            }
            if (mesh.m_list.size() >= 6) {
                handler->draw_triangle_list(mesh.m_list.data(), static_cast<int>(mesh.m_list.size() / 2));
            }
        }
        // Fills are switched off before the outlines are drawn, and the line style after them, so
        // neither carries over into the next layer or character.
        handler->fill_style_disable(0);
        for (const cached_line_strip& strip : layer.m_lines) {
            // A strip needs a line style that exists in this layer and at least two points (4
            // floats); the negative test comes first because the cast to size_t would turn -1 into
            // a huge index.
            if (strip.m_style < 0 || static_cast<size_t>(strip.m_style) >= styles.m_lines.size() ||
                strip.m_coords.size() < 4) {
                continue;
            }
            const line_style& style = styles.m_lines[static_cast<size_t>(strip.m_style)];
            handler->line_style_color(style.m_color);
            handler->line_style_width(style.m_width);
            handler->draw_line_strip(strip.m_coords.data(), static_cast<int>(strip.m_coords.size() / 2));
        }
        handler->line_style_disable();
    }
}

// Every record's character is created once, in the constructor, and lives as long as the button. A
// change of state creates and destroys nothing: drawing, hit tests and bounds each pick their
// parts by the state mask, so a part keeps what it holds while it is not shown.
class button_instance : public character {
public:
    button_instance(character* parent, int id, int depth, button_def* def);

    bool is_button() const override { return true; }
    void set_mouse_state(int state) override { m_state = state; }
    void leave_stage() override
    {
        // The button itself is detached first, then its parts, which get the call only through
        // here since the button holds them in its own list and not as a clip's children.
        character::leave_stage();
        for (part& p : m_parts) {
            p.m_instance->leave_stage();
        }
    }
    void run_actions(int condition, const char* movie) override
    {
        run_button_actions(this, m_def->m_actions, condition, movie);
    }
    bool get_local_bounds(rect* bounds) override;

protected:
    void display_self(render_handler* handler, const matrix& world, const cxform& world_cxform) override;
    bool hit_test_local(float x, float y) override;

private:
    struct part {
        // A mask of STATE_ bits: one part can serve several states, for example both up and over.
        int m_states;
        smart_ptr<character> m_instance;
    };
    std::vector<part> m_parts;  // in depth order
    // The state shown now, as a STATE_ bit that is tested against each part's mask.
    int m_state;
    smart_ptr<button_def> m_def;
};

button_instance::button_instance(character* parent, int id, int depth, button_def* def)
    : character(parent, id, depth), m_state(button_def::STATE_UP), m_def(def)
{
    sprite_instance* clip = parent != nullptr ? parent->to_sprite() : nullptr;
    // The parts' characters are looked up in the movie of the clip that holds the button. With no
    // such clip movie is null, and create_placed_instance then makes empty clips.
    movie_definition* movie = clip != nullptr ? clip->get_movie() : nullptr;
    // As for a clip's children: a part's lookups must not end the button before its owner holds it.
    add_ref();
    for (const button_def::record& record : def->m_records) {
        movie_definition::place_info place;
        place.depth = record.m_depth;
        place.character_id = record.m_character_id;
        place.has_matrix = true;
        place.m = record.m_matrix;
        place.has_cxform = true;
        place.cx = record.m_cxform;
        place.clip_depth = 0;
        character* instance = create_placed_instance(movie, this, place);
        // A part is refused when places nest too deep or when it would put a sprite inside itself;
        // the button goes on with its other parts.
        if (instance == nullptr) {
            continue;
        }
        size_t at = 0;
        // Insertion keeps the parts sorted by depth. The <= puts a part after those of equal
        // depth, so records at depths 3, 1, 3 end up as 1, 3, 3 with the two threes still in
        // record order.
        while (at < m_parts.size() && m_parts[at].m_instance->get_depth() <= record.m_depth) {
            ++at;
        }
        m_parts.insert(m_parts.begin() + static_cast<long>(at), part{record.m_states, instance});
    }
    // Undoes the add_ref above without ending the button, whose new owner has yet to take its
    // reference.
    drop_ref_keeping_alive();
}

void button_instance::display_self(render_handler* handler, const matrix& world, const cxform& world_cxform)
{
    for (part& p : m_parts) {
        // Parts are visited from the lowest depth up, so deeper-numbered ones are drawn over the
        // others.
        if ((p.m_states & m_state) != 0) {
            p.m_instance->display(handler, world, world_cxform);
        }
    }
}

bool button_instance::hit_test_local(float x, float y)
{
    for (part& p : m_parts) {
        // The pointer area is made of the STATE_HIT parts alone, whatever state is shown, so it
        // does not change as the button goes from up to over or down. The point is in the button's
        // space; each part's hit_test takes it through that part's own matrix.
        if ((p.m_states & button_def::STATE_HIT) != 0 && p.m_instance->hit_test(x, y)) {
            return true;
        }
    }
    return false;
}

bool button_instance::get_local_bounds(rect* bounds)
{
    bool any = false;
    for (part& p : m_parts) {
        // Measured from the up parts in every state, so _width and _height stay the same while the
        // pointer moves over the button.
        if ((p.m_states & button_def::STATE_UP) != 0) {
            add_child_bounds(p.m_instance.get_ptr(), bounds, any);
        }
    }
    return any;
}

// A text field's variable lives in the clip that holds the field, whatever target that clip's
// environment has at the time.
bool get_variable_from(character* clip, const std::string& path, as_value* value)
{
    as_environment* env = clip != nullptr ? clip->get_environment() : nullptr;
    if (env == nullptr) {
        return false;
    }
    // The environment can be aimed at another clip by code that is still running, so its target is
    // swapped for this one lookup and then put back; leaving it changed would redirect that code's
    // later variable access.
    character* saved = env->get_target();
    env->set_target(clip);
    const bool found = env->get_variable(path.c_str(), value);
    env->set_target(saved);
    return found;
}

void set_variable_from(character* clip, const std::string& path, const as_value& value)
{
    // Without a clip or an environment there is nowhere to store the value, and the write is
    // dropped silently.
    as_environment* env = clip != nullptr ? clip->get_environment() : nullptr;
    if (env == nullptr) {
        return;
    }
    // The same swap and restore of the target as in get_variable_from, so that reads and writes of
    // a path reach the same variable.
    character* saved = env->get_target();
    env->set_target(clip);
    env->set_variable(path.c_str(), value);
    env->set_target(saved);
}

class edit_text_instance : public boxed_instance {
public:
    edit_text_instance(character* parent, int id, int depth, edit_text_def* def);

    // The text shown: the bound variable's value when there is one, else the field's own text.
    std::string get_text();
    bool get_member(const char* name, as_value* value) override;
    void set_member(const char* name, const as_value& value) override;

protected:
    void display_self(render_handler* handler, const matrix& world, const cxform& world_cxform) override;

private:
    smart_ptr<edit_text_def> m_def;
    // The field's own text: the definition's at first, then whatever was last set through "text".
    // It is what shows when no variable can be read.
    std::string m_text;
};

edit_text_instance::edit_text_instance(character* parent, int id, int depth, edit_text_def* def)
    : boxed_instance(parent, id, depth, def->m_bounds), m_def(def), m_text(def->m_text)
{
    // A field's own text becomes its variable's first value, as when the movie starts.
    as_value value;
    // A variable that already has a value wins over the field's default text. The lookup goes
    // through parent, which may still be in its own constructor placing children at this point.
    if (!def->m_variable.empty() && !def->m_text.empty() && !get_variable_from(parent, def->m_variable, &value)) {
        set_variable_from(parent, def->m_variable, as_value(def->m_text.c_str()));
    }
}

std::string edit_text_instance::get_text()
{
    as_value value;
    // Also falls back to m_text once the field has left the stage: m_parent is null then, so there
    // is no environment to look in.
    if (m_def->m_variable.empty() || !get_variable_from(m_parent, m_def->m_variable, &value)) {
        return m_text;
    }
    return value.to_string();
}

bool edit_text_instance::get_member(const char* name, as_value* value)
{
    // After the field has left the stage the base class answers instead, and gives undefined.
    if (strcmp(name, "text") == 0 && !has_left_stage()) {
        value->set_string(get_text().c_str());
        return true;
    }
    return character::get_member(name, value);
}

void edit_text_instance::set_member(const char* name, const as_value& value)
{
    if (strcmp(name, "text") != 0 || has_left_stage()) {
        boxed_instance::set_member(name, value);
        return;
    }
    // Both copies are updated: m_text so the text is there even if the variable cannot be read,
    // and the variable because get_text prefers it. The variable receives the value as given, so a
    // number is not turned into a string there.
    m_text = value.to_string();
    if (!m_def->m_variable.empty()) {
        set_variable_from(m_parent, m_def->m_variable, value);
    }
}

// The next character of UTF-8 text; a byte that starts no valid sequence stands for itself.
u16 next_code(const std::string& text, size_t& at)
{
    // The caller must make sure that at is inside the text. Each path moves at on by at least one
    // byte, so a loop over the text ends. The cast matters where char is signed, as the range
    // tests below need 0 to 255.
    const u8 c = static_cast<u8>(text[at]);
    // Two bytes: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9. The length check comes before the second
    // byte is read, so a sequence cut off at the end falls through to the single-byte case.
    if (c >= 0xC0 && c < 0xE0 && at + 1 < text.size() && (text[at + 1] & 0xC0) == 0x80) {
        const u16 code = static_cast<u16>(((c & 0x1F) << 6) | (text[at + 1] & 0x3F));
        at += 2;
        return code;
    }
    // Three bytes: E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC. This is the longest form decoded,
    // as the result has to fit a u16; the bytes of a four-byte sequence come out one at a time.
    if (c >= 0xE0 && c < 0xF0 && at + 2 < text.size() && (text[at + 1] & 0xC0) == 0x80 &&
        (text[at + 2] & 0xC0) == 0x80) {
        const u16 code = static_cast<u16>(((c & 0x0F) << 12) | ((text[at + 1] & 0x3F) << 6) | (text[at + 2] & 0x3F));
        at += 3;
        return code;
    }
    ++at;
    return c;
}

// Where a glyph's image goes, in the field's twips, for the pen at (pen_x, baseline). The provider gives
// the bounds in units of the glyph's inked box (the image is x_max boxes wide and y_max boxes tall, the
// box's left edge stands -x_min / x_max boxes right of the pen and its top y_min / y_max boxes above the
// baseline), so the image's own size in pixels says how large a box is; per_pixel is the field's twips
// a pixel of the images covers. False for a glyph without an image (a space).
bool place_glyph(const bitmap_info* bitmap, const rect& bounds, float pen_x, float baseline, float per_pixel,
                 rect* coords)
{
    const float width = static_cast<float>(bitmap->get_width());
    const float height = static_cast<float>(bitmap->get_height());
    // Written as negated comparisons so that a NaN is refused along with zero and negative sizes;
    // past this point the divisions have a positive divisor.
    if (!(bounds.m_x_max > 0.0f) || !(bounds.m_y_max > 0.0f) || !(width > 0.0f) || !(height > 0.0f)) {
        return false;
    }
    // For example, an image 32 pixels wide with x_max 2 has a box of 16 pixels. With x_min -0.25
    // and per_pixel 10, left is pen_x + 0.125 * 16 * 10 = pen_x + 20, and the right edge is 320
    // twips further on.
    const float box_width = width / bounds.m_x_max;
    const float box_height = height / bounds.m_y_max;
    const float left = pen_x - bounds.m_x_min / bounds.m_x_max * box_width * per_pixel;
    const float top = baseline - bounds.m_y_min / bounds.m_y_max * box_height * per_pixel;
    *coords = rect(left, left + width * per_pixel, top, top + height * per_pixel);
    // Extreme metrics can still overflow to infinity, and such a quad must not reach the clipping
    // or the renderer.
    return std::isfinite(coords->m_x_min) && std::isfinite(coords->m_x_max) && std::isfinite(coords->m_y_min) &&
           std::isfinite(coords->m_y_max);
}

// Cuts a glyph's quad to the field's rectangle, its texture coordinates in proportion; false when
// nothing of it is left.
bool clip_glyph(const rect& box, rect* coords, rect* uv)
{
    // Both rectangles are overwritten below, while the texture mapping needs the full extents, so
    // they are kept first.
    const rect whole = *coords;
    const rect whole_uv = *uv;
    coords->m_x_min = std::max(whole.m_x_min, box.m_x_min);
    coords->m_x_max = std::min(whole.m_x_max, box.m_x_max);
    coords->m_y_min = std::max(whole.m_y_min, box.m_y_min);
    coords->m_y_max = std::min(whole.m_y_max, box.m_y_max);
    // A quad that merely touches the edge has no area left and counts as gone. Passing this test
    // also means that whole has a positive width and height, which the divisions below rely on.
    if (!(coords->m_x_min < coords->m_x_max) || !(coords->m_y_min < coords->m_y_max)) {
        return false;
    }
    // Maps a position in the quad linearly to the texture. A quad from 0 to 200 with u from 0 to
    // 0.5, cut at 100, ends at u = 0.25, so the glyph is cropped and not squeezed.
    const auto u_at = [&](float x) {
        return whole_uv.m_x_min + (x - whole.m_x_min) / whole.width() * whole_uv.width();
    };
    const auto v_at = [&](float y) {
        return whole_uv.m_y_min + (y - whole.m_y_min) / whole.height() * whole_uv.height();
    };
    *uv = rect(u_at(coords->m_x_min), u_at(coords->m_x_max), v_at(coords->m_y_min), v_at(coords->m_y_max));
    return true;
}

void edit_text_instance::display_self(render_handler* handler, const matrix& world, const cxform& world_cxform)
{
    glyph_provider* provider = get_glyph_provider();
    // Fonts are found by id in the movie of the clip that holds the field. Without such a clip, a
    // font or a glyph provider, nothing is drawn.
    movie_definition* movie = m_parent != nullptr && m_parent->to_sprite() != nullptr ? m_parent->to_sprite()->get_movie() : nullptr;
    font* f = movie != nullptr ? movie->get_font(m_def->m_font_id) : nullptr;
    if (provider == nullptr || f == nullptr) {
        return;
    }
    const std::string text = get_text();
    const float height = m_def->m_text_height;
    // The viewport matrix is used for measuring only; the glyphs themselves are drawn through
    // world, with coordinates in the field's twips.
    const matrix screen = handler->get_viewport_matrix(world);
    // Glyphs are drawn at the size the field's height has on screen, so each image pixel is a screen pixel.
    const int pixel_size = std::max(1, static_cast<int>(lroundf(height * screen.get_y_scale())));
    // Twips to one image pixel: a height of 240 at a screen scale of 0.05 gives 12 pixels and 20
    // twips each. The minimum of 1 above keeps very small text from dividing by zero.
    const float per_pixel = height / static_cast<float>(pixel_size);
    const rgba color = world_cxform.transform(m_def->m_color);
    const rgba colors[4] = {color, color, color, color};
    struct glyph {
        bitmap_info* bitmap;
        rect bounds;
        rect uv;
        float advance;
    };
    const rect& box = m_def->m_bounds;
    // The first baseline lies one text height below the top of the box.
    float baseline = box.m_y_min + height;
    size_t at = 0;
    bool first_line = true;
    // The <= lets empty text, or text that ends in a line break, run one more pass with an empty
    // line; the break at the end of the body is what ends the loop. Lines end only at break
    // characters, so long ones are not wrapped.
    while (at <= text.size()) {
        // One line: its glyphs first, so it can be aligned.
        std::vector<glyph> line;
        float width = 0;
        while (at < text.size() && text[at] != '\n' && text[at] != '\r') {
            glyph g = {nullptr, rect(), rect(), 0};
            // next_code moves at forward as it is read. A glyph without a bitmap still takes an
            // entry in the line, with its advance set to 0 below.
            g.bitmap = f->get_glyph(next_code(text, at), pixel_size, &g.bounds, &g.uv, &g.advance);
            // The advance comes in 1/1024 of the size the glyph was drawn at.
            g.advance = g.bitmap != nullptr && std::isfinite(g.advance) ? g.advance * height / 1024.0f : 0.0f;
            width += g.advance;
            line.push_back(g);
        }
        // The indent applies to the first line of the text only, not to the lines after later
        // breaks.
        float x = box.m_x_min + m_def->m_left_margin + (first_line ? m_def->m_indent : 0);
        const float room = box.m_x_max - m_def->m_right_margin - x;
        if (m_def->m_align == edit_text_def::ALIGN_RIGHT) {
            x += room - width;
        } else if (m_def->m_align == edit_text_def::ALIGN_CENTER) {
            x += (room - width) / 2;
        }
        for (const glyph& g : line) {
            rect coords;
            // A copy, because clip_glyph rewrites the texture rectangle and the glyph in the loop
            // is const.
            rect uv = g.uv;
            if (g.bitmap != nullptr && place_glyph(g.bitmap, g.bounds, x, baseline, per_pixel, &coords) &&
                clip_glyph(box, &coords, &uv)) {
                handler->draw_bitmap(world, g.bitmap, coords, uv, colors, true);
            }
            // The pen moves on even when nothing was drawn, so spaces and glyphs outside the box
            // keep their width.
            x += g.advance;
        }
        if (at >= text.size()) {
            break;
        }
        ++at;  // the line break
        first_line = false;
        baseline += height + m_def->m_leading;
    }
}

// A clip with neither places nor a definition: it shows nothing until something is attached to it,
// counts as one frame and has no first-frame actions.
character* empty_clip(character* parent, int id, int depth, movie_definition* movie)
{
    return new sprite_instance(parent, id, depth, movie, nullptr);
}

}  // namespace

character::character(character* parent, int id, int depth)
    : m_parent(parent), m_id(id), m_depth(depth), m_visible(true), m_clip_depth(0), m_left_stage(false),
      m_display_callback(nullptr), m_display_callback_user(nullptr)
{
}

// Scripts may go on holding a character that is off the stage. From here on its members read as
// undefined, writes to it are ignored, and without a parent it finds no environment through the
// parent chain. Overrides call this first and then pass the call on to what they hold.
void character::leave_stage()
{
    m_parent = nullptr;
    m_left_stage = true;
}

bool character::get_member(const char* name, as_value* value)
{
    if (m_left_stage) {
        value->set_undefined();
        return false;
    }
    // Names are tried in a fixed order: built-in properties, then children by name, then the
    // object's own members. A child therefore hides a member of the same name, and an underscore
    // name not listed here goes on to the later steps.
    if (name[0] == '_') {
        if (strcmp(name, "_x") == 0) {
            // Positions are kept in twips, 20 to a pixel, while scripts see pixels: 200 twips read
            // as 10.
            value->set_double(m_matrix.m_[0][2] / 20.0);
            return true;
        }
        if (strcmp(name, "_y") == 0) {
            value->set_double(m_matrix.m_[1][2] / 20.0);
            return true;
        }
        if (strcmp(name, "_visible") == 0) {
            value->set_bool(m_visible);
            return true;
        }
        if (strcmp(name, "_alpha") == 0) {
            // The alpha multiplier as a percentage: 0.5 reads as 50.
            value->set_double(m_cxform.m_[3][0] * 100.0);
            return true;
        }
        if (strcmp(name, "_xscale") == 0) {
            value->set_double(m_matrix.get_x_scale() * 100.0);
            return true;
        }
        if (strcmp(name, "_yscale") == 0) {
            value->set_double(m_matrix.get_y_scale() * 100.0);
            return true;
        }
        if (strcmp(name, "_name") == 0) {
            value->set_string(m_name.c_str());
            return true;
        }
        // The size is that of the bounds after the character's own matrix, so scaling changes it,
        // but the scale of the clips above does not.
        if (strcmp(name, "_width") == 0 || strcmp(name, "_height") == 0) {
            rect local;
            rect outer;
            if (get_local_bounds(&local)) {
                m_matrix.transform(&outer, local);
            }
            value->set_double((name[1] == 'w' ? outer.width() : outer.height()) / 20.0);
            return true;
        }
    }
    character* child = get_child(name);
    if (child != nullptr) {
        value->set_object(child);
        return true;
    }
    return as_object::get_member(name, value);
}

void character::set_member(const char* name, const as_value& value)
{
    if (m_left_stage) {
        return;
    }
    if (name[0] == '_') {
        const double number = value.to_number();
        // A NaN or an infinity leaves a numeric property as it was. The branch still returns, so
        // the bad value is not stored as an ordinary member under that name either.
        const bool usable = std::isfinite(number);
        if (strcmp(name, "_x") == 0) {
            if (usable) {
                m_matrix.m_[0][2] = static_cast<float>(number * 20.0);
            }
            return;
        }
        if (strcmp(name, "_y") == 0) {
            if (usable) {
                m_matrix.m_[1][2] = static_cast<float>(number * 20.0);
            }
            return;
        }
        if (strcmp(name, "_visible") == 0) {
            m_visible = value.to_bool();
            return;
        }
        if (strcmp(name, "_alpha") == 0) {
            if (usable) {
                m_cxform.m_[3][0] = static_cast<float>(number / 100.0);
            }
            return;
        }
        if (strcmp(name, "_xscale") == 0 || strcmp(name, "_yscale") == 0) {
            // Both entries of the axis's column are multiplied by wanted over current scale, which
            // keeps any rotation or skew: going from 50 to 150 gives a factor of 3. A scale of
            // zero has nothing to multiply, so the diagonal entry is set directly.
            const int column = name[1] == 'x' ? 0 : 1;
            const float scale = name[1] == 'x' ? m_matrix.get_x_scale() : m_matrix.get_y_scale();
            if (usable) {
                const float factor = scale > 0 ? static_cast<float>(number / 100.0) / scale : static_cast<float>(number / 100.0);
                if (scale > 0) {
                    m_matrix.m_[0][column] *= factor;
                    m_matrix.m_[1][column] *= factor;
                } else {
                    m_matrix.m_[column][column] = factor;
                }
            }
            return;
        }
        if (strcmp(name, "_name") == 0) {
            m_name = value.to_string();
            return;
        }
    }
    as_object::set_member(name, value);
}

character* character::get_topmost_mouse_entity(float x, float y)
{
    return is_mouse_entity() && hit_test(x, y) ? this : nullptr;
}

bool character::hit_test(float x, float y)
{
    if (!m_visible) {
        return false;
    }
    // The point comes in the parent's space and is taken back through the character's matrix. For
    // a character moved 100 to the right, x = 150 becomes 50.
    matrix inverse;
    inverse.set_inverse(m_matrix);
    point local;
    inverse.transform(&local, point(x, y));
    return hit_test_local(local.m_x, local.m_y);
}

// Decides who may take the pointer: buttons, named characters, and those with a useHandCursor
// member. Only the presence of that member counts, not its value, and the base lookup is called
// directly so that a child with that name does not count.
bool character::is_mouse_entity()
{
    if (is_button() || !m_name.empty()) {
        return true;
    }
    as_value hand;
    return as_object::get_member("useHandCursor", &hand);
}

as_environment* character::get_environment()
{
    // Passes the request up the parent chain until a class with an environment of its own answers;
    // null at the top or off the stage.
    return m_parent != nullptr ? m_parent->get_environment() : nullptr;
}

void character::display(render_handler* handler, const matrix& parent_matrix, const cxform& parent_cxform)
{
    // Masks are not played: a mask layer is not drawn and what it masks shows whole.
    if (!m_visible || m_clip_depth > 0) {
        return;
    }
    // Called only for characters that get drawn, and before the matrices are read, so a transform
    // changed by the callback shows in the same frame.
    if (m_display_callback != nullptr) {
        m_display_callback(m_display_callback_user);
    }
    matrix world = parent_matrix;
    world.concatenate(m_matrix);
    cxform world_cxform = parent_cxform;
    world_cxform.concatenate(m_cxform);
    display_self(handler, world, world_cxform);
}

void character::set_display_callback(void (*callback)(void* user_ptr), void* user_ptr)
{
    m_display_callback = callback;
    m_display_callback_user = user_ptr;
}

// By default a character has no area, and add_child_bounds then skips it.
bool character::get_local_bounds(rect* bounds)
{
    (void)bounds;
    return false;
}

sprite_instance::sprite_instance(character* parent, int id, int depth, movie_definition* movie,
                                 const std::vector<movie_definition::place_info>* places, sprite_def* def)
    : character(parent, id, depth), m_movie(movie), m_def(def)
{
    // Set before any child is placed, because a text field already reads and writes variables
    // through this environment in its constructor.
    m_env.set_target(this);
    // A child placed here can look this clip up by reference before its owner holds it (a text field
    // whose variable names "_root"): a reference of its own meanwhile keeps the lookup's release from
    // ending it.
    add_ref();
    if (places != nullptr) {
        for (const movie_definition::place_info& p : *places) {
            place(p);
        }
    }
    drop_ref_keeping_alive();
}

void sprite_instance::place(const movie_definition::place_info& p)
{
    // The new character is made before the map changes, so a refused place leaves the old child
    // where it is, and the old child still stands at its depth while the new one runs its
    // first-frame actions.
    const smart_ptr<character> made = create_placed_instance(m_movie, this, p);
    if (made == nullptr) {
        return;
    }
    const auto taken = m_children.find(p.depth);
    // Holds the old child past its removal from the map, so that leave_stage can still be called
    // on it once the new one is in place.
    const smart_ptr<character> replaced = taken != m_children.end() ? taken->second : nullptr;
    m_children[p.depth] = made;
    // What place puts at a depth belongs to the frames; attach_movie sets the mark again
    // afterwards.
    m_attached.erase(p.depth);
    if (replaced != nullptr) {
        replaced->leave_stage();
    }
}

int sprite_instance::get_frame_count() const
{
    return m_def != nullptr ? static_cast<int>(m_def->m_frames.size()) : 1;
}

void sprite_instance::goto_frame(double frame)
{
    if (m_def == nullptr || m_def->m_frames.empty()) {
        return;
    }
    const int count = get_frame_count();
    // The range is checked before the cast. NaN, 0 and negative values go to frame 1, 99 in a clip
    // of ten frames goes to 10, and 2.7 goes to 2.
    const int target = !(frame >= 1) ? 1 : frame >= count ? count : static_cast<int>(frame);
    // Going to the frame already shown changes nothing, so children moved by scripts stay where
    // they are.
    if (target == m_current_frame) {
        return;
    }
    m_current_frame = target;
    const std::vector<movie_definition::place_info>& places = m_def->m_frames[static_cast<size_t>(target - 1)];
    // A placing action of this frame may let go of this clip.
    smart_ptr<sprite_instance> keep(this);
    // First the children the target frame does not place are taken away. Attached clips are not
    // part of any frame and stay. The child is erased before leave_stage runs, with gone keeping
    // it alive in between.
    for (auto entry = m_children.begin(); entry != m_children.end();) {
        const bool stays = m_attached.count(entry->first) != 0 ||
                           std::any_of(places.begin(), places.end(), [&](const movie_definition::place_info& p) {
                               return p.depth == entry->first;
                           });
        if (stays) {
            ++entry;
        } else {
            const smart_ptr<character> gone = entry->second;
            entry = m_children.erase(entry);
            gone->leave_stage();
        }
    }
    for (const movie_definition::place_info& p : places) {
        const auto found = m_children.find(p.depth);
        // A place is made anew when its depth is empty, holds a different character, or holds an
        // attached clip, which gives way to the frame's own.
        if (found == m_children.end() || m_attached.count(p.depth) != 0 || found->second->get_id() != p.character_id) {
            place(p);
            continue;
        }
        // The same character on as before: it keeps its state and takes the frame's transforms.
        character* child = found->second.get_ptr();
        // A place without a matrix or colour transform resets the child to the default one instead
        // of leaving the previous frame's in effect.
        child->set_matrix(p.has_matrix ? p.m : matrix());
        child->set_cxform(p.has_cxform ? p.cx : cxform());
    }
}

character* sprite_instance::attach_movie(const char* linkage, const char* name, int depth)
{
    const int id = m_movie != nullptr ? m_movie->get_exported_id(linkage) : -1;
    if (id < 0) {
        kit::log_error("attachMovie: the movie exports no symbol '%s'", linkage);
        return nullptr;
    }
    movie_definition::place_info p;
    p.depth = depth;
    p.character_id = id;
    p.has_matrix = false;
    p.has_cxform = false;
    p.name = name;
    p.clip_depth = 0;
    place(p);
    // place returns nothing, so the child is looked up by its depth. No child there, or one with
    // another id, means there is no clip to return.
    const auto placed = m_children.find(depth);
    if (placed == m_children.end() || placed->second->get_id() != id) {
        return nullptr;
    }
    // Has to follow place, which clears the mark for its depth. The mark is what makes goto_frame
    // keep the clip on frames that do not place at this depth.
    m_attached[depth] = true;
    return placed->second.get_ptr();
}

void sprite_instance::remove_child(character* child)
{
    for (auto entry = m_children.begin(); entry != m_children.end(); ++entry) {
        if (entry->second.get_ptr() == child) {
            // The child is held before its entry goes, and m_attached is cleared first because the
            // key is read from that entry. The return ends the loop, as the iterator is no longer
            // valid.
            const smart_ptr<character> gone = entry->second;
            m_attached.erase(entry->first);
            m_children.erase(entry);
            gone->leave_stage();
            return;
        }
    }
}

void sprite_instance::leave_stage()
{
    character::leave_stage();
    std::map<int, smart_ptr<character>> children;
    // The children are moved to a local map first, so the loop is not disturbed by changes to
    // m_children while they leave, and a lookup in this clip no longer finds them.
    children.swap(m_children);
    m_attached.clear();
    for (auto& entry : children) {
        entry.second->leave_stage();
    }
    // Last: a variable may hold the clip itself, and its caller holds it still.
    m_members.clear();
}

// Gathers the clips that have an onEnterFrame member, each before its children and these in depth
// order, without running anything. The list holds references, so a clip in it outlives its removal
// from the stage by another clip's handler.
void sprite_instance::collect_enter_frame(std::vector<smart_ptr<sprite_instance>>& clips)
{
    as_value handler;
    if (as_object::get_member("onEnterFrame", &handler)) {
        clips.push_back(this);
    }
    for (auto& entry : m_children) {
        if (sprite_instance* clip = entry.second->to_sprite()) {
            clip->collect_enter_frame(clips);
        }
    }
}

// Called by create_placed_instance once the transforms, name and clip depth are set, so the
// actions find them in place.
void sprite_instance::run_first_frame_actions()
{
    if (m_def == nullptr || m_movie == nullptr) {
        return;
    }
    // Nobody holds a clip that is being placed yet: the actions must not end it.
    add_ref();
    for (const std::vector<u8>& actions : m_def->m_first_frame_actions) {
        run_action_block(this, actions, m_movie->get_name());
    }
    drop_ref_keeping_alive();
}

character* sprite_instance::get_child(const char* name)
{
    // Children are searched from the lowest depth up, so of two with the same name the lower one
    // is found. The comparison is exact, including case.
    for (auto& entry : m_children) {
        if (strcmp(entry.second->get_name(), name) == 0) {
            return entry.second.get_ptr();
        }
    }
    return nullptr;
}

void sprite_instance::display_self(render_handler* handler, const matrix& world, const cxform& world_cxform)
{
    // The map is ordered by depth, so higher depths are drawn later and cover lower ones.
    for (auto& entry : m_children) {
        entry.second->display(handler, world, world_cxform);
    }
}

bool sprite_instance::hit_test_local(float x, float y)
{
    for (auto& entry : m_children) {
        // Masks are not drawn and so do not take the pointer. The point is already in this clip's
        // space, which is what each child's hit_test expects.
        if (entry.second->get_clip_depth() == 0 && entry.second->hit_test(x, y)) {
            return true;
        }
    }
    return false;
}

character* sprite_instance::get_topmost_mouse_entity(float x, float y)
{
    // An invisible clip hides its children from the pointer too.
    if (!m_visible) {
        return nullptr;
    }
    matrix inverse;
    inverse.set_inverse(m_matrix);
    point local;
    inverse.transform(&local, point(x, y));
    // From the top depth down, so the child drawn last gets the first chance. A child that is no
    // mouse entity returns null and does not block those under it: a plain shape lying over a
    // button lets the button be found.
    for (auto entry = m_children.rbegin(); entry != m_children.rend(); ++entry) {
        if (entry->second->get_clip_depth() != 0) {
            continue;
        }
        character* found = entry->second->get_topmost_mouse_entity(local.m_x, local.m_y);
        if (found != nullptr) {
            return found;
        }
    }
    // The root clip itself never takes the pointer: it would cover the whole stage.
    return m_parent != nullptr && is_mouse_entity() && hit_test_local(local.m_x, local.m_y) ? this : nullptr;
}

bool sprite_instance::get_local_bounds(rect* bounds)
{
    bool any = false;
    // Invisible children count as well, since add_child_bounds does not look at visibility.
    for (auto& entry : m_children) {
        add_child_bounds(entry.second.get_ptr(), bounds, any);
    }
    return any;
}

character* shape_def::create_instance(character* parent, int id, int depth)
{
    return new shape_instance(parent, id, depth, this);
}

character* button_def::create_instance(character* parent, int id, int depth)
{
    return new button_instance(parent, id, depth, this);
}

character* edit_text_def::create_instance(character* parent, int id, int depth)
{
    return new edit_text_instance(parent, id, depth, this);
}

character* sprite_def::create_instance(character* parent, int id, int depth)
{
    // The clip starts with the first frame's places; a sprite without frames passes null and
    // starts without children.
    return new sprite_instance(parent, id, depth, m_owner, m_frames.empty() ? nullptr : &m_frames[0], this);
}

namespace {

// Whether a clip above parent (parent itself included) is an instance of def.
bool inside_instance_of(const character_def* def, character* parent)
{
    // A null def matches nothing, as the loop then ends at once. The walk takes in every ancestor,
    // so a sprite that contains itself through others or through a button is found too.
    for (character* c = parent; def != nullptr && c != nullptr; c = c->get_parent()) {
        const sprite_instance* clip = c->to_sprite();
        if (clip != nullptr && clip->get_definition() == def) {
            return true;
        }
    }
    return false;
}

}  // namespace

character* create_placed_instance(movie_definition* movie, character* parent, const movie_definition::place_info& place)
{
    const char* name = movie != nullptr ? movie->get_name() : "";
    // Lives until the function returns, so it spans the children made in the instance's
    // constructor and its first-frame actions, which can both lead back here.
    const kit::nesting_level nesting;
    if (!nesting.entered()) {
        kit::log_error("movie '%s': places and calls nest deeper than %d; character %d is not placed", name,
                       kit::kMaxNesting, place.character_id);
        return nullptr;
    }
    character_def* def = movie != nullptr ? movie->get_character_def(place.character_id) : nullptr;
    // Without this a sprite placed in its own first frame would make another of itself in each
    // constructor, down to the nesting limit.
    if (inside_instance_of(def, parent)) {
        kit::log_error("movie '%s': sprite %d is placed inside itself; that place is dropped", name,
                       place.character_id);
        return nullptr;
    }
    character* instance = def != nullptr ? def->create_instance(parent, place.character_id, place.depth) : nullptr;
    // An unknown character id still gets an empty clip, so its name and depth exist for scripts
    // that refer to it.
    if (instance == nullptr) {
        instance = empty_clip(parent, place.character_id, place.depth, movie);
    }
    if (place.has_matrix) {
        instance->set_matrix(place.m);
    }
    if (place.has_cxform) {
        instance->set_cxform(place.cx);
    }
    instance->set_name(place.name.c_str());
    instance->set_clip_depth(place.clip_depth);
    if (sprite_instance* clip = instance->to_sprite()) {
        // Last, because these actions may read the position, name and other properties set above.
        clip->run_first_frame_actions();
    }
    return instance;
}

// For a character that has left the stage this is the character itself, as its parent is null;
// null gives null.
character* find_root_clip(character* c)
{
    while (c != nullptr && c->get_parent() != nullptr) {
        c = c->get_parent();
    }
    return c;
}

font::font(player* owner) : m_owner(owner), m_bold(false), m_italic(false) {}

// Without a provider the output arguments are left untouched, so the caller has to set them
// beforehand, as display_self does.
bitmap_info* font::get_glyph(u16 code, int pixel_size, rect* bounds, rect* uv_coords, float* advance) const
{
    glyph_provider* provider = get_glyph_provider();
    if (provider == nullptr) {
        return nullptr;
    }
    return provider->get_char_image(code, m_name.c_str(), m_bold, m_italic, pixel_size, bounds, uv_coords, advance);
}

}  // namespace gameswf

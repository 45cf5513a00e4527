// The kit's own definitions and instances behind the interface of gameswf.h, shared by its files.
#pragma once

#include "kits/swf/gameswf.h"

#include <map>
#include <string>
#include <vector>

namespace gameswf {

class movie_definition;

// A character the movie defines; placing it makes an instance.
class character_def : public ref_counted {
public:
    explicit character_def(movie_definition* owner) : m_owner(owner) {}
    // Null for definitions that cannot stand on the stage; the caller puts an empty clip there.
    virtual character* create_instance(character* parent, int id, int depth) = 0;
    virtual class shape_def* to_shape() { return nullptr; }
    virtual bitmap_info* get_bitmap() { return nullptr; }

protected:
    movie_definition* m_owner;  // owns this definition
};

struct fill_style {
    enum kind { SOLID, GRADIENT, BITMAP };
    kind m_kind;
    rgba m_color;  // solid colour, or a gradient's first colour
    smart_ptr<bitmap_info> m_bitmap;
    matrix m_bitmap_matrix;  // shape twips to bitmap pixels
    bool m_clamp;
    bool m_smooth;
};

struct line_style {
    float m_width;
    rgba m_color;
};

// The styles in force from the start of a shape, or from one of its style changes on.
struct style_layer {
    std::vector<fill_style> m_fills;
    std::vector<line_style> m_lines;
};

struct cached_mesh {
    bool m_present;
    std::vector<s16> m_strip;
    std::vector<s16> m_list;
};

struct cached_line_strip {
    int m_style;
    std::vector<s16> m_coords;
};

struct cached_layer {
    std::vector<cached_mesh> m_meshes;  // mesh i fills with the layer's fill style i
    std::vector<cached_line_strip> m_lines;
};

struct mesh_set {
    float m_error_tolerance;
    std::vector<cached_layer> m_layers;
};

class shape_def : public character_def {
public:
    explicit shape_def(movie_definition* owner) : character_def(owner) {}
    character* create_instance(character* parent, int id, int depth) override;
    shape_def* to_shape() override { return this; }

    rect m_bounds;
    std::vector<style_layer> m_styles;
    std::vector<mesh_set> m_meshes;  // from the companion file
};

class bitmap_character_def : public character_def {
public:
    bitmap_character_def(movie_definition* owner, bitmap_info* bitmap) : character_def(owner), m_bitmap(bitmap) {}
    character* create_instance(character*, int, int) override { return nullptr; }
    bitmap_info* get_bitmap() override { return m_bitmap.get_ptr(); }

private:
    smart_ptr<bitmap_info> m_bitmap;
};

class button_def : public character_def {
public:
    enum { STATE_UP = 1, STATE_OVER = 2, STATE_DOWN = 4, STATE_HIT = 8 };
    struct record {
        int m_states;
        int m_character_id;
        int m_depth;
        matrix m_matrix;
        cxform m_cxform;
    };

    // Pointer transitions a block of actions answers (the file's condition bits).
    enum {
        COND_IDLE_TO_OVER_UP = 0x0001,
        COND_OVER_UP_TO_IDLE = 0x0002,
        COND_OVER_UP_TO_OVER_DOWN = 0x0004,
        COND_OVER_DOWN_TO_OVER_UP = 0x0008,
        COND_OVER_DOWN_TO_OUT_DOWN = 0x0010,
        COND_IDLE_TO_OVER_DOWN = 0x0080,
    };
    struct cond_action {
        int m_conditions;
        std::vector<u8> m_code;  // action records up to and with the end action
    };

    explicit button_def(movie_definition* owner) : character_def(owner) {}
    character* create_instance(character* parent, int id, int depth) override;

    std::vector<record> m_records;
    std::vector<cond_action> m_actions;
};

class swf_stream;
// Copies the action records at the stream's position, up to and with the end action; false when the
// block runs past the stream.
bool read_action_block(swf_stream& in, std::vector<u8>& code);
// Runs one block of actions with the names of the clip.
void run_action_block(character* clip, const std::vector<u8>& code, const char* movie);
// Calls the object's method: a function the movie defined in a member, or one of the clip methods the
// kit plays (gotoAndStop, gotoAndPlay, stop, play, attachMovie, removeMovieClip). Undefined, and
// nothing done, when the object has no such method; found (when given) says whether it had.
as_value call_movie_method(as_object* object, const char* method, const as_value* args, int count, const char* movie,
                           bool* found = nullptr);
// Runs the button's action blocks that answer the transition.
void run_button_actions(character* button, const std::vector<button_def::cond_action>& actions, int condition,
                        const char* movie);

class edit_text_def : public character_def {
public:
    enum align { ALIGN_LEFT = 0, ALIGN_RIGHT = 1, ALIGN_CENTER = 2, ALIGN_JUSTIFY = 3 };

    explicit edit_text_def(movie_definition* owner) : character_def(owner) {}
    character* create_instance(character* parent, int id, int depth) override;

    rect m_bounds;
    int m_font_id = -1;
    float m_text_height = 240;  // twips
    rgba m_color;
    int m_align = ALIGN_LEFT;
    float m_left_margin = 0;
    float m_right_margin = 0;
    float m_indent = 0;
    float m_leading = 0;
    bool m_multiline = false;
    bool m_html = false;
    std::string m_variable;
    std::string m_text;
};

class sprite_def : public character_def {
public:
    explicit sprite_def(movie_definition* owner) : character_def(owner) {}
    character* create_instance(character* parent, int id, int depth) override;

    int m_frame_count = 1;
    // The display list of each frame the sprite shows; never empty once read.
    std::vector<std::vector<movie_definition::place_info>> m_frames;
    // Played by each instance once it is placed: where a clip's own functions get defined.
    std::vector<std::vector<u8>> m_first_frame_actions;
};

// A function the movie defined: its body runs with the names of the clip it was defined in, its
// parameters as locals and "this" the object it is called on.
class as_function : public as_object {
public:
    as_function(character* target, const u8* code, size_t size, const std::vector<std::string>& params)
        : m_target(target), m_code(code, code + size), m_params(params)
    {
    }

    weak_ptr<character> m_target;
    std::vector<u8> m_code;
    std::vector<std::string> m_params;
};

// A clip: the root clip, a sprite's instance, or the empty clip that stands for a character the kit
// does not show.
class sprite_instance : public character {
public:
    // def: the sprite the clip is an instance of, or null for the root clip and empty clips.
    sprite_instance(character* parent, int id, int depth, movie_definition* movie,
                    const std::vector<movie_definition::place_info>* places, sprite_def* def = nullptr);

    sprite_instance* to_sprite() override { return this; }
    character* get_child(const char* name) override;
    as_environment* get_environment() override { return &m_env; }
    character* get_topmost_mouse_entity(float x, float y) override;
    bool get_local_bounds(rect* bounds) override;
    movie_definition* get_movie() const { return m_movie; }
    void place(const movie_definition::place_info& place);

    // The sprite whose frames the clip can go to; the root clip and empty clips have none.
    sprite_def* get_definition() const { return m_def.get_ptr(); }
    int get_frame_count() const;
    int get_current_frame() const { return m_current_frame; }
    // Shows frame (1 = first; fractions drop, out-of-range frames clamp) and stays there. Clips that
    // actions attached are not part of the timeline and stay.
    void goto_frame(double frame);
    // Places a new instance of the symbol the movie exports under linkage, named and at depth
    // (replacing what was there); null with a log line when the movie exports no such symbol.
    character* attach_movie(const char* linkage, const char* name, int depth);
    // Takes the child off the stage (leave_stage).
    void remove_child(character* child);
    void leave_stage() override;
    void run_first_frame_actions();
    // This clip and the clips inside it that have an onEnterFrame member, parents first.
    void collect_enter_frame(std::vector<smart_ptr<sprite_instance>>& clips);

protected:
    void display_self(render_handler* handler, const matrix& world, const cxform& world_cxform) override;
    bool hit_test_local(float x, float y) override;

private:
    movie_definition* m_movie;
    smart_ptr<sprite_def> m_def;
    int m_current_frame = 1;
    std::map<int, smart_ptr<character>> m_children;  // by depth
    std::map<int, bool> m_attached;                  // depths of children actions attached
    as_environment m_env;
};

// Reads a whole movie file; null (with a log line) when it is not a movie the kit can read.
smart_ptr<movie_definition> read_movie(tu_file* in, const char* path);

// Makes the instance a place record asks for, inside parent; an empty clip for an id the movie
// lacks or cannot show. Null, with a log line, for a sprite placed inside an instance of itself or a
// place nested past kMaxNesting.
character* create_placed_instance(movie_definition* movie, character* parent, const movie_definition::place_info& place);
// The root clip above c.
character* find_root_clip(character* c);

// The kit's shared state and its log.
namespace kit {

// Placing a clip (with its first frame's actions) and calling a movie function nest, together, no
// deeper than this: a sprite placed inside itself, a clip whose first frame attaches one that attaches
// it again, or a function calling itself stops with a log line instead of exhausting the program's stack.
constexpr int kMaxNesting = 32;

// One level of that nesting while it lives; entered() is false past the limit.
class nesting_level {
public:
    nesting_level();
    ~nesting_level();
    bool entered() const { return m_entered; }

private:
    bool m_entered;
};

file_opener_callback file_opener();
fscommand_callback fscommand();
externalInterface_callback external_interface();
void log_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A function registered for the movie, or null.
as_c_function_ptr find_function(const char* movie, const char* name);
bool load_refused(const char* movie);
void record_call(const root* movie, const char* name, const as_value* args, int count);
void record_set_variable(const root* movie, const char* path, const as_value& value);
void record_mouse(const root* movie, int x, int y, int buttons);
// Calls function with the arguments on clip's environment, pushed so that argument i sits at
// (first index - i); undefined without a function or an environment.
as_value call_function(character* clip, as_object* this_ptr, as_c_function_ptr function, const as_value* args,
                       int count);
// The file name without folders and extension.
std::string movie_name(const char* path);

}  // namespace kit
}  // namespace gameswf

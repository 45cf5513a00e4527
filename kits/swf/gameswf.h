// The SWF player kit as the program calls it: players that load movies, movie roots that advance,
// draw through the render handler, take the pointer, and expose variables and named functions, and
// the hooks through which the kit opens files and calls the program.
//
// This kit reads a movie's header and the tags it needs to show the movie's first frame: shapes (drawn
// from the meshes of the movie's ".data" companion), bitmaps, buttons, text fields bound to
// variables, fonts, sprites and the first frame's placed objects; sprites show their other frames when
// actions go to them. Of ActionScript it plays button and first-frame actions, the functions they
// define, and the few clip methods interface movies use (swf_actions.cpp).
#pragma once

#include "kits/swf/gameswf_file.h"
#include "kits/swf/gameswf_render.h"
#include "kits/swf/gameswf_types.h"
#include "kits/swf/gameswf_value.h"

#include <map>
#include <string>
#include <vector>

namespace gameswf {

class character_def;
class movie_definition;
class player;
class root;
class sprite_instance;

// An object on the stage: the root clip, or an instance placed on it or in a sprite.
class character : public as_object {
public:
    character(character* parent, int id, int depth);

    int get_id() const { return m_id; }
    int get_depth() const { return m_depth; }
    const char* get_name() const { return m_name.c_str(); }
    void set_name(const char* name) { m_name = name; }
    character* get_parent() const { return m_parent; }
    // Takes the character off the stage for good, with everything inside it: their parent links go, and
    // a clip lets go of its children and variables, so that what a variable holds (a clip's parent, the
    // root, the clip itself) keeps nothing alive. A reference still held to it reads as undefined.
    virtual void leave_stage();
    bool has_left_stage() const { return m_left_stage; }
    const matrix& get_matrix() const { return m_matrix; }
    void set_matrix(const matrix& m) { m_matrix = m; }
    const cxform& get_cxform() const { return m_cxform; }
    void set_cxform(const cxform& cx) { m_cxform = cx; }
    bool get_visible() const { return m_visible; }
    void set_visible(bool visible) { m_visible = visible; }
    int get_clip_depth() const { return m_clip_depth; }
    void set_clip_depth(int depth) { m_clip_depth = depth; }

    // The clip's properties (_x, _y, _visible, _alpha, _xscale, _yscale, _name, _width, _height),
    // its named children, then its members.
    bool get_member(const char* name, as_value* value) override;
    void set_member(const char* name, const as_value& value) override;
    character* cast_to_character() override { return this; }

    // The element under (x, y), twips of the parent's space, that takes the pointer: a button, or an
    // instance with a name; null when none.
    virtual character* get_topmost_mouse_entity(float x, float y);
    // Whether (x, y), twips of the parent's space, falls on what this character shows.
    bool hit_test(float x, float y);
    virtual bool is_button() const { return false; }
    // Buttons show the state the pointer puts them in (up, over or down); others ignore it.
    virtual void set_mouse_state(int state) { (void)state; }
    // Buttons run their actions for a pointer transition (button_def's condition bits) of the movie
    // named; others ignore it.
    virtual void run_actions(int condition, const char* movie) { (void)condition, (void)movie; }
    virtual sprite_instance* to_sprite() { return nullptr; }
    // The named child, for clips that hold children.
    virtual character* get_child(const char* name) { (void)name; return nullptr; }
    // The environment of the clip (for instances, that of the clip they sit in).
    virtual as_environment* get_environment();

    // Draws the character with its parent's matrix and colour transform.
    void display(render_handler* handler, const matrix& parent_matrix, const cxform& parent_cxform);
    // Called each time the character is drawn, before it draws.
    void set_display_callback(void (*callback)(void* user_ptr), void* user_ptr);

    // The bounds of what the character shows, in its own twips; false when it shows nothing.
    virtual bool get_local_bounds(rect* bounds);

protected:
    virtual void display_self(render_handler* handler, const matrix& world, const cxform& world_cxform) = 0;
    virtual bool hit_test_local(float x, float y) { (void)x, (void)y; return false; }
    bool is_mouse_entity();

    character* m_parent;
    int m_id;
    int m_depth;
    std::string m_name;
    matrix m_matrix;
    cxform m_cxform;
    bool m_visible;
    int m_clip_depth;
    bool m_left_stage;
    void (*m_display_callback)(void* user_ptr);
    void* m_display_callback_user;
};

// A font of the movie or one the program adds; the glyph provider draws its characters by name.
class font : public ref_counted {
public:
    explicit font(player* owner);

    void set_name(const char* name) { m_name = name; }
    const char* get_name() const { return m_name.c_str(); }
    void set_style(bool bold, bool italic) { m_bold = bold, m_italic = italic; }
    bool is_bold() const { return m_bold; }
    bool is_italic() const { return m_italic; }
    // The image of one character through the glyph provider; null without one.
    bitmap_info* get_glyph(u16 code, int pixel_size, rect* bounds, rect* uv_coords, float* advance) const;

private:
    weak_ptr<player> m_owner;
    std::string m_name;
    bool m_bold;
    bool m_italic;
};

// What was read from one movie file: header values, character definitions, bitmaps, fonts and the
// first frame's display list.
class movie_definition : public ref_counted {
public:
    struct place_info {
        int depth;
        int character_id;
        bool has_matrix;
        matrix m;
        bool has_cxform;
        cxform cx;
        std::string name;
        int clip_depth;
    };

    movie_definition();
    ~movie_definition() override;

    int get_version() const { return m_version; }
    // The file name without folders and extension, as the movie's log lines name it.
    const char* get_name() const { return m_name.c_str(); }
    const rect& get_frame_size() const { return m_frame_size; }
    float get_width_pixels() const { return m_frame_size.width() / 20.0f; }
    float get_height_pixels() const { return m_frame_size.height() / 20.0f; }
    float get_frame_rate() const { return m_frame_rate; }
    int get_frame_count() const { return m_frame_count; }
    const rgba& get_background_color() const { return m_background; }

    // The movie's bitmaps in the order the file defines them.
    int get_bitmap_info_count() const { return static_cast<int>(m_bitmaps.size()); }
    bitmap_info* get_bitmap_info(int i) const;
    // Adds or replaces the font under id.
    void add_font(int id, font* f);
    font* get_font(int id) const;

    // Reads the cached meshes of the movie's shapes from a ".data" companion. Stops at the end
    // marker, at a character the movie lacks, at a short read or at a count too large; what follows
    // is left for the caller. True when it reached the end marker; otherwise the log says why not.
    bool input_cached_data(tu_file* in);

    character_def* get_character_def(int id) const;
    // The character the movie exports under a linkage name, or -1.
    int get_exported_id(const char* name) const;
    const std::vector<place_info>& get_first_frame() const { return m_first_frame; }
    // The action blocks of the first frame, each up to and with its end action.
    const std::vector<std::vector<u8>>& get_first_frame_actions() const { return m_first_frame_actions; }

private:
    friend class movie_reader;

    int m_version;
    rect m_frame_size;
    float m_frame_rate;
    int m_frame_count;
    rgba m_background;
    std::map<int, smart_ptr<character_def>> m_characters;
    std::vector<smart_ptr<bitmap_info>> m_bitmaps;
    std::map<int, smart_ptr<font>> m_fonts;
    std::vector<place_info> m_first_frame;
    std::vector<std::vector<u8>> m_first_frame_actions;
    std::map<std::string, int> m_exports;
    std::string m_name;
};

// One loaded movie as it plays.
class root : public ref_counted {
public:
    root(player* owner, movie_definition* def, const char* name);
    ~root() override;

    // Runs no timeline: the first frame stays. The first advance plays the first frame's actions; later
    // ones call the onEnterFrame function of every clip that has one, once a frame of the movie's rate.
    void advance(float delta_time);
    // Brackets the frame with begin_display and end_display and draws the stage.
    void display();
    // One player's pointer (0 to 3) in movie pixels; bit 0 of buttons is the primary button. Each pointer
    // keeps its own state over the movie, so that a player's press and release pair up whatever the other
    // players' pointers do, and a release counts only over the element its press began on.
    void notify_mouse_state(int x, int y, int buttons, int pointer = 0);
    // Screen pixels per movie pixel.
    float get_pixel_scale() const;
    void set_display_viewport(int x0, int y0, int width, int height);
    void set_background_alpha(float alpha) { m_background_alpha = alpha; }
    float get_background_alpha() const { return m_background_alpha; }
    int get_movie_width() const;
    int get_movie_height() const;

    // Runs the function registered for this movie under the name; else the movie's own function or clip
    // method at that path ("timer.Update", "IV_CreateTimer"); undefined when there is none.
    as_value call_method(const char* method_name, const as_value* arguments, int argument_count);
    // Paths as the environment takes them, from its current target. False when the path leads nowhere.
    bool get_variable(const char* path, as_value* value);
    void set_variable(const char* path, const as_value& value);
    // Calls back each time the element at path is drawn; nothing when the path names no element.
    void attach_display_callback(const char* path, void (*callback)(void* user_ptr), void* user_ptr);

    character* get_root_movie() const;
    movie_definition* get_movie_definition() const { return m_def.get_ptr(); }
    // Null once the player is gone.
    player* get_player() const { return m_player.get_ptr(); }
    // The element the pointer's last report found under it; null for a pointer outside 0 to 3.
    character* get_topmost_entity(int pointer = 0) const;
    // The movie's name: the file name without folder and extension.
    const char* get_name() const { return m_name.c_str(); }

private:
    weak_ptr<player> m_player;
    smart_ptr<movie_definition> m_def;
    smart_ptr<sprite_instance> m_root_clip;
    static const int kPointers = 4;
    // Per pointer: what its last report found under it, its buttons then, and the element its held press
    // began on (null while up, or for a press that began over nothing).
    smart_ptr<character> m_topmost[kPointers];
    int m_buttons[kPointers];
    smart_ptr<character> m_pressed[kPointers];
    bool m_frame_actions_played;
    float m_frame_time;  // seconds advanced towards the next frame
    std::string m_name;
    int m_viewport_x0, m_viewport_y0, m_viewport_width, m_viewport_height;
    float m_background_alpha;
};

class player : public ref_counted {
public:
    player();

    // The folder relative movie references start from.
    void set_workdir(const char* folder) { m_workdir = folder; }
    const char* get_workdir() const { return m_workdir.c_str(); }
    // Opens the file through the registered file opener; null (with a log line) when it cannot be
    // read as a movie.
    smart_ptr<root> load_file(const char* path);

private:
    std::string m_workdir;
};

typedef tu_file* (*file_opener_callback)(const char* path);
typedef void (*fscommand_callback)(character* movie, const char* command, const char* arg);
typedef void (*externalInterface_callback)(const fn_call& fn);
typedef void (*log_callback)(bool error, const char* message);

void register_file_opener_callback(file_opener_callback callback);
void register_fscommand_callback(fscommand_callback callback);
void register_externalInterface_callback(externalInterface_callback callback);
// Without a log callback the kit writes its lines to the error output.
void register_log_callback(log_callback callback);
// A line for the kit's log, from the program's side of the kit (its glyph provider).
void log_msg(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace gameswf

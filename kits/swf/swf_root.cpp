// Players and movie roots: loading, drawing the stage, the pointer, variables and calls.
#include "kits/swf/swf_internal.h"

#include <algorithm>
#include <cstring>

namespace gameswf {

namespace {

constexpr int kMaxFramesPerAdvance = 4;

}  // namespace

player::player() {}

smart_ptr<root> player::load_file(const char* path)
{
    if (path == nullptr) {
        return nullptr;
    }
    if (kit::load_refused(path)) {
        kit::log_error("can't read movie '%s': refused by the test controls", path);
        return nullptr;
    }
    file_opener_callback opener = kit::file_opener();
    tu_file* in = opener != nullptr ? opener(path) : nullptr;
    if (in == nullptr) {
        kit::log_error("can't open movie '%s'", path);
        return nullptr;
    }
    smart_ptr<movie_definition> def = read_movie(in, path);
    delete in;
    if (def == nullptr) {
        return nullptr;
    }
    return new root(this, def.get_ptr(), kit::movie_name(path).c_str());
}

root::root(player* owner, movie_definition* def, const char* name)
    : m_player(owner),
      m_def(def),
      m_buttons(),
      m_frame_actions_played(false),
      m_frame_time(0),
      m_name(name),
      m_viewport_x0(0),
      m_viewport_y0(0),
      m_background_alpha(1.0f)
{
    m_root_clip = new sprite_instance(nullptr, 0, 0, def, &def->get_first_frame());
    m_viewport_width = get_movie_width();
    m_viewport_height = get_movie_height();
}

root::~root()
{
    // The movie's variables may hold its own clips (var root = _root): the stage goes whatever they hold.
    m_root_clip->leave_stage();
}

void root::advance(float delta_time)
{
    // An action may call the program, which may let go of this movie.
    smart_ptr<root> keep(this);
    if (!m_frame_actions_played) {
        m_frame_actions_played = true;
        for (const std::vector<u8>& actions : m_def->get_first_frame_actions()) {
            run_action_block(m_root_clip.get_ptr(), actions, m_name.c_str());
        }
        return;
    }
    const float frame = 1.0f / (m_def->get_frame_rate() > 0 ? m_def->get_frame_rate() : 30.0f);
    m_frame_time += delta_time > 0 ? delta_time : 0.0f;
    // After a long stall the clips catch up a few frames, not all of them.
    int frames = 0;
    for (; m_frame_time >= frame && frames < kMaxFramesPerAdvance; ++frames) {
        m_frame_time -= frame;
    }
    if (frames == kMaxFramesPerAdvance) {
        m_frame_time = 0;
    }
    for (int i = 0; i < frames; ++i) {
        std::vector<smart_ptr<sprite_instance>> clips;
        m_root_clip->collect_enter_frame(clips);
        for (const smart_ptr<sprite_instance>& clip : clips) {
            // A handler earlier in the frame may have taken this clip off the stage.
            if (find_root_clip(clip.get_ptr()) == m_root_clip.get_ptr()) {
                call_movie_method(clip.get_ptr(), "onEnterFrame", nullptr, 0, m_name.c_str());
            }
        }
    }
}

void root::display()
{
    render_handler* handler = get_render_handler();
    if (handler == nullptr) {
        return;
    }
    rgba background = m_def->get_background_color();
    const float alpha = m_background_alpha < 0 ? 0 : m_background_alpha > 1 ? 1 : m_background_alpha;
    background.m_a = static_cast<u8>(alpha * 255.0f + 0.5f);
    const rect& frame = m_def->get_frame_size();
    handler->begin_display(background, m_viewport_x0, m_viewport_y0, m_viewport_width, m_viewport_height,
                           frame.m_x_min, frame.m_x_max, frame.m_y_min, frame.m_y_max);
    m_root_clip->display(handler, matrix(), cxform());
    handler->end_display();
}

namespace {

bool wants_hand_cursor(character* c)
{
    if (c == nullptr || !c->is_button()) {
        return false;
    }
    as_value hand;
    return !c->get_member("useHandCursor", &hand) || hand.to_bool();
}

}  // namespace

void root::notify_mouse_state(int x, int y, int buttons, int pointer)
{
    if (pointer < 0 || pointer >= kPointers) {
        return;
    }
    kit::record_mouse(this, x, y, buttons);
    // An action may call the program, which may let go of this movie.
    smart_ptr<root> keep(this);
    smart_ptr<character> top = m_root_clip->get_topmost_mouse_entity(x * 20.0f, y * 20.0f);
    smart_ptr<character> previous = m_topmost[pointer];
    const smart_ptr<character> pressed = m_pressed[pointer];
    const bool down = (buttons & 1) != 0;
    const bool was_down = (m_buttons[pointer] & 1) != 0;
    m_topmost[pointer] = top;
    m_buttons[pointer] = buttons;
    if (down != was_down) {
        m_pressed[pointer] = down ? top : nullptr;
    }
    if (top != previous) {
        if (previous != nullptr) {
            previous->set_mouse_state(button_def::STATE_UP);
        }
        if (wants_hand_cursor(top.get_ptr())) {
            render::set_cursor(render_handler::ACTIVE_CURSOR, this);
        } else if (wants_hand_cursor(previous.get_ptr())) {
            render::set_cursor(render_handler::SYSTEM_CURSOR, this);
        }
    }
    if (top != nullptr) {
        top->set_mouse_state(down ? button_def::STATE_DOWN : button_def::STATE_OVER);
    }
    if (top != previous) {
        if (previous != nullptr) {
            previous->run_actions(was_down ? button_def::COND_OVER_DOWN_TO_OUT_DOWN : button_def::COND_OVER_UP_TO_IDLE,
                                  m_name.c_str());
        }
        if (top != nullptr) {
            top->run_actions(down ? button_def::COND_IDLE_TO_OVER_DOWN : button_def::COND_IDLE_TO_OVER_UP,
                             m_name.c_str());
        }
    } else if (top != nullptr && down && !was_down) {
        // A press is one that starts over the button; its release, one that ends over it after a press
        // that began there (not one swept onto it, carrying food from elsewhere).
        top->run_actions(button_def::COND_OVER_UP_TO_OVER_DOWN, m_name.c_str());
    } else if (top != nullptr && was_down && !down && pressed == top) {
        top->run_actions(button_def::COND_OVER_DOWN_TO_OVER_UP, m_name.c_str());
    }
}

character* root::get_topmost_entity(int pointer) const
{
    return pointer >= 0 && pointer < kPointers ? m_topmost[pointer].get_ptr() : nullptr;
}

float root::get_pixel_scale() const
{
    const float x_scale = static_cast<float>(m_viewport_width) / std::max(1, get_movie_width());
    const float y_scale = static_cast<float>(m_viewport_height) / std::max(1, get_movie_height());
    const float scale = std::min(x_scale, y_scale);
    return scale > 0 ? scale : 1.0f;
}

void root::set_display_viewport(int x0, int y0, int width, int height)
{
    m_viewport_x0 = x0;
    m_viewport_y0 = y0;
    m_viewport_width = width;
    m_viewport_height = height;
}

int root::get_movie_width() const
{
    return static_cast<int>(m_def->get_width_pixels());
}

int root::get_movie_height() const
{
    return static_cast<int>(m_def->get_height_pixels());
}

as_value root::call_method(const char* method_name, const as_value* arguments, int argument_count)
{
    kit::record_call(this, method_name, arguments, argument_count);
    const as_c_function_ptr function = kit::find_function(m_name.c_str(), method_name);
    if (function != nullptr || method_name == nullptr) {
        return kit::call_function(m_root_clip.get_ptr(), m_root_clip.get_ptr(), function, arguments, argument_count);
    }
    // The movie's own: the method named last on the object the path before it leads to.
    const std::string path = method_name;
    const size_t dot = path.rfind('.');
    as_value holder;
    if (dot == std::string::npos) {
        holder.set_object(m_root_clip.get_ptr());
    } else {
        get_variable(path.substr(0, dot).c_str(), &holder);
    }
    // A method may make the program let go of this movie.
    smart_ptr<root> keep(this);
    bool found = false;
    as_value result;
    if (holder.to_object() != nullptr) {
        result = call_movie_method(holder.to_object(), dot == std::string::npos ? method_name : method_name + dot + 1,
                                   arguments, argument_count, m_name.c_str(), &found);
    }
    // As in a player, calling what is not there does nothing; the movie's maker hears of it.
    if (!found) {
        kit::log_error("movie '%s': the program calls '%s', which the movie does not define", m_name.c_str(),
                       method_name);
    }
    return result;
}

bool root::get_variable(const char* path, as_value* value)
{
    return m_root_clip->get_environment()->get_variable(path, value);
}

void root::set_variable(const char* path, const as_value& value)
{
    kit::record_set_variable(this, path, value);
    m_root_clip->get_environment()->set_variable(path, value);
}

void root::attach_display_callback(const char* path, void (*callback)(void* user_ptr), void* user_ptr)
{
    character* target = m_root_clip.get_ptr();
    if (path != nullptr && path[0] != '\0') {
        as_value value;
        get_variable(path, &value);
        as_object* object = value.to_object();
        target = object != nullptr ? object->cast_to_character() : nullptr;
    }
    if (target != nullptr) {
        target->set_display_callback(callback, user_ptr);
    }
}

character* root::get_root_movie() const
{
    return m_root_clip.get_ptr();
}

}  // namespace gameswf

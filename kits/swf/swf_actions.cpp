// Button and first-frame actions: the few ActionScript actions a menu needs to call the program. A block may
// push values, look up variables and members, and call a function the program registered for the
// movie or the ExternalInterface ("flash.external.ExternalInterface.call" or "ExternalInterface.call").
// Any other action ends its block with a log line: the kit is no ActionScript machine.
#include "kits/swf/swf_internal.h"
#include "kits/swf/swf_stream.h"

#include <cstring>

namespace gameswf {

namespace {

enum {
    ACTION_END = 0x00,
    ACTION_POP = 0x17,
    ACTION_GET_VARIABLE = 0x1C,
    ACTION_CALL_FUNCTION = 0x3D,
    ACTION_GET_MEMBER = 0x4E,
    ACTION_CALL_METHOD = 0x52,
    ACTION_CONSTANT_POOL = 0x88,
    ACTION_PUSH = 0x96,
};

// A name the movie looked up that holds nothing: a global the kit knows only by its path, so that
// "flash.external.ExternalInterface" can be reached member by member.
class global_path : public as_object {
public:
    explicit global_path(const std::string& path) : m_path(path) {}
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

global_path* as_global_path(const as_value& value)
{
    return dynamic_cast<global_path*>(value.to_object());
}

// More arguments than this in one call is a broken block, not a call.
constexpr int kMaxCallArguments = 64;
constexpr size_t kMaxStack = 256;

class action_runner {
public:
    action_runner(character* clip, const char* movie) : m_clip(clip), m_movie(movie) {}

    void run(const std::vector<u8>& code)
    {
        swf_stream in(code.data(), code.size());
        while (!in.failed() && in.bytes_left() > 0) {
            const int action = in.read_u8();
            if (action == ACTION_END) {
                return;
            }
            size_t length = 0;
            if (action >= 0x80) {
                length = in.read_u16();
            }
            if (in.failed() || length > in.bytes_left()) {
                kit::log_error("movie '%s': a button action runs past its block", m_movie);
                return;
            }
            swf_stream body(in.current(), length);
            in.skip(length);
            if (!step(action, body)) {
                return;
            }
            if (m_stack.size() > kMaxStack) {
                kit::log_error("movie '%s': a button action's stack overflows", m_movie);
                return;
            }
        }
    }

private:
    as_value pop()
    {
        if (m_stack.empty()) {
            return as_value();
        }
        as_value top = m_stack.back();
        m_stack.pop_back();
        return top;
    }

    // The argument count a call pops, then its arguments (first argument first); false when the count
    // is not one the block can hold.
    bool pop_arguments(std::vector<as_value>& args)
    {
        const double count = pop().to_number();
        if (!(count >= 0 && count <= kMaxCallArguments) || static_cast<size_t>(count) > m_stack.size()) {
            kit::log_error("movie '%s': a button action calls with a bad argument count", m_movie);
            return false;
        }
        for (int i = 0; i < static_cast<int>(count); ++i) {
            args.push_back(pop());
        }
        return true;
    }

    as_value call(as_c_function_ptr function, const std::vector<as_value>& args)
    {
        return kit::call_function(m_clip, m_clip, function, args.data(), static_cast<int>(args.size()));
    }

    bool step(int action, swf_stream& body)
    {
        switch (action) {
        case ACTION_CONSTANT_POOL: {
            m_constants.clear();
            const int count = body.read_u16();
            for (int i = 0; i < count && !body.failed(); ++i) {
                m_constants.push_back(body.read_string());
            }
            return !body.failed() || bad("a constant pool");
        }
        case ACTION_PUSH:
            while (!body.failed() && body.bytes_left() > 0) {
                if (!push_one(body)) {
                    return false;
                }
            }
            return !body.failed() || bad("a push");
        case ACTION_POP:
            pop();
            return true;
        case ACTION_GET_VARIABLE: {
            const std::string name = pop().to_string();
            as_value value;
            as_environment* env = m_clip != nullptr ? m_clip->get_environment() : nullptr;
            if (env == nullptr || !env->get_variable(name.c_str(), &value) || value.is_undefined()) {
                value = as_value(new global_path(name));
            }
            m_stack.push_back(value);
            return true;
        }
        case ACTION_GET_MEMBER: {
            const std::string name = pop().to_string();
            const as_value object = pop();
            as_value value;
            if (global_path* path = as_global_path(object)) {
                value = as_value(new global_path(path->path() + "." + name));
            } else if (as_object* o = object.to_object()) {
                o->get_member(name.c_str(), &value);
            }
            m_stack.push_back(value);
            return true;
        }
        case ACTION_CALL_METHOD: {
            const std::string method = pop().to_string();
            const as_value object = pop();
            std::vector<as_value> args;
            if (!pop_arguments(args)) {
                return false;
            }
            const global_path* path = as_global_path(object);
            const bool external = path != nullptr && method == "call" &&
                                  (path->path() == "flash.external.ExternalInterface" ||
                                   path->path() == "ExternalInterface");
            m_stack.push_back(external && !args.empty() ? call(kit::external_interface(), args) : as_value());
            return true;
        }
        case ACTION_CALL_FUNCTION: {
            const std::string name = pop().to_string();
            std::vector<as_value> args;
            if (!pop_arguments(args)) {
                return false;
            }
            m_stack.push_back(call(kit::find_function(m_movie, name.c_str()), args));
            return true;
        }
        default:
            kit::log_error("movie '%s': button action 0x%02X is not played", m_movie, action);
            return false;
        }
    }

    bool push_one(swf_stream& body)
    {
        const int type = body.read_u8();
        switch (type) {
        case 0: m_stack.push_back(as_value(body.read_string().c_str())); break;
        case 1: {
            const u32 bits = body.read_u32();
            float value;
            memcpy(&value, &bits, sizeof value);
            m_stack.push_back(as_value(value));
            break;
        }
        case 2: {
            as_value null_value;
            null_value.set_object(nullptr);
            m_stack.push_back(null_value);
            break;
        }
        case 3: m_stack.push_back(as_value()); break;
        case 5: m_stack.push_back(as_value(body.read_u8() != 0)); break;
        case 6: {
            // Two little-endian words, the high word first.
            const u64 high = body.read_u32();
            const u64 low = body.read_u32();
            const u64 bits = (high << 32) | low;
            double value;
            memcpy(&value, &bits, sizeof value);
            m_stack.push_back(as_value(value));
            break;
        }
        case 7: m_stack.push_back(as_value(static_cast<int>(body.read_u32()))); break;
        case 8:
        case 9: {
            const size_t index = type == 8 ? body.read_u8() : body.read_u16();
            if (index >= m_constants.size()) {
                return bad("a push of a constant the pool lacks");
            }
            m_stack.push_back(as_value(m_constants[index].c_str()));
            break;
        }
        default:
            return bad("a push of a register or an unknown kind");
        }
        return !body.failed() || bad("a push");
    }

    bool bad(const char* what)
    {
        kit::log_error("movie '%s': a button action holds %s it cannot play", m_movie, what);
        return false;
    }

    character* m_clip;
    const char* m_movie;
    std::vector<as_value> m_stack;
    std::vector<std::string> m_constants;
};

}  // namespace

bool read_action_block(swf_stream& in, std::vector<u8>& code)
{
    const u8* const start = in.current();
    for (;;) {
        const int action = in.read_u8();
        if (in.failed()) {
            return false;
        }
        if (action == ACTION_END) {
            break;
        }
        if (action >= 0x80 && !in.skip(in.read_u16())) {
            return false;
        }
    }
    code.assign(start, in.current());
    return true;
}

void run_action_block(character* clip, const std::vector<u8>& code, const char* movie)
{
    action_runner(clip, movie).run(code);
}

void run_button_actions(character* button, const std::vector<button_def::cond_action>& actions, int condition,
                        const char* movie)
{
    // Names in a button's actions are those of the clip the button sits in.
    character* holder = button->get_parent() != nullptr ? button->get_parent() : button;
    for (const button_def::cond_action& entry : actions) {
        if ((entry.m_conditions & condition) != 0) {
            action_runner(holder, movie).run(entry.m_code);
        }
    }
}

}  // namespace gameswf

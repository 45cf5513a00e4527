// The ActionScript the interface movies play: button and first-frame blocks, and the functions they
// define. A block pushes values, reads and writes variables and members, computes, branches, defines
// functions and calls them, the clip methods the kit knows, the functions the program registered for
// the movie or the ExternalInterface ("flash.external.ExternalInterface.call" or
// "ExternalInterface.call"). Any other action ends its block with a log line: the kit is no full
// ActionScript machine.
#include "kits/swf/swf_internal.h"
#include "kits/swf/swf_stream.h"

#include <cmath>
#include <cstring>

namespace gameswf {

namespace {

// Codes from 0x80 up are followed by a 16-bit length and a body; lower ones are a single byte.
// Both the run loop and read_action_block rely on this to find the next record.
enum {
    ACTION_END = 0x00,
    ACTION_SUBTRACT = 0x0B,
    ACTION_MULTIPLY = 0x0C,
    ACTION_DIVIDE = 0x0D,
    ACTION_NOT = 0x12,
    ACTION_POP = 0x17,
    ACTION_GET_VARIABLE = 0x1C,
    ACTION_SET_VARIABLE = 0x1D,
    ACTION_DEFINE_LOCAL = 0x3C,
    ACTION_CALL_FUNCTION = 0x3D,
    ACTION_RETURN = 0x3E,
    ACTION_MODULO = 0x3F,
    ACTION_DEFINE_LOCAL2 = 0x41,
    ACTION_ADD2 = 0x47,
    ACTION_LESS2 = 0x48,
    ACTION_EQUALS2 = 0x49,
    ACTION_PUSH_DUPLICATE = 0x4C,
    ACTION_GET_MEMBER = 0x4E,
    ACTION_SET_MEMBER = 0x4F,
    ACTION_CALL_METHOD = 0x52,
    ACTION_CONSTANT_POOL = 0x88,
    ACTION_PUSH = 0x96,
    ACTION_JUMP = 0x99,
    ACTION_DEFINE_FUNCTION = 0x9B,
    ACTION_IF = 0x9D,
};

// A name the movie looked up that holds nothing: a global the kit knows only by its path, so that
// "flash.external.ExternalInterface" can be reached member by member.
class global_path : public as_object {
public:
    explicit global_path(const std::string& path) : m_path(path) {}
    const std::string& path() const { return m_path; }

private:
    // The dotted names so far; each member read on the object makes a new one with a longer path.
    std::string m_path;
};

global_path* as_global_path(const as_value& value)
{
    return dynamic_cast<global_path*>(value.to_object());
}

as_function* as_movie_function(const as_value& value)
{
    return dynamic_cast<as_function*>(value.to_object());
}

// More arguments than this in one call is a broken block, not a call.
constexpr int kMaxCallArguments = 64;
// Tested after each action, so a single push record may go past it before the block is ended.
constexpr size_t kMaxStack = 256;
// Actions one call from the program (or one block) may play, so that a loop that never ends stops.
constexpr int kMaxSteps = 100000;

// What the blocks of one call from the program share: the steps left, and whether they ran out.
struct run_budget {
    // Nested runners hold the same budget by reference, so a function called in a loop spends its
    // caller's steps too.
    int steps_left = kMaxSteps;
    // Lets the calling actions end their own blocks once a callee has run out, and keeps the log
    // to one line.
    bool exhausted = false;
};

typedef std::map<std::string, as_value> local_map;

// Plays one block or one function body with its own stack and result. run cuts the code into
// records, step carries each one out, and a call to a movie function builds another runner over
// that function's code. Only the movie name and the step budget pass on to it, so a callee cannot
// disturb its caller's stack.
class action_runner {
public:
    action_runner(character* clip, as_object* this_ptr, const char* movie, run_budget& budget)
        : m_clip(clip), m_this(this_ptr), m_movie(movie), m_budget(budget)
    {
    }

    // Plays the records; the value a return action gives, else undefined.
    as_value run(const u8* code, size_t size, local_map* locals)
    {
        m_locals = locals;
        size_t at = 0;
        while (at < size) {
            // Running out gives undefined rather than m_result. The count stays below zero, so any
            // runner still open on this budget stops at its next action as well.
            if (--m_budget.steps_left < 0) {
                if (!m_budget.exhausted) {
                    kit::log_error("movie '%s': actions run past %d steps and are stopped", m_movie, kMaxSteps);
                }
                m_budget.exhausted = true;
                return as_value();
            }
            const int action = code[at++];
            if (action == ACTION_END) {
                break;
            }
            size_t length = 0;
            if (action >= 0x80) {
                // The length is little-endian: 0x05 0x00 means 5 bytes. If its two bytes are not
                // all there, at moves past size below and the check after it ends the block.
                length = at + 2 <= size ? static_cast<size_t>(code[at] | (code[at + 1] << 8)) : size;
                at += 2;
            }
            // The order of the tests matters: size - at is unsigned and would wrap to a huge
            // number if at were already past size.
            if (at > size || length > size - at) {
                kit::log_error("movie '%s': an action runs past its block", m_movie);
                break;
            }
            swf_stream body(code + at, length);
            // Moved past the record before it is played, because branch offsets and function
            // bodies are counted from the record's end. step may move it again.
            at += length;
            if (!step(action, body, code, size, at) || m_returned) {
                break;
            }
            if (m_stack.size() > kMaxStack) {
                kit::log_error("movie '%s': an action's stack overflows", m_movie);
                break;
            }
        }
        return m_result;
    }

    // Calls value as a function with this_ptr; registered and external functions are not values.
    as_value call_value(const as_value& value, as_object* this_ptr, const std::vector<as_value>& args, const char* name)
    {
        as_function* function = as_movie_function(value);
        if (function == nullptr) {
            return as_value();
        }
        // A movie function calling itself recurses through this method in C++ as well, so the
        // depth needs a limit of its own besides the step count.
        const kit::nesting_level nesting;
        if (!nesting.entered()) {
            kit::log_error("movie '%s': calls nest deeper than %d; the call of '%s' is dropped", m_movie,
                           kit::kMaxNesting, name);
            return as_value();
        }
        // The function's clip may have left the stage; its body then sees no clip's names.
        smart_ptr<as_function> keep(function);
        character* target = function->m_target.get_ptr();
        // The body may remove its own clip or overwrite the variable that holds the function.
        // These two references keep the clip and the code being played until the run is over.
        smart_ptr<character> keep_target(target);
        local_map locals;
        // Parameters are matched by position. For a function of a and b called with one argument,
        // a gets it and b is defined as undefined; a third argument would be ignored. Defining b
        // anyway keeps a clip variable of the same name from showing through.
        for (size_t i = 0; i < function->m_params.size(); ++i) {
            locals[function->m_params[i]] = i < args.size() ? args[i] : as_value();
        }
        // Names resolve from the function's own clip, not the caller's, while "this" is whatever
        // the call was made on.
        action_runner inner(target, this_ptr, m_movie, m_budget);
        return inner.run(function->m_code.data(), function->m_code.size(), &locals);
    }

    // The object's method: a movie function in a member, else a clip method of the kit's; found says
    // whether there was one.
    as_value call_method(as_object* object, const std::string& method, const std::vector<as_value>& args,
                         bool& found)
    {
        found = true;
        as_value member;
        // The member is looked up first, so a movie that stores its own function under "stop" on a
        // clip replaces the kit's method. A null object has no member and no clip, and falls
        // through to not found.
        if (object != nullptr) {
            object->get_member(method.c_str(), &member);
        }
        if (as_movie_function(member) != nullptr) {
            return call_value(member, object, args, method.c_str());
        }
        character* ch = object != nullptr ? object->cast_to_character() : nullptr;
        sprite_instance* clip = ch != nullptr ? ch->to_sprite() : nullptr;
        if (clip != nullptr) {
            as_value result;
            if (clip_method(clip, method, args, result)) {
                return result;
            }
        }
        // As in a player, calling a method that is not there does nothing.
        found = false;
        return as_value();
    }

private:
    // True means the name is known, not that the call worked: an attachMovie with bad arguments is
    // logged and still gives true with an undefined result, so it does not count as a missing
    // method.
    bool clip_method(sprite_instance* clip, const std::string& method, const std::vector<as_value>& args,
                     as_value& result)
    {
        // Either branch gives a temporary copy, which the reference keeps alive to the end of the
        // method.
        const as_value& first = args.empty() ? as_value() : args[0];
        if (method == "gotoAndStop" || method == "gotoAndPlay") {
            // The kit plays no timeline: a clip sent to a frame stays there.
            clip->goto_frame(first.to_number());
        } else if (method == "stop" || method == "play") {
        } else if (method == "attachMovie") {
            const double depth = args.size() > 2 ? args[2].to_number() : 0.0;
            // Written as a negated range so that NaN, as from the text "top", is refused as well.
            // What passes fits an int, which the cast below needs.
            if (args.size() < 3 || !(depth >= -16384 && depth <= 1048575)) {
                kit::log_error("movie '%s': attachMovie needs a symbol, a name and a depth", m_movie);
                return true;
            }
            character* attached = clip->attach_movie(first.to_string(), args[1].to_string(), static_cast<int>(depth));
            // If nothing was attached the movie reads null here, whereas refused arguments leave
            // undefined.
            result.set_object(attached);
        } else if (method == "removeMovieClip") {
            // The removal is the parent's work, so a clip without a parent, such as a root, is
            // left where it is.
            sprite_instance* parent = clip->get_parent() != nullptr ? clip->get_parent()->to_sprite() : nullptr;
            if (parent != nullptr) {
                parent->remove_child(clip);
            }
        } else {
            return false;
        }
        return true;
    }

    as_value pop()
    {
        // An empty stack reads as undefined instead of failing, so a block that pops too much goes
        // on with undefined operands.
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
        // With the second argument, the first argument and then 2 pushed, the 2 is popped as the
        // count and args becomes first, second.
        const double count = pop().to_number();
        // NaN fails the negated range, so a missing or textual count is refused. A fraction is
        // cut, so 2.5 takes two arguments. The stack size is compared after the count itself has
        // been popped.
        if (!(count >= 0 && count <= kMaxCallArguments) || static_cast<size_t>(count) > m_stack.size()) {
            kit::log_error("movie '%s': an action calls with a bad argument count", m_movie);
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

    // A name as the running code sees it: "this", its locals, then the clip's variables and paths.
    as_value get_variable(const std::string& name)
    {
        as_value value;
        if (name == "this") {
            value.set_object(m_this);
            return value;
        }
        if (m_locals != nullptr) {
            const auto found = m_locals->find(name);
            if (found != m_locals->end()) {
                return found->second;
            }
        }
        // A function whose clip is gone has no environment. It still sees "this", its locals and
        // the two global names below.
        as_environment* env = m_clip != nullptr ? m_clip->get_environment() : nullptr;
        if (env != nullptr) {
            // The environment may be pointed at another target, so it is aimed at this clip for
            // one lookup and then put back as it was.
            character* saved = env->get_target();
            env->set_target(m_clip);
            env->get_variable(name.c_str(), &value);
            env->set_target(saved);
        }
        // Tried last, so a movie variable called "flash" wins. Reading "external" and then
        // "ExternalInterface" from this object builds the full path that the method call compares.
        if (value.is_undefined() && (name == "flash" || name == "ExternalInterface")) {
            value = as_value(new global_path(name));
        }
        return value;
    }

    void set_variable(const std::string& name, const as_value& value)
    {
        // Only a local that already exists is assigned; any other name goes to the clip. A
        // function that sets a name without defining it first therefore changes the clip's
        // variable. Without a clip the value is dropped.
        if (m_locals != nullptr) {
            const auto found = m_locals->find(name);
            if (found != m_locals->end()) {
                found->second = value;
                return;
            }
        }
        as_environment* env = m_clip != nullptr ? m_clip->get_environment() : nullptr;
        if (env != nullptr) {
            character* saved = env->get_target();
            env->set_target(m_clip);
            env->set_variable(name.c_str(), value);
            env->set_target(saved);
        }
    }

    void define_local(const std::string& name, const as_value& value)
    {
        // Code outside a function has no locals, so what it defines becomes a variable of the clip
        // and outlasts the block.
        if (m_locals != nullptr) {
            (*m_locals)[name] = value;
        } else {
            set_variable(name, value);
        }
    }

    // Moves the position by a branch's offset, counted from the end of the branch record.
    bool branch(swf_stream& body, size_t size, size_t& at)
    {
        // The offset is signed: -20 in a record that ends at 50 leads to 30. A target equal to
        // size is allowed and ends the block through the loop's condition.
        const long offset = body.read_s16();
        const long target = static_cast<long>(at) + offset;
        if (body.failed() || target < 0 || target > static_cast<long>(size)) {
            return bad("a branch out of its block");
        }
        at = static_cast<size_t>(target);
        return true;
    }

    // The record holds the name, the parameters and the length of the body; the body itself
    // follows the record in code. That is why at, already past the record, marks where it starts.
    bool define_function(swf_stream& body, const u8* code, size_t size, size_t& at)
    {
        const std::string name = body.read_string();
        const int count = body.read_u16();
        if (body.failed() || count > kMaxCallArguments) {
            return bad("a function record");
        }
        std::vector<std::string> params;
        for (int i = 0; i < count && !body.failed(); ++i) {
            params.push_back(body.read_string());
        }
        const size_t length = body.read_u16();
        // The run loop has made sure that at is not past size, so the subtraction cannot wrap.
        if (body.failed() || length > size - at) {
            return bad("a function whose body runs past its block");
        }
        as_value function(new as_function(m_clip, code + at, length, params));
        // Steps over the body, which must not be played until the function is called.
        at += length;
        // A function without a name is the value of an expression, left for a later action to
        // store or call.
        if (name.empty()) {
            m_stack.push_back(function);
        } else {
            define_local(name, function);
        }
        return true;
    }

    static bool loosely_equal(const as_value& a, const as_value& b)
    {
        const as_value::type ta = a.get_type();
        const as_value::type tb = b.get_type();
        const bool a_none = ta == as_value::UNDEFINED || ta == as_value::NULLTYPE;
        const bool b_none = tb == as_value::UNDEFINED || tb == as_value::NULLTYPE;
        // Null and undefined equal each other and nothing else, so undefined == 0 is false.
        if (a_none || b_none) {
            return a_none && b_none;
        }
        // Objects are equal only if they are the same one. Against a number or a text the other
        // side's to_object is null, so the result is false.
        if (ta == as_value::OBJECT || tb == as_value::OBJECT) {
            return a.to_object() == b.to_object();
        }
        if (ta == as_value::STRING && tb == as_value::STRING) {
            return strcmp(a.to_string(), b.to_string()) == 0;
        }
        // What is left compares as numbers: "5" equals 5 and true equals 1, while text that is no
        // number gives NaN and equals nothing.
        return a.to_number() == b.to_number();
    }

    bool arithmetic(int action)
    {
        // The right operand was pushed last and comes off first: 7 then 2 subtracts to 5.
        const as_value b = pop();
        const as_value a = pop();
        switch (action) {
        case ACTION_ADD2:
            // One text is enough to join both sides: "1" + 2 gives "12". Without any text,
            // undefined + 1 gives NaN.
            if (a.get_type() == as_value::STRING || b.get_type() == as_value::STRING) {
                m_stack.push_back(as_value((std::string(a.to_string()) + b.to_string()).c_str()));
            } else {
                m_stack.push_back(as_value(a.to_number() + b.to_number()));
            }
            break;
        case ACTION_SUBTRACT: m_stack.push_back(as_value(a.to_number() - b.to_number())); break;
        case ACTION_MULTIPLY: m_stack.push_back(as_value(a.to_number() * b.to_number())); break;
        case ACTION_DIVIDE: m_stack.push_back(as_value(a.to_number() / b.to_number())); break;
        // The result takes the sign of the left operand: -7 modulo 3 is -1.
        case ACTION_MODULO: m_stack.push_back(as_value(std::fmod(a.to_number(), b.to_number()))); break;
        case ACTION_EQUALS2: m_stack.push_back(as_value(loosely_equal(a, b))); break;
        case ACTION_LESS2:
            // Two texts compare byte by byte, so "10" is less than "9"; a text against a number
            // compares as numbers, so "10" is not less than 9.
            if (a.get_type() == as_value::STRING && b.get_type() == as_value::STRING) {
                m_stack.push_back(as_value(strcmp(a.to_string(), b.to_string()) < 0));
            } else {
                m_stack.push_back(as_value(a.to_number() < b.to_number()));
            }
            break;
        default: break;
        }
        return true;
    }

    // Carries out one record; false ends the block. Branches and function definitions move at, and
    // the other actions leave it at the next record.
    bool step(int action, swf_stream& body, const u8* code, size_t size, size_t& at)
    {
        switch (action) {
        case ACTION_CONSTANT_POOL: {
            // A new pool replaces the old one whole; later pushes refer to its texts by index.
            m_constants.clear();
            const int count = body.read_u16();
            for (int i = 0; i < count && !body.failed(); ++i) {
                m_constants.push_back(body.read_string());
            }
            return !body.failed() || bad("a constant pool");
        }
        case ACTION_PUSH:
            // One record can hold several values back to back, each with its own kind byte, so
            // reading goes on until the body is used up.
            while (!body.failed() && body.bytes_left() > 0) {
                if (!push_one(body)) {
                    return false;
                }
            }
            return !body.failed() || bad("a push");
        case ACTION_POP:
            pop();
            return true;
        case ACTION_PUSH_DUPLICATE: {
            const as_value top = pop();
            m_stack.push_back(top);
            m_stack.push_back(top);
            return true;
        }
        case ACTION_NOT:
            m_stack.push_back(as_value(!pop().to_bool()));
            return true;
        case ACTION_ADD2:
        case ACTION_SUBTRACT:
        case ACTION_MULTIPLY:
        case ACTION_DIVIDE:
        case ACTION_MODULO:
        case ACTION_EQUALS2:
        case ACTION_LESS2:
            return arithmetic(action);
        case ACTION_JUMP:
            return branch(body, size, at);
        case ACTION_IF: {
            // The condition is popped whether or not the branch is taken. When it is not, at
            // already stands at the next record.
            if (pop().to_bool()) {
                return branch(body, size, at);
            }
            return true;
        }
        case ACTION_GET_VARIABLE:
            m_stack.push_back(get_variable(pop().to_string()));
            return true;
        case ACTION_SET_VARIABLE: {
            // The value lies above the name, so it has to be popped first.
            const as_value value = pop();
            set_variable(pop().to_string(), value);
            return true;
        }
        case ACTION_DEFINE_LOCAL: {
            const as_value value = pop();
            define_local(pop().to_string(), value);
            return true;
        }
        case ACTION_DEFINE_LOCAL2: {
            const std::string name = pop().to_string();
            // Declaring again keeps the value a local already has. Outside a function nothing is
            // made.
            if (m_locals != nullptr && m_locals->count(name) == 0) {
                (*m_locals)[name] = as_value();
            }
            return true;
        }
        case ACTION_DEFINE_FUNCTION:
            return define_function(body, code, size, at);
        case ACTION_RETURN:
            m_result = pop();
            // step still reports success; the run loop sees this flag and leaves with m_result.
            m_returned = true;
            return true;
        case ACTION_GET_MEMBER: {
            const std::string name = pop().to_string();
            const as_value object = pop();
            as_value value;
            // Any name can be read from a path object, known or not; whether the path means
            // anything is decided only when a method is called on it.
            if (global_path* path = as_global_path(object)) {
                value = as_value(new global_path(path->path() + "." + name));
            } else if (as_object* o = object.to_object()) {
                o->get_member(name.c_str(), &value);
            }
            m_stack.push_back(value);
            return true;
        }
        case ACTION_SET_MEMBER: {
            const as_value value = pop();
            const std::string name = pop().to_string();
            as_object* object = pop().to_object();
            if (object != nullptr && as_global_path(as_value(object)) == nullptr) {
                object->set_member(name.c_str(), value);
            }
            return true;
        }
        case ACTION_CALL_METHOD: {
            const std::string method = pop().to_string();
            const as_value object = pop();
            std::vector<as_value> args;
            if (!pop_arguments(args)) {
                return false;
            }
            if (const global_path* path = as_global_path(object)) {
                const bool external = method == "call" && (path->path() == "flash.external.ExternalInterface" ||
                                                           path->path() == "ExternalInterface");
                // A result is pushed even when the path or method is not the external one, since
                // the movie expects one value from each call.
                m_stack.push_back(external && !args.empty() ? call(kit::external_interface(), args) : as_value());
            } else if (method.empty()) {
                // An empty method name calls the object itself.
                m_stack.push_back(call_value(object, m_this, args, "(function)"));
            } else {
                bool found = false;
                m_stack.push_back(call_method(object.to_object(), method, args, found));
            }
            // If the callee used up the budget this block ends too, and so on outwards through the
            // callers.
            return !m_budget.exhausted;
        }
        case ACTION_CALL_FUNCTION: {
            const std::string name = pop().to_string();
            std::vector<as_value> args;
            if (!pop_arguments(args)) {
                return false;
            }
            const as_value function = get_variable(name);
            const as_c_function_ptr registered = kit::find_function(m_movie, name.c_str());
            // A function the movie defines hides one the program registered under the same name.
            // It runs with the clip as "this", not with the caller's own "this".
            if (as_movie_function(function) != nullptr) {
                m_stack.push_back(call_value(function, m_clip, args, name.c_str()));
            } else if (registered != nullptr) {
                m_stack.push_back(call(registered, args));
            } else {
                // As in a player the call gives undefined; the movie's maker hears of it.
                kit::log_error("movie '%s': an action calls '%s', which the movie does not define", m_movie,
                               name.c_str());
                m_stack.push_back(as_value());
            }
            return !m_budget.exhausted;
        }
        default:
            kit::log_error("movie '%s': action 0x%02X is not played", m_movie, action);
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
            // Copied bit by bit, then widened to double: a float 0.1 therefore prints as
            // 0.100000001490116.
            memcpy(&value, &bits, sizeof value);
            m_stack.push_back(as_value(value));
            break;
        }
        case 2: {
            as_value null_value;
            // A bare nullptr would fit both the text and the object constructor, so the null value
            // is made through set_object.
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
            // The number 1.0 arrives as 0x3FF00000 and then 0, and is put together as
            // 0x3FF0000000000000.
            const u64 bits = (high << 32) | low;
            double value;
            memcpy(&value, &bits, sizeof value);
            m_stack.push_back(as_value(value));
            break;
        }
        // The word is taken as signed: 0xFFFFFFFF pushes -1.
        case 7: m_stack.push_back(as_value(static_cast<int>(body.read_u32()))); break;
        case 8:
        case 9: {
            // Kind 8 has a one-byte index and reaches the first 256 constants; kind 9 has two
            // bytes for larger pools.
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

    // Gives false so that an action can log and end its block in one return.
    bool bad(const char* what)
    {
        kit::log_error("movie '%s': an action holds %s it cannot play", m_movie, what);
        return false;
    }

    // Null when the function's clip is gone or the program calls a method on an object that is no
    // clip.
    character* m_clip;
    as_object* m_this;
    const char* m_movie;
    run_budget& m_budget;
    // Belongs to call_value, which keeps it for the length of the run; null while a plain block
    // plays.
    local_map* m_locals = nullptr;
    // The operands of this block alone, apart from the environment's stack that fn_call reads its
    // arguments from.
    std::vector<as_value> m_stack;
    std::vector<std::string> m_constants;
    as_value m_result;
    bool m_returned = false;
};

}  // namespace

// Finds the end by walking from record to record, since a zero byte inside a body is data and not
// an end. Function bodies are walked as further records. On failure code is left untouched.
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
        // The length is read first, then that many bytes are skipped.
        if (action >= 0x80 && !in.skip(in.read_u16())) {
            return false;
        }
    }
    // The copy includes the end action, at which the run loop stops.
    code.assign(start, in.current());
    return true;
}

void run_action_block(character* clip, const std::vector<u8>& code, const char* movie)
{
    // Each block gets a fresh budget, so one that never ends does not cost the next block its
    // steps.
    run_budget budget;
    action_runner(clip, clip, movie, budget).run(code.data(), code.size(), nullptr);
}

as_value call_movie_method(as_object* object, const char* method, const as_value* args, int count, const char* movie,
                           bool* found)
{
    run_budget budget;
    // An object that is no clip can still have its function members called; the kit's own clip
    // methods are then out of reach.
    character* ch = object != nullptr ? object->cast_to_character() : nullptr;
    // Passed separately because an undefined result can mean either a missing method or a function
    // that returns nothing.
    bool had = false;
    const as_value result = action_runner(ch, object, movie, budget)
                                .call_method(object, method, std::vector<as_value>(args, args + (count > 0 ? count : 0)), had);
    if (found != nullptr) {
        *found = had;
    }
    return result;
}

void run_button_actions(character* button, const std::vector<button_def::cond_action>& actions, int condition,
                        const char* movie)
{
    // Names in a button's actions are those of the clip the button sits in.
    // An action may take the holder off the stage (a panel's close button): it lives to the blocks' end.
    const smart_ptr<character> holder = button->get_parent() != nullptr ? button->get_parent() : button;
    // The list is read again after each block has run, so the caller must keep it alive even if an
    // action removes the button.
    for (const button_def::cond_action& entry : actions) {
        // Both are bit masks and one shared bit is enough: conditions 0x09 run for a condition of
        // 0x08 and not for 0x02.
        if ((entry.m_conditions & condition) != 0) {
            run_action_block(holder.get_ptr(), entry.m_code, movie);
        }
    }
}

}  // namespace gameswf

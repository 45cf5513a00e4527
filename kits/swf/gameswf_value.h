// Values, objects and calls of the SWF player kit: what a movie's variables hold, and the record a
// movie's call into the program (or the program's call into a movie) carries.
#pragma once

#include "kits/swf/gameswf_types.h"

#include <map>
#include <string>
#include <vector>

namespace gameswf {

class as_object;
class as_value;
class character;

class as_value {
public:
    enum type { UNDEFINED, NULLTYPE, BOOLEAN, NUMBER, STRING, OBJECT };

    as_value() : m_type(UNDEFINED), m_number(0), m_object(nullptr) {}
    as_value(const char* text);
    as_value(double number) : m_type(NUMBER), m_number(number), m_object(nullptr) {}
    as_value(float number) : as_value(static_cast<double>(number)) {}
    as_value(int number) : as_value(static_cast<double>(number)) {}
    as_value(bool flag) : m_type(BOOLEAN), m_number(flag ? 1 : 0), m_object(nullptr) {}
    as_value(as_object* object);
    as_value(const as_value& other);
    ~as_value();
    as_value& operator=(const as_value& other);

    type get_type() const { return m_type; }
    bool is_undefined() const { return m_type == UNDEFINED; }

    // The movie's own conversions: undefined reads "undefined" as text and NaN as a number; text
    // that is not a whole number reads NaN; any non-empty text is true.
    const char* to_string() const;
    double to_number() const;
    bool to_bool() const;
    // Null unless the value holds an object.
    as_object* to_object() const { return m_type == OBJECT ? m_object : nullptr; }

    void set_undefined();
    void set_string(const char* text);
    void set_double(double number);
    void set_bool(bool flag);
    void set_object(as_object* object);

private:
    type m_type;
    double m_number;
    as_object* m_object;
    mutable std::string m_string;  // the text, or the last text conversion of a number
};

// An object with named members (case-sensitive names).
class as_object : public ref_counted {
public:
    // False when there is no such member (the value is then undefined).
    virtual bool get_member(const char* name, as_value* value);
    virtual void set_member(const char* name, const as_value& value);
    virtual character* cast_to_character() { return nullptr; }

protected:
    std::map<std::string, as_value> m_members;
};

// A clip's execution context: the target that relative variable paths start from, and the value
// stack that calls take their arguments from.
class as_environment {
public:
    as_environment() : m_target(nullptr) {}

    void set_target(character* target) { m_target = target; }
    character* get_target() const { return m_target; }

    void push(const as_value& value) { m_stack.push_back(value); }
    void drop(int count);
    int get_stack_size() const { return static_cast<int>(m_stack.size()); }
    int get_top_index() const { return get_stack_size() - 1; }
    // The entry counted from the bottom; undefined outside the stack.
    const as_value& bottom(int index) const;

    // Paths use dots ("_root.score", "panel._x") from the target; "_root", "_level0", "_parent"
    // and "this" name clips. False when the path leads nowhere.
    bool get_variable(const char* path, as_value* value) const;
    // Objects missing on the way are made, so that a value set at a path reads back.
    void set_variable(const char* path, const as_value& value);

private:
    std::vector<as_value> m_stack;
    character* m_target;
};

// One call: its result, the object it is made on, and its arguments on the environment's stack.
struct fn_call {
    as_value* result;
    as_object* this_ptr;
    as_environment* env;
    int nargs;
    int first_arg_bottom_index;

    fn_call(as_value* result_in, as_object* this_in, as_environment* env_in, int nargs_in, int first_in)
        : result(result_in), this_ptr(this_in), env(env_in), nargs(nargs_in), first_arg_bottom_index(first_in)
    {
    }
    // Argument i sits at (first index - i); past the count it is undefined.
    const as_value& arg(int i) const;
};

typedef void (*as_c_function_ptr)(const fn_call& fn);

}  // namespace gameswf

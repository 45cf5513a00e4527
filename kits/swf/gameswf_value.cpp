/*
 * Holds what a movie's variables contain, converts it between kinds and finds the object a dotted
 * path leads to. A value owns one reference to its object; the setters and the assignment release
 * the old content through set_undefined before the new is in place. An environment splits a path,
 * walks it from the target clip with step, and reads or writes the last name on the object
 * reached. Native functions take their arguments from an environment's stack by index, and a read
 * outside it gives a shared undefined value.
 */
#include "kits/swf/gameswf_value.h"

#include "kits/swf/swf_internal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace gameswf {

namespace {

const as_value& undefined_value()
{
    static const as_value sUndefined;
    return sUndefined;
}

}  // namespace

as_value::as_value(const char* text) : m_type(STRING), m_number(0), m_object(nullptr), m_string(text != nullptr ? text : "")
{
}

// Starts undefined because set_object first releases what m_type says is held; a null object makes
// the null value, not undefined.
as_value::as_value(as_object* object) : m_type(UNDEFINED), m_number(0), m_object(nullptr)
{
    set_object(object);
}

as_value::as_value(const as_value& other) : m_type(UNDEFINED), m_number(0), m_object(nullptr)
{
    *this = other;
}

as_value::~as_value()
{
    set_undefined();
}

as_value& as_value::operator=(const as_value& other)
{
    if (this == &other) {
        return *this;
    }
    if (other.m_type == OBJECT) {
        set_object(other.m_object);
        return *this;
    }
    set_undefined();
    m_type = other.m_type;
    m_number = other.m_number;
    m_string = other.m_string;
    return *this;
}

const char* as_value::to_string() const
{
    switch (m_type) {
    case UNDEFINED:
        return "undefined";
    case NULLTYPE:
        return "null";
    case BOOLEAN:
        return m_number != 0 ? "true" : "false";
    case NUMBER: {
        char text[64];
        if (std::isnan(m_number)) {
            snprintf(text, sizeof text, "NaN");
        } else if (std::isinf(m_number)) {
            snprintf(text, sizeof text, m_number > 0 ? "Infinity" : "-Infinity");
        } else if (m_number == 0) {
            // Catches negative zero as well, which the format below would print as -0.
            snprintf(text, sizeof text, "0");
        } else {
            // Fifteen digits hide binary rounding: 0.1 + 0.2 prints 0.3.
            snprintf(text, sizeof text, "%.15g", m_number);
        }
        // Kept in the value so that the pointer outlives the call; the next conversion or change
        // of this value ends it.
        m_string = text;
        return m_string.c_str();
    }
    case STRING:
        return m_string.c_str();
    case OBJECT:
        return "[object Object]";
    }
    return "";
}

double as_value::to_number() const
{
    switch (m_type) {
    case BOOLEAN:
    case NUMBER:
        return m_number;
    case STRING: {
        const char* text = m_string.c_str();
        char* end = nullptr;
        const double value = strtod(text, &end);
        while (end != nullptr && *end == ' ') {
            ++end;
        }
        // The whole text must be used up: "12 " reads 12, while "12px" and empty text read NaN.
        return end == text || end == nullptr || *end != '\0' ? NAN : value;
    }
    default:
        return NAN;
    }
}

bool as_value::to_bool() const
{
    switch (m_type) {
    case BOOLEAN:
        return m_number != 0;
    case NUMBER:
        return m_number != 0 && !std::isnan(m_number);
    case STRING:
        return !m_string.empty();
    case OBJECT:
        return m_object != nullptr;
    default:
        return false;
    }
}

void as_value::set_undefined()
{
    // The pointer is cleared before the drop, since deleting the object may run code that reaches
    // this value again; the null check then stops a second drop.
    if (m_type == OBJECT && m_object != nullptr) {
        as_object* old = m_object;
        m_object = nullptr;
        old->drop_ref();
    }
    m_type = UNDEFINED;
    m_number = 0;
    m_string.clear();
}

void as_value::set_string(const char* text)
{
    set_undefined();
    m_type = STRING;
    m_string = text != nullptr ? text : "";
}

void as_value::set_double(double number)
{
    set_undefined();
    m_type = NUMBER;
    m_number = number;
}

void as_value::set_bool(bool flag)
{
    set_undefined();
    m_type = BOOLEAN;
    m_number = flag ? 1 : 0;
}

void as_value::set_object(as_object* object)
{
    // Taken before the old content goes, so that setting the object already held cannot delete it.
    if (object != nullptr) {
        object->add_ref();
    }
    set_undefined();
    m_type = object != nullptr ? OBJECT : NULLTYPE;
    m_object = object;
}

bool as_object::get_member(const char* name, as_value* value)
{
    const auto found = m_members.find(name);
    if (found == m_members.end()) {
        value->set_undefined();
        return false;
    }
    *value = found->second;
    return true;
}

void as_object::set_member(const char* name, const as_value& value)
{
    m_members[name] = value;
}

void as_environment::drop(int count)
{
    while (count-- > 0 && !m_stack.empty()) {
        m_stack.pop_back();
    }
}

const as_value& as_environment::bottom(int index) const
{
    if (index < 0 || index >= get_stack_size()) {
        return undefined_value();
    }
    return m_stack[static_cast<size_t>(index)];
}

namespace {

// Splits "a.b.c" into the parts before the last dot and the last name.
void split_path(const char* path, std::vector<std::string>& parts)
{
    // Empty names are kept: "a..b" gives "a", "" and "b". At least one part always results, so
    // callers may use back() unchecked.
    parts.clear();
    std::string part;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '.') {
            parts.push_back(part);
            part.clear();
        } else {
            part += *c;
        }
    }
    parts.push_back(part);
}

// The object one path step names from object, or null.
as_object* step(as_object* object, const std::string& name)
{
    character* ch = object->cast_to_character();
    // A clip off the stage has no place among the others, nor names of its own.
    if (ch != nullptr && ch->has_left_stage()) {
        return nullptr;
    }
    if (name == "this") {
        return object;
    }
    if (ch != nullptr && (name == "_root" || name == "_level0")) {
        return find_root_clip(ch);
    }
    if (ch != nullptr && name == "_parent") {
        return ch->get_parent();
    }
    // The pointer given back is borrowed, as this value's own reference ends with the function.
    as_value value;
    object->get_member(name.c_str(), &value);
    return value.to_object();
}

// The object that holds the path's last name, following all steps before it; with make, plain
// objects fill the gaps.
as_object* resolve_holder(character* target, const std::vector<std::string>& parts, bool make)
{
    as_object* object = target;
    // Stops before the last name: a path of one part gives the target itself.
    for (size_t i = 0; object != nullptr && i + 1 < parts.size(); ++i) {
        as_object* next = step(object, parts[i]);
        // Names with a leading underscore are not made up, so a missing "_parent" ends the walk
        // instead of turning into a plain object.
        if (next == nullptr && make && !parts[i].empty() && parts[i][0] != '_') {
            next = new as_object;
            object->set_member(parts[i].c_str(), as_value(next));
        }
        object = next;
    }
    return object;
}

}  // namespace

bool as_environment::get_variable(const char* path, as_value* value) const
{
    value->set_undefined();
    if (m_target == nullptr || path == nullptr || path[0] == '\0') {
        return false;
    }
    std::vector<std::string> parts;
    split_path(path, parts);
    as_object* holder = resolve_holder(m_target, parts, false);
    if (holder == nullptr) {
        return false;
    }
    const std::string& last = parts.back();
    // These follow step's rules as the last name too, as in "panel._parent"; where step finds
    // nothing, value becomes null, not undefined.
    if (last == "_root" || last == "_level0" || last == "_parent" || last == "this") {
        as_object* named = step(holder, last);
        value->set_object(named);
        return named != nullptr;
    }
    return holder->get_member(last.c_str(), value);
}

void as_environment::set_variable(const char* path, const as_value& value)
{
    if (m_target == nullptr || path == nullptr || path[0] == '\0') {
        return;
    }
    std::vector<std::string> parts;
    split_path(path, parts);
    as_object* holder = resolve_holder(m_target, parts, true);
    // A path ending in a dot has an empty last name and stores nothing.
    if (holder != nullptr && !parts.back().empty()) {
        holder->set_member(parts.back().c_str(), value);
    }
}

const as_value& fn_call::arg(int i) const
{
    if (env == nullptr || i < 0 || i >= nargs) {
        return undefined_value();
    }
    // The first argument lies highest: with a first index of 5, argument 2 is entry 3.
    return env->bottom(first_arg_bottom_index - i);
}

}  // namespace gameswf

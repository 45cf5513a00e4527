// The kit's shared state: hooks, the render handler and glyph provider, its log, and the host's
// records and test controls.
#include "kits/swf/gameswf_host.h"
#include "kits/swf/swf_internal.h"
#include "sdk/host_memory.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <set>

namespace {

// A value as a record keeps it: its type, number and text, never an object itself, so that a record
// holds no movie's object alive.
struct SKeptValue {
    gameswf::as_value::type type;
    // Filled only for BOOLEAN and NUMBER; keepValue stores 0 for the other types.
    double number;
    sdk::HostString text;
};

// Records live in the host's memory, not in the console heaps the movies and the game share.
struct SKeptRecord {
    kits::swf::ERecordKind kind;
    // An identity to compare with, not a pointer to follow: it holds no reference, so the movie
    // may be gone when the record is read.
    const gameswf::root* movie;
    sdk::HostString name;
    sdk::HostVector<SKeptValue> values;
    int x, y, buttons;
};

struct SKitState {
    gameswf::file_opener_callback fileOpener = nullptr;
    gameswf::fscommand_callback fscommand = nullptr;
    gameswf::externalInterface_callback externalInterface = nullptr;
    gameswf::log_callback log = nullptr;
    // The handler and the provider stay the host's: they are kept as plain pointers and never
    // deleted here, so each must outlive its registration.
    gameswf::render_handler* renderHandler = nullptr;
    gameswf::glyph_provider* glyphProvider = nullptr;
    std::map<std::string, gameswf::as_c_function_ptr> functions;  // "movie\nname"
    std::set<std::string> refused;
    int nesting = 0;
    sdk::HostRing<SKeptRecord> records{kits::swf::kKeptRecords};
};

SKitState& state()
{
    // Made on first use and never destroyed, so static objects that run code at exit can still
    // reach it. reset() assigns new contents to this same object, so references to it stay valid.
    static SKitState* instance = new SKitState;
    return *instance;
}

std::string lower(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The movie part ignores folder, extension and case, while the function name is matched exactly:
// "ui/Menu.swf" with "onLoad" gives "menu\nonLoad". A null name counts as an empty one.
std::string functionKey(const char* movie, const char* name)
{
    return lower(gameswf::kit::movie_name(movie)) + "\n" + (name != nullptr ? name : "");
}

SKeptRecord makeRecord(kits::swf::ERecordKind kind, const gameswf::root* movie, const char* name)
{
    return SKeptRecord{kind, movie, sdk::HostString(name != nullptr ? name : ""), {}, 0, 0, 0};
}

// Text is taken for every type, so an object is reduced here to what to_string returns for it and
// the record holds no reference.
void keepValue(SKeptRecord& record, const gameswf::as_value& value)
{
    const gameswf::as_value::type type = value.get_type();
    const bool numeric = type == gameswf::as_value::BOOLEAN || type == gameswf::as_value::NUMBER;
    record.values.push_back(SKeptValue{type, numeric ? value.to_number() : 0, sdk::HostString(value.to_string())});
}

gameswf::as_value keptValue(const SKeptValue& kept)
{
    gameswf::as_value value;
    switch (kept.type) {
    case gameswf::as_value::UNDEFINED:
        break;
    case gameswf::as_value::NULLTYPE:
        value.set_object(nullptr);
        break;
    case gameswf::as_value::BOOLEAN:
        value.set_bool(kept.number != 0);
        break;
    case gameswf::as_value::NUMBER:
        value.set_double(kept.number);
        break;
    case gameswf::as_value::STRING:
    // An object comes back as a string with its kept text, since the object itself was never
    // stored.
    case gameswf::as_value::OBJECT:
        value.set_string(kept.text.c_str());
        break;
    }
    return value;
}

// A memory file: the bytes and a read position.
struct SMemoryFile {
    std::string bytes;
    size_t position;
};

int memoryRead(void* dst, int bytes, void* appdata)
{
    SMemoryFile* file = static_cast<SMemoryFile*>(appdata);
    // Seeks and reads keep position at or below the size, so this can't wrap. A read at the end
    // copies nothing and returns 0.
    const size_t left = file->bytes.size() - file->position;
    const size_t count = static_cast<size_t>(bytes) < left ? static_cast<size_t>(bytes) : left;
    memcpy(dst, file->bytes.data() + file->position, count);
    file->position += count;
    return static_cast<int>(count);
}

int memorySeek(int position, void* appdata)
{
    SMemoryFile* file = static_cast<SMemoryFile*>(appdata);
    // The position just past the last byte is allowed and makes memoryEof true; anything outside
    // leaves the position as it was and returns non-zero.
    if (position < 0 || static_cast<size_t>(position) > file->bytes.size()) {
        return 4;
    }
    file->position = static_cast<size_t>(position);
    return 0;
}

int memorySeekToEnd(void* appdata)
{
    SMemoryFile* file = static_cast<SMemoryFile*>(appdata);
    file->position = file->bytes.size();
    return 0;
}

int memoryTell(const void* appdata)
{
    return static_cast<int>(static_cast<const SMemoryFile*>(appdata)->position);
}

bool memoryEof(void* appdata)
{
    const SMemoryFile* file = static_cast<SMemoryFile*>(appdata);
    return file->position >= file->bytes.size();
}

int memoryClose(void* appdata)
{
    delete static_cast<SMemoryFile*>(appdata);
    return 0;
}

}  // namespace

namespace gameswf {

void register_file_opener_callback(file_opener_callback callback)
{
    state().fileOpener = callback;
}

void register_fscommand_callback(fscommand_callback callback)
{
    state().fscommand = callback;
}

void register_externalInterface_callback(externalInterface_callback callback)
{
    state().externalInterface = callback;
}

void register_log_callback(log_callback callback)
{
    state().log = callback;
}

void log_msg(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The text is already formatted, so it goes through "%s": a percent sign in it would otherwise
    // be read as a new conversion.
    kit::log_error("%s", line);
}

void set_render_handler(render_handler* handler)
{
    state().renderHandler = handler;
}

render_handler* get_render_handler()
{
    return state().renderHandler;
}

void set_glyph_provider(glyph_provider* provider)
{
    state().glyphProvider = provider;
}

glyph_provider* get_glyph_provider()
{
    return state().glyphProvider;
}

namespace render {

bitmap_info* create_bitmap_info_empty()
{
    render_handler* handler = get_render_handler();
    // Without a handler each of these creators gives a plain bitmap_info, so bitmaps can be
    // defined with no renderer. The nothrow allocation gives null when memory runs out, so callers
    // must check.
    return handler != nullptr ? handler->create_bitmap_info_empty() : new (std::nothrow) bitmap_info;
}

bitmap_info* create_bitmap_info_alpha(int width, int height, u8* data, u32 key)
{
    render_handler* handler = get_render_handler();
    return handler != nullptr ? handler->create_bitmap_info_alpha(width, height, data, key)
                              : new (std::nothrow) bitmap_info;
}

bitmap_info* create_bitmap_info_rgb(image::rgb* im)
{
    render_handler* handler = get_render_handler();
    return handler != nullptr ? handler->create_bitmap_info_rgb(im) : new (std::nothrow) bitmap_info;
}

bitmap_info* create_bitmap_info_rgba(image::rgba* im)
{
    render_handler* handler = get_render_handler();
    return handler != nullptr ? handler->create_bitmap_info_rgba(im) : new (std::nothrow) bitmap_info;
}

bitmap_info* create_bitmap_info_cached(textureStruct* texture)
{
    render_handler* handler = get_render_handler();
    return handler != nullptr ? handler->create_bitmap_info_cached(texture) : new (std::nothrow) bitmap_info;
}

void set_cursor(int cursor_kind, root* movie)
{
    render_handler* handler = get_render_handler();
    if (handler != nullptr && handler->get_cursor_callback() != nullptr) {
        handler->get_cursor_callback()(cursor_kind, movie);
    }
}

}  // namespace render

namespace kit {

file_opener_callback file_opener()
{
    return state().fileOpener;
}

fscommand_callback fscommand()
{
    return state().fscommand;
}

externalInterface_callback external_interface()
{
    return state().externalInterface;
}

// Keeps the line as a record first, then hands it to the host's callback or, with none set, to
// stderr. Text past 511 characters is cut off by the buffer.
void log_error(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    state().records.push(makeRecord(kits::swf::kRecordLog, nullptr, line));
    if (state().log != nullptr) {
        state().log(true, line);
    } else {
        fprintf(stderr, "gameswf: %s\n", line);
    }
}

// The test runs before the increment: with nesting at kMaxNesting - 1 the level is still entered,
// at kMaxNesting it is not. The count rises either way because the destructor lowers it either
// way.
nesting_level::nesting_level() : m_entered(state().nesting < kMaxNesting)
{
    ++state().nesting;
}

nesting_level::~nesting_level()
{
    --state().nesting;
}

as_c_function_ptr find_function(const char* movie, const char* name)
{
    const auto found = state().functions.find(functionKey(movie, name));
    return found != state().functions.end() ? found->second : nullptr;
}

bool load_refused(const char* movie)
{
    return state().refused.count(lower(movie_name(movie))) != 0;
}

void record_call(const root* movie, const char* name, const as_value* args, int count)
{
    SKeptRecord record = makeRecord(kits::swf::kRecordCall, movie, name);
    for (int i = 0; args != nullptr && i < count; ++i) {
        keepValue(record, args[i]);
    }
    state().records.push(std::move(record));
}

void record_set_variable(const root* movie, const char* path, const as_value& value)
{
    SKeptRecord record = makeRecord(kits::swf::kRecordSetVariable, movie, path);
    keepValue(record, value);
    state().records.push(std::move(record));
}

void record_mouse(const root* movie, int x, int y, int buttons)
{
    SKeptRecord record = makeRecord(kits::swf::kRecordMouse, movie, "");
    record.x = x;
    record.y = y;
    record.buttons = buttons;
    state().records.push(std::move(record));
}

// Runs a native function with its arguments on the clip's environment stack and returns what it
// left in result. With no clip, environment or function the result stays undefined and nothing is
// pushed.
as_value call_function(character* clip, as_object* this_ptr, as_c_function_ptr function, const as_value* args,
                       int count)
{
    as_value result;
    as_environment* env = clip != nullptr ? clip->get_environment() : nullptr;
    if (env == nullptr || function == nullptr) {
        return result;
    }
    count = count > 0 && args != nullptr ? count : 0;
    // Pushed last to first, so args[0] ends on top, at the index passed to fn_call. For three
    // arguments the order is args[2], args[1], args[0].
    for (int i = count - 1; i >= 0; --i) {
        env->push(args[i]);
    }
    function(fn_call(&result, this_ptr, env, count, env->get_top_index()));
    // Takes off just what was pushed; the function must leave the stack at the height it found.
    env->drop(count);
    return result;
}

// Cuts the folder, with either slash, and the last extension only: "ui/menu.main.swf" gives
// "menu.main". Case is kept, so code here that compares names passes the result through lower.
// Null gives an empty name.
std::string movie_name(const char* path)
{
    if (path == nullptr) {
        return "";
    }
    const char* start = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') {
            start = c + 1;
        }
    }
    std::string name = start;
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace kit
}  // namespace gameswf

namespace kits::swf {

void registerFunction(const char* movie, const char* name, gameswf::as_c_function_ptr function)
{
    state().functions[functionKey(movie, name)] = function;
}

// The root movie serves as both clip and this. A null movie or an unset hook ends in
// call_function's undefined result.
gameswf::as_value sendExternalInterfaceCall(gameswf::root* movie, const gameswf::as_value* args, int count)
{
    gameswf::character* clip = movie != nullptr ? movie->get_root_movie() : nullptr;
    return gameswf::kit::call_function(clip, clip, state().externalInterface, args, count);
}

void sendFSCommand(gameswf::root* movie, const char* command, const char* arg)
{
    if (movie != nullptr && state().fscommand != nullptr) {
        state().fscommand(movie->get_root_movie(), command, arg);
    }
}

void failLoadsOf(const char* movie)
{
    // Stored in the form load_refused looks up, so "ui/Menu.swf" refuses a movie of that name from
    // every folder.
    state().refused.insert(lower(gameswf::kit::movie_name(movie)));
}

std::vector<SRecord> records()
{
    std::vector<SRecord> copies;
    for (const SKeptRecord& kept : state().records) {
        SRecord record{kept.kind, kept.movie, std::string(kept.name.begin(), kept.name.end()), {}, kept.x, kept.y,
                       kept.buttons};
        for (const SKeptValue& value : kept.values) {
            record.values.push_back(keptValue(value));
        }
        copies.push_back(std::move(record));
    }
    return copies;
}

void clearRecords()
{
    state().records.clear();
}

gameswf::tu_file* createMemoryFile(const std::string& bytes)
{
    // Copies the bytes, so the caller's string may go. The allocation is freed by memoryClose.
    SMemoryFile* file = new SMemoryFile{bytes, 0};
    return new gameswf::tu_file(file, memoryRead, nullptr, memorySeek, memorySeekToEnd, memoryTell, memoryEof,
                                memoryClose);
}

void reset()
{
    // Drops hooks, functions, refusals and records together and sets nesting to 0, so no
    // nesting_level may be alive here: its destructor would take the count below 0.
    state() = SKitState();
}

}  // namespace kits::swf

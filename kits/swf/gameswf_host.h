// Host view of the SWF player kit stand-in: functions a test (or the host) gives a movie, calls and
// commands sent from a movie to the program, what the program did with its movies, and refused
// loads. Used by tests and the host entry point, never by the system.
#pragma once

#include "kits/swf/gameswf.h"

#include <string>
#include <vector>

namespace kits::swf {

// movie: a movie's name or path (its file name without folder and extension counts, in any case).
void registerFunction(const char* movie, const char* name, gameswf::as_c_function_ptr function);

// The movie's ExternalInterface call: the arguments (the command first) go to the registered
// ExternalInterface callback on the root clip's environment; the call's result comes back.
gameswf::as_value sendExternalInterfaceCall(gameswf::root* movie, const gameswf::as_value* args, int count);
// The movie's fscommand, to the registered fscommand callback with the root clip.
void sendFSCommand(gameswf::root* movie, const char* command, const char* arg);

// Each sprite frame keeps its whole display list, so a file of many frames could ask for much more memory
// than its size: the kit refuses a movie whose sprites' frames together hold more than this many entries
// (each frame counts its placed objects and one for itself). Interface movies stay far below it.
constexpr size_t kMaxSpriteFrameEntries = 32768;

// Loads of that movie fail (with a log line) until reset.
void failLoadsOf(const char* movie);

enum ERecordKind { kRecordCall, kRecordSetVariable, kRecordMouse, kRecordLog };

struct SRecord {
    ERecordKind kind;
    const gameswf::root* movie;  // null for log lines; compare only, it may be gone
    std::string name;            // function name, variable path, or the log line
    std::vector<gameswf::as_value> values;  // call arguments, or the value written
    int x, y, buttons;                      // pointer reports
};
// The newest kKeptRecords records, oldest first, kept in the host's memory so that a long run neither fills
// the console's heaps nor grows. A value is kept as it read when recorded; an object comes back as its text.
constexpr size_t kKeptRecords = 8192;
std::vector<SRecord> records();
void clearRecords();

// A file over a copy of the bytes, for a file opener to return.
gameswf::tu_file* createMemoryFile(const std::string& bytes);

// Forgets records, functions, refused loads, the hooks, the render handler and the glyph provider.
void reset();

}  // namespace kits::swf

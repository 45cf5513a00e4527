// The game's own actor classes and script exports, registered in a tool's process by the same calls the
// game's start-up makes, so that a tool holds content to what the game has rather than to a copy of it.
#pragma once

#include <string>
#include <vector>

// One symbol the game exports to its scripts: its kind letter (C D M S I N, as object files write it)
// and its name as a listing writes it ("void display(String,float,int)", "@CGameView gMainView").
struct SGameExport {
    char kind;
    std::string name;
    // A native function's arguments by the names its declaration gives them ("tag, length, start"), as
    // its refusals and docs/ name them; empty for the other kinds and for natives without arguments.
    std::string arguments;
};

// Registers the game's classes, script classes, exports and effect modules in this process once: later
// calls do nothing. A fatal stop from then on ends the tool, which has nobody to press Reset.
void registerGameClassesAndExports();

// Every symbol the game exports to its scripts before a level loads, ordered by kind and then name.
const std::vector<SGameExport>& gameScriptExports();

// The kind letter of the game's export of that name (matched in any case, as the script machine
// matches names), or 0 when the game exports no such symbol.
char gameExportKind(const std::string& name);
// The value the game exports under that name (a class's size, a member's offset, an integer), as a
// listing's assumption must give it; false when the game exports no such symbol.
bool gameExportValue(const std::string& name, long long& value);

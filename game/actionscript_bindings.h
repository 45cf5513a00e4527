// The bridge between the game and the interface's SWF movies. Every movie lives under a text tag
// (compared byte for byte); it is loaded and freed through the movie manager, advanced and drawn in
// priority order (lowest first, so the highest is on top), and fed the players' pointers from the top
// down. Game code and scripts call movie functions and read and write movie variables by tag; an
// undefined or unloaded tag does nothing, and reads give -1000.0 or "". Movies call the game through
// the ExternalInterface hook, which hands what the bridge does not answer to the game's callbacks.
#pragma once

#include "foundation/strings/engine_string.h"
#include "kits/swf/gameswf.h"

#include <string>

struct MovieData {
    gameswf::smart_ptr<gameswf::root> root;
    std::string filename;
    bool unloadWithLevel;
    bool alwaysReceiveMouseEvents;
    bool neverHitTest;
    // Bit p set: player p's pointer reaches the movie.
    int mouseMask;
    // The cursor kind the kit last reported for the movie: true for the hand.
    bool handCursor;
    bool isModal;
};

class ActionScript {
public:
    static const int kMaxPlayers = 4;
    // Number reads of an undefined or unloaded tag.
    static constexpr float kUndefinedNumber = -1000.0f;
    // The longest button name a "ButtonPress" may carry: its event's data bag holds the player (4 bytes)
    // and the name with its end in 255 bytes. A longer one is refused with a line, not raised.
    static const int kMaxButtonNameLength = 250;

    // A command movies send the game: its name and its further arguments (-1: any number).
    struct SMovieCommand {
        const char* name;
        int extra;
    };
    // Every command the game takes from its movies: the bridge's own and those of the callbacks the game
    // registers (pointer interaction, save record). A call of any other does nothing; the disc tools hold
    // movies to this list.
    static const SMovieCommand kMovieCommands[];
    static const int kMovieCommandCount;

    // A movie's call the bridge does not answer, with the calling movie's tag (null when the movie
    // has none); true when the callback took it.
    typedef bool (*TExternalInterfaceCallback)(const char* tag, const gameswf::fn_call& call);

    // Calls the movie function; the result is dropped.
    static void Invoke(const char* tag, const char* function, const gameswf::as_value* args, int count);
    // False (value untouched) for an undefined or unloaded tag.
    static bool GetVariable(const char* tag, const char* path, gameswf::as_value* value);
    static void SetVariable(const char* tag, const char* path, const gameswf::as_value& value);
    // 0 for an undefined tag.
    static int GetMouseMask(const char* tag);
    // Whether the tag's movie is defined and loaded.
    static bool IsLoaded(const char* tag);

    // Feeds the pointers to the movies from the top down and advances each loaded movie once.
    static void Update(float dt);
    // Draws the loaded movies from the bottom up.
    static void Render();
    // A press (state 1) or release (state 2) of the player's pointer button; true when a movie took
    // the press.
    static bool ClickButton(int player, int state);
    // Forgets the movies defined for the level only.
    static void LevelUnload();

    // The movie element under the player's pointer at the last update, if any.
    static bool IsCapturingMouse(int player);
    static gameswf::character* GetTopMostEntity(int player);
    static bool HasTopMostChanged(int player);

    static void AddExternalInterfaceCallback(TExternalInterfaceCallback callback);
    // The tag of the first definition (in tag order) holding the root; null when none does.
    static const char* FindMovieTag(const gameswf::root* root);

    // The kit's hooks, through the movie manager.
    static void MouseEventCallback(int cursorKind, gameswf::root* root);
    static void ExternalInterfaceCallback(const gameswf::fn_call& call);
    static void FSCallback(gameswf::character* movie, const char* command, const char* args);
    // The commands the bridge answers itself; false when the call is none of them (a counted command
    // with the wrong number of arguments is none of them either).
    static bool HandleBuiltInCommand(const gameswf::fn_call& call);
    // The display callback a movie's "DebugBreak" attaches; a place for a debugger to stop.
    static void DisplayBreak(void* user);

    // A movie call's argument as a whole number, truncated toward zero; 0 for a value that is not a
    // number (an undefined argument) or lies outside the int range.
    static int ArgumentAsInt(const gameswf::fn_call& call, int index);

    // Forgets every definition, callback and pointer record.
    static void Reset();
};

// The script natives; game code calls them directly.
void ActionScript_DefineMovie(const char* filename, const char* tag, bool unloadWithLevel, float priority = 0.0f,
                              bool alwaysReceiveMouseEvents = false, bool neverHitTest = false, int mouseMask = 15,
                              bool isModal = false);
void ActionScript_ChangeMouseMask(const char* tag, int mouseMask);
// Loads a defined movie that is not loaded; a failed load leaves it defined and unloaded.
void ActionScript_LoadMovie(const char* tag);
// Drops the movie; the definition stays.
void ActionScript_UnloadMovie(const char* tag);
// Drops the movie and its definition.
void ActionScript_ReleaseMovie(const char* tag);
void ActionScript_SetVariable(const char* tag, const char* varname, float value);
float ActionScript_GetVariable(const char* tag, const char* varname);
void ActionScript_SetVariableStr(const char* tag, const char* varname, const char* value);
DynamicString ActionScript_GetVariableStr(const char* tag, const char* varname);
// Calls the movie function without arguments; its result as text.
DynamicString ActionScript_Invoke(const char* tag, const char* fnname);

class ActionscriptBindings {
public:
    // Exports the natives to scripts.
    static void initClass();
};

/*
 * Lets scripts and native code define, load, drive and draw Flash movies, each known by a text
 * tag, and answers the commands the movies send back. A movie is first defined, which enters it in
 * a map by tag and in a list sorted by priority, then loaded, which gives it a root; input and
 * drawing skip a movie without one. Update finds the clip under each player's pointer, feeds the
 * pointers to the movies from the top down and advances them, and Render draws them from the
 * bottom up. Movie calls reach ExternalInterfaceCallback, which tries the built-in commands before
 * the registered callbacks.
 */
#include "game/actionscript_bindings.h"

#include "cooking/gestures/scoring_manager.h"
#include "cooking/interaction/interact_manager.h"
#include "cooking/progress/cooking_save_game_data.h"
#include "effects/particle_fx.h"
#include "effects/vortexa.h"
#include "foundation/math/vector.h"
#include "foundation/text/message_table.h"
#include "game/game_qv.h"
#include "platform/input/controls.h"
#include "platform/sound/sound_front_end.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "foundation/math/xform.h"
#include "game/game.h"
#include "platform/input/controller.h"
#include "render/mini3d.h"
#include "script/builtins/native_frame.h"
#include "sdk/os/os.h"
#include "ui/controls/controls.h"
#include "ui/screens/screen_manager.h"
#include "ui/swf/game_swf_manager.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

// Flash measures in twips, twenty to a pixel, and the hit test takes its point in them.
const float kTwipsPerPixel = 20.0f;
// The third presence value a connected remote may report.
const int kControllerPresent8 = 8;

// The bridge's static state, under its own names.
struct SBridgeState {
    // Owns the movies. A map entry keeps its address while others come and go, which is what lets
    // the order hold plain pointers to the entries.
    std::map<std::string, MovieData> sFlashMovies;
    // Sorted by ascending priority after every definition: drawn from the front, fed from the back.
    std::vector<std::pair<float, MovieData*>> sFlashMovieOrder;
    // Asked in the order they were added, until one returns true.
    std::vector<ActionScript::TExternalInterfaceCallback> mExtCallbacks;
    // Keyed by the error text, not by the tag: two movies that fail with the same text give one
    // line.
    std::set<std::string> reportedLoadErrors;
    // The effects movies started that the level never cached, each said once.
    std::set<std::string> reportedUncachedEffects;
    // The clip under each player's pointer at the last search, null for none. The reference keeps
    // the clip alive until the next search or forgetTopMost, even if its movie is released
    // meanwhile.
    gameswf::smart_ptr<gameswf::character> gTopEntities[ActionScript::kMaxPlayers];
    // The result of the search before that one, kept so that HasTopMostChanged can compare the
    // two.
    gameswf::smart_ptr<gameswf::character> gPrevTopEntities[ActionScript::kMaxPlayers];
};

// Held in one block that is never destroyed rather than as statics of their own: the movies must not
// be destroyed at exit after the renderer they draw through.
SBridgeState& bridge()
{
    // Made on the first call. The static is a plain pointer, so nothing runs for the block at
    // exit.
    static SBridgeState* state = new SBridgeState;
    return *state;
}

// Null is a valid argument and finds nothing: tagOfClip gives null for a clip of no defined movie,
// and its result is passed straight in here. The pointer returned is good until the movie is
// released.
MovieData* findMovie(const char* tag)
{
    if (tag == nullptr) {
        return nullptr;
    }
    // Uses find, since the map's [] would define an empty movie for an unknown tag.
    const auto found = bridge().sFlashMovies.find(tag);
    return found != bridge().sFlashMovies.end() ? &found->second : nullptr;
}

// The loaded root of a tag, with its environment aimed at the root clip for a variable access.
gameswf::root* loadedRoot(const char* tag)
{
    MovieData* movie = findMovie(tag);
    if (movie == nullptr || movie->root == nullptr) {
        return nullptr;
    }
    gameswf::character* clip = movie->root->get_root_movie();
    clip->get_environment()->set_target(clip);
    // The pointer carries no reference of its own: it is good only while the movie or another
    // holder keeps the root.
    return movie->root.get_ptr();
}

// Must run before the movie's map entry is erased, or the order would be left pointing at freed
// memory. A movie has a single entry in the order, because defining a tag again releases the old
// movie first.
void removeFromOrder(const MovieData* movie)
{
    std::vector<std::pair<float, MovieData*>>& order = bridge().sFlashMovieOrder;
    for (auto entry = order.begin(); entry != order.end(); ++entry) {
        if (entry->second == movie) {
            // The erase invalidates the loop's iterator, so the function has to leave at once.
            order.erase(entry);
            return;
        }
    }
}

// The tags of the order from the top (drawn last) down. Walks that can reach game code take these and
// look each movie up again as they come to it: a cursor command, a press or a movie's own call may
// define or release movies meanwhile, which frees the entries a copy of the order points at.
std::vector<std::string> tagsTopDown()
{
    const SBridgeState& state = bridge();
    std::vector<std::string> tags;
    for (auto entry = state.sFlashMovieOrder.rbegin(); entry != state.sFlashMovieOrder.rend(); ++entry) {
        // The order knows a movie only by address, so its tag is found by comparing addresses with
        // the map's entries. The tag is copied and so outlives the movie it names.
        for (const auto& movie : state.sFlashMovies) {
            if (&movie.second == entry->second) {
                tags.push_back(movie.first);
                break;
            }
        }
    }
    return tags;
}

// Bit 0 stands for player 0: a mask of 15 admits players 0 to 3, a mask of 5 only players 0 and 2.
bool playerBit(const MovieData& movie, int player)
{
    return (movie.mouseMask & (1 << player)) != 0;
}

// The player's controls as the game object binds them to a port.
const SControls* playerControls(int player)
{
    // Null before the game object exists and for a player outside its controls; callers have to
    // test for it.
    if (gGame == nullptr || player < 0 || player >= CGame::kPlayerControlCount) {
        return nullptr;
    }
    return &gGame->m_controls[player];
}

// The player's controller when its pointer is on.
SController* pointingController(int player)
{
    const SControls* controls = playerControls(player);
    SController* controller = controls != nullptr ? controls->getPhysicalController() : nullptr;
    return controller != nullptr && controller->isPointerOn() ? controller : nullptr;
}

// Without an interact manager the position is -100, -100 and the result false. With one the result
// is true even for a pointer off the screen, which is why Update asks playerOnScreen as well. The
// rotation is not passed on.
bool aimPosition(int player, float& x, float& y)
{
    float rotation = 0.0f;
    if (cInteractManager::instance == nullptr) {
        x = y = -100.0f;
        return false;
    }
    cInteractManager::instance->GetPlayerAimPos(player, x, y, rotation);
    return true;
}

// Without an interact manager no player counts as on screen.
bool playerOnScreen(int player)
{
    return cInteractManager::instance != nullptr && cInteractManager::instance->IsPlayerOnScreen(player);
}

// Asks the screens whether the game should pause; the movies' "isPaused" command reads the game's
// own m_paused instead.
bool gamePaused()
{
    return gGame != nullptr && gGame->m_screenManager != nullptr && gGame->m_screenManager->ShouldPauseGame();
}

// The player's controller as the front-end movies ask after it: a remote, with a Nunchuk, connected.
bool controllerConnected(int player)
{
    const SController* const controller = gGame != nullptr ? gGame->getPlayerPhysicalController(player) : nullptr;
    if (controller == nullptr) {
        return false;
    }
    const int presence = controller->kind;
    if (presence != kControllerRemote && presence != kControllerRemoteNunchuk && presence != kControllerPresent8) {
        return false;
    }
    // The kind alone does not decide: a controller of the plain remote kind passes the test above,
    // yet is refused here unless the pad is active and reports a Nunchuk.
    return wiiPadIsActive(player) && wiiPadHasNunchuk(player);
}

// The save record's option behind a movie's option name; null for a name the menus do not use.
s32* gameOption(const std::string& name)
{
    // The table is built anew on each call from the current record. The pointer returned leads
    // into that record, so "SetGameOption" writes through it and "GetGameOption" reads through it.
    SCookingSaveRecord* const record = CookingSaveGameData::GetSaveGameData();
    const struct {
        const char* name;
        s32* value;
    } options[] = {
        {"sound effect volume", &record->SoundLevel}, {"music volume", &record->MusicLevel},
        {"voice volume", &record->DialogLevel},       {"brightness", &record->Brightness},
        {"subtitles", &record->ShowSubtitles},        {"celsius", &record->UseCelsius},
        {"tips", &record->PlayTips},
    };
    for (const auto& option : options) {
        // The match is exact, case included: "Tips" finds nothing.
        if (name == option.name) {
            return option.value;
        }
    }
    return nullptr;
}

// The two options the menus send as flags; the others are numbers.
bool optionIsFlag(const s32* option)
{
    // Compares addresses, not names, so the option has to be one gameOption returned from the same
    // record.
    const SCookingSaveRecord* const record = CookingSaveGameData::GetSaveGameData();
    return option == &record->UseCelsius || option == &record->PlayTips;
}

// A call of the command and the player on the movie's environment, as though the movie made it.
void sendCursorCommand(gameswf::root* root, const char* command, int player)
{
    gameswf::character* clip = root->get_root_movie();
    gameswf::as_environment* env = clip->get_environment();
    // Arguments are pushed last first, so that the command ends on top of the stack as argument 0.
    // For player 2 and "MouseCursorHand", argument 0 is the command, argument 1 is 2, and the
    // count is 2.
    env->push(gameswf::as_value(player));
    env->push(gameswf::as_value(command));
    gameswf::as_value result;
    // Passing the root clip as the object of the call lets callingClip trace the command back to
    // this movie. The result is dropped.
    ActionScript::ExternalInterfaceCallback(gameswf::fn_call(&result, clip, env, 2, env->get_top_index()));
    // Takes off exactly the two values pushed above, leaving the movie's stack as it was.
    env->drop(2);
}

// The root clip a call came from: the object it was made on, else the environment's target, up to
// the top of its clip tree.
gameswf::character* callingClip(const gameswf::fn_call& call)
{
    gameswf::character* clip = call.this_ptr != nullptr ? call.this_ptr->cast_to_character() : nullptr;
    if (clip == nullptr && call.env != nullptr) {
        clip = call.env->get_target();
    }
    // tagOfClip compares only with root clips, so a call made on a nested button has to be traced
    // up to the clip without a parent.
    while (clip != nullptr && clip->get_parent() != nullptr) {
        clip = clip->get_parent();
    }
    return clip;
}

// Null for a null clip and for one that is no defined movie's root clip. The text is the map's own
// key and is good only until that movie is released.
const char* tagOfClip(const gameswf::character* clip)
{
    for (const auto& entry : bridge().sFlashMovies) {
        if (clip != nullptr && entry.second.root != nullptr && entry.second.root->get_root_movie() == clip) {
            return entry.first.c_str();
        }
    }
    return nullptr;
}

// Moves the last result to the previous slot, then walks from the movie drawn last to the one
// drawn first and stops at the first clip hit. Movies that are not loaded or whose mask leaves the
// player out are passed over. With no hit the current slot stays null.
void topMostSearch(int player, int x, int y)
{
    SBridgeState& state = bridge();
    state.gPrevTopEntities[player] = state.gTopEntities[player];
    state.gTopEntities[player] = nullptr;
    for (auto entry = state.sFlashMovieOrder.rbegin(); entry != state.sFlashMovieOrder.rend(); ++entry) {
        const MovieData& movie = *entry->second;
        if (movie.root == nullptr || !playerBit(movie, player)) {
            continue;
        }
        const float scale = movie.root->get_pixel_scale();
        // The screen position is divided by the movie's pixel scale and turned into twips: x = 300
        // at a scale of 1.5 is asked for as 20 * 300 / 1.5 = 4000, the movie's own pixel 200.
        gameswf::character* top = movie.root->get_root_movie()->get_topmost_mouse_entity(
            kTwipsPerPixel * x / scale, kTwipsPerPixel * y / scale);
        if (top != nullptr) {
            state.gTopEntities[player] = top;
            return;
        }
    }
}

// Clears both slots, so that HasTopMostChanged reports no change for a player without a pointer
// and no clip is kept alive for one.
void forgetTopMost(int player)
{
    bridge().gTopEntities[player] = nullptr;
    bridge().gPrevTopEntities[player] = nullptr;
}

// Capped because Update's arrays and the bridge's clip slots have room for kMaxPlayers and no
// more.
int playerCount()
{
    const int players = CGame::GetNumPlayers();
    return players < ActionScript::kMaxPlayers ? players : ActionScript::kMaxPlayers;
}

// The priority orders the movies: a number that is not finite has no place in that order.
void ActionScript_DefineMovie_proxy(void* frame)
{
    float priority = 0.0f;
    // Arguments lie four bytes apart in the order of the declaration, so priority, the fourth, is
    // at 12 and isModal, the eighth, at 28. If the check refuses the number, no movie is defined.
    if (frameCheckedFloat(frame, 12, "ActionScript_DefineMovie", "priority", -HUGE_VALF, HUGE_VALF, priority)) {
        ActionScript_DefineMovie(frameText(frame, 0), frameText(frame, 4), frameBool(frame, 8), priority,
                                 frameBool(frame, 16), frameBool(frame, 20), frameInt(frame, 24), frameBool(frame, 28));
    }
}

void ActionScript_ChangeMouseMask_proxy(void* frame)
{
    ActionScript_ChangeMouseMask(frameText(frame, 0), frameInt(frame, 4));
}

void ActionScript_LoadMovie_proxy(void* frame)
{
    ActionScript_LoadMovie(frameText(frame, 0));
}

void ActionScript_UnloadMovie_proxy(void* frame)
{
    ActionScript_UnloadMovie(frameText(frame, 0));
}

void ActionScript_ReleaseMovie_proxy(void* frame)
{
    ActionScript_ReleaseMovie(frameText(frame, 0));
}

void ActionScript_SetVariable_proxy(void* frame)
{
    ActionScript_SetVariable(frameText(frame, 0), frameText(frame, 4), frameFloat(frame, 8));
}

// A native with a result has it in the slot at 0, which moves its arguments up: the tag is at 4
// and the name at 8, where a native without a result has them at 0 and 4.
void ActionScript_GetVariable_proxy(void* frame)
{
    setFrameFloat(frame, 0, ActionScript_GetVariable(frameText(frame, 4), frameText(frame, 8)));
}

void ActionScript_SetVariableStr_proxy(void* frame)
{
    ActionScript_SetVariableStr(frameText(frame, 0), frameText(frame, 4), frameText(frame, 8));
}

void ActionScript_GetVariableStr_proxy(void* frame)
{
    setFrameText(frame, 0, ActionScript_GetVariableStr(frameText(frame, 4), frameText(frame, 8)));
}

void ActionScript_Invoke_proxy(void* frame)
{
    setFrameText(frame, 0, ActionScript_Invoke(frameText(frame, 4), frameText(frame, 8)));
}

}  // namespace

// Exports each native to the script machine under its declaration. A declaration and its proxy
// have to agree: a parameter added, moved or given another type in the text needs the same change
// in the offsets and readers of the proxy. The ActionScript_DefineMovie proxy reads all eight
// slots, including those with a default.
void ActionscriptBindings::initClass()
{
    static const struct {
        const char* declaration;
        void (*proxy)(void* frame);
    } kNatives[] = {
        {"void ActionScript_DefineMovie(string filename, string tag, bool unloadWithLevel, float priority = 0.0f, "
         "bool alwaysReceiveMouseEvents = false, bool neverHitTest = false, int mouseMask = 15, bool isModal = false)",
         ActionScript_DefineMovie_proxy},
        {"void ActionScript_ChangeMouseMask(string tag, int mouseMask)", ActionScript_ChangeMouseMask_proxy},
        {"void ActionScript_LoadMovie(string tag)", ActionScript_LoadMovie_proxy},
        {"void ActionScript_UnloadMovie(string tag)", ActionScript_UnloadMovie_proxy},
        {"void ActionScript_ReleaseMovie(string tag)", ActionScript_ReleaseMovie_proxy},
        {"void ActionScript_SetVariable(string tag, string varname, float value)", ActionScript_SetVariable_proxy},
        {"float ActionScript_GetVariable(string tag, string varname)", ActionScript_GetVariable_proxy},
        {"void ActionScript_SetVariableStr(string tag, string varname, string value)",
         ActionScript_SetVariableStr_proxy},
        {"string ActionScript_GetVariableStr(string tag, string varname)", ActionScript_GetVariableStr_proxy},
        {"string ActionScript_Invoke(string tag, string fnname)", ActionScript_Invoke_proxy},
    };
    for (const auto& native : kNatives) {
        TalvoVirtualMachine::exportNativeFunction(nullptr, native.declaration, native.proxy);
    }
}

// ---------------------------------------------------------------------------------------------------
// Natives

void ActionScript_DefineMovie(const char* filename, const char* tag, bool unloadWithLevel, float priority,
                              bool alwaysReceiveMouseEvents, bool neverHitTest, int mouseMask, bool isModal)
{
    // Without a tag the movie could never be found again, so nothing is defined.
    if (tag == nullptr) {
        return;
    }
    // A tag defined again starts afresh. Without the release the map would reuse the old entry,
    // and the order would hold the same movie twice, under the old and the new priority.
    if (findMovie(tag) != nullptr) {
        ActionScript_ReleaseMovie(tag);
    }
    MovieData& movie = bridge().sFlashMovies[tag];
    // Defining loads nothing: the root stays null until ActionScript_LoadMovie.
    movie.root = nullptr;
    movie.filename = filename != nullptr ? filename : "";
    movie.unloadWithLevel = unloadWithLevel;
    movie.alwaysReceiveMouseEvents = alwaysReceiveMouseEvents;
    movie.neverHitTest = neverHitTest;
    movie.mouseMask = mouseMask;
    movie.handCursor = false;
    movie.isModal = isModal;
    std::vector<std::pair<float, MovieData*>>& order = bridge().sFlashMovieOrder;
    order.emplace_back(priority, &movie);
    // A stable sort keeps movies of equal priority in the order they were defined. A at 0, B at 5
    // and then C at 0 give A, C, B: C is drawn over A but under B.
    std::stable_sort(order.begin(), order.end(),
                     [](const std::pair<float, MovieData*>& a, const std::pair<float, MovieData*>& b) {
                         return a.first < b.first;
                     });
}

// An unknown tag is ignored. The clips already found for the players are not searched again here;
// the new mask counts from the next Update.
void ActionScript_ChangeMouseMask(const char* tag, int mouseMask)
{
    MovieData* movie = findMovie(tag);
    if (movie != nullptr) {
        movie->mouseMask = mouseMask;
    }
}

void ActionScript_LoadMovie(const char* tag)
{
    MovieData* movie = findMovie(tag);
    // Nothing happens for a tag that was never defined, nor for a movie whose root still has its
    // player, so a repeated load does not restart it.
    if (movie == nullptr || (movie->root != nullptr && movie->root->get_player() != nullptr)) {
        return;
    }
    DumpMemoryUsage("actionscript", 0);
    String error;
    movie->root = gSWFManager.loadMovie(movie->filename.c_str(), false, error);
    if (movie->root == nullptr) {
        // The game goes on without the movie, but a menu or HUD that never shows needs a reason: each
        // failure once a run, however often scripts and screens retry it.
        std::string reason = static_cast<const char*>(error);
        // The error's trailing newlines are cut because the line goes on after it: "no file\n" for
        // the tag "hud" becomes: no file (the movie "hud" is not shown).
        while (!reason.empty() && reason.back() == '\n') {
            reason.pop_back();
        }
        if (bridge().reportedLoadErrors.insert(reason).second) {
            OSReportError("%s (the movie \"%s\" is not shown)", reason.c_str(), tag);
        }
        return;
    }
    gameswf::root* root = movie->root.get_ptr();
    static const struct {
        const char* name;
        int id;
    } kFonts[] = {{"Majestos Pro Wide Black", 9999}, {"Majestos Pro Wide Regular", 9998}, {"Arial", 9997}};
    // The fonts join the movie's definition before the first advance, so that the first frame
    // already finds them.
    for (const auto& entry : kFonts) {
        gameswf::font* f = new gameswf::font(root->get_player());
        f->set_name(entry.name);
        root->get_movie_definition()->add_font(entry.id, f);
    }
    DumpMemoryUsage("actionscript", 0);
    gameswf::character* clip = root->get_root_movie();
    clip->get_environment()->set_target(clip);
    // Runs the movie's first frame with no time passed. Its commands can reach the bridge before
    // this function returns, which is why the root is already stored in the movie and the
    // environment aimed at the root clip.
    root->advance(0.0f);
    // With the background fully transparent, the game's picture shows wherever the movie draws
    // nothing.
    root->set_background_alpha(0.0f);
    float x1, y1, x2, y2;
    // The viewport takes the window's size as it is at load and always starts at 0, 0: a window
    // from 10, 20 to 650, 500 gives 640 by 480.
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    root->set_display_viewport(0, 0, static_cast<int>(x2 - x1), static_cast<int>(y2 - y1));
}

// Drops the root but keeps the definition and its place in the order, so ActionScript_LoadMovie
// can bring the movie back under the same tag.
void ActionScript_UnloadMovie(const char* tag)
{
    MovieData* movie = findMovie(tag);
    if (movie != nullptr && movie->root != nullptr) {
        DumpMemoryUsage("actionscript", 0);
        movie->root = nullptr;
    }
    // Comes after the root's reference is dropped, and runs for an unknown or unloaded tag too.
    gSWFManager.removeUnused();
    DumpMemoryUsage("actionscript", 0);
}

// Goes further than ActionScript_UnloadMovie: the definition goes as well, and the tag has to be
// defined again before it can be loaded. Pointers to the movie's entry are dead afterwards, so
// code that may get here through a movie's call looks the tag up again.
void ActionScript_ReleaseMovie(const char* tag)
{
    MovieData* movie = findMovie(tag);
    if (movie != nullptr) {
        removeFromOrder(movie);
        movie->root = nullptr;
        bridge().sFlashMovies.erase(tag);
    }
    gSWFManager.removeUnused();
}

void ActionScript_SetVariable(const char* tag, const char* varname, float value)
{
    ActionScript::SetVariable(tag, varname, gameswf::as_value(value));
}

// kUndefinedNumber is returned here when the movie is not loaded. For a loaded movie the result is
// whatever to_number makes of the variable, narrowed to float.
float ActionScript_GetVariable(const char* tag, const char* varname)
{
    gameswf::as_value value;
    if (!ActionScript::GetVariable(tag, varname, &value)) {
        return ActionScript::kUndefinedNumber;
    }
    return static_cast<float>(value.to_number());
}

void ActionScript_SetVariableStr(const char* tag, const char* varname, const char* value)
{
    // A null text is sent as an empty one.
    ActionScript::SetVariable(tag, varname, gameswf::as_value(value != nullptr ? value : ""));
}

// Empty text can mean a movie that is not loaded or a variable that holds no text; the caller
// cannot tell which.
DynamicString ActionScript_GetVariableStr(const char* tag, const char* varname)
{
    gameswf::as_value value;
    if (!ActionScript::GetVariable(tag, varname, &value)) {
        return DynamicString("");
    }
    return DynamicString(value.to_string());
}

// The scripts' form of a call: it passes no arguments and returns the result as text, while
// ActionScript::Invoke passes arguments and drops the result. A movie that is not loaded gives
// empty text.
DynamicString ActionScript_Invoke(const char* tag, const char* fnname)
{
    gameswf::root* root = loadedRoot(tag);
    if (root == nullptr) {
        return DynamicString("");
    }
    return DynamicString(root->call_method(fnname, nullptr, 0).to_string());
}

// ---------------------------------------------------------------------------------------------------
// Native operations

void ActionScript::Invoke(const char* tag, const char* function, const gameswf::as_value* args, int count)
{
    gameswf::root* root = loadedRoot(tag);
    if (root != nullptr) {
        root->call_method(function, args, count);
    }
}

// True says that the movie is loaded, not that the variable exists, since get_variable's own
// outcome is not looked at. On false the value is left as the caller had it.
bool ActionScript::GetVariable(const char* tag, const char* path, gameswf::as_value* value)
{
    gameswf::root* root = loadedRoot(tag);
    if (root == nullptr) {
        return false;
    }
    root->get_variable(path, value);
    return true;
}

void ActionScript::SetVariable(const char* tag, const char* path, const gameswf::as_value& value)
{
    gameswf::root* root = loadedRoot(tag);
    if (root != nullptr) {
        root->set_variable(path, value);
    }
}

// Being defined is not enough: a movie whose load failed has no root and counts as not loaded.
bool ActionScript::IsLoaded(const char* tag)
{
    const MovieData* movie = findMovie(tag);
    return movie != nullptr && movie->root != nullptr;
}

// An unknown tag gives 0, the same as a movie that admits no player.
int ActionScript::GetMouseMask(const char* tag)
{
    const MovieData* movie = findMovie(tag);
    return movie != nullptr ? movie->mouseMask : 0;
}

// Works in three passes: read the pointers and find the clip under each; hand the pointers to the
// movies from the top down and advance them; send the arrow cursor for each player on screen whom
// no movie gave a hand.
void ActionScript::Update(float dt)
{
    int x[kMaxPlayers] = {};
    int y[kMaxPlayers] = {};
    int buttons[kMaxPlayers] = {};
    bool onScreen[kMaxPlayers] = {};
    // Set once a movie has shown the hand cursor for the player: the movies below no longer see
    // the pointer, and the last pass sends no arrow.
    bool blocked[kMaxPlayers] = {};
    // Set once a modal movie has a clip under the player's pointer: the movies below no longer see
    // it, but the arrow may still be sent.
    bool captured[kMaxPlayers] = {};
    const int players = playerCount();

    for (int p = 0; p < players; ++p) {
        SController* controller = pointingController(p);
        float aimX = 0.0f;
        float aimY = 0.0f;
        // A player who fails any of these tests keeps onScreen false and so drops out of both
        // later passes. Past this point the controls cannot be null, because pointingController
        // found the controller through them.
        if (controller == nullptr || controller->kind == kControllerAbsent || !playerOnScreen(p) ||
            !aimPosition(p, aimX, aimY)) {
            forgetTopMost(p);
            continue;
        }
        const SControls* controls = playerControls(p);
        x[p] = static_cast<int>(aimX);
        y[p] = static_cast<int>(aimY);
        // Bit 1 is interact or grab and bit 2 is cancel: grab and cancel held together give 3.
        buttons[p] = (controls->isPressed(eControlInteract) || controls->isPressed(eControlGrab) ? 1 : 0) +
                     (controls->isPressed(eControlCancel) ? 2 : 0);
        onScreen[p] = true;
        // Searched before any movie advances, so the clips are where the previous advance left
        // them.
        topMostSearch(p, x[p], y[p]);
    }

    const std::vector<std::string> tags = tagsTopDown();
    for (const std::string& tag : tags) {
        const MovieData* movie = findMovie(tag.c_str());
        if (movie == nullptr || movie->root == nullptr) {
            continue;
        }
        // This reference keeps the root alive for the whole turn, even if the movie's own calls
        // release its definition. The MovieData has no such hold, so it is looked up again after
        // each step that can run game code.
        gameswf::smart_ptr<gameswf::root> root = movie->root;
        int claimed = -1;
        const float scale = root->get_pixel_scale();
        for (int p = 0; p < players; ++p) {
            if (!onScreen[p] || !playerBit(*movie, p)) {
                continue;
            }
            if (!blocked[p] && !captured[p]) {
                root->notify_mouse_state(static_cast<int>(x[p] / scale), static_cast<int>(y[p] / scale), buttons[p], p);
            } else {
                // A pointer taken by a movie above is reported far off the screen with no button
                // down, so that this movie does not react to it as well.
                root->notify_mouse_state(-100, -100, 0, p);
            }
            // Asked after the pointer was handed over, so it reflects this frame's position. A
            // modal movie captures only a pointer that is over one of its clips; elsewhere the
            // pointer passes through to the movies below.
            if (movie->isModal && root->get_topmost_entity(p) != nullptr) {
                captured[p] = true;
            }
            // Ends as the highest-numbered player on screen whom the mask admits: with players 0
            // and 2 it is 2. The movie has one hand flag for all players, so the hand goes to that
            // one.
            claimed = p;
        }
        root->advance(dt);
        movie = findMovie(tag.c_str());
        // MouseEventCallback sets the flag. Because blocked is set right after sending, a player
        // gets at most one hand command per Update, from the highest movie that claims it.
        if (movie != nullptr && claimed >= 0 && !blocked[claimed] && movie->handCursor) {
            sendCursorCommand(root.get_ptr(), "MouseCursorHand", claimed);
            blocked[claimed] = true;
            movie = findMovie(tag.c_str());
        }
        // While the game is paused, the movies under a modal one are neither given the pointers
        // nor advanced. When it is not paused they go on running.
        if (movie != nullptr && movie->isModal && gamePaused()) {
            break;
        }
    }

    for (int p = 0; p < players; ++p) {
        if (!onScreen[p] || blocked[p]) {
            continue;
        }
        for (const std::string& tag : tags) {
            const MovieData* const movie = findMovie(tag.c_str());
            if (movie != nullptr && movie->root != nullptr) {
                gameswf::smart_ptr<gameswf::root> root = movie->root;
                // Sent on behalf of each loaded movie in turn, whatever its mask, since no single
                // movie claimed the pointer.
                sendCursorCommand(root.get_ptr(), "MouseCursorArrow", p);
            }
        }
    }
}

// State 1 is a press, passed on as button state 1, and state 2 a release, passed on as 0; other
// states do nothing. The result is true only when a press went to an ordinary movie. A release, or
// a press taken only by movies that always receive mouse events, returns false.
bool ActionScript::ClickButton(int player, int state)
{
    if (player < 0 || player >= kMaxPlayers || pointingController(player) == nullptr) {
        return false;
    }
    float aimX = 0.0f;
    float aimY = 0.0f;
    aimPosition(player, aimX, aimY);
    SBridgeState& bridgeState = bridge();
    const std::vector<std::string> tags = tagsTopDown();
    if (state == 2) {
        // The release goes to every loaded movie the player's mask admits, with no hit test, so
        // the movie that took the press hears of it even if the pointer has moved away.
        for (const std::string& tag : tags) {
            const MovieData* const movie = findMovie(tag.c_str());
            if (movie != nullptr && movie->root != nullptr && playerBit(*movie, player)) {
                gameswf::smart_ptr<gameswf::root> root = movie->root;
                const float scale = root->get_pixel_scale();
                root->notify_mouse_state(static_cast<int>(aimX / scale), static_cast<int>(aimY / scale), 0, player);
            }
        }
        return false;
    }
    if (state != 1) {
        return false;
    }
    bool handled = false;
    for (const std::string& tag : tags) {
        const MovieData* const movie = findMovie(tag.c_str());
        if (movie == nullptr || movie->root == nullptr || !playerBit(*movie, player)) {
            continue;
        }
        gameswf::smart_ptr<gameswf::root> root = movie->root;
        const float scale = root->get_pixel_scale();
        const int x = static_cast<int>(aimX / scale);
        const int y = static_cast<int>(aimY / scale);
        // These movies get the press wherever the pointer is, and leave handled alone so that an
        // ordinary movie can still take it.
        if (movie->alwaysReceiveMouseEvents) {
            root->notify_mouse_state(x, y, 1, player);
        } else if (!movie->neverHitTest && !handled && bridgeState.gTopEntities[player] != nullptr) {
            // At most one ordinary movie takes a press. The clip tested for is the one the last
            // Update found; if there was none, the press passes the ordinary movies by and the
            // function returns false.
            root->notify_mouse_state(x, y, 1, player);
            handled = true;
        }
    }
    return handled;
}

// Draws in ascending priority, so a movie of higher priority is painted over the lower ones.
void ActionScript::Render()
{
    const std::vector<std::pair<float, MovieData*>> order = bridge().sFlashMovieOrder;
    for (const auto& entry : order) {
        gameswf::smart_ptr<gameswf::root> root = entry.second->root;
        if (root == nullptr) {
            continue;
        }
        CMini3D::instance(xformIdentity);
        root->display();
        CMini3D::instanceRestore();
    }
    // Sets the drawing colour to opaque white, so that what is drawn next is not tinted by a
    // colour a movie left behind.
    CMini3D::setARGB(0xFFFFFFFFu);
}

void ActionScript::LevelUnload()
{
    // A save a movie asked for in the level's last frame is written before its movies go.
    CookingSaveGameData::SaveIfRequested();
    std::map<std::string, MovieData>& movies = bridge().sFlashMovies;
    for (auto entry = movies.begin(); entry != movies.end();) {
        // Movies defined without this flag stay loaded and keep their place in the order across
        // levels.
        if (entry->second.unloadWithLevel) {
            removeFromOrder(&entry->second);
            // Erasing gives the next entry, which keeps the walk valid; the root's reference goes
            // with the entry.
            entry = movies.erase(entry);
        } else {
            ++entry;
        }
    }
    gSWFManager.removeUnused();
}

// True while the player's pointer is over a clip of some movie, as of the last search; it does not
// search again.
bool ActionScript::IsCapturingMouse(int player)
{
    return GetTopMostEntity(player) != nullptr;
}

// The bridge holds the reference, so the pointer is good only until the next search or until the
// player's pointer goes away. A player out of range gives null.
gameswf::character* ActionScript::GetTopMostEntity(int player)
{
    return player >= 0 && player < kMaxPlayers ? bridge().gTopEntities[player].get_ptr() : nullptr;
}

// Compares the last two searches: clip A, then clip B gives true, and B found again at the next
// search gives false. Moving from nothing onto a clip, or off it, counts as a change too.
bool ActionScript::HasTopMostChanged(int player)
{
    if (player < 0 || player >= kMaxPlayers) {
        return false;
    }
    return bridge().gTopEntities[player].get_ptr() != bridge().gPrevTopEntities[player].get_ptr();
}

// Nothing but Reset takes callbacks out again, and one added twice is asked twice about a command
// nobody answers.
void ActionScript::AddExternalInterfaceCallback(TExternalInterfaceCallback callback)
{
    bridge().mExtCallbacks.push_back(callback);
}

const char* ActionScript::FindMovieTag(const gameswf::root* root)
{
    for (const auto& entry : bridge().sFlashMovies) {
        // The null test matters: a movie that is defined but not loaded has a null root too and
        // would otherwise match.
        if (root != nullptr && entry.second.root.get_ptr() == root) {
            return entry.first.c_str();
        }
    }
    return nullptr;
}

// Kind 1 turns the movie's hand flag on and 0 turns it off; other kinds leave it as it was. Update
// reads the flag after the movie's advance.
void ActionScript::MouseEventCallback(int cursorKind, gameswf::root* root)
{
    if (cursorKind != 0 && cursorKind != 1) {
        return;
    }
    for (auto& entry : bridge().sFlashMovies) {
        if (root != nullptr && entry.second.root.get_ptr() == root) {
            entry.second.handCursor = cursorKind == 1;
            return;
        }
    }
}

// The number counts the arguments after the command's name: 3 for "SetVariable" is the tag, the
// variable and the value. For the built-in commands, -1 marks those whose count
// HandleBuiltInCommand does not check. From "NavMenuEvent" on the commands have no branch there
// and go to the registered callbacks.
const ActionScript::SMovieCommand ActionScript::kMovieCommands[] = {
    {"SetVariable", 3}, {"GetVariable", 2}, {"Invoke", 2}, {"isGameSwf", -1}, {"IsWidescreen", -1},
    {"isPaused", -1}, {"SaveGame", -1}, {"IsControllerConnected", -1}, {"DebugBreak", -1}, {"playSound", 1},
    {"playControllerSound", 2}, {"StartEffect", 1}, {"SetGameOption", 2}, {"GetCurrentLanguage", -1},
    {"SetSkipTutorial", -1}, {"SetNumPlayers", -1}, {"GetPlayerName", 1}, {"GetGameOption", 1},
    {"DoMemoryDump", -1}, {"GetVersion", -1}, {"GetLocalizedText", 1},
    {"NavMenuEvent", 2}, {"ButtonPress", 2}, {"RecipeTip", 3}, {"ReleaseDropping", 2}, {"RollOverGrabbable", 2},
    {"RollOverDroppable", 2}, {"RollOffGrabbable", 2}, {"RollOffDroppable", 2}, {"ClickGrabbing", 2},
    {"MouseCursorHand", 1}, {"MouseCursorArrow", 1},
    {"CreatePlayerToken", -1}, {"GetHighScoreEntry", 2}, {"GetPlayerScoreEntry", 3}, {"GetMedal", 2},
};
const int ActionScript::kMovieCommandCount = static_cast<int>(sizeof kMovieCommands / sizeof kMovieCommands[0]);

namespace {

// The longest text tag a movie may ask for: as long as any name on the disc.
constexpr int kMaxLocalizedTagLength = kMaxPathLength;

// The tag of the movie whose command is being handled, for the lines that name it.
const char* movieTagOf(const gameswf::fn_call& call)
{
    // Gives a placeholder instead of null, so the result can go straight into a "%s".
    const char* const tag = tagOfClip(callingClip(call));
    return tag != nullptr ? tag : "(none)";
}

// A button press whose name its event cannot carry would stop the game when the event fills its data bag:
// the call is refused with a line naming the movie instead.
bool buttonNameFits(const gameswf::fn_call& call, const char* tag)
{
    // Only a press with exactly two arguments is measured, the second being the button's name; all
    // other calls pass.
    if (call.nargs != 3 || strcmp(call.arg(0).to_string(), "ButtonPress") != 0) {
        return true;
    }
    // The length is in bytes, and a name of exactly kMaxButtonNameLength still fits.
    const size_t length = strlen(call.arg(2).to_string());
    if (length <= static_cast<size_t>(ActionScript::kMaxButtonNameLength)) {
        return true;
    }
    OSReportError("the movie \"%s\" sends \"ButtonPress\" with a button name of %zu characters, more than the %d "
                  "its event carries: the press is dropped",
                  tag != nullptr ? tag : "(none)", length, ActionScript::kMaxButtonNameLength);
    return false;
}

// Names said at most: a movie that makes up names without end says no more after these.
const size_t kMostUncachedEffectsSaid = 64;

// A movie's effect starts only once the level cached it. A movie's frames run inside whatever native
// call advanced it (its first frame inside the script's ActionScript_LoadMovie), where a start's
// "did you cache it?" would fail that script for the movie's mistake: the movie's start of a name the
// level never cached does nothing, said once with the movie's tag.
void startMovieEffect(const gameswf::fn_call& call, const std::string& name)
{
    if (name.empty() || gVortexa == nullptr) {
        return;
    }
    // Only a name with neither an effect nor a recorded cache failure counts as never cached. One
    // whose caching failed goes on to startEffect.
    if (gVortexa->getEffect(name.c_str()) == nullptr && gVortexa->getCacheFailure(name.c_str()) == nullptr) {
        std::set<std::string>& said = bridge().reportedUncachedEffects;
        // The size is tested first so that the set stops growing at the limit. Later names are
        // still refused, only without a line.
        if (said.size() < kMostUncachedEffectsSaid && said.insert(name).second) {
            OSReportError("the movie \"%s\" starts the effect \"%s\", which the level has not cached: it is not shown",
                          movieTagOf(call), name.c_str());
        }
        return;
    }
    // The movie gives no place for the effect, so it starts at the origin without rotation.
    startEffect(name.c_str(), CVector(0.0f, 0.0f, 0.0f), CEulerAngles(0.0f, 0.0f, 0.0f));
}

}  // namespace

void ActionScript::ExternalInterfaceCallback(const gameswf::fn_call& call)
{
    // The command's name is argument 0, so a call without arguments names nothing.
    if (call.nargs <= 0) {
        return;
    }
    // The callbacks do not see a command handled here. A built-in name with the wrong number of
    // arguments is not handled, though: "SetVariable" with two goes on to them.
    if (HandleBuiltInCommand(call)) {
        return;
    }
    // Null when the call comes from a clip of no defined movie, and passed to the callbacks as
    // such.
    const char* tag = tagOfClip(callingClip(call));
    if (!buttonNameFits(call, tag)) {
        return;
    }
    // Copied: a callback may add another.
    const std::vector<TExternalInterfaceCallback> callbacks = bridge().mExtCallbacks;
    for (TExternalInterfaceCallback callback : callbacks) {
        if (callback(tag, call)) {
            return;
        }
    }
}

bool ActionScript::HandleBuiltInCommand(const gameswf::fn_call& call)
{
    const std::string command = call.arg(0).to_string();
    // The arguments after the command's name: "GetVariable" with a tag and a path has nargs 3 and
    // extra 2.
    const int extra = call.nargs - 1;
    // Returns a copy, which lives until the end of the statement that uses it, so its c_str() may
    // be passed directly to a call.
    const auto text = [&call](int index) { return std::string(call.arg(index).to_string()); };
    if (command == "SetVariable" && extra == 3) {
        SetVariable(text(1).c_str(), text(2).c_str(), call.arg(3));
    } else if (command == "GetVariable" && extra == 2) {
        // If the movie named is not loaded, the result is left untouched.
        GetVariable(text(1).c_str(), text(2).c_str(), call.result);
    } else if (command == "Invoke" && extra == 2) {
        ActionScript_Invoke(text(1).c_str(), text(2).c_str());
    } else if (command == "isGameSwf") {
        call.result->set_bool(true);
    } else if (command == "IsWidescreen") {
        call.result->set_bool(CMini3D::wideScreenFlag != 0);
    } else if (command == "isPaused") {
        call.result->set_bool(gGame != nullptr && gGame->m_paused);
    } else if (command == "SaveGame") {
        // Written once a frame, with the record as it is then, however often the movie asks.
        CookingSaveGameData::RequestSave();
    } else if (command == "IsControllerConnected") {
        call.result->set_bool(controllerConnected(ArgumentAsInt(call, 1)));
    } else if (command == "DebugBreak") {
        MovieData* const movie = findMovie(tagOfClip(callingClip(call)));
        if (movie != nullptr && movie->root != nullptr) {
            movie->root->attach_display_callback(text(1).c_str(), DisplayBreak, nullptr);
        }
    } else if (command == "playSound" && extra == 1) {
        // Without sound the command still counts as handled and does not go on to the callbacks.
        if (gSound != nullptr) {
            gSound->startSfx(text(1).c_str());
        }
    } else if (command == "playControllerSound" && extra == 2) {
        if (gSound != nullptr) {
            gSound->startControllerSfx(text(1).c_str(), ArgumentAsInt(call, 2));
        }
    } else if (command == "StartEffect" && extra == 1) {
        startMovieEffect(call, text(1));
    } else if (command == "SetGameOption" && extra == 2) {
        // Flags are stored as 1 or 0, whatever kind of value the movie sends; the others lose
        // their fraction, so 7.9 is stored as 7. An unknown name changes no option, but the record
        // is applied all the same.
        if (s32* const option = gameOption(text(1))) {
            *option = optionIsFlag(option) ? (call.arg(2).to_bool() ? 1 : 0) : ArgumentAsInt(call, 2);
        }
        CookingSaveGameData::Apply();
    } else if (command == "GetCurrentLanguage") {
        call.result->set_string(getLanguageCode(getCurrentLanguage(false)));
    } else if (command == "SetSkipTutorial") {
        if (gGame != nullptr) {
            gGame->m_playTutorial = call.arg(1).to_bool();
        }
    } else if (command == "SetNumPlayers") {
        // A count the game has no views or remotes for leaves the menu without a pointer that works.
        const double players = call.arg(1).to_number();
        // Tested as a double, before the cast: a value that is not a number fails both comparisons
        // and is reported. A fraction inside the range is cut, so 2.7 sets two players.
        if (players >= 1.0 && players <= CGame::kMaxPlayers) {
            CGame::SetNumPlayers(static_cast<int>(players));
        } else {
            OSReportError("the movie \"%s\" sends \"SetNumPlayers\" with %s players, outside 1 to %d: the count stays %d",
                          movieTagOf(call), text(1).c_str(), CGame::kMaxPlayers, CGame::GetNumPlayers());
        }
    } else if (command == "GetPlayerName" && extra == 1) {
        const int player = ArgumentAsInt(call, 1);
        // For a player out of range the result is left unset, yet the command counts as handled.
        if (player >= 0 && player < CGame::kMaxPlayers) {
            call.result->set_string(sGameModeInfo.tokenNames[player]);
        }
    } else if (command == "GetGameOption" && extra == 1) {
        if (const s32* const option = gameOption(text(1))) {
            call.result->set_double(*option);
        }
    } else if (command == "DoMemoryDump") {
        CGame::DumpMemory(text(1).c_str());
    } else if (command == "GetVersion") {
        call.result->set_string(gVersionTag);
    } else if (command == "GetLocalizedText" && extra == 1) {
        // The longest tag accepted is one character short of the limit, which is the number the
        // message gives. A longer one gets empty text and still counts as handled.
        if (text(1).size() >= static_cast<size_t>(kMaxLocalizedTagLength)) {
            OSReportError("the movie \"%s\" sends \"GetLocalizedText\" with a tag of %zu characters, longer than %d: "
                          "it gets no text",
                          movieTagOf(call), text(1).size(), kMaxLocalizedTagLength - 1);
            call.result->set_string("");
            return true;
        }
        String localized;
        TalvoVirtualMachine::translateDatabaseEntry(text(1).c_str(), localized);
        // Only a translation that holds custom tags goes through the conversion; other text is
        // handed over as it was found.
        if (CGame::CustomTagFind(localized)) {
            DynamicString converted;
            CGame::ConvertCustomTags(localized, converted);
            call.result->set_string(converted);
        } else {
            call.result->set_string(localized);
        }
    } else {
        return false;
    }
    return true;
}

void ActionScript::DisplayBreak(void* /*user*/) {}

// Commands that arrive this way are ignored; those the game answers come through
// ExternalInterfaceCallback.
void ActionScript::FSCallback(gameswf::character* /*movie*/, const char* /*command*/, const char* /*args*/) {}

int ActionScript::ArgumentAsInt(const gameswf::fn_call& call, int index)
{
    const double value = call.arg(index).to_number();
    // The test comes before the cast, because casting a double outside int's range is undefined.
    // The cast cuts toward zero, so the bounds lie one past the limits and are themselves
    // excluded: 2147483647.9 gives 2147483647, while 2147483648 gives 0, as do infinity and a
    // value that is not a number.
    if (!std::isfinite(value) || value <= static_cast<double>(INT_MIN) - 1.0 || value >= static_cast<double>(INT_MAX) + 1.0) {
        return 0;
    }
    return static_cast<int>(value);
}

// Forgets everything, movies kept across levels included. Callbacks have to be added again
// afterwards, and load errors and uncached effects already reported can be reported once more.
void ActionScript::Reset()
{
    SBridgeState& state = bridge();
    // The order goes before the map, so that it does not point at destroyed movies in between.
    state.sFlashMovieOrder.clear();
    state.sFlashMovies.clear();
    state.mExtCallbacks.clear();
    state.reportedLoadErrors.clear();
    state.reportedUncachedEffects.clear();
    for (int p = 0; p < kMaxPlayers; ++p) {
        forgetTopMost(p);
    }
}

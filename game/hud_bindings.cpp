/*
 * Drives the two HUD movies on behalf of scripts and the scoring code. HUD_LoadUI defines and
 * loads the movies, and the other calls address them by tag. Nearly every call works the same way:
 * it fills named variables in the movie, then invokes a movie function, so the variables must be
 * set first. Scripts arrive through proxies, which unpack a frame of arguments and forward them,
 * and the export functions register those proxies with the virtual machine. Most kinds of score
 * meet in addToScore, which places the splash and updates the total.
 */
#include "game/hud_bindings.h"

#include "cooking/gestures/scoring_manager.h"
#include "cooking/progress/cooking_save_game_data.h"
#include "entity/actor.h"
#include "foundation/math/float_math.h"
#include "foundation/math/math_utils.h"
#include "game/actionscript_bindings.h"
#include "game/aim_utils.h"
#include "game/game.h"
#include "game/game_qv.h"
#include "game/game_view.h"
#include "platform/sound/dialog_database.h"
#include "script/builtins/native_frame.h"
#include "script/events/data_bag.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "ui/swf/html_text.h"

#include <cstdio>

namespace {

constexpr int kHudCount = 2;
// Indexed by player. The same string is the movie's tag and the name scripts get from HUD_GetName.
const char* const s_hudNames[kHudCount] = {"main_hudP0", "main_hudP1"};
const char* const kHudMovieFile = "art/swf/Main_HUD.swf";
// What a number read from a HUD that is not there gives, as the movie bridge answers.
constexpr int kUnloadedNumber = -1000;
// The second player's HUD sits on the right half of the screen.
constexpr float kSecondHudShift = 320.0f;

// The position in this list is the value scripts see: eQABBakingPan is 0 and eQABButter is 7.
// Adding a name in the middle renumbers all the later ones, and the number is what the movie
// receives as its icon, so new names belong at the end unless the movie changes too.
const char* const kQABIconNames[] = {
    "eQABBakingPan", "eQABBakingPanInto", "eQABBakingSheet", "eQABBakingSheetInto", "eQABBowl", "eQABBowlInto",
    "eQABBowlStir",  "eQABButter",        "eQABCollander",   "eQABCollanderInto",   "eQABCut",  "eQABMash",
    "eQABOil",       "eQABPan",           "eQABPanInto",     "eQABPeel",            "eQABPot",  "eQABPotInto",
    "eQABPotLid",    "eQABSeasoning",     "eQABSteamer",     "eQABSteamerInto",     "eQABSteamerLid",
    "eQABStirFry",   "eQABScissors",      "eQABPotOff",      "eQABPanOff",          "eQABKnob", "eQABSpatula",
    "eQABBrush",     "eQABTongs",
};

// The player's HUD tag; null for a player without a HUD.
const char* hudTag(int player)
{
    return player >= 0 && player < kHudCount ? s_hudNames[player] : nullptr;
}

// The HUDs of the level's heroes.
int hudCount()
{
    // Held to 0 to 2, so loops over the result cannot run past s_hudNames: a hero count of 3 gives
    // 2, and -1 gives 0.
    return gHeroCount < 0 ? 0 : (gHeroCount > kHudCount ? kHudCount : gHeroCount);
}

// The text of a tip, with the game's custom tags replaced.
DynamicString tipText(const CDialogDatabaseEntry* entry, const char* missing)
{
    // Without an entry the caller's substitute text is used, and it is returned as it is, with no
    // search for custom tags.
    DynamicString text(entry != nullptr ? static_cast<const char*>(entry->text) : missing);
    if (entry != nullptr && CGame::CustomTagFind(text)) {
        DynamicString converted;
        CGame::ConvertCustomTags(text, converted);
        return converted;
    }
    return text;
}

// The profile's token number and name for the score movie; a profile outside the token table has no
// name.
void setPlayerToken(const char* tag, int slot, int profile)
{
    char name[16];
    // Slots count from 0 but the movie's names from 1: slot 0 fills p1_token and p1_name. Slots go
    // up to 3 here, so the longest name, p4_token, takes nine bytes with its terminator and fits
    // the buffer.
    snprintf(name, sizeof name, "p%d_token", slot + 1);
    ActionScript_SetVariable(tag, name, static_cast<float>(profile));
    const SCookingSaveRecord* const record = CookingSaveGameData::GetSaveGameData();
    // The table is indexed only for a profile from 0 up to, but not including, kTokenCount. The
    // number itself has already gone to the movie unchecked.
    const bool known = profile >= 0 && profile < SCookingSaveRecord::kTokenCount;
    snprintf(name, sizeof name, "p%d_name", slot + 1);
    ActionScript_SetVariableStr(tag, name, known ? record->tokens[profile].Name : "");
}

void defineHud(const char* tag, int mouseMask)
{
    // Defined first, because the load finds the movie by the tag given here.
    ActionScript_DefineMovie(kHudMovieFile, tag, true, 3.0f, true, false, mouseMask, false);
    ActionScript_LoadMovie(tag);
}

void setBonusValues(const char* tag)
{
    // The bonus values are copied into the movie when the HUD loads. A point value changed
    // afterwards does not get there through this function until the next HUD_LoadUI.
    ActionScript_SetVariable(tag, "multitasking_bonus_register", static_cast<float>(ScoreMgr_GetPointValue("Multitask")));
    ActionScript_SetVariable(tag, "perfect_bonus_register", static_cast<float>(ScoreMgr_GetPointValue("Perfect")));
}

// --- Script proxies ---------------------------------------------------------------------------

// Frame: result, player.
void getNameProxy(void* frame)
{
    // A frame is a row of slots four bytes apart. A function with a result has it at offset 0 and
    // its arguments from 4 on; one without a result has its first argument at 0. Mixing up the two
    // layouts would read the wrong argument.
    setFrameText(frame, 0, HUD_GetName(frameInt(frame, 4)));
}

void loadUIProxy(void* /*frame*/)
{
    HUD_LoadUI();
}

// Frame: name, linkage.
void addRecipeProxy(void* frame)
{
    HUD_AddRecipe(frameText(frame, 0), frameText(frame, 4));
}

// Frame: name, location, step tip, QAB tag, QAB tip, step time, icon.
void addRecipeStepProxy(void* frame)
{
    // Seven arguments at offsets 0 to 24, in the order of the script declaration in kNatives. The
    // two tips are object references, the tag between them is text.
    HUD_AddRecipeStep(frameText(frame, 0), frameInt(frame, 4), frameObject<CDialogDatabaseEntry>(frame, 8),
                      frameText(frame, 12), frameObject<CDialogDatabaseEntry>(frame, 16), frameInt(frame, 20),
                      frameInt(frame, 24));
}

// Frame: player, name.
void advanceRecipeStepProxy(void* frame)
{
    HUD_AdvanceRecipeStep(frameInt(frame, 0), frameText(frame, 4));
}

void hideAllProxy(void* frame)
{
    HUD_HideAll(frameInt(frame, 0));
}

// Frame: result, player.
void isHiddenProxy(void* frame)
{
    setFrameBool(frame, 0, HUD_IsHidden(frameInt(frame, 4)));
}

void showAllProxy(void* frame)
{
    HUD_ShowAll(frameInt(frame, 0));
}

// Frame: result, player, name.
void getCurrentStepProxy(void* frame)
{
    setFrameInt(frame, 0, HUD_GetCurrentStep(frameInt(frame, 4), frameText(frame, 8)));
}

// Frame: player, location.
void goToLocationProxy(void* frame)
{
    HUD_GoToLocation(frameInt(frame, 0), frameInt(frame, 4));
}

// Frame: player, amount, recipe, splash, actor.
void addScoreProxy(void* frame)
{
    // The plain score goes straight to the shared routine. The last two arguments are what sets
    // the script functions apart: which splash to spawn, and whether the score is also
    // distributed.
    addToScore(frameInt(frame, 0), frameInt(frame, 4), frameText(frame, 8), frameBool(frame, 12),
               frameObject<CActor>(frame, 16), "IV_SpawnScoreSplash", false);
}

void addScoreAndDistributeProxy(void* frame)
{
    // Same frame and splash as addScoreProxy, but the true at the end makes the movie run
    // IV_UpdateScoreMovieAndDistribute.
    addToScore(frameInt(frame, 0), frameInt(frame, 4), frameText(frame, 8), frameBool(frame, 12),
               frameObject<CActor>(frame, 16), "IV_SpawnScoreSplash", true);
}

// Frame: player, amount, recipe.
void addPerfectScoreProxy(void* frame)
{
    HUD_AddPerfectScore(frameInt(frame, 0), frameInt(frame, 4), frameText(frame, 8));
}

void addSpeedScoreProxy(void* frame)
{
    // Differs from addScoreProxy in the splash function alone.
    addToScore(frameInt(frame, 0), frameInt(frame, 4), frameText(frame, 8), frameBool(frame, 12),
               frameObject<CActor>(frame, 16), "IV_SpawnScoreSplashSpeed", false);
}

void addTooHotScoreProxy(void* frame)
{
    HUD_AddTooHotScore(frameInt(frame, 0), frameInt(frame, 4), frameText(frame, 8), frameBool(frame, 12),
                       frameObject<CActor>(frame, 16));
}

void addTooColdScoreProxy(void* frame)
{
    HUD_AddTooColdScore(frameInt(frame, 0), frameInt(frame, 4), frameText(frame, 8), frameBool(frame, 12),
                        frameObject<CActor>(frame, 16));
}

// Frame: player, amount, recipe, x, y.
void addStepCompleteScoreProxy(void* frame)
{
    HUD_AddStepCompleteScore(frameInt(frame, 0), frameInt(frame, 4), frameText(frame, 8), frameFloat(frame, 12),
                             frameFloat(frame, 16));
}

// Frame: player, amount, recipe, message, splash, actor.
void addScoreWithTextProxy(void* frame)
{
    // The message comes before the splash flag, which pushes the flag and the actor one slot on,
    // to 16 and 20 instead of 12 and 16.
    HUD_AddScoreWithText(frameInt(frame, 0), frameInt(frame, 4), frameText(frame, 8), frameText(frame, 12),
                         frameBool(frame, 16), frameObject<CActor>(frame, 20));
}

// Frame: result, text, bag.
void htmlTextProxy(void* frame)
{
    setFrameText(frame, 0, HTMLText(frameText(frame, 4), frameObject<CDataBag>(frame, 8)));
}

}  // namespace

const char* HUD_GetName(int player)
{
    const char* const tag = hudTag(player);
    // Scripts get an empty string, not null, for a player other than 0 or 1.
    return tag != nullptr ? tag : "";
}

// Sets up the first HUD for any level, then branches: co-op puts all its players in that one
// movie, a single hero gets one score movie, and two heroes get a second HUD. Any other hero count
// outside co-op leaves the first HUD without a score movie. In each branch the tokens and the
// score position are set before IV_CreateScoreMovie is invoked.
void HUD_LoadUI()
{
    const char* const t0 = s_hudNames[0];
    const char* const t1 = s_hudNames[1];
    // The score position divides the screen among the heroes; a level without heroes still gets one HUD.
    const int n = gHeroCount > 0 ? gHeroCount : 1;
    defineHud(t0, 1);
    ActionScript_SetVariableStr(t0, "mouseover_textbox", "textBox");
    ActionScript_SetVariable(t0, "player_index", 0.0f);
    ActionScript_SetVariable(t0, "text_box_width", n == 1 ? 250.0f : 200.0f);
    ActionScript_SetVariableStr(t0, "score_movie_name_register", "scoreMovie");
    // Whole-number division of the 640 wide screen, less a margin of 10: one hero gives 640 - 10 =
    // 630, two give 320 - 10 = 310, the same value the second HUD is given below.
    ActionScript_SetVariable(t0, "score_top_right_x_register", static_cast<float>(640 / n - 10));
    if (GAME_isCoOp()) {
        const int coOpPlayers = GAME_CoOpPlayerCount();
        // The clamp guards the token loop, which fills p1 to p4. The movie is told the count as
        // the game reports it.
        const int players = coOpPlayers < 0 ? 0 : (coOpPlayers > 4 ? 4 : coOpPlayers);
        ActionScript_SetVariable(t0, "coop_num_players", static_cast<float>(coOpPlayers));
        for (int i = 0; i < players; ++i) {
            setPlayerToken(t0, i, GAME_GetPlayerProfileIndex(i));
        }
        ActionScript_Invoke(t0, "IV_CreateCoOPScoreMovies");
        ActionScript_Invoke(t0, "IV_CreateScoreMovie");
    } else if (gHeroCount == 1) {
        setPlayerToken(t0, 0, GAME_GetPlayerProfileIndex(0));
        ActionScript_Invoke(t0, "IV_CreateScoreMovie");
    } else if (gHeroCount == 2) {
        // The second movie must be defined before anything is set in it, so this comes first in
        // the branch.
        defineHud(t1, 2);
        ActionScript_SetVariable(t0, "is_multiplayer_ui_register", 1.0f);
        ActionScript_SetVariable(t1, "is_multiplayer_ui_register", 1.0f);
        ActionScript_SetVariableStr(t1, "mouseover_textbox", "textBox");
        ActionScript_SetVariable(t1, "player_index", 1.0f);
        ActionScript_SetVariable(t1, "text_box_width", 200.0f);
        ActionScript_SetVariableStr(t1, "score_movie_name_register", "scoreMovie");
        ActionScript_SetVariable(t1, "score_top_right_x_register", 310.0f);
        setPlayerToken(t0, 0, GAME_GetPlayerProfileIndex(0));
        // Each HUD keeps its own player in slot 0, so the second player's profile also arrives as
        // p1_token, but in the second movie.
        setPlayerToken(t1, 0, GAME_GetPlayerProfileIndex(1));
        ActionScript_Invoke(t0, "IV_CreateScoreMovie");
        ActionScript_Invoke(t1, "IV_CreateScoreMovie");
        // Moving the root carries the second movie to the right half. The message box offset is a
        // variable of its own, so it is read back and raised by the same 320: an offset of 5
        // becomes 325.
        ActionScript_SetVariable(t1, "_root._x", kSecondHudShift);
        ActionScript_SetVariable(t1, "msg_box_x_span_offset",
                                 kSecondHudShift + ActionScript_GetVariable(t1, "msg_box_x_span_offset"));
        ActionScript_SetVariable(t0, "button_behavior", 1.0f);
        ActionScript_SetVariable(t1, "button_behavior", 1.0f);
        setBonusValues(t1);
    }
    // Shared by all the branches, since the first HUD is loaded in each of them.
    setBonusValues(t0);
}

void HUD_AddRecipe(const char* name, const char* imgLinkage)
{
    // Each hero's HUD gets the recipe. In a level with no heroes the loop does nothing, although
    // HUD_LoadUI still loads one movie there.
    for (int p = 0; p < hudCount(); ++p) {
        ActionScript_SetVariableStr(s_hudNames[p], "recipe_name_register", name);
        ActionScript_SetVariableStr(s_hudNames[p], "recipe_tag_register", imgLinkage);
        ActionScript_Invoke(s_hudNames[p], "IV_AddRecipe");
    }
}

void HUD_AddRecipeStep(const char* name, int location, const CDialogDatabaseEntry* stepTip, const char* qabTag,
                       const CDialogDatabaseEntry* qabTip, int stepTime, int iconID)
{
    // The texts are prepared once and used for every HUD. A step without a tip shows the row of
    // hash signs, while a missing QAB tip is simply empty.
    const DynamicString stepText = tipText(stepTip, "#######");
    const DynamicString qabText = tipText(qabTip, "");
    for (int p = 0; p < hudCount(); ++p) {
        const char* const tag = s_hudNames[p];
        ActionScript_SetVariableStr(tag, "recipe_name_register", name);
        ActionScript_SetVariable(tag, "step_location_register", static_cast<float>(location));
        ActionScript_SetVariableStr(tag, "step_text_register", stepText);
        ActionScript_SetVariableStr(tag, "qab_text_register", qabText);
        ActionScript_SetVariableStr(tag, "qab_tag_register", qabTag);
        ActionScript_SetVariable(tag, "step_time_register", static_cast<float>(stepTime));
        // The icon goes over as a number, the position of its name in kQABIconNames.
        ActionScript_SetVariable(tag, "image_linkage_register", static_cast<float>(iconID));
        ActionScript_Invoke(tag, "IV_AddRecipeStep");
    }
}

void HUD_AdvanceRecipeStep(int player, const char* name)
{
    if (const char* const tag = hudTag(player)) {
        ActionScript_SetVariableStr(tag, "recipe_name_register", name);
        ActionScript_Invoke(tag, "IV_AdvanceRecipeStep");
    }
}

void HUD_HideAll(int player)
{
    if (const char* const tag = hudTag(player)) {
        ActionScript_Invoke(tag, "IV_HideAll");
    }
}

bool HUD_IsHidden(int player)
{
    const char* const tag = hudTag(player);
    gameswf::as_value hidden;
    // A player without a HUD and a movie where the variable cannot be read both count as not
    // hidden.
    return tag != nullptr && ActionScript::GetVariable(tag, "hide_all_buttons", &hidden) && hidden.to_bool();
}

void HUD_ShowAll(int player)
{
    if (const char* const tag = hudTag(player)) {
        // The location register is left alone, so the movie function runs with whatever
        // HUD_GoToLocation stored last.
        ActionScript_Invoke(tag, "IV_GoToLocation");
    }
}

int HUD_GetCurrentStep(int player, const char* name)
{
    const char* const tag = hudTag(player);
    if (tag == nullptr) {
        return kUnloadedNumber;
    }
    // The movie function hands its answer back through a variable, so the order is fixed: name the
    // recipe, invoke, then read. Reading earlier would give the answer to a previous question.
    ActionScript_SetVariableStr(tag, "recipe_name_register", name);
    ActionScript_Invoke(tag, "IV_GetCurrentStep");
    // A movie variable a script may have set to any number.
    return truncateToInt(ActionScript_GetVariable(tag, "current_step_return_value"));
}

void HUD_GoToLocation(int player, int location)
{
    if (const char* const tag = hudTag(player)) {
        ActionScript_SetVariable(tag, "kitchen_location_register", static_cast<float>(location));
        ActionScript_Invoke(tag, "IV_GoToLocation");
    }
}

// Shared by the score calls that may show a splash at an actor. With a splash and an actor, the
// splash goes near the actor; with a splash and no actor, it goes to a fixed place; without a
// splash, only the score changes. The score is updated in all three cases, even when the actor is
// off screen and its splash is skipped. A player without a HUD changes nothing.
void addToScore(int player, int amount, const char* recipeName, bool splashScore, CActor* splashActor,
                const char* splashFunction, bool distribute)
{
    const char* const tag = hudTag(player);
    if (tag == nullptr) {
        return;
    }
    ActionScript_SetVariable(tag, "score_offset_register", static_cast<float>(amount));
    ActionScript_SetVariableStr(tag, "recipe_name_register", recipeName);
    if (splashScore && splashActor != nullptr) {
        float x = 0.0f;
        float y = 0.0f;
        const CGameView* const view = player < kMaxGameViews ? gGameViewList[player] : nullptr;
        // Without a view nothing is projected, and the splash counts as off screen.
        const bool onScreen = view != nullptr && ProjectToScreen(view, splashActor->pos, x, y);
        // The splash lands a little left of and below the actor, jittered so repeated scores do not
        // stack; half as far sideways on the narrower screens of a several-player game.
        const int r1 = static_cast<int>(randomNumber());
        const int r2 = static_cast<int>(randomNumber());
        // For a non-negative r1 the remainder is 0 to 39, so dx lies between -55 and -16: r1 = 90
        // gives 10 - 55 = -45. Halving drops the fraction, so -45 becomes -22.
        int dx = r1 % 40 - 55;
        if (sGameModeInfo.playType == 1) {
            dx /= 2;
        }
        x += static_cast<float>(dx);
        // Between 10 and 69 units down for a non-negative r2: 75 gives 15 + 10 = 25.
        y += static_cast<float>(r2 % 60 + 10);
        // The projected x is measured on the whole screen, but the second movie's root is already
        // moved 320 to the right. Taking the shift off puts the splash where it belongs: 400 on
        // the screen is 80 inside that movie. HUD_LoadUI used the same register to place the score
        // movie, so its old value is lost here.
        ActionScript_SetVariable(tag, "score_top_right_x_register", player == 1 ? x - kSecondHudShift : x);
        ActionScript_SetVariable(tag, "score_top_right_y_register", y);
        if (onScreen) {
            ActionScript_Invoke(tag, splashFunction);
        }
    } else if (splashScore) {
        // No actor to aim at, so the splash goes to a fixed spot in the movie's own coordinates.
        // For the second HUD, 100 therefore lands at 420 on the screen.
        ActionScript_SetVariable(tag, "score_top_right_x_register", 100.0f);
        ActionScript_SetVariable(tag, "score_top_right_y_register", 200.0f);
        ActionScript_Invoke(tag, splashFunction);
    }
    ActionScript_Invoke(tag, distribute ? "IV_UpdateScoreMovieAndDistribute" : "IV_UpdateScoreMovie");
}

// Always shows its splash, at a fixed place and not at an actor, so it does without addToScore and
// its position arithmetic.
void HUD_AddPerfectScore(int player, int amount, const char* recipeName)
{
    const char* const tag = hudTag(player);
    if (tag == nullptr) {
        return;
    }
    ActionScript_SetVariable(tag, "score_offset_register", static_cast<float>(amount));
    ActionScript_SetVariableStr(tag, "recipe_name_register", recipeName);
    ActionScript_SetVariable(tag, "score_top_right_y_register", 240.0f);
    // The middle of the player's part of the screen: 320 of 640 for one hero, 160 otherwise. The
    // value is inside the movie, so the second HUD's shift turns 160 into 480, the middle of the
    // right half.
    ActionScript_SetVariable(tag, "score_top_right_x_register", gHeroCount == 1 ? 320.0f : 160.0f);
    ActionScript_Invoke(tag, "IV_SpawnScoreSplashPerfect");
    ActionScript_Invoke(tag, "IV_UpdateScoreMovie");
}

void HUD_AddTooHotScore(int player, int amount, const char* recipeName, bool splashScore, CActor* splashActor)
{
    addToScore(player, amount, recipeName, splashScore, splashActor, "IV_SpawnScoreSplashTooHot", false);
}

void HUD_AddTooColdScore(int player, int amount, const char* recipeName, bool splashScore, CActor* splashActor)
{
    addToScore(player, amount, recipeName, splashScore, splashActor, "IV_SpawnScoreSplashTooCold", false);
}

// The caller supplies the position, and the splash is spawned without a flag to turn it off. Both
// registers and the amount are in place before the first of the two invokes.
void HUD_AddStepCompleteScore(int player, int amount, const char* recipeName, float screenX, float screenY)
{
    const char* const tag = hudTag(player);
    if (tag == nullptr) {
        return;
    }
    ActionScript_SetVariableStr(tag, "recipe_name_register", recipeName);
    ActionScript_SetVariable(tag, "score_offset_register", static_cast<float>(amount));
    ActionScript_SetVariable(tag, "score_top_right_x_register", screenX);
    ActionScript_SetVariable(tag, "score_top_right_y_register", screenY);
    ActionScript_Invoke(tag, "IV_SpawnScoreSplashStepComplete");
    ActionScript_Invoke(tag, "IV_UpdateScoreMovie");
}

void HUD_AddScoreWithText(int player, int amount, const char* recipeName, const char* message, bool splashScore,
                          CActor* splashActor)
{
    const char* const tag = hudTag(player);
    if (tag == nullptr) {
        return;
    }
    // The message has to be in the movie before addToScore runs, because the splash is spawned
    // inside that call.
    ActionScript_SetVariableStr(tag, "score_message_register", message);
    addToScore(player, amount, recipeName, splashScore, splashActor, "IV_SpawnScoreSplashMessage", false);
}

void exportHUDBindings()
{
    // The classes and the enum come first because the function declarations further down name
    // them, as does the default value eQABButter.
    TalvoVirtualMachine::forwardDeclareClass("CActor");
    TalvoVirtualMachine::forwardDeclareClass("CDataBag");
    TalvoVirtualMachine::forwardDeclareClass("CDialogDatabaseEntry");
    TalvoVirtualMachine::exportEnum("EQABIcon");
    // The count is taken from the array, so a name added there is exported without a change here.
    for (int i = 0; i < static_cast<int>(sizeof kQABIconNames / sizeof kQABIconNames[0]); ++i) {
        TalvoVirtualMachine::exportEnumValue("EQABIcon", kQABIconNames[i], i);
    }
    struct SNative {
        const char* declaration;
        void (*proxy)(void*);
    };
    // Each declaration describes the frame its proxy reads. Adding, removing or reordering a
    // parameter here means changing the offsets in the proxy as well; nothing in this table checks
    // that the two agree. The default values are written here alone, and the proxies read every
    // slot without knowing which arguments the script left out.
    static const SNative kNatives[] = {
        {"string HUD_GetName(int player)", getNameProxy},
        {"void HUD_LoadUI()", loadUIProxy},
        {"void HUD_AddRecipe(string name, string imgLinkage)", addRecipeProxy},
        {"void HUD_AddRecipeStep(string name, int location, @CDialogDatabaseEntry step_tip, string qab_tag, "
         "@CDialogDatabaseEntry qab_tip = NULL, int step_time = 1, EQABIcon iconID = eQABButter)",
         addRecipeStepProxy},
        {"void HUD_AdvanceRecipeStep(int player, string name)", advanceRecipeStepProxy},
        {"void HUD_HideAll(int player)", hideAllProxy},
        {"bool HUD_IsHidden(int player)", isHiddenProxy},
        {"void HUD_ShowAll(int player)", showAllProxy},
        {"int HUD_GetCurrentStep(int player, string name)", getCurrentStepProxy},
        {"void HUD_GoToLocation(int player, int location)", goToLocationProxy},
        {"void HUD_AddScore(int player, int amount, string recipeName, bool splashScore = false, "
         "@CActor splashActor = NULL)",
         addScoreProxy},
        {"void HUD_AddScoreAndDistribute(int player, int amount, string recipeName, bool splashScore = false, "
         "@CActor splashActor = NULL)",
         addScoreAndDistributeProxy},
        {"void HUD_AddPerfectScore(int player, int amount, string recipeName)", addPerfectScoreProxy},
        {"void HUD_AddSpeedScore(int player, int amount, string recipeName, bool splashScore = false, "
         "@CActor splashActor = NULL)",
         addSpeedScoreProxy},
        {"void HUD_AddTooHotScore(int player, int amount, string recipeName, bool splashScore = false, "
         "@CActor splashActor = NULL)",
         addTooHotScoreProxy},
        {"void HUD_AddTooColdScore(int player, int amount, string recipeName, bool splashScore = false, "
         "@CActor splashActor = NULL)",
         addTooColdScoreProxy},
        {"void HUD_AddStepCompleteScore(int player, int amount, string recipeName, float screenX = 100.f, "
         "float screenY = 200.f)",
         addStepCompleteScoreProxy},
        {"void HUD_AddScoreWithText(int player, int amount, string recipeName, string message, "
         "bool splashScore = false, @CActor splashActor = NULL)",
         addScoreWithTextProxy},
    };
    for (const SNative& native : kNatives) {
        TalvoVirtualMachine::exportNativeFunction(nullptr, native.declaration, native.proxy);
    }
}

void exportHTMLText()
{
    // Declared here too, so this export does not depend on exportHUDBindings having run before it.
    TalvoVirtualMachine::forwardDeclareClass("CDataBag");
    TalvoVirtualMachine::exportNativeFunction(nullptr, "string HTMLText(string text, @CDataBag properties)",
                                              htmlTextProxy);
}

void registerScoreHudHooks()
{
    // Lets the scoring code reach the HUD through two function pointers. They are filled by
    // position, so their order must follow the members of SScoreHudHooks.
    gScoreHudHooks = SScoreHudHooks{HUD_AddScoreWithText, HUD_AddPerfectScore};
}

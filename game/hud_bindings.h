// The cooking HUD: one movie, "art/swf/Main_HUD.swf", loaded per player under the tags "main_hudP0"
// and "main_hudP1". Every call writes the movie's input variables (the "registers") and then calls one
// of its "IV_" functions. Level scripts reach these through the general script natives; the score
// manager, the cooking meter and the interact manager call them directly. Only players 0 and 1 have a
// HUD: other players are ignored, and reads for them answer as an unloaded HUD does.
#pragma once

#include "foundation/strings/engine_string.h"

class CActor;
class CDataBag;
class CDialogDatabaseEntry;

// The player's HUD tag; "" for a player without a HUD.
const char* HUD_GetName(int player);
// Defines and loads the HUD of each hero (one, two, or the co-op HUD) and fills in the players.
void HUD_LoadUI();
void HUD_AddRecipe(const char* name, const char* imgLinkage);
// No step tip shows "#######"; no QAB tip shows nothing.
void HUD_AddRecipeStep(const char* name, int location, const CDialogDatabaseEntry* stepTip, const char* qabTag,
                       const CDialogDatabaseEntry* qabTip, int stepTime, int iconID);
void HUD_AdvanceRecipeStep(int player, const char* name);
void HUD_HideAll(int player);
// Whether the player's HUD movie has hidden its buttons; false when it is not loaded.
bool HUD_IsHidden(int player);
void HUD_ShowAll(int player);
// -1000 when the HUD is not loaded.
int HUD_GetCurrentStep(int player, const char* name);
void HUD_GoToLocation(int player, int location);
// Writes the amount and recipe, shows the splash through splashFunction when asked (at the actor's
// place on the player's screen, and only while it is on screen; without an actor at 100, 200), then
// updates the score movie, distributing the points when asked.
void addToScore(int player, int amount, const char* recipeName, bool splashScore, CActor* splashActor,
                const char* splashFunction, bool distribute);
void HUD_AddPerfectScore(int player, int amount, const char* recipeName);
void HUD_AddTooHotScore(int player, int amount, const char* recipeName, bool splashScore, CActor* splashActor);
void HUD_AddTooColdScore(int player, int amount, const char* recipeName, bool splashScore, CActor* splashActor);
void HUD_AddStepCompleteScore(int player, int amount, const char* recipeName, float screenX, float screenY);
void HUD_AddScoreWithText(int player, int amount, const char* recipeName, const char* message, bool splashScore,
                          CActor* splashActor);

// Exports "string HTMLText(string text, @CDataBag properties)".
void exportHTMLText();
// Exports the enum "EQABIcon" and the HUD's script natives, in the order the general natives list them.
void exportHUDBindings();
// Hands the score manager its HUD calls; part of the engine hooks.
void registerScoreHudHooks();

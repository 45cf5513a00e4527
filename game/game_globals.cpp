#include "game/game_globals.h"

#include "anim/character.h"
#include "cooking/progress/item_database.h"
#include "entity/actor.h"
#include "foundation/core/console_os.h"
#include "foundation/strings/string_utils.h"
#include "game/game.h"
#include "game/game_qv.h"
#include "game/gameplay_screens.h"
#include "physics/physics.h"
#include "render/gx/movie_player.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "sdk/os/os.h"
#include "sdk/vi/vi.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int kItemNameSize = 512;
const CVector kDefaultGravity(0.0f, -32.0f, 0.0f);

// The message slot a set-display function names, or null outside 0..5.
CGame::SMessage* messageSlot(int slot)
{
    if (gGame == nullptr || slot < 0 || slot >= CGame::kMessageSlotCount) {
        return nullptr;
    }
    return &gGame->m_messages[slot];
}

// A message's size scales its font; far past any readable size the font's line metrics no longer convert.
constexpr float kMaxMessageSize = 100.0f;

void setGravity(const CVector& gravity)
{
    if (gPhysics != nullptr && gPhysics->mainWorld != nullptr) {
        gPhysics->setGravity(gravity);
    }
}

// Names older scripts still call.
void GameGlobals_nothing_proxy(void* /*frame*/) {}

void GameGlobals_display_proxy(void* frame)
{
    if (gGame != nullptr) {
        gGame->displayMessage(frameText(frame, 0), frameFloat(frame, 4), frameInt(frame, 8), -1, -1,
                              eTextAlignX_Center, false, 0xFFFFFFFFu, nullptr, 1.0f);
    }
}

// The drawing takes the top byte as the text's opacity, so a recoloured message stays opaque. Each
// component, 0..1, becomes a byte.
void GameGlobals_setDisplayColor_proxy(void* frame)
{
    float rgb[3];
    static const char* const kNames[3] = {"red", "green", "blue"};
    for (int i = 0; i < 3; ++i) {
        if (!frameClampedFloat(frame, 4 + 4 * i, "setDisplayColor", kNames[i], 0.0f, 1.0f, rgb[i])) {
            return;
        }
    }
    if (CGame::SMessage* const message = messageSlot(frameInt(frame, 0))) {
        message->color = 0xFF000000u | static_cast<u32>(rgb[0] * 255.0f) << 16 |
                         static_cast<u32>(rgb[1] * 255.0f) << 8 | static_cast<u32>(rgb[2] * 255.0f);
    }
}

void GameGlobals_setDisplayPosition_proxy(void* frame)
{
    const s32 limit = static_cast<s32>(kScriptNumberLimit);
    s32 x = 0;
    s32 y = 0;
    s32 alignment = 0;
    if (!frameCheckedInt(frame, 4, "setDisplayPosition", "xPosition", -limit, limit, x) ||
        !frameCheckedInt(frame, 8, "setDisplayPosition", "yPosition", -limit, limit, y) ||
        !frameCheckedInt(frame, 12, "setDisplayPosition", "alignment", eTextAlignX_Left, eTextAlignX_Right,
                         alignment)) {
        return;
    }
    if (CGame::SMessage* const message = messageSlot(frameInt(frame, 0))) {
        message->x = static_cast<float>(x);
        message->y = static_cast<float>(y);
        message->alignX = static_cast<ETextAlignX>(alignment);
    }
}

void GameGlobals_setDisplaySize_proxy(void* frame)
{
    float size = 0.0f;
    if (!frameCheckedFloat(frame, 4, "setDisplaySize", "size", 0.0f, kMaxMessageSize, size)) {
        return;
    }
    if (CGame::SMessage* const message = messageSlot(frameInt(frame, 0))) {
        message->size = size;
    }
}

void GameGlobals_setDisplayBoxed_proxy(void* frame)
{
    if (CGame::SMessage* const message = messageSlot(frameInt(frame, 0))) {
        message->boxed = frameBool(frame, 4);
    }
}

// Any width of 0 or less means the message wraps at the screen's edge.
void GameGlobals_setDisplayMaxWidth_proxy(void* frame)
{
    float maxWidth = 0.0f;
    if (!frameCheckedFloat(frame, 4, "setDisplayMaxWidth", "maxWidth", -HUGE_VALF, kScriptNumberLimit, maxWidth)) {
        return;
    }
    if (CGame::SMessage* const message = messageSlot(frameInt(frame, 0))) {
        message->maxWidth = maxWidth;
    }
}

void GameGlobals_setDisplayLines_proxy(void* frame)
{
    if (CGame::SMessage* const message = messageSlot(frameInt(frame, 0))) {
        message->lineCount = frameInt(frame, 4);
    }
}

void GameGlobals_enableHUD_proxy(void* frame)
{
    if (gGameBase != nullptr) {
        gGameBase->hudOff = frameInt(frame, 0) == 0;
    }
}

void GameGlobals_quitLevel_proxy(void* /*frame*/)
{
    quitLevel = true;
    gLevelToLoad[0] = '\0';
    gSaveGameId = -1;
}

void GameGlobals_restartLevel_proxy(void* /*frame*/)
{
    restartLevel = true;
}

void GameGlobals_chainToLevel_proxy(void* frame)
{
    if (!chainToLevel(frameText(frame, 0), frameInt(frame, 4), frameBool(frame, 8))) {
        TalvoVirtualMachine::nativeFunctionException("chainToLevel - level name too long", eProcessTick_NativeFailure);
    }
}

void GameGlobals_GAME_isCoOp_proxy(void* frame)
{
    setFrameBool(frame, 0, GAME_isCoOp());
}

void GameGlobals_GAME_PassController_proxy(void* frame)
{
    GAME_PassController(frameInt(frame, 0));
}

void GameGlobals_GAME_CoOpPlayerCount_proxy(void* frame)
{
    setFrameInt(frame, 0, GAME_CoOpPlayerCount());
}

void GameGlobals_GAME_GetPlayerProfileIndex_proxy(void* frame)
{
    setFrameInt(frame, 0, GAME_GetPlayerProfileIndex(frameInt(frame, 4)));
}

void GameGlobals_GAME_SetPlayerProfileIndex_proxy(void* frame)
{
    GAME_SetPlayerProfileIndex(frameInt(frame, 0), frameInt(frame, 4));
}

void GameGlobals_GAME_Pause_proxy(void* frame)
{
    if (!frameBool(frame, 0)) {
        cPauseScreen::CloseForScript();
        return;
    }
    if (!cPauseScreen::ShowForScript()) {
        char position[256];
        TalvoVirtualMachine::currentScriptPosition(position);
        OSReport("GAME_Pause - no pause screen here (a menu level, or AllowPauseScreen not called); the game goes "
                 "on (script %s)\n", position[0] != '\0' ? position : "unknown");
    }
}

void GameGlobals_GAME_SetInExp_proxy(void* frame)
{
    GAME_SetInExp(frameInt(frame, 0), frameBool(frame, 4));
}

void GameGlobals_GAME_GetInExp_proxy(void* frame)
{
    setFrameBool(frame, 0, GAME_GetInExp(frameInt(frame, 4)));
}

void GameGlobals_GAME_HandleSkipToChallengeSelect_proxy(void* /*frame*/)
{
    CGame::HandleSkipToChallengeSelect();
}

void GameGlobals_GAME_GetPlayTutorial_proxy(void* frame)
{
    setFrameBool(frame, 0, gGame != nullptr && gGame->m_playTutorial);
}

void GameGlobals_GAME_CheckForAttractMode_proxy(void* /*frame*/)
{
    GAME_CheckForAttractMode();
}

void GameGlobals_cancelWalkToOnAllCharacters_proxy(void* /*frame*/)
{
    if (gGameBase == nullptr) {
        return;
    }
    for (CActor* actor = gGameBase->firstActor; actor != nullptr; actor = actor->nextInList) {
        CCharacter* const character = CCharacter::fromActor(actor);
        if (character != nullptr) {
            character->queueScriptWalkInfo(SScriptWalkInfo(), true);
        }
    }
}

// Frame: position (12), radius, colour (12), intensity, duration, ramp up, ramp down.
void GameGlobals_addLight_proxy(void* frame)
{
    if (gGame != nullptr) {
        gGame->addLight(frameVector(frame, 0), frameFloat(frame, 12), frameVector(frame, 16), frameFloat(frame, 28),
                        frameFloat(frame, 32), frameFloat(frame, 36), frameFloat(frame, 40));
    }
}

void GameGlobals_setGravity_proxy(void* frame)
{
    setGravity(frameVector(frame, 0));
}

void GameGlobals_resetGravity_proxy(void* /*frame*/)
{
    setGravity(kDefaultGravity);
}

void GameGlobals_fade_proxy(void* frame)
{
    if (gGame != nullptr) {
        gGame->fade(frameFloat(frame, 0), frameFloat(frame, 4), frameFloat(frame, 8), frameFloat(frame, 12),
                    frameFloat(frame, 16));
    }
}

void GameGlobals_cacheItem_proxy(void* frame)
{
    if (gGame == nullptr || gGame->m_itemDatabase == nullptr) {
        return;
    }
    char name[kItemNameSize];
    snprintf(name, sizeof name, "%s", frameText(frame, 0));
    for (char* c = name; *c != '\0'; ++c) {
        *c = static_cast<char>(gCharToLowerTable[static_cast<u8>(*c)]);
    }
    gGame->m_itemDatabase->MarkForCaching(tItemID(name));
}

void GameGlobals_setKioskMode_proxy(void* frame)
{
    g_KioskMode = frameBool(frame, 0);
}

void GameGlobals_GetDemoModeTimer_proxy(void* frame)
{
    setFrameFloat(frame, 0, 0.0f);
}

void GameGlobals_DisplayMotionPlusVideo_proxy(void* /*frame*/)
{
    DisplayMotionPlusVideo();
}

void GameGlobals_ShouldSkipIntroScreens_proxy(void* frame)
{
    setFrameBool(frame, 0, gSkipAllSplashScreen);
}

void GameGlobals_SkipIntroScreens_proxy(void* frame)
{
    gSkipAllSplashScreen = frameBool(frame, 0);
}

void GameGlobals_GetVersionNum_proxy(void* frame)
{
    setFrameText(frame, 0, gVersionTag);
}

struct SGameFunction {
    const char* declaration;
    TalvoNativeFunction proxy;
};

const SGameFunction kGameFunctions[] = {
    {"void animation()", GameGlobals_nothing_proxy},
    {"void goal()", GameGlobals_nothing_proxy},
    {"void channels()", GameGlobals_nothing_proxy},
    {"void team()", GameGlobals_nothing_proxy},
    {"void clearDebug()", GameGlobals_nothing_proxy},
    {"void display(string text, float duration = -1.0, int slot = 0)", GameGlobals_display_proxy},
    {"void setDisplayColor(int slot, float red, float green, float blue)", GameGlobals_setDisplayColor_proxy},
    {"void setDisplayPosition(int slot, int xPosition, int yPosition, ETextAlignX alignment)",
     GameGlobals_setDisplayPosition_proxy},
    {"void setDisplaySize(int slot, float size)", GameGlobals_setDisplaySize_proxy},
    {"void setDisplayBoxed(int slot, bool boxed = true)", GameGlobals_setDisplayBoxed_proxy},
    {"void setDisplayMaxWidth(int slot, float maxWidth = -1.0)", GameGlobals_setDisplayMaxWidth_proxy},
    {"void setDisplayLines(int slot, int numLines = 3)", GameGlobals_setDisplayLines_proxy},
    {"void awardAchievement(int achievementId)", GameGlobals_nothing_proxy},
    {"void enableHUD(int flag)", GameGlobals_enableHUD_proxy},
    {"void quitLevel()", GameGlobals_quitLevel_proxy},
    {"void restartLevel()", GameGlobals_restartLevel_proxy},
    {"void chainToLevel(String levelName, int numPlayers = 1, bool isCoOp = false)", GameGlobals_chainToLevel_proxy},
    {"bool GAME_isCoOp()", GameGlobals_GAME_isCoOp_proxy},
    {"void GAME_PassController(int aNextPlayer)", GameGlobals_GAME_PassController_proxy},
    {"int GAME_CoOpPlayerCount()", GameGlobals_GAME_CoOpPlayerCount_proxy},
    {"int GAME_GetPlayerProfileIndex(int player)", GameGlobals_GAME_GetPlayerProfileIndex_proxy},
    {"void GAME_SetPlayerProfileIndex(int player, int profileIndex)",
     GameGlobals_GAME_SetPlayerProfileIndex_proxy},
    {"void GAME_Pause(bool paused)", GameGlobals_GAME_Pause_proxy},
    {"void GAME_SetInExp(int player, bool inExperience)", GameGlobals_GAME_SetInExp_proxy},
    {"bool GAME_GetInExp(int player)", GameGlobals_GAME_GetInExp_proxy},
    {"void GAME_HandleSkipToChallengeSelect()", GameGlobals_GAME_HandleSkipToChallengeSelect_proxy},
    {"bool GAME_GetPlayTutorial()", GameGlobals_GAME_GetPlayTutorial_proxy},
    {"void GAME_CheckForAttractMode()", GameGlobals_GAME_CheckForAttractMode_proxy},
    {"void cancelWalkToOnAllCharacters()", GameGlobals_cancelWalkToOnAllCharacters_proxy},
    {"void saveCheckpoint()", GameGlobals_nothing_proxy},
    {"void defineCheckpoint(string functionName, string checkpointName)", GameGlobals_nothing_proxy},
    {"void loadCheckpoint(string checkpointName)", GameGlobals_nothing_proxy},
    {"void addLight(vector pos, float radius, vector rgb, float intensity, float duration, float rampUp = 0.0, "
     "float rampDown = 0.0)",
     GameGlobals_addLight_proxy},
    {"void setGravity(vector v)", GameGlobals_setGravity_proxy},
    {"void resetGravity()", GameGlobals_resetGravity_proxy},
    {"void fade(float opacity, float r, float g, float b, float duration)", GameGlobals_fade_proxy},
    {"void performAutosave()", GameGlobals_nothing_proxy},
    {"void cacheItem(string itemName)", GameGlobals_cacheItem_proxy},
    {"void interactWithAButton(bool canInteract)", GameGlobals_nothing_proxy},
    {"void enablePlayer2(bool enabled)", GameGlobals_nothing_proxy},
    {"void enableShadowDraw(bool canDrawShadows)", GameGlobals_nothing_proxy},
    {"void setKioskMode(bool wantKioskMode)", GameGlobals_setKioskMode_proxy},
    {"float GetDemoModeTimer()", GameGlobals_GetDemoModeTimer_proxy},
    {"void DisplayMotionPlusVideo()", GameGlobals_DisplayMotionPlusVideo_proxy},
    {"bool ShouldSkipIntroScreens()", GameGlobals_ShouldSkipIntroScreens_proxy},
    {"void SkipIntroScreens(bool a_bSkip)", GameGlobals_SkipIntroScreens_proxy},
    {"string GetVersionNum()", GameGlobals_GetVersionNum_proxy},
};

}  // namespace

void GameGlobals::initClass()
{
    for (const SGameFunction& function : kGameFunctions) {
        TalvoVirtualMachine::exportNativeFunction(nullptr, function.declaration, function.proxy);
    }
}

void DisplayMotionPlusVideo()
{
    VISetBlack(TRUE);
    presentClearedFrames(1);
    OSExecl("/sys/mpls_movie/player.dol", "USER_DATA", "", "ASPECT_RATIO_AUTO", nullptr);
}

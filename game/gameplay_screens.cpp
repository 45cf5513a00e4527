/*
 * Routes button presses, draws the HUD and holds the game in pause. A press reaching the gameplay
 * screen is tried against its own controls, then offered to the HUD, and last raised as a button
 * event. The HUD and pause screens go on and off the screen manager's global stack through static
 * calls, and what each one switches on or off hangs on vSetActive. Closing the pause screen takes
 * two steps: a handler sets a request flag, and the next update takes the screen off the stack.
 * The pausing player and the pausing script thread are static, so they are shared by everything
 * that opens the screen.
 */
#include "game/gameplay_screens.h"

#include "anim/da_rirovedev.h"
#include "cooking/engine_utils.h"
#include "cooking/interaction/input_events.h"
#include "cooking/interaction/interact_manager.h"
#include "entity/entity.h"
#include "foundation/strings/string_utils.h"
#include "game/actionscript_bindings.h"
#include "game/game.h"
#include "game/script_sprite_screen.h"
#include "game/game_qv.h"
#include "game/talvo_bindings.h"
#include "platform/input/controller.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "sdk/os/os.h"
#include "ui/elements/conversation_mgr.h"
#include "ui/screens/game_screens.h"
#include "ui/screens/screen_manager.h"

const cHashedString<5> cHUDScreen::s_screenID("cHUDScreen");
const cHashedString<5> cGameplayScreen::s_screenID("cGameplayScreen");
const cHashedString<5> cPauseScreen::s_screenID("cPauseScreen");
const char* const cPauseScreen::kMovieTag = "pause_screen";
std::set<int> cGameplayScreen::s_supportedControls;
bool cPauseScreen::s_AllowPauseScreen = false;
int cPauseScreen::s_playerInteractingWithPause = 0;
int cPauseScreen::s_pausingThread = 0;

namespace {

// The logical control that toggles the cheat flag; the control table gives it no name.
const int kControlCheat = 33;

// Null while there is no game, so callers test the result and skip their work.
cScreenManager* screenManager()
{
    return gGame != nullptr ? gGame->m_screenManager : nullptr;
}

const SController* physicalController(int player)
{
    return gGame != nullptr ? gGame->getPlayerPhysicalController(player) : nullptr;
}

// A player without a controller counts as having the pointer off.
bool pointerOn(int player)
{
    const SController* const controller = physicalController(player);
    return controller != nullptr && controller->isPointerOn();
}

// False, with x and y untouched, when there is no interact manager. The aim query also yields a
// rotation, which is dropped here.
bool cursorPosition(int player, float& x, float& y)
{
    float rotation = 0.0f;
    if (cInteractManager::instance == nullptr) {
        return false;
    }
    cInteractManager::instance->GetPlayerAimPos(player, x, y, rotation);
    return true;
}

void setFullScreenCursor(int player, bool fullScreen)
{
    if (cInteractManager::instance != nullptr) {
        cInteractManager::instance->SetPlayerIsFullScreen(player, fullScreen);
    }
}

void setPointerActive(int player, bool active)
{
    if (cScreenManager* const screens = screenManager()) {
        screens->SetPointerActive(player, active);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The HUD

void cHUDScreen::Show()
{
    if (cScreenManager* const screens = screenManager()) {
        screens->PushScreen(s_screenID, false, cScreenManager::kGlobalStack);
    }
}

void cHUDScreen::Hide()
{
    if (cScreenManager* const screens = screenManager()) {
        screens->RemoveScreenFromStack(s_screenID, false, cScreenManager::kGlobalStack);
    }
}

void cHUDScreen::vUpdateScreen(float dt)
{
    ActionScript::Update(dt);
    for (int player = 0; player < cScreenManager::kPlayerCount; ++player) {
        float x = 0.0f;
        float y = 0.0f;
        if (pointerOn(player) && cursorPosition(player, x, y)) {
            m_elements.HandlePointerMovement(x, y, player);
        }
    }
    for (iScreenElement* element : m_elements.m_elements) {
        element->vUpdateElement(dt);
    }
}

void cHUDScreen::vRenderScreen()
{
    ActionScript::Render();
    // Hero 0 alone decides whether objectives and elements are drawn: it must exist and be a
    // CDARirovedev, and neither hudOff nor the letterbox may be set. The movies above are drawn
    // regardless.
    CCharacter* const hero = gHeroList[0].GetHeroCharacter();
    const bool heroIsChef =
        hero != nullptr && CEntity::cast(hero, CDARirovedev::registryEntry.nameHash) != nullptr;
    if (!heroIsChef || gGame == nullptr || gGame->hudOff || gGame->letterboxMode != 0) {
        return;
    }
    gHeroList[0].m_objectives.RenderHUDObjectives();
    // Read a second time, so a HUD switched off while the objectives are being drawn loses its
    // elements in the same frame.
    if (gGame->hudOff) {
        return;
    }
    for (iScreenElement* element : m_elements.m_elements) {
        element->vRenderElement();
    }
}

void cHUDScreen::vSetActive(bool active)
{
    for (iScreenElement* element : m_elements.m_elements) {
        element->vSetActive(active);
    }
}

bool cHUDScreen::vHandleButtonPress(int player, int control, EGameButtonState state)
{
    if (!pointerOn(player) || (control != eControlInteract && control != eControlGrab)) {
        return false;
    }
    float x = 0.0f;
    float y = 0.0f;
    cursorPosition(player, x, y);
    if (ActionScript::ClickButton(player, state)) {
        return true;
    }
    return m_elements.HandleClick(player, x, y, state);
}

// Asks the elements alone, not the movies, and stops at the first one that is hit.
bool cHUDScreen::vIsPointerOverElement(float x, float y, int player) const
{
    for (const iScreenElement* element : m_elements.m_elements) {
        if (element->vIsPointerOverElement(x, y, player)) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Gameplay

cGameplayScreen::cGameplayScreen(cHUDScreen* hud) : m_hud(hud)
{
    // The set is static, so the first gameplay screen built fills it and later ones find it ready.
    if (s_supportedControls.empty()) {
        s_supportedControls = {eControlActionLeft, eControlActionDown, eControlActionRight, eControlActionUp,
                               eControlJump,       eControlClick,      eControlOk,          eControlGrab,
                               eControlInteract,   eControlNavMenu,    eControlFastForward, eControlQuickMenu1};
    }
}

void cGameplayScreen::vRenderScreen()
{
    CConversationMgr::RenderSentence();
}

// The script sprites and the HUD go up and down together with this screen. Cheating is switched
// off at each activation, so a flag toggled earlier has to be set again.
void cGameplayScreen::vSetActive(bool active)
{
    if (active) {
        cScriptSpriteNonModalScreen::Show();
        SetCheating(false);
        if (m_hud != nullptr) {
            cHUDScreen::Show();
        }
        return;
    }
    cScriptSpriteNonModalScreen::Hide();
    if (m_hud != nullptr) {
        cHUDScreen::Hide();
    }
}

bool cGameplayScreen::vHandleButtonPress(int player, int control, EGameButtonState state)
{
    // The debug, pause and cheat controls act on the press alone. Their other states return false
    // at once, so letting go of pause, for example, reaches neither the HUD nor the button events.
    const bool pressed = state == eGameButtonState_Down;
    if (control == eControlDebug) {
        if (pressed && gGame != nullptr) {
            gGame->toggleSlew();
        }
        return pressed;
    }
    if (control == eControlPause) {
        // A menu level leaves the press unhandled. Elsewhere it counts as handled even when Show
        // refuses because scripts have not allowed the pause screen.
        if (!pressed || (gGame != nullptr && gGame->IsMenuLevel())) {
            return false;
        }
        cPauseScreen::Show(player);
        return true;
    }
    if (control == kControlCheat) {
        if (pressed) {
            SetCheating(!IsCheating());
        }
        return pressed;
    }
    if (m_hud != nullptr && m_hud->vHandleButtonPress(player, control, state)) {
        return true;
    }
    // The state travels with the event and is not filtered, so listeners hear releases as well as
    // presses and must check m_state themselves.
    if (s_supportedControls.count(control) != 0 && cEventManager::m_Instance != nullptr) {
        cButtonEventData event;
        event.m_player = player;
        event.m_control = control;
        event.m_state = state;
        cEventManager::m_Instance->TriggerEvent(event);
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Pause

cPauseScreen::cPauseScreen()
    : m_closeRequest(false),
      m_savedPointerOn(),
      m_savedFullScreen(),
      m_buttonListener(*this, &cPauseScreen::HandleUIButton),
      m_firstFrame(false)
{
}

void cPauseScreen::Show(int player)
{
    cScreenManager* const screens = screenManager();
    if (!s_AllowPauseScreen || screens == nullptr) {
        return;
    }
    // Stored before the push: the opening sound and the cursor swap on the first frame both read
    // it.
    s_playerInteractingWithPause = player;
    screens->PushScreen(s_screenID, true, cScreenManager::kGlobalStack);
}

bool cPauseScreen::ShowForScript()
{
    cScreenManager* const screens = screenManager();
    if (!s_AllowPauseScreen || screens == nullptr || gGame == nullptr || gGame->IsMenuLevel()) {
        return false;
    }
    // A screen that is already up is not pushed twice, and the player who opened it stays the
    // pauser. The calling thread is still recorded below, so the latest script to ask becomes the
    // one that paused.
    if (!screens->IsScreenOnStack(s_screenID, true, cScreenManager::kGlobalStack)) {
        Show(0);
    }
    const int thread = TalvoVirtualMachine::currentThreadIndex;
    // With no valid current thread the earlier handle stays as it is, and the call still returns
    // true because the screen was asked for.
    if (thread >= 0 && thread < TalvoVirtualMachine::kMaxThreads && TalvoVirtualMachine::threadList != nullptr) {
        s_pausingThread = TalvoVirtualMachine::threadList[thread].handle;
    }
    return true;
}

int cPauseScreen::ScriptThreadThatPaused()
{
    const cScreenManager* const screens = screenManager();
    // The stack is checked first, so a handle is reported only while the screen is really up.
    if (screens == nullptr || !screens->IsScreenOnStack(s_screenID, true, cScreenManager::kGlobalStack)) {
        return 0;
    }
    return s_pausingThread;
}

void cPauseScreen::CloseForScript()
{
    cScreenManager* const screens = screenManager();
    if (screens != nullptr && screens->IsScreenOnStack(s_screenID, true, cScreenManager::kGlobalStack)) {
        // No GAME_Pause(false) is needed on this path, since the screen clears the pause itself
        // when it is deactivated.
        screens->RemoveScreenFromStack(s_screenID, true, cScreenManager::kGlobalStack);
        return;
    }
    GAME_Pause(false);
}

bool cPauseScreen::HandleUIButton(const cUIButtonPressEvent& event)
{
    if (__kvo_stricmp(event.m_button, "resume the game") == 0) {
        m_closeRequest = true;
    } else if (__kvo_stricmp(event.m_button, "quit the game") == 0) {
        m_closeRequest = true;
        // The level change is requested at once, while the screen itself goes at its next update.
        chainToLevel(CGame::ProjectSpecificGetDemoLevelName(), 1, false);
    }
    return true;
}

void cPauseScreen::vCacheTextures()
{
    m_openSound.cache("UI_Pause_Menu_In", true);
    m_closeSound.cache("UI_Back", true);
}

void cPauseScreen::vUpdateScreen(float dt)
{
    // The pause button and the movie's buttons merely set the flag, so the screen leaves the stack
    // here and not in the middle of their handlers. The flag stays set until the next opening
    // clears it.
    if (m_closeRequest) {
        if (cScreenManager* const screens = screenManager()) {
            screens->RemoveScreenFromStack(s_screenID, true, cScreenManager::kGlobalStack);
        }
    }
    ActionScript::Update(dt);
}

void cPauseScreen::vRenderScreen()
{
    if (m_firstFrame) {
        const cScreenManager* const screens = screenManager();
        // All four players are saved before any cursor is changed. Saving after the swap below
        // would make closing the screen restore the pause state instead of the state of play.
        for (int player = 0; player < kPlayerCount; ++player) {
            m_savedPointerOn[player] = screens != nullptr && screens->IsPointerActive(player);
            m_savedFullScreen[player] =
                cInteractManager::instance != nullptr && cInteractManager::instance->IsPlayerFullScreen(player);
        }
        const int pauser = s_playerInteractingWithPause;
        setFullScreenCursor(pauser, true);
        setPointerActive(pauser, true);
        // Two players share the screen; whoever else opened the pause has no partner to hide.
        if (pauser == 0 || pauser == 1) {
            // The other player is 1 - pauser: 1 when player 0 paused, 0 when player 1 did. For a
            // pauser of 2 or 3 this would give a negative index, hence the test above.
            setFullScreenCursor(1 - pauser, false);
            setPointerActive(1 - pauser, false);
        }
        m_firstFrame = false;
    }
    ActionScript::Render();
}

void cPauseScreen::vSetActive(bool active)
{
    // Runs on closing as well as on opening, before anything else changes.
    StopAllInteractions();
    if (active) {
        // The movie's button events are taken even while the screen is down, so an old request may
        // be waiting. Left set, it would close the screen at its first update.
        m_closeRequest = false;
        // The swap waits for the first drawn frame, and the flag also tells the closing branch
        // whether there is anything saved to restore.
        m_firstFrame = true;
        m_openSound.start(s_playerInteractingWithPause);
        GAME_Pause(true);
        // Without its movie the screen draws nothing: the game stands still until Plus (or the script that
        // paused) closes it, which a player cannot tell from a hang.
        static bool s_saidNoMovie = false;
        // Reported once per run, however often the screen opens without its movie.
        if (!ActionScript::IsLoaded(kMovieTag) && !s_saidNoMovie) {
            s_saidNoMovie = true;
            OSReportError("The pause screen is open, but no movie \"%s\" is loaded to show it: the game stands "
                          "still, showing nothing, until Plus or the script that paused closes it",
                          kMovieTag);
        }
        ActionScript_Invoke(kMovieTag, "IV_ShowPauseScreen");
        return;
    }
    // Cleared so that a later pause opened by a button is not credited to the script that paused
    // last time.
    s_pausingThread = 0;
    m_closeSound.start(0);
    // Nothing was saved when the screen closes before its first frame was drawn: the cursors were
    // never swapped.
    if (!m_firstFrame) {
        for (int player = 0; player < kPlayerCount; ++player) {
            setPointerActive(player, m_savedPointerOn[player]);
            setFullScreenCursor(player, m_savedFullScreen[player]);
        }
    }
    // Dropped even if no frame was drawn, so that a later draw does not swap the cursors without a
    // new opening.
    m_firstFrame = false;
    GAME_Pause(false);
    ActionScript_Invoke(kMovieTag, "IV_HidePauseScreen");
}

bool cPauseScreen::vHandleButtonPress(int /*player*/, int control, EGameButtonState state)
{
    if (control == eControlPause && state == eGameButtonState_Down) {
        m_closeRequest = true;
        return true;
    }
    return false;
}

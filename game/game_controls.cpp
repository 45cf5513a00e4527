// The game object's share of the players' input: their logical controls, the controller warnings at
// the start of every frame, the cinematic skip and the letterbox announcement.
#include "game/game.h"
#include "game/game_qv.h"
#include "ui/screens/game_screens.h"

#include "anim/character.h"
#include "cooking/engine_utils.h"
#include "game/level_indicator.h"
#include "game/menu_controller.h"
#include "platform/input/controller.h"
#include "platform/input/controls.h"
#include "platform/time/clock.h"
#include "render/gx/home_menu.h"
#include "script/debug/debug_keys.h"
#include "script/events/common_events.h"
#include "script/events/event_manager.h"
#include "ui/screens/screen_manager.h"

#include <cstring>

bool g_KioskMode = false;
float s_tweakCinematSkipWait = 2.0f;
bool g_bShowingNoController = false;
bool g_bShowingNoNunchuk = false;
bool g_bShowingBattery = false;
bool g_bBatteryLowDisabled = false;
int g_CountdownToReleaseLowBatt = 0;

namespace {

// The game uses two remotes at most; a third and a fourth are sent away.
constexpr int kFirstUnusedRemote = 2;
// After the loading screen the players get this long to pick their remotes up.
constexpr u32 kLoadingGraceMs = 5000;
constexpr int kLowBatteryReleaseFrames = 30;
// The dialog kind the error dialog shows for type 4.
constexpr int kErrorTypeDialogKind3 = 4;
constexpr int kErrorDialogKindNone = 5;
constexpr int kKeyEnterExtended = 0x11C;
// Buttons that dismiss the low-battery warning: A, B and + in both of the remote's mappings.
const int kBatteryDismissRecords[] = {kButtonA, kButtonB, kButtonPlus, kButtonA2, kButtonB2};

bool validPlayer(int player)
{
    return player >= 0 && player < CGame::kPlayerControlCount;
}

bool heroSlotHasActor(int slot)
{
    return gHeroList[slot].GetHeroCharacter() != nullptr;
}

// Reads and clears a press record.
bool takePress(SController& controller, int button)
{
    if (controller.pressEdge[button] == 0) {
        return false;
    }
    controller.pressEdge[button] = 0;
    return true;
}

struct SControllerFindings {
    bool noRemote;
    bool noNunchuk;
    bool lowBattery;
    int player;
};

SControllerFindings examineRemotes()
{
    SControllerFindings findings = {false, false, false, 0};
    const int remotes = CGame::GetNumPlayers();
    for (int i = 0; i < remotes; ++i) {
        findings.noRemote |= !wiiPadIsActive(i);
    }
    if (findings.noRemote) {
        findings.player = wiiPadIsActive(0) ? 1 : 0;
        return findings;
    }
    for (int i = 0; i < remotes; ++i) {
        findings.noNunchuk |= wiiPadIsActive(i) && !wiiPadHasNunchuk(i);
    }
    if (findings.noNunchuk) {
        findings.player = wiiPadIsActive(0) && wiiPadHasNunchuk(0) ? 1 : 0;
        return findings;
    }
    for (int i = 0; i < remotes; ++i) {
        if (wiiPadIsActive(i) && wiiPadBattIsLow(i)) {
            findings.lowBattery = true;
            findings.player = i;
        }
    }
    return findings;
}

bool batteryWarningDismissed()
{
    for (SController& controller : gController) {
        for (const int record : kBatteryDismissRecords) {
            if (takePress(controller, record)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

void CGame::initPlayerControls()
{
    for (SControls& controls : m_controls) {
        for (SGameControl& control : controls.controls) {
            control.reset();
        }
        controls.reset();
    }
    m_controllerError = eControllerError_None;
    m_controllerErrorKind = kErrorDialogKindNone;
    m_controllerErrorPlayer = 0;
    m_cinematSkipTimer = 0.0f;
    m_slewMode = false;
    resetScreenFade();
    defaultControls();
    for (int player = 0; player < kPlayerControlCount; ++player) {
        setPlayerPhysicalControllerPort(player, player);
    }
}

// --- Player controls ------------------------------------------------------------------------------

void CGame::defaultControls()
{
    for (SControls& controls : m_controls) {
        controls.defaultControls();
    }
}

void CGame::debounceControls(bool keepPressRecords)
{
    if (!keepPressRecords) {
        for (SController& controller : gController) {
            memset(controller.pressEdge, 0, sizeof(controller.pressEdge));
        }
    }
    for (int slot = 0; slot < kMaxHeroes; ++slot) {
        if (heroSlotHasActor(slot)) {
            m_controls[slot].debounceAll();
        }
    }
}

void CGame::resetControls()
{
    for (int slot = 0; slot < kMaxHeroes; ++slot) {
        if (slot < gHeroCount || gHeroList[slot].m_flag) {
            m_controls[slot].resetAll();
        }
    }
}

void CGame::setPlayerPhysicalControllerPort(int player, int port)
{
    if (validPlayer(player)) {
        m_controls[player].physicalPort = port;
    }
}

int CGame::getPlayerPhysicalControllerPort(int player)
{
    return validPlayer(player) ? m_controls[player].physicalPort : -1;
}

SController* CGame::getPlayerPhysicalController(int player)
{
    return validPlayer(player) ? m_controls[player].getPhysicalController() : nullptr;
}

void CGame::processPlayerControls()
{
    if (engineMenuActive()) {
        debounceControls(true);
        return;
    }
    for (int slot = 0; slot < kMaxHeroes; ++slot) {
        if (heroSlotHasActor(slot)) {
            m_controls[slot].process(slot, frameTime);
        }
    }
}

// --- Controller notifications ---------------------------------------------------------------------

cErrorDialogScreen* CGame::errorDialog() const
{
    if (m_screenManager == nullptr) {
        return nullptr;
    }
    return static_cast<cErrorDialogScreen*>(m_screenManager->GetScreenByScreenID(cErrorDialogScreen::s_screenID));
}

void CGame::ShowControllerError(int type, int player)
{
    if (type == m_controllerError && player == gLastPlayerIndex_Error) {
        return;
    }
    if (m_controllerError != eControllerError_None) {
        ClearControllerError();
    }
    gLastPlayerIndex_Error = player;
    m_controllerError = type;
    if (type >= eControllerError_NoRemote && type <= eControllerError_LowBattery) {
        m_controllerErrorKind = type;
        m_controllerErrorPlayer = player;
    } else if (type == kErrorTypeDialogKind3) {
        m_controllerErrorKind = 3;
        m_controllerErrorPlayer = player;
    } else {
        m_controllerErrorKind = kErrorDialogKindNone;
        m_controllerErrorPlayer = 0;
    }
    if (cErrorDialogScreen* const dialog = errorDialog()) {
        dialog->Show(m_controllerErrorKind, m_controllerErrorPlayer);
    }
}

void CGame::ClearControllerError()
{
    if (m_controllerError == eControllerError_None) {
        return;
    }
    m_controllerError = eControllerError_None;
    m_controllerErrorKind = kErrorDialogKindNone;
    gLastPlayerIndex_Error = -1;
    if (cErrorDialogScreen* const dialog = errorDialog()) {
        dialog->Hide();
    }
}

void CGame::putControllerErrorAwayForNextLevel()
{
    if (m_controllerError == eControllerError_None) {
        return;
    }
    ClearControllerError();
    g_bShowingNoController = false;
    g_bShowingNoNunchuk = false;
    g_bShowingBattery = false;
    g_CountdownToReleaseLowBatt = 0;
    g_PadStateChange = true;
}

void CGame::resetScreenFade()
{
    m_fadeTargetColor = 0;
    m_fadeCurrentColor = 0;
    m_fadeTimeLeft = 0.0f;
}

bool CGame::isGamePaused() const
{
    return m_screenManager != nullptr ? m_screenManager->ShouldPauseGame() : m_paused;
}

bool CGame::handleNotifications()
{
    if (CWiiHomeMenu::Update()) {
        CWiiHomeMenu::Render();
        return false;
    }
    for (int remote = kFirstUnusedRemote; remote < kControllerCount; ++remote) {
        if (wiiPadIsActive(remote)) {
            wiiDisconnectPad(remote);
        }
    }
    if (g_KioskMode) {
        return true;
    }
    if (m_controllerError == eControllerError_None && gLevelIndicator != nullptr) {
        const u32 sinceStop = getTimeMs() - gLevelIndicator->getStopTime();
        if (sinceStop < kLoadingGraceMs) {
            return true;
        }
    }
    SControllerFindings findings = {false, false, false, 0};
    if (g_PadStateChange || m_controllerError != eControllerError_None) {
        g_PadStateChange = false;
        findings = examineRemotes();
    }
    if (findings.noRemote) {
        g_bShowingNoController = true;
        g_bShowingNoNunchuk = false;
        g_bShowingBattery = false;
        ShowControllerError(eControllerError_NoRemote, findings.player);
    } else if (findings.noNunchuk) {
        g_bShowingNoController = false;
        g_bShowingNoNunchuk = true;
        g_bShowingBattery = false;
        ShowControllerError(eControllerError_NoNunchuk, findings.player);
    } else if (findings.lowBattery && !g_bBatteryLowDisabled) {
        g_bShowingNoController = false;
        g_bShowingNoNunchuk = false;
        g_bShowingBattery = true;
        ShowControllerError(eControllerError_LowBattery, findings.player);
    } else {
        g_bShowingNoController = false;
        g_bShowingNoNunchuk = false;
        ClearControllerError();
    }
    if (g_bShowingBattery) {
        if (g_CountdownToReleaseLowBatt == 0) {
            if (batteryWarningDismissed()) {
                g_CountdownToReleaseLowBatt = kLowBatteryReleaseFrames;
                return false;
            }
        } else if (--g_CountdownToReleaseLowBatt == 0) {
            ClearControllerError();
            g_bBatteryLowDisabled = true;
            g_bShowingBattery = false;
        }
    }
    if (g_bShowingNoController || g_bShowingNoNunchuk || g_bShowingBattery) {
        resetScreenFade();
        return false;
    }
    return true;
}

// --- Cinematic skip and letterbox -----------------------------------------------------------------

void CGame::processKeys()
{
    if (gHeroCount == 0) {
        return;
    }
    const CActor* hero = gHeroList[0].GetHeroCharacter();
    const int player = hero != nullptr ? hero->getLocalPlayerIndex() : -1;
    if (player < 0) {
        return;
    }
    SController* controller = getPlayerPhysicalController(player);
    const bool menuActive = engineMenuActive();
    gKey->allowExtendedKeys(!m_slewMode && !menuActive ? 1 : 0);
    if (menuActive) {
        return;
    }
    if (letterboxMode == 0) {
        m_cinematSkipTimer = 0.0f;
        return;
    }
    m_cinematSkipTimer += frameTime;
    if (m_cinematSkipTimer <= s_tweakCinematSkipWait) {
        return;
    }
    // The keyboard skips as well when the player has no remote.
    bool requested = controller != nullptr && takePress(*controller, kButtonA2);
    requested = requested || gKey->debounce(kKeyEnter) != 0;
    requested = requested || gKey->debounce(kKeyEnterExtended) != 0;
    if (requested && skipCinematic()) {
        gameLoopGo(false, false);
        m_cinematSkipTimer = 0.0f;
        setLetterboxMode(0);
    }
}

void CGame::setLetterboxMode(int mode)
{
    if (mode != 0) {
        debounceControls(false);
    }
    CGameBase::setLetterboxMode(mode);
    if (m_eventManager != nullptr) {
        if (letterboxMode != 0) {
            m_eventManager->TriggerEvent(cCinematBeginEvent());
        } else {
            m_eventManager->TriggerEvent(cCinematEndEvent());
        }
    }
    m_cinematSkipTimer = 0.0f;
}

bool CGame::canSkipCinematic()
{
    return !isGamePaused() && CGameBase::canSkipCinematic();
}

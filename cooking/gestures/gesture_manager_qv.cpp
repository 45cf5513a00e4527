#include "cooking/gestures/gesture_manager_qv.h"

#include "platform/input/controller.h"
#include "render/gx/home_menu.h"
#include "script/builtins/native_frame.h"
#include "script/tweaks/global_var_table.h"
#include "ui/screens/screen_game_hooks.h"
#include "ui/screens/screen_manager.h"

#include <cmath>

const cHashedString<0> cListenForGestureEventData::s_EventID("cListenForGestureEventData::s_EventID");

namespace {

const char* const kCategory = "Gestures";

// Only the debug graphs would read these; the graphs are not drawn on this host.
bool s_tweakDrawXAccel = false;
bool s_tweakDrawYAccel = false;
bool s_tweakDrawXYAccel = false;
// Registered for tweak files that hold them; nothing depends on them.
bool s_tweakDoMouseDampening = true;
float s_tweakDoMouseDampeningStep = 0.15f;

// A remote accelerating by at least this much over gravity counts as strongly accelerated.
constexpr float kShakeAccelerationExcess = 0.75f;
// Radians a second: a turn of the strong acceleration at least this fast is a change of direction.
constexpr float kShakeTurnRate = 75.0f;
constexpr float kShakeHoldTime = 0.25f;

CVector toVector(const KPADVec3& v)
{
    return CVector(v.x, v.y, v.z);
}

bool anyPlayerHoldsPlus()
{
    for (const SController& controller : gController) {
        if (controller.buttonState[kButtonPlus] != 0) {
            return true;
        }
    }
    return false;
}

void switchGesture(const void* frame, bool enable)
{
    if (cEventManager::m_Instance == nullptr) {
        return;
    }
    const cListenForGestureEventData event(frameInt(frame, 4), frameInt(frame, 0), enable);
    cEventManager::m_Instance->TriggerEvent(event);
}

// Frame: gesture, controller.
void enableGestureProxy(void* frame)
{
    switchGesture(frame, true);
}

// Frame: gesture, controller.
void disableGestureProxy(void* frame)
{
    switchGesture(frame, false);
}

}  // namespace

bool iGestureManager::HasValidData(const KPADStatus& status)
{
    const u8 format = status.data_format;
    return status.wpad_err == 0 && format != WPAD_FMT_CORE && format != WPAD_FMT_FREESTYLE &&
           format != WPAD_FMT_CLASSIC;
}

bool iGestureManager::UpdateShaking(const CVector& acceleration, sShakeData& data, float dt)
{
    bool changed = false;
    data.m_shakeTimer += dt;
    if (data.m_shaking && data.m_shakeTimer >= kShakeHoldTime) {
        data.m_shaking = false;
        changed = true;
    }
    const float m = acceleration.length();
    if (m - 1.0f >= kShakeAccelerationExcess) {
        const CVector u = acceleration * (1.0f / m);
        const float rate = acosf(u.dotProduct(data.m_lastDirection)) / dt;
        if (rate >= kShakeTurnRate) {
            if (!data.m_shaking && data.m_shakeTimer < kShakeHoldTime) {
                data.m_shaking = true;
                changed = true;
            }
            data.m_shakeTimer = 0.0f;
        }
        data.m_lastDirection = u;
    }
    return changed;
}

void iGestureManager::vUpdateGestures(int player, const KPADStatus& status, float dt)
{
    if (!HasValidData(status) || player < 0 || player >= kControllerCount) {
        return;
    }
    sShakeData& remote = m_remoteShake[player];
    if (UpdateShaking(toVector(status.acc), remote, dt)) {
        if (remote.m_shaking) {
            vStartShaking(player);
        } else {
            vStopShaking(player);
        }
    }
    sShakeData& nunchuk = m_nunchukShake[player];
    if (status.dev_type == WPAD_DEV_FREESTYLE) {
        if (UpdateShaking(toVector(status.fs.acc), nunchuk, dt)) {
            if (nunchuk.m_shaking) {
                vStartShakingNunchuk(player);
            } else {
                vStopShakingNunchuk(player);
            }
        }
    } else if (nunchuk.m_shaking) {
        vStopShakingNunchuk(player);
        nunchuk = sShakeData();
    }
}

cGestureManagerQV::cGestureManagerQV()
    : m_changeListener(*this, &cGestureManagerQV::HandleChangeGesture), m_historyIndex(0), m_historyX(), m_historyY()
{
}

bool cGestureManagerQV::UpdatesBlocked()
{
    const cScreenManager* const manager = gScreenGameHooks.screenManager();
    const bool modalBlocks = manager != nullptr && manager->GlobalModalBlockingUpdates();
    return modalBlocks || CWiiHomeMenu::IsShowing();
}

void cGestureManagerQV::vUpdateGestures(int player, const KPADStatus& status, float dt)
{
    if (!HasValidData(status) || player < 0 || player >= kControllerCount) {
        return;
    }
    if (gScreenGameHooks.gamePaused() || anyPlayerHoldsPlus()) {
        return;
    }
    if (gScreenGameHooks.hasGame() && UpdatesBlocked()) {
        m_trackers[player].Reset();
        return;
    }
    m_trackers[player].Update(player, status, dt);
    m_historyX[m_historyIndex] = status.acc.x;
    m_historyY[m_historyIndex] = status.acc.y;
    m_historyIndex = (m_historyIndex + 1) % kHistoryLength;
    iGestureManager::vUpdateGestures(player, status, dt);
}

bool cGestureManagerQV::HandleChangeGesture(const cListenForGestureEventData& event)
{
    if (static_cast<unsigned>(event.m_controller) < static_cast<unsigned>(kControllerCount)) {
        m_trackers[event.m_controller].TrackGesture(event.m_gesture, event.m_enable);
    }
    return true;
}

void InitGestureTweaks()
{
    gGVars->insertBool(kCategory, "Draw X Accel", &s_tweakDrawXAccel);
    gGVars->insertBool(kCategory, "Draw Y Accel", &s_tweakDrawYAccel);
    gGVars->insertBool(kCategory, "Draw X + Y Accel", &s_tweakDrawXYAccel);
    gGVars->insertBool(kCategory, "Do Mouse Dampening", &s_tweakDoMouseDampening);
    gGVars->insertFloat(kCategory, "Do Mouse Dampening Step", &s_tweakDoMouseDampeningStep, 0.0f, 1.0f, 0.01f);
    InitGestureStateTweaks();
}

void GestureGlobals::initClass()
{
    TalvoVirtualMachine::exportEnum("EGesture");
    const char* const names[eGestureCount] = {
        "eGestureRawData", "eGestureChop",           "eGestureStir",  "eGestureFlip",  "eGestureSkilletFlip",
        "eGestureScoop",   "eGestureRotate",         "eGesturePeel",  "eGestureMash",  "eGestureSeason",
        "eGesturePositionUtensil", "eGestureSaw",    "eGestureShake", "eGestureEggCrack",
    };
    for (int i = 0; i < eGestureCount; ++i) {
        TalvoVirtualMachine::exportEnumValue("EGesture", names[i], i);
    }
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void enableGesture(EGesture gestureState, int controllerIndex)",
                                              enableGestureProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void disableGesture(EGesture gestureState, int controllerIndex)",
                                              disableGestureProxy);
}

/*
 * Turns remote samples into gesture tracking, shake detection and optional debug graphs, and lets
 * scripts choose which gestures are tracked. A script's enable or disable call becomes an event,
 * which HandleChangeGesture passes to the tracker of the controller it names. Each usable sample
 * goes through vUpdateGestures, which feeds that controller's tracker, stores the acceleration in
 * a history ring, draws the graphs and ends with the base class's shake tracking. A pause, a held
 * Plus button or a blocking screen stops the sample before any of this.
 */
#include "cooking/gestures/gesture_manager_qv.h"

#include "anim/da_rirovedev.h"
#include "cooking/engine_utils.h"
#include "cooking/interaction/interact_manager.h"
#include "foundation/strings/string_utils.h"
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
// Used twice in UpdateShaking: as the longest gap between two fast turns that starts a shake, and
// as the time without one that ends it.
constexpr float kShakeHoldTime = 0.25f;

// The debug graphs hang this many feet in front of the first hero's camera, one colour each.
constexpr float kGraphDistance = 10.0f;
constexpr u32 kXGraphColour = 0xFFFF0000u;
constexpr u32 kYGraphColour = 0xFF00FF00u;
constexpr u32 kXYGraphColour = 0xFFFFFF00u;

CVector toVector(const KPADVec3& v)
{
    return CVector(v.x, v.y, v.z);
}

// Looks at every controller, so one player holding Plus suspends gesture updates for all of them.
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
    // The frame holds the gesture at offset 0 and the controller at 4, while the event takes the
    // controller first, hence the crossed reads.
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

// The samples across the screen, the low limit at its bottom and the high one at its top, as lines in
// front of the first hero's camera, each segment labelled with the graph's name and its number. Without
// a hero and its view there is nowhere to put them.
void drawAccGraph(const float* values, int count, float low, float high, const char* name, u32 colour)
{
    const CDARirovedev* const hero = heroGameCharacter(0);
    // The last two tests guard the divisions below: by count - 1 across the screen and by high -
    // low up it.
    if (hero == nullptr || gInteractGameHooks.aimRay == nullptr || count < 2 || high == low) {
        return;
    }
    CVector previous(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < count; ++i) {
        const float nx = -1.0f + 2.0f * static_cast<float>(i) / static_cast<float>(count - 1);
        // Screen y grows downwards, so the low limit maps to 1 and the high one to -1. With limits
        // -1 and 1, a value of 0.5 gives 1 - 2 * 1.5 / 2 = -0.5, halfway between the centre and
        // the top.
        const float ny = 1.0f - 2.0f * (values[i] - low) / (high - low);
        CVector origin(0.0f, 0.0f, 0.0f);
        CVector direction(0.0f, 0.0f, 0.0f);
        if (!gInteractGameHooks.aimRay(*hero, nx, ny, origin, direction)) {
            return;
        }
        const CVector point = origin + direction * kGraphDistance;
        if (i > 0) {
            DrawDebugLine(previous, point, 1.0f, colour, colour);
            char label[64];
            std::__kvo_sprintf(label, "%s%i", name, i - 1);
            DrawDebugText(previous, label, colour);
        }
        previous = point;
    }
}

}  // namespace

bool iGestureManager::HasValidData(const KPADStatus& status)
{
    const u8 format = status.data_format;
    return status.wpad_err == 0 && format != WPAD_FMT_CORE && format != WPAD_FMT_FREESTYLE &&
           format != WPAD_FMT_CLASSIC;
}

// Returns true at most once per change of state, so callers can read m_shaking afterwards to tell
// a start from a stop. The timer advances first, which means this sample's dt already counts in
// both comparisons with the hold time.
bool iGestureManager::UpdateShaking(const CVector& acceleration, sShakeData& data, float dt)
{
    bool changed = false;
    data.m_shakeTimer += dt;
    // Expiry comes before the turn test. A fast turn in the same step cannot restart the shake,
    // because the timer is already past the hold time; it only zeroes the timer, so that the next
    // turn can.
    if (data.m_shaking && data.m_shakeTimer >= kShakeHoldTime) {
        data.m_shaking = false;
        changed = true;
    }
    const float m = acceleration.length();
    // Passes from a length of 1.75 g upwards, which also keeps the division by m below away from
    // zero.
    if (m - 1.0f >= kShakeAccelerationExcess) {
        const CVector u = acceleration * (1.0f / m);
        // The angle between the two unit directions over the sample's time. At a dt of 0.005 s the
        // limit of 75 radians a second is 0.375 radians, about 21 degrees between two successive
        // strong samples.
        const float rate = acosf(u.dotProduct(data.m_lastDirection)) / dt;
        if (rate >= kShakeTurnRate) {
            if (!data.m_shaking && data.m_shakeTimer < kShakeHoldTime) {
                data.m_shaking = true;
                changed = true;
            }
            // Reset on each fast turn, shaking or not, so the first turn after a calm spell opens
            // the window for the next. From there a turn 0.2 s later starts the shake, while one
            // 0.3 s later only opens a new window.
            data.m_shakeTimer = 0.0f;
        }
        // Weak samples leave the direction alone, so a swing is compared with the last strong one
        // even when slow samples lie between.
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
        // With the Nunchuk gone no later sample could end its shake, so the stop is sent here. The
        // reset clears m_shaking, which keeps the next sample from sending it again.
        vStopShakingNunchuk(player);
        nunchuk = sShakeData();
    }
}

cGestureManagerQV::cGestureManagerQV()
    : m_changeListener(*this, &cGestureManagerQV::HandleChangeGesture), m_historyIndex(0), m_historyX(), m_historyY()
{
}

// Without a screen manager no modal can block, but the home menu still does.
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
    // A pause leaves trackers and shake timers as they stand, so they carry on from there
    // afterwards, whereas the blocked case below resets the player's tracker.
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
    // The index now points at the slot to be overwritten next. All controllers share this one
    // ring, so their samples interleave when several are in use.
    m_historyIndex = (m_historyIndex + 1) % kHistoryLength;
    drawDebugGraphs();
    iGestureManager::vUpdateGestures(player, status, dt);
}

void cGestureManagerQV::drawDebugGraphs() const
{
    float values[kHistoryLength];
    // Oldest first: the ring's next slot holds its oldest sample.
    auto drawRing = [this, &values](const float* history, const char* name, u32 colour) {
        for (int i = 0; i < kHistoryLength; ++i) {
            // In a ring of 4 with the next slot at 1, the order read is 1, 2, 3, 0. Slots not yet
            // written read as the constructor's zeros.
            values[i] = history[(m_historyIndex + i) % kHistoryLength];
        }
        drawAccGraph(values, kHistoryLength, -1.0f, 1.0f, name, colour);
    };
    if (s_tweakDrawXAccel) {
        drawRing(m_historyX, "XAccel", kXGraphColour);
    }
    if (s_tweakDrawYAccel) {
        drawRing(m_historyY, "YAccel", kYGraphColour);
    }
    if (s_tweakDrawXYAccel) {
        // The sums go in the ring's own order.
        for (int i = 0; i < kHistoryLength; ++i) {
            values[i] = m_historyX[i] + m_historyY[i];
        }
        drawAccGraph(values, kHistoryLength, 1.0f, 0.5f, "XYAccel", kXYGraphColour);
    }
}

bool cGestureManagerQV::HandleChangeGesture(const cListenForGestureEventData& event)
{
    // As unsigned, a negative index becomes a huge one, so a single comparison rejects both ends
    // of the range.
    if (static_cast<unsigned>(event.m_controller) < static_cast<unsigned>(kControllerCount)) {
        m_trackers[event.m_controller].TrackGesture(event.m_gesture, event.m_enable);
    }
    return true;
}

// The table is handed the addresses of the variables above, and gGVars has to exist before this
// runs.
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
    // A name's position is the value scripts get, so this order must follow EGesture. A gesture
    // added to the enum without a name here would leave a null entry at the end.
    const char* const names[eGestureCount] = {
        "eGestureRawData", "eGestureChop",           "eGestureStir",  "eGestureFlip",  "eGestureSkilletFlip",
        "eGestureScoop",   "eGestureRotate",         "eGesturePeel",  "eGestureMash",  "eGestureSeason",
        "eGesturePositionUtensil", "eGestureSaw",    "eGestureShake", "eGestureEggCrack",
    };
    for (int i = 0; i < eGestureCount; ++i) {
        TalvoVirtualMachine::exportEnumValue("EGesture", names[i], i);
    }
    // The parameter order sets the frame offsets that switchGesture reads, so the signatures and
    // those offsets have to change together.
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void enableGesture(EGesture gestureState, int controllerIndex)",
                                              enableGestureProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void disableGesture(EGesture gestureState, int controllerIndex)",
                                              disableGestureProxy);
}

/*
 * Turns Wii Remote and Nunchuk samples into gesture events, with one state object for each kind of
 * movement. A sample enters through vUpdate, which weighs it against what the state remembers of
 * earlier samples and hands the event it builds to raise. The two-way swings share armThenFire,
 * the beats rely on onset detectors, and the egg crack measures each sample against an estimate of
 * gravity. States that remember a movement in progress clear it in vEnabled, so a swing begun
 * before a gesture was switched off cannot finish after it is switched on again.
 */
#include "cooking/gestures/gesture_states.h"

#include "cooking/gestures/gesture_events.h"
#include "script/events/event_manager.h"
#include "script/tweaks/global_var_table.h"

#include <cmath>

namespace {

const char* const kCategory = "Gestures";

float s_tweakCrackDeviationRatio = 0.2f;
// Registered for tweak files that hold it; no rule of the chop reads it.
float s_tweakChopAverageYThreshold = 0.3f;
float s_tweakStirFlipPeriod = 0.5f;
float s_tweakStirFlipWindow = 0.1f;
float s_tweakFlipShakeThresh = 0.3f;
float s_tweakPeelYAccThresh = 0.5f;
float s_tweakMashZAccThresh = 0.4f;
float s_tweakSawZAccThresh = 0.4f;
float s_tweakSeasonRemoteShakeThresh = 0.2f;
// The three shake limits must stay in rising order for the grades to make sense. With these
// defaults a peak of 1.5 or less raises nothing, 2.0 gives strength 0, 2.5 gives 1 and 3.2 gives
// 2.
float s_tweakShakeWeakThreshold = 1.5f;
float s_tweakShakeGoodThreshold = 2.3f;
float s_tweakShakeStrongThreshold = 3.0f;
int s_tweakShakeUpwardCountThresh = 15;

// Lifts the chop's x acceleration clear of zero, so the onset energies stay positive.
constexpr float kChopOffset = 3.4f;
// Added to the remote's magnitude only; the Nunchuk's goes into its detector as it is.
constexpr float kSeasonOffset = 3.4f;
constexpr float kSwingThreshold = 0.7f;
// Compared with the squared length of the stick, which saves a square root: 0.5 stands for a push
// of about 0.71.
constexpr float kRotateStickThresholdSq = 0.5f;
constexpr float kFlipSettleTime = 0.1f;
constexpr float kUtensilStickThreshold = 0.9f;
constexpr float kCrackSettleTime = 0.5f;
constexpr float kCrackJoltWindow = 0.1f;
constexpr float kCrackStrengthScale = 1.5f;
constexpr int kChopWindow = 200;
constexpr float kChopSensitivity = 0.1f;
constexpr int kSeasonWindow = 100;
constexpr float kSeasonRemoteSensitivity = 0.1f;
constexpr float kSeasonNunchukSensitivity = 0.3f;
constexpr float kStirRate = 200.0f;
constexpr float kStirSeconds = 1.0f;
constexpr int kCrackGravityWindow = 20;

// Without an event manager the gesture is dropped silently. The events passed in are locals or
// temporaries of vUpdate, so the reference must not be kept after the call.
void raise(const iEventData& event)
{
    if (cEventManager::m_Instance != nullptr) {
        cEventManager::m_Instance->TriggerEvent(event);
    }
}

CVector toVector(const KPADVec3& v)
{
    return CVector(v.x, v.y, v.z);
}

CVector toVector(const KPADVec2& v)
{
    return CVector(v.x, v.y, 0.0f);
}

// Arms on the first value past the threshold one way and fires (then disarms) on a later value past
// it the other way; true when it fired. A swing cannot arm and fire on one sample.
bool armThenFire(bool& armed, float value, float threshold)
{
    // With a threshold of 0.7, the values 0.8, 0.1, -0.75 arm on the first, hold on the second and
    // fire on the third. Arming has no time limit, so the return swing may come much later. The
    // threshold must not be negative, or one value could pass both tests.
    if (!armed) {
        armed = value > threshold;
    }
    if (armed && value < -threshold) {
        armed = false;
        return true;
    }
    return false;
}

}  // namespace

void iGestureState::Enable(bool on)
{
    // The flag changes before the hook runs, so a hook that asks IsEnabled sees the new state, and
    // a nested Enable with the same value does nothing.
    if (m_enabled && !on) {
        m_enabled = false;
        vDisabled();
    } else if (!m_enabled && on) {
        m_enabled = true;
        vEnabled();
    }
}

cGestureStateChop::cGestureStateChop() : m_onsetDetector(kChopWindow, kChopSensitivity) {}

void cGestureStateChop::vEnabled()
{
    m_onsetDetector.reset();
}

void cGestureStateChop::vUpdate(int player, const KPADStatus& status, float dt)
{
    m_onsetDetector.update(status.acc.x + kChopOffset, dt);
    if (m_onsetDetector.isOnset()) {
        raise(cChopGestureEvent(player));
    }
}

cGestureStateStir::cGestureStateStir()
    : m_oscillationX(kStirRate, kStirSeconds), m_oscillationY(kStirRate, kStirSeconds), m_xState(false), m_yState(false)
{
}

// Both oscillation histories go, so swings from an earlier stir cannot add to the period measured
// now.
void cGestureStateStir::vEnabled()
{
    m_oscillationX.Reset();
    m_oscillationY.Reset();
    m_xState = false;
    m_yState = false;
}

// Unlike the swing gestures, this raises an event on every sample, stirring or not, so listeners
// also learn when the stirring stops and which axis is out of rhythm.
void cGestureStateStir::vUpdate(int player, const KPADStatus& status, float dt)
{
    m_oscillationX.Update(status.acc.x, dt);
    m_oscillationY.Update(status.acc.y, dt);
    // With the defaults a period from 0.4 to 0.6 seconds passes, both ends included.
    const float low = s_tweakStirFlipPeriod - s_tweakStirFlipWindow;
    const float high = s_tweakStirFlipPeriod + s_tweakStirFlipWindow;
    const float periodX = m_oscillationX.GetPeriod();
    const float periodY = m_oscillationY.GetPeriod();
    m_xState = low <= periodX && periodX <= high;
    m_yState = low <= periodY && periodY <= high;
    cStirGestureEvent event;
    event.m_player = player;
    event.m_isStirring = status.acc.z > 0.0f && m_xState && m_yState;
    event.m_xState = m_xState;
    event.m_yState = m_yState;
    raise(event);
}

void cGestureStateFlip::vReset()
{
    m_timer = 0.0f;
}

void cGestureStateFlip::vEnabled()
{
    m_timer = 0.0f;
}

// There is no arming here: once the settle time is over, each sample above the threshold raises
// another event, so one long jolt can report several flips. The timer starts again on enabling and
// on vReset, which keeps a jolt already under way at that moment from counting.
void cGestureStateFlip::vUpdate(int player, const KPADStatus& status, float dt)
{
    m_timer += dt;
    if (status.fs.acc_speed > s_tweakFlipShakeThresh && m_timer > kFlipSettleTime) {
        raise(cFlipGestureEvent(player));
    }
}

void cGestureStateSkilletFlip::vEnabled()
{
    m_armed = false;
}

// Negating y lets the shared helper run the other way round: it arms when y falls below -0.7 and
// fires when y rises above 0.7.
void cGestureStateSkilletFlip::vUpdate(int player, const KPADStatus& status, float)
{
    // Down first, then up: the mirror of the scoop.
    if (armThenFire(m_armed, -status.acc.y, kSwingThreshold)) {
        raise(cSkilletFlipGestureEvent(player));
    }
}

void cGestureStateScoop::vEnabled()
{
    m_armed = false;
}

void cGestureStateScoop::vUpdate(int player, const KPADStatus& status, float)
{
    if (armThenFire(m_armed, status.acc.y, kSwingThreshold)) {
        raise(cScoopGestureEvent(player));
    }
}

// Raises on each sample while the stick is out, with a fixed direction of 1, since the sense of
// the turn is not measured.
void cGestureStateRotate::vUpdate(int player, const KPADStatus& status, float)
{
    const KPADVec2& stick = status.fs.stick;
    if (stick.x * stick.x + stick.y * stick.y > kRotateStickThresholdSq) {
        cRotateGestureEvent event;
        event.m_player = player;
        event.m_direction = 1;
        raise(event);
    }
}

void cGestureStatePeel::vEnabled()
{
    m_armed = false;
}

void cGestureStatePeel::vUpdate(int player, const KPADStatus& status, float)
{
    if (armThenFire(m_armed, status.acc.y, s_tweakPeelYAccThresh)) {
        raise(cPeelGestureEvent(player));
    }
}

void cGestureStateMash::vEnabled()
{
    m_armed = false;
}

void cGestureStateMash::vUpdate(int player, const KPADStatus& status, float)
{
    // Adding 1 centres the swing on a z of -1. With the default threshold of 0.4 it arms above
    // -0.6 and fires below -1.4.
    if (armThenFire(m_armed, status.acc.z + 1.0f, s_tweakMashZAccThresh)) {
        raise(cMashGestureEvent(player));
    }
}

cGestureStateSeason::cGestureStateSeason()
    : m_remoteOnset(kSeasonWindow, kSeasonRemoteSensitivity), m_nunchukOnset(kSeasonWindow, kSeasonNunchukSensitivity)
{
}

void cGestureStateSeason::vEnabled()
{
    m_remoteOnset.reset();
    m_nunchukOnset.reset();
}

void cGestureStateSeason::vUpdate(int player, const KPADStatus& status, float dt)
{
    // Both detectors are fed before the movement test, so their windows have no gaps when the
    // remote is nearly still.
    m_remoteOnset.update(status.acc_value + kSeasonOffset, dt);
    m_nunchukOnset.update(status.fs.acc_value, dt);
    // Movement alone is enough to raise the event; both beat flags may be false in it.
    if (fabsf(status.acc_speed) > s_tweakSeasonRemoteShakeThresh) {
        cSeasonGestureEvent event;
        event.m_player = player;
        event.m_shookRemote = m_remoteOnset.isOnset();
        event.m_shookNunchuk = m_nunchukOnset.isOnset();
        raise(event);
    }
}

cGestureStatePositionUtensil::cGestureStatePositionUtensil() : m_position(0)
{
    // The diagonals are scaled to length 1 like the straight directions, so their dot products can
    // be compared fairly.
    const float s = sqrtf(0.5f);
    const KPADVec2 directions[kPositionCount] = {
        {0.0f, 0.0f}, {0.0f, 1.0f}, {-s, s}, {s, s}, {-1.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, -1.0f}, {-s, -s}, {s, -s},
    };
    for (int i = 0; i < kPositionCount; ++i) {
        m_stickDirections[i] = directions[i];
    }
}

void cGestureStatePositionUtensil::vUpdate(int player, const KPADStatus& status, float)
{
    const float x = status.fs.stick.x;
    const float y = status.fs.stick.y;
    const float length = sqrtf(x * x + y * y);
    int best = 0;
    // Below this push the position is 0. The test also keeps the division away from a zero length.
    if (length > kUtensilStickThreshold) {
        const float ux = x / length;
        const float uy = y / length;
        float bestDot = 0.0f;
        for (int i = 0; i < kPositionCount; ++i) {
            const float d = ux * m_stickDirections[i].x + uy * m_stickDirections[i].y;
            // Entry 0 is the zero vector, whose product is 0 and never wins. A stick at (0.7, 0.7)
            // scores about 0.71 against entries 1 and 5 but 1.0 against entry 3, so 3 is chosen.
            // On a tie the lower index stays.
            if (d > bestDot) {
                best = i;
                bestDot = d;
            }
        }
    }
    if (best != m_position) {
        cPositionUtensilEvent event;
        event.m_player = player;
        event.m_position = best;
        raise(event);
    }
    m_position = best;
}

void cGestureStateSaw::vEnabled()
{
    m_armed = false;
}

void cGestureStateSaw::vUpdate(int player, const KPADStatus& status, float)
{
    if (armThenFire(m_armed, status.acc.z, s_tweakSawZAccThresh)) {
        raise(cSawGestureEvent(player));
    }
}

void cGestureStateShake::vEnabled()
{
    // A magnitude of 1 is what a remote at rest reads, so the first sample counts as a rise only
    // if it is above that.
    m_previousMagnitude = 1.0f;
    m_upCount = 0;
}

void cGestureStateShake::vUpdate(int player, const KPADStatus& status, float)
{
    const float m = status.acc_value;
    const float peak = m_previousMagnitude;
    // A peak is known only one sample late, when the magnitude first drops, so the previous value
    // is the one tested and reported.
    if (m < peak && m_upCount > s_tweakShakeUpwardCountThresh && peak > s_tweakShakeWeakThreshold) {
        cShakeGestureEvent event;
        event.m_player = player;
        event.m_strength = 0;
        if (peak > s_tweakShakeGoodThreshold) {
            event.m_strength = 1;
        }
        if (peak > s_tweakShakeStrongThreshold) {
            event.m_strength = 2;
        }
        event.m_rawStrength = peak;
        raise(event);
        m_upCount = 0;
    }
    // Falling samples do not clear the count, so the rises need not follow one another; only a
    // raised event or enabling sets it back to 0. With the default limit of 15, at least 16 rises
    // are needed.
    if (m > peak) {
        ++m_upCount;
    }
    m_previousMagnitude = m;
}

cGestureStateEggCrack::cGestureStateEggCrack()
    : m_gravity(kCrackGravityWindow), m_time(0.0f), m_againstTime(0.0f), m_alongTime(0.0f), m_againstPeak(0.0f),
      m_alongPeak(0.0f)
{
}

void cGestureStateEggCrack::vEnabled()
{
    m_gravity.Reset();
    m_time = 0.0f;
    m_againstTime = 0.0f;
    m_alongTime = 0.0f;
    m_againstPeak = 0.0f;
    m_alongPeak = 0.0f;
}

// Looks for two opposite jolts, each remembered as its largest excess and the time of it. A time
// of 0 means no jolt is held, which works because none is recorded before the settle time has
// passed.
void cGestureStateEggCrack::vUpdate(int player, const KPADStatus& status, float dt)
{
    m_time += dt;
    const CVector a = toVector(status.acc);
    m_gravity.Update(a);
    const CVector g = m_gravity.ComputeGravity();
    const CVector d = a - g;
    // Only the part of the deviation beyond the ratio counts: a deviation of 0.6 with the default
    // 0.2 leaves 0.4.
    const float excess = d.length() - s_tweakCrackDeviationRatio;
    if (excess > 0.0f && m_time > kCrackSettleTime) {
        // A positive product means the deviation points the same way as the gravity estimate; zero
        // or less is taken as against it.
        if (d.dotProduct(g) > 0.0f) {
            // For example, an excess of 0.3 against gravity at 0.60 s, then 0.4 along it at 0.65
            // s, only records the two peaks. A further 0.2 along it at 0.66 s shows the second is
            // over, and as the peaks lie 0.05 s apart the event is raised with a raw strength of
            // 0.6.
            if (excess > m_alongPeak) {
                m_alongTime = m_time;
                m_alongPeak = excess;
            } else if (m_alongTime != 0.0f && m_againstTime != 0.0f && m_alongTime - m_againstTime > 0.0f &&
                       m_alongTime - m_againstTime < kCrackJoltWindow) {
                // The along peak has passed, close enough after the one against gravity.
                cShakeGestureEvent event;
                event.m_player = player;
                event.m_strength = 0;
                event.m_rawStrength = kCrackStrengthScale * m_alongPeak;
                raise(event);
                // Restarting the clock makes the settle time apply again, so the rebound of this
                // crack cannot raise a second one. The gravity estimate is kept.
                m_time = 0.0f;
                m_againstTime = 0.0f;
                m_alongTime = 0.0f;
                m_againstPeak = 0.0f;
                m_alongPeak = 0.0f;
            }
        } else if (excess > m_againstPeak) {
            m_againstTime = m_time;
            m_againstPeak = excess;
        }
    }
    // Old peaks must expire, or one strong jolt would stop every weaker one after it from being
    // recorded.
    if (m_alongTime != 0.0f && (m_time < m_alongTime || m_time - m_alongTime > kCrackJoltWindow)) {
        m_alongTime = 0.0f;
        m_alongPeak = 0.0f;
    }
    if (m_againstTime != 0.0f && (m_time < m_againstTime || m_time - m_againstTime > kCrackJoltWindow)) {
        m_againstTime = 0.0f;
        m_againstPeak = 0.0f;
    }
}

void cGestureStateRawData::vUpdate(int player, const KPADStatus& status, float dt)
{
    cWiiRemoteStatusEvent event;
    event.m_player = player;
    event.m_dt = dt;
    event.m_acc = toVector(status.acc);
    event.m_accMag = status.acc_value;
    event.m_accDT = status.acc_speed;
    event.m_pos = toVector(status.pos);
    event.m_posDT = toVector(status.vec);
    // The pointer speed is forced to 0 when the pointer has no valid reading; the other fields are
    // passed on regardless.
    event.m_posDTMag = status.dpd_valid_fg >= 1 ? status.speed : 0.0f;
    event.m_hori = toVector(status.horizon);
    event.m_horiDT = toVector(status.hori_vec);
    event.m_horiDTMag = status.hori_speed;
    event.m_dist = status.dist;
    event.m_distDT = status.dist_vec;
    event.m_distDTMag = status.dist_speed;
    event.m_vert = toVector(status.acc_vertical);
    raise(event);
}

// Must run after gGVars is set. The table receives the addresses of the variables, so they have to
// outlive it; until this call the initial values above apply.
void InitGestureStateTweaks()
{
    gGVars->insertPersistentFloat(kCategory, "Crack: Deviation Ratio", &s_tweakCrackDeviationRatio, 0.0f, 1.0f, 0.2f);
    gGVars->insertPersistentFloat(kCategory, "Chop: Average Y Threshold", &s_tweakChopAverageYThreshold, 0.0f, 3.4f,
                                  0.1f);
    gGVars->insertPersistentFloat(kCategory, "Stir: Flip Period", &s_tweakStirFlipPeriod, 0.01f, 2.0f, 0.01f);
    gGVars->insertPersistentFloat(kCategory, "Stir: Flip Window", &s_tweakStirFlipWindow, 0.01f, 0.5f, 0.01f);
    gGVars->insertPersistentFloat(kCategory, "Flip: Shake Thresh", &s_tweakFlipShakeThresh, 0.1f, 2.0f, 0.1f);
    gGVars->insertPersistentFloat(kCategory, "Peel: Y Acc Thresh", &s_tweakPeelYAccThresh, 0.05f, 0.8f, 0.05f);
    gGVars->insertPersistentFloat(kCategory, "Mash: Z Acc Thresh", &s_tweakMashZAccThresh, 0.05f, 0.8f, 0.05f);
    gGVars->insertPersistentFloat(kCategory, "Saw: Z Acc Thresh", &s_tweakSawZAccThresh, 0.05f, 0.8f, 0.05f);
    gGVars->insertPersistentFloat(kCategory, "Season: Remote Shake Thresh", &s_tweakSeasonRemoteShakeThresh, 0.1f,
                                  2.0f, 0.1f);
    gGVars->insertPersistentFloat(kCategory, "Shake: Weak Threshold", &s_tweakShakeWeakThreshold, 0.1f, 10.0f, 0.1f);
    gGVars->insertPersistentFloat(kCategory, "Shake: Good Threshold", &s_tweakShakeGoodThreshold, 0.1f, 10.0f, 0.1f);
    gGVars->insertPersistentFloat(kCategory, "Shake: Strong Threshold", &s_tweakShakeStrongThreshold, 0.1f, 10.0f,
                                  0.1f);
    gGVars->insertPersistentInt(kCategory, "Shake: Upward Count Thresh", &s_tweakShakeUpwardCountThresh, 1, 20, 1);
}

/*
 * Advances a game clock every frame and reports it to listeners and a movie. A button press or a
 * script sets the speed; process turns the speed and the ramp time into a multiplier, scales dt by
 * it, and compares the whole seconds before and after the step. When they differ it raises one
 * CClockSecondsEvent and, if a movie handle is set, sends the movie the digits. Scripts reach the
 * same methods through the proxies, which initClass exports, while the ramp's settings are statics
 * that the tweak table points at.
 */
#include "cooking/stations/clock.h"

#include "cooking/interaction/input_events.h"
#include "cooking/stations/cooking_event_data.h"
#include "cooking/stations/station_game_hooks.h"
#include "foundation/math/bounding_box.h"
#include "platform/sound/sound_front_end.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "script/tweaks/global_var_table.h"
#include "ui/controls/controls.h"

#include <cstdio>

int CClock::fileVersion = 1;
CEntityClassType CClock::registryEntry("CClock", &CClock::CreateFunc, &CClock::fileVersion, 1, &CActor::registryEntry,
                                       sizeof(CClock));

float CClock::s_normalSpeed = 1.0f;
float CClock::s_startMultiplier = 6.0f;
float CClock::s_endMultiplier = 50.0f;
float CClock::s_rampUpTime = 6.0f;
float CClock::s_delayBeforeSpeedUp = 1.5f;

namespace {

const char* const kTweakCategory = "CClock";

// The clock movie shows a 0 digit as 10.
float clockDigit(int digit)
{
    return static_cast<float>(digit == 0 ? 10 : digit);
}

// The script machine keeps the message's address, so each is a literal.
CClock* clockOf(void* frame, int offset, const char* nullMessage)
{
    return frameObjectOrException<CClock>(frame, offset, nullMessage);
}

// In the frame, a void native has its object at 0 and its argument at 4; one with a result has the
// result at 0 and the object at 4. The offsets must stay in step with the declarations in
// initClass.
void CClock_Reset_proxy(void* frame)
{
    if (CClock* const clock = clockOf(frame, 0, "CClock::Reset - called on NULL object")) {
        clock->Reset();
    }
}

void CClock_SetClockUI_proxy(void* frame)
{
    if (CClock* const clock = clockOf(frame, 0, "CClock::SetClockUI - called on NULL object")) {
        clock->SetClockUI(frameText(frame, 4));
    }
}

void CClock_GetCurrTime_proxy(void* frame)
{
    if (const CClock* const clock = clockOf(frame, 4, "CClock::GetCurrTime - called on NULL object")) {
        setFrameInt(frame, 0, clock->GetCurrTime());
    }
}

void CClock_SetCurrTime_proxy(void* frame)
{
    // The time is read back in whole seconds, so it must stay where an int holds it.
    CClock* const clock = clockOf(frame, 0, "CClock::SetCurrTime - called on NULL object");
    float time = 0.0f;
    if (clock != nullptr && frameBoundedFloat(frame, 4, "CClock::SetCurrTime", "time", time)) {
        clock->SetCurrTime(time);
    }
}

void CClock_SetSpeed_proxy(void* frame)
{
    if (CClock* const clock = clockOf(frame, 0, "CClock::SetSpeed - called on NULL object")) {
        clock->SetSpeed(frameInt(frame, 4));
    }
}

void CClock_GetSpeed_proxy(void* frame)
{
    if (const CClock* const clock = clockOf(frame, 4, "CClock::GetSpeed - called on NULL object")) {
        setFrameInt(frame, 0, clock->GetSpeed());
    }
}

void CClock_GetTimeMultiplier_proxy(void* frame)
{
    if (const CClock* const clock = clockOf(frame, 4, "CClock::GetTimeMultiplier - called on NULL object")) {
        setFrameFloat(frame, 0, clock->GetTimeMultiplier());
    }
}

void CClock_AllowFastForward_proxy(void* frame)
{
    if (CClock* const clock = clockOf(frame, 0, "CClock::AllowFastForward - called on NULL object")) {
        clock->AllowFastForward(frameBool(frame, 4));
    }
}

void CClock_SetPlayer_proxy(void* frame)
{
    if (CClock* const clock = clockOf(frame, 0, "CClock::SetPlayer - called on NULL object")) {
        clock->SetPlayer(frameInt(frame, 4));
    }
}

void CClock_GetPlayer_proxy(void* frame)
{
    if (const CClock* const clock = clockOf(frame, 4, "CClock::GetPlayer - called on NULL object")) {
        setFrameInt(frame, 0, clock->GetPlayer());
    }
}

}  // namespace

CClock::CClock()
    : m_player(-1),
      m_speed(1),
      m_timeMultiplier(1.0f),
      m_rampTime(0.0f),
      m_currTime(0.0f),
      m_allowFastForward(true),
      m_buttonListener(*this, &CClock::HandleButtonEvent)
{
    // Empty means no movie: process tests this first character, and the initialiser list leaves
    // the buffer unset.
    m_clockUI[0] = '\0';
}

CClock::~CClock()
{
}

CEntity* CClock::CreateFunc()
{
    return new CClock;
}

bool CClock::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings)) {
        return false;
    }
    setBoundingBox(CBoundingBox3D(CVector(-3.0f, -0.1f, -3.0f), CVector(3.0f, 6.1f, 3.0f)));
    return true;
}

bool CClock::addToDisplayList(CDisplayList& /*list*/)
{
    return false;
}

void CClock::process(float dt)
{
    if (m_speed > 2) {
        m_rampTime += dt;
        const float t = m_rampTime;
        // With the default tweaks the multiplier is 6 up to 1.5 s, about 17 right after it (6 +
        // 1.5 * 44 / 6), 28 at 3 s and 50 from 6 s. Testing the end first keeps a ramp time of 0
        // from reaching the division, and lets a ramp shorter than the delay go straight to the
        // end multiplier.
        if (t >= s_rampUpTime) {
            m_timeMultiplier = s_endMultiplier;
        } else if (t > s_delayBeforeSpeedUp) {
            // Measured from the press, so the multiplier jumps when the delay runs out.
            m_timeMultiplier = s_startMultiplier + t * (s_endMultiplier - s_startMultiplier) / s_rampUpTime;
        } else {
            m_timeMultiplier = s_startMultiplier;
        }
    } else {
        m_timeMultiplier = 1.0f;
    }

    // Taken from m_currTime as it stands, so a jump made by SetCurrTime or Reset since the last
    // frame is not part of DeltaTime and raises no event by itself.
    const float old = m_currTime;
    m_currTime = old + dt * m_timeMultiplier;
    const int before = static_cast<int>(old);
    const int after = static_cast<int>(m_currTime);
    if (before == after) {
        return;
    }
    // One event can cover several seconds: at multiplier 50 a dt of 0.04 adds 2 s, so 10.5 becomes
    // 12.5 and DeltaTime is 2. A listener that keeps time must add up DeltaTime, not count events.
    CClockSecondsEvent event;
    event.Clock = this;
    event.CurrTime = after;
    event.DeltaTime = after - before;
    if (cEventManager::m_Instance != nullptr) {
        cEventManager::m_Instance->TriggerEvent(event);
    }
    if (m_clockUI[0] != '\0') {
        showTime(after);
    }
}

void CClock::showTime(int seconds) const
{
    // 3725 s gives s 5, m 2 and h 1, sent as 10 5, 10 2 and 10 1 since clockDigit turns 0 into 10.
    // Minutes wrap at 60 but hours do not, so the two hour digits hold up to 99.
    const int s = seconds % 60;
    const int m = (seconds / 60) % 60;
    const int h = seconds / 3600;
    Station_SetMovieNumber(m_clockUI, "targetSeconds1", clockDigit(s / 10));
    Station_SetMovieNumber(m_clockUI, "targetSeconds2", clockDigit(s % 10));
    Station_SetMovieNumber(m_clockUI, "targetMins1", clockDigit(m / 10));
    Station_SetMovieNumber(m_clockUI, "targetMins2", clockDigit(m % 10));
    Station_SetMovieNumber(m_clockUI, "targetHours1", clockDigit(h / 10));
    Station_SetMovieNumber(m_clockUI, "targetHours2", clockDigit(h % 10));
}

void CClock::playSpeedUpSound(bool start) const
{
    // A player other than 0, the initial -1 included, gets the p2 sounds.
    const bool firstPlayer = m_player == 0;
    if (start) {
        startSfx(firstPlayer ? "Timer_SpeedUp_Play_p1" : "Timer_SpeedUp_Play_p2");
    } else {
        startSfx(firstPlayer ? "Timer_SpeedUp_Stop_p1" : "Timer_SpeedUp_Stop_p2");
    }
}

void CClock::Reset()
{
    m_currTime = 0.0f;
    // While m_speed is 3 this lasts only until the next process, which works the multiplier out
    // again from the untouched ramp time.
    m_timeMultiplier = 1.0f;
}

void CClock::SetClockUI(const char* handle)
{
    snprintf(m_clockUI, sizeof m_clockUI, "%s", handle != nullptr ? handle : "");
}

void CClock::SetSpeed(int speed)
{
    if (speed < 1 || speed > 3) {
        return;
    }
    // The stop sound plays for a request of 1 even if the speed was 1 already. The multiplier
    // follows at the next process, and m_rampTime keeps its value, since a press is what clears
    // it.
    if (speed == 1) {
        playSpeedUpSound(false);
    }
    m_speed = speed;
}

void CClock::AllowFastForward(bool allow)
{
    m_allowFastForward = allow;
    if (!allow) {
        // Dropped here because HandleButtonEvent refuses the release once fast forward is
        // disallowed; a button still held would otherwise leave the speed at 3.
        m_speed = 1;
        playSpeedUpSound(false);
    }
}

bool CClock::HandleButtonEvent(const cButtonEventData& event)
{
    if (!m_allowFastForward || event.m_player != m_player || event.m_control != eControlFastForward) {
        return false;
    }
    if (event.m_state == eGameButtonState_Down) {
        m_speed = 3;
        // Set at once, so a reader of the multiplier before the next process already gets the
        // start value; clearing the ramp time makes each press ramp afresh.
        m_timeMultiplier = s_startMultiplier;
        m_rampTime = 0.0f;
        playSpeedUpSound(true);
    } else if (event.m_state == eGameButtonState_Released) {
        m_speed = 1;
        // The next process sets 1.0 again.
        m_timeMultiplier = s_normalSpeed;
        playSpeedUpSound(false);
    }
    return true;
}

void CClock::initClass(CEntityClassTypeRegistry* registry)
{
    registryEntry.registerAndInherit(registry);
    TalvoVirtualMachine::exportClass("CClock", "CActor", -1);
    static const struct {
        const char* declaration;
        void (*proxy)(void* frame);
    } kNatives[] = {
        {"void Reset()", CClock_Reset_proxy},
        {"void SetClockUI(string handle)", CClock_SetClockUI_proxy},
        {"int GetCurrTime()", CClock_GetCurrTime_proxy},
        {"void SetCurrTime(float time)", CClock_SetCurrTime_proxy},
        {"void SetSpeed(int speed)", CClock_SetSpeed_proxy},
        {"int GetSpeed()", CClock_GetSpeed_proxy},
        {"float GetTimeMultiplier()", CClock_GetTimeMultiplier_proxy},
        {"void AllowFastForward(bool allow)", CClock_AllowFastForward_proxy},
        {"void SetPlayer(int player)", CClock_SetPlayer_proxy},
        {"int GetPlayer()", CClock_GetPlayer_proxy},
    };
    for (const auto& native : kNatives) {
        TalvoVirtualMachine::exportNativeFunction("CClock", native.declaration, native.proxy);
    }
}

void InitClockActorTweaks()
{
    // gGVars must exist by now. The table gets the addresses of the statics that process reads
    // directly, so a changed ramp value acts even in mid-ramp.
    gGVars->insertFloat(kTweakCategory, "Normal Speed", &CClock::s_normalSpeed, 1.0f, 50.0f, 1.0f);
    gGVars->insertFloat(kTweakCategory, "Start Multiplier", &CClock::s_startMultiplier, 1.0f, 120.0f, 1.0f);
    gGVars->insertFloat(kTweakCategory, "End Multiplier", &CClock::s_endMultiplier, 1.0f, 120.0f, 1.0f);
    gGVars->insertFloat(kTweakCategory, "Ramp Up Time", &CClock::s_rampUpTime, 1.0f, 50.0f, 1.0f);
    gGVars->insertFloat(kTweakCategory, "Delay Before Speed Up", &CClock::s_delayBeforeSpeedUp, 0.1f, 20.0f, 0.1f);
}

/*
 * Runs a cooking timer that level scripts drive through the proxies registered in initClass. Begin
 * resets the run and sets up the HUD timer; HandleClockEvent then counts the player's clock
 * seconds and remembers the clock, while process redraws the digits, times the just-right phase
 * and calls ding. Two fields give the stage: m_remaining above 0 is cooking, m_inJustRight holds
 * it at 0, and overcooking counts below 0. End books the run into sums that outlive it, and
 * CalculateResults averages them over the number of Begin calls.
 */
#include "cooking/stations/cooking_meter.h"

#include "cooking/gestures/scoring_manager.h"
#include "cooking/stations/clock.h"
#include "cooking/stations/cooking_event_data.h"
#include "cooking/stations/station_game_hooks.h"
#include "effects/particle_fx.h"
#include "foundation/core/fatal.h"
#include "foundation/math/bounding_box.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "script/tweaks/global_var_table.h"

#include <algorithm>
#include <cstdio>
#include <limits>

int CCookingMeter::fileVersion = 1;
CEntityClassType CCookingMeter::registryEntry("CCookingMeter", &CCookingMeter::CreateFunc, &CCookingMeter::fileVersion,
                                              1, &CActor::registryEntry, sizeof(CCookingMeter));
const char* const CCookingMeter::JUST_RIGHT_FX = "food_perfect.vxa";
int CCookingMeter::s_popupRateWhenSpeeding = 24;

namespace {

// Digits sent to the timer movie show 0 as 10.
float timerDigit(int digit)
{
    return static_cast<float>(digit == 0 ? 10 : digit);
}

// Text that does not fit is cut and still terminated: a 64-byte field keeps at most 63 characters.
// A null pointer becomes an empty string.
void copyText(char* field, int size, const char* text)
{
    snprintf(field, static_cast<size_t>(size), "%s", text != nullptr ? text : "");
}

// The script machine keeps the message's address, so each is a literal.
CCookingMeter* meterOf(void* frame, int offset, const char* nullMessage)
{
    return frameObjectOrException<CCookingMeter>(frame, offset, nullMessage);
}

// The run counts its seconds down from the duration and adds or takes away the cook score at every
// interval, in ints: numbers near the int range would overflow them.
void Begin_proxy(void* frame)
{
    CCookingMeter* const meter = meterOf(frame, 0, "CCookingMeter::Begin - called on NULL object");
    if (meter == nullptr) {
        return;
    }
    static const struct {
        int offset;
        const char* name;
    } kCounts[] = {{12, "duration"}, {16, "justRightDuration"}, {20, "scoreInterval"}, {24, "cookScore"}};
    const s32 limit = static_cast<s32>(kScriptNumberLimit);
    // All four counts are checked before Begin touches the meter, so a rejected call leaves the
    // current run as it was.
    for (const auto& count : kCounts) {
        s32 value = 0;
        if (!frameCheckedInt(frame, count.offset, "CCookingMeter::Begin", count.name, -limit, limit, value)) {
            return;
        }
    }
    meter->Begin(frameInt(frame, 4), frameText(frame, 8), frameInt(frame, 12), frameInt(frame, 16),
                 frameInt(frame, 20), frameInt(frame, 24), frameInt(frame, 28), frameText(frame, 32),
                 frameText(frame, 36), frameInt(frame, 40));
}

// A native that returns something has its result slot at offset 0, which moves the meter's pointer
// to 4; in void natives the pointer is at 0 and the arguments start at 4.
void End_proxy(void* frame)
{
    if (CCookingMeter* const meter = meterOf(frame, 4, "CCookingMeter::End - called on NULL object")) {
        setFrameBool(frame, 0, meter->End());
    }
}

void IsActive_proxy(void* frame)
{
    if (CCookingMeter* const meter = meterOf(frame, 4, "CCookingMeter::IsActive - called on NULL object")) {
        setFrameBool(frame, 0, meter->IsActive());
    }
}

void GetTime_proxy(void* frame)
{
    if (CCookingMeter* const meter = meterOf(frame, 4, "CCookingMeter::GetTime - called on NULL object")) {
        setFrameInt(frame, 0, meter->GetTime());
    }
}

// The three heat natives only store the state. The next ding or End reads it, so what counts is
// the heat at that moment, not what it was in between.
void TooHot_proxy(void* frame)
{
    if (CCookingMeter* const meter = meterOf(frame, 0, "CCookingMeter::TooHot - called on NULL object")) {
        meter->SetHeat(CCookingMeter::kTooHot);
    }
}

void TooCold_proxy(void* frame)
{
    if (CCookingMeter* const meter = meterOf(frame, 0, "CCookingMeter::TooCold - called on NULL object")) {
        meter->SetHeat(CCookingMeter::kTooCold);
    }
}

void JustRight_proxy(void* frame)
{
    if (CCookingMeter* const meter = meterOf(frame, 0, "CCookingMeter::JustRight - called on NULL object")) {
        meter->SetHeat(CCookingMeter::kJustRight);
    }
}

// The weight is applied in CalculateResults, so a change here also covers runs already ended.
void SetWeight_proxy(void* frame)
{
    if (CCookingMeter* const meter = meterOf(frame, 0, "CCookingMeter::SetWeight - called on NULL object")) {
        meter->m_weight = frameFloat(frame, 4);
    }
}

void GetWeight_proxy(void* frame)
{
    if (CCookingMeter* const meter = meterOf(frame, 4, "CCookingMeter::GetWeight - called on NULL object")) {
        setFrameFloat(frame, 0, meter->m_weight);
    }
}

void GetTotalJRMs_proxy(void* frame)
{
    if (CCookingMeter* const meter = meterOf(frame, 4, "CCookingMeter::GetTotalJRMs - called on NULL object")) {
        setFrameInt(frame, 0, meter->GetTotalJRMs());
    }
}

void GetSuccessfulJRMs_proxy(void* frame)
{
    if (CCookingMeter* const meter = meterOf(frame, 4, "CCookingMeter::GetSuccessfulJRMs - called on NULL object")) {
        setFrameInt(frame, 0, meter->GetSuccessfulJRMs());
    }
}

void GetRecipeName_proxy(void* frame)
{
    if (CCookingMeter* const meter = meterOf(frame, 4, "CCookingMeter::GetRecipeName - called on NULL object")) {
        setFrameText(frame, 0, meter->m_recipeName);
    }
}

void CalculateResults_proxy(void* frame)
{
    CCookingMeter* const meter = meterOf(frame, 0, "CCookingMeter::CalculateResults - called on NULL object");
    if (meter == nullptr) {
        return;
    }
    float under = 0.0f;
    float over = 0.0f;
    float success = 0.0f;
    meter->CalculateResults(under, over, success);
    const float results[3] = {under, over, success};
    for (int i = 0; i < 3; ++i) {
        if (float* const out = frameObject<float>(frame, 4 + 4 * i)) {
            *out = results[i];
        }
    }
}

}  // namespace

CCookingMeter::CCookingMeter()
    : m_player(-1),
      m_timerCreated(false),
      m_displayDirty(false),
      m_heatState(kJustRight),
      m_justRightFx(0),
      m_duration(0),
      m_remaining(0),
      m_justRightDuration(0),
      m_justRightElapsed(0.0f),
      m_inJustRight(false),
      m_scoreInterval(0),
      m_secondsSinceDing(0),
      m_secondsSincePopup(0),
      m_cookScore(0),
      m_pointsSincePopup(0),
      m_totalDings(0),
      m_running(false),
      m_weight(1.0f),
      m_undercookedSum(0.0f),
      m_overcookedSum(0.0f),
      m_successfulJRMs(0.0f),
      m_totalJRMs(0.0f),
      m_clockListener(*this, &CCookingMeter::HandleClockEvent)
{
    // GetRecipeName can be called before the first Begin, so the fields start as empty, terminated
    // strings.
    m_hudScreen[0] = '\0';
    m_recipeName[0] = '\0';
    m_path[0] = '\0';
}

CCookingMeter::~CCookingMeter()
{
}

CEntity* CCookingMeter::CreateFunc()
{
    return new CCookingMeter;
}

bool CCookingMeter::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings)) {
        return false;
    }
    setBoundingBox(CBoundingBox3D(CVector(-3.0f, -0.1f, -3.0f), CVector(3.0f, 6.1f, 3.0f)));
    // The meter works without its effect: a just-right phase with none still counts and scores.
    CParticleFx::cacheEffect(JUST_RIGHT_FX, error, warnings);
    return true;
}

bool CCookingMeter::addToDisplayList(CDisplayList& /*list*/)
{
    return false;
}

// Every call overwrites m_path, so the returned pointer's text holds only until the next one. For
// an actor named pot1, the member vals.loc gives pot1.vals.loc.
const char* CCookingMeter::memberPath(const char* member)
{
    snprintf(m_path, sizeof m_path, "%s.%s", getName(), member);
    return m_path;
}

void CCookingMeter::setMember(const char* member, float value)
{
    Station_SetMovieNumber(m_hudScreen, memberPath(member), value);
}

void CCookingMeter::invokeMember(const char* member, int argCount)
{
    Station_InvokeMovie(m_hudScreen, memberPath(member), argCount > 0 ? m_args : nullptr, argCount);
}

// Clearing the handle makes a second call do nothing, so callers need not know whether an effect
// is running.
void CCookingMeter::killJustRightFx()
{
    if (m_justRightFx != 0) {
        gFx.killEffect(m_justRightFx);
        m_justRightFx = 0;
    }
}

void CCookingMeter::Begin(int player, const char* mainHudScreen, int duration, int justRightDuration,
                          int scoreInterval, int cookScore, int /*justRightBonus*/, const char* recipeName,
                          const char* recipeImage, int stationNumber)
{
    copyText(m_hudScreen, sizeof m_hudScreen, mainHudScreen);
    copyText(m_recipeName, sizeof m_recipeName, recipeName);
    // Counts begun runs, not ended ones, and is the divisor in CalculateResults. A run restarted
    // without End still weighs in: one success in two Begin calls gives a ratio of 0.5.
    m_totalJRMs += 1.0f;
    // A run restarted in place leaves its just-right phase: its effect ends with it, or the next phase
    // would take the handle and leave it running for good.
    killJustRightFx();
    m_player = player;
    m_duration = duration;
    m_remaining = duration;
    m_justRightDuration = justRightDuration;
    m_justRightElapsed = 0.0f;
    m_scoreInterval = scoreInterval;
    m_secondsSinceDing = 0;
    m_secondsSincePopup = 0;
    m_cookScore = cookScore;
    m_inJustRight = false;
    m_heatState = kJustRight;
    m_pointsSincePopup = 0;
    m_totalDings = 0;
    // Without a clock, process stops after the display, so the just-right meter and the dings wait
    // for the first matching clock event.
    m_clock = CEntityHandle<CClock>();
    m_displayDirty = true;

    // IV_CreateTimer is invoked without arguments, so the names go into the register variables
    // before it. When an unfinished run's timer is reused, the new recipeImage and stationNumber
    // are not sent.
    if (!m_timerCreated) {
        Station_SetMovieText(m_hudScreen, "timer_name_register", getName());
        Station_SetMovieText(m_hudScreen, "recipe_name_register", m_recipeName);
        Station_InvokeMovie(m_hudScreen, "IV_CreateTimer", nullptr, 0);
        Station_SetMovieText(m_hudScreen, memberPath("vals.img"), recipeImage != nullptr ? recipeImage : "");
        setMember("vals.loc", static_cast<float>(stationNumber));
        m_timerCreated = true;
    }
    setMember("vals.timer_delta_time", 0.0f);
    m_running = true;
    // HandleClockEvent enters the phase only when the count falls from above 0, so a zero duration
    // has to enter it here.
    if (m_remaining == 0) {
        enterJustRight();
    }
}

void CCookingMeter::enterJustRight()
{
    // Drops any overshoot: with 2 seconds left and a step of 5 the count would be -3, but
    // overcooking starts from 0 once the phase ends.
    m_remaining = 0;
    m_inJustRight = true;
    Station_SetMovieText(m_hudScreen, "timer_name_register", getName());
    Station_InvokeMovie(m_hudScreen, "IV_AttachJustRightMeter", nullptr, 0);
    m_justRightFx = gFx.startEffect(JUST_RIGHT_FX, 0, true);
    if (m_justRightFx != 0) {
        gFx.setEffectPosition(m_justRightFx, pos);
    }
}

bool CCookingMeter::HandleClockEvent(const CClockSecondsEvent& event)
{
    // Scripts may raise the event with any actor, or none, as its clock.
    CClock* const clock = static_cast<CClock*>(CEntity::cast(event.Clock, CClock::registryEntry.nameHash));
    if (clock == nullptr || clock->GetPlayer() != m_player || !m_running) {
        return false;
    }
    m_clock = CEntityHandle<CClock>(clock);
    // Clock seconds do not count during the phase: process times it with dt, and the ding and
    // popup counters stand still until it is over.
    if (m_inJustRight) {
        return true;
    }
    m_displayDirty = true;
    if (m_remaining > 0) {
        m_remaining -= event.DeltaTime;
        // The movie's value is read back and lowered, so ten seconds after Begin set it to 0 it
        // stands at -10.
        const char* const path = memberPath("vals.timer_delta_time");
        Station_SetMovieNumber(m_hudScreen, path, Station_GetMovieNumber(m_hudScreen, path) - event.DeltaTime);
        if (m_remaining <= 0) {
            enterJustRight();
        }
    } else {
        m_remaining -= event.DeltaTime;
    }
    m_secondsSinceDing += event.DeltaTime;
    m_secondsSincePopup += event.DeltaTime;
    return true;
}

void CCookingMeter::process(float dt)
{
    if (!m_running) {
        return;
    }
    if (m_displayDirty) {
        // With 125 seconds left the digits sent are 10, 2, 10 and 5. Integer division rounds
        // toward zero, so while overcooking the nonzero digits go out negative: -75 gives -1
        // minute and -15 seconds.
        const int minutes = (m_remaining / 60) % 60;
        const int seconds = m_remaining % 60;
        m_args[0] = gameswf::as_value(timerDigit(minutes / 10));
        m_args[1] = gameswf::as_value(timerDigit(minutes % 10));
        m_args[2] = gameswf::as_value(timerDigit(seconds / 10));
        m_args[3] = gameswf::as_value(timerDigit(seconds % 10));
        invokeMember("Update", 4);
        m_displayDirty = false;
    }
    const CClock* const clock = m_clock.ptr();
    if (clock == nullptr) {
        return;
    }
    if (m_inJustRight) {
        // Scaling dt by the clock's multiplier makes fast forward shorten the phase too: at
        // multiplier 2, a justRightDuration of 10 is used up after 5 seconds of dt.
        m_justRightElapsed += dt * clock->GetTimeMultiplier();
        // A phase of no length is over at once: its meter shows its last frame, not a division by zero.
        const float frame = m_justRightDuration > 0
                                ? kJustRightFrames * m_justRightElapsed / static_cast<float>(m_justRightDuration)
                                : kJustRightFrames;
        m_args[0] = gameswf::as_value(frame);
        invokeMember("timer_mc.gotoAndStop", 1);
        // m_remaining is still 0 here, so the next clock event takes the overcooking branch. The
        // return below keeps dings out of the whole phase, this last step included.
        if (m_justRightElapsed > static_cast<float>(m_justRightDuration)) {
            m_inJustRight = false;
            killJustRightFx();
            invokeMember("RemoveJustRightMeter", 0);
            invokeMember("ShowFlame", 0);
        }
        return;
    }
    // The interval must be at least 1 to space the dings, as at 0 the test holds on every call. A
    // clock step spanning several intervals makes one ding, because ding sets the counter back to
    // 0.
    if (m_secondsSinceDing >= m_scoreInterval) {
        ding(*clock);
    }
}

void CCookingMeter::ding(const CClock& clock)
{
    // Wrong heat and overtime both cost the score, but only wrong heat raises the ding total: with
    // a cookScore of 10, right heat and m_remaining at -3, the points are -10 and the total stays
    // as it was.
    const int points = m_heatState == kJustRight && m_remaining >= 0 ? m_cookScore : -m_cookScore;
    if (m_heatState != kJustRight) {
        ++m_totalDings;
    }
    CCookingMeterStatusEvent status;
    status.Player = m_player;
    status.Meter = this;
    status.Points = points;
    status.Dings = m_totalDings;
    if (cEventManager::m_Instance != nullptr) {
        cEventManager::m_Instance->TriggerEvent(status);
    }
    m_pointsSincePopup += points;
    // At normal speed the popup counter is never behind the ding counter, so every ding passes.
    // While speeding, with a scoreInterval of 5 and the rate at 24, it reads 5, 10, 15, 20, 25 and
    // the fifth ding is the first to pass.
    const int splashInterval = clock.GetTimeMultiplier() > 1.0f ? s_popupRateWhenSpeeding : m_scoreInterval;
    if (m_secondsSincePopup >= splashInterval) {
        if (m_heatState == kTooCold && gStationGameHooks.addTooColdScore != nullptr) {
            gStationGameHooks.addTooColdScore(m_player, 0, m_recipeName, true, this);
        } else if (m_heatState == kTooHot && gStationGameHooks.addTooHotScore != nullptr) {
            gStationGameHooks.addTooHotScore(m_player, 0, m_recipeName, true, this);
        }
        m_pointsSincePopup = 0;
        m_secondsSincePopup = 0;
    }
    m_secondsSinceDing = 0;
}

bool CCookingMeter::End()
{
    // The flag marks a run not yet ended, so a second End books nothing and raises no event.
    if (!m_timerCreated) {
        return false;
    }
    const bool forStyle = m_duration == 0;
    // A run of duration 0 adds to none of the three sums, which also keeps m_duration from being a
    // zero divisor below.
    if (!forStyle) {
        if (m_inJustRight && m_heatState == kJustRight) {
            m_successfulJRMs += 1.0f;
        }
        // Adds the share of the duration still to go: 15 seconds left of 60 adds 0.25. A run ended
        // at exactly 0 adds to neither the undercooked nor the overcooked sum.
        if (m_remaining > 0) {
            m_undercookedSum += static_cast<float>(m_remaining) / static_cast<float>(m_duration);
        }
        if (m_remaining < 0) {
            // Overtime is measured against this value: 12 seconds over with a value of 30 adds
            // 0.4.
            const int timeToFire = ScoreMgr_GetPointValue("TimeToFire");
            // No time to fire makes any overtime a whole burn; the results clamp it.
            m_overcookedSum += timeToFire != 0 ? static_cast<float>(-m_remaining) / static_cast<float>(timeToFire)
                                               : std::numeric_limits<float>::infinity();
        }
    }
    invokeMember("HideFlame", 0);
    Station_SetMovieText(m_hudScreen, "timer_name_register", getName());
    Station_InvokeMovie(m_hudScreen, "IV_RemoveTimer", nullptr, 0);
    killJustRightFx();

    CCookingMeterEndEvent ended;
    ended.Player = m_player;
    ended.Meter = this;
    ended.ForStyle = forStyle;
    ended.TotalDuration = m_duration;
    ended.TotalDings = m_totalDings;
    if (cEventManager::m_Instance != nullptr) {
        cEventManager::m_Instance->TriggerEvent(ended);
    }
    m_timerCreated = false;
    m_running = false;
    // Reports the phase, not the heat: a run ended in the phase while too hot returns true
    // although no success was booked.
    return m_inJustRight;
}

void CCookingMeter::CalculateResults(float& weightedUndercooked, float& weightedOvercooked,
                                     float& weightedSuccess) const
{
    const float runs = m_totalJRMs;
    if (runs == 0.0f) {
        GTFO_FROM("CookingMeter",
                  "Total number of just right moments for cooking meter %s was 0!!!! Why did you never use this "
                  "meter? It makes me sad!",
                  getName());
    }
    const float weight = m_weight;
    // The clamp matters most for overtime, whose share can pass 1: one run 45 seconds over against
    // a time to fire of 30 gives 1.5 and counts as 1.
    weightedUndercooked = weight * std::clamp(m_undercookedSum / runs, 0.0f, 1.0f);
    weightedOvercooked = weight * std::clamp(m_overcookedSum / runs, 0.0f, 1.0f);
    // Half the weight is granted outright and the other half scales with the successes: weight 2
    // with 3 successes in 4 runs gives 1 + 1 * 0.75 = 1.75.
    weightedSuccess = weight * 0.5f + weight * 0.5f * (m_successfulJRMs / runs);
}

void CCookingMeter::initClass(CEntityClassTypeRegistry* registry)
{
    registryEntry.registerAndInherit(registry);
    TalvoVirtualMachine::exportClass("CCookingMeter", "CActor", -1);
    // Each proxy reads its frame at fixed offsets that follow from the declaration beside it, so a
    // changed signature needs its proxy's offsets changed as well.
    static const struct {
        const char* declaration;
        void (*proxy)(void* frame);
    } kNatives[] = {
        {"void Begin(int player, string mainHudScreen, int duration, int justRightDuration, int scoreInterval, "
         "int cookScore, int justRightBonus, string recipeName, string recipeImage, int stationNumber)",
         Begin_proxy},
        {"bool End()", End_proxy},
        {"bool IsActive()", IsActive_proxy},
        {"int GetTime()", GetTime_proxy},
        {"void TooHot()", TooHot_proxy},
        {"void TooCold()", TooCold_proxy},
        {"void JustRight()", JustRight_proxy},
        {"void SetWeight(float weight)", SetWeight_proxy},
        {"float GetWeight()", GetWeight_proxy},
        {"int GetTotalJRMs()", GetTotalJRMs_proxy},
        {"int GetSuccessfulJRMs()", GetSuccessfulJRMs_proxy},
        {"string GetRecipeName()", GetRecipeName_proxy},
        {"void CalculateResults(@float weightedUndercookedResult, @float weightedOvercookedResult, "
         "@float weightedSuccessResult)",
         CalculateResults_proxy},
    };
    for (const auto& native : kNatives) {
        TalvoVirtualMachine::exportNativeFunction("CCookingMeter", native.declaration, native.proxy);
    }
}

void CCookingMeter::sInitTweaks()
{
    // ding reads the variable on each call, so a new value applies from the next ding.
    gGVars->insertPersistentInt("CookingMeter", "Popup Rate When Speeding", &s_popupRateWhenSpeeding, 10, 50, 1);
}

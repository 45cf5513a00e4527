// The timer of one cooking step at one station. A level script starts a run with Begin and stops it
// with End; the run counts down in its player's kitchen-clock seconds (so fast forward speeds it up),
// then the food is "just right" for a while, then it overcooks. Every few clock seconds the meter
// dings, scoring the heat the script reports; at End it books how under- or overcooked the food was.
// Everything it shows goes through the player's HUD movie, in the meter's own clip (named after the
// actor).
#pragma once

#include "entity/actor.h"
#include "entity/entity_handle.h"
#include "kits/swf/gameswf_value.h"
#include "script/events/event_manager.h"

class CClock;
class CClockSecondsEvent;

class CCookingMeter : public CActor {
public:
    static constexpr int kTextSize = 64;
    static constexpr int kArgCount = 4;
    // The just-right meter's frames run from 0 to this.
    static constexpr float kJustRightFrames = 101.0f;
    static const char* const JUST_RIGHT_FX;

    enum EHeat { kTooCold = 0, kJustRight = 1, kTooHot = 2 };

    CCookingMeter();
    ~CCookingMeter() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    // The base set-up, the box, and the just-right effect cached; false when it cannot be.
    bool setup(String& error, CStrList& warnings) override;
    // Refreshes the display, runs the just-right meter and dings, while a run is on.
    void process(float dt) override;
    bool addToDisplayList(CDisplayList& list) override;

    // Starts a run, reusing the HUD timer a run left behind; justRightBonus has no effect. A zero
    // duration goes straight to just right.
    void Begin(int player, const char* mainHudScreen, int duration, int justRightDuration, int scoreInterval,
               int cookScore, int justRightBonus, const char* recipeName, const char* recipeImage,
               int stationNumber);
    // Books the run and removes the HUD timer; whether it ended just right. False without a timer.
    bool End();
    bool IsActive() const { return m_running; }
    int GetTime() const { return m_remaining; }
    void SetHeat(EHeat heat) { m_heatState = heat; }
    int GetTotalJRMs() const { return static_cast<int>(m_totalJRMs); }
    int GetSuccessfulJRMs() const { return static_cast<int>(m_successfulJRMs); }
    // The weighted results over every run; fatal when no run was begun.
    void CalculateResults(float& weightedUndercooked, float& weightedOvercooked, float& weightedSuccess) const;

    // Counts the player's clock seconds; other clocks and events without a clock are ignored.
    bool HandleClockEvent(const CClockSecondsEvent& event);

    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);
    static void sInitTweaks();

    static CEntityClassType registryEntry;
    static int fileVersion;
    // The splash interval in game seconds while the clock runs faster than real time.
    static int s_popupRateWhenSpeeding;

    int m_player;
    char m_hudScreen[kTextSize];
    char m_recipeName[kTextSize];
    char m_path[kTextSize];
    bool m_timerCreated;
    bool m_displayDirty;
    gameswf::as_value m_args[kArgCount];
    int m_heatState;
    int m_justRightFx;
    int m_duration;
    // 0 during just right, negative while overcooking.
    int m_remaining;
    int m_justRightDuration;
    float m_justRightElapsed;
    bool m_inJustRight;
    // The player's clock, from its first second of the run; weak, so a deleted clock is unknown again.
    CEntityHandle<CClock> m_clock;
    int m_scoreInterval;
    int m_secondsSinceDing;
    int m_secondsSincePopup;
    int m_cookScore;
    int m_pointsSincePopup;
    int m_totalDings;
    bool m_running;
    float m_weight;
    // Never reset: they add up over every run of the level.
    float m_undercookedSum;
    float m_overcookedSum;
    float m_successfulJRMs;
    float m_totalJRMs;
    cAutoEventListener m_clockListener;

private:
    // The meter's member of the HUD movie, "<actor>.<member>", in m_path.
    const char* memberPath(const char* member);
    void setMember(const char* member, float value);
    void invokeMember(const char* member, int argCount);
    void enterJustRight();
    void ding(const CClock& clock);
    void killJustRightFx();
};

// The kitchen clock: keeps one player's game time for a challenge. It runs at normal speed or, while
// its player holds the fast-forward button, at a multiple of real time that ramps up from the press;
// it raises "ClockSeconds" whenever its whole-second count changes and shows hours, minutes and
// seconds in a clock movie. Its multiplier is the cooking speed the meters and the food read.
#pragma once

#include "entity/actor.h"
#include "script/events/event_manager.h"

class cButtonEventData;

class CClock : public CActor {
public:
    static constexpr int kClockUISize = 128;

    CClock();
    ~CClock() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    // The base set-up, then a 6 x 6.2 x 6 foot box standing on the origin.
    bool setup(String& error, CStrList& warnings) override;
    // Recomputes the multiplier, advances the time and tells of each change of the whole second.
    void process(float dt) override;
    bool addToDisplayList(CDisplayList& list) override;

    int GetPlayer() const { return m_player; }
    void SetPlayer(int player) { m_player = player; }
    float GetTimeMultiplier() const { return m_timeMultiplier; }
    // Time 0 and multiplier 1; speed, ramp and player stay.
    void Reset();
    // At most 127 characters are kept; "" shows nothing.
    void SetClockUI(const char* handle);
    int GetCurrTime() const { return static_cast<int>(m_currTime); }
    void SetCurrTime(float time) { m_currTime = time; }
    // 1 normal, 3 fast forward, 2 runs like 1; others are ignored. 1 plays the speed-up stop sound.
    void SetSpeed(int speed);
    int GetSpeed() const { return m_speed; }
    // Disallowing also drops to speed 1 with the stop sound.
    void AllowFastForward(bool allow);

    // The player's fast-forward button: pressed starts the ramp, released returns to normal speed.
    bool HandleButtonEvent(const cButtonEventData& event);

    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
    static int fileVersion;

    // Tweaks of the category "CClock".
    static float s_normalSpeed;
    static float s_startMultiplier;
    static float s_endMultiplier;
    static float s_rampUpTime;
    static float s_delayBeforeSpeedUp;

    int m_player;
    int m_speed;
    float m_timeMultiplier;
    float m_rampTime;
    float m_currTime;
    bool m_allowFastForward;
    cAutoEventListener m_buttonListener;
    char m_clockUI[kClockUISize];

private:
    void playSpeedUpSound(bool start) const;
    void showTime(int seconds) const;
};

void InitClockActorTweaks();

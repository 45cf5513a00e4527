// The gesture states: one recogniser of one kitchen movement for one controller each. A state looks at
// remote samples only while a level script has switched it on for that controller, and reports what
// it recognises by raising its gesture event with the controller as the player. Thresholds are the
// "Gestures" tweaks, read at every sample so that a change applies at once.
#pragma once

#include "cooking/gestures/motion_detectors.h"
#include "sdk/pad/pad.h"

class iGestureState {
public:
    iGestureState() : m_enabled(false) {}
    virtual ~iGestureState() {}

    virtual void vUpdate(int player, const KPADStatus& status, float dt) = 0;
    virtual void vReset() {}
    virtual void vEnabled() {}
    virtual void vDisabled() {}

    // Switching on calls vEnabled and switching off vDisabled; a state already in the asked-for state
    // is left alone, so enabling twice does not restart it.
    void Enable(bool on);
    bool IsEnabled() const { return m_enabled; }

private:
    bool m_enabled;
};

// Beats of the remote's x acceleration.
class cGestureStateChop : public iGestureState {
public:
    cGestureStateChop();
    void vUpdate(int player, const KPADStatus& status, float dt) override;
    void vEnabled() override;

private:
    cOnsetDetector m_onsetDetector;
};

// Stirring: x and y both swinging through their means at the stir period, the remote face up.
class cGestureStateStir : public iGestureState {
public:
    cGestureStateStir();
    void vUpdate(int player, const KPADStatus& status, float dt) override;
    void vEnabled() override;

private:
    cOscillationDetector m_oscillationX;
    cOscillationDetector m_oscillationY;
    bool m_xState;
    bool m_yState;
};

// A jolt of the Nunchuk, any time after the first tenth of a second.
class cGestureStateFlip : public iGestureState {
public:
    cGestureStateFlip() : m_timer(0.0f) {}
    void vUpdate(int player, const KPADStatus& status, float dt) override;
    void vReset() override;
    void vEnabled() override;

private:
    float m_timer;
};

// y swung down, then up.
class cGestureStateSkilletFlip : public iGestureState {
public:
    cGestureStateSkilletFlip() : m_armed(false) {}
    void vUpdate(int player, const KPADStatus& status, float dt) override;
    void vEnabled() override;

private:
    bool m_armed;
};

// y swung up, then down.
class cGestureStateScoop : public iGestureState {
public:
    cGestureStateScoop() : m_armed(false) {}
    void vUpdate(int player, const KPADStatus& status, float dt) override;
    void vEnabled() override;

private:
    bool m_armed;
};

// The Nunchuk stick pushed well off centre, on every such sample.
class cGestureStateRotate : public iGestureState {
public:
    void vUpdate(int player, const KPADStatus& status, float dt) override;
};

// y past the peel threshold one way, then the other.
class cGestureStatePeel : public iGestureState {
public:
    cGestureStatePeel() : m_armed(false) {}
    void vUpdate(int player, const KPADStatus& status, float dt) override;
    void vEnabled() override;

private:
    bool m_armed;
};

// z (with gravity taken off) past the mash threshold upwards, then downwards.
class cGestureStateMash : public iGestureState {
public:
    cGestureStateMash() : m_armed(false) {}
    void vUpdate(int player, const KPADStatus& status, float dt) override;
    void vEnabled() override;

private:
    bool m_armed;
};

// Remote movement, with whether a shake beat of the remote or the Nunchuk fell on the sample.
class cGestureStateSeason : public iGestureState {
public:
    cGestureStateSeason();
    void vUpdate(int player, const KPADStatus& status, float dt) override;
    void vEnabled() override;

private:
    cOnsetDetector m_remoteOnset;
    cOnsetDetector m_nunchukOnset;
};

// Which of eight directions (or none, 0) the Nunchuk stick is pushed towards; raised on a change.
class cGestureStatePositionUtensil : public iGestureState {
public:
    static const int kPositionCount = 9;

    cGestureStatePositionUtensil();
    void vUpdate(int player, const KPADStatus& status, float dt) override;

private:
    KPADVec2 m_stickDirections[kPositionCount];
    // Not reset on enabling: the first event reports a change from the last position seen.
    int m_position;
};

// z past the saw threshold forwards, then back.
class cGestureStateSaw : public iGestureState {
public:
    cGestureStateSaw() : m_armed(false) {}
    void vUpdate(int player, const KPADStatus& status, float dt) override;
    void vEnabled() override;

private:
    bool m_armed;
};

// A peak of the acceleration's magnitude after enough rising samples, graded weak, good or strong.
class cGestureStateShake : public iGestureState {
public:
    cGestureStateShake() : m_upCount(0), m_previousMagnitude(1.0f) {}
    void vUpdate(int player, const KPADStatus& status, float dt) override;
    void vEnabled() override;

private:
    int m_upCount;
    float m_previousMagnitude;
};

// A short jolt against gravity followed within a tenth of a second by one along it; reported as a weak
// shake.
class cGestureStateEggCrack : public iGestureState {
public:
    cGestureStateEggCrack();
    void vUpdate(int player, const KPADStatus& status, float dt) override;
    void vEnabled() override;

private:
    CGravityDetector m_gravity;
    float m_time;
    float m_againstTime;
    float m_alongTime;
    float m_againstPeak;
    float m_alongPeak;
};

// Every sample, forwarded to scripts as it came.
class cGestureStateRawData : public iGestureState {
public:
    void vUpdate(int player, const KPADStatus& status, float dt) override;
};

// Registers the thresholds the states share under "Gestures"; values in the tweak file replace the
// defaults.
void InitGestureStateTweaks();

// One controller's gesture states, and the script names of the gestures.
#pragma once

#include "cooking/gestures/gesture_states.h"

// Exported to scripts as "EGesture".
enum EGesture {
    eGestureRawData = 0,
    eGestureChop = 1,
    eGestureStir = 2,
    eGestureFlip = 3,
    eGestureSkilletFlip = 4,
    eGestureScoop = 5,
    eGestureRotate = 6,
    eGesturePeel = 7,
    eGestureMash = 8,
    eGestureSeason = 9,
    eGesturePositionUtensil = 10,
    eGestureSaw = 11,
    eGestureShake = 12,
    eGestureEggCrack = 13,
    eGestureCount = 14,
};

class cGestureTracker {
public:
    cGestureTracker();

    // Switches the gesture's state on or off; a value outside the gestures does nothing.
    void TrackGesture(int gesture, bool on);
    // The enabled states look at the sample, the utensil position before the saw.
    void Update(int player, const KPADStatus& status, float dt);
    // Every state, enabled or not; they stay enabled.
    void Reset();

    // Null for a value outside the gestures.
    iGestureState* GetState(int gesture);

private:
    static const int kStateCount = eGestureCount;

    cGestureTracker(const cGestureTracker&) = delete;
    cGestureTracker& operator=(const cGestureTracker&) = delete;

    cGestureStateRawData m_rawData;
    cGestureStateChop m_chop;
    cGestureStateStir m_stir;
    cGestureStateFlip m_flip;
    cGestureStateRotate m_rotate;
    cGestureStatePeel m_peel;
    cGestureStateMash m_mash;
    cGestureStateSeason m_season;
    cGestureStateSkilletFlip m_skilletFlip;
    cGestureStateScoop m_scoop;
    cGestureStateSaw m_saw;
    cGestureStatePositionUtensil m_positionUtensil;
    cGestureStateShake m_shake;
    cGestureStateEggCrack m_eggCrack;
    // The states above in the order they see a sample.
    iGestureState* m_order[kStateCount];
};

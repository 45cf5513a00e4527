/*
 * Owns one controller's gesture states, finds them by gesture number for switching, and offers
 * each sample to the enabled ones in a fixed order.
 */
#include "cooking/gestures/gesture_tracker.h"

// The order differs from the EGesture numbering, so m_order must not be indexed by gesture. A new
// state needs an entry here as well as in GetState, since a missing one would leave a null pointer
// that Update and Reset follow.
cGestureTracker::cGestureTracker()
    : m_order{&m_rawData, &m_chop,        &m_stir,  &m_flip,            &m_rotate, &m_peel,  &m_mash,
              &m_season,  &m_skilletFlip, &m_scoop, &m_positionUtensil, &m_saw,    &m_shake, &m_eggCrack}
{
}

iGestureState* cGestureTracker::GetState(int gesture)
{
    switch (gesture) {
    case eGestureRawData: return &m_rawData;
    case eGestureChop: return &m_chop;
    case eGestureStir: return &m_stir;
    case eGestureFlip: return &m_flip;
    case eGestureSkilletFlip: return &m_skilletFlip;
    case eGestureScoop: return &m_scoop;
    case eGestureRotate: return &m_rotate;
    case eGesturePeel: return &m_peel;
    case eGestureMash: return &m_mash;
    case eGestureSeason: return &m_season;
    case eGesturePositionUtensil: return &m_positionUtensil;
    case eGestureSaw: return &m_saw;
    case eGestureShake: return &m_shake;
    case eGestureEggCrack: return &m_eggCrack;
    default: return nullptr;
    }
}

void cGestureTracker::TrackGesture(int gesture, bool on)
{
    iGestureState* const state = GetState(gesture);
    if (state != nullptr) {
        state->Enable(on);
    }
}

void cGestureTracker::Update(int player, const KPADStatus& status, float dt)
{
    for (iGestureState* state : m_order) {
        if (state->IsEnabled()) {
            state->vUpdate(player, status, dt);
        }
    }
}

void cGestureTracker::Reset()
{
    // Only the flip overrides vReset, so a swing already armed in another state survives this.
    for (iGestureState* state : m_order) {
        state->vReset();
    }
}

// The gesture events: how gesture recognition talks to level scripts. The gesture states raise them on
// the event bus; scripts listen to them by name and read their fields from a data bag, and may raise
// any of them from a bag themselves. Player is the controller index 0 to 3.
#pragma once

#include "foundation/math/vector.h"
#include "foundation/strings/engine_string.h"
#include "script/events/event_data.h"

class cScriptEventManager;

// The remote's processed sample as it arrived, on every sample while raw data is on.
class cWiiRemoteStatusEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    cWiiRemoteStatusEvent();
    void DoSerialize(cDataBagArchive& archive) override;

    int m_player;
    float m_dt;
    CVector m_acc;
    CVector m_pos;
    CVector m_posDT;
    CVector m_hori;
    CVector m_horiDT;
    CVector m_vert;
    // Always zero: the MotionPlus rates are not forwarded.
    CVector m_mpls;
    float m_accMag;
    float m_accDT;
    float m_posDTMag;
    float m_horiDTMag;
    float m_dist;
    float m_distDT;
    float m_distDTMag;
};

// The events that carry nothing but the player.
class cPlayerGestureEvent : public iEventData {
public:
    explicit cPlayerGestureEvent(int player = 0) : m_player(player) {}
    void DoSerialize(cDataBagArchive& archive) override;

    int m_player;
};

class cChopGestureEvent : public cPlayerGestureEvent {
public:
    DECLARE_EVENT_ID()
    explicit cChopGestureEvent(int player = 0) : cPlayerGestureEvent(player) {}
};

class cFlipGestureEvent : public cPlayerGestureEvent {
public:
    DECLARE_EVENT_ID()
    explicit cFlipGestureEvent(int player = 0) : cPlayerGestureEvent(player) {}
};

class cPeelGestureEvent : public cPlayerGestureEvent {
public:
    DECLARE_EVENT_ID()
    explicit cPeelGestureEvent(int player = 0) : cPlayerGestureEvent(player) {}
};

class cMashGestureEvent : public cPlayerGestureEvent {
public:
    DECLARE_EVENT_ID()
    explicit cMashGestureEvent(int player = 0) : cPlayerGestureEvent(player) {}
};

class cSkilletFlipGestureEvent : public cPlayerGestureEvent {
public:
    DECLARE_EVENT_ID()
    explicit cSkilletFlipGestureEvent(int player = 0) : cPlayerGestureEvent(player) {}
};

class cScoopGestureEvent : public cPlayerGestureEvent {
public:
    DECLARE_EVENT_ID()
    explicit cScoopGestureEvent(int player = 0) : cPlayerGestureEvent(player) {}
};

class cSawGestureEvent : public cPlayerGestureEvent {
public:
    DECLARE_EVENT_ID()
    explicit cSawGestureEvent(int player = 0) : cPlayerGestureEvent(player) {}
};

class cClearGestureMasksEvent : public cPlayerGestureEvent {
public:
    DECLARE_EVENT_ID()
    explicit cClearGestureMasksEvent(int player = 0) : cPlayerGestureEvent(player) {}
};

// Raised on every sample while stirring is on, stirring or not.
class cStirGestureEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    cStirGestureEvent() : m_player(0), m_isStirring(false), m_xState(false), m_yState(false) {}
    void DoSerialize(cDataBagArchive& archive) override;

    int m_player;
    bool m_isStirring;
    bool m_xState;
    bool m_yState;
};

class cRotateGestureEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    cRotateGestureEvent() : m_player(0), m_direction(0) {}
    void DoSerialize(cDataBagArchive& archive) override;

    int m_player;
    int m_direction;
};

// Which shakes fell on this sample of remote movement.
class cSeasonGestureEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    cSeasonGestureEvent() : m_player(0), m_shookRemote(false), m_shookNunchuk(false) {}
    void DoSerialize(cDataBagArchive& archive) override;

    int m_player;
    bool m_shookRemote;
    bool m_shookNunchuk;
};

// The utensil position 0 to 8 the Nunchuk stick selects; 0 while the stick is not pushed.
class cPositionUtensilEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    cPositionUtensilEvent() : m_player(0), m_position(0) {}
    void DoSerialize(cDataBagArchive& archive) override;

    int m_player;
    int m_position;
};

// Shakes and egg cracks. Strength: 0 weak, 1 good, 2 strong.
class cShakeGestureEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    cShakeGestureEvent() : m_player(-1), m_strength(1), m_rawStrength(0.0f) {}
    void DoSerialize(cDataBagArchive& archive) override;

    int m_player;
    int m_strength;
    float m_rawStrength;
};

// Scripts only: a gesture classified with its progress.
class cGestureClassifiedEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    cGestureClassifiedEvent() : m_player(0), m_progress(0.0f) {}
    void DoSerialize(cDataBagArchive& archive) override;

    int m_player;
    float m_progress;
    DynamicString m_gesture;
};

// Scripts only.
class cMaskGestureEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    cMaskGestureEvent() : m_player(0) {}
    void DoSerialize(cDataBagArchive& archive) override;

    int m_player;
    DynamicString m_gesture;
};

// Lets scripts hear and raise the sixteen gesture events; once, at start-up.
void RegisterGestureEvents(cScriptEventManager& manager);

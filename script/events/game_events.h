// The game's events that level scripts may listen to and raise: animation stops, physics objects
// falling asleep or waking, the screen-stack requests and notices, and camera view changes. Each
// moves its fields through a data bag under fixed key names.
#pragma once

#include "foundation/strings/engine_string.h"
#include "script/events/event_data.h"

class CActor;
class CDARirovedev;

// Raised by scripts only.
class cAnimationStoppedEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    cAnimationStoppedEvent() : m_character(nullptr) {}
    void DoSerialize(cDataBagArchive& archive) override;

    CDARirovedev* m_character;
    DynamicString m_animationName;
};

// Raised by a physics object's per-frame processing when its body falls asleep or wakes.
class cPhysicsObjectSleepEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    cPhysicsObjectSleepEvent() : m_physicsObject(nullptr), m_isNowAsleep(true) {}
    cPhysicsObjectSleepEvent(CActor* physicsObject, bool isNowAsleep)
        : m_physicsObject(physicsObject), m_isNowAsleep(isNowAsleep)
    {
    }
    void DoSerialize(cDataBagArchive& archive) override;

    CActor* m_physicsObject;
    bool m_isNowAsleep;
};

// The four screen-stack requests, heard by the screen manager. The player stacks name a player 0-3.
class cPushScreenGlobalStackEventData : public iEventData {
public:
    DECLARE_EVENT_ID()

    cPushScreenGlobalStackEventData(bool modal = false, int screenID = 0) : m_modal(modal), m_screenID(screenID) {}
    void DoSerialize(cDataBagArchive& archive) override;

    bool m_modal;
    int m_screenID;
};

class cRemoveScreenGlobalStackEventData : public iEventData {
public:
    DECLARE_EVENT_ID()

    cRemoveScreenGlobalStackEventData(bool modal = false, int screenID = 0) : m_modal(modal), m_screenID(screenID) {}
    void DoSerialize(cDataBagArchive& archive) override;

    bool m_modal;
    int m_screenID;
};

class cPushScreenPlayerStackEventData : public iEventData {
public:
    DECLARE_EVENT_ID()

    cPushScreenPlayerStackEventData(bool modal = false, int screenID = 0, int playerIndex = 0)
        : m_modal(modal), m_screenID(screenID), m_playerIndex(playerIndex)
    {
    }
    void DoSerialize(cDataBagArchive& archive) override;

    bool m_modal;
    int m_screenID;
    int m_playerIndex;
};

class cRemoveScreenPlayerStackEventData : public iEventData {
public:
    DECLARE_EVENT_ID()

    cRemoveScreenPlayerStackEventData(bool modal = false, int screenID = 0, int playerIndex = 0)
        : m_modal(modal), m_screenID(screenID), m_playerIndex(playerIndex)
    {
    }
    void DoSerialize(cDataBagArchive& archive) override;

    bool m_modal;
    int m_screenID;
    int m_playerIndex;
};

// Raised by the screen manager when a screen leaves a stack.
class cScreenRemovedEventData : public iEventData {
public:
    DECLARE_EVENT_ID()

    explicit cScreenRemovedEventData(int screenID = 0) : m_screenID(screenID) {}
    void DoSerialize(cDataBagArchive& archive) override;

    int m_screenID;
};

// Raised by a game view when its view mode changes; the camera manager hears it. The bag carries
// the player's index, the camera path and the transition time only.
class cViewModeChangeEventData : public iEventData {
public:
    DECLARE_EVENT_ID()

    cViewModeChangeEventData()
        : m_player(nullptr), m_viewMode(-1), m_cameraPath(nullptr), m_lookAt(nullptr), m_pathSpeed(0.0f),
          m_pathStartTime(0.0f), m_transitionTime(0.0f), m_playerIndex(0)
    {
    }
    void DoSerialize(cDataBagArchive& archive) override;

    CDARirovedev* m_player;
    int m_viewMode;
    CActor* m_cameraPath;
    CActor* m_lookAt;
    float m_pathSpeed;
    float m_pathStartTime;
    float m_transitionTime;
    // The player's local index, as the bag carries it. An event raised from a script's bag has no
    // player object, so the index it names is kept here for the camera manager.
    int m_playerIndex;
};

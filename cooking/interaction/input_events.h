// The input events: how pointer and button input reaches the stations, the screens and the level
// scripts. Each moves its fields through a data bag under fixed key names, and scripts may raise any
// of them from a bag. A Player of -1 (the value before a script's bag is read) names no player.
#pragma once

#include "foundation/strings/engine_string.h"
#include "script/events/event_data.h"

class CActor;
class cScriptEventManager;

// A logical control changing state (0 up, 1 down, 2 released). In bags the control travels by its
// name in the logical-control table and the state as "Up", "Down" or "Released".
class cButtonEventData : public iEventData {
public:
    DECLARE_EVENT_ID()

    cButtonEventData() : m_player(-1), m_control(-1), m_state(0) {}
    void DoSerialize(cDataBagArchive& archive) override;

    int m_player;
    int m_control;
    int m_state;
};

// The events that carry an actor and the player.
class cActorPlayerEvent : public iEventData {
public:
    cActorPlayerEvent() : m_target(nullptr), m_player(-1) {}
    void DoSerialize(cDataBagArchive& archive) override;

    CActor* m_target;
    int m_player;
};

// Interact pressed over an interactable actor.
class cActorInteractEvent : public cActorPlayerEvent {
public:
    DECLARE_EVENT_ID()
};

// A grab begins; a grab of a movie button has no target but its movie tag and button name.
class cActorGrabBeginEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    cActorGrabBeginEvent() : m_target(nullptr), m_player(-1) {}
    void DoSerialize(cDataBagArchive& archive) override;

    CActor* m_target;
    int m_player;
    DynamicString m_overlayImage;
    DynamicString m_movieTag;
    DynamicString m_buttonName;
};

// A grab ends; DroppedOnto is set only for a drop onto an actor.
class cActorGrabEndEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    cActorGrabEndEvent() : m_target(nullptr), m_droppedOnto(nullptr), m_player(-1) {}
    void DoSerialize(cDataBagArchive& archive) override;

    CActor* m_target;
    CActor* m_droppedOnto;
    int m_player;
    DynamicString m_movieTag;
    DynamicString m_buttonName;
};

// Cursor shapes of the pointer cursor screen.
enum ECursorStatus {
    kCursorPointing = 0,
    kCursorOffScreen = 1,
    kCursorCanDrop = 2,
    kCursorCanGrab = 3,
    kCursorCanInteract = 4,
    kCursorHolding = 5,
    kCursorNoPointer = 6,
};

// What the player's pointer cursor shows.
class cCursorStatusEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    cCursorStatusEvent() : m_currentCursor(kCursorPointing), m_player(-1) {}
    cCursorStatusEvent(int cursor, int player) : m_currentCursor(cursor), m_player(player) {}
    void DoSerialize(cDataBagArchive& archive) override;

    int m_currentCursor;
    int m_player;
};

// The pointer came over, or left, an interactable actor.
class cOverInteractableEvent : public cActorPlayerEvent {
public:
    DECLARE_EVENT_ID()
};

class cOffInteractableEvent : public cActorPlayerEvent {
public:
    DECLARE_EVENT_ID()
};

class cNavMenuEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    cNavMenuEvent() : m_player(-1), m_station(-1) {}
    void DoSerialize(cDataBagArchive& archive) override;

    int m_player;
    int m_station;
};

// A movie button or the software keyboard's close.
class cUIButtonPressEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    cUIButtonPressEvent() : m_player(-1) {}
    cUIButtonPressEvent(int player, const DynamicString& button) : m_player(player), m_button(button) {}
    void DoSerialize(cDataBagArchive& archive) override;

    int m_player;
    DynamicString m_button;
};

// Interact pressed over nothing usable.
class cClickedNowhereEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    cClickedNowhereEvent() : m_player(-1) {}
    void DoSerialize(cDataBagArchive& archive) override;

    int m_player;
};

class cRecipeTipEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    cRecipeTipEvent() : m_player(-1), m_stationNumber(-1) {}
    cRecipeTipEvent(int player, const DynamicString& tipTag, int stationNumber)
        : m_player(player), m_tipTag(tipTag), m_stationNumber(stationNumber)
    {
    }
    void DoSerialize(cDataBagArchive& archive) override;

    int m_player;
    DynamicString m_tipTag;
    int m_stationNumber;
};

// The text typed on the software keyboard; empty when it was cancelled.
class cSoftwareKeyboardInputEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    cSoftwareKeyboardInputEvent() {}
    explicit cSoftwareKeyboardInputEvent(const DynamicString& text) : m_inputString(text) {}
    void DoSerialize(cDataBagArchive& archive) override;

    DynamicString m_inputString;
};

// Lets scripts hear and raise the twelve input events; once, at start-up.
void RegisterInputEvents(cScriptEventManager& manager);

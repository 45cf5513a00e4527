// Events through which pointer and button input reaches stations, screens and level scripts.
#pragma once

#include "script/events/event_data.h"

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

// What a player's cursor should show.
class cCursorStatusEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    cCursorStatusEvent(int cursor = kCursorPointing, int player = 0) : CurrentCursor(cursor), Player(player) {}
    void DoSerialize(cDataBagArchive& archive) override;

    int CurrentCursor;
    int Player;
};

// The interface through which the screen manager talks to every screen.
#pragma once

#include "foundation/strings/hashed_string.h"
#include "game/controls.h"
#include "sdk/types.h"

class iScreen {
public:
    // What the manager does with a screen in each state.
    enum EState { eState_Active = 0, eState_Closing = 1 };

    iScreen() : m_state(eState_Active) {}
    virtual ~iScreen() {}

    virtual const cHashedString<5>& vGetID() const = 0;
    // True when pushed and when a covering full modal screen leaves; false when removed or covered.
    virtual void vSetActive(bool active) = 0;
    // A pop-up leaves the screen below it active.
    virtual bool vIsPopUp() const { return false; }
    // A logical control of the player changed state; true when the screen took it.
    virtual bool vHandleButtonPress(int /*player*/, int /*control*/, EGameButtonState /*state*/) { return false; }

    // 0 active, 1 closing, anything else frozen.
    s32 m_state;
};

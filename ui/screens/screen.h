// The interface through which the screen manager talks to every screen, and the display-list node
// through which a screen draws.
#pragma once

#include "foundation/strings/hashed_string.h"
#include "sdk/types.h"
#include "ui/controls/controls.h"

class CDataBag;
class CDisplayList;
struct SDisplayListCallbackInfo2D;

class iScreen {
public:
    // What the manager does with a screen in each state; any other value freezes the screen on its
    // stack (neither updated, drawn nor removed).
    enum EState { eState_Active = 0, eState_Closing = 1 };
    // Every screen draws in this 2D layer.
    static constexpr int kDisplayLayer = 10000;

    iScreen() : m_state(eState_Active) {}
    virtual ~iScreen() {}

    virtual const cHashedString<5>& vGetID() const = 0;
    virtual void vCacheTextures() = 0;
    virtual void vUpdateScreen(float dt) = 0;
    virtual void vRenderScreen() = 0;
    // True when pushed and when a covering full modal screen leaves; false when removed or covered.
    virtual void vSetActive(bool active) = 0;
    // One 2D node whose callback renders the screen.
    virtual void vAddToDisplayList(CDisplayList& displayList);
    // A logical control of the player changed state; true when the screen took it.
    virtual bool vHandleButtonPress(int /*player*/, int /*control*/, EGameButtonState /*state*/) { return false; }
    // As the top of the global modal list: nothing else updates.
    virtual bool vBlocksUpdatesAsGlobalModal() const { return false; }
    // As the top of the global modal list: only the global modal screens draw.
    virtual bool vBlocksRendersAsGlobalModal() const { return false; }
    // A script's message; true when the screen understood it.
    virtual bool vHandleDataBagMessage(CDataBag& /*message*/) { return false; }
    // A pop-up leaves the screen below it active.
    virtual bool vIsPopUp() const { return false; }

    s32 m_state;
};

// Renders the node's screen with the push camera's zoom; nothing in editor mode.
void ScreenDisplayListCallback(SDisplayListCallbackInfo2D* info);

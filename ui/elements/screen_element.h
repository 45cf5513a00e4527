// The base of every on-screen element (text, button, model, script sprite, petal) and the list
// through which a screen routes the pointer to its elements.
#pragma once

#include "foundation/strings/hashed_string.h"
#include "sdk/types.h"
#include "ui/controls/controls.h"

#include <vector>

// Element ids hash the element's name.
typedef cHashedString<-599> cElementID;

class iScreenElement {
public:
    enum eScreenElementState {
        eState_Normal = 0,
        eState_Highlighted = 1,
        eState_Disabled = 2,
        eState_Pressed = 3,
    };
    // Fixed by each element class.
    enum eElementKind {
        eKind_Text = 0,
        eKind_Button = 1,
        eKind_Model = 4,
        eKind_ScriptSprite = 6,
        eKind_Petal = 9,
    };

    iScreenElement(const cElementID& id, int kind, int state, float x, float y)
        : m_state(state), m_x(x), m_y(y), m_id(id), m_kind(kind), m_enabled(true)
    {
    }
    virtual ~iScreenElement() {}

    virtual void vUpdateElement(float dt) = 0;
    virtual void vRenderElement() = 0;
    virtual void vCacheTextures() {}
    virtual bool vIsPointerOverElement(float /*x*/, float /*y*/, int /*player*/) const { return false; }
    virtual void vHandlePointerMovement(float /*x*/, float /*y*/, int /*player*/) {}
    virtual bool vHandleButtonPress(int /*player*/, int /*control*/, EGameButtonState /*state*/) { return false; }
    // True when the element took the click.
    virtual bool vHandleClick(int /*player*/, float /*x*/, float /*y*/, EGameButtonState /*state*/) { return false; }
    virtual void vSetActive(bool active) = 0;
    virtual void vSetState(eScreenElementState state) { m_state = state; }
    virtual void vSetPosition(float x, float y)
    {
        m_x = x;
        m_y = y;
    }

    s32 m_state;
    float m_x;
    float m_y;
    cElementID m_id;
    s32 m_kind;
    // A disabled element ignores the pointer.
    bool m_enabled;
};

// The elements of a screen in order; the screen owns them, the list does not.
class cScreenElementList {
public:
    void Add(iScreenElement* element) { m_elements.push_back(element); }
    // Every element hears the click; true when any of them took it.
    bool HandleClick(int player, float x, float y, EGameButtonState state);
    void HandlePointerMovement(float x, float y, int player);

    std::vector<iScreenElement*> m_elements;
};

/*
 * Runs a button through its normal, highlighted and pressed states and raises an event when a
 * press starts and when it ends. Pointer movement switches between normal and highlighted, a click
 * turns highlighted into pressed, and vUpdateElement counts the press down to normal again. These
 * changes all pass through vSetState, which keeps the sounds, text colour and sprite frame in
 * step. The layout flows from size and alignment to m_region, and from there to the pointer test
 * and the text position, so the region must be refreshed after a change of size.
 */
#include "ui/elements/button_screen_element.h"

#include "platform/input/controls.h"
#include "render/bit_font.h"
#include "render/texture_struct.h"
#include "script/events/event_manager.h"

#include <cstdio>

const cHashedString<0> cUIButtonPressEventData::s_EventID("cUIButtonPressEventData::s_EventID");
const cHashedString<0> cUIButtonPressFinishEventData::s_EventID("cUIButtonPressFinishEventData::s_EventID");

namespace {

// Indices into m_region, in the order its declaration gives.
enum { kLeft = 0, kRight = 1, kTop = 2, kBottom = 3 };

// Indexed by element state, in the same order as m_stateColors: normal, highlighted, disabled,
// pressed. A disabled button thus shows the normal face and a pressed one the highlighted face.
const char* const kFaceSuffixes[cButtonScreenElement::kFrameCount] = {"_normal", "_highlight", "_normal",
                                                                      "_highlight"};

// With no event manager the event is dropped, but the button's own state changes go ahead.
void trigger(const iEventData& event)
{
    if (cEventManager::m_Instance != nullptr) {
        cEventManager::m_Instance->TriggerEvent(event);
    }
}

}  // namespace

// Art named "ok" asks for ui\ok_normal.tga and ui\ok_highlight.tga, then for both again, giving
// the four frames SetFrame chooses from. A name too long for the buffer is cut to fit.
void cButtonScreenElement::sButtonTextureArrayFunctor::Fill(Array<textureStruct*>& textures) const
{
    for (const char* suffix : kFaceSuffixes) {
        char name[textureStruct::kMaxNameLength + 1];
        snprintf(name, sizeof name, "ui\\%s%s.tga", m_artName, suffix);
        textures.add(allocTextureStruct(name));
    }
}

// The functor keeps the artName pointer and not a copy, so the string must stay valid for as long
// as Fill can run. A null artName makes a button of text alone, which is why m_sprite is tested
// wherever it is used.
cButtonScreenElement::cButtonScreenElement(const cElementID& id, const cElementID& textID, const char* artName,
                                           float width, float height, const char* textTag,
                                           cFontManager::eFontType font, float x, float y,
                                           cTextScreenElement::eTextJustification justification,
                                           unsigned normalColor, unsigned highlightedColor, unsigned disabledColor,
                                           unsigned pressedColor, unsigned shadowColor, bool sizeToText,
                                           float horizontalMargin, float verticalMargin, EHAlignment horizontal,
                                           EVAlignment vertical)
    : iScreenElement(id, eKind_Button, eState_Normal, x, y),
      m_region{0.0f, 0.0f, 0.0f, 0.0f},
      m_functor(artName),
      m_sprite(nullptr),
      m_text(textID, textTag, font, x, y, justification, normalColor, shadowColor),
      m_stateColors{normalColor, highlightedColor, disabledColor, pressedColor},
      m_horizontalAlignment(horizontal),
      m_verticalAlignment(vertical),
      m_pressTimer(0.0f),
      m_pressTime(kPressTime),
      m_sizeToText(sizeToText),
      m_horizontalMargin(horizontalMargin),
      m_verticalMargin(verticalMargin),
      m_width(width),
      m_height(height),
      m_soundsEnabled(true)
{
    if (artName != nullptr) {
        m_sprite = new cSprite(m_functor, x, y, width, height, horizontal, vertical);
    }
    vSetPosition(x, y);
    UpdateClickableRegion();
}

cButtonScreenElement::~cButtonScreenElement()
{
    delete m_sprite;
    m_moveSound.release();
    m_selectSound.release();
}

// Places the edges around the position according to the alignment. A width of 200 gives -100 to
// 100 when centred and -200 to 0 when aligned right.
void cButtonScreenElement::UpdateClickableRegion()
{
    const float w = m_width;
    const float h = m_height;
    if (m_horizontalAlignment == eHAlign_Centre) {
        m_region[kLeft] = -w / 2.0f;
        m_region[kRight] = w / 2.0f;
    } else if (m_horizontalAlignment == eHAlign_Right) {
        m_region[kLeft] = -w;
        m_region[kRight] = 0.0f;
    } else {
        m_region[kLeft] = 0.0f;
        m_region[kRight] = w + m_horizontalMargin;
    }
    if (m_verticalAlignment == eVAlign_Centre) {
        m_region[kTop] = -h / 2.0f;
        m_region[kBottom] = h / 2.0f;
    } else if (m_verticalAlignment == eVAlign_Bottom) {
        m_region[kTop] = -h;
        m_region[kBottom] = 0.0f;
    } else {
        m_region[kTop] = 0.0f;
        m_region[kBottom] = h;
    }
}

// With top alignment, a position of 100, a button height of 40 and a text height of 20 put the
// text at 100 + 20 - 10 = 110. The tag is resolved first so that the final text is measured. A
// missing font counts as height 0.
void cButtonScreenElement::UpdateTextPosition()
{
    m_text.ForceStringTagResolution();
    CBitFont* font = cFontManager::GetFontFromEnumeration(m_text.GetFont());
    const float height = font != nullptr ? font->getTextHeight(m_text.GetText()) : 0.0f;
    m_text.vSetPosition(m_x, m_y + 0.5f * m_region[kBottom] - 0.5f * height);
}

void cButtonScreenElement::UpdateSizeForText()
{
    if (!m_sizeToText) {
        return;
    }
    m_text.ForceStringTagResolution();
    CBitFont* font = cFontManager::GetFontFromEnumeration(m_text.GetFont());
    if (font == nullptr) {
        return;
    }
    const float width = font->getTextWidth(m_text.GetText());
    float height = font->getTextHeight(m_text.GetText());
    // Text that measures no height takes that of a space, so the button keeps a height to point
    // at.
    if (height == 0.0f) {
        height = font->getTextHeight(" ");
    }
    if (m_sprite != nullptr) {
        m_sprite->SetSize(width, height);
    }
    m_width = width;
    m_height = height;
    // The region comes first, because the text position is worked out from its bottom edge.
    UpdateClickableRegion();
    UpdateTextPosition();
}

void cButtonScreenElement::vUpdateElement(float dt)
{
    // Repeated on each update, so the text follows a change in its wording or in the region.
    UpdateTextPosition();
    if (m_state != eState_Pressed) {
        return;
    }
    // With kPressTime at 0.15 and a dt of 0.04 the timer runs 0.11, 0.07, 0.03, -0.01, and the
    // fourth update ends the press.
    m_pressTimer -= dt;
    if (m_pressTimer <= 0.0f) {
        // Set before the event goes out, so a state that a listener sets in reply is not
        // overwritten. If the pointer is still over the button, its next movement call highlights
        // it again.
        vSetState(eState_Normal);
        trigger(cUIButtonPressFinishEventData(m_id));
    }
}

void cButtonScreenElement::vRenderElement()
{
    // Drawn before the text, which would otherwise be covered.
    if (m_sprite != nullptr) {
        m_sprite->Render();
    }
    m_text.vRenderElement();
}

void cButtonScreenElement::vCacheTextures()
{
    if (m_sprite != nullptr) {
        m_sprite->CacheTextures();
    }
    // Until these are cached, vSetState finds the handles empty and changes state in silence.
    m_moveSound.cache("UI_Selection_Move", true);
    m_selectSound.cache("UI_Select", true);
}

// The margins widen the region on all sides and the edges count as inside. A right-aligned button
// 200 wide at x 300 with a margin of 10 reacts from 90 to 310.
bool cButtonScreenElement::vIsPointerOverElement(float x, float y, int /*player*/) const
{
    return x >= m_x + m_region[kLeft] - m_horizontalMargin && x <= m_x + m_region[kRight] + m_horizontalMargin &&
           y >= m_y + m_region[kTop] - m_verticalMargin && y <= m_y + m_region[kBottom] + m_verticalMargin;
}

// A pressed button matches neither case below, so it keeps its pressed face when the pointer
// leaves.
void cButtonScreenElement::vHandlePointerMovement(float x, float y, int player)
{
    if (!m_enabled || m_state == eState_Disabled) {
        return;
    }
    const bool over = vIsPointerOverElement(x, y, player);
    if (m_state == eState_Highlighted && !over) {
        vSetState(eState_Normal);
    } else if (m_state == eState_Normal && over) {
        CForceFeedbackManager::toggle(0, 1.0f, 1.0f, kRumbleSeconds);
        vSetState(eState_Highlighted);
    }
}

bool cButtonScreenElement::vHandleClick(int player, float x, float y, EGameButtonState state)
{
    // Brings the highlight up to date first, so a click on a normal button the pointer had not yet
    // touched highlights and presses it in one call.
    vHandlePointerMovement(x, y, player);
    // A second click during the press is refused here, since the state is then pressed and not
    // highlighted.
    if (state != eGameButtonState_Down || m_state != eState_Highlighted) {
        return false;
    }
    // State and timer are both set before the event, so listeners find the press fully under way.
    vSetState(eState_Pressed);
    m_pressTimer = m_pressTime;
    trigger(cUIButtonPressEventData(player, m_id));
    return true;
}

// Activation measures the text again for buttons sized to it; deactivation changes nothing.
void cButtonScreenElement::vSetActive(bool active)
{
    if (active) {
        UpdateSizeForText();
    }
}

// The sounds play on entering a state, not on setting it again, while colour and frame are applied
// on every call.
void cButtonScreenElement::vSetState(eScreenElementState state)
{
    const s32 previous = m_state;
    m_state = state;
    // A sound never cached plays nothing, and needs no sound engine.
    if (state == eState_Highlighted && m_soundsEnabled && previous != eState_Highlighted && m_moveSound) {
        m_moveSound.start();
    } else if (state == eState_Pressed && m_soundsEnabled && previous != eState_Pressed && m_selectSound) {
        m_selectSound.start();
    }
    // Keeps the index within the four colours; for a state outside them the text keeps its last
    // colour.
    if (state >= eState_Normal && state <= eState_Pressed) {
        m_text.SetColor(m_stateColors[state]);
    }
    if (m_sprite != nullptr) {
        m_sprite->SetFrame(state);
    }
}

void cButtonScreenElement::vSetPosition(float x, float y)
{
    // Goes first because UpdateTextPosition reads the stored position. The region is relative to
    // that position and needs no update.
    iScreenElement::vSetPosition(x, y);
    if (m_sprite != nullptr) {
        m_sprite->SetPosition(x, y);
    }
    UpdateTextPosition();
}

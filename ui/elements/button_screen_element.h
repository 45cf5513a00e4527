// A clickable on-screen element: an optional sprite with a normal and a highlighted face, and a text.
// It highlights under the pointer with a short rumble and a sound, is pressed by the click button,
// shows the pressed face for a moment, and reports the press and its end on the event bus.
#pragma once

#include "platform/sound/sound_handles.h"
#include "script/events/event_data.h"
#include "ui/elements/sprite.h"
#include "ui/elements/text_screen_element.h"

// Raised when a button is pressed; native listeners only.
class cUIButtonPressEventData : public iEventData {
public:
    DECLARE_EVENT_ID()
    void DoSerialize(cDataBagArchive& /*archive*/) override { RefuseBagForm(); }

    cUIButtonPressEventData(int player, const cElementID& button) : m_playerIndex(player), m_buttonID(button) {}

    int m_playerIndex;
    cElementID m_buttonID;
};

// Raised when a pressed button's pressed face has been shown long enough; native listeners only.
class cUIButtonPressFinishEventData : public iEventData {
public:
    DECLARE_EVENT_ID()
    void DoSerialize(cDataBagArchive& /*archive*/) override { RefuseBagForm(); }

    explicit cUIButtonPressFinishEventData(const cElementID& button) : m_buttonID(button) {}

    cElementID m_buttonID;
};

class cButtonScreenElement : public iScreenElement {
public:
    static constexpr float kPressTime = 0.15f;
    static constexpr float kRumbleSeconds = 0.05f;
    static constexpr int kFrameCount = 4;

    // The faces "ui\<art>_normal.tga" and "ui\<art>_highlight.tga", one frame per state.
    struct sButtonTextureArrayFunctor : public cSprite::iTextureArrayFunctor {
        explicit sButtonTextureArrayFunctor(const char* art) : m_artName(art) {}
        void Fill(Array<textureStruct*>& textures) const override;

        const char* m_artName;
    };

    cButtonScreenElement(const cElementID& id, const cElementID& textID, const char* artName, float width, float height,
                         const char* textTag, cFontManager::eFontType font, float x, float y,
                         cTextScreenElement::eTextJustification justification, unsigned normalColor,
                         unsigned highlightedColor, unsigned disabledColor, unsigned pressedColor, unsigned shadowColor,
                         bool sizeToText, float horizontalMargin, float verticalMargin, EHAlignment horizontal,
                         EVAlignment vertical);
    ~cButtonScreenElement() override;

    void GetSize(float& width, float& height) const
    {
        width = m_width;
        height = m_height;
    }
    // The region the pointer tests, relative to the position, from the size and the alignment.
    void UpdateClickableRegion();
    // The text centred on the region's height.
    void UpdateTextPosition();
    // With size to text: the button takes the text's size.
    void UpdateSizeForText();
    cTextScreenElement& GetText() { return m_text; }
    cSprite* GetSprite() const { return m_sprite; }
    void SetSoundsEnabled(bool enabled) { m_soundsEnabled = enabled; }

    void vUpdateElement(float dt) override;
    void vRenderElement() override;
    void vCacheTextures() override;
    bool vIsPointerOverElement(float x, float y, int player) const override;
    void vHandlePointerMovement(float x, float y, int player) override;
    bool vHandleClick(int player, float x, float y, EGameButtonState state) override;
    void vSetActive(bool active) override;
    void vSetState(eScreenElementState state) override;
    void vSetPosition(float x, float y) override;

    // Left, right, top, bottom, relative to the position.
    float m_region[4];

private:
    sButtonTextureArrayFunctor m_functor;
    cSprite* m_sprite;
    cTextScreenElement m_text;
    u32 m_stateColors[4];
    EHAlignment m_horizontalAlignment;
    EVAlignment m_verticalAlignment;
    float m_pressTimer;
    float m_pressTime;
    bool m_sizeToText;
    float m_horizontalMargin;
    float m_verticalMargin;
    float m_width;
    float m_height;
    bool m_soundsEnabled;
    HSound m_moveSound;
    HSound m_selectSound;
};

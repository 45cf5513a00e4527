// A script sprite: a composite on-screen element of a picture, a text with an optional dark glow
// behind it, a small 3D model in its own window and a rotating glow of coloured rays. Level scripts
// steer it only through the data bags they send it; positions and sizes in those bags are in a virtual
// screen of 640 x 480 units and are converted to the current window when the message arrives.
#pragma once

#include "ui/elements/model_screen_element.h"
#include "ui/elements/petal_sprite_screen_element.h"
#include "ui/elements/screen_element.h"
#include "ui/elements/sprite.h"
#include "ui/elements/text_screen_element.h"

class CDataBag;

class cScriptSpriteElement : public iScreenElement {
public:
    // The textures every script sprite caches besides its picture: its text's backdrop and its petals.
    static const char* const sk_BackdropTexture;
    static const char* const sk_PetalTexture;

    cScriptSpriteElement(const cElementID& id, const cElementID& textID, const cElementID& modelID,
                         const cElementID& petalID, const char* textTag, cFontManager::eFontType font, float x,
                         float y, unsigned textColor, unsigned shadowColor, const char* spriteTexture,
                         float spriteWidth, float spriteHeight, EHAlignment horizontal, EVAlignment vertical);
    ~cScriptSpriteElement() override;

    // Applies the keys the bag holds with the right type, in a fixed order; a value out of its range or
    // a word that names nothing is a fatal stop.
    void HandleDataBagMessage(CDataBag& bag);

    cTextScreenElement& GetText() { return m_text; }
    cSprite& GetSprite() { return m_sprite; }
    cSprite& GetBackdrop() { return m_backdrop; }
    cModelScreenElement& GetModel() { return m_model; }
    cPetalSpriteScreenElement& GetPetals() { return m_petals; }
    unsigned GetBackdropColor() const { return m_backdropColor; }
    bool IsTextEnabled() const { return m_textEnabled; }
    bool IsSpriteEnabled() const { return m_spriteEnabled; }
    bool IsModelEnabled() const { return m_modelEnabled; }
    bool ArePetalsEnabled() const { return m_petalsEnabled; }
    bool IsBackdropEnabled() const { return m_backdropEnabled; }

    void vUpdateElement(float dt) override;
    // Back to front: petals, sprite, backdrop and text, model.
    void vRenderElement() override;
    void vCacheTextures() override;
    void vSetActive(bool /*active*/) override {}
    void vSetPosition(float x, float y) override;

private:
    void applyTextMessage(CDataBag& bag, float toX, float toY);
    void applyModelMessage(CDataBag& bag, float toX, float toY);
    void renderBackdrop();

    cTextScreenElement m_text;
    cSprite m_sprite;
    cSprite m_backdrop;
    cModelScreenElement m_model;
    cPetalSpriteScreenElement m_petals;
    u32 m_backdropColor;
    bool m_textEnabled;
    bool m_spriteEnabled;
    bool m_modelEnabled;
    bool m_petalsEnabled;
    bool m_backdropEnabled;
};

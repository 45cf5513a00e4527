// An on-screen text: given explicitly or found for a dialogue tag, in one of the font types, on one
// line with a justification or word-wrapped inside a bounding area.
#pragma once

#include "ui/elements/font_manager.h"
#include "ui/elements/screen_element.h"

class cTextScreenElement : public iScreenElement {
public:
    enum eTextJustification {
        eJustifyLeft = 0,
        eJustifyScreenCentre = 1,
        eJustifyRight = 2,
        eJustifyCentre = 3,
    };

    static constexpr int kBoundedTextBufferSize = 2048;
    static constexpr int kBoundedMaxLines = 10;
    static constexpr int kBoundedLineSize = 256;

    // Owns the characters: inline up to 119, else a heap block in steps of 64 bytes.
    class cTextContainer {
    public:
        static constexpr int kInlineSize = 120;
        static constexpr int kHeapStep = 64;

        explicit cTextContainer(const char* text = nullptr);
        ~cTextContainer();
        cTextContainer& operator=(const char* text);
        const char* c_str() const { return m_kind == 0 ? m_inline : m_heap; }
        int capacity() const { return m_capacity; }
        bool isInline() const { return m_kind == 0; }

    private:
        cTextContainer(const cTextContainer&) = delete;
        cTextContainer& operator=(const cTextContainer&) = delete;

        void assign_text(const char* text);
        void freeHeap();

        s16 m_kind;
        s16 m_capacity;
        union {
            char m_inline[kInlineSize];
            char* m_heap;
        };
    };

    cTextScreenElement(const cElementID& id, const char* tag, cFontManager::eFontType font, float x, float y,
                       eTextJustification justification, unsigned color, unsigned shadowColor);

    // An empty tag is an empty, resolved text.
    void SetTextFromTag(const char* tag);
    void SetTextExplicitly(const char* text);
    // Replaces a pending tag by its dialogue text once a loaded database holds it.
    void ForceStringTagResolution();
    void SetFont(cFontManager::eFontType font) { m_font = font; }
    void SetBoundToRegion(bool bound) { m_boundToRegion = bound; }
    void SetBoundingWindowWidth(float width) { m_boundingWidth = width; }
    void SetBoundingWindowHeight(float height) { m_boundingHeight = height; }
    void SetAlignment(int horizontal, int vertical)
    {
        m_horizontalAlignment = horizontal;
        m_verticalAlignment = vertical;
    }
    void SetColor(unsigned color) { m_color = color; }
    unsigned GetColor() const { return m_color; }
    void SetShadowColor(unsigned color) { m_shadowColor = color; }
    unsigned GetShadowColor() const { return m_shadowColor; }
    void SetJustification(eTextJustification justification) { m_justification = justification; }
    eTextJustification GetJustification() const { return m_justification; }
    int GetHorizontalAlignment() const { return m_horizontalAlignment; }
    int GetVerticalAlignment() const { return m_verticalAlignment; }
    bool IsBoundToRegion() const { return m_boundToRegion; }
    float GetBoundingWindowWidth() const { return m_boundingWidth; }
    float GetBoundingWindowHeight() const { return m_boundingHeight; }
    const char* GetText() const { return m_text.c_str(); }
    bool IsTagPending() const { return m_tagPending; }
    cFontManager::eFontType GetFont() const { return m_font; }

    void vUpdateElement(float /*dt*/) override {}
    // Resolves a pending tag, draws, and flushes the font.
    void vRenderElement() override;
    void vSetActive(bool /*active*/) override {}

private:
    void renderBounded(CBitFont& font);

    cTextContainer m_text;
    cFontManager::eFontType m_font;
    eTextJustification m_justification;
    u32 m_color;
    // 0 draws no shadow.
    u32 m_shadowColor;
    bool m_tagPending;
    bool m_boundToRegion;
    float m_boundingWidth;
    float m_boundingHeight;
    // 1 left (top) edge at the position, 2 right (bottom), 3 centred.
    s32 m_horizontalAlignment;
    s32 m_verticalAlignment;
};

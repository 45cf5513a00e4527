// On-screen texts of the engine's menus and messages may carry tags between double at-signs: line
// breaks, controller stick and arrow glyphs, and button names that follow the controller mapping.
// The parser lays such a text out as text runs and icons within a width, wrapping at word
// boundaries; position then places the lines by alignment and render draws them with a bitmap font
// and HUD polygons.
#pragma once

#include "foundation/containers/array.h"
#include "render/texture_struct.h"
#include "sdk/types.h"

class CBitFont;

enum ETextAlignX {
    eTextAlignX_Left = 0,
    eTextAlignX_Center = 1,
    eTextAlignX_Right = 2,
};

enum ETextAlignY {
    eTextAlignY_Top = 0,
    eTextAlignY_Center = 1,
    eTextAlignY_Bottom = 2,
};

// Parse failures are written into a buffer of this many characters.
const int kTaggedTextErrorSize = 256;
const int kTaggedTextRunSize = 128;

enum ETaggedTextElementKind {
    eTaggedTextElement_Text = 0,
    eTaggedTextElement_Icon = 1,
};

// A glyph of the controller icon texture.
struct STaggedTextLayoutInfo {
    const char* name;
    int identifier;
    // In texture pixels.
    float width;
    float height;
    float uFrom;
    float uTo;
    float vFrom;
    float vTo;
    // Small arrows drawn over the glyph: up, down, left, right.
    u8 overlayArrows[4];
    // When not empty, the key's text is shown instead of the glyph.
    const char* messageKey;
};

// One laid-out element: a text run or an icon.
struct CTaggedTextElement {
    int x;
    int y;
    int width;
    int height;
    int line;
    int kind;
    u32 color;
    float opacity;
    // Text runs.
    CBitFont* font;
    u32 shadowColor;
    char text[kTaggedTextRunSize];
    // Icons.
    textureStruct* texture;
    float uFrom;
    float uTo;
    float vFrom;
    float vTo;
    u8 overlayArrows[4];
};

class CTaggedTextParser {
public:
    CTaggedTextParser();

    void setFont(CBitFont* newFont) { font = newFont; }
    void setColor(u32 argb) { color = argb; }
    void setOpacity(float value) { opacity = value; }
    void setShadowColor(u32 argb) { shadowColor = argb; }

    // Appends the text's elements to the list (line indexes from 0). False with one of the parse
    // failures in error, a buffer of kTaggedTextErrorSize characters.
    bool parse(const char* text, int width, char* error);
    void position(int x, int y, int width, ETextAlignX alignX, ETextAlignY alignY);
    void render();
    // The controller icon texture has no name in this game, so nothing is cached.
    static void cache();

    const Array<CTaggedTextElement>& getElements() const { return elements; }
    void clear() { elements.empty(); }

private:
    CTaggedTextParser(const CTaggedTextParser&) = delete;
    CTaggedTextParser& operator=(const CTaggedTextParser&) = delete;

    class CParse;
    friend class CParse;

    void renderElement(const CTaggedTextElement& element) const;

    Array<CTaggedTextElement> elements;
    CBitFont* font;
    float opacity;
    u32 color;
    u32 shadowColor;
    int shadowType;
};

// Parses, positions and draws in one call; a text that does not parse shows its error instead.
void renderTaggedText(const char* text, CBitFont* font, int x, int y, int width, ETextAlignX alignX,
                      ETextAlignY alignY);

// The texture the controller icons come from.
extern textureStruct controllerIconsTexture;

extern const STaggedTextLayoutInfo kTagArrowUpLayoutInfo;
extern const STaggedTextLayoutInfo kTagArrowDownLayoutInfo;
extern const STaggedTextLayoutInfo kTagArrowLeftLayoutInfo;
extern const STaggedTextLayoutInfo kTagArrowRightLayoutInfo;

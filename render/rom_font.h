// The console's ROM font: there from the start, before the game's own fonts and textures are loaded,
// so the disc-error screens can always draw. Text may hold button tokens such as "{A}", which stand
// for pictures of the controller buttons.
#pragma once

#include "render/texture_struct.h"
#include "sdk/types.h"

struct OSFontHeader;

// A picture of the button sheet: texel corners (swapped corners mirror it) and its size factor.
struct SButtonTex {
    float s0;
    float t0;
    float s1;
    float t1;
    float size;
};

class CROMFont {
public:
    // Characters of one line that are drawn; the rest of a longer line is cut.
    static const int kMaxLineLength = 255;
    // The button sheet's size in texels, by which the token rectangles are divided.
    static constexpr float kButtonSheetWidth = 255.0f;
    static constexpr float kButtonSheetHeight = 127.0f;

    // Constant, so the font is there for the static initialisation that loads it, whatever the order.
    constexpr CROMFont()
        : fontData(nullptr),
          scale(1.0f),
          colour(0xFFFFFFFFu),
          shadowColour(0),
          scaleY(1.0f),
          shadowOffsetX(2.0f),
          shadowOffsetY(2.0f),
          initialised(false)
    {
    }

    // Loads the font once: the OS unpacks it into a buffer from the general heaps.
    void init();
    // Width in pixels of the widest line.
    float getTextWidth(const char* text);
    // Draws line by line, each line centred at x, or starting at x.
    void drawStringC(float x, float y, const char* text);
    void drawString(float x, float y, const char* text);
    // At a '{': true, the picture and the token's length when the text starts with a known token.
    bool getButtonTex(const char* text, SButtonTex& button, int& tokenLength) const;
    // The picture's width; drawn at x, centred in the font's cell, unless only measuring. Without the
    // button sheet (no texture cache yet, or no sheet on the disc) the picture keeps its place empty.
    float drawButton(float x, float y, const SButtonTex& button, bool measureOnly);
    // Height of a line at scale 1.
    float cellHeight();
    // Reads the button sheet into the texture cache now, where the disc may be read, so that a
    // disc-error screen, which must not read it, finds the sheet there. False without it.
    bool cacheButtonSheet();

    // Make sure gROMFont exists; release the font data at shut-down.
    static void InitSDM();
    static void ClearSDM();

    OSFontHeader* fontData;
    float scale;
    u32 colour;
    u32 shadowColour;
    float scaleY;
    float shadowOffsetX;
    float shadowOffsetY;
    bool initialised;

    // The controller button sheet the tokens draw from.
    static textureStruct buttons;

private:
    // The button sheet in the texture cache, cached now when it may be read.
    bool buttonSheetReady();
    void drawText(float x, float y, const char* text, bool centred);
    void drawLines(float x, float y, const char* text, bool centred, u32 color);
    float lineWidth(const char* line, int length);
    void drawGlyph(float x, float y, const char* character, u32 color);
};

extern CROMFont myROMFont;
extern CROMFont* gROMFont;

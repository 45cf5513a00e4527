// The objectives screen of the engine's game layer. This game never registers it; what is left of it
// is its id and the centred text drawer that the dialogs share.
#pragma once

#include "foundation/strings/hashed_string.h"

class CBitFont;
class cSprite;

class cObjectivesScreen {
public:
    static const cHashedString<5> s_screenID;
    static constexpr int kWorkBufferSize = 2048;
    static constexpr int kMaxLines = 10;
    static constexpr int kLineSize = 256;

    // Draws the text wrapped to the width between left and right, each line centred there, from top
    // down by lineSpacing; with a backing sprite, a box behind each line. endY is the line after the
    // last and widest the widest line. Without flush the caller flushes the font later.
    static void RenderCenteredTextList(CBitFont* font, const char* text, float left, float right, float top, int& endY,
                                       float& widest, unsigned color, unsigned backingTint, unsigned alpha,
                                       int lineSpacing, cSprite* backing, bool flush);
};

// The options screen keeps only its id; nothing registers it either.
class cOptionsScreen {
public:
    static const cHashedString<5> s_screenID;
};

// The objectives screen of the engine's game layer. This game never registers it; what is left of it
// is its id, the goals it would tick off without a fuss, and the centred text drawer that the dialogs
// share.
#pragma once

#include "foundation/strings/hashed_string.h"
#include "ui/screens/screen.h"

class CBitFont;
class cSprite;

class cObjectivesScreen : public iScreen {
public:
    static const cHashedString<5> s_screenID;
    static constexpr int kGoalCount = 32;
    // A goal's entry: shown as new, and flashing to draw the eye.
    static constexpr u32 kGoalFlagNew = 0x1;
    static constexpr u32 kGoalFlagFlash = 0x2;

    cObjectivesScreen();

    const cHashedString<5>& vGetID() const override { return s_screenID; }
    void vCacheTextures() override {}
    void vUpdateScreen(float /*dt*/) override {}
    void vRenderScreen() override {}
    void vSetActive(bool /*active*/) override {}

    // A goal completed without announcement loses its new and flashing marks; an index outside the
    // entries changes nothing.
    void SilentlyMarkGoalCompleted(int goal);
    u32 GetGoalFlags(int goal) const { return goal >= 0 && goal < kGoalCount ? m_goalFlags[goal] : 0; }
    static constexpr int kWorkBufferSize = 2048;
    static constexpr int kMaxLines = 10;
    static constexpr int kLineSize = 256;

    // Draws the text wrapped to the width between left and right, each line centred there, from top
    // down by lineSpacing; with a backing sprite, a box behind each line. endY is the line after the
    // last and widest the widest line. Without flush the caller flushes the font later.
    static void RenderCenteredTextList(CBitFont* font, const char* text, float left, float right, float top, int& endY,
                                       float& widest, unsigned color, unsigned backingTint, unsigned alpha,
                                       int lineSpacing, cSprite* backing, bool flush);

private:
    u32 m_goalFlags[kGoalCount];
};

// The options screen keeps only its id; nothing registers it either.
class cOptionsScreen {
public:
    static const cHashedString<5> s_screenID;
};

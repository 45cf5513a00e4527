/*
 * Keeps a table of marks for the goals and draws wrapped, centred text on behalf of other screens.
 * The text drawer is static and reads no goal state, so it needs no instance.
 */
#include "ui/screens/objectives_screen.h"

#include "render/bit_font.h"
#include "ui/elements/font_manager.h"
#include "ui/elements/sprite.h"

#include <cstdio>

const cHashedString<5> cObjectivesScreen::s_screenID("cObjectivesScreen");
const cHashedString<5> cOptionsScreen::s_screenID("cOptionsScreen");

cObjectivesScreen::cObjectivesScreen()
{
    for (u32& flags : m_goalFlags) {
        flags = kGoalFlagNew | kGoalFlagFlash;
    }
}

void cObjectivesScreen::SilentlyMarkGoalCompleted(int goal)
{
    if (goal >= 0 && goal < kGoalCount) {
        // Clears just these two bits; others in the entry stay as they are.
        m_goalFlags[goal] &= ~(kGoalFlagNew | kGoalFlagFlash);
    }
}

void cObjectivesScreen::RenderCenteredTextList(CBitFont* font, const char* text, float left, float right, float top,
                                               int& endY, float& widest, unsigned color, unsigned backingTint,
                                               unsigned alpha, int lineSpacing, cSprite* backing, bool flush)
{
    // A longer text is cut to the work buffer.
    char work[kWorkBufferSize];
    // A null text becomes an empty one, and the copy is terminated even when it is cut.
    snprintf(work, sizeof work, "%s", text != nullptr ? text : "");
    widest = 0.0f;
    char lines[kMaxLines][kLineSize] = {};
    unsigned lastLine = 0;
    const int width = static_cast<int>(right - left);
    cFontManager::WrapTextToLineArray(font, work, kMaxLines, kLineSize, width, &lines[0][0], lastLine);
    // lastLine is an index, so 0 means one line and 9 means ten. A higher index is capped to the
    // rows that lines has.
    const unsigned lineCount = lastLine + 1 < kMaxLines ? lastLine + 1 : kMaxLines;

    // alpha replaces the top byte of the colour: 0xFF102030 with an alpha of 0x80 gives
    // 0x80102030.
    const u32 textColor = (color & 0x00FFFFFFu) | (alpha << 24);
    const u32 backingColor = (backingTint & 0x00FFFFFFu) | (alpha << 24);
    int y = static_cast<int>(top);
    for (unsigned i = 0; i < lineCount; ++i) {
        const float lineWidth = font->getTextWidth(lines[i]);
        widest = lineWidth > widest ? lineWidth : widest;
        const float centre = left + 0.5f * static_cast<float>(width);
        if (backing != nullptr) {
            // With a lineSpacing of 20 the box is 30 high and placed at y + 10, the middle of the
            // line's slot.
            backing->SetSize(1.2f * lineWidth, 1.5f * static_cast<float>(lineSpacing));
            backing->SetPosition(centre, static_cast<float>(y) + 0.5f * static_cast<float>(lineSpacing));
            backing->SetTint(backingColor);
            backing->Render();
        }
        font->drawText(lines[i], static_cast<int>(centre - 0.5f * lineWidth), y, textColor, 0);
        y += lineSpacing;
    }
    if (flush) {
        font->flush();
    }
    endY = y;
}

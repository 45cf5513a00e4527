/*
 * Finds the bitmap font for a font type and wraps text into fixed-size lines. The three QM types
 * also rescale their shared font object on look-up, so look a font up just before measuring or
 * drawing with it.
 */
#include "ui/elements/font_manager.h"

#include "render/bit_font.h"
#include "ui/elements/game_fonts.h"

namespace {

constexpr int kWrapFlags = CBitFont::kFitSkipLeadingSpace | CBitFont::kFitTrimTrailingSpace |
                           CBitFont::kFitStopAtNewline | CBitFont::kFitCutUnbrokenWords;

CBitFont* scaled(CBitFont* font, float factor)
{
    // Working from defaultScale keeps repeated look-ups from compounding: a default of 1.5 at
    // factor 0.75 gives 1.125 every time.
    if (font != nullptr) {
        font->setScale(font->defaultScale * factor);
    }
    return font;
}

}  // namespace

CBitFont* cFontManager::GetFontFromEnumeration(eFontType type)
{
    switch (type) {
    case eFontTitle:
        return gTitleFont;
    case eFontSmall:
        return gSmallFont;
    case eFontMedium:
        return gMediumFont;
    case eFontQMLarge:
        return scaled(gQMLargeFont, 1.0f);
    case eFontQMMedium:
        return scaled(gQMMediumFont, 0.75f);
    case eFontQMSmall:
        return scaled(gQMSmallFont, 0.5f);
    case eFontHud:
        return gHudFont;
    case eFontMatrix:
        return gMatrixFont;
    case eFontDebug:
        return gDebugFont;
    }
    return nullptr;
}

void cFontManager::WrapTextToLineArray(CBitFont* font, const char* text, unsigned maxLines, unsigned lineSize,
                                       int width, char* lines, unsigned& lineCount)
{
    // Counts the source bytes used so far; lineCount is not reset here, so the caller must set it
    // first.
    int consumed = 0;
    while (lineCount < maxLines) {
        int used = 0;
        const int status = font->fitText(text + consumed, lines + lineCount * lineSize, static_cast<int>(lineSize),
                                         width, kWrapFlags, used);
        // The final piece is already in its slot, but lineCount still leaves it out.
        if (status == CBitFont::kFitSourceEnded) {
            return;
        }
        ++lineCount;
        consumed += used;
    }
}

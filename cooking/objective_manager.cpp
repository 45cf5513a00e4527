/*
 * Empties a hero's objective queues and draws the front shown text, wrapped and placed by shares
 * of the window. Drawing changes none of the object's state; the timer and alpha only decide
 * whether and how strongly the text appears.
 */
#include "cooking/objective_manager.h"

#include "render/bit_font.h"
#include "render/mini3d.h"
#include "ui/elements/font_manager.h"

namespace {

const unsigned kMaxObjectiveLines = 4;
const unsigned kObjectiveLineSize = 256;
const float kObjectiveWidthShare = 0.8f;
const float kObjectiveTopShare = 0.2f;

}  // namespace

void cObjectiveManager::Clear()
{
    // Here empty() removes the entries; it is not a test.
    m_pending.empty();
    m_shown.empty();
    m_displayTimer = 0.0f;
}

void cObjectiveManager::RenderHUDObjectives() const
{
    if (m_shown.n() == 0 || m_displayTimer <= 0.0f || m_alpha == 0) {
        return;
    }
    CBitFont* const font = cFontManager::GetFontFromEnumeration(cFontManager::eFontQMMedium);
    if (font == nullptr) {
        return;
    }
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    // The wrapper counts only lines that a newline ends.
    const FastString text = m_shown[0].text + "\n";
    char lines[kMaxObjectiveLines][kObjectiveLineSize] = {};
    unsigned lineCount = 0;
    // A window 640 wide wraps the text at 512.
    cFontManager::WrapTextToLineArray(font, text, kMaxObjectiveLines, kObjectiveLineSize,
                                      static_cast<int>((x2 - x1) * kObjectiveWidthShare), &lines[0][0], lineCount);
    // The alpha goes in the top byte: 128 gives 0x80FFFFFF and 0x80000000, so both colours fade
    // together.
    const u32 alpha = static_cast<u32>(m_alpha) << 24;
    int y = static_cast<int>(y1 + (y2 - y1) * kObjectiveTopShare);
    for (unsigned i = 0; i < lineCount; ++i) {
        font->drawTextC2(static_cast<int>(x1), static_cast<int>(x2), y, alpha | 0x00FFFFFFu, alpha, lines[i]);
        y += font->lineHeight + font->lineSpacing;
    }
    font->flush();
}

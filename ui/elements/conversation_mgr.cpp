#include "ui/elements/conversation_mgr.h"

#include "render/bit_font.h"
#include "render/mini3d.h"
#include "ui/elements/font_manager.h"

#include <cstdio>

namespace {

constexpr unsigned kMaxLines = 4;
constexpr unsigned kLineSize = 256;

}  // namespace

Array<CConversationMgr::Sentence> CConversationMgr::mLines;

void CConversationMgr::Init()
{
    mLines.empty();
}

void CConversationMgr::Shutdown()
{
    mLines.empty();
}

void CConversationMgr::QueueSentence(const char* text, float seconds)
{
    mLines.add(Sentence{text, seconds});
}

void CConversationMgr::PopFront()
{
    if (mLines.n() > 0) {
        mLines.remove(0, 1);
    }
}

void CConversationMgr::RenderSentence()
{
    if (IsEmpty()) {
        return;
    }
    float x1;
    float y1;
    float x2;
    float y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    const float height = y2 - y1;
    int y = static_cast<int>(height - 0.4f * height);
    CBitFont* const font = cFontManager::GetFontFromEnumeration(cFontManager::eFontQMMedium);
    if (font == nullptr) {
        return;
    }
    // The wrapper counts a last line only when a newline ends it, so the sentence gets one; a longer
    // text than the four lines hold is cut here, where it could not be shown anyway.
    char work[kMaxLines * kLineSize + 2];
    snprintf(work, sizeof work, "%.*s\n", static_cast<int>(kMaxLines * kLineSize), Front().text);
    char lines[kMaxLines][kLineSize];
    unsigned lineCount = 0;
    cFontManager::WrapTextToLineArray(font, work, kMaxLines, kLineSize, static_cast<int>(0.8f * (x2 - x1)),
                                      &lines[0][0], lineCount);
    const int step = 2 * (font->lineHeight + font->lineSpacing);
    for (unsigned i = 0; i < lineCount; ++i) {
        font->drawTextCScreen(y, 0xFFFFFFFFu, 0xFF000000u, lines[i]);
        y += step;
    }
    font->flush();
}

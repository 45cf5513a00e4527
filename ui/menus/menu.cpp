/*
 * Supplies what menu pages share: measuring the page, placing the title and button bar, drawing
 * the items and answering two keys. The rectangle is all zero until resize reads the game's safe
 * area, and layout places widgets from it, so resize must run first and the title's font must
 * already be set.
 */
#include "ui/menus/menu.h"

#include "game/game_base.h"
#include "render/bit_font.h"
#include "render/mini3d.h"
#include "script/debug/debug_keys.h"
#include "ui/elements/game_fonts.h"

#include <cstdio>

namespace {

// The title takes this share of the safe area's height.
constexpr float kContentTopShare = 0.15f;
constexpr u32 kWhite = 0xFFFFFFFFu;

}  // namespace

CMenu::CMenu(int number, int background)
    : left(0.0f),
      right(0.0f),
      top(0.0f),
      bottom(0.0f),
      width(0.0f),
      height(0.0f),
      centerX(0.0f),
      centerY(0.0f),
      contentTop(0.0f),
      menuNumber(number),
      nextMenu(eMenu_None),
      backgroundKind(background)
{
}

CMenu::~CMenu()
{
    items.empty();
}

bool CMenu::cache(CStrList& /*errors*/, CStrList& /*warnings*/)
{
    CMenuItem::cache();
    return true;
}

float CMenu::lineHeight(const CBitFont* font)
{
    return font != nullptr ? font->getMaxCharHeight() : 0.0f;
}

void CMenu::resize()
{
    // Without a game object the rectangle keeps its former values.
    if (gGameBase == nullptr) {
        return;
    }
    left = static_cast<float>(gGameBase->getSafeAreaBorderX());
    top = static_cast<float>(gGameBase->getSafeAreaBorderY());
    right = left + static_cast<float>(gGameBase->getSafeAreaSizeX());
    bottom = top + static_cast<float>(gGameBase->getSafeAreaSizeY());
    width = right - left;
    height = bottom - top;
    centerX = left + 0.5f * width;
    centerY = top + 0.5f * height;
    // A safe area with top 24 and height 432 starts its content at 24 + 0.15 * 432 = 88.8.
    contentTop = top + kContentTopShare * height;
}

void CMenu::layout()
{
    title.setBounds(left, top, width, lineHeight(title.font));
    const float smallHeight = lineHeight(gSmallFont);
    // Measured up from the bottom, so the bar's lower edge meets the safe area's whatever the
    // font's height.
    buttonBar.setBounds(left, bottom - smallHeight, width, smallHeight);
}

void CMenu::render()
{
    for (int i = 0; i < items.n(); ++i) {
        if (items[i] == nullptr) {
            continue;
        }
        const CSaveARGB savedColor;
        CMini3D::setARGB(kWhite);
        items[i]->render(false);
    }
    const CSaveARGB savedColor;
    CMini3D::setARGB(kWhite);
    flushAllFonts();
}

int CMenu::standardTail()
{
    if (gKey->debounce(kMenuKeyEscape) != 0) {
        return eMenuResult_Back;
    }
    // The level test comes first, so outside a level the menu key is not debounced here.
    if (inTheGame != 0 && gKey->debounce(kMenuKeyMenu) != 0) {
        return eMenuResult_Resume;
    }
    return eMenuResult_None;
}

int CMenu::processInput()
{
    return standardTail();
}

void formatGameplayTime(char* buffer, int bufferSize, int seconds)
{
    if (buffer == nullptr || bufferSize <= 0) {
        return;
    }
    // 3725 seconds give 1 hour, 62 - 60 = 2 minutes and 5 seconds, written as 1:02:05.
    const int hours = seconds / 3600;
    const int minutes = seconds / 60 - hours * 60;
    snprintf(buffer, static_cast<size_t>(bufferSize), "%d:%02d:%02d", hours, minutes, seconds % 60);
}

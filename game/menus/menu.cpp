/*
 * Supplies the geometry, default drawing and default key handling that menu pages inherit, and
 * formats play time. resize derives the edges, centre and content top from the safe area in
 * gGameBase; layouts are computed from these fields, so it has to run first.
 */
#include "game/menus/menu.h"

#include "game/game_base.h"
#include "render/bit_font.h"
#include "render/mini3d.h"
#include "script/debug/debug_keys.h"

#include <cstdio>

namespace {

// The title takes this share of the safe area's height.
constexpr float kContentTopShare = 0.15f;

}  // namespace

int inTheGame = 0;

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

bool CMenu::cache(CStrList& /*errors*/, CStrList& /*warnings*/)
{
    CMenuItem::cache();
    return true;
}

void CMenu::resize()
{
    // Without a game the rectangle keeps its last values, which are zeros after construction.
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
    // With top 20 and height 400, content starts at 80.
    contentTop = top + kContentTopShare * height;
}

// The widgets come with the pages; what is queued is drawn white.
void CMenu::render()
{
    CSaveARGB savedColor;
    CMini3D::setARGB(0xFFFFFFFFu);
    flushAllFonts();
}

int CMenu::processInput()
{
    // Escape wins: when it is hit, the menu key is not read in that pass.
    if (gKey != nullptr && gKey->debounce(kMenuKeyEscape) != 0) {
        return 8;
    }
    if (inTheGame != 0 && gKey != nullptr && gKey->debounce(kMenuKeyMenu) != 0) {
        return 2;
    }
    return 0;
}

void formatGameplayTime(char* buffer, int seconds)
{
    const int hours = seconds / 3600;
    // For 3725 seconds: 62 whole minutes less 60 leaves 2, giving "1:02:05".
    const int minutes = seconds / 60 - hours * 60;
    sprintf(buffer, "%d:%02d:%02d", hours, minutes, seconds % 60);
}

/*
 * Stores the bar's text and draws it as one left-aligned tagged line, choosing between the two
 * texts at each render.
 */
#include "ui/menus/menu_button_bar.h"

#include "foundation/text/message_table.h"
#include "game/game_base.h"
#include "render/tagged_text.h"

#include <cstring>

CMenuButtonBar::CMenuButtonBar() : text{}, inGameText{}, font(nullptr) {}

void CMenuButtonBar::setText(const char* newText)
{
    strncpy(text, newText != nullptr ? newText : "", kTextSize - 1);
    // strncpy adds no terminator when newText has 255 characters or more.
    text[kTextSize - 1] = '\0';
}

void CMenuButtonBar::render(bool /*selected*/)
{
    if (!visible || font == nullptr) {
        return;
    }
    const char* const key = inTheGame != 0 && inGameText[0] != '\0' ? inGameText : text;
    renderTaggedText(messageLookup(key, false), font, static_cast<int>(x), static_cast<int>(y),
                     static_cast<int>(width), eTextAlignX_Left, eTextAlignY_Center);
}

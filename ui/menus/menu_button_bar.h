// The line at the foot of a menu naming its buttons: tagged text, looked up in the engine message
// table first, so it is either a message key or the text itself.
#pragma once

#include "ui/menus/menu_item.h"

class CMenuButtonBar : public CMenuItem {
public:
    static constexpr int kTextSize = 256;

    CMenuButtonBar();
    u32 getTypeFlags() const override { return eMenuItemType_Item | eMenuItemType_ButtonBar; }
    // Nothing without a font.
    void render(bool selected) override;

    // Keeps at most 255 characters.
    void setText(const char* newText);
    void setFont(CBitFont* newFont) { font = newFont; }

    char text[kTextSize];
    // Shown in place of the text while a level is played, when not empty.
    char inGameText[kTextSize];
    CBitFont* font;
};

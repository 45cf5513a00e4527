// A nine-slice frame around part of a menu, over an optional translucent background. Its x and y are
// its centre; the corners keep their size and the edges and middle stretch, so even a 0 x 0 frame
// shows its four corners meeting.
#pragma once

#include "ui/menus/menu_item.h"

class CMenuFrame : public CMenuItem {
public:
    CMenuFrame();
    // The background on, in translucent black, and the menu frame texture.
    void setDefaults() override;
    u32 getTypeFlags() const override { return eMenuItemType_Item | eMenuItemType_Frame; }
    void render(bool selected) override;
    // Also switches the background on.
    void setBackgroundColor(u32 color) override;

    // Null draws only the background.
    void setTexture(textureStruct* newTexture) { texture = newTexture; }

    u8 background;
    textureStruct* texture;
};

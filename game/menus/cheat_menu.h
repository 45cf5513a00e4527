// The developer's list of game cheats: on/off switches kept in the game object's cheat flags, a
// time-factor slider and a jump to the level's warp room. The menu only writes the flags; what each
// does is up to the code that reads it.
#pragma once

#include "ui/menus/menu.h"
#include "ui/menus/menu_list.h"
#include "ui/menus/menu_toggles.h"

class CCheatMenu : public CMenu {
public:
    static constexpr int kToggleCount = 9;
    static constexpr float kMinTimeFactor = 0.1f;
    static constexpr float kMaxTimeFactor = 4.0f;
    static constexpr float kTimeFactorStep = 0.1f;

    CCheatMenu();

    // The entries in list order, bound to the game's flags as the game object is now.
    void init() override;
    void layout() override;
    // Uber mode writes god mode and unlimited ammo; the slider sets the cheat time factor; accept on
    // "Go to warp room" goes there and closes the menus (2).
    int processInput() override;

    // Kept between openings.
    bool uberMode;
    float timeFactor;
    CMenuScrollList list;
    // "Uber mode" first, then the game's switches in list order.
    CExtendedTextToggle toggles[kToggleCount];
    CMenuComponent timeFactorRow;
    CTextItem timeFactorLabel;
    CSliderWithText timeFactorSlider;
    CTextItem warpRoom;
    CTextItem restoreHealth;
};

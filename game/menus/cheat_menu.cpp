/*
 * Builds a page of cheat switches, a time factor slider and action rows, and applies what the
 * player changes. Most switches are bound directly to the game's cheat flags, so the list changes
 * those without further code. Uber mode and the time factor are held in the page itself, and
 * processInput carries them over to the game after a change. init must run before layout and
 * input, since it fills the list.
 */
#include "game/menus/cheat_menu.h"

#include "game/game_base.h"
#include "render/bit_font.h"
#include "script/debug/debug_keys.h"
#include "script/time_factor/time_factor.h"
#include "ui/elements/game_fonts.h"

namespace {

// The switches by list position; -1 is Uber mode, the menu's own.
const struct {
    const char* label;
    // An index into the game's cheatFlags; a negative value binds the switch to the page's
    // uberMode instead.
    int flag;
} kSwitches[CCheatMenu::kToggleCount] = {
    {"Uber mode", -1},
    {"God mode", CGameBase::kCheatGodMode},
    {"Hide HUD", CGameBase::kCheatHideHUD},
    {"Unlimited ammo", CGameBase::kCheatUnlimitedAmmo},
    {"Freeze enemies", CGameBase::kCheatFreezeEnemies},
    {"Show actor names", CGameBase::kCheatShowActorNames},
    {"Show triggers", CGameBase::kCheatShowTriggers},
    {"Show safe area", CGameBase::kCheatShowSafeArea},
    {"Character collision", CGameBase::kCheatCharacterCollision},
};

// The time factor's row comes after this many switches.
constexpr int kSwitchesBeforeTimeFactor = 6;

}  // namespace

CCheatMenu::CCheatMenu() : CMenu(eMenu_Cheat, eMenuBackground_Clear), uberMode(false), timeFactor(1.0f)
{
    list.setHighlightSelection(true);
}

void CCheatMenu::init()
{
    title.setText("Cheats", eJustifyText_Left);
    title.setFont(gTitleFont);
    items.add(&title);
    items.add(&list);
    for (int i = 0; i < kToggleCount; ++i) {
        CExtendedTextToggle& toggle = toggles[i];
        toggle.setFont(gMediumFont);
        toggle.setText(kSwitches[i].label, "Off", "On");
        if (kSwitches[i].flag < 0) {
            toggle.setDataModel(eMenuData_Bool, &uberMode);
        } else if (gGameBase != nullptr) {
            // The address is taken now, so the game object must exist when init runs; otherwise
            // the switch is listed without a value behind it.
            toggle.setDataModel(eMenuData_Int, &gGameBase->cheatFlags[kSwitches[i].flag]);
        }
        // At index 6 the row goes in ahead of the switch, so it stands between "Show actor names"
        // and "Show triggers".
        if (i == kSwitchesBeforeTimeFactor) {
            list.addItem(&timeFactorRow);
        }
        list.addItem(&toggle);
    }
    timeFactorLabel.setText("Time factor", eJustifyText_Left);
    timeFactorLabel.setFont(gMediumFont);
    timeFactorSlider.active = 1;
    timeFactorSlider.setFont(gMediumFont);
    timeFactorSlider.setDataModel(eMenuData_Float, &timeFactor, kMinTimeFactor, kMaxTimeFactor, kTimeFactorStep);
    timeFactorRow.add(&timeFactorLabel);
    timeFactorRow.add(&timeFactorSlider);
    warpRoom.setText("Go to warp room", eJustifyText_Left);
    restoreHealth.setText("Restore health", eJustifyText_Left);
    for (CTextItem* const item : {&warpRoom, &restoreHealth}) {
        item->setFont(gMediumFont);
        list.addItem(item);
    }
}

void CCheatMenu::layout()
{
    CMenu::layout();
    const float line = lineHeight(gMediumFont);
    const float rowWidth = width - 4.0f;
    for (int row = 0; row < list.rowCount; ++row) {
        list.itemAt(row)->setSize(rowWidth, line);
    }
    timeFactorLabel.setBounds(0.0f, 0.0f, rowWidth, line);
    // The slider takes the last fifth of the row, less 4: in a row of 400 it runs from 316 to 396.
    timeFactorSlider.setBounds(0.8f * rowWidth - 4.0f, 0.0f, 0.2f * rowWidth, line);
    // One line is left free below the list: from 60 to a bottom of 340 with lines of 20, it is 260
    // high.
    list.setBounds(left, contentTop, width, bottom - contentTop - line);
    list.layout();
}

int CCheatMenu::processInput()
{
    // Read before the list handles input, which may move the selection to another row.
    const CMenuItem* const selected = list.getSelectedItem();
    if (list.processInput() != 0) {
        // Only the selected row can have changed this time; the others keep the flag of their last change.
        if (selected == &toggles[0] && toggles[0].valueChanged()) {
            if (gGameBase != nullptr) {
                // Both flags follow Uber mode in both directions, so switching it off also ends a
                // God mode that was switched on by itself.
                const s32 on = uberMode ? 1 : 0;
                gGameBase->cheatFlags[CGameBase::kCheatGodMode] = on;
                gGameBase->cheatFlags[CGameBase::kCheatUnlimitedAmmo] = on;
            }
        } else if (selected == &timeFactorRow && timeFactorSlider.valueChanged()) {
            // The slider changes just the page's own value; this call passes it on.
            gTimeFactor->setCheatTimeFactor(timeFactor);
        }
        return eMenuResult_None;
    }
    const bool accept = gKey->debounce(kMenuKeyEnter) != 0;
    if (accept && list.getSelectedItem() == &warpRoom) {
        if (gGameBase != nullptr) {
            gGameBase->activateWarpRoom();
        }
        // Answering resume makes the controller close the menus, so play goes on after the warp.
        return eMenuResult_Resume;
    }
    return standardTail();
}

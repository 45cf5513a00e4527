// The level chooser over a test disc and the options, video and audio menus, driven by key flags.
#include "foundation/files/file_info.h"
#include "foundation/strings/str_list.h"
#include "game/game.h"
#include "game/menu_controller.h"
#include "game/menus/controller_menus.h"
#include "game/menus/options_menus.h"
#include "game/menus/select_level_menu.h"
#include "platform/input/controller.h"
#include "platform/input/controls.h"
#include "script/debug/debug_keys.h"
#include "ui/controls/controls.h"
#include "tests/render/render_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// A game whose frame clock answers every prompt with Enter and counts the prompts shown.
class CAnsweringGame : public CGame {
public:
    // Enter is pressed on each frame, whether a dialog is open or not, so a prompt that waits for
    // an answer gets one without a script.
    void computeFrameTime(float maxFramesPerSecond) override
    {
        CGame::computeFrameTime(maxFramesPerSecond);
        // A prompt can stay open for several passes, so answered stops it from being counted
        // again. It is never reset, which means that prompts goes no higher than 1 for one game.
        if (gMenuController != nullptr && gMenuController->openDialog != nullptr && !answered) {
            ++prompts;
            answered = true;
        }
        gKey->press(kMenuKeyEnter);
    }
    int prompts = 0;
    bool answered = false;
};

class MenuSettingsTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        initControls();
        clearInput();
        writeTexture("ui/menu_frame.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFF00FF00u));
        writeTexture("ui/hud_up_arrow.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFFFFFFu));
        game = std::make_unique<CAnsweringGame>();
        // The default controls are in place before setupMenus, so the controller pages are built
        // over real mappings.
        game->defaultControls();
        controller = std::make_unique<CMenuController>();
        controller->setupMenus();
        gMenuController = controller.get();
    }
    void TearDown() override
    {
        gMenuController = nullptr;
        controller.reset();
        game.reset();
        gLevelToLoad[0] = '\0';
        gSaveGameId = 0;
        // These two flags are switched on by the archive test and would hide loose levels from the
        // tests after it.
        gUsePods = false;
        gUseStagingArea = false;
        inTheGame = 0;
        clearInput();
        killControls();
        RenderTest::TearDown();
    }

    // One frame of the page with the keys pressed.
    static int frame(CMenu& menu, std::initializer_list<int> keys)
    {
        for (const int key : keys) {
            gKey->press(key);
        }
        // One processInput is one frame. The flags are cleared afterwards, so a key the menu did
        // not take cannot act in the next frame.
        const int result = menu.processInput();
        gKey->clear();
        return result;
    }

    // The list and the files are separate on purpose: a name in the list without a file tests the
    // disc check. Files from earlier calls stay, so a later call may pass no levels at all.
    void writeLevels(const std::string& list, const std::vector<std::string>& levels)
    {
        folder.write("world/level_list.txt", list);
        for (const std::string& level : levels) {
            folder.write("world/" + level, "level");
        }
    }

    CSelectLevelMenu& selectLevel() { return *static_cast<CSelectLevelMenu*>(controller->menus[eMenu_SelectLevel]); }

    // Reads the row texts from top to bottom, so comparing the result checks the order as well as
    // the contents.
    static std::vector<std::string> rows(const CSelectLevelMenu& menu)
    {
        std::vector<std::string> texts;
        for (int row = 0; row < menu.list.rowCount; ++row) {
            texts.push_back(static_cast<const CTextItem*>(menu.list.itemAt(row))->getText());
        }
        return texts;
    }

    std::unique_ptr<CAnsweringGame> game;
    std::unique_ptr<CMenuController> controller;
};

TEST_F(MenuSettingsTest, TheLevelListShowsTheLevelsOnTheDiscSortedWithoutBlankLines)
{
    // The list mixes both line endings, blank lines and a level that has no file. Carriage returns
    // and blanks must vanish, missing.lvl must drop out, and the digit sorts before the letters.
    writeLevels("zoo.lvl\r\n\r\n\nBakery.lvl\nmissing.lvl\n0kitchen.lvl\n\n", {"zoo.lvl", "Bakery.lvl", "0kitchen.lvl"});
    CSelectLevelMenu& menu = selectLevel();
    // A name left from earlier must be cleared by opening, so that leaving with Escape cannot
    // start it.
    snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", "stale.lvl");
    menu.aboutToOpen();
    EXPECT_EQ(rows(menu), (std::vector<std::string>{"0kitchen.lvl", "Bakery.lvl", "zoo.lvl"}));
    EXPECT_STREQ(gLevelToLoad, "");
    EXPECT_STREQ(menu.message.getText(), "Debug Build");
    // The message has its text but is not among the menu's items.
    EXPECT_EQ(std::find(menu.items.begin(), menu.items.end(), &menu.message), menu.items.end());

    // Leaving with Escape starts nothing.
    EXPECT_EQ(frame(menu, {kMenuKeyEscape}), eMenuResult_Back);
    EXPECT_STREQ(gLevelToLoad, "");

    // "0kitchen.lvl" chosen is remembered without its "0" and selected again on reopening.
    gSaveGameId = 3;
    EXPECT_EQ(frame(menu, {kMenuKeyEnter}), eMenuResult_NewGame);
    EXPECT_STREQ(gLevelToLoad, "0kitchen.lvl");
    EXPECT_EQ(gSaveGameId, -1);
    // Closing is what stores the remembered level, so it must run before the menu is reopened.
    menu.aboutToClose();
    EXPECT_STREQ(menu.rememberedLevel, "kitchen.lvl");
    // Moves the selection off the remembered row; otherwise finding row 0 after reopening would
    // prove nothing.
    frame(menu, {kMenuKeyDown});
    EXPECT_EQ(menu.list.getSelectedRow(), 1);
    menu.aboutToOpen();
    EXPECT_EQ(menu.list.getSelectedRow(), 0);

    // The menu key starts a level too.
    frame(menu, {kMenuKeyDown});
    EXPECT_EQ(frame(menu, {kMenuKeyMenu}), eMenuResult_NewGame);
    EXPECT_STREQ(gLevelToLoad, "Bakery.lvl");
}

TEST_F(MenuSettingsTest, AShorterListSelectsItsLastRowAndNoListGivesAnEmptyMenu)
{
    writeLevels("a.lvl\nb.lvl\nc.lvl\n", {"a.lvl", "b.lvl", "c.lvl"});
    CSelectLevelMenu& menu = selectLevel();
    menu.aboutToOpen();
    frame(menu, {kMenuKeyDown});
    frame(menu, {kMenuKeyDown});
    ASSERT_EQ(menu.list.getSelectedRow(), 2);
    // No files are passed because a.lvl and b.lvl are still on the disc. The selection was on row
    // 2, which the shorter list lacks, so it becomes row 1.
    writeLevels("a.lvl\nb.lvl\n", {});
    menu.aboutToOpen();
    EXPECT_EQ(menu.list.rowCount, 2);
    EXPECT_EQ(menu.list.getSelectedRow(), 1);

    // Cached file information is dropped together with the list file, so that reopening looks at
    // the disc as it is now.
    killFileInfoCache();
    std::filesystem::remove(folder.disc() + "/world/level_list.txt");
    menu.aboutToOpen();
    EXPECT_EQ(menu.list.rowCount, 0);
    // With no row to choose, Enter must neither start a level nor leave the menu; Escape still
    // works.
    EXPECT_EQ(frame(menu, {kMenuKeyEnter}), eMenuResult_None);
    EXPECT_STREQ(gLevelToLoad, "");
    EXPECT_EQ(frame(menu, {kMenuKeyEscape}), eMenuResult_Back);
}

TEST_F(MenuSettingsTest, NamesTooLongOrHoldingZeroBytesAreLeftOutNotCut)
{
    const std::string longest(CSelectLevelMenu::kMaxLineLength, 'a');
    // A line past the longest name is refused whole, not cut.
    const std::string tooLong = longest + "b";
    // "world\" plus a name longer than the lookup name must not resolve to a cut name either.
    const std::string pastLookup(kMaxFileNameLength, 'c');
    // The explicit length of 11 keeps the zero byte inside the string: six characters, the zero
    // and four more. Without it the line would end at "ok.lvl" and be a valid name.
    std::string list = tooLong + "\n" + std::string("ok.lvl\0evil", 11) + "\n" + pastLookup + "\nfine.lvl\n";
    // ok.lvl really exists, so a reader that stopped at the zero byte would list it and the count
    // would be 2.
    writeLevels(list, {"fine.lvl", "ok.lvl"});
    // The six characters of "world\" and this name make kMaxFileNameLength - 1 in all, just what a
    // buffer of that size holds beside its terminator. If the long name were cut to fit, it would
    // match this file.
    folder.write("world/" + std::string(kMaxFileNameLength - 7, 'c'), "x");
    CStrList names;
    CSelectLevelMenu::readLevelList(names);
    ASSERT_EQ(names.getCount(), 1);
    EXPECT_STREQ(names.get(0), "fine.lvl");
}

TEST_F(MenuSettingsTest, ArchivesWithoutStagingHideLooseDiscLevels)
{
    writeLevels("loose.lvl\n", {"loose.lvl"});
    CStrList names;
    // With archives on and no staging area a loose file does not count as present. Turning the
    // staging area on makes the same file visible again, with nothing else changed.
    gUsePods = true;
    CSelectLevelMenu::readLevelList(names);
    EXPECT_EQ(names.getCount(), 0);
    gUseStagingArea = true;
    CSelectLevelMenu::readLevelList(names);
    EXPECT_EQ(names.getCount(), 1);
}

TEST_F(MenuSettingsTest, TheOptionsMenuOpensItsRowsAndTheMenuKeyClosesInALevel)
{
    COptionsMenu& menu = *static_cast<COptionsMenu*>(controller->menus[eMenu_Options]);
    // All cases start from row 0. No key stays on the controller row, Down reaches audio, and Up
    // wraps round to video, the last row.
    const struct {
        std::initializer_list<int> move;
        int opens;
    } cases[] = {{{}, eMenu_ControllerOptions}, {{kMenuKeyDown}, eMenu_AudioOptions}, {{kMenuKeyUp}, eMenu_VideoOptions}};
    for (const auto& c : cases) {
        menu.list.selectedRow = 0;
        frame(menu, c.move);
        EXPECT_EQ(frame(menu, {kMenuKeyEnter}), eMenuResult_OpenNext);
        EXPECT_EQ(menu.getNextMenu(), c.opens);
    }
    menu.list.selectedRow = 1;
    // Outside a level the menu key acts like Enter on the selected row. Inside one it resumes play
    // whatever row is selected, while Escape still goes back one menu.
    EXPECT_EQ(frame(menu, {kMenuKeyMenu}), eMenuResult_OpenNext);
    EXPECT_EQ(menu.getNextMenu(), eMenu_AudioOptions);
    inTheGame = 1;
    EXPECT_EQ(frame(menu, {kMenuKeyMenu}), eMenuResult_Resume);
    EXPECT_EQ(frame(menu, {kMenuKeyEscape}), eMenuResult_Back);
    EXPECT_EQ(frame(menu, {}), eMenuResult_None);
}

TEST_F(MenuSettingsTest, VideoOptionsMoveBrightnessAndFlipSubtitles)
{
    CVideoOptionsMenu& menu = *static_cast<CVideoOptionsMenu*>(controller->menus[eMenu_VideoOptions]);
    // Until saved options are applied the slider shows the game's starting brightness.
    EXPECT_FLOAT_EQ(menu.brightnessSlider.getCurrentValue() * menu.brightnessSlider.displayScale, 80.0f);
    EXPECT_STREQ(menu.brightnessSlider.format, "%3.0f");
    EXPECT_EQ(frame(menu, {kMenuKeyRight}), eMenuResult_None);
    // One step is written straight to gameBrightness, without any confirmation.
    EXPECT_NEAR(gameBrightness, 0.81f, 1e-6f);
    // At the bottom of the range another step left must leave exactly 0, not a negative value.
    gameBrightness = 0.0f;
    frame(menu, {kMenuKeyLeft});
    EXPECT_EQ(gameBrightness, 0.0f);

    // Moves to the subtitle row, where Enter flips the mode between 0 and 1. The mode is set first
    // so that the test does not depend on its default.
    frame(menu, {kMenuKeyDown});
    game->subtitleMode = 0;
    frame(menu, {kMenuKeyEnter});
    EXPECT_EQ(game->subtitleMode, 1);
    frame(menu, {kMenuKeyEnter});
    EXPECT_EQ(game->subtitleMode, 0);
    EXPECT_EQ(frame(menu, {kMenuKeyEscape}), eMenuResult_Back);
}

TEST_F(MenuSettingsTest, AudioOptionsShowFullVolumesThatNoKeyMoves)
{
    CAudioOptionsMenu& menu = *static_cast<CAudioOptionsMenu*>(controller->menus[eMenu_AudioOptions]);
    for (const int key : {kMenuKeyUp, kMenuKeyDown, kMenuKeyLeft, kMenuKeyRight, kMenuKeyEnter}) {
        EXPECT_EQ(frame(menu, {key}), eMenuResult_None);
    }
    // Up and Down were among the keys, so the selection has not moved either.
    EXPECT_EQ(menu.list.getSelectedRow(), 0);
    for (const float volume : menu.volumes) {
        EXPECT_EQ(volume, 1.0f);
    }
    EXPECT_EQ(frame(menu, {kMenuKeyEscape}), eMenuResult_Back);
    inTheGame = 1;
    EXPECT_EQ(frame(menu, {kMenuKeyMenu}), eMenuResult_Resume);
}

TEST_F(MenuSettingsTest, ControllerOptionsInvertTheCameraOpenTheButtonsAndRestoreDefaults)
{
    CControllerOptionsMenu& menu = *static_cast<CControllerOptionsMenu*>(controller->menus[eMenu_ControllerOptions]);
    SControls& controls = game->m_controls[0];
    // The texts run opposite to the value: a true toggle reads "No". With the default inversion of
    // 0 the row therefore shows "Yes".
    EXPECT_STREQ(menu.invertY.toggle.getText(), "Yes");
    EXPECT_STREQ(menu.invertY.toggle.trueText, "No");
    controls.inversion[eInversionChannelCameraY] = 0;
    // The toggle reads the player's control settings directly, so a change made behind the menu
    // shows without a refresh.
    EXPECT_FALSE(menu.invertY.toggle.getCurrentValue());
    EXPECT_EQ(frame(menu, {kMenuKeyEnter}), eMenuResult_None);
    EXPECT_EQ(controls.inversion[eInversionChannelCameraY], 1);
    EXPECT_TRUE(menu.invertY.toggle.getCurrentValue());

    frame(menu, {kMenuKeyDown});
    EXPECT_EQ(frame(menu, {kMenuKeyEnter}), eMenuResult_OpenNext);
    EXPECT_EQ(menu.getNextMenu(), eMenu_ButtonAssignment);

    // Kept before the mappings are disturbed, as the value that restoring the defaults has to
    // bring back.
    const int defaultMapping = controls.controls[eControlJump].physicalMapping;
    // The button page, showing distinct buttons, sees the restored (shared) ones at once.
    CButtonAssignmentMenu& buttons = *static_cast<CButtonAssignmentMenu*>(controller->menus[eMenu_ButtonAssignment]);
    // Giving each listed control its row number as button makes all of them distinct, so the
    // sharing found later can only come from the restored defaults.
    for (int row = 0; row < buttons.listedCount; ++row) {
        controls.controls[buttons.listedControls[row]].setAsButton(row, 0);
    }
    buttons.refreshAll();
    ASSERT_FALSE(buttons.anyDoubleAssigned());
    controls.controls[eControlJump].reassignPhysicalMapping(defaultMapping + 1);
    frame(menu, {kMenuKeyDown});
    // Choosing this row asks first. The prompt blocks inside processInput until the game's frame
    // clock presses Enter, and the page then stays open.
    EXPECT_EQ(frame(menu, {kMenuKeyMenu}), eMenuResult_None);
    EXPECT_EQ(game->prompts, 1);
    EXPECT_EQ(controls.controls[eControlJump].physicalMapping, defaultMapping);
    EXPECT_TRUE(buttons.anyDoubleAssigned());
    // The inversion was set to 1 at the start of the test, so the restore covers it as well as the
    // buttons.
    EXPECT_EQ(controls.inversion[eInversionChannelCameraY], 0);
    EXPECT_EQ(frame(menu, {kMenuKeyEscape}), eMenuResult_Back);
}

TEST_F(MenuSettingsTest, DoubleAssignedButtonsShowRedAndKeepEnterFromLeaving)
{
    CButtonAssignmentMenu& menu = *static_cast<CButtonAssignmentMenu*>(controller->menus[eMenu_ButtonAssignment]);
    std::vector<int> expected;
    // Builds the expected list from the control table itself: assignable controls that are not
    // axes, in table order. The comparison below checks the order too, since rows are matched to
    // controls by index.
    for (int row = 0; row < kLogicalControlInfoCount; ++row) {
        const SLogicalControlInfo& info = gLogicalControlInfoTable[row];
        if (info.isAssignable != 0 && info.isAxis == 0) {
            expected.push_back(info.value);
        }
    }
    ASSERT_EQ(menu.listedCount, static_cast<int>(expected.size()));
    EXPECT_EQ(std::vector<int>(menu.listedControls, menu.listedControls + menu.listedCount), expected);
    // The game's own defaults share buttons on purpose; give every listed control a button of its own.
    SControls& controls = game->m_controls[0];
    for (int row = 0; row < menu.listedCount; ++row) {
        controls.controls[menu.listedControls[row]].setAsButton(row, 0);
    }
    menu.refreshAll();
    const CExtendedTextItem& first = *static_cast<CExtendedTextItem*>(menu.list.itemAt(0));
    EXPECT_STREQ(first.label.getText(), getLogicalButtonName(eControlInteract));
    // The value is held as a tag naming the control, not as the name of a button.
    EXPECT_STREQ(first.value.getText(), "@@InteractButtonName@@");
    EXPECT_FALSE(menu.anyDoubleAssigned());
    EXPECT_EQ(frame(menu, {kMenuKeyEnter}), eMenuResult_Back);

    // Row 0 (Interact) takes Grab's button: both red, the rest plain.
    const int grabButton = controls.controls[eControlGrab].physicalMapping;
    // Acts on the selected row, which is still row 0. Grab keeps its button, so the two now share
    // one and no other control is affected.
    menu.reassign(grabButton);
    for (int row = 0; row < menu.listedCount; ++row) {
        const int control = menu.listedControls[row];
        const bool red = control == eControlInteract || control == eControlGrab;
        EXPECT_EQ(menu.list.itemAt(row)->foregroundColor, red ? CButtonAssignmentMenu::kDoubleColor
                                                                : CButtonAssignmentMenu::kPlainColor)
            << control;
    }
    EXPECT_EQ(static_cast<CExtendedTextItem*>(menu.list.itemAt(0))->value.selectedForegroundColor,
              CButtonAssignmentMenu::kDoubleSelectedColor);
    // While a button is shared, Enter shows a prompt and stays on the page; Escape below still
    // leaves.
    EXPECT_EQ(frame(menu, {kMenuKeyEnter}), eMenuResult_None);
    EXPECT_EQ(game->prompts, 1);
    EXPECT_EQ(frame(menu, {kMenuKeyEscape}), eMenuResult_Back);

    // Its own button again, or nothing captured, changes nothing.
    const SGameControl before = controls.controls[eControlInteract];
    menu.reassign(grabButton);
    menu.reassign(-1);
    // The whole record is compared byte by byte, so a change to any field, not just the mapping,
    // would be noticed.
    EXPECT_EQ(memcmp(&before, &controls.controls[eControlInteract], sizeof before), 0);
}

TEST_F(MenuSettingsTest, AxisAssignmentListsAxesAsPlainTextAndMapsWithoutInversion)
{
    CAxisAssignmentMenu& menu = *static_cast<CAxisAssignmentMenu*>(controller->menus[eMenu_AxisAssignment]);
    ASSERT_GT(menu.listedCount, 0);
    const int control = menu.listedControls[0];
    EXPECT_EQ(logicalControlInfo(control)->isAxis, 1);
    const CExtendedTextItem& row = *static_cast<CExtendedTextItem*>(menu.list.itemAt(0));
    // Axis rows show plain text, unlike the button page, whose values are tags.
    EXPECT_EQ(row.value.tagged, 0);
    EXPECT_STREQ(row.value.getText(), translateToParserTag(0));
    menu.reassign(3);
    const SGameControl& mapped = game->m_controls[0].controls[control];
    EXPECT_EQ(mapped.type, SGameControl::eType_Axis);
    EXPECT_EQ(mapped.physicalMapping, 3);
    // Assigning an axis leaves the control without an inversion channel, whatever it had before.
    EXPECT_EQ(mapped.parameter, eInversionChannelNone);
    EXPECT_EQ(frame(menu, {kMenuKeyEnter}), eMenuResult_Back);
}

TEST_F(MenuSettingsTest, TheGamepadMenuTakesTheLastNavigatingPortAtOnce)
{
    CSelectGamepadMenu& menu = *static_cast<CSelectGamepadMenu*>(controller->menus[eMenu_SelectGamepad]);
    // -1 means that no port has navigated yet, and the menu waits without choosing one.
    gLastControllerToPushMenuControls = -1;
    menu.aboutToOpen();
    EXPECT_EQ(frame(menu, {}), eMenuResult_None);
    EXPECT_EQ(menu.chosenPort, -1);
    gLastControllerToPushMenuControls = 2;
    // No key is needed: the port alone makes the menu close, in the same frame in which it is
    // seen.
    EXPECT_EQ(menu.processInput(), eMenuResult_Back2);
    // The press that picked the gamepad may still be flagged. Closing must drop both keys, or the
    // next menu would act on them, and it also hands port 2 to the first player.
    gKey->press(kMenuKeyEnter);
    gKey->press(kMenuKeyMenu);
    menu.aboutToClose();
    EXPECT_EQ(game->m_controls[0].physicalPort, 2);
    EXPECT_EQ(gKey->pressed(kMenuKeyEnter), 0);
    EXPECT_EQ(gKey->pressed(kMenuKeyMenu), 0);
    // TearDown does not reset this global, so the test puts it back itself.
    gLastControllerToPushMenuControls = -1;
}

}  // namespace

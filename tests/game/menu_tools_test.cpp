// The engine's game-over, device, file and checkpoint menus, the tweak and run-time tweak menus, the
// debug menu over the developer menu and the cheat menu, driven with keys as a player would.
#include "foundation/core/address.h"
#include "game/game.h"
#include "game/menu_controller.h"
#include "game/menus/cheat_menu.h"
#include "game/menus/debug_menu.h"
#include "game/menus/dialog_menu.h"
#include "game/menus/load_save_menus.h"
#include "game/menus/start_pause_menus.h"
#include "game/menus/tweak_menus.h"
#include "platform/input/controller.h"
#include "platform/input/controls.h"
#include "platform/save/save_game.h"
#include "render/bit_font.h"
#include "script/debug/debug_keys.h"
#include "script/event_calls/event_call.h"
#include "script/talvo/talvo_program.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "script/devmenu/dev_menu.h"
#include "script/time_factor/time_factor.h"
#include "script/tweaks/global_var_table.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/str_list.h"
#include "sdk/pad/pad_host.h"
#include "tests/render/bit_font_text.h"
#include "tests/render/render_fixture.h"
#include "tools/lib/talvo_asm/talvo_assembler.h"
#include "ui/elements/game_fonts.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Prompts also contain characters outside this set, such as the question mark in "Are you sure?",
// so the tests compare text taken from the items and not what is drawn. The length passed to
// version3 follows the string, so another character can be added here alone.
const std::string kFontCharacters = " ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.";

// A game whose frame clock plays the test's keys to the prompts, pass by pass, and notes each prompt.
class CPromptedGame : public CGame {
public:
    // A prompt runs its own loop inside the processInput call that opened it, so a test cannot
    // press keys between its frames. This override is the way in: each pass notes the prompt on
    // show and then presses that pass's keys. Noting comes first, so a prompt is recorded even
    // when the key of the same pass closes it.
    void computeFrameTime(float maxFramesPerSecond) override
    {
        CGame::computeFrameTime(maxFramesPerSecond);
        if (gMenuController != nullptr && gMenuController->openDialog != nullptr) {
            const CDialogMenu* const dialog = static_cast<const CDialogMenu*>(gMenuController->openDialog);
            const std::string shown = std::string(dialog->titleText) + " / " + dialog->message;
            // A prompt that stands for several passes is noted once. The comparison is with the
            // last entry alone, so A, A, B, A gives three entries, and two equal prompts in a row
            // would also count as one.
            if (prompts.empty() || prompts.back() != shown) {
                prompts.push_back(shown);
            }
        }
        // One inner list is used up per call, and an empty inner list lets a pass go by without a
        // key. Once the list has run out nothing more is pressed, so a test must queue enough
        // passes to close its prompt.
        if (next < keys.size()) {
            for (const int key : keys[next]) {
                gKey->press(key);
            }
            ++next;
        }
    }
    // Call this before the feed that opens the prompt, because the prompt is answered before that
    // feed returns. {{Up}, {Enter}} presses Up in the first pass and Enter in the second. The
    // noted prompts are dropped too, so each check sees those since the latest call.
    void answer(std::vector<std::vector<int>> passes)
    {
        keys = std::move(passes);
        next = 0;
        prompts.clear();
    }

    std::vector<std::vector<int>> keys;
    size_t next = 0;
    std::vector<std::string> prompts;
};

// Two files on the device.
class CTwoFileMenu : public CLoadSelectFileMenu {
public:
    // Replaces the lookup on the device with fixed names, which become rows in this order: row 0
    // is "Breakfast" and row 1 is "Supper".
    void getFileList(CStrList& names) override
    {
        names.add("Breakfast");
        names.add("Supper");
    }
};

// The cast is unchecked, so pass a row that really is a text item. Variable rows on the tweak
// pages are components; for those, pass the label child instead. Null, as from a list with no
// selection, gives an empty string, which keeps strcmp and streaming valid.
const char* rowText(const CMenuItem* item)
{
    return item != nullptr ? static_cast<const CTextItem*>(item)->getText() : "";
}

// Builds a real game and menu controller over one test font and two small textures. Tests drive a
// page either directly through feed, which leaves the controller's stack alone, or through the
// controller when the change of page is itself under test. Much of the state is global (fonts,
// variable table, level and save ids, pads), so whatever a test changes has to be put back in
// TearDown.
class MenuToolsTest : public RenderTest {
protected:
    // The order matters: input, fonts and textures are in place before CMenuItem::cache and
    // setupMenus run, so that both can find them.
    void SetUp() override
    {
        RenderTest::SetUp();
        sdk::pad::reset();
        initControls();
        clearInput();
        ASSERT_TRUE(loadFromText(font, version3(kFontCharacters, static_cast<int>(kFontCharacters.size())), "test.fnt"));
        for (textureStruct& page : font.pages) {
            page.name[0] = '\0';
        }
        // All five globals point at the fixture's own font, which is why TearDown clears them
        // before the fixture is destroyed.
        gMediumFont = gTitleFont = gSmallFont = gQMMediumFont = gQMLargeFont = &font;
        writeTexture("ui/menu_frame.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFF00FF00u));
        writeTexture("ui/hud_up_arrow.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFFFFFFu));
        CMenuItem::cache();
        // The table is shared by the whole process. Emptying it lets a test compare the complete
        // list of categories with the ones it inserted itself.
        gGVars->removeAll(true);
        game = std::make_unique<CPromptedGame>();
        controller = std::make_unique<CMenuController>();
        controller->setupMenus();
        // CPromptedGame reads this pointer to find the open dialog, so it must be set before a
        // test provokes a prompt.
        gMenuController = controller.get();
        // -1 stands for no device chosen; the first device is 0.
        gStorageDeviceId = -1;
    }
    // Leaves the menus while the controller still exists, then clears the global pointer before
    // freeing what it points to. The variable table is emptied here as well, while the derived
    // fixtures' variables, whose addresses it was given, are still alive.
    void TearDown() override
    {
        // Many tests feed a page without ever activating the menu system, so there may be nothing
        // to exit.
        if (controller->isMenuActive()) {
            controller->exitMenuSystem();
        }
        gDevMenu->deactivate();
        gMenuController = nullptr;
        controller.reset();
        game.reset();
        gGVars->removeAll(true);
        gMediumFont = gTitleFont = gSmallFont = gQMMediumFont = gQMLargeFont = nullptr;
        gLevelToLoad[0] = '\0';
        gSaveGameId = 0;
        gStorageDeviceId = -1;
        inTheGame = 0;
        gTimeFactor->reset();
        // The run-time menu test marks pads as present; without this they would stay so for the
        // next test.
        for (SController& pad : gController) {
            pad.kind = kControllerAbsent;
        }
        clearInput();
        killControls();
        sdk::pad::reset();
        RenderTest::TearDown();
    }

    // The cast is unchecked, so T must be the class setupMenus put at that number. The page
    // belongs to the controller and can be fed without being on its stack.
    template <typename T>
    T& menu(int number)
    {
        return *static_cast<T*>(controller->menus[number]);
    }
    // One frame of a menu with the keys pressed.
    static int feed(CMenu& page, std::initializer_list<int> keys)
    {
        // The keys all fall in one frame, so {Enter, Escape} tests what a page does with both at
        // once. The page is called directly: its result comes back to the test and the controller
        // does not act on it.
        for (const int key : keys) {
            gKey->press(key);
        }
        return page.processInput();
    }
    // Opens a page from the pause menu's cell as the player would.
    void openFromPause(int row, int column)
    {
        controller->activateMenuSystem();
        CPauseMenu& pause = menu<CPauseMenu>(eMenu_Pause);
        // Sets the cell directly instead of walking to it with arrow keys, so the callers depend
        // on the layout of the table: a moved entry needs new numbers there.
        pause.table.selectedRow = row;
        pause.table.selectedColumn = column;
        gKey->press(kMenuKeyEnter);
        // Goes through the controller and not through feed, since it is the controller that turns
        // the page's result into a change of the stack.
        controller->processInput();
    }

    CBitFont font;
    std::unique_ptr<CPromptedGame> game;
    // Declared after the game, so it is destroyed first even if TearDown did not reach its resets.
    std::unique_ptr<CMenuController> controller;
};

// --- Game over, devices, files and checkpoints ---------------------------------------------------

TEST_F(MenuToolsTest, EveryGameOverChoiceEndsTheGameWithNothingToLoad)
{
    CGameOverMenu& over = menu<CGameOverMenu>(eMenu_GameOver);
    EXPECT_STREQ(over.title.getText(), "Game Over");
    // Covers accept on both rows and the two ways of leaving without accept, since each has to end
    // in the same state.
    const struct {
        int row;
        int key;
    } cases[] = {{0, kMenuKeyEnter}, {1, kMenuKeyEnter}, {1, kMenuKeyMenu}, {0, kMenuKeyEscape}};
    for (const auto& c : cases) {
        // Both globals are filled again for each case; otherwise the first case would leave them
        // cleared and the later ones would pass without doing anything.
        strcpy(gLevelToLoad, "Eggs.lvl");
        gSaveGameId = 2;
        over.list.selectedRow = c.row;
        EXPECT_EQ(feed(over, {c.key}), eMenuResult_Quit) << rowText(over.list.getSelectedItem()) << " " << c.key;
        EXPECT_EQ(gLevelToLoad[0], '\0');
        EXPECT_EQ(gSaveGameId, -1);
    }
    // Moving the highlight is not a choice, so the page stays open.
    EXPECT_EQ(feed(over, {kMenuKeyDown}), eMenuResult_None);
}

TEST_F(MenuToolsTest, TheOneDeviceIsTakenAndTheLoadFileMenuOpensInItsPlace)
{
    openFromPause(0, 1);  // "Load Game" in the reduced layout
    // The pause menu is at index 0 and the file menu at 1. Had the device page stayed beneath it,
    // the top would be 2.
    EXPECT_EQ(controller->stackTop, 1);
    EXPECT_EQ(controller->getActiveMenu(), controller->menus[eMenu_LoadSelectFile]);
    // The single Enter was spent on the pause menu, so the device was chosen without asking the
    // player.
    EXPECT_EQ(gStorageDeviceId, 0);
    CLoadSelectFileMenu& files = menu<CLoadSelectFileMenu>(eMenu_LoadSelectFile);
    EXPECT_STRNE(files.deviceName.getText(), "No storage device selected");
    EXPECT_NE(files.deviceName.getText()[0], '\0');
    // Nothing to choose: accept stays, cancel goes back to the pause menu.
    gKey->press(kMenuKeyEnter);
    EXPECT_EQ(controller->processInput(), 0);
    EXPECT_EQ(controller->getActiveMenu(), &files);
    gKey->press(kMenuKeyEscape);
    controller->processInput();
    EXPECT_EQ(controller->getActiveMenu(), controller->menus[eMenu_Pause]);

    // Opening the page with the device taken away must replace the earlier name, not keep showing
    // it.
    gStorageDeviceId = -1;
    files.aboutToOpen();
    EXPECT_STREQ(files.deviceName.getText(), "No storage device selected");
    EXPECT_EQ(files.list.rowCount, 0);
}

TEST_F(MenuToolsTest, TheSavePathListsItsDeviceAndEndsBackInThePauseMenu)
{
    openFromPause(1, 1);  // "Save Game"
    CSaveSelectDeviceMenu& devices = menu<CSaveSelectDeviceMenu>(eMenu_SaveSelectDevice);
    ASSERT_EQ(controller->getActiveMenu(), &devices);
    ASSERT_EQ(devices.list.rowCount, 1);
    // Unlike the load path, a single device is still listed here and waits for the player's
    // accept.
    EXPECT_EQ(gStorageDeviceId, -1) << "nothing is chosen before accept";
    gKey->press(kMenuKeyEnter);
    controller->processInput();
    EXPECT_EQ(gStorageDeviceId, 0);
    // Accepting takes the device page off the stack again, which uncovers the pause menu at index
    // 0.
    EXPECT_EQ(controller->stackTop, 0);
    EXPECT_EQ(controller->getActiveMenu(), controller->menus[eMenu_Pause]);
}

TEST_F(MenuToolsTest, ChoosingAFileLoadsItAtOnceOutsideALevelAndAsksInsideOne)
{
    // This page is not one of the controller's, so setupMenus has not prepared it and init has to
    // be called by hand.
    CTwoFileMenu files;
    files.init();
    // The list is filled only when a device is chosen; with -1 it would stay empty.
    gStorageDeviceId = 0;
    files.aboutToOpen();
    ASSERT_EQ(files.list.rowCount, 2);
    EXPECT_STREQ(rowText(files.list.itemAt(1)), "Supper");

    files.list.setSelectedRow(1);
    EXPECT_EQ(feed(files, {kMenuKeyEnter}), eMenuResult_Restart);
    // The id is the index of the chosen row, so "Supper" gives 1.
    EXPECT_EQ(gSaveGameId, 1);

    // From here a level counts as running, which makes the page ask first. The menu system is
    // activated because the prompt is opened through the controller.
    inTheGame = 1;
    controller->activateMenuSystem();
    game->answer({{kMenuKeyEnter}});  // "Cancel" is highlighted first
    EXPECT_EQ(feed(files, {kMenuKeyEnter}), eMenuResult_None);
    EXPECT_EQ(game->prompts, (std::vector<std::string>{
                                 "Load Game? / You will lose your unsaved progress if you load a game. Are you sure?"}));
    // Up moves from "Cancel" to the choice that loads, and Enter in the next pass accepts it. The
    // answer decides the result: None above, Restart here.
    game->answer({{kMenuKeyUp}, {kMenuKeyEnter}});
    EXPECT_EQ(feed(files, {kMenuKeyEnter}), eMenuResult_Restart);
}

TEST_F(MenuToolsTest, OnlyCheckpointsWithAllThreeTextsAreListed)
{
    CLoadCheckpointMenu& checkpoints = menu<CLoadCheckpointMenu>(eMenu_LoadCheckpoint);
    checkpoints.aboutToOpen();
    // With no checkpoint recorded, accept has no row to act on and must leave the page open, while
    // cancel still works.
    EXPECT_EQ(checkpoints.list.rowCount, 0);
    EXPECT_EQ(feed(checkpoints, {kMenuKeyEnter}), eMenuResult_None);
    EXPECT_EQ(feed(checkpoints, {kMenuKeyEscape}), eMenuResult_Back);

    // The second record lacks its third text and the third lacks its first, so slots 0 and 3 are
    // the ones to be listed. Missing texts at either end show that more than the title is checked.
    const char* const records[][3] = {{"Pantry", "a", "b"}, {"Cellar", "a", ""}, {"", "a", "b"}, {"Larder", "c", "d"}};
    for (int i = 0; i < 4; ++i) {
        for (int t = 0; t < 3; ++t) {
            strcpy(game->m_checkpoints[i].text[t], records[i][t]);
        }
    }
    // A first text filling all 256 bytes still makes a row of its own.
    memset(game->m_checkpoints[24].text[0], 'z', CGame::kCheckpointTextSize);
    // The title in this slot has no terminating zero, so code that read it as a plain string would
    // run on into this text.
    strcpy(game->m_checkpoints[24].text[1], "e");
    strcpy(game->m_checkpoints[24].text[2], "f");
    checkpoints.aboutToOpen();
    // Slots 0, 3 and 24 qualify and keep their slot order; the gaps between them leave no empty
    // rows.
    ASSERT_EQ(checkpoints.list.rowCount, 3);
    EXPECT_STREQ(rowText(checkpoints.list.itemAt(0)), "Pantry");
    EXPECT_STREQ(rowText(checkpoints.list.itemAt(1)), "Larder");
    // The long title is cut to what a text item holds, with one byte kept for the terminating
    // zero.
    EXPECT_EQ(strlen(rowText(checkpoints.list.itemAt(2))), static_cast<size_t>(CTextItem::kTextSize - 1));
    EXPECT_EQ(feed(checkpoints, {kMenuKeyEnter}), eMenuResult_Restart);
}

// --- Tweak menus ---------------------------------------------------------------------------------

class TweakMenuTest : public MenuToolsTest {
protected:
    // The base fixture empties the table, so the variables go in after it. The categories are
    // inserted as big, Small, apple: a sort that ignores case gives apple, big, Small, while a
    // plain byte order would put "Small" first.
    void SetUp() override
    {
        MenuToolsTest::SetUp();
        for (int i = 0; i < 10; ++i) {
            names.push_back("Knob" + std::to_string(i));
            gGVars->insertInt("big", names.back().c_str(), &knobs[i], 0, 100, 5);
        }
        gGVars->insertInt("Small", "Flag", &flag, 0, 1, 1);
        // One step wide but not 0 to 1, so an editor that wrote plain 0 or 1 would be caught.
        gGVars->insertInt("Small", "Switch", &heat, 2, 3, 1);
        // The ends are 0 and 1 as for a flag, but the step of 0.5 leaves a value between them, so
        // a toggle would not do.
        gGVars->insertFloat("Small", "Half", &half, 0.0f, 1.0f, 0.5f);
        gGVars->insertBool("apple", "Crisp", &crisp);
    }
    CTweakMenu& tweak() { return menu<CTweakMenu>(eMenu_Tweak); }
    // Opens the main page and the named category from it.
    void openCategory(const char* name)
    {
        CTweakMenu& page = tweak();
        // Finds the row by its text, so the tests do not depend on how many action rows come
        // before the categories.
        for (int row = 0; row < page.list.rowCount; ++row) {
            if (strcmp(rowText(page.list.itemAt(row)), name) == 0) {
                // A frame on the row first, as a player's moves leave it remembered.
                page.list.setSelectedRow(row);
                feed(page, {});
                // A failed assertion here leaves this helper and not the test that called it, so
                // later failures in the test may stem from this one.
                ASSERT_EQ(feed(page, {kMenuKeyEnter}), eMenuResult_None);
                ASSERT_TRUE(page.inSubMenu);
                return;
            }
        }
        FAIL() << name;
    }
    // A variable's row holds the tag's check box at 0, the name at 1 and the editor at 2. Action
    // and category rows are plain text items and must not be passed in.
    static CMenuItem* editorOf(CMenuItem* row)
    {
        return static_cast<CMenuComponent*>(row)->children[2];
    }

    std::vector<std::string> names;
    int knobs[10] = {};
    int flag = 0;
    // Starts at the bottom of its range, since 0 would lie outside it.
    int heat = 2;
    float half = 0.0f;
    bool crisp = false;
};

TEST_F(TweakMenuTest, TheMainPageListsItsActionsThenTheCategoriesSortedWithoutCase)
{
    CTweakMenu& page = tweak();
    page.aboutToOpen();
    std::vector<std::string> rows;
    for (int row = 0; row < page.list.rowCount; ++row) {
        rows.push_back(rowText(page.list.itemAt(row)));
    }
    // The three actions come first, so categories start at row 3. Other tests use the action rows
    // by number: 0 slews, 1 removes the tags and 2 saves.
    EXPECT_EQ(rows, (std::vector<std::string>{"Slew", "Remove all tags", "Save to ini file", "apple", "big", "Small"}));
    EXPECT_STREQ(page.title.getText(), "Developer");
    EXPECT_FALSE(page.buildStampItem.visible);
    EXPECT_NE(strstr(page.buildStampItem.getText(), " Build 1"), nullptr);
    game->debugKeys = 1;
    // A frame without keys is enough, since the page brings the stamp's visibility up to date as
    // it processes input.
    feed(page, {});
    EXPECT_TRUE(page.buildStampItem.visible) << "the stamp follows the developer's keys";

    EXPECT_EQ(feed(page, {kMenuKeyEscape}), eMenuResult_Back);
    EXPECT_EQ(feed(page, {kMenuKeyMenu}), eMenuResult_Resume);
    page.list.setSelectedRow(0);
    EXPECT_EQ(feed(page, {kMenuKeyEnter}), eMenuResult_Resume);
    EXPECT_TRUE(game->m_slewMode);
}

TEST_F(TweakMenuTest, EachVariableGetsTheEditorItsRangeCallsFor)
{
    tweak().aboutToOpen();
    openCategory("Small");
    CTweakMenu& page = tweak();
    EXPECT_STREQ(page.title.getText(), "Small");
    ASSERT_EQ(page.list.rowCount, 3);
    // The rows stand in the order the variables were inserted, not sorted: sorting would put
    // "Half" before "Switch". A null falseText marks the row that must get a slider.
    const struct {
        const char* name;
        const char* falseText;
        const char* trueText;
    } cases[] = {{"Flag", "False", "True"}, {"Switch", "Off", "On"}, {"Half", nullptr, nullptr}};
    for (int row = 0; row < 3; ++row) {
        CMenuComponent* const component = static_cast<CMenuComponent*>(page.list.itemAt(row));
        ASSERT_EQ(component->children.n(), 3);
        EXPECT_NE(component->children[0]->getTypeFlags() & eMenuItemType_CheckBox, 0u);
        EXPECT_STREQ(rowText(component->children[1]), cases[row].name);
        CMenuItem* const editor = editorOf(component);
        if (cases[row].falseText == nullptr) {
            EXPECT_NE(editor->getTypeFlags() & eMenuItemType_SliderWithText, 0u) << cases[row].name;
            continue;
        }
        ASSERT_NE(editor->getTypeFlags() & eMenuItemType_Toggle, 0u) << cases[row].name;
        EXPECT_STREQ(static_cast<CTextToggle*>(editor)->getText(), cases[row].falseText);
        EXPECT_STREQ(static_cast<CTextToggle*>(editor)->trueText, cases[row].trueText);
    }
    // The editors write the variables.
    // The toggle of a range one step wide writes the range's ends and shows which is set.
    page.list.setSelectedRow(1);
    CTextToggle* const toggle = static_cast<CTextToggle*>(editorOf(static_cast<CMenuComponent*>(page.list.itemAt(1))));
    // Right turns the toggle on, left turns it off and accept flips it, so the variable goes 2, 3,
    // 2, 3 over the three presses.
    feed(page, {kMenuKeyRight});
    EXPECT_EQ(heat, 3) << "on is the range's top";
    EXPECT_TRUE(toggle->getCurrentValue());
    feed(page, {kMenuKeyLeft});
    EXPECT_EQ(heat, 2) << "off is the range's bottom";
    EXPECT_FALSE(toggle->getCurrentValue());
    feed(page, {kMenuKeyEnter});
    EXPECT_EQ(heat, 3);
    page.list.setSelectedRow(2);
    feed(page, {kMenuKeyRight});
    // One step up from 0.0 is 0.5, halfway along the range.
    EXPECT_FLOAT_EQ(half, 0.5f);
    // Cancel inside a category returns to the main page and reports None; Back is reported from
    // the main page alone, as leaving here would skip a level.
    EXPECT_EQ(feed(page, {kMenuKeyEscape}), eMenuResult_None);
    EXPECT_FALSE(page.inSubMenu);
}

TEST_F(TweakMenuTest, EachPageRemembersItsRowKeptWithinTheList)
{
    CTweakMenu& page = tweak();
    page.aboutToOpen();
    openCategory("big");
    for (int i = 0; i < 7; ++i) {
        feed(page, {kMenuKeyDown});
    }
    EXPECT_EQ(page.list.getSelectedRow(), 7);
    feed(page, {kMenuKeyEscape});
    // Builds the page afresh, so the row checked next must come from what the page remembered and
    // not from the old list.
    page.aboutToOpen();
    EXPECT_STREQ(rowText(page.list.getSelectedItem()), "big") << "the main page keeps its own row";
    feed(page, {kMenuKeyEnter});
    EXPECT_EQ(page.list.getSelectedRow(), 7);
    feed(page, {kMenuKeyEscape});
    // Enter is handled before Escape within the frame: the category opens and is left again, and
    // the result is still None because the main page stays.
    EXPECT_EQ(feed(page, {kMenuKeyEnter, kMenuKeyEscape}), eMenuResult_None);
    EXPECT_FALSE(page.inSubMenu) << "a cancel in the frame that opened the page leaves it at once";
    EXPECT_STREQ(rowText(page.list.getSelectedItem()), "big");
    openCategory("Small");
    // The remembered row is shared by the categories. Row 7 from "big" is carried over to "Small",
    // which has three rows, and is cut to 2.
    EXPECT_EQ(page.list.getSelectedRow(), 2) << "a shorter page selects its last row";
}

TEST_F(TweakMenuTest, TaggedVariablesMakeTheRunTimeMenuAndRemoveAllTagsEmptiesIt)
{
    CTweakMenu& page = tweak();
    page.aboutToOpen();
    // The tag key on the main page tags nothing.
    page.list.setSelectedRow(3);
    feed(page, {kMenuKeyTag});
    CRuntimeTweakMenu& runtime = menu<CRuntimeTweakMenu>(eMenu_RuntimeTweak);
    // The run-time list is built when the page is opened, so it is opened again after each change
    // to the tags.
    runtime.aboutToOpen();
    EXPECT_EQ(runtime.runtimeCount, 0);

    openCategory("Small");
    // "Half" is tagged before "Flag", yet "Flag" is listed first below: the run-time page follows
    // the table's order and not the order of tagging.
    page.list.setSelectedRow(2);
    feed(page, {kMenuKeyTag});
    page.list.setSelectedRow(0);
    feed(page, {kMenuKeyTag});
    EXPECT_TRUE(gGVars->getRunTimeDisplay("Small", "Half"));
    EXPECT_TRUE(static_cast<CCheckBox*>(static_cast<CMenuComponent*>(page.list.itemAt(0))->children[0])->isChecked());
    runtime.aboutToOpen();
    EXPECT_EQ(runtime.runtimeCount, 2);
    ASSERT_EQ(runtime.list.rowCount, 2);
    EXPECT_STREQ(rowText(static_cast<CMenuComponent*>(runtime.list.itemAt(0))->children[1]), "Flag");

    feed(page, {kMenuKeyEscape});
    // Removing the tags ends in a prompt, which needs the menu system active and an answer queued
    // before the feed.
    controller->activateMenuSystem();
    page.list.setSelectedRow(1);
    game->answer({{kMenuKeyEnter}});
    EXPECT_EQ(feed(page, {kMenuKeyEnter}), eMenuResult_None);
    EXPECT_EQ(game->prompts, (std::vector<std::string>{"Flags cleared / All run-time render flags have been cleared"}));
    EXPECT_FALSE(gGVars->getRunTimeDisplay("Small", "Half"));
    EXPECT_FALSE(gGVars->getRunTimeDisplay("Small", "Flag"));
    runtime.aboutToOpen();
    EXPECT_EQ(runtime.runtimeCount, 0);
    EXPECT_EQ(runtime.list.rowCount, 0);
}

TEST_F(TweakMenuTest, SavingReportsWhetherTheFileWasWritten)
{
    CTweakMenu& page = tweak();
    page.aboutToOpen();
    controller->activateMenuSystem();
    // The order counts: the first case writes the file that the second has to remove, because
    // mkdir fails where a file already exists.
    const struct {
        bool blocked;
        const char* prompt;
    } cases[] = {{false, "File saved / Values saved to the ini file"}, {true, "Error / Could not save ini file"}};
    for (const auto& c : cases) {
        if (c.blocked) {
            // A folder where the file should go: the write fails.
            std::remove((folder.out() + "/data/tweak.txt").c_str());
            ASSERT_EQ(mkdir((folder.out() + "/data/tweak.txt").c_str(), 0700), 0);
        }
        page.list.setSelectedRow(2);
        // Gives the page a frame on this row so that it is remembered; the rebuild after saving
        // would otherwise go to another row.
        feed(page, {});
        game->answer({{kMenuKeyEnter}});
        EXPECT_EQ(feed(page, {kMenuKeyEnter}), eMenuResult_None);
        EXPECT_EQ(game->prompts, std::vector<std::string>{c.prompt});
        EXPECT_EQ(page.list.getSelectedRow(), 2) << "the page is built again at the same row";
    }
}

TEST_F(TweakMenuTest, TheRunTimeMenuFollowsOnlyASecondControllersCrossPad)
{
    gGVars->toggleRunTimeDisplay("big", "Knob0");
    gGVars->toggleRunTimeDisplay("big", "Knob1");
    CRuntimeTweakMenu& runtime = menu<CRuntimeTweakMenu>(eMenu_RuntimeTweak);
    runtime.aboutToOpen();
    ASSERT_EQ(runtime.list.rowCount, 2);
    // Ties the player to port 0. The same press is then tried on pad 0, which must be ignored, and
    // on pad 2, which must be followed.
    game->setPlayerPhysicalControllerPort(0, 0);
    gController[0].kind = kControllerRemote;
    gController[0].pressEdge[12] = 1;
    EXPECT_EQ(runtime.processInput(), eMenuResult_None);
    EXPECT_EQ(runtime.list.getSelectedRow(), 0) << "the player's own controller does not steer it";

    gController[2].kind = kControllerRemote;
    gController[2].pressEdge[12] = 1;
    runtime.processInput();
    EXPECT_EQ(runtime.list.getSelectedRow(), 1);
    // The page clears the press it has acted on, so one press cannot move the selection again in
    // the next frame.
    EXPECT_EQ(gController[2].pressEdge[12], 0);
    gController[2].pressEdge[10] = 1;
    runtime.processInput();
    // Row 1 was selected by the press before, so "Knob1" changes: from 0 by its step of 5.
    EXPECT_EQ(knobs[1], 5) << "right moves the selected slider a step";
    EXPECT_EQ(feed(runtime, {kMenuKeyEscape}), eMenuResult_None) << "it never leaves by itself";
}

// --- Debug menu ----------------------------------------------------------------------------------

s32 gCount = 0;
s32 gFlag = 0;
u32 gBitWord = 0x01;
// The high bit is the 32nd: a word carried through a float would lose the low one beside it.
const SDevMenuBitfieldChoice kBitChoices[] = {{"Low", 0x01}, {"High", 0x80000000u}};

// A number's node keeps its range in general-purpose fields: the minimum in value, the maximum in
// count and the step in limitA. Other kinds of node use the same fields differently, so this must
// not be applied to a bit field.
void addRange(CDevMenuNode* node, s32 minimum, s32 maximum, s32 step)
{
    node->value = minimum;
    node->count = maximum;
    node->limitA = step;
}

// Succeeds without adding children, so entering such a row opens a page that is empty but valid.
bool buildNothing(CDevMenuNode*)
{
    return true;
}

bool buildDrawer(CDevMenuNode* node)
{
    node->addChild(kDevMenuNodeBuilder, "Spoons", buildNothing, nullptr);
    node->addChild(kDevMenuNodeBuilder, "Forks", buildNothing, nullptr);
    return true;
}

// Eight rows; the sixth opens a drawer.
bool buildShelf(CDevMenuNode* node)
{
    // The drawer is at index 5, so a test that goes back to this page can tell the restored row
    // from the default row 0.
    for (int i = 0; i < 8; ++i) {
        const std::string label = i == 5 ? "Drawer" : "Jar" + std::to_string(i);
        node->addChild(kDevMenuNodeBuilder, label.c_str(), i == 5 ? buildDrawer : buildNothing, nullptr);
    }
    return true;
}

bool buildKitchen(CDevMenuNode* page)
{
    addRange(page->addChild(1, "Flag", nullptr, &gFlag), 0, 1, 1);
    // Has the same ends as "Flag" and differs in its step of 2, so the step alone decides between
    // slider and toggle.
    addRange(page->addChild(1, "Count", nullptr, &gCount), 0, 1, 2);
    CDevMenuNode* const bits = page->addChild(kDevMenuNodeBitfield, "Bits", nullptr, &gBitWord);
    // For a bit field, value carries the 32-bit address of the choices and count their number. The
    // array must outlive the node, which holds no more than the address.
    bits->value = static_cast<s32>(toAddress32(kBitChoices));
    bits->count = 2;
    page->addChild(kDevMenuNodeBuilder, "Shelf", buildShelf, nullptr);
    page->addChild(kDevMenuNodeBuilder, "Empty", buildNothing, nullptr);
    return true;
}

class DebugMenuTest : public MenuToolsTest {
protected:
    // The page has to be registered before aboutToOpen, which builds the top list that enter
    // searches.
    void SetUp() override
    {
        MenuToolsTest::SetUp();
        gCount = gFlag = 0;
        gBitWord = 0x01;
        gDevMenu->addPage(buildKitchen, "Kitchen");
        debug().aboutToOpen();
    }
    CDebugMenu& debug() { return menu<CDebugMenu>(eMenu_Debug); }
    // Selects the row of that label and enters it.
    void enter(const char* label)
    {
        CDebugMenu& page = debug();
        for (int row = 0; row < page.list.rowCount; ++row) {
            // Each row carries the address of its node as user data, so rows are matched by the
            // node's label, whatever widgets they are made of.
            const u32 data = page.list.itemAt(row)->getUserData();
            if (strcmp(fromAddress32As<CDevMenuNode>(data)->label, label) == 0) {
                page.list.setSelectedRow(row);
                ASSERT_EQ(feed(page, {kMenuKeyEnter}), eMenuResult_None);
                // Return at once: the list now shows the page just entered, so going on with the
                // loop would search the wrong rows.
                return;
            }
        }
        FAIL() << label;
    }
    // On a value row, index 1 is the tag's box and 2 the editor, whereas the tweak page has its
    // box at 0. On a bit row, index 1 is the toggle itself. The row must be a component and the
    // index in range.
    CMenuItem* child(int row, int index)
    {
        return static_cast<CMenuComponent*>(debug().list.itemAt(row))->children[index];
    }
};

TEST_F(DebugMenuTest, ValueRowsShowTheWidgetOfTheirKindAndWriteTheirNode)
{
    enter("Kitchen");
    CDebugMenu& page = debug();
    EXPECT_STREQ(page.pathItem.getText(), "Kitchen");
    ASSERT_EQ(page.list.rowCount, 5);
    CMenuItem* const flagEditor = child(0, 2);
    ASSERT_NE(flagEditor->getTypeFlags() & eMenuItemType_Toggle, 0u);
    EXPECT_STREQ(static_cast<CTextToggle*>(flagEditor)->getText(), "False");
    EXPECT_STREQ(static_cast<CTextToggle*>(flagEditor)->trueText, "True");
    EXPECT_NE(child(1, 2)->getTypeFlags() & eMenuItemType_SliderWithText, 0u) << "step 2: a slider";
    // The bits are edited on a page of their own, so this row has neither a box nor an editor.
    EXPECT_EQ(static_cast<CMenuComponent*>(page.list.itemAt(2))->children.n(), 1) << "a bit field shows its name";

    page.list.setSelectedRow(0);
    feed(page, {kMenuKeyRight});
    EXPECT_EQ(gFlag, 1);

    // The tag key marks the node and its box; a second press takes it off again.
    feed(page, {kMenuKeyTag});
    // The node stays the same over the next presses because the page is not left, so one pointer
    // serves both checks.
    const CDevMenuNode* const flagNode = fromAddress32As<CDevMenuNode>(page.list.itemAt(0)->getUserData());
    EXPECT_TRUE(flagNode->tagged);
    EXPECT_TRUE(static_cast<CCheckBox*>(child(0, 1))->isChecked());
    EXPECT_EQ(gFlag, 1) << "tagging leaves the value alone";
    feed(page, {kMenuKeyTag});
    EXPECT_FALSE(flagNode->tagged);
}

s32 gPair = 0;
s32 gLowest = INT_MIN;
u32 gHighest = 0;

// Whole-number rows one step wide, within and past what the menu's floats hold exactly.
bool buildRanges(CDevMenuNode* page)
{
    addRange(page->addChild(1, "Pair", nullptr, &gPair), 2, 3, 1);
    // As floats, -2147483648 and -2147483647 both become -2147483648, so the two ends cannot be
    // told apart.
    addRange(page->addChild(1, "Lowest", nullptr, &gLowest), INT_MIN, INT_MIN + 1, 1);
    // Stored in the signed fields these ends are -2 and -1, which floats hold exactly. Read as
    // unsigned they are 4294967294 and 4294967295, and both round to 4294967296, so the row tests
    // the unsigned reading as well.
    addRange(page->addChild(4, "Highest", nullptr, &gHighest), static_cast<s32>(0xFFFFFFFEu),
             static_cast<s32>(0xFFFFFFFFu), 1);
    return true;
}

TEST_F(DebugMenuTest, AWholeNumberRangeOneStepWideTogglesBetweenItsEnds)
{
    gPair = 2;
    gDevMenu->addPage(buildRanges, "Ranges");
    // SetUp has already opened the menu with "Kitchen" alone, so it is opened again to list the
    // new page.
    debug().aboutToOpen();
    enter("Ranges");
    CDebugMenu& page = debug();
    ASSERT_EQ(page.list.rowCount, 3);
    CMenuItem* const pair = child(0, 2);
    ASSERT_NE(pair->getTypeFlags() & eMenuItemType_Toggle, 0u);
    page.list.setSelectedRow(0);
    // Right selects the upper end, 3. The accept further down flips it back to 2, and neither
    // press writes a plain 0 or 1.
    feed(page, {kMenuKeyRight});
    EXPECT_EQ(gPair, 3);
    EXPECT_TRUE(static_cast<CTextToggle*>(pair)->getCurrentValue());
    feed(page, {kMenuKeyEnter});
    EXPECT_EQ(gPair, 2);
    EXPECT_FALSE(static_cast<CTextToggle*>(pair)->getCurrentValue());
    // Ends past 2^24 round to one float: a toggle there would write neither.
    EXPECT_NE(child(1, 2)->getTypeFlags() & eMenuItemType_SliderWithText, 0u) << "INT_MIN";
    // Both ends give the same float here, so the row falls back to a slider although it is one
    // step wide.
    EXPECT_NE(child(2, 2)->getTypeFlags() & eMenuItemType_SliderWithText, 0u) << "UINT_MAX";
}

TEST_F(DebugMenuTest, ABitRowSetsAndClearsOnlyItsMaskInTheSharedWord)
{
    enter("Kitchen");
    enter("Bits");
    CDebugMenu& page = debug();
    ASSERT_EQ(page.list.rowCount, 2);
    CExtendedTextToggle* const high = static_cast<CExtendedTextToggle*>(child(1, 1));
    ASSERT_NE(high->getTypeFlags() & eMenuItemType_ExtendedToggle, 0u);
    EXPECT_STREQ(high->label.getText(), "High");
    EXPECT_STREQ(high->toggle.getText(), "Clear");
    EXPECT_STREQ(high->toggle.trueText, "Set");
    // The word starts as 0x00000001. Setting "High" gives 0x80000001, clearing "Low" leaves
    // 0x80000000 and clearing "High" gives 0. Each step would show a write that touched the other
    // bit.
    page.list.setSelectedRow(1);
    feed(page, {kMenuKeyRight});
    EXPECT_EQ(gBitWord, 0x80000001u);
    page.list.setSelectedRow(0);
    feed(page, {kMenuKeyLeft});
    EXPECT_EQ(gBitWord, 0x80000000u);
    page.list.setSelectedRow(1);
    feed(page, {kMenuKeyLeft});
    EXPECT_EQ(gBitWord, 0x00u);
}

TEST_F(DebugMenuTest, GoingBackSelectsTheRowThatWasEntered)
{
    CDebugMenu& page = debug();
    enter("Kitchen");
    enter("Shelf");
    EXPECT_STREQ(page.pathItem.getText(), "Kitchen\\Shelf");
    ASSERT_EQ(page.list.rowCount, 8);
    for (int i = 0; i < 5; ++i) {
        feed(page, {kMenuKeyDown});
    }
    ASSERT_EQ(page.list.getSelectedRow(), 5);
    EXPECT_EQ(feed(page, {kMenuKeyEnter}), eMenuResult_None);
    EXPECT_STREQ(page.pathItem.getText(), "Kitchen\\Shelf\\Drawer");
    // A page entered for the first time starts at its first row and does not take over row 5 from
    // the page above.
    EXPECT_EQ(page.list.getSelectedRow(), 0);

    // Each entry gives the state after one cancel. "Drawer" is row 5 of the shelf, and "Shelf" is
    // row 3 of the kitchen after "Flag", "Count" and "Bits". The last cancel is made at the top,
    // where there is no page to return to, so the menu itself reports Back.
    const struct {
        const char* path;
        int row;
        int result;
    } steps[] = {{"Kitchen\\Shelf", 5, 0}, {"Kitchen", 3, 0}, {"", 0, 0}, {"", 0, eMenuResult_Back}};
    for (const auto& step : steps) {
        EXPECT_EQ(feed(page, {kMenuKeyEscape}), step.result) << step.path;
        EXPECT_STREQ(page.pathItem.getText(), step.path);
        EXPECT_EQ(page.list.getSelectedRow(), step.row) << step.path;
    }
}

TEST_F(DebugMenuTest, AcceptOnAnEmptyPageStartsTheSlewCameraAndCloses)
{
    CDebugMenu& page = debug();
    enter("Kitchen");
    enter("Empty");
    EXPECT_EQ(page.list.rowCount, 0);
    EXPECT_EQ(feed(page, {kMenuKeyEscape}), eMenuResult_None) << "cancel on an empty page stays";
    EXPECT_FALSE(game->m_slewMode);
    // There is no row to accept, so the key takes on another meaning here: it turns slew mode on
    // and closes the menus.
    EXPECT_EQ(feed(page, {kMenuKeyEnter}), eMenuResult_Resume);
    EXPECT_TRUE(game->m_slewMode);
}

// --- Cheat menu ----------------------------------------------------------------------------------

TEST_F(MenuToolsTest, UberModeSwitchesGodModeAndUnlimitedAmmoTogether)
{
    CCheatMenu& cheats = menu<CCheatMenu>(eMenu_Cheat);
    ASSERT_EQ(cheats.list.rowCount, 12);
    EXPECT_STREQ(rowText(&cheats.toggles[0].label), "Uber mode");
    // The time factor takes row 6, so toggles[6] is not the item at row 6. Do not use a toggle's
    // index as a row number from there on.
    EXPECT_EQ(cheats.list.itemAt(6), &cheats.timeFactorRow);
    EXPECT_STREQ(cheats.toggles[6].label.getText(), "Show triggers");
    EXPECT_EQ(cheats.list.itemAt(11), &cheats.restoreHealth);

    cheats.list.setSelectedRow(0);
    // One press has to change the two game flags and also the widgets of the two rows, which would
    // otherwise show stale values.
    feed(cheats, {kMenuKeyRight});
    EXPECT_TRUE(cheats.uberMode);
    EXPECT_EQ(game->cheatFlags[CGameBase::kCheatGodMode], 1);
    EXPECT_EQ(game->cheatFlags[CGameBase::kCheatUnlimitedAmmo], 1);
    EXPECT_TRUE(cheats.toggles[1].toggle.getCurrentValue()) << "God mode shows On";
    EXPECT_TRUE(cheats.toggles[3].toggle.getCurrentValue()) << "Unlimited ammo shows On";

    cheats.list.setSelectedRow(1);
    feed(cheats, {kMenuKeyLeft});
    // The link runs one way: switching god mode off leaves both unlimited ammo and the uber row as
    // they were.
    EXPECT_EQ(game->cheatFlags[CGameBase::kCheatGodMode], 0);
    EXPECT_EQ(game->cheatFlags[CGameBase::kCheatUnlimitedAmmo], 1);
    EXPECT_TRUE(cheats.toggles[0].toggle.getCurrentValue()) << "Uber mode still shows On";

    cheats.list.setSelectedRow(0);
    // The uber row is still on, so left has something to switch off and takes the remaining flag
    // with it.
    feed(cheats, {kMenuKeyLeft});
    EXPECT_EQ(game->cheatFlags[CGameBase::kCheatUnlimitedAmmo], 0);
}

TEST_F(MenuToolsTest, TheTimeFactorMovesByTenthsBetweenItsBounds)
{
    CCheatMenu& cheats = menu<CCheatMenu>(eMenu_Cheat);
    cheats.list.setSelectedRow(6);
    feed(cheats, {kMenuKeyRight});
    // One step of 0.1 up from 1.0. The cheat page's own value and the game's real factor are both
    // checked, as the page has to pass the change on.
    EXPECT_NEAR(cheats.timeFactor, 1.1f, 1e-5f);
    EXPECT_NEAR(gTimeFactor->getRealTimeFactor(eTimeFactorObjectType_Game), 1.1f, 1e-5f);
    // Forty more steps from 1.1 would reach 5.1, so the value must stop at the upper bound of 4.0.
    for (int i = 0; i < 40; ++i) {
        feed(cheats, {kMenuKeyRight});
    }
    EXPECT_FLOAT_EQ(cheats.timeFactor, 4.0f);
    // Sixty steps down from 4.0 would end at -2.0. Stopping at 0.1 keeps the factor above zero,
    // where game time would stand still or run backwards.
    for (int i = 0; i < 60; ++i) {
        feed(cheats, {kMenuKeyLeft});
    }
    EXPECT_FLOAT_EQ(cheats.timeFactor, 0.1f);
    EXPECT_NEAR(gTimeFactor->getRealTimeFactor(eTimeFactorObjectType_Game), 0.1f, 1e-5f);
}

TEST_F(MenuToolsTest, TheWarpRoomRunsTheLevelsFunctionOnceAndClosesTheMenus)
{
    TalvoVirtualMachine::init();
    CCheatMenu& cheats = menu<CCheatMenu>(eMenu_Cheat);
    cheats.list.setSelectedRow(10);
    // No program is loaded yet, so there is no function to call, and this must not keep the menus
    // open.
    EXPECT_EQ(feed(cheats, {kMenuKeyEnter}), eMenuResult_Resume) << "without the function the menus still close";

    std::string object;
    std::string error;
    // The program has 8 bytes of data. Its warp function adds 1 to the first word at each call, so
    // that word counts the calls.
    ASSERT_TRUE(assembleTalvo(".program level\n.data 8\n.init init\n.export C \"void activateWarpRoom()\" warp\n"
                              "init:\n ret\nwarp:\n addi [data+0], [data+0], #1\n ret\n",
                              object, error))
        << error;
    DynamicString message;
    TalvoProgram* const level = TalvoVirtualMachine::createProgram("level", nullptr, message);
    ASSERT_NE(level, nullptr) << static_cast<const char*>(message);
    CInStreamMemory in(object.data(), static_cast<int>(object.size()));
    ASSERT_TRUE(level->loadFromStream(in, "level.talvo", message)) << static_cast<const char*>(message);
    // Reads the counter out of the virtual machine's memory at the start of the program's data.
    // Copying the bytes avoids any demand on their alignment.
    const auto warps = [level] {
        s32 count = 0;
        memcpy(&count, TalvoVirtualMachine::data + level->dataStart, sizeof count);
        return count;
    };

    cheats.list.setSelectedRow(11);
    EXPECT_EQ(feed(cheats, {kMenuKeyEnter}), eMenuResult_None) << "restore health does nothing";
    // The count is still 0 after loading and after the other row, so the 1 found below comes from
    // the warp row alone.
    EXPECT_EQ(warps(), 0);
    // Set to true beforehand so that the check after the call can tell a restored value from one
    // that was merely switched off.
    CEventBase::allowLateBinding = true;
    cheats.list.setSelectedRow(10);
    EXPECT_EQ(feed(cheats, {kMenuKeyEnter}), eMenuResult_Resume);
    EXPECT_EQ(warps(), 1);
    EXPECT_TRUE(CEventBase::allowLateBinding) << "late binding is put back as it was";
    EXPECT_EQ(feed(cheats, {kMenuKeyEscape}), eMenuResult_Back);
    TalvoVirtualMachine::kill();
}

}  // namespace

namespace {

// The first corner of every quad the renderer is handed.
std::vector<std::pair<float, float>> gCorners;
// Holds the renderer's own function while recordQuads stands in for it, so that the quads are
// still drawn.
decltype(pAPIDLLquadList) gDrawQuads = nullptr;

// Notes the corners and passes the call on unchanged. The vertices are read as SD3DTLVertex
// without looking at the description, so it suits drawing that uses that layout.
void recordQuads(const CVertexDesc* desc, const void* vertices, s32 count, s32 flags)
{
    const SD3DTLVertex* v = static_cast<const SD3DTLVertex*>(vertices);
    // Four vertices make a quad, and the condition skips an incomplete one at the end: with a
    // count of 6, only the quad at 0 is noted.
    for (int i = 0; i + 3 < count; i += 4) {
        gCorners.emplace_back(v[i].x, v[i].y);
    }
    gDrawQuads(desc, vertices, count, flags);
}

TEST_F(DebugMenuTest, EveryPageDrawsItsRowsOnTheScreen)
{
    enter("Kitchen");
    CTweakMenu& tweak = menu<CTweakMenu>(eMenu_Tweak);
    // Forty rows make a long list, so rows drawn beyond the bottom edge would show up in the
    // corner check.
    int knobs[40] = {};
    for (int i = 0; i < 40; ++i) {
        gGVars->insertInt("Pan", ("Knob" + std::to_string(i)).c_str(), &knobs[i], 0, 9, 1);
    }
    tweak.aboutToOpen();
    tweak.category[0] = '\0';
    // Opens the category without any keys: the name is written first, because prepareSubMenu
    // builds its rows from it.
    strcpy(tweak.category, "Pan");
    tweak.prepareSubMenu();
    controller->activateMenuSystem();
    for (const int number : {eMenu_Debug, eMenu_Tweak, eMenu_Cheat, eMenu_GameOver, eMenu_LoadCheckpoint}) {
        // Puts the page straight into the top slot of the stack, so render draws it without the
        // page having been opened through the controller.
        controller->menuStack[controller->stackTop] = controller->menus[number];
        // The function is saved and put back in every pass. If the hook were left in place, the
        // next pass would save recordQuads as the function to forward to, and it would call itself
        // without end.
        gDrawQuads = pAPIDLLquadList;
        pAPIDLLquadList = recordQuads;
        gCorners.clear();
        CMini3D::beginScene();
        controller->render();
        CMini3D::endScene();
        pAPIDLLquadList = gDrawQuads;
        // Without this, a page that drew nothing would pass the loop over the corners unnoticed.
        EXPECT_GT(gCorners.size(), 0u) << number;
        for (const auto& corner : gCorners) {
            // Just the first corner of each quad is tested; a quad that starts on the screen and
            // reaches past its edge is accepted.
            EXPECT_TRUE(corner.first >= 0.0f && corner.first < PIXX && corner.second >= 0.0f && corner.second < PIXY)
                << number << " at " << corner.first << ", " << corner.second;
        }
    }
    // Gives the stack its pause menu back before TearDown leaves the menu system.
    controller->menuStack[controller->stackTop] = controller->menus[eMenu_Pause];
}

}  // namespace

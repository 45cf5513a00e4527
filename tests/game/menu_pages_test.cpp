// The engine's start and pause menus, the blocking dialog and input prompts with keys and remotes fed
// to them pass by pass, and the front end's menu loop taking remote 0's A to the demo level.
#include "game/game.h"
#include "game/level_indicator.h"
#include "game/main_program.h"
#include "game/menu_controller.h"
#include "game/menus/dialog_menu.h"
#include "game/menus/start_pause_menus.h"
#include "platform/input/controller.h"
#include "platform/input/controls.h"
#include "render/bit_font.h"
#include "script/debug/debug_keys.h"
#include "sdk/os/os_host.h"
#include "sdk/pad/pad_host.h"
#include "tests/game/home_menu_support.h"
#include "tests/render/bit_font_text.h"
#include "tests/render/render_fixture.h"
#include "ui/elements/game_fonts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The characters stand in ascending code order, and the string's length is passed on as the glyph
// count. All letters of "Press A+B To Begin" are here, which the glyph count of the start page
// test depends on.
const std::string kFontCharacters = " +?ABEGPQTWabegiklnorstuy";

void press(int key)
{
    gKey->press(key);
}

// Returns null for an empty cell, which the tests use to tell a gap from a blank label. The cast
// is unchecked, so ask only for cells that hold a CTextItem.
const char* textAt(const CMenuTable& table, int row, int column)
{
    const CMenuItem* const item = table.itemAt(row, column);
    return item != nullptr ? static_cast<const CTextItem*>(item)->getText() : nullptr;
}

// The game whose frame clock also plays the test's keys: each pass of a prompt's loop takes the next
// set of keys, and the frame loop's level steps are a journal.
class CScriptedGame : public CGame {
public:
    // Runs once per pass of a blocking prompt or menu loop, which is the one place a test can act
    // while such a loop holds control. The keys go in last, so the menu code finds them when the
    // loop next reads input.
    void computeFrameTime(float maxFramesPerSecond) override
    {
        CGame::computeFrameTime(maxFramesPerSecond);
        ++passes;
        // Menus that should have answered long since fail the test and are quit.
        if (passes == kMaxPasses) {
            ADD_FAILURE() << "the menus never answered";
            gQuitFlag = true;
        }
        // Latched, because openDialog is null again by the time a prompt has returned and the test
        // can look.
        dialogShown = dialogShown || (gMenuController != nullptr && gMenuController->openDialog != nullptr);
        if (next < keys.size()) {
            // Keys that a prompt refuses are not necessarily taken by it. Clearing first makes a
            // pass hold exactly its own set, with nothing left over from the pass before.
            if (clearEachPass) {
                clearInput();
            }
            for (const int key : keys[next]) {
                press(key);
            }
            ++next;
        }
    }
    // Stands in for loading: it notes the file, the save slot and the in-game flag as they are at
    // the moment of the call, so the journal also proves that the caller set them beforehand.
    bool loadLevel(const char* fileName, String& /*error*/) override
    {
        journal.push_back(std::string("load ") + fileName + " save " + std::to_string(gSaveGameId) + " in game " +
                          std::to_string(inTheGame));
        snprintf(levelName, sizeof levelName, "%s", "MainMenuAlpha");
        return true;
    }
    bool getReady(CStrList& /*errors*/, CStrList& /*warnings*/) override { return true; }
    void gameLoop() override
    {
        // The pending level and save slot are reset here, so that the menu loop finds no further
        // level to start once this returns.
        journal.push_back("run");
        gLevelToLoad[0] = '\0';
        gSaveGameId = -1;
        // Back in the menus, the console asks to quit.
        gQuitFlag = true;
    }

    // One inner list per pass; an empty list is a pass without a key. When the lists run out, no
    // more keys are pressed and only kMaxPasses ends a prompt that is still waiting.
    std::vector<std::vector<int>> keys;
    // Index of the set for the coming pass. A test that reuses the game with new keys must put it
    // back to 0.
    size_t next = 0;
    bool clearEachPass = false;
    static constexpr int kMaxPasses = 1000;
    // Counts on across prompts until a test resets it. The limit is compared for equality, so the
    // failure is reported once and not on later passes.
    int passes = 0;
    bool dialogShown = false;
    std::vector<std::string> journal;
};

class MenuPagesTest : public RenderTest {
protected:
    // The order matters: input and font come first, then the textures, then the item cache that
    // follows them, then the game and the controller. gMenuController is set only when the menus
    // have been built.
    void SetUp() override
    {
        RenderTest::SetUp();
        sdk::pad::reset();
        initControls();
        clearInput();
        ASSERT_TRUE(loadFromText(font, version3(kFontCharacters, static_cast<int>(kFontCharacters.size())), "test.fnt"));
        // No texture is written for the font's pages, so they are left without a file name.
        for (textureStruct& page : font.pages) {
            page.name[0] = '\0';
        }
        // All four globals point into the fixture itself, so TearDown must null them before the
        // font member is destroyed.
        gMediumFont = gTitleFont = gQMMediumFont = gQMLargeFont = &font;
        writeTexture("ui/menu_frame.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFF00FF00u));
        writeTexture("ui/hud_up_arrow.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFFFFFFu));
        CMenuItem::cache();
        game = std::make_unique<CScriptedGame>();
        controller = std::make_unique<CMenuController>();
        controller->setupMenus();
        gMenuController = controller.get();
    }
    void TearDown() override
    {
        // Undoes SetUp roughly backwards. The global pointer goes before the controller it names,
        // and the level, save, quit and in-game globals are reset because they outlive the fixture
        // and would leak into the next test.
        gMenuController = nullptr;
        controller.reset();
        game.reset();
        gMediumFont = gTitleFont = gQMMediumFont = gQMLargeFont = nullptr;
        gLevelToLoad[0] = '\0';
        gSaveGameId = 0;
        gQuitFlag = false;
        inTheGame = 0;
        clearInput();
        killControls();
        sdk::pad::reset();
        RenderTest::TearDown();
    }

    // The cast relies on setupMenus having put a CStartMenu at this index; nothing checks it at
    // run time.
    CStartMenu& start() { return *static_cast<CStartMenu*>(controller->menus[eMenu_Start]); }
    CPauseMenu& pause() { return *static_cast<CPauseMenu*>(controller->menus[eMenu_Pause]); }

    // Connects remote 0 with its Nunchuk (the game warns without one) and polls until the game may read it.
    static void connectRemote()
    {
        sdk::pad::RemoteState& remote = sdk::pad::remote(0);
        remote.connected = true;
        remote.deviceType = WPAD_DEV_FREESTYLE;
        // Each turn moves the simulated clock on by 33 ms and polls, so the remote gets at most 40
        // polls, about 1.3 seconds of simulated time, to become active.
        for (int i = 0; i < 40 && !wiiPadIsActive(0); ++i) {
            sdk::os::advanceClock(OSMillisecondsToTicks(33));
            pollControls();
        }
        // A fatal assertion leaves only this helper. The calling test goes on, with the failure
        // recorded.
        ASSERT_TRUE(wiiPadIsActive(0));
    }

    CBitFont font;
    std::unique_ptr<CScriptedGame> game;
    std::unique_ptr<CMenuController> controller;
};

TEST_F(MenuPagesTest, TheStartMenuShowsOneEntryAndStartsTheDemoLevel)
{
    CStartMenu& menu = start();
    // Without debugKeys the menu holds the table alone, and that table is a single cell.
    ASSERT_EQ(menu.items.n(), 1);
    EXPECT_EQ(menu.items[0], &menu.table) << "no title and no button bar";
    EXPECT_EQ(menu.getMenuBackground(), eMenuBackground_Logo);
    ASSERT_EQ(menu.table.rowCount * menu.table.columnCount, 1);
    EXPECT_STREQ(textAt(menu.table, 0, 0), "Press A+B To Begin");
    EXPECT_EQ(menu.firstAction.justification, eJustifyText_Center);
    EXPECT_EQ(menu.firstAction.selectedForegroundColor, CStartMenu::kSelectedColor);
    EXPECT_STREQ(menu.levelAction.getText(), "Load Level");

    press(kMenuKeyEscape);
    EXPECT_EQ(menu.processInput(), 0);
    EXPECT_EQ(gKey->pressed(kMenuKeyEscape), 0) << "Escape is taken and dropped";
    for (const int key : {kMenuKeyEnter, kMenuKeyMenu}) {
        gLevelToLoad[0] = '\0';
        // Seeded with a value other than -1, so the check below proves that starting the level
        // writes the save slot.
        gSaveGameId = 2;
        press(key);
        EXPECT_EQ(menu.processInput(), 1) << key;
        EXPECT_STREQ(gLevelToLoad, "MainMenuAlpha.lvl");
        EXPECT_EQ(gSaveGameId, -1);
    }

    // With the developer's keys the full table opens at its first cell.
    game->debugKeys = 1;
    // Opening rebuilds the table from the debugKeys flag: the single cell becomes two rows of
    // three, with a gap at row 1, column 1.
    menu.aboutToOpen();
    ASSERT_EQ(menu.table.rowCount, 2);
    ASSERT_EQ(menu.table.columnCount, 3);
    EXPECT_STREQ(textAt(menu.table, 0, 1), "Start Game");
    EXPECT_EQ(menu.table.itemAt(1, 1), nullptr);
    // Result 10 goes with a menu to open, read from getNextMenu. A next of -1 marks the cell that
    // opens none: it returns 6 and must clear the pending level and the save slot instead.
    const struct {
        int row;
        int column;
        int result;
        int next;
    } cases[] = {{0, 0, 10, eMenu_SelectLevel}, {0, 2, 10, eMenu_Options}, {1, 0, 10, eMenu_LoadSelectDevice},
                 {1, 2, 6, -1}};
    for (const auto& c : cases) {
        // A level is left pending on purpose, so that the clearing done by the last case can be
        // seen.
        strcpy(gLevelToLoad, "Eggs.lvl");
        menu.table.selectedRow = c.row;
        menu.table.selectedColumn = c.column;
        press(kMenuKeyEnter);
        EXPECT_EQ(menu.processInput(), c.result) << textAt(menu.table, c.row, c.column);
        if (c.next >= 0) {
            EXPECT_EQ(menu.getNextMenu(), c.next);
        } else {
            EXPECT_EQ(gLevelToLoad[0], '\0');
            EXPECT_EQ(gSaveGameId, -1);
        }
    }
    // The last case left the selection at row 1, column 2, so a column of 0 can only come from
    // opening again.
    menu.aboutToOpen();
    EXPECT_EQ(menu.table.selectedColumn, 0) << "opening goes back to the first cell";
}

TEST_F(MenuPagesTest, ThePauseMenuResumesRestartsAndShowsThePlayTime)
{
    CPauseMenu& menu = pause();
    EXPECT_STREQ(menu.title.getText(), "Pause");
    EXPECT_EQ(menu.items[0], &menu.title);
    EXPECT_STREQ(textAt(menu.table, 3, 0), "Quit");
    EXPECT_STREQ(textAt(menu.table, 2, 1), "Options");
    EXPECT_EQ(menu.table.itemAt(3, 1), nullptr);

    // 3725.9 seconds are one hour (3600), two minutes (120) and 5.9 seconds. The fraction is
    // dropped, not rounded, which gives "1:02:05". The time and the level name are read when the
    // menu opens, so both are set before aboutToOpen.
    game->playTime = 3725.9f;
    strcpy(game->levelName, "Omelette");
    menu.aboutToOpen();
    EXPECT_STREQ(menu.playTime.getText(), "1:02:05");
    EXPECT_EQ(menu.playTime.justification, eJustifyText_Right);
    EXPECT_STREQ(menu.levelName.getText(), "Omelette");

    for (const int key : {kMenuKeyEscape, kMenuKeyMenu}) {
        press(key);
        EXPECT_EQ(menu.processInput(), 2) << key;
    }
    press(kMenuKeyEnter);
    EXPECT_EQ(menu.processInput(), 2) << "Enter on Resume";
    // Selecting the row directly skips navigation. This entry returns 5 and leaves save slot 2
    // selected, where quitting would leave -1.
    menu.table.selectedRow = 1;
    press(kMenuKeyEnter);
    EXPECT_EQ(menu.processInput(), 5);
    EXPECT_EQ(gSaveGameId, 2);
    menu.table.selectedRow = 2;
    menu.table.selectedColumn = 1;
    press(kMenuKeyEnter);
    EXPECT_EQ(menu.processInput(), 10);
    EXPECT_EQ(menu.getNextMenu(), eMenu_Options);

    // The flag switched on while open: the next input frame rebuilds the table around the same cell.
    game->debugKeys = 1;
    // No key is pressed here, so the result is 0 and the rebuild is the only effect. The table
    // grows from four rows to six and the selection stays at row 2, column 1, although that cell
    // now reads "Cheats" where it read "Options".
    EXPECT_EQ(menu.processInput(), 0);
    EXPECT_EQ(menu.table.rowCount, 6);
    EXPECT_EQ(menu.table.selectedRow, 2);
    EXPECT_EQ(menu.table.selectedColumn, 1);
    EXPECT_STREQ(textAt(menu.table, 2, 1), "Cheats");
    // Row 5 exists only in the six-row table. With the flag off again there are four rows, so the
    // selection is pulled back to row 3.
    menu.table.selectedRow = 5;
    menu.table.selectedColumn = 0;
    game->debugKeys = 0;
    menu.processInput();
    EXPECT_EQ(menu.table.selectedRow, 3) << "a row beyond the smaller table becomes its last";
    EXPECT_STREQ(textAt(menu.table, 3, 0), "Quit");
}

// processInput blocks inside the prompt, and the keys for the answer come from the game's frame
// clock. Both halves start from the Quit row with the same Enter; only the scripted answer
// differs.
TEST_F(MenuPagesTest, QuitAsksFirstAndStaysOpenOnANo)
{
    CPauseMenu& menu = pause();
    controller->activateMenuSystem();
    menu.table.selectedRow = 3;
    strcpy(gLevelToLoad, "Eggs.lvl");
    game->keys = {{kMenuKeyDown}, {kMenuKeyEnter}};
    press(kMenuKeyEnter);
    EXPECT_EQ(menu.processInput(), 0);
    // Two key sets, two passes: the Enter that chose Quit did not also answer the prompt it
    // opened.
    EXPECT_EQ(game->passes, 2);
    EXPECT_TRUE(game->dialogShown);
    EXPECT_EQ(controller->openDialog, nullptr);
    // After a No the pending level is untouched and the pause menu is still the active one.
    EXPECT_STREQ(gLevelToLoad, "Eggs.lvl");
    EXPECT_EQ(controller->getActiveMenu(), &menu);

    game->keys = {{kMenuKeyUp}, {kMenuKeyEnter}};
    // Only the key index is rewound; passes keeps counting, which is harmless this far below the
    // limit.
    game->next = 0;
    press(kMenuKeyEnter);
    EXPECT_EQ(menu.processInput(), 6);
    EXPECT_EQ(gLevelToLoad[0], '\0');
    EXPECT_EQ(gSaveGameId, -1);
    controller->exitMenuSystem();
}

TEST_F(MenuPagesTest, PromptsAnswerByTheirTypeAndSelection)
{
    // Selection decides what Enter and the menu key answer; Escape answers no on OkCancel whatever
    // is selected, but yes on a box with only Ok. With Up and Down in the same pass the selection
    // ends on Cancel, so the third case is a no. In the last case Left is ignored and the menu key
    // closes the box with a yes.
    const struct {
        CDialogMenu::EDialogType type;
        bool okSelected;
        std::vector<std::vector<int>> keys;
        bool answer;
    } cases[] = {
        {CDialogMenu::eDialogType_OkCancel, false, {{kMenuKeyEnter}}, false},
        {CDialogMenu::eDialogType_OkCancel, true, {{kMenuKeyMenu}}, true},
        {CDialogMenu::eDialogType_OkCancel, true, {{kMenuKeyUp, kMenuKeyDown}, {kMenuKeyEnter}}, false},
        {CDialogMenu::eDialogType_OkCancel, false, {{kMenuKeyUp}, {}, {kMenuKeyEnter}}, true},
        {CDialogMenu::eDialogType_OkCancel, true, {{kMenuKeyEscape}}, false},
        {CDialogMenu::eDialogType_Ok, false, {{kMenuKeyEscape}}, true},
        {CDialogMenu::eDialogType_NoButton, false, {{kMenuKeyLeft}, {kMenuKeyMenu}}, true},
    };
    controller->activateMenuSystem();
    for (const auto& c : cases) {
        game->keys = c.keys;
        game->next = 0;
        game->passes = 0;
        EXPECT_EQ(CDialogMenu::prompt(c.type, "Title", "Text", c.okSelected), c.answer) << c.type << c.keys.size();
        // The prompt ends in the pass that brings its last key, so passes and key sets must match;
        // one more would mean a key was missed.
        EXPECT_EQ(game->passes, static_cast<int>(c.keys.size())) << "the screen is drawn once a pass";
        EXPECT_EQ(controller->openDialog, nullptr);
    }
    controller->exitMenuSystem();
}

TEST_F(MenuPagesTest, TheMessageWrapsIntoAtMostThreeLinesOfAFramedBox)
{
    // Sixty words of five characters, 300 in all, are far more than three lines can hold, so the
    // limit is reached and the rest is left out.
    std::string words;
    for (int i = 0; i < 60; ++i) {
        words += "ABBA ";
    }
    CDialogMenu dialog(CDialogMenu::eDialogType_OkCancel, "Quit Game?", words.c_str());
    // The dialog is used without its blocking loop. init wraps the text and fills the lines;
    // layout then sizes the frame from them, so it has to come second.
    dialog.init();
    EXPECT_EQ(dialog.lineCount, 3);
    for (const CTextItem& line : dialog.lines) {
        EXPECT_GT(strlen(line.getText()), 0u);
        EXPECT_LE(font.getTextWidth(line.getText()), 0.5f * dialog.width);
        EXPECT_EQ(line.justification, eJustifyText_Center);
    }
    EXPECT_EQ(dialog.title.foregroundColor, CDialogMenu::kTitleColor);
    dialog.layout();
    const float line = font.getMaxCharHeight();
    EXPECT_FLOAT_EQ(dialog.frame.height, 8.0f * line) << "title, three lines, a gap, two buttons";
    EXPECT_FLOAT_EQ(dialog.frame.width, 0.5f * dialog.width);
    EXPECT_FLOAT_EQ(dialog.cancelItem.y, dialog.centerY + 3.0f * line);

    CDialogMenu plain(CDialogMenu::eDialogType_NoButton, nullptr, "AB");
    plain.init();
    plain.layout();
    EXPECT_EQ(plain.lineCount, 1);
    // One line without title or buttons takes three line heights. The box above takes five more:
    // two for its extra text lines, one for the title and two for the buttons.
    EXPECT_FLOAT_EQ(plain.frame.height, 3.0f * line);
}

TEST_F(MenuPagesTest, GetInputTakesOneNewButtonOnlyAfterTheOpeningPressIsLetGo)
{
    connectRemote();
    game->setPlayerPhysicalControllerPort(0, 0);
    // In the script a line gives the frame, the remote and the buttons held from then on. Plus is
    // held in frames 0 to 2, both buttons in 6 to 8 and Minus in 12 to 14, so Minus is the first
    // press that is both new and alone.
    std::string error;
    // Plus is still held from the menu that opens the prompt; two buttons together count for nothing.
    ASSERT_TRUE(sdk::pad::loadInput("0 0 buttons=Plus\n"
                                    "3 0 buttons=none\n"
                                    "6 0 buttons=Plus+Minus\n"
                                    "9 0 buttons=none\n"
                                    "12 0 buttons=Minus\n"
                                    "15 0 buttons=none\n",
                                    error))
        << error;
    EXPECT_EQ(CGetInputMenu::getInput(CGetInputMenu::eInputType_Button, "Assign", "Press a button"), kButtonMinus);
    EXPECT_GE(sdk::pad::currentFrame(), 15) << "the capture waits for the button to be let go";
    // Nothing of the captured press may remain, or the menu underneath would see Minus as a press
    // of its own.
    EXPECT_TRUE(gController[0].isIdle() || gController[0].buttonState[kButtonMinus] == 0);
}

// Every button of the remote and the Nunchuk, pressed alone, is captured as its own slot: A, B, 1 and 2 also
// set their second slots, and that second slot must not make the press count as two buttons.
TEST_F(MenuPagesTest, GetInputTakesEachRemoteButtonAlone)
{
    connectRemote();
    game->setPlayerPhysicalControllerPort(0, 0);
    const struct {
        const char* button;
        int slot;
    } cases[] = {
        {"A", kButtonA},         {"B", kButtonB},         {"1", kButton1},           {"2", kButton2},
        {"Plus", kButtonPlus},   {"Minus", kButtonMinus}, {"Home", kButtonHome},     {"Z", kButtonZ},
        {"C", kButtonC},         {"Left", kButtonPadLeft}, {"Right", kButtonPadRight}, {"Up", kButtonPadUp},
        {"Down", kButtonPadDown},
    };
    for (const auto& c : cases) {
        // A press that goes unseen is followed by another button, so the prompt still ends.
        const std::string later = c.slot == kButtonZ ? "C" : "Z";
        // The button is down in frames 2 to 4 and the fallback in 20 to 22. If A went unseen, the
        // prompt would return Z and the comparison would fail rather than the loop hang. Z itself
        // falls back to C, since a second Z would hide the miss.
        const std::string input = std::string("2 0 buttons=") + c.button + "\n5 0 buttons=none\n20 0 buttons=" + later +
                                  "\n23 0 buttons=none\n";
        std::string error;
        ASSERT_TRUE(sdk::pad::loadInput(input.c_str(), error)) << error;
        EXPECT_EQ(CGetInputMenu::getInput(CGetInputMenu::eInputType_Button, "Assign", "Press a button"), c.slot)
            << c.button;
        // A Home request left by one case must not be pending when the next prompt opens.
        gController[0].homeRequest = 0;
    }
}

TEST_F(MenuPagesTest, GetInputNeverTakesSystemKeysNumLockOrCancel)
{
    game->clearEachPass = true;
    // The first five keys are refused one by one, 30 and 31 are refused because they come
    // together, and 30 alone is accepted. That is seven passes, the last of them the answer.
    game->keys = {{69}, {1}, {347}, {348}, {349}, {30, 31}, {30}};
    EXPECT_EQ(CGetInputMenu::getInput(CGetInputMenu::eInputType_Key, "Assign", "Press a key"), 30);
    EXPECT_EQ(game->passes, 7);
}

// A quad's first corner and colour, for every quad the renderer is handed.
struct SQuad {
    float x;
    float y;
    u32 color;
};
std::vector<SQuad> gQuads;
decltype(pAPIDLLquadList) gDrawQuads = nullptr;

// Records, then draws.
void recordQuads(const CVertexDesc* desc, const void* vertices, s32 count, s32 flags)
{
    const SD3DTLVertex* v = static_cast<const SD3DTLVertex*>(vertices);
    // The count is in vertices, four to a quad; a remainder of fewer than four is ignored.
    for (int i = 0; i + 3 < count; i += 4) {
        gQuads.push_back({v[i].x, v[i].y, v[i].color});
    }
    // Passing the call on keeps the picture real, which the pixel check at the end of the test
    // needs.
    gDrawQuads(desc, vertices, count, flags);
}

TEST_F(MenuPagesTest, TheReducedStartPageCentresItsEntryBelowTheTitlePicture)
{
    writeTexture("ui/titleScreen.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFF0000u));
    CStrList errors;
    CStrList warnings;
    // Runs after the title picture has been written, so that the picture is there to be cached.
    CMenuController::cache(errors, warnings);
    controller->menuStack[0] = &start();
    controller->activateMenuSystem();
    // The real function is saved before the swap, because recordQuads calls it through gDrawQuads.
    // It goes back right after the scene, so later tests draw without the recorder.
    gDrawQuads = pAPIDLLquadList;
    pAPIDLLquadList = recordQuads;
    gQuads.clear();
    CMini3D::beginScene();
    controller->render();
    CMini3D::endScene();
    pAPIDLLquadList = gDrawQuads;
    controller->exitMenuSystem();

    float minX = 1e9f;
    float maxX = -1e9f;
    float minY = 1e9f;
    int glyphs = 0;
    for (const SQuad& quad : gQuads) {
        // The selected colour picks out the glyphs of the chosen entry from the picture and other
        // quads.
        if (quad.color != CStartMenu::kSelectedColor) {
            continue;
        }
        ++glyphs;
        minX = std::min(minX, quad.x);
        // Only the first corner is recorded, so the right edge is taken as 8 units further on. The
        // tolerance of 5 in the centre check leaves room for that estimate.
        maxX = std::max(maxX, quad.x + 8.0f);
        minY = std::min(minY, quad.y);
    }
    // The text has 18 characters, three of them spaces that draw no quad, which leaves 15 glyphs.
    EXPECT_EQ(glyphs, static_cast<int>(strlen("Press A+B To Begin")) - 3) << "the one entry, drawn as chosen";
    const float safeLeft = static_cast<float>(game->getSafeAreaBorderX());
    const float safeTop = static_cast<float>(game->getSafeAreaBorderY());
    EXPECT_NEAR(0.5f * (minX + maxX), safeLeft + 0.5f * game->getSafeAreaSizeX(), 5.0f);
    EXPECT_NEAR(minY, safeTop + 0.65f * game->getSafeAreaSizeY(), 1.0f);
    // Sampled at 60 percent of the safe height, just above the entry at 65 percent, where the red
    // picture must show.
    EXPECT_TRUE(colourAt(100.0f, safeTop + 0.6f * game->getSafeAreaSizeY(), 0xFF0000)) << "over the title picture";
}

TEST_F(MenuPagesTest, TheFrontEndsMenuLoopTakesRemoteZerosAToTheDemoLevel)
{
    writeTexture("ui/titleScreen.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFF0000u));
    connectRemote();
    std::string error;
    ASSERT_TRUE(sdk::pad::loadInput("4 0 buttons=A\n8 0 buttons=none\n", error)) << error;
    // The level is not loaded for real: no loading screen.
    CLevelIndicator* const indicator = gLevelIndicator;
    gLevelIndicator = nullptr;
    // Returns because the scripted gameLoop sets the quit flag; if the A were never seen, the pass
    // limit would set it instead.
    engineMenuLoop();
    gLevelIndicator = indicator;
    // Fatal, because the lines below index the journal. The first entry also shows that the
    // in-game flag was already 1 when loading began.
    ASSERT_GE(game->journal.size(), 2u);
    EXPECT_EQ(game->journal[0], "load MainMenuAlpha.lvl save -1 in game 1");
    EXPECT_EQ(game->journal[1], "run");
    EXPECT_FALSE(controller->isMenuActive()) << "the quit request ended the menus";
}

TEST_F(MenuPagesTest, HomeOpensTheHomeButtonMenuOverTheEngineMenus)
{
    writeTexture("ui/titleScreen.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFF0000u));
    // Has to come before the loop, in which Home is pressed at frame 2. putHomeMenuAway is its
    // counterpart at the end.
    prepareHomeMenu(folder);
    connectRemote();
    std::string error;
    ASSERT_TRUE(sdk::pad::loadInput("2 0 buttons=Home\n3 0 buttons=none\n8 0 buttons=A\n12 0 buttons=none\n", error))
        << error;
    CLevelIndicator* const indicator = gLevelIndicator;
    gLevelIndicator = nullptr;
    engineMenuLoop();
    gLevelIndicator = indicator;
    // One press of Home, let go a frame later, must show the menu exactly once.
    EXPECT_EQ(sdk::hbm::record().showings, 1);
    ASSERT_GE(game->journal.size(), 1u);
    EXPECT_EQ(game->journal[0], "load MainMenuAlpha.lvl save -1 in game 1") << "the menus go on after it";
    putHomeMenuAway();
}

}  // namespace

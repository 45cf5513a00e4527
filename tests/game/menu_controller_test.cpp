// The engine menu controller: its result table over a stack of test pages, the stack's limits, the
// backgrounds it draws, its tuning page and music, and the front end's logo movies and menu loop.
#include "game/menu_controller.h"

#include "game/game.h"
#include "game/main_program.h"
#include "effects/vortexa.h"
#include "ui/menus/menu.h"
#include "foundation/strings/str_list.h"
#include "render/display_list.h"
#include "ui/elements/game_fonts.h"
#include "script/tweaks/global_var_table.h"
#include "tests/platform/sound_test_support.h"
#include "tests/render/bit_font_text.h"
#include "tests/render/render_fixture.h"
#include "tests/support/disc_folder.h"
#include "tools/lib/effect/effect_writer.h"
#include "world/portal_set.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A page that answers what it is told and counts how it was opened and closed.
class CTestPage : public CMenu {
public:
    CTestPage(int number, int background = eMenuBackground_Clear) : CMenu(number, background) {}
    void init() override { ++inits; }
    void aboutToOpen() override { ++opens; }
    void aboutToClose() override { ++closes; }
    // Answers 0 while the count of inputs is within quietInputs, then gives the answer on every
    // later call. With quietInputs at 1, the first call returns 0 and the second returns the
    // answer.
    int processInput() override
    {
        ++inputs;
        return inputs > quietInputs ? answer : 0;
    }
    // Notes the title font's scale at the moment of drawing, because the controller puts the
    // caller's scale back afterwards and a test could not see it then. Without a title font it
    // notes 0.
    void render() override
    {
        ++renders;
        titleScaleSeen = gTitleFont != nullptr ? gTitleFont->getScale() : 0.0f;
    }
    // The slot to open when the page answers 10; it has no effect until that answer is given.
    void setNext(int slot) { nextMenu = slot; }
    void setBackground(int kind) { backgroundKind = kind; }

    // Stays set until a test changes it, so a page that comes back to the top would give the same
    // answer again.
    int answer = 0;
    // Inputs answered with 0 before the answer is given.
    int quietInputs = 0;
    int inits = 0;
    int opens = 0;
    int closes = 0;
    int inputs = 0;
    int renders = 0;
    float titleScaleSeen = 0.0f;
};

// The controller with test pages in every slot but 10, 19, 23 and 24.
class CTestMenuController : public CMenuController {
public:
    // Fills the slots before the base setup runs, because that setup is what calls init on the
    // pages. The empty slots let the tests ask for a page that does not exist.
    void setupMenus() override
    {
        for (int slot = 0; slot < kMenuSlotCount; ++slot) {
            if (slot != 10 && slot != 19 && slot != 23 && slot != 24) {
                // The start page alone gets the logo background, so the title picture appears when
                // it is on top and a clear background otherwise.
                menus[slot] = new CTestPage(slot, slot == eMenu_Start ? eMenuBackground_Logo : eMenuBackground_Clear);
            }
        }
        CMenuController::setupMenus();
    }
    // The cast is unchecked and the pointer is dereferenced, so the slot must be one that
    // setupMenus filled and that has not been emptied since.
    CTestPage& page(int slot) { return *static_cast<CTestPage*>(menus[slot]); }
};

// Sets up the controller with its pages but leaves the menus closed; a test opens them with
// activateMenuSystem. The global controller pointer refers to a member here, so TearDown clears it
// before the member goes.
class MenuControllerTest : public testing::Test {
protected:
    void SetUp() override
    {
        controller.setupMenus();
        gMenuController = &controller;
    }
    void TearDown() override
    {
        gMenuController = nullptr;
        // The results test writes these two globals, and they would otherwise carry over into
        // later tests.
        gLevelToLoad[0] = '\0';
        gSaveGameId = 0;
    }

    // The top page answers once.
    int answer(int result)
    {
        // Puts the result on whichever page is on top now, then runs one input pass. After a push
        // or pop the next call therefore speaks for the new top page.
        static_cast<CTestPage*>(controller.getActiveMenu())->answer = result;
        return controller.processInput();
    }

    // Declared before the controller, so the game is built first and destroyed last.
    CGame game;
    CTestMenuController controller;
};

// Looks at the controller straight after setup. The pause page already counts as the active one
// although nothing has been opened, yet input is not passed on to it.
TEST_F(MenuControllerTest, ThePagesAreMadeOnceAndThePausePageIsAtTheBottom)
{
    EXPECT_EQ(controller.page(eMenu_Start).inits, 1);
    EXPECT_EQ(controller.menus[10], nullptr);
    EXPECT_EQ(controller.getActiveMenu(), controller.menus[eMenu_Pause]);
    EXPECT_EQ(controller.processInput(), 0) << "closed menus answer nothing";
}

TEST_F(MenuControllerTest, ResultsActOnTheStackAndTheGame)
{
    const struct {
        // The number the page answers with, not its slot. In the table 0, 4, 7 and 11 are used up
        // with the menus left open, while 1, 2, 5 and 6 close them and go back to the caller.
        int page;
        int returned;
        bool active;
    } cases[] = {
        {0, 0, true}, {4, 0, true}, {7, 0, true}, {11, 0, true}, {2, 2, false},
        {1, 1, false}, {5, 5, false}, {6, 6, false}, {3, 0, true},
    };
    // Port -1 means player 0 has no controller, which is why answer 3 comes back as 0 in the table
    // and the menus stay open.
    game.setPlayerPhysicalControllerPort(0, -1);
    for (const auto& c : cases) {
        // Results 1 and 5 put the pause page back at the bottom, so the start page has to be set
        // again for every case.
        controller.menuStack[0] = controller.menus[eMenu_Start];
        controller.activateMenuSystem();
        // Fresh values for each case, since 5 and 6 empty the level name and 6 also sets the save
        // id to -1.
        strcpy(gLevelToLoad, "Eggs.lvl");
        gSaveGameId = 3;
        EXPECT_EQ(answer(c.page), c.returned) << c.page;
        EXPECT_EQ(controller.isMenuActive(), c.active) << c.page;
        if (c.page == 1 || c.page == 5) {
            EXPECT_EQ(controller.menuStack[0], controller.menus[eMenu_Pause]) << c.page;
        }
        // Compares two truths, so it fails both when 5 or 6 leave the name standing and when
        // another result clears it.
        EXPECT_EQ(gLevelToLoad[0] == '\0', c.page == 5 || c.page == 6) << c.page;
        EXPECT_EQ(gSaveGameId, c.page == 6 ? -1 : 3) << c.page;
        // Some cases have closed the menus already and others have not; this way the next
        // activation starts from closed menus either way.
        controller.exitMenuSystem();
    }
    // With player 0 on a port the controller is installed again.
    controller.menuStack[0] = controller.menus[eMenu_Start];
    controller.activateMenuSystem();
    game.setPlayerPhysicalControllerPort(0, 0);
    EXPECT_EQ(answer(3), 3);
}

TEST_F(MenuControllerTest, PushesAndPopsKeepTheStackWithinItsPages)
{
    controller.menuStack[0] = controller.menus[eMenu_Start];
    controller.activateMenuSystem();
    CTestPage& start = controller.page(eMenu_Start);
    EXPECT_EQ(start.opens, 1);

    start.setNext(eMenu_Options);
    // Answer 10 pushes the page named by setNext: the old top is told to close and the new one to
    // open. Answer 9 takes it off again, and the start page is told to open a second time.
    EXPECT_EQ(answer(10), 0);
    EXPECT_EQ(controller.stackTop, 1);
    EXPECT_EQ(controller.getActiveMenu(), controller.menus[eMenu_Options]);
    EXPECT_EQ(start.closes, 1);
    EXPECT_EQ(controller.page(eMenu_Options).opens, 1);
    EXPECT_EQ(answer(9), 0);
    EXPECT_EQ(controller.stackTop, 0);
    EXPECT_EQ(start.opens, 2);

    // Empty slots, slots outside the table and pops at the bottom change nothing.
    for (const int next : {10, 19, 25, -1}) {
        // Slots 10 and 19 are empty, while 25 and -1 lie outside the table. The answer is used up
        // in both cases and the start page stays on top.
        start.setNext(next);
        EXPECT_EQ(answer(10), 0);
        EXPECT_EQ(controller.stackTop, 0) << next;
    }
    EXPECT_EQ(answer(8), 0);
    EXPECT_EQ(controller.stackTop, 0);
    EXPECT_EQ(controller.getActiveMenu(), &start);
    // Replacing swaps the top page without changing the depth. Slot 23 is empty and 40 is past the
    // table, so both calls leave the start page where it is.
    controller.replaceActiveMenu(23);
    controller.replaceActiveMenu(40);
    EXPECT_EQ(controller.getActiveMenu(), &start);
    controller.replaceActiveMenu(eMenu_Cheat);
    EXPECT_EQ(controller.getActiveMenu(), controller.menus[eMenu_Cheat]);
    EXPECT_EQ(controller.page(eMenu_Cheat).opens, 1);

    // Twenty pages at most.
    controller.page(eMenu_Cheat).setNext(eMenu_Cheat);
    // The page pushes itself, so one page may stand on the stack many times. From depth 0,
    // nineteen pushes bring stackTop to 19 and the remaining six are refused.
    for (int i = 0; i < 25; ++i) {
        answer(10);
    }
    EXPECT_EQ(controller.stackTop, CMenuController::kMaxStackDepth - 1);
    controller.exitMenuSystem();
    EXPECT_EQ(controller.stackTop, 0);
    // This page was never pushed here; leaving the menus is what calls its aboutToOpen.
    EXPECT_EQ(controller.page(eMenu_RuntimeTweak).opens, 1) << "the runtime tweaks are taken back on leaving";
}

TEST_F(MenuControllerTest, ClosingTheMenusEndsTheLogoEffects)
{
    TempDiscFolder folder;
    folder.write("fx/glint.vxb", buildEffectFile(SEffectFileDesc{}));
    ASSERT_TRUE(CVortexa::InitSDM());
    gVortexa->init();
    DynamicString error;
    CStrList warnings;
    // The effect has to be cached before startEffect can give a handle other than 0.
    ASSERT_TRUE(gVortexa->cacheEffect("glint", error, warnings));
    const int glint = gVortexa->startEffect("glint", 0, true);
    ASSERT_NE(glint, 0);
    controller.activateMenuSystem();
    // The handle is stored by hand, so no logo has to be drawn. Leaving must both end the effect
    // and set the entry to 0.
    controller.logoEffects[1] = glint;
    controller.exitMenuSystem();
    EXPECT_FALSE(gVortexa->isEffectActive(glint));
    EXPECT_EQ(controller.logoEffects[1], 0);
    // Comes last, because the check that the effect has ended still asks gVortexa.
    CVortexa::ClearSDM();
}

TEST(MenuTuning, TheMenuPageHoldsItsValuesWithTheColoursFull)
{
    // Starts from an empty table, so the members found below can only come from setupGVars.
    gGVars->kill();
    CMenuController::setupGVars();
    EXPECT_NE(gGVars->findMember("Menu", "ambient light"), nullptr);
    EXPECT_NE(gGVars->findMember("Menu", "fog orient b"), nullptr);
    // The table keeps a bare address, so the cast must match the float that stands behind it.
    float* const red = static_cast<float*>(gGVars->findMember("Menu", "light color red")->address);
    EXPECT_FLOAT_EQ(*red, 255.0f);
    EXPECT_FLOAT_EQ(*static_cast<float*>(gGVars->findMember("Menu", "title center y")->address), 0.6f);
    gGVars->kill();
}

TEST(LogoMovies, FourInOrderInTheScreensShape)
{
    CGame game;
    for (const s32 wide : {0, 1}) {
        CMini3D::wideScreenFlag = wide;
        // Empties the queue for each shape, so the count of four and the indexes below belong to
        // this pass.
        game.clearQueuedVideos();
        queueLogoMovies();
        ASSERT_EQ(game.queuedVideoCount, 4);
        // The first index is the wide screen flag, the second the place in the queue. The search
        // is for part of the name, so folder and extension do not matter, but upper and lower case
        // do.
        const char* const expected[2][4] = {
            {"Tarnwick_NTSC", "Quellmoor_NTSC", "Corvale_NTSC", "brimhold_NTSC"},
            {"Tarnwick_16_9", "Quellmoor_16_9", "Corvale_16_9", "brimhold_16_9"},
        };
        for (int i = 0; i < 4; ++i) {
            EXPECT_NE(strstr(game.queuedVideos[i], expected[wide][i]), nullptr) << game.queuedVideos[i];
        }
    }
    CMini3D::wideScreenFlag = 0;
}

// Draws the menus into the test's frame buffer. The frame texture is green, so a message frame can
// be told from the black around it.
class MenuPictureTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        writeTexture("ui/menu_frame.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFF00FF00u));
        writeTexture("ui/hud_up_arrow.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFFFFFFu));
        controller.setupMenus();
        gMenuController = &controller;
        // No remote is connected here: as at a kiosk, the menus run without asking for one, whatever
        // an earlier test left the remotes' records and the loading screen's clock at.
        savedKioskMode = g_KioskMode;
        g_KioskMode = true;
    }
    void TearDown() override
    {
        g_KioskMode = savedKioskMode;
        gMenuController = nullptr;
        RenderTest::TearDown();
    }

    CGame game;
    CTestMenuController controller;
    bool savedKioskMode = false;
};

TEST_F(MenuPictureTest, BackgroundsByThePageAndTheTitlePictureInTheSafeArea)
{
    writeTexture("ui/titleScreen.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFF0000u));
    // The title, its glow and its shadow are named after the title picture; only the glow is missing.
    writeTexture("ui/titleScreen_title.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFFFFFFu));
    writeTexture("ui/titleScreen_shadow.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0x80000000u));
    CStrList errors;
    CStrList warnings;
    // A missing picture does not make caching fail: it returns true and reports the glow in the
    // error list.
    ASSERT_TRUE(CMenuController::cache(errors, warnings));
    ASSERT_EQ(errors.getCount(), 1);
    EXPECT_NE(std::string(errors.get(0)).find("titleScreen_glow"), std::string::npos) << errors.get(0);
    // The names are built from the title picture's name and keep the .tga ending, although the
    // files written above end in .tex.
    EXPECT_STREQ(CMenuController::titleTexture.name, "ui\\titleScreen_title.tga");
    EXPECT_STREQ(CMenuController::titleShadowTexture.name, "ui\\titleScreen_shadow.tga");
    for (textureStruct* cached : {&CMenuController::titleTexture, &CMenuController::titleShadowTexture,
                                  &CMenuController::titleLogoTexture}) {
        EXPECT_TRUE(CMini3D::isTextureInCache(cached)) << cached->name;
    }
    EXPECT_FALSE(CMini3D::isTextureInCache(&CMenuController::titleGlowTexture));

    // The start page draws the title picture, 512 pixels square at 0.5 and 0.6 of the safe area.
    controller.menuStack[0] = controller.menus[eMenu_Start];
    controller.activateMenuSystem();
    // Starts from white, so black found later must have been drawn by the menus.
    sdk::gx::fillEfb({255, 255, 255, 255}, 0xFFFFFF);
    CMini3D::beginScene();
    controller.render();
    CMini3D::endScene();
    const float centreY = game.getSafeAreaBorderY() + 0.6f * game.getSafeAreaSizeY();
    EXPECT_FLOAT_EQ(controller.scale, 1.0f);
    EXPECT_TRUE(colourAt(320.0f, centreY, 0xFF0000));
    // At scale 1 the picture reaches 256 pixels to each side of 320, from 64 to 576, so 100 lies
    // on it and 5 lies beside it.
    EXPECT_TRUE(colourAt(100.0f, centreY, 0xFF0000));
    EXPECT_TRUE(colourAt(5.0f, 5.0f, 0x000000)) << "black around the picture";
    EXPECT_EQ(controller.page(eMenu_Start).renders, 1);

    // A black page fills the screen; the render state is put back.
    controller.replaceActiveMenu(eMenu_Debug);
    controller.page(eMenu_Debug).setBackground(eMenuBackground_Black);
    // An unusual colour set before drawing, so that the check after it can tell whether render put
    // the caller's state back.
    CMini3D::setARGB(0x80123456u);
    sdk::gx::fillEfb({255, 255, 255, 255}, 0xFFFFFF);
    CMini3D::beginScene();
    controller.render();
    CMini3D::endScene();
    EXPECT_TRUE(colourAt(320.0f, 240.0f, 0x000000));
    EXPECT_EQ(CMini3D::constantColorARGB, 0x80123456u);
    controller.exitMenuSystem();
}

TEST_F(MenuPictureTest, ThePagesDrawWithTheTitleFontAtItsOwnScaleAndTheCallersScaleComesBack)
{
    CBitFont title;
    title.defaultScale = 1.5f;
    // The current scale differs from the default one, so the page must see 1.5 while drawing and
    // the caller must find 0.5 again afterwards.
    title.setScale(0.5f);
    CBitFont* const saved = gTitleFont;
    gTitleFont = &title;
    controller.activateMenuSystem();
    CMini3D::beginScene();
    controller.render();
    CMini3D::endScene();
    controller.exitMenuSystem();
    // The font is a local of this test, so the global must stop pointing at it before the test
    // ends.
    gTitleFont = saved;
    EXPECT_FLOAT_EQ(controller.page(eMenu_Pause).titleScaleSeen, 1.5f);
    EXPECT_FLOAT_EQ(title.getScale(), 0.5f);
}

TEST_F(MenuPictureTest, AMessageIsShownInAFrameInPlaceOfThePages)
{
    CBitFont font;
    ASSERT_TRUE(loadFromText(font, version3(" AB", 3), "test.fnt"));
    font.pages[0].name[0] = '\0';
    gMediumFont = &font;
    CStrList errors;
    CStrList warnings;
    // The result is not checked, because this test writes no title pictures.
    CMenuController::cache(errors, warnings);
    controller.activateMenuSystem();
    controller.setMessageText("AB");
    controller.frame.setBackgroundColor(0xFF0000FFu);
    CMini3D::beginScene();
    controller.render();
    CMini3D::endScene();
    gMediumFont = nullptr;
    EXPECT_EQ(controller.page(eMenu_Pause).renders, 0);
    // The frame texture is green; a frame for a short line reaches about 60 pixels from the centre.
    EXPECT_TRUE(colourAt(controller.safeCenterX - 45.0f, controller.safeCenterY, 0x00FF00));
    EXPECT_TRUE(colourAt(controller.safeCenterX + 45.0f, controller.safeCenterY, 0x00FF00));
    // Eighty pixels is past the frame's reach of about 60, so the screen there must still be
    // black.
    EXPECT_TRUE(colourAt(controller.safeCenterX - 80.0f, controller.safeCenterY, 0x000000));
    controller.exitMenuSystem();
    EXPECT_EQ(controller.frame.backgroundColor, 0xE0000000u) << "closing puts the frame back";
}

TEST_F(MenuPictureTest, TheLoopEndsWhenTheStartPageQuitsAndWithoutAStartPage)
{
    CTestPage& start = controller.page(eMenu_Start);
    // With no quiet inputs the first pass already quits, which gives the single input counted
    // below.
    start.answer = CMenuController::eResult_Quit;
    engineMenuLoop();
    EXPECT_EQ(start.inputs, 1);
    EXPECT_FALSE(controller.isMenuActive());
    EXPECT_EQ(inTheGame, 0);

    delete controller.menus[eMenu_Start];
    // The slot must read as empty: the loop looks there for the start page, and the old pointer
    // would lead to freed memory.
    controller.menus[eMenu_Start] = nullptr;
    testing::internal::CaptureStdout();
    engineMenuLoop();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("no start page"), std::string::npos);
}

TEST_F(MenuPictureTest, AfterAPlayedLevelTheStartPageDrawsTheTitleThoughTheSetIsStillLoaded)
{
    writeTexture("ui/titleScreen.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFF0000u));
    // A name alone makes the set count as loaded here; no set is read from the disc.
    snprintf(gPortalSet.name, sizeof gPortalSet.name, "%s", "Kitchen.set");
    // The texture is static and may still carry a name from an earlier test, which would spoil the
    // check for an empty name below.
    CMenuController::titleLogoTexture = textureStruct();

    // Over a running level the menus leave the title pictures alone.
    snprintf(game.levelName, sizeof game.levelName, "%s", "Kitchen");
    CStrList errors;
    CStrList warnings;
    CMenuController::cache(errors, warnings);
    EXPECT_STREQ(CMenuController::titleLogoTexture.name, "");

    // The level loop hands back to the menus with the level unloaded but its set kept.
    game.levelName[0] = '\0';
    // The level name is now empty while the set's name remains, and it is the level name that
    // decides whether the title pictures are cached.
    CTestPage& start = controller.page(eMenu_Start);
    start.answer = CMenuController::eResult_Quit;
    // The first pass answers 0 and so gets drawn; the second quits. That leaves exactly one render
    // to count.
    start.quietInputs = 1;
    engineMenuLoop();
    EXPECT_EQ(start.renders, 1);
    EXPECT_TRUE(CMini3D::isTextureInCache(&CMenuController::titleLogoTexture));
    gPortalSet.unload();
}

class MenuMusicTest : public sound_test::SoundTest {
protected:
    void SetUp() override
    {
        sound_test::SoundTest::SetUp();
        // The bank must be on the disc before startWithGlobalBanks, and it holds the event the
        // menus play as their music.
        folder.write("sound/Wii/Global.bnk", sound_test::bankFile("event test_music 5000\n"));
        // The widgets' textures are loaded with the menus' sounds.
        for (const char* name : {"art/ui/menu_frame.tex", "art/ui/hud_up_arrow.tex"}) {
            // This fixture does not derive from RenderTest, so it builds the texture files itself
            // and gives the full path, with art/ in front.
            std::string bytes;
            std::string error;
            ASSERT_TRUE(buildTexFile(solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFFFFFFu), bytes, error)) << error;
            folder.write(name, bytes);
        }
        startWithGlobalBanks();
        initTexture(64);
        controller.setupMenus();
        gMenuController = &controller;
    }
    void TearDown() override
    {
        gMenuController = nullptr;
        // Taken down in the reverse order of SetUp: the textures first, then the sound.
        killTexture();
        sound_test::SoundTest::TearDown();
    }

    CTestMenuController controller;
};

TEST_F(MenuMusicTest, OpeningPausesTheGamesSoundAndPlaysTheMenuMusic)
{
    CStrList errors;
    CStrList warnings;
    CMenuController::cache(errors, warnings);
    controller.activateMenuSystem();
    EXPECT_EQ(gSound->getPauseCount(), 1);
    EXPECT_TRUE(controller.menuMusicInstance.isActive());
    // A second activation while the menus are open must not add to the pause count, or the single
    // exit below would leave the game's sound paused at 1.
    controller.activateMenuSystem();
    EXPECT_EQ(gSound->getPauseCount(), 1) << "opening twice pauses once";
    controller.exitMenuSystem();
    EXPECT_EQ(gSound->getPauseCount(), 0);
    EXPECT_FALSE(controller.menuMusicInstance.isActive());
}

}  // namespace

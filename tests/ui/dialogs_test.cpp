// The tile box (fades, states, alignment and the nine tiles on the frame buffer) and the two error
// dialogs over a screen manager: showing, the pointers they take and give back, the title pulse, the
// save-memory kinds and their choices, and the messages filled from translated texts.
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/text/message_table.h"
#include "game/game.h"
#include "platform/input/controller.h"
#include "platform/save/nand_storage.h"
#include "platform/save/save_game.h"
#include "platform/sound/sound_front_end.h"
#include "render/texture_struct.h"
#include "script/events/event_manager.h"
#include "sdk/os/os_host.h"
#include "tests/foundation/archive_test_helpers.h"
#include "tests/render/bit_font_text.h"
#include "tests/render/render_fixture.h"
#include "ui/elements/button_screen_element.h"
#include "ui/elements/game_fonts.h"
#include "ui/elements/tile_box.h"
#include "ui/screens/error_dialog_screen.h"
#include "ui/screens/nand_error_dialog_screen.h"
#include "ui/screens/screen_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks the tile box by its sizes and by colours read from the frame buffer, and the two error
// dialogs by what they do to the screen stack, the sound pause count and the pointers. The fixture
// builds a game with its managers, one font for all text and a tile set with a different colour
// per frame; tests then register a dialog, show or push it, and press its buttons through events.
// Much of this is program-wide state, which TearDown() has to put back. The colours here are the
// frames' own without their alpha.
const u32 kRed = 0xFF0000;
const u32 kGreen = 0x00FF00;
const u32 kBlue = 0x0000FF;
const u32 kYellow = 0xFFFF00;
const u32 kBlack = 0x000000;

// The hook is a plain function, so its calls are counted at file level.
int gResaves = 0;
void countResave()
{
    ++gResaves;
}

// The dialogs are made by the two helpers and registered with the manager; the fixture doesn't
// delete them itself.
class DialogTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // The gray set's four frames, each one colour, so every tile shows which frame it drew.
        const std::pair<const char*, u32> frames[] = {
            {"TL", 0xFFFF0000u}, {"TC", 0xFF00FF00u}, {"MC", 0xFF0000FFu}, {"ML", 0xFFFFFF00u}};
        for (const auto& frame : frames) {
            // The TL frame, for example, becomes ui/tilebox_gray_4_TL.tex. The files must exist
            // before a box or a dialog caches its textures.
            writeTexture(std::string("ui/tilebox_gray_4_") + frame.first + ".tex",
                         solidTexture(kTextureTypeGC32Bit, 8, 8, 0, frame.second));
        }
        const std::string characters = " ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        ASSERT_TRUE(loadFromText(font, version3(characters, static_cast<int>(characters.size())), "test.fnt"));
        for (textureStruct& page : font.pages) {
            page.name[0] = '\0';
        }
        gTitleFont = gQMLargeFont = gMediumFont = gQMMediumFont = gSmallFont = gQMSmallFont = &font;

        game = new CGame;
        game->m_eventManager = new cEventManager;
        game->m_screenManager = new cScreenManager;
        manager = game->m_screenManager;
        // Player and port have the same number here, so tests can use one index for both, and all
        // four ports count as remotes.
        for (int port = 0; port < 4; ++port) {
            game->m_controls[port].physicalPort = port;
            gController[port].kind = kControllerRemote;
        }
        savedSound = gSound;
        // A new engine for each test, so pause counts don't carry over from the one before.
        gSound = new CSoundEngine;
        savedHooks = gErrorDialogGameHooks;
        // Only this hook is replaced; the others stay as they were.
        gErrorDialogGameHooks.eraseAndResave = countResave;
        gResaves = 0;
        bDisableAllMemunitAccess = false;
    }

    void TearDown() override
    {
        gErrorDialogGameHooks = savedHooks;
        delete gSound;
        gSound = savedSound;
        bDisableAllMemunitAccess = false;
        // Drops the translated table that a test may have loaded, which would otherwise change the
        // messages of later tests.
        killMessage();
        delete game->m_screenManager;
        delete game->m_eventManager;
        game->m_screenManager = nullptr;
        game->m_eventManager = nullptr;
        delete game;
        cTileBoxArtManager::Reset();
        for (SController& controller : gController) {
            controller = SController();
        }
        // The font dies with the fixture, so none of the globals may go on pointing at it.
        gTitleFont = gQMLargeFont = gMediumFont = gQMMediumFont = gSmallFont = gQMSmallFont = nullptr;
        RenderTest::TearDown();
    }

    // A box of the gray set, tiles 16 x 16, its target and current size given, drawn once.
    static void drawBox(EHAlignment alignment, float x, float y, float current, float target, float height)
    {
        cUITileBox box(cTileBoxArtManager::GetTileSetForType(0), cUITileBox::eScaleOut_Both, 16, 16, -1, alignment,
                       eVAlign_Top);
        box.CacheTextures();
        // A time of 0 sets the current size at once. The second call starts a one second fade to
        // the target, and as Update() is never called, the box is drawn at the fade's very start.
        box.SetDesiredSize(current, height, 0);
        box.SetDesiredSize(target, height, 1.0f);
        box.SetPosition(x, y);
        box.SetState(cUITileBox::eState_Sizing);
        box.Render();
    }

    cErrorDialogScreen* controllerDialog()
    {
        // Registering and caching only prepare the dialog; it is not on the stack until the test
        // shows it.
        cErrorDialogScreen* const dialog = new cErrorDialogScreen;
        manager->RegisterScreen(dialog);
        dialog->vCacheTextures();
        return dialog;
    }

    cNANDErrorDialogScreen* nandDialog()
    {
        // Caching resets the dialog's kind, so it has to happen here, before a test pushes the
        // dialog with one.
        cNANDErrorDialogScreen* const dialog = new cNANDErrorDialogScreen;
        manager->RegisterScreen(dialog);
        dialog->vCacheTextures();
        return dialog;
    }

    // Asks the manager's stack, not the dialog: a dialog that is already closing leaves the stack
    // only at the manager's next update.
    bool nandUp() const { return manager->IsScreenOnStack(cNANDErrorDialogScreen::s_screenID, true, -1); }

    CBitFont font;
    CGame* game = nullptr;
    cScreenManager* manager = nullptr;
    SErrorDialogGameHooks savedHooks;
    CSoundEngine* savedSound = nullptr;
};

// --- Tile box ---------------------------------------------------------------------------------------

TEST(TileBoxTest, LerpARGBBlendsAndClampsEachChannel)
{
    // The blend factor isn't clamped, only each channel's result. Half of 255 is 127.5, cut to 7F.
    // With a factor of 2, going from 0 to 128 gives 256, held at FF. With -1, going from 128 to
    // 255 gives 128 - 127 = 1.
    const struct {
        u32 a, b;
        float t;
        u32 expected;
    } cases[] = {
        {0xFF000000u, 0xFFFFFFFFu, 0.5f, 0xFF7F7F7Fu},
        {0x00000000u, 0xFF808080u, 2.0f, 0xFFFFFFFFu},
        {0xFF808080u, 0xFFFFFFFFu, -1.0f, 0xFF010101u},
        {0x10203040u, 0x10203040u, 0.3f, 0x10203040u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lerpARGB(c.a, c.b, c.t), c.expected) << std::hex << c.a << " " << c.b << " " << c.t;
    }
}

TEST(TileBoxTest, FramesByModeAndOnlyTypeZeroHasATileSet)
{
    const struct {
        int mode;
        int frames;
    } cases[] = {{0, 4}, {1, 9}, {2, 0}};
    for (const auto& c : cases) {
        Array<textureStruct*> textures;
        cTileBoxArtTileSet::sTileSetTextureArrayFunctor("box_", c.mode).Fill(textures);
        EXPECT_EQ(textures.n(), c.frames) << c.mode;
        // The nine frames run row by row from the top left, so only the corner names at 4 and 8
        // are looked up in this mode.
        if (c.mode == 1) {
            EXPECT_STREQ(textures[4]->name, "ui\\box_TR.tga");
            EXPECT_STREQ(textures[8]->name, "ui\\box_BR.tga");
        }
        // Fill() hands the textures over, so the caller has to free them.
        for (int i = 0; i < textures.n(); ++i) {
            freeTextureStruct(textures[i]);
        }
    }
    EXPECT_NE(cTileBoxArtManager::GetTileSetForType(0), nullptr);
    // Asking twice gives the same set, so it is built once and shared until Reset().
    EXPECT_EQ(cTileBoxArtManager::GetTileSetForType(0), cTileBoxArtManager::GetTileSetForType(0));
    EXPECT_EQ(cTileBoxArtManager::GetTileSetForType(1), nullptr);
    // These tests have no fixture to do this for them.
    cTileBoxArtManager::Reset();
}

TEST(TileBoxTest, SizesFadeByScaleOutTypeAndTheBoxIsSizedOnlyAfterAnUpdate)
{
    // Sizes and states need no art, so the tile set can be null.
    cUITileBox box(nullptr, cUITileBox::eScaleOut_Both, 16, 16, -1, eHAlign_Left, eVAlign_Top);
    // Set by hand, because SetDesiredSize() changes only the sizes.
    box.SetState(cUITileBox::eState_Sizing);
    box.SetDesiredSize(50, 40, 0);
    float w = 0;
    float h = 0;
    box.GetCurrentSize(w, h);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 40);
    EXPECT_EQ(box.GetState(), cUITileBox::eState_Sizing) << "time 0 sets the size, not the state";
    // Even an update of no time is enough to find the size reached and move the state on.
    box.Update(0);
    EXPECT_EQ(box.GetState(), cUITileBox::eState_Sized);

    box.SetState(cUITileBox::eState_Sizing);
    box.SetDesiredSize(100, 80, 1.0f);
    // Half of the one second fade: 50 to 100 gives 75, and 40 to 80 gives 60.
    box.Update(0.5f);
    box.GetCurrentSize(w, h);
    EXPECT_EQ(w, 75);
    EXPECT_EQ(h, 60);
    EXPECT_EQ(box.GetState(), cUITileBox::eState_Sizing);
    // That makes 1.25 s in all. The fade stops at 100 and doesn't run on to 112.5.
    box.Update(0.75f);
    box.GetCurrentSize(w, h);
    EXPECT_EQ(w, 100) << "a fade ends on its target";
    EXPECT_EQ(box.GetState(), cUITileBox::eState_Sized);

    cUITileBox widthOnly(nullptr, cUITileBox::eScaleOut_Width, 16, 16, -1, eHAlign_Left, eVAlign_Top);
    // A new box starts with no size, so its width fades up from 0.
    widthOnly.SetDesiredSize(100, 80, 1.0f);
    widthOnly.GetCurrentSize(w, h);
    EXPECT_EQ(w, 0) << "the width fades";
    EXPECT_EQ(h, 80) << "the height jumps";

    box.SetState(cUITileBox::eState_Hidden);
    box.GetCurrentSize(w, h);
    EXPECT_EQ(w + h, 0) << "hiding forgets the size";
}

TEST_F(DialogTest, APanelDrawsItsNineTilesWhereItsAlignmentPutsIt)
{
    // Left-aligned at 100 with target 200 and current 100: centred in the target, 150 to 250.
    drawBox(eHAlign_Left, 100, 100, 100, 200, 60);
    // The box covers x 150 to 250 and y 100 to 160. With 16-pixel tiles the left column ends at
    // 166, the right one starts at 234 and the bottom row starts at 144. The last three points lie
    // just outside, at 147, 253 and 163.
    const struct {
        float x, y;
        u32 rgb;
    } pixels[] = {
        {152, 102, kRed},  {200, 102, kGreen},  {248, 102, kRed},    // corners from one frame, top edge
        {152, 130, kYellow}, {200, 130, kBlue}, {248, 130, kYellow},  // left edge, centre, mirrored right edge
        {152, 157, kRed},  {200, 157, kGreen},  {248, 157, kRed},    // mirrored bottom row
        {147, 130, kBlack}, {253, 130, kBlack}, {200, 163, kBlack},
    };
    for (const auto& p : pixels) {
        EXPECT_TRUE(colourAt(p.x, p.y, p.rgb));
    }
}

TEST_F(DialogTest, ANarrowPanelIsAllCornersAndANullTileSetDrawsNothing)
{
    // 20 wide with 16-unit tiles: corners 10 wide, no middle column (no top edge, no centre).
    drawBox(eHAlign_Left, 100, 100, 20, 20, 60);
    // The two columns meet at x 110, so three points across the width must all show the side
    // frames, with no green or blue between them.
    for (float x : {102.0f, 110.0f, 118.0f}) {
        EXPECT_TRUE(colourAt(x, 102, kRed)) << x;
        EXPECT_TRUE(colourAt(x, 130, kYellow)) << x;
    }
    // The box ends at 120, so this point lies outside it.
    EXPECT_TRUE(colourAt(123, 130, kBlack));

    // Wipes the first panel, whose pixels would otherwise be counted below.
    sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
    cUITileBox none(cTileBoxArtManager::GetTileSetForType(1), cUITileBox::eScaleOut_Both, 16, 16, -1, eHAlign_Left,
                    eVAlign_Top);
    none.SetDesiredSize(100, 100, 0);
    // The box has a size and is in its sized state, so only the null tile set can be the reason
    // that nothing is drawn.
    none.SetState(cUITileBox::eState_Sized);
    none.Render();
    EXPECT_EQ(litPixels(0, 0, 639, 455), 0);
}

// --- Controller dialog ------------------------------------------------------------------------------

TEST_F(DialogTest, ControllerDialogPushesOnceAndGivesBackPointersAndCursors)
{
    cErrorDialogScreen* const dialog = controllerDialog();
    // A mix of on and off, so giving back one value for all four ports would be noticed.
    const bool pointers[4] = {false, true, true, false};
    for (int port = 0; port < 4; ++port) {
        gController[port].pointerOn = pointers[port];
    }
    manager->m_drawPointers = true;

    dialog->Show(cErrorDialogScreen::eError_NoNunchuk, 1);
    // The second call finds the dialog already up: it replaces the kind and the player but must
    // not push again, pause the sound again, or save the pointers it has itself changed.
    dialog->Show(cErrorDialogScreen::eError_LowBattery, 2);
    EXPECT_EQ(manager->GetStackSize(true, -1), 1);
    EXPECT_EQ(dialog->GetKind(), cErrorDialogScreen::eError_LowBattery);
    EXPECT_EQ(dialog->GetPlayer(), 2);
    EXPECT_TRUE(manager->GlobalModalBlockingUpdates());
    // Player 3 isn't the one with the problem, but the press is still taken and goes no further.
    EXPECT_TRUE(dialog->vHandleButtonPress(3, eControlOk, eGameButtonState_Down));
    EXPECT_FALSE(manager->m_drawPointers) << "no menu cursors";
    EXPECT_EQ(gSound->getPauseCount(), 1);
    for (int port = 0; port < 4; ++port) {
        // While the dialog is up only port 0 has its pointer on, although it was off before and
        // the error belongs to player 2.
        EXPECT_EQ(gController[port].pointerOn, port == 0) << port;
    }

    dialog->Hide();
    // Hiding twice must give things back only once; the pause count below stays at 0.
    dialog->Hide();
    EXPECT_EQ(manager->GetStackSize(true, -1), 0);
    EXPECT_EQ(gSound->getPauseCount(), 0);
    EXPECT_TRUE(manager->m_drawPointers);
    for (int port = 0; port < 4; ++port) {
        EXPECT_EQ(gController[port].pointerOn, pointers[port]) << port;
    }
}

TEST_F(DialogTest, ControllerDialogTitleFadesOutAndBackOverTwoSeconds)
{
    cErrorDialogScreen* const dialog = controllerDialog();
    dialog->Show(cErrorDialogScreen::eError_NoRemote, 0);
    // The frame times add up to 0, 0.5, 1 and 2 seconds: the title is full, half, gone and full
    // again. Half of 255 isn't whole, hence the tolerance of 1.
    const struct {
        float dt;
        u32 alpha;
    } frames[] = {{0.0f, 255}, {0.5f, 127}, {0.5f, 0}, {1.0f, 255}};
    for (const auto& frame : frames) {
        // The pulse takes its time from the game while it renders, so it moves without any update.
        game->frameTime = frame.dt;
        dialog->vRenderScreen();
        EXPECT_NEAR(static_cast<int>(dialog->GetTitleAlpha()), static_cast<int>(frame.alpha), 1) << frame.dt;
    }
}

// --- Save-memory dialog -----------------------------------------------------------------------------

TEST_F(DialogTest, DamagedMemoryShowsNoButtonsTakesNoOkAndNeverCloses)
{
    cNANDErrorDialogScreen* const dialog = nandDialog();
    manager->PushNANDErrorScreen(cScreenManager::eNANDError_Damaged);
    dialog->vRenderScreen();
    EXPECT_FALSE(dialog->GetFirstButton()->m_enabled);
    EXPECT_FALSE(dialog->GetSecondButton()->m_enabled);
    // The press is reported as not handled, unlike in the controller dialog, which takes it.
    EXPECT_FALSE(dialog->vHandleButtonPress(0, eControlOk, eGameButtonState_Down));
    // Five seconds of updates, to show that the dialog doesn't close by itself.
    for (int frame = 0; frame < 10; ++frame) {
        manager->Update(0.5f);
    }
    EXPECT_TRUE(nandUp());
    EXPECT_STREQ(dialog->GetMessage(),
                 "The Wii system memory has been damaged. Refer to the Wii Operations Manual for details.");
}

TEST_F(DialogTest, NoRoomShowsTheSizeOnlyWhenTheSizeIsKnown)
{
    cNANDErrorDialogScreen* const dialog = nandDialog();
    manager->PushNANDErrorScreen(cScreenManager::eNANDError_NoSpaceSized);
    dialog->vRenderScreen();
    const std::string sized = dialog->GetMessage();
    char size[kStorageDeviceTextSize];
    // The expected text comes from the same function the message relies on, so the test doesn't
    // fix a size of its own.
    getStorageDeviceSizeString(0, 1, size, sizeof size);
    // An empty size would make the search below prove nothing about it.
    ASSERT_NE(size[0], '\0');
    EXPECT_NE(sized.find(std::string("Create ") + size + " of free space"), std::string::npos) << sized;
    EXPECT_TRUE(dialog->GetFirstButton()->m_enabled);
    EXPECT_STREQ(dialog->GetFirstButton()->GetText().GetText(), "Continue without saving");

    // The dialog is still up from the first push, so this also shows that a new kind replaces the
    // old one and its message.
    manager->PushNANDErrorScreen(cScreenManager::eNANDError_NoSpace);
    dialog->vRenderScreen();
    EXPECT_STREQ(dialog->GetMessage(), "There is not enough available space in Wii system memory. Either move data to "
                                       "an SD Card or delete data in the Wii console's Data Management screen.");

    // A translation's stray conversions are shown as they stand; only the size goes in.
    const std::string table = messageTableBytes({{"There is not enough available space in Wii system memory. Create %s of free "
                                         "space either by moving data to an SD Card or deleting data in the Wii "
                                         "console's Data Management screen.",
                                         "Platz %n%x: %s frei %s"}});
    CInStreamMemory in(table.data(), static_cast<int>(table.size()));
    FastString error;
    ASSERT_TRUE(loadBinary(in, error)) << static_cast<const char*>(error);
    manager->PushNANDErrorScreen(cScreenManager::eNANDError_NoSpaceSized);
    dialog->vRenderScreen();
    EXPECT_EQ(std::string(dialog->GetMessage()), std::string("Platz %n%x: ") + size + " frei %s");
}

TEST_F(DialogTest, ChoicesCloseTheDialogAndEraseOrStopSaving)
{
    // Erasing is the first choice for corrupted data and leaves saving on. Refusing that, or going
    // on without room, turns saving off. The second choice for missing room isn't listed because
    // it ends the process, and has a test of its own.
    const struct {
        int kind;
        bool first;
        int resaves;
        bool savingOff;
    } cases[] = {
        {cScreenManager::eNANDError_Corrupted, true, 1, false},
        {cScreenManager::eNANDError_NoSpaceSized, true, 0, true},
        {cScreenManager::eNANDError_Corrupted, false, 0, true},
        {cScreenManager::eNANDError_NoSpace, true, 0, true},
    };
    cNANDErrorDialogScreen* const dialog = nandDialog();
    for (const auto& c : cases) {
        // Both results are reset for each case, so nothing is left over from the choice before.
        gResaves = 0;
        bDisableAllMemunitAccess = false;
        manager->PushNANDErrorScreen(static_cast<cScreenManager::eNANDErrorType>(c.kind));
        ASSERT_TRUE(nandUp());
        // Here the player has to pick a button, so the menu cursors are on, while the controller
        // dialog turns them off.
        EXPECT_TRUE(manager->m_drawPointers) << "the menu cursors show";
        EXPECT_EQ(gSound->getPauseCount(), 1);
        cButtonScreenElement* const button = c.first ? dialog->GetFirstButton() : dialog->GetSecondButton();
        // Sends what a button reports when its press has finished. The dialog tells its two
        // buttons apart by this ID.
        cEventManager::m_Instance->TriggerEvent(cUIButtonPressFinishEventData(button->m_id));
        EXPECT_EQ(dialog->m_state, iScreen::eState_Closing) << c.kind << " " << c.first;
        EXPECT_EQ(gResaves, c.resaves) << c.kind << " " << c.first;
        EXPECT_EQ(bDisableAllMemunitAccess, c.savingOff) << c.kind << " " << c.first;
        // The choice only marks the dialog as closing. This update takes it off the stack, and the
        // sound and cursors are given back with it.
        manager->Update(0.0f);
        EXPECT_FALSE(nandUp()) << "a closing dialog leaves its stack";
        EXPECT_EQ(gSound->getPauseCount(), 0);
        EXPECT_FALSE(manager->m_drawPointers);
    }
    // Later saves are skipped once saving is off.
    EXPECT_TRUE(bDisableAllMemunitAccess);
}

TEST_F(DialogTest, LeavingForDataManagementEndsTheProcess)
{
    cNANDErrorDialogScreen* const dialog = nandDialog();
    manager->PushNANDErrorScreen(cScreenManager::eNANDError_NoSpace);
    // The choice runs in a child process, which must end with code 0 and print this text; the test
    // program itself goes on.
    EXPECT_EXIT(cEventManager::m_Instance->TriggerEvent(cUIButtonPressFinishEventData(dialog->GetSecondButton()->m_id)),
                testing::ExitedWithCode(0), "return to the data management screen");
}

TEST_F(DialogTest, SaveMemoryDialogWithoutAKindIsAFatalStop)
{
    cNANDErrorDialogScreen* const dialog = nandDialog();
    manager->PushNANDErrorScreen(cScreenManager::eNANDError_Corrupted);
    // Caching a second time, after the push, wipes the kind that the push has set. This is the
    // order a caller must avoid.
    dialog->vCacheTextures();
    EXPECT_EQ(dialog->GetKind(), cScreenManager::eNANDError_None) << "caching forgets the kind";
    // Rendering without a kind ends the child process with the fatal exit code, not with a normal
    // exit.
    EXPECT_EXIT(dialog->vRenderScreen(), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Cannot bring up the NAND error screen without setting an error type BEFORE pushing it onto the "
                "stack!");
}

TEST(DialogMessageTest, OnlyTheDialogsOwnConversionIsFilled)
{
    // The second text keeps its %n, %s, %x and even the doubled %%, since nothing but the first %d
    // is replaced. The third fills only the first of two equal conversions, and the last has none
    // to fill and comes back unchanged.
    const struct {
        const char* text;
        const char* conversion;
        const char* expected;
    } cases[] = {
        {"Wii Remote %d is low.", "%d", "Wii Remote 2 is low."},
        {"Fernbedienung %n %d %s %x%%", "%d", "Fernbedienung %n 2 %s %x%%"},
        {"Create %s of space, %s", "%s", "Create 2 of space, %s"},
        {"No conversion %n", "%s", "No conversion %n"},
    };
    for (const auto& c : cases) {
        char out[64];
        FillDialogMessage(c.text, c.conversion, "2", out, sizeof out);
        EXPECT_STREQ(out, c.expected);
    }
    // Seven characters and the terminator fill the eight bytes, so the text ends before the
    // conversion is reached.
    char small[8];
    FillDialogMessage("Wii Remote %d is low.", "%d", "2", small, sizeof small);
    EXPECT_STREQ(small, "Wii Rem") << "cut to its buffer";
}

}  // namespace

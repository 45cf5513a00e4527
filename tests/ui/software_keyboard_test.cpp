// The software keyboard screen over the keyboard stand-in: loading and configuring the keyboard,
// showing it, OK and cancel turned into events in their order, the typed text's conversion, the
// pointer it is fed, the sound table, and freeing everything when the level exits.
#include "cooking/interaction/input_events.h"
#include "foundation/core/console_os.h"
#include "foundation/text/message_table.h"
#include "game/game.h"
#include "kits/keyboard/keyboard_kit_host.h"
#include "platform/input/controls.h"
#include "script/events/common_events.h"
#include "script/events/data_bag.h"
#include "script/events/event_manager.h"
#include "tests/render/render_fixture.h"
#include "ui/screens/screen_manager.h"
#include "ui/screens/software_keyboard_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Manager = textinput::extend::memo::Manager;

// The player mask that the movie hook answers with. SetUp puts it back to 0, and the pointer test
// sets it for each row.
int sMouseMask = 0;

// Answers for the "alpha_menu" tag alone. A question about any other tag gets 0, which names no
// player, so the pointer test also checks that the screen asks for the right one.
int testMouseMask(const char* tag)
{
    return strcmp(tag, "alpha_menu") == 0 ? sMouseMask : 0;
}

// The screen calls its movie functions through hooks. These empty ones let it update and draw
// without any movie being loaded.
void noMovieUpdate(float /*dt*/) {}
void noMovieRender() {}

// The two events of a closing keyboard, in the order they came.
class cEventLog {
public:
    cEventLog() : m_input(*this, &cEventLog::onInput), m_button(*this, &cEventLog::onButton) {}
    bool onInput(const cSoftwareKeyboardInputEvent& event)
    {
        // Both kinds of event go into one list with a prefix each, so a test can compare their
        // order as well as their contents.
        entries.push_back("input:" + std::string(static_cast<const char*>(event.m_inputString)));
        return true;
    }
    bool onButton(const cUIButtonPressEvent& event)
    {
        entries.push_back("button:" + std::to_string(event.m_player) + ":" +
                          std::string(static_cast<const char*>(event.m_button)));
        return true;
    }
    std::vector<std::string> entries;

private:
    // Members are built in the order they are declared and destroyed in reverse. With the
    // listeners after the list, no event can reach a list that is not yet built or is already
    // gone.
    cAutoEventListener m_input;
    cAutoEventListener m_button;
};

}  // namespace

class SoftwareKeyboardTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        writeKeyboardFiles();
        kits::keyboard::reset();
        // The whole set of hooks is kept before any of them is replaced, so TearDown can restore
        // it in one assignment.
        savedHooks = gKeyboardScreenHooks;
        gKeyboardScreenHooks.updateMovies = noMovieUpdate;
        gKeyboardScreenHooks.renderMovies = noMovieRender;
        gKeyboardScreenHooks.movieMouseMask = testMouseMask;
        sMouseMask = 0;
        memset(g_Status, 0, sizeof g_Status);
        game = new CGame;
        // The managers come first, because the screen is registered with one and the log listens
        // through the other. TearDown deletes the log before the event manager for the same
        // reason.
        game->m_eventManager = new cEventManager;
        game->m_screenManager = new cScreenManager;
        screen = new cSoftwareKeyboardScreen;
        // TearDown has no delete for the screen; once registered, it is left to the screen
        // manager.
        game->m_screenManager->RegisterScreen(screen);
        log = new cEventLog;
    }

    void TearDown() override
    {
        delete log;
        delete game->m_screenManager;
        // Cleared at once, so that nothing run by the later deletes can reach a freed manager
        // through the game.
        game->m_screenManager = nullptr;
        delete game->m_eventManager;
        game->m_eventManager = nullptr;
        delete game;
        gKeyboardScreenHooks = savedHooks;
        memset(g_Status, 0, sizeof g_Status);
        kits::keyboard::reset();
        RenderTest::TearDown();
    }

    // Writes files that carry the expected eight leading bytes followed by filler. The explicit
    // length of 8 takes exactly that many bytes, even if one of them is zero. It is a method of
    // its own because one test has to put a removed file back.
    void writeKeyboardFiles()
    {
        folder.write("sys/software_keyboard/sofkeybd.arc",
                     std::string(kits::keyboard::kArchiveMagic, 8) + " a keyboard layout of our own");
        folder.write("sys/software_keyboard/WiiBitmapFontType1.brfnt",
                     std::string(kits::keyboard::kFontMagic, 8) + " a keyboard font of our own");
    }

    // Sends a bag with a single switch and passes on the handler's answer. "show" is answered with
    // true when the keyboard goes up, while "load" is answered with false even when it succeeds.
    bool message(const char* key)
    {
        CDataBag bag;
        bag.setBool(key, true);
        return screen->vHandleDataBagMessage(bag);
    }

    bool onModalStack() const
    {
        return game->m_screenManager->IsScreenOnStack(cSoftwareKeyboardScreen::s_screenID, true,
                                                      cScreenManager::kGlobalStack);
    }

    // Loads, shows and runs the keyboard until it takes input.
    void open()
    {
        // The false is the normal answer to "load", not a failure. A keyboard that is already
        // loaded is kept, so a test may call this repeatedly. A failed assertion leaves this
        // helper only; the calling test runs on.
        ASSERT_FALSE(message("load"));
        ASSERT_TRUE(message("show"));
        // The limit of 20 frames, a third of a second, turns a keyboard that never reaches its
        // input state into a failed assertion instead of an endless loop.
        for (int frame = 0; frame < 20 && screen->GetKeyboard()->getState() != Manager::eState_Input; ++frame) {
            screen->vUpdateScreen(1.0f / 60.0f);
        }
        ASSERT_EQ(screen->GetKeyboard()->getState(), Manager::eState_Input);
    }

    // Frames until the keyboard has closed and left the stack (at most a second's worth).
    void runUntilClosed()
    {
        // Running out of frames is not reported here, so callers check onModalStack themselves
        // afterwards.
        for (int frame = 0; frame < 60 && onModalStack(); ++frame) {
            screen->vUpdateScreen(1.0f / 60.0f);
        }
    }

    CGame* game = nullptr;
    cSoftwareKeyboardScreen* screen = nullptr;
    cEventLog* log = nullptr;
    SKeyboardScreenHooks savedHooks = {};
};

TEST_F(SoftwareKeyboardTest, KeyboardLanguageAndDestinationFollowTheGameLanguageAndRegion)
{
    struct Case {
        int gameLanguage;
        int language;
        int euroLanguage;
        int destination;
        int euroDestination;
    };
    // English is the one language whose keyboard changes in the EU, from 1 to 2; Portuguese shares
    // the 1 but keeps it. The destination goes from 1 to 2 there for every row except Japanese,
    // which stays at 0.
    const Case cases[] = {
        {kLanguageEnglish, 1, 2, 1, 2}, {kLanguageFrench, 3, 3, 1, 2},  {kLanguageItalian, 5, 5, 1, 2},
        {kLanguageSpanish, 6, 6, 1, 2}, {kLanguageGerman, 4, 4, 1, 2},  {kLanguageJapanese, 0, 0, 0, 0},
        {kLanguageDutch, 7, 7, 1, 2},   {kLanguagePortuguese, 1, 1, 1, 2},
    };
    for (const Case& c : cases) {
        // Starts at -1, a value that no row expects, so an output left unwritten by the first call
        // would show.
        int language = -1;
        int destination = -1;
        cSoftwareKeyboardScreen::KeyboardLanguage(c.gameLanguage, false, language, destination);
        EXPECT_EQ(language, c.language) << c.gameLanguage;
        EXPECT_EQ(destination, c.destination) << c.gameLanguage;
        cSoftwareKeyboardScreen::KeyboardLanguage(c.gameLanguage, true, language, destination);
        EXPECT_EQ(language, c.euroLanguage) << c.gameLanguage << " in the EU";
        EXPECT_EQ(destination, c.euroDestination) << c.gameLanguage << " in the EU";
    }
}

TEST_F(SoftwareKeyboardTest, LoadCreatesAndConfiguresTheKeyboardOnceAndShowPutsItUp)
{
    EXPECT_FALSE(message("show")) << "nothing to show before a load";
    EXPECT_FALSE(onModalStack());

    // German is in force just for the load and English is back before anything is checked. Finding
    // language 4 afterwards shows that the choice was made during the load.
    overrideCurrentLanguage(kLanguageGerman);
    CMini3D::wideScreenFlag = 1;
    EXPECT_FALSE(message("load"));
    overrideCurrentLanguage(kLanguageEnglish);
    Manager* const keyboard = screen->GetKeyboard();
    ASSERT_NE(keyboard, nullptr);
    // The order counts as well as the calls: the keyboard is created before anything is set on it,
    // and the limits on length and rows come last.
    const std::vector<std::string> expected = {"create",
                                               "setLanguage",
                                               "setDestination",
                                               "configOnlyQwertyBigTextWithoutLineFeedAndSign",
                                               "setAspectRatio",
                                               "limitStringLength",
                                               "limitRowNum"};
    const auto& calls = kits::keyboard::record().calls;
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.end()), expected);
    EXPECT_EQ(keyboard->getLanguage(), 4);
    EXPECT_EQ(keyboard->getDestination(), 1);
    EXPECT_FALSE(keyboard->getAspectRatio()) << "a wide display";
    EXPECT_EQ(keyboard->getStringLimit(), 15);
    EXPECT_EQ(keyboard->getRowLimit(), 1);
    const nw4r::lyt::TextBox* title = keyboard->getInputForm()->getLayout()->FindPaneByName("T_title_text");
    ASSERT_NE(title, nullptr);
    // A first character of zero ends the string, so the title is empty.
    EXPECT_EQ(title->GetString()[0], 0);
    EXPECT_EQ(keyboard->getState(), Manager::eState_Closed) << "loading does not show it";

    // A second load reads nothing: the files could be gone by now.
    std::filesystem::remove_all(folder.disc() + "/sys");
    EXPECT_FALSE(message("load"));
    EXPECT_EQ(screen->GetKeyboard(), keyboard);
    EXPECT_EQ(kits::keyboard::record().created, 1);

    const int calcs = kits::keyboard::record().calcs;
    EXPECT_TRUE(message("show"));
    EXPECT_TRUE(onModalStack());
    // Showing runs one calc of its own, so the keyboard is already opening before the first frame
    // is updated.
    EXPECT_EQ(kits::keyboard::record().calcs, calcs + 1);
    EXPECT_EQ(keyboard->getState(), Manager::eState_Opening);

    // Up and open, the keyboard draws over the screen's lower part.
    for (int frame = 0; frame < 20; ++frame) {
        screen->vUpdateScreen(1.0f / 60.0f);
    }
    screen->vRenderScreen();
    EXPECT_TRUE(colourAt(320, 470, 0x283060));
    EXPECT_TRUE(colourAt(320, 30, 0x000000));
}

TEST_F(SoftwareKeyboardTest, OKAndCancelRaiseTheTextBeforeTheCloseAndTheKeyboardLeaves)
{
    struct Case {
        const char* what;
        std::u16string typed;
        bool ok;
        std::string arrives;
    };
    // The limit of fifteen counts letters and not bytes: the Japanese row is 15 letters, which
    // take 45 bytes in UTF-8, and arrives whole, while 17 plain letters lose their last two.
    // Spaces around the text are dropped. A lone 0xD800 is half of a surrogate pair and cannot be
    // converted, so the whole text arrives empty, as it does on cancel.
    const Case cases[] = {
        {"spaces around", u"  egg  ", true, "egg"},
        {"spaces only", u"     ", true, ""},
        {"two-byte letters", u"ééééééééééééééé", true, "ééééééééééééééé"},
        {"three-byte letters", u"日本語日本語日本語日本語日本語", true, "日本語日本語日本語日本語日本語"},
        {"beyond fifteen", u"abcdefghijklmnopq", true, "abcdefghijklmno"},
        {"a broken text", std::u16string(1, u'\xD800') + u"egg", true, ""},
        {"cancel", u"egg", false, ""},
    };
    for (const Case& c : cases) {
        log->entries.clear();
        open();
        // Typing comes after open, because the keyboard has to be in its input state to take text.
        kits::keyboard::typeText(c.typed);
        c.ok ? kits::keyboard::pressOK() : kits::keyboard::pressCancel();
        screen->vUpdateScreen(1.0f / 60.0f);
        EXPECT_TRUE(log->entries.empty()) << c.what << ": the press arrives inside this frame's calc";
        // The press was noticed in the frame before, and this one turns it into events. The text
        // comes first, so whoever reacts to the SKBClose button already has it.
        screen->vUpdateScreen(1.0f / 60.0f);
        const std::vector<std::string> expected = {"input:" + c.arrives, "button:0:SKBClose"};
        EXPECT_EQ(log->entries, expected) << c.what;
        EXPECT_EQ(screen->GetKeyboard()->getState(), Manager::eState_Closing) << c.what;
        // Closing takes further frames, during which the screen stays on the stack. The last check
        // of the case makes sure that those frames add no second pair of events.
        runUntilClosed();
        EXPECT_FALSE(onModalStack()) << c.what;
        EXPECT_EQ(log->entries.size(), 2u) << c.what << ": once only";
    }
}

TEST_F(SoftwareKeyboardTest, TheTypingPlayersPointerIsFedInTheKeyboardsSpace)
{
    open();
    struct Case {
        const char* what;
        int mask;
        int pointerPlayer;
        bool wide;
        float x;
        float y;
    };
    // Player 1's pointer is at (0.5, -0.5) of its range, 160 and 120 units from the middle.
    const Case cases[] = {
        {"mask 2 names player 1", 2, 1, false, 160.0f, 120.0f},
        {"player 1 on a wide display", 2, 1, true, 213.328f, 120.0f},
        {"mask 1 names player 0, whose pointer is off", 1, 1, false, 200.0f, -200.0f},
        {"mask 0 names no single player", 0, 1, false, 200.0f, -200.0f},
        {"mask 3 names no single player", 3, 1, false, 200.0f, -200.0f},
        {"mask 15 names no single player", 15, 1, false, 200.0f, -200.0f},
        {"off screen on a wide display", 15, 1, true, 266.66f, -200.0f},
        {"mask 15 with player 0 pointing", 15, 0, false, 160.0f, 120.0f},
    };
    for (const Case& c : cases) {
        // Wiping the pointers first leaves just one valid in each row, so a position can come from
        // no other player.
        memset(g_Status, 0, sizeof g_Status);
        g_Status[c.pointerPlayer].dpd_valid_fg = 1;
        g_Status[c.pointerPlayer].pos = {0.5f, -0.5f};
        g_Status[c.pointerPlayer].trig = 0x0800;
        g_Status[c.pointerPlayer].hold = 0x0808;
        sMouseMask = c.mask;
        CMini3D::wideScreenFlag = c.wide ? 1 : 0;
        screen->vUpdateScreen(1.0f / 60.0f);
        const kits::keyboard::Record& fed = kits::keyboard::record();
        // The keyboard is fed on channel 0 whichever player is typing.
        EXPECT_EQ(fed.channel, 0) << c.what;
        EXPECT_NEAR(fed.x, c.x, 0.01f) << c.what;
        EXPECT_NEAR(fed.y, c.y, 0.01f) << c.what;
        // Either coordinate is enough to recognise the pointer: the wide row has x at 213.328 but
        // still y at 120. In the remaining rows the held buttons belong to a player who was not
        // chosen, so they must arrive as 0.
        const bool fromPointer = c.x == 160.0f || c.y == 120.0f;
        EXPECT_EQ(fed.hold, fromPointer ? 0x0808u : 0u) << c.what << ": the buttons come from the same remote";
    }
}

TEST_F(SoftwareKeyboardTest, OnlyTheThirtyNumbersOfTheTableMakeSounds)
{
    struct Case {
        int number;
        const char* event;
    };
    // The rows sit on both sides of the table's ends, -1 and 0 below, 29 and 30 above. Numbers 0
    // and 2 lie inside it and still have no event, and two numbers may share one, as 3 and 29 do.
    const Case cases[] = {
        {-1, nullptr},
        {0, nullptr},
        {2, nullptr},
        {3, "UI_Keyboard_Shift"},
        {4, "UI_Keyboard_RollOver"},
        {5, "UI_Keyboard_Space"},
        {7, "UI_Keyboard_BackSpace"},
        {10, "UI_Keyboard_Input"},
        {11, "UI_Keyboard_Scroll"},
        {29, "UI_Keyboard_Shift"},
        {30, nullptr},
        {1000, nullptr},
    };
    for (const Case& c : cases) {
        const char* const event = cSoftwareKeyboardScreen::SoundEvent(c.number);
        if (c.event == nullptr) {
            EXPECT_EQ(event, nullptr) << c.number;
        } else {
            EXPECT_STREQ(event, c.event) << c.number;
        }
    }
    // Played from inside the keyboard's input, a number outside the table does no harm.
    open();
    kits::keyboard::playSound(30);
    kits::keyboard::playSound(-5);
    screen->vUpdateScreen(1.0f / 60.0f);
}

TEST_F(SoftwareKeyboardTest, ALevelExitFreesTheKeyboardAndShowWaitsForANewLoad)
{
    open();
    kits::keyboard::pressCancel();
    screen->vUpdateScreen(1.0f / 60.0f);
    runUntilClosed();
    ASSERT_FALSE(onModalStack());
    // Closing takes the keyboard off the stack but does not free it, so it could be shown again
    // without a new load.
    EXPECT_EQ(kits::keyboard::record().alive, 1);
    // The event is handled before the call returns, so the keyboard is already gone on the next
    // line.
    cEventManager::m_Instance->TriggerEvent(cLevelExitEvent());
    EXPECT_EQ(screen->GetKeyboard(), nullptr);
    EXPECT_EQ(kits::keyboard::record().alive, 0);

    EXPECT_FALSE(message("show"));
    EXPECT_FALSE(onModalStack());
    // Includes a new load, which has to read the files and create a second keyboard because the
    // first was freed.
    open();
    EXPECT_EQ(kits::keyboard::record().created, 2);
}

TEST_F(SoftwareKeyboardTest, MissingKeyboardFilesStop)
{
    std::filesystem::remove(folder.disc() + "/sys/software_keyboard/sofkeybd.arc");
    // The load runs in a child process and stops there. The screen in this process has still
    // loaded nothing, so the second attempt below reads the files as well.
    EXPECT_DEATH(message("load"), "Couldn't open sofkeybd.arc!");
    // The archive is put back before the font is removed. Otherwise both would be missing, and the
    // second stop could be about the archive again.
    writeKeyboardFiles();
    std::filesystem::remove(folder.disc() + "/sys/software_keyboard/WiiBitmapFontType1.brfnt");
    EXPECT_DEATH(message("load"), "Couldn't open WiiBitmapFontType1.brfnt!");
}

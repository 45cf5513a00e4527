// The screen manager's frame: which screens update, draw and take the buttons, closing and frozen
// screens, the menu cursors, the NAND error dialog and the script functions.
#include "anim/character.h"
#include "cooking/engine_utils.h"
#include "entity/entity.h"
#include "game/game.h"
#include "game/game_view.h"
#include "platform/input/controller.h"
#include "render/display_list.h"
#include "script/builtins/native_frame.h"
#include "script/events/data_bag.h"
#include "script/events/game_events.h"
#include "sdk/os/os_host.h"
#include "tests/script/talvo_test_support.h"
#include "ui/elements/sprite.h"
#include "ui/screens/nand_error_dialog_screen.h"
#include "ui/screens/screen.h"
#include "ui/screens/screen_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A screen that does little but write a line per call, such as "hud update", into a log shared
// with the other screens, so a test can compare both which screens were called and in what order.
// The constructor's flags become its answers when the manager asks whether it is a pop-up or
// blocks updates or drawing. The log is held by reference and must outlive the screen.
class cLogScreen : public iScreen {
public:
    cLogScreen(const char* name, std::vector<std::string>& log, bool popUp = false, bool blocksUpdates = false,
               bool blocksRenders = false)
        : m_id(name), m_name(name), m_log(log), m_popUp(popUp), m_blocksUpdates(blocksUpdates),
          m_blocksRenders(blocksRenders)
    {
    }

    const cHashedString<5>& vGetID() const override { return m_id; }
    void vCacheTextures() override { m_log.push_back(m_name + " cache"); }
    void vUpdateScreen(float) override
    {
        m_log.push_back(m_name + " update");
        // Closes the screen from within its own update, while the manager is still in the middle
        // of its pass. The update line is already logged by then.
        if (m_closeInUpdate) {
            m_state = eState_Closing;
        }
    }
    void vRenderScreen() override { m_log.push_back(m_name + " render"); }
    void vSetActive(bool active) override { m_log.push_back(m_name + (active ? " on" : " off")); }
    bool vHandleButtonPress(int player, int control, EGameButtonState state) override
    {
        // Player, control and state are logged as numbers: "gameplay button 0 17 1" is player 0,
        // control 17, state Down.
        m_log.push_back(m_name + " button " + std::to_string(player) + " " + std::to_string(control) + " " +
                        std::to_string(static_cast<int>(state)));
        return true;
    }
    bool vBlocksUpdatesAsGlobalModal() const override { return m_blocksUpdates; }
    bool vBlocksRendersAsGlobalModal() const override { return m_blocksRenders; }
    // Accepts only a bag whose Value is 7, so the answer tells a test that its own bag reached the
    // screen.
    bool vHandleDataBagMessage(CDataBag& message) override { return message.getInt("Value") == 7; }
    bool vIsPopUp() const override { return m_popUp; }

    cHashedString<5> m_id;
    std::string m_name;
    std::vector<std::string>& m_log;
    bool m_popUp;
    bool m_blocksUpdates;
    bool m_blocksRenders;
    bool m_closeInUpdate = false;
};

// Collects the ids of removed screens for as long as it lives. The listener is declared after ids,
// so the vector exists before the listener does and is destroyed after it.
class cRemovedIds {
public:
    cRemovedIds() : m_listener(*this, &cRemovedIds::Handle) {}
    bool Handle(const cScreenRemovedEventData& event)
    {
        ids.push_back(event.m_screenID);
        return true;
    }
    std::vector<int> ids;
    cAutoEventListener m_listener;
};

// A character whose collision steps do nothing, enough to give port 0 a hero in the cursor test.
class CTestHero : public CCharacter {
public:
    void handleCollisionDetection(float /*dt*/, bool /*noGravity*/) override {}
    void collisionDetection(CVector& /*move*/, float /*dt*/) override {}
};

// Builds a bare game with an event manager and a screen manager, and registers seven logging
// screens without putting one on a stack. Tests arrange the stacks with layOut or push, act on the
// manager, and then read the log through taken or frameRenders.
class ScreenManagerTest : public talvo_test::TalvoTest {
protected:
    void SetUp() override
    {
        TalvoTest::SetUp();
        // The controllers are globals and would carry state over from another test.
        for (SController& controller : gController) {
            controller.resetState();
        }
        game = new CGame;
        game->m_eventManager = new cEventManager;
        game->m_screenManager = new cScreenManager;
        manager = game->m_screenManager;
        for (const char* name : {"gameplay", "hud", "p0", "p0modal", "p1modal"}) {
            screens.push_back(add(new cLogScreen(name, log)));
        }
        // dialog is a pop-up that blocks updates; cover is not a pop-up and blocks only drawing.
        dialog = add(new cLogScreen("dialog", log, true, true));
        cover = add(new cLogScreen("cover", log, false, false, true));
        // Two views, so that the screens of players 0 and 1 are both drawn.
        gGameViewCount = 2;
    }

    void TearDown() override
    {
        gGameViewCount = 0;
        // The cursor test puts a hero of its own here, a local that is gone by now, so the global
        // list has to let go of it before another test runs.
        gHeroList[0].SetHeroCharacter(nullptr);
        // The screen manager goes first, while the event manager that carries its removal events
        // still exists. The pointers are cleared so that deleting the game does not find a freed
        // manager.
        delete game->m_screenManager;
        game->m_screenManager = nullptr;
        delete game->m_eventManager;
        game->m_eventManager = nullptr;
        delete game;
        for (SController& controller : gController) {
            controller.resetState();
        }
        TalvoTest::TearDown();
    }

    cLogScreen* add(cLogScreen* screen)
    {
        // Registering hands the screen over: nothing in this fixture deletes it.
        manager->RegisterScreen(screen);
        return screen;
    }

    void push(cLogScreen* screen, bool modal, int player) { manager->PushScreen(screen->m_id, modal, player); }

    // The lines logged by a step, and the log emptied.
    std::vector<std::string> taken()
    {
        // Swapping empties the log in the same step, so the next check sees only what came after
        // this one.
        std::vector<std::string> lines;
        lines.swap(log);
        return lines;
    }

    // Plays the part of the back end: the manager fills a display list, then the 2D callbacks run
    // in list order. The log is emptied in between, so the result holds only what the callbacks
    // wrote, and lines not taken before this call are lost.
    std::vector<std::string> frameRenders()
    {
        CDisplayList list;
        list.reset();
        manager->AddToDisplayList(list);
        log.clear();
        for (int i = 0; i < list.getNode2DCount(); ++i) {
            SDisplayListCallbackInfo2D info = {list.getNode2D(i), &list, nullptr};
            list.getNode2D(i)->callback(&info);
        }
        return taken();
    }

    // The standard level layout: gameplay at the base, the HUD over it, player screens.
    void layOut()
    {
        // Player -1 stands for the global stacks. The result is gameplay as the one global modal
        // screen, hud as a global non-modal one, p0 and p0modal with player 0, and p1modal with
        // player 1. The activation lines this causes are dropped at the end.
        manager->SetBaseModalScreen(screens[0]->m_id, -1);
        push(screens[1], false, -1);
        push(screens[2], false, 0);
        push(screens[3], true, 0);
        push(screens[4], true, 1);
        log.clear();
    }

    CGame* game = nullptr;
    cScreenManager* manager = nullptr;
    std::vector<std::string> log;
    std::vector<cLogScreen*> screens;
    cLogScreen* dialog = nullptr;
    cLogScreen* cover = nullptr;
};

TEST_F(ScreenManagerTest, ABlockingTopUpdatesAloneButEveryScreenDrawsAndItTakesTheButtons)
{
    layOut();
    manager->Update(0.1f);
    // gameplay is the top global modal screen and does not block, so the rest get their turn after
    // it: the global non-modal hud, then the players' screens.
    EXPECT_EQ(taken(), (std::vector<std::string>{"gameplay update", "hud update", "p0 update", "p0modal update",
                                                 "p1modal update"}));
    EXPECT_FALSE(manager->GlobalModalBlockingUpdates());
    EXPECT_TRUE(manager->HandleButtonPress(0, 17, eGameButtonState_Down));
    EXPECT_EQ(taken(), (std::vector<std::string>{"gameplay button 0 17 1"})) << "the global top first";

    push(dialog, true, -1);
    EXPECT_EQ(taken(), (std::vector<std::string>{"dialog on"})) << "a pop-up leaves the gameplay screen active";
    EXPECT_TRUE(manager->ShouldPauseGame());
    EXPECT_TRUE(manager->GlobalModalBlockingUpdates());
    manager->Update(0.1f);
    EXPECT_EQ(taken(), (std::vector<std::string>{"dialog update"}));
    // Blocking updates does not block drawing. The list runs from the players' screens over the
    // hud to the global modal screens, with the top one last.
    EXPECT_EQ(frameRenders(), (std::vector<std::string>{"p0 render", "p0modal render", "p1modal render", "hud render",
                                                        "gameplay render", "dialog render"}));
    manager->HandleButtonPress(1, 24, eGameButtonState_Released);
    EXPECT_EQ(taken(), (std::vector<std::string>{"dialog button 1 24 2"}));

    // A frozen top blocks no updates but still takes the buttons.
    dialog->m_state = 7;
    EXPECT_FALSE(manager->GlobalModalBlockingUpdates());
    manager->Update(0.1f);
    // gameplay is not among the four: of the global modal screens only the top is updated, and
    // that is the frozen dialog.
    EXPECT_EQ(taken().size(), 4u) << "hud and the three player screens";

    // Without global modal screens the player's modal top decides; a player without one answers false.
    manager->ClearAllScreens(true, -1);
    EXPECT_TRUE(manager->HandleButtonPress(0, 25, eGameButtonState_Up));
    // There is just this one line, so clearing the global modal screens did not tell gameplay or
    // dialog that they are off.
    EXPECT_EQ(taken(), (std::vector<std::string>{"p0modal button 0 25 0"}));
    EXPECT_FALSE(manager->HandleButtonPress(2, 25, eGameButtonState_Up));
    EXPECT_FALSE(manager->HandleButtonPress(9, 25, eGameButtonState_Up));

    // A top that blocks rendering leaves only the global modal screens drawn.
    manager->SetBaseModalScreen(screens[0]->m_id, -1);
    push(cover, true, -1);
    // Unlike the pop-up, cover switches off the screen below it, and removing it further down
    // switches that screen on again.
    EXPECT_EQ(taken(), (std::vector<std::string>{"gameplay on", "gameplay off", "cover on"}));
    EXPECT_EQ(frameRenders(), (std::vector<std::string>{"gameplay render", "cover render"}));
    manager->RemoveScreenFromStack(cover->m_id, true, -1);
    EXPECT_EQ(taken(), (std::vector<std::string>{"cover off", "gameplay on"}));

    // Player screens draw only for players with a game view.
    gGameViewCount = 1;
    EXPECT_EQ(frameRenders(), (std::vector<std::string>{"p0 render", "p0modal render", "hud render",
                                                        "gameplay render"}));
    // Editor mode draws no screen.
    CEntity::editorMode = true;
    EXPECT_TRUE(frameRenders().empty());
    // The flag is static and would otherwise stay set for the tests that follow.
    CEntity::editorMode = false;
}

TEST_F(ScreenManagerTest, ClosingScreensLeaveAfterThePassFrozenOnesStay)
{
    layOut();
    cRemovedIds removed;
    // Closing is set before the update here, so a single Update is enough to remove the screen.
    screens[1]->m_state = iScreen::eState_Closing;
    const std::vector<std::string> drawn = frameRenders();
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "hud render"), 0) << "a closing screen is not drawn";
    manager->Update(0.1f);
    EXPECT_FALSE(manager->IsScreenOnStack(screens[1]->m_id, false, -1));
    EXPECT_EQ(removed.ids, (std::vector<int>{static_cast<int>(screens[1]->m_id.getHash())}));

    // Closing inside its own update: undrawn at once, gone in the next frame's pass.
    screens[2]->m_closeInUpdate = true;
    // The removal in a frame does not act on a state set by that same frame's update, so p0 is
    // still on its stack after this call and needs one more.
    manager->Update(0.1f);
    EXPECT_TRUE(manager->IsScreenOnStack(screens[2]->m_id, false, 0));
    const std::vector<std::string> after = frameRenders();
    EXPECT_EQ(std::count(after.begin(), after.end(), "p0 render"), 0);
    manager->Update(0.1f);
    EXPECT_FALSE(manager->IsScreenOnStack(screens[2]->m_id, false, 0));

    // The same for the top of a player's modal list, which may close itself.
    screens[3]->m_closeInUpdate = true;
    manager->Update(0.1f);
    EXPECT_TRUE(manager->IsScreenOnStack(screens[3]->m_id, true, 0));
    manager->Update(0.1f);
    EXPECT_FALSE(manager->IsScreenOnStack(screens[3]->m_id, true, 0));

    // A frozen screen stays, neither updated nor drawn.
    screens[4]->m_state = 3;
    log.clear();
    manager->Update(0.1f);
    // Two updates, because a screen that closed itself would need that many to leave.
    manager->Update(0.1f);
    EXPECT_TRUE(manager->IsScreenOnStack(screens[4]->m_id, true, 1));
    for (const std::string& line : taken()) {
        EXPECT_EQ(line.find("p1modal"), std::string::npos) << line;
    }
    const std::vector<std::string> frozen = frameRenders();
    EXPECT_EQ(std::count(frozen.begin(), frozen.end(), "p1modal render"), 0);
    // The three are hud, p0 and p0modal; the frozen p1modal sent no event.
    EXPECT_EQ(removed.ids.size(), 3u);
}

TEST_F(ScreenManagerTest, CursorsEaseTowardThePointer)
{
    CTestHero hero;
    gHeroList[0].SetHeroCharacter(&hero);
    SController& controller = gController[0];
    controller.kind = kControllerRemote;
    controller.pointerValid[0] = controller.pointerValid[1] = controller.pointerValid[2] = 1;
    // The reverse of the mapping to pixels, (axis + 1) * 320, so the pointer stands at x = 100. A
    // y axis of 0 is the middle of the screen, 240.
    controller.axis[kAxisPointerX] = 100.0f / 320.0f - 1.0f;
    controller.axis[kAxisPointerY] = 0.0f;
    manager->m_drawPointers = true;
    float x = 0.0f;
    float y = 0.0f;
    manager->GetPointerLocation(0, x, y);
    // Before the first update the cursor is reported off screen.
    EXPECT_FLOAT_EQ(x, -500.0f);
    manager->Update(0.1f);
    manager->GetPointerLocation(0, x, y);
    // An update covers three quarters of the way to the target: 0.75 * 100 + 0.25 * 0 = 75, and
    // 0.75 * 240 = 180 for y. The numbers show that this first step starts from 0, not from the
    // -500 reported before it.
    EXPECT_FLOAT_EQ(x, 75.0f);
    EXPECT_FLOAT_EQ(y, 180.0f);
    manager->Update(0.1f);
    manager->GetPointerLocation(0, x, y);
    // 0.75 * 100 + 0.25 * 75 = 93.75, so the cursor closes in on 100 without jumping to it.
    EXPECT_FLOAT_EQ(x, 93.75f);
    EXPECT_EQ(manager->GetPointerSprite(0)->GetTint(), 0xFFFFFFFFu);
    // Without a reading the cursor heads off screen.
    controller.pointerValid[0] = 0;
    // Clearing the first of the three flags is enough to lose the reading. The target is then
    // -500, and one step from 93.75 ends at about -351.6.
    manager->Update(0.1f);
    manager->GetPointerLocation(0, x, y);
    EXPECT_FLOAT_EQ(x, 0.75f * -500.0f + 0.25f * 93.75f);
    // A switched-off pointer hides its cursor; port 1 has no hero and is left alone.
    manager->SetPointerActive(0, false);
    EXPECT_FALSE(controller.isPointerOn());
    manager->Update(0.1f);
    EXPECT_EQ(manager->GetPointerSprite(0)->GetTint(), 0u);
    EXPECT_EQ(manager->GetPointerSprite(1)->GetTint(), 0xFFFFFFFFu);
    // Player numbers beyond the ports still get an answer: false for 7, and the off-screen -500
    // for 9.
    EXPECT_FALSE(manager->IsPointerActive(7));
    manager->GetPointerLocation(9, x, y);
    EXPECT_FLOAT_EQ(x, -500.0f);
    // The cursor node is the last the manager adds.
    CDisplayList list;
    list.reset();
    manager->AddToDisplayList(list);
    // No screen is on a stack in this test, so the single node is the cursors' own. It is added
    // although player 0's pointer is off at this point.
    ASSERT_EQ(list.getNode2DCount(), 1);
    EXPECT_EQ(list.getNode2D(0)->layer, 10000);
    // The controller is a global, so its pointer is switched on again and later tests do not start
    // with it off.
    manager->SetPointerActive(0, true);
}

TEST_F(ScreenManagerTest, ADuplicateIdIsRefusedAndStaysItsCallers)
{
    cLogScreen* const first = add(new cLogScreen("twin", log));
    // This one is a local, so a manager that kept or freed a refused screen would end up deleting
    // memory that did not come from new.
    cLogScreen second("twin", log);
    EXPECT_FALSE(manager->RegisterScreen(&second));
    EXPECT_EQ(manager->GetScreenByScreenID(second.m_id), first);
    second.vCacheTextures();
    EXPECT_EQ(log.back(), "twin cache") << "the caller's screen is whole";
}

TEST_F(ScreenManagerTest, NANDErrorDialogKinds)
{
    cNANDErrorDialogScreen* nand = new cNANDErrorDialogScreen;
    manager->RegisterScreen(nand);
    layOut();
    cRemovedIds removed;
    manager->PushNANDErrorScreen(cScreenManager::eNANDError_NoSpace);
    EXPECT_TRUE(manager->IsScreenOnStack(nand->s_screenID, true, -1));
    // The manager turns its error into the dialog's kind: no space gives 4, the sized form 3 and
    // corrupted 1.
    EXPECT_EQ(nand->GetKind(), 4);
    // The dialog is already up, so this push and the next only change its kind. A second entry
    // would still be on the stack after the single removal below.
    manager->PushNANDErrorScreen(cScreenManager::eNANDError_NoSpaceSized);
    EXPECT_EQ(nand->GetKind(), 3) << "only the text changes";
    manager->PushNANDErrorScreen(cScreenManager::eNANDError_Corrupted);
    EXPECT_EQ(nand->GetKind(), 1);
    manager->RemoveScreenFromStack(nand->s_screenID, true, -1);
    EXPECT_FALSE(manager->IsScreenOnStack(nand->s_screenID, true, -1)) << "it was pushed once";
    // Caching starts with the cursors, whose picture this disc does not have.
    EXPECT_EXIT(manager->CacheTextures(), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Couldn't load sprite texture:  'ui.reticle_menu.tga'");
}

// --- Script functions ---------------------------------------------------------------------------------

class ScreenScriptTest : public ScreenManagerTest {
protected:
    void SetUp() override
    {
        ScreenManagerTest::SetUp();
        // The two initClass calls make the native functions available to findExport, so they have
        // to come before the first call.
        CDataBag::initClass();
        ScreenManagerGlobals::initClass();
    }

    // Calls a native function as a script would: it is found by its full signature, its 32-bit
    // address is turned back into a pointer, and one array serves both directions. frame[0]
    // receives the result and the arguments start at frame[1]. For an unknown key the assertion
    // returns from this helper only, and the caller goes on with its frame unchanged.
    static void call(const char* key, u32* frame)
    {
        const TalvoExport* entry = TalvoVirtualMachine::findExport(key);
        ASSERT_NE(entry, nullptr) << key;
        reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(entry->value)))(frame);
    }

    // The script string belongs to this helper, which releases it once the native function has
    // returned. The id is a plain number in frame[0], so it can be read after the release.
    static u32 idOf(const char* name)
    {
        u32 frame[2] = {0, talvoNewString(name)};
        call("int getScreenIDFromName(string)", frame);
        talvoReleaseString(frame[1]);
        return frame[0];
    }
};

TEST_F(ScreenScriptTest, QueriesAndMessagesByScreenId)
{
    layOut();
    EXPECT_EQ(idOf("hud"), cHashedString<5>("hud").getHash());
    // The last slot is the modal flag: 0 asks about the non-modal stack, where layOut put hud.
    u32 global[3] = {0, idOf("hud"), 0};
    call("bool isScreenIDOnGlobalStack(int,bool)", global);
    EXPECT_EQ(global[0], 1u);
    u32 player[4] = {0, idOf("p1modal"), 1, 1};
    call("bool isScreenIDOnPlayerStack(int,int,bool)", player);
    EXPECT_EQ(player[0], 1u);
    // The result slot starts at 1, so the 0 expected below must have been written by the native
    // function.
    u32 outside[4] = {1, idOf("p1modal"), 5, 1};
    call("bool isScreenIDOnPlayerStack(int,int,bool)", outside);
    EXPECT_EQ(outside[0], 0u) << "player 5 has no stack";

    // A script's bag lies in script memory; anything else is refused and nothing is sent.
    CDataBag& bag = *talvo_test::scriptMemoryBag();
    bag.setInt("Value", 7);
    // dialog is on no stack here. Being registered is enough to receive the message, and it
    // answers true because Value is 7.
    u32 message[3] = {0, idOf("dialog"), toAddress32(&bag)};
    call("bool sendScreenMessage(int,@CDataBag)", message);
    EXPECT_EQ(message[0], 1u);
    CDataBag native;
    // 9 is no bool result, so finding it unchanged afterwards shows that the native function gave
    // up without writing an answer.
    u32 refused[3] = {9, idOf("dialog"), toAddress32(&native)};
    call("bool sendScreenMessage(int,@CDataBag)", refused);
    EXPECT_EQ(refused[0], 9u);
    EXPECT_EQ(TalvoVirtualMachine::nativeFunctionExceptionCode, eProcessTick_NativeFailure);
    // The failure is kept in statics of the virtual machine, so it is cleared before another test
    // can meet it.
    TalvoVirtualMachine::nativeFunctionExceptionCode = 0;
    TalvoVirtualMachine::nativeFunctionExceptionMessage.empty();
}

TEST_F(ScreenScriptTest, BadIdsAndBagsStopWithTheirMessages)
{
    // These errors end the whole process, so the checks run the calls in child processes and
    // compare the exit code and the printed message.
    EXPECT_EXIT(idOf("cNoSuchScreen"), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Invalid screen name requested by getScreenIDFromName!");
    // 1234 is not the id of a registered screen. Such an id stops the program instead of being
    // answered with false.
    u32 global[3] = {0, 1234, 0};
    EXPECT_EXIT(call("bool isScreenIDOnGlobalStack(int,bool)", global),
                testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Invalid screen name requested by isScreenIDOnGlobalStack!");
    u32 player[4] = {0, 1234, 0, 0};
    EXPECT_EXIT(call("bool isScreenIDOnPlayerStack(int,int,bool)", player),
                testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Invalid screen name requested by isScreenIDOnPlayerStack!");
    // The id is valid here, so only the missing bag can stop the call. The case after it turns
    // this round, with a real bag and an unknown id.
    u32 noBag[3] = {0, cHashedString<5>("hud").getHash(), 0};
    EXPECT_EXIT(call("bool sendScreenMessage(int,@CDataBag)", noBag), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Attempted to send a NULL data bag as a screen message!");
    CDataBag& bag = *talvo_test::scriptMemoryBag();
    u32 unknown[3] = {0, 1234, toAddress32(&bag)};
    EXPECT_EXIT(call("bool sendScreenMessage(int,@CDataBag)", unknown), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Invalid screen ID sent to sendScreenMessage!");
    // Goes straight to the manager, past the script function: the manager checks the id itself and
    // stops with its own message.
    EXPECT_EXIT(manager->SendScreenDataBagMessage(cHashedString<5>("nothing"), bag),
                testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Invalid screen ID attempted to get sent a data bag message!");
}

}  // namespace

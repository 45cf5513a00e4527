// The game's script-visible events through bags, the screen manager hearing the stack events, and the
// game object's creation order.
#include "anim/da_rirovedev.h"
#include "cooking/actor_movement_manager.h"
#include "script/events/game_events.h"
#include "tests/script/event_test_support.h"
#include "tests/support/disc_folder.h"
#include "ui/screens/screen.h"
#include "ui/screens/screen_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using event_test::EventScriptTest;

using event_test::roundTrip;

TEST(GameEventsTest, FieldsRoundTripUnderTheirKeys)
{
    // An event read from a bag takes only live objects: the actors are real ones.
    CActor actor;
    CActor otherActor;
    CDARirovedev character;
    CActor* const kActor = &actor;
    CActor* const kOtherActor = &otherActor;
    CDARirovedev* const kCharacter = &character;
    {
        cAnimationStoppedEvent source;
        source.m_character = kCharacter;
        source.m_animationName = "wave";
        cAnimationStoppedEvent loaded;
        CDataBag bag;
        // roundTrip stores the source's fields in the bag, detaches the source and lets loaded
        // read them back, so values that match came through the bag.
        roundTrip(source, loaded, bag);
        EXPECT_EQ(loaded.m_character, kCharacter);
        EXPECT_STREQ(loaded.m_animationName, "wave");
        EXPECT_EQ(bag.getSize(), 2);
    }
    {
        CDataBag bag;
        cPhysicsObjectSleepEvent loaded;
        // The default is true, so the false expected below can only have come from the bag.
        EXPECT_TRUE(loaded.m_isNowAsleep);
        roundTrip(cPhysicsObjectSleepEvent(kActor, false), loaded, bag);
        EXPECT_EQ(loaded.m_physicsObject, kActor);
        EXPECT_FALSE(loaded.m_isNowAsleep);
        // Reads the bag by the key itself, which the round trip alone would not pin down: writer
        // and reader could agree on any other key.
        EXPECT_EQ(bag.getActor("PhysicsObject"), kActor);
    }
    {
        CDataBag bag;
        cPushScreenPlayerStackEventData loaded;
        roundTrip(cPushScreenPlayerStackEventData(true, 1234, 2), loaded, bag);
        EXPECT_TRUE(loaded.m_modal);
        EXPECT_EQ(loaded.m_screenID, 1234);
        EXPECT_EQ(loaded.m_playerIndex, 2);
        EXPECT_TRUE(bag.getBool("Modal"));
        EXPECT_EQ(bag.getInt("PlayerIndex"), 2);
    }
    {
        CDataBag bag;
        cRemoveScreenGlobalStackEventData loaded;
        roundTrip(cRemoveScreenGlobalStackEventData(true, -9), loaded, bag);
        EXPECT_TRUE(loaded.m_modal);
        EXPECT_EQ(loaded.m_screenID, -9);
        EXPECT_EQ(bag.getSize(), 2);
    }
    {
        CDataBag bag;
        cScreenRemovedEventData loaded;
        roundTrip(cScreenRemovedEventData(55), loaded, bag);
        EXPECT_EQ(loaded.m_screenID, 55);
        EXPECT_EQ(bag.getSize(), 1);
    }
    {
        // Only the player's index, the camera path and the transition time travel.
        cViewModeChangeEventData source;
        // Fields that stay behind get values other than their defaults too, so the null, -1 and
        // null checked in loaded show that they were not carried.
        source.m_player = kCharacter;
        source.m_viewMode = 14;
        source.m_cameraPath = kActor;
        source.m_lookAt = kOtherActor;
        source.m_pathSpeed = 2.0f;
        source.m_transitionTime = 0.5f;
        source.m_playerIndex = 1;
        cViewModeChangeEventData loaded;
        CDataBag bag;
        roundTrip(source, loaded, bag);
        EXPECT_EQ(bag.getSize(), 3);
        EXPECT_EQ(loaded.m_playerIndex, 1);
        EXPECT_EQ(loaded.m_cameraPath, kActor);
        EXPECT_EQ(loaded.m_transitionTime, 0.5f);
        EXPECT_EQ(loaded.m_player, nullptr);
        EXPECT_EQ(loaded.m_viewMode, -1);
        EXPECT_EQ(loaded.m_lookAt, nullptr);
    }
}

// Screen without drawing or textures that writes each activation change to a log shared by the
// screens of a test. The order of the lines is what the stack test compares.
class cTestScreen : public iScreen {
public:
    cTestScreen(const char* name, std::vector<std::string>& log, bool popUp = false)
        : m_id(name), m_name(name), m_log(log), m_popUp(popUp)
    {
    }

    const cHashedString<5>& vGetID() const override { return m_id; }
    void vCacheTextures() override {}
    void vUpdateScreen(float) override {}
    void vRenderScreen() override {}
    void vSetActive(bool active) override { m_log.push_back(m_name + (active ? " on" : " off")); }
    bool vIsPopUp() const override { return m_popUp; }

    cHashedString<5> m_id;
    std::string m_name;
    std::vector<std::string>& m_log;
    bool m_popUp;
};

// Records what a native listener of a game event received.
class cSleepWatcher {
public:
    cSleepWatcher() : m_listener(*this, &cSleepWatcher::Handle) {}

    bool Handle(const cPhysicsObjectSleepEvent& event)
    {
        m_object = event.m_physicsObject;
        m_asleep = event.m_isNowAsleep;
        ++m_calls;
        return true;
    }

    CActor* m_object = nullptr;
    bool m_asleep = true;
    int m_calls = 0;
    // Declared last, so the fields Handle writes are set up before the listener can be called, and
    // the listener goes first on destruction.
    cAutoEventListener m_listener;
};

using GameObjectEventsTest = EventScriptTest;

TEST_F(GameObjectEventsTest, InitCreatesTheManagersAndRegistersTheGameEvents)
{
    // init creates event managers of its own, so the fixture's go first. The pointers are nulled
    // because TearDown deletes them again, which does nothing for null.
    delete scriptEvents;
    delete bus;
    scriptEvents = nullptr;
    bus = nullptr;
    TempDiscFolder folder;
    folder.write("data/pointValues.txt", "<Perfect>500</Perfect>");
    ASSERT_TRUE(game->init());
    EXPECT_EQ(cEventManager::m_Instance, game->m_eventManager);
    EXPECT_EQ(cScriptEventManager::m_instance, game->m_scriptEventManager);
    ASSERT_NE(game->m_screenManager, nullptr);
    ASSERT_NE(game->m_reticleHistory, nullptr);
    const char* const names[] = {"AnimationStopped",      "PushScreenGlobalStack", "RemoveScreenGlobalStack",
                                 "PushScreenPlayerStack", "RemoveScreenPlayerStack", "ScreenRemoved",
                                 "PhysicsObjectSleepEvent", "CameraChangeEvent",     "ActorCollideEvent",
                                 "Splash",                "ClockSeconds",          "GatherEvent",
                                 "KnobReleaseEvent",      "CookingMeterEndEvent",  "CookingMeterStatusEvent"};
    for (const char* name : names) {
        EXPECT_TRUE(game->m_scriptEventManager->IsEventRegistered(cHashedString<0>(name))) << name;
    }
    // The screen manager listens to the four stack requests; the script event manager, the
    // metronome and every actor mover to level exit.
    EXPECT_EQ(game->m_eventManager->GetListenerCount(cPushScreenGlobalStackEventData::s_EventID), 1);
    EXPECT_EQ(game->m_eventManager->GetListenerCount(cRemoveScreenPlayerStackEventData::s_EventID), 1);
    EXPECT_EQ(game->m_eventManager->GetListenerCount(cLevelExitEvent::s_EventID),
              2 + cActorMovementManager::kMaxMovers);

    // A script's bag raising the sleep event delivers its own flag, not the default; an actor the bag
    // names reaches the listeners only while it is a live one.
    cSleepWatcher watcher;
    CDataBag bag;
    {
        // The actor lives only in this block, while the bag outlives it and still names it for the
        // second trigger.
        CActor actor;
        bag.setActor("PhysicsObject", &actor);
        bag.setBool("IsNowAsleep", false);
        game->m_scriptEventManager->TriggerFromBag(cPhysicsObjectSleepEvent::s_EventID, bag, nullptr);
        // Already 1 on return: TriggerFromBag delivers at once rather than queueing the event.
        EXPECT_EQ(watcher.m_calls, 1);
        EXPECT_EQ(watcher.m_object, &actor);
        EXPECT_FALSE(watcher.m_asleep);
    }
    // Same bag, dead actor: the event is still delivered, but with null in place of a dangling
    // pointer.
    game->m_scriptEventManager->TriggerFromBag(cPhysicsObjectSleepEvent::s_EventID, bag, nullptr);
    EXPECT_EQ(watcher.m_calls, 2);
    EXPECT_EQ(watcher.m_object, nullptr);
    // The watcher lives until the end of the test, beyond the event manager that kill removes, so
    // it lets go of the manager first.
    watcher.m_listener.Unregister();

    game->kill();
    EXPECT_EQ(cEventManager::m_Instance, nullptr);
    EXPECT_EQ(cScriptEventManager::m_instance, nullptr);
    EXPECT_EQ(game->m_screenManager, nullptr);
    EXPECT_EQ(game->m_reticleHistory, nullptr);
}

class ScreenManagerEventsTest : public EventScriptTest {
protected:
    void SetUp() override
    {
        EventScriptTest::SetUp();
        // TriggerFromBag goes by the event's id, so the types that raise is used with are
        // registered here. The player removal event is not, and no test below raises it.
        scriptEvents->RegisterEvent<cPushScreenGlobalStackEventData>();
        scriptEvents->RegisterEvent<cRemoveScreenGlobalStackEventData>();
        scriptEvents->RegisterEvent<cPushScreenPlayerStackEventData>();
        manager = new cScreenManager;
        manager->RegisterScreen(new cTestScreen("cGameplayScreen", log));
        manager->RegisterScreen(new cTestScreen("cPauseScreen", log));
        manager->RegisterScreen(new cTestScreen("cErrorDialogScreen", log, true));
    }

    void TearDown() override
    {
        // The manager listens on the bus that the base TearDown deletes, so it has to go first.
        delete manager;
        EventScriptTest::TearDown();
    }

    // Screen ids travel as int in the bag, made from the same cHashedString<5> that the screens
    // use; event names use cHashedString<0> instead.
    static int idOf(const char* name) { return static_cast<int>(cHashedString<5>(name).getHash()); }

    // The global events carry no player.
    static constexpr int kNoPlayer = -1000;

    // Raises an event the way a script does, through a bag instead of a native event object.
    // ASSERT_TRUE leaves only this helper on failure, and the calling test goes on.
    template <typename E>
    void raise(const char* screen, bool modal, int player = kNoPlayer)
    {
        CDataBag bag;
        bag.setBool("Modal", modal);
        bag.setInt("ScreenID", idOf(screen));
        // Tests pass -1 and 0 as indices on purpose, so "no player" needs a value apart from them;
        // the key is then left out of the bag.
        if (player != kNoPlayer) {
            bag.setInt("PlayerIndex", player);
        }
        ASSERT_TRUE(scriptEvents->TriggerFromBag(E::s_EventID, bag, nullptr));
    }

    cScreenManager* manager = nullptr;
    std::vector<std::string> log;
};

// Counts the "ScreenRemoved" notices and the id each carried.
class cRemovedWatcher {
public:
    cRemovedWatcher() : m_listener(*this, &cRemovedWatcher::Handle) {}

    bool Handle(const cScreenRemovedEventData& event)
    {
        m_ids.push_back(event.m_screenID);
        return true;
    }

    std::vector<int> m_ids;
    cAutoEventListener m_listener;
};

TEST_F(ScreenManagerEventsTest, StackEventsFromBagsMoveScreens)
{
    cRemovedWatcher removed;
    raise<cPushScreenGlobalStackEventData>("cGameplayScreen", true);
    EXPECT_TRUE(manager->IsScreenOnStack(cHashedString<5>("cGameplayScreen"), true, -1));
    EXPECT_FALSE(manager->ShouldPauseGame());
    // A pop-up leaves the screen below active, and a second modal screen pauses the game.
    raise<cPushScreenGlobalStackEventData>("cErrorDialogScreen", true);
    EXPECT_TRUE(manager->ShouldPauseGame());
    raise<cRemoveScreenGlobalStackEventData>("cErrorDialogScreen", true);
    EXPECT_FALSE(manager->ShouldPauseGame());
    // A full modal screen covers the one below and hands back on leaving.
    raise<cPushScreenGlobalStackEventData>("cPauseScreen", true);
    raise<cRemoveScreenGlobalStackEventData>("cPauseScreen", true);
    // The dialog's two lines stand together with none for the gameplay screen between them, as a
    // pop-up does not deactivate what lies below. For the pause screen, the one below goes off
    // before the new one comes on, and returns after that goes off.
    EXPECT_EQ(log, (std::vector<std::string>{"cGameplayScreen on", "cErrorDialogScreen on", "cErrorDialogScreen off",
                                             "cGameplayScreen off", "cPauseScreen on", "cPauseScreen off",
                                             "cGameplayScreen on"}));
    // Only screens that left the stack are announced; the gameplay screen was merely covered, so
    // its "off" brings no notice.
    EXPECT_EQ(removed.m_ids, (std::vector<int>{idOf("cErrorDialogScreen"), idOf("cPauseScreen")}));
    raise<cPushScreenPlayerStackEventData>("cPauseScreen", false, 3);
    // Player 3 uses the last of the four stacks, 0 to 3. The check for player 2 shows that the
    // push did not reach another player's stack.
    EXPECT_TRUE(manager->IsScreenOnStack(cHashedString<5>("cPauseScreen"), false, 3));
    EXPECT_FALSE(manager->IsScreenOnStack(cHashedString<5>("cPauseScreen"), false, 2));
    // The game's own pause flag pauses as well.
    GAME_Pause(true);
    EXPECT_TRUE(manager->ShouldPauseGame());
    GAME_Pause(false);
}

TEST_F(ScreenManagerEventsTest, UnknownScreensAndPlayersStop)
{
    EXPECT_EXIT(raise<cPushScreenGlobalStackEventData>("cNoSuchScreen", true),
                testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Invalid screen ID attempted to be pushed onto the global screen stack!");
    // Index -1 belongs to no stack, yet it stops on the unknown screen as index 0 does, unlike the
    // indices from 4 up in the next test.
    for (const int player : {0, -1}) {
        EXPECT_EXIT(raise<cPushScreenPlayerStackEventData>("cNoSuchScreen", true, player),
                    testing::ExitedWithCode(sdk::os::kFatalExitCode),
                    "Invalid screen ID attempted to be pushed onto the player screen stack!")
            << player;
    }
}

TEST_F(ScreenManagerEventsTest, PlayersOutsideTheFourStacksAreIgnored)
{
    // 4 is the first index past the stacks 0 to 3. The screen is a registered one, so the fatal
    // unknown-screen case is not in play.
    for (const int player : {4, 7, 1000}) {
        raise<cPushScreenPlayerStackEventData>("cPauseScreen", true, player);
        // The raise above still asserts success: the event goes out, and the manager is what
        // ignores it. The query has to take the same out-of-range index and answer false.
        EXPECT_FALSE(manager->IsScreenOnStack(cHashedString<5>("cPauseScreen"), true, player));
    }
    // A push would have activated the screen and left "cPauseScreen on" here.
    EXPECT_TRUE(log.empty()) << "no screen was pushed";
}

}  // namespace

// The pointer interaction manager: two chefs looking down +z at crates in the level scripts' groups,
// their remotes pointing through the controller records, their buttons and the movies' commands as
// events and calls; what the manager raises is logged in order.
#include "tests/entity/test_classes.h"

#include "anim/da_rirovedev.h"
#include "cooking/engine_utils.h"
#include "cooking/interaction/input_events.h"
#include "cooking/interaction/interact_manager.h"
#include "cooking/interaction/interactions.h"
#include "entity/actor_group.h"
#include "foundation/core/address.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/strings/engine_string.h"
#include "game/actionscript_bindings.h"
#include "game/game.h"
#include "game/game_view_qv.h"
#include "kits/swf/gameswf.h"
#include "platform/input/controller.h"
#include "platform/input/controls.h"
#include "script/builtins/native_frame.h"
#include "script/events/common_events.h"
#include "script/events/data_bag.h"
#include "script/events/event_manager.h"
#include "sdk/os/os_host.h"
#include "sdk/pad/pad_host.h"
#include "tests/support/sets/set_loading.h"
#include "tools/lib/material/material_writer.h"
#include "tools/lib/set/bst_writer.h"
#include "ui/screens/screen_manager.h"
#include "world/portal_set.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// kGrab and kInteract go into the m_control of a button event, kDown and kReleased into its
// m_state; button() puts them together.
constexpr int kGrab = 18;
constexpr int kInteract = 17;
constexpr int kDown = 1;
constexpr int kReleased = 2;

// A crate of 2 ft the pointer ray can meet.
class CTestCrate : public CActor {
public:
    CTestCrate()
    {
        lBoundingBox = CBoundingBox3D(CVector(-1.0f, -1.0f, -1.0f), CVector(1.0f, 1.0f, 1.0f));
        // The box reaches 1 ft each way, so its corners lie at the square root of 3, about 1.73
        // ft, and a sphere of 1.75 just encloses it.
        boundingSphereRadius = 1.75f;
        // Picking skips actors without this flag; one test clears it to show that.
        flags |= kActorFlagCollidable;
    }
    bool collideWithMe(CCollisionInfo& query) override { return collideWithMyBoundingBox(query); }
};

// An interaction that counts its updates and its deletion.
class CCountingInteraction : public iInteraction {
public:
    // The manager deletes a registered interaction, and the destructor writes through m_deleted.
    // The counters are locals of a test, so the interactions have to end before the test body
    // does, by set-up or by a level exit.
    CCountingInteraction(int* updates, int* deleted) : iInteraction(0), m_updates(updates), m_deleted(deleted) {}
    ~CCountingInteraction() override { ++*m_deleted; }
    void vUpdateInteraction(float /*dt*/) override { ++*m_updates; }

    int* m_updates;
    int* m_deleted;
};

std::string actorName(const CActor* actor)
{
    // An event without an actor is logged as "null", so the expected lines can tell it from one
    // that names a crate.
    return actor != nullptr ? std::string(actor->getName()) : std::string("null");
}

// Every event the manager raises, as one line each.
class CEventLog {
public:
    // The parameter of each handler picks the event type it hears. Every handler has a slot of its
    // own, so a new one needs both a line here and a larger array.
    CEventLog()
    {
        m_listeners[0].Register(*this, &CEventLog::cursor);
        m_listeners[1].Register(*this, &CEventLog::over);
        m_listeners[2].Register(*this, &CEventLog::off);
        m_listeners[3].Register(*this, &CEventLog::grabBegin);
        m_listeners[4].Register(*this, &CEventLog::grabEnd);
        m_listeners[5].Register(*this, &CEventLog::interact);
        m_listeners[6].Register(*this, &CEventLog::nowhere);
        m_listeners[7].Register(*this, &CEventLog::nav);
        m_listeners[8].Register(*this, &CEventLog::press);
        m_listeners[9].Register(*this, &CEventLog::tip);
    }

    // The cursor is logged as its number. The tests expect 0 for the plain pointer, 1 off the
    // window, 2 over something that takes the held actor, 3 over a grabbable, 4 over a usable
    // actor, 5 while holding with no drop possible, and 6 without a pointer.
    bool cursor(const cCursorStatusEvent& e) { return add("Cursor " + std::to_string(e.m_player) + " " + std::to_string(e.m_currentCursor)); }
    bool over(const cOverInteractableEvent& e) { return add("Over " + std::to_string(e.m_player) + " " + actorName(e.m_target)); }
    bool off(const cOffInteractableEvent& e) { return add("Off " + std::to_string(e.m_player) + " " + actorName(e.m_target)); }
    bool grabBegin(const cActorGrabBeginEvent& e)
    {
        return add("GrabBegin " + std::to_string(e.m_player) + " " + actorName(e.m_target) + " [" +
                   static_cast<const char*>(e.m_movieTag) + "] [" + static_cast<const char*>(e.m_buttonName) + "]");
    }
    bool grabEnd(const cActorGrabEndEvent& e)
    {
        return add("GrabEnd " + std::to_string(e.m_player) + " " + actorName(e.m_target) + " onto " +
                   actorName(e.m_droppedOnto) + " [" + static_cast<const char*>(e.m_movieTag) + "] [" +
                   static_cast<const char*>(e.m_buttonName) + "]");
    }
    bool interact(const cActorInteractEvent& e) { return add("Interact " + std::to_string(e.m_player) + " " + actorName(e.m_target)); }
    bool nowhere(const cClickedNowhereEvent& e) { return add("ClickedNowhere " + std::to_string(e.m_player)); }
    bool nav(const cNavMenuEvent& e) { return add("NavMenu " + std::to_string(e.m_player) + " " + std::to_string(e.m_station)); }
    bool press(const cUIButtonPressEvent& e)
    {
        return add("UIButtonPress " + std::to_string(e.m_player) + " " + static_cast<const char*>(e.m_button));
    }
    bool tip(const cRecipeTipEvent& e)
    {
        return add("RecipeTip " + std::to_string(e.m_player) + " " + static_cast<const char*>(e.m_tipTag) + " " +
                   std::to_string(e.m_stationNumber));
    }

    // The lines since the last take, without the cursor statuses unless asked.
    std::vector<std::string> take(bool withCursor = false)
    {
        // Cursor lines are recognised by their beginning. All lines are cleared whether returned
        // or not, so a cursor status left out here cannot be asked for later.
        std::vector<std::string> result;
        for (const std::string& line : m_lines) {
            if (withCursor || line.rfind("Cursor", 0) != 0) {
                result.push_back(line);
            }
        }
        m_lines.clear();
        return result;
    }

private:
    bool add(const std::string& line)
    {
        m_lines.push_back(line);
        return true;
    }

    cAutoEventListener m_listeners[10];
    std::vector<std::string> m_lines;
};

typedef std::vector<std::string> Lines;

// One room around the chefs with a wall across z = 50 facing them.
std::string setWithAFarWall()
{
    SSetDesc set;
    set.materials.push_back(buildInlineMaterialRecord(stockMaterial(0)));
    SSetRoomDesc room;
    room.name = "Kitchen";
    // The lowest corner comes first, then the highest. From z = -10 to 60 the room holds both the
    // chefs at the origin and the wall at 50.
    const float box[6] = {-30, -12, -10, 30, 12, 60};
    std::copy(box, box + 6, room.box);
    SSetRenderPartDesc wall;
    wall.name = "wall";
    wall.materialIndex = 0;
    // The drawn mesh is one triangle only, while the collision tree below covers the whole wall
    // with two.
    wall.mesh = buildSetMesh({{-30, -12, 50}, {-30, 12, 50}, {30, -12, 50}}, 0xF800);
    room.renderParts.push_back(wall);
    SSetCollisionPartDesc part;
    part.name = "wall";
    std::copy(box, box + 6, part.box);
    room.collisionParts.push_back(part);
    // Both triangles are wound alike: the cross product of the first two edges is -1440 along z
    // for each, so both face back toward the chefs. The edge they share runs from (-30, 12) to
    // (30, -12), straight through the middle of the wall.
    STreeTriangle a;
    a.corners[0] = {-30, -12, 50};
    a.corners[1] = {-30, 12, 50};
    a.corners[2] = {30, -12, 50};
    STreeTriangle b;
    b.corners[0] = {30, 12, 50};
    b.corners[1] = {30, -12, 50};
    b.corners[2] = {-30, 12, 50};
    room.tree = buildTree({a, b});
    set.rooms.push_back(room);
    return buildSetFile(set);
}

// Two chefs share one spot and one direction, each with a full 640 by 480 view, and both remotes
// start at the centre of the screen. A test therefore begins with both players aiming at whatever
// stands on the z axis, and has to point one of them away if only the other should act.
class InteractManagerTest : public EntityRegistryTest {
protected:
    void SetUp() override
    {
        EntityRegistryTest::SetUp();
        TalvoVirtualMachine::init();
        CDARirovedev::initClass(gActorClassRegistry);
        initScratchMemory();
        ActionScript::Reset();
        game = new CGame;
        // The game only borrows the bus, which is a member of the fixture. TearDown takes the
        // pointer back before it deletes the game.
        game->m_eventManager = &bus;
        game->m_screenManager = new cScreenManager;
        CGame::SetNumPlayers(2);
        for (int p = 0; p < 2; ++p) {
            views[p].setWindow(0.0f, 0.0f, 640.0f, 480.0f);
            views[p].viewPosition = CVector(0.0f, 0.0f, 0.0f);
            views[p].viewOrientation = CEulerAngles(0.0f, 0.0f, 0.0f);
            // At this focal length the half width of the view equals the depth: a crate 8 ft to
            // the right at 10 ft lies at 8 / 10 = 0.8 of the way to the edge.
            views[p].focalLength = 18.0f;
            views[p].zoomMethod = eZoomHorizontal;
            gGameViewList[p] = &views[p];
            CDARirovedev* const chef = new CDARirovedev;
            chef->setName(p == 0 ? "Chef0" : "Chef1");
            chef->setLocalPlayerIndex(p);
            chef->gameView = &views[p];
            chefs[p] = chef;
            gHeroList[p].SetHeroCharacter(chef);
            SControls& controls = game->m_controls[p];
            // Player p uses port p, so the record that point() fills in gController[p] is that
            // player's own.
            controls.physicalPort = p;
            point(p, 320.0f, 240.0f);
        }
        gGameViewCount = 2;
        // The manager comes after the game, its bus and the players, which it works with. The log
        // is made last and so hears nothing of the set-up.
        interact = new cInteractManager;
        log = new CEventLog;
    }

    void TearDown() override
    {
        // This undoes SetUp from the end: the log, then the manager, then the actors and chefs
        // they refer to. Each hero entry is cleared before its chef is deleted, so that it never
        // names a dead one.
        delete log;
        delete interact;
        for (CActor* actor : actors) {
            delete actor;
        }
        for (int p = 0; p < 2; ++p) {
            gHeroList[p].SetHeroCharacter(nullptr);
            delete chefs[p];
            gGameViewList[p] = nullptr;
            // The controller records are global, so whatever a test left in them is wiped before
            // the next one.
            gController[p] = SController();
        }
        gGameViewCount = 0;
        gPortalSet.unload();
        ActionScript::Reset();
        delete game->m_screenManager;
        game->m_eventManager = nullptr;
        delete game;
        gGame = nullptr;
        killScratchMemory();
        TalvoVirtualMachine::kill();
        EntityRegistryTest::TearDown();
    }

    // Player p's remote points at (x, y) screen pixels; a negative x leaves it pointing nowhere.
    void point(int p, float x, float y)
    {
        SController& controller = gController[p];
        controller.kind = kControllerRemote;
        controller.pointerOn = true;
        // Only the validity changes for a negative x; pointerOn stays true. A remote pointing
        // nowhere is thus a different case from a pointer that is switched off, which
        // DisableReticle() brings about.
        const int valid = x >= 0.0f ? 1 : 0;
        controller.pointerValid[0] = controller.pointerValid[1] = controller.pointerValid[2] = valid;
        // Pixels become the range -1 to 1: x = 0 gives -1, 320 gives 0 and 640 gives 1. The
        // manager maps this back onto a width 5 pixels short of the window, so the centre of the
        // remote becomes an aim of 317.5 and not 320.
        controller.axis[kAxisPointerX] = x / 320.0f - 1.0f;
        controller.axis[kAxisPointerY] = y / 240.0f - 1.0f;
        controller.pointerAngle = 12.0f;
    }

    CTestCrate* crate(const char* name, const CVector& position)
    {
        // The fixture owns the crate and deletes it in TearDown, after the groups local to a test
        // are gone. A test that deletes one earlier must erase it from actors.
        CTestCrate* const actor = new CTestCrate;
        actor->setName(name);
        actor->warpToEulerAngles(position, CEulerAngles(0.0f, 0.0f, 0.0f));
        actors.push_back(actor);
        return actor;
    }

    void button(int player, int control, int state)
    {
        cButtonEventData event;
        event.m_player = player;
        event.m_control = control;
        event.m_state = state;
        // The event goes straight onto the bus, past the controller records. It is handled before
        // the call returns, so a test can look at the log at once.
        bus.TriggerEvent(event);
    }

    // A movie's call of the command with its arguments, from the movie of the tag.
    bool command(const char* tag, std::initializer_list<gameswf::as_value> arguments)
    {
        gameswf::as_environment env;
        std::vector<gameswf::as_value> values(arguments);
        // Arguments are pushed from last to first, which leaves the command's name on top of the
        // stack, where the index handed to fn_call points. The count includes the name.
        for (auto it = values.rbegin(); it != values.rend(); ++it) {
            env.push(*it);
        }
        gameswf::as_value result;
        // The result says whether the manager knows the command with this many arguments, not
        // whether it had any effect.
        return interact->ExternalInterfaceCallback(
            tag, gameswf::fn_call(&result, nullptr, &env, static_cast<int>(values.size()), env.get_top_index()));
    }

    // This reaches the record directly and checks nothing, so p must be 0 or 1.
    cInteractManager::sPlayerInteractInfo& info(int p) { return interact->m_players[p]; }

    // One player: the game switches the first remote's pointer off and tells the second player's
    // cursor it has none; the test points again and forgets that.
    void onePlayer()
    {
        CGame::SetNumPlayers(1);
        gController[0].pointerOn = true;
        log->take(true);
    }

    cEventManager bus;
    CGame* game = nullptr;
    cGameViewQV views[2];
    CDARirovedev* chefs[2] = {};
    std::vector<CActor*> actors;
    cInteractManager* interact = nullptr;
    CEventLog* log = nullptr;
};

TEST_F(InteractManagerTest, RecordsStartAtTheirInitialValuesAndOtherPlayersAreIgnored)
{
    // Nothing has been updated yet, so these are the values a record is created with; an aim of
    // -100 lies outside the window.
    const cInteractManager::sPlayerInteractInfo& record = info(1);
    EXPECT_TRUE(record.m_isFullScreen);
    EXPECT_TRUE(record.m_isReticleUnlocked);
    EXPECT_TRUE(record.m_isOnScreen);
    EXPECT_EQ(record.m_aimX, -100.0f);
    EXPECT_EQ(record.m_aimY, -100.0f);
    EXPECT_EQ(record.m_aimRotation, 0.0f);
    EXPECT_EQ(cInteractManager::instance, interact);

    float x = 0.0f;
    float y = 0.0f;
    // Starting at 1 shows that the call itself writes the 0 for a player without a record.
    float rotation = 1.0f;
    for (int player : {-1, 2, 3}) {
        interact->GetPlayerAimPos(player, x, y, rotation);
        EXPECT_EQ(x, -100.0f);
        EXPECT_EQ(rotation, 0.0f);
        EXPECT_FALSE(interact->IsPlayerOnScreen(player));
        EXPECT_EQ(interact->GetPlayerAimTarget(player), nullptr);
        EXPECT_TRUE(interact->IsPlayerFullScreen(player));
        // For such players the setters must return without touching a record, and the getters
        // answer with fixed values: off screen, no target, full screen.
        interact->SetPlayerIsFullScreen(player, false);
        interact->StopInteractions(player);
        LockReticle(player, true);
        DisableReticle(player);
        button(player, kInteract, kDown);
        EXPECT_TRUE(command("hud", {"RollOverGrabbable", player, "b"})) << "the manager's command, for nobody";
    }
    EXPECT_TRUE(log->take(true).empty());
}

TEST_F(InteractManagerTest, CursorStatusAndOverOffFollowThePointer)
{
    CActorGroup grabbable;
    CActorGroup usable;
    CTestCrate* const pot = crate("pot", CVector(0.0f, 0.0f, 10.0f));
    CTestCrate* const pan = crate("pan", CVector(8.0f, 0.0f, 10.0f));
    // The pot can only be used, while the pan can be used and grabbed. The pan's cursor 3 below
    // shows that grabbing wins over using.
    usable.add(pot);
    usable.add(pan);
    grabbable.add(pan);
    info(0).m_interactableGroup = &usable;
    info(0).m_grabbableGroup = &grabbable;
    onePlayer();

    interact->Update(0.1f);
    EXPECT_EQ(log->take(true), (Lines{"Cursor 0 4", "Over 0 pot"}));
    EXPECT_EQ(interact->GetPlayerAimTarget(0), pot);
    // The angle is the 12 that point() puts into every controller record.
    EXPECT_FLOAT_EQ(info(0).m_aimRotation, 12.0f);
    EXPECT_NEAR(info(0).m_worldAimPos.z, 9.0f, 0.01f) << "the crate's near face";

    // The pan, 8 ft right at 10 ft: 80% of the half width across.
    point(0, 320.0f + 0.8f * 320.0f * 640.0f / 635.0f, 240.0f);
    interact->Update(0.1f);
    // The order is fixed: first the cursor status, then Off for the target left behind, then Over
    // for the new one.
    EXPECT_EQ(log->take(true), (Lines{"Cursor 0 3", "Off 0 pot", "Over 0 pan"}));

    // Leaving the window clears the target without an Off; coming back over the pot gives Off (null)
    // then Over.
    point(0, 0.0f, 240.0f);
    interact->Update(0.1f);
    EXPECT_EQ(log->take(true), (Lines{"Cursor 0 1"}));
    EXPECT_EQ(interact->GetPlayerAimTarget(0), nullptr);
    EXPECT_FALSE(interact->IsPlayerOnScreen(0));
    point(0, 320.0f, 240.0f);
    interact->Update(0.1f);
    EXPECT_EQ(log->take(true), (Lines{"Cursor 0 4", "Off 0 null", "Over 0 pot"}));

    // Off the usable crates: Off, then a plain pointer.
    point(0, 320.0f, 400.0f);
    interact->Update(0.1f);
    EXPECT_EQ(log->take(true), (Lines{"Cursor 0 0", "Off 0 pot"}));

    // Without valid pointer data: no pointer, every frame, and the cursor stays.
    const float aimY = info(0).m_aimY;
    point(0, -1.0f, -1.0f);
    interact->Update(0.1f);
    interact->Update(0.1f);
    EXPECT_EQ(log->take(true), (Lines{"Cursor 0 6", "Cursor 0 6"}));
    EXPECT_EQ(info(0).m_aimY, aimY);
}

TEST_F(InteractManagerTest, CursorOnTheWindowEdgeIsOffScreenAndTheSecondPlayersWindowIsTheRightOne)
{
    onePlayer();
    // The cursor counts as on screen only strictly inside the window less 5 pixels at the right
    // and bottom. An x of 640 maps to an aim of 635 and is out; a y of 475 is out as well, while
    // 474 is still in.
    const struct {
        float x;
        float y;
        bool onScreen;
    } cases[] = {
        {0.0f, 240.0f, false},   {640.0f, 240.0f, false}, {320.0f, 0.0f, false},
        {320.0f, 475.0f, false}, {320.0f, 474.0f, true},  {1.0f, 1.0f, true},
    };
    for (const auto& c : cases) {
        point(0, c.x, c.y);
        interact->Update(0.0f);
        EXPECT_EQ(interact->IsPlayerOnScreen(0), c.onScreen) << c.x << ", " << c.y;
    }

    // In a split screen the second player's cursor lies in the right-hand half.
    CGame::SetNumPlayers(2);
    views[0].setWindow(0.0f, 0.0f, 320.0f, 480.0f);
    views[1].setWindow(320.0f, 0.0f, 640.0f, 480.0f);
    // Only a player who is not full screen has the cursor confined to a half. The range is then
    // 320 - 5 = 315 wide and starts at 315, so the middle of the remote gives 157.5 + 315 = 472.5.
    interact->SetPlayerIsFullScreen(1, false);
    point(1, 320.0f, 240.0f);
    interact->Update(0.0f);
    EXPECT_FLOAT_EQ(info(1).m_aimX, 320.0f / 640.0f * 315.0f + 315.0f);
    EXPECT_FLOAT_EQ(info(1).m_aimY, 240.0f);
}

TEST_F(InteractManagerTest, ALockedReticleStillTurnsAndFeedsTheDetector)
{
    CActorGroup usable;
    usable.add(crate("pot", CVector(0.0f, 0.0f, 10.0f)));
    info(0).m_interactableGroup = &usable;
    onePlayer();
    LockReticle(0, true);
    // With these tolerances a single sample is enough, so the one update below already decides the
    // answer.
    info(0).m_orientation.SetTolerances(10.0f, 1, 1);
    // The index after kAxisAccX is the y part, so the detector is fed (0, -1, 0).
    gController[0].axis[kAxisAccX + 1] = -1.0f;
    gController[0].pointerAngle = 33.0f;
    interact->Update(0.1f);
    EXPECT_TRUE(log->take(true).empty());
    // The aim still has its initial value: a locked reticle takes neither position nor target from
    // the pointer, only the rotation.
    EXPECT_EQ(info(0).m_aimX, -100.0f);
    EXPECT_EQ(interact->GetPlayerAimTarget(0), nullptr);
    EXPECT_FLOAT_EQ(info(0).m_aimRotation, 33.0f);
    EXPECT_TRUE(info(0).m_orientation.IsWithinTolerance(CVector(0.0f, -1.0f, 0.0f)));
    EXPECT_FALSE(info(0).m_orientation.IsWithinTolerance(CVector(1.0f, 0.0f, 0.0f)));
    // StopInteractions unlocks.
    interact->StopInteractions(0);
    interact->Update(0.1f);
    EXPECT_EQ(log->take(), (Lines{"Over 0 pot"}));
}

TEST_F(InteractManagerTest, PickingSearchesTheGroupsInOrderAndFallsBackToTheLevel)
{
    CActorGroup usable;
    CActorGroup grabbable;
    CTestCrate* const far = crate("far", CVector(0.0f, 0.0f, 30.0f));
    CTestCrate* const near = crate("near", CVector(0.0f, 0.0f, 10.0f));
    CTestCrate* const nearer = crate("nearer", CVector(0.0f, 0.0f, 5.0f));
    usable.add(far);
    grabbable.add(near);
    info(0).m_interactableGroup = &usable;
    info(0).m_grabbableGroup = &grabbable;
    // The earlier group wins however far behind it lies.
    EXPECT_EQ(interact->FindPointedAtActor(0, 320.0f, 240.0f), far);
    // The crate at 30 ft is met on its near face, 1 ft closer.
    EXPECT_NEAR(info(0).m_worldAimPos.z, 29.0f, 0.01f);
    // Within a group the first member hit wins; disabled and non-collidable members are skipped.
    usable.removeAll();
    // The nearer crate is added second on purpose: the order in the group decides, not the
    // distance.
    usable.add(near);
    usable.add(nearer);
    EXPECT_EQ(interact->FindPointedAtActor(0, 320.0f, 240.0f), near);
    near->flags &= ~kActorFlagCollidable;
    EXPECT_EQ(interact->FindPointedAtActor(0, 320.0f, 240.0f), nearer);
    // The shared actors come first of all.
    interact->GetSharedInteractables().add(far);
    // The far crate now wins although both others stand in front of it, because the shared actors
    // are searched before the player's own groups.
    EXPECT_EQ(interact->FindPointedAtActor(0, 320.0f, 240.0f), far);
    interact->GetSharedInteractables().removeAll();

    // A ray that misses every actor takes its aim point from the level.
    usable.removeAll();
    grabbable.removeAll();
    const std::string bytes = setWithAFarWall();
    DynamicString error;
    ASSERT_TRUE(loadSetBytes(gPortalSet, bytes, error)) << static_cast<const char*>(error);
    // The ray passes 60 pixels beside the centre and so stays clear of the edge the wall's two
    // triangles share.
    EXPECT_EQ(interact->FindPointedAtActor(0, 320.0f, 300.0f), nullptr);
    EXPECT_NEAR(info(0).m_worldAimPos.z, 50.0f, 0.01f);

    // Without a view, or without a hero, nothing is picked and the aim point stays.
    chefs[0]->gameView = nullptr;
    EXPECT_EQ(interact->FindPointedAtActor(0, 320.0f, 240.0f), nullptr);
    // The view is put back before the hero is taken away, so that each of the two cases has a
    // single cause.
    chefs[0]->gameView = &views[0];
    gHeroList[0].SetHeroCharacter(nullptr);
    EXPECT_EQ(interact->FindPointedAtActor(0, 320.0f, 240.0f), nullptr);
    EXPECT_NEAR(info(0).m_worldAimPos.z, 50.0f, 0.01f);
    // A window without width or height picks nothing.
    gHeroList[0].SetHeroCharacter(chefs[0]);
    // Left and right are both 100, which makes the width zero.
    views[0].setWindow(100.0f, 0.0f, 100.0f, 480.0f);
    EXPECT_EQ(interact->FindPointedAtActor(0, 320.0f, 240.0f), nullptr);
}

// A group the level script built goes with the script's memory while the manager may still name it:
// picking, the cursor and the over/off state look only in groups that are alive.
TEST_F(InteractManagerTest, AGroupThatHasEndedIsNeitherSearchedNorAsked)
{
    CActorGroup usable;
    CActorGroup grabbable;
    CTestCrate* const pot = crate("pot", CVector(0.0f, 0.0f, 10.0f));
    usable.add(pot);
    grabbable.add(pot);
    info(0).m_interactableGroup = &usable;
    info(0).m_grabbableGroup = &grabbable;
    info(0).m_droppableGroup = &grabbable;
    onePlayer();
    interact->Update(0.1f);
    EXPECT_EQ(log->take(true), (Lines{"Cursor 0 3", "Over 0 pot"}));

    // The script's memory is taken back; the manager still names both groups.
    CActorGroup::forgetScriptGroups(&usable, sizeof usable);
    CActorGroup::forgetScriptGroups(&grabbable, sizeof grabbable);
    EXPECT_EQ(interact->FindPointedAtActor(0, 320.0f, 240.0f), nullptr);
    interact->Update(0.1f);
    const Lines lines = log->take(true);
    ASSERT_FALSE(lines.empty());
    // The pointer has not moved and the pot is still there, but with no living group to search the
    // cursor falls back to the plain one.
    EXPECT_EQ(lines.front(), "Cursor 0 0");
    EXPECT_EQ(interact->GetPlayerAimTarget(0), nullptr);
}

TEST_F(InteractManagerTest, BothPlayersAimingAtOneGrabbableNeitherGrabs)
{
    CActorGroup grabbable;
    CTestCrate* const pan = crate("pan", CVector(0.0f, 0.0f, 10.0f));
    grabbable.add(pan);
    for (int p = 0; p < 2; ++p) {
        info(p).m_grabbableGroup = &grabbable;
    }
    // The players are handled in turn, so in the first update player 0 is judged before player 1
    // has a target. By the second both aims are in place, and each rules out the other.
    interact->Update(0.1f);
    interact->Update(0.1f);
    const Lines cursors = log->take(true);
    EXPECT_EQ(cursors.back(), "Cursor 1 0");
    EXPECT_EQ(cursors[cursors.size() - 2], "Cursor 0 0");
    button(0, kGrab, kDown);
    button(1, kGrab, kDown);
    EXPECT_TRUE(log->take().empty());
    EXPECT_EQ(info(0).m_grabbedActor.ptr(), nullptr);
    EXPECT_EQ(info(1).m_grabbedActor.ptr(), nullptr);
}

TEST_F(InteractManagerTest, GrabAndDropRules)
{
    CActorGroup grabbable;
    CActorGroup droppable;
    CTestCrate* const pan = crate("pan", CVector(0.0f, 0.0f, 10.0f));
    CTestCrate* const stove = crate("stove", CVector(8.0f, 0.0f, 10.0f));
    grabbable.add(pan);
    grabbable.add(stove);
    droppable.add(stove);
    for (int p = 0; p < 2; ++p) {
        info(p).m_grabbableGroup = &grabbable;
        info(p).m_droppableGroup = &droppable;
    }
    // The factor 640 / 635 makes up for the narrower range of the cursor. The remote is moved 0.8
    // x 320 x 640 / 635, about 258 pixels, from the centre, which the 635 pixel range turns into
    // 256 from its own middle of 317.5.
    const float stoveX = 320.0f + 0.8f * 320.0f * 640.0f / 635.0f;
    // Player 1 would otherwise aim at the pan too, and then neither could grab it.
    point(1, -1.0f, -1.0f);
    interact->Update(0.1f);
    button(0, kGrab, kDown);
    EXPECT_EQ(log->take(), (Lines{"GrabBegin 0 pan [] []"}));
    // A grab moves the actor from the aim target to the grabbed one, so the player no longer aims
    // at it.
    EXPECT_EQ(interact->GetPlayerAimTarget(0), nullptr);

    // Over the stove while holding: can drop; the release drops onto it.
    point(0, stoveX, 240.0f);
    interact->Update(0.1f);
    EXPECT_EQ(log->take(true), (Lines{"Cursor 0 2", "Cursor 1 6"}));
    button(0, kGrab, kReleased);
    EXPECT_EQ(log->take(), (Lines{"GrabEnd 0 pan onto stove [] []"}));
    button(0, kGrab, kReleased);
    EXPECT_TRUE(log->take().empty()) << "a release while free does nothing";

    // Player 1 takes the stove: player 0's drop onto it has no DroppedOnto.
    interact->Update(0.1f);
    button(0, kGrab, kDown);
    EXPECT_EQ(log->take(), (Lines{"GrabBegin 0 stove [] []"}));
    // The handles are set by hand: player 0 really grabbed the stove above, and now holds the pan
    // while player 1 holds the stove. An actor in another player's hands cannot be dropped onto,
    // hence cursor 5 in place of 2.
    info(1).m_grabbedActor = CEntityHandle<CActor>(stove);
    info(0).m_grabbedActor = CEntityHandle<CActor>(pan);
    interact->Update(0.1f);
    EXPECT_EQ(log->take(true), (Lines{"Cursor 0 5", "Cursor 1 6"}));
    button(0, kGrab, kReleased);
    EXPECT_EQ(log->take(), (Lines{"GrabEnd 0 pan onto null [] []"}));
    info(1).m_grabbedActor = CEntityHandle<CActor>();

    // A second press while holding, away from anything grabbable, drops silently.
    point(0, 320.0f, 240.0f);
    interact->Update(0.1f);
    button(0, kGrab, kDown);
    point(0, 320.0f, 400.0f);
    interact->Update(0.1f);
    // This discards the GrabBegin of the first press, so that the check after the second press
    // covers that press alone.
    log->take();
    button(0, kGrab, kDown);
    EXPECT_TRUE(log->take().empty());
    EXPECT_EQ(info(0).m_grabbedActor.ptr(), nullptr);

    // A held actor deleted reads as none, and its grab ends without an event.
    point(0, 320.0f, 240.0f);
    interact->Update(0.1f);
    button(0, kGrab, kDown);
    log->take();
    delete pan;
    // The pan was the first crate made. It has to leave the list here, or TearDown would delete it
    // a second time.
    actors.erase(actors.begin());
    EXPECT_EQ(info(0).m_grabbedActor.ptr(), nullptr);
    // Neither stopping nor a late release may raise a GrabEnd, because the handle already reads as
    // null.
    interact->StopAllInteractions();
    button(0, kGrab, kReleased);
    EXPECT_TRUE(log->take().empty());
}

TEST_F(InteractManagerTest, MovieButtonsAreGrabbedAndDroppedOnto)
{
    // A movie's item has no actor; the movie's tag and the button's name stand for it in the
    // events.
    EXPECT_TRUE(command("hud", {"ClickGrabbing", 0, "tomato"}));
    EXPECT_EQ(log->take(), (Lines{"GrabBegin 0 null [hud] [tomato]"}));
    // The player number arrives as a float and is cut to a whole one, so 0.9 means player 0.
    EXPECT_TRUE(command("bowl", {"RollOverDroppable", 0.9, "bowl"}));
    button(0, kGrab, kReleased);
    // The end names the movie and button dropped onto, not those the tomato came from.
    EXPECT_EQ(log->take(), (Lines{"GrabEnd 0 null onto null [bowl] [bowl]"}));
    EXPECT_TRUE(info(0).m_isOverMovieDropTarget) << "the movie clears it";
    // A later drop before "RollOffDroppable" carries empty strings.
    EXPECT_TRUE(command("hud", {"ClickGrabbing", 0, "onion"}));
    log->take();
    button(0, kGrab, kReleased);
    // The first drop used up the stored tag and name, although the flag for being over a target is
    // still set.
    EXPECT_EQ(log->take(), (Lines{"GrabEnd 0 null onto null [] []"}));
    EXPECT_TRUE(command("bowl", {"RollOffDroppable", 0, "bowl"}));
    EXPECT_FALSE(info(0).m_isOverMovieDropTarget);
}

// A movie's text that an event hands to a script (a grabbed button's name, the drop target's, a recipe tip)
// goes into the event's data bag beside the event's other fields and the movie's tag, 255 bytes in all: a
// longer one stopped the game as the script heard the event ("DataBag set value (ButtonName) failed"). The
// longest that fits is raised and reaches a script whole; one more is dropped with a line naming the movie.
TEST_F(InteractManagerTest, AMoviesTextItsEventCannotCarryIsDroppedWithALine)
{
    // This fills a bag the way an event does for a script and reads the text back, so it shows
    // what a script would receive.
    const auto heard = [](const iEventData& event) {
        CDataBag bag;
        event.UseUnpopulatedBag(&bag);
        return std::string(event.GetPopulatedBag()->getString(dynamic_cast<const cRecipeTipEvent*>(&event) != nullptr
                                                                  ? "TipTag"
                                                                  : "ButtonName"));
    };
    // A grab's end holds the player (4 bytes), the held actor (4), the one dropped onto (4), the tag "hud"
    // with its end (4) and the name's end; its beginning an overlay image (1) in place of the actor dropped
    // onto, so a grabbed name is held to the end's room. A tip holds the player, the station and its end.
    const struct {
        std::vector<gameswf::as_value> arguments;  // the text last but for a tip's station
        int longest;
        const char* what;
    } cases[] = {
        {{"ClickGrabbing", 0}, 238, "a button name"},
        {{"RollOverDroppable", 0}, 238, "a button name"},
        {{"RecipeTip", 0}, 246, "a tip"},
    };
    for (const auto& test : cases) {
        // This local hides the fixture's method of the same name, which is why the calls below go
        // through this.
        const std::string command = test.arguments[0].to_string();
        for (const int length : {test.longest, test.longest + 1}) {
            SCOPED_TRACE(command + " " + std::to_string(length));
            const std::string text(static_cast<size_t>(length), 'x');
            testing::internal::CaptureStderr();
            if (command == "RecipeTip") {
                EXPECT_TRUE(this->command("hud", {"RecipeTip", 0, text.c_str(), 2}));
            } else {
                EXPECT_TRUE(this->command("hud", {command.c_str(), 0, text.c_str()}));
                // Rolling over a target raises nothing by itself. Its name goes out only with the
                // end of a grab, so a movie item is picked up and released to bring it into an
                // event.
                if (command == "RollOverDroppable") {
                    EXPECT_TRUE(this->command("hud", {"ClickGrabbing", 0, "tomato"}));
                    button(0, kGrab, kReleased);
                }
            }
            const std::string said = testing::internal::GetCapturedStderr();
            const Lines raised = log->take(true);
            if (length == test.longest) {
                EXPECT_EQ(said, "");
                // Only the accepted length is checked for an event. In the drop target's case the
                // grab and release raise their events even when the long name was refused.
                ASSERT_FALSE(raised.empty());
            } else {
                EXPECT_EQ(said, "Sizzlebrook: the movie \"hud\" sends \"" + command + "\" with " + test.what + " of " +
                                    std::to_string(length) + " characters, more than the " +
                                    std::to_string(test.longest) + " its event carries: it is dropped\n");
            }
        }
    }
    // What is raised reaches a script whole.
    cActorGrabBeginEvent begin;
    begin.m_player = 0;
    begin.m_movieTag = "hud";
    begin.m_buttonName = std::string(238, 'x').c_str();
    EXPECT_EQ(heard(begin).size(), 238u);
    // A beginning with 242 characters needs 4 + 4 + 1 + 4 + 242 + 1 = 256 bytes, one more than the
    // bag holds. This goes past the manager's own limit, which would have refused the name
    // earlier.
    begin.m_buttonName = std::string(242, 'x').c_str();
    EXPECT_EXIT(heard(begin), testing::ExitedWithCode(sdk::os::kFatalExitCode), "DataBag set value \\(ButtonName\\) failed");
    EXPECT_EQ(heard(cRecipeTipEvent(0, std::string(246, 't').c_str(), 2)).size(), 246u);
}

TEST_F(InteractManagerTest, MovieCommandsNeedTheirExactCounts)
{
    // The extra count is what follows the command's name: for most of these the player and one
    // value, for the tip also the station, for the cursor commands the player alone.
    const struct {
        const char* name;
        int extra;
    } commands[] = {
        {"RollOverGrabbable", 2}, {"RollOverDroppable", 2}, {"RollOffGrabbable", 2}, {"RollOffDroppable", 2},
        {"ClickGrabbing", 2},     {"ReleaseDropping", 2},   {"NavMenuEvent", 2},     {"ButtonPress", 2},
        {"RecipeTip", 3},         {"MouseCursorHand", 1},   {"MouseCursorArrow", 1},
    };
    for (const auto& c : commands) {
        for (int extra = 0; extra <= 4; ++extra) {
            gameswf::as_environment env;
            // The values go in from last to first and the name on top, as in command(). The first
            // value is the player, here 1, and the others are 2.
            for (int i = extra; i >= 1; --i) {
                env.push(gameswf::as_value(i == 1 ? 1 : 2));
            }
            env.push(gameswf::as_value(c.name));
            gameswf::as_value result;
            const bool handled = interact->ExternalInterfaceCallback(
                "hud", gameswf::fn_call(&result, nullptr, &env, extra + 1, env.get_top_index()));
            EXPECT_EQ(handled, extra == c.extra) << c.name << " with " << extra;
        }
    }
    EXPECT_FALSE(command("hud", {"rollovergrabbable", 0, "b"})) << "names are case-sensitive";
    // The manager leaves a command it does not know unanswered.
    EXPECT_FALSE(command("hud", {"CreatePlayerToken", 0}));
    // The accepted calls in the loop raised events of their own, which are thrown away here.
    log->take(true);
    EXPECT_TRUE(command("hud", {"NavMenuEvent", 1.7, 3}));
    EXPECT_TRUE(command("hud", {"ButtonPress", 1, "start"}));
    EXPECT_TRUE(command("hud", {"RecipeTip", 0, "tip_chop", -2.5}));
    // Numbers are cut toward zero: 1.7 becomes player 1, and -2.5 becomes station -2 where
    // rounding down would give -3.
    EXPECT_EQ(log->take(), (Lines{"NavMenu 1 3", "UIButtonPress 1 start", "RecipeTip 0 tip_chop -2"}));
}

TEST_F(InteractManagerTest, TheMoviesCursorCommandsRaiseOverAndOff)
{
    EXPECT_TRUE(command("hud", {"MouseCursorHand", 0}));
    EXPECT_TRUE(command("hud", {"MouseCursorHand", 0}));
    // The second call adds nothing, since the player already counts as being over something. Here
    // Over comes before the cursor status, the reverse of the order in Update().
    EXPECT_EQ(log->take(true), (Lines{"Over 0 null", "Cursor 0 0"})) << "no movie element: the arrow";
    EXPECT_TRUE(command("hud", {"MouseCursorArrow", 0}));
    EXPECT_TRUE(command("hud", {"MouseCursorArrow", 0}));
    EXPECT_EQ(log->take(true), (Lines{"Off 0 null"}));

    // Over an interactable actor the arrow changes nothing.
    CActorGroup usable;
    CTestCrate* const pot = crate("pot", CVector(0.0f, 0.0f, 10.0f));
    usable.add(pot);
    info(0).m_interactableGroup = &usable;
    // The state is set directly rather than through Update(), so the log holds nothing but what
    // the command raises.
    info(0).m_aimTarget = CEntityHandle<CActor>(pot);
    info(0).m_isOverInteractable = true;
    EXPECT_TRUE(command("hud", {"MouseCursorArrow", 0}));
    EXPECT_TRUE(log->take(true).empty());
    EXPECT_TRUE(info(0).m_isOverInteractable);
}

TEST_F(InteractManagerTest, ClickedNowhereNeedsEveryCondition)
{
    CActorGroup usable;
    CActorGroup grabbable;
    CTestCrate* const pot = crate("pot", CVector(0.0f, 0.0f, 10.0f));
    CTestCrate* const pan = crate("pan", CVector(0.0f, 0.0f, 20.0f));
    usable.add(pot);
    grabbable.add(pan);
    info(0).m_interactableGroup = &usable;
    info(0).m_grabbableGroup = &grabbable;
    // The hooks are global, so they are saved here and put back at the end for the tests that
    // follow.
    const SInteractGameHooks saved = gInteractGameHooks;
    // The hooks get lambdas without captures, and these can read the flags only because they are
    // static.
    static bool hudHidden;
    static bool squeezing;
    static bool menuLevel;
    gInteractGameHooks.hudIsHidden = [](int) { return hudHidden; };
    gInteractGameHooks.playerIsSqueezing = [](int) { return squeezing; };
    gInteractGameHooks.isMenuLevel = []() { return menuLevel; };
    // Each case changes one condition and leaves the rest as in kNothing, so a missing event can
    // be traced to that one.
    enum { kNothing, kAimPot, kAimPan, kHudHidden, kSqueezing, kPointerOff, kMenuLevel, kHolding };
    const struct {
        int condition;
        Lines expected;
    } cases[] = {
        {kNothing, {"ClickedNowhere 0"}}, {kAimPot, {"Interact 0 pot"}}, {kAimPan, {}},   {kHudHidden, {}},
        {kSqueezing, {}},                  {kPointerOff, {}},              {kMenuLevel, {}}, {kHolding, {}},
    };
    for (const auto& c : cases) {
        hudHidden = c.condition == kHudHidden;
        squeezing = c.condition == kSqueezing;
        menuLevel = c.condition == kMenuLevel;
        gController[0].pointerOn = c.condition != kPointerOff;
        // No update runs in this loop, as it would replace the target set here with whatever the
        // remote points at.
        info(0).m_aimTarget = CEntityHandle<CActor>(c.condition == kAimPot ? pot : c.condition == kAimPan ? pan : nullptr);
        info(0).m_isHoldingMovieItem = c.condition == kHolding;
        // Press and release go together, and the expected lines cover both: one click gives at
        // most one event.
        button(0, kInteract, kDown);
        button(0, kInteract, kReleased);
        EXPECT_EQ(log->take(), c.expected) << c.condition;
    }
    gInteractGameHooks = saved;
}

TEST_F(InteractManagerTest, InteractionIdsAreReusedAndStopAllEndsGrabsOnly)
{
    int updates = 0;
    int deleted = 0;
    EXPECT_EQ(interact->RegisterInteraction(nullptr), -1);
    EXPECT_EQ(interact->RegisterInteraction(new CCountingInteraction(&updates, &deleted)), 0);
    EXPECT_EQ(interact->RegisterInteraction(new CCountingInteraction(&updates, &deleted)), 1);
    interact->EndInteraction(0);
    EXPECT_EQ(deleted, 1);
    // The number freed by ending interaction 0 is given out again before a new one is used.
    EXPECT_EQ(interact->RegisterInteraction(new CCountingInteraction(&updates, &deleted)), 0);
    // Numbers without an interaction are ignored, whether too high or negative.
    interact->EndInteraction(7);
    interact->EndInteraction(-1);
    interact->Update(0.25f);
    // Two interactions are alive, the second and the one that took over number 0, and each is
    // updated once.
    EXPECT_EQ(updates, 2);
    EXPECT_FLOAT_EQ(interact->GetCurrTime(), 0.25f);

    CActorGroup grabbable;
    CTestCrate* const pan = crate("pan", CVector(0.0f, 0.0f, 10.0f));
    grabbable.add(pan);
    info(0).m_grabbableGroup = &grabbable;
    // Player 1 is turned away so that player 0 can have the pan; the movie grab below needs no
    // pointer.
    point(1, -1.0f, -1.0f);
    interact->Update(0.0f);
    button(0, kGrab, kDown);
    command("hud", {"ClickGrabbing", 1, "salt"});
    log->take();
    StopAllInteractions();
    EXPECT_EQ(log->take(), (Lines{"GrabEnd 0 pan onto null [] []"}));
    EXPECT_TRUE(info(1).m_isHoldingMovieItem) << "the movie grab stays";
    // The count has not moved since interaction 0 ended: stopping ends grabs and leaves registered
    // interactions running.
    EXPECT_EQ(deleted, 1);

    // Set-up ends the interactions and restarts the clock.
    interact->SetupInteractableStuff();
    // The two that were left are deleted now, 1 + 2 = 3.
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(interact->GetInteractionCount(), 0);
    EXPECT_EQ(interact->GetCurrTime(), 0.0f);
}

TEST_F(InteractManagerTest, CleanupResetsTheLevelStateAndKeepsTheRest)
{
    int updates = 0;
    int deleted = 0;
    interact->RegisterInteraction(new CCountingInteraction(&updates, &deleted));
    CActorGroup group;
    CTestCrate* const pot = crate("pot", CVector(0.0f, 0.0f, 10.0f));
    interact->GetSharedInteractables().add(pot);
    // Each field gets a value other than its initial one, so that a reset shows. The flags that
    // start as true are set to false, and the detector is given a sample it can be asked about
    // afterwards.
    cInteractManager::sPlayerInteractInfo& record = info(0);
    record.m_interactableGroup = &group;
    record.m_aimTarget = CEntityHandle<CActor>(pot);
    record.m_isOverMovieGrabbable = true;
    record.m_dropMovieTag = "hud";
    record.m_worldAimPos = CVector(1.0f, 2.0f, 3.0f);
    record.m_aimX = 50.0f;
    record.m_isFullScreen = false;
    record.m_isReticleUnlocked = false;
    record.m_isOnScreen = false;
    record.m_orientation.SetTolerances(10.0f, 1, 1);
    record.m_orientation.Update(CVector(0.0f, 1.0f, 0.0f));

    // The manager hears the level's end through the bus, so the test never calls the clean-up
    // itself.
    bus.TriggerEvent(cLevelExitEvent());
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(interact->GetSharedInteractables().n(), 0);
    EXPECT_EQ(record.m_interactableGroup, nullptr);
    EXPECT_EQ(record.m_aimTarget.ptr(), nullptr);
    EXPECT_FALSE(record.m_isOverMovieGrabbable);
    EXPECT_STREQ(static_cast<const char*>(record.m_dropMovieTag), "");
    EXPECT_EQ(record.m_worldAimPos.z, 0.0f);
    EXPECT_EQ(record.m_aimX, -100.0f);
    // From here on come the values that outlive a level: the full screen, lock and on-screen flags
    // and the state of the detector.
    EXPECT_FALSE(record.m_isFullScreen);
    EXPECT_FALSE(record.m_isReticleUnlocked);
    EXPECT_FALSE(record.m_isOnScreen);
    EXPECT_TRUE(record.m_orientation.IsWithinTolerance(CVector(0.0f, 1.0f, 0.0f)));
}

TEST_F(InteractManagerTest, DisableReticleParksTheCursorAndEndsTheGrab)
{
    CActorGroup grabbable;
    grabbable.add(crate("pan", CVector(0.0f, 0.0f, 10.0f)));
    info(0).m_grabbableGroup = &grabbable;
    point(1, -1.0f, -1.0f);
    interact->Update(0.0f);
    button(0, kGrab, kDown);
    // Locked only after the grab, so that the unlocking by DisableReticle() can be seen below.
    LockReticle(0, true);
    log->take();
    DisableReticle(0);
    EXPECT_EQ(log->take(), (Lines{"GrabEnd 0 pan onto null [] []"}));
    EXPECT_FALSE(gController[0].pointerOn);
    EXPECT_EQ(info(0).m_aimX, -100.0f);
    EXPECT_FALSE(info(0).m_isOnScreen);
    EXPECT_TRUE(info(0).m_isReticleUnlocked);
    // With the pointer off the aim is left alone and there is no pointer.
    float x = 5.0f;
    float y = 5.0f;
    float rotation = 5.0f;
    // It returns false and leaves all three arguments as they were, so a caller must not take them
    // for a position without checking the result.
    EXPECT_FALSE(interact->FindPlayerAimingPosition(0, x, y, rotation));
    EXPECT_EQ(x, 5.0f);
}

}  // namespace

namespace {

// Calls a script function straight through its native with a frame of words.
void callNative(const char* key, u32* frame)
{
    // A failed check leaves only this helper, not the test that called it, and the frame then
    // keeps its old contents.
    const TalvoExport* entry = TalvoVirtualMachine::findExport(key);
    ASSERT_NE(entry, nullptr) << key;
    ASSERT_EQ(entry->kind, TalvoExport::eKind_Native) << key;
    // The export holds the native's address as a 32-bit value, which is turned back into a
    // function that takes just the frame.
    reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(entry->value)))(frame);
}

TEST_F(InteractManagerTest, ScriptFunctionsReachThePlayersRecords)
{
    // The exports looked up below exist only once the class has been registered.
    InteractGlobals::initClass();
    // A function is found by its full signature, so each key must match in its return type, name
    // and parameter types to the letter.
    const char* const keys[] = {
        "void setInteractableActorGroup(@CActorGroup,int)",
        "void setGrabbableActorGroup(@CActorGroup,int)",
        "void setDroppableActorGroup(@CActorGroup,int)",
        "void SetPlayerCursorIsFullScreen(int,bool)",
        "void LockReticle(int,bool)",
        "bool IsReticleLocked(int)",
        "void DisableReticle(int)",
        "void EnableReticle(int)",
        "bool IsReticleEnabled(int)",
        "int Interaction_BeginOrienter(int,@CActor,float,float)",
        "int Interaction_BeginOilSwirler(int,String,@CActor,float,@CBoneSimActor,float,@CBoneSimActor,(void(int)))",
        "int Interaction_BeginOilSwirlerDish(int,String,@CActor,float,float,@CBoneSimActor,float,@CBoneSimActor,"
        "(void(int)))",
        "void Interaction_End(int)",
        "void DamageWorld(@SDamageInfo,float)",
        "void VibrateControllers(float)",
        "void VibrateController(int,float)",
        "Vector GetAccelerometerData(int)",
        "Vector GetMPAccelerometerData(int)",
        "Vector GetMPOrientationData(int)",
        "bool IsControllerOriented(int,Vector)",
        "void SetOrientTolerance(int,float,int,int)",
        "Vector GetWorldAimPos(int)",
        "float GetCurrTime()",
        "void StopAllInteractions()",
    };
    for (const char* key : keys) {
        EXPECT_NE(TalvoVirtualMachine::findExport(key), nullptr) << key;
    }

    CActorGroup group;
    u32 frame[16] = {};
    // The offsets are in bytes: the group's address is the word at 0, the player the word at 4.
    setFrameWord(frame, 0, toAddress32(&group));
    setFrameInt(frame, 4, 1);
    callNative("void setGrabbableActorGroup(@CActorGroup,int)", frame);
    EXPECT_EQ(info(1).m_grabbableGroup, &group);
    // Player 2 has no record, so this call has to return without storing the group anywhere.
    setFrameInt(frame, 4, 2);
    callNative("void setDroppableActorGroup(@CActorGroup,int)", frame);

    u32 lock[4] = {0, 1, 0, 0};
    callNative("void LockReticle(int,bool)", lock);
    // A function with a result has it in the first word and its arguments after that, so the
    // player is locked[1]. LockReticle returns nothing, and its player is therefore word 0.
    u32 locked[4] = {0, 0, 0, 0};
    callNative("bool IsReticleLocked(int)", locked);
    EXPECT_TRUE(frameBool(locked, 0));
    locked[1] = 3;
    callNative("bool IsReticleLocked(int)", locked);
    EXPECT_FALSE(frameBool(locked, 0)) << "a player the manager does not serve reads as unlocked";

    u32 begin[16] = {};
    // A frame of zeros passes player 0 and a null actor. No interaction is begun, and -1 comes
    // back.
    callNative("int Interaction_BeginOrienter(int,@CActor,float,float)", begin);
    EXPECT_EQ(frameInt(begin, 0), -1);

    gController[0].axis[kAxisAccX] = 0.5f;
    u32 vector[8] = {};
    callNative("Vector GetAccelerometerData(int)", vector);
    EXPECT_EQ(frameFloat(vector, 0), 0.5f);
    gController[0].motionPlusAcc = CVector(1.0f, 2.0f, 3.0f);
    gController[0].motionPlusOrientation = CVector(4.0f, 5.0f, 6.0f);
    callNative("Vector GetMPAccelerometerData(int)", vector);
    EXPECT_EQ(CVector(frameFloat(vector, 0), frameFloat(vector, 4), frameFloat(vector, 8)), CVector(1.0f, 2.0f, 3.0f));
    callNative("Vector GetMPOrientationData(int)", vector);
    EXPECT_EQ(CVector(frameFloat(vector, 0), frameFloat(vector, 4), frameFloat(vector, 8)), CVector(4.0f, 5.0f, -6.0f))
        << "z negated";
    info(0).m_worldAimPos = CVector(1.0f, 2.0f, 3.0f);
    callNative("Vector GetWorldAimPos(int)", vector);
    EXPECT_EQ(frameFloat(vector, 8), 3.0f);

    interact->Update(1.5f);
    u32 time[2] = {};
    callNative("float GetCurrTime()", time);
    EXPECT_EQ(frameFloat(time, 0), 1.5f);
}

}  // namespace

namespace {

TEST_F(InteractManagerTest, TheGameHandsOverTheMoviesCallsAndTakesTheStick)
{
    // A movie's call the bridge does not answer reaches the manager.
    gameswf::as_environment env;
    // Pushed from last to first by hand, since this call enters through the game's bridge and not
    // through command().
    env.push(gameswf::as_value("pan"));
    env.push(gameswf::as_value(0));
    env.push(gameswf::as_value("RollOverGrabbable"));
    gameswf::as_value result;
    ActionScript::ExternalInterfaceCallback(gameswf::fn_call(&result, nullptr, &env, 3, env.get_top_index()));
    EXPECT_TRUE(info(0).m_isOverMovieGrabbable);

    // The stick goes to the camera manager of each player with a view, and only while it exists.
    gController[0].axis[kAxisStickX] = 0.5f;
    gController[0].axis[kAxisStickY] = -0.25f;
    gController[1].axis[kAxisStickX] = 0.75f;
    // With one view counted, player 1's stick is passed to nobody although that player has a
    // record and a view object. Raising the count to 2 is all it takes for the value to arrive.
    gGameViewCount = 1;
    interact->Update(0.1f);
    EXPECT_EQ(views[0].GetCameraManager().GetThumbstickX(), 0.5f);
    EXPECT_EQ(views[0].GetCameraManager().GetThumbstickY(), -0.25f);
    EXPECT_EQ(views[1].GetCameraManager().GetThumbstickX(), 0.0f);
    gGameViewCount = 2;
    interact->Update(0.1f);
    EXPECT_EQ(views[1].GetCameraManager().GetThumbstickX(), 0.75f);
}

}  // namespace

namespace {

TEST_F(InteractManagerTest, ARecordedRemotesPointerDrivesTheCursor)
{
    CActorGroup usable;
    usable.add(crate("pot", CVector(0.0f, 0.0f, 10.0f)));
    info(0).m_interactableGroup = &usable;
    // SetUp pointed both remotes by writing these records. Clearing them leaves the recorded input
    // as the only source of a pointer.
    for (int p = 0; p < 2; ++p) {
        gController[p] = SController();
    }
    sdk::pad::reset();
    // The clock moves only when poll() advances it, 16 ms at a time, so the result does not depend
    // on how fast the test runs.
    sdk::os::setManualClock(true);
    initControls();
    // This has to follow initControls(), because it switches on the pointer in the controller
    // record.
    onePlayer();
    std::string error;
    ASSERT_TRUE(sdk::pad::loadInput("0 0 connect=nunchuk pointer=0,0 dist=1.5 horizon=1,0\n"
                                    "20 0 pointer=off\n",
                                    error))
        << error;
    const auto poll = []() {
        sdk::os::advanceClock(OSMillisecondsToTicks(16));
        pollControls();
    };
    // The remote connects over the first polls.
    for (int frame = 0; frame < 10; ++frame) {
        poll();
    }
    interact->Update(1.0f / 60.0f);
    EXPECT_EQ(log->take(true), (Lines{"Cursor 0 4", "Over 0 pot"}));
    // A recorded pointer of 0,0 is the centre: half of the 635 pixel range is 317.5.
    EXPECT_FLOAT_EQ(info(0).m_aimX, 317.5f);
    // Eleven more polls, numbered 10 to 20, reach the frame at which the recording turns the
    // pointer off.
    for (int frame = 10; frame <= 20; ++frame) {
        poll();
    }
    interact->Update(1.0f / 60.0f);
    EXPECT_EQ(log->take(true), (Lines{"Cursor 0 6"}));
    // The pads and the clock are shared by the whole process, so the controls are closed, the
    // recording dropped and the real clock restored for later tests.
    killControls();
    sdk::pad::reset();
    sdk::os::setManualClock(false);
}

}  // namespace

// Gatherable ingredients (their labels in the text-box movie, one per player, and gathering: the
// flight, the fade, the event) and drop spots (their box, which grabs switch them on, their on and over
// effects and their script functions), with the movie calls and the view recorded.
#include "cooking/actor_movement_manager.h"
#include "cooking/interaction/input_events.h"
#include "cooking/interaction/interact_manager.h"
#include "cooking/stations/cooking_event_data.h"
#include "cooking/stations/drop_spot.h"
#include "cooking/stations/gatherable.h"
#include "cooking/stations/station_game_hooks.h"
#include "effects/vortexa.h"
#include "foundation/core/address.h"
#include "foundation/strings/str_list.h"
#include "game/engine_hooks.h"
#include "game/game.h"
#include "game/game_view_qv.h"
#include "script/builtins/native_frame.h"
#include "tests/cooking/station_test_support.h"
#include "tests/support/disc_folder.h"
#include "tools/lib/effect/effect_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using station_test::Heard;

// Drives gatherable ingredients and drop spots through events raised on a local event bus, and
// checks what they do to the label movie, the interact manager's groups, the mover and the
// effects. The fixture points the station game hooks at recorders, so a movie call lands in sMovie
// as one line of text and tests compare those lines. A test builds actors through the fixture's
// makers, raises an event, then steps process() or the mover by hand. Hooks, views and registered
// classes are global state, so SetUp and TearDown have to stay matched.
typedef std::vector<std::string> Lines;

// At file scope because the hooks are plain functions, which have no fixture to write to. SetUp
// empties it, and tests clear it between steps so that the next check sees only the new calls.
Lines sMovie;
CVector sProjected;

void recordText(const char* tag, const char* path, const char* value)
{
    sMovie.push_back(std::string(tag) + " " + path + "=" + value);
}

void recordNumber(const char* tag, const char* path, float value)
{
    // The cast drops the fraction: 180.0 is recorded as 180, and 179.9 would be recorded as 179.
    sMovie.push_back(std::string(tag) + " " + path + "=" + std::to_string(static_cast<int>(value)));
}

void recordInvoke(const char* tag, const char* function, const gameswf::as_value* /*args*/, int /*count*/)
{
    // The arguments are dropped, so a test can check that a function was called but not what it
    // was given.
    sMovie.push_back(std::string(tag) + " " + function + "()");
}

// Player p's view shows every point at (300 + 10 p, 200).
bool project(int player, const CVector& point, float& x, float& y)
{
    // The answer below does not depend on the point, so a wrong point would still give the
    // expected label position. Keeping the last one lets a test check the point itself.
    sProjected = point;
    x = 300.0f + 10.0f * static_cast<float>(player);
    y = 200.0f;
    return true;
}

class KitchenTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(station_test::registerStationClasses());
        CGatherable::initClass(gActorClassRegistry);
        CDropSpot::initClass(gActorClassRegistry);
        interact = new cInteractManager;
        movers = new cActorMovementManager;
        for (int p = 0; p < 2; ++p) {
            // Player 0's camera stands at (0, 20, -10) with heading 0 and player 1's at (0, 20,
            // -20) with heading 0.2. They have to differ, or the gathering test could not tell
            // whose camera an ingredient flies to.
            views[p].viewPosition = CVector(0.0f, 20.0f, -10.0f * static_cast<float>(p + 1));
            views[p].viewOrientation = CEulerAngles(0.1f, 0.2f * static_cast<float>(p), 0.0f);
            gGameViewList[p] = &views[p];
            // The manager points at the fixture's own group, which a test can then look into
            // directly. The group has to outlive the manager, and does: TearDown deletes the
            // manager while the fixture's members still exist.
            interact->m_players[p].m_droppableGroup = &droppable[p];
        }
        gGameViewCount = 2;
        sMovie.clear();
        gStationGameHooks.setMovieText = recordText;
        gStationGameHooks.setMovieNumber = recordNumber;
        gStationGameHooks.invokeMovie = recordInvoke;
        gStationGameHooks.projectToScreen = project;
        ASSERT_TRUE(CVortexa::InitSDM());
        gVortexa->init();
        // These two files are enough for an unchanged spot's setup() to succeed. Their contents
        // are defaults, since the tests ask only whether an effect is running.
        for (const char* name : {"hotspot", "hotspot_active"}) {
            folder.write(std::string("fx/") + name + ".vxb", buildEffectFile(SEffectFileDesc{}));
        }
    }

    void TearDown() override
    {
        // Actors go first, while both managers still exist: a deleted ingredient leaves the shared
        // group, and that group is reached through the interact manager.
        for (CActor* actor : actors) {
            delete actor;
        }
        CVortexa::ClearSDM();
        // Takes the recorders out of the global hook table, where they would otherwise stay for
        // later tests.
        registerStationGameHooks();
        for (int p = 0; p < 2; ++p) {
            // The list holds addresses of this fixture's members, which die with it.
            gGameViewList[p] = nullptr;
        }
        gGameViewCount = 0;
        delete movers;
        delete interact;
        station_test::unregisterStationClasses();
    }

    CGatherable* gatherable(const char* name)
    {
        CGatherable* const made = new CGatherable;
        made->setName(name);
        made->warpToEulerAngles(CVector(4.0f, 3.0f, 10.0f), CEulerAngles(0.0f, 0.0f, 0.0f));
        // The box runs from 1 to 3 above the origin, so its height is 2 while its top is at 3.
        // With the origin at y = 3, a label raised by the height sits at 5 and one raised to the
        // top would sit at 6, so the label test can tell the two apart.
        made->setBoundingBox(CBoundingBox3D(CVector(-1.0f, 1.0f, -1.0f), CVector(1.0f, 3.0f, 1.0f)));
        // The fixture owns the actor from here on. A test that deletes one itself has to take it
        // off this list first.
        actors.push_back(made);
        return made;
    }

    CDropSpot* spot(int player)
    {
        // setup() is left to the test; those that look only at IsActive(), the groups or the lists
        // do without it.
        CDropSpot* const made = new CDropSpot;
        made->setName("counter");
        made->m_player = player;
        made->warpToEulerAngles(CVector(1.0f, 0.0f, 5.0f), CEulerAngles(0.0f, 0.5f, 0.0f));
        actors.push_back(made);
        return made;
    }

    template <typename E>
    void raise(CActor* target, int player)
    {
        E event;
        event.m_target = target;
        event.m_player = player;
        bus.TriggerEvent(event);
    }

    void grab(CActor* target, int player, const char* button = "")
    {
        cActorGrabBeginEvent event;
        event.m_target = target;
        event.m_player = player;
        event.m_buttonName = button;
        bus.TriggerEvent(event);
    }

    // Handle 0 counts as no effect and is turned down before the effect system is asked.
    static bool running(int handle) { return handle != 0 && gVortexa->isEffectActive(handle); }

    TempDiscFolder folder;
    // Before the views, whose camera managers listen on it.
    cEventManager bus;
    // If an ASSERT in SetUp fails, the test body is skipped but TearDown still runs; starting from
    // null makes its deletes do nothing.
    cInteractManager* interact = nullptr;
    cActorMovementManager* movers = nullptr;
    cGameViewQV views[2];
    CActorGroup droppable[2];
    std::vector<CActor*> actors;
};

TEST_F(KitchenTest, EachPlayerPointingGetsALabelOfTheirOwn)
{
    CGatherable* const pan = gatherable("Pan");
    raise<cOverInteractableEvent>(pan, 0);
    // project() puts player 0's point at (300, 200), and the label goes 100 to the left and 20 up,
    // to (200, 180). The box is named after the ingredient plus the player number, which keeps two
    // players' labels for the same pan apart.
    EXPECT_EQ(sMovie, (Lines{"textBox new_text_box_name=Pan0", "textBox new_text_box_x=200", "textBox new_text_box_y=180",
                             "textBox IV_GenerateTextBox()", "textBox Pan0.display_text=########",
                             "textBox Pan0.IV_UpdateText()", "textBox Pan0.IV_FadeIn()"}));
    EXPECT_EQ(sProjected.y, 5.0f) << "raised by the height of its box";
    sMovie.clear();
    raise<cOverInteractableEvent>(pan, 1);
    // Asserted rather than expected, because the next lines index into the list.
    ASSERT_EQ(sMovie.size(), 7u);
    EXPECT_EQ(sMovie[0], "textBox new_text_box_name=Pan1");
    EXPECT_EQ(sMovie[1], "textBox new_text_box_x=210");
    sMovie.clear();
    raise<cOffInteractableEvent>(pan, 1);
    EXPECT_EQ(sMovie, (Lines{"textBox new_text_box_name=Pan1", "textBox IV_RemoveTextBox()"}));
    sMovie.clear();
    raise<cOverInteractableEvent>(gatherable("Bowl"), 0);
    // Bowl's label alone makes the seven lines. Pan still exists, so an answer from it would add
    // more, and a null target must add none.
    raise<cOverInteractableEvent>(nullptr, 0);
    EXPECT_EQ(sMovie.size(), 7u) << "only the ingredient pointed at answers";
}

TEST_F(KitchenTest, AMissingEntryWarnsAndShowsHashesAndTheSharedGroupLetsGoOfADeletedOne)
{
    CGatherable* const pan = gatherable("Pan");
    pan->m_dbEntryTag = "NO_SUCH_TAG";
    DynamicString error;
    CStrList warnings;
    pan->setup(error, warnings);
    ASSERT_EQ(warnings.getCount(), 1);
    EXPECT_STREQ(warnings.get(0), "Couldn't find the dialog database entry for Pan.\n");
    EXPECT_STREQ(pan->GetHoverText(), "########");
    EXPECT_TRUE(pan->useCollisionParts);
    CActorGroup& shared = interact->GetSharedInteractables();
    EXPECT_TRUE(shared.contains(pan));
    // The pan is deleted by the test itself, so it leaves the list first; otherwise TearDown would
    // delete it a second time.
    actors.clear();
    delete pan;
    EXPECT_EQ(shared.n(), 0);
}

TEST_F(KitchenTest, GatheringFliesTowardTheCameraFadesAndDisables)
{
    CGatherable* const pan = gatherable("Pan");
    // This test does not call setup(), after which the test above finds its pan in the shared
    // group, so the pan is added by hand for its removal to be seen.
    interact->GetSharedInteractables().add(pan);
    Heard<CGatherEvent> heard;
    // One event heard, not two, shows that pan ignores the gathering of another ingredient. Bowl's
    // event takes index 0, so pan's own is at index 1.
    raise<cActorInteractEvent>(gatherable("Bowl"), 1);
    EXPECT_EQ(heard.count(), 1);
    sMovie.clear();

    raise<cActorInteractEvent>(pan, 1);
    ASSERT_EQ(heard.count(), 2);
    EXPECT_EQ(heard.events[1].Player, 1);
    EXPECT_EQ(heard.events[1].Target, pan);
    EXPECT_FALSE(interact->GetSharedInteractables().contains(pan));
    EXPECT_EQ(sMovie, (Lines{"textBox new_text_box_name=Pan1", "textBox IV_RemoveTextBox()"}));
    EXPECT_TRUE(movers->IsMoving(pan));

    pan->process(0.25f);
    EXPECT_TRUE(pan->isEnabled());
    pan->process(0.25f);
    EXPECT_FALSE(pan->isEnabled()) << "gone half a second after gathering";
    // The mover places at the start of each update and arrives on the one after its time.
    movers->Update(0.75f);
    movers->Update(0.0f);
    // Halfway to player 1's camera at (0, 20, -20), five feet lower, turned as the camera.
    EXPECT_NEAR(pan->pos.x, 2.0f, 1e-4f);
    // Midway between y = 3 and the camera's 20 is 11.5, and five lower is 6.5. Lowering the camera
    // point before halving would give 9 instead.
    EXPECT_NEAR(pan->pos.y, 6.5f, 1e-4f);
    EXPECT_NEAR(pan->pos.z, -5.0f, 1e-4f);
    EXPECT_NEAR(pan->orient.heading, 0.2f, 1e-4f);
}

TEST_F(KitchenTest, ADropSpotsBoxStandsOnItsOriginAndNeedsBothEffects)
{
    CDropSpot* const counter = spot(0);
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(counter->setup(error, warnings)) << static_cast<const char*>(error);
    // The spot stands at (1, 0, 5) and is turned by 0.5, yet the box is centred on zero in x and
    // z: it is kept in the spot's own space.
    EXPECT_EQ(counter->lBoundingBox.min.x, -5.0f);
    EXPECT_EQ(counter->lBoundingBox.min.y, 0.0f);
    EXPECT_EQ(counter->lBoundingBox.min.z, -4.5f);
    EXPECT_EQ(counter->lBoundingBox.max.x, 5.0f);
    EXPECT_EQ(counter->lBoundingBox.max.y, 10.0f);
    EXPECT_EQ(counter->lBoundingBox.max.z, 4.5f);
    EXPECT_NE(counter->flags & kActorFlagCollidable, 0u);

    CDropSpot* const broken = spot(0);
    // Only the over effect's name changes, so one missing effect is enough to make setup() fail.
    broken->m_overFXName = "missing.vxa";
    EXPECT_FALSE(broken->setup(error, warnings));
}

TEST_F(KitchenTest, OnlyAMatchingGrabByItsPlayerSwitchesASpotOn)
{
    CActor* const pot = new CActor;
    pot->setName("pot");
    actors.push_back(pot);
    // Not put in actors, because the last case deletes it. That case has to stay last, since the
    // listed cases before it add this actor to their spots.
    CActor* const gone = new CActor;
    // Either key is enough: the first row matches by actor alone, the second by icon name with a
    // null target. The fourth matches on both and still fails, because the grab is player 1's and
    // the spot is player 0's.
    const struct {
        const char* what;
        int player;
        bool listed;
        bool enabled;
        CActor* target;
        const char* button;
        bool active;
    } cases[] = {
        {"a listed actor", 0, true, true, pot, "", true},
        {"a listed icon", 0, true, true, nullptr, "eQABPan", true},
        {"the icon's name in another case", 0, true, true, nullptr, "eqabpan", false},
        {"another player's grab", 1, true, true, pot, "eQABPan", false},
        {"empty lists", 0, false, true, pot, "eQABPan", false},
        {"a spot that is not on", 0, true, false, pot, "", false},
        {"a listed actor since deleted", 0, true, true, gone, "", false},
    };
    for (const auto& c : cases) {
        CDropSpot* const counter = spot(0);
        if (c.listed) {
            counter->addQAB("eQABPan");
            counter->addActor(pot);
            counter->addActor(gone);
        }
        counter->enable(c.enabled);
        if (c.target == gone) {
            delete gone;
        }
        grab(c.target, c.player, c.button);
        EXPECT_EQ(counter->IsActive(), c.active) << c.what;
        // Spots from earlier cases still exist and may switch on for the same grab, so the group
        // is asked about this spot and not for its size.
        EXPECT_EQ(droppable[0].contains(counter), c.active) << c.what;
        EXPECT_FALSE(droppable[1].contains(counter)) << c.what;
        // Every case's spot goes idle again before the next.
        raise<cActorGrabEndEvent>(nullptr, 0);
        EXPECT_FALSE(counter->IsActive());
    }
}

TEST_F(KitchenTest, AnActiveSpotShowsOverWhilePointedAtAndIdlesAtTheDrop)
{
    CDropSpot* const counter = spot(0);
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(counter->setup(error, warnings));
    counter->addQAB("eQABPot");
    grab(nullptr, 0, "eQABPot");
    const int on = counter->m_onFx;
    EXPECT_TRUE(running(on));

    // The aim is set straight on the manager. The effects are checked after a process() step, in
    // which the spot compares the aim and swaps them.
    interact->m_players[0].m_aimTarget = CEntityHandle<CActor>(counter);
    counter->process(0.1f);
    EXPECT_FALSE(running(on));
    EXPECT_TRUE(running(counter->m_overFx));
    interact->m_players[0].m_aimTarget = CEntityHandle<CActor>();
    counter->process(0.1f);
    EXPECT_FALSE(running(counter->m_overFx));
    EXPECT_TRUE(running(counter->m_onFx));

    // The on effect was started anew when the aim left, so its handle is taken again; the earlier
    // copy belongs to the run that has already ended.
    const int again = counter->m_onFx;
    raise<cActorGrabEndEvent>(nullptr, 1);
    EXPECT_TRUE(counter->IsActive()) << "another player's drop";
    raise<cActorGrabEndEvent>(nullptr, 0);
    EXPECT_FALSE(counter->IsActive());
    EXPECT_FALSE(running(again));
    EXPECT_FALSE(droppable[0].contains(counter));
}

TEST_F(KitchenTest, DropSpotScriptFunctionsFillItsListsAndRefuseANullSpot)
{
    CDropSpot* const counter = spot(0);
    CActor* const bowl = new CActor;
    actors.push_back(bowl);
    u32 frame[2] = {};
    // The frame holds the spot's 32-bit address in the word at byte 0 and the argument at byte 4.
    // The second frame passes an actor's address in that same place.
    setFrameWord(frame, 0, toAddress32(counter));
    setFrameText(frame, 4, "eQABBowl");
    EXPECT_EQ(station_test::callNative("void CDropSpot::addQAB{@CDropSpot}(string)", frame), "");
    u32 actorFrame[2] = {};
    setFrameWord(actorFrame, 0, toAddress32(counter));
    setFrameWord(actorFrame, 4, toAddress32(bowl));
    EXPECT_EQ(station_test::callNative("void CDropSpot::addActor{@CDropSpot}(@CActor)", actorFrame), "");
    ASSERT_EQ(counter->m_qabNames.n(), 1);
    EXPECT_STREQ(counter->m_qabNames[0], "eQABBowl");
    ASSERT_EQ(counter->m_actors.n(), 1);
    EXPECT_EQ(counter->m_actors[0].ptr(), bowl);

    // With both words zero the spot at byte 0 is null, and the call has to come back with a
    // message naming the function.
    u32 null[2] = {};
    EXPECT_EQ(station_test::callNative("void CDropSpot::addQAB{@CDropSpot}(string)", null),
              "CDropSpot::addQAB - called on NULL object");
    EXPECT_EQ(station_test::callNative("void CDropSpot::addActor{@CDropSpot}(@CActor)", null),
              "CDropSpot::addActor - called on NULL object");
}

}  // namespace

// The volume trigger: its point test, its filter, set-up with its warnings, the tracking of actors
// with the stream events, activation edges and periods, one-shot triggers, damage, the script
// functions, and a trigger read from level text.
#include "anim/character.h"
#include "anim/softbody.h"
#include "collision/collision_info.h"
#include "cooking/engine_utils.h"
#include "entity/actor.h"
#include "entity/actor_set_hooks.h"
#include "entity/damage_info.h"
#include "entity/entity.h"
#include "foundation/core/address.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/str_list.h"
#include "foundation/text/text_reader.h"
#include "game/game_base.h"
#include "render/display_list.h"
#include "script/event_calls/event_call.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "tests/cooking/fluid_test_support.h"
#include "tests/support/sets/set_loading.h"
#include "tools/lib/level/level_writer.h"
#include "world/portal_set.h"
#include "world/trigger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace trigger_test {

// A plain actor whose centre the test places.
class CBall : public CActor {
public:
    // A ball reports its own entry rather than the inherited one, so that a class expression such
    // as CCook or CBall can tell it from other actors.
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntity* create() { return new (std::nothrow) CBall; }
    static CEntityClassType registryEntry;
};
// The parent entry given here makes a ball count as a CActor too: the filter test expects the
// expression CActor to take it and CCook to refuse it.
CEntityClassType CBall::registryEntry("CBall", &CBall::create, nullptr, 1, &CActor::registryEntry, sizeof(CBall));

// A character whose two collision steps do nothing, so neither of them shifts a cook from the spot
// where a test has placed it.
class CCook : public CCharacter {
public:
    void handleCollisionDetection(float /*dt*/, bool /*noGravity*/) override {}
    void collisionDetection(CVector& /*move*/, float /*dt*/) override {}
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntity* create() { return new (std::nothrow) CCook; }
    static CEntityClassType registryEntry;
};
CEntityClassType CCook::registryEntry("CCook", &CCook::create, nullptr, 1, &CCharacter::registryEntry, sizeof(CCook));

// What the recording functions heard, in order: "event:actor" ("-" for no actor).
std::vector<std::string> gLog;

// Script frames carry actors as 32-bit addresses, with 0 for none. The name is copied at the
// moment of the event, so the actor must still be alive then, and a later change of name leaves
// older log entries as they were.
std::string actorName(u32 address)
{
    return address == 0 ? "-" : fromAddress32As<CActor>(address)->getName();
}

// Defines one native function per event. The frame is a row of 32-bit words: for these void
// functions word 0 is the trigger and word 1 the actor. A function that returns a value has its
// result in word 0 instead, which moves the arguments up by one.
#define RECORDER(Name, Tag)                                                                                \
    void Name(void* frame)                                                                                 \
    {                                                                                                      \
        gLog.push_back(std::string(Tag) + ":" + actorName(static_cast<u32*>(frame)[1]));                  \
    }
RECORDER(recActive, "active")
RECORDER(recEnter, "enter")
RECORDER(recInside, "inside")
RECORDER(recLeave, "leave")
RECORDER(recEnterUp, "enterUp")
RECORDER(recEnterDown, "enterDown")
RECORDER(recLeaveUp, "leaveUp")
RECORDER(recLeaveDown, "leaveDown")
#undef RECORDER

void recRise(void*)
{
    // The edge events are declared with the trigger alone, so there is no actor word in the frame
    // to read.
    gLog.push_back("rise");
}

void recFall(void*)
{
    gLog.push_back("fall");
}

// An enter event that switches its trigger off.
void recEnterAndDisable(void* frame)
{
    // Logged before the switch-off, so the log shows which actor's event was the last one raised.
    gLog.push_back("enter:" + actorName(static_cast<u32*>(frame)[1]));
    // Word 0 is the trigger that is raising this event, so it is disabled while its own frame is
    // still running.
    gGameBase->enableActor(fromAddress32As<CActor>(static_cast<u32*>(frame)[0]), false);
}

// Events name a function by its signature without parameter names, while SetUp exports it with the
// names t and a. The two forms still bind, but the function name and the parameter types must
// agree.
const char* const kActive = "void recActive(@CTrigger,@CActor)";
const char* const kEnter = "void recEnter(@CTrigger,@CActor)";
const char* const kInside = "void recInside(@CTrigger,@CActor)";
const char* const kLeave = "void recLeave(@CTrigger,@CActor)";
const char* const kRise = "void recRise(@CTrigger)";
const char* const kFall = "void recFall(@CTrigger)";

// A test adds actors, sets the trigger's fields, calls setUp, then steps it with frame and
// compares gLog. The game and the warnings are new for each test, but the log, the hero list, the
// class registry and the virtual machine are global, so SetUp and TearDown must reset them.
class TriggerTest : public testing::Test {
protected:
    void SetUp() override
    {
        CGameBase::registerWithFoundation();
        TalvoVirtualMachine::init();
        // The registry has to exist before the calls below, which enter the classes into
        // gActorClassRegistry.
        ASSERT_TRUE(CEntityClassTypeRegistry::InitSDM());
        // Classes are entered from base to derived: CCharacter after CActor, CCook after
        // CCharacter. Put a new class below the one its entry names as parent.
        CEntity::initClass(gActorClassRegistry);
        CGlobalEntity::initClass(gActorClassRegistry);
        CActorBase::initClass(gActorClassRegistry);
        CActor::initClass(gActorClassRegistry);
        CCharacter::registryEntry.registerAndInherit(gActorClassRegistry);
        CCook::registryEntry.registerAndInherit(gActorClassRegistry);
        CBall::registryEntry.registerAndInherit(gActorClassRegistry);
        CTrigger::initClass(gActorClassRegistry);
        const struct {
            const char* declaration;
            void (*function)(void*);
        } natives[] = {
            {"void recActive(@CTrigger t, @CActor a)", recActive},
            {"void recEnter(@CTrigger t, @CActor a)", recEnter},
            {"void recInside(@CTrigger t, @CActor a)", recInside},
            {"void recLeave(@CTrigger t, @CActor a)", recLeave},
            {"void recEnterUp(@CTrigger t, @CActor a)", recEnterUp},
            {"void recEnterDown(@CTrigger t, @CActor a)", recEnterDown},
            {"void recLeaveUp(@CTrigger t, @CActor a)", recLeaveUp},
            {"void recLeaveDown(@CTrigger t, @CActor a)", recLeaveDown},
            {"void recEnterAndDisable(@CTrigger t, @CActor a)", recEnterAndDisable},
            {"void recRise(@CTrigger t)", recRise},
            {"void recFall(@CTrigger t)", recFall},
        };
        // The recorders must be exported before a test sets up a trigger, as that is when its
        // event strings are bound to them.
        for (const auto& native : natives) {
            TalvoVirtualMachine::exportNativeFunction(nullptr, native.declaration, native.function);
        }
        // The hero list outlives a test, so it is emptied at both ends: a hero left by another
        // test would change what the hero filter and the player triggers see.
        gHeroCount = 0;
        gHeroList[0].SetHeroCharacter(nullptr);
        gHeroList[1].SetHeroCharacter(nullptr);
        gLog.clear();
        initScratchMemory();
    }

    void TearDown() override
    {
        // The heroes are taken out first, since the loop below deletes the characters these
        // entries point to.
        gHeroList[0].SetHeroCharacter(nullptr);
        gHeroList[1].SetHeroCharacter(nullptr);
        gHeroCount = 0;
        // The loop ends because a deleted actor leaves the game's list. That is also why a test
        // may delete an actor itself without it being deleted here a second time.
        while (game.firstActor != nullptr) {
            delete game.firstActor;
        }
        killScratchMemory();
        // The class registry and the virtual machine go last, after the actors whose class types
        // and bound events belong to them.
        CEntityClassTypeRegistry::ClearSDM();
        TalvoVirtualMachine::kill();
    }

    // Creates the actor, names it, enters it in the game's list and places it. The list keeps it
    // until TearDown, so the caller need not delete it. The order of the calls matters to tests
    // that expect one actor to be handled before another.
    template <typename T>
    T* add(const char* name, const CVector& at = CVector(0.0f, 0.0f, 0.0f))
    {
        T* const actor = new T;
        actor->setName(name);
        game.addActorToList(actor);
        place(actor, at);
        return actor;
    }

    // Position and bounds centre are separate fields, and no movement step runs here to bring one
    // after the other. Both are set, so the actor is in the same place whichever of them is read.
    static void place(CActor* actor, const CVector& at)
    {
        actor->pos = at;
        actor->wBoundsCenter = at;
    }

    // Runs the trigger's own setup and returns its result. The warnings are emptied first, so
    // afterwards they hold those of this call alone; the message is filled in on success as well
    // as on failure.
    bool setUp(CTrigger* trigger, std::string* message = nullptr)
    {
        DynamicString error;
        warnings.removeAll();
        const bool ok = trigger->setup(error, warnings);
        // The text is copied out because error ends with this method.
        if (message != nullptr) {
            *message = static_cast<const char*>(error);
        }
        return ok;
    }

    // Steps this one trigger directly, without the game's loop, so other actors do nothing between
    // two frames unless the test moves them.
    void frame(CTrigger* trigger, float dt = 0.1f) { trigger->processAutonomy(dt); }

    CGameBase game;
    CStrList warnings;
};

// ---------------------------------------------------------------------------------------------
// Volume

TEST_F(TriggerTest, CodePointGivesInsideOrTheSideOfTheLocalXAxis)
{
    CTrigger* const trigger = add<CTrigger>("Box", CVector(100.0f, 0.0f, 0.0f));
    // The box reaches half its size to either side of pos in x and z, but stands on pos in y: here
    // 5 to each side, and from 0 to 10 in height.
    trigger->triggerSize = CVector(10.0f, 10.0f, 10.0f);
    // Turned a quarter about y: local +x is world -z.
    trigger->orient = CEulerAngles(0.0f, static_cast<float>(M_PI / 2), 0.0f);
    // dirMat is worked out from orient by this call. Without it the axes read below would not show
    // the turn.
    trigger->computeDirMat();
    const CVector localX = trigger->dirMat.getBodyXAxisInInertialSpace();
    const CVector localY(0.0f, 1.0f, 0.0f);
    const CVector localZ = trigger->dirMat.getBodyZAxisInInertialSpace();
    // Builds a world point from coordinates in the trigger's own frame, so the table can be read
    // as if the box were not turned. The y axis stays the world's, since the turn is about it.
    auto at = [&](float x, float y, float z) { return trigger->pos + localX * x + localY * y + localZ * z; };
    // Code 0 is inside; outside, 1 or -1 gives the sign of local x, and x = 0 counts as 1. Heights
    // of 10.01 and -0.01 still pass, 10.05 does not, so there is a small slack. The point 4, 1, 4
    // lies in the box but not in the cylinder of radius 5, being 5.66 from the axis; 3, 1, 3 is
    // 4.24 away and inside both.
    const struct {
        int shape;
        CVector point;
        int code;
    } cases[] = {
        {0, at(0, 5, 0), 0},         {0, at(0, 10.01f, 0), 0},   {0, at(0, -0.01f, 0), 0},
        {0, at(0, 10.05f, 2), 1},    {0, at(-1, 10.05f, 0), -1}, {0, at(6, 5, 0), 1},
        {0, at(-6, 5, 0), -1},       {0, at(0, 5, 5.5f), 1},     {0, at(4, 1, 4), 0},
        {1, at(4, 1, 4), 1},         {1, at(-4, 1, 4), -1},      {1, at(3, 1, 3), 0},
    };
    for (const auto& c : cases) {
        trigger->shape = c.shape;
        EXPECT_EQ(trigger->codePoint(c.point), c.code)
            << "shape " << c.shape << " at " << c.point.x << ", " << c.point.y << ", " << c.point.z;
    }
}

TEST_F(TriggerTest, TheFilterTakesClassNameHeroAndCharacterStatesInTurn)
{
    CTrigger* const trigger = add<CTrigger>("Filter");
    CBall* const ball = add<CBall>("ball01");
    CCook* const hero = add<CCook>("Chef");
    CCook* const other = add<CCook>("Sous");
    // Of the two cooks just this one is a hero, so the pair separates being a character from being
    // a hero.
    gHeroList[0].SetHeroCharacter(hero);
    gHeroCount = 1;
    CSoftBodySim softBody;
    // In the three exclusive filters 2 lets both kinds pass, 1 asks for the state and 0 refuses
    // it. The ball passes with dead set to 1: it is no character, so that filter does not apply to
    // it. A missing soft body counts the same as an inactive one.
    const struct {
        const char* classes;
        const char* name;
        int hero;
        int dead;
        int softBody;
        CActor* actor;
        int deadState;
        int softBodyActive;  // -1 without a soft body
        bool valid;
    } cases[] = {
        {"CActor", "*", 2, 2, 2, ball, 0, -1, true},
        {"CCook", "*", 2, 2, 2, ball, 0, -1, false},
        {"CBall | CCook", "*", 2, 2, 2, ball, 0, -1, true},
        {"CActor", "BALL*", 2, 2, 2, ball, 0, -1, true},
        {"CActor", "crate*", 2, 2, 2, ball, 0, -1, false},
        {"CActor", "*", 1, 2, 2, hero, 0, -1, true},
        {"CActor", "*", 1, 2, 2, other, 0, -1, false},
        {"CActor", "*", 0, 2, 2, hero, 0, -1, false},
        {"CActor", "*", 0, 2, 2, other, 0, -1, true},
        {"CActor", "*", 2, 1, 2, other, 0, -1, false},
        {"CActor", "*", 2, 1, 2, other, 2, -1, true},
        {"CActor", "*", 2, 0, 2, other, 2, -1, false},
        {"CActor", "*", 2, 1, 2, ball, 0, -1, true},
        {"CActor", "*", 2, 2, 1, other, 0, -1, false},
        {"CActor", "*", 2, 2, 1, other, 0, 0, false},
        {"CActor", "*", 2, 2, 1, other, 0, 1, true},
        {"CActor", "*", 2, 2, 0, other, 0, 1, false},
        {"CActor", "*", 2, 2, 0, other, 0, 0, true},
        {"CActor", "*", 2, 2, 0, other, 0, -1, true},
    };
    for (const auto& c : cases) {
        // The filter is asked without running setup again, so a change to these fields has to
        // count at the very next call.
        trigger->allowedActorClasses = c.classes;
        // The name goes into a fixed array; snprintf cuts a longer one to fit and still ends it
        // with a zero.
        snprintf(trigger->filterBaseName, sizeof trigger->filterBaseName, "%s", c.name);
        trigger->filterHeroExclusive = c.hero;
        trigger->filterDeadExclusive = c.dead;
        trigger->filterSBSActiveExclusive = c.softBody;
        // The states go on the second cook in every row, even where the row asks about another
        // actor; such rows use neutral values.
        other->deadState = c.deadState;
        other->softBodySim = c.softBodyActive < 0 ? nullptr : &softBody;
        softBody.active = c.softBodyActive > 0 ? 1 : 0;
        EXPECT_EQ(trigger->isValidOriginator(c.actor), c.valid)
            << c.classes << " " << c.name << " hero " << c.hero << " dead " << c.dead << " sbs " << c.softBody
            << " on " << c.actor->getName();
    }
    // The soft body is a local and ends before TearDown deletes the cook, which must not be left
    // pointing at it. The last row happens to leave null already; this line holds whichever row
    // comes last.
    other->softBodySim = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Set-up

TEST_F(TriggerTest, SetUpWarnsAboutConfigurationsThatCannotWorkAndStillSucceeds)
{
    const char* const noEvents =
        "Trigger has no events.  If you don't need to 'activate' the trigger, then please set it to the 'none' type";
    const char* const noFlow =
        "Flow trigger doesn't use any actually 'flow' events.  Why not just use a 'contains actor' trigger?";
    const char* const multiple = "One-shot trigger specifies multiple events that can be raised.";
    const char* const noTypes = "Damage trigger doesn't have any allowed damage types.  Will never be activated.";
    const char* const cylinder =
        "Cylindrical triggers can't be activated by collision or damage.  This trigger will act like a box";
    // Type 0 needs no events and stays quiet, while 1 and 4 complain when they have none. Where
    // two warnings apply their order counts too. The last row has two events on a one-shot trigger
    // and yet no warning: a damage trigger does not use its enter event, so a single event
    // remains.
    const struct {
        int type;
        int shape;
        bool oneShot;
        u32 damageTypes;
        const char* onEvent;
        const char* enter;
        std::vector<const char*> expected;
    } cases[] = {
        {0, 0, false, 0xFFFFFFFF, "", kEnter, {}},
        {1, 0, false, 0xFFFFFFFF, "", "", {noEvents}},
        {4, 0, false, 0xFFFFFFFF, "", kEnter, {noFlow}},
        {4, 0, false, 0xFFFFFFFF, "", "", {noFlow, noEvents}},
        {1, 0, true, 0xFFFFFFFF, kActive, kEnter, {multiple}},
        {3, 1, false, 0, kActive, kEnter, {noTypes, cylinder}},
        {3, 0, true, 0xFFFFFFFF, kActive, kEnter, {}},
    };
    for (const auto& c : cases) {
        // Each row takes a new trigger because setup rewrites the fields it works on, such as the
        // type and the unused events, and a reused one would carry that over.
        CTrigger* const trigger = add<CTrigger>("Warned");
        trigger->activationType = c.type;
        trigger->shape = c.shape;
        trigger->oneShot = c.oneShot;
        trigger->damageTypes = c.damageTypes;
        trigger->onEvent.setData(c.onEvent);
        trigger->actorEnterEvent.setData(c.enter);
        ASSERT_TRUE(setUp(trigger));
        // An ASSERT, not an EXPECT: the loop below indexes expected by the number of warnings and
        // would run past its end if there were more of them.
        ASSERT_EQ(warnings.getCount(), static_cast<int>(c.expected.size())) << "type " << c.type;
        for (int i = 0; i < warnings.getCount(); ++i) {
            EXPECT_STREQ(warnings.get(i), c.expected[static_cast<size_t>(i)]) << "type " << c.type;
        }
    }
}

TEST_F(TriggerTest, SetUpCleansCommandsClearsUnusedOnesAndSetsFlags)
{
    CTrigger* const damage = add<CTrigger>("Damage");
    damage->activationType = 3;
    // Leading blanks, trailing semicolons and the tab have to go, leaving exactly the text of
    // kActive, which then binds as a native function.
    damage->onEvent.setData("  void recActive(@CTrigger,@CActor) ; ;\t");
    damage->actorEnterEvent.setData(kEnter);
    // A damage trigger is driven by hits and not by frames, so setup puts the period back to 0 and
    // drops the enter event.
    damage->onEventPeriod = 3.0f;
    ASSERT_TRUE(setUp(damage));
    EXPECT_STREQ(damage->onEvent.getName(), kActive);
    EXPECT_EQ(damage->onEvent.getKind(), CEventBase::eKind_Native);
    EXPECT_STREQ(damage->actorEnterEvent.getName(), "");
    EXPECT_EQ(damage->onEventPeriod, 0.0f);
    // The mask picks out two flags, and one of them is expected: the trigger must be collidable
    // for hits to find it, but is not drawn.
    EXPECT_EQ(damage->flags & (kActorFlagDrawn | kActorFlagCollidable), kActorFlagCollidable);

    CTrigger* const collision = add<CTrigger>("Collision");
    // Setup turns type 2 into type 1. The stream event is then cleared, as it belongs to flow
    // triggers, while the plain enter event may stay.
    collision->activationType = 2;
    collision->actorEnterUpStreamEvent.setData("void recEnterUp(@CTrigger,@CActor)");
    collision->actorEnterEvent.setData(kEnter);
    ASSERT_TRUE(setUp(collision));
    EXPECT_EQ(collision->activationType, 1);
    EXPECT_STREQ(collision->actorEnterUpStreamEvent.getName(), "");
    EXPECT_EQ(collision->flags & (kActorFlagDrawn | kActorFlagCollidable), 0u);
    // The radius is taken from pos at the foot of the box to a top corner: 5 and 4.5 across and
    // the full height of 10, so the root of 145.25, about 12.05.
    EXPECT_NEAR(collision->radius, std::sqrt(25.0f + 100.0f + 20.25f), 1e-4f);

    CTrigger* const near = add<CTrigger>("Near");
    // This type keeps its drawn flag because it learns about the heroes in the drawing pass;
    // undrawn, it would have nothing to report in its frame.
    near->activationType = 8;
    near->actorEnterEvent.setData(kEnter);
    ASSERT_TRUE(setUp(near));
    EXPECT_EQ(near->flags & kActorFlagDrawn, kActorFlagDrawn);
}

TEST_F(TriggerTest, SetUpFailsOnABadClassExpressionOrAnUnboundCommand)
{
    CTrigger* const trigger = add<CTrigger>("Bad");
    trigger->activationType = 1;
    // The semicolon is what setup refuses. The expression is checked although the trigger has no
    // events yet.
    trigger->allowedActorClasses = "CBall; rm";
    std::string message;
    EXPECT_FALSE(setUp(trigger, &message));
    EXPECT_EQ(message, "Invalid character in allowedActorClasses string. Only class name and logical operators allowed");

    // The expression is made good first, so that the second failure can come from the event alone.
    trigger->allowedActorClasses = "CBall";
    trigger->actorEnterEvent.setData("void nobodyHome(@CTrigger,@CActor)");
    // The switch is global and would affect later tests. With late binding off, an unknown
    // function makes setup fail. EXPECT does not leave the test, so the old value is put back even
    // when the check between fails.
    const bool late = CEventBase::allowLateBinding;
    CEventBase::allowLateBinding = false;
    EXPECT_FALSE(setUp(trigger, &message));
    CEventBase::allowLateBinding = late;
    EXPECT_EQ(message, "Function 'void nobodyHome(@CTrigger,@CActor)' not found");
}

TEST_F(TriggerTest, CandidatesArePreparedUpToSixtyFourAndDroppedPastThem)
{
    // The balls stand 500 away, far outside the trigger: candidates are gathered by class, not by
    // place.
    for (int i = 0; i < 64; ++i) {
        add<CBall>("ball", CVector(500.0f, 0.0f, 0.0f));
    }
    CTrigger* const trigger = add<CTrigger>("Counter");
    trigger->activationType = 1;
    trigger->allowedActorClasses = "CBall";
    trigger->actorEnterEvent.setData(kEnter);
    ASSERT_TRUE(setUp(trigger));
    EXPECT_EQ(trigger->getCandidateCount(), 64);
    // The sixty-fifth candidate empties the list instead of being left off its end, so a count of
    // 0 can mean too many as well as none.
    add<CBall>("ball", CVector(500.0f, 0.0f, 0.0f));
    ASSERT_TRUE(setUp(trigger));
    EXPECT_EQ(trigger->getCandidateCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// Tracking and activation

TEST_F(TriggerTest, AnActorCrossingAFlowTriggerFromPlusXRaisesItsEventsInOrder)
{
    CBall* const ball = add<CBall>("Pea", CVector(8.0f, 1.0f, 0.0f));
    CTrigger* const trigger = add<CTrigger>("Flow");
    trigger->activationType = 4;
    trigger->allowedActorClasses = "CBall";
    trigger->actorEnterEvent.setData(kEnter);
    trigger->actorInsideEvent.setData(kInside);
    trigger->actorLeaveEvent.setData(kLeave);
    // The trigger is not turned, so its local x axis is the world's. Entering on the +x side and
    // leaving on the -x side both raise the up-stream events: the word follows the way of travel,
    // not the side the actor is on.
    trigger->actorEnterUpStreamEvent.setData("void recEnterUp(@CTrigger,@CActor)");
    trigger->actorEnterDownStreamEvent.setData("void recEnterDown(@CTrigger,@CActor)");
    trigger->actorLeaveUpStreamEvent.setData("void recLeaveUp(@CTrigger,@CActor)");
    trigger->actorLeaveDownStreamEvent.setData("void recLeaveDown(@CTrigger,@CActor)");
    trigger->risingEdgeEvent.setData(kRise);
    trigger->fallingEdgeEvent.setData(kFall);
    ASSERT_TRUE(setUp(trigger));

    // With the box reaching 5 to each side, 8 is outside, 3, 0 and -3 are inside and -8 is out
    // again. At -40 the ball is also well past the trigger's radius of about 12.
    const float xs[] = {8.0f, 3.0f, 0.0f, -3.0f, -8.0f, -40.0f};
    for (float x : xs) {
        place(ball, CVector(x, 1.0f, 0.0f));
        frame(trigger);
        // Marks the end of a frame, so the expected list also shows which events share a frame and
        // which frames are silent.
        gLog.push_back("|");
    }
    // Within a frame the stream event comes before the plain one, enter before inside, and the
    // edge event after those of the actor.
    const std::vector<std::string> expected = {
        "|",
        "enterUp:Pea", "enter:Pea", "inside:Pea", "rise", "|",
        "inside:Pea", "|",
        "inside:Pea", "|",
        "leaveUp:Pea", "leave:Pea", "fall", "|",
        "|"};
    EXPECT_EQ(gLog, expected);
    EXPECT_EQ(trigger->getInsideCount(), 0) << "dropped once beyond reach";
}

TEST_F(TriggerTest, APeriodRaisesOnEventOnTheFirstActiveFrameThenEveryPeriodAndEachEdgeOnce)
{
    CBall* const ball = add<CBall>("Pea", CVector(0.0f, 1.0f, 0.0f));
    CTrigger* const trigger = add<CTrigger>("Timer");
    trigger->activationType = 1;
    trigger->onEvent.setData(kActive);
    trigger->risingEdgeEvent.setData(kRise);
    trigger->fallingEdgeEvent.setData(kFall);
    // At 0.5 a frame a period of 2 is four frames, hence onEvent at 0, 4 and 8. The next would be
    // frame 12, but the ball is gone from frame 10 on.
    trigger->onEventPeriod = 2.0f;
    ASSERT_TRUE(setUp(trigger));
    std::vector<int> activeFrames;
    for (int i = 0; i < 12; ++i) {
        if (i == 10) {
            // A height of 50 is above the box, so this is the frame of the falling edge.
            place(ball, CVector(0.0f, 50.0f, 0.0f));
        }
        // Notes the length of the log, so that the search below sees just the entries of this
        // frame. The name is "-" because onEvent passes no actor for this type.
        const size_t before = gLog.size();
        frame(trigger, 0.5f);
        for (size_t k = before; k < gLog.size(); ++k) {
            if (gLog[k] == "active:-") {
                activeFrames.push_back(i);
            }
        }
    }
    EXPECT_EQ(activeFrames, (std::vector<int>{0, 4, 8}));
    EXPECT_EQ(std::count(gLog.begin(), gLog.end(), "rise"), 1);
    EXPECT_EQ(std::count(gLog.begin(), gLog.end(), "fall"), 1);
    EXPECT_EQ(gLog.back(), "fall");
}

TEST_F(TriggerTest, AOneShotTriggerSwitchesOffAfterItsRisingEdgeBeforeOnEvent)
{
    add<CBall>("Pea", CVector(0.0f, 1.0f, 0.0f));
    CTrigger* const trigger = add<CTrigger>("Once");
    trigger->activationType = 1;
    trigger->oneShot = true;
    trigger->risingEdgeEvent.setData(kRise);
    trigger->onEvent.setData(kActive);
    ASSERT_TRUE(setUp(trigger));
    frame(trigger);
    // The ball is inside and onEvent is bound, yet it is missing here. So onEvent on a one-shot
    // trigger is lost if a rising edge event is set as well.
    EXPECT_EQ(gLog, (std::vector<std::string>{"rise"}));
    EXPECT_FALSE(trigger->isEnabled());
}

TEST_F(TriggerTest, AnEventThatSwitchesTheTriggerOffStopsTheFrameAtOnce)
{
    // Both balls are inside and A is added first, so A is the one whose enter event switches the
    // trigger off.
    add<CBall>("A", CVector(0.0f, 1.0f, 0.0f));
    add<CBall>("B", CVector(1.0f, 1.0f, 0.0f));
    CTrigger* const trigger = add<CTrigger>("Stopper");
    trigger->activationType = 1;
    trigger->allowedActorClasses = "CBall";
    trigger->actorEnterEvent.setData("void recEnterAndDisable(@CTrigger,@CActor)");
    trigger->actorInsideEvent.setData(kInside);
    trigger->risingEdgeEvent.setData(kRise);
    ASSERT_TRUE(setUp(trigger));
    frame(trigger);
    // Nothing may follow that entry: no inside event for A, no enter event for B and no rising
    // edge. The trigger does not become active either, since the frame is left before that point.
    EXPECT_EQ(gLog, (std::vector<std::string>{"enter:A"}));
    EXPECT_FALSE(trigger->isActive());
}

TEST_F(TriggerTest, TheThirtyThirdActorIsNeverTrackedAndEntersEveryFrame)
{
    for (int i = 0; i < 33; ++i) {
        // The names rest on the order of adding: the first 32 fill the tracking list, and the last
        // one finds it full.
        add<CBall>(i < 32 ? "In" : "Late", CVector(0.0f, 1.0f, 0.0f));
    }
    CTrigger* const trigger = add<CTrigger>("Crowd");
    trigger->activationType = 1;
    trigger->allowedActorClasses = "CBall";
    trigger->actorEnterEvent.setData(kEnter);
    ASSERT_TRUE(setUp(trigger));
    frame(trigger);
    EXPECT_EQ(std::count(gLog.begin(), gLog.end(), "enter:In"), 32);
    EXPECT_EQ(std::count(gLog.begin(), gLog.end(), "enter:Late"), 1);
    // Emptied so that the two later frames stand alone. The tracked 32 are silent in them, while
    // the last ball, not remembered from the frame before, looks new each time.
    gLog.clear();
    frame(trigger);
    frame(trigger);
    EXPECT_EQ(gLog, (std::vector<std::string>{"enter:Late", "enter:Late"}));
    EXPECT_EQ(trigger->getInsideCount(), 32);
}

TEST_F(TriggerTest, AnActorDeletedWhileTrackedDropsOut)
{
    CBall* const ball = add<CBall>("Gone", CVector(0.0f, 1.0f, 0.0f));
    CTrigger* const trigger = add<CTrigger>("Watch");
    trigger->activationType = 1;
    trigger->actorLeaveEvent.setData(kLeave);
    ASSERT_TRUE(setUp(trigger));
    frame(trigger);
    ASSERT_EQ(trigger->getInsideCount(), 1);
    // The test deletes the ball behind the trigger's back. The next frame has to notice this
    // without touching the dead actor, and raises no leave event although one is bound.
    delete ball;
    frame(trigger);
    EXPECT_EQ(trigger->getInsideCount(), 0);
    EXPECT_TRUE(gLog.empty());
}

TEST_F(TriggerTest, AnActorInsideThatStopsPassingTheFilterLeavesAsItIsDropped)
{
    CBall* const ball = add<CBall>("Pea", CVector(0.0f, 1.0f, 0.0f));
    CTrigger* const trigger = add<CTrigger>("Sieve");
    trigger->activationType = 1;
    strcpy(trigger->filterBaseName, "P*");
    trigger->actorEnterEvent.setData(kEnter);
    trigger->actorLeaveEvent.setData(kLeave);
    trigger->risingEdgeEvent.setData(kRise);
    trigger->fallingEdgeEvent.setData(kFall);
    ASSERT_TRUE(setUp(trigger));
    frame(trigger);
    ASSERT_EQ(trigger->getInsideCount(), 1);
    // The new name no longer fits P*, though the ball has not moved. The leave entry reads Bean
    // because the recorder asks for the name when the event is raised.
    ball->setName("Bean");
    frame(trigger);
    // A second frame after the drop shows that neither the leave event nor the falling edge is
    // repeated.
    frame(trigger);
    EXPECT_EQ(gLog, (std::vector<std::string>{"enter:Pea", "rise", "leave:Bean", "fall"}));
    EXPECT_EQ(trigger->getInsideCount(), 0);
}

TEST_F(TriggerTest, TypesWithoutPerFrameWorkStopProcessing)
{
    // Setup is left out on purpose of the case: it would turn type 2 into type 1, which does have
    // work in each frame.
    for (int type : {0, 2, 3}) {
        CTrigger* const trigger = add<CTrigger>("Idle");
        trigger->activationType = type;
        // Set by hand, so that finding it clear afterwards can be put down to the frame.
        trigger->flags |= kActorFlagWantsProcessing;
        frame(trigger);
        EXPECT_EQ(trigger->flags & kActorFlagWantsProcessing, 0u) << "type " << type;
    }
}

TEST_F(TriggerTest, CameraTypesFollowTheMainCamera)
{
    // Static because the hook below is a plain function pointer: a lambda can become one only if
    // it captures nothing, so it could not reach a local.
    static CVector s_camera;
    CTrigger::s_mainCameraPosition = [](CVector* out) {
        *out = s_camera;
        return true;
    };
    CTrigger* const trigger = add<CTrigger>("Cam");
    trigger->activationType = 5;
    trigger->risingEdgeEvent.setData(kRise);
    trigger->fallingEdgeEvent.setData(kFall);
    ASSERT_TRUE(setUp(trigger));
    s_camera = CVector(0.0f, 2.0f, 0.0f);
    frame(trigger);
    s_camera = CVector(30.0f, 2.0f, 0.0f);
    frame(trigger);
    // The hook is a static member and would outlast this test, so it is taken out again.
    CTrigger::s_mainCameraPosition = nullptr;
    EXPECT_EQ(gLog, (std::vector<std::string>{"rise", "fall"}));
}

// ---------------------------------------------------------------------------------------------
// Damage

TEST_F(TriggerTest, DamageCountsByTypeThresholdAttackAndSource)
{
    // Both attackers stand 50 away, outside the trigger, so what counts is who they are and not
    // where. The allowed class is CBall, which lets the gun through and refuses the cook.
    CBall* const gun = add<CBall>("Gun", CVector(50.0f, 0.0f, 0.0f));
    CCook* const cook = add<CCook>("Cook", CVector(50.0f, 0.0f, 0.0f));
    CTrigger* const trigger = add<CTrigger>("Target");
    trigger->activationType = 3;
    trigger->allowedActorClasses = "CBall";
    trigger->onEvent.setData(kActive);
    trigger->maxHitPoints = 10;
    ASSERT_TRUE(setUp(trigger));

    struct Hit {
        u32 types;
        int threshold;
        // Says which sources count: 0 takes hits with an attacker, 1 those without one, and 2
        // both. An attacker must still pass the class filter.
        int environment;
        EDamageType type;
        float strength;
        float continuous;
        CActor* attacker;
        // Set where the hit is to arrive as a repeat of one already taken.
        bool sameAttack;
        bool accepted;
        float hitPointsAfter;
    };
    // The expected points start from 10 in each row. The last row repeats an attack, so its
    // strength of 3 is not taken again and just the continuous 2 is, leaving 8. A threshold of 6
    // refuses a hit of 5 altogether instead of weakening it.
    const Hit hits[] = {
        {0x1, 0, 2, eDamageFire, 5, 0, nullptr, false, false, 10},
        {0x1, 0, 2, eDamageBullet, 5, 0, nullptr, false, true, 5},
        {0x1, 0, 2, eDamageGeneric, 5, 0, nullptr, false, false, 10},
        {0xFFFFFFFF, 0, 2, eDamageGeneric, 4, 0, nullptr, false, true, 6},
        {0xFFFFFFFF, 6, 2, eDamageGeneric, 5, 0, nullptr, false, false, 10},
        {0xFFFFFFFF, 0, 0, eDamageGeneric, 5, 0, nullptr, false, false, 10},
        {0xFFFFFFFF, 0, 1, eDamageGeneric, 5, 0, nullptr, false, true, 5},
        {0xFFFFFFFF, 0, 1, eDamageGeneric, 5, 0, gun, false, false, 10},
        {0xFFFFFFFF, 0, 0, eDamageGeneric, 5, 0, gun, false, true, 5},
        {0xFFFFFFFF, 0, 2, eDamageGeneric, 5, 0, cook, false, false, 10},
        {0xFFFFFFFF, 0, 2, eDamageGeneric, 3, 2, gun, true, true, 8},
    };
    for (const Hit& hit : hits) {
        trigger->damageTypes = hit.types;
        trigger->damageThreshold = hit.threshold;
        trigger->causedByEnvironment = hit.environment;
        // Filled up by hand so that the rows do not build on one another.
        trigger->hitPoints = 10.0f;
        SDamageInfo damage;
        damage.damageType = hit.type;
        damage.strength = hit.strength;
        damage.continuousStrength = hit.continuous;
        damage.whoFired = hit.attacker;
        // Starts as true so that the check below shows getHurt clearing it, for refused hits as
        // well as accepted ones.
        damage.handled = true;
        if (hit.sameAttack) {
            // A copy belongs to the same attack as its original. It takes 1 point as the first
            // hit, and the points are then put back to 10 so that the row measures the repeat
            // alone.
            SDamageInfo first = damage;
            first.strength = 1.0f;
            first.continuousStrength = 0.0f;
            ASSERT_TRUE(trigger->getHurt(first));
            trigger->hitPoints = 10.0f;
        }
        EXPECT_EQ(trigger->getHurt(damage), hit.accepted) << "type " << hit.type << " from " << hit.attacker;
        EXPECT_FALSE(damage.handled);
        EXPECT_EQ(trigger->hitPoints, hit.hitPointsAfter) << "type " << hit.type << " from " << hit.attacker;
    }
    // No row brought the points down to zero, so accepted hits alone do not raise onEvent.
    EXPECT_TRUE(gLog.empty());

    // The last row left 8 points and this hit takes more than that. The trigger then raises
    // onEvent with the attacker as its actor and fills itself up again to maxHitPoints, ready for
    // the next round.
    SDamageInfo fatal;
    fatal.strength = 9.0f;
    fatal.continuousStrength = 1.0f;
    fatal.whoFired = gun;
    trigger->damageTypes = 0xFFFFFFFF;
    trigger->damageThreshold = 0;
    trigger->causedByEnvironment = 2;
    EXPECT_TRUE(trigger->getHurt(fatal));
    EXPECT_EQ(gLog, (std::vector<std::string>{"active:Gun"}));
    EXPECT_EQ(trigger->hitPoints, 10.0f);
}

TEST_F(TriggerTest, OnlyADamageTriggerAnswersPartQueriesAndMarksTheHit)
{
    CTrigger* const trigger = add<CTrigger>("Shield");
    trigger->activationType = 3;
    ASSERT_TRUE(setUp(trigger));
    SCollisionResult results[4];
    // Purposes 2 and 5 are answered and 7 and 1 are not. The ray runs through the middle of the
    // box each time, so the purpose alone decides.
    for (int purpose : {2, 5, 7, 1}) {
        CCollisionInfo query;
        query.setResultList(results, 0, 4);
        query.setupRay(CVector(-20.0f, 5.0f, 0.0f), CVector(20.0f, 5.0f, 0.0f));
        query.purpose = purpose;
        const bool hit = trigger->collideWithMe(query);
        EXPECT_EQ(hit, purpose == 2 || purpose == 5) << "purpose " << purpose;
        // The mark is in the query's context only while the trigger is being tested; left there,
        // it would label hits on other actors as well.
        EXPECT_EQ(query.context.userWord1, 0u);
        if (hit) {
            // With no results the index below would be -1, so the test stops here first.
            ASSERT_GT(query.getResultCount(), 0);
            EXPECT_EQ(query.getResult(query.getResultCount() - 1)->userWord1, 1u);
        }
    }
    // Changed after setup, so shape and flags are still those of the damage trigger and the
    // refusal can come from the type alone.
    trigger->activationType = 1;
    CCollisionInfo query;
    query.setResultList(results, 0, 4);
    query.setupRay(CVector(-20.0f, 5.0f, 0.0f), CVector(20.0f, 5.0f, 0.0f));
    query.purpose = 2;
    EXPECT_FALSE(trigger->collideWithMe(query));
}

// ---------------------------------------------------------------------------------------------
// Script functions and level text

TEST_F(TriggerTest, EnablingWhatIsInsideTakesClassesNamesAndOnlyDisabledActors)
{
    CTrigger* const trigger = add<CTrigger>("Room");
    ASSERT_TRUE(setUp(trigger));
    CBall* const inA = add<CBall>("egg1", CVector(0.0f, 1.0f, 0.0f));
    CBall* const inB = add<CBall>("ham1", CVector(1.0f, 1.0f, 0.0f));
    CBall* const out = add<CBall>("egg2", CVector(30.0f, 1.0f, 0.0f));
    CCook* const cook = add<CCook>("egg3", CVector(0.0f, 1.0f, 1.0f));
    // The casts give the list one element type, as it holds both balls and a cook.
    for (CActor* a : {static_cast<CActor*>(inA), static_cast<CActor*>(inB), static_cast<CActor*>(out),
                      static_cast<CActor*>(cook)}) {
        a->createStatus = kCreateStatusDisabled;
    }
    // Class, name and place must all fit: ham1 fails by name, egg2 by place and egg3 by class.
    trigger->enableActorsInsideMe("CBall", "egg*");
    EXPECT_TRUE(inA->isEnabled());
    EXPECT_FALSE(inB->isEnabled());
    EXPECT_FALSE(out->isEnabled());
    EXPECT_FALSE(cook->isEnabled());
    trigger->enableActorsInsideMe("CActor", "");
    EXPECT_TRUE(inB->isEnabled());
    EXPECT_TRUE(cook->isEnabled());
    EXPECT_FALSE(out->isEnabled());

    trigger->talvo_setMaxHitPoints(7.9f);
    // The maximum is a whole number and is cut, not rounded, while the current points keep their
    // fraction. A later refill from the maximum would therefore give 7.
    EXPECT_EQ(trigger->maxHitPoints, 7);
    EXPECT_EQ(trigger->hitPoints, 7.9f);
}

TEST_F(TriggerTest, ALevelPlacesATriggerThatWatchesItsActorsOnceSetUp)
{
    const char* const source =
        "version 19\n"
        "actor-version CTrigger 35\n"
        "actor Pea CBall\n"
        "actor Door CTrigger\n"
        "  activationType = 4\n"
        "  triggerSize = 4, 2, 4\n"
        "  allowedActorClasses = CBall\n"
        "  actorEnterUpStreamEvent =   void recEnterUp(@CTrigger,@CActor) ;\n"
        "  actorEnterEvent = void recEnter(@CTrigger,@CActor)\n"
        "  actorLeaveEvent = void recLeave(@CTrigger,@CActor)\n";
    SLevelDesc level;
    std::string error;
    ASSERT_TRUE(parseLevelSource(source, level, error)) << error;
    // The text becomes the bytes of a level file, so the test goes through the game's own loader.
    // The stream reads from these bytes, which must outlive it.
    const std::string bytes = buildLevelFile(level);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString message;
    ASSERT_TRUE(game.loadLevelFromStream(in, message)) << static_cast<const char*>(message);
    CTrigger* const trigger = static_cast<CTrigger*>(game.findActorByName("Door"));
    CActor* const pea = game.findActorByName("Pea");
    ASSERT_NE(trigger, nullptr);
    ASSERT_NE(pea, nullptr);
    CStrList errors;
    CStrList setUpWarnings;
    // The trigger finds its candidates and binds its events here, not while the level is read,
    // which is why both are checked afterwards.
    ASSERT_TRUE(game.setupActors(errors, setUpWarnings)) << (errors.getCount() > 0 ? errors.get(0) : "");
    EXPECT_EQ(trigger->getCandidateCount(), 1);
    EXPECT_EQ(trigger->actorEnterUpStreamEvent.getKind(), CEventBase::eKind_Native);
    // A size of 4 puts the sides at 2 and -2, so 5 and -5 are outside. The second frame at 0 is
    // silent since no inside event is set, and the way out gives one entry since no up-stream
    // leave event is.
    for (float x : {5.0f, 0.0f, 0.0f, -5.0f}) {
        place(pea, CVector(x, 1.0f, 0.0f));
        frame(trigger);
    }
    EXPECT_EQ(gLog, (std::vector<std::string>{"enterUp:Pea", "enter:Pea", "leave:Pea"}));
}

// ---------------------------------------------------------------------------------------------
// Triggers over a level: what is inside by the level's actor files, and the players' focus

class TriggerInRoomTest : public TriggerTest {
protected:
    void SetUp() override
    {
        TriggerTest::SetUp();
        // Registering the set with the actors changes these global hooks, so the old ones are kept
        // for TearDown.
        savedHooks = gActorSetHooks;
        registerPortalSetWithActors();
        DynamicString error;
        ASSERT_TRUE(loadSetBytes(gPortalSet, buildSetFile(kitchenFloor()), error)) << static_cast<const char*>(error);
    }

    void TearDown() override
    {
        // The actors are deleted first, while the set they are filed in is still loaded and the
        // hooks still connect the two. Unloading before that would leave filed actors without
        // their set.
        TriggerTest::TearDown();
        gPortalSet.unload();
        gActorSetHooks = savedHooks;
    }

    // Adds an actor and files it in the loaded set. The place must be set before the filing, as
    // add does; a later call of place moves the actor but does not file it anew.
    template <typename T>
    T* file(const char* name, const CVector& at)
    {
        T* const actor = add<T>(name, at);
        gPortalSet.putActorIntoBsp(actor);
        return actor;
    }

    // The drawing pass with every box in view.
    static void draw(CTrigger* trigger)
    {
        CDisplayList list;
        list.reset();
        list.masterClipVolume.numSlabs = 0;
        // The pass is run for what the trigger notes about the players, which the next frame turns
        // into events. An instance depth of 0 shows that nothing was left pushed on the list.
        EXPECT_FALSE(trigger->addToDisplayList(list));
        EXPECT_EQ(list.instanceDepth, 0);
    }

    SActorSetHooks savedHooks;
};

TEST_F(TriggerInRoomTest, DeletingWhatIsInsideDisablesItAndSparesWhatIsOnlyNear)
{
    CTrigger* const trigger = file<CTrigger>("Bin", CVector(10.0f, 0.0f, 10.0f));
    ASSERT_TRUE(setUp(trigger));
    CBall* const inside = file<CBall>("Crumb", CVector(11.0f, 1.0f, 10.0f));
    // It is 7 away along x: past the side of the box at 5 but within the radius of about 12. A
    // test by radius alone would take it too.
    CBall* const near = file<CBall>("Plate", CVector(17.0f, 1.0f, 10.0f));
    CCook* const cook = file<CCook>("Cook", CVector(9.0f, 1.0f, 10.0f));
    trigger->deleteActorsInsideMe("CBall");
    EXPECT_FALSE(inside->isEnabled());
    EXPECT_TRUE(near->isEnabled()) << "within the trigger's radius but outside its box";
    EXPECT_TRUE(cook->isEnabled()) << "not of the classes";
    EXPECT_TRUE(trigger->isEnabled());
    EXPECT_EQ(game.findActorByName("Crumb"), inside) << "disabled, not deleted";
}

TEST_F(TriggerInRoomTest, AnActorMadeAfterSetUpCountsThoughItsClassWasListed)
{
    file<CBall>("Pea", CVector(40.0f, 1.0f, 40.0f));
    CTrigger* const trigger = file<CTrigger>("Bin", CVector(10.0f, 0.0f, 10.0f));
    trigger->activationType = 1;
    trigger->allowedActorClasses = "CBall";
    trigger->actorEnterEvent.setData(kEnter);
    ASSERT_TRUE(setUp(trigger));
    // The one candidate is the distant Pea. The ball made below comes too late for this count and
    // must be noticed all the same.
    ASSERT_EQ(trigger->getCandidateCount(), 1);
    frame(trigger);
    // A script's createActorOfType, or a chunk of a physics object, made inside in play.
    file<CBall>("Crumb", CVector(11.0f, 1.0f, 10.0f));
    frame(trigger);
    EXPECT_EQ(gLog, (std::vector<std::string>{"enter:Crumb"}));
}

TEST_F(TriggerInRoomTest, APlayerNearTriggerSeesTheHeroBesideIt)
{
    CTrigger* const trigger = add<CTrigger>("Mat", CVector(10.0f, 0.0f, 10.0f));
    trigger->activationType = 8;
    trigger->actorEnterEvent.setData(kEnter);
    trigger->actorLeaveEvent.setData(kLeave);
    ASSERT_TRUE(setUp(trigger));
    CCook* const hero = add<CCook>("Hero", CVector(12.0f, 0.0f, 11.0f));
    gHeroList[0].SetHeroCharacter(hero);
    gHeroCount = 1;
    // The hero is about 2.2 from the trigger in the first two frames and 4.1 in the third. That
    // last spot is still within the box, so leaving shows that this type goes by distance. The
    // repeated spot shows that enter is raised once.
    for (const CVector& at : {CVector(12.0f, 0.0f, 11.0f), CVector(12.0f, 0.0f, 11.0f), CVector(14.0f, 0.0f, 11.0f)}) {
        place(hero, at);
        // Draw comes before frame: the first finds the hero, the second raises the events from it.
        draw(trigger);
        frame(trigger);
    }
    EXPECT_EQ(gLog, (std::vector<std::string>{"enter:-", "leave:-"}));
}

TEST_F(TriggerInRoomTest, APlayerFocusTriggerIsSeenOnlyAlongAClearSightRay)
{
    // The box is 2 high from triggerY up. In the first row its top is at 3, 2 below the eye. In
    // the second the top, at -1, is also 2 below the eye, but the floor at 0 lies between. In the
    // third the gap is 4, more than the default focus distance covers.
    struct SCase {
        const char* name;
        float triggerY;
        float eyeY;
        bool seen;
    };
    // The hero looks straight down from above the trigger; the floor lies at 0.
    const SCase cases[] = {
        {"the box in sight", 1.0f, 5.0f, true},
        {"the box under the floor", -3.0f, 1.0f, false},
        {"the ray too short to reach", 1.0f, 7.0f, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        gLog.clear();
        CTrigger* const trigger = add<CTrigger>("Sign", CVector(10.0f, c.triggerY, 10.0f));
        trigger->activationType = 7;
        trigger->triggerSize = CVector(2.0f, 2.0f, 2.0f);
        trigger->actorEnterEvent.setData(kEnter);
        ASSERT_TRUE(setUp(trigger));
        CCook* const hero = add<CCook>("Hero", CVector(10.0f, 0.0f, 10.0f));
        hero->cameraPos = CVector(10.0f, c.eyeY, 10.0f);
        hero->cameraDir = CEulerAngles(kHalfPi, 0.0f, 0.0f);
        gHeroList[0].SetHeroCharacter(hero);
        gHeroCount = 1;
        draw(trigger);
        frame(trigger);
        EXPECT_EQ(gLog, c.seen ? std::vector<std::string>{"enter:-"} : std::vector<std::string>{});
        // The entry is cleared before the hero is deleted, and both actors go so that the next row
        // does not meet them.
        gHeroList[0].SetHeroCharacter(nullptr);
        delete hero;
        delete trigger;
    }
}

// Finds an exported function by its full script signature and turns the stored 32-bit address back
// into a pointer. An unknown key fails the test and gives null, so check the result before calling
// it.
TalvoNativeFunction nativeFor(const char* key)
{
    const TalvoExport* const found = TalvoVirtualMachine::findExport(key);
    EXPECT_NE(found, nullptr) << key;
    return found != nullptr ? reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(found->value)))
                            : nullptr;
}

TEST_F(TriggerTest, ScriptsAskWhatIsInsideAndNullTriggersRaiseTheirMessages)
{
    CTrigger* const trigger = add<CTrigger>("Pantry");
    ASSERT_TRUE(setUp(trigger));
    CBall* const in = add<CBall>("in", CVector(0.0f, 1.0f, 0.0f));
    // The box ends at a height of 10, so 11 is outside even with the slack at the top.
    CBall* const out = add<CBall>("out", CVector(0.0f, 11.0f, 0.0f));
    const TalvoNativeFunction contains = nativeFor("bool CTrigger::containsActor{@CTrigger}(@CActor)");
    ASSERT_NE(contains, nullptr);
    for (const auto& [actor, expected] : {std::pair<CActor*, u32>{in, 1u}, {out, 0u}, {nullptr, 0u}}) {
        // This function returns a value, so word 0 is the result and the trigger and the actor
        // follow. The 7 is neither answer, so a call that wrote nothing would be noticed.
        u32 frame[3] = {7u, toAddress32(trigger), toAddress32(actor)};
        contains(frame);
        EXPECT_EQ(frame[0], expected);
    }
    // A void function has no result word, so the trigger comes first here.
    u32 frame[2] = {toAddress32(trigger), 0};
    const float hitPoints = 12.5f;
    // The bits of the float are copied. Assigning it to the word would turn 12.5 into the whole
    // number 12, whose bits are a quite different float.
    memcpy(&frame[1], &hitPoints, sizeof hitPoints);
    nativeFor("void CTrigger::setMaxHitPoints{@CTrigger}(float)")(frame);
    EXPECT_EQ(trigger->maxHitPoints, 12);

    // The messages name the member function behind the script function, and the two names are not
    // the same in each row.
    const struct {
        const char* key;
        const char* message;
    } nulls[] = {
        {"bool CTrigger::containsActor{@CTrigger}(@CActor)", "CTrigger::containsActor - called on NULL object"},
        {"void CTrigger::deleteAllActorsInside{@CTrigger}(String)",
         "CTrigger::deleteActorsInsideMe - called on NULL object"},
        {"void CTrigger::enableActorsInsideMe{@CTrigger}(String)",
         "CTrigger::enableActorsInsideMe - called on NULL object"},
        {"void CTrigger::enableActorsInsideMeNameFilter{@CTrigger}(String,String)",
         "CTrigger::enableActorsInsideMeNameFilter - called on NULL object"},
        {"void CTrigger::setMaxHitPoints{@CTrigger}(float)", "CTrigger::talvo_setMaxHitPoints - called on NULL object"},
    };
    for (const auto& entry : nulls) {
        // All words are zero, so the trigger is null whether the function looks for it in word 0
        // or, after a result, in word 1.
        u32 nullFrame[4] = {};
        // Reset each time, so that the message of the entry before cannot pass for this one's.
        TalvoVirtualMachine::nativeFunctionExceptionMessage = "";
        const TalvoNativeFunction function = nativeFor(entry.key);
        if (function != nullptr) {
            function(nullFrame);
            EXPECT_STREQ(TalvoVirtualMachine::nativeFunctionExceptionMessage, entry.message);
        }
    }
}

TEST_F(TriggerTest, ATriggerReadsFromLevelText)
{
    DynamicString error;
    // Made through the registry and not with add, so it is not in the game's list and the test has
    // to delete it at its end.
    CEntity* const entity = gActorClassRegistry->createByClassName("CTrigger", error);
    ASSERT_NE(entity, nullptr);
    CTrigger* const trigger = static_cast<CTrigger*>(entity);
    const std::string text =
        "<CTrigger>\n"
        "name = Stove\n"
        "shape = 1\n"
        "triggerSize = 4, 2, 6\n"
        "allowedActorClasses = CBall\n"
        "filterBaseName = pan*\n"
        "filterHeroExclusive = 0\n"
        "damageTypes = 5\n"
        "activationType = 4\n"
        "actorEnterUpStreamEvent = void recEnterUp(@CTrigger,@CActor)\n"
        "oneShot = 1\n"
        "onEventPeriod = 1.5\n"
        "playerFocusDistance = 7\n"
        "</CTrigger>\n";
    CInStreamMemory in(text.data(), static_cast<int>(text.size()));
    CReader reader(in);
    // Takes the opening tag; readText then goes on from there with the properties inside the
    // block.
    ASSERT_TRUE(reader.beginBlock("CTrigger", error)) << static_cast<const char*>(error);
    ASSERT_TRUE(trigger->readText(reader, error)) << static_cast<const char*>(error);
    EXPECT_STREQ(trigger->getName(), "Stove");
    EXPECT_EQ(trigger->shape, 1);
    EXPECT_EQ(trigger->triggerSize, CVector(4.0f, 2.0f, 6.0f));
    EXPECT_STREQ(trigger->allowedActorClasses, "CBall");
    EXPECT_STREQ(trigger->filterBaseName, "pan*");
    EXPECT_EQ(trigger->filterHeroExclusive, 0);
    EXPECT_EQ(trigger->damageTypes, 5u);
    EXPECT_EQ(trigger->activationType, 4);
    EXPECT_STREQ(trigger->actorEnterUpStreamEvent.getName(), "void recEnterUp(@CTrigger,@CActor)");
    EXPECT_TRUE(trigger->oneShot);
    EXPECT_EQ(trigger->onEventPeriod, 1.5f);
    EXPECT_EQ(trigger->playerFocusDistance, 7.0f);
    // Pins how far apart the two properties are in the class's table: adding, removing or moving
    // one between them changes the difference.
    EXPECT_EQ(CTrigger::registryEntry.findPropertyByTag("actorLeaveDownStreamEvent")->index -
                  CTrigger::registryEntry.findPropertyByTag("shape")->index,
              21);
    delete trigger;
}

}  // namespace trigger_test

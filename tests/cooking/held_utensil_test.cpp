// The held-utensil interactions: a pan tilted by the first player's remote, and oil on it. The small
// puddle is a root, a centre bone and a ring of four bones 2 ft out (rounded in to the small radius
// at set-up); the big puddle's bones lie where each test puts them. The remote is the controller
// record of port 0; the level script's completion function is a native that keeps its calls.
#include "tests/cooking/station_test_support.h"

#include "anim/deformable_model.h"
#include "anim/skeletal_system.h"
#include "anim/skeleton.h"
#include "cooking/interaction/actor_orienter.h"
#include "cooking/interaction/interact_manager.h"
#include "cooking/interaction/oil_swirler.h"
#include "entity/actor.h"
#include "entity/bonesim_actor.h"
#include "foundation/core/address.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/streams/memory_stream.h"
#include "platform/input/controller.h"
#include "script/builtins/native_frame.h"
#include "script/events/event_manager.h"
#include "script/talvo/talvo_strings.h"
#include "sdk/pad/pad.h"
#include "tools/lib/anim/bfm_writer.h"
#include "tools/lib/anim/skeleton_writer.h"
#include "ui/controls/controls.h"
#include "ui/screens/screen_game_hooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// The control records of the two players, handed out by playerControls through the screen hook
// that SetUp installs.
SControls sControls[2];
// The player numbers passed to the completion function, in the order of the calls. It outlives a
// test, so SetUp clears it.
std::vector<int> sDoneCalls;

// Gives null for a player outside 0 and 1, so the callers under test meet the same lack of
// controls as for a player who has none.
SControls* playerControls(int player)
{
    return player >= 0 && player < 2 ? &sControls[player] : nullptr;
}

// The native takes no result slot, as it returns nothing, so its player argument sits at offset 0
// of the frame. Natives that return an int have their first argument at offset 4.
void oilDoneProxy(void* frame)
{
    sDoneCalls.push_back(frameInt(frame, 0));
}

// Both values come from one call; they start at -1, so a call that wrote nothing would not pass
// for a real setting.
float accPlayRadius(int channel)
{
    float radius = -1.0f;
    float sensitivity = -1.0f;
    KPADGetAccParam(channel, &radius, &sensitivity);
    return radius;
}

float accSensitivity(int channel)
{
    float radius = -1.0f;
    float sensitivity = -1.0f;
    KPADGetAccParam(channel, &radius, &sensitivity);
    return sensitivity;
}

// A skinned actor: a root bone at the root's place with its other bones hanging off it, each at the
// body position given.
struct SPuddle {
    // Bone 0 is the root and bones[i] becomes bone i + 1. The rig stores offsets from the parent,
    // so the root's place is subtracted: a bone at x = 0.375 under a root at x = 3 is stored as
    // -2.625.
    void load(const std::vector<CVector>& bones, const CVector& root = CVector(0, 0, 0))
    {
        std::vector<SRigBoneDesc> rig = {{"root", -1, {root.x, root.y, root.z}}};
        for (size_t i = 0; i < bones.size(); ++i) {
            const CVector offset = bones[i] - root;
            rig.push_back({"b" + std::to_string(i + 1), 0, {offset.x, offset.y, offset.z}});
        }
        DynamicString error;
        const std::string skl = buildSkeletonFile(rigSkeleton(rig));
        CInStreamMemory sin(skl.data(), static_cast<int>(skl.size()));
        ASSERT_TRUE(skeleton.loadStreamBinary(sin, "puddle", error)) << static_cast<const char*>(error);
        const std::string bytes = buildBfmFile(rigModel(rig, "puddle.skl"));
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        ASSERT_TRUE(model.loadHeader(in, "puddle", error)) << static_cast<const char*>(error);
        ASSERT_TRUE(model.setSkeletonPtr(&skeleton, error)) << static_cast<const char*>(error);
        actor = new CBoneSimActor;
        actor->modelInstance.setModelPtr(&model);
        actor->modelInstance.poseToHome(nullptr);
        // Set last, because a failed ASSERT above returns early; unload then leaves the half-built
        // puddle alone.
        loaded = true;
    }

    // May be called more than once: a test can take a puddle away early and TearDown still calls
    // this. The actor goes first, since its model instance refers to the model freed after it.
    void unload()
    {
        if (!loaded) {
            return;
        }
        delete actor;
        actor = nullptr;
        model.freeMemory();
        loaded = false;
    }

    // Positions are in the actor's body space, so the pan's own place and tilt do not enter into
    // the expected values.
    CVector bone(int index) const { return actor->modelInstance.getBoneOrgInBodySpace(index); }
    void place(int index, const CVector& at) { actor->modelInstance.setBoneOrgInBodySpace(index, at); }

    CSkeleton skeleton;
    CDeformableModel model;
    CBoneSimActor* actor = nullptr;
    bool loaded = false;
};

void expectVector(const CVector& actual, const CVector& expected, const char* what, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

}  // namespace

// Holds one pan, two puddles and at most one running interaction. The small puddle is loaded for
// every test; the big one is loaded by the test, before the swirler is built, as its actor is null
// until then.
class HeldUtensilTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(station_test::registerStationClasses());
        TalvoVirtualMachine::exportNativeFunction(nullptr, "void oilDone(int player)", oilDoneProxy);
        // Script values are 32 bits wide, so the completion function is passed as a 32-bit
        // address, the same form in which a level script would hand it over.
        doneCallback = static_cast<int>(toAddress32(reinterpret_cast<const void*>(oilDoneProxy)));
        sDoneCalls.clear();
        initScratchMemory();
        initSkeletalSystem();
        for (int p = 0; p < 2; ++p) {
            sControls[p].reset();
            sControls[p].physicalPort = p;
            gController[p] = SController();
        }
        savedHooks = gScreenGameHooks;
        gScreenGameHooks.playerControls = playerControls;
        // Values that differ both from the defaults 0 and 1 and from the 0.5 and 1 a running tilt
        // sets, so that a restored setting can be told from either.
        KPADSetAccParam(0, 0.25f, 0.75f);
        pan = new CActor;
        // The heading of 0.5 and the place off the origin make it visible if an update overwrites
        // more than pitch and bank.
        pan->warpToEulerAngles(CVector(5.0f, 3.0f, 1.0f), CEulerAngles(0.0f, 0.5f, 0.0f));
        // Bone 1 is the centre; bones 2 to 5 are the ring at +x, +z, -x and -z. The tests below
        // use these indices.
        small.load({CVector(0, 0, 0), CVector(2, 0, 0), CVector(0, 0, 2), CVector(-2, 0, 0), CVector(0, 0, -2)});
    }

    void TearDown() override
    {
        // The interaction goes first: while it ends it still deals with the pan, the puddles and
        // the remote's settings, all of which are taken down after it.
        interaction.reset();
        small.unload();
        big.unload();
        delete pan;
        gScreenGameHooks = savedHooks;
        for (int p = 0; p < 2; ++p) {
            gController[p] = SController();
        }
        KPADSetAccParam(0, 0.0f, 1.0f);
        killSkeletalSystem();
        killScratchMemory();
        station_test::unregisterStationClasses();
    }

    // Writes straight into the controller record, where the values stay until the next call. The z
    // axis drives the pan's pitch and the x axis its bank.
    void tilt(float x, float z)
    {
        gController[0].axis[kAxisAccX] = x;
        gController[0].axis[kAxisAccX + 2] = z;
    }

    // The new swirler is built before the old one is destroyed, so for a moment two of them hold
    // the same puddles and remote. The returned pointer is good until interaction is next reset.
    cOilSwirler* skillet(float radius = 1.0f)
    {
        interaction.reset(new cOilSwirler(0, "eggs", pan, radius, small.actor, 0.5f, big.actor, doneCallback));
        return static_cast<cOilSwirler*>(interaction.get());
    }

    void update(float dt = 0.1f) { interaction->vUpdateInteraction(dt); }

    SScreenGameHooks savedHooks = {};
    int doneCallback = 0;
    CActor* pan = nullptr;
    SPuddle small;
    SPuddle big;
    std::unique_ptr<iInteraction> interaction;
};

// The limits are 0.3 for pitch and 0.2 for bank. They differ so that swapped limits would show:
// full tilt on both axes must give 0.3 and -0.2, not the same number twice.
TEST_F(HeldUtensilTest, TheOrienterTiltsWithinItsLimitsAndGivesTheRemoteBackItsSettings)
{
    interaction.reset(new cActorOrienter(0, pan, 0.3f, 0.2f));
    // While a tilt runs, the remote has a play radius of 0.5 and a sensitivity of 1 in place of
    // the 0.25 and 0.75 from SetUp.
    EXPECT_EQ(accPlayRadius(0), 0.5f);
    EXPECT_EQ(accSensitivity(0), 1.0f);
    EXPECT_EQ(accPlayRadius(1), 0.0f) << "only the player's own remote";

    // The g values are the angles, each clamped to its own limit, around the starting orientation.
    const struct {
        float x;
        float z;
        float pitch;
        float bank;
    } cases[] = {{0.1f, 0.25f, 0.25f, 0.1f}, {-1.0f, 1.0f, 0.3f, -0.2f}, {0.5f, -0.9f, -0.3f, 0.2f}};
    for (const auto& c : cases) {
        tilt(c.x, c.z);
        update();
        EXPECT_NEAR(pan->orient.pitch, c.pitch, 1e-6f) << c.x << " " << c.z;
        // The heading of 0.5 from SetUp must survive each update, since the remote sets the other
        // two angles.
        EXPECT_NEAR(pan->orient.heading, 0.5f, 1e-6f);
        EXPECT_NEAR(pan->orient.bank, c.bank, 1e-6f) << c.x << " " << c.z;
        expectVector(pan->pos, CVector(5.0f, 3.0f, 1.0f), "the pan stays where it is");
    }

    interaction.reset();
    EXPECT_EQ(accPlayRadius(0), 0.25f);
    EXPECT_EQ(accSensitivity(0), 0.75f);

    // An actor deleted under a running orienter is left alone.
    CActor* const doomed = new CActor;
    interaction.reset(new cActorOrienter(0, doomed, 0.3f, 0.3f));
    // The orienter outlives its actor here, so the update has to notice that the actor is gone
    // before it writes an orientation.
    delete doomed;
    update();
}

TEST_F(HeldUtensilTest, ScriptBeginsRegisterInteractionsAndRefuseMissingActors)
{
    big.load({CVector(0.1f, 0, 0)});
    // The bus is declared before the manager, so it is destroyed after it.
    cEventManager bus;
    cInteractManager manager;
    InteractGlobals::initClass();

    // The frame of a native that returns an int: the result in the first word, then the arguments
    // at byte offsets 4, 8, 12 and 16. With the result that makes five words.
    u32 orienter[5] = {};
    setFrameInt(orienter, 4, 0);
    setFrameWord(orienter, 8, toAddress32(pan));
    setFrameFloat(orienter, 12, 0.2f);
    setFrameFloat(orienter, 16, 0.2f);
    EXPECT_EQ(station_test::callNative("int Interaction_BeginOrienter(int,@CActor,float,float)", orienter), "");
    EXPECT_EQ(frameInt(orienter, 0), 0);
    ASSERT_NE(dynamic_cast<cActorOrienter*>(manager.GetInteraction(0)), nullptr);

    // The name is 80 characters long and 63 of them are kept, so the copy is bounded whatever the
    // script passes.
    const std::string longName(80, 'r');
    u32 swirler[9] = {};
    setFrameInt(swirler, 4, 0);
    setFrameWord(swirler, 8, talvoNewString(longName.c_str()));
    setFrameWord(swirler, 12, toAddress32(pan));
    setFrameFloat(swirler, 16, 1.0f);
    setFrameWord(swirler, 20, toAddress32(small.actor));
    setFrameFloat(swirler, 24, 0.5f);
    setFrameWord(swirler, 28, toAddress32(big.actor));
    setFrameInt(swirler, 32, doneCallback);
    EXPECT_EQ(station_test::callNative(
                  "int Interaction_BeginOilSwirler(int,String,@CActor,float,@CBoneSimActor,float,@CBoneSimActor,"
                  "(void(int)))",
                  swirler),
              "");
    // Ids are given out in order: the orienter got 0, so the swirler gets 1.
    EXPECT_EQ(frameInt(swirler, 0), 1);
    const cOilSwirler* const oil = dynamic_cast<cOilSwirler*>(manager.GetInteraction(1));
    ASSERT_NE(oil, nullptr);
    EXPECT_TRUE(oil->IsSkillet());
    EXPECT_EQ(std::string(oil->GetRecipeName()), longName.substr(0, 63)) << "a long recipe name is cut";

    // The dish takes two sizes where the skillet takes one radius, so everything behind them moves
    // on by four bytes. The player at offset 4 is left at 0 by the initialiser.
    u32 dish[10] = {};
    setFrameWord(dish, 8, talvoNewString("flan"));
    setFrameWord(dish, 12, toAddress32(pan));
    setFrameFloat(dish, 16, 2.0f);
    setFrameFloat(dish, 20, 3.0f);
    setFrameWord(dish, 24, toAddress32(small.actor));
    setFrameFloat(dish, 28, 0.5f);
    setFrameWord(dish, 32, 0);
    EXPECT_EQ(station_test::callNative("int Interaction_BeginOilSwirlerDish(int,String,@CActor,float,float,@CBoneSimActor,"
                                       "float,@CBoneSimActor,(void(int)))",
                                       dish),
              "");
    EXPECT_EQ(frameInt(dish, 0), -1) << "no big puddle, no interaction";
    // The orienter's frame is used again with the actor cleared. Its result word still holds 0
    // from the first call, so reading -1 shows that the native wrote a new result.
    setFrameWord(orienter, 8, 0);
    station_test::callNative("int Interaction_BeginOrienter(int,@CActor,float,float)", orienter);
    EXPECT_EQ(frameInt(orienter, 0), -1) << "no actor, no interaction";
    EXPECT_EQ(manager.GetInteractionCount(), 2);

    // Ending both gives the remote its own settings back.
    EXPECT_EQ(accPlayRadius(0), 0.5f);
    for (int id : {1, 0}) {
        // Interaction_End returns nothing, so its frame is the id alone, at offset 0.
        u32 end[1] = {static_cast<u32>(id)};
        station_test::callNative("void Interaction_End(int)", end);
    }
    EXPECT_EQ(accPlayRadius(0), 0.25f);
    EXPECT_EQ(accSensitivity(0), 0.75f);
}

TEST_F(HeldUtensilTest, ScriptBeginsForAPlayerTheManagerDoesNotServeMakeNothing)
{
    big.load({CVector(0.1f, 0, 0)});
    cEventManager bus;
    cInteractManager manager;
    InteractGlobals::initClass();
    // The two numbers just above the players with controls, one below and one far above. The
    // actors are all given, so the player number is what gets refused.
    for (const int player : {2, 3, -1, 7}) {
        SCOPED_TRACE(player);
        u32 orienter[5] = {};
        setFrameInt(orienter, 4, player);
        setFrameWord(orienter, 8, toAddress32(pan));
        station_test::callNative("int Interaction_BeginOrienter(int,@CActor,float,float)", orienter);
        EXPECT_EQ(frameInt(orienter, 0), -1);

        u32 swirler[9] = {};
        setFrameInt(swirler, 4, player);
        setFrameWord(swirler, 8, talvoNewString("eggs"));
        setFrameWord(swirler, 12, toAddress32(pan));
        setFrameFloat(swirler, 16, 1.0f);
        setFrameWord(swirler, 20, toAddress32(small.actor));
        setFrameFloat(swirler, 24, 0.5f);
        setFrameWord(swirler, 28, toAddress32(big.actor));
        station_test::callNative(
            "int Interaction_BeginOilSwirler(int,String,@CActor,float,@CBoneSimActor,float,@CBoneSimActor,(void(int)))",
            swirler);
        EXPECT_EQ(frameInt(swirler, 0), -1);

        u32 dish[10] = {};
        setFrameInt(dish, 4, player);
        setFrameWord(dish, 8, talvoNewString("flan"));
        setFrameWord(dish, 12, toAddress32(pan));
        setFrameFloat(dish, 16, 2.0f);
        setFrameFloat(dish, 20, 3.0f);
        setFrameWord(dish, 24, toAddress32(small.actor));
        setFrameFloat(dish, 28, 0.5f);
        setFrameWord(dish, 32, toAddress32(big.actor));
        station_test::callNative("int Interaction_BeginOilSwirlerDish(int,String,@CActor,float,float,@CBoneSimActor,"
                                 "float,@CBoneSimActor,(void(int)))",
                                 dish);
        EXPECT_EQ(frameInt(dish, 0), -1);
    }
    EXPECT_EQ(manager.GetInteractionCount(), 0);
    // Building a swirler attaches its puddles to the pan. A null parent shows that the player was
    // checked before anything was built.
    EXPECT_EQ(small.actor->attachParent, nullptr) << "no swirl set the puddles up";
}

// The second tilt begins when the remote already has the first one's settings. If each gave back
// what it found, ending them in the order they began would leave 0.5 behind instead of 0.25.
TEST_F(HeldUtensilTest, OverlappingTiltsOnOneRemoteGiveItsSettingsBackWhenTheLastEnds)
{
    // Ended in the order they began, and in the other order.
    for (const bool firstEndsFirst : {true, false}) {
        SCOPED_TRACE(firstEndsFirst);
        std::unique_ptr<iInteraction> first(new cActorOrienter(0, pan, 0.3f, 0.3f));
        std::unique_ptr<iInteraction> second(new cActorOrienter(0, pan, 0.2f, 0.2f));
        EXPECT_EQ(accPlayRadius(0), 0.5f);
        (firstEndsFirst ? first : second).reset();
        EXPECT_EQ(accPlayRadius(0), 0.5f) << "one tilt still holds the remote";
        (firstEndsFirst ? second : first).reset();
        EXPECT_EQ(accPlayRadius(0), 0.25f);
        EXPECT_EQ(accSensitivity(0), 0.75f);
    }
}

TEST_F(HeldUtensilTest, SetUpRoundsTheRingToTheSmallRadiusAndLaysTheBigPuddleDown)
{
    // The heights 0.4 and -0.5 lie above and below the floor, so that both have to be moved to 0
    // while x and z stay as they are.
    big.load({CVector(0.3f, 0.4f, 0), CVector(-1, -0.5f, 1)});
    skillet();
    expectVector(small.bone(1), CVector(0, 0, 0), "the centre is not rounded");
    // Loaded at (2, 0, 0) and moved along its own direction to length 0.5. The centre has no
    // direction to be moved along and is left out.
    expectVector(small.bone(2), CVector(0.5f, 0, 0), "a ring bone");
    expectVector(small.bone(5), CVector(0, 0, -0.5f), "a ring bone");
    expectVector(big.bone(1), CVector(0.3f, 0, 0), "a skillet's layer lies on the floor");
    expectVector(big.bone(2), CVector(-1, 0, 1), "a skillet's layer lies on the floor");
    EXPECT_EQ(small.actor->attachParent, pan);
    EXPECT_EQ(big.actor->attachParent, pan);

    // This constructor takes two sizes, which makes it a dish. Its layer begins at -0.2, root
    // included, so that none of it shows until the oil comes near.
    interaction.reset(new cOilSwirler(0, "flan", pan, 2.0f, 3.0f, small.actor, 0.5f, big.actor, doneCallback));
    EXPECT_NEAR(big.bone(1).y, -0.2f, 1e-6f) << "a dish's layer starts below its floor";
    EXPECT_NEAR(big.bone(0).y, -0.2f, 1e-6f);
}

TEST_F(HeldUtensilTest, ALevelPanOnlyLetsTheRingRelax)
{
    // The big puddle lies 5 ft off along both axes, far outside the pan's radius of 1 ft.
    big.load({CVector(5, 0, 5)});
    skillet();
    // The bone's place is (0, 0, 0.5), so it starts about 0.41 ft away: the root of 0.1 squared
    // plus 0.4 squared.
    small.place(3, CVector(0.1f, 0, 0.9f));
    float before = (small.bone(3) - CVector(0, 0, 0.5f)).length();
    // Two seconds: the displaced bone closes in on its place every frame.
    for (int frame = 0; frame < 120; ++frame) {
        update(1.0f / 60.0f);
        expectVector(small.bone(1), CVector(0, 0, 0), "nothing pulls the centre");
        expectVector(small.bone(2), CVector(0.5f, 0, 0), "a bone at rest stays");
        const float after = (small.bone(3) - CVector(0, 0, 0.5f)).length();
        // A strict decrease in every frame also rules out a spring that swings past its place and
        // comes back, which the final distance alone would not show.
        EXPECT_LT(after, before) << frame;
        before = after;
    }
    EXPECT_LT(before, 0.01f) << "nearly home";
}

TEST_F(HeldUtensilTest, TiltPullsTheCentreDownhill)
{
    big.load({CVector(5, 0, 5)});
    skillet();
    // Tipped forward as far as it goes: the oil runs toward +z at 32 ft/s/s x 15 degrees.
    tilt(0.0f, 1.0f);
    update(0.1f);
    // The remote's 1.0 is far past the limit, so the pan stands at kMaxTilt exactly and the pull
    // below can be worked out from it.
    EXPECT_FLOAT_EQ(pan->orient.pitch, cOilSwirler::kMaxTilt);
    const float g = 32.0f * cOilSwirler::kMaxTilt;
    // The pull is about 32 * 0.262 = 8.4. From rest a step of 0.1 s gives a speed of 0.84, which
    // moves the centre by 0.084, and the dv dt^2 term adds 0.0084, together about 0.092 ft.
    expectVector(small.bone(1), CVector(0, 0, g * (0.01f + 0.001f)), "one step: v dt + dv dt^2");
    // The ring feels less of the pull the further round from the tilt it lies, one step of the damping
    // per bone in that order: +z first, then +x and -x (in list order), -z last.
    const float shift[] = {small.bone(3).z - 0.5f, small.bone(2).z, small.bone(4).z, small.bone(5).z + 0.5f};
    // The shifts are measured along z from each bone's own place, which is why 0.5 is taken off
    // for bone 3 and added for bone 5.
    EXPECT_GT(shift[0], shift[1]);
    EXPECT_GT(shift[1], shift[2]);
    EXPECT_GT(shift[2], shift[3]);
    EXPECT_NEAR(shift[0] - shift[1], shift[1] - shift[2], 1e-6f) << "even steps";
    // Held there, it stops at the rim.
    for (int frame = 0; frame < 60; ++frame) {
        // Six more seconds under full tilt, enough to reach the rim at the pan's radius of 1 ft
        // and stay there.
        update(0.1f);
    }
    expectVector(small.bone(1), CVector(0, 0, 1), "on the rim", 1e-4f);
}

TEST_F(HeldUtensilTest, TheRimStiffensTheRingForThatFrame)
{
    big.load({CVector(5, 0, 5)});
    // Inside the rim the springs are the tweak's: one sub-step from rest moves a ring bone by
    // k x h^2 of its way to the centre plus its rest offset.
    skillet();
    // The centre moves 0.5 ft along x, still inside the rim. Bone 3 now belongs at (0.5, 0, 0.5),
    // so it has 0.5 to go in x and covers k * 0.02 * 0.02 of that.
    small.place(1, CVector(0.5f, 0, 0));
    update(0.02f);
    EXPECT_NEAR(small.bone(3).x, s_oilSpringConstant * 0.02f * 0.02f * 0.5f, 1e-6f);

    // Beyond the rim the centre is pushed back onto it and the springs are 15 for that frame.
    const CVector ring[] = {CVector(0.5f, 0, 0), CVector(0, 0, 0.5f), CVector(-0.5f, 0, 0), CVector(0, 0, -0.5f)};
    // The first update moved the ring, so it is laid back in its place. The new swirler then
    // starts from the same rest as the first one did.
    for (int i = 0; i < 4; ++i) {
        small.place(2 + i, ring[i]);
    }
    skillet();
    small.place(1, CVector(2, 0, 0));
    update(0.02f);
    expectVector(small.bone(1), CVector(1, 0, 0), "back on the rim");
    // The distance is 1 and not 2: the centre is put back on the rim before the springs pull. That
    // makes 15 * 0.0004 * 1 = 0.006 ft.
    EXPECT_NEAR(small.bone(3).x, 15.0f * 0.02f * 0.02f * 1.0f, 1e-6f);
}

TEST_F(HeldUtensilTest, CompletionIsCalledOnceTheUpdateAfterTheLastBoneRises)
{
    // Both within the minimum distance of the ring's centre: raised fully at once.
    big.load({CVector(0.1f, 0, 0), CVector(0, 0, -0.1f)});
    skillet();
    update();
    EXPECT_NEAR(big.bone(1).y, s_oilRaiseHeight, 1e-6f);
    EXPECT_NEAR(big.bone(2).y, s_oilRaiseHeight, 1e-6f);
    EXPECT_TRUE(sDoneCalls.empty()) << "not in the update that raised the last bone";
    update();
    // The single entry 0 is the player the swirler was built for, handed to the completion
    // function as its argument.
    EXPECT_EQ(sDoneCalls, std::vector<int>{0});
    EXPECT_TRUE(static_cast<cOilSwirler*>(interaction.get())->IsDone());
    update();
    update();
    // More updates follow after completion, so a test for raised bones without a memory of the
    // call would add an entry each time.
    EXPECT_EQ(sDoneCalls.size(), 1u) << "the oil keeps moving, the script hears it once";
}

TEST_F(HeldUtensilTest, ADishRisesOnlyNearTheOilAndKeepsRisingOnceShowing)
{
    // One bone half way through the band around the oil's centre (0.25 to 0.5 ft), the root beyond it.
    big.load({CVector(0.375f, 0, 0)}, CVector(3, 0, 0));
    interaction.reset(new cOilSwirler(0, "flan", pan, 8.0f, 8.0f, small.actor, 0.5f, big.actor, doneCallback));
    update();
    // At 0.375 the bone is (0.5 - 0.375) / (0.5 - 0.25) = half way in, so it goes straight from
    // -0.2 to half the full height in one update.
    EXPECT_NEAR(big.bone(1).y, s_oilRaiseHeight * 0.5f, 1e-6f);
    EXPECT_NEAR(big.bone(0).y, -0.2f, 1e-6f) << "out of reach stays down";
    for (int frame = 1; frame <= 3; ++frame) {
        update();
        // The bone has not come closer to the oil, yet each update of 0.1 s lifts it by another
        // 0.01, so its height no longer depends on the distance alone.
        EXPECT_NEAR(big.bone(1).y, s_oilRaiseHeight * 0.5f + 0.01f * frame, 1e-5f) << frame;
    }
    // The root bone is still down, and completion waits for every bone of the layer.
    EXPECT_TRUE(sDoneCalls.empty());
}

TEST_F(HeldUtensilTest, ASwirlerWhosePuddleIsGoneDoesNothing)
{
    big.load({CVector(0.1f, 0, 0)});
    skillet();
    tilt(0.0f, 1.0f);
    // The big puddle's actor is deleted under the running swirler. The tilt is already set, so an
    // update that went on regardless would show in the pan's pitch.
    big.unload();
    update();
    EXPECT_EQ(pan->orient.pitch, 0.0f) << "the pan is not tilted either";
    EXPECT_TRUE(sDoneCalls.empty());
}

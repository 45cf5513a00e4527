// The game views as level scripts drive them: the "CGameView" members with their frames, null views
// and missing actors ignored, the view globals, split screen, the viewed character, and the camera's
// tweaks in the tweak table.
#include "tests/entity/test_classes.h"
#include "tests/script/talvo_test_support.h"

#include "anim/da_rirovedev.h"
#include "cooking/engine_utils.h"
#include "entity/camera_path_actor.h"
#include "foundation/core/address.h"
#include "game/aim_utils.h"
#include "game/game_base.h"
#include "game/game_view.h"
#include "script/builtins/script_requests.h"
#include "script/tweaks/global_var_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The script machine's test helpers, for a fixture that derives from the entity registry's.
struct Script : talvo_test::TalvoTest {
    using TalvoTest::loadMain;
    using TalvoTest::readFloat;
    using TalvoTest::readInt;
    using TalvoTest::runMain;
    using TalvoTest::runSlot;
    using TalvoTest::start;
    using TalvoTest::writeInt;
};

// A fixture with two heroes and two views, of which the counts admit just one each at first. Tests
// write object addresses into a script's data, run the script once through run(), then compare the
// C++ views or read results back from the data. Tests of split screen call makeTwoHeroes() to
// raise the hero count.
class GameViewBindingsTest : public EntityRegistryTest {
protected:
    // The base fixture and the script machine come up first, then the two initClass() calls,
    // before a test loads a program that names the view functions or globals.
    void SetUp() override
    {
        EntityRegistryTest::SetUp();
        TalvoVirtualMachine::init();
        CGameView::initClass();
        GameViewGlobals::initClass();
        // run() expects this global code to be 0 after a script, so a value left from before must
        // not reach the test.
        TalvoVirtualMachine::nativeFunctionExceptionCode = 0;
        for (int i = 0; i < 2; ++i) {
            heroes[i] = new CDARirovedev;
            // The heroes stand 10 apart on x, at (0, 0, 20) and (10, 0, 20), facing the same way.
            heroes[i]->warpToEulerAngles(CVector(10.0f * i, 0.0f, 20.0f), CEulerAngles(0.0f, 0.0f, 0.0f));
            game.addActorToList(heroes[i]);
            views[i].setWindow(0.0f, 0.0f, 640.0f, 480.0f);
            // Both slots are filled although the view count below is 1. The second view is thus in
            // place when a script splits the screen.
            gGameViewList[i] = &views[i];
        }
        gGameViewCount = 1;
        // The count says one hero, but gHeroList is not filled here. Tests that depend on the
        // list's entries set them themselves.
        gHeroCount = 1;
        // Ties the first view to the first hero, which is what getCameraViewing() and the split
        // screen test start from. The second view gets no actor here.
        views[0].reset(heroes[0]);
    }

    // Globals that point at the heroes and views are emptied here, because the heroes are deleted
    // in this loop and the views die with the fixture.
    void TearDown() override
    {
        for (int i = 0; i < 2; ++i) {
            gHeroList[i].SetHeroCharacter(nullptr);
            gGameViewList[i] = nullptr;
            delete heroes[i];
        }
        // Comes after the view list is emptied: the player globals follow gGameViewList, so
        // publishing earlier would leave scripts the addresses of this fixture's views.
        GameViewGlobals::publishViews(nullptr);
        gGameViewCount = 0;
        gHeroCount = 0;
        EntityRegistryTest::TearDown();
    }

    // A program "t" whose main is the body; data+0 holds the first view's address.
    TalvoProgram* load(const std::string& body)
    {
        TalvoProgram* const program = Script::loadMain(body + " ret", 128);
        // A failed load is passed on as null, for the caller's ASSERT_NE or the one in run() to
        // report.
        if (program != nullptr) {
            // Scripts hold pointers as 32-bit addresses, so the view goes in through
            // toAddress32(). Tests use data+4 and up for their own objects and results.
            Script::writeInt(program, 0, static_cast<s32>(toAddress32(&views[0])));
        }
        return program;
    }

    // Runs main and requires it to finish in this one call with no native exception code set. A
    // failed ASSERT here leaves run() only; the calling test goes on to its own checks.
    static void run(TalvoProgram* program)
    {
        ASSERT_NE(program, nullptr);
        std::string error;
        ASSERT_EQ(Script::runMain(program, &error), eProcessTick_Finished) << error;
        EXPECT_EQ(TalvoVirtualMachine::nativeFunctionExceptionCode, 0);
    }

    static s32 readInt(const TalvoProgram* program, int offset)
    {
        return Script::readInt(program, offset);
    }
    static float readFloat(const TalvoProgram* program, int offset)
    {
        return Script::readFloat(program, offset);
    }
    // Takes an object where the script helper takes a number, and stores its 32-bit address, or 0
    // for null. It needs a loaded program, so tests call it between load() and run().
    static void writeInt(const TalvoProgram* program, int offset, const void* object)
    {
        Script::writeInt(program, offset, static_cast<s32>(object != nullptr ? toAddress32(object) : 0));
    }

    // Fills the list and the count together, since entering split screen looks at the number of
    // heroes. The view count stays 1 until a script splits the screen.
    void makeTwoHeroes()
    {
        gHeroList[0].SetHeroCharacter(heroes[0]);
        gHeroList[1].SetHeroCharacter(heroes[1]);
        gHeroCount = 2;
    }

    CGameBase game;
    // Created in SetUp() and deleted in TearDown(); a test must not delete them. Other actors a
    // test creates are its own to delete.
    CDARirovedev* heroes[2] = {};
    CGameView views[2];
};

const char kSplit[] = " call #N\"void enterSplitScreen()\", _, #8\n";
const char kUnsplit[] = " call #N\"void leaveSplitScreen()\", _, #8\n";

// The calls pass #8 as the frame's start. A void member finds its view at [8] and its arguments
// from [12] on, while a returned pointer takes [8] and moves the view to [12]. A wrong offset in a
// binding would put a neighbour's value in a field, so the arguments mostly differ from each
// other.
TEST_F(GameViewBindingsTest, MembersTakeTheirArgumentsFromTheirPlaceInTheFrame)
{
    CProp* const pot = new CProp;
    pot->lBoundingBox.min = CVector(0.0f, 0.0f, 0.0f);
    // The box is 2 high, so the script's height share of 0.5 must give an orbit target height of
    // 0.5 * 2 = 1.
    pot->lBoundingBox.max = CVector(1.0f, 2.0f, 1.0f);
    CCameraPathActor* const path = new CCameraPathActor;
    TalvoProgram* const program = load(
        // setCameraModeOrbit(pot, radius 3, 0.5 rps, 50% height, 4 ft up, -1, 0, angle 1.25)
        " mov [8], [data+0]\n mov [12], [data+4]\n mov [16], #3.0f\n mov [20], #0.5f\n mov [24], #0.5f\n"
        " mov [28], #4.0f\n mov [32], #-1.0f\n mov [36], #0.0f\n mov [40], #1.25f\n"
        " call #N\"void CGameView::setCameraModeOrbit{@CGameView}(@CActor,float,float,float,float,float,float,float)\","
        " _, #8\n"
        // impactCamera((1, 2, 3), 0.25, 0.5)
        " mov [8], [data+0]\n mov [12], #1.0f\n mov [16], #2.0f\n mov [20], #3.0f\n mov [24], #0.25f\n"
        " mov [28], #0.5f\n call #N\"void CGameView::impactCamera{@CGameView}(Vector,float,float)\", _, #8\n"
        " mov [8], [data+0]\n mov [12], one\n"
        " call #N\"void CGameView::setCinematControlOverride{@CGameView}(bool)\", _, #8\n"
        // setCameraPathActor(path, 0, start 2, quick look) and the path read back
        " mov [8], [data+0]\n mov [12], [data+8]\n mov [16], #0.0f\n mov [20], #2.0f\n mov [24], one\n"
        " call #N\"void CGameView::setCameraPathActor{@CGameView}(@CCameraPathActor,float,float,int)\", _, #8\n"
        " mov [12], [data+0]\n call #N\"@CCameraPathActor CGameView::getCameraPathActor{@CGameView}()\", _, #8\n"
        " mov [data+12], [8]\n");
    ASSERT_NE(program, nullptr);
    writeInt(program, 4, pot);
    writeInt(program, 8, path);
    run(program);
    const CGameView& view = views[0];
    EXPECT_FLOAT_EQ(view.orbitRadius, 3.0f);
    EXPECT_FLOAT_EQ(view.orbitRevolutionsPerSecond, 0.5f);
    EXPECT_FLOAT_EQ(view.orbitTargetHeight, 1.0f) << "half of the pot's height";
    EXPECT_FLOAT_EQ(view.orbitCameraHeight, 4.0f) << "feet, not scaled";
    EXPECT_FLOAT_EQ(view.orbitAngle, 1.25f);
    // The path was set after the orbit, yet the orbit's follow actor remains: setting a path actor
    // does not clear it.
    EXPECT_EQ(view.getFollowActor(), pot);
    EXPECT_FLOAT_EQ(view.impactVector.z, 3.0f);
    // The timer covers both times passed to impactCamera: 0.25 + 0.5 = 0.75.
    EXPECT_FLOAT_EQ(view.impactTimer, 0.75f);
    EXPECT_TRUE(view.cinematicOverride);
    // The orbit was requested earlier in the same script; the later path call decides the mode.
    EXPECT_EQ(view.getScriptedMode(), CGameView::kScriptedModePathActor);
    EXPECT_FLOAT_EQ(view.pathTime, 2.0f);
    EXPECT_TRUE(view.quickLookAllowed);
    // The script's integers are signed, so the value is cast back to unsigned before it is
    // compared with an address.
    EXPECT_EQ(static_cast<u32>(readInt(program, 12)), toAddress32(path));
    delete path;
    delete pot;
}

// The script first calls the members with a null view, then calls three of them on the real view
// with an actor left out. Neither group may alter the view, and the calls with a result must still
// write one.
TEST_F(GameViewBindingsTest, NullViewsAndMissingActorsChangeNothing)
{
    CCameraPathActor* const path = new CCameraPathActor;
    CGameView& view = views[0];
    // A marker value: the orbit call without an actor passes radius 3, so a 9 afterwards shows
    // that the call was dropped before it stored anything.
    view.orbitRadius = 9.0f;
    // On no view: every member in turn; the two results come back empty.
    TalvoProgram* const program = load(
        " mov [8], _\n call #N\"void CGameView::setCameraModeNormal{@CGameView}(float,float)\", _, #8\n"
        " mov [8], _\n mov [12], [data+4]\n"
        " call #N\"void CGameView::setCameraModeOrbit{@CGameView}(@CActor,float,float,float,float,float,float,float)\","
        " _, #8\n"
        " mov [8], _\n mov [12], [data+4]\n mov [16], [data+4]\n"
        " call #N\"void CGameView::setCameraModeFixed{@CGameView}(@CCameraPathActor,@CActor,float)\", _, #8\n"
        " mov [8], _\n mov [12], [data+4]\n"
        " call #N\"void CGameView::setCameraPathActor{@CGameView}(@CCameraPathActor,float,float,int)\", _, #8\n"
        " mov [8], #7\n mov [12], _\n"
        " call #N\"@CCameraPathActor CGameView::getCameraPathActor{@CGameView}()\", _, #8\n mov [data+8], [8]\n"
        " mov [20], _\n mov [24], [data+4]\n"
        " call #N\"Vector CGameView::projectToScreenXY{@CGameView}(@CActor)\", _, #8\n"
        " mov [data+12], [8]\n mov [data+16], [12]\n mov [data+20], [16]\n"
        " mov [8], _\n mov [12], #1.0f\n mov [16], #1.0f\n"
        " call #N\"void CGameView::shakeCamera{@CGameView}(float,float,float,float)\", _, #8\n"
        " mov [8], _\n call #N\"void CGameView::impactCamera{@CGameView}(Vector,float,float)\", _, #8\n"
        " mov [8], _\n call #N\"void CGameView::resetCamera{@CGameView}()\", _, #8\n"
        " mov [8], _\n mov [12], one\n"
        " call #N\"void CGameView::setCinematControlOverride{@CGameView}(bool)\", _, #8\n"
        // On the view, with the actor left out: the orbit, the fixed path without a follow target, and
        // the projection of no actor.
        " mov [8], [data+0]\n mov [12], _\n mov [16], #3.0f\n"
        " call #N\"void CGameView::setCameraModeOrbit{@CGameView}(@CActor,float,float,float,float,float,float,float)\","
        " _, #8\n"
        " mov [8], [data+0]\n mov [12], [data+4]\n mov [16], _\n mov [20], #1.0f\n"
        " call #N\"void CGameView::setCameraModeFixed{@CGameView}(@CCameraPathActor,@CActor,float)\", _, #8\n"
        " mov [20], [data+0]\n mov [24], _\n"
        " call #N\"Vector CGameView::projectToScreenXY{@CGameView}(@CActor)\", _, #8\n"
        " mov [data+24], [8]\n mov [data+28], [12]\n mov [data+32], [16]\n");
    ASSERT_NE(program, nullptr);
    // The path serves as camera path and as plain actor in the script, so in the null-view calls
    // that pass it the view is what is missing.
    writeInt(program, 4, path);
    const int transition = view.transitionState;
    run(program);
    // The script puts 7 in the result slot before the call, so reading 0 proves that the binding
    // wrote a null instead of leaving the slot alone.
    EXPECT_EQ(readInt(program, 8), 0) << "no view, no path";
    // Offset 12 holds the projection on no view, 24 the one of no actor. Both give (-100, -100,
    // 0), a point outside the 640 by 480 window.
    for (const int offset : {12, 24}) {
        EXPECT_FLOAT_EQ(readFloat(program, offset), -100.0f);
        EXPECT_FLOAT_EQ(readFloat(program, offset + 4), -100.0f);
        EXPECT_FLOAT_EQ(readFloat(program, offset + 8), 0.0f);
    }
    // The fixed mode was requested on the real view with a valid path but no follow actor. The
    // whole request is dropped: neither the mode nor the path is taken.
    EXPECT_EQ(view.getScriptedMode(), CGameView::kScriptedModeNone);
    EXPECT_EQ(view.getCameraPath(), nullptr);
    EXPECT_FLOAT_EQ(view.orbitRadius, 9.0f);
    EXPECT_EQ(view.transitionState, transition);
    EXPECT_FALSE(view.cinematicOverride);
    EXPECT_FLOAT_EQ(view.shakers[1].remaining, 0.0f);
    delete path;
}

TEST_F(GameViewBindingsTest, AProjectionLandsWhereTheAimUtilitiesPutIt)
{
    CGameView& view = views[0];
    view.viewPosition = CVector(10.0f, 5.0f, 0.0f);
    view.viewOrientation = CEulerAngles(0.0f, 0.0f, 0.0f);
    // The returned vector fills [8], [12] and [16], which moves the view to [20] and the actor to
    // [24].
    TalvoProgram* const program = load(" mov [20], [data+0]\n mov [24], [data+4]\n"
                                       " call #N\"Vector CGameView::projectToScreenXY{@CGameView}(@CActor)\", _, #8\n"
                                       " mov [data+8], [8]\n mov [data+12], [12]\n mov [data+16], [16]\n");
    ASSERT_NE(program, nullptr);
    writeInt(program, 4, heroes[0]);
    // Moved after loading but before the run: the binding reads the position when it is called.
    // Seen from the view the hero is 1 to the side, 1 up and 20 ahead.
    heroes[0]->pos = CVector(11.0f, 6.0f, 20.0f);
    run(program);
    float x = 0.0f;
    float y = 0.0f;
    ProjectToScreen(&view, heroes[0]->pos, x, y);
    EXPECT_FLOAT_EQ(readFloat(program, 8), x);
    EXPECT_FLOAT_EQ(readFloat(program, 12), y);
    EXPECT_FLOAT_EQ(readFloat(program, 16), 0.0f);
    // 320 is the middle of the 640 wide window, where a point straight ahead would land.
    EXPECT_NE(x, 320.0f) << "off the centre, so the point was really projected";
}

TEST_F(GameViewBindingsTest, AShakeWhoseRampsDoNotFitIsAtFullStrengthTheWholeTime)
{
    // Strength and duration are both 1, and the ramps are 0.6 each. Together they need 1.2, more
    // than the shake lasts, so no ramping may reduce the offsets.
    TalvoProgram* const program = load(" mov [8], [data+0]\n mov [12], #1.0f\n mov [16], #1.0f\n mov [20], #0.6f\n"
                                       " mov [24], #0.6f\n"
                                       " call #N\"void CGameView::shakeCamera{@CGameView}(float,float,float,float)\","
                                       " _, #8\n");
    run(program);
    CGameView::CShaker& shaker = views[0].shakers[1];
    EXPECT_FLOAT_EQ(shaker.strength, 1.0f);
    EXPECT_FLOAT_EQ(views[0].shakers[0].remaining, 0.0f) << "scripts shake the second shaker";
    // Nine steps of 0.1 stay within the shake's duration of 1, so its end is not reached here.
    for (int step = 1; step < 10; ++step) {
        // With the identity matrix the offset stays on the plain axes, so x and y can be compared
        // directly with the two waves.
        shaker.process(0.1f, kMatrixIdentity);
        // Read after process(), because the offset belongs to the time left after the step. With r
        // at 0.5, for example, y is cos(2 pi * 18.5) = -1, the full strength; a ramp would make it
        // smaller.
        const float r = shaker.remaining;
        EXPECT_NEAR(shaker.offset.x, sinf(r * kTwoPi * 30.0f), 1e-4f) << step;
        EXPECT_NEAR(shaker.offset.y, cosf(r * kTwoPi * 37.0f), 1e-4f) << step;
    }
}

TEST_F(GameViewBindingsTest, SplitScreenNeedsTwoHeroesAndLeavingItReturnsToOneView)
{
    TalvoProgram* const program = load(kSplit);
    gHeroList[0].SetHeroCharacter(heroes[0]);
    forgetToldScriptRequests();
    // Only the refused run is captured, since its message on stderr is part of what is checked.
    testing::internal::CaptureStderr();
    run(program);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(gGameViewCount, 1) << "one hero";
    EXPECT_NE(said.find("enterSplitScreen(): the level plays with " + std::to_string(gHeroCount) + " hero"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("so the screen stays one view (script t at "), std::string::npos) << said;

    makeTwoHeroes();
    // The same program runs again, so the earlier refusal must not stop a later split once two
    // heroes are there.
    run(program);
    EXPECT_EQ(gGameViewCount, 2);
    EXPECT_EQ(views[1].getActor(), heroes[1]);
    EXPECT_EQ(heroes[1]->gameView, &views[1]);
    EXPECT_EQ(views[0].getActor(), heroes[0]) << "the first view keeps its hero";
    run(program);
    EXPECT_EQ(gGameViewCount, 2) << "already split";

    // load() gives its programs the same name, "t", so the first is unloaded before the second is
    // loaded.
    TalvoVirtualMachine::unloadProgramByName("t");
    run(load(kUnsplit));
    EXPECT_EQ(gGameViewCount, 1);
    // The second hero is handed to the remaining view instead of being left without one, even
    // though that view's actor is the first hero.
    EXPECT_EQ(heroes[1]->gameView, &views[0]);
}

TEST_F(GameViewBindingsTest, TheViewedCharacterAndTheViewResetNeedOneView)
{
    CProp* const pot = new CProp;
    game.addActorToList(pot);
    // main asks for the viewed character; "reset" resets onto the character at data+4, then onto none.
    TalvoProgram* const program = Script::loadMain(
        " call #N\"@CDARirovedev getCameraViewing()\", _, #8\n mov [data+8], [8]\n ret\n"
        "reset:\n mov [8], [data+4]\n call #N\"void resetViewCamera(@CCharacter)\", _, #8\n"
        " mov [8], _\n call #N\"void resetViewCamera(@CCharacter)\", _, #8\n ret\n",
        64, ".export C \"void reset()\" reset");
    ASSERT_NE(program, nullptr);
    writeInt(program, 4, heroes[1]);
    // Starts the exported "reset" in a slot of its own each time, apart from main, and expects it
    // to finish in one go.
    const auto reset = [program] {
        std::string error;
        EXPECT_EQ(Script::runSlot(Script::start("void reset()", program), &error), eProcessTick_Finished) << error;
    };
    run(program);
    EXPECT_EQ(static_cast<u32>(readInt(program, 8)), toAddress32(heroes[0]));
    reset();
    EXPECT_EQ(views[0].getActor(), heroes[1]) << "reset onto the character; the null one was ignored";
    EXPECT_EQ(heroes[1]->gameView, &views[0]);
    EXPECT_EQ(heroes[0]->gameView, nullptr) << "the view left it: its warps no longer reset this view's camera";

    // Set from C++, as the script's reset takes a character. getCameraViewing() must then return
    // null rather than the prop's address.
    views[0].reset(pot);
    run(program);
    EXPECT_EQ(readInt(program, 8), 0) << "a prop is no game character";

    // Puts the view back on the first hero, so the ignored reset onto the second can be told from
    // one that worked. It also takes the view off the pot before the pot is deleted.
    views[0].reset(heroes[0]);
    gGameViewCount = 2;
    reset();
    EXPECT_EQ(views[0].getActor(), heroes[0]) << "two views: no reset";
    // The fatal stop happens in a child process, so this test carries on and still deletes the
    // pot.
    EXPECT_DEATH(run(program), "getCameraViewing\\(\\) may only be called when there is one game view");
    delete pot;
}

TEST_F(GameViewBindingsTest, ScriptsReachTheMainAndPlayerViewsThroughGlobals)
{
    TalvoProgram* const program = load(" mov [data+4], [D\"@CGameView gMainView\"+0]\n"
                                       " mov [data+8], [D\"@CGameView gPlayerView1\"+0]\n"
                                       " mov [data+12], [D\"@CGameView gPlayerView2\"+0]\n");
    // The main view is passed in, while the player views come from gGameViewList. Publishing the
    // second view as main keeps the two sources apart, and gPlayerView2 is set even with a view
    // count of 1.
    GameViewGlobals::publishViews(&views[1]);
    run(program);
    EXPECT_EQ(static_cast<u32>(readInt(program, 4)), toAddress32(&views[1]));
    EXPECT_EQ(static_cast<u32>(readInt(program, 8)), toAddress32(&views[0]));
    EXPECT_EQ(static_cast<u32>(readInt(program, 12)), toAddress32(&views[1]));
    // The list has to be emptied before publishing again, or the player globals would keep their
    // addresses. The program is not reloaded: it reads the globals afresh on each run.
    gGameViewList[0] = nullptr;
    gGameViewList[1] = nullptr;
    GameViewGlobals::publishViews(nullptr);
    run(program);
    for (const int offset : {4, 8, 12}) {
        EXPECT_EQ(readInt(program, offset), 0);
    }
}

// No script runs here: the tweaks must be in the table by the end of SetUp(). The rows stand in
// the order of registration, so moving a registration means moving its row.
TEST_F(GameViewBindingsTest, TheCameraTweaksAreInTheTweakTableInOrder)
{
    const struct {
        const char* name;
        float minimum;
        float maximum;
        float step;
        float value;
    } camera[] = {
        {"Impact Blur Amount", 0.0f, 50.0f, 0.5f, 5.0f},
        {"Standard Distance", 1.0f, 50.0f, 0.05f, 5.0f},
        {"Standard Pitch", -10.0f, 10.0f, 0.5f, 0.0f},
        {"Standard Pivot Height", 1.0f, 10.0f, 0.05f, 5.5f},
        {"Standard Pivot Offset", 0.0f, 5.0f, 0.05f, 1.0f},
        {"Standard Pitch Lag", 0.1f, 10.0f, 0.05f, 2.0f},
        {"Standard Dist Lag", 0.1f, 10.0f, 0.05f, 6.0f},
        {"Standard Pivot Height Lag", 0.1f, 10.0f, 0.05f, 3.0f},
        {"Standard Pivot Offset Lag", 0.1f, 10.0f, 0.05f, 3.0f},
        {"Aim Distance", 1.0f, 15.0f, 0.05f, 3.1f},
        {"Aim Pivot Height", 1.0f, 10.0f, 0.05f, 5.45f},
        {"Aim Pivot Offset", 0.0f, 5.0f, 0.05f, 1.45f},
        {"Aim Pivot Heading Offset", 0.0f, 5.0f, 0.05f, 0.0f},
    },
      other[] = {
          {"Big Hurt Dist", 1.0f, 12.0f, 0.05f, 6.0f},
          {"Big Hurt Pitch", -45.0f, 45.0f, 0.05f, 30.0f},
          {"Big Hurt Pivot Height", 0.0f, 6.0f, 0.05f, 3.0f},
          {"Rappel Pivot Dist", 0.0f, 30.0f, 0.1f, 9.0f},
          {"Rappel Pivot Height", 0.0f, 20.0f, 0.1f, 7.5f},
          {"Rappel Aim Pivot Dist", 0.0f, 30.0f, 0.1f, 5.0f},
          {"Rappel Aim Pivot Height", 0.0f, 20.0f, 0.1f, 6.5f},
          {"Rail Pivot Dist", 0.0f, 30.0f, 0.1f, 11.0f},
          {"Rail Pivot X Offset", -10.0f, 10.0f, 0.1f, 2.2f},
          {"Rail Pivot Z Offset", -10.0f, 10.0f, 0.1f, 0.0f},
          {"Rail Pivot Height", 0.0f, 20.0f, 0.1f, 5.7f},
          {"Rail Pitch Extent", 0.0f, 50.0f, 1.0f, 40.0f},
          {"Rail Heading Extent", 0.0f, 50.0f, 1.0f, 15.0f},
      };
    // The tables are taken by reference to keep their array type for the loop. A failed ASSERT
    // leaves just this lambda, so the other category is still checked.
    const auto check = [](const char* category, const auto& table, bool persistent) {
        // Both tables have 13 rows. Adding a tweak to either category needs a new row and a new
        // count here.
        ASSERT_EQ(gGVars->getCategoryMemberCount(category), 13) << category;
        int index = 0;
        for (const auto& row : table) {
            // The name is checked by position, which proves the order; the record is then looked
            // up by name for its limits.
            EXPECT_STREQ(gGVars->getCategoryMemberName(category, index++), row.name);
            const CGlobalVariable* const record = gGVars->findMember(category, row.name);
            ASSERT_NE(record, nullptr) << row.name;
            EXPECT_EQ(record->type, kGlobalVarFloat) << row.name;
            EXPECT_EQ(record->persistent, persistent) << row.name;
            EXPECT_FLOAT_EQ(record->minimum, row.minimum) << row.name;
            EXPECT_FLOAT_EQ(record->maximum, row.maximum) << row.name;
            EXPECT_FLOAT_EQ(record->step, row.step) << row.name;
            // Compares the value recorded at registration, not the current one.
            EXPECT_FLOAT_EQ(record->valueAtRegistration, row.value) << row.name;
        }
    };
    // The two categories differ in persistence: values under "Camera" are marked persistent, those
    // under "Camera - Other" are not.
    check("Camera", camera, true);
    check("Camera - Other", other, false);
}

}  // namespace

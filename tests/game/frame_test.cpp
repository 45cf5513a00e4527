// The game's frame: pacing and game time, the timed lights and the rim lights' transition, the fade,
// the message slots, and the frame's picture with one or two views as the frame buffer shows it.
#include "anim/phoneme_parser.h"
#include "cooking/engine_utils.h"
#include "entity/physics_object_base.h"
#include "foundation/core/address.h"
#include "foundation/core/console_os.h"
#include "foundation/strings/str_list.h"
#include "foundation/text/message_table.h"
#include "game/engine_hooks.h"
#include "game/game.h"
#include "game/game_qv.h"
#include "game/game_view.h"
#include "game/game_globals.h"
#include "game/level_indicator.h"
#include "game/main_program.h"
#include "game/menu_controller.h"
#include "kits/movie/bink_host.h"
#include "kits/sound/sound_kit_host.h"
#include "physics/convex_geom.h"
#include "physics/cylinder_geom.h"
#include "physics/physics.h"
#include "physics/shapes.h"
#include "physics/sweep_objects.h"
#include "platform/input/controller.h"
#include "platform/input/controls.h"
#include "platform/sound/sound_front_end.h"
#include "platform/time/frame_time.h"
#include "render/display_list.h"
#include "render/display_list_prims.h"
#include "render/light_info.h"
#include "render/post_process_fx.h"
#include "render/render_context.h"
#include "script/events/event_manager.h"
#include "script/metronome/metronome.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "script/time_factor/time_factor.h"
#include "sdk/os/os_host.h"
#include "sdk/vi/vi_host.h"
#include "tests/entity/test_classes.h"
#include "tests/game/home_menu_support.h"
#include "tests/game/stored_save_support.h"
#include "tests/render/bit_font_text.h"
#include "tests/render/render_fixture.h"
#include "tests/support/flash_memory.h"
#include "tools/lib/movie/movie_writer.h"
#include "ui/elements/conversation_mgr.h"
#include "ui/screens/screen.h"
#include "ui/screens/screen_manager.h"
#include "ui/swf/gameswf_freetype.h"

#include "script/debug/debug_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// The physics worlds the simulation step advances, as the game's start-up makes them.
void startPhysics()
{
    // The sweep objects are set up before gPhysics, and stopPhysics takes the two down in the
    // opposite order. Both fixtures that simulate and the debug view fixture pair one call with
    // the other, because these are globals that outlive a test.
    CSweepObjects::InitSDM();
    CSweepObjects::init();
    gPhysics->init();
}

void stopPhysics()
{
    // The physics goes first and the sweep objects after it, the reverse of startPhysics. Geoms a
    // test made in the main space have to be destroyed before this call, as DebugViewTest does.
    gPhysics->kill();
    CSweepObjects::ClearSDM();
}

// Paces frames on a manual clock, so that the lengths measured depend on the milliseconds a test
// spends and not on the speed of the machine. The clock and the time factor are globals; TearDown
// puts both back for the tests that follow.
class GameFrameTimeTest : public testing::Test {
protected:
    void SetUp() override
    {
        sdk::os::setManualClock(true);
        gLockTo30Hz = true;
        gTimeFactor->init();
        gTimeFactor->setCheatTimeFactor(1.0f);
        // Comes last, once the clock is manual and the factor is 1, so that the first frame of a
        // test starts from the same state whichever test ran before.
        game.initFrameTime();
    }
    void TearDown() override
    {
        gTimeFactor->setCheatTimeFactor(1.0f);
        sdk::os::setManualClock(false);
    }

    // Plays one frame that works for busyMs and is then paced. The wait inside computeFrameTime
    // moves the manual clock too, which is why 5 ms of work can come back as 33. The result is
    // deltaT, whole milliseconds of game time after the time factor. The cap of 1024 frames a
    // second lies far above thirty, so the lock decides the pace.
    int frame(int busyMs)
    {
        sdk::os::advanceClock(OSMillisecondsToTicks(busyMs));
        game.computeFrameTime(1024.0f);
        return deltaT;
    }

    CGame game;
};

TEST_F(GameFrameTimeTest, TheLockHoldsThirtyFramesASecondAndTheTimeFactorScalesGameTime)
{
    // Work of up to 32 ms fits inside the 33 ms frame and the rest is waited out, so the four
    // loads must give the same length.
    for (const int busy : {0, 5, 20, 32}) {
        EXPECT_EQ(frame(busy), 33) << busy << " ms of work";
    }
    // The 40 ms of work are already past the frame's end, and the shortest wait adds one more: 40
    // + 1 = 41.
    EXPECT_EQ(frame(40), 41) << "a slow frame still sleeps its millisecond";

    gTimeFactor->setCheatTimeFactor(0.5f);
    // Half of 33 ms is 16.5, cut to 16 whole milliseconds. The frameTime checked next follows the
    // cut value, 0.016 and not 0.0165, so the integer and the float clocks agree.
    EXPECT_EQ(frame(5), 16);
    EXPECT_FLOAT_EQ(game.frameTime, 0.016f);
    EXPECT_FLOAT_EQ(game.videoFrameTime, 0.033f) << "real time stays unscaled";
    gTimeFactor->setCheatTimeFactor(1.0f);

    // An ordinary frame at full speed first, so that the length the stall repeats is known to be
    // 33 and not the 16 of the slowed frame.
    frame(5);
    EXPECT_EQ(frame(300), 33) << "a stall repeats the previous frame";
    // Only the difference over one frame is checked, since the material clock is static and has
    // already run through the frames above. Advancing it twice a frame would show as 0.066.
    const float material = CMaterial::currentTime;
    frame(5);
    EXPECT_FLOAT_EQ(CMaterial::currentTime - material, 0.033f) << "materials advance once, by game time";
}

TEST(TimedLights, RampInAndOutAndANinthIsDropped)
{
    CGame game;
    // The colour arrives as floats: 300 is held at 255 (FF), 128 becomes 80 and -5 is held at 0,
    // packed as 00FF8000. The size is the diameter, twice the radius of 10. The last four numbers
    // are a full intensity of 1, a life of 2 s and ramps of 0.5 s at both ends.
    game.addLight(CVector(1.0f, 2.0f, 3.0f), 10.0f, CVector(300.0f, 128.0f, -5.0f), 1.0f, 2.0f, 0.5f, 0.5f);
    EXPECT_EQ(game.m_timedLights[0].color, 0x00FF8000u) << "each channel is held inside its byte";
    EXPECT_FLOAT_EQ(game.m_timedLights[0].size.x, 20.0f);

    struct SStep {
        float dt;
        float intensity;
    };
    // The times add up to 0.125, 0.5, 1.5 and 1.75 s. The first is a quarter of the way up the
    // ramp (0.125 / 0.5), the second its top, the third the last moment before the way down, and
    // the fourth has 0.25 s left of a 0.5 s ramp, giving 0.5.
    const SStep steps[] = {{0.125f, 0.25f}, {0.375f, 1.0f}, {1.0f, 1.0f}, {0.25f, 0.5f}};
    float total = 0.0f;
    for (const SStep& step : steps) {
        // The queue is emptied by hand before a step, because processLights adds to it. A count of
        // 1 afterwards is then this step's light alone, and entry 0 is the one to read.
        gDynamicLightQueue->count = 0;
        game.processLights(step.dt);
        total += step.dt;
        ASSERT_EQ(gDynamicLightQueue->count, 1) << total;
        EXPECT_NEAR(gDynamicLightQueue->entries[0].intensity, step.intensity, 1e-4f) << "at " << total << " s";
    }
    gDynamicLightQueue->count = 0;
    // This step brings the total to the full 2 s, where no time is left and nothing may be queued.
    game.processLights(0.25f);
    EXPECT_EQ(gDynamicLightQueue->count, 0) << "the light has ended";

    // Ramps of 0.75 and 0.5 s need 1.25 s, more than the life of 1 s, so the call leaves slot 0
    // free. The loop below relies on that: its first light has to land there.
    game.addLight(CVector(), 1.0f, CVector(), 1.0f, 1.0f, 0.75f, 0.5f);
    EXPECT_EQ(game.m_timedLights[0].timeLeft, 0.0f) << "ramps longer than the light are ignored";
    // The light's number is stored as its x position, so the check after the loop sees both that
    // the slots fill in order and that the last light displaced none of the earlier ones.
    for (int i = 0; i < 9; ++i) {
        game.addLight(CVector(static_cast<float>(i), 0.0f, 0.0f), 1.0f, CVector(), 1.0f, 5.0f, 0.0f, 0.0f);
    }
    for (int i = 0; i < CGame::kTimedLightCount; ++i) {
        EXPECT_FLOAT_EQ(game.m_timedLights[i].position.x, static_cast<float>(i));
    }
    gDynamicLightQueue->count = 0;
}

// Two transitions started a little apart: the second must not send the first light back to where
// its own transition began.
TEST(RimLights, EachTransitionBlendsFromWhereItsLightStoodOnATimerOfItsOwn)
{
    using namespace Lighting;
    CGame game;
    const float savedRed = gDesiredR1;
    const float savedBalance = gDesiredOrient2;
    // With no transition running, processLights copies the desired values to the lights, even for
    // a step of no time. This settles light 1 at red 0 before the transition to 1 starts.
    gDesiredR1 = 0.0f;
    game.processLights(0.0f);
    gDesiredR1 = 1.0f;
    startRimLightTransition(kRimLight1Colour, 1.0f);
    game.processLights(0.25f);
    EXPECT_FLOAT_EQ(gRimLightR, 0.25f);

    // The second transition starts while the first is a quarter done. After another 0.25 s light 1
    // has run 0.5 of its 1 s and stands at 0.5, while light 2 has run 0.25 of its 2 s, an eighth
    // of its way. A shared timer would spoil one of the two.
    gDesiredOrient2 = 1.0f;
    startRimLightTransition(kRimLight2Orientation, 2.0f);
    game.processLights(0.25f);
    EXPECT_FLOAT_EQ(gRimLightR, 0.5f);
    EXPECT_FLOAT_EQ(gRimLightBalance2, savedBalance + (1.0f - savedBalance) * 0.125f);

    // Light 1 again, halfway: the new ramp starts where the light stands.
    gDesiredR1 = 0.0f;
    // Light 1 stands at 0.5 and now heads for 0 over 1 s, so half a second later it is at 0.25. A
    // ramp that began at the old base of 0 would show 0 here.
    startRimLightTransition(kRimLight1Colour, 1.0f);
    game.processLights(0.5f);
    EXPECT_FLOAT_EQ(gRimLightR, 0.25f);
    // Light 2 has now run 0.25 + 0.5 + 1.0 = 1.75 of its 2 s, so it needs the further 0.25 s step
    // below to arrive at 1. Light 1 is past its end and has to stop on its target.
    game.processLights(1.0f);
    EXPECT_FLOAT_EQ(gRimLightR, 0.0f);
    EXPECT_FLOAT_EQ(gBaseR1, 0.0f) << "the finished transition becomes the base";
    game.processLights(0.25f);
    EXPECT_FLOAT_EQ(gRimLightBalance2, 1.0f);

    // The rim light state is global. Putting the desired values back and taking a step of no time
    // moves the lights themselves back as well, since no transition is left to hold them.
    gDesiredR1 = savedRed;
    gDesiredOrient2 = savedBalance;
    game.processLights(0.0f);
    EXPECT_FLOAT_EQ(gRimLightR, savedRed);
    EXPECT_FLOAT_EQ(gRimLightBalance2, savedBalance);
    gDynamicLightQueue->count = 0;
}

TEST(ScreenFade, ClosesTheDistanceInProportionAndCapsSlowFrames)
{
    CGame game;
    // The first four numbers are alpha, red, green and blue from 0 to 255, the last the duration
    // in seconds. Thirty steps of a thirtieth make the full second, so alpha has to stay below 255
    // through the 29th and reach it on the 30th.
    game.fade(255.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    game.frameTime = 1.0f / 30.0f;
    for (int i = 0; i < 29; ++i) {
        game.processScreenFade();
        ASSERT_LT(game.m_fadeCurrentColor >> 24, 0xFFu) << "frame " << i;
    }
    game.processScreenFade();
    EXPECT_EQ(game.m_fadeCurrentColor, 0xFF000000u) << "full after 30 frames";

    // Clears the finished fade, so that the next one climbs from nothing and its first step can be
    // told from its alpha.
    game.resetScreenFade();
    game.fade(255.0f, 255.0f, 255.0f, 255.0f, 1.0f);
    game.frameTime = 0.5f;
    // The frame claims 0.5 s but counts as 0.04 s, which leaves 0.96 of the second. Alpha closes
    // the same share of the distance: 255 * 0.04 = 10.2, stored as 10.
    game.processScreenFade();
    EXPECT_NEAR(game.m_fadeTimeLeft, 0.96f, 1e-5f) << "a slow frame moves the fade by 0.04 s";
    EXPECT_EQ(game.m_fadeCurrentColor >> 24, 10u);

    game.fade(128.0f, 1.0f, 2.0f, 3.0f, 0.0f);
    EXPECT_EQ(game.m_fadeCurrentColor, 0x80010203u) << "no duration fades at once";
    // A value just below and one just above the range are tried in alpha and then in red, and a
    // negative duration after them. The target has to remain the one set by the last valid call.
    for (const float bad : {-1.0f, 256.0f}) {
        game.fade(bad, 0.0f, 0.0f, 0.0f, 1.0f);
        game.fade(0.0f, bad, 0.0f, 0.0f, 1.0f);
    }
    game.fade(0.0f, 0.0f, 0.0f, 0.0f, -1.0f);
    EXPECT_EQ(game.m_fadeTargetColor, 0x80010203u) << "out-of-range fades are ignored";
}

TEST(MessageSlots, AutomaticLengthsSlotsAndTimers)
{
    CGame game;
    const std::string forty(40, 'x');
    // A time of -1 asks for a length worked out from the text; forty characters give 3 s. The slot
    // is the number after the time, here 2, and it is left alone until the timers are run down
    // below.
    game.displayMessage(forty.c_str(), -1.0f, 2, -1, -1, eTextAlignX_Center, false, 0xFFFFFFFFu, nullptr, 1.0f);
    EXPECT_FLOAT_EQ(game.m_messages[2].timer, 3.0f);
    game.displayMessage("low", 1.0f, -3, 10, 20, eTextAlignX_Left, true, 0x80FFFFFFu, nullptr, 2.0f);
    EXPECT_STREQ(game.m_messages[0].text, "low") << "a negative slot is slot 0";
    game.displayMessage("high", 1.0f, 6, 10, 20, eTextAlignX_Left, true, 0x80FFFFFFu, nullptr, 2.0f);
    EXPECT_STREQ(game.m_messages[0].text, "high") << "a slot above 5 is slot 0";
    // Text longer than a slot holds is cut, not refused: of the 400 characters 255 remain,
    // followed by the terminator that strlen needs.
    const std::string long_(400, 'y');
    game.displayMessage(long_.c_str(), 1.0f, 1, 0, 0, eTextAlignX_Left, false, 0xFFFFFFFFu, nullptr, 1.0f);
    EXPECT_EQ(strlen(game.m_messages[1].text), 255u);
    // Slot 1 still had a second to run. An empty text takes the message away at once by setting
    // its timer to 0.
    game.displayMessage("", 1.0f, 1, 0, 0, eTextAlignX_Left, false, 0xFFFFFFFFu, nullptr, 1.0f);
    EXPECT_EQ(game.m_messages[1].timer, 0.0f);

    // simEndFrame takes frameTime off the timers. From 3 s two frames leave 1; two more would make
    // -1 without the stop at 0.
    game.frameTime = 1.0f;
    game.simEndFrame();
    game.simEndFrame();
    EXPECT_FLOAT_EQ(game.m_messages[2].timer, 1.0f);
    game.simEndFrame();
    game.simEndFrame();
    EXPECT_FLOAT_EQ(game.m_messages[2].timer, 0.0f) << "timers stop at 0";
}

// Draws into the simulated frame buffer and lets tests read the picture back. The two views belong
// to the fixture while gGameViewList is global, so TearDown clears the pointers before the views
// go. A test chooses one or two views through gGameViewCount.
class FramePictureTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // Neutral brightness: the game starts brighter until saved options apply, which is not drawn here.
        gameBrightness = 0.5f;
        savedList = theActualDisplayList;
        // The fixture lends its own list only when none exists yet. TearDown restores whatever was
        // there, including null, so no pointer to the member stays behind.
        if (theActualDisplayList == nullptr) {
            theActualDisplayList = &list;
        }
        gGameViewList[0] = &views[0];
        gGameViewList[1] = &views[1];
    }
    void TearDown() override
    {
        gGameViewCount = 0;
        gGameViewList[0] = nullptr;
        gGameViewList[1] = nullptr;
        theActualDisplayList = savedList;
        RenderTest::TearDown();
    }

    CLevelOfOneRoom level;
    // A font of the given glyphs over one page of a single colour, cached.
    bool loadCachedFont(CBitFont& font, const std::string& glyphs, const std::string& name, u32 pageColour)
    {
        // Builds the font from text, then writes its page texture under the same name, and only
        // then caches it, because caching is the step that needs the page. The page's colour is
        // the colour of the glyphs, so a test can recognise or hide them. The result is false when
        // the text does not load or the caching fails.
        if (!loadFromText(font, version3(glyphs, static_cast<int>(glyphs.size())), (name + ".fnt").c_str())) {
            return false;
        }
        writeTexture(name + ".tex", solidTexture(kTextureTypeGC32Bit, 16, 16, 0, pageColour));
        DynamicString error;
        CStrList dependencies;
        return font.cache(error, dependencies);
    }

    CGameView views[2];
    CDisplayList list;
    CDisplayList* savedList = nullptr;
};

TEST_F(FramePictureTest, TwoViewsSplitTheScreenWithADivider)
{
    CGame game;
    gGameViewCount = 2;
    CMini3D::beginScene();
    game.render();
    // A window is x, y, width and height. On a picture 640 wide the first view ends at 320 and the
    // second starts there, both at the full height of 480.
    EXPECT_FLOAT_EQ(views[0].window[2], 320.0f);
    EXPECT_FLOAT_EQ(views[1].window[0], 320.0f);
    EXPECT_FLOAT_EQ(views[1].window[3], 480.0f);
    // The divider lies on both sides of the seam: its column 319 is white and its column 320 grey.
    // The black sample at x 100 shows that the light colours belong to the divider and not to the
    // views.
    EXPECT_TRUE(colourAt(319.0f, 240.0f, 0xFFFFFF));
    EXPECT_TRUE(colourAt(320.0f, 240.0f, 0xC0C0C0));
    EXPECT_TRUE(colourAt(100.0f, 240.0f, 0x000000));
}

TEST_F(FramePictureTest, TheFadeCoversTheFrame)
{
    CGame game;
    gGameViewCount = 1;
    game.m_blankFrames = 0;
    // The buffer starts white, so the blue read back can have come from the fade alone. A fade
    // with no duration is at its full alpha of 255 at once and lets none of the white through.
    sdk::gx::fillEfb({255, 255, 255, 255}, 0xFFFFFF);
    game.fade(255.0f, 0.0f, 0.0f, 255.0f, 0.0f);
    CMini3D::beginScene();
    game.renderScreenFade();
    CMini3D::endScene();
    EXPECT_TRUE(colourAt(10.0f, 10.0f, 0x0000FF));
    EXPECT_TRUE(colourAt(630.0f, 470.0f, 0x0000FF));
}

TEST_F(FramePictureTest, ABoxedMessageDarkensItsMarginsAtMostToTheCap)
{
    CBitFont font;
    // Transparent glyphs: only the box shows.
    ASSERT_TRUE(loadCachedFont(font, "AB", "message", 0x00FFFFFFu));
    CGame game;
    sdk::gx::fillEfb({255, 255, 255, 255}, 0xFFFFFF);
    // The position -1, -1 leaves the placing to the game. The message itself is fully opaque,
    // which would make a black box hide the white behind it; the cap on the box is what keeps part
    // of it visible.
    game.displayMessage("ABBA", 2.0f, 3, -1, -1, eTextAlignX_Center, true, 0xFFFFFFFFu, &font, 1.0f);
    CMini3D::beginScene();
    game.renderMessages();
    CMini3D::endScene();
    // The text stands at three quarters of the safe area's height; its box reaches 8 pixels above.
    const float top = static_cast<float>(game.getSafeAreaBorderY()) + 0.75f * game.getSafeAreaSizeY();
    // A black box of alpha 0x88 over white takes away 136 of 255 and leaves 119 in each channel.
    // The comparison allows 6 either way for the blending.
    const u32 darkened = 0xFF - 0x88 * 0xFF / 0xFF;
    EXPECT_TRUE(colourAt(320.0f, top - 4.0f, darkened << 16 | darkened << 8 | darkened, 6));
    EXPECT_TRUE(colourAt(320.0f, top - 12.0f, 0xFFFFFF)) << "outside the box";
    EXPECT_TRUE(colourAt(100.0f, top - 4.0f, 0xFFFFFF)) << "the box spans the text only";
}

TEST_F(FramePictureTest, TheQAInfoTweakDrawsTheVersionInTheDebugFont)
{
    CBitFont font;
    ASSERT_TRUE(loadCachedFont(font, "Q", "debug", 0xFFFF0000u));
    CBitFont* const savedFont = gDebugFont;
    gDebugFont = &font;
    CGame game;
    // Q is the single glyph in the font and also the first letter of the line. With the tweak off,
    // the sampled pixel keeps the white of the cleared buffer; with it on, the red page covers it,
    // so the test for white must fail.
    for (const bool shown : {false, true}) {
        s_tweakShowQAInfo = shown;
        sdk::gx::fillEfb({255, 255, 255, 255}, 0xFFFFFF);
        CMini3D::beginScene();
        game.ProjectSpecificDebugRender();
        CMini3D::endScene();
        // The glyph of "QA Version : ..." is drawn from (20, 20), in the font's white over its red page.
        EXPECT_EQ(colourAt(23.0f, 24.0f, 0xFFFFFF), !shown) << shown;
    }
    s_tweakShowQAInfo = false;
    gDebugFont = savedFont;
}

// A game that counts the draws of its message slots.
class CMessageCountingGame : public CGame {
public:
    // Counts in place of drawing. The base is not called, so the number is how often a frame asked
    // for the messages, whatever slots are in use.
    void renderMessages() override { ++messageDraws; }
    int messageDraws = 0;
};

// A display list callback is a plain function pointer and can't carry a test's state, so the count
// lives outside and the test sets it to 0 before use.
int s2DDraws = 0;
void count2DDraw(SDisplayListCallbackInfo2D* /*info*/)
{
    ++s2DDraws;
}

TEST_F(FramePictureTest, EveryViewDrawsTheOverlaysOnlyTheFirstTheMessagesAndOnlyALoneViewPostProcesses)
{
    CMessageCountingGame game;
    list.reset();
    list.addNode2D(count2DDraw, 0, nullptr, 0);
    s2DDraws = 0;
    // The 0.5 is a marker: post-processing leaves 0 behind, so a value still at 0.5 means it did
    // not run. It is set again further down before the list's own switch is tried.
    gWiiRendDOFStrength = 0.5f;
    CMini3D::beginScene();
    gGameViewCount = 2;
    // The second view goes first, to show that it draws the list's 2D node but leaves the messages
    // alone. The first view then brings the draws to 2 and the messages to 1.
    views[1].renderDisplayList(list);
    EXPECT_EQ(game.messageDraws, 0);
    EXPECT_EQ(s2DDraws, 1);
    EXPECT_EQ(gWiiRendDOFStrength, 0.5f) << "two views leave post-processing alone";
    views[0].renderDisplayList(list);
    EXPECT_EQ(game.messageDraws, 1);
    EXPECT_EQ(s2DDraws, 2);

    gGameViewCount = 1;
    // An unusual window, so that the width of 300 found in the recorded window can be traced to
    // this call.
    CMini3D::setWindow(10.0f, 20.0f, 300.0f, 400.0f);
    views[0].renderDisplayList(list);
    EXPECT_EQ(gWiiRendDOFStrength, 0.0f);
    EXPECT_EQ(gPostProcessFx->getWindow()[2], 300.0f) << "the view post-processed is recorded";
    gWiiRendDOFStrength = 0.5f;
    list.renderOptions.postProcessing = false;
    views[0].renderDisplayList(list);
    EXPECT_EQ(gWiiRendDOFStrength, 0.5f) << "the list's switch is off";
    CMini3D::endScene();
}

TEST_F(FramePictureTest, AFrameDrawsTheMessagesOnceWithOneViewOrTwo)
{
    // The screens pass through the last view, which with one view is the first: its messages were
    // drawn twice, their boxes darker and their fades steeper than a single pass gives.
    CMessageCountingGame game;
    game.m_blankFrames = 0;
    for (const int viewCount : {1, 2}) {
        gGameViewCount = viewCount;
        game.messageDraws = 0;
        CMini3D::beginScene();
        game.render();
        EXPECT_EQ(game.messageDraws, 1) << viewCount << " views";
        // The flag stops a second pass over the view within one frame from drawing the messages
        // again. It has to be down when the frame ends, or the messages would vanish from the next
        // one.
        EXPECT_FALSE(views[0].messagesDrawn) << "the view draws them again in the next frame";
    }
}

TEST_F(FramePictureTest, ANodesOwnAmbientIsAddedWithinZeroToFour)
{
    list.reset();
    CDisplayListNode node;
    // These offsets meet the ambient of 1.5, 0.5, 3.75 set for each case: 1.5 + 2 = 3.5 stays, 0.5
    // - 1 is raised to 0, and 3.75 + 0.5 = 4.25 is lowered to 4. The channels thus cover the
    // middle and both ends of the range.
    node.centre = CVector(0.0f, 0.0f, 0.0f);
    node.radius = 1.0f;
    node.customAmbient[0] = 2.0f;
    node.customAmbient[1] = -1.0f;
    node.customAmbient[2] = 0.5f;
    SDisplayListCallbackInfo info = {};
    info.reset();
    info.node = &node;
    info.displayList = &list;
    const struct {
        s32 flags;
        float ambient[3];
        s32 rimMethod;
    } cases[] = {
        {CDisplayListNode::kFlagCustomAmbient | CDisplayListNode::kFlagCustomAmbientSecond, {3.5f, 0.0f, 4.0f}, 4},
        {CDisplayListNode::kFlagShadowCaster, {1.5f, 0.5f, 3.75f}, 0},
        {CDisplayListNode::kFlagSelfLit | CDisplayListNode::kFlagCustomAmbient, {1.5f, 0.5f, 3.75f}, -1},
    };
    // The three cases are a node with its own ambient, one without, and a self-lit one. The last
    // keeps the ambient unchanged although its custom flag is set, and it leaves the rim light
    // method alone.
    for (const auto& c : cases) {
        node.flags = c.flags;
        // Setting up a node changes the ambient and the method, so both are put back before a
        // case. The -1 marks a method that was not touched, which is what the self-lit case
        // expects.
        CMini3D::setAmbientLight(1.5f, 0.5f, 3.75f);
        gGen2RimLightMethod = -1;
        views[0].setupNodeGen2(info);
        float ambient[3] = {};
        CMini3D::getAmbientLight(&ambient[0], &ambient[1], &ambient[2]);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(ambient[i], c.ambient[i]) << c.flags << " channel " << i;
        }
        EXPECT_EQ(gGen2RimLightMethod, c.rimMethod) << c.flags;
    }
    gGen2RimLightMethod = 0;
}

// A game whose levels load as one empty level with its script ready at once, and whose frames run a
// step the test gives.
class CFrameGame : public CGame {
public:
    bool loadLevel(const char* /*fileName*/, String& /*error*/) override
    {
        // The new entry stays 0 unless a test's step counts it up. The number of entries is the
        // number of levels loaded, which is how a restart shows.
        framesOfLoad.push_back(0);
        snprintf(levelName, sizeof levelName, "%s", "Kitchen");
        gHeroCount = 1;
        // A level loop that should have ended is ended after this level.
        if (framesOfLoad.size() > 3) {
            gLevelToLoad[0] = '\0';
            gSaveGameId = -1;
        }
        return true;
    }
    bool getReady(CStrList& /*errors*/, CStrList& /*warnings*/) override { return true; }
    void resetCaches() override {}
    bool scriptInitializeLevel(String& /*error*/) override { return true; }
    void simulate() override
    {
        // The frame is simulated first and the step runs after it, so a request made by the step
        // is seen by the loop after that frame. Frames are numbered from 1, and clearing the list
        // before a new loop starts the numbers again.
        CGame::simulate();
        frames.push_back(m_paused);
        if (step) {
            step(static_cast<int>(frames.size()));
        }
    }
    bool gameLoopStart(bool restart, String& error) override
    {
        // The count starts over with a level loop, so the limit of 50 passes applies to one loop
        // and not to the whole test.
        passes = 0;
        return CGame::gameLoopStart(restart, error);
    }
    // Every pass of the loop, simulated or held by the engine's menu: a loop that should have ended
    // fails the test and is ended.
    void computeFrameTime(float maxFramesPerSecond) override
    {
        // The loop paces itself even while a menu keeps it from simulating, which makes this the
        // place to count passes. The comparison is for equality, so the failure is reported once,
        // and both flags are raised so that the loop and its caller let go.
        CGame::computeFrameTime(maxFramesPerSecond);
        if (++passes == kMaxPasses) {
            ADD_FAILURE() << "the loop should have ended";
            quitLevel = true;
            gQuitFlag = true;
        }
    }

    static constexpr int kMaxPasses = 50;
    int passes = 0;
    // Per level loaded, the frames it ran.
    std::vector<int> framesOfLoad;
    // Holds one entry for each simulated frame: whether the game was paused when it ended. Its
    // size is what tests compare to learn how many frames ran.
    std::vector<bool> frames;
    std::function<void(int)> step;
};

// The three faces the level start checks for, read from a face the machine has.
const char kSystemFace[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Runs the real level loop on a game whose loading is cut short. SetUp makes what the loop uses
// and would otherwise get from the program's start: the glyph provider, the script machine, the
// physics, and the event and screen managers. The quit and restart flags are globals and are
// cleared for a fresh loop.
class GameLoopTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        savedList = theActualDisplayList;
        if (theActualDisplayList == nullptr) {
            theActualDisplayList = &list;
        }
        const std::string face = TempDiscFolder::readFile(kSystemFace);
        if (face.empty()) {
            // The skip returns from SetUp at once, but the framework still calls TearDown, which
            // then meets a fixture whose managers were not made by this test.
            GTEST_SKIP() << "no TrueType face at " << kSystemFace;
        }
        for (const char* name : {"majestos_pro_wide_black", "majestos_pro_wide_regular", "arial"}) {
            folder.write(std::string("art/swf/") + name + ".ttf", face);
        }
        gameswf::create_glyph_provider();
        TalvoVirtualMachine::init();
        startPhysics();
        game.m_eventManager = new cEventManager;
        game.m_screenManager = new cScreenManager;
        g_KioskMode = true;
        gHeroList[0].SetHeroCharacter(nullptr);
        gHeroList[1].SetHeroCharacter(nullptr);
        quitLevel = false;
        restartLevel = false;
    }
    void TearDown() override
    {
        // The screen manager goes before the event manager, the reverse of their making. The
        // pointers are cleared because the game object outlives this function.
        delete game.m_screenManager;
        game.m_screenManager = nullptr;
        delete game.m_eventManager;
        game.m_eventManager = nullptr;
        gameswf::clear_glyph_provider();
        stopPhysics();
        TalvoVirtualMachine::kill();
        gHeroCount = 0;
        s_howManyPlayers = 1;
        g_KioskMode = false;
        theActualDisplayList = savedList;
        RenderTest::TearDown();
    }

    CFrameGame game;
    CDisplayList list;
    CDisplayList* savedList = nullptr;
};

TEST_F(GameLoopTest, PlayersAreCappedByHeroesAndSlotsWithoutACharacterRunFrames)
{
    struct SCase {
        int heroes;
        int players;
        int views;
    };
    // The loop runs with the smaller of the two numbers: two heroes with one player and one hero
    // with two players both give one view. It writes the result back to both counts, so they are
    // set again for each case.
    for (const SCase& c : {SCase{2, 1, 1}, SCase{1, 2, 1}, SCase{2, 2, 2}}) {
        gHeroCount = c.heroes;
        s_howManyPlayers = c.players;
        game.frames.clear();
        int viewsSeen = 0;
        game.step = [&](int frame) {
            viewsSeen = gGameViewCount;
            if (frame == 3) {
                quitLevel = true;
            }
        };
        game.gameLoop();
        EXPECT_EQ(game.frames.size(), 3u) << c.heroes << " heroes";
        EXPECT_EQ(viewsSeen, c.views);
        EXPECT_EQ(s_howManyPlayers, c.views);
        EXPECT_EQ(gHeroCount, c.views);
        EXPECT_FALSE(quitLevel) << "the request is taken";
    }
}

// Runs a script function of no arguments as a level script calls it.
void callScript(const char* declaration)
{
    // Looks the function up by its whole declaration, return type and brackets included, as in
    // "void quitLevel()". The export keeps a 32-bit address, which is turned back into a pointer
    // for the call. The zeroed frame stands for the argument area. A failed look-up returns from
    // this helper only, not from the test that called it.
    const TalvoExport* const function = TalvoVirtualMachine::findExport(declaration);
    ASSERT_NE(function, nullptr) << declaration;
    u32 frame[2] = {};
    reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(function->value)))(frame);
}

TEST_F(GameLoopTest, ARestartRequestRestartsTheLevelOnce)
{
    CLevelIndicator* const indicator = gLevelIndicator;
    gLevelIndicator = nullptr;
    GameGlobals::initClass();
    snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", "Kitchen.lvl");
    game.step = [&](int /*frame*/) {
        // The first load asks for a restart in its second frame, the second load for a quit in its
        // second, which gives {2, 2}. A restart request left standing would load the level again
        // and add a third entry.
        const int frames = ++game.framesOfLoad.back();
        if (frames == 2) {
            callScript(game.framesOfLoad.size() == 1 ? "void restartLevel()" : "void quitLevel()");
        }
    };
    game.loadStateAndRun();
    gLevelIndicator = indicator;
    EXPECT_EQ(game.framesOfLoad, (std::vector<int>{2, 2})) << "the level again, run to the script's quit";
    EXPECT_FALSE(restartLevel);
}

TEST_F(GameLoopTest, HomeOpensTheHomeButtonMenuDuringALevel)
{
    gHeroCount = 1;
    prepareHomeMenu(folder);
    game.step = [&](int frame) {
        // The request is made after frame 1 was simulated, so it is the following pass that meets
        // it and shows the menu. The loop then carries on, and frame 2 asks to leave.
        if (frame == 1) {
            // The remote's poll made a Home request.
            gController[0].homeRequest = 1;
        } else {
            quitLevel = true;
        }
    };
    game.gameLoop();
    EXPECT_EQ(sdk::hbm::record().showings, 1) << "the next frame opened the menu";
    EXPECT_FALSE(CWiiHomeMenu::IsShowing());
    putHomeMenuAway();
}

// A screen that only stands on a stack.
class cStandingScreen : public iScreen {
public:
    explicit cStandingScreen(const char* name) : m_id(name) {}
    const cHashedString<5>& vGetID() const override { return m_id; }
    void vCacheTextures() override {}
    void vUpdateScreen(float) override {}
    void vRenderScreen() override {}
    void vSetActive(bool) override {}
    cHashedString<5> m_id;
};

TEST_F(GameLoopTest, AQuitWaitsForADialogToCloseButNotForTheScriptPause)
{
    gHeroCount = 1;
    cStandingScreen* const gameplay = new cStandingScreen("standingGameplay");
    cStandingScreen* const dialog = new cStandingScreen("standingDialog");
    ASSERT_TRUE(game.m_screenManager->RegisterScreen(gameplay));
    ASSERT_TRUE(game.m_screenManager->RegisterScreen(dialog));
    game.m_screenManager->PushScreen(gameplay->m_id, true, cScreenManager::kGlobalStack);
    game.step = [&](int frame) {
        // The dialog and the quit arrive together in frame 2. Frames 3 and 4 run with the request
        // held back, frame 5 removes the dialog, and the loop ends after it, five frames in all.
        if (frame == 2) {
            game.m_screenManager->PushScreen(dialog->m_id, true, cScreenManager::kGlobalStack);
            quitLevel = true;
        } else if (frame == 5) {
            game.m_screenManager->RemoveScreenFromStack(dialog->m_id, true, cScreenManager::kGlobalStack);
        }
    };
    game.gameLoop();
    EXPECT_EQ(game.frames.size(), 5u) << "the quit is taken on the first frame after the dialog";

    game.frames.clear();
    // A pause alone must not delay the quit, so the loop ends at frame 2. The branch for frame 10
    // is a way out: a loop held by the pause would be released there and fail the count.
    game.step = [&](int frame) {
        if (frame == 2) {
            game.m_paused = true;
            quitLevel = true;
        } else if (frame == 10) {
            game.m_paused = false;
        }
    };
    game.gameLoop();
    EXPECT_EQ(game.frames.size(), 2u) << "the script's pause holds nothing back";
}

// A save a level script asks for (its call of a movie function runs after the frame's first write) is
// written at the end of its frame, before the present step acts on Reset, Power or the last frame of
// --stop-after: the program ended with the flash one save behind. No write at the program's end helps here.
TEST_F(GameLoopTest, ASaveAskedForInAFrameIsOnTheFlashBeforeTheFrameEndsTheProgram)
{
    gHeroCount = 1;
    // Three ways for the program to end in the present step. The last sets the stop one frame
    // beyond those already shown, so that the frame in which the save is asked for is the last
    // one.
    const struct {
        void (*press)();
        const char* ends;
    } cases[] = {{sdk::os::pressReset, "restart"},
                 {sdk::os::pressPower, "power off"},
                 {[] { sdk::vi::setStopAfter(sdk::vi::framesShown() + 1); }, "power off"}};
    for (const auto& c : cases) {
        // Runs in the child process of EXPECT_EXIT, so the program really ends there and the
        // globals it changes stay out of this process. The flash file lies on disk, which is why
        // each case starts by making a fresh one.
        auto askThenEnd = [&] {
            ASSERT_TRUE(useFreshFlashMemory(folder.root + "/nand"));
            CookingSaveGameData::Reset();
            // A first save puts the reset values on the flash. A music volume of 77 found there
            // later must then have come from the request made in frame 2.
            CookingSaveGameData::Save(true);
            // With this hook gone, no save made on the way out can stand in for the one at the end
            // of the frame.
            gBeforeConsoleEndsHook = nullptr;
            OSSetResetCallback(resetButtonPressedCallback);
            OSSetPowerCallback(powerButtonPressedCallback);
            // Prints the volume read from the flash as the process ends, and the expected text
            // starts with that line. The two callbacks above it carry the simulated button presses
            // to the game.
            sdk::os::addProcessEndHook(sayStoredMusicVolume);
            game.step = [&](int frame) {
                if (frame == 2) {
                    CookingSaveGameData::GetSaveGameData()->MusicLevel = 77;
                    CookingSaveGameData::RequestSave();
                    c.press();
                }
            };
            game.gameLoop();
        };
        EXPECT_EXIT(askThenEnd(), testing::ExitedWithCode(0),
                    std::string("the flash holds music volume 77\nSizzlebrook: ") + c.ends);
    }
}

// An unattended run may have nobody to close a dialog (without a remote the warning stands for good): the
// automation's own requests to leave the level are taken in the frame they are made, with the dialog up.
TEST_F(GameLoopTest, TheAutomationLeavesTheLevelWhileADialogStands)
{
    gHeroCount = 1;
    cStandingScreen* const gameplay = new cStandingScreen("standingGameplay");
    cStandingScreen* const dialog = new cStandingScreen("standingDialog");
    ASSERT_TRUE(game.m_screenManager->RegisterScreen(gameplay));
    ASSERT_TRUE(game.m_screenManager->RegisterScreen(dialog));
    game.m_screenManager->PushScreen(gameplay->m_id, true, cScreenManager::kGlobalStack);
    // The same dialog serves all three commands, so a round ends by removing it and leaving
    // autorun mode. The next round then reads its own autorun.txt and begins with the dialog down.
    for (const char* command : {"exitGame", "unloadLevel", "loadLevel(levelname=Pantry.lvl)"}) {
        folder.write("autorun.txt", std::string(command) + "\n");
        ASSERT_TRUE(game.enterAutorunMode()) << command;
        game.frames.clear();
        game.step = [&](int frame) {
            if (frame == 1) {
                game.m_screenManager->PushScreen(dialog->m_id, true, cScreenManager::kGlobalStack);
            } else if (frame == 20) {
                // A loop still held by the dialog is let go, and the count below fails.
                game.m_screenManager->RemoveScreenFromStack(dialog->m_id, true, cScreenManager::kGlobalStack);
            }
        };
        game.gameLoop();
        EXPECT_EQ(game.frames.size(), 1u) << command << ": taken in its own frame";
        EXPECT_TRUE(game.m_screenManager->IsScreenOnStack(dialog->m_id, true, cScreenManager::kGlobalStack));
        EXPECT_FALSE(quitLevel) << command;
        game.m_screenManager->RemoveScreenFromStack(dialog->m_id, true, cScreenManager::kGlobalStack);
        game.exitAutorunMode();
    }
    EXPECT_STREQ(gLevelToLoad, "Pantry.lvl") << "the load chains to its level";
    gLevelToLoad[0] = '\0';
}

TEST_F(GameLoopTest, AScriptsTimeFactorEndsWithItsLevel)
{
    // A level that stopped game time (and never set it back) hands the next level's loading real time.
    gHeroCount = 1;
    game.step = [&](int frame) {
        if (frame == 1) {
            // Game time stops but the loop goes on, so frame 3 still comes and can ask to leave.
            // Afterwards the game's frameTime is still 0 from the last frame, while the factor is
            // already back at 1.
            gTimeFactor->setScriptTimeFactor(0.0f, 0.0f);
        } else if (frame == 3) {
            quitLevel = true;
        }
    };
    game.gameLoop();
    EXPECT_EQ(game.frames.size(), 3u);
    EXPECT_EQ(game.frameTime, 0.0f) << "game time stood still";
    EXPECT_FLOAT_EQ(gTimeFactor->getRealTimeFactor(eTimeFactorObjectType_Game), 1.0f);
}

// A menu page that answers nothing twice, then the answer it is given.
class CAnsweringPage : public CMenu {
public:
    CAnsweringPage() : CMenu(eMenu_Pause, eMenuBackground_Clear) {}
    void init() override {}
    // Returns 0, which keeps the menu open, for two calls and the given answer on the third.
    // Should the menu ignore that answer, the count passes 50, the test fails and the page asks to
    // quit, so the loop can't run for ever.
    int processInput() override
    {
        ++calls;
        if (calls > 50) {
            ADD_FAILURE() << "the menu should have answered";
            return CMenuController::eResult_Quit;
        }
        if (calls < 3) {
            return 0;
        }
        // The + that closes the menu is pressed in the frame of the answer.
        if (pad != nullptr) {
            pad->pressEdge[kButtonPlus] = 1;
        }
        return answer;
    }
    int calls = 0;
    int answer = 0;
    SController* pad = nullptr;
};

TEST_F(GameLoopTest, TheEngineMenuHoldsTheSimulationAndItsAnswersEndOrResumeTheLevel)
{
    gHeroCount = 1;
    CMenuController controller;
    CAnsweringPage page;
    controller.menuStack[0] = &page;
    gMenuController = &controller;
    struct SCase {
        int answer;
        bool ends;
    };
    SController* const pad = game.getPlayerPhysicalController(0);
    ASSERT_NE(pad, nullptr);
    page.pad = pad;
    // Three answers end the level and one resumes it. The page is put on the stack and its count
    // cleared for each case, because the case before may have left the controller showing another
    // menu.
    for (const SCase c : {SCase{6, true}, SCase{1, true}, SCase{5, true}, SCase{2, false}}) {
        page.calls = 0;
        page.answer = c.answer;
        controller.menuStack[0] = &page;
        controller.activateMenuSystem();
        game.frames.clear();
        // Stays at -1 unless a frame runs, so the 0 expected after resuming shows both that the
        // level went on and that the press was gone by its first frame.
        int plusAfterMenu = -1;
        game.step = [&](int frame) {
            if (frame == 1) {
                plusAfterMenu = pad->pressEdge[kButtonPlus];
            }
            if (frame == 2) {
                quitLevel = true;
            }
        };
        game.gameLoop();
        // Two calls without an answer and one with it make three. A level that ends there has
        // simulated no frame; one that resumes runs two, until the step asks to leave.
        EXPECT_EQ(page.calls, 3) << c.answer;
        EXPECT_EQ(game.frames.size(), c.ends ? 0u : 2u) << "no simulation while the menu is open";
        EXPECT_EQ(controller.isMenuActive(), !c.ends) << "a quit without chaining opens the engine menu";
        if (!c.ends) {
            EXPECT_EQ(plusAfterMenu, 0) << "resuming takes the + that closed the menu";
        }
        controller.exitMenuSystem();
    }
    // The controller and the page are locals, so the global pointer is cleared before they go.
    controller.menuStack[0] = nullptr;
    gMenuController = nullptr;
}

TEST_F(GameLoopTest, TheAttractTimerGrowsAfterASecondIdleAndInputResetsIt)
{
    gHeroCount = 1;
    const bool allowed = bAllowAttrackMode;
    bAllowAttrackMode = true;
    g_fPlayAttractMode = 0.0f;
    std::vector<float> timer;
    std::vector<float> frameTimes;
    // The step only reads the timer, and the loop moves it between one step and the next. Frames 1
    // to 4 leave the remote idle for 5 s, so entries 2 to 5 each grow by the frame time recorded
    // just before. Frame 5 reports fresh input and entry 6 is back at 0.
    game.step = [&](int frame) {
        timer.push_back(g_fPlayAttractMode);
        frameTimes.push_back(game.frameTime);
        // Idle for long before the fifth frame, then a touch of the remote.
        gLastControllerInput = frame == 5 ? 0.0f : 5.0f;
        if (frame == 6) {
            quitLevel = true;
        }
    };
    game.gameLoop();
    bAllowAttrackMode = allowed;
    ASSERT_EQ(timer.size(), 6u);
    EXPECT_EQ(timer[0], 0.0f);
    for (size_t i = 1; i < 5; ++i) {
        EXPECT_GT(frameTimes[i - 1], 0.0f);
        EXPECT_FLOAT_EQ(timer[i], timer[i - 1] + frameTimes[i - 1]) << "frame " << i + 1;
    }
    EXPECT_EQ(timer[5], 0.0f) << "input starts it over";
}

TEST_F(GameLoopTest, NoHeroesIsAFatalStop)
{
    gHeroCount = 0;
    // The fatal stop ends the process, so it runs in a child whose exit code and error text are
    // checked. The text is a regular expression, hence the escaped dots and brackets.
    EXPECT_EXIT(game.gameLoop(), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Can't start game loop\\.  No heroes in level\\. \\(game:3690\\)");
}

TEST_F(GameLoopTest, TheLevelStartKeepsQueuedVideosAndItsStopEmptiesThem)
{
    gHeroCount = 1;
    String error;
    // A video queued before the level starts must survive the start, since the logo movies are
    // queued that way before the loop runs. The 7 below is any number other than 0, to show that
    // the start really resets the counter.
    game.queuedVideoCount = 1;
    CPhysicsObjectBase::nextTransientID = 7;
    ASSERT_TRUE(game.gameLoopStart(false, error));
    EXPECT_EQ(game.queuedVideoCount, 1);
    EXPECT_EQ(CPhysicsObjectBase::nextTransientID, 0) << "transient objects are numbered afresh";
    EXPECT_EQ(game.m_blankFrames, 5);
    // Allowing the extended keys during the level gives the stop something to undo; the scan mask
    // has to be the plain one afterwards.
    gKey->allowExtendedKeys(1);
    game.gameLoopStop(false);
    EXPECT_EQ(game.queuedVideoCount, 0);
    EXPECT_EQ(keyScanMask, kKeyScanMaskPlain) << "the menus after a level read no extended keys";
}

TEST_F(GameLoopTest, TheLogoMoviesPlayBeforeTheFirstFrameOfTheLevel)
{
    std::string movie;
    std::string error;
    // Two red frames are enough of a movie to be opened and to end quickly. The same file is
    // stored under all four logo names, in the folder of the current language, where the game
    // looks for them.
    ASSERT_TRUE(buildMovie(solidColourMovie(16, 16, 30, {0xFF0000u, 0xFF0000u}), movie, error)) << error;
    const std::string folderName = std::string("video/") + getLanguageCode(getCurrentLanguage(false)) + "/";
    for (const char* logo : {"Tarnwick_NTSC", "Quellmoor_NTSC", "Corvale_NTSC", "brimhold_NTSC"}) {
        folder.write(folderName + logo + ".bik", movie);
    }
    kits::movie::reset();
    kits::sound::reset();
    ASSERT_TRUE(CSoundEngine::InitSDM());
    gSound->init(nullptr, false);
    const bool attractAllowed = bAllowAttrackMode;
    bAllowAttrackMode = true;
    gHeroCount = 1;
    queueLogoMovies();
    int opensAtFirstFrame = -1;
    game.step = [&](int frame) {
        // The number of movies opened is taken in the first simulated frame. Four at that point
        // means they had all played before the level moved.
        if (frame == 1) {
            opensAtFirstFrame = kits::movie::record().opens;
            quitLevel = true;
        }
    };
    game.gameLoop();
    bAllowAttrackMode = attractAllowed;
    EXPECT_EQ(opensAtFirstFrame, 4);
    EXPECT_NE(strstr(kits::movie::record().path, "brimhold_NTSC"), nullptr) << "the studio's own logo last";
    EXPECT_EQ(game.queuedVideoCount, 0);
    // The front end's music stops for the movies and plays again after them.
    std::vector<std::string> music;
    // Keeps the posted events that name the front end, in their order, so that other sounds of the
    // level start can't disturb the comparison.
    for (const std::string& post : kits::sound::callsStartingWith("PostEvent(\"")) {
        if (post.find("FrontEnd") != std::string::npos) {
            music.push_back(post);
        }
    }
    const std::vector<std::string> expected = {"PostEvent(\"UI_FrontEnd_Music_Stop\")",
                                               "PostEvent(\"FrontEnd_Set_State_A\")",
                                               "PostEvent(\"UI_FrontEnd_Music_Play\")"};
    EXPECT_EQ(music, expected);
    CSoundEngine::ClearSDM();
    kits::sound::reset();
    kits::movie::reset();
}

// An actor that counts its frames.
class CFrameProp : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    // The nothrow form gives null when memory runs out, so the class registry receives a null
    // actor and no exception.
    static CEntity* create() { return new (std::nothrow) CFrameProp; }
    void process(float /*dt*/) override
    {
        // Counts first and then hands itself over, so a call is counted even when it is the one
        // that takes the actor off the process list.
        ++processCalls;
        if (recycledInItsStep) {
            gGameBase->addActorToTransientRecycler(this);
        }
    }
    // Which of these two steps comes before process depends on the actor's replication role. Both
    // do the same here, so a test can set either role and expect the same outcome.
    void processAutonomy(float /*dt*/) override { stepTakesItselfOut(); }
    void processInterpolation(float /*dt*/) override { stepTakesItselfOut(); }

    static CEntityClassType registryEntry;
    int processCalls = 0;
    // The step before process stops the actor's processing, as an actor that goes to sleep does.
    bool stopsInItsStep = false;
    // Its process hands it to the recycler, as a chunk whose life ran out does.
    bool recycledInItsStep = false;

private:
    void stepTakesItselfOut()
    {
        if (stopsInItsStep) {
            flags &= ~kActorFlagProcessing;
        }
    }
};
CEntityClassType CFrameProp::registryEntry("CFrameProp", &CFrameProp::create, nullptr, 1, &CActor::registryEntry,
                                           sizeof(CFrameProp));

// A frame of the game with a geom of every kind the physics debug view draws and an actor, both in
// front of the view, as the developer's switches show them.
class DebugViewTest : public FramePictureTest {
protected:
    void SetUp() override
    {
        FramePictureTest::SetUp();
        ASSERT_TRUE(registerEngineBaseClasses());
        CFrameProp::registryEntry.registerAndInherit(gActorClassRegistry);
        registerEngineHooks();
        CLevelOfOneRoom::apply();
        startPhysics();
        dxSpace* const space = gPhysics->mainSpace;
        place(CreateSphere(space, 0.5f), -6.0f);
        place(CreateBox(space, 1.0f, 1.0f, 1.0f), -3.0f);
        place(CreateCapsule(space, 0.25f, 1.0f), 0.0f);
        place(CreateCylinder(space, 0.5f, 1.0f), 3.0f);
        // A cube of side 1 as a hull.
        float corners[24];
        // Each bit of the corner's number picks the sign on one axis: corner 5, binary 101, is at
        // (0.5, -0.5, 0.5). The triangles below count on this numbering.
        for (int i = 0; i < 8; ++i) {
            for (int axis = 0; axis < 3; ++axis) {
                corners[3 * i + axis] = (i & (1 << axis)) != 0 ? 0.5f : -0.5f;
            }
        }
        // Two triangles for each of the six sides, wound so that their normals point outwards. The
        // first pair uses corners 0, 2, 4 and 6, those with the lowest bit clear, and so forms the
        // side at x = -0.5.
        static const unsigned short kTris[36] = {0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5, 0, 1, 5, 0, 5, 4,
                                                 2, 6, 7, 2, 7, 3, 0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6};
        char message[kConvexMessageSize] = "";
        bool error = false;
        place(CreateConvex(space, corners, 8, kTris, 12, message, &error), 6.0f);
        ASSERT_FALSE(error) << message;

        crate = new CFrameProp;
        crate->setName("crate");
        crate->setBoundingBox(CBoundingBox3D(CVector(-1, -1, -1), CVector(1, 1, 1)));
        crate->warpToEulerAngles(CVector(0.0f, -3.0f, 20.0f), kZeroEulerAngles);
        game.addActorToList(crate);
        gGameViewCount = 1;
    }
    void TearDown() override
    {
        delete crate;
        // The geoms are destroyed while the space that holds them still exists; stopPhysics comes
        // after the loop.
        for (dxGeom* geom : geoms) {
            GeomDestroy(geom);
        }
        stopPhysics();
        CEntityClassTypeRegistry::ClearSDM();
        TalvoVirtualMachine::kill();
        FramePictureTest::TearDown();
    }

    // Twenty feet ahead of the view, x feet to the side.
    void place(dxGeom* geom, float x)
    {
        ASSERT_NE(geom, nullptr);
        GeomSetPosition(geom, x, 0.0f, 20.0f);
        // Remembered for TearDown, which destroys what is on this list. The shapes are placed 3
        // feet apart, from -6 to 6, so they stand beside one another in the picture.
        geoms.push_back(geom);
    }

    CGame game;
    CFrameProp* crate = nullptr;
    std::vector<dxGeom*> geoms;
};

TEST_F(DebugViewTest, TheSwitchesDrawThePhysicsShapesAndTheActorNamesOnlyWhileOn)
{
    struct Case {
        bool physicsDebug;
        int actorNames;
    };
    for (const Case c : {Case{false, 0}, Case{true, 0}, Case{false, 1}, Case{true, 1}}) {
        game.physicsDebug = c.physicsDebug;
        game.cheatFlags[CGameBase::kCheatShowActorNames] = c.actorNames;
        // The picture starts black, so any lit pixel was drawn by this frame.
        sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
        CMini3D::beginScene();
        game.render();
        CMini3D::endScene();
        // Of the shapes only the hull's faces are drawn, translucent, where the hull stands.
        EXPECT_EQ(litPixels(0, 0, 639, 455) > 0, c.physicsDebug) << "physics debug " << c.physicsDebug;

        // The frame's list is emptied for the screens once the views have drawn it: build it again.
        views[0].createDisplayList(list);
        std::map<s32, int> shapes;
        int labels = 0;
        for (int i = 0; i < list.getNodeCount(); ++i) {
            const CDisplayListNode* const node = list.getNode(i);
            // Ordinary nodes of the room and the actor are passed over. Among the debug nodes the
            // name labels are known by their callback; the rest carry a 3D primitive as user data,
            // and the cast below holds for those alone.
            if ((node->flags & CDisplayListNode::kFlagDebug) == 0) {
                continue;
            }
            if (node->callback == CGameBase::actorNameDisplayListCallback) {
                ++labels;
            } else {
                ++shapes[static_cast<const CDisplayListPrim3D*>(node->userData)->type];
            }
        }
        // Stays empty while the physics view is off, so even one shape drawn then makes the maps
        // differ. With it on there are 1 + 2 + 1 = 4 spheres and 2 cylinders.
        std::map<s32, int> expected;
        if (c.physicsDebug) {
            // The capsule is a cylinder with a sphere at each end; the hull a mesh with its centre.
            expected = {{eDLPrim_Sphere, 1 + 2 + 1}, {eDLPrim_BoxSolid3D, 1}, {eDLPrim_Cylinder, 1 + 1},
                        {eDLPrim_SimpleMesh, 1}};
        }
        EXPECT_EQ(shapes, expected) << "physics debug " << c.physicsDebug;
        EXPECT_EQ(labels, c.actorNames) << "actor names " << c.actorNames;
    }
}

// A view that counts its camera steps.
class CCountingView : public CGameView {
public:
    void process(float /*dt*/) override { ++steps; }
    int steps = 0;
};

// Simulates a game that holds one actor and one counting view, without loading a level. The actor
// is put on the process list by hand and given the processing flag; processActors needs both to
// reach it.
class SimulationTest : public EntityRegistryTest {
protected:
    void SetUp() override
    {
        EntityRegistryTest::SetUp();
        CFrameProp::registryEntry.registerAndInherit(gActorClassRegistry);
        TalvoVirtualMachine::init();
        startPhysics();
        game.m_eventManager = new cEventManager;
        game.m_screenManager = new cScreenManager;
        prop = new CFrameProp;
        prop->setName("prop");
        game.addActorToList(prop);
        prop->flags |= kActorFlagProcessing;
        game.processList[0] = prop;
        game.processListCount = 1;
        gGameViewList[0] = &view;
        gGameViewCount = 1;
        // A level being left moves no cameras; whatever an earlier test asked, this one is in play.
        quitLevel = false;
    }
    void TearDown() override
    {
        gGameViewList[0] = nullptr;
        gGameViewCount = 0;
        // Deleting an actor takes it off the game's list, so firstActor moves on and the loop
        // ends. This happens before the managers and the physics are taken down.
        while (game.firstActor != nullptr) {
            delete game.firstActor;
        }
        delete game.m_screenManager;
        game.m_screenManager = nullptr;
        delete game.m_eventManager;
        game.m_eventManager = nullptr;
        stopPhysics();
        EntityRegistryTest::TearDown();
    }

    CGame game;
    CFrameProp* prop = nullptr;
    CCountingView view;
};

TEST_F(SimulationTest, PausedFramesMoveOnlyCamerasAndTimers)
{
    game.frameTime = 0.5f;
    game.m_paused = true;
    game.displayMessage("hello", 2.0f, 0, -1, -1, eTextAlignX_Center, false, 0xFFFFFFFFu, nullptr, 1.0f);
    game.simulate();
    EXPECT_EQ(prop->processCalls, 0);
    EXPECT_EQ(gSimActor, nullptr);
    EXPECT_EQ(view.steps, 1) << "cameras advance while paused";
    EXPECT_FLOAT_EQ(game.m_messages[0].timer, 1.5f) << "message timers run down while paused";

    // Calling processActors directly goes round the pause, which simulate applies. A step of 0 is
    // then refused for its own sake, and a step of 0.25 adds its length to processTime.
    game.processActors(0.0f);
    EXPECT_EQ(prop->processCalls, 0) << "a frame of no time processes nothing";
    game.processActors(0.25f);
    EXPECT_EQ(prop->processCalls, 1);
    EXPECT_FLOAT_EQ(game.processTime, 0.25f);
    EXPECT_EQ(gSimActor, nullptr);
}

TEST_F(SimulationTest, TheFrontSubtitleAndTheLipSyncTimeRunDownInEveryFrame)
{
    game.frameTime = 0.5f;
    game.m_paused = true;
    CConversationMgr::Init();
    game.simulate();
    EXPECT_TRUE(CConversationMgr::IsEmpty()) << "an empty queue is left alone";

    // Three steps of 0.5 take the first sentence from 1.0 to 0.5, to 0.0 and below. It leaves only
    // on the third, and the step that removes it takes nothing from the second. The lip sync time
    // goes from 0.75 to 0.25 and then stops at 0, not at -0.25.
    CConversationMgr::QueueSentence("first", 1.0f);
    CConversationMgr::QueueSentence("second", 0.1f);
    CPhonemeParser::mTimeQueued = 0.75f;
    game.simulate();
    game.simulate();
    ASSERT_EQ(CConversationMgr::GetSentenceCount(), 2) << "at exactly 0.0 the sentence stays";
    EXPECT_EQ(CConversationMgr::Front().remainingTime, 0.0f);
    EXPECT_EQ(CPhonemeParser::mTimeQueued, 0.0f);
    game.m_paused = false;
    game.simulate();
    ASSERT_EQ(CConversationMgr::GetSentenceCount(), 1) << "below 0.0 it goes";
    EXPECT_STREQ(CConversationMgr::Front().text, "second");
    EXPECT_FLOAT_EQ(CConversationMgr::Front().remainingTime, 0.1f) << "only the front sentence counts down";
    CConversationMgr::Shutdown();
}

TEST_F(SimulationTest, AnActorThatFellOutOfTheWorldIsDisabledInTheSameFrame)
{
    // One unit above the limit the actor stays enabled; at -16384 itself it is disabled. It still
    // has its process call in that frame, so the calls come to 2.
    prop->pos.y = -16383.0f;
    game.processActors(0.1f);
    EXPECT_TRUE(prop->isEnabled());
    prop->pos.y = -16384.0f;
    game.processActors(0.1f);
    EXPECT_EQ(prop->processCalls, 2);
    EXPECT_FALSE(prop->isEnabled());
}

TEST_F(SimulationTest, AnActorWhoseOwnStepStopsItsProcessingIsNotProcessedThatFrame)
{
    prop->stopsInItsStep = true;
    for (const s32 role : {0, 1}) {
        prop->replicationRole = role;
        // The round before cleared the flag in the actor's own step, so it has to be set again or
        // the second role would prove nothing.
        prop->flags |= kActorFlagProcessing;
        game.processActors(0.1f);
        EXPECT_EQ(prop->processCalls, 0) << "role " << role;
    }
}

TEST_F(SimulationTest, AnActorThatLeavesTheProcessListInItsOwnStepDoesNotCostTheNextOneItsStep)
{
    CFrameProp* const next = new CFrameProp;
    next->setName("next");
    game.addActorToList(next);
    next->flags |= kActorFlagProcessing;
    prop->flags |= kActorFlagTransient;
    // When the first actor recycles itself, the second moves from index 1 to index 0 and the count
    // falls to 1. A walk that simply went on to index 1 would miss it in this frame.
    prop->recycledInItsStep = true;
    game.processList[1] = next;
    game.processListCount = 2;
    game.processActors(0.1f);
    EXPECT_EQ(prop->processCalls, 1);
    EXPECT_EQ(next->processCalls, 1) << "the list closed up behind the recycled actor";
    EXPECT_EQ(game.processListCount, 1);
    EXPECT_EQ(game.firstRecycledActor, prop);
    // The recycled actor is deleted here and the fixture's pointer cleared, so nothing refers to
    // it afterwards.
    delete prop;
    prop = nullptr;
}

// Hears the metronome's sixteenths, the game's and the paused screens' alike.
struct SSixteenthCounter {
    SSixteenthCounter()
    {
        // One listener per event type, both leading to the same template and the same count. They
        // are registered with this object's address, so a counter has to stay where it was made.
        listeners[0].Register(*this, &SSixteenthCounter::heard<cMetronomeSixteenthEventData>);
        listeners[1].Register(*this, &SSixteenthCounter::heard<cMetronomeUISixteenthEventData>);
    }
    template <typename E>
    bool heard(const E& /*event*/)
    {
        ++count;
        return true;
    }
    int count = 0;
    cAutoEventListener listeners[2];
};

TEST_F(SimulationTest, ThePausedGameHoldsTheMetronomesBeat)
{
    cMetronomeManager metronome;
    game.m_metronome = &metronome;
    SSixteenthCounter sixteenths;
    // At 120 beats a minute a beat lasts 0.5 s and holds four sixteenths. The start sounds one,
    // and the unpaused half second adds four, making 5. Had the paused half second been carried
    // over, there would be 9.
    metronome.Start(120, 4);
    ASSERT_EQ(sixteenths.count, 1) << "the first sixteenth comes with the start";
    game.frameTime = 0.5f;
    game.m_paused = true;
    game.simulate();
    EXPECT_EQ(sixteenths.count, 1) << "no beat, not even the paused screens' own";
    EXPECT_EQ(metronome.GetTick(), 1);
    EXPECT_EQ(metronome.GetTime(), 0.0f) << "paused time is not carried over";
    game.m_paused = false;
    game.simulate();
    EXPECT_EQ(sixteenths.count, 5) << "half a second at 120 beats a minute";
    // The metronome is a local, so the game lets go of it before it is destroyed.
    game.m_metronome = nullptr;
}

TEST_F(SimulationTest, TheGameClocksRunOnRealTimeAndCountAStallAsTheFrameBeforeIt)
{
    sdk::os::setManualClock(true);
    gLockTo30Hz = true;
    gTimeFactor->init();
    gTimeFactor->setCheatTimeFactor(0.5f);
    game.initFrameTime();
    game.computeFrameTime(1024.0f);
    game.playTime = 0.0f;
    game.secondGameClock = 0.0f;
    game.simEndFrame();
    EXPECT_FLOAT_EQ(game.playTime, 0.033f) << "the time factor slows game time, not the clocks";

    gTimeFactor->setCheatTimeFactor(1.0f);
    // An ordinary 33 ms frame for the stall to repeat. No simEndFrame follows it, so the clocks
    // don't count it: they go from 0.033 to 0.066 through the stalled frame alone.
    game.computeFrameTime(1024.0f);
    // Movies, or the Home Button Menu's own loop, inside one frame.
    sdk::os::advanceClock(OSMillisecondsToTicks(5000));
    game.computeFrameTime(1024.0f);
    game.simEndFrame();
    EXPECT_FLOAT_EQ(game.playTime, 0.066f);
    EXPECT_FLOAT_EQ(game.secondGameClock, 0.066f);
    sdk::os::setManualClock(false);
}

TEST_F(SimulationTest, APendingScriptExceptionStopsTheNextUnpausedFrame)
{
    DynamicString text("thread 'main': division by zero");
    // Reporting only stores the text. The program stops later, in a simulated frame that is not
    // paused, and that is why the last call runs in a child process and its error output is
    // searched for the text.
    game.reportScriptException(text);
    game.m_paused = true;
    game.simulate();
    EXPECT_TRUE(game.isScriptExceptionPending()) << "paused frames leave it pending";
    game.m_paused = false;
    EXPECT_EXIT(game.simulate(), testing::ExitedWithCode(sdk::os::kFatalExitCode), "division by zero");
}

}  // namespace

// The light bulb: flicker phases, the blended colour, gobo animation, the swing and what it queues;
// its bulb model, whose parts show whether it is lit.
#include "entity/lite_bulb.h"

#include "foundation/core/console_os.h"
#include "foundation/math/bounding_box.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/text/text_reader.h"
#include "foundation/strings/str_list.h"
#include "render/display_list.h"
#include "render/light_info.h"
#include "render/model.h"
#include "render/model_cache.h"
#include "render/sky_box.h"
#include "tests/render/render_fixture.h"
#include "tools/lib/model/smb_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reads one tag's value into the bulb; the error text when it is refused.
bool readTag(CLiteBulb& bulb, const char* tag, const std::string& value, DynamicString& error)
{
    // The stream covers exactly the characters of the value, without a terminator, so the reader
    // has to stop by length.
    CInStreamMemory in(value.data(), static_cast<int>(value.size()));
    return bulb.readPropertyText(tag, in, error);
}

class LiteBulbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The queue is global, so lights left by an earlier test would spoil the counts. The fixed
        // seed makes the random phase lengths repeat from run to run.
        gDynamicLightQueue->reset();
        gRandomNumber = 1234;
    }
    void TearDown() override { gDynamicLightQueue->reset(); }
};

}  // namespace

TEST_F(LiteBulbTest, FlickerAlternatesPhasesWithinTheirRangesAndADarkPhaseOfNoColourQueuesNothing)
{
    CLiteBulb bulb;
    bulb.useFlicker = true;
    // Only the lit colour is set. The dark colour stays at its default of 0, and this is why a
    // dark phase queues no light.
    bulb.onRGB = 0x804020;
    bulb.minFlickerOnTime = 0.5f;
    bulb.maxFlickerOnTime = 1.0f;
    bulb.minFlickerOffTime = 0.1f;
    bulb.maxFlickerOffTime = 0.2f;
    bool lastPhase = bulb.flickerPhase;
    int switches = 0;
    int queuedLit = 0;
    // 400 steps of 0.01 make 4 seconds. A lit and a dark phase together last at most 1.2 seconds,
    // so several changes are bound to occur, and the four asked for below leave a margin.
    for (int frame = 0; frame < 400; ++frame) {
        const int before = gDynamicLightQueue->count;
        bulb.process(0.01f);
        if (bulb.flickerPhase != lastPhase) {
            ++switches;
            lastPhase = bulb.flickerPhase;
            // A new length is drawn at the moment of the change and from the range of the phase
            // just entered, so the limits follow the new phase and not the old one.
            const float lo = bulb.flickerPhase ? 0.5f : 0.1f;
            const float hi = bulb.flickerPhase ? 1.0f : 0.2f;
            EXPECT_GE(bulb.phaseLength, lo);
            EXPECT_LE(bulb.phaseLength, hi);
        }
        const bool queued = gDynamicLightQueue->count > before;
        EXPECT_EQ(queued, bulb.flickerPhase) << "frame " << frame;
        EXPECT_EQ(bulb.lightInfo.color, bulb.flickerPhase ? 0x804020u : 0u);
        queuedLit += queued ? 1 : 0;
        // Emptied on each frame so that 400 frames of lights cannot fill the queue and hide
        // whether this frame added one.
        gDynamicLightQueue->reset();
    }
    EXPECT_GE(switches, 4);
    EXPECT_GT(queuedLit, 0);

    // Without flicker, a bulb that is switched off takes its dark colour, again 0 by default.
    CLiteBulb off;
    off.isOn = false;
    off.process(0.01f);
    EXPECT_EQ(gDynamicLightQueue->count, 0) << "colour 0 queues nothing";
}

TEST_F(LiteBulbTest, AnInterpolatedFlickerBlendsHalfwayAndAPhaseOfNoLengthTakesTheEndValues)
{
    CLiteBulb bulb;
    bulb.useFlicker = true;
    bulb.interpolateFlicker = true;
    bulb.onRGB = 0xFF8000;
    bulb.offRGB = 0x0000FF;
    bulb.onIntensity = 2.0f;
    bulb.offIntensity = 1.0f;
    // The phase is set by hand and no time passes. Halfway, red goes between FF and 00 to 80,
    // green between 80 and 00 to 40, and blue to 80. The result is the same in both directions.
    // With a length of 0 there is no fraction to compute, so each phase takes its own end value.
    struct {
        bool lit;
        float length;
        float timer;
        u32 color;
        float intensity;
    } const cases[] = {
        {true, 1.0f, 0.5f, 0x804080, 1.5f},
        {false, 1.0f, 0.5f, 0x804080, 1.5f},
        {true, 0.0f, 0.0f, 0xFF8000, 2.0f},
        {false, 0.0f, 0.0f, 0x0000FF, 1.0f},
    };
    for (const auto& c : cases) {
        bulb.flickerPhase = c.lit;
        bulb.phaseLength = c.length;
        bulb.phaseTimer = c.timer;
        bulb.updateLightInfo();
        EXPECT_EQ(bulb.lightInfo.color, c.color) << c.lit << " " << c.length;
        EXPECT_FLOAT_EQ(bulb.lightInfo.intensity, c.intensity);
    }
    // A weight of 2 would push each channel to 510, which must stop at 255 and not spill into the
    // neighbouring channel.
    EXPECT_EQ(lerpBulbARGB(0x00000000u, 0xFFFFFFFFu, 2.0f), 0xFFFFFFFFu) << "channels clamp";
}

TEST_F(LiteBulbTest, ThreeGobosAtTenASecondWrapAtThree)
{
    CLiteBulb bulb;
    bulb.goboCount = 3;
    // At ten gobos a second, 0.1 seconds is one step: 1, 2, then 3, which wraps to 0. The last
    // half step gives 0.5.
    const float steps[] = {0.1f, 0.1f, 0.1f, 0.05f};
    const float expected[] = {1.0f, 2.0f, 0.0f, 0.5f};
    for (int i = 0; i < 4; ++i) {
        bulb.process(steps[i]);
        EXPECT_NEAR(bulb.goboTime, expected[i], 1e-4f) << i;
    }
    // The whole part of the time selects the gobo, so 2.5 still shows entry 2.
    bulb.goboTime = 2.5f;
    bulb.updateLightInfo();
    EXPECT_EQ(bulb.lightInfo.goboTexture, &bulb.goboList[2]);
    bulb.goboCount = 1;
    bulb.process(0.1f);
    EXPECT_EQ(bulb.goboTime, 0.0f) << "one gobo does not animate";
}

TEST_F(LiteBulbTest, TheSwingFollowsTheTargetsByTheMultiplierAndTiltsOnlyWithALever)
{
    // Targets whose box is centred on their position.
    CActor a;
    CActor b;
    a.lBoundingBox = CBoundingBox3D(CVector(-1, -1, -1), CVector(1, 1, 1));
    b.lBoundingBox = a.lBoundingBox;
    CLiteBulb bulb;
    bulb.targets[0] = &a;
    bulb.targets[1] = &b;
    bulb.targetCount = 2;
    bulb.restCentroid = CVector(0, 0, 0);
    bulb.restOrientation = CEulerAngles(0, 0, 0);
    bulb.deltaMultiplier = 2.0f;
    bulb.heightOffset = 1.0f;
    a.pos = CVector(1, 0, 2);
    b.pos = CVector(1, 0, 0);
    // No time passes in this test. The swing follows from where the targets are now, so a step of
    // 0 is enough to update it.
    bulb.process(0.0f);
    EXPECT_EQ(bulb.pos, CVector(2, 0, 2)) << "average (1, 0, 1) times 2";
    // The tilt uses the plain average, without the multiplier. The height 0 less the heightOffset
    // of 1 leaves a lever of -1, and the sideways shift is 1 on both axes, so each angle is -45
    // degrees.
    EXPECT_NEAR(bulb.orient.pitch, atanf(1.0f / -1.0f), 1e-5f);
    EXPECT_NEAR(bulb.orient.bank, atanf(1.0f / -1.0f), 1e-5f);
    EXPECT_EQ(bulb.lightInfo.position, bulb.pos);

    // The rise equals the lever: a quarter turn towards the side the targets moved, and none about an
    // axis they did not move across.
    a.pos = CVector(1, 1, 2);
    b.pos = CVector(1, 1, 0);
    bulb.process(0.0f);
    EXPECT_NEAR(bulb.orient.pitch, kHalfPi, 1e-5f);
    EXPECT_NEAR(bulb.orient.bank, kHalfPi, 1e-5f);
    // The average is now (0, 1, 0). Shift and lever are both zero, and the angle has to be 0
    // instead of the undefined result of 0 / 0.
    a.pos = CVector(0, 1, 1);
    b.pos = CVector(0, 1, -1);
    bulb.process(0.0f);
    EXPECT_EQ(bulb.orient.pitch, 0.0f);
    EXPECT_EQ(bulb.orient.bank, 0.0f);

    // A target deleted after set-up is passed over; with none left the light stays where it is.
    CActor* const gone = new CActor;
    gone->lBoundingBox = a.lBoundingBox;
    // The array refers to its targets weakly, so deleting the actor leaves an empty entry and no
    // dangling pointer. The average is taken over the targets found: dividing by the targetCount
    // of 2 would give x = 1 after the multiplier, not 2.
    bulb.targets[1] = gone;
    delete gone;
    a.pos = CVector(1, 0, 0);
    bulb.process(0.0f);
    EXPECT_EQ(bulb.pos, CVector(2, 0, 0)) << "the one left, times 2";
    // Copying the empty entry over the last live one leaves no target at all. Nothing may be
    // divided by that count, so the position is kept.
    bulb.targets[0] = bulb.targets[1];
    bulb.process(0.0f);
    EXPECT_EQ(bulb.pos, CVector(2, 0, 0));
}

TEST_F(LiteBulbTest, GoboTagsOutsideTheTableAreRefused)
{
    CLiteBulb bulb;
    DynamicString error;
    // The table has 32 entries, so a count of 32 is still allowed while the highest index is 31.
    // Negative numbers are refused for both tags.
    struct {
        const char* tag;
        const char* value;
        bool ok;
    } const cases[] = {
        {"goboCount", "32", true}, {"goboCount", "33", false}, {"goboCount", "-1", false},
        {"goboList_31", "a.tga", true}, {"goboList_32", "a.tga", false}, {"goboList_-1", "a.tga", false},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that a message left from an earlier refusal cannot pass for a
        // new one.
        error = "";
        EXPECT_EQ(readTag(bulb, c.tag, c.value, error), c.ok) << c.tag << " " << c.value;
        if (!c.ok) {
            EXPECT_NE(std::string(static_cast<const char*>(error)), "") << c.tag;
        }
    }
    // 33 and -1 were refused after 32 had been accepted, so a refused value leaves the old one in
    // place.
    EXPECT_EQ(bulb.goboCount, 32);
    EXPECT_STREQ(bulb.goboList[31].name, "a.tga");
}

TEST_F(LiteBulbTest, ALightningBulbIsLitOnlyWhileTheSkyFlashesAndJittersAboutItsRest)
{
    CSkyBox* const saved = gSkyBox;
    CSkyBox sky;
    // The bulb reads the sky through this global. It points at a local object for the test and
    // must be put back before that object goes out of scope.
    gSkyBox = &sky;
    CLiteBulb bulb;
    bulb.connectToLightning = true;
    bulb.warpToEulerAngles(CVector(4.0f, 5.0f, 6.0f), CEulerAngles(0.0f, 0.0f, 0.0f));
    // The jitter is applied about the rest position. setup() is not called here, so the rest
    // position has to be set by hand.
    bulb.restCentroid = bulb.pos;
    const struct {
        float flash;
        bool lit;
    } frames[] = {{0.0f, false}, {0.6f, true}, {0.0f, false}};
    // The dark frame after the flash shows that the bulb goes out again and does not stay on once
    // lit.
    for (const auto& f : frames) {
        sky.lightningBrightness = f.flash;
        gDynamicLightQueue->reset();
        bulb.process(0.1f);
        EXPECT_EQ(bulb.isOn, f.lit) << f.flash;
        EXPECT_EQ(gDynamicLightQueue->count > 0, f.lit) << f.flash;
        EXPECT_NEAR(bulb.pos.x, 4.0f, 0.1f);
        EXPECT_NEAR(bulb.pos.y, 5.0f, 0.1f);
        EXPECT_NEAR(bulb.pos.z, 6.0f, 0.1f);
    }
    // A bulb that goes dark during lightning is lit only between flashes.
    CLiteBulb shy;
    shy.turnOffDuringLightning = true;
    sky.lightningBrightness = 0.6f;
    shy.process(0.1f);
    EXPECT_EQ(shy.lightInfo.color, 0u);
    sky.lightningBrightness = 0.0f;
    shy.process(0.1f);
    EXPECT_EQ(shy.lightInfo.color, 0x808080u);
    gSkyBox = saved;
}

namespace {

// A bulb model drawn in the renderer: its "light_on" part green, its "light_off" part red, both the
// same square of side 2 facing the camera, and a larger third part that is always shown.
class LiteBulbModelTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        initScratchMemory();
        writeTexture("lights/default_omni_falloff.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFFFFFFu));
        writeTexture("lights/default_spot.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFFFFFFu));
        startMaterialCache();
        CModelCache::init();
        gDynamicLightQueue->reset();
        gRandomNumber = 1234;
        SModelDesc model = squareModel(0x07E0);
        model.meshParts[0].name = "light_on";
        SMeshPartDesc off = squareModel(0xF800).meshParts[0];
        off.name = "light_off";
        model.meshParts.push_back(off);
        // The socket reaches further than the falloff of the light asked for below.
        SMeshPartDesc socket = squareModel(0x001F, 40.0f).meshParts[0];
        socket.name = "socket";
        model.meshParts.push_back(socket);
        // The model's box must enclose the socket, its largest part, so it reaches 40 to each
        // side. The squares are flat, so the two z limits are set back to 0 afterwards.
        for (int i = 0; i < 3; ++i) {
            model.box[i] = -40.0f;
            model.box[3 + i] = 40.0f;
        }
        model.box[2] = 0.0f;
        model.box[5] = 0.0f;
        folder.write("models/bulb.smb", buildModelFile(model));
    }

    void TearDown() override
    {
        gDynamicLightQueue->reset();
        CModelCache::kill();
        CMaterialCache::kill();
        killScratchMemory();
        RenderTest::TearDown();
    }

    // Draws the bulb's node as the frame would, at 30 ft in front of the camera; the colour at the
    // middle of the screen.
    u32 drawnColour(CLiteBulb& bulb)
    {
        CDisplayList list;
        list.reset();
        // With no clipping planes nothing can be culled, so a missing node would be the bulb's own
        // doing.
        list.masterClipVolume.numSlabs = 0;
        EXPECT_TRUE(bulb.addToDisplayList(list));
        // Adding the bulb must leave the instance stack as it was, or whatever is added next would
        // be placed relative to the bulb.
        EXPECT_EQ(list.instanceDepth, 0);
        if (list.getNodeCount() != 1) {
            ADD_FAILURE() << list.getNodeCount() << " nodes";
            return 0;
        }
        CDisplayListNode* const node = list.getNode(0);
        CMini3D::setValidStates();
        CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
        // Lighting is off and the screen is cleared to black at the greatest depth. The pixel then
        // shows the plain colour of the part, free of shading and of earlier drawings.
        CMini3D::setLightEnable(0);
        sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
        // The callback draws in the model's own space, so the node's placement is applied around
        // it and removed again afterwards.
        CMini3D::instance(node->orientation, node->origin);
        SDisplayListCallbackInfo info = {};
        info.reset();
        info.node = node;
        info.displayList = &list;
        node->callback(&info);
        CMini3D::instanceRestore();
        const sdk::gx::Pixel p = at(320.0f, 240.0f);
        return static_cast<u32>(p.r) << 16 | static_cast<u32>(p.g) << 8 | p.b;
    }
};

}  // namespace

TEST_F(LiteBulbModelTest, TheModelShowsTheLitOrDarkPartAndIsDrawnCollidableOnlyWhenAskedTo)
{
    // A bulb without a model is neither drawn nor collidable. It also provides the box of the
    // light alone, against which the bulbs with a model are compared.
    CLiteBulb bare;
    bare.lightInfo.fallOff = 4.0f;
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(bare.setup(error, warnings)) << static_cast<const char*>(error);
    EXPECT_EQ(bare.flags & (kActorFlagDrawn | kActorFlagCollidable), 0u);
    EXPECT_EQ(bare.getModelInstancePtr(), nullptr);

    struct Case {
        bool isOn;
        int collisionFlag;
        u32 flags;
    };
    // Having a model is enough to be drawn, even when the bulb is off. Collision has to be
    // requested separately through collisionFlag.
    for (const Case c : {Case{true, 1, kActorFlagDrawn | kActorFlagCollidable}, Case{false, 0, kActorFlagDrawn}}) {
        CLiteBulb bulb;
        bulb.lightInfo.fallOff = 4.0f;
        bulb.isOn = c.isOn;
        bulb.collisionFlag = c.collisionFlag;
        bulb.modelInstance.setModelName("bulb");
        bulb.warpToEulerAngles(CVector(0.0f, 0.0f, 30.0f), CEulerAngles(0.0f, 0.0f, 0.0f));
        ASSERT_TRUE(bulb.setup(error, warnings)) << static_cast<const char*>(error);
        EXPECT_EQ(bulb.flags & (kActorFlagDrawn | kActorFlagCollidable), c.flags) << c.isOn;
        ASSERT_EQ(bulb.getModelInstancePtr(), &bulb.modelInstance);
        // The switch is set because the model has both a "light_on" and a "light_off" part. Other
        // parts, such as the socket, take no part in it and stay visible.
        EXPECT_TRUE(bulb.partsSwitch);
        CModelInstance& model = bulb.modelInstance;
        EXPECT_EQ(model.getPartStatus(bulb.onPart), c.isOn);
        EXPECT_EQ(model.getPartStatus(bulb.offPart), !c.isOn);
        EXPECT_EQ(model.getPartStatus(model.findPartByName("socket")), true);
        // The light's own box, widened by the socket's.
        EXPECT_EQ(bulb.lBoundingBox.min.x, -40.0f);
        EXPECT_EQ(bulb.lBoundingBox.max.y, 40.0f);
        // The model is flat in z and adds nothing there, so these limits are still those of the
        // light without a model.
        EXPECT_EQ(bulb.lBoundingBox.min.z, bare.lBoundingBox.min.z);
        EXPECT_EQ(bulb.lBoundingBox.max.z, bare.lBoundingBox.max.z);
    }
}

TEST_F(LiteBulbModelTest, AFlickeringBulbSwitchesItsPartsWithItsPhaseAndDrawsThem)
{
    CLiteBulb bulb;
    bulb.useFlicker = true;
    bulb.modelInstance.setModelName("bulb");
    bulb.warpToEulerAngles(CVector(0.0f, 0.0f, 30.0f), CEulerAngles(0.0f, 0.0f, 0.0f));
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(bulb.setup(error, warnings)) << static_cast<const char*>(error);
    // Hide the socket, which would cover the middle of the screen.
    CModelInstance& model = bulb.modelInstance;
    model.setPartStatus(model.findPartByName("socket"), false);
    EXPECT_EQ(drawnColour(bulb), 0x00FF00u) << "lit at set-up";

    bool seen[2] = {false, false};
    // 100 steps of 0.02 cover 2 seconds. The part status is checked on each frame, but the bulb is
    // drawn only the first time each phase appears, which limits the slower rendering to two
    // frames.
    for (int frame = 0; frame < 100; ++frame) {
        bulb.process(0.02f);
        EXPECT_EQ(model.getPartStatus(bulb.onPart), bulb.flickerPhase) << "frame " << frame;
        EXPECT_EQ(model.getPartStatus(bulb.offPart), !bulb.flickerPhase) << "frame " << frame;
        if (!seen[bulb.flickerPhase ? 1 : 0]) {
            seen[bulb.flickerPhase ? 1 : 0] = true;
            EXPECT_EQ(drawnColour(bulb), bulb.flickerPhase ? 0x00FF00u : 0xFF0000u) << "frame " << frame;
        }
    }
    // Without this check the test would also pass if one phase never came and its colour was never
    // compared.
    EXPECT_TRUE(seen[0] && seen[1]);
}

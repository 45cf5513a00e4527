// The sky box: its block read back from the sky writer, refused when broken, its layers' motion, the
// lightning flash, the script functions, and what it draws and clears on the GX back end.
#include "foundation/core/address.h"
#include "foundation/core/console_os.h"
#include "foundation/math/math_utils.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/str_list.h"
#include "render/sky_box.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "tests/render/render_fixture.h"
#include "tools/lib/set/sky_writer.h"
#include "world/portal_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

bool loadSky(const std::string& bytes, std::string* error = nullptr)
{
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString message;
    CStrList dependencies;
    const bool loaded = gSkyBox->LoadBinary(in, message, dependencies);
    if (error != nullptr) {
        *error = static_cast<const char*>(message);
    }
    return loaded;
}

SSkyLayerDesc layerOfKind(s32 kind)
{
    SSkyLayerDesc layer;
    layer.kind = kind;
    return layer;
}

std::string callNative(const char* key, void* frame)
{
    const TalvoExport* entry = TalvoVirtualMachine::findExport(key);
    EXPECT_NE(entry, nullptr) << key;
    if (entry == nullptr) {
        return "missing export";
    }
    TalvoVirtualMachine::nativeFunctionExceptionMessage = "";
    reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(entry->value)))(frame);
    return static_cast<const char*>(TalvoVirtualMachine::nativeFunctionExceptionMessage);
}

class SkyBoxTest : public testing::Test {
protected:
    void TearDown() override { gSkyBox->reset(); }
};

}  // namespace

TEST_F(SkyBoxTest, TheBlockReadsBackEveryLayerKindTheMoonAndTheGroups)
{
    SSkyDesc sky;
    SSkyLayerDesc dome = layerOfKind(1);
    dome.texture = "sky";
    dome.material = "dusk.mtb";
    dome.opacity = 0.75f;
    dome.fogAmount = 0.25f;
    dome.position[1] = -3.0f;
    dome.spin[4] = 0.5f;
    SSkyLayerDesc billboard = layerOfKind(2);
    billboard.worldRotate[6] = 300.0f;
    billboard.halfSize[0] = 7.0f;
    SSkyLayerDesc cloud = layerOfKind(3);
    cloud.translate[3] = 4.0f;
    cloud.translate[6] = 50.0f;
    cloud.fadeDistance = 600.0f;
    SSkyLayerDesc stars = layerOfKind(4);
    stars.stars = 12;
    SSkyLayerDesc model = layerOfKind(5);
    model.model = "moon.smf";
    model.translate[1] = 250.0f;
    sky.layers = {dome, billboard, cloud, stars, model};
    sky.moonDirection[0] = 0.5f;
    sky.moonColor[1] = 77;
    sky.groups[2] = 4;
    sky.groups[49] = 9;
    std::string error;
    ASSERT_TRUE(loadSky(buildSkyBlock(sky), &error)) << error;

    EXPECT_FALSE(gSkyBox->isEmpty());
    for (int slot = 0; slot < 5; ++slot) {
        ASSERT_NE(gSkyBox->getLayer(slot), nullptr);
        EXPECT_EQ(gSkyBox->getLayer(slot)->kind, slot + 1);
        EXPECT_TRUE(gSkyBox->getLayer(slot)->active);
        EXPECT_TRUE(gSkyBox->getLayer(slot)->shown);
    }
    EXPECT_EQ(gSkyBox->getLayer(5), nullptr);
    SkyBoxLayerInfo& first = *gSkyBox->getLayer(0);
    EXPECT_STREQ(first.GetCommon()->texture.name, "sky");
    EXPECT_STREQ(static_cast<const char*>(first.GetCommon()->materialName), "dusk.mtb");
    EXPECT_FALSE(first.GetCommon()->noMaterial);
    EXPECT_EQ(first.GetCommon()->opacity, 0.75f);
    EXPECT_EQ(first.GetCommon()->fogAmount, 0.25f);
    EXPECT_EQ(first.GetPosition()->position, CVector(0.0f, -3.0f, 0.0f));
    EXPECT_EQ(first.GetSpin()->rate.heading, 0.5f);
    EXPECT_STREQ(first.GetModel()->instance.getModelName(), "skydome01.smf");
    EXPECT_EQ(gSkyBox->getLayer(1)->GetWorldRotation()->radius, 300.0f);
    EXPECT_EQ(gSkyBox->getLayer(1)->GetSize()->halfWidth, 7.0f);
    EXPECT_EQ(gSkyBox->getLayer(2)->GetTranslation()->velocity, CVector(4.0f, 0.0f, 0.0f));
    EXPECT_EQ(gSkyBox->getLayer(2)->GetFade()->fadeDistance, 600.0f);
    EXPECT_TRUE(gSkyBox->getLayer(3)->GetCommon()->noMaterial);
    EXPECT_EQ(gSkyBox->getLayer(3)->GetStars()->count, 12);
    EXPECT_STREQ(gSkyBox->getLayer(4)->GetModel()->instance.getModelName(), "moon.smf");
    EXPECT_EQ(gSkyBox->getLayer(4)->GetTranslation()->position, CVector(0.0f, 250.0f, 0.0f));
    EXPECT_EQ(gSkyBox->getLayer(1)->GetPosition(), nullptr);
    // A cloud's or a model layer's position block is its translating block.
    for (int slot : {2, 4}) {
        SkyBoxLayerInfo& layer = *gSkyBox->getLayer(slot);
        EXPECT_EQ(layer.GetPosition(), layer.GetTranslation()) << slot;
    }
    EXPECT_EQ(gSkyBox->getLayer(4)->GetPosition()->position, CVector(0.0f, 250.0f, 0.0f));
    // The level world keeps the moon's direction normalised.
    EXPECT_NEAR(gPortalSet.parameters.moonDirection.x, 0.5f / std::sqrt(1.25f), 1e-6f);
    EXPECT_EQ(gPortalSet.parameters.moonColor[1], 77);
    EXPECT_EQ(gSkyBox->layerGroups[2], 4);
    EXPECT_EQ(gSkyBox->layerGroups[49], 9);

    // An empty block loads and leaves the sky empty.
    ASSERT_TRUE(loadSky(buildSkyBlock(SSkyDesc())));
    EXPECT_TRUE(gSkyBox->isEmpty());
}

TEST_F(SkyBoxTest, BrokenBlocksFailTheLoad)
{
    // A record of no layer kind, or past the fiftieth, has only its kind read and the others load; the
    // load fails without a message, as it does for a layer that names no model.
    struct SSkipped {
        const char* name;
        std::vector<s32> kinds;
        int skippedSlot;
        int loadedSlot;
    };
    const SSkipped skipped[] = {
        {"kind 7 between two layers", {4, 7, 4}, 1, 2},
        {"kind 0", {0, 4}, 0, 1},
    };
    for (const SSkipped& c : skipped) {
        SCOPED_TRACE(c.name);
        SSkyDesc sky;
        for (const s32 kind : c.kinds) {
            sky.layers.push_back(layerOfKind(kind));
        }
        sky.groups[c.loadedSlot] = 6;
        std::string error;
        EXPECT_FALSE(loadSky(buildSkyBlock(sky), &error));
        EXPECT_EQ(error, "");
        ASSERT_NE(gSkyBox->getLayer(c.loadedSlot), nullptr);
        EXPECT_TRUE(gSkyBox->getLayer(c.loadedSlot)->active);
        EXPECT_EQ(gSkyBox->getLayer(c.skippedSlot), nullptr);
        EXPECT_EQ(gSkyBox->layerGroups[c.loadedSlot], 6) << "the block is read to its end";
    }
    SSkyDesc many;
    // Star layers with no texture or material: the 51st record's kind word, then its body as the moon
    // and groups.
    many.layers.assign(51, layerOfKind(4));
    std::string error;
    EXPECT_FALSE(loadSky(buildSkyBlock(many), &error));
    EXPECT_EQ(error, "");
    ASSERT_NE(gSkyBox->getLayer(49), nullptr);
    EXPECT_TRUE(gSkyBox->getLayer(49)->active);

    SSkyDesc unnamed;
    unnamed.layers = {layerOfKind(4), layerOfKind(5)};
    unnamed.layers[1].model = "";
    EXPECT_FALSE(loadSky(buildSkyBlock(unnamed), &error));
    EXPECT_EQ(error, "");

    SSkyDesc negative;
    negative.countOverride = -1;
    EXPECT_TRUE(loadSky(buildSkyBlock(negative), &error)) << "a count below 1 reads no records";
    EXPECT_TRUE(gSkyBox->isEmpty());

    // A block cut short is refused with where it ends.
    struct SCut {
        const char* name;
        std::function<std::string()> build;
        const char* error;
    };
    const SCut cuts[] = {
        {"short layer",
         [] {
             SSkyDesc sky;
             sky.layers = {layerOfKind(3)};
             std::string bytes = buildSkyBlock(sky);
             bytes.resize(4 + 4 + 328 + 10);
             return bytes;
         },
         "The file ends in sky layer 0."},
        {"short groups",
         [] {
             std::string bytes = buildSkyBlock(SSkyDesc());
             bytes.resize(bytes.size() - 4);
             return bytes;
         },
         "The file ends in the sky block."},
        {"a count past the records",
         [] {
             SSkyDesc sky;
             sky.countOverride = 1000000;
             return buildSkyBlock(sky);
         },
         "The file ends in the sky block."},
        {"no count", [] { return std::string("\x01\x00", 2); }, "The file ends in the sky layers."},
    };
    for (const SCut& c : cuts) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(loadSky(c.build(), &error));
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(SkyBoxTest, NameFieldsAreEndedAndStarCountsKeptToTheTable)
{
    SSkyDesc sky;
    sky.layers = {layerOfKind(5), layerOfKind(4), layerOfKind(4)};
    sky.layers[0].rawModelField = std::string(128, 'm');
    sky.layers[1].stars = 300;
    sky.layers[2].stars = -5;
    std::string error;
    ASSERT_TRUE(loadSky(buildSkyBlock(sky), &error)) << error;
    EXPECT_EQ(strlen(gSkyBox->getLayer(0)->GetModel()->instance.getModelName()), 63u) << "cut to the instance's name";
    EXPECT_EQ(gSkyBox->getLayer(1)->GetStars()->count, SkyBoxLayerStars::kMaxStars);
    EXPECT_EQ(gSkyBox->getLayer(2)->GetStars()->count, 0);
}

TEST_F(SkyBoxTest, LayersMoveWrapAndTheSkyLagsTowardItsAngles)
{
    SSkyDesc sky;
    SSkyLayerDesc cloud = layerOfKind(3);
    cloud.translate[3] = 10.0f;   // 10 feet a second along x
    cloud.translate[6] = 100.0f;  // wraps past 100 feet
    cloud.spin[4] = 4.0f;
    cloud.fadeDistance = 200.0f;
    sky.layers = {cloud};
    ASSERT_TRUE(loadSky(buildSkyBlock(sky)));
    DynamicString error;
    CStrList dependencies;
    ASSERT_TRUE(gSkyBox->reinit(error, dependencies));
    SkyBoxLayerInfo& layer = *gSkyBox->getLayer(0);
    gSkyBox->process(9.0f);
    EXPECT_NEAR(layer.GetTranslation()->GetCurrentPosition().x, 90.0f, 1e-3f);
    EXPECT_NEAR(layer.GetFade()->GetCurrentOpacity(), 1.0f - 90.0f / 200.0f, 1e-4f);
    EXPECT_NEAR(layer.GetSpin()->current.heading, wrapPi(36.0f), 1e-4f);
    // Past the wrap distance it comes back on the far side, just inside it, at its start height.
    gSkyBox->process(2.0f);
    const CVector& wrapped = layer.GetTranslation()->GetCurrentPosition();
    EXPECT_NEAR(wrapped.x, -100.0f + 0.00001f, 1e-4f);
    EXPECT_EQ(wrapped.y, 100.0f);
    EXPECT_EQ(wrapped.z, 0.0f);

    // Each frame the sky turns a fifth of the way, at most 0.2 radians a second.
    gSkyBox->setAngles(0.0f, 0.0f, 1.0f, false);
    gSkyBox->process(0.5f);
    EXPECT_NEAR(gSkyBox->currentAngles.heading, 0.1f, 1e-6f);
    gSkyBox->process(10.0f);
    EXPECT_NEAR(gSkyBox->currentAngles.heading, 0.1f + 0.2f * 0.9f, 1e-6f);
    gSkyBox->setAngles(0.25f, 0.5f, -1.0f, true);
    EXPECT_EQ(gSkyBox->currentAngles, CEulerAngles(0.25f, -1.0f, 0.5f));
}

TEST_F(SkyBoxTest, ScriptsShowLayersAndStartLightning)
{
    TalvoVirtualMachine::init();
    CSkyBox::initClass();
    SSkyDesc sky;
    sky.layers = {layerOfKind(4), layerOfKind(4)};
    ASSERT_TRUE(loadSky(buildSkyBlock(sky)));
    const TalvoExport* global = TalvoVirtualMachine::findExport("@CSkyBox gSkyBox");
    ASSERT_NE(global, nullptr);
    const u32 sky32 = *static_cast<const u32*>(fromAddress32(static_cast<u32>(global->value)));
    EXPECT_EQ(fromAddress32(sky32), gSkyBox);

    u32 frame[4] = {sky32, 1, 0, 0};
    EXPECT_EQ(callNative("void CSkyBox::showLayer{@CSkyBox}(int,bool)", frame), "");
    EXPECT_FALSE(gSkyBox->getLayer(1)->shown);
    for (s32 slot : {60, -1, 2}) {
        frame[1] = static_cast<u32>(slot);
        EXPECT_EQ(callNative("void CSkyBox::showLayer{@CSkyBox}(int,bool)", frame),
                  "CSkyBox::showLayer called with invalid layer index.")
            << slot;
    }
    u32 lightning[4] = {sky32};
    setFrameFloat(lightning, 4, 0.5f);
    setFrameFloat(lightning, 8, 1.0f);
    setFrameFloat(lightning, 12, 2.0f);
    EXPECT_EQ(callNative("void CSkyBox::setLightning{@CSkyBox}(float,float,float)", lightning), "");
    EXPECT_EQ(gSkyBox->lightningTimeLeft, 3.5f);

    u32 nullFrame[4] = {};
    EXPECT_EQ(callNative("void CSkyBox::showLayer{@CSkyBox}(int,bool)", nullFrame),
              "CSkyBox::showLayer - called on NULL object");
    EXPECT_EQ(callNative("void CSkyBox::setLightning{@CSkyBox}(float,float,float)", nullFrame),
              "CSkyBox::setLightning - called on NULL object");
    TalvoVirtualMachine::kill();
}

// --- Drawing -------------------------------------------------------------------------------------

class SkyBoxDrawTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        startMaterialCache();
        CMini3D::setValidStates();
        CMini3D::setViewPosition(CVector(0.0f, 0.0f, 0.0f));
        CMini3D::setViewOrientation(CEulerAngles(0.0f, 0.0f, 0.0f));
        CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    }

    void TearDown() override
    {
        gSkyBox->reset();
        CMaterialCache::kill();
        RenderTest::TearDown();
    }

    void load(const SSkyDesc& sky)
    {
        std::string error;
        ASSERT_TRUE(loadSky(buildSkyBlock(sky), &error)) << error;
        DynamicString message;
        CStrList dependencies;
        ASSERT_TRUE(gSkyBox->cache(message, dependencies)) << static_cast<const char*>(message);
        // As a level's scene set-up does: the first draw need not be of a new group.
        ASSERT_TRUE(gSkyBox->reinit(message, dependencies)) << static_cast<const char*>(message);
    }

    // A white billboard straight ahead, 20 feet wide.
    static SSkyLayerDesc billboard()
    {
        SSkyLayerDesc layer = layerOfKind(2);
        layer.texture = "white";
        layer.halfSize[0] = 10.0f;
        layer.halfSize[1] = 10.0f;
        return layer;
    }

    // Red everywhere, with fog in blue so that a fog-coloured clear shows.
    static void prepareFrame()
    {
        sdk::gx::fillEfb({255, 0, 0, 255}, 0xFFFFFF);
        CMini3D::setFog(0, 0, 255, 10.0f, 100.0f, 1.0f);
    }
};

TEST_F(SkyBoxDrawTest, ABillboardFacesTheViewerAndSlotZeroDecidesTheClear)
{
    SSkyDesc sky;
    sky.layers = {billboard()};
    load(sky);
    prepareFrame();
    gSkyBox->draw(0);
    EXPECT_TRUE(colourAt(320, 240, 0xFFFFFF)) << "the billboard ahead, added over red";
    EXPECT_TRUE(colourAt(20, 20, 0xFF0000)) << "an opaque first layer clears nothing";

    // A half-transparent or hidden first layer clears the window to the fog colour first.
    gSkyBox->getLayer(0)->GetCommon()->opacity = 0.5f;
    prepareFrame();
    gSkyBox->draw(0);
    EXPECT_TRUE(colourAt(20, 20, 0x0000FF));
    gSkyBox->getLayer(0)->GetCommon()->opacity = 1.0f;
    gSkyBox->showLayer(0, false);
    prepareFrame();
    gSkyBox->draw(0);
    EXPECT_TRUE(colourAt(20, 20, 0x0000FF));
    EXPECT_TRUE(colourAt(320, 240, 0x0000FF)) << "a hidden layer is not drawn";

    // Only the slots of the group drawn; drawing another group leaves a hidden layer hidden.
    gSkyBox->layerGroups[0] = 3;
    prepareFrame();
    gSkyBox->draw(3);
    EXPECT_TRUE(colourAt(320, 240, 0x0000FF));
    gSkyBox->showLayer(0, true);
    prepareFrame();
    gSkyBox->draw(3);
    EXPECT_TRUE(colourAt(320, 240, 0xFFFFFF));
    prepareFrame();
    gSkyBox->draw(0);
    EXPECT_TRUE(colourAt(320, 240, 0xFF0000));

    gRenderSkyBox = false;
    prepareFrame();
    gSkyBox->draw(3);
    gRenderSkyBox = true;
    EXPECT_TRUE(colourAt(20, 20, 0xFF0000));
    EXPECT_TRUE(colourAt(320, 240, 0xFF0000));
}

// The sky is seen through a view turned by the sky's own angles: turned by a heading, a billboard
// straight ahead lands where a camera turned by that heading sees it. The turn follows the script's
// angles at once when snapped, else a step of the lag each frame.
TEST_F(SkyBoxDrawTest, LayersAreTurnedByTheSkysAnglesAndFollowTheirLag)
{
    SSkyDesc sky;
    sky.layers = {billboard()};
    load(sky);
    // The middle of the billboard's pixels across the frame's middle line; -1 without any.
    const auto billboardX = []() {
        float sum = 0.0f;
        int count = 0;
        for (int x = 0; x < 640; ++x) {
            const sdk::gx::Pixel p = sdk::gx::efbColor(x, efbY(240));
            if (p.g > 200 && p.b > 200) {
                sum += static_cast<float>(x);
                ++count;
            }
        }
        return count > 0 ? sum / static_cast<float>(count) : -1.0f;
    };
    const auto drawnAt = [&billboardX]() {
        prepareFrame();
        gSkyBox->draw(0);
        return billboardX();
    };
    const float heading = 0.3f;
    CMini3D::setViewOrientation(CEulerAngles(0.0f, heading, 0.0f));
    const float seenByATurnedCamera = drawnAt();
    CMini3D::setViewOrientation(CEulerAngles(0.0f, 0.0f, 0.0f));
    EXPECT_NEAR(drawnAt(), 320.0f, 2.0f);
    ASSERT_GT(fabsf(seenByATurnedCamera - 320.0f), 40.0f);

    gSkyBox->setAngles(0.0f, 0.0f, heading, true);
    EXPECT_NEAR(drawnAt(), seenByATurnedCamera, 2.0f) << "snapped: turned at once";

    gSkyBox->setAngles(0.0f, 0.0f, 0.0f, true);
    gSkyBox->setAngles(0.0f, 0.0f, heading, false);
    EXPECT_NEAR(drawnAt(), 320.0f, 2.0f) << "not snapped: nothing until the sky moves";
    gSkyBox->process(1.0f);
    const float oneStep = drawnAt();
    EXPECT_GT((oneStep - 320.0f) * (seenByATurnedCamera - 320.0f), 0.0f) << "on its way";
    EXPECT_LT(fabsf(oneStep - 320.0f), fabsf(seenByATurnedCamera - 320.0f) * 0.5f) << "a fifth of the way";
}

TEST_F(SkyBoxDrawTest, AnEmptySkyClearsAndDrawsNothing)
{
    load(SSkyDesc());
    prepareFrame();
    gSkyBox->draw(0);
    EXPECT_TRUE(colourAt(20, 20, 0xFF0000));
    EXPECT_TRUE(colourAt(320, 240, 0xFF0000));
}

// Two views that see different sky groups (split screen, or the water's reflection) draw the sky
// twice a frame with two groups: the layers' motion, stars and shown state belong to the scene.
TEST_F(SkyBoxDrawTest, DrawingAnotherGroupKeepsMotionStarsAndHiddenLayersUntilTheSceneIsSetUp)
{
    SSkyDesc sky;
    SSkyLayerDesc stars = layerOfKind(4);
    stars.stars = 4;
    SSkyLayerDesc cloud = layerOfKind(3);
    cloud.translate[3] = 5.0f;
    sky.layers = {stars, cloud};
    load(sky);
    const SkyBoxLayerStars& field = *gSkyBox->getLayer(0)->GetStars();
    const SD3DLVertex firstStar = field.vertices[0];
    gSkyBox->showLayer(1, false);
    gSkyBox->draw(7);
    gSkyBox->draw(1);
    gSkyBox->process(2.0f);
    gSkyBox->draw(2);
    EXPECT_EQ(field.vertices[0].x, firstStar.x);
    EXPECT_NEAR(gSkyBox->getLayer(1)->GetTranslation()->GetCurrentPosition().x, 10.0f, 1e-4f);
    EXPECT_FALSE(gSkyBox->getLayer(1)->shown);

    // Setting the scene up again restarts the motion, makes new stars and shows every layer.
    DynamicString error;
    CStrList dependencies;
    ASSERT_TRUE(gSkyBox->reinit(error, dependencies));
    EXPECT_NE(field.vertices[0].x, firstStar.x);
    EXPECT_EQ(gSkyBox->getLayer(1)->GetTranslation()->GetCurrentPosition().x, 0.0f);
    EXPECT_TRUE(gSkyBox->getLayer(1)->shown);
    // Each star is a small grey quad 1,000 feet away, 9 to 72 degrees above the horizon.
    for (int i = 0; i < 4 * 4; ++i) {
        const SD3DLVertex& v = field.vertices[i];
        EXPECT_NEAR(CVector(v.x, v.y, v.z).length(), 1000.0f, 0.1f);
        EXPECT_GT(v.y, 1000.0f * 0.15f);
        EXPECT_EQ(v.color >> 24, 255u);
        EXPECT_EQ((v.color >> 16) & 0xFF, v.color & 0xFF);
    }
}

TEST_F(SkyBoxDrawTest, LightningRisesHoldsAndFadesTimesARandomFactor)
{
    load(SSkyDesc());
    gSkyBox->setLightning(0.5f, 1.0f, 2.0f);
    struct SStep {
        float dt;
        float shape;
    };
    // Time left after each step: 3.25 (rising, half way), 2.5 (holding), 1.0 (fading, half way), 0.
    const SStep steps[] = {{0.25f, 0.5f}, {0.75f, 1.0f}, {1.5f, 0.5f}, {5.0f, 0.0f}};
    for (const SStep& step : steps) {
        gSkyBox->process(step.dt);
        const u32 seed = 4321;
        gRandomNumber = seed;
        const float factor = static_cast<float>((seed * 1103515245u + 12345u) & 0x7FFFFFFFu) / 2147483648.0f;
        sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
        gSkyBox->draw(0);
        EXPECT_NEAR(gSkyBox->getLightningBrightness(), step.shape * factor, 1e-5f) << step.dt;
        // Twice the brightness in whole white fills, then one fill at the brightness.
        const float brightness = step.shape * factor;
        const int grey = 2.0f * brightness > 1.0f ? 255 : static_cast<int>(255.0f * brightness);
        EXPECT_TRUE(colourAt(320, 240, static_cast<u32>(grey) * 0x010101u, 3)) << step.dt;
    }
}

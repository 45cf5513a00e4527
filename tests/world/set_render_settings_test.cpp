// The set's render settings: fog and ambient targets with their ramps, the moon built into the display
// list, the lighting probe of a point, the probes' cube-map samples and the volumetric fog.
#include "entity/wind_actor.h"
#include "foundation/core/console_os.h"
#include "foundation/math/math_utils.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/strings/engine_string.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/texture_cache.h"
#include "tests/support/sets/set_loading.h"
#include "tools/lib/set/bst_writer.h"
#include "world/portal_set.h"
#include "world/room.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A ten-foot cube of a room at x0.
SSetRoomDesc cubeRoom(const char* name, float x0, bool outdoor)
{
    SSetRoomDesc room;
    room.name = name;
    room.outdoor = outdoor;
    const float box[6] = {x0, 0, 0, x0 + 10, 10, 10};
    std::copy(box, box + 6, room.box);
    return room;
}

class SetRenderSettingsTest : public testing::Test {
protected:
    void TearDown() override { set.unload(); }

    void load(const SSetDesc& desc)
    {
        const std::string bytes = buildSetFile(desc);
        DynamicString error;
        ASSERT_TRUE(loadSetBytes(set, bytes, error)) << static_cast<const char*>(error);
    }

    void expectFog(s32 red, s32 green, s32 blue, float begin, float end, float maximum) const
    {
        s32 c[3];
        float b = 0.0f;
        float e = 0.0f;
        float m = 0.0f;
        set.getFog(&c[0], &c[1], &c[2], &b, &e, &m);
        EXPECT_EQ(c[0], red);
        EXPECT_EQ(c[1], green);
        EXPECT_EQ(c[2], blue);
        EXPECT_FLOAT_EQ(b, begin);
        EXPECT_FLOAT_EQ(e, end);
        EXPECT_FLOAT_EQ(m, maximum);
    }

    CPortalSet set;
};

}  // namespace

TEST_F(SetRenderSettingsTest, FogTakesItsTargetsAtOnceOrRampsThereAndReachesTheRenderer)
{
    set.setFog(10, 20, 30, 5.0f, 50.0f, 2.0f, 0.0f);
    expectFog(10, 20, 30, 5.0f, 50.0f, 1.0f);
    set.setFog(-1, -1, -1, -1.0f, -1.0f, -1.0f, 0.0f);
    expectFog(10, 20, 30, 5.0f, 50.0f, 1.0f);

    set.setFog(111, -1, 30, 15.0f, -1.0f, 0.5f, 2.0f);
    set.process(1.0f);
    // Half way; the colour is rounded as it is read.
    expectFog(61, 20, 30, 10.0f, 50.0f, 0.75f);
    EXPECT_FLOAT_EQ(set.fogRampTime, 1.0f);
    set.process(1.0f);
    expectFog(111, 20, 30, 15.0f, 50.0f, 0.5f);
    EXPECT_FLOAT_EQ(set.fogRampTime, 0.0f);

    // The step keeps the fog sound: a begin below 0 is 0, an end before the begin is the begin.
    set.targetFog = {{300, -4, 7}, -3.0f, -5.0f, 0.2f};
    set.process(0.1f);
    expectFog(255, 0, 7, 0.0f, 0.0f, 0.2f);

    // A slow ramp at 60 frames a second moves the colour from the first quarter on, in step on every
    // channel, and arrives: each frame's share is kept, not cut to a whole number.
    set.setFog(0, 0, 0, -1.0f, -1.0f, -1.0f, 0.0f);
    set.setFog(30, 60, 90, -1.0f, -1.0f, -1.0f, 2.0f);
    for (int frame = 0; frame < 30; ++frame) {
        set.process(1.0f / 60.0f);
    }
    expectFog(8, 15, 23, 0.0f, 0.0f, 0.2f);
    for (int frame = 30; frame < 120; ++frame) {
        set.process(1.0f / 60.0f);
    }
    s32 c[3];
    float unused[3];
    set.getFog(&c[0], &c[1], &c[2], &unused[0], &unused[1], &unused[2]);
    EXPECT_EQ(c[0], 30);
    EXPECT_EQ(c[1], 60);
    EXPECT_EQ(c[2], 90);

    set.setFog(1, 2, 3, 40.0f, 400.0f, 0.8f, 0.0f);
    set.parameters.fogEnabled = true;
    set.applyFog();
    EXPECT_EQ(CMini3D::fogFlag, 1);
    EXPECT_FLOAT_EQ(CMini3D::fogMin, 40.0f);
    EXPECT_FLOAT_EQ(CMini3D::fogMax, 400.0f);
    EXPECT_FLOAT_EQ(CMini3D::fogMaxValue, 0.8f);
    EXPECT_EQ(CMini3D::theFogColor32, 0x010203u);
    set.fogSwitch2 = false;
    set.applyFog();
    EXPECT_EQ(CMini3D::fogFlag, 0);
    EXPECT_FLOAT_EQ(CMini3D::fogMin, 1e20f);
    EXPECT_FLOAT_EQ(CMini3D::fogMax, 1e30f);
    EXPECT_FLOAT_EQ(CMini3D::fogMaxValue, 0.0f);
}

TEST_F(SetRenderSettingsTest, EachFrameRerollsTheDefaultWindsGust)
{
    CWindActor::InitSDM();
    gWind->setMagnitudeMin(1.0f);
    gWind->setMagnitudeMax(3.0f);
    ASSERT_FLOAT_EQ(gWind->windVector.length(), 3.0f);
    set.process(0.1f);
    const float gust = gWind->windVector.length();
    CWindActor::ClearSDM();
    EXPECT_GE(gust, 1.0f);
    EXPECT_LT(gust, 3.0f) << "the gust was drawn again between the magnitudes";
}

TEST_F(SetRenderSettingsTest, AmbientRampsWithinRangeAndOutdoorRoomsTakeTheMoonAmbient)
{
    SSetDesc desc;
    desc.ambient[0] = 0.1f;
    desc.ambient[1] = 0.2f;
    desc.ambient[2] = 0.3f;
    desc.fogColor[0] = 9;
    desc.fogBegin = 12.0f;
    desc.moonAmbient[2] = 0.7f;
    desc.rooms = {cubeRoom("inside", 0, false), cubeRoom("yard", 10, true)};
    load(desc);
    // The file's ambient and fog are in force as soon as the set is read.
    EXPECT_FLOAT_EQ(set.currentAmbient[2], 0.3f);
    expectFog(9, 0, 0, 12.0f, 500.0f, 1.0f);

    set.setAmbientLight(-1.0f, 0.6f, 2.0f, 4.0f);
    set.process(1.0f);
    EXPECT_FLOAT_EQ(set.currentAmbient[0], 0.1f);
    EXPECT_FLOAT_EQ(set.currentAmbient[1], 0.3f);
    EXPECT_FLOAT_EQ(set.currentAmbient[2], 0.725f);
    set.process(5.0f);
    // The target of 2 is reached and then held to 1.
    EXPECT_FLOAT_EQ(set.currentAmbient[1], 0.6f);
    EXPECT_FLOAT_EQ(set.currentAmbient[2], 1.0f);

    float rgb[3];
    set.getAmbientForRoom(0, &rgb[0], &rgb[1], &rgb[2]);
    EXPECT_FLOAT_EQ(rgb[1], 0.6f);
    set.getAmbientForRoom(1, &rgb[0], &rgb[1], &rgb[2]);
    EXPECT_FLOAT_EQ(rgb[0], 0.0f);
    EXPECT_FLOAT_EQ(rgb[2], 0.7f);
    set.setMoonAmbient(0.5f, 0.5f, 0.5f);
    set.getAmbientForRoom(1, &rgb[0], &rgb[1], &rgb[2]);
    EXPECT_FLOAT_EQ(rgb[2], 0.5f);
}

TEST_F(SetRenderSettingsTest, TheMoonIsADirectionalLightAcrossTheSet)
{
    SSetDesc desc;
    desc.rooms = {cubeRoom("a", 0, true), cubeRoom("b", 10, true)};
    load(desc);
    CDisplayList list;
    list.reset();
    const CBasicLightInfo& moon = list.outdoorLight.lights[0].light;

    set.setMoonColor(100, 100, 0);
    set.setMoonDir(CVector(0.0f, -4.0f, 0.0f));
    set.parameters.moonLightActors = 1;
    set.getMoon(list);
    EXPECT_STREQ(moon.name, "moon");
    EXPECT_EQ(moon.lightType, eLightType_Directional);
    // Each channel 255 x 0.7071, truncated.
    EXPECT_EQ(moon.color, 0xB4B400u);
    EXPECT_NEAR(moon.intensity, 141.42136f / 255.0f, 1e-6f);
    EXPECT_EQ(moon.lightActorFlag, 1);
    EXPECT_EQ(moon.lightSetFlag, 0);
    EXPECT_EQ(moon.castActorShadows, 1);
    EXPECT_EQ(moon.castSetShadows, 0);
    EXPECT_FLOAT_EQ(moon.fallOff, 32767.0f);
    EXPECT_FLOAT_EQ(moon.size.z, 32767.0f);
    EXPECT_FLOAT_EQ(moon.focalLength, 18.0f);
    EXPECT_FLOAT_EQ(moon.nearClip, 1.0f);
    // Shining down from the top of the set's box above its centre.
    EXPECT_FLOAT_EQ(moon.position.x, 10.0f);
    EXPECT_FLOAT_EQ(moon.position.y, 10.0f);
    EXPECT_FLOAT_EQ(moon.position.z, 5.0f);
    const CVector along = moon.orientation.getColumn(2);
    EXPECT_NEAR(along.y, -1.0f, 1e-5f);

    set.setMoonColor(0, 0, 0);
    set.setMoonDir(CVector(0.0f, 0.0f, 0.0f));
    set.getMoon(list);
    EXPECT_EQ(moon.color, 0u);
    EXPECT_FLOAT_EQ(moon.intensity, 0.0f);
    EXPECT_FLOAT_EQ(moon.position.x, 10.0f);
    EXPECT_FLOAT_EQ(moon.position.y, 5.0f);
    s32 rgb[3];
    set.getMoonColor(&rgb[0], &rgb[1], &rgb[2]);
    EXPECT_EQ(rgb[0], 0);
}

TEST_F(SetRenderSettingsTest, APointTakesTheNearestProbeOfItsRoomOrOfTheRoomsNextToIt)
{
    SSetDesc desc;
    desc.rooms = {cubeRoom("a", 0, false), cubeRoom("b", 10, false), cubeRoom("c", 20, false)};
    desc.rooms[0].adjacentRooms = {1};
    desc.rooms[1].adjacentRooms = {0, 2};
    desc.rooms[2].adjacentRooms = {1};
    desc.rooms[0].probes = {0, 1};
    desc.rooms[2].probes = {2};
    for (const float x : {2.0f, 8.0f, 28.0f}) {
        SSetProbeDesc probe;
        probe.position[0] = x;
        probe.cubeMap = "cube";
        probe.environment = "env";
        desc.probes.push_back(probe);
    }
    // A probe without its textures never wins.
    desc.probes[0].environment.clear();
    load(desc);
    EXPECT_EQ(set.findLightingProbeForPoint(CVector(1.0f, 5.0f, 5.0f), -1), &set.probes[1]);
    EXPECT_EQ(set.findLightingProbeForPoint(CVector(29.0f, 5.0f, 5.0f), 2), &set.probes[2]);
    // Room b has none: the nearest of rooms a and c.
    EXPECT_EQ(set.findLightingProbeForPoint(CVector(12.0f, 5.0f, 5.0f), -1), &set.probes[1]);
    EXPECT_EQ(set.findLightingProbeForPoint(CVector(19.0f, 5.0f, 5.0f), -1), &set.probes[2]);
    const CPortalSet empty;
    EXPECT_EQ(empty.findLightingProbeForPoint(CVector(1.0f, 5.0f, 5.0f), -1), nullptr);

    EXPECT_TRUE(set.canPossiblySeeRoomFromOtherRoom(1, 1));
    EXPECT_FALSE(set.canPossiblySeeRoomFromOtherRoom(-1, -1));
    EXPECT_FALSE(set.isRoomPotentiallyVisible(0));
}

TEST(LightingProbeTest, AmbientSamplesComeFromTheFaceOfTheLargestComponent)
{
    // The cube map stays in memory without a back end.
    initTexture(64);
    // Texel i holds i, so a sample names the texel it read.
    static u32 texels[96];
    for (u32 i = 0; i < 96; ++i) {
        texels[i] = i;
    }
    textureStruct cube;
    cube.setName("probe_cube");
    SAPITexture source = {};
    source.format.type = kTextureTypeCubeMap32Bit;
    source.format.width = 4;
    source.format.height = 4;
    source.data = texels;
    CMini3D::memoryTexture(&cube, source);

    CLightingProbe probe;
    EXPECT_EQ(probe.sampleAmbient(CVector(1.0f, 0.0f, 0.0f)), 0u);
    strcpy(probe.cubeMap.name, "probe_cube");
    struct SCase {
        CVector direction;
        u32 texel;
    } const cases[] = {
        {CVector(0.0f, 0.0f, 0.0f), 0 * 16 + 2 * 4 + 2},   // zero: face 0, its centre
        {CVector(1.0f, 0.9f, -0.9f), 0 * 16 + 3 * 4 + 3},  // +x: u = -z, v = y
        {CVector(-1.0f, -0.9f, -0.9f), 1 * 16 + 0 * 4 + 0}, // -x: u = z
        {CVector(0.9f, 1.0f, 0.9f), 2 * 16 + 0 * 4 + 3},   // +y: u = x, v = -z
        {CVector(0.9f, -1.0f, 0.9f), 3 * 16 + 3 * 4 + 3},  // -y: v = z
        {CVector(-0.9f, 0.9f, 1.0f), 4 * 16 + 3 * 4 + 0},  // +z: u = x
        {CVector(-0.9f, 0.9f, -1.0f), 5 * 16 + 3 * 4 + 3}, // -z: u = -x
        {CVector(1.0f, 1.0f, 0.0f), 0 * 16 + 3 * 4 + 2},   // a tie goes to x
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(probe.sampleAmbient(c.direction), c.texel)
            << c.direction.x << " " << c.direction.y << " " << c.direction.z;
    }
    // The texels are the test's own.
    findTextureSlot("probe_cube")->texture.data = nullptr;
    killTexture();
}

TEST_F(SetRenderSettingsTest, VolumetricFogSpreadsOverTheSetAndWrapsAsItDrifts)
{
    SSetDesc desc;
    desc.rooms = {cubeRoom("a", 0, false), cubeRoom("b", 10, false)};
    load(desc);
    set.initVolFog();
    EXPECT_EQ(set.getVolFogParticleCount(), 0);

    set.parameters.volumetricFog = true;
    set.parameters.volumetricFogParticles = 5000;
    gRandomNumber = 77;
    set.initVolFog();
    ASSERT_EQ(set.getVolFogParticleCount(), 4000);
    EXPECT_EQ(set.parameters.volumetricFogParticles, 4000);
    gRandomNumber = 77;
    const float x = 20.0f * randomUnit();
    const float y = 10.0f * randomUnit();
    const float z = 10.0f * randomUnit();
    const float speed = 2.0f * randomUnit() - 0.75f;
    EXPECT_FLOAT_EQ(set.getVolFogPositions()[0].x, x);
    EXPECT_FLOAT_EQ(set.getVolFogPositions()[0].y, y);
    EXPECT_FLOAT_EQ(set.getVolFogPositions()[0].z, z);
    EXPECT_FLOAT_EQ(set.getVolFogSpeeds()[0], speed);
    for (int i = 0; i < set.getVolFogParticleCount(); ++i) {
        const CVector& p = set.getVolFogPositions()[i];
        ASSERT_TRUE(p.x >= 0.0f && p.x <= 20.0f && p.y >= 0.0f && p.y <= 10.0f && p.z >= 0.0f && p.z <= 10.0f);
    }

    set.parameters.volumetricFogDrift = CVector(30.0f, 0.0f, -4.0f);
    set.processVolFog(0.5f);
    const CVector& moved = set.getVolFogPositions()[0];
    const float wrappedX = x + 15.0f > 20.0f ? x + 15.0f - 20.0f : x + 15.0f;
    const float wrappedZ = z - 2.0f < 0.0f ? z - 2.0f + 10.0f : z - 2.0f;
    EXPECT_NEAR(moved.x, wrappedX, 1e-4f);
    EXPECT_NEAR(moved.z, wrappedZ, 1e-4f);

    // A broken count leaves the fog empty rather than asking for a negative array.
    set.parameters.volumetricFogParticles = -5;
    set.initVolFog();
    EXPECT_EQ(set.getVolFogParticleCount(), 0);
    EXPECT_EQ(set.parameters.volumetricFogParticles, 0);
    set.killVolFog();
    EXPECT_EQ(set.getVolFogPositions(), nullptr);
}

TEST(LightingProbeTest, SelectBindsItsTexturesOnlyWhenBothAreLoaded)
{
    initTexture(64);
    const auto cacheTexture = [](textureStruct* texture, const char* name, ETextureType type) {
        texture->setName(name);
        SAPITexture source = {};
        source.format.type = type;
        source.format.width = 4;
        source.format.height = 4;
        // The cache takes the texels over and frees them: they come from the general heap.
        source.data = dlmalloc_calloc(96, sizeof(u32));
        CMini3D::memoryTexture(texture, source);
        return textureSlotIndex(findTextureSlot(texture));
    };
    textureStruct cube;
    textureStruct env;
    const s32 cubeSlot = cacheTexture(&cube, "probe_cube", kTextureTypeCubeMap32Bit);
    const s32 envSlot = cacheTexture(&env, "probe_env", kTextureType32Bit);
    const s32 blackCubeSlot = cacheTexture(&blackCubeTexture, blackCubeTexture.name, kTextureTypeCubeMap32Bit);
    const s32 defaultSlot = cacheTexture(&CLightingProbe::defaultEnvMap, "default_env", kTextureType32Bit);

    CLightingProbe probe;
    strcpy(probe.cubeMap.name, "probe_cube");
    strcpy(probe.environment.name, "probe_env");
    probe.select();
    EXPECT_EQ(CMini3D::currentSlot[14], cubeSlot);
    EXPECT_EQ(CMini3D::currentSlot[2], envSlot);

    // An environment texture that is not in the cache: no probe.
    strcpy(probe.environment.name, "missing_env");
    probe.select();
    EXPECT_EQ(CMini3D::currentSlot[14], blackCubeSlot);
    EXPECT_EQ(CMini3D::currentSlot[2], defaultSlot);

    probe.environment.name[0] = '\0';
    strcpy(probe.cubeMap.name, "probe_cube");
    probe.select();
    EXPECT_EQ(CMini3D::currentSlot[14], blackCubeSlot);
    EXPECT_EQ(CMini3D::currentSlot[2], defaultSlot);

    // While no default map is cached the black texture stands in for it.
    const s32 blackSlot = cacheTexture(&blackTexture, blackTexture.name, kTextureType32Bit);
    CLightingProbe::defaultEnvMap.setName("");
    CLightingProbe::selectNone();
    EXPECT_EQ(CMini3D::currentSlot[14], blackCubeSlot);
    EXPECT_EQ(CMini3D::currentSlot[2], blackSlot);

    for (const char* name : {"probe_cube", "probe_env", "default_env", static_cast<const char*>(blackCubeTexture.name),
                             static_cast<const char*>(blackTexture.name)}) {
        findTextureSlot(name)->texture.data = nullptr;
    }
    killTexture();
    CMini3D::invalidateAllTextureStages();
}

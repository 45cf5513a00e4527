// Light descriptions and the dynamic light queue: defaults, sizes and their inverse, volumes, boxes,
// planes and visibility tests per light type, the shared texture list and queueing rules.
#include "foundation/math/clip_volume.h"
#include "foundation/strings/str_list.h"
#include "render/light_info.h"
#include "render/render_context.h"
#include "script/tweaks/global_var_table.h"
#include "tests/render/render_fixture.h"

#include <cmath>
#include <string>

namespace {

// The order matters: deriveSize turns range and focal length into the size, and precomputeStuff
// then works out the orientation, matrices and world box from it. The position and angles lie off
// the axes so that a swapped axis or a forgotten offset shows up in the tests.
CBasicLightInfo lightOfType(s32 type)
{
    CBasicLightInfo light;
    light.setDefaults();
    light.lightType = type;
    light.position = CVector(3.0f, 1.0f, -2.0f);
    light.angles = CEulerAngles(0.3f, 0.7f, 0.1f);
    light.fallOff = 40.0f;
    light.nearClip = 1.0f;
    light.focalLength = 36.0f;
    light.deriveSize();
    light.precomputeStuff();
    return light;
}

// A slab is the space between two parallel planes. The point is inside when its distance along
// each slab's direction lies between the two limits, with the limits themselves counted as inside.
bool insideVolume(const CClipVolume& volume, const CVector& p)
{
    for (int i = 0; i < volume.numSlabs; ++i) {
        const float d = p.dotProduct(volume.slabs[i].direction);
        if (d < volume.slabs[i].minimum || d > volume.slabs[i].maximum) {
            return false;
        }
    }
    return true;
}

// The plane normals point outwards, so a point is inside when no plane has it further out than its
// distance, give or take a small tolerance.
bool insidePlanes(const CBasicLightInfo& light, const CVector& p)
{
    CVector normals[6];
    float distances[6];
    const int count = light.getWorldSpaceClipPlanes(normals, distances);
    for (int i = 0; i < count; ++i) {
        if (normals[i].dotProduct(p) > distances[i] + 1e-3f) {
            return false;
        }
    }
    // A light that returns no planes would pass the loop untested, so fewer than six counts as
    // outside.
    return count == 6;
}

// The box is 0.2 wide, small enough to give the same answer as its centre at the points used
// below.
CBoundingBox3D smallBox(const CVector& centre)
{
    return CBoundingBox3D(centre - CVector(0.1f, 0.1f, 0.1f), centre + CVector(0.1f, 0.1f, 0.1f));
}

}  // namespace

TEST(LightInfoTest, DefaultsSizesAndTheirInverse)
{
    CBasicLightInfo light;
    light.setDefaults();
    EXPECT_EQ(light.lightType, eLightType_Omni);
    EXPECT_EQ(light.fallOff, 32.0f);
    EXPECT_EQ(light.position, CVector(0, 0, 0));
    EXPECT_EQ(light.color, 0x00FFFFFFu);
    EXPECT_EQ(light.intensity, 1.0f);
    EXPECT_EQ(light.lightSetFlag, 1);
    EXPECT_EQ(light.lightActorFlag, 1);
    EXPECT_EQ(light.castActorShadows + light.castSetShadows, 0);
    EXPECT_EQ(light.bakedFlag, 1);
    // A dynamic light has its values from the constructor and needs no setDefaults. Unlike a basic
    // light it starts out as not baked.
    CDynamicLightInfo dynamic;
    EXPECT_EQ(dynamic.bakedFlag, 0);
    EXPECT_EQ(dynamic.lightingMode, 2);

    CBasicLightInfo spot;
    spot.setDefaults();
    spot.lightType = eLightType_Spot;
    spot.fallOff = 100.0f;
    spot.focalLength = 36.0f;
    spot.aspect = 1.0f;
    // At focal length 36 the cone is as wide as it is deep, so a range of 100 gives 100 on all
    // three axes.
    spot.deriveSize();
    EXPECT_EQ(spot.size, CVector(100, 100, 100));
    // Both are wiped to show that precomputeStuff recovers them from the size alone. A range set
    // by hand therefore does not survive that call unless the size agrees with it.
    spot.fallOff = 0.0f;
    spot.focalLength = 0.0f;
    spot.precomputeStuff();
    EXPECT_FLOAT_EQ(spot.fallOff, 100.0f);
    EXPECT_FLOAT_EQ(spot.focalLength, 36.0f);

    CBasicLightInfo omni;
    omni.setDefaults();
    omni.size = CVector(2, 2, 2);
    omni.precomputeStuff();
    // The range reaches the corner of the size box. Half of 2 on each axis gives the square root
    // of 1 + 1 + 1.
    EXPECT_FLOAT_EQ(omni.fallOff, sqrtf(3.0f));

    // A spot along +z from the origin, near 1, range 10, with a unit cone scale.
    CBasicLightInfo cone;
    cone.setDefaults();
    cone.lightType = eLightType_Spot;
    cone.size = CVector(20, 20, 10);
    cone.precomputeStuff();
    // The sideways extent comes from the far end, half of 20, while the box starts at the near
    // distance and not at the light.
    EXPECT_NEAR(cone.worldBox.min.x, -10.0f, 1e-4f);
    EXPECT_NEAR(cone.worldBox.min.y, -10.0f, 1e-4f);
    EXPECT_NEAR(cone.worldBox.min.z, 1.0f, 1e-4f);
    EXPECT_NEAR(cone.worldBox.max.x, 10.0f, 1e-4f);
    EXPECT_NEAR(cone.worldBox.max.z, 10.0f, 1e-4f);

    CBasicLightInfo fake = lightOfType(eLightType_FakeSpot);
    // A fake spot sits in the middle of its box but shines from the top, half a height up its own
    // y axis. Other types, like the omni below, shine from their position.
    const CVector up = fake.orientation.getColumn(1) * (fake.size.y * 0.5f);
    EXPECT_NEAR((fake.getLightPos() - fake.position - up).length(), 0.0f, 1e-4f);
    EXPECT_EQ(lightOfType(eLightType_Omni).getLightPos(), CVector(3.0f, 1.0f, -2.0f));

    light.outdoorStyleLight = 1;
    light.castActorShadows = 1;
    light.castSetShadows = 1;
    // The shadow flags are cleared by this call and not when the light is marked as outdoor style.
    light.precomputeStuff();
    EXPECT_EQ(light.castActorShadows + light.castSetShadows, 0) << "outdoor-style lights cast no shadows";
}

TEST(LightInfoTest, EveryTypesVolumeHoldsItsAxisAtMidRangeAndNotBeyond)
{
    for (s32 type = eLightType_Spot; type <= eLightType_FakeSpot; ++type) {
        const CBasicLightInfo light = lightOfType(type);
        const CVector axis = light.orientation.getColumn(2);
        // Spots and directional boxes reach along +z; the others are centred on the light.
        const bool reachesForward = type == eLightType_Spot || type == eLightType_Directional;
        const CVector middle = light.position + axis * (reachesForward ? light.size.z * 0.5f : 0.0f);
        // Far enough for both kinds: a forward light ends at one depth, a centred one at half a
        // depth, and this point lies at one and a half plus 1.
        const CVector beyond = light.position + axis * (light.size.z * 1.5f + 1.0f);
        CClipVolume volume;
        light.getWorldSpaceClipVolume(&volume);
        EXPECT_TRUE(insideVolume(volume, middle)) << "type " << type;
        EXPECT_TRUE(insidePlanes(light, middle)) << "type " << type;
        EXPECT_TRUE(light.isBoxVisible(smallBox(middle))) << "type " << type;
        // A code of 0 means inside. The point beyond is not tried against worldBox, because a box
        // along the world axes around a turned light may also hold points outside the light.
        EXPECT_TRUE(light.worldBox.codePoint(middle) == 0) << "type " << type;
        EXPECT_FALSE(insideVolume(volume, beyond)) << "type " << type;
        EXPECT_FALSE(insidePlanes(light, beyond)) << "type " << type;
        EXPECT_FALSE(light.isBoxVisible(smallBox(beyond))) << "type " << type;
        if (reachesForward) {
            const CVector behind = light.position - axis * 5.0f;
            EXPECT_FALSE(insideVolume(volume, behind)) << "type " << type;
            EXPECT_FALSE(insidePlanes(light, behind)) << "type " << type;
            EXPECT_FALSE(light.isBoxVisible(smallBox(behind))) << "type " << type;
        }
    }
    CBasicLightInfo bad = lightOfType(eLightType_Omni);
    // No such type exists. Asking for planes just yields none, while the other three calls end the
    // program.
    bad.lightType = 7;
    CVector normals[6];
    float distances[6];
    EXPECT_EQ(bad.getWorldSpaceClipPlanes(normals, distances), 0);
    EXPECT_DEATH(bad.deriveSize(), "CBasicLightInfo::deriveSize - Shouldn't have type here 7");
    // The type is refused before the matrix pointer is used, so null will do.
    EXPECT_DEATH(bad.computeWorldToLightMatrix(nullptr),
                 "CBasicLightInfo::computeWorldToLightMatrix - Don't know light of 7 type");
    EXPECT_DEATH(bad.isBoxVisible(smallBox(CVector(0, 0, 0))), "CBasicLightInfo::isBoxVisible - Unknown light type 7");
}

TEST(LightInfoTest, TheSpotProjectionMapsTheAxisToTheTextureCentreAtEveryDepth)
{
    CBasicLightInfo spot = lightOfType(eLightType_Spot);
    const CVector axis = spot.orientation.getColumn(2);
    for (float depth : {spot.nearClip, 10.0f, spot.fallOff}) {
        // Three depths on the axis, near 1, 10 and far 40, have to land on the same texture point.
        const CVector light = spot.worldToLightPoint(spot.position + axis * depth);
        const float in[4] = {light.x, light.y, light.z, 1.0f};
        float out[4] = {0, 0, 0, 0};
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r) {
                // The point is a row vector multiplied from the left, so the matrix is indexed by
                // row first and the translation sits in its last row.
                out[c] += in[r] * spot.lightProjection[r][c];
            }
        }
        EXPECT_NEAR(out[0] / out[3], 0.5f, 1e-5f) << depth;
        EXPECT_NEAR(out[1] / out[3], 0.5f, 1e-5f) << depth;
        // The depth is linear from near to far and then divided by the distance. It is 0 at the
        // near plane, 9 / 39 / 10 or about 0.023 at 10, and 1 / 40 at the far plane, so it does
        // not reach 1.
        EXPECT_NEAR(out[2] / out[3], (depth - spot.nearClip) / (spot.fallOff - spot.nearClip) / depth, 1e-5f) << depth;
    }
}

TEST(LightInfoTest, TextureNamesShareOneListOf128)
{
    // The list is shared by all lights, and emptying it first makes the entry numbers below
    // predictable.
    CBasicLightInfo::resetTextureList();
    CBasicLightInfo a;
    CBasicLightInfo b;
    a.setDefaults();
    b.setDefaults();
    // Names are compared without regard to case, so two lights and two different uses end up with
    // one entry.
    a.setGoboTexture("lights\\Stars.tga");
    b.setFalloffTexture("LIGHTS\\stars.tga");
    EXPECT_EQ(a.goboTexture, b.falloffTexture);
    EXPECT_EQ(a.goboTexture, CBasicLightInfo::getTextureListEntry(0));
    a.setGoboTexture("");
    EXPECT_EQ(a.goboTexture, nullptr);
    a.setDefaultGoboTexture();
    a.setDefaultFalloffTexture();
    EXPECT_STREQ(a.falloffTexture->name, "lights\\default_omni_falloff.tga");
    EXPECT_STREQ(a.goboTexture->name, "lights\\default_spot.tga");

    // Copies share the named textures and duplicate the third one.
    a.thirdTexture = new textureStruct;
    a.thirdTexture->setName("third");
    b = a;
    ASSERT_NE(b.thirdTexture, nullptr);
    EXPECT_NE(b.thirdTexture, a.thirdTexture);
    EXPECT_STREQ(b.thirdTexture->name, "third");
    // Assigning a light to itself must not lose its third texture before it has been copied.
    b = b;
    EXPECT_STREQ(b.thirdTexture->name, "third");

    // The statement runs in a child process, so the names it adds do not reach the list of this
    // one.
    EXPECT_DEATH(
        {
            for (int i = 1; i < CBasicLightInfo::kTextureListSize; ++i) {
                a.setGoboTexture(("t" + std::to_string(i)).c_str());
            }
            EXPECT_EQ(a.goboTexture, CBasicLightInfo::getTextureListEntry(CBasicLightInfo::kTextureListSize - 1));
            a.setGoboTexture("one too many");
        },
        "CBasicLightInfo::findTexture - no free texture slots");
    CBasicLightInfo::resetTextureList();
}

TEST(LightInfoTest, TheQueueKeepsTheFirst256AndDropsTinyRanges)
{
    // The queue is global, so the test empties it before use and again at the end.
    CDynamicLightQueue& queue = *gDynamicLightQueue;
    queue.reset();
    CDynamicLightInfo light;
    // The limit lies above 0.005, and 0.01 is still accepted.
    light.fallOff = 0.005f;
    queue.addDynamicLightNextFrame(light);
    EXPECT_EQ(queue.count, 0);
    light.fallOff = 0.01f;
    queue.addDynamicLightNextFrame(light);
    EXPECT_EQ(queue.count, 1);
    // With the light already queued this makes 257. Entry 0 has range 0.01 and entry i has range
    // i, so 255 in the last entry shows that the final light, with range 256, was refused and
    // replaced nothing.
    for (int i = 1; i <= CDynamicLightQueue::kMaxLights; ++i) {
        light.fallOff = static_cast<float>(i);
        queue.addDynamicLightNextFrame(light);
    }
    EXPECT_EQ(queue.count, 256);
    EXPECT_EQ(queue.entries[255].fallOff, 255.0f) << "the 257th is dropped";

    queue.reset();
    const CVector where(1, 2, 3);
    // The radius of 2 becomes a size of 4 on each axis. The range stays at the radius and is not
    // stretched to the box's corner, as precomputeStuff does for an omni light.
    queue.addGlowNextFrame(&where, 2.0f, 0xFF00FF00u, 1, 1, 0);
    ASSERT_EQ(queue.count, 1);
    const CDynamicLightInfo& glow = queue.entries[0];
    EXPECT_EQ(glow.lightType, eLightType_Omni);
    EXPECT_EQ(glow.size, CVector(4, 4, 4));
    EXPECT_EQ(glow.fallOff, 2.0f);
    EXPECT_EQ(glow.innerFalloff, 0.0f);
    // The glow's alpha byte is stripped from the colour.
    EXPECT_EQ(glow.color, 0x0000FF00u);
    EXPECT_EQ(glow.lightActorFlag, 0) << "target 1 lights set geometry only";
    EXPECT_EQ(glow.castActorShadows, 0);
    EXPECT_EQ(glow.castSetShadows, 1);
    EXPECT_EQ(glow.lightingMode, 2);
    EXPECT_STREQ(glow.falloffTexture->name, "lights\\default_omni_falloff.tga");
    // Target 2 is the reverse of target 1 and leaves out the set. The first glow is still queued,
    // so this one is entry 1.
    queue.addGlowNextFrame(&where, 2.0f, 0, 2, 0, 1);
    EXPECT_EQ(queue.entries[1].lightSetFlag, 0);
    EXPECT_EQ(queue.entries[1].lightingMode, 1);
    queue.reset();
}

// Visibility and screen area depend on the current view, so these tests need the renderer that the
// plain light tests do without.
class LightViewTest : public RenderTest {};

TEST_F(LightViewTest, ScreenAreaAndVisibilityFollowTheCamera)
{
    CMini3D::setValidStates();
    // The camera stands at the origin and looks along +z, which puts z = 20 in front and z = -20
    // behind it.
    CMini3D::setViewPosition(CVector(0, 0, 0));
    CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
    CBasicLightInfo ahead;
    ahead.setDefaults();
    ahead.size = CVector(2, 2, 2);
    ahead.position = CVector(0, 0, 20);
    ahead.precomputeStuff();
    EXPECT_TRUE(ahead.isVisible());
    EXPECT_GT(ahead.getScreenArea(), 0.0f);
    // Such a light answers with a negative area, so code that compares areas has to expect values
    // below zero.
    ahead.privateShadowLight = 1;
    EXPECT_LT(ahead.getScreenArea(), 0.0f);

    CBasicLightInfo behind = ahead;
    // The copy took over the private flag, which would mix its sign into the check for an area of
    // 0.
    behind.privateShadowLight = 0;
    behind.position = CVector(0, 0, -20);
    // Moving a light leaves its world box at the old place until this call.
    behind.precomputeStuff();
    EXPECT_FALSE(behind.isVisible());
    EXPECT_EQ(behind.getScreenArea(), 0.0f);

    // The five default textures are cached from "art"; missing ones are each reported.
    CStrList errors;
    CStrList dependencies;
    EXPECT_FALSE(CBasicLightInfo::cacheDefaultLightTextures(errors, dependencies));
    // The loading goes on after a failure, so one call names all the missing textures.
    EXPECT_EQ(errors.getCount(), 5);
    for (const char* name : {"default_spot", "default_spot_falloff", "default_omni_falloff", "default_fake_spot",
                             "default_fake_spot_falloff"}) {
        // With the files in place the same call succeeds, so the failed attempt does not stop a
        // later one.
        writeTexture(std::string("lights/") + name + ".tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFFFFFFu));
    }
    CStrList none;
    EXPECT_TRUE(CBasicLightInfo::cacheDefaultLightTextures(none, dependencies));
    EXPECT_EQ(none.getCount(), 0);
}

// ---- Render options, light contexts and rendering tweaks

TEST(RenderOptionsTest, LightingModesAndShadowMethods)
{
    SRenderOptions options;
    EXPECT_EQ(options.lightingMode, 0);
    EXPECT_EQ(options.lightingModel, 2);
    EXPECT_FALSE(options.fullBright);
    EXPECT_TRUE(options.skipBakedLights);
    EXPECT_TRUE(options.perRoomLights);
    EXPECT_FALSE(options.useLightingProbes);
    EXPECT_TRUE(options.portalVisibility);
    EXPECT_TRUE(options.postProcessing);
    // Requests 3, 4 and 9 fall back to mode 0, 1 and 2 turn on full brightness, and 5 turns on the
    // probes. One options object goes through the whole list, so each call also has to clear the
    // flags left by the one before, as from 2 to 5 and from 5 to 9.
    struct SMode {
        ELightingMode requested;
        ELightingMode stored;
        bool fullBright;
        bool probes;
    } const modes[] = {{4, 0, false, false}, {3, 0, false, false}, {1, 1, true, false},
                       {2, 2, true, false},  {5, 5, false, true},  {9, 0, false, false}};
    for (const SMode& m : modes) {
        options.setLightingMode(m.requested);
        EXPECT_EQ(options.lightingMode, m.stored) << m.requested;
        EXPECT_EQ(options.fullBright, m.fullBright) << m.requested;
        EXPECT_EQ(options.useLightingProbes, m.probes) << m.requested;
        EXPECT_EQ(options.lightingModel, 2) << m.requested;
    }

    CBasicLightInfo light;
    light.setDefaults();
    options.setLightingMode(0);
    EXPECT_EQ(options.getLightShadowMethod(&light), 0) << "no shadows";
    // Casting a shadow is not enough: the light is baked by default, and baked lights are skipped.
    // Once that flag is cleared the lighting model decides, with 3 for model 2 and 1 for model 1.
    light.castActorShadows = 1;
    EXPECT_EQ(options.getLightShadowMethod(&light), 0) << "baked";
    light.bakedFlag = 0;
    EXPECT_EQ(options.getLightShadowMethod(&light), 3);
    options.lightingModel = 1;
    EXPECT_EQ(options.getLightShadowMethod(&light), 1);
    // Assigned directly, because setLightingMode would turn 3 into 0.
    options.lightingMode = 3;
    EXPECT_EQ(options.getLightShadowMethod(&light), 1);
    options.lightingMode = 5;
    EXPECT_EQ(options.getLightShadowMethod(&light), 0);
    options.lightingMode = 0;
    light.lightType = eLightType_TwoSidedSpot;
    EXPECT_EQ(options.getLightShadowMethod(&light), 0) << "types above 2 cast none";
    light.lightType = eLightType_Omni;
    light.lightSetFlag = 0;
    light.lightActorFlag = 0;
    EXPECT_EQ(options.getLightShadowMethod(&light), 0) << "lights nothing";
}

TEST(LightContextTest, InsertKeepsTheStrongestEight)
{
    // The lights keep their constructed values, as insert ranks them by the given strength and
    // stores their addresses.
    CBasicLightInfo lights[10];
    SGen2SimpleLightContext context = {};
    // Given out of order, so that insert has to move earlier entries down to keep the strongest
    // first.
    const u8 strengths[8] = {200, 100, 150, 250, 50, 120, 90, 60};
    for (int i = 0; i < 8; ++i) {
        EXPECT_GE(context.insert(&lights[i], strengths[i], false), 0);
    }
    EXPECT_EQ(context.lightCount, 8);
    const u8 sorted[8] = {250, 200, 150, 120, 100, 90, 60, 50};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(context.strengths[i], sorted[i]) << i;
    }
    EXPECT_EQ(context.insert(&lights[8], 40, false), -1) << "weaker than all eight";
    EXPECT_EQ(context.insert(&lights[8], 255, true), 0) << "the outdoor light goes first";
    EXPECT_EQ(context.lights[0], &lights[8]);
    EXPECT_EQ(context.strengths[7], 60) << "the weakest was dropped";
    // The strengths are now 255, 250, 200, 150, 120, 100, 90, 60. The new 95 goes in front of 90
    // at index 6, and 60 falls off the end.
    EXPECT_EQ(context.insert(&lights[9], 95, false), 6);
    EXPECT_EQ(context.lightCount, 8);
}

TEST(LightContextTest, StrengthsByLightType)
{
    CBasicLightInfo omni;
    omni.setDefaults();
    omni.innerFalloff = 2.0f;
    omni.fallOff = 10.0f;
    omni.precomputeStuff();
    // precomputeStuff has just worked the range out again from the size, so it is set a second
    // time.
    omni.fallOff = 10.0f;
    EXPECT_EQ(roomLightStrength(omni, CVector(1, 0, 0), 0.5f), 1.0f) << "inside the inner falloff";
    // At distance 6, the 32 is 36 - 4 and the 96 is 100 - 4, which gives about 0.842.
    EXPECT_NEAR(roomLightStrength(omni, CVector(0, 0, 6), 0.0f), sqrtf((100.0f - 32.0f) / 96.0f), 1e-5f);
    EXPECT_EQ(roomLightStrength(omni, CVector(0, 0, 10.5f), 50.0f), 0.0f) << "past the range, however wide";
    // Inner and outer falloff are now both 2, which leaves no width to fade over. The result is
    // then full strength inside and nothing outside.
    omni.fallOff = 2.0f;
    EXPECT_EQ(roomLightStrength(omni, CVector(0, 0, 3), 0.0f), 0.0f) << "outer not above inner";
    EXPECT_EQ(roomLightStrength(omni, CVector(0, 0, 1), 0.0f), 1.0f);

    CBasicLightInfo spot;
    spot.setDefaults();
    spot.lightType = eLightType_Spot;
    spot.size = CVector(20, 20, 10);
    spot.precomputeStuff();
    EXPECT_GT(roomLightStrength(spot, CVector(0, 0, 5), 0.0f), 0.0f);
    EXPECT_EQ(roomLightStrength(spot, CVector(0, 0, -5), 0.0f), 0.0f) << "behind a spot";
    // Changing just the type keeps the computed box and matrices, so the same cone is measured to
    // both sides.
    spot.lightType = eLightType_TwoSidedSpot;
    EXPECT_NEAR(roomLightStrength(spot, CVector(0, 0, -5), 0.0f), roomLightStrength(spot, CVector(0, 0, 5), 0.0f),
                1e-6f);

    CBasicLightInfo box;
    box.setDefaults();
    box.lightType = eLightType_Directional;
    box.size = CVector(10, 4, 8);
    box.precomputeStuff();
    // The box is 10 wide, so x is 85% of its half width at the middle of its depth. The fade runs
    // over the last 30%, and 0.15 / 0.3 is about half of 255.
    EXPECT_EQ(static_cast<int>(255.0f * roomLightStrength(box, CVector(0.85f * 5.0f, 0, 4), 0.0f)), 127);
    EXPECT_NEAR(roomLightStrength(box, CVector(0, 0, 1), 0.0f), 1.0f - 0.05f / 0.3f, 1e-5f) << "|z - hz| / hz = 0.75";
    EXPECT_EQ(roomLightStrength(box, CVector(0, 0, -1), 0.0f), 0.0f);

    CBasicLightInfo glow;
    glow.setDefaults();
    // No precomputeStuff is needed here: this strength falls in a straight line with distance, and
    // 2 out of 4 leaves a half.
    glow.fallOff = 4.0f;
    EXPECT_EQ(dynamicLightStrength(glow, CVector(2, 0, 0), 0.0f), 0.5f);
    EXPECT_EQ(dynamicLightStrength(glow, CVector(5, 0, 0), 0.5f), 0.0f);
}

class LightContextStateTest : public RenderTest {};

TEST_F(LightContextStateTest, RimLightsTakeTheLastTwoSlotsAndFullBrightChangesNothing)
{
    CBasicLightInfo lights[8];
    SGen2SimpleLightContext context = {};
    // Strengths run from 200 down to 193, so light i stays in slot i and a slot's colour tells
    // which light it holds.
    for (int i = 0; i < 8; ++i) {
        lights[i].setDefaults();
        lights[i].position = CVector(0, 10, 0);
        lights[i].color = 0x00FF0000;
        context.insert(&lights[i], static_cast<u8>(200 - i), false);
    }
    context.ambient[0] = 0.25f;
    context.setRenderState(CVector(0, 0, 0), true);
    EXPECT_EQ(gGen2RimLightMethod, 4);
    float r = 0;
    float g = 0;
    float b = 0;
    CMini3D::getLightColor(&r, &g, &b, 5);
    // Strength scales the colour: slot 5 has 200 - 5 = 195 on full red.
    EXPECT_NEAR(r, 195.0f / 255.0f, 1e-5f);
    // The vector points from the light to the lit point, straight down from a light ten units
    // above.
    EXPECT_NEAR((CMini3D::getLightVector(0) - CVector(0, -1, 0)).length(), 0.0f, 1e-5f);
    CMini3D::getLightColor(&r, &g, &b, 6);
    // The colour is stored in whole steps of 1 / 255, so the expected value is cut down in the
    // same way.
    EXPECT_NEAR(r, static_cast<int>(255.0f * Lighting::gRimLightR) / 255.0f, 1e-5f);
    EXPECT_NEAR(g, static_cast<int>(255.0f * Lighting::gRimLightG) / 255.0f, 1e-5f);
    EXPECT_NEAR(CMini3D::getLightVector(6).length(), 1.0f, 1e-5f);
    CMini3D::getLightColor(&r, &g, &b, 7);
    EXPECT_NEAR(g, static_cast<int>(255.0f * Lighting::gRimLight2G) / 255.0f, 1e-5f);
    CMini3D::getAmbientLight(&r, &g, &b);
    EXPECT_EQ(r, 0.25f);
    EXPECT_EQ(CMini3D::useLighting, 1);

    // Without rim lights the last slot goes back to its own light, with strength 200 - 7 = 193.
    context.setRenderState(CVector(0, 0, 0), false);
    EXPECT_EQ(gGen2RimLightMethod, 0);
    CMini3D::getLightColor(&r, &g, &b, 7);
    EXPECT_NEAR(r, 193.0f / 255.0f, 1e-5f);

    // The light count doubles as a marker, and its special values are handled before any light is
    // set.
    context.lightCount = SGen2SimpleLightContext::kFullBright;
    // Off before the full-bright call and on before the unlit call below. In this way leaving the
    // state alone and switching it off can be told apart.
    CMini3D::setLightEnable(0);
    context.setRenderState(CVector(0, 0, 0), false);
    EXPECT_EQ(CMini3D::useLighting, 0) << "full bright leaves the state alone";
    context.lightCount = SGen2SimpleLightContext::kUnlit;
    CMini3D::setLightEnable(1);
    context.setRenderState(CVector(0, 0, 0), false);
    EXPECT_EQ(CMini3D::useLighting, 0);

    SRenderContext basic;
    basic.reset();
    basic.renderOptions.setLightingMode(2);
    basic.applyBasicLightingState();
    EXPECT_EQ(CMini3D::useLighting, 0) << "lighting mode 2 draws unlit";
    CMini3D::getAmbientLight(&r, &g, &b);
    EXPECT_NEAR(r, 0.4f, 1e-6f);
}

TEST(RenderTweaksTest, TwentyTweaksInTheirCategories)
{
    // Tweaks are registered in a global table. The categories counted below hold 10 and 8, and the
    // two looked up by name elsewhere make up the twenty.
    SRenderContext::InitTweaks();
    EXPECT_NE(gGVars->findMember("Rendering", "Z-PrePass Alpha"), nullptr);
    EXPECT_NE(gGVars->findMember("__Debug", "Debug Num Lights"), nullptr);
    EXPECT_EQ(gGVars->getCategoryMemberCount("LIGHTING"), 10);
    EXPECT_NE(gGVars->findMember("LIGHTING", "A Rim Light 2 Pitch"), nullptr);
    EXPECT_EQ(gGVars->getCategoryMemberCount("Profile"), 8);
    EXPECT_NE(gGVars->findMember("Profile", "Draw Statics"), nullptr);
    // Empties the shared table, so a later test can register the same tweaks again.
    gGVars->removeAll(true);
}

// The water and mixing actors: set-up of the grid, mesh and materials, the bodies they float in a
// small level, the script stirs, and what their surfaces draw through the GX stand-in.
#include "tests/cooking/fluid_test_support.h"
#include "tests/cooking/station_test_support.h"
#include "tests/render/render_fixture.h"
#include "tests/support/physics_scene.h"
#include "tests/support/sets/set_loading.h"

#include "collision/collision_info.h"
#include "cooking/fluids/fluids.h"
#include "cooking/fluids/mixing_actor.h"
#include "cooking/stations/cooking_event_data.h"
#include "entity/damage_info.h"
#include "entity/physics_object_base.h"
#include "foundation/core/address.h"
#include "foundation/core/console_os.h"
#include "foundation/math/math_utils.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/strings/str_list.h"
#include "physics/body.h"
#include "render/display_list.h"
#include "render/render_context.h"
#include "script/events/event_manager.h"
#include "world/portal_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// A floating object for the water's class filter: known by the physics objects' class name, with a
// body of its own (or none), radius 2.
class CFloater : public CActor {
public:
    // The rigid body may be null. Such a floater can still be tracked by a liquid, but there is
    // nothing for the buoyancy to push.
    explicit CFloater(dxBody* rigid) : body(rigid)
    {
        // 1.1547 is 2 / sqrt(3), so the half diagonal of this cube, sqrt(3) * 1.1547, comes to the
        // radius of 2 that the height sums in the tests rely on.
        setBoundingBox(CBoundingBox3D(CVector(-1.1547f, -1.1547f, -1.1547f), CVector(1.1547f, 1.1547f, 1.1547f)));
    }
    CEntityClassType* getClassType() const override { return &registryEntry; }
    dxBody* getODEBody(CVector* /*offset*/) override { return body; }

    static CEntityClassType registryEntry;
    dxBody* body;
};
// The name is the physics objects' but the parent is plain CActor, so a floater passes a check by
// class name without having the members of CPhysicsObjectBase.
CEntityClassType CFloater::registryEntry("CPhysicsObject", nullptr, nullptr, 1, &CActor::registryEntry,
                                         sizeof(CFloater));

// A physics object proper, which can be locked in place.
class CLockableObject : public CPhysicsObjectBase {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }

    static CEntityClassType registryEntry;
};
// Here the parent is the real physics base, so the object matches both by name and by descent, and
// its lock state can be read through its body.
CEntityClassType CLockableObject::registryEntry("CPhysicsObject", nullptr, nullptr, 1,
                                                &CPhysicsObjectBase::registryEntry, sizeof(CLockableObject));

// A character a local player moves.
class CWader : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    int getLocalPlayerIndex() const override { return 0; }
    // A fixed speed along x only, so the wading test can work out the stir by hand and expect
    // exactly nothing on the other axis.
    CVector getInertialVelocity() override { return CVector(3.0f, 0.0f, 0.0f); }

    static CEntityClassType registryEntry;
};
CEntityClassType CWader::registryEntry("CDARirovedev", nullptr, nullptr, 1, &CActor::registryEntry, sizeof(CWader));

// Only the first diffuse slot is filled and the material is unlit, which ties the drawn colour to
// the one-colour texture. The blend mode is left at 0 unless the material has to be laid over
// another.
SMaterialDesc flatMaterial(const char* texture, s32 blendMode = 0)
{
    SMaterialDesc material;
    material.diffuse[0] = texture;
    material.flags = CMaterialGen2::kFlagUnlit;
    material.blendMode = blendMode;
    return material;
}

// Length of the velocity at one grid point. It is zero only if both components are zero, so one
// comparison proves a point untouched.
float speedAt(const CFluidSurface& s, int k)
{
    return std::hypot(s.velocity[k].x, s.velocity[k].y);
}

}  // namespace

class FluidActorTest : public RenderTest {
protected:
    // The order matters: textures and materials are written before the material cache starts, and
    // the classes are registered before any test creates an actor by name. Derived fixtures call
    // this first, because their listeners need the event manager made here.
    void SetUp() override
    {
        RenderTest::SetUp();
        initScratchMemory();
        writeTexture("red.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFF0000u));
        writeTexture("blue.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFF0000FFu));
        writeTexture("green.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFF00FF00u));
        writeMaterial("red", flatMaterial("red"));
        writeMaterial("blue", flatMaterial("blue", CMaterialGen2::kBlendAlpha));
        writeMaterial("pool", flatMaterial("green"));
        startMaterialCache();
        ASSERT_TRUE(station_test::registerStationClasses());
        CFluids::initClass(gActorClassRegistry);
        CFluidActor::initClass(gActorClassRegistry);
        CMixingActor::initClass(gActorClassRegistry);
        bus = new cEventManager;
        // A fixed seed makes the random ripples that set-up puts on the surface the same in every
        // run.
        gRandomNumber = 12345;
    }

    // Takes things down in the reverse order of SetUp. Derived fixtures must have dropped their
    // liquids and listeners before calling this, since the event manager goes first.
    void TearDown() override
    {
        delete bus;
        station_test::unregisterStationClasses();
        CMaterialCache::kill();
        killScratchMemory();
        RenderTest::TearDown();
    }

    // A water with nothing to cache: no base pass, no reflection.
    static std::unique_ptr<CFluids> plainWater()
    {
        // Goes through the class's own create function, as the registry would, and then keeps the
        // result as the CFluids base the tests work with.
        std::unique_ptr<CFluids> water(static_cast<CFluids*>(CFluidActor::CreateFunc()));
        // The refusal and step-limit tests look for this name in the messages to see that the
        // right liquid is blamed.
        water->setName("sink");
        // With the reflection off, set-up needs no reflection map on disk. Tests of the other
        // passes switch on just the pass they need.
        water->isReflective = 0;
        return water;
    }

    // Runs set-up with a throwaway dependency list, for tests that care only about the result and
    // the error text. It may be called repeatedly on one actor, which is how the tests check that
    // set-up can be repeated.
    template <typename T>
    static bool setUp(T& actor, DynamicString& error)
    {
        CStrList dependencies;
        return actor.setup(error, dependencies);
    }

    cEventManager* bus = nullptr;
};

TEST_F(FluidActorTest, ClassesPropertiesAndNullObjectTexts)
{
    DynamicString error;
    EXPECT_EQ(gActorClassRegistry->createByClassName("CFluids", error), nullptr) << "the base is never placed";
    std::unique_ptr<CEntity> placed(gActorClassRegistry->createByClassName("CFluidActor", error));
    ASSERT_NE(placed, nullptr);
    EXPECT_TRUE(placed->isOfType("CFluids"));
    const CFluids& water = static_cast<const CFluids&>(*placed);
    EXPECT_EQ(water.flags & 5u, 5u);
    EXPECT_EQ(water.mDepth, 0.75f);
    EXPECT_EQ(water.mPressureRate, 13.0f);
    EXPECT_STREQ(water.mMaterialName, "church_water");
    EXPECT_STREQ(water.reflectionMap.name, "default_refmap.tga");

    // A class's property table starts with the ones inherited from CActor, so the liquids' own
    // properties begin at this index.
    const int base = CActor::registryEntry.propertyCount;
    const char* const waterTags[] = {"mSize",       "mDiffusionRate", "mDepth",         "mViscosity",    "mPressureRate",
                                     "mVelocityDragA", "mVelocityDragB", "mVelocityDragC", "mIterations",   "mSimPointsX",
                                     "mSimPointsZ", "circleFlag",     "mMaterialName",  "reflectionMap", "waterR",
                                     "waterG",      "waterB",         "opacity",        "isReflective",  "reflectivity",
                                     "basePassFlag", "autogenEnvMaps"};
    // Asserted before the loop, so that a shorter table stops the test instead of being read past
    // its end.
    ASSERT_EQ(CFluidActor::registryEntry.propertyCount, base + 22);
    for (int i = 0; i < 22; ++i) {
        EXPECT_STREQ(CFluidActor::registryEntry.properties[base + i].tag, waterTags[i]);
    }
    // The mixing actor also adds 22 of its own. Checking slots 12, 20 and 21 pins where its
    // material names begin and that the render mode comes last.
    ASSERT_EQ(CMixingActor::registryEntry.propertyCount, base + 22);
    EXPECT_STREQ(CMixingActor::registryEntry.properties[base + 12].tag, "mTopLayerMaterialName");
    EXPECT_STREQ(CMixingActor::registryEntry.properties[base + 20].tag, "mMaterialName7");
    EXPECT_STREQ(CMixingActor::registryEntry.properties[base + 21].tag, "mRenderMode");
    CMixingActor mix;
    EXPECT_STREQ(mix.mMaterialName[0], "mashedPotatoes");
    EXPECT_EQ(mix.mVelocityDragA, 1.1f);

    const char* const natives[][2] = {
        {"void CFluids::addToWaterDepth{@CFluids}(float)", "CFluids::addToWaterDepth - called on NULL object"},
        {"void CFluids::applyPerturbation{@CFluids}(float,float,float,vector)",
         "CFluids::applyPerturbation - called on NULL object"},
        {"void CFluids::applyRandomPerturbation{@CFluids}(float,float)",
         "CFluids::applyRandomPerturbation - called on NULL object"},
        {"void CMixingActor::setTransitionFactor{@CMixingActor}(float)",
         "CMixingActor::setTransitionFactor - called on NULL object"},
        {"void CMixingActor::addToWaterDepth{@CMixingActor}(float)",
         "CMixingActor::addToWaterDepth - called on NULL object"},
        {"void CMixingActor::applyPerturbation{@CMixingActor}(float,float,float,vector)",
         "CMixingActor::applyPerturbation - called on NULL object"},
        {"void CMixingActor::applyRandomPerturbation{@CMixingActor}(float,float)",
         "CMixingActor::applyRandomPerturbation - called on NULL object"},
    };
    for (const auto& entry : natives) {
        // The first word of a native's frame is the object's address, so an all-zero frame is a
        // call on a null object. The native has to answer with its text and not touch the object.
        u32 nullFrame[8] = {};
        EXPECT_EQ(station_test::callNative(entry[0], nullFrame), entry[1]);
    }
}

TEST_F(FluidActorTest, SetUpEvensTheGridIndexesItsCellsAndKeepsBuffersOfTheSameSize)
{
    std::unique_ptr<CFluids> water = plainWater();
    // An odd count is rounded up to the next even one, so 31 becomes 32. Viscosity and drag are
    // given values outside their range to show that set-up clamps them to 1 and 0.
    water->mSimPointsX = 31;
    water->mViscosity = 3.0f;
    water->mVelocityDragA = -1.0f;
    DynamicString error;
    ASSERT_TRUE(setUp(*water, error)) << static_cast<const char*>(error);
    EXPECT_EQ(water->mSimPointsX, 32);
    EXPECT_EQ(water->mViscosity, 1.0f);
    EXPECT_EQ(water->mVelocityDragA, 0.0f);
    const CFluidSurface& s = water->surface;
    // With 32 points in a row, the point below 0 is 32 and the one below 1 is 33. The cell is
    // therefore the triangles 0, 1, 32 and 32, 1, 33, which share the edge from 1 to 32.
    const u16 firstCell[6] = {0, 1, 32, 32, 1, 33};
    EXPECT_EQ(memcmp(s.indices, firstCell, sizeof firstCell), 0);
    // Both buffers must start on a 32-byte boundary, the size of a cache line on the console.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s.density) % 32, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s.vertexArrays[0]) % 32, 0u);
    // The default depth is 0.75 and the starting ripple is at most a tenth of it either way: 0.75
    // * 0.9 = 0.675 and 0.75 * 1.1 = 0.825.
    for (int k = 0; k < 32 * 32; ++k) {
        ASSERT_GE(s.density[k], 0.675f);
        ASSERT_LT(s.density[k], 0.825f);
    }
    // Rows run along z: the last point of the first row at the patch's +x edge, -z edge.
    EXPECT_NEAR(s.vertexArrays[0][31].x, 5.0f, 1e-5f);
    EXPECT_NEAR(s.vertexArrays[0][31].z, -5.0f, 1e-5f);
    // The box reaches 1 above the resting depth of 0.75, which leaves room for waves.
    EXPECT_EQ(water->lBoundingBox.max.y, 1.75f);
    EXPECT_EQ(water->lBoundingBox.min.x, -5.0f);

    // The address is remembered because equal contents would not prove anything: only the same
    // pointer shows that the second set-up kept the allocation.
    const float* const before = s.density;
    ASSERT_TRUE(setUp(*water, error));
    EXPECT_EQ(s.density, before) << "same grid, same buffers";
    // A changed row count does not fit the old buffers, so set-up has to allocate again and record
    // the new height.
    water->mSimPointsZ = 8;
    ASSERT_TRUE(setUp(*water, error));
    EXPECT_EQ(s.allocatedHeight, 8);
}

TEST_F(FluidActorTest, ACircleSqueezesTheCornersOntoTheInscribedCircle)
{
    std::unique_ptr<CFluids> water = plainWater();
    water->mSimPointsX = 8;
    water->mSimPointsZ = 8;
    water->circleFlag = 1;
    DynamicString error;
    ASSERT_TRUE(setUp(*water, error));
    const SVertex& corner = water->surface.vertexArrays[0][0];
    // Radius (w - 1) / 2 cells of 10 / 7 ft: the patch's half size.
    EXPECT_NEAR(std::hypot(corner.x, corner.z), 5.0f, 1e-4f);
    // A corner of the square lies sqrt(2) times the radius from the centre, so it is pulled in by
    // 1 / sqrt(2), the square root of 0.5.
    EXPECT_NEAR(water->surface.radialScale[0], std::sqrt(0.5f), 1e-5f);

    // An odd grid has a centre point, which keeps its place.
    CFluidSurface odd;
    // Works on a bare surface without an actor, because an actor's set-up would even the grid and
    // no centre point would be left.
    odd.allocMemory(3, 3, "test");
    odd.initFields(0.5f, 0.0f);
    odd.initVertices(CVector(2.0f, 0.0f, 2.0f), 1);
    // Point 4 is the middle of the 3 x 3 grid, at distance 0. No direction or ratio can be formed
    // there, so its scale has to be exactly 1.
    EXPECT_EQ(odd.radialScale[4], 1.0f);
    EXPECT_NEAR(odd.radialScale[1], 1.0f, 1e-6f) << "edge midpoints already lie on the circle";
}

TEST_F(FluidActorTest, NormalsTakeThePointItselfAtTheEdgesAndLeaveTheCornersAlone)
{
    const float heights[9] = {0, 0, 0, 0, 0.5f, 0, 0, 0, 0};
    SVertex vertices[9];
    for (SVertex& v : vertices) {
        // The 9s are marks no computed normal can have, so a corner that still holds them was
        // never written.
        v = SVertex{0, 0, 0, 9, 9, 9, 0, 0};
    }
    // The last argument is added to each height. A normal is the height difference across its
    // neighbours, with the point itself standing in for a neighbour beyond the edge.
    CFluidSurface::refreshHeightsAndNormals(heights, 3, 3, vertices, 2.0f);
    const struct {
        int k;
        float nx, ny, nz;
    } expected[] = {{0, 9, 9, 9},        {1, 0, 0.75f, -0.5f}, {3, -0.5f, 0.75f, 0}, {4, 0, 1, 0},
                    {5, 0.5f, 0.75f, 0}, {7, 0, 0.75f, 0.5f},  {8, 9, 9, 9}};
    for (const auto& e : expected) {
        EXPECT_NEAR(vertices[e.k].nx, e.nx, 1e-6f) << e.k;
        EXPECT_NEAR(vertices[e.k].ny, e.ny, 1e-6f) << e.k;
        EXPECT_NEAR(vertices[e.k].nz, e.nz, 1e-6f) << e.k;
    }
    EXPECT_EQ(vertices[0].y, 2.0f) << "corners still get their heights";
    EXPECT_EQ(vertices[4].y, 2.5f);

    // A slope steeper than 1 lies flat: normalised across, nothing up.
    const float steep[9] = {0, 0, 0, 0, 3, 0, 0, 0, 0};
    CFluidSurface::refreshHeightsAndNormals(steep, 3, 3, vertices, 0.0f);
    // The difference here is 0 - 3 = -3, for which 1 minus the square would be negative. The
    // upward part is held at 0 and the sideways part is scaled to length 1.
    EXPECT_NEAR(vertices[1].nz, -1.0f, 1e-3f);
    EXPECT_EQ(vertices[1].ny, 0.0f);
}

TEST_F(FluidActorTest, GridsThatCannotBeDrawnAreRefusedBeforeAnythingIsAllocated)
{
    // Zero and negative counts make no grid at all, while 300 x 300 is 90000 points, more than the
    // 65536 that 16-bit indices can reach.
    const int sizes[][2] = {{0, 32}, {32, -3}, {300, 300}};
    for (const auto& size : sizes) {
        std::unique_ptr<CFluids> water = plainWater();
        water->mSimPointsX = size[0];
        water->mSimPointsZ = size[1];
        DynamicString error;
        EXPECT_FALSE(setUp(*water, error));
        EXPECT_NE(strstr(error, "sink"), nullptr) << static_cast<const char*>(error);
        EXPECT_FALSE(water->hasGrids());
        // A liquid whose set-up failed has no buffers, yet it may still be processed. The call has
        // to return without reading them.
        water->process(0.1f);
        CMixingActor mix;
        mix.setName("bowl");
        mix.mSimPointsX = size[0];
        mix.mSimPointsZ = size[1];
        EXPECT_FALSE(setUp(mix, error));
        EXPECT_NE(strstr(error, "bowl"), nullptr);
        mix.process(0.1f);
    }
}

// A level's hand-written steps a frame are held to at least 1 and to what the evened grid may take,
// with one line naming the liquid; a value in range is kept without a word.
TEST_F(FluidActorTest, StepsAFrameAreHeldToWhatTheGridMayTakeAndSaidOnce)
{
    const struct {
        int iterations, x, z, held;
        const char* said;
    } cases[] = {
        {2147483647, 32, 32, 64, "mIterations = 2147483647 is held to 64: its liquid takes 1 to 64 steps a frame on its "
                                 "grid of 32 x 32 points"},
        {0, 32, 32, 1, "mIterations = 0 is held to 1"},
        {-7, 8, 8, 1, "mIterations = -7 is held to 1: its liquid takes 1 to 1024 steps"},
        {2, 255, 256, 1, "mIterations = 2 is held to 1: its liquid takes 1 to 1 steps a frame on its grid of 256 x 256"},
        {64, 32, 32, 64, nullptr},
        {1, 256, 256, 1, nullptr},
    };
    for (const auto& c : cases) {
        std::unique_ptr<CFluids> water = plainWater();
        CMixingActor mix;
        mix.setName("bowl");
        // A mix without a first material fails its set-up, so one is named although this test
        // draws nothing.
        mix.mMaterialName[0] = "red";
        const std::pair<CFluidPatchActor*, const char*> liquids[] = {{water.get(), "sink"}, {&mix, "bowl"}};
        for (const auto& [liquid, name] : liquids) {
            liquid->mIterations = c.iterations;
            liquid->mSimPointsX = c.x;
            liquid->mSimPointsZ = c.z;
            DynamicString error;
            // The message goes to the error stream, so the capture wraps set-up alone and has to
            // be read back before the next one starts.
            testing::internal::CaptureStderr();
            CStrList dependencies;
            EXPECT_TRUE(liquid->setup(error, dependencies)) << static_cast<const char*>(error);
            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_EQ(liquid->mIterations, c.held) << name << " " << c.iterations;
            // A null text marks the values already in range, including both ends of it, for which
            // set-up must stay silent.
            if (c.said == nullptr) {
                EXPECT_EQ(said, "") << name;
                continue;
            }
            // Searching backwards from position 0 matches only at the very start, so the table can
            // hold just the opening words of each message.
            EXPECT_EQ(said.rfind("Sizzlebrook: " + std::string(name) + ": " + c.said, 0), 0u) << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            // Set up again, the held value is the liquid's own.
            testing::internal::CaptureStderr();
            EXPECT_TRUE(liquid->setup(error, dependencies));
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        }
    }
}

TEST_F(FluidActorTest, DepthStaysWithinItsLimitsAndTheFactorIsClamped)
{
    std::unique_ptr<CFluids> water = plainWater();
    // The steps build on each other from the default 0.75: -5 stops at the floor of 0.01, adding
    // 0.3 gives 0.31, and adding 5 stops at the ceiling of 1.
    const float steps[][2] = {{-5.0f, 0.01f}, {0.3f, 0.31f}, {5.0f, 1.0f}};
    for (const auto& step : steps) {
        u32 frame[2] = {toAddress32(water.get()), 0};
        // The frame holds raw words, so the float's bits are copied in. An assignment would
        // convert -5.0 to an integer instead.
        memcpy(&frame[1], &step[0], 4);
        // An empty answer means the native ran without reporting an error.
        EXPECT_EQ(station_test::callNative("void CFluids::addToWaterDepth{@CFluids}(float)", frame), "");
        EXPECT_NEAR(water->mDepth, step[1], 1e-6f);
    }
    CMixingActor mix;
    mix.setTransitionFactor(1.5f);
    EXPECT_EQ(mix.transitionFactor, 1.0f);
    mix.setTransitionFactor(-0.5f);
    EXPECT_EQ(mix.transitionFactor, 0.0f);
}

TEST_F(FluidActorTest, MixingMaterialsLoadInOrderUpToTheFirstGap)
{
    CMixingActor mix;
    mix.setName("bowl");
    mix.mSimPointsX = mix.mSimPointsZ = 4;
    mix.mMaterialName[0] = "red";
    mix.mMaterialName[1] = "blue";
    // Slot 2 is left empty, so loading stops there: the count is 2 and slot 3 stays null even
    // though its material exists.
    mix.mMaterialName[3] = "pool";
    mix.mTopLayerMaterialName = "missing";
    DynamicString error;
    ASSERT_TRUE(setUp(mix, error)) << static_cast<const char*>(error);
    EXPECT_EQ(mix.materialCount, 2);
    EXPECT_EQ(mix.materials[3], nullptr);
    EXPECT_EQ(mix.topLayerMaterial, nullptr) << "a missing top layer does not fail the set-up";
    for (int k = 0; k < 16; ++k) {
        ASSERT_GE(mix.surface.density[k], 0.0f);
        ASSERT_LT(mix.surface.density[k], 0.5f);
    }
    mix.setTransitionFactor(0.7f);
    // Freeing also puts the transition factor back to 0, so a mix that is set up again starts from
    // its first material.
    mix.freeMemory();
    EXPECT_EQ(mix.materialCount, 0);
    EXPECT_EQ(mix.transitionFactor, 0.0f);

    // The set-up fails with the material cache's own reason, which names the material.
    mix.mMaterialName[0] = "missing";
    // Emptied so that the name found below can only have come from this failed set-up.
    error = "";
    EXPECT_FALSE(setUp(mix, error)) << "slot 1 is not tried after slot 0 failed";
    EXPECT_EQ(mix.materials[1], nullptr);
    EXPECT_NE(strstr(error, "missing"), nullptr) << static_cast<const char*>(error);
    // An empty first slot leaves the mix with no material to draw, and that is an error too,
    // unlike a gap further on.
    mix.mMaterialName[0] = "";
    EXPECT_FALSE(setUp(mix, error));
}

TEST_F(FluidActorTest, LayerChoiceFollowsTheTransitionFactor)
{
    const struct {
        int count;
        float t;
        int first;
        int second;
        // The factor is spread over count - 1 steps: 3 materials at 0.25 give 0.5, so layer 0 goes
        // to layer 1 half blended. At 0.5 the product is exactly 1, so layer 1 is first with blend
        // 0. At the end, second is held to the last layer rather than running past it.
        float blend;
    } cases[] = {{3, 0.25f, 0, 1, 0.5f}, {3, 0.5f, 1, 2, 0.0f}, {3, 1.0f, 2, 2, 0.0f},
                 {1, 0.7f, 0, 0, 0.0f},  {2, 0.4f, 0, 1, 0.4f}, {2, 1.0f, 1, 1, 0.0f}};
    for (const auto& c : cases) {
        const CMixingActor::SLayerChoice choice = CMixingActor::chooseLayers(c.count, c.t);
        EXPECT_EQ(choice.first, c.first) << c.count << " at " << c.t;
        EXPECT_EQ(choice.second, c.second) << c.count << " at " << c.t;
        EXPECT_NEAR(choice.blend, c.blend, 1e-6f) << c.count << " at " << c.t;
    }
}

TEST_F(FluidActorTest, ScriptPerturbationsStirTheCellTheyName)
{
    std::unique_ptr<CFluids> water = plainWater();
    water->mSimPointsX = water->mSimPointsZ = 10;
    // Ten points over 9 ft put them exactly 1 ft apart, so positions and grid points differ only
    // by an offset.
    water->mSize = CVector(9.0f, 0.0f, 9.0f);
    water->pos = CVector(10.0f, 0.0f, 10.0f);
    DynamicString error;
    ASSERT_TRUE(setUp(*water, error));
    CFluidSurface& s = water->surface;
    // Levels out the random ripple from set-up, so the changes below can be compared with known
    // values.
    for (int k = 0; k < 100; ++k) {
        s.density[k] = 0.5f;
    }
    // Rule B: the actor's own position is the grid point (5, 5).
    water->applyPerturbation(1.0f, 2.0f, -3.0f, CVector(10.0f, 0.0f, 10.0f));
    // The patch starts at 10 - 4.5 = 5.5, so the actor's position is 4.5 cells in and counts as 5
    // on both axes: 5 * 10 + 5 = 55.
    EXPECT_FLOAT_EQ(s.density[55], 1.0f);
    EXPECT_FLOAT_EQ(s.velocity[55].x, 2.0f);
    EXPECT_FLOAT_EQ(s.velocity[55].y, -3.0f);

    gRandomNumber = 99;
    const u32 state = gRandomNumber;
    water->applyRandomPerturbation(0.5f, 4.0f);
    // Rewinds the generator so the test can repeat the draws. They must come in the order the call
    // makes them, row, column and then amount, or the prediction is for another cell.
    gRandomNumber = state;
    const int row = static_cast<int>(randomNumber() % 10);
    const int column = static_cast<int>(randomNumber() % 10);
    const int k = row * 10 + column;
    // For a strength of 0.5 the amount runs from -0.5 up to 0.5.
    const float a = -0.5f + randomUnit();
    // The density is scaled by 1 + a, not added to. If the draw happens to hit cell 55, the
    // starting value is the 1.0 left there by the first stir.
    EXPECT_FLOAT_EQ(s.density[k], (k == 55 ? 1.0f : 0.5f) * (1.0f + a));
}

TEST_F(FluidActorTest, HurtAndQueriesMissEverythingButTheBoundingBox)
{
    std::unique_ptr<CFluids> water = plainWater();
    SDamageInfo damage;
    EXPECT_TRUE(water->getHurt(damage));
    EXPECT_TRUE(damage.handled);
    CCollisionInfo query;
    // Set to a nonzero value beforehand, so the 0 read afterwards shows that the query really
    // cleared it.
    query.context.userWord0 = 6;
    query.purpose = 5;
    EXPECT_FALSE(water->collideWithMe(query));
    EXPECT_EQ(query.context.userWord0, 0u);
}

// ---- Bodies in a level

class FluidBodiesTest : public FluidActorTest {
protected:
    // The level is loaded before the water is set up, and the surface is levelled afterwards,
    // because set-up leaves a ripple on it. With the patch at height 1 and a depth of 0.5, the
    // calm surface lies at 1.5.
    void SetUp() override
    {
        FluidActorTest::SetUp();
        registerPortalSetWithActors();
        DynamicString error;
        ASSERT_TRUE(loadSetBytes(gPortalSet, buildSetFile(kitchenFloor()), error)) << static_cast<const char*>(error);
        // A 10 x 10 ft patch at (20, 1, 20), resting height 0, depth 0.5.
        water = plainWater();
        water->mSize = CVector(10.0f, 0.0f, 10.0f);
        water->mDepth = 0.5f;
        water->mSimPointsX = water->mSimPointsZ = 10;
        water->pos = CVector(20.0f, 1.0f, 20.0f);
        ASSERT_TRUE(setUp(*water, error));
        calm();
        // Listening starts last and needs the event manager from the base fixture, so each test
        // counts splashes from zero.
        splashes = std::make_unique<station_test::Heard<CSplashEventData>>();
    }

    // Actors leave the level's tree before they are deleted, so it keeps no dangling pointers. The
    // water and the listener go before the base fixture deletes the event manager.
    void TearDown() override
    {
        for (CActor* actor : filed) {
            gPortalSet.removeActorFromBsp(actor);
            delete actor;
        }
        water.reset();
        splashes.reset();
        gPortalSet.unload();
        FluidActorTest::TearDown();
    }

    // Brings the whole 10 x 10 grid back to a flat 0.5 with no flow, which also wipes out any kick
    // left by earlier steps.
    void calm()
    {
        for (int k = 0; k < 100; ++k) {
            water->surface.density[k] = 0.5f;
            water->surface.velocity[k] = Vec2D{0.0f, 0.0f};
        }
    }

    // Takes ownership of the actor, which TearDown deletes. It is moved first, because the tree
    // files it by where it is at that moment.
    template <typename T>
    T* file(T* actor, const CVector& at)
    {
        move(actor, at);
        gPortalSet.putActorIntoBsp(actor);
        filed.push_back(actor);
        return actor;
    }

    // Moves only the actor's own position and bounds centre. The rigid body and the place in the
    // tree stay as they were, so the tests change what the liquid reads without running the
    // physics.
    static void move(CActor* actor, const CVector& at)
    {
        actor->pos = at;
        actor->wBoundsCenter = at;
    }

    // Finding bodies and floating them are called apart from process, so a test can check one half
    // without the simulation disturbing the surface.
    void detect() { water->surface.detectBodies(*water, water->mSize); }
    // Bodies are pushed towards 0.15 of the surface height. The mixing test passes 0.95 and true
    // here instead.
    void floatThem() { water->surface.floatBodies(*water, water->mSize, 0.15f, false); }

    // A member, so it outlives TearDown: the bodies still exist when the water lets go of them and
    // restores their gravity.
    CPhysicsScene scene;
    std::unique_ptr<CFluids> water;
    std::vector<CActor*> filed;
    std::unique_ptr<station_test::Heard<CSplashEventData>> splashes;
};

TEST_F(FluidBodiesTest, ADroppedObjectSplashesWhenFoundAndOnEachApproachFromAbove)
{
    dxBody* const body = scene.addBox(1, 1, 1, 2.0f, 20.0f, 1.3f, 20.0f);
    CFloater* const box = file(new CFloater(body), CVector(20.0f, 1.3f, 20.0f));
    water->process(1.0f / 30.0f);
    ASSERT_EQ(water->surface.trackedCount, 1);
    ASSERT_EQ(splashes->count(), 1);
    EXPECT_EQ(splashes->events[0].Location, box->pos);
    // In the water: weightless, pushed towards 0.15 of the surface height.
    EXPECT_EQ(BodyGetGravityScale(body), 0.0f);
    // The box sits 0.3 above the resting height while its target is about 0.15 * 0.5 = 0.075, so
    // the push is downwards.
    EXPECT_LT(body->force[1], 0.0f);

    calm();
    detect();
    EXPECT_EQ(splashes->count(), 1) << "a tracked body is not announced again";

    // Just above the surface and about to touch it: gravity back on and a splash where it will land.
    move(box, CVector(20.0f, 3.6f, 20.0f));
    // With radius 2 the object's lowest point is at 3.6 - 2 = 1.6, just 0.1 above the calm surface
    // at 1.5. At 8.0 it is at 6, too far for a splash.
    floatThem();
    EXPECT_EQ(BodyGetGravityScale(body), 1.0f);
    ASSERT_EQ(splashes->count(), 2);
    EXPECT_LT(splashes->events[1].Location.y, 1.5f);
    // Far above: no approach yet.
    move(box, CVector(20.0f, 8.0f, 20.0f));
    floatThem();
    EXPECT_EQ(splashes->count(), 2);
}

TEST_F(FluidBodiesTest, ALockedPhysicsObjectIsLeftAlone)
{
    CLockableObject* const object = file(new CLockableObject, CVector(20.0f, 1.3f, 20.0f));
    object->setBoundingBox(CBoundingBox3D(CVector(-1, -1, -1), CVector(1, 1, 1)));
    object->body = scene.addBox(1, 1, 1, 2.0f, 20.0f, 1.3f, 20.0f);
    // While the body is locked, detection passes it over without tracking it. Once unlocked, the
    // same object in the same place is picked up and announced.
    BodyLock(object->body);
    detect();
    EXPECT_EQ(water->surface.trackedCount, 0);
    BodyUnlock(object->body);
    detect();
    EXPECT_EQ(water->surface.trackedCount, 1);
    EXPECT_EQ(splashes->count(), 1);
    // The scene owns the body.
    object->body = nullptr;
}

TEST_F(FluidBodiesTest, AWadingPlayerStirsButIsNeverTracked)
{
    CWader* const wader = file(new CWader, CVector(20.0f, 1.2f, 20.0f));
    wader->setBoundingBox(CBoundingBox3D(CVector(-1, -1, -1), CVector(1, 1, 1)));
    // Run twice on purpose: the stir adds up from step to step, while a splash or an entry in the
    // list would show that the player was taken for a floating body.
    detect();
    detect();
    EXPECT_EQ(water->surface.trackedCount, 0);
    EXPECT_EQ(splashes->count(), 0);
    // 3 ft/s along x, cells of 10/9 ft: 2.7 cells/s spread over the points around rule A's (4.5, 4.5), twice.
    EXPECT_NEAR(water->surface.velocity[44].x, 2.0f * 2.7f * 0.25f, 1e-4f);
    EXPECT_EQ(water->surface.velocity[44].y, 0.0f);
}

TEST_F(FluidBodiesTest, AtMostAHundredBodiesAreTrackedAndTheRestAreLeftAlone)
{
    std::vector<std::unique_ptr<CFloater>> held;
    // Fills the list by hand. These floaters are not in the level's tree, so detection cannot find
    // them and the only newcomer is the one filed below.
    for (int i = 0; i < CFluidSurface::kMaxTracked; ++i) {
        held.emplace_back(new CFloater(nullptr));
        held.back()->pos = CVector(20.0f, 1.3f, 20.0f);
        water->surface.tracked[i].actor = CEntityHandle<CActor>(held.back().get());
    }
    water->surface.trackedCount = CFluidSurface::kMaxTracked;
    file(new CFloater(scene.addBox(1, 1, 1, 2.0f, 20.0f, 1.3f, 20.0f)), CVector(20.0f, 1.3f, 20.0f));
    detect();
    EXPECT_EQ(water->surface.trackedCount, CFluidSurface::kMaxTracked);
    EXPECT_EQ(splashes->count(), 0);
    // The full list is checked before the newcomer disturbs anything, so the surface stays
    // perfectly still as well as silent.
    for (int k = 0; k < 100; ++k) {
        ASSERT_EQ(speedAt(water->surface, k), 0.0f) << "no kick for the 101st";
    }
    // Bodies without a rigid body are tracked but get nothing from the buoyancy.
    floatThem();
    EXPECT_EQ(water->surface.tracked[0].speedFactor, 0.0f);

    // Gone bodies leave the list, the others keep their order.
    CActor* const third = held[2].get();
    // Deleting an actor empties the handles to it. The next float step drops those entries and
    // closes the gap, so the third floater moves to the front.
    held[0].reset();
    held[1].reset();
    floatThem();
    EXPECT_EQ(water->surface.trackedCount, CFluidSurface::kMaxTracked - 2);
    EXPECT_EQ(water->surface.tracked[0].actor.ptr(), third);
}

TEST_F(FluidBodiesTest, ABodyTakenOutBesideTheWaterFallsAgainAndIsLetGo)
{
    dxBody* const body = scene.addBox(1, 1, 1, 2.0f, 20.0f, 1.3f, 20.0f);
    CFloater* const egg = file(new CFloater(body), CVector(20.0f, 1.3f, 20.0f));
    detect();
    floatThem();
    ASSERT_EQ(BodyGetGravityScale(body), 0.0f);
    // Lifted high over the water it still belongs to it.
    move(egg, CVector(20.0f, 8.0f, 20.0f));
    floatThem();
    EXPECT_EQ(water->surface.trackedCount, 1);

    // Put down on the floor 21 ft away, below the water's height.
    move(egg, CVector(41.0f, 0.5f, 20.0f));
    // Clears what the earlier float steps added, so any upward or downward force found below could
    // only come from the step after the move.
    BodySetForce(body, 0.0f, 0.0f, 0.0f);
    floatThem();
    EXPECT_EQ(water->surface.trackedCount, 0);
    EXPECT_EQ(BodyGetGravityScale(body), 1.0f);
    EXPECT_EQ(body->force[1], 0.0f) << "not pulled towards the water's height";
}

TEST_F(FluidBodiesTest, ALiquidClearedSwitchedOffOrDeletedGivesItsBodiesTheirWeightBack)
{
    // Each way runs on the same water in turn. Deleting it has to come last, because nothing is
    // left to process afterwards.
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"set up again", [this] {
             DynamicString error;
             ASSERT_TRUE(setUp(*water, error)) << static_cast<const char*>(error);
         }},
        {"switched off", [this] { water->onEnabled(false); }},
        {"deleted", [this] { water.reset(); }},
    };
    for (const auto& [name, letGo] : ways) {
        SCOPED_TRACE(name);
        dxBody* const body = scene.addBox(1, 1, 1, 2.0f, 20.0f, 1.3f, 20.0f);
        file(new CFloater(body), CVector(20.0f, 1.3f, 20.0f));
        water->process(1.0f / 30.0f);
        ASSERT_EQ(BodyGetGravityScale(body), 0.0f);
        letGo();
        EXPECT_EQ(BodyGetGravityScale(body), 1.0f);
        // The pointer is null after the last way, when only the body itself can still be checked.
        if (water != nullptr) {
            EXPECT_EQ(water->surface.trackedCount, 0);
        }
        // Every round removes its own floater, so the next one starts with a single body in the
        // level and an empty list to count from.
        gPortalSet.removeActorFromBsp(filed.back());
        delete filed.back();
        filed.pop_back();
    }
}

TEST_F(FluidBodiesTest, TheMixingActorPushesEveryFrameTowardsJustBelowItsSurface)
{
    CMixingActor mix;
    mix.mSize = CVector(10.0f, 0.0f, 10.0f);
    mix.mDepth = 0.5f;
    mix.mSimPointsX = mix.mSimPointsZ = 10;
    mix.pos = CVector(20.0f, 1.0f, 20.0f);
    mix.mMaterialName[0] = "red";
    DynamicString error;
    ASSERT_TRUE(setUp(mix, error)) << static_cast<const char*>(error);
    // Set-up gives a mix its own random ripple, and the force worked out below needs a surface of
    // exactly 0.5.
    for (int k = 0; k < 100; ++k) {
        mix.surface.density[k] = 0.5f;
    }
    dxBody* const body = scene.addBox(1, 1, 1, 2.0f, 20.0f, 1.3f, 20.0f);
    CFloater* const box = file(new CFloater(body), CVector(20.0f, 1.3f, 20.0f));
    // The fixture's water lies in the same place but is not stepped in this test, so the body
    // answers to the mix alone.
    mix.surface.detectBodies(mix, mix.mSize);
    ASSERT_EQ(mix.surface.trackedCount, 1);
    // At 0.95 of the surface: F = 2.5 * (0.475 - 0.4725) is tiny but still applied.
    move(box, CVector(20.0f, 1.4725f, 20.0f));
    mix.surface.floatBodies(mix, mix.mSize, 0.95f, true);
    // The force comes to 2.5 * 0.0025 = 0.00625. The tolerance of 0.0001 is far below that, so a
    // push skipped for being too small would fail here.
    EXPECT_NEAR(body->force[1], 2.5f * (0.95f * 0.5f - 0.4725f), 1e-4f);
}

// ---- Drawing

class FluidDrawTest : public FluidActorTest {
protected:
    void SetUp() override
    {
        FluidActorTest::SetUp();
        CMini3D::setValidStates();
        CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
        g_DrawWater = true;
        g_DrawWaterReflection = true;
        list.reset();
    }

    // The two drawing switches are globals that tests turn off, so they are put back for whatever
    // runs next, even after a failed check.
    void TearDown() override
    {
        g_DrawWater = true;
        g_DrawWaterReflection = true;
        FluidActorTest::TearDown();
    }

    // Stood up to face the camera 30 ft ahead, 10 x 10 ft.
    template <typename T>
    static void placeFacingCamera(T& actor)
    {
        // The patch lies flat in x and z, so a quarter turn about x, pi / 2, stands it upright in
        // front of the camera at the origin.
        actor.warpToEulerAngles(CVector(0.0f, 0.0f, 30.0f), CEulerAngles(1.5707964f, 0.0f, 0.0f));
    }

    // Plays the list by calling each node's callback in list order, with fresh info that points at
    // the node. Drawing happens only here, so adding and drawing can be checked separately.
    void drawAll()
    {
        for (int i = 0; i < list.getNodeCount(); ++i) {
            SDisplayListCallbackInfo info = {};
            info.reset();
            info.node = list.getNode(i);
            info.node->callback(&info);
        }
    }

    CDisplayList list;
};

TEST_F(FluidDrawTest, AMaterialBasePassShowsWhereThePatchIs)
{
    std::unique_ptr<CFluids> water = plainWater();
    // Value 3 draws the base pass with the named material, while the animation test uses 1 for the
    // numbered water textures.
    water->basePassFlag = 3;
    water->opacity = 1.0f;
    water->mMaterialName = "pool";
    DynamicString error;
    ASSERT_TRUE(setUp(*water, error)) << static_cast<const char*>(error);
    placeFacingCamera(*water);
    ASSERT_TRUE(water->addToDisplayList(list));
    drawAll();
    EXPECT_TRUE(colourAt(320, 240, 0x008000, 40)) << "the lit green material";
    EXPECT_TRUE(colourAt(20, 20, 0x000000, 4)) << "nothing outside the patch";
}

TEST_F(FluidDrawTest, NothingIsAddedOrDrawnWhenTheWaterIsHiddenOrSwitchedOff)
{
    std::unique_ptr<CFluids> water = plainWater();
    water->basePassFlag = 3;
    water->opacity = 1.0f;
    water->mMaterialName = "pool";
    DynamicString error;
    ASSERT_TRUE(setUp(*water, error));
    placeFacingCamera(*water);
    water->mCurrentAlpha = 0.0f;
    EXPECT_FALSE(water->addToDisplayList(list));
    water->mCurrentAlpha = 1.0f;
    // In this lighting mode the water refuses to join the list, just as it does when fully
    // transparent, so no node may have been added by either attempt.
    list.renderOptions.lightingMode = 3;
    EXPECT_FALSE(water->addToDisplayList(list));
    EXPECT_EQ(list.getNodeCount(), 0);
    list.renderOptions.lightingMode = 0;

    // The switch does not keep the water off the list. It takes effect when the node is drawn,
    // which is why adding still succeeds.
    g_DrawWater = false;
    ASSERT_TRUE(water->addToDisplayList(list));
    drawAll();
    EXPECT_TRUE(colourAt(320, 240, 0x000000, 4));

    // No base pass and no reflection: still simulated, nothing drawn.
    g_DrawWater = true;
    water->basePassFlag = 0;
    // Removes the node from the previous step, so the black screen is the result of the new node
    // alone.
    list.reset();
    ASSERT_TRUE(water->addToDisplayList(list));
    drawAll();
    EXPECT_TRUE(colourAt(320, 240, 0x000000, 4));
}

TEST_F(FluidDrawTest, TheLastAnimationTextureShowsForOneFrame)
{
    for (int n = 0; n < CFluids::kAnimationTextures; ++n) {
        char name[32];
        snprintf(name, sizeof name, "water/water%02d.tex", n);
        // Only texture 15 is red and the others are blue, so the colour on screen tells whether
        // the last one is in use.
        writeTexture(name, solidTexture(kTextureTypeGC32Bit, 8, 8, 0, n == 15 ? 0xFFFF0000u : 0xFF0000FFu));
    }
    std::unique_ptr<CFluids> water = plainWater();
    water->basePassFlag = 1;
    DynamicString error;
    ASSERT_TRUE(setUp(*water, error)) << static_cast<const char*>(error);
    std::vector<int> frames;
    for (int f = 0; f < 33; ++f) {
        water->process(1.0f / 30.0f);
        // Each texture lasts two counts of the animation frame, so halving the count gives the
        // texture's number.
        frames.push_back(water->animationFrame / 2);
    }
    EXPECT_EQ(std::count(frames.begin(), frames.begin() + 31, 15), 1);
    // After 30 steps the counter is at 30, and 30 / 2 = 15. The next step wraps it round, so the
    // count 31 never shows and the last texture gets one frame instead of two.
    EXPECT_EQ(frames[29], 15);
    EXPECT_EQ(frames[30], 0);

    // Drawn at an eighth of its strength: frame 30 tints red, frame 28 blue.
    placeFacingCamera(*water);
    const int drawnFrames[2] = {30, 28};
    for (int frame : drawnFrames) {
        // Clears colour and depth to the far value before each picture. Otherwise the second faint
        // tint would be blended over the first.
        sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
        water->animationFrame = frame;
        list.reset();
        ASSERT_TRUE(water->addToDisplayList(list));
        drawAll();
        const sdk::gx::Pixel p = at(320, 240);
        EXPECT_EQ(p.r > p.b, frame == 30) << frame << ": " << int(p.r) << " " << int(p.b);
        // Needed for the blue case: on a black pixel red is not greater than blue either, so the
        // check above would pass with nothing drawn.
        EXPECT_GT(std::max(p.r, p.b), 0);
    }
}

TEST_F(FluidDrawTest, TheReflectionPassAddsTheMapUnlessSwitchedOff)
{
    // The water's default map is named with a .tga ending, and this .tex file is the one that
    // set-up finds for it.
    writeTexture("default_refmap.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFF0000u));
    std::unique_ptr<CFluids> water = plainWater();
    water->isReflective = 1;
    water->reflectivity = 1.0f;
    DynamicString error;
    ASSERT_TRUE(setUp(*water, error)) << static_cast<const char*>(error);
    placeFacingCamera(*water);
    // Drawing with the switch off first shows a black screen, so the red seen afterwards can only
    // come from the reflection pass.
    g_DrawWaterReflection = false;
    ASSERT_TRUE(water->addToDisplayList(list));
    drawAll();
    EXPECT_TRUE(colourAt(320, 240, 0x000000, 4));
    g_DrawWaterReflection = true;
    list.reset();
    ASSERT_TRUE(water->addToDisplayList(list));
    drawAll();
    const sdk::gx::Pixel p = at(320, 240);
    EXPECT_GT(p.r, 40);
    EXPECT_EQ(p.b, 0);
}

TEST_F(FluidDrawTest, TheMixShowsTheSecondMaterialOverTheFirstAtTheBlend)
{
    CMixingActor mix;
    mix.mMaterialName[0] = "red";
    mix.mMaterialName[1] = "blue";
    DynamicString error;
    ASSERT_TRUE(setUp(mix, error)) << static_cast<const char*>(error);
    placeFacingCamera(mix);
    mix.setTransitionFactor(0.4f);
    ASSERT_TRUE(mix.addToDisplayList(list));
    drawAll();
    // Two materials at 0.4 blend by 0.4: red keeps 0.6 * 255 = 153, or 0x99, and blue gets 0.4 *
    // 255 = 102, or 0x66.
    EXPECT_TRUE(colourAt(320, 240, 0x990066, 40));

    // One material: drawn whole, then again at opacity 0.
    mix.mMaterialName[1] = "";
    // The material names are read during set-up, so clearing the second one has no effect on the
    // picture until this runs again.
    ASSERT_TRUE(setUp(mix, error));
    placeFacingCamera(mix);
    list.reset();
    ASSERT_TRUE(mix.addToDisplayList(list));
    drawAll();
    EXPECT_TRUE(colourAt(320, 240, 0xFF0000, 40));
}

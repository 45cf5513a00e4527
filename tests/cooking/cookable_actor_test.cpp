// Food that cooks per vertex: the heat-source list, set-up of its looks and buffers, the heating
// weights, the threshold walk and the vertex colours written into the skinned packet, the kitchen
// clock and the pause, drawing through the display list with the skinning hook, and the bone
// simulation controls. The food is the writer's skinned quad: six vertices from y = 1 to y = 3.
#include "tests/cooking/station_test_support.h"
#include "tests/render/render_fixture.h"

#include "anim/deformable_model.h"
#include "anim/skeletal_system.h"
#include "anim/softbody.h"
#include "cooking/food/cookable_actor.h"
#include "cooking/stations/clock.h"
#include "entity/prop.h"
#include "game/game_base.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/strings/str_list.h"
#include "physics/joint_kinds.h"
#include "physics/world.h"
#include "render/display_list.h"
#include "render/gx/wiirend_geometry.h"
#include "render/render_context.h"
#include "script/events/event_manager.h"
#include "tools/lib/anim/bfm_writer.h"
#include "tools/lib/model/model_source.h"
#include "ui/screens/screen_game_hooks.h"
#include "ui/screens/screen_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Unlit, so that a drawn pixel depends on the texture and the vertex colour alone and can be
// compared with a plain colour. The vertex-alpha flag lets the alpha that cooking writes into the
// packet act on the look. A look fades over the one behind it only with the alpha blend mode; the
// default of 0 is kept for looks that lie underneath.
SMaterialDesc lookMaterial(const char* texture, s32 blendMode = 0)
{
    SMaterialDesc material;
    material.diffuse[0] = texture;
    material.flags = CMaterialGen2::kFlagUnlit | CMaterialGen2::kFlagVertexAlpha;
    material.blendMode = blendMode;
    return material;
}

// State for the two hook functions below. The hooks are plain function pointers without a context
// argument, so what they answer has to live at file scope.
cScreenManager* sScreens = nullptr;
bool sPaused = false;

cScreenManager* screens()
{
    return sScreens;
}

bool paused()
{
    return sPaused;
}

}  // namespace

// Owns a game whose actor list holds the foods and sources a test makes, and writes the models and
// looks they load. Its helpers reach cooking by two roads: cookPass calls cook() directly with
// invented heights, while drawInAView goes through a display list, the skinning hook and the real
// vertex heights.
class CookableActorTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        initScratchMemory();
        // The one look that is not white: a green pixel on the screen therefore means that "done"
        // shows through.
        writeTexture("green.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFF00FF00u));
        writeMaterial("skin", lookMaterial("white"));
        writeMaterial("raw", lookMaterial("white", CMaterialGen2::kBlendAlpha));
        writeMaterial("done", lookMaterial("green"));
        writeMaterial("burnt", lookMaterial("white"));
        startMaterialCache();
        initSkeletalSystem();
        folder.write("skeletal/rig.skb", buildSkeletonFile(twoBoneSkeleton()));
        SBfmDesc quad = skinnedQuad(0xFFFFFFFF);
        quad.materials = {buildMaterialNameRecord("skin")};
        folder.write("skeletal/food.bfm", buildBfmFile(quad));
        // Two meshes on the same spot, one per part: "body" (0) and "hand" (1).
        SBfmDesc pair = quad;
        // Both packets have the same six vertices, and the food numbers its vertices across
        // meshes: 0 to 5 belong to the first packet and 6 to 11 to the second.
        pair.packets.push_back(pair.packets[0]);
        pair.packets[0].parts = {0};
        pair.packets[1].parts = {1};
        folder.write("skeletal/pair.bfm", buildBfmFile(pair));
        // Fifty meshes more than one draw can take. The resize comes after the "food" and "pair"
        // files are built, so those keep their one and two packets.
        quad.packets.resize(CCookableActor::kMaxDrawnPackets + 50, quad.packets[0]);
        folder.write("skeletal/platter.bfm", buildBfmFile(quad));
        ASSERT_TRUE(station_test::registerStationClasses());
        CCinematicSkeletonModel::initClass(gActorClassRegistry);
        CCookableActor::initClass(gActorClassRegistry);
        CookableActor::initClass();
        ClearHeatSources();
    }

    void TearDown() override
    {
        // The source list and the hooks are globals that outlive the fixture. Left filled, they
        // would point the next test at actors and screens of this one.
        ClearHeatSources();
        gScreenGameHooks.screenManager = nullptr;
        gScreenGameHooks.gamePaused = nullptr;
        // The loop ends because deleting an actor also takes it off the game's list. It runs
        // before the classes, the skeletal system and the material cache go, as the foods still
        // hold models and materials from them.
        while (game.firstActor != nullptr) {
            delete game.firstActor;
        }
        station_test::unregisterStationClasses();
        killSkeletalSystem();
        CMaterialCache::kill();
        killScratchMemory();
        RenderTest::TearDown();
    }

    // A food on the quad with the looks given; thresholds 10 then 20 unless the test sets others.
    CCookableActor* makeFood(std::vector<const char*> looks, bool expectSetUp = true, const char* model = "food")
    {
        CCookableActor* const food = new CCookableActor;
        food->modelInstance.setModelName(model);
        for (int k = 0; k < CCookableActor::kMaxLooks; ++k) {
            // All the slots are written, the unused ones with an empty name, because a new food
            // already names a look in slot 0. Names past the given list would otherwise depend on
            // the constructor's defaults.
            food->mMaterialName[k] = k < static_cast<int>(looks.size()) ? looks[k] : "";
        }
        // The thresholds are widths of successive stages, not totals: 10 units fade look 0 out,
        // and the next 20 fade look 1, which is gone at 30. The other five stay at 0 and are left
        // for setup() to raise.
        food->mHeatUnits[0] = 10.0f;
        food->mHeatUnits[1] = 20.0f;
        // From here the game's list owns the food, so a test must not delete it; TearDown does,
        // also when setup() has failed.
        game.addActorToList(food);
        DynamicString error;
        CStrList warnings;
        EXPECT_EQ(food->setup(error, warnings), expectSetUp) << static_cast<const char*>(error);
        return food;
    }

    CActor* source(const CVector& at, float degrees)
    {
        CActor* const actor = new CProp;
        actor->pos = at;
        // The list owns the source too. A test may still delete one early, since deletion unlinks
        // it, and the heat list then has to cope with the vanished actor.
        game.addActorToList(actor);
        SetHeatSource(actor, degrees);
        return actor;
    }

    static CBonePacket& packetOf(CCookableActor& food, int mesh = 0)
    {
        return food.modelInstance.getModelPtr()->getLod(0).packets[mesh];
    }

    // The food 30 ahead of the camera with a source of 10 degrees level with its top edge, and one
    // frame's heating step of a second.
    void standBeforeTheCamera(CCookableActor& food)
    {
        // Moving the root bone moves the drawn vertices but not the actor. The reach of a source
        // is measured from the actor, still at the origin, so the source at (0, 3, 0) is 3 feet
        // away and heats, although the quad is drawn 30 units off.
        food.modelInstance.setBoneOrgInBodySpace(0, CVector(0, 0, 30));
        source(CVector(0, 3, 0), 10.0f);
        // Set by hand because no process() has run yet. A draw spends this step, so a second draw
        // without a process() between them heats nothing.
        food.m_heatTimeStep = 1.0f;
        CMini3D::setValidStates();
        CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
        CMini3D::setLightEnable(0);
    }

    // One view's draw of the food: its node added to a display list of its own and drawn.
    static void drawInAView(CCookableActor& food)
    {
        // A fresh list for each call keeps the views apart: the food's node is the last one added,
        // and its data lives in this list's arena until the function returns.
        CDisplayList list;
        list.reset();
        ASSERT_TRUE(food.addToDisplayList(list));
        SDisplayListCallbackInfo info = {};
        info.reset();
        info.node = list.getNode(list.getNodeCount() - 1);
        // This one call runs the passes of all the looks, with look 0 last. That is why the
        // packet's colours hold the alpha of look 0 after a draw.
        info.node->callback(&info);
    }

    // One packet's pass of the look, with the skinned heights given for the six vertices.
    static void cookPass(CCookableActor& food, int look, const std::vector<float>& heights)
    {
        // Six floats for a vertex, with the height in the second one. The rest stay zero, as
        // cooking reads the heights and the tests need no other coordinate.
        std::vector<float> skinned(heights.size() * 6, 0.0f);
        for (size_t i = 0; i < heights.size(); ++i) {
            skinned[i * 6 + 1] = heights[i];
        }
        // cook() acts for the food named here and for no other, and it counts vertices and packets
        // on from the counters. They are set to zero so that the pass starts at the first vertex
        // of the first mesh.
        CCookableActor::sCurrentFood = &food;
        food.m_drawLook = look;
        food.m_vertexCounter = 0;
        food.m_packetCounter = 0;
        // Unlike a draw, a direct pass does not spend m_heatTimeStep: passes of look 0 in a row
        // each add the full step's heat again.
        food.cook(packetOf(food).data, skinned.data(), static_cast<int>(heights.size()));
        CCookableActor::sCurrentFood = nullptr;
    }

    // The colour bytes of a vertex in the packet's colour stream.
    static std::vector<int> colourOfVertex(CCookableActor& food, int vertex, int mesh = 0)
    {
        const u8* const data = packetOf(food, mesh).data;
        const SGCPacketHeader& header = *reinterpret_cast<const SGCPacketHeader*>(data);
        // The vertex data starts after the header and the display list, and the colour is at the
        // front of each stride. The bytes are read from the live packet, so they show the look
        // written last; index 3 is the alpha.
        const u8* c = data + SGCPacketHeader::kHeaderBytes + header.displayListSize() + vertex * header.stride();
        return {c[0], c[1], c[2], c[3]};
    }

    static std::vector<int> alphas(const CCookableActor& food, int vertex)
    {
        // These are the food's stored alphas, one for each loaded look. They can differ from the
        // packet, which carries the alpha of a single look at a time.
        std::vector<int> out;
        for (int k = 0; k < food.m_materialCount; ++k) {
            out.push_back(food.getAlpha(k, vertex));
        }
        return out;
    }

    CGameBase game;
};

TEST_F(CookableActorTest, HeatSourcesAreReplacedByActorAppendedOtherwiseAndNullIsIgnored)
{
    CActor* const burner = source(CVector(1, 0, 0), 100.0f);
    source(CVector(2, 0, 0), 50.0f);
    SetHeatSource(burner, 300.0f);
    SetHeatSource(nullptr, 7.0f);
    // Three calls with an actor but two entries: the second call for the burner changed its
    // degrees in place and kept its position in the list, so index 0 is still the burner.
    ASSERT_EQ(sHeatSources.n(), 2);
    EXPECT_EQ(sHeatSources[0].source.ptr(), burner);
    EXPECT_EQ(sHeatSources[0].degrees, 300.0f);
    EXPECT_EQ(sHeatSources[1].degrees, 50.0f);
    ClearHeatSources();
    EXPECT_EQ(sHeatSources.n(), 0);

    // The globals as scripts reach them.
    u32 frame[2] = {toAddress32(burner), 0};
    const float degrees = 120.0f;
    // The frame is made of 32-bit words, so the float goes in by its bits. An assignment would
    // convert 120.0 to the integer 120, which reads back as a tiny float.
    memcpy(&frame[1], &degrees, 4);
    EXPECT_EQ(station_test::callNative("void SetHeatSource(@CActor,float)", frame), "");
    ASSERT_EQ(sHeatSources.n(), 1);
    EXPECT_EQ(sHeatSources[0].degrees, 120.0f);
    EXPECT_EQ(station_test::callNative("void ClearHeatSources()", frame), "");
    EXPECT_EQ(sHeatSources.n(), 0);
}

TEST_F(CookableActorTest, ClassRecordPropertiesAndNullObjectTexts)
{
    const CEntityClassType& type = CCookableActor::registryEntry;
    EXPECT_EQ(type.version, 1);
    const int base = CCinematicSkeletonModel::registryEntry.propertyCount;
    // Sixteen properties: one distance scale, eight look names and seven thresholds. The last look
    // has no threshold, as there is nothing after it to fade into.
    ASSERT_EQ(type.propertyCount, base + 16);
    const char* const tags[] = {"mHeatDistScale", "mMaterialName0", "mHeatUnits0", "mMaterialName1", "mHeatUnits1",
                                "mMaterialName2", "mHeatUnits2",    "mMaterialName3", "mHeatUnits3", "mMaterialName4",
                                "mHeatUnits4",    "mMaterialName5", "mHeatUnits5",    "mMaterialName6", "mHeatUnits6",
                                "mMaterialName7"};
    for (int i = 0; i < 16; ++i) {
        EXPECT_STREQ(type.properties[base + i].tag, tags[i]);
    }
    CCookableActor fresh;
    EXPECT_STREQ(fresh.mMaterialName[0], "mashedPotatoes");
    EXPECT_TRUE(fresh.mMaterialName[7].isEmpty());
    EXPECT_EQ(fresh.mHeatUnits[6], 0.0f);
    EXPECT_EQ(fresh.GetAverageHeatUnits(), 0.0f) << "no model, no vertices";

    const char* const declarations[][2] = {
        {"void CCookableActor::setClock{@CCookableActor}(@CClock)", "CCookableActor::setClock - called on NULL object"},
        {"float CCookableActor::GetAverageHeatUnits{@CCookableActor}()",
         "CCookableActor::GetAverageHeatUnits - called on NULL object"},
        {"void CCookableActor::SetAverageHeatUnits{@CCookableActor}(float)",
         "CCookableActor::SetAverageHeatUnits - called on NULL object"},
        {"void CCookableActor::SetCookThickness{@CCookableActor}(float)",
         "CCookableActor::SetCookThickness - called on NULL object"},
        {"void CCookableActor::setJointConstraints{@CCookableActor}(float,float,float)",
         "CCookableActor::setJointConstraints - called on NULL object"},
        {"void CCookableActor::startBoneSim{@CCookableActor}()", "CCookableActor::startBoneSim - called on NULL object"},
        {"void CCookableActor::stopBoneSim{@CCookableActor}()", "CCookableActor::stopBoneSim - called on NULL object"},
    };
    for (const auto& entry : declarations) {
        // Word 0 is the object and the zeros make it null. Four words also cover the longest of
        // these calls, an object and three floats.
        u32 nullFrame[4] = {};
        EXPECT_EQ(station_test::callNative(entry[0], nullFrame), entry[1]);
    }
}

TEST_F(CookableActorTest, SetUpLoadsContiguousLooksRaisesZeroThresholdsAndCopiesMeshMaterials)
{
    // No material was written for "gone", so loading stops at slot 2 and "burnt" in slot 3 is not
    // reached.
    CCookableActor* const food = makeFood({"raw", "done", "gone", "burnt"});
    EXPECT_EQ(food->m_materialCount, 2) << "a missing look ends the list even with a later one named";
    EXPECT_NE(food->getLookMaterial(1), nullptr);
    EXPECT_EQ(food->getLookMaterial(3), nullptr);
    EXPECT_EQ(food->mHeatUnits[0], 10.0f);
    // The unused thresholds came in as 0 and are raised to 1, which leaves no stage of the walk
    // with a width of zero. The 10 given for slot 0 is kept.
    EXPECT_EQ(food->mHeatUnits[2], 1.0f);
    EXPECT_EQ(food->mHeatUnits[6], 1.0f);
    ASSERT_EQ(food->getVertexCount(), 6);
    EXPECT_EQ(food->m_meshCount, 1);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(food->m_alpha[k]) % 32, 0u);
        // Each vertex starts opaque in all the looks. An unheated food thus shows look 0, which
        // covers the ones behind it.
        EXPECT_EQ(food->getAlpha(k, 5), 255);
        // Each look has its own copy of each mesh's material, so that a pass can put the look on
        // it without touching the material the model holds. The name shows that the copy was made
        // from the mesh's material, not from the look's.
        CMaterial* const copy = food->getMeshMaterialCopy(k, 0);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, food->modelInstance.getModelPtr()->getMaterial(0)) << "a private copy";
        EXPECT_STREQ(copy->getDisplayName(), "skin");
    }
    EXPECT_EQ(food->m_meshMaterials[2], nullptr);
    EXPECT_EQ(food->GetAverageHeatUnits(), 0.0f);

    // Look 0 is the only one a food can't do without: set-up fails when its name is empty or has
    // no material, even if a later slot names a good one.
    makeFood({""}, false);
    makeFood({"gone", "raw"}, false);
}

TEST_F(CookableActorTest, HeatIsWeightedByTheHeightGapToTheSource)
{
    const struct {
        float thickness;
        float height;
        float weight;
        // Weights of 0.01 or less add nothing.
        bool heats;
    } cases[] = {
        {1.0f, 0.5f, 1.0f, true},          {1.0f, -0.99f, 1.0f, true},
        {1.0f, 2.75f, 1.0f / 144.0f, false}, {1.0f, 1.0f, 0.04f, true},
        {0.5f, 0.25f, 1.0f, true},         {0.5f, 0.75f, 0.5f / 16.0f, true},
        {3.0f, 2.9f, 1.0f, true},          {0.5f, 1.0f, 0.5f / (16.0f * 1.25f * 1.25f), true},
    };
    CCookableActor* const food = makeFood({"raw", "done"});
    // The source's height in the food's frame is its offset along the food's y axis: 0 here.
    source(CVector(1, 0, 0), 10.0f);
    for (const auto& c : cases) {
        // Inside the thickness the weight is 1. From the thickness outwards it is thickness / (4 *
        // gap + 1)^2: a gap of 1 at thickness 1 gives 1/25 = 0.04, so the edge itself already
        // counts as outside. A gap of 2.75 gives 1/144, about 0.007, which is under the cut-off of
        // 0.01.
        EXPECT_NEAR(CCookableActor::heatWeight(std::fabs(c.height), c.thickness), c.weight, 1e-6f);
        // Heat adds up from pass to pass, so it goes back to zero before each case.
        food->SetAverageHeatUnits(0.0f);
        food->SetCookThickness(c.thickness);
        food->m_heatTimeStep = 1.0f;
        cookPass(*food, 0, {c.height, 0, 0, 0, 0, 0});
        EXPECT_NEAR(food->getHeat(0), c.heats ? 10.0f * c.weight : 0.0f, 1e-4f) << c.thickness << " " << c.height;
    }
    // Turned on its side, the food measures heights along its own y axis.
    food->dirMat.setBodyYAxisInInertialSpace(CVector(1, 0, 0));
    food->SetAverageHeatUnits(0.0f);
    food->SetCookThickness(1.0f);
    // The source at x = 1 now has height 1 along the food's y axis. The first vertex has a gap of
    // 0 and takes all 10 degrees; the second has a gap of 3, and its weight of 1/169 is below the
    // cut-off.
    cookPass(*food, 0, {1.0f, 4.0f, 0, 0, 0, 0});
    EXPECT_EQ(food->getHeat(0), 10.0f);
    EXPECT_EQ(food->getHeat(1), 0.0f);
}

TEST_F(CookableActorTest, OnlyTheNearestLiveSourceWithinSixFeetHeats)
{
    CCookableActor* const food = makeFood({"raw", "done"});
    food->m_heatTimeStep = 1.0f;
    CActor* const near = source(CVector(0, 0, 2), 10.0f);
    // A hundred times hotter but farther away. Had the two been summed, or the hottest been
    // picked, the first pass would give more than 10.
    source(CVector(0, 0, 4), 1000.0f);
    cookPass(*food, 0, {0, 0, 0, 0, 0, 0});
    EXPECT_EQ(food->getHeat(0), 10.0f);
    // A pass of another look neither heats nor finds the heat.
    cookPass(*food, 1, {0, 0, 0, 0, 0, 0});
    EXPECT_EQ(food->getHeat(0), 10.0f);

    delete near;
    cookPass(*food, 0, {0, 0, 0, 0, 0, 0});
    // The list entry still exists but its actor is gone, so the search goes on to the source at 4
    // feet, which adds 1000 to the 10 already there.
    EXPECT_EQ(food->getHeat(0), 1010.0f) << "a deleted source is skipped";
    // process() turns what the last pass of look 0 found into flags, so it has to follow the pass.
    // A step of 0 seconds is enough for that.
    food->process(0.0f);
    EXPECT_EQ(food->flags & CCookableActor::kNearHeatFlags, CCookableActor::kNearHeatFlags);

    ClearHeatSources();
    source(CVector(6, 0, 0), 10.0f);
    cookPass(*food, 0, {0, 0, 0, 0, 0, 0});
    EXPECT_EQ(food->getHeat(0), 1010.0f) << "at exactly six feet nothing heats";
    food->process(0.0f);
    EXPECT_EQ(food->flags & CCookableActor::kNearHeatFlags, 0u);
}

TEST_F(CookableActorTest, ThresholdWalkSetsTheLooksAndTheColourStreamCarriesTheDrawnLook)
{
    CCookableActor* const food = makeFood({"raw", "done", "burnt"});
    source(CVector(1, 0, 0), 1.0f);
    food->m_heatTimeStep = 1.0f;
    // Heat set from outside changes no look until the vertex is heated again.
    food->SetAverageHeatUnits(14.0f);
    // The alphas are worked out while a vertex is being heated, not when its heat is set. At 14
    // units look 0 should be gone, yet it stays opaque until the next pass warms the vertex.
    EXPECT_EQ(alphas(*food, 0), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(food->GetAverageHeatUnits(), 14.0f);
    // Vertex 0 in the band gets 1 more; vertex 5 is too far for any.
    cookPass(*food, 0, {0, 0.5f, 0, 0, 0, 4.0f});
    EXPECT_EQ(food->getHeat(0), 15.0f);
    // 15 units use up the first threshold of 10, so look 0 is at 0. The 5 left over are a quarter
    // of the next 20, which leaves look 1 three quarters opaque, 192. The last look has nothing to
    // fade into and stays at 255.
    EXPECT_EQ(alphas(*food, 0), (std::vector<int>{0, 192, 255}));
    EXPECT_EQ(food->getHeat(5), 14.0f);
    EXPECT_EQ(alphas(*food, 5), (std::vector<int>{255, 255, 255}));
    // Cooking changes the alpha byte and leaves the white of the colour as it was.
    EXPECT_EQ(colourOfVertex(*food, 0), (std::vector<int>{255, 255, 255, 0}));
    cookPass(*food, 1, {0, 0, 0, 0, 0, 0});
    EXPECT_EQ(colourOfVertex(*food, 0), (std::vector<int>{255, 255, 255, 192}));
    EXPECT_EQ(colourOfVertex(*food, 5), (std::vector<int>{255, 255, 255, 255}));

    // Below the first threshold the walk stops at look 0.
    food->SetAverageHeatUnits(0.0f);
    cookPass(*food, 0, {0, 0, 0, 0, 0, 0});
    // One unit of 10 takes a tenth off look 0, 255 to 230. The walk ends there and does not write
    // look 1, which keeps the 192 of the earlier heating.
    EXPECT_EQ(alphas(*food, 0), (std::vector<int>{230, 192, 255}));
}

TEST_F(CookableActorTest, TheClockSpeedsCookingAndLongFramesCountOneSecond)
{
    CCookableActor* const food = makeFood({"raw", "done"});
    food->process(2.0f);
    // The cap holds for the frame time before the clock speeds it up: further down, 0.25 s at 50
    // times is 12.5, well above one second, and is not cut.
    EXPECT_EQ(food->m_heatTimeStep, 1.0f);
    food->process(0.25f);
    EXPECT_EQ(food->m_heatTimeStep, 0.25f);

    cEventManager bus;
    CClock* const clock = new CClock;
    game.addActorToList(clock);
    clock->m_timeMultiplier = 50.0f;
    food->setClock(clock);
    food->process(0.25f);
    EXPECT_EQ(food->m_heatTimeStep, 12.5f);
    source(CVector(1, 0, 0), 2.0f);
    cookPass(*food, 0, {0, 0, 0, 0, 0, 0});
    // 2 degrees for a step of 12.5 at full weight, as the vertices and the source are both at
    // height 0.
    EXPECT_EQ(food->getHeat(0), 25.0f) << "50 times the 0.5 a normal clock gives";

    // The food is not told that its clock has gone. It has to notice by itself and fall back to a
    // multiplier of 1.
    delete clock;
    food->process(0.25f);
    EXPECT_EQ(food->m_heatTimeStep, 0.25f) << "a deleted clock runs at normal speed";
}

TEST_F(CookableActorTest, WhilePausedNeitherHeatNorColoursChange)
{
    CCookableActor* const food = makeFood({"raw", "done"});
    source(CVector(1, 0, 0), 100.0f);
    food->m_heatTimeStep = 1.0f;
    cookPass(*food, 0, {0, 0, 0, 0, 0, 0});
    // 100 units are far past the threshold of 10, so look 0 has an alpha of 0 in the packet. That
    // is the state the pause must preserve.
    ASSERT_EQ(colourOfVertex(*food, 0)[3], 0);

    cEventManager bus;
    cScreenManager manager;
    sScreens = &manager;
    sPaused = true;
    // The food asks for both: a screen manager must exist and the pause function must say yes.
    // Both hooks are needed for the pause to take hold.
    gScreenGameHooks.screenManager = screens;
    gScreenGameHooks.gamePaused = paused;
    cookPass(*food, 1, {0, 0, 0, 0, 0, 0});
    cookPass(*food, 0, {0, 0, 0, 0, 0, 0});
    // Without the pause, the pass of look 0 would have added another 100.
    EXPECT_EQ(food->getHeat(0), 100.0f);
    EXPECT_EQ(colourOfVertex(*food, 0)[3], 0);
    sPaused = false;
    cookPass(*food, 1, {0, 0, 0, 0, 0, 0});
    EXPECT_EQ(colourOfVertex(*food, 0)[3], 255);
    // The manager is a local and dies at the end of this scope, while the hook stays installed
    // until TearDown. Clearing the pointer keeps the hook from handing out a dead manager.
    sScreens = nullptr;
}

TEST_F(CookableActorTest, CookWithoutTheCurrentFoodOrOnAnotherPacketDoesNothing)
{
    CCookableActor* const food = makeFood({"raw", "done"});
    source(CVector(1, 0, 0), 10.0f);
    food->m_heatTimeStep = 1.0f;
    std::vector<float> skinned(36, 0.0f);
    food->cook(packetOf(*food).data, skinned.data(), 6);
    EXPECT_EQ(food->getHeat(0), 0.0f) << "not the food being drawn";

    CCookableActor::sCurrentFood = food;
    food->m_drawLook = 0;
    food->m_vertexCounter = 0;
    food->m_packetCounter = 0;
    food->cook(packetOf(*food).data, skinned.data(), 6);
    EXPECT_EQ(food->getHeat(0), 10.0f);
    // A packet that is none of the food's meshes is left alone.
    std::vector<u8> stranger(packetOf(*food).data, packetOf(*food).data + 64);
    // The copy has the same bytes as the food's packet but another address, and it is refused. A
    // packet is therefore recognised by where it is, not by what it contains.
    food->cook(stranger.data(), skinned.data(), 6);
    EXPECT_EQ(food->getHeat(0), 10.0f);
    CCookableActor::sCurrentFood = nullptr;
}

TEST_F(CookableActorTest, DrawingCooksInTheBackEndsSkinningAndShowsTheNextLookNearTheHeat)
{
    CCookableActor* const food = makeFood({"raw", "done"});
    // The quad stands 30 ahead of the camera; the source is level with its top edge.
    food->modelInstance.setBoneOrgInBodySpace(0, CVector(0, 0, 30));
    source(CVector(0, 3, 0), 10.0f);
    food->m_heatTimeStep = 1.0f;
    CMini3D::setValidStates();
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    CMini3D::setLightEnable(0);

    CDisplayList list;
    list.reset();
    ASSERT_TRUE(food->addToDisplayList(list));
    CDisplayListNode* const node = list.getNode(list.getNodeCount() - 1);
    EXPECT_EQ(node->flags & 0x4, 0x4);
    EXPECT_EQ(node->partTag, 0) << "every look's pass skins afresh";
    const SDeformableModelDisplayListData* const data =
        static_cast<const SDeformableModelDisplayListData*>(node->userData);
    // The node's data is followed directly by a pointer to the food. The callback has nothing but
    // the node to go by, so this is how it finds whom to cook.
    EXPECT_EQ(data->packetCount, 1);
    EXPECT_EQ(*reinterpret_cast<CCookableActor* const*>(data + 1), food) << "the food in the last word";

    SDisplayListCallbackInfo info = {};
    info.reset();
    info.node = node;
    node->callback(&info);
    // The hook and the current food are set for the length of the callback only. Left set, they
    // would make the next skinned model drawn run through this food's cooking.
    EXPECT_EQ(gHackSkinningCallbackFn, nullptr);
    EXPECT_EQ(CCookableActor::sCurrentFood, nullptr);
    EXPECT_EQ(data->materials[0], food->modelInstance.getMaterialPalette()[0]) << "the mesh's own material back";
    // The top edge is in the band, the lower one only warms.
    EXPECT_EQ(food->getHeat(1), 10.0f);
    // The lower edge is at y = 1 and the source at y = 3. With the gap of 2 the weight is 1/81,
    // just above the cut-off, so about 0.12 of the 10 degrees arrives.
    EXPECT_NEAR(food->getHeat(0), 10.0f / (16.0f * 2.25f * 2.25f), 1e-4f);
    food->process(0.0f);
    EXPECT_EQ(food->flags & CCookableActor::kNearHeatFlags, CCookableActor::kNearHeatFlags);

    auto screenOf = [](const CVector& point) {
        STVertex out;
        CMini3D::rotatePoint(point, &out);
        return std::pair<float, float>(out.sx, out.sy);
    };
    // The sample points are 0.1 inside the quad's edges, so that rounding to a pixel can't land on
    // the background.
    const std::pair<float, float> top = screenOf(CVector(0, 2.9f, 30));
    const std::pair<float, float> bottom = screenOf(CVector(0, 1.1f, 30));
    // At the top edge 10 units have faded the white look out and the green one behind it shows. At
    // the bottom about one percent is gone, which the tolerance of 40 swallows.
    EXPECT_TRUE(colourAt(top.first, top.second, 0x00FF00, 40)) << "the next look shows near the heat first";
    EXPECT_TRUE(colourAt(bottom.first, bottom.second, 0xFFFFFF, 40));
}

TEST_F(CookableActorTest, AFoodFadedOutOrWithoutLooksDrawsNothing)
{
    CCookableActor* const food = makeFood({"raw", "done"});
    CDisplayList list;
    list.reset();
    food->mCurrentAlpha = 0.0f;
    EXPECT_FALSE(food->addToDisplayList(list));
    EXPECT_EQ(list.getNodeCount(), 0);
    food->mCurrentAlpha = 1.0f;
    food->freeBuffers();
    EXPECT_FALSE(food->addToDisplayList(list));
    // The refusal comes before anything is taken from the list's arena, so a food without looks
    // costs a frame nothing.
    EXPECT_EQ(list.getArenaUsed(), 0);
}

TEST_F(CookableActorTest, JointConstraintsReachHingesOnlyAndBoneSimCallsNeedASimulation)
{
    CCookableActor* const food = makeFood({"raw"});
    // These three calls run before the food has a simulation and must return without touching it.
    food->setJointConstraints(0.5f, 0.3f, 0.01f);
    food->startBoneSim();
    food->stopBoneSim();

    dxWorld* const world = WorldCreate();
    food->softBodySim = new CSoftBodySim;
    CSoftBodyBone* const hinge = new CSoftBodyBone;
    CSoftBodyBone* const ball = new CSoftBodyBone;
    hinge->joint = JointCreateHinge(world, nullptr);
    // A ball joint has no limit motor to write to. It is here to show that the joint's kind is
    // looked at before the cast to a hinge.
    ball->joint = JointCreateBall(world, nullptr);
    food->softBodySim->bones[0] = hinge;
    food->softBodySim->bones[1] = ball;
    food->softBodySim->boneCount = 2;
    food->setJointConstraints(0.5f, 0.3f, 0.01f);
    const dxJointLimitMotor& stops = static_cast<dxJointHinge*>(hinge->joint)->limitMotor;
    // The one angle is used both ways, giving a range from -0.5 to 0.5.
    EXPECT_EQ(stops.loStop, -0.5f);
    EXPECT_EQ(stops.hiStop, 0.5f);
    EXPECT_FLOAT_EQ(stops.stopERP, 0.3f);
    EXPECT_FLOAT_EQ(stops.stopCFM, 0.01f);
    // The simulation goes before the world its joints were made in. The pointer is cleared because
    // the food is deleted later, in TearDown, and would otherwise meet a dead simulation.
    delete food->softBodySim;
    food->softBodySim = nullptr;
    WorldDestroy(world);
}

TEST_F(CookableActorTest, ADrawTakesAtMostTheStaticListsPackets)
{
    CCookableActor* const food = makeFood({"raw", "done"}, true, "platter");
    // The limit is on what one draw takes. The heat and look buffers still cover the vertices of
    // all the meshes.
    EXPECT_EQ(food->getVertexCount(), (CCookableActor::kMaxDrawnPackets + 50) * 6);
    EXPECT_EQ(food->m_meshCount, CCookableActor::kMaxDrawnPackets + 50);
    for (int frame = 0; frame < 2; ++frame) {
        CDisplayList list;
        list.reset();
        ASSERT_TRUE(food->addToDisplayList(list));
        const SDeformableModelDisplayListData* const data =
            static_cast<const SDeformableModelDisplayListData*>(list.getNode(0)->userData);
        EXPECT_EQ(data->packetCount, CCookableActor::kMaxDrawnPackets);
        // The packets are taken from the front in the model's order, so the 50 at the end are the
        // ones left out.
        EXPECT_EQ(data->packets[CCookableActor::kMaxDrawnPackets - 1],
                  &packetOf(*food) + CCookableActor::kMaxDrawnPackets - 1);
        EXPECT_TRUE(food->m_warnedPacketLimit);
    }
}

TEST_F(CookableActorTest, AFoodDrawnInTwoViewsHeatsOnceAFrame)
{
    CCookableActor* const food = makeFood({"raw", "done"});
    standBeforeTheCamera(*food);
    // Split screen: both players' views draw the food in the same frame.
    drawInAView(*food);
    drawInAView(*food);
    EXPECT_EQ(food->getHeat(1), 10.0f) << "one frame of a second at 10 degrees";
    // Both views still show the looks the heat gave.
    EXPECT_EQ(colourOfVertex(*food, 1)[3], 0);

    // process() supplies the new heating step that the first draw of the earlier frame used up.
    food->process(1.0f);
    drawInAView(*food);
    EXPECT_EQ(food->getHeat(1), 20.0f) << "the next frame heats again";
}

TEST_F(CookableActorTest, AMeshDrawnWhileAnotherIsHiddenCooksItsOwnVertices)
{
    CCookableActor* const food = makeFood({"raw", "done"}, true, "pair");
    ASSERT_EQ(food->getVertexCount(), 12);
    standBeforeTheCamera(*food);
    // The first mesh's part hidden: only the second mesh's packet is drawn.
    food->modelInstance.setPartStatus(0, false);
    drawInAView(*food);
    // The second mesh's vertices start at 6 although its packet is the first one drawn. Counting
    // on from the drawn packets alone would have put this heat on vertex 1 of the hidden mesh.
    EXPECT_EQ(food->getHeat(6 + 1), 10.0f) << "the second mesh's top vertex";
    for (int v = 0; v < 6; ++v) {
        EXPECT_EQ(food->getHeat(v), 0.0f) << "the hidden mesh's vertex " << v;
    }
    // The drawn packet shows its own mesh's looks.
    EXPECT_EQ(colourOfVertex(*food, 1, 1)[3], 0);
    // The hidden mesh's packet was not written and still has the opaque white from the model file.
    EXPECT_EQ(colourOfVertex(*food, 1, 0)[3], 255);
}

// Food as the disc build makes it from a box source: the most boxes it takes (113, 8,136 vertices of the
// 8,192 the back end skins in a packet) are drawn whole and cooked by the skinning hook; one box more is
// refused, as the back end would draw, heat and cook none of it.
TEST_F(CookableActorTest, FoodOfTheMostBoxesTheFoodStepTakesIsDrawnAndCooks)
{
    // A wall of boxes from x -1 to 1 and y 1 to 3, eleven to a row, the last row near the heat.
    const auto wall = [](int boxes) {
        std::string source;
        for (int i = 0; i < boxes; ++i) {
            // Boxes 0.16 wide on a pitch of 0.2, so the eleventh starts at x = 1 and ends at 1.16.
            // 113 boxes fill ten rows and put three in an eleventh, from y = 3 to 3.16.
            const float x = -1.0f + 0.2f * static_cast<float>(i % 11);
            const float y = 1.0f + 0.2f * static_cast<float>(i / 11);
            source += "box b" + std::to_string(i) + " 0xFFFF " + std::to_string(x) + " " + std::to_string(y) +
                      " 0 " + std::to_string(x + 0.16f) + " " + std::to_string(y + 0.16f) + " 0.1\n";
        }
        return source;
    };
    SBfmDesc desc;
    SSkeletonDesc skeleton;
    std::string error;
    ASSERT_TRUE(parseFoodSource(wall(113), "wall_rig.skl", "skin", desc, skeleton, error)) << error;
    folder.write("skeletal/wall_rig.skb", buildSkeletonFile(skeleton));
    folder.write("skeletal/wall.bfm", buildBfmFile(desc));
    CCookableActor* const food = makeFood({"raw", "done"}, true, "wall");
    ASSERT_EQ(food->getVertexCount(), 113 * 72);
    standBeforeTheCamera(*food);
    drawInAView(*food);
    // Box 112 is the last one and its vertices start at 8064. It stands at y = 3, level with the
    // source, so its gap is at most 0.16. A packet too large for the back end would leave this
    // heat at 0.
    EXPECT_GT(food->getHeat(112 * 72), 0.0f) << "the top row's box, next to the heat, is heated in the skinning";
    // Every row and column of boxes is drawn: the drawn patch is as wide and as tall as the wall (2.16 feet
    // each way, on the screen as far as its corners are apart) and mostly covered.
    STVertex corners[2];
    CMini3D::rotatePoint(CVector(-1.0f, 1.0f, 30.0f), &corners[0]);
    CMini3D::rotatePoint(CVector(1.16f, 3.16f, 30.0f), &corners[1]);
    // The bounds start inside out, so a blank screen leaves right below left and is caught before
    // the sizes are compared.
    int left = 640;
    int right = -1;
    int top = 480;
    int bottom = -1;
    for (int y = 0; y < 456; ++y) {
        for (int x = 0; x < 640; ++x) {
            if (litPixels(x, y, x, y) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    ASSERT_GE(right, left) << "nothing drawn";
    EXPECT_NEAR(right - left + 1, corners[1].sx - corners[0].sx, 2.0f);
    // Screen y grows downwards, so the lower corner has the larger value and the subtraction is
    // the other way round from the width.
    EXPECT_NEAR(bottom - top + 1, corners[0].sy - corners[1].sy, 2.0f);
    // The boxes cover 113 * 0.16 * 0.16 = 2.89 of the 4.67 square feet of the patch, about 62
    // percent. Half leaves room for the pixels lost at the edges.
    EXPECT_GT(litPixels(left, top, right, bottom), (right - left + 1) * (bottom - top + 1) / 2);

    EXPECT_FALSE(parseFoodSource(wall(114), "wall_rig.skl", "skin", desc, skeleton, error));
    EXPECT_EQ(error, "a food of 114 boxes has 8208 vertices, and the game skins a packet of at most 8192 (113 boxes): "
                     "it would draw, heat and cook none of it: make it of fewer boxes");
}

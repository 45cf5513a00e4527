// Skinned-model instances as they are drawn and queried: the material palette and its swaps, part
// visibility, the "High"/"Low"/"Lowest" level of detail, the pose's box and approximate queries, and
// drawing at once or through the display list.
#include "anim/deformable_model.h"
#include "anim/deformable_model_cache.h"
#include "anim/deformable_model_instance.h"
#include "anim/skeletal_system.h"
#include "foundation/core/address.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/strings/str_list.h"
#include "render/display_list.h"
#include "render/render_context.h"
#include "script/tweaks/global_var_table.h"
#include "tests/render/render_fixture.h"
#include "tools/lib/anim/bfm_writer.h"

#include <vector>

namespace {

// Bone numbers in the rig, 0 and 1. The same values go into the part descriptions and into the
// pose calls, so their order has to match the skeleton's.
enum { kRoot, kArm };

// What the hero callback below reports. It is installed as a plain function and can capture
// nothing, so tests steer it through these two. SetUp clears only the flag, and the position
// carries over from test to test.
bool sHeroSeen = false;
CVector sHeroPosition(0, 0, 0);

// Fills in the position whether or not a hero is seen; the return value alone tells the caller if
// there is a view to measure from.
bool heroViewPosition(CVector& position)
{
    position = sHeroPosition;
    return sHeroSeen;
}

// Unlit, so a drawn pixel shows the texture's colour and the tests can compare it with a plain RGB
// value.
SMaterialDesc unlitMaterial(const char* texture, s32 blendMode = 0)
{
    SMaterialDesc material;
    material.diffuse[0] = texture;
    material.flags = CMaterialGen2::kFlagUnlit;
    material.blendMode = blendMode;
    return material;
}

// The writer's quad in white, its material named "skin", with the parts given.
SBfmDesc quad(std::vector<const char*> partNames = {"body", "hand"})
{
    // White vertices leave the texture's colour unchanged, so a swap to another material shows up
    // directly on screen.
    SBfmDesc desc = skinnedQuad(0xFFFFFFFF);
    desc.materials = {buildMaterialNameRecord("skin")};
    std::vector<SBfmPartDesc> parts;
    for (size_t i = 0; i < partNames.size(); ++i) {
        // Even parts box the lower half on the root, odd ones the upper half on the arm.
        if (i % 2 == 0) {
            // Boxes are in the space of their bone. The arm sits 4 above the root, so the body
            // covers heights 0 to 2 and the hand, from -2 to 0 below the arm, covers 2 to 4.
            parts.push_back({partNames[i], kRoot, {-1, 0, -0.1f, 1, 2, 0.1f}});
        } else {
            parts.push_back({partNames[i], kArm, {-1, -2, -0.1f, 1, 0, 0.1f}});
        }
    }
    desc.parts = parts;
    return desc;
}

}  // namespace

class ModelInstanceDrawTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        initScratchMemory();
        writeTexture("green.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFF00FF00u));
        writeMaterial("skin", unlitMaterial("white"));
        writeMaterial("leaf", unlitMaterial("green"));
        // The one blended material of the three, used to turn the display-list flags from opaque
        // to transparent.
        writeMaterial("glass", unlitMaterial("white", CMaterialGen2::kBlendAlpha));
        startMaterialCache();
        initSkeletalSystem();
        folder.write("skeletal/rig.skb", buildSkeletonFile(twoBoneSkeleton()));
        writeModel("quad", quad());
        CDeformableModelInstance::sFirstHeroViewPosition = heroViewPosition;
        sHeroSeen = false;
    }

    void TearDown() override
    {
        // These statics outlive the fixture, so they are put back here, which also covers a test
        // that an ASSERT ended early.
        CDeformableModelInstance::sFirstHeroViewPosition = nullptr;
        CDeformableModelInstance::sUseLOD = true;
        // The instance is a member and is destroyed only after TearDown, so it has to let go of
        // its model here, while the skeletal system and the material cache are still up.
        instance.setModelPtr(nullptr);
        killSkeletalSystem();
        CMaterialCache::kill();
        killScratchMemory();
        RenderTest::TearDown();
    }

    // Has to run before bind() is given the same name, since bind() loads the model through its
    // file.
    void writeModel(const std::string& name, const SBfmDesc& model)
    {
        folder.write("skeletal/" + name + ".bfm", buildBfmFile(model));
    }

    // Names and caches the instance, then stands it 30 ahead of the camera.
    void bind(const char* name)
    {
        instance.setModelName(name);
        DynamicString error;
        CStrList dependencies;
        // ASSERT_TRUE returns from the function it stands in, which is why bind() has to be void.
        ASSERT_TRUE(instance.cache(error, dependencies)) << static_cast<const char*>(error);
        instance.setBoneOrgInBodySpace(kRoot, CVector(0, 0, 30));
    }

    static void setCamera()
    {
        CMini3D::setValidStates();
        CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
        CMini3D::setLightEnable(0);
    }

    // Projects with whatever camera is current, so the origin must be set first; the same point
    // lands elsewhere once the origin moves.
    static std::pair<float, float> screenOf(const CVector& point)
    {
        STVertex out;
        CMini3D::rotatePoint(point, &out);
        return {out.sx, out.sy};
    }

    // Returns an AssertionResult rather than a bool, so it serves both EXPECT_TRUE and
    // EXPECT_FALSE and keeps its failure message.
    static testing::AssertionResult colourOf(const CVector& point, u32 rgb)
    {
        const std::pair<float, float> p = screenOf(point);
        return colourAt(p.first, p.second, rgb, 8);
    }

    // Samples every second pixel in both directions, 320 by 228 values, with alpha dropped. Two
    // frames are equal only when every sample matches exactly.
    static std::vector<u32> frame()
    {
        std::vector<u32> pixels;
        for (int y = 0; y < 456; y += 2) {
            for (int x = 0; x < 640; x += 2) {
                const sdk::gx::Pixel p = sdk::gx::efbColor(x, y);
                pixels.push_back(static_cast<u32>(p.r) << 16 | static_cast<u32>(p.g) << 8 | p.b);
            }
        }
        return pixels;
    }

    // Plays a single node through its own callback, without running the whole list. The node is
    // set after reset() so that the reset cannot clear it.
    static void drawNode(CDisplayListNode* node)
    {
        SDisplayListCallbackInfo info = {};
        info.reset();
        info.node = node;
        node->callback(&info);
    }

    const char* paletteName(int slot) const
    {
        // Static, so the returned characters outlive the call. The next call overwrites them, so
        // only one name can be held at a time.
        static DynamicString name;
        name = instance.getMaterialPalette()[slot]->getDisplayName();
        return name;
    }

    CDeformableModelInstance instance;
};

TEST_F(ModelInstanceDrawTest, SwapsReplaceByNameInAnyCaseAndChangeNothingOnFailure)
{
    bind("quad");
    CMaterial* const skin = instance.getMaterialPalette()[0];
    ASSERT_EQ(instance.getMaterialPaletteCount(), 1);
    EXPECT_STREQ(paletteName(0), "skin");
    EXPECT_EQ(instance.getDisplayListFlags(), CDisplayListNode::kFlagOpaque | CDisplayListNode::kFlagUnlit);

    // The two ways to fail: no slot bears the old name, or the slot is found but the new material
    // does not exist. Both must leave the original pointer in the palette.
    instance.swapMaterial("nothing", "leaf");
    instance.swapMaterial("skin", "missing");
    EXPECT_EQ(instance.getMaterialPalette()[0], skin);
    EXPECT_EQ(CMaterialCache::find("leaf"), nullptr) << "a swap that finds no slot loads nothing";

    instance.swapMaterial("SKIN", "glass");
    EXPECT_STREQ(paletteName(0), "glass");
    EXPECT_EQ(instance.getDisplayListFlags(), CDisplayListNode::kFlagTransparent | CDisplayListNode::kFlagUnlit);

    instance.resetMaterialPalette();
    EXPECT_EQ(instance.getMaterialPalette()[0], skin);
    // The palette lets the swapped-in material go: the cache empties at the end without a stop.
    instance.swapMaterial("skin", "leaf");
    DynamicString error;
    CStrList dependencies;
    // bind() cached the instance before "leaf" was in the palette, so the swapped-in material is
    // cached separately before it is drawn.
    ASSERT_TRUE(instance.getMaterialPalette()[0]->cache(error, dependencies));
    setCamera();
    SDeformableModelRenderOptions options;
    options.setDefaults();
    instance.render(options);
    EXPECT_TRUE(colourOf(CVector(0, 2, 30), 0x00FF00));
}

TEST_F(ModelInstanceDrawTest, PartsIgnoreNegativesStopOnBogusNumbersAndDirtyTheBox)
{
    bind("quad");
    EXPECT_EQ(instance.getPartCount(), 2);
    EXPECT_EQ(instance.findPartByName("HAND", nullptr), 1);
    // Queries answer false for numbers out of range on either side, while the setter ignores -1
    // but stops on 2, the first number past the two parts.
    EXPECT_FALSE(instance.getPartStatus(-1));
    EXPECT_FALSE(instance.getPartStatus(2));
    instance.setPartStatus(-1, false);
    // EXPECT_DEATH runs the call in a child process, so this instance carries on unchanged.
    EXPECT_DEATH(instance.setPartStatus(2, false), "CDeformableModel::setPartStatus - bogus part number 2 for model quad");
    CDeformableModelInstance unbound;
    EXPECT_DEATH(unbound.setPartStatus(200, true), "bogus part number 200");

    // The top of the hand: the arm stands 4 above the root and the hand's box ends at the arm's
    // own height. Raising the root by 1 carries the arm along and gives 5.
    EXPECT_NEAR(instance.getGoodBoundingBox().max.y, 4, 1e-4f);
    instance.setBoneOrgInBodySpace(kRoot, CVector(0, 1, 30));
    EXPECT_NEAR(instance.getGoodBoundingBox().max.y, 5, 1e-4f) << "a pose change rebuilds the box";
    // With no part shown only the bone origins are left.
    instance.setPartStatus(0, false);
    instance.setPartStatus(1, false);
    EXPECT_FALSE(instance.getPartStatus(1));
    // The part boxes reach x = 1 but both bones lie at x = 0, so the edge drops to 0 only if the
    // box was rebuilt after the hiding.
    EXPECT_NEAR(instance.getGoodBoundingBox().max.x, 0, 1e-4f) << "hiding parts marks the box dirty";
}

TEST_F(ModelInstanceDrawTest, RaysAndNearestPointsUseThePoseAndTheShownParts)
{
    bind("quad");
    // The result is a fraction of the ray. The body's box is 0.1 deep on either side of z = 30, so
    // a ray of length 60 enters it at 29.9, about 0.498 of the way.
    EXPECT_NEAR(instance.approxRayTrace(CVector(0, 1, 0), CVector(0, 0, 60)), 29.9f / 60, 1e-3f);
    CVector nearest;
    // Measured from behind: the back face is at 30.1, which leaves 4.9 to the point at 35.
    EXPECT_NEAR(instance.approxFindDistanceToPoint(CVector(0, 1, 35), &nearest), 4.9f, 1e-3f);
    EXPECT_NEAR(nearest.z, 30.1f, 1e-3f);
    instance.setBoneOrgInBodySpace(kRoot, CVector(0, 10, 30));
    // A miss is reported as a fraction above 1. With the root at height 10 the quad covers 10 to
    // 14, and the ray at height 1 passes below it.
    EXPECT_GT(instance.approxRayTrace(CVector(0, 1, 0), CVector(0, 0, 60)), 1.0f);
    instance.setBoneOrgInBodySpace(kRoot, CVector(0, 0, 30));
    instance.setPartStatus(0, false);
    instance.setPartStatus(1, false);
    EXPECT_GT(instance.approxRayTrace(CVector(0, 1, 0), CVector(0, 0, 60)), 1.0f);
}

TEST_F(ModelInstanceDrawTest, LevelOfDetailFollowsTheFirstHerosViewAndTheTweak)
{
    writeModel("lod3", quad({"High", "Low", "Lowest"}));
    writeModel("lod2", quad({"High", "Low"}));
    struct Case {
        const char* model;
        bool useLod;
        bool heroSeen;
        float distance;
        bool high, low, lowest;
    };
    // With limits of 10 and 20, distance 5 shows "High", 15 shows "Low", and 20 still does, since
    // the outer limit belongs to "Low"; 25 shows "Lowest". A model without "Lowest" stays at "Low"
    // however far away, and with the tweak off or no hero seen "High" is shown even at 500.
    const Case cases[] = {
        {"lod3", true, true, 5, true, false, false},     {"lod3", true, true, 15, false, true, false},
        {"lod3", true, true, 20, false, true, false},    {"lod3", true, true, 25, false, false, true},
        {"lod2", true, true, 500, false, true, false},   {"lod3", false, true, 500, true, false, false},
        {"lod3", true, false, 500, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " use " << c.useLod << " hero " << c.heroSeen << " at "
                                        << c.distance);
        bind(c.model);
        instance.initLOD();
        CDeformableModelInstance::sUseLOD = c.useLod;
        sHeroSeen = c.heroSeen;
        sHeroPosition = CVector(c.distance, 0, 0);
        instance.checkLOD(CVector(0, 0, 0), 10, 20);
        EXPECT_EQ(instance.getPartStatus(0), c.high);
        EXPECT_EQ(instance.getPartStatus(1), c.low);
        // For "lod2" there is no part 2, and the query answers false for a number out of range, so
        // the same check fits both models.
        EXPECT_EQ(instance.getPartStatus(2), c.lowest);
    }

    // A model without "High" and "Low" is left alone; initLOD sets only the parts there are.
    bind("quad");
    instance.setPartStatus(1, false);
    sHeroPosition = CVector(500, 0, 0);
    instance.checkLOD(CVector(0, 0, 0), 10, 20);
    instance.initLOD();
    EXPECT_TRUE(instance.getPartStatus(0));
    EXPECT_FALSE(instance.getPartStatus(1));
}

TEST_F(ModelInstanceDrawTest, ACulledBoxAddsNothingAndLeavesTheArenaUntouched)
{
    bind("quad");
    CDisplayList list;
    list.reset();
    SDeformableModelRenderOptions options;
    options.setDefaults();
    list.visibleVolume.setToBox(CBoundingBox3D(CVector(100, 100, 100), CVector(110, 110, 110)));
    EXPECT_EQ(instance.addToDisplayList(list, options), nullptr);
    // Without slabs the volume rejects nothing, so the next null comes from the packet options and
    // not from culling.
    list.visibleVolume.numSlabs = 0;
    // An all-opaque palette drawn without opaque packets is nothing to draw either.
    options.drawOpaque = false;
    EXPECT_EQ(instance.addToDisplayList(list, options), nullptr);
    // Both refusals have to come before anything is taken from the arena, or a rejected model
    // would still use up list memory.
    EXPECT_EQ(list.getArenaUsed(), 0);
    EXPECT_EQ(list.getNodeCount(), 0);
    // An unbound instance has nothing to cull with, and forcing it in stops on its missing skeleton.
    CDeformableModelInstance unbound;
    EXPECT_EQ(unbound.addToDisplayList(list, options), nullptr);
    // This entry skips the culling that turned the unbound instance away above, so it gets as far
    // as needing the skeleton.
    EXPECT_DEATH(unbound.addToDisplayListNoTrivialReject(list, 1, options), "Invalid skeleton pointer");
}

TEST_F(ModelInstanceDrawTest, TheDisplayListDrawsThePoseItWasGivenAsTheImmediatePathDoes)
{
    bind("quad");
    setCamera();
    SDeformableModelRenderOptions options;
    options.setDefaults();
    instance.render(options);
    const std::vector<u32> immediate = frame();
    EXPECT_TRUE(colourOf(CVector(0, 2, 30), 0xFFFFFF));

    CDisplayList list;
    list.reset();
    CDisplayListNode* const node = instance.addToDisplayList(list, options);
    ASSERT_NE(node, nullptr);
    // The tag is the instance's address, which lets nodes of different instances be told apart.
    EXPECT_EQ(node->partTag, static_cast<s32>(toAddress32(&instance)));
    EXPECT_EQ(node->room, -1);
    EXPECT_EQ(node->flags & CDisplayListNode::kFlagOpaque, CDisplayListNode::kFlagOpaque);
    const SDeformableModelDisplayListData* const data =
        static_cast<const SDeformableModelDisplayListData*>(node->userData);
    EXPECT_EQ(data->packetCount, 1);
    EXPECT_NE(data->matrices, instance.getMatrices()) << "the node keeps its own copy of the matrices";

    // The pose moves on before the list is drawn: the node still draws the pose it was given.
    instance.setBoneOrgInBodySpace(kRoot, CVector(6, 0, 30));
    // Wiped first, so that matching pixels can only come from the node and not from the earlier
    // immediate drawing.
    sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
    drawNode(node);
    // Drawing the node leaves its tag as the current bone cache owner. It is set back to 0 below
    // so that it does not carry over into the next drawing.
    EXPECT_EQ(CMini3D::boneCacheID, node->partTag);
    EXPECT_TRUE(frame() == immediate) << "display-list and immediate drawing differ";
    CMini3D::boneCacheID = 0;

    // With a context the immediate path draws through it, now at the new pose.
    sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
    SRenderContext context;
    context.reset();
    instance.render(&context, options);
    // Moved 6 to the side, the quad covers x from 5 to 7, so its old centre has to be empty now.
    EXPECT_TRUE(colourOf(CVector(6, 2, 30), 0xFFFFFF));
    EXPECT_FALSE(colourOf(CVector(0, 2, 30), 0xFFFFFF));
}

// Scaled by 2, the quad standing 30 ahead is drawn, boxed and queried as a quad twice as large 60 ahead:
// scaled about the model's origin, as its owner's capsule is. Seen from behind that origin, so that the
// scale is not lost in the perspective.
TEST_F(ModelInstanceDrawTest, AScaledInstanceIsDrawnBoxedAndQueriedScaledAboutItsOrigin)
{
    bind("quad");
    const CBoundingBox3D unscaled = instance.getGoodBoundingBox();
    // Returns the scale it replaces, here the initial 1.
    EXPECT_FLOAT_EQ(instance.setModelScale(2.0f), 1.0f);
    const CBoundingBox3D box = instance.getGoodBoundingBox();
    EXPECT_EQ(box.min, unscaled.min * 2.0f);
    EXPECT_EQ(box.max, unscaled.max * 2.0f);
    // Body space stays unscaled and owner space carries the scale, so code that mixes the two is
    // off by that factor.
    EXPECT_EQ(instance.getBoneOrgInOwnerSpace(kArm), instance.getBoneOrgInBodySpace(kArm) * 2.0f);
    // Ray and quad are both doubled: the front face is at 59.8 of 120, the same fraction as 29.9
    // of 60.
    EXPECT_NEAR(instance.approxRayTrace(CVector(0, 2, 0), CVector(0, 0, 120)), 29.9f / 60, 1e-3f);
    CVector nearest;
    // The back face is at 60.2 and the point at 70, which leaves 9.8: distances come back in
    // scaled units.
    EXPECT_NEAR(instance.approxFindDistanceToPoint(CVector(0, 2, 70), &nearest), 9.8f, 1e-3f);
    EXPECT_NEAR(nearest.z, 60.2f, 1e-3f);

    CMini3D::setValidStates();
    CMini3D::setOrigin(CVector(0.0f, 0.0f, -30.0f));
    CMini3D::setLightEnable(0);
    SDeformableModelRenderOptions options;
    options.setDefaults();
    instance.render(options);
    // The camera is 90 from this point. On the plane of the unscaled quad, 60 away, the same line
    // of sight passes x = 1.2, beyond that quad's edge at 1, so only the scaled quad can colour
    // the pixel.
    EXPECT_TRUE(colourOf(CVector(1.8f, 5.5f, 60), 0xFFFFFF)) << "inside the scaled quad only";
    const std::vector<u32> immediate = frame();
    sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
    CDisplayList list;
    list.reset();
    CDisplayListNode* const node = instance.addToDisplayList(list, options);
    ASSERT_NE(node, nullptr);
    drawNode(node);
    CMini3D::boneCacheID = 0;
    EXPECT_TRUE(frame() == immediate) << "display-list and immediate drawing differ";
}

TEST_F(ModelInstanceDrawTest, TheFirstSixHundredDrawablePacketsOfTheLodAreGathered)
{
    SBfmDesc many = quad();
    // The extra 50 exceed the limit even after the first packet is skipped, so the gathering has
    // to stop at kMaxBatch and not at the end of the packets.
    many.packets.resize(CDeformableModel::kMaxBatch + 50, many.packets[0]);
    // The first packet shows only with the hand hidden, so the count follows the parts.
    many.packets.front().hidingParts = {1};
    writeModel("many", many);
    bind("many");
    CDisplayList list;
    list.reset();
    SDeformableModelRenderOptions options;
    options.setDefaults();
    const CDisplayListNode* const node = instance.addToDisplayList(list, options);
    ASSERT_NE(node, nullptr);
    const SDeformableModelDisplayListData* const data =
        static_cast<const SDeformableModelDisplayListData*>(node->userData);
    ASSERT_EQ(data->packetCount, CDeformableModel::kMaxBatch);
    // The hand is shown, so packet 0 is passed over and takes no place in the batch. The batch
    // therefore runs from packet 1 to packet kMaxBatch, both included.
    EXPECT_EQ(data->packets[0], &instance.getModelPtr()->getLod(0).packets[1]);
    EXPECT_EQ(data->packets[data->packetCount - 1], &instance.getModelPtr()->getLod(0).packets[CDeformableModel::kMaxBatch]);
    EXPECT_EQ(data->materials[data->packetCount - 1], instance.getMaterialPalette()[0]);
    options.drawOpaque = false;
    options.lod = 3;
    // Unlike addToDisplayList, which returns null when there is nothing to draw, this call still
    // yields a node, with a packet count of 0. The requested level of detail is recorded on the
    // instance all the same.
    const CDisplayListNode* const empty = instance.addToDisplayListNoTrivialReject(list, 1, options);
    EXPECT_EQ(static_cast<const SDeformableModelDisplayListData*>(empty->userData)->packetCount, 0);
    EXPECT_EQ(instance.getCurrentLod(), 3);
}

TEST_F(ModelInstanceDrawTest, TheTweaksAreRegisteredWithTheirDefaults)
{
    CDeformableModelInstance::sInitTweaks();
    CGlobalVariable* const area = gGVars->findMember("Skinning Opt", "Skel Cache Max Screen Area");
    CGlobalVariable* const lod = gGVars->findMember("Performance", "Use LOD");
    ASSERT_NE(area, nullptr);
    ASSERT_NE(lod, nullptr);
    EXPECT_EQ(CDeformableModelInstance::sSkelCacheMaxScreenArea, 100);
    EXPECT_TRUE(CDeformableModelInstance::sUseLOD);
    // The table is global, so the two entries are taken out again and do not stay behind for later
    // tests.
    gGVars->remove("Skinning Opt", "Skel Cache Max Screen Area");
    gGVars->remove("Performance", "Use LOD");
}

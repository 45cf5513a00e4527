// The base view: frame build and render order, culling against the view, the light list limit,
// far plane and letterbox, 2D order and the static mesh list.
#include "render/base_view.h"
#include "foundation/math/convex_polyhedron.h"
#include "render/portal_visibility.h"
#include "entity/actor_set_hooks.h"
#include "entity/gizmo.h"
#include "foundation/strings/str_list.h"
#include "render/display_list.h"
#include "render/light_info.h"
#include "render/material.h"
#include "foundation/math/math_utils.h"
#include "foundation/strings/engine_string.h"
#include "render/render_switches.h"
#include "render/static_opaque_mesh_list.h"
#include "tests/render/render_fixture.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Checks how the base view builds a frame's display list, culls and sorts its nodes into scenes,
// and draws those scenes. A test builds the list through createDisplayList or sets up its scenes
// by hand, adds nodes, then runs one stage and compares the call order, sort entries, cameras or
// pixels. The node callbacks report through the globals here, of which SetUp clears the draw
// record. The light queue, gizmo managers, special textures and hooks are global as well, so what
// one test leaves there can reach the next.
std::vector<int> gDrawn;
// The colour a caster was drawn in.
u32 gCasterColour = 0;

// Reads an int through userData without a check, so a node with this callback needs that pointer
// set before it is drawn.
void recordDraw(SDisplayListCallbackInfo* info)
{
    gDrawn.push_back(*static_cast<int*>(info->node->userData));
}

// The list and view the last 2D node was drawn for.
const CDisplayList* g2DList = nullptr;
const CBaseView* g2DView = nullptr;

// Keeps the list and view of the latest call too, so a test can see that the renderer passed its
// own through.
void record2D(SDisplayListCallbackInfo2D* info)
{
    gDrawn.push_back(*static_cast<int*>(info->node->userData));
    g2DList = info->displayList;
    g2DView = info->view;
}

// A square of half size 1 facing -z, around the centre of a world-space node.
void drawSquare(SDisplayListCallbackInfo* info)
{
    // Records the render pass instead of an id, which tells a test which stage called the node.
    gDrawn.push_back(info->renderPass);
    // Taken before anything is drawn, this is the colour the calling pass had set up.
    gCasterColour = CMini3D::constantColorARGB;
    // The vertices are local to the node. The origin is put back at the end, or whatever is drawn
    // next would be shifted by this node's centre.
    CMini3D::setOrigin(info->node->centre);
    static const SVertex kSquare[4] = {{-1, -1, 0, 0, 0, -1, 0, 0},
                                       {1, -1, 0, 0, 0, -1, 1, 0},
                                       {1, 1, 0, 0, 0, -1, 1, 1},
                                       {-1, 1, 0, 0, 0, -1, 0, 1}};
    // Six indices for the two triangles passed to polyList; both share the diagonal from corner 0
    // to corner 2.
    static const u16 kIndices[6] = {0, 2, 1, 0, 3, 2};
    CMini3D::polyList(kSquare, 4, kIndices, 2);
    CMini3D::setOrigin(CVector(0, 0, 0));
}

// A wall of half size 20 facing -z.
void drawWallSquare()
{
    static const SVertex kWall[4] = {{-20, -20, 0, 0, 0, -1, 0, 0},
                                     {20, -20, 0, 0, 0, -1, 1, 0},
                                     {20, 20, 0, 0, 0, -1, 1, 1},
                                     {-20, 20, 0, 0, 0, -1, 0, 1}};
    static const u16 kIndices[6] = {0, 2, 1, 0, 3, 2};
    CMini3D::polyList(kWall, 4, kIndices, 2);
}

void drawWall(SDisplayListCallbackInfo* info)
{
    // The 100 keeps a wall apart from a square in the shared record: 111 is the wall drawn in pass
    // 11.
    gDrawn.push_back(100 + info->renderPass);
    CMini3D::setOrigin(info->node->centre);
    drawWallSquare();
    CMini3D::setOrigin(CVector(0, 0, 0));
}

// Notes the multi-texture blend the node was called with, then leaves another.
void recordBlend(SDisplayListCallbackInfo* /*info*/)
{
    // The blend is noted before it is changed. The value left behind would show up in the next
    // node's record if the renderer did not set the blend again for each node.
    gDrawn.push_back(CMini3D::mtb);
    CMini3D::setMultiTextureBlend(0x42);
}

// A cube of half size 1, so its near face lies one foot before the centre: centre z = 101 starts
// at 100.
CBoundingBox3D cubeAt(const CVector& centre)
{
    return CBoundingBox3D(centre - CVector(1, 1, 1), centre + CVector(1, 1, 1));
}

}  // namespace

// Holds a one-room level, a view and a list, made anew for each test. The level is declared first
// and so is destroyed last, after the view and list that were used with it.
class BaseViewTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        view.setWindow(0, 0, 640, 480);
        gDrawn.clear();
        // The queue is global and feeds createDisplayList, so it is emptied before and after a
        // test to keep lights out of other tests' frames.
        gDynamicLightQueue->reset();
    }

    void TearDown() override
    {
        gDynamicLightQueue->reset();
        RenderTest::TearDown();
    }

    CLevelOfOneRoom level;
    CBaseView view;
    CDisplayList list;
};

TEST_F(BaseViewTest, NodesDrawOpaqueNearFirstThenTransparentFarFirstAndCulledNodesNever)
{
    // The list has to be built before nodes are added, since this call sets up its owner and
    // scenes.
    view.createDisplayList(list);
    EXPECT_EQ(list.ownerView, &view);
    EXPECT_EQ(list.sceneCount, 2) << "the main scene and the moon's shadow scene";
    struct SNode {
        int id;
        CVector centre;
        s32 flags;
    } const nodes[] = {
        {1, CVector(0, 0, 10), CDisplayListNode::kFlagTransparent},
        {2, CVector(0, 0, 20), CDisplayListNode::kFlagTransparent},
        {3, CVector(0, 0, 20), CDisplayListNode::kFlagOpaque},
        {4, CVector(0, 0, 10), CDisplayListNode::kFlagOpaque},
        {5, CVector(0, 0, -30), CDisplayListNode::kFlagOpaque},
        {6, CVector(0, 0, 15), CDisplayListNode::kFlagShadowCaster},
        {7, CVector(0, 0, 12), CDisplayListNode::kFlagTransparent},
    };
    for (const SNode& n : nodes) {
        CDisplayListNode* node = list.addNodeNoTrivialReject(cubeAt(n.centre), recordDraw, n.flags, sizeof n.id,
                                                             const_cast<int*>(&n.id));
        ASSERT_NE(node, nullptr);
    }
    // Equal distances keep the order the nodes came in.
    CDisplayListNode* twin = list.addNodeNoTrivialReject(cubeAt(CVector(0, 0, 12)), recordDraw,
                                                         CDisplayListNode::kFlagTransparent, 0, nullptr);
    // The twin was added without data, so its id is attached here, before rendering calls
    // recordDraw on it.
    static int twinId = 8;
    twin->userData = &twinId;
    view.renderDisplayList(list);
    // Opaque nodes come nearest first: 4 at z = 10, then 3 at 20. Transparent ones follow farthest
    // first: 2 at 20, the pair 7 and 8 at 12 in the order added, then 1 at 10.
    EXPECT_EQ(gDrawn, (std::vector<int>{4, 3, 2, 7, 8, 1})) << "the node behind the camera and the flagless one never draw";
    // The level set always files its opaque node; with no set loaded its box is a point at the camera,
    // behind the near plane, so only the six nodes in view are sorted.
    EXPECT_EQ(list.getScene(0)->sortCount, 6);
}

TEST_F(BaseViewTest, FarPlaneLetterboxAndTheLightListLimit)
{
    // The far plane is the box's diagonal held between 2048 and 30000: a diagonal of 1000 is
    // raised, 50000 is cut, and sides of 3000 and 4000 give 5000 unchanged.
    EXPECT_EQ(CBaseView::computeFarClip(CBoundingBox3D(CVector(0, 0, 0), CVector(1000, 0, 0))), 2048.0f);
    EXPECT_EQ(CBaseView::computeFarClip(CBoundingBox3D(CVector(0, 0, 0), CVector(50000, 0, 0))), 30000.0f);
    EXPECT_EQ(CBaseView::computeFarClip(CBoundingBox3D(CVector(0, 0, 0), CVector(3000, 4000, 0))), 5000.0f);

    const float pixelAspect = CMini3D::getPixelAspectRatio();
    // With a pixel aspect of 1, a 16:9 picture 640 wide is 360 lines high, so a 480-line window
    // leaves (480 - 360) / 2 = 60 lines at top and bottom.
    EXPECT_EQ(view.getLetterboxBorderThickness(), static_cast<int>((480.0f - pixelAspect * 640.0f / (16.0f / 9.0f)) * 0.5f));
    view.setWindow(0, 0, 1000, 400);
    // A window of 1000 by 400 is already wider than 16:9, where the formula goes negative; the
    // result is held at 0.
    EXPECT_EQ(view.getLetterboxBorderThickness(), 0);
    view.setWindow(0, 0, 640, 480);

    // Queues more lights than a list takes, in rows of ten from z = 20 to z = 32. The count must
    // stop at the limit instead of running past the array.
    for (int i = 0; i < 130; ++i) {
        CDynamicLightInfo light;
        light.position = CVector(static_cast<float>(i % 10), 0, 20.0f + static_cast<float>(i / 10));
        light.fallOff = 2.0f;
        light.size = CVector(4, 4, 4);
        // The matrix depends on the light's position and size, so it is computed after they are
        // set and before the light is queued.
        light.computeWorldToLightMatrix(nullptr);
        gDynamicLightQueue->addDynamicLightNextFrame(light);
    }
    view.createDisplayList(list);
    EXPECT_EQ(list.lightCount, CDisplayList::kMaxLights);

    CDynamicLightInfo setOnly;
    setOnly.lightActorFlag = 0;
    setOnly.lightSetFlag = 0;
    // Empties the queue first, so that a count of 0 can speak for the new light alone.
    gDynamicLightQueue->reset();
    gDynamicLightQueue->addDynamicLightNextFrame(setOnly);
    view.createDisplayList(list);
    EXPECT_EQ(list.lightCount, 0) << "a light that lights nothing is not listed";
}

TEST_F(BaseViewTest, TwoDimensionalNodesByLayerThenInsertionAndAnEmptyStaticList)
{
    view.createDisplayList(list);
    static int ids[4] = {1, 2, 3, 4};
    list.addNode2D(record2D, 0, &ids[0], 2);
    list.addNode2D(record2D, 0, &ids[1], 1);
    list.addNode2D(record2D, 0, &ids[2], 2);
    list.addNode2D(record2D, 0, &ids[3], 1);
    view.renderDisplayList2D(list);
    // The last argument is the layer: ids 2 and 4 are in layer 1 and ids 1 and 3 in layer 2. The
    // lower layer draws first, and within a layer the order of adding is kept.
    EXPECT_EQ(gDrawn, (std::vector<int>{2, 4, 1, 3}));
    EXPECT_EQ(g2DList, &list);
    EXPECT_EQ(g2DView, &view);

    // Counts are taken before the empty mesh list is added, to show that it adds no node and
    // leaves the instance depth balanced.
    const int nodes = list.getNodeCount();
    const int depth = list.instanceDepth;
    gStaticOpaqueMeshList->reset();
    gStaticOpaqueMeshList->addToDisplayList(list);
    EXPECT_EQ(list.getNodeCount(), nodes);
    EXPECT_EQ(list.instanceDepth, depth);

    view.applyStreamingCinemat(CVector(1, 2, 3), CEulerAngles(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(view.visibilityPosition, CVector(1, 2, 3));
    // The reset puts the lens back to 28 and the room to -1, the value for no room.
    view.reset();
    EXPECT_EQ(view.focalLength, 28.0f);
    EXPECT_EQ(view.cameraRoom, -1);
}

TEST_F(BaseViewTest, TheEffectsAddTheirNodesOnlyWhileTheirSwitchIsOn)
{
    static int offered = 0;
    // The counter is static because a lambda stored in a plain function pointer cannot capture; it
    // is zeroed here so that a repeated run starts afresh.
    offered = 0;
    const SViewEffectHooks saved = gViewEffectHooks;
    gViewEffectHooks.addToDisplayList = [](CDisplayList& /*list*/) { ++offered; };
    view.addToDisplayList(list);
    EXPECT_EQ(offered, 1);
    gRenderEffects = false;
    view.addToDisplayList(list);
    // The switch and the hooks are global, so both are put back before the last check; the count
    // is still 1 because the second call was made with the switch off.
    gRenderEffects = true;
    gViewEffectHooks = saved;
    EXPECT_EQ(offered, 1);
}

TEST_F(BaseViewTest, LightingModelTwoTakesOneShadowSceneWhenOneIsFree)
{
    list.reset();
    // Set by hand to one, the main scene, so the number of scenes added by each call can be
    // counted.
    list.sceneCount = 1;
    list.renderOptions.lightingModel = SRenderOptions::kLightingModelGen2;
    view.setupShadowMapScenes(list);
    ASSERT_EQ(list.sceneCount, 2);
    const CDisplayListScene& shadow = *list.getScene(1);
    EXPECT_EQ(shadow.kind, CDisplayListScene::eKind_Shadow);
    // The scene points at the list's own copy of the light, so it holds as long as the list does.
    EXPECT_EQ(shadow.shadowLight, &list.outdoorLight.lights[0].light) << "the moon";
    // Its volume is the set's box: with no set loaded, that box is empty and so is the volume.
    EXPECT_TRUE(shadow.visibility.visibleVolume.rejectsSphere(CVector(0, 0, 0), 1.0f));
    view.setupShadowMapScenes(list);
    EXPECT_EQ(list.sceneCount, 3) << "one shadow scene per call";
    // With a mirror and a camera beside the main scene there is none left.
    view.setupShadowMapScenes(list);
    EXPECT_EQ(list.sceneCount, CDisplayList::kMaxScenes);

    list.sceneCount = 1;
    // This model does not take the moon's scene; its shadow scenes go to lights in the list, and
    // none are listed here.
    list.renderOptions.lightingModel = 3;
    view.setupShadowMapScenes(list);
    EXPECT_EQ(list.sceneCount, 1);
}

TEST_F(BaseViewTest, ScenesOfOtherKindsCannotBeRenderedToTexture)
{
    list.reset();
    CDisplayListScene& scene = *list.getScene(0);
    scene.reset();
    scene.kind = CDisplayListScene::eKind_Depth;
    // A depth scene passes through begin and end without stopping the program, while a shadow
    // scene ends it with a message.
    view.beginRenderRTTScene(list, scene);
    view.endRenderRTTScene(list, scene);
    scene.kind = CDisplayListScene::eKind_Shadow;
    // The death check runs the call in a child process, so this process and its fixture carry on.
    EXPECT_DEATH(view.beginRenderRTTScene(list, scene), "CBaseView::beginRenderRTTScene - Invalid Scene Type");
}

// ---- Node shadows

class NodeShadowTest : public BaseViewTest {
protected:
    void SetUp() override
    {
        BaseViewTest::SetUp();
        // The cache is started before the view caches its own textures, and the falloff texture is
        // written to the disc before that too.
        startMaterialCache();
        writeTexture("lights/default_spot_falloff.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFFFFFFu));
        // One 64 by 64 render texture is enough to receive the caster's silhouette. Its size is
        // set before createSpecialTextures makes it.
        gSpecialTextures.renderTextureCount = 1;
        gSpecialTextures.renderTextures[0] = {64, 64, 0};
        CMini3D::createSpecialTextures();
        CStrList errors;
        CStrList dependencies;
        ASSERT_EQ(view.cache(errors, dependencies), 1);
        // This global switch shows the shadow texture in a corner of the screen, so it is off
        // unless a test turns it on.
        gDebugShadowMapsEnable = false;
    }

    void TearDown() override
    {
        gDebugShadowMapsEnable = false;
        gDynamicLightQueue->reset();
        // Undone in reverse order: the material cache goes before the base fixture's clean-up.
        CMaterialCache::kill();
        BaseViewTest::TearDown();
    }

    // A frame with the camera at the origin looking along +z; a white omni light between the camera
    // and the nodes lights them.
    void buildFrame()
    {
        CDynamicLightInfo light;
        light.position = CVector(0, 0, 6);
        // The light at z = 6 reaches 100 feet, to z = 106, which takes in the casters of these
        // tests out to z = 51.5.
        light.fallOff = 100.0f;
        // Size and derived values come from the position and falloff, so these two calls follow
        // the assignments.
        light.deriveSize();
        light.precomputeStuff();
        // Queued before the list is built, because building the list is what picks up the queued
        // lights.
        gDynamicLightQueue->addDynamicLightNextFrame(light);
        CMini3D::setValidStates();
        view.createDisplayList(list);
        // Set after the list is built and before culling, so that the nodes are sorted without the
        // portal test.
        list.renderOptions.portalVisibility = false;
    }

    CDisplayListNode* addNode(const CVector& centre, DisplayListCallback callback, s32 flags, float half)
    {
        CDisplayListNode* const node = list.addNodeNoTrivialReject(
            CBoundingBox3D(centre - CVector(half, half, half), centre + CVector(half, half, half)), callback, flags, 0,
            nullptr);
        EXPECT_NE(node, nullptr);
        // As an actor's: the origin at the centre, and a sphere just round the square.
        node->origin = centre;
        // The sphere's near side is what a shadow's distance is measured to: centre 26 and radius
        // 1 give 25 feet.
        node->radius = half;
        return node;
    }

    // The main scene's camera, and the receivers drawn white in it.
    void drawMainScene()
    {
        // Starts from black with the depth cleared, so grey read afterwards comes from the
        // receivers drawn below.
        sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
        view.beginRenderMainScene(list, *list.getScene(0));
        // Lighting is off and the material is white, so the wall's brightness does not depend on
        // the light that casts the shadow.
        CMini3D::setLightEnable(0);
        CMini3D::setARGB(0xFFFFFFFFu);
        CMini3D::selectWhiteSelfIlluminatedMaterial();
        CMini3D::polyFlag = 0xC0;
        const CDisplayListScene& main = *list.getScene(0);
        for (int i = 0; i < main.sortCount; ++i) {
            // Casters are left out. One standing between the camera and the wall would cover the
            // very pixel the tests read.
            if ((main.sortEntries[i].node->flags & CDisplayListNode::kFlagCheapShadowReceiver) != 0) {
                CMini3D::setOrigin(main.sortEntries[i].node->centre);
                drawWallSquare();
            }
        }
        CMini3D::setOrigin(CVector(0, 0, 0));
        CMini3D::endScene();
    }

    // Grey of the screen pixel, in the frame buffer's own lines.
    static int grey(int x, int y) { return sdk::gx::efbColor(x, y).r; }
};

TEST_F(NodeShadowTest, ACasterTwentyFiveFeetAwayDarkensTheWallBehindItWithGreyThirtyEight)
{
    buildFrame();
    // The caster's sphere starts 25 feet from the camera; the wall stands just behind it.
    CDisplayListNode* caster = addNode(CVector(0, 0, 26), drawSquare, CDisplayListNode::kFlagShadowCaster, 1.0f);
    addNode(CVector(0, 0, 27.5f), drawWall, CDisplayListNode::kFlagOpaque | CDisplayListNode::kFlagCheapShadowReceiver,
            20.0f);
    view.cullAndSortSceneDisplayLists(list);
    CDisplayListScene& shadow = *list.getScene(1);
    // Checks the culling by flag: the wall is a receiver, not a caster, so it must not enter the
    // shadow scene.
    ASSERT_EQ(shadow.sortCount, 1) << "the moon's scene takes the caster alone";
    EXPECT_EQ(shadow.sortEntries[0].node, caster);
    drawMainScene();
    // The unshadowed brightness near the middle of the screen, kept for comparison; the check that
    // follows makes sure the wall was drawn at all.
    const int lit = grey(320, 228);
    ASSERT_GT(lit, 200);

    gDebugShadowMapsEnable = true;
    gDrawn.clear();
    CMini3D::beginScene();
    view.renderShadowSceneGen2(list, shadow);
    CMini3D::endScene();
    // The square reports pass 1 when drawn into the texture, and the wall reports 100 + 11 when
    // drawn again with the shadow.
    EXPECT_EQ(gDrawn, (std::vector<int>{1, 111})) << "the caster into the texture, then the receiver again";
    // 255 x 0.3 x 0.5 = 38.25, cut to 38 or hex 26. The 0.5 is the fade at 25 feet, half way to
    // the 50 where nothing is left.
    EXPECT_EQ(gCasterColour, 0xFF262626u) << "trunc(255 x 0.3 x 0.5)";
    // The texture, shown in the corner: the silhouette's grey (in the texture's 5 bits), black edges.
    EXPECT_NEAR(grey(128, 121), 38, 6);
    EXPECT_EQ(grey(1, 1), 0);
    EXPECT_LT(grey(320, 228), lit - 10) << "the wall darkens where the silhouette lands";
    EXPECT_EQ(grey(600, 228), lit) << "and nowhere else";
}

TEST_F(NodeShadowTest, NoShadowFromFiftyFeetOnFromAnUnlitCasterOrFromOneWithoutASphere)
{
    struct SCase {
        const char* what;
        float distance;
        float radius;
        bool lit;
        bool drawn;
    } const cases[] = {
        {"at 50 feet the shadow has faded to nothing", 50.0f, 1.0f, true, true},
        {"beyond 50 feet there is none", 50.5f, 1.0f, true, false},
        {"no light, no shadow", 25.0f, 1.0f, false, false},
        {"a caster without a sphere casts none", 25.0f, 0.0f, true, false},
    };
    for (const SCase& c : cases) {
        // Each case starts with an empty queue, or the light of an earlier case would reach the
        // unlit one.
        gDynamicLightQueue->reset();
        if (c.lit) {
            buildFrame();
        } else {
            CMini3D::setValidStates();
            view.createDisplayList(list);
            list.renderOptions.portalVisibility = false;
        }
        // The radius is added so that the sphere's near side, not its centre, lies at the stated
        // distance: 50 and 1 put the centre at 51.
        const CVector centre(0, 0, c.distance + c.radius);
        CDisplayListNode* caster = addNode(centre, drawSquare, CDisplayListNode::kFlagShadowCaster, 1.0f);
        // addNode sets the radius to the box's half size, so the case's own value goes in
        // afterwards; 0 stands for a caster without a sphere.
        caster->radius = c.radius;
        addNode(CVector(0, 0, centre.z + 1.5f), drawWall,
                CDisplayListNode::kFlagOpaque | CDisplayListNode::kFlagCheapShadowReceiver, 40.0f);
        view.cullAndSortSceneDisplayLists(list);
        drawMainScene();
        const int lit = grey(320, 228);
        gDrawn.clear();
        gCasterColour = 0;
        CMini3D::beginScene();
        view.renderShadowSceneGen2(list, *list.getScene(1));
        CMini3D::endScene();
        // Tells a shadow that is skipped from one that is drawn but has no effect: at exactly 50
        // feet the callbacks run, at 50.5 they do not.
        EXPECT_EQ(gDrawn.empty(), !c.drawn) << c.what;
        if (c.drawn) {
            // At 50 feet the fade reaches 0, so the caster's colour is opaque black.
            EXPECT_EQ(gCasterColour, 0xFF000000u) << c.what;
        }
        // In these cases the wall must keep its brightness, also where the shadow pass ran with
        // black.
        EXPECT_EQ(grey(320, 228), lit) << c.what;
    }
}

// A blob shadow looks straight down from 10 feet above its node: a floor point a foot below the node's
// feet lies 11 feet plus the node's height deep, and one half a foot aside lands the zoom's half a foot off
// the axis.
TEST_F(NodeShadowTest, ABlobShadowLooksStraightDownFromAboveItsNode)
{
    // Static because the hook is a function pointer and its lambda cannot capture.
    static CBoundingBox3D sBox;
    static float sWorldToLight[16];
    // The hook takes the place of the level's drawing. It copies the box asked for and the
    // world-to-light matrix while the shadow's camera is still set.
    gLevelSetHooks.renderSetWithinBox = [](const CBoundingBox3D& box, bool /*sortedByMaterial*/) {
        sBox = box;
        memcpy(sWorldToLight, CMini3D::worldToLight4x4, sizeof sWorldToLight);
    };
    auto toLight = [](const CVector& p) {
        float out[3];
        for (int j = 0; j < 3; ++j) {
            // The point is a row vector, so the translation sits in entries 12 to 14; there is no
            // divide by depth.
            out[j] = p.x * sWorldToLight[j] + p.y * sWorldToLight[4 + j] + p.z * sWorldToLight[8 + j] + sWorldToLight[12 + j];
        }
        return CVector(out[0], out[1], out[2]);
    };
    textureStruct* gobo = nullptr;
    textureStruct* falloff = nullptr;
    CBasicLightInfo::getDefaultLightTextures(eLightType_Spot, &gobo, &falloff);
    DynamicString error;
    CStrList dependencies;
    // The spot's default falloff texture is cached before the shadow is rendered.
    ASSERT_TRUE(CMini3D::cacheTexture(falloff, error, dependencies)) << static_cast<const char*>(error);
    list.reset();
    // Two heights show that the light and its box move with the node and are not fixed in the
    // world.
    for (const float height : {0.0f, 3.0f}) {
        CDisplayListNode* const node =
            addNode(CVector(2, height, 4), drawSquare, CDisplayListNode::kFlagCheapShadowCaster, 1.0f);
        // Zeroed but for the node, so the shadow has to be worked out from the node alone.
        SDisplayListCallbackInfo info = {};
        info.node = node;
        view.renderCheapShadowGen2(info);
        // 5.6 x 4 = 22.4, so half a foot aside should come out at 11.2 in x and y.
        const float zoom = 5.6f * 4.0f;
        const CVector under = toLight(CVector(2, -1, 4));
        EXPECT_NEAR(under.x, 0.0f, 1e-4f) << height;
        EXPECT_NEAR(under.y, 0.0f, 1e-4f) << height;
        // For height 3 the light stands at y = 13, and the point at y = -1 is 14 feet below it,
        // which is 11 + 3.
        EXPECT_NEAR(under.z, 11.0f + height, 1e-4f) << height;
        const CVector aside = toLight(CVector(2.5f, -1, 4.5f));
        EXPECT_NEAR(aside.x, 0.5f * zoom, 1e-3f) << height;
        EXPECT_NEAR(aside.y, 0.5f * zoom, 1e-3f) << height;
        // The box reaches from 20 feet to 7 feet below the light: for a node at height 0, from y =
        // -10 to y = 3.
        EXPECT_NEAR(sBox.min.y, height + 10.0f - 20.0f, 1e-4f) << height;
        EXPECT_NEAR(sBox.max.y, height + 10.0f - 7.0f, 1e-4f) << height;
    }
}

// ---- Shadow-map scenes of the other lighting models, and depth scenes

TEST_F(BaseViewTest, OtherLightingModelsGiveShadowMapScenesToTheLargestLightsWhileSlotsLast)
{
    CMini3D::setValidStates();
    list.reset();
    list.sceneCount = 1;
    list.renderOptions.setLightingMode(0);
    list.renderOptions.lightingModel = 3;
    // Big enough to hold the lights, so none is passed over for being out of sight.
    list.visibleVolume.setToBox(CBoundingBox3D(CVector(-500, -500, -500), CVector(500, 500, 500)));
    SSpecialTextures::SGroup& maps = gSpecialTextures.others[SSpecialTextures::kShadowMapGroup];
    maps.count = 2;
    // The maps differ in size, so the window of a scene's camera tells which map it was given.
    maps.entries[0] = {128, 128, 0};
    maps.entries[1] = {64, 64, 0};
    // Spots along the view at 80 and 20 feet, an omni light near by (it would need a cube), and a
    // spot that casts no shadows.
    struct SLight {
        s32 type;
        float z;
        s32 casts;
    } const lights[] = {{eLightType_Spot, 80, 1}, {eLightType_Omni, 15, 1}, {eLightType_Spot, 20, 1}, {eLightType_Spot, 10, 0}};
    for (const SLight& l : lights) {
        CActiveLightInfo& entry = list.lights[list.lightCount++];
        entry.light.setDefaults();
        entry.light.lightType = l.type;
        entry.light.position = CVector(0, 0, l.z);
        entry.light.castActorShadows = l.casts;
        entry.light.bakedFlag = 0;
        entry.light.fallOff = 10.0f;
        entry.light.deriveSize();
        entry.light.precomputeStuff();
        // An arbitrary old value: lights that get no scene must be set to -1, not left with what
        // they had.
        entry.shadowScene = 7;
    }
    view.setupShadowMapScenes(list);
    // The main scene plus one for each of the two maps.
    ASSERT_EQ(list.sceneCount, 3);
    const s32 slots[4] = {list.lights[0].shadowScene, list.lights[1].shadowScene, list.lights[2].shadowScene,
                          list.lights[3].shadowScene};
    // Slots count shadow maps from 0, while scenes count from the main one, so slot 0 belongs to
    // scene 1.
    EXPECT_EQ(slots[2], 0) << "the nearest spot is the largest on screen";
    EXPECT_EQ(slots[0], 1);
    EXPECT_EQ(slots[1], -1) << "no cube shadows";
    EXPECT_EQ(slots[3], -1);
    const CDisplayListScene& first = *list.getScene(1);
    EXPECT_EQ(first.kind, CDisplayListScene::eKind_Shadow);
    EXPECT_EQ(first.shadowLight, &list.lights[2].light);
    EXPECT_EQ(first.shadowMapIndex, 0);
    // The light with the largest size on screen gets map 0, and its camera window is as wide as
    // that map, 128.
    EXPECT_EQ(first.visibility.camera.window[2], 128.0f);
    EXPECT_EQ(first.visibility.camera.nearClip, list.lights[2].light.nearClip);
    EXPECT_EQ(first.visibility.camera.farClip, list.lights[2].light.fallOff);
    EXPECT_EQ(list.getScene(2)->shadowLight, &list.lights[0].light);
    EXPECT_EQ(list.getScene(2)->visibility.camera.window[2], 64.0f);

    // One map: the second light keeps none; no maps at all, or shadow maps switched off: nothing.
    for (const int count : {1, 0, -1}) {
        // The scenes of the previous pass are dropped by setting the count back.
        list.sceneCount = 1;
        maps.count = count < 0 ? 2 : count;
        gUseShadowMaps = count >= 0;
        view.setupShadowMapScenes(list);
        EXPECT_EQ(list.sceneCount, 1 + (count > 0 ? count : 0)) << count;
        // This is the far spot. With one map the nearer spot takes it, and in the other two passes
        // nobody gets one, so an old slot has to be cleared.
        EXPECT_EQ(list.lights[0].shadowScene, -1) << count;
    }
    // Both are global and are put back for later tests.
    gUseShadowMaps = true;
    maps.count = 0;
}

TEST_F(BaseViewTest, ADepthSceneDrawsItsOpaqueNodesInGreyByDepthOverWhite)
{
    startMaterialCache();
    CMini3D::setValidStates();
    view.createDisplayList(list);
    CDisplayListScene& depth = *list.getScene(0);
    depth.kind = CDisplayListScene::eKind_Depth;
    // The square at depth 10 between planes at 5 and 20: two thirds of the way to white.
    depth.visibility.camera.setProjection(0, 1.0f, 1.0f, 5.0f, 20.0f);
    CDisplayListNode* node = list.addNodeNoTrivialReject(cubeAt(CVector(0, 0, 10)), drawSquare,
                                                         CDisplayListNode::kFlagOpaque, 0, nullptr);
    ASSERT_NE(node, nullptr);
    // The sort list is filled by hand, so that renderOneScene draws exactly this node without
    // culling or sorting first.
    depth.sortCount = 1;
    depth.sortEntries[0] = {node, 0.0f};
    CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
    // Black here and white expected in the corner below show that the scene clears the picture
    // itself.
    sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
    gDrawn.clear();
    CMini3D::beginScene();
    view.renderOneScene(list, depth);
    CMini3D::endScene();
    // The square was called once, in pass 8.
    EXPECT_EQ(gDrawn, (std::vector<int>{8}));
    EXPECT_TRUE(colourAt(320, 240, 0xAAAAAA, 3));
    EXPECT_TRUE(colourAt(20, 20, 0xFFFFFF, 0)) << "the far depth where nothing stands";
    EXPECT_EQ(CMini3D::mtb, 0) << "the blend is put back";
    CMaterialCache::kill();
}

// ---- Mirror and camera scenes

TEST_F(BaseViewTest, AMirrorAndACameraTakeTheTwoScenesBesideTheMainOneAndOnlyTheMirrorClearsItsPicture)
{
    // The game's three pictures, then the one the mirrors reserve.
    gSpecialTextures.renderTextureCount = 3;
    for (int i = 0; i < 3; ++i) {
        gSpecialTextures.renderTextures[i] = {64, 64, 0};
    }
    // Reserves the mirrors' texture after the three already counted, hence slot 3. Its size is set
    // next, before the textures are created.
    gMirrorGizmoManager.setupSpecialTextures();
    gSpecialTextures.renderTextures[3] = {64, 64, 0};
    CMini3D::createSpecialTextures();
    ASSERT_EQ(gMirrorGizmoManager.textureSlot, 3);
    CMini3D::setValidStates();
    // A mirror 20 feet ahead facing the camera, and a camera gizmo off to the side.
    CMirrorGizmo mirror;
    mirror.createStatus = kCreateStatusEnabled;
    mirror.pos = CVector(0, 0, 20);
    mirror.orient = CEulerAngles(0.0f, 3.14159265f, 0.0f);
    // The matrix is rebuilt from the angles; half a turn about y makes the mirror's z axis point
    // back at the camera.
    mirror.dirMat.genMatrix(mirror.orient);
    mirror.lBoundingBox = CBoundingBox3D(CVector(-1, -1, 0), CVector(1, 1, 0.5f));
    gMirrorGizmoManager.add(&mirror);
    CRTTGizmo camera;
    camera.pos = CVector(5, 0, 0);
    camera.dirMat = kMatrixIdentity;
    // The box reaches from the gizmo to 2 feet ahead of it, so some of it lies in the gizmo's own
    // view.
    camera.lBoundingBox = CBoundingBox3D(CVector(-0.5f, -0.5f, 0), CVector(0.5f, 0.5f, 2));
    gRTTGizmoManager.add(&camera);

    view.createDisplayList(list);
    ASSERT_EQ(list.sceneCount, CDisplayList::kMaxScenes) << "no room is left for the shadow scene";
    EXPECT_EQ(list.renderToTextureSceneCount, 2);
    CDisplayListScene& reflected = *list.getScene(1);
    CDisplayListScene& pictured = *list.getScene(2);
    EXPECT_EQ(reflected.kind, CDisplayListScene::eKind_Mirror);
    EXPECT_EQ(reflected.mirror, &mirror);
    EXPECT_EQ(mirror.sceneIndex, 1);
    // The origin reflected in the plane z = 20 lies at z = 40.
    EXPECT_NEAR(reflected.visibility.camera.position.z, 40.0f, 1e-3f) << "the camera seen in the mirror";
    EXPECT_NEAR(mirror.mirrorPlane[2], -1.0f, 1e-5f);
    EXPECT_EQ(pictured.kind, CDisplayListScene::eKind_RenderToTexture);
    EXPECT_EQ(pictured.renderTarget, &camera);
    EXPECT_EQ(pictured.visibility.camera.position, camera.pos);

    // Both scenes start over red; the mirror's alone is cleared.
    sdk::gx::fillEfb({255, 0, 0, 255}, 0xFFFFFF);
    // Nothing is drawn between begin and end, so the stored picture is what begin left: the
    // cleared screen or the red fill.
    view.beginRenderRTTScene(list, reflected);
    EXPECT_EQ(CMini3D::cullMode, 1) << "a reflected view turns triangles round";
    view.endRenderRTTScene(list, reflected);
    EXPECT_EQ(CMini3D::cullMode, 0);
    sdk::gx::fillEfb({255, 0, 0, 255}, 0xFFFFFF);
    view.beginRenderRTTScene(list, pictured);
    view.endRenderRTTScene(list, pictured);
    // The scenes changed the window and the material states, so both are set back before the
    // textures are shown on the whole screen.
    CMini3D::setWindow(0, 0, 640, 480);
    CMini3D::setDefaultMaterialStates();
    for (const int target : {1, 3}) {
        // Blue is neither expected result, so a texture that was not drawn cannot pass as red or
        // black.
        sdk::gx::fillEfb({0, 0, 255, 255}, 0xFFFFFF);
        CMini3D::renderRenderTextureToScreen(target);
        EXPECT_TRUE(colourAt(128, 128, target == 3 ? 0x000000 : 0xFF0000)) << "render texture " << target;
    }
    // The managers hold the addresses of these local gizmos, so they are emptied while the gizmos
    // still exist.
    gMirrorGizmoManager.reset();
    gRTTGizmoManager.reset();
    gMirrorGizmoManager.textureSlot = -1;
}

// A mirror or picture scene leaves its own camera in the renderer (its window, zoom and a far plane of
// a few dozen feet); the main scene that follows is drawn with the main camera whole.
TEST_F(BaseViewTest, TheMainSceneTakesItsWholeCameraBackFromAPictureScene)
{
    view.createDisplayList(list);
    const CVisibilityCamera& main = list.getScene(0)->visibility.camera;
    // These calls leave the renderer with values unlike the main camera's, so a setting the main
    // scene forgot would show in the checks below.
    CMini3D::setWindow(0, 0, 64, 64);
    CMini3D::setZoomValues(3.0f, 3.0f);
    CMini3D::setNearFarClippingPlane(0.5f, 50.0f);
    CMini3D::setViewOrientation(CEulerAngles(0.0f, 3.14159265f, 0.0f));
    view.beginRenderMainScene(list, *list.getScene(0));
    EXPECT_EQ(CMini3D::farClip, main.farClip);
    EXPECT_EQ(CMini3D::nearClip, main.nearClip);
    EXPECT_EQ(CMini3D::zoomX, main.zoomX);
    EXPECT_EQ(CMini3D::zoomY, main.zoomY);
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    EXPECT_EQ(x2, 640.0f);
    EXPECT_EQ(y2, 480.0f);
    EXPECT_EQ(CMini3D::getViewOrientation(), CEulerAngles(0.0f, 0.0f, 0.0f));
}

namespace {

// A mirror whose z axis is (sin yaw, 0, cos yaw), registered the way a level would have to.
std::unique_ptr<CMirrorGizmo> mirrorAt(const CVector& pos, float yaw, const CVector& size)
{
    // The manager keeps the mirror's address, so it is made on the heap, where passing the pointer
    // on does not move it.
    auto mirror = std::make_unique<CMirrorGizmo>();
    mirror->createStatus = kCreateStatusEnabled;
    mirror->pos = pos;
    mirror->dirMat = kMatrixIdentity;
    // The x axis is turned along with z to stay at right angles to it, and y stays upright. A yaw
    // of pi gives z = (0, 0, -1).
    mirror->dirMat.setColumn(0, CVector(cosf(yaw), 0.0f, -sinf(yaw)));
    mirror->dirMat.setColumn(2, CVector(sinf(yaw), 0.0f, cosf(yaw)));
    mirror->size = size;
    // The box is in the mirror's own axes: centred sideways and reaching forward from the glass by
    // the depth.
    mirror->lBoundingBox =
        CBoundingBox3D(CVector(-size.x * 0.5f, -size.y * 0.5f, 0.0f), CVector(size.x * 0.5f, size.y * 0.5f, size.z));
    mirror->registrationCount = 1;
    // This enters the mirror in the manager's list, so it comes after position, axes and box are
    // set; destroying the mirror takes it out again.
    mirror->onEnabled(true);
    return mirror;
}

// Stands in for the level: any box whose centre lies past x = 100 is out of sight.
bool cullPastX100(const CVector& position, const CMatrix&, const CVector&, float, const CPortalVisibility&)
{
    return position.x > 100.0f;
}

}  // namespace

TEST_F(BaseViewTest, OnlyAMirrorFacingTheCameraFromTheSideAndInSightIsACandidateAndTheNearestTakesTheScene)
{
    // A slot number is set by hand and no texture is made, since these scenes are chosen but not
    // drawn.
    gMirrorGizmoManager.textureSlot = 3;
    const float pi = 3.14159265f;
    // The camera sits at the origin looking down +z.
    struct SCase {
        const char* what;
        CVector pos;
        float yaw;
        CVector size;
        bool candidate;
    } const cases[] = {
        {"facing the camera", CVector(0, 0, 20), pi, CVector(2, 2, 0.5f), true},
        {"camera behind it", CVector(0, 0, 20), 0.0f, CVector(2, 2, 0.5f), false},
        {"viewed along its axis", CVector(0, 0, -1), 0.0f, CVector(40, 40, 2), false},
        {"viewed 60 degrees off its axis", CVector(0, 0, -1), pi / 3.0f, CVector(40, 40, 2), true},
        {"out of the view", CVector(200, 0, 20), pi, CVector(2, 2, 0.5f), false},
    };
    // With yaw 0 at z = 20 the camera is 20 feet behind the glass. At z = -1 it is one foot in
    // front but looks the same way the mirror faces, so it cannot see it; turned 60 degrees, the
    // two directions have a cosine of 0.5 and the mirror counts.
    for (const SCase& c : cases) {
        view.createDisplayList(list);
        auto mirror = mirrorAt(c.pos, c.yaw, c.size);
        // Building the list may already have added scenes, so the count goes back to the main one
        // to leave room for the mirror. The mirror is registered after the build for the same
        // reason.
        list.sceneCount = 1;
        EXPECT_EQ(gMirrorGizmoManager.addScenesToDisplayList(list), c.candidate ? 1 : 0) << c.what;
        EXPECT_EQ(mirror->sceneIndex, c.candidate ? 1 : -1) << c.what;
        // Checks both ways: a mirror that is turned down must not appear in the scene slot either.
        EXPECT_EQ(list.getScene(1)->mirror == mirror.get(), c.candidate) << c.what;
    }
    EXPECT_EQ(gMirrorGizmoManager.count, 0) << "destroyed mirrors leave the list";

    // Of two mirrors in sight, registered far one first, only the nearer gets a scene.
    view.createDisplayList(list);
    // Adding the far one first rules out that the first in the list wins.
    auto far = mirrorAt(CVector(-3, 0, 20), pi, CVector(2, 2, 0.5f));
    auto nearer = mirrorAt(CVector(3, 0, 10), pi, CVector(2, 2, 0.5f));
    list.sceneCount = 1;
    EXPECT_EQ(gMirrorGizmoManager.addScenesToDisplayList(list), 1);
    EXPECT_EQ(list.sceneCount, 2);
    EXPECT_EQ(list.getScene(1)->mirror, nearer.get());
    EXPECT_EQ(nearer->sceneIndex, 1);
    EXPECT_EQ(far->sceneIndex, -1);
    // The plane is normal . p + d = 0, so with normal (0, 0, -1) and z = 10 the last term is 10.
    EXPECT_NEAR(nearer->mirrorPlane[3], 10.0f, 1e-4f) << "normal (0, 0, -1) through z = 10";

    // The reflected camera sits 20 feet behind the nearer mirror: with a far plane short of its box,
    // the scene would hold nothing, and the nearest mirror gets none.
    nearer->farClip = 5.0f;
    view.createDisplayList(list);
    list.sceneCount = 1;
    EXPECT_EQ(gMirrorGizmoManager.addScenesToDisplayList(list), 0);
    EXPECT_EQ(nearer->sceneIndex, -1);
    EXPECT_EQ(far->sceneIndex, -1) << "only the nearest is tried";
    gMirrorGizmoManager.reset();
    gMirrorGizmoManager.textureSlot = -1;
}

TEST_F(BaseViewTest, TheListsRefuseThe129thMirrorThe33rdCameraAndThe65thViewer)
{
    std::vector<std::unique_ptr<CMirrorGizmo>> mirrors;
    for (int i = 0; i < 129; ++i) {
        mirrors.push_back(mirrorAt(CVector(0, 0, 20), 0.0f, CVector(2, 2, 0.5f)));
    }
    EXPECT_EQ(gMirrorGizmoManager.count, 128);
    // The last place holds the 128th mirror, so the 129th was refused and did not push another
    // out.
    EXPECT_EQ(gMirrorGizmoManager.gizmos[127], mirrors[127].get());
    // This also destroys the mirror that was refused, which must not upset the count.
    mirrors.clear();
    EXPECT_EQ(gMirrorGizmoManager.count, 0);

    std::vector<std::unique_ptr<CActor>> viewers;
    std::vector<std::unique_ptr<CRTTGizmo>> cameras;
    for (int i = 0; i < 65; ++i) {
        viewers.push_back(std::make_unique<CActor>());
    }
    for (int i = 0; i < 33; ++i) {
        cameras.push_back(std::make_unique<CRTTGizmo>());
        // A camera enters the manager's list by gaining a viewer, so each is given the same one.
        cameras.back()->addActorReference(viewers[0].get());
    }
    EXPECT_EQ(gRTTGizmoManager.count, 32);
    // The first camera already has viewer 0, and offering it again must not take a second place:
    // only then does viewer 63 land in entry 63. The 65th is refused.
    for (const auto& viewer : viewers) {
        cameras[0]->addActorReference(viewer.get());
    }
    EXPECT_EQ(cameras[0]->referenceCount, 64);
    EXPECT_EQ(cameras[0]->references[63].ptr(), viewers[63].get());
    cameras.clear();
    EXPECT_EQ(gRTTGizmoManager.count, 0);
}

TEST_F(BaseViewTest, ACameraRendersOnlyWithAFarPlaneAndEveryViewerInSightAndPassesOverViewersThatAreGone)
{
    const auto savedCull = gActorSetHooks.cullOrientedBoxWithPortalVisibility;
    // Replaces the level's test with one that depends on x alone, so a viewer's position decides
    // whether it is in sight.
    gActorSetHooks.cullOrientedBoxWithPortalVisibility = cullPastX100;
    view.createDisplayList(list);
    CActor seen;
    auto hidden = std::make_unique<CActor>();
    hidden->pos = CVector(200, 0, 0);
    CRTTGizmo camera;
    camera.dirMat = kMatrixIdentity;
    camera.lBoundingBox = CBoundingBox3D(CVector(-0.5f, -0.5f, 0), CVector(0.5f, 0.5f, 2));
    // Adding a viewer also registers the camera, which addScenesToDisplayList relies on below.
    camera.addActorReference(&seen);
    EXPECT_TRUE(camera.shouldRender(list));
    camera.farClip = 0.0f;
    EXPECT_FALSE(camera.shouldRender(list)) << "no far plane";
    camera.farClip = 64.0f;
    camera.addActorReference(hidden.get());
    // One viewer in sight is not enough; the hidden one at x = 200 stops the picture.
    EXPECT_FALSE(camera.shouldRender(list)) << "one viewer out of sight";
    list.sceneCount = 1;
    EXPECT_EQ(gRTTGizmoManager.addScenesToDisplayList(list), 0);
    EXPECT_EQ(camera.sceneIndex, -1);

    // Deletes the actor while the camera still refers to it. The reference must then read as gone
    // and be passed over.
    hidden.reset();
    EXPECT_TRUE(camera.shouldRender(list)) << "a deleted viewer no longer counts";
    list.sceneCount = 1;
    EXPECT_EQ(gRTTGizmoManager.addScenesToDisplayList(list), 1);
    EXPECT_EQ(list.getScene(1)->renderTarget, &camera);
    EXPECT_EQ(camera.sceneIndex, 1);

    // The picture keeps a 4:3 window's vertical field on a wide display, however the view fits its own.
    view.zoomMethod = eZoomHorizontal;
    CMini3D::wideScreenFlag = 1;
    // The list is rebuilt so that the main camera takes the new zoom method and the wide flag
    // before the two are compared.
    view.createDisplayList(list);
    list.sceneCount = 1;
    ASSERT_EQ(gRTTGizmoManager.addScenesToDisplayList(list), 1);
    const CVisibilityCamera& main = list.getScene(0)->visibility.camera;
    const CVisibilityCamera& picture = list.getScene(1)->visibility.camera;
    // The factor is 4:3 over 16:9, which is 0.75, and both axes are scaled by it.
    EXPECT_NEAR(picture.zoomX, main.zoomX * 0.75f, 1e-5f);
    EXPECT_NEAR(picture.zoomY, main.zoomY * 0.75f, 1e-5f);
    CMini3D::wideScreenFlag = 0;
    view.zoomMethod = eZoomFit;

    // Nothing of the camera's box inside its frustum: no scene.
    camera.lBoundingBox = CBoundingBox3D(CVector(-0.5f, -0.5f, -2), CVector(0.5f, 0.5f, -1));
    view.createDisplayList(list);
    list.sceneCount = 1;
    EXPECT_EQ(gRTTGizmoManager.addScenesToDisplayList(list), 0);
    EXPECT_EQ(camera.sceneIndex, -1);
    // Clears the address of the local camera from the manager, then the level's own test is put
    // back.
    gRTTGizmoManager.reset();
    gActorSetHooks.cullOrientedBoxWithPortalVisibility = savedCull;
}

// ---- Clip volume and depth keys of scenes that look elsewhere

TEST_F(BaseViewTest, ADirectionalShadowSceneWidensTheMasterVolumeToItsLightsNearFace)
{
    list.reset();
    // The main scene and one shadow scene, which is filled in by hand below.
    list.sceneCount = 2;
    CConvexPolyhedron box;
    box.setToBox(CBoundingBox3D(CVector(-5, -5, -5), CVector(5, 5, 5)));
    // The seen region is a 10-foot cube at the origin, nearly 100 feet from the light, so it
    // cannot hold the tested points by itself.
    list.visibleVolumeSolid = box;
    CBasicLightInfo light;
    light.setDefaults();
    strcpy(light.name, "sun");
    light.lightType = eLightType_Directional;
    light.position = CVector(0, 0, -100);
    light.orientation.genMatrix(CEulerAngles(0, 0, 0));
    light.size = CVector(40, 40, 10);
    light.nearClip = 1.0f;
    light.privateShadowLight = 0;
    CDisplayListScene& scene = *list.getScene(1);
    scene.reset();
    scene.kind = CDisplayListScene::eKind_Shadow;
    scene.shadowLight = &light;
    // A zoom of 0.05 is 1 / 20, so the view reaches 20 feet to each side, half of the light's
    // 40-foot size.
    scene.visibility.camera.setProjection(CVisibilityCamera::kProjectionOrthographic, 0.05f, 0.05f, 1.0f, 200.0f);
    scene.visibility.camera.setView(light.position, light.orientation);
    view.computeMasterClipVolume(list);
    // The near face is at z = -100 + 1 = -99. The first point is inside its 20 feet and must be
    // kept for a caster there; the second, at x = 30, lies outside.
    EXPECT_FALSE(list.masterClipVolume.rejectsSphere(CVector(18, 18, -98.5f), 0.1f)) << "near a corner of the near face";
    EXPECT_TRUE(list.masterClipVolume.rejectsSphere(CVector(30, 0, -98.5f), 0.1f));
}

// A directional light whose box the visible volume cuts casts from anywhere along its own box, turned
// with the light, between its near and far distances.
TEST_F(BaseViewTest, ADirectionalLightsCastersLieAlongItsTurnedBox)
{
    list.reset();
    list.sceneCount = 1;
    CDisplayListScene& main = *list.getScene(0);
    main.reset();
    // One visible room is entered by hand, as no frame is built here.
    main.visibility.visibleRoomCount = 1;
    main.visibility.visibleRooms[0] = 0;
    list.renderOptions.lightingModel = 3;
    list.renderOptions.lightingMode = 3;
    CConvexPolyhedron seen;
    // The box begins at z = -95 while the light's runs from -100 to -90, so the light is cut and
    // not wholly seen.
    seen.setToBox(CBoundingBox3D(CVector(-50, -50, -95), CVector(50, 50, 50)));
    list.visibleVolumeSolid = seen;
    // The volume is kept both as a solid and as clip planes, and the two must describe the same
    // region.
    ASSERT_TRUE(list.visibleVolume.setup(seen));
    // A 40-foot square turned an eighth about the light's axis, lighting 10 feet along +z.
    CBasicLightInfo light;
    light.setDefaults();
    light.lightType = eLightType_Directional;
    light.position = CVector(0, 0, -100);
    light.angles = CEulerAngles(0, 0, kPi / 4);
    light.size = CVector(40, 40, 10);
    light.castActorShadows = 1;
    light.bakedFlag = 0;
    // The derived values follow from the fields above, so this call comes last, before the light
    // is offered to the list.
    light.precomputeStuff();
    // Makes sure the options and the light lead to the shadow method under test before its volume
    // is checked.
    ASSERT_EQ(list.renderOptions.getLightShadowMethod(&light), 1);
    view.checkAddVisibleLight(list, light);
    ASSERT_EQ(list.lightCount, 1);
    const CClipVolume& casters = list.lights[0].shadowVolume;
    // Half of 40 is 20, and turned by an eighth the corners lie 20 x 1.414 = 28.3 feet out on the
    // axes, so (0, 27) is inside. At (26, 26) the sum of 52 is past the slanted edge, where it may
    // be no more than 28.3.
    EXPECT_FALSE(casters.rejectsSphere(CVector(0, 27, -92), 0.1f)) << "a corner of the turned square";
    EXPECT_TRUE(casters.rejectsSphere(CVector(26, 26, -92), 0.1f)) << "inside the world box, outside the light's";
}

TEST_F(BaseViewTest, DepthSortedNodesTakeTheirDepthFromTheScenesCamera)
{
    view.createDisplayList(list);
    list.renderOptions.portalVisibility = false;
    CDisplayListScene& scene = *list.getScene(0);
    // A mirror's camera at the view's position looking back along -z.
    CMatrix back;
    back.genMatrix(CEulerAngles(0, kPi, 0));
    // The nodes below are behind the view but in front of this camera, so keys taken from the
    // view's direction would not order them rightly.
    scene.visibility.camera.setView(CVector(0, 0, 0), back);
    const s32 flags = CDisplayListNode::kFlagOpaque | CDisplayListNode::kFlagClipSpaceSort;
    static int nearId = 1;
    static int farId = 2;
    // The far node is added first, so the expected order cannot come from the order of adding.
    CDisplayListNode* const farNode = list.addNodeNoTrivialReject(cubeAt(CVector(0, 0, -20)), recordDraw, flags, 0, nullptr);
    CDisplayListNode* const nearNode = list.addNodeNoTrivialReject(cubeAt(CVector(0, 0, -10)), recordDraw, flags, 0, nullptr);
    farNode->userData = &farId;
    nearNode->userData = &nearId;
    view.cullAndSortOneSceneDisplayList(list, scene);
    int nearAt = -1;
    int farAt = -1;
    // Places are looked up by node, because the list may also hold nodes that this test did not
    // add.
    for (int i = 0; i < scene.sortCount; ++i) {
        nearAt = scene.sortEntries[i].node == nearNode ? i : nearAt;
        farAt = scene.sortEntries[i].node == farNode ? i : farAt;
    }
    ASSERT_GE(nearAt, 0);
    ASSERT_GE(farAt, 0);
    EXPECT_LT(nearAt, farAt) << "opaque nodes nearest the mirror's camera first";
}

// Keys are the scene camera's far distance less the node's distance (at least 1), plus the node's
// bias; opaque nodes store the key negated.
TEST_F(BaseViewTest, SortKeysTakeTheScenesFarPlaneAndEachNodesBias)
{
    view.createDisplayList(list);
    list.renderOptions.portalVisibility = false;
    CDisplayListScene& scene = *list.getScene(0);
    // A round far distance set after the list was built, so the expected keys can be worked out by
    // hand.
    scene.visibility.camera.farClip = 500.0f;
    struct SNode {
        CVector centre;
        s32 flags;
        float bias;
        float key;
    } const nodes[] = {
        {CVector(0, 0, 101), CDisplayListNode::kFlagOpaque, 0.0f, -400.0f},
        {CVector(0, 0, 201), CDisplayListNode::kFlagTransparent, 0.0f, 300.0f},
        {CVector(0, 0, 201), CDisplayListNode::kFlagTransparent, 25.0f, 325.0f},
        {CVector(0, 0, 101), CDisplayListNode::kFlagOpaque, -30.0f, -370.0f},
        {CVector(0, 0, 801), CDisplayListNode::kFlagTransparent, 2.0f, 3.0f},
    };
    std::vector<CDisplayListNode*> added;
    for (const SNode& n : nodes) {
        CDisplayListNode* const node = list.addNodeNoTrivialReject(cubeAt(n.centre), recordDraw, n.flags, 0, nullptr);
        ASSERT_NE(node, nullptr);
        // The bias is set after the node is added and must be in place before the sort reads it.
        node->sortBias = n.bias;
        added.push_back(node);
    }
    view.cullAndSortOneSceneDisplayList(list, scene);
    for (size_t k = 0; k < added.size(); ++k) {
        bool found = false;
        // Sorting changes the order of the entries, so each is found by its node and not by its
        // index.
        for (int i = 0; i < scene.sortCount; ++i) {
            if (scene.sortEntries[i].node == added[k]) {
                // Centre 101 is 100 feet away by its near face: 500 - 100 = 400, stored as -400
                // for an opaque node; a bias of -30 makes that -370. For centre 801 the difference
                // of -300 is raised to 1, and the bias of 2 makes 3.
                EXPECT_FLOAT_EQ(scene.sortEntries[i].key, nodes[k].key) << "node " << k;
                found = true;
            }
        }
        EXPECT_TRUE(found) << "node " << k;
    }
}

TEST_F(BaseViewTest, EveryNodeIsCalledWithTheRecordsMultiTextureBlend)
{
    view.createDisplayList(list);
    static int ids[3] = {1, 2, 3};
    for (int i = 0; i < 3; ++i) {
        // Two opaque nodes and a transparent one, so the blend is checked within a pass and across
        // the change from one to the other.
        const s32 flags = i == 2 ? CDisplayListNode::kFlagTransparent : CDisplayListNode::kFlagOpaque;
        CDisplayListNode* const node = list.addNodeNoTrivialReject(cubeAt(CVector(0, 0, 10.0f + 5.0f * i)),
                                                                   recordBlend, flags, 0, nullptr);
        ASSERT_NE(node, nullptr);
        node->userData = &ids[i];
    }
    // A value unlike both the expected 0 and the one recordBlend leaves, so the first node is
    // tested as well.
    CMini3D::setMultiTextureBlend(0x43);
    view.renderDisplayList(list);
    EXPECT_EQ(gDrawn, (std::vector<int>{0, 0, 0}));
}

// A bias outweighs a few feet of distance: opaque nodes draw nearest first and transparent ones
// farthest first, each unless its bias says otherwise.
TEST_F(BaseViewTest, ASortBiasMovesANodeInTheDrawingOrder)
{
    view.createDisplayList(list);
    struct SNode {
        int id;
        float depth;
        s32 flags;
        float bias;
    } const nodes[] = {
        {1, 20, CDisplayListNode::kFlagTransparent, 15.0f},
        {2, 10, CDisplayListNode::kFlagTransparent, 0.0f},
        {3, 10, CDisplayListNode::kFlagOpaque, 0.0f},
        {4, 20, CDisplayListNode::kFlagOpaque, 15.0f},
    };
    for (const SNode& n : nodes) {
        CDisplayListNode* const node = list.addNodeNoTrivialReject(cubeAt(CVector(0, 0, n.depth)), recordDraw, n.flags,
                                                                   sizeof n.id, const_cast<int*>(&n.id));
        ASSERT_NE(node, nullptr);
        node->sortBias = n.bias;
    }
    view.renderDisplayList(list);
    // Less the far distance, the transparent keys are -19 + 15 = -4 for node 1 and -9 for node 2,
    // and the smaller draws first. The opaque keys are negated, 4 for node 4 and 9 for node 3, so
    // 4 leads. Without the biases the order would be 3, 4, 1, 2.
    EXPECT_EQ(gDrawn, (std::vector<int>{4, 3, 2, 1}));
}

// The base view: frame build and render order, culling against the view, the light list limit,
// far plane and letterbox, 2D order and the static mesh list.
#include "render/base_view.h"
#include "render/display_list.h"
#include "render/light_info.h"
#include "render/static_opaque_mesh_list.h"
#include "tests/render/render_fixture.h"

#include <vector>

namespace {

std::vector<int> gDrawn;

void recordDraw(SDisplayListCallbackInfo* info)
{
    gDrawn.push_back(*static_cast<int*>(info->node->userData));
}

void record2D(SDisplayListCallbackInfo2D* info)
{
    gDrawn.push_back(*static_cast<int*>(info->node->userData));
}

CBoundingBox3D cubeAt(const CVector& centre)
{
    return CBoundingBox3D(centre - CVector(1, 1, 1), centre + CVector(1, 1, 1));
}

}  // namespace

class BaseViewTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        view.setWindow(0, 0, 640, 480);
        gDrawn.clear();
        gDynamicLightQueue->reset();
    }

    void TearDown() override
    {
        gDynamicLightQueue->reset();
        RenderTest::TearDown();
    }

    CBaseView view;
    CDisplayList list;
};

TEST_F(BaseViewTest, NodesDrawOpaqueNearFirstThenTransparentFarFirstAndCulledNodesNever)
{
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
    static int twinId = 8;
    twin->userData = &twinId;
    view.renderDisplayList(list);
    EXPECT_EQ(gDrawn, (std::vector<int>{4, 3, 2, 7, 8, 1})) << "the node behind the camera and the flagless one never draw";
    // The level set always files its opaque node; with no set loaded its box is a point at the camera,
    // behind the near plane, so only the six nodes in view are sorted.
    EXPECT_EQ(list.getScene(0)->sortCount, 6);
}

TEST_F(BaseViewTest, FarPlaneLetterboxAndTheLightListLimit)
{
    EXPECT_EQ(CBaseView::computeFarClip(CBoundingBox3D(CVector(0, 0, 0), CVector(1000, 0, 0))), 2048.0f);
    EXPECT_EQ(CBaseView::computeFarClip(CBoundingBox3D(CVector(0, 0, 0), CVector(50000, 0, 0))), 30000.0f);
    EXPECT_EQ(CBaseView::computeFarClip(CBoundingBox3D(CVector(0, 0, 0), CVector(3000, 4000, 0))), 5000.0f);

    const float pixelAspect = CMini3D::getPixelAspectRatio();
    EXPECT_EQ(view.getLetterboxBorderThickness(), static_cast<int>((480.0f - pixelAspect * 640.0f / (16.0f / 9.0f)) * 0.5f));
    view.setWindow(0, 0, 1000, 400);
    EXPECT_EQ(view.getLetterboxBorderThickness(), 0);
    view.setWindow(0, 0, 640, 480);

    for (int i = 0; i < 130; ++i) {
        CDynamicLightInfo light;
        light.position = CVector(static_cast<float>(i % 10), 0, 20.0f + static_cast<float>(i / 10));
        light.fallOff = 2.0f;
        light.size = CVector(4, 4, 4);
        light.computeWorldToLightMatrix(nullptr);
        gDynamicLightQueue->addDynamicLightNextFrame(light);
    }
    view.createDisplayList(list);
    EXPECT_EQ(list.lightCount, CDisplayList::kMaxLights);

    CDynamicLightInfo setOnly;
    setOnly.lightActorFlag = 0;
    setOnly.lightSetFlag = 0;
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
    EXPECT_EQ(gDrawn, (std::vector<int>{2, 4, 1, 3}));

    const int nodes = list.getNodeCount();
    const int depth = list.instanceDepth;
    gStaticOpaqueMeshList->reset();
    gStaticOpaqueMeshList->addToDisplayList(list);
    EXPECT_EQ(list.getNodeCount(), nodes);
    EXPECT_EQ(list.instanceDepth, depth);

    view.applyStreamingCinemat(CVector(1, 2, 3), CEulerAngles(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(view.visibilityPosition, CVector(1, 2, 3));
    view.reset();
    EXPECT_EQ(view.focalLength, 28.0f);
    EXPECT_EQ(view.cameraRoom, -1);
}

TEST_F(BaseViewTest, LightingModelTwoTakesOneShadowSceneWhenOneIsFree)
{
    list.reset();
    list.sceneCount = 1;
    list.renderOptions.lightingModel = SRenderOptions::kLightingModelGen2;
    view.setupShadowMapScenes(list);
    ASSERT_EQ(list.sceneCount, 2);
    const CDisplayListScene& shadow = *list.getScene(1);
    EXPECT_EQ(shadow.kind, CDisplayListScene::eKind_Shadow);
    EXPECT_EQ(shadow.shadowLight, &list.outdoorLight.lights[0].light) << "the moon";
    view.setupShadowMapScenes(list);
    EXPECT_EQ(list.sceneCount, 3) << "one shadow scene per call";
    // With a mirror and a camera beside the main scene there is none left.
    view.setupShadowMapScenes(list);
    EXPECT_EQ(list.sceneCount, CDisplayList::kMaxScenes);

    list.sceneCount = 1;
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
    view.beginRenderRTTScene(list, scene);
    view.endRenderRTTScene(list, scene);
    scene.kind = CDisplayListScene::eKind_Shadow;
    EXPECT_DEATH(view.beginRenderRTTScene(list, scene), "CBaseView::beginRenderRTTScene - Invalid Scene Type");
}

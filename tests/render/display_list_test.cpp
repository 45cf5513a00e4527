/*
 * Checks the path from shapes to drawing: clip volumes made of slabs decide which boxes count as
 * visible, the display list turns accepted boxes and primitives into nodes, and each node's
 * callback draws it. Node data and primitive records are kept in the list's arena, and the tests
 * probe what happens when that arena, the node tables or the instance stack run full. The tests
 * call node callbacks directly instead of running a whole frame, and the on-screen ones then read
 * pixels or draw statistics. A last test covers the script bindings of the waveform control.
 */
#include "foundation/math/clip_volume.h"
#include "foundation/math/convex_polyhedron.h"
#include "render/display_list_prims.h"
#include "render/material.h"
#include "render/waveform_control_bindings.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "tests/render/render_fixture.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Builds a box from its centre and half its edge length; a half of 0 gives a single point, which
// the tests use as the smallest box a volume could accept.
CBoundingBox3D cube(const CVector& centre, float half)
{
    return CBoundingBox3D(centre - CVector(half, half, half), centre + CVector(half, half, half));
}

void noDraw(SDisplayListCallbackInfo* /*info*/) {}
void noDraw2D(SDisplayListCallbackInfo2D* /*info*/) {}

// Display list callbacks are plain functions with nowhere to keep results, so they record here the
// order in which they ran. A test clears it before it triggers the callbacks.
std::vector<int> gCalls;

void recordOriginal(SDisplayListCallbackInfo* info)
{
    gCalls.push_back(*static_cast<int*>(info->node->userData));
}

// The chain data comes first because chainNodeCallback is told only the size of the record and not
// where in it the chain data lies; the wrapper's own fields follow.
struct SWrapper {
    SDisplayListChainData chain;
    int id;
};

// Notes its own id before passing on, so the outermost wrapper is recorded first. While the
// wrapped callback runs, the node's userData is the wrapped one's data, which is what lets
// recordOriginal read its int there; afterwards it must be this wrapper again.
void recordWrapper(SDisplayListCallbackInfo* info)
{
    SWrapper* const wrapper = static_cast<SWrapper*>(info->node->userData);
    gCalls.push_back(wrapper->id);
    wrapper->chain.chain(info);
    // The chained record is back in place after the wrapped callback ran.
    EXPECT_EQ(info->node->userData, wrapper);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Clip volumes

TEST(ClipVolume, SolidsBecomeTheirFacePairsAndNeverMoreThanSixteenSlabs)
{
    CConvexPolyhedron box;
    box.setToBox(CBoundingBox3D(CVector(-1.0f, -2.0f, -3.0f), CVector(1.0f, 2.0f, 3.0f)));
    CClipVolume volume;
    ASSERT_TRUE(volume.setup(box));
    // The six faces form three parallel pairs with thicknesses 2, 4 and 6 along x, y and z, so the
    // x pair leads. Its direction may point either way, hence the absolute value below.
    EXPECT_EQ(volume.numSlabs, 3);
    // The thinnest pair comes first.
    EXPECT_NEAR(std::fabs(volume.slabs[0].direction.x), 1.0f, 1e-5f);
    EXPECT_NEAR(volume.slabs[0].maximum - volume.slabs[0].minimum, 2.0f, 1e-5f);

    const CVector pyramid[5] = {CVector(-1, 0, -1), CVector(1, 0, -1), CVector(-1, 0, 1), CVector(1, 0, 1),
                                CVector(0, 2, 0)};
    CConvexPolyhedron solid;
    solid.setToPyramidFrustum(pyramid);
    ASSERT_TRUE(volume.setup(solid));
    // The pyramid has a square base and four sloping sides. None of its five faces is parallel to
    // another, so each needs a slab of its own.
    EXPECT_EQ(volume.numSlabs, 5);

    // A ball of many faces: far more than 48 directions.
    CConvexPolyhedron ball;
    ball.setToBox(cube(kZeroVector, 1.0f));
    for (int i = 0; i < 12; ++i) {
        for (int j = 1; j < 8; ++j) {
            const float a = static_cast<float>(i) * 0.5235988f;
            const float b = static_cast<float>(j) * 0.3926991f;
            // Adds 12 * 7 = 84 points on a sphere of radius 3 around the starting box. The corners
            // of that box are about 1.73 from the centre, so they end up inside the hull.
            ball.addPoint(CVector(3.0f * sinf(b) * cosf(a), 3.0f * cosf(b), 3.0f * sinf(b) * sinf(a)));
        }
    }
    ASSERT_GT(ball.countFaces(), 48);
    ASSERT_TRUE(volume.setup(ball));
    EXPECT_EQ(volume.numSlabs, CClipVolume::kMaxSlabs);
    // Reducing the directions to the limit must still leave usable slabs: unit length, so that
    // distances measured along them are true, and a minimum below the maximum.
    for (int i = 0; i < volume.numSlabs; ++i) {
        EXPECT_NEAR(volume.slabs[i].direction.length(), 1.0f, 1e-4f);
        EXPECT_LT(volume.slabs[i].minimum, volume.slabs[i].maximum);
    }

    CConvexPolyhedron none;
    // The volume still held the ball's slabs before this call. A failed setup must not leave them
    // in force, so the volume now rejects even a point at the origin.
    EXPECT_FALSE(volume.setup(none));
    EXPECT_EQ(volume.classifyBox(cube(kZeroVector, 0.0f)), -1);
}

TEST(ClipVolume, ClassifiesBoxesAndOrientedBoxes)
{
    CClipVolume volume;
    // The result is 1 for a box wholly inside, 0 for one that straddles a bound and -1 for one
    // outside. A new volume has no slabs, so nothing can reject the box.
    EXPECT_EQ(volume.classifyBox(cube(CVector(1e6f, 0, 0), 1.0f)), 1) << "no slabs accept everything";

    volume.setToBox(CBoundingBox3D(CVector(0, 0, 0), CVector(10, 10, 10)));
    EXPECT_EQ(volume.numSlabs, 3);
    EXPECT_EQ(volume.classifyBox(cube(CVector(5, 5, 5), 1.0f)), 1);
    EXPECT_EQ(volume.classifyBox(cube(CVector(10, 5, 5), 1.0f)), 0);
    // Touching the maximum from outside is outside.
    EXPECT_EQ(volume.classifyBox(CBoundingBox3D(CVector(10, 0, 0), CVector(12, 1, 1))), -1);
    EXPECT_EQ(volume.classifyBox(CBoundingBox3D(CVector(-2, 0, 0), CVector(0, 1, 1))), -1);

    CClipVolume flat;
    flat.setToBox(CBoundingBox3D(CVector(0, 0, 0), CVector(1, 0, 1)));
    EXPECT_EQ(flat.numSlabs, 3);
    flat.setToBox(CBoundingBox3D(CVector(0, 2, 0), CVector(1, 1, 1)));
    // A box without thickness, like the one above, keeps its three slabs, but here y runs from 2
    // down to 1. The empty volume has one slab that rejects everything, which must not be confused
    // with zero slabs, which accept everything.
    EXPECT_EQ(flat.numSlabs, 1) << "an inverted box is the empty volume";

    CClipVolume empty;
    empty.setEmpty();
    EXPECT_EQ(empty.classifyBox(cube(kZeroVector, 0.0f)), -1);
    EXPECT_TRUE(empty.rejectsSphere(kZeroVector, 0.0f));

    // A unit box turned 45 degrees about y, moved to x = 11.5: its nearest corner reaches 11.5 - 0.707.
    CMatrix turn;
    turn.identity();
    const float c = 0.70710677f;
    turn.setColumn(0, CVector(c, 0, -c));
    turn.setColumn(2, CVector(c, 0, c));
    const CBoundingBox3D unit = cube(kZeroVector, 0.5f);
    // Turned by 45 degrees, the box reaches 0.5 * 0.7071 * 2 = 0.707 along x. Centred at 10.5 it
    // comes down to 9.79, inside the bound of 10; centred at 11.0 it stops at 10.29 and is
    // rejected.
    EXPECT_FALSE(volume.trivialRejectOrientedBox(CVector(10.5f, 5, 5), turn, unit));
    EXPECT_TRUE(volume.trivialRejectOrientedBox(CVector(11.0f, 5, 5), turn, unit));
    // A corner exactly on the bound does not reject.
    CMatrix straight;
    straight.identity();
    // The straight box at 10.5 reaches exactly 10.0 and is kept, where classifyBox counts a
    // touching box as outside. At 10.6 it stops at 10.1 and is rejected.
    EXPECT_FALSE(volume.trivialRejectOrientedBox(CVector(10.5f, 5, 5), straight, unit));
    EXPECT_TRUE(volume.trivialRejectOrientedBox(CVector(10.6f, 5, 5), straight, unit));
}

// ---------------------------------------------------------------------------------------------
// Display list

TEST(DisplayList, NodesAnd2DNodesStopAtTheirTables)
{
    CDisplayList list;
    for (int i = 0; i < CDisplayList::kMaxNodes; ++i) {
        ASSERT_NE(list.addNode(cube(kZeroVector, 1.0f), noDraw, 0x1, 0, nullptr), nullptr) << i;
    }
    EXPECT_EQ(list.addNode(cube(kZeroVector, 1.0f), noDraw, 0x1, 0, nullptr), nullptr);
    // Skipping the reject test does not get round the limit: both ways of adding draw on the same
    // table of nodes, and a full table gives null rather than stopping the program.
    EXPECT_EQ(list.addNodeNoTrivialReject(cube(kZeroVector, 1.0f), noDraw, 0x1, 0, nullptr), nullptr);
    int payload = 5;
    for (int i = 0; i < CDisplayList::kMaxNodes2D; ++i) {
        ASSERT_NE(list.addNode2D(noDraw2D, sizeof payload, &payload, i), nullptr);
    }
    EXPECT_EQ(list.addNode2D(noDraw2D, sizeof payload, &payload, 0), nullptr);
    EXPECT_EQ(list.getNode2DCount(), CDisplayList::kMaxNodes2D);
    EXPECT_EQ(*static_cast<int*>(list.getNode2D(3)->userData), 5);
    // Given a size, the list copies the data into its arena, so the caller's variable may go away.
    // Further down a node is added with size 0 and keeps the caller's own pointer, which then has
    // to outlive the node.
    EXPECT_NE(list.getNode2D(3)->userData, &payload);

    // What an adder sets after adding (the alpha of a fading actor, the light context) is its own to
    // set again: a new frame's node keeps the old values.
    list.getNode(0)->alpha = 0.5f;
    list.getNode(0)->lightIndex = 7;
    // Both outdoor lights start each frame at the light defaults, whatever the last frame made of them.
    list.outdoorLight.lights[0].light.bakedFlag = 0;
    list.outdoorLight.lights[0].shadowScene = 2;
    list.outdoorLight.lights[1].light.lightType = eLightType_Spot;
    list.outdoorLight.lights[1].light.color = 0;
    // A reset empties both tables and the arena, so node pointers and user data obtained before it
    // no longer belong to the new frame.
    list.reset();
    for (const CActiveLightInfo& outdoor : list.outdoorLight.lights) {
        EXPECT_EQ(outdoor.light.lightType, eLightType_Omni);
        EXPECT_EQ(outdoor.light.fallOff, 32.0f);
        EXPECT_EQ(outdoor.light.color, 0x00FFFFFFu);
        EXPECT_EQ(outdoor.light.intensity, 1.0f);
        EXPECT_EQ(outdoor.light.bakedFlag, 1);
        EXPECT_EQ(outdoor.shadowScene, -1);
    }
    EXPECT_EQ(list.getNodeCount(), 0);
    EXPECT_EQ(list.getNode2DCount(), 0);
    EXPECT_EQ(list.getArenaUsed(), 0);
    CDisplayListNode* const node = list.addNode(cube(CVector(1, 2, 3), 1.0f), noDraw, 0x1, 0, &payload);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->flags, 0x1 | CDisplayListNode::kFlagWorldSpace);
    EXPECT_EQ(node->userData, &payload);
    EXPECT_EQ(node->room, -1);
    EXPECT_EQ(node->alpha, 0.5f);
    EXPECT_EQ(node->lightIndex, 7);
    // The radius is that of the sphere around the box: a cube with half edges of 1 has its corners
    // at the square root of 3, about 1.732, from the centre.
    EXPECT_NEAR(node->radius, std::sqrt(3.0f), 0.05f) << "the fast square root is approximate";
}

TEST(DisplayListDeathTest, TheArenaAndTheInstanceStackStopWhenFull)
{
    CDisplayList list;
    EXPECT_NE(list.allocUserData(CDisplayList::kArenaBytes - 8), nullptr);
    // Only 8 bytes are left. The request for 9 is rounded up to 16 before it is compared, which is
    // why the message names 16. The death check runs in a child process, so the list here carries
    // on unharmed.
    EXPECT_DEATH(list.allocUserData(9), "CDisplayList::allocUserData - Can't allocate 16 more bytes");
    CXForm step;
    step.identity();
    list.instance(step);
    list.instance(step);
    list.instance(step);
    // Three nested transforms are the most the stack holds; the fourth stops the program instead
    // of writing past the stack.
    EXPECT_EQ(list.instanceDepth, 3);
    EXPECT_DEATH(list.instance(step), "Instance stack overflow");
}

TEST(DisplayList, ClipVolumesTrimTheFlagsOfBoxes)
{
    CDisplayList list;
    list.visibleVolume.setToBox(CBoundingBox3D(CVector(0, 0, 0), CVector(10, 10, 10)));
    list.masterClipVolume.setToBox(CBoundingBox3D(CVector(-100, -100, -100), CVector(100, 100, 100)));

    // Outside the view but inside the master volume: only the shadow bits stay.
    CDisplayListNode* node = list.addNode(cube(CVector(50, 5, 5), 1.0f), noDraw, 0x807, 0, nullptr);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->flags & ~CDisplayListNode::kFlagWorldSpace, 0x804);
    EXPECT_EQ(list.addNode(cube(CVector(50, 5, 5), 1.0f), noDraw, 0x3, 0, nullptr), nullptr);
    // A shadow caster outside the master volume goes whatever else it is.
    EXPECT_EQ(list.checkBox(cube(CVector(500, 5, 5), 1.0f), 0x5), 0);
    EXPECT_EQ(list.checkSphere(CVector(500, 5, 5), 1.0f, 0), 0);
    EXPECT_EQ(list.checkSphere(CVector(50, 5, 5), 1.0f, 0), 1);
    // Straddling a bound, or touching it, keeps every flag.
    EXPECT_EQ(list.checkBox(cube(CVector(10, 5, 5), 1.0f), 0x3), 0x3);
    // This differs from classifyBox, which calls a box touching the bound outside; changing either
    // rule to match the other would break one of the tests.
    EXPECT_EQ(list.checkBox(CBoundingBox3D(CVector(10, 0, 0), CVector(11, 1, 1)), 0x3), 0x3);

    // The instance stack moves the box before the tests.
    list.translate(CVector(45, 0, 0));
    // Moved by 45, the box at x = 5 lands at 50, outside the view, and loses its flags. The box at
    // -40 lands at 5 and is kept; its node stores the moved centre, and the transform's own offset
    // as its origin.
    EXPECT_EQ(list.checkBox(cube(CVector(5, 5, 5), 1.0f), 0x3), 0);
    node = list.addNode(cube(CVector(-40, 5, 5), 1.0f), noDraw, 0x1, 0, nullptr);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->flags, 0x1) << "a node added through a transform is not world-space";
    EXPECT_NEAR(node->centre.x, 5.0f, 1e-5f);
    EXPECT_NEAR(node->origin.x, 45.0f, 1e-5f);

    CDisplayListScene* const scene = list.getScene(0);
    // The scene culls against its own copy of the volume, so it has to be handed the view before
    // cullNode can say anything about it.
    scene->visibility.visibleVolume = list.visibleVolume;
    EXPECT_FALSE(scene->cullNode(node));
    // Writing the centre directly moves the node out of view without adding it again. neverCull
    // then overrides the volume test in cullNode, although the node is still outside.
    node->centre = CVector(50, 5, 5);
    EXPECT_TRUE(scene->cullNodeFast(node));
    EXPECT_TRUE(scene->cullNode(node));
    node->neverCull = true;
    EXPECT_FALSE(scene->cullNode(node));
}

TEST(DisplayList, ChainedCallbacksRunOutsideIn)
{
    CDisplayList list;
    int id = 1;
    CDisplayListNode* const node = list.addNode(cube(kZeroVector, 1.0f), recordOriginal, 0x1, sizeof id, &id);
    ASSERT_NE(node, nullptr);
    // The returned record is ready for chaining, but its id is the caller's to fill in. Each new
    // wrapper goes around the ones already there, so the callback added last, with id 3, runs
    // first.
    static_cast<SWrapper*>(list.chainNodeCallback(node, recordWrapper, sizeof(SWrapper)))->id = 2;
    static_cast<SWrapper*>(list.chainNodeCallback(node, recordWrapper, sizeof(SWrapper)))->id = 3;
    gCalls.clear();
    SDisplayListCallbackInfo info = {};
    info.node = node;
    node->callback(&info);
    EXPECT_EQ(gCalls, (std::vector<int>{3, 2, 1}));
}

TEST(DisplayList, PrimitivesKeepTheInstanceDepth)
{
    CDisplayList list;
    CDisplayListPrim_BoxSolid3D bad;
    bad.setDefaults();
    // Types that addPrim3D does not accept are refused with null, and the refusal must leave the
    // instance stack as it was.
    for (int type : {7, 22, -1}) {
        bad.type = type;
        EXPECT_EQ(list.addPrim3D(bad), nullptr);
        EXPECT_EQ(list.instanceDepth, 0);
    }
    CDisplayListPrim_Gauge2D gauge = {};
    gauge.type = 8;
    EXPECT_EQ(list.addPrim2D(gauge, 0), nullptr);

    list.translate(CVector(1, 0, 0));
    CDisplayListPrim_Sphere sphere;
    sphere.type = eDLPrim_Sphere;
    sphere.setDefaults();
    sphere.radius = 1.0f;
    sphere.centre = CVector(0, 5, 0);
    CDisplayListNode* const node = list.addPrim3D(sphere);
    ASSERT_NE(node, nullptr);
    // Adding a primitive may not change the caller's transform: depth 1 comes from the translate
    // above and stays. The same translation moves the sphere's centre from x = 0 to 1.
    EXPECT_EQ(list.instanceDepth, 1);
    EXPECT_NEAR(node->centre.x, 1.0f, 1e-5f);
    EXPECT_NEAR(node->centre.y, 5.0f, 1e-5f);
    EXPECT_EQ(node->flags, 0x942);
    sphere.unlit = 0;
    // The two flag values differ just by 0x40, the unlit bit, which follows the primitive's unlit
    // field.
    EXPECT_EQ(list.addPrim3D(sphere)->flags, 0x902);
    // Not added: the depth still comes back.
    while (list.addNodeNoTrivialReject(cube(kZeroVector, 1.0f), noDraw, 0x1, 0, nullptr) != nullptr) {
    }
    EXPECT_EQ(list.addPrim3D(sphere), nullptr);
    EXPECT_EQ(list.instanceDepth, 1);
    list.reset();

    // Text records carry their text inline, and their share of the arena grows with it.
    CDisplayListPrim_Text2D text;
    text.type = eDLPrim_Text2D;
    text.setDefaults();
    strcpy(text.text, "hi");
    const int before = list.getArenaUsed();
    SDisplayListNode2D* const shortText = list.addPrim2D(text, 10000);
    const int shortShare = list.getArenaUsed() - before;
    strcpy(text.text, "a much longer line of debug text");
    list.addPrim2D(text, 10000);
    // Both records use the same primitive type, so the larger share can come only from the longer
    // text. Overwriting text.text in between also shows that the first record holds its own copy,
    // still reading "hi".
    EXPECT_GT(list.getArenaUsed() - before - shortShare, shortShare);
    EXPECT_STREQ(static_cast<CDisplayListPrim_Text2D*>(shortText->userData)->text, "hi");
    EXPECT_EQ(shortText->layer, 10000);
}

// ---------------------------------------------------------------------------------------------
// Primitives on screen

class DisplayListPrimsTest : public RenderTest {
protected:
    // Calls the 2D callbacks in the order the nodes were added, without looking at their layers,
    // so a test that needs overlapping layers sorted cannot rely on this helper.
    static void draw2D(CDisplayList& list)
    {
        for (int i = 0; i < list.getNode2DCount(); ++i) {
            SDisplayListCallbackInfo2D info = {list.getNode2D(i), &list, nullptr};
            info.node->callback(&info);
        }
    }
};

TEST_F(DisplayListPrimsTest, GaugesFillFromTheirStartAndBoxesKeepTheirColours)
{
    CDisplayList list;
    CDisplayListPrim_Gauge2D gauge = {};
    gauge.type = eDLPrim_Gauge2D;
    gauge.frameColour = 0xFFFFFFFFu;
    gauge.backgroundColour = 0xFF0000FFu;
    gauge.fillColour = 0xFF00FF00u;
    gauge.minimum = 0.0f;
    gauge.maximum = 10.0f;
    // Three gauges, one above the other, show a value below the range 0 to 10, one in its middle
    // and one above it: -1 fills nothing, 5 fills to about x = 200, and 12 fills as much as 10
    // would.
    const s32 tops[3] = {100, 200, 300};
    const float values[3] = {-1.0f, 5.0f, 12.0f};
    for (int i = 0; i < 3; ++i) {
        gauge.left = 100;
        gauge.right = 300;
        gauge.top = tops[i];
        gauge.bottom = tops[i] + 40;
        gauge.value = values[i];
        ASSERT_NE(list.addPrim2D(gauge, 0), nullptr);
    }
    CDisplayListPrim_BoxSolid2D box = {};
    box.type = eDLPrim_BoxSolid2D;
    box.left = 400;
    box.top = 100;
    box.right = 420;
    box.bottom = 120;
    box.colour = 0xFFFF0000u;
    list.addPrim2D(box, 0);
    const u32 colourBefore = CMini3D::constantColorARGB;
    CMini3D::beginScene();
    draw2D(list);
    CMini3D::endScene();
    // The callbacks set the renderer's constant colour for their own use and must put it back, or
    // whatever is drawn next would take the last primitive's colour.
    EXPECT_EQ(CMini3D::constantColorARGB, colourBefore);

    // At or below the minimum: frame and background only.
    EXPECT_TRUE(colourAt(100, 120, 0xFFFFFF));
    EXPECT_TRUE(colourAt(110, 120, 0x0000FF));
    EXPECT_TRUE(colourAt(290, 120, 0x0000FF));
    // Half way.
    EXPECT_TRUE(colourAt(110, 220, 0x00FF00));
    EXPECT_TRUE(colourAt(290, 220, 0x0000FF));
    // At or above the maximum: the whole inner box.
    EXPECT_TRUE(colourAt(110, 320, 0x00FF00));
    EXPECT_TRUE(colourAt(296, 320, 0x00FF00));
    EXPECT_TRUE(colourAt(410, 110, 0xFF0000));
    EXPECT_TRUE(colourAt(425, 110, 0x000000));
}

TEST_F(DisplayListPrimsTest, SimpleMeshesDrawFansAndSkipBadPolygons)
{
    CDisplayList list;
    CDisplayListPrim_SimpleMesh mesh;
    mesh.type = eDLPrim_SimpleMesh;
    mesh.setDefaults();
    mesh.vertexCount = 4;
    mesh.vertices[0] = CVector(0, 0, 10);
    mesh.vertices[1] = CVector(1, 0, 10);
    mesh.vertices[2] = CVector(1, 1, 10);
    mesh.vertices[3] = CVector(0, 1, 10);
    // Polygons are packed one after another as a corner count followed by that many vertex
    // indices. Only the quad is drawable, as a fan of two triangles, which accounts for the 2
    // polygons counted below.
    const s32 packed[] = {4, 0, 1, 2, 3,   // a quad: two triangles
                          2, 0, 1,         // two corners: nothing
                          3, 0, 1, 9,      // an index outside the vertices: skipped
                          19, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2};  // 19 corners: skipped
    memcpy(mesh.polygons, packed, sizeof packed);
    mesh.polygonCount = 4;
    CDisplayListNode* const node = list.addPrim3D(mesh);
    ASSERT_NE(node, nullptr);
    EXPECT_NEAR(node->halfExtents.x, 0.5f, 1e-6f);

    CMini3D::setValidStates();
    CMini3D::stats.reset();
    SDisplayListCallbackInfo info = {};
    info.node = node;
    info.displayList = &list;
    node->callback(&info);
    EXPECT_EQ(CMini3D::stats.polygons, 2u);

    // Counts beyond the record's tables stay within them.
    CDisplayListPrim_SimpleMesh* const copy = static_cast<CDisplayListPrim_SimpleMesh*>(node->userData);
    copy->vertexCount = 1000;
    copy->polygonCount = 100000;
    copy->polygons[0] = 100000;
    CMini3D::stats.reset();
    node->callback(&info);
    EXPECT_EQ(CMini3D::stats.polygons, 0u);
    EXPECT_EQ(CMini3D::stats.drawCalls, 1u) << "the empty list still goes out, with the default states";
}

TEST(DisplayList, MaterialsGiveOpaqueTransparentAndUnlitBits)
{
    CMaterial opaqueUnlit;
    opaqueUnlit.blendMode = CMaterialGen2::kBlendOpaque;
    opaqueUnlit.flags = CMaterialGen2::kFlagUnlit;
    CMaterial blendedLit;
    blendedLit.blendMode = CMaterialGen2::kBlendAlpha;
    blendedLit.flags = 0;
    CMaterial* const both[2] = {&opaqueUnlit, &blendedLit};
    // The opaque unlit material gives 0x1 and 0x40. Adding the lit, blended one brings in 0x2 and
    // removes 0x40, because the unlit bit stays only while no material is lit; with no materials
    // at all it is therefore still set.
    EXPECT_EQ(CDisplayList::getFlagsForMaterials(1, both), 0x41);
    EXPECT_EQ(CDisplayList::getFlagsForMaterials(2, both), 0x3);
    EXPECT_EQ(CDisplayList::getFlagsForMaterials(0, both), 0x40);
}

TEST(WaveformScriptClass, MembersAndEnumsAreExported)
{
    // The script machine has to be running before the classes register, since findExport looks up
    // what they register there.
    TalvoVirtualMachine::init();
    SWaveformControl::initClass();
    WaveformControlGlobals::initClass();
    const struct {
        const char* key;
        // The exported value depends on the key: a size for sizeof, a byte offset for a member and
        // the number itself for an enum entry. With phaseShift at offset 16 and 4 bytes long, the
        // struct ends at 20, so a changed layout shows up here.
        s32 value;
    } expected[] = {{"sizeof(swaveformcontrol)", 20}, {"float SWaveformControl::phaseShift", 16},
                    {"EWaveType SWaveformControl::type", 0}, {"EWaveType eWaveType_OffOffOn", 6},
                    {"E2DTransformControllerSlot e2DTransformController_VTrans", 5}};
    for (const auto& entry : expected) {
        const TalvoExport* const found = TalvoVirtualMachine::findExport(entry.key);
        ASSERT_NE(found, nullptr) << entry.key;
        EXPECT_EQ(found->value, entry.value) << entry.key;
    }
    TalvoVirtualMachine::kill();

    CWaveformControl control;
    control.type = eWaveType_Sine;
    control.phaseShift = 0.25f;
    SWaveformControl script;
    // Copies the control into its script form and back through the two assignment operators; the
    // phase shift is compared only after the full round trip, so a loss in either direction is
    // caught.
    script = control;
    EXPECT_EQ(script.type, eWaveType_Sine);
    CWaveformControl back;
    back = script;
    EXPECT_EQ(back.type, eWaveType_Sine);
    EXPECT_EQ(back.phaseShift, 0.25f);
}

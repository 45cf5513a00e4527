/*
 * Checks the packed collision tree from bytes to pixels. Descriptions of triangles or hand-made
 * leaves are turned into binary blocks, loaded into a CBoundingVolumeTree through an in-memory
 * stream, and then walked, queried, drawn or, for spoiled blocks, expected to end the process. The
 * part number stored in each face ties a loaded face back to the triangle it came from, and in the
 * drawing tests to an entry of the room's collision parts. The sliver test also runs a kernel box
 * through the loaded tree, with scratch memory set up around its queries. The drawing tests share
 * a fixture whose room must be filled in before its square is rendered.
 */
#include "collision/bounding_volume_tree.h"
#include "collision/collision_info.h"
#include "collision/collision_tri.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/streams/memory_stream.h"
#include "physics/geom_container.h"
#include "render/display_list.h"
#include "sdk/os/os.h"
#include "tests/render/render_fixture.h"
#include "tools/lib/tree/tree_writer.h"
#include "world/room.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// Wraps the caller's bytes in a stream and loads from its start. When asked, it reports the stream
// position afterwards, which shows how much of the block the loader really read.
void loadBlock(CBoundingVolumeTree& tree, const std::string& bytes, CRoom* room = nullptr, int* consumed = nullptr)
{
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    tree.loadBinary(in, room);
    if (consumed != nullptr) {
        *consumed = in.tell();
    }
}

// The default flags 0x3F set all six bits: bits 0 to 2 are the edges and bits 3 to 5 the vertices.
// So 0x3D clears only edge 1, and 0x3E only edge 0.
STreeTriangle triangle(STreeVertex a, STreeVertex b, STreeVertex c, u32 part = 0, u32 flags = 0x3F)
{
    STreeTriangle tri;
    tri.corners[0] = a;
    tri.corners[1] = b;
    tri.corners[2] = c;
    tri.part = part;
    tri.flags = flags;
    return tri;
}

// A grid of n x n squares of two triangles each in the plane y = 0, every triangle its own part.
std::vector<STreeTriangle> grid(int n)
{
    std::vector<STreeTriangle> out;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const float x = static_cast<float>(i);
            const float z = static_cast<float>(j);
            // The size is read before the push, so each part number equals the triangle's index in
            // the list. With n = 12, the square i = 1, j = 0 gets parts 24 and 25.
            out.push_back(triangle({x, 0, z}, {x + 1, 0, z}, {x, 0, z + 1}, static_cast<u32>(out.size())));
            out.push_back(triangle({x + 1, 0, z}, {x + 1, 0, z + 1}, {x, 0, z + 1}, static_cast<u32>(out.size())));
        }
    }
    return out;
}

// Goes depth first, child0 before child1. The node must not be null, and every node that is not a
// leaf must have both children, so callers check the root first.
void forEachLeaf(const CBoundingVolumeNode* node, const std::function<void(const CBoundingVolumeNode&)>& visit)
{
    if (node->isLeaf()) {
        visit(*node);
        return;
    }
    forEachLeaf(node->child0, visit);
    forEachLeaf(node->child1, visit);
}

bool boxHolds(const CBoundingBox3D& box, const CVector& p)
{
    // The comparisons include the box's faces, because a tight box has triangle corners lying
    // exactly on them. In the grid all corners have y = 0, and a strict test would reject them
    // against a flat box.
    return p.x >= box.min.x && p.y >= box.min.y && p.z >= box.min.z && p.x <= box.max.x && p.y <= box.max.y &&
           p.z <= box.max.z;
}

STreeNodeDesc leafDesc(std::vector<STreeVertex> vertices, std::vector<u32> faces)
{
    STreeNodeDesc leaf;
    leaf.vertices = std::move(vertices);
    leaf.faces = std::move(faces);
    // These three box values are fixed and not worked out from the vertices, so leaves made here
    // suit tests of unpacking and errors, not tests that the box holds its corners.
    leaf.box[3] = leaf.box[4] = leaf.box[5] = 1.0f;
    return leaf;
}

// The root is a list: one entry makes that node the root, and an empty list, as in a default
// STreeDesc, describes a tree without one.
STreeDesc oneLeaf(STreeNodeDesc leaf)
{
    STreeDesc tree;
    tree.root.push_back(std::move(leaf));
    return tree;
}

}  // namespace

TEST(BoundingVolumeTree, AnEmptyBlockIsEightBytesAndLeavesNoRoot)
{
    CBoundingVolumeTree tree;
    int consumed = 0;
    // The four extra bytes stand for whatever follows the block in a larger stream. The loader
    // must stop at 8 and leave them unread.
    loadBlock(tree, buildTreeBlock(STreeDesc()) + "tail", nullptr, &consumed);
    EXPECT_EQ(consumed, 8);
    EXPECT_TRUE(tree.isEmpty());
    EXPECT_EQ(tree.block, nullptr);
}

TEST(BoundingVolumeTree, OneLeafIsTheRootAndUnpacksItsFaces)
{
    // Face 0 a unit right triangle with only edge 0 and vertex 2 flagged, part 2047; face 1 collinear.
    const STreeDesc desc = oneLeaf(leafDesc({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}},
                                            {packTreeFace(0, 1, 2, 0x21, 2047), packTreeFace(0, 1, 3, 0, 5)}));
    // The terms add up to 108 bytes: 40 for the node, 12 for the leaf's fixed part, 48 for four
    // vertices of three floats and 8 for two packed faces.
    EXPECT_EQ(treeLoadedSize(desc), 40 + 12 + 4 * 12 + 2 * 4);
    CRoom room;
    CBoundingVolumeTree tree;
    loadBlock(tree, buildTreeBlock(desc), &room);
    ASSERT_NE(tree.root, nullptr);
    EXPECT_TRUE(tree.root->isLeaf());
    EXPECT_FALSE(tree.root->isSetNode());
    EXPECT_EQ(tree.root->room, &room);
    EXPECT_EQ(tree.root->parent, nullptr);
    const CBoundingVolumeLeaf& leaf = *tree.root->leaf;
    ASSERT_EQ(leaf.vertexCount, 4);
    ASSERT_EQ(leaf.faceCount, 2);

    SCollisionTri tri;
    leaf.getTri(0, tri);
    EXPECT_EQ(tri.vertex(1), CVector(1, 0, 0));
    EXPECT_EQ(tri.vertex(2), CVector(0, 1, 0));
    // The normal comes from the corner order: (1,0,0) cross (0,1,0) is (0,0,1). For face 1 the
    // edges (1,0,0) and (2,0,0) have a zero cross product, and the normal must stay zero.
    EXPECT_EQ(tri.normal(), CVector(0, 0, 1));
    EXPECT_EQ(tri.flags, 0x21u);
    // 2047 has its eleven low bits all set, so a part number that lost a bit in packing or
    // unpacking would come back different.
    EXPECT_EQ(leaf.getPart(0), 2047);
    // The same tri is filled again on purpose: flags of 0 afterwards show that getTri overwrites
    // the 0x21 left by face 0.
    leaf.getTri(1, tri);
    EXPECT_EQ(tri.normal(), CVector(0, 0, 0));
    EXPECT_EQ(tri.flags, 0u);
    EXPECT_EQ(leaf.getPart(1), 5);

    // A set node is told apart by a marker value in its room pointer, so that pointer must not be
    // followed before isSetNode has been asked. The other members are zero here, and with no leaf
    // the node does not count as one.
    CBoundingVolumeNode setNode = {};
    setNode.room = CBoundingVolumeNode::kSetNodeRoom;
    EXPECT_TRUE(setNode.isSetNode());
    EXPECT_FALSE(setNode.isLeaf());
}

TEST(BoundingVolumeTree, BuiltTreesKeepEveryTriangleInSmallLeavesUnderTheirBoxes)
{
    // 12 x 12 squares give 288 triangles. At no more than 16 faces a leaf, the builder needs at
    // least 18 leaves, so the tree has real interior nodes to check.
    const std::vector<STreeTriangle> triangles = grid(12);
    const STreeDesc desc = buildTree(triangles);
    CBoundingVolumeTree tree;
    loadBlock(tree, buildTreeBlock(desc));
    ASSERT_NE(tree.root, nullptr);
    EXPECT_EQ(tree.root->room, nullptr);
    std::vector<int> seen(triangles.size(), 0);
    int leaves = 0;
    forEachLeaf(tree.root, [&](const CBoundingVolumeNode& node) {
        ++leaves;
        const CBoundingVolumeLeaf& leaf = *node.leaf;
        EXPECT_LE(leaf.faceCount, 16);
        EXPECT_LE(leaf.vertexCount, 32);
        for (int f = 0; f < leaf.faceCount; ++f) {
            SCollisionTri tri;
            leaf.getTri(f, tri);
            const int part = leaf.getPart(f);
            // A failed ASSERT inside the lambda leaves only this visit, not the whole test. That
            // is enough to keep a bad part number from indexing past the two lists below.
            ASSERT_LT(part, static_cast<int>(triangles.size()));
            ++seen[static_cast<size_t>(part)];
            for (int k = 0; k < 3; ++k) {
                const STreeVertex& want = triangles[static_cast<size_t>(part)].corners[k];
                // Exact equality is fair because the grid's coordinates are small whole numbers,
                // which floats hold exactly. It also requires the corners to keep their order.
                EXPECT_EQ(tri.vertex(k), CVector(want.x, want.y, want.z));
                // Every box up to the root holds the corner, and each node hangs under its parent.
                for (const CBoundingVolumeNode* up = &node; up != nullptr; up = up->parent) {
                    EXPECT_TRUE(boxHolds(up->box, tri.vertex(k)));
                    if (up->parent != nullptr) {
                        EXPECT_TRUE(up->parent->child0 == up || up->parent->child1 == up);
                    }
                }
            }
        }
    });
    EXPECT_GT(leaves, 1);
    // Counting the entries equal to 1 catches both faults at once: a lost triangle leaves a 0 and
    // a triangle stored twice leaves a 2, and either makes the count fall short of 288.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(triangles.size()));

    // A second load replaces the first tree.
    loadBlock(tree, buildTreeBlock(oneLeaf(leafDesc({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {packTreeFace(0, 1, 2, 0, 0)}))));
    // The first tree had more than one leaf, so its root was interior. A leaf root with one face
    // can only come from the second block.
    EXPECT_TRUE(tree.root->isLeaf());
    EXPECT_EQ(tree.root->leaf->faceCount, 1);
}

// Slivers an exporter left on a 30-degree slope, each three corners a few millionths off one line:
// their faces are too thin for a normal, so a kernel box resting 0.03 ft into the slope across one is
// pushed up the slope alone and no deeper than it lies. Normalised, the rounding noise of their cross
// products pointed sideways or down into the slope, and the box got contacts along it.
TEST(BoundingVolumeTree, SliverFacesHaveNoNormalAndPushNothing)
{
    // The sine and cosine of 30 degrees. The slope direction (c, s, 0) and the normal (-s, c, 0)
    // are at right angles, since -cs + sc = 0.
    const float s = 0.5f;
    const float c = 0.8660254f;
    const CVector n(-s, c, 0.0f);
    const auto vertex = [](const CVector& v) { return STreeVertex{v.x, v.y, v.z}; };
    const CVector up(c, s, 0.0f);
    const CVector across(0.0f, 0.0f, 1.0f);
    // The slope's two faces share the diagonal, edge 1 of the first and edge 0 of the second.
    std::vector<STreeTriangle> triangles = {
        triangle(vertex(up * -3 + across * -3), vertex(up * -3 + across * 3), vertex(up * 3 + across * -3), 0, 0x3D),
        triangle(vertex(up * 3 + across * -3), vertex(up * -3 + across * 3), vertex(up * 3 + across * 3), 1, 0x3E)};
    const struct {
        CVector start;
        CVector along;
        CVector bend;
        CVector box;
    } cases[] = {
        {{0.0993957f, 0.0573862f, 0.577201f}, {0.81804f, 0.472296f, -0.880541f}, {-9.63839e-07f, -9.74975e-09f, 2.38991e-07f},
         {-0.257367f, 0.105443f, 0.0830412f}},
        {{-0.460371f, -0.265795f, -0.81333f}, {0.812921f, 0.46934f, 0.346873f}, {2.21243e-06f, -2.18688e-06f, 3.3728e-06f},
         {-0.426239f, 0.00794488f, -0.270394f}},
        {{0.652837f, 0.376916f, -0.287449f}, {0.816115f, 0.471184f, -0.99149f}, {-3.09657e-06f, 4.78241e-06f, -2.12438e-06f},
         {0.110128f, 0.317617f, -0.340462f}},
        {{0.358659f, 0.207072f, -0.0531194f}, {0.224799f, 0.129788f, 0.532955f}, {4.1681e-06f, -4.55725e-06f, -2.41975e-06f},
         {-0.174938f, 0.153034f, 0.260443f}},
    };
    for (const auto& sliver : cases) {
        // The middle corner sits halfway along the sliver, moved off its line only by the tiny
        // bend. The two slope faces are already in the list, so the slivers get parts 2 to 5,
        // which is how they are recognised after loading.
        triangles.push_back(triangle(vertex(sliver.start), vertex(sliver.start + sliver.along * 0.5f + sliver.bend),
                                     vertex(sliver.start + sliver.along), static_cast<u32>(triangles.size())));
    }
    CBoundingVolumeTree tree;
    loadBlock(tree, buildTreeBlock(buildTree(triangles)));
    int slivers = 0;
    forEachLeaf(tree.root, [&](const CBoundingVolumeNode& node) {
        for (int f = 0; f < node.leaf->faceCount; ++f) {
            SCollisionTri tri;
            node.leaf->getTri(f, tri);
            if (node.leaf->getPart(f) >= 2) {
                EXPECT_EQ(tri.normal(), CVector(0, 0, 0));
                ++slivers;
            }
        }
    });
    // Also shows that the builder and the loader keep the slivers. If they were dropped, the box
    // queries below would pass without meeting one.
    ASSERT_EQ(slivers, 4);

    initScratchMemory();
    // The slope's frame: x up the slope, y its normal, z across.
    const float R[12] = {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0};
    // Full side lengths, so the box reaches 0.25 along the slope's normal. The first centre lies
    // 0.5 x 0.257367 + 0.8660254 x 0.105443 = 0.22 above the slope, which leaves it 0.03 deep.
    const float lengths[3] = {1.0f, 0.5f, 0.6f};
    for (const auto& sliver : cases) {
        SCOPED_TRACE(testing::Message() << "box at " << sliver.box.x << ", " << sliver.box.y << ", " << sliver.box.z);
        const float centre[3] = {sliver.box.x, sliver.box.y, sliver.box.z};
        CCollisionInfo query;
        SCollisionResult results[12];
        query.setResultList(results, 0, 12);
        query.setupBoxODE(centre, R, lengths);
        // One foot each way covers the box however it is turned, since its half diagonal is about
        // 0.63.
        query.sweptBox.min = sliver.box - CVector(1, 1, 1);
        query.sweptBox.max = sliver.box + CVector(1, 1, 1);
        query.intersectBVT(tree.root);
        ASSERT_GT(query.getResultCount(), 0);
        for (int i = 0; i < query.getResultCount(); ++i) {
            // A dot product above 0.999 allows a tilt of about 2.6 degrees from the slope's
            // normal. The depth limit of 0.031 leaves only a thousandth over the true 0.03.
            EXPECT_GT(query.getResult(i)->normal.dotProduct(n), 0.999f) << i;
            EXPECT_LT(query.getResult(i)->t, 0.031f) << i;
        }
        // Locals are destroyed in reverse order, so the results array goes before the query.
        // Detaching it first leaves the query with no pointer to a dead array.
        query.setResultList(nullptr, 0, 0);
    }
    killScratchMemory();
}

TEST(BoundingVolumeTreeDeathTest, BadBlocksStopWithTheirMessage)
{
    // In this style the child process runs the test again from its beginning to reach the
    // statement, so the cases must build the same bytes each time.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const STreeDesc good = buildTree(grid(3));
    const s32 size = treeLoadedSize(good);
    const std::string block = buildTreeBlock(good);
    struct SCase {
        const char* name;
        std::function<std::string()> bytes;
        // Matched as a regular expression anywhere in the child's error output, so part of the
        // message is enough.
        const char* message;
    };
    // Works on a copy and changes only the declared size. The nodes written after it stay valid,
    // so the mismatch is the one thing wrong with the block.
    auto withSize = [&good](s32 size) {
        STreeDesc tree = good;
        tree.size = size;
        return buildTreeBlock(tree);
    };
    // Starts from a valid leaf of one triangle and applies a single change before writing it out,
    // so each case fails for its own reason.
    auto badLeaf = [](const std::function<void(STreeNodeDesc&)>& spoil) {
        STreeNodeDesc leaf = leafDesc({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {packTreeFace(0, 1, 2, 0, 0)});
        spoil(leaf);
        return buildTreeBlock(oneLeaf(leaf));
    };
    const SCase cases[] = {
        {"version 2",
         [&good] {
             STreeDesc tree = good;
             tree.version = 2;
             return buildTreeBlock(tree);
         },
         "CBoundingVolumeTree::loadBinary - Version mismatch"},
        {"size 4 more", [&] { return withSize(size + 4); }, "CBoundingVolumeTree::loadBinary - Memory mismatch"},
        {"size 4 less", [&] { return withSize(size - 4); }, "CBoundingVolumeTree::loadBinary - Memory mismatch"},
        {"size of the root alone", [&] { return withSize(40); }, "CBoundingVolumeTree::loadBinary - Memory mismatch"},
        {"negative size", [&] { return withSize(-40); }, "CBoundingVolumeTree::loadBinary - Memory mismatch"},
        {"cut short", [&] { return block.substr(0, block.size() - 2); },
         "CBoundingVolumeTree::loadBinary - Unexpected end of data"},
        {"33 vertices",
         [&] {
             // 33 vertices and, in the next case, 17 faces are each one past the limits of 32 and
             // 16 that built leaves keep to.
             return badLeaf([](STreeNodeDesc& leaf) { leaf.vertices.resize(33, STreeVertex{0, 0, 0}); });
         },
         "A leaf of 33 vertices and 1 faces is outside the format"},
        {"17 faces",
         [&] { return badLeaf([](STreeNodeDesc& leaf) { leaf.faces.resize(17, packTreeFace(0, 1, 2, 0, 0)); }); },
         "A leaf of 3 vertices and 17 faces is outside the format"},
        {"negative count",
         [&] { return badLeaf([](STreeNodeDesc& leaf) { leaf.vertexCountOverride = -1; }); },
         "A leaf of -1 vertices"},
        {"face past the vertices",
         [&] { return badLeaf([](STreeNodeDesc& leaf) { leaf.faces[0] = packTreeFace(0, 1, 3, 0, 0); }); },
         "Face 0 names vertex 3 of a leaf of 3"},
        {"a leaf marked interior",
         [&] { return badLeaf([](STreeNodeDesc& leaf) { leaf.hasChildrenOverride = 1; }); },
         "CBoundingVolumeTree::loadBinary - Memory mismatch"},
        {"a chain deeper than the limit",
         [] {
             // Each pass puts the chain so far under a new parent, beside an empty leaf, because
             // an interior node needs two children. Starting from one leaf, kMaxDepth passes give
             // one level more than the limit.
             STreeNodeDesc node = leafDesc({}, {});
             for (int depth = 0; depth < CBoundingVolumeTree::kMaxDepth; ++depth) {
                 STreeNodeDesc parent;
                 parent.children.push_back(node);
                 parent.children.push_back(leafDesc({}, {}));
                 node = std::move(parent);
             }
             return buildTreeBlock(oneLeaf(node));
         },
         "Tree deeper than 128 levels"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built outside the death statement, so an exit while making the bytes cannot pass for the
        // loader's own.
        const std::string bytes = c.bytes();
        EXPECT_EXIT(
            {
                CBoundingVolumeTree tree;
                loadBlock(tree, bytes);
            },
            testing::ExitedWithCode(sdk::os::kFatalExitCode), c.message);
    }
}

TEST(GroundTypeDebugColor, EachGroupHasItsColourAndOthersAreMagenta)
{
    // Colours are alpha, red, green, blue from the high byte down. Types 14 and 25 sit right
    // beside the grouped 13 and 26, so treating a group as a range would show up here, as would a
    // missing fallback for -1.
    const struct {
        int type;
        u32 color;
    } cases[] = {{2, 0xFF808080u}, {13, 0xFF808080u}, {6, 0xFF0000C8u}, {26, 0xFF0000C8u}, {11, 0xFFFF0000u},
                 {16, 0xFFB4988Fu}, {17, 0xFFC8C8C8u}, {18, 0xFF646464u}, {29, 0xFF825748u}, {30, 0xFF808000u},
                 {0, 0xFFFF00FFu},  {14, 0xFFFF00FFu}, {25, 0xFFFF00FFu}, {31, 0xFFFF00FFu}, {-1, 0xFFFF00FFu}};
    for (const auto& c : cases) {
        EXPECT_EQ(getGroundTypeDebugColor(c.type), c.color) << c.type;
    }
}

// ---------------------------------------------------------------------------------------------
// Debug view

class BoundingVolumeTreeViewTest : public RenderTest {
protected:
    // Overriding hides the base version, so it is called explicitly, and first. The part numbers
    // in loadSquare index collisionParts, so two entries are needed: type 11 is drawn red and type
    // 6 blue. The flag 0x4000 makes part 1 the see-through one that draw mode 2 picks out.
    void SetUp() override
    {
        RenderTest::SetUp();
        CMini3D::setValidStates();
        CMini3D::setViewPosition(CVector(0.0f, 0.0f, 0.0f));
        CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
        room.collisionPartCount = 2;
        room.collisionParts = new CCollisionPart[2];
        room.collisionParts[0].groundType = 11;
        room.collisionParts[1].groundType = 6;
        room.collisionParts[1].flags = 0x4000;
    }

    // A square 10 feet ahead: its left half part 0, its right half part 1, facing the camera; one
    // triangle with every edge and vertex flagged, so the edge marks draw over it.
    void loadSquare()
    {
        std::vector<STreeTriangle> triangles = {
            triangle({-4, -4, 10}, {-4, 4, 10}, {0, 4, 10}, 0, 0x3F), triangle({-4, -4, 10}, {0, 4, 10}, {0, -4, 10}, 0, 0),
            triangle({0, -4, 10}, {0, 4, 10}, {4, 4, 10}, 1, 0), triangle({0, -4, 10}, {4, 4, 10}, {4, -4, 10}, 1, 0)};
        loadBlock(tree, buildTreeBlock(buildTree(triangles)), &room);
    }

    // Finds the pixel by projecting with the current view, so the tests need no fixed screen
    // coordinates. The point must lie in front of the camera.
    static sdk::gx::Pixel pixelOf(const CVector& p)
    {
        STVertex projected;
        CMini3D::rotatePoint(p, &projected);
        return at(projected.sx, projected.sy);
    }

    CRoom room;
    CBoundingVolumeTree tree;
};

TEST_F(BoundingVolumeTreeViewTest, GroundTypeColoursAreLitAndTheLightsPutBack)
{
    loadSquare();
    // Every channel differs, so values swapped or left over from the render's own lights would be
    // noticed when they are read back at the end.
    CMini3D::setLightColor(0.1f, 0.2f, 0.3f, 0);
    CMini3D::setLightVector(CVector(0, 1, 0), 0);
    CMini3D::setAmbientLight(0.25f, 0.5f, 0.75f);
    // The first value is the draw mode and the second the colour mode; 6 colours faces by ground
    // type.
    CBoundingVolumeTree::SRenderOptions options = {0, 6, 0, false};
    CMini3D::beginScene();
    tree.render(options);
    CMini3D::endScene();
    // Both sample points lie midway along the diagonal shared by the two triangles of their half,
    // so a seam between those triangles would show.
    const sdk::gx::Pixel left = pixelOf(CVector(-2, 0, 10));
    const sdk::gx::Pixel right = pixelOf(CVector(2, 0, 10));
    // Ambient light alone would give 255 x 0.4 = 102 for the red part and 200 x 0.4 = 80 for the
    // blue one. The limits of 150 and 100 therefore also need the directional lights.
    EXPECT_GT(left.r, 150);
    EXPECT_LT(left.g + left.b, 20);
    EXPECT_GT(right.b, 100);
    EXPECT_LT(right.r + right.g, 20);
    // Lit below full brightness: ambient 0.4 and two lights at an angle.
    EXPECT_LT(left.r, 250);

    float r = 0;
    float g = 0;
    float b = 0;
    CMini3D::getLightColor(&r, &g, &b, 0);
    EXPECT_FLOAT_EQ(g, 0.2f);
    EXPECT_EQ(CMini3D::iLightDir[0], CVector(0, 1, 0));
    CMini3D::getAmbientLight(&r, &g, &b);
    EXPECT_FLOAT_EQ(b, 0.75f);
}

TEST_F(BoundingVolumeTreeViewTest, DrawModeTwoShowsOnlySeeThroughPartsAndTheDisplayListNodeDraws)
{
    loadSquare();
    CBoundingVolumeTree::SRenderOptions options = {2, 0, 0, false};
    CMini3D::beginScene();
    tree.render(options);
    CMini3D::endScene();
    const sdk::gx::Pixel left = pixelOf(CVector(-2, 0, 10));
    const sdk::gx::Pixel right = pixelOf(CVector(2, 0, 10));
    // A sum of zero means that nothing was drawn over the black background at part 0.
    EXPECT_EQ(left.r + left.g + left.b, 0);
    EXPECT_GT(right.r, 40);

    // Wipes the first scene, so the pixel read after the callback can only come from the display
    // list's draw.
    sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
    CDisplayList list;
    tree.addToDisplayList(list);
    ASSERT_EQ(list.getNodeCount(), 1);
    CDisplayListNode& node = *list.getNode(0);
    // Both bits must be set; other flags on the node are ignored.
    EXPECT_EQ(node.flags & 0x42, 0x42);
    SDisplayListCallbackInfo info = {};
    info.node = &node;
    // The modes reach the callback through the info at draw time. Mode 0 brings back the left half
    // that mode 2 left black, which the red pixel below confirms.
    info.treeDrawMode = 0;
    info.treeColorMode = 6;
    CMini3D::beginScene();
    node.callback(&info);
    CMini3D::endScene();
    EXPECT_GT(pixelOf(CVector(-2, 0, 10)).r, 150);

    CDisplayList none;
    CBoundingVolumeTree empty;
    empty.addToDisplayList(none);
    EXPECT_EQ(none.getNodeCount(), 0);
}

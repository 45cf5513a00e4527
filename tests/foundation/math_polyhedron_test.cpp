/*
 * Checks convex solids stored as half-edge meshes: building them, copying them, clipping them by
 * planes and slab volumes, and growing them towards a point. After a change the tests mostly ask
 * isClosed about the links and isConvex about the geometry, then compare counts worked out by
 * hand. Faces, vertices and edges come from pools of limited size shared by the models, so the
 * fixture notes the free records before a test and expects the same numbers afterwards. The
 * fixture also seeds gRandomNumber, which makes the random solids repeat from run to run.
 * Exhausting a pool ends the process and is therefore tested in a child process.
 */
#include "foundation/core/console_os.h"
#include "foundation/math/bounding_box.h"
#include "foundation/math/clip_volume.h"
#include "foundation/math/convex_polyhedron.h"
#include "foundation/math/math_utils.h"
#include "foundation/math/winged_edge.h"
#include "sdk/os/os_host.h"
#include "tests/foundation/math_test_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <set>
#include <vector>

namespace {

typedef CWingedEdgeModel::SVert SVert;
typedef CWingedEdgeModel::SEdge SEdge;
typedef CWingedEdgeModel::SFace SFace;

const CBoundingBox3D kCube(CVector(-1, -1, -1), CVector(1, 1, 1));

// Closed: every face a loop of at least three half-edges, every half-edge with a twin on another
// face running the other way, the vertex list exactly the start vertices, and V - E + F = 2.
testing::AssertionResult isClosed(const CWingedEdgeModel& model)
{
    std::set<const SVert*> listed;
    for (const SVert* v = model.getFirstVert(); v != nullptr; v = v->next) {
        listed.insert(v);
    }
    std::set<const SVert*> used;
    int faces = 0;
    int halfEdges = 0;
    for (const SFace* f = model.getFirstFace(); f != nullptr; f = f->next) {
        ++faces;
        if (f->edge == nullptr) {
            return testing::AssertionFailure() << "face without half-edges";
        }
        // The walk also stops once it exceeds kMaxEdges, because a damaged loop may never come
        // back to its first half-edge.
        int loop = 0;
        const SEdge* e = f->edge;
        do {
            ++loop;
            ++halfEdges;
            if (e->face != f || e->next->prev != e || e->prev->next != e) {
                return testing::AssertionFailure() << "broken loop links";
            }
            if (e->twin == nullptr || e->twin->twin != e || e->twin->face == f) {
                return testing::AssertionFailure() << "half-edge without a proper twin";
            }
            // Twins share their two end vertices in opposite order, so each must start where the
            // other one ends.
            if (e->twin->vert != e->endVert() || e->twin->endVert() != e->vert) {
                return testing::AssertionFailure() << "twin does not run the other way";
            }
            if (listed.count(e->vert) == 0) {
                return testing::AssertionFailure() << "start vertex missing from the vertex list";
            }
            used.insert(e->vert);
            e = e->next;
        } while (e != f->edge && loop <= CWingedEdgeModel::kMaxEdges);
        if (loop < 3) {
            return testing::AssertionFailure() << "face of " << loop << " half-edges";
        }
    }
    // The walk has already found each used vertex in the list, so equal sizes mean equal sets, and
    // a surplus can only be listed vertices that start no half-edge.
    if (used.size() != listed.size()) {
        return testing::AssertionFailure() << listed.size() - used.size() << " isolated vertices";
    }
    // An edge is counted once from each side, hence the halving. A box gives 8 - 24 / 2 + 6 = 2.
    const int euler = static_cast<int>(listed.size()) - halfEdges / 2 + faces;
    if (euler != 2) {
        return testing::AssertionFailure() << "V - E + F is " << euler;
    }
    return testing::AssertionSuccess();
}

// Convex with outward unit normals: no vertex lies above any face plane, and every face's own
// vertices lie on its plane.
testing::AssertionResult isConvex(const CWingedEdgeModel& model, float tolerance)
{
    for (const SFace* f = model.getFirstFace(); f != nullptr; f = f->next) {
        if (fabsf(f->normal.length() - 1.0f) > 1e-4f) {
            return testing::AssertionFailure() << "face normal of length " << f->normal.length();
        }
        for (const SVert* v = model.getFirstVert(); v != nullptr; v = v->next) {
            // A plane holds the points whose dot product with the normal is d, and a positive
            // difference is outside. Vertices far below are fine here, so the test is one-sided;
            // for the face's own vertices below it goes both ways.
            if (f->normal.dotProduct(v->position) - f->d > tolerance) {
                return testing::AssertionFailure()
                       << "vertex " << f->normal.dotProduct(v->position) - f->d << " above a face plane";
            }
        }
        // Unlike the walk in isClosed, this one has no step limit, so a model whose links are in
        // doubt must go through isClosed first.
        const SEdge* e = f->edge;
        do {
            if (fabsf(f->normal.dotProduct(e->vert->position) - f->d) > tolerance) {
                return testing::AssertionFailure()
                       << "face vertex off its plane by " << f->normal.dotProduct(e->vert->position) - f->d;
            }
            e = e->next;
        } while (e != f->edge);
    }
    return testing::AssertionSuccess();
}

std::vector<CVector> sortedPositions(const CWingedEdgeModel& model)
{
    std::vector<CVector> positions;
    for (const SVert* v = model.getFirstVert(); v != nullptr; v = v->next) {
        positions.push_back(v->position);
    }
    // Ordering by x, then y, then z removes the effect of list order, so two models can be
    // compared with ==. That comparison is exact, without a tolerance.
    std::sort(positions.begin(), positions.end(), [](const CVector& a, const CVector& b) {
        if (a.x != b.x) {
            return a.x < b.x;
        }
        return a.y != b.y ? a.y < b.y : a.z < b.z;
    });
    return positions;
}

CVector randomDirection()
{
    // Starts at zero so that the loop draws at least once. Vectors shorter than 0.1 are drawn
    // again, which keeps the division in normalize away from zero.
    CVector d(0, 0, 0);
    while (d.length() < 0.1f) {
        d = CVector(randomSigned(), randomSigned(), randomSigned());
    }
    d.normalize();
    return d;
}

// Every test must hand back all the pool records it took.
class MathPolyhedron : public testing::Test {
protected:
    void SetUp() override
    {
        // Made before the counts are read, so that any pool setup done for a first model is
        // already behind them. It holds no records itself, as BoxModel confirms by finding all
        // faces free.
        CWingedEdgeModel warmUp;
        m_freeFaces = CWingedEdgeModel::countFreeFaces();
        m_freeVerts = CWingedEdgeModel::countFreeVerts();
        m_freeEdges = CWingedEdgeModel::countFreeEdges();
        // Seeded for each test, so a test draws the same numbers whichever tests ran before it.
        gRandomNumber = 2024;
    }
    void TearDown() override
    {
        // Runs after the test body has returned and its local models are destroyed, so records
        // still missing here were lost and not merely in use.
        EXPECT_EQ(CWingedEdgeModel::countFreeFaces(), m_freeFaces);
        EXPECT_EQ(CWingedEdgeModel::countFreeVerts(), m_freeVerts);
        EXPECT_EQ(CWingedEdgeModel::countFreeEdges(), m_freeEdges);
    }

    int m_freeFaces = 0;
    int m_freeVerts = 0;
    int m_freeEdges = 0;
};

TEST_F(MathPolyhedron, BoxModel)
{
    EXPECT_EQ(m_freeFaces, CWingedEdgeModel::kMaxFaces);
    CWingedEdgeModel box;
    box.setToBox(CBoundingBox3D(CVector(0, 0, 0), CVector(1, 1, 1)));
    EXPECT_EQ(box.countVerts(), 8);
    EXPECT_EQ(box.countFaces(), 6);
    EXPECT_TRUE(isClosed(box));
    EXPECT_TRUE(isConvex(box, 1e-6f));
    // Built -X, +X, -Y, +Y, -Z, +Z; the list holds them in reverse.
    const CVector normals[6] = {CVector(0, 0, 1),  CVector(0, 0, -1), CVector(0, 1, 0),
                                CVector(0, -1, 0), CVector(1, 0, 0),  CVector(-1, 0, 0)};
    // d is the normal times a point of the face: the side at x = 1 has 1, while the side at x = 0
    // has -1 * 0 = 0.
    const float distances[6] = {1, 0, 1, 0, 1, 0};
    int i = 0;
    for (const SFace* f = box.getFirstFace(); f != nullptr; f = f->next, ++i) {
        EXPECT_EQ(f->countEdges(), 4);
        EXPECT_TRUE(vectorNear(f->normal, normals[i], 0));
        EXPECT_FLOAT_EQ(f->d, distances[i]);
        EXPECT_FLOAT_EQ(f->area, 1.0f);
    }
}

TEST_F(MathPolyhedron, PyramidFrustumModel)
{
    // Base numbered like a box face, apex above.
    const CVector points[5] = {CVector(-1, 0, -1), CVector(1, 0, -1), CVector(-1, 0, 1), CVector(1, 0, 1),
                               CVector(0, 2, 0)};
    CWingedEdgeModel pyramid;
    pyramid.setToPyramidFrustum(points);
    EXPECT_EQ(pyramid.countVerts(), 5);
    EXPECT_EQ(pyramid.countFaces(), 5);
    EXPECT_TRUE(isClosed(pyramid));
    EXPECT_TRUE(isConvex(pyramid, 1e-6f));
    // The base heads the face list and looks away from the apex.
    EXPECT_TRUE(vectorNear(pyramid.getFirstFace()->normal, CVector(0, -1, 0), 0));
}

TEST_F(MathPolyhedron, DegenerateFacesAndTheirRemoval)
{
    CWingedEdgeModel model;
    SVert* a = model.allocVert();
    SVert* b = model.allocVert();
    SVert* c = model.allocVert();
    a->position = CVector(0, 0, 0);
    b->position = CVector(1, 0, 0);
    c->position = CVector(2, 0, 0);

    // Three points on one line enclose no area, so no plane can be computed and the normal is set
    // to zero. With three half-edges the face is still not one that deleteIfOnlyTwoEdges may
    // remove.
    SFace* line = model.allocFace();
    line->addEdge()->vert = a;
    line->addEdge()->vert = b;
    line->addEdge()->vert = c;
    EXPECT_FALSE(line->computePlane());
    EXPECT_EQ(line->area, 0.0f);
    EXPECT_EQ(line->normal, CVector(0, 0, 0));
    EXPECT_FALSE(line->deleteIfOnlyTwoEdges());

    // A two-sided face between two outer half-edges.
    SFace* sliver = model.allocFace();
    SEdge* there = sliver->addEdge();
    there->vert = a;
    SEdge* back = sliver->addEdge();
    back->vert = b;
    SFace* left = model.allocFace();
    SEdge* outer1 = left->addEdge();
    outer1->vert = b;
    SFace* right = model.allocFace();
    SEdge* outer2 = right->addEdge();
    outer2->vert = a;
    // Both sides of the sliver are paired with a half-edge of a neighbour that runs the other way:
    // there goes from a to b, and outer1 starts at b.
    there->twin = outer1;
    outer1->twin = there;
    back->twin = outer2;
    outer2->twin = back;

    EXPECT_FALSE(sliver->computePlane());
    EXPECT_EQ(sliver->area, 0.0f);
    // Removing the sliver must join its two neighbours directly, or they would keep twins in a
    // face that is gone. The face record itself stays in the list with a null edge until the
    // cleanup below.
    EXPECT_TRUE(sliver->deleteIfOnlyTwoEdges());
    EXPECT_EQ(sliver->edge, nullptr);
    EXPECT_EQ(outer1->twin, outer2);
    EXPECT_EQ(outer2->twin, outer1);

    // The empty face goes; every vertex still starts a half-edge.
    model.deleteEmptyFacesAndIsolatedVertices();
    // Four faces were allocated and only the sliver lost its half-edges. The face called line
    // still keeps a, b and c in use.
    EXPECT_EQ(model.countFaces(), 3);
    EXPECT_EQ(model.countVerts(), 3);
}

TEST_F(MathPolyhedron, CopyIsDeepAndIndependent)
{
    CConvexPolyhedron source;
    source.setToBox(kCube);
    // Clipped first, so that the copy has to reproduce a mesh with a cap. The plane cuts off the
    // vertical edge at x = y = 1 and leaves a prism over a pentagon, with 10 vertices.
    ASSERT_TRUE(source.intersectHalfSpace(CVector(0.6f, 0.8f, 0), 0.5f));
    const std::vector<CVector> before = sortedPositions(source);
    // Counted while the source is alive, so the block below must return exactly what the copy
    // took.
    const int freeFaces = CWingedEdgeModel::countFreeFaces();
    const int freeVerts = CWingedEdgeModel::countFreeVerts();
    const int freeEdges = CWingedEdgeModel::countFreeEdges();
    {
        CConvexPolyhedron copy(source);
        EXPECT_TRUE(isClosed(copy));
        EXPECT_TRUE(isConvex(copy, 1e-5f));
        EXPECT_EQ(copy.countFaces(), source.countFaces());
        EXPECT_TRUE(sortedPositions(copy) == before);
        ASSERT_TRUE(copy.intersectHalfSpace(CVector(0, 0, 1), 0));
        // Cutting the prism at z = 0 replaces five corners by five new ones, so the count stays
        // 10.
        EXPECT_EQ(copy.countVerts(), 10);
        // Self-assignment must not release the mesh before reading it.
        copy = copy;
        EXPECT_TRUE(isClosed(copy));
        copy.reset();
        EXPECT_TRUE(copy.isEmpty());
    }
    EXPECT_EQ(CWingedEdgeModel::countFreeFaces(), freeFaces);
    EXPECT_EQ(CWingedEdgeModel::countFreeVerts(), freeVerts);
    EXPECT_EQ(CWingedEdgeModel::countFreeEdges(), freeEdges);
    // Clipping and resetting the copy must not reach the source through a shared record.
    EXPECT_TRUE(isClosed(source));
    EXPECT_TRUE(sortedPositions(source) == before);
}

using MathPolyhedronDeathTest = MathPolyhedron;

void takeRecords(int kind)
{
    CWingedEdgeModel model;
    // Asks for 2049 records of one kind, which the tests below expect to be more than any of the
    // three pools holds.
    for (int i = 0; i <= 2048; ++i) {
        if (kind == 0) {
            model.allocFace();
        } else if (kind == 1) {
            model.allocVert();
        } else {
            // Called on the class and not on the model, so these edges hang on no face that the
            // model's destructor could release. The function is only run inside EXPECT_EXIT, where
            // the pools counted by the fixture are not touched.
            CWingedEdgeModel::allocEdge();
        }
    }
}

TEST_F(MathPolyhedronDeathTest, RunningOutOfPoolRecordsStops)
{
    EXPECT_EXIT(takeRecords(0), testing::ExitedWithCode(sdk::os::kFatalExitCode), "Out of convex polyhedra faces\\. \\(winged_edge:");
    EXPECT_EXIT(takeRecords(1), testing::ExitedWithCode(sdk::os::kFatalExitCode), "Out of convex polyhedra verts\\.");
    EXPECT_EXIT(takeRecords(2), testing::ExitedWithCode(sdk::os::kFatalExitCode), "Out of convex polyhedra edges\\.");
    // Whole boxes: 64 of them take every vertex.
    EXPECT_EXIT(
        {
            CWingedEdgeModel boxes[65];
            for (CWingedEdgeModel& box : boxes) {
                // A box takes 8 vertices, so 64 boxes take 512 and the next one fails. The other
                // pools must last that long, with at least 64 * 6 = 384 faces and 64 * 24 = 1536
                // half-edges, or the message would name another kind.
                box.setToBox(kCube);
            }
        },
        testing::ExitedWithCode(sdk::os::kFatalExitCode), "Out of convex polyhedra verts\\.");
}

TEST_F(MathPolyhedron, OneClipTable)
{
    const float r2 = sqrtf(0.5f);
    const float r3 = sqrtf(1.0f / 3.0f);
    struct Case {
        CVector n;
        float d;
        int verts;
        int faces;
        int capEdges;
    };
    // A clip drops the vertices beyond the plane and adds one for each edge it crosses. The
    // hexagonal cap gives 8 - 4 + 6 = 10, the single corner 8 - 1 + 3 = 10. The diagonal plane
    // drops two corners and passes through four others, so 8 - 2 = 6 remain and nothing is added.
    const Case cases[] = {
        {CVector(0, 1, 0), 0, 8, 6, 4},
        // Four corners beyond the plane: a hexagonal cap.
        {CVector(r3, r3, r3), 0.5f, 10, 7, 6},
        // Through two opposite vertical edges, crossing no edge: a triangular prism.
        {CVector(r2, r2, 0), 0, 6, 5, 4},
        // One corner cut off.
        {CVector(r3, r3, r3), 1.4f, 10, 7, 3},
        {CVector(0, 0, -1), 0.25f, 8, 6, 4},
    };
    for (const Case& c : cases) {
        CConvexPolyhedron p;
        p.setToBox(kCube);
        ASSERT_TRUE(p.intersectHalfSpace(c.n, c.d));
        EXPECT_EQ(p.countVerts(), c.verts) << c.n.x << " " << c.n.y << " " << c.n.z << " " << c.d;
        EXPECT_EQ(p.countFaces(), c.faces);
        EXPECT_TRUE(isClosed(p));
        EXPECT_TRUE(isConvex(p, 1e-5f));
        // Clipping puts the new cap at the head of the face list, and its plane must be the
        // clipping plane itself.
        const SFace* cap = p.getFirstFace();
        EXPECT_EQ(cap->countEdges(), c.capEdges);
        EXPECT_TRUE(vectorNear(cap->normal, c.n, 1e-5f));
        EXPECT_NEAR(cap->d, c.d, 1e-5f);
        for (const SVert* v = p.getFirstVert(); v != nullptr; v = v->next) {
            // Not an exact bound, because a vertex slightly above the plane may stay, as the next
            // test shows with 0.005.
            EXPECT_LE(c.n.dotProduct(v->position), c.d + 0.011f);
        }
    }
}

TEST_F(MathPolyhedron, PlanesWithinTheToleranceChangeNothingOrEverything)
{
    const float r2 = sqrtf(0.5f);
    struct Case {
        CVector n;
        float d;
        bool remains;
    };
    // With y <= 0.995 the top face lies 0.005 too high, which is within the tolerance, so nothing
    // is cut. The plane (0, -1, 0) with -0.995 asks for y >= 0.995: just the top face is within
    // reach and the rest is outside, which would leave a flat solid, so it counts as empty.
    const Case cases[] = {
        {CVector(0, 1, 0), 1.005f, true},
        {CVector(0, 1, 0), 0.995f, true},
        {CVector(0, 1, 0), -1.005f, false},
        {CVector(0, -1, 0), -0.995f, false},
        // Through an edge of the box: every vertex is on or inside.
        {CVector(r2, r2, 0), 2 * r2, true},
        {CVector(r2, r2, 0), 2 * r2 - 0.005f, true},
    };
    for (const Case& c : cases) {
        CConvexPolyhedron p;
        p.setToBox(kCube);
        const std::vector<CVector> before = sortedPositions(p);
        EXPECT_EQ(p.intersectHalfSpace(c.n, c.d), c.remains) << c.n.y << " " << c.d;
        if (c.remains) {
            // Compared exactly: tolerated vertices must not be moved onto the plane either.
            EXPECT_TRUE(sortedPositions(p) == before);
            EXPECT_EQ(p.countFaces(), 6);
        } else {
            EXPECT_TRUE(p.isEmpty());
            EXPECT_EQ(p.getFirstVert(), nullptr);
        }
    }
    CConvexPolyhedron empty;
    // An empty solid stays empty and reports that nothing remains.
    EXPECT_FALSE(empty.intersectHalfSpace(CVector(0, 1, 0), 0));
}

TEST_F(MathPolyhedron, RandomClipsKeepTheMeshClosedWithConsistentTwins)
{
    for (int run = 0; run < 25; ++run) {
        CConvexPolyhedron p;
        p.setToBox(kCube);
        std::vector<CVector> normals;
        std::vector<float> distances;
        for (int clip = 0; clip < 60; ++clip) {
            const CVector n = randomDirection();
            // Every plane keeps the ball of radius 0.3, so something always remains.
            const float d = run % 2 == 0 ? 0.9f : fRand(0.3f, 1.0f);
            normals.push_back(n);
            distances.push_back(d);
            ASSERT_TRUE(p.intersectHalfSpace(n, d)) << run << " " << clip;
            ASSERT_TRUE(isClosed(p)) << run << " " << clip;
            // Vertices within the plane tolerance stay, so faces are flat to about twice it.
            ASSERT_TRUE(isConvex(p, 0.025f)) << run << " " << clip;
            // Checks the planes of earlier clips as well as the newest, since a vertex made by a
            // later clip must still respect them.
            for (size_t k = 0; k < normals.size(); ++k) {
                for (const SVert* v = p.getFirstVert(); v != nullptr; v = v->next) {
                    ASSERT_LE(normals[k].dotProduct(v->position), distances[k] + 0.0115f) << run << " " << clip;
                }
            }
        }
        // The ball of radius 0.3 is still inside: the solid was not clipped away wholesale.
        for (const SFace* f = p.getFirstFace(); f != nullptr; f = f->next) {
            // The limit is 0.28 and not 0.3 because vertices kept within the tolerance can pull a
            // face slightly off the plane it was cut by.
            EXPECT_GE(f->d, 0.28f);
        }
    }
}

TEST_F(MathPolyhedron, ManyHalfSpacesMatchSuccessiveClips)
{
    std::vector<CVector> normals;
    std::vector<float> distances;
    // Forty planes are more than one group of 32, so the batch has to carry its result over into a
    // second group. Distances of at least 0.5 keep a ball around the origin, so no clip empties
    // the solid.
    for (int i = 0; i < 40; ++i) {
        normals.push_back(randomDirection());
        distances.push_back(fRand(0.5f, 0.95f));
    }
    CConvexPolyhedron batched;
    batched.setToBox(kCube);
    ASSERT_TRUE(batched.intersectHalfSpaces(40, normals.data(), distances.data()));
    CConvexPolyhedron oneByOne;
    oneByOne.setToBox(kCube);
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(oneByOne.intersectHalfSpace(normals[i], distances[i]));
    }
    EXPECT_TRUE(isClosed(batched));
    // The comparison is exact, so batching must not alter even the rounding: the same planes have
    // to be applied in the same order.
    EXPECT_TRUE(sortedPositions(batched) == sortedPositions(oneByOne));

    // The 33rd plane is classified against the result of the first 32 and finds nothing left.
    std::vector<CVector> excluding(40, CVector(1, 0, 0));
    std::vector<float> bounds(40, 0.0f);
    // The first 32 planes leave x <= 0, while this one asks for x >= 0.5. Tested against the
    // original cube it would still leave a slice, so the contradiction shows only against the
    // clipped solid.
    excluding[32] = CVector(-1, 0, 0);
    bounds[32] = -0.5f;
    CConvexPolyhedron p;
    p.setToBox(kCube);
    EXPECT_FALSE(p.intersectHalfSpaces(40, excluding.data(), bounds.data()));
    EXPECT_TRUE(p.isEmpty());
    // Planes that would leave something of a cube cannot bring an emptied solid back.
    EXPECT_FALSE(p.intersectHalfSpaces(40, normals.data(), distances.data()));

    // A plane with everything clearly above it empties the solid before any clipping.
    CConvexPolyhedron q;
    q.setToBox(kCube);
    const CVector twoPlanes[2] = {CVector(0, 1, 0), CVector(0, 1, 0)};
    // The second plane asks for y <= -2, and the lowest vertices of the cube are at -1, a full
    // unit above it.
    const float twoBounds[2] = {0, -2};
    EXPECT_FALSE(q.intersectHalfSpaces(2, twoPlanes, twoBounds));
    EXPECT_TRUE(q.isEmpty());
}

// Appends to slabs without checking for room, so the list must not be longer than
// CClipVolume::kMaxSlabs. It also relies on a new volume starting with numSlabs at 0.
CClipVolume volumeOf(std::initializer_list<SClipSlab> slabs)
{
    CClipVolume volume;
    for (const SClipSlab& slab : slabs) {
        volume.slabs[volume.numSlabs++] = slab;
    }
    return volume;
}

TEST_F(MathPolyhedron, ClipVolumes)
{
    const float r3 = sqrtf(1.0f / 3.0f);
    struct Case {
        CClipVolume volume;
        bool remains;
        int verts;
        int faces;
    };
    // A slab keeps the points whose height along its direction lies between its two bounds.
    // Without slabs the cube stays whole. The diagonal slab cuts off all eight corners, whose
    // heights are at least 0.577 either way, and leaves two hexagons: 12 vertices and 6 + 2 = 8
    // faces.
    const Case cases[] = {
        {volumeOf({}), true, 8, 6},
        {volumeOf({{CVector(1, 0, 0), -5, 5}}), true, 8, 6},
        {volumeOf({{CVector(1, 0, 0), -10, -5}}), false, 0, 0},
        {volumeOf({{CVector(0, 1, 0), 5, 10}}), false, 0, 0},
        {volumeOf({{CVector(1, 0, 0), -0.5f, 0.5f}, {CVector(0, 1, 0), -0.5f, 0.5f}, {CVector(0, 0, 1), -0.5f, 0.5f}}),
         true, 8, 6},
        {volumeOf({{CVector(r3, r3, r3), -0.5f, 0.5f}}), true, 12, 8},
        {volumeOf({{CVector(0, 1, 0), -0.5f, 2}, {CVector(1, 0, 0), -3, 0}}), true, 8, 6},
        // The renderer's empty volume: no point lies in it.
        {volumeOf({{CVector(1, 0, 0), FLT_MAX, FLT_MIN}}), false, 0, 0},
    };
    for (const Case& c : cases) {
        CConvexPolyhedron p;
        p.setToBox(kCube);
        EXPECT_EQ(p.intersectClipVolume(c.volume), c.remains) << c.volume.numSlabs;
        EXPECT_EQ(p.countVerts(), c.verts) << c.volume.numSlabs;
        EXPECT_EQ(p.countFaces(), c.faces);
        if (!c.remains) {
            continue;
        }
        EXPECT_TRUE(isClosed(p));
        for (int i = 0; i < c.volume.numSlabs; ++i) {
            const SClipSlab& slab = c.volume.slabs[i];
            for (const SVert* v = p.getFirstVert(); v != nullptr; v = v->next) {
                const float h = slab.direction.dotProduct(v->position);
                // No point of the cube is farther from the origin than sqrt(3), about 1.73, so
                // bounds such as -5 and 5 say nothing. Replacing them by 1.8 still catches a
                // vertex that has left the cube.
                EXPECT_GE(h, fmaxf(slab.minimum, -1.8f) - 0.011f);
                EXPECT_LE(h, fminf(slab.maximum, 1.8f) + 0.011f);
            }
        }
    }
    CConvexPolyhedron empty;
    EXPECT_FALSE(empty.intersectClipVolume(volumeOf({{CVector(1, 0, 0), -5, 5}})));
}

TEST_F(MathPolyhedronDeathTest, ClipVolumeWithTooManySlabsStops)
{
    CClipVolume volume;
    // The slabs themselves are left unset: the count has to be rejected before they are used.
    volume.numSlabs = CClipVolume::kMaxSlabs + 1;
    CConvexPolyhedron p;
    p.setToBox(kCube);
    EXPECT_EXIT(p.intersectClipVolume(volume), testing::ExitedWithCode(sdk::os::kFatalExitCode), "bad slab count 17");
}

TEST_F(MathPolyhedron, AddPointTable)
{
    struct Case {
        CVector point;
        int verts;
        int faces;
    };
    // Points 0.1 and 0.19 above the top face are too near to change the solid. The pyramid adds
    // one vertex and trades one face for four: 6 - 1 + 4 = 9. Beyond the corner, vertex (1, 1, 1)
    // ends up inside and disappears, so 8 - 1 + 1 = 8.
    const Case cases[] = {
        {CVector(0, 0, 0), 8, 6},
        {CVector(0, 1.1f, 0), 8, 6},
        {CVector(0.5f, 1.19f, -0.5f), 8, 6},
        // A square pyramid on the top face.
        {CVector(0, 3, 0), 9, 9},
        // Beyond the corner: the three faces that see it are replaced by six triangles.
        {CVector(2, 2, 2), 8, 9},
    };
    for (const Case& c : cases) {
        CConvexPolyhedron p;
        p.setToBox(kCube);
        p.addPoint(c.point);
        EXPECT_EQ(p.countVerts(), c.verts) << c.point.x << " " << c.point.y;
        EXPECT_EQ(p.countFaces(), c.faces) << c.point.x << " " << c.point.y;
        EXPECT_TRUE(isClosed(p));
        EXPECT_TRUE(isConvex(p, 1e-4f));
    }
    CConvexPolyhedron empty;
    empty.addPoint(CVector(1, 2, 3));
    // Adding a point to nothing does not start a solid consisting of one point.
    EXPECT_TRUE(empty.isEmpty());
}

TEST_F(MathPolyhedron, GrowingTowardRandomPointsKeepsTheMeshClosed)
{
    for (int run = 0; run < 10; ++run) {
        CConvexPolyhedron p;
        p.setToBox(kCube);
        int grown = 0;
        for (int i = 0; i < 40; ++i) {
            // At 1.5 or more from the origin a point may still lie inside, because the corners of
            // the cube reach 1.73 and earlier growth reaches farther.
            const CVector point = randomDirection() * fRand(1.5f, 4.0f);
            const int before = p.countVerts();
            p.addPoint(point);
            ASSERT_TRUE(isClosed(p)) << run << " " << i;
            // An equal count is taken to mean that nothing happened. It also passes over a growth
            // that loses as many vertices as it gains, like (2, 2, 2) in the table above, so grown
            // is a lower bound.
            if (p.countVerts() == before) {
                continue;
            }
            ++grown;
            bool isVertex = false;
            for (const SVert* v = p.getFirstVert(); v != nullptr; v = v->next) {
                // The new vertex must be the given point exactly, not a rounded or shifted copy.
                isVertex = isVertex || v->position == point;
            }
            EXPECT_TRUE(isVertex) << run << " " << i;
        }
        // Guards against a run in which hardly any point changed the solid, which would make the
        // checks above pass without testing much.
        EXPECT_GT(grown, 5);
        // Growing and then clipping mixes both kinds of change.
        ASSERT_TRUE(p.intersectHalfSpace(randomDirection(), 0.5f));
        EXPECT_TRUE(isClosed(p));
    }
}

TEST_F(MathPolyhedron, GrowingTowardAFarPointGivesItsHull)
{
    for (int i = 0; i < 300; ++i) {
        CConvexPolyhedron p;
        p.setToBox(CBoundingBox3D(CVector(-10, -5, -20), CVector(10, 5, 20)));
        // Both clips keep a ball of radius 2 around the origin, so there is always a solid left to
        // grow.
        ASSERT_TRUE(p.intersectHalfSpace(randomDirection(), fRand(2, 8)));
        ASSERT_TRUE(p.intersectHalfSpace(randomDirection(), fRand(2, 8)));
        // The farthest corner of the box is sqrt(100 + 25 + 400), about 22.9, from the origin, so
        // a point at 30 or more is certainly outside.
        const CVector point = randomDirection() * fRand(30, 100);
        p.addPoint(point);
        ASSERT_TRUE(isClosed(p)) << i;
        // Faces the point sees by less than its threshold stay, so it may lie that far above them.
        const float threshold = 0.001f * 25.0f + 0.001f * (point.length() + 1.0f);
        // The allowance grows with distance: a point at 30 gives 0.025 + 0.031 = 0.056, one at 100
        // gives 0.126. A fixed tolerance would either reject the far points or hide errors at the
        // near ones.
        ASSERT_TRUE(isConvex(p, threshold)) << i;
    }
}

}  // namespace

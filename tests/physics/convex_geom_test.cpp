// The convex hull geom: building faces, edge directions and the centre from triangles, refusing
// meshes beyond its limits, placement, the mass of a closed mesh, and its colliders.
#include "collision/collision_info.h"
#include "foundation/memory/scratch_memory.h"
#include "physics/body.h"
#include "physics/convex_geom.h"
#include "physics/kernel_math.h"
#include "physics/mass.h"
#include "physics/shapes.h"
#include "physics/world.h"

#include "physics_test_support.h"
#include "tests/support/physics_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

// A triangle mesh for the hull and mass builders; triangles are turned to face outward as added.
struct SMesh {
    std::vector<float> verts;
    std::vector<unsigned short> tris;

    int addVert(const CVector& v)
    {
        verts.insert(verts.end(), {v.x, v.y, v.z});
        return vertexCount() - 1;
    }
    CVector vert(int i) const { return CVector(verts[3 * i], verts[3 * i + 1], verts[3 * i + 2]); }
    int vertexCount() const { return static_cast<int>(verts.size() / 3); }
    int triangleCount() const { return static_cast<int>(tris.size() / 3); }

    void addTri(int a, int b, int c, const CVector& outward)
    {
        if ((vert(b) - vert(a)).crossProduct(vert(c) - vert(b)).dotProduct(outward) < 0.0f) {
            std::swap(b, c);
        }
        tris.insert(tris.end(), {static_cast<unsigned short>(a), static_cast<unsigned short>(b),
                                 static_cast<unsigned short>(c)});
    }
    void addQuad(int a, int b, int c, int d, const CVector& outward)
    {
        addTri(a, b, c, outward);
        addTri(a, c, d, outward);
    }
};

// A box of the given sides centred on the point: corner i has bit 0 for x, bit 1 for y, bit 2 for z.
SMesh box(const CVector& centre, float lx, float ly, float lz)
{
    SMesh m;
    for (int i = 0; i < 8; ++i) {
        m.addVert(centre + CVector((i & 1) ? 0.5f * lx : -0.5f * lx, (i & 2) ? 0.5f * ly : -0.5f * ly,
                                   (i & 4) ? 0.5f * lz : -0.5f * lz));
    }
    m.addQuad(0, 2, 6, 4, CVector(-1, 0, 0));
    m.addQuad(1, 3, 7, 5, CVector(1, 0, 0));
    m.addQuad(0, 1, 5, 4, CVector(0, -1, 0));
    m.addQuad(2, 3, 7, 6, CVector(0, 1, 0));
    m.addQuad(0, 1, 3, 2, CVector(0, 0, -1));
    m.addQuad(4, 5, 7, 6, CVector(0, 0, 1));
    return m;
}

SMesh cube(const CVector& centre = CVector(0, 0, 0), float side = 1.0f)
{
    return box(centre, side, side, side);
}

// An upright prism over a regular n-gon: the sides first, then the two caps as fans. With
// capsInterleaved, the first triangle of each cap comes before the rest of either cap.
SMesh prism(int n, bool capsInterleaved = false)
{
    SMesh m;
    for (int ring = 0; ring < 2; ++ring) {
        for (int i = 0; i < n; ++i) {
            const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
            m.addVert(CVector(cosf(a), static_cast<float>(ring), sinf(a)));
        }
    }
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        const CVector out = (m.vert(i) + m.vert(j)) * 0.5f;
        m.addQuad(i, j, n + j, n + i, CVector(out.x, 0, out.z));
    }
    std::vector<std::vector<int>> caps(2);
    for (int k = 1; k + 1 < n; ++k) {
        caps[0].insert(caps[0].end(), {0, k, k + 1});
        caps[1].insert(caps[1].end(), {n, n + k, n + k + 1});
    }
    const auto addCapTri = [&](int cap, int t) {
        const std::vector<int>& c = caps[static_cast<size_t>(cap)];
        m.addTri(c[3 * t], c[3 * t + 1], c[3 * t + 2], CVector(0, cap == 0 ? -1.0f : 1.0f, 0));
    };
    const int fans = n - 2;
    if (capsInterleaved) {
        addCapTri(0, 0);
        addCapTri(1, 0);
    }
    for (int cap = 0; cap < 2; ++cap) {
        for (int t = capsInterleaved ? 1 : 0; t < fans; ++t) {
            addCapTri(cap, t);
        }
    }
    return m;
}

// A pyramid over a regular n-gon: an odd n gives every edge a direction of its own.
SMesh pyramid(int n)
{
    SMesh m;
    for (int i = 0; i < n; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
        m.addVert(CVector(cosf(a), 0, sinf(a)));
    }
    const int apex = m.addVert(CVector(0, 1, 0));
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        const CVector out = (m.vert(i) + m.vert(j)) * 0.5f;
        m.addTri(i, j, apex, CVector(out.x, 0.5f, out.z));
    }
    for (int k = 1; k + 1 < n; ++k) {
        m.addTri(0, k, k + 1, CVector(0, -1, 0));
    }
    return m;
}

struct SBuilt {
    dxConvex* geom;
    bool error;
    std::string message;
};

SBuilt build(const SMesh& m, dxSpace* space = nullptr)
{
    char message[kConvexMessageSize] = "";
    bool error = false;
    dxGeom* const g = CreateConvex(space, m.verts.data(), m.vertexCount(), m.tris.data(), m.triangleCount(),
                                   message, &error);
    return {static_cast<dxConvex*>(g), error, message};
}

testing::AssertionResult nearVector(const CVector& v, const CVector& expected, float tolerance)
{
    const float at[3] = {v.x, v.y, v.z};
    return near3(at, expected.x, expected.y, expected.z, tolerance);
}

class ConvexGeomTest : public testing::Test {
protected:
    void SetUp() override { initScratchMemory(); }
    void TearDown() override
    {
        for (dxGeom* g : geoms) {
            GeomDestroy(g);
        }
        killScratchMemory();
    }

    dxConvex* hull(const SMesh& m)
    {
        SBuilt built = build(m);
        EXPECT_FALSE(built.error) << built.message;
        geoms.push_back(built.geom);
        return built.geom;
    }

    template <class T>
    T* keep(T* g)
    {
        geoms.push_back(g);
        return g;
    }

    std::vector<dxGeom*> geoms;
};

// ---------------------------------------------------------------------------------------------------
// Building

TEST_F(ConvexGeomTest, ACubeOfTwelveTrianglesBecomesSixSquareFacesThreeEdgeDirectionsAndItsCentre)
{
    const dxConvex* const c = hull(cube());
    ASSERT_EQ(c->faceCount, 6);
    EXPECT_EQ(c->vertexCount, 8);
    EXPECT_EQ(c->edgeCount, 3);
    for (int f = 0; f < 6; ++f) {
        EXPECT_EQ(c->faces[f][4], kHullNoVert) << "face " << f;
        // The loop follows the outline: consecutive corners share exactly two coordinates.
        for (int k = 0; k < 4; ++k) {
            const int a = c->faces[f][k];
            const int b = c->faces[f][(k + 1) % 4];
            ASSERT_LT(a, 8);
            EXPECT_EQ(__builtin_popcount(static_cast<unsigned>(a ^ b)), 1) << "face " << f << " corner " << k;
        }
    }
    // The three edges run along the three axes.
    unsigned axes = 0;
    for (int e = 0; e < 3; ++e) {
        axes |= static_cast<unsigned>(c->edges[e].first ^ c->edges[e].second);
    }
    EXPECT_EQ(axes, 7u);
    EXPECT_TRUE(nearVector(c->localCentre, CVector(0, 0, 0), 0.0f));
    EXPECT_FLOAT_EQ(GeomConvexMinDistOut(c), 0.5f);
}

// The search starts at the origin: a cube around (3, 1, 0) stops in the first round halfway between
// the first pair of opposite faces it meets, still outside the cube's y range.
TEST_F(ConvexGeomTest, TheCentreSearchStopsBetweenTheFirstOppositeFaces)
{
    const dxConvex* const c = hull(cube(CVector(3, 1, 0)));
    EXPECT_TRUE(nearVector(c->localCentre, CVector(3, 0, 0), 1e-5f));
    EXPECT_FLOAT_EQ(c->minDistOut, -0.5f);
}

// A regular tetrahedron has no opposite faces: the third-face rule walks the centre from the origin
// to near the middle, where its three nearest faces lie within 0.01 ft of one another.
TEST_F(ConvexGeomTest, ATetrahedronsCentreSettlesNearItsInscribedCentre)
{
    SMesh m;
    const CVector middle(0.05f, 0.03f, 0.02f);
    const CVector corners[4] = {CVector(1, 1, 1), CVector(1, -1, -1), CVector(-1, 1, -1), CVector(-1, -1, 1)};
    for (const CVector& corner : corners) {
        m.addVert(corner + middle);
    }
    for (int skip = 0; skip < 4; ++skip) {
        int k[3];
        int n = 0;
        for (int i = 0; i < 4; ++i) {
            if (i != skip) {
                k[n++] = i;
            }
        }
        m.addTri(k[0], k[1], k[2], corners[k[0]] + corners[k[1]] + corners[k[2]]);
    }
    const dxConvex* const c = hull(m);
    EXPECT_EQ(c->faceCount, 4);
    EXPECT_EQ(c->edgeCount, 6);
    EXPECT_TRUE(nearVector(c->localCentre, middle, 0.015f));
    EXPECT_NEAR(c->minDistOut, 1.0f / sqrtf(3.0f), 0.01f);
}

TEST_F(ConvexGeomTest, ACornerOnAStraightOutlineIsReportedAndTheHullStillBuilt)
{
    // A cube whose top front edge has a vertex in its middle, shared by the top and the front face.
    SMesh m;
    const SMesh plain = cube();
    m.verts = plain.verts;
    const int mid = m.addVert(CVector(0, 0.5f, 0.5f));
    for (int t = 0; t < plain.triangleCount(); ++t) {
        const CVector n = (plain.vert(plain.tris[3 * t + 1]) - plain.vert(plain.tris[3 * t]))
                              .crossProduct(plain.vert(plain.tris[3 * t + 2]) - plain.vert(plain.tris[3 * t]));
        if (n.y <= 0.5f && n.z <= 0.5f) {
            m.tris.insert(m.tris.end(), plain.tris.begin() + 3 * t, plain.tris.begin() + 3 * t + 3);
        }
    }
    // Corners 6 and 7 are (-x, +y, +z) and (+x, +y, +z); 2, 3 are at the back top, 4, 5 at the front bottom.
    m.addTri(2, 6, mid, CVector(0, 1, 0));
    m.addTri(2, mid, 3, CVector(0, 1, 0));
    m.addTri(3, mid, 7, CVector(0, 1, 0));
    m.addTri(4, 5, mid, CVector(0, 0, 1));
    m.addTri(4, mid, 6, CVector(0, 0, 1));
    m.addTri(5, 7, mid, CVector(0, 0, 1));

    const SBuilt built = build(m);
    geoms.push_back(built.geom);
    EXPECT_TRUE(built.error);
    EXPECT_EQ(built.message, "Two edges are nearly co-linear, must be less than 179.77 deg, is 180.00\n");
    EXPECT_EQ(built.geom->faceCount, 6);
    EXPECT_EQ(built.geom->edgeCount, 3);
    EXPECT_FLOAT_EQ(built.geom->minDistOut, 0.5f);
}

TEST(ConvexGeomDeathTest, AFlatSquareHasTooFewEdgeDirections)
{
    SMesh square;
    for (int i = 0; i < 4; ++i) {
        square.addVert(CVector((i & 1) ? 1.0f : 0.0f, 0, (i & 2) ? 1.0f : 0.0f));
    }
    square.addQuad(0, 1, 3, 2, CVector(0, 1, 0));
    EXPECT_DEATH(build(square), "dxConvex::setParams - ConvexHull not at least 3 edges, 2 edges");
}

// Hull meshes come from model files: a mesh beyond the hull's limits is refused before anything is
// written past a record, and leaves an empty hull that touches nothing.
TEST_F(ConvexGeomTest, AMeshBeyondTheLimitsIsRefusedWithAnEmptyHull)
{
    SMesh tooManyVerts = cube();
    while (tooManyVerts.vertexCount() < 257) {
        tooManyVerts.addVert(CVector(0, 0, 0));
    }
    SMesh lastVertexUsed = tooManyVerts;
    lastVertexUsed.verts.resize(3 * 256);
    lastVertexUsed.tris[7] = 255;
    SMesh badIndex = cube();
    badIndex.tris[7] = 8;
    const struct {
        const char* name;
        SMesh mesh;
        const char* message;
    } cases[] = {
        {"257 vertices", tooManyVerts, "dxConvex::setParams - ConvexHull has 257 verts, at most 256"},
        {"vertex 255 in a triangle", lastVertexUsed,
         "dxConvex::setParams - ConvexHull uses vertex 255, which ends a face's list"},
        {"an index past the vertices", badIndex, "dxConvex::setParams - ConvexHull vertex index 8 out of range"},
        {"37 face planes", prism(35, true), "dxConvex::setParams - ConvexHull has more than 36 face planes"},
        {"a face of 17 vertices", pyramid(17), "dxConvex::setParams - ConvexHull has more than 16 vertices on a face"},
        {"a face of 29 edges", pyramid(29), "dxConvex::setParams - ConvexHull has more than 28 edges on a face"},
        {"17 parallel edges", prism(17), "dxConvex::setParams - ConvexHull has more than 16 edges in one direction"},
    };
    dxGeom* const ground = keep(CreateBox(nullptr, 10, 1, 10));
    GeomSetPosition(ground, 0, -0.5f, 0);
    ground->computeAABB();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SBuilt built = build(c.mesh);
        geoms.push_back(built.geom);
        EXPECT_TRUE(built.error);
        EXPECT_EQ(built.message, c.message);
        CVector* vertices = nullptr;
        int vertexCount = -1;
        unsigned char (*faces)[kHullFaceVertMax] = nullptr;
        int faceCount = -1;
        SCollisionConvexHull::SEdge* edges = nullptr;
        int edgeCount = -1;
        CVector centre;
        GeomConvexGetParams(built.geom, vertices, vertexCount, faces, faceCount, edges, edgeCount, centre);
        EXPECT_EQ(vertices, nullptr);
        EXPECT_EQ(faces, nullptr);
        EXPECT_EQ(edges, nullptr);
        EXPECT_EQ(vertexCount + faceCount + edgeCount, 0);
        EXPECT_EQ(GeomConvexMinDistOut(built.geom), 0.0f);
        built.geom->computeAABB();
        ContactGeom contacts[kConvexMaxContacts];
        EXPECT_EQ(Collide(built.geom, ground, 5, contacts, sizeof(ContactGeom)), 0);
    }

    // 256 vertices are within the limits while the triangles leave vertex 255 out.
    SMesh full = tooManyVerts;
    full.verts.resize(3 * 256);
    const SBuilt built = build(full);
    geoms.push_back(built.geom);
    EXPECT_FALSE(built.error) << built.message;
    EXPECT_EQ(built.geom->faceCount, 6);
}

// ---------------------------------------------------------------------------------------------------
// Placement

TEST_F(ConvexGeomTest, PlacingMovesTheWorldDataAndBoundsAndLeavesTheLocalOnes)
{
    dxConvex* const c = hull(box(CVector(0, 0, 0), 2, 1, 1));
    // A quarter turn about z.
    const float q[4] = {sqrtf(0.5f), 0, 0, sqrtf(0.5f)};
    float R[12];
    dRSetIdentity(R);
    dQtoR(q, R);
    GeomSetRotation(c, R);
    GeomSetPosition(c, 5, 6, 7);
    c->computeAABB();
    // The 2 ft side now lies along y.
    EXPECT_NEAR(c->aabb[0], 4.5f, 1e-5f);
    EXPECT_NEAR(c->aabb[1], 5.5f, 1e-5f);
    EXPECT_NEAR(c->aabb[2], 5.0f, 1e-5f);
    EXPECT_NEAR(c->aabb[3], 7.0f, 1e-5f);
    EXPECT_NEAR(c->aabb[4], 6.5f, 1e-5f);
    EXPECT_NEAR(c->aabb[5], 7.5f, 1e-5f);

    CVector* vertices = nullptr;
    int count = 0;
    unsigned char (*faces)[kHullFaceVertMax] = nullptr;
    int faceCount = 0;
    SCollisionConvexHull::SEdge* edges = nullptr;
    int edgeCount = 0;
    CVector centre;
    GeomConvexGetParams(c, vertices, count, faces, faceCount, edges, edgeCount, centre);
    ASSERT_EQ(count, 8);
    EXPECT_TRUE(nearVector(centre, CVector(5, 6, 7), 1e-5f));
    // Corner 7 is (1, 0.5, 0.5) in the hull's own axes.
    EXPECT_TRUE(nearVector(vertices[7], CVector(4.5f, 7, 7.5f), 1e-5f));
    GeomConvexGetParamsLocal(c, vertices, count, faces, faceCount, edges, edgeCount, centre);
    EXPECT_TRUE(nearVector(vertices[7], CVector(1, 0.5f, 0.5f), 0.0f));
    EXPECT_TRUE(nearVector(centre, CVector(0, 0, 0), 0.0f));
    EXPECT_EQ(faceCount, 6);
    EXPECT_EQ(edgeCount, 3);
}

// ---------------------------------------------------------------------------------------------------
// Mass

TEST(ConvexMass, AUnitCubeAtDensityTwo)
{
    SMesh m = cube();
    // A degenerate triangle adds nothing.
    m.tris.insert(m.tris.end(), {0, 1, 1});
    Mass mass;
    MassSetConvex(&mass, 2.0f, m.verts.data(), m.vertexCount(), m.tris.data(), m.triangleCount());
    EXPECT_NEAR(mass.mass, 2.0f, 1e-5f);
    EXPECT_TRUE(near3(mass.centre, 0, 0, 0));
    EXPECT_TRUE(near3(mass.inertia, 1.0f / 3.0f, 0, 0));
    EXPECT_TRUE(near3(mass.inertia + 4, 0, 1.0f / 3.0f, 0));
    EXPECT_TRUE(near3(mass.inertia + 8, 0, 0, 1.0f / 3.0f));
}

// The corner tetrahedron of the unit cube: volume 1/6, centre (1/4, 1/4, 1/4), and about that centre
// Ixx = 1/80 and Ixy = 1/480 per unit density.
TEST(ConvexMass, ATetrahedronsProductsOfInertiaAndATotalMass)
{
    SMesh m;
    m.addVert(CVector(0, 0, 0));
    m.addVert(CVector(1, 0, 0));
    m.addVert(CVector(0, 1, 0));
    m.addVert(CVector(0, 0, 1));
    m.addTri(0, 2, 1, CVector(0, 0, -1));
    m.addTri(0, 1, 3, CVector(0, -1, 0));
    m.addTri(0, 3, 2, CVector(-1, 0, 0));
    m.addTri(1, 2, 3, CVector(1, 1, 1));
    Mass unit;
    massUniformDensityConvex(&unit, m.verts.data(), 4, m.tris.data(), 4);
    EXPECT_NEAR(unit.mass, 1.0f / 6.0f, 1e-6f);
    EXPECT_TRUE(near3(unit.centre, 0.25f, 0.25f, 0.25f, 1e-6f));
    const float d = 1.0f / 80.0f;
    const float p = 1.0f / 480.0f;
    EXPECT_TRUE(near3(unit.inertia, d, p, p, 1e-6f));
    EXPECT_TRUE(near3(unit.inertia + 4, p, d, p, 1e-6f));
    EXPECT_TRUE(near3(unit.inertia + 8, p, p, d, 1e-6f));

    Mass total;
    MassSetConvexTotal(&total, 3.0f, m.verts.data(), 4, m.tris.data(), 4);
    EXPECT_FLOAT_EQ(total.mass, 3.0f);
    EXPECT_TRUE(near3(total.centre, 0.25f, 0.25f, 0.25f, 1e-6f));
    EXPECT_TRUE(near3(total.inertia, 18 * d, 18 * p, 18 * p, 1e-5f));
}

TEST(ConvexMassDeathTest, NothingToWeighIsAFatalStop)
{
    const SMesh m = cube();
    const char* const message = "Non-Positive vertex or face count in mesh mass calculation";
    Mass mass;
    EXPECT_DEATH(MassSetConvex(&mass, 0.0f, m.verts.data(), 8, m.tris.data(), 12), message);
    EXPECT_DEATH(MassSetConvex(&mass, 1.0f, m.verts.data(), 8, m.tris.data(), 0), message);
    EXPECT_DEATH(MassSetConvexTotal(&mass, -1.0f, m.verts.data(), 8, m.tris.data(), 12), message);
    EXPECT_DEATH(massUniformDensityConvex(&mass, m.verts.data(), 0, m.tris.data(), 12), message);
}

// ---------------------------------------------------------------------------------------------------
// Colliders

TEST_F(ConvexGeomTest, TheContactListSkipsInvalidResultsAndReportsDepthsAsPositive)
{
    CCollisionInfo query;
    SCollisionResult results[3];
    const float t[3] = {-0.25f, 0.5f, 0.125f};
    for (int i = 0; i < 3; ++i) {
        results[i].point = CVector(static_cast<float>(i), 0, 0);
        results[i].normal = CVector(0, 1, 0);
        results[i].t = t[i];
        results[i].groundType = 10 + i;
        results[i].userIndex0 = 20 + i;
        results[i].userIndex1 = 30 + i;
    }
    results[1].valid = false;
    query.setResultList(results, 3, 3);
    ContactGeom contacts[3];
    for (ContactGeom& contact : contacts) {
        contact.userIndex1 = -7;
    }
    ASSERT_EQ(processContactList(&query, nullptr, nullptr, contacts, sizeof(ContactGeom), false), 2);
    EXPECT_FLOAT_EQ(contacts[0].depth, 0.25f);
    EXPECT_FLOAT_EQ(contacts[1].depth, 0.125f);
    EXPECT_EQ(contacts[1].position[0], 2.0f);
    EXPECT_EQ(contacts[1].groundType, 12);
    EXPECT_EQ(contacts[1].userIndex0, 22);
    EXPECT_EQ(contacts[1].userIndex1, -7);
    query.setResultList(nullptr, 0, 0);
}

// A unit hull cube sunk 0.05 ft into each shape whose top is at y = 1. Either order of the pair gives
// contacts pointing at the first geom, and a caller asking for one contact still gets every corner of
// a face. The plane is y = 1 read as n . x = d.
TEST_F(ConvexGeomTest, AHullMeetsEveryShapeWithContactsPointingAtTheFirstGeom)
{
    dxConvex* const c = hull(cube());
    GeomSetPosition(c, 0, 1.45f, 0);
    c->computeAABB();

    dxGeom* const ground = keep(CreateBox(nullptr, 2, 1, 2));
    GeomSetPosition(ground, 0, 0.5f, 0);
    dxGeom* const ball = keep(CreateSphere(nullptr, 0.5f));
    GeomSetPosition(ball, 0, 0.5f, 0);
    // Lying along z.
    dxGeom* const capsule = keep(CreateCapsule(nullptr, 0.25f, 0.5f));
    GeomSetPosition(capsule, 0, 0.75f, 0);
    dxGeom* const plane = keep(new dxPlane(nullptr, 0, 1, 0, 1));
    dxConvex* const slab = hull(box(CVector(0, 0, 0), 2, 1, 2));
    GeomSetPosition(slab, 0, 0.5f, 0);
    const struct {
        const char* name;
        dxGeom* other;
        int fewest;
    } cases[] = {
        {"box", ground, 4}, {"sphere", ball, 1}, {"capsule", capsule, 1}, {"plane", plane, 4}, {"hull", slab, 4},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        k.other->computeAABB();
        for (int order = 0; order < 2; ++order) {
            ContactGeom contacts[kConvexMaxContacts];
            dxGeom* const first = order == 0 ? static_cast<dxGeom*>(c) : k.other;
            dxGeom* const second = order == 0 ? k.other : static_cast<dxGeom*>(c);
            const int n = Collide(first, second, 1, contacts, sizeof(ContactGeom));
            EXPECT_GE(n, k.fewest) << "order " << order;
            const float up = order == 0 ? 1.0f : -1.0f;
            for (int i = 0; i < n; ++i) {
                EXPECT_TRUE(near3(contacts[i].normal, 0, up, 0, 1e-3f)) << "order " << order << " contact " << i;
                EXPECT_NEAR(contacts[i].depth, 0.05f, 0.005f) << "order " << order << " contact " << i;
                EXPECT_NEAR(contacts[i].position[1], 1.0f, 0.06f);
            }
        }
        // Lifted clear of the shape, the hull touches nothing.
        GeomSetPosition(c, 0, 1.6f, 0);
        c->computeAABB();
        ContactGeom contacts[kConvexMaxContacts];
        EXPECT_EQ(Collide(c, k.other, 5, contacts, sizeof(ContactGeom)), 0);
        GeomSetPosition(c, 0, 1.45f, 0);
        c->computeAABB();
    }
}

TEST_F(ConvexGeomTest, AKernelQueryTakesTheHullAtItsPlacement)
{
    dxConvex* const c = hull(cube());
    GeomSetPosition(c, 1, 2, 3);
    c->computeAABB();
    CCollisionInfo query;
    query.setupGeomODE(c);
    ASSERT_EQ(query.getPrimitiveType(), kPrimConvexHull);
    EXPECT_EQ(query.hull.numVerts, 8);
    EXPECT_EQ(query.hull.numFaces, 6);
    EXPECT_EQ(query.hull.verts, c->worldVerts);
    EXPECT_TRUE(nearVector(query.hull.centre, CVector(1, 2, 3), 0.0f));
    EXPECT_TRUE(nearVector(query.sweptBox.min, CVector(0.5f, 1.5f, 2.5f), 0.0f));

    // A refused mesh gives an empty hull, even to a query that held one.
    SMesh bad = cube();
    bad.tris[0] = 200;
    const SBuilt empty = build(bad);
    geoms.push_back(empty.geom);
    query.setupConvexHull(empty.geom);
    EXPECT_EQ(query.hull.numVerts, 0);
    EXPECT_EQ(query.hull.verts, nullptr);
}

// ---------------------------------------------------------------------------------------------------
// Bodies

class ConvexSceneTest : public ConvexGeomTest {
protected:
    dxBody* addHullCube(float y)
    {
        const SMesh m = cube();
        SBuilt built = build(m, scene.space);
        EXPECT_FALSE(built.error);
        dxBody* const body = BodyCreate(scene.world);
        GeomSetBody(built.geom, body);
        BodySetPosition(body, 0, y, 0);
        Mass mass;
        MassSetConvexTotal(&mass, 1.0f, m.verts.data(), m.vertexCount(), m.tris.data(), m.triangleCount());
        BodySetMass(body, &mass);
        BodyEnable(body);
        return body;
    }

    // Steps until every body sleeps; the number of steps taken.
    int runUntilAsleep(int limit)
    {
        int steps = 0;
        while (scene.enabledCount() > 0 && steps < limit) {
            scene.step();
            ++steps;
        }
        return steps;
    }

    CPhysicsScene scene;
};

TEST_F(ConvexSceneTest, AHullCubeOnAStaticBoxSettlesAndSleeps)
{
    scene.addGround(10, 1, 10, 0, -0.5f, 0);
    dxBody* const body = addHullCube(1.5f);
    EXPECT_LT(runUntilAsleep(400), 400);
    EXPECT_NEAR(body->position[1], 0.5f, 0.05f);
    EXPECT_NEAR(body->position[0], 0.0f, 0.01f);
}

TEST_F(ConvexSceneTest, TwoStackedHullCubesRest)
{
    scene.addGround(10, 1, 10, 0, -0.5f, 0);
    dxBody* const lower = addHullCube(0.5f);
    dxBody* const upper = addHullCube(1.5f);
    EXPECT_LT(runUntilAsleep(400), 400);
    EXPECT_NEAR(lower->position[1], 0.5f, 0.05f);
    EXPECT_NEAR(upper->position[1], 1.5f, 0.1f);
    // Still on top of the lower one.
    EXPECT_NEAR(upper->position[0], lower->position[0], 0.1f);
    EXPECT_NEAR(upper->position[2], lower->position[2], 0.1f);
}

}  // namespace

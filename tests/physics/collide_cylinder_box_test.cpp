// The cylinder against a box: which contacts each way of touching gives, the reversed pair, random
// poses against the shapes themselves, and cylinders and boxes resting on each other.
#include "physics/body.h"
#include "physics/collide_cylinder_box.h"
#include "physics/contact_geom.h"
#include "physics/cylinder_geom.h"
#include "physics/kernel_math.h"
#include "physics/mass.h"
#include "physics/shapes.h"

#include "physics_test_support.h"
#include "tests/support/physics_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

void rotationAbout(float* R, float ax, float ay, float az, float angle)
{
    float q[4] = {cosf(0.5f * angle), ax * sinf(0.5f * angle), ay * sinf(0.5f * angle), az * sinf(0.5f * angle)};
    Normalize4(q);
    dRSetIdentity(R);
    dQtoR(q, R);
}

CVector positionOf(const ContactGeom& c)
{
    return CVector(c.position[0], c.position[1], c.position[2]);
}

CVector normalOf(const ContactGeom& c)
{
    return CVector(c.normal[0], c.normal[1], c.normal[2]);
}

class CylBoxTest : public testing::Test {
protected:
    void TearDown() override
    {
        for (dxGeom* g : geoms) {
            GeomDestroy(g);
        }
    }

    dxGeom* place(dxGeom* g, const CVector& at, const float* R)
    {
        geoms.push_back(g);
        GeomSetPosition(g, at.x, at.y, at.z);
        if (R != nullptr) {
            GeomSetRotation(g, R);
        }
        return g;
    }
    dxGeom* cylinder(float radius, float length, const CVector& at, const float* R = nullptr)
    {
        return place(CreateCylinder(nullptr, radius, length), at, R);
    }
    dxGeom* box(const CVector& sides, const CVector& at, const float* R = nullptr)
    {
        return place(CreateBox(nullptr, sides.x, sides.y, sides.z), at, R);
    }

    int collide(dxGeom* o1, dxGeom* o2, int flags = 5)
    {
        for (ContactGeom& c : contacts) {
            c.groundType = 77;
            c.depth = -1.0f;
        }
        return Collide(o1, o2, flags, contacts, sizeof(ContactGeom));
    }

    std::vector<dxGeom*> geoms;
    ContactGeom contacts[16];
};

// ---------------------------------------------------------------------------------------------------
// The four ways of touching

// A cylinder standing wholly over a box's top face wins that face at once and stands on three rim
// points 120 degrees apart, the first along its local x axis. Tilted, its first point is the rim
// point deepest in the box, as deep as the cylinder reaches.
TEST_F(CylBoxTest, ACylinderOnAFaceStandsOnItsDeepestRimPointAndTwoMore)
{
    dxGeom* const ground = box(CVector(4, 2, 4), CVector(0, 0, 0));
    float turned[12];
    rotationAbout(turned, 0, 1, 0, 0.3f);
    const CVector p(0.3f, 1.45f, -0.2f);
    dxGeom* const upright = cylinder(0.5f, 1.0f, p, turned);
    ASSERT_EQ(collide(upright, ground), 3);
    const CVector C = p - CVector(0, 0.5f, 0);
    const CVector x(turned[0], turned[4], turned[8]);
    const CVector z(turned[2], turned[6], turned[10]);
    const CVector expected[3] = {C + x * 0.5f, C - x * 0.25f + z * (0.8660254f * 0.5f),
                                 C - x * 0.25f - z * (0.8660254f * 0.5f)};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(near3(contacts[i].position, expected[i].x, expected[i].y, expected[i].z));
        EXPECT_TRUE(near3(contacts[i].normal, 0, 1, 0));
        EXPECT_NEAR(contacts[i].depth, 0.05f, 1e-5f);
        EXPECT_EQ(contacts[i].groundType, 0);
    }

    float tilted[12];
    rotationAbout(tilted, 0.6f, 0, 0.8f, 0.1f);
    GeomSetRotation(upright, tilted);
    const CVector a(tilted[1], tilted[5], tilted[9]);
    const float lowest = p.y - 0.5f * fabsf(a.y) - 0.5f * sqrtf(1.0f - a.y * a.y);
    const int n = collide(upright, ground);
    ASSERT_GE(n, 3);
    EXPECT_NEAR(contacts[0].depth, 1.0f - lowest, 1e-5f);
    EXPECT_NEAR(contacts[0].position[1], lowest, 1e-5f);
    for (int i = 1; i < n; ++i) {
        EXPECT_LT(contacts[i].depth, contacts[0].depth) << i;
        EXPECT_NEAR(contacts[i].depth, 1.0f - contacts[i].position[1], 1e-5f) << i;
    }
}

// A cylinder lying across a face narrower than it touches along its lowest line, cut where the box
// ends; a cap pressed onto a box's top face past its edge touches where the rim crosses the box's
// sides and at its deepest point inside the box.
TEST_F(CylBoxTest, TheFaceClipsTheLowestLineAndTheRimToTheBox)
{
    dxGeom* const bar = box(CVector(1, 2, 4), CVector(0, 0, 0));
    float lying[12];
    rotationAbout(lying, 0, 0, 1, 1.5707964f);
    dxGeom* const log = cylinder(0.4f, 3.0f, CVector(0.2f, 1.34f, 0.3f), lying);
    ASSERT_EQ(collide(log, bar), 2);
    // The local axis points along -x: the first end is the one at -x.
    const float ends[2] = {-0.5f, 0.5f};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(near3(contacts[i].position, ends[i], 0.94f, 0.3f));
        EXPECT_TRUE(near3(contacts[i].normal, 0, 1, 0));
        EXPECT_NEAR(contacts[i].depth, 0.06f, 1e-5f);
    }

    // Overhanging the edge x = 0.5 by 0.3: the rim crosses it at z = -0.3 +- 0.4.
    dxGeom* const overhang = cylinder(0.5f, 1.0f, CVector(0.6f, 1.45f, -0.3f));
    const int n = collide(overhang, bar);
    ASSERT_GE(n, 3);
    int onEdge = 0;
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(contacts[i].position[1], 0.95f, 1e-5f);
        EXPECT_NEAR(contacts[i].depth, 0.05f, 1e-5f);
        EXPECT_LE(contacts[i].position[0], 0.5f + 1e-5f);
        const float dx = contacts[i].position[0] - 0.6f;
        const float dz = contacts[i].position[2] + 0.3f;
        EXPECT_LE(dx * dx + dz * dz, 0.25f + 1e-4f);
        if (fabsf(contacts[i].position[0] - 0.5f) < 1e-5f && fabsf(fabsf(dz) - 0.4899f) < 1e-3f) {
            ++onEdge;
        }
    }
    EXPECT_EQ(onEdge, 2);
}

// A thin rod sunk just below a wide box's top face is pushed back up through that face, at both
// ends of its lowest line, not out through the box's side half its width away; a cylinder tilted a
// little off lying flat touches at both ends of its lowest line too, not at its lower cap alone.
TEST_F(CylBoxTest, ALyingCylinderIsPushedUpAtBothEndsOfItsLowestLine)
{
    dxGeom* const floor = box(CVector(20, 20, 20), CVector(0, -10, 0));
    const struct {
        float radius;
        float tilt;
        float y;
    } cases[] = {{0.05f, 0.0f, -0.06f}, {0.05f, 0.0f, -0.2f}, {0.2f, 0.02f, 0.15f}, {0.05f, -0.05f, -0.02f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.radius << " tilted " << c.tilt << " at " << c.y);
        float R[12];
        rotationAbout(R, 0, 0, 1, 1.5707964f + c.tilt);
        dxGeom* const rod = cylinder(c.radius, 1.0f, CVector(0.3f, c.y, 0.2f), R);
        const int n = collide(rod, floor);
        ASSERT_GE(n, 2);
        float lo = INFINITY;
        float hi = -INFINITY;
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(near3(contacts[i].normal, 0, 1, 0));
            EXPECT_NEAR(contacts[i].depth, -contacts[i].position[1], 1e-5f);
            EXPECT_GT(contacts[i].depth, 0.0f);
            lo = fminf(lo, contacts[i].position[0]);
            hi = fmaxf(hi, contacts[i].position[0]);
        }
        EXPECT_NEAR(lo, -0.2f, 0.02f);
        EXPECT_NEAR(hi, 0.8f, 0.02f);
        if (c.tilt == 0.0f) {
            EXPECT_NEAR(contacts[0].depth, c.radius - c.y, 1e-5f);
        }
    }
}

// A box resting tilted on an upright cylinder's cap touches at the corners of its lowest face that
// lie over the cap and where that face's edges cross the rim, each as deep as it lies below the cap.
TEST_F(CylBoxTest, ABoxOnACapTouchesAtItsCornersOverTheCapAndWhereItsEdgesCrossTheRim)
{
    dxGeom* const post = cylinder(1.0f, 1.0f, CVector(0, 0, 0));
    float tilt[12];
    rotationAbout(tilt, 0, 0, 1, 0.3f);
    dxGeom* const block = box(CVector(0.8f, 1.0f, 0.8f), CVector(0.7f, 0.95f, 0), tilt);
    ASSERT_EQ(collide(post, block), 4);
    // The lowest corners, q - 0.5 b1 - 0.4 b0 +- 0.4 b2, and the rim at z = +-0.4.
    const float s = sinf(0.3f);
    const float c = cosf(0.3f);
    const CVector corner(0.7f + 0.5f * s - 0.4f * c, 0.95f - 0.5f * c - 0.4f * s, 0.4f);
    const float rimX = sqrtf(1.0f - 0.16f);
    // Along the edge from that corner up to the next one, where it reaches x = rimX.
    const float rimY = corner.y + (rimX - corner.x) * (s / c);
    const CVector expected[4] = {CVector(corner.x, corner.y, -0.4f), corner, CVector(rimX, rimY, -0.4f),
                                 CVector(rimX, rimY, 0.4f)};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(near3(contacts[i].position, expected[i].x, expected[i].y, expected[i].z, 1e-4f));
        EXPECT_TRUE(near3(contacts[i].normal, 0, -1, 0));
        EXPECT_NEAR(contacts[i].depth, 0.5f - contacts[i].position[1], 1e-5f);
    }
}

// A box edge along the axis pressing into the side gives the ends of the side line nearest it,
// clipped to the box's height, each as deep as the edge reaches; a box edge meeting a cap's rim
// gives one contact, on the rim, that the depth moves onto the edge.
TEST_F(CylBoxTest, AnEdgeOnTheSideTouchesAlongTheLineAndAnEdgeOnTheRimAtOnePoint)
{
    dxGeom* const upright = cylinder(0.5f, 2.0f, CVector(0, 0, 0));
    float diagonal[12];
    rotationAbout(diagonal, 0, 1, 0, 0.78539816f);
    box(CVector(0.6f, 1.0f, 0.6f), CVector(0.45f + 0.3f * sqrtf(2.0f), 0.2f, 0), diagonal);
    ASSERT_EQ(collide(upright, geoms.back()), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(near3(contacts[i].position, 0.5f, i == 0 ? 0.7f : -0.3f, 0.0f, 1e-5f));
        EXPECT_TRUE(near3(contacts[i].normal, -1, 0, 0));
        EXPECT_NEAR(contacts[i].depth, 0.05f, 1e-5f);
    }

    // The top edge along x of this box is at y = 1, z = 1.
    dxGeom* const ground = box(CVector(4, 2, 2), CVector(0, 0, 0));
    float R[12];
    rotationAbout(R, 0.7071068f, 0, 0.7071068f, 0.6f);
    const CVector a(R[1], R[5], R[9]);
    for (const float up : {0.5f, 0.6f}) {
        SCOPED_TRACE(up);
        const CVector p = CVector(0.2f, 1, 1) + CVector(0, 0.7071068f, 0.7071068f) * up;
        dxGeom* const tilted = cylinder(0.5f, 1.0f, p, R);
        ASSERT_EQ(collide(tilted, ground), 1);
        const CVector at = positionOf(contacts[0]);
        const CVector rel = at - p;
        EXPECT_NEAR(fabsf(rel.dotProduct(a)), 0.5f, 1e-4f);
        EXPECT_NEAR((rel - a * rel.dotProduct(a)).length(), 0.5f, 1e-4f);
        const CVector n = normalOf(contacts[0]);
        EXPECT_NEAR(n.x, 0.0f, 1e-5f);
        EXPECT_GT(n.y, 0.0f);
        EXPECT_GT(n.z, 0.0f);
        const CVector onEdge = at + n * contacts[0].depth;
        EXPECT_NEAR(onEdge.y, 1.0f, 1e-4f);
        EXPECT_NEAR(onEdge.z, 1.0f, 1e-4f);
    }
}

// Nothing where some axis separates the pair by about 0.02 ft, whichever candidate finds it; and a cap pressed into
// the end of a bar along the cylinder's axis is not taken for a gap by the direction to the box,
// along which the cylinder reaches its half length, not its radius.
TEST_F(CylBoxTest, OnlyASeparatingAxisGivesNothing)
{
    dxGeom* const ground = box(CVector(4, 2, 2), CVector(0, 0, 0));
    float lying[12];
    rotationAbout(lying, 0, 0, 1, 1.5707964f);
    float edgeTilt[12];
    rotationAbout(edgeTilt, 0.7071068f, 0, 0.7071068f, 0.6f);
    float corner[12];
    rotationAbout(corner, 0.3f, 0.5f, 0.8f, 0.9f);
    const struct {
        const char* name;
        CVector at;
        const float* R;
    } cases[] = {
        {"over the top face", CVector(0.5f, 1.52f, 0), nullptr},
        {"beside the front face", CVector(0, 0, 1.52f), nullptr},
        {"lying beside the end", CVector(2.52f, 0, 0), lying},
        {"over the top edge, clear of the rim", CVector(0.2f, 1.4950f, 1.4950f), edgeTilt},
        {"beyond a corner", CVector(2.32f, 1.32f, 1.32f), corner},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dxGeom* const cyl = cylinder(0.5f, 1.0f, c.at, c.R);
        EXPECT_EQ(collide(cyl, ground), 0);
        EXPECT_EQ(collide(ground, cyl), 0);
    }

    dxGeom* const bar = box(CVector(2.8f, 0.6f, 0.6f), CVector(2, 0, 0));
    dxGeom* const rod = cylinder(0.5f, 2.0f, CVector(0, 0, 0), lying);
    ASSERT_GE(collide(rod, bar), 1);
    EXPECT_NEAR(contacts[0].depth, 0.4f, 1e-4f);
    EXPECT_TRUE(near3(contacts[0].normal, -1, 0, 0));
}

// ---------------------------------------------------------------------------------------------------
// Both orders and random poses

// Called box first, every way of touching gives the same contacts with the normals turned round, at
// the caller's stride, leaving the records around them alone.
TEST_F(CylBoxTest, TheBoxFirstGetsTheSameContactsWithNegatedNormals)
{
    float lying[12];
    rotationAbout(lying, 0, 0, 1, 1.5707964f);
    float tilt[12];
    rotationAbout(tilt, 0, 0, 1, 0.3f);
    float edgeTilt[12];
    rotationAbout(edgeTilt, 0.7071068f, 0, 0.7071068f, 0.6f);
    dxGeom* const ground = box(CVector(4, 2, 2), CVector(0, 0, 0));
    const struct {
        const char* name;
        dxGeom* cyl;
        dxGeom* box;
    } cases[] = {
        {"standing on a face", cylinder(0.5f, 1.0f, CVector(0.3f, 1.45f, 0)), ground},
        {"lying on a face", cylinder(0.4f, 3.0f, CVector(0.2f, 1.34f, 0.3f), lying), ground},
        {"under a box on its cap", cylinder(1.0f, 1.0f, CVector(0, 0, 0)),
         box(CVector(0.8f, 1.0f, 0.8f), CVector(0.7f, 0.95f, 0), tilt)},
        {"rim on an edge", cylinder(0.5f, 1.0f, CVector(0.2f, 1.4243f, 1.4243f), edgeTilt), ground},
    };
    struct SRecord {
        float before;
        ContactGeom contact;
        float after;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = collide(c.cyl, c.box);
        ASSERT_GT(n, 0);
        SRecord records[kCylBoxMaxContacts];
        for (SRecord& r : records) {
            r.before = 7.0f;
            r.after = 9.0f;
        }
        ASSERT_EQ(Collide(c.box, c.cyl, 1, &records[0].contact, sizeof(SRecord)), n);
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            const ContactGeom& back = records[i].contact;
            EXPECT_TRUE(near3(back.position, contacts[i].position[0], contacts[i].position[1], contacts[i].position[2], 0));
            EXPECT_TRUE(near3(back.normal, -contacts[i].normal[0], -contacts[i].normal[1], -contacts[i].normal[2], 0));
            EXPECT_EQ(back.depth, contacts[i].depth);
            EXPECT_EQ(records[i].before, 7.0f);
            EXPECT_EQ(records[i].after, 9.0f);
        }
    }
}

// Signed distances (negative inside) from a point to a box and to a cylinder.
float boxDistance(const CVector& p, const dxGeom* g)
{
    float sides[3];
    GeomBoxGetLengths(g, sides);
    const float* const R = GeomGetRotation(g);
    const CVector d = p - kernelVector(GeomGetPosition(g));
    float outside = 0.0f;
    float inside = -INFINITY;
    for (int m = 0; m < 3; ++m) {
        const float k = fabsf(d.dotProduct(kernelColumn(R, m))) - 0.5f * sides[m];
        outside += k > 0.0f ? k * k : 0.0f;
        inside = fmaxf(inside, k);
    }
    return inside > 0.0f ? sqrtf(outside) : inside;
}

float cylinderDistance(const CVector& p, const dxGeom* g)
{
    float r = 0.0f;
    float l = 0.0f;
    GeomCylinderGetParams(g, &r, &l, nullptr);
    const float* const R = GeomGetRotation(g);
    const CVector d = p - kernelVector(GeomGetPosition(g));
    const float y = fabsf(d.dotProduct(kernelColumn(R, 1))) - 0.5f * l;
    const float x = hypotf(d.dotProduct(kernelColumn(R, 0)), d.dotProduct(kernelColumn(R, 2))) - r;
    if (x <= 0.0f && y <= 0.0f) {
        return fmaxf(x, y);
    }
    return hypotf(fmaxf(x, 0.0f), fmaxf(y, 0.0f));
}

// How far the two overlap, negative when apart: the least overlap of their intervals over a dense
// set of directions. For two convex shapes that is the shortest push that parts them, or minus the
// gap between them; a sampled set of directions overestimates an overlap and underestimates a gap
// only by a little.
float overlapEstimate(const dxGeom* cyl, const dxGeom* block)
{
    static std::vector<CVector> directions;
    if (directions.empty()) {
        const int count = 4000;
        for (int i = 0; i < count; ++i) {
            const float y = 1.0f - (static_cast<float>(i) + 0.5f) * 2.0f / count;
            const float ring = sqrtf(1.0f - y * y);
            const float phi = 2.3999632f * static_cast<float>(i);
            directions.emplace_back(ring * cosf(phi), y, ring * sinf(phi));
        }
    }
    SLocalContact_BaseCylinder c;
    setupBaseCylinder(c, cyl);
    float sides[3];
    GeomBoxGetLengths(block, sides);
    const float* const R = GeomGetRotation(block);
    const CVector q = kernelVector(GeomGetPosition(block));
    // The box's half sides and axes once, for the four thousand directions and the shapes' own axes.
    const CVector columns[3] = {kernelColumn(R, 0), kernelColumn(R, 1), kernelColumn(R, 2)};
    const float halfSides[3] = {0.5f * sides[0], 0.5f * sides[1], 0.5f * sides[2]};
    const CVector own[4] = {columns[0], columns[1], columns[2], kernelColumn(c.rotation, 1)};
    float least = INFINITY;
    const size_t count = directions.size();
    for (size_t i = 0; i < count + 4; ++i) {
        const CVector& d = i < count ? directions[i] : own[i - count];
        const float v[3] = {d.x, d.y, d.z};
        float lo = 0.0f;
        float hi = 0.0f;
        projectCyl(c, v, lo, hi);
        float extent = 0.0f;
        for (int m = 0; m < 3; ++m) {
            extent += halfSides[m] * fabsf(d.dotProduct(columns[m]));
        }
        const float centre = q.dotProduct(d);
        least = fminf(least, fminf(hi - (centre - extent), centre + extent - lo));
    }
    return least;
}

// Random poses, a third of the boxes turned square to the cylinder. Touching as things touch in a
// step (an overlap of up to a quarter foot), contacts lie within both shapes grown by their depth and a
// hundredth, and a clear overlap gives contacts; a clear gap never does; no depth is negative and no
// call writes more than 12 contacts. A handful of near-degenerate poses sit on the edge between two
// of the search's cases, where the compiler's rounding decides which one wins; a broken case fails
// hundreds of poses, so a budget of a few stray poses in 4000 still catches it.
TEST_F(CylBoxTest, RandomPosesGiveContactsInsideBothShapes)
{
    std::mt19937 random(80);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const auto size = [&](float least, float spread) { return least + spread * fabsf(unit(random)); };
    int touching = 0;
    int missed = 0;
    int stray = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        SCOPED_TRACE(trial);
        float RC[12];
        float RB[12];
        rotationAbout(RC, unit(random), unit(random), unit(random), 3.14159f * unit(random));
        rotationAbout(RB, unit(random), unit(random), unit(random), 3.14159f * unit(random));
        if (trial % 3 == 0) {
            std::copy(RC, RC + 12, RB);
        }
        dxGeom* const cyl = cylinder(size(0.2f, 0.8f), size(0.2f, 2.0f), CVector(0, 0, 0), RC);
        dxGeom* const block = box(CVector(size(0.2f, 2.0f), size(0.2f, 2.0f), size(0.2f, 2.0f)),
                                  CVector(1.5f * unit(random), 1.5f * unit(random), 1.5f * unit(random)), RB);
        const float overlap = overlapEstimate(cyl, block);
        const int n = collide(cyl, block, 1);
        EXPECT_LE(n, kCylBoxMaxContacts);
        if (overlap < -0.05f) {
            EXPECT_EQ(n, 0) << "gap " << -overlap;
        }
        if (overlap > 0.25f) {
            continue;
        }
        if (overlap > 0.02f && n == 0) {
            ++missed;
        }
        touching += n > 0 ? 1 : 0;
        bool strayed = false;
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            const CVector at = positionOf(contacts[i]);
            const float depth = contacts[i].depth;
            EXPECT_GE(depth, 0.0f);
            EXPECT_NEAR(normalOf(contacts[i]).length(), 1.0f, 1e-3f);
            strayed = strayed || cylinderDistance(at, cyl) > depth + 0.01f || boxDistance(at, block) > depth + 0.01f;
            EXPECT_EQ(contacts[i].groundType, 0);
        }
        stray += strayed ? 1 : 0;
    }
    EXPECT_GT(touching, 100);
    EXPECT_LE(missed, 4);
    EXPECT_LE(stray, 4);
}

// ---------------------------------------------------------------------------------------------------
// Bodies

class CylBoxSceneTest : public testing::Test {
protected:
    dxBody* addCylinder(float radius, float length, const CVector& at, const float* R = nullptr)
    {
        dxBody* const body = BodyCreate(scene.world);
        GeomSetBody(CreateCylinder(scene.space, radius, length), body);
        BodySetPosition(body, at.x, at.y, at.z);
        if (R != nullptr) {
            BodySetRotation(body, R);
        }
        Mass mass;
        MassSetCylinder(&mass, 1.0f, 2, radius, length);
        MassAdjust(&mass, 1.0f);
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

// On a static box with its top at y = 0, a cylinder dropped standing and one dropped lying come to
// rest where they fell, upright and lying, and sleep. The lying one rocks a little before it sleeps:
// tilted past a thousandth its lower cap counts as facing the box and touches at its deepest rim
// point alone, so it settles deeper than the standing one.
TEST_F(CylBoxSceneTest, StandingAndLyingCylindersComeToRestOnABoxAndSleep)
{
    scene.addGround(20, 1, 20, 0, -0.5f, 0);
    float lying[12];
    rotationAbout(lying, 1, 0, 0, 1.5707964f);
    dxBody* const standing = addCylinder(0.5f, 1.0f, CVector(-3, 1.0f, 0));
    dxBody* const log = addCylinder(0.4f, 2.0f, CVector(3, 1.0f, 0), lying);
    EXPECT_LT(runUntilAsleep(400), 400);
    EXPECT_NEAR(standing->position[1], 0.5f, 0.05f);
    EXPECT_NEAR(standing->position[0], -3.0f, 0.02f);
    EXPECT_NEAR(standing->position[2], 0.0f, 0.02f);
    EXPECT_GT(fabsf(standing->rotation[5]), 0.999f);
    EXPECT_NEAR(log->position[1], 0.4f, 0.1f);
    EXPECT_NEAR(log->position[0], 3.0f, 0.05f);
    EXPECT_NEAR(log->position[2], 0.0f, 0.05f);
    EXPECT_LT(fabsf(log->rotation[5]), 0.02f);
}

// A box dropped onto the cap of a static upright cylinder settles on the cap, level and centred,
// and sleeps.
TEST_F(CylBoxSceneTest, ABoxRestsOnAnUprightCylindersCap)
{
    dxGeom* const post = CreateCylinder(scene.space, 0.6f, 1.0f);
    GeomSetPosition(post, 0, 0.5f, 0);
    dxBody* const block = scene.addBox(0.6f, 0.4f, 0.6f, 1.0f, 0, 1.3f, 0);
    EXPECT_LT(runUntilAsleep(400), 400);
    EXPECT_NEAR(block->position[1], 1.2f, 0.05f);
    EXPECT_NEAR(block->position[0], 0.0f, 0.02f);
    EXPECT_NEAR(block->position[2], 0.0f, 0.02f);
    EXPECT_GT(fabsf(block->rotation[5]), 0.999f);
}

}  // namespace

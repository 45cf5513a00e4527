// Capsules and cylinders against triangles: the kernel's overlap contacts with the rules for edges
// and corners shared with a neighbour, the cylinder's three contact builders, the swept walls, and
// random shapes against double-precision references (distances, sampled overlaps, first-contact
// times by sampling and bisection).
#include "collision/collide_distance.h"
#include "collision/collision_info.h"
#include "collision_test_helpers.h"
#include "foundation/memory/scratch_memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int kSlots = 12;
constexpr u32 kEdge0 = 0x01;
constexpr u32 kEdge1 = 0x02;
constexpr u32 kEdge2 = 0x04;
constexpr u32 kCorner0 = 0x08;

class CapsuleCylinderTest : public testing::Test {
protected:
    void SetUp() override { initScratchMemory(); }
    void TearDown() override { killScratchMemory(); }
};

// A kernel query with the kernel's 12-slot contact list.
struct SContacts {
    SContacts() { query.setResultList(list, 0, kSlots); }
    ~SContacts() { query.setResultList(nullptr, 0, 0); }
    SContacts(const SContacts&) = delete;
    SContacts& operator=(const SContacts&) = delete;

    int count() const { return query.getResultCount(); }
    const SCollisionResult& operator[](int i) const { return list[i]; }
    float deepest() const
    {
        float depth = -1.0f;
        for (int i = 0; i < count(); ++i) {
            depth = fmaxf(depth, list[i].t);
        }
        return depth;
    }
    // The contact at the point, or null.
    const SCollisionResult* at(const CVector& p, float tolerance = 1e-4f) const
    {
        for (int i = 0; i < count(); ++i) {
            if ((list[i].point - p).length() <= tolerance) {
                return &list[i];
            }
        }
        return nullptr;
    }
    bool allFinite() const
    {
        for (int i = 0; i < count(); ++i) {
            const SCollisionResult& r = list[i];
            for (const float f : {r.point.x, r.point.y, r.point.z, r.normal.x, r.normal.y, r.normal.z, r.t}) {
                if (!std::isfinite(f)) {
                    return false;
                }
            }
        }
        return true;
    }

    SCollisionResult list[kSlots];
    SCollisionInfoODE query;
};

SCollisionTri flaggedTri(const CVector& a, const CVector& b, const CVector& c, u32 flags)
{
    SCollisionTri tri = makeTri(a, b, c);
    tri.flags = flags;
    return tri;
}

// The floor triangle with normal +y that the hand cases stand on: right angle at the origin, edge 0
// along +z (which it owns), edge 2 coming back along x (which its neighbour owns).
SCollisionTri floorTri(float size, u32 flags = kTriAllFlags)
{
    return flaggedTri(CVector(0, 0, 0), CVector(0, 0, size), CVector(size, 0, 0), flags);
}

void setMotion(CCollisionInfo& query, const CVector& motion)
{
    query.motion = motion;
    query.motionLengthSq = motion.lengthSq();
    query.motionLength = sqrtf(query.motionLengthSq);
    query.motionInvLength = query.motionLength > 0.0f ? 1.0f / query.motionLength : 0.0f;
    query.motionDir = motion * query.motionInvLength;
    query.minT = 0.0f;
    query.updateIntersectT(CCollisionInfo::kDefaultMaxT);
}

// No set-up makes the moving capsule or tube: the caller fills the record and the motion.
void setupMovingCapsule(CCollisionInfo& query, const SCollisionCapsule& capsule, const CVector& motion)
{
    query.setPrimitiveType(kPrimMovingCapsule);
    query.capsule = capsule;
    setMotion(query, motion);
}

void setupMovingTube(CCollisionInfo& query, const SCollisionCylinder& cylinder, const CVector& motion)
{
    query.setPrimitiveType(kPrimMovingTube);
    query.cylinder = cylinder;
    setMotion(query, motion);
}

// Double-precision references ------------------------------------------------------------------

SDVec closestOnTriD(const SDVec& p, const SDVec& a, const SDVec& b, const SDVec& c)
{
    const SDVec ab = b - a;
    const SDVec ac = c - a;
    const SDVec ap = p - a;
    const double d1 = dotD(ab, ap);
    const double d2 = dotD(ac, ap);
    if (d1 <= 0 && d2 <= 0) {
        return a;
    }
    const SDVec bp = p - b;
    const double d3 = dotD(ab, bp);
    const double d4 = dotD(ac, bp);
    if (d3 >= 0 && d4 <= d3) {
        return b;
    }
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        return a + ab * (d1 / (d1 - d3));
    }
    const SDVec cp = p - c;
    const double d5 = dotD(ab, cp);
    const double d6 = dotD(ac, cp);
    if (d6 >= 0 && d5 <= d6) {
        return c;
    }
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        return a + ac * (d2 / (d2 - d6));
    }
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    }
    const double denom = 1.0 / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

double clampD(double x)
{
    return x < 0 ? 0 : (x > 1 ? 1 : x);
}

// Closest points of the segments p1..q1 and p2..q2: parameters s on the first, t on the second.
double segSegD(const SDVec& p1, const SDVec& q1, const SDVec& p2, const SDVec& q2, double& s, double& t)
{
    const SDVec d1 = q1 - p1;
    const SDVec d2 = q2 - p2;
    const SDVec r = p1 - p2;
    const double a = dotD(d1, d1);
    const double e = dotD(d2, d2);
    const double f = dotD(d2, r);
    s = 0;
    t = 0;
    if (a <= 1e-18 && e <= 1e-18) {
        return lengthSqD(r);
    }
    if (a <= 1e-18) {
        t = clampD(f / e);
    } else {
        const double c = dotD(d1, r);
        if (e <= 1e-18) {
            s = clampD(-c / a);
        } else {
            const double b = dotD(d1, d2);
            const double denom = a * e - b * b;
            s = denom > 1e-18 ? clampD((b * f - c * e) / denom) : 0.0;
            t = (b * s + f) / e;
            if (t < 0) {
                t = 0;
                s = clampD(-c / a);
            } else if (t > 1) {
                t = 1;
                s = clampD((b - c) / a);
            }
        }
    }
    return lengthSqD((p1 + d1 * s) - (p2 + d2 * t));
}

// The closest pair between the segment p..q and the triangle: the distance, the segment parameter
// and the triangle point.
struct SSegTriD {
    double distance;
    double segment;
    SDVec onTri;
};

SSegTriD segTriD(const SDVec& p, const SDVec& q, const SDVec& a, const SDVec& b, const SDVec& c)
{
    const SDVec n = crossD(b - a, c - a);
    const double dp = dotD(n, p - a);
    const double dq = dotD(n, q - a);
    if (dp * dq <= 0 && dp != dq) {
        const double u = dp / (dp - dq);
        const SDVec x = p + (q - p) * u;
        const double ea = dotD(crossD(b - a, x - a), n);
        const double eb = dotD(crossD(c - b, x - b), n);
        const double ec = dotD(crossD(a - c, x - c), n);
        if (ea >= 0 && eb >= 0 && ec >= 0) {
            return {0.0, u, x};
        }
    }
    SSegTriD best{1e300, 0, a};
    for (int end = 0; end < 2; ++end) {
        const SDVec& e = end == 0 ? p : q;
        const SDVec x = closestOnTriD(e, a, b, c);
        const double d = std::sqrt(lengthSqD(x - e));
        if (d < best.distance) {
            best = {d, static_cast<double>(end), x};
        }
    }
    const SDVec corners[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) {
        double s = 0;
        double t = 0;
        const double d = std::sqrt(segSegD(p, q, corners[k], corners[(k + 1) % 3], s, t));
        if (d < best.distance) {
            best = {d, s, corners[k] + (corners[(k + 1) % 3] - corners[k]) * t};
        }
    }
    return best;
}

SSegTriD capsuleTriD(const CVector& origin, const CVector& axis, const SCollisionTri& tri)
{
    return segTriD(toD(origin), toD(origin + axis), toD(tri.vertex(0)), toD(tri.vertex(1)), toD(tri.vertex(2)));
}

// Distance from a point to the solid cylinder.
// The distance of a point from the cylinder in double precision; its centre and axis are taken once
// for the many points sampled against it.
class CCylinderD {
public:
    explicit CCylinderD(const SCollisionCylinder& cyl)
        : m_centre(toD(cyl.origin + cyl.axis * 0.5f)), m_u(toD(cyl.axisDir)), m_cyl(cyl)
    {
    }

    double distance(const SDVec& p) const
    {
        const SDVec w = p - m_centre;
        const double along = dotD(w, m_u);
        const double radial = std::sqrt(std::fmax(0.0, lengthSqD(w) - along * along));
        const double outAxial = std::fmax(0.0, std::fabs(along) - m_cyl.halfLength);
        const double outRadial = std::fmax(0.0, radial - m_cyl.radius);
        return std::sqrt(outAxial * outAxial + outRadial * outRadial);
    }

private:
    SDVec m_centre;
    SDVec m_u;
    const SCollisionCylinder& m_cyl;
};

// Triangles whose normal is trustworthy, with no edge shorter than 0.3 ft.
SCollisionTri randomTri(CTestRandom& random, float extent)
{
    for (;;) {
        SCollisionTri tri = makeTri(random.vector(-extent, extent), random.vector(-extent, extent),
                                    random.vector(-extent, extent));
        const CVector e0 = tri.vertex(1) - tri.vertex(0);
        const CVector e1 = tri.vertex(2) - tri.vertex(1);
        const CVector e2 = tri.vertex(0) - tri.vertex(2);
        if (e0.length() > 0.3f && e1.length() > 0.3f && e2.length() > 0.3f &&
            e0.crossProduct(e1).length() > 0.2f * e0.length() * e1.length()) {
            return tri;
        }
    }
}

std::string describe(const CVector& v)
{
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

std::string describe(const SCollisionTri& tri)
{
    return "triangle " + describe(tri.vertex(0)) + " " + describe(tri.vertex(1)) + " " + describe(tri.vertex(2));
}

// Capsule overlaps -------------------------------------------------------------------------------

// Who reports a contact on an edge or corner shared with a neighbour: the end spheres by the corner
// flags and the ownership order, the wall by the corner flags alone.
TEST_F(CapsuleCylinderTest, CapsuleContactsOnSharedEdgesAndCorners)
{
    struct SCase {
        const char* what;
        CVector a;
        CVector b;
        u32 flags;
        int contacts;
    };
    const u32 all = kTriAllFlags;
    // An upright capsule whose lower end sphere reaches corner 0 from outside the triangle.
    const CVector beside(-0.2f, 0.3f, -0.2f);
    const CVector above = beside + CVector(0, 3, 0);
    // A tilted capsule whose wall passes over edge 0 at mid-axis, and one passing over corner 0.
    const CVector overEdge0(-2, 0.3f, 2);
    const CVector overEdge1(2, 0.6f, 2);
    const CVector overCorner0(-2, 0.3f, -2);
    const CVector overCorner1(2, 0.6f, 2);
    const SCase cases[] = {
        {"end sphere at a corner, all flags", beside, above, all, 1},
        {"end sphere at a flagged corner of an unflagged edge it does not own", beside, above, all & ~kEdge2, 1},
        {"end sphere at an unflagged corner of an edge it does not own", beside, above, all & ~kEdge2 & ~kCorner0, 0},
        {"end sphere at an unflagged corner of an edge it owns", beside, above, all & ~kEdge0 & ~kCorner0, 1},
        {"owned edge checked before the other", beside, above, all & ~kEdge0 & ~kEdge2 & ~kCorner0, 1},
        {"wall over a flagged edge", overEdge0, overEdge1, all, 1},
        {"wall over an unflagged edge", overEdge0, overEdge1, all & ~kEdge0, 0},
        {"wall over a flagged corner of unflagged edges", overCorner0, overCorner1, all & ~kEdge0 & ~kEdge2, 1},
        {"wall over an unflagged corner", overCorner0, overCorner1, all & ~kEdge0 & ~kEdge2 & ~kCorner0, 0},
    };
    for (const SCase& c : cases) {
        SContacts contacts;
        const SCollisionTri tri = floorTri(8, c.flags);
        const bool hit = contacts.query.capsulePenetrateTriangle(capsuleBetween(c.a, c.b, 0.5f), tri);
        EXPECT_EQ(contacts.count(), c.contacts) << c.what;
        EXPECT_EQ(hit, c.contacts > 0) << c.what;
    }

    // The corner contact's normal points from the corner to the sphere's centre.
    SContacts corner;
    corner.query.capsulePenetrateTriangle(capsuleBetween(beside, above, 0.5f), floorTri(4));
    ASSERT_EQ(corner.count(), 1);
    CVector away = beside;
    away.normalize();
    expectNear(corner[0].normal, away, 1e-5f);
    expectNear(corner[0].point, CVector(0, 0, 0), 1e-6f);
    EXPECT_NEAR(corner[0].t, 0.5f - beside.length(), 1e-6f);
    EXPECT_EQ(corner[0].rangeLow, 0.0f);
    EXPECT_EQ(corner[0].rangeHigh, 0.0f);

    // The wall over a flagged edge pushes straight up: its closest points lie almost over one another.
    SContacts wall;
    wall.query.capsulePenetrateTriangle(capsuleBetween(overEdge0, overEdge1, 0.5f), floorTri(8));
    ASSERT_EQ(wall.count(), 1);
    expectNear(wall[0].normal, CVector(0, 1, 0), 1e-6f);
    const SSegTriD reference = capsuleTriD(overEdge0, overEdge1 - overEdge0, floorTri(8));
    EXPECT_NEAR(wall[0].t, 0.5 - reference.distance, 1e-5);
}

// A capsule lying parallel to the triangle's plane: clipped to the triangle over it, and beside it
// two contacts for an unflagged edge it runs along, at the ends of the stretch both share, whichever
// way the axis runs, under the axis and pushing along the face: the edge is shared, so it is no corner
// to push away from.
TEST_F(CapsuleCylinderTest, ParallelCapsuleOverAndBesideTheTriangle)
{
    struct SCase {
        const char* what;
        CVector a;
        CVector b;
        u32 flags;
        std::vector<CVector> points;
    };
    const u32 all = kTriAllFlags;
    const SCase cases[] = {
        {"beside an unflagged edge longer than the axis", CVector(-0.3f, 0.2f, 1), CVector(-0.3f, 0.2f, 3), all & ~kEdge0,
         {CVector(-0.3f, 0, 1), CVector(-0.3f, 0, 3)}},
        {"the same axis running the other way", CVector(-0.3f, 0.2f, 3), CVector(-0.3f, 0.2f, 1), all & ~kEdge0,
         {CVector(-0.3f, 0, 1), CVector(-0.3f, 0, 3)}},
        {"beside an unflagged edge shorter than the axis", CVector(-0.3f, 0.2f, -1), CVector(-0.3f, 0.2f, 6),
         all & ~kEdge0, {CVector(-0.3f, 0, 0), CVector(-0.3f, 0, 4)}},
        {"beside a flagged edge", CVector(-0.3f, 0.2f, -1), CVector(-0.3f, 0.2f, 6), all, {}},
        {"over the triangle, sticking out past edge 0", CVector(-1, 0.2f, 1), CVector(2, 0.2f, 1), all,
         {CVector(0, 0, 1), CVector(2, 0, 1)}},
    };
    for (const SCase& c : cases) {
        SContacts contacts;
        contacts.query.capsulePenetrateTriangle(capsuleBetween(c.a, c.b, 0.5f), floorTri(4, c.flags));
        ASSERT_EQ(contacts.count(), static_cast<int>(c.points.size())) << c.what;
        for (const CVector& p : c.points) {
            const SCollisionResult* const contact = contacts.at(p);
            ASSERT_NE(contact, nullptr) << c.what << " at " << describe(p);
            expectNear(contact->normal, CVector(0, 1, 0), 1e-6f);
            if (c.a.x < 0 && c.b.x < 0) {
                // Beside the edge: as deep as the radius reaches past the edge.
                const float distance = CVector(0.3f, 0.2f, 0).length();
                EXPECT_NEAR(contact->t, 0.5f - distance, 1e-5f) << c.what;
            } else {
                EXPECT_NEAR(contact->t, 0.3f, 1e-6f) << c.what;
            }
        }
    }
}

// Closest points at an axis end come from the end sphere; an end sphere behind the plane counts only
// over the inside of the triangle.
TEST_F(CapsuleCylinderTest, CapsuleEndSpheresAtAxisEndsAndBehindThePlane)
{
    struct SCase {
        const char* what;
        CVector a;
        CVector b;
        CVector point;
        float depth;
    };
    const SCase cases[] = {
        {"closest at the lower axis end", CVector(1, 0.3f, 1), CVector(3, 2.3f, 1), CVector(1, 0, 1), 0.2f},
        {"lower end behind the plane over the inside", CVector(1, -0.2f, 1), CVector(1, 3, 1), CVector(1, 0, 1), 0.7f},
        {"lower end behind the plane under an edge", CVector(0, -0.2f, 1), CVector(0, 3, 1), CVector(0, 0, 1), 0.5f},
    };
    for (const SCase& c : cases) {
        SContacts contacts;
        contacts.query.capsulePenetrateTriangle(capsuleBetween(c.a, c.b, 0.5f), floorTri(4));
        ASSERT_EQ(contacts.count(), 1) << c.what;
        expectNear(contacts[0].point, c.point, 1e-5f);
        expectNear(contacts[0].normal, CVector(0, 1, 0), 1e-6f);
        EXPECT_NEAR(contacts[0].t, c.depth, 1e-5f) << c.what;
    }

    // The middle of the axis behind the plane, or both ends beyond the radius: nothing.
    SContacts none;
    EXPECT_FALSE(none.query.capsulePenetrateTriangle(capsuleBetween(CVector(1, -1, 1), CVector(1, 0.5f, 1), 0.5f),
                                                     floorTri(4)));
    EXPECT_FALSE(none.query.capsulePenetrateTriangle(capsuleBetween(CVector(1, 0.6f, 1), CVector(3, 0.7f, 1), 0.5f),
                                                     floorTri(4)));
    EXPECT_EQ(none.count(), 0);
}

// An end centre lying in the plane beside the triangle is as far from it as it looks: a sphere
// that does not reach the triangle gets nothing, one that does gets a contact no deeper than its reach.
TEST_F(CapsuleCylinderTest, EndCentreInThePlaneBesideTheTriangle)
{
    SContacts far;
    EXPECT_FALSE(far.query.capsulePenetrateTriangle(capsuleBetween(CVector(-1, 0, 1), CVector(-1, 3, 1), 0.5f),
                                                    floorTri(4)));
    EXPECT_EQ(far.count(), 0);

    SContacts near;
    EXPECT_TRUE(near.query.capsulePenetrateTriangle(capsuleBetween(CVector(-0.25f, 0, 1), CVector(-0.25f, 3, 1), 0.5f),
                                                    floorTri(4)));
    ASSERT_EQ(near.count(), 1);
    EXPECT_NEAR(near[0].t, 0.25f, 1e-6f);
    expectNear(near[0].normal, CVector(-1, 0, 0), 1e-6f);
}

// Cylinder overlaps --------------------------------------------------------------------------------

// A cap on the triangle: chords across the cap clipped to the triangle; a cut against a shared
// edge is the neighbour's point.
TEST_F(CapsuleCylinderTest, CylinderCapOnTheTriangle)
{
    const float tilt = 10.0f * 3.14159265f / 180.0f;
    const CVector tilted(sinf(tilt), cosf(tilt), 0);
    // Heights of the lower cap's centre that put the plane f radii across the cap from its deepest point.
    const float shallow = 0.5f * sinf(tilt);
    struct SCase {
        const char* what;
        SCollisionCylinder cylinder;
        u32 flags;
        int contacts;
        float deepest;
    };
    const SCase cases[] = {
        {"upright, cap 0.1 deep", cylinderAt(CVector(1, 0.9f, 1), CVector(0, 1, 0), 1, 0.5f), kTriAllFlags, 4, 0.1f},
        {"tilted, plane cutting the cap near its rim (f = 0.5)",
         cylinderAt(CVector(1, shallow, 1) + tilted, tilted, 1, 1), kTriAllFlags, 3, shallow},
        {"tilted, plane cutting the cap past its middle (f = 1.5)",
         cylinderAt(CVector(1.5f, -shallow, 1.5f) + tilted, tilted, 1, 1), kTriAllFlags, 4, 3 * shallow},
        {"upright over a flagged edge", cylinderAt(CVector(0.2f, 0.9f, 2), CVector(0, 1, 0), 1, 0.5f), kTriAllFlags, 4,
         0.1f},
        {"upright over an unflagged edge", cylinderAt(CVector(0.2f, 0.9f, 2), CVector(0, 1, 0), 1, 0.5f),
         kTriAllFlags & ~kEdge0, 3, 0.1f},
    };
    for (const SCase& c : cases) {
        SContacts contacts;
        const SCollisionTri tri = floorTri(4, c.flags);
        EXPECT_TRUE(contacts.query.cylinderPenetrateTriangle(c.cylinder, tri)) << c.what;
        EXPECT_EQ(contacts.count(), c.contacts) << c.what;
        EXPECT_NEAR(contacts.deepest(), c.deepest, 1e-5f) << c.what;
        for (int i = 0; i < contacts.count(); ++i) {
            expectNear(contacts[i].normal, CVector(0, 1, 0), 1e-6f);
            // Every cap point lies on the cap's rim or its chords, on or under the plane.
            EXPECT_LE(contacts[i].point.y, 1e-5f) << c.what;
            EXPECT_GE(contacts[i].point.x, -1e-5f) << c.what << ": a point outside the triangle";
        }
    }

    // Upright, the chords are the diameters along the side vector and across it.
    SContacts upright;
    const SCollisionCylinder stand = cylinderAt(CVector(1, 0.9f, 1), CVector(0, 1, 0), 1, 0.5f);
    upright.query.cylinderPenetrateTriangle(stand, floorTri(4));
    const CVector K(1, -0.1f, 1);
    const CVector across = stand.sideX.crossProduct(stand.axisDir);
    for (const CVector& p : {K + stand.sideX * 0.5f, K - stand.sideX * 0.5f, K + across * 0.5f, K - across * 0.5f}) {
        EXPECT_NE(upright.at(p), nullptr) << describe(p);
    }
}

// The wall lying on the triangle, clipped to it; an edge poking into the cylinder's side gives
// contacts only where its flags allow, a cut exactly at a vertex needing that corner's flag.
TEST_F(CapsuleCylinderTest, CylinderSideAndEdgeContacts)
{
    SContacts lying;
    const SCollisionCylinder log = cylinderAt(CVector(-1, 0.4f, 2), CVector(1, 0, 0), 2, 0.5f);
    EXPECT_TRUE(lying.query.cylinderPenetrateTriangle(log, floorTri(4)));
    ASSERT_EQ(lying.count(), 2);
    EXPECT_NE(lying.at(CVector(0, 0, 2)), nullptr);
    EXPECT_NE(lying.at(CVector(1, 0, 2)), nullptr);
    EXPECT_NEAR(lying.deepest(), 0.1f, 1e-5f);

    // A vertical triangle whose top corner pokes 0.2 ft into a lying cylinder's underside.
    const SCollisionCylinder above = cylinderAt(CVector(0, 0, 0.05f), CVector(1, 0, 0), 2, 1);
    const CVector tip(0, -0.8f, 0);
    struct SCase {
        const char* what;
        u32 flags;
        int contacts;
        bool atTip;
    };
    const SCase cases[] = {
        {"all flags", kTriAllFlags, 3, true},
        {"corner 0 clear", kTriAllFlags & ~kCorner0, 2, false},
        {"edges clear, corner 0 set", kTriAllFlags & ~kEdge0 & ~kEdge2, 1, true},
        {"nothing flagged", 0, 0, false},
    };
    for (const SCase& c : cases) {
        SContacts contacts;
        const SCollisionTri tri = flaggedTri(tip, CVector(-1, -5, 0), CVector(1, -5, 0), c.flags);
        EXPECT_EQ(contacts.query.cylinderPenetrateTriangle(above, tri), c.contacts > 0) << c.what;
        EXPECT_EQ(contacts.count(), c.contacts) << c.what;
        EXPECT_EQ(contacts.at(tip) != nullptr, c.atTip) << c.what;
    }
}

// Sweeps ---------------------------------------------------------------------------------------

TEST_F(CapsuleCylinderTest, SweptWallsAndEndSpheres)
{
    SCollisionResult result;
    // A capsule falling 2 ft onto a floor: its lower end sphere lands after 1.5 ft.
    const SCollisionCapsule capsule = capsuleBetween(CVector(1, 2, 1), CVector(1, 4, 1), 0.5f);
    const SCollisionTri floor = floorTri(4);
    {
        CCollisionInfo query;
        setupMovingCapsule(query, capsule, CVector(0, -2, 0));
        EXPECT_TRUE(query.intersectTriList(&floor, 1));
        EXPECT_NEAR(query.maxT, 0.75f, 1e-6f);
        ASSERT_EQ(query.getResultCount(), 1);
        expectNear(query.getResult(0)->normal, CVector(0, 1, 0), 1e-6f);
        EXPECT_EQ(query.currentTri, nullptr);
    }
    // The same fall for the cylinder's wall: its cap meets the face, which is not the wall's to find.
    {
        CCollisionInfo query;
        setupMovingTube(query, cylinderAt(CVector(1, 3, 1), CVector(0, 1, 0), 1, 0.5f), CVector(0, -2, 0));
        EXPECT_FALSE(query.intersectTriList(&floor, 1));
        EXPECT_EQ(query.getResultCount(), 0);
        EXPECT_EQ(query.maxT, CCollisionInfo::kDefaultMaxT);
    }
    // A lying cylinder rolling sideways into an upright triangle: its wall meets the sloping edges
    // below the top corner, or the top corner itself when it passes above it, and nothing unflagged.
    const SCollisionTri wall = flaggedTri(CVector(0, 0, -2), CVector(0, 0, 2), CVector(0, 2, 0), kTriAllFlags);
    ASSERT_NEAR(wall.normal().x, -1.0f, 1e-6f);
    struct SCase {
        const char* what;
        float height;
        u32 flags;
        float t;
    };
    const SCase cases[] = {
        {"wall against the sloping edges", 1.7f, kTriAllFlags, 0.25f},
        {"wall against the top corner", 2.2f, kTriAllFlags, 0.5f * (1.0f - sqrtf(0.25f - 0.04f))},
        {"nothing flagged", 1.7f, 0, -1},
        {"unflagged corner", 2.2f, kTriAllFlags & ~0x20u, -1},
    };
    for (const SCase& c : cases) {
        CCollisionInfo query;
        query.setResultList(&result, 0, 1);
        const SCollisionTri tri = flaggedTri(wall.vertex(0), wall.vertex(1), wall.vertex(2), c.flags);
        setupMovingTube(query, cylinderAt(CVector(-1, c.height, 0), CVector(0, 0, 1), 1, 0.5f), CVector(2, 0, 0));
        EXPECT_EQ(query.intersectTriangle(tri), c.t >= 0) << c.what;
        if (c.t >= 0) {
            EXPECT_NEAR(query.maxT, c.t, 1e-5f) << c.what;
            EXPECT_EQ(result.hitTri, &tri) << c.what;
            EXPECT_LT(result.normal.x, 0.0f) << c.what;
        }
        EXPECT_EQ(query.currentTri, nullptr) << c.what;
    }

    // A capsule approaching a huge sloping triangle whose every edge lies beyond one face of the swept
    // box: no edge is swept, and the end sphere still finds the face.
    const SCollisionTri huge = makeTri(CVector(-1000, 0, 1000), CVector(-1000, 1000, 0), CVector(0, 1000, 1000));
    const CVector n = huge.normal();
    const CVector foot = n * (n.dotProduct(huge.vertex(0)));
    const CVector start = foot + n * 2.0f;
    const SCollisionCapsule near = capsuleBetween(start, start + CVector(0, 1, -1), 0.5f);
    CCollisionInfo query;
    setupMovingCapsule(query, near, n * -4.0f);
    int codes[3];
    for (int k = 0; k < 3; ++k) {
        codes[k] = query.sweptBox.codePoint(huge.vertex(k));
    }
    ASSERT_NE(codes[0] & codes[1], 0);
    ASSERT_NE(codes[1] & codes[2], 0);
    ASSERT_NE(codes[2] & codes[0], 0);
    ASSERT_EQ(codes[0] & codes[1] & codes[2], 0);
    EXPECT_TRUE(query.intersectTriList(&huge, 1));
    // The capsule lies across the normal, so both end spheres land at once: 1.5 ft of 4.
    EXPECT_NEAR(query.maxT, 0.375f, 1e-4f);
    expectNear(query.getResult(0)->normal, n, 1e-5f);
    EXPECT_EQ(query.currentTri, nullptr);
}

// The kernel's list and the query's list and single-triangle forms reach the capsule and cylinder
// tests by primitive type.
TEST_F(CapsuleCylinderTest, KernelCapsulesAndCylindersThroughTheTriangleLists)
{
    const SCollisionTri floor[2] = {floorTri(4), makeTri(CVector(40, 0, 40), CVector(40, 0, 44), CVector(44, 0, 40))};
    // Kernel rotations: the capsule's axis is the rotation's third column, the cylinder's its second.
    const float capsuleUp[12] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0};
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const float position[3] = {1, 1.4f, 1};
    for (const bool cylinder : {false, true}) {
        for (const bool kernelList : {false, true}) {
            CCollisionInfo query;
            SCollisionResult list[kSlots];
            query.setResultList(list, 0, kSlots);
            if (cylinder) {
                query.setupCylinderODE(position, identity, 3, 0.5f);
            } else {
                query.setupCapsuleODE(position, capsuleUp, 2, 0.5f);
            }
            const bool hit = kernelList ? query.intersectTriListODE(floor, 2) : query.intersectTriList(floor, 2);
            EXPECT_TRUE(hit) << cylinder << kernelList;
            // The upright capsule's lower sphere gives one contact, the cylinder's cap four; 0.1 deep.
            ASSERT_EQ(query.getResultCount(), cylinder ? 4 : 1) << cylinder << kernelList;
            EXPECT_NEAR(list[0].t, 0.1f, 1e-5f);
            EXPECT_EQ(list[0].hitTri, &floor[0]);
            EXPECT_EQ(list[0].triIndex, 0);

            query.setResultList(list, 0, kSlots);
            EXPECT_TRUE(query.intersectTriangle(floor[0]));
            EXPECT_FALSE(query.intersectTriangle(floor[1]));
            query.setResultList(nullptr, 0, 0);
        }
    }
}

// Degenerate triangles (a stale normal over vertices in a line or at one point) give no contact; a
// capsule without length is its sphere and a tube without radius or length gives nothing that is not
// a number.
TEST_F(CapsuleCylinderTest, DegenerateTrianglesAndTubes)
{
    const CVector up(0, 1, 0);
    SCollisionTri degenerate[3];
    const CVector points[3][3] = {
        {CVector(0, 0, 0), CVector(1, 0, 0), CVector(2, 0, 0)},
        {CVector(1, 0, 1), CVector(1, 0, 1), CVector(1, 0, 1)},
        {CVector(0, 0, 0), CVector(0, 0, 0), CVector(2, 0, 2)},
    };
    for (int i = 0; i < 3; ++i) {
        degenerate[i] = flaggedTri(points[i][0], points[i][1], points[i][2], kTriAllFlags);
        degenerate[i].setNormal(up);
    }
    const SCollisionCapsule capsules[] = {
        capsuleBetween(CVector(1, 0.3f, 0.5f), CVector(1, 3, 0.5f), 0.5f),
        capsuleBetween(CVector(0.5f, 0.3f, 0.2f), CVector(2.5f, 0.3f, 0.2f), 0.5f),
        capsuleBetween(CVector(0.5f, 0.2f, 0.5f), CVector(1.5f, 0.4f, 1.5f), 0.5f),
    };
    for (const SCollisionTri& tri : degenerate) {
        for (const SCollisionCapsule& capsule : capsules) {
            SContacts contacts;
            contacts.query.capsulePenetrateTriangle(capsule, tri);
            EXPECT_TRUE(contacts.allFinite()) << describe(tri);
            EXPECT_EQ(contacts.count(), 0) << describe(tri) << " capsule from " << describe(capsule.origin);
            SContacts cylinder;
            cylinder.query.cylinderPenetrateTriangle(
                cylinderAt(capsule.origin + capsule.axis * 0.5f, capsule.axisDir, capsule.halfLength, 0.5f), tri);
            EXPECT_EQ(cylinder.count(), 0) << describe(tri);
        }
    }

    // A capsule of no length answers as its sphere.
    SContacts point;
    EXPECT_TRUE(point.query.capsulePenetrateTriangle(capsuleBetween(CVector(1, 0.3f, 1), CVector(1, 0.3f, 1), 0.5f),
                                                     floorTri(4)));
    ASSERT_EQ(point.count(), 1);
    EXPECT_NEAR(point[0].t, 0.2f, 1e-6f);

    // Tubes without radius or length, and with an axis direction of no length, across the floor.
    SCollisionCapsule flat = capsuleBetween(CVector(1, 0.3f, 1), CVector(1, 0.3f, 1), 0.5f);
    flat.axisDir = CVector(0, 0, 0);
    SCollisionCylinder disc = cylinderAt(CVector(1, 0.3f, 1), CVector(0, 1, 0), 0, 0.5f);
    SCollisionCylinder needle = cylinderAt(CVector(1, 0.3f, 1), CVector(0.6f, 0.8f, 0), 1, 0);
    SCollisionCylinder nowhere = disc;
    nowhere.axisDir = CVector(0, 0, 0);
    SContacts contacts;
    contacts.query.capsulePenetrateTriangle(flat, floorTri(4));
    contacts.query.capsulePenetrateTriangle(capsuleBetween(CVector(1, -0.3f, 1), CVector(1, 1, 1), 0), floorTri(4));
    for (const SCollisionCylinder& cyl : {disc, needle, nowhere}) {
        contacts.query.cylinderPenetrateTriangle(cyl, floorTri(4));
    }
    EXPECT_TRUE(contacts.allFinite());
}

// Random shapes -------------------------------------------------------------------------------------

// Reports the first few failures of a random run with the seed and the case.
class CFailures {
public:
    explicit CFailures(uint64_t seed) : mSeed(seed) {}
    void add(int index, const std::string& what)
    {
        if (mCount++ < 3) {
            ADD_FAILURE() << "seed " << mSeed << " case " << index << ": " << what;
        }
    }
    int count() const { return mCount; }

private:
    uint64_t mSeed;
    int mCount = 0;
};

CVector randomPointOn(CTestRandom& random, const SCollisionTri& tri)
{
    float s = random.uniform(0, 1);
    float t = random.uniform(0, 1);
    if (s + t > 1) {
        s = 1 - s;
        t = 1 - t;
    }
    const CVector v0 = tri.vertex(0);
    return v0 + (tri.vertex(1) - v0) * s + (tri.vertex(2) - v0) * t;
}

// How far the triangle reaches past the shape's lowest point along the normal: the most any contact
// with that normal can claim.
float triangleReach(const SCollisionTri& tri, const CVector& normal, float shapeLowest)
{
    float top = -3.4e38f;
    for (int k = 0; k < 3; ++k) {
        top = fmaxf(top, normal.dotProduct(tri.vertex(k)));
    }
    return top - shapeLowest;
}

float capsuleLowest(const SCollisionCapsule& c, const CVector& normal)
{
    return fminf(normal.dotProduct(c.origin), normal.dotProduct(c.origin + c.axis)) - c.radius;
}

float cylinderLowest(const SCollisionCylinder& c, const CVector& normal)
{
    const float along = normal.dotProduct(c.axisDir);
    const float across = sqrtf(fmaxf(0.0f, 1.0f - along * along));
    return normal.dotProduct(c.origin + c.axis * 0.5f) - c.halfLength * fabsf(along) - c.radius * across;
}

void checkContact(CFailures& failures, int index, const SCollisionResult& r, float reach, const std::string& what)
{
    if (!(fabsf(r.normal.lengthSq() - 1.0f) < 1e-3f)) {
        failures.add(index, "normal off unit length " + describe(r.normal) + " " + what);
    }
    if (!(r.t >= 0.0f && r.t <= reach + 0.01f)) {
        failures.add(index, "depth " + std::to_string(r.t) + " beyond the reach " + std::to_string(reach) + " " + what);
    }
}

TEST_F(CapsuleCylinderTest, RandomCapsulesAgainstTriangles)
{
    const uint64_t seed = 73001;
    CTestRandom random(seed);
    CFailures failures(seed);
    int withContacts = 0;
    for (int i = 0; i < 20000; ++i) {
        const SCollisionTri tri = randomTri(random, 2);
        const float radius = random.uniform(0.1f, 1.0f);
        const CVector centre = randomPointOn(random, tri) + random.vector(-1.5f, 1.5f);
        const SCollisionCapsule capsule =
            sidedTubeAt<SCollisionCapsule>(centre, random.unitVector(), random.uniform(0.05f, 1.5f), radius);
        SContacts contacts;
        contacts.query.capsulePenetrateTriangle(capsule, tri);
        const std::string what = describe(tri) + ", capsule " + describe(capsule.origin) + " + " +
                                 describe(capsule.axis) + " radius " + std::to_string(radius);
        const SSegTriD reference = capsuleTriD(capsule.origin, capsule.axis, tri);
        if (contacts.count() == 0) {
            continue;
        }
        ++withContacts;
        if (reference.distance > radius + 0.01) {
            failures.add(i, "contact though " + std::to_string(reference.distance) + " apart: " + what);
        }
        for (int k = 0; k < contacts.count(); ++k) {
            const CVector& N = contacts[k].normal;
            checkContact(failures, i, contacts[k], triangleReach(tri, N, capsuleLowest(capsule, N)), what);
        }
        // With both ends in front of the plane the deepest contact is the wall's or an end's, as deep
        // as the radius reaches past the axis's distance.
        const CVector n = tri.normal();
        const float d0 = n.dotProduct(capsule.origin - tri.vertex(0));
        const float d1 = d0 + n.dotProduct(capsule.axis);
        if (d0 >= 0 && d1 >= 0 && fabs(contacts.deepest() - (radius - reference.distance)) > 0.01) {
            failures.add(i, "deepest " + std::to_string(contacts.deepest()) + ", distance " +
                                std::to_string(reference.distance) + ": " + what);
        }
    }
    EXPECT_EQ(failures.count(), 0);
    EXPECT_GT(withContacts, 2000);
}

TEST_F(CapsuleCylinderTest, RandomCylindersAgainstTriangles)
{
    const uint64_t seed = 73002;
    CTestRandom random(seed);
    CFailures failures(seed);
    int withContacts = 0;
    const int samples = 48;
    for (int i = 0; i < 20000; ++i) {
        const SCollisionTri tri = randomTri(random, 2);
        const float radius = random.uniform(0.1f, 1.0f);
        const CVector centre = randomPointOn(random, tri) + random.vector(-1.5f, 1.5f);
        const SCollisionCylinder cyl = cylinderAt(centre, random.unitVector(), random.uniform(0.05f, 1.5f), radius);
        SContacts contacts;
        contacts.query.cylinderPenetrateTriangle(cyl, tri);
        if (contacts.count() == 0) {
            continue;
        }
        ++withContacts;
        const std::string what = describe(tri) + ", cylinder " + describe(cyl.origin) + " + " + describe(cyl.axis) +
                                 " radius " + std::to_string(radius);
        // The cylinder lies inside the capsule of its axis, and sampled triangle points bound the
        // distance from above up to the spacing of the samples.
        const double capsuleDistance = capsuleTriD(cyl.origin, cyl.axis, tri).distance - radius;
        double sampled = 1e300;
        double longest = 0;
        for (int k = 0; k < 3; ++k) {
            longest = std::fmax(longest, (tri.vertex((k + 1) % 3) - tri.vertex(k)).length());
        }
        const CCylinderD cylD(cyl);
        const SDVec v0 = toD(tri.vertex(0));
        const SDVec e1 = toD(tri.vertex(1)) - v0;
        const SDVec e2 = toD(tri.vertex(2)) - v0;
        for (int a = 0; a <= samples; ++a) {
            for (int b = 0; a + b <= samples; ++b) {
                const SDVec p = v0 + e1 * (double(a) / samples) + e2 * (double(b) / samples);
                sampled = std::fmin(sampled, cylD.distance(p));
            }
        }
        if (capsuleDistance > 0.01 || sampled - longest / samples > 0.01) {
            failures.add(i, "contact though apart (" + std::to_string(capsuleDistance) + ", sampled " +
                                std::to_string(sampled) + "): " + what);
        }
        for (int k = 0; k < contacts.count(); ++k) {
            const CVector& N = contacts[k].normal;
            checkContact(failures, i, contacts[k], triangleReach(tri, N, cylinderLowest(cyl, N)), what);
        }
    }
    EXPECT_EQ(failures.count(), 0);
    EXPECT_GT(withContacts, 2000);
}

// A 20 ft square floor of two triangles whose shared diagonal neither owns (its edge flag is clear on
// both), with the diagonal's direction and the one across it.
struct SSharedDiagonalFloor {
    const SCollisionTri tris[2] = {
        flaggedTri(CVector(-10, 0, -10), CVector(-10, 0, 10), CVector(10, 0, -10), kTriAllFlags & ~kEdge1),
        flaggedTri(CVector(10, 0, 10), CVector(10, 0, -10), CVector(-10, 0, 10), kTriAllFlags & ~kEdge1),
    };
    const CVector along = CVector(1, 0, -1) * sqrtf(0.5f);
    const CVector across = CVector(1, 0, 1) * sqrtf(0.5f);
};

// Capsules lying on a flat floor near the diagonal two triangles share (and leave unflagged), in every
// direction to it: along it a little to either side, across it, with an end beside it, lying exactly
// flat or slightly tilted, a little into the floor. Both triangles push them straight up, about as
// deep as they lie. Pushes from the diagonal towards an end's centre, or from the edge towards the axis
// of a capsule lying along it, would be sideways, and roll the capsule away.
TEST_F(CapsuleCylinderTest, CapsuleNearASharedFloorDiagonal)
{
    const uint64_t seed = 73003;
    CTestRandom random(seed);
    CFailures failures(seed);
    const SSharedDiagonalFloor floor;
    const CVector& along = floor.along;
    const CVector& across = floor.across;
    const float radius = 0.5f;
    for (int i = 0; i < 6000; ++i) {
        const float angle = (i % 3 == 0) ? 0.0f : random.uniform(0.0f, 3.1416f);
        CVector dir = along * cosf(angle) + across * sinf(angle);
        dir.y = (i % 2 == 0) ? 0.0f : random.uniform(-0.05f, 0.05f);
        dir.normalize();
        const float half = random.uniform(0.1f, 1.25f);
        const float depth = random.uniform(0.01f, 0.2f);
        const float reach = half * fabsf(dir.y) + radius;
        const CVector centre = along * random.uniform(-3, 3) + across * random.uniform(-0.6f, 0.6f) +
                               CVector(0, reach - depth, 0);
        const SCollisionCapsule capsule = sidedTubeAt<SCollisionCapsule>(centre, dir, half, radius);
        const std::string what = "capsule " + describe(capsule.origin) + " + " + describe(capsule.axis) + " depth " +
                                 std::to_string(depth);
        int total = 0;
        float deepest = 0.0f;
        for (const SCollisionTri& tri : floor.tris) {
            SContacts contacts;
            contacts.query.capsulePenetrateTriangle(capsule, tri);
            total += contacts.count();
            deepest = fmaxf(deepest, contacts.deepest());
            for (int k = 0; k < contacts.count(); ++k) {
                if ((contacts[k].normal - CVector(0, 1, 0)).length() > 1e-4f) {
                    failures.add(i, "normal " + describe(contacts[k].normal) + " from " + describe(tri) + ", " + what);
                }
            }
        }
        if (total == 0) {
            failures.add(i, "no contact for the " + what);
        } else if (deepest < 0.5f * depth) {
            failures.add(i, "deepest " + std::to_string(deepest) + " for the " + what);
        }
    }
    EXPECT_EQ(failures.count(), 0);
}

// Cylinders resting on the same floor near its diagonal, standing, lying or tilted, a little into
// it: each triangle whose shared edge gives the shallowest way out answers along its own face, so
// together they push the cylinder straight up, about as deep as it lies. Left to the edge builder,
// which reports only what a triangle owns, a pose got nothing or a push sideways across the diagonal.
TEST_F(CapsuleCylinderTest, CylinderAcrossASharedFloorDiagonal)
{
    const uint64_t seed = 205004;
    CTestRandom random(seed);
    CFailures failures(seed);
    const SSharedDiagonalFloor floor;
    const CVector& along = floor.along;
    const CVector& across = floor.across;
    for (int i = 0; i < 6000; ++i) {
        CVector dir = random.unitVector();
        if (i % 3 == 0) {
            dir.y = 0.0f;
        } else if (i % 3 == 1) {
            dir.y *= 0.05f;
        }
        dir.normalize();
        const float radius = random.uniform(0.2f, 0.6f);
        const float half = random.uniform(0.2f, 1.0f);
        const float depth = random.uniform(0.01f, 0.15f);
        const float c = fabsf(dir.y);
        const float reach = half * c + radius * sqrtf(fmaxf(0.0f, 1.0f - c * c));
        const CVector centre =
            along * random.uniform(-3, 3) + across * random.uniform(-1, 1) + CVector(0, reach - depth, 0);
        const SCollisionCylinder cyl = cylinderAt(centre, dir, half, radius);
        const std::string what = "cylinder " + describe(cyl.origin) + " + " + describe(cyl.axis) + " radius " +
                                 std::to_string(radius) + " depth " + std::to_string(depth);
        int total = 0;
        float deepest = 0.0f;
        for (const SCollisionTri& tri : floor.tris) {
            SContacts contacts;
            contacts.query.cylinderPenetrateTriangle(cyl, tri);
            total += contacts.count();
            deepest = fmaxf(deepest, contacts.deepest());
            for (int k = 0; k < contacts.count(); ++k) {
                if (contacts[k].normal.y < 0.999f) {
                    failures.add(i, "normal " + describe(contacts[k].normal) + " from " + describe(tri) + ", " + what);
                }
            }
        }
        if (total == 0) {
            failures.add(i, "no contact for the " + what);
        } else if (deepest < 0.5f * depth) {
            failures.add(i, "deepest " + std::to_string(deepest) + " for the " + what);
        }
    }
    EXPECT_EQ(failures.count(), 0);
}

// Moving capsules against a sampled and bisected first time of touching, in double precision.
TEST_F(CapsuleCylinderTest, RandomCapsuleSweepsFindTheFirstTouch)
{
    const uint64_t seed = 73004;
    CTestRandom random(seed);
    CFailures failures(seed);
    const int steps = 400;
    int hits = 0;
    int misses = 0;
    int cornerFirst = 0;
    for (int i = 0; i < 4000; ++i) {
        const SCollisionTri tri = randomTri(random, 2);
        const CVector n = tri.normal();
        const float radius = random.uniform(0.1f, 0.8f);
        const CVector centre = randomPointOn(random, tri) + n * random.uniform(radius + 0.3f, 2.5f) +
                               random.vector(-1, 1);
        const SCollisionCapsule capsule =
            sidedTubeAt<SCollisionCapsule>(centre, random.unitVector(), random.uniform(0.05f, 1.5f), radius);
        const CVector motion = n * -random.uniform(0.5f, 3.0f) + random.vector(-1.5f, 1.5f);
        const float d0 = n.dotProduct(capsule.origin - tri.vertex(0));
        const float d1 = d0 + n.dotProduct(capsule.axis);
        if (motion.dotProduct(n) >= 0 || d0 <= radius || d1 <= radius ||
            capsuleTriD(capsule.origin, capsule.axis, tri).distance < radius + 0.02) {
            continue;
        }
        auto gap = [&](double t) {
            return capsuleTriD(capsule.origin + motion * static_cast<float>(t), capsule.axis, tri).distance - radius;
        };
        double closest = 1e300;
        int first = -1;
        // Once the capsule has touched and gone a grazing depth in, the samples further on could only
        // deepen the closest pass, which decides nothing more.
        for (int k = 1; k <= steps; ++k) {
            const double g = gap(double(k) / steps);
            closest = std::fmin(closest, g);
            if (g <= 0 && first < 0) {
                first = k;
            }
            if (closest <= -0.005) {
                break;
            }
        }
        // Grazing passes decide nothing.
        if (fabs(closest) < 0.005) {
            continue;
        }
        CCollisionInfo query;
        SCollisionResult result;
        query.setResultList(&result, 0, 1);
        setupMovingCapsule(query, capsule, motion);
        const bool hit = query.intersectTriangle(tri);
        const std::string what = describe(tri) + ", capsule " + describe(capsule.origin) + " + " +
                                 describe(capsule.axis) + " radius " + std::to_string(radius) + " moving " +
                                 describe(motion);
        if (query.currentTri != nullptr) {
            failures.add(i, "current triangle left set: " + what);
        }
        if (first < 0) {
            ++misses;
            if (hit) {
                failures.add(i, "hit at " + std::to_string(query.maxT) + " though it passes by: " + what);
            }
            continue;
        }
        double lo = double(first - 1) / steps;
        double hi = double(first) / steps;
        for (int k = 0; k < 50; ++k) {
            const double mid = 0.5 * (lo + hi);
            (gap(mid) <= 0 ? hi : lo) = mid;
        }
        ++hits;
        // The wall meeting a corner first is swept only when no edge of the triangle was hit.
        const SSegTriD touch = capsuleTriD(capsule.origin + motion * static_cast<float>(hi), capsule.axis, tri);
        bool atCorner = false;
        for (int k = 0; k < 3; ++k) {
            atCorner = atCorner || std::sqrt(lengthSqD(touch.onTri - toD(tri.vertex(k)))) < 1e-4;
        }
        const bool wallAtCorner = atCorner && touch.segment > 1e-3 && touch.segment < 1 - 1e-3;
        if (!hit) {
            failures.add(i, "missed the touch at " + std::to_string(hi) + ": " + what);
        } else if (fabs(query.maxT - hi) > 1e-4) {
            if (wallAtCorner && query.maxT > hi) {
                ++cornerFirst;
            } else {
                failures.add(i, "time " + std::to_string(query.maxT) + ", reference " + std::to_string(hi) + ": " +
                                    what);
            }
        }
    }
    EXPECT_EQ(failures.count(), 0);
    EXPECT_GT(hits, 500);
    EXPECT_GT(misses, 100);
    // Rare: the wall has to meet a corner first and an edge of the same triangle later.
    EXPECT_LT(cornerFirst, hits / 50);
}

}  // namespace

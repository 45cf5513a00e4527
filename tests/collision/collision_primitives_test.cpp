// The primitive records: triangles, boxes, capsules and cylinders, particles, hulls and collide
// meshes, with their bounds, frames, containment and support searches.
#include "collision/collide_clip.h"
#include "collision/collision_primitives.h"
#include "foundation/math/xform.h"

#include "collision_test_helpers.h"

#include <cstring>

namespace {

// Three rows of four floats, row by row, with the fourth float of each row an unused zero;
// kernelRotation writes the same layout.
const float kIdentityKernel[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

SCollisionBox unitBox()
{
    // The lengths given to setupODE are full edge lengths, so 2 on each axis yields a cube
    // reaching from -1 to 1, which computeVertices confirms in the box test.
    SCollisionBox box;
    const float position[3] = {0, 0, 0};
    const float lengths[3] = {2, 2, 2};
    box.setupODE(position, kIdentityKernel, lengths);
    return box;
}

CMatrix randomRotation(CTestRandom& random)
{
    // The columns form a right-handed orthonormal set: b is made perpendicular to a by the cross
    // product and then scaled to unit length, and c = a x b needs no scaling because a and b are
    // already unit and perpendicular. The result is therefore a pure rotation, whose transpose is
    // its inverse, as inverseFrame relies on.
    const CVector a = random.unitVector();
    CVector b = a.crossProduct(random.unitVector());
    collide_Normalize(b.x, b.y, b.z);
    const CVector c = a.crossProduct(b);
    CMatrix m;
    m.setColumn(0, a);
    m.setColumn(1, b);
    m.setColumn(2, c);
    return m;
}

void kernelRotation(const CMatrix& m, float* rot)
{
    // The stride is 4 although only three columns carry data, so element (i, j) lands at 4 * i +
    // j; for example m[2][1] goes to rot[9].
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            rot[4 * i + j] = m.m[i][j];
        }
        rot[4 * i + 3] = 0.0f;
    }
}

// The frame (P, R) seen from the other side: instancing into it and then into this one restores.
void inverseFrame(const CVector& P, const CMatrix& R, CVector& invP, CMatrix& invR)
{
    // The transpose stands in for the inverse, which holds only while R is orthonormal; a scaled
    // or skewed R would not be undone.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            invR.m[i][j] = R.m[j][i];
        }
    }
    // Mapping p to R p + P and then applying this frame gives Rt(R p + P) - Rt P = p, where Rt is
    // the transpose. The opposite convention, Rt(p - P), is undone just as well, so the round-trip
    // tests do not depend on which way instance maps.
    invP = -R.transformTransposed(P);
}

// Both bounds are inclusive, and slack widens the box on every side to absorb float rounding in
// the sampled points.
bool boxContains(const CBoundingBox3D& box, const CVector& p, float slack)
{
    for (int a = 0; a < 3; ++a) {
        if (p[a] < box.min[a] - slack || p[a] > box.max[a] + slack) {
            return false;
        }
    }
    return true;
}

}  // namespace

TEST(CollisionTri, NormalSanityAndContainment)
{
    SCollisionTri tri = makeTri(CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 1, 0));
    EXPECT_EQ(tri.normal(), CVector(0, 0, 1));
    EXPECT_EQ(tri.flags, 0x3Fu);
    EXPECT_FALSE(tri.isSuspicious());
    // Three collinear points give a zero cross product, so computeNormal reports false and leaves
    // a zero normal instead of dividing by a zero length.
    SCollisionTri line;
    line.setVertex(0, CVector(0, 0, 0));
    line.setVertex(1, CVector(1, 1, 1));
    line.setVertex(2, CVector(2, 2, 2));
    EXPECT_FALSE(line.computeNormal());
    EXPECT_EQ(line.normal(), CVector(0, 0, 0));
    // A single short edge of 0.04 is enough to make a triangle suspicious, even though the other
    // edges are about 1 long.
    EXPECT_TRUE(makeTri(CVector(0, 0, 0), CVector(0.04f, 0, 0), CVector(0, 1, 0)).isSuspicious());
    // The vertices stay good here; only the normal's length of 1.2 instead of 1 trips the check.
    SCollisionTri badNormal = tri;
    badNormal.setNormal(CVector(0, 0, 1.2f));
    EXPECT_TRUE(badNormal.isSuspicious());

    struct SCase {
        CVector p;
        bool inside;
    };
    // Vertices and edges count as inside. The outside cases sit just past one edge each: (0.51,
    // 0.5) has x + y = 1.01, beyond the slanted edge where x + y = 1.
    const SCase cases[] = {
        {CVector(0, 0, 0), true},           {CVector(0.5f, 0, 0), true},       {CVector(0.5f, 0.5f, 0), true},
        {CVector(0.25f, 0.25f, 0), true},   {CVector(0.5f, -0.001f, 0), false}, {CVector(0.51f, 0.5f, 0), false},
        {CVector(-0.001f, 0.5f, 0), false},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(tri.containsPoint(c.p), c.inside) << c.p.x << ", " << c.p.y;
    }
    EXPECT_FALSE(line.containsPoint(CVector(1, 1, 1))) << "a triangle of zero projected area contains nothing";
}

// Random triangles are checked against an answer known by construction: the point is built from
// chosen weights in double precision, so the signs of the weights say whether it lies inside.
TEST(CollisionTri, ContainsPointMatchesDoubleBarycentricsAwayFromEdges)
{
    const uint64_t seed = 5021;
    CTestRandom random(seed);
    int checked = 0;
    for (int i = 0; i < 4000; ++i) {
        const SCollisionTri tri = makeTri(random.vector(-10, 10), random.vector(-10, 10), random.vector(-10, 10));
        // Slivers and near-zero areas are skipped because float rounding alone could decide
        // containment there.
        if (tri.isSuspicious()) {
            continue;
        }
        // A point in the plane from barycentric weights, some outside.
        const double u = random.uniform(-0.3f, 1.1f);
        const double v = random.uniform(-0.3f, 1.1f);
        const SDVec a = toD(tri.vertex(0));
        const SDVec e1 = toD(tri.vertex(1)) - a;
        const SDVec e2 = toD(tri.vertex(2)) - a;
        const SDVec p = a + e1 * u + e2 * v;
        // The third weight follows from the other two, and all three must be positive inside. With
        // u = 0.7 and v = 0.6, w is -0.3 and the point is outside although u and v are both
        // positive.
        const double w = 1.0 - u - v;
        // Points this close to an edge are dropped, since narrowing them to float may push them
        // across it and make the expected answer meaningless.
        const double margin = 1e-3;
        if (fabs(u) < margin || fabs(v) < margin || fabs(w) < margin) {
            continue;
        }
        const bool inside = u > 0 && v > 0 && w > 0;
        const CVector pf(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
        ASSERT_EQ(tri.containsPoint(pf), inside) << "seed " << seed << " case " << i;
        ++checked;
    }
    // Guards against the two skips above quietly discarding most cases and leaving a test that
    // checks almost nothing.
    EXPECT_GT(checked, 2000);
}

TEST(CollisionBox, ContainmentFacesAndBounds)
{
    const SCollisionBox box = unitBox();
    // The result is three-way: -1 inside, 0 on the surface, 1 outside. The surface is a shell with
    // some thickness, so 0.995 still counts as touching the face at 1 while 1.02 does not.
    EXPECT_EQ(box.containsPoint(CVector(0.995f, 0, 0)), 0);
    EXPECT_EQ(box.containsPoint(CVector(0.5f, 0, 0)), -1);
    EXPECT_EQ(box.containsPoint(CVector(1.02f, 0, 0)), 1);
    float dot;
    CVector normal;
    // The search finds the face whose normal most opposes the direction, so heading along -y
    // returns the +y face with a dot of -1.
    EXPECT_EQ(box.mostParallelFace(CVector(0, -1, 0), dot, &normal), 3);
    EXPECT_EQ(dot, -1.0f);
    EXPECT_EQ(normal, CVector(0, 1, 0));
    // The direction is not normalised: one of length 2 gives a dot of -2. The normal pointer may
    // be null when the caller only wants the index and the dot.
    EXPECT_EQ(box.mostParallelFace(CVector(0, 0, 2), dot, nullptr), 4);
    EXPECT_EQ(dot, -2.0f);
    float vertices[24];
    box.computeVertices(vertices);
    EXPECT_EQ(CVector(vertices[0], vertices[1], vertices[2]), CVector(-1, -1, -1));
    // Vertex 6 is binary 110 and lies at (-1, 1, 1), which fits a numbering where bits 0, 1 and 2
    // choose the positive side of x, y and z.
    EXPECT_EQ(CVector(vertices[3 * 6], vertices[3 * 6 + 1], vertices[3 * 6 + 2]), CVector(-1, 1, 1));
    CBoundingBox3D bounds;
    // The bounds are padded by 0.05 and stretched only towards the motion: max.x is 1 + 3 + 0.05 =
    // 4.05, min.y is -1 - 2 - 0.05 = -3.05, and z, which has no motion, gets just the padding.
    box.calcBoundingBox(bounds, 0.5f, 3.0f, -2.0f, 0.0f);
    EXPECT_FLOAT_EQ(bounds.max.x, 4.05f) << "the whole motion counts, not t of it";
    EXPECT_FLOAT_EQ(bounds.min.y, -3.05f);
    EXPECT_FLOAT_EQ(bounds.max.z, 1.05f);
}

TEST(CollisionTube, CapsuleAndCylinderSetUpAlongTheirAxes)
{
    const float position[3] = {0, 0, 0};
    SCollisionCapsule capsule;
    // A capsule runs along the frame's z axis. Its length of 2 excludes the round caps, so origin
    // is the low end of the segment at z = -1 and axis is the full vector to the other end, not a
    // unit direction.
    capsule.setupODE(position, kIdentityKernel, 2.0f, 0.5f);
    EXPECT_EQ(capsule.origin, CVector(0, 0, -1));
    EXPECT_EQ(capsule.axis, CVector(0, 0, 2));
    EXPECT_EQ(capsule.halfLength, 1.0f);
    EXPECT_EQ(capsule.sideX, CVector(1, 0, 0));
    EXPECT_EQ(capsule.sideY, CVector(0, 1, 0));
    CBoundingBox3D box;
    capsule.calcBoundingBox(box);
    // Along z the bound is half length 1 plus radius 0.5 plus padding 0.05, giving 1.55; across
    // the axis it is radius plus padding, 0.55.
    expectNear(box.min, CVector(-0.55f, -0.55f, -1.55f), 1e-6f);
    expectNear(box.max, CVector(0.55f, 0.55f, 1.55f), 1e-6f);

    SCollisionCylinder cylinder;
    // Unlike the capsule, a cylinder runs along the frame's y axis, so its sideY is the frame's z.
    // Code that swaps the two shapes must account for this.
    cylinder.setupODE(position, kIdentityKernel, 4.0f, 1.0f);
    EXPECT_EQ(cylinder.origin, CVector(0, -2, 0));
    EXPECT_EQ(cylinder.axisDir, CVector(0, 1, 0));
    EXPECT_EQ(cylinder.sideY, CVector(0, 0, 1));
    EXPECT_EQ(cylinder.radiusSq, 1.0f);
}

TEST(CollisionParticle, BoundsReachTheApex)
{
    SCollisionParticle particle;
    // Rising at 10 against an acceleration of -32, the particle peaks at t = 10 / 32 = 0.3125 with
    // height 100 / 64 = 1.5625. At t = 1 it has dropped to 10 - 16 = -6. Checking only the two
    // endpoints would give a maximum of 0 and miss the arc.
    particle.setup(CVector(0, 0, 0), CVector(0, 10, 0), CVector(0, -32, 0));
    CBoundingBox3D box;
    particle.calcBoundingBox(box, 1.0f);
    EXPECT_FLOAT_EQ(box.max.y, 1.5625f);
    EXPECT_FLOAT_EQ(box.min.y, -6.0f);
    // At t = 0.25 the particle is still climbing, so the end point is the highest: 2.5 - 1 = 1.5.
    particle.calcBoundingBox(box, 0.25f);
    EXPECT_FLOAT_EQ(box.max.y, 1.5f) << "the apex lies beyond t";
}

TEST(CollisionPrimitives, MovingBoundsContainEveryShapeAlongItsMotion)
{
    const uint64_t seed = 7;
    CTestRandom random(seed);
    for (int i = 0; i < 200; ++i) {
        const CVector v = random.vector(-5, 5);
        // With t no greater than 1, each sampled move is at most the whole of v, which is what the
        // four shapes' bounds cover.
        const float t = random.uniform(0.0f, 1.0f);
        const CVector c = random.vector(-10, 10);
        float rot[12];
        kernelRotation(randomRotation(random), rot);
        const float position[3] = {c.x, c.y, c.z};
        const float lengths[3] = {random.uniform(0.1f, 3), random.uniform(0.1f, 3), random.uniform(0.1f, 3)};

        SCollisionSphere sphere;
        sphere.setup(position, random.uniform(0.1f, 2));
        SCollisionBox box;
        box.setupODE(position, rot, lengths);
        SCollisionCapsule capsule;
        capsule.setupODE(position, rot, lengths[0], lengths[1]);
        SCollisionCylinder cylinder;
        cylinder.setupODE(position, rot, lengths[0], lengths[1]);
        SCollisionParticle particle;
        particle.setup(c, v * 4.0f, random.vector(-40, 40));

        CBoundingBox3D sphereBox, boxBox, capsuleBox, cylinderBox, particleBox;
        sphere.calcBoundingBox(sphereBox, t, v.x, v.y, v.z);
        box.calcBoundingBox(boxBox, t, v.x, v.y, v.z);
        capsule.calcBoundingBox(capsuleBox, t, v.x, v.y, v.z);
        cylinder.calcBoundingBox(cylinderBox, t, v.x, v.y, v.z);
        particle.calcBoundingBox(particleBox, t);
        // Seventeen evenly spaced times from 0 to t, both ends included, so the particle's arc is
        // also sampled between its endpoints.
        for (int s = 0; s <= 16; ++s) {
            const float at = t * static_cast<float>(s) / 16.0f;
            const CVector move = v * at;
            for (int k = 0; k < 8; ++k) {
                const CVector dir = random.unitVector();
                ASSERT_TRUE(boxContains(sphereBox, sphere.centre + move + dir * sphere.radius, 1e-4f))
                    << "seed " << seed << " case " << i;
                float x, y, z;
                getBoxVertex(x, y, z, box, k);
                ASSERT_TRUE(boxContains(boxBox, CVector(x, y, z) + move, 1e-4f)) << "seed " << seed << " case " << i;
                // A random point on the axis segment plus a radius in a random direction reaches
                // the sides and the round caps alike. The factor runs from 0 to 1 because axis
                // holds the full length.
                const CVector onAxis = capsule.origin + capsule.axis * random.uniform(0, 1) + move;
                ASSERT_TRUE(boxContains(capsuleBox, onAxis + dir * capsule.radius, 1e-4f))
                    << "seed " << seed << " case " << i;
                // The same sampling is stricter than a cylinder needs: near an end it reaches a
                // full radius past the flat cap. The cylinder's bounds must therefore be as roomy
                // as those of a capsule around the same axis; tightening them to the exact shape
                // would fail here.
                const CVector onCylinder = cylinder.origin + cylinder.axis * random.uniform(0, 1) + move;
                ASSERT_TRUE(boxContains(cylinderBox, onCylinder + dir * cylinder.radius, 1e-4f))
                    << "seed " << seed << " case " << i;
            }
            // The particle's displacement is v t + a t^2 / 2, so its bounds are checked against
            // the curve and not against a straight move.
            const CVector p = particle.position + particle.velocity * at + particle.acceleration * (0.5f * at * at);
            ASSERT_TRUE(boxContains(particleBox, p, 1e-3f)) << "seed " << seed << " case " << i << " step " << s;
        }
    }
}

namespace {

// A tetrahedron hull with its face loops wound outward.
struct STetraHull {
    STetraHull()
    {
        verts[0] = CVector(0, 0, 0);
        verts[1] = CVector(1, 0, 0);
        verts[2] = CVector(0, 1, 0);
        verts[3] = CVector(0, 0, 1);
        const unsigned char loops[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
        // Unused slots hold kHullNoVert, which ends a loop shorter than kHullFaceVertMax. It has
        // to be filled in before the three real indices are copied over the front.
        memset(faceVerts, kHullNoVert, sizeof faceVerts);
        for (int f = 0; f < 4; ++f) {
            memcpy(faceVerts[f], loops[f], 3);
        }
        // constructorConvexHull must come before setupConvexHull, and the destructor below pairs
        // with it. These are explicit calls, so a hull declared on its own has to make them too.
        hull.constructorConvexHull();
        hull.setupConvexHull(CVector(0.25f, 0.25f, 0.25f), verts, 4, faceVerts, 4, nullptr, 0);
    }
    ~STetraHull() { hull.destructorConvexHull(); }

    CVector verts[4];
    unsigned char faceVerts[4][kHullFaceVertMax];
    SCollisionConvexHull hull;
};

}  // namespace

TEST(CollisionConvexHull, FacesExtremesEdgesAndContainment)
{
    STetraHull tetra;
    SCollisionConvexHull& hull = tetra.hull;
    // Setup leaves the planes unbuilt; the first containment query computes them, which is why the
    // direct reads of hull.faces come after it.
    EXPECT_FALSE(hull.facesReady);
    EXPECT_EQ(hull.containsPointCH(&hull.centre), -1);
    EXPECT_TRUE(hull.facesReady) << "face planes are made on demand";
    expectNear(hull.faces[0].normal, CVector(0, 0, -1), 1e-6f);
    // Face 3 is the slanted one through (1,0,0), (0,1,0) and (0,0,1), on the plane x + y + z = 1.
    // Dividing by the square root of 3 makes both the normal's components and the distance
    // 0.57735.
    expectNear(hull.faces[3].normal, CVector(0.57735f, 0.57735f, 0.57735f), 1e-5f);
    EXPECT_NEAR(hull.faces[3].distance, 0.57735f, 1e-5f);
    EXPECT_EQ(hull.faces[3].count, 3);
    const CVector onFace(0.2f, 0.2f, 0.0f);
    const CVector outside(1, 1, 1);
    EXPECT_EQ(hull.containsPointCH(&onFace), 0);
    EXPECT_EQ(hull.containsPointCH(&outside), 1);
    EXPECT_TRUE(hull.faces[0].containsPointCH(&onFace, hull.faceVerts[0], hull.verts));
    // This point lies in the plane of face 0 but beyond its loop, so the face test must check the
    // edges as well as the plane.
    const CVector offFace(1.2f, 0.2f, 0.0f);
    EXPECT_FALSE(hull.faces[0].containsPointCH(&offFace, hull.faceVerts[0], hull.verts));

    int index;
    // Along (1, 1, 0) the vertices project to 0, 1, 1 and 0, so vertices 1 and 2 tie and the lower
    // index is returned.
    EXPECT_EQ(hull.computeIntervalMaxVert(1, 1, 0, index), 1.0f);
    EXPECT_EQ(index, 1) << "the first vertex reaching the maximum";
    EXPECT_EQ(hull.computeIntervalMinVert(1, 1, 1, index), 0.0f);
    EXPECT_EQ(index, 0);

    float dot;
    CVector normal;
    // As with the box, the face most opposed to the direction wins: +z meets the bottom face,
    // whose normal is -z.
    EXPECT_EQ(hull.mostParallelFace(CVector(0, 0, 1), dot, &normal), 0);
    EXPECT_FLOAT_EQ(dot, -1.0f);
    EXPECT_EQ(hull.faceHasVert(3, 2), true);
    EXPECT_EQ(hull.faceHasVert(3, 0), false);

    // The edge from vertex 0 to vertex 3 runs along +z, yet (0, 0, -3) finds it, so neither the
    // length nor the sign of the direction matters, only that it is parallel.
    EXPECT_EQ(hull.findEdgeVert(0, CVector(0, 0, -3)), 3);
    // No edge at vertex 1 is parallel to this direction, so the answer is kHullNoVert, which
    // callers must test before using it as an index.
    EXPECT_EQ(hull.findEdgeVert(1, CVector(0.3f, 0.2f, 0.0f)), kHullNoVert);
    SCollisionConvexHull::SEdge edge = {0, 2};
    EXPECT_EQ(hull.findEdgeVert(0, edge), 2);
    float best;
    // From vertex 0 the edges to 2 and to 3 are both perpendicular to x. The tie goes to 2, and
    // best is 1 for a right angle.
    EXPECT_EQ(hull.getEdgeVertPerp(0, CVector(1, 0, 0), best), 2);
    EXPECT_FLOAT_EQ(best, 1.0f);
}

TEST(CollisionConvexHull, DegenerateCasesGiveSafeAnswers)
{
    STetraHull tetra;
    SCollisionConvexHull& hull = tetra.hull;
    // A vertex that no face uses has no edges.
    float best = 5.0f;
    // best starts at 5 so that the zero checked next can only have been written by the call.
    EXPECT_EQ(hull.getEdgeVertPerp(9, CVector(1, 0, 0), best), kHullNoVert);
    EXPECT_EQ(best, 0.0f);
    // No face opposes a zero direction.
    float dot = 1.0f;
    // The index returned is still a valid face, 0, so only the dot of 0 tells the caller that
    // nothing opposed the direction.
    EXPECT_EQ(hull.mostParallelFace(CVector(0, 0, 0), dot, nullptr), 0);
    EXPECT_EQ(dot, 0.0f);
    // A face whose loop folds back on itself has no area and gets a zero plane.
    unsigned char flat[1][kHullFaceVertMax];
    memset(flat, kHullNoVert, sizeof flat);
    // The loop 0, 1, 0 goes out along one edge and straight back, so its cross product is zero and
    // there is nothing to normalise.
    flat[0][0] = 0;
    flat[0][1] = 1;
    flat[0][2] = 0;
    SCollisionConvexHull sliver;
    sliver.constructorConvexHull();
    sliver.setupConvexHull(CVector(0, 0, 0), tetra.verts, 4, flat, 1, nullptr, 0);
    // The planes are built explicitly here because no containment query runs to trigger them.
    sliver.setupConvexHullFaces();
    EXPECT_EQ(sliver.faces[0].normal, CVector(0, 0, 0));
    EXPECT_EQ(sliver.faces[0].distance, 0.0f);
    sliver.destructorConvexHull();
}

TEST(CollisionConvexHull, InstanceThenInverseFrameRestoresTheHull)
{
    const uint64_t seed = 99;
    CTestRandom random(seed);
    // Taken before any hull exists and compared after the loop, so vertices left unfreed by any
    // instancing or destructor call show up as a difference.
    const size_t blocksBefore = heapBlocksInUse();
    for (int i = 0; i < 50; ++i) {
        STetraHull tetra;
        const CVector P = random.vector(-20, 20);
        const CMatrix R = randomRotation(random);
        CVector invP;
        CMatrix invR;
        inverseFrame(P, R, invP, invR);
        SCollisionConvexHull local;
        local.constructorConvexHull();
        local.instanceConvexHull(tetra.hull, P, R);
        // The instanced hull has its own transformed vertices to release, so each instance needs
        // its destructorConvexHull call.
        EXPECT_TRUE(local.ownsVerts);
        SCollisionConvexHull back;
        back.constructorConvexHull();
        back.instanceConvexHull(local, invP, invR);
        // Instancing a second time into the same hull is deliberate: it must give the same
        // vertices again, and the block count at the end shows whether the first set was lost.
        back.instanceConvexHull(local, invP, invR);
        for (int v = 0; v < 4; ++v) {
            expectNear(back.verts[v], tetra.verts[v], 1e-5f);
        }
        expectNear(back.centre, tetra.hull.centre, 1e-5f);
        // The face loops hold indices, which a rigid move does not change, so instances share the
        // source's table by pointer. The source hull's table must therefore outlive them.
        EXPECT_EQ(back.faceVerts, tetra.hull.faceVerts);
        local.destructorConvexHull();
        back.destructorConvexHull();
        ASSERT_FALSE(HasFailure()) << "seed " << seed << " case " << i;
    }
    EXPECT_EQ(heapBlocksInUse(), blocksBefore);
}

namespace {

// Builds the twelve triangles of a box placed by R and P. The caller must already have called
// constructor on the mesh, and must call reset afterwards.
void buildBoxMesh(SCollisionCollideMesh& mesh, const CBoundingBox3D& box, const CMatrix& R, const CVector& P, int kind)
{
    const SCollisionCollideMesh::SMeshSetup setup(box);
    mesh.kind = kind;
    // Room for the faces has to exist before initStart fills them; false asks for start faces
    // only, with no end faces.
    mesh.resize(setup.numTris, false);
    CXForm xform;
    for (int row = 0; row < 3; ++row) {
        // CXForm keeps its basis vectors in rows where CMatrix keeps them in columns, so each
        // column of R becomes a row. Copying rows to rows would apply the inverse rotation.
        xform.setRow(row, R.getColumn(row));
    }
    xform.setTranslation(P);
    mesh.initStart(setup, xform);
}

}  // namespace

TEST(CollisionCollideMesh, BoxSetUpFacesOutwardAndBoundsByKind)
{
    const uint64_t seed = 12;
    CTestRandom random(seed);
    for (int i = 0; i < 100; ++i) {
        CBoundingBox3D box;
        box.min = random.vector(-3, 0);
        // An extent of at least 0.1 on each axis keeps the box from going flat, which would leave
        // faces without a usable normal.
        box.max = box.min + random.vector(0.1f, 4);
        const CMatrix R = randomRotation(random);
        const CVector P = random.vector(-10, 10);
        SCollisionCollideMesh mesh;
        mesh.constructor();
        buildBoxMesh(mesh, box, R, P, SCollisionCollideMesh::kKindStatic);
        const CVector centre = R.transform(box.center()) + P;
        expectNear(mesh.vertexMean, centre, 1e-4f);
        for (int f = 0; f < 12; ++f) {
            const SCollisionCollideMesh::SFaceStart& face = mesh.faceStarts[f];
            const CVector faceCentre = (face.vertex(0) + face.vertex(1) + face.vertex(2)) * (1.0f / 3.0f);
            // A box is convex, so the vector from its centre to a face's centre points outward,
            // and a positive dot with the normal proves the winding.
            ASSERT_GT(face.normal().dotProduct(faceCentre - centre), 0.0f) << "seed " << seed << " case " << i;
            ASSERT_NEAR(face.normal().lengthSq(), 1.0f, 1e-5f);
            // Edge 2 closes the loop, running from vertex 2 back to vertex 0.
            expectNear(face.edge[2], face.vertex(0) - face.vertex(2), 1e-6f);
        }
        // Support point against the brute-force maximum over the eight corners.
        const CVector dir = random.unitVector();
        float support[3];
        const float d[3] = {dir.x, dir.y, dir.z};
        // Only the projection of the support point is compared, not its position, because several
        // corners can be equally far along a direction.
        mesh.getSupportPoint(support, d);
        float bestDot = -1e30f;
        for (int k = 0; k < 8; ++k) {
            bestDot = fmaxf(bestDot, (R.transform(box.corner(k)) + P).dotProduct(dir));
        }
        EXPECT_NEAR(CVector(support[0], support[1], support[2]).dotProduct(dir), bestDot, 1e-4f);

        CBoundingBox3D bounds;
        // A static mesh does not move, so the negative time must have no influence: the result is
        // the transformed box plus 0.05 of padding.
        mesh.calcBoundingBox(bounds, -1.0f);
        CBoundingBox3D expected;
        expected.setToTransformedBox(box, [&] {
            CXForm x;
            for (int row = 0; row < 3; ++row) {
                x.setRow(row, R.getColumn(row));
            }
            x.setTranslation(P);
            return x;
        }());
        expectNear(bounds.min, expected.min - CVector(0.05f, 0.05f, 0.05f), 1e-4f);
        expectNear(bounds.max, expected.max + CVector(0.05f, 0.05f, 0.05f), 1e-4f);

        // The same faces are reused with a different kind, so only the displacement changes the
        // bounds. A move of -2 lowers the minimum by 2 and leaves the maximum alone.
        mesh.kind = SCollisionCollideMesh::kKindMoving;
        mesh.displacement = random.vector(-5, 5);
        mesh.calcBoundingBox(bounds, 1.0f);
        for (int k = 0; k < 3; ++k) {
            const float move = mesh.displacement[k];
            EXPECT_NEAR(bounds.max[k], expected.max[k] + 0.05f + (move > 0 ? move : 0), 1e-4f);
            EXPECT_NEAR(bounds.min[k], expected.min[k] - 0.05f + (move < 0 ? move : 0), 1e-4f);
        }
        mesh.reset();
        ASSERT_FALSE(HasFailure()) << "seed " << seed << " case " << i;
    }
}

TEST(CollisionCollideMesh, ResizeReusesAndInterpolationMoves)
{
    SCollisionCollideMesh mesh;
    mesh.constructor();
    mesh.resize(12, false);
    SCollisionCollideMesh::SFaceStart* faces = mesh.faceStarts;
    // A smaller request without end faces keeps the existing array, and faceCount stays at 12, so
    // faceCount can exceed the number last asked for.
    mesh.resize(6, false);
    EXPECT_EQ(mesh.faceStarts, faces);
    EXPECT_EQ(mesh.faceCount, 12);
    // Asking for end faces cannot be met by the present storage, so the mesh is sized afresh and
    // faceCount becomes exactly 6.
    mesh.resize(6, true);
    EXPECT_NE(mesh.faceEnds, nullptr);
    EXPECT_EQ(mesh.faceCount, 6);

    CBoundingBox3D box(CVector(0, 0, 0), CVector(1, 1, 1));
    mesh.reset();
    mesh.constructor();
    CMatrix identity;
    identity.identity();
    buildBoxMesh(mesh, box, identity, CVector(0, 0, 0), SCollisionCollideMesh::kKindMoving);
    mesh.displacement = CVector(0, 0, 4);
    SCollisionTri tri;
    tri.flags = 0x15;
    // Halfway through a displacement of (0, 0, 4) the vertices have moved by (0, 0, 2). A pure
    // translation leaves the normal as it was, and the 0x15 put into flags beforehand is still
    // there afterwards.
    mesh.interpolateTri(tri, 0, 0.5f, false);
    expectNear(tri.vertex(0), mesh.faceStarts[0].vertex(0) + CVector(0, 0, 2), 1e-6f);
    expectNear(tri.normal(), mesh.faceStarts[0].normal(), 1e-6f);
    EXPECT_EQ(tri.flags, 0x15u);

    mesh.kind = -1;
    CBoundingBox3D bounds;
    // The death checks run in a child process, so the mesh here survives both and can still be
    // reset.
    EXPECT_DEATH(mesh.calcBoundingBox(bounds, 1.0f), "Unknown mesh type \\(collide_primitive:");
    // This mesh was sized without end faces, which interpolating back from the end requires.
    EXPECT_DEATH(mesh.backInterpolateTri(tri, 0, 0.5f, false), "no face ends \\(collide_primitive:");
    mesh.reset();
    // reset leaves kind at -1, the same value that was fatal above; with no faces, calcBoundingBox
    // returns an inverted box instead of failing.
    EXPECT_EQ(mesh.kind, -1);
    mesh.calcBoundingBox(bounds, 1.0f);
    EXPECT_GT(bounds.min.x, bounds.max.x) << "no faces, an empty box";
}

TEST(CollisionPrimitives, InstanceThenInverseFrameRestoresEveryRecord)
{
    const uint64_t seed = 31;
    CTestRandom random(seed);
    for (int i = 0; i < 100; ++i) {
        const CVector P = random.vector(-20, 20);
        const CMatrix R = randomRotation(random);
        CVector invP;
        CMatrix invR;
        inverseFrame(P, R, invP, invR);
        float rot[12];
        kernelRotation(randomRotation(random), rot);
        const CVector c = random.vector(-10, 10);
        const float position[3] = {c.x, c.y, c.z};
        const float lengths[3] = {1.0f, 2.0f, 3.0f};

        SCollisionRay ray, rayLocal, rayBack;
        const CVector end = random.vector(-10, 10);
        const float endPoint[3] = {end.x, end.y, end.z};
        ray.setup(position, endPoint);
        rayLocal.instance(ray, P, R);
        rayBack.instance(rayLocal, invP, invR);
        expectNear(rayBack.start, ray.start, 1e-5f);
        expectNear(rayBack.end, ray.end, 1e-5f);
        expectNear(rayBack.dir, ray.dir, 1e-5f);

        SCollisionBox box, boxLocal, boxBack;
        box.setupODE(position, rot, lengths);
        boxLocal.instance(box, P, R);
        boxBack.instance(boxLocal, invP, invR);
        expectNear(boxBack.centre, box.centre, 1e-5f);
        // Axis directions are compared apart from the centre because they take only the rotation,
        // not the translation P.
        for (int a = 0; a < 3; ++a) {
            expectNear(boxBack.axes[a].dir, box.axes[a].dir, 1e-5f);
        }

        SCollisionCylinder cyl, cylLocal, cylBack;
        cyl.setupODE(position, rot, 2.0f, 0.5f);
        cylLocal.instance(cyl, P, R);
        cylBack.instance(cylLocal, invP, invR);
        expectNear(cylBack.origin, cyl.origin, 1e-5f);
        expectNear(cylBack.axis, cyl.axis, 1e-5f);
        expectNear(cylBack.sideY, cyl.sideY, 1e-5f);

        SCollisionParticle particle, particleLocal, particleBack;
        particle.setup(c, random.vector(-5, 5), CVector(0, -32, 0));
        particleLocal.instance(particle, P, R);
        particleBack.instance(particleLocal, invP, invR);
        expectNear(particleBack.acceleration, particle.acceleration, 1e-5f);

        SCollisionCollideMesh mesh, meshLocal, meshBack;
        mesh.constructor();
        meshLocal.constructor();
        meshBack.constructor();
        mesh.kind = SCollisionCollideMesh::kKindMovingPerFace;
        // The per-face moving kind reads faceEnds, so this mesh is sized with true; initStart
        // fills only the starts, and the loop below supplies the ends.
        mesh.resize(12, true);
        const SCollisionCollideMesh::SMeshSetup setup(CBoundingBox3D(CVector(0, 0, 0), CVector(1, 2, 3)));
        mesh.initStart(setup, xformIdentity);
        for (int f = 0; f < 12; ++f) {
            for (int k = 0; k < 3; ++k) {
                mesh.faceEnds[f].vertexDisplacement[k] = random.vector(-1, 1);
                // All four floats of each vertex are copied, so the end faces start from fully
                // written data before instancing reads them.
                for (int j = 0; j < 4; ++j) {
                    mesh.faceEnds[f].v[k][j] = mesh.faceStarts[f].v[k][j];
                }
            }
            mesh.faceEnds[f].displacement = random.vector(-1, 1);
        }
        meshLocal.instance(mesh, P, R);
        meshBack.instance(meshLocal, invP, invR);
        for (int f = 0; f < 12; ++f) {
            for (int k = 0; k < 3; ++k) {
                expectNear(meshBack.faceStarts[f].vertex(k), mesh.faceStarts[f].vertex(k), 1e-5f);
                expectNear(meshBack.faceStarts[f].edge[k], mesh.faceStarts[f].edge[k], 1e-5f);
                expectNear(meshBack.faceEnds[f].vertexDisplacement[k], mesh.faceEnds[f].vertexDisplacement[k], 1e-5f);
            }
            expectNear(meshBack.faceStarts[f].normal(), mesh.faceStarts[f].normal(), 1e-5f);
            expectNear(meshBack.faceEnds[f].displacement, mesh.faceEnds[f].displacement, 1e-5f);
        }
        // Each of the three meshes has its own face storage, so each is reset before the next
        // round constructs new ones.
        mesh.reset();
        meshLocal.reset();
        meshBack.reset();
        ASSERT_FALSE(HasFailure()) << "seed " << seed << " case " << i;
    }
}

/*
 * Builds the shapes that collision queries work on and answers basic geometric questions about
 * them, such as bounds, containment and extreme points. A shape is filled from raw numbers by a
 * setup call and can then be re-expressed in another frame by its instance method, which moves
 * points by offset and rotation but directions by rotation alone. The convex hull caches its face
 * planes: replacing its vertices clears facesReady, and the queries that need planes call
 * ensureFaces first. Hull and mesh manage their arrays by hand, so their constructor functions
 * must run before anything else touches the pointers.
 */
#include "collision/collision_primitives.h"

#include "collision/collide_clip.h"
#include "foundation/core/fatal.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Fatal stops of the primitives report this source name.
const char* const kPrimitiveSource = "collide_primitive";

// The frame's origin P is subtracted before the rotation, so this is for points only; velocities,
// normals and edges must not pass through here. R has to be a pure rotation, because the instance
// methods copy lengths, radii and extents unchanged.
CVector intoFrame(const CVector& w, const CVector& P, const CMatrix& R)
{
    return R.transformTransposed(w - P);
}

// The matrix is row-major with four floats to a row, so column j sits at j, 4 + j and 8 + j;
// column 1 is read from elements 1, 5 and 9.
CVector kernelColumn(const float* rotation, int j)
{
    return CVector(rotation[j], rotation[4 + j], rotation[8 + j]);
}

void emptyBox(CBoundingBox3D& box)
{
    box.setEmpty();
}

// The static bounds of a capsule or cylinder, or its bounds over t * v when moving is set.
void tubeBounds(const SCollisionTube& tube, CBoundingBox3D& box, bool moving, float t, const CVector& v)
{
    // The two axis ends are boxed first and the radius is added on every side afterwards. An axis
    // from (0,0,0) to (0,0,4) with v = (2,0,0) and t = 0.5 spans x 0 to 1 and z 0 to 4 before the
    // expansion. For a cylinder this covers more than its flat ends need.
    emptyBox(box);
    const CVector otherEnd = tube.origin + tube.axis;
    box.add(tube.origin);
    box.add(otherEnd);
    if (moving) {
        box.add(tube.origin + v * t);
        box.add(otherEnd + v * t);
    }
    box.expand(kPrimitiveBoundMargin + tube.radius);
}

// The given position is the middle of the tube, while origin is stored as one end. With length 4
// along z and the centre at zero, origin becomes (0,0,-2) and origin + axis is (0,0,2). The column
// arguments say which rotation columns serve as the axis and the two sides.
void setupTube(SCollisionSidedTube& tube, const float* position, const float* rotation, int axisColumn,
               int sideColumnX, int sideColumnY, float length, float radius)
{
    tube.axisDir = kernelColumn(rotation, axisColumn);
    tube.axis = tube.axisDir * length;
    tube.halfLength = length * 0.5f;
    tube.origin = CVector(position[0], position[1], position[2]) - tube.axisDir * tube.halfLength;
    tube.radius = radius;
    tube.radiusSq = radius * radius;
    tube.sideX = kernelColumn(rotation, sideColumnX);
    tube.sideY = kernelColumn(rotation, sideColumnY);
}

// Each triangle is a 3 by 4 block: row k holds corner k in its first three floats, and the fourth
// column is left for the normal.
void setTriRow(float (*v)[4], int k, const CVector& p)
{
    v[k][0] = p.x;
    v[k][1] = p.y;
    v[k][2] = p.z;
}

// The normal runs down the fourth column, one component per row, so writing corners and writing
// the normal never overwrite each other.
void setTriNormal(float (*v)[4], const CVector& n)
{
    v[0][3] = n.x;
    v[1][3] = n.y;
    v[2][3] = n.z;
}

CVector triNormal(const float (*v)[4])
{
    return CVector(v[0][3], v[1][3], v[2][3]);
}

}  // namespace

// Two triangles for each box face, as indices into the corners SMeshSetup fills in. The first
// pair, 0 2 3 and 0 3 1, shares the diagonal from 0 to 3. initStart derives normals from the index
// order, so swapping two indices of a triangle flips its normal.
const u16 kBoxSetupTris[12][3] = {
    {0, 2, 3}, {0, 3, 1}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5},
    {0, 1, 5}, {0, 5, 4}, {2, 6, 7}, {2, 7, 3}, {5, 7, 6}, {5, 6, 4},
};

// Ray ---------------------------------------------------------------------------------------------

void SCollisionRay::setup(const float* startPoint, const float* endPoint)
{
    start = CVector(startPoint[0], startPoint[1], startPoint[2]);
    end = CVector(endPoint[0], endPoint[1], endPoint[2]);
    delta = end - start;
    // delta keeps the full vector while dir is normalised in place, with the old length as the
    // return value. From (0,0,0) to (3,0,4), delta is (3,0,4), dir is (0.6,0,0.8) and length is 5.
    dir = delta;
    length = collide_Normalize(dir.x, dir.y, dir.z);
}

void SCollisionRay::instance(const SCollisionRay& src, const CVector& P, const CMatrix& R)
{
    start = intoFrame(src.start, P, R);
    delta = R.transformTransposed(src.delta);
    dir = R.transformTransposed(src.dir);
    // Derived from start and delta rather than transformed separately, so the three agree exactly
    // in the new frame.
    end = start + delta;
    length = src.length;
}

// Sphere ------------------------------------------------------------------------------------------

void SCollisionSphere::setup(const float* centrePoint, float sphereRadius)
{
    centre = CVector(centrePoint[0], centrePoint[1], centrePoint[2]);
    radius = sphereRadius;
    radiusSq = sphereRadius * sphereRadius;
}

void SCollisionSphere::calcBoundingBox(CBoundingBox3D& box, float t, float vx, float vy, float vz) const
{
    emptyBox(box);
    box.add(centre);
    // A zero or negative t gives the bounds at rest; the velocity is then ignored.
    if (t > 0.0f) {
        box.add(centre + CVector(vx, vy, vz) * t);
    }
    box.expand(kPrimitiveBoundMargin + radius);
}

void SCollisionSphere::instance(const SCollisionSphere& src, const CVector& P, const CMatrix& R)
{
    centre = intoFrame(src.centre, P, R);
    radius = src.radius;
    radiusSq = src.radiusSq;
}

// Particle ----------------------------------------------------------------------------------------

void SCollisionParticle::setup(const CVector& startPosition, const CVector& startVelocity,
                               const CVector& constantAcceleration)
{
    position = startPosition;
    velocity = startVelocity;
    acceleration = constantAcceleration;
}

// The path is a parabola on each axis, so its two end points do not always bound it. The loop
// looks for a turning point inside the time span and widens the box to reach it.
void SCollisionParticle::calcBoundingBox(CBoundingBox3D& box, float t) const
{
    emptyBox(box);
    box.add(position);
    box.add(position + velocity * t + acceleration * (0.5f * t * t));
    for (int a = 0; a < 3; ++a) {
        const float v = velocity[a];
        const float acc = acceleration[a];
        // Only a velocity and acceleration of opposite sign can turn the motion round. Passing
        // this test also means acc is not zero, which the division below depends on.
        if (v * acc >= 0.0f) {
            continue;
        }
        const float s = -v / acc;
        if (s <= 0.0f || s >= t) {
            continue;
        }
        // With position 0, velocity 4, acceleration -10 and t = 1, the end points are 0 and -1.
        // The turn comes at s = 0.4, where the position is 1.6 - 0.8 = 0.8, so the maximum rises
        // from 0 to 0.8.
        const float apex = position[a] + v * s + 0.5f * acc * s * s;
        if (apex < box.min[a]) {
            box.min[a] = apex;
        } else if (apex > box.max[a]) {
            box.max[a] = apex;
        }
    }
}

void SCollisionParticle::instance(const SCollisionParticle& src, const CVector& P, const CMatrix& R)
{
    position = intoFrame(src.position, P, R);
    velocity = R.transformTransposed(src.velocity);
    acceleration = R.transformTransposed(src.acceleration);
}

// Box ---------------------------------------------------------------------------------------------

void getBoxVertex(float& x, float& y, float& z, const SBaseBox& box, int k)
{
    CVector p = box.centre;
    for (int a = 0; a < 3; ++a) {
        // Bit a of k picks the side on axis a. Corner 5, binary 101, lies on the positive side of
        // axes 0 and 2 and on the negative side of axis 1.
        const float signedExtent = (k & (1 << a)) != 0 ? box.axes[a].extent : -box.axes[a].extent;
        p += box.axes[a].dir * signedExtent;
    }
    x = p.x;
    y = p.y;
    z = p.z;
}

void SCollisionBox::setupODE(const float* position, const float* rotation, const float* lengths)
{
    for (int a = 0; a < 3; ++a) {
        axes[a].dir = kernelColumn(rotation, a);
        // The lengths are full side lengths, whereas extent is measured from the centre to a face.
        axes[a].extent = lengths[a] * 0.5f;
    }
    centre = CVector(position[0], position[1], position[2]);
}

void SCollisionBox::computeVertices(float* out) const
{
    for (int k = 0; k < 8; ++k) {
        getBoxVertex(out[3 * k], out[3 * k + 1], out[3 * k + 2], *this, k);
    }
}

void SCollisionBox::calcBoundingBox(CBoundingBox3D& box) const
{
    float vertices[24];
    computeVertices(vertices);
    emptyBox(box);
    for (int k = 0; k < 8; ++k) {
        box.add(CVector(vertices[3 * k], vertices[3 * k + 1], vertices[3 * k + 2]));
    }
    box.expand(kPrimitiveBoundMargin);
}

void SCollisionBox::calcBoundingBox(CBoundingBox3D& box, float, float vx, float vy, float vz) const
{
    calcBoundingBox(box);
    const CVector v(vx, vy, vz);
    for (int a = 0; a < 3; ++a) {
        if (v[a] > 0.0f) {
            box.max[a] += v[a];
        } else {
            box.min[a] += v[a];
        }
    }
}

void SCollisionBox::instance(const SCollisionBox& src, const CVector& P, const CMatrix& R)
{
    // Only the centre is a point; the axes turn with the frame and the extents stay as they are.
    centre = intoFrame(src.centre, P, R);
    for (int a = 0; a < 3; ++a) {
        axes[a].dir = R.transformTransposed(src.axes[a].dir);
        axes[a].extent = src.axes[a].extent;
    }
}

// Returns 1 for a point outside, 0 for one within the tolerance of a face and -1 for one clearly
// inside. With the centre at zero and an extent of 1, a coordinate of 0.5 gives -1, 0.995 gives 0
// and 1.02 gives 1. The axis directions must be unit vectors for the extents to compare correctly.
int SCollisionBox::containsPoint(const CVector& p) const
{
    const float kTolerance = 0.01f;
    int result = -1;
    for (int a = 0; a < 3; ++a) {
        const float d = p.dotProduct(axes[a].dir);
        const float c = centre.dotProduct(axes[a].dir);
        const float e = axes[a].extent;
        if (d > c + e + kTolerance || d < c - e - kTolerance) {
            return 1;
        }
        if (d > c + e - kTolerance || d < c - e + kTolerance) {
            // No early return here, because a later axis may still place the point outside.
            result = 0;
        }
    }
    return result;
}

// Finds the face whose outward normal is most opposed to dir, so dot ends up zero or negative.
// Face 2a is the negative side of axis a and 2a + 1 the positive side. If dir points straight down
// axis 1, h is -1 there and the answer is face 3 with the axis itself as normal. A zero dir
// returns face 0 and leaves normal unwritten.
int SCollisionBox::mostParallelFace(const CVector& dir, float& dot, CVector* normal) const
{
    dot = 0.0f;
    int face = 0;
    for (int a = 0; a < 3; ++a) {
        const float h = dir.dotProduct(axes[a].dir);
        if (h < 0.0f) {
            if (h < dot) {
                dot = h;
                face = 2 * a + 1;
                if (normal != nullptr) {
                    *normal = axes[a].dir;
                }
            }
        } else if (-h < dot) {
            dot = -h;
            face = 2 * a;
            if (normal != nullptr) {
                *normal = -axes[a].dir;
            }
        }
    }
    return face;
}

// Capsule and cylinder ----------------------------------------------------------------------------

void SCollisionSidedTube::calcBoundingBox(CBoundingBox3D& box) const
{
    tubeBounds(*this, box, false, 0.0f, kZeroVector);
}

void SCollisionSidedTube::calcBoundingBox(CBoundingBox3D& box, float t, float vx, float vy, float vz) const
{
    tubeBounds(*this, box, true, t, CVector(vx, vy, vz));
}

void SCollisionSidedTube::instance(const SCollisionSidedTube& src, const CVector& P, const CMatrix& R)
{
    origin = intoFrame(src.origin, P, R);
    axis = R.transformTransposed(src.axis);
    axisDir = R.transformTransposed(src.axisDir);
    sideX = R.transformTransposed(src.sideX);
    sideY = R.transformTransposed(src.sideY);
    radius = src.radius;
    halfLength = src.halfLength;
    radiusSq = src.radiusSq;
}

void SCollisionCapsule::setupODE(const float* position, const float* rotation, float length, float capsuleRadius)
{
    // A capsule runs along the third rotation column, unlike the cylinder, which runs along the
    // second.
    setupTube(*this, position, rotation, 2, 0, 1, length, capsuleRadius);
}

void SCollisionCylinder::setupODE(const float* position, const float* rotation, float length, float cylinderRadius)
{
    setupTube(*this, position, rotation, 1, 0, 2, length, cylinderRadius);
}

// Convex hull -------------------------------------------------------------------------------------

void SCollisionConvexHull::constructorConvexHull()
{
    // Wipes the pointers without freeing anything, so it is meant for raw storage; calling it on a
    // hull that holds arrays would leak them.
    memset(static_cast<void*>(this), 0, sizeof *this);
}

void SCollisionConvexHull::destructorConvexHull()
{
    delete[] faces;
    faces = nullptr;
    faceCapacity = 0;
    facesReady = false;
    // Vertices lent by setupConvexHull stay with the caller; only those allocated by
    // instanceConvexHull are released. The face index and edge tables are never freed here.
    if (ownsVerts) {
        delete[] verts;
        verts = nullptr;
        ownsVerts = false;
    }
}

void SCollisionConvexHull::setupConvexHull(const CVector& centrePoint, CVector* vertices, int vertexCount,
                                           unsigned char (*faceVertices)[kHullFaceVertMax], int faceCount,
                                           SEdge* edgeList, int edgeCount)
{
    // A hull reused after instanceConvexHull still owns its old vertices, which must go before the
    // pointer is replaced.
    if (ownsVerts) {
        delete[] verts;
    }
    numVerts = vertexCount;
    numEdges = edgeCount;
    numFaces = faceCount;
    centre = centrePoint;
    verts = vertices;
    // The tables are borrowed, not copied, so the caller has to keep vertices, face indices and
    // edges alive as long as the hull uses them.
    faceVerts = faceVertices;
    edges = edgeList;
    ownsVerts = false;
    facesReady = false;
}

int SCollisionConvexHull::faceVertCount(int face) const
{
    int count = 0;
    // A face with fewer than kHullFaceVertMax corners ends at kHullNoVert. A full face has no
    // terminator, so the limit must be tested before the entry is read.
    while (count < kHullFaceVertMax && faceVerts[face][count] != kHullNoVert) {
        ++count;
    }
    return count;
}

// Computes a normal and plane distance for each face. The array is reused while it is large
// enough, so clearing facesReady costs a recalculation but not always an allocation.
void SCollisionConvexHull::setupConvexHullFaces() const
{
    if (numFaces > faceCapacity) {
        delete[] faces;
        faces = new SFace[numFaces];
        if (faces == nullptr) {
            GTFO_FROM(kPrimitiveSource, "SCollisionConvexHull::setupConvexHullFaces - Out of memory");
        }
        faceCapacity = numFaces;
    }
    for (int f = 0; f < numFaces; ++f) {
        SFace& face = faces[f];
        face.count = faceVertCount(f);
        CVector sum(0.0f, 0.0f, 0.0f);
        if (face.count == 0) {
            face.normal = sum;
            face.distance = 0.0f;
            continue;
        }
        const CVector& last = verts[faceVerts[f][face.count - 1]];
        CVector previous = last;
        for (int i = 0; i < face.count; ++i) {
            const CVector& current = verts[faceVerts[f][i]];
            // Summing the cross products of successive corners gives a vector of twice the face's
            // area along its normal, without relying on any single corner. The unit square (0,0),
            // (1,0), (1,1), (0,1) at z = 0 sums to (0,0,2). Corners running anticlockwise as seen
            // from outside give an outward normal.
            sum += previous.crossProduct(current);
            previous = current;
        }
        const float length = sum.length();
        if (length > 0.0f) {
            face.normal = sum * (1.0f / length);
            face.distance = face.normal.dotProduct(last);
        } else {
            face.normal = CVector(0.0f, 0.0f, 0.0f);
            face.distance = 0.0f;
        }
    }
    facesReady = true;
}

// Makes this hull a moved copy with vertices of its own, while the face and edge tables stay
// shared with src and must outlive both. The target must already be constructed, since ownsVerts
// decides whether old vertices are freed.
void SCollisionConvexHull::instanceConvexHull(const SCollisionConvexHull& src, const CVector& P, const CMatrix& R)
{
    CVector* vertices = new CVector[src.numVerts > 0 ? src.numVerts : 1];
    if (vertices == nullptr) {
        GTFO_FROM(kPrimitiveSource, "SCollisionConvexHull::instanceConvexHull - Out of memory");
    }
    // The new vertices and centre are worked out before the old array is deleted, so src may be
    // this same hull.
    for (int i = 0; i < src.numVerts; ++i) {
        vertices[i] = intoFrame(src.verts[i], P, R);
    }
    const CVector srcCentre = intoFrame(src.centre, P, R);
    if (ownsVerts) {
        delete[] verts;
    }
    numVerts = src.numVerts;
    numEdges = src.numEdges;
    numFaces = src.numFaces;
    faceVerts = src.faceVerts;
    edges = src.edges;
    verts = vertices;
    centre = srcCentre;
    ownsVerts = true;
    facesReady = false;
}

void SCollisionConvexHull::calcBoundingBox(CBoundingBox3D& box) const
{
    emptyBox(box);
    for (int i = 0; i < numVerts; ++i) {
        box.add(verts[i]);
    }
}

// Projects each vertex on the direction, which need not be a unit vector, and keeps the first of
// equal maxima. A hull without vertices yields -kCollideFloatMax here and +kCollideFloatMax from
// computeIntervalMinVert, an inverted interval, with index 0 in both cases.
float SCollisionConvexHull::computeIntervalMaxVert(float x, float y, float z, int& index) const
{
    const CVector d(x, y, z);
    float best = -kCollideFloatMax;
    index = 0;
    for (int i = 0; i < numVerts; ++i) {
        const float p = verts[i].dotProduct(d);
        if (i == 0 || p > best) {
            best = p;
            index = i;
        }
    }
    return best;
}

float SCollisionConvexHull::computeIntervalMinVert(float x, float y, float z, int& index) const
{
    // Negating the direction negates every projection exactly, so the first vertex is the same.
    return -computeIntervalMaxVert(-x, -y, -z, index);
}

// Picks the face with the most negative dot product against dir. When no face opposes dir, dot
// stays 0 and face 0 is reported together with its normal.
int SCollisionConvexHull::mostParallelFace(const CVector& dir, float& dot, CVector* normal) const
{
    ensureFaces();
    dot = 0.0f;
    int best = 0;
    for (int f = 0; f < numFaces; ++f) {
        const float d = faces[f].normal.dotProduct(dir);
        if (d < dot) {
            dot = d;
            best = f;
        }
    }
    if (normal != nullptr && numFaces > 0) {
        *normal = faces[best].normal;
    }
    return best;
}

// Visits every hull edge that ends at vertex, face by face, as (other end, edge vector from the
// previous to the current face vertex); the visit stops when the visitor answers true.
template <typename Visitor>
static void visitEdgesAtVertex(const SCollisionConvexHull& hull, u8 vertex, Visitor visit)
{
    // The edges are taken from the face loops, starting with the one that closes the loop from
    // last corner to first. An edge shared by two faces is therefore visited once for each, so
    // visitors must tolerate repeats.
    for (int f = 0; f < hull.numFaces; ++f) {
        const int count = hull.faceVertCount(f);
        if (count == 0) {
            continue;
        }
        u8 previous = hull.faceVerts[f][count - 1];
        for (int i = 0; i < count; ++i) {
            const u8 current = hull.faceVerts[f][i];
            if (previous == vertex || current == vertex) {
                const u8 other = previous == vertex ? current : previous;
                if (visit(other, hull.verts[current] - hull.verts[previous])) {
                    return;
                }
            }
            previous = current;
        }
    }
}

u8 SCollisionConvexHull::getEdgeVertPerp(u8 vertex, const CVector& dir, float& best) const
{
    best = 0.0f;
    u8 result = kHullNoVert;
    visitEdgesAtVertex(*this, vertex, [&](u8 other, const CVector& e) {
        const float lengthSq = e.lengthSq();
        if (lengthSq > 0.0f) {
            // The score is the squared length of dir times the squared sine of the angle to the
            // edge. A unit dir along x against the edge (0,2,0) scores 4 / 4 = 1, while a parallel
            // edge scores 0 and is never chosen, leaving kHullNoVert if there is no other.
            const float score = dir.crossProduct(e).lengthSq() / lengthSq;
            if (score > best) {
                best = score;
                result = other;
            }
        }
        return false;
    });
    return result;
}

u8 SCollisionConvexHull::findEdgeVert(u8 vertex, const CVector& dir) const
{
    const float kAlongSq = 0.999992f;
    const float dirSq = dir.lengthSq();
    u8 result = kHullNoVert;
    visitEdgesAtVertex(*this, vertex, [&](u8 other, const CVector& e) {
        const float along = e.dotProduct(dir);
        const float scale = e.lengthSq() * dirSq;
        // Compares the squared cosine, which avoids square roots and accepts an edge running
        // either way along dir. The limit of 0.999992 allows about 0.16 degrees of deviation. The
        // scale test keeps zero-length edges and a zero dir out of the division.
        if (scale > 0.0f && along * along / scale > kAlongSq) {
            result = other;
            return true;
        }
        return false;
    });
    return result;
}

u8 SCollisionConvexHull::findEdgeVert(u8 vertex, SEdge edge) const
{
    return findEdgeVert(vertex, verts[edge.second] - verts[edge.first]);
}

bool SCollisionConvexHull::faceHasVert(int face, int vertex) const
{
    const int count = faceVertCount(face);
    for (int i = 0; i < count; ++i) {
        if (faceVerts[face][i] == vertex) {
            return true;
        }
    }
    return false;
}

// Uses the same answers as the box test: 1 outside, 0 near a face plane, -1 inside. Being beyond a
// single plane is enough to be outside, which holds only for a convex shape with outward normals.
int SCollisionConvexHull::containsPointCH(const CVector* p) const
{
    ensureFaces();
    // The tolerance widens as the point moves away from the origin, since rounding error in the
    // dot product grows with it. At the origin it is 2e-4.
    float tolerance = 2.0f * (kCollideEpsilon * p->length() + 1e-4f);
    if (tolerance < 0.0f) {
        tolerance = 0.0f;
    }
    int result = -1;
    for (int f = 0; f < numFaces; ++f) {
        const float s = faces[f].normal.dotProduct(*p) - faces[f].distance;
        if (s > tolerance) {
            return 1;
        }
        if (s > -tolerance) {
            result = 0;
        }
    }
    return result;
}

bool SCollisionConvexHull::SFace::containsPointCH(const CVector* p, const unsigned char* vertexIndices,
                                                  const CVector* vertices) const
{
    const float kTolerance = 0.01f;
    // The point must lie near the face's plane before the edge tests mean anything, as those only
    // look sideways within the plane.
    if (fabsf(normal.dotProduct(*p) - distance) > kTolerance) {
        return false;
    }
    if (count == 0) {
        return true;
    }
    CVector previous = vertices[vertexIndices[count - 1]];
    for (int i = 0; i < count; ++i) {
        const CVector& current = vertices[vertexIndices[i]];
        const CVector e = current - previous;
        // The normal crossed with an edge points into the face when the corners run anticlockwise
        // about it: z crossed with an edge along x gives y. A point behind any edge is outside.
        // The edge is not normalised, so the slack in distance shrinks as the edge gets longer.
        if (normal.crossProduct(e).dotProduct(*p - current) < -kTolerance) {
            return false;
        }
        previous = current;
    }
    return true;
}

// Collide mesh ------------------------------------------------------------------------------------

SCollisionCollideMesh::SMeshSetup::SMeshSetup(const CBoundingBox3D& box)
    : verts(corners), numVerts(8), tris(kBoxSetupTris), numTris(12)
{
    // verts was pointed at these corners in the initialiser list, so filling them completes the
    // setup.
    for (int i = 0; i < 8; ++i) {
        corners[i] = box.corner(i);
    }
}

// Overwrites the array pointers without freeing them, so a mesh that already holds faces must go
// through reset instead. The kind stays unset until something assigns it, and calcBoundingBox
// stops fatally on an unset kind once there are faces.
void SCollisionCollideMesh::constructor()
{
    kind = kKindUnset;
    displacement.zero();
    vertexMean.zero();
    auxVector.zero();
    faceCount = 0;
    faceStarts = nullptr;
    faceEnds = nullptr;
}

void SCollisionCollideMesh::reset()
{
    delete[] faceStarts;
    delete[] faceEnds;
    constructor();
}

// Keeps the present arrays when they are big enough and the presence of end data already matches.
// Otherwise both are replaced and their contents lost, so callers must refill the faces
// afterwards.
void SCollisionCollideMesh::resize(int count, bool withEnds)
{
    if (count <= faceCount && faceStarts != nullptr && (faceEnds != nullptr) == withEnds) {
        return;
    }
    delete[] faceStarts;
    delete[] faceEnds;
    faceStarts = nullptr;
    faceEnds = nullptr;
    faceCount = 0;
    // At least one entry is allocated, so even an empty mesh has a non-null array that the reuse
    // test above can recognise.
    const int size = count > 0 ? count : 1;
    faceStarts = new SFaceStart[size];
    if (withEnds) {
        faceEnds = new SFaceEnd[size];
    }
    if (faceStarts == nullptr || (withEnds && faceEnds == nullptr)) {
        GTFO_FROM(kPrimitiveSource, "SCollisionCollideMesh::resize - Out of memory");
    }
    faceCount = count;
}

void SCollisionCollideMesh::copy(const SCollisionCollideMesh& src)
{
    kind = src.kind;
    displacement = src.displacement;
    vertexMean = src.vertexMean;
    auxVector = src.auxVector;
    // End data is allocated only for kKindMovingPerFace, the one kind whose faces carry their own
    // displacements.
    resize(src.faceCount, src.kind == kKindMovingPerFace);
    for (int i = 0; i < src.faceCount; ++i) {
        faceStarts[i] = src.faceStarts[i];
    }
    if (src.faceEnds != nullptr && faceEnds != nullptr) {
        for (int i = 0; i < src.faceCount; ++i) {
            faceEnds[i] = src.faceEnds[i];
        }
    }
}

// Writes the transformed triangles into faceStarts, which resize must already have made large
// enough for setup.numTris. Neither the kind nor the face boxes are set here.
void SCollisionCollideMesh::initStart(const SMeshSetup& setup, const CXForm& xform)
{
    vertexMean.zero();
    for (int i = 0; i < setup.numTris; ++i) {
        SFaceStart& face = faceStarts[i];
        CVector p[3];
        for (int k = 0; k < 3; ++k) {
            p[k] = setup.verts[setup.tris[i][k]] * xform;
            setTriRow(face.v, k, p[k]);
            vertexMean += p[k];
        }
        // Edge k runs from corner k to the next one, so the three close the loop, and the cross
        // product of the first two gives the normal.
        face.edge[0] = p[1] - p[0];
        face.edge[1] = p[2] - p[1];
        face.edge[2] = p[0] - p[2];
        CVector n = face.edge[0].crossProduct(face.edge[1]);
        collide_Normalize(n.x, n.y, n.z);
        setTriNormal(face.v, n);
    }
    if (faceCount > 0) {
        vertexMean *= 1.0f / (3.0f * static_cast<float>(faceCount));
    }
}

void SCollisionCollideMesh::instance(const SCollisionCollideMesh& src, const CVector& P, const CMatrix& R)
{
    kind = src.kind;
    displacement = R.transformTransposed(src.displacement);
    vertexMean = R.transformTransposed(src.vertexMean);
    auxVector = R.transformTransposed(src.auxVector);
    resize(src.faceCount, src.kind == kKindMovingPerFace);
    for (int i = 0; i < src.faceCount; ++i) {
        const SFaceStart& from = src.faceStarts[i];
        SFaceStart& face = faceStarts[i];
        CVector p[3];
        for (int k = 0; k < 3; ++k) {
            p[k] = intoFrame(from.vertex(k), P, R);
            setTriRow(face.v, k, p[k]);
        }
        // The stored normal is rotated rather than rebuilt, but the edges are taken from the moved
        // corners so that they match them exactly. Face boxes are not carried over;
        // calcBoundingBox has to compute them again in the new frame.
        setTriNormal(face.v, R.transformTransposed(from.normal()));
        face.edge[0] = p[1] - p[0];
        face.edge[1] = p[2] - p[1];
        face.edge[2] = p[0] - p[2];
    }
    if (src.faceEnds == nullptr || faceEnds == nullptr) {
        return;
    }
    for (int i = 0; i < src.faceCount; ++i) {
        const SFaceEnd& from = src.faceEnds[i];
        SFaceEnd& face = faceEnds[i];
        for (int k = 0; k < 3; ++k) {
            setTriRow(face.v, k, intoFrame(from.vertex(k), P, R));
            face.vertexDisplacement[k] = R.transformTransposed(from.vertexDisplacement[k]);
        }
        setTriNormal(face.v, R.transformTransposed(triNormal(from.v)));
        face.displacement = R.transformTransposed(from.displacement);
    }
}

// Besides the overall box, this refreshes the box stored in each face, using t only for the moving
// kinds.
void SCollisionCollideMesh::calcBoundingBox(CBoundingBox3D& box, float t) const
{
    emptyBox(box);
    if (faceCount <= 0 || faceStarts == nullptr) {
        return;
    }
    for (int i = 0; i < faceCount; ++i) {
        SFaceStart& face = faceStarts[i];
        switch (kind) {
        case kKindStatic:
            emptyBox(face.box);
            for (int k = 0; k < 3; ++k) {
                face.box.add(face.vertex(k));
            }
            face.box.expand(kPrimitiveBoundMargin);
            break;
        case kKindMoving:
            calcAABBLinear(face.box, i, t);
            break;
        case kKindMovingPerFace:
            calcAABBRotate(face.box, i, t);
            break;
        default:
            GTFO_FROM(kPrimitiveSource, "Unknown mesh type");
        }
        box.add(face.box);
    }
}

void SCollisionCollideMesh::calcAABBLinear(CBoundingBox3D& box, int face, float t) const
{
    if (faceCount <= 0 || faceStarts == nullptr) {
        return;
    }
    emptyBox(box);
    for (int k = 0; k < 3; ++k) {
        box.add(faceStarts[face].vertex(k));
    }
    for (int a = 0; a < 3; ++a) {
        const float move = t * displacement[a];
        // Only the side facing the motion is pushed out. With displacement (2,0,-1) and t = 0.5,
        // max x grows by 1 and min z drops by 0.5. The side is chosen from the displacement's sign
        // alone, so t must not be negative.
        if (displacement[a] > 0.0f) {
            box.max[a] += move;
        } else {
            box.min[a] += move;
        }
    }
    box.expand(kPrimitiveBoundMargin);
}

void SCollisionCollideMesh::calcAABBRotate(CBoundingBox3D& box, int face, float t) const
{
    if (faceStarts == nullptr || faceEnds == nullptr) {
        return;
    }
    emptyBox(box);
    for (int k = 0; k < 3; ++k) {
        const CVector p = faceStarts[face].vertex(k);
        box.add(p);
        // Each corner travels in a straight line, so boxing its start and its position at t covers
        // the whole path in between.
        box.add(p + faceEnds[face].vertexDisplacement[k] * t);
    }
    box.expand(kPrimitiveBoundMargin);
}

// Searches every corner for the one farthest along dir, which need not be normalised; the first of
// equal candidates wins. If there are no faces or a pointer is null, out is left as it was.
void SCollisionCollideMesh::getSupportPoint(float* out, const float* dir) const
{
    if (out == nullptr || dir == nullptr || faceCount <= 0 || faceStarts == nullptr) {
        return;
    }
    const CVector d(dir[0], dir[1], dir[2]);
    CVector best = faceStarts[0].vertex(0);
    float bestDot = best.dotProduct(d);
    for (int i = 0; i < faceCount; ++i) {
        for (int k = 0; k < 3; ++k) {
            const CVector p = faceStarts[i].vertex(k);
            const float dot = p.dotProduct(d);
            if (dot > bestDot) {
                bestDot = dot;
                best = p;
            }
        }
    }
    out[0] = best.x;
    out[1] = best.y;
    out[2] = best.z;
}

// Places a face at time t of its motion. Only kKindMovingPerFace uses face data, either one
// displacement per corner or one for the whole face; other kinds use the mesh's own. A corner at
// (1,0,0) moving by (0,0,4) is at (1,0,1) when t is 0.25.
void SCollisionCollideMesh::interpolateTri(SCollisionTri& out, int face, float t, bool perVertex) const
{
    const SFaceStart& from = faceStarts[face];
    for (int k = 0; k < 3; ++k) {
        CVector move = displacement;
        if (kind == kKindMovingPerFace) {
            move = perVertex ? faceEnds[face].vertexDisplacement[k] : faceEnds[face].displacement;
        }
        out.setVertex(k, from.vertex(k) + move * t);
    }
    // Corners moving by different amounts can tilt the triangle, so the starting normal cannot be
    // reused.
    out.computeNormal();
}

// Works backwards from the end positions, so t = 0 gives the end pose and larger values move
// towards the start. It needs the face ends whatever the kind, hence the fatal stop without them.
void SCollisionCollideMesh::backInterpolateTri(SCollisionTri& out, int face, float t, bool perVertex) const
{
    if (faceEnds == nullptr) {
        GTFO_FROM(kPrimitiveSource, "SCollisionCollideMesh::backInterpolateTri - no face ends");
    }
    const SFaceEnd& from = faceEnds[face];
    for (int k = 0; k < 3; ++k) {
        CVector move = displacement;
        if (kind == kKindMovingPerFace) {
            move = perVertex ? from.vertexDisplacement[k] : from.displacement;
        }
        out.setVertex(k, from.vertex(k) - move * t);
    }
    out.computeNormal();
}

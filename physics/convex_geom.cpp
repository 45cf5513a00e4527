/*
 * Builds a convex hull geom from a triangle mesh, keeps its world-space copy up to date, computes
 * mass properties and collides the hull with other shapes. setParams merges triangles into faces,
 * sorts the outline edges into classes of parallel edges, chains each face's vertices and then
 * searches for a centre. computeAABB writes the world vertices and centre that GeomConvexGetParams
 * hands out, so it has to run after a change of pose and before another hull is tested against
 * this one. The colliders share one path: set up a query from the first geom, run the second
 * shape's test and copy the results out. The mass functions work on the raw mesh and need no geom.
 */
#include "physics/convex_geom.h"

#include "collision/collision_info.h"
#include "foundation/core/fatal.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/memory/scratch_memory.h"
#include "physics/cylinder_geom.h"
#include "physics/mass.h"
#include "physics/shapes.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

typedef SCollisionConvexHull::SEdge SEdge;
typedef SCollisionConvexHull::SFace SFace;

// Normals or directions whose dot product is above this count as the same.
const float kSameDirection = 0.9999920129776001f;
// A face corner whose edges are nearly this parallel is reported.
const float kColinearCos = 0.999991774559021f;
const float kDegreesPerRadian = 57.2957763671875f;
// The centre search.
const int kCentreRounds = 5000;
// Two normals count as opposite within about 2.6 degrees.
const float kOppositeFaces = -0.999f;
// Distances that differ by no more than this count as equal in the search.
const float kCentreSlack = 0.01f;
const float kThirdFaceStepMin = 0.005f;
const float kThirdFaceStepMax = 0.01f;
// A triangle this close to degenerate adds nothing to the mass integrals.
const float kDegenerateTriangle = 1.1920929e-7f;
// The kernel's hull queries run with the purpose of its level collisions.
const int kConvexQueryPurpose = 10;
const char* const kMassCountMessage = "Non-Positive vertex or face count in mesh mass calculation";

// The boundary of one face while triangles are merged into it.
struct SFaceEdgeData {
    // The edges stand in the order they were added, not in order around the face;
    // dxConvexAddFaceVerts sorts that out.
    int count;
    SEdge edges[kConvexMaxFaceEdges];
};

// One class of parallel edges.
struct SParEdges {
    // Unit mean of the members' directions, each turned to agree with the class. It shifts a
    // little as members join.
    CVector dir;
    int count;
    SEdge members[kConvexMaxClassMembers];
};

// The creation's working records; they live on setParams' stack.
struct SBuildRecords {
    SFace faces[kConvexMaxFaces];
    SFaceEdgeData faceEdges[kConvexMaxFaces];
    SParEdges classes[kConvexMaxEdgeClasses];
    // The first edge met in each class stands for the whole class; this array is what the finished
    // hull keeps.
    SEdge classEdges[kConvexMaxEdgeClasses];
};

// Where a mesh beyond the limits is refused: the message names the limit.
struct SRefusal {
    char* message;
    bool* error;

    // Returns false so that a caller can report and fail in one statement. The format must take
    // exactly one int.
    bool refuse(const char* format, int value)
    {
        snprintf(message, kConvexMessageSize, format, value);
        *error = true;
        return false;
    }
};

CVector vertexAt(const float* vertices, int i)
{
    return CVector(vertices[3 * i], vertices[3 * i + 1], vertices[3 * i + 2]);
}

bool sameEdge(SEdge a, SEdge b)
{
    // The direction is ignored because two neighbouring triangles run through their common edge in
    // opposite senses.
    return (a.first == b.first && a.second == b.second) || (a.first == b.second && a.second == b.first);
}

CVector normalisedOrZero(const CVector& v)
{
    const float length = v.length();
    // A zero vector stays zero instead of being divided by its length.
    return length > 0.0f ? v * (1.0f / length) : CVector(0.0f, 0.0f, 0.0f);
}

// Adds one triangle to the face with its normal, or opens a new face for it. Comparing normals is
// enough without comparing distances, because a convex hull has just one plane for each outward
// direction.
bool dxConvexAddTri(const unsigned short* triangle, const CVector* vertices, SFace* faces, SFaceEdgeData* faceEdges,
                    int& faceCount, SRefusal& refusal)
{
    // Narrowing to a byte loses nothing: setParams has already refused indices outside the vertex
    // count.
    const u8 i0 = static_cast<u8>(triangle[0]);
    const u8 i1 = static_cast<u8>(triangle[1]);
    const u8 i2 = static_cast<u8>(triangle[2]);
    const SEdge edges[3] = {{i0, i1}, {i1, i2}, {i2, i0}};
    const CVector& p0 = vertices[i0];
    const CVector& p1 = vertices[i1];
    const CVector& p2 = vertices[i2];
    CVector n = (p1 - p0).crossProduct(p2 - p1);
    n = n * (1.0f / n.length());
    int f = 0;
    // The limit is about 0.23 degrees, measured against the face's first triangle. Later triangles
    // do not change the stored normal or distance, so a face cannot drift as it grows.
    while (f < faceCount && faces[f].normal.dotProduct(n) <= kSameDirection) {
        ++f;
    }
    if (f == faceCount) {
        if (faceCount == kConvexMaxFaces) {
            return refusal.refuse("dxConvex::setParams - ConvexHull has more than %d face planes", kConvexMaxFaces);
        }
        faces[f].normal = n;
        faces[f].distance = n.dotProduct(p0);
        // The corner count is unknown until the outline is chained, so it starts at 0.
        faces[f].count = 0;
        faceEdges[f].count = 3;
        for (int k = 0; k < 3; ++k) {
            faceEdges[f].edges[k] = edges[k];
        }
        ++faceCount;
        return true;
    }
    // Edges shared by coplanar triangles cancel, so the list keeps the face's outline.
    SFaceEdgeData& data = faceEdges[f];
    // For a square cut into (0,1,2) and (0,2,3), the list holds 01, 12, 20 after the first
    // triangle. Edge 02 of the second removes 20, then 23 and 30 are added, leaving the four
    // sides.
    for (const SEdge& edge : edges) {
        int i = 0;
        while (i < data.count && !sameEdge(data.edges[i], edge)) {
            ++i;
        }
        if (i < data.count) {
            for (int j = i + 1; j < data.count; ++j) {
                data.edges[j - 1] = data.edges[j];
            }
            // The limit applies to the outline as it stands during merging, so a face can be
            // refused even if later triangles would have shortened it.
            --data.count;
        } else if (data.count == kConvexMaxFaceEdges) {
            return refusal.refuse("dxConvex::setParams - ConvexHull has more than %d edges on a face",
                                  kConvexMaxFaceEdges);
        } else {
            data.edges[data.count++] = edge;
        }
    }
    return true;
}

// Files an edge under the first class with a nearly parallel direction, or opens a new class. An
// edge between two faces arrives once from each, so a repeat is accepted without being counted
// again.
bool dxConvexAddEdge(SEdge edge, const CVector* vertices, SEdge* classEdges, SParEdges* classes, int& classCount,
                     SRefusal& refusal)
{
    CVector d = normalisedOrZero(vertices[edge.second] - vertices[edge.first]);
    int j = 0;
    for (; j < classCount; ++j) {
        if (sameEdge(classEdges[j], edge)) {
            return true;
        }
        const float dot = classes[j].dir.dotProduct(d);
        if (fabsf(dot) > kSameDirection) {
            // Opposite directions are parallel too. Turning the new one round keeps it from
            // cancelling the class's mean.
            if (dot < 0.0f) {
                d = -d;
            }
            break;
        }
    }
    if (j == classCount) {
        if (classCount == kConvexMaxEdgeClasses) {
            return refusal.refuse("dxConvex::setParams - ConvexHull has more than %d edge directions",
                                  kConvexMaxEdgeClasses);
        }
        classEdges[j] = edge;
        classes[j].dir = d;
        classes[j].count = 0;
        ++classCount;
    }
    SParEdges& parallel = classes[j];
    for (int m = 0; m < parallel.count; ++m) {
        if (sameEdge(parallel.members[m], edge)) {
            return true;
        }
    }
    if (parallel.count == kConvexMaxClassMembers) {
        return refusal.refuse("dxConvex::setParams - ConvexHull has more than %d edges in one direction",
                              kConvexMaxClassMembers);
    }
    // Running mean: with three members the old direction weighs 3 and the new edge 1. For a new
    // class the count is 0, so the result is the edge's own direction.
    parallel.dir = normalisedOrZero(parallel.dir * static_cast<float>(parallel.count) + d);
    parallel.members[parallel.count++] = edge;
    return true;
}

// Chains the face's boundary edges into its vertex list.
bool dxConvexAddFaceVerts(const SFaceEdgeData& data, unsigned char* faceVerts, int& vertexCount, SRefusal& refusal)
{
    if (data.count > kHullFaceVertMax) {
        return refusal.refuse("dxConvex::setParams - ConvexHull has more than %d vertices on a face",
                              kHullFaceVertMax);
    }
    // An outline that does not close leaves the rest of the list ended.
    memset(faceVerts, kHullNoVert, kHullFaceVertMax);
    // The first edge gives two vertices and each pass below adds one, so count - 2 passes are
    // enough and the closing edge is not stored. Edges 01, 12, 23, 30 give 0, 1, then 2, then 3.
    faceVerts[0] = data.edges[0].first;
    faceVerts[1] = data.edges[0].second;
    int chained = 2;
    for (int k = 0; k < data.count - 2; ++k) {
        const u8 end = faceVerts[chained - 1];
        for (int e = 1; e < data.count; ++e) {
            // Matching on the first vertex relies on the mesh's triangles all being wound the same
            // way. When no edge continues the chain, later passes find none either and the end
            // markers stay.
            if (data.edges[e].first == end) {
                faceVerts[chained++] = data.edges[e].second;
                break;
            }
        }
    }
    // This is the number of outline edges; for an outline that does not close, loopLength gives
    // the shorter true length.
    vertexCount = data.count;
    return true;
}

int loopLength(const unsigned char* loop)
{
    int length = 0;
    while (length < kHullFaceVertMax && loop[length] != kHullNoVert) {
        ++length;
    }
    return length;
}

// Reports the last corner of the face whose two edges are nearly co-linear.
void checkCorners(const unsigned char* loop, int count, const CVector* vertices, char* message, bool* error)
{
    for (int i = 0; i < count; ++i) {
        // Adding count before the remainder keeps the index of the previous vertex from going
        // negative at the first corner.
        const CVector& b = vertices[loop[(i + count - 1) % count]];
        const CVector& a = vertices[loop[i]];
        const CVector& v = vertices[loop[(i + 1) % count]];
        const CVector e1 = a - b;
        const CVector e2 = v - a;
        const float dot = fabsf(e1.dotProduct(e2));
        const float lengths = sqrtf(e1.lengthSq() * e2.lengthSq());
        // The comparison is strict, so a zero-length edge gives 0 > 0 and is not reported, and the
        // division below has a divisor above zero.
        if (dot > kColinearCos * lengths) {
            const float limit = 180.0f - kDegreesPerRadian * acosf(kSameDirection);
            // Rounding can push the ratio slightly above 1, where acosf would return NaN. A
            // perfectly straight corner reports 180 degrees.
            const float found = 180.0f - kDegreesPerRadian * acosf(fminf(dot / lengths, 1.0f));
            snprintf(message, kConvexMessageSize,
                     "Two edges are nearly co-linear, must be less than %6.2f deg, is %6.2f\n", limit, found);
            *error = true;
        }
    }
}

float faceDistance(const SFace& face, const CVector& c)
{
    // Positive while the point lies on the inner side of the face, since the normals point
    // outwards.
    return face.distance - face.normal.dotProduct(c);
}

// The nearest face to c among those the filter lets through: -1 when there is none.
template <class Filter>
int nearestFace(const SFace* faces, int count, const CVector& c, Filter accept)
{
    int best = -1;
    float bestDistance = 0.0f;
    for (int f = 0; f < count; ++f) {
        if (!accept(f)) {
            continue;
        }
        const float d = faceDistance(faces[f], c);
        // On equal distances the lower index wins, which keeps the search repeatable.
        if (best < 0 || d < bestDistance) {
            best = f;
            bestDistance = d;
        }
    }
    return best;
}

float nearestFaceDistance(const SFace* faces, int count, const CVector& c)
{
    float nearest = faceDistance(faces[0], c);
    for (int f = 1; f < count; ++f) {
        nearest = fminf(nearest, faceDistance(faces[f], c));
    }
    return nearest;
}

// Moves the centre away from the nearest faces until it sits between opposite ones, or between
// three that close around it; the hull's tunnelling radius is the nearest face's distance from there.
void dxConvexFindCenter(dxConvex& convex, const SFace* faces)
{
    // setParams must have stored the face count already, and it must be at least 1 because the
    // nearest face is used unchecked. The search starts from the mesh's own origin.
    const int count = convex.faceCount;
    CVector c(0.0f, 0.0f, 0.0f);
    CVector lastStep(0.0f, 0.0f, 0.0f);
    for (int round = 0; round < kCentreRounds; ++round) {
        const int a = nearestFace(faces, count, c, [](int) { return true; });
        const CVector& nA = faces[a].normal;
        // The partner must face against the nearest face at least slightly, so it can never be
        // that face itself. If no face does, the mesh is open on that side and the search stops.
        const int b = nearestFace(faces, count, c, [&](int f) { return faces[f].normal.dotProduct(nA) < 0.0f; });
        if (b < 0) {
            break;
        }
        const CVector& nB = faces[b].normal;
        const float dA = faceDistance(faces[a], c);
        const float diff = faceDistance(faces[b], c) - dA;
        if (nA.dotProduct(nB) < kOppositeFaces) {
            // Half the difference evens the two out: at distances 1 and 3 the centre moves 1 away
            // from the nearer face and both become 2.
            c = c - nA * (0.5f * diff);
            break;
        }
        // The faces are not opposite, so the same step evens them out only roughly and the next
        // round looks again.
        if (diff > kCentreSlack) {
            c = c - nA * (0.5f * diff);
            continue;
        }
        // The two nearest faces are now level within the slack, so a third one decides whether the
        // centre can still gain room.
        const int third = nearestFace(faces, count, c, [&](int f) { return f != a && f != b; });
        if (third < 0) {
            break;
        }
        const float g = faceDistance(faces[third], c) - dA;
        const CVector m = normalisedOrZero(nA + nB);
        // The third face leans the same way as the other two, so they do not enclose the centre.
        // It moves away from all three by 0.0025 to 0.005, small enough for the nearest faces to
        // be chosen afresh.
        if (m.dotProduct(faces[third].normal) > 0.0f) {
            const CVector m2 = normalisedOrZero(m + faces[third].normal);
            const float s = fminf(fmaxf(g, kThirdFaceStepMin), kThirdFaceStepMax);
            const CVector step = m2 * (0.5f * s);
            // The step would undo the last one.
            if (step.dotProduct(lastStep) == -(0.5f * s) * (0.5f * s)) {
                break;
            }
            c = c - step;
            lastStep = step;
            continue;
        }
        // The three faces close around the centre and are level within the slack, so no move would
        // gain much.
        if (g < kCentreSlack) {
            break;
        }
        c = c - m * (0.5f * g);
    }
    // Only the local centre is set; the world centre follows at the next computeAABB.
    convex.localCentre = c;
    // A flat or open mesh ends the search early; it still gets its distance at the final centre.
    convex.minDistOut = nearestFaceDistance(faces, count, c);
}

const dxConvex* convexOf(const dxGeom* geom)
{
    return static_cast<const dxConvex*>(geom);
}

// The amount is a density or a total mass, whichever the caller was given.
void checkMassCounts(float amount, int vertexCount, int triangleCount)
{
    if (amount <= 0.0f || vertexCount < 1 || triangleCount < 1) {
        GTFO("%s", kMassCountMessage);
    }
}

// Eberly's subexpressions of one coordinate of a triangle's vertices.
void subexpressions(float w0, float w1, float w2, float& f1, float& f2, float& f3, float& g0, float& g1, float& g2)
{
    // Sums of products of the three coordinates, built up so that each reuses the one before. For
    // 1, 2, 3 they are f1 = 6, f2 = 25, f3 = 90 and g = 32, 41, 52.
    const float temp0 = w0 + w1;
    f1 = temp0 + w2;
    const float temp1 = w0 * w0;
    const float temp2 = temp1 + w1 * temp0;
    f2 = temp2 + w2 * f1;
    f3 = w0 * temp1 + w1 * temp2 + w2 * f2;
    g0 = f2 + w0 * (f1 + w0);
    g1 = f2 + w1 * (f1 + w1);
    g2 = f2 + w2 * (f1 + w2);
}

// The centre of mass does not depend on the density, so it is left alone.
void scaleMass(Mass* mass, float factor)
{
    mass->mass *= factor;
    for (float& element : mass->inertia) {
        element *= factor;
    }
}

// The query's hull against a second hull's world data; no contact when any of it is missing.
void penetrateHullGeom(CCollisionInfo& query, const dxGeom* other)
{
    CVector* vertices = nullptr;
    int vertexCount = 0;
    unsigned char (*faces)[kHullFaceVertMax] = nullptr;
    int faceCount = 0;
    SEdge* edges = nullptr;
    int edgeCount = 0;
    CVector centre;
    GeomConvexGetParams(other, vertices, vertexCount, faces, faceCount, edges, edgeCount, centre);
    // A geom whose mesh was refused has null arrays and zero counts, so it ends here without a
    // contact.
    if (vertices == nullptr || faces == nullptr || edges == nullptr || vertexCount == 0 || faceCount == 0 ||
        edgeCount == 0) {
        return;
    }
    SCollisionConvexHull hull;
    hull.constructorConvexHull();
    hull.setupConvexHull(centre, vertices, vertexCount, faces, faceCount, edges, edgeCount);
    query.penetrateConvexHull(hull);
    hull.destructorConvexHull();
}

typedef void (*PenetrateOther)(CCollisionInfo& query, dxGeom* other);

int collideConvex(dxGeom* o1, dxGeom* o2, ContactGeom* contact, int skip, PenetrateOther penetrate)
{
    // The query object is placed in scratch memory, not on the stack. The return value is worked
    // out before the guard's destructor runs, so the results are read while the query still
    // exists.
    void* const block = pushScratchMemory(sizeof(CCollisionInfo));
    CCollisionInfo* const query = new (block) CCollisionInfo;
    CScratchLocalCleanupHelper<CCollisionInfo> guard(query, __FILE__, __LINE__);
    SCollisionResult results[kConvexMaxContacts];
    setupInfoConvex(*query, results, o1);
    penetrate(*query, o2);
    return processContactList(query, o1, o2, contact, skip, false);
}

void penetrateConvex(CCollisionInfo& query, dxGeom* other)
{
    penetrateHullGeom(query, other);
}

// A cylinder meets hulls as its prism, placed at the cylinder's pose first: the prism has no pose of
// its own.
void penetrateCylinder(CCollisionInfo& query, dxGeom* other)
{
    dxGeom* hull = nullptr;
    float radius = 0.0f;
    float length = 0.0f;
    GeomCylinderGetParams(other, &radius, &length, &hull);
    // The prism's world vertices are whatever its last placement wrote, so this must come before
    // the hull test reads them.
    static_cast<dxConvex*>(hull)->computeAABB(GeomGetRotation(other), GeomGetPosition(other));
    penetrateHullGeom(query, hull);
}

void penetrateCapsule(CCollisionInfo& query, dxGeom* other)
{
    float radius = 0.0f;
    float length = 0.0f;
    GeomCapsuleGetParams(other, &radius, &length);
    SCollisionCapsule capsule;
    capsule.setupODE(GeomGetPosition(other), GeomGetRotation(other), length, radius);
    query.penetrateCapsule(capsule);
}

void penetrateBox(CCollisionInfo& query, dxGeom* other)
{
    float lengths[4];
    GeomBoxGetLengths(other, lengths);
    SCollisionBox box;
    box.setupODE(GeomGetPosition(other), GeomGetRotation(other), lengths);
    query.penetrateBox(box);
}

void penetrateSphere(CCollisionInfo& query, dxGeom* other)
{
    SCollisionSphere sphere;
    sphere.setup(GeomGetPosition(other), GeomSphereGetRadius(other));
    query.penetrateSphere(sphere);
}

void penetratePlane(CCollisionInfo& query, dxGeom* other)
{
    float params[4];
    GeomPlaneGetParams(other, params);
    // The plane colliders all read a plane as n . x = d, and so does the hull's plane test.
    query.penetratePlane(params[0], params[1], params[2], params[3]);
}

}  // namespace

dxConvex::dxConvex(dxSpace* space)
    : dxGeom(space, true),
      localCentre(0.0f, 0.0f, 0.0f),
      worldCentre(0.0f, 0.0f, 0.0f),
      minDistOut(0.0f),
      localVerts(nullptr),
      worldVerts(nullptr),
      vertexCount(0),
      faces(nullptr),
      faceCount(0),
      edges(nullptr),
      edgeCount(0)
{
    geomClass = kGeomClassConvex;
}

dxConvex::~dxConvex()
{
    release();
}

// Faces and edges lie in the same block as the world vertices and must not be freed on their own.
// Since every pointer is reset, calling this twice or on an empty hull does nothing more.
void dxConvex::release()
{
    dlmalloc_free(localVerts);
    dlmalloc_free(worldVerts);
    localVerts = nullptr;
    worldVerts = nullptr;
    faces = nullptr;
    edges = nullptr;
    vertexCount = 0;
    faceCount = 0;
    edgeCount = 0;
    localCentre = CVector(0.0f, 0.0f, 0.0f);
    worldCentre = localCentre;
    minDistOut = 0.0f;
}

// Replaces the hull. The old one is released first, so a refused mesh leaves an empty hull, not
// the previous shape. The error flag is only ever set here, never cleared, so the caller must
// start it at false.
void dxConvex::setParams(const float* vertices, int count, const unsigned short (*triangles)[3], int triangleCount,
                         char* message, bool* error)
{
    release();
    SRefusal refusal = {message, error};
    // Indices are checked before anything is read through them.
    if (count < 0 || count > kConvexMaxVerts) {
        refusal.refuse("dxConvex::setParams - ConvexHull has %d verts, at most 256", count);
        return;
    }
    for (int t = 0; t < triangleCount; ++t) {
        for (int k = 0; k < 3; ++k) {
            if (triangles[t][k] >= count) {
                refusal.refuse("dxConvex::setParams - ConvexHull vertex index %d out of range", triangles[t][k]);
                return;
            }
            // This value marks the end of a short face list, so a face using it as a vertex would
            // be cut off there. A mesh may contain such a vertex as long as no triangle uses it.
            if (triangles[t][k] == kHullNoVert) {
                refusal.refuse("dxConvex::setParams - ConvexHull uses vertex %d, which ends a face's list",
                               kHullNoVert);
                return;
            }
        }
    }
    const size_t vertexBytes = sizeof(CVector) * static_cast<size_t>(count);
    localVerts = static_cast<CVector*>(dlmalloc_malloc(vertexBytes));
    if (localVerts == nullptr) {
        GTFO("dxConvex::setParams - Can't alloc %d verts", count);
    }
    for (int i = 0; i < count; ++i) {
        localVerts[i] = vertexAt(vertices, i);
    }

    SBuildRecords records;
    int faceTotal = 0;
    for (int t = 0; t < triangleCount; ++t) {
        // Failure can come halfway through building, so each refusal from here on releases what
        // was allocated.
        if (!dxConvexAddTri(triangles[t], localVerts, records.faces, records.faceEdges, faceTotal, refusal)) {
            release();
            return;
        }
    }
    if (faceTotal == 0) {
        GTFO("dxConvex::setParams - ConvexHull with no faces, and %d tri faces", triangleCount);
    }
    // Only outline edges are sorted, so the diagonals inside flat faces add no directions. A box
    // of 12 triangles yields 6 faces and 3 classes of 4 edges.
    int classCount = 0;
    for (int f = 0; f < faceTotal; ++f) {
        const SFaceEdgeData& data = records.faceEdges[f];
        for (int e = 0; e < data.count; ++e) {
            if (!dxConvexAddEdge(data.edges[e], localVerts, records.classEdges, records.classes, classCount,
                                 refusal)) {
                release();
                return;
            }
        }
    }
    // A solid has edges in at least three directions; fewer means the mesh is flat.
    if (classCount < 3) {
        GTFO("dxConvex::setParams - ConvexHull not at least 3 edges, %d edges", classCount);
    }

    // The 12 and the 2 must equal the sizes of CVector and SEdge, because the offsets and copies
    // below use sizeof. The vertices come first as they hold floats; the byte arrays behind them
    // need no alignment.
    const int blockBytes = count * 12 + faceTotal * kHullFaceVertMax + classCount * 2;
    u8* const block = static_cast<u8*>(dlmalloc_malloc(static_cast<size_t>(blockBytes)));
    if (block == nullptr) {
        GTFO("dxConvex::setParams - Can't alloc %d bytes", blockBytes);
    }
    worldVerts = reinterpret_cast<CVector*>(block);
    // The world vertices are zero until the first computeAABB places them.
    memset(worldVerts, 0, vertexBytes);
    faces = reinterpret_cast<unsigned char (*)[kHullFaceVertMax]>(block + vertexBytes);
    edges = reinterpret_cast<SEdge*>(block + vertexBytes + static_cast<size_t>(faceTotal) * kHullFaceVertMax);
    memcpy(edges, records.classEdges, sizeof(SEdge) * static_cast<size_t>(classCount));
    vertexCount = count;

    for (int f = 0; f < faceTotal; ++f) {
        if (!dxConvexAddFaceVerts(records.faceEdges[f], faces[f], records.faces[f].count, refusal)) {
            release();
            return;
        }
        // A nearly straight corner sets the error and message but does not stop the build, so the
        // hull is complete even with the flag raised.
        checkCorners(faces[f], loopLength(faces[f]), localVerts, message, error);
    }
    // The face count has to be stored before the centre search, which reads it from the geom.
    faceCount = faceTotal;
    edgeCount = classCount;
    dxConvexFindCenter(*this, records.faces);
}

void dxConvex::computeAABB()
{
    // A geom inside a transform has its pose brought up to date first, since the lines below read
    // it directly.
    if (transform != nullptr) {
        GeomTransformUpdate(this);
    }
    computeAABB(rotation, position);
}

void dxConvex::computeAABB(const float* R, const float* p)
{
    for (int axis = 0; axis < 3; ++axis) {
        // The bounds start at the geom's position, so they include that point even when the hull
        // lies away from it. An empty hull gets a box of zero size.
        aabb[2 * axis] = p[axis];
        aabb[2 * axis + 1] = p[axis];
    }
    // The rotation is stored as three rows of four floats, which is why indices 3 and 7 are
    // skipped.
    const auto place = [R, p](const CVector& v) {
        return CVector(R[0] * v.x + R[1] * v.y + R[2] * v.z + p[0], R[4] * v.x + R[5] * v.y + R[6] * v.z + p[1],
                       R[8] * v.x + R[9] * v.y + R[10] * v.z + p[2]);
    };
    for (int i = 0; i < vertexCount; ++i) {
        const CVector w = place(localVerts[i]);
        // Kept as well as measured: these are the vertices that the collision tests use.
        worldVerts[i] = w;
        const float coordinates[3] = {w.x, w.y, w.z};
        for (int axis = 0; axis < 3; ++axis) {
            aabb[2 * axis] = fminf(aabb[2 * axis], coordinates[axis]);
            aabb[2 * axis + 1] = fmaxf(aabb[2 * axis + 1], coordinates[axis]);
        }
    }
    worldCentre = place(localCentre);
}

// Moves the placed copy without recomputing it. The geom's position and bounding box are not
// touched, and the next computeAABB overwrites the shift.
void dxConvex::shiftWorld(const CVector& delta)
{
    worldCentre += delta;
    for (int i = 0; i < vertexCount; ++i) {
        worldVerts[i] += delta;
    }
}

// Takes the triangles as a flat list of three indices each. The geom is returned even when the
// mesh was refused, so the caller has to look at the error flag as well as the pointer.
dxGeom* CreateConvex(dxSpace* space, const float* vertices, int vertexCount, const unsigned short* triangles,
                     int triangleCount, char* message, bool* error)
{
    dxConvex* const convex = new (std::nothrow) dxConvex(space);
    if (convex == nullptr) {
        GTFO("dCreateConvex - Unable to allocate memory for geom");
    }
    convex->setParams(vertices, vertexCount, reinterpret_cast<const unsigned short (*)[3]>(triangles), triangleCount,
                      message, error);
    return convex;
}

// Hands out the hull's own arrays, not copies, so they are valid until the next setParams or the
// geom's end. The geom must be a convex one, as the cast does not check.
void GeomConvexGetParams(const dxGeom* geom, CVector*& vertices, int& vertexCount,
                         unsigned char (*&faces)[kHullFaceVertMax], int& faceCount, SEdge*& edges, int& edgeCount,
                         CVector& centre)
{
    const dxConvex* const convex = convexOf(geom);
    vertices = convex->worldVerts;
    vertexCount = convex->vertexCount;
    faces = convex->faces;
    faceCount = convex->faceCount;
    edges = convex->edges;
    edgeCount = convex->edgeCount;
    centre = convex->worldCentre;
}

void GeomConvexGetParamsLocal(const dxGeom* geom, CVector*& vertices, int& vertexCount,
                              unsigned char (*&faces)[kHullFaceVertMax], int& faceCount, SEdge*& edges, int& edgeCount,
                              CVector& centre)
{
    // Faces and edges are vertex indices and hold in either frame, so only the vertices and the
    // centre are exchanged.
    GeomConvexGetParams(geom, vertices, vertexCount, faces, faceCount, edges, edgeCount, centre);
    vertices = convexOf(geom)->localVerts;
    centre = convexOf(geom)->localCentre;
}

float GeomConvexMinDistOut(const dxGeom* geom)
{
    return convexOf(geom)->minDistOut;
}

namespace {

// 1, x, y, z, x^2, y^2, z^2, xy, yz, zx over the solid, by the divergence theorem per triangle;
// degenerate triangles are skipped.
void convexIntegrals(const float* vertices, const unsigned short* triangles, int triangleCount, double* integral)
{
    // The sums are kept in double and left without their divisors; the callers divide by 6, 24, 60
    // or 120.
    for (int k = 0; k < 10; ++k) {
        integral[k] = 0.0;
    }
    for (int t = 0; t < triangleCount; ++t) {
        const CVector p0 = vertexAt(vertices, triangles[3 * t]);
        const CVector p1 = vertexAt(vertices, triangles[3 * t + 1]);
        const CVector p2 = vertexAt(vertices, triangles[3 * t + 2]);
        const CVector e1 = p1 - p0;
        const CVector e2 = p2 - p0;
        const CVector d = e1.crossProduct(e2);
        // Compares the squared sine of the angle between two sides, so the size of the triangle
        // does not matter; the limit is about 0.02 degrees. A side of zero length is skipped as
        // well.
        if (d.lengthSq() <= kDegenerateTriangle * e1.lengthSq() * e2.lengthSq()) {
            continue;
        }
        float f1x, f2x, f3x, g0x, g1x, g2x;
        float f1y, f2y, f3y, g0y, g1y, g2y;
        float f1z, f2z, f3z, g0z, g1z, g2z;
        subexpressions(p0.x, p1.x, p2.x, f1x, f2x, f3x, g0x, g1x, g2x);
        subexpressions(p0.y, p1.y, p2.y, f1y, f2y, f3y, g0y, g1y, g2y);
        subexpressions(p0.z, p1.z, p2.z, f1z, f2z, f3z, g0z, g1z, g2z);
        // The cross product carries the winding: outward triangles give a positive volume, inward
        // ones a negative one.
        integral[0] += d.x * f1x;
        integral[1] += d.x * f2x;
        integral[2] += d.y * f2y;
        integral[3] += d.z * f2z;
        integral[4] += d.x * f3x;
        integral[5] += d.y * f3y;
        integral[6] += d.z * f3z;
        integral[7] += d.x * (p0.y * g0x + p1.y * g1x + p2.y * g2x);
        integral[8] += d.y * (p0.z * g0y + p1.z * g1y + p2.z * g2y);
        integral[9] += d.z * (p0.x * g0z + p1.x * g1z + p2.x * g2z);
    }
}

}  // namespace

float convexMeshVolume(const float* vertices, const unsigned short* triangles, int triangleCount)
{
    double integral[10];
    convexIntegrals(vertices, triangles, triangleCount, integral);
    // For the tetrahedron with corners at the origin and at 1 on each axis only the slanted face
    // adds to the sum, giving 1 and a volume of 1/6.
    return static_cast<float>(integral[0] / 6.0);
}

void massUniformDensityConvex(Mass* mass, const float* vertices, int vertexCount, const unsigned short* triangles,
                              int triangleCount)
{
    checkMassCounts(1.0f, vertexCount, triangleCount);
    double integral[10];
    convexIntegrals(vertices, triangles, triangleCount, integral);
    // At density 1 the volume is also the mass, which the two setters below rely on when they
    // scale.
    const float volume = static_cast<float>(integral[0] / 6.0);
    // The same tetrahedron gives 1/24 divided by 1/6, so 0.25 on each axis.
    const float cx = static_cast<float>(integral[1] / 24.0) / volume;
    const float cy = static_cast<float>(integral[2] / 24.0) / volume;
    const float cz = static_cast<float>(integral[3] / 24.0) / volume;
    const float xx = static_cast<float>(integral[4] / 60.0);
    const float yy = static_cast<float>(integral[5] / 60.0);
    const float zz = static_cast<float>(integral[6] / 60.0);
    const float xy = static_cast<float>(integral[7] / 120.0);
    const float yz = static_cast<float>(integral[8] / 120.0);
    const float zx = static_cast<float>(integral[9] / 120.0);
    MassSetZero(mass);
    mass->mass = volume;
    mass->centre[0] = cx;
    mass->centre[1] = cy;
    mass->centre[2] = cz;
    float* const I = mass->inertia;
    // The integrals are taken about the mesh's origin; subtracting volume times squared offset
    // moves the inertia to the centre of mass. For that tetrahedron it is 2/60 - 1/48 = 1/80.
    I[0] = yy + zz - volume * (cy * cy + cz * cz);
    I[5] = xx + zz - volume * (cx * cx + cz * cz);
    I[10] = xx + yy - volume * (cx * cx + cy * cy);
    // The products of inertia enter with a minus sign and are mirrored to keep the matrix
    // symmetric.
    I[1] = I[4] = -(xy - volume * cx * cy);
    I[6] = I[9] = -(yz - volume * cy * cz);
    I[2] = I[8] = -(zx - volume * cz * cx);
    checkMass(mass);
}

void MassSetConvex(Mass* mass, float density, const float* vertices, int vertexCount, const unsigned short* triangles,
                   int triangleCount)
{
    checkMassCounts(density, vertexCount, triangleCount);
    massUniformDensityConvex(mass, vertices, vertexCount, triangles, triangleCount);
    scaleMass(mass, density);
    checkMass(mass);
}

void MassSetConvexTotal(Mass* mass, float total, const float* vertices, int vertexCount,
                        const unsigned short* triangles, int triangleCount)
{
    checkMassCounts(total, vertexCount, triangleCount);
    massUniformDensityConvex(mass, vertices, vertexCount, triangles, triangleCount);
    const float unit = mass->mass;
    // The mass still equals the volume here, so a volume of 2 and a total of 50 scale everything
    // by 25.
    scaleMass(mass, total / unit);
    // Written again so that the mass is exactly the total asked for, free of rounding from the
    // multiplication.
    mass->mass = total;
    checkMass(mass);
}

// The query writes into the caller's array, which must hold kConvexMaxContacts entries and last
// until the results have been read.
bool setupInfoConvex(CCollisionInfo& query, SCollisionResult* results, dxGeom* geom)
{
    query.setupConvexHull(geom);
    query.setResultList(results, 0, kConvexMaxContacts);
    query.purpose = kConvexQueryPurpose;
    query.ignoreCount = -1;
    return true;
}

int processContactList(CCollisionInfo* query, dxGeom* /*o1*/, dxGeom* /*o2*/, ContactGeom* contact, int skip,
                       bool /*unused*/)
{
    const int count = query->getResultCount();
    const int considered = count < kConvexMaxContacts ? count : kConvexMaxContacts;
    int written = 0;
    // Invalid results are skipped and the output index advances only for valid ones, so the
    // contacts have no gaps. userIndex1 is not written and keeps the caller's value.
    for (int i = 0; i < considered; ++i) {
        const SCollisionResult& result = *query->getResult(i);
        if (!result.valid) {
            continue;
        }
        ContactGeom& out = *contactAt(contact, skip, written++);
        out.position[0] = result.point.x;
        out.position[1] = result.point.y;
        out.position[2] = result.point.z;
        out.normal[0] = result.normal.x;
        out.normal[1] = result.normal.y;
        out.normal[2] = result.normal.z;
        // Some tests record their overlap as a negative value.
        out.depth = fabsf(result.t);
        out.groundType = result.groundType;
        out.userIndex0 = result.userIndex0;
    }
    return written;
}

// Like the colliders below, this ignores the limit in the flags and may write up to
// kConvexMaxContacts records, so the caller must have room for that many.
int CollideConvexConvex(dxGeom* o1, dxGeom* o2, int /*flags*/, ContactGeom* contact, int skip)
{
    return collideConvex(o1, o2, contact, skip, penetrateConvex);
}

int CollideConvexCapsule(dxGeom* o1, dxGeom* o2, int /*flags*/, ContactGeom* contact, int skip)
{
    return collideConvex(o1, o2, contact, skip, penetrateCapsule);
}

int CollideConvexCylinder(dxGeom* o1, dxGeom* o2, int /*flags*/, ContactGeom* contact, int skip)
{
    return collideConvex(o1, o2, contact, skip, penetrateCylinder);
}

int CollideConvexBox(dxGeom* o1, dxGeom* o2, int /*flags*/, ContactGeom* contact, int skip)
{
    return collideConvex(o1, o2, contact, skip, penetrateBox);
}

int CollideConvexSphere(dxGeom* o1, dxGeom* o2, int /*flags*/, ContactGeom* contact, int skip)
{
    return collideConvex(o1, o2, contact, skip, penetrateSphere);
}

int CollideConvexPlane(dxGeom* o1, dxGeom* o2, int /*flags*/, ContactGeom* contact, int skip)
{
    return collideConvex(o1, o2, contact, skip, penetratePlane);
}

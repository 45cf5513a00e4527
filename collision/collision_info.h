// The one query object through which every collision question of the engine is asked. The issuer
// builds it on its stack (or the scratch stack), sets up one primitive, names the actors to leave
// out and hands it to the level, to an actor's collideWithMe hook, to a geom container or to the
// intersect operations; the tests write their hits into its result list.
//
// The words other parts of the engine use for the query's fields:
//
//   collision type, query kind             -> purpose
//   owner actor, querying actor            -> issuer
//   actor under test                       -> context.actor
//   one-sided                              -> isRay
//   test-water                             -> collideWithWater
//   skip-breaker-faces                     -> ignoreBreakableFaces
//   hit-attribute code, hit kind
//     (water 6, character 16)              -> userWord0 (of the context and of each result)
//   box-hit and trigger flags              -> userWord1
//   physics-contact flag                   -> velocitiesValid (of a notification)
//
// Construction zeroes every word of the context, so issuer words start at 0.
#pragma once

#include "collision/collision_primitives.h"
#include "foundation/math/bounding_box.h"
#include "foundation/math/vector.h"
#include "sdk/types.h"

#include <bit>

// The kind of query the camera's pushing sphere and its rays make.
constexpr int kCollisionPurposeCamera = 4;
// The kind of query every actor answers by default, with its bounding box.
constexpr int kCollisionPurposeBoundingBox = 7;

class CActor;
class CMatrix;
struct SAxisResult;
class CBoundingVolumeLeaf;
class CBoundingVolumeNode;
class CBoundingVolumeTree;
class CCollisionMesh;
class dxGeom;
struct SVertex;

enum ECollisionPrimitiveType {
    kPrimNone = 0,
    kPrimRay = 1,
    kPrimSphere = 2,
    kPrimMovingSphere = 3,
    kPrimParticle = 4,
    kPrimGatherTris = 5,
    kPrimMovingCylinder = 6,
    kPrimMovingTube = 7,
    kPrimMovingCapsule = 8,
    kPrimTree = 9,
    kPrimOrientedBox = 10,
    kPrimMovingOrientedBox = 11,
    kPrimMovingMesh = 12,
    kPrimKernelBox = 13,
    kPrimKernelSphere = 14,
    kPrimKernelCapsule = 15,
    kPrimKernelCylinder = 16,
    kPrimKernelMesh = 17,
    kPrimMovingBox = 18,
    kPrimMovingSphereAlt = 19,
    kPrimCapsule = 20,
    kPrimCylinder = 21,
    kPrimMesh = 22,
    kPrimConvexHull = 23,
    kPrimMovingMeshAlt = 24,
};

constexpr int kCollisionUserDataWords = 7;

// What is being tested right now; every recorded hit copies it into its leading fields.
struct SCollisionContext {
    // Indices to -1, the ground type to 0, pointers to null; the issuer words are left alone.
    void reset();
    // Every field, the issuer words included, to zero (indices and pointers as reset gives them).
    void clear();

    CActor* actor;
    int roomIndex;
    int userIndex0;
    u32 userData[kCollisionUserDataWords];
    int partIndex;
    int groundType;
    int userIndex1;
    u32 userWord0;
    int triIndex;
    u32 userWord1;
    CBoundingVolumeLeaf* leaf;
    dxGeom* geom;
};

// One hit.
struct SCollisionResult : SCollisionContext {
    SCollisionResult();
    void reset();

    CVector point;
    CVector normal;
    // A penetration measure of the recording test; the hit's time is the query's maxT.
    float t;
    const SCollisionTri* hitTri;
    int userIndex2;
    int userWord2;
    // Consumers skip results whose flag is false.
    bool valid;
    float rangeLow;
    float rangeHigh;
    SCollisionTri triCopy;
    u32 triCopyWord;
};

// One collision handed to an actor's collisionNotify and collision-response hooks.
struct SCollisionNotify : SCollisionResult {
    SCollisionNotify();
    // Resets the result part, then the notification's own fields.
    void reset();

    CActor* otherActor;
    int otherIndex0;
    int otherIndex1;
    u32 otherUserData[kCollisionUserDataWords];
    CVector ownVelocity;
    CVector otherPointVelocity;
    float otherInvMass;
    // The response scales the normal impulse by 1 plus this.
    float restitution;
    float reserved;
    bool velocitiesValid;
    bool applyResponse;
};

// The part of the query the physics kernel also uses.
struct SCollisionInfoODE {
    static constexpr float kNormalTol = 0.95f;

    SCollisionInfoODE();

    // Switches the type, creating or releasing mesh and hull storage.
    void setPrimitiveType(ECollisionPrimitiveType type);
    ECollisionPrimitiveType getPrimitiveType() const { return primitiveType; }
    // An owned list that is replaced is released.
    void setResultList(SCollisionResult* list, int count, int capacity);
    // The slot for the next hit, reset; a full list hands out its last slot again. Null, with nothing
    // written, without a list or with a capacity below 1.
    SCollisionResult* nextResult();
    SCollisionResult* getResult(int i) { return resultList + i; }
    const SCollisionResult* getResult(int i) const { return resultList + i; }
    int getResultCount() const { return resultCount; }
    // The kernel's contact test of its box, sphere, capsule, cylinder or hull against each triangle
    // whose bounds strictly overlap the query's box; the context's triangle index is left at the
    // last triangle tested.
    bool intersectTriListODE(const SCollisionTri* tris, int count);
    // The primitive of a kernel sphere, box, capsule or convex geom at its pose, its box the geom's bounds.
    // Neither the times nor the result list change: the caller sets them.
    void setupGeomODE(dxGeom* geom);
    // Records one contact of the kernel's penetration tests, keeping the list a small, well spread
    // set. 1 when it was recorded, merged or judged redundant; 0 when refused (a normal off unit
    // length, a point beyond the world's coordinates, or shallower than what it would replace).
    int createResult(float px, float py, float pz, float nx, float ny, float nz, float depth,
                     const SCollisionTri* triangle, float rangeLow, float rangeHigh, const char* label);
    // The sphere's overlap with a triangle it lies in front of, as a kernel contact.
    bool spherePenetrateTriangleODE(const SCollisionSphere& s, const SCollisionTri& triangle);
    // One contact midway between the closest points of the segments a0 + s d0 and b0 + t d1 when
    // their distance agrees with the depth; 0, recording nothing, when it does not.
    int chEdgeEdge(const CVector& a0, const CVector& d0, const CVector& b0, const CVector& d1, const CVector& normal,
                   float depth, const SCollisionTri* triangle);
    // The capsule's overlap with a triangle whose plane its axis middle lies in front of: contacts of
    // its wall and of its two end spheres, each shared edge and corner reported by one triangle only.
    bool capsulePenetrateTriangle(const SCollisionCapsule& c, const SCollisionTri& triangle);
    // The solid cylinder's overlap with a triangle, its contacts built by how it stands on it: a cap
    // resting on the triangle, the cylinder lying on its side, or the triangle's edges cutting it.
    bool cylinderPenetrateTriangle(const SCollisionCylinder& cyl, const SCollisionTri& triangle);
    // The box's overlap with a triangle whose plane its centre is not behind: the shallowest of
    // thirteen axes picks the builder (face on face, box edge, box corner, triangle edge, triangle
    // corner, crossing edges); contacts point the way the box leaves the triangle.
    bool boxPenetrateTriangle(const SCollisionBox& box, const SCollisionTri& triangle);
    // Box face face clipped by the triangle: each point behind the plane that the triangle owns, along
    // the triangle's normal at its own depth (at most maxDepth). False when the clip leaves nothing.
    bool boxClipFaceReportResults(const SCollisionBox& box, int face, const SCollisionTri& triangle,
                                  const CVector& axis, float maxDepth);
    // The hull's overlap with a triangle it lies in front of, every contact carrying the triangle.
    int convexHullPenetrateTriangle(const SCollisionConvexHull& hull, const SCollisionTri& triangle);
    // A hull face (its loop of count indices into vertices) clipped to the triangle: points cut at a
    // shared edge count only on a corner the triangle owns; each point at its own depth behind the
    // triangle's plane (one point at the mean for a very deep overlap). 0 when nothing remains.
    int clipFaceReportResults(const unsigned char* vertexIndices, int count, const CVector* vertices,
                              const SCollisionTri& triangle, const CVector& normal, float depth);
    // Triangle edge a-b clipped to the hull face's sides, each end at its own depth below the face
    // and reported only where the triangle owns it.
    int chClipEdgeReportResults(CVector a, CVector b, const SCollisionTri& triangle, int edge, int hullFace,
                                const SCollisionConvexHull& hull, const CVector& normal, float depth);
    // Segment a-b clipped to the triangle's sides, each owned end behind the plane at its own depth
    // (at most depth).
    int chClipEdgeReportResults(CVector a, CVector b, const SCollisionTri& triangle, const CVector& normal,
                                float depth);

    ECollisionPrimitiveType primitiveType;
    CBoundingBox3D sweptBox;
    union {
        SCollisionRay ray;
        SCollisionSphere sphere;
        SCollisionParticle particle;
        SCollisionBox box;
        SCollisionCapsule capsule;
        SCollisionCylinder cylinder;
        SCollisionConvexHull hull;
        SCollisionCollideMesh mesh;
    };
    bool hasMotionHint;
    float motionLength;
    float motionInvLength;
    float motionLengthSq;
    CVector motion;
    CVector motionDir;
    SCollisionResult* resultList;
    int resultCount;
    int resultCapacity;
    SCollisionContext context;
    bool ownsResultList;

private:
    // The capsule's wall against the triangle, by how the axis lies to its plane: 0 a contact was
    // made, 1 none (the end spheres still run), 2 the capsule cannot touch the triangle.
    int tubePenetrateTriangle_NonParallel(const SCollisionTube& tube, const SCollisionTri& triangle);
    int tubePenetrateTriangle_Parallel(const SCollisionTube& tube, const SCollisionTri& triangle);
    // An axis parallel to the plane running beside the triangle, against its unflagged edges. The
    // builders below also take the triangle the space triangle was made from: contacts name it.
    int tubePenetrateTriangleEdge_Parallel(const SCollisionTube& tube, const SSpaceTri& space,
                                           const SCollisionTri& triangle);
    // A sphere of the capsule whose squared distance to the triangle and closest-point weights are known.
    bool capsulePenetrateTriangle_SphereInternal(const float* centre, float radius, const SCollisionTri& triangle,
                                                 float distanceSq, float s, float t);
    // The cylinder's contact builders: a cap, the wall lying along the triangle, the triangle's edges.
    bool resultCylCap_Tri(const SCollisionCylinder& cyl, const SSpaceTri& space, const SCollisionTri& triangle);
    bool resultCylAxis_Tri(const SCollisionCylinder& cyl, const SSpaceTri& space, const SCollisionTri& triangle);
    bool resultClipTriToCyl(SAxisResult& axis, const SCollisionCylinder& cyl, const SSpaceTri& space,
                            const SCollisionTri& triangle);

    // One triangle of the kernel's list.
    bool penetrateTriangleODE(const SCollisionTri& triangle);
    // Writes a contact with the query's context into the slot; 0 for a slot outside the list.
    int writeContact(int slot, const CVector& point, const CVector& normal, float depth,
                     const SCollisionTri* triangle, float rangeLow, float rangeHigh);

    SCollisionInfoODE(const SCollisionInfoODE&) = delete;
    SCollisionInfoODE& operator=(const SCollisionInfoODE&) = delete;
};

constexpr int kCollisionIgnoreListSize = 12;
constexpr int kCollisionIgnoreTypesSize = 128;

// The box reject of the triangle tests: true when all three vertices lie on the outer side of one
// face of the box (the face itself counting as outside).
bool boxRejectsTri(const CBoundingBox3D& box, const SCollisionTri& triangle);

class CCollisionInfo : public SCollisionInfoODE {
public:
    static constexpr float kLengthTolSq = 1.0e-4f;
    static constexpr float kTimeOverlapRange = 1.0e-5f;
    // One unit in the last place above the float nearest 1e-6.
    static constexpr float kNearTolSq = std::bit_cast<float>(0x358637BEu);
    static const u16 kTri[3];
    // Bit n stands for type n: the types that own a mesh record, the type that owns a hull record.
    static constexpr u32 meshType = 0x01421C00u;
    static constexpr u32 convexHullType = 0x00800000u;
    static constexpr float kDefaultMaxT = 1.00001f;
    static constexpr float kDefaultMaxSideNormalSq = 1.01f;

    CCollisionInfo();
    // Releases an owned result list and any mesh or hull storage.
    ~CCollisionInfo();

    // The last of the three construction steps.
    void constructor();
    // Back to the default state; the way to reuse a query.
    void setDefaults();
    // The scratch-stack guard's clean-up.
    void cleanup() { setDefaults(); }
    // Everything but the primitive record and the result list.
    void copyCommon(const CCollisionInfo& src);
    CCollisionInfo& operator=(const CCollisionInfo& src);

    // A ray from start to end; hit times run from 0 at the start to 1 at the end.
    void setupRay(const CVector& start, const CVector& end);
    // A static sphere; its hit values are squared distances.
    void setupSphere(const CVector& centre, float radius);
    // A sphere moving by the displacement; hit times run from 0 to 1 along it, down to one inch of
    // travel back.
    void setupMovingSphere(const CVector& centre, float radius, const CVector& displacement);
    // The kernel's sphere at rest; its hit values are squared distances.
    void setupSphereODE(const float* centre, float radius);
    // The kernel's box, capsule and cylinder at rest, from a kernel position and rotation; the hint
    // form carries the box's expected motion into the frames it is instanced into.
    void setupBoxODE(const float* position, const float* rotation, const float* lengths);
    void setupBoxHintODE(const float* position, const float* rotation, const float* lengths, float hintX,
                         float hintY, float hintZ);
    void setupCapsuleODE(const float* position, const float* rotation, float length, float radius);
    void setupCylinderODE(const float* position, const float* rotation, float length, float radius);
    // The kernel convex geom's hull at its last placement, its box the geom's bounds; a geom without
    // vertices, faces or edges leaves the hull empty. Always true.
    bool setupConvexHull(dxGeom* geom);
    // A box placed by a position and rotation, as a mesh: at rest (every overlap accepted), or moving
    // by the displacement (a displacement too short to measure leaves it at rest).
    void setupOrientedBox(const CBoundingBox3D& localBox, const CVector& position, const CMatrix& rotation);
    void setupOrientedBox(const CBoundingBox3D& localBox, const CVector& position, const CMatrix& rotation,
                          const CVector& displacement);
    // A point under constant acceleration for the time tMax. Unlike the other set-ups it keeps the
    // results already held: issuers pass a fresh or reset query.
    void setupParticle(const CVector& position, const CVector& velocity, const CVector& acceleration, float tMax);
    // Writes this query, expressed in the frame of position P and rotation R, into out.
    void instance(const CVector& P, const CMatrix& R, CCollisionInfo* out) const;
    // Merges the hits of a query instanced from this one back, in world coordinates.
    void instanceRestore(const CVector& P, const CMatrix& R, const CCollisionInfo& local);
    // The query against a solid axis-aligned box; true when it recorded a hit (a kernel sphere only
    // answers whether it touches, recording nothing).
    bool intersectBox(const CBoundingBox3D& box);
    // The primitive's test against one triangle; false for the types without a single-triangle test.
    bool intersectTriangle(const SCollisionTri& triangle);
    // A triangle of three vertex positions, all its edges and corners its own.
    bool intersectTriangle(const SVertex& a, const SVertex& b, const SVertex& c);
    // True when the primitive cannot touch the box.
    bool trivialRejectBox(const CBoundingBox3D& box) const;
    // True when the primitive cannot touch the sphere (a ray up to its best hit so far, a moving
    // sphere over its whole motion); shapes without a sphere test always reject.
    bool trivialRejectSphere(const CVector& centre, float radius) const;
    // The ray's case of that test: true when the ray, up to its best hit so far, cannot reach the
    // sphere.
    bool trivialRejectSphereRay(const CVector& centre, float radius) const;
    // The primitive's test on each triangle in order (box-bounded types skip what lies outside their
    // box); the context's triangle index names the list entry while it is tested, -1 afterwards.
    bool intersectTriList(const SCollisionTri* tris, int count);
    // The query against a tree from its root, by the walk of its primitive type.
    bool intersectBVT(CBoundingVolumeNode* root);
    // The query against a model part's tree.
    bool intersectCollisionMesh(const CCollisionMesh* collisionMesh);
    // The query against a solid sphere, a solid capsule from a to b, and the wall of the cylinder
    // from a to b (without its end discs). True when a part was hit, even when a nearer hit kept
    // its place.
    bool intersectSphere(const CVector& centre, float radius);
    bool intersectCapsule(const CVector& a, const CVector& b, float radius);
    bool intersectCylinder(const CVector& a, const CVector& b, float radius);

    // The tests of rays, particles and spheres. Each records its hits and returns whether it did.
    bool rayIntersectTriangle(const SCollisionRay& r, const SCollisionTri& triangle);
    bool particleIntersectTriangle(const SCollisionParticle& p, const SCollisionTri& triangle);
    // The moving sphere against a triangle it approaches from the front.
    bool sphereSweepTriangle(const SCollisionSphere& s, const SCollisionTri& triangle);
    // The same after the pre-tests; approach is the motion along the triangle's normal (negative).
    bool sphereSweepTriangle_passedTrivialReject(const SCollisionSphere& s, const SCollisionTri& triangle,
                                                 float approach);
    // The moving sphere against a fixed tube wall and a fixed sphere.
    bool sphereSweepTube(const SBaseSphere& s, const SCollisionTube& tube);
    bool sphereSweepSphere(const SBaseSphere& s, const CVector& centre, float radius);
    // A ray against a tube wall; a ray starting inside the wall hits at once, facing back along it.
    bool rayIntersectTube(const SCollisionRay& r, const SCollisionTube& tube);
    // Overlaps at rest; each appends a result with its depth.
    bool spherePenetrateSphere(const SCollisionSphere& s, const CVector& centre, float radius);
    bool spherePenetrateCapsule(const SCollisionSphere& s, const CVector& a, const CVector& b, float radius);
    bool spherePenetrateTriangle(const SCollisionSphere& s, const SCollisionTri& triangle);
    // The query's tube moving against a fixed sphere and against the fixed tube from a to b (end
    // caps left out, parallel axes never meet).
    bool tubeSweepSphere(const SCollisionTube& tube, const SBaseSphere& s);
    bool tubeSweepTube(const SCollisionTube& tube, const CVector& a, const CVector& b, float radius);
    // The query's capsule (and its wall alone, for the tube) moving against a triangle it approaches
    // from the front: its wall against the flagged edges and corners; the capsule's end spheres too.
    bool capsuleSweepTriangle(const SCollisionCapsule& c, const SCollisionTri& triangle);
    bool cylinderSweepTriangle(const SCollisionCylinder& cyl, const SCollisionTri& triangle);
    // The box moving by the query's motion: swept contacts at the first time of contact, each with the
    // depth the rest of the motion would push in and the contact interval as its range; a box that
    // starts touching gets the overlap test's contacts.
    bool boxSweepTriangle(const SCollisionBox& box, const SCollisionTri& triangle);

    // The mesh tests against one level triangle. The static form keeps one result, for a mesh
    // triangle overlapping it, ranked by nearest-vertex distance (in maxT). The sweep keeps every
    // contact point at the first time of contact (maxT), merging points that coincide; true when it
    // found a nearer time or added results.
    bool meshIntersectTriangle(const SCollisionCollideMesh& mesh, const SCollisionTri& triangle);
    bool meshSweepTriangle(const SCollisionCollideMesh& mesh, const SCollisionTri& triangle);
    // Mesh triangle face against the level triangle over the motion: out receives the contact
    // points and meshSweepT the first-contact time; true for a contact before maxT by more than
    // kTimeOverlapRange.
    bool bisectmotion(const SCollisionCollideMesh& mesh, int face, const SEdgeTri& level, SCollidePointList& out);

    // The kernel's overlap tests of the query's convex hull (type 23) against a shape: true when a
    // contact was recorded. Other types answer false without a test. The plane is a x + b y + c z = d
    // with the solid where the left side is smaller.
    bool penetrateSphere(const SCollisionSphere& sphere);
    bool penetrateCapsule(const SCollisionCapsule& capsule);
    bool penetrateBox(const SCollisionBox& box);
    bool penetratePlane(float a, float b, float c, float d);
    bool penetrateConvexHull(const SCollisionConvexHull& other);

    using SCollisionInfoODE::chClipEdgeReportResults;

    // The hull tests behind them. Contacts point from the other shape toward the hull, with depths
    // never below 0; 1 when contacts were made or attempted, 0 when the shapes are apart.
    int convexHullPenetratePlane(const SCollisionConvexHull& hull, const CVector& normal, float distance);
    int convexHullPenetrateSphere(const SCollisionConvexHull& hull, const SCollisionSphere& sphere);
    int convexHullPenetrateCapsule(const SCollisionConvexHull& hull, const SCollisionCapsule& capsule);
    int convexHullPenetrateBox(const SCollisionConvexHull& hull, const SCollisionBox& box);
    // The query hull against another; the normal is the way this hull leaves the other.
    int convexHullPenetrateConvexHull(const SCollisionConvexHull& a, const SCollisionConvexHull& b);
    // Vertex of p inside face of q: one contact, or the faces or the edge at it clipped.
    int chVertVsFace(const SCollisionConvexHull& p, const SCollisionConvexHull& q, int vertex, int face,
                     const CVector& normal, const CVector& direction, float depth);
    // Face pFace of p clipped to the sides of face qFace of q, each point at its own depth below it.
    int chClipFaceReportResults(const SCollisionConvexHull& p, const SCollisionConvexHull& q, int pFace, int qFace,
                                const CVector& normal, float depth);
    // The ray's entry into the hull as a hit at maxT; a start inside the hull gets none.
    int rayIntersectConvexHull(const SCollisionRay& r, const SCollisionConvexHull& hull);
    // The collide mesh's tests. Their normals point from the mesh into the other shape. The sphere,
    // capsule and box forms record through the triangle tests and always return 0.
    int meshPenetrateTriangle(const SCollisionCollideMesh& mesh, const SCollisionTri& triangle);
    int meshPenetrateSphere(const SCollisionCollideMesh& mesh, const SCollisionSphere& sphere);
    int meshPenetrateBox(const SCollisionCollideMesh& mesh, const SCollisionBox& box);
    int meshPenetrateCapsule(const SCollisionCollideMesh& mesh, const SCollisionCapsule& capsule);
    int meshPenetratePlane(const SCollisionCollideMesh& mesh, float a, float b, float c, float d);
    // Whether the polytope search's witness lies inside the triangle, off the edges it shares.
    static bool witnessOnTriangle(const CVector& witness, const SCollisionTri& triangle);

    // Contacts of the segment a-b: at its point nearest the capsule's axis; clipped to the hull
    // face's sides, each end at its own depth below the face; clipped to box face boxFace's sides,
    // each end at its own depth inside that face.
    int chClipEdgeReportResults(CVector a, CVector b, const SCollisionCapsule& capsule, const CVector& normal,
                                float depth);
    int chClipEdgeReportResults(CVector a, CVector b, int hullFace, const SCollisionConvexHull& hull,
                                const CVector& normal, float depth);
    int chClipEdgeReportResults(CVector a, CVector b, const SCollisionBox& box, int boxFace, const CVector& normal,
                                float depth);
    // The hull face's polygon clipped to the box face's sides, each point at its own depth (one point at
    // the mean for a very deep overlap); 0 when fewer than three points remain.
    int chClipFaceReportResults(const SCollisionConvexHull& hull, const SCollisionBox& box, int hullFace, int boxFace,
                                const CVector& normal, float depth);

    // Forgets the results; a caller's list is not reset.
    void resetIntersectionResults();
    // Accepts t as the nearest value: empties the results and bounds the primitive up to t.
    void updateIntersectT(float t);

    // A 13th distinct actor stops fatally.
    void ignoreActor(const CActor* actor);
    // Appends a class name to the "|"-joined list; a list past 127 characters stops fatally.
    void ignoreActorType(const char* typeName);
    // Moves the last entry into the freed place.
    void removeIgnoredActor(const CActor* actor);
    bool areAllActorsIgnored() const { return ignoreCount < 0; }
    // Whether the query leaves the actor out (null counts as not ignored unless all are).
    bool isActorIgnored(const CActor* actor) const;

    // What the ignore lists ask of an actor, which lives above collision: whether it is of a class
    // the "|"-joined names match, and whether it takes part in collision at all. The entity side
    // registers the answers at start-up; unset, no actor matches a name and none is collidable.
    struct SActorHooks {
        bool (*isOfType)(const CActor* actor, const char* typeNames);
        bool (*isCollidable)(const CActor* actor);
    };
    static SActorHooks actorHooks;

    int purpose;
    CActor* issuer;
    bool isRay;
    bool stopAtFirstHit;
    bool skipLevelGeometry;
    bool collideWithWater;
    bool ignoreBreakableFaces;
    float maxSideNormalSq;
    SCollisionTri* gatherTris;
    int gatherCapacity;
    int gatherCount;
    float minT;
    const CBoundingVolumeTree* tree;
    float maxT;
    float meshSweepT;
    SCollisionResult nearestResult;
    const SCollisionTri* currentTri;
    int ignoreCount;
    const CActor* ignoreList[kCollisionIgnoreListSize];
    char ignoreTypes[kCollisionIgnoreTypesSize];

private:
    CCollisionInfo(const CCollisionInfo&) = delete;

    // The hit procedure's slot: the next result with the query's context copied in; a query without
    // a result list stops fatally with the message, naming the source.
    SCollisionResult* recordSlot(const char* source, const char* message);
    // Records the point at time t as a hit on the triangle when the triangle holds it.
    bool recordPointOnTriangle(float t, const CVector& point, const SCollisionTri& triangle);
    // Gathers one triangle of a type-5 query; true when it passes the sphere's reach.
    bool gatherTriangle(const SCollisionTri& triangle);
    // The primitive's triangle test without its pre-test.
    bool testTriangle(const SCollisionTri& triangle);
    // When the line from origin along direction meets the tube widened by extraRadius, the time
    // the sweeps accept (the way in, or the way out when the way in is before minT); false when
    // that time is outside [minT, 1] or not before maxT.
    bool tubeContactTime(const SCollisionTube& tube, float extraRadius, const CVector& origin,
                         const CVector& direction, float& t) const;
    // The sweep's point coinciding with the kept result: coplanar neighbours sharing the edge under
    // it drop the result; otherwise the result takes the best-facing pairing of level and mesh
    // triangle (moved: the mesh triangle at its contact time).
    void mergeSweepContact(SCollisionResult& kept, const SCollisionCollideMesh& mesh, int face,
                           const SCollisionTri& triangle, const SCollisionTri& moved, const CVector& normal);
    void buildBoxMesh(const CBoundingBox3D& localBox, const CVector& position, const CMatrix& rotation, int kind);
};

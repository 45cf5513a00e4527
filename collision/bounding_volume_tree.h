// Bounding-volume trees: boxes over the collision triangles of a room or of a model's collision mesh,
// two children to every inner node, loaded from one block of the set or model file into one memory
// block that never changes afterwards. Also the cache of tree leaves the physics kernel keeps per
// geom: a geom holds the index of its slot, and the slot remembers the leaves its box met last time.
#pragma once

#include "foundation/math/bounding_box.h"
#include "foundation/math/vector.h"
#include "sdk/types.h"

class CBoundingVolumeNode;
class CBoundingVolumeTree;
class CCollisionInfo;
class CCollisionPart;
class CDisplayList;
class CMatrix;
class CInStream;
class CPortalSet;
class CRoom;
class dxGeom;
struct SCollisionInfoODE;
struct SCollisionTri;
struct SDisplayListCallbackInfo;

struct SGeomData {
    // Null while the slot is free.
    dxGeom* owner;
    CBoundingBox3D box;
    s32 leafCount;
    CBoundingVolumeNode* leaves[8];
};

struct SGeomCache {
    static const int kSlotCount = 1024;
    static const int kMaxLeaves = 8;

    // Every slot free; geoms keep their indices, which then name slots they no longer own.
    void reset();
    // Stores a listing for the geom, taking the next slot (round robin) when it has none. A listing
    // of more than kMaxLeaves leaves is not cached, and the geom gives up its slot.
    void update(dxGeom* geom, const CBoundingBox3D& box, CBoundingVolumeNode* const* leaves, int n);

    s32 nextSlot;
    SGeomData slots[kSlotCount];
};

// A packed face: three 5-bit vertex indices, three edge flags (edge k runs from vertex k to vertex
// k + 1), three vertex flags and the index of the room's collision part that owns the face.
constexpr u32 kFaceVertexBits = 5;
constexpr u32 kFaceVertexMask = 0x1F;
constexpr u32 kFaceFlagShift = 15;
constexpr u32 kFaceFlagMask = 0x3F;
constexpr u32 kFacePartShift = 21;

inline u32 packFace(int v0, int v1, int v2, u32 flags, int part)
{
    return static_cast<u32>(v0) | static_cast<u32>(v1) << kFaceVertexBits | static_cast<u32>(v2) << (2 * kFaceVertexBits) |
           (flags & kFaceFlagMask) << kFaceFlagShift | static_cast<u32>(part) << kFacePartShift;
}

// What a ray walk carries down the tree: the whole segment, its inverse per axis (1e30 where the
// segment does not move) and the best time found so far, which starts at the query's maximum time.
struct SBvtRayInfo {
    CCollisionInfo* query;
    CVector origin;
    CVector displacement;
    CVector inverse;
    float bestTime;
};

// The moving-sphere walk's: the start centre as origin, its displacement, and the radius.
struct SBvtMovingSphereInfo {
    CCollisionInfo* query;
    CVector origin;
    CVector displacement;
    CVector inverse;
    float radius;
};

// The sphere walk's.
struct SBvtSphereInfo {
    CCollisionInfo* query;
    CVector centre;
    float radius;
};

class CBoundingVolumeLeaf {
public:
    static const int kMaxVertices = 32;
    static const int kMaxFaces = 16;

    int getVertexIndex(int face, int corner) const
    {
        return static_cast<int>(faces[face] >> (kFaceVertexBits * corner) & kFaceVertexMask);
    }
    // The face's corners, its unit normal (zero for a degenerate face) and its six flags.
    void getTri(int face, SCollisionTri& tri) const;
    int getPart(int face) const { return static_cast<int>(faces[face] >> kFacePartShift); }

    // Runs the query's triangle test on the faces the query keeps, then completes its hits with the
    // face index and the collision part's ground type, flags and breaker.
    bool intersectTriList(CCollisionInfo& query);
    // Whether the walks leave the face out, by the room's part rules and the damage mode; query may
    // be null.
    bool ignoreFace(int face, const CCollisionInfo* query) const;
    // The ray walk at this leaf: each kept face nearer than the best time becomes the walk's best hit
    // (the first one found ends the scan when the query stops at its first hit).
    void raytrace(SBvtRayInfo& info) const;
    // When the ray meets the face, in units of its displacement (the published Moller-Trumbore test,
    // one-sided for a one-sided query); 1e30 when it misses.
    float raytraceFace(int face, const SBvtRayInfo& info) const;

    s16 vertexCount;
    s16 faceCount;
    // Feet for a room, model space for a model.
    CVector* vertices;
    u32* faces;
};

class CBoundingVolumeNode {
public:
    // The room field of the nodes that join the rooms' trees into the set tree.
    static CRoom* const kSetNodeRoom;

    bool isSetNode() const { return room == kSetNodeRoom; }
    bool isLeaf() const { return child0 == nullptr && !isSetNode(); }

    // The walks of a collision query over the tree below this node. Each returns whether it hit.
    // The nearest kept face along origin + t * displacement with t below maxTime: one result.
    bool raytrace(CCollisionInfo& query, const CVector& origin, const CVector& displacement, float maxTime);
    bool intersectSphere(CCollisionInfo& query, const CVector& centre, float radius);
    bool intersectMovingSphere(CCollisionInfo& query, const CVector& centre, float radius, const CVector& displacement);
    bool intersectParticle(CCollisionInfo& query);
    bool intersectAABB(CCollisionInfo& query, const CBoundingBox3D& box);
    // This tree's faces that the query keeps against the boxes of a second tree placed by the target
    // below: every leaf of the second tree that a face overlaps is listed once, by the collision
    // part of its first face. False, listing nothing, without a target.
    bool intersectAIBVT(CCollisionInfo& query, const CBoundingVolumeTree* other);
    // Where the second tree of the tree-against-tree walk lies, and the caller's list of box indices
    // (count in and out); a list that would overflow stops with "Too many boxes". A null list
    // clears the target.
    static void setTreeQueryTarget(const CVector& position, const CMatrix& orientation, s32* boxes, int capacity,
                                   int* count);

    // Frees the geom's cache slot when it holds one; the geom destructor calls it.
    static void releaseGeom(dxGeom* geom);
    static void resetGeomCache();

    // --- The set tree: the rooms' trees linked under one root, so the physics kernel can search the
    // level without knowing which room an object is in. The room trees are linked in, never copied.
    static constexpr int kMaxLeafList = 400;
    // Builds the set tree over the set's rooms (the loaded level's by default), replacing any other.
    // The builders belong to the level and live with its set code; nothing in this layer calls them.
    static void buildSetBVT(const CPortalSet& set);
    static void buildSetBVT();
    // Frees the set nodes; the rooms keep their trees.
    static void freeSetBVT();
    // Fills this set node from the rooms of the set being built.
    void buildFromRoomListRecursive(const int* roomIndices, int count, int depth);
    // The leaves below this node whose boxes meet the box, appended to list (at most capacity, and
    // never more than kMaxLeafList; further ones are dropped); the end of the list. While geom names
    // a geom, its cache slot answers boxes that lie within the region it recorded.
    CBoundingVolumeNode** intersectAABBCreateTriListList(const CBoundingBox3D& box, CBoundingVolumeNode** list,
                                                         int capacity = kMaxLeafList);
    // The kernel's triangle contact test over the kept faces of the listed leaves; their contacts
    // are completed with the face, part, ground type and breaker.
    static void intersectTriListODE(SCollisionInfoODE& query, CBoundingVolumeNode* const* first,
                                    CBoundingVolumeNode* const* end);

    static SGeomCache geomCache;
    // The set tree's root; null when there is none.
    static CBoundingVolumeNode* root;
    // Room trees linked in by the last build, and the depth of its deepest set node (the root is 0).
    static s32 leafCount;
    static s32 maxDepth;
    // The geom a listing runs for; nothing names one yet, so listings walk the tree.
    static dxGeom* geom;

    // Null in a leaf.
    CBoundingVolumeNode* child0;
    union {
        CBoundingVolumeNode* child1;
        CBoundingVolumeLeaf* leaf;
    };
    // The room whose triangles lie below; null in a model's tree, kSetNodeRoom in the set tree.
    CRoom* room;
    CBoundingBox3D box;
    CBoundingVolumeNode* parent;
};

// For each query purpose 0 to 15, the collision-part flags whose faces its walks leave out (see
// bvt_setRoomPartFlagsToIgnore); the hidden bit is in every entry.
extern const s32 ignoreRoomPartFlagsForPurposeTable[16];

// Collision parts whose flag word has any of these bits are left out of the walks.
void bvt_setRoomPartFlagsToIgnore(s32 mask);
// Radius-damage mode: only the faces of breakers take part, and the breakers hit are listed.
void bvt_setDamageWorldFlag(bool on);

class CBoundingVolumeTree {
public:
    static const s32 kVersion = 3;
    // What a node, a leaf header, a vertex and a face take in the loaded form the file's size counts.
    static const s32 kNodeBytes = 40;
    static const s32 kLeafBytes = 12;
    static const s32 kVertexBytes = 12;
    static const s32 kFaceBytes = 4;
    // Deeper trees are refused, so a crafted block cannot run the loader off its stack.
    static const int kMaxDepth = 128;

    // The debug view's choices.
    struct SRenderOptions {
        // 2 draws only the faces of see-through parts.
        s32 drawMode;
        // 3 per part, 4 per face, 5 by the part flags under flagMask, 6 by ground type, else white.
        s32 colorMode;
        s32 flagMask;
        // Marks the flagged edges and vertices.
        bool edges;
    };

    CBoundingVolumeTree() : root(nullptr), block(nullptr) {}
    ~CBoundingVolumeTree();

    // Reads one tree block; a second load replaces the first tree. Any fault in the block is a fatal
    // stop. The root gets the room (null for a model's tree).
    void loadBinary(CInStream& in, CRoom* room);
    void free();
    bool isEmpty() const { return root == nullptr; }

    // Queues the tree's debug drawing when its box may be seen.
    void addToDisplayList(CDisplayList& displayList) const;
    // The breakers (by index in the set) whose faces were hit in damage mode since the last reset.
    static int getIntersectedBreakerCount();
    static s32 getIntersectedBreaker(int index);
    static void resetIntersectedBreakerCount();
    // Every cached triangle list is rebuilt on its next use (after parts are switched).
    static void invalidateCollisionCache();

    // The collision part a face of the room's tree names; null without a room or when the room has
    // no part of that index.
    static const CCollisionPart* getRoomCollisionPart(const CRoom* room, int index);
    // The level's look-up of a room's collision part by index, registered at start-up; unset, no
    // face names a part.
    static const CCollisionPart* (*roomCollisionPart)(const CRoom* room, int index);
    // In damage-world mode, whether the breaker of that index has its master switch on, as the level's
    // damage walk answers it; unset, every breaker has.
    static bool isBreakerEnabled(int breakerIndex);
    static bool (*breakerEnabled)(int breakerIndex);

    // Draws the tree now, in the frame in force.
    void render(const SRenderOptions& options) const;
    // The debug drawing of the tree below root.
    static void render(const CBoundingVolumeNode* root, const SRenderOptions& options);

    CBoundingVolumeNode* root;
    u8* block;

private:
    struct SPlacement;

    CBoundingVolumeTree(const CBoundingVolumeTree&) = delete;
    CBoundingVolumeTree& operator=(const CBoundingVolumeTree&) = delete;

    static void loadBinaryRecursive(CBoundingVolumeNode* node, SPlacement& place, CInStream& in, int depth);
    static void treeRenderCallback(SDisplayListCallbackInfo* info);
};

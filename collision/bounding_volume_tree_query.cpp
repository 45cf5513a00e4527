// The walks of a collision query over a bounding-volume tree, the triangle lists of leaves with their
// cache, and the face rules of rooms. The walks share module state, so one walk must not start
// another from inside the query's triangle test.
#include "collision/bounding_volume_tree.h"

#include "collision/collision_info.h"
#include "collision/collision_part.h"
#include "collision/collision_tri.h"
#include "foundation/core/fatal.h"
#include "foundation/math/matrix.h"
#include "physics/geom.h"

#include <cmath>
#include <initializer_list>

namespace {

// A lookup scans this whole ring and a miss refills the slots in turn, so a larger ring saves
// rebuilds but lengthens each search.
const int kCacheEntries = 16;
// Counts distinct breakers gathered since the last reset, over however many walks ran in between;
// a 65th is a fatal stop.
const int kMaxIntersectedBreakers = 64;
// Stands both for a time that is never reached and for the inverse of a zero displacement. It lies
// far above 1, so the slab test turns either into a miss.
const float kMiss = 1e30f;

// The kept faces of one leaf, packed without gaps, with the key they were built under. If face 1
// of four is ignored, tris holds faces 0, 2 and 3 and faces holds {0, 2, 3}, so a hit on entry 1
// leads back to face 2. The arrays rely on a leaf having at most kMaxFaces faces.
struct STriListCacheEntry {
    s32 count;
    const CBoundingVolumeLeaf* leaf;
    s32 flagsToIgnore;
    s32 damageWorld;
    s32 skipBreakers;
    s32 cacheNumber;
    SCollisionTri tris[CBoundingVolumeLeaf::kMaxFaces];
    s32 faces[CBoundingVolumeLeaf::kMaxFaces];
};

// Set by a leaf on a hit and cleared at the start of each query. It is both the query's answer
// and, with stopAtFirstHit, the signal that ends the walk.
bool intersectEvent = false;
// The room whose parts ignoreFace and completeLeafHits look up. Whoever tests a leaf must set it
// first, or the faces are judged by the parts of the room visited before.
const CRoom* testRoom = nullptr;
s32 roomPartFlagsToIgnore = 0;
bool damageWorldFlag = false;
s32 intersectedBreakers[kMaxIntersectedBreakers];
int intersectedBreakerCount = 0;
// The ray walk's best hit so far: leaf, face and room. They are kept as indices and pointers, and
// turned into a result once, when the walk has ended.
const CBoundingVolumeLeaf* intersectedLeaf = nullptr;
int intersectedFaceIndex = -1;
const CRoom* intersectedRoom = nullptr;
// Part of every cache key, so raising it makes all older entries stale at once without touching
// them.
s32 collisionCacheMagicNumber = 0;
STriListCacheEntry triListCacheEntries[kCacheEntries];
int nextCache = 0;

CVector inverseOf(const CVector& displacement)
{
    CVector inverse;
    for (int axis = 0; axis < 3; ++axis) {
        // A zero component would give a division by zero. With 1e30 instead, an origin outside the
        // box on that axis cannot give an entry time within 0..1, which is right, since the
        // segment never reaches that slab.
        inverse[axis] = displacement[axis] != 0.0f ? 1.0f / displacement[axis] : kMiss;
    }
    return inverse;
}

// When the segment origin + t * displacement (t in 0..1) enters the box, in units of the displacement;
// 0 from inside, kMiss when it misses.
float slabEntryTime(const CVector& origin, const CVector& displacement, const CVector& inverse,
                    const CBoundingBox3D& box)
{
    // Per axis, the time at which the segment crosses the box plane facing the origin. With origin
    // x = -3, displacement x = 8 and a box from x = 1, that is (1 + 3) * 0.125 = 0.5.
    float candidates[3];
    bool inside = true;
    for (int axis = 0; axis < 3; ++axis) {
        const float o = origin[axis];
        if (o < box.min[axis]) {
            candidates[axis] = (box.min[axis] - o) * inverse[axis];
            inside = false;
        } else if (o > box.max[axis]) {
            candidates[axis] = (box.max[axis] - o) * inverse[axis];
            inside = false;
        } else {
            // The origin already lies between the two planes of this axis, so the axis must not
            // decide the entry time; a negative value loses to any real crossing ahead.
            candidates[axis] = -1.0f;
        }
    }
    if (inside) {
        return 0.0f;
    }
    // The box is entered when the last of its facing planes is crossed, so the largest candidate
    // is the only possible entry time.
    int plane = 0;
    if (candidates[1] > candidates[plane]) {
        plane = 1;
    }
    if (candidates[2] > candidates[plane]) {
        plane = 2;
    }
    const float t = candidates[plane];
    // Negative means the box lies behind the origin, above 1 that it lies past the segment's end.
    if (t < 0.0f || t > 1.0f) {
        return kMiss;
    }
    // Crossing the plane is not enough: the point reached must also lie within the box on the
    // other two axes. The plane's own axis is skipped, as rounding there could put the point just
    // outside.
    for (int axis = 0; axis < 3; ++axis) {
        if (axis == plane) {
            continue;
        }
        const float p = origin[axis] + t * displacement[axis];
        if (p < box.min[axis] || p > box.max[axis]) {
            return kMiss;
        }
    }
    return t;
}

// The entry time into a child's box grown by grow; a missing child is never entered.
template <typename Info>
float slabEntryTime(const Info& info, const CBoundingVolumeNode* node, float grow)
{
    if (node == nullptr) {
        return kMiss;
    }
    CBoundingBox3D box = node->box;
    // Growing a copy of the box by the sphere's radius lets the sphere's centre be walked as a
    // point. The grown box keeps square corners, so it may admit a near miss at a corner but loses
    // no hit.
    box.expand(grow);
    return slabEntryTime(info.origin, info.displacement, info.inverse, box);
}

// Keeps each breaker once, in the order of first hit, however many of its faces are struck.
void addIntersectedBreaker(s32 breaker)
{
    for (int i = 0; i < intersectedBreakerCount; ++i) {
        if (intersectedBreakers[i] == breaker) {
            return;
        }
    }
    if (intersectedBreakerCount >= kMaxIntersectedBreakers) {
        GTFO("Too many breakers");
    }
    intersectedBreakers[intersectedBreakerCount++] = breaker;
}

// What only the room knows of a face: its part, the part's flags, ground type and breaker.
void fillFromPart(SCollisionResult& result, const CRoom* room, int part)
{
    // Without a part, as in a model's tree, the result keeps whatever these fields held before.
    const CCollisionPart* const info = CBoundingVolumeTree::getRoomCollisionPart(room, part);
    if (info == nullptr) {
        return;
    }
    result.partIndex = part;
    result.userIndex1 = static_cast<int>(info->flags);
    result.groundType = info->groundType;
    result.userIndex0 = info->breakerIndex;
    // In this mode ignoreFace has already dropped faces without a breaker, so the index added here
    // names a real one.
    if (damageWorldFlag) {
        addIntersectedBreaker(info->breakerIndex);
    }
}

// The leaf's kept faces as triangles, keyed by the ignore mask and damage mode they were kept under.
const STriListCacheEntry& triListCache(const CBoundingVolumeLeaf& leaf, const CCollisionInfo* query, s32 flagsToIgnore,
                                       s32 damageWorld)
{
    // ignoreFace reads this setting of the query, so it has to be in the key; a null query counts
    // as not skipping.
    const s32 skipBreakers = query != nullptr && query->ignoreBreakableFaces ? 1 : 0;
    // The key covers the mask, the mode and the query's setting, but not the parts' own flags or
    // the breakers' switches, which ignoreFace reads too. A change to those shows only after
    // invalidateCollisionCache.
    for (const STriListCacheEntry& entry : triListCacheEntries) {
        if (entry.leaf == &leaf && entry.flagsToIgnore == flagsToIgnore && entry.damageWorld == damageWorld &&
            entry.skipBreakers == skipBreakers && entry.cacheNumber == collisionCacheMagicNumber) {
            return entry;
        }
    }
    // Takes the slot filled longest ago. A reference returned earlier may point to this very
    // entry, so a list is good only until enough other leaves have been listed.
    STriListCacheEntry& entry = triListCacheEntries[nextCache];
    nextCache = (nextCache + 1) % kCacheEntries;
    entry.leaf = &leaf;
    entry.flagsToIgnore = flagsToIgnore;
    entry.damageWorld = damageWorld;
    entry.skipBreakers = skipBreakers;
    entry.cacheNumber = collisionCacheMagicNumber;
    entry.count = 0;
    for (int face = 0; face < leaf.faceCount; ++face) {
        if (leaf.ignoreFace(face, query)) {
            continue;
        }
        leaf.getTri(face, entry.tris[entry.count]);
        entry.faces[entry.count] = face;
        ++entry.count;
    }
    return entry;
}

// The hits the triangle test just recorded on the leaf's list name list entries: they get the
// leaf's face and what the room knows of its part.
void completeLeafHits(SCollisionInfoODE& query, const CBoundingVolumeLeaf& leaf, const STriListCacheEntry& list)
{
    // The results may include hits of leaves tested earlier in the same query, so the leaf pointer
    // picks out those that belong to this list.
    for (int i = 0; i < query.getResultCount(); ++i) {
        SCollisionResult& result = *query.getResult(i);
        if (result.leaf != &leaf || result.triIndex < 0 || result.triIndex >= list.count) {
            continue;
        }
        const int face = list.faces[result.triIndex];
        // From here on triIndex is a face of the leaf and no longer an entry of the list, which is
        // what readers of the result need once the list is gone.
        result.triIndex = face;
        fillFromPart(result, testRoom, leaf.getPart(face));
    }
}

// A leaf's list lives in a ring of kCacheEntries that a later leaf of the same walk may take over: a hit of
// a sphere, a moving sphere or a particle keeps no pointer into it past the leaf's test, and its readers
// take the hit's own copy of the triangle. The kernel's shapes keep theirs to the end of their collision,
// which tells its contacts on one triangle by them and never reads through them.
void dropPointersIntoList(SCollisionInfoODE& query, const STriListCacheEntry& list)
{
    const ECollisionPrimitiveType shape = query.getPrimitiveType();
    if (shape != kPrimSphere && shape != kPrimMovingSphere && shape != kPrimParticle) {
        return;
    }
    for (int i = 0; i < query.getResultCount(); ++i) {
        SCollisionResult& result = *query.getResult(i);
        // Compares addresses with this list's triangles only, so a pointer to anything else is
        // left as it is.
        for (int k = 0; k < list.count && result.hitTri != nullptr; ++k) {
            if (result.hitTri == &list.tris[k]) {
                result.hitTri = nullptr;
            }
        }
    }
}

// The walks ask this between two children, so a hit in the first keeps the second from being
// visited.
bool stoppedAfterHit(const CCollisionInfo& query)
{
    return query.stopAtFirstHit && intersectEvent;
}

// Goes down the nearer child first, so that an early hit lowers bestTime and prunes the farther
// one. The box of the start node itself is not tested, only those of its children.
void rayWalk(const CBoundingVolumeNode* node, SBvtRayInfo& info)
{
    if (node->isLeaf()) {
        testRoom = node->room;
        node->leaf->raytrace(info);
        return;
    }
    // A child entered at t = 0.6 is skipped once its sibling, entered at 0.2, has given a hit at
    // 0.5. If that hit is at 0.7, the child is still walked, since it may hold a nearer face.
    const float t0 = slabEntryTime(info, node->child0, 0.0f);
    const float t1 = slabEntryTime(info, node->child1, 0.0f);
    const bool firstIsZero = t0 <= t1;
    const CBoundingVolumeNode* const near = firstIsZero ? node->child0 : node->child1;
    const CBoundingVolumeNode* const far = firstIsZero ? node->child1 : node->child0;
    const float nearT = firstIsZero ? t0 : t1;
    const float farT = firstIsZero ? t1 : t0;
    // A missing or missed child has time 1e30, so this also ends the walk when neither child is
    // met, and near is not null below for any maximum time under 1e30.
    if (nearT > info.bestTime) {
        return;
    }
    rayWalk(near, info);
    // bestTime is read again here on purpose: the near child may have lowered it since the times
    // were compared.
    if (!stoppedAfterHit(*info.query) && farT < info.bestTime) {
        rayWalk(far, info);
    }
}

// The shared descent of the box, sphere and particle queries: accept decides by a node's box
// whether to go on, leafVisit tests a leaf. Unlike the ray walk it also checks the box of the
// start node, and it takes the children in stored order.
template <typename Visit, typename Accept>
void boxWalk(CBoundingVolumeNode* node, CCollisionInfo& query, const Accept& accept, const Visit& leafVisit)
{
    // Null is tested before the box is read, so a set node with one child can be walked like any
    // other.
    if (node == nullptr || !accept(node->box)) {
        return;
    }
    if (node->isLeaf()) {
        leafVisit(node);
        return;
    }
    boxWalk(node->child0, query, accept, leafVisit);
    if (!stoppedAfterHit(query)) {
        boxWalk(node->child1, query, accept, leafVisit);
    }
}

// Every node of a room's tree names the room, so the leaf's room is the walk's start room for a
// walk started in a room tree; a walk started at the set tree's root learns each room at its leaves.
void testLeaf(CBoundingVolumeNode* node, CCollisionInfo& query)
{
    // Must come before the triangle test, since building the leaf's list and completing its hits
    // both look up parts in testRoom.
    testRoom = node->room;
    node->leaf->intersectTriList(query);
}

// The ray walk's scheme for a sphere, with boxes grown by the radius. The limit is query.maxT,
// read afresh after the near child, so any lowering of it by a leaf test prunes the far child.
void movingSphereWalk(CBoundingVolumeNode* node, SBvtMovingSphereInfo& info)
{
    CCollisionInfo& query = *info.query;
    if (node->isLeaf()) {
        testLeaf(node, query);
        return;
    }
    const float t0 = slabEntryTime(info, node->child0, info.radius);
    const float t1 = slabEntryTime(info, node->child1, info.radius);
    const bool firstIsZero = t0 <= t1;
    CBoundingVolumeNode* const near = firstIsZero ? node->child0 : node->child1;
    CBoundingVolumeNode* const far = firstIsZero ? node->child1 : node->child0;
    if ((firstIsZero ? t0 : t1) > query.maxT) {
        return;
    }
    movingSphereWalk(near, info);
    if (!stoppedAfterHit(query) && (firstIsZero ? t1 : t0) < query.maxT) {
        movingSphereWalk(far, info);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Module state

const CCollisionPart* CBoundingVolumeTree::getRoomCollisionPart(const CRoom* room, int index)
{
    // A null result means "no part", which outside damage mode keeps the face and in damage mode
    // drops it.
    return room != nullptr && roomCollisionPart != nullptr ? roomCollisionPart(room, index) : nullptr;
}

bool CBoundingVolumeTree::isBreakerEnabled(int breakerIndex)
{
    return breakerEnabled == nullptr || breakerEnabled(breakerIndex);
}

// The walks here do not read this table; they go by the mask last passed to
// bvt_setRoomPartFlagsToIgnore.
const s32 ignoreRoomPartFlagsForPurposeTable[16] = {
    0x5004, 0x1204, 0x5004, 0x1001002, 0x1084, 0x1404, 0x1804, 0x1000,
    0x5004, 0x5004, 0x5004, 0x20005004, 0x401004, 0x5004, 0x1404, 0x401004,
};

// Holds for every later query until set again. The mask is part of the cache key, so changing it
// needs no invalidation.
void bvt_setRoomPartFlagsToIgnore(s32 mask)
{
    roomPartFlagsToIgnore = mask;
}

// Stays on until switched off, and affects the kernel's triangle lists as well as the walks.
void bvt_setDamageWorldFlag(bool on)
{
    damageWorldFlag = on;
}

int CBoundingVolumeTree::getIntersectedBreakerCount()
{
    return intersectedBreakerCount;
}

// The index must be at least 0 and below getIntersectedBreakerCount; it is not checked here.
s32 CBoundingVolumeTree::getIntersectedBreaker(int index)
{
    return intersectedBreakers[index];
}

// The walks only add to the list, so a caller that wants the breakers of one query alone must
// reset it beforehand.
void CBoundingVolumeTree::resetIntersectedBreakerCount()
{
    intersectedBreakerCount = 0;
}

void CBoundingVolumeTree::invalidateCollisionCache()
{
    ++collisionCacheMagicNumber;
}

// ---------------------------------------------------------------------------------------------
// Leaves

bool CBoundingVolumeLeaf::ignoreFace(int face, const CCollisionInfo* query) const
{
    // Depends on testRoom, so the answer is right only while that names the room this leaf belongs
    // to.
    const CCollisionPart* const part = CBoundingVolumeTree::getRoomCollisionPart(testRoom, getPart(face));
    // Damage mode replaces the other rules entirely: neither the part flags to ignore nor
    // ignoreBreakableFaces counts here.
    if (damageWorldFlag) {
        // Damage walks run on room trees only; a face without a breaker, or of a switched-off one,
        // takes no damage.
        return part == nullptr || part->breakerIndex < 0 || !CBoundingVolumeTree::isBreakerEnabled(part->breakerIndex);
    }
    // Faces of a model's tree end here, as there is no room to look up: outside damage mode they
    // are all kept.
    if (part == nullptr) {
        return false;
    }
    if (part->breakerIndex >= 0 && query != nullptr && query->ignoreBreakableFaces) {
        return true;
    }
    // One shared bit is enough to leave the face out; a mask of 0 leaves out none by flags.
    return (part->flags & static_cast<u32>(roomPartFlagsToIgnore)) != 0;
}

// For a corner at the origin, edges (1,0,0) and (0,1,0), a start of (0.25, 0.25, 1) and a
// displacement of (0,0,-2): det = 2, u = 0.5, w = 0.5, and t = 1 / 2 = 0.5, halfway along the
// segment.
float CBoundingVolumeLeaf::raytraceFace(int face, const SBvtRayInfo& info) const
{
    const CVector a = vertices[getVertexIndex(face, 0)];
    const CVector e = vertices[getVertexIndex(face, 1)] - a;
    const CVector f = vertices[getVertexIndex(face, 2)] - a;
    const CVector& d = info.displacement;
    const CVector p = d.crossProduct(f);
    const float det = e.dotProduct(p);
    const CVector s = info.origin - a;
    const CVector q = s.crossProduct(e);
    if (info.query->isRay) {
        // det is positive when the displacement runs against the cross product of e and f, so this
        // one test drops faces seen from behind as well as those parallel to the ray.
        if (det < 1e-6f) {
            return kMiss;
        }
        const float u = s.dotProduct(p);
        // det is positive here, so u and w can be compared with det itself, and the division is
        // put off until a hit is certain.
        if (u < 0.0f || u > det) {
            return kMiss;
        }
        const float w = d.dotProduct(q);
        if (w < 0.0f || u + w > det) {
            return kMiss;
        }
        const float t = f.dotProduct(q);
        return t < 0.0f ? kMiss : t / det;
    }
    // Two-sided: either sign of det is accepted and only a near-zero one, a parallel or degenerate
    // face, is refused. Dividing by det below takes its sign out of u, w and t.
    if (det > -1e-6f && det < 1e-6f) {
        return kMiss;
    }
    const float u = s.dotProduct(p) / det;
    if (u < 0.0f || u > 1.0f) {
        return kMiss;
    }
    const float w = d.dotProduct(q) / det;
    if (w < 0.0f || u + w > 1.0f) {
        return kMiss;
    }
    const float t = f.dotProduct(q) / det;
    // Negative means the face's plane lies behind the origin. There is no upper limit here; the
    // caller compares the time with its best so far.
    return t < 0.0f ? kMiss : t;
}

void CBoundingVolumeLeaf::raytrace(SBvtRayInfo& info) const
{
    for (int face = 0; face < faceCount; ++face) {
        if (ignoreFace(face, info.query)) {
            continue;
        }
        const float t = raytraceFace(face, info);
        // The strict comparison keeps the first face found when two are hit at the same time, and
        // throws out misses, whose time is 1e30.
        if (t < info.bestTime) {
            info.bestTime = t;
            intersectedLeaf = this;
            intersectedFaceIndex = face;
            // testRoom moves on with each leaf visited later, so the room of the best hit has to
            // be kept apart.
            intersectedRoom = testRoom;
            intersectEvent = true;
            if (info.query->stopAtFirstHit) {
                return;
            }
        }
    }
}

bool CBoundingVolumeLeaf::intersectTriList(CCollisionInfo& query)
{
    if (faceCount == 0) {
        return false;
    }
    // The list is a reference into the ring, so the triangle test below must not cause other
    // leaves to be listed while it reads it.
    const STriListCacheEntry& list = triListCache(*this, &query, roomPartFlagsToIgnore, damageWorldFlag ? 1 : 0);
    // Names the leaf to the test, as completeLeafHits later finds this leaf's hits by the leaf
    // pointer they carry.
    query.context.leaf = this;
    const bool hit = query.intersectTriList(list.tris, list.count);
    if (hit) {
        intersectEvent = true;
        completeLeafHits(query, *this, list);
        dropPointersIntoList(query, list);
    }
    // Cleared so that hits recorded outside a leaf test do not carry this leaf.
    query.context.leaf = nullptr;
    return hit;
}

// ---------------------------------------------------------------------------------------------
// Walks

bool CBoundingVolumeNode::intersectAABB(CCollisionInfo& query, const CBoundingBox3D& box)
{
    intersectEvent = false;
    // The comparisons include equality, so boxes that merely touch count as overlapping.
    auto overlaps = [&box](const CBoundingBox3D& node) {
        return node.min.x <= box.max.x && node.max.x >= box.min.x && node.min.y <= box.max.y &&
               node.max.y >= box.min.y && node.min.z <= box.max.z && node.max.z >= box.min.z;
    };
    boxWalk(this, query, overlaps, [&query](CBoundingVolumeNode* leafNode) { testLeaf(leafNode, query); });
    return intersectEvent;
}

bool CBoundingVolumeNode::intersectSphere(CCollisionInfo& query, const CVector& centre, float radius)
{
    intersectEvent = false;
    const SBvtSphereInfo info = {&query, centre, radius};
    // Measures from the centre to the nearest point of the box. For a box of 0..1 on each axis and
    // a centre of (4, 5, 0.5), the gaps are 3, 4 and 0, the sum is 25, and a sphere of radius 5
    // just reaches it.
    auto reaches = [&info](const CBoundingBox3D& box) {
        float sum = 0.0f;
        for (int axis = 0; axis < 3; ++axis) {
            const float c = info.centre[axis];
            const float gap = c < box.min[axis] ? box.min[axis] - c : c > box.max[axis] ? c - box.max[axis] : 0.0f;
            // A gap longer than the radius on one axis settles it without the remaining axes.
            if (gap > info.radius) {
                return false;
            }
            sum += gap * gap;
        }
        return sum <= info.radius * info.radius;
    };
    boxWalk(this, query, reaches, [&query](CBoundingVolumeNode* leafNode) { testLeaf(leafNode, query); });
    return intersectEvent;
}

bool CBoundingVolumeNode::intersectParticle(CCollisionInfo& query)
{
    intersectEvent = false;
    // The query judges the boxes itself here, so the walk needs no shape of its own.
    boxWalk(this, query, [&query](const CBoundingBox3D& box) { return !query.trivialRejectBox(box); },
            [&query](CBoundingVolumeNode* leafNode) { testLeaf(leafNode, query); });
    return intersectEvent;
}

bool CBoundingVolumeNode::intersectMovingSphere(CCollisionInfo& query, const CVector& centre, float radius,
                                                const CVector& displacement)
{
    intersectEvent = false;
    SBvtMovingSphereInfo info = {&query, centre, displacement, inverseOf(displacement), radius};
    movingSphereWalk(this, info);
    return intersectEvent;
}

bool CBoundingVolumeNode::raytrace(CCollisionInfo& query, const CVector& origin, const CVector& displacement,
                                   float maxTime)
{
    // The best-hit state outlives a query, so it must be cleared here: a leftover leaf would be
    // reported as a hit of this one.
    intersectEvent = false;
    intersectedLeaf = nullptr;
    intersectedFaceIndex = -1;
    intersectedRoom = nullptr;
    // bestTime starts at maxTime, so a face at exactly maxTime is not a hit. The slab test refuses
    // boxes entered after t = 1, so a larger maxTime does not open boxes beyond the segment's end.
    SBvtRayInfo info = {&query, origin, displacement, inverseOf(displacement), maxTime};
    rayWalk(this, info);
    if (intersectedLeaf == nullptr) {
        return false;
    }
    query.updateIntersectT(info.bestTime);
    SCollisionResult* const result = query.nextResult();
    // With a hit in hand but no result to store it in, the query stops fatally and does not lose
    // the hit silently.
    if (result == nullptr) {
        GTFO("Invalid interesection point.\n");
    }
    // Copies just the context part of the result. It comes before the other fields are filled, so
    // that it cannot overwrite them.
    static_cast<SCollisionContext&>(*result) = query.context;
    SCollisionTri tri;
    intersectedLeaf->getTri(intersectedFaceIndex, tri);
    result->point = origin + displacement * info.bestTime;
    result->normal = tri.normal();
    result->triCopy = tri;
    result->triCopyWord = 0;
    result->leaf = const_cast<CBoundingVolumeLeaf*>(intersectedLeaf);
    result->triIndex = intersectedFaceIndex;
    // Uses the room saved with the hit, as testRoom may by now name a room whose leaf was visited
    // later.
    fillFromPart(*result, intersectedRoom, intersectedLeaf->getPart(intersectedFaceIndex));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Leaf lists for the physics kernel

namespace {

// How far a geom's box is grown before listing; a larger margin lasts for more movement but lists
// more leaves, and a slot holds few.
constexpr float kGeomCacheMargin = 1.0f;
// Touching counts as overlap, so a region reaching exactly to a node left out would meet it.
// Shrinking by this little keeps the two apart.
constexpr float kGeomCacheShrink = 1e-5f;

bool boxesOverlap(const CBoundingBox3D& a, const CBoundingBox3D& b)
{
    return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y &&
           a.min.z <= b.max.z && a.max.z >= b.min.z;
}

bool boxWithin(const CBoundingBox3D& inner, const CBoundingBox3D& outer)
{
    return inner.min.x >= outer.min.x && inner.min.y >= outer.min.y && inner.min.z >= outer.min.z &&
           inner.max.x <= outer.max.x && inner.max.y <= outer.max.y && inner.max.z <= outer.max.z;
}

// State of one listing while it goes down the tree; count never passes capacity, and list is the
// caller's memory.
struct SLeafListing {
    CBoundingBox3D box;
    CBoundingVolumeNode** list;
    int count;
    int capacity;
    // Only while filling a geom's slot: how far the nearest rejected node lies beyond each face.
    bool measureGaps;
    // Signed distances: gapAbove holds the smallest positive one, gapBelow the negative one
    // closest to zero. They start at plus and minus 1e30, which stands for nothing left out on
    // that side.
    CVector gapAbove;
    CVector gapBelow;
};

// For a listing box of x 0..10 and a node of x 13..15, gapAbove.x becomes at most 3. Axes on which
// the two overlap change nothing. A node apart on several axes limits them all, which may make the
// region smaller than it could be but never too large.
void noteRejectedNode(SLeafListing& listing, const CBoundingBox3D& node)
{
    for (int axis = 0; axis < 3; ++axis) {
        const float above = node.min[axis] - listing.box.max[axis];
        if (above > 0.0f && above < listing.gapAbove[axis]) {
            listing.gapAbove[axis] = above;
        }
        const float below = node.max[axis] - listing.box.min[axis];
        if (below < 0.0f && below > listing.gapBelow[axis]) {
            listing.gapBelow[axis] = below;
        }
    }
}

// Leaves past the capacity are dropped silently, though the walk still runs to its end. A rejected
// inner node is noted by its own box, which stands for everything below it.
void listLeaves(CBoundingVolumeNode* node, SLeafListing& listing)
{
    if (node == nullptr) {
        return;
    }
    if (!boxesOverlap(node->box, listing.box)) {
        if (listing.measureGaps) {
            noteRejectedNode(listing, node->box);
        }
        return;
    }
    if (node->isLeaf()) {
        if (listing.count < listing.capacity) {
            listing.list[listing.count++] = node;
        }
        return;
    }
    listLeaves(node->child0, listing);
    listLeaves(node->child1, listing);
}

// The cached leaves that meet the box, in the order they were cached.
CBoundingVolumeNode** listFromSlot(const SGeomData& slot, const CBoundingBox3D& box, CBoundingVolumeNode** list,
                                   int capacity)
{
    CBoundingVolumeNode** const end = list + capacity;
    for (int i = 0; i < slot.leafCount && list < end; ++i) {
        // The slot's region is larger than the box asked for, so its leaves still have to be
        // checked one by one.
        if (boxesOverlap(slot.leaves[i]->box, box)) {
            testRoom = slot.leaves[i]->room;
            *list++ = slot.leaves[i];
        }
    }
    return list;
}

}  // namespace

CBoundingVolumeNode** CBoundingVolumeNode::intersectAABBCreateTriListList(const CBoundingBox3D& box,
                                                                          CBoundingVolumeNode** list, int capacity)
{
    // Brings the capacity into 0..400: 1000 becomes 400 and -5 becomes 0, which lists nothing.
    capacity = capacity < kMaxLeafList ? capacity : kMaxLeafList;
    capacity = capacity > 0 ? capacity : 0;
    SLeafListing listing = {box, list, 0, capacity, false, CVector(kMiss, kMiss, kMiss),
                            CVector(-kMiss, -kMiss, -kMiss)};
    if (geom == nullptr) {
        listLeaves(this, listing);
        return list + listing.count;
    }
    // The geom is used up by this one listing: whoever wants the cache for the next must name it
    // again, and other callers are not served from its slot.
    dxGeom* const owner = geom;
    geom = nullptr;
    // The index alone proves nothing: a reset or another geom's turn may have taken the slot, so
    // the owner recorded there must match too.
    const int slotIndex = owner->levelCacheSlot;
    if (slotIndex >= 0 && slotIndex < SGeomCache::kSlotCount && geomCache.slots[slotIndex].owner == owner &&
        boxWithin(box, geomCache.slots[slotIndex].box)) {
        return listFromSlot(geomCache.slots[slotIndex], box, list, capacity);
    }
    // A margin around the box, widened up to the nearest node left out, lets the next steps of a
    // slowly moving geom reuse the listing.
    listing.box.expand(kGeomCacheMargin);
    listing.measureGaps = true;
    listLeaves(this, listing);
    // A box of x 0..2 grows to -1..3; if the nearest node left out begins at x = 7, the gap is 4
    // and the region reaches to just under 7. Any box within the region can meet only leaves
    // listed now, which is what makes the slot reusable.
    CBoundingBox3D region = listing.box;
    region.min += listing.gapBelow;
    region.max += listing.gapAbove;
    region.expand(-kGeomCacheShrink);
    // A listing the capacity cut short is not the whole region's: it is not kept.
    const int cached = listing.count < capacity ? listing.count : SGeomCache::kMaxLeaves + 1;
    geomCache.update(owner, region, list, cached);
    // The caller gets what meets its own box, as without the cache.
    int kept = 0;
    // Packs the list in place: kept never runs ahead of i, so no entry is overwritten before it is
    // read, and the order stays.
    for (int i = 0; i < listing.count; ++i) {
        if (boxesOverlap(list[i]->box, box)) {
            list[kept++] = list[i];
        }
    }
    return list + kept;
}

// The entries must be leaves, since node->leaf shares its storage with child1. An empty range does
// nothing, and stopAtFirstHit is not consulted between leaves.
void CBoundingVolumeNode::intersectTriListODE(SCollisionInfoODE& query, CBoundingVolumeNode* const* first,
                                              CBoundingVolumeNode* const* end)
{
    for (CBoundingVolumeNode* const* entry = first; entry != end; ++entry) {
        CBoundingVolumeNode* const node = *entry;
        testRoom = node->room;
        const CBoundingVolumeLeaf& leaf = *node->leaf;
        if (leaf.faceCount == 0) {
            continue;
        }
        // The kernel collides with breakers' faces too: no query, so none is skipped for it.
        const STriListCacheEntry& list = triListCache(leaf, nullptr, roomPartFlagsToIgnore, damageWorldFlag ? 1 : 0);
        query.context.leaf = node->leaf;
        // The pointers into the list are left in the results here, as the kernel compares them to
        // tell contacts on one triangle.
        if (query.intersectTriListODE(list.tris, list.count)) {
            completeLeafHits(query, leaf, list);
        }
        query.context.leaf = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Tree against tree

namespace {

// The placement is held by value, but boxes and count point to the caller's memory, which must
// last until the target is cleared or replaced.
struct STreeQueryTarget {
    CVector position;
    CMatrix orientation;
    s32* boxes;
    int capacity;
    int* count;
};

STreeQueryTarget treeQueryTarget = {CVector(0.0f, 0.0f, 0.0f), {}, nullptr, 0, nullptr};

// Whether this tree's box (in the world) and the second tree's box (in its own frame, placed by the
// target) overlap, by the separating axes of two oriented boxes. The nine edge-pair axes are tried
// only when asked: they are costly and rarely separate what the six face axes do not.
bool orientedBoxesOverlap(const CBoundingBox3D& a, const CBoundingBox3D& b, bool edgeAxes)
{
    // The matrix turns the second tree's frame into the world, so its columns are that box's axes
    // seen from the world; t is the offset between the two centres in world axes.
    const CMatrix& r = treeQueryTarget.orientation;
    const CVector ha = (a.max - a.min) * 0.5f;
    const CVector hb = (b.max - b.min) * 0.5f;
    const CVector t = treeQueryTarget.position + r.transform(b.center()) - a.center();
    const float kParallel = 1e-5f;
    float absR[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Two nearly parallel edges give a cross product close to zero, where rounding alone
            // could seem to separate the boxes. The small addition tips such cases towards
            // overlap, which costs a deeper walk but loses nothing.
            absR[i][j] = fabsf(r.m[i][j]) + kParallel;
        }
    }
    // The first box's axes. For two unrotated boxes of half size 1 with centres 2.5 apart in x,
    // 2.5 exceeds 1 plus about 1, so they are apart.
    for (int i = 0; i < 3; ++i) {
        const float rb = hb[0] * absR[i][0] + hb[1] * absR[i][1] + hb[2] * absR[i][2];
        if (fabsf(t[i]) > ha[i] + rb) {
            return false;
        }
    }
    // The second box's axes: the offset is projected on column j of the matrix.
    for (int j = 0; j < 3; ++j) {
        const float ra = ha[0] * absR[0][j] + ha[1] * absR[1][j] + ha[2] * absR[2][j];
        const float projected = t[0] * r.m[0][j] + t[1] * r.m[1][j] + t[2] * r.m[2][j];
        if (fabsf(projected) > ra + hb[j]) {
            return false;
        }
    }
    // Without the edge axes, true means only "not shown to be apart"; boxes passed wrongly are
    // sorted out further down, at the latest by the triangle test.
    if (!edgeAxes) {
        return true;
    }
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3;
        const int i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3;
            const int j2 = (j + 2) % 3;
            const float ra = ha[i1] * absR[i2][j] + ha[i2] * absR[i1][j];
            const float rb = hb[j1] * absR[i][j2] + hb[j2] * absR[i][j1];
            const float projected = t[i2] * r.m[i1][j] - t[i1] * r.m[i2][j];
            if (fabsf(projected) > ra + rb) {
                return false;
            }
        }
    }
    return true;
}

// The published triangle-box overlap test of Akenine-Moller: the box's three axes, the triangle's
// plane and the nine products of the triangle's edges with the box's axes.
bool triangleOverlapsBox(const CVector* corners, const CBoundingBox3D& box)
{
    // Moving the box's centre to the origin makes it symmetric, so each axis below needs just one
    // radius to compare with.
    const CVector centre = box.center();
    const CVector half = (box.max - box.min) * 0.5f;
    const CVector v[3] = {corners[0] - centre, corners[1] - centre, corners[2] - centre};
    for (int axis = 0; axis < 3; ++axis) {
        const float lo = fminf(v[0][axis], fminf(v[1][axis], v[2][axis]));
        const float hi = fmaxf(v[0][axis], fmaxf(v[1][axis], v[2][axis]));
        if (lo > half[axis] || hi < -half[axis]) {
            return false;
        }
    }
    const CVector edges[3] = {v[1] - v[0], v[2] - v[1], v[0] - v[2]};
    for (const CVector& edge : edges) {
        for (int axis = 0; axis < 3; ++axis) {
            CVector unit(0.0f, 0.0f, 0.0f);
            unit[axis] = 1.0f;
            // For an edge parallel to the axis this is zero, and then so are the projections and
            // the radius: nothing is separated, and no overlap is lost.
            const CVector normal = unit.crossProduct(edge);
            const float p0 = normal.dotProduct(v[0]);
            const float p1 = normal.dotProduct(v[1]);
            const float p2 = normal.dotProduct(v[2]);
            const float radius = half.x * fabsf(normal.x) + half.y * fabsf(normal.y) + half.z * fabsf(normal.z);
            if (fminf(p0, fminf(p1, p2)) > radius || fmaxf(p0, fmaxf(p1, p2)) < -radius) {
                return false;
            }
        }
    }
    // All three corners project to the same value on the triangle's normal, so one is enough. A
    // triangle without area gives 0 <= 0 and is left to the earlier axes.
    const CVector normal = edges[0].crossProduct(edges[1]);
    const float d = normal.dotProduct(v[0]);
    const float radius = half.x * fabsf(normal.x) + half.y * fabsf(normal.y) + half.z * fabsf(normal.z);
    return fabsf(d) <= radius;
}

// The search covers what the caller's list already held as well, so a box listed by an earlier
// query is not added twice.
void listTargetBox(s32 box)
{
    s32* const boxes = treeQueryTarget.boxes;
    int& count = *treeQueryTarget.count;
    for (int i = 0; i < count; ++i) {
        if (boxes[i] == box) {
            return;
        }
    }
    if (count >= treeQueryTarget.capacity) {
        GTFO("Too many boxes");
    }
    boxes[count++] = box;
}

// Lists the second leaf's part as soon as one kept face overlaps its box. Further faces could only
// name the same part again, so the scan ends there.
void treePairLeaves(const CBoundingVolumeNode* a, const CBoundingVolumeNode* b, CCollisionInfo& query)
{
    testRoom = a->room;
    const CBoundingVolumeLeaf& leaf = *a->leaf;
    const CMatrix& r = treeQueryTarget.orientation;
    for (int face = 0; face < leaf.faceCount; ++face) {
        if (leaf.ignoreFace(face, &query)) {
            continue;
        }
        CVector corners[3];
        for (int k = 0; k < 3; ++k) {
            // Takes the corner from the world into the second tree's frame, where that leaf's box
            // is aligned with the axes. The transpose undoes the rotation only if the matrix is
            // orthonormal.
            corners[k] = r.transformTransposed(leaf.vertices[leaf.getVertexIndex(face, k)] - treeQueryTarget.position);
        }
        if (triangleOverlapsBox(corners, b->box)) {
            // A leaf without faces has no part to name and is listed as -1.
            listTargetBox(b->leaf->faceCount > 0 ? b->leaf->getPart(0) : -1);
            // Set even when the part was already in the list: the query then reports a hit
            // although the count has not grown.
            intersectEvent = true;
            return;
        }
    }
}

// Goes down both trees at once, splitting one node of the pair at a time. Only the first pair is
// tried with the costly edge axes.
void treePairWalk(const CBoundingVolumeNode* a, const CBoundingVolumeNode* b, CCollisionInfo& query, bool first)
{
    if (a == nullptr || b == nullptr || !orientedBoxesOverlap(a->box, b->box, first)) {
        return;
    }
    const bool aLeaf = a->isLeaf();
    const bool bLeaf = b->isLeaf();
    if (aLeaf && bLeaf) {
        treePairLeaves(a, b, query);
        return;
    }
    const CVector aDiagonal = a->box.max - a->box.min;
    const CVector bDiagonal = b->box.max - b->box.min;
    // Splits the larger box, by squared diagonal: 9 against 4 splits a, and a tie splits b. A leaf
    // cannot be split, so when one node is a leaf the other is taken whatever its size.
    const bool splitA = bLeaf || (!aLeaf && aDiagonal.dotProduct(aDiagonal) > bDiagonal.dotProduct(bDiagonal));
    const CBoundingVolumeNode* const split = splitA ? a : b;
    for (const CBoundingVolumeNode* child : {split->child0, split->child1}) {
        if (stoppedAfterHit(query)) {
            return;
        }
        // The child takes the place of its parent while the other node stays, so the pair keeps
        // its order: a from this tree, b from the second.
        treePairWalk(splitA ? child : a, splitA ? b : child, query, false);
    }
}

}  // namespace

void CBoundingVolumeNode::setTreeQueryTarget(const CVector& position, const CMatrix& orientation, s32* boxes,
                                             int capacity, int* count)
{
    treeQueryTarget.position = position;
    treeQueryTarget.orientation = orientation;
    // A list without a count is unusable, so it is dropped as well, and intersectAIBVT needs to
    // check just the one pointer.
    treeQueryTarget.boxes = count != nullptr ? boxes : nullptr;
    treeQueryTarget.capacity = capacity;
    treeQueryTarget.count = count;
}

bool CBoundingVolumeNode::intersectAIBVT(CCollisionInfo& query, const CBoundingVolumeTree* other)
{
    intersectEvent = false;
    // The event flag is cleared before this early return, so it does not keep the hit of an
    // earlier query.
    if (other == nullptr || other->root == nullptr || treeQueryTarget.boxes == nullptr) {
        return false;
    }
    treePairWalk(this, other->root, query, true);
    return intersectEvent;
}

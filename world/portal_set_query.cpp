// The walks of the set's BSP: rooms of a box, the filing of actors and the collision query against
// the rooms' trees, the filed actors and the water plane.
#include "world/portal_set.h"

#include "collision/collision_info.h"
#include "entity/actor.h"
#include "entity/damage_info.h"
#include "foundation/memory/scratch_memory.h"
#include "world/breaker.h"
#include "world/room.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Queries of this purpose never test actors.
constexpr int kPurposeLevelOnly = 3;
// Written to userWord0 of both the result and the query's context, which is how a caller tells a
// water hit from the rest.
constexpr u32 kHitKindWater = 6;
// A ray with less vertical change than this counts as level and never meets the water. It keeps
// the division by direction.y in collisionDetection() away from zero.
constexpr float kMinWaterRaySlope = 1.0e-6f;

// Positive in front of the plane, negative behind it, zero on it. Callers compare the value with
// radii, which makes it a true distance only if the normal has length one.
float planeSide(const SBspNode& node, const CVector& p)
{
    return node.normal.dotProduct(p) - node.distance;
}

// -1 behind the node's plane, 1 in front, 0 split by it; the sphere decides when it can, the
// actor's box at its placement otherwise.
int classifyActorOnPlane(const CActor& actor, const SBspNode& node)
{
    // The centre's side is the reference for everything below. A sphere that only touches the
    // plane still counts as being wholly on one side: radius 2 at a distance of -2 gives -1.
    const float d = planeSide(node, actor.getBoundsCenter());
    const float radius = actor.getBoundingSphereRadius();
    if (d <= -radius) {
        return -1;
    }
    if (d >= radius) {
        return 1;
    }
    // The sphere crosses the plane, so the tighter box decides. Its corners are turned by the
    // actor's matrix and moved to its position. One corner strictly across from the centre is
    // enough for a split; a corner exactly on the plane is not.
    for (int i = 0; i < 8; ++i) {
        const float corner = planeSide(node, actor.pos + actor.dirMat.transform(actor.lBoundingBox.corner(i)));
        if ((d <= 0.0f && corner > 0.0f) || (d > 0.0f && corner < 0.0f)) {
            return 0;
        }
    }
    return d <= 0.0f ? -1 : 1;
}

// One collision query's walk of the tree. Walks return true when the query must stop.
class CSetQueryWalk {
public:
    // The walk keeps references to the set and the query and remembers the rooms it has visited,
    // so it serves one query and must not outlive either.
    CSetQueryWalk(const CPortalSet& set, CCollisionInfo& query) : set(set), query(query)
    {
        memset(visitedRooms, 0, sizeof visitedRooms);
    }

    bool ray(int index);
    bool sphere(int index);
    bool movingSphere(int index);
    bool particle(int index);
    bool mesh(int index);
    bool capsule(int index);

    // Kept apart from the walks' return value. A walk returns true only to stop early, so a query
    // that wants all hits can finish with false and still have hit something.
    bool hit = false;

private:
    const SBspNode& node(int index) const { return set.bspNodeList[index]; }
    // The node's room tree and filed actors.
    bool nodeWork(const SBspNode& n);
    bool testRoom(int roomIndex);
    bool testActor(const SBspNode::SActorPosRad& entry);

    const CPortalSet& set;
    CCollisionInfo& query;
    // Several leaves can belong to one room. The mark makes sure the room's tree is tested once
    // per query, so its hits are not reported twice.
    u8 visitedRooms[CPortalSet::kMaxRooms];
};

// Called for inner nodes too, because an actor split by a node's plane is filed at that node and
// not in a leaf. The room is tested before the actors, so with stopAtFirstHit a room hit means
// that the actors here are never looked at.
bool CSetQueryWalk::nodeWork(const SBspNode& n)
{
    if (!query.skipLevelGeometry && testRoom(n.room) && query.stopAtFirstHit) {
        return true;
    }
    if (query.areAllActorsIgnored() || query.purpose == kPurposeLevelOnly) {
        return false;
    }
    for (const SBspNode::SActorPosRad& entry : n.actors) {
        if (testActor(entry) && query.stopAtFirstHit) {
            return true;
        }
    }
    return false;
}

bool CSetQueryWalk::testRoom(int roomIndex)
{
    CRoom* const room = set.getRoom(roomIndex);
    // A null room is normal here: not every node belongs to one. The test also guards the index
    // into visitedRooms.
    if (room == nullptr || visitedRooms[roomIndex] != 0) {
        return false;
    }
    visitedRooms[roomIndex] = 1;
    if (room->tree.isEmpty()) {
        return false;
    }
    // The mask keeps the purpose between 0 and 15 as a table index. The flags are shared state of
    // the tree code, so they are set anew before each room's test.
    bvt_setRoomPartFlagsToIgnore(ignoreRoomPartFlagsForPurposeTable[query.purpose & 15]);
    // The context travels with the query into the tree test so that hits can be tied to this room.
    // It is reset afterwards, before actors or the next room are tested.
    query.context.roomIndex = roomIndex;
    const bool roomHit = query.intersectBVT(room->tree.root);
    query.context.reset();
    hit = hit || roomHit;
    return roomHit;
}

// The quick rejection uses the centre and radius noted when the actor was filed, not its present
// ones. An actor that has moved must go through putActorIntoBsp() again, or it is rejected by its
// old place.
bool CSetQueryWalk::testActor(const SBspNode::SActorPosRad& entry)
{
    CActor* const actor = entry.actor;
    const bool rejected = query.primitiveType == kPrimRay ? query.trivialRejectSphereRay(entry.centre, entry.radius)
                                                          : query.trivialRejectSphere(entry.centre, entry.radius);
    if (rejected || (actor->flags & kActorFlagCollidable) == 0 || query.isActorIgnored(actor)) {
        return false;
    }
    // The context names the actor only while its own test runs, so later hits on rooms are not
    // credited to it.
    query.context.actor = actor;
    const bool actorHit = actor->collideWithMe(query);
    query.context.actor = nullptr;
    hit = hit || actorHit;
    return actorHit;
}

bool CSetQueryWalk::ray(int index)
{
    const SBspNode& n = node(index);
    // A ray that misses the box skips the whole subtree, including the actors filed in it.
    if (query.trivialRejectBox(n.box)) {
        return false;
    }
    if (n.isLeaf()) {
        return nodeWork(n);
    }
    // The side holding the start is walked first, then the node's own contents, then the far side.
    // With stopAtFirstHit, nearer parts of the tree thus get the first chance. A start exactly on
    // the plane counts as behind.
    const bool frontNear = n.normal.dotProduct(query.ray.start) > n.distance;
    if (ray(frontNear ? n.front : n.back) || nodeWork(n)) {
        return true;
    }
    // Computed after the near side is done, so a maxT shortened by a hit there can spare the far
    // side. With the plane at 10, a start at 4 and a delta of 20 along the normal, a maxT of 1
    // ends at 24 and crosses, while 0.2 ends at 8 and does not.
    const float end = n.normal.dotProduct(query.ray.start + query.ray.delta * query.maxT);
    if (frontNear ? end <= n.distance : end >= n.distance) {
        return ray(frontNear ? n.back : n.front);
    }
    return false;
}

bool CSetQueryWalk::sphere(int index)
{
    const SBspNode& n = node(index);
    if (n.isLeaf()) {
        return nodeWork(n);
    }
    // The centre's side is always walked, the other only if the sphere reaches through the plane.
    // With radius 3, a distance of 2 visits both sides and a distance of 5 only the front.
    const float d = planeSide(n, query.sphere.centre);
    const float radius = query.sphere.radius;
    if (d > 0.0f) {
        return sphere(n.front) || nodeWork(n) || (d < radius && sphere(n.back));
    }
    return sphere(n.back) || nodeWork(n) || (d > -radius && sphere(n.front));
}

bool CSetQueryWalk::movingSphere(int index)
{
    const SBspNode& n = node(index);
    if (n.isLeaf()) {
        return nodeWork(n);
    }
    const CVector& start = query.sphere.centre;
    const bool frontNear = n.normal.dotProduct(start) > n.distance;
    if (movingSphere(frontNear ? n.front : n.back) || nodeWork(n)) {
        return true;
    }
    // The sign turns the end distance so that positive means across the plane. A sphere of radius
    // 3 starting 10 in front and moving 8 towards the plane ends at 2: -2 + 3 is not negative, so
    // the far side is walked. As with the ray, maxT is read after the near side.
    const float sign = frontNear ? -1.0f : 1.0f;
    const float reach = n.normal.dotProduct(start) + n.normal.dotProduct(query.motion) * query.maxT - n.distance;
    if (sign * reach + query.sphere.radius >= 0.0f) {
        return movingSphere(frontNear ? n.back : n.front);
    }
    return false;
}

bool CSetQueryWalk::particle(int index)
{
    const SBspNode& n = node(index);
    if (n.isLeaf()) {
        return nodeWork(n);
    }
    const bool frontNear = n.normal.dotProduct(query.particle.position) > n.distance;
    if (particle(frontNear ? n.front : n.back) || nodeWork(n)) {
        return true;
    }
    // The particle's position picks the near side, but its swept box decides about the far one: a
    // single corner across the plane is enough, and the far side is then walked once.
    for (int i = 0; i < 8; ++i) {
        const float d = planeSide(n, query.sweptBox.corner(i));
        if (frontNear ? d < 0.0f : d > 0.0f) {
            return particle(frontNear ? n.back : n.front);
        }
    }
    return false;
}

bool CSetQueryWalk::mesh(int index)
{
    const SBspNode& n = node(index);
    if (!n.isLeaf()) {
        // The swept box lies wholly behind (-1), wholly in front (1) or across the plane (0), and
        // in the last case both children are walked. The node's own contents come after the
        // children here, and front always comes before back, wherever the motion starts.
        const int side = query.sweptBox.classifyPlane(n.normal, n.distance);
        if ((side != -1 && mesh(n.front)) || (side != 1 && mesh(n.back))) {
            return true;
        }
    }
    return nodeWork(n);
}

bool CSetQueryWalk::capsule(int index)
{
    // Follows one side in the loop and recurses only for the back of a node the box straddles. The
    // node's own contents are tested before its children, the reverse of mesh().
    while (index >= 0) {
        const SBspNode& n = node(index);
        if (nodeWork(n)) {
            return true;
        }
        if (n.isLeaf()) {
            return false;
        }
        const int side = query.sweptBox.classifyPlane(n.normal, n.distance);
        if (side == 0 && capsule(n.back)) {
            return true;
        }
        index = side < 0 ? n.back : n.front;
    }
    return false;
}

}  // namespace

// Answers from the list of room a only, so swapping a and b can change the result. Entries are
// compared whole: one marked as a doorway does not match a plain room number. If a is not a room
// the answer is false, even when a equals b.
bool CPortalSet::canPossiblySeeRoomFromOtherRoom(int a, int b) const
{
    const CRoom* const room = getRoom(a);
    if (room == nullptr) {
        return false;
    }
    if (a == b) {
        return true;
    }
    for (int i = 0; i < room->adjacencyCount; ++i) {
        if (room->adjacency[i] == b) {
            return true;
        }
    }
    return false;
}

int CPortalSet::findRoomsForBoundingBox(const CBoundingBox3D& box, int* roomsOut, int capacity) const
{
    if (roomCount == 0 || bspRoot < 0) {
        return 0;
    }
    int found = 0;
    // A straddled node's front side is listed first: its back child waits here until the front
    // subtree is done. A tree of n nodes never holds more than n pending children.
    Array<s16> pending;
    pending.add(static_cast<s16>(bspRoot));
    while (pending.n() > 0) {
        int index = pending[pending.n() - 1];
        pending.n(pending.n() - 1);
        while (index >= 0) {
            const SBspNode& node = bspNodeList[index];
            if (node.isLeaf()) {
                // A leaf without a room starts out as already listed and so is dropped. The search
                // then keeps a room that owns several leaves from appearing twice.
                bool listed = node.room < 0;
                for (int i = 0; i < found && !listed; ++i) {
                    listed = roomsOut[i] == node.room;
                }
                // Rooms beyond the capacity are left out without notice. A result equal to
                // capacity can therefore mean that there were more.
                if (!listed && found < capacity) {
                    roomsOut[found++] = node.room;
                }
                break;
            }
            const int side = box.classifyPlane(node.normal, node.distance);
            if (side == 0) {
                pending.add(node.back);
            }
            // A straddling box continues to the front at once, while the back child put on the
            // list above waits for its turn.
            index = side < 0 ? node.back : node.front;
        }
    }
    return found;
}

// Files the actor at the first node whose plane splits it, or else in the leaf it reaches. The
// centre's leaf then gives the actor its room, and the leaves below the filed node give the list
// of rooms it touches. Call it again whenever the actor moves, since the tree keeps copies of its
// centre and radius.
void CPortalSet::putActorIntoBsp(CActor* actor)
{
    if (actor == nullptr) {
        return;
    }
    // In this state the actor is taken out of the tree instead of being filed, and nothing below
    // runs.
    if (actor->setupState == 1) {
        actor->removeFromBsp();
        return;
    }
    if (bspRoot < 0) {
        // Without a tree the actor counts as filed, in no node's list and no room.
        removeActorFromBsp(actor);
        actor->bspNode = 0;
        actor->room = -1;
        actor->roomCount = 0;
        return;
    }
    int index = bspRoot;
    while (!bspNodeList[index].isLeaf()) {
        const SBspNode& node = bspNodeList[index];
        const int side = classifyActorOnPlane(*actor, node);
        if (side == 0) {
            break;
        }
        index = side < 0 ? node.back : node.front;
    }
    const CVector& centre = actor->getBoundsCenter();
    const float radius = actor->getBoundingSphereRadius();
    SBspNode& filed = bspNodeList[index];
    bool refreshed = false;
    // An actor that stays at its node only gets its stored sphere renewed. Its place in the list
    // is kept, and nothing is removed or added.
    if (index == actor->bspNode) {
        for (SBspNode::SActorPosRad& entry : filed.actors) {
            if (entry.actor == actor) {
                entry.centre = centre;
                entry.radius = radius;
                refreshed = true;
                break;
            }
        }
    }
    // Also covers an actor whose index matches but whose entry is missing from the list. The
    // removal must come first: it uses the old bspNode to find the old entry and then sets the
    // index to -1.
    if (!refreshed) {
        removeActorFromBsp(actor);
        actor->bspNode = index;
        filed.actors.add(SBspNode::SActorPosRad{actor, centre, radius});
    }

    int leaf = index;
    while (!bspNodeList[leaf].isLeaf()) {
        const SBspNode& node = bspNodeList[leaf];
        // Only the centre decides here, and a centre exactly on a plane goes to the front. This
        // always ends in one leaf, even for an actor that is split by many planes.
        leaf = 0.0f > planeSide(node, centre) ? node.back : node.front;
    }
    actor->room = bspNodeList[leaf].room;
    actor->roomCount = 0;
    // Filed in a leaf, the actor is in that leaf's room alone. If the leaf has no room, the list
    // stays empty.
    if (leaf == index) {
        if (actor->room >= 0) {
            actor->rooms[actor->roomCount++] = actor->room;
        }
        return;
    }
    // Every room under the filed node that the actor touches; past the list's size the nearer
    // rooms by simulation distance stay.
    Array<s16> pending;
    pending.add(static_cast<s16>(index));
    while (pending.n() > 0) {
        const SBspNode& node = bspNodeList[pending[pending.n() - 1]];
        pending.n(pending.n() - 1);
        if (!node.isLeaf()) {
            // The same test that chose the filing place, so the first node gives 0 and both of its
            // children are visited. Further down, subtrees the actor does not reach are left out.
            const int side = classifyActorOnPlane(*actor, node);
            if (side <= 0) {
                pending.add(node.back);
            }
            if (side >= 0) {
                pending.add(node.front);
            }
            continue;
        }
        const CRoom* const room = getRoom(node.room);
        bool listed = room == nullptr;
        for (int i = 0; i < actor->roomCount && !listed; ++i) {
            listed = actor->rooms[i] == node.room;
        }
        if (listed) {
            continue;
        }
        if (actor->roomCount < kMaxActorRooms) {
            actor->rooms[actor->roomCount++] = node.room;
            continue;
        }
        // The list is full, so the farthest kept room is sought and replaced only if the new one
        // is strictly nearer. If the farthest has a distance of 9, a new room at 7 takes its
        // place, while one at 9 or 12 is ignored.
        int farthest = 0;
        for (int i = 1; i < kMaxActorRooms; ++i) {
            if (rooms[actor->rooms[i]]->simDistance > rooms[actor->rooms[farthest]]->simDistance) {
                farthest = i;
            }
        }
        if (rooms[actor->rooms[farthest]]->simDistance > room->simDistance) {
            actor->rooms[farthest] = node.room;
        }
    }
}

// An actor that is not filed passes through without a search: its index of -1 fails the range
// test. So does the 0 given when there is no tree, because bspNodeCount is then 0. The index ends
// as -1 in every case.
void CPortalSet::removeActorFromBsp(CActor* actor)
{
    if (actor->bspNode >= 0 && actor->bspNode < bspNodeCount) {
        Array<SBspNode::SActorPosRad>& actors = bspNodeList[actor->bspNode].actors;
        for (int i = 0; i < actors.n(); ++i) {
            if (actors[i].actor == actor) {
                actors.remove(i, 1);
                break;
            }
        }
    }
    actor->bspNode = -1;
}

bool CPortalSet::collisionDetection(CCollisionInfo& query)
{
    // Without a tree no point has a room, and the sight line would be taken as blocked by nothing.
    if (bspRoot >= 0 && query.primitiveType == kPrimRay && query.purpose == 1 && query.stopAtFirstHit &&
        !canPossiblySeeRoomFromOtherRoom(findRoomForPoint(query.ray.start), findRoomForPoint(query.ray.end))) {
        // The line of sight is ruled out by the rooms alone. No result is stored and maxT is left
        // as it was, so the caller learns only that the line is blocked.
        return true;
    }
    CSetQueryWalk walk(*this, query);
    if (bspRoot >= 0) {
        // Each kind of primitive maps to the walk whose data it fills in: ray, sphere, motion,
        // particle or swept box. A kind that is not listed here is not tested against the tree at
        // all.
        switch (query.primitiveType) {
        case kPrimRay:
            walk.ray(bspRoot);
            break;
        case kPrimSphere:
        case kPrimGatherTris:
        case kPrimKernelSphere:
            walk.sphere(bspRoot);
            break;
        case kPrimMovingSphere:
        case kPrimMovingSphereAlt:
            walk.movingSphere(bspRoot);
            break;
        case kPrimParticle:
            walk.particle(bspRoot);
            break;
        case kPrimMovingCylinder:
        case kPrimMovingTube:
        case kPrimMovingCapsule:
        case kPrimKernelCapsule:
        case kPrimKernelCylinder:
            walk.capsule(bspRoot);
            break;
        case kPrimTree:
        case kPrimOrientedBox:
        case kPrimMovingOrientedBox:
        case kPrimMovingMesh:
        case kPrimKernelBox:
        case kPrimKernelMesh:
        case kPrimMovingBox:
        case kPrimConvexHull:
        case kPrimMovingMeshAlt:
            walk.mesh(bspRoot);
            break;
        default:
            break;
        }
    }
    // The water comes after the tree, so that maxT already reflects what the walk found. The plane
    // is tested even when the walk was stopped by its first hit.
    bool hit = walk.hit;
    const CVector& direction = query.ray.delta;
    if (query.collideWithWater && getWaterEnable() && query.primitiveType == kPrimRay &&
        std::fabs(direction.y) > kMinWaterRaySlope) {
        // The fraction of the ray at which it meets the surface. With water at 10, a start at 30
        // and a vertical change of -40, it is (10 - 30) / -40 = 0.5.
        const float t = (parameters.waterHeight - query.ray.start.y) / direction.y;
        // The water counts only if it is nearer than the closest hit so far and lies on the ray's
        // own length. A negative fraction means that the surface is behind the start.
        if (t < query.maxT && t >= 0.0f && t <= 1.0f) {
            query.updateIntersectT(t);
            SCollisionResult* const result = query.nextResult();
            // With no result slot to fill, the hit still counts and maxT is still shortened; only
            // the details are lost.
            if (result != nullptr) {
                static_cast<SCollisionContext&>(*result) = query.context;
                result->point = query.ray.start + direction * t;
                // The normal points up even for a ray that comes from below the surface.
                result->normal = CVector(0.0f, 1.0f, 0.0f);
                result->userWord0 = kHitKindWater;
                result->roomIndex = findRoomForPoint(result->point);
            }
            query.context.userWord0 = kHitKindWater;
            hit = true;
        }
    }
    return hit;
}

// Lists actors whose filed spheres overlap the given one. The tree is walked with a list of
// pending nodes, and inner nodes are searched too, since split actors are filed there. The return
// value never exceeds capacity.
int CPortalSet::findActorsInVicinity(const CVector& centre, float radius, CActor** actorsOut, int capacity,
                                     const char* classFilter, s32 flagMask) const
{
    if (bspRoot < 0 || capacity <= 0) {
        return 0;
    }
    // With a filter every candidate is gathered first, so the filter sees them all in walk order.
    Array<CActor*> candidates;
    int found = 0;
    Array<s16> pending;
    pending.add(static_cast<s16>(bspRoot));
    // Without a filter the walk can end as soon as the output is full. With one it goes on,
    // because candidates may still fail the class test.
    while (pending.n() > 0 && (classFilter != nullptr || found < capacity)) {
        const SBspNode& node = bspNodeList[pending[pending.n() - 1]];
        pending.n(pending.n() - 1);
        for (const SBspNode::SActorPosRad& entry : node.actors) {
            const CVector gap = entry.centre - centre;
            const float reach = radius + entry.radius;
            // Compared as squares to avoid a root. Spheres that only touch do not count: radii 3
            // and 2 at a distance of 5 give 25 <= 25, and the actor is skipped.
            if (reach * reach <= gap.dotProduct(gap)) {
                continue;
            }
            // A mask of -1 switches this test off. Otherwise one shared bit is enough; the actor
            // need not have all of them.
            if (flagMask != -1 && (entry.actor->flags & static_cast<u32>(flagMask)) == 0) {
                continue;
            }
            if (classFilter != nullptr) {
                candidates.add(entry.actor);
            } else if (found < capacity) {
                actorsOut[found++] = entry.actor;
            }
        }
        if (node.isLeaf()) {
            continue;
        }
        const float d = planeSide(node, centre);
        // Pushed front first so the back side is walked first.
        if (d >= -radius) {
            pending.add(node.front);
        }
        if (radius >= d) {
            pending.add(node.back);
        }
    }
    if (classFilter == nullptr) {
        return found;
    }
    // Any of these characters makes the filter an expression that isOfType() evaluates for each
    // actor. A plain class name is hashed once and then compared by hash.
    const bool expression = strpbrk(classFilter, "(|&!* ") != nullptr;
    const u32 hash = expression ? 0 : CEntityClassTypeRegistry::computeHash(classFilter);
    for (int i = 0; i < candidates.n() && found < capacity; ++i) {
        CActor* const actor = candidates[i];
        if (expression ? actor->isOfType(classFilter) : actor->isOfTypeHash(hash)) {
            actorsOut[found++] = actor;
        }
    }
    return found;
}

void CPortalSet::notifyActorsGeometryChanged(const CVector& centre, float radius)
{
    if (bspRoot < 0) {
        return;
    }
    const float reach = radius + 50.0f;
    // The notices may refile actors, so each node's list is copied before its actors hear of it.
    Array<CActor*> heard;
    Array<s16> pending;
    pending.add(static_cast<s16>(bspRoot));
    while (pending.n() > 0) {
        const SBspNode& node = bspNodeList[pending[pending.n() - 1]];
        pending.n(pending.n() - 1);
        // The list is emptied for each node, so it holds only that node's actors when the notices
        // go out.
        heard.n(0);
        for (const SBspNode::SActorPosRad& entry : node.actors) {
            const float within = reach - entry.radius;
            if (within > 0.0f && (entry.centre - centre).dotProduct(entry.centre - centre) < within * within) {
                heard.add(entry.actor);
            }
        }
        // The children are put on the list before any notice is sent, so the node is not read
        // again afterwards. An actor that its notice refiles into a node still pending can be told
        // a second time.
        if (!node.isLeaf()) {
            const float d = planeSide(node, centre);
            if (d < reach) {
                pending.add(node.back);
            }
            if (d > -reach) {
                pending.add(node.front);
            }
        }
        for (int i = 0; i < heard.n(); ++i) {
            heard[i]->notifySetGeometryChanged(centre, radius);
        }
    }
}

namespace {

// The damage walk: the query's copies live on the scratch stack, one walked with and one tested with.
// The set whose breakers' faces a damage walk's tree query is testing, while it runs.
const CPortalSet* sDamagedSet = nullptr;

// A switched-off breaker's faces take no damage.
bool damagedSetBreakerEnabled(int breakerIndex)
{
    // The tree code calls this with nothing but a breaker number, so the set has to come from the
    // static. With no set, or with a number outside the table, the answer is true and the face is
    // tested as usual.
    const CPortalSet* const set = sDamagedSet;
    return set == nullptr || breakerIndex < 0 || breakerIndex >= set->breakerCount ||
           set->breakers[breakerIndex].masterEnableSwitch;
}

class CDamageWalk {
public:
    // Bounds the array that hurtActors() keeps on the stack. Actors of a node beyond this number
    // are left out of that walk.
    static const int kMaxActorsPerNode = 256;
    static const int kResults = 16;

    // The walk owns neither the query, the damage nor the test object; all of them must stay alive
    // until it ends. A null filter lets every hit through, and user is handed to the filter
    // untouched.
    CDamageWalk(const CPortalSet& set, const CCollisionInfo& query, const SDamageInfo& damage,
                CPortalSet::DamageWorldFilter filter, void* user, CCollisionInfo* test)
        : set(set), query(query), damage(damage), filter(filter), user(user), test(test)
    {
        memset(visitedRooms, 0, sizeof visitedRooms);
    }

    void walk(int index);

    int hurt = 0;

private:
    // A copy of the query with its own results, ready to test one thing.
    CCollisionInfo& freshTest();
    // The damage with the test's newest hit, when the filter lets it through.
    bool passDamage(CCollisionInfo& test, SDamageInfo& out);
    void hurtActors(const SBspNode& node);
    void hurtBreakers(int roomIndex);
    bool descend(const SBspNode& node, bool front) const;

    const CPortalSet& set;
    const CCollisionInfo& query;
    const SDamageInfo& damage;
    CPortalSet::DamageWorldFilter filter;
    void* user;
    CCollisionInfo* test;
    SCollisionResult results[kResults];
    u8 visitedRooms[CPortalSet::kMaxRooms];
};

CCollisionInfo& CDamageWalk::freshTest()
{
    // Each call hands out the same object with the same result array. A probe is therefore good
    // only until the next call, and whatever is needed from it must be copied first, as
    // passDamage() does.
    test->setResultList(results, 0, kResults);
    *test = query;
    test->resetIntersectionResults();
    return *test;
}

bool CDamageWalk::passDamage(CCollisionInfo& hit, SDamageInfo& out)
{
    // Starts from the caller's damage each time, so neither the collision of one target nor a
    // change made by the filter carries over to the next.
    out = damage;
    if (hit.getResultCount() > 0) {
        // Without a stored result the collision that came with the damage stays in place.
        static_cast<SCollisionResult&>(out.collision) = *hit.getResult(hit.getResultCount() - 1);
    }
    // The filter gets the copy before it is used, so it can alter the damage for this target as
    // well as refuse it.
    return filter == nullptr || filter(&hit, &out, user);
}

void CDamageWalk::hurtActors(const SBspNode& node)
{
    if (query.areAllActorsIgnored()) {
        return;
    }
    // Collected first: the hurt actors may be refiled while the node's list is being read.
    CActor* collected[kMaxActorsPerNode];
    int count = 0;
    for (const SBspNode::SActorPosRad& entry : node.actors) {
        if (count == kMaxActorsPerNode) {
            break;
        }
        CActor* const actor = entry.actor;
        // The cheap tests run while the list is read. The exact one, collideWithMe(), waits for
        // the second loop.
        if (query.trivialRejectSphere(entry.centre, entry.radius) || (actor->flags & kActorFlagCollidable) == 0 ||
            actor->createStatus == kCreateStatusDisabled || query.isActorIgnored(actor)) {
            continue;
        }
        collected[count++] = actor;
    }
    for (int i = 0; i < count; ++i) {
        CCollisionInfo& probe = freshTest();
        probe.context.actor = collected[i];
        if (!collected[i]->collideWithMe(probe)) {
            continue;
        }
        SDamageInfo hurtBy;
        // An actor counts as hurt only if its getHurt() says so. The breakers below are counted as
        // soon as they are told.
        if (passDamage(probe, hurtBy) && collected[i]->getHurt(hurtBy)) {
            ++hurt;
        }
    }
}

// Finds the breakers by running the query against the room's tree in damage mode, in which the
// tree code gathers the breakers it meets. The damage is then given to each of them. Rooms that
// own several leaves are handled once.
void CDamageWalk::hurtBreakers(int roomIndex)
{
    const CRoom* const room = set.getRoom(roomIndex);
    if (query.skipLevelGeometry || room == nullptr || visitedRooms[roomIndex] != 0) {
        return;
    }
    visitedRooms[roomIndex] = 1;
    if (room->tree.isEmpty()) {
        return;
    }
    CCollisionInfo& probe = freshTest();
    bvt_setDamageWorldFlag(true);
    // The gathered list is shared by all trees, so it is emptied first; otherwise breakers of the
    // previous room would be hurt again.
    CBoundingVolumeTree::resetIntersectedBreakerCount();
    probe.context.roomIndex = roomIndex;
    sDamagedSet = &set;
    // This hook stays installed after the query. That changes nothing for later ones, because with
    // sDamagedSet back at null it answers true for every breaker.
    CBoundingVolumeTree::breakerEnabled = damagedSetBreakerEnabled;
    const bool hit = probe.intersectBVT(room->tree.root);
    sDamagedSet = nullptr;
    probe.context.reset();
    // The breakers' hooks may run queries of their own: the list is taken and damage mode is off
    // before any of them runs.
    bvt_setDamageWorldFlag(false);
    if (!hit) {
        return;
    }
    s32 hitBreakers[64];
    const int hitCount = CBoundingVolumeTree::getIntersectedBreakerCount();
    for (int i = 0; i < hitCount; ++i) {
        hitBreakers[i] = CBoundingVolumeTree::getIntersectedBreaker(i);
    }
    SDamageInfo hurtBy;
    // One verdict for the whole room: the filter sees the newest hit, and all breakers gathered
    // receive the same damage with that collision. If it refuses, none of them is hurt.
    if (!passDamage(probe, hurtBy)) {
        return;
    }
    for (int i = 0; i < hitCount; ++i) {
        if (hitBreakers[i] >= 0 && hitBreakers[i] < set.breakerCount) {
            set.breakers[hitBreakers[i]].getHurt(hurtBy);
            ++hurt;
        }
    }
}

// Whether the query's primitive may reach the node's front (or back) side. Box kinds go by the whole
// query box, which holds the box's centre, its end point and every part box.
bool CDamageWalk::descend(const SBspNode& node, bool front) const
{
    // A sphere reaches the front unless it lies wholly behind, and the back unless wholly in front.
    auto reaches = [&node, front](const CVector& centre, float radius) {
        const float d = planeSide(node, centre);
        return front ? d >= -radius : d <= radius;
    };
    switch (query.primitiveType) {
    case kPrimRay: {
        // The full ray from start to end is used, whatever maxT says. An end exactly on the plane
        // counts as front only, so a ray that lies in the plane goes down one side.
        const float start = planeSide(node, query.ray.start);
        const float end = planeSide(node, query.ray.end);
        return front ? (start >= 0.0f || end >= 0.0f) : (start < 0.0f || end < 0.0f);
    }
    case kPrimSphere:
        return reaches(query.sphere.centre, query.sphere.radius);
    case kPrimMovingSphere:
    case kPrimMovingSphereAlt:
        // Testing the two end positions is enough: a path that crosses the plane has one end on
        // each side, and so each child is reached by one of them.
        return reaches(query.sphere.centre, query.sphere.radius) ||
               reaches(query.sphere.centre + query.motion, query.sphere.radius);
    case kPrimOrientedBox:
    case kPrimMovingOrientedBox:
    case kPrimMovingMesh:
    case kPrimKernelBox:
    case kPrimKernelMesh:
    case kPrimMovingBox:
    case kPrimMovingMeshAlt: {
        const int side = query.sweptBox.classifyPlane(node.normal, node.distance);
        return front ? side >= 0 : side <= 0;
    }
    // A primitive kind has to be listed above for the damage to get past the root node.
    default:
        return false;
    }
}

void CDamageWalk::walk(int index)
{
    const SBspNode& node = set.bspNodeList[index];
    // The node's own actors and room come before its children. The node is read again after their
    // hooks have run, so a hook must not replace the tree during the walk.
    hurtActors(node);
    hurtBreakers(node.room);
    if (node.isLeaf()) {
        return;
    }
    if (descend(node, true)) {
        walk(node.front);
    }
    if (descend(node, false)) {
        walk(node.back);
    }
}

}  // namespace

// Deals damage to whatever the query touches and returns how many actors and breakers were hurt.
// Without a tree nothing can be found and the result is 0, even for actors that exist.
int CPortalSet::damageWorld(const CCollisionInfo& query, const SDamageInfo& damage, DamageWorldFilter filter, void* user)
{
    if (bspRoot < 0) {
        return 0;
    }
    // The object is built in scratch memory to keep it off the call stack. The helper is declared
    // before the walk, so the memory is released only after the walk, which points to it, is gone.
    CCollisionInfo* const test = new (pushScratchMemory(sizeof(CCollisionInfo))) CCollisionInfo;
    CScratchLocalCleanupHelper<CCollisionInfo> release(test, __FILE__, __LINE__);
    CDamageWalk walk(*this, query, damage, filter, user, test);
    walk.walk(bspRoot);
    return walk.hurt;
}

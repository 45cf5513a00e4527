// The sweep space's collision of moving geoms with the level set: geoms that need no tunnelling
// check are collided in one batch with the triangles of the tree leaves their bounds meet, the
// others through the set's colliders.
#include "physics/sweep_objects.h"

#include "collision/bounding_volume_tree.h"
#include "collision/collision_info.h"
#include "foundation/core/fatal.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/memory/scratch_memory.h"
#include "physics/contact.h"
#include "physics/physics.h"
#include "physics/set_geom.h"

#include <new>

namespace {

// collideGeomTriLists is not told how long the caller's array is and may fill kSetMaxContacts
// records, so this must not be smaller than that.
const int kPairContacts = 16;
// Normals this close to opposite mean a geom lying across a thin wall.
const float kOpposedDot = -0.9999995f;

int pointerBytes(int count)
{
    return count * static_cast<int>(sizeof(void*));
}

// The vertices are compared exactly as well as the triangle pointer, so two hits with one pointer
// but different vertex copies count as different triangles.
bool sameTriangle(const SCollisionResult& a, const SCollisionResult& b)
{
    if (a.hitTri != b.hitTri) {
        return false;
    }
    for (int k = 0; k < 3; ++k) {
        if (a.triCopy.vertex(k) != b.triCopy.vertex(k)) {
            return false;
        }
    }
    return true;
}

CBoundingVolumeNode** allocNodeBuffer(int count)
{
    const int bytes = pointerBytes(count);
    void* const block = dlmalloc_malloc(static_cast<size_t>(bytes));
    if (block == nullptr) {
        GTFO("CSweepObjects::collide setTriListList - Out of memory %d bytes", bytes);
    }
    return static_cast<CBoundingVolumeNode**>(block);
}

}  // namespace

void opposingNormals(SCollisionResult* results, int n)
{
    int i = 0;
    // With fewer than two hits there is no pair to compare and nothing changes.
    while (i < n - 1) {
        SCollisionResult& first = results[i];
        if (first.hitTri == nullptr) {
            return;
        }
        bool opposed = false;
        for (int j = i + 1; j < n; ++j) {
            // For unit normals this holds within about 0.001 radians of exactly opposite, since 1
            // - 0.001² / 2 = 0.9999995.
            if (results[j].normal.dotProduct(first.normal) < kOpposedDot) {
                results[j].normal = results[j].triCopy.normal();
                opposed = true;
            }
        }
        if (!opposed) {
            ++i;
            continue;
        }
        // The run on the first hit's triangle is settled together with it and skipped as a
        // starting point: if hits 1 and 2 share the triangle of hit 0, the walk goes on at hit 3.
        int next = i + 1;
        while (next < n && sameTriangle(results[next], first)) {
            results[next].normal = results[next].triCopy.normal();
            ++next;
        }
        // Replaced only after the scan, because every dot product there is taken against the
        // collision normal.
        first.normal = first.triCopy.normal();
        i = next;
    }
}

int collideGeomTriLists(dxGeom* geom, CBoundingVolumeNode** first, CBoundingVolumeNode** end, Contact* contacts)
{
    void* const block = pushScratchMemory(sizeof(SCollisionInfoODE));
    SCollisionInfoODE* const query = new (block) SCollisionInfoODE;
    query->context.reset();
    query->setupGeomODE(geom);
    SCollisionResult results[kSetMaxContacts];
    query->setResultList(results, 0, kSetMaxContacts);
    ignoreRoomPartsForPurpose(levelPurposeOf(geom));
    CBoundingVolumeNode::intersectTriListODE(*query, first, end);
    const int count = query->getResultCount();
    // Must run before the copy below, so that the contacts receive the corrected normals.
    opposingNormals(results, count);
    for (int i = 0; i < count; ++i) {
        setContactFromResult(contacts[i].geom, results[i]);
    }
    query->setPrimitiveType(kPrimNone);
    // The results live in this stack frame, so the query lets go of them before its scratch block
    // is given back with the size it was pushed with.
    query->setResultList(nullptr, 0, 0);
    popScratchMemory(sizeof(SCollisionInfoODE));
    return count;
}

// Works in two passes over setList: the first gathers each geom's leaves into one shared buffer
// and records where its list ends, the second collides them. A null end marks a geom left to the
// callback.
void CSweepObjects::collideGeomSet(int n)
{
    if (n <= 0) {
        return;
    }
    const int endsBytes = pointerBytes(n);
    setNodeEnds = static_cast<CBoundingVolumeNode***>(dlmalloc_malloc(static_cast<size_t>(endsBytes)));
    if (setNodeEnds == nullptr) {
        GTFO("CSweepObjects::collide setGeomTriList - Out of memory %d bytes", endsBytes);
    }
    // For 10 geoms this is 16 * 10 + 500 = 660 pointers, and the fill starts over in a doubled
    // buffer once more than 260 are used.
    int size = kSetNodesPerGeom * n + kSetNodeReserve;
    setNodeBuffer = allocNodeBuffer(size);

    // Every geom's list is written behind the one before it. When the lists come near the end of
    // the buffer it is doubled and all of them are written again: the ends already taken pointed
    // into the freed buffer.
    bool filled = false;
    while (!filled) {
        filled = true;
        CBoundingVolumeNode** position = setNodeBuffer;
        for (int i = 0; i < n; ++i) {
            dxGeom* const geom = setList[i];
            // On a repeated fill, geoms already found to be away from the level are skipped here.
            if (geom == nullptr) {
                continue;
            }
            const int room = size - static_cast<int>(position - setNodeBuffer);
            CBoundingVolumeNode** const end = CollideSetCreateTriList(geom, position, room);
            setNodeEnds[i] = end;
            if (end == position) {
                // Nothing of the level is near it.
                setList[i] = nullptr;
            } else if (end != nullptr) {
                position = end;
            }
            // Checked after every geom, so each call above is offered room for at least
            // kSetNodeRoom pointers.
            if (position - setNodeBuffer > size - kSetNodeRoom) {
                dlmalloc_free(setNodeBuffer);
                size *= 2;
                setNodeBuffer = allocNodeBuffer(size);
                filled = false;
                break;
            }
        }
    }

    // Starts are not stored but follow from the previous end, so this loop must advance just as
    // the fill did. With ends at 3, null and 5, the first geom owns entries 0 to 2, the second
    // goes to the callback and the third owns 3 and 4.
    CBoundingVolumeNode** start = setNodeBuffer;
    for (int i = 0; i < n; ++i) {
        dxGeom* const geom = setList[i];
        if (geom == nullptr) {
            continue;
        }
        CBoundingVolumeNode** const end = setNodeEnds[i];
        if (end == nullptr) {
            sweepCallback(&sweepData, geom, odeSetID);
            continue;
        }
        Contact contacts[kPairContacts];
        presetContacts(contacts, kPairContacts);
        const int count = collideGeomTriLists(geom, start, end, contacts);
        if (count > 0) {
            gPhysics->processContacts(&sweepData, geom, odeSetID, contacts, count);
        }
        start = end;
    }

    dlmalloc_free(setNodeBuffer);
    dlmalloc_free(setNodeEnds);
    setNodeBuffer = nullptr;
    setNodeEnds = nullptr;
}

// The level set: the one geom that stands for the whole static level inside the kernel. It holds no
// geometry of its own. Its colliders test a dynamic geom against the triangles of the level's set
// tree (CBoundingVolumeNode::root) by running a collision query whose primitive is that geom, and
// turn the query's hits into contacts. Before that, a geom that is small, or that moved far since the
// last step, is traced from its last position to its current one; when that path crosses a level
// triangle its body is moved back short of the crossing and one extra contact is added, so a fast
// body cannot pass through a thin wall between two steps.
#pragma once

#include "foundation/math/vector.h"
#include "physics/geom.h"
#include "sdk/types.h"

class CBoundingVolumeNode;
class CCollisionInfo;
struct SCollisionResult;

// The query purposes of the kernel's level collisions: the first for geoms whose collide bits hold
// kCollideBitLevelPurpose, the second for all others. Each picks its room-part mask from the
// level's purpose table.
const int kSetPurposeFlagged = 10;
const int kSetPurposePlain = 11;
const u32 kCollideBitLevelPurpose = 0x20000;
// A geom whose category has this bit traces its tunnelling ray past every actor that is not a
// physics object.
const u32 kCategoryBitPhysicsObject = 0x2000;
// A collision with the level writes at most this many contacts, whatever the caller asks for.
const int kSetMaxContacts = 12;

class dxSet : public dxGeom {
public:
    explicit dxSet(dxSpace* space);
    // -999999 to 999999 on every axis: the broad phase pairs every geom with the set.
    void computeAABB() override;
};

// What one tunnelling check did, for the contact pass that follows it.
struct STunnelingData {
    // 0 when nothing was corrected, 2 when the geom was moved back; only non-zero is tested.
    int state;
    // The geom's corrected centre.
    CVector point;
    // The normal of the level triangle the path crossed.
    CVector normal;
    // Half the tunnelling radius.
    float depth;
};

// The query purpose of the geom's collisions with the level: kSetPurposeFlagged or kSetPurposePlain
// by its collide bits.
int levelPurposeOf(const dxGeom* geom);
// Sets the level tree's room-part mask to the purpose's entry of the level's purpose table.
void ignoreRoomPartsForPurpose(int purpose);
// A hit of the level as a contact: point, normal, its t as the depth (sign kept), its ground type
// and user indices.
void setContactFromResult(ContactGeom& contact, const SCollisionResult& result);

// Not placeable; null when it cannot be allocated.
dxGeom* CreateSet(dxSpace* space);

// The colliders of a sphere, box, capsule, cylinder and convex hull (o1) with the set (o2). Neither the flags nor o2 is
// read: up to kSetMaxContacts contacts are written, skip bytes apart, so callers give room for that
// many.
int CollideSetSphere(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contact, int skip);
int CollideSetBox(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contact, int skip);
int CollideSetCapsule(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contact, int skip);
int CollideSetCylinder(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contact, int skip);
int CollideConvexSet(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contact, int skip);

// For the sweep space's batched path: null when the geom needs the tunnelling check (it must then go
// through its collider); otherwise the level tree's leaves that its bounds meet, appended to list (at
// most capacity of them), and the end of the list.
CBoundingVolumeNode** CollideSetCreateTriList(dxGeom* geom, CBoundingVolumeNode** list, int capacity);

// 1 when the geom needs no tunnelling check, 0 when it does.
int checkTunnelingTrivialReject(dxGeom* geom, float radius);
// The check itself, through the caller's query, which it leaves reset. It may move the geom's body.
void checkTunneling(CCollisionInfo* query, dxGeom* geom, float radius, STunnelingData& data);
// Runs the set-up query against the level and writes the contacts: the hits, then the correction
// contact of the check when there was one. The bool is not read.
int createContactList(CCollisionInfo* query, SCollisionResult* results, dxGeom* o1, dxGeom* o2, ContactGeom* contact,
                      int skip, bool unused, STunnelingData& data);

// A collision shape of the kernel. Every shape kind and every space derives from dxGeom, which holds
// the class number that picks a collider, the place in a space, the pose (its own, or its body's,
// optionally through a fixed offset transform), the bounds, the collision filter bits, the surface
// and the contact callbacks. Collide runs the collider of a pair from a table built once.
#pragma once

#include "foundation/math/vector.h"
#include "physics/contact.h"
#include "physics/contact_geom.h"
#include "sdk/types.h"

class CActor;
class dxGeom;
class dxSpace;
struct dxBody;
struct dxJointContactGroup;

// Class numbers; they index the collider table.
const int kGeomClassSphere = 0;
const int kGeomClassBox = 1;
const int kGeomClassCapsule = 2;
const int kGeomClassCylinder = 3;
const int kGeomClassConvex = 4;
const int kGeomClassPlane = 5;
const int kGeomClassSet = 6;
// Classes 7 and 8 are not used.
const int kGeomClassSpace = 9;
const int kGeomClassCount = 10;

// Geom flag bits.
// The space must revisit the geom.
const u32 kGeomDirty = 0x01;
// computeAABB must run before the bounds are read.
const u32 kGeomBoundsStale = 0x02;
// The geom has a pose of its own (every shape kind; spaces have none).
const u32 kGeomPlaceable = 0x04;
const u32 kGeomEnabled = 0x08;
// The broad phase must update the geom's entry.
const u32 kGeomMoved = 0x20;
// What marking a geom moved sets.
const u32 kGeomMovedMarks = kGeomDirty | kGeomBoundsStale | kGeomMoved;

typedef void (*GeomNotifyContactCallback)(void* context, const dxJointContactGroup* group);
// False drops the pair.
typedef bool (*GeomCollideFilterCallback)(void* context, dxGeom* self, dxGeom* other);

// A weak reference to a geom's owner: the entity table's slot and the owner's unique id, both 0 for
// none. Only the entity side makes and reads them, through the handlers below.
struct SGeomActorHandle {
    u16 slot = 0;
    u16 uniqueId = 0;
};

// What the geoms and their contact rules ask of the actors that own geoms. The game registers the
// entity side's answers at start-up; unset, owners get empty handles, a character counts as standing still
// with no contact offset, and no conveyor moves anything.
struct SGeomActorHooks {
    SGeomActorHandle (*handleOf)(const CActor* actor);
    // The character contact rule's inputs: the height of the character's contact offset, and
    // whether it asks to move (x or z of its move vector non-zero). False when the actor is no
    // character.
    bool (*characterContact)(const CActor* character, float& contactOffsetY, bool& moving);
    // The surface motion a conveyor owner gives its contacts. False, moving nothing, when the handle
    // no longer names the owner, the owner is no longer valid, or it runs in no direction.
    bool (*conveyorMotion)(const CActor* owner, SGeomActorHandle handle, CVector& axis, float& speed);
};
extern SGeomActorHooks gGeomActorHooks;

// The fixed offset of a geom from its parent pose (its body's, or its own storage), with the world
// pose it yields. The geom's pose pointers point into the world part.
struct SGeomTransform {
    alignas(16) float worldRotation[12];
    float worldPosition[4];
    float lastPosition[4];
    alignas(16) float offsetRotation[12];
    float offsetPosition[4];
    float* parentRotation;
    float* parentPosition;
};

class dxGeom {
public:
    // Adds the geom to the space when one is given. A placeable geom owns a pose (identity, origin)
    // until it is attached to a body.
    dxGeom(dxSpace* space, bool placeable);
    virtual ~dxGeom();
    // Brings the bounds up to date with the pose; a transformed kind runs GeomTransformUpdate first.
    virtual void computeAABB() = 0;
    virtual bool AABBTest(dxGeom* other, float bounds[6]);

    int geomClass;
    // Slot in the sweep-and-prune broad phase, -1 while not registered.
    int sweepHandle;
    EGeomMaterial material;
    dxGeom* next;
    // The pointer that points at this geom in its space's list.
    dxGeom** prevLink;
    dxSpace* parentSpace;
    u32 flags;
    // Minimum x, maximum x, minimum y, maximum y, minimum z, maximum z.
    float aabb[6];
    CActor* actor;
    // The owner as a weak handle: contact rules that act on the owner find out through it whether
    // the actor still lives.
    SGeomActorHandle actorHandle;
    int groundType;
    dxBody* body;
    // Next geom of the same body.
    dxGeom* bodyNext;
    // The world pose: the body's, the transform's world part, or the geom's own storage.
    float* rotation;
    float* position;
    // The world position at the previous update; null for a free geom without a transform.
    float* lastPosition;
    // Mark of the broad phase's island walk.
    int islandStamp;
    void* notifyContext;
    GeomNotifyContactCallback notifyCallback;
    // Relative speed below which no contact is notified; 0 or less notifies always.
    float notifyThreshold;
    GeomCollideFilterCallback collideFilterCallback;
    SGeomTransform* transform;
    // Slot in the level's cache of tree leaves, -1 while it holds none.
    int levelCacheSlot;
    // What the geom is, and what it collides with.
    u32 categoryBits;
    u32 collideBits;
};

// A collider writes at most the flags' low 16 bits of contacts, stride bytes apart, and returns how
// many it wrote.
typedef int (*GeomCollider)(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int stride);

struct SColliderEntry {
    GeomCollider collider;
    // The collider is called with the pair swapped and its normals are negated.
    u16 reversed;
};

// Fills the table on the first call; the geom constructor calls it.
void initColliders();
// The entry for a pair of classes.
const SColliderEntry& colliderEntry(int class1, int class2);
// The contacts of a pair, normals pointing towards o1. A geom against itself and a pair without a
// collider give 0.
int Collide(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int stride);

// Runs the virtual destructor with deletion; null is ignored.
void GeomDestroy(dxGeom* geom);

// On an attached geom these move the whole body, and every geom of it.
void GeomSetPosition(dxGeom* geom, float x, float y, float z);
void GeomSetRotation(dxGeom* geom, const float* R);
const float* GeomGetPosition(const dxGeom* geom);
const float* GeomGetRotation(const dxGeom* geom);

// Attaching frees the geom's own pose; detaching gives it a copy of the body's pose, so it stays
// where the body was. Changing the body takes the geom out of the broad phase.
void GeomSetBody(dxGeom* geom, dxBody* body);
dxBody* GeomGetBody(const dxGeom* geom);
dxGeom* GeomGetBodyNext(const dxGeom* geom);

// A zeroed transform.
SGeomTransform* CreateGeomTransform();
// Gives the geom a fixed offset from its parent pose; a null rotation is the identity. A geom takes
// one transform, once.
void GeomCreateTransform(dxGeom* geom, const float* offsetPosition, const float* offsetRotation);
void GeomSetTransform(dxGeom* geom, SGeomTransform* transform);
void GeomSetTransformPosition(dxGeom* geom, float x, float y, float z);
const float* GeomGetTransformPosition(const dxGeom* geom);
bool GeomIsTransformed(const dxGeom* geom);
// The transformed world pose from the parent pose; the last position keeps the previous world
// position, so it trails by one update.
void GeomTransformUpdate(dxGeom* geom);
// GeomTransformUpdate for a placement: the last position follows, so placing never shows as motion.
void GeomTransformPlace(dxGeom* geom);

// Both mark the geom moved, and only when the bit changes.
void GeomEnable(dxGeom* geom);
void GeomDisable(dxGeom* geom);
bool GeomIsEnabled(const dxGeom* geom);

// A changed value takes the geom out of the broad phase, so it registers again with it.
void GeomSetCategoryBits(dxGeom* geom, u32 bits);
void GeomSetCollideBits(dxGeom* geom, u32 bits);
u32 GeomGetCollideBits(const dxGeom* geom);

void GeomSetMaterial(dxGeom* geom, EGeomMaterial material);
EGeomMaterial GeomGetMaterial(const dxGeom* geom);
void GeomSetGroundType(dxGeom* geom, int groundType);
int GeomGetGroundType(const dxGeom* geom);
void GeomSetActor(dxGeom* geom, CActor* actor);
CActor* GeomGetActor(const dxGeom* geom);
int GeomGetClass(const dxGeom* geom);

void GeomSetNotifyContactCallback(dxGeom* geom, GeomNotifyContactCallback callback);
void GeomSetNotifyContext(dxGeom* geom, void* context);
void GeomSetNotifyContactThreshold(dxGeom* geom, float threshold);
void GeomSetCollideFilterCallback(dxGeom* geom, GeomCollideFilterCallback callback);

/*
 * Fills a rotated volume with loose rigid bodies that share one actor, simulates them and draws
 * them as a single display node. Set-up caches the models first, because placement reads their
 * bounding boxes, then builds a body, collision geometry and start point per box. From then on the
 * physics bodies hold the positions: the per-frame step, hit test, damage and drawing read them
 * back from there. Drawing copies the transforms and mesh pointers into display-list memory, and
 * the callback works from that copy alone. The array, its count and the kind numbers 0 to 4 tie
 * the methods together.
 */
#include "entity/box_test.h"

#include "collision/collision_info.h"
#include "entity/actor_set_hooks.h"
#include "entity/damage_info.h"
#include "foundation/core/console_os.h"
#include "foundation/core/fatal.h"
#include "foundation/math/math_utils.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/strings/str_list.h"
#include "game/game_base.h"
#include "physics/body.h"
#include "physics/geom_container.h"
#include "physics/physics.h"
#include "render/display_list.h"
#include "render/level_set_hooks.h"
#include "render/model.h"
#include "foundation/math/xform.h"

#include <new>
#include <utility>

int CBoxTest::fileVersion = 1;
// Never registered: no level makes one.
CEntityClassType CBoxTest::registryEntry("CBoxTest", []() -> CEntity* { return new CBoxTest; }, &CBoxTest::fileVersion,
                                         1, &CActor::registryEntry, sizeof(CBoxTest));

namespace {

// Applies to the whole physics world, not just these boxes: it is set at the end of a successful
// set-up and again whenever a box is destroyed.
const CVector kNormalGravity(0.0f, -32.0f, 0.0f);

// Kind 4, the rectangle, has its own model but falls to the default here, so it collides as a box
// just like kind 0. The numbering must stay in step with modelForKind.
EGeomType shapeForKind(int kind)
{
    switch (kind) {
    case 1:
        return eGeomSphere;
    case 2:
        return eGeomCapsule;
    case 3:
        return eGeomCylinder;
    default:
        return eGeomBox;
    }
}

CVector bodyPosition(const dxBody* body)
{
    const float* const p = BodyGetPosition(body);
    return CVector(p[0], p[1], p[2]);
}

// The draw node's data: a header, then one entry per box. The entries hold pointers, so the layout
// follows the host's pointer size.
struct SBoxDrawEntry {
    CMesh** meshes;
    CMaterial** materials;
    int meshCount;
    CXForm transform;
};

// Valid just for a block allocated with room for the entries behind the header, as
// addToDisplayList does.
SBoxDrawEntry* entriesOf(CBoxTest::SDrawData* data)
{
    return reinterpret_cast<SBoxDrawEntry*>(data + 1);
}

static_assert(sizeof(CBoxTest::SDrawData) % alignof(SBoxDrawEntry) == 0, "entries follow the header without a gap");

// The drawn meshes of a model and their materials, in the frame arena.
struct SMeshList {
    CMesh** meshes;
    CMaterial** materials;
    int count;
};

// Returns false only when the arena gives no memory. A null model or one without parts is a
// success with a count of 0, so an unused kind doesn't stop the others from being drawn.
bool collectMeshes(CDisplayList& list, const CModel* model, SMeshList* out)
{
    out->count = 0;
    out->meshes = nullptr;
    out->materials = nullptr;
    if (model == nullptr) {
        return true;
    }
    const int parts = model->getMeshPartCount();
    if (parts <= 0) {
        return true;
    }
    // Sized for the worst case, in which no part is skipped.
    out->meshes = static_cast<CMesh**>(list.allocUserData(parts * static_cast<int>(sizeof(CMesh*))));
    out->materials = static_cast<CMaterial**>(list.allocUserData(parts * static_cast<int>(sizeof(CMaterial*))));
    if (out->meshes == nullptr || out->materials == nullptr) {
        return false;
    }
    for (int i = 0; i < parts; ++i) {
        const CModel::SPart& part = model->getPart(i);
        // Skipped parts leave no gap, since the write index is the count itself: of three parts
        // where the second has no mesh, the first and third land in slots 0 and 1, and the count
        // is 2.
        if (part.mesh == nullptr || part.materialIndex < 0 || part.materialIndex >= model->getMaterialCount()) {
            continue;
        }
        out->meshes[out->count] = part.mesh;
        out->materials[out->count] = model->getMaterial(part.materialIndex);
        ++out->count;
    }
    return true;
}

} // namespace

// The geometry goes before the body it was set up on. Both pointers are tested or cleared, so a
// box whose body was never created can be destroyed too.
CBoxTest::CBox::~CBox()
{
    delete geoms;
    geoms = nullptr;
    if (body != nullptr) {
        BodyDestroy(body);
        body = nullptr;
    }
    if (gPhysics != nullptr) {
        gPhysics->setGravity(kNormalGravity);
    }
}

CBoxTest::CBoxTest()
    : useSphere(false), useCapsule(false), useCylinder(false), useRectangle(false), boxes(nullptr), numBoxes(500),
      size(20.0f, 100.0f, 20.0f), castShadows(true), respawnAfterFalling(false), respawnDistance(0.0f), boxCount(0)
{
    boxModel.setModelName("marktest1.smf");
}

CBoxTest::~CBoxTest()
{
    freeBoxes();
}

// Clearing the count along with the pointer turns the loops over the boxes into no-ops, so this
// may run repeatedly and before any set-up.
void CBoxTest::freeBoxes()
{
    delete[] boxes;
    boxes = nullptr;
    boxCount = 0;
}

CModelInstance& CBoxTest::modelForKind(int kind)
{
    switch (kind) {
    case 1:
        return sphereModel;
    case 2:
        return capsuleModel;
    case 3:
        return cylinderModel;
    case 4:
        return rectangleModel;
    default:
        return boxModel;
    }
}

bool CBoxTest::setup(String& error, CStrList& dependencies)
{
    if (!CActor::setup(error, dependencies) || !boxModel.cache(error, dependencies)) {
        return false;
    }
    // The plain box model was cached above whatever the flags say: it is the fallback kind, and
    // its bounds give the placement margin for the other kinds as well.
    const bool uses[kKinds] = {false, useSphere, useCapsule, useCylinder, useRectangle};
    for (int kind = 1; kind < kKinds; ++kind) {
        if (uses[kind] && !modelForKind(kind).cache(error, dependencies)) {
            return false;
        }
    }
    if (!setupStuff(error)) {
        return false;
    }
    flags |= kActorFlagCollidable;
    gPhysics->setGravity(kNormalGravity);
    // The results of caching the sounds are ignored and the reason is dropped, so a missing sound
    // doesn't fail the set-up.
    DynamicString reason;
    pullSound1.cache("levels/0physics_demo2/gravity_pull_1", reason, dependencies, true);
    pullSound2.cache("levels/0physics_demo2/gravity_pull_2", reason, dependencies, true);
    return true;
}

// Can be run again: it frees the previous boxes first. On failure the boxes built so far stay in
// the array until freeBoxes runs.
bool CBoxTest::setupStuff(String& error)
{
    freeBoxes();
    // A count read from text may be negative: that makes no boxes.
    const int count = numBoxes > 0 ? numBoxes : 0;
    if (count > 0) {
        boxes = new (std::nothrow) CBox[count];
        if (boxes == nullptr) {
            GTFO("CBoxTest::allocMemory - Out of it");
        }
    }
    boxCount = count;

    // Slot 0 stays 0, the plain box, and the chosen kinds follow it. With spheres and cylinders
    // switched on the table is {0, 1, 3} and usableCount is 3; with nothing switched on it stays 1
    // and each box gets kind 0.
    int usable[kKinds] = {0};
    int usableCount = 1;
    const bool uses[kKinds] = {false, useSphere, useCapsule, useCylinder, useRectangle};
    for (int kind = 1; kind < kKinds; ++kind) {
        if (uses[kind]) {
            usable[usableCount++] = kind;
        }
    }
    const bool anyUse = usableCount > 1;
    gRandomNumber = 0;
    const CBoundingBox3D& boxBounds = boxModel.getBoundingBox();
    // Half the diagonal of the box model: however the model is turned about its centre, it reaches
    // no further than this.
    const float r = (boxBounds.max - boxBounds.min).length() * 0.5f;

    for (int i = 0; i < count; ++i) {
        CBox& box = boxes[i];
        box.body = BodyCreate(gPhysics->mainWorld);
        box.geoms = new (std::nothrow) CGeomContainer;
        if (box.geoms == nullptr) {
            GTFO("CBoxTest::setup - Out of memory");
        }
        box.kind = anyUse ? usable[iRand(0, usableCount - 1)] : 0;
        CModelInstance& model = modelForKind(box.kind);
        char message[kGeomErrorSize] = "";
        // Besides building the shape, this fills in centreOffset, which drawing needs to line the
        // model up with the body.
        if (!box.geoms->setup(&model, box.body, CPhysics::convertLbsToMass(kBoxWeight), shapeForKind(box.kind),
                              model.getBoundingBox(), kCategoryBits, kCollideBits, &box.centreOffset, message)) {
            error = message;
            return false;
        }
        // Body and geometry stay disabled while the box is moved to its place and are enabled
        // again once position and rotation are set.
        box.geoms->disable();
        BodyDisable(box.body);
        BodySetActor(box.body, this);

        // Drawn into named locals because C++ leaves the evaluation order of constructor arguments
        // open; this way x, y and z take their numbers in a fixed order.
        const float f1 = randomUnit();
        const float f2 = randomUnit();
        const float f3 = randomUnit();
        // The actor's position is the middle of the volume's floor, and r keeps the boxes inside
        // the walls. With size (20, 100, 20) and r = 2, x and z run from -8 to 8 and y from 2 to
        // 98.
        const CVector local(-size.x * 0.5f + r + f1 * (size.x - 2.0f * r), r + f2 * (size.y - 2.0f * r),
                            -size.z * 0.5f + r + f3 * (size.z - 2.0f * r));
        box.start = pos + dirMat.transform(local);
        BodySetPosition(box.body, box.start.x, box.start.y, box.start.z);
        const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        BodySetRotation(box.body, identity);
        BodyEnable(box.body);
        box.geoms->enable();
    }

    // Boxes of one model lie together, so the draw walks each model's meshes in one run.
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            if (boxes[j].kind < boxes[i].kind) {
                CBox& a = boxes[i];
                CBox& b = boxes[j];
                // Members are swapped one by one so that no temporary CBox arises, whose
                // destructor would destroy a body and geometry still in use. A new per-box member
                // has to be swapped here as well, or it ends up with the wrong box.
                std::swap(a.kind, b.kind);
                std::swap(a.body, b.body);
                std::swap(a.geoms, b.geoms);
                std::swap(a.centreOffset, b.centreOffset);
                std::swap(a.start, b.start);
            }
        }
    }
    computeBoundingBox();
    return true;
}

// Boxes outside the room that holds the actor, or outside the level bounds when no room is found,
// are left out, so one that has fallen away doesn't stretch the bounds without limit.
void CBoxTest::computeBoundingBox()
{
    CBoundingBox3D limit;
    const int roomIndex =
        gLevelSetHooks.findRoomForPoint != nullptr ? gLevelSetHooks.findRoomForPoint(pos) : -1;
    SPortalEntry room = {};
    if (roomIndex >= 0 && gLevelSetHooks.getRoom != nullptr && gLevelSetHooks.getRoom(roomIndex, room) &&
        room.box != nullptr) {
        limit = *room.box;
    } else if (gLevelSetHooks.bounds != nullptr) {
        limit = gLevelSetHooks.bounds();
    } else {
        limit.setEmpty();
    }
    CBoundingBox3D box;
    box.setEmpty();
    const CVector half(10.0f, 10.0f, 10.0f);
    for (int i = 0; i < boxCount; ++i) {
        const CVector at = bodyPosition(boxes[i].body);
        if (at.x < limit.min.x || at.x > limit.max.x || at.y < limit.min.y || at.y > limit.max.y ||
            at.z < limit.min.z || at.z > limit.max.z) {
            continue;
        }
        // Taken back into the actor's frame, since the result is a local box. The margin is a
        // fixed 10 units whatever the model's size: a body at local (3, 5, 0) adds (-7, -5, -10)
        // to (13, 15, 10).
        const CVector local = dirMat.transformTransposed(at - pos);
        box.add(CBoundingBox3D(local - half, local + half));
    }
    setBoundingBox(box);
}

void CBoxTest::onEnabled(bool on)
{
    CActor::onEnabled(on);
    for (int i = 0; i < boxCount; ++i) {
        if (on) {
            BodyEnable(boxes[i].body);
            boxes[i].geoms->enable();
        } else {
            BodyDisable(boxes[i].body);
            boxes[i].geoms->disable();
        }
    }
}

// Bounds are computed before the respawn check, so a box put back in this step counts at its new
// place from the next one.
void CBoxTest::process(float /*dt*/)
{
    computeBoundingBox();
    const float floor = pos.y - respawnDistance;
    for (int i = 0; i < boxCount; ++i) {
        dxBody* const body = boxes[i].body;
        // Renewed in each step for every box, ahead of the respawn test, so that resting boxes are
        // covered too.
        BodySetAutoDisableTimerToMax(body);
        if (!respawnAfterFalling || BodyGetPosition(body)[1] >= floor) {
            continue;
        }
        const CVector& start = boxes[i].start;
        // Speed, force and torque are cleared with the move, or the box would carry its falling
        // speed back to the start. Its rotation is kept.
        BodySetPosition(body, start.x, start.y, start.z);
        BodySetLinearVel(body, 0, 0, 0);
        BodySetAngularVel(body, 0, 0, 0);
        BodySetForce(body, 0, 0, 0);
        BodySetTorque(body, 0, 0, 0);
    }
}

// The test works on a copy, so the caller's query changes only on a hit. Purposes 1 and 4 pass
// through; 2 and 5 must also meet a sphere of radius 1 around some body; for the others the
// bounding box is enough.
bool CBoxTest::collideWithMe(CCollisionInfo& query)
{
    if (query.purpose == 1 || query.purpose == 4) {
        return false;
    }
    void* const block = pushScratchMemory(sizeof(CCollisionInfo));
    CCollisionInfo* const copy = new (block) CCollisionInfo;
    CScratchLocalCleanupHelper<CCollisionInfo> guard(copy, __FILE__, __LINE__);
    *copy = query;
    if (!collideWithMyBoundingBox(*copy)) {
        return false;
    }
    if (query.purpose == 2 || query.purpose == 5) {
        *copy = query;
        bool hit = false;
        // Stops at the first sphere hit in array order, which need not be the nearest.
        for (int i = 0; i < boxCount && !hit; ++i) {
            hit = copy->intersectSphere(bodyPosition(boxes[i].body), 1.0f);
        }
        if (!hit) {
            return false;
        }
    }
    query = *copy;
    return true;
}

bool CBoxTest::getHurt(SDamageInfo& damage)
{
    // Runs before the attack check, so even an attack that is turned down there wakes the boxes.
    for (int i = 0; i < boxCount; ++i) {
        boxes[i].geoms->enable();
        BodyEnable(boxes[i].body);
    }
    if (!CGameBase::actorDamagedByAttack(this, damage.attackId)) {
        return false;
    }
    damage.handled = true;
    // The comparison is strict: strength 20 still reaches 1 unit, while 21 reaches 4, so a box 3
    // units from the contact moves only in the second case.
    const float radius = damage.strength > 20.0f ? 4.0f : 1.0f;
    // The push is the speed of the striking point, so a velocity of (3, 0, 4) gives 5. A
    // motionless one counts as 1, or the force below would be zero.
    float push = damage.collision.otherPointVelocity.length();
    if (push == 0.0f) {
        push = 1.0f;
    }
    const CVector contact = damage.position();
    for (int i = 0; i < boxCount; ++i) {
        dxBody* const body = boxes[i].body;
        const CVector at = bodyPosition(body);
        if (!((at - contact).lengthSq() < radius * radius)) {
            continue;
        }
        BodyEnable(body);
        CVector force = at - damage.wSourceOfDamage;
        force.normalize();
        force = force * push;
        BodyAddExternalForceAtPos(body, force.x, force.y, force.z, at.x, at.y, at.z);
    }
    return true;
}

// The instance opened here is closed by the decrement at the end, so an early return in between
// would leave the depth one too high.
bool CBoxTest::addToDisplayList(CDisplayList& list)
{
    list.instance(getLocalToWorld());
    s32 nodeFlags = CDisplayListNode::kFlagOpaque | CDisplayListNode::kFlagNoInstance;
    if (castShadows) {
        nodeFlags |= CDisplayListNode::kFlagShadowCaster;
    }
    bool added = false;
    if ((list.checkBox(lBoundingBox, nodeFlags) & CDisplayListNode::kKeepMask) != 0) {
        const int bytes = static_cast<int>(sizeof(SDrawData) + boxCount * sizeof(SBoxDrawEntry));
        SDrawData* const data = static_cast<SDrawData*>(list.allocUserData(bytes));
        // Gathered once per kind and shared by the boxes of that kind, whose entries just point at
        // these arrays.
        SMeshList meshes[kKinds] = {};
        bool ready = data != nullptr;
        for (int kind = 0; kind < kKinds && ready; ++kind) {
            ready = collectMeshes(list, modelForKind(kind).getModelPtr(), &meshes[kind]);
        }
        if (ready) {
            data->actor = this;
            data->probe = gActorSetHooks.findLightingProbeForPoint(pos, -1);
            data->count = boxCount;
            SBoxDrawEntry* const entries = entriesOf(data);
            for (int i = 0; i < boxCount; ++i) {
                const CBox& box = boxes[i];
                SBoxDrawEntry& entry = entries[i];
                const SMeshList& list = meshes[box.kind];
                entry.meshes = list.meshes;
                entry.materials = list.materials;
                entry.meshCount = list.count;
                const float* const R = BodyGetRotation(box.body);
                CMatrix rotation;
                for (int row = 0; row < 3; ++row) {
                    // The body's rotation has four floats to a row, the last of them unused here:
                    // row 1 is R[4], R[5] and R[6].
                    rotation.m[row][0] = R[4 * row + 0];
                    rotation.m[row][1] = R[4 * row + 1];
                    rotation.m[row][2] = R[4 * row + 2];
                }
                for (int axis = 0; axis < 3; ++axis) {
                    // Columns become rows, because the transform stores its axes as rows.
                    entry.transform.setRow(axis, rotation.getColumn(axis));
                }
                // Moves the model so that its centre, not its origin, sits on the body. Unturned,
                // with an offset of (0, 2, 0) and the body at (5, 10, 0), the model is drawn at
                // (5, 8, 0).
                entry.transform.setTranslation(bodyPosition(box.body) - rotation.transform(box.centreOffset));
            }
            added = list.addNode(lBoundingBox, &displayListCallback, nodeFlags, 0, data) != nullptr;
        }
    }
    --list.instanceDepth;
    return added;
}

// Reads the entries alone and not the live boxes, so it draws them where they stood when the node
// was added. The transforms are already in world space.
void CBoxTest::displayListCallback(SDisplayListCallbackInfo* info)
{
    SDrawData* const data = static_cast<SDrawData*>(info->node->userData);
    SBoxDrawEntry* const entries = entriesOf(data);
    for (int i = 0; i < data->count; ++i) {
        const SBoxDrawEntry& entry = entries[i];
        for (int j = 0; j < entry.meshCount; ++j) {
            info->renderMesh(&entry.meshes[j], &entry.materials[j], 1, &entry.transform);
        }
    }
}

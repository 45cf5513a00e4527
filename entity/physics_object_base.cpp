/*
 * Runs a breakable rigid body whose definition splits it into components, logical parts and
 * collision parts. Set-up builds a body and geometries from the definition, or takes the
 * geometries over from a parent object, and then derives part flags, bounds, enabled state and
 * mass in that order. Damage changes component hit points, and updatePartStatus turns these into
 * the part flags that the later steps read. During simulation, impulses collect on the object
 * until the body's derivative callback consumes them, and the moved callback copies the body's
 * pose back to the actor. Each process call ages the timers and drives the scrape and roll loops
 * from the contact state reported since the last one.
 */
#include "entity/physics_object_base.h"

#include "collision/collision_info.h"
#include "entity/joint_data.h"
#include "entity/physics_file.h"
#include "foundation/core/fatal.h"
#include "foundation/math/math_utils.h"
#include "foundation/memory/scratch_memory.h"
#include "physics/geom_container.h"
#include "entity/physics_object_packets.h"
#include "entity/physics_object_properties.h"
#include "physics/body.h"
#include "physics/geom.h"
#include "physics/joint.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "platform/network/network.h"
#include "render/model.h"
#include "effects/particle_fx.h"
#include "game/game_base.h"

#include <cmath>

int CPhysicsObjectBase::fileVersion = 1;
// Abstract: only the concrete physics object is made from level files.
CEntityClassType CPhysicsObjectBase::registryEntry("CPhysicsObjectBase", nullptr, &CPhysicsObjectBase::fileVersion, 1,
                                                   &CActor::registryEntry, sizeof(CPhysicsObjectBase));
int CPhysicsObjectBase::nextTransientID = 0;
// While this is true, wakeUp activates an island at once. While it is false, objects queue in
// wakeUpList until STrackWakeUp's destructor sets it back and empties the queue.
bool CPhysicsObjectBase::wakeUpNow = true;
int CPhysicsObjectBase::wakeUpCount = 0;
CPhysicsObjectBase* CPhysicsObjectBase::wakeUpList[CPhysicsObjectBase::kMaxWakeUps];
// When set, setupDefinition takes matching geometries out of this object instead of creating new
// ones. It must be null for an ordinary set-up, because its mere presence selects the chunk path.
CPhysicsObjectBase* CPhysicsObjectBase::transferGeomsFromParentDuringSetup = nullptr;
bool CPhysicsObjectBase::gRenderPhysicsObjects = true;
bool CPhysicsObjectBase::multiplayer_tossMarkedComponents = true;

namespace {

// Body direction to world: M * v.
CVector rotate(const CMatrix& m, const CVector& v)
{
    return CVector(m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z,
                   m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
                   m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z);
}

CVector cross(const CVector& a, const CVector& b)
{
    return CVector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Properties bit that sets the body's 0x100 flag.
constexpr u32 kPropertiesBodyFlag = 0x20;
constexpr u32 kBodyFlagFromProperties = 0x100;

// Either a loaded sound or just a name makes the object look for a rolling part; process still
// checks for the loaded sound before it starts the loop.
bool hasRollSound(const CPhysicsObjectProperties* properties)
{
    return properties != nullptr && (properties->rollSound || properties->rollSoundName[0] != '\0');
}

// The radius a sphere, capsule or cylinder rolls on; 0 for a shape that does not roll.
float rollingRadius(const SGeomInfo& info)
{
    const bool rolls = info.shape == SGeomInfo::kShapeSphere || info.shape == SGeomInfo::kShapeCapsule ||
                       info.shape == SGeomInfo::kShapeCylinder;
    // The size holds full extents, so a sphere with size.x 0.8 rolls on a radius of 0.4. The 0 for
    // other shapes can't win in noteRollCandidate, which asks for a strictly larger radius than
    // its starting 0.
    return rolls ? info.size.x * 0.5f : 0.0f;
}

} // namespace

CPhysicsObjectBase::CPhysicsObjectBase()
    : definition(nullptr), body(nullptr), breakEvent("void <actor>_onBreak(@CPhysicsObject obj)", 4)
{
    // The joint table must be null before setDefaults runs, since that calls freeSimStuff, which
    // destroys whatever non-null joint it finds. The body is nulled in the initialiser list for
    // the same reason.
    for (int i = 0; i < kMaxJoints; ++i) {
        joints[i] = nullptr;
        jointHandles[i] = 0;
    }
    setDefaults();
}

CPhysicsObjectBase::~CPhysicsObjectBase()
{
    // Nothing else holds the loops' instances: they would play on after the object.
    rollSound.stop();
    scrapeSound.stop();
    freeSimStuff();
}

void CPhysicsObjectBase::setDefaults()
{
    // The simulation goes first, while the body, joints and geometries are still reachable from
    // the object's fields.
    freeSimStuff();
    definitionName = "";
    componentStatus.empty();
    partFlags.empty();
    definition = nullptr;
    fadeLevel = 1.0f;
    goTransparent = true;
    hitPoints = 0.0f;
    accumulatedDamage = 0.0f;
    lifeTimer = 0.0f;
    stateFlags = 0;
    rollPart = -1;
    rollTimer = 0.0f;
    // A recycled chunk must not keep the sounds of its last life: nothing could stop the loops once
    // their handles were forgotten, and an impact sound just plays out.
    rollSound.stop();
    scrapeSound.stop();
    impactSound = HSoundInstance::kInvalidHandle;
    breakEvent.setData("");
    contactState = 0;
    pendingImpulse = CVector(0, 0, 0);
    pendingAngularImpulse = CVector(0, 0, 0);
    centreOfMass = CVector(0, 0, 0);
    createStatus = kCreateStatusEnabled;
    mCurrentAlpha = 1.0f;
    targetAlpha = 1.0f;
}

static_assert(CPhysicsObjectBase::kCheatHidePhysicsObjects < CGameBase::kResettableCheatCount);

bool CPhysicsObjectBase::isHiddenByCheat()
{
    return gGameBase != nullptr && gGameBase->cheatFlags[kCheatHidePhysicsObjects] != 0;
}

// Gives null without a definition, without a file or with an index outside the file's properties,
// so callers have to test the result and fall back on their own defaults.
const CPhysicsObjectProperties* CPhysicsObjectBase::getProperties() const
{
    if (definition == nullptr || definition->file == nullptr || definition->propertiesIndex < 0 ||
        definition->propertiesIndex >= definition->file->properties.n()) {
        return nullptr;
    }
    return &definition->file->properties[definition->propertiesIndex];
}

bool CPhysicsObjectBase::needsToProcess()
{
    // Decides whether the processing flag may be dropped: multiplayer, a rolling part, a running
    // life timer, an unfinished fade or a scraping contact (state 2) each keep it. It is virtual,
    // and a derived class that answers true keeps the object processing throughout.
    return gMultiplayer || rollPart >= 0 || lifeTimer > 0.0f || fadeLevel < 1.0f || contactState == 2;
}

// Joints go before the geometries and the body they refer to. Every pointer is cleared after its
// destruction, so a second call finds nothing to do. Component status is left alone, but the part
// flags are emptied and need setupDefinition to fill them again.
void CPhysicsObjectBase::freeSimStuff()
{
    for (int i = 0; i < kMaxJoints; ++i) {
        if (joints[i] != nullptr) {
            JointDestroy(joints[i]);
            joints[i] = nullptr;
        }
    }
    for (int i = 0; i < childGeoms.n(); ++i) {
        if (childGeoms[i] != nullptr) {
            GeomDestroy(childGeoms[i]);
        }
    }
    childGeoms.empty();
    partFlags.empty();
    if (body != nullptr) {
        BodyDestroy(body);
        body = nullptr;
    }
}

bool CPhysicsObjectBase::setup(String& error, CStrList& dependencies)
{
    if (!CActor::setup(error, dependencies)) {
        return false;
    }
    // An empty name leaves the definition pointer as it is, so an object handed its definition
    // directly can be set up without a lookup.
    if (definitionName[0] != '\0') {
        definition = getPhysicsObjectDefinition(definitionName, error, dependencies);
        if (definition == nullptr) {
            return false;
        }
    }
    flags |= kActorFlagCollidable;
    if (!setupDefinition(error)) {
        return false;
    }
    if (!breakEvent.setup(error)) {
        // The body and geometries already exist at this point, so a failing event has to take them
        // down again.
        freeSimStuff();
        return false;
    }
    if (needsToProcess()) {
        flags |= kActorFlagWantsProcessing;
    } else {
        flags &= ~kActorFlagWantsProcessing;
    }
    // The object starts asleep where it was placed; wakeUp treats a disabled body as one to
    // activate.
    BodyDisable(body);
    return true;
}

// Rebuilds everything from the definition and can be called again on a live object, as it frees
// the old simulation first. A definition with no collision parts fails before a body is made. The
// part flags must exist before updatePartStatus, and that must run before the mass is summed,
// because the sum counts just the parts whose flags are active.
bool CPhysicsObjectBase::setupDefinition(String& error)
{
    freeSimStuff();
    if (definition == nullptr || definition->collisionParts.n() == 0) {
        error.printf("Object '%s' doesn't have any geoms.  For now, we require every chunk to have a collision part",
                     definition != nullptr ? static_cast<const char*>(definition->name) : "");
        return false;
    }
    const CPhysicsObjectProperties* const properties = getProperties();
    accumulatedDamage = 0.0f;
    body = BodyCreate(gPhysics->mainWorld);
    BodySetActor(body, this);
    BodySetNotifyContext(body, this);
    BodySetGravityScale(body, properties != nullptr ? properties->gravityScale : 1.0f);
    BodySetNotifyMovedCallback(body, &bodyMovedCallback);
    BodySetDerivativeCallback(body, &derivativeCallback);
    if (properties != nullptr && (properties->flags & kPropertiesBodyFlag)) {
        body->flags |= kBodyFlagFromProperties;
    }
    CPhysicsObjectBase* const parent = transferGeomsFromParentDuringSetup;
    // Geometries taken over from the parent sit off their parts by the parent's centre of mass, and
    // the mass distribution moves them by the change of the centre from there.
    centreOfMass = parent != nullptr ? parent->centreOfMass : CVector(0, 0, 0);

    const int parts = definition->collisionParts.n();
    childGeoms.n(parts);
    for (int i = 0; i < parts; ++i) {
        childGeoms[i] = nullptr;
    }
    // A provisional value: updatePartStatus ends in enableBodyAndGeoms, which sets it to -1 and
    // chooses again among the geometries that remain enabled.
    rollPart = -2;
    const bool rollSounds = hasRollSound(properties);
    float rollRadius = 0.0f;
    for (int i = 0; i < parts; ++i) {
        const CPhysicsObjectCollisionPart& part = definition->collisionParts[i];
        const CPhysicsObjectLogicalPart& logical = definition->logicalParts[part.logicalPartIndex];
        const CPhysicsObjectComponent* const component =
            logical.kind == CPhysicsObjectLogicalPart::kKindNoComponent ? nullptr
                                                                         : &definition->components[logical.componentIndex];
        dxGeom* geom = nullptr;
        if (parent == nullptr) {
            // The collide bits are worked out just for new geometries; one taken from a parent
            // keeps the bits and the transform it was created with.
            const u32 collideBits = setupCollideBits(*definition, part);
            char message[kGeomErrorSize] = "";
            geom = part.geomInfo.createGeom(gPhysics->mainSpace, 4, static_cast<int>(collideBits), message);
            if (geom == nullptr) {
                // The part's name is its model's name for the collision part the handle picks.
                const CPhysicsFile::Model* const model =
                    definition->file != nullptr && part.modelIndex >= 0 && part.modelIndex < definition->file->models.n()
                        ? &definition->file->models[part.modelIndex]
                        : nullptr;
                const CModel* const loaded = model != nullptr ? model->model : nullptr;
                const bool partNamed = loaded != nullptr && part.collisionPartHandle >= loaded->getMeshPartCount() &&
                                       part.collisionPartHandle <
                                           loaded->getMeshPartCount() + loaded->getCollisionPartCount();
                error.printf("Error creating geom for collision part %s in model %s.  %s",
                             partNamed ? loaded->getPartName(part.collisionPartHandle) : "",
                             model != nullptr ? static_cast<const char*>(model->name) : "", message);
                // Nothing of a failed object stays in the world.
                freeSimStuff();
                return false;
            }
            if (rollSounds) {
                noteRollCandidate(i, rollRadius);
            }
            part.geomInfo.createTransform(geom);
        } else {
            // Flood mark 4 picks the components that belong to this chunk. The same index i
            // addresses both objects' geometries, so parent and chunk must use the same collision
            // part order. A skipped slot stays null, which the later loops over childGeoms expect.
            if (component == nullptr || component->floodMark != 4 || i >= parent->childGeoms.n()) {
                continue;
            }
            geom = parent->childGeoms[i];
            // Clearing the parent's slot hands over ownership; otherwise the parent's freeSimStuff
            // would destroy a geometry that this object now uses.
            parent->childGeoms[i] = nullptr;
            if (geom == nullptr) {
                continue;
            }
        }
        childGeoms[i] = geom;
        GeomSetBody(geom, body);
    }

    partFlags.n(definition->logicalParts.n());
    for (int i = 0; i < partFlags.n(); ++i) {
        // The flags start afresh here because updatePartStatus keeps a part marked gone for good;
        // without this reset a rebuilt object would keep its missing parts.
        partFlags[i] = definition->logicalParts[i].geometryFlags & ~kPartDisabled;
    }
    componentStatus.n(definition->components.n());
    hitPoints = 0.0f;
    for (int i = 0; i < componentStatus.n(); ++i) {
        const CPhysicsObjectComponent& c = definition->components[i];
        SComponentStatus& status = componentStatus[i];
        status.damageStage = 0;
        // A chunk carries status for the whole definition, so indices keep their meaning, but the
        // components that stayed behind are dead and add nothing to the hit points.
        if (parent != nullptr && c.floodMark != 4) {
            status.alive = 0;
            status.hitPoints = 0.0f;
            continue;
        }
        status.alive = 1;
        status.hitPoints = c.hitPoints;
        // The total is summed before updatePartStatus runs, so that call compares equal totals and
        // set-up doesn't fire the break event.
        hitPoints += c.hitPoints;
    }
    setupContactNotify();
    updatePartStatus();
    computeMassDistribution();
    if (body != nullptr) {
        BodySetLinearVel(body, 0, 0, 0);
        BodySetAngularVel(body, 0, 0, 0);
        BodySetForce(body, 0, 0, 0);
        BodySetTorque(body, 0, 0, 0);
    }
    pendingImpulse = CVector(0, 0, 0);
    pendingAngularImpulse = CVector(0, 0, 0);
    return true;
}

// Starts with every bit except 0x20000 and clears more by weight and shape. A definition of mass 2
// loses 0x4000, while one of exactly 1.1 keeps it. A sphere with size.x 0.8 has radius 0.4 and
// loses 0x800; at size.x 1.0 the radius is 0.5 and the bit stays.
u32 CPhysicsObjectBase::setupCollideBits(const CPhysicsObjectDefinition& from, const CPhysicsObjectCollisionPart& part)
{
    u32 collideBits = ~0x20000u;
    if (from.mass.mass > 1.1f) {
        collideBits &= ~0x4000u;
    }
    if (part.geomInfo.shape == SGeomInfo::kShapeSphere && part.geomInfo.size.x * 0.5f < 0.5f) {
        collideBits &= ~0x800u;
    }
    return collideBits;
}

// Points each geometry at this object. It has to run after a transfer too, since geometries from a
// parent still name the parent as their actor and callback context.
void CPhysicsObjectBase::setupContactNotify()
{
    const CPhysicsObjectProperties* const properties = getProperties();
    const bool wanted = properties != nullptr &&
                        (properties->impactDamageScale > 0.0f || properties->impactSoundName[0] != '\0' ||
                         properties->contactLoopSoundName[0] != '\0' || properties->rollSoundName[0] != '\0');
    for (int i = 0; i < childGeoms.n(); ++i) {
        if (childGeoms[i] != nullptr) {
            GeomSetActor(childGeoms[i], this);
            GeomSetNotifyContext(childGeoms[i], this);
            GeomSetCollideFilterCallback(childGeoms[i], &CActor::collideFilter);
            // Contact reports are requested just when some property uses them, for impact damage
            // or for an impact, scrape or roll sound; otherwise the callback is null and the
            // threshold 0.
            GeomSetNotifyContactCallback(childGeoms[i], wanted ? &CActorBase::standardActorODEContactNotify : nullptr);
            GeomSetNotifyContactThreshold(childGeoms[i], wanted ? kContactNotifyThreshold : 0.0f);
        }
    }
}

// Recomputes everything that follows from component hit points and alive flags, so it must run
// after either changes. Stages and the total come first, then the part flags that depend on them,
// then anchoring, and last the bounds and the body, which read the flags and the state. Mass is
// not touched; onDamageChangedGeometry or setupDefinition sees to that.
void CPhysicsObjectBase::updatePartStatus()
{
    stateFlags &= ~kStateAnchored;
    const float oldHitPoints = hitPoints;
    float sum = 0.0f;
    for (int i = 0; i < componentStatus.n(); ++i) {
        SComponentStatus& status = componentStatus[i];
        if (!status.alive) {
            continue;
        }
        sum += status.hitPoints;
        const CPhysicsObjectComponent& c = definition->components[i];
        const int stages = c.damageLevels;
        if (status.hitPoints <= 0.0f || c.hitPoints <= 0.0f) {
            status.damageStage = static_cast<short>(stages);
        } else {
            // The stage climbs from 0 as hit points fall. With 3 levels and 100 full points, 70
            // gives 3 - ceil(2.1) = 0, 60 gives 3 - ceil(1.8) = 1 and 30 gives 3 - ceil(0.9) = 2.
            // The branch above handles 0 points as stage 3 and keeps a zero maximum out of the
            // division.
            status.damageStage =
                static_cast<short>(stages - static_cast<int>(std::ceil(stages * status.hitPoints / c.hitPoints)));
        }
    }
    hitPoints = sum > 0.0f ? sum : 0.0f;
    // The event fires on the crossing from positive to zero, so further hits on a broken object
    // don't repeat it. The new total is already stored when the script runs.
    if (oldHitPoints > 0.0f && hitPoints <= 0.0f) {
        callEventCommandPassingThis(breakEvent);
    }
    const bool intact = hitPoints >= definition->hitPointThreshold;
    for (int i = 0; i < partFlags.n(); ++i) {
        const CPhysicsObjectLogicalPart& part = definition->logicalParts[i];
        const bool hasComponent = part.kind != CPhysicsObjectLogicalPart::kKindNoComponent &&
                                  part.componentIndex >= 0 && part.componentIndex < componentStatus.n();
        const SComponentStatus* const status = hasComponent ? &componentStatus[part.componentIndex] : nullptr;
        const CPhysicsObjectComponent* const c = hasComponent ? &definition->components[part.componentIndex] : nullptr;
        u32 word;
        // Gone is sticky: once set, no later change of hit points brings the part back, until
        // setupDefinition refills the flags.
        if (partFlags[i] & kPartGone) {
            word = kPartGone;
        } else if (part.kind != CPhysicsObjectLogicalPart::kKindNoComponent && (status == nullptr || !status->alive)) {
            word = kPartGone;
        } else if (part.kind == 1 || part.kind == 2) {
            // The status pointer is valid in this and the next branch, because a part with a
            // missing or dead component was already marked gone above. A kind 2 part is dropped at
            // the first damage stage. Otherwise a component with a threshold index keeps its part
            // disabled while the object is intact and shows it afterwards.
            if (part.kind == 2 && status->damageStage > 0) {
                word = 0;
            } else {
                word = intact && c->thresholdIndex >= 0 ? kPartDisabled : part.geometryFlags;
            }
        } else if (part.kind == 3 || part.kind == 4) {
            // One part stands for one damage stage. The others are disabled rather than zeroed,
            // because a zero word makes enableBodyAndGeoms destroy the geometry, and it would then
            // be missing when its stage comes.
            word = part.damageLevel == status->damageStage ? part.geometryFlags : kPartDisabled;
        } else if (part.kind == CPhysicsObjectLogicalPart::kKindNoComponent) {
            word = intact ? part.geometryFlags : 0;
        } else {
            word = 0;
        }
        partFlags[i] = word;
    }
    for (int i = 0; i < componentStatus.n(); ++i) {
        if (!componentStatus[i].alive) {
            continue;
        }
        const int mode = definition->components[i].anchor;
        // A living component anchors the object in mode 1 without condition, in mode 2 while any
        // hit points remain, and in mode 3 while the total is at or above the definition's
        // threshold. One such component is enough to lock the body.
        if (mode == 1 || (mode == 2 && hitPoints > 0.0f) || (mode == 3 && intact)) {
            stateFlags |= kStateAnchored;
        }
    }
    computeBoundingBox();
    enableBodyAndGeoms();
}

// Joins the bounds of the parts that are visible or collidable. An object with no such part has
// nothing left to show or hit, so it dies here, which means updatePartStatus can end an object's
// life.
void CPhysicsObjectBase::computeBoundingBox()
{
    CBoundingBox3D box;
    box.setEmpty();
    bool any = false;
    for (int i = 0; i < partFlags.n(); ++i) {
        if (partFlags[i] & (kPartVisible | kPartCollidable)) {
            box.add(definition->logicalParts[i].bounds);
            any = true;
        }
    }
    if (!any) {
        // A unit cube around the origin replaces the empty box, so the bounds are valid before die
        // runs.
        box = CBoundingBox3D(CVector(-0.5f, -0.5f, -0.5f), CVector(0.5f, 0.5f, 0.5f));
        setBoundingBox(box);
        die();
        return;
    }
    setBoundingBox(box);
}

// Applies the current state to the simulation. The body moves freely when the object is enabled,
// unattached and has no state flag; either the anchored or the locked flag holds it. It has to be
// called after a change to any of these or to the part flags.
void CPhysicsObjectBase::enableBodyAndGeoms()
{
    const bool active = isEnabled() && attachParent == nullptr;
    if (body != nullptr) {
        if (active && stateFlags == 0) {
            BodyUnlock(body);
        } else {
            BodyLock(body);
        }
    }
    rollPart = -1;
    if (definition == nullptr) {
        return;
    }
    const bool rollSounds = hasRollSound(getProperties());
    float rollRadius = 0.0f;
    for (int i = 0; i < childGeoms.n(); ++i) {
        if (childGeoms[i] == nullptr) {
            continue;
        }
        const u32 word = partFlags[definition->collisionParts[i].logicalPartIndex];
        // A zero or gone word destroys the geometry for good, while a disabled part's geometry is
        // merely switched off and can return on a later call.
        if (word == 0 || (word & kPartGone)) {
            GeomDestroy(childGeoms[i]);
            childGeoms[i] = nullptr;
        } else if ((word & kPartCollidable) && active) {
            GeomEnable(childGeoms[i]);
            if (rollSounds) {
                noteRollCandidate(i, rollRadius);
            }
        } else {
            GeomDisable(childGeoms[i]);
        }
    }
    // With no rolling part left, process skips its whole roll section and could no longer stop the
    // loop, so it is stopped here.
    if (rollSounds && rollPart < 0 && rollSound.isActive()) {
        rollSound.stop();
        rollTimer = 0.0f;
    }
}

void CPhysicsObjectBase::noteRollCandidate(int collisionPart, float& largestRadius)
{
    const float radius = rollingRadius(definition->collisionParts[collisionPart].geomInfo);
    // The strict comparison keeps the first of several equal radii, so the choice is stable for a
    // given part order.
    if (radius > largestRadius) {
        largestRadius = radius;
        rollPart = collisionPart;
    }
}

// Sums the mass of the active parts and moves the body's origin to their common centre. Because
// positionBody places the body at that centre, each geometry shifts the opposite way and stays
// where it was in the world: if the centre goes from y 0 to y 1, a geometry offset of y 3 becomes
// 2.
void CPhysicsObjectBase::computeMassDistribution()
{
    if (definition == nullptr || body == nullptr) {
        return;
    }
    Mass total;
    MassSetZero(&total);
    for (int i = 0; i < partFlags.n(); ++i) {
        const u32 word = partFlags[i];
        if (word != 0 && !(word & (kPartGone | kPartDisabled))) {
            MassAdd(&total, &definition->logicalParts[i].mass);
        }
    }
    // With no mass to sum, the body keeps its former mass and centre, which avoids giving it a
    // zero mass.
    if (total.mass <= 0.0f) {
        return;
    }
    const CVector offset(total.centre[0], total.centre[1], total.centre[2]);
    // Geometry offsets are relative to the previous centre, so they move by the difference and not
    // by the whole offset; repeated calls with unchanged parts shift them by zero.
    const CVector shift = offset - centreOfMass;
    centreOfMass = offset;
    MassTranslate(&total, -offset.x, -offset.y, -offset.z);
    BodySetMass(body, &total);
    for (int i = 0; i < childGeoms.n(); ++i) {
        if (childGeoms[i] != nullptr && GeomIsTransformed(childGeoms[i])) {
            const float* const p = GeomGetTransformPosition(childGeoms[i]);
            GeomSetTransformPosition(childGeoms[i], p[0] - shift.x, p[1] - shift.y, p[2] - shift.z);
        }
    }
    positionBody();
}

// Places the body from the actor's pose; notifyBodyMoved does the reverse, and both must use the
// same centre of mass or the object would drift. With pos (10, 0, 0), no rotation and centre (0,
// 1, 0), the body goes to (10, 1, 0).
void CPhysicsObjectBase::positionBody()
{
    if (body == nullptr) {
        return;
    }
    const CVector at = pos + rotate(dirMat, centreOfMass);
    BodySetPosition(body, at.x, at.y, at.z);
    float R[12];
    // The physics rotation has three rows of four floats, the fourth being padding, hence the
    // stride of 4.
    for (int i = 0; i < 3; ++i) {
        R[4 * i + 0] = dirMat.m[i][0];
        R[4 * i + 1] = dirMat.m[i][1];
        R[4 * i + 2] = dirMat.m[i][2];
        R[4 * i + 3] = 0.0f;
    }
    BodySetRotation(body, R);
}

void CPhysicsObjectBase::notifyBodyMoved()
{
    if (body == nullptr) {
        return;
    }
    const float* const p = BodyGetPosition(body);
    const float* const R = BodyGetRotation(body);
    CMatrix rotation;
    for (int i = 0; i < 3; ++i) {
        rotation.m[i][0] = R[4 * i + 0];
        rotation.m[i][1] = R[4 * i + 1];
        rotation.m[i][2] = R[4 * i + 2];
    }
    const CVector moved = CVector(p[0], p[1], p[2]) - rotate(rotation, centreOfMass);
    const CVector d = moved - pos;
    // The distance is squared, so 0.0001 means moves shorter than 0.01 units; with an unchanged
    // rotation they are dropped to spare the actor update.
    if (d.x * d.x + d.y * d.y + d.z * d.z < 0.0001f && rotation == dirMat) {
        return;
    }
    // The base version is called on purpose: this class's setPos would write the pose back into
    // the body that has just reported it.
    CActorBase::setPos(&moved, &rotation);
    if (moved.y < -1000.0f) {
        // An object that falls below -1000 must get a process call, since that is where the depth
        // test kills it.
        flags |= kActorFlagAlwaysProcess | kActorFlagWantsProcessing;
    }
}

void CPhysicsObjectBase::setPos(const CVector* position, const CMatrix* matrix)
{
    CActorBase::setPos(position, matrix);
    if (body != nullptr) {
        positionBody();
    }
}

void CPhysicsObjectBase::warpTo(const CVector& position, const CMatrix& matrix)
{
    CActorBase::warpTo(position, matrix);
    // Speed, forces and impulses not yet applied all belong to the old place; clearing them lets
    // the object arrive at rest.
    if (body != nullptr) {
        BodySetLinearVel(body, 0, 0, 0);
        BodySetAngularVel(body, 0, 0, 0);
        BodySetForce(body, 0, 0, 0);
        BodySetTorque(body, 0, 0, 0);
    }
    pendingImpulse = CVector(0, 0, 0);
    pendingAngularImpulse = CVector(0, 0, 0);
}

namespace {

float rollRadius(const SGeomInfo& info)
{
    // Skips the shape test of rollingRadius, because process asks for the part chosen by
    // noteRollCandidate, which is a rolling shape.
    return info.size.x * 0.5f;
}

} // namespace

void CPhysicsObjectBase::process(float dt)
{
    if (pos.y < -1000.0f) {
        die();
    }
    if (lifeTimer > 0.0f) {
        lifeTimer -= dt;
        if (lifeTimer <= 0.0f) {
            die();
        }
    }
    // The fade rises by one per second, so an object started at 0 is full after a second. Once it
    // passes 1 it is clamped, and the processing flag goes if nothing else needs it.
    fadeLevel += dt;
    if (fadeLevel > 1.0f) {
        fadeLevel = 1.0f;
        if (!needsToProcess()) {
            flags &= ~kActorFlagWantsProcessing;
        }
    }
    const CPhysicsObjectProperties* const properties = getProperties();
    if (properties != nullptr && properties->contactLoopSound) {
        // The scrape loop lives on state 2 being reported anew between process calls, as the state
        // is cleared at the end of each.
        if (contactState == 2) {
            if (scrapeSound.isActive()) {
                scrapeSound.setPosition(pos);
            } else {
                scrapeSound = properties->contactLoopSound.start(pos, this);
            }
        } else if (scrapeSound.isActive()) {
            scrapeSound.stop();
            if (!needsToProcess()) {
                flags &= ~kActorFlagWantsProcessing;
            }
        }
    }
    if (rollPart >= 0 && definition != nullptr && rollPart < definition->collisionParts.n()) {
        const SGeomInfo& info = definition->collisionParts[rollPart].geomInfo;
        float spin = 0.0f;
        if (contactState == 1) {
            CVector angular(0, 0, 0);
            if (body != nullptr) {
                const float* const w = BodyGetAngularVel(body);
                angular = CVector(w[0], w[1], w[2]);
            }
            // The transposed rotation turns the world spin into body space, where each shape's
            // rolling axis is fixed: y for a cylinder, z for a capsule. A sphere has no such axis,
            // so its three components are added.
            const CVector local = rotate(transposed(dirMat), angular);
            if (info.shape == SGeomInfo::kShapeCylinder) {
                spin = local.y;
            } else if (info.shape == SGeomInfo::kShapeCapsule) {
                spin = local.z;
            } else if (info.shape == SGeomInfo::kShapeSphere) {
                spin = local.x + local.y + local.z;
            }
            // The timer gathers rolling time and loses it while the spin is slow or the contact is
            // gone. A negative timer restarts at dt, so a long rest needn't be paid back before
            // the sound can begin.
            if (std::fabs(spin) <= kRollSpinThreshold) {
                rollTimer -= dt;
            } else if (rollTimer < 0.0f) {
                rollTimer = dt;
            } else {
                rollTimer += dt;
            }
        } else {
            rollTimer -= dt;
        }
        // The loop starts when the timer reaches kRollHold and stops when it is back at 0, so
        // brief bounces neither start nor cut it. The clamp to kRollHold limits how long it can
        // outlast the rolling.
        if (rollSound.isActive() && rollTimer <= 0.0f) {
            rollSound.stop();
        } else if (rollTimer >= kRollHold) {
            rollTimer = kRollHold;
            if (rollSound.isActive()) {
                rollSound.setPosition(pos);
                // At the spin threshold the frequency factor is 0.85, and 37.1755 above it the
                // factor is 1.15.
                rollSound.setFrequency((std::fabs(spin) - kRollSpinThreshold) / 37.1755f * 0.3f + 0.85f);
                // Volume follows surface speed, spin times radius: 0.2 gives 0.1, 3.1 gives 0.55
                // and 6.0 gives 1.0.
                rollSound.setVolume((std::fabs(spin * rollRadius(info)) - 0.2f) / 5.8f * 0.9f + 0.1f);
            } else if (properties != nullptr && properties->rollSound) {
                rollSound = properties->rollSound.start(pos, this);
            }
        }
    }
    // Contacts must report again before the next call; without this reset, an object that left the
    // ground would go on sounding as if it rolled or scraped.
    contactState = 0;
}

void CPhysicsObjectBase::stopProcessing(EStopProcessingReason reason)
{
    CActorBase::stopProcessing(reason);
    // No further process call will advance the fade or stop the loops, so the fade is finished and
    // both loops end here.
    fadeLevel = 1.0f;
    rollSound.stop();
    scrapeSound.stop();
}

// Cheap rejections come first: an ignored carrier, sight lines the object doesn't block, and a
// missing definition. The query is then brought into object space for a test against the local
// bounds. The remaining geometries are tested with the original query, using the position and
// rotation that each geometry reports.
bool CPhysicsObjectBase::collideWithMe(CCollisionInfo& query)
{
    if (attachParent != nullptr && query.isActorIgnored(attachParent)) {
        return false;
    }
    // Purposes 1 and 4 are sight lines.
    if ((query.purpose == 1 || query.purpose == 4) && !blocksLineOfSight()) {
        return false;
    }
    if (definition == nullptr) {
        return false;
    }
    {
        void* const block = pushScratchMemory(sizeof(CCollisionInfo));
        CCollisionInfo* const local = new (block) CCollisionInfo;
        CScratchLocalCleanupHelper<CCollisionInfo> guard(local, __FILE__, __LINE__);
        query.instance(pos, dirMat, local);
        if (local->trivialRejectBox(lBoundingBox)) {
            return false;
        }
    }
    bool hit = false;
    for (int i = 0; i < childGeoms.n(); ++i) {
        dxGeom* const geom = childGeoms[i];
        const CPhysicsObjectCollisionPart& part = definition->collisionParts[i];
        if (geom == nullptr || !(partFlags[part.logicalPartIndex] & kPartCollidable)) {
            continue;
        }
        // The context tells the query which part is being tested. It is restored after each part
        // so that the caller gets back the values it passed in.
        const int savedPart = query.context.partIndex;
        const int savedGround = query.context.groundType;
        dxGeom* const savedGeom = query.context.geom;
        query.context.partIndex = i;
        query.context.groundType = GeomGetGroundType(geom);
        query.context.geom = geom;
        // The box is centred on the geometry, so a size of (2, 4, 6) spans (-1, -2, -3) to (1, 2,
        // 3).
        const CVector half = part.geomInfo.size * 0.5f;
        hit |= collideGeom(geom, GeomGetPosition(geom), GeomGetRotation(geom), query, CBoundingBox3D(half * -1.0f, half));
        query.context.partIndex = savedPart;
        query.context.groundType = savedGround;
        query.context.geom = savedGeom;
        if (hit && query.stopAtFirstHit) {
            break;
        }
    }
    return hit;
}

void CPhysicsObjectBase::onEnabled(bool on)
{
    CActor::onEnabled(on);
    enableBodyAndGeoms();
}

// Collects impulses until the next derivative callback, so several hits between steps add up. A
// point at exactly the origin, or with a coordinate of 999999 or more either way, counts as no
// point and gives a push without spin.
void CPhysicsObjectBase::receiveImpulseForce(const CVector& impulse, const CVector* worldPoint)
{
    pendingImpulse = pendingImpulse + impulse;
    if (worldPoint != nullptr && !(worldPoint->x == 0.0f && worldPoint->y == 0.0f && worldPoint->z == 0.0f) &&
        std::fabs(worldPoint->x) < 999999.0f && std::fabs(worldPoint->y) < 999999.0f &&
        std::fabs(worldPoint->z) < 999999.0f) {
        const CVector cog = pos + rotate(dirMat, centreOfMass);
        // The lever arm runs from the centre of mass: a point 2 units along x from it and an
        // impulse of (0, 0, 5) add (0, -10, 0) to the angular impulse.
        pendingAngularImpulse = pendingAngularImpulse + cross(*worldPoint - cog, impulse);
    }
    wakeUp();
}

void CPhysicsObjectBase::calculateFM(CVector& force, CVector& torque, float dt)
{
    // The solver takes forces, so the impulse is spread over the step: 10 over 0.02 seconds
    // becomes a force of 500. dt must not be zero. Both sums are cleared afterwards, so each
    // impulse acts in one step.
    force = pendingImpulse * (1.0f / dt);
    torque = pendingAngularImpulse * (1.0f / dt);
    pendingImpulse = CVector(0, 0, 0);
    pendingAngularImpulse = CVector(0, 0, 0);
    const CPhysicsObjectProperties* const properties = getProperties();
    if (body != nullptr && properties != nullptr) {
        BodyAngularVelDamp(body, properties->angularDamping, dt);
    }
}

// The island is activated while the joints still exist, so that bodies tied to this one wake
// before the support vanishes. Afterwards the joints go, the effect plays at the last pose and the
// object is disabled. A transient object is also offered to the recycler.
void CPhysicsObjectBase::die()
{
    detachMe();
    if (body != nullptr) {
        gPhysics->activateIsland(body);
    }
    hitPoints = 0.0f;
    removeAllJoints();
    const CPhysicsObjectProperties* const properties = getProperties();
    if (properties != nullptr && properties->breakEffectName[0] != '\0') {
        startEffect(properties->breakEffectName, pos, orient);
    }
    enable(false);
    CPacket_CPhysicsObjectBase_die::buildAndSend(this);
    if (flags & kActorFlagTransient) {
        addToTransientRecycler();
        attachParent = nullptr;
    }
}

void CPhysicsObjectBase::addToTransientRecycler()
{
    if ((flags & kActorFlagTransient) && gGameBase != nullptr) {
        gGameBase->addActorToTransientRecycler(this);
    }
}

float CPhysicsObjectBase::collisionToDamageGetColliderInvMass(SCollisionNotify* note)
{
    return note->otherInvMass;
}

void CPhysicsObjectBase::onDamageChangedGeometry(const SDamageInfo* /*damage*/)
{
    // Lost or swapped parts change both mass and centre, so the body and geometry offsets are
    // brought up to date. The part flags must already be current.
    computeMassDistribution();
}

void CPhysicsObjectBase::attachNotify()
{
    CActor::attachNotify();
    // An attached object follows its carrier, so the body is locked and its geometries are
    // disabled while attachParent is set; detachMe runs the same update to release them.
    enableBodyAndGeoms();
}

void CPhysicsObjectBase::detachMe()
{
    CActor::detachMe();
    enableBodyAndGeoms();
}

// Searches the models in render part order, and the first one that has the tag supplies the
// matrix. Parts without a loaded model are skipped, whether or not they are still on the object.
bool CPhysicsObjectBase::getTagToBodyMatrix(const char* tag, CXForm* out)
{
    if (definition == nullptr || definition->file == nullptr) {
        return false;
    }
    const CPhysicsFile& file = *definition->file;
    for (int i = 0; i < definition->renderParts.n(); ++i) {
        const int index = definition->renderParts[i].modelIndex;
        if (index < 0 || index >= file.models.n() || file.models[index].model == nullptr) {
            continue;
        }
        if (file.models[index].model->getTagToBodyMatrix(tag, out, 0.0f)) {
            return true;
        }
    }
    return false;
}

namespace {

const SJointBuildRules kPhysicsObjectJoints = {ePhysicsJointHinge2, "CPhysicsObjectBase::createJoint - failed",
                                               "Invalid Joint Type"};

} // namespace

dxJoint* CPhysicsObjectBase::createJoint(SJointData* data)
{
    if (data == nullptr) {
        return nullptr;
    }
    return buildJointFromData(kPhysicsObjectJoints, *data, this, body, dirMat,
                              jointSwingDirection(*data, pos, dirMat, centreOfMass));
}

// Returns null when the table is full or the joint can't be made. A failed joint leaves its slot
// null, so the slot stays free for the next call.
dxJoint* CPhysicsObjectBase::addJoint(SJointData* data)
{
    dxJoint** const slot = freeJointSlot(joints, kMaxJoints);
    if (slot == nullptr) {
        return nullptr;
    }
    *slot = createJoint(data);
    // Handles only count up (0 is none): one lasts past its joint's memory and is never given again.
    static u32 lastJointHandle = 0;
    // The counter is shared by all objects, so handles tell joints of different objects apart too.
    // After the largest value it goes on at 1, because 0 means no joint.
    lastJointHandle = lastJointHandle == 0xFFFFFFFFu ? 1u : lastJointHandle + 1u;
    jointHandles[slot - joints] = lastJointHandle;
    return *slot;
}

void CPhysicsObjectBase::removeJoint(dxJoint* joint)
{
    destroyJointInTable(joints, kMaxJoints, joint);
}

u32 CPhysicsObjectBase::getJointHandle(const dxJoint* joint) const
{
    for (int i = 0; i < kMaxJoints; ++i) {
        if (joint != nullptr && joints[i] == joint) {
            return jointHandles[i];
        }
    }
    return 0;
}

void CPhysicsObjectBase::removeJointByHandle(u32 handle)
{
    for (int i = 0; i < kMaxJoints; ++i) {
        // Handles stay in the table after their joint is destroyed, so the joint pointer is tested
        // as well; an old handle then finds nothing.
        if (handle != 0 && joints[i] != nullptr && jointHandles[i] == handle) {
            removeJoint(joints[i]);
            return;
        }
    }
}

void CPhysicsObjectBase::removeAllJoints()
{
    for (int i = 0; i < kMaxJoints; ++i) {
        if (joints[i] != nullptr) {
            JointDestroy(joints[i]);
            joints[i] = nullptr;
        }
    }
}

// The state flag is what makes the lock last: enableBodyAndGeoms works the lock out again from the
// flags and would release a body that was locked directly.
void CPhysicsObjectBase::lockInPlace(bool lock)
{
    if (body == nullptr) {
        return;
    }
    if (lock) {
        BodyLock(body);
        stateFlags |= kStateLocked;
    } else {
        BodyUnlock(body);
        stateFlags &= ~kStateLocked;
    }
}

bool CPhysicsObjectBase::isLocked() const
{
    // Asks the body and not the state flag, so it also answers true for an object held by an
    // anchor, an attachment or being disabled.
    return body != nullptr && BodyIsLocked(body);
}

// Does nothing for a body that is already awake and unlocked. With deferral on, the object is
// queued, and when the queue is full it is activated at once, so no request is lost.
void CPhysicsObjectBase::wakeUp()
{
    if (body == nullptr || (!BodyIsLocked(body) && BodyIsEnabled(body))) {
        return;
    }
    if (wakeUpNow || wakeUpCount >= kMaxWakeUps) {
        gPhysics->activateIsland(body);
        return;
    }
    // The queue holds plain pointers and may contain an object twice, so a queued object has to
    // exist until the queue is emptied.
    wakeUpList[wakeUpCount++] = this;
}

STrackWakeUp::~STrackWakeUp()
{
    // Direct waking is restored before the loop, so a wakeUp call made during activation acts at
    // once and doesn't add to the list being read.
    CPhysicsObjectBase::wakeUpNow = true;
    for (int i = 0; i < CPhysicsObjectBase::wakeUpCount; ++i) {
        dxBody* const body = CPhysicsObjectBase::wakeUpList[i]->body;
        // The state is tested again because an earlier activation may have woken this body
        // already, or its simulation may have been freed since it was queued.
        if (body != nullptr && (BodyIsLocked(body) || !BodyIsEnabled(body))) {
            gPhysics->activateIsland(body);
        }
    }
    CPhysicsObjectBase::wakeUpCount = 0;
}

void CPhysicsObjectBase::initClass(CEntityClassTypeRegistry* registry)
{
    registryEntry.registerAndInherit(registry);
    registryEntry.add(CEntityProperty::eType_String, "Definition", "definitionName",
                      ENTITY_MEMBER_OFFSET(CPhysicsObjectBase, definitionName), true, sizeof(DynamicString));
    registryEntry.add(CEntityProperty::eType_bool, "Should we go transparent", "goTransparent",
                      ENTITY_MEMBER_OFFSET(CPhysicsObjectBase, goTransparent), true, 1);
    registryEntry.add(CEntityProperty::eType_CEventCommand, "On break event", "breakEvent",
                      ENTITY_MEMBER_OFFSET(CPhysicsObjectBase, breakEvent), true, sizeof(CEventCommand));
    exportScriptFunctions();
}

void CPhysicsObjectBase::reset()
{
    nextTransientID = 0;
}

void CPhysicsObjectBase::bodyMovedCallback(void* context)
{
    // The context is the object that setupDefinition registered on the body, which is why the cast
    // holds.
    static_cast<CPhysicsObjectBase*>(context)->notifyBodyMoved();
}

void CPhysicsObjectBase::derivativeCallback(void* context, float* force, float* torque, float dt)
{
    // With no force output the call returns before calculateFM, so the pending impulses are kept
    // for a later call.
    if (force == nullptr) {
        return;
    }
    CVector f;
    CVector t;
    static_cast<CPhysicsObjectBase*>(context)->calculateFM(f, t, dt);
    force[0] = f.x;
    force[1] = f.y;
    force[2] = f.z;
    torque[0] = t.x;
    torque[1] = t.y;
    torque[2] = t.z;
}

// The physics object's damage model: hard contacts become damage records, a record eats through the
// components nearest to where it landed, broken components leave as transient objects (chunks) or
// burst into debris (gibs), and whatever lost its connection to the anchored rest falls off.
//
// Every random draw comes from the engine's one generator, in a fixed order, so a seed repeats a break
// exactly.
#include "entity/physics_object_base.h"

#include "effects/particle_fx.h"
#include "entity/chunk_manager.h"
#include "entity/damage_info.h"
#include "entity/physics_file.h"
#include "entity/physics_object.h"
#include "entity/physics_object_packets.h"
#include "entity/physics_object_properties.h"
#include "entity/object_factory.h"
#include "foundation/math/math_utils.h"
#include "foundation/strings/engine_string.h"
#include "game/game_base.h"
#include "physics/body.h"
#include "physics/physics.h"
#include "render/model.h"

#include <cmath>
#include <cstdio>

// Turns contacts and hits into broken pieces. convertCollisionToDamage reduces a set of contacts
// to one record for getHurt; damageComponents spends the record's strength on components and marks
// those that break; tossMarkedComponents sends them off through createTransient and
// onChunkCreated. isolationCheck then does the same for groups that have lost their connection.
// These steps pass their decisions on through floodMark, which sits in a definition shared between
// objects, so each pass sets the marks afresh and nothing may rewrite them before they are used.
bool gMegaDamage = false;

namespace {

// Read from the object's own properties: hits are pooled until they reach the hit points, gibs fly
// off in random directions, and chunks are pushed away from the object's centre.
constexpr u32 kPropertiesExplosive = 0x4;
// Read from the component's properties: gibs are drawn at random from the set and placed anywhere
// in the component's bounds, instead of each appearing once at its own place.
constexpr u32 kPropertiesRandomGibs = 0x8;
// Pools hits as the explosive flag does, but adds no outward push.
constexpr u32 kPropertiesAllOrNothing = 0x10;
// Collisions below this closing speed neither sound nor scrape.
constexpr float kHardImpactSpeedSq = 25.0f;
constexpr float kChunkLifetime = 10.0f;
constexpr float kGibLifetime = 10.0f;
// Size of the two stack arrays in damageComponents. A neighbour that finds them full stays a
// candidate, so a later step or round can still reach it.
constexpr int kMaxFrontier = 100;
// A contact point this far out is no point at all.
constexpr float kNoPoint = 999999.0f;

// Work marks of a damage pass, kept in the (shared) definition's components.
constexpr int kMarkCandidate = 0;
// In a damage pass, a component that is dead or out of hit points: neither chosen as a start nor
// spread into.
constexpr int kMarkIgnored = 1;
// Stays with the object.
constexpr int kMarkSettled = 2;
// Leaves the object at the next tossMarkedComponents.
constexpr int kMarkToss = 4;
// Queued in damageComponents; in isolationCheck, alive and not yet reached by the flood fill.
constexpr int kMarkFrontier = 8;

// Takes a direction or offset from object space to world space; callers add pos themselves.
CVector rotate(const CMatrix& m, const CVector& v)
{
    return CVector(m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z,
                   m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
                   m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z);
}

// Multiplies by the transpose, which undoes rotate only while the matrix is a pure rotation
// without scale.
CVector rotateBack(const CMatrix& m, const CVector& v)
{
    return CVector(m.m[0][0] * v.x + m.m[1][0] * v.y + m.m[2][0] * v.z,
                   m.m[0][1] * v.x + m.m[1][1] * v.y + m.m[2][1] * v.z,
                   m.m[0][2] * v.x + m.m[1][2] * v.y + m.m[2][2] * v.z);
}

// A zero vector stays zero, so no NaN reaches a body, a sound or an effect.
CVector normalised(CVector v)
{
    v.normalize();
    return v;
}

CVector centreOf(const CBoundingBox3D& box)
{
    return (box.min + box.max) * 0.5f;
}

// Null stands for no properties; callers then use a gib chance of 0 and play no effect or sound.
// The pointer leads into the definition's file, so the caller does not own it.
const CPhysicsObjectProperties* propertiesAt(const CPhysicsObjectDefinition* definition, int index)
{
    if (definition == nullptr || definition->file == nullptr || index < 0 ||
        index >= definition->file->properties.n()) {
        return nullptr;
    }
    return &definition->file->properties[index];
}

// Kinds 2 and 3 can leave as chunks. Kind 1 only wears down and may gib on the spot; a damage pass
// goes through other kinds to their neighbours at no cost.
bool breakable(const CPhysicsObjectComponent& c)
{
    return c.kind == 2 || c.kind == 3;
}

} // namespace

float CPhysicsObjectBase::impactSoundParameter(float closingSpeed)
{
    // At 22.5 ft/s half of the 35 ft/s range is used: 17.5 / 35 * 0.2 = 0.1, and the answer is 0.2
    // - 0.1 = 0.1.
    float scaled = (closingSpeed - 5.0f) / 35.0f * 0.2f;
    scaled = scaled < 0.0f ? 0.0f : (scaled > 0.2f ? 0.2f : scaled);
    return 0.2f - scaled;
}

// For each valid note, closing speed times the effective mass of the pair, less a threshold, gives
// a candidate. The strongest sets the strength, while the points and normals of those that count
// are merged into one contact. False means that no damage came out or that getHurt refused it.
bool CPhysicsObjectBase::convertCollisionToDamage(int count, SCollisionNotify* notes)
{
    const CPhysicsObjectProperties* const properties = getProperties();
    SDamageInfo damage;
    damage.reset();
    damage.strength = 0.0f;
    // Without a body one value serves for all notes, and 0 stands for a mass that cannot be moved.
    // With a body it is worked out again for each contact.
    float ownInvMass = 0.0f;
    if (body == nullptr) {
        const float mass = getMass();
        ownInvMass = mass > 0.0f ? 1.0f / mass : 0.0f;
    }
    float angularSpeed = 0.0f;
    if (body != nullptr) {
        const float* const w = BodyGetAngularVel(body);
        angularSpeed = CVector(w[0], w[1], w[2]).length();
    }
    bool hard = false;
    bool impact = false;
    bool scrape = false;
    float largestClosing = 0.0f;
    int contributing = 0;
    for (int i = 0; i < count; ++i) {
        SCollisionNotify& note = notes[i];
        // Set for an invalid note too; a hard scrape with a loop sound raises it to 2 further
        // down.
        contactState = 1;
        if (!note.valid) {
            continue;
        }
        const CVector relative = note.otherPointVelocity - note.ownVelocity;
        if (relative.lengthSq() >= kHardImpactSpeedSq) {
            hard = true;
        }
        // With a unit normal this length is the sine of the angle to the direction of travel:
        // above 0.95 means more than about 72 degrees off the normal, so sliding along the
        // surface. An object that spins fast, or has no velocity of its own, counts as an impact.
        if (note.normal.crossProduct(normalised(note.ownVelocity)).length() > 0.95f && angularSpeed < 5.0f) {
            scrape = true;
        } else {
            impact = true;
        }
        if (body != nullptr) {
            ownInvMass = computeInvEffectiveMass(body, note);
        }
        const float totalInvMass = ownInvMass + collisionToDamageGetColliderInvMass(&note);
        // Two sides that cannot be moved have no effective mass, and going on would divide by 0.
        if (totalInvMass <= 0.0f) {
            continue;
        }
        const bool noNormal = note.normal.x == 0.0f && note.normal.y == 0.0f && note.normal.z == 0.0f;
        // Positive while the two approach: moving at (0, -20, 0) on to still ground with normal
        // (0, -1, 0) gives a relative velocity of (0, 20, 0) and a closing speed of 20. Without a
        // normal the full relative speed is used.
        const float closing = noNormal ? relative.length() : -relative.dotProduct(note.normal);
        if (closing > largestClosing) {
            largestClosing = closing;
        }
        if (properties == nullptr) {
            continue;
        }
        // At closing speed 10 and an effective mass of 50 lbs, a threshold of 300 leaves 200; a
        // damage scale of 0.5 then makes a candidate of 100.
        const float momentum =
            closing * CPhysics::convertMassToLbs(1.0f / totalInvMass) - properties->impactDamageThreshold;
        if (momentum <= 0.0f) {
            continue;
        }
        const float candidate = momentum * properties->impactDamageScale;
        // The first note that counts supplies the whole record, other actor and part index
        // included; later ones add only their point and normal.
        if (contributing == 0) {
            damage.collision = note;
        } else {
            damage.collision.point = damage.collision.point + note.point;
            damage.collision.normal = damage.collision.normal + note.normal;
        }
        // The maximum, not the sum: candidates of 40 and 60 give 60, so a contact spread over many
        // notes does not hurt many times over.
        if (contributing == 0 || candidate > damage.strength) {
            damage.strength = candidate;
        }
        ++contributing;
    }
    if (hard && properties != nullptr) {
        if (impact && properties->impactSound) {
            impactSound = properties->impactSound.start(pos, this, nullptr, 0, impactSoundParameter(largestClosing));
        }
        if (scrape && properties->contactLoopSound) {
            contactState = 2;
            // The scrape sound is run by process, so the actor has to ask for processing.
            flags |= kActorFlagWantsProcessing;
        }
    }
    // Also catches the case where no note counted, which would make the average below divide by 0.
    if (damage.strength <= 0.0f) {
        return false;
    }
    damage.damageType = eDamageGeneric;
    damage.collision.point = damage.collision.point * (1.0f / contributing);
    damage.collision.normal.normalize();
    return getHurt(damage);
}

// Bursts the components on the spot without making chunks. Clearing alive means that a second call
// finds nothing left.
void CPhysicsObjectBase::gibAllAlive(const SDamageInfo* damage)
{
    for (int i = 0; i < componentStatus.n(); ++i) {
        if (componentStatus[i].alive) {
            gibComponent(definition, i, damage);
            componentStatus[i].alive = 0;
        }
    }
}

// Applies the record and decides what becomes of the object. Out of hit points, an enabled object
// with a gib chance goes through die(); with a chance of 0 its live components burst but the actor
// itself stays.
bool CPhysicsObjectBase::getHurt(SDamageInfo& damage)
{
    damage.handled = true;
    // Only strength is cleared; a continuousStrength in the record still counts.
    if (!CGameBase::actorDamagedByAttack(this, damage.attackId)) {
        damage.strength = 0.0f;
    }
    if (!CActorBase::getHurt(damage)) {
        return false;
    }
    const CPhysicsObjectProperties* const properties = getProperties();
    const float gibChance = properties != nullptr ? properties->gibChance : 0.0f;
    bool tossed = false;
    if (hitPoints > 0.0f && definition != nullptr) {
        tossed = damageComponents(damage);
        // Taken before the status update and the geometry hook, so the break effect does not
        // depend on what they do to the box.
        const CVector centre = pos + rotate(dirMat, centreOf(lBoundingBox));
        // The component records have just changed, and the part flags have to follow before the
        // geometry hook and the packet.
        updatePartStatus();
        if (tossed) {
            onDamageChangedGeometry(&damage);
        }
        CPacket_CPhysicsObjectBase_update::buildAndSend(this, tossed);
        if (hitPoints <= 0.0f && gibChance == 0.0f) {
            gibAllAlive(&damage);
            if (properties != nullptr && properties->breakEffectName[0] != '\0') {
                startEffect(properties->breakEffectName, centre, orient);
            }
        }
    }
    const int part = damage.collision.partIndex;
    // Puts in this object's own geom for the part that was hit; an index out of range leaves the
    // record's geom as it came.
    if (part >= 0 && part < childGeoms.n()) {
        damage.collision.geom = childGeoms[part];
    }
    if (hitPoints > 0.0f || gibChance == 0.0f) {
        // When something broke off, onChunkCreated passes the hit to the chunk and the object
        // itself is not pushed.
        if (!tossed && isEnabled()) {
            convertDamageToCollision(damage);
        }
        return true;
    }
    // die() disables the actor, so a further hit does not kill it a second time.
    if (isEnabled()) {
        gibAllAlive(&damage);
        die();
    }
    return true;
}

// True when a component was tossed or gibbed. Without the pooling flags it works in rounds: start
// at the live component nearest the impact, spread through neighbours, send off what was marked,
// then go on with the rest of the budget.
bool CPhysicsObjectBase::damageComponents(const SDamageInfo& damage)
{
    // Tossing calls wakeUp; the wake-ups wait until this object goes out of scope, whichever
    // return is taken.
    STrackWakeUp scope;
    const CPhysicsObjectProperties* const properties = getProperties();
    const u32 propertyFlags = properties != nullptr ? properties->flags : 0;
    const int count = componentStatus.n();

    if (propertyFlags & (kPropertiesExplosive | kPropertiesAllOrNothing)) {
        accumulatedDamage += damage.strength + damage.continuousStrength;
        // With 100 hit points, a hit of 60 breaks nothing yet; a further 50 brings the sum to 110
        // and all live breakable components go at once.
        if (accumulatedDamage < hitPoints) {
            return false;
        }
        bool any = false;
        for (int i = 0; i < count; ++i) {
            SComponentStatus& status = componentStatus[i];
            if (!status.alive) {
                continue;
            }
            const CPhysicsObjectComponent& c = definition->components[i];
            if (breakable(c)) {
                tossComponent(i, &damage);
                // tossComponent leaves alive as it is, so it is cleared here.
                status.alive = 0;
                any = true;
            } else if (c.kind == 1) {
                // Stays alive without points, and so is still there for gibAllAlive to burst.
                status.hitPoints = 0.0f;
            }
        }
        return any;
    }

    const CVector& at = damage.collision.point;
    // Component bounds are in object space, so the point is taken there too; a hit without a point
    // counts as one at the object's origin.
    CVector impact(0, 0, 0);
    if (std::fabs(at.x) < kNoPoint && std::fabs(at.y) < kNoPoint && std::fabs(at.z) < kNoPoint) {
        impact = rotateBack(dirMat, at - pos);
    }
    // Continuous damage counts double on this path: 30 and 10 give 50. The budget is capped at the
    // hit points, strength itself is not.
    const float strength = damage.strength + 2.0f * damage.continuousStrength;
    float budget = strength < hitPoints ? strength : hitPoints;
    int breakables = 0;
    for (int i = 0; i < count; ++i) {
        if (componentStatus[i].alive && breakable(definition->components[i])) {
            ++breakables;
        }
    }
    // Const is cast away only to write the marks into the shared definition.
    CPhysicsObjectComponent* const components = const_cast<CPhysicsObjectComponent*>(definition->components.begin());
    bool soundPlayed = damage.damageType == eDamageSilent;
    bool tossedAny = false;
    int frontier[kMaxFrontier];
    float frontierDistance[kMaxFrontier];

    while (budget > 0.0f) {
        int seed = -1;
        float nearest = 1e30f;
        for (int i = 0; i < count; ++i) {
            if (!componentStatus[i].alive || componentStatus[i].hitPoints <= 0.0f) {
                components[i].floodMark = kMarkIgnored;
                continue;
            }
            components[i].floodMark = kMarkCandidate;
            const float d = (centreOf(components[i].bounds) - impact).lengthSq();
            if (d < nearest) {
                nearest = d;
                seed = i;
            }
        }
        if (seed < 0) {
            break;
        }
        int frontierCount = 1;
        frontier[0] = seed;
        frontierDistance[0] = nearest;
        components[seed].floodMark = kMarkFrontier;
        float spent = 0.0f;
        int destroyed = 0;
        int gibbed = 0;
        while (spent < budget && frontierCount > 0) {
            int best = 0;
            for (int j = 1; j < frontierCount; ++j) {
                if (frontierDistance[j] < frontierDistance[best]) {
                    best = j;
                }
            }
            const int k = frontier[best];
            const float distance = frontierDistance[best];
            --frontierCount;
            frontier[best] = frontier[frontierCount];
            frontierDistance[best] = frontierDistance[frontierCount];

            CPhysicsObjectComponent& c = components[k];
            SComponentStatus& status = componentStatus[k];
            if (breakable(c)) {
                // A hit of 30 on a component of 100 points: 100 > 2 * 30, so it holds and 30 is
                // remembered. The next hit of 30 gives 2 * (30 + 30) = 120, and it breaks.
                if (status.hitPoints > 2.0f * (budget - spent + accumulatedDamage)) {
                    // Too big to break off yet: the hit is held against the next one.
                    accumulatedDamage += strength;
                    // The budget is never larger than strength, so this uses it up and no further
                    // round follows, even if others broke in this one.
                    spent += strength;
                    break;
                }
                // Only marked for now; it leaves after the spread, so that components broken in
                // one round can go as one chunk.
                c.floodMark = kMarkToss;
                spent += status.hitPoints;
                // The break pays off held damage: 130 held against 100 points leaves 30, and
                // anything below 100 leaves 0.
                accumulatedDamage = accumulatedDamage > status.hitPoints ? accumulatedDamage - status.hitPoints : 0.0f;
                ++destroyed;
            } else if (c.kind == 1) {
                spent += status.hitPoints;
                status.hitPoints = status.hitPoints > strength ? status.hitPoints - strength : 0.0f;
                if (status.hitPoints <= 0.0f) {
                    const CPhysicsObjectProperties* const own = propertiesAt(definition, c.propertiesIndex);
                    // The draw is made even when the chance is 0, so the random sequence does not
                    // depend on the properties. A piece that is spared stays alive with 0 points
                    // and is left out of later rounds.
                    if (randomUnit() < (own != nullptr ? own->gibChance : 0.0f)) {
                        gibComponent(definition, k, &damage);
                        status.alive = 0;
                        ++gibbed;
                    }
                }
            }
            // Ends the spread once half the breakable components are marked; for 5 of them,
            // integer division makes that 2. With 1 or none left the half is 0, so a round stops
            // after one component, as it does when the hit matches the hit points.
            if (strength >= hitPoints || destroyed >= breakables / 2) {
                break;
            }
            for (int n = 0; n < c.neighbourCount && n < CPhysicsObjectComponent::kMaxNeighbours; ++n) {
                const int next = c.neighbours[n];
                // Bad indices are dropped, and as only candidates get in, a component is queued at
                // most once a round.
                if (next < 0 || next >= count || components[next].floodMark != kMarkCandidate) {
                    continue;
                }
                if (frontierCount >= kMaxFrontier) {
                    break;
                }
                components[next].floodMark = kMarkFrontier;
                frontier[frontierCount] = next;
                frontierDistance[frontierCount] = distance;
                ++frontierCount;
            }
        }
        // A round that broke nothing leaves the budget as it was, so going on could repeat it
        // without end.
        if (destroyed == 0 && gibbed == 0) {
            break;
        }
        tossMarkedComponents(&damage);
        // Gibbed pieces count as well, since their loss can also cut others off.
        tossedAny = true;
        budget -= spent;
        breakables -= destroyed;
        if (!soundPlayed && properties != nullptr && properties->damageSound) {
            properties->damageSound.start(damage.collision.point, this);
        }
        soundPlayed = true;
    }
    if (tossedAny) {
        // Overwrites the marks, so it has to wait until the last round has used them.
        isolationCheck();
    }
    return tossedAny;
}

// Bursts a component into debris where it is. The definition is an argument because tossComponent
// also passes a chunk's definition; its bounds are still placed with this object's pos and dirMat.
// Clearing alive is left to the caller.
void CPhysicsObjectBase::gibComponent(const CPhysicsObjectDefinition* from, int component, const SDamageInfo* damage)
{
    if (from == nullptr || from->file == nullptr || component < 0 || component >= from->components.n()) {
        return;
    }
    const CPhysicsFile& file = *from->file;
    const CPhysicsObjectComponent& c = from->components[component];
    const CPhysicsObjectProperties* const own = propertiesAt(from, c.propertiesIndex);
    const CVector centre = pos + rotate(dirMat, centreOf(c.bounds));
    if (own != nullptr && own->breakEffectName[0] != '\0') {
        startEffect(own->breakEffectName, centre, orient);
    }
    if (own != nullptr && own->damageSound && damage != nullptr && damage->damageType != eDamageSilent) {
        own->damageSound.start(centre, this);
    }
    if (c.gibSetIndex < 0 || c.gibSetIndex >= file.gibSets.n()) {
        return;
    }
    const CPhysicsObjectGibSet& set = file.gibSets[c.gibSetIndex];
    if (set.gibs.n() == 0) {
        return;
    }
    const CVector diagonal = c.bounds.max - c.bounds.min;
    // Random gibs are drawn until they use this up. A 3 x 4 x 12 component has a diagonal of 13
    // and a budget of 6.5, so gibs with a diagonal of 2 stop after the fourth.
    float radiusBudget = diagonal.length() * 0.5f;
    const bool random = own != nullptr && (own->flags & kPropertiesRandomGibs);
    // The limit of 20 is needed because a gib without a known part takes nothing from the budget.
    const int count = random ? 20 : set.gibs.n();
    const CPhysicsObjectProperties* const objectProperties = getProperties();
    const bool explosive = objectProperties != nullptr && (objectProperties->flags & kPropertiesExplosive);
    const CVector impactVelocity = damage != nullptr ? damage->collision.otherPointVelocity : CVector(0, 0, 0);
    const CEulerAngles angles = dirMat.extractPBH();
    for (int k = 0; k < count; ++k) {
        const SPhysicsObjectGib& gib = random ? set.gibs[iRand(0, set.gibs.n() - 1)] : set.gibs[k];
        const bool known = gib.modelIndex >= 0 && gib.modelIndex < file.models.n();
        const CModel* const model = known ? file.models[gib.modelIndex].model : nullptr;
        // Part indices cover mesh and collision parts together: with 3 and 2 of them, 0 to 4 are
        // valid.
        const bool partKnown =
            model != nullptr && gib.partIndex >= 0 && gib.partIndex < model->getMeshPartCount() + model->getCollisionPartCount();
        CVector local;
        if (random) {
            local = CVector(fRand(c.bounds.min.x, c.bounds.max.x), fRand(c.bounds.min.y, c.bounds.max.y),
                            fRand(c.bounds.min.z, c.bounds.max.z));
        } else {
            local = partKnown ? centreOf(model->getPartBoundingBox(gib.partIndex)) : centreOf(c.bounds);
        }
        const CVector at = pos + rotate(dirMat, local);
        CVector velocity;
        if (explosive) {
            // Drawn in separate statements because C++ does not fix the order in which arguments
            // are evaluated, and the order of draws matters.
            const float x = fRand(-1.0f, 1.0f);
            const float y = fRand(-1.0f, 1.0f);
            const float z = fRand(-1.0f, 1.0f);
            velocity = impactVelocity * -1.0f + normalised(CVector(x, y, z)) * fRand(50.0f, 100.0f);
        } else {
            // Back the way the impact came, and upward: an impact along (0, 0, 30) gives (0, 0,
            // -1) + (0, 1, 0), which is 45 degrees up. Without an impact velocity it is straight
            // up.
            const CVector away = normalised(normalised(impactVelocity * -1.0f) + CVector(0, 1, 0));
            const CVector scattered = perturbVector(away, 2.0944f);
            velocity = scattered * fRand(5.0f, 15.0f);
            CActor* const other = damage != nullptr ? damage->collision.otherActor : nullptr;
            dxBody* const otherBody = other != nullptr ? other->getODEBody(nullptr) : nullptr;
            if (otherBody != nullptr) {
                const float* const v = BodyGetLinearVel(otherBody);
                velocity = velocity + CVector(v[0], v[1], v[2]);
            }
        }
        // Tested after the draws, so a gib that cannot be shown uses up as many random numbers as
        // one that can.
        if (partKnown && file.models[gib.modelIndex].chunkList != nullptr) {
            file.models[gib.modelIndex].chunkList->addChunk(gib.partIndex, at, angles, velocity, kGibLifetime);
        }
        if (random) {
            if (partKnown) {
                const CBoundingBox3D& box = model->getPartBoundingBox(gib.partIndex);
                radiusBudget -= (box.max - box.min).length();
            }
            if (radiusBudget <= 0.0f) {
                break;
            }
        }
    }
}

// Makes the component's chunk at this object's pose, or bursts it. The component's alive mark and
// the part flags are left to the caller.
CPhysicsObjectBase* CPhysicsObjectBase::tossComponent(int component, const SDamageInfo* damage)
{
    if (definition == nullptr || component < 0 || component >= definition->components.n()) {
        return nullptr;
    }
    const CPhysicsObjectComponent& c = definition->components[component];
    const CPhysicsObjectDefinition* const child = c.chunkDefinition;
    if (child == nullptr) {
        return nullptr;
    }
    // A child without a gib set costs no random draw.
    if (child->gibSetIndex >= 0) {
        const CPhysicsObjectProperties* const childProperties = propertiesAt(child, child->propertiesIndex);
        if (randomUnit() < (childProperties != nullptr ? childProperties->gibChance : 0.0f)) {
            wakeUp();
            for (int i = 0; i < child->components.n(); ++i) {
                gibComponent(child, i, damage);
            }
            return nullptr;
        }
    }
    CPhysicsObjectBase* const chunk = createTransient(child, pos, dirMat, getClassType()->name);
    if (chunk == nullptr) {
        return nullptr;
    }
    if (c.kind == 3 && !gMegaDamage) {
        // The timer is run down by process, hence the processing flag.
        chunk->lifeTimer = kChunkLifetime;
        chunk->flags |= kActorFlagWantsProcessing;
    }
    wakeUp();
    onChunkCreated(chunk, damage);
    return chunk;
}

// Clears alive on the marked components and settles the others that took part in the pass.
// isolationCheck relies on that clearing: its loop ends because fewer live components are left
// each time.
void CPhysicsObjectBase::tossMarkedComponents(const SDamageInfo* damage)
{
    if (!multiplayer_tossMarkedComponents || definition == nullptr) {
        return;
    }
    CPhysicsObjectComponent* const components = const_cast<CPhysicsObjectComponent*>(definition->components.begin());
    int marked = 0;
    int first = -1;
    bool allKind3 = true;
    for (int i = 0; i < componentStatus.n(); ++i) {
        CPhysicsObjectComponent& c = components[i];
        if (c.floodMark == kMarkToss) {
            componentStatus[i].alive = 0;
            if (marked++ == 0) {
                first = i;
            }
        } else if (c.floodMark == kMarkCandidate || c.floodMark == kMarkSettled || c.floodMark == kMarkFrontier) {
            c.floodMark = kMarkSettled;
        }
        if (c.kind != 3) {
            allKind3 = false;
        }
    }
    if (marked == 0) {
        return;
    }
    // A single component leaves through its own chunk definition, so it may still burst; this path
    // does not recompute part status or mass.
    if (marked == 1) {
        tossComponent(first, damage);
        return;
    }
    // The chunk's set-up keeps exactly the marked components and takes over their geoms.
    transferGeomsFromParentDuringSetup = this;
    // Built from this object's whole definition, not a child's, so the marks must stay untouched
    // until its set-up has run.
    CPhysicsObjectBase* const chunk = createTransient(definition, pos, dirMat, getClassType()->name);
    // Reset at once, or the next transient object would take geoms from this one too.
    transferGeomsFromParentDuringSetup = nullptr;
    updatePartStatus();
    computeMassDistribution();
    if (chunk != nullptr && allKind3 && !gMegaDamage) {
        chunk->lifeTimer = kChunkLifetime;
        chunk->flags |= kActorFlagWantsProcessing;
    }
    wakeUp();
    if (chunk != nullptr) {
        onChunkCreated(chunk, damage);
    }
}

// Spreads through neighbours marked kMarkFrontier and replaces that mark on each visit, which is
// what ends the recursion; mark must therefore never be kMarkFrontier itself.
void CPhysicsObjectBase::floodfillEnabledComponents(int component, int mark)
{
    CPhysicsObjectComponent* const components = const_cast<CPhysicsObjectComponent*>(definition->components.begin());
    const int count = definition->components.n();
    CPhysicsObjectComponent& c = components[component];
    if (mark == kMarkToss && c.kind == 1) {
        // An attached piece cut off from the rest vanishes rather than flying off.
        c.floodMark = kMarkIgnored;
        componentStatus[component].alive = 0;
    } else {
        c.floodMark = mark;
    }
    for (int n = 0; n < c.neighbourCount && n < CPhysicsObjectComponent::kMaxNeighbours; ++n) {
        const int next = c.neighbours[n];
        if (next >= 0 && next < count && components[next].floodMark == kMarkFrontier) {
            floodfillEnabledComponents(next, mark);
        }
    }
}

// In a row 0-1-2-3 anchored at 0, losing 1 leaves 0 settled, while 2 and 3 are found cut off and
// leave together. Each turn of the loop sends off one such group.
void CPhysicsObjectBase::isolationCheck()
{
    if (definition == nullptr) {
        return;
    }
    CPhysicsObjectComponent* const components = const_cast<CPhysicsObjectComponent*>(definition->components.begin());
    const int count = componentStatus.n();
    for (;;) {
        for (int i = 0; i < count; ++i) {
            components[i].floodMark = componentStatus[i].alive ? kMarkFrontier : kMarkIgnored;
        }
        // Each live anchored component holds up what it connects to. If none is left, the whole
        // remainder is cut off.
        if (stateFlags & kStateAnchored) {
            for (int i = 0; i < count; ++i) {
                if (components[i].anchor != 0 && components[i].floodMark == kMarkFrontier) {
                    floodfillEnabledComponents(i, kMarkSettled);
                }
            }
        } else {
            // Without an anchor the first live component decides: its group remains the object,
            // whatever its size, hence the break after one fill.
            for (int i = 0; i < count; ++i) {
                if (components[i].floodMark == kMarkFrontier) {
                    floodfillEnabledComponents(i, kMarkSettled);
                    break;
                }
            }
        }
        int cut = -1;
        for (int i = 0; i < count; ++i) {
            if (components[i].floodMark == kMarkFrontier) {
                cut = i;
                break;
            }
        }
        if (cut < 0) {
            return;
        }
        floodfillEnabledComponents(cut, kMarkToss);
        // No damage record is passed, so the chunk takes over the object's velocity but gets no
        // push from a hit.
        tossMarkedComponents(nullptr);
    }
}

// Reuses a parked object of the class if there is one, else makes and registers a new one. The
// definition is kept by pointer and must outlive the object.
CPhysicsObjectBase* CPhysicsObjectBase::createTransient(const CPhysicsObjectDefinition* from, const CVector& position,
                                                        const CMatrix& orientation, const char* className)
{
    CActor* actor = gGameBase != nullptr ? gGameBase->getActorFromTransientRecycler(className) : nullptr;
    const bool made = actor == nullptr;
    // A level holding as many actors as the game keeps (a pile of thousands of tossed pieces) gets no
    // more: the piece is not made, as a debris piece past its pool is not.
    if (made && gGameBase != nullptr && gGameBase->countActors() >= CGameBase::kMaxActorsInSituation) {
        return nullptr;
    }
    if (made) {
        char error[256] = "";
        actor = createActorOfType(className, error, sizeof error);
    }
    if (actor == nullptr) {
        return nullptr;
    }
    // Checked before the cast below. Only an object made here is deleted; one from the recycler is
    // not.
    if (!actor->isOfType("CPhysicsObjectBase")) {
        if (made) {
            delete actor;
        }
        return nullptr;
    }
    CPhysicsObjectBase* const object = static_cast<CPhysicsObjectBase*>(actor);
    // Clears what a recycled object kept from its earlier use, so it must come before the new
    // definition is set.
    object->setDefaults();
    object->definitionName = "";
    object->definition = from;
    // A recycled object skips this and is neither renamed nor added to the list again.
    if (made) {
        char name[16];
        std::snprintf(name, sizeof name, "TPO%d", nextTransientID++);
        object->setName(name);
        if (gGameBase != nullptr) {
            gGameBase->addActorToList(object);
        }
    }
    // Set before set-up runs, so that the pose is already in place for it.
    object->setPos(&position, &orientation);
    object->setupUngracefully();
    object->flags |= kActorFlagTransient;
    object->wakeUp();
    // A chunk that took over its parent's geoms names that parent to the other machines.
    if (object->isOfType("CPhysicsObject")) {
        gObjectFactory->addPhysicsObject(static_cast<CPhysicsObject*>(object), transferGeomsFromParentDuringSetup);
    }
    return object;
}

// Gives the new chunk this object's linear velocity and collision filters, then its share of the
// hit.
void CPhysicsObjectBase::onChunkCreated(CPhysicsObjectBase* chunk, const SDamageInfo* damage)
{
    if (chunk->body != nullptr && body != nullptr) {
        const float* const v = BodyGetLinearVel(body);
        BodySetLinearVel(chunk->body, v[0], v[1], v[2]);
    }
    chunk->onlyCollideWithClasses = onlyCollideWithClasses;
    chunk->onlyCollideWithActors = onlyCollideWithActors;
    chunk->neverCollideWithClasses = neverCollideWithClasses;
    chunk->neverCollideWithActors = neverCollideWithActors;
    // A group that merely lost its connection has no hit to pass on.
    if (damage == nullptr) {
        return;
    }
    // A copy, because several chunks can be made from one record: scaling the original would turn
    // 10 into 30 for the first and 90 for the second.
    SDamageInfo copy = *damage;
    copy.collision.otherPointVelocity = copy.collision.otherPointVelocity * 3.0f;
    const CPhysicsObjectProperties* const properties = getProperties();
    if (properties != nullptr && (properties->flags & kPropertiesExplosive)) {
        const CVector away = normalised(chunk->getBoundsCenter() - getBoundsCenter());
        // Scaled by mass, so light and heavy chunks gain the same range of speed; the null point
        // below means no added spin.
        const CVector impulse = away * (fRand(25.0f, 50.0f) * chunk->getMass());
        chunk->receiveImpulseForce(impulse, nullptr);
    }
    copy.collision.otherPointVelocity = perturbVector(copy.collision.otherPointVelocity, kPi, kPi);
    copy.collision.normal = normalised(copy.collision.otherPointVelocity * -1.0f);
    // The geom in the record belongs to the object that was hit, not to the chunk.
    copy.collision.geom = nullptr;
    copy.collision.otherActor = chunk;
    chunk->convertDamageToCollision(copy);
}

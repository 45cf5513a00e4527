/*
 * Adds script events, sleep reporting, throw memory and a damage threshold to the breakable body
 * that CPhysicsObjectBase provides. Setup binds the chunk event and applies the properties;
 * process then watches the body and reports when it falls asleep or wakes. Which pieces are still
 * attached is held in componentStatus, and a change to an alive flag there is followed by a
 * refresh of the parts and then the mass. A piece that breaks off passes through onChunkCreated,
 * where it takes over this object's throw state and event before the script is called. Definition
 * and body can both be null, so methods test them before use.
 */
#include "entity/physics_object.h"

#include "entity/damage_info.h"
#include "entity/physics_file.h"
#include "entity/physics_object_properties.h"
#include "foundation/core/address.h"
#include "foundation/core/fatal.h"
#include "physics/body.h"
#include "physics/geom.h"
#include "render/display_list.h"
#include "render/model.h"
#include "script/events/event_manager.h"
#include "script/events/game_events.h"

#include <new>

int CPhysicsObject::fileVersion = 1;
CEntityClassType CPhysicsObject::registryEntry("CPhysicsObject", &CPhysicsObject::CreateFunc,
                                               &CPhysicsObject::fileVersion, 1, &CPhysicsObjectBase::registryEntry,
                                               sizeof(CPhysicsObject));

namespace {

// Properties bit: locked in place and not to be picked up.
constexpr u32 kPropertiesLockedInPlace = 0x40;
// Compared with squared lengths, which spares a square root: the limit is a speed of 0.01.
constexpr float kMovingSpeedSq = 0.0001f;
// Sort biases beyond this are taken for unset values.
constexpr float kMaxSortBias = 1000000.0f;

float lengthSq(const float* v)
{
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

} // namespace

CEntity* CPhysicsObject::CreateFunc()
{
    // Gives null when memory runs out instead of throwing.
    return new (std::nothrow) CPhysicsObject;
}

CPhysicsObject::CPhysicsObject()
    : asleep(true),
      autoDisableTime(1.0f),
      canBeTKed(true),
      tkCostPerSecond(-1.0f),
      thrower(nullptr),
      thrownTimer(kNoThrowTimer),
      damageUponTouch(false),
      chunkCreatedEvent("void <actor>_chunkCreated(@CPhysicsObject physicsActor, @CPhysicsObject chunk)", 8),
      heldDamage(0.0f)
{
    definitionName = "placeholder.phys2";
    // A script's setChunkCreatedEvent binds it by address: a failure names the event.
    chunkCreatedEvent.setEventName("chunkCreatedEvent");
}

CPhysicsObject::~CPhysicsObject() {}

bool CPhysicsObject::setup(String& error, CStrList& dependencies)
{
    if (!CPhysicsObjectBase::setup(error, dependencies)) {
        return false;
    }
    // The base is already set up here, so a failed binding has to release the simulation state
    // before reporting failure.
    if (!chunkCreatedEvent.setup(error)) {
        freeSimStuff();
        return false;
    }
    const CPhysicsObjectProperties* const properties = getProperties();
    if (properties != nullptr && (properties->flags & kPropertiesLockedInPlace)) {
        lockInPlace(true);
        canBeTKed = false;
    }
    autoDisableTime = 1.0f;
    thrower = nullptr;
    thrownTimer = kNoThrowTimer;
    return true;
}

void CPhysicsObject::process(float dt)
{
    CPhysicsObjectBase::process(dt);
    updateAlpha(dt);
    // A negative timer means no throw is remembered. With 0.05 left and steps of 0.02 it runs
    // 0.03, 0.01, -0.01, and the third step forgets the thrower.
    if (thrownTimer >= 0.0f) {
        thrownTimer -= dt;
        if (thrownTimer < 0.0f) {
            thrower = nullptr;
            thrownTimer = kNoThrowTimer;
        }
    }
    // Fading and the throw timer above must run even without a body; only the sleep handling needs
    // one.
    if (body == nullptr) {
        return;
    }
    // Caps the time the body still has to wait before it is disabled; a timer already below the
    // cap keeps its value.
    if (BodyIsAutoDisableCandidate(body) && body->autoDisableTimer > autoDisableTime) {
        body->autoDisableTimer = autoDisableTime;
    }
    const bool nowAsleep = !BodyIsEnabled(body);
    // The event goes out only on a change. Because asleep starts as true, a body that is awake on
    // the first step reports waking.
    if (nowAsleep != asleep && cEventManager::m_Instance != nullptr) {
        cEventManager::m_Instance->TriggerEvent(cPhysicsObjectSleepEvent(this, nowAsleep));
    }
    asleep = nowAsleep;
}

bool CPhysicsObject::addToDisplayList(CDisplayList& list)
{
    if (mCurrentAlpha <= 0.0f) {
        return false;
    }
    CDisplayListNode* second = nullptr;
    CDisplayListNode* const first = addPartsToDisplayList(list, &second);
    // The parts can yield two nodes, and both need the same fade, ambient and sorting, or one
    // object would be drawn in two ways.
    for (CDisplayListNode* node : {first, second}) {
        if (node == nullptr) {
            continue;
        }
        setAlphaFade(node);
        setCustomAmbient(node);
        if (useAlphaBias) {
            if (alphaSortBias >= -kMaxSortBias && alphaSortBias <= kMaxSortBias) {
                node->sortBias = alphaSortBias;
            }
            if (alphaSortRadius > 0.0f) {
                node->radius = alphaSortRadius;
            }
        }
    }
    return first != nullptr;
}

// While the object is undamaged, a hit at or below the properties' threshold is swallowed: it is
// marked handled but returns false. With a threshold of 10, hits of 4 and 8 do nothing, and a hit
// of 12 goes to the base whole, not just the 2 above the threshold. That leaves heldDamage at 12,
// so later hits skip the test.
bool CPhysicsObject::getHurt(SDamageInfo& damage)
{
    const CPhysicsObjectProperties* const properties = getProperties();
    const float threshold = properties != nullptr ? properties->absorbedDamageThreshold : 0.0f;
    if (definition == nullptr || hitPoints != definition->hitPointThreshold || threshold <= 0.0f ||
        threshold <= heldDamage) {
        return CPhysicsObjectBase::getHurt(damage);
    }
    // Each hit is judged alone: what an undamaged object holds back is not added up.
    damage.handled = true;
    heldDamage = damage.strength + damage.continuousStrength;
    if (heldDamage <= threshold) {
        return false;
    }
    // Works on a copy so the caller keeps its own strengths. Both kinds of damage are merged into
    // strength, so continuousStrength must be zeroed or it would count twice: 3 and 9 become 12
    // and 0.
    SDamageInfo passed = damage;
    passed.attackId = SDamageInfo::getNextAttackId();
    passed.strength = heldDamage;
    passed.continuousStrength = 0.0f;
    return CPhysicsObjectBase::getHurt(passed);
}

bool CPhysicsObject::isMoving() const
{
    if (body == nullptr) {
        return false;
    }
    // Either speed is enough, so an object spinning on the spot counts as moving.
    return lengthSq(BodyGetLinearVel(body)) > kMovingSpeedSq || lengthSq(BodyGetAngularVel(body)) > kMovingSpeedSq;
}

void CPhysicsObject::detachMe()
{
    // Only a real detach changes what shows: dying detaches too, and an object with no parts left
    // would otherwise die again from inside its own death.
    const bool attached = attachParent != nullptr;
    CPhysicsObjectBase::detachMe();
    if (attached && definition != nullptr) {
        updatePartStatus();
    }
}

namespace {

// Tags are taken from the file's first model alone. The result is also null while that model is
// not loaded, and callers then report no tags.
const CModel* firstModel(const CPhysicsObjectDefinition* definition)
{
    if (definition == nullptr || definition->file == nullptr || definition->file->models.n() == 0) {
        return nullptr;
    }
    return definition->file->models[0].model;
}

} // namespace

int CPhysicsObject::getTagCount()
{
    const CModel* const model = firstModel(definition);
    return model != nullptr ? model->getTagCount() : 0;
}

const char* CPhysicsObject::getTagName(int index)
{
    const CModel* const model = firstModel(definition);
    if (model == nullptr || index < 0 || index >= model->getTagCount()) {
        return "";
    }
    return model->getTagName(index);
}

void CPhysicsObject::onChunkCreated(CPhysicsObjectBase* chunkBase, const SDamageInfo* damage)
{
    if (chunkBase->isOfType("CPhysicsObject")) {
        CPhysicsObject* const chunk = static_cast<CPhysicsObject*>(chunkBase);
        // The copied event lets pieces that later break off this chunk call the same script.
        chunk->chunkCreatedEvent = chunkCreatedEvent;
        chunk->thrower = thrower;
        chunk->thrownTimer = thrownTimer;
        // Short-lived pieces are not worth picking up.
        chunk->canBeTKed = chunk->lifeTimer > 0.0f ? false : canBeTKed;
    }
    CPhysicsObjectBase::onChunkCreated(chunkBase, damage);
    // Only a command that is both unbound and nameless is skipped; an unbound one with a name
    // still reaches the call.
    if (chunkCreatedEvent.getKind() == CEventBase::eKind_Unbound && chunkCreatedEvent.getName()[0] == '\0') {
        return;
    }
    // Two 32-bit addresses in the order of the declared parameters, making the 8 bytes given to
    // the event in the constructor.
    u32 frame[2] = {toAddress32(this), toAddress32(chunkBase)};
    chunkCreatedEvent.call(frame, sizeof frame, nullptr);
}

bool CPhysicsObject::isComponentIndex(int index) const
{
    return index >= 0 && index < componentCount();
}

int CPhysicsObject::componentCount() const
{
    return definition != nullptr ? definition->components.n() : 0;
}

CPhysicsObject* CPhysicsObject::tossComponent(int index, CVector* impulse)
{
    if (!isComponentIndex(index)) {
        GTFO("tossComponent called on %s with illegal index %i", getName(), index);
    }
    // An object of one component has nothing to break away from, and a piece already gone cannot
    // be tossed twice.
    if (componentCount() == 1 || index >= componentStatus.n() || !componentStatus[index].alive) {
        return nullptr;
    }
    SDamageInfo damage;
    damage.reset();
    if (impulse != nullptr) {
        damage.collision.otherPointVelocity = *impulse;
    }
    // The alive flag is cleared only after the base has made the chunk; parts and mass are then
    // worked out without the piece. This happens even when null is returned for want of a
    // CPhysicsObject chunk.
    CPhysicsObjectBase* const chunk = CPhysicsObjectBase::tossComponent(index, &damage);
    componentStatus[index].alive = 0;
    updatePartStatus();
    computeMassDistribution();
    if (chunk == nullptr || !chunk->isOfType("CPhysicsObject")) {
        return nullptr;
    }
    return static_cast<CPhysicsObject*>(chunk);
}

void CPhysicsObject::enableComponent(int index, bool status)
{
    if (!isComponentIndex(index) || index >= componentStatus.n()) {
        GTFO("enableComponent called on %s with illegal index %i", getName(), index);
    }
    componentStatus[index].alive = status ? 1 : 0;
    updatePartStatus();
    computeMassDistribution();
}

void CPhysicsObject::resurrect()
{
    freeSimStuff();
    setupUngracefully();
}

void CPhysicsObject::fadeOut(float time)
{
    lifeTimer = time;
    // The life timer needs processing to run down, so an object that was not being processed must
    // ask for it.
    flags |= kActorFlagWantsProcessing;
}

void CPhysicsObject::setCollisionEnabled(bool enabled)
{
    if (body == nullptr || definition == nullptr) {
        return;
    }
    // Back on, each geom takes its set-up's bits again: all bits would let it meet what set-up kept it
    // from (room parts of the other purpose, and the rest).
    for (int i = 0; i < childGeoms.n() && i < definition->collisionParts.n(); ++i) {
        if (childGeoms[i] != nullptr) {
            GeomSetCollideBits(childGeoms[i], enabled ? setupCollideBits(*definition, definition->collisionParts[i]) : 0);
        }
    }
}

bool CPhysicsObject::getCollisionEnabled() const
{
    if (body == nullptr) {
        return false;
    }
    for (dxGeom* geom = body->firstGeom; geom != nullptr; geom = geom->bodyNext) {
        if (GeomGetCollideBits(geom) != 0) {
            return true;
        }
    }
    return false;
}

CVector CPhysicsObject::getLinearVelocity() const
{
    if (body == nullptr) {
        return CVector(0, 0, 0);
    }
    const float* const v = BodyGetLinearVel(body);
    return CVector(v[0], v[1], v[2]);
}

void CPhysicsObject::addVelocity(const CVector& velocity, const CVector* impactPosition)
{
    wakeUp();
    // Mass times velocity is the impulse for that change of speed: mass 5 and velocity 2 give 10.
    receiveImpulseForce(velocity * getMass(), impactPosition);
}

void CPhysicsObject::initClass(CEntityClassTypeRegistry* registry)
{
    // Must come before the class adds its own property, so that the inherited ones are in place
    // first.
    registryEntry.registerAndInherit(registry);
    registryEntry.add(CEntityProperty::eType_CEventCommand, "Chunk created event", "chunkCreatedEvent",
                      ENTITY_MEMBER_OFFSET(CPhysicsObject, chunkCreatedEvent), true, sizeof(CEventCommand));
    exportScriptFunctions();
}

/*
 * Gives actors their shared behaviour: placement, set-up, enabling, list links, property text,
 * save states, collision response and display-list nodes, with many virtual methods left as empty
 * or neutral defaults. An actor is set up through setupGracefully, whose last step is onEnabled;
 * the collision tree takes the actor in there, because onEnabled inserts it only once set-up is
 * done. Collision tests move a query into the actor's own space, test it there and carry the hits
 * back. Contacts from the physics step become queued notes, which collisionNotify turns into
 * impulses and offers for conversion to damage. Position and orientation are shared by physics,
 * sound, effects and replication, and property indices must be registered before changes to them
 * are marked for sending.
 */
#include "entity/actor_base.h"

#include "anim/deformable_model.h"
#include "anim/deformable_model_instance.h"
#include "collision/collision_tri.h"
#include "effects/particle_fx.h"
#include "entity/actor.h"
#include "entity/actor_set_hooks.h"
#include "entity/damage_info.h"
#include "foundation/core/address.h"
#include "collision/collision_info.h"
#include "foundation/core/fatal.h"
#include "foundation/memory/scratch_memory.h"
#include "physics/body.h"
#include "physics/contact_group.h"
#include "physics/geom.h"
#include "physics/physics.h"
#include "foundation/streams/big_endian.h"
#include "foundation/streams/stream.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/string_utils.h"
#include "game/game_base.h"
#include "render/display_list_prims.h"
#include "render/mini3d.h"
#include "render/model.h"
#include "render/model_instance.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <charconv>
#include <cmath>
#include <cstring>

int CActorBase::fileVersion = 8;
CEntityClassType CActorBase::registryEntry("CActorBase", nullptr, &CActorBase::fileVersion, 8,
                                           &CEntity::registryEntry, sizeof(CActorBase));

// The index stays -1 until initProperties has registered the property. Until then setValue stores
// the value without marking anything dirty.
int CActorBase::CNetVar_pos::propertyIndex = -1;
int CActorBase::CNetVar_orient::propertyIndex = -1;
int CActorBase::CRPC_warpTo::propertyIndex = -1;

namespace {

const char* const kDamageFilterDeclaration = "void <actor>_preGetHurt(@CActor actor, @SDamageInfo damage)";
// Two 32-bit addresses of 4 bytes each, in the order of the declaration above: the actor, then the
// damage record. raiseDamageFilterEvent builds its frame to this size.
constexpr int kDamageFilterFrameSize = 8;
// Subtracted from the frame number so that a new actor counts as long unseen. At frame 5000 it
// gives 4001, and wasVisible(60) compares that with 4940 and answers false.
constexpr int kFramesNotSeenAtSetup = 999;
// The largest aim-point list an actor kind reports.
constexpr int kMaxAimPoints = 16;
// Responses below these speeds (feet per second) are not worth an impulse.
constexpr float kLeastApproachSpeed = 0.0001f;
constexpr float kLeastResponseSpeed = 0.05f;
// getFloorHeight's ray: from 2 feet above the actor, 100 feet long.
constexpr float kFloorProbeAbove = 2.0f;
constexpr float kFloorProbeDepth = 100.0f;

// In the actor's own space: 8 feet wide and deep, standing on its origin, so the box's middle lies
// 4 feet above pos.
const CBoundingBox3D kDefaultBox(CVector(-4.0f, 0.0f, -4.0f), CVector(4.0f, 8.0f, 4.0f));
// A 6-foot cube centred on the origin; setupGracefully gives it to an actor whose set-up failed,
// so that the actor still has an extent.
const CBoundingBox3D kFailedSetupBox(CVector(-3.0f, -3.0f, -3.0f), CVector(3.0f, 3.0f, 3.0f));

// The payload of a node made by addBasicCallbackToDisplayList; the caller's data bytes follow it.
struct SActorCallbackPayload {
    CActorBase* actor;
    // Points at the copied bytes behind this payload, or is the caller's own pointer when no data
    // size was given.
    void* data;
};

void actorBaseBasicDisplayListCallback(SDisplayListCallbackInfo* info)
{
    // The payload holds a plain pointer to the actor, so the actor has to live until the display
    // list has been drawn.
    const SActorCallbackPayload* const payload = static_cast<const SActorCallbackPayload*>(info->node->userData);
    payload->actor->basicDisplayListCallback(info, payload->data);
}

CVector bodyVector(const float* v)
{
    return CVector(v[0], v[1], v[2]);
}

CActor* asActor(CActorBase* actor)
{
    // The cast is not checked. It holds while the object is a complete CActor, which is not the
    // case inside the constructor and destructor of CActorBase.
    return static_cast<CActor*>(actor);
}

// Unbound without a name, or bound to nothing: a call with the actor does nothing.
bool callsNothing(const CEventBase& call)
{
    // An unbound event that does have a name is not "nothing": it is passed on to call().
    const int kind = call.getKind();
    return (kind == CEventBase::eKind_Unbound && call.getName()[0] == '\0') || kind == CEventBase::eKind_Nop ||
           kind == CEventBase::eKind_ConstantFalse;
}

// Replication hooks of "pos" and "orient": both are sent every step, and a replica applies the newest
// value that arrived.
bool posReckoning(CEntity* entity, CEntityProperty* /*property*/, float dt)
{
    // Adds up the time since the last send, which posSent sets back to 0. Returning true on each
    // step is what makes the position go out every time.
    static_cast<CActorBase*>(entity)->posHistory.secondsSinceSent += dt;
    return true;
}

void* posSent(CEntity* entity, CEntityProperty* /*property*/, const void* /*value*/)
{
    static_cast<CActorBase*>(entity)->posHistory.secondsSinceSent = 0.0f;
    return nullptr;
}

void* posInterpolate(CEntity* entity, CEntityProperty* /*property*/, float /*dt*/)
{
    CActorBase* const actor = static_cast<CActorBase*>(entity);
    // The history supplies the value to show, and it goes through setPos rather than straight into
    // pos, so a replica is moved in the same way as by any other caller.
    const CVector position = actor->posHistory.current();
    actor->setPos(&position, nullptr);
    return nullptr;
}

bool orientReckoning(CEntity* entity, CEntityProperty* /*property*/, float dt)
{
    static_cast<CActorBase*>(entity)->orientHistory.secondsSinceSent += dt;
    return true;
}

void* orientSent(CEntity* entity, CEntityProperty* /*property*/, const void* /*value*/)
{
    static_cast<CActorBase*>(entity)->orientHistory.secondsSinceSent = 0.0f;
    return nullptr;
}

void* orientInterpolate(CEntity* entity, CEntityProperty* /*property*/, float /*dt*/)
{
    CActorBase* const actor = static_cast<CActorBase*>(entity);
    const CEulerAngles angles = actor->orientHistory.current();
    actor->setPosEulerAngles(nullptr, &angles);
    return nullptr;
}

// The packet has checked the payload's size against the record's.
bool warpReceived(CEntity* entity, CEntityProperty* /*property*/, const void* value)
{
    CActorBase* const actor = static_cast<CActorBase*>(entity);
    // The record inside the actor serves as the unpacking buffer, so after the call warpToRPC
    // still holds the last warp received.
    actor->warpToRPC.unpack_exec_local(*actor, value);
    return true;
}

// Save-state record layout.
constexpr int kSaveStateSize = 128;
constexpr int kSaveNameSize = 32;

// At most 31 characters and a terminator; the rest of the field stays zero.
void putName(u8* field, const char* text)
{
    // A null text leaves the field as the caller zeroed it, and loadState reads an empty name as
    // "no link". A name of 40 characters keeps its first 31.
    if (text != nullptr) {
        memcpy(field, text, strnlen(text, kSaveNameSize - 1));
    }
    field[kSaveNameSize - 1] = 0;
}

bool isTerminated(const char* field)
{
    // The search stops at the field's 32 bytes, so it can be used on bytes from a file before any
    // string function sees them.
    return memchr(field, 0, kSaveNameSize) != nullptr;
}

}  // namespace

void CActorBase::CRPC_warpTo::unpack_exec_local(CActorBase& actor, const void* payload)
{
    // Position takes 12 bytes and the matrix 36. The two copies below rely on that layout, and so
    // does the size of 48 given for the property in initProperties.
    static_assert(sizeof(CVector) + sizeof(CMatrix) == kPayloadBytes, "the warp record is 48 bytes");
    // Copied byte by byte because the payload is raw packet data with no promise about its
    // alignment.
    memcpy(&position, payload, sizeof(CVector));
    memcpy(&matrix, static_cast<const u8*>(payload) + sizeof(CVector), sizeof(CMatrix));
    // Lives until the method returns, so it is held for the whole of the warpTo call.
    CReplicationLock lock;
    actor.warpTo(position, matrix);
}

void CActorBase::CNetVar_pos::setValue(CActorBase& actor, const CVector& value)
{
    actor.pos = value;
    // A negative index means that the class's properties are not registered yet, so there is no
    // property to mark.
    if (propertyIndex >= 0) {
        actor.setPropertyDirty(propertyIndex);
    }
}

void CActorBase::CNetVar_orient::setValue(CActorBase& actor, const CEulerAngles& value)
{
    actor.orient = value;
    if (propertyIndex >= 0) {
        actor.setPropertyDirty(propertyIndex);
    }
}

// ---------------------------------------------------------------------------------------------
// Construction and destruction

CActorBase::CActorBase()
    : levelSection(0),
      flags(kActorFlagDrawn | kActorFlagWantsProcessing),
      createStatus(kCreateStatusEnabled),
      pos(0.0f, 0.0f, 0.0f),
      orient(0.0f, 0.0f, 0.0f),
      setupState(kSetupStateNone),
      processPriority(100),
      processRadius(250.0f),
      renderPrepared(false),
      boundingSphereRadius(0.0f),
      wBoundsCenter(0.0f, 0.0f, 0.0f),
      bspNode(-1),
      room(-1),
      roomCount(0),
      damageFilterEvent(kDamageFilterDeclaration, kDamageFilterFrameSize),
      firstAttachedActor(nullptr),
      nextAttachedActor(nullptr),
      attachParent(nullptr),
      attachToBone(false),
      restOnActorValid(true),
      restingOnActor(nullptr),
      restPart(-1),
      firstRestingActor(nullptr),
      nextRestingActor(nullptr),
      lBoundingBox(kDefaultBox),
      nextInList(nullptr),
      previousLink(nullptr),
      lastVisibleFrame(static_cast<s32>(gFrameNumber) - kFramesNotSeenAtSetup),
      enabledFrame(0),
      conveyorSpeed(0.0f),
      conveyorDirection(0)
{
    name[0] = '\0';
    memset(rooms, 0, sizeof rooms);
    dirMat.identity();
    warpToRPC.position = kZeroVector;
    warpToRPC.matrix.identity();
    renderStats.reset();
    attachOffset.identity();
    setBoundingBox(kDefaultBox);
    computeDirMat();
    // A script's setDamageFilterEvent binds it by address: a failure names the event.
    damageFilterEvent.setEventName("damageFilterEvent");
}

// The links to other actors are undone by ~CActor, while the object still is a CActor.
CActorBase::~CActorBase()
{
    // Nothing else holds the loop's instance: it would play on after the actor.
    if (existSoundInstance) {
        existSoundInstance.stop();
    }
    // From here on isValid answers false, for code that still reaches the object during the rest
    // of its destruction.
    createStatus = kCreateStatusDestroyed;
    setupState = kSetupStateNone;
}

// ---------------------------------------------------------------------------------------------
// Class set-up and property text

void CActorBase::initClass(CEntityClassTypeRegistry* registry)
{
    registryEntry.registerAndInherit(registry);
    initProperties();
    TalvoVirtualMachine::exportClass("CActorBase", "CEntity", -1);
    TalvoVirtualMachine::forwardDeclareClass("CActor");
    TalvoVirtualMachine::forwardDeclareClass("CRoom");
    TalvoVirtualMachine::forwardDeclareClass("SDamageInfo");
    initClass_IMPL();
}

void CActorBase::initProperties()
{
    // The tags given here are also the strings that readPropertyText and writePropertyText compare
    // with: renaming "pos" or "createStatus" without changing them there would bypass the range
    // check or the 0/1 text form.
    CEntityClassType& type = registryEntry;
    type.add(CEntityProperty::eType_cstring, "Name", "name", ENTITY_MEMBER_OFFSET(CActorBase, name), true,
             kActorNameSize);
    type.add(CEntityProperty::eType_int, "Level Section", "levelSection",
             ENTITY_MEMBER_OFFSET(CActorBase, levelSection), true, 4)
        ->setFlag(CEntityProperty::eFlagNoText, true);
    type.add(CEntityProperty::eType_int, "Initially created", "createStatus",
             ENTITY_MEMBER_OFFSET(CActorBase, createStatus), true, 4);

    CEntityProperty* const position = type.add(CEntityProperty::eType_CVector, "Position (x, y, z)", "pos",
                                               ENTITY_MEMBER_OFFSET(CActorBase, pos), true, 12);
    position->addNetworkData(ENTITY_MEMBER_OFFSET(CActorBase, posHistory));
    position->setNetReckoningFunction(posReckoning);
    position->setNetSendFunction(posSent);
    position->setNetInterpFunction(posInterpolate);
    // Kept so that setValue can mark this property dirty without searching for it by tag.
    CNetVar_pos::propertyIndex = position->index;

    CEntityProperty* const orientation = type.add(CEntityProperty::eType_CEulerAngles, "Orientation (h, p, b)",
                                                  "orient", ENTITY_MEMBER_OFFSET(CActorBase, orient), true, 12);
    orientation->addNetworkData(ENTITY_MEMBER_OFFSET(CActorBase, orientHistory));
    orientation->setNetReckoningFunction(orientReckoning);
    orientation->setNetSendFunction(orientSent);
    orientation->setNetInterpFunction(orientInterpolate);
    CNetVar_orient::propertyIndex = orientation->index;

    // The size must stay equal to kPayloadBytes: warpReceived unpacks that many bytes without
    // checking again.
    CEntityProperty* const warp = type.add(CEntityProperty::eType_RPC, "None", "CActorBase_CRPC_warpTo",
                                           ENTITY_MEMBER_OFFSET(CActorBase, warpToRPC), true, 48);
    warp->setFlag(CEntityProperty::eFlagNetworked, true);
    warp->setNetReceiveFunction(warpReceived);
    CRPC_warpTo::propertyIndex = warp->index;

    type.add(CEntityProperty::eType_float, "Process radius", "processRadius",
             ENTITY_MEMBER_OFFSET(CActorBase, processRadius), true, 4);
    type.add(CEntityProperty::eType_CEventCommand, "onGetHurt Command", "damageFilterEvent",
             ENTITY_MEMBER_OFFSET(CActorBase, damageFilterEvent), true, 20);
    type.add(CEntityProperty::eType_bool, "Actors can rest on me ?", "restOnActorValid",
             ENTITY_MEMBER_OFFSET(CActorBase, restOnActorValid), true, 1);
}

bool CActorBase::writeText(CWriter& writer, String& error)
{
    return CEntity::writeText(writer, error);
}

bool CActorBase::readPropertyText(const char* tag, CInStream& in, String& error)
{
    if (__kvo_stricmp(tag, "pos") == 0) {
        // The base reads the value first and placeAllowed then judges the stored pos, so after a
        // refusal pos still holds the refused value.
        return CEntity::readPropertyText(tag, in, error) && placeAllowed(error);
    }
    if (__kvo_stricmp(tag, "createStatus") != 0) {
        return CEntity::readPropertyText(tag, in, error);
    }
    int value = 0;
    if (in.scanf("%d", &value) != 1) {
        return false;
    }
    // Text holds a plain number and not the status value itself: 1 or 2 gives enabled, 0 or -1
    // gives disabled.
    createStatus = value > 0 ? kCreateStatusEnabled : kCreateStatusDisabled;
    return true;
}

// A level places no actor where the game moves none: the first move there (a body's, a path's, a chunk's)
// would stop the game far from the line that put it there.
bool CActorBase::placeAllowed(String& error) const
{
    static const char* const kAxes[3] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
        // Written as a negated comparison so that a NaN, for which every comparison is false, is
        // refused too. A coordinate exactly on the bound is accepted.
        if (!(fabsf(pos[i]) <= kMaxActorCoordinate)) {
            // The shortest digits that read back as the value: -32767.01 is not the bound's -32767.
            char number[32];
            *std::to_chars(number, number + sizeof number - 1, pos[i]).ptr = '\0';
            error.printf("%s %s lies beyond %g ft from the origin, where the game places no actor", kAxes[i], number,
                         static_cast<double>(kMaxActorCoordinate));
            return false;
        }
    }
    return true;
}

bool CActorBase::writePropertyText(const char* tag, COutStream& out, String& error)
{
    if (__kvo_stricmp(tag, "createStatus") != 0) {
        return CEntity::writePropertyText(tag, out, error);
    }
    // Any status other than enabled is written as 0 and therefore reads back as disabled.
    if (out.printf("%d", isEnabled() ? 1 : 0) < 0) {
        error = "Failed to write to output stream";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

bool CActorBase::setupGracefully(String& error, CStrList& warnings)
{
    // While this state lasts, an onEnabled call made from within setup does not put the
    // half-prepared actor into the collision tree.
    setupState = kSetupStateSettingUp;
    if (!setup(error, warnings)) {
        setupState = kSetupStateFailed;
        lBoundingBox = kFailedSetupBox;
        return false;
    }
    // Must come before onEnabled, which inserts into the tree only in this state. The call also
    // applies a createStatus that was read from text before set-up.
    setupState = kSetupStateDone;
    onEnabled(createStatus == kCreateStatusEnabled);
    return true;
}

void CActorBase::setupUngracefully()
{
    DynamicString error;
    CStrList warnings;
    // A failure here is fatal and ends with the error text. The warnings are dropped with the
    // local list.
    if (!setupGracefully(error, warnings)) {
        GTFO("Cant' setup actor %s.  %s", name, static_cast<const char*>(error));
    }
}

bool CActorBase::setup(String& error, CStrList& warnings)
{
    // The matrix has to match the orientation before the attachment below, because the offset from
    // the parent is taken from this placement.
    computeDirMat();
    if (attachParent != nullptr) {
        // Attaching again takes the offset from the set-up placement. The tag is copied first: the
        // re-attachment empties this actor's own tag name before it reads the tag.
        CActor* const parent = attachParent;
        const DynamicString tag(attachTagName);
        if (tag.isEmpty()) {
            parent->attachActor(asActor(this));
        } else {
            parent->attachActorToTag(asActor(this), tag, false, false);
        }
    }
    lastVisibleFrame = static_cast<s32>(gFrameNumber) - kFramesNotSeenAtSetup;
    // Whatever ran before, the actor leaves set-up marked as not processing; startProcessing sets
    // the flag again.
    flags &= ~kActorFlagProcessing;
    // A deprecated class adds a warning but does not make set-up fail.
    if ((getClassType()->flags & CEntityClassType::kFlagDeprecated) != 0) {
        warnings.addf("Actor class '%s' is deprecated.  Please find another solution.", getClassName());
    }
    if (!damageFilterEvent.setup(error)) {
        return false;
    }
    initNetworkHistory();
    return true;
}

void CActorBase::onEnabled(bool on)
{
    if (on) {
        createStatus = kCreateStatusEnabled;
    } else {
        // The clean-up runs while createStatus still has its old value, and goes through
        // stopProcessing so that derived kinds can react. The actor then lets go of what it rests
        // on and of what rests on it, so no rest link leads to or from a disabled actor.
        if ((flags & kActorFlagProcessing) != 0) {
            stopProcessing(eStopProcessing_Disabled);
        }
        stopRestingOnActor();
        stopActorsRestingOnMe();
        createStatus = kCreateStatusDisabled;
    }
    // An actor enabled before its set-up is done takes the other branch and stays out of the tree
    // until setupGracefully calls again. The test of bspNode prevents a second insertion when an
    // enabled actor is enabled once more.
    if (on && setupState == kSetupStateDone) {
        if (bspNode < 0) {
            insertIntoBsp();
        }
    } else {
        removeFromBsp();
    }
    if (existSound) {
        updateExistLoop();
    }
}

void CActorBase::updateExistLoop()
{
    // The old loop is stopped first: starting another would overwrite the one handle to it and
    // leave it playing. For a disabled actor the method ends there, with silence.
    if (existSoundInstance) {
        existSoundInstance.stop();
    }
    if (isEnabled() && existSound) {
        existSoundInstance = existSound.start(&pos, this, nullptr, 0, 0.0f, true);
    }
}

void CActorBase::enable(bool on)
{
    // With a game present the request is handed to it. Without one the change is made here, and
    // just for a live actor whose state really differs, so repeated calls do not run onEnabled
    // again.
    if (gGameBase != nullptr) {
        gGameBase->enableActor(asActor(this), on);
    } else if (isValid() && isEnabled() != on) {
        onEnabled(on);
    }
}

bool CActorBase::isValid() const
{
    return createStatus == kCreateStatusEnabled || createStatus == kCreateStatusDisabled;
}

void CActorBase::setName(const char* text)
{
    if (text == nullptr) {
        name[0] = '\0';
    } else {
        // A longer name is cut to kActorNameSize - 1 characters; strncpy writes no terminator in
        // that case, so the next line does.
        strncpy(name, text, kActorNameSize - 1);
        name[kActorNameSize - 1] = '\0';
    }
    if (gGameBase != nullptr) {
        gGameBase->invalidateActorNameIndex();
    }
}

bool CActorBase::wasVisible(int frames) const
{
    // At frame 1000, wasVisible(10) is true for an actor last seen at frame 990 or later. The
    // signed type lets lastVisibleFrame go below zero in the first 999 frames.
    return lastVisibleFrame >= static_cast<s32>(gFrameNumber) - frames;
}

void CActorBase::insertIntoBsp()
{
    gActorSetHooks.putActorIntoBsp(asActor(this));
}

void CActorBase::removeFromBsp()
{
    gActorSetHooks.removeActorFromBsp(asActor(this));
    // Set here whatever the hook did: -1 is how onEnabled and reinsertIntoBsp recognise an actor
    // outside the tree.
    bspNode = -1;
    room = -1;
    roomCount = 0;
}

void CActorBase::reinsertIntoBsp()
{
    // An actor that is not in the tree stays out, so moving a disabled actor does not bring it
    // into collision tests.
    if (bspNode >= 0) {
        insertIntoBsp();
    }
}

void CActorBase::addToEndOfList(CActor** head, CActor** tail)
{
    // Comes before *tail is read: the actor may be the tail of this very list, and leaving it can
    // change the tail pointer.
    detachFromList();
    CActor* const self = asActor(this);
    if (*tail != nullptr) {
        (*tail)->nextInList = self;
        // previousLink is the address of the pointer that leads to this actor: the previous
        // actor's nextInList, or the head itself for the first in the list. That lets
        // detachFromList unlink without knowing the list or searching it.
        previousLink = &(*tail)->nextInList;
    } else {
        *head = self;
        previousLink = head;
    }
    *tail = self;
    nextInList = nullptr;
}

void CActorBase::detachFromList()
{
    if (previousLink != nullptr) {
        *previousLink = nextInList;
        // The last actor is leaving, so the game's tail pointer has to move. This runs while
        // previousLink is still set, because the game may need it to find the new last actor.
        if (nextInList == nullptr && gGameBase != nullptr) {
            gGameBase->updatePointerToLastActorInList(asActor(this));
        }
    }
    if (nextInList != nullptr) {
        nextInList->previousLink = previousLink;
    }
    // Remembered before the links are cleared. Without it, detaching an unlisted actor, as each
    // addToEndOfList of a new one does, would throw the name index away for nothing.
    const bool wasListed = previousLink != nullptr;
    nextInList = nullptr;
    previousLink = nullptr;
    // The game's name index must never keep an actor that has left its list.
    if (wasListed && gGameBase != nullptr) {
        gGameBase->invalidateActorNameIndex();
    }
}

CActor* CActorBase::getPrevActorInSituation() const
{
    if (previousLink == nullptr) {
        return nullptr;
    }
    // A link held by another actor is that actor's nextInList field, so going back by the field's
    // offset gives the start of the actor.
    u8* const field = reinterpret_cast<u8*>(previousLink);
    CActorBase* const previous =
        reinterpret_cast<CActorBase*>(field - ENTITY_MEMBER_OFFSET(CActorBase, nextInList));
    return static_cast<CActor*>(CEntity::cast(previous, CActor::registryEntry.nameHash));
}

CVector CActorBase::getWTargetPos()
{
    CVector points[kMaxAimPoints];
    // getAimPointList gets no size, so an override must not write more than kMaxAimPoints entries.
    // The points are in the actor's own space and the first is converted to world space; with none
    // the centre of the bounds serves.
    if (getAimPointList(points) > 0) {
        return talvo_b2w(points[0]);
    }
    return wBoundsCenter;
}

void deleteActor(CActor* actor)
{
    if (actor == nullptr) {
        return;
    }
    // The game is told while the actor is still whole, so that it can drop its references before
    // the memory goes.
    if (gGameBase != nullptr) {
        gGameBase->aboutToRemoveActor(actor);
    }
    actor->deleteThis();
}

// Returns null on failure, with the reason in errorOut. The new actor has not been through setup
// here; the caller goes on to place it and call setupGracefully or setupUngracefully.
CActor* createActorOfType(const char* className, char* errorOut, int errorOutSize)
{
    DynamicString error;
    CActor* actor = nullptr;
    if (gActorClassRegistry == nullptr) {
        error.printf("Can't create entity of unknown class type: %s", className != nullptr ? className : "");
    } else {
        CEntity* const entity = gActorClassRegistry->createByClassName(className, error);
        actor = static_cast<CActor*>(CEntity::cast(entity, CActor::registryEntry.nameHash));
        // The registry can also create entities that are not actors. Such an object has no other
        // owner at this point, so it is deleted here.
        if (entity != nullptr && actor == nullptr) {
            error.printf("Can't create %s: it is not an actor class", entity->getClassName());
            delete entity;
        }
    }
    if (errorOut != nullptr && errorOutSize > 0) {
        // The text is copied on success as well, so a caller's old message does not survive. With
        // a size of 1 nothing is copied and the buffer becomes an empty string.
        strncpy(errorOut, error, static_cast<size_t>(errorOutSize) - 1);
        errorOut[errorOutSize - 1] = '\0';
    }
    return actor;
}

// ---------------------------------------------------------------------------------------------
// Default hooks

void CActorBase::freeHardware()
{
}

bool CActorBase::allocHardware(String& /*error*/, CStrList& /*warnings*/)
{
    return true;
}

void CActorBase::process(float /*dt*/)
{
}

void CActorBase::processAutonomy(float /*dt*/)
{
}

void CActorBase::processInterpolation(float dt)
{
    // Asks for the object's real class rather than using registryEntry, so networked properties
    // added by a derived kind are interpolated too. The hooks take a property that is not const,
    // hence the cast below.
    const CEntityClassType* const type = getClassType();
    for (int i = 0; i < type->propertyCount; ++i) {
        CEntityProperty* const property = const_cast<CEntityProperty*>(&type->properties[i]);
        if ((property->flags & CEntityProperty::eFlagNetworked) != 0 && property->interpFunction != nullptr) {
            property->interpFunction(this, property, dt);
        }
    }
}

void CActorBase::startProcessing()
{
    flags |= kActorFlagProcessing;
}

void CActorBase::stopProcessing(EStopProcessingReason /*reason*/)
{
    flags &= ~kActorFlagProcessing;
}

int CActorBase::getDefaultProcessPriority() const
{
    return 100;
}

void CActorBase::beginCinematControl()
{
    flags |= kActorFlagCinematControl;
}

void CActorBase::endCinematControl()
{
    flags &= ~kActorFlagCinematControl;
}

void CActorBase::onCinematApplied(bool /*applied*/)
{
}

int CActorBase::getLocalPlayerIndex() const
{
    return -1;
}

void CActorBase::setLocalPlayerIndex(int /*index*/)
{
}

void CActorBase::prepareRender(bool /*visible*/)
{
}

void CActorBase::setMipDemand(EMipDemand /*demand*/)
{
}

bool CActorBase::addToDisplayList(CDisplayList& /*list*/)
{
    return false;
}

void CActorBase::basicDisplayListCallback(SDisplayListCallbackInfo* /*info*/, void* /*data*/)
{
}

bool CActorBase::collideWithMe(CCollisionInfo& query)
{
    // Queries for any other purpose miss, unless an actor kind overrides this and tests its own
    // shape.
    if (query.purpose == kCollisionPurposeBoundingBox) {
        return collideWithMyBoundingBox(query);
    }
    return false;
}

void CActorBase::collisionNotify(int count, SCollisionNotify* notes)
{
    for (int i = 0; i < count; ++i) {
        CVector impulse;
        // A note without applyResponse gives no impulse, yet it is still part of the array passed
        // on below. The damage step sees the whole batch in one call, after the impulses have been
        // given.
        if (notes[i].applyResponse && computeCollisionResponse(notes[i], &impulse)) {
            receiveImpulseForce(impulse, &notes[i].point);
        }
    }
    convertCollisionToDamage(count, notes);
}

bool CActorBase::getHurt(SDamageInfo& damage)
{
    if (isEnabled()) {
        // The script gets the address of the damage record itself, so what it changes there is
        // seen by the code that runs after this call. A disabled actor raises no event.
        raiseDamageFilterEvent(damage);
    }
    return true;
}

// Works out the impulse on this actor from the approach speed, the restitution and both inverse
// masses. Take no normal, a relative velocity of (10, 0, 0), a restitution of 0.5 and inverse
// masses of 0.1 each: the direction is (-1, 0, 0), the speed 10 becomes 15, and 15 / 0.2 gives an
// impulse of (75, 0, 0), along the other side's motion. False means that there is no response and
// that impulse was not set.
bool CActorBase::computeCollisionResponse(const SCollisionNotify& note, CVector* impulse)
{
    const dxBody* const body = GetODEBodyConst();
    float myInvMass = 0.0f;
    if (body != nullptr) {
        myInvMass = computeInvEffectiveMass(body, note);
    } else {
        const float mass = getMass();
        // The base getMass answers 0 for an actor without a body, so such an actor gets no
        // response unless its kind reports a mass. The form of the test also refuses a NaN.
        if (!(mass > 0.0f)) {
            return false;
        }
        myInvMass = 1.0f / mass;
    }
    const CVector relative = note.otherPointVelocity - getPointVelocity(note.point);
    CVector direction;
    float speed = 0.0f;
    // A zero normal means that the direction of contact is unknown, so the line of relative motion
    // is used. The speed is tested before the division, which a speed of 0 would spoil.
    if (note.normal.x == 0.0f && note.normal.y == 0.0f && note.normal.z == 0.0f) {
        speed = relative.length();
        if (speed < kLeastApproachSpeed) {
            return false;
        }
        direction = relative * (-1.0f / speed);
    } else {
        direction = note.normal;
        // Positive when the other side moves against the normal, towards this actor. When the two
        // are separating it is negative and the threshold below ends the response.
        speed = -relative.dotProduct(direction);
    }
    speed *= 1.0f + note.restitution;
    if (speed < kLeastResponseSpeed) {
        return false;
    }
    // An immovable body hit by a side without a body has no inverse mass on either side: there is
    // nothing to push against, and dividing would give an infinite impulse.
    const float invMassSum = note.otherInvMass + myInvMass;
    if (!(invMassSum > 0.0f)) {
        return false;
    }
    *impulse = direction * (-speed / invMassSum);
    return true;
}

bool CActorBase::convertDamageToCollision(SDamageInfo& damage)
{
    if (!damage.collision.applyResponse || gGameBase == nullptr) {
        return false;
    }
    // Queued rather than handled here, so the impulse arrives later through collisionNotify and
    // not within the damage call.
    gGameBase->queueCollisionNotify(damage.collision);
    return true;
}

bool CActorBase::convertCollisionToDamage(int /*count*/, SCollisionNotify* /*notes*/)
{
    return false;
}

bool CActorBase::isAIObstacle(CActor* /*asker*/)
{
    return false;
}

void CActorBase::notifySetGeometryChanged(const CVector& /*centre*/, float /*radius*/)
{
}

void CActorBase::notifyYouHurtMe(CActor* /*victim*/, const SDamageInfo& /*damage*/)
{
}

void CActorBase::notifyYouHurtMe(CBreaker* /*victim*/, const SDamageInfo& /*damage*/)
{
}

void CActorBase::addDebugVars(CDevMenuNode* /*node*/)
{
}

void CActorBase::startBeingCarried(CActor* /*carrier*/)
{
}

void CActorBase::stopBeingCarried(CVector* /*velocity*/)
{
}

void CActorBase::stopCarryingObject(CActor* /*object*/, CVector* /*velocity*/)
{
}

const char* CActorBase::getTagNameForCarryHand(int /*hand*/)
{
    return "unknown";
}

void CActorBase::attachNotify()
{
}

void CActorBase::detachNotify(CActor* /*child*/)
{
}

int CActorBase::getSaveStateSize()
{
    return kSaveStateSize;
}

// Writes one fixed record of 128 bytes: status at 0, position at 4, orientation at 16, the names
// of parent, tag and support at 28, 60 and 92, and the rest part at 124. Each name field takes 32
// bytes, so 92 + 32 gives 124. loadState reads the fields one after another and depends on this
// order.
void CActorBase::saveState(COutStream& out)
{
    u8 record[kSaveStateSize];
    // Clears the name fields too, so an actor without a parent or support stores empty names and
    // no stray stack bytes reach the file.
    memset(record, 0, sizeof record);
    writeBigEndian32(record, createStatus);
    writeBigEndianFloat(record + 4, pos.x);
    writeBigEndianFloat(record + 8, pos.y);
    writeBigEndianFloat(record + 12, pos.z);
    writeBigEndianFloat(record + 16, orient.pitch);
    writeBigEndianFloat(record + 20, orient.heading);
    writeBigEndianFloat(record + 24, orient.bank);
    if (attachParent != nullptr) {
        putName(record + 28, attachParent->getName());
        // A longer tag does not fit: it is cut, and on loading links without moving like a missing tag.
        putName(record + 60, attachTagName);
    }
    if (restingOnActor != nullptr) {
        putName(record + 92, restingOnActor->getName());
    }
    writeBigEndian32(record + 124, static_cast<u32>(restPart));
    out.write(record, sizeof record);
}

// Applies each field as soon as it has been read. When a later read fails, the status and
// placement already applied stay, so a false result leaves the actor partly loaded.
bool CActorBase::loadState(CInStream& in, String& error)
{
    u8 word[4];
    if (in.read(word, 4) != 4) {
        error = "CActorBase::loadState - error reading ct";
        return false;
    }
    onEnabled(readBigEndian32(word) == kCreateStatusEnabled);

    u8 placement[12];
    if (in.read(placement, 12) != 12) {
        error = "CActorBase::loadState - error reading p";
        return false;
    }
    const CVector position(readBigEndianFloat(placement), readBigEndianFloat(placement + 4),
                           readBigEndianFloat(placement + 8));
    if (in.read(placement, 12) != 12) {
        error = "CActorBase::loadState - error reading o";
        return false;
    }
    const CEulerAngles angles(readBigEndianFloat(placement), readBigEndianFloat(placement + 4),
                              readBigEndianFloat(placement + 8));
    // Must come before the attachment below, which takes the actor's offset from its present
    // placement.
    setPosEulerAngles(&position, &angles);

    // Name fields come from a file: one without a terminator is refused before any look-up.
    char parentName[kSaveNameSize];
    char tagName[kSaveNameSize];
    if (in.read(parentName, kSaveNameSize) != kSaveNameSize || !isTerminated(parentName)) {
        error = "CActorBase::loadState - error reading attachParentName";
        return false;
    }
    if (in.read(tagName, kSaveNameSize) != kSaveNameSize || !isTerminated(tagName)) {
        error = "CActorBase::loadState - error reading attachedToTagName";
        return false;
    }
    // An actor that already has a parent keeps it and the stored name is ignored. Otherwise the
    // parent is looked up by name and a missing one is fatal, so the actors of a level have to
    // exist before their states are loaded.
    if (parentName[0] != '\0' && attachParent == nullptr) {
        CActor* const parent = gGameBase != nullptr ? gGameBase->findActorByName(parentName) : nullptr;
        if (parent == nullptr) {
            GTFO("Unable to find actor %s to attach to actor %s\n", parentName, name);
        }
        // A bone attachment comes back as a tag attachment.
        if (tagName[0] == '\0') {
            parent->attachActor(asActor(this));
        } else {
            parent->attachActorToTag(asActor(this), tagName, false, false);
        }
    }

    char supportName[kSaveNameSize];
    if (in.read(supportName, kSaveNameSize) != kSaveNameSize || !isTerminated(supportName)) {
        error = "CActorBase::loadState - error reading restingOnActorName";
        return false;
    }
    if (in.read(word, 4) != 4) {
        error = "CActorBase::loadState - error reading restPart";
        return false;
    }
    // The cast brings back negative values: a restPart of -1 is stored as 0xFFFFFFFF and reads as
    // -1 again. It is used only if the actor is put on its support below.
    const int part = static_cast<int>(readBigEndian32(word));
    if (supportName[0] != '\0' && restingOnActor == nullptr) {
        CActor* const support = gGameBase != nullptr ? gGameBase->findActorByName(supportName) : nullptr;
        if (support == nullptr) {
            GTFO("Unable to find actor %s to rest actor %s on\n", supportName, name);
        }
        restOnActor(support, part);
    }
    return true;
}

dxBody* CActorBase::getODEBody(CVector* /*bodyCentreOffset*/)
{
    return nullptr;
}

CVector CActorBase::getBodyCog()
{
    // The middle of the box in the actor's own space: the default box from (-4, 0, -4) to (4, 8,
    // 4) gives (0, 4, 0).
    return (lBoundingBox.min + lBoundingBox.max) * 0.5f;
}

CVector CActorBase::getAngularVelocity()
{
    // An attached actor turns with its parent, so the question goes up the chain of parents; a
    // body of its own is not asked.
    if (attachParent != nullptr) {
        return attachParent->getAngularVelocity();
    }
    const dxBody* const body = GetODEBodyConst();
    return body != nullptr ? bodyVector(BodyGetAngularVel(body)) : kZeroVector;
}

CVector CActorBase::getPointVelocity(const CVector& worldPoint)
{
    // Rigid motion: the velocity at pos plus the turn about it. An angular velocity of (0, 1, 0)
    // at a point 2 feet along x adds (0, 0, -2).
    return getInertialVelocity() + getAngularVelocity().crossProduct(worldPoint - pos);
}

float CActorBase::getMass()
{
    const dxBody* const body = GetODEBodyConst();
    return body != nullptr ? BodyGetMassValue(body) : 0.0f;
}

void CActorBase::setInertialVelocity(const CVector& /*velocity*/)
{
}

void CActorBase::receiveImpulseForce(const CVector& /*impulse*/, const CVector* /*point*/)
{
}

CVector CActorBase::getLookAtPoint()
{
    return pos + CVector(0.0f, 0.25f, 0.0f);
}

int CActorBase::getAimPointList(CVector* /*points*/)
{
    return 0;
}

bool CActorBase::isMoving() const
{
    return false;
}

CVector CActorBase::getFocusPoint()
{
    return wBoundsCenter;
}

void CActorBase::debugAimPoints()
{
    CVector points[kMaxAimPoints];
    const int count = getAimPointList(points);
    for (int i = 0; i < count; ++i) {
        CMini3D::setARGB(kAimPointDebugColor);
    }
}

void CActorBase::callEventCommandPassingThis(const CEventCommand& command)
{
    if (callsNothing(command)) {
        return;
    }
    // Script frames hold 32-bit addresses, so the actor's pointer is converted rather than copied.
    u32 frame[1] = {toAddress32(this)};
    command.call(frame, sizeof frame, nullptr);
}

int CActorBase::callEventConditionPassingThis(const CEventCondition& condition)
{
    if (callsNothing(condition)) {
        return 0;
    }
    // The first slot receives the script's return value and the second passes the actor. The
    // caller sees 0 for a condition bound to nothing, -1 for a failed call, and the returned value
    // otherwise.
    u32 frame[2] = {0, toAddress32(this)};
    if (!condition.call(frame, sizeof frame, nullptr)) {
        return -1;
    }
    return static_cast<int>(frame[0]);
}

CModelInstance* CActorBase::getModelInstancePtr()
{
    return nullptr;
}

CDeformableModelInstance* CActorBase::getDFMInstancePtr()
{
    return nullptr;
}

void CActorBase::deleteThis()
{
    delete this;
}

u32 CActorBase::startTrackedEffect(const char* effectName)
{
    const u32 handle = gFx.startEffect(effectName, 0, true);
    // Placed once by value, then attached by the addresses of pos and dirMat. Those are fields of
    // this actor, so the effect must not stay attached after the actor is gone; the returned
    // handle is what the caller has to end it with.
    gFx.setEffectPosition(handle, pos);
    gFx.setEffectOrientation(handle, dirMat);
    gFx.attachEffectPositionAndOrientation(handle, &pos, &dirMat);
    return handle;
}

CActor* CActorBase::whoIsCarryingMe()
{
    return nullptr;
}

bool CActorBase::isHidden() const
{
    return false;
}

CVector CActorBase::getInertialVelocity()
{
    if (attachParent != nullptr) {
        // An attached actor moves as a point on its parent, so a turning parent gives it speed
        // even when the parent itself stays in place. getPointVelocity calls back into this method
        // on the parent, which carries the question up the chain.
        return attachParent->getPointVelocity(pos);
    }
    const dxBody* const body = GetODEBodyConst();
    return body != nullptr ? bodyVector(BodyGetLinearVel(body)) : kZeroVector;
}

CVector CActorBase::getBodyVelocity()
{
    // For a pure rotation the transpose is the inverse, so this turns the world velocity into the
    // actor's own axes.
    return dirMat.transformTransposed(getInertialVelocity());
}

bool CActorBase::collideWithMyBoundingBox(CCollisionInfo& query)
{
    void* const block = pushScratchMemory(sizeof(CCollisionInfo));
    CCollisionInfo* const local = new (block) CCollisionInfo;
    CScratchLocalCleanupHelper<CCollisionInfo> guard(local, __FILE__, __LINE__);
    // The copy expresses the query in the actor's space, where the box is aligned with the axes.
    // On a miss the caller's query is left as it was; on a hit the results are carried back to
    // world space.
    query.instance(pos, dirMat, local);
    if (!local->intersectBox(lBoundingBox)) {
        return false;
    }
    query.instanceRestore(pos, dirMat, *local);
    return true;
}

bool CActorBase::collideWithMyModelCollisionMeshes(CCollisionInfo& query, const CModelInstance& model)
{
    void* const block = pushScratchMemory(sizeof(CCollisionInfo));
    CCollisionInfo* const local = new (block) CCollisionInfo;
    CScratchLocalCleanupHelper<CCollisionInfo> guard(local, __FILE__, __LINE__);
    query.instance(pos, dirMat, local);
    // A cheap test against the whole box first, so that the parts are not visited for a query that
    // passes the actor by.
    if (local->trivialRejectBox(lBoundingBox)) {
        return false;
    }
    const CModel* const source = model.getModelPtr();
    const CXForm actorToWorld = getLocalToWorld();
    bool hit = false;
    for (int i = 0; i < source->getCollisionPartCount(); ++i) {
        // Part numbers run through the mesh parts first and the collision parts after them: with 5
        // mesh parts, collision part 2 has status number 7. getCollisionPartByIndex below takes
        // the plain index i instead.
        const int part = source->getMeshPartCount() + i;
        if (!model.getPartStatus(part)) {
            continue;
        }
        // Rows multiply from the left: part to actor first, then actor to world. Swapping the
        // factors would apply the actor's placement before the part's own.
        const CXForm partToWorld = source->getPartToWorldMatrix(part, model.getCurrentFrame()) * actorToWorld;
        CMatrix partRotation;
        for (int axis = 0; axis < 3; ++axis) {
            // The transform keeps its axes in rows, while the rotation handed to instance has them
            // in columns.
            partRotation.setColumn(axis, partToWorld.getRow(axis));
        }
        const CVector partPosition = partToWorld.getTranslation();
        void* const partBlock = pushScratchMemory(sizeof(CCollisionInfo));
        CCollisionInfo* const partQuery = new (partBlock) CCollisionInfo;
        CScratchLocalCleanupHelper<CCollisionInfo> partGuard(partQuery, __FILE__, __LINE__);
        // Made from the caller's query and not from local, since the part's matrix already leads
        // to world space. Because hits are restored into query at once, each later part starts
        // from what the earlier ones left there.
        query.instance(partPosition, partRotation, partQuery);
        if (!partQuery->intersectCollisionMesh(source->getCollisionPartByIndex(i))) {
            continue;
        }
        query.instanceRestore(partPosition, partRotation, *partQuery);
        hit = true;
        if (query.stopAtFirstHit) {
            break;
        }
    }
    return hit;
}

namespace {

// The hit of an approximate test, recorded as the query's nearest.
void recordSkinHit(CCollisionInfo& query, float t, const CVector& point, const CVector& normal)
{
    // The range is shortened even when no result slot is free, so a full result list still limits
    // later tests.
    query.updateIntersectT(t);
    SCollisionResult* const result = query.nextResult();
    if (result == nullptr) {
        return;
    }
    // Copies just the context part of the result; the fields of the hit itself are set below.
    static_cast<SCollisionContext&>(*result) = query.context;
    result->point = point;
    result->normal = normal;
    // A static that the approximate test leaves behind, so the hit has to be recorded before
    // another such test runs.
    result->partIndex = CDeformableModel::intersectedPart;
}

// The box's twelve triangles, two a face, each wound outward.
constexpr int kBoxFaces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};

}  // namespace

bool CActorBase::collideWithMySkeletalModel(CCollisionInfo& query, const CDeformableModelInstance& instance)
{
    // The box and the approximate tests pose the matrices they need; the instance is not otherwise changed.
    CDeformableModelInstance& skin = const_cast<CDeformableModelInstance&>(instance);
    const CDeformableModel* const model = skin.getModelPtr();
    if (model == nullptr) {
        return false;
    }
    void* const block = pushScratchMemory(sizeof(CCollisionInfo));
    CCollisionInfo* const local = new (block) CCollisionInfo;
    CScratchLocalCleanupHelper<CCollisionInfo> guard(local, __FILE__, __LINE__);
    query.instance(pos, dirMat, local);
    if (local->trivialRejectBox(skin.getGoodBoundingBox())) {
        return false;
    }
    bool hit = false;
    switch (local->getPrimitiveType()) {
    case kPrimRay: {
        const float t = skin.approxRayTrace(local->ray.start, local->ray.delta);
        // t is a fraction of the ray: values outside 0..1 are misses or lie beyond its end, and
        // maxT drops anything farther than a hit already found.
        if (t >= 0.0f && t <= 1.0f && t <= local->maxT) {
            recordSkinHit(*local, t, local->ray.start + local->ray.delta * t, CDeformableModel::intersectionNormal);
            hit = true;
        }
        break;
    }
    case kPrimSphere: {
        const float radius = local->sphere.radius;
        // A sphere without a radius hits nothing, and the division below needs one above 0.
        if (radius <= 0.0f) {
            break;
        }
        CVector nearest(0.0f, 0.0f, 0.0f);
        // The distance is measured in radii so that it can stand in for t: a sphere of radius 2
        // whose centre is 1 foot from the skin gives 0.5, and anything above 1 does not touch.
        // Deeper contacts thus count as nearer. The normal points from the skin to the sphere's
        // centre.
        const float d = skin.approxFindDistanceToPoint(local->sphere.centre, &nearest) / radius;
        if (d <= 1.0f && d < local->maxT) {
            CVector normal = local->sphere.centre - nearest;
            normal.normalize();
            recordSkinHit(*local, d, nearest, normal);
            hit = true;
        }
        break;
    }
    // Other primitives have no approximate test and are checked against the box of each bone part,
    // built from triangles. Hidden parts and parts without a bone are skipped.
    default:
        for (int part = 0; part < model->getPartCount(); ++part) {
            const SDeformableModelPart& record = model->part(part);
            if (!skin.getPartStatus(part) || record.bone < 0) {
                continue;
            }
            CXForm toBody;
            skin.getBoneCanonicalToBodyMatrix(record.bone, &toBody);
            CVector corners[8];
            for (int k = 0; k < 8; ++k) {
                // The part's box is given in the bone's canonical space; the matrix brings its
                // corners to the space of the local query.
                corners[k] = record.box.corner(k) * toBody;
            }
            for (const auto& face : kBoxFaces) {
                SCollisionTri triangles[2];
                triangles[0].set(corners[face[0]], corners[face[1]], corners[face[2]]);
                triangles[1].set(corners[face[0]], corners[face[2]], corners[face[3]]);
                for (SCollisionTri& triangle : triangles) {
                    if (local->intersectTriangle(triangle)) {
                        hit = true;
                    }
                    // The triangle lives only for this test: its hits keep the copy.
                    for (int i = 0; i < local->getResultCount(); ++i) {
                        if (local->getResult(i)->hitTri == &triangle) {
                            local->getResult(i)->hitTri = nullptr;
                        }
                    }
                }
            }
        }
        break;
    }
    if (hit) {
        query.instanceRestore(pos, dirMat, *local);
    }
    return hit;
}

void CActorBase::standardActorODEContactNotify(void* actor, const dxJointContactGroup* group)
{
    if (group->g1 == nullptr || group->g2 == nullptr) {
        return;
    }
    dxGeom* mine = nullptr;
    dxGeom* other = nullptr;
    // The group does not say which side is the actor's, so both are tried. If both geoms belong to
    // it, the first is taken as its own.
    if (GeomGetActor(group->g1) == actor) {
        mine = group->g1;
        other = group->g2;
    } else if (GeomGetActor(group->g2) == actor) {
        mine = group->g2;
        other = group->g1;
    } else {
        return;
    }
    const dxBody* const otherBody = GeomGetBody(other);
    const dxJointContact* const contacts = group->joints();
    for (int i = 0; i < group->count; ++i) {
        const ContactGeom& contact = contacts[i].contact.geom;
        SCollisionNotify note;
        note.reset();
        note.actor = GeomGetActor(mine);
        note.geom = mine;
        note.point = CVector(contact.position[0], contact.position[1], contact.position[2]);
        note.otherActor = GeomGetActor(other);
        note.normal = CVector(contact.normal[0], contact.normal[1], contact.normal[2]);
        // A contact normal points into the first geom. Flipping it when that geom is the actor's
        // makes the normal lead from this actor to the other in either case, which is the
        // direction computeCollisionResponse expects.
        if (mine == group->g1) {
            note.normal = note.normal * -1.0f;
        }
        if (otherBody != nullptr) {
            float velocity[3];
            BodyGetLastPointVel(otherBody, note.point.x, note.point.y, note.point.z, velocity);
            note.otherPointVelocity = CVector(velocity[0], velocity[1], velocity[2]);
            // The effective mass depends on the contact, so the note's point and normal have to be
            // filled in before this call.
            note.otherInvMass = computeInvEffectiveMass(otherBody, note);
        } else {
            // A side without a body counts as immovable: no velocity, and an inverse mass of 0,
            // which stands for an infinite mass.
            note.otherPointVelocity = kZeroVector;
            note.otherInvMass = 0.0f;
        }
        note.velocitiesValid = true;
        // The contact joints already push the bodies apart. With true here, collisionNotify would
        // add a second impulse for the same contact.
        note.applyResponse = false;
        if (gGameBase != nullptr) {
            gGameBase->queueCollisionNotify(note);
        }
    }
}

int CActorBase::startSfxTracked(const char* sampleName)
{
    HSound sound;
    if (!sound.find(sampleName)) {
        return HSoundInstance::kInvalidHandle;
    }
    return static_cast<int>(sound.start(&pos, this, nullptr, 0, 0.0f, false).getPlayingID());
}

void CActorBase::setProcessRadius(float radius)
{
    // A negative radius or a NaN is ignored and the old radius stays; 0 is accepted.
    if (radius >= 0.0f) {
        processRadius = radius;
    }
}

float CActorBase::getFloorHeight()
{
    CCollisionInfo query;
    // The ray runs from 2 feet above pos to 98 feet below it. Starting above lets it find a floor
    // that the actor has sunk into slightly.
    query.setupRay(pos + CVector(0.0f, kFloorProbeAbove, 0.0f), pos - CVector(0.0f, kFloorProbeDepth - kFloorProbeAbove, 0.0f));
    query.ignoreActor(asActor(this));
    if (!gActorSetHooks.collisionDetection(query)) {
        // With no floor in reach the ray's lower end is returned, so a caller cannot tell this
        // from a floor exactly 98 feet below.
        return pos.y - (kFloorProbeDepth - kFloorProbeAbove);
    }
    // maxT is the fraction of the 100 feet travelled before the hit: 0.02 gives pos.y, and 0.07
    // gives pos.y - 5.
    return pos.y + kFloorProbeAbove - kFloorProbeDepth * query.maxT;
}

void CActorBase::raiseDamageFilterEvent(SDamageInfo& damage)
{
    u32 frame[2] = {toAddress32(this), toAddress32(&damage)};
    damageFilterEvent.call(frame, sizeof frame, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Display

void CActorBase::instance()
{
    CMini3D::instance(dirMat, pos);
}

void CActorBase::instanceRestore()
{
    CMini3D::instanceRestore();
}

void CActorBase::instance(CDisplayList& list)
{
    list.instance(getLocalToWorld());
}

CDisplayListNode* CActorBase::addBasicCallbackToDisplayList(CDisplayList& list, int key, int dataSize, void* data,
                                                            bool allowTrivialReject)
{
    // The payload is two host pointers and the caller's bytes; the node keeps it in the frame arena.
    const int copied = dataSize > 0 ? dataSize : 0;
    u8* const block = static_cast<u8*>(list.allocUserData(static_cast<int>(sizeof(SActorCallbackPayload)) + copied));
    SActorCallbackPayload* const payload = reinterpret_cast<SActorCallbackPayload*>(block);
    payload->actor = this;
    payload->data = data;
    if (copied > 0) {
        payload->data = block + sizeof(SActorCallbackPayload);
        memcpy(payload->data, data, static_cast<size_t>(copied));
    }
    instance(list);
    CDisplayListNode* const node =
        allowTrivialReject ? list.addNode(lBoundingBox, actorBaseBasicDisplayListCallback, key, 0, payload)
                           : list.addNodeNoTrivialReject(lBoundingBox, actorBaseBasicDisplayListCallback, key, 0,
                                                         payload);
    // Closes the transform level that instance(list) opened for this node. Left open, it would
    // apply to nodes added later.
    --list.instanceDepth;
    return node;
}

CDisplayListNode* CActorBase::addMyBoxToDisplayList(CDisplayList& list, u32 colour)
{
    CDisplayListPrim_BoxSolid3D box;
    box.type = eDLPrim_BoxSolid3D;
    box.setDefaults();
    // The corners stay in the actor's own space; position and orientation below place the box in
    // the world.
    box.minimum = lBoundingBox.min;
    box.maximum = lBoundingBox.max;
    box.colour = colour;
    box.position = pos;
    box.orientation = dirMat;
    return list.addPrim3D(box);
}

// The script side of the actor base: the member functions of the script class "CActorBase" and the
// global createActorOfType.
#include "entity/actor_base.h"

#include "entity/actor.h"
#include "entity/actor_set_hooks.h"
#include "entity/damage_info.h"
#include "foundation/strings/str_list.h"
#include "game/game_base.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "sdk/os/os.h"

namespace {

// Frame offsets: a vector result takes 12 bytes, any other result 4, no result none.
constexpr int kAfterResult = 4;
// The object's own word follows the result, so the arguments start 4 bytes past these offsets: at
// 8 after a plain result and at 16 after a vector. A member without a result has its object at 0
// and its first argument at 4.
constexpr int kAfterVector = 12;

// Scripts handle orientations as plain vectors: x carries the pitch, y the heading and z the bank.
// vectorAngles hands the components back in the same order, so the two must be changed together.
CVector anglesVector(const CEulerAngles& angles)
{
    return CVector(angles.pitch, angles.heading, angles.bank);
}

// Serves the members that take an orientation from the script, such as talvo_warpTo, which
// receives two vectors in a row.
CEulerAngles vectorAngles(const CVector& v)
{
    return CEulerAngles(v.x, v.y, v.z);
}

// A null actor is written as the word 0, which the script reads as a null reference; the test
// comes first, so toAddress32 is not given a null here.
void setFrameActor(void* frame, int offset, const CActorBase* actor)
{
    setFrameWord(frame, offset, actor != nullptr ? toAddress32(actor) : 0u);
}

// The proxies whose only work is a call on the actor: the member's name and the call.
#define ACTOR_PROXY(member, objectOffset, body)                                                  \
    void CActorBase_##member##_proxy(void* frame)                                                \
    {                                                                                            \
        CActorBase* const actor =                                                                \
            frameObjectOrException<CActorBase>(frame, objectOffset, "CActorBase::" #member " - called on NULL object"); \
        if (actor != nullptr) {                                                                  \
            body;                                                                                \
        }                                                                                        \
    }

// Each line below makes one function, CActorBase_<member>_proxy, whose object offset must agree
// with the result its body writes. For talvo_warpTo there is no result: the object is at 0, the
// position fills 4 to 15 and the orientation 16 to 27. For talvo_b2w the result fills 0 to 11, the
// object is at 12 and the point starts at 16. On a null object the body is skipped whole, so the
// arguments are not read and the result slot is not written.
ACTOR_PROXY(isEnabled, kAfterResult, setFrameBool(frame, 0, actor->isEnabled()))
ACTOR_PROXY(wasVisible, kAfterResult, setFrameBool(frame, 0, actor->wasVisible(1)))
ACTOR_PROXY(startTrackedEffect, kAfterResult,
            setFrameInt(frame, 0, static_cast<s32>(actor->startTrackedEffect(frameText(frame, 8)))))
ACTOR_PROXY(setDamageFilterEvent, 0, bindFrameCallback(actor->damageFilterEvent, frame, 4))
ACTOR_PROXY(enable, 0, actor->enable(frameBool(frame, 4)))
ACTOR_PROXY(talvo_warpTo, 0, actor->talvo_warpTo(frameVector(frame, 4), vectorAngles(frameVector(frame, 16))))
ACTOR_PROXY(warpOnlyOrientation, 0, actor->warpOnlyOrientation(vectorAngles(frameVector(frame, 4))))
ACTOR_PROXY(warpOnlyPosition, 0, actor->warpOnlyPosition(frameVector(frame, 4)))
ACTOR_PROXY(getPos, kAfterVector, setFrameVector(frame, 0, actor->pos))
ACTOR_PROXY(getOrient, kAfterVector, setFrameVector(frame, 0, anglesVector(actor->orient)))
ACTOR_PROXY(talvo_b2w, kAfterVector, setFrameVector(frame, 0, actor->talvo_b2w(frameVector(frame, 16))))
ACTOR_PROXY(talvo_w2b, kAfterVector, setFrameVector(frame, 0, actor->talvo_w2b(frameVector(frame, 16))))
ACTOR_PROXY(talvo_b2i, kAfterVector, setFrameVector(frame, 0, actor->talvo_b2i(frameVector(frame, 16))))
ACTOR_PROXY(talvo_i2b, kAfterVector, setFrameVector(frame, 0, actor->talvo_i2b(frameVector(frame, 16))))
ACTOR_PROXY(talvo_i2w, kAfterVector, setFrameVector(frame, 0, actor->talvo_i2w(frameVector(frame, 16))))
ACTOR_PROXY(talvo_w2i, kAfterVector, setFrameVector(frame, 0, actor->talvo_w2i(frameVector(frame, 16))))
ACTOR_PROXY(talvo_applyAxisAngle, 0, actor->talvo_applyAxisAngle(frameVector(frame, 4), frameFloat(frame, 16)))
ACTOR_PROXY(getBoundsCenter, kAfterVector, setFrameVector(frame, 0, actor->getBoundsCenter()))
ACTOR_PROXY(getBoundingSphereRadius, kAfterResult, setFrameFloat(frame, 0, actor->getBoundingSphereRadius()))
ACTOR_PROXY(talvo_getRoom, kAfterResult,
            setFrameWord(frame, 0,
                         gActorSetHooks.getRoom(actor->room) != nullptr ? toAddress32(gActorSetHooks.getRoom(actor->room))
                                                                     : 0u))
ACTOR_PROXY(attachToActor, 0, actor->attachToActor(frameObject<CActor>(frame, 4)))
ACTOR_PROXY(detachMe, 0, actor->detachMe())
ACTOR_PROXY(getAttachParent, kAfterResult, setFrameActor(frame, 0, actor->attachParent))
ACTOR_PROXY(getFirstAttachedChild, kAfterResult, setFrameActor(frame, 0, actor->firstAttachedActor))
ACTOR_PROXY(getNextAttachedSibling, kAfterResult, setFrameActor(frame, 0, actor->nextAttachedActor))
ACTOR_PROXY(whoIsCarryingMe, kAfterResult, setFrameActor(frame, 0, actor->whoIsCarryingMe()))
ACTOR_PROXY(isOfType, kAfterResult, setFrameBool(frame, 0, actor->isOfType(frameText(frame, 8))))
ACTOR_PROXY(isHidden, kAfterResult, setFrameBool(frame, 0, actor->isHidden()))
ACTOR_PROXY(getName, kAfterResult, setFrameText(frame, 0, actor->getName()))
ACTOR_PROXY(getInertialVelocity, kAfterVector, setFrameVector(frame, 0, actor->getInertialVelocity()))
ACTOR_PROXY(getBodyVelocity, kAfterVector, setFrameVector(frame, 0, actor->getBodyVelocity()))
ACTOR_PROXY(positionAttachedActors, 0, actor->positionAttachedActors())
ACTOR_PROXY(startSfxTracked, kAfterResult, setFrameInt(frame, 0, actor->startSfxTracked(frameText(frame, 8))))
ACTOR_PROXY(setProcessRadius, 0, actor->setProcessRadius(frameFloat(frame, 4)))
ACTOR_PROXY(getFloorHeight, kAfterResult, setFrameFloat(frame, 0, actor->getFloorHeight()))
ACTOR_PROXY(talvo_getTagPos, kAfterVector, setFrameVector(frame, 0, actor->talvo_getTagPos(frameText(frame, 16))))
ACTOR_PROXY(talvo_getTagOrient, kAfterVector,
            setFrameVector(frame, 0, anglesVector(actor->talvo_getTagOrient(frameText(frame, 16)))))

#undef ACTOR_PROXY

void CActorBase_warpToActor_proxy(void* frame)
{
    // Written out by hand rather than through the macro, because the argument needs a null check
    // and an exception of its own.
    CActorBase* const actor = frameObjectOrException<CActorBase>(frame, 0, "CActorBase::warpToActor - called on NULL object");
    if (actor == nullptr) {
        return;
    }
    CActor* const destination = frameObject<CActor>(frame, 4);
    // A null destination fails the script call here and leaves the actor where it is.
    // CActorBase::warpToActor repeats the test with the same message for callers that do not come
    // through a script frame.
    if (destination == nullptr) {
        TalvoVirtualMachine::nativeFunctionException("CActor::warpToActor - passed a NULL destActor",
                                                     eProcessTick_NativeFailure);
        return;
    }
    actor->warpToActor(destination);
}

// attachToActorTag and attachToActorBone: a null parent detaches.
void attachToTag(void* frame, const char* nullMessage, bool isBone)
{
    // The message is passed in so that a script error names the member that was really called,
    // though both members share this body.
    CActorBase* const actor = frameObjectOrException<CActorBase>(frame, 0, nullMessage);
    if (actor == nullptr) {
        return;
    }
    // There is no result, so the frame holds the object at 0, the parent at 4, the tag or bone
    // name at 8 and the relative-position flag at 12.
    CActor* const parent = frameObject<CActor>(frame, 4);
    if (parent == nullptr) {
        actor->detachMe();
        return;
    }
    // The call goes to the parent, since the parent owns the list of children. It uses
    // attachActorToTag directly because attachToActorTag passes false for isBone and so cannot
    // reach a bone.
    parent->attachActorToTag(static_cast<CActor*>(actor), frameText(frame, 8), frameBool(frame, 12), isBone);
}

// The name is looked up among the tags of the parent's model.
void CActorBase_attachToActorTag_proxy(void* frame)
{
    attachToTag(frame, "CActorBase::attachToActorTag - called on NULL object", false);
}

// Same frame as the tag form, but the name is looked up in the parent's skeleton, so a parent
// without a skinned model has no bone to find.
void CActorBase_attachToActorBone_proxy(void* frame)
{
    attachToTag(frame, "CActorBase::attachToActorBone - called on NULL object", true);
}

void CActorBase_getHurt_proxy(void* frame)
{
    CActorBase* const actor = frameObjectOrException<CActorBase>(frame, 0, "CActorBase::getHurt - called on NULL object");
    if (actor == nullptr) {
        return;
    }
    // The damage record is the script's own object, read by reference: a null one raises an
    // exception before anything is written.
    SDamageInfo* const damage = frameObject<SDamageInfo>(frame, 4);
    if (damage == nullptr) {
        TalvoVirtualMachine::nativeFunctionException("CActor::getHurt - called on a NULL object",
                                                     eProcessTick_NativeFailure);
        return;
    }
    // Position and direction are filled in here, in the script's record, so whatever the script
    // had put in those two is replaced. Both must be set before getHurt reads the record.
    damage->position() = actor->pos;
    // Column 2 of dirMat is the body's z axis in world space, the same as dirMat applied to (0, 0,
    // 1).
    damage->direction() = actor->dirMat.getColumn(2);
    actor->getHurt(*damage);
}

void CActorBase_setExistSoundLoop_proxy(void* frame)
{
    CActorBase* const actor = frameObjectOrException<CActorBase>(frame, 0, "CActorBase::setExistSoundLoop - called on NULL object");
    if (actor == nullptr) {
        return;
    }
    // A null or empty name is the script's way to end the loop, so it is handled before any sample
    // is looked up.
    const char* const sampleName = frameText(frame, 4);
    if (sampleName == nullptr || sampleName[0] == '\0') {
        // The instance is tested first, so ending a loop that is not playing does nothing.
        if (actor->existSoundInstance) {
            actor->existSoundInstance.stop();
        }
        return;
    }
    // When the sample cannot be cached the call ends quietly: the script gets no exception and
    // updateExistLoop is not run.
    if (!actor->existSound.cache(sampleName, false)) {
        return;
    }
    actor->updateExistLoop();
}

// A script may test the answer for null, so a class that makes no actor is not a script failure; but the
// reason (a default file of the class not on the disc, a name no class has) is said on the spot, with the
// script's place, rather than left to the "called on NULL object" of a later call.
void ActorBaseGlobals_createActorOfType_proxy(void* frame)
{
    // Checked before the name is used for anything. When it answers false the proxy leaves at
    // once, without writing the result slot.
    if (!frameNameFits(frame, 4, "createActorOfType", "className")) {
        return;
    }
    // A global function has no object word, so the arguments follow the result directly: the name
    // at 4 and the position in 8 to 19.
    const char* const className = frameText(frame, 4);
    const CVector position = frameVector(frame, 8);
    DynamicString error;
    // The arguments select the overload at the end of the file, which also names, lists, sets up
    // and places the actor. On failure it returns null, with the reason in error.
    CActor* const actor = createActorOfType(className, position, error);
    if (actor == nullptr) {
        char place[256];
        // The place is looked up only after a failure; an empty answer is reported as "unknown".
        TalvoVirtualMachine::currentScriptPosition(place);
        OSReportError("createActorOfType - no %s made: %s; the script gets null (script %s)", className,
                      static_cast<const char*>(error), place[0] != '\0' ? place : "unknown");
    }
    // The result is written on success and on failure alike, so past the name check the script
    // gets either the actor or a null it can test.
    setFrameWord(frame, 0, actor != nullptr ? toAddress32(actor) : 0u);
}

// Pairs a declaration in the script language with the native function that serves it.
struct SActorBaseExport {
    const char* declaration;
    TalvoNativeFunction proxy;
};

// The declaration decides the frame the proxy receives, so a changed result or argument type here
// needs new offsets in the proxy. Script names may differ from the proxy's: "warpTo" leads to the
// talvo_warpTo proxy, while talvo_getRoom keeps its prefix on both sides. The default for
// useCurrentRelativePosition is part of the declaration, and the proxy reads the flag from the
// frame without a default of its own.
const SActorBaseExport kActorBaseExports[] = {
    {"bool isEnabled()", CActorBase_isEnabled_proxy},
    {"bool wasVisible()", CActorBase_wasVisible_proxy},
    {"int startTrackedEffect(string effectName)", CActorBase_startTrackedEffect_proxy},
    {"void setDamageFilterEvent((void(@CActor,@SDamageInfo)) eventFunc)", CActorBase_setDamageFilterEvent_proxy},
    {"void enable(bool flag)", CActorBase_enable_proxy},
    {"void warpTo(Vector pos, Vector orient)", CActorBase_talvo_warpTo_proxy},
    {"void warpToActor(@CActor destActor)", CActorBase_warpToActor_proxy},
    {"void warpOnlyOrientation(vector orient)", CActorBase_warpOnlyOrientation_proxy},
    {"void warpOnlyPosition(vector pos)", CActorBase_warpOnlyPosition_proxy},
    {"Vector getPos()", CActorBase_getPos_proxy},
    {"Vector getOrient()", CActorBase_getOrient_proxy},
    {"Vector b2w(Vector point)", CActorBase_talvo_b2w_proxy},
    {"Vector w2b(Vector point)", CActorBase_talvo_w2b_proxy},
    {"Vector b2i(Vector point)", CActorBase_talvo_b2i_proxy},
    {"Vector i2b(Vector point)", CActorBase_talvo_i2b_proxy},
    {"Vector i2w(Vector point)", CActorBase_talvo_i2w_proxy},
    {"Vector w2i(Vector point)", CActorBase_talvo_w2i_proxy},
    {"void applyAxisAngle(Vector axis, float angle)", CActorBase_talvo_applyAxisAngle_proxy},
    {"vector getBoundsCenter()", CActorBase_getBoundsCenter_proxy},
    {"float getBoundingSphereRadius()", CActorBase_getBoundingSphereRadius_proxy},
    {"@CRoom talvo_getRoom()", CActorBase_talvo_getRoom_proxy},
    {"void attachToActor(@CActor attachParent)", CActorBase_attachToActor_proxy},
    {"void attachToActorTag(@CActor attachParent, string tagName, bool useCurrentRelativePosition = false)",
     CActorBase_attachToActorTag_proxy},
    {"void attachToActorBone(@CActor attachParent, string boneName, bool useCurrentRelativePosition = false)",
     CActorBase_attachToActorBone_proxy},
    {"void detachMe()", CActorBase_detachMe_proxy},
    {"@CActor getAttachParent()", CActorBase_getAttachParent_proxy},
    {"@CActor getFirstAttachedChild()", CActorBase_getFirstAttachedChild_proxy},
    {"@CActor getNextAttachedSibling()", CActorBase_getNextAttachedSibling_proxy},
    {"@CActor whoIsCarryingMe()", CActorBase_whoIsCarryingMe_proxy},
    {"bool isOfType(String typeString)", CActorBase_isOfType_proxy},
    {"bool isHidden()", CActorBase_isHidden_proxy},
    {"string getName()", CActorBase_getName_proxy},
    {"vector getInertialVelocity()", CActorBase_getInertialVelocity_proxy},
    {"vector getBodyVelocity()", CActorBase_getBodyVelocity_proxy},
    {"void getHurt(@SDamageInfo info)", CActorBase_getHurt_proxy},
    {"void setExistSoundLoop(string sampleName)", CActorBase_setExistSoundLoop_proxy},
    {"void positionAttachedActors()", CActorBase_positionAttachedActors_proxy},
    {"int startSfxTracked(string sampleName)", CActorBase_startSfxTracked_proxy},
    {"void setProcessRadius(float radius)", CActorBase_setProcessRadius_proxy},
    {"float getFloorHeight()", CActorBase_getFloorHeight_proxy},
    {"Vector getTagPos(String tagName)", CActorBase_talvo_getTagPos_proxy},
    {"Vector getTagOrient(String tagName)", CActorBase_talvo_getTagOrient_proxy},
};

}  // namespace

// Exports the whole table under one class name; a new script member needs a proxy and a table
// entry, and no change here.
void CActorBase::initClass_IMPL()
{
    for (const SActorBaseExport& entry : kActorBaseExports) {
        TalvoVirtualMachine::exportNativeFunction("CActorBase", entry.declaration, entry.proxy);
    }
}

// The null class name makes createActorOfType a global function, which is why its proxy finds no
// object in the frame.
void ActorBaseGlobals::initClass()
{
    TalvoVirtualMachine::exportNativeFunction(nullptr, "@CActor createActorOfType(string className, vector wPos)",
                                              ActorBaseGlobals_createActorOfType_proxy);
}

// Makes an actor ready for use or none at all: create, name and list, set up, then place. A null
// return goes with a failure of the creation or of the setup.
CActor* createActorOfType(const char* className, const CVector& wPos, String& error)
{
    char reason[256];
    // The buffer and its size select the overload that just makes the actor; its reason is copied
    // into error, because the buffer ends with this function.
    CActor* const actor = createActorOfType(className, reason, static_cast<int>(sizeof reason));
    if (actor == nullptr) {
        error = reason;
        return nullptr;
    }
    // Without a game the actor is still made, but gets no unique name and no place in the game's
    // list. With one, both are done before the setup, so the setup runs on an actor that already
    // has its name.
    if (gGameBase != nullptr) {
        gGameBase->giveActorUniqueName(actor);
        gGameBase->addActorToList(actor);
    }
    CStrList warnings;
    // A failed setup ends in null rather than in a half-ready actor: the new actor is deleted
    // here, so the caller has nothing to release.
    if (!actor->setupGracefully(error, warnings)) {
        deleteActor(actor);
        return nullptr;
    }
    // Placement comes last and replaces any position or orientation the setup gave: the actor
    // stands at wPos with all three angles zero.
    actor->warpToEulerAngles(wPos, CEulerAngles(0.0f, 0.0f, 0.0f));
    return actor;
}

// The script classes "CPhysicsObjectBase" and "CPhysicsObject". A method's frame holds its result
// first (12 bytes for a vector, else 4, none without one), then the object, then the arguments.
#include "entity/physics_object.h"

#include "entity/joint_data.h"
#include "entity/physics_file.h"
#include "physics/joint.h"
#include "foundation/core/address.h"
#include "physics/body.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"

namespace {

// Connects two script classes to their C++ methods by translating between the virtual machine's
// flat argument frame and ordinary calls. At export time each table row hands the machine a
// declaration and a proxy. At call time the proxy fetches the object from its offset, stops if it
// is null, reads the arguments that follow and writes a result, if there is one, at offset 0. The
// offsets are written by hand, so a proxy and its declaration have to change together. Joints
// cross as handle numbers, chunks as 32-bit addresses.
constexpr int kAfterResult = 4;
// A vector result is three 4-byte floats at offsets 0 to 11, which moves the object to offset 12;
// GetLinearVelocity is the one proxy here that needs it.
constexpr int kAfterVector = 12;

// Writes an object as the single word a script reference takes; null becomes 0. Joints do not go
// through here, because their result is a handle and not an address.
void setFrameAddress(void* frame, int offset, const void* object)
{
    setFrameWord(frame, offset, object != nullptr ? toAddress32(object) : 0u);
}

// Defines one proxy. The text given as body is pasted where object and frame are in scope and is
// skipped for a null object, so the macro then writes no result. A comma in that text must stand
// inside parentheses: braces do not stop the preprocessor from reading it as the start of another
// argument.
#define PHYSICS_OBJECT_BASE_PROXY(member, objectOffset, body)                                                   \
    void CPhysicsObjectBase_##member##_proxy(void* frame)                                                      \
    {                                                                                                          \
        CPhysicsObjectBase* const object = frameObjectOrException<CPhysicsObjectBase>(                         \
            frame, objectOffset, "CPhysicsObjectBase::" #member " - called on NULL object");                   \
        if (object != nullptr) {                                                                               \
            body;                                                                                              \
        }                                                                                                      \
    }

// The same for the derived class, with its own name prefix so that both families can have a method
// of the same name. The object is fetched as CPhysicsObject, so members such as canBeTKed can be
// used directly.
#define PHYSICS_OBJECT_PROXY(member, objectOffset, body)                                                        \
    void CPhysicsObject_##member##_proxy(void* frame)                                                          \
    {                                                                                                          \
        CPhysicsObject* const object = frameObjectOrException<CPhysicsObject>(                                 \
            frame, objectOffset, "CPhysicsObject::" #member " - called on NULL object");                       \
        if (object != nullptr) {                                                                               \
            body;                                                                                              \
        }                                                                                                      \
    }

// Gives a fraction, not a number out of a hundred: 30 hit points against a threshold of 120 give
// 0.25. An object without a definition has no threshold to divide by and answers 0.
float hitPointsPct(const CPhysicsObjectBase* object)
{
    if (object->definition == nullptr) {
        return 0.0f;
    }
    return object->getHitPoints() / object->definition->hitPointThreshold;
}

// With a result word at 0 the object is at 4 and the first argument at 8, as in addJoint; without
// a result they are at 0 and 4, as in removeJoint.
PHYSICS_OBJECT_BASE_PROXY(getHitPoints, kAfterResult, setFrameFloat(frame, 0, object->getHitPoints()))
// A script's Joint is the joint's handle, never its address: a handle kept after its joint went is no
// joint at all, in every build and however memory is reused, so removing it again does nothing.
PHYSICS_OBJECT_BASE_PROXY(addJoint, kAfterResult,
                          setFrameWord(frame, 0, object->getJointHandle(object->addJoint(frameObject<SJointData>(frame, 8)))))
PHYSICS_OBJECT_BASE_PROXY(removeJoint, 0, object->removeJointByHandle(frameWord(frame, 4)))
PHYSICS_OBJECT_BASE_PROXY(removeAllJoints, 0, object->removeAllJoints())
PHYSICS_OBJECT_BASE_PROXY(getHitPointsPct, kAfterResult, setFrameFloat(frame, 0, hitPointsPct(object)))
PHYSICS_OBJECT_BASE_PROXY(wakeUp, 0, object->wakeUp())
PHYSICS_OBJECT_BASE_PROXY(lockInPlace, 0, object->lockInPlace(frameBool(frame, 4)))

void toss(CPhysicsObject* object, void* frame)
{
    // Result at 0, object at 4, component index at 8, and at 12 the address of the impulse vector,
    // which a script may leave out. The vector pointer selects the overload that takes an impulse,
    // not the base class's one that takes a damage record.
    setFrameAddress(frame, 0, object->tossComponent(frameInt(frame, 8), frameObject<CVector>(frame, 12)));
}

void enable(CPhysicsObject* object, void* frame)
{
    // There is no result, so the object is at 0 and the arguments begin at 4.
    object->enableComponent(frameInt(frame, 4), frameBool(frame, 8));
}

// The velocity is passed by value and fills offsets 4 to 15, so the address of the impact position
// follows at 16. Further down, proxies that work on the body test for it first: without one,
// SetGravityScale and SetNoAngularVelocity do nothing and GetGravityScale answers 1.
PHYSICS_OBJECT_PROXY(addVelocity, 0, object->addVelocity(frameVector(frame, 4), frameObject<CVector>(frame, 16)))
PHYSICS_OBJECT_PROXY(SetCanBeTKed, 0, object->canBeTKed = frameBool(frame, 4))
PHYSICS_OBJECT_PROXY(GetCanBeTKed, kAfterResult, setFrameBool(frame, 0, object->canBeTKed))
PHYSICS_OBJECT_PROXY(SetTKCostPerSecond, 0, object->tkCostPerSecond = frameFloat(frame, 4))
PHYSICS_OBJECT_PROXY(SetDamageUponTouch, 0, object->damageUponTouch = frameBool(frame, 4))
PHYSICS_OBJECT_PROXY(isCurrentlyLocked, kAfterResult, setFrameBool(frame, 0, object->isLocked()))
PHYSICS_OBJECT_PROXY(resurrect, 0, object->resurrect())
PHYSICS_OBJECT_PROXY(SetGravityScale, 0,
                     if (object->getBody() != nullptr) { BodySetGravityScale(object->getBody(), frameFloat(frame, 4)); })
PHYSICS_OBJECT_PROXY(GetGravityScale, kAfterResult,
                     setFrameFloat(frame, 0, object->getBody() != nullptr ? BodyGetGravityScale(object->getBody()) : 1.0f))
PHYSICS_OBJECT_PROXY(GetLinearVelocity, kAfterVector, setFrameVector(frame, 0, object->getLinearVelocity()))
PHYSICS_OBJECT_PROXY(SetNoAngularVelocity, 0,
                     if (object->getBody() != nullptr) { BodySetAngularVelLimit(object->getBody(), 0.0f); })
PHYSICS_OBJECT_PROXY(SetCollisionEnabled, 0, object->setCollisionEnabled(frameBool(frame, 4)))
PHYSICS_OBJECT_PROXY(GetCollisionEnabled, kAfterResult, setFrameBool(frame, 0, object->getCollisionEnabled()))
PHYSICS_OBJECT_PROXY(fadeOut, 0, object->fadeOut(frameFloat(frame, 4)))
PHYSICS_OBJECT_PROXY(enableComponent, 0, enable(object, frame))
PHYSICS_OBJECT_PROXY(SetAutoDisableTimer, 0, object->autoDisableTime = frameFloat(frame, 4))
PHYSICS_OBJECT_PROXY(tossComponent, kAfterResult, toss(object, frame))
PHYSICS_OBJECT_PROXY(componentCount, kAfterResult, setFrameInt(frame, 0, object->componentCount()))
PHYSICS_OBJECT_PROXY(setChunkCreatedEvent, 0, bindFrameCallback(object->chunkCreatedEvent, frame, 4))

struct SExport {
    // Its types must add up to the offsets the proxy reads: a Vector by value takes 12 bytes, a
    // reference marked with @ takes 4.
    const char* declaration;
    TalvoNativeFunction proxy;
};

// The @Joint in these rows is a number, so removeJoint hands the word to removeJointByHandle and
// never follows it as a pointer.
const SExport kBaseExports[] = {
    {"float getHitPoints()", CPhysicsObjectBase_getHitPoints_proxy},
    {"@Joint addJoint(@SJointData jointData)", CPhysicsObjectBase_addJoint_proxy},
    {"void removeJoint(@Joint joint)", CPhysicsObjectBase_removeJoint_proxy},
    {"void removeAllJoints()", CPhysicsObjectBase_removeAllJoints_proxy},
    {"float getHitPointsPct()", CPhysicsObjectBase_getHitPointsPct_proxy},
    {"void wakeUp()", CPhysicsObjectBase_wakeUp_proxy},
    {"void lockInPlace(bool lock)", CPhysicsObjectBase_lockInPlace_proxy},
};

// A new row needs a proxy whose offsets fit it: setChunkCreatedEvent, for example, has no result,
// so its callback begins at 4, right after the object.
const SExport kObjectExports[] = {
    {"void addVelocity(Vector velocity, @Vector wImpactPos = NULL)", CPhysicsObject_addVelocity_proxy},
    {"void SetCanBeTKed(bool enabled)", CPhysicsObject_SetCanBeTKed_proxy},
    {"bool GetCanBeTKed()", CPhysicsObject_GetCanBeTKed_proxy},
    {"void SetTKCostPerSecond(float cost)", CPhysicsObject_SetTKCostPerSecond_proxy},
    {"void SetDamageUponTouch(bool wantDamageUponTouch)", CPhysicsObject_SetDamageUponTouch_proxy},
    {"bool isCurrentlyLocked()", CPhysicsObject_isCurrentlyLocked_proxy},
    {"void resurrect()", CPhysicsObject_resurrect_proxy},
    {"void SetGravityScale(float newScale)", CPhysicsObject_SetGravityScale_proxy},
    {"float GetGravityScale()", CPhysicsObject_GetGravityScale_proxy},
    {"vector GetLinearVelocity()", CPhysicsObject_GetLinearVelocity_proxy},
    {"void SetNoAngularVelocity()", CPhysicsObject_SetNoAngularVelocity_proxy},
    {"void SetCollisionEnabled(bool enabled)", CPhysicsObject_SetCollisionEnabled_proxy},
    {"bool GetCollisionEnabled()", CPhysicsObject_GetCollisionEnabled_proxy},
    {"void fadeOut(float time)", CPhysicsObject_fadeOut_proxy},
    {"void enableComponent(int index, bool status)", CPhysicsObject_enableComponent_proxy},
    {"void SetAutoDisableTimer(float time)", CPhysicsObject_SetAutoDisableTimer_proxy},
    {"@CPhysicsObject tossComponent(int index, @vector impulse = NULL)", CPhysicsObject_tossComponent_proxy},
    {"int componentCount()", CPhysicsObject_componentCount_proxy},
    {"void setChunkCreatedEvent((void(@CPhysicsObject,@CPhysicsObject)) eventFunc)",
     CPhysicsObject_setChunkCreatedEvent_proxy},
};

} // namespace

// Exports the class first and then attaches the functions to it by name, so the class string has
// to be the same in both calls.
void CPhysicsObjectBase::exportScriptFunctions()
{
    TalvoVirtualMachine::exportClass("CPhysicsObjectBase", "CActor", -1);
    for (const SExport& entry : kBaseExports) {
        TalvoVirtualMachine::exportNativeFunction("CPhysicsObjectBase", entry.declaration, entry.proxy);
    }
}

// Names its parent with the same spelling under which the base class is exported.
void CPhysicsObject::exportScriptFunctions()
{
    TalvoVirtualMachine::exportClass("CPhysicsObject", "CPhysicsObjectBase", -1);
    for (const SExport& entry : kObjectExports) {
        TalvoVirtualMachine::exportNativeFunction("CPhysicsObject", entry.declaration, entry.proxy);
    }
}

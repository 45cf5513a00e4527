/*
 * Turns a script-filled joint record into a physics joint between two bodies, and exposes that
 * record and its enum to the script machine. The record starts with the constructor's defaults,
 * scripts then set its fields directly or take the anchor from a tag, and buildJointFromData reads
 * it to create, attach and configure the joint. Callers get the swing direction from
 * jointSwingDirection beforehand, and keep the finished joint in a table of pointers where null
 * marks an empty place. Reading a record does not change it, so one record can serve for several
 * joints.
 */
#include "entity/joint_data.h"

#include "entity/actor.h"
#include "foundation/core/fatal.h"
#include "foundation/math/math_utils.h"
#include "foundation/math/xform.h"
#include "physics/body.h"
#include "physics/joint.h"
#include "physics/joint_kinds.h"
#include "physics/joint_limit_motor.h"
#include "physics/joint_motors.h"
#include "physics/physics.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <cmath>
#include <cstddef>

// Compiled scripts address the fields at these places.
static_assert(sizeof(SJointData) == 48, "SJointData is the script's 48-byte record");
// The layout adds up without gaps: type at 0, axis at 4 to 15, four floats at 16 to 31, wPos at 32
// to 43, and a four-byte actor pointer at 44, which ends at 48.
static_assert(offsetof(SJointData, axis) == 4 && offsetof(SJointData, loStop) == 16 &&
                  offsetof(SJointData, stopCFM) == 28 && offsetof(SJointData, wPos) == 32 &&
                  offsetof(SJointData, actor) == 44,
              "SJointData's fields sit where scripts expect them");

namespace {

// Raised both for a null actor and for a tag the actor does not have.
const char* const kMissingTagMessage = "Can't get tag position from actor.  Missing tag?";

// Two axes perpendicular to the direction and to each other.
void swingAxes(const CVector& direction, CVector* axis1, CVector* axis2)
{
    // The axes are the first two rows of a rotation built from the direction's angles. With all
    // three angles zero they come out as (1, 0, 0) and (0, 1, 0), across a direction along z.
    CVector d = direction;
    d.normalize();
    const CEulerAngles angles = delta2Orient(d);
    const float sp = std::sin(angles.pitch), cp = std::cos(angles.pitch);
    const float sh = std::sin(angles.heading), ch = std::cos(angles.heading);
    const float sb = std::sin(angles.bank), cb = std::cos(angles.bank);
    *axis1 = CVector(ch * cb + sp * sh * sb, cp * sb, -sh * cb + sp * ch * sb);
    *axis2 = CVector(-ch * sb + sp * sh * cb, cp * cb, sh * sb + sp * ch * cb);
}

}  // namespace

bool SJointData::isLiveObject(const SJointData* data)
{
    // The memory check has to come first: data->actor may be read only once the whole record is
    // known to lie in program memory.
    return isProgramMemory(data, sizeof *data, true) && CActor::isNullOrLive(data->actor);
}

dxJoint* buildJointFromData(const SJointBuildRules& rules, const SJointData& data, CActor* owner, dxBody* body,
                            const CMatrix& orientation, const CVector& swingDirection)
{
    dxBody* partner = nullptr;
    CActor* const partnerActor = data.actor;
    if (partnerActor != nullptr) {
        // A partner without a body leaves this null, and the joint then ties the body to the
        // static world just as if no partner had been named.
        partner = partnerActor->getODEBody(nullptr);
        if (partner != nullptr) {
            // ODE leaves disabled bodies out of the simulation, so the partner is enabled before
            // it is joined.
            BodyEnable(partner);
        }
    }
    const int type = data.type;
    // The type is a plain integer that a script can set to anything. With a maxType of 5, for
    // example, a hinge2 (6) is refused here and never reaches the default cases below.
    if (type < 0 || type > rules.maxType) {
        GTFO("%s", rules.invalidTypeMessage);
    }
    dxWorld* const world = gPhysics->mainWorld;
    dxJoint* joint = nullptr;
    switch (type) {
    case ePhysicsJointBasic:
    case ePhysicsJointUniversal:
        joint = JointCreateUniversal(world, nullptr);
        break;
    case ePhysicsJointBall:
        joint = JointCreateBall(world, nullptr);
        break;
    case ePhysicsJointHinge:
        joint = JointCreateHinge(world, nullptr);
        break;
    case ePhysicsJointSlider:
        joint = JointCreateSlider(world, nullptr);
        break;
    case ePhysicsJointFixed:
        joint = JointCreateFixed(world, nullptr);
        break;
    default:
        joint = JointCreateHinge2(world, nullptr);
        break;
    }
    if (joint == nullptr) {
        GTFO("%s", rules.failedMessage);
    }
    // Attaching comes before the anchors and axes because ODE stores those relative to the
    // attached bodies.
    JointAttach(joint, body, partner);
    const CVector axis = orientation.transform(data.axis);
    switch (type) {
    case ePhysicsJointBasic:
    case ePhysicsJointUniversal: {
        JointSetUniversalAnchor(joint, data.wPos.x, data.wPos.y, data.wPos.z);
        CVector axis1;
        CVector axis2;
        swingAxes(swingDirection, &axis1, &axis2);
        JointSetUniversalAxis1(joint, axis1.x, axis1.y, axis1.z);
        JointSetUniversalAxis2(joint, axis2.x, axis2.y, axis2.z);
        // The basic kind is the same universal joint without stops, so the record's four stop
        // fields have no effect on it.
        if (type == ePhysicsJointUniversal) {
            JointSetUniversalParam(joint, kJointParamLoStop, data.loStop);
            JointSetUniversalParam(joint, kJointParamHiStop, data.hiStop);
            JointSetUniversalParam(joint, kJointParamStopERP, data.stopERP);
            JointSetUniversalParam(joint, kJointParamStopCFM, data.stopCFM);
        }
        break;
    }
    case ePhysicsJointBall:
        JointSetBallAnchor(joint, data.wPos.x, data.wPos.y, data.wPos.z);
        break;
    case ePhysicsJointHinge:
        JointSetHingeAnchor(joint, data.wPos.x, data.wPos.y, data.wPos.z);
        JointSetHingeAxis(joint, axis.x, axis.y, axis.z);
        // Stops are given in degrees.
        JointSetHingeParam(joint, kJointParamLoStop, data.loStop * (kPi / 180.0f));
        // The kernel takes hinge angles in radians: a hiStop of 90 becomes about 1.571.
        JointSetHingeParam(joint, kJointParamHiStop, data.hiStop * (kPi / 180.0f));
        JointSetHingeParam(joint, kJointParamStopERP, data.stopERP);
        JointSetHingeParam(joint, kJointParamStopCFM, data.stopCFM);
        break;
    case ePhysicsJointSlider:
        JointSetSliderAxis(joint, axis.x, axis.y, axis.z);
        // A slider's stops are distances along its axis, so they go in unconverted.
        JointSetSliderParam(joint, kJointParamLoStop, data.loStop);
        JointSetSliderParam(joint, kJointParamHiStop, data.hiStop);
        JointSetSliderParam(joint, kJointParamStopERP, data.stopERP);
        JointSetSliderParam(joint, kJointParamStopCFM, data.stopCFM);
        break;
    case ePhysicsJointFixed:
        // A fixed joint has no stops; the record's stopERP and stopCFM set its own correction and
        // softness instead.
        JointSetFixed(joint, data.stopERP, data.stopCFM);
        break;
    default:
        JointSetHinge2Anchor(joint, data.wPos.x, data.wPos.y, data.wPos.z);
        break;
    }
    JointSetActor(joint, owner);
    return joint;
}

CVector jointSwingDirection(const SJointData& data, const CVector& pos, const CMatrix& orientation,
                            const CVector& centreOfMass)
{
    CActor* const partner = data.actor;
    if (partner != nullptr) {
        // With a partner the anchor and the centre of mass play no part. The result is not of unit
        // length; swingAxes normalizes it.
        return partner->pos - pos;
    }
    // The anchor is taken into the body frame, where the centre of mass is given, and the
    // difference is turned back to the world. Unrotated at the origin, an anchor of (0, 10, 0) and
    // a centre of (0, 4, 0) give (0, 6, 0).
    return orientation.transform(orientation.transformTransposed(data.wPos - pos) - centreOfMass);
}

dxJoint** freeJointSlot(dxJoint** joints, int count)
{
    for (int i = 0; i < count; ++i) {
        if (joints[i] == nullptr) {
            // The place itself is returned for the caller to fill; until a joint is stored there,
            // the next call finds the same place.
            return &joints[i];
        }
    }
    return nullptr;
}

void destroyJointInTable(dxJoint** joints, int count, dxJoint* joint)
{
    // Null marks an empty place, so without this test a null joint would match one and be passed
    // to JointDestroy.
    if (joint == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        // Only pointer values are compared until a match is found, so a joint that is not in the
        // table is never touched.
        if (joints[i] == joint) {
            JointDestroy(joint);
            joints[i] = nullptr;
            return;
        }
    }
}

void SJointData_constructor_proxy(void* frame)
{
    SJointData* const data = frameNewObject<SJointData>(frame, 0);
    if (data == nullptr) {
        return;
    }
    data->type = ePhysicsJointBasic;
    data->axis = CVector(0.0f, 0.0f, 0.0f);
    data->loStop = 0.0f;
    data->hiStop = 0.0f;
    // ODE's error reduction is the share of a stop's error corrected in one step, here 80 percent.
    data->stopERP = 0.8f;
    data->stopCFM = 0.2f;
    data->wPos = CVector(0.0f, 0.0f, 0.0f);
    data->actor = nullptr;
}

// Destroying a record leaves its partner and any joint built from it as they are.
void SJointData_destructor_proxy(void* /*frame*/) {}

void SJointData_setPosFromTag_proxy(void* frame)
{
    SJointData* const data =
        frameObjectOrException<SJointData>(frame, 4, "SJointData::setPosFromTag - called on NULL object");
    if (data == nullptr) {
        return;
    }
    // The result is set to false up front so that the failure path below already returns it; wPos
    // then keeps its old value.
    setFrameBool(frame, 0, false);
    CActor* const actor = frameObject<CActor>(frame, 8);
    CXForm tagToBody;
    if (actor == nullptr || !actor->getTagToBodyMatrix(frameText(frame, 12), &tagToBody)) {
        TalvoVirtualMachine::nativeFunctionException(kMissingTagMessage, eProcessTick_NativeFailure);
        return;
    }
    // The tag's offset is in the actor's frame, so it is rotated before the position is added. An
    // unrotated actor at (10, 0, 0) with a tag at (0, 2, 0) gives (10, 2, 0). The anchor does not
    // follow the actor afterwards.
    data->wPos = actor->pos + actor->dirMat.transform(tagToBody.getTranslation());
    setFrameBool(frame, 0, true);
}

void SJointData::initClass()
{
    TalvoVirtualMachine::exportClass("SJointData", nullptr, static_cast<int>(sizeof(SJointData)));
    TalvoVirtualMachine::exportNativeFunction("SJointData", "void constructor()", SJointData_constructor_proxy);
    TalvoVirtualMachine::exportNativeFunction("SJointData", "void destructor()", SJointData_destructor_proxy);
    TalvoVirtualMachine::exportNativeFunction("SJointData", "bool setPosFromTag(@CActor actor, string tagName)",
                                              SJointData_setPosFromTag_proxy);
    // The script type in each declaration must match the size and meaning of the C++ field at that
    // offset, since scripts access the memory directly.
    const struct {
        const char* declaration;
        size_t offset;
    } members[] = {
        {"EPhysicsJointType type", offsetof(SJointData, type)},
        {"vector axis", offsetof(SJointData, axis)},
        {"float loStop", offsetof(SJointData, loStop)},
        {"float hiStop", offsetof(SJointData, hiStop)},
        {"float stopERP", offsetof(SJointData, stopERP)},
        {"float stopCFM", offsetof(SJointData, stopCFM)},
        {"vector wPos", offsetof(SJointData, wPos)},
        {"@CActor actor", offsetof(SJointData, actor)},
    };
    for (const auto& member : members) {
        TalvoVirtualMachine::exportMemberVariable("SJointData", member.declaration, static_cast<int>(member.offset));
    }
}

void PhysicsJointGlobals::initClass()
{
    // Scripts store these values in the record's type, so they must stay equal to the ones
    // buildJointFromData switches on.
    const struct {
        const char* name;
        int value;
    } values[] = {
        {"ePhysicsJointBasic", ePhysicsJointBasic},   {"ePhysicsJointUniversal", ePhysicsJointUniversal},
        {"ePhysicsJointBall", ePhysicsJointBall},     {"ePhysicsJointHinge", ePhysicsJointHinge},
        {"ePhysicsJointSlider", ePhysicsJointSlider}, {"ePhysicsJointFixed", ePhysicsJointFixed},
        {"ePhysicsJointHinge2", ePhysicsJointHinge2}, {"ePhysicsJointMax", ePhysicsJointMax},
    };
    TalvoVirtualMachine::exportEnum("EPhysicsJointType");
    for (const auto& value : values) {
        TalvoVirtualMachine::exportEnumValue("EPhysicsJointType", value.name, value.value);
    }
}

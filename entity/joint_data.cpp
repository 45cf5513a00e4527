#include "entity/joint_data.h"

#include "entity/actor.h"
#include "foundation/math/xform.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <cstddef>

// Compiled scripts address the fields at these places.
static_assert(sizeof(SJointData) == 48, "SJointData is the script's 48-byte record");
static_assert(offsetof(SJointData, axis) == 4 && offsetof(SJointData, loStop) == 16 &&
                  offsetof(SJointData, stopCFM) == 28 && offsetof(SJointData, wPos) == 32 &&
                  offsetof(SJointData, actor) == 44,
              "SJointData's fields sit where scripts expect them");

namespace {

const char* const kMissingTagMessage = "Can't get tag position from actor.  Missing tag?";

}  // namespace

void SJointData_constructor_proxy(void* frame)
{
    SJointData* const data = frameObject<SJointData>(frame, 0);
    if (data == nullptr) {
        return;
    }
    data->type = ePhysicsJointBasic;
    data->axis = CVector(0.0f, 0.0f, 0.0f);
    data->loStop = 0.0f;
    data->hiStop = 0.0f;
    data->stopERP = 0.8f;
    data->stopCFM = 0.2f;
    data->wPos = CVector(0.0f, 0.0f, 0.0f);
    data->actor = nullptr;
}

void SJointData_destructor_proxy(void* /*frame*/) {}

void SJointData_setPosFromTag_proxy(void* frame)
{
    SJointData* const data =
        frameObjectOrException<SJointData>(frame, 4, "SJointData::setPosFromTag - called on NULL object");
    if (data == nullptr) {
        return;
    }
    setFrameBool(frame, 0, false);
    CActor* const actor = frameObject<CActor>(frame, 8);
    CXForm tagToBody;
    if (actor == nullptr || !actor->getTagToBodyMatrix(frameText(frame, 12), &tagToBody)) {
        TalvoVirtualMachine::nativeFunctionException(kMissingTagMessage, eProcessTick_NativeFailure);
        return;
    }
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

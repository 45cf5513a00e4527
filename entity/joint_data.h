// The record with which level scripts describe a joint for an actor to create between its body and
// a partner, and the script enum of the joint kinds. Scripts read and write the record in place, so
// its size and field offsets are the script's layout.
#pragma once

#include "foundation/core/address.h"
#include "foundation/math/vector.h"
#include "sdk/types.h"

class CActor;
class CMatrix;
struct dxBody;
struct dxJoint;

enum EPhysicsJointType {
    ePhysicsJointBasic = 0,
    ePhysicsJointUniversal = 1,
    ePhysicsJointBall = 2,
    ePhysicsJointHinge = 3,
    ePhysicsJointSlider = 4,
    ePhysicsJointFixed = 5,
    ePhysicsJointHinge2 = 6,
    ePhysicsJointMax = 7,
};

struct SJointData {
    // Exports the class, its constructor, destructor and setPosFromTag, and its fields.
    static void initClass();
    // A script fills the record: it must lie where the script may write, naming a live partner or none.
    static bool isLiveObject(const SJointData* data);

    s32 type;
    // Stored as given; the actor that builds the joint turns it by its own orientation.
    CVector axis;
    float loStop;
    float hiStop;
    float stopERP;
    float stopCFM;
    // The anchor in the world.
    CVector wPos;
    // The partner; null joins the actor to the static world.
    CPointer32<CActor> actor;
};

// How one actor kind builds joints from the record: the highest type it accepts and its two fatal
// messages, already formatted.
struct SJointBuildRules {
    int maxType;
    const char* failedMessage;
    const char* invalidTypeMessage;
};

// Creates the joint the record describes in the main world between the body and the partner's body
// (the static world without one), configures it and tells it its owner. The universal joints take
// their two axes across the swing direction; hinge and slider axes are the record's turned by the
// orientation. A type outside 0..maxType or a kernel failure is a fatal stop.
dxJoint* buildJointFromData(const SJointBuildRules& rules, const SJointData& data, CActor* owner, dxBody* body,
                            const CMatrix& orientation, const CVector& swingDirection);

// The direction a universal joint's axes are taken across: toward the partner, or without one from the
// actor's centre of mass (given in its body frame) to the anchor.
CVector jointSwingDirection(const SJointData& data, const CVector& pos, const CMatrix& orientation,
                            const CVector& centreOfMass);

// The first empty place in an actor's joint table, or null when the table is full.
dxJoint** freeJointSlot(dxJoint** joints, int count);

// Destroys the joint and empties its place when the table holds it; any other joint is left alone.
void destroyJointInTable(dxJoint** joints, int count, dxJoint* joint);

// The script enum "EPhysicsJointType".
class PhysicsJointGlobals {
public:
    static void initClass();
};

// The natives scripts call on the record, exposed for the bindings' tests.
void SJointData_constructor_proxy(void* frame);
void SJointData_destructor_proxy(void* frame);
void SJointData_setPosFromTag_proxy(void* frame);

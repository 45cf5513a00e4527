/*
 * Computes the position and rotation of an effect's reference frames, and keeps one pair of
 * transforms per frame for each effect instance. The frame list holds the shared definitions,
 * loaded from a stream; the instance array holds what they compute, at the same indices. Built-in
 * frames have reference numbers of their own and resolve to global objects in both lookups. A
 * child or orient frame reads its parents' finished local-to-world transforms, so frames are
 * computed in array order and loading refuses a parent that comes later. Instances have to be
 * allocated before the transforms are computed.
 */
#include "effects/vortexa_ref_frames.h"

#include "effects/vortexa_effect.h"
#include "effects/vortexa_variables.h"
#include "foundation/core/fatal.h"
#include "foundation/math/matrix.h"
#include "foundation/math/byte_order.h"
#include "foundation/streams/bytes_left.h"

#include <initializer_list>

// Shared by all effects and never put in a frame list, so clear does not delete them.
CVxaWorldFrame gVxaWorldFrame;
CVxaScreenFrame gVxaScreenFrame;
CVxaScreenFrame gVxaScreenFrame2;
CVxaVelocityFrame gVxaVelocityFrame;
CVxaFaceCameraFrame gVxaFaceCameraFrame;
// The transforms of the built-in frames, one set for the whole program. getFrameInstance hands
// these out in place of per-effect storage, so nothing that belongs to a single effect can be kept
// in them.
SVxaFrameInstance gVxaWorldFrameInstance = {kXFormIdentity, kXFormIdentity, nullptr};
SVxaFrameInstance gVxaScreenFrameInstance = {kXFormIdentity, kXFormIdentity, nullptr};
SVxaFrameInstance gVxaScreenFrameInstance2 = {kXFormIdentity, kXFormIdentity, nullptr};
SVxaFrameInstance gVxaVelocityFrameInstance = {kXFormIdentity, kXFormIdentity, nullptr};
SVxaFrameInstance gVxaFaceCameraFrameInstance = {kXFormIdentity, kXFormIdentity, nullptr};

// Points are row vectors here, so the rotation's columns, which are the frame's axes in world
// space, become the rows of local-to-world. The inverse is built by transposing, which holds only
// for a pure rotation: a scaled matrix would give a wrong worldToLocal. Example: a quarter turn
// about z with columns (0,1,0), (-1,0,0), (0,0,1) and origin (5,0,0) takes local (1,0,0) to world
// (5,1,0).
void setVxaFrameTransforms(SVxaFrameInstance* frameInstance, const CMatrix& rotation, const CVector& origin)
{
    CXForm& l2w = frameInstance->localToWorld;
    CXForm& w2l = frameInstance->worldToLocal;
    l2w = kXFormIdentity;
    w2l = kXFormIdentity;
    for (int axis = 0; axis < 3; ++axis) {
        l2w.setRow(axis, rotation.getColumn(axis));
        w2l.setRow(axis, rotation.getRow(axis));
    }
    l2w.setTranslation(origin);
    // The origin has to be turned into local axes before it is subtracted. In the example above
    // this gives (0,5,0), and world (5,1,0) comes back as (1,-5,0) + (0,5,0) = (1,0,0).
    w2l.setTranslation(CVector(-origin.dotProduct(rotation.getColumn(0)), -origin.dotProduct(rotation.getColumn(1)),
                               -origin.dotProduct(rotation.getColumn(2))));
}

namespace {

// Undoes the row and column swap of setVxaFrameTransforms, and leaves the translation behind.
CMatrix rotationOf(const CXForm& x)
{
    CMatrix m;
    for (int axis = 0; axis < 3; ++axis) {
        m.setColumn(axis, x.getRow(axis));
    }
    return m;
}

// Returns the parent's transform as it stands now, without computing it, so the parent must
// already have had its turn this frame. A missing parent, a frame instance not tied to an effect,
// or an index without an instance counts as the world frame.
const CXForm& localToWorldOf(const CVortexaRefFrame* frame, const SVxaFrameInstance* frameInstance)
{
    if (frame == nullptr || frameInstance->instance == nullptr) {
        return kXFormIdentity;
    }
    const SVxaFrameInstance* const other = frameInstance->instance->frameInstances.getFrameInstance(frame->getFrameIndex());
    return other != nullptr ? other->localToWorld : kXFormIdentity;
}

CMatrix orientationOf(const CVortexaVariable* variable, float t, CEffectInstance* instance)
{
    if (variable == nullptr) {
        return kMatrixIdentity;
    }
    // The cast is unchecked; it relies on readVariable having refused other families and on
    // removeVariablePointer putting in a constant of the same family.
    return static_cast<const COrientBase*>(variable)->getAsMatrix(t, instance);
}

// A frame reference that must name a built-in frame or one of the effect's that comes before this
// one: frames are computed in array order, so a later frame's transforms are last frame's, and a frame
// built on itself adds its offset again every frame and runs away for good.
bool readFrame(CVortexaRefFrameArray* frames, CInStream& in, CVortexaRefFrame** out, int self, String& error)
{
    s32 reference = 0;
    if (!readBinary(in, &reference)) {
        error = "Corrupt effect frame record";
        return false;
    }
    *out = frames->getFrame(reference);
    if (*out == nullptr) {
        error.printf("Effect frame %d refers to frame %d, which does not exist", self, reference);
        return false;
    }
    // Frame 2 may name frame 0 or 1, but not 2 or 3. The array creates all its frames before it
    // loads their records, so a later frame is found by getFrame and gets this message rather than
    // the one for a frame that does not exist.
    if (reference >= self) {
        error.printf("Effect frame %d refers to frame %d, which does not come before it", self, reference);
        return false;
    }
    return true;
}

bool readVariable(CVortexaRefFrameArray* frames, CInStream& in, CVortexaVariable** out, EVortexaVariableFamily family,
                  int self, String& error)
{
    // Cleared first so that an empty error after a failed read means the reader gave no reason,
    // and the general message is used instead.
    error.empty();
    if (frames->owner == nullptr || !frames->owner->readAndAssignVariableBinary(out, in, error)) {
        if (error.isEmpty()) {
            error = "Corrupt effect frame record";
        }
        return false;
    }
    // The compute methods cast these variables to their family's base class without a check, so a
    // wrong type has to be stopped here.
    if (getVortexaVariableFamily((*out)->getType()) != family) {
        error.printf("Effect frame %d refers to a variable of type %d", self, static_cast<int>((*out)->getType()));
        return false;
    }
    return true;
}

}  // namespace

// Both screen frames are of one class, so the second is recognised by its address. The result is
// used as a reference for getFrameInstance, which keeps separate transforms for the two.
int CVortexaRefFrame::getFrameIndex() const
{
    return this == &gVxaScreenFrame2 ? kVxaFrameRef_Screen2 : index;
}

void CVxaWorldFrame::computeXForms(float /*t*/, SVxaFrameInstance* frameInstance)
{
    frameInstance->localToWorld = kXFormIdentity;
    frameInstance->worldToLocal = kXFormIdentity;
}

void CVxaScreenFrame::computeXForms(float /*t*/, SVxaFrameInstance* frameInstance)
{
    frameInstance->localToWorld = kXFormIdentity;
    frameInstance->worldToLocal = kXFormIdentity;
    // The view comes from the frame object, not from an effect instance, so it must be set before
    // this runs and is the same for all effects that use the frame.
    frameInstance->localToWorld.setupLocalToParent(viewPosition, viewAngles);
    frameInstance->worldToLocal.setupParentToLocal(viewPosition, viewAngles);
}

void CVxaEffectFrame::computeXForms(float /*t*/, SVxaFrameInstance* frameInstance)
{
    const CEffectInstance* const instance = frameInstance->instance;
    // Without an effect the transforms stay as they were, which is identity for a newly allocated
    // instance.
    if (instance != nullptr) {
        setVxaFrameTransforms(frameInstance, instance->orientation, instance->position);
    }
}

// Position and rotation come from separate parents. With a position frame unrotated at (10,0,0)
// and an offset of (0,0,2), the origin is (10,0,2) whatever the orient frame is.
void CVxaChildFrame::computeXForms(float t, SVxaFrameInstance* frameInstance)
{
    CEffectInstance* const instance = frameInstance->instance;
    const CVector v = positionVariable != nullptr
                          ? static_cast<const CVectorBase*>(positionVariable)->get(t, instance)
                          : kZeroVector;
    const CVector origin = v * localToWorldOf(positionFrame, frameInstance);
    CMatrix rotation;
    // The parent's rotation goes first and the frame's own second; rotations do not commute, so
    // swapping them changes the result.
    matrixConcatonate(&rotation, rotationOf(localToWorldOf(orientFrame, frameInstance)),
                      orientationOf(orientVariable, t, instance));
    setVxaFrameTransforms(frameInstance, rotation, origin);
}

bool CVxaChildFrame::loadBinary(CInStream& in, String& error)
{
    // The order of these calls is the order of the fields in the stream. The chain stops at the
    // first failure, which keeps that failure's message.
    return readFrame(owner, in, &positionFrame, index, error) && readFrame(owner, in, &orientFrame, index, error) &&
           readVariable(owner, in, &positionVariable, eVortexaFamily_Vector, index, error) &&
           readVariable(owner, in, &orientVariable, eVortexaFamily_Orient, index, error);
}

bool CVxaChildFrame::dependsOnFrame(CVortexaRefFrame* frame) const
{
    for (const CVortexaRefFrame* const parent : {positionFrame, orientFrame}) {
        // Follows parents of parents: if frame 2 is built on 1 and 1 on 0, frame 2 depends on 0.
        // The test against this keeps a frame that is its own parent from recursing without end.
        if (parent == frame || (parent != nullptr && parent != this && parent->dependsOnFrame(frame))) {
            return true;
        }
    }
    return false;
}

// The new frame must be built in or come before this one in the array, as readFrame demands at
// load. Both parents are checked because they can be the same frame.
bool CVxaChildFrame::updateParentFrames(CVortexaRefFrame* oldFrame, CVortexaRefFrame* newFrame)
{
    bool changed = false;
    for (CVortexaRefFrame** parent : {&positionFrame, &orientFrame}) {
        if (*parent == oldFrame) {
            *parent = newFrame;
            changed = true;
        }
    }
    return changed;
}

void CVxaChildFrame::removeVariablePointer(CVortexaVariable* v)
{
    if (positionVariable == v) {
        // A constant of the same family replaces the removed variable, so the frame falls back to
        // no offset or no turn and the casts in computeXForms stay valid.
        positionVariable = kVortexaConstantZeroVector;
    }
    if (orientVariable == v) {
        orientVariable = kVortexaConstantZeroOrient;
    }
}

// Takes only the parent's rotation. A parent at (10,0,0) still gives a frame whose origin is the
// world origin.
void CVxaOrientFrame::computeXForms(float t, SVxaFrameInstance* frameInstance)
{
    CMatrix rotation;
    matrixConcatonate(&rotation, rotationOf(localToWorldOf(parentFrame, frameInstance)),
                      orientationOf(orientVariable, t, frameInstance->instance));
    setVxaFrameTransforms(frameInstance, rotation, kZeroVector);
}

bool CVxaOrientFrame::loadBinary(CInStream& in, String& error)
{
    if (!readFrame(owner, in, &parentFrame, index, error) ||
        !readVariable(owner, in, &orientVariable, eVortexaFamily_Orient, index, error)) {
        return false;
    }
    // The flag is the one optional field: a record without it leaves it false.
    s32 value = 0;
    // Only a known end of data skips the read. A negative result, which the array's loadBinary
    // treats as an unknown length, still tries it, and a failed read does not fail the record.
    if (bytesLeft(in) != 0 && readBinary(in, &value)) {
        flag = value != 0;
    }
    return true;
}

bool CVxaOrientFrame::dependsOnFrame(CVortexaRefFrame* frame) const
{
    return parentFrame == frame || (parentFrame != nullptr && parentFrame != this && parentFrame->dependsOnFrame(frame));
}

bool CVxaOrientFrame::updateParentFrames(CVortexaRefFrame* oldFrame, CVortexaRefFrame* newFrame)
{
    if (parentFrame != oldFrame) {
        return false;
    }
    parentFrame = newFrame;
    return true;
}

void CVxaOrientFrame::removeVariablePointer(CVortexaVariable* v)
{
    if (orientVariable == v) {
        orientVariable = kVortexaConstantZeroOrient;
    }
}

CVortexaRefFrameArray::~CVortexaRefFrameArray()
{
    clear();
}

// The array owns its frames. They point at one another without owning, so they are all deleted
// together.
void CVortexaRefFrameArray::clear()
{
    for (CVortexaRefFrame* const frame : frames) {
        delete frame;
    }
    frames.empty();
}

// The caller owns the result until it is added to the list, and must set its index before loading
// it. A type without a case ends in the same fatal call as a failed allocation, so loadBinary
// checks the type beforehand.
CVortexaRefFrame* CVortexaRefFrameArray::createNewReferenceFrame(EVxaRefFrameType type)
{
    CVortexaRefFrame* frame = nullptr;
    switch (type) {
    case eVxaRefFrame_Effect:
        frame = new CVxaEffectFrame(this);
        break;
    case eVxaRefFrame_Child:
        frame = new CVxaChildFrame(this);
        break;
    case eVxaRefFrame_Orient:
        frame = new CVxaOrientFrame(this);
        break;
    default:
        break;
    }
    if (frame == nullptr) {
        GTFO("createNewReferenceFrame() - Out of memory\n");
    }
    return frame;
}

bool CVortexaRefFrameArray::loadBinary(CInStream& in, String& error)
{
    s32 count = 0;
    if (!readBinary(in, &count)) {
        error = "Corrupt effect frame list";
        return false;
    }
    const int left = bytesLeft(in);
    // Each frame takes at least a four-byte type, so 40 bytes left allow at most 10 frames. This
    // runs before clear, so a bad count leaves the old frames in place.
    if (count < 0 || (left >= 0 && count > left / 4)) {
        error.printf("Bad effect frame count %d", count);
        return false;
    }
    clear();
    for (int i = 0; i < count; ++i) {
        s32 type = 0;
        if (owner != nullptr && !owner->mayRead(CEffectLoadObserver::eRecord_FrameType, i, &in, error)) {
            return false;
        }
        if (!readBinary(in, &type)) {
            error = "Corrupt effect frame list";
            return false;
        }
        // Files hold only the effect, child and orient kinds; any other number is a damaged file,
        // refused like a module type without a kind.
        if (type != eVxaRefFrame_Effect && type != eVxaRefFrame_Child && type != eVxaRefFrame_Orient) {
            error.printf("Bad effect frame type %d", type);
            return false;
        }
        CVortexaRefFrame* const frame = createNewReferenceFrame(static_cast<EVxaRefFrameType>(type));
        frame->setIndex(i);
        frames.add(frame);
    }
    // A second pass, since the stream holds all the types before the first record. On failure the
    // frames made so far stay in the list, where clear deletes them.
    for (CVortexaRefFrame* const frame : frames) {
        if ((owner != nullptr && !owner->mayRead(CEffectLoadObserver::eRecord_Frame, frame->getFrameIndex(), &in, error)) ||
            !frame->loadBinary(in, error)) {
            return false;
        }
    }
    return true;
}

CVortexaRefFrame* CVortexaRefFrameArray::getFrame(int reference) const
{
    switch (reference) {
    case kVxaFrameRef_Screen:
        return &gVxaScreenFrame;
    case kVxaFrameRef_World:
        return &gVxaWorldFrame;
    case kVxaFrameRef_Velocity:
        return &gVxaVelocityFrame;
    case kVxaFrameRef_FaceCamera:
        return &gVxaFaceCameraFrame;
    case kVxaFrameRef_Screen2:
        return &gVxaScreenFrame2;
    default:
        // References outside the list give null, which readFrame reports as a frame that does not
        // exist.
        return reference >= 0 && reference < frames.n() ? frames[reference] : nullptr;
    }
}

void CVortexaRefFrameArray::computeAllXForms(float t, CEffectInstance* instance)
{
    // Ascending order is what lets a frame read its parents' results from this same pass. The
    // lower of the two counts is the limit, so a frame without an instance is skipped.
    for (int i = 0; i < frames.n() && i < instance->frameInstances.count; ++i) {
        frames[i]->computeXForms(t, instance->frameInstances.instances[i]);
    }
}

int CVortexaRefFrameArray::getMemorySizeInBytes() const
{
    int total = static_cast<int>(sizeof(*this)) + frames.n() * static_cast<int>(sizeof(CVortexaRefFrame*));
    for (const CVortexaRefFrame* const frame : frames) {
        total += frame->getMemorySizeInBytes();
    }
    return total;
}

void CVortexaRefFrameArray::removeVariablePointer(CVortexaVariable* v)
{
    for (CVortexaRefFrame* const frame : frames) {
        frame->removeVariablePointer(v);
    }
}

bool SVxaFrameInstanceArray::setFrameInstanceCount(int newCount, CEffectInstance* instance)
{
    // Must come before the owner changes, because reset returns the old instances to the effect
    // that allocated them.
    reset();
    owner = instance;
    if (newCount < 0 || newCount > kMaxVxaFrames) {
        owner = nullptr;
        return false;
    }
    for (int i = 0; i < newCount; ++i) {
        void* const memory = instance->allocInstanceMemory(static_cast<int>(sizeof(SVxaFrameInstance)));
        if (memory == nullptr) {
            reset();
            return false;
        }
        instances[i] = new (memory) SVxaFrameInstance{kXFormIdentity, kXFormIdentity, nullptr};
        // Raised after each allocation so that reset frees exactly what exists: if the fourth of
        // five fails, count is 3 and three are freed.
        count = i + 1;
    }
    return true;
}

// Takes the same reference numbers as getFrame, so a new built-in frame needs a case in both.
SVxaFrameInstance* SVxaFrameInstanceArray::getFrameInstance(int reference) const
{
    switch (reference) {
    case kVxaFrameRef_Screen:
        return &gVxaScreenFrameInstance;
    case kVxaFrameRef_World:
        return &gVxaWorldFrameInstance;
    case kVxaFrameRef_Velocity:
        return &gVxaVelocityFrameInstance;
    case kVxaFrameRef_FaceCamera:
        return &gVxaFaceCameraFrameInstance;
    case kVxaFrameRef_Screen2:
        return &gVxaScreenFrameInstance2;
    default:
        return reference >= 0 && reference < count ? instances[reference] : nullptr;
    }
}

void SVxaFrameInstanceArray::reset()
{
    for (int i = 0; i < count; ++i) {
        instances[i]->localToWorld = kXFormIdentity;
        instances[i]->worldToLocal = kXFormIdentity;
        instances[i]->instance = nullptr;
        // Memory goes back to the effect it came from, so that effect has to be alive still when
        // this runs.
        if (owner != nullptr) {
            owner->freeInstanceMemory(instances[i]);
        }
        instances[i] = nullptr;
    }
    count = 0;
    owner = nullptr;
}

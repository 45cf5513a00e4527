// Placement of actors (position, orientation, bounds and frames) and the links between them: attached
// children follow their parent, resting actors are carried by their support.
#include "entity/actor.h"
#include "entity/actor_base.h"
#include "entity/actor_set_hooks.h"

#include "anim/deformable_model_instance.h"
#include "anim/skeleton.h"
#include "foundation/core/fatal.h"
#include "foundation/math/math_utils.h"
#include "foundation/math/quaternion.h"
#include "render/model_instance.h"
#include "script/talvo/talvo_virtual_machine.h"

namespace {

// Bounding boxes are never thinner than this on any axis.
constexpr float kMinBoxExtent = 0.01f;
// An axis shorter than this gives no usable direction to turn about.
constexpr float kMinAxisLength = 0.001f;

// An unchecked downcast: the code here relies on every CActorBase it handles being part of a
// CActor.
CActor* asActor(CActorBase* actor)
{
    return static_cast<CActor*>(actor);
}

bool isValidPosition(const CVector& p)
{
    for (int i = 0; i < 3; ++i) {
        // The comparison is written as a negated "inside", so a NaN coordinate, for which both
        // tests are false, is refused as well. The limits themselves are accepted.
        if (!(p[i] >= -kMaxActorCoordinate && p[i] <= kMaxActorCoordinate)) {
            return false;
        }
    }
    return true;
}

// A CXForm's rotation rows are the columns of the matching CMatrix.
CMatrix rotationOf(const CXForm& x)
{
    // Needed wherever a CXForm sets an actor's orientation; getLocalToWorld makes the opposite
    // copy.
    CMatrix m;
    for (int i = 0; i < 3; ++i) {
        m.setColumn(i, x.getRow(i));
    }
    return m;
}

// The actor's transform relative to the other actor, both taken from position and Euler angles.
CXForm relativeTransform(const CActorBase& actor, const CActorBase& frame)
{
    // Products of CXForms apply the left one first: from the actor to the world, then into the
    // other's frame. Without rotation, an actor at (5, 0, 0) and a frame at (2, 0, 0) give an
    // offset of (3, 0, 0). Multiplying that by the frame's own local-to-world gives the actor's
    // place again, which is how attached children are moved.
    CXForm localToWorld;
    localToWorld.setupLocalToParent(actor.pos, actor.orient);
    CXForm worldToFrame;
    worldToFrame.setupParentToLocal(frame.pos, frame.orient);
    return localToWorld * worldToFrame;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Orientation, bounds and moves

void CActorBase::computeDirMat()
{
    // The angles are written back just when wrapping changed them, so an orientation already in
    // range sets no net variable.
    const CEulerAngles wrapped = wrapPi(orient);
    if (wrapped != orient) {
        CNetVar_orient::setValue(*this, wrapped);
    }
    // The matrix is built from the wrapped angles, and the bounds centre after it, because that
    // centre is turned by dirMat.
    dirMat.genMatrix(orient);
    computeBoundsCenter();
}

void CActorBase::setBoundingBox(const CBoundingBox3D& box)
{
    lBoundingBox = box;
    for (int i = 0; i < 3; ++i) {
        // A thin axis is widened about its centre: min and max both 1 become 0.995 and 1.005. An
        // axis with min above max also falls under the limit and is turned into a thin, valid one.
        if (lBoundingBox.max[i] - lBoundingBox.min[i] < kMinBoxExtent) {
            const float centre = (lBoundingBox.min[i] + lBoundingBox.max[i]) * 0.5f;
            lBoundingBox.min[i] = centre - kMinBoxExtent * 0.5f;
            lBoundingBox.max[i] = centre + kMinBoxExtent * 0.5f;
        }
    }
    // Half the box's diagonal, taken after the widening: a box of 2 by 2 by 1 has a diagonal of 3
    // and a radius of 1.5.
    boundingSphereRadius = (lBoundingBox.max - lBoundingBox.min).length() * 0.5f;
    computeBoundsCenter();
}

void CActorBase::computeBoundsCenter()
{
    // The box is kept in body space, so its centre is turned and then moved to the actor. It has
    // to be recomputed after every change of pos, dirMat or the box.
    wBoundsCenter = pos + dirMat.transform((lBoundingBox.min + lBoundingBox.max) * 0.5f);
    // An actor without a node is left out of the tree; a move does not enter it.
    if (bspNode >= 0) {
        gActorSetHooks.putActorIntoBsp(asActor(this));
    }
}

CXForm CActorBase::getLocalToWorld() const
{
    CXForm localToWorld;
    localToWorld.identity();
    for (int i = 0; i < 3; ++i) {
        localToWorld.setRow(i, dirMat.getColumn(i));
    }
    localToWorld.setTranslation(pos);
    return localToWorld;
}

// The move that the warps end in. A null position keeps the place and a null matrix keeps the
// rotation. Afterwards the attached children and the actors resting on this one are told, so
// writing pos or dirMat directly would leave them behind.
void CActorBase::setPos(const CVector* position, const CMatrix* matrix)
{
    // Copies, because the resting actors need the motion from the old placement to the new one.
    const CVector oldPos = pos;
    const CMatrix oldMatrix = dirMat;
    if (position != nullptr) {
        CVector target = *position;
        if (!isValidPosition(target)) {
            // A bad position is fatal for an actor without a physics body, as it can only come
            // from a caller; the simulation may produce one for a body.
            if (getODEBody(nullptr) == nullptr) {
                GTFO("\n**WARNING**\nActor %s tried to move to invalid position %g,%g,%g actor pos %g,%g,%g\n\n", name,
                     static_cast<double>(target.x), static_cast<double>(target.y), static_cast<double>(target.z),
                     static_cast<double>(pos.x), static_cast<double>(pos.y), static_cast<double>(pos.z));
            }
            // A body flung out of the world is parked far below it, where nothing sees it.
            target = pos;
            // The actor keeps its x and z, and its y becomes -3000 + 1000 * randomUnit(), so 0.5
            // gives -2500. One that is already below -1000 stays where it is.
            if (target.y >= -1000.0f) {
                target.y = -3000.0f + 1000.0f * randomUnit();
            }
        }
        if (target != pos) {
            CNetVar_pos::setValue(*this, target);
        }
        // With a matrix to follow, the centre is left to the second half, where the new rotation
        // is in place, so it is computed once.
        if (matrix == nullptr) {
            computeBoundsCenter();
        }
    }
    if (matrix != nullptr) {
        // The given matrix is kept as it is and the angles are derived from it, not the other way
        // round.
        dirMat = *matrix;
        const CEulerAngles angles = dirMat.extractPBH();
        if (angles != orient) {
            CNetVar_orient::setValue(*this, angles);
        }
        computeBoundsCenter();
    }
    // Runs even when nothing changed, so setPos also brings the children back to their places.
    positionAttachedActors();
    notifyActorsRestingOnMeThatIMoved(oldPos, oldMatrix);
}

void CActorBase::warpTo(const CVector& position, const CMatrix& matrix)
{
    CReplicationLock lock;
    // A warp breaks the link to the support first, even if the actor then turns out to be in place
    // already. Callers that must keep the link use setPos.
    stopRestingOnActor();
    // Only the part that differs is passed on. A warp to the present placement does not reach
    // setPos, so the children are not repositioned either.
    const bool rotated = !(matrix == dirMat);
    if (position != pos) {
        setPos(&position, rotated ? &matrix : nullptr);
    } else if (rotated) {
        setPos(nullptr, &matrix);
    }
}

void CActorBase::warpToEulerAngles(const CVector& position, const CEulerAngles& angles)
{
    // A copy, because the caller may pass this actor's own orient, which setPos can change on the
    // way.
    const CEulerAngles exact = angles;
    CMatrix matrix;
    matrix.genMatrix(exact);
    warpTo(position, matrix);
    // Different angles can give the same matrix, so setPos may have stored others than those asked
    // for. If the matrix did take effect, the exact angles are put back.
    if (dirMat == matrix && orient != exact) {
        CNetVar_orient::setValue(*this, exact);
    }
}

void CActorBase::setPosEulerAngles(const CVector* position, const CEulerAngles* angles)
{
    if (angles == nullptr) {
        setPos(position, nullptr);
        return;
    }
    const CEulerAngles exact = *angles;
    CMatrix matrix;
    matrix.genMatrix(exact);
    setPos(position, &matrix);
    if (dirMat == matrix && orient != exact) {
        CNetVar_orient::setValue(*this, exact);
    }
}

void CActorBase::warpToObjectToWorld(const CXForm& objectToWorld)
{
    warpTo(objectToWorld.getTranslation(), rotationOf(objectToWorld));
}

void CActorBase::setPosObjectToWorld(const CXForm& objectToWorld)
{
    const CVector position = objectToWorld.getTranslation();
    const CMatrix matrix = rotationOf(objectToWorld);
    // Unlike the warp above, this passes both parts without comparing them and leaves a resting
    // link in place.
    setPos(&position, &matrix);
}

void CActorBase::warpToActor(CActor* destination)
{
    if (destination == nullptr) {
        TalvoVirtualMachine::nativeFunctionException("CActor::warpToActor - passed a NULL destActor",
                                                     eProcessTick_NativeFailure);
        return;
    }
    warpToEulerAngles(destination->pos, destination->orient);
}

void CActorBase::warpOnlyPosition(CVector position)
{
    // Going through the angles rather than dirMat keeps the exact values of orient across the
    // move; warpOnlyOrientation likewise passes on the present position.
    const CEulerAngles angles = orient;
    warpToEulerAngles(position, angles);
}

void CActorBase::warpOnlyOrientation(CEulerAngles angles)
{
    const CVector position = pos;
    warpToEulerAngles(position, angles);
}

void CActorBase::talvo_warpTo(CVector position, CEulerAngles angles)
{
    warpToEulerAngles(position, angles);
}

void CActorBase::talvo_applyAxisAngle(CVector axis, float angle)
{
    // A NaN length also fails this test, so such an axis leaves the actor as it is.
    if (!(axis.length() > kMinAxisLength)) {
        return;
    }
    axis.normalize();
    const CXForm rotation = quat2xform(quatRotAxis(angle, axis));
    // The transform's rows act on row vectors; rotationOf gives the matrix acting on columns.
    CMatrix turned;
    // The new turn is applied after the present orientation, so the axis is taken in world
    // directions, not in the body's.
    matrixConcatonate(&turned, rotationOf(rotation), dirMat);
    setPos(nullptr, &turned);
}

// ---------------------------------------------------------------------------------------------
// Frames

CVector CActorBase::talvo_w2i(CVector point) const
{
    // These two differ from world space by the actor's position alone: with pos at (10, 0, 0), the
    // world point (12, 0, 0) becomes (2, 0, 0). All six conversions answer a bad point with the
    // zero vector.
    return point.isOk() ? point - pos : kZeroVector;
}

CVector CActorBase::talvo_i2w(CVector point) const
{
    return point.isOk() ? point + pos : kZeroVector;
}

CVector CActorBase::talvo_b2i(CVector point) const
{
    return point.isOk() ? dirMat.transform(point) : kZeroVector;
}

CVector CActorBase::talvo_i2b(CVector point) const
{
    // The transpose of a rotation matrix is its inverse, so this undoes talvo_b2i.
    return point.isOk() ? dirMat.transformTransposed(point) : kZeroVector;
}

CVector CActorBase::talvo_b2w(CVector point) const
{
    return point.isOk() ? dirMat.transform(point) + pos : kZeroVector;
}

CVector CActorBase::talvo_w2b(CVector point) const
{
    // The reverse of talvo_b2w in the reverse order: the position comes off first, then the
    // rotation.
    return point.isOk() ? dirMat.transformTransposed(point - pos) : kZeroVector;
}

// A skinned model drawn at a scale draws its tags and bones further out: they are read where they are drawn,
// as the carry takes its hands, so a script's tag position, an actor hung on a tag and a joint put there agree.
bool CActorBase::getTagToBodyMatrix(const char* tag, CXForm* out)
{
    // A plain model's answer is final; the skinned one is asked just when there is no plain model.
    if (const CModelInstance* const model = getModelInstancePtr()) {
        return model->getTagToBodyMatrix(tag, out);
    }
    if (const CDeformableModelInstance* const skinned = getDFMInstancePtr()) {
        return skinned->getTagToOwnerMatrix(tag, out);
    }
    return false;
}

bool CActorBase::getBoneToBodyMatrix(const char* bone, CXForm* out)
{
    const CDeformableModelInstance* const skinned = getDFMInstancePtr();
    // Bones need a skinned model with its skeleton; without either, the caller gets false and out
    // is left untouched.
    if (skinned == nullptr || skinned->findSkeletonPtr() == nullptr) {
        return false;
    }
    const int index = skinned->findSkeletonPtr()->findBoneByName(bone);
    if (index < 0) {
        return false;
    }
    *out = skinned->getBoneToOwnerMatrix(index);
    return true;
}

bool CActorBase::getTagToWorldMatrix(const char* tag, CXForm* out)
{
    CXForm tagToBody;
    // The tag's frame is first in the body; multiplying by the actor's local-to-world on the right
    // carries it into the world.
    if (!getTagToBodyMatrix(tag, &tagToBody)) {
        return false;
    }
    *out = tagToBody * getLocalToWorld();
    return true;
}

CVector CActorBase::talvo_getTagPos(const char* tag)
{
    CXForm tagToWorld;
    // A missing tag gives the zero vector, so a script cannot tell it from a tag at the world's
    // origin.
    return getTagToWorldMatrix(tag, &tagToWorld) ? tagToWorld.getTranslation() : kZeroVector;
}

CEulerAngles CActorBase::talvo_getTagOrient(const char* tag)
{
    CXForm tagToWorld;
    return getTagToWorldMatrix(tag, &tagToWorld) ? tagToWorld.extractPBH_L2P() : kZeroEulerAngles;
}

// ---------------------------------------------------------------------------------------------
// Attachment

bool CActorBase::findAttachTagFrame(const char* tag, bool isBone, CXForm* out)
{
    const bool found = isBone ? getBoneToBodyMatrix(tag, out) : getTagToBodyMatrix(tag, out);
    if (found) {
        // The frame's rows end up as the child's rotation matrix through rotationOf, so the scale
        // a model is drawn at must not stay in them.
        out->noScale();
    }
    return found;
}

// Puts the child at the head of the list, so the newest comes first. The child must be detached
// beforehand: its next pointer is overwritten, which would cut the rest of an old parent's list.
void CActorBase::linkChild(CActor* child, const char* tag, bool isBone)
{
    child->attachParent = asActor(this);
    child->attachTagName = tag;
    child->attachToBone = isBone;
    child->nextAttachedActor = firstAttachedActor;
    firstAttachedActor = child;
}

// Readies the child for a new parent and refuses a link that would close a loop.
static void prepareToAttach(CActorBase* parent, CActor* child)
{
    // An actor is either attached or resting, not both; restOnActor refuses an attached one for
    // the same reason.
    child->stopRestingOnActor();
    child->detachMe();
    // Walks from the parent up to the root. If the child is met, it is an ancestor of the parent,
    // or the parent itself, and positioning the children would go round without end.
    for (const CActorBase* walk = parent; walk != nullptr; walk = walk->attachParent) {
        if (walk == child) {
            GTFO("CActorBase::attachActor - circular involving '%s' and '%s'", parent->name, child->name);
        }
    }
}

void CActorBase::attachActor(CActor* child)
{
    if (child == nullptr) {
        return;
    }
    prepareToAttach(this, child);
    linkChild(child, "", false);
    // Linking moves nothing, so the offset still records the child's present place relative to the
    // parent.
    child->attachOffset = relativeTransform(*child, *this);
    child->attachNotify();
}

void CActorBase::attachActorToTag(CActor* child, const char* tag, bool useCurrentRelativePosition, bool isBone)
{
    if (child == nullptr) {
        return;
    }
    // The tag may be the child's own tag name, which the detach below empties.
    const DynamicString tagName(tag != nullptr ? tag : "");
    prepareToAttach(this, child);
    // The offset used when the child sits right on the tag. It also stands when the tag is not
    // found: the child is linked where it is, and the parent's next move puts it at the parent's
    // origin.
    child->attachOffset.identity();
    CXForm tagToBody;
    if (findAttachTagFrame(tagName, isBone, &tagToBody)) {
        if (useCurrentRelativePosition) {
            // The child's place in the parent times the inverse of the tag's frame gives its place
            // relative to the tag, so the later product of offset, tag and parent leads back to
            // where it stands now.
            child->attachOffset = relativeTransform(*child, *this) * inverse(tagToBody);
        } else {
            CXForm localToWorld;
            localToWorld.setupLocalToParent(pos, orient);
            // The child is put on the tag before it is linked, and its own children and the actors
            // resting on it follow through setPos.
            child->setPosObjectToWorld(tagToBody * localToWorld);
        }
    }
    linkChild(child, tagName, isBone);
    child->attachNotify();
}

void CActorBase::attachToActor(CActor* parent)
{
    if (parent == nullptr) {
        detachMe();
    } else {
        parent->attachActor(asActor(this));
    }
}

void CActorBase::attachToActorTag(CActor* parent, const char* tag, bool useCurrentRelativePosition)
{
    if (parent == nullptr) {
        detachMe();
    } else {
        parent->attachActorToTag(asActor(this), tag, useCurrentRelativePosition, false);
    }
}

void CActorBase::detachMe()
{
    if (attachParent == nullptr) {
        attachTagName.empty();
        return;
    }
    CActor* const parent = attachParent;
    CActor* const self = asActor(this);
    // Told while the link is still whole, so the handler can see both sides. The next sibling is
    // read after it, in case the handler changed the list.
    parent->detachNotify(self);
    CActor* const oldNext = nextAttachedActor;
    attachParent = nullptr;
    attachTagName.empty();
    attachToBone = false;
    nextAttachedActor = nullptr;
    if (parent->firstAttachedActor == self) {
        parent->firstAttachedActor = oldNext;
        return;
    }
    CActor* walk = parent->firstAttachedActor;
    // The list is singly linked, so the child before this one has to be found from the head in
    // order to bridge the gap.
    while (walk != nullptr && walk->nextAttachedActor != self) {
        walk = walk->nextAttachedActor;
    }
    if (walk == nullptr) {
        GTFO("Attach list corruption detected detaching '%s'", name);
    }
    walk->nextAttachedActor = oldNext;
}

void CActorBase::positionAttachedActors()
{
    if (firstAttachedActor == nullptr) {
        return;
    }
    CXForm localToWorld;
    // Built once for all children, from orient rather than dirMat, the same source that
    // relativeTransform used for the offsets.
    localToWorld.setupLocalToParent(pos, orient);
    for (CActor* child = firstAttachedActor; child != nullptr;) {
        // Read before the call, because the child may detach itself in it and lose its next
        // pointer.
        CActor* const next = child->nextAttachedActor;
        child->attachParentMovedNotify(localToWorld);
        child = next;
    }
}

void CActorBase::attachParentMovedNotify(const CXForm& parentToWorld)
{
    CXForm objectToWorld = attachOffset * parentToWorld;
    CXForm tagToBody;
    // The tag is looked up at every move, so the child follows it when it shifts within the body.
    // If it cannot be found, the plain offset from the parent is used.
    if (!attachTagName.isEmpty() && attachParent != nullptr &&
        attachParent->findAttachTagFrame(attachTagName, attachToBone, &tagToBody)) {
        objectToWorld = attachOffset * tagToBody * parentToWorld;
    }
    // The warp reaches setPos on the child, which places its own children in turn, so a move runs
    // down the whole tree.
    warpToObjectToWorld(objectToWorld);
}

// ---------------------------------------------------------------------------------------------
// Resting

void CActorBase::restOnActor(CActor* support, int part)
{
    // Resting again on the present support changes nothing, so its order in that list is kept.
    if (support == nullptr || support == this || support == restingOnActor || attachParent != nullptr) {
        return;
    }
    stopRestingOnActor();
    restingOnActor = support;
    restPart = part;
    nextRestingActor = support->firstRestingActor;
    support->firstRestingActor = asActor(this);
}

void CActorBase::stopRestingOnActor()
{
    if (restingOnActor == nullptr) {
        return;
    }
    CActor* const self = asActor(this);
    // A pointer to the link itself treats the head and the later entries alike. An actor missing
    // from the list is tolerated, and its own fields are cleared all the same.
    CActor** link = &restingOnActor->firstRestingActor;
    while (*link != nullptr && *link != self) {
        link = &(*link)->nextRestingActor;
    }
    if (*link == self) {
        *link = nextRestingActor;
    }
    restingOnActor = nullptr;
    nextRestingActor = nullptr;
}

void CActorBase::stopActorsRestingOnMe()
{
    while (firstRestingActor != nullptr) {
        CActor* const resting = firstRestingActor;
        SRestingOnActorNotify message;
        message.kind = SRestingOnActorNotify::eStopResting;
        resting->restingOnActorNotify(message);
        // Called even though the handler may have done it: a second call returns at once, and
        // without it a handler that keeps the link would make this loop endless.
        resting->stopRestingOnActor();
    }
}

void CActorBase::restingOnActorNotify(SRestingOnActorNotify& message)
{
    if (message.kind == SRestingOnActorNotify::eStopResting) {
        stopRestingOnActor();
    } else if (message.kind == SRestingOnActorNotify::eSupportMoved) {
        warpTo(message.newPos, message.newMatrix);
    }
}

void CActorBase::notifyActorsRestingOnMeThatIMoved(const CVector& oldPos, const CMatrix& oldMatrix)
{
    if (firstRestingActor == nullptr) {
        return;
    }
    // Tested before the movement, so a support that may no longer be rested on drops its actors
    // even when it stood still.
    if (!restOnActorValid) {
        stopActorsRestingOnMe();
        return;
    }
    if (pos == oldPos && dirMat == oldMatrix) {
        return;
    }
    SRestingOnActorNotify message;
    message.kind = SRestingOnActorNotify::eSupportMoved;
    // The turn from the old orientation to the new one, as the transposed old matrix undoes the
    // old rotation.
    matrixConcatonate(&message.motionRotation, dirMat, transposed(oldMatrix));
    // Chosen so that the old position lands on the new one. A support at (4, 0, 0) that makes a
    // half turn about y in place gives a translation of (8, 0, 0), and an actor resting at (5, 1,
    // 0) goes to (-5, 1, 0) + (8, 0, 0) = (3, 1, 0).
    message.motionTranslation = pos - message.motionRotation.transform(oldPos);
    for (CActor* resting = firstRestingActor; resting != nullptr;) {
        // Must be read first: the warp in restingOnActorNotify ends the resting link and clears
        // nextRestingActor.
        CActor* const next = resting->nextRestingActor;
        message.newPos = message.motionRotation.transform(resting->pos) + message.motionTranslation;
        matrixConcatonate(&message.newMatrix, message.motionRotation, resting->dirMat);
        resting->restingOnActorNotify(message);
        resting = next;
    }
}

/*
 * Draws a placed model and, when asked, gives it physics shapes built from the model's collision
 * parts. Control starts in setup, which caches the model, has createGeoms fill the geoms array and
 * updateGeoms place the shapes, and only then marks the prop collidable. After that setPos and
 * onEnabled keep the shapes in step with the actor. The prop owns the shapes, and entry i of geoms
 * belongs to model part getMeshPartCount() + i. Drawing is a separate path that reads the fade,
 * propFlags and sort settings and leaves the shapes alone.
 */
#include "entity/prop.h"

#include "collision/collision_info.h"
#include "foundation/core/fatal.h"
#include "foundation/math/bounding_box.h"
#include "foundation/math/math_utils.h"
#include "foundation/math/xform.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/string_utils.h"
#include "physics/geom_container.h"
#include "render/base_view.h"
#include "render/display_list.h"
#include "render/model.h"
#include "render/render_context.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"

int CProp::fileVersion = 1;
CEntityClassType CProp::registryEntry("CProp", &CProp::CreateFunc, &CProp::fileVersion, 1, &CActor::registryEntry,
                                      sizeof(CProp));

namespace {

const float kMinPartExtent = 0.05f;
const int kPropShapeCategoryBits = 0x1;
const int kPropShapeCollideBits = 0x10D6;
// Sort biases beyond this are taken for unset values.
const float kMaxSortBias = 1000000.0f;

// The frame holds the int result at 0, the object at 4, the string at 8 and the bool at 12. With a
// null object the result slot is left unwritten.
void CProp_enablePartsByNamePattern_proxy(void* frame)
{
    CProp* const prop = frameObjectOrException<CProp>(frame, 4, "CProp::enablePartsByNamePattern - called on NULL object");
    if (prop != nullptr) {
        setFrameInt(frame, 0, prop->modelInstance.enablePartsByNamePattern(frameText(frame, 8), frameBool(frame, 12)));
    }
}

// The suffix may stand anywhere in the name and in either case, so "leg_cylinder02" is a cylinder.
// The tests run in order and the first match wins: a name holding both _SPHERE and _BOX becomes a
// box.
EGeomType shapeFromPartName(const char* name)
{
    if (stristr(name, "_BOX") != nullptr || stristr(name, ".BOX") != nullptr) {
        return eGeomBox;
    }
    if (stristr(name, "_SPHERE") != nullptr || stristr(name, ".SPHERE") != nullptr) {
        return eGeomSphere;
    }
    if (stristr(name, "_CYLINDER") != nullptr || stristr(name, ".CYLINDER") != nullptr) {
        return eGeomCylinder;
    }
    if (stristr(name, "_CAPSULE") != nullptr || stristr(name, ".CAPSULE") != nullptr) {
        return eGeomCapsule;
    }
    return eGeomBox;
}

// The matrix keeps its axes in columns and the transform keeps them in rows, so the copy
// transposes. updateGeoms makes the opposite copy when it hands a rotation to a shape.
CXForm xformFrom(const CMatrix& rotation, const CVector& position)
{
    CXForm x;
    for (int axis = 0; axis < 3; ++axis) {
        x.setRow(axis, rotation.getColumn(axis));
    }
    x.setTranslation(position);
    return x;
}

}  // namespace

// An axis from 0 to 0.01 lacks 0.04, so each end moves by 0.02 and the result runs from -0.02 to
// 0.03. An axis whose ends are swapped has a negative extent and comes out the right way round.
void fixBoundingBox(CBoundingBox3D& box)
{
    // Indexing from x reaches y and z, which relies on the three floats lying next to each other
    // in the vector.
    float* const lo = &box.min.x;
    float* const hi = &box.max.x;
    for (int axis = 0; axis < 3; ++axis) {
        const float extent = hi[axis] - lo[axis];
        if (extent >= kMinPartExtent) {
            continue;
        }
        const float half = (kMinPartExtent - extent) * 0.5f;
        lo[axis] -= half;
        hi[axis] += half;
        // In floats the widened extent can still come out a hair short of the minimum, which the
        // physics layer refuses: step the ends out until it holds.
        while (hi[axis] - lo[axis] < kMinPartExtent) {
            // Far from the origin the widening can vanish in rounding: near 1,000,000 floats lie
            // 0.0625 apart, so adding 0.025 changes nothing, while one step on each side gives
            // 0.125.
            lo[axis] = nextafterf(lo[axis], -1e30f);
            hi[axis] = nextafterf(hi[axis], 1e30f);
        }
    }
}

CProp::CProp() : useCollisionParts(false), bCustomRimLightEnabled(false), propFlags(0)
{
    modelInstance.setModelName("placeholder.smf");
}

// The array holds plain pointers, so the shapes have to be deleted by hand.
CProp::~CProp()
{
    destroyGeoms();
}

CEntity* CProp::CreateFunc()
{
    return new CProp;
}

// Null entries are harmless to delete, which createGeoms relies on when it gives up halfway.
// Emptying the array afterwards leaves no stale pointers for a later setup or the destructor.
void CProp::destroyGeoms()
{
    for (int i = 0; i < geoms.n(); ++i) {
        delete geoms[i];
    }
    geoms.empty();
}

// May run again on the same prop: the old shapes go first, since a new model can have a different
// number of parts.
bool CProp::setup(String& error, CStrList& warnings)
{
    destroyGeoms();
    if (!CActor::setup(error, warnings)) {
        return false;
    }
    if (!modelInstance.cache(error, warnings, true)) {
        return false;
    }
    // Not collidable until its shapes are built.
    flags = kActorFlagDrawn | kActorFlagWantsProcessing;
    // The box comes from the model, so this has to wait until the cache call has succeeded.
    setBoundingBox(modelInstance.getBoundingBox());
    if (!useCollisionParts) {
        return true;
    }
    if (!createGeoms(error, warnings)) {
        // With the flag cleared, setPos, onEnabled and collideWithMe treat the prop as one without
        // shapes.
        useCollisionParts = false;
        return false;
    }
    // New shapes have no place in the world yet, so they are positioned before the prop becomes
    // collidable. The version in this class returns true; only an override can fail here.
    if (!updateGeoms()) {
        error = "Cannot update collision geoms for prop.";
        return false;
    }
    flags |= kActorFlagCollidable;
    return true;
}

bool CProp::createGeoms(String& error, CStrList& warnings)
{
    const int parts = modelInstance.getModelPtr()->getCollisionPartCount();
    if (parts < 1) {
        error = "Model for CProp does not have any collision parts.";
        return false;
    }
    geoms.n(parts);
    // Cleared up front so that a failure at part 2 of 5 lets destroyGeoms delete entries 0 and 1
    // and pass over the rest.
    for (int i = 0; i < parts; ++i) {
        geoms[i] = nullptr;
    }
    for (int i = 0; i < parts; ++i) {
        geoms[i] = addCollisionGeom(i, error, warnings);
        if (geoms[i] == nullptr) {
            // Shapes already built would stay in the world, unplaced and never moved again.
            destroyGeoms();
            return false;
        }
    }
    return true;
}

// The caller takes ownership of the returned shape. A negative index gives null and leaves error
// untouched.
CGeomContainer* CProp::addCollisionGeom(int index, String& error, CStrList& /*warnings*/)
{
    if (index < 0) {
        return nullptr;
    }
    const CModel* const model = modelInstance.getModelPtr();
    // Collision parts are numbered after the mesh parts: with 3 mesh parts, collision part 0 is
    // model part 3.
    const int part = model->getMeshPartCount() + index;
    const char* const partName = model->getPartName(part);
    const EGeomType shape = shapeFromPartName(partName);
    // A copy, so the widening does not alter the model's own box.
    CBoundingBox3D box = model->getPartBoundingBox(part);
    fixBoundingBox(box);
    CGeomContainer* const container = new CGeomContainer;
    if (container == nullptr) {
        GTFO("CProp::addCollisionGeom - Out of memory");
    }
    char message[kGeomErrorSize] = "";
    CVector centre;
    if (!container->setup(static_cast<CModel*>(nullptr), nullptr, 0.0f, shape, box, kPropShapeCategoryBits,
                          kPropShapeCollideBits, &centre, message)) {
        // The caller sees only null on a refusal, so the container has to be released here.
        delete container;
        error.printf("CProp::addCollisionGeom: %s - adding part: %ss", message, partName);
        return nullptr;
    }
    container->setActor(this);
    return container;
}

bool CProp::updateGeoms()
{
    const CModel* const model = modelInstance.getModelPtr();
    const CXForm actorToWorld = getLocalToWorld();
    for (int i = 0; i < geoms.n(); ++i) {
        if (geoms[i] == nullptr) {
            continue;
        }
        const int part = model->getMeshPartCount() + i;
        // The left factor applies first: a point goes from the part to the model in its current
        // frame, then with the actor into the world.
        const CXForm partToWorld = model->getPartToWorldMatrix(part, modelInstance.getCurrentFrame()) * actorToWorld;
        const CBoundingBox3D& box = model->getPartBoundingBox(part);
        // A shape sits at the middle of its part's box, not at the part's origin: a box from -1 to
        // 3 on x puts it 1 along that axis. The unwidened box serves, because fixBoundingBox keeps
        // the middle where it was.
        geoms[i]->setPosition(((box.min + box.max) * 0.5f) * partToWorld);
        CMatrix rotation;
        for (int axis = 0; axis < 3; ++axis) {
            rotation.setColumn(axis, partToWorld.getRow(axis));
        }
        geoms[i]->setRotation(rotation);
    }
    return true;
}

void CProp::setPos(const CVector* position, const CMatrix* matrix)
{
    // The base has to move the actor first, since updateGeoms reads the resulting transform.
    // Before any shapes exist the loop there has nothing to place.
    CActorBase::setPos(position, matrix);
    if (useCollisionParts) {
        updateGeoms();
    }
}

void CProp::onEnabled(bool on)
{
    CActor::onEnabled(on);
    if (!useCollisionParts) {
        return;
    }
    for (int i = 0; i < geoms.n(); ++i) {
        if (geoms[i] == nullptr) {
            continue;
        }
        if (on) {
            geoms[i]->enable();
        } else {
            geoms[i]->disable();
        }
    }
}

// The physics shapes in geoms take no part in these queries; the model instance is tested
// directly.
bool CProp::collideWithMe(CCollisionInfo& query)
{
    if (useCollisionParts) {
        return collideWithMyModelCollisionMeshes(query, modelInstance);
    }
    return CActorBase::collideWithMe(query);
}

void CProp::process(float dt)
{
    updateAlpha(dt);
}

void CProp::prepareRender(bool visible)
{
    modelInstance.prepareRender(visible);
}

void CProp::setMipDemand(EMipDemand demand)
{
    modelInstance.setMipDemand(static_cast<float>(demand));
}

bool CProp::addToDisplayList(CDisplayList& list)
{
    return addPropToDisplayList(list) != nullptr;
}

CDisplayListNode* CProp::addPropToDisplayList(CDisplayList& list)
{
    // Has to return before list.instance is called, because the matching decrement stands at the
    // end of the function.
    if (!g_DrawStatics || mCurrentAlpha <= 0.0f || !gRenderProps) {
        return nullptr;
    }
    s32 nodeFlags = modelInstance.getDisplayListFlags();
    // Without the keep flag the prop casts no shadow. With it, an opaque model is made to cast,
    // and any other keeps what the model itself asked for.
    if ((propFlags & kFlagKeepShadow) == 0) {
        nodeFlags &= ~CDisplayListNode::kFlagShadowCaster;
    } else if ((nodeFlags & CDisplayListNode::kFlagOpaque) != 0) {
        nodeFlags |= CDisplayListNode::kFlagShadowCaster;
    }

    CMatrix rotation = dirMat;
    // Heading and pitch are replaced separately: with only the heading flag set, the pitch stays
    // the actor's own. Bank comes from the camera direction in either case. Without a view the
    // actor's matrix is used as it is.
    if ((propFlags & (kFlagFaceCameraHeading | kFlagFaceCameraPitch)) != 0 && list.ownerView != nullptr) {
        const CEulerAngles toCamera = delta2Orient(list.ownerView->viewPosition - pos);
        const float heading = (propFlags & kFlagFaceCameraHeading) != 0 ? toCamera.heading : orient.heading;
        const float pitch = (propFlags & kFlagFaceCameraPitch) != 0 ? toCamera.pitch : orient.pitch;
        rotation.genMatrix(CEulerAngles(pitch, heading, toCamera.bank));
    }
    list.instance(xformFrom(rotation, pos));

    CDisplayListNode* node = nullptr;
    if ((list.checkBox(lBoundingBox, nodeFlags) & CDisplayListNode::kKeepMask) != 0) {
        const SModelRenderOptions options;
        node = modelInstance.addToDisplayListNoTrivialReject(list, nodeFlags, options);
    }
    if (node != nullptr) {
        setAlphaFade(node);
        node->customAmbientEnabled = isCustomAmbientEnabled();
        node->customAmbientSecond = bCustomRimLightEnabled;
        node->customAmbient[0] = getCustomAmbientRed();
        node->customAmbient[1] = getCustomAmbientGreen();
        node->customAmbient[2] = getCustomAmbientBlue();
        if (useAlphaBias) {
            // An out-of-range bias, say 2,000,000, leaves the node's own value in place, and so
            // does a NaN, which fails both comparisons.
            if (alphaSortBias >= -kMaxSortBias && alphaSortBias <= kMaxSortBias) {
                node->sortBias = alphaSortBias;
            }
            if (alphaSortRadius > 0.0f) {
                node->radius = alphaSortRadius;
            }
        }
        node->flags |= CDisplayListNode::kFlagCustomAmbient;
        if (bCustomRimLightEnabled) {
            node->flags |= CDisplayListNode::kFlagCustomAmbientSecond;
        }
    }
    // Balances list.instance above, and so has to run for a culled prop as well.
    --list.instanceDepth;
    return node;
}

void CProp::initClass(CEntityClassTypeRegistry* registry)
{
    registryEntry.registerAndInherit(registry);
    // Each entry gives a member's offset and byte size, so changing a member's type means changing
    // its entry here too.
    registryEntry.add(CEntityProperty::eType_CModelInstance, "Model", "modelInstance",
                      ENTITY_MEMBER_OFFSET(CProp, modelInstance), true, sizeof(CModelInstance));
    registryEntry.add(CEntityProperty::eType_bool, "Use collision parts", "useCollisionParts",
                      ENTITY_MEMBER_OFFSET(CProp, useCollisionParts), true, 1);
    registryEntry.add(CEntityProperty::eType_bool, "Custom Rim Light Enabled", "bCustomRimLightEnabled",
                      ENTITY_MEMBER_OFFSET(CProp, bCustomRimLightEnabled), true, 1);
    registryEntry.add(CEntityProperty::eType_unsigned, "Flags", "propFlags", ENTITY_MEMBER_OFFSET(CProp, propFlags),
                      true, 4);
    TalvoVirtualMachine::exportClass("CProp", "CActor", -1);
    TalvoVirtualMachine::exportNativeFunction("CProp", "int enablePartsByNamePattern(string namePattern, bool status)",
                                              CProp_enablePartsByNamePattern_proxy);
}

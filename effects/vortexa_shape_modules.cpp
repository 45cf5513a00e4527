/*
 * Tests whether a world point lies in a shape carried by an effect module, or in a region's union
 * of such shapes. CShapeModule brings the point into its own frame and leaves the test to the
 * shape it owns and deletes. CVortexaRegion asks its shape children in turn and stops at the first
 * hit.
 */
#include "effects/vortexa_shape_modules.h"

#include "effects/vortexa_effect.h"
#include "effects/vortexa_ref_frames.h"
#include "foundation/math/xform.h"

CShapeModule::CShapeModule(CVortexaShape* owned) : ownedShape(owned)
{
    moduleFlags |= kVortexaModuleFlag_Region;
}

CShapeModule::~CShapeModule()
{
    delete ownedShape;
    ownedShape = nullptr;
}

int CShapeModule::getMemorySizeInBytes() const
{
    return static_cast<int>(sizeof(*this)) + ownedShape->getMemorySizeInBytes();
}

bool CShapeModule::loadBinary(CInStream& in, String& error)
{
    return CVortexaModule::loadBinary(in, error) && ownedShape->loadBinary(in, error);
}

bool CShapeModule::containsPoint(CEffectInstance* instance, const CVector& worldPoint)
{
    const SVxaFrameInstance* const frameInstance = instance != nullptr ? instance->getFrameInstance(this) : nullptr;
    // Without an instance or a transform pair the point is tested unchanged, as if already in
    // shape space.
    const CVector local = frameInstance != nullptr ? worldPoint * frameInstance->worldToLocal : worldPoint;
    return ownedShape->containsPoint(local);
}

CVortexaRegion::CVortexaRegion()
{
    moduleFlags |= kVortexaModuleFlag_Region;
}

bool CVortexaRegion::containsPoint(CEffectInstance* instance, const CVector& worldPoint)
{
    for (int i = 0; i < getChildCount(); ++i) {
        CVortexaModule* const child = getChild(i);
        // The cast below rests on this number, so the shape types must stay consecutive.
        const int type = child->getType();
        if (type >= eVortexaModule_SphereShape && type <= eVortexaModule_ConeShape &&
            static_cast<CShapeModule*>(child)->containsPoint(instance, worldPoint)) {
            return true;
        }
    }
    return false;
}

/*
 * Implements a placed marker that holds one vector, which levels set as a property and scripts
 * read and write. The script proxies find the object in the call frame and pass the vector between
 * the frame and the accessors, while setup switches off what a marker has no use for.
 */
#include "entity/waypoint.h"

#include "foundation/math/bounding_box.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"

int CWayPoint::fileVersion = 3;
CEntityClassType CWayPoint::registryEntry("CWayPoint", &CWayPoint::CreateFunc, &CWayPoint::fileVersion, 3,
                                          &CActor::registryEntry, sizeof(CWayPoint));

namespace {

// The returned vector fills bytes 0 to 11 of the frame, so the object follows at 12. The setter
// returns nothing: there the object is at 0 and the argument at 4.
void CWayPoint_getSplineOrient_proxy(void* frame)
{
    const CWayPoint* const point =
        frameObjectOrException<CWayPoint>(frame, 12, "CWayPoint::getSplineOrient - called on NULL object");
    if (point != nullptr) {
        setFrameVector(frame, 0, point->getSplineOrient());
    }
}

void CWayPoint_setSplineOrient_proxy(void* frame)
{
    CWayPoint* const point =
        frameObjectOrException<CWayPoint>(frame, 0, "CWayPoint::setSplineOrient - called on NULL object");
    if (point != nullptr) {
        point->setSplineOrient(frameVector(frame, 4));
    }
}

}  // namespace

CWayPoint::CWayPoint() : splineOrient(0.0f, 0.0f, 0.0f)
{
}

CWayPoint::~CWayPoint()
{
}

CEntity* CWayPoint::CreateFunc()
{
    return new CWayPoint;
}

bool CWayPoint::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings)) {
        return false;
    }
    // Cleared after the base set-up, so that flags it may have raised do not survive.
    flags &= ~(kActorFlagDrawn | kActorFlagCollidable | kActorFlagWantsProcessing);
    setBoundingBox(CBoundingBox3D(CVector(-0.5f, 0.0f, -0.5f), CVector(0.5f, 1.0f, 0.5f)));
    return true;
}

void CWayPoint::initClass(CEntityClassTypeRegistry* registry)
{
    registryEntry.registerAndInherit(registry);
    registryEntry.add(CEntityProperty::eType_CVector, "SplineOrient", "splineOrient",
                      ENTITY_MEMBER_OFFSET(CWayPoint, splineOrient), true, 12);
    TalvoVirtualMachine::exportClass("CWayPoint", "CActor", -1);
    TalvoVirtualMachine::exportNativeFunction("CWayPoint", "vector getSplineOrient()", CWayPoint_getSplineOrient_proxy);
    TalvoVirtualMachine::exportNativeFunction("CWayPoint", "void setSplineOrient(vector orient)",
                                              CWayPoint_setSplineOrient_proxy);
}

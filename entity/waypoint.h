// An invisible placed marker: a control point of scripted spline moves, carrying the spline's
// orientation vector at that point.
#pragma once

#include "entity/actor.h"
#include "foundation/math/vector.h"

class CWayPoint : public CActor {
public:
    CWayPoint();
    ~CWayPoint() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    // Neither drawn, collidable nor processed; a one-foot box standing on the origin.
    bool setup(String& error, CStrList& warnings) override;

    const CVector& getSplineOrient() const { return splineOrient; }
    void setSplineOrient(const CVector& orient) { splineOrient = orient; }

    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
    static int fileVersion;

    CVector splineOrient;
};

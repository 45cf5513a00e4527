#include "physics/physics.h"

#include "collision/collision_info.h"
#include "physics/body.h"
#include "physics/kernel_math.h"

#include <cmath>

dxGeom* odeSetID = nullptr;

namespace {

constexpr float kFarCoordinate = 999999.0f;

CPhysics sPhysics;

}  // namespace

CPhysics* gPhysics = &sPhysics;

CPhysics::CPhysics()
    : mainWorld(nullptr),
      mainSpace(nullptr),
      mainContactGroup(nullptr),
      setWorld(nullptr),
      setSpace(nullptr),
      setContactGroup(nullptr),
      movedCount(0),
      simRate(0.0f),
      accumulator(0.0f)
{
    wakeList.count = 0;
    jointedList.count = 0;
    for (int i = 0; i < SPhysicsGeomList::kCapacity; ++i) {
        wakeList.geoms[i] = nullptr;
        jointedList.geoms[i] = nullptr;
    }
}

float computeInvEffectiveMass(const dxBody* body, const SCollisionResult& result)
{
    const CVector& n = result.normal;
    const CVector& p = result.point;
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) {
        return body->invMass;
    }
    if (!n.isNormalized()) {
        return 1.0f;
    }
    if (fabsf(p.x) >= kFarCoordinate || fabsf(p.y) >= kFarCoordinate || fabsf(p.z) >= kFarCoordinate) {
        return body->invMass;
    }
    const float r[3] = {p.x - body->position[0], p.y - body->position[1], p.z - body->position[2]};
    const float normal[3] = {n.x, n.y, n.z};
    float c[3];
    dCROSS(c, r, normal);
    float bodyFrame[3];
    dMULTIPLY1_331(bodyFrame, body->rotation, c);
    float turned[3];
    dMULTIPLY0_331(turned, body->invInertia, bodyFrame);
    float w[3];
    dMULTIPLY0_331(w, body->rotation, turned);
    float wr[3];
    dCROSS(wr, w, r);
    return body->invMass + dDOT(normal, wr);
}

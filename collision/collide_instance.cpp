// Setting up rays and spheres, carrying a query into a local frame and its hits back, and the solid
// box test the actors' bounding boxes answer with.
#include "collision/collision_info.h"

#include "foundation/core/fatal.h"
#include "foundation/math/matrix.h"

namespace {

constexpr float kDefaultMaxT = CCollisionInfo::kDefaultMaxT;
constexpr float kSphereBoxMargin = 0.05f;
constexpr float kTimeAgreement = 1.0e-5f;

CVector outOfFrame(const CVector& local, const CVector& P, const CMatrix& R)
{
    return R.transform(local) + P;
}

// Grows the box around the centre by the margin and the radius on every side.
void sphereBox(CBoundingBox3D& box, const CVector& centre, float radius)
{
    const float grow = kSphereBoxMargin + radius;
    box.min = centre - CVector(grow, grow, grow);
    box.max = centre + CVector(grow, grow, grow);
}

}  // namespace

void CCollisionInfo::setupRay(const CVector& start, const CVector& end)
{
    setPrimitiveType(kPrimRay);
    const float startPoint[3] = {start.x, start.y, start.z};
    const float endPoint[3] = {end.x, end.y, end.z};
    ray.setup(startPoint, endPoint);
    isRay = true;
    sweptBox.setEmpty();
    sweptBox.add(start);
    sweptBox.add(end);
    minT = 0.0f;
    updateIntersectT(kDefaultMaxT);
}

void CCollisionInfo::setupSphere(const CVector& centre, float radius)
{
    setPrimitiveType(kPrimSphere);
    const float centrePoint[3] = {centre.x, centre.y, centre.z};
    sphere.setup(centrePoint, radius);
    sphereBox(sweptBox, centre, radius);
    minT = -radius;
    updateIntersectT(kDefaultMaxT * radius * radius);
}

void CCollisionInfo::instance(const CVector& P, const CMatrix& R, CCollisionInfo* out) const
{
    out->copyCommon(*this);
    if (out->resultCapacity < resultCapacity) {
        SCollisionResult* const list = new SCollisionResult[static_cast<size_t>(resultCapacity)];
        if (list == nullptr) {
            gtfoSourceFile = "collide_main";
            reallyGTFO("CCollision::instance= - Out of memory");
        }
        out->setResultList(list, 0, resultCapacity);
        out->ownsResultList = true;
    }
    switch (primitiveType) {
    case kPrimRay:
        out->ray.instance(ray, P, R);
        break;
    case kPrimSphere:
    case kPrimGatherTris:
    case kPrimKernelSphere:
        out->sphere.instance(sphere, P, R);
        sphereBox(out->sweptBox, out->sphere.centre, out->sphere.radius);
        break;
    default:
        // The other primitives are carried into local frames as their tests arrive.
        break;
    }
}

void CCollisionInfo::instanceRestore(const CVector& P, const CMatrix& R, const CCollisionInfo& local)
{
    const float localMaxT = local.maxT;
    if (localMaxT - kTimeAgreement > maxT) {
        return;
    }
    if (localMaxT + kTimeAgreement < maxT) {
        updateIntersectT(localMaxT);
    }
    for (int i = 0; i < local.resultCount; ++i) {
        SCollisionResult* const result = nextResult();
        if (result == nullptr) {
            return;
        }
        *result = local.resultList[i];
        result->point = outOfFrame(result->point, P, R);
        result->normal = R.transform(result->normal);
        if (result->hitTri != nullptr) {
            for (int k = 0; k < 3; ++k) {
                result->triCopy.setVertex(k, outOfFrame(result->triCopy.vertex(k), P, R));
            }
            result->triCopy.computeNormal();
        }
    }
}

bool CCollisionInfo::intersectBox(const CBoundingBox3D& box)
{
    CVector point;
    CVector normal(0.0f, 0.0f, 0.0f);
    float t = 0.0f;
    switch (primitiveType) {
    case kPrimRay: {
        t = box.rayIntersect(ray.start, ray.delta, &normal);
        if (!(t >= 0.0f && t <= 1.0f && t < maxT)) {
            return false;
        }
        point = ray.start + ray.delta * t;
        break;
    }
    case kPrimSphere: {
        const CVector& centre = sphere.centre;
        point = CVector(centre.x < box.min.x ? box.min.x : (centre.x > box.max.x ? box.max.x : centre.x),
                        centre.y < box.min.y ? box.min.y : (centre.y > box.max.y ? box.max.y : centre.y),
                        centre.z < box.min.z ? box.min.z : (centre.z > box.max.z ? box.max.z : centre.z));
        t = (point - centre).lengthSq();
        if (t > maxT) {
            return false;
        }
        if (point.x == box.min.x) {
            normal.x = -1.0f;
        } else if (point.x == box.max.x) {
            normal.x = 1.0f;
        } else if (point.z == box.min.z) {
            normal.z = -1.0f;
        } else if (point.z == box.max.z) {
            normal.z = 1.0f;
        } else {
            normal.y = point.y == box.min.y ? -1.0f : 1.0f;
        }
        break;
    }
    default:
        return false;
    }
    updateIntersectT(t);
    SCollisionResult* const result = nextResult();
    if (result == nullptr) {
        reallyGTFO("Invalid interesection point.\n");
    }
    static_cast<SCollisionContext&>(*result) = context;
    result->point = point;
    result->normal = normal;
    result->t = t;
    return true;
}

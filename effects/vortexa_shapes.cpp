/*
 * Draws random points and normals from shapes centred on the origin, tests points against the
 * solid ones, and reads shape records. The surface flag picks a shell instead of the filled
 * interior, and thickness spreads that shell for sphere, box, cylinder and disk. Cylinder, disk
 * and cone have z as their axis, while a hemisphere keeps the half with y at or above zero.
 * Cylinder and cone derive getPoint from getPointAndNormal; the box and the ellipsoid go the other
 * way. Loaders read the base record first, and a failed load leaves the fields already read
 * changed.
 */
#include "effects/vortexa_shapes.h"

#include "foundation/core/fatal.h"
#include "foundation/math/byte_order.h"
#include "foundation/math/math_utils.h"
#include "foundation/strings/engine_string.h"

#include <cmath>

namespace {

// A difference such as 1 - z * z that rounds to just below zero gives 0 here instead of NaN.
float rootOrZero(float x)
{
    return x > 0.0f ? mathSqrt(x) : 0.0f;
}

// A unit direction from z = s, then theta = 2 pi u.
CVector randomUnitDirection()
{
    return vxaRandomDirectionVector();
}

// A zero vector has no direction, so the fallback replaces a division by its length.
CVector normalisedOr(const CVector& v, const CVector& fallback)
{
    const float length = v.length();
    return length > 0.0f ? v * (1.0f / length) : fallback;
}

// Truth values take a whole s32 in the record, and any non-zero value counts as true. On failure
// the output keeps its old value.
bool readTruth(CInStream& in, bool* out)
{
    s32 value = 0;
    if (!readBinary(in, &value)) {
        return false;
    }
    *out = value != 0;
    return true;
}

// Returns false so that a loader can set the reason and fail in a single return.
bool shortRecord(String& error)
{
    error = "Corrupt effect shape record";
    return false;
}

// The circular cylinder's sample, which a cone with equal radii or no height also takes.
void circularCylinderSample(float radius, float height, float thickness, bool surface, CVector* point,
                            CVector* normal)
{
    const float theta = kPi * (2.0f * randomUnit());
    const float cx = mathSin(theta);
    const float cy = mathCos(theta);
    // The shell spans half the thickness to either side of the radius. Inside, the root keeps
    // density even by area: a draw of 0.25 gives half the radius, and that inner circle holds a
    // quarter of the area.
    const float r = surface ? radius + thickness * (randomUnit() - 0.5f) : radius * mathSqrt(randomUnit());
    const float z = height * (randomUnit() - 0.5f);
    *point = CVector(cx * r, cy * r, z);
    if (normal != nullptr) {
        *normal = CVector(cx, cy, 0.0f);
    }
}

}  // namespace

CVector vxaRandomDirectionVector()
{
    // Slabs of equal height cut equal areas from a sphere, so an even z with an even angle favours
    // no direction. For z = 0.6 the circle's radius a is 0.8.
    const float z = randomSigned();
    const float theta = kTwoPi * randomUnit();
    const float a = rootOrZero(1.0f - z * z);
    return CVector(a * mathCos(theta), a * mathSin(theta), z);
}

CVector vxaRandomPointInUnitSphere()
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // The unit sphere fills about 52% of the cube the triples come from, so eleven misses in a row
    // happen roughly once in 3500 calls. The limit bounds the cost of a call.
    for (int attempt = 0; attempt < 11; ++attempt) {
        x = randomSigned();
        y = randomSigned();
        z = randomSigned();
        if (x * x + y * y + z * z <= 1.0f) {
            return CVector(x, y, z);
        }
    }
    // Rejection rarely fails eleven times; the last triple then places a point by angle and depth.
    const float a = rootOrZero(1.0f - x * x);
    // The failed triple is reused without new draws: x becomes the height on the unit sphere, and
    // y from -1 to 1 becomes an angle from 0 to 2 pi.
    const float theta = kPi * y + kPi;
    // Scales the direction inwards, so the point stays in the sphere: z = -1 gives k = 1, on the
    // surface, and z = 1 gives 0, the centre.
    const float k = 1.0f - rootOrZero(0.5f * z + 0.5f);
    return CVector(k * a * mathCos(theta), k * a * mathSin(theta), k * x);
}

// The caller owns the new shape. An unknown type is a fatal error, not a null result.
CVortexaShape* CVortexaShape::createNewShape(int type)
{
    switch (type) {
    case eVortexaShape_InfiniteVolume:
        return new CVortexaInfiniteVolume;
    case eVortexaShape_Point:
        return new CVortexaPoint;
    case eVortexaShape_Sphere:
        return new CVortexaSphere;
    case eVortexaShape_Box:
        return new CVortexaBox;
    case eVortexaShape_Cylinder:
        return new CVortexaCylinder;
    case eVortexaShape_Disk:
        return new CVortexaDisk;
    case eVortexaShape_Cone:
        return new CVortexaCone;
    default:
        GTFO("Unknown Vortexa shape type");
    }
}

// Shapes that don't override this give the origin with a random direction as normal.
void CVortexaShape::getPointAndNormal(CVector* point, CVector* normal) const
{
    *point = kZeroVector;
    *normal = randomUnitDirection();
}

bool CVortexaShape::loadBinary(CInStream& in, String& error)
{
    if (!readTruth(in, &surface) || !readBinary(in, &thickness)) {
        return shortRecord(error);
    }
    return true;
}

// ---- Sphere

CVector CVortexaSphere::getPoint() const
{
    CVector p;
    if (ellipsoid) {
        if (surface) {
            // One offset serves all three radii. It runs a full thickness either way, so radius 10
            // with thickness 1 gives 9 to 11, where the circular cylinder's shell would give 9.5
            // to 10.5.
            const float d = thickness * randomSigned();
            const CVector e = randomUnitDirection();
            p = CVector(e.x * (radiusX + d), e.y * (radiusY + d), e.z * (radiusZ + d));
        } else {
            // Stretching evenly spread points along the axes keeps them evenly spread in the
            // ellipsoid.
            const CVector q = vxaRandomPointInUnitSphere();
            p = CVector(q.x * radiusX, q.y * radiusY, q.z * radiusZ);
        }
    } else if (surface) {
        const float r = radiusX + thickness * randomSigned();
        p = randomUnitDirection() * r;
    } else {
        p = vxaRandomPointInUnitSphere() * radiusX;
    }
    // Mirroring the lower half upwards needs no redraw and keeps the density even.
    if (hemisphere) {
        p.y = fabsf(p.y);
    }
    return p;
}

void CVortexaSphere::getPointAndNormal(CVector* point, CVector* normal) const
{
    const CVector up(0.0f, 1.0f, 0.0f);
    if (ellipsoid) {
        *point = getPoint();
        // The normal is the gradient of the ellipsoid's equation, not the direction from the
        // centre. With radii 2, 1, 1 the point (1.2, 0.8, 0) gives (0.3, 0.8, 0) before
        // normalising. getPoint has already folded a hemisphere.
        const CVector& p = *point;
        *normal = normalisedOr(
            CVector(p.x / (radiusX * radiusX), p.y / (radiusY * radiusY), p.z / (radiusZ * radiusZ)), up);
        return;
    }
    if (surface) {
        // The direction is drawn here rather than through getPoint because the normal needs it
        // too; folding it first keeps point and normal in agreement.
        CVector e = randomUnitDirection();
        if (hemisphere) {
            e.y = fabsf(e.y);
        }
        const float r = radiusX + thickness * randomSigned();
        *point = e * r;
        *normal = e;
        return;
    }
    CVector q = vxaRandomPointInUnitSphere();
    if (hemisphere) {
        q.y = fabsf(q.y);
    }
    *normal = normalisedOr(q, up);
    *point = q * radiusX;
}

// Tests the solid shape whatever surface and thickness say; points on the boundary count as
// inside.
bool CVortexaSphere::containsPoint(const CVector& p) const
{
    if (hemisphere && p.y < 0.0f) {
        return false;
    }
    if (!ellipsoid) {
        return p.lengthSq() <= radiusX * radiusX;
    }
    const float x = p.x / radiusX;
    const float y = p.y / radiusY;
    const float z = p.z / radiusZ;
    return x * x + y * y + z * z <= 1.0f;
}

bool CVortexaSphere::loadBinary(CInStream& in, String& error)
{
    if (!CVortexaShape::loadBinary(in, error)) {
        return false;
    }
    // All three radii are in the record even for a round sphere, which uses radiusX alone.
    if (!readTruth(in, &ellipsoid) || !readBinary(in, &radiusX) || !readBinary(in, &radiusY) ||
        !readBinary(in, &radiusZ) || !readTruth(in, &hemisphere)) {
        return shortRecord(error);
    }
    return true;
}

// ---- Box

CVector CVortexaBox::getPoint() const
{
    if (!surface) {
        const float z = 0.5f * size.z * randomSigned();
        const float y = 0.5f * size.y * randomSigned();
        const float x = 0.5f * size.x * randomSigned();
        return CVector(x, y, z);
    }
    const float a = randomSigned();
    const float b = randomSigned();
    // Halved below, this moves the face up to one thickness in or out: size 10 with thickness 1
    // puts it between 4 and 6 from the centre.
    const float t = thickness != 0.0f ? 2.0f * thickness * randomSigned() : 0.0f;
    // Faces are picked with equal chance whatever their area, so small faces get denser points.
    const int face = static_cast<int>(randomNumber() % 6);
    // Widens the face by half the thickness at each edge; in the same example the point ranges
    // over -5.5 to 5.5.
    const float spread = thickness;
    switch (face) {
    case 0:
    case 1: {
        const float x = 0.5f * (size.x + t);
        return CVector(face == 0 ? x : -x, 0.5f * a * (size.y + spread), 0.5f * b * (size.z + spread));
    }
    case 2:
    case 3: {
        const float y = 0.5f * (size.y + t);
        return CVector(0.5f * a * (size.x + spread), face == 2 ? y : -y, 0.5f * b * (size.z + spread));
    }
    default: {
        const float z = 0.5f * (size.z + t);
        return CVector(0.5f * a * (size.x + spread), 0.5f * b * (size.y + spread), face == 4 ? z : -z);
    }
    }
}

void CVortexaBox::getPointAndNormal(CVector* point, CVector* normal) const
{
    *point = getPoint();
    if (fixedNormal) {
        *normal = CVector(0.0f, 0.0f, 1.0f);
        return;
    }
    *normal = normalAt(*point);
}

CVector CVortexaBox::normalAt(const CVector& p)
{
    const float ax = fabsf(p.x);
    const float ay = fabsf(p.y);
    const float az = fabsf(p.z);
    // The largest component's axis; ties go to the later axis.
    int axis = 0;
    if (ax <= ay) {
        axis = ay <= az ? 2 : 1;
    } else {
        axis = ax <= az ? 2 : 0;
    }
    CVector n = kZeroVector;
    // A zero component counts as negative, so the box's centre gives (0, 0, -1).
    n[axis] = p[axis] > 0.0f ? 1.0f : -1.0f;
    return n;
}

bool CVortexaBox::containsPoint(const CVector& p) const
{
    // Size holds full edge lengths, hence the doubled coordinates: size 4 accepts -2 to 2, ends
    // included.
    return -size.x <= 2.0f * p.x && 2.0f * p.x <= size.x && -size.y <= 2.0f * p.y && 2.0f * p.y <= size.y &&
           -size.z <= 2.0f * p.z && 2.0f * p.z <= size.z;
}

bool CVortexaBox::loadBinary(CInStream& in, String& error)
{
    if (!CVortexaShape::loadBinary(in, error)) {
        return false;
    }
    if (!readBinary(in, &size) || !readTruth(in, &fixedNormal)) {
        return shortRecord(error);
    }
    return true;
}

// ---- Cylinder

CVector CVortexaCylinder::getPoint() const
{
    CVector point;
    CVector normal;
    getPointAndNormal(&point, &normal);
    return point;
}

// Samples the side wall or the interior, never the end caps as surfaces. The ellipse's normal is
// its gradient multiplied by both radii, which avoids dividing: radii 2 and 1 with cx = 0.6 and cy
// = 0.8 give (0.6, 1.6) before normalising.
void CVortexaCylinder::getPointAndNormal(CVector* point, CVector* normal) const
{
    if (!elliptical) {
        circularCylinderSample(radiusX, height, thickness, surface, point, normal);
        return;
    }
    const float theta = kPi * (2.0f * randomUnit());
    const float cx = mathSin(theta);
    const float cy = mathCos(theta);
    if (surface) {
        const float d = thickness * (randomUnit() - 0.5f);
        *point = CVector(cx * (radiusX + d), cy * (radiusY + d), 0.0f);
    } else {
        const float k = mathSqrt(randomUnit());
        *point = CVector(k * cx * radiusX, k * cy * radiusY, 0.0f);
    }
    // A flat ellipse has no outward direction of its own; the circle's stands in rather than a
    // division by zero.
    if (radiusX == 0.0f || radiusY == 0.0f) {
        *normal = CVector(cx, cy, 0.0f);
    } else {
        *normal = normalisedOr(CVector(cx * radiusY, cy * radiusX, 0.0f), CVector(cx, cy, 0.0f));
    }
    // Height is drawn separately because it has no bearing on the normal.
    point->z = height * (randomUnit() - 0.5f);
}

bool CVortexaCylinder::containsPoint(const CVector& p) const
{
    if (fabsf(p.z) > 0.5f * height) {
        return false;
    }
    if (!elliptical) {
        return p.x * p.x + p.y * p.y <= radiusX * radiusX;
    }
    const float x = p.x / radiusX;
    const float y = p.y / radiusY;
    return x * x + y * y <= 1.0f;
}

bool CVortexaCylinder::loadBinary(CInStream& in, String& error)
{
    if (!CVortexaShape::loadBinary(in, error)) {
        return false;
    }
    if (!readTruth(in, &elliptical) || !readBinary(in, &radiusX) || !readBinary(in, &radiusY) ||
        !readBinary(in, &height)) {
        return shortRecord(error);
    }
    return true;
}

// ---- Disk

CVector CVortexaDisk::pointOnDisk(float cx, float cy) const
{
    // The caller passes the angle's sine and cosine so that a tilted normal can share them with
    // the point. With surface set, the point lies around the rim.
    CVector p;
    if (surface) {
        const float d = thickness * (randomUnit() - 0.5f);
        p = CVector(cx * (radiusX + d), cy * (radiusY + d), 0.0f);
    } else {
        const float k = mathSqrt(randomUnit());
        p = CVector(k * cx * radiusX, k * cy * radiusY, 0.0f);
    }
    // Thickness also gives the disk depth in both modes: thickness 1 spreads z from -1 to 1.
    p.z = -thickness + 2.0f * thickness * randomUnit();
    return p;
}

CVector CVortexaDisk::getPoint() const
{
    const float theta = kTwoPi * randomUnit();
    return pointOnDisk(mathSin(theta), mathCos(theta));
}

void CVortexaDisk::getPointAndNormal(CVector* point, CVector* normal) const
{
    const float theta = kTwoPi * randomUnit();
    const float cx = mathSin(theta);
    const float cy = mathCos(theta);
    // Tilting takes precedence over twoSided. Phi turns the normal in the plane through the axis
    // and the point's angle; a quarter turn points it straight outwards, and the length stays 1.
    if (tiltedNormal) {
        const float phi = kTwoPi * randomUnit();
        const float sp = mathSin(phi);
        *normal = CVector(sp * cx, sp * cy, mathCos(phi));
    } else if (twoSided) {
        *normal = CVector(0.0f, 0.0f, randomUnit() < 0.5f ? 1.0f : -1.0f);
    } else {
        *normal = CVector(0.0f, 0.0f, 1.0f);
    }
    *point = pointOnDisk(cx, cy);
}

bool CVortexaDisk::loadBinary(CInStream& in, String& error)
{
    if (!CVortexaShape::loadBinary(in, error)) {
        return false;
    }
    // The first flag has to be read even though sampling ignores it, or the radii would start at
    // the wrong bytes.
    if (!readTruth(in, &unusedFlag) || !readBinary(in, &radiusX) || !readBinary(in, &radiusY) ||
        !readTruth(in, &twoSided) || !readTruth(in, &tiltedNormal)) {
        return shortRecord(error);
    }
    return true;
}

// ---- Cone

CVector CVortexaCone::getPoint() const
{
    CVector point;
    CVector normal;
    getPointAndNormal(&point, &normal);
    return point;
}

void CVortexaCone::getPointAndNormal(CVector* point, CVector* normal) const
{
    const float r0 = bottomRadius;
    const float r1 = topRadius;
    const float h = height;
    // Equal radii would make delta zero, and the surface branch divides by it. With no height, the
    // bottom radius alone sets the size.
    if (r1 == r0 || h == 0.0f) {
        circularCylinderSample(r0, h, thickness, surface, point, normal);
        return;
    }
    const float delta = r1 - r0;
    const float slant = mathSqrt(h * h + delta * delta);
    // Perpendicular to the slanted side and of unit length. Bottom 3, top 0 and height 4 give
    // slant 5, so the normal has 0.8 outwards and 0.6 upwards.
    const auto slantNormal = [&](float s, float c) { return CVector(s * h / slant, c * h / slant, -delta / slant); };
    if (surface) {
        // Uniform by area over the slanted side.
        const float rho = mathSqrt(r0 * r0 + randomUnit() * (r1 * r1 - r0 * r0));
        // The height follows from rho, which keeps the point on the slope: radii 1 and 3 with a
        // draw of 0.5 give rho 2.24, about 0.12 of the height above the middle.
        const float theta = kTwoPi * randomUnit();
        const float s = mathSin(theta);
        const float c = mathCos(theta);
        *point = CVector(s * rho, c * rho, h * ((rho - r0) / delta - 0.5f));
        *normal = slantNormal(s, c);
        return;
    }
    const float widest = r0 > r1 ? r0 : r1;
    // Candidates fill the cylinder around the cone, and those outside the cone are dropped, which
    // keeps density even by volume. Even a pointed cone accepts about one in three, so running out
    // of attempts is very unlikely.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // This is a squared radius, even by area; its root is taken only once the candidate is
        // accepted.
        const float q = widest * widest * randomUnit();
        const float f = randomUnit();
        const float edge = r0 + f * delta;
        if (q <= edge * edge) {
            const float theta = kTwoPi * randomUnit();
            const float s = mathSin(theta);
            const float c = mathCos(theta);
            const float r = mathSqrt(q);
            *point = CVector(s * r, c * r, h * (f - 0.5f));
            *normal = slantNormal(s, c);
            return;
        }
    }
    // A hundred misses: settle for the cylinder inside the cone.
    const float narrowest = r0 < r1 ? r0 : r1;
    // The smaller radius fits at any height, so no test is needed; for a pointed cone the point
    // falls on the axis.
    const float theta = kTwoPi * randomUnit();
    const float s = mathSin(theta);
    const float c = mathCos(theta);
    const float r = narrowest * mathSqrt(randomUnit());
    *point = CVector(s * r, c * r, h * (randomUnit() - 0.5f));
    *normal = CVector(s, c, 0.0f);
}

bool CVortexaCone::containsPoint(const CVector& p) const
{
    // Rejecting flat cones first also keeps the division below away from zero.
    if (height <= 0.0f) {
        return false;
    }
    const float f = (p.z + 0.5f * height) / height;
    if (f < 0.0f || f > 1.0f) {
        return false;
    }
    // The radius at the point's height: bottom 2, top 0 and height 4 at z = 1 give f = 0.75 and
    // rho = 0.5. A pointed tip has rho 0 and counts as outside.
    const float rho = bottomRadius + f * (topRadius - bottomRadius);
    return rho > 0.0f && p.x * p.x + p.y * p.y <= rho * rho;
}

bool CVortexaCone::loadBinary(CInStream& in, String& error)
{
    if (!CVortexaShape::loadBinary(in, error)) {
        return false;
    }
    if (!readBinary(in, &bottomRadius) || !readBinary(in, &topRadius) || !readBinary(in, &height)) {
        return shortRecord(error);
    }
    return true;
}

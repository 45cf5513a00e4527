/*
 * Grows, shrinks and transforms axis-aligned boxes and tests them against points, planes, spheres
 * and segments. Nearly every operation treats the three axes independently and combines the
 * results at the end, by summing squares, setting bits or picking an extreme. The tests work
 * directly on the two corners and never build the eight corner points. The code does not check
 * that a box is valid, so one that is still empty must receive an add before it is tested.
 */
#include "foundation/math/bounding_box.h"

#include "foundation/math/byte_order.h"
#include "foundation/math/float_math.h"
#include "foundation/math/math_utils.h"
#include "foundation/math/xform.h"

// Being constexpr, it is set before any code runs, so static initialisers elsewhere can copy it.
constexpr CBoundingBox3D kEmptyBoundingBox(CVector(kBoxFar, kBoxFar, kBoxFar), CVector(-kBoxFar, -kBoxFar, -kBoxFar));

namespace {

// Returns a unless b is strictly smaller. The add methods pass the present corner as a, so a NaN
// coordinate in the added point leaves the box as it was.
float minOf(float a, float b)
{
    return b < a ? b : a;
}

float maxOf(float a, float b)
{
    return b > a ? b : a;
}

}  // namespace

void CBoundingBox3D::add(const CVector& p)
{
    min = CVector(minOf(min.x, p.x), minOf(min.y, p.y), minOf(min.z, p.z));
    max = CVector(maxOf(max.x, p.x), maxOf(max.y, p.y), maxOf(max.z, p.z));
}

// Adds the box around a sphere, not just its centre.
void CBoundingBox3D::add(const CVector& p, float radius)
{
    const CVector r(radius, radius, radius);
    const CVector low = p - r;
    const CVector high = p + r;
    min = CVector(minOf(min.x, low.x), minOf(min.y, low.y), minOf(min.z, low.z));
    max = CVector(maxOf(max.x, high.x), maxOf(max.y, high.y), maxOf(max.z, high.z));
}

void CBoundingBox3D::add(const CBoundingBox3D& other)
{
    min = CVector(minOf(min.x, other.min.x), minOf(min.y, other.min.y), minOf(min.z, other.min.z));
    max = CVector(maxOf(max.x, other.max.x), maxOf(max.y, other.max.y), maxOf(max.z, other.max.z));
}

void CBoundingBox3D::expand(float amount)
{
    const CVector d(amount, amount, amount);
    min -= d;
    max += d;
}

// A side may cross its opposite here, but min + max, twice the centre, stays the same. An axis
// 0..10 shrunk by 4 becomes 4..6; with minimumSize 3 it is reset to (4 + 6 - 3) * 0.5 = 3.5 up to
// 6.5. Shrunk by 6 it becomes 6..4 and ends at the same 3.5..6.5.
void CBoundingBox3D::shrink(float amount, float minimumSize)
{
    expand(-amount);
    for (int i = 0; i < 3; ++i) {
        if (max[i] - min[i] < minimumSize) {
            min[i] = (min[i] + max[i] - minimumSize) * 0.5f;
            max[i] = min[i] + minimumSize;
        }
    }
}

void CBoundingBox3D::setToTransformedBox(const CBoundingBox3D& box, const CXForm& xform)
{
    // Each result axis takes, per source axis, whichever source bound the sign of the element favours.
    min = xform.getTranslation();
    // Both corners start at the translation and gather nine products. An element of -2 on a source
    // axis 1..3 adds -6 to the minimum and -2 to the maximum. The source must be another box, as
    // this one's corners are already overwritten.
    max = min;
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            const float m = xform.m[i][j];
            if (m > 0.0f) {
                min[j] += m * box.min[i];
                max[j] += m * box.max[i];
            } else {
                min[j] += m * box.max[i];
                max[j] += m * box.min[i];
            }
        }
    }
}

CVector CBoundingBox3D::closestPointTo(const CVector& p) const
{
    CVector result = p;
    for (int i = 0; i < 3; ++i) {
        if (result[i] < min[i]) {
            result[i] = min[i];
        } else if (result[i] > max[i]) {
            result[i] = max[i];
        }
    }
    return result;
}

// Each axis has two bits, x lowest: below the minimum y sets 1 << 2 = 0x04, above the maximum z
// sets 2 << 4 = 0x20. A point on a face sets no bit, so 0 means inside or on the surface.
int CBoundingBox3D::codePoint(const CVector& p) const
{
    int code = 0;
    for (int i = 0; i < 3; ++i) {
        if (p[i] < min[i]) {
            code |= 1 << (2 * i);
        } else if (p[i] > max[i]) {
            code |= 2 << (2 * i);
        }
    }
    return code;
}

// lo and hi are the smallest and largest n . p over the box, found by choosing a bound by the sign
// of each normal component. For normal (0, 0, 1) and z from 2 to 5, d = 3 gives 0 and d = 2 gives
// 1. A flat box lying in the plane also gives 1, as lo is tested first.
int CBoundingBox3D::classifyPlane(const CVector& normal, float d) const
{
    float lo = 0.0f;
    float hi = 0.0f;
    for (int i = 0; i < 3; ++i) {
        if (normal[i] > 0.0f) {
            lo += normal[i] * min[i];
            hi += normal[i] * max[i];
        } else {
            lo += normal[i] * max[i];
            hi += normal[i] * min[i];
        }
    }
    if (lo >= d) {
        return 1;
    }
    return hi <= d ? -1 : 0;
}

float CBoundingBox3D::distanceSqToPoint(const CVector& p) const
{
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        // At most one of the two differences is positive in a valid box, and neither is inside it,
        // so an inside point adds 0.
        const float e = maxOf(0.0f, maxOf(p[i] - max[i], min[i] - p[i]));
        sum += e * e;
    }
    return sum;
}

bool CBoundingBox3D::intersectsSphere(const CVector& centre, float radius) const
{
    // Tree walks call this per node, so reject as soon as one axis rules the sphere out.
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        float gap = 0.0f;
        if (centre[i] < min[i]) {
            gap = min[i] - centre[i];
        } else if (centre[i] > max[i]) {
            gap = centre[i] - max[i];
        } else {
            continue;
        }
        // On x alone the gap can be compared without squaring. Later axes need the sum: with gaps
        // 3 and 4 and radius 5, 25 is not above 25, so the sphere touches and the answer is true.
        if (i == 0 && gap > radius) {
            return false;
        }
        sum += gap * gap;
        if (i > 0 && sum > radius * radius) {
            return false;
        }
    }
    return true;
}

// The distance from the origin to the farthest corner, not from the box's centre: sides -3..1,
// 0..4 and 0..0 give 3, 4 and 0, so 5.
float CBoundingBox3D::computeBoundingSphereRadiusFromOrigin() const
{
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float e = maxOf(fabsf(min[i]), fabsf(max[i]));
        sum += e * e;
    }
    return mathSqrt(sum);
}

// Finds, for each axis the origin lies outside, when the segment reaches the near face, then
// checks the latest such crossing against the other two axes.
float CBoundingBox3D::rayIntersect(const CVector& origin, const CVector& delta, CVector* normal) const
{
    bool inside = true;
    float time[3];
    float side[3];
    for (int i = 0; i < 3; ++i) {
        time[i] = -1.0f;
        side[i] = 0.0f;
        if (origin[i] < min[i]) {
            const float gap = min[i] - origin[i];
            // The segment ends before the face or runs away from it. Passing this test also proves
            // delta[i] is positive, so the division below cannot be by zero.
            if (gap > delta[i]) {
                return kBoxFar;
            }
            time[i] = gap / delta[i];
            side[i] = -1.0f;
            inside = false;
        } else if (origin[i] > max[i]) {
            const float gap = max[i] - origin[i];
            if (gap < delta[i]) {
                return kBoxFar;
            }
            time[i] = gap / delta[i];
            side[i] = 1.0f;
            inside = false;
        }
    }
    // No face is crossed when starting inside, so the normal points back along the movement.
    if (inside) {
        if (normal != nullptr) {
            *normal = -delta;
            normal->normalize();
        }
        return 0.0f;
    }
    // The box is entered only once the last outside axis has reached its face; axes already within
    // bounds hold -1 and lose to any real crossing.
    int axis = 0;
    for (int i = 1; i < 3; ++i) {
        if (time[i] > time[axis]) {
            axis = i;
        }
    }
    const float t = time[axis];
    for (int i = 0; i < 3; ++i) {
        // The entry axis lies on its face by construction; testing it could reject a hit through
        // rounding.
        if (i == axis) {
            continue;
        }
        const float p = origin[i] + t * delta[i];
        if (p < min[i] || p > max[i]) {
            return kBoxFar;
        }
    }
    if (normal != nullptr) {
        normal->zero();
        (*normal)[axis] = side[axis];
    }
    return t;
}

// The draws are separate statements because the evaluation order of constructor arguments is not
// fixed, and the sequence of draws must be.
CVector CBoundingBox3D::randomPoint() const
{
    const float r1 = randomUnit();
    const float r2 = randomUnit();
    const float r3 = randomUnit();
    return CVector(min.x + r3 * (max.x - min.x), min.y + r2 * (max.y - min.y), min.z + r1 * (max.z - min.z));
}

void SwapBytes(CBoundingBox3D& box)
{
    SwapBytes(box.min);
    SwapBytes(box.max);
}

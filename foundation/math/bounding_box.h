// The engine's axis-aligned box: minimum corner, then maximum corner. The empty box has its
// minimum at +1e37 and its maximum at -1e37, so the first add sets both corners; every other
// operation expects a valid box (minimum <= maximum on every axis).
#pragma once

#include "foundation/math/vector.h"

class CXForm;

// Point outcodes: one bit for each side of the box the point lies beyond.
enum {
    kOutcodeBelowMinX = 0x01,
    kOutcodeAboveMaxX = 0x02,
    kOutcodeBelowMinY = 0x04,
    kOutcodeAboveMaxY = 0x08,
    kOutcodeBelowMinZ = 0x10,
    kOutcodeAboveMaxZ = 0x20,
};

// The "no hit" answer of rayIntersect, and the corner value of the empty box.
constexpr float kBoxFar = 1e37f;

class CBoundingBox3D {
public:
    CBoundingBox3D() = default;
    constexpr CBoundingBox3D(const CVector& minimum, const CVector& maximum) : min(minimum), max(maximum) {}

    void setEmpty()
    {
        min = CVector(kBoxFar, kBoxFar, kBoxFar);
        max = CVector(-kBoxFar, -kBoxFar, -kBoxFar);
    }

    void add(const CVector& p);
    void add(const CVector& p, float radius);
    void add(const CBoundingBox3D& other);
    void expand(float amount);
    // Moves every side inward; an axis left narrower than minimumSize is recentred at that width.
    void shrink(float amount, float minimumSize);
    // Tight bounds of box under the transform; box must not be this box.
    void setToTransformedBox(const CBoundingBox3D& box, const CXForm& xform);

    CVector center() const { return (min + max) * 0.5f; }
    // Bit 0 picks the maximum x, bit 1 the maximum y, bit 2 the maximum z.
    CVector corner(int index) const
    {
        return CVector((index & 1) ? max.x : min.x, (index & 2) ? max.y : min.y, (index & 4) ? max.z : min.z);
    }
    CVector closestPointTo(const CVector& p) const;
    int codePoint(const CVector& p) const;
    // For the plane n . p = d: 1 wholly on or above it, -1 wholly on or below it, 0 cut by it.
    int classifyPlane(const CVector& normal, float d) const;
    float distanceSqToPoint(const CVector& p) const;
    // Touching counts as overlapping.
    bool intersectsSphere(const CVector& centre, float radius) const;
    float computeBoundingSphereRadiusFromOrigin() const;
    // Fraction of delta at which the segment origin..origin + delta enters the box (0 when it starts
    // inside), or kBoxFar on a miss; normal, when given, gets the face normal (untouched on a miss).
    float rayIntersect(const CVector& origin, const CVector& delta, CVector* normal) const;
    // Three draws of the engine generator: z from the first, y the second, x the third.
    CVector randomPoint() const;

    CVector min;
    CVector max;
};

extern const CBoundingBox3D kEmptyBoundingBox;

void SwapBytes(CBoundingBox3D& box);

static_assert(sizeof(CBoundingBox3D) == 24, "CBoundingBox3D is six floats in files");

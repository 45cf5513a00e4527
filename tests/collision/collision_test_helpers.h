// Shared pieces of the collision tests: a seeded generator whose seed is printed on failure,
// heap block counts, and double-precision vector helpers for reference answers.
#pragma once

#include "collision/collide_clip.h"
#include "collision/collide_records.h"
#include "collision/collision_primitives.h"
#include "collision/collision_tri.h"
#include "foundation/math/vector.h"
#include "foundation/memory/platform_heap.h"
#include "kits/alloc/mspace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

// Blocks in use in both general heaps: a difference of 0 across a call means it allocated nothing
// that it kept.
inline size_t heapBlocksInUse()
{
    initPlatformHeap();
    return mspace_get_info(gDLMem1Base).usedBlocks + mspace_get_info(gDLMem2Base).usedBlocks;
}

class CTestRandom {
public:
    explicit CTestRandom(uint64_t seed) : state(seed * 2654435761u + 1u) {}

    uint32_t next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    // Uniform in [lo, hi).
    float uniform(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(next() % 16777216u) / 16777216.0f; }
    CVector vector(float lo, float hi) { return CVector(uniform(lo, hi), uniform(lo, hi), uniform(lo, hi)); }
    CVector unitVector()
    {
        for (;;) {
            CVector v = vector(-1.0f, 1.0f);
            const float l = v.length();
            if (l > 0.1f && l <= 1.0f) {
                return v * (1.0f / l);
            }
        }
    }

private:
    uint64_t state;
};

struct SDVec {
    double x;
    double y;
    double z;
};

inline SDVec toD(const CVector& v)
{
    return SDVec{v.x, v.y, v.z};
}
inline SDVec operator-(const SDVec& a, const SDVec& b)
{
    return SDVec{a.x - b.x, a.y - b.y, a.z - b.z};
}
inline SDVec operator+(const SDVec& a, const SDVec& b)
{
    return SDVec{a.x + b.x, a.y + b.y, a.z + b.z};
}
inline SDVec operator*(const SDVec& a, double s)
{
    return SDVec{a.x * s, a.y * s, a.z * s};
}
inline double dotD(const SDVec& a, const SDVec& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline SDVec crossD(const SDVec& a, const SDVec& b)
{
    return SDVec{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double lengthSqD(const SDVec& a)
{
    return dotD(a, a);
}

inline SCollisionTri makeTri(const CVector& a, const CVector& b, const CVector& c)
{
    SCollisionTri tri;
    tri.set(a, b, c);
    return tri;
}

inline SEdgeTri makeEdgeTri(const CVector& a, const CVector& b, const CVector& c)
{
    SEdgeTri tri;
    tri.set(a, b, c);
    tri.computeEdges();
    return tri;
}

// A capsule or cylinder record centred on centre along the unit axisDir, its sides any two unit
// vectors across the axis.
template <typename Tube>
Tube sidedTubeAt(const CVector& centre, const CVector& axisDir, float halfLength, float radius)
{
    Tube tube;
    tube.axisDir = axisDir;
    tube.axis = axisDir * (2.0f * halfLength);
    tube.halfLength = halfLength;
    tube.origin = centre - axisDir * halfLength;
    tube.radius = radius;
    tube.radiusSq = radius * radius;
    CVector side = axisDir.crossProduct(fabsf(axisDir.x) < 0.9f ? CVector(1, 0, 0) : CVector(0, 1, 0));
    collide_Normalize(side.x, side.y, side.z);
    tube.sideX = side;
    tube.sideY = axisDir.crossProduct(side);
    return tube;
}

inline SCollisionCylinder cylinderAt(const CVector& centre, const CVector& axisDir, float halfLength, float radius)
{
    return sidedTubeAt<SCollisionCylinder>(centre, axisDir, halfLength, radius);
}

// The capsule whose axis runs from a to b.
inline SCollisionCapsule capsuleBetween(const CVector& a, const CVector& b, float radius)
{
    CVector dir = b - a;
    const float length = collide_Normalize(dir.x, dir.y, dir.z);
    if (length == 0.0f) {
        dir = CVector(0, 0, 1);
    }
    SCollisionCapsule capsule = sidedTubeAt<SCollisionCapsule>((a + b) * 0.5f, dir, 0.5f * length, radius);
    capsule.origin = a;
    capsule.axis = b - a;
    return capsule;
}

inline void expectNear(const CVector& a, const CVector& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

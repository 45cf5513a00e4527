// The two value types every position, direction and orientation of the engine is made of.
// +Y is up; an orientation faces along its body +Z axis, (sin h * cos p, -sin p, cos h * cos p),
// and turns a body vector into its parent as Ry(heading) * Rx(pitch) * Rz(bank) on column vectors.
#pragma once

#include "foundation/math/float_math.h"
#include "sdk/types.h"

#include <cmath>

class CVector {
public:
    // Left uninitialised on purpose: arrays of vectors are filled right after they are made.
    CVector() = default;
    constexpr CVector(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    CVector operator+(const CVector& other) const { return CVector(x + other.x, y + other.y, z + other.z); }
    CVector operator-(const CVector& other) const { return CVector(x - other.x, y - other.y, z - other.z); }
    CVector operator-() const { return CVector(-x, -y, -z); }
    CVector operator*(float factor) const { return CVector(x * factor, y * factor, z * factor); }
    CVector& operator+=(const CVector& other)
    {
        x += other.x;
        y += other.y;
        z += other.z;
        return *this;
    }
    CVector& operator-=(const CVector& other)
    {
        x -= other.x;
        y -= other.y;
        z -= other.z;
        return *this;
    }
    CVector& operator*=(float factor)
    {
        x *= factor;
        y *= factor;
        z *= factor;
        return *this;
    }

    // Component 0 is x, 1 is y, 2 is z.
    float& operator[](int index)
    {
        if (index == 0) {
            return x;
        }
        return index == 1 ? y : z;
    }
    float operator[](int index) const
    {
        if (index == 0) {
            return x;
        }
        return index == 1 ? y : z;
    }

    bool operator!=(const CVector& other) const { return x != other.x || y != other.y || z != other.z; }
    bool operator==(const CVector& other) const { return !(*this != other); }

    float dotProduct(const CVector& other) const { return x * other.x + y * other.y + z * other.z; }
    CVector crossProduct(const CVector& other) const
    {
        return CVector(y * other.z - z * other.y, z * other.x - x * other.z, x * other.y - y * other.x);
    }
    float lengthSq() const { return x * x + y * y + z * z; }
    float length() const { return mathSqrt(lengthSq()); }

    // A zero (or not-a-number) length leaves the zero vector rather than dividing by it.
    void normalize();
    void setLength(float newLength);
    // Cheap normalisation for per-frame bulk work; zero stays zero because 0 * huge is 0.
    void approxNormalize();
    bool isNormalized() const { return fabsf(lengthSq() - 1.0f) < 0.001f; }
    bool isOk() const;
    void zero()
    {
        x = 0.0f;
        y = 0.0f;
        z = 0.0f;
    }

    float x;
    float y;
    float z;
};

inline CVector operator*(float factor, const CVector& v)
{
    return v * factor;
}

// Each component divided, not multiplied by the reciprocal: the two differ in the last bit.
inline CVector dividedBy(const CVector& v, float divisor)
{
    return CVector(v.x / divisor, v.y / divisor, v.z / divisor);
}

inline float distance(const CVector& a, const CVector& b)
{
    return (a - b).length();
}

// Pitch, heading and bank in radians, stored in that order (the text form writes heading first).
class CEulerAngles {
public:
    CEulerAngles() = default;
    constexpr CEulerAngles(float aPitch, float aHeading, float aBank) : pitch(aPitch), heading(aHeading), bank(aBank) {}

    bool operator!=(const CEulerAngles& other) const
    {
        return pitch != other.pitch || heading != other.heading || bank != other.bank;
    }
    bool operator==(const CEulerAngles& other) const { return !(*this != other); }

    float pitch;
    float heading;
    float bank;
};

extern const CVector vzero;
extern const CVector kZeroVector;
extern const CVector kMaxVector;
extern const CVector kUnitVectorX;
extern const CVector kUnitVectorY;
extern const CVector kUnitVectorZ;
extern const CEulerAngles kZeroEulerAngles;

// Shared angle constants, as the 32-bit floats the engine uses.
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kOneOverTwoPi = 0.15915494f;

// Bit-level approximation of 1 / sqrt(x), two Newton steps.
float fisqrt(float x);

static_assert(sizeof(CVector) == 12, "CVector is three floats in files and records");
static_assert(sizeof(CEulerAngles) == 12, "CEulerAngles is three floats in files and records");

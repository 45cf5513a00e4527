// The vector effect variables: positions, velocities and offsets as constants, random points on a
// segment, in a box or a ball, turned directions, the game's code input, and curves over time.
#pragma once

#include "effects/dynamic_float.h"
#include "effects/vortexa_variables.h"

class CVectorConstant : public CVectorBase {
public:
    explicit CVectorConstant(const CVector& initial = CVector(0.0f, 0.0f, 0.0f))
        : CVectorBase(eVortexaVariable_VectorConstant), value(initial)
    {
    }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    bool loadBinary(CInStream& in, String& error) override;
    CVector get(float, CEffectInstance*) const override { return value; }

    CVector value;
};

// A point on the segment from a to b (one draw for all three components).
class CVectorRange : public CVectorBase {
public:
    CVectorRange() : CVectorBase(eVortexaVariable_VectorRange), a(0.0f, 0.0f, 0.0f), b(1.0f, 0.0f, 0.0f) {}
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    bool loadBinary(CInStream& in, String& error) override;
    CVector get(float t, CEffectInstance* instance) const override;

    CVector a;
    CVector b;
};

// A point in the box, or on its surface with each face equally likely whatever its area.
class CVectorBox : public CVectorBase {
public:
    CVectorBox()
        : CVectorBase(eVortexaVariable_VectorBox), minimum(-1.0f, -1.0f, -1.0f), maximum(1.0f, 1.0f, 1.0f),
          surface(false)
    {
    }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    bool loadBinary(CInStream& in, String& error) override;
    CVector get(float t, CEffectInstance* instance) const override;

    CVector minimum;
    CVector maximum;
    bool surface;
};

// The direction turned by a random angle below the maximum, its length kept.
class CVectorPerturb : public CVectorBase {
public:
    CVectorPerturb() : CVectorBase(eVortexaVariable_VectorPerturb), direction(0.0f, 1.0f, 0.0f), maxAngle(45.0f) {}
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    bool loadBinary(CInStream& in, String& error) override;
    CVector get(float t, CEffectInstance* instance) const override;

    CVector direction;
    // Degrees.
    float maxAngle;
};

// A point in the ball, or on the sphere.
class CVectorSphere : public CVectorBase {
public:
    CVectorSphere() : CVectorBase(eVortexaVariable_VectorSphere), centre(0.0f, 0.0f, 0.0f), radius(1.0f), surface(false)
    {
    }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    bool loadBinary(CInStream& in, String& error) override;
    CVector get(float t, CEffectInstance* instance) const override;

    CVector centre;
    float radius;
    bool surface;
};

// A vector the game sets per running effect, by name, no longer than the maximum length.
class CVectorCodeInput : public CVectorBase {
public:
    CVectorCodeInput()
        : CVectorBase(eVortexaVariable_VectorCodeInput), defaultValue(0.0f, 0.0f, 0.0f), maxLength(100.0f)
    {
    }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    bool loadBinary(CInStream& in, String& error) override;
    // The instance's value; the zero vector when it holds none for this variable.
    CVector get(float t, CEffectInstance* instance) const override;
    // A longer vector is cut to the maximum length, its direction kept.
    void setValue(const CVector& value, CEffectInstance* instance) const;

    CVector defaultValue;
    float maxLength;
};

// The forward axis of an orientation variable, as long as a float variable says.
class CVectorOrientAndLength : public CVectorBase {
public:
    CVectorOrientAndLength();
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    bool loadBinary(CInStream& in, String& error) override;
    void removeVariablePointer(CVortexaVariable* v) override;
    // The orientation is evaluated before the length.
    CVector get(float t, CEffectInstance* instance) const override;

    COrientBase* orient;
    CFloatBase* length;
};

// The direction scaled to the length curve's value; a zero direction gives the zero vector.
class CVectorLengthByTime : public CVectorBase {
public:
    CVectorLengthByTime() : CVectorBase(eVortexaVariable_VectorLengthByTime), direction(0.0f, 0.0f, 0.0f)
    {
        length.setGridRange(0.0f, 1.0f);
    }
    int getMemorySizeInBytes() const override;
    bool loadBinary(CInStream& in, String& error) override;
    CVector get(float t, CEffectInstance* instance) const override;

    CVector direction;
    CDynamicFloat length;
};

class CVectorByTime : public CVectorBase {
public:
    CVectorByTime() : CVectorBase(eVortexaVariable_VectorByTime)
    {
        x.setGridRange(-1.0f, 1.0f);
        y.setGridRange(-1.0f, 1.0f);
        z.setGridRange(-1.0f, 1.0f);
    }
    int getMemorySizeInBytes() const override;
    bool loadBinary(CInStream& in, String& error) override;
    CVector get(float t, CEffectInstance* instance) const override;

    CDynamicFloat x;
    CDynamicFloat y;
    CDynamicFloat z;
};

// The orientation effect variables: initial orientations and spin rates of particles as constant
// angles, random or jittered angles, curves over time and the game's code input. Angles are radians
// but for the curves, which are authored in degrees.
#pragma once

#include "effects/dynamic_float.h"
#include "effects/vortexa_variables.h"

// Keeps the rotation of its angles, made once when read, so a constant costs no trigonometry.
class COrientConstant : public COrientBase {
public:
    explicit COrientConstant(const CEulerAngles& initial = CEulerAngles(0.0f, 0.0f, 0.0f));
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    bool loadBinary(CInStream& in, String& error) override;
    CEulerAngles getAsEulerAngles(float, CEffectInstance*) const override { return angles; }
    CMatrix getAsMatrix(float, CEffectInstance*) const override { return matrix; }

    CEulerAngles angles;
    CMatrix matrix;
};

// Each enabled angle uniform in -pi..pi; draws for pitch, then bank, then heading.
class COrientRandom : public COrientBase {
public:
    COrientRandom()
        : COrientBase(eVortexaVariable_OrientRandom), randomPitch(false), randomHeading(false), randomBank(true)
    {
    }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    bool loadBinary(CInStream& in, String& error) override;
    CEulerAngles getAsEulerAngles(float t, CEffectInstance* instance) const override;

    bool randomPitch;
    bool randomHeading;
    bool randomBank;
};

// The base jittered by up to the variance; an angle with no variance draws nothing.
class COrientVariance : public COrientBase {
public:
    COrientVariance()
        : COrientBase(eVortexaVariable_OrientVariance), base(0.0f, 0.0f, 0.0f), variance(0.0f, 0.0f, 0.0f)
    {
    }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    bool loadBinary(CInStream& in, String& error) override;
    CEulerAngles getAsEulerAngles(float t, CEffectInstance* instance) const override;

    CEulerAngles base;
    CEulerAngles variance;
};

class COrientByTime : public COrientBase {
public:
    // Its curves are in degrees.
    COrientByTime() : COrientBase(eVortexaVariable_OrientByTime)
    {
        pitch.setGridRange(-180.0f, 180.0f);
        heading.setGridRange(-180.0f, 180.0f);
        bank.setGridRange(-180.0f, 180.0f);
    }
    int getMemorySizeInBytes() const override;
    bool loadBinary(CInStream& in, String& error) override;
    CEulerAngles getAsEulerAngles(float t, CEffectInstance* instance) const override;

    CDynamicFloat pitch;
    CDynamicFloat heading;
    CDynamicFloat bank;
};

// Angles the game sets per running effect, by name, as given.
class COrientCodeInput : public COrientBase {
public:
    COrientCodeInput() : COrientBase(eVortexaVariable_OrientCodeInput), defaultValue(0.0f, 0.0f, 0.0f) {}
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    bool loadBinary(CInStream& in, String& error) override;
    // The instance's value; zero angles when it holds none for this variable.
    CEulerAngles getAsEulerAngles(float t, CEffectInstance* instance) const override;
    void setValue(const CEulerAngles& value, CEffectInstance* instance) const;

    CEulerAngles defaultValue;
};

// The float effect variables: constants, uniform, Gaussian and weighted draws, a piecewise-linear
// density, the game's code input, and curves over time with or without a random spread. Random
// kinds draw from the engine's one generator in the order stated with each kind.
#pragma once

#include "effects/dynamic_float.h"
#include "effects/vortexa_variables.h"
#include "foundation/containers/array.h"

// The second deviate of the last Gaussian pair, FLT_MAX when none waits; every Gaussian variable
// shares it, so two calls from different variables use one pair.
extern float gGaussianSaveLast;
// A normal deviate by the polar method, limited to limit standard deviations.
float fRandGaussian(float mean, float sigma, float limit);

class CFloatConstant : public CFloatBase {
public:
    explicit CFloatConstant(float initial = 0.0f) : CFloatBase(eVortexaVariable_FloatConstant), value(initial) {}
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    bool loadBinary(CInStream& in, String& error) override;
    float get(float, CEffectInstance*) const override { return value; }
    float getMax() const override { return value; }
    float getMin() const override { return value; }

    float value;
};

// minimum + (maximum - minimum) x u: either bound may be the larger.
class CFloatRange : public CFloatBase {
public:
    CFloatRange() : CFloatBase(eVortexaVariable_FloatRange), minimum(0.0f), maximum(1.0f) {}
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    bool loadBinary(CInStream& in, String& error) override;
    float get(float t, CEffectInstance* instance) const override;
    float getMax() const override { return maximum; }
    float getMin() const override { return minimum; }

    float minimum;
    float maximum;
};

class CFloatVariance : public CFloatBase {
public:
    CFloatVariance() : CFloatBase(eVortexaVariable_FloatVariance), base(0.5f), variance(0.5f) {}
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    bool loadBinary(CInStream& in, String& error) override;
    // One draw even with no variance.
    float get(float t, CEffectInstance* instance) const override;
    float getMax() const override { return base + variance; }
    float getMin() const override { return base - variance; }

    float base;
    float variance;
};

class CFloatGaussian : public CFloatBase {
public:
    CFloatGaussian() : CFloatBase(eVortexaVariable_FloatGaussian), mean(0.0f), deviation(1.0f) {}
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    bool loadBinary(CInStream& in, String& error) override;
    // Never further than three deviations from the mean.
    float get(float t, CEffectInstance* instance) const override;
    float getMax() const override { return mean + 3.0f * deviation; }
    float getMin() const override { return mean - 3.0f * deviation; }

    float mean;
    float deviation;
};

// One of its values, chosen by weight; the first value always takes part.
class CFloatDistribution : public CFloatBase {
public:
    CFloatDistribution() : CFloatBase(eVortexaVariable_FloatDistribution) {}
    int getMemorySizeInBytes() const override;
    bool loadBinary(CInStream& in, String& error) override;
    // 0 with no entries.
    float get(float t, CEffectInstance* instance) const override;
    float getMax() const override;
    float getMin() const override;

    Array<float> values;
    Array<float> weights;
};

struct SDistPoint {
    float x;
    float density;
};

// A draw from the density that runs straight between its points, kept in ascending x (equal x in
// file order).
class CFloatDistributionCurve : public CFloatBase {
public:
    CFloatDistributionCurve() : CFloatBase(eVortexaVariable_FloatDistributionCurve) {}
    int getMemorySizeInBytes() const override;
    bool loadBinary(CInStream& in, String& error) override;
    // 0 when no segment has area.
    float get(float t, CEffectInstance* instance) const override;
    float getMax() const override;
    float getMin() const override;

    Array<SDistPoint> points;
};

// A value the game sets per running effect, by name, within the variable's range.
class CFloatCodeInput : public CFloatBase {
public:
    CFloatCodeInput()
        : CFloatBase(eVortexaVariable_FloatCodeInput), defaultValue(0.0f), minimum(-1.0f), maximum(1.0f)
    {
    }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    bool loadBinary(CInStream& in, String& error) override;
    // The instance's value; 0 when it holds none for this variable.
    float get(float t, CEffectInstance* instance) const override;
    float getMax() const override { return maximum; }
    float getMin() const override { return minimum; }
    // Clamped to the range; an instance without a slot for it keeps nothing.
    void setValue(float value, CEffectInstance* instance) const;

    float defaultValue;
    float minimum;
    float maximum;
};

class CFloatConstantCurve : public CFloatBase {
public:
    CFloatConstantCurve() : CFloatBase(eVortexaVariable_FloatConstantCurve) { curve.setGridRange(0.0f, 1.0f); }
    int getMemorySizeInBytes() const override;
    bool loadBinary(CInStream& in, String& error) override;
    float get(float t, CEffectInstance*) const override { return curve.compute(t); }
    float getMax() const override { return curve.getMaxValue(); }
    float getMin() const override { return curve.getMinValue(); }

    CDynamicFloat curve;
};

// Uniform between two curves.
class CFloatRangeCurve : public CFloatBase {
public:
    CFloatRangeCurve() : CFloatBase(eVortexaVariable_FloatRangeCurve)
    {
        low.setGridRange(0.0f, 1.0f);
        high.setGridRange(0.0f, 1.0f);
    }
    int getMemorySizeInBytes() const override;
    bool loadBinary(CInStream& in, String& error) override;
    float get(float t, CEffectInstance* instance) const override;
    float getMax() const override { return high.getMaxValue(); }
    float getMin() const override { return low.getMinValue(); }

    CDynamicFloat low;
    CDynamicFloat high;
};

// A curve with a fixed uniform spread either side.
class CFloatVarianceCurve : public CFloatBase {
public:
    CFloatVarianceCurve() : CFloatBase(eVortexaVariable_FloatVarianceCurve), variance(0.0f)
    {
        base.setGridRange(0.0f, 1.0f);
    }
    int getMemorySizeInBytes() const override;
    bool loadBinary(CInStream& in, String& error) override;
    float get(float t, CEffectInstance* instance) const override;
    float getMax() const override { return base.getMaxValue() + variance; }
    float getMin() const override { return base.getMinValue() - variance; }

    CDynamicFloat base;
    float variance;
};

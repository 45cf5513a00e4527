// The colour effect variables: particle colours as a constant, a key-framed track, a point between
// two colours, a base jittered in hue, saturation and lightness, and the game's code input. Colours
// are ARGB words, alpha in the top byte.
#pragma once

#include "effects/vortexa_variables.h"
#include "render/key_framed_argb.h"

class CColorConstant : public CColorBase {
public:
    explicit CColorConstant(u32 initial = 0xFFFFFFFFu) : CColorBase(eVortexaVariable_ColorConstant), color(initial) {}
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    bool loadBinary(CInStream& in, String& error) override;
    u32 get(float, CEffectInstance*) const override { return color; }

    u32 color;
};

// A track of one key gives that key; mode 1 plays once, mode 2 loops, any other mode gives the first
// key and an empty track white. Channels outside 0..1 are held at the ends of that range.
class CColorConstantCurve : public CColorBase {
public:
    CColorConstantCurve() : CColorBase(eVortexaVariable_ColorConstantCurve) {}
    int getMemorySizeInBytes() const override;
    bool loadBinary(CInStream& in, String& error) override;
    u32 get(float t, CEffectInstance* instance) const override;

    CKeyFramedARGB track;
};

// A colour the game names per effect; it keeps its default, as the game has no way to set it.
class CColorCodeInput : public CColorBase {
public:
    CColorCodeInput() : CColorBase(eVortexaVariable_ColorCodeInput), defaultValue(0xFFFFFFFFu) {}
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    bool loadBinary(CInStream& in, String& error) override;
    // The instance's value; white when it holds none for this variable.
    u32 get(float t, CEffectInstance* instance) const override;

    u32 defaultValue;
};

// The base moved in hue (degrees), saturation and lightness (percent) by up to the variances, alpha
// kept; three draws whatever the variances.
class CColorHSLVariance : public CColorBase {
public:
    CColorHSLVariance()
        : CColorBase(eVortexaVariable_ColorHSLVariance), base(0xFFFFFFFFu), hueVariance(0.0f),
          saturationVariance(0.0f), lightnessVariance(0.0f)
    {
    }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    bool loadBinary(CInStream& in, String& error) override;
    u32 get(float t, CEffectInstance* instance) const override;

    u32 base;
    float hueVariance;
    float saturationVariance;
    float lightnessVariance;
};

// A point on the straight line between the two colours (one draw for all four channels).
class CColorRange : public CColorBase {
public:
    CColorRange() : CColorBase(eVortexaVariable_ColorRange), a(0xFF000000u), b(0xFFFFFFFFu) {}
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    bool loadBinary(CInStream& in, String& error) override;
    u32 get(float t, CEffectInstance* instance) const override;

    u32 a;
    u32 b;
};

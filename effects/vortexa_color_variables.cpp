/*
 * Loads the colour variables from a stream and evaluates them to ARGB words, alpha in the top
 * byte. Loaders read their fields in a fixed stream order and stop at the first failed read; most
 * then return what failCorruptVariable gives for the class name. The track variable blends float
 * channels by time, the code input asks the instance, and the two random variables draw from
 * randomUnit on every call, so repeated calls can differ. Float channels become bytes through two
 * helpers: packedChannel truncates, channelByte rounds.
 */
#include "effects/vortexa_color_variables.h"

#include "effects/vortexa_effect.h"
#include "foundation/math/byte_order.h"
#include "foundation/math/math_utils.h"

#include <cmath>

namespace {

// Signed, because CColorRange subtracts two channels and the difference may be negative.
int channelOf(u32 color, int shift)
{
    return static_cast<int>((color >> shift) & 0xFF);
}

// 255 x the channel, truncated and held within a byte, so a key outside 0..1 cannot spill into the
// neighbouring channel.
u32 packedChannel(float channel)
{
    const float scaled = 255.0f * channel;
    // Written as a negated test so that a NaN also gives 0 instead of reaching the integer cast.
    if (!(scaled > 0.0f)) {
        return 0;
    }
    return scaled >= 255.0f ? 255u : static_cast<u32>(scaled);
}

float clampUnit(float x)
{
    if (x < 0.0f) {
        return 0.0f;
    }
    return x > 1.0f ? 1.0f : x;
}

// A hue fraction brought into 0..1 the way the colour tools do it, one turn at a time; values too
// large or not finite to step through are folded at once.
float wrapHueFraction(float x)
{
    if (!std::isfinite(x)) {
        return 0.0f;
    }
    // Folding first bounds the loops below to a few steps; at 1e10 a float minus 1 is unchanged,
    // so stepping would never end.
    if (x < -4.0f || x > 4.0f) {
        x = static_cast<float>(static_cast<double>(x) - floor(static_cast<double>(x)));
    }
    while (x < 0.0f) {
        x += 1.0f;
    }
    // Exactly 1 stays 1, which hueToChannel treats like 0: both give p.
    while (x > 1.0f) {
        x -= 1.0f;
    }
    return x;
}

// One channel along the hue circle: it climbs from p to q over the first sixth, holds q to one
// half, falls back to p by two thirds and stays there.
float hueToChannel(float p, float q, float x)
{
    x = wrapHueFraction(x);
    if (x >= 2.0f / 3.0f) {
        return p;
    }
    if (x >= 0.5f) {
        return p + (q - p) * 6.0f * (2.0f / 3.0f - x);
    }
    if (x >= 1.0f / 6.0f) {
        return q;
    }
    return p + (q - p) * 6.0f * x;
}

u32 channelByte(float channel)
{
    // Rounds to nearest: 0.5 gives 128, where packedChannel gives 127.
    const float scaled = 255.0f * channel + 0.5f;
    if (!(scaled > 0.0f)) {
        return 0;
    }
    return scaled >= 255.0f ? 255u : static_cast<u32>(scaled);
}

}  // namespace

bool CColorConstant::loadBinary(CInStream& in, String& error)
{
    return readBinary(in, &color) || failCorruptVariable(error, "CColorConstant");
}

int CColorConstantCurve::getMemorySizeInBytes() const
{
    // The track's own count includes its object, which is already part of this one.
    return static_cast<int>(sizeof(*this)) + track.keys.getMemoryUsage();
}

bool CColorConstantCurve::loadBinary(CInStream& in, String& error)
{
    return track.loadBinary(in, error);
}

u32 CColorConstantCurve::get(float t, CEffectInstance*) const
{
    // Must come before the reference to keys[0] below, which an empty track does not have.
    if (track.keys.n() == 0) {
        return 0xFFFFFFFFu;
    }
    float channels[4];
    const CKeyFramedARGB::SKeyFrame& first = track.keys[0];
    if (track.keys.n() > 1 && track.type == 1) {
        track.computeLoopOnce(t, channels);
    } else if (track.keys.n() > 1 && track.type == 2) {
        track.computeLoop(t, channels);
    } else {
        channels[0] = first.a;
        channels[1] = first.r;
        channels[2] = first.g;
        channels[3] = first.b;
    }
    return packedChannel(channels[0]) << 24 | packedChannel(channels[1]) << 16 | packedChannel(channels[2]) << 8 |
           packedChannel(channels[3]);
}

bool CColorCodeInput::loadBinary(CInStream& in, String& error)
{
    return (name.readBinary(in, -4) && readBinary(in, &defaultValue)) ||
           failCorruptVariable(error, "CColorCodeInput");
}

u32 CColorCodeInput::get(float, CEffectInstance* instance) const
{
    // A null instance gives opaque white.
    return instance != nullptr ? instance->getCodeInputValue(this) : 0xFFFFFFFFu;
}

bool CColorHSLVariance::loadBinary(CInStream& in, String& error)
{
    return (readBinary(in, &base) && readBinary(in, &hueVariance) && readBinary(in, &saturationVariance) &&
            readBinary(in, &lightnessVariance)) ||
           failCorruptVariable(error, "CColorHSLVariance");
}

u32 CColorHSLVariance::get(float, CEffectInstance*) const
{
    const float r = static_cast<float>(channelOf(base, 16)) / 255.0f;
    const float g = static_cast<float>(channelOf(base, 8)) / 255.0f;
    const float b = static_cast<float>(channelOf(base, 0)) / 255.0f;
    const float highest = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const float lowest = r < g ? (r < b ? r : b) : (g < b ? g : b);
    const float d = highest - lowest;
    const float sum = highest + lowest;
    float lightness = sum / 2.0f;
    float hue = 0.0f;
    float saturation = 0.0f;
    // A grey has no spread and keeps hue and saturation 0; skipping it also avoids dividing by
    // zero.
    if (d != 0.0f) {
        if (highest == r) {
            hue = (g - b) / d;
        } else if (highest == g) {
            hue = 2.0f + (b - r) / d;
        } else {
            hue = 4.0f + (r - g) / d;
        }
        hue *= 60.0f;
        if (hue < 0.0f) {
            hue += 360.0f;
        }
        saturation = lightness <= 0.5f ? d / sum : d / (2.0f - sum);
    }

    float offset = -hueVariance + 2.0f * hueVariance * randomUnit();
    // Folds the offset into one turn: 400 becomes 40, and -400 becomes -40, then 320. The summed
    // hue may still pass 360, which wrapHueFraction takes back.
    offset -= 360.0f * std::trunc(offset / 360.0f);
    if (offset >= 360.0f) {
        offset -= 360.0f;
    }
    if (offset < 0.0f) {
        offset += 360.0f;
    }
    hue += offset;
    // Drawn even for a grey base, which can thus gain a tint.
    saturation = clampUnit(saturation + 0.01f * (-saturationVariance + 2.0f * saturationVariance * randomUnit()));
    lightness = clampUnit(lightness + 0.01f * (-lightnessVariance + 2.0f * lightnessVariance * randomUnit()));

    float red = lightness;
    float green = lightness;
    float blue = lightness;
    if (saturation > 0.0f) {
        const float q = lightness < 0.5f ? lightness * (1.0f + saturation)
                                         : lightness + saturation - lightness * saturation;
        // p and q are the lowest and highest channels. Base 0xFF804020 without variance has hue
        // 20, saturation 0.6 and lightness 0.314, so q is 128/255 and p 32/255, giving back 128,
        // 64, 32.
        const float p = 2.0f * lightness - q;
        const float h = hue / 360.0f;
        red = hueToChannel(p, q, h + 1.0f / 3.0f);
        green = hueToChannel(p, q, h);
        blue = hueToChannel(p, q, h - 1.0f / 3.0f);
    }
    return (base & 0xFF000000u) | channelByte(red) << 16 | channelByte(green) << 8 | channelByte(blue);
}

bool CColorRange::loadBinary(CInStream& in, String& error)
{
    return (readBinary(in, &a) && readBinary(in, &b)) || failCorruptVariable(error, "CColorRange");
}

u32 CColorRange::get(float, CEffectInstance*) const
{
    const float u = randomUnit();
    u32 out = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const int from = channelOf(a, shift);
        const int difference = channelOf(b, shift) - from;
        // The cast truncates towards a's channel: from 0 to 255 at u = 0.25, 63.75 gives 63.
        out |= static_cast<u32>(from + static_cast<int>(u * static_cast<float>(difference))) << shift;
    }
    return out;
}

// A colour track's fade between two keys, packed four particles at a time: the colour module's pass
// and the particle system's four-at-a-time pass both pack with it, so both give the same words.
#pragma once

#include "effects/vortexa_particle_system.h"
#include "render/key_framed_argb.h"

typedef u32 LaneWords __attribute__((vector_size(16)));

// A fade between two keys a positive time apart, made ready to pack four colours at once: the key
// times, whether every channel of both keys lies in 0-1, the channels held before the first key and
// after the last, and each channel of both keys as lanes.
struct SColorFade {
    FloatLanes start;
    FloatLanes end;
    // end - start.
    FloatLanes span;
    bool unit;
    FloatLanes first[4];
    FloatLanes last[4];
    FloatLanes from[4];
    FloatLanes to[4];
};

// Alpha, red, green and blue of the blend of two keys by w, as the track's own blend makes them.
inline void blendColorKeys(const CKeyFramedARGB::SKeyFrame& from, const CKeyFramedARGB::SKeyFrame& to, float w,
                           float channels[4])
{
    channels[0] = from.a * (1.0f - w) + to.a * w;
    channels[1] = from.r * (1.0f - w) + to.r * w;
    channels[2] = from.g * (1.0f - w) + to.g * w;
    channels[3] = from.b * (1.0f - w) + to.b * w;
}

// The fade from keys[0] to keys[1].
inline void setColorFade(const CKeyFramedARGB::SKeyFrame* keys, SColorFade* fade)
{
    const auto lanes = [](float value) { return FloatLanes{value, value, value, value}; };
    fade->start = lanes(keys[0].time);
    fade->end = lanes(keys[1].time);
    fade->span = lanes(keys[1].time - keys[0].time);
    float first[4];
    float last[4];
    blendColorKeys(keys[0], keys[0], 0.0f, first);
    blendColorKeys(keys[1], keys[1], 0.0f, last);
    fade->unit = true;
    for (int c = 0; c < 4; ++c) {
        fade->first[c] = lanes(first[c]);
        fade->last[c] = lanes(last[c]);
    }
    for (int k = 0; k < 2; ++k) {
        const float channels[4] = {keys[k].a, keys[k].r, keys[k].g, keys[k].b};
        for (int c = 0; c < 4; ++c) {
            fade->unit = fade->unit && channels[c] >= 0.0f && channels[c] <= 1.0f;
            (k == 0 ? fade->from[c] : fade->to[c]) = lanes(channels[c]);
        }
    }
}

// The packed colours of four normalised ages on a fade whose channels all lie in 0-1, each as the
// colour module packs a channel (255 x channel, held to 0-255, a NaN as 0). A blend of two such keys by
// a weight in 0-1 scales to 0-255 (at most a rounding over, which truncates to 255), and the held keys
// are the blends at weights 0 and 1, so the held lanes only fix the weight and no clamp is needed. A NaN
// time is the one lane set apart.
inline LaneWords packUnitColorFade(const SColorFade& fade, FloatLanes times)
{
    const FloatLanes zero = {0.0f, 0.0f, 0.0f, 0.0f};
    const FloatLanes one = {1.0f, 1.0f, 1.0f, 1.0f};
    FloatLanes w = (times - fade.start) / fade.span;
    w = times > fade.end ? one : w;
    w = times <= fade.start ? zero : w;
    const FloatLanes rest = 1.0f - w;
    LaneWords result = {0, 0, 0, 0};
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) {
        const FloatLanes value = 255.0f * (fade.from[c] * rest + fade.to[c] * w);
        result |= reinterpret_cast<LaneWords>(__builtin_convertvector(value, LaneMask)) << (24 - 8 * c);
    }
    const LaneWords none = {0, 0, 0, 0};
    return times == times ? result : none;
}

// The packed colours of four normalised ages on any fade: every lane is blended, then the held values
// are chosen by mask, so the four go through together with no branch.
inline LaneWords packColorFade(const SColorFade& fade, FloatLanes times)
{
    const FloatLanes w = (times - fade.start) / fade.span;
    const FloatLanes rest = 1.0f - w;
    // Lanes before the first key hold it, lanes past the last hold that; a NaN time blends.
    const LaneMask before = times <= fade.start;
    const LaneMask after = times > fade.end;
    LaneWords result = {0, 0, 0, 0};
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) {
        FloatLanes value = fade.from[c] * rest + fade.to[c] * w;
        value = after ? fade.last[c] : value;
        value = before ? fade.first[c] : value;
        value = 255.0f * value;
        // min then max as a single channel is held, so a NaN lane lands on 0 as well.
        value = value > 255.0f ? FloatLanes{255.0f, 255.0f, 255.0f, 255.0f} : value;
        value = 0.0f < value ? value : FloatLanes{0.0f, 0.0f, 0.0f, 0.0f};
        result |= reinterpret_cast<LaneWords>(__builtin_convertvector(value, LaneMask)) << (24 - 8 * c);
    }
    return result;
}

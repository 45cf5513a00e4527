// A colour track's fade between two keys, packed several particles at a time: the colour module's pass
// and the particle system's four- and eight-at-a-time passes all pack with it, so all give the same words.
#pragma once

#include "effects/vortexa_particle_system.h"
#include "render/key_framed_argb.h"

#include <cmath>

typedef u32 LaneWords __attribute__((vector_size(16)));

// A fade between two keys a positive time apart: the key times, whether every channel of both keys
// lies in 0-1, the channels held before the first key and after the last, and each key's channels.
struct SColorFade {
    float start;
    float end;
    // end - start, and its reciprocal when that is exact (span a power of two), else 0: dividing by a
    // power of two gives what multiplying by its reciprocal gives, and a multiply is far quicker.
    float span;
    float reciprocal;
    // A fade from time 0 over a span of 1, whose weight is the time itself: (t - 0) * 1 is t exactly.
    bool wholeLife;
    bool unit;
    float first[4];
    float last[4];
    float from[4];
    float to[4];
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
    fade->start = keys[0].time;
    fade->end = keys[1].time;
    fade->span = keys[1].time - keys[0].time;
    int exponent = 0;
    const bool power = std::frexp(fade->span, &exponent) == 0.5f && exponent >= -124 && exponent <= 126;
    fade->reciprocal = power ? 1.0f / fade->span : 0.0f;
    fade->wholeLife = fade->start == 0.0f && fade->reciprocal == 1.0f;
    blendColorKeys(keys[0], keys[0], 0.0f, fade->first);
    blendColorKeys(keys[1], keys[1], 0.0f, fade->last);
    fade->unit = true;
    for (int k = 0; k < 2; ++k) {
        const float channels[4] = {keys[k].a, keys[k].r, keys[k].g, keys[k].b};
        for (int c = 0; c < 4; ++c) {
            fade->unit = fade->unit && channels[c] >= 0.0f && channels[c] <= 1.0f;
            (k == 0 ? fade->from : fade->to)[c] = channels[c];
        }
    }
}

// A fade's values spread over Lanes once for a whole pass, which then reads each as it stands instead of
// spreading it again for every group of lanes. The packers below give the same words from it as from
// the fade.
template <typename Lanes>
struct SColorFadeLanes {
    Lanes start;
    Lanes end;
    Lanes span;
    Lanes reciprocal;
    bool wholeLife;
    bool byReciprocal;
    bool unit;
    Lanes first[4];
    Lanes last[4];
    Lanes from[4];
    Lanes to[4];
};

template <typename Lanes>
inline void spreadColorFade(const SColorFade& fade, SColorFadeLanes<Lanes>* lanes)
{
    const Lanes zero = Lanes{};
    lanes->start = zero + fade.start;
    lanes->end = zero + fade.end;
    lanes->span = zero + fade.span;
    lanes->reciprocal = zero + fade.reciprocal;
    lanes->wholeLife = fade.wholeLife;
    lanes->byReciprocal = fade.reciprocal != 0.0f;
    lanes->unit = fade.unit;
    for (int c = 0; c < 4; ++c) {
        lanes->first[c] = zero + fade.first[c];
        lanes->last[c] = zero + fade.last[c];
        lanes->from[c] = zero + fade.from[c];
        lanes->to[c] = zero + fade.to[c];
    }
}

inline bool fadeByReciprocal(const SColorFade& fade)
{
    return fade.reciprocal != 0.0f;
}

template <typename Lanes>
inline bool fadeByReciprocal(const SColorFadeLanes<Lanes>& fade)
{
    return fade.byReciprocal;
}

// The weight of the second key at normalised ages (Lanes of floats), before it is held to the keys.
// Wide lanes go by reference: a function made for wider registers than the default takes them.
template <typename Fade, typename Lanes>
__attribute__((always_inline)) inline void fadeWeight(const Fade& fade, const Lanes& times, Lanes& w)
{
    w = fade.wholeLife                 ? times
        : fadeByReciprocal(fade) ? (times - fade.start) * fade.reciprocal
                                 : (times - fade.start) / fade.span;
}

// The packed colours of normalised ages (Lanes of floats, Words of as many 32-bit words) on a fade
// whose channels all lie in 0-1, each as the colour module packs a channel (255 x channel, held to
// 0-255, a NaN as 0). A blend of two such keys by a weight in 0-1 scales to 0-255 (at most a rounding
// over, which truncates to 255), and the held keys are the blends at weights 0 and 1, so the held lanes
// only fix the weight and no clamp is needed. A NaN time is the one lane set apart.
// Wide lanes go by reference: a function made for wider registers than the default takes them.
template <typename Fade, typename Words, typename Lanes>
__attribute__((always_inline)) inline void packUnitColorFade(const Fade& fade, const Lanes& times, Words& packed)
{
    typedef decltype(times < times) Mask;
    const Lanes zero = Lanes{};
    Lanes w;
    fadeWeight(fade, times, w);
    w = times > fade.end ? zero + 1.0f : w;
    w = times <= fade.start ? zero : w;
    const Lanes rest = 1.0f - w;
    Words result = reinterpret_cast<Words>(__builtin_convertvector(255.0f * (fade.from[0] * rest + fade.to[0] * w), Mask)) << 24;
#pragma GCC unroll 3
    for (int c = 1; c < 4; ++c) {
        const Lanes value = 255.0f * (fade.from[c] * rest + fade.to[c] * w);
        result |= reinterpret_cast<Words>(__builtin_convertvector(value, Mask)) << (24 - 8 * c);
    }
    packed = times == times ? result : Words{};
}

// The packed colours of normalised ages on any fade: every lane is blended, then the held values are
// chosen by mask, so the lanes go through together with no branch.
template <typename Fade, typename Words, typename Lanes>
__attribute__((always_inline)) inline void packColorFade(const Fade& fade, const Lanes& times, Words& packed)
{
    typedef decltype(times < times) Mask;
    const Lanes zero = Lanes{};
    Lanes w;
    fadeWeight(fade, times, w);
    const Lanes rest = 1.0f - w;
    // Lanes before the first key hold it, lanes past the last hold that; a NaN time blends.
    const Mask before = times <= fade.start;
    const Mask after = times > fade.end;
    Words result = Words{};
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) {
        Lanes value = fade.from[c] * rest + fade.to[c] * w;
        value = after ? zero + fade.last[c] : value;
        value = before ? zero + fade.first[c] : value;
        value = 255.0f * value;
        // min then max as a single channel is held, so a NaN lane lands on 0 as well.
        value = value > 255.0f ? zero + 255.0f : value;
        value = 0.0f < value ? value : zero;
        result |= reinterpret_cast<Words>(__builtin_convertvector(value, Mask)) << (24 - 8 * c);
    }
    packed = result;
}

// The packed colours of normalised ages on the fade, by the shorter way where its channels allow it.
template <typename Fade, typename Words, typename Lanes>
__attribute__((always_inline)) inline void packFadeColors(const Fade& fade, const Lanes& times, Words& packed)
{
    if (fade.unit) {
        packUnitColorFade(fade, times, packed);
    } else {
        packColorFade(fade, times, packed);
    }
}

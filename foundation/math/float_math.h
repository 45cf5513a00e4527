// The C library's math functions as the engine calls them: in double precision, the result
// converted to a 32-bit float.
#pragma once

#include <cmath>

inline float mathSin(float a)
{
    return static_cast<float>(sin(static_cast<double>(a)));
}

inline float mathCos(float a)
{
    return static_cast<float>(cos(static_cast<double>(a)));
}

inline float mathSqrt(float a)
{
    return static_cast<float>(sqrt(static_cast<double>(a)));
}

inline float mathAtan2(float y, float x)
{
    return static_cast<float>(atan2(static_cast<double>(y), static_cast<double>(x)));
}

inline float mathAsin(float a)
{
    return static_cast<float>(asin(static_cast<double>(a)));
}

inline float mathAcos(float a)
{
    return static_cast<float>(acos(static_cast<double>(a)));
}

// Float to int as a cast truncates, saturating where a cast would be undefined (beyond the int range) and
// 0 for NaN.
inline int truncateToInt(float value)
{
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483647.0f) {
        return 0x7FFFFFFF;
    }
    if (value <= -2147483648.0f) {
        return static_cast<int>(0x80000000u);
    }
    return static_cast<int>(value);
}

// -1 below zero, else 1: zero and negative zero count as positive.
inline float Sign(float x)
{
    return x < 0.0f ? -1.0f : 1.0f;
}

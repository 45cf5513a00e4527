#include "foundation/math/spline.h"

#include "foundation/math/bounding_box.h"

#include <cmath>

namespace {

// Subdivision never needs to go this deep for a positive tolerance on a curve of game size (each
// level shrinks the polygon-chord gap about eightfold). It is the floor that keeps a straight
// segment with a tolerance of 0 or less, or a curve with non-finite points, from recursing forever.
const int kMaxBezierDepth = 12;

struct SBezier {
    CVector p[4];
};

float chordLength(const SBezier& b)
{
    return distance(b.p[3], b.p[0]);
}

float polygonLength(const SBezier& b)
{
    return distance(b.p[1], b.p[0]) + distance(b.p[2], b.p[1]) + distance(b.p[3], b.p[2]);
}

// de Casteljau at t = 1/2; mid is the shared point.
void splitBezier(const SBezier& b, const CVector& mid, SBezier* left, SBezier* right)
{
    left->p[0] = b.p[0];
    left->p[1] = (b.p[0] + b.p[1]) * 0.5f;
    left->p[2] = (b.p[0] + b.p[1] * 2.0f + b.p[2]) * 0.25f;
    left->p[3] = mid;
    right->p[0] = mid;
    right->p[1] = (b.p[1] + b.p[2] * 2.0f + b.p[3]) * 0.25f;
    right->p[2] = (b.p[2] + b.p[3]) * 0.5f;
    right->p[3] = b.p[3];
}

CVector bezierMidpoint(const SBezier& b)
{
    return (b.p[0] + b.p[1] * 3.0f + b.p[2] * 3.0f + b.p[3]) * 0.125f;
}

// A span is final when its polygon is close to its chord, when it is too deep, or when its length
// is not a finite number (splitting cannot make it one).
bool isFinalSpan(float chord, float polygon, int depth)
{
    return depth >= kMaxBezierDepth || !std::isfinite(polygon) || !std::isfinite(chord);
}

float bezierLength(const SBezier& b, float tolerance, int depth)
{
    const float chord = chordLength(b);
    const float polygon = polygonLength(b);
    if (chord + tolerance > polygon || isFinalSpan(chord, polygon, depth)) {
        return (chord + polygon) * 0.5f;
    }
    SBezier left;
    SBezier right;
    splitBezier(b, bezierMidpoint(b), &left, &right);
    return bezierLength(left, tolerance, depth + 1) + bezierLength(right, tolerance, depth + 1);
}

bool bezierParamForLength(const SBezier& b, float length, float* out, float tolerance, int depth)
{
    const float chord = chordLength(b);
    const float polygon = polygonLength(b);
    if (chord + tolerance >= polygon || isFinalSpan(chord, polygon, depth)) {
        // Within one span the parameter is taken as proportional to length.
        const float spanLength = (chord + polygon) * 0.5f;
        if (length > spanLength) {
            *out = spanLength;
            return false;
        }
        *out = spanLength > 0.0f ? length / spanLength : 0.0f;
        return true;
    }
    SBezier left;
    SBezier right;
    splitBezier(b, bezierMidpoint(b), &left, &right);
    float leftResult = 0.0f;
    if (bezierParamForLength(left, length, &leftResult, tolerance, depth + 1)) {
        *out = 0.5f * leftResult;
        return true;
    }
    float rightResult = 0.0f;
    if (bezierParamForLength(right, length - leftResult, &rightResult, tolerance, depth + 1)) {
        *out = 0.5f + 0.5f * rightResult;
        return true;
    }
    *out = leftResult + rightResult;
    return false;
}

CBoundingBox3D boundsOf(const SBezier& b)
{
    CBoundingBox3D box = kEmptyBoundingBox;
    for (int i = 0; i < 4; ++i) {
        box.add(b.p[i]);
    }
    return box;
}

}  // namespace

float approxBezierLength(const CVector& p0, const CVector& p1, const CVector& p2, const CVector& p3, float tolerance)
{
    return bezierLength(SBezier{{p0, p1, p2, p3}}, tolerance, 0);
}

bool approxBezierParamForLength(const CVector& p0, const CVector& p1, const CVector& p2, const CVector& p3,
                                float length, float* out, float tolerance)
{
    return bezierParamForLength(SBezier{{p0, p1, p2, p3}}, length, out, tolerance, 0);
}

CVector C3DCubicSpline::evaluate(float t) const
{
    CVector result;
    for (int axis = 0; axis < 3; ++axis) {
        const float* k = coefficients[axis];
        result[axis] = ((k[0] * t + k[1]) * t + k[2]) * t + k[3];
    }
    return result;
}

float C3DCubicSpline::findClosestTimeOnSegment(const CVector& point, float& best, const CVector& p0, const CVector& p1,
                                               const CVector& p2, const CVector& p3, float t0, float t1) const
{
    const float tm = (t0 + t1) * 0.5f;
    const CVector mid = evaluate(tm);
    float result = -1.0f;
    const float d = (point - mid).lengthSq();
    if (d < best) {
        best = d;
        result = tm;
    }
    if (t1 - t0 < 0.0001f) {
        return result;
    }
    SBezier halves[2];
    splitBezier(SBezier{{p0, p1, p2, p3}}, mid, &halves[0], &halves[1]);
    const float starts[2] = {t0, tm};
    const float ends[2] = {tm, t1};
    CBoundingBox3D boxes[2] = {boundsOf(halves[0]), boundsOf(halves[1])};
    // The nearer half first, so best tightens early and most of the farther half is pruned.
    const bool leftFirst = (point - boxes[0].center()).lengthSq() < (point - boxes[1].center()).lengthSq();
    for (int step = 0; step < 2; ++step) {
        const int h = (step == 0) == leftFirst ? 0 : 1;
        if (!((boxes[h].max - boxes[h].min).lengthSq() > 0.0001f)) {
            continue;
        }
        if ((point - boxes[h].closestPointTo(point)).lengthSq() >= best) {
            continue;
        }
        const SBezier& half = halves[h];
        const float found =
            findClosestTimeOnSegment(point, best, half.p[0], half.p[1], half.p[2], half.p[3], starts[h], ends[h]);
        if (found >= 0.0f) {
            result = found;
        }
    }
    return result;
}

void CSpline::setFraction(float v)
{
    const float v2 = v * v;
    const float v3 = v2 * v;
    weights[0] = -0.5f * v3 + v2 - 0.5f * v;
    weights[1] = 1.5f * v3 - 2.5f * v2 + 1.0f;
    weights[2] = -1.5f * v3 + 2.0f * v2 + 0.5f * v;
    weights[3] = 0.5f * v3 - 0.5f * v2;
    derivativeWeights[0] = -1.5f * v2 + 2.0f * v - 0.5f;
    derivativeWeights[1] = 4.5f * v2 - 5.0f * v;
    derivativeWeights[2] = -4.5f * v2 + 4.0f * v + 0.5f;
    derivativeWeights[3] = 1.5f * v2 - v;
}

float CSpline::angleRadians(float a0, float a1, float a2, float a3) const
{
    // One 2 pi step per key at most: the keys are expected to be wrapped already.
    if (a0 < a1 - kPi) {
        a0 += kTwoPi;
    } else if (a0 > a1 + kPi) {
        a0 -= kTwoPi;
    }
    if (a2 < a1 - kPi) {
        a2 += kTwoPi;
    } else if (a2 > a1 + kPi) {
        a2 -= kTwoPi;
    }
    if (a3 < a2 - kPi) {
        a3 += kTwoPi;
    } else if (a3 > a2 + kPi) {
        a3 -= kTwoPi;
    }
    return weights[0] * a0 + weights[1] * a1 + weights[2] * a2 + weights[3] * a3;
}

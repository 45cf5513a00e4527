/*
 * Loads the effect variables that yield a float from a binary stream and evaluates them on
 * request. A variable's loadBinary fills its fields in stream order and returns false with an
 * error when the stream is short or a count is implausible; get then works from those fields, the
 * time passed in or the running instance. Values set by the game are kept in the effect instance,
 * not in the variable, so one variable can serve several instances. What carries over between
 * draws here is the spare Gaussian deviate, a plain global, so Gaussian draws have to stay on one
 * thread at a time.
 */
#include "effects/vortexa_float_variables.h"

#include "effects/vortexa_effect.h"
#include "foundation/math/byte_order.h"
#include "foundation/math/math_utils.h"
#include "foundation/streams/bytes_left.h"

#include <cfloat>
#include <cmath>

// Held before any limit, mean or sigma is applied, so the call that takes it can scale it by its
// own.
float gGaussianSaveLast = FLT_MAX;

namespace {

// A NaN fails both comparisons and comes back unchanged.
float clampTo(float value, float lo, float hi)
{
    if (value < lo) {
        return lo;
    }
    return value > hi ? hi : value;
}

// A count of records of the given size that the rest of the stream must hold; a stream that cannot
// tell its size is read record by record instead.
bool checkCount(CInStream& in, s32 count, int recordSize, const char* what, String& error)
{
    const int left = bytesLeft(in);
    // Dividing the bytes left, rather than multiplying the count, cannot overflow: with 20 bytes
    // left and 8 per record, 20 / 8 gives 2, so a count of 3 is refused. A negative left means the
    // size is unknown and only the sign of the count is tested.
    if (count < 0 || (left >= 0 && count > left / recordSize)) {
        error.printf("Bad %s count %d", what, count);
        return false;
    }
    return true;
}

}  // namespace

float fRandGaussian(float mean, float sigma, float limit)
{
    if (gGaussianSaveLast != FLT_MAX) {
        const float v = clampTo(gGaussianSaveLast, -limit, limit);
        // Marked empty before returning, so each pair is used for two calls and the third draws
        // again.
        gGaussianSaveLast = FLT_MAX;
        return mean + sigma * v;
    }
    float x = 0.0f;
    float y = 0.0f;
    float q = 0.0f;
    // Points outside the unit circle are thrown away, so the number of random draws per pair
    // varies. The negated test also repeats on a NaN.
    do {
        x = randomSigned();
        y = randomSigned();
        q = x * x + y * y;
    } while (!(q < 1.0f));
    // At the exact centre the logarithm and the division below have no finite result. Both
    // deviates of the pair count as 0, so the next call returns its own mean without drawing.
    if (q <= 0.0f) {
        gGaussianSaveLast = 0.0f;
        return mean;
    }
    // Turns the point into two independent normal deviates: x = y = 0.5 gives q = 0.5 and m =
    // 1.665, so each deviate is about 0.83.
    const float m = static_cast<float>(sqrt(-2.0 * log(static_cast<double>(q)) / static_cast<double>(q)));
    gGaussianSaveLast = y * m;
    return mean + sigma * clampTo(x * m, -limit, limit);
}

bool CFloatConstant::loadBinary(CInStream& in, String& error)
{
    // The right side of || runs only after a failed read; it fills in the error and makes the
    // result false. The loaders below use the same form, with && stopping at the first field that
    // fails.
    return readBinary(in, &value) || failCorruptVariable(error, "CFloatConstant");
}

bool CFloatRange::loadBinary(CInStream& in, String& error)
{
    return (readBinary(in, &minimum) && readBinary(in, &maximum)) || failCorruptVariable(error, "CFloatRange");
}

float CFloatRange::get(float, CEffectInstance*) const
{
    return minimum + (maximum - minimum) * randomUnit();
}

bool CFloatVariance::loadBinary(CInStream& in, String& error)
{
    return (readBinary(in, &base) && readBinary(in, &variance)) || failCorruptVariable(error, "CFloatVariance");
}

float CFloatVariance::get(float, CEffectInstance*) const
{
    const float lo = base - variance;
    const float hi = base + variance;
    return lo + (hi - lo) * randomUnit();
}

bool CFloatGaussian::loadBinary(CInStream& in, String& error)
{
    return (readBinary(in, &mean) && readBinary(in, &deviation)) || failCorruptVariable(error, "CFloatGaussian");
}

float CFloatGaussian::get(float, CEffectInstance*) const
{
    // The limit of 3 has to agree with the 3 in getMax and getMin, or draws could leave the
    // reported range.
    return fRandGaussian(mean, deviation, 3.0f);
}

int CFloatDistribution::getMemorySizeInBytes() const
{
    return static_cast<int>(sizeof(*this)) + values.getMemoryUsage() + weights.getMemoryUsage();
}

bool CFloatDistribution::loadBinary(CInStream& in, String& error)
{
    values.empty();
    weights.empty();
    s32 count = 0;
    if (!readBinary(in, &count)) {
        return failCorruptVariable(error, "CFloatDistribution");
    }
    if (!checkCount(in, count, 8, "CFloatDistribution entry", error)) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        float value = 0.0f;
        float weight = 0.0f;
        if (!readBinary(in, &value) || !readBinary(in, &weight)) {
            return failCorruptVariable(error, "CFloatDistribution");
        }
        // Added only once both reads have succeeded, so the two lists stay the same length and an
        // index chosen from the weights is valid in the values.
        values.add(value);
        weights.add(weight);
    }
    return true;
}

float CFloatDistribution::get(float, CEffectInstance*) const
{
    // The choice always takes index 0 when nothing else wins, which an empty table does not have.
    if (values.n() == 0) {
        return 0.0f;
    }
    return values[randChoice(weights.n(), &weights[0])];
}

float CFloatDistribution::getMax() const
{
    // Starts from the first value rather than 0, so a table of -5 and -2 reports -2. Weights are
    // not consulted: a value with weight 0 still counts.
    float highest = values.n() > 0 ? values[0] : 0.0f;
    for (const float value : values) {
        highest = value > highest ? value : highest;
    }
    return highest;
}

float CFloatDistribution::getMin() const
{
    float lowest = values.n() > 0 ? values[0] : 0.0f;
    for (const float value : values) {
        lowest = value < lowest ? value : lowest;
    }
    return lowest;
}

int CFloatDistributionCurve::getMemorySizeInBytes() const
{
    return static_cast<int>(sizeof(*this)) + points.getMemoryUsage();
}

bool CFloatDistributionCurve::loadBinary(CInStream& in, String& error)
{
    points.empty();
    s32 count = 0;
    if (!readBinary(in, &count)) {
        return failCorruptVariable(error, "CFloatDistributionCurve");
    }
    if (!checkCount(in, count, 8, "CFloatDistributionCurve point", error)) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        SDistPoint point;
        if (!readBinary(in, &point.x) || !readBinary(in, &point.density)) {
            return failCorruptVariable(error, "CFloatDistributionCurve");
        }
        int at = 0;
        // Stops at the first point with a larger x, which puts equal ones after those already
        // there: adding 2 to 0, 2, 3 inserts at index 2. The ascending order keeps segment widths
        // from going negative in get and lets getMin and getMax read the ends.
        while (at < points.n() && !(points[at].x > point.x)) {
            ++at;
        }
        points.insert(at, point);
    }
    return true;
}

float CFloatDistributionCurve::get(float, CEffectInstance*) const
{
    // The segment: each with area takes over with its share of the area so far.
    int chosen = 0;
    float total = 0.0f;
    // k is the right end of a segment, so it starts at 1 and chosen = 0 can mean that none was
    // taken.
    for (int k = 1; k < points.n(); ++k) {
        const float area = 0.5f * (points[k].x - points[k - 1].x) * (points[k - 1].density + points[k].density);
        // Two points at the same x make a step with no area; it is passed over without a draw,
        // which also keeps total above 0 for the division.
        if (!(area > 0.0f)) {
            continue;
        }
        total += area;
        // One pass is enough to choose in proportion to area: with areas 1 and 3 the second
        // replaces the first with chance 3/4, leaving the first 1/4.
        if (randomUnit() < area / total) {
            chosen = k;
        }
    }
    if (chosen == 0) {
        return 0.0f;
    }
    const SDistPoint& left = points[chosen - 1];
    const SDistPoint& right = points[chosen];
    const float w = right.x - left.x;
    const float p0 = left.density;
    const float p1 = right.density;
    const float u = randomUnit();
    // With equal densities the quadratic below loses its square term and would divide by zero; the
    // position is then simply proportional to u.
    if (p1 == p0) {
        return left.x + w * u;
    }
    // The share of the segment's area below x0 + w s grows as w (p0 s + (p1 - p0) s^2 / 2).
    const float a = 0.5f * w * (p0 + p1) * u;
    // Setting that area equal to a gives w (p1 - p0) s^2 + 2 w p0 s - 2a = 0, and this is its
    // discriminant. For w = 2, p0 = 0, p1 = 1 and u = 0.25, a is 0.25, the discriminant 4 and s
    // 0.5: a quarter of a rising triangle lies under its first half.
    const float discriminant = 4.0f * w * w * p0 * p0 + 8.0f * a * w * (p1 - p0);
    if (discriminant < 0.0f) {
        return 0.0f;
    }
    const float root = static_cast<float>(sqrt(static_cast<double>(discriminant)));
    // The plus root is the one inside the segment, for falling densities too: w = 1, p0 = 1, p1 =
    // 0, u = 0.75 gives 0.5, where the other root would be 1.5.
    const float s = (-2.0f * w * p0 + root) / (2.0f * w * (p1 - p0));
    return left.x + w * s;
}

float CFloatDistributionCurve::getMax() const
{
    return points.n() > 0 ? points[points.n() - 1].x : 0.0f;
}

float CFloatDistributionCurve::getMin() const
{
    return points.n() > 0 ? points[0].x : 0.0f;
}

bool CFloatCodeInput::loadBinary(CInStream& in, String& error)
{
    return (name.readBinary(in, -4) && readBinary(in, &defaultValue) && readBinary(in, &minimum) &&
            readBinary(in, &maximum)) ||
           failCorruptVariable(error, "CFloatCodeInput");
}

float CFloatCodeInput::get(float, CEffectInstance* instance) const
{
    // Without an instance the result is 0, not defaultValue.
    return instance != nullptr ? instance->getCodeInputValue(this) : 0.0f;
}

void CFloatCodeInput::setValue(float value, CEffectInstance* instance) const
{
    if (instance != nullptr) {
        // The variable passes itself as the key to the instance's value, so it can stay const and
        // unchanged here.
        instance->setCodeInputValue(this, clampTo(value, minimum, maximum));
    }
}

int CFloatConstantCurve::getMemorySizeInBytes() const
{
    return static_cast<int>(sizeof(*this)) + curve.getMemorySizeInBytes();
}

bool CFloatConstantCurve::loadBinary(CInStream& in, String& error)
{
    return curve.loadBinary(in, error);
}

int CFloatRangeCurve::getMemorySizeInBytes() const
{
    return static_cast<int>(sizeof(*this)) + low.getMemorySizeInBytes() + high.getMemorySizeInBytes();
}

bool CFloatRangeCurve::loadBinary(CInStream& in, String& error)
{
    return low.loadBinary(in, error) && high.loadBinary(in, error);
}

float CFloatRangeCurve::get(float t, CEffectInstance*) const
{
    // Both curves are read at the same t and share one draw: 1 and 3 with a draw of 0.25 give 1.5.
    // Curves that cross still work, since hi - lo may be negative.
    const float hi = high.compute(t);
    const float lo = low.compute(t);
    return lo + (hi - lo) * randomUnit();
}

int CFloatVarianceCurve::getMemorySizeInBytes() const
{
    return static_cast<int>(sizeof(*this)) + base.getMemorySizeInBytes();
}

bool CFloatVarianceCurve::loadBinary(CInStream& in, String& error)
{
    // Only a failed read of variance reports through failCorruptVariable; when the curve fails,
    // its own error is left as it is.
    return base.loadBinary(in, error) &&
           (readBinary(in, &variance) || failCorruptVariable(error, "CFloatVarianceCurve"));
}

float CFloatVarianceCurve::get(float t, CEffectInstance*) const
{
    const float b = base.compute(t);
    // A curve value of 2 with variance 0.5 and a draw of 0.75 gives 1.5 + 0.75 = 2.25. The draw is
    // made even when variance is 0.
    return (b - variance) + 2.0f * variance * randomUnit();
}

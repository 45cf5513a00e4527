#include "entity/spline_path.h"

#include "foundation/core/fatal.h"
#include "foundation/math/bounding_box.h"
#include "foundation/math/math_utils.h"
#include "foundation/math/spline.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"
#include "foundation/text/text_reader.h"
#include "foundation/text/text_writer.h"
#include "render/mini3d.h"

#include <climits>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

int CSplinePath::fileVersion = 1;
CEntityClassType CSplinePath::registryEntry("CSplinePath", nullptr, &CSplinePath::fileVersion, 1,
                                            &CActor::registryEntry, sizeof(CSplinePath));

namespace {

constexpr float kEasePi = 3.14159f;
constexpr float kEaseOneOverTwoPi = 0.159155f;
constexpr int kMaxSamplesPerKey = 16;
constexpr int kEditorDisplayListKey = 82;

// The segment's Bezier control points from its power-basis cubic.
void bezierPoints(const float* coeffs, CVector* points)
{
    for (int axis = 0; axis < 3; ++axis) {
        const float a = coeffs[axis * 4];
        const float b = coeffs[axis * 4 + 1];
        const float c = coeffs[axis * 4 + 2];
        const float d = coeffs[axis * 4 + 3];
        points[0][axis] = d;
        points[1][axis] = d + c / 3.0f;
        points[2][axis] = d + (2.0f * c + b) / 3.0f;
        points[3][axis] = a + b + c + d;
    }
}

CVector evalCubic(const float* coeffs, float s)
{
    CVector result;
    for (int axis = 0; axis < 3; ++axis) {
        const float* k = coeffs + axis * 4;
        result[axis] = ((k[0] * s + k[1]) * s + k[2]) * s + k[3];
    }
    return result;
}

CVector evalCubicDerivative(const float* coeffs, float s)
{
    CVector result;
    for (int axis = 0; axis < 3; ++axis) {
        const float* k = coeffs + axis * 4;
        result[axis] = (3.0f * k[0] * s + 2.0f * k[1]) * s + k[2];
    }
    return result;
}

// The vector with its own length and the direction of the guide; unchanged when the guide is zero.
CVector alongDirectionOf(const CVector& vector, const CVector& guide)
{
    const float guideLength = guide.length();
    if (!(guideLength > 0.0f)) {
        return vector;
    }
    return guide * (vector.length() / guideLength);
}

float linearAngle(float a, float b, float v)
{
    return a + v * wrapPi(b - a);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Keys

CSplinePath::SSplineKey::SSplineKey() : easeIn2(0.0f), easeOut2(0.0f), keyName(nullptr)
{
}

CSplinePath::SSplineKey::~SSplineKey()
{
    releaseKeyName(this);
}

void CSplinePath::initSplineKey(SSplineKey* key)
{
    memset(static_cast<void*>(key), 0, sizeof(SSplineKey));
    key->orientQuat.identity();
    key->squadControl.identity();
    key->duration = 1.0f;
    key->tangentMode = 2;
    key->orientationFollowPath = false;
    key->keyName = nullptr;
}

void CSplinePath::releaseKeyName(SSplineKey* key)
{
    delete[] key->keyName;
    key->keyName = nullptr;
}

void CSplinePath::setKeyName(SSplineKey* key, const char* text)
{
    releaseKeyName(key);
    if (text == nullptr || text[0] == '\0') {
        return;
    }
    const size_t length = strlen(text);
    key->keyName = new (std::nothrow) char[length + 1];
    if (key->keyName == nullptr) {
        GTFO("Out of memory");
    }
    memcpy(key->keyName, text, length + 1);
}

void CSplinePath::copyKey(SSplineKey* destination, const SSplineKey* source) const
{
    if (destination == source) {
        return;
    }
    releaseKeyName(destination);
    memcpy(static_cast<void*>(destination), static_cast<const void*>(source), keySize);
    destination->keyName = nullptr;
    setKeyName(destination, source->keyName);
}

CSplinePath::CKeyRecord::CKeyRecord(const CSplinePath& path) : heapBytes(nullptr)
{
    u8* bytes = inlineBytes;
    if (path.keySize > sizeof inlineBytes) {
        heapBytes = new (std::nothrow) u8[path.keySize];
        if (heapBytes == nullptr) {
            GTFO("Out of memory");
        }
        bytes = heapBytes;
    }
    memset(bytes, 0, path.keySize);
    key = reinterpret_cast<SSplineKey*>(bytes);
    // The key kind's own defaults, so an evaluation that stops early leaves sensible values.
    path.initKey(key);
}

CSplinePath::CKeyRecord::~CKeyRecord()
{
    releaseKeyName(key);
    delete[] heapBytes;
}

// ---------------------------------------------------------------------------------------------
// Construction

CSplinePath::CSplinePath(unsigned int keyRecordSize)
    : tickColor(0x647D7D9Bu),
      renderKeyColor(0x6437FFFFu),
      renderLineColor(0xC037FFFFu),
      keyMarkerSize(0.3f),
      tickSize(0.2f),
      tickStep(0.25f),
      loopType(0),
      orientInterpolation(1),
      keyCount(0),
      keys(nullptr),
      keySize(keyRecordSize),
      sampleCount(0),
      samples(nullptr)
{
    if (keyRecordSize < sizeof(SSplineKey)) {
        GTFO("Invalid key size");
    }
}

CSplinePath::~CSplinePath()
{
    setKeyCount(0);
}

void CSplinePath::initClass(CEntityClassTypeRegistry* registry)
{
    registryEntry.registerAndInherit(registry);
    CEntityClassType& type = registryEntry;
    type.add(CEntityProperty::eType_unsigned, "Key Color", "renderKeyColor",
             ENTITY_MEMBER_OFFSET(CSplinePath, renderKeyColor), true, 4);
    type.add(CEntityProperty::eType_unsigned, "Spline Color", "renderLineColor",
             ENTITY_MEMBER_OFFSET(CSplinePath, renderLineColor), true, 4);
    type.add(CEntityProperty::eType_int, "Loop Type", "loopType", ENTITY_MEMBER_OFFSET(CSplinePath, loopType), true,
             4);
    type.add(CEntityProperty::eType_int, "Orient Interpolation", "orientInterpolation",
             ENTITY_MEMBER_OFFSET(CSplinePath, orientInterpolation), true, 4);
    exportScriptClass();
}

int CSplinePath::getMemorySizeInBytes() const
{
    return CActor::getMemorySizeInBytes() + keyCount * static_cast<int>(keySize) +
           sampleCount * static_cast<int>(sizeof(SPathSample));
}

void CSplinePath::setKeyCount(int count)
{
    if (!trySetKeyCount(count)) {
        GTFO("Out of memory");
    }
}

bool CSplinePath::trySetKeyCount(int count)
{
    if (count < 0 || count > INT_MAX / static_cast<int>(keySize)) {
        return false;
    }
    u8* block = nullptr;
    if (count > 0) {
        block = new (std::nothrow) u8[static_cast<size_t>(count) * keySize];
        if (block == nullptr) {
            return false;
        }
    }
    for (int i = keyCount - 1; i >= count; --i) {
        killKey(keyAt(i));
    }
    const int kept = keyCount < count ? keyCount : count;
    if (kept > 0) {
        memcpy(block, keys, static_cast<size_t>(kept) * keySize);
    }
    delete[] keys;
    keys = block;
    const int oldCount = keyCount;
    keyCount = count;
    for (int i = oldCount; i < count; ++i) {
        initKey(keyAt(i));
    }
    if (count == 0) {
        delete[] samples;
        samples = nullptr;
        sampleCount = 0;
    }
    return true;
}

CSplinePath::SSplineKey* CSplinePath::getKey(int index) const
{
    if (keys == nullptr || index < 0 || index >= keyCount) {
        return nullptr;
    }
    return const_cast<SSplineKey*>(keyAt(index));
}

void CSplinePath::initKey(SSplineKey* key) const
{
    initSplineKey(key);
}

void CSplinePath::killKey(SSplineKey* key) const
{
    releaseKeyName(key);
}

bool CSplinePath::shouldRender() const
{
    return false;
}

u32 CSplinePath::getRenderKeyColor(int /*keyIndex*/) const
{
    return renderKeyColor;
}

// ---------------------------------------------------------------------------------------------
// Set-up

bool CSplinePath::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings)) {
        return false;
    }
    flags &= ~(kActorFlagDrawn | kActorFlagCollidable | kActorFlagWantsProcessing);
    setupPath();
    return true;
}

void CSplinePath::updateBoundingBoxAndPosFromKeyData()
{
    if (keys == nullptr || keyCount <= 0) {
        setBoundingBox(CBoundingBox3D(CVector(-1.0f, -1.0f, -1.0f), CVector(1.0f, 1.0f, 1.0f)));
        return;
    }
    const CVector origin = pos + dirMat.transform(keyAt(0)->Position);
    const CMatrix toBody = transposed(dirMat);
    CBoundingBox3D box;
    box.setEmpty();
    for (int i = 0; i < keyCount; ++i) {
        SSplineKey* const key = keyAt(i);
        const CVector world = pos + dirMat.transform(key->Position);
        key->Position = toBody.transform(world - origin);
        box.add(key->Position);
    }
    const CMatrix rotation = dirMat;
    warpTo(origin, rotation);
    box.expand(0.5f);
    setBoundingBox(box);
}

void CSplinePath::deriveKeyTangents(int index)
{
    SSplineKey* const key = keyAt(index);
    const SSplineKey* const previous = keyAt(index > 0 ? index - 1 : index);
    const SSplineKey* const next = keyAt(index < keyCount - 1 ? index + 1 : index);
    switch (key->tangentMode) {
    case 1:
        if (index == 0) {
            key->tanIn = key->tanOut;
        }
        key->tanOut = key->tanIn;
        break;
    case 2:
        key->tanIn = (next->Position - previous->Position) * 0.5f;
        key->tanOut = key->tanIn;
        break;
    case 3:
        key->tanIn = key->Position - previous->Position;
        key->tanOut = next->Position - key->Position;
        break;
    case 4:
        key->tanIn = key->Position - previous->Position;
        key->tanOut = alongDirectionOf(key->tanOut, key->tanIn);
        break;
    case 5:
        key->tanOut = next->Position - key->Position;
        key->tanIn = alongDirectionOf(key->tanIn, key->tanOut);
        break;
    default:
        break;
    }
    if (key->orientationFollowPath && key->tanOut.length() > 0.001f) {
        const CEulerAngles direction = delta2Orient(key->tanOut);
        key->Orient.pitch = direction.pitch;
        key->Orient.heading = direction.heading;
    } else if (previous->orientationFollowPath && key->tanIn.length() > 0.001f) {
        const CEulerAngles direction = delta2Orient(key->tanIn);
        key->Orient.pitch = direction.pitch;
        key->Orient.heading = direction.heading;
    }
}

void CSplinePath::buildSegment(int index)
{
    SSplineKey* const key = keyAt(index);
    const int last = keyCount - 1;
    if (index == last) {
        for (int axis = 0; axis < 3; ++axis) {
            key->segmentCoeffs[axis * 4] = 0.0f;
            key->segmentCoeffs[axis * 4 + 1] = 0.0f;
            key->segmentCoeffs[axis * 4 + 2] = 0.0f;
            key->segmentCoeffs[axis * 4 + 3] = key->Position[axis];
        }
    } else {
        const SSplineKey* const next = keyAt(index + 1);
        for (int axis = 0; axis < 3; ++axis) {
            const float p0 = key->Position[axis];
            const float p1 = next->Position[axis];
            const float t0 = key->tanOut[axis];
            const float t1 = next->tanIn[axis];
            key->segmentCoeffs[axis * 4] = 2.0f * p0 - 2.0f * p1 + t0 + t1;
            key->segmentCoeffs[axis * 4 + 1] = -3.0f * p0 + 3.0f * p1 - 2.0f * t0 - t1;
            key->segmentCoeffs[axis * 4 + 2] = t0;
            key->segmentCoeffs[axis * 4 + 3] = p0;
        }
    }
    const CQuat& previous = keyAt(index > 0 ? index - 1 : index)->orientQuat;
    const CQuat& following = keyAt(index < last ? index + 1 : index)->orientQuat;
    key->squadControl = squad_computeIntermediatePoint(previous, key->orientQuat, following);
}

int CSplinePath::buildTimeTable(SPathSample* table) const
{
    int count = 0;
    for (int i = 0; i < keyCount; ++i) {
        const SSplineKey* const key = keyAt(i);
        int n = 1;
        if (i < keyCount - 1) {
            const int nextMode = keyAt(i + 1)->tangentMode;
            const bool straight =
                (key->tangentMode == 3 || key->tangentMode == 5) && (nextMode == 3 || nextMode == 4);
            if (!straight) {
                n = static_cast<int>(ceilf(10.0f * key->duration + 0.1f));
                n = n > kMaxSamplesPerKey ? kMaxSamplesPerKey : (n < 1 ? 1 : n);
            }
        }
        CVector bezier[4];
        bezierPoints(key->segmentCoeffs, bezier);
        const float length = approxBezierLength(bezier[0], bezier[1], bezier[2], bezier[3], 0.001f);
        if (length < 0.1f) {
            n = 1;
        }
        if (table != nullptr) {
            table[count] = SPathSample{key->startTime, static_cast<float>(i)};
        }
        ++count;
        for (int j = 1; j < n; ++j) {
            const float fraction = static_cast<float>(j) / static_cast<float>(n);
            float parameter = 0.0f;
            if (!approxBezierParamForLength(bezier[0], bezier[1], bezier[2], bezier[3], length * fraction,
                                            &parameter, 0.005f * length / static_cast<float>(n))) {
                continue;
            }
            if (table != nullptr) {
                table[count] = SPathSample{key->startTime + key->duration * fraction, static_cast<float>(i) + parameter};
            }
            ++count;
        }
    }
    return count;
}

void CSplinePath::setupPath()
{
    if (keys == nullptr || keyCount <= 0) {
        return;
    }
    updateBoundingBoxAndPosFromKeyData();
    const int last = keyCount - 1;
    for (int end = 0; end < 2; ++end) {
        SSplineKey* const key = keyAt(end == 0 ? 0 : last);
        if (key->tangentMode == 4 || key->tangentMode == 5) {
            key->tangentMode = 2;
        }
    }
    keyAt(last)->duration = 0.0f;

    float time = 0.0f;
    for (int i = 0; i < keyCount; ++i) {
        SSplineKey* const key = keyAt(i);
        key->startTime = time;
        time += key->duration;
        deriveKeyTangents(i);
        // After the follow-path turn, so one set-up gives the final quaternions.
        key->orientQuat = euler2quat_L2P(key->Orient);
    }
    keyAt(0)->tanIn = keyAt(0)->tanOut;
    keyAt(last)->tanOut = keyAt(last)->tanIn;
    for (int i = 0; i < keyCount; ++i) {
        buildSegment(i);
    }

    const int counted = buildTimeTable(nullptr);
    delete[] samples;
    samples = new (std::nothrow) SPathSample[counted + 1];
    if (samples == nullptr) {
        GTFO("Out of memory");
    }
    sampleCount = buildTimeTable(samples);
}

// ---------------------------------------------------------------------------------------------
// Time and key parameter

float CSplinePath::getTotalTime() const
{
    if (keys == nullptr || keyCount <= 0) {
        return 0.0f;
    }
    const SSplineKey* const last = keyAt(keyCount - 1);
    return last->startTime + last->duration;
}

float CSplinePath::getKeyForTime(float t) const
{
    if (keys == nullptr || keyCount <= 0 || t <= 0.0f || samples == nullptr || sampleCount <= 0) {
        return 0.0f;
    }
    int i = 0;
    while (i + 1 < keyCount && !(keyAt(i + 1)->startTime > t)) {
        ++i;
    }
    if (i + 1 >= keyCount) {
        return static_cast<float>(i);
    }
    const float start = keyAt(i)->startTime;
    const float d = keyAt(i + 1)->startTime - start;
    if (d <= 0.0f || t - start < 0.001f) {
        return static_cast<float>(i);
    }
    return static_cast<float>(i) + (t - start) / d;
}

float CSplinePath::getTimeForKey(float keyParam) const
{
    if (keys == nullptr || keyCount <= 0 || samples == nullptr || sampleCount <= 0 || keyParam <= 0.0f) {
        return 0.0f;
    }
    const SPathSample& lastSample = samples[sampleCount - 1];
    if (keyParam >= lastSample.keyParam) {
        return lastSample.time;
    }
    int lo = 0;
    int hi = sampleCount - 1;
    while (lo + 1 < hi) {
        const int mid = (lo + hi) / 2;
        if (samples[mid].keyParam <= keyParam) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    const SPathSample& a = samples[lo];
    const SPathSample& b = samples[hi];
    if (keyParam <= a.keyParam) {
        return a.time;
    }
    if (keyParam >= b.keyParam) {
        return b.time;
    }
    return a.time + (b.time - a.time) * (keyParam - a.keyParam) / (b.keyParam - a.keyParam);
}

// ---------------------------------------------------------------------------------------------
// Evaluation

void CSplinePath::evalOrientation(const SSplineKey& a, const SSplineKey& b, int i, float v, const CVector& tangent,
                                  SSplineKey* out) const
{
    const SSplineKey& p0 = (i > 0 && (a.tangentMode == 1 || a.tangentMode == 2)) ? *keyAt(i - 1) : a;
    const SSplineKey& p3 = (i + 1 < keyCount - 1 && (b.tangentMode == 1 || b.tangentMode == 2)) ? *keyAt(i + 2) : b;
    CSpline spline;
    spline.setFraction(v);

    if (a.orientationFollowPath) {
        const CEulerAngles direction = delta2Orient(tangent);
        out->Orient.pitch = direction.pitch;
        out->Orient.heading = direction.heading;
        out->Orient.bank = (orientInterpolation == 1 || orientInterpolation == 3)
                               ? spline.angleRadians(p0.Orient.bank, a.Orient.bank, b.Orient.bank, p3.Orient.bank)
                               : linearAngle(a.Orient.bank, b.Orient.bank, v);
        return;
    }
    switch (orientInterpolation) {
    case 0:
        out->Orient = CEulerAngles(linearAngle(a.Orient.pitch, b.Orient.pitch, v),
                                   linearAngle(a.Orient.heading, b.Orient.heading, v),
                                   linearAngle(a.Orient.bank, b.Orient.bank, v));
        break;
    case 2:
        out->Orient = quat2euler_L2P(slerp(a.orientQuat, b.orientQuat, v));
        break;
    case 3:
        out->Orient = quat2euler_L2P(squad(a.orientQuat, b.orientQuat, a.squadControl, b.squadControl, v));
        break;
    default:
        out->Orient = CEulerAngles(spline.angleRadians(p0.Orient.pitch, a.Orient.pitch, b.Orient.pitch, p3.Orient.pitch),
                                   spline.angleRadians(p0.Orient.heading, a.Orient.heading, b.Orient.heading,
                                                       p3.Orient.heading),
                                   spline.angleRadians(p0.Orient.bank, a.Orient.bank, b.Orient.bank, p3.Orient.bank));
        break;
    }
}

void CSplinePath::bEval(float t, SSplineKey* out, SEvalResult* result) const
{
    if (out == nullptr) {
        return;
    }
    if (keys == nullptr || keyCount <= 0) {
        releaseKeyName(out);
        initSplineKey(out);
        return;
    }
    out->startTime = t;
    // The single-key outcomes: a full copy of the key and fixed fractions.
    auto single = [&](const SSplineKey* key, float fraction) {
        copyKey(out, key);
        if (result != nullptr) {
            *result = SEvalResult{t, fraction, fraction, key, key};
        }
    };
    if (keyCount == 1) {
        single(keyAt(0), 0.0f);
        return;
    }
    const float total = getTotalTime();
    if (total <= 0.0f) {
        single(keyAt(0), 0.0f);
        return;
    }
    if (loopType == 1 && t > total) {
        t -= total * floorf(t / total);
    } else if (loopType == 2 && t > total) {
        const float m = floorf(t / total);
        t -= m * total;
        if (fmodf(m, 2.0f) != 0.0f) {
            t = total - t;
        }
    } else if (loopType != 1 && loopType != 2 && t >= total) {
        single(keyAt(keyCount - 1), total);
        return;
    }
    if (t <= 0.0f) {
        single(keyAt(0), 0.0f);
        return;
    }
    const float k = getKeyForTime(t);
    if (k == 0.0f) {
        return;
    }
    const int i = static_cast<int>(k);
    if (i >= keyCount - 1) {
        single(keyAt(keyCount - 1), total);
        return;
    }
    const SSplineKey& a = *keyAt(i);
    const SSplineKey& b = *keyAt(i + 1);
    if (a.duration <= 0.0f) {
        single(&a, a.startTime);
        return;
    }

    const float u = k - static_cast<float>(i);
    const float w = (1.0f - u) * a.easeOut2 + u * b.easeIn2;
    float s = (1.0f - w) * u + w * (u - sinf(2.0f * kEasePi * u) * kEaseOneOverTwoPi);
    s = s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
    out->Position = evalCubic(a.segmentCoeffs, s);
    const CVector tangent = evalCubicDerivative(a.segmentCoeffs, s);
    out->tanIn = tangent;
    out->tanOut = tangent;

    float v = (t - a.startTime) / a.duration;
    if (v < 0.0f) {
        v = 0.000001f;
    } else if (v > 1.0f) {
        v = 1.0f;
    }
    evalOrientation(a, b, i, v, tangent, out);
    out->easeOut = a.easeOut * (1.0f - v) - b.easeIn * v;
    out->easeIn = -out->easeOut;
    out->orientationFollowPath = a.orientationFollowPath;
    if (result != nullptr) {
        *result = SEvalResult{t, 1.0f - v, v, &a, &b};
    }
}

void CSplinePath::wEval(float t, SSplineKey* out, SEvalResult* result) const
{
    bEval(t, out, result);
    if (out != nullptr) {
        keyB2W(out);
    }
}

void CSplinePath::keyB2W(SSplineKey* key) const
{
    key->Position = pos + dirMat.transform(key->Position);
    key->tanIn = dirMat.transform(key->tanIn);
    key->tanOut = dirMat.transform(key->tanOut);
    CMatrix local;
    local.genMatrix(key->Orient);
    CMatrix world;
    matrixConcatonate(&world, dirMat, local);
    key->Orient = world.extractPBH();
}

bool CSplinePath::getWKey(int index, SSplineKey* out) const
{
    const SSplineKey* const key = getKey(index);
    if (key == nullptr || out == nullptr) {
        return false;
    }
    copyKey(out, key);
    keyB2W(out);
    return true;
}

CEulerAngles CSplinePath::getWKeyOrient(int index) const
{
    const SSplineKey* const key = getKey(index);
    if (key == nullptr) {
        return kZeroEulerAngles;
    }
    CMatrix local;
    local.genMatrix(key->Orient);
    CMatrix world;
    matrixConcatonate(&world, dirMat, local);
    return world.extractPBH();
}

void CSplinePath::setWKeyOrient(int index, const CEulerAngles& angles)
{
    SSplineKey* const key = getKey(index);
    if (key == nullptr) {
        return;
    }
    CMatrix world;
    world.genMatrix(angles);
    CMatrix local;
    matrixConcatonate(&local, transposed(dirMat), world);
    key->Orient = local.extractPBH();
}

CVector CSplinePath::getWPosForTime(float t) const
{
    CKeyRecord record(*this);
    bEval(t, record.get(), nullptr);
    return pos + dirMat.transform(record.get()->Position);
}

CVector CSplinePath::getVelocity(float t, bool forward) const
{
    const CVector here = getWPosForTime(t);
    const CVector there = getWPosForTime(forward ? t + 0.05f : t - 0.05f);
    return (there - here) * 20.0f;
}

// ---------------------------------------------------------------------------------------------
// Closest point

void CSplinePath::getSegmentCubic(int index, C3DCubicSpline* cubic, CVector* bezier) const
{
    const float* const coeffs = keyAt(index)->segmentCoeffs;
    memcpy(cubic->coefficients, coeffs, sizeof cubic->coefficients);
    bezierPoints(coeffs, bezier);
}

float CSplinePath::searchSegment(int index, const CVector& local, float& best) const
{
    C3DCubicSpline cubic;
    CVector bezier[4];
    getSegmentCubic(index, &cubic, bezier);
    return cubic.findClosestTimeOnSegment(local, best, bezier[0], bezier[1], bezier[2], bezier[3], 0.0f, 1.0f);
}

float CSplinePath::findClosestTimeToPoint(const CVector& worldPoint, int* key, float* param) const
{
    if (keys == nullptr || keyCount <= 0) {
        return 0.0f;
    }
    const CVector local = dirMat.transformTransposed(worldPoint - pos);
    float best = 1.0e30f;
    float bestTime = 0.0f;
    float bestParam = 0.0f;
    const bool hinted = key != nullptr && param != nullptr;
    int first = 0;
    // A hint past the last key is no hint.
    if (hinted && *key >= 0 && *param >= 0.0f && *key < keyCount) {
        first = *key;
    } else {
        for (int i = 0; i < keyCount; ++i) {
            const float d = (keyAt(i)->Position - local).lengthSq();
            if (d < best) {
                best = d;
                bestTime = keyAt(i)->startTime;
                first = i;
            }
        }
    }
    const int last = keyCount - 1;
    if (first != last) {
        const float s = searchSegment(first, local, best);
        if (s >= 0.0f) {
            bestParam = s;
            bestTime = getTimeForKey(static_cast<float>(first) + s);
        }
    }
    for (int i = 0; i < last; ++i) {
        if (i == first) {
            continue;
        }
        CVector bezier[4];
        bezierPoints(keyAt(i)->segmentCoeffs, bezier);
        CBoundingBox3D box;
        box.setEmpty();
        for (const CVector& point : bezier) {
            box.add(point);
        }
        if (box.distanceSqToPoint(local) > best) {
            continue;
        }
        const float s = searchSegment(i, local, best);
        if (s >= 0.0f) {
            bestParam = s;
            bestTime = getTimeForKey(static_cast<float>(i) + s);
        }
    }
    if (hinted) {
        *key = static_cast<int>(getKeyForTime(bestTime));
        *param = bestParam;
    }
    return bestTime;
}

// ---------------------------------------------------------------------------------------------
// Key edits

void CSplinePath::warpKey(int index, const CVector& worldPos, const CEulerAngles& worldAngles)
{
    SSplineKey* const key = getKey(index);
    if (key == nullptr) {
        return;
    }
    const CVector oldPos = pos;
    const CMatrix oldMatrix = dirMat;
    key->Position = dirMat.transformTransposed(worldPos - pos);
    setWKeyOrient(index, worldAngles);
    updateBoundingBoxAndPosFromKeyData();
    setupPath();
    // The re-basing warp has already carried resting actors with the actor's own move; this tells
    // them of a move only when the pose still differs (never twice for one move).
    if (pos == oldPos && dirMat == oldMatrix) {
        notifyActorsRestingOnMeThatIMoved(oldPos, oldMatrix);
    }
}

void CSplinePath::warpKeyToActor(int index, CActor* actor)
{
    if (getKey(index) == nullptr || actor == nullptr) {
        return;
    }
    warpKey(index, actor->pos, actor->orient);
}

CVector CSplinePath::talvo_getWKeyPos(int index) const
{
    const SSplineKey* const key = getKey(index);
    if (key == nullptr) {
        return kZeroVector;
    }
    return pos + dirMat.transform(key->Position);
}

CEulerAngles CSplinePath::talvo_getWKeyOrient(int index) const
{
    return getWKeyOrient(index);
}

void CSplinePath::talvo_warpKey(int index, const CVector& worldPos, const CEulerAngles& worldAngles)
{
    if (getKey(index) != nullptr) {
        warpKey(index, worldPos, worldAngles);
    }
}

const char* CSplinePath::getKeyName(int index) const
{
    const SSplineKey* const key = getKey(index);
    if (key == nullptr || key->keyName == nullptr) {
        return "";
    }
    return key->keyName;
}

int CSplinePath::findKeyByNameGraceful(const char* name) const
{
    const char* const wanted = name != nullptr ? name : "";
    for (int i = 0; i < keyCount; ++i) {
        if (__kvo_stricmp(getKeyName(i), wanted) == 0) {
            return i;
        }
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Key text

bool CSplinePath::writeText(CWriter& writer, String& error)
{
    if (!CActor::writeText(writer, error) || !writer.beginBlock("Keys", error)) {
        return false;
    }
    const int count = keyCount;
    if (!writer.write_int("KeyCount", &count, error)) {
        return false;
    }
    for (int i = 0; i < keyCount; ++i) {
        char blockName[32];
        snprintf(blockName, sizeof blockName, "Key_%d", i);
        if (!writer.beginBlock(blockName, error) || !writeKey(i, writer, error) || !writer.endBlock(error)) {
            return false;
        }
    }
    return writer.endBlock(error);
}

bool CSplinePath::writeKey(int keyIndex, CWriter& writer, String& error)
{
    const SSplineKey* const key = getKey(keyIndex);
    if (key == nullptr) {
        return false;
    }
    const DynamicString name(getKeyName(keyIndex));
    const int mode = key->tangentMode;
    const bool follow = key->orientationFollowPath;
    return writer.write_String("keyName", &name, error) && writer.write_CVector("Position", &key->Position, error) &&
           writer.write_CEulerAngles("Orient", &key->Orient, error) &&
           writer.write_CVector("tanIn", &key->tanIn, error) && writer.write_CVector("tanOut", &key->tanOut, error) &&
           writer.write_float("easeIn", &key->easeIn, error) && writer.write_float("easeOut", &key->easeOut, error) &&
           writer.write_float("easeIn2", &key->easeIn2, error) &&
           writer.write_float("easeOut2", &key->easeOut2, error) &&
           writer.write_float("duration", &key->duration, error) && writer.write_int("tangentMode", &mode, error) &&
           writer.write_bool("orientationFollowPath", &follow, error);
}

bool CSplinePath::readBlockText(const char* blockName, CReader& reader, String& error)
{
    if (__kvo_stricmp(blockName, "Keys") != 0) {
        return CActor::readBlockText(blockName, reader, error);
    }
    if (!reader.beginBlock(blockName, error)) {
        return false;
    }
    for (;;) {
        DynamicString name;
        const int item = reader.peek(name, error);
        if (item == CReader::kItemBlockEnd) {
            return reader.endBlock(error);
        }
        if (item == CReader::kItemProperty) {
            int count = 0;
            if (__kvo_stricmp(name, "KeyCount") != 0) {
                error.printf("Unexpected property '%s'", static_cast<const char*>(name));
                return false;
            }
            if (!reader.read_int("KeyCount", &count, error)) {
                return false;
            }
            if (count < 0) {
                error.printf("Invalid key count %d", count);
                return false;
            }
            if (!trySetKeyCount(count)) {
                error.printf("Not enough memory for %d keys", count);
                return false;
            }
            continue;
        }
        if (item != CReader::kItemBlockStart) {
            if (item == CReader::kItemEndOfInput) {
                error = "Unexpected end of input";
            }
            return false;
        }
        int index = -1;
        if (sscanf(name, "Key_%d", &index) != 1) {
            error.printf("Unknown block '%s'", static_cast<const char*>(name));
            return false;
        }
        if (index < 0 || index >= keyCount) {
            error.printf("Invalid key block '%s'", static_cast<const char*>(name));
            return false;
        }
        if (!reader.beginBlock(name, error)) {
            return false;
        }
        DynamicString keyError;
        if (!readKey(index, reader, keyError)) {
            error.printf("Key %d: %s", index, static_cast<const char*>(keyError));
            return false;
        }
    }
}

bool CSplinePath::readKey(int keyIndex, CReader& reader, String& error)
{
    for (;;) {
        DynamicString tag;
        const int item = reader.peek(tag, error);
        if (item == CReader::kItemBlockEnd) {
            return reader.endBlock(error);
        }
        if (item == CReader::kItemBlockStart) {
            error = "Unexpected sub-block";
            return false;
        }
        if (item != CReader::kItemProperty) {
            if (item == CReader::kItemEndOfInput) {
                error = "Unexpected end of input";
            }
            return false;
        }
        if (!readKeyProperty(keyIndex, tag, reader, error)) {
            return false;
        }
    }
}

namespace {

// The key's text properties: where each lies in the record, and how its text reads.
struct SKeyTextField {
    const char* tag;
    int type;
    u32 offset;
};

const SKeyTextField kKeyTextFields[] = {
    {"keyName", CEntityProperty::eType_String, 0},
    {"Position", CEntityProperty::eType_CVector, offsetof(CSplinePath::SSplineKey, Position)},
    {"Orient", CEntityProperty::eType_CEulerAngles, offsetof(CSplinePath::SSplineKey, Orient)},
    {"tanIn", CEntityProperty::eType_CVector, offsetof(CSplinePath::SSplineKey, tanIn)},
    {"tanOut", CEntityProperty::eType_CVector, offsetof(CSplinePath::SSplineKey, tanOut)},
    {"easeIn", CEntityProperty::eType_float, offsetof(CSplinePath::SSplineKey, easeIn)},
    {"easeOut", CEntityProperty::eType_float, offsetof(CSplinePath::SSplineKey, easeOut)},
    {"easeIn2", CEntityProperty::eType_float, offsetof(CSplinePath::SSplineKey, easeIn2)},
    {"easeOut2", CEntityProperty::eType_float, offsetof(CSplinePath::SSplineKey, easeOut2)},
    {"duration", CEntityProperty::eType_float, offsetof(CSplinePath::SSplineKey, duration)},
    {"tangentMode", CEntityProperty::eType_int, offsetof(CSplinePath::SSplineKey, tangentMode)},
    {"orientationFollowPath", CEntityProperty::eType_bool, offsetof(CSplinePath::SSplineKey, orientationFollowPath)},
};

const SKeyTextField* findKeyTextField(const char* tag)
{
    for (const SKeyTextField& field : kKeyTextFields) {
        if (__kvo_stricmp(tag, field.tag) == 0) {
            return &field;
        }
    }
    return nullptr;
}

}  // namespace

int CSplinePath::keyPropertyType(const char* tag) const
{
    const SKeyTextField* const field = findKeyTextField(tag);
    return field != nullptr ? field->type : -1;
}

bool CSplinePath::keyFloatAllowed(const char* /*tag*/, float /*value*/, String& /*error*/) const
{
    return true;
}

bool CSplinePath::readKeyProperty(int keyIndex, const char* tag, CReader& reader, String& error)
{
    SSplineKey* const key = getKey(keyIndex);
    if (key == nullptr) {
        error.printf("Invalid key %d", keyIndex);
        return false;
    }
    const SKeyTextField* const field = findKeyTextField(tag);
    if (field == nullptr) {
        // The key keeps its value: a mistyped tag would otherwise be lost unseen.
        reader.warn("%s (%s) key %d has no property \"%s\"; it is ignored", getClassType()->name, getName(), keyIndex,
                    tag);
        return reader.skip(error);
    }
    u8* const value = reinterpret_cast<u8*>(key) + field->offset;
    switch (field->type) {
    case CEntityProperty::eType_String: {
        DynamicString name;
        if (!reader.read_String(tag, &name, error)) {
            return false;
        }
        setKeyName(key, name);
        return true;
    }
    case CEntityProperty::eType_CVector:
        return reader.read_CVector(tag, reinterpret_cast<CVector*>(value), error);
    case CEntityProperty::eType_CEulerAngles:
        return reader.read_CEulerAngles(tag, reinterpret_cast<CEulerAngles*>(value), true, error);
    case CEntityProperty::eType_float:
        return reader.read_float(tag, reinterpret_cast<float*>(value), error);
    case CEntityProperty::eType_int:
        return reader.read_int(tag, reinterpret_cast<s32*>(value), error);
    default:
        return reader.read_bool(tag, reinterpret_cast<bool*>(value), error);
    }
}

// ---------------------------------------------------------------------------------------------
// Editor drawing

bool CSplinePath::addToDisplayList(CDisplayList& list)
{
    if (shouldRender()) {
        addBasicCallbackToDisplayList(list, kEditorDisplayListKey, 0, nullptr, true);
    }
    return true;
}

void CSplinePath::basicDisplayListCallback(SDisplayListCallbackInfo* /*info*/, void* /*data*/)
{
    renderEditor();
}

void CSplinePath::renderEditor()
{
    const u32 savedLineColor = renderLineColor;
    const u32 savedTickColor = tickColor;
    const u32 lineAlpha = ((renderLineColor >> 24) * 3) / 4;
    renderLineColor = (renderLineColor & 0x00FFFFFFu) | (lineAlpha << 24);
    tickColor = 0;
    if (lineAlpha != 0) {
        CMini3D::setARGB(renderLineColor);
        CMini3D::instance(dirMat, pos);
        CMini3D::instanceRestore();
        if (keyMarkerSize > 0.0f) {
            CKeyRecord record(*this);
            for (int i = 0; i < keyCount; ++i) {
                CMini3D::setARGB(getRenderKeyColor(i));
                getWKey(i, record.get());
                CMatrix keyMatrix;
                keyMatrix.genMatrix(record.get()->Orient);
                CMini3D::instance(keyMatrix, record.get()->Position);
                CMini3D::instanceRestore();
            }
        }
    }
    if (tickColor != 0 && tickSize > 0.0f && tickStep > 0.0f) {
        CMini3D::setARGB(tickColor);
    }
    renderLineColor = savedLineColor;
    tickColor = savedTickColor;
}

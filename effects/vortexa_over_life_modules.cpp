#include "effects/vortexa_over_life_modules.h"

#include "effects/vortexa_effect.h"
#include "effects/vortexa_initial_modules.h"
#include "effects/vortexa_module_fields.h"
#include "effects/vortexa_ref_frames.h"
#include "effects/vortexa_shape_modules.h"
#include "effects/vortexa_variables.h"
#include "foundation/math/byte_order.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr u32 bit(EParticleAttrib attrib)
{
    return 1u << attrib;
}

template <typename T>
T& at(char* record, int offset)
{
    return *reinterpret_cast<T*>(record + offset);
}

template <typename T, typename C>
void replace(T** slot, const CVortexaVariable* v, C* constant)
{
    if (*slot == v) {
        *slot = constant;
    }
}

// Whether the particle may be changed by a module limited to the region: every particle without one.
bool inRegion(CVortexaRegion* region, CEffectInstance* instance, const CParticleSystem* system, char* record)
{
    if (region == nullptr) {
        return true;
    }
    const CXForm& toWorld = moduleFrameInstance(instance, system).localToWorld;
    const int position = system->getOffset(eParticleAttrib_Position);
    const CVector local = position != -1 ? at<CVector>(record, position) : kZeroVector;
    return region->containsPoint(instance, local * toWorld);
}

// A colour channel scaled and packed: the value is held to 0-255, so a key outside 0-1 cannot spill
// into the next channel.
inline u32 channelByte(float value)
{
    // In this order a NaN lands on 0 as well; both compile to plain min and max, with no branch.
    return static_cast<u32>(std::max(0.0f, std::min(value, 255.0f)));
}

}  // namespace

CVortexaRegion* linkedRegion(const CVortexaModule& module)
{
    CVortexaModule* const linked = module.linkedModule;
    if (linked == nullptr || linked->getType() != eVortexaModule_Region) {
        return nullptr;
    }
    return static_cast<CVortexaRegion*>(linked);
}

CAccelerationModule::CAccelerationModule() : acceleration(kVortexaConstantZeroVector)
{
    attribMask = bit(eParticleAttrib_Velocity);
    stageFlags = kParticleStage_BeforeIntegration;
    moduleFlags |= 0x20 | 0x40;
}

bool CAccelerationModule::loadBinary(CInStream& in, String& error)
{
    return CVortexaModule::loadBinary(in, error) &&
           readVectorField(*this, in, &acceleration, "CAccelerationModule", error);
}

void CAccelerationModule::removeVariablePointer(CVortexaVariable* v)
{
    replace(&acceleration, v, kVortexaConstantZeroVector);
}

void CAccelerationModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps,
                                           float* /*normalisedAges*/, char* records)
{
    CParticleSystem* const system = getParticleSystem();
    const CVector world = moduleFrameInstance(instance, this).localToWorld.rotate(acceleration->get(instance->age, instance));
    const CVector a = moduleFrameInstance(instance, system).worldToLocal.rotate(world);
    CVortexaRegion* const region = linkedRegion(*this);
    const int velocity = system->getOffset(eParticleAttrib_Velocity);
    const int stride = system->getRecordSize();
    for (int i = 0; i < block->count; ++i) {
        char* const record = records + i * stride;
        if (inRegion(region, instance, system, record)) {
            at<CVector>(record, velocity) += a * steps[i];
        }
    }
}

CDragModule::CDragModule() : coefficient(kVortexaConstantOneFloat), mode(eMode_Linear)
{
    attribMask = bit(eParticleAttrib_Velocity);
    stageFlags = kParticleStage_BeforeIntegration;
    moduleFlags |= 0x40;
}

bool CDragModule::loadBinary(CInStream& in, String& error)
{
    static const char* const kKind = "CDragModule";
    return CVortexaModule::loadBinary(in, error) && readFloatField(*this, in, &coefficient, kKind, error) &&
           readIntField(in, &mode, kKind, error);
}

void CDragModule::removeVariablePointer(CVortexaVariable* v)
{
    replace(&coefficient, v, kVortexaConstantOneFloat);
}

void CDragModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps,
                                   float* /*normalisedAges*/, char* records)
{
    CParticleSystem* const system = getParticleSystem();
    CVortexaRegion* const region = linkedRegion(*this);
    const int offset = system->getOffset(eParticleAttrib_Velocity);
    const int stride = system->getRecordSize();
    for (int i = 0; i < block->count; ++i) {
        char* const record = records + i * stride;
        if (!inRegion(region, instance, system, record)) {
            continue;
        }
        // Read per particle: a random coefficient gives each its own drag.
        const float k = coefficient->get(instance->age, instance);
        if (k <= 0.0f) {
            continue;
        }
        CVector& velocity = at<CVector>(record, offset);
        const float f = mode == eMode_Linear ? 1.0f - k * steps[i] : 1.0f - k * velocity.length() * steps[i];
        velocity = f <= 0.0f ? kZeroVector : velocity * f;
    }
}

CAttractionModule::CAttractionModule() : strength(kVortexaConstantOneFloat), falloff(eFalloff_None)
{
    attribMask = bit(eParticleAttrib_Position) | bit(eParticleAttrib_Velocity);
    stageFlags = kParticleStage_BeforeIntegration;
    moduleFlags |= 0x2;
}

bool CAttractionModule::loadBinary(CInStream& in, String& error)
{
    static const char* const kKind = "CAttractionModule";
    return CVortexaModule::loadBinary(in, error) && readFloatField(*this, in, &strength, kKind, error) &&
           readIntField(in, &falloff, kKind, error);
}

void CAttractionModule::removeVariablePointer(CVortexaVariable* v)
{
    replace(&strength, v, kVortexaConstantOneFloat);
}

void CAttractionModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps,
                                         float* /*normalisedAges*/, char* records)
{
    CParticleSystem* const system = getParticleSystem();
    const CVector point = moduleFrameInstance(instance, this).localToWorld.getTranslation() *
                          moduleFrameInstance(instance, system).worldToLocal;
    const float s = strength->get(instance->age, instance);
    const int position = system->getOffset(eParticleAttrib_Position);
    const int velocity = system->getOffset(eParticleAttrib_Velocity);
    const int stride = system->getRecordSize();
    for (int i = 0; i < block->count; ++i) {
        char* const record = records + i * stride;
        const CVector d = point - at<CVector>(record, position);
        const float distanceSq = d.lengthSq();
        if (distanceSq <= 0.0f) {
            continue;
        }
        const float distance = std::sqrt(distanceSq);
        float a = s * steps[i];
        if (falloff == eFalloff_Distance) {
            a /= distance;
        } else if (falloff == eFalloff_DistanceSquared) {
            a /= distanceSq;
        }
        // Never faster than would reach the point within the step.
        const float reach = distance / steps[i];
        if (reach < a) {
            a = reach;
        }
        at<CVector>(record, velocity) += d * (a / distance);
    }
}

CSizeMultiplierModule::CSizeMultiplierModule()
    : width(kVortexaConstantOneFloat), height(kVortexaConstantOneFloat), depth(kVortexaConstantOneFloat)
{
    attribMask = bit(eParticleAttrib_CurrentSize) | bit(eParticleAttrib_Age) | bit(eParticleAttrib_Lifetime);
    stageFlags = kParticleStage_BeforeIntegration;
}

bool CSizeMultiplierModule::loadBinary(CInStream& in, String& error)
{
    static const char* const kKind = "CSizeMultiplierModule";
    return CVortexaModule::loadBinary(in, error) && readFloatField(*this, in, &width, kKind, error) &&
           readFloatField(*this, in, &height, kKind, error) && readFloatField(*this, in, &depth, kKind, error);
}

void CSizeMultiplierModule::removeVariablePointer(CVortexaVariable* v)
{
    replace(&width, v, kVortexaConstantOneFloat);
    replace(&height, v, kVortexaConstantOneFloat);
    replace(&depth, v, kVortexaConstantOneFloat);
}

void CSizeMultiplierModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* block,
                                             float* /*steps*/, float* normalisedAges, char* records)
{
    CParticleSystem* const system = getParticleSystem();
    const int current = system->getOffset(eParticleAttrib_CurrentSize);
    const int initial = system->getOffset(eParticleAttrib_InitialSize);
    const int stride = system->getRecordSize();
    for (int i = 0; i < block->count; ++i) {
        char* const record = records + i * stride;
        const float t = normalisedAges != nullptr ? normalisedAges[i] : 0.0f;
        CVector& size = at<CVector>(record, current);
        size.x = width->get(t, instance);
        size.y = height->get(t, instance);
        if (initial != -1) {
            const CVector& start = at<CVector>(record, initial);
            size.x *= start.x;
            size.y *= start.y;
        }
    }
}

CColorModule::CColorModule() : multiply(false)
{
    attribMask = bit(eParticleAttrib_Age) | bit(eParticleAttrib_Lifetime) | bit(eParticleAttrib_CurrentColor);
    stageFlags = kParticleStage_BeforeIntegration;
    track.reset();
}

bool CColorModule::loadBinary(CInStream& in, String& error)
{
    static const char* const kKind = "CColorModule";
    return CVortexaModule::loadBinary(in, error) && track.loadBinary(in, error) &&
           readTruthField(in, &multiply, kKind, error);
}

void CColorModule::trackValue(float t, float channels[4]) const
{
    const int count = track.keys.n();
    if (count == 0) {
        channels[0] = channels[1] = channels[2] = channels[3] = 1.0f;
        return;
    }
    if (count > 1 && track.type == 1) {
        track.computeLoopOnce(t, channels);
        return;
    }
    if (count > 1 && track.type == 2) {
        track.computeLoop(t, channels);
        return;
    }
    const CKeyFramedARGB::SKeyFrame& first = track.keys[0];
    channels[0] = first.a;
    channels[1] = first.r;
    channels[2] = first.g;
    channels[3] = first.b;
}

void CColorModule::processParticles(CEffectInstance* /*instance*/, SParticleSystemInstance* block, float* /*steps*/,
                                    float* normalisedAges, char* records)
{
    CParticleSystem* const system = getParticleSystem();
    const int current = system->getOffset(eParticleAttrib_CurrentColor);
    const int own = multiply ? system->getOffset(eParticleAttrib_Color) : -1;
    const int stride = system->getRecordSize();
    for (int i = 0; i < block->count; ++i) {
        char* const record = records + i * stride;
        float k[4];
        trackValue(normalisedAges != nullptr ? normalisedAges[i] : 0.0f, k);
        u32 packed;
        if (own == -1) {
            packed = channelByte(255.0f * k[0]) << 24 | channelByte(255.0f * k[1]) << 16 |
                     channelByte(255.0f * k[2]) << 8 | channelByte(255.0f * k[3]);
        } else {
            const u32 colour = at<u32>(record, own);
            packed = channelByte(static_cast<float>(colour >> 24) * k[0]) << 24 |
                     channelByte(static_cast<float>((colour >> 16) & 0xFF) * k[1]) << 16 |
                     channelByte(static_cast<float>((colour >> 8) & 0xFF) * k[2]) << 8 |
                     channelByte(static_cast<float>(colour & 0xFF) * k[3]);
        }
        at<u32>(record, current) = packed;
    }
}

CAnimatedTextureModule::CAnimatedTextureModule()
    : mode(eMode_Clamp), rate(1.0f), frameCount(4), crossFade(false), initialFrame(kVortexaConstantZeroFloat)
{
    // The frame runs on the particle's age, so the module asks for it itself.
    attribMask = bit(eParticleAttrib_InitialAnimationFrame) | bit(eParticleAttrib_CurrentAnimationFrame) |
                 bit(eParticleAttrib_Age);
    stageFlags = kParticleStage_BeforeIntegration | kParticleStage_New;
}

bool CAnimatedTextureModule::loadBinary(CInStream& in, String& error)
{
    static const char* const kKind = "CAnimatedTextureModule";
    if (!CVortexaModule::loadBinary(in, error) || !readIntField(in, &mode, kKind, error)) {
        return false;
    }
    if (!readBinary(in, &rate)) {
        error = "Corrupt CAnimatedTextureModule record";
        return false;
    }
    if (!readIntField(in, &frameCount, kKind, error) || !readTruthField(in, &crossFade, kKind, error) ||
        !readFloatField(*this, in, &initialFrame, kKind, error)) {
        return false;
    }
    if (frameCount < 1) {
        frameCount = 1;
    }
    return true;
}

void CAnimatedTextureModule::removeVariablePointer(CVortexaVariable* v)
{
    replace(&initialFrame, v, kVortexaConstantZeroFloat);
}

void CAnimatedTextureModule::processNew(CEffectInstance* instance, SParticleSystemInstance* /*block*/, float /*dt*/,
                                        char* record)
{
    at<float>(record, getParticleSystem()->getOffset(eParticleAttrib_InitialAnimationFrame)) =
        initialFrame->get(instance->age, instance);
}

bool CAnimatedTextureModule::frameFor(float f, float* out) const
{
    const float n = static_cast<float>(frameCount);
    switch (mode) {
    case eMode_Clamp:
        *out = f < 0.0f ? 0.0f : (f > n - 1.0f ? n - 1.0f : f);
        return true;
    case eMode_Loop:
        *out = std::fmod(f, n);
        return true;
    case eMode_PingPong: {
        // One frame has nowhere to swing to.
        const float period = 2.0f * (n - 1.0f);
        if (period <= 0.0f) {
            *out = 0.0f;
            return true;
        }
        const float g = std::fmod(f, period);
        *out = g > n - 1.0f ? period - g : g;
        return true;
    }
    default:
        return false;
    }
}

void CAnimatedTextureModule::processParticles(CEffectInstance* /*instance*/, SParticleSystemInstance* block,
                                              float* /*steps*/, float* /*normalisedAges*/, char* records)
{
    CParticleSystem* const system = getParticleSystem();
    const int age = system->getOffset(eParticleAttrib_Age);
    const int initial = system->getOffset(eParticleAttrib_InitialAnimationFrame);
    const int current = system->getOffset(eParticleAttrib_CurrentAnimationFrame);
    const int stride = system->getRecordSize();
    for (int i = 0; i < block->count; ++i) {
        char* const record = records + i * stride;
        float frame = 0.0f;
        if (frameFor(rate * at<float>(record, age) + at<float>(record, initial), &frame)) {
            at<float>(record, current) = frame;
        }
    }
}

#include "effects/vortexa_meta_effect.h"

#include "effects/vortexa.h"
#include "effects/vortexa_module_fields.h"
#include "effects/vortexa_ref_frames.h"
#include "effects/vortexa_variables.h"
#include "foundation/math/byte_order.h"
#include "foundation/math/matrix.h"

namespace {

constexpr u32 bit(EParticleAttrib attrib)
{
    return 1u << attrib;
}

}  // namespace

CMetaEffectModule::CMetaEffectModule() : startShare(kVortexaConstantZeroFloat), follow(true)
{
    // Age and lifetime are read for the start condition, so they are asked for here rather than
    // hoped for from a lifetime module.
    attribMask = bit(eParticleAttrib_Position) | bit(eParticleAttrib_Orientation) |
                 bit(eParticleAttrib_ChildEffectHandle) | bit(eParticleAttrib_Age) | bit(eParticleAttrib_Lifetime);
    // After integration: a child is placed where its particle is at the end of the frame, which is
    // where it then runs and is drawn (the manager runs it after its parent). Placed before, it would
    // stand a frame's motion behind. The start condition still reads the age the frame began with.
    stageFlags = kParticleStage_AfterIntegration | kParticleStage_PostNew | kParticleStage_PostDeath;
}

bool CMetaEffectModule::loadBinary(CInStream& in, String& error)
{
    static const char* const kKind = "CMetaEffectModule";
    if (!CVortexaModule::loadBinary(in, error)) {
        return false;
    }
    if (!childEffect.readBinary(in, -4)) {
        error = "Corrupt CMetaEffectModule record";
        return false;
    }
    if (!readFloatField(*this, in, &startShare, kKind, error)) {
        return false;
    }
    s32 value = 0;
    if (readBinary(in, &value)) {
        follow = value != 0;
    }
    return true;
}

void CMetaEffectModule::cache()
{
    CParticleSystemModule::cache();
    if (gVortexa != nullptr) {
        gVortexa->cacheEffectUngracefully(childEffect);
    }
}

void CMetaEffectModule::removeVariablePointer(CVortexaVariable* v)
{
    if (startShare == v) {
        startShare = kVortexaConstantZeroFloat;
    }
}

void CMetaEffectModule::processOneParticle(CEffectInstance* instance, char* record, float t)
{
    CParticleSystem* const system = getParticleSystem();
    s32& handle = *reinterpret_cast<s32*>(record + system->getOffset(eParticleAttrib_ChildEffectHandle));
    if (handle == 0) {
        if (startShare->get(instance->age, instance) > 100.0f * t || gVortexa == nullptr) {
            return;
        }
        // A full pool leaves the handle 0: the start is tried again next frame.
        handle = gVortexa->startEffect(childEffect, instance->group, true);
        if (handle != 0 && instance->setupDisplayListChainData != nullptr) {
            gVortexa->setEffectSetupDisplayListChainDataCallback(handle, instance->setupDisplayListChainData,
                                                                 instance->setupDisplayListChainDataContext);
        }
    } else if (!follow) {
        return;
    }
    const SVxaFrameInstance& systemFrame = moduleFrameInstance(instance, system);
    const CVector position = *attribVector(record, eParticleAttrib_Position) * systemFrame.localToWorld;
    CMatrix own;
    own.genMatrix(*attribEulerAngles(record, eParticleAttrib_Orientation));
    CMatrix orientation;
    matrixConcatonate(&orientation, rotationMatrixOf(systemFrame.localToWorld), own);
    gVortexa->setEffectPosition(handle, position);
    gVortexa->setEffectOrientation(handle, orientation);
}

void CMetaEffectModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* /*steps*/,
                                         float* normalisedAges, char* records)
{
    const int stride = getParticleSystem()->getRecordSize();
    for (int i = 0; i < block->count; ++i) {
        processOneParticle(instance, records + i * stride, normalisedAges != nullptr ? normalisedAges[i] : 0.0f);
    }
}

void CMetaEffectModule::processPostDeath(CEffectInstance* instance, SParticleSystemInstance* /*block*/, char* record)
{
    CParticleSystem* const system = getParticleSystem();
    const float age = *reinterpret_cast<const float*>(record + system->getOffset(eParticleAttrib_Age));
    const float lifetime = *reinterpret_cast<const float*>(record + system->getOffset(eParticleAttrib_Lifetime));
    processOneParticle(instance, record, lifetime == 0.0f ? 0.0f : age / lifetime);
    const s32 handle = *reinterpret_cast<const s32*>(record + system->getOffset(eParticleAttrib_ChildEffectHandle));
    if (follow && handle != 0 && gVortexa != nullptr) {
        gVortexa->releaseEffect(handle);
    }
}

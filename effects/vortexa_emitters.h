// Emitters: the particle modules that decide when a system's particles appear and where. The plain
// emitter streams at a rate or fires bursts, places each particle in its shape and spreads one frame's
// particles along its own motion; the skeletal emitter lines a model instance's bones afresh every
// frame; the ordered mesh emitter only keeps its model and its fields.
#pragma once

#include "effects/vortexa_particle_system.h"
#include "foundation/math/xform.h"

class CDeformableModelInstance;
class CFloatBase;
class CModel;

enum {
    eVortexaModule_Emitter = 2,
    eVortexaModule_SkeletalEmitter = 25,
    eVortexaModule_OrderedMeshEmitter = 31,
};

// What a plain emitter keeps per instance.
struct SEmitterInstance {
    // Seconds since the last particle or burst; kNotRun until the first frame.
    float timer;
    // Emitter space to particle-system space, last frame and this frame.
    CXForm previous;
    CXForm current;
    // When, after the frame's start, the particle being added is born; the new-particle hook reads it.
    float subTime;
    float interval;
};

class CEmitterModule : public CParticleSystemModule {
public:
    static constexpr float kNotRun = -10000.0f;
    // Bursts of one frame at most: far more than any effect shows, and an end to a frame whose burst
    // interval is too small to move the float time it is added to.
    static constexpr int kMaxBurstsPerFrame = 1000;

    CEmitterModule();
    int getType() const override { return eVortexaModule_Emitter; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    // The common record, then emit along normal, normal speed, rate, burst mode, burst count and burst
    // interval.
    bool loadBinary(CInStream& in, String& error) override;
    bool setupInstance(CEffectInstance* instance) override;
    int getInstanceMemoryUsed(CEffectInstance* instance) override;
    void removeVariablePointer(CVortexaVariable* v) override;
    double estimateParticles(float maxLifetime) const override;

    void processEmission(CEffectInstance* instance, SParticleSystemInstance* block, float dt) override;
    void processNew(CEffectInstance* instance, SParticleSystemInstance* block, float dt, char* record) override;

    SEmitterInstance* getInstanceData(CEffectInstance* instance) const;

    bool emitAlongNormal;
    CFloatBase* normalSpeed;
    CFloatBase* rate;
    bool burstMode;
    CFloatBase* burstCount;
    CFloatBase* burstInterval;

protected:
    bool loadEmitterFields(CInStream& in, String& error, const char* kind);
    bool setupEmitterInstance(CEffectInstance* instance, int bytes);

private:
    void emitAtRate(CEffectInstance* instance, SEmitterInstance* data, float dt, bool firstFrame);
    void emitBursts(CEffectInstance* instance, SEmitterInstance* data, float dt);

    // While processEmission emits for the instance data emitting: whether the emitter stood still over
    // the frame, compared once for all its particles. Null at other times, when new particles are
    // another emitter's.
    const SEmitterInstance* emitting;
    bool stood;
};

class CSkeletalEmitterModule : public CParticleSystemModule {
public:
    static constexpr int kMaxBones = 239;
    static constexpr int kUnusedBytes = 80;
    // Particles older than this were laid in an earlier frame.
    static constexpr float kBornThisFrame = 0.000001f;

    CSkeletalEmitterModule();
    int getType() const override { return eVortexaModule_SkeletalEmitter; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    // The common record, 80 unused bytes, the bone count and one entry per bone; a negative count or
    // one the record cannot hold fails, entries past the table's 239 are read and dropped.
    bool loadBinary(CInStream& in, String& error) override;
    bool setupInstance(CEffectInstance* instance) override;
    int getInstanceMemoryUsed(CEffectInstance* instance) override;
    double estimateParticles(float maxLifetime) const override;

    // Lays particles along the bones of the model instance the effect is attached to as a whole.
    void processEmission(CEffectInstance* instance, SParticleSystemInstance* block, float dt) override;
    // Keeps only the particles laid this frame.
    void processDeath(CEffectInstance* instance, SParticleSystemInstance* block, char* records) override;

    u8 unused[kUnusedBytes];
    int boneCount;
    bool emit[kMaxBones];
    float size[kMaxBones];
    // Particles per foot.
    float density[kMaxBones];
};

// What the ordered mesh emitter keeps per instance: the emitter's own, then its two ints and a float.
struct SOrderedMeshEmitterInstance {
    SEmitterInstance emitter;
    int first;
    int second;
    float value;
};

class COrderedMeshEmitterModule : public CEmitterModule {
public:
    static constexpr int kIntCount = 5;

    COrderedMeshEmitterModule();
    ~COrderedMeshEmitterModule() override;
    int getType() const override { return eVortexaModule_OrderedMeshEmitter; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    // The emitter's fields, the model name, five ints, a truth value and two variables.
    bool loadBinary(CInStream& in, String& error) override;
    // Loads the named model through the model cache; a model that cannot be had leaves none.
    void cache() override;
    bool setupInstance(CEffectInstance* instance) override;
    int getInstanceMemoryUsed(CEffectInstance* instance) override;
    void removeVariablePointer(CVortexaVariable* v) override;

    // It places nothing.
    void processEmission(CEffectInstance* /*instance*/, SParticleSystemInstance* /*block*/, float /*dt*/) override {}
    void processNew(CEffectInstance* /*instance*/, SParticleSystemInstance* /*block*/, float /*dt*/,
                    char* /*record*/) override
    {
    }

    DynamicString modelName;
    CModel* model;
    s32 ints[kIntCount];
    bool flag;
    CFloatBase* extra[2];

private:
    void releaseModel();
};

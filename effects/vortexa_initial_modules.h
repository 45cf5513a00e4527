// The particle modules that give a new particle its starting values (velocity, size, orientation,
// spin, colour, lifetime) and the one that removes particles once they have lived their lifetime.
// Each reads its values from the effect's variables at the instance's age, so curves over the effect's
// life shape what each new particle gets.
#pragma once

#include "effects/vortexa_particle_system.h"

class CColorBase;
class CFloatBase;
class COrientBase;
class CVectorBase;
class CXForm;

enum {
    eVortexaModule_InitialVelocity = 3,
    eVortexaModule_InitialSize = 4,
    eVortexaModule_InitialOrientation = 5,
    eVortexaModule_InitialRotationRate = 6,
    eVortexaModule_InitialColor = 7,
    eVortexaModule_Lifetime = 8,
    eVortexaModule_AnimatedTexture = 14,
    eVortexaModule_QuadRenderer = 16,
    eVortexaModule_StripRenderer = 17,
    eVortexaModule_ModelRenderer = 20,
    eVortexaModule_DeformableModelRenderer = 21,
};

// Adds its velocity, turned from its own frame into the system's, to what the emitter gave.
class CInitialVelocityModule : public CParticleSystemModule {
public:
    CInitialVelocityModule();
    int getType() const override { return eVortexaModule_InitialVelocity; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    bool loadBinary(CInStream& in, String& error) override;
    void removeVariablePointer(CVortexaVariable* v) override;
    void processNew(CEffectInstance* instance, SParticleSystemInstance* block, float dt, char* record) override;
    // Reads its frame and the system's once for the run.
    u32 openNew(CEffectInstance* instance, char* fixed) override;
    void closeNew() override { runInstance = nullptr; }

    CVectorBase* velocity;

private:
    // The instance of the open run and the two turns it reads, or null outside a run.
    CEffectInstance* runInstance;
    const CXForm* runToWorld;
    const CXForm* runToSystem;
};

class CInitialSizeModule : public CParticleSystemModule {
public:
    CInitialSizeModule();
    int getType() const override { return eVortexaModule_InitialSize; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    bool loadBinary(CInStream& in, String& error) override;
    void removeVariablePointer(CVortexaVariable* v) override;
    void processNew(CEffectInstance* instance, SParticleSystemInstance* block, float dt, char* record) override;
    u32 openNew(CEffectInstance* instance, char* fixed) override;

    // The height is the width times the aspect; else the height variable gives it.
    bool uniform;
    CFloatBase* aspect;
    CFloatBase* width;
    CFloatBase* height;
};

// Runs after every new-particle hook, so it sees the velocity the others wrote.
class CInitialOrientationModule : public CParticleSystemModule {
public:
    enum EMode {
        eMode_Fixed = 0,
        eMode_RelativeToEffect = 1,
        eMode_AlongVelocity = 2,
    };

    CInitialOrientationModule();
    int getType() const override { return eVortexaModule_InitialOrientation; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    // The module keeps no frame, whatever its record names.
    bool loadBinary(CInStream& in, String& error) override;
    // Finds the first renderer among its siblings.
    void cache() override;
    void removeVariablePointer(CVortexaVariable* v) override;
    void processPostNew(CEffectInstance* instance, SParticleSystemInstance* block, char* record) override;

    COrientBase* orientation;
    s32 mode;
    const CVortexaModule* renderer;
};

class CInitialRotationRateModule : public CParticleSystemModule {
public:
    CInitialRotationRateModule();
    int getType() const override { return eVortexaModule_InitialRotationRate; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    bool loadBinary(CInStream& in, String& error) override;
    void removeVariablePointer(CVortexaVariable* v) override;
    void processNew(CEffectInstance* instance, SParticleSystemInstance* block, float dt, char* record) override;
    u32 openNew(CEffectInstance* instance, char* fixed) override;

    // Euler angles per second.
    COrientBase* rotationRate;
};

class CInitialColorModule : public CParticleSystemModule {
public:
    CInitialColorModule();
    int getType() const override { return eVortexaModule_InitialColor; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    bool loadBinary(CInStream& in, String& error) override;
    void removeVariablePointer(CVortexaVariable* v) override;
    void processNew(CEffectInstance* instance, SParticleSystemInstance* block, float dt, char* record) override;
    u32 openNew(CEffectInstance* instance, char* fixed) override;

    CColorBase* color;
};

// A particle whose age reaches its lifetime dies.
class CLifetimeModule : public CParticleSystemModule {
public:
    CLifetimeModule();
    int getType() const override { return eVortexaModule_Lifetime; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    bool loadBinary(CInStream& in, String& error) override;
    void removeVariablePointer(CVortexaVariable* v) override;
    float getMaxLifetime() const override;
    void processNew(CEffectInstance* instance, SParticleSystemInstance* block, float dt, char* record) override;
    u32 openNew(CEffectInstance* instance, char* fixed) override;
    void processDeath(CEffectInstance* instance, SParticleSystemInstance* block, char* records) override;
    // processDeath for a block whose dead particles are already known: marked holds, rising, the index
    // of every particle whose age had reached its lifetime, found after the last change to the records
    // and in a system that keeps no order. Only those places can take a removal, so the rest are not read.
    void removeDead(CEffectInstance* instance, SParticleSystemInstance* block, const int* marked, int count);

    // Seconds.
    CFloatBase* lifetime;
};

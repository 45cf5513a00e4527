// Particles against surfaces: the collision module sweeps each particle's move of the frame against
// the level, the plane module tests it against one plane (its frame's, or the ground found below the
// effect). Both bounce the particle by the same response, or kill it, and may start an effect where
// it hits.
#pragma once

#include "effects/vortexa_particle_system.h"
#include "foundation/math/matrix.h"
#include "foundation/math/xform.h"

class CCollisionInfo;
class CFloatBase;

enum {
    eVortexaModule_CollisionPlane = 19,
    eVortexaModule_Collision = 24,
};

// What the two modules share: the response factors and the hit effect.
class CParticleSurfaceModule : public CParticleSystemModule {
public:
    CParticleSurfaceModule();
    void removeVariablePointer(CVortexaVariable* v) override;
    // Caches the hit effect, named or not.
    void cache() override;

    // The velocity after touching a surface of unit normal n (both in one space).
    CVector respond(const CVector& velocity, const CVector& n, CEffectInstance* instance) const;
    // Starts the hit effect in the instance's group, at the point with n as its z axis.
    void startHitEffect(CEffectInstance* instance, const CVector& point, const CMatrix& orientation) const;
    // The hit effect's axes for a unit normal: z is the normal, x stays horizontal.
    static CMatrix hitBasis(const CVector& n);

    bool killOnHit;
    bool separateFactors;
    CFloatBase* bounce;
    CFloatBase* normalFactor;
    CFloatBase* tangentFactor;
    DynamicString hitEffect;

protected:
    bool loadResponse(CInStream& in, const char* kind, String& error);
};

class CCollisionModule : public CParticleSurfaceModule {
public:
    using Hook = void (*)(CCollisionInfo& query, void* user);
    // Per instance; nothing in the effects sets the hooks, a caller that holds the instance may.
    struct SInstanceData {
        Hook hitHook;
        Hook preQueryHook;
        void* user;
    };

    CCollisionModule();
    int getType() const override { return eVortexaModule_Collision; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    // The common record, a name kept as the module's, kill, separate, the three factors, the hit effect.
    bool loadBinary(CInStream& in, String& error) override;
    bool setupInstance(CEffectInstance* instance) override;
    int getInstanceMemoryUsed(CEffectInstance* /*instance*/) override { return static_cast<int>(sizeof(SInstanceData)); }
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps,
                          float* normalisedAges, char* records) override;
    void processDeath(CEffectInstance* instance, SParticleSystemInstance* block, char* records) override;
    SInstanceData* dataOf(CEffectInstance* instance) const;

private:
    // The particle's sweep of the frame against the level, start and end in world space.
    bool query(CEffectInstance* instance, char* record, CCollisionInfo& info, CVector* start, CVector* end) const;
};

class CCollisionPlaneModule : public CParticleSurfaceModule {
public:
    struct SInstanceData {
        bool valid;
        CXForm worldToPlane;
        CXForm planeToWorld;
        // Where the effect stood when the ground was last searched.
        CVector searchedAt;
    };

    CCollisionPlaneModule();
    int getType() const override { return eVortexaModule_CollisionPlane; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    // The common record, ground, offset, kill, separate, the three factors, the hit effect.
    bool loadBinary(CInStream& in, String& error) override;
    bool setupInstance(CEffectInstance* instance) override;
    int getInstanceMemoryUsed(CEffectInstance* /*instance*/) override { return static_cast<int>(sizeof(SInstanceData)); }
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps,
                          float* normalisedAges, char* records) override;
    void processDeath(CEffectInstance* instance, SParticleSystemInstance* block, char* records) override;
    SInstanceData* dataOf(CEffectInstance* instance) const;

    bool groundPlane;
    // Feet along the ground's normal.
    float groundOffset;

private:
    // The plane of this frame into the data; false when there is none.
    bool findPlane(CEffectInstance* instance, SInstanceData* data) const;
};

// Particles against surfaces: the collision module sweeps each particle's move of the frame against
// the level, the plane module tests it against one plane (its frame's, or the ground found below the
// effect). Both bounce the particle by the same response, or kill it, and may start an effect where
// it hits. A hit is a strike: the particle comes to the surface from off it, or moves into it faster
// than resting there would make it. A particle that lies on the surface is only held there (its
// motion into the surface taken away) and slides on along it, without a new hit. Each particle keeps
// in its flags word, one bit a surface module, whether it lay on that module's surface at the end of
// the frame before.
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
    // Whether a particle meeting the surface strikes it, given whether it lay on the surface the frame
    // before, how fast it moves into it (feet per second) and its step of the frame (seconds).
    static bool strikes(bool wasOnSurface, float speedInto, float step);
    // The bit of a particle's flags word that says it lay on this module's surface at the end of the
    // last frame: each surface module of a particle system has its own, above the quad renderer's.
    u32 contactFlag() const;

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
    bool query(CEffectInstance* instance, char* record, float radius, CCollisionInfo& info, CVector* start,
               CVector* end) const;
    // The level's query of the shape the info holds, after the caller's hook.
    bool queryHooked(CEffectInstance* instance, CCollisionInfo& info) const;
    // A sweep of the particle's sphere from start to end against the level, with the caller's hook.
    bool sweep(CEffectInstance* instance, CCollisionInfo& info, const CVector& start, const CVector& end,
               float radius) const;
    // Whether the particle's sphere at the point lies within the contact margin of the level.
    bool nearLevel(CEffectInstance* instance, const CVector& at, float radius) const;
    // The particle's radius: half its width and height.
    float radiusOf(char* record) const;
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

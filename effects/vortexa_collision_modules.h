// Particles against surfaces: the collision module sweeps each particle's move of the frame against
// the level, the plane module tests it against one plane (its frame's, or the ground found below the
// effect). Both bounce the particle by the same response, or kill it, and may start an effect where
// it hits. A hit is a strike: the particle comes to the surface from off it (a surface it did not lie
// on at the end of the frame before: another facing, or one it was not within the margin of), or
// moves into the surface it lay on faster than resting there would make it. A particle that lies on
// the surface is only held there (its motion into the surface taken away) and slides on along it,
// without a new hit. Each particle keeps in its flags word, per surface module, whether it lay on that
// module's surface at the end of the frame before, and for the collision module, which meets many
// surfaces, which way that surface faced.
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
    // Whether a particle meeting the surface strikes it, given whether it lay on that surface the frame
    // before, how fast it moves into it (feet per second) and its step of the frame (seconds).
    static bool strikes(bool wasOnSurface, float speedInto, float step);

    // Where the module keeps, in a particle's flags word, what it knew at the end of the frame before:
    // the bit that the particle lay on its surface, and for the collision module the shift of the code
    // of that surface's normal (-1: none kept). Each surface module of a particle system has its own
    // bits, from bit 8 up in child order, above the quad renderer's; a module past the word's room
    // shares its last bit and keeps no normal, judging every surface it meets as one.
    struct SContactBits {
        u32 flag;
        int normalShift;
    };
    SContactBits contactBits() const;
    // A unit normal's code, of kNormalCodeBits bits, and the unit normal a code stands for: within 8
    // degrees, and exact along the axes.
    static u32 encodeNormal(const CVector& n);
    static CVector decodeNormal(u32 code);
    // Whether two unit normals face one way, as one surface does from frame to frame (within 15 degrees).
    static bool sameFacing(const CVector& a, const CVector& b);
    static constexpr int kNormalCodeBits = 10;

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
        // Whether this frame's search found another surface than the frame before's: what lay on that
        // one lies on this one no longer.
        bool newSurface;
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
    // The plane of this frame into the data, and whether it is another surface than the frame before's;
    // false when there is none.
    bool findPlane(CEffectInstance* instance, SInstanceData* data) const;
};

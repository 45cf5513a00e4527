// The particle modules that change live particles every frame, before the system moves and ages them:
// push them (acceleration, attraction), slow them (drag), size and tint them over their life, and step
// their texture animation. Per-call values are read at the instance's age; values over a particle's
// life at its normalised age.
#pragma once

#include "effects/vortexa_color_fade.h"
#include "effects/vortexa_initial_modules.h"
#include "render/key_framed_argb.h"

class CFloatBase;
class CVectorBase;
class CVortexaRegion;

enum {
    eVortexaModule_Acceleration = 9,
    eVortexaModule_Drag = 10,
    eVortexaModule_Attraction = 11,
    eVortexaModule_SizeMultiplier = 12,
    eVortexaModule_Color = 13,
    eVortexaModule_OrientWithVelocity = 15,
    eVortexaModule_FluidAdvection = 23,
};

// The region a module's linked module names, when it is one: it limits the module to the particles
// inside it.
CVortexaRegion* linkedRegion(const CVortexaModule& module);

// Whether the module, as set up, changes each particle from that particle alone and values fixed for
// the call (no draws per particle, no region, no removals), so that calling it over parts of the
// block gives what one call over the whole block gives.
bool worksEachParticleAlone(const CParticleSystemModule& module);

// Adds its acceleration, turned from its own frame into the system's, to every velocity.
class CAccelerationModule : public CParticleSystemModule {
public:
    CAccelerationModule();
    int getType() const override { return eVortexaModule_Acceleration; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    bool loadBinary(CInStream& in, String& error) override;
    void removeVariablePointer(CVortexaVariable* v) override;
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps,
                          float* normalisedAges, char* records) override;
    // With a constant acceleration and no region: the acceleration in the system's frame.
    bool openFour(CEffectInstance* instance, SParticleOp* op) override;

    // Feet per second squared.
    CVectorBase* acceleration;
};

class CDragModule : public CParticleSystemModule {
public:
    enum EMode {
        eMode_Linear = 0,
        // Any other value.
        eMode_Quadratic = 1,
    };

    CDragModule();
    int getType() const override { return eVortexaModule_Drag; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    bool loadBinary(CInStream& in, String& error) override;
    void removeVariablePointer(CVortexaVariable* v) override;
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps,
                          float* normalisedAges, char* records) override;
    // With a constant coefficient and no region.
    bool openFour(CEffectInstance* instance, SParticleOp* op) override;

    CFloatBase* coefficient;
    s32 mode;
};

// Pulls every particle towards the origin of the module's own frame.
class CAttractionModule : public CParticleSystemModule {
public:
    enum EFalloff {
        eFalloff_None = 0,
        eFalloff_Distance = 1,
        eFalloff_DistanceSquared = 2,
    };

    CAttractionModule();
    int getType() const override { return eVortexaModule_Attraction; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    bool loadBinary(CInStream& in, String& error) override;
    void removeVariablePointer(CVortexaVariable* v) override;
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps,
                          float* normalisedAges, char* records) override;

    CFloatBase* strength;
    s32 falloff;
};

// The current size is the initial size (or 1) times the multipliers at the particle's normalised age.
class CSizeMultiplierModule : public CParticleSystemModule {
public:
    CSizeMultiplierModule();
    int getType() const override { return eVortexaModule_SizeMultiplier; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    bool loadBinary(CInStream& in, String& error) override;
    void removeVariablePointer(CVortexaVariable* v) override;
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps,
                          float* normalisedAges, char* records) override;
    // With a constant width and height.
    bool openFour(CEffectInstance* instance, SParticleOp* op) override;

    CFloatBase* width;
    CFloatBase* height;
    // Read with the record; quads have no depth to scale.
    CFloatBase* depth;
};

// The current colour from a track over the particle's life, or the particle's own colour scaled by it.
class CColorModule : public CParticleSystemModule {
public:
    CColorModule();
    int getType() const override { return eVortexaModule_Color; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)) + track.keys.getMemoryUsage(); }
    // The common record, the colour track (a version other than 1 stops the program) and the multiply
    // flag.
    bool loadBinary(CInStream& in, String& error) override;
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps,
                          float* normalisedAges, char* records) override;
    // When the colour replaces and the track is one fade played once.
    bool openFour(CEffectInstance* instance, SParticleOp* op) override;
    // Alpha, red, green, blue at the normalised age: white without keys, the one key when there is one,
    // else by the track's loop mode (1 once, 2 looping, any other the first key).
    void trackValue(float t, float channels[4]) const;

    CKeyFramedARGB track;
    bool multiply;

private:
    // The fade an operation of the pass points at.
    SColorFade fourFade;
};

// Steps each particle through a strip of frames side by side in its texture; the quad renderer draws
// the frame it reaches.
class CAnimatedTextureModule : public CParticleSystemModule {
public:
    enum EMode {
        eMode_Clamp = 0,
        eMode_Loop = 1,
        eMode_PingPong = 2,
    };

    CAnimatedTextureModule();
    int getType() const override { return eVortexaModule_AnimatedTexture; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    // A frame count below 1 reads as 1: the modes and the renderer divide by it.
    bool loadBinary(CInStream& in, String& error) override;
    void removeVariablePointer(CVortexaVariable* v) override;
    void processNew(CEffectInstance* instance, SParticleSystemInstance* block, float dt, char* record) override;
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps,
                          float* normalisedAges, char* records) override;
    // The frame the mode makes of the unbounded frame f; false for a mode that writes nothing.
    bool frameFor(float f, float* out) const;

    s32 mode;
    // Frames per second.
    float rate;
    s32 frameCount;
    // The renderer blends each particle's frame into the next.
    bool crossFade;
    CFloatBase* initialFrame;
};

// Kept for the files that hold it: facing the velocity comes from the renderer's frame or the initial
// orientation module.
class COrientWithVelocityModule : public CParticleSystemModule {
public:
    int getType() const override { return eVortexaModule_OrientWithVelocity; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
};

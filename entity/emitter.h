// A placed source of an effect, a sound and an optional glow (a steam vent, a flickering burner, a
// dripping tap). It runs in one of three timing modes (one burst, random on/off cycles, continuous),
// can be started, killed or released by scripts, and keeps its effect and sound at its own position.
#pragma once

#include "entity/actor.h"
#include "foundation/strings/engine_string.h"
#include "platform/sound/sound_handles.h"

class CEmitter : public CActor {
public:
    enum EActiveType {
        eActive_OneBurst = 0,
        eActive_Intermittent = 1,
        eActive_Continuous = 2,
    };

    CEmitter();
    ~CEmitter() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    // Reads the sound of older level files, "wavName", into soundName.
    bool readPropertyText(const char* tag, CInStream& in, String& error) override;
    void setPos(const CVector* position, const CMatrix* matrix) override;
    void warpTo(const CVector& position, const CMatrix& matrix) override;
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    void stopProcessing(EStopProcessingReason reason) override;
    // Adds nothing; notes the frame when the emitter could be seen.
    bool addToDisplayList(CDisplayList& list) override;
    // Only bounding-box queries, against the unit cube about the origin.
    bool collideWithMe(CCollisionInfo& query) override;
    int getAimPointList(CVector* /*points*/) override { return 0; }

    // Starts or stops emitting; stopping kills the effect.
    virtual void activate(bool on);
    // Stops emitting and lets the effect finish on its own.
    void release();

    int getEffectHandle() const { return effectHandle; }
    const HSoundInstance& getSoundInstance() const { return soundInstance; }

    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
    static int fileVersion;
    // The index of "CEmitter_CRPC_warpTo", where a warp is recorded for the other machines.
    static int warpPropertyIndex;

    CRPC_warpTo emitterWarpToRPC;
    DynamicString fxName;
    int effectHandle;
    int emitterActiveType;
    int emitterState;
    int emitterActive;
    int lastState;
    float minEmitTime;
    float maxEmitTime;
    float emitTimer;
    float minWaitTime;
    float maxWaitTime;
    float waitTimer;
    int addGlow;
    float glowRadius;
    int shouldFlicker;
    int flickerAmount;
    u32 startColor;
    u32 endColor;
    u32 currentColor;
    DynamicString soundName;
    int overrideSoundVolume;
    float soundVolume;
    int overrideSoundMinMaxDist;
    float soundMinDist;
    float soundMaxDist;
    HSoundInstance soundInstance;
    HSound sound;

private:
    void startSound(bool byAddress);
    void startEffect(bool burst);
    void stopSoundAndEffect(bool releaseIt);
    void flicker();
};

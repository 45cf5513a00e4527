// The sound module: one sound event per effect instance, started on the instance's own sound object
// at its first processed frame and kept at the instance's position. A released instance tells the
// event to stop; an instance that ends without having done so tells it then.
#pragma once

#include "effects/vortexa_module.h"
#include "platform/sound/sound_handles.h"

enum {
    eVortexaModule_Sound = 22,
};

class CVortexaSoundEffect : public CVortexaModule {
public:
    enum EPlayback {
        ePlayback_NotStarted = 0,
        ePlayback_Playing = 1,
        ePlayback_StopSent = 2,
    };

    // What an instance keeps: where its event is, and the object it plays on.
    struct SInstanceData {
        s32 playback;
        CWwiseGameObject object;
    };

    int getType() const override { return eVortexaModule_Sound; }
    // Binds the event by name; a name that does not bind leaves the module silent.
    void cache() override;
    void process(float dt, CEffectInstance* instance) override;
    // False when the instance has no memory for its sound object: the effect cannot start.
    bool setupInstance(CEffectInstance* instance) override;
    // Sends the stop unless it was sent, then lets the sound object go.
    void killInstance(CEffectInstance* instance) override;
    int getInstanceMemoryUsed(CEffectInstance* /*instance*/) override { return static_cast<int>(sizeof(SInstanceData)); }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    // The common record, then the event name padded to a multiple of 4 bytes.
    bool loadBinary(CInStream& in, String& error) override;

    DynamicString soundName;
    HSound sound;

private:
    SInstanceData* dataOf(CEffectInstance* instance) const;
};

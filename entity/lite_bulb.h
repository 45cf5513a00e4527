// A placed dynamic light, omni or spot: an optional bulb model whose "light_on" and "light_off" parts
// show its state, gobo textures that can animate, a flicker between a lit and a dark colour, a
// lightning mode lit by the sky's flashes, and a swing that follows the average place of up to ten
// target actors. Each frame it queues its light for the next frame's dynamic-light pass. It is created
// directly, never through the class registry.
#pragma once

#include "entity/actor.h"
#include "entity/entity_handle.h"
#include "foundation/math/vector.h"
#include "render/light_info.h"
#include "render/model_instance.h"
#include "render/texture_struct.h"
#include "sdk/types.h"

// Each 8-bit channel blended from a to b by t and clamped to 0..255.
u32 lerpBulbARGB(u32 a, u32 b, float t);

class CLiteBulb : public CActor {
public:
    static constexpr int kMaxGobos = 32;
    static constexpr int kMaxTargets = 10;

    CLiteBulb();
    ~CLiteBulb() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    bool writeText(CWriter& writer, String& error) override;
    bool readPropertyText(const char* tag, CInStream& in, String& error) override;
    void setPos(const CVector* position, const CMatrix* matrix) override;
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    // The bulb model in the light's frame; nothing without one.
    bool addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& /*query*/) override { return false; }
    // The bulb model once it holds one, else null.
    CModelInstance* getModelInstancePtr() override;

    // The light's colour, intensity, gobo and falloff for its current state.
    void updateLightInfo();

    static CEntity* CreateFunc();
    static CEntityClassType registryEntry;
    static int fileVersion;

    CDynamicLightInfo lightInfo;
    textureStruct falloffTex;
    u32 onRGB;
    float onIntensity;
    bool isOn;
    int goboCount;
    textureStruct goboList[kMaxGobos];
    float goboFPS;
    bool connectToLightning;
    bool turnOffDuringLightning;
    float goboTime;
    // Optional; a bulb with a model name is drawn and may be collidable.
    CModelInstance modelInstance;
    int collisionFlag;
    int groundType;
    int onPart;
    int offPart;
    // Both parts were found, so the model shows the light's state.
    bool partsSwitch;
    bool useFlicker;
    u32 offRGB;
    float offIntensity;
    bool interpolateFlicker;
    float minFlickerOnTime;
    float maxFlickerOnTime;
    float minFlickerOffTime;
    float maxFlickerOffTime;
    // True in the lit phase.
    bool flickerPhase;
    float phaseLength;
    float phaseTimer;
    // Lever length of the swing; 0 or less and the light does not tilt.
    float heightOffset;
    float deltaMultiplier;
    CEntityHandle<CActor> hActor[kMaxTargets];
    int targetCount;
    // Weak, so a target deleted after set-up is passed over rather than read.
    CEntityHandle<CActor> targets[kMaxTargets];
    CVector restCentroid;
    CEulerAngles restOrientation;

private:
    bool hasModel() const { return modelInstance.getModelName()[0] != '\0'; }
    // With the parts switch, shows "light_on" when lit and "light_off" when not.
    void showParts(bool lit);
    // The average world centre of the targets still alive; false when none is.
    bool targetCentroid(CVector* centroid) const;
    bool skyFlashing() const;
    void moveLight();
};

// The abstract class of liquid-surface actors: a rectangular or circular patch of water on a grid,
// with waves, flow, colour, opacity and reflection, that can rise and fall on script conditions. It
// holds only the data and the property table, the level file's vocabulary for every liquid actor;
// the cooking game's liquid actors derive from it, give the defaults and do the simulation and drawing.
#pragma once

#include "entity/actor.h"
#include "foundation/math/vector.h"
#include "foundation/strings/engine_string.h"
#include "render/texture_struct.h"
#include "script/event_calls/event_call.h"

class CWaterActorBase : public CActor {
public:
    CWaterActorBase();
    ~CWaterActorBase() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }

    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
    static int fileVersion;

    CVector size;
    // Grid cells along x and z; multiples of 8.
    int maxWaterX;
    int maxWaterZ;
    DynamicString materialName;
    int circleFlag;
    int underneathFlag;
    int groundType;
    float waterV;
    float initRandDH;
    float dampen;
    float calmH;
    float flowSpeed;
    float flowHeading;
    bool renderAmbientOnly;
    int basePassFlag;
    u32 color;
    float opacity;
    int isReflective;
    textureStruct reflectionMap;
    int autogenEnvMaps;
    int state;
    float heightDelta;
    float timeToMoveUp;
    float timeToMoveDown;
    CEventCondition moveUpCondition;
    CEventCondition moveDownCondition;
    float param;
};

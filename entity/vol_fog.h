// Volumetric fog: a box of drifting puffs whose opacity falls off toward the box's faces, so that a
// puff drifting out of one side and wrapping in at the other does not pop. It can fade in over a fill
// time counted in frames in which it was seen. Created directly, never through the class registry.
#pragma once

#include "entity/actor.h"
#include "foundation/math/bounding_box.h"
#include "foundation/math/vector.h"
#include "render/texture_struct.h"
#include "sdk/types.h"

#include <vector>

enum EVolFogType { eVolFogBillboard = 0, eVolFogPlanar = 1, eVolFogTypeMax = 2 };

// False: no fog is drawn at all.
extern bool gRenderVolFog;
// How much of a half-width fades per foot per second of drift, at most 0.1.
extern const float kFadeVelocityRatio;

class CVolFog : public CActor {
public:
    static constexpr int kTableSize = 32;

    CVolFog();
    ~CVolFog() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;

    // The puffs, tables, box, fill and fade box: everything of set-up but caching the texture.
    void setupPuffs();
    // The fill fraction: 1 when steady, rising from 0 while filling.
    float fade() const;
    // The ARGB colour of a puff at p in the fog's frame: the fill-faded colour and the opacity the fade
    // box leaves it.
    u32 puffColor(const CVector& p) const;

    static CEntity* CreateFunc();
    static CEntityClassType registryEntry;
    static int fileVersion;
    static float sinTable[kTableSize];
    static float cosTable[kTableSize];

    textureStruct fogTex;
    int type;
    CVector size;
    int pieceCount;
    float pieceSize;
    CVector pieceVelocity;
    float maxOpacity;
    int rollingFog;
    float fillTime;
    float emptyTime;
    // 0x00RRGGBB.
    u32 rgb;
    bool useSubtractiveColor;
    float ambient;
    float timer;
    // 0 filling, 1 steady.
    int state;
    std::vector<CVector> positions;
    std::vector<int> seeds;
    CBoundingBox3D fadeBox;
};

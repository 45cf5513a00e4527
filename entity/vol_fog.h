// Volumetric fog: a box of drifting puffs whose opacity falls off toward the box's faces, so that a
// puff drifting out of one side and wrapping in at the other does not pop. It can fade in over a fill
// time counted in frames in which it was seen. Created directly, never through the class registry.
#pragma once

#include "entity/actor.h"
#include "foundation/strings/engine_string.h"
#include "foundation/math/bounding_box.h"
#include "foundation/math/vector.h"
#include "render/texture_struct.h"
#include "sdk/types.h"

#include <vector>

class CMaterial;
struct SD3DLVertex;
struct SDisplayListCallbackInfo;

enum EVolFogType { eVolFogBillboard = 0, eVolFogPlanar = 1, eVolFogTypeMax = 2 };

// False: no fog is drawn at all.
extern bool gRenderVolFog;
// How much of a half-width fades per foot per second of drift, at most 0.1.
extern const float kFadeVelocityRatio;

class CVolFog;

// A fog node's data in the display list's arena: this header, then the puffs' positions, seeds and
// colours, copied as they were when the node was added.
struct SVolFogRenderData {
    CVolFog* fog;
    // Render mode 3 draws with the material, every other mode with the texture.
    CMaterial* material;
    textureStruct* texture;
    int pieceCount;
    float pieceSize;
    CVector* positions;
    int* seeds;
    u32* colors;
};

class CVolFog : public CActor {
public:
    static constexpr int kTableSize = 32;
    // The quads sent at once, so that their vertices fit the renderer's temporary buffer.
    static constexpr int kBatchQuads = 2047;
    static constexpr float kNodeSortBias = 1000.0f;

    CVolFog();
    ~CVolFog() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    int getMemorySizeInBytes() const override;
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    // One node for the whole fog, in the main scene only.
    bool addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& query) override { return CActorBase::collideWithMe(query); }

    // Draws the node's puffs far to near as quads facing the camera; nothing in a mirror's scene.
    static void displayListCallback(SDisplayListCallbackInfo* info);
    // The four corners of a puff at p: mirrored by the seed's two low bits, its texture turned by one
    // of 32 angles; right and up are the camera's axes scaled by the puff's size.
    static void puffQuad(const CVector& p, int seed, const CVector& right, const CVector& up, u32 color,
                         SD3DLVertex* out);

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

    DynamicString materialName;
    // Looked up by nothing: render mode 3 draws the puffs with default states and no texture.
    CMaterial* material;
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

// The script enum "EVolFogType".
class VolFogGlobals {
public:
    static void initClass();
};

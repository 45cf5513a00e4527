// The decal manager: flat marks (bullet holes, grenade scorches) laid on one plane of the level,
// found by rays cast into the level's geometry. Decals live in two fixed rings and are recycled
// oldest first. The records are kept for a drawer; nothing draws them yet.
#pragma once

#include "foundation/math/vector.h"
#include "sdk/types.h"

class CMaterial;
class CStrList;

enum EDecalType : int {
    eDecalBulletHole = 0,
    eDecalTurretHole = 1,
    eDecalGrenadeMarkA = 2,
    eDecalGrenadeMarkB = 3,
    eDecalGlowMark = 4,
};

constexpr int kDecalTypes = 5;
constexpr int kBulletDecals = 128;
constexpr int kSpecialDecals = 64;

struct SDecalInfo {
    float size;
    float sizeVariation;
    int randomRotation;
    int flag;
    int checkCorners;
    float u[4];
    float v[4];
    u32 colour;
};

extern const SDecalInfo decalInfo[kDecalTypes];
extern const char* const kDecalMaterialNames[kDecalTypes];

struct SDecal {
    int state;
    EDecalType type;
    float lifetime;
    float created;
    float radiusSq;
    CVector end1;
    CVector end2;
    CVector corners[4];
    CVector normal;
    CVector edgeU;
    CVector edgeV;
    u32 colour;
    float u[4];
    float v[4];
};

class CDecalManager {
public:
    // On success the three vectors hold the snapped anchors and the surface's normal. touched, when
    // given, says whether the spot lay on level geometry or under an existing decal.
    bool createDecal(CVector& end1, CVector& end2, CVector& normal, EDecalType type, float lifetime, bool* touched);
    // Index of the first active decal of the type's ring near either of its anchors; -1 when none.
    int hitTest(const CVector& point, float radius, EDecalType type) const;
    // Only surface code 2 takes a hole.
    void createBulletHole(CVector& point, CVector& normal, int surface, int ammoType);
    // Surface code 3 takes either grenade mark, 2 the second; others none.
    void createGrenadeHole(CVector& point, CVector& normal, int surface);

    // The game's start-up, asset caching, loop stop and shut-down, on gDecalManager.
    static void init();
    static bool cache(CStrList& errors, CStrList& warnings);
    // Frees every decal and releases the materials.
    static void reset();
    static void kill();

    // Nothing advances it yet.
    float clock = 0.0f;
};

extern CDecalManager gDecalManager;
extern SDecal bulletDecalList[kBulletDecals];
extern int nextBulletDecal;
extern SDecal specialDecalList[kSpecialDecals];
extern int nextSpecialDecal;
extern CMaterial* decalMaterials[kDecalTypes];
extern bool decalManagerReady;

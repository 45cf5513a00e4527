// The water actor: a patch of liquid (a sink, a pot of water) whose surface is simulated on a grid of
// mSimPointsX by mSimPointsZ points spanning mSize. It floats the physics objects that fall in and
// splashes, lets wading players stir it, takes stirs from scripts and draws its surface lit, with an
// animated texture or a material and an optional reflection. Levels place it as "CFluidActor"; the
// particle effects read its extents, its grid size and its two current grids.
#pragma once

#include "cooking/fluids/fluid_surface.h"
#include "entity/actor.h"
#include "foundation/math/vector.h"
#include "foundation/strings/engine_string.h"
#include "render/texture_struct.h"

class CMaterial;

class CFluids : public CActor {
public:
    static constexpr int kAnimationTextures = 16;
    static constexpr int kLastAnimationFrame = 30;

    CFluids();
    ~CFluids() override;

    // "CFluids", or "CFluidActor" for one made as that class.
    CEntityClassType* getClassType() const override { return identity; }
    // Even grid, buffers, fields, mesh, bounds, then the textures and the material the drawing needs.
    // False for a grid that cannot be drawn (before anything is allocated) or an asset that fails.
    bool setup(String& error, CStrList& dependencies) override;
    // Nothing before set-up. Fades, animates, steps the liquid and floats what is in it.
    void process(float dt) override;
    bool addToDisplayList(CDisplayList& list) override;
    // Answers only bounding-box queries, with the hit code 0.
    bool collideWithMe(CCollisionInfo& query) override;
    // Water takes no damage; the record is marked handled.
    bool getHurt(SDamageInfo& damage) override;

    void allocMemory();
    // Buffers and the material reference.
    void freeMemory();
    bool hasGrids() const { return surface.hasBuffers(); }

    // mDepth moves by the delta, kept within 0.01 to 1.
    void addToWaterDepth(float deltaWater);
    void applyPerturbation(float waterRatio, float velocityDeltaX, float velocityDeltaZ, const CVector& worldPos);
    void applyRandomPerturbation(float waterRatio, float velocityMag);

    static void initClass(CEntityClassTypeRegistry* registry);
    static void initProperties();

    static CEntityClassType registryEntry;
    static int fileVersion;

    // Extents in feet along x and z, and the surface's rest height above the origin.
    CVector mSize;
    float mDiffusionRate;
    // The mean height above the rest height.
    float mDepth;
    float mViscosity;
    float mPressureRate;
    float mVelocityDragA;
    float mVelocityDragB;
    float mVelocityDragC;
    int mIterations;
    int mSimPointsX;
    int mSimPointsZ;
    int circleFlag;
    DynamicString mMaterialName;
    textureStruct reflectionMap;
    int waterR;
    int waterG;
    int waterB;
    float opacity;
    int isReflective;
    float reflectivity;
    // 1 the animated textures, 2 the material at 1/8, 3 the material at opacity; else no base pass.
    int basePassFlag;
    int autogenEnvMaps;

    CMaterial* material;
    // The grids the particle effects sample: surface.velocity and surface.density.
    CFluidSurface surface;
    int animationFrame;

private:
    friend class CFluidActor;

    SFluidStepParams stepParams() const;
    void releaseMaterial();

    CEntityClassType* identity;
};

// The class levels place: a CFluids by another name.
class CFluidActor {
public:
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
    static int fileVersion;
};

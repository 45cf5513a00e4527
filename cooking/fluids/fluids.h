// The water actor: a patch of liquid (a sink, a pot of water) whose surface is simulated on a grid of
// mSimPointsX by mSimPointsZ points spanning mSize. It floats the physics objects that fall in and
// splashes, lets wading players stir it, takes stirs from scripts and draws its surface lit, with an
// animated texture or a material and an optional reflection. Levels place it as "CFluidActor"; the
// particle effects read its extents, its grid size and its two current grids.
#pragma once

#include "cooking/fluids/fluid_surface.h"
#include "foundation/math/vector.h"
#include "foundation/strings/engine_string.h"
#include "render/texture_struct.h"

class CMaterial;

class CFluids : public CFluidPatchActor {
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

    void allocMemory();
    // Buffers and the material reference.
    void freeMemory();
    bool hasGrids() const { return surface.hasBuffers(); }

    static void initClass(CEntityClassTypeRegistry* registry);
    static void initProperties();

    static CEntityClassType registryEntry;
    static int fileVersion;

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
    int animationFrame;

private:
    friend class CFluidActor;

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

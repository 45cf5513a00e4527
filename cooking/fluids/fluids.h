// The water actor: a patch of liquid whose surface is simulated on a grid of mSimPointsX by
// mSimPointsZ points spanning mSize. Levels place it as "CFluidActor". What is here is what the
// particle effects read of it: its extents, its grid size and its two grids, the velocity in grid
// cells per second and the surface height; the simulation, the bodies it floats and its drawing
// build on these.
#pragma once

#include "cooking/fluids/fluid_fields.h"
#include "entity/actor.h"
#include "foundation/math/vector.h"

class CFluids : public CActor {
public:
    CFluids();
    ~CFluids() override;

    // "CFluids", or "CFluidActor" for one made as that class.
    CEntityClassType* getClassType() const override { return identity; }

    // Sizes both grids for the current point counts, all still; false when either count is below 2
    // or memory runs out (the grids are then empty).
    bool allocateGrids();
    void freeGrids();
    bool hasGrids() const { return velocityGrid != nullptr && heightGrid != nullptr; }

    static CEntityClassType registryEntry;
    static int fileVersion;

    // Extents in feet along x and z, and the surface's rest height above the origin.
    CVector mSize;
    int mSimPointsX;
    int mSimPointsZ;
    // mSimPointsX x mSimPointsZ each, element (x, z) at z * mSimPointsX + x; null until allocated.
    Vec2D* velocityGrid;
    float* heightGrid;

private:
    friend class CFluidActor;

    CEntityClassType* identity;
};

// The class levels place: a CFluids by another name.
class CFluidActor {
public:
    static CEntity* CreateFunc();

    static CEntityClassType registryEntry;
    static int fileVersion;
};

#include "cooking/fluids/fluids.h"

#include <new>

int CFluids::fileVersion = 1;
int CFluidActor::fileVersion = 1;

// Levels never place the base class, so it has no create function.
CEntityClassType CFluids::registryEntry("CFluids", nullptr, &CFluids::fileVersion, 1, &CActor::registryEntry,
                                        sizeof(CFluids));
CEntityClassType CFluidActor::registryEntry("CFluidActor", &CFluidActor::CreateFunc, &CFluidActor::fileVersion, 1,
                                            &CFluids::registryEntry, sizeof(CFluids));

CFluids::CFluids()
    : mSize(10.0f, 1.0f, 10.0f),
      mSimPointsX(32),
      mSimPointsZ(32),
      velocityGrid(nullptr),
      heightGrid(nullptr),
      identity(&registryEntry)
{
}

CFluids::~CFluids()
{
    freeGrids();
}

void CFluids::freeGrids()
{
    delete[] velocityGrid;
    delete[] heightGrid;
    velocityGrid = nullptr;
    heightGrid = nullptr;
}

bool CFluids::allocateGrids()
{
    freeGrids();
    if (mSimPointsX < 2 || mSimPointsZ < 2) {
        return false;
    }
    const size_t points = static_cast<size_t>(mSimPointsX) * static_cast<size_t>(mSimPointsZ);
    velocityGrid = new (std::nothrow) Vec2D[points]();
    heightGrid = new (std::nothrow) float[points]();
    if (!hasGrids()) {
        freeGrids();
        return false;
    }
    return true;
}

CEntity* CFluidActor::CreateFunc()
{
    CFluids* const fluid = new CFluids;
    fluid->identity = &CFluidActor::registryEntry;
    return fluid;
}

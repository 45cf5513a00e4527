#include "render/material.h"

float CMaterial::currentTime = 0.0f;
CMaterialGen2* gLastMaterial = nullptr;

void CMaterialCache::cacheStockMaterials()
{
    // The material cache has no stock materials of its own yet.
}

// The renderer up on the graphics stand-in for the benchmarks: recording only, no rasterising, with a
// white texture made in memory, which also stands in for the lights' default textures that the game
// caches from the disc. Safe to call from every benchmark; only the first call does the work.
#pragma once

#include "foundation/memory/platform_heap.h"
#include "foundation/strings/engine_string.h"
#include "render/light_info.h"
#include "render/mini3d.h"
#include "render/texture_cache.h"
#include "sdk/gx/gx_host.h"

#include <initializer_list>

inline void setUpBenchRenderer()
{
    sdk::gx::setRasterizing(false);
    if (slotList != nullptr) {
        return;
    }
    CMini3D::init();
    initTexture(2048);
    String error;
    CMini3D::setAcceleration(error);
    u32* texels = static_cast<u32*>(dlmalloc_malloc(8 * 8 * 4));
    for (int i = 0; i < 64; ++i) {
        texels[i] = 0xFFFFFFFFu;
    }
    CMini3D::memoryTexture8888(&whiteTexture, 8, 8, texels, 8);
    for (const s32 type : {eLightType_Spot, eLightType_Omni, eLightType_FakeSpot}) {
        textureStruct* gobo = nullptr;
        textureStruct* falloff = nullptr;
        CBasicLightInfo::getDefaultLightTextures(type, &gobo, &falloff);
        CMini3D::getWhiteTexture(gobo);
        CMini3D::getWhiteTexture(falloff);
    }
    CMini3D::setValidStates();
}

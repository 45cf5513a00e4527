// A material: how a surface is drawn. Selecting one hands the back end its lighting and vertex
// switches, the emboss offset of its bump maps and the texture-coordinate channel of every map.
#pragma once

#include "sdk/types.h"

class CMaterialGen2 {
public:
    // Flag bits.
    static const s32 kFlagFoliageLighting = 0x10000;
    static const s32 kFlagVertexAlpha = 0x80000;
    static const s32 kFlagVertexColor = 0x100000;

    s32 flags = 0;
    // How far, in texels, a bump map is shifted towards the light.
    float embossTexelOffset = 4.0f;
    // Two bits per texture slot, slot k in bits 2k and 2k + 1.
    s32 uvChannels = 0x29500;
};

// The material base below CMaterialGen2; its clock drives UV animation and movie textures.
class CMaterial {
public:
    // Seconds; advanced by the frame time every frame.
    static float currentTime;
};

// The named, reference-counted cache of materials.
class CMaterialCache {
public:
    // Caches the permanent stock materials.
    static void cacheStockMaterials();
};

// The last material selected; forgotten whenever default material states are set.
extern CMaterialGen2* gLastMaterial;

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

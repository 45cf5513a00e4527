// The render targets the game asks for; the back end creates them from this record.
#pragma once

#include "sdk/types.h"

struct SSpecialTextureDesc {
    s32 width;
    s32 height;
    s32 flags;
};

// Groups in order: render textures, render cube maps, then four further kinds this console does not
// create (the back end empties their counts).
struct SSpecialTextures {
    static const int kMaxRenderTextures = 32;
    static const int kMaxCubeMaps = 16;
    static const int kMaxOthers = 16;
    static const int kOtherGroups = 4;
    // The further groups that hold shadow-map textures (their width is the map's size) and cube
    // shadow textures (their width is the face size).
    static const int kShadowMapGroup = 0;
    static const int kCubeShadowGroup = 1;

    s32 renderTextureCount;
    SSpecialTextureDesc renderTextures[kMaxRenderTextures];
    s32 renderCubeMapCount;
    SSpecialTextureDesc renderCubeMaps[kMaxCubeMaps];
    struct SGroup {
        s32 count;
        SSpecialTextureDesc entries[kMaxOthers];
    } others[kOtherGroups];
};

extern SSpecialTextures gSpecialTextures;

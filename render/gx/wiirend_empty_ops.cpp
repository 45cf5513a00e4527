/*
 * Answers with constants: no argument is read, no GX call is made and no state changes, so these
 * functions need no set-up and can be called in any order. The answer differs inside a family, so
 * callers cannot treat a family as one: allocating, freeing or unregistering a vertex or index
 * buffer gives -1, while getting one gives 0. Likewise the cube map calls return 0 and the shadow
 * map calls return -1.
 */
#include "render/gx/wiirend_empty_ops.h"

s32 APIDLLlockFrame()
{
    return 0;
}

s32 APIDLLunlockFrame()
{
    return 0;
}

s32 APIDLLcreateDynamicMeshBasis()
{
    return -1;
}

s32 APIDLLrenderDynamicMeshBasis()
{
    return -1;
}

s32 APIDLLpolyListStencil()
{
    return -1;
}

void APIDLLsetMatrixPalette() {}

s32 APIDLLdotListD3DL()
{
    return 0;
}

s32 APIDLLdotListD3DTL()
{
    return 0;
}

s32 APIDLLlineListD3DTL(const SD3DTLVertex* /*vertices*/, s32 /*count*/, s32 /*flags*/, bool /*strip*/)
{
    return 0;
}

s32 APIDLLsetFillMode(s32 /*mode*/)
{
    return 0;
}

s32 APIDLLdrawPixels()
{
    return 0;
}

s32 APIDLLbeginCubeMapRender()
{
    return 0;
}

s32 APIDLLendCubeMapRender()
{
    return 0;
}

s32 APIDLLselectCubeTexture(s32 /*handle*/, u32 /*stage*/)
{
    return 0;
}

s32 APIDLLbeginShadowMapRender()
{
    return -1;
}

s32 APIDLLendShadowMapRender()
{
    return -1;
}

s32 APIDLLselectShadowMapTexture()
{
    return -1;
}

s32 APIDLLallocVertexBuffer()
{
    return -1;
}

s32 APIDLLfreeVertexBuffer()
{
    return -1;
}

s32 APIDLLgetVertexBuffer()
{
    return 0;
}

s32 APIDLLunregisterVertexBuffer()
{
    return -1;
}

s32 APIDLLallocIndexBuffer()
{
    return -1;
}

s32 APIDLLfreeIndexBuffer()
{
    return -1;
}

s32 APIDLLgetIndexBuffer()
{
    return 0;
}

s32 APIDLLunregisterIndexBuffer()
{
    return -1;
}

s32 APIDLLsetStencilEnable()
{
    return 0;
}

s32 APIDLLsetStencilPass()
{
    return 0;
}

s32 APIDLLsetStencilFunc()
{
    return 0;
}

s32 APIDLLsetWaterConstants()
{
    return -1;
}

// Operations of the renderer's table that this console has no use for: each only returns the
// value the renderer expects of it.
#pragma once

#include "sdk/types.h"

struct SD3DTLVertex;

s32 APIDLLlockFrame();
s32 APIDLLunlockFrame();
s32 APIDLLcreateDynamicMeshBasis();
s32 APIDLLrenderDynamicMeshBasis();
s32 APIDLLpolyListStencil();
void APIDLLsetMatrixPalette();
s32 APIDLLdotListD3DL();
s32 APIDLLdotListD3DTL();
// Pre-transformed line lists draw nothing.
s32 APIDLLlineListD3DTL(const SD3DTLVertex* vertices, s32 count, s32 flags, bool strip);
// Wireframe and point modes: everything is drawn solid.
s32 APIDLLsetFillMode(s32 mode);
s32 APIDLLdrawPixels();
s32 APIDLLbeginCubeMapRender();
s32 APIDLLendCubeMapRender();
// Cube textures are never bound.
s32 APIDLLselectCubeTexture(s32 handle, u32 stage);
s32 APIDLLbeginShadowMapRender();
s32 APIDLLendShadowMapRender();
s32 APIDLLselectShadowMapTexture();
s32 APIDLLallocVertexBuffer();
s32 APIDLLfreeVertexBuffer();
s32 APIDLLgetVertexBuffer();
s32 APIDLLunregisterVertexBuffer();
s32 APIDLLallocIndexBuffer();
s32 APIDLLfreeIndexBuffer();
s32 APIDLLgetIndexBuffer();
s32 APIDLLunregisterIndexBuffer();
s32 APIDLLsetStencilEnable();
s32 APIDLLsetStencilPass();
s32 APIDLLsetStencilFunc();
s32 APIDLLsetWaterConstants();

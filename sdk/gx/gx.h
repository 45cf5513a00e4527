// The graphics library as the program calls it. The library keeps every piece of state it is given;
// draws are rasterised into the embedded frame buffer when frames are wanted (see gx_host.h).
//
// Callbacks (breakpoint, draw sync, draw done) run only inside GXFlush, GXDrawDone, GXWaitDrawDone
// and GXReadDrawSync, on the calling thread: the graphics processor here finishes every command as it
// is issued, so each callback is due by the next of those points.
#pragma once

#include "sdk/gx/gx_struct.h"

// Start-up and the command FIFO.
GXFifoObj* GXInit(void* base, u32 size);
void GXInitFifoBase(GXFifoObj* fifo, void* base, u32 size);
void GXInitFifoPtrs(GXFifoObj* fifo, void* readPointer, void* writePointer);
void GXInitFifoLimits(GXFifoObj* fifo, u32 highWater, u32 lowWater);
void GXSetCPUFifo(GXFifoObj* fifo);
void GXSetGPFifo(GXFifoObj* fifo);
// The FIFO the processor writes to, or null when none is attached.
GXFifoObj* GXGetCPUFifo();
GXFifoObj* GXGetGPFifo();
void GXGetFifoPtrs(const GXFifoObj* fifo, void** readPointer, void** writePointer);

// Synchronisation with the graphics processor.
GXBreakPtCallback GXSetBreakPtCallback(GXBreakPtCallback callback);
void GXEnableBreakPt(void* breakPointer);
void GXDisableBreakPt();
void GXFlush();
// Setting a draw-done mark does not run the callback on the spot. Code that sets one and then
// spins on a flag its callback raises, without reaching one of the synchronisation points named
// above, waits for ever.
void GXSetDrawDone();
void GXWaitDrawDone();
void GXDrawDone();
GXDrawDoneCallback GXSetDrawDoneCallback(GXDrawDoneCallback callback);
void GXSetDrawSync(u16 token);
u16 GXReadDrawSync();
GXDrawSyncCallback GXSetDrawSyncCallback(GXDrawSyncCallback callback);
void GXPixModeSync();
void GXInvalidateVtxCache();
void GXInvalidateTexAll();

// Vertex formats and primitives.
void GXClearVtxDesc();
void GXSetVtxDesc(GXAttr attr, GXAttrType type);
void GXSetVtxDescv(const GXVtxDescList* list);
void GXGetVtxDesc(GXAttr attr, GXAttrType* type);
// For integer components, frac is the number of fractional bits: an s16 of 384 with frac 8 stands
// for 1.5. Float components ignore it.
void GXSetVtxAttrFmt(GXVtxFmt format, GXAttr attr, GXCompCnt count, GXCompType type, u8 frac);
void GXSetVtxAttrFmtv(GXVtxFmt format, const GXVtxAttrFmtList* list);
void GXGetVtxAttrFmt(GXVtxFmt format, GXAttr attr, GXCompCnt* count, GXCompType* type, u8* frac);
// An indexed attribute is fetched from base plus index times stride, so index 5 with a stride of
// 12 reads at byte 60. The stride is a u8, which limits an element to 255 bytes.
void GXSetArray(GXAttr attr, const void* base, u8 stride);
// The count is of vertices, not primitives: two separate triangles need 6 and two quads need 8.
// Just that many vertices must follow before GXEnd, each with every attribute the descriptor
// enables.
void GXBegin(GXPrimitive type, GXVtxFmt format, u16 vertexCount);
void GXEnd();
void GXCallDisplayList(const void* list, u32 bytes);
// The width is in sixths of a pixel, so 6 draws a line one pixel wide and the largest u8, 255,
// gives 42.5 pixels. GXSetPointSize uses the same unit.
void GXSetLineWidth(u8 width, GXTexOffset texOffsets);
void GXSetPointSize(u8 size, GXTexOffset texOffsets);

// Vertex data between GXBegin and GXEnd, in the order the vertex descriptor lists the attributes.
void GXMatrixIndex1u8(u8 index);
void GXPosition3f32(f32 x, f32 y, f32 z);
void GXPosition3u16(u16 x, u16 y, u16 z);
void GXPosition3s16(s16 x, s16 y, s16 z);
void GXPosition3u8(u8 x, u8 y, u8 z);
void GXPosition3s8(s8 x, s8 y, s8 z);
void GXPosition2f32(f32 x, f32 y);
void GXPosition2s16(s16 x, s16 y);
// Sends an index into the array given to GXSetArray, not a coordinate. The descriptor must say
// 16-bit index for this attribute; the 1x8 forms need the 8-bit index type in the same way.
void GXPosition1x16(u16 index);
void GXPosition1x8(u8 index);
void GXNormal3f32(f32 x, f32 y, f32 z);
void GXNormal3s16(s16 x, s16 y, s16 z);
void GXNormal3s8(s8 x, s8 y, s8 z);
void GXNormal1x16(u16 index);
void GXNormal1x8(u8 index);
void GXColor4u8(u8 r, u8 g, u8 b, u8 a);
void GXColor3u8(u8 r, u8 g, u8 b);
void GXColor1u32(u32 rgba);
void GXColor1u16(u16 color);
void GXColor1x16(u16 index);
void GXColor1x8(u8 index);
void GXTexCoord2f32(f32 s, f32 t);
void GXTexCoord2s16(s16 s, s16 t);
void GXTexCoord2u16(u16 s, u16 t);
void GXTexCoord2s8(s8 s, s8 t);
void GXTexCoord2u8(u8 s, u8 t);
void GXTexCoord1f32(f32 s);
void GXTexCoord1x16(u16 index);
void GXTexCoord1x8(u8 index);

// Transform, viewport and clipping.
void GXSetProjection(const Mtx44 matrix, GXProjectionType type);
// Seven values: the type, then the six matrix terms the processor uses.
void GXSetProjectionv(const f32* values);
// Fills seven floats in the layout GXSetProjectionv takes, so a caller can save the projection,
// change it and put it back. The array must have room for all seven.
void GXGetProjectionv(f32* values);
// The id is a row of matrix memory, not a matrix number. A position matrix takes three rows, so
// the ids step by three: 0, 3, 6 and so on.
void GXLoadPosMtxImm(const Mtx matrix, u32 id);
void GXLoadNrmMtxImm(const Mtx matrix, u32 id);
void GXLoadTexMtxImm(const Mtx matrix, u32 id, GXTexMtxType type);
// Picks the matrix for vertices that carry no matrix index of their own; those sent with
// GXMatrixIndex1u8 choose theirs per vertex.
void GXSetCurrentMtx(u32 id);
void GXSetViewport(f32 left, f32 top, f32 width, f32 height, f32 nearZ, f32 farZ);
void GXSetViewportJitter(f32 left, f32 top, f32 width, f32 height, f32 nearZ, f32 farZ, u32 field);
void GXSetScissor(u32 left, u32 top, u32 width, u32 height);
void GXGetScissor(u32* left, u32* top, u32* width, u32* height);
void GXSetScissorBoxOffset(s32 xOffset, s32 yOffset);
void GXSetClipMode(GXClipMode mode);
void GXSetCullMode(GXCullMode mode);
void GXGetCullMode(GXCullMode* mode);

// Lighting channels and lights.
void GXSetNumChans(u8 count);
// The light mask has one bit per light, so lights 0 and 2 together are 1 | 4 = 5. The same
// GXLightID bits name the slot in GXLoadLightObjImm.
void GXSetChanCtrl(GXChannelID channel, GXBool enable, GXColorSrc ambientSource, GXColorSrc materialSource,
                   u32 lightMask, GXDiffuseFn diffuse, GXAttnFn attenuation);
void GXSetChanAmbColor(GXChannelID channel, GXColor color);
void GXSetChanMatColor(GXChannelID channel, GXColor color);
void GXInitLightColor(GXLightObj* light, GXColor color);
void GXInitLightPos(GXLightObj* light, f32 x, f32 y, f32 z);
void GXInitLightDir(GXLightObj* light, f32 nx, f32 ny, f32 nz);
void GXInitSpecularDir(GXLightObj* light, f32 nx, f32 ny, f32 nz);
// The a terms shape the falloff with angle and the k terms the falloff with distance.
// GXInitLightSpot works out the a terms and GXInitLightDistAttn the k terms, so whichever call
// comes last for a group wins.
void GXInitLightAttn(GXLightObj* light, f32 a0, f32 a1, f32 a2, f32 k0, f32 k1, f32 k2);
void GXInitLightAttnA(GXLightObj* light, f32 a0, f32 a1, f32 a2);
void GXInitLightAttnK(GXLightObj* light, f32 k0, f32 k1, f32 k2);
void GXInitLightSpot(GXLightObj* light, f32 cutoff, GXSpotFn spot);
void GXInitLightDistAttn(GXLightObj* light, f32 referenceDistance, f32 referenceBrightness, GXDistAttnFn fn);
void GXLoadLightObjImm(const GXLightObj* light, GXLightID id);

// Replaces all six attenuation terms, so earlier spot or distance settings on the light are lost.
// A shininess of 16 gives k terms 8, 0 and -7. With a cosine of 1 the factor is 1 / (8 - 7) = 1;
// with 0.5 it is 0.25 / (8 - 1.75) = 0.04, which makes the tight highlight. The k terms sum to 1
// for any shininess, so the peak stays at full strength.
inline void GXInitLightShininess(GXLightObj* light, f32 shininess)
{
    GXInitLightAttn(light, 0.0f, 0.0f, 1.0f, shininess / 2.0f, 0.0f, 1.0f - shininess / 2.0f);
}

// Texture coordinate generation.
void GXSetNumTexGens(u8 count);
// The order is the texture matrix first, then the optional normalise, then the post matrix.
void GXSetTexCoordGen2(GXTexCoordID coord, GXTexGenType type, GXTexGenSrc source, u32 matrix, GXBool normalize,
                       u32 postMatrix);

// The short form still passes a value for the normalise and post-matrix settings, so calling it
// after GXSetTexCoordGen2 on the same coordinate turns both back to their defaults.
inline void GXSetTexCoordGen(GXTexCoordID coord, GXTexGenType type, GXTexGenSrc source, u32 matrix)
{
    GXSetTexCoordGen2(coord, type, source, matrix, GX_FALSE, GX_PTIDENTITY);
}

// Textures and palettes.
void GXInitTexObj(GXTexObj* texture, void* image, u16 width, u16 height, GXTexFmt format, GXTexWrapMode wrapS,
                  GXTexWrapMode wrapT, GXBool mipmap);
// Texels here are indices, so the texture needs a palette: tlutName must be the name under which
// GXLoadTlut loads it.
void GXInitTexObjCI(GXTexObj* texture, void* image, u16 width, u16 height, GXCITexFmt format,
                    GXTexWrapMode wrapS, GXTexWrapMode wrapT, GXBool mipmap, u32 tlutName);
void GXInitTexObjLOD(GXTexObj* texture, GXTexFilter minFilter, GXTexFilter magFilter, f32 minLod, f32 maxLod,
                     f32 lodBias, GXBool biasClamp, GXBool edgeLod, GXAnisotropy maxAniso);
void GXInitTexObjWrapMode(GXTexObj* texture, GXTexWrapMode wrapS, GXTexWrapMode wrapT);
void GXInitTexObjFilter(GXTexObj* texture, GXTexFilter minFilter, GXTexFilter magFilter);
void GXInitTexObjTlut(GXTexObj* texture, u32 tlutName);
void GXLoadTexObj(const GXTexObj* texture, GXTexMapID map);
void GXInitTlutObj(GXTlutObj* tlut, void* lut, GXTlutFmt format, u16 entries);
void GXLoadTlut(const GXTlutObj* tlut, u32 tlutName);
// Bytes of a texture in the tiled layout, all levels down to maxLod when mipmapped.
u32 GXGetTexBufferSize(u16 width, u16 height, u32 format, GXBool mipmap, u8 maxLod);
u16 GXGetTexObjWidth(const GXTexObj* texture);
u16 GXGetTexObjHeight(const GXTexObj* texture);
u32 GXGetTexObjFmt(const GXTexObj* texture);
void* GXGetTexObjData(const GXTexObj* texture);

// The texture environment.
void GXSetNumTevStages(u8 count);
void GXSetTevOrder(GXTevStageID stage, GXTexCoordID coord, u32 map, GXChannelID channel);
// A stage blends a towards b by c, then adds d to it or subtracts it from d. With a and d zero, b
// = 200 and c = 128 the result is about 100, which is the usual way to modulate a texture by a
// colour.
void GXSetTevColorIn(GXTevStageID stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d);
void GXSetTevAlphaIn(GXTevStageID stage, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c, GXTevAlphaArg d);
void GXSetTevColorOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp,
                     GXTevRegID output);
void GXSetTevAlphaOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp,
                     GXTevRegID output);
// A shorthand that sets the stage's colour and alpha inputs and operations together, so it
// overrides earlier GXSetTevColorIn, GXSetTevAlphaIn and matching Op calls for that stage.
void GXSetTevOp(GXTevStageID stage, GXTevMode mode);
void GXSetTevColor(GXTevRegID reg, GXColor color);
void GXSetTevColorS10(GXTevRegID reg, GXColorS10 color);
void GXSetTevKColor(GXTevKColorID id, GXColor color);
void GXSetTevKColorSel(GXTevStageID stage, GXTevKColorSel selection);
void GXSetTevKAlphaSel(GXTevStageID stage, GXTevKAlphaSel selection);
void GXSetTevSwapMode(GXTevStageID stage, GXTevSwapSel rasterSwap, GXTevSwapSel textureSwap);
// Stages refer to a table by number through GXSetTevSwapMode, so changing one table changes every
// stage that selects it.
void GXSetTevSwapModeTable(GXTevSwapSel table, GXTevColorChan red, GXTevColorChan green, GXTevColorChan blue,
                           GXTevColorChan alpha);
void GXSetNumIndStages(u8 count);
void GXSetTevDirect(GXTevStageID stage);

// Pixel processing.
void GXSetAlphaCompare(GXCompare comp0, u8 ref0, GXAlphaOp op, GXCompare comp1, u8 ref1);
// With the depth test ahead of texturing, a pixel that the alpha compare later rejects has already
// written its depth. Cut-out textures therefore need GX_FALSE here.
void GXSetZCompLoc(GXBool beforeTexturing);
// Turning the compare off also stops depth writes, whatever updateEnable says. To write depth
// without testing, keep the compare on and use the always-pass function.
void GXSetZMode(GXBool compareEnable, GXCompare function, GXBool updateEnable);
// The two factors matter for blending and the logic op for logic mode; each mode ignores the
// other's arguments.
void GXSetBlendMode(GXBlendMode type, GXBlendFactor source, GXBlendFactor destination, GXLogicOp op);
void GXSetColorUpdate(GXBool update);
void GXSetAlphaUpdate(GXBool update);
void GXSetDstAlpha(GXBool enable, u8 alpha);
void GXSetFog(GXFogType type, f32 startZ, f32 endZ, f32 nearZ, f32 farZ, GXColor color);
void GXSetDither(GXBool dither);
// Copies depend on this too: with formats other than GX_PF_RGBA6_Z24, texture copies and copy
// clears take alpha as 255.
void GXSetPixelFmt(GXPixelFmt pixelFormat, GXZFmt16 depthFormat);

// Copies out of the embedded frame buffer.
void GXSetDispCopySrc(u16 left, u16 top, u16 width, u16 height);
// The width sets the row pitch of the external buffer, 1280 bytes for 640 pixels, even when the
// source is narrower. The number of lines written comes from the source height and the vertical
// scale, not from this height, so the buffer must be sized with GXGetNumXfbLines.
void GXSetDispCopyDst(u16 width, u16 height);
f32 GXGetYScaleFactor(u16 efbHeight, u16 xfbHeight);
u32 GXSetDispCopyYScale(f32 yScale);
u16 GXGetNumXfbLines(u16 efbHeight, f32 yScale);
void GXSetCopyFilter(GXBool antiAlias, const u8 samplePattern[12][2], GXBool verticalFilter, const u8 filter[7]);
void GXSetDispCopyGamma(GXGamma gamma);
void GXSetCopyClear(GXColor color, u32 depth);
// Display copies write 4:2:2 YUV, two bytes a pixel (Y, then U or V), rows of the destination width.
void GXCopyDisp(void* destination, GXBool clear);
void GXSetTexCopySrc(u16 left, u16 top, u16 width, u16 height);
// With mipmap set the source is halved on its way out, so a 160x120 destination covers a 320x240
// source. These are the destination's dimensions, not the source's.
void GXSetTexCopyDst(u16 width, u16 height, u32 format, GXBool mipmap);
void GXCopyTex(void* destination, GXBool clear);

// Render modes.
void GXAdjustForOverscan(const GXRenderModeObj* in, GXRenderModeObj* out, u16 horizontal, u16 vertical);
// These mode objects are shared and writable, so a change made to one is seen by all its users.
// Copy it before adjusting.
extern GXRenderModeObj GXNtsc480IntDf;
extern GXRenderModeObj GXNtsc480Prog;
extern GXRenderModeObj GXPal528IntDf;
extern GXRenderModeObj GXEurgb60Hz480IntDf;
extern GXRenderModeObj GXEurgb60Hz480ProgSoft;
extern GXRenderModeObj GXMpal480IntDf;
extern GXRenderModeObj GXMpal480ProgSoft;

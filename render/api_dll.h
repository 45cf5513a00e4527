// The accelerator table: the 114 operations through which the renderer reaches the graphics back
// end, named pAPIDLL and the operation. Binding fills 96 of them with the back end's functions of
// the same name; 18 stay null, and a renderer operation that finds its entry null does nothing.
#pragma once

#include "sdk/types.h"

// Generates a typed function pointer for each row of one macro table, so that the renderer can
// call the back end without naming its functions. A row gives name, result and parameters; the
// declaring macro below turns it into a pointer type and an extern variable, and the source file
// expands the same rows to define, bind and clear the pointers. Entries hold null until loadDLL
// runs and again after unloadDLL. CVertexDesc is passed to polyList, quadList and triList, whose
// vertices come as untyped pointers alongside it.
class CVertexDesc;
// Needed only by reference, for the message of a failed start-up, so the declaration is enough and
// includers are spared the string header. initAccelerator assigns it on a failure reported by init
// or by the card check; on success it is left as the caller had it, so test the result and not the
// text.
class String;
// Reaches the back end through initCard. initAccelerator builds it as a local from the picture
// size, the colour depth, the windowed mode and the window handle, so the pointer is good only
// during that call and a back end that needs the values later has to copy them.
struct SAPICardSettings;
// Describes the image given to uploadTexture, which names its target by a separate handle. The
// table keeps handles and image descriptions apart: selecting, unregistering and freeing a texture
// take a handle and no description.
struct SAPITexture;
// Passed to allocateTexture in place of an image, so a texture can be allocated before there is
// any picture data to upload.
struct SAPITextureFormat;
// Vertex type of polyListD3DL and lineListD3DL. The polygon entry takes an index list and a
// triangle count besides the vertex count; the line entry takes no indices and has a strip flag
// instead. dotListD3DL has no parameters, so it does not use this type despite its name.
struct SD3DLVertex;
// Vertex type of polyListD3DTL, polyListD3DTL_SWF and lineListD3DTL. The two polygon entries have
// the same parameter list, so the compiler will not notice if one is called in place of the other.
// A call through the wrong vertex type, such as SD3DLVertex, is rejected, because the pointers are
// typed.
struct SD3DTLVertex;
// Vertex type of polyListV. As in the other indexed entries, indices are u16, so one call can
// address vertices 0 to 65,535 and no more; a larger mesh has to be split by the caller.
struct SVertex;
// Vertex type of polyListBasis. The two dynamic mesh entries that share the Basis suffix take no
// parameters, so no vertices pass through them.
struct SVertexBasis;

// The table in its order: BOUND entries are bound to the back end, UNBOUND ones stay null. Each
// entry gives the operation's name, result and parameters.
#define APIDLL_TABLE(BOUND, UNBOUND)                                                                            \
    BOUND(init, s32, (char* errorText))                                                                         \
    BOUND(kill, s32, ())                                                                                        \
    BOUND(initCard, s32, (s32 card, const SAPICardSettings* settings, char* errorText))                         \
    BOUND(toggle, s32, ())                                                                                      \
    BOUND(finishDMA, s32, ())                                                                                   \
    UNBOUND(setMotionBlur, s32, (float amount))                                                                 \
    BOUND(beginScene, s32, ())                                                                                  \
    BOUND(endScene, s32, ())                                                                                    \
    BOUND(preparePostProcessing, s32, (s32 viewport))                                                           \
    BOUND(renderPostProcessing, s32, ())                                                                        \
    BOUND(PostProcessingIncrementBuffer, s32, ())                                                               \
    BOUND(lockFrame, s32, ())                                                                                   \
    BOUND(unlockFrame, s32, ())                                                                                 \
    BOUND(allocateTexture, s32, (const SAPITextureFormat* format, s32 noAllocation))                           \
    BOUND(registerTexture, void, (void* data, s32 handle))                                                      \
    BOUND(unregisterTexture, s32, (s32 handle))                                                                 \
    BOUND(uploadTexture, s32, (s32 handle, const SAPITexture* texture))                                         \
    BOUND(selectTexture, s32, (s32 handle, u32 stage))                                                          \
    BOUND(freeTexture, void, (u32 handle))                                                                      \
    BOUND(clear, s32, (s32 flags, u32 argb))                                                                    \
    BOUND(setViewport, void, (s32 x, s32 y, s32 width, s32 height))                                             \
    BOUND(setScissor, void, (s32 x, s32 y, s32 width, s32 height))                                              \
    BOUND(setProjection, void, (s32 mode, float xScale, float yScale, float nearZ, float farZ))                 \
    BOUND(setOpacity, s32, (float opacity))                                                                     \
    BOUND(setColorWriteEnable, void, (u32 mask))                                                                \
    BOUND(setConstantColor, s32, (float alpha, float red, float green, float blue))                             \
    BOUND(setAmbientLightColor, s32, (float red, float green, float blue))                                      \
    BOUND(setLightColor, s32, (s32 index, float red, float green, float blue))                                  \
    BOUND(setTransform, void, (const float* objectToView))                                                      \
    BOUND(setTextureTransform, void, (const float* matrix2x4, s32 index))                                       \
    BOUND(polyListV, s32, (const SVertex* v, s32 count, const u16* indices, s32 triangles, s32 flags))          \
    BOUND(polyListBasis, s32, (const SVertexBasis* v, s32 count, const u16* indices, s32 triangles, s32 flags)) \
    UNBOUND(polyListBone, s32, (const void* v, s32 count, const u16* indices, s32 triangles, s32 flags))        \
    BOUND(createDynamicMeshBasis, s32, ())                                                                      \
    BOUND(renderDynamicMeshBasis, s32, ())                                                                      \
    BOUND(polyListStencil, s32, ())                                                                             \
    BOUND(setMatrixPalette, void, ())                                                                           \
    BOUND(polyListD3DL, s32, (const SD3DLVertex* v, s32 count, const u16* indices, s32 triangles, s32 flags))   \
    BOUND(polyListD3DTL, s32, (const SD3DTLVertex* v, s32 count, const u16* indices, s32 triangles, s32 flags)) \
    BOUND(polyListD3DTL_SWF, s32,                                                                               \
          (const SD3DTLVertex* v, s32 count, const u16* indices, s32 triangles, s32 flags))                     \
    BOUND(polyList, s32,                                                                                        \
          (const CVertexDesc* desc, const void* v, s32 count, const u16* indices, s32 triangles, s32 flags))   \
    BOUND(quadList, void, (const CVertexDesc* desc, const void* v, s32 count, s32 flags))                       \
    BOUND(triList, void, (const CVertexDesc* desc, const void* v, s32 count, s32 flags))                        \
    BOUND(dotListD3DL, s32, ())                                                                                 \
    BOUND(dotListD3DTL, s32, ())                                                                                \
    BOUND(lineListD3DL, void, (const SD3DLVertex* v, s32 count, s32 flags, bool strip))                         \
    BOUND(lineListD3DTL, s32, (const SD3DTLVertex* v, s32 count, s32 flags, bool strip))                        \
    BOUND(setLineThickness, void, (float thickness))                                                            \
    BOUND(resetTextureCache, s32, ())                                                                           \
    BOUND(createSpecialTextures, void, ())                                                                      \
    BOUND(freeSpecialTextures, void, ())                                                                        \
    BOUND(enableCulling, s32, (s32 mode))                                                                       \
    BOUND(enableClipping, s32, (s32 on))                                                                        \
    BOUND(disableTextureStage, void, (u32 stage))                                                               \
    BOUND(invalidateTextureStage, void, (u32 stage))                                                            \
    BOUND(setTextureClamp, s32, (u32 mode, u32 stage))                                                          \
    BOUND(setFog, s32, (float red, float green, float blue, float start, float end, float density))            \
    BOUND(setFillMode, s32, (s32 mode))                                                                         \
    BOUND(enableLighting, s32, (s32 on))                                                                        \
    BOUND(setOmniLight, s32, (float radius, float red, float green, float blue))                                \
    BOUND(setGlow, s32, (float strength))                                                                       \
    BOUND(drawPixels, s32, ())                                                                                  \
    BOUND(setMultiTextureBlend, s32, (s32 mode))                                                                \
    BOUND(beginCubeMapRender, s32, ())                                                                          \
    BOUND(endCubeMapRender, s32, ())                                                                            \
    BOUND(selectCubeTexture, s32, (s32 handle, u32 stage))                                                      \
    BOUND(beginShadowMapRender, s32, ())                                                                        \
    BOUND(endShadowMapRender, s32, ())                                                                          \
    BOUND(selectShadowMapTexture, s32, ())                                                                      \
    UNBOUND(copyDepthToTexture, s32, ())                                                                        \
    UNBOUND(selectDepthTexture, s32, ())                                                                        \
    UNBOUND(beginShadowCubeRender, s32, ())                                                                     \
    UNBOUND(endShadowCubeRender, s32, ())                                                                       \
    UNBOUND(selectShadowCubeTexture, s32, ())                                                                   \
    UNBOUND(transferDataToVolume, s32, ())                                                                      \
    UNBOUND(selectVolumeTexture, s32, ())                                                                       \
    BOUND(beginRenderToTexture, s32, (s32 index, s32 flags))                                                    \
    BOUND(endRenderToTexture, s32, ())                                                                          \
    BOUND(selectRenderTexture, s32, (s32 index, u32 stage))                                                     \
    BOUND(copyBackBufferToRenderTexture, void, (s32 index, float left, float top, float right, float bottom))   \
    UNBOUND(selectDynamicTexture, s32, ())                                                                      \
    UNBOUND(beginUpdateDynamicTexture, s32, ())                                                                 \
    UNBOUND(endUpdateDynamicTexture, s32, ())                                                                   \
    BOUND(allocVertexBuffer, s32, ())                                                                           \
    BOUND(freeVertexBuffer, s32, ())                                                                            \
    BOUND(getVertexBuffer, s32, ())                                                                             \
    BOUND(unregisterVertexBuffer, s32, ())                                                                      \
    BOUND(allocIndexBuffer, s32, ())                                                                            \
    BOUND(freeIndexBuffer, s32, ())                                                                             \
    BOUND(getIndexBuffer, s32, ())                                                                              \
    BOUND(unregisterIndexBuffer, s32, ())                                                                       \
    BOUND(getDisplayBufferCount, s32, ())                                                                       \
    BOUND(getCurrentDisplayBufferIndex, s32, ())                                                                \
    BOUND(setAlphaRef, s32, (s32 reference))                                                                    \
    BOUND(setStencilEnable, s32, ())                                                                            \
    BOUND(setStencilPass, s32, ())                                                                              \
    BOUND(setStencilFunc, s32, ())                                                                              \
    BOUND(setSrcBlend, s32, (s32 mode))                                                                         \
    BOUND(setDestBlend, s32, (s32 mode))                                                                        \
    BOUND(setZCmpFunc, s32, (s32 mode))                                                                         \
    BOUND(setColorWriteEnabled, s32, (bool on))                                                                 \
    BOUND(setFixedDestAlpha, s32, (bool on, u8 value))                                                          \
    BOUND(setMaxSpecularPower, s32, (float power))                                                              \
    BOUND(setWaterConstants, s32, ())                                                                           \
    UNBOUND(setDepthBias, s32, (float bias))                                                                    \
    UNBOUND(setShaderGPRAllocation, s32, (s32 registers))                                                       \
    UNBOUND(setShaderConstant, s32, ())                                                                         \
    UNBOUND(setTextureFilterMode, s32, ())                                                                      \
    BOUND(drawSprite, void,                                                                                     \
          (s32 sourceX, s32 sourceY, s32 sourceWidth, s32 sourceHeight, s32 x, s32 y, s32 width, s32 height,   \
           s32 flags))                                                                                          \
    BOUND(drawSpriteFloat, void,                                                                                \
          (float sourceX, float sourceY, float sourceWidth, float sourceHeight, float x, float y, float width, \
           float height, s32 flags))                                                                            \
    BOUND(setClut, void, (s32 unused1, s32 unused2, const u32* colors))                                         \
    BOUND(setMemoryTextureInPlace, void, (s32 unused, void* image, s32 width, s32 height))                      \
    UNBOUND(setCustomClipPlaneEnable, s32, (s32 on))                                                            \
    UNBOUND(setCustomClipPlane, s32, (s32 index, const float* plane))

// Turns one row into a pointer type and an extern variable. For example, the row setSrcBlend, s32,
// (s32 mode) gives the type APIDLLsetSrcBlendFn, a pointer to a function taking an s32 and
// returning an s32, and the variable pAPIDLLsetSrcBlend. The parameter list is written with its
// own parentheses, which keeps its commas from splitting the macro's arguments and lets it be
// pasted straight after the pointer type. The semicolons are part of the macro, so rows need no
// separators.
#define APIDLL_DECLARE_ENTRY(name, result, parameters) \
    typedef result(*APIDLL##name##Fn) parameters;      \
    extern APIDLL##name##Fn pAPIDLL##name;
// The same macro serves for bound and unbound rows, because an unbound entry still needs a
// variable that the renderer can test for null. Test an entry before calling it unless it is known
// to be bound at that point. The table macro stays defined after this, since the source file
// expands it three more times. Entries are separate variables and not slots of an array, so moving
// a row does not change what a caller reaches. To add an operation, add one row; marking it BOUND
// also requires a back end function of that name and signature.
APIDLL_TABLE(APIDLL_DECLARE_ENTRY, APIDLL_DECLARE_ENTRY)
#undef APIDLL_DECLARE_ENTRY

constexpr int kAPIDLLEntryCount = 114;

// Non-zero while the accelerator is active; most renderer operations reach the back end only then.
extern s32 APImode;
// Set to 1 as the last step of loadDLL and cleared first in unloadDLL. It tells that the entries
// are bound, not that the device runs: if init or the card check fails, initAccelerator returns
// false with this still at 1 and the table still filled. killAccelerator is what brings it back to
// 0 in that case.
extern u8 isDLLLoaded;
// The window handle last given to the accelerator's start-up (none on this console).
extern void* lastHwnd;

// Binds the table to the back end; it cannot fail.
bool loadDLL(String& error);
// Clears the loaded mark, the accelerator mode and every entry.
void unloadDLL();
// Binds the table, starts the device and checks the card; false with the back end's message.
bool initAccelerator(void* window, String& error);
// Stops the device through its kill entry and then unloads the table. The order matters, because
// unloading sets that same entry to null and the device could no longer be reached. lastHwnd is
// kept, so a later initAccelerator with a null window picks up the same handle. APImode drops to 0
// here, while loadDLL does not raise it again, so binding the table does not by itself make the
// accelerator active.
void killAccelerator();

// The renderer's immediate-mode interface: a class of static members through which every part of the
// program draws. It keeps the window, the camera and the stack of view frames, the current colour,
// render states, fog and lights, draws primitives in a handful of vertex formats and manages textures.
// It rasterises nothing itself: every operation that reaches the graphics hardware goes through the
// accelerator table (render/api_dll.h), and does nothing while its entry is null.
#pragma once

#include "foundation/math/matrix.h"
#include "foundation/math/vector.h"
#include "foundation/math/xform.h"
#include "platform/video/screen_size.h"
#include "render/texture_format.h"
#include "render/texture_struct.h"
#include "render/vertex_desc.h"
#include "sdk/os/os.h"
#include "sdk/types.h"

class CInStream;
class COutStream;
class CStrList;
class String;

// The renderer's counts of what was drawn since the last present.
struct SRenderStats {
    u32 polygons;
    u32 vertices;
    u32 drawCalls;
    u32 textureSelections;
    u32 texelsSelected;

    void reset();
};

// One bone of the palette: a 3x4 matrix for column vectors (rotation and translation).
struct CWiiBoneXForm {
    float m[3][4];
};

// Which transforms of a skeleton make up a palette: a count, then one transform index per entry.
struct SBonePalette {
    s32 count;
    s32 index[1];
};

// Called by the back end after it has skinned a packet's vertices and before it draws them: the packet
// header, the skinned vertices (position and normal, six floats each) and their count.
typedef void (*SkinningCallbackFn)(void* packetHeader, float* skinnedVertices, int vertexCount);
extern SkinningCallbackFn gHackSkinningCallbackFn;

// The display the renderer asks for at start-up (its size: platform/video/screen_size.h).
extern s32 bitsPerPixel;
extern s32 gWindowedMode;
extern s32 rendererVideoCard;

// The window in whole pixels, right and bottom inclusive (bitmap fonts and clears read them).
extern s32 winX1;
extern s32 winY1;
extern s32 winX2;
extern s32 winY2;

// The current colour's 0x00RRGGBB part and its alpha byte.
extern u32 scolor;
extern s32 gOpacity;
// The words a primitive hands to the back end, worked out just before the call.
extern s32 gPolyFlag;
extern s32 gPolyMRGLFlag;
extern s32 gDestBlendFunction;
// The fog colour, 0 to 255 per channel.
extern s32 fogRed;
extern s32 fogGreen;
extern s32 fogBlue;

extern u32 gFrameNumber;
extern u32 gTextureFrame;

// How a zoom factor is applied to the window's two axes.
enum EZoomMethod {
    eZoomFit = 0,
    eZoomHorizontal = 1,
    eZoomVertical = 2,
};

// Texture stages 0 to 35.
typedef int ETextureStage;
typedef int EMultiTextureBlend;
typedef int ESourceBlend;
typedef int EZCmpFunc;
typedef int EFillMode;

// Outcode bits of a point or box against the view.
enum {
    kClipRight = 0x1,
    kClipLeft = 0x2,
    kClipBottom = 0x4,
    kClipTop = 0x8,
    kClipNear = 0x10,
    kClipFar = 0x20,
};

// A point brought into camera space by the software projection: camera x, y, z, 1/z, the outcode and
// the screen position.
struct STVertex {
    float x, y, z, invZ;
    u32 outcode;
    float sx, sy;
};

// The same, with the texture coordinates, a colour as floats (blue, green, red, alpha) and fog.
struct STLVertex {
    float x, y, z, invZ;
    u32 outcode;
    float sx, sy;
    float u, v;
    float b, g, r, a;
    float fog;
};

// One frame of the view stack. The rotation maps the frame's coordinates to camera axes; with the
// translation it is a 4x4 row-vector matrix. The projection parts are what the back end loads: the
// same with the zoom taken out of the first two columns, since the back end applies zoom itself.
struct SViewFrame {
    float rotation[3][4];
    float translation[4];
    float eye[3];
    float projectionRotation[3][4];
    float projectionTranslation[4];
};

class CMini3D {
public:
    static const int kNumTextureStages = 36;
    static const int kMaxBones = 239;
    static const u32 kTempVertexBufferBytes = 0x40000;
    static const int kNumLights = 8;
    static const int kViewStackFrames = 10;
    static const int kMaxInstanceDepth = 4;
    static const int kSoftwareVertices = 10;
    static const int kMaxRenderTextures = 32;
    static const int kMaxCubeMaps = 16;

    CMini3D();
    ~CMini3D() {}

    // ---- Start-up, frames and render-thread ownership.
    // Records the owner thread, creates the mutex and the scratch vertex buffer.
    static bool init();
    static void kill();
    // Binds the back end and starts the accelerator; false with the back end's message.
    static bool setAcceleration(String& error);
    static void restoreVideoMode();
    static void beginScene();
    // Flushes queued font text first.
    static void endScene();
    // Waits until the hardware has drawn everything submitted.
    static void finishDMA();
    // Bits: 0x1 colour, 0x2 depth, 0x4 a third target, 0x8 the window only, 0x10 in the current colour,
    // 0x20 in the fog colour (else black).
    static void clear(int flags);
    // Presents the frame, then polls the remotes, buttons and loader.
    static void toggle();
    static int getDisplayBufferCount();
    static int getCurrentDisplayBufferIndex();
    static bool isOkToRender();
    static bool lockMutex();
    static void unlockMutex();
    // count x 32 bytes, 32-byte aligned, from the MEM1 heap.
    static void* alloc32(int count);
    static void free32(void* block);
    static void init2d() {}
    static void kill2d() {}

    static SRenderStats stats;
    static void* tempVertexBuffer;
    static OSMutex* mutex;
    static OSThread* currentOwnerThread;
    static OSThread* defaultOwnerThread;
    static s32 lockCount;
    static u8 threadSafeMode;

    // ---- Window, camera and view frames.
    static void setWindow(float x1, float y1, float x2, float y2);
    // The window in caller units (divided by scale2D).
    static void getWindow(float* x1, float* y1, float* x2, float* y2);
    static void setScissor(float x1, float y1, float x2, float y2);
    static void getScissor(float* x1, float* y1, float* x2, float* y2);
    static float getWindowAspectRatio();
    static float getPixelAspectRatio();
    // Each call gives a depth slightly in front of the last one, down to the near plane.
    static float getNext2DZ();
    static float get2DZUnit();

    // Takes effect at the next setOrigin.
    static void setViewPosition(const CVector& position);
    static CVector getViewPosition();
    static void setViewOrientation(const CMatrix& orientation);
    static void setViewOrientation(const CEulerAngles& angles);
    static void getViewOrientation(CMatrix& orientation);
    static CEulerAngles getViewOrientation();
    // None of these rebuilds the base frame; the next setViewOrientation does.
    static void setZoom(float zoom, EZoomMethod method);
    static void setFocalLength(float millimetres, EZoomMethod method);
    static void setZoomValues(float x, float y);
    static void setNearFarClippingPlane(float nearZ, float farZ);
    // 0 perspective, anything else orthographic.
    static void setProjectionMode(int mode);

    // Following coordinates are relative to the world point (keeps floats small near the camera).
    static void setOrigin(const CVector& origin);
    static CVector getOrigin();
    // Push a frame for an object drawn in its own coordinates; more than four is a fatal stop.
    static void instance(const CXForm& transform);
    static void instance(const CMatrix& orientation, const CVector& position);
    static void instance(const CEulerAngles& angles, const CVector& position);
    // From the base frame: origin and one pushed frame at once (depth 1).
    static void setOriginAndInstance(const CVector& position, const CMatrix& orientation);
    static void instanceRestore();
    // 16 floats, row vectors.
    static const float* getObjectToWorldMatrix();
    // The same as a transform.
    static CXForm getInstanceFrame();
    static const float* getWorldToObjectMatrix();

    static void rotatePoint(const CVector& point, STVertex* out);
    static void rotatePoint(const CVector& point, STLVertex* out);
    static u8 returnCode(const CVector& point);
    static float rotateZ(const CVector& point);
    // False when the box (in the current frame) lies wholly outside one view plane.
    static bool setClipping(const CVector& minimum, const CVector& maximum);
    static bool setClippingWithFog(const CVector& minimum, const CVector& maximum);
    static void enableClipping();
    static void disableClipping();
    static int getClipEnable();
    static void setCustomClipPlane(int index, const float* plane);
    static void setCustomClipPlaneEnable(int on);
    static void getOrientationForCubeMapFace(int face, CMatrix& orientation);

    static float winX1;
    static float winY1;
    static float winX2;
    static float winY2;
    static float screenSizeX;
    static float screenSizeY;
    static float screenCenterX;
    static float screenCenterY;
    static float scissorX1;
    static float scissorY1;
    static float scissorX2;
    static float scissorY2;
    static float scale2D;
    static float z2d;
    static float vx;
    static float vy;
    static float vz;
    static float vm1, vm2, vm3, vm4, vm5, vm6, vm7, vm8, vm9;
    static float vp;
    static float vh;
    static float vb;
    static float im1, im2, im3, im4, im5, im6, im7, im8, im9;
    static float zoomX;
    static float zoomY;
    static float invAspect1;
    static float invAspect2;
    static float nearClip;
    static float farClip;
    static s32 projectionMode;
    // Non-zero on a 16:9 display; the back end sets it when it chooses the video mode.
    static s32 wideScreenFlag;
    static s32 renderToTextureFlag;
    static s32 inCubeMapRender;
    static s32 inShadowMapRender;
    static s32 inShadowCubeRender;
    static SViewFrame viewStack[kViewStackFrames];
    static SViewFrame* vptr;
    static s32 iptr;
    static s32 newMatrixFlag;
    static u32 matricesValid;
    static s32 clipFlag;
    static const CVector cubeFaceDirectionTable[6];
    static float objectToWorld4x4[16];
    static float worldToObject4x4[16];

    // ---- Primitives.
    static void polyList(const SVertex* vertices, int vertexCount, const u16* indices, int triangleCount);
    static void polyListIndexed(const SVertex* vertices, int vertexCount, const u16* indices, int triangleCount);
    static void polyList(const SD3DLVertex* vertices, int vertexCount, const u16* indices, int triangleCount);
    static void polyList(const SD3DTLVertex* vertices, int vertexCount, const u16* indices, int triangleCount);
    static void SWFpolyList(const SD3DTLVertex* vertices, int vertexCount, const u16* indices, int triangleCount);
    static void polyList(const SVertexBasis* vertices, int vertexCount, const u16* indices, int triangleCount);
    static void polyList(const SBoneVertex* vertices, int vertexCount, const u16* indices, int triangleCount);
    // Four vertices per quad.
    static void quadList(const CVertexDesc* desc, const void* vertices, int vertexCount);
    // With strip, vertex i joins i + 1; without, vertices are taken in pairs.
    static void lineList(const SD3DLVertex* vertices, int vertexCount, bool strip);
    static void line(const CVector& a, const CVector& b);
    // Pixels, inclusive, in the current colour.
    static void boxFill(int x1, int y1, int x2, int y2);
    // A pixel-sized quad in the current colour centred on a projected point, at the point's own
    // depth (camera z and its inverse), so nearer geometry hides it.
    static void zdot(float x, float y, float z, float invZ);
    // Each side two pixels wide.
    static void boxOutline(int x1, int y1, int x2, int y2);
    static void hLine(int x1, int y, int x2);
    static void vLine(int x, int y1, int y2);
    // Sends the current view frame when it changed.
    static void loadMatrix();
    // Bone k of the palette = transform palette->index[k] with its pivot taken off first.
    static void setBoneMatrixPalette(const CXForm* transforms, int count, const SBonePalette* palette,
                                     const CVector* pivots);
    static void initVertexDescs() {}

    static void* vertexListAlloc;
    static STLVertex* vertexList;
    static STLVertex* vertexListT;
    static CWiiBoneXForm theBoneList[kMaxBones];
    static s32 theBoneCount;
    // The key of the loaded bone palette: 0 for immediate drawing, the model instance for display lists.
    static s32 boneCacheID;

    // ---- Colour, render states, fog and lights.
    static void setARGB(u32 argb);
    // Keeps the current alpha byte.
    static void setRGB(u32 rgb);
    static void setARGB(float a, float r, float g, float b);
    static void getARGB(float* a, float* r, float* g, float* b);
    // Clamped to 0..1; NaN becomes 0.
    static void setOpacity(float opacity);
    static void setSrcBlend(ESourceBlend mode);
    static void setDestBlend(int mode);
    static void setZCmpFunc(EZCmpFunc mode);
    static void setAlphaRef(int reference);
    static void setColorWriteEnabled(bool on);
    static void setFillMode(EFillMode mode);
    static void setCullMode(int mode);
    static void setFixedDestAlpha(bool on, u8 alpha);
    static void setMaxSpecularPower(float power);
    static void setShaderGPRAllocation(int registers);
    // The flag word, gPolyMRGLFlag and gDestBlendFunction from the render states.
    static void setupFlags();
    static void setFog(int red, int green, int blue, float minimum, float maximum, float strongest);
    static u32 getFogColor();
    // The software fog of a camera depth: 0 up to fogMin, fogMaxValue from fogMax on.
    static float getFogValue(float z);

    static void setLightVector(const CVector& direction, int index);
    // In the current object's coordinates while an instance frame is pushed.
    static CVector getLightVector(int index);
    static void setLightColor(float red, float green, float blue, int index);
    static void getLightColor(float* red, float* green, float* blue, int index);
    static bool isLightActive(int index);
    static void setAmbientLight(float red, float green, float blue);
    static void getAmbientLight(float* red, float* green, float* blue);
    static void setLightEnable(int on);
    static void setOmniLight(const CVector& position, float radius, u32 argb);
    static void setOmniLight(const CVector& position, float radius, float red, float green, float blue);
    static CVector getOmniPosObjectSpace();
    // Software lighting of one vertex: out is blue, green, red, alpha.
    static void lightPoint(const SVertex& vertex, float* out);
    // Without a projection the light's space maps to texture coordinates 0 to 1, depth between the planes.
    static void setWorldToLightMatrix(const float* worldToLight, const float* projection, float nearZ, float farZ);
    static const float* getObjectToLightMatrixWithProjection();
    // Every state back at its start value (window, camera, colour, blending, fog, lights).
    static void setValidStates();

    static float constantColorA;
    static float constantColorR;
    static float constantColorG;
    static float constantColorB;
    static u32 constantColorARGB;
    static u32 colorWriteMask;
    static s32 srcBlend;
    static s32 destBlendFlag;
    static s32 blendFlag;
    static s32 fogFlag;
    static s32 zCmpFunc;
    static s32 cullMode;
    static s32 fillMode;
    static s32 alphaRef;
    static s32 colorWriteEnabledFlag;
    static s32 polyFlag;
    static s32 basePolyFlag;
    static u8 allowMaterialRenderStateChanges;
    static s32 saveLightEnable;
    // What a one-sided material puts back after a two-sided one (the drawing pass records them).
    static s32 savePolyType;
    static s32 saveCullMode;
    static float fogRed;
    static float fogGreen;
    static float fogBlue;
    static u32 theFogColor32;
    static float fogMin;
    static float fogMax;
    static float fogMaxValue;
    static float invFogMaxMin;
    static float lightRed[kNumLights];
    static float lightGreen[kNumLights];
    static float lightBlue[kNumLights];
    static CVector iLightDir[kNumLights];
    static float ambientRed;
    static float ambientGreen;
    static float ambientBlue;
    static s32 useLighting;
    static CVector wOmniPos;
    static CVector bOmniPos;
    static float worldToLight4x4[16];
    static float worldToLightWithProjection4x4[16];
    static float objectToLightWithProjection4x4[16];

    // ---- Textures (the cache, render textures, movie textures and stages).
    static bool cacheTexture(textureStruct* texture, String& error, CStrList& warnings);
    // Stops fatally with the error text on failure.
    static void cacheTextureUngracefully(textureStruct* texture);
    // The format only, as a streaming texture whose texels are never loaded.
    static void cacheTextureHeader(textureStruct* texture);
    // Makes or refreshes a texture from pixels in memory; the cache takes over the buffers.
    static void memoryTexture(textureStruct* texture, const SAPITexture& source);
    // The same from 32-bit texels (0xAARRGGBB, row by row) taken from the general heap.
    static void memoryTexture8888(textureStruct* texture, int width, int height, u32* texels, int transparency);
    static void removeTextureFromCache(textureStruct* texture);
    // Lowers the slot's lookup count and forgets the handle's slot.
    static void releaseTexture(textureStruct* texture);
    // Empties the cache and re-creates the render-texture handles.
    static void resetTextureCache();
    static bool isTextureInCache(textureStruct* texture);
    static bool isTextureLoaded(textureStruct* texture);
    static bool getTextureFormat(textureStruct* texture, SAPITextureFormat* format);
    static void* getRawTextureMemory(textureStruct* texture);
    static void texture(textureStruct* texture, ETextureStage stage);
    static void selectWhiteTexture(ETextureStage stage);
    // The stock materials (white lit, white unlit, black).
    static void selectWhiteDiffuseMaterial();
    static void selectWhiteSelfIlluminatedMaterial();
    static void selectBlackMaterial();
    static void selectBlackTexture(ETextureStage stage);
    static void selectBlackCubeTexture(ETextureStage stage);
    static const char* getWhiteTexture(textureStruct* texture);
    // The white and black textures, then the stock materials.
    static void cache2DTextures();
    static void suspendManagedTextureCacheIO(bool suspend);

    static void beginRenderToTexture(int index, int flags);
    static void endRenderToTexture();
    static void selectRenderTexture(int index, ETextureStage stage);
    // The coordinates are the frame's texture coordinates (0 to 1); all four 0: the current window.
    static void copyBackBufferToRenderTexture(int index, float x1, float y1, float x2, float y2,
                                              EMultiTextureBlend blend);
    static void renderRenderTextureToScreen(int index);
    static void createSpecialTextures();
    static void freeSpecialTextures();

    // A null matrix with a negative stage: no transform on any stage.
    static void setTextureTransform(const float* matrix2x4, int stage);
    // Stage 0's coordinates projected from the vertices' own positions for the following draws: s, t
    // and q are the three rows of the 3 x 4 matrix (12 floats, row by row) applied to (x, y, z, 1).
    // Null ends it.
    static void setTextureProjection(const float* matrix3x4);
    // The projection in force, or null.
    static const float* getTextureProjection();
    static void setTextureClamp(int mode, ETextureStage stage);
    static int setMultiTextureBlend(EMultiTextureBlend mode);
    static void invalidateAllTextureStages();
    static void invalidateTextureStage(ETextureStage stage);
    static void disableTextureStage(ETextureStage stage);
    static void setDefaultMaterialStates();

    // The slot last selected into each stage (0 when nothing is recorded).
    static s32 currentSlot[kNumTextureStages];
    static s32 renderToTextureNumber;
    static u8 textureTransformActive;
    static bool textureProjectionActive;
    static float textureProjection[12];
    static s32 mtb;
    // Handles named "renderTexture%d" and "renderCubeMap%d", one per existing target.
    static textureStruct renderTextureList[kMaxRenderTextures];
    static textureStruct cubeMapList[kMaxCubeMaps];
};

// The one static object; its constructor sets the start values.
extern CMini3D our3D;

// The system-font text interface: nothing to draw on this console.
class COSFont {
public:
    static int DrawText(const char* text, int x, int y, u32 color, u32 shadowColor);
    static void flush() {}
};

// Scoped savers: each records one piece of renderer state when made and sets it back when destroyed.
class CSaveMini3DCamera {
public:
    CSaveMini3DCamera();
    ~CSaveMini3DCamera();

private:
    float position[3];
    float orientation[9];
    s32 mode;
    float zoom[2];
    float nearZ;
    float farZ;
};

class CSaveWindow {
public:
    CSaveWindow() { CMini3D::getWindow(&edges[0], &edges[1], &edges[2], &edges[3]); }
    ~CSaveWindow() { CMini3D::setWindow(edges[0], edges[1], edges[2], edges[3]); }

private:
    float edges[4];
};

class CSaveScissor {
public:
    CSaveScissor() { CMini3D::getScissor(&edges[0], &edges[1], &edges[2], &edges[3]); }
    ~CSaveScissor() { CMini3D::setScissor(edges[0], edges[1], edges[2], edges[3]); }

private:
    float edges[4];
};

class CSaveOrigin {
public:
    CSaveOrigin() : origin(CMini3D::getOrigin()) {}
    ~CSaveOrigin() { CMini3D::setOrigin(origin); }

private:
    CVector origin;
};

class CSaveViewOrient {
public:
    CSaveViewOrient() { CMini3D::getViewOrientation(orientation); }
    ~CSaveViewOrient() { CMini3D::setViewOrientation(orientation); }

private:
    CMatrix orientation;
};

class CSaveViewPosition {
public:
    CSaveViewPosition() : position(CMini3D::getViewPosition()) {}
    ~CSaveViewPosition() { CMini3D::setViewPosition(position); }

private:
    CVector position;
};

class CSaveZoomValue {
public:
    CSaveZoomValue() : x(CMini3D::zoomX), y(CMini3D::zoomY) {}
    ~CSaveZoomValue() { CMini3D::setZoomValues(x, y); }

private:
    float x;
    float y;
};

class CSaveProjectionMode {
public:
    CSaveProjectionMode() : mode(CMini3D::projectionMode) {}
    ~CSaveProjectionMode() { CMini3D::setProjectionMode(mode); }

private:
    s32 mode;
};

class CSaveFillMode {
public:
    CSaveFillMode() : mode(CMini3D::fillMode) {}
    ~CSaveFillMode() { CMini3D::setFillMode(mode); }

private:
    s32 mode;
};

// The opacity and the polygon type.
class CSavePolyType {
public:
    CSavePolyType() : opacity(CMini3D::constantColorA), polyFlag(CMini3D::polyFlag) {}
    ~CSavePolyType()
    {
        CMini3D::setOpacity(opacity);
        CMini3D::polyFlag = polyFlag;
    }

private:
    float opacity;
    s32 polyFlag;
};

class CSaveSrcBlend {
public:
    CSaveSrcBlend() : mode(CMini3D::srcBlend) {}
    ~CSaveSrcBlend() { CMini3D::setSrcBlend(mode); }

private:
    s32 mode;
};

class CSaveDestBlend {
public:
    CSaveDestBlend() : mode(CMini3D::destBlendFlag) {}
    ~CSaveDestBlend() { CMini3D::setDestBlend(mode); }

private:
    s32 mode;
};

class CSaveBlendEnable {
public:
    CSaveBlendEnable() : flag(CMini3D::blendFlag) {}
    ~CSaveBlendEnable() { CMini3D::blendFlag = flag; }

private:
    s32 flag;
};

class CSaveCullMode {
public:
    CSaveCullMode() : mode(CMini3D::cullMode) {}
    ~CSaveCullMode() { CMini3D::setCullMode(mode); }

private:
    s32 mode;
};

class CSaveFogEnable {
public:
    CSaveFogEnable() : flag(CMini3D::fogFlag) {}
    ~CSaveFogEnable() { CMini3D::fogFlag = flag; }

private:
    s32 flag;
};

class CSaveMultiTextureBlend {
public:
    CSaveMultiTextureBlend() : mode(CMini3D::mtb) {}
    ~CSaveMultiTextureBlend() { CMini3D::setMultiTextureBlend(mode); }

private:
    s32 mode;
};

class CSaveLightEnable {
public:
    CSaveLightEnable() : on(CMini3D::useLighting) {}
    ~CSaveLightEnable() { CMini3D::setLightEnable(on); }

private:
    s32 on;
};

// Lets materials change the lighting switch, poly flags and cull mode while it lives, from the
// values saved when it was made; when it goes, those come back and such changes are forbidden again.
// allow and forbid are the same two steps for a caller that decides at run time.
class CAllowMaterialRenderStateChanges {
public:
    CAllowMaterialRenderStateChanges() { allow(); }
    ~CAllowMaterialRenderStateChanges() { forbid(); }

    static void allow();
    static void forbid();

private:
    CAllowMaterialRenderStateChanges(const CAllowMaterialRenderStateChanges&) = delete;
    CAllowMaterialRenderStateChanges& operator=(const CAllowMaterialRenderStateChanges&) = delete;
};

class CSaveARGB {
public:
    CSaveARGB() : argb(CMini3D::constantColorARGB) {}
    ~CSaveARGB() { CMini3D::setARGB(argb); }

private:
    u32 argb;
};

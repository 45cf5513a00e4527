#include "render/mini3d.h"

#include "kits/alloc/mspace.h"
#include "platform/memory/platform_heap.h"
#include "platform/startup/console_main.h"
#include "platform/video/wiirend.h"
#include "platform/video/wiirend_geometry.h"
#include "platform/video/wiirend_states.h"
#include "platform/video/wiirend_textures.h"
#include "foundation/core/fatal.h"
#include "foundation/math/matrix.h"
#include "render/api_dll.h"
#include "sdk/vi/vi.h"

#include <cstring>

namespace {

constexpr float kFirst2DZ = 3.0f;
constexpr float k2DZUnit = 0.01f;

// Drawing and state calls reach the back end only while the accelerator is on.
bool active()
{
    return APImode != 0;
}

float channel(u32 argb, int shift)
{
    return ((argb >> shift) & 0xFF) / 255.0f;
}

}  // namespace

SkinningCallbackFn gHackSkinningCallbackFn = nullptr;
s32 PIXX = 640;
s32 PIXY = 480;
u32 gFrameNumber = 0;
u32 gTextureFrame = 0;

bool CMini3D::idleCheckOnToggle = true;
s32 CMini3D::wideScreenFlag = 0;
u32 CMini3D::constantColorARGB = 0xFFFFFFFFu;
s32 CMini3D::useLighting = 1;
s32 CMini3D::polyFlag = 0xC0;
s32 CMini3D::blendFlag = 0;
s32 CMini3D::fogFlag = 0;
s32 CMini3D::colorWriteEnabledFlag = 1;
s32 CMini3D::basePolyFlag = 0x205;
s32 CMini3D::alphaRef = 0;
s32 CMini3D::srcBlend = 0;
s32 CMini3D::destBlendFlag = 0;
u32 CMini3D::theFogColor32 = 0;
float CMini3D::fogMin = 100.0f;
float CMini3D::fogMax = 1000.0f;
float CMini3D::fogMaxValue = 1.0f;
float CMini3D::winX1 = 0.0f;
float CMini3D::winY1 = 0.0f;
float CMini3D::winX2 = 640.0f;
float CMini3D::winY2 = 480.0f;
float CMini3D::scale2D = 1.0f;
float CMini3D::nearClip = 1.0f;
float CMini3D::z2d = kFirst2DZ;
SRenderStats CMini3D::stats;
void* CMini3D::tempVertexBuffer = nullptr;
CWiiBoneXForm CMini3D::theBoneList[CMini3D::kMaxBones];
s32 CMini3D::theBoneCount = 0;
s32 CMini3D::boneCacheId = 0;
s32 CMini3D::currentSlot[CMini3D::kNumTextureStages];
s32 CMini3D::instanceDepth = 0;
CXForm CMini3D::instanceFrames[CMini3D::kMaxInstanceDepth + 1];

void SRenderStats::reset()
{
    polygons = 0;
    vertices = 0;
    drawCalls = 0;
    textureSelections = 0;
    texelsSelected = 0;
}

bool CMini3D::init()
{
    initPlatformHeap();
    if (tempVertexBuffer == nullptr) {
        tempVertexBuffer = mspace_memalign(gDLMem1Base, 32, kTempVertexBufferBytes);
    }
    return true;
}

void CMini3D::kill()
{
    if (tempVertexBuffer != nullptr) {
        mspace_free(gDLMem1Base, tempVertexBuffer);
        tempVertexBuffer = nullptr;
    }
}

bool CMini3D::setAcceleration(String& error)
{
    if (!initAccelerator(nullptr, error)) {
        return false;
    }
    APImode = 1;
    return true;
}

void CMini3D::toggle()
{
    if (idleCheckOnToggle) {
        idleCheck();
    }
    // Without the accelerator there is no frame to end; the screen still keeps its pace.
    if (active() && pAPIDLLtoggle != nullptr) {
        pAPIDLLtoggle();
    } else {
        VIWaitForRetrace();
    }
    ++gFrameNumber;
    z2d = kFirst2DZ;
    ++gTextureFrame;
    stats.reset();
}

void CMini3D::finishDMA()
{
    if (active() && pAPIDLLfinishDMA != nullptr) {
        pAPIDLLfinishDMA();
    }
}

void CMini3D::beginScene()
{
    if (active() && pAPIDLLbeginScene != nullptr) {
        pAPIDLLbeginScene();
    }
}

void CMini3D::endScene()
{
    if (active() && pAPIDLLendScene != nullptr) {
        pAPIDLLendScene();
    }
}

void CMini3D::clear(s32 flags)
{
    if ((flags & 0x7) == 0 || !active() || pAPIDLLclear == nullptr) {
        return;
    }
    u32 color = 0;
    if ((flags & 0x10) != 0) {
        color = constantColorARGB;
    } else if ((flags & 0x20) != 0) {
        color = theFogColor32;
    }
    pAPIDLLclear(flags, color);
}

void CMini3D::setWindow(float x1, float y1, float x2, float y2)
{
    winX1 = x1 * scale2D;
    winY1 = y1 * scale2D;
    winX2 = x2 * scale2D;
    winY2 = y2 * scale2D;
    if (active() && pAPIDLLsetViewport != nullptr) {
        pAPIDLLsetViewport(static_cast<s32>(winX1), static_cast<s32>(winY1), static_cast<s32>(winX2 - winX1),
                           static_cast<s32>(winY2 - winY1));
    }
}

void CMini3D::setARGB(u32 argb)
{
    if (active() && pAPIDLLsetConstantColor != nullptr) {
        pAPIDLLsetConstantColor(channel(argb, 24), channel(argb, 16), channel(argb, 8), channel(argb, 0));
    }
    constantColorARGB = argb;
}

void CMini3D::getARGB(float* a, float* r, float* g, float* b)
{
    *a = channel(constantColorARGB, 24);
    *r = channel(constantColorARGB, 16);
    *g = channel(constantColorARGB, 8);
    *b = channel(constantColorARGB, 0);
}

void CMini3D::setSrcBlend(s32 mode)
{
    srcBlend = mode;
    if (pAPIDLLsetSrcBlend != nullptr) {
        pAPIDLLsetSrcBlend(mode);
    }
}

void CMini3D::setDestBlend(s32 mode)
{
    destBlendFlag = mode;
    if (pAPIDLLsetDestBlend != nullptr) {
        pAPIDLLsetDestBlend(mode);
    }
}

void CMini3D::setAlphaRef(s32 reference)
{
    alphaRef = reference;
    if (pAPIDLLsetAlphaRef != nullptr) {
        pAPIDLLsetAlphaRef(reference);
    }
}

void CMini3D::setFog(s32 red, s32 green, s32 blue, float minimum, float maximum, float strongest)
{
    theFogColor32 = (static_cast<u32>(red & 0xFF) << 16) | (static_cast<u32>(green & 0xFF) << 8) |
                    static_cast<u32>(blue & 0xFF);
    fogMin = minimum;
    fogMax = maximum;
    fogMaxValue = strongest;
    if (active() && pAPIDLLsetFog != nullptr) {
        pAPIDLLsetFog(red / 255.0f, green / 255.0f, blue / 255.0f, minimum, maximum, strongest);
    }
}

void CMini3D::setValidStates()
{
    setWindow(0.0f, 0.0f, static_cast<float>(PIXX), static_cast<float>(PIXY));
    if (active() && pAPIDLLsetProjection != nullptr) {
        pAPIDLLsetProjection(0, 1.0f, 1.0f, 1.0f, 2550.0f);
    }
    setFog(0, 0, 0, 100.0f, 1000.0f, 1.0f);
    setAlphaRef(0);
    setDestBlend(0);
    setSrcBlend(0);
    blendFlag = 0;
    fogFlag = 0;
    if (pAPIDLLsetMultiTextureBlend != nullptr) {
        pAPIDLLsetMultiTextureBlend(0);
    }
    if (pAPIDLLsetZCmpFunc != nullptr) {
        pAPIDLLsetZCmpFunc(1);
    }
    setARGB(0xFFFFFFFFu);
}

void CMini3D::setupFlags()
{
    blendFlag = 0;
    fogFlag = 0;
    colorWriteEnabledFlag = 1;
}

s32 CMini3D::drawFlags()
{
    s32 flags = polyFlag | basePolyFlag;
    if (fogFlag != 0) {
        flags |= 0x8;
    }
    if (blendFlag != 0) {
        flags |= 0x122;
    }
    if (colorWriteEnabledFlag == 0) {
        flags |= 0x2000;
    }
    return flags;
}

void CMini3D::quadList(const CVertexDesc* desc, const void* vertices, s32 vertexCount)
{
    if (active() && pAPIDLLquadList != nullptr && vertexCount > 0) {
        pAPIDLLquadList(desc, vertices, vertexCount, drawFlags());
    }
}

void CMini3D::restoreVideoMode()
{
    APImode = 0;
    killAccelerator();
}

float CMini3D::getNext2DZ()
{
    z2d -= k2DZUnit;
    if (z2d < nearClip) {
        z2d = nearClip;
    }
    return z2d;
}

void CMini3D::getWindow(float* x1, float* y1, float* x2, float* y2)
{
    *x1 = winX1 / scale2D;
    *y1 = winY1 / scale2D;
    *x2 = winX2 / scale2D;
    *y2 = winY2 / scale2D;
}

void CMini3D::invalidateTextureStage(int stage)
{
    if (stage < 0 || stage >= kNumTextureStages) {
        return;
    }
    currentSlot[stage] = 0;
    if (pAPIDLLinvalidateTextureStage != nullptr) {
        pAPIDLLinvalidateTextureStage(static_cast<u32>(stage));
    }
}

void CMini3D::invalidateAllTextureStages()
{
    memset(currentSlot, 0, sizeof currentSlot);
}

void CMini3D::removeTextureFromCache(textureStruct* /*texture*/)
{
    memset(currentSlot, 0, sizeof currentSlot);
}

void CMini3D::instance(const CMatrix& matrix, const CVector& position)
{
    if (instanceDepth >= kMaxInstanceDepth) {
        GTFO("Matrix overflow");
    }
    if (instanceDepth == 0) {
        instanceFrames[0].identity();
    }
    CXForm objectToParent;
    objectToParent.identity();
    for (int row = 0; row < 3; ++row) {
        objectToParent.setRow(row, matrix.getColumn(row));
    }
    objectToParent.setTranslation(position);
    instanceFrames[instanceDepth + 1] = objectToParent * instanceFrames[instanceDepth];
    ++instanceDepth;
}

void CMini3D::instanceRestore()
{
    if (instanceDepth > 0) {
        --instanceDepth;
    }
}

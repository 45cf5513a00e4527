#include "render/mini3d.h"

#include "kits/alloc/mspace.h"
#include "platform/memory/platform_heap.h"
#include "platform/startup/console_main.h"
#include "platform/video/wiirend.h"
#include "platform/video/wiirend_textures.h"
#include "sdk/vi/vi.h"

#include <cstring>

namespace {

constexpr float kFirst2DZ = 3.0f;
constexpr float k2DZUnit = 0.01f;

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

void CMini3D::toggle()
{
    if (idleCheckOnToggle) {
        idleCheck();
    }
    // Before the device is up there is no frame to end; the screen still keeps its pace.
    if (rendgcInitialized != 0) {
        APIDLLtoggle();
    } else {
        VIWaitForRetrace();
    }
    ++gFrameNumber;
    z2d = kFirst2DZ;
    ++gTextureFrame;
    stats.reset();
}

void CMini3D::restoreVideoMode()
{
    APIDLLkill();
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
    APIDLLinvalidateTextureStage(static_cast<u32>(stage));
}

void CMini3D::removeTextureFromCache(textureStruct* /*texture*/)
{
    memset(currentSlot, 0, sizeof currentSlot);
}

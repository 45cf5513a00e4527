/*
 * Runs the renderer's start-up, frame sequence and thread ownership. init prepares the heap, mutex
 * and scratch buffer, and setAcceleration then starts the back end and sets APImode, without which
 * the scene, clear and present calls do not reach it. A frame goes through beginScene, drawing,
 * endScene and toggle, which presents it and resets the per-frame counters. Threads share the
 * renderer through a counted lock that also records which one may draw.
 */
#include "render/mini3d.h"

#include "foundation/core/console_os.h"
#include "foundation/core/fatal.h"
#include "foundation/memory/platform_heap.h"
#include "kits/alloc/mspace.h"
#include "platform/input/controls.h"
#include "render/api_dll.h"
#include "render/bit_font.h"
#include "render/mini3d_internal.h"
#include "render/texture_cache.h"

SkinningCallbackFn gHackSkinningCallbackFn = nullptr;
s32 bitsPerPixel = 32;
s32 gWindowedMode = 0;
s32 rendererVideoCard = 0;
u32 gFrameNumber = 0;
u32 gTextureFrame = 0;

SRenderStats CMini3D::stats;
void* CMini3D::tempVertexBuffer = nullptr;
OSMutex* CMini3D::mutex = nullptr;
OSThread* CMini3D::currentOwnerThread = nullptr;
OSThread* CMini3D::defaultOwnerThread = nullptr;
s32 CMini3D::lockCount = 0;
u8 CMini3D::threadSafeMode = 0;

CMini3D our3D;

namespace {

const float kFirst2DZ = 3.0f;
const float kColorScale = 255.0f;

}  // namespace

void SRenderStats::reset()
{
    polygons = 0;
    vertices = 0;
    drawCalls = 0;
    textureSelections = 0;
    texelsSelected = 0;
}

CMini3D::CMini3D()
{
    mini3d_internal::rebuildBaseFrame();
}

bool CMini3D::init()
{
    currentOwnerThread = getCurrentThread();
    defaultOwnerThread = currentOwnerThread;
    // kill leaves the mutex in place but frees the scratch buffer, so a second init reuses the one
    // and allocates the other.
    if (mutex == nullptr) {
        mutex = createMutex();
    }
    initPlatformHeap();
    if (tempVertexBuffer == nullptr) {
        tempVertexBuffer = mspace_memalign(gDLMem1Base, 32, kTempVertexBufferBytes);
        // Boxes and lines write into it without looking.
        if (tempVertexBuffer == nullptr) {
            GTFO("Out of memory");
        }
    }
    initVertexDescs();
    return true;
}

void CMini3D::kill()
{
    if (tempVertexBuffer != nullptr) {
        mspace_free(gDLMem1Base, tempVertexBuffer);
        tempVertexBuffer = nullptr;
    }
    if (vertexListAlloc != nullptr) {
        mspace_free(gDLMem1Base, vertexListAlloc);
        vertexListAlloc = nullptr;
        vertexList = nullptr;
        vertexListT = nullptr;
    }
}

bool CMini3D::setAcceleration(String& error)
{
    if (!initAccelerator(nullptr, error)) {
        return false;
    }
    // Set only after the accelerator has started, so a failure leaves the frame calls bypassing
    // the back end.
    APImode = 1;
    setValidStates();
    initTextureHeap();
    return true;
}

void CMini3D::restoreVideoMode()
{
    APImode = 0;
    killAccelerator();
}

void CMini3D::beginScene()
{
    if (APImode != 0 && pAPIDLLbeginScene != nullptr) {
        pAPIDLLbeginScene();
    }
}

void CMini3D::endScene()
{
    // Queued text has to be submitted while the scene is still open.
    flushAllFonts();
    if (APImode != 0 && pAPIDLLendScene != nullptr) {
        pAPIDLLendScene();
    }
}

void CMini3D::finishDMA()
{
    flushAllFonts();
    if (APImode != 0 && pAPIDLLfinishDMA != nullptr) {
        pAPIDLLfinishDMA();
    }
}

void CMini3D::clear(int flags)
{
    // Only the low three bits name something to clear; 0x20 alone picks a colour and returns here.
    if ((flags & 0x7) == 0) {
        return;
    }
    u32 color = 0;
    if ((flags & 0x10) != 0) {
        color = constantColorARGB;
    } else if ((flags & 0x20) != 0) {
        // These are the class's float members, not the global integers. Fog of 1, 0.5 and 0 packs
        // to 0xFF7F00, as 127.5 is truncated and the alpha byte stays 0.
        color = (static_cast<u32>(fogRed * kColorScale) << 16) | (static_cast<u32>(fogGreen * kColorScale) << 8) |
                static_cast<u32>(fogBlue * kColorScale);
    }
    if (APImode != 0) {
        if (pAPIDLLclear != nullptr) {
            pAPIDLLclear(flags, color);
        }
        return;
    }
    // No software frame or depth buffer is registered here, so there is nothing to clear.
    if (bitsPerPixel != 32) {
        GTFO("Only 32-bit rendering supported!");
    }
}

void CMini3D::toggle()
{
    if (APImode != 0 && pAPIDLLtoggle != nullptr) {
        pAPIDLLtoggle();
    }
    idleCheck();
    ++gFrameNumber;
    // getNext2DZ moves nearer with each call, so the depth starts again for the new frame.
    z2d = kFirst2DZ;
    ++gTextureFrame;
    stats.reset();
}

int CMini3D::getDisplayBufferCount()
{
    return pAPIDLLgetDisplayBufferCount != nullptr ? pAPIDLLgetDisplayBufferCount() : 1;
}

int CMini3D::getCurrentDisplayBufferIndex()
{
    return pAPIDLLgetCurrentDisplayBufferIndex != nullptr ? pAPIDLLgetCurrentDisplayBufferIndex() : 0;
}

bool CMini3D::isOkToRender()
{
    return getCurrentThread() == currentOwnerThread;
}

bool CMini3D::lockMutex()
{
    // unlockMutex makes the same test, so threadSafeMode must not change between a lock and its
    // unlock, or the mutex and count fall out of step.
    if (threadSafeMode == 0 || mutex == nullptr) {
        return false;
    }
    OSLockMutex(mutex);
    if (lockCount == 0) {
        currentOwnerThread = getCurrentThread();
    }
    ++lockCount;
    return true;
}

void CMini3D::unlockMutex()
{
    if (threadSafeMode == 0 || mutex == nullptr) {
        return;
    }
    // After two nested locks the first unlock leaves the count at 1 and the owner unchanged; the
    // second reaches 0 and returns ownership to the thread that ran init. Both are updated while
    // the mutex is still held.
    --lockCount;
    if (lockCount == 0) {
        currentOwnerThread = defaultOwnerThread;
    }
    OSUnlockMutex(mutex);
}

void* CMini3D::alloc32(int count)
{
    // Setting up the heap here lets this be called before init.
    initPlatformHeap();
    return mspace_memalign(gDLMem1Base, 32, static_cast<size_t>(count) * 32);
}

void CMini3D::free32(void* block)
{
    if (block != nullptr) {
        mspace_free(gDLMem1Base, block);
    }
}

int COSFont::DrawText(const char* /*text*/, int /*x*/, int /*y*/, u32 /*color*/, u32 /*shadowColor*/)
{
    return 0;
}

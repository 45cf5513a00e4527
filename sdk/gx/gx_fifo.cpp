// The command FIFO and the synchronisation points. The graphics processor here executes every command
// as it is issued, so its read pointer always equals the write pointer; breakpoints, draw-sync tokens
// and draw-done markers are therefore reached at once and their callbacks are due at the next
// delivery point (a flush, a draw-done wait or a draw-sync read).
#include "sdk/gx/gx.h"
#include "sdk/gx/gx_internal.h"

namespace sdk::gx {

namespace {

// Entry points that issue commands report a byte count to fifoAdvance, which moves the shared
// position in the CPU FIFO, and leave their markers in file-level state. deliverCallbacks then
// empties that state in a fixed order: breakpoints, draw-sync tokens, draw-done. Callbacks run
// inside the library call that delivers them, on its caller's thread.
constexpr int kMaxPendingTokens = 16;

u16 sPendingTokens[kMaxPendingTokens];
int sPendingTokenCount = 0;
bool sDrawDonePending = false;
// Set while callbacks run, so a callback that flushes or waits returns at once instead of
// delivering recursively.
bool sDelivering = false;
// Byte offset of the write pointer from the CPU FIFO's base.
u32 sFifoOffset = 0;

void deliverBreakPoint()
{
    // A callback usually arms the next breakpoint, which has also been reached already; the frame
    // queue behind it is short, so the guard only stops a callback that re-arms for ever.
    for (int guard = 0; guard < 16 && gState.breakPointArmed; ++guard) {
        // Disarmed before the call, so that a breakpoint the callback arms is kept.
        gState.breakPointArmed = false;
        if (gState.breakPointCallback != nullptr) {
            gState.breakPointCallback();
        }
    }
}

void deliverDrawSyncs()
{
    // The queue is copied and emptied first: tokens a callback sets go into the fresh queue for
    // the next delivery, without overwriting those still being handed out.
    const int count = sPendingTokenCount;
    u16 tokens[kMaxPendingTokens];
    memcpy(tokens, sPendingTokens, sizeof tokens);
    sPendingTokenCount = 0;
    for (int i = 0; i < count; ++i) {
        if (gState.drawSyncCallback != nullptr) {
            gState.drawSyncCallback(tokens[i]);
        }
    }
}

}  // namespace

void fifoAdvance(u32 bytes)
{
    GXFifoObj* fifo = gState.cpuFifo;
    // Also keeps the modulo below from dividing by zero.
    if (fifo == nullptr || fifo->size == 0) {
        return;
    }
    // The sum is 64 bits wide so it cannot overflow before wrapping: in a 65536-byte FIFO, offset
    // 65530 plus 10 becomes 4.
    sFifoOffset = static_cast<u32>((static_cast<u64>(sFifoOffset) + bytes) % fifo->size);
    fifo->writePointer = fifo->base + sFifoOffset;
    fifo->readPointer = fifo->writePointer;
}

void deliverCallbacks()
{
    if (sDelivering) {
        return;
    }
    sDelivering = true;
    deliverBreakPoint();
    deliverDrawSyncs();
    if (sDrawDonePending) {
        // Cleared first, so a draw-done set by the callback itself stays pending for the next
        // delivery.
        sDrawDonePending = false;
        if (gState.drawDoneCallback != nullptr) {
            gState.drawDoneCallback();
        }
    }
    sDelivering = false;
}

void resetFifo()
{
    sPendingTokenCount = 0;
    sDrawDonePending = false;
    sDelivering = false;
    sFifoOffset = 0;
}

}  // namespace sdk::gx

using namespace sdk::gx;

GXFifoObj* GXInit(void* base, u32 size)
{
    static GXFifoObj sDefaultFifo;
    // The reset precedes GXSetCPUFifo, which derives the offset from the FIFO's write pointer;
    // GXInitFifoBase must have set that pointer by then. Every call returns the same static
    // object.
    resetFifo();
    setDefaultState();
    GXInitFifoBase(&sDefaultFifo, base, size);
    GXSetCPUFifo(&sDefaultFifo);
    GXSetGPFifo(&sDefaultFifo);
    return &sDefaultFifo;
}

void GXInitFifoBase(GXFifoObj* fifo, void* base, u32 size)
{
    fifo->base = static_cast<u8*>(base);
    fifo->end = fifo->base + size;
    fifo->size = size;
    fifo->highWater = size - 16 * 1024;
    fifo->lowWater = size / 2;
    fifo->readPointer = fifo->base;
    fifo->writePointer = fifo->base;
    fifo->count = 0;
}

void GXInitFifoPtrs(GXFifoObj* fifo, void* readPointer, void* writePointer)
{
    fifo->readPointer = static_cast<u8*>(readPointer);
    fifo->writePointer = static_cast<u8*>(writePointer);
    fifo->count = static_cast<s32>(fifo->writePointer - fifo->readPointer);
}

void GXInitFifoLimits(GXFifoObj* fifo, u32 highWater, u32 lowWater)
{
    fifo->highWater = highWater;
    fifo->lowWater = lowWater;
}

void GXSetCPUFifo(GXFifoObj* fifo)
{
    gState.cpuFifo = fifo;
    // Resumes at the new FIFO's own write position. With a null FIFO the old offset stays, and
    // fifoAdvance does nothing.
    if (fifo != nullptr && fifo->base != nullptr) {
        sFifoOffset = static_cast<u32>(fifo->writePointer - fifo->base);
    }
}

void GXSetGPFifo(GXFifoObj* fifo)
{
    gState.gpFifo = fifo;
}

GXFifoObj* GXGetCPUFifo()
{
    return gState.cpuFifo;
}

GXFifoObj* GXGetGPFifo()
{
    return gState.gpFifo;
}

void GXGetFifoPtrs(const GXFifoObj* fifo, void** readPointer, void** writePointer)
{
    *readPointer = fifo->readPointer;
    *writePointer = fifo->writePointer;
}

GXBreakPtCallback GXSetBreakPtCallback(GXBreakPtCallback callback)
{
    const GXBreakPtCallback previous = gState.breakPointCallback;
    gState.breakPointCallback = callback;
    return previous;
}

void GXEnableBreakPt(void* breakPointer)
{
    gState.breakPoint = breakPointer;
    // The address is only recorded; arming alone makes the callback due at the next delivery.
    gState.breakPointArmed = true;
}

void GXDisableBreakPt()
{
    gState.breakPoint = nullptr;
    gState.breakPointArmed = false;
}

void GXFlush()
{
    deliverCallbacks();
}

void GXSetDrawDone()
{
    fifoAdvance(5);
    sDrawDonePending = true;
    deliverCallbacks();
}

void GXWaitDrawDone()
{
    deliverCallbacks();
}

void GXDrawDone()
{
    GXSetDrawDone();
    GXWaitDrawDone();
}

GXDrawDoneCallback GXSetDrawDoneCallback(GXDrawDoneCallback callback)
{
    const GXDrawDoneCallback previous = gState.drawDoneCallback;
    gState.drawDoneCallback = callback;
    return previous;
}

void GXSetDrawSync(u16 token)
{
    // Nothing is delivered here, so tokens gather until a delivery point. Once 16 wait, a further
    // token is not queued for the callback, though GXReadDrawSync still returns it.
    fifoAdvance(10);
    gState.drawSyncToken = token;
    if (sPendingTokenCount < kMaxPendingTokens) {
        sPendingTokens[sPendingTokenCount++] = token;
    }
}

u16 GXReadDrawSync()
{
    // Delivered before the read, so a token set by a callback is the one returned.
    deliverCallbacks();
    return gState.drawSyncToken;
}

GXDrawSyncCallback GXSetDrawSyncCallback(GXDrawSyncCallback callback)
{
    const GXDrawSyncCallback previous = gState.drawSyncCallback;
    gState.drawSyncCallback = callback;
    return previous;
}

void GXPixModeSync()
{
    fifoAdvance(5);
}

void GXInvalidateVtxCache()
{
    fifoAdvance(1);
}

void GXInvalidateTexAll()
{
    fifoAdvance(10);
    recheckDecodedTextures();
}

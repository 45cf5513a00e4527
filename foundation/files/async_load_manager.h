// The prioritised asynchronous loader. Requests wait in a max-heap by priority; at most four are
// active at a time, one of them advances each time the loader is polled, and packed data is decoded
// in place into the caller's buffer, a limited amount per poll so a frame is never held up.
#pragma once

#include "foundation/containers/array.h"
#include "foundation/strings/engine_string.h"
#include "sdk/types.h"

class CCodec;
struct SActiveLoadRequest;

// The highest priority a request can be raised to; 0x7FFFFFFF is kept for cancelling.
constexpr int kAsyncLoadPriorityMax = 2147483646;
constexpr int kAsyncLoadSlotCount = 4;
constexpr int kAsyncLoadBounceSize = 128;
// Decoded bytes one poll may produce.
constexpr int kAsyncLoadDecodePerPoll = 16384;

typedef void (*AsyncLoadCallback)(SActiveLoadRequest* request);

struct SAsyncLoadRequest {
    int priority;      // higher is served first
    void* destination; // the caller's buffer of size bytes
    DynamicString fileName;
    int offset;        // first decoded byte wanted
    int size;          // bytes wanted
    // Called when the bytes are in; null marks a request whose result is discarded.
    AsyncLoadCallback completionCallback;
    void* userData;
    int id;
};

struct SActiveLoadRequest {
    int priority;
    void* destination;
    DynamicString fileName;
    int offset;
    int size;
    AsyncLoadCallback completionCallback;
    void* userData;
    int id;

    int readHandle; // 0 while no read is in flight
    int readLength;
    CCodec* codec;  // null for plain data
    int readPosition;
    int decodedCount;
    int physicalSize;

    // Where the read in flight goes and which file position its first byte has.
    u8* readTarget;
    int readStart;
    // Packed input not yet decoded: in the bounce buffer or at the end of the destination.
    u8* input;
    int inputCount;
    // The codec stopped with its output full: it has more to give even without new input.
    bool outputPending;
};

class CAsyncLoadManager {
public:
    CAsyncLoadManager();
    ~CAsyncLoadManager();

    // Advances one active slot and, when it is free, starts the most urgent pending request in it.
    // Called every frame, from the idle check, from menu loops and by code waiting for a load.
    void process();
    // Queues a request (the caller picks its identifier).
    void addRequest(const SAsyncLoadRequest& request);
    // The pending request's priority becomes amount (absolute) or grows by it, at most
    // kAsyncLoadPriorityMax. Unknown identifiers are ignored.
    void increasePriority(int id, int amount, bool absolute);
    // Removes the pending request; false when none has the identifier.
    bool cancelPending(int id);
    // Drops every active and pending request.
    void kill();

    int getPendingCount() const { return pending.n(); }
    const SAsyncLoadRequest& getPending(int index) const { return pending[index]; }
    int getPendingCapacity() const { return pending.getCapacity(); }
    const SActiveLoadRequest& getSlot(int index) const { return slots[index]; }

private:
    CAsyncLoadManager(const CAsyncLoadManager&) = delete;
    CAsyncLoadManager& operator=(const CAsyncLoadManager&) = delete;

    int findPending(int id) const;
    void swapPending(int a, int b);
    int siftUp(int index);
    int siftDown(int index);
    void removeTop();
    void requeue(SActiveLoadRequest& slot);

    bool startRequest(int slotIndex);
    bool startPlain(SActiveLoadRequest& slot, int slotIndex);
    bool startPacked(SActiveLoadRequest& slot, int slotIndex, int compressionType);
    bool advanceSlot(int slotIndex);
    bool finishPlainRead(SActiveLoadRequest& slot, int slotIndex);
    bool decode(SActiveLoadRequest& slot, int slotIndex);
    bool issuePackedRead(SActiveLoadRequest& slot, int slotIndex);
    bool issueRead(SActiveLoadRequest& slot, int fileStart, int length, u8* target);
    bool complete(SActiveLoadRequest& slot);
    void discard(SActiveLoadRequest& slot);

    Array<SAsyncLoadRequest> pending;
    SActiveLoadRequest slots[kAsyncLoadSlotCount];
    bool enabled;
    bool processing;
    int currentSlot;
};

extern CAsyncLoadManager theAsyncLoadManager;
extern CAsyncLoadManager* gAsyncLoadManager;
// The bounce buffers: 128 bytes a slot, for reads too small or too misaligned for the destination.
extern u8 bigTmpBuf[kAsyncLoadSlotCount * kAsyncLoadBounceSize];
extern u8* tmpBuf[kAsyncLoadSlotCount];

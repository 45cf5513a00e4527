/*
 * Loads file ranges in the background, a little on each call of process(). Waiting requests sit in
 * pending, a heap with the highest priority on top; process() visits one slot per call, moves it
 * on through advanceSlot() and, once it is free, gives it the top request. Plain files are read
 * and shifted into place; packed files are read in pieces and decoded by decode(), with input and
 * output sharing the destination. Where the destination will not do, the slot's bounce buffer is
 * used. complete() runs the callback and frees the slot, while a failed read returns to the heap.
 */
#include "foundation/files/async_load_manager.h"

#include "foundation/codecs/codec.h"
#include "foundation/core/fatal.h"
#include "foundation/files/async_io.h"
#include "foundation/files/file_being_read.h"
#include "foundation/files/file_info.h"
#include "foundation/streams/memory_stream.h"

#include <climits>
#include <cstring>

CAsyncLoadManager theAsyncLoadManager;
CAsyncLoadManager* gAsyncLoadManager = &theAsyncLoadManager;
// One bounce area per slot, so that reads in different slots do not overwrite each other.
alignas(32) u8 bigTmpBuf[kAsyncLoadSlotCount * kAsyncLoadBounceSize];
u8* tmpBuf[kAsyncLoadSlotCount] = {bigTmpBuf, bigTmpBuf + kAsyncLoadBounceSize, bigTmpBuf + 2 * kAsyncLoadBounceSize,
                                   bigTmpBuf + 3 * kAsyncLoadBounceSize};

namespace {

// The pending array gives back its spare storage once it is this large and less than half used.
constexpr int kShrinkBytes = 1056;

int roundDown32(int value)
{
    return value & ~31;
}

int roundUp32(int value)
{
    return (value + 31) & ~31;
}

SFileInfo resolve(const char* name)
{
    SFileInfo info;
    // A missing file is therefore fatal when its request is started, not when it is added.
    if (!info.setName(nullptr, name) || !getFileInfo(&info)) {
        GTFO("Couldn't get file info for %s", name);
    }
    return info;
}

void resetSlot(SActiveLoadRequest& slot)
{
    // Only forgets pointers and handles: the codec must have been released and the read closed
    // before, or they are lost. priority, offset, size and id keep their old values until
    // startRequest() sets them.
    slot.fileName.empty();
    slot.destination = nullptr;
    slot.completionCallback = nullptr;
    slot.userData = nullptr;
    slot.readHandle = 0;
    slot.readLength = 0;
    slot.codec = nullptr;
    slot.readPosition = 0;
    slot.decodedCount = 0;
    slot.physicalSize = 0;
    slot.readTarget = nullptr;
    slot.readStart = 0;
    slot.input = nullptr;
    slot.inputCount = 0;
    slot.outputPending = false;
}

bool inDestination(const SActiveLoadRequest& slot, const u8* where)
{
    const u8* start = static_cast<const u8*>(slot.destination);
    return where >= start && where < start + slot.size;
}

}  // namespace

CAsyncLoadManager::CAsyncLoadManager() : enabled(true), processing(false), currentSlot(0)
{
    for (SActiveLoadRequest& slot : slots) {
        slot.priority = 0;
        slot.offset = 0;
        slot.size = 0;
        slot.id = 0;
        resetSlot(slot);
    }
}

CAsyncLoadManager::~CAsyncLoadManager() {}

void CAsyncLoadManager::kill()
{
    for (SActiveLoadRequest& slot : slots) {
        // Reads are closed first, since they could go on writing into their destinations.
        // Completion callbacks are not called.
        if (slot.readHandle != 0) {
            asyncLoadClose(slot.readHandle);
        }
        releaseCodec(slot.codec);
        resetSlot(slot);
    }
    pending.empty();
}

// ---------------------------------------------------------------------------------------------
// The pending heap

int CAsyncLoadManager::findPending(int id) const
{
    // Covers waiting requests only: one that has moved to a slot is not found, so it can be
    // neither cancelled nor given another priority this way.
    for (int i = 0; i < pending.n(); ++i) {
        if (pending[i].id == id) {
            return i;
        }
    }
    return -1;
}

void CAsyncLoadManager::swapPending(int a, int b)
{
    // Requests move bytewise, as everything in an Array does.
    u8 held[sizeof(SAsyncLoadRequest)];
    memcpy(held, static_cast<void*>(&pending[a]), sizeof held);
    memcpy(static_cast<void*>(&pending[a]), static_cast<const void*>(&pending[b]), sizeof held);
    memcpy(static_cast<void*>(&pending[b]), held, sizeof held);
}

int CAsyncLoadManager::siftUp(int index)
{
    while (index > 0) {
        const int parent = (index - 1) / 2;
        if (pending[parent].priority >= pending[index].priority) {
            break;
        }
        swapPending(parent, index);
        index = parent;
    }
    return index;
}

int CAsyncLoadManager::siftDown(int index)
{
    const int count = pending.n();
    for (;;) {
        const int left = 2 * index + 1;
        if (left >= count) {
            return index;
        }
        const int right = left + 1;
        // The larger child moves up, or the new parent would rank below its other child. On a tie
        // the left one is taken.
        const int child = right < count && pending[right].priority > pending[left].priority ? right : left;
        if (pending[child].priority <= pending[index].priority) {
            return index;
        }
        swapPending(child, index);
        index = child;
    }
}

void CAsyncLoadManager::removeTop()
{
    const int last = pending.n() - 1;
    // The last entry takes the place of the top and sinks to where it belongs. The heap must not
    // be empty, and references into pending do not survive this call.
    swapPending(0, last);
    pending.remove(last, 1);
    siftDown(0);
    const int count = pending.n();
    const int capacity = pending.getCapacity();
    if (capacity > 2 * count && capacity * static_cast<int>(sizeof(SAsyncLoadRequest)) >= kShrinkBytes) {
        pending.allocate(count);
    }
}

void CAsyncLoadManager::addRequest(const SAsyncLoadRequest& request)
{
    const int index = pending.add(request);
    // cancelPending() lifts an entry over the rest with 0x7FFFFFFF, so no queued priority may
    // reach that value.
    if (pending[index].priority > kAsyncLoadPriorityMax) {
        pending[index].priority = kAsyncLoadPriorityMax;
    }
    siftUp(index);
}

void CAsyncLoadManager::increasePriority(int id, int amount, bool absolute)
{
    int index = findPending(id);
    if (index < 0) {
        return;
    }
    // Added in 64 bits: 2000000000 plus 2000000000 would overflow an int, but here it is cut to
    // the maximum.
    s64 priority = absolute ? amount : static_cast<s64>(pending[index].priority) + amount;
    if (priority >= kAsyncLoadPriorityMax) {
        priority = kAsyncLoadPriorityMax;
    } else if (priority < INT_MIN) {
        priority = INT_MIN;
    }
    pending[index].priority = static_cast<int>(priority);
    // At most one of the two moves the entry, depending on whether its priority rose or fell.
    index = siftDown(siftUp(index));
    const int left = 2 * index + 1;
    const bool aboveParent = index > 0 && pending[(index - 1) / 2].priority < pending[index].priority;
    const bool belowChild = (left < pending.n() && pending[left].priority > pending[index].priority) ||
                            (left + 1 < pending.n() && pending[left + 1].priority > pending[index].priority);
    if (aboveParent || belowChild) {
        GTFO("Hell froze.");
    }
}

bool CAsyncLoadManager::cancelPending(int id)
{
    const int index = findPending(id);
    if (index < 0) {
        return false;
    }
    pending[index].priority = 0x7FFFFFFF;
    // removeTop() can only take the first entry, so this one is raised there before it is removed.
    if (siftUp(index) != 0) {
        GTFO("Apparently 0x7fffffff isn't the largest signed integer around.");
    }
    removeTop();
    return true;
}

void CAsyncLoadManager::requeue(SActiveLoadRequest& slot)
{
    // Copied out before resetSlot() clears the slot. Decoding progress is not kept: the load
    // starts again from its beginning, under the same id.
    SAsyncLoadRequest request;
    request.priority = slot.priority;
    request.destination = slot.destination;
    request.fileName = slot.fileName;
    request.offset = slot.offset;
    request.size = slot.size;
    request.completionCallback = slot.completionCallback;
    request.userData = slot.userData;
    request.id = slot.id;
    releaseCodec(slot.codec);
    resetSlot(slot);
    // Back where its priority puts it, so the heap stays a heap.
    addRequest(request);
}

// ---------------------------------------------------------------------------------------------
// Polling

void CAsyncLoadManager::process()
{
    const bool noDisk = gShouldNotHitTheDisk;
    gShouldNotHitTheDisk = false;
    // If a completion callback calls process() itself, the inner call does no work, so the slot
    // being handled is not changed underneath.
    if (!processing) {
        processing = true;
        if (advanceSlot(currentSlot)) {
            startRequest(currentSlot);
        }
        processing = false;
        currentSlot = (currentSlot + 1) % kAsyncLoadSlotCount;
    }
    gShouldNotHitTheDisk = noDisk;
}

bool CAsyncLoadManager::issueRead(SActiveLoadRequest& slot, int fileStart, int length, u8* target)
{
    // The file's bytes end at its physical size; a read running past them could never complete.
    if (length > slot.physicalSize - fileStart) {
        // With 100 bytes in the file, a 32-byte read at 96 becomes 4 bytes. Such a length is no
        // longer aligned, and asyncLoadBegin() sends it through a buffer of its own.
        length = slot.physicalSize - fileStart;
    }
    const SFileInfo info = resolve(slot.fileName);
    slot.readHandle = asyncLoadBegin(info, fileStart, length, target);
    if (slot.readHandle == 0) {
        return false;
    }
    slot.readTarget = target;
    slot.readStart = fileStart;
    slot.readLength = length;
    return true;
}

bool CAsyncLoadManager::startRequest(int slotIndex)
{
    if (pending.n() == 0) {
        return false;
    }
    SActiveLoadRequest& slot = slots[slotIndex];
    // The request stays in the heap until its read is under way, so a failed start just leaves it
    // to be tried again. top must not be used after removeTop().
    const SAsyncLoadRequest& top = pending[0];
    slot.priority = top.priority;
    slot.destination = top.destination;
    slot.fileName = top.fileName;
    slot.offset = top.offset;
    slot.size = top.size;
    slot.completionCallback = top.completionCallback;
    slot.userData = top.userData;
    slot.id = top.id;
    const SFileInfo info = resolve(slot.fileName);
    slot.physicalSize = info.physicalSize;
    if (slot.offset < 0 || slot.size < 0 || static_cast<s64>(slot.offset) + slot.size > info.logicalSize) {
        GTFO("Asynchronous load of %s wants bytes %d to %d of %d", static_cast<const char*>(slot.fileName), slot.offset,
             slot.offset + slot.size, info.logicalSize);
    }
    if (slot.size == 0) {
        // Removed first: the callback may add requests, and then pending[0] could be another one.
        removeTop();
        return complete(slot);
    }
    const bool started = info.compressionType == 0 ? startPlain(slot, slotIndex)
                                                   : startPacked(slot, slotIndex, info.compressionType);
    if (!started) {
        releaseCodec(slot.codec);
        resetSlot(slot);
        return false;
    }
    removeTop();
    return true;
}

bool CAsyncLoadManager::startPlain(SActiveLoadRequest& slot, int slotIndex)
{
    u8* destination = static_cast<u8*>(slot.destination);
    // A destination 20 bytes past a boundary gives a pad of 12; an aligned one gives 32 & 31,
    // which is 0.
    const int alignPad = (32 - static_cast<int>(reinterpret_cast<uintptr_t>(destination) & 31)) & 31;
    const int alignedStart = roundDown32(slot.offset);
    const int alignedLength = slot.size > alignPad ? roundDown32(slot.size - alignPad) : 0;
    slot.decodedCount = 0;
    if (alignedLength > kAsyncLoadBounceSize) {
        // The bytes land out of place so that the drive has an aligned target. With offset 100 and
        // a pad of 12, file byte 96 arrives at destination + 12, and finishPlainRead() then moves
        // byte 100 from destination + 16 to the start.
        return issueRead(slot, alignedStart, alignedLength, destination + alignPad);
    }
    // Offset 100 and size 50 span 96 to 160, so range is 64.
    const int range = roundUp32(slot.offset + slot.size) - alignedStart;
    return issueRead(slot, alignedStart, range < kAsyncLoadBounceSize ? range : kAsyncLoadBounceSize, tmpBuf[slotIndex]);
}

bool CAsyncLoadManager::startPacked(SActiveLoadRequest& slot, int slotIndex, int compressionType)
{
    // A type the codecs do not know stops in getCompressor; the stop names the file.
    const CFileBeingRead reading(slot.fileName);
    slot.codec = getCompressor(static_cast<ECompressionType>(compressionType), false);
    if (slot.codec == nullptr) {
        return false;
    }
    slot.codec->start();
    slot.readPosition = 0;
    slot.decodedCount = 0;
    int length = roundUp32(slot.size < slot.physicalSize ? slot.size : slot.physicalSize);
    if (length <= kAsyncLoadBounceSize) {
        return issueRead(slot, 0, length, tmpBuf[slotIndex]);
    }
    // The input must fit inside the destination: a size of 100010 rounds up to 100032 and comes
    // back to 100000.
    while (length > slot.size) {
        length -= 32;
    }
    // Packed bytes go to the end of the destination, and decoding fills it from the start.
    return issueRead(slot, 0, length, static_cast<u8*>(slot.destination) + slot.size - length);
}

bool CAsyncLoadManager::complete(SActiveLoadRequest& slot)
{
    if (slot.completionCallback != nullptr) {
        // The callback sees the request's fields still in the slot; they are cleared after it
        // returns.
        slot.completionCallback(&slot);
    }
    releaseCodec(slot.codec);
    resetSlot(slot);
    return true;
}

void CAsyncLoadManager::discard(SActiveLoadRequest& slot)
{
    releaseCodec(slot.codec);
    resetSlot(slot);
}

bool CAsyncLoadManager::advanceSlot(int slotIndex)
{
    // A result of true means that the slot can take a new request. A slot without a read is idle
    // when it has no codec, and in the middle of decoding when it has one.
    SActiveLoadRequest& slot = slots[slotIndex];
    if (slot.readHandle == 0) {
        if (slot.codec == nullptr) {
            return true;
        }
        if (slot.completionCallback == nullptr) {
            discard(slot);
            return true;
        }
        return decode(slot, slotIndex);
    }
    const int status = asyncLoadGetStatus(slot.readHandle);
    if (status == kAsyncSlotReading || status == kAsyncStatusInProgress) {
        return false;
    }
    if (status == kAsyncSlotFailed) {
        asyncLoadClose(slot.readHandle);
        slot.readHandle = 0;
        requeue(slot);
        return true;
    }
    if (status == kAsyncSlotFree) {
        GTFO("Why is the async load we requested inactive? That makes no sense.");
    }
    if (status != kAsyncSlotComplete) {
        GTFO("Invalid async IO status %d", status);
    }
    asyncLoadClose(slot.readHandle);
    slot.readHandle = 0;
    // Without a callback the request is dropped here: its bytes are neither shifted into place nor
    // decoded.
    if (slot.completionCallback == nullptr) {
        discard(slot);
        return true;
    }
    if (slot.codec == nullptr) {
        return finishPlainRead(slot, slotIndex);
    }
    // The aligned read fetched again the bytes before the read position; decoding starts after them.
    const int lead = slot.readPosition - slot.readStart;
    // With readPosition 100 and readStart 96, lead is 4. Decoding itself begins on the slot's next
    // visit.
    slot.input = slot.readTarget + lead;
    slot.inputCount = slot.readLength - lead;
    return false;
}

bool CAsyncLoadManager::finishPlainRead(SActiveLoadRequest& slot, int slotIndex)
{
    u8* destination = static_cast<u8*>(slot.destination);
    // For plain files decodedCount is the number of bytes already in place.
    const int skip = slot.offset + slot.decodedCount - slot.readStart;
    if (skip < 0 || skip >= slot.readLength) {
        GTFO("Tried to skip our entire buffer for alignment issues? Should be impossible.");
    }
    int count = slot.readLength - skip;
    if (count > slot.size - slot.decodedCount) {
        count = slot.size - slot.decodedCount;
    }
    // Source and target can overlap when the read went into the destination, hence memmove.
    memmove(destination + slot.decodedCount, slot.readTarget + skip, static_cast<size_t>(count));
    slot.decodedCount += count;
    if (slot.decodedCount == slot.size) {
        return complete(slot);
    }
    // A head or tail that could not be read at aligned addresses comes through the bounce buffer.
    const int position = slot.offset + slot.decodedCount;
    // After a direct read at most 93 bytes remain: up to 31 each for the pad, the rounded-off tail
    // and the skipped head. For position 250 with 50 bytes to go, start is 224 and length is 96.
    const int start = roundDown32(position);
    const int length = roundUp32(position - start + slot.size - slot.decodedCount);
    if (length > kAsyncLoadBounceSize) {
        GTFO("That's unpossible!");
    }
    if (!issueRead(slot, start, length, tmpBuf[slotIndex])) {
        GTFO("Failed to start asynchronous load!");
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Decoding in place

bool CAsyncLoadManager::decode(SActiveLoadRequest& slot, int slotIndex)
{
    // decodedCount runs from the start of the decoded file, so bytes before offset are thrown away
    // and the byte numbered offset goes to destination[0]. readPosition counts the packed bytes
    // the codec has consumed; input that is dropped later is simply read again from there.
    u8* const destination = static_cast<u8*>(slot.destination);
    u8* const wantedEnd = destination + slot.size;
    u8* const bounce = tmpBuf[slotIndex];

    while (slot.decodedCount < slot.offset && (slot.inputCount > 0 || slot.outputPending)) {
        CInStreamMemory in(slot.input, slot.inputCount);
        const int wanted = slot.offset - slot.decodedCount;
        const int skipped = slot.codec->skipData(in, wanted, false);
        if (skipped == -1) {
            GTFO("Decompression error in asynchronous load manager");
        }
        const int consumed = in.tell();
        slot.input += consumed;
        slot.inputCount -= consumed;
        slot.readPosition += consumed;
        slot.decodedCount += skipped;
        // A skip that filled its count may have stopped with more decoded bytes waiting.
        slot.outputPending = skipped == wanted;
        if (skipped == 0 && consumed == 0) {
            break;
        }
    }
    if (slot.decodedCount < slot.offset && slot.readPosition < slot.physicalSize) {
        return issuePackedRead(slot, slotIndex);
    }

    // Limits the bytes produced in one visit; the rest waits for the slot's next turn.
    int budget = kAsyncLoadDecodePerPoll;
    while (slot.decodedCount >= slot.offset && slot.decodedCount - slot.offset < slot.size &&
           (slot.inputCount > 0 || slot.outputPending)) {
        u8* const outStart = destination + (slot.decodedCount - slot.offset);
        bool inputInDestination = slot.inputCount > 0 && inDestination(slot, slot.input);
        // Input small enough for the bounce buffer leaves the destination, which frees the rest of
        // it for output.
        if (inputInDestination && slot.inputCount <= kAsyncLoadBounceSize) {
            memmove(bounce, slot.input, static_cast<size_t>(slot.inputCount));
            slot.input = bounce;
            inputInDestination = false;
        }
        if (budget <= 0) {
            if (!inputInDestination && slot.inputCount > 0) {
                memmove(bounce, slot.input, static_cast<size_t>(slot.inputCount));
                slot.input = bounce;
            }
            return false;
        }
        // Output may only run up to the undecoded input, or it would overwrite bytes the codec has
        // yet to read.
        u8* outEnd = inputInDestination ? slot.input : wantedEnd;
        if (outEnd == outStart) {
            if (!inputInDestination) {
                GTFO("No output space, even when using the temp buffer!");
            }
            // Output has caught up with the input: keep only part of it (the rest is read again later).
            int kept = slot.inputCount * 3 / 4;
            if (kept >= slot.inputCount) {
                kept = 0;
            }
            if (kept <= kAsyncLoadBounceSize) {
                kept = slot.inputCount < kAsyncLoadBounceSize ? slot.inputCount : kAsyncLoadBounceSize;
                memmove(bounce, slot.input, static_cast<size_t>(kept));
                slot.input = bounce;
                outEnd = wantedEnd;
            } else {
                // Of 40000 input bytes the first 30000 move to the end of the destination, which
                // opens a gap of at least 10000 for output. readPosition does not change, so the
                // dropped last quarter is fetched again later.
                memmove(wantedEnd - kept, slot.input, static_cast<size_t>(kept));
                slot.input = wantedEnd - kept;
                outEnd = slot.input;
            }
            slot.inputCount = kept;
        }
        const int room = static_cast<int>(outEnd - outStart) < budget ? static_cast<int>(outEnd - outStart) : budget;
        CInStreamMemory in(slot.input, slot.inputCount);
        COutStreamMemory out(outStart, room);
        const int result = slot.codec->convertData(in, out);
        if (result == 0) {
            GTFO("Decompression error in asynchronous load manager");
        }
        const int consumed = in.tell();
        const int produced = out.tell();
        slot.input += consumed;
        slot.inputCount -= consumed;
        slot.readPosition += consumed;
        slot.decodedCount += produced;
        // Result 2 means that the codec holds output that did not fit, so the loop goes on even
        // with no input left.
        slot.outputPending = result == 2;
        budget -= produced;
        if (consumed == 0 && produced == 0 && result != 2) {
            break;
        }
    }

    // The packed bytes are used up but the range is not full, so the codec must give out what it
    // still holds.
    if (slot.readPosition >= slot.physicalSize && slot.inputCount == 0 && slot.decodedCount - slot.offset < slot.size) {
        if (slot.decodedCount < slot.offset) {
            CInStreamMemory nothing(nullptr, 0);
            slot.decodedCount += slot.codec->skipData(nothing, slot.offset - slot.decodedCount, true);
        }
        u8* const outStart = destination + (slot.decodedCount - slot.offset);
        if (slot.decodedCount < slot.offset || outStart >= wantedEnd) {
            GTFO("Don't have enough output space, even with all input gone!");
        }
        COutStreamMemory out(outStart, static_cast<int>(wantedEnd - outStart));
        const int result = slot.codec->end(out);
        slot.decodedCount += out.tell();
        const bool filled = slot.decodedCount - slot.offset == slot.size;
        // Result 2 is accepted with a full range, since the request may end before the file does.
        if (result != 1 && !(result == 2 && filled)) {
            GTFO("Out of physical file input without reaching desired output length.");
        }
        if (!filled) {
            GTFO("Out of physical file input without reaching desired output length.");
        }
    }
    if (slot.decodedCount - slot.offset >= slot.size) {
        return complete(slot);
    }
    return issuePackedRead(slot, slotIndex);
}

bool CAsyncLoadManager::issuePackedRead(SActiveLoadRequest& slot, int slotIndex)
{
    const int delivered = slot.decodedCount > slot.offset ? slot.decodedCount - slot.offset : 0;
    const int wanted = roundDown32(slot.size - delivered);
    const int start = roundDown32(slot.readPosition);
    // The read starts up to 31 bytes before the read position: those count toward what is left.
    const int left = roundUp32(slot.physicalSize - start);
    // With readPosition 100 and 250 bytes in the file, start is 96 and left is 160; issueRead()
    // then cuts the read to 154.
    int length = wanted <= kAsyncLoadBounceSize ? kAsyncLoadBounceSize : wanted;
    if (length > left) {
        length = left;
    }
    u8* target = tmpBuf[slotIndex];
    if (wanted > kAsyncLoadBounceSize) {
        // wanted is never more than the space still free, so the input begins at or after the end
        // of the delivered output.
        target = static_cast<u8*>(slot.destination) + slot.size - wanted;
    }
    // Unconsumed input can be dropped, since the new read starts at or before readPosition and
    // brings it again.
    slot.input = nullptr;
    slot.inputCount = 0;
    if (!issueRead(slot, start, length, target)) {
        // A read that was never made must not be decoded: the request starts again later.
        requeue(slot);
        return true;
    }
    return false;
}

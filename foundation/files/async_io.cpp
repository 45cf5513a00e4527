/*
 * Queues disc reads in the slots of loadList and follows each to its end. openSlot() finds a free
 * slot and opens the file, its caller sets the state that claims the slot, and queueRead() hands
 * the read to the disc library. asyncCallback() then marks the slot complete or failed, while the
 * status calls watch the command and deal with drive errors. A single read may pass through a
 * bounce buffer; a batch keeps one file open and reads aligned chunks straight into the caller's
 * buffer. errorCheckDVDRead() uses no slot and waits for its own read.
 */
#include "foundation/files/async_io.h"

#include "foundation/core/console_os.h"
#include "foundation/core/fatal.h"
#include "foundation/files/disc_errors.h"
#include "foundation/files/file_info.h"
#include "foundation/memory/platform_heap.h"
#include "sdk/os/os_cache.h"

#include <climits>
#include <cstring>

SAsyncLoadSlot loadList[kAsyncLoadSlots];
int dvdErrorCode = 0;

namespace {

// Fatal stops here report the module the engine knows this code by.
const char* const kSource = "gcasynio";

constexpr s32 kReadPriority = 2;
constexpr s32 kNoResult = INT_MIN;

// Shared by errorCheckDVDRead() and its callback, so only one such read can run at a time.
s32 sErrorCheckResult = kNoResult;

bool isAligned(uintptr_t value)
{
    return (value & 31) == 0;
}

SAsyncLoadSlot* slotAt(int slot)
{
    if (slot < 1 || slot >= kAsyncLoadSlots) {
        return nullptr;
    }
    return &loadList[slot];
}

bool hasBounceBuffer(const SAsyncLoadSlot& s)
{
    // A buffer equal to the destination belongs to the caller and must not be freed here.
    return s.buffer != nullptr && s.buffer != s.destination;
}

void freeBounceBuffer(SAsyncLoadSlot& s)
{
    if (hasBounceBuffer(s)) {
        dlmalloc_free(s.buffer);
    }
    s.buffer = nullptr;
}

void freeSlot(SAsyncLoadSlot& s)
{
    // Closing comes before freeing, so that the drive cannot write into a released buffer. The
    // state is set last: it offers the slot to the next openSlot() and replaces whatever a
    // callback may have left there.
    DVDClose(&s.fileInfo);
    freeBounceBuffer(s);
    s.destination = nullptr;
    s.state = kAsyncSlotFree;
}

bool openFile(SAsyncLoadSlot& s, const SFileInfo& file)
{
    if (gUseStagingArea) {
        return DVDOpen(file.resolvedPath, &s.fileInfo) != FALSE;
    }
    return DVDFastOpen(file.discEntryNum, &s.fileInfo) != FALSE;
}

bool queueRead(SAsyncLoadSlot& s, DVDCallback callback)
{
    return DVDReadAsyncPrio(&s.fileInfo, s.buffer, s.readLength, s.discPosition, callback, kReadPriority) != FALSE;
}

// Steps shared by the single and the batch form: a free slot with the file open in it.
int openSlot(const SFileInfo& file)
{
    int slot = 1;
    while (slot < kAsyncLoadSlots && loadList[slot].state != kAsyncSlotFree) {
        ++slot;
    }
    if (slot == kAsyncLoadSlots || file.discEntryNum == -1) {
        return 0;
    }
    SAsyncLoadSlot& s = loadList[slot];
    if (!openFile(s, file)) {
        return 0;
    }
    static_assert(sizeof s.name == sizeof file.resolvedPath, "the slot keeps the whole path");
    memcpy(s.name, file.resolvedPath, sizeof s.name);
    s.name[sizeof s.name - 1] = '\0';
    // Taken from the opened file, so reissue() can open by number even when the path was used
    // here.
    s.entryNum = s.fileInfo.entryNum;
    s.fileStart = file.offset;
    // The slot still counts as free at this point: the caller must set its state before openSlot()
    // runs again, or the same slot would be given out twice.
    return slot;
}

// After an error screen: open the file again and queue the same read. False (and the slot freed)
// when that cannot be done.
bool reissue(SAsyncLoadSlot& s)
{
    DVDClose(&s.fileInfo);
    // The callback of the broken-off attempt may have marked the slot failed, so it is put back to
    // reading before the new read is queued.
    s.state = kAsyncSlotReading;
    if (DVDFastOpen(s.entryNum, &s.fileInfo) && queueRead(s, asyncCallback)) {
        return true;
    }
    freeSlot(s);
    return false;
}

// Watches a reading slot's command until it is under way, done or lost; drive errors go to the
// error screens first. The answer for the caller.
int watchCommand(SAsyncLoadSlot& s, int cancelAnswer)
{
    for (;;) {
        const s32 status = DVDGetCommandBlockStatus(&s.fileInfo.cb);
        if (status == DVD_STATE_END || status == DVD_STATE_BUSY || status == DVD_STATE_WAITING) {
            // A finished command still answers "in progress": the data counts only after
            // asyncCallback() has put it in place and changed the slot's state, which a later
            // query sees.
            return kAsyncStatusInProgress;
        }
        if (status == DVD_STATE_MOTOR_STOPPED || status == DVD_STATE_IGNORED) {
            return kAsyncSlotFailed;
        }
        if (status == DVD_STATE_CANCELED) {
            return cancelAnswer;
        }
        if (checkDVDStatusCode(status) && !reissue(s)) {
            return kAsyncSlotFailed;
        }
        checkTheDamnResetButton();
    }
}

bool isDriveError(s32 status)
{
    return status == DVD_STATE_NO_DISK || status == DVD_STATE_WRONG_DISK || status == DVD_STATE_RETRY ||
           status == DVD_STATE_FATAL_ERROR;
}

void waitForDrive()
{
    for (s32 status = DVDGetDriveStatus(); isDriveError(status); status = DVDGetDriveStatus()) {
        checkDVDStatusCode(status);
    }
    g_wwiseDiscErrorFlag = false;
}

}  // namespace

void initAsyncIO()
{
    // Wipes the slots without closing or freeing anything, so it must not run while one is in use.
    for (SAsyncLoadSlot& s : loadList) {
        memset(&s, 0, sizeof s);
        s.fileInfo.entryNum = -1;
        s.state = kAsyncSlotFree;
    }
}

void killAsyncIO()
{
    for (int slot = 1; slot < kAsyncLoadSlots; ++slot) {
        if (loadList[slot].state != kAsyncSlotFree) {
            freeSlot(loadList[slot]);
        }
    }
}

int asyncLoadBegin(const SFileInfo& file, int offset, int length, void* destination)
{
    if (offset < 0 || length < 0 || destination == nullptr) {
        return 0;
    }
    const int slot = openSlot(file);
    if (slot == 0) {
        return 0;
    }
    SAsyncLoadSlot& s = loadList[slot];
    s.offset = offset;
    s.length = length;
    s.destination = static_cast<u8*>(destination);
    // The disc position must be aligned as well as the offset, or the drive would read from the wrong
    // place: entries inside archives need not start on a 32-byte boundary.
    const int position = s.fileStart + offset;
    if (isAligned(reinterpret_cast<uintptr_t>(destination)) && isAligned(static_cast<uintptr_t>(position)) &&
        isAligned(static_cast<uintptr_t>(length))) {
        s.headSkip = 0;
        s.readLength = length;
        s.buffer = s.destination;
    } else {
        // Position 100 and length 50 give a headSkip of 4, a readLength of 64 and a discPosition
        // of 96: the drive fetches 96-159, and the wanted 100-149 start 4 bytes in.
        s.headSkip = position % 32;
        s.readLength = (length + s.headSkip + 31) & ~31;
        s.buffer = static_cast<u8*>(dlmalloc_memalign(32, static_cast<size_t>(s.readLength)));
        if (s.buffer == nullptr) {
            GTFO_FROM(kSource, "Unable to allocate async I/O buffer");
        }
        memset(s.buffer, 0, static_cast<size_t>(s.readLength));
    }
    // Set before queueing, because the callback can run before queueRead() returns and its result
    // must not be overwritten.
    s.state = kAsyncSlotReading;
    s.discPosition = position - s.headSkip;
    if (!queueRead(s, asyncCallback)) {
        freeSlot(s);
        return 0;
    }
    return slot;
}

int asyncLoadBegin(const SFileInfo& file, int offset, int length, void* destination, int /*unused*/)
{
    return asyncLoadBegin(file, offset, length, destination);
}

void asyncCallback(s32 result, DVDFileInfo* fileInfo)
{
    for (int slot = 1; slot < kAsyncLoadSlots; ++slot) {
        SAsyncLoadSlot& s = loadList[slot];
        // The address of the embedded fileInfo identifies the slot, so a slot must stay where it
        // is while its read is out.
        if (&s.fileInfo != fileInfo) {
            continue;
        }
        // The drive reports the rounded-up count, so the comparison is with readLength and not
        // with length.
        if (result == s.readLength) {
            if (hasBounceBuffer(s)) {
                DCFlushRange(s.buffer, static_cast<u32>(s.readLength));
                memcpy(s.destination, s.buffer + s.headSkip, static_cast<size_t>(s.length));
                DCFlushRange(s.destination, static_cast<u32>(s.length));
            } else {
                // The drive wrote to memory behind the cache, so stale lines are dropped to let
                // the processor see the new bytes. Start and length are multiples of 32 here, so
                // no neighbouring data shares a line.
                DCInvalidateRange(s.destination, static_cast<u32>(s.length));
            }
            // The state changes after the copy, so a slot seen as complete has its bytes in place.
            s.state = kAsyncSlotComplete;
        } else {
            s.state = kAsyncSlotFailed;
        }
        if (result == -1) {
            dvdErrorCode = -1;
        }
        return;
    }
}

int asyncLoadGetStatus(int slot)
{
    checkTheDamnResetButton();
    SAsyncLoadSlot* s = slotAt(slot);
    if (s == nullptr) {
        return kAsyncSlotFree;
    }
    int answer = s->state;
    if (s->state == kAsyncSlotReading) {
        answer = watchCommand(*s, kAsyncSlotFailed);
    }
    // The answer was taken before this wait; a read that completes meanwhile is reported by the
    // next query.
    waitForDrive();
    return answer;
}

void asyncLoadClose(int slot)
{
    SAsyncLoadSlot* s = slotAt(slot);
    if (s != nullptr) {
        freeSlot(*s);
    }
}

int asyncLoadBatchBegin(const SFileInfo& file, void* buffer)
{
    if (!isAligned(reinterpret_cast<uintptr_t>(buffer))) {
        GTFO_FROM(kSource, "Unalgined memory buffer not supported for async batch processing!");
    }
    const int slot = openSlot(file);
    if (slot == 0) {
        return 0;
    }
    SAsyncLoadSlot& s = loadList[slot];
    s.state = kAsyncSlotBatchIdle;
    s.buffer = static_cast<u8*>(buffer);
    // Equal pointers mean no bounce buffer, so asyncCallback() does not copy and freeSlot() leaves
    // the memory to the caller.
    s.destination = static_cast<u8*>(buffer);
    return slot;
}

int asyncLoadBatchChunkOpen(int slot, int offset, int size)
{
    if (!isAligned(static_cast<uintptr_t>(offset)) || !isAligned(static_cast<uintptr_t>(size)) || offset < 0 ||
        size < 0) {
        GTFO_FROM(kSource, "DVD: Error - unaligned async DVD read requested for batch processing - not supported! (%d bytes)\n",
             size);
    }
    SAsyncLoadSlot* s = slotAt(slot);
    if (s == nullptr || s->state == kAsyncSlotFree) {
        return 0;
    }
    s->offset = offset;
    s->length = size;
    s->headSkip = 0;
    s->readLength = size;
    s->state = kAsyncSlotReading;
    // Each chunk lands at the start of the same buffer, so the caller must be done with the last
    // one before opening another.
    s->discPosition = s->fileStart + offset;
    if (!queueRead(*s, asyncCallback)) {
        // The file stays open, so the chunk can be tried again.
        s->state = kAsyncSlotBatchIdle;
        return 0;
    }
    return slot;
}

int asyncLoadBatchGetStatus(int slot, bool cancelIsError)
{
    checkTheDamnResetButton();
    SAsyncLoadSlot* s = slotAt(slot);
    if (s == nullptr) {
        return kAsyncSlotFree;
    }
    // Only a reading slot is watched: watching a finished one would report it in progress for ever.
    if (s->state != kAsyncSlotReading) {
        return s->state;
    }
    return watchCommand(*s, cancelIsError ? kAsyncSlotFailed : kAsyncStatusCancelled);
}

void asyncLoadBatchChunkClose(int slot)
{
    SAsyncLoadSlot* s = slotAt(slot);
    // Only the state goes back to idle; a read still under way is not cancelled here.
    if (s != nullptr && s->state != kAsyncSlotFree) {
        s->state = kAsyncSlotBatchIdle;
    }
}

void asyncLoadBatchEnd(int slot)
{
    SAsyncLoadSlot* s = slotAt(slot);
    if (s == nullptr) {
        return;
    }
    DVDClose(&s->fileInfo);
    s->buffer = nullptr;
    s->destination = nullptr;
    s->state = kAsyncSlotFree;
}

void errorCheckCallback(s32 result, DVDFileInfo* /*fileInfo*/)
{
    sErrorCheckResult = result;
}

int errorCheckDVDRead(DVDFileInfo* fileInfo, void* buffer, int length, int position)
{
    sErrorCheckResult = kNoResult;
    length &= ~31;
    const s32 drive = DVDGetDriveStatus();
    if (drive == DVD_STATE_WRONG_DISK || drive == DVD_STATE_NO_DISK) {
        checkDVDStatusCode(drive);
    }
    if (!DVDReadAsyncPrio(fileInfo, buffer, length, position, errorCheckCallback, kReadPriority)) {
        return kDiscReadFailed;
    }
    // Stays set once trouble was seen: even if the read then finishes, the caller is told to read
    // again.
    bool driveTrouble = false;
    for (;;) {
        const s32 status = DVDGetCommandBlockStatus(&fileInfo->cb);
        if (status == DVD_STATE_END) {
            break;
        }
        if (status == DVD_STATE_WRONG_DISK || status == DVD_STATE_NO_DISK || status == DVD_STATE_CANCELED) {
            DVDDumpWaitingQueue();
            driveTrouble = true;
        }
        // A cancelled or abandoned command never finishes: waiting on it would never end.
        if (status == DVD_STATE_CANCELED || status == DVD_STATE_MOTOR_STOPPED || status == DVD_STATE_IGNORED) {
            driveTrouble = true;
            break;
        }
        if (checkDVDStatusCode(status)) {
            driveTrouble = true;
        }
    }
    if (driveTrouble) {
        return kDiscReadRetry;
    }
    // The drive was well: a short or failed read will not get better by reading again.
    if (sErrorCheckResult != length) {
        return kDiscReadFailed;
    }
    DCStoreRangeNoSync(buffer, static_cast<u32>(length));
    return length;
}

/*
 * Stores save files in the console's internal flash memory through the NAND library, and reads
 * back both saves and files of the "/tmp" folder. A save is a header, held in the shared
 * fileHeader, followed by its payload. A write builds the whole file in memory and moves it into
 * place from the temporary folder. A load from offset 0 finishes within the call, while any other
 * offset reads asynchronously and ends in nandCallback. Callers then poll storageDeviceFileProcess
 * for the outcome. Home-folder calls share one file record, so one operation must end before the
 * next begins.
 */
#include "platform/save/nand_storage.h"

#include "foundation/core/console_os.h"
#include "foundation/core/fatal.h"
#include "foundation/files/disc_errors.h"
#include "foundation/files/file_info.h"
#include "foundation/files/loading_progress.h"
#include "foundation/files/path_utils.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/memory/remote_heap.h"
#include "foundation/streams/big_endian.h"
#include "foundation/streams/memory_stream.h"
#include "platform/save/save_helpers.h"
#include "platform/save/storage_text.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

SStorageDevice gStorageDeviceList[kMaxStorageDevices];
int gStorageDeviceCount = 0;
// Besides the last library result, this holds the buffer, block offset, length and destination of
// the asynchronous read, which nandCallback needs after readFileAsync has returned.
CNAND nand = {0, nullptr, 0, 0, nullptr};
int nandReadWriteInProgress = 0;
int callBackError = 0;
int nandReadFileLength = 0;
u8 fileHeader[kFileHeaderSize];

namespace {

// The one file record for the home folder. An asynchronous read keeps it in use until its callback
// closes the file.
NANDFileInfo info;
NANDCommandBlock commandBlock;

constexpr u32 kCrcPolynomial = 0x04C11DB7;
constexpr u32 kReadBlock = 512;
constexpr u32 kDeviceBlockBytes = 131072;
constexpr float kBusyRetrySeconds = 0.125f;
constexpr const char* kTmpFolder = "/tmp";

// Every library call leaves its result in the file object.
s32 keep(s32 result)
{
    nand.lastResult = result;
    return result;
}

// A failed call always reports a failure: one the table maps to no code of its own is reported as
// a plain failure, not as success and not as damaged memory.
int failure(s32 result)
{
    // NAND_RESULT_NOEXISTS, for example, maps to 0 in the table and so comes out here as
    // kStorageErrorFailed.
    const int code = checkNandErrors(result);
    return code != 0 ? code : kStorageErrorFailed;
}

void checkName(const char* name)
{
    const int length = static_cast<int>(strlen(name));
    // A name of exactly kMaxNandFileName characters is already too long, as the limit leaves room
    // for the ending zero.
    if (length >= kMaxNandFileName) {
        GTFO("Filename too long %d characters.\nMust be < %d characters.", length, kMaxNandFileName);
    }
}

bool openInHome(const char* name)
{
    // The name is relative, so the home folder must be the current one before the open.
    enterNandHomeDir();
    return keep(NANDOpen(name, &info, NAND_ACCESS_RW)) == NAND_RESULT_OK;
}

void closeFile()
{
    // This overwrites nand.lastResult, so a caller that still needs an earlier result must have
    // copied it before closing.
    keep(NANDClose(&info));
}

u8* allocateBuffer(u32 bytes)
{
    // Aligned to 32 bytes; the block goes back through dlmalloc_free.
    return static_cast<u8*>(dlmalloc_memalign(32, bytes));
}

// The header of an existing file goes into the shared buffer, so its reserved bytes carry over.
// False when the file is not there.
bool readPreviousHeader(const char* name, u32& fileLength, int& error)
{
    error = 0;
    fileLength = 0;
    if (!openInHome(name)) {
        // A missing file leaves error at 0, which is how writeFile tells a new save from one that
        // could not be opened.
        if (nand.lastResult != NAND_RESULT_NOEXISTS) {
            error = failure(nand.lastResult);
        }
        return false;
    }
    u8 header[kFileHeaderSize];
    // Reading into a local copy first means a short or failed read leaves the shared header as it
    // was, not half replaced.
    if (keep(NANDRead(&info, header, kFileHeaderSize)) == kFileHeaderSize) {
        memcpy(fileHeader, header, kFileHeaderSize);
    }
    if (keep(NANDGetLength(&info, &fileLength)) != NAND_RESULT_OK) {
        // An unknown length counts as nothing given back, so writeFile asks for the full room of
        // the new file.
        fileLength = 0;
    }
    closeFile();
    return true;
}

}  // namespace

// Writes the new contents under "/tmp" and moves the finished file to the home folder. Until the
// move the existing save is untouched, so a failure to create, write or close costs only the
// temporary file. Returns 0 or a storage error code.
int writeNandFileReplacing(const char* name, const u8* bytes, u32 count)
{
    char temp[NAND_MAX_PATH + 8];
    snprintf(temp, sizeof(temp), "%s/%s", kTmpFolder, name);
    // Clears a temporary file left by an earlier attempt, which would make the create fail. The
    // result is not checked because normally there is none.
    keep(NANDDelete(temp));
    if (keep(NANDCreate(temp, kNandFilePermissions, 0)) != NAND_RESULT_OK) {
        return failure(nand.lastResult);
    }
    if (keep(NANDOpen(temp, &info, NAND_ACCESS_RW)) != NAND_RESULT_OK) {
        const int error = failure(nand.lastResult);
        keep(NANDDelete(temp));
        return error;
    }
    // Both results are kept in locals because the close replaces nand.lastResult, and the file has
    // to be closed whether or not the write worked.
    const s32 wrote = keep(NANDWrite(&info, bytes, count));
    const s32 closed = keep(NANDClose(&info));
    int error = 0;
    if (wrote != static_cast<s32>(count)) {
        // A negative count is a library error with its own code; a short count has none and
        // becomes a plain failure.
        error = wrote < 0 ? failure(wrote) : kStorageErrorFailed;
    } else if (closed != NAND_RESULT_OK) {
        error = failure(closed);
    } else {
        char home[NAND_MAX_PATH];
        if (keep(NANDGetHomeDir(home)) != NAND_RESULT_OK || keep(NANDMove(temp, home)) != NAND_RESULT_OK) {
            error = failure(nand.lastResult);
        }
    }
    if (error != 0) {
        keep(NANDDelete(temp));
    }
    return error;
}

namespace {

// Ends a read begun by readFileAsync: copies the wanted bytes out of the block-aligned buffer,
// frees the buffer, closes the file and leaves the outcome in callBackError for
// storageDeviceFileProcess.
void nandCallback(s32 result, NANDCommandBlock* /*block*/)
{
    nandReadWriteInProgress = 0;
    // The wanted bytes lie behind blockOffset, so the read must reach at least this far. With an
    // offset of 276 and a length of 100 it needs 376 bytes; a 512-byte request cut short at 400 by
    // the end of the file still succeeds.
    const s32 needed = nand.blockOffset + nand.copyLength;
    if (result >= needed && nand.destination != nullptr) {
        memcpy(nand.destination, nand.readBuffer + nand.blockOffset, static_cast<size_t>(nand.copyLength));
    }
    nand.destination = nullptr;
    dlmalloc_free(nand.readBuffer);
    nand.readBuffer = nullptr;
    if (result < 0) {
        callBackError = failure(result);
    } else if (result < needed) {
        // The file ends before the payload its header promised: a header that fails its check.
        callBackError = kStorageErrorUnusable;
    } else {
        callBackError = 0;
    }
    closeFile();
}

// A "/tmp/" name: given with the folder, or put into it.
void tmpPath(const char* name, char* path, int size)
{
    // The folder is matched without regard to case: "/TMP/a.tex" stays as given, while "a.tex"
    // becomes "/tmp/a.tex".
    if (strncasecmp(name, kTmpFolder, 4) == 0) {
        snprintf(path, static_cast<size_t>(size), "%s", name);
    } else {
        snprintf(path, static_cast<size_t>(size), "%s/%s", kTmpFolder, name);
    }
}

// Long reads keep the loading screen alive.
void loadingFrame(bool show, int bytes)
{
    if (show) {
        reportLoadingProgress(bytes);
    }
}

// One step of a "/tmp/" read, after a frame of the loading screen. Busy answers are waited out; any
// other result ends the step.
s32 retryWhileBusy(s32 (*step)(void*), void* context, bool show)
{
    // The frame runs once per step, not once per retry.
    loadingFrame(show, 0);
    // There is no limit on the retries: a step that stays busy is tried again every eighth of a
    // second.
    for (;;) {
        const s32 result = keep(step(context));
        if (result != NAND_RESULT_BUSY) {
            return result;
        }
        sleepThread(kBusyRetrySeconds);
    }
}

// What the step functions below share through their untyped context. It has its own file record,
// so a "/tmp/" read does not disturb the one used for the home folder.
struct TmpFile {
    const char* path;
    NANDFileInfo file;
    u32 length;
    u8* buffer;
    u32 count;
};

s32 openTmp(void* context)
{
    TmpFile& tmp = *static_cast<TmpFile*>(context);
    return NANDOpen(tmp.path, &tmp.file, NAND_ACCESS_RW);
}

s32 lengthOfTmp(void* context)
{
    TmpFile& tmp = *static_cast<TmpFile*>(context);
    return NANDGetLength(&tmp.file, &tmp.length);
}

s32 readTmp(void* context)
{
    TmpFile& tmp = *static_cast<TmpFile*>(context);
    const s32 read = NANDRead(&tmp.file, tmp.buffer, tmp.length);
    // The byte count is turned into a plain result because callers compare each step with
    // NAND_RESULT_OK. A short read becomes a fatal error, so a partly filled buffer is never taken
    // for the file.
    return read == static_cast<s32>(tmp.length) ? NAND_RESULT_OK : (read < 0 ? read : NAND_RESULT_FATAL_ERROR);
}

s32 closeTmp(void* context)
{
    TmpFile& tmp = *static_cast<TmpFile*>(context);
    return NANDClose(&tmp.file);
}

}  // namespace

// Works through each byte from its highest bit down. The running value stays in crc, so feeding
// data in several pieces gives the same result as feeding it at once, and a length of 0 changes
// nothing.
void SConsoleSaveFileCrc::update(const void* data, int length)
{
    const u8* bytes = static_cast<const u8*>(data);
    for (int i = 0; i < length; ++i) {
        crc ^= static_cast<u32>(bytes[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ kCrcPolynomial : crc << 1;
        }
    }
}

// Maps a library result to a storage error code. Results of 0 and above, which include byte
// counts, give 0, and a negative value not listed here is a fatal stop.
int checkNandErrors(int result)
{
    if (result >= 0) {
        return 0;
    }
    switch (result) {
    // No code of their own: a caller that met one of these on a call that had to work reports it as
    // a plain failure (see failure above).
    case NAND_RESULT_ACCESS:
    case NAND_RESULT_ALLOC_FAILED:
    case NAND_RESULT_EXISTS:
    case NAND_RESULT_INVALID:
    case NAND_RESULT_MAXFD:
    case NAND_RESULT_NOEXISTS:
    case NAND_RESULT_NOTEMPTY:
    case NAND_RESULT_OPENFD:
    case NAND_RESULT_UNKNOWN:
    case NAND_RESULT_FATAL_ERROR:
        return 0;
    case NAND_RESULT_BUSY:
        return kStorageErrorBusy;
    case NAND_RESULT_CORRUPT:
        reportError(storageText(kTextSystemMemoryDamaged));
    case NAND_RESULT_ECC_CRIT:
    case NAND_RESULT_AUTHENTICATION:
        return kStorageErrorUnusable;
    case NAND_RESULT_MAXBLOCKS:
        return kStorageErrorMaxBlocks;
    case NAND_RESULT_MAXFILES:
        return kStorageErrorMaxFiles;
    default:
        GTFO("Unknown NAND error code %d\n", result);
    }
}

// Makes the home folder the current one, changing folder only when it is not already. If the home
// path cannot be had, the current folder stays as it is and the following open reports its own
// result.
void enterNandHomeDir()
{
    char home[NAND_MAX_PATH];
    if (keep(NANDGetHomeDir(home)) != NAND_RESULT_OK) {
        return;
    }
    char current[NAND_MAX_PATH];
    if (keep(NANDGetCurrentDir(current)) != NAND_RESULT_OK || strcmp(current, home) != 0) {
        keep(NANDChangeDir(home));
    }
}

// Asks whether the given number of further blocks and files would fit. Returns 0 if so, otherwise
// a code that tells missing blocks from missing file entries; blocks are reported first when both
// are short.
int checkNandSpace(u32 blocks, u32 files)
{
    u32 answer = 0;
    const s32 result = keep(NANDCheck(blocks, files, &answer));
    if (result != NAND_RESULT_OK) {
        return failure(result);
    }
    if ((answer & (NAND_CHECK_HOME_NO_SPACE | NAND_CHECK_SYS_NO_SPACE)) != 0) {
        // The check itself succeeded, so the last result is set by hand to show the shortage to
        // whoever reads it later.
        nand.lastResult = NAND_RESULT_MAXBLOCKS;
        return kStorageErrorNoRoomBlocks;
    }
    if ((answer & (NAND_CHECK_HOME_NO_INODES | NAND_CHECK_SYS_NO_INODES)) != 0) {
        nand.lastResult = NAND_RESULT_MAXFILES;
        return kStorageErrorNoRoomFiles;
    }
    return 0;
}

u32 nandBlocksFor(u32 bytes)
{
    // Rounds up: 0 bytes need no block, 1 byte needs one, and NAND_BLOCK_SIZE + 1 bytes need two.
    return (bytes + NAND_BLOCK_SIZE - 1) / NAND_BLOCK_SIZE;
}

bool nandFileLength(const char* name, u32& length)
{
    length = 0;
    if (!openInHome(name)) {
        return false;
    }
    // The result is kept in a local because closing the file replaces nand.lastResult.
    const bool known = keep(NANDGetLength(&info, &length)) == NAND_RESULT_OK;
    closeFile();
    return known;
}

void pollStorageDevices(bool /*unused*/)
{
    // The internal memory is the only device, so the list is the same after each poll.
    gStorageDeviceCount = 1;
    gStorageDeviceList[0] = SStorageDevice{0, -1, 2};
}

void getStorageDeviceDisplayName(int /*device*/, char* out)
{
    snprintf(out, kStorageDeviceTextSize, "%s", storageText(kTextInternalFlashMemory));
}

void getStorageDeviceSizeString(int /*device*/, int bytes, char* out, int /*unused*/)
{
    const size_t size = kStorageDeviceTextSize;
    const u32 count = bytes > 0 ? static_cast<u32>(bytes) : 0u;
    // Rounds up to blocks of 131072 bytes: 300000 bytes show as 3 blocks. Zero and negative sizes
    // give 0 blocks and, like a single block, take the one-block text below.
    const int blocks = static_cast<int>((count + kDeviceBlockBytes - 1) / kDeviceBlockBytes);
    if (blocks > 1) {
        formatStorageCount(out, size, storageText(kTextBlocks), blocks);
    } else {
        snprintf(out, size, "%s", storageText(kTextOneBlock));
    }
}

const char* getStorageDeviceMessageString(EStorageDeviceMessage message, int /*device*/)
{
    switch (message) {
    case kStorageMessageLoading:
        return storageText(kTextLoading);
    case kStorageMessageSaving:
        return storageText(kTextSaving);
    case kStorageMessageDeleting:
        return storageText(kTextDeleting);
    default:
        GTFO("If this is a valid msg type implement it!");
    }
}

bool doesStorageDeviceFileExist(const char* name)
{
    checkName(name);
    if (openInHome(name)) {
        closeFile();
        return true;
    }
    if (nand.lastResult == NAND_RESULT_NOEXISTS) {
        return false;
    }
    // A file that cannot be tested counts as there, so the caller meets the error itself.
    return failure(nand.lastResult) != 0;
}

int saveStorageDeviceFileBegin(int /*device*/, const char* name, const void* data, int offset, int size)
{
    if (offset != 0) {
        GTFO("Don't currently support offsets for saveStorageDeviceFileBegin on Wii");
    }
    // The write is complete when writeFile returns. Clearing the flag and keeping the result lets
    // the next storageDeviceFileProcess call report it straight away.
    nandReadWriteInProgress = 0;
    callBackError = nand.writeFile(name, data, size);
    return callBackError;
}

int loadStorageDeviceFileBegin(int /*device*/, const char* name, void* dest, int offset, int size)
{
    // Only a load from inside the payload runs in the background; one from offset 0 is finished
    // when this function returns.
    if (offset != 0) {
        return nand.readFileAsync(name, dest, offset, size);
    }
    nandReadWriteInProgress = 0;
    callBackError = nand.readFile(name, dest, size);
    return callBackError;
}

// Returns 1 when the file was deleted, 0 when there was none, and an error code for any other
// failure.
int deleteStorageDeviceFileBegin(int /*device*/, const char* name)
{
    checkName(name);
    enterNandHomeDir();
    const s32 result = keep(NANDDelete(name));
    if (result == NAND_RESULT_OK) {
        return 1;
    }
    if (result == NAND_RESULT_NOEXISTS) {
        return 0;
    }
    return failure(result);
}

// Polled after one of the begin calls: 0 while an asynchronous read runs, then 1 for success or
// the stored error code. It also checks the reset button, so a waiting loop still reacts to it.
int storageDeviceFileProcess(int* progress)
{
    checkTheDamnResetButton();
    if (nandReadWriteInProgress != 0) {
        if (progress != nullptr) {
            *progress = 0;
        }
        return 0;
    }
    return callBackError != 0 ? callBackError : 1;
}

// Puts the header and payload together in one buffer and hands it to writeNandFileReplacing. The
// shared fileHeader supplies the header, with its length field set here. Returns 0 or an error
// code, and stops fatally when the buffer cannot be allocated.
s32 CNAND::writeFile(const char* name, const void* data, int size)
{
    checkName(name);
    if (size < 0 || (data == nullptr && size > 0)) {
        return kStorageErrorFailed;
    }
    u32 oldLength = 0;
    int error = 0;
    const bool replacing = readPreviousHeader(name, oldLength, error);
    if (error != 0) {
        return error;
    }
    // Room first, counting what the old file gives back, before anything is touched.
    const u32 fileBytes = alignTo(static_cast<u32>(size) + kFileHeaderSize, 32);
    const u32 newBlocks = nandBlocksFor(fileBytes);
    const u32 oldBlocks = nandBlocksFor(oldLength);
    // Only the growth is asked for: going from 3 blocks to 5 needs 2 more, and a file that shrinks
    // needs none. A replaced file already has its entry, so only a new one asks for another.
    const int room = checkNandSpace(newBlocks > oldBlocks ? newBlocks - oldBlocks : 0, replacing ? 0 : 1);
    if (room != 0) {
        return room;
    }
    // The file is padded to a multiple of 32 bytes, so its length does not give the payload's
    // size. The exact size goes here, and readFileAsync checks its range against it.
    writeBigEndian32(fileHeader + kFileHeaderLengthOffset, static_cast<u32>(size));
    u8* buffer = allocateBuffer(fileBytes);
    if (buffer == nullptr) {
        GTFO("Out of memory trying to allocate %d-byte buffer to save %s\n", static_cast<int>(fileBytes), name);
    }
    // Zeroes the padding behind the payload, so no old memory contents reach the file.
    memset(buffer, 0, fileBytes);
    memcpy(buffer, fileHeader, kFileHeaderSize);
    if (size > 0) {
        memcpy(buffer + kFileHeaderSize, data, static_cast<size_t>(size));
    }
    error = writeNandFileReplacing(name, buffer, fileBytes);
    dlmalloc_free(buffer);
    return error;
}

// Reads the header into fileHeader and the payload from its start into dest, all before returning.
// It does not check the header; a file too short for a whole one gives zeros throughout dest.
s32 CNAND::readFile(const char* name, void* dest, int size)
{
    checkName(name);
    if (size < 0 || (dest == nullptr && size > 0)) {
        return kStorageErrorFailed;
    }
    if (!openInHome(name)) {
        return failure(nand.lastResult);
    }
    // Whole 512-byte blocks are read into a separate buffer, since the rounded length may be
    // larger than dest: a size of 1000 reads up to 1024 bytes.
    const u32 bytes = alignTo(static_cast<u32>(size), kReadBlock);
    u8* buffer = allocateBuffer(bytes);
    if (buffer == nullptr) {
        GTFO("Out of memory allocating read buffer");
    }
    // The buffer is shared, so without this a short read would leave part of another file's header
    // in it.
    memset(fileHeader, 0, sizeof(fileHeader));
    s32 result = keep(NANDRead(&info, fileHeader, kFileHeaderSize));
    int payload = 0;
    // Counts the bytes really read, header included. It follows the rounded request and not the
    // file, so a large file read with size 1000 gives the header plus 1024.
    nandReadFileLength = result > 0 ? result : 0;
    if (result == kFileHeaderSize) {
        result = keep(NANDSeek(&info, kFileHeaderSize, NAND_SEEK_SET));
        if (result >= 0) {
            result = keep(NANDRead(&info, buffer, bytes));
            payload = result;
            nandReadFileLength += payload > 0 ? payload : 0;
        }
    }
    if (result < 0) {
        dlmalloc_free(buffer);
        closeFile();
        return failure(result);
    }
    // A file that ends early gives what it holds and zeros for the rest, never what dest held
    // before: that could pass the container's checks as a save that was never read.
    const int copied = payload < size ? payload : size;
    if (copied > 0) {
        memcpy(dest, buffer, static_cast<size_t>(copied));
    }
    // With a size of 1000 and only 600 payload bytes in the file, 600 are copied and the other 400
    // are cleared.
    if (copied < size) {
        memset(static_cast<u8*>(dest) + copied, 0, static_cast<size_t>(size - copied));
    }
    dlmalloc_free(buffer);
    const s32 closed = keep(NANDClose(&info));
    return closed == NAND_RESULT_OK ? 0 : failure(closed);
}

// Checks the header at once, then starts a read of the blocks around the wanted range and returns
// 0 while it runs. dest must stay valid until nandCallback has copied into it. The failure exits
// clear the progress flag, so a poll does not wait for a callback that will not come.
s32 CNAND::readFileAsync(const char* name, void* dest, int offset, int size)
{
    checkName(name);
    if (offset < 0 || size < 0 || (dest == nullptr && size > 0)) {
        nandReadWriteInProgress = 0;
        return kStorageErrorFailed;
    }
    if (!openInHome(name)) {
        nandReadWriteInProgress = 0;
        return failure(nand.lastResult);
    }
    memset(fileHeader, 0, sizeof(fileHeader));
    const s32 read = keep(NANDRead(&info, fileHeader, kFileHeaderSize));
    if (read < 0) {
        nandReadWriteInProgress = 0;
        closeFile();
        return failure(read);
    }
    SConsoleSaveFileCrc crc;
    crc.begin();
    // The sum covers the header bytes before the stored checksum, not the payload.
    crc.update(fileHeader, kFileHeaderCrcOffset);
    crc.end();
    const bool headerGood = read == kFileHeaderSize && crc.crc == readBigEndian32(fileHeader + kFileHeaderCrcOffset);
    const u32 payload = readBigEndian32(fileHeader + kFileHeaderLengthOffset);
    // The sum is made in 64 bits because offset and size together can exceed a signed 32-bit
    // value.
    if (!headerGood || static_cast<u64>(payload) < static_cast<u64>(offset) + static_cast<u64>(size)) {
        nandReadWriteInProgress = 0;
        closeFile();
        return kStorageErrorUnusable;
    }
    // Set before the read starts, because a callback that came first would otherwise have its
    // clearing of the flag undone.
    nandReadWriteInProgress = 1;
    const u32 start = static_cast<u32>(offset) + kFileHeaderSize;
    // The read begins on a 512-byte boundary. For a start of 1300 the block offset is 276 and the
    // seek goes to 1024; a size of 100 then needs 376 bytes, rounded up to 512.
    blockOffset = static_cast<int>(start % kReadBlock);
    copyLength = size;
    destination = dest;
    const u32 bytes = alignTo(static_cast<u32>(blockOffset + size), kReadBlock);
    readBuffer = allocateBuffer(bytes);
    if (readBuffer == nullptr) {
        GTFO("No memory to allocate read write buffer");
    }
    s32 result = keep(NANDSeek(&info, static_cast<s32>(start) - blockOffset, NAND_SEEK_SET));
    if (result >= 0) {
        result = keep(NANDReadAsync(&info, readBuffer, bytes, nandCallback, &commandBlock));
    }
    // The read did not start, so no callback will free the buffer or close the file; both are done
    // here.
    if (result < 0) {
        destination = nullptr;
        nandReadWriteInProgress = 0;
        dlmalloc_free(readBuffer);
        readBuffer = nullptr;
        closeFile();
        return failure(result);
    }
    return 0;
}

// Returns the length of a "/tmp/" file, or kNandTmpFileUnreadable when it cannot be opened,
// measured or closed.
u32 wiiReadNandFileInfo(const char* name)
{
    char path[NAND_MAX_PATH + 8];
    tmpPath(name, path, sizeof(path));
    TmpFile tmp = {path, {-1, 0}, 0, nullptr, 0};
    if (retryWhileBusy(openTmp, &tmp, true) != NAND_RESULT_OK) {
        return kNandTmpFileUnreadable;
    }
    const bool known = retryWhileBusy(lengthOfTmp, &tmp, true) == NAND_RESULT_OK;
    // The close stands first in the condition so that it runs even when the length could not be
    // read.
    if (retryWhileBusy(closeTmp, &tmp, true) != NAND_RESULT_OK || !known) {
        return kNandTmpFileUnreadable;
    }
    loadingFrame(true, 0);
    return tmp.length;
}

// Reads a whole "/tmp/" file into a new buffer that the caller then owns, taken from the given
// heap or, without one, from dlmalloc. On failure it returns null and sets the size to 0.
void* wiiReadNandFile(const char* name, unsigned long* size, CRemoteHeap* heap, bool showProgress)
{
    if (size != nullptr) {
        *size = 0;
    }
    char path[NAND_MAX_PATH + 8];
    tmpPath(name, path, sizeof(path));
    TmpFile tmp = {path, {-1, 0}, 0, nullptr, 0};
    if (retryWhileBusy(openTmp, &tmp, showProgress) != NAND_RESULT_OK) {
        return nullptr;
    }
    bool ok = retryWhileBusy(lengthOfTmp, &tmp, showProgress) == NAND_RESULT_OK;
    if (ok) {
        if (size != nullptr) {
            *size = tmp.length;
        }
        const u32 bytes = alignTo(tmp.length, 32);
        tmp.buffer = static_cast<u8*>(heap != nullptr ? heap->allocMemory(static_cast<int>(bytes)) : allocateBuffer(bytes));
        ok = tmp.buffer != nullptr && retryWhileBusy(readTmp, &tmp, showProgress) == NAND_RESULT_OK;
    }
    // The close comes before ok in the condition, so an opened file is closed even after a failed
    // step, and a failed close also fails the read.
    ok = retryWhileBusy(closeTmp, &tmp, showProgress) == NAND_RESULT_OK && ok;
    if (!ok) {
        if (tmp.buffer != nullptr) {
            // The buffer must go back to the allocator it came from.
            if (heap != nullptr) {
                heap->freeMemory(tmp.buffer);
            } else {
                dlmalloc_free(tmp.buffer);
            }
        }
        if (size != nullptr) {
            *size = 0;
        }
        return nullptr;
    }
    loadingFrame(showProgress, 0);
    return tmp.buffer;
}

// Fills the stream from a "/tmp/" file, trying the listed name first, then the same name with
// ".kvz" and with ".tex". Returns false for files of another source kind and when none of the
// names can be read.
bool getNandTmpFile(const SFileInfo* fileInfo, CInStreamMemory* stream)
{
    if (stream == nullptr || fileInfo == nullptr || fileInfo->sourceKind != kSourceNandTemp) {
        return false;
    }
    char name[kMaxPathLength];
    snprintf(name, sizeof(name), "%s", fileInfo->lookupName);
    u32 length = wiiReadNandFileInfo(name);
    const char* const alternatives[] = {".kvz", ".tex"};
    for (const char* extension : alternatives) {
        if (length != kNandTmpFileUnreadable) {
            break;
        }
        // Each try starts again from the listed name, so one extension change does not build on
        // the last.
        snprintf(name, sizeof(name), "%s", fileInfo->lookupName);
        if (changeExtension(name, extension)) {
            length = wiiReadNandFileInfo(name);
        }
    }
    if (length == kNandTmpFileUnreadable) {
        return false;
    }
    unsigned long size = 0;
    void* buffer = wiiReadNandFile(name, &size, nullptr, true);
    if (buffer == nullptr) {
        return false;
    }
    stream->attach(buffer, static_cast<int>(size));
    loadingFrame(true, static_cast<int>(size));
    return true;
}

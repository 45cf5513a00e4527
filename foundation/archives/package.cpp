/*
 * Loads packages: runs of chunks on aligned positions, each payload going to the handler
 * registered for its tag. A load starts by walking the file synchronously. When a chunk's handler
 * has filled g_AsyncPkgHeader, the rest is read ahead in groups of neighbouring chunks, which may
 * finish in any order but are handed out in table order; if that cannot start, the walk resumes
 * where it stopped. Handlers must be registered first, and loadPackagesStart provides the heap for
 * the read buffers. The state is global, so loads must not overlap.
 */
#include "foundation/archives/package.h"

#include "foundation/archives/stream_window.h"
#include "foundation/codecs/codec.h"
#include "foundation/codecs/in_stream_pipe.h"
#include "foundation/core/fatal.h"
#include "foundation/files/async_io.h"
#include "foundation/files/file_info.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/loading_progress.h"
#include "foundation/files/path_utils.h"
#include "foundation/math/byte_order.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/text/message_table.h"
#include "sdk/os/os.h"

#include <climits>
#include <cstdio>
#include <cstring>

// Tag and function of one handler share an index in these two lists, so they are filled together
// and counted once.
u32 packageLoadHandlerTagList[kMaxPackageLoadHandlers];
PackageLoadHandler packageLoadHandlerFuncList[kMaxPackageLoadHandlers];
int packageLoadHandlerCount = 0;

// A non-null entries pointer is the sign that a table is in force; the loaders test that and
// nothing else.
SAsyncPkgHeader g_AsyncPkgHeader = {0, 0, 0, 0, nullptr};
// With this and g_bPkgLoad_EnableAsync both false, the walk checks chunk headers and skips the
// payloads without looking for a handler.
bool g_bPkgLoad_ProcessPayloads = true;
// When false, a table of contents is dropped as soon as its handler has stored it, and the walk
// goes on synchronously.
bool g_bPkgLoad_EnableAsync = true;
// The number of read records is also held to kMaxAsyncRequests, the size of the arrays, so a
// larger value here has no effect.
int g_nPkgLoad_MaxAsyncRequests = 5;
int g_nPkgLoad_MaxAsyncIOBlockSz = 1048576;
int g_kPkgLoad_InitChunkSize = 65536;
bool g_bPkgLoad_Active = false;
// Set when the walk opens a package, and read by the table handler to check that the entries lie
// inside the file.
int g_nPkgFileSize = 0;

CRemoteHeap g_sAsyncLoadHeap("wiipackage:async-pkg-heap", 0);
void* g_pAsyncLoadMem = nullptr;
int g_sNumAllocs = 0;
int g_sMaxAllocs = 0;
int g_sTotBytes = 0;

namespace {

// Kept by value: a stop inside a handler never returns to clear it, and the name it copied from dies.
char sLoadingPackageName[kMaxFileNameLength] = "";

// A name too long for the array is cut, and snprintf still ends it with a zero.
void setLoadingPackageName(const char* name)
{
    snprintf(sLoadingPackageName, sizeof sLoadingPackageName, "%s", name);
}

constexpr int kMaxAsyncRequests = 5;
constexpr int kReadBufferReserve = 102400;
constexpr int kReadBufferLargest = 1048640;
constexpr int kReadRecordSlack = 4096;
constexpr int kSecondReadLimit = 4096;

const char* const kCorruptChunkAt = "I/O error or file is corrupt, at tag '%s', name '%s'";
const char* const kShortHeader = "I/O error or file is corrupt";
const char* const kBadMagic = "File is corrupt - magic value mismatch in chunk head";
const char* const kUnknownTag = "Unknown tag '%s', name '%s'";

// 32 stays 32 and 33 becomes 64. The argument is 64 bits wide so that adding 31 to a large u32
// cannot wrap; the result has to fit an int.
int roundUp32(s64 value)
{
    return static_cast<int>((value + 31) & ~static_cast<s64>(31));
}

// For the table of contents, whose words are big-endian, while chunk headers are little-endian.
u32 bigEndian32(const u8* bytes)
{
    return (static_cast<u32>(bytes[0]) << 24) | (static_cast<u32>(bytes[1]) << 16) | (static_cast<u32>(bytes[2]) << 8) |
           static_cast<u32>(bytes[3]);
}

// One chunk header as it lies in the file.
struct SChunkHead {
    u32 magic;
    u32 tag;
    u32 size;
    char name[kPackageChunkNameSize];

    // Puts the numbers together from single bytes, so neither the host's byte order nor the
    // alignment of the buffer matters.
    void parse(const u8* bytes)
    {
        magic = littleEndian32(bytes);
        tag = littleEndian32(bytes + 4);
        size = littleEndian32(bytes + 8);
        memcpy(name, bytes + 12, kPackageChunkNameSize);
        // The file may fill the whole name field, so the last byte is given up to end the string
        // before it is printed or handed on.
        name[kPackageChunkNameSize - 1] = '\0';
    }
};

// The format must take two strings, the tag and then the name.
void chunkError(char* error, const char* format, const SChunkHead& head)
{
    char tagText[5];
    packageTagText(head.tag, tagText);
    snprintf(error, kPackageErrorLength, format, tagText, head.name);
}

// The table of contents must describe chunks that lie in order inside the package, on 32-byte
// boundaries, each fitting a read buffer: the asynchronous reads and the hand-out trust all of that.
bool tocIsSound(const SAsyncPkgHeader& toc, s64 fileSize)
{
    // Rounded because the entries are compared by padded size: a largest chunk of 100 bytes allows
    // 128.
    const s64 largest = roundUp32(toc.largestChunk);
    for (u32 i = 0; i < toc.count; ++i) {
        const SAsyncPkgEntry& entry = toc.entries[i];
        if ((entry.offset & 31) != 0 || (entry.paddedSize & 31) != 0 || entry.chunkSize < kPackageChunkHeaderSize ||
            entry.chunkSize > entry.paddedSize || entry.paddedSize > largest) {
            return false;
        }
        // Added in 64 bits, so a large offset cannot wrap round and pass the check below.
        const s64 end = static_cast<s64>(entry.offset) + entry.paddedSize;
        // An entry must end before the next one starts, and the last before the end of the file.
        // Gaps between entries are allowed.
        const s64 limit = i + 1 < toc.count ? static_cast<s64>(toc.entries[i + 1].offset) : fileSize;
        if (end > limit) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Synchronous loading

enum EChunkRun {
    kChunksFailed,
    kChunksDone,
    kChunksGoAsync,
};

// Loads chunks from the position on; on kChunksGoAsync the position of the chunk after the table of
// contents is left in resume.
EChunkRun loadChunksFrom(SFileInfo& info, int& resume, char* error)
{
    // Each call opens the file again and starts at resume, which is 0 on the first call. A failure
    // leaves its message in error.
    CInStreamFile file;
    if (file.open(info, kFileModeBinary) == 0) {
        snprintf(error, kPackageErrorLength, "%s", "} failed - file exists but could not be opened?\n");
        return kChunksFailed;
    }
    // Must be stored before a handler runs, since the table handler checks its entries against it.
    g_nPkgFileSize = file.getFileSize();
    if (resume > 0 && file.seek(resume, 0) == 0) {
        snprintf(error, kPackageErrorLength, "%s", kShortHeader);
        return kChunksFailed;
    }
    for (;;) {
        const int position = file.tell();
        // A misaligned position stops the program, while a damaged chunk returns a message to the
        // caller.
        if ((position & (kPackageAlignment - 1)) != 0) {
            GTFO("Unaligned file position while reading from package.");
        }
        u8 bytes[kPackageChunkHeaderSize];
        if (file.read(bytes, kPackageChunkHeaderSize) != kPackageChunkHeaderSize) {
            snprintf(error, kPackageErrorLength, "%s", kShortHeader);
            return kChunksFailed;
        }
        SChunkHead head;
        head.parse(bytes);
        if (head.magic != kPackageChunkMagic) {
            snprintf(error, kPackageErrorLength, "%s", kBadMagic);
            return kChunksFailed;
        }
        // The end mark is the one way to succeed. A file that merely runs out fails at the header
        // read above.
        if (head.tag == kPackageEndTag) {
            return kChunksDone;
        }
        const s64 payloadStart = static_cast<s64>(position) + kPackageChunkHeaderSize;
        // A payload that starts at 128 and has 100 bytes ends at 228, so the next chunk is looked
        // for at 256.
        const s64 next = roundUp32(payloadStart + head.size);
        if (payloadStart + head.size > g_nPkgFileSize) {
            chunkError(error, kCorruptChunkAt, head);
            return kChunksFailed;
        }
        // The table of contents arrives through its handler like any other chunk, so handlers run
        // while reading ahead is on, even with payloads switched off.
        if (g_bPkgLoad_ProcessPayloads || g_bPkgLoad_EnableAsync) {
            const PackageLoadHandler handler = findPackageLoadHandler(head.tag);
            if (handler == nullptr) {
                chunkError(error, kUnknownTag, head);
                return kChunksFailed;
            }
            // How much of the payload the handler reads does not matter, because the loop seeks to
            // the next chunk by its own arithmetic.
            CInStreamWindow payload(file, static_cast<int>(payloadStart), static_cast<int>(head.size));
            handler(static_cast<int>(head.tag), head.name, payload);
        }
        // Tested after each chunk, since a handler's effect on the global is what reveals a table.
        if (g_AsyncPkgHeader.entries != nullptr) {
            if (g_bPkgLoad_EnableAsync) {
                resume = static_cast<int>(next);
                return kChunksGoAsync;
            }
            clearAsyncPackageToc();
        }
        // The padding after the last payload must be present too: a chunk whose rounded end lies
        // beyond the file fails here.
        if (next > g_nPkgFileSize || file.seek(static_cast<int>(next), 0) == 0) {
            chunkError(error, kCorruptChunkAt, head);
            return kChunksFailed;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Asynchronous loading

enum EReadState {
    // A record's own states. When a read ends, status takes the slot's complete or failed value
    // instead.
    kReadIdle = 0,
    kReadInFlight = 2,
};

// buffer is the aligned place inside block, and block is what must be freed. The group being read
// covers entryCount entries from firstEntry, and slot is the record's read batch.
struct SPkgReadRecord {
    void* block;
    u8* buffer;
    int slot;
    int status;
    int firstEntry;
    int entryCount;
    int readBytes;
};

// A short list of record numbers in the order they joined it.
struct SRecordList {
    // Room for all records is enough without a check in push, because a record is in at most one
    // list at a time.
    int items[kMaxAsyncRequests];
    int count;

    void push(int record) { items[count++] = record; }
    // Closes the gap by moving later items down, so the list keeps its order.
    int takeAt(int index)
    {
        const int record = items[index];
        for (int i = index + 1; i < count; ++i) {
            items[i - 1] = items[i];
        }
        --count;
        return record;
    }
};

// A record goes from idle to in flight and back to idle, by way of waiting if it finishes before
// its turn. nextToIssue and nextToProcess count table entries, not records.
struct SPkgAsyncLoad {
    SPkgReadRecord records[kMaxAsyncRequests];
    int recordCount;
    SRecordList idle;
    SRecordList inFlight;
    SRecordList waiting;
    int bufferSize;
    int nextToIssue;
    int nextToProcess;
    int finishedReads;
    bool stuck;
};

int asyncReadBufferSize(u32 largestChunk)
{
    const int smallest = roundUp32(largestChunk);
    // Shares the free heap among five buffers after setting a reserve aside. With 4194304 bytes
    // free this is (4194304 - 102400 - 320) / 5 = 818316, cut to 818304 by the alignment below.
    s64 size = (static_cast<s64>(g_sAsyncLoadHeap.getFreeBytes()) - kReadBufferReserve - 64 * kMaxAsyncRequests) /
               kMaxAsyncRequests;
    const s64 cap = smallest * 2LL > kReadBufferLargest ? smallest * 2LL : kReadBufferLargest;
    if (size > cap) {
        size = cap;
    }
    size &= ~static_cast<s64>(31);
    // Never below the largest chunk, so a single entry always fits a buffer, even if the heap then
    // holds fewer buffers.
    return size < smallest ? smallest : static_cast<int>(size);
}

// The batch is ended before its block is freed, because it was opened on that buffer. Reads must
// have ended by now; runAsyncLoad waits for them before it returns.
void releaseRecords(SPkgAsyncLoad& load)
{
    for (int i = 0; i < load.recordCount; ++i) {
        SPkgReadRecord& record = load.records[i];
        asyncLoadBatchEnd(record.slot);
        g_sAsyncLoadHeap.freeMemory(record.block);
        --g_sNumAllocs;
    }
    load.recordCount = 0;
}

// Takes the read records from the package heap and opens a read batch for each; the number taken.
int takeReadRecords(SFileInfo& info, SPkgAsyncLoad& load)
{
    memset(&load, 0, sizeof load);
    load.bufferSize = asyncReadBufferSize(g_AsyncPkgHeader.largestChunk);
    // Aligning the start can cost up to 31 bytes of the block.
    const int need = load.bufferSize + 32;
    // The allocation is tried even when the free count is up to 4096 bytes short of the need; a
    // null block then ends the loop.
    while (load.recordCount < g_nPkgLoad_MaxAsyncRequests && load.recordCount < kMaxAsyncRequests &&
           static_cast<s64>(g_sAsyncLoadHeap.getFreeBytes()) + kReadRecordSlack >= need) {
        void* block = g_sAsyncLoadHeap.allocMemory(need);
        if (block == nullptr) {
            break;
        }
        // A block at 0x1014 gives a buffer at 0x1020.
        u8* buffer = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(block) + 31) & ~static_cast<uintptr_t>(31));
        const int slot = asyncLoadBatchBegin(info, buffer);
        // Without a batch the new block goes back, and the records taken earlier are still used.
        // One record is enough to load.
        if (slot == 0) {
            g_sAsyncLoadHeap.freeMemory(block);
            break;
        }
        SPkgReadRecord& record = load.records[load.recordCount];
        record.block = block;
        record.buffer = buffer;
        record.slot = slot;
        record.status = kReadIdle;
        load.idle.push(load.recordCount++);
        ++g_sNumAllocs;
        // Not lowered on release: it adds up what was taken since loadPackagesStart, while
        // g_sNumAllocs counts what is held now.
        g_sTotBytes += need;
        if (g_sNumAllocs > g_sMaxAllocs) {
            g_sMaxAllocs = g_sNumAllocs;
        }
    }
    return load.recordCount;
}

// The bytes entry i occupies on the disc: up to the next entry, or its padded size for the last.
s64 entrySpan(int i)
{
    const SAsyncPkgEntry& entry = g_AsyncPkgHeader.entries[i];
    // Offsets 1024 and 1536 give 512 even if the padded size is 480: a group is one continuous
    // read, so the gap has to be read along.
    if (static_cast<u32>(i + 1) < g_AsyncPkgHeader.count) {
        return static_cast<s64>(g_AsyncPkgHeader.entries[i + 1].offset) - entry.offset;
    }
    return entry.paddedSize;
}

bool openGroupRead(const SPkgReadRecord& record)
{
    return asyncLoadBatchChunkOpen(record.slot, static_cast<int>(g_AsyncPkgHeader.entries[record.firstEntry].offset),
                                   record.readBytes) != 0;
}

// Hands the next consecutive entries to idle records while fewer than the maximum reads are in flight.
void issueReads(SPkgAsyncLoad& load)
{
    const int count = static_cast<int>(g_AsyncPkgHeader.count);
    // Counts refusals in a row. Once the idle records have all been refused, the loop stops
    // instead of circling.
    int refusals = 0;
    while (load.nextToIssue < count && load.inFlight.count < g_nPkgLoad_MaxAsyncRequests && load.idle.count > 0 &&
           refusals < load.idle.count) {
        SPkgReadRecord& record = load.records[load.idle.items[0]];
        // While exactly one read has finished, a new group is held to 4096 bytes; otherwise the
        // buffer size is the limit. The group starting at entry 0 is held to
        // g_kPkgLoad_InitChunkSize as well.
        s64 limit = load.finishedReads == 1 ? kSecondReadLimit : load.bufferSize;
        if (load.nextToIssue == 0 && limit > g_kPkgLoad_InitChunkSize) {
            limit = g_kPkgLoad_InitChunkSize;
        }
        s64 bytes = entrySpan(load.nextToIssue);
        int entries = 1;
        // An entry over the limit is read alone and without the gap behind it. Its padded size
        // fits the buffer by the table check, which its span need not do.
        if (bytes > limit) {
            bytes = g_AsyncPkgHeader.entries[load.nextToIssue].paddedSize;
        } else {
            // With a limit of 4096, spans of 1024, 2048, 1024 and 512 put the first three in one
            // read; the fourth starts the next.
            while (load.nextToIssue + entries < count && bytes + entrySpan(load.nextToIssue + entries) <= limit) {
                bytes += entrySpan(load.nextToIssue + entries);
                ++entries;
            }
        }
        record.firstEntry = load.nextToIssue;
        record.entryCount = entries;
        record.readBytes = static_cast<int>(bytes);
        // Bytes a short read does not deliver are then zeros and not remains of the group that
        // used the buffer before.
        memset(record.buffer, 0, static_cast<size_t>(bytes));
        if (!openGroupRead(record)) {
            // The refused record moves to the back of the list and the next one tries the same
            // entries, since nextToIssue has not moved.
            load.idle.push(load.idle.takeAt(0));
            ++refusals;
            continue;
        }
        record.status = kReadInFlight;
        load.inFlight.push(load.idle.takeAt(0));
        load.nextToIssue += entries;
        refusals = 0;
    }
    // A refusal matters only when no read is in flight or waiting. Otherwise a later call tries
    // again. Once set, the mark stays.
    load.stuck = load.stuck || (refusals > 0 && load.inFlight.count == 0 && load.waiting.count == 0);
}

// The first record whose read finished, else a waiting record that is next in table order; -1 when
// nothing is in flight or waiting any more.
int findFinishedRecord(SPkgAsyncLoad& load)
{
    // Keeps asking until a read ends, so the caller is held here while all reads are still under
    // way.
    while (load.inFlight.count > 0 || load.waiting.count > 0) {
        for (int i = 0; i < load.inFlight.count; ++i) {
            SPkgReadRecord& record = load.records[load.inFlight.items[i]];
            const int status = asyncLoadBatchGetStatus(record.slot, true);
            // A failed read counts as ended too; the caller tells the two apart by the status.
            if (status == kAsyncSlotComplete || status == kAsyncSlotFailed) {
                record.status = status;
                ++load.finishedReads;
                return load.inFlight.takeAt(i);
            }
        }
        // Looked at after the reads in flight, and only for the group whose turn it is.
        for (int i = 0; i < load.waiting.count; ++i) {
            if (load.records[load.waiting.items[i]].firstEntry == load.nextToProcess) {
                return load.waiting.takeAt(i);
            }
        }
        // What is left waiting is not next in order and no read can change that, so looping on
        // would never end.
        if (load.inFlight.count == 0) {
            break;
        }
    }
    return -1;
}

// An error leaves its message and returns, and the caller goes on with the next entry; a later
// message overwrites an earlier one. Progress is reported first, so a bad entry still counts
// towards the total.
void processEntry(const SAsyncPkgEntry& entry, const u8* chunk, int available, char* error)
{
    reportLoadingProgress(static_cast<int>(entry.chunkSize));
    if (available < kPackageChunkHeaderSize) {
        snprintf(error, kPackageErrorLength, "%s", kShortHeader);
        return;
    }
    SChunkHead head;
    head.parse(chunk);
    if (head.magic != kPackageChunkMagic) {
        snprintf(error, kPackageErrorLength, "%s", kBadMagic);
        return;
    }
    // The end mark needs nothing, and a second table of contents must not replace the one in use.
    if (head.tag == kPackageEndTag || head.tag == kPackageTocTag) {
        return;
    }
    // chunkSize includes the header and head.size does not. The table check made chunkSize at
    // least a header long, so the difference is not negative.
    if (static_cast<s64>(head.size) > static_cast<s64>(entry.chunkSize) - kPackageChunkHeaderSize) {
        chunkError(error, kCorruptChunkAt, head);
        return;
    }
    const PackageLoadHandler handler = findPackageLoadHandler(head.tag);
    if (handler == nullptr) {
        chunkError(error, kUnknownTag, head);
        return;
    }
    // The payload lies in the read buffer, which is filled again or freed afterwards, so a handler
    // must copy what it wants to keep.
    CInStreamMemory payload(chunk + kPackageChunkHeaderSize, static_cast<int>(head.size));
    handler(static_cast<int>(head.tag), head.name, payload);
}

void processGroup(SPkgAsyncLoad& load, SPkgReadRecord& record, char* error)
{
    const u32 base = g_AsyncPkgHeader.entries[record.firstEntry].offset;
    for (int i = 0; i < record.entryCount; ++i) {
        const SAsyncPkgEntry& entry = g_AsyncPkgHeader.entries[record.firstEntry + i];
        // Within the buffer an entry lies at its distance from the group's first: for a base of
        // 4096, the entry at 6144 starts at byte 2048.
        const s64 start = static_cast<s64>(entry.offset) - base;
        const s64 available = record.readBytes - start;
        const int usable = static_cast<int>(available < entry.chunkSize ? available : entry.chunkSize);
        processEntry(entry, record.buffer + start, usable, error);
    }
    // Advances past the whole group even if some entries were bad, otherwise later groups would
    // wait for ever.
    load.nextToProcess += record.entryCount;
}

// Repeats the same range into the same buffer. The old chunk must be closed before the batch can
// open another, and a refusal here ends the load.
void rereadGroup(SPkgAsyncLoad& load, int index)
{
    SPkgReadRecord& record = load.records[index];
    asyncLoadBatchChunkClose(record.slot);
    for (int i = 0; i < record.entryCount; ++i) {
        reportLoadingProgress(0);
    }
    if (!openGroupRead(record)) {
        load.stuck = true;
        load.idle.push(index);
        return;
    }
    record.status = kReadInFlight;
    load.inFlight.push(index);
}

// After an early stop, reads may still be writing into buffers that the caller is about to free.
// Their data is thrown away.
void awaitRemainingReads(SPkgAsyncLoad& load)
{
    while (load.inFlight.count > 0) {
        SPkgReadRecord& record = load.records[load.inFlight.items[0]];
        const int status = asyncLoadBatchGetStatus(record.slot, true);
        if (status == kAsyncStatusInProgress || status == kAsyncSlotReading) {
            continue;
        }
        asyncLoadBatchChunkClose(record.slot);
        load.inFlight.takeAt(0);
    }
}

// The reads and the hand-out; the records are taken already.
bool runAsyncLoad(SPkgAsyncLoad& load, char* error)
{
    const int count = static_cast<int>(g_AsyncPkgHeader.count);
    issueReads(load);
    while (load.nextToProcess < count && !load.stuck) {
        reportLoadingProgress(0);
        const int found = findFinishedRecord(load);
        // Issued before the finished group is handled, so that idle records read on while the
        // handlers work.
        issueReads(load);
        if (found < 0) {
            continue;
        }
        SPkgReadRecord& record = load.records[found];
        if (record.status == kAsyncSlotFailed) {
            rereadGroup(load, found);
            continue;
        }
        // Handlers see chunks in table order. If entries 4 to 6 arrive before 0 to 3, their record
        // keeps its buffer until nextToProcess reaches 4.
        if (record.firstEntry != load.nextToProcess) {
            load.waiting.push(found);
            continue;
        }
        // The group is handled before its record becomes idle, because a new read would overwrite
        // the buffer.
        processGroup(load, record, error);
        asyncLoadBatchChunkClose(record.slot);
        record.status = kReadIdle;
        load.idle.push(found);
        issueReads(load);
    }
    if (load.stuck) {
        // Replaces the message of any bad chunk met earlier, since this one explains the failure.
        snprintf(error, kPackageErrorLength, "%s", "Unable to issue an asynchronous package read");
    }
    awaitRemainingReads(load);
    // A bad chunk leaves its message but not a failure: the rest of the package was handed out.
    return load.nextToIssue >= count && !load.stuck;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Handler registry

void packageTagText(u32 tag, char (&text)[5])
{
    // The highest byte comes first: 0x41424344 gives "ABCD".
    text[0] = static_cast<char>(tag >> 24);
    text[1] = static_cast<char>(tag >> 16);
    text[2] = static_cast<char>(tag >> 8);
    text[3] = static_cast<char>(tag);
    text[4] = '\0';
}

// Packs the text so that packageTagText gives it back. Because headers are read as little-endian,
// the four characters lie in the file in reverse order.
void addPackageLoadHandler(const char* tag, PackageLoadHandler handler)
{
    if (packageLoadHandlerCount >= kMaxPackageLoadHandlers) {
        GTFO("addPackageLoadHandler - too many!");
    }
    if (tag == nullptr || strlen(tag) != 4) {
        GTFO("addPackageLoadHandler - Invalid tag name '%s'", tag != nullptr ? tag : "");
    }
    // Unsigned bytes, so a character above 127 does not spread its sign over the others.
    const u8* c = reinterpret_cast<const u8*>(tag);
    packageLoadHandlerTagList[packageLoadHandlerCount] =
        (static_cast<u32>(c[0]) << 24) | (static_cast<u32>(c[1]) << 16) | (static_cast<u32>(c[2]) << 8) | c[3];
    packageLoadHandlerFuncList[packageLoadHandlerCount] = handler;
    ++packageLoadHandlerCount;
}

// The first match wins, so registering a tag a second time does not replace its handler. Null
// means unknown, which callers report as an error.
PackageLoadHandler findPackageLoadHandler(u32 tag)
{
    for (int i = 0; i < packageLoadHandlerCount; ++i) {
        if (packageLoadHandlerTagList[i] == tag) {
            return packageLoadHandlerFuncList[i];
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Package heap and names

void loadPackagesStart()
{
    // A heap still up from an earlier start is released first, so that its memory is not lost.
    if (g_pAsyncLoadMem != nullptr) {
        loadPackagesDone();
    }
    g_pAsyncLoadMem = dlmalloc_memalign(32, kAsyncPackageHeapSize);
    if (g_pAsyncLoadMem == nullptr) {
        GTFO("loadPackagesStart oom");
    }
    memset(g_pAsyncLoadMem, 0, kAsyncPackageHeapSize);
    g_sAsyncLoadHeap.init(g_pAsyncLoadMem, kAsyncPackageHeapSize, 32, kAsyncPackageHeapMaxBlocks);
    g_sNumAllocs = 0;
    g_sMaxAllocs = 0;
    g_sTotBytes = 0;
}

void loadPackagesDone()
{
    // The heap is closed while its memory still exists. The null pointer then tells the next start
    // that there is nothing to release.
    g_sAsyncLoadHeap.kill();
    dlmalloc_free(g_pAsyncLoadMem);
    g_pAsyncLoadMem = nullptr;
}

bool getPackageName(const char* base, char* out)
{
    const int length = snprintf(out, kMaxPathLength, "%s.pkg", base);
    // snprintf returns the length it wanted, so a value at the limit means the name was cut. It is
    // emptied, not left to name another file. out must hold kMaxPathLength characters.
    if (length < 0 || length >= kMaxPathLength) {
        out[0] = '\0';
        return false;
    }
    return true;
}

// The language code goes before the whole base: with the code "en", "menu" becomes "en_menu.pkg"
// and "a/b" becomes "en_a/b.pkg".
bool getLocalizedPackageName(const char* base, char* out)
{
    const int length =
        snprintf(out, kMaxPathLength, "%s_%s.pkg", getLanguageCode(getCurrentLanguage(false)), base);
    if (length < 0 || length >= kMaxPathLength) {
        out[0] = '\0';
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Loading

void clearAsyncPackageToc()
{
    // Also works with no table in force, as freeing null does nothing. Zeroing the header removes
    // the pointer the loaders test.
    dlmalloc_free(g_AsyncPkgHeader.entries);
    memset(&g_AsyncPkgHeader, 0, sizeof g_AsyncPkgHeader);
}

bool loadPackage(const char* name)
{
    clearAsyncPackageToc();
    SFileInfo info;
    // A missing package returns false without a report; a package that is found and fails is
    // reported below.
    if (!info.setName("package", name) || !getFileInfo(&info)) {
        return false;
    }
    char error[kPackageErrorLength];
    const bool loaded = loadPackageStream(info, error);
    if (!loaded) {
        OSReport("loadPackage %s failed: %s\n", name, error);
    } else if (error[0] != '\0') {
        // Read ahead through its table of contents, a package goes on past a bad chunk; what was left out
        // must still be named, or the level fails later with nothing pointing here.
        OSReport("loadPackage %s: %s, the rest was loaded\n", name, error);
    }
    clearAsyncPackageToc();
    return loaded;
}

bool loadPackageStream(SFileInfo& info, char* error)
{
    error[0] = '\0';
    // Only a table of contents met in this package may switch it to reading ahead.
    clearAsyncPackageToc();
    g_bPkgLoad_Active = true;
    setLoadingPackageName(info.lookupName);
    int resume = 0;
    bool loaded = false;
    // Normally ends in the first or second round: the walk finishes, or the table takes over, or
    // the walk starts again from resume with the table dropped.
    for (;;) {
        const EChunkRun run = loadChunksFrom(info, resume, error);
        if (run != kChunksGoAsync) {
            loaded = run == kChunksDone;
            break;
        }
        SPkgAsyncLoad load;
        // Reading ahead needs the stored bytes on the disc at aligned places and room for the read
        // buffers; without them the rest of the package is read here instead.
        const bool readable = info.compressionType == 0 && (info.sourceKind == kSourceDisc || info.sourceKind == kSourceArchive) &&
                              (info.offset & 31) == 0 && takeReadRecords(info, load) > 0;
        if (readable) {
            // From here the table and not resume decides what is read. Entries for the end mark or
            // the table itself are passed over in processEntry.
            loaded = runAsyncLoad(load, error);
            releaseRecords(load);
            break;
        }
        clearAsyncPackageToc();
    }
    g_bPkgLoad_Active = false;
    setLoadingPackageName("");
    return loaded;
}

const char* getLoadingPackageName()
{
    return sLoadingPackageName;
}

// For a caller that already has the table in g_AsyncPkgHeader. It does not free the table, and
// without read records it fails and does not go back to the synchronous walk.
bool loadPackageAsync(SFileInfo& info, char* error)
{
    error[0] = '\0';
    if (g_AsyncPkgHeader.entries == nullptr) {
        return false;
    }
    g_bPkgLoad_Active = true;
    setLoadingPackageName(info.lookupName);
    SPkgAsyncLoad load;
    bool loaded = false;
    if (takeReadRecords(info, load) > 0) {
        loaded = runAsyncLoad(load, error);
        releaseRecords(load);
    } else {
        snprintf(error, kPackageErrorLength, "%s", "Unable to start asynchronous package reads");
    }
    g_bPkgLoad_Active = false;
    setLoadingPackageName("");
    return loaded;
}

// ---------------------------------------------------------------------------------------------
// Handlers

void packageHandler_atoc(int /*tag*/, const char* /*name*/, CInStream& payload)
{
    // Each early return below leaves no table in force, so a table that cannot be used costs the
    // reading ahead and not the package.
    clearAsyncPackageToc();
    u8 head[16];
    if (payload.read(head, sizeof head) != static_cast<int>(sizeof head)) {
        return;
    }
    SAsyncPkgHeader toc = {bigEndian32(head), bigEndian32(head + 4), bigEndian32(head + 8), bigEndian32(head + 12),
                           nullptr};
    // The limit on the count also bounds the memory taken below.
    if (toc.zero != 0 || toc.count < 1 || toc.count > static_cast<u32>(kMaxAsyncTocEntries) || toc.largestChunk < 1) {
        return;
    }
    // The entries must be in the payload before any memory is taken for them.
    const int here = payload.tell();
    // The remaining length is found by going to the end and back. Ten entries need 160 bytes.
    if (payload.seek(0, 2) == 0) {
        return;
    }
    const s64 remaining = static_cast<s64>(payload.tell()) - here;
    if (payload.seek(here, 0) == 0 || static_cast<s64>(toc.count) * 16 > remaining) {
        return;
    }
    const size_t bytes = sizeof(SAsyncPkgEntry) * toc.count;
    // The heap behind gDLMem1Base has to exist before memory is taken from it.
    initPlatformHeap();
    toc.entries = static_cast<SAsyncPkgEntry*>(mspace_memalign(gDLMem1Base, 32, bytes));
    if (toc.entries == nullptr) {
        return;
    }
    for (u32 i = 0; i < toc.count; ++i) {
        u8 record[16];
        if (payload.read(record, sizeof record) != static_cast<int>(sizeof record)) {
            dlmalloc_free(toc.entries);
            return;
        }
        toc.entries[i] = {bigEndian32(record), bigEndian32(record + 4), bigEndian32(record + 8), bigEndian32(record + 12)};
    }
    u8 word[4];
    // Passes over words up to the end mark. If the mark is absent the loop ends with the data, and
    // the table is still judged by its entries.
    while (payload.ok() != 0 && payload.read(word, 4) == 4 && bigEndian32(word) != kAsyncTocEnd) {
    }
    if (!tocIsSound(toc, g_nPkgFileSize)) {
        dlmalloc_free(toc.entries);
        return;
    }
    // Published only when complete and checked. The global now owns the entries, and
    // clearAsyncPackageToc frees them.
    g_AsyncPkgHeader = toc;
}

// Uses just the word at byte 12, but reads the whole header so that the payload then stands at the
// compressed data. logicalSize is not written on failure.
bool readCompressedChunkHeader(CInStream& payload, int* logicalSize)
{
    u8 header[kCompressedChunkHeaderSize];
    if (payload.read(header, kCompressedChunkHeaderSize) != kCompressedChunkHeaderSize) {
        return false;
    }
    const u32 logical = littleEndian32(header + 12);
    // A larger value would turn negative as an int.
    if (logical > static_cast<u32>(INT_MAX)) {
        return false;
    }
    *logicalSize = static_cast<int>(logical);
    return true;
}

namespace {

// The load function pulls decompressed data through the pipe. The pipe is closed before the codec
// is released, because it works through that codec.
void inflateChunk(const char* chunkName, CInStream& payload, int logicalSize, int bufferSize,
                  void (*load)(const char* chunkName, CInStream& data))
{
    CCodec* codec = getCodec(kCodecZlib, false);
    CInStreamPipe pipe;
    pipe.open(codec, &payload, 0, bufferSize);
    pipe.setLogicalSize(logicalSize);
    load(chunkName, pipe);
    pipe.close();
    releaseCodec(codec);
}

}  // namespace

// False means the chunk header could not be used and load was not called. True says only that load
// ran, not that it succeeded.
bool loadCompressedChunk(const char* tag, const char* chunkName, CInStream& payload, int bufferSize,
                         void (*load)(const char* chunkName, CInStream& data))
{
    int logicalSize = 0;
    if (!readCompressedChunkHeader(payload, &logicalSize)) {
        return false;
    }
    if (tag == nullptr) {
        inflateChunk(chunkName, payload, logicalSize, bufferSize, load);
        return true;
    }
    // A named object, so that the hint stays alive through the decompression below. Without a tag
    // there is nothing to name, hence the separate path above.
    CCodecGtfoHint hint("%s:%s", tag, chunkName);
    inflateChunk(chunkName, payload, logicalSize, bufferSize, load);
    return true;
}

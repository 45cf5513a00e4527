/*
 * Mounts archive files and answers file lookups from their directories. Mounting resolves a name
 * on disc, reads the header, directory and name table into memory, and sorts the directory so that
 * a lookup is a binary search. The mounted archives sit in one ordered array, and a lookup walks
 * it from the front and stops at the first archive that holds the name, so array order decides
 * which copy of a file wins. A hit yields the archive's path plus offset, sizes and compression
 * type; the entry's data is not read here. Archives can be chained by a name in their header, and
 * the default set is mounted in a fixed order and then sorted by priority.
 */
#include "foundation/archives/pod.h"

#include "foundation/core/fatal.h"
#include "foundation/files/file_info.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/loading_progress.h"
#include "foundation/math/byte_order.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/streams/stream.h"
#include "foundation/strings/string_utils.h"
#include "foundation/text/message_table.h"
#include "sdk/os/os.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

CPod ourPodSystem;
CPod* gPod = &ourPodSystem;

namespace {

// These texts double as lookup keys: setError passes them through messageLookup before they reach
// a caller.
const char* const kIOErrorKey = "I/O Error accessing file, or file is corrupt";
const char* const kCorruptKey = "File is corrupt";
const char* const kOutOfMemoryKey = "Out of memory";

// Header fields by their byte offset.
constexpr int kHeaderText1 = 8;
constexpr int kHeaderEntryCount = 88;
constexpr int kHeaderWord92 = 92;
constexpr int kHeaderWord96 = 96;
constexpr int kHeaderPriority = 100;
constexpr int kHeaderText2 = 104;
constexpr int kHeaderText3 = 184;
constexpr int kHeaderDirectoryOffset = 264;
constexpr int kHeaderNameTableSize = 272;
constexpr int kHeaderTrailingRecords = 276;
// Read for version 500 alone, whose header is read with its own size.
constexpr int kHeaderNextArchive = 288;

// Callers that do not want the reason pass no buffer.
void setError(char* error, const char* key)
{
    // The write is bounded by kPodErrorLength and not by the caller's real buffer, so a buffer
    // passed here must hold at least that many characters.
    if (error != nullptr) {
        snprintf(error, kPodErrorLength, "%s", messageLookup(key));
    }
}

// A text field of the header: at most its size less one characters, always terminated.
void copyText(char* target, const u8* field)
{
    // A fixed-size copy, because a field that fills its whole width in the file carries no
    // terminator to stop at.
    memcpy(target, field, kPodTextLength - 1);
    target[kPodTextLength - 1] = '\0';
}

void copyPath(char* target, const char* path)
{
    snprintf(target, kPodPathLength, "%s", path);
}

// Order for name mode. CPodFile::find searches with the same case-insensitive comparison; if the
// two ever differ, the binary search misses entries that exist.
int compareByName(const void* a, const void* b)
{
    return __kvo_stricmp(static_cast<const fileEntryStruct*>(a)->name, static_cast<const fileEntryStruct*>(b)->name);
}

// Order for hash mode, by the hash as a signed number: 0x80000000 sorts before 0x00000001.
// CPodFile::find compares signed as well, and both must change together. Comparing instead of
// subtracting avoids overflow between distant values.
int compareByHash(const void* a, const void* b)
{
    const s32 first = static_cast<s32>(static_cast<const fileEntryStruct*>(a)->hash);
    const s32 second = static_cast<s32>(static_cast<const fileEntryStruct*>(b)->hash);
    return first < second ? -1 : (first > second ? 1 : 0);
}

// The disc's own answer for a name, whatever hooks are installed.
bool resolveOnDisc(const char* name, SFileInfo& info)
{
    // The tests run left to right: a null or empty name is turned away first, and the disc is
    // asked only after setName has accepted the name.
    return name != nullptr && name[0] != '\0' && info.setName(nullptr, name) && getLocalFileInfo(&info);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CPodFile

CPodFile::CPodFile()
    : version(0),
      archiveSourceData(0),
      priority(kPodUnmountedPriority),
      headerWord96(kPodUnmountedPriority),
      hashMode(false),
      discEntryNum(0),
      embeddedIndex(0),
      entryCount(0),
      entries(nullptr),
      nameTable(nullptr),
      headerWord92(0),
      trailingRecordsEnd(0),
      trailingRecordCount(0),
      nameTableEnd(0)
{
    archivePath[0] = '\0';
    text1[0] = '\0';
    text2[0] = '\0';
    text3[0] = '\0';
    nextArchiveName[0] = '\0';
}

CPodFile::~CPodFile()
{
    dismount();
}

// Brings the object back to the unmounted state. The entries' names point into nameTable, so both
// blocks are released together. Clearing the pointers lets this run again without a second free,
// which happens when mount fails and the destructor follows. The disc location fields and hashMode
// keep their old values until the next mount overwrites them.
int CPodFile::dismount()
{
    dlmalloc_free(entries);
    entries = nullptr;
    dlmalloc_free(nameTable);
    nameTable = nullptr;
    archivePath[0] = '\0';
    text1[0] = '\0';
    text2[0] = '\0';
    text3[0] = '\0';
    nextArchiveName[0] = '\0';
    version = 0;
    entryCount = 0;
    headerWord92 = 0;
    trailingRecordCount = 0;
    priority = kPodUnmountedPriority;
    headerWord96 = kPodUnmountedPriority;
    return 0;
}

// Replaces whatever this object held. The reason is gathered in a local buffer, so the caller's
// buffer is written on failure alone. readArchive may stop halfway with tables allocated and
// header fields set; the second dismount clears that up.
bool CPodFile::mount(const char* name, char* error, bool useHashes)
{
    char reason[kPodErrorLength];
    setError(reason, "(Unknown error)");
    // This clears the object's own path and next-archive name before name is resolved, so name
    // must not point into this object.
    dismount();
    // Must be set before readArchive, whose last step sorts by this mode.
    hashMode = useHashes;
    SFileInfo archive;
    bool mounted = false;
    if (!resolveOnDisc(name, archive)) {
        setError(reason, "File not found");
    } else {
        mounted = readArchive(archive, reason);
    }
    if (!mounted) {
        dismount();
        if (error != nullptr) {
            memcpy(error, reason, kPodErrorLength);
        }
    }
    return mounted;
}

// Works through the file in order: header, directory, name table, then sorting. On false it leaves
// partial state behind, which mount removes, so it is not meant to be called without mount around
// it.
bool CPodFile::readArchive(const SFileInfo& archive, char* error)
{
    copyPath(archivePath, archive.resolvedPath);
    archiveSourceData = archive.sourceData;
    discEntryNum = archive.discEntryNum;
    embeddedIndex = archive.embeddedIndex;
    const s64 archiveSize = archive.logicalSize;

    CInStreamFile file;
    if (file.open(archive, kFileModeBinary) == 0) {
        // Larger than the caller's buffer because the path is appended to the message; the result
        // is then cut to kPodErrorLength - 1 characters and terminated by hand.
        char message[kPodErrorLength + kPodPathLength];
        snprintf(message, sizeof message, "%s '%s'", messageLookup("Unable to open file"), archivePath);
        const size_t length = strnlen(message, kPodErrorLength - 1);
        memcpy(error, message, length);
        error[length] = '\0';
        return false;
    }
    u8 header[kPodHeaderSizeV5] = {};
    // The header size depends on the version, so the first four bytes are read alone and the file
    // is rewound before the full header is read.
    if (file.read(header, 4) != 4 || file.seek(0, 0) == 0) {
        setError(error, kIOErrorKey);
        return false;
    }
    if (memcmp(header, "POD", 3) != 0 || header[3] < '3' || header[3] > '5') {
        setError(error, kCorruptKey);
        return false;
    }
    // The fourth character gives the version: '3' becomes 300 and '5' becomes 500.
    version = (header[3] - '0') * 100;
    const int headerSize = version == 500 ? kPodHeaderSizeV5 : kPodHeaderSize;
    if (file.read(header, headerSize) != headerSize) {
        setError(error, kIOErrorKey);
        return false;
    }
    copyText(text1, header + kHeaderText1);
    copyText(text2, header + kHeaderText2);
    copyText(text3, header + kHeaderText3);
    // For the other versions the name stays empty, as dismount left it, and that ends the chain in
    // CPod::mountPodSet.
    if (version == 500) {
        copyText(nextArchiveName, header + kHeaderNextArchive);
    }
    // Taken as signed, so a stored 0xFFFFFFFF becomes -1 and is rejected below. Holding it in 64
    // bits keeps the size products that follow from overflowing.
    const s64 count = static_cast<s32>(littleEndian32(header + kHeaderEntryCount));
    headerWord92 = static_cast<int>(littleEndian32(header + kHeaderWord92));
    headerWord96 = static_cast<int>(littleEndian32(header + kHeaderWord96));
    priority = static_cast<int>(littleEndian32(header + kHeaderPriority));
    // Offset and table size are widened from unsigned words, so large values stay positive and
    // fail the comparisons with the archive size instead of slipping under them.
    const s64 directoryOffset = littleEndian32(header + kHeaderDirectoryOffset);
    const s64 nameTableSize = littleEndian32(header + kHeaderNameTableSize);
    trailingRecordCount = static_cast<int>(littleEndian32(header + kHeaderTrailingRecords));

    const int recordSize = version == 300 ? kPodDirectoryRecordV3 : kPodDirectoryRecordV4;
    if (count < 0 || count > kMaxPodEntries) {
        setError(error, kCorruptKey);
        return false;
    }
    // Counts and sizes come from the file: nothing is allocated for bytes the archive does not hold.
    // Such an archive would end in a short read, so it fails the way one does.
    if (directoryOffset + count * recordSize > archiveSize) {
        setError(error, kIOErrorKey);
        return false;
    }
    // Room for at least one entry is requested, because an allocation of zero bytes may return
    // null and an empty archive would then be reported as out of memory.
    entries = static_cast<fileEntryStruct*>(dlmalloc_malloc(sizeof(fileEntryStruct) * static_cast<size_t>(count > 0 ? count : 1)));
    if (entries == nullptr) {
        setError(error, kOutOfMemoryKey);
        return false;
    }
    if (file.seek(static_cast<int>(directoryOffset), 0) == 0) {
        setError(error, kIOErrorKey);
        return false;
    }
    for (s64 i = 0; i < count; ++i) {
        u8 record[kPodDirectoryRecordV4];
        if (file.read(record, recordSize) != recordSize) {
            setError(error, kIOErrorKey);
            return false;
        }
        const u32 nameOffset = littleEndian32(record);
        const u32 stored = littleEndian32(record + 4);
        const u32 dataOffset = littleEndian32(record + 8);
        // Version 300 records end after the data offset: such entries are stored as they are, so
        // the decoded size equals the stored size and the compression type is 0.
        const u32 decoded = version == 300 ? stored : littleEndian32(record + 12);
        const u32 compression = version == 300 ? 0 : littleEndian32(record + 16);
        // Entry data is not looked at here: an entry whose window lies outside the archive fails when
        // it is opened, and the rest of the archive stays usable.
        fileEntryStruct& entry = entries[i];
        // The name offset waits in the hash field until the table is read.
        entry.hash = nameOffset;
        entry.storedSize = static_cast<int>(stored);
        entry.dataOffset = static_cast<int>(dataOffset);
        entry.decodedSize = static_cast<int>(decoded);
        entry.compressionType = static_cast<int>(compression);
    }
    // Set once the whole directory has been read, so a failure in the loop above leaves the count
    // at 0.
    entryCount = static_cast<int>(count);
    // A table needs at least one byte per entry, for the terminator, and may average at most 256.
    // With 3 entries, sizes from 3 to 768 pass; with no entries, only 0 does.
    if (nameTableSize < count || nameTableSize > 256 * count) {
        setError(error, kCorruptKey);
        return false;
    }
    // The name table starts where the directory ends, so the current position is its start and the
    // sum is its end.
    if (static_cast<s64>(file.tell()) + nameTableSize > archiveSize) {
        setError(error, kIOErrorKey);
        return false;
    }
    nameTable = static_cast<char*>(dlmalloc_malloc(static_cast<size_t>(nameTableSize > 0 ? nameTableSize : 1)));
    if (nameTable == nullptr) {
        setError(error, kOutOfMemoryKey);
        return false;
    }
    // An empty table may end the file, where a read of nothing reports the end.
    if (nameTableSize > 0 && file.read(nameTable, static_cast<int>(nameTableSize)) != nameTableSize) {
        setError(error, kIOErrorKey);
        return false;
    }
    nameTableEnd = file.tell();
    // The trailing records follow the name table. Nothing reads them, so their count is only noted,
    // whatever it is; the end wraps like the 32-bit word it is.
    trailingRecordsEnd = static_cast<int>(static_cast<u32>(nameTableEnd) +
                                          static_cast<u32>(trailingRecordCount) * static_cast<u32>(kPodTrailingRecordSize));
    if (file.ok() == 0) {
        setError(error, kIOErrorKey);
        return false;
    }
    file.close();
    // Every name must end inside the table, so a terminated last byte keeps them all in it.
    if (nameTableSize > 0 && nameTable[nameTableSize - 1] != '\0') {
        setError(error, kCorruptKey);
        return false;
    }
    // Turns the name offsets parked in the hash field into pointers. An offset equal to the table
    // size is already outside; size - 1 is the last valid one and gives an empty name.
    for (int i = 0; i < entryCount; ++i) {
        const u32 offset = entries[i].hash;
        if (offset >= static_cast<u64>(nameTableSize)) {
            setError(error, kCorruptKey);
            return false;
        }
        entries[i].name = nameTable + offset;
    }
    // Has to come after the loop above, because both modes read the names through the pointers set
    // there.
    sortEntries();
    return true;
}

// Puts the entries in the order find expects. In hash mode the hashes are computed first and the
// name table is then released, so entries[i].name must not be read afterwards; find and
// getMemoryUsage check hashMode for that reason.
void CPodFile::sortEntries()
{
    if (!hashMode) {
        qsort(entries, static_cast<size_t>(entryCount), sizeof(fileEntryStruct), compareByName);
        return;
    }
    for (int i = 0; i < entryCount; ++i) {
        const char* name = entries[i].name;
        entries[i].hash = computeStringHashIgnoreCase(name, 0);
    }
    dlmalloc_free(nameTable);
    nameTable = nullptr;
    qsort(entries, static_cast<size_t>(entryCount), sizeof(fileEntryStruct), compareByHash);
}

// Binary search over the sorted entries, giving an index or -1. Among a, b, c, d, e a search for D
// tests index 2, moves low to 3 and hits index 3. An archive without entries starts with high at
// -1 and skips the loop. Where several entries compare equal, which one is returned is not fixed.
// In hash mode a hit means equal hashes; the names are no longer there to compare.
int CPodFile::find(const char* name) const
{
    if (name == nullptr || entries == nullptr) {
        return -1;
    }
    const s32 hash = hashMode ? static_cast<s32>(computeStringHashIgnoreCase(name, 0)) : 0;
    int low = 0;
    int high = entryCount - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        int order = 0;
        if (hashMode) {
            const s32 candidate = static_cast<s32>(entries[middle].hash);
            order = hash < candidate ? -1 : (hash > candidate ? 1 : 0);
        } else {
            order = __kvo_stricmp(name, entries[middle].name);
        }
        if (order < 0) {
            high = middle - 1;
        } else if (order > 0) {
            low = middle + 1;
        } else {
            return middle;
        }
    }
    return -1;
}

// Adds up the object, its entries and, in name mode, the length of each name with its terminator.
// Allocator overhead is not included.
int CPodFile::getMemoryUsage() const
{
    int bytes = static_cast<int>(sizeof(CPodFile)) + entryCount * static_cast<int>(sizeof(fileEntryStruct));
    if (!hashMode && entries != nullptr) {
        for (int i = 0; i < entryCount; ++i) {
            bytes += static_cast<int>(strlen(entries[i].name)) + 1;
        }
    }
    return bytes;
}

// Describes an entry as a window in the archive file. The index must come from find on this same
// object and is not checked again.
void CPodFile::fillFileInfo(int index, SFileInfo* info) const
{
    const fileEntryStruct& entry = entries[index];
    // Copies the full size of the target, so archivePath must be at least as large as
    // resolvedPath.
    memcpy(info->resolvedPath, archivePath, sizeof info->resolvedPath);
    info->offset = entry.dataOffset;
    info->physicalSize = entry.storedSize;
    info->logicalSize = entry.decodedSize;
    info->compressionType = entry.compressionType;
    info->sourceKind = kSourceArchive;
    // The archive's own source value goes into archiveSourceData instead, so the two are not
    // confused.
    info->sourceData = 0;
    info->archiveSourceData = archiveSourceData;
    info->discEntryNum = discEntryNum;
    info->embeddedIndex = embeddedIndex;
}

// ---------------------------------------------------------------------------------------------
// CPod

CPod::CPod() : mountedCount(0)
{
    for (CPodFile*& slot : mounted) {
        slot = nullptr;
    }
}

CPod::~CPod()
{
    kill();
}

void CPod::kill()
{
    for (int i = 0; i < mountedCount; ++i) {
        delete mounted[i];
        mounted[i] = nullptr;
    }
    mountedCount = 0;
}

void CPod::init()
{
    // Starting from an empty array lets init be called again without keeping archives from the
    // previous run.
    kill();
    mountDefaultPodFiles();
}

// Closes the gap by shifting, because the order of the array is the search order: removing index 1
// from A, B, C leaves A, C. Callers that remove while looping walk from the end, so the shifted
// archives are ones they have already tested.
void CPod::removeAt(int index)
{
    delete mounted[index];
    for (int i = index + 1; i < mountedCount; ++i) {
        mounted[i - 1] = mounted[i];
    }
    mounted[--mountedCount] = nullptr;
}

// Compares with the resolved path stored at mount time, so a name that has not been resolved may
// not match.
bool CPod::isMounted(const char* path) const
{
    for (int i = 0; i < mountedCount; ++i) {
        if (__kvo_stricmp(mounted[i]->getPath(), path) == 0) {
            return true;
        }
    }
    return false;
}

// Appends one archive at the end of the array, where mountPodSet picks it up. The new copy is
// mounted before an older one with the same path is dropped, so a failed remount leaves the older
// one in place.
bool CPod::mountPodVolume(const char* name, char* error, bool hashMode)
{
    CPodFile* pod = new (std::nothrow) CPodFile;
    if (pod == nullptr) {
        setError(error, kOutOfMemoryKey);
        return false;
    }
    if (!pod->mount(name, error, hashMode)) {
        delete pod;
        return false;
    }
    for (int i = mountedCount - 1; i >= 0; --i) {
        if (__kvo_stricmp(mounted[i]->getPath(), pod->getPath()) == 0) {
            removeAt(i);
        }
    }
    // Tested after the removal above, so remounting an archive works even when the array was full.
    if (mountedCount >= kMaxMountedPods) {
        delete pod;
        setError(error, "Too many PODs already mounted");
        return false;
    }
    mounted[mountedCount++] = pod;
    return true;
}

// Mounts an archive and then follows the next-archive names. If one of them fails, the result is
// false but those mounted before it stay mounted. A null or empty name mounts nothing and counts
// as success.
bool CPod::mountPodSet(const char* name, char* error, bool hashMode)
{
    // The archives of this set by their disc path: a set whose names lead back to one of its own
    // archives ends there instead of mounting the same archives over and over.
    char (*chain)[kPodPathLength] = nullptr;
    int chainLength = 0;
    char current[kPodTextLength + kPodPathLength];
    snprintf(current, sizeof current, "%s", name != nullptr ? name : "");
    bool complete = true;
    while (current[0] != '\0') {
        SFileInfo info;
        // A name that does not resolve is not handled here; mountPodVolume fails on it below and
        // supplies the message.
        if (resolveOnDisc(current, info)) {
            bool seen = false;
            for (int i = 0; i < chainLength && !seen; ++i) {
                seen = __kvo_stricmp(chain[i], info.resolvedPath) == 0;
            }
            // If A names B and B names A, both are mounted once, the second A is found in the
            // chain, and the set counts as complete.
            if (seen) {
                OSReport("CPod::mountPodSet - '%s' leads back to '%s'; the set ends there\n", name, current);
                break;
            }
        }
        if (!mountPodVolume(current, error, hashMode)) {
            complete = false;
            break;
        }
        // Relies on mountPodVolume having placed the new archive last, so nothing may reorder the
        // array in between.
        const CPodFile* last = mounted[mountedCount - 1];
        if (chain == nullptr) {
            chain = static_cast<char(*)[kPodPathLength]>(dlmalloc_malloc(sizeof(*chain) * kMaxMountedPods));
            if (chain == nullptr) {
                setError(error, kOutOfMemoryKey);
                complete = false;
                break;
            }
        }
        if (chainLength < kMaxMountedPods) {
            copyPath(chain[chainLength++], last->getPath());
        }
        snprintf(current, sizeof current, "%s", last->getNextArchiveName());
    }
    dlmalloc_free(chain);
    return complete;
}

// Resolves the name first because mounted archives are known by their resolved path. A name that
// does not resolve on disc changes nothing.
void CPod::unmountPodVolume(const char* name)
{
    SFileInfo info;
    if (!resolveOnDisc(name, info)) {
        return;
    }
    for (int i = mountedCount - 1; i >= 0; --i) {
        if (__kvo_stricmp(mounted[i]->getPath(), info.resolvedPath) == 0) {
            removeAt(i);
        }
    }
}

// The first archive in array order that has the name wins, hiding later copies. On a miss info is
// left as it was.
bool CPod::getFileInfo(SFileInfo* info) const
{
    if (info == nullptr) {
        return false;
    }
    for (int i = 0; i < mountedCount; ++i) {
        const int index = mounted[i]->find(info->lookupName);
        if (index >= 0) {
            mounted[i]->fillFileInfo(index, info);
            return true;
        }
    }
    return false;
}

// Sorts ascending, so archives with a lower priority number are searched first. Priorities 5, 1, 5
// become 1, 5, 5 with the two fives in their mount order, which the strict comparison ensures. An
// archive mounted later is appended and not sorted in until this runs again.
void CPod::enforceMountPriority()
{
    // Insertion sort: stable, so archives of equal priority keep their mount order.
    for (int i = 1; i < mountedCount; ++i) {
        CPodFile* moving = mounted[i];
        int j = i;
        while (j > 0 && mounted[j - 1]->getPriority() > moving->getPriority()) {
            mounted[j] = mounted[j - 1];
            --j;
        }
        mounted[j] = moving;
    }
}

void CPod::getMemoryUsageReport(COutStream& out, bool detailed) const
{
    int files = 0;
    int memory = 0;
    for (int i = 0; i < mountedCount; ++i) {
        const CPodFile& pod = *mounted[i];
        files += pod.getEntryCount();
        memory += pod.getMemoryUsage();
        if (detailed) {
            out.printf("%-20s %6d files %7.1fK\n", pod.getPath(), pod.getEntryCount(), pod.getMemoryUsage() / 1024.0);
        }
    }
    if (detailed) {
        out.printf("%-20s %6d files %7.1fK\n", "TOTAL", files, memory / 1024.0);
    } else {
        out.printf("%d PODs, %d files, %.1fK\n", mountedCount, files, memory / 1024.0);
    }
}

// Drops the reason for a failure. False can also mean that the set was mounted in part.
bool CPod::mountOptional(const char* name)
{
    char error[kPodErrorLength];
    return mountPodSet(name, error, false);
}

void CPod::mountRequired(const char* name)
{
    char error[kPodErrorLength];
    if (!mountPodSet(name, error, false)) {
        GTFO("Can't mount %s: %s", name, error);
    }
}

// Mount order matters beyond this function: among equal priorities the archive mounted earlier is
// searched first, so language packages come ahead of the general one.
void CPod::mountDefaultPodFiles()
{
    const char* platform = getPlatformCode(kThisPlatform);
    const char* language = getLanguageCode(getCurrentLanguage(false));
    const char* firstLanguage = getLanguageCode(kLanguageEnglish);
    char name[kPodPathLength];

    const bool testMounted = mountOptional("TEST.POD");
    std::__kvo_sprintf(name, "%sART.POD", platform);
    mountRequired(name);
    reportArtMounted();

    // When the test archive is mounted, the package archives are skipped altogether.
    if (!testMounted) {
        std::__kvo_sprintf(name, "%sPKG%s.POD", platform, language);
        bool packages = mountOptional(__kvo_strupr(name));
        // Falls back to the English packages when those of the current language cannot be mounted
        // in full.
        if (!packages) {
            std::__kvo_sprintf(name, "%sPKG%s.POD", platform, firstLanguage);
            packages = mountOptional(__kvo_strupr(name));
        }
        std::__kvo_sprintf(name, "%sPKG.POD", platform);
        // The mount stands on the left of the || on purpose: with packages first, a mounted
        // language archive would short-circuit the expression and the general archive would not be
        // mounted.
        packages = mountOptional(__kvo_strupr(name)) || packages;
        // The package art is tried when at least one of the package mounts above succeeded.
        if (packages) {
            std::__kvo_sprintf(name, "%sPKGART.POD", platform);
            mountOptional(__kvo_strupr(name));
        }
    }
    std::__kvo_sprintf(name, "%s%sSND.POD", platform, language);
    if (!mountOptional(__kvo_strupr(name))) {
        std::__kvo_sprintf(name, "%s%sSND.POD", platform, firstLanguage);
        mountOptional(__kvo_strupr(name));
    }
    std::__kvo_sprintf(name, "%sMUSND.POD", platform);
    mountOptional(__kvo_strupr(name));

    static const char* const kPlatformArchives[] = {"SET", "MODEL", "SOUND"};
    for (const char* kind : kPlatformArchives) {
        std::__kvo_sprintf(name, "%s%s.POD", platform, kind);
        mountRequired(__kvo_strupr(name));
    }
    mountRequired("LANGUAGE.POD");
    mountRequired("COMMON.POD");
    std::__kvo_sprintf(name, "%sSWF.POD", platform);
    mountRequired(__kvo_strupr(name));
    // Runs last, once the whole default set is in the array, because sorting takes in just what is
    // mounted at that moment.
    enforceMountPriority();
}

bool getFileInfoPod(SFileInfo* info)
{
    // Without an archive system the answer is simply that the file was not found.
    return gPod != nullptr && gPod->getFileInfo(info);
}

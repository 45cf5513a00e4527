/*
 * Turns a lookup name into a record of where its bytes lie, by asking the installed hooks in turn,
 * or the disc alone when there are none. The disc, staging, wrapped and embedded lookups fill the
 * same SFileInfo, and its source kind tells later code how to open the data. The staging and
 * wrapped lookups rewrite lookupName while they search and put it back before returning. The hook
 * list and the embedded table are globals, so they must be set up before a lookup relies on them.
 */
#include "foundation/files/file_info.h"

#include "foundation/core/fatal.h"
#include "foundation/files/path_utils.h"
#include "foundation/files/raw_file.h"
#include "foundation/math/byte_order.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/string_utils.h"
#include "foundation/text/message_table.h"
#include "sdk/dvd/dvd.h"

#include <climits>
#include <cstdio>
#include <cstring>

GetFileInfoHook getFileInfoHookList[kMaxGetFileInfoHooks];
int getFileInfoHookCount = 0;
NameConcatenationFcn nameConcatHook = defaultNameConcatenationFcn;

const SEmbeddedFile* pEmbeddedFileTable = nullptr;
int numEmbeddedFiles = 0;

bool gUseStagingArea = false;
bool gUsePods = false;
bool gCompressedStagingArea = false;
bool gShouldNotHitTheDisk = false;

SFileInfo* stagingFileEntries = nullptr;

const char* const kStagingYes = "staging.yes";

namespace {

const char* const kStagingFolder = "editData\\staging";
const char* const kCommonStagingFolder = "editData\\staging\\common";
const char* const kKVZExtension = ".kvz";

void lowerInPlace(char* text)
{
    // The cast to u8 keeps characters above 127 from becoming negative table indexes.
    for (char* c = text; *c != '\0'; ++c) {
        *c = static_cast<char>(gCharToLowerTable[static_cast<u8>(*c)]);
    }
}

// Asks for one staging candidate: wrapped first when staging files are packed, then plain.
bool lookUpStagingCandidate(SFileInfo* info, const char* folder, const char* name)
{
    char candidate[kMaxPathLength];
    if (!appendPath(folder, name, candidate)) {
        return false;
    }
    lowerInPlace(candidate);
    memcpy(info->lookupName, candidate, strlen(candidate) + 1);
    // A failed wrapped lookup cuts its extension off again, so the plain lookup below asks for the
    // same candidate.
    if (gCompressedStagingArea && getKVZFileInfo(info, getLocalFileInfo)) {
        return true;
    }
    return getLocalFileInfo(info);
}

// Checks the wrapper header and moves the window past it. The logical size is taken as it stands: a
// plain file's is forced to its physical size after the lookup, and a size that does not fit an int
// reads as unknown, which every reader of the file refuses to allocate for.
bool applyKVZHeader(SFileInfo* info, const u8* header)
{
    // Comparing four bytes includes the literal's terminating zero, so the header must begin with
    // k, v, z and 0.
    if (memcmp(header, "kvz", 4) != 0 || littleEndian16(header + 4) != 0) {
        return false;
    }
    info->compressionType = littleEndian16(header + 6);
    info->logicalSize = static_cast<int>(littleEndian32(header + 8));
    info->physicalSize -= kKVZHeaderSize;
    info->offset += kKVZHeaderSize;
    return true;
}

}  // namespace

bool defaultNameConcatenationFcn(char* out, int size, const char* directory, const char* name)
{
    if (name == nullptr) {
        name = "";
    }
    const int length = directory != nullptr && directory[0] != '\0' ? snprintf(out, static_cast<size_t>(size), "%s\\%s", directory, name)
                                                                     : snprintf(out, static_cast<size_t>(size), "%s", name);
    // snprintf returns the length the whole text needs without its terminator: "data" and "a.txt"
    // give 10, which fits only when size is at least 11.
    if (length < 0 || length >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}

bool SFileInfo::setName(const char* directory, const char* name)
{
    return nameConcatHook(lookupName, static_cast<int>(sizeof lookupName), directory, name);
}

bool getFileInfo(SFileInfo* info)
{
    if (info == nullptr) {
        return false;
    }
    info->compressionType = 0;
    bool found = false;
    // The disc is the fallback only while no hook is installed; after that it is reached only
    // through a hook.
    if (getFileInfoHookCount == 0) {
        found = getLocalFileInfo(info);
    }
    for (int i = 0; i < getFileInfoHookCount && !found; ++i) {
        found = getFileInfoHookList[i](info);
    }
    // A wrapper that gives type 0 and a logical size of 500 around 100 stored bytes ends up with
    // 100 here.
    if (found && info->compressionType == 0) {
        info->logicalSize = info->physicalSize;
    }
    return found;
}

// Appends, so a hook installed earlier wins when two know the same name. Adding a hook twice keeps
// it twice.
void addGetFileInfoHook(GetFileInfoHook hook)
{
    if (getFileInfoHookCount >= kMaxGetFileInfoHooks) {
        GTFO("addGetFileInfoHook - too many!");
    }
    getFileInfoHookList[getFileInfoHookCount++] = hook;
}

void removeGetFileInfoHook(GetFileInfoHook hook)
{
    for (int i = 0; i < getFileInfoHookCount; ++i) {
        if (getFileInfoHookList[i] != hook) {
            continue;
        }
        // Closes the gap so the others keep their order: removing A from A, B, C leaves B, C. Only
        // the first match goes.
        for (int j = i + 1; j < getFileInfoHookCount; ++j) {
            getFileInfoHookList[j - 1] = getFileInfoHookList[j];
        }
        --getFileInfoHookCount;
        return;
    }
}

void resetGetFileInfoHooks()
{
    getFileInfoHookCount = 0;
}

bool getLocalFileInfo(SFileInfo* info)
{
    if (info == nullptr || info->lookupName[0] == '\0') {
        return false;
    }
    char discName[kMaxFileNameLength];
    size_t i = 0;
    for (; info->lookupName[i] != '\0'; ++i) {
        // Disc paths are separated by forward slashes, while lookup names use backslashes.
        discName[i] = info->lookupName[i] == '\\' ? '/' : info->lookupName[i];
    }
    discName[i] = '\0';
    const s32 entryNum = DVDConvertPathToEntrynum(discName);
    if (entryNum < 0) {
        return false;
    }
    DVDFileInfo file;
    // Opened only to learn the length, then closed at once; the entry number is what identifies
    // the file afterwards.
    if (!DVDFastOpen(entryNum, &file)) {
        return false;
    }
    const u32 length = DVDGetLength(&file);
    DVDClose(&file);
    // Sizes are kept as int, and a larger length would turn negative.
    if (length > static_cast<u32>(INT_MAX)) {
        return false;
    }
    // Written only after every check has passed, so a failed lookup leaves these fields as they
    // were. The extra byte is the terminator.
    memcpy(info->resolvedPath, discName, i + 1);
    info->offset = 0;
    info->physicalSize = static_cast<int>(length);
    info->logicalSize = static_cast<int>(length);
    info->compressionType = 0;
    info->sourceKind = kSourceDisc;
    info->discEntryNum = entryNum;
    info->sourceData = 0;
    info->archiveSourceData = 0;
    return true;
}

bool getStagingAreaFileInfo(SFileInfo* info)
{
    if (info == nullptr) {
        return false;
    }
    char asked[kMaxFileNameLength];
    memcpy(asked, info->lookupName, sizeof asked);
    char platformFolder[kMaxPathLength];
    bool found = false;
    if (appendPath(kStagingFolder, getPlatformCode(kThisPlatform), platformFolder)) {
        // Looking for staging files is allowed while a level plays.
        const bool noDisk = gShouldNotHitTheDisk;
        gShouldNotHitTheDisk = false;
        // The platform's folder takes precedence over the common one, and within each folder a
        // wrapped file over a plain one.
        found = lookUpStagingCandidate(info, platformFolder, asked) ||
                lookUpStagingCandidate(info, kCommonStagingFolder, asked);
        gShouldNotHitTheDisk = noDisk;
    }
    // Restored on success too, so the path that was found is in resolvedPath, not in lookupName.
    memcpy(info->lookupName, asked, sizeof asked);
    return found;
}

bool getKVZFileInfo(SFileInfo* info, GetFileInfoHook lookup)
{
    if (info == nullptr || lookup == nullptr) {
        return false;
    }
    const size_t length = strlen(info->lookupName);
    // Leaves room for the extension and terminator: 251 characters plus 4 plus 1 fill the 256
    // exactly, and 252 are refused.
    if (length >= static_cast<size_t>(kMaxFileNameLength - 4)) {
        return false;
    }
    memcpy(info->lookupName + length, kKVZExtension, strlen(kKVZExtension) + 1);
    bool found = lookup(info);
    if (found) {
        u8 header[kKVZHeaderSize];
        CInStreamRawFile raw;
        // The header is read through the window the lookup gave, before applyKVZHeader moves it.
        // When this fails the record is already partly filled, so callers must go by the result.
        found = raw.open(*info) != 0 && raw.read(header, kKVZHeaderSize) == kKVZHeaderSize &&
                applyKVZHeader(info, header);
    }
    info->lookupName[length] = '\0';
    return found;
}

// A negative physical size means the data is stored at its logical size: -1 with 500 gives 500 for
// both. Only the pointers are kept, so the name and data must outlive the entry.
SEmbeddedFile::SEmbeddedFile(const char* fileName, const void* fileData, int physical, int logical, int compression)
    : name(fileName),
      data(fileData),
      physicalSize(physical < 0 ? logical : physical),
      logicalSize(logical),
      compressionType(compression)
{
}

bool getEmbeddedFileInfo(SFileInfo* info)
{
    if (info == nullptr || pEmbeddedFileTable == nullptr) {
        return false;
    }
    for (int i = 0; i < numEmbeddedFiles; ++i) {
        const SEmbeddedFile& entry = pEmbeddedFileTable[i];
        // Case is ignored, and the first of several entries with the same name wins.
        if (__kvo_stricmp(entry.name, info->lookupName) != 0) {
            continue;
        }
        memcpy(info->resolvedPath, info->lookupName, sizeof info->resolvedPath);
        info->physicalSize = entry.physicalSize;
        info->logicalSize = entry.logicalSize;
        info->compressionType = entry.compressionType;
        info->sourceKind = kSourceEmbedded;
        info->offset = 0;
        // The index is only meaningful while the same table stays installed, since getEmbeddedFile
        // looks the entry up again with it.
        info->embeddedIndex = i;
        info->sourceData = 0;
        info->archiveSourceData = 0;
        return true;
    }
    return false;
}

bool getEmbeddedFile(const SFileInfo* info, CInStreamMemory* stream)
{
    if (info == nullptr || stream == nullptr || info->sourceKind != kSourceEmbedded || pEmbeddedFileTable == nullptr ||
        info->embeddedIndex < 0 || info->embeddedIndex >= numEmbeddedFiles) {
        return false;
    }
    const SEmbeddedFile& entry = pEmbeddedFileTable[info->embeddedIndex];
    // The stream covers the stored bytes, so a packed entry still has to be decoded by whoever
    // reads it.
    stream->open(entry.data, entry.physicalSize);
    return true;
}

void getEmbeddedMemoryUsageReport(COutStream& out, bool detailed)
{
    int total = 0;
    for (int i = 0; i < numEmbeddedFiles && pEmbeddedFileTable != nullptr; ++i) {
        const SEmbeddedFile& entry = pEmbeddedFileTable[i];
        if (detailed) {
            out.printf("%s: logical size = %d, physical size = %d, compression type = %d\n", entry.name,
                       entry.logicalSize, entry.physicalSize, entry.compressionType);
        }
        // Adds up stored sizes, not decoded ones, since those are what the table's data occupies.
        total += entry.physicalSize;
    }
    out.printf("TOTAL: %d files, %.1fK (Static Memory)\n", numEmbeddedFiles, total / 1024.0);
}

void killFileInfoCache()
{
    dlmalloc_free(stagingFileEntries);
    // With the pointer cleared, a second call frees null, which does nothing.
    stagingFileEntries = nullptr;
}

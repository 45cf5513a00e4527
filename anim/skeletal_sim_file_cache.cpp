/*
 * Keeps raw definition texts in a fixed static table, filled either from package chunks or from a
 * loose file when a lookup misses. The slots below cacheUsedCount are the live ones; both ways of
 * filling write to the slot at that index, and a linear search finds it again by name. The package
 * handlers ignore a name that is already cached, so the first text stored under a name stays until
 * reset. A missing or unreadable loose file is reported to the caller, while a malformed chunk is
 * a fatal stop.
 */
#include "anim/skeletal_sim_file_cache.h"

#include "foundation/archives/package.h"
#include "foundation/core/fatal.h"
#include "foundation/files/file_info.h"
#include "foundation/files/file_stream.h"
#include "foundation/streams/bytes_left.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"

#include <cstdlib>
#include <cstring>

namespace {

// Builds the number from the lowest byte up, so the result does not depend on the byte order of
// the machine: 01 00 00 00 gives 1 on each. The bytes are widened to u32 first, because shifting a
// top byte of 0x80 or more as an int would reach the sign bit.
bool readLittleInt(CInStream& in, s32* value)
{
    u8 bytes[4];
    if (in.read(bytes, 4) != 4) {
        return false;
    }
    *value = static_cast<s32>(static_cast<u32>(bytes[0]) | (static_cast<u32>(bytes[1]) << 8) |
                              (static_cast<u32>(bytes[2]) << 16) | (static_cast<u32>(bytes[3]) << 24));
    return true;
}

}  // namespace

CSkeletalSimFileCache::SEntry CSkeletalSimFileCache::cacheList[kMaxEntries];
int CSkeletalSimFileCache::cacheUsedCount = 0;

CSkeletalSimFileCache::SEntry* CSkeletalSimFileCache::find(const char* name)
{
    for (int i = 0; i < cacheUsedCount; ++i) {
        if (__kvo_stricmp(cacheList[i].name, name) == 0) {
            return &cacheList[i];
        }
    }
    return nullptr;
}

bool CSkeletalSimFileCache::cache(const char* name, CInStreamMemory& stream, String& err)
{
    SEntry* found = find(name);
    if (found != nullptr) {
        stream.open(found->data, found->size);
        return true;
    }
    // Checked only after the search, so a full table still serves the names it holds.
    if (cacheUsedCount >= kMaxEntries) {
        GTFO("CSkeletalSimFileCache - FULL");
    }
    // The entry's name field would cut a longer name, and a cut name could match
    // another definition.
    if (strlen(name) >= static_cast<size_t>(kNameSize)) {
        err.printf("Skeletal sim file name %s is longer than %d characters", name, kNameSize - 1);
        return false;
    }
    SFileInfo info;
    if (!info.setName(kBoneSimDirectory, name) || !getFileInfo(&info)) {
        err.printf("Can't find file %s", name);
        return false;
    }
    CInStreamFile file;
    if (file.open(info, kFileModeBinary) == 0) {
        err.printf("Can't open file %s", name);
        return false;
    }
    SEntry& entry = cacheList[cacheUsedCount];
    // A read that failed earlier leaves its block in this slot without counting it, so the slot is
    // emptied before it is used again.
    free(entry.data);
    entry.data = nullptr;
    entry.size = 0;
    const int size = file.getFileSize();
    // malloc may return null for zero bytes, which would look like running out of memory; an empty
    // file therefore gets one byte.
    entry.data = static_cast<u8*>(malloc(size > 0 ? static_cast<size_t>(size) : 1));
    if (entry.data == nullptr) {
        GTFO("Out of memory");
    }
    if (file.read(entry.data, size) != size) {
        err.printf("Can't load file %s: %s", name, "Error reading file");
        file.close();
        return false;
    }
    entry.size = size;
    // The name and the count are set only after the whole text is in, so a failed read never
    // becomes an entry that find can return. The length check above makes the copy fit.
    strcpy(entry.name, name);
    ++cacheUsedCount;
    file.close();
    stream.open(entry.data, entry.size);
    return true;
}

void CSkeletalSimFileCache::reset()
{
    // Walks the whole table and not just the used part, since a failed read can leave a block in
    // the slot after the last live one.
    for (SEntry& entry : cacheList) {
        free(entry.data);
        entry.data = nullptr;
        entry.size = 0;
        entry.name[0] = '\0';
    }
    cacheUsedCount = 0;
}

void CSkeletalSimFileCache::addPackageLoadHandlers()
{
    addPackageLoadHandler("_sbs", packageHandler__sbs);
    addPackageLoadHandler("_jug", packageHandler__jug);
    addPackageLoadHandler("_sbz", packageHandler__sbz);
    addPackageLoadHandler("_jgz", packageHandler__jgz);
}

// Reads a version, a text size and then that many bytes. The caller must have passed takeChunk
// first: the free slot and the name length are not checked again here.
void CSkeletalSimFileCache::loadChunk(const char* name, CInStream& in)
{
    SEntry& entry = cacheList[cacheUsedCount++];
    s32 version = 0;
    if (!readLittleInt(in, &version)) {
        GTFO("Skeletal sim chunk %s: %s", name, "Error reading file");
    }
    if (version != kHeaderVersion) {
        GTFO("Incorrect skeletal sim file package header version %d should be %d", version, kHeaderVersion);
    }
    s32 size = 0;
    if (!readLittleInt(in, &size)) {
        GTFO("Skeletal sim chunk %s: %s", name, "Error reading file");
    }
    // The size comes from the chunk: it must fit in what the chunk still holds
    // before it sizes a block.
    const int left = bytesLeft(in);
    // A negative result from bytesLeft skips the comparison. With 100 bytes left, a size of 120 is
    // refused and 100 is accepted.
    if (size < 0 || (left >= 0 && size > left)) {
        GTFO("Skeletal sim chunk %s: text size %d does not fit the chunk", name, size);
    }
    free(entry.data);
    entry.data = static_cast<u8*>(malloc(size > 0 ? static_cast<size_t>(size) : 1));
    entry.size = 0;
    if (entry.data == nullptr) {
        GTFO("Out of memory");
    }
    if (in.read(entry.data, size) != size) {
        GTFO("Error reading file");
    }
    entry.size = size;
    strcpy(entry.name, name);
}

namespace {

// The steps both chunk forms share before the body is read: false when the
// chunk is to be ignored.
bool takeChunk(const char* name, bool alreadyCached, int usedCount)
{
    // Tested before the table's room, so a repeated chunk is ignored even when all the slots are
    // taken.
    if (alreadyCached) {
        return false;
    }
    if (usedCount >= CSkeletalSimFileCache::kMaxEntries) {
        GTFO("CSkeletalSimFileCache - FULL");
    }
    if (strlen(name) >= static_cast<size_t>(CSkeletalSimFileCache::kNameSize)) {
        GTFO("Skeletal sim chunk %s: the name is longer than %d characters", name,
             CSkeletalSimFileCache::kNameSize - 1);
    }
    return true;
}

}  // namespace

void CSkeletalSimFileCache::packageHandler__sbs(int /*tag*/, const char* name, CInStream& stream)
{
    if (takeChunk(name, find(name) != nullptr, cacheUsedCount)) {
        loadChunk(name, stream);
    }
}

void CSkeletalSimFileCache::packageHandler__jug(int tag, const char* name, CInStream& stream)
{
    packageHandler__sbs(tag, name, stream);
}

void CSkeletalSimFileCache::packageHandler__sbz(int /*tag*/, const char* name, CInStream& stream)
{
    if (!takeChunk(name, find(name) != nullptr, cacheUsedCount)) {
        return;
    }
    // loadChunk is handed over as the reader of the body, so both chunk forms fill an entry
    // through the same code.
    if (!loadCompressedChunk("_sbz", name, stream, kCompressedBufferSize, loadChunk)) {
        GTFO("Skeletal sim chunk %s: the compressed header is cut short", name);
    }
}

void CSkeletalSimFileCache::packageHandler__jgz(int tag, const char* name, CInStream& stream)
{
    packageHandler__sbz(tag, name, stream);
}

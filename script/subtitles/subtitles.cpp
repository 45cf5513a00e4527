/*
 * Loads subtitle sets from disk or level packages and shares them by name.
 * CSubtitleSetInstance::cache asks CSubtitleCache::load, which reuses a cached set or takes a new
 * slot and has the set read its file. Slots 0 to cacheUsedCount - 1 of cacheList are filled
 * without gaps and each set's cacheSlot is its own index, so code that moves or removes sets must
 * keep the three in step. init has to run before sets are read, because its language decides which
 * text is kept.
 */
#include "script/subtitles/subtitles.h"

#include "foundation/core/fatal.h"
#include "foundation/files/asset_dependency_list.h"
#include "foundation/files/file_being_read.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/path_utils.h"
#include "foundation/math/byte_order.h"
#include "foundation/text/message_table.h"

#include <cstdio>
#include <new>

const char* const kSubtitleDirectory = "data\\subtitle";

int CSubtitleCache::language = 0;
bool CSubtitleCache::initted = false;
int CSubtitleCache::cacheUsedCount = 0;
CSubtitleSet* CSubtitleCache::cacheList[CSubtitleCache::kMaxSets];

// ---------------------------------------------------------------------------------------------
// CSubtitleSet

void CSubtitleSet::clear()
{
    lines.empty();
    name.empty();
}

bool CSubtitleSet::load(const char* setName, String& error, CStrList& /*dependencies*/)
{
    clear();
    if (setName == nullptr) {
        setName = "";
    }
    char fileName[kMaxPathLength];
    const int written = snprintf(fileName, sizeof fileName, "%s", setName);
    CInStreamFile file;
    // snprintf returns the full length wanted, so a result as large as the buffer means the name
    // was cut; the test stops there instead of opening a different file.
    if (written < 0 || written >= static_cast<int>(sizeof fileName) || !changeExtension(fileName, ".subb") ||
        file.open(kSubtitleDirectory, fileName, kFileModeBinary) == 0) {
        error.printf("CSubtitleSet - unable to open file %s", setName);
        return false;
    }
    const bool loaded = loadBinary(file, error);
    if (!loaded) {
        error.printf("CSubtitleSet - unable to open file %s", setName);
        nameFileBeingRead(error);
    }
    file.close();
    if (!loaded) {
        return false;
    }
    // Assigned last because loadBinary clears the name along with the lines.
    name = setName;
    return true;
}

bool CSubtitleSet::loadBinary(CInStream& in, String& error)
{
    clear();
    s32 version = 0;
    if (!readBinary(in, &version)) {
        error = "Unexpected end of file";
        return false;
    }
    if (version != kSubtitleVersion) {
        GTFO("CSubtitleSet::loadBinary - Bad version %d must be %d", version, kSubtitleVersion);
    }
    // The list lies between the version and the line count, so it must be read past even though
    // nothing uses it.
    skipAssetBuildDependencyList(in);
    s32 count = 0;
    if (!readBinary(in, &count) || count < 0) {
        error.printf("Bad line count %d", count);
        return false;
    }
    const int keep = CSubtitleCache::language < 0 ? 0 : CSubtitleCache::language;
    DynamicString discarded;
    // Lines are added as they are read, so a count the file cannot back runs into its end instead
    // of into one huge allocation.
    for (int i = 0; i < count; ++i) {
        SSubtitle& line = lines.add();
        for (int language = 0; language < kSubtitleLanguages; ++language) {
            // Texts are stored one after another, so the unwanted ones must be read too. With keep
            // at 2, text 2 goes into the line and the other 13 pass through the same scratch
            // string.
            DynamicString& text = language == keep ? line.text[language] : discarded;
            if (!text.readBinary(in, -4)) {
                clear();
                error = "Unexpected end of file";
                return false;
            }
        }
        if (!readBinary(in, &line.values[0]) || !readBinary(in, &line.values[1])) {
            clear();
            error = "Unexpected end of file";
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// CSubtitleCache

void CSubtitleCache::init()
{
    // Forgets the slots without deleting their sets, so kill must come before a second init.
    for (int i = 0; i < kMaxSets; ++i) {
        cacheList[i] = nullptr;
    }
    cacheUsedCount = 0;
    initted = true;
    language = getCurrentLanguage(false);
}

void CSubtitleCache::kill()
{
    for (int i = 0; i < cacheUsedCount; ++i) {
        // Deletes sets whatever their referenceCount; owners must have released theirs beforehand.
        delete cacheList[i];
        cacheList[i] = nullptr;
    }
    cacheUsedCount = 0;
    initted = false;
}

CSubtitleSet* CSubtitleCache::findInUse(const char* setName)
{
    // Sets with no references are found too, which is how a set from a package gets its first
    // owner without a disk read.
    for (int i = 0; i < cacheUsedCount; ++i) {
        if (cacheList[i]->name == setName) {
            return cacheList[i];
        }
    }
    return nullptr;
}

CSubtitleSet* CSubtitleCache::load(const char* setName, String& error, CStrList& dependencies)
{
    CSubtitleSet* set = findInUse(setName);
    if (set != nullptr) {
        ++set->referenceCount;
        return set;
    }
    set = allocFromCache(error);
    if (set == nullptr) {
        return nullptr;
    }
    // Counted before reading, so that on failure removeReference takes the count from 1 to 0,
    // deletes the set and frees its slot.
    ++set->referenceCount;
    if (!set->load(setName, error, dependencies)) {
        removeReference(set);
        return nullptr;
    }
    return set;
}

void CSubtitleCache::removeReference(CSubtitleSet* set)
{
    if (set == nullptr) {
        return;
    }
    --set->referenceCount;
    if (set->referenceCount != 0) {
        return;
    }
    // The last set fills the gap. With 5 sets and slot 1 released, the set in slot 4 moves to slot
    // 1 and slot 4 becomes null. Clearing comes after the move, which also covers the released set
    // being the last one.
    --cacheUsedCount;
    CSubtitleSet* last = cacheList[cacheUsedCount];
    cacheList[set->cacheSlot] = last;
    last->cacheSlot = set->cacheSlot;
    cacheList[cacheUsedCount] = nullptr;
    delete set;
}

void CSubtitleCache::removeUnused(bool /*unused*/)
{
    if (!initted) {
        return;
    }
    int kept = 0;
    for (int i = 0; i < cacheUsedCount; ++i) {
        CSubtitleSet* set = cacheList[i];
        // Cleared before the set is stored again, since kept may equal i. Reference counts 1, 0, 2
        // end up as slots 0 and 1 filled and slot 2 null.
        cacheList[i] = nullptr;
        if (set->referenceCount == 0) {
            delete set;
            continue;
        }
        set->cacheSlot = kept;
        cacheList[kept++] = set;
    }
    cacheUsedCount = kept;
}

CSubtitleSet* CSubtitleCache::allocFromCache(String& error)
{
    if (cacheUsedCount >= kMaxSets) {
        removeUnused(false);
    }
    CSubtitleSet* set = nullptr;
    if (cacheUsedCount < kMaxSets) {
        set = new (std::nothrow) CSubtitleSet;
    }
    if (set == nullptr) {
        error.printf("Subtitle cache full. The cache can store a maximum of %d files.", kMaxSets);
        return nullptr;
    }
    set->cacheSlot = cacheUsedCount;
    // The caller must take a reference or accept that removeUnused may delete the set when the
    // cache is next full.
    set->referenceCount = 0;
    cacheList[cacheUsedCount++] = set;
    return set;
}

void CSubtitleCache::packageHandler__sub(int /*tag*/, const char* setName, CInStream& payload)
{
    if (findInUse(setName) != nullptr) {
        return;
    }
    DynamicString error;
    CSubtitleSet* set = allocFromCache(error);
    if (set == nullptr) {
        GTFO("Can't load %s - %s", setName, static_cast<const char*>(error));
    }
    if (!set->loadBinary(payload, error)) {
        GTFO("Subtitle '%s' in package is corrupt.  %s", setName, static_cast<const char*>(error));
    }
    set->name = setName;
}

// ---------------------------------------------------------------------------------------------
// CSubtitleSetInstance

bool CSubtitleSetInstance::cache(const char* setName, String& error, CStrList& dependencies)
{
    // Comes first, so a failed load leaves no set rather than the previous one.
    freeMemory();
    set = CSubtitleCache::load(setName, error, dependencies);
    return set != nullptr;
}

void CSubtitleSetInstance::freeMemory()
{
    CSubtitleCache::removeReference(set);
    set = nullptr;
    dropped = -1;
}

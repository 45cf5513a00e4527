/*
 * Reads character definitions, each a named set of model variants, from files or package entries
 * and keeps them in one fixed-size list. getCharacterInfo returns a listed definition or loads it
 * from its file, and can then build a table from the caller's animation names to skeleton indices.
 * Package handlers fill the same list, so a later request for a listed name opens no file. The
 * manager owns the definitions, and a definition owns its variants and table, so the manager's
 * freeMemory ends the life of the pointers handed out.
 */
#include "anim/character_info.h"

#include "anim/character_info_manager.h"
#include "anim/deformable_model.h"
#include "anim/deformable_model_cache.h"
#include "anim/skeleton.h"
#include "foundation/archives/package.h"
#include "foundation/core/fatal.h"
#include "foundation/files/file_being_read.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/path_utils.h"
#include "foundation/math/byte_order.h"
#include "foundation/math/math_utils.h"
#include "foundation/streams/bytes_left.h"
#include "foundation/streams/stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "game/game_base.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

const char* const kCharacterInfoDirectory = "data";

CCharacterInfoManager theCharacterInfoManager;
// Slots below infoCount are never null, which lets find use them unchecked.
CCharacterInfo* CCharacterInfoManager::infoList[kMaxInfos];
int CCharacterInfoManager::infoCount = 0;

namespace {

constexpr int kCompressedBufferSize = 0x4000;
// A variant record is at least its version, four counts, six empty strings, three words, the sound names
// and the final word.
constexpr int kMinVariantBytes = 5 * 4 + 6 + 3 * 4 + 32 + 4;

}  // namespace

// ---- The definition

CCharacterInfo::CCharacterInfo()
    : variantCount(0), variants(nullptr), animationIndexCount(0), animationIndices(nullptr)
{
    name[0] = '\0';
}

CCharacterInfo::~CCharacterInfo()
{
    freeMemory();
}

// Resets pointers and counts as well as freeing, so it can run again from loadBinary or the
// destructor. The name is kept.
void CCharacterInfo::freeMemory()
{
    delete[] variants;
    variants = nullptr;
    variantCount = 0;
    delete[] animationIndices;
    animationIndices = nullptr;
    animationIndexCount = 0;
}

bool CCharacterInfo::load(const char* infoName, String& error)
{
    char path[kMaxPathLength];
    const size_t length = strlen(infoName);
    // The name must fit with its terminator, and the path also needs room for the four characters
    // of the extension.
    if (length >= kNameSize || length + 4 >= sizeof path) {
        error.printf("Name %s is %d characters long. Max is %d", infoName, static_cast<int>(length), kNameSize - 1);
        return false;
    }
    // Holds only until loadBinary succeeds in reading the header: the name stored in the file then
    // replaces it, and that is the one find compares.
    memcpy(name, infoName, length + 1);
    memcpy(path, infoName, length + 1);
    changeExtension(path, ".cib");
    CInStreamFile file;
    if (file.open(kCharacterInfoDirectory, path, kFileModeBinary) == 0) {
        error.printf("Can't open %s", path);
        return false;
    }
    // The result is held until the file is closed, so a failed read closes it too.
    const bool loaded = nameFileIfFailed(loadBinary(file, error), error);
    file.close();
    return loaded;
}

// Both versions must match exactly; older and newer data are refused alike. This consumes the
// first two words, so it has to run before anything else is read from the stream.
bool CCharacterInfo::loadBinaryHeaderVersion(CInStream& in, String& error)
{
    s32 version = 0;
    s32 variantVersion = 0;
    if (!readBinary(in, &version) || !readBinary(in, &variantVersion)) {
        error = "The character info file ends early.";
        return false;
    }
    if (version != kCharacterInfoVersionBinary) {
        error.printf("CCharacterInfo::loadBinary - Bad version %d must be %d", version, kCharacterInfoVersionBinary);
        return false;
    }
    if (variantVersion != kCharacterInfoVariantVersionBinary) {
        error.printf("CCharacterInfo::loadBinary - Bad variant version %d must be %d", variantVersion,
                     kCharacterInfoVariantVersionBinary);
        return false;
    }
    return true;
}

bool CCharacterInfo::loadBinary(CInStream& in, String& error)
{
    if (!loadBinaryHeaderVersion(in, error)) {
        return false;
    }
    skipAssetBuildDependencyList(in);
    char fileName[kNameSize];
    s32 count = 0;
    if (in.read(fileName, kNameSize) != kNameSize || !readBinary(in, &count)) {
        error = "The character info file ends early.";
        return false;
    }
    // The name is later used as a C string, so its terminator must lie inside the fixed field
    // before it is copied.
    if (memchr(fileName, '\0', kNameSize) == nullptr) {
        error.printf("The character info name does not end within its %d bytes.", kNameSize);
        return false;
    }
    const int left = bytesLeft(in);
    // Checked before allocating, so a damaged count can't ask for a huge array. A record takes at
    // least 74 bytes, so 740 bytes left allow at most 10 variants. When the remaining size is
    // unknown (negative), only the sign of the count is tested.
    if (count < 0 || (left >= 0 && count > left / kMinVariantBytes)) {
        error.printf("Bad character variant count %d", count);
        return false;
    }
    // Up to here the definition is unchanged; from here its old variants and animation table are
    // gone, even if a variant below fails.
    memcpy(name, fileName, kNameSize);
    freeMemory();
    // A count of 0 still allocates one element, so a null pointer here can only mean that memory
    // ran out.
    variants = new (std::nothrow) CCharacterInfoVariant[count > 0 ? count : 1];
    if (variants == nullptr) {
        GTFO("CCharacterInfo::allocMemory - Out of memory");
    }
    variantCount = count;
    for (int i = 0; i < variantCount; ++i) {
        if (!variants[i].loadBinary(in, error)) {
            // One bad variant discards them all, so a definition is never left partly filled.
            freeMemory();
            return false;
        }
    }
    return true;
}

// Builds a table in the caller's order: entry i is the skeleton index for names[i]. The skeleton
// comes from the first variant's model alone, and its indices serve the whole definition. The old
// table is deleted first, so after a failure there is none.
bool CCharacterInfo::setupAnimations(const char* const* names, int count, String& error, CStrList& dependencies)
{
    delete[] animationIndices;
    animationIndices = nullptr;
    animationIndexCount = 0;
    if (variantCount == 0) {
        error = "No variations present";
        return false;
    }
    s16* const table = new (std::nothrow) s16[count > 0 ? count : 1];
    if (table == nullptr) {
        GTFO("Out of memory");
    }
    CDeformableModel* const model = CDeformableModelCache::load(variants[0].getModelName(), false, error, dependencies);
    const CSkeleton* const skeleton = model != nullptr ? model->findSkeletonPtr() : nullptr;
    if (skeleton == nullptr) {
        CDeformableModelCache::removeReference(model, true);
        delete[] table;
        return false;
    }
    for (int i = 0; i < count; ++i) {
        table[i] = static_cast<s16>(skeleton->findAnimationByName(names[i]));
    }
    animationIndices = table;
    animationIndexCount = count;
    // An otherwise unused model leaves the cache again: the table is all the definition keeps of it.
    CDeformableModelCache::removeReference(model, true);
    return true;
}

CCharacterInfoVariant* CCharacterInfo::randomVariant() const
{
    // The test keeps iRand from being given an upper bound of -1 when there are no variants.
    return variantCount > 0 ? &variants[iRand(0, variantCount - 1)] : nullptr;
}

// The word "random" is reserved in any case, so a variant of that name can't be picked by it.
// Among duplicate names the first wins.
CCharacterInfoVariant* CCharacterInfo::getVariant(const char* variantName) const
{
    if (strcasecmp(variantName, "random") == 0) {
        return randomVariant();
    }
    for (int i = 0; i < variantCount; ++i) {
        if (strcasecmp(variants[i].getVariantName(), variantName) == 0) {
            return &variants[i];
        }
    }
    return nullptr;
}

// A null or empty name counts as a request for a random variant. A null result comes with error
// text; on success error is left alone.
CCharacterInfoVariant* CCharacterInfo::findVariantForActor(const char* variantName, const char* fileName,
                                                          String& error) const
{
    char message[256];
    if (variantName == nullptr || variantName[0] == '\0' || strcasecmp(variantName, "Random") == 0) {
        CCharacterInfoVariant* const variant = getVariant(-1);
        if (variant == nullptr) {
            snprintf(message, sizeof message, "Error finding valid variant in cit file '%s'", fileName);
            error = message;
        }
        return variant;
    }
    CCharacterInfoVariant* const variant = getVariant(variantName);
    if (variant == nullptr) {
        snprintf(message, sizeof message, "Error finding variant '%s' in cit file '%s'", variantName, fileName);
        error = message;
    }
    return variant;
}

// With three variants, 2 gives the last, 3 gives null and any negative index gives a random one.
// An empty definition gives null for every index.
CCharacterInfoVariant* CCharacterInfo::getVariant(int index) const
{
    if (index >= variantCount) {
        return nullptr;
    }
    return index < 0 ? randomVariant() : &variants[index];
}

// Null arguments return false without touching error, so a caller can't rely on a message being
// there.
bool CCharacterInfo::setupVariantModelInstance(const CCharacterInfoVariant* variant, CDeformableModelInstance* instance,
                                               String& error)
{
    if (variant == nullptr || instance == nullptr) {
        return false;
    }
    return variant->setupModelInstance(instance, error);
}

// ---- The manager

CCharacterInfo* CCharacterInfoManager::find(const char* infoName)
{
    for (int i = 0; i < infoCount; ++i) {
        if (strcasecmp(infoList[i]->getName(), infoName) == 0) {
            return infoList[i];
        }
    }
    return nullptr;
}

// The definition is shared, and a request with animation names rebuilds its table even when it was
// already listed. Everyone holding it then sees the table of the latest such request.
CCharacterInfo* CCharacterInfoManager::getCharacterInfo(const char* infoName, const char* const* animationNames,
                                                        int animationCount, String& error, CStrList& dependencies)
{
    CCharacterInfo* info = find(infoName);
    if (info == nullptr) {
        // A full list refuses only new names; listed ones were found above.
        if (infoCount >= kMaxInfos) {
            error.printf("Character info manager is full.  (Size is %d)", kMaxInfos);
            return nullptr;
        }
        info = new (std::nothrow) CCharacterInfo;
        if (info == nullptr) {
            GTFO("Character info manager - out of memory");
        }
        if (!info->load(infoName, error)) {
            delete info;
            return nullptr;
        }
        // Listed only after a complete load, so a failed name is read afresh on the next request.
        infoList[infoCount++] = info;
    }
    // A failed table leaves the definition listed and usable, only without its table.
    if (animationCount > 0 && !info->setupAnimations(animationNames, animationCount, error, dependencies)) {
        return nullptr;
    }
    return info;
}

void CCharacterInfoManager::freeMemory()
{
    // Past the count only a definition whose read never came back can stand (see loadPackageEntry).
    for (CCharacterInfo*& info : infoList) {
        // The loop covers the whole array, not just the counted part; deleting the null slots does
        // nothing.
        delete info;
        info = nullptr;
    }
    infoCount = 0;
}

void CCharacterInfoManager::loadPackageEntry(const char* entryName, CInStream& in)
{
    // Must precede the store below, which writes to the slot at infoCount.
    if (infoCount >= kMaxInfos) {
        GTFO("Character info manager is full.  (Size is %d)", kMaxInfos);
    }
    CCharacterInfo* const info = new (std::nothrow) CCharacterInfo;
    if (info == nullptr) {
        GTFO("Character info manager - out of memory");
    }
    // Kept in the first free slot, uncounted, while it is read: a variant can stop the read after
    // others took their materials, and a stop that is unwound (a harness takes it for a refusal) then
    // leaves the half-read definition where the manager's reset lets go of them.
    infoList[infoCount] = info;
    DynamicString error;
    if (!info->loadBinary(in, error)) {
        // The slot is cleared before the delete, so a later freeMemory can't delete the same
        // definition twice.
        infoList[infoCount] = nullptr;
        delete info;
        GTFO("Character info manager - can't load %s: %s", entryName, static_cast<const char*>(error));
    }
    // Counting it last keeps find from returning a definition that is still being read.
    ++infoCount;
}

// A name already listed wins, and the payload is then left unread.
void CCharacterInfoManager::packageHandler__cib(int /*tag*/, const char* entryName, CInStream& payload)
{
    if (find(entryName) == nullptr) {
        loadPackageEntry(entryName, payload);
    }
}

void CCharacterInfoManager::packageHandler__cbz(int /*tag*/, const char* entryName, CInStream& payload)
{
    if (find(entryName) != nullptr) {
        return;
    }
    // loadPackageEntry is handed over as the callback for the unpacked data, so compressed and
    // plain entries share the same checks and listing.
    if (!loadCompressedChunk("_cbz", entryName, payload, kCompressedBufferSize, loadPackageEntry)) {
        GTFO("Character info manager - can't load %s: %s", entryName, "The compressed header is cut short.");
    }
}

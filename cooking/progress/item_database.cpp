/*
 * Turns the records of the binary item file into heap-allocated definitions held in a map by
 * hashed id, and loads or drops the assets those definitions name. loadDatabase reads the record
 * count, then LoadItemFromStream consumes one record after another from the same stream, so the
 * reads must follow the file's field order exactly. Loading stores names only: models, effects and
 * sounds come in when CacheItemDatabase runs over the items that are marked or set to be cached
 * always. UnCacheItemDatabase drops the model references and sounds again, while the definitions
 * stay until the database is destroyed.
 */
#include "cooking/progress/item_database.h"

#include "anim/deformable_model_cache.h"
#include "cooking/progress/database_field_reader.h"
#include "effects/vortexa.h"
#include "foundation/core/fatal.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/string_utils.h"
#include "render/model_cache.h"
#include "render/texture_struct.h"

#include <cstring>
#include <string>

// The extern declaration in the header gives this constant external linkage. Without it a const
// pointer at namespace scope would be local to this source file.
const char* const kItemDirectory = "data\\ItemDefinitions";

const tItemID cItemDatabase::gk_InvalidItemDefinitionID("INVALID ID");
const tItemID cItemDatabase::gk_EmptyItemDefinitionID("empty");
const tItemID cItemDatabase::gk_NullItemDefinitionID("");

namespace {

const char* const kItemDatabaseFile = "ItemDatabase.xdb";

// Smallest size of each entry in the file: every string at least its NUL.
const int kMinimumItemBytes = 4;
const int kMinimumPrerequisiteBytes = 2;
// Two vectors of three four-byte floats, 24 bytes.
const int kMinimumVectorPairBytes = 6 * 4;

void readVector(cDatabaseFieldReader& reader, CVector& vector)
{
    reader.ReadFloat(vector.x);
    reader.ReadFloat(vector.y);
    reader.ReadFloat(vector.z);
}

// Reads one mode in the order of the struct's fields. Nothing in the file marks a field, so a
// swapped or skipped read would shift the values that follow. Only the sound names come from the
// file; the handles are bound later by CacheItemDefinition.
void readWeaponMode(cDatabaseFieldReader& reader, sWeaponModeDefinition& mode)
{
    reader.ReadFloat(mode.values[0]);
    reader.ReadFloat(mode.values[1]);
    reader.ReadInt(mode.trajectoryType);
    for (float& value : mode.moreValues) {
        reader.ReadFloat(value);
    }
    reader.ReadInt(mode.damageType);
    reader.ReadInt(mode.attackType);
    reader.ReadFloat(mode.attackValues[0]);
    reader.ReadFloat(mode.attackValues[1]);
    reader.ReadInt(mode.count);
    reader.ReadFloat(mode.countValue);
    for (sWeaponModeDefinition::sSound& sound : mode.sounds) {
        reader.ReadString(sound.name);
    }
    reader.ReadFloat(mode.soundValue);
    reader.ReadString(mode.effectNames[0]);
    reader.ReadString(mode.effectNames[1]);
    reader.ReadString(mode.storedName);
}

void cacheEffect(const DynamicString& name)
{
    if (!name.isEmpty()) {
        gVortexa->cacheEffectUngracefully(name);
    }
}

void cacheSound(HSound& sound, const DynamicString& name)
{
    if (!name.isEmpty()) {
        sound.cache(name, true);
    }
}

// Looks at the text from the last dot on, ignoring case: "a.b.SMF" is a model. A name without a
// dot, or with its last dot in a directory, as in "dir.x\\file", matches nothing and gives
// eAssetKind_None, so no main asset is loaded.
sItemDefinition::eAssetKind assetKindOf(const char* fileName)
{
    const char* const extension = strrchr(fileName, '.');
    if (extension == nullptr) {
        return sItemDefinition::eAssetKind_None;
    }
    if (__kvo_stricmp(extension, ".smf") == 0) {
        return sItemDefinition::eAssetKind_Model;
    }
    if (__kvo_stricmp(extension, ".dfm") == 0) {
        return sItemDefinition::eAssetKind_SkinnedModel;
    }
    if (__kvo_stricmp(extension, ".vxa") == 0) {
        return sItemDefinition::eAssetKind_Effect;
    }
    return sItemDefinition::eAssetKind_None;
}

[[noreturn]] void missingModel(const char* fileName)
{
    GTFO("An idt file is trying to load a model that does not exist: %s", fileName);
}

}  // namespace

sWeaponModeDefinition::sWeaponModeDefinition()
    : values{0.0f, 0.0f},
      trajectoryType(0),
      moreValues{0.0f, 0.0f, 0.0f},
      damageType(100),
      attackType(1),
      attackValues{1.0f, 0.0f},
      count(1),
      countValue(0.0f),
      soundValue(0.0f)
{
}

sItemDefinition::sItemDefinition()
    : alwaysCache(false),
      markedForCaching(false),
      index(0),
      storedValue(0.0f),
      assetKind(eAssetKind_None),
      model(nullptr),
      skinnedModel(nullptr),
      flag(false),
      storedWord(0),
      storedValue2(0.0f),
      storedValue3(0.0f),
      storedFlags{true, false},
      storedVector(1.0f, 1.0f, 1.0f),
      storedAngles(0.0f, 0.0f, 0.0f),
      storedValues{1.0f, 1.0f, 0.0f, 0.0f},
      storedInt(0)
{
    // Both modes exist from the start, because the loader and the caching loops take their bounds
    // from n(). A mode that the file leaves out keeps the values of its own constructor, such as
    // damage type 100 and count 1.
    weaponModes.n(2);
}

// The item gives back at most one model reference, since the asset kind decides which of the two
// pointers CacheItemDefinition fills.
sItemDefinition::~sItemDefinition()
{
    if (model != nullptr) {
        CModelCache::removeReference(model);
    } else {
        CDeformableModelCache::removeReference(skinnedModel, true);
    }
}

// Derives the asset kind afresh from the file name, and UnCache later relies on that stored kind
// to choose which cache to return the reference to. A model that cannot be loaded is a fatal stop,
// so past the null checks the pointer can be used freely.
void sItemDefinition::CacheItemDefinition()
{
    assetKind = assetKindOf(assetFileName);
    String error;
    CStrList dependencies;
    if (assetKind == eAssetKind_Model) {
        // The old reference goes first, so caching an item twice still holds one.
        CModelCache::removeReference(model);
        model = CModelCache::load(assetFileName, error, dependencies);
        if (model == nullptr) {
            missingModel(assetFileName);
        }
        model->cache();
    } else if (assetKind == eAssetKind_SkinnedModel) {
        CDeformableModelCache::removeReference(skinnedModel, true);
        skinnedModel = CDeformableModelCache::load(assetFileName, error, dependencies);
        if (skinnedModel == nullptr) {
            missingModel(assetFileName);
        }
        skinnedModel->cache(error, dependencies);
    } else if (assetKind == eAssetKind_Effect) {
        // Needs no test for an empty name, unlike the effects below: a name that gets here
        // contains ".vxa".
        gVortexa->cacheEffectUngracefully(assetFileName);
    }
    for (const DynamicString& effect : ammo.effectNames) {
        cacheEffect(effect);
    }
    cacheEffect(effects.effectName);
    for (int i = 0; i < weaponModes.n(); ++i) {
        sWeaponModeDefinition& mode = weaponModes[i];
        cacheEffect(mode.effectNames[0]);
        cacheEffect(mode.effectNames[1]);
        for (sWeaponModeDefinition::sSound& modeSound : mode.sounds) {
            cacheSound(modeSound.handle, modeSound.name);
        }
    }
    cacheSound(sound, soundName);
}

// Runs for cached and uncached items alike. An item that was never cached still has kind None, so
// it skips both model branches and only has its sound handles released and its mark cleared.
void sItemDefinition::UnCache()
{
    if (assetKind == eAssetKind_Model) {
        CModelCache::removeReference(model);
        // The null pointer keeps the destructor or a later CacheItemDefinition from giving the
        // same reference back twice.
        model = nullptr;
    } else if (assetKind == eAssetKind_SkinnedModel) {
        CDeformableModelCache::removeReference(skinnedModel, true);
        skinnedModel = nullptr;
    }
    sound.release();
    for (int i = 0; i < weaponModes.n(); ++i) {
        for (sWeaponModeDefinition::sSound& modeSound : weaponModes[i].sounds) {
            modeSound.handle.release();
        }
    }
    markedForCaching = false;
}

// The functor only stores the pointer here. It is built before m_Items, so it must not look into
// the map until Fill is called.
cItemDatabase::cItemDatabase() : m_TextureArrayFunctor(this) {}

cItemDatabase::~cItemDatabase()
{
    for (auto& entry : m_Items) {
        delete entry.second;
    }
}

// A file with a count of zero gives false and leaves the map empty, so the next call opens the
// file again. The memory stream belongs to this method and is deleted once the last record is
// read.
bool cItemDatabase::loadDatabase()
{
    if (!m_Items.empty()) {
        return true;
    }
    CInStreamMemory* const contents = cDatabaseFieldReader::OpenFile(
        kItemDirectory, kItemDatabaseFile,
        "Can't open binary ItemDatabase.xdb!\ndata\\ItemDefinitions\\ItemDatabase.xdb is not on the disc or cannot be "
        "read: a disc's items step (dbtool items) builds it\n");
    const int count = cDatabaseFieldReader(*contents, kItemDatabaseFile).ReadRecordCount(kMinimumItemBytes);
    for (int i = 0; i < count; ++i) {
        LoadItemFromStream(*contents, kItemDatabaseFile, "");
    }
    delete contents;
    return !m_Items.empty();
}

// Builds the definition completely before it enters the map. The result is true for a duplicate as
// well, so it does not tell whether the item was kept.
bool cItemDatabase::LoadItemFromStream(CInStream& stream, const char* fileName, const char* /*name*/)
{
    cDatabaseFieldReader reader(stream, fileName);
    // Zero differs from kVersion, so a read that left the variable untouched would end in the
    // fatal stop below.
    s32 version = 0;
    reader.ReadInt(version);
    reader.RequireWholeRecord();
    if (version != kVersion) {
        // A byte changed on the disc reads as a version too: the player must learn which file it was.
        GTFO("Old version of item file %s:  %d.  %s\\%s is damaged, or was built for another version of the game: "
             "it holds a record of version %d, where the game reads %d; a disc's items step (dbtool items) builds "
             "it anew.\n",
             fileName, version, kItemDirectory, kItemDatabaseFile, version, kVersion);
    }
    sItemDefinition* const item = new sItemDefinition;
    if (item == nullptr) {
        GTFO("Out of memory");
    }
    u32 hash = 0;
    reader.ReadUInt(hash);
    const tItemID id = tItemID::fromHash(hash);
    // Exactly large enough: "item 0x" takes 7 characters, the hash 8 and the NUL 1. The record
    // holds a hash instead of a name, so hash 0x1A2B is labelled "item 0x00001A2B".
    char recordName[16];
    std::__kvo_sprintf(recordName, "item 0x%08X", hash);
    reader.SetRecordName(recordName);

    reader.ReadString(item->assetFileName);
    reader.ReadBool(item->flag);
    reader.ReadString(item->iconName);
    int count = reader.ReadCount("prerequisite", kMinimumPrerequisiteBytes);
    for (int i = 0; i < count; ++i) {
        DynamicString prerequisiteName;
        // The reference points into the array, so it must not be kept past the next add, which may
        // move the entries.
        sItemDefinition::sPreRequisiteInfo& prerequisite = item->prerequisites.add();
        reader.ReadString(prerequisiteName);
        reader.ReadString(prerequisite.text);
        prerequisite.id = tItemID(prerequisiteName);
    }
    reader.ReadUInt(item->storedWord);
    reader.ReadString(item->storedText);
    reader.ReadFloat(item->storedValue2);

    // The file holds at most the two modes the item keeps, whatever its count says.
    s32 modes = 0;
    reader.ReadInt(modes);
    for (int i = 0; i < modes && i < item->weaponModes.n(); ++i) {
        readWeaponMode(reader, item->weaponModes[i]);
    }

    reader.ReadFloat(item->ammo.value);
    reader.ReadInt(item->ammo.damageType);
    for (float& value : item->ammo.values) {
        reader.ReadFloat(value);
    }
    for (DynamicString& effect : item->ammo.effectNames) {
        reader.ReadString(effect);
    }
    // The record keeps the decal type before the float that comes first in the file.
    reader.ReadFloat(item->ammo.decalValue);
    reader.ReadInt(item->ammo.decalType);
    reader.ReadInt(item->ammo.gaugeType);
    reader.ReadFloat(item->storedValue);
    reader.ReadFloat(item->storedValue3);
    reader.ReadString(item->effects.effectName);
    reader.ReadString(item->effects.secondName);
    reader.ReadBool(item->storedFlags[0]);
    reader.ReadBool(item->storedFlags[1]);

    // One count sizes both arrays, so entry i of vectorsA always belongs to entry i of vectorsB.
    count = reader.ReadCount("vector pair", kMinimumVectorPairBytes);
    item->vectorsA.n(count);
    item->vectorsB.n(count);
    for (int i = 0; i < count; ++i) {
        CVector a(0.0f, 0.0f, 0.0f);
        CVector b(0.0f, 0.0f, 0.0f);
        readVector(reader, a);
        readVector(reader, b);
        // Caps the first vector at unit length and leaves shorter ones as they are: (3, 0, 4) has
        // length 5 and becomes (0.6, 0, 0.8), while (0.5, 0, 0) stays. A zero vector never reaches
        // the division.
        if (a.lengthSq() > 1.0f) {
            const float length = a.length();
            a = CVector(a.x / length, a.y / length, a.z / length);
        }
        item->vectorsA[i] = a;
        item->vectorsB[i] = b;
    }
    readVector(reader, item->storedVector);
    reader.ReadFloat(item->storedAngles.pitch);
    reader.ReadFloat(item->storedAngles.heading);
    reader.ReadFloat(item->storedAngles.bank);
    for (float& value : item->storedValues) {
        reader.ReadFloat(value);
    }
    reader.ReadInt(item->storedInt);
    reader.ReadString(item->soundName);
    reader.ReadBool(item->alwaysCache);
    reader.RequireWholeRecord();

    // Taken before the insertion, so indices run from 0 without gaps. If the second of three
    // records repeats the first, it gets index 1 and is deleted, and the third then gets index 1
    // too. Fill relies on this to stay within its array.
    item->index = static_cast<s32>(m_Items.size());
    if (!m_Items.emplace(id, item).second) {
        delete item;
    }
    return true;
}

// Sets a flag and loads nothing; the assets arrive with the next CacheItemDatabase. The empty item
// is looked up only after the id itself was not found.
void cItemDatabase::MarkForCaching(const tItemID& id)
{
    const auto found = m_Items.find(id);
    if (found != m_Items.end()) {
        found->second->markedForCaching = true;
        return;
    }
    if (m_Items.find(gk_EmptyItemDefinitionID) == m_Items.end()) {
        GTFO("empty.idt is missing from the test/data/ItemDefinitions folder");
    }
}

// strnlen stops after kMaxItemNameLength characters even if no NUL has come, and the string copy
// supplies the terminator that tItemID needs. A name of 600 characters is hashed by its first 511.
tItemID cItemDatabase::ItemIDFromName(const char* name)
{
    const size_t length = strnlen(name, kMaxItemNameLength);
    return tItemID(std::string(name, length).c_str());
}

void cItemDatabase::CacheItemDatabase()
{
    for (auto& entry : m_Items) {
        if (entry.second->markedForCaching || entry.second->alwaysCache) {
            entry.second->CacheItemDefinition();
        }
    }
}

void cItemDatabase::UnCacheItemDatabase()
{
    for (auto& entry : m_Items) {
        entry.second->UnCache();
    }
}

const sItemDefinition* cItemDatabase::GetItemDefinition(const tItemID& id) const
{
    const auto found = m_Items.find(id);
    return found != m_Items.end() ? found->second : nullptr;
}

// The array is sized to the item count and written by index rather than in map order, which
// follows the ids. An item without an icon gets a null entry, so the frames of the others do not
// move.
void cItemDatabase::sItemTextureArrayFunctor::Fill(Array<textureStruct*>& textures) const
{
    textures.n(database->GetItemCount());
    for (const auto& entry : database->m_Items) {
        const sItemDefinition* const item = entry.second;
        textures[item->index] =
            item->iconName.isEmpty() ? nullptr : allocTextureStruct(FastString("ui\\") + item->iconName);
    }
}

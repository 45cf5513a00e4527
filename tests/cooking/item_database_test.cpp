// The item database read from files written by the tools' writer, and the caching of item assets
// through the model, skinned-model and effect caches.
#include "anim/deformable_model_cache.h"
#include "cooking/progress/item_database.h"
#include "effects/vortexa.h"
#include "foundation/memory/scratch_memory.h"
#include "render/model_cache.h"
#include "render/texture_struct.h"
#include "tools/lib/anim/bfm_writer.h"
#include "tools/lib/databases/database_writers.h"
#include "tools/lib/model/smb_writer.h"

#include "tests/support/disc_folder.h"
#include "tools/lib/effect/effect_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Path relative to the temporary disc folder. The tests write a new file here before a load,
// replacing the earlier one.
const char* const kFilePath = "data/ItemDefinitions/ItemDatabase.xdb";

// Builds a description with just a name and an optional asset; the other fields keep the defaults
// of SItemDesc. With the default empty asset name the item refers to no model, skinned model or
// effect file as its asset.
SItemDesc item(const std::string& name, const std::string& asset = "")
{
    SItemDesc desc;
    desc.name = name;
    desc.assetFileName = asset;
    return desc;
}

class ItemDatabaseTest : public testing::Test {
protected:
    // InitSDM comes before the first use of gVortexa, and the scratch stack is ready before a test
    // can cache the skinned chef. Items name their assets by source extension (.smf, .dfm, .vxa),
    // while the files laid down here carry the built ones (.smb, .bfm, .vxb), so a successful
    // caching also shows that the extension is mapped.
    void SetUp() override
    {
        ASSERT_TRUE(CVortexa::InitSDM());
        gVortexa->init();
        // Skeletons are read through the scratch stack.
        initScratchMemory();
        folder.write("models/knife.smb", buildModelFile(SModelDesc()));
        SBfmDesc chef;
        chef.lodCount = 0;
        // The skinned file names its skeleton as .skl, and the file written for it below is
        // chef.skb. Both must be there for an item with chef.dfm to be cached.
        chef.skeletonName = "chef.skl";
        folder.write("skeletal/chef.bfm", buildBfmFile(chef));
        folder.write("skeletal/chef.skb", buildSkeletonFile(twoBoneSkeleton()));
        for (const char* effect : {"sparks", "smoke", "steam", "glow", "swish", "trail", "bubbles"}) {
            folder.write(std::string("fx/") + effect + ".vxb", buildEffectFile(SEffectFileDesc{}));
        }
    }

    // The database goes first because its destructor releases the models it still holds, which
    // needs the caches and managers to be alive. A test that has deleted the database itself sets
    // the pointer to null, and the delete here then does nothing.
    void TearDown() override
    {
        delete database;
        killScratchMemory();
        CVortexa::ClearSDM();
    }

    // Writes the items as the database file and loads it, checking the result against expected. A
    // database that has loaded once does not read the file again, so a test gets one effective
    // load from the fixture's database.
    cItemDatabase& load(const std::vector<SItemDesc>& items, bool expected = true)
    {
        folder.write(kFilePath, buildItemDatabaseFile(items));
        EXPECT_EQ(database->loadDatabase(), expected);
        return *database;
    }

    // For items known to be loaded. Where a name is expected to be absent, the tests ask
    // GetItemDefinition directly and compare with null.
    const sItemDefinition& definition(const char* name)
    {
        const sItemDefinition* const found = database->GetItemDefinition(tItemID(name));
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }

    // The lookup does not load anything: "bubbles" has a file on the disc, yet it is expected to
    // give null while no marked item uses it.
    static bool effectCached(const char* name) { return gVortexa->getEffect(name) != nullptr; }

    TempDiscFolder folder;
    cItemDatabase* database = new cItemDatabase;
};

}  // namespace

TEST_F(ItemDatabaseTest, LoadsOnceAndNumbersItemsInFileOrder)
{
    SItemDesc knife = item("Knife", "knife.smf");
    knife.iconName = "icon_knife";
    knife.prerequisites = {{"Board", "needs a board"}};
    knife.decalValue = 2.5f;
    knife.decalType = 7;
    knife.alwaysCache = true;
    // Differs from "Knife" in case alone. Item ids ignore case, so this record is a duplicate, and
    // its other asset name shows which of the two was kept.
    SItemDesc second = item("KNIFE", "other.smf");
    load({knife, item("Spoon"), second, item("Pot")});
    // Four records are written and the third is dropped, which leaves knife 0, spoon 1 and pot 2.
    // The index counts kept items, not records in the file.
    EXPECT_EQ(database->GetItemCount(), 3) << "of two items with one id the first stays";
    EXPECT_STREQ(definition("knife").assetFileName, "knife.smf");
    EXPECT_EQ(definition("knife").index, 0);
    EXPECT_EQ(definition("spoon").index, 1);
    EXPECT_EQ(definition("pot").index, 2) << "no gap where the duplicate was dropped";
    ASSERT_EQ(definition("knife").prerequisites.n(), 1);
    // The prerequisite is kept as an item id, not as its name, and no item called Board has to
    // exist in the file.
    EXPECT_EQ(definition("knife").prerequisites[0].id, tItemID("board"));
    EXPECT_STREQ(definition("knife").prerequisites[0].text, "needs a board");
    EXPECT_EQ(definition("knife").ammo.decalType, 7);
    EXPECT_EQ(definition("knife").ammo.decalValue, 2.5f);
    EXPECT_TRUE(definition("knife").alwaysCache);
    EXPECT_FALSE(definition("knife").markedForCaching);

    // The file now holds a different item, but the second load returns true without reading it, so
    // "bowl" stays unknown.
    folder.write(kFilePath, buildItemDatabaseFile({item("Bowl")}));
    EXPECT_TRUE(database->loadDatabase());
    EXPECT_EQ(database->GetItemDefinition(tItemID("bowl")), nullptr);
}

TEST_F(ItemDatabaseTest, WeaponModesAndVectors)
{
    SItemDesc none = item("None");
    // A field that comes after the weapon modes in the record. It reads back correctly only if a
    // record with no modes is stepped over by the right number of bytes.
    none.soundName = "after";
    SItemDesc three = item("Three");
    // A count above two is read as two: only two modes follow it.
    three.weaponModes.resize(2);
    // Overrides the count written to the file, while the two entries of weaponModes are what
    // actually follows it.
    three.weaponModeCount = 3;
    three.weaponModes[0].damageType = 11;
    three.weaponModes[1].effectNames[0] = "trail";
    three.soundName = "whoosh";
    three.alwaysCache = true;
    SItemDesc vectors = item("Vectors");
    // The first pair has length 5, since 9 + 16 = 25, so its A vector becomes (0.6, 0, 0.8). The
    // second A vector has length 0.5 and is expected back unchanged: a vector shorter than one is
    // not stretched to unit length here.
    vectors.vectorPairs = {{{3.0f, 0.0f, 4.0f}, {3.0f, 0.0f, 4.0f}}, {{0.5f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}}};
    load({none, three, vectors});

    // An item without weapon modes still has two, filled with these preset values.
    for (int i = 0; i < 2; ++i) {
        const sWeaponModeDefinition& preset = definition("none").weaponModes[i];
        EXPECT_EQ(preset.damageType, 100);
        EXPECT_EQ(preset.attackType, 1);
        EXPECT_EQ(preset.attackValues[0], 1.0f);
        EXPECT_EQ(preset.count, 1);
        EXPECT_TRUE(preset.effectNames[0].isEmpty());
    }
    EXPECT_STREQ(definition("none").soundName, "after");
    EXPECT_EQ(definition("three").weaponModes.n(), 2);
    EXPECT_EQ(definition("three").weaponModes[0].damageType, 11);
    EXPECT_STREQ(definition("three").weaponModes[1].effectNames[0], "trail");
    EXPECT_STREQ(definition("three").soundName, "whoosh") << "the fields after the two modes stay in step";
    EXPECT_TRUE(definition("three").alwaysCache);

    const sItemDefinition& pairs = definition("vectors");
    ASSERT_EQ(pairs.vectorsA.n(), 2);
    EXPECT_FLOAT_EQ(pairs.vectorsA[0].x, 0.6f);
    EXPECT_FLOAT_EQ(pairs.vectorsA[0].z, 0.8f);
    EXPECT_EQ(pairs.vectorsB[0].x, 3.0f) << "only vector A is normalised";
    EXPECT_EQ(pairs.vectorsA[1].x, 0.5f);
    EXPECT_EQ(pairs.storedVector.y, 1.0f);
    EXPECT_EQ(pairs.storedValues[1], 1.0f);
}

TEST_F(ItemDatabaseTest, AFileCutShortIsAFatalStopNamingFileAndRecord)
{
    SItemDesc knife = item("Knife", "knife.smf");
    knife.ammoDamageType = 5;
    const std::string whole = buildItemDatabaseFile({knife});
    // Inside the ammo damage type, after the weapon mode count; inside the second item's version.
    const size_t damageType = 4 + 4 + 4 + 10 + 4 + 1 + 4 + 4 + 1 + 4 + 4 + 4;
    // The terms above add up to 48, with 10 for "knife.smf" and its terminator, so this cut keeps
    // 49 bytes and leaves one byte of the damage type. The id has been read by then, which lets
    // the message name the record.
    folder.write(kFilePath, whole.substr(0, damageType + 1));
    EXPECT_DEATH(database->loadDatabase(),
                 "ItemDatabase.xdb, record \"item 0x[0-9A-F]+\": the file ends inside the record \\(it is cut short\\)");
    const std::string two = buildItemDatabaseFile({knife, item("Spoon")});
    // The first item is complete and two bytes of the second follow. The cut comes before an id,
    // so the expected message names the file alone.
    folder.write(kFilePath, two.substr(0, whole.size() + 2));
    EXPECT_DEATH(database->loadDatabase(), "ItemDatabase.xdb: the file ends inside a record");
    // EXPECT_DEATH runs its statement in a child process, so the database in this process is still
    // unloaded and can read the whole file now.
    folder.write(kFilePath, whole);
    EXPECT_TRUE(database->loadDatabase());
}

TEST_F(ItemDatabaseTest, MarkingByNameAndCachingByExtension)
{
    // The mixed-case extension must still be recognised as a model, and the name must lead to the
    // same cache entry as the lower-case "knife.smf" of the long-named item.
    SItemDesc knife = item("Kitchen Knife", "Knife.SMF");
    knife.ammoEffectNames[0] = "sparks";
    knife.effectName = "smoke";
    knife.soundName = "clang";
    SItemDesc chef = item("Chef", "chef.dfm");
    SItemDesc steam = item("Steam", "STEAM.Vxa");
    // An asset name without a known extension gives the kind None, but the item's own effect and
    // those of its weapon mode must still be cached.
    SItemDesc plain = item("Plain", "spatula");
    plain.effectName = "glow";
    plain.weaponModes.resize(1);
    plain.weaponModes[0].effectNames[1] = "swish";
    plain.weaponModes[0].soundNames[2] = "swoosh";
    SItemDesc unmarked = item("Unmarked");
    unmarked.effectName = "bubbles";
    // The item is stored under the first 511 characters, and marking uses all 600. The two ids
    // agree only because ItemIDFromName cuts the name first.
    const std::string longName(600, 'x');
    SItemDesc longItem = item(longName.substr(0, 511), "knife.smf");
    // The item called "empty" has to be present: marking an unknown id is a fatal stop without it.
    load({knife, chef, steam, plain, unmarked, longItem, item("empty")});

    for (const char* name : {"KITCHEN knife", "chef", "Steam", "pLAIN"}) {
        database->MarkForCaching(cItemDatabase::ItemIDFromName(name));
    }
    database->MarkForCaching(cItemDatabase::ItemIDFromName(longName.c_str()));
    database->MarkForCaching(tItemID("no such item")) /* ignored while the empty item exists */;
    EXPECT_TRUE(definition("kitchen knife").markedForCaching);
    EXPECT_TRUE(definition(longName.substr(0, 511).c_str()).markedForCaching) << "names are cut to 511 characters";

    database->CacheItemDatabase();
    const sItemDefinition& cachedKnife = definition("kitchen knife");
    EXPECT_EQ(cachedKnife.assetKind, sItemDefinition::eAssetKind_Model);
    ASSERT_NE(cachedKnife.model, nullptr);
    EXPECT_EQ(cachedKnife.model, definition(longName.substr(0, 511).c_str()).model) << "one cached model, shared";
    EXPECT_EQ(cachedKnife.model->getReferenceCount(), 2);
    EXPECT_TRUE(cachedKnife.sound);
    EXPECT_EQ(definition("chef").assetKind, sItemDefinition::eAssetKind_SkinnedModel);
    ASSERT_NE(definition("chef").skinnedModel, nullptr);
    EXPECT_EQ(definition("steam").assetKind, sItemDefinition::eAssetKind_Effect);
    EXPECT_EQ(definition("plain").assetKind, sItemDefinition::eAssetKind_None);
    EXPECT_EQ(definition("plain").model, nullptr);
    // One effect for each route into the cache: ammo effect, item effect, the asset itself, item
    // effect beside an unknown asset, and weapon mode effect.
    for (const char* effect : {"sparks", "smoke", "steam", "glow", "swish"}) {
        EXPECT_TRUE(effectCached(effect)) << effect;
    }
    EXPECT_FALSE(effectCached("bubbles")) << "an unmarked item caches nothing";
    EXPECT_TRUE(definition("plain").weaponModes[0].sounds[2].handle);

    // Marked in a second level without an uncache between: still one reference each.
    database->CacheItemDatabase();
    EXPECT_EQ(definition("kitchen knife").model->getReferenceCount(), 2);
    // One entry in use although two items hold it; the count of two above is references, not
    // models.
    EXPECT_EQ(CModelCache::getUsedCount(), 1);
    EXPECT_EQ(static_cast<CDeformableModelCacheEntry*>(definition("chef").skinnedModel)->getReferenceCount(), 1);

    // Both holders of the shared knife model must let go for the used count to reach zero. Marks
    // are cleared as well, so marked items have to be marked again before the next caching.
    database->UnCacheItemDatabase();
    EXPECT_EQ(CModelCache::getUsedCount(), 0);
    EXPECT_EQ(CDeformableModelCache::getUsedCount(), 0);
    EXPECT_EQ(definition("kitchen knife").model, nullptr);
    EXPECT_EQ(definition("kitchen knife").assetKind, sItemDefinition::eAssetKind_Model) << "the kind stays";
    EXPECT_FALSE(definition("kitchen knife").markedForCaching);
    EXPECT_FALSE(definition("kitchen knife").sound);
    EXPECT_FALSE(definition("plain").weaponModes[0].sounds[2].handle);
}

TEST_F(ItemDatabaseTest, DestructionReleasesTheModels)
{
    SItemDesc knife = item("Knife", "knife.smf");
    // Items with this flag are cached without a call to MarkForCaching.
    knife.alwaysCache = true;
    SItemDesc chef = item("Chef", "chef.dfm");
    chef.alwaysCache = true;
    load({knife, chef});
    database->CacheItemDatabase();
    EXPECT_EQ(CModelCache::getUsedCount(), 1);
    EXPECT_EQ(CDeformableModelCache::getUsedCount(), 1);
    delete database;
    // Keeps TearDown from deleting the database a second time.
    database = nullptr;
    EXPECT_EQ(CModelCache::getUsedCount(), 0);
    EXPECT_EQ(CDeformableModelCache::getUsedCount(), 0);
}

TEST_F(ItemDatabaseTest, IconTexturesByItemIndex)
{
    SItemDesc knife = item("Knife");
    knife.iconName = "icon_knife";
    SItemDesc spoon = item("Spoon");
    spoon.iconName = "icon_spoon";
    // Pot has no icon and sits between two items that do. Its slot must be null rather than left
    // out, or the spoon's texture would move from 2 to 1 and no longer match its item index.
    load({knife, item("Pot"), spoon});
    Array<textureStruct*> textures;
    database->GetTextureArrayFunctor().Fill(textures);
    ASSERT_EQ(textures.n(), 3);
    ASSERT_NE(textures[0], nullptr);
    EXPECT_STREQ(textures[0]->name, "ui\\icon_knife");
    EXPECT_EQ(textures[1], nullptr);
    EXPECT_STREQ(textures[2]->name, "ui\\icon_spoon");
}

using ItemDatabaseDeathTest = ItemDatabaseTest;

TEST_F(ItemDatabaseDeathTest, BadFilesAndMissingAssetsStopWithTheirMessages)
{
    // The stops say which file and what builds it: a disc of one's own is built by disctool, not packed as archives.
    EXPECT_DEATH(database->loadDatabase(), "Can't open binary ItemDatabase.xdb!\ndata.ItemDefinitions.ItemDatabase.xdb "
                                           "is not on the disc or cannot be read: a disc's items step \\(dbtool "
                                           "items\\) builds it\n");

    SItemDesc old = item("Knife");
    old.version = 25;
    folder.write(kFilePath, buildItemDatabaseFile({old}));
    EXPECT_DEATH(database->loadDatabase(),
                 "Old version of item file ItemDatabase.xdb:  25.  data.ItemDefinitions.ItemDatabase.xdb is damaged, or "
                 "was built for another version of the game: it holds a record of version 25, where the game reads 26; "
                 "a disc's items step \\(dbtool items\\) builds it anew.\n");

    SItemDesc huge = item("Knife");
    // Only the count is changed and no pairs are written. 0x7FFFFFFF is the 2147483647 in the
    // message, which the loader must reject by comparing it with the bytes left in the file.
    huge.vectorPairCount = 0x7FFFFFFF;
    folder.write(kFilePath, buildItemDatabaseFile({huge}));
    EXPECT_DEATH(database->loadDatabase(), "ItemDatabase.xdb, record \"item 0x[0-9A-F]{8}\": vector pair count 2147483647 "
                                           "cannot fit in the [0-9]+ bytes left");

    SItemDesc missing = item("Ghost", "ghost.SMF");
    missing.alwaysCache = true;
    SItemDesc missingSkinned = item("Phantom", "phantom.dfm");
    missingSkinned.alwaysCache = true;
    for (const SItemDesc& desc : {missing, missingSkinned}) {
        // A new database for each item, because one that has loaded would not read the second
        // file.
        cItemDatabase fresh;
        folder.write(kFilePath, buildItemDatabaseFile({desc}));
        ASSERT_TRUE(fresh.loadDatabase());
        EXPECT_DEATH(fresh.CacheItemDatabase(),
                     "An idt file is trying to load a model that does not exist: " + desc.assetFileName);
    }
}

TEST_F(ItemDatabaseDeathTest, EmptyFileGivesFalseAndMarkingStops)
{
    // A file with no items loads as false, and the database stays usable with a count of zero. It
    // therefore has no "empty" item to fall back on, which is what makes the marking below stop.
    load({}, false);
    EXPECT_EQ(database->GetItemCount(), 0);
    EXPECT_DEATH(database->MarkForCaching(tItemID("knife")),
                 "empty.idt is missing from the test/data/ItemDefinitions folder");
}

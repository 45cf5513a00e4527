// Character definitions and their variants: loading by name and from packages, the full manager, the
// animation table, picking variants, applying them to a model instance with their parts, materials and
// rules, and refusing wrong versions and corrupt counts.
#include "anim/character_info.h"
#include "anim/character_info_manager.h"
#include "anim/deformable_model_cache.h"
#include "anim/deformable_model_instance.h"
#include "anim/skeletal_system.h"
#include "foundation/core/console_os.h"
#include "foundation/math/math_utils.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/str_list.h"
#include "tests/render/render_fixture.h"
#include "tools/lib/anim/bfm_writer.h"
#include "tools/lib/anim/cib_writer.h"
#include "tools/lib/archives/package_writer.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// Appends "walk" and then "idle" after whatever twoBoneSkeleton already holds. The order matters:
// the animation table test expects walk at index 1 and idle at index 2.
SSkeletonDesc rig()
{
    SSkeletonDesc desc = twoBoneSkeleton();
    for (const char* name : {"walk", "idle"}) {
        SAnimationRecordDesc record;
        record.name = name;
        record.fileName = std::string(name) + ".anm";
        desc.animations.push_back(record);
    }
    return desc;
}

// The writer's quad with its material named "skin" and the parts given, alternately on the root and the arm.
SBfmDesc model(std::vector<const char*> partNames)
{
    // 0xFFFFFFFF goes to skinnedQuad, whose own parts and material are then replaced, so part
    // numbers in the tests depend on partNames alone.
    SBfmDesc desc = skinnedQuad(0xFFFFFFFF);
    desc.materials = {buildMaterialNameRecord("skin")};
    desc.parts.clear();
    for (size_t i = 0; i < partNames.size(); ++i) {
        desc.parts.push_back({partNames[i], static_cast<s32>(i % 2), {-1, 0, -0.1f, 1, 2, 0.1f}});
    }
    return desc;
}

// Builds one part per flag, named part0, part1 and so on. The tests expect flag 2 to show a part
// and flag 0 to hide it. The model's parts have other names (head, hat, cap, tie), so applying a
// variant has to pair parts by position.
SCibVariantDesc variant(const char* name, std::vector<s32> flags, const char* modelName = "quad")
{
    SCibVariantDesc v;
    v.modelName = modelName;
    v.variantName = name;
    for (size_t i = 0; i < flags.size(); ++i) {
        SCibPartDesc part;
        part.flags = flags[i];
        part.name = "part" + std::to_string(i);
        v.parts.push_back(part);
    }
    return v;
}

SCibDesc definition(const char* name, std::vector<SCibVariantDesc> variants)
{
    SCibDesc info;
    info.name = name;
    info.variants = std::move(variants);
    return info;
}

// Calls a package handler the way a package would, over a memory stream. The stream is handed the
// string's own buffer, so bytes must live until the handler returns; a temporary passed in the
// call does.
void feed(void (*handler)(int, const char*, CInStream&), const char* name, const std::string& bytes)
{
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    handler(0, name, in);
}

}  // namespace

class CharacterInfoTest : public RenderTest {
protected:
    void SetUp() override
    {
        // The base fixture comes up first and goes down last in TearDown, because the textures,
        // materials and folder used below come from it.
        RenderTest::SetUp();
        initScratchMemory();
        writeTexture("green.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFF00FF00u));
        for (const char* name : {"skin", "leaf", "scar"}) {
            SMaterialDesc material;
            // Making one side a std::string compares the text; two plain char pointers would
            // compare addresses.
            material.diffuse[0] = name == std::string("leaf") ? "green" : "white";
            material.flags = CMaterialGen2::kFlagUnlit;
            writeMaterial(name, material);
        }
        startMaterialCache();
        initSkeletalSystem();
        folder.write("skeletal/rig.skb", buildSkeletonFile(rig()));
        // Four parts, which is why the part strings in the tests have four digits.
        folder.write("skeletal/quad.bfm", buildBfmFile(model({"head", "hat", "cap", "tie"})));
    }

    void TearDown() override
    {
        // The instance is a member and is destroyed after TearDown, when the systems below are
        // already gone. Dropping its model here keeps it from holding on to one past their
        // shutdown.
        instance.setModelPtr(nullptr);
        CCharacterInfoManager::reset();
        killSkeletalSystem();
        CMaterialCache::kill();
        killScratchMemory();
        RenderTest::TearDown();
    }

    // Takes the name without an extension. Writing the same name again replaces the file, which
    // the refusal test relies on for its run of bad definitions.
    void writeInfo(const std::string& name, const SCibDesc& info)
    {
        folder.write("data/" + name + ".cib", buildCibFile(info));
    }

    // An empty animations list passes a count of 0, which asks for the definition without touching
    // its animation table. The error text is copied into why even on success, because the local
    // string dies on return.
    CCharacterInfo* get(const char* name, std::vector<const char*> animations = {}, std::string* why = nullptr)
    {
        DynamicString error;
        CStrList dependencies;
        CCharacterInfo* const info = CCharacterInfoManager::getCharacterInfo(
            name, animations.data(), static_cast<int>(animations.size()), error, dependencies);
        if (why != nullptr) {
            *why = static_cast<const char*>(error);
        }
        return info;
    }

    // A failed ASSERT_TRUE leaves this helper but not the test that called it, so the test would
    // go on with a model that was not cached.
    void bind(const char* name)
    {
        instance.setModelName(name);
        DynamicString error;
        CStrList dependencies;
        ASSERT_TRUE(instance.cache(error, dependencies)) << static_cast<const char*>(error);
    }

    // Folds the result and the error text into one string, so a test can compare against either
    // "applied" or the exact message.
    std::string apply(const CCharacterInfoVariant* v)
    {
        DynamicString error;
        const bool applied = CCharacterInfo::setupVariantModelInstance(v, &instance, error);
        return applied ? std::string("applied") : std::string(static_cast<const char*>(error));
    }

    // Writes one digit per part in part order: "1010" means parts 0 and 2 show and parts 1 and 3
    // are hidden.
    std::string shownParts() const
    {
        std::string shown;
        for (int i = 0; i < instance.getPartCount(); ++i) {
            shown += instance.getPartStatus(i) ? '1' : '0';
        }
        return shown;
    }

    // Slot 0 is enough, since the test model has the single material "skin".
    std::string paletteName() const
    {
        return static_cast<const char*>(instance.getMaterialPalette()[0]->getDisplayName());
    }

    CDeformableModelInstance instance;
};

TEST_F(CharacterInfoTest, ACitNameOpensItsCibOnceAndEachRequestRebuildsTheAnimationTable)
{
    writeInfo("chef", definition("chef.cit", {variant("plain", {2})}));
    std::string why;
    // The table keeps one slot per requested name. The rig has no "jump", so slot 1 holds -1 and
    // the slots still line up with the request.
    CCharacterInfo* const chef = get("chef.cit", {"walk", "jump"}, &why);
    ASSERT_NE(chef, nullptr) << why;
    ASSERT_EQ(chef->getAnimationIndexCount(), 2);
    EXPECT_EQ(chef->getAnimationIndex(0), 1);
    EXPECT_EQ(chef->getAnimationIndex(1), -1);
    EXPECT_EQ(CDeformableModelCache::find("quad"), nullptr) << "the table's model leaves the cache again";

    // The name matches without regard to case and gives back the same object. Its table is
    // replaced, not extended: two slots become one.
    EXPECT_EQ(get("CHEF.CIT", {"idle"}), chef);
    ASSERT_EQ(chef->getAnimationIndexCount(), 1);
    EXPECT_EQ(chef->getAnimationIndex(0), 2);
    EXPECT_EQ(get("chef.cit"), chef);
    EXPECT_EQ(chef->getAnimationIndexCount(), 1) << "a request without names keeps the table";
    EXPECT_EQ(CCharacterInfoManager::getCount(), 1);

    EXPECT_EQ(get("ghost.cit", {}, &why), nullptr);
    // The message names the .cib file, although the caller asked for a .cit.
    EXPECT_EQ(why, "Can't open ghost.cib");

    // A table that cannot be built returns null but leaves the definition listed, without a table.
    writeInfo("lost", definition("lost.cit", {variant("plain", {2}, "nomodel")}));
    EXPECT_EQ(get("lost.cit", {"walk"}, &why), nullptr);
    EXPECT_EQ(why, "Can't open file 'nomodel.bfm'");
    CCharacterInfo* const lost = CCharacterInfoManager::find("lost.cit");
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->getAnimationIndexCount(), 0);
    // Without animation names no table is built, so the missing model no longer makes the request
    // fail.
    EXPECT_EQ(get("lost.cit"), lost);
    writeInfo("empty", definition("empty.cit", {}));
    EXPECT_EQ(get("empty.cit", {"walk"}, &why), nullptr);
    EXPECT_EQ(why, "No variations present");
    // The three are chef, lost and empty. The ghost request failed on opening its file and added
    // no entry.
    EXPECT_EQ(CCharacterInfoManager::getCount(), 3);

    CCharacterInfoManager::reset();
    EXPECT_EQ(CCharacterInfoManager::getCount(), 0);
    EXPECT_EQ(CCharacterInfoManager::find("chef.cit"), nullptr);
}

TEST_F(CharacterInfoTest, VariantsArePickedByNameIndexOrAtRandomAndKeepTheirFields)
{
    SCibVariantDesc a = variant("Apron", {2, 0});
    // String 2 is the one getVoiceBone returns.
    a.strings[2] = "jaw";
    a.cloth = 3;
    // The list is filled to 32 entries so that the last two can be set: 30 is read through
    // getSoundName and 31 through getExtraSoundName.
    a.soundNames = std::vector<std::string>(32, "");
    a.soundNames[30] = "sizzle";
    a.soundNames[31] = "yelp";
    writeInfo("cook", definition("cook.cit", {a, variant("Bib", {2})}));
    CCharacterInfo* const cook = get("cook.cit");
    ASSERT_NE(cook, nullptr);
    ASSERT_EQ(cook->getVariantCount(), 2);
    CCharacterInfoVariant* const apron = cook->getVariant("apron");
    ASSERT_NE(apron, nullptr);
    EXPECT_STREQ(apron->getVoiceBone(), "jaw");
    EXPECT_EQ(apron->getClothValue(), 3);
    EXPECT_STREQ(apron->getSoundName(30), "sizzle");
    EXPECT_STREQ(apron->getExtraSoundName(), "yelp");
    EXPECT_EQ(cook->getVariant("BIB"), cook->getVariant(1));
    EXPECT_EQ(cook->getVariant("Coat"), nullptr);
    EXPECT_EQ(cook->getVariant(2), nullptr);

    // Forty rounds of two picks give 80 draws. If both variants are equally likely, missing one of
    // them has a chance of about 2 in 2^80, so no seed is needed here.
    bool seen[2] = {false, false};
    for (int i = 0; i < 40; ++i) {
        for (CCharacterInfoVariant* picked : {cook->getVariant("Random"), cook->getVariant(-1)}) {
            ASSERT_TRUE(picked == cook->getVariant(0) || picked == cook->getVariant(1));
            seen[picked == cook->getVariant(1) ? 1 : 0] = true;
        }
    }
    EXPECT_TRUE(seen[0] && seen[1]) << "random picks reach every variant";

    DynamicString error;
    // Part names also match in any case, and the result is the part's index: "PART1" finds part1
    // at 1.
    EXPECT_EQ(apron->getKeyPart("PART1", error), 1);
    EXPECT_EQ(apron->getKeyPart("sleeve", error), -1);
    EXPECT_STREQ(error, "Can't find key part sleeve in variant Apron");
    writeInfo("bare", definition("bare.cit", {variant("Nothing", {})}));
    EXPECT_EQ(get("bare.cit")->getVariant(0)->getKeyPart("head", error), -1);
    EXPECT_STREQ(error, "Variant Nothing has no parts!");
    writeInfo("none", definition("none.cit", {}));
    // A random pick from an empty definition must give null, as there is no index to draw.
    EXPECT_EQ(get("none.cit")->getVariant("random"), nullptr);
}

TEST_F(CharacterInfoTest, ApplyingAVariantSetsPartsSwapsMaterialsOrChangesNothing)
{
    SCibVariantDesc green = variant("green", {2, 0, 2, 0});
    // A pair holds the new material first and the model's material it replaces second. "SKIN" has
    // to match "skin" in any case, and the second pair's empty name must not undo the swap to
    // leaf.
    green.materials = {{"leaf", "SKIN"}, {"", "skin"}};
    green.decals = {{"scar", "face"}};
    // The exact opposite of green's flags, so applying it after green has to change all four
    // parts.
    SCibVariantDesc blank = variant("blank", {0, 2, 0, 2});
    blank.materials = {{"", "skin"}};
    // One flag for a model of four parts: part 0 is hidden, and parts 1 to 3 must keep what the
    // variant before it left.
    SCibVariantDesc shortList = variant("short", {0});
    writeInfo("cook", definition("cook.cit", {green, blank, shortList, variant("other", {0, 0}, "chair"),
                                              variant("bare", {})}));
    CCharacterInfo* const cook = get("cook.cit");
    ASSERT_NE(cook, nullptr);
    bind("quad");

    EXPECT_EQ(apply(cook->getVariant("green")), "applied");
    EXPECT_EQ(shownParts(), "1010");
    EXPECT_EQ(paletteName(), "leaf");
    EXPECT_STREQ(cook->getVariant("green")->getDecal(0).material->getDisplayName(), "scar");

    // What fails leaves the parts and palette as they were.
    EXPECT_EQ(apply(cook->getVariant("other")), "Model name mismatch quad - chair");
    EXPECT_EQ(apply(cook->getVariant("bare")), "No model or parts");
    DynamicString error;
    // A null variant and a null instance are both refused with false; the checks after them
    // confirm that the parts and palette did not move.
    EXPECT_FALSE(CCharacterInfo::setupVariantModelInstance(nullptr, &instance, error));
    EXPECT_FALSE(CCharacterInfo::setupVariantModelInstance(cook->getVariant(0), nullptr, error));
    EXPECT_EQ(shownParts(), "1010");
    EXPECT_EQ(paletteName(), "leaf");

    // An empty material name keeps the model's; a short part list sets only its parts.
    EXPECT_EQ(apply(cook->getVariant("blank")), "applied");
    EXPECT_EQ(shownParts(), "0101");
    // The palette is back to "skin" although green had put leaf there, so a swap does not carry
    // over into the next variant.
    EXPECT_EQ(paletteName(), "skin");
    EXPECT_EQ(apply(cook->getVariant("short")), "applied");
    EXPECT_EQ(shownParts(), "0101");
}

TEST_F(CharacterInfoTest, RulesChooseAndFollowPartsInOrder)
{
    SCibVariantDesc pick = variant("pick", {2, 2, 2, 2});
    SCibRuleDesc one;
    one.kind = 1;
    one.parts = {0, 1};
    SCibRuleDesc copy;
    copy.kind = 3;
    copy.parts = {2};
    copy.controllingPart = 0;
    SCibRuleDesc hide;
    hide.kind = 4;
    hide.parts = {3, -5};
    hide.controllingPart = 1;
    SCibRuleDesc unknown;
    unknown.kind = 9;
    unknown.parts = {0};
    // Order decides the outcome, since copy and hide read what one has just set. With part 0
    // chosen, part 2 shows and part 3 stays, giving 1011. With part 1 chosen, part 2 is hidden and
    // part 3 is hidden too, giving 0100. The unknown kind 9 comes last and must leave part 0
    // alone.
    pick.rules = {one, copy, hide, unknown};
    SCibVariantDesc maybe = variant("maybe", {2, 2, 2, 2});
    SCibRuleDesc draw;
    draw.kind = 2;
    draw.parts = {0, 1, 2};
    maybe.rules = {draw};
    SCibVariantDesc past = variant("past", {2, 2, 2, 2});
    // Starts as the kind 3 rule controlled by part 0, but targets part 7 of a model whose parts
    // end at 3.
    SCibRuleDesc beyond = copy;
    beyond.parts = {7};
    past.rules = {beyond};
    writeInfo("cook", definition("cook.cit", {pick, maybe, past}));
    CCharacterInfo* const cook = get("cook.cit");
    ASSERT_NE(cook, nullptr);
    bind("quad");

    // Kind 1 shows one of its parts; kind 3 then copies part 0 to part 2, and kind 4 hides part 3 when
    // part 1 shows (its negative index is ignored).
    const char* const expected[] = {"1011", "0100"};
    for (u32 seed = 1; seed <= 12; ++seed) {
        gRandomNumber = seed;
        const int chosen = iRand(0, 1);
        // Seeding again with the same value makes the rule draw the number just predicted. This
        // holds only while applying the variant makes that same draw, with the same range, before
        // any other.
        gRandomNumber = seed;
        ASSERT_EQ(apply(cook->getVariant("pick")), "applied");
        EXPECT_EQ(shownParts(), expected[chosen]) << "seed " << seed;
    }

    // Kind 2 may show none: a draw of 3 among three parts leaves them all hidden.
    bool drewNone = false;
    // Stops at the first seed that draws 3; the seeds before it check the draws that show a part.
    for (u32 seed = 1; seed <= 64 && !drewNone; ++seed) {
        gRandomNumber = seed;
        const int chosen = iRand(0, 3);
        gRandomNumber = seed;
        ASSERT_EQ(apply(cook->getVariant("maybe")), "applied");
        // Part 3 is outside the rule and stays shown, hence the final 1. A draw of 1 turns "0001"
        // into "0101".
        const std::string want = chosen == 3 ? "0001" : std::string("0001").replace(chosen, 1, "1");
        EXPECT_EQ(shownParts(), want) << "seed " << seed;
        drewNone = chosen == 3;
    }
    EXPECT_TRUE(drewNone);

    // A rule naming a part the model lacks is the model's bogus-part stop.
    EXPECT_DEATH(apply(cook->getVariant("past")), "CDeformableModel::setPartStatus - bogus part number 7 for model quad");
}

TEST_F(CharacterInfoTest, PackagesAddDefinitionsOnceAndTheSixtyFifthIsRefused)
{
    SPackageChunk plain;
    SPackageChunk zipped;
    std::string error;
    ASSERT_TRUE(buildCibChunk("plain.cit", definition("plain.cit", {variant("a", {2})}), false, plain, error));
    ASSERT_TRUE(buildCibChunk("zipped.cit", definition("zipped.cit", {variant("b", {2})}), true, zipped, error)) << error;
    EXPECT_EQ(plain.tag, "_cib");
    EXPECT_EQ(zipped.tag, "_cbz");
    feed(CCharacterInfoManager::packageHandler__cib, "plain.cit", plain.payload);
    feed(CCharacterInfoManager::packageHandler__cbz, "zipped.cit", zipped.payload);
    // The text is no valid definition and would stop the program if it were parsed. The name
    // differs from the loaded one only in case, so the entry is found first and the count stays at
    // 2.
    feed(CCharacterInfoManager::packageHandler__cib, "PLAIN.cit", "a loaded entry is never read");
    ASSERT_EQ(CCharacterInfoManager::getCount(), 2);
    ASSERT_NE(get("zipped.cit"), nullptr);
    EXPECT_STREQ(get("zipped.cit")->getVariant(0)->getVariantName(), "b");

    // Starts at 2 because the two packaged definitions already hold places; c2 to c63 fill the
    // remaining 62.
    for (int i = 2; i < CCharacterInfoManager::kMaxInfos; ++i) {
        const std::string name = "c" + std::to_string(i) + ".cit";
        writeInfo("c" + std::to_string(i), definition(name.c_str(), {variant("a", {2})}));
        ASSERT_NE(get(name.c_str()), nullptr) << name;
    }
    writeInfo("late", definition("late.cit", {variant("a", {2})}));
    std::string why;
    // A full manager returns null and a message to a direct request, while the package handler
    // below stops the program with the same text.
    EXPECT_EQ(get("late.cit", {}, &why), nullptr);
    EXPECT_EQ(why, "Character info manager is full.  (Size is 64)");
    EXPECT_EQ(get("c5.cit"), CCharacterInfoManager::find("C5.CIT")) << "a full manager still finds what it has";
    // The expected text is a regular expression, so its parentheses are escaped to match
    // literally.
    EXPECT_DEATH(feed(CCharacterInfoManager::packageHandler__cib, "late.cit", buildCibFile(definition("late.cit", {}))),
                 "Character info manager is full.  \\(Size is 64\\)");
}

TEST_F(CharacterInfoTest, WrongVersionsAndCorruptFieldsAreRefusedByNameAndStopAPackage)
{
    // Starts from a variant with one part and one rule of one part, then lets the caller damage
    // it. That is why the count messages below show 1 for the fields left alone, and why changing
    // rules[0] is valid.
    auto withVariant = [](std::function<void(SCibVariantDesc&)> change) {
        SCibVariantDesc v = variant("a", {2});
        SCibRuleDesc rule;
        rule.parts = {0};
        v.rules = {rule};
        change(v);
        return definition("bad.cit", {v});
    };
    SCibDesc oldVersion = definition("bad.cit", {});
    oldVersion.version = 13;
    SCibDesc oldVariants = definition("bad.cit", {});
    oldVariants.variantVersion = 21;
    SCibDesc negativeVariants = definition("bad.cit", {});
    negativeVariants.variantCount = -1;
    SCibDesc manyVariants = definition("bad.cit", {variant("a", {2})});
    // The stated count is set apart from the variants really written, so the file claims a million
    // and holds one.
    manyVariants.variantCount = 1000000;
    // Eighty characters fill the 80-byte name field completely and leave no room for the
    // terminating zero.
    SCibDesc longName = definition(std::string(80, 'n').c_str(), {});
    SCibDesc cut = definition("bad.cit", {variant("a", {2})});
    cut.truncate = 3;
    struct Case {
        const char* what;
        SCibDesc info;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"version", oldVersion, "CCharacterInfo::loadBinary - Bad version 13 must be 14"},
        {"variant version", oldVariants, "CCharacterInfo::loadBinary - Bad variant version 21 must be 22"},
        {"negative variants", negativeVariants, "Bad character variant count -1"},
        {"too many variants", manyVariants, "Bad character variant count 1000000"},
        {"name without an end", longName, "The character info name does not end within its 80 bytes."},
        {"cut short", cut, "The character variant ends early."},
        {"negative parts", withVariant([](SCibVariantDesc& v) { v.partCount = -1; }),
         "Bad character variant counts: -1 parts, 0 materials, 0 decals, 1 rules"},
        {"too many materials", withVariant([](SCibVariantDesc& v) { v.materialCount = 0x40000000; }),
         "Bad character variant counts: 1 parts, 1073741824 materials, 0 decals, 1 rules"},
        {"too many rules", withVariant([](SCibVariantDesc& v) { v.ruleCount = 500; }),
         "Bad character variant counts: 1 parts, 0 materials, 0 decals, 500 rules"},
        {"negative rule parts", withVariant([](SCibVariantDesc& v) { v.rules[0].partCount = -2; }),
         "Bad character rule part count -2"},
        {"too many rule parts", withVariant([](SCibVariantDesc& v) { v.rules[0].partCount = 5000; }),
         "Bad character rule part count 5000"},
        {"long sound name", withVariant([](SCibVariantDesc& v) { v.soundNames = {std::string(64, 's')}; }),
         "is 64 characters long. Max is 63"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same name can serve for all the cases because a refused load leaves no entry behind;
        // otherwise the next request would find the old definition and not read the new file.
        writeInfo("bad", c.info);
        std::string why;
        EXPECT_EQ(get("bad.cit", {}, &why), nullptr);
        // Looks for the message anywhere in the error, since some expected texts are only its
        // middle or end.
        EXPECT_NE(why.find(c.message), std::string::npos) << why;
        EXPECT_EQ(CCharacterInfoManager::getCount(), 0);
        // The same bytes that gave a direct request an error stop the program when they come from
        // a package.
        EXPECT_DEATH(feed(CCharacterInfoManager::packageHandler__cib, "bad.cit", buildCibFile(c.info)),
                     "Character info manager - can't load bad.cit: ");
    }

    // A 63-character sound name is the longest kept.
    writeInfo("fine", withVariant([](SCibVariantDesc& v) { v.soundNames = {std::string(63, 's')}; }));
    ASSERT_NE(get("fine.cit"), nullptr);

    // A wrong record version and a material that cannot be loaded stop the program.
    writeInfo("record", withVariant([](SCibVariantDesc& v) { v.version = 21; }));
    EXPECT_DEATH(get("record.cit"), "CCharacterInfoVariant::loadBinary - Bad version 21 should be 22");
    writeInfo("nomat", withVariant([](SCibVariantDesc& v) { v.materials = {{"nosuch", "skin"}}; }));
    EXPECT_DEATH(get("nomat.cit"), "Can't load material nosuch.  ");
    writeInfo("nodecal", withVariant([](SCibVariantDesc& v) { v.decals = {{"nosuch", ""}}; }));
    EXPECT_DEATH(get("nodecal.cit"), "Can't load decal nosuch.  ");
}

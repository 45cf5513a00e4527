// Skinned models: the ".bfm" reader with its checks and stops, skeleton binding, bounds and the
// approximate queries, drawing at once and through the display list, and the model cache with its
// package entries, report and the stop at shut-down.
#include "anim/animation_file_cache.h"
#include "anim/deformable_model.h"
#include "anim/deformable_model_cache.h"
#include "anim/skeletal_system.h"
#include "anim/skeleton.h"
#include "anim/skeleton_cache.h"
#include "foundation/math/math_utils.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/str_list.h"
#include "render/display_list.h"
#include "render/render_context.h"
#include "sdk/gx/gx_state.h"
#include "tests/render/render_fixture.h"
#include "tools/lib/anim/bfm_writer.h"
#include "tools/lib/archives/package_writer.h"
#include "tools/lib/model/model_source.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

// A quarter of a full turn in radians (pi / 2), the unit xformRotZ takes. With this angle a point
// (x, y) goes to (-y, x), which is the rule behind the expected positions in the tests below.
constexpr float kQuarterTurn = 1.5707964f;

// Builds a bone matrix that turns about z and then places the bone. The translation is set after
// the turn and is not turned itself, so callers pass the joint's final position: an arm resting at
// (0, 4) whose rig is turned a quarter is given (-4, 0).
CXForm rotationZ(float angle, const CVector& translation)
{
    CXForm x = xformRotZ(angle);
    x.setTranslation(translation);
    return x;
}

// Hands a package handler its entry's bytes as a memory stream, in the way a package would. The
// handler returns nothing, so a test sees its outcome only in the cache or as a stop of the
// program.
void feed(void (*handler)(int, const char*, CInStream&), const char* name, const std::string& bytes)
{
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    handler(0, name, in);
}

}  // namespace

// Fixture for tests that load models through the cache. The skeletal system and the caches are
// global, so a test has to let go of each model it loads before it ends. Models come from files
// written to the test's folder or from bytes given to the package handlers.
class DeformableModelTest : public RenderTest {
protected:
    // The skeleton "rig" is written for every test because the models from skinnedQuad name it,
    // and a model whose skeleton can't be opened does not load. A test that needs another rig
    // overwrites the file before its first load.
    void SetUp() override
    {
        RenderTest::SetUp();
        initScratchMemory();
        startMaterialCache();
        initSkeletalSystem();
        folder.write("skeletal/rig.skb", buildSkeletonFile(twoBoneSkeleton()));
    }

    // Takes things down in the reverse of the start order. The skeletal system goes before the
    // material cache because models hold materials, and its shut-down stops the program when a
    // referenced model is still in the cache, so a forgotten removeReference shows up here.
    void TearDown() override
    {
        killSkeletalSystem();
        CMaterialCache::kill();
        killScratchMemory();
        RenderTest::TearDown();
    }

    // The name has no extension. A later load of "x" or "x.dfm" opens the "x.bfm" written here.
    void writeModel(const std::string& name, const SBfmDesc& model)
    {
        folder.write("skeletal/" + name + ".bfm", buildBfmFile(model));
    }

    // Loads by name through the cache and gives null on failure. A model that is returned carries
    // one reference, which the caller has to drop. The reason for a failure is copied to why when
    // that is given; a test that passes nothing only learns that the load failed.
    static CDeformableModel* load(const char* name, std::string* why = nullptr)
    {
        DynamicString error;
        CStrList dependencies;
        CDeformableModel* const model = CDeformableModelCache::load(name, error, dependencies);
        if (why != nullptr) {
            *why = static_cast<const char*>(error);
        }
        return model;
    }

    // The cast down holds only for models that came from the cache, whose objects are cache
    // entries. It must not be used on a CDeformableModel made on the stack, as some tests here do.
    static int references(CDeformableModel* model)
    {
        return static_cast<CDeformableModelCacheEntry*>(model)->getReferenceCount();
    }

    // The camera at the origin looking down +z, lighting off.
    static void setCamera()
    {
        CMini3D::setValidStates();
        CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
        CMini3D::setLightEnable(0);
    }

    // Projects the point with the current camera and looks for a lit pixel within two pixels of
    // it, so rounding of the projection does not matter. For a false result the point must
    // therefore lie more than two pixels from anything drawn. efbY turns the renderer's y into a
    // frame buffer row.
    static bool litAt(const CVector& point)
    {
        STVertex out;
        CMini3D::rotatePoint(point, &out);
        const int x = static_cast<int>(out.sx);
        const int y = efbY(out.sy);
        return litPixels(x - 2, y - 2, x + 2, y + 2) > 0;
    }

    // Where a point lands, in the renderer's 640 x 480 units.
    static std::pair<float, float> screenOf(const CVector& point)
    {
        STVertex out;
        CMini3D::rotatePoint(point, &out);
        return {out.sx, out.sy};
    }

    // Uses the stream's own length, since the written bytes need not end with a zero.
    static std::string text(const COutStreamMemory& out)
    {
        return std::string(reinterpret_cast<const char*>(out.getData()), static_cast<size_t>(out.getLength()));
    }
};

// ---- The file and its checks

TEST_F(DeformableModelTest, TheWritersModelLoadsUnderTheGivenName)
{
    SBfmDesc desc = skinnedQuad(0xFF0000FF);
    desc.morphNames = {"smile"};
    // A value that is not the default, so the check further down shows that the LOD values travel
    // from the file into the model.
    desc.lodValues[0] = 7;
    writeModel("quad", desc);
    CDeformableModel* model = load("quad.dfm");
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->getName(), "quad.dfm") << "x.dfm opens x.bfm and keeps its own name";
    EXPECT_STREQ(model->getSkeletonName(), "rig.skl");
    EXPECT_EQ(model->getSkeletonPtr(), CSkeletonCache::find("rig.skl"));
    EXPECT_EQ(model->getBoneCount(), 2);
    EXPECT_EQ(model->getRestOrigin(1), CVector(0, 4, 0));
    // The child links form a chain: bone 0 leads to bone 1, and -1 marks a bone without a child.
    EXPECT_EQ(model->getChildBone(0), 1);
    EXPECT_EQ(model->getChildBone(1), -1);
    EXPECT_EQ(model->getLod(0).values[0], 7);
    ASSERT_EQ(model->getLod(0).packetCount, 1);
    const CBonePacket& packet = model->getLod(0).packets[0];
    EXPECT_EQ(packet.vertexType, s32{CRenderPacket::kVertexTypeBone});
    EXPECT_EQ(packet.partCount, 2);
    EXPECT_EQ(packet.bonePaletteIndex, 0);
    EXPECT_TRUE(packet.isStreamingDataLoaded());
    EXPECT_EQ(model->getBonePalette(0).count, 2);
    EXPECT_STREQ(model->getMorphName(0), "smile");
    ASSERT_EQ(model->getMaterialCount(), 1);
    EXPECT_NE(model->getMaterial(0), nullptr);
    // Tags and parts are found whatever the case of the letters: the file holds "grip" and "hand".
    // The part search also accepts null for the error text, and writes the text only into a buffer
    // the caller supplies.
    EXPECT_EQ(model->findTagByName("GRIP"), 0);
    EXPECT_EQ(model->findPartByName("Hand", nullptr), 1);
    char error[256] = "";
    EXPECT_EQ(model->findPartByName("foot", error), -1);
    EXPECT_STREQ(error, "Can't find part foot in model quad.dfm");
    EXPECT_EQ(model->getHeaderSize() % 16, 0);
    // With true, the model is removed as soon as its count reaches 0. With false it would stay in
    // the cache, unused but loaded.
    CDeformableModelCache::removeReference(model, true);
    EXPECT_EQ(CDeformableModelCache::getUsedCount(), 0);
    EXPECT_EQ(CSkeletonCache::getUsedCount(), 0) << "the model's hold on its skeleton went with it";

    std::string why;
    EXPECT_EQ(load("none.dfm", &why), nullptr);
    EXPECT_EQ(why, "Can't open file 'none.bfm'");
}

// A box source written as food: one bone, one packet of every box's triangles on it, the named material.
TEST_F(DeformableModelTest, ABoxSourceLoadsAsAOneBoneModelOfOnePacket)
{
    // The model refers to its material by name, so the material file has to exist before the load.
    SMaterialDesc white;
    white.diffuse[0] = "white";
    writeMaterial("food_look", white);
    SBfmDesc desc;
    SSkeletonDesc skeleton;
    std::string error;
    ASSERT_TRUE(parseFoodSource("box a 0xF800 0 0 0 1 0.1 1\nbox b 0xF800 0 0.1 0 0.5 0.2 0.5\n"
                                "collision c -1 0 -1 1 0.3 1\n",
                                "food_rig.skl", "food_look", desc, skeleton, error))
        << error;
    // The parser fills a skeleton as well as a model. Both must be written, because loading the
    // model binds it to "food_rig.skl".
    folder.write("skeletal/food_rig.skb", buildSkeletonFile(skeleton));
    writeModel("food", desc);
    CDeformableModel* const model = load("food", &error);
    ASSERT_NE(model, nullptr) << error;
    EXPECT_STREQ(model->getSkeletonName(), "food_rig.skl");
    EXPECT_EQ(model->getBoneCount(), 1);
    ASSERT_EQ(model->getLod(0).packetCount, 1);
    // Six faces of two triangles with three vertices make 36, and both windings make 72 for one
    // box. Two boxes give 144, so the collision line has added nothing to the drawn packet.
    EXPECT_EQ(model->getLod(0).packets[0].vertexCount, 2 * 72) << "each box's six faces, each wound both ways";
    EXPECT_EQ(model->findPartByName("body", nullptr), 0);
    ASSERT_EQ(model->getMaterialCount(), 1);
    EXPECT_NE(model->getMaterial(0), nullptr);
    CDeformableModelCache::removeReference(model, true);

    // A collision box alone is not enough for a model: nothing would be drawn. The parse fails
    // with a message, and desc and skeleton are not used after it.
    EXPECT_FALSE(parseFoodSource("collision c 0 0 0 1 1 1\n", "s.skl", "m", desc, skeleton, error));
    EXPECT_EQ(error, "a model without boxes");
}

TEST_F(DeformableModelTest, TheHeaderEndsAlignedWhateverTheMaterialRecordsAndIsSkippedWhenReadAgain)
{
    SMaterialDesc white;
    white.diffuse[0] = "white";
    // Names of 1, 2, 5 and 7 characters give the material records different lengths, so the
    // padding at the end of the header has to differ too.
    for (const char* name : {"a", "ab", "abcde", "abcdefg"}) {
        writeMaterial(name, white);
        SBfmDesc desc = skinnedQuad(0xFFFFFFFF);
        // One material is stored as a name and the other as a full record inside the header. The
        // packet uses the second, so the reader has to step over the first record correctly to get
        // there.
        desc.materials = {buildMaterialNameRecord(name), buildInlineMaterialRecord(white)};
        desc.packets[0].material = 1;
        const std::string header = buildBfmHeader(desc);
        // The four bytes in front put the header's start at 4, which is no multiple of 16. A
        // reader that aligned by the position in the stream, and not by the distance from the
        // header's start, would end in the wrong place.
        const std::string bytes = "lead" + buildBfmFile(desc);
        CDeformableModel model;
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        in.seek(4, 0);
        DynamicString error;
        ASSERT_TRUE(model.loadHeader(in, "m", error)) << static_cast<const char*>(error);
        EXPECT_EQ(model.getHeaderSize(), static_cast<int>(header.size())) << name;
        EXPECT_EQ(in.tell(), 4 + model.getHeaderSize()) << "padding counts from the header's start";
        // The data is read from where the header ended, so the two calls must follow each other on
        // the same stream. Ending exactly at the last byte shows that nothing is left over or read
        // twice.
        model.loadData(in);
        EXPECT_EQ(in.tell(), static_cast<int>(bytes.size()));
        // This stream starts at "lead", which is no valid header, so the read can succeed only if
        // it does not parse the bytes and just moves on by the stored size. The null name leaves
        // the name "m" as it was.
        CInStreamMemory again(bytes.data(), static_cast<int>(bytes.size()));
        ASSERT_TRUE(model.loadHeader(again, nullptr, error));
        EXPECT_EQ(again.tell(), model.getHeaderSize()) << "a second read seeks past the stored header";
        EXPECT_STREQ(model.getName(), "m");
    }

    // A header never read before is read whole without a name too, into arrays made for it.
    const SBfmDesc desc = skinnedQuad(0xFFFFFFFF);
    const std::string bytes = buildBfmFile(desc);
    CDeformableModel fresh;
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    ASSERT_TRUE(fresh.loadHeader(in, nullptr, error)) << static_cast<const char*>(error);
    EXPECT_EQ(fresh.getHeaderSize(), static_cast<int>(buildBfmHeader(desc).size()));
    EXPECT_EQ(fresh.getPartCount(), static_cast<int>(desc.parts.size()));
    EXPECT_EQ(fresh.getMaterialCount(), static_cast<int>(desc.materials.size()));
    EXPECT_STREQ(fresh.getName(), "");
}

TEST_F(DeformableModelTest, AWrongVersionStopsNamingTheFieldAndTheValue)
{
    // In the order of the version fields in the description. EXPECT_DEATH reads these as regular
    // expressions, in which a dot matches any character.
    const char* const messages[4] = {
        "Error loading 'bad.dfm'.  Incorrect .bfm version 99 - current version is 20",
        "Error loading 'bad.dfm'.  Incorrect .mtb version 99 - current version is 25",
        "Error loading 'bad.dfm'.  Incorrect render packet version 99 - current version is 9",
        "Error loading 'bad.dfm'.  Incorrect bone packet version 99 - current version is 6",
    };
    for (int field = 0; field < 4; ++field) {
        SBfmDesc desc = skinnedQuad(0xFFFFFFFF);
        desc.versions[field] = 99;
        writeModel("bad", desc);
        // The load runs in a child process, so the stop ends only that process and the cache of
        // the test itself stays empty.
        EXPECT_DEATH(load("bad.dfm"), messages[field]);
    }
    SBfmDesc packet = skinnedQuad(0xFFFFFFFF);
    // Each packet carries its own version beside the one in the model's header. Here the header
    // still says 6, so the first check passes and the packet's own check has to catch the 5.
    packet.packets[0].version = 5;
    writeModel("bad", packet);
    EXPECT_DEATH(load("bad.dfm"), "CBonePacket::loadHeader - Bad version 5 must be 6");
}

TEST_F(DeformableModelTest, OutOfRangeFieldsAreErrorsByNameAndStopsByPackage)
{
    // Each case spoils one field of a good model. Where a limit is tested the value is often the
    // first one beyond it: 240 bones against 239, 129 palette bones against 128, 13 parts against
    // 12, and 24 characters in a field of 24 bytes, which leaves no room for the ending zero.
    struct SCase {
        const char* what;
        std::function<void(SBfmDesc&)> change;
        // The start of the expected message. One case gives only the beginning, because the rest
        // depends on the sizes of the data.
        const char* error;
    } const cases[] = {
        {"negative count", [](SBfmDesc& m) { m.tagCount = -1; }, "The model counts are corrupt: 1 LODs, 2 parts, 2 bones, 1 materials, -1 tags, 1 bone palettes, 0 morph names."},
        {"240 bones", [](SBfmDesc& m) { m.boneCount = 240; }, "The model has 240 bones; at most 239 fit."},
        {"counts past the data", [](SBfmDesc& m) { m.morphCount = 100000; }, "The model's counts need at least"},
        {"part bone", [](SBfmDesc& m) { m.parts[1].bone = 2; }, "Part hand is on bone 2 of 2."},
        {"part bone -1", [](SBfmDesc& m) { m.parts[0].bone = -1; }, "Part body is on bone -1 of 2."},
        {"tag bone", [](SBfmDesc& m) { m.tags[0].bone = 5; }, "Tag grip is on bone 5 of 2."},
        {"child bone", [](SBfmDesc& m) { m.bones[1].child = 2; }, "Bone 1 names child bone 2 of 2."},
        {"palette size", [](SBfmDesc& m) { m.paletteCounts = {129}; }, "Bone palette 0 has 129 bones; at most 128 fit."},
        {"palette bone", [](SBfmDesc& m) { m.palettes[0][1] = 2; }, "Bone palette 0 names bone 2 of 2."},
        {"packet parts", [](SBfmDesc& m) { m.packets[0].parts.assign(13, 0); }, "Bone packet 0 lists 13 parts; at most 12 fit."},
        {"hiding parts", [](SBfmDesc& m) { m.packets[0].hidingPartCount = -1; }, "Bone packet 0 lists -1 parts; at most 12 fit."},
        {"packet material", [](SBfmDesc& m) { m.packets[0].material = 1; }, "Bone packet 0 uses material 1 of 1."},
        {"packet palette", [](SBfmDesc& m) { m.packets[0].palette = -1; }, "Bone packet 0 uses bone palette -1 of 1."},
        {"part entry", [](SBfmDesc& m) { m.packets[0].parts[1] = 2; }, "Bone packet 0 lists part 2 of 2."},
        {"hiding entry", [](SBfmDesc& m) { m.packets[0].hidingParts = {-3}; }, "Bone packet 0 lists part -3 of 2."},
        {"packet count", [](SBfmDesc& m) { m.packetCount = 1000000; }, "LOD 0 has 1000000 bone packets, more than its data can hold."},
        {"tag name", [](SBfmDesc& m) { m.tags[0].name = std::string(24, 't'); }, "A name in the tags does not end inside its 24 bytes."},
        {"skeleton name", [](SBfmDesc& m) { m.skeletonName = std::string(128, 's'); }, "A name in the skeleton name does not end inside its 128 bytes."},
        {"morph name", [](SBfmDesc& m) { m.morphNames = {std::string(64, 'm')}; }, "A name in the morph names does not end inside its 64 bytes."},
    };
    for (const SCase& c : cases) {
        SBfmDesc desc = skinnedQuad(0xFFFFFFFF);
        c.change(desc);
        writeModel("bad", desc);
        std::string why;
        EXPECT_EQ(load("bad.dfm", &why), nullptr) << c.what;
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the message begins with the expected text.
        EXPECT_EQ(why.rfind(c.error, 0), 0u) << c.what << ": " << why;
        // A refused model must leave nothing behind: neither a used place in its own cache nor a
        // hold on a skeleton.
        EXPECT_EQ(CDeformableModelCache::getUsedCount(), 0) << c.what;
        EXPECT_EQ(CSkeletonCache::getUsedCount(), 0) << c.what;
    }
    SBfmDesc bad = skinnedQuad(0xFFFFFFFF);
    bad.tags[0].bone = 5;
    // The same fault that a load by name reports to its caller ends the program when it comes from
    // a package. The message then starts with the name of the entry.
    EXPECT_DEATH(feed(CDeformableModelCache::packageHandler__dfm, "bad.dfm", buildBfmFile(bad)),
                 "Error loading 'bad.dfm'.  Tag grip is on bone 5 of 2.");
}

// The longest names the fields hold load: a part name filling its 30 bytes (its field in the model has
// 32) and a model name of 79 characters, from a file and from a package. A longer model name, which a
// package entry may carry, is refused whole rather than cut.
TEST_F(DeformableModelTest, TheLongestNamesLoadAndLongerModelNamesAreRefused)
{
    SBfmDesc desc = skinnedQuad(0xFFFFFFFF);
    const std::string part(30, 'p');
    desc.parts[1].name = part;
    // 75 characters and the four of ".dfm" make 79, the longest name that fits.
    const std::string stem(75, 'm');
    writeModel(stem, desc);
    std::string why;
    CDeformableModel* const model = load((stem + ".dfm").c_str(), &why);
    ASSERT_NE(model, nullptr) << why;
    EXPECT_EQ(model->getName(), stem + ".dfm");
    EXPECT_EQ(model->findPartByName(part.c_str(), nullptr), 1);
    CDeformableModelCache::removeReference(model, true);

    const std::string bytes = buildBfmFile(desc);
    const std::string longest(79, 'k');
    feed(CDeformableModelCache::packageHandler__dfm, longest.c_str(), bytes);
    EXPECT_NE(CDeformableModelCache::find(longest.c_str()), nullptr);
    // 80 is the first length that is too long, and 83 lies a little beyond it. The header reader
    // returns the error to its caller, while the package handler stops the program with the same
    // text behind its own opening words.
    for (const int length : {80, 83}) {
        const std::string name(static_cast<size_t>(length), 'n');
        CDeformableModel unnamed;
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        DynamicString error;
        EXPECT_FALSE(unnamed.loadHeader(in, name.c_str(), error)) << length;
        const std::string expected = "Name " + name + " is " + std::to_string(length) + " characters long. Max is 79";
        EXPECT_EQ(static_cast<const char*>(error), expected);
        EXPECT_DEATH(feed(CDeformableModelCache::packageHandler__sdfm, name.c_str(), bytes),
                     "Error loading '" + name + "'.  " + expected);
    }
    // The model that came through the package has no reference to drop, so it is cleared as
    // unused. Models go before skeletons, since a skeleton that a model still holds does not count
    // as unused.
    CDeformableModelCache::removeUnused();
    CSkeletonCache::removeUnused();
}

TEST_F(DeformableModelTest, BindingNeedsTheSkeletonAndEveryBoneInIt)
{
    // The model's own file is good, but no skeleton file of this name exists. The error therefore
    // names the skeleton and the path that was tried, not the model.
    SBfmDesc lost = skinnedQuad(0xFFFFFFFF);
    lost.skeletonName = "lost.skl";
    writeModel("lost", lost);
    std::string why;
    EXPECT_EQ(load("lost.dfm", &why), nullptr);
    EXPECT_EQ(why, "Can't cache skeleton lost.skl.  Can't open 'skeletal\\lost.skb'");

    SSkeletonDesc small;
    // A skeleton with one bone for a model with two. It opens without trouble, so the refusal
    // comes from comparing the bone counts, and the hold taken on the skeleton has to be given
    // back; the counts at the end check that.
    small.bones = {{"root"}};
    small.animations = {placeholderRecord()};
    folder.write("skeletal/small.skb", buildSkeletonFile(small));
    SBfmDesc big = skinnedQuad(0xFFFFFFFF);
    big.skeletonName = "small.skl";
    writeModel("big", big);
    EXPECT_EQ(load("big.dfm", &why), nullptr);
    EXPECT_EQ(why, "Model big.dfm names 2 bones, but its skeleton small.skl has 1.");
    EXPECT_EQ(CSkeletonCache::getUsedCount(), 0);
    EXPECT_EQ(CDeformableModelCache::getUsedCount(), 0);
}

TEST_F(DeformableModelTest, PosesCarryTheRestOffsetsOfTheBonesAsked)
{
    SSkeletonDesc skeleton = twoBoneSkeleton();
    SAnimationRecordDesc lift;
    lift.name = "lift";
    lift.fileName = "lift.anm";
    lift.frameCount = 1;
    skeleton.animations.push_back(lift);
    // Replaces the fixture's rig before any model is loaded. Once the skeleton is in its cache, a
    // new file would not be looked at.
    folder.write("skeletal/rig.skb", buildSkeletonFile(skeleton));
    SAnimationFileDesc file;
    SKeyListDesc moved;
    moved.keys = {SAnimKeyDesc{0, {1, 0, 0, 0}}};
    // The channel finds its bone by name. "arm" is bone 1, and the root gets no channel, so it
    // stays at its rest position.
    file.channels.push_back({"arm", moved});
    folder.write("animations/lift.anm", buildAnimationFile(file));
    writeModel("quad", skinnedQuad(0xFFFFFFFF));
    CDeformableModel* model = load("quad");
    ASSERT_NE(model, nullptr);
    SPoseBone pose[2];
    pose[0].setHome();
    pose[1].setHome();
    SGetPoseInfo info = {1, 0.0f, false, nullptr, pose, 0, nullptr};
    model->getPoseFrame(info);
    // The key moves the arm by (1, 0, 0) and its rest offset is (0, 4, 0), which add up to (1, 4,
    // 0). Without the rest offset the result would be (1, 0, 0).
    EXPECT_EQ(pose[1].origin, CVector(1, 4, 0));
    EXPECT_EQ(pose[0].origin, CVector(0, 0, 0));
    // A value no pose would give, so any write to the root shows. The arm is set back to its home
    // so that the next call has to produce its position again and cannot pass on the old one.
    pose[0].origin = CVector(5, 5, 5);
    pose[1].setHome();
    CBoneSet armOnly;
    armOnly.reset(model->getSkeletonPtr(), 1);
    info.boneSet = &armOnly;
    model->getPoseFrame(info);
    EXPECT_EQ(pose[1].origin, CVector(1, 4, 0));
    EXPECT_EQ(pose[0].origin, CVector(5, 5, 5)) << "only the bones of the set are touched";
    CDeformableModelCache::removeReference(model, true);
}

// ---- Bounds and approximate queries

TEST_F(DeformableModelTest, BoundsFollowTheShownPartsOrTheBoneOrigins)
{
    writeModel("quad", skinnedQuad(0xFFFFFFFF));
    CDeformableModel* model = load("quad");
    ASSERT_NE(model, nullptr);
    // The arm turned a quarter about z around its joint, 10 units along x.
    const CXForm matrices[2] = {rotationZ(0, CVector(10, 0, 0)), rotationZ(kQuarterTurn, CVector(10, 4, 0))};
    bool shown[2] = {false, false};
    CBoundingBox3D box;
    model->calcBoundingBox(&box, matrices, shown);
    // With no part shown the box spans the bone origins alone: (10, 0, 0) and (10, 4, 0). It is
    // flat in x and z.
    EXPECT_EQ(box.min, CVector(10, 0, 0));
    EXPECT_EQ(box.max, CVector(10, 4, 0));
    shown[1] = true;
    model->calcBoundingBox(&box, matrices, shown);
    // "hand" spans x -1..1, y -2..0 on the arm, which the turn lays along -y -> +x.
    EXPECT_NEAR(box.min.x, 10.0f, 1e-5f);
    EXPECT_NEAR(box.max.x, 12.0f, 1e-5f);
    // The turned hand alone covers y 3..5, one unit either side of the joint at 4. The lower bound
    // of 0 is the height of the root's origin, so the box reaches further than the shown part.
    EXPECT_NEAR(box.min.y, 0.0f, 1e-5f);
    EXPECT_NEAR(box.max.y, 5.0f, 1e-5f);
    CDeformableModelCache::removeReference(model, true);

    // A model with neither bones nor parts still needs a skeleton to bind to, so an empty one is
    // written. Its box has nothing to enclose and falls back to -1..1 on each axis.
    SSkeletonDesc none;
    none.animations = {placeholderRecord()};
    folder.write("skeletal/none.skb", buildSkeletonFile(none));
    SBfmDesc empty;
    empty.lodCount = 0;
    empty.skeletonName = "none.skl";
    writeModel("empty", empty);
    model = load("empty");
    ASSERT_NE(model, nullptr);
    model->calcBoundingBox(&box, matrices, shown);
    EXPECT_EQ(box.min, CVector(-1, -1, -1));
    EXPECT_EQ(box.max, CVector(1, 1, 1));
    CDeformableModelCache::removeReference(model, true);
}

TEST_F(DeformableModelTest, RaysAndNearestPointsFindTheShownParts)
{
    writeModel("quad", skinnedQuad(0xFFFFFFFF));
    CDeformableModel* model = load("quad");
    ASSERT_NE(model, nullptr);
    const CXForm matrices[2] = {rotationZ(0, CVector(0, 0, 0)), rotationZ(kQuarterTurn, CVector(0, 4, 0))};
    bool shown[2] = {true, true};
    // Down the z axis onto "body" (x -1..1, y 0..2, z -0.1..0.1).
    float t = model->approxRayTrace(CVector(0, 1, -10.1f), CVector(0, 0, 20), matrices, shown);
    // The result is a fraction of the ray's vector, not a distance. From z -10.1 to the face at z
    // -0.1 is 10 units, and the vector is 20 long, which gives 0.5. The normal points back towards
    // the start.
    EXPECT_NEAR(t, 0.5f, 1e-5f);
    // The part and the normal of the last query are static members shared by all models. They have
    // to be read before the next query overwrites them.
    EXPECT_EQ(CDeformableModel::intersectedPart, 0);
    EXPECT_NEAR(CDeformableModel::intersectionNormal.z, -1.0f, 1e-5f);
    EXPECT_NEAR(CDeformableModel::intersectionNormal.length(), 1.0f, 1e-5f);
    // Along -x into the turned "hand" (x 0..2 and y 3..5 in body space): the normal is turned too.
    t = model->approxRayTrace(CVector(6, 4, 0), CVector(-10, 0, 0), matrices, shown);
    // The hand's near side is at x 2, so the ray from x 6 travels 4 of its 10 units.
    EXPECT_NEAR(t, 0.4f, 1e-5f);
    EXPECT_EQ(CDeformableModel::intersectedPart, 1);
    EXPECT_NEAR(CDeformableModel::intersectionNormal.x, 1.0f, 1e-5f);
    EXPECT_EQ(model->approxRayTrace(CVector(0, 1, 0), CVector(0, 0, 20), matrices, shown), 1.01f)
        << "a start inside a part (t = 0) is no hit";
    // This ray ends at z -5.1, short of the body. A miss gives 1.01, just past the ray's end at 1,
    // so it compares as farther than any hit, and the part is set to -1.
    EXPECT_EQ(model->approxRayTrace(CVector(0, 1, -10.1f), CVector(0, 0, 5), matrices, shown), 1.01f);
    EXPECT_EQ(CDeformableModel::intersectedPart, -1);
    // With the body hidden, the same ray that hit it before finds nothing: it passes at y 1, below
    // the hand, which starts at y 3.
    shown[0] = false;
    EXPECT_EQ(model->approxRayTrace(CVector(0, 1, -10.1f), CVector(0, 0, 20), matrices, shown), 1.01f);

    CVector nearest;
    shown[0] = true;
    // The body's side at x -1 is 3 units from x -4. The hand's nearest point, (0, 3, 0), is about
    // 4.5 away, so part 0 wins.
    EXPECT_NEAR(model->approxFindDistanceToPoint(CVector(-4, 1, 0), matrices, shown, &nearest), 3.0f, 1e-5f);
    EXPECT_EQ(CDeformableModel::intersectedPart, 0);
    EXPECT_NEAR(nearest.x, -1.0f, 1e-5f);
    EXPECT_NEAR(nearest.y, 1.0f, 1e-5f);
    shown[0] = shown[1] = false;
    // With nothing shown the distance is a huge number and not an error code, so a caller looking
    // for the smallest distance needs no special case. The nearest point may be left out by
    // passing null.
    EXPECT_EQ(model->approxFindDistanceToPoint(CVector(-4, 1, 0), matrices, shown, nullptr), 1e15f);
    EXPECT_EQ(CDeformableModel::intersectedPart, -1);
    CDeformableModelCache::removeReference(model, true);
}

// ---- Drawing

TEST_F(DeformableModelTest, APosedQuadLandsWhereItsMatricesPutIt)
{
    writeModel("quad", skinnedQuad(0xFF0000FF));
    CDeformableModel* model = load("quad");
    ASSERT_NE(model, nullptr);
    DynamicString error;
    CStrList dependencies;
    ASSERT_TRUE(model->cache(error, dependencies));
    setCamera();
    // The whole rig turned a quarter about z, 30 units ahead: the quad, up from the root at rest,
    // now lies to its left (x -3..-1).
    const CXForm rest[2] = {rotationZ(0, CVector(0, 0, 30)), rotationZ(0, CVector(0, 4, 30))};
    // The arm's joint, 4 units above the root at rest, goes to 4 units left of it. The matrices
    // place the bones in the world directly, so the joint's new position must be worked out here.
    const CXForm turned[2] = {rotationZ(kQuarterTurn, CVector(0, 0, 30)), rotationZ(kQuarterTurn, CVector(-4, 0, 30))};
    // The packet lists both parts, and one shown part is enough to draw it.
    bool shown[2] = {true, false};
    SDeformableModelRenderOptions options;
    options.setDefaults();
    model->render(rest, shown, nullptr, options);
    EXPECT_TRUE(litAt(CVector(0, 2, 30)));
    EXPECT_FALSE(litAt(CVector(-2, 0, 30)));
    EXPECT_EQ(CMini3D::boneCacheID, 0);

    // Clears colour and depth. Without this the first quad would still be lit, and the later check
    // that its old place is dark would fail.
    sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
    model->render(turned, shown, nullptr, options);
    const std::pair<float, float> left = screenOf(CVector(-2, 0, 30));
    EXPECT_TRUE(colourAt(left.first, left.second, 0xFF0000, 16));
    EXPECT_FALSE(litAt(CVector(0, 2, 30)));

    // Through the display list, with the node's key as the bone-cache key, and at alpha 0.5 over blue.
    sdk::gx::fillEfb({0, 0, 255, 255}, 0xFFFFFF);
    CBonePacket* packets[1] = {&model->getLod(0).packets[0]};
    CMaterial* materials[1] = {model->getMaterial(0)};
    CXForm copied[2] = {turned[0], turned[1]};
    // The record points at the arrays above and the node below is reached through info, so they
    // all have to live until render returns.
    SDeformableModelDisplayListData data = {model, copied, 1, packets, materials, nullptr};
    CDisplayListNode node;
    node.flags = CDisplayListNode::kFlagAlpha;
    node.alpha = 0.5f;
    node.partTag = 77;
    SDisplayListCallbackInfo info = {};
    info.reset();
    info.node = &node;
    // The draw at half opacity changes this shared renderer value for a while. It is kept here to
    // check that it is put back.
    const float opacity = CMini3D::constantColorA;
    data.render(&info);
    EXPECT_EQ(CMini3D::boneCacheID, 77);
    EXPECT_EQ(CMini3D::constantColorA, opacity);
    const std::pair<float, float> p = screenOf(CVector(-2, 0, 30));
    // Half red over half blue gives about 0x80 in both channels. The tolerance is wider than for
    // the plain colour above because of the blending.
    EXPECT_TRUE(colourAt(p.first, p.second, 0x800080, 24));
    // The key is global renderer state. It goes back to 0, the value a direct draw leaves, so that
    // it does not reach later tests.
    CMini3D::boneCacheID = 0;
    CDeformableModelCache::removeReference(model, true);
}

TEST_F(DeformableModelTest, PartListsOptionsAndPassesChooseWhatIsDrawn)
{
    // Three packets come out of this: the first lists both parts, the second lists none, and the
    // third lists the body but is hidden while the hand is shown.
    SBfmDesc desc = skinnedQuad(0xFF0000FF);
    SBfmPacketDesc hidden = desc.packets[0];
    hidden.parts = {};
    desc.packets.push_back(hidden);
    SBfmPacketDesc hiding = desc.packets[0];
    hiding.parts = {0};
    hiding.hidingParts = {1};
    desc.packets.push_back(hiding);
    writeModel("quad", desc);
    CDeformableModel* model = load("quad");
    ASSERT_NE(model, nullptr);
    setCamera();
    const CXForm rest[2] = {rotationZ(0, CVector(0, 0, 30)), rotationZ(0, CVector(0, 4, 30))};
    struct SCase {
        bool shown[2];
        bool opaque;
        u32 drawn;
    } const cases[] = {
        {{true, true}, true, 1},   // the packet with no parts never; the one hidden by "hand" not
        {{true, false}, true, 2},  // now the hiding part is hidden
        {{false, false}, true, 0},
        {{true, false}, false, 0},  // the material is opaque
    };
    SDeformableModelRenderOptions options;
    options.setDefaults();
    for (const SCase& c : cases) {
        options.drawOpaque = c.opaque;
        // The counter adds up over all draws, so it is cleared for each case.
        CMini3D::stats.reset();
        model->render(rest, c.shown, nullptr, options);
        EXPECT_EQ(CMini3D::stats.drawCalls, c.drawn) << c.shown[0] << c.shown[1] << c.opaque;
    }
    SRenderContext context;
    context.reset();
    context.renderPass = 13;
    options.drawOpaque = true;
    CMini3D::stats.reset();
    // This is the choice of parts that gave two draws above, so the 0 expected here can come only
    // from the pass.
    const bool all[2] = {true, false};
    model->render(rest, all, nullptr, &context, options, 0, nullptr);
    EXPECT_EQ(CMini3D::stats.drawCalls, 0u) << "scene kind 13 draws no skinned packets";
    CDeformableModelCache::removeReference(model, true);
}

TEST_F(DeformableModelTest, MorphedPacketsNeedAContextAndDecalsDrawTheirParts)
{
    SBfmDesc desc = skinnedQuad(0xFF0000FF);
    // Two morph entries for one packet: the first has a 6 where the second has a 0. The cases
    // below show that only the first turns the packet into one that needs a context.
    desc.packets[0].packet.morphs = {{0, 0, 6, ""}, {1, 0, 0, ""}};
    writeModel("quad", desc);
    CDeformableModel* model = load("quad");
    ASSERT_NE(model, nullptr);
    setCamera();
    const CXForm rest[2] = {rotationZ(0, CVector(0, 0, 30)), rotationZ(0, CVector(0, 4, 30))};
    const bool shown[2] = {true, true};
    SDeformableModelRenderOptions options;
    options.setDefaults();
    // The active one names morph 0 and the idle one morph 1. Without a context the packet is left
    // out under the first, yet drawn under the second just as it is with no morph at all.
    SMorph active = {1, {0}};
    SMorph idle = {1, {1}};
    SRenderContext context;
    context.reset();
    struct SCase {
        const SMorph* morph;
        bool withContext;
        u32 drawn;
    } const cases[] = {{&active, false, 0}, {&active, true, 1}, {&idle, false, 1}, {nullptr, false, 1}};
    for (const SCase& c : cases) {
        CMini3D::stats.reset();
        model->render(rest, shown, c.morph, c.withContext ? &context : nullptr, options, 0, nullptr);
        EXPECT_EQ(CMini3D::stats.drawCalls, c.drawn) << (c.morph == &active) << c.withContext;
    }

    CBonePacket* packets[1] = {&model->getLod(0).packets[0]};
    CMaterial* materials[1] = {model->getMaterial(0)};
    CXForm copied[2] = {rest[0], rest[1]};
    SDeformableModelDisplayListData data = {model, copied, 1, packets, materials, nullptr};
    // The packet lists parts 0 and 1. The first decal covers part 1 and is drawn; the second names
    // part 7, which this packet does not have.
    const s32 covered[1] = {1};
    const s32 elsewhere[1] = {7};
    // Each entry that is set has its own value, so a swapped row or column would show in the
    // checks of the projection.
    CXForm placed = kXFormIdentity;
    placed.m[0][0] = 0.5f;
    placed.m[1][1] = 0.25f;
    placed.m[3][0] = 0.1f;
    placed.m[3][1] = 0.2f;
    placed.m[3][2] = 0.3f;
    const SDeformableModelDecal decals[2] = {{placed, CMaterialCache::getStockMaterial(0), 0.25f, 1, covered},
                                             {kXFormIdentity, CMaterialCache::getStockMaterial(0), 0.5f, 1, elsewhere}};
    const SDeformableModelDecalDisplayListData decalData = {0, 2, decals};
    CDisplayListNode node;
    node.flags = 0;
    node.partTag = 3;
    SDisplayListCallbackInfo info = {};
    info.reset();
    info.node = &node;
    // Drawing decals changes the depth test and the opacity of the renderer. Both are kept here
    // and compared after the call.
    const s32 zCompare = CMini3D::zCmpFunc;
    const float opacity = CMini3D::constantColorA;
    CMini3D::stats.reset();
    model->renderDisplayListData(&info, data, &decalData);
    // The packet's own material is not drawn when decal data is given; with it the count would be
    // 2.
    EXPECT_EQ(CMini3D::stats.drawCalls, 1u) << "only the decal over part 1";
    // Its texture came through the projection made of its transform's first two columns.
    const sdk::gx::State& gx = sdk::gx::state();
    // An assertion that ends the test, because the matrix index read next means something only
    // when the texture coordinates are made from the position.
    ASSERT_EQ(gx.texGens[0].source, GX_TG_POS);
    const u32 projection = gx.texGens[0].matrix;
    // The first row holds the x column of the transform with its offset at the end, the second the
    // y column. The last is constant, so there is no perspective divide, and the z offset of 0.3
    // appears nowhere. The rows are compared byte by byte, so they must match exactly.
    const float s[4] = {0.5f, 0, 0, 0.1f};
    const float t[4] = {0, 0.25f, 0, 0.2f};
    const float q[4] = {0, 0, 0, 1};
    EXPECT_EQ(memcmp(gx.posMatrices[projection], s, sizeof s), 0);
    EXPECT_EQ(memcmp(gx.posMatrices[projection + 1], t, sizeof t), 0);
    EXPECT_EQ(memcmp(gx.posMatrices[projection + 2], q, sizeof q), 0);
    EXPECT_EQ(CMini3D::getTextureProjection(), nullptr) << "and only for the decal";
    EXPECT_EQ(CMini3D::zCmpFunc, zCompare);
    EXPECT_EQ(CMini3D::constantColorA, opacity);
    CMini3D::boneCacheID = 0;
    CDeformableModelCache::removeReference(model, true);
}

TEST_F(DeformableModelTest, MorePacketsThanABatchHoldsAreAllDrawn)
{
    SBfmDesc desc = skinnedQuad(0xFF0000FF, 0.01f);
    // Five more than one batch holds, so the renderer has to send off a full batch and start
    // another. Dropping the rest would give kMaxBatch draws, and forgetting the last, partly
    // filled batch would give fewer than expected too.
    desc.packets.resize(CDeformableModel::kMaxBatch + 5, desc.packets[0]);
    writeModel("many", desc);
    CDeformableModel* model = load("many");
    ASSERT_NE(model, nullptr);
    setCamera();
    const CXForm rest[2] = {rotationZ(0, CVector(0, 0, 30)), rotationZ(0, CVector(0, 4, 30))};
    const bool shown[2] = {true, true};
    SDeformableModelRenderOptions options;
    options.setDefaults();
    SRenderContext context;
    context.reset();
    CMini3D::stats.reset();
    model->render(rest, shown, nullptr, &context, options, 0, nullptr);
    EXPECT_EQ(CMini3D::stats.drawCalls, static_cast<u32>(CDeformableModel::kMaxBatch + 5));
    CDeformableModelCache::removeReference(model, true);
}

// ---- The cache

TEST_F(DeformableModelTest, AModelLetGoWithoutRemovalIsRecachedWithoutReadingItsFile)
{
    writeModel("quad", skinnedQuad(0xFFFFFFFF));
    CDeformableModel* model = load("quad");
    ASSERT_NE(model, nullptr);
    // Names are compared without regard to case, so this is the same entry with one more
    // reference, not a second copy.
    EXPECT_EQ(load("QUAD"), model);
    EXPECT_EQ(references(model), 2);
    CDeformableModelCache::removeReference(model, false);
    CDeformableModelCache::removeReference(model, false);
    EXPECT_EQ(CDeformableModelCache::getUsedCount(), 1) << "count 0 is kept unless removed now";
    // From here the file is no valid model. The next load can succeed only if the entry kept in
    // the cache is used.
    folder.write("skeletal/quad.bfm", "gone");
    EXPECT_EQ(load("quad"), model);
    EXPECT_EQ(references(model), 1);
    // Dropping the last reference through the model itself removes it at once, as removeReference
    // does with true.
    model->removeRef();
    EXPECT_EQ(CDeformableModelCache::getUsedCount(), 0);

    // The entry is gone, so this load has to read the file again, and the file must be good once
    // more.
    writeModel("quad", skinnedQuad(0xFFFFFFFF));
    model = load("quad");
    CDeformableModelCache::removeReference(model, false);
    CDeformableModelCache::removeUnused();
    EXPECT_EQ(CDeformableModelCache::getUsedCount(), 0);
    EXPECT_EQ(CSkeletonCache::getUsedCount(), 0) << "the model's hold on its skeleton went with it";
}

TEST_F(DeformableModelTest, AFullCacheRefusesByNameAndStopsByPackage)
{
    SBfmDesc desc = skinnedQuad(0xFFFFFFFF);
    // No LODs and no packets: the test needs only many entries, not their geometry.
    desc.lodCount = 0;
    desc.packets.clear();
    const std::string bytes = buildBfmFile(desc);
    // Models from packages have no references, but each still takes a place. The cache does not
    // throw out unused models to make room, so the next one is refused until removeUnused is
    // called.
    for (int i = 0; i < CDeformableModelCache::kMaxModels; ++i) {
        feed(CDeformableModelCache::packageHandler__dfm, ("m" + std::to_string(i)).c_str(), bytes);
    }
    writeModel("extra", desc);
    std::string why;
    EXPECT_EQ(load("extra", &why), nullptr);
    EXPECT_EQ(why, "Deformable Model cache full. The cache can store a maximum of 40 files.");
    // The brackets are escaped because the text is read as a regular expression.
    EXPECT_DEATH(feed(CDeformableModelCache::packageHandler__sdfm, "extra", bytes),
                 "Can't load extra because deformable model manager is full.  \\(Size is 40\\)");
    CDeformableModelCache::removeUnused();
}

TEST_F(DeformableModelTest, AHeaderFirstThenItsDataLoadsAndCachesOnce)
{
    const std::string bytes = buildBfmFile(skinnedQuad(0xFFFFFFFF));
    feed(CDeformableModelCache::packageHandler__sdfm, "hero.dfm", buildBfmHeader(skinnedQuad(0xFFFFFFFF)));
    CDeformableModelCacheEntry* hero = CDeformableModelCache::find("hero.dfm");
    ASSERT_NE(hero, nullptr);
    EXPECT_TRUE(hero->isHeaderOnly());
    // The header already brings the list of packets, but not their vertex data. Code that finds
    // such an entry must not draw it yet.
    EXPECT_FALSE(hero->getLod(0).packets[0].isStreamingDataLoaded());
    // The whole file follows under the same name in other letters. The entry already has its
    // header, so those bytes are skipped and only the data is read, into the same object that hero
    // points to.
    feed(CDeformableModelCache::packageHandler__dfm, "HERO.dfm", bytes);
    EXPECT_FALSE(hero->isHeaderOnly());
    EXPECT_TRUE(hero->getLod(0).packets[0].isStreamingDataLoaded());
    EXPECT_EQ(hero->getReferenceCount(), 0);
    EXPECT_NE(CSkeletonCache::find("rig.skl"), nullptr) << "the completed model was cached";
    // Kept to compare after the next feed: if the loaded model were read again, its packet list
    // would be made anew, and the text given there is no valid model anyway.
    const CBonePacket* const packets = hero->getLod(0).packets;
    feed(CDeformableModelCache::packageHandler__dfm, "hero.dfm", "a loaded model ignores this");
    EXPECT_EQ(hero->getLod(0).packets, packets);

    std::string zipped;
    std::string error;
    ASSERT_TRUE(buildTezPayload(bytes, zipped, error)) << error;
    feed(CDeformableModelCache::packageHandler__dfz, "cook.dfm", zipped);
    CDeformableModelCacheEntry* cook = CDeformableModelCache::find("cook.dfm");
    ASSERT_NE(cook, nullptr);
    EXPECT_TRUE(cook->getLod(0).packets[0].isStreamingDataLoaded());
    // No file of this name was written, so the model can come only from the package entry. The
    // load takes the first reference.
    EXPECT_EQ(load("cook.dfm"), cook) << "its first load caches it";
    EXPECT_EQ(cook->getReferenceCount(), 1);
    // This removes the compressed model at once. The other entry never had a reference and waits
    // for removeUnused.
    cook->removeRef();
    CDeformableModelCache::removeUnused();
    CSkeletonCache::removeUnused();
    EXPECT_EQ(CDeformableModelCache::getUsedCount(), 0);
}

TEST_F(DeformableModelTest, ReportLinesAndTheStopAtShutDown)
{
    writeModel("beta", skinnedQuad(0xFFFFFFFF));
    writeModel("Alpha", skinnedQuad(0xFFFFFFFF));
    CDeformableModel* beta = load("beta");
    CDeformableModel* alpha = load("Alpha");
    ASSERT_TRUE(alpha != nullptr && beta != nullptr);
    // Both models come from the same description, so one size serves for both lines and twice that
    // size for the total. Dividing by 1024 gives the K of the report.
    const double size = alpha->getMemoryUsage(-1, false) / 1024.0;
    EXPECT_GT(alpha->getMemoryUsage(-1, false), alpha->getMemoryUsage(-1, true));
    COutStreamMemory out;
    CDeformableModelCache::memoryUsageReport(out, true);
    char expected[1024];
    // The models are listed by name, although "beta" was loaded first. Names fill 45 columns from
    // the left and sizes 10 from the right, with one decimal.
    snprintf(expected, sizeof expected,
             "%-45s%10s\n%-45s%10s\n%-45s%10.1fK\n%-45s%10.1fK\n--------------\n%-45s%10.1fK\n\n", "model", "bytes",
             "-----------", "-----", "Alpha", size, "beta", size, "TOTAL for 2 models", 2 * size);
    EXPECT_EQ(text(out), expected);
    COutStreamMemory brief;
    CDeformableModelCache::memoryUsageReport(brief, false);
    snprintf(expected, sizeof expected, "2 skeletal models: %.1fK\n", 2 * size);
    EXPECT_EQ(text(brief), expected);

    // Only one model is left afterwards, which is the count the message has to give. The stop
    // happens in a child process, so the system still runs here, and the last model can be removed
    // before TearDown shuts it down for real.
    CDeformableModelCache::removeReference(beta, true);
    EXPECT_DEATH(killSkeletalSystem(), "1 model\\(s\\) left in the dfm cache.  See debug output for more info.");
    CDeformableModelCache::removeReference(alpha, true);
}

// A plain test without the fixture: none of the caches has been started, so the check for null has
// to come before anything that needs them. Each message names its own cache.
TEST(SkeletalCacheDeathTest, AReferenceToNothingStopsNamingTheCache)
{
    EXPECT_DEATH(CDeformableModelCache::addReference(nullptr),
                 "CDeformableModelCache::addReference - can't add reference to NULL dfm!");
    EXPECT_DEATH(CSkeletonCache::addReference(nullptr),
                 "SkeletonCache::addReference - can't add reference to NULL skeleton!");
    EXPECT_DEATH(CSkeletalAnimationFileCache::addReference(nullptr),
                 "CSkeletalAnimationFileCache::addReference - can't add reference to NULL animation!");
}

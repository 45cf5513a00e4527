// Skeletal simulation definitions: the text cache (package entries, the disc,
// its limits and stops) and the ".jug" and ".sbs" readers over their file
// versions.
#include "anim/bonesim.h"
#include "anim/skeletal_sim_file_cache.h"
#include "anim/softbody.h"
#include "foundation/archives/package.h"
#include "tests/anim/anim_fixture.h"
#include "tools/lib/anim/skeletal_sim_writer.h"

#include <cmath>
#include <string>

namespace {

void feed(void (*handler)(int, const char*, CInStream&), const char* name, const std::string& bytes)
{
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    handler(0, name, in);
}

std::string cachedText(const char* name, std::string* why = nullptr)
{
    CInStreamMemory stream;
    DynamicString error;
    if (!CSkeletalSimFileCache::cache(name, stream, error)) {
        if (why != nullptr) {
            *why = static_cast<const char*>(error);
        }
        return "<none>";
    }
    return std::string(reinterpret_cast<const char*>(stream.getData()), static_cast<size_t>(stream.getSize()));
}

// Reads a ".jug" text from memory, bypassing the cache. The name passed on turns up in the error
// texts, and why is overwritten on success as well as on failure.
bool readJug(CClothSim& cloth, const std::string& text, std::string* why = nullptr)
{
    CInStreamMemory in(text.data(), static_cast<int>(text.size()));
    DynamicString error;
    const bool read = cloth.load(in, error, "test.jug");
    if (why != nullptr) {
        *why = static_cast<const char*>(error);
    }
    return read;
}

bool readSbs(CSoftBodySim& body, const std::string& text, std::string* why = nullptr)
{
    CInStreamMemory in(text.data(), static_cast<int>(text.size()));
    DynamicString error;
    const bool read = body.load(in, error, "test.sbs");
    if (why != nullptr) {
        *why = static_cast<const char*>(error);
    }
    return read;
}

}  // namespace

class SkeletalSimTest : public AnimTest {
protected:
    void TearDown() override
    {
        // The cache is static, so entries would carry over and answer a later test's look-up for
        // the same name before the disc is tried.
        CSkeletalSimFileCache::reset();
        AnimTest::TearDown();
    }
};

TEST_F(SkeletalSimTest, PackageEntriesAreFoundInAnyCaseWithoutTheDisc)
{
    feed(CSkeletalSimFileCache::packageHandler__jug, "Hero.jug", buildSkeletalSimChunk("first"));
    // Differs from the first entry in case and handler, yet counts as the same name: the handlers
    // share one cache, and the entry that came first stays.
    feed(CSkeletalSimFileCache::packageHandler__sbs, "HERO.JUG", buildSkeletalSimChunk("second"));
    std::string zipped;
    std::string error;
    ASSERT_TRUE(buildSkeletalSimChunkCompressed("soft body text", zipped, error)) << error;
    feed(CSkeletalSimFileCache::packageHandler__sbz, "pot.sbs", zipped);
    // An empty text is a valid entry; the look-up below succeeds with "" and does not go to the
    // disc.
    feed(CSkeletalSimFileCache::packageHandler__jgz, "empty.jug", [] {
        std::string payload, why;
        buildSkeletalSimChunkCompressed("", payload, why);
        return payload;
    }());
    // Bait with the same name: a look-up that went to the disc would return this text and raise
    // the read count.
    folder.write("skeletal/hero.jug", "from the disc");

    const int reads = sdk::dvd::readsIssued();
    EXPECT_EQ(cachedText("hero.JUG"), "first");
    EXPECT_EQ(cachedText("POT.SBS"), "soft body text");
    EXPECT_EQ(cachedText("empty.jug"), "");
    EXPECT_EQ(sdk::dvd::readsIssued(), reads);
    EXPECT_EQ(CSkeletalSimFileCache::getUsedCount(), 3);

    // With the package entries dropped, the same name is now read from the disc.
    CSkeletalSimFileCache::reset();
    EXPECT_EQ(CSkeletalSimFileCache::getUsedCount(), 0);
    EXPECT_EQ(cachedText("hero.jug"), "from the disc");
    EXPECT_GT(sdk::dvd::readsIssued(), reads);
}

TEST_F(SkeletalSimTest, DiscMissesAndFailures)
{
    std::string why;
    EXPECT_EQ(cachedText("gone.sbs", &why), "<none>");
    EXPECT_EQ(why, "Can't find file gone.sbs");

    folder.write("skeletal/cut.sbs", std::string(300, 'x'));
    // Makes the next read report 100 of the file's 300 bytes, so the short read counts as an
    // error. It acts once: the retry below gets all 300.
    sdk::dvd::injectReadResult(100);
    EXPECT_EQ(cachedText("cut.sbs", &why), "<none>");
    EXPECT_EQ(why, "Can't load file cut.sbs: Error reading file");
    EXPECT_EQ(CSkeletalSimFileCache::getUsedCount(), 0);
    EXPECT_EQ(cachedText("cut.sbs"), std::string(300, 'x'));

    // 64 letters and ".jug" make 68 characters, above the 63 allowed. The file exists, so the
    // length is what fails.
    const std::string longName = std::string(64, 'n') + ".jug";
    folder.write("skeletal/" + longName, "long");
    EXPECT_EQ(cachedText(longName.c_str(), &why), "<none>");
    EXPECT_NE(why.find("is longer than 63 characters"), std::string::npos) << why;
}

TEST_F(SkeletalSimTest, HandlersRegisterInOrder)
{
    // The handler table is global. Its count is kept here and put back at the end, which drops the
    // four handlers added by the test.
    const int before = packageLoadHandlerCount;
    CSkeletalSimFileCache::addPackageLoadHandlers();
    ASSERT_EQ(packageLoadHandlerCount, before + 4);
    const char* const tags[] = {"_sbs", "_jug", "_sbz", "_jgz"};
    for (int i = 0; i < 4; ++i) {
        char text[5];
        packageTagText(packageLoadHandlerTagList[before + i], text);
        EXPECT_STREQ(text, tags[i]);
    }
    EXPECT_EQ(findPackageLoadHandler(packageTag("_jgz")), &CSkeletalSimFileCache::packageHandler__jgz);
    packageLoadHandlerCount = before;
}

TEST_F(SkeletalSimTest, BadChunksAndAFullCacheStop)
{
    EXPECT_DEATH(feed(CSkeletalSimFileCache::packageHandler__sbs, "v2.sbs", buildSkeletalSimChunk("x", 2)),
                 "Incorrect skeletal sim file package header version 2 should be 1");
    std::string past = buildSkeletalSimChunk("short");
    // The text size starts at byte 4, low byte first. "short" has 5 characters, so 6 asks for one
    // more than the chunk holds.
    past[4] = 6;
    EXPECT_DEATH(feed(CSkeletalSimFileCache::packageHandler__jug, "past.jug", past),
                 "past.jug: text size 6 does not fit the chunk");
    // Byte 7 is the top byte of the size; 0x80 sets its sign bit and makes the size negative. A
    // signed check against the upper bound alone would let it through.
    past[7] = static_cast<char>(0x80);
    EXPECT_DEATH(feed(CSkeletalSimFileCache::packageHandler__jug, "neg.jug", past), "neg.jug: text size");
    const std::string longName(70, 'n');
    EXPECT_DEATH(feed(CSkeletalSimFileCache::packageHandler__jug, longName.c_str(), buildSkeletalSimChunk("x")),
                 "is longer than 63 characters");

    // 64 distinct names fill the cache to its limit. The stops above ran in child processes, so
    // nothing from them takes a slot.
    for (int i = 0; i < 64; ++i) {
        feed(CSkeletalSimFileCache::packageHandler__sbs, ("d" + std::to_string(i)).c_str(), buildSkeletalSimChunk("t"));
    }
    EXPECT_EQ(cachedText("D63"), "t");
    EXPECT_DEATH(feed(CSkeletalSimFileCache::packageHandler__sbs, "extra", buildSkeletalSimChunk("t")),
                 "CSkeletalSimFileCache - FULL");
    // A full cache ends the program on the disc path as well, where a missing or short file
    // returns an error.
    folder.write("skeletal/extra.jug", "x");
    EXPECT_DEATH(cachedText("extra.jug"), "CSkeletalSimFileCache - FULL");
}

// Every version carries its own fields and keeps the defaults of the rest.
TEST_F(SkeletalSimTest, JugRowsByVersion)
{
    // The values that depend on the version differ from the reader's defaults, gravity 10 against
    // 32 for instance, so a check can tell a field that was read from one left alone.
    SJugBoneDesc bone;
    bone.name = "Bip01 Tail";
    bone.boneIndex = 7;
    bone.stiffness = 2;
    bone.damping = 0.5f;
    bone.gravity = 10;
    bone.inertia = 0.25f;
    bone.collide = 1;
    bone.tip[0] = 1;
    bone.tip[1] = 2;
    bone.tip[2] = 3;
    bone.tipRadius = 0.2f;
    bone.pitchMin = -1;
    bone.pitchMax = 1;
    bone.headingMin = -2;
    bone.headingMax = 2;
    bone.groundFriction = 0.75f;
    bone.limitAngles = 1;
    bone.collideMidpoints = 1;
    bone.midpointRadius = 0.3f;
    bone.verlet = 1;

    // Each flag says whether that version's row carries the field, and so whether the bone's value
    // or the default is expected. The angle limits come with version 11, their switch limitAngles
    // with version 12.
    struct SCase {
        int version;
        bool gravity, tip, inertia, collide, tipRadius, limits, limitAngles, midpoints, verlet;
    };
    const SCase cases[] = {
        {2, false, false, false, false, false, false, false, false, false},
        {3, true, false, false, false, false, false, false, false, false},
        {4, true, true, false, false, false, false, false, false, false},
        {5, true, true, true, false, false, false, false, false, false},
        {6, true, true, true, true, false, false, false, false, false},
        {7, true, true, true, true, false, false, false, false, false},
        {8, true, true, true, true, false, false, false, false, false},
        {10, true, true, true, true, true, false, false, false, false},
        {11, true, true, true, true, true, true, false, false, false},
        {12, true, true, true, true, true, true, true, false, false},
        {14, true, true, true, true, true, true, true, true, false},
        {17, true, true, true, true, true, true, true, true, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.version);
        SJugDesc desc;
        desc.version = c.version;
        // Two equal rows, with the second one checked: had the first row consumed too many or too
        // few fields, the second would start in the wrong place.
        desc.bones = {bone, bone};
        CClothSim cloth;
        ASSERT_TRUE(readJug(cloth, buildJugText(desc)));
        EXPECT_EQ(currentVersion, c.version);
        ASSERT_EQ(cloth.simCount, 2);
        const SBoneSim& s = cloth.sims[1];
        // In this table versions 2 to 7 identify the bone by index and 8 onwards by name; the name
        // stays empty in the older ones.
        if (c.version < 8) {
            EXPECT_EQ(s.boneIndex, 7);
            EXPECT_STREQ(s.boneName, "");
        } else {
            EXPECT_STREQ(s.boneName, "Bip01 Tail");
        }
        EXPECT_EQ(s.stiffness, 2.0f);
        EXPECT_EQ(s.damping, 0.5f);
        EXPECT_EQ(s.gravity, c.gravity ? 10.0f : 32.0f);
        EXPECT_EQ(s.tipOffset.z, c.tip ? 3.0f : 0.0f);
        EXPECT_EQ(s.inertia, c.inertia ? 0.25f : 0.01f);
        EXPECT_EQ(s.collide, c.collide ? 1 : 0);
        EXPECT_EQ(s.tipRadius, c.tipRadius ? 0.2f : 0.0625f);
        EXPECT_EQ(s.pitchMin, c.limits ? -1.0f : -9999.9f);
        EXPECT_EQ(s.headingMax, c.limits ? 2.0f : 9999.9f);
        EXPECT_EQ(s.groundFriction, c.limits ? 0.75f : 0.5f);
        EXPECT_EQ(s.limitAngles, c.limitAngles ? 1 : 0);
        EXPECT_EQ(s.collideMidpoints, c.midpoints ? 1 : 0);
        EXPECT_EQ(s.midpointRadius, c.midpoints ? 0.3f : 0.0625f);
        EXPECT_EQ(s.verlet, c.verlet ? 1 : 0);
        EXPECT_EQ(cloth.collideBoneCount, 0);
        EXPECT_EQ(cloth.linkCount, 0);
    }
}

TEST_F(SkeletalSimTest, JugCollideBonesLinksAndLinkScale)
{
    SJugDesc desc;
    desc.version = 9;
    desc.bones.resize(2);
    SJugCollideDesc shape;
    // 40 characters where the field keeps 31 and a terminator: a longer name is cut, and the file
    // still loads.
    shape.name = std::string(40, 'L');
    shape.radiusX = 0.5f;
    shape.radiusY = 0.25f;
    shape.offset[1] = 4;
    shape.pitch = 0.1f;
    shape.bank = 0.2f;
    shape.heading = 0.3f;
    shape.lengthOverride = 1.5f;
    desc.collides = {shape};
    // In version 9 a link gives its two ends as indices, checked as simA and simB; in version 16
    // below the ends are bone names.
    desc.links = {{0, 1, "", "", 2.5f}};
    CClothSim cloth;
    ASSERT_TRUE(readJug(cloth, buildJugText(desc)));
    ASSERT_EQ(cloth.collideBoneCount, 1);
    const SCollideBone& c = cloth.collideBones[0];
    EXPECT_EQ(std::string(c.name), std::string(31, 'L'));
    EXPECT_EQ(c.radiusX, 0.5f);
    EXPECT_EQ(c.radiusY, 0.25f);
    EXPECT_EQ(c.offset.y, 4.0f);
    EXPECT_FLOAT_EQ(c.angles.pitch, 0.1f);
    EXPECT_FLOAT_EQ(c.angles.bank, 0.2f);
    EXPECT_FLOAT_EQ(c.angles.heading, 0.3f);
    EXPECT_EQ(c.lengthOverride, 1.5f);
    ASSERT_EQ(cloth.linkCount, 1);
    EXPECT_EQ(cloth.links[0].simA, 0);
    EXPECT_EQ(cloth.links[0].simB, 1);
    EXPECT_EQ(cloth.links[0].restLength, 2.5f);
    EXPECT_EQ(cloth.linkScale, 1.0f);

    desc.version = 16;
    desc.links = {{0, 0, "Bip01 L Hand", std::string(45, 'R'), 3.5f}};
    desc.linkScale = 0.75f;
    // The same object is read again. The counts are 1 and not 2, so a load replaces what was there
    // before.
    ASSERT_TRUE(readJug(cloth, buildJugText(desc)));
    ASSERT_EQ(cloth.linkCount, 1);
    EXPECT_STREQ(cloth.links[0].boneNameA, "Bip01 L Hand");
    EXPECT_EQ(std::string(cloth.links[0].boneNameB), std::string(31, 'R'));
    EXPECT_EQ(cloth.links[0].restLength, 3.5f);
    EXPECT_EQ(cloth.linkScale, 0.75f);
    EXPECT_EQ(cloth.collideBones[0].lengthOverride, 1.5f);

    std::string why;
    EXPECT_FALSE(readJug(cloth, "v\n9\nbones\n-1\n", &why));
    EXPECT_EQ(why, "test.jug: bone count -1 is negative");
    // One row follows a count of 100 million; the reader compares the count with what the text can
    // hold and refuses it.
    EXPECT_FALSE(readJug(cloth, "v\n17\nbones\n0\nx\ncollide\n100000000\n\"a\",1,1, 0,0,0, 0,0,0, 0\n", &why));
    EXPECT_EQ(why, "test.jug: collide bone count 100000000 is more than the text holds");

    // A link row that does not match stops where it stops: the next row is read from there, not from
    // the next line.
    ASSERT_TRUE(readJug(cloth, "v\n13\nbones\n0\nx\ncollide\n0\nlinks\n2\n\"a\";\"b\",1\n\"c\",\"d\",2\n"));
    // The count comes from the line above the rows, so both links exist however little of them
    // matched.
    ASSERT_EQ(cloth.linkCount, 2);
    EXPECT_STREQ(cloth.links[0].boneNameA, "a");
    // The row has ';' where ',' is expected, so reading ends after "a" and the second name stays
    // empty.
    EXPECT_STREQ(cloth.links[0].boneNameB, "");
    // Reading resumes at the ';', which cannot begin a quoted name, so the second link gets
    // nothing even though "c" stands in the text.
    EXPECT_STREQ(cloth.links[1].boneNameA, "");
}

TEST_F(SkeletalSimTest, JugByNameThroughTheCache)
{
    SJugDesc desc;
    // Version 1 rows carry the bone's name, unlike versions 2 to 7, which carry an index.
    desc.version = 1;
    desc.bones.resize(1);
    desc.bones[0].name = "Bip01 Ponytail";
    desc.bones[0].stiffness = 4;
    folder.write("skeletal/hair.jug", buildJugText(desc));
    CClothSim cloth;
    DynamicString error;
    ASSERT_TRUE(cloth.load("Hair.jug", error)) << static_cast<const char*>(error);
    ASSERT_EQ(cloth.simCount, 1);
    EXPECT_STREQ(cloth.sims[0].boneName, "Bip01 Ponytail");
    EXPECT_EQ(cloth.sims[0].stiffness, 4.0f);
    EXPECT_FALSE(cloth.load("none.jug", error));
    EXPECT_STREQ(static_cast<const char*>(error), "Can't find file none.jug");
}

TEST_F(SkeletalSimTest, SbsBonesByVersion)
{
    SSbsBoneDesc bone;
    bone.name = "Bip01 Lid";
    // A tip of (3, 0, 4) is 5 long, which gives the centre z of 2.5 expected for version 1.
    bone.tip[0] = 3;
    bone.tip[2] = 4;
    bone.limitA[0] = -0.5f;
    bone.limitA[1] = 0.5f;
    bone.limitC[0] = -0.7f;
    bone.centre[1] = 1;
    bone.size[2] = 2;
    bone.massLbs = 3;
    bone.jointKind = 1;
    bone.hingeAxis = 0;
    bone.shapeKind = 2;
    bone.kinematic = 1;
    bone.stiff = 1;
    bone.kept[0] = 7;
    bone.kept[1] = 8;

    // Expected values by version: a field keeps its default until the first version that carries
    // it, such as mass, which is 16 up to version 2 and 3 from version 3. Version 8 alone goes
    // back to 16.
    struct SCase {
        int version;
        float centreY, centreZ, mass, limitC;
        int jointKind, shapeKind, kinematic, stiff;
        float kept;
    };
    const SCase cases[] = {
        {1, 0, 2.5f, 16, 9999.9f, 0, 0, 0, 0, 0.5f},  // centre from half the tip's length
        {2, 1, 0, 16, 9999.9f, 0, 0, 0, 0, 0.5f},
        {3, 1, 0, 3, 9999.9f, 0, 0, 0, 0, 0.5f},
        {4, 1, 0, 3, 9999.9f, 1, 0, 0, 0, 0.5f},
        {6, 1, 0, 3, 9999.9f, 1, 2, 0, 0, 0.5f},
        {7, 1, 0, 3, -0.7f, 1, 2, 0, 0, 0.5f},
        {8, 1, 0, 16, -0.7f, 1, 2, 0, 0, 0.5f},  // 16 lb whatever the file says
        {9, 1, 0, 3, -0.7f, 1, 2, 0, 0, 0.5f},
        {10, 1, 0, 3, -0.7f, 1, 2, 1, 0, 0.5f},
        {11, 1, 0, 3, -0.7f, 1, 2, 1, 1, 0.5f},
        {13, 1, 0, 3, -0.7f, 1, 2, 1, 1, 7},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.version);
        SSbsDesc desc;
        desc.version = c.version;
        desc.bones = {bone, bone};
        desc.pairs = {{"Bip01 Lid", std::string(30, 'P')}};
        CSoftBodySim body;
        ASSERT_TRUE(readSbs(body, buildSbsText(desc)));
        ASSERT_EQ(body.boneCount, 2);
        const CSoftBodyBone& b = *body.bones[1];
        EXPECT_STREQ(b.boneName, "Bip01 Lid");
        EXPECT_EQ(b.tipOffset.x, 3.0f);
        EXPECT_EQ(b.limitA[0], -0.5f);
        EXPECT_EQ(b.limitA[1], 0.5f);
        EXPECT_EQ(b.limitB[0], 9999.9f);
        EXPECT_EQ(b.limitC[0], c.limitC);
        EXPECT_EQ(b.centre.y, c.centreY);
        EXPECT_FLOAT_EQ(b.centre.z, c.centreZ);
        EXPECT_EQ(b.size.z, 2.0f);
        EXPECT_EQ(b.massLbs, c.mass);
        EXPECT_EQ(b.jointKind, c.jointKind);
        // hingeAxis arrives with jointKind, so a joint kind other than 0 shows that the row had
        // both; before that the default axis is 1.
        EXPECT_EQ(b.hingeAxis, c.jointKind != 0 ? 0 : 1);
        EXPECT_EQ(b.shapeKind, c.shapeKind);
        EXPECT_EQ(b.kinematic, c.kinematic);
        EXPECT_EQ(b.stiff, c.stiff);
        EXPECT_EQ(b.keptFloats[0], c.kept);
        if (c.version >= 12) {
            ASSERT_EQ(body.pairCount, 1);
            EXPECT_STREQ(body.pairs[0]->boneNameA, "Bip01 Lid");
            // Pair names keep 23 characters, fewer than the 31 of the names in a ".jug".
            EXPECT_EQ(std::string(body.pairs[0]->boneNameB), std::string(23, 'P'));
            // Loading stores the names and leaves the bone index at -1.
            EXPECT_EQ(body.pairs[0]->boneA, -1);
        } else {
            // The description has a pair for every version, but below 12 none is loaded.
            EXPECT_EQ(body.pairCount, 0);
        }
    }
}

TEST_F(SkeletalSimTest, SbsCountsBeyondTheArraysAreRefused)
{
    SSbsDesc desc;
    desc.version = 12;
    // One more than the 32 the body has room for; no bone is kept after the refusal, as boneCount
    // 0 shows.
    desc.bones.resize(33);
    CSoftBodySim body;
    std::string why;
    EXPECT_FALSE(readSbs(body, buildSbsText(desc), &why));
    EXPECT_EQ(why, "CSoftBodySim::load - test.sbs has 33 bones (0 to 32 allowed)");
    EXPECT_EQ(body.boneCount, 0);

    // 32 bones are accepted, so the 11 pairs are what fails here.
    desc.bones.resize(32);
    desc.pairs.assign(11, {"a", "b"});
    EXPECT_FALSE(readSbs(body, buildSbsText(desc), &why));
    EXPECT_EQ(why, "CSoftBodySim::load - test.sbs has 11 joint pairs (0 to 10 allowed)");

    desc.pairs.resize(10);
    EXPECT_TRUE(readSbs(body, buildSbsText(desc)));
    EXPECT_EQ(body.boneCount, 32);
    EXPECT_EQ(body.pairCount, 10);

    EXPECT_FALSE(readSbs(body, "v\n12\nbones\n-3\n", &why));
    EXPECT_EQ(why, "CSoftBodySim::load - test.sbs has -3 bones (0 to 32 allowed)");

    // The same limit applies to a load by file name through the cache, and the message carries the
    // name that was asked for.
    folder.write("skeletal/many.sbs", buildSbsText(SSbsDesc{12, std::vector<SSbsBoneDesc>(40), {}}));
    DynamicString error;
    EXPECT_FALSE(body.load("many.sbs", error));
    EXPECT_STREQ(static_cast<const char*>(error), "CSoftBodySim::load - many.sbs has 40 bones (0 to 32 allowed)");
}

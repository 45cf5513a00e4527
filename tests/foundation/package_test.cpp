// ".pkg" packages: chunks handed to their handlers, the texture handlers, broken packages, and the
// table of contents that switches the rest of a package to overlapping asynchronous reads.
#include "foundation/archives/package.h"
#include "foundation/archives/pod.h"
#include "foundation/files/async_io.h"
#include "foundation/files/file_info.h"
#include "foundation/streams/stream.h"
#include "foundation/text/message_table.h"
#include "game/game_base.h"
#include "render/texture_cache.h"
#include "sdk/dvd/dvd_host.h"
#include "sdk/os/os_host.h"
#include "tests/foundation/archive_test_helpers.h"
#include "tools/lib/texture/tex_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// What one handler call saw.
struct SSeenChunk {
    std::string tag;
    std::string name;
    std::string payload;
    bool duringAsyncLoad;
    // The package the loader says it is reading.
    std::string package;
};

// Handlers get no pointer to the test, so they report through this global. A test that loads more
// than once clears it between loads to keep the records apart.
std::vector<SSeenChunk> gSeen;

// Reads the payload to its end: the stream must stop there.
void recordChunk(int tag, const char* name, CInStream& payload)
{
    // Four tag letters and the terminator.
    char text[5];
    packageTagText(static_cast<u32>(tag), text);
    std::string bytes;
    char piece[1024];
    // A read may return less than a full piece, so the loop goes on until one returns 0 or less. A
    // payload of 40000 bytes takes at least 40 rounds.
    for (int got = payload.read(piece, sizeof piece); got > 0; got = payload.read(piece, sizeof piece)) {
        bytes.append(piece, static_cast<size_t>(got));
    }
    // The table pointer and the package name are taken during the call, because they describe the
    // load in progress and are reset once it is over.
    gSeen.push_back({text, name, bytes, g_AsyncPkgHeader.entries != nullptr, getLoadingPackageName()});
}

// Makes the next disc read to complete fail: placed in front of a table of contents, it hits the
// first asynchronous read.
void failNextRead(int tag, const char* name, CInStream& payload)
{
    // The payload is read to its end before the failure is set up, so the failure is left for the
    // read that comes after this chunk.
    recordChunk(tag, name, payload);
    sdk::dvd::injectReadResult(-1);
}

// The common test main empties the table again after every test.
void registerHandlers()
{
    // Brings in the game's own handlers, which take the texture chunks; the three below are for
    // the tests.
    CGameBase::registerPackageLoadHandlers();
    addPackageLoadHandler("tst1", recordChunk);
    addPackageLoadHandler("tst2", recordChunk);
    addPackageLoadHandler("fail", failNextRead);
}

// A ".tex" file of one colour in the console's 32-bit layout.
std::string texFile(s32 width, s32 height)
{
    std::string bytes;
    std::string error;
    EXPECT_TRUE(buildTexFile(solidTexture(kTextureTypeGC32Bit, width, height, 0, 0xFF336699u), bytes, error)) << error;
    return bytes;
}

// The width of a cached texture, or 0 when it is not cached.
s32 cachedWidth(const char* name)
{
    const STextureEntry* entry = findTextureSlot(name);
    return entry != nullptr ? entry->texture.format.width : 0;
}

std::string sizedText(const std::string& seed, size_t size)
{
    // Each piece holds the offset where it starts: seed "a" and size 10 give "a0;a3;a6;a". The
    // content thus changes along the text, and a payload put together from the wrong place or in
    // the wrong order does not compare equal.
    std::string text;
    while (text.size() < size) {
        text += seed + std::to_string(text.size()) + ";";
    }
    text.resize(size);
    return text;
}

class PackageTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Needed before each test and not just once, since the handler table does not outlive a
        // test.
        registerHandlers();
        overrideCurrentLanguage(kLanguageEnglish);
        resetGetFileInfoHooks();
        // Both sources are hooked in, so a package can be found inside a mounted archive as well
        // as in the disc folder.
        addGetFileInfoHook(getFileInfoPod);
        addGetFileInfoHook(getLocalFileInfo);
        gUseStagingArea = false;
        gShouldNotHitTheDisk = false;
        initAsyncIO();
        gSeen.clear();
        initTexture(2048);
    }

    void TearDown() override
    {
        // Runs after tests that never called loadPackagesStart as well. It comes before
        // killAsyncIO, so package loading is closed while asynchronous reading is still up.
        loadPackagesDone();
        killAsyncIO();
        resetGetFileInfoHooks();
        gPod->kill();
        killTexture();
    }

    // Loads "package\<name>" directly, keeping the error text.
    bool load(const char* name, std::string& error)
    {
        SFileInfo info;
        EXPECT_TRUE(info.setName("package", name) && getFileInfo(&info)) << name;
        // Starts empty, so a load that reports nothing gives an empty error text.
        char text[kPackageErrorLength] = "";
        const bool loaded = loadPackageStream(info, text);
        // The table of contents is global, and recordChunk takes its entries as the sign of an
        // asynchronous load. It is cleared after each load, failed or not, so that the next one
        // starts without it.
        clearAsyncPackageToc();
        error = text;
        // The flag must be down after a failed load too.
        EXPECT_FALSE(g_bPkgLoad_Active);
        return loaded;
    }

    std::vector<std::string> seenNames() const
    {
        std::vector<std::string> names;
        for (const SSeenChunk& chunk : gSeen) {
            names.push_back(chunk.name);
        }
        return names;
    }

    // Being a member, the folder exists before SetUp runs and is removed only after TearDown has
    // closed the archives and the asynchronous reads.
    TempDiscFolder folder;
};

TEST_F(PackageTest, OneTextureChunkThenTheEndMark)
{
    const std::string image = texFile(4, 4);
    const std::string package = packageBytes({{"1tex", "art\\ten.tex", image}});
    folder.write("package/one.pkg", package);
    std::string error;
    EXPECT_TRUE(load("one.pkg", error)) << error;
    // The chunk was named in lower case, so this also checks that the texture cache ignores case.
    EXPECT_EQ(cachedWidth("ART\\TEN.TEX"), 4);
    EXPECT_EQ(findTextureSlot("art\\ten.tex")->cacheControl, kTextureCacheStatic);
}

TEST_F(PackageTest, EveryHandlerKindSeesOnlyItsOwnPayload)
{
    const std::string image = texFile(128, 128);
    std::string tez;
    std::string error;
    ASSERT_TRUE(buildTezPayload(image, tez, error)) << error;
    // An "atoc" table the loader must refuse (its first word is not 0), so the rest loads here.
    std::string badToc(16 + 16 + 4, '\0');
    putBig32(badToc, 0, 1);
    // The words of this table are big-endian, while the length in a chunk head is little-endian,
    // as the broken packages below show.
    putBig32(badToc, 4, 1);
    putBig32(badToc, 8, 200);
    folder.write("package/kinds.pkg", packageBytes({{"tst1", "first", "payload one"},
                                                    {"1tex", "plain.tex", texFile(8, 8)},
                                                    {"1tez", "packed.tex", tez},
                                                    {"atoc", "", badToc},
                                                    {"tst2", "last", std::string(33, 'z')}}));
    EXPECT_TRUE(load("kinds.pkg", error)) << error;
    // The texture chunks do not appear here, because their own handlers take them; the cache
    // lookups below check those.
    ASSERT_EQ(seenNames(), (std::vector<std::string>{"first", "last"}));
    EXPECT_EQ(gSeen[0].payload, "payload one");
    // 33 bytes is one more than a multiple of 32, so any padding handed over with the payload
    // would show.
    EXPECT_EQ(gSeen[1].payload, std::string(33, 'z'));
    EXPECT_FALSE(gSeen[1].duringAsyncLoad);
    EXPECT_EQ(cachedWidth("packed.tex"), 128);
    EXPECT_EQ(cachedWidth("plain.tex"), 8);
}

TEST_F(PackageTest, BrokenPackagesFailWithTheirMessages)
{
    const std::string good = packageBytes({{"tst1", "a", "first payload"}, {"tst1", "thing", "second"}});
    std::string badMagic = good;
    // The second chunk's head starts at byte 128, with the magic first, the tag at +4 and the
    // payload length at +8. Damaging the second chunk leaves the first one to be handed over
    // before the load fails.
    badMagic[128] = 'X';
    std::string unknownTag = good;
    unknownTag.replace(128 + 4, 4, "zzzz");
    std::string tooLong = good;
    putLittle32(tooLong, 128 + 8, 100000);
    struct SCase {
        const char* what;
        std::string bytes;
        const char* error;
        int handled;
    };
    // The last number is how many chunks reach a handler before the error. Without the end mark
    // both chunks are handed over and the load still fails; with the first head cut short none is.
    const SCase cases[] = {
        {"wrong magic in the second chunk", badMagic, "File is corrupt - magic value mismatch in chunk head", 1},
        {"unregistered tag", unknownTag, "Unknown tag 'zzzz', name 'thing'", 1},
        {"payload past the end", tooLong, "I/O error or file is corrupt, at tag 'tst1', name 'thing'", 1},
        {"no end mark", good.substr(0, 256), "I/O error or file is corrupt", 2},
        {"header cut short", good.substr(0, 60), "I/O error or file is corrupt", 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        gSeen.clear();
        folder.write("package/broken.pkg", c.bytes);
        std::string error;
        EXPECT_FALSE(load("broken.pkg", error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(static_cast<int>(gSeen.size()), c.handled);
    }
    // loadPackage, which takes just the name, answers false for a file that does not exist.
    EXPECT_FALSE(loadPackage("absent.pkg"));
}

TEST_F(PackageTest, TheGameRegistersItsHandlersOnlyOnce)
{
    // The fixture registered the game's handlers already.
    const int count = packageLoadHandlerCount;
    CGameBase::registerPackageLoadHandlers();
    // Calling it a second time must add nothing, or the table with its fixed limit would fill up
    // with repeats.
    EXPECT_EQ(packageLoadHandlerCount, count);
    EXPECT_NE(findPackageLoadHandler(packageTag("_smf")), nullptr);
}

TEST_F(PackageTest, HandlerRegistrationIsCheckedAndBounded)
{
    // A tag must have four letters, and a shorter one is fatal.
    EXPECT_EXIT(addPackageLoadHandler("abc", recordChunk), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "addPackageLoadHandler - Invalid tag name 'abc'");
    // Registering the same tag again takes a new slot each time, which is what lets this loop
    // reach the limit. The call after it is the one too many.
    auto fill = [] {
        while (packageLoadHandlerCount < kMaxPackageLoadHandlers) {
            addPackageLoadHandler("more", recordChunk);
        }
        addPackageLoadHandler("last", recordChunk);
    };
    // The table is filled in the child process, so the handlers of this process stay as they are.
    EXPECT_EXIT(fill(), testing::ExitedWithCode(sdk::os::kFatalExitCode), "addPackageLoadHandler - too many!");
}

// Three chunks too large to share the first read, so the table's reads come in two groups.
std::vector<SPackageChunk> tableChunks()
{
    return {{"tst1", "A", sizedText("a", 40000)}, {"tst2", "B", sizedText("b", 40000)}, {"tst1", "C", sizedText("c", 300)}};
}

TEST_F(PackageTest, ATableOfContentsHandsOutChunksInTableOrder)
{
    std::vector<SPackageChunk> chunks = {{"tst1", "before", "ahead of the table"}};
    for (const SPackageChunk& chunk : tableChunks()) {
        chunks.push_back(chunk);
    }
    SPackageOptions options;
    options.withToc = true;
    // Puts the table after the first chunk, so "before" is loaded synchronously and the three
    // chunks after the table asynchronously.
    options.tocPosition = 1;
    const std::string package = packageBytes(chunks, options);
    folder.write("package/toc.pkg", package);
    // The same package inside an archive is read asynchronously from its place in the archive.
    writePod(folder, "packages.pod", {{"package\\inpod.pkg", package}});
    char podError[kPodErrorLength];
    ASSERT_TRUE(gPod->mountPodVolume("packages.pod", podError, false)) << podError;

    // Sets up the package heap that the asynchronous read buffers come from; without it the table
    // would be dropped and the chunks loaded synchronously.
    loadPackagesStart();
    for (const char* name : {"toc.pkg", "inpod.pkg"}) {
        SCOPED_TRACE(name);
        gSeen.clear();
        std::string error;
        EXPECT_TRUE(load(name, error)) << error;
        ASSERT_EQ(seenNames(), (std::vector<std::string>{"before", "A", "B", "C"}));
        EXPECT_FALSE(gSeen[0].duringAsyncLoad);
        // Starts at 1 because chunk 0 lies ahead of the table. The table itself is never recorded,
        // so gSeen and chunks have the same indexes.
        for (size_t i = 1; i < gSeen.size(); ++i) {
            EXPECT_TRUE(gSeen[i].duringAsyncLoad);
            EXPECT_EQ(gSeen[i].payload, chunks[i].payload);
            EXPECT_EQ(gSeen[i].package, std::string("package\\") + name);
        }
        EXPECT_STREQ(getLoadingPackageName(), "") << "nothing is being read between loads";
    }
    EXPECT_EQ(g_sNumAllocs, 0) << "the read buffers go back to the package heap";
    // Shows that buffers were taken from the heap at all; otherwise the zero above would prove
    // nothing.
    EXPECT_GT(g_sMaxAllocs, 0);
}

TEST_F(PackageTest, ChunksKeepTableOrderWhenALaterReadCompletesFirst)
{
    // This chunk lies ahead of the table, so its handler sets up the failure just before the first
    // asynchronous read is issued.
    std::vector<SPackageChunk> chunks = {{"fail", "trigger", ""}};
    for (const SPackageChunk& chunk : tableChunks()) {
        chunks.push_back(chunk);
    }
    SPackageOptions options;
    options.withToc = true;
    options.tocPosition = 1;
    folder.write("package/retry.pkg", packageBytes(chunks, options));
    // The second package differs just in this tag, so it needs the same reads but none of them
    // fails. Its read count is the baseline for the comparison below.
    chunks[0].tag = "tst1";
    folder.write("package/plain.pkg", packageBytes(chunks, options));
    loadPackagesStart();

    std::string error;
    const int before = sdk::dvd::readsIssued();
    ASSERT_TRUE(load("plain.pkg", error)) << error;
    const int plainReads = sdk::dvd::readsIssued() - before;

    gSeen.clear();
    const int again = sdk::dvd::readsIssued();
    EXPECT_TRUE(load("retry.pkg", error)) << error;
    // One read more than the baseline means that only the failed one was repeated, not the whole
    // package.
    EXPECT_EQ(sdk::dvd::readsIssued() - again, plainReads + 1) << "the first group was read a second time";
    // The second group can finish while the first is being read again, but "A" and "B" must still
    // be handed over before "C".
    EXPECT_EQ(seenNames(), (std::vector<std::string>{"trigger", "A", "B", "C"}));
    EXPECT_EQ(gSeen[1].payload, chunks[1].payload);
}

TEST_F(PackageTest, AnUnusableTableOfContentsLeavesThePackageToSynchronousLoading)
{
    SPackageOptions options;
    options.withToc = true;
    const std::string good = packageBytes(tableChunks(), options);
    // The table is the first chunk here and its payload starts at byte 96. It has a header of 16
    // bytes, with the entry count at +4 and the largest chunk size at +8, then entries of 16 bytes
    // with the size at +4 and the file offset at +12.
    const size_t toc = 96;
    const size_t firstEntry = toc + 16;
    struct SCase {
        const char* what;
        size_t at;
        unsigned value;
    };
    // Each case changes one word. The last entry's offset set to the file size puts its end past
    // the file, an offset of 0 puts the second entry ahead of the first, and 8 is not a multiple
    // of 32.
    const SCase cases[] = {
        {"first word not zero", toc, 1},
        {"no entries", toc + 4, 0},
        {"largest chunk zero", toc + 8, 0},
        {"more entries than the payload holds", toc + 4, 1000},
        {"last entry ends past the file", firstEntry + 2 * 16 + 12, static_cast<unsigned>(good.size())},
        {"entries out of order", firstEntry + 16 + 12, 0},
        {"entry not on a 32-byte boundary", firstEntry + 12, 8},
        {"chunk larger than the largest", firstEntry + 4, 50000},
    };
    // With the package heap in place, a synchronous load below can only come from the table being
    // refused.
    loadPackagesStart();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        putBig32(bytes, c.at, c.value);
        folder.write("package/badtoc.pkg", bytes);
        gSeen.clear();
        std::string error;
        EXPECT_TRUE(load("badtoc.pkg", error)) << error;
        ASSERT_EQ(seenNames(), (std::vector<std::string>{"A", "B", "C"}));
        EXPECT_FALSE(gSeen[0].duringAsyncLoad);
    }
}

TEST_F(PackageTest, BadChunksInTheTableAreReportedAndTheRestIsHandedOut)
{
    SPackageOptions options;
    options.withToc = true;
    const std::string good = packageBytes(tableChunks(), options);
    const size_t entries = 96 + 16;
    // An entry's offset leads to the chunk's head, so the magic is at the offset itself and the
    // tag 4 bytes on.
    const size_t first = bigEndian32At(good, entries + 12);
    const size_t second = bigEndian32At(good, entries + 16 + 12);
    struct SCase {
        const char* what;
        size_t at;
        const char* bytes;
        const char* error;
        std::vector<std::string> handed;
    };
    const SCase cases[] = {
        {"a wrong magic", second, "X", "File is corrupt - magic value mismatch in chunk head", {"A", "C"}},
        {"an unknown tag", first + 4, "zzzz", "Unknown tag 'zzzz', name 'A'", {"B", "C"}},
    };
    loadPackagesStart();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        // Overwrites as many bytes as the case gives, one for "X" and four for "zzzz", so the file
        // keeps its length and the table stays valid.
        bytes.replace(c.at, strlen(c.bytes), c.bytes);
        folder.write("package/badchunk.pkg", bytes);
        gSeen.clear();
        std::string error;
        // Every entry was issued, so the load succeeds; the bad chunk's message is still reported.
        EXPECT_TRUE(load("badchunk.pkg", error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(seenNames(), c.handed);
    }

    // With two bad chunks the message is the last one's.
    std::string bytes = good;
    // Two different kinds of damage, so the message tells which chunk it came from.
    bytes.replace(first + 4, 4, "zzzz");
    bytes[second] = 'X';
    folder.write("package/badchunks.pkg", bytes);
    gSeen.clear();
    std::string error;
    EXPECT_TRUE(load("badchunks.pkg", error));
    EXPECT_EQ(error, "File is corrupt - magic value mismatch in chunk head");
    EXPECT_EQ(seenNames(), (std::vector<std::string>{"C"}));

    // Loaded as a level loads it, the package that held the bad chunk is named.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(loadPackage("badchunks.pkg"));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("loadPackage badchunks.pkg: File is corrupt - magic value "
                                                          "mismatch in chunk head, the rest was loaded\n"),
              std::string::npos);
}

TEST_F(PackageTest, WithoutThePackageHeapTheTableIsDroppedAndLoadingGoesOn)
{
    SPackageOptions options;
    options.withToc = true;
    folder.write("package/noheap.pkg", packageBytes(tableChunks(), options));
    std::string error;
    // loadPackagesStart is left out on purpose: the table is valid, but there is no heap for its
    // read buffers.
    EXPECT_TRUE(load("noheap.pkg", error)) << error;
    EXPECT_EQ(seenNames(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_FALSE(gSeen[0].duringAsyncLoad);
}

TEST_F(PackageTest, LevelPackagesLoadCommonThenLocalisedThenTheLevel)
{
    for (const char* name : {"common", "en_common", "en_kitchen", "kitchen"}) {
        // Each chunk carries its package's name, so the recorded names give the order in which the
        // packages were loaded.
        folder.write(std::string("package/") + name + ".pkg", packageBytes({{"tst1", name, "x"}}));
    }
    char name[256];
    ASSERT_TRUE(getLocalizedPackageName("kitchen", name));
    EXPECT_STREQ(name, "en_kitchen.pkg");
    // The folder and the extension are stripped and the capital letter does not matter: this path
    // leads to "kitchen.pkg" and, with the language code in front, "en_kitchen.pkg".
    CGameBase::loadLevelPackages("world\\Kitchen.lvl");
    EXPECT_EQ(seenNames(), (std::vector<std::string>{"common", "en_common", "en_kitchen", "kitchen"}));
    EXPECT_EQ(g_pAsyncLoadMem, nullptr) << "the package heap is gone after the level's packages";
}

}  // namespace

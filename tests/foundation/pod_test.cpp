// ".POD" archives: mounting, lookup by name and by hash, the table of mounted archives and its search
// order, the default set, and archives that are broken in the ways a bad disc image would be.
#include "foundation/archives/pod.h"
#include "foundation/codecs/codec.h"
#include "foundation/files/file_info.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/loading_progress.h"
#include "foundation/streams/stream.h"
#include "foundation/strings/string_utils.h"
#include "foundation/text/message_table.h"
#include "game/game_base.h"
#include "game/level_indicator.h"
#include "sdk/os/os_host.h"
#include "tests/foundation/archive_test_helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Gives a test its own disc folder and puts back the global state the archive code works on: the
// language, the file lookup hooks, the disc flags and gPod. A test that changes one of these need
// not undo it.
class PodTest : public testing::Test {
protected:
    void SetUp() override
    {
        overrideCurrentLanguage(kLanguageEnglish);
        resetGetFileInfoHooks();
        gUseStagingArea = false;
        gShouldNotHitTheDisk = false;
        // Mounting the art archive would bring up the start-up pictures, which need the renderer.
        setArtMountedCallback(nullptr);
    }

    void TearDown() override
    {
        // The hooks go before the archives, so no lookup is left pointing at a table that is being
        // emptied. The loading screen callbacks are registered again because SetUp cleared the art
        // one.
        resetGetFileInfoHooks();
        gPod->kill();
        overrideCurrentLanguage(kLanguageEnglish);
        registerLoadingScreenCallbacks();
    }

    // Opens the name the way game code does, through the registered lookup hooks, so the result
    // shows which source won. A failed open gives a marker text instead of an empty string, which
    // could also be an empty file. A read error part way ends the loop like the end of the file,
    // and the bytes read so far are returned.
    static std::string readWhole(const char* name)
    {
        CInStreamFile file;
        if (file.open(name, kFileModeBinary) == 0) {
            return "<unreadable>";
        }
        std::string bytes;
        char piece[4096];
        for (int got = file.read(piece, sizeof piece); got > 0; got = file.read(piece, sizeof piece)) {
            bytes.append(piece, static_cast<size_t>(got));
        }
        return bytes;
    }

    // Mounts into a fresh archive record; the error text when it fails, else "".
    static std::string mountError(const char* name)
    {
        CPodFile pod;
        // Filled beforehand so that a failed mount which writes no message shows up as "untouched"
        // and not as random bytes.
        char error[kPodErrorLength] = "untouched";
        return pod.mount(name, error) ? std::string() : std::string(error);
    }

    // The names the table's archives resolved to, in search order.
    static std::vector<std::string> order(const CPod& pods)
    {
        std::vector<std::string> paths;
        for (int i = 0; i < pods.getMountedCount(); ++i) {
            paths.push_back(pods.getMounted(i)->getPath());
        }
        return paths;
    }

    // Destroyed after TearDown has run, so gPod has let go of its archives before the folder goes.
    TempDiscFolder folder;
};

TEST_F(PodTest, VersionThreeEntriesAreSortedAndFoundIgnoringCase)
{
    SPodOptions options;
    options.version = 3;
    options.text1 = "made for the test";
    writePod(folder, "v3.pod", {{"B.TXT", "bee"}, {"a.txt", "ay!"}}, options);
    CPodFile pod;
    char error[kPodErrorLength];
    ASSERT_TRUE(pod.mount("v3.pod", error)) << error;
    EXPECT_EQ(pod.getVersion(), 300);
    EXPECT_STREQ(pod.getText1(), "made for the test");
    // B.TXT was handed over first, yet a.txt has index 0. The order therefore ignores case: by
    // character code 'B' (66) would come before 'a' (97).
    EXPECT_EQ(pod.find("A.TXT"), 0);
    EXPECT_EQ(pod.find("b.txt"), 1);
    EXPECT_EQ(pod.find("c.txt"), -1);
    for (int i = 0; i < pod.getEntryCount(); ++i) {
        EXPECT_EQ(pod.getEntry(i).compressionType, 0);
        EXPECT_EQ(pod.getEntry(i).decodedSize, pod.getEntry(i).storedSize);
    }
    // Dismounting returns the record to its unmounted state: no entries, the unmounted priority
    // and an empty path.
    EXPECT_EQ(pod.dismount(), 0);
    EXPECT_EQ(pod.getEntryCount(), 0);
    EXPECT_EQ(pod.getPriority(), kPodUnmountedPriority);
    EXPECT_STREQ(pod.getPath(), "");
}

TEST_F(PodTest, PackedEntriesResolveToTheirDecodedSizeAndDecodeWhenRead)
{
    // The lines repeat after 97, so both codecs can shrink the text and the size comparison below
    // holds. With over 80,000 characters it also takes readWhole many 4096-byte reads, so decoding
    // has to carry on correctly from one call to the next.
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text += "line " + std::to_string(i % 97) + " of the packed entry\n";
    }
    writePod(folder, "packed.pod",
             {{"data\\zlib.txt", text, kCompressionZlib}, {"data\\lzw.txt", text, kCompressionLZW}, {"data\\plain.txt", "plain bytes"}});
    ASSERT_TRUE(gPod->mountPodVolume("packed.pod", nullptr, false));
    addGetFileInfoHook(getFileInfoPod);
    addGetFileInfoHook(getLocalFileInfo);

    SFileInfo info;
    ASSERT_TRUE(info.setName(nullptr, "DATA\\ZLIB.TXT") && getFileInfo(&info));
    // A packed entry resolves to the archive's path plus an offset into it. logicalSize is the
    // decoded length and physicalSize what the archive stores.
    EXPECT_EQ(info.sourceKind, kSourceArchive);
    EXPECT_STREQ(info.resolvedPath, "packed.pod");
    EXPECT_EQ(info.compressionType, kCompressionZlib);
    EXPECT_EQ(info.logicalSize, static_cast<int>(text.size()));
    EXPECT_LT(info.physicalSize, info.logicalSize);
    EXPECT_EQ(info.offset % 32, 0);
    EXPECT_EQ(readWhole("data\\zlib.txt"), text);
    EXPECT_EQ(readWhole("data\\lzw.txt"), text);
    EXPECT_EQ(readWhole("data\\plain.txt"), "plain bytes");
}

TEST_F(PodTest, HashModeFindsByNameHashAndKeepsNoNames)
{
    std::vector<SPodEntrySource> entries;
    for (int i = 0; i < 40; ++i) {
        entries.push_back({"art\\tex" + std::to_string(i) + ".tex", "texture " + std::to_string(i)});
    }
    writePod(folder, "hashed.pod", entries);
    CPodFile byName;
    CPodFile byHash;
    char error[kPodErrorLength];
    ASSERT_TRUE(byName.mount("hashed.pod", error, false)) << error;
    ASSERT_TRUE(byHash.mount("hashed.pod", error, true)) << error;
    EXPECT_TRUE(byHash.isHashMode());
    // Hash mode drops the name strings, which is where the saving comes from.
    EXPECT_LT(byHash.getMemoryUsage(), byName.getMemoryUsage());
    for (int i = 0; i < 40; i += 7) {
        const std::string name = "ART\\Tex" + std::to_string(i) + ".TEX";
        const int index = byHash.find(name.c_str());
        ASSERT_GE(index, 0) << name;
        EXPECT_EQ(byHash.getEntry(index).hash, computeStringHashIgnoreCase(name.c_str(), 0));
        // Compares data offsets, not indexes: the offset identifies the entry whatever position
        // either mode gives it.
        EXPECT_EQ(byHash.getEntry(index).dataOffset, byName.getEntry(byName.find(name.c_str())).dataOffset);
    }
    EXPECT_EQ(byHash.find("art\\tex40.tex"), -1);
}

TEST_F(PodTest, BrokenArchivesAreRefusedWithTheirMessages)
{
    // The layout the numbers below rely on: a directory at 288 with 28 bytes an entry, then the
    // names at 288 + 3 * 28 = 372. The name table is "one", "two" and "three" with their
    // terminators, 4 + 4 + 6 = 14 bytes, so its last valid offset is 13.
    const std::string good = podBytes({{"one", "1"}, {"two", "22"}, {"three", "333"}});
    const size_t directory = 288;
    const size_t nameTable = directory + 3 * 28;
    struct SCase {
        const char* what;
        std::string bytes;
        const char* error;
    };
    std::vector<SCase> cases;
    // Patches a copy, so a case carries a single fault and its message can only come from that
    // one.
    auto patched = [&](size_t at, unsigned value) {
        std::string bytes = good;
        putLittle32(bytes, at, value);
        return bytes;
    };
    cases.push_back({"wrong magic", "PAD4" + good.substr(4), "File is corrupt"});
    cases.push_back({"version 6", "POD6" + good.substr(4), "File is corrupt"});
    cases.push_back({"shorter than its magic", "PO", "I/O Error accessing file, or file is corrupt"});
    cases.push_back({"header cut short", good.substr(0, 200), "I/O Error accessing file, or file is corrupt"});
    // Three names need at least their three terminators, so a table of 2 bytes cannot be right.
    cases.push_back({"name table smaller than the count", patched(kPodWriterNameTableSizeOffset, 2), "File is corrupt"});
    // The limit for three names is 768 bytes, and this is one more. The case below with exactly
    // 768 passes this check and fails later, because the file does not hold that many.
    cases.push_back({"name table over 256 bytes a name", patched(kPodWriterNameTableSizeOffset, 3 * 256 + 1), "File is corrupt"});
    cases.push_back({"name offset at the table's end", patched(directory, 14), "File is corrupt"});
    cases.push_back({"negative entry count", patched(kPodWriterEntryCountOffset, 0xFFFFFFFFu), "File is corrupt"});
    // Reported as corrupt and not as a short read, so a count this large is turned down by itself.
    // The 5000 below is let through to the size check, where its directory would need 140,000
    // bytes.
    cases.push_back({"ten million entries", patched(kPodWriterEntryCountOffset, 10000000), "File is corrupt"});
    // Sizes the file cannot hold fail as the short read they would be, before anything is allocated.
    cases.push_back({"count beyond the file", patched(kPodWriterEntryCountOffset, 5000),
                     "I/O Error accessing file, or file is corrupt"});
    cases.push_back({"directory beyond the file", patched(kPodWriterDirectoryOffset, 0x10000000),
                     "I/O Error accessing file, or file is corrupt"});
    // Leaves the first entry whole and 12 bytes of the second.
    cases.push_back({"directory cut short", good.substr(0, directory + 40), "I/O Error accessing file, or file is corrupt"});
    cases.push_back({"name table beyond the file", patched(kPodWriterNameTableSizeOffset, 3 * 256),
                     "I/O Error accessing file, or file is corrupt"});
    cases.push_back({"name table cut short", good.substr(0, nameTable + 5), "I/O Error accessing file, or file is corrupt"});
    std::string unterminated = good;
    // Overwrites the final terminator, the last byte of the table. Accepting it would let a
    // comparison with that name run past the end of the table.
    unterminated[nameTable + 13] = 'x';
    cases.push_back({"last name without its terminator", unterminated, "File is corrupt"});
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        folder.write("broken.pod", c.bytes);
        EXPECT_EQ(mountError("broken.pod"), c.error);
    }
    EXPECT_EQ(mountError("missing.pod"), "File not found");
    EXPECT_EQ(mountError(""), "File not found");
}

TEST_F(PodTest, MountingReadsNoEntryData)
{
    // No entries and no names, ending right after the header.
    std::string empty = podBytes({{"x", "y"}}).substr(0, kPodHeaderSize);
    // The three fields change together: no entries, a directory starting exactly at the end of the
    // file and an empty name table. Reading zero bytes there must not count as a short read.
    putLittle32(empty, kPodWriterEntryCountOffset, 0);
    putLittle32(empty, kPodWriterDirectoryOffset, kPodHeaderSize);
    putLittle32(empty, kPodWriterNameTableSizeOffset, 0);
    folder.write("empty.pod", empty);
    EXPECT_EQ(mountError("empty.pod"), "");

    // The header's count of 264-byte records after the name table is never read: any count mounts.
    constexpr size_t kTrailingRecordCountOffset = 276;
    // 1000 records would take 264,000 bytes the file does not have, and the last value is negative
    // as a signed number.
    for (const unsigned count : {1000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        std::string trailing = podBytes({{"x", "y"}});
        putLittle32(trailing, kTrailingRecordCountOffset, count);
        folder.write("trailing.pod", trailing);
        EXPECT_EQ(mountError("trailing.pod"), "") << count;
    }

    // Entries whose data lies outside the archive mount; only reading them fails.
    std::string bytes = podBytes({{"one", "1"}, {"two", "22"}, {"three", "333"}, {"four", "4444"}});
    const size_t directory = kPodHeaderSize;
    // Three of the four entries are spoiled in different ways: data starting at the end of the
    // archive, a size so large that adding the start overflows a signed 32-bit number, and a start
    // that is negative when read as signed. The fourth stays intact to show that its neighbours do
    // not affect it.
    putLittle32(bytes, directory + 8, static_cast<unsigned>(bytes.size()));
    putLittle32(bytes, directory + 28 + 4, 0x7FFFFFF0u);
    putLittle32(bytes, directory + 2 * 28 + 8, 0x80000000u);
    folder.write("outside.pod", bytes);
    char error[kPodErrorLength];
    ASSERT_TRUE(gPod->mountPodVolume("outside.pod", error, false)) << error;
    addGetFileInfoHook(getFileInfoPod);
    EXPECT_EQ(readWhole("one"), "<unreadable>");
    EXPECT_EQ(readWhole("two"), "<unreadable>");
    EXPECT_EQ(readWhole("three"), "<unreadable>");
    EXPECT_EQ(readWhole("four"), "4444");
    SFileInfo info;
    EXPECT_TRUE(info.setName(nullptr, "two") && getFileInfo(&info)) << "the entry is still found";
}

TEST_F(PodTest, HeaderTextsAreCutToTheirFields)
{
    std::string bytes = podBytes({{"a", "b"}}, SPodOptions{5, 7, "", "", "", ""});
    // Fills both 80-byte text fields completely, leaving no terminator. The getters must return 79
    // characters, giving up the last one for the terminator, or the text would run on into the
    // next field.
    memset(&bytes[8], 'x', 80);
    memset(&bytes[288], 'y', 80);
    folder.write("texts.pod", bytes);
    CPodFile pod;
    char error[kPodErrorLength];
    ASSERT_TRUE(pod.mount("texts.pod", error)) << error;
    EXPECT_EQ(strlen(pod.getText1()), 79u);
    EXPECT_EQ(strlen(pod.getNextArchiveName()), 79u);
    EXPECT_EQ(pod.getPriority(), 7);
}

TEST_F(PodTest, TheTableHoldsEachPathOnceAndAtMostAHundred)
{
    CPod pods;
    char error[kPodErrorLength];
    // One archive more than the table holds, so the last can be refused.
    for (int i = 0; i < 101; ++i) {
        writePod(folder, "many/p" + std::to_string(i) + ".pod", {{"entry" + std::to_string(i), "x"}});
    }
    ASSERT_TRUE(pods.mountPodVolume("many\\p0.pod", error, false));
    // Same archive with other case and slashes: the mount succeeds but adds no second place.
    ASSERT_TRUE(pods.mountPodVolume("MANY/P0.POD", error, false)) << error;
    EXPECT_EQ(pods.getMountedCount(), 1);
    for (int i = 1; i < 100; ++i) {
        ASSERT_TRUE(pods.mountPodVolume(("many\\p" + std::to_string(i) + ".pod").c_str(), error, false)) << error;
    }
    EXPECT_EQ(pods.getMountedCount(), 100);
    EXPECT_FALSE(pods.mountPodVolume("many\\p100.pod", error, false));
    EXPECT_STREQ(error, "Too many PODs already mounted");
    EXPECT_EQ(pods.getMountedCount(), 100);
    // An archive already in the table takes its old place's turn at the end.
    ASSERT_TRUE(pods.mountPodVolume("many\\p3.pod", error, false)) << error;
    EXPECT_EQ(pods.getMountedCount(), 100);
    EXPECT_EQ(order(pods).back(), "many/p3.pod");

    pods.unmountPodVolume("Many\\P3.pod");
    EXPECT_EQ(pods.getMountedCount(), 99);
    SFileInfo info;
    ASSERT_TRUE(info.setName(nullptr, "ENTRY99"));
    // The lookup ignores case too, and only the entries of the unmounted archive have gone.
    EXPECT_TRUE(pods.getFileInfo(&info));
    ASSERT_TRUE(info.setName(nullptr, "entry3"));
    EXPECT_FALSE(pods.getFileInfo(&info));

    // No length is checked; the report just has to run through with 99 archives in the table.
    COutStreamCount summary;
    pods.getMemoryUsageReport(summary, false);
    pods.kill();
    EXPECT_EQ(pods.getMountedCount(), 0);
}

TEST_F(PodTest, LowerPriorityIsSearchedFirstAndTiesKeepMountOrder)
{
    SPodOptions high;
    high.priority = 50;
    SPodOptions low;
    low.priority = 10;
    writePod(folder, "first.pod", {{"shared.txt", "first"}, {"only_first.txt", "1"}}, high);
    writePod(folder, "second.pod", {{"shared.txt", "second"}}, low);
    writePod(folder, "third.pod", {{"shared.txt", "third"}}, high);
    CPod pods;
    char error[kPodErrorLength];
    for (const char* name : {"first.pod", "second.pod", "third.pod"}) {
        ASSERT_TRUE(pods.mountPodVolume(name, error, false)) << error;
    }
    SFileInfo info;
    ASSERT_TRUE(info.setName(nullptr, "shared.txt"));
    ASSERT_TRUE(pods.getFileInfo(&info));
    EXPECT_STREQ(info.resolvedPath, "first.pod") << "mounting alone does not reorder";
    // A stable sort by ascending priority: 50, 10, 50 becomes 10, 50, 50, with first.pod still
    // ahead of third.pod.
    pods.enforceMountPriority();
    EXPECT_EQ(order(pods), (std::vector<std::string>{"second.pod", "first.pod", "third.pod"}));
    // The same record is looked up again without another setName, so a lookup has to leave
    // lookupName as it was.
    ASSERT_TRUE(pods.getFileInfo(&info));
    EXPECT_STREQ(info.resolvedPath, "second.pod");

    pods.unmountPodVolume("second.pod");
    ASSERT_TRUE(pods.getFileInfo(&info));
    EXPECT_STREQ(info.resolvedPath, "first.pod") << "equal priorities: the one mounted first wins";
}

TEST_F(PodTest, ArchiveSetsFollowTheirNextNames)
{
    auto setMember = [&](const char* name, const char* next) {
        SPodOptions options;
        // The next archive's name sits at offset 288 in this version, where the writer's default
        // layout already has its directory.
        options.version = 5;
        options.nextArchive = next;
        writePod(folder, name, {{std::string("in_") + name, name}}, options);
    };
    setMember("set1.pod", "set2.pod");
    setMember("set2.pod", "");
    setMember("loop1.pod", "loop2.pod");
    // Names the first archive in capitals, so the check that ends the set has to ignore case.
    // Mounting loop1.pod a second time would move it behind loop2.pod, which the order below would
    // show.
    setMember("loop2.pod", "LOOP1.POD");
    setMember("broken1.pod", "absent.pod");
    CPod pods;
    char error[kPodErrorLength];
    // An empty name is an empty set: it succeeds and mounts nothing.
    EXPECT_TRUE(pods.mountPodSet("", error, false));
    EXPECT_EQ(pods.getMountedCount(), 0);
    EXPECT_TRUE(pods.mountPodSet("set1.pod", error, false)) << error;
    EXPECT_EQ(order(pods), (std::vector<std::string>{"set1.pod", "set2.pod"}));
    // A set whose last archive names its first ends there.
    EXPECT_TRUE(pods.mountPodSet("loop1.pod", error, false)) << error;
    EXPECT_EQ(order(pods), (std::vector<std::string>{"set1.pod", "set2.pod", "loop1.pod", "loop2.pod"}));
    EXPECT_FALSE(pods.mountPodSet("broken1.pod", error, false));
    EXPECT_STREQ(error, "File not found");
    // Four from the two complete sets plus broken1.pod itself.
    EXPECT_EQ(pods.getMountedCount(), 5) << "the archives before the missing one stay mounted";
}

TEST_F(PodTest, DefaultSetFallsBackToTheFirstLanguageAndSortsByPriority)
{
    writeStartupDisc(folder);
    SPodOptions first;
    first.priority = 1;
    writePod(folder, "WIIPKGEN.POD", {{"from_pkg", "en"}}, first);
    writePod(folder, "WIIPKG.POD", {{"from_pkg", "plain"}});
    writePod(folder, "WIIPKGART.POD", {{"from_pkgart", "art"}});
    writePod(folder, "WIIFRSND.POD", {{"from_snd", "fr"}});
    // There is no French package archive on this disc, so the English one is taken instead, while
    // the sound archive exists in French and is used.
    overrideCurrentLanguage(kLanguageFrench);
    gPod->init();
    const std::vector<std::string> mounted = order(*gPod);
    EXPECT_EQ(mounted.front(), "WIIPKGEN.POD") << "priority 1 is searched first";
    const std::vector<std::string> rest(mounted.begin() + 1, mounted.end());
    EXPECT_EQ(rest, (std::vector<std::string>{"WIIART.POD", "WIIPKG.POD", "WIIPKGART.POD", "WIIFRSND.POD", "WIISET.POD",
                                              "WIIMODEL.POD", "WIISOUND.POD", "LANGUAGE.POD", "COMMON.POD", "WIISWF.POD"}));

    // With a test archive the package archives stay out.
    writePod(folder, "TEST.POD", {{"from_test", "t"}});
    // A second init starts the table afresh instead of adding to it. Of the 11 archives before,
    // the three WIIPKG ones drop out and TEST.POD comes in, which makes 9.
    gPod->init();
    EXPECT_EQ(order(*gPod).front(), "TEST.POD");
    EXPECT_EQ(gPod->getMountedCount(), 9);
}

TEST_F(PodTest, StartUpMountsTheArchivesAheadOfTheDisc)
{
    writeStartupDisc(folder, {{"art\\x.tex", "archived"}});
    folder.write("art/x.tex", "loose");
    folder.write("art/y.tex", "loose only");
    // The test registers no lookup hooks itself, so both reads below depend on the ones set up
    // here. x.tex exists in an archive and loose, and the archive has to win; y.tex is only loose
    // and must still be found on the disc.
    CGameBase::initFileSystem();
    EXPECT_TRUE(gUsePods);
    EXPECT_EQ(readWhole("art\\x.tex"), "archived");
    EXPECT_EQ(readWhole("art\\y.tex"), "loose only");
    COutStreamCount report;
    gPod->getMemoryUsageReport(report, true);
    EXPECT_GT(report.getLength(), 0);
}

TEST_F(PodTest, AMissingRequiredArchiveStopsTheProgram)
{
    writeStartupDisc(folder);
    // Removed from an otherwise complete disc, so this is the one archive that can stop the
    // start-up.
    std::remove((folder.disc() + "/WIISET.POD").c_str());
    // init runs in a child process, so gPod in this one stays unmounted.
    EXPECT_EXIT(gPod->init(), testing::ExitedWithCode(sdk::os::kFatalExitCode), "Can't mount WIISET.POD: File not found");
}

}  // namespace

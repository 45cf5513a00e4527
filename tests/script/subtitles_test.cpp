// Subtitle sets, their reference-counted cache and the asset build-dependency list they begin with.
#include "foundation/files/asset_dependency_list.h"
#include "foundation/files/file_info.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/str_list.h"
#include "foundation/text/message_table.h"
#include "script/subtitles/subtitles.h"
#include "sdk/os/os_host.h"
#include "tests/support/disc_folder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes the lowest byte first, whatever the order of the host: 3 becomes 03 00 00 00.
void put32(std::string& bytes, u32 value)
{
    for (int i = 0; i < 4; ++i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

void putFloat(std::string& bytes, float value)
{
    // The bits are copied and the value is not converted: 1.5f is 0x3FC00000 and goes out as 00 00
    // C0 3F.
    u32 word;
    memcpy(&word, &value, sizeof word);
    put32(bytes, word);
}

// Records of 16 bytes and a path, ended by an empty path, padded to 4.
std::string dependencyList(const std::vector<std::string>& paths, size_t start)
{
    // The padding aligns the position in the file, not the length of the list, so the caller
    // passes the offset where the list starts. The two paths of subtitleBytes give 30 + 32 + 17 =
    // 79 bytes; from offset 4 they end at 83, so one byte is added.
    std::string bytes;
    for (const std::string& path : paths) {
        // The filler is not zero, so the only zeros in the list are the ends of its paths.
        bytes += std::string(16, '\x11') + path + '\0';
    }
    bytes += std::string(16, '\x22') + '\0';
    while ((start + bytes.size()) % 4 != 0) {
        bytes += '\x33';
    }
    return bytes;
}

struct SLine {
    std::string prefix;
    float first;
    float second;
};

// Means "write the real number of lines". It lies far from the counts the tests pass, so even -5
// can be written as a deliberately wrong count.
const int kCountOfLines = INT_MIN;

// A ".subb" image; each line's text in language n is the prefix and the language index.
std::string subtitleBytes(const std::vector<SLine>& lines, int version = 3, int count = kCountOfLines)
{
    std::string bytes;
    put32(bytes, static_cast<u32>(version));
    bytes += dependencyList({"art\\intro.tga", "sound\\intro.bnk"}, 4);
    put32(bytes, static_cast<u32>(count != kCountOfLines ? count : static_cast<int>(lines.size())));
    for (const SLine& line : lines) {
        for (int language = 0; language < kSubtitleLanguages; ++language) {
            const std::string text = line.prefix + std::to_string(language);
            bytes += text + '\0';
            // Text and terminator are filled up to a multiple of 4: "Hello in 3" takes 11 bytes
            // and 1 of padding, "Goodbye in 3" takes 13 and 3. The outer % 4 turns a padding of 4
            // into 0.
            bytes += std::string((4 - (text.size() + 1) % 4) % 4, '\x44');
        }
        putFloat(bytes, line.first);
        putFloat(bytes, line.second);
    }
    return bytes;
}

const std::vector<SLine> kLines = {{"Hello in ", 1.5f, 3.0f}, {"Goodbye in ", 4.0f, 6.25f}};

class SubtitleTest : public testing::Test {
protected:
    void SetUp() override
    {
        resetGetFileInfoHooks();
        gShouldNotHitTheDisk = false;
        // A language other than the English that TearDown restores, so a set that ignored the
        // current language would show.
        overrideCurrentLanguage(kLanguageSpanish);
        CSubtitleCache::init();
    }

    void TearDown() override
    {
        CSubtitleCache::kill();
        overrideCurrentLanguage(kLanguageEnglish);
    }

    void writeSet(const std::string& name, const std::string& bytes) const
    {
        folder.write("data/subtitle/" + name + ".subb", bytes);
    }

    // The set comes back with a reference that the caller has to give up through removeReference,
    // or it keeps its place in the cache. Null means failure, with the reason in error.
    static CSubtitleSet* load(const char* name, std::string* error = nullptr)
    {
        DynamicString message;
        CStrList dependencies;
        CSubtitleSet* set = CSubtitleCache::load(name, message, dependencies);
        if (error != nullptr) {
            *error = static_cast<const char*>(message);
        }
        return set;
    }

    static void handlePackageChunk(const char* name, const std::string& bytes)
    {
        CInStreamMemory payload(bytes.data(), static_cast<int>(bytes.size()));
        CSubtitleCache::packageHandler__sub(0, name, payload);
    }

    TempDiscFolder folder;
};

TEST_F(SubtitleTest, ASetKeepsOnlyTheCurrentLanguage)
{
    writeSet("intro", subtitleBytes(kLines));
    CSubtitleSetInstance instance;
    DynamicString error;
    CStrList dependencies;
    ASSERT_TRUE(instance.cache("intro.sub", error, dependencies)) << static_cast<const char*>(error);
    const CSubtitleSet* set = instance.getSet();
    EXPECT_STREQ(set->name, "intro.sub");
    ASSERT_EQ(set->lines.n(), 2);
    for (int language = 0; language < kSubtitleLanguages; ++language) {
        // The file holds the text in every language, but only index 3 is kept. The others are
        // empty strings and not null pointers.
        EXPECT_STREQ(set->lines[1].text[language], language == kLanguageSpanish ? "Goodbye in 3" : "") << language;
    }
    EXPECT_EQ(set->lines[0].values[0], 1.5f);
    EXPECT_EQ(set->lines[1].values[1], 6.25f);
}

TEST_F(SubtitleTest, SetsAreSharedByNameInAnyCase)
{
    writeSet("intro", subtitleBytes(kLines));
    CSubtitleSetInstance first;
    CSubtitleSetInstance second;
    DynamicString error;
    CStrList dependencies;
    ASSERT_TRUE(first.cache("intro.sub", error, dependencies));
    ASSERT_TRUE(second.cache("INTRO.SUB", error, dependencies));
    EXPECT_EQ(first.getSet(), second.getSet());
    EXPECT_EQ(first.getSet()->referenceCount, 2);
    // Giving up one of two references leaves the set in the cache; it goes with the last one.
    first.freeMemory();
    EXPECT_EQ(CSubtitleCache::cacheUsedCount, 1);
    EXPECT_EQ(second.getSet()->referenceCount, 1);
    second.freeMemory();
    EXPECT_EQ(CSubtitleCache::cacheUsedCount, 0);
    EXPECT_EQ(CSubtitleCache::cacheList[0], nullptr);
}

TEST_F(SubtitleTest, AFullCacheMakesRoomOnlyFromUnusedSets)
{
    const std::string bytes = subtitleBytes(kLines);
    // Writes 33 files, set0 to set32, one more than the cache holds.
    for (int i = 0; i <= CSubtitleCache::kMaxSets; ++i) {
        writeSet("set" + std::to_string(i), bytes);
    }
    std::vector<CSubtitleSet*> held;
    for (int i = 0; i < CSubtitleCache::kMaxSets; ++i) {
        held.push_back(load(("set" + std::to_string(i)).c_str()));
        ASSERT_NE(held.back(), nullptr) << i;
    }
    std::string error;
    EXPECT_EQ(load("set32", &error), nullptr);
    EXPECT_EQ(error, "Subtitle cache full. The cache can store a maximum of 32 files.");
    EXPECT_EQ(CSubtitleCache::cacheUsedCount, CSubtitleCache::kMaxSets);

    // A set that came with a package is nobody's until a load of its name takes it.
    CSubtitleCache::removeReference(held[5]);
    handlePackageChunk("from_package.sub", bytes);
    EXPECT_EQ(CSubtitleCache::cacheUsedCount, CSubtitleCache::kMaxSets);
    CSubtitleSet* newest = load("set32", &error);
    ASSERT_NE(newest, nullptr) << error;
    EXPECT_EQ(CSubtitleCache::cacheUsedCount, CSubtitleCache::kMaxSets);
    for (int i = 0; i < CSubtitleCache::cacheUsedCount; ++i) {
        // Each set stores its own index in the list, which has to be right again after a set was
        // thrown out.
        EXPECT_EQ(CSubtitleCache::cacheList[i]->cacheSlot, i);
        EXPECT_STRNE(CSubtitleCache::cacheList[i]->name, "from_package.sub");
    }
    CSubtitleCache::removeReference(newest);
    for (int i = 0; i < CSubtitleCache::kMaxSets; ++i) {
        // The reference to set5 was given up above, and that set has already left the cache.
        if (i != 5) {
            CSubtitleCache::removeReference(held[static_cast<size_t>(i)]);
        }
    }
    EXPECT_EQ(CSubtitleCache::cacheUsedCount, 0);
}

TEST_F(SubtitleTest, APackageSetIsTakenByTheFirstLoadOfItsName)
{
    handlePackageChunk("cut01.sub", subtitleBytes(kLines));
    CSubtitleSet* packaged = CSubtitleCache::cacheList[0];
    ASSERT_NE(packaged, nullptr);
    EXPECT_EQ(packaged->referenceCount, 0);
    // This chunk has no lines, so the 2 lines found below show that the first set was kept.
    handlePackageChunk("CUT01.sub", subtitleBytes({}));
    EXPECT_EQ(CSubtitleCache::cacheUsedCount, 1) << "a name in use is not read again";
    // No file was written for cut01, so only the packaged set can answer this load.
    EXPECT_EQ(load("cut01.sub"), packaged);
    EXPECT_EQ(packaged->lines.n(), 2);
    CSubtitleCache::removeReference(packaged);
    EXPECT_EQ(CSubtitleCache::cacheUsedCount, 0);

    const std::string whole = subtitleBytes(kLines);
    // The cut splits the last float. Such damage in a package ends the process, while in a file it
    // only makes the load fail with a message.
    EXPECT_EXIT(handlePackageChunk("bad.sub", whole.substr(0, whole.size() - 2)),
                testing::ExitedWithCode(sdk::os::kFatalExitCode), "Subtitle 'bad.sub' in package is corrupt.  ");
}

TEST_F(SubtitleTest, BrokenFilesStayOutOfTheCache)
{
    const std::string good = subtitleBytes(kLines);
    // The last line ends in 16 bytes of text and 8 of floats. Cutting 2 bytes splits the last
    // float; cutting 20 leaves just "Good" of the last text, without a terminator. The other two
    // images are whole but carry a count that does not fit their lines.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut_in_a_value", good.substr(0, good.size() - 2)},
        {"cut_in_a_text", good.substr(0, good.size() - 20)},
        {"negative_count", subtitleBytes({}, 3, -5)},
        {"count_beyond_the_file", subtitleBytes(kLines, 3, 0x7FFFFFF0)},
    };
    for (const auto& c : cases) {
        writeSet(c.name, c.bytes);
        std::string error;
        EXPECT_EQ(load((std::string(c.name) + ".sub").c_str(), &error), nullptr) << c.name;
        // The message names the set and the file being read. For a file that does not exist, as
        // below, the second part is left out.
        EXPECT_EQ(error, "CSubtitleSet - unable to open file " + std::string(c.name) + ".sub (reading data\\subtitle\\" +
                             c.name + ".subb)")
            << c.name;
        EXPECT_EQ(CSubtitleCache::cacheUsedCount, 0) << c.name;
    }
    std::string error;
    EXPECT_EQ(load("absent.sub", &error), nullptr);
    EXPECT_EQ(error, "CSubtitleSet - unable to open file absent.sub");

    writeSet("old", subtitleBytes(kLines, 2));
    // A wrong version ends the process instead of coming back as a load error.
    EXPECT_EXIT(load("old.sub"), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "CSubtitleSet::loadBinary - Bad version 2 must be 3");
}

TEST(AssetDependencyListTest, SkipsToTheAssetsOwnDataOrStops)
{
    // The list starts at each of the four alignments, so every padding from 0 to 3 bytes occurs
    // once.
    for (size_t lead = 0; lead < 4; ++lead) {
        const std::string bytes = std::string(lead, 'L') + dependencyList({"a", "models\\pan.smb"}, lead) + "DATA";
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        // Moves the stream to where the list begins, since the padding was worked out from that
        // position.
        for (size_t i = 0; i < lead; ++i) {
            in.getChar();
        }
        skipAssetBuildDependencyList(in);
        EXPECT_EQ(in.tell() % 4, 0) << lead;
        EXPECT_EQ(in.getChar(), 'D') << lead;
    }
    // 25 bytes are the 16 of the record and the first 9 characters of the path, so the stream ends
    // before any terminator.
    const std::string cut = dependencyList({"textures\\long_name.tga"}, 0).substr(0, 25);
    CInStreamMemory in(cut.data(), static_cast<int>(cut.size()));
    EXPECT_EXIT(skipAssetBuildDependencyList(in), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Corrupt skipping asset build dependency list");
}

}  // namespace

/*
 * Checks the path helpers against buffers of kMaxPathLength characters: splitting and rebuilding
 * names, joining paths, swapping extensions, stripping a leading directory and walking wildcard
 * lists. Most tests run a table of cases and print the failing one. One test pins the rule that a
 * result too long for its buffer is refused, not cut, and the last needs a child process because
 * the call it makes ends the program.
 */
#include "foundation/files/file_info.h"
#include "foundation/files/path_utils.h"
#include "sdk/os/os_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Makes EXPECT_EQ compare characters; given two char pointers it would compare addresses.
std::string text(const char* s)
{
    return s;
}

TEST(PathUtils, SplitFilename)
{
    // Separators stay with their parts (colon, trailing slash, dot), so the four outputs joined
    // give the path back. Only the last dot of the name starts an extension; the one in dir.d does
    // not count.
    const struct {
        const char* path;
        const char* drive;
        const char* directory;
        const char* base;
        const char* extension;
    } cases[] = {
        {"C:dir\\sub/name.tar.gz", "C:", "dir\\sub/", "name.tar", ".gz"},
        {"name", "", "", "name", ""},
        {"dir.d/file", "", "dir.d/", "file", ""},
        {"\\lead\\.hidden", "", "\\lead\\", "", ".hidden"},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        char drive[kMaxPathLength];
        char directory[kMaxPathLength];
        char base[kMaxPathLength];
        char extension[kMaxPathLength];
        ASSERT_TRUE(splitFilename(c.path, drive, directory, base, extension)) << c.path;
        EXPECT_EQ(text(drive), c.drive) << c.path;
        EXPECT_EQ(text(directory), c.directory) << c.path;
        EXPECT_EQ(text(base), c.base) << c.path;
        EXPECT_EQ(text(extension), c.extension) << c.path;
    }
    char base[kMaxPathLength];
    // Outputs the caller does not want may be null.
    EXPECT_TRUE(splitFilename("only\\base.x", nullptr, nullptr, base, nullptr));
    EXPECT_EQ(text(base), "base");
}

TEST(PathUtils, MergeAppendAndExtensions)
{
    char out[kMaxPathLength];
    ASSERT_TRUE(mergeFilename(out, "C", "dir", "name", "txt"));
    EXPECT_EQ(text(out), "C:dir\\name.txt");
    ASSERT_TRUE(mergeFilename(out, nullptr, "a/", "b", nullptr));
    EXPECT_EQ(text(out), "a/\\b") << "only a trailing '\\' keeps the separator from being added";
    ASSERT_TRUE(mergeFilename(out, "C:", "d\\", "n", ".e"));
    EXPECT_EQ(text(out), "C:d\\n.e");

    // A relative path with a drive or a leading '\' replaces the base, but the base's drive
    // survives if the path has none: C:base and \f.x give C:\f.x. A trailing '/' on the base
    // counts as a separator here, unlike in mergeFilename.
    const struct {
        const char* base;
        const char* relative;
        const char* expected;
    } appends[] = {
        {"editData\\staging", "WII", "editData\\staging\\WII"},
        {"a\\b", "\\c\\d.x", "\\c\\d.x"},
        {"a\\b", "D:x.y", "D:x.y"},
        {"a\\b", "\\\\server\\f", "\\\\server\\f"},
        {"C:base/", "rel\\f.x", "C:base/rel\\f.x"},
        {"C:base", "\\f.x", "C:\\f.x"},
        {"", "f.x", "f.x"},
    };
    for (const auto& c : appends) {
        ASSERT_TRUE(appendPath(c.base, c.relative, out)) << c.base << " + " << c.relative;
        EXPECT_EQ(text(out), c.expected) << c.base << " + " << c.relative;
    }

    char path[kMaxPathLength] = "art\\x.tga";
    ASSERT_TRUE(changeExtension(path, ".tex"));
    EXPECT_EQ(text(path), "art\\x.tex");
    ASSERT_TRUE(changeExtension(path, "mtb"));
    EXPECT_EQ(text(path), "art\\x.mtb");
    ASSERT_TRUE(removeExtension(path));
    EXPECT_EQ(text(path), "art\\x");
    // A leading dot is skipped on either side; compared as a character it sorts before letters and
    // would reverse both signs below.
    EXPECT_EQ(compareExtensions(".TEX", "tex"), 0);
    EXPECT_LT(compareExtensions("abc", ".abd"), 0);
    EXPECT_GT(compareExtensions(".b", "a"), 0);
}

TEST(PathUtils, HelpersFailRatherThanTruncate)
{
    const std::string longName(300, 'n');
    // 250 characters fit a buffer alone, but '\', "basename" and ".ext" bring the merge to 263,
    // which does not.
    const std::string nearlyFull(250, 'd');
    char out[kMaxPathLength] = "unchanged";
    EXPECT_FALSE(mergeFilename(out, nullptr, nearlyFull.c_str(), "basename", ".ext"));
    EXPECT_EQ(text(out), "");
    EXPECT_FALSE(splitFilename(longName.c_str(), nullptr, nullptr, out, nullptr));
    EXPECT_FALSE(appendPath(nearlyFull.c_str(), "more\\file.name", out));
    EXPECT_EQ(text(out), "");
    char path[kMaxPathLength];
    snprintf(path, sizeof path, "%s.x", nearlyFull.c_str());
    EXPECT_FALSE(changeExtension(path, ".longextension"));
    EXPECT_EQ(strlen(path), 252u) << "the path is left as it was";

    SFileInfo info;
    EXPECT_FALSE(info.setName(nearlyFull.c_str(), "file.name"));
    EXPECT_EQ(text(info.lookupName), "");
    EXPECT_TRUE(info.setName("art", "x.tex"));
    EXPECT_EQ(text(info.lookupName), "art\\x.tex");
    EXPECT_TRUE(info.setName("", "x.tex"));
    EXPECT_EQ(text(info.lookupName), "x.tex");
}

TEST(PathUtils, RemoveLeadingDirectory)
{
    // Case and the kind of slash are ignored, but a match has to end where a path component ends:
    // art\mod stops inside Models and removes nothing.
    const struct {
        const char* path;
        const char* directory;
        bool removed;
        const char* result;
    } cases[] = {
        {"Art/Models/x.smb", "art\\", true, "Models/x.smb"},
        {"Art/Models/x.smb", "art\\mod", false, "Art/Models/x.smb"},
        {"art", "ART/", true, ""},
        {"art\\x", "\\", false, "art\\x"},
        {"artwork\\x", "art", false, "artwork\\x"},
        {"ar", "art", false, "ar"},
    };
    for (const auto& c : cases) {
        char path[kMaxPathLength];
        snprintf(path, sizeof path, "%s", c.path);
        EXPECT_EQ(removeLeadingDirectory(path, c.directory), c.removed) << c.path << " - " << c.directory;
        EXPECT_EQ(text(path), c.result) << c.path << " - " << c.directory;
    }
}

TEST(PathUtils, WildcardLists)
{
    // After a comma a pattern takes over the directory of the one before it; after a semicolon it
    // starts without one.
    const char* list = "data\\*.tex, *.mtb; *.smb";
    const char* expected[] = {"data\\*.tex", "data\\*.mtb", "*.smb"};
    char out[kMaxPathLength];
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(getFileWildcardList(list, i, out)) << i;
        EXPECT_EQ(text(out), expected[i]);
    }
    EXPECT_FALSE(getFileWildcardList(list, 3, out));
    EXPECT_EQ(text(out), "");

    // Starts as a character the list does not contain, so the checks show that it was written.
    // Spaces around a pattern are trimmed, those inside it kept.
    char separator = 'x';
    const char* next = parseNextWildcard("  a b , c", out, &separator);
    EXPECT_EQ(text(out), "a b");
    EXPECT_EQ(separator, ',');
    EXPECT_EQ(parseNextWildcard(next, out, &separator), nullptr);
    EXPECT_EQ(text(out), "c");
    EXPECT_EQ(separator, '\0');
}

TEST(PathUtilsDeathTest, FileFinderFindsNothingHere)
{
    CFileFinder finder;
    EXPECT_FALSE(finder.open("data\\*.tex; *.smb"));
    EXPECT_EXIT(finder.next(), testing::ExitedWithCode(sdk::os::kFatalExitCode), "CFileFinder::open - search not opened!");
}

}  // namespace

/*
 * Runs the ini reader and the region query against a small settings.ini that the fixture writes
 * afresh before each test. Most lookups go through the static get helper with a fixed default
 * text, so a result of 1 means the key was found and 0 means the default was copied in. Calls that
 * end the process, or whose answer is kept for the whole run, go through EXPECT_EXIT in a child
 * process and leave the test run alive.
 */
#include "foundation/files/file_info.h"
#include "foundation/files/ini_file.h"
#include "foundation/text/region.h"
#include "sdk/os/os_host.h"
#include "tests/support/disc_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class IniFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        resetGetFileInfoHooks();
        // The second [settings] differs from the first only in case. Its "later" must stay
        // invisible, because the search ends with the first section that matches.
        folder.write("settings.ini", "; settings of the release\r\n"
                                     "[Settings]\r\n"
                                     "region=EU\r\n"
                                     "spaced = yes\r\n"
                                     "novalue\r\n"
                                     "long=" + std::string(300, 'v') + "\r\n"
                                     "empty=\r\n"
                                     "[other]\r\n"
                                     "later=1\r\n"
                                     "[settings]\r\n"
                                     "later=2\r\n");
    }

    static int get(const char* section, const char* key, char* buffer, int size)
    {
        return GetPrivateProfileString(section, key, "default", buffer, size, "settings.ini");
    }

    TempDiscFolder folder;
};

TEST_F(IniFileTest, KeysAreFoundInTheirSectionIgnoringCase)
{
    char value[32];
    EXPECT_EQ(get("settings", "region", value, sizeof value), 1);
    EXPECT_STREQ(value, "EU");
    EXPECT_EQ(get("SETTINGS", "REGION", value, sizeof value), 1);
    EXPECT_STREQ(value, "EU");
    EXPECT_EQ(get("settings", "spaced ", value, sizeof value), 1) << "spaces around '=' belong to key and value";
    EXPECT_STREQ(value, " yes");
    // An empty value still counts as found: the result is 1 and the default is not used.
    EXPECT_EQ(get("settings", "empty", value, sizeof value), 1);
    EXPECT_STREQ(value, "");
    EXPECT_EQ(get("other", "later", value, sizeof value), 1);
    EXPECT_STREQ(value, "1");
}

TEST_F(IniFileTest, MissesLeaveTheDefault)
{
    char value[32];
    // "spaced" misses because the stored key is "spaced " with its trailing space, and "novalue"
    // because its line has no '='.
    const char* const misses[][2] = {
        {"settings", "spaced"}, {"settings", "novalue"}, {"settings", "later"}, {"nosection", "region"}, {"other", "region"},
    };
    for (const auto& miss : misses) {
        // Overwritten on each pass, so a default left over from the previous miss cannot pass for
        // a fresh one.
        strcpy(value, "junk");
        EXPECT_EQ(get(miss[0], miss[1], value, sizeof value), 0) << miss[0] << "/" << miss[1];
        EXPECT_STREQ(value, "default");
    }
    EXPECT_EQ(GetPrivateProfileString("settings", "region", "NA", value, sizeof value, "missing.ini"), 0);
    EXPECT_STREQ(value, "NA");
}

TEST_F(IniFileTest, ValuesAreCutToTheBuffer)
{
    char value[8];
    // Cutting does not change the result: 8 bytes take 7 characters and the terminator.
    EXPECT_EQ(get("settings", "long", value, sizeof value), 1);
    EXPECT_EQ(std::string(value), "vvvvvvv");
    char full[300];
    EXPECT_EQ(get("settings", "long", full, sizeof full), 1);
    // The five characters of "long=" count towards the line, which leaves 255 - 5 = 250 for the
    // value.
    EXPECT_EQ(strlen(full), 250u) << "lines are read up to 255 characters";
}

TEST_F(IniFileTest, IniFileObjectUsesTheBufferAsDefault)
{
    CIniFile settings("settings.ini", "settings");
    char value[16] = "kept";
    EXPECT_EQ(settings.getString("absent", value, sizeof value), 0);
    EXPECT_STREQ(value, "kept");
    EXPECT_EQ(settings.getString("Region", value, sizeof value), 1);
    EXPECT_STREQ(value, "EU");

    auto noFile = [] {
        CIniFile unnamed(nullptr, "game");
        char buffer[4];
        unnamed.getString("region", buffer, sizeof buffer);
    };
    EXPECT_EXIT(noFile(), testing::ExitedWithCode(sdk::os::kFatalExitCode), "CIniFile::getString - filename not set! \\(ini:");
    auto noSection = [] {
        CIniFile unnamed("settings.ini", "");
        unnamed.setString("region", "EU");
    };
    EXPECT_EXIT(noSection(), testing::ExitedWithCode(sdk::os::kFatalExitCode), "CIniFile::setString - section not set!");
}

TEST_F(IniFileTest, RegionComesFromTheSettingsFile)
{
    // The answer is read once per run, so each case runs in a process of its own.
    const struct {
        const char* settings;
        int euro;
    } cases[] = {{"[game]\nregion=eu\n", 1}, {"[game]\nregion=\n", 0}, {"[game]\nregion=NA\n", 0}, {"", 0}};
    for (const auto& c : cases) {
        folder.write("settings.ini", c.settings);
        // The child shares no memory with the test, so the answer travels back as its exit code.
        auto askRegion = [] { exit(isEuroSKU() ? 1 : 0); };
        EXPECT_EXIT(askRegion(), testing::ExitedWithCode(c.euro), "") << c.settings;
    }
}

}  // namespace

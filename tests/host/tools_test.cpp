// The tools as a user meets them: help, and refusals that say what is wrong and where.
#include "tests/support/disc_folder.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Tools, HelpGoesToStandardOutputWithCodeZero)
{
    const ProgramRun podtool = runProgram(SIZZLEBROOK_PODTOOL, {"--help"});
    EXPECT_EQ(podtool.exitCode, 0);
    EXPECT_TRUE(podtool.err.empty());
    for (const char* word : {"pod FOLDER", "pkg MANIFEST", "msg TEXT", "--next", "zLib", "atoc", "NoMo"}) {
        EXPECT_NE(podtool.out.find(word), std::string::npos) << word;
    }
    const ProgramRun assembler = runProgram(SIZZLEBROOK_TALVO_ASM, {"--help"});
    EXPECT_EQ(assembler.exitCode, 0);
    EXPECT_NE(assembler.out.find(".program NAME"), std::string::npos);
    EXPECT_NE(assembler.out.find("jmp"), std::string::npos);
}

TEST(Tools, PodOptionsAreChecked)
{
    TempDiscFolder folder;
    folder.write("a.txt", "a");
    const std::string out = folder.root + "/out.pod";
    struct Case {
        std::vector<std::string> options;
        std::string message;
    };
    const Case cases[] = {
        {{"--version", "4x"}, "podtool: --version takes 3, 4 or 5, not 4x"},
        {{"--version", "6"}, "podtool: --version takes 3, 4 or 5, not 6"},
        {{"--priority", "ten"}, "podtool: --priority takes a whole number, not ten"},
        {{"--priority", "99999999999"}, "podtool: --priority takes a whole number, not 99999999999"},
        {{"--next", "B.POD"}, "podtool: --next needs --version 5"},
        {{"--version", "4", "--next", "B.POD"}, "podtool: --next needs --version 5"},
        {{"--pack", "squash"}, "podtool: unknown compression type squash"},
        {{"--bogus", "1"}, "podtool: unknown option --bogus"},
        {{"--text"}, "podtool: --text needs a value"},
    };
    for (const Case& test : cases) {
        std::vector<std::string> arguments{"pod", folder.disc(), out};
        arguments.insert(arguments.end(), test.options.begin(), test.options.end());
        const ProgramRun run = runProgram(SIZZLEBROOK_PODTOOL, arguments);
        EXPECT_EQ(run.exitCode, 2) << test.message;
        EXPECT_EQ(run.err.substr(0, test.message.size()), test.message);
    }
    const ProgramRun fine = runProgram(SIZZLEBROOK_PODTOOL, {"pod", folder.disc(), out, "--version", "5", "--next", "B.POD"});
    EXPECT_EQ(fine.exitCode, 0) << fine.err;
}

TEST(Tools, ManifestMistakesNameFileAndLine)
{
    TempDiscFolder folder;
    folder.write("a.bin", "abcd");
    const std::string manifest = folder.disc() + "/list.txt";
    struct Case {
        std::string text;
        std::string message;  // after "MANIFEST:"
    };
    const Case cases[] = {
        {"TEXT one a.bin\nTEXT two\n", "2: expected TAG NAME FILE"},
        {"TEXT one a.bin extra\n", "1: expected TAG NAME FILE, not more words (\"extra\")"},
        {"# header\nTEXT one a.bin\nNoMo\nTEXT two a.bin\n", "4: nothing may follow \"NoMo\" (line 3)"},
        {"NoMo now\n", "1: \"NoMo\" stands alone on its line"},
        {"TEXT one a.bin\natoc\n\n", "2: \"atoc\" lists the chunks after it, and none follow"},
        {"atoc\nTEXT one a.bin\natoc\n", "3: a second \"atoc\" (the first is on line 1)"},
        {"TEXT one missing.bin\n", "1: can't read missing.bin"},
    };
    for (const Case& test : cases) {
        TempDiscFolder::writeFile(manifest, test.text);
        const ProgramRun run = runProgram(SIZZLEBROOK_PODTOOL, {"pkg", manifest, folder.root + "/out.pkg"});
        EXPECT_NE(run.exitCode, 0) << test.text;
        const std::string expected = "podtool: " + manifest + ":" + test.message;
        EXPECT_EQ(run.err.substr(0, expected.size()), expected) << test.text;
    }
    TempDiscFolder::writeFile(manifest, "atoc\nTEXT one a.bin   # the only chunk\nNoMo\n");
    const ProgramRun fine = runProgram(SIZZLEBROOK_PODTOOL, {"pkg", manifest, folder.root + "/out.pkg"});
    EXPECT_EQ(fine.exitCode, 0) << fine.err;
}

}  // namespace

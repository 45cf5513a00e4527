// The program's command line as a user meets it: exit codes and the first line each mistake prints.
#include "tests/support/disc_folder.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct OptionCase {
    std::vector<std::string> arguments;
    int exitCode;
    bool toStandardOutput;
    std::string firstLine;  // a leading part of the first line, after the program's name
};

TEST(HostOptions, ExitCodesAndFirstLines)
{
    TempDiscFolder folder;
    TempDiscFolder::writeFile(folder.root + "/plain-file", "x");
    const std::string underFile = folder.root + "/plain-file/below";
    const OptionCase cases[] = {
        {{"--help"}, 0, true, "Usage: "},
        {{"--out"}, 2, false, ": --out needs a value: --out DIR (see --help)"},
        {{"--seed", "1", "--input"}, 2, false, ": --input needs a value: --input FILE (see --help)"},
        {{"--frame-step"}, 2, false, ": --frame-step needs a value: --frame-step N (see --help)"},
        {{"--bogus"}, 2, false, ": unknown option: --bogus"},
        {{"--seed", "x1"}, 2, false, ": --seed needs a number from 0 to 4294967295"},
        {{"--frame-step", "0"}, 2, false, ": --frame-step needs a number from 1 to 4294967295"},
        {{"--stop-after"}, 2, false, ": --stop-after needs a value: --stop-after N (see --help)"},
        {{"--stop-after", "0"}, 2, false, ": --stop-after needs a number from 1 to 4294967295"},
        {{"--disc", underFile}, 2, false, ": the disc folder \"" + underFile + "\" does not exist"},
        {{"--disc", folder.root + "/plain-file"}, 2, false,
         ": the disc folder \"" + folder.root + "/plain-file\" is not a folder"},
        {{"--disc", folder.disc(), "--out", underFile}, 2, false,
         ": the output folder \"" + underFile + "\" cannot be made"},
        {{"--disc", folder.disc(), "--out", folder.out(), "--nand", underFile}, 2, false,
         ": the flash-memory folder \"" + underFile + "\" cannot be made"},
        {{"--disc", folder.disc(), "--frames", underFile}, 2, false,
         ": the frames folder \"" + underFile + "\" cannot be created"},
    };
    for (const OptionCase& test : cases) {
        const ProgramRun run = runProgram(SIZZLEBROOK_PROGRAM, test.arguments);
        std::string where;
        for (const std::string& argument : test.arguments) {
            where += argument + " ";
        }
        EXPECT_EQ(run.exitCode, test.exitCode) << where;
        const std::string& text = test.toStandardOutput ? run.out : run.err;
        const std::string& other = test.toStandardOutput ? run.err : run.out;
        const std::string line = ProgramRun::firstLine(text);
        const std::string program = SIZZLEBROOK_PROGRAM;
        const std::string expected = (test.toStandardOutput ? "" : program) + test.firstLine;
        EXPECT_EQ(line.substr(0, expected.size()), expected) << where;
        EXPECT_TRUE(other.empty()) << where << other;
    }
}

TEST(HostOptions, AMissingValueGivesOneLineAndAnUnknownOptionTheUsage)
{
    const ProgramRun missing = runProgram(SIZZLEBROOK_PROGRAM, {"--nand"});
    EXPECT_EQ(missing.err.find('\n'), missing.err.size() - 1);
    const ProgramRun unknown = runProgram(SIZZLEBROOK_PROGRAM, {"--nonsense"});
    EXPECT_NE(unknown.err.find("Usage: "), std::string::npos);
}

}  // namespace

namespace {

TEST(HostOptions, StopAfterEndsTheProgramAsPowerDoesAfterTheShownFrames)
{
    TempDiscFolder folder;
    folder.write("staging.yes", "");
    folder.write("world/MainMenuAlpha.lvl", "");
    folder.write("data/ui/font_QM_small.fnt", "font\n3\nspacing, heights\n1,12,2,2,1,10,8\nglyphs\n1\n41,0,0,0, 0, 0,0, 8,10, 0\n");
    const ProgramRun run = runProgram(SIZZLEBROOK_PROGRAM, {"--disc", folder.disc(), "--out", folder.out(), "--nand",
                                                            folder.root + "/nand", "--stop-after", "1", "skip-logos"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("power off"), std::string::npos) << run.err;
}

TEST(HostOptions, AMissingFrontEndLevelIsSaidOnStandardErrorWithThePathLookedFor)
{
    TempDiscFolder folder;
    folder.write("staging.yes", "");
    folder.write("data/ui/font_QM_small.fnt", "font\n3\nspacing, heights\n1,12,2,2,1,10,8\nglyphs\n1\n41,0,0,0, 0, 0,0, 8,10, 0\n");
    // Missing, then a folder in its place.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            folder.write("world/MainMenuAlpha.lvl/inside", "");
        }
        const ProgramRun run = runProgram(SIZZLEBROOK_PROGRAM, {"--disc", folder.disc(), "--out", folder.out(), "--nand",
                                                                folder.root + "/nand", "--stop-after", "5", "skip-logos"});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("No game data: the disc holds no front-end level \"world\\MainMenuAlpha.lvl\"."),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("looked for \"" + folder.disc() + "/world/MainMenuAlpha.lvl\""), std::string::npos)
            << run.err;
    }
}

}  // namespace

// The program's command line as a user meets it: exit codes and the first line each mistake prints.
#include "tests/support/disc_folder.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs the built program as a separate process with chosen arguments and environment, then checks
// its exit code, its two output streams and the files it leaves. Each test makes its own
// TempDiscFolder for the disc, output and flash-memory folders, so that runs don't fall back on
// the user's own. Mistakes in the command line, the settings or a recording are expected to end
// with exit code 2 and a first line that begins with the program's path; missing game data ends
// with 1, and a normal end gives 0.
struct OptionCase {
    std::vector<std::string> arguments;
    int exitCode;
    // Picks the stream that must hold firstLine; the other one must stay empty.
    bool toStandardOutput;
    std::string firstLine;  // a leading part of the first line, after the program's name
    // Settings for the run ("NAME=value"; a bare "NAME" unsets it).
    std::vector<std::string> environment = {};
};

// No default folder from the test's own environment.
const std::vector<std::string> kNoFolders = {"XDG_DATA_HOME", "SIZZLEBROOK_OUT", "SIZZLEBROOK_NAND"};

// Adds the bare folder names to the settings, which unsets them for the run. For example,
// without({"HOME="}) leaves HOME set but empty and the three folder variables unset, so no default
// folder can be found from any of them.
std::vector<std::string> without(std::vector<std::string> settings)
{
    settings.insert(settings.end(), kNoFolders.begin(), kNoFolders.end());
    return settings;
}

TEST(HostOptions, ExitCodesAndFirstLines)
{
    TempDiscFolder folder;
    // A plain file where a folder is wanted serves two kinds of mistake: the path itself exists
    // but is not a folder, and a path below it can neither exist nor be made, which the system
    // reports as "Not a directory".
    TempDiscFolder::writeFile(folder.root + "/plain-file", "x");
    const std::string underFile = folder.root + "/plain-file/below";
    // A case about a later folder gives good ones before it: the flash-memory case names a usable
    // disc and output folder, so that its own message is the first one printed. Cases about the
    // form of an option, such as a missing value, need no folder at all.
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
         ": the output folder \"" + underFile + "\" cannot be made: Not a directory"},
        {{"--disc", folder.disc(), "--out", folder.root + "/plain-file"}, 2, false,
         ": the output folder \"" + folder.root + "/plain-file\" is not a folder"},
        {{"--disc", folder.disc(), "--out", folder.out(), "--nand", underFile}, 2, false,
         ": the flash-memory folder \"" + underFile + "\" cannot be made: Not a directory"},
        {{"--disc", folder.disc(), "--frames", underFile}, 2, false,
         ": the frames folder \"" + underFile + "\" cannot be made: Not a directory"},
        // An empty value is no folder: it would quietly mean the default one.
        {{"--disc", ""}, 2, false, ": --disc needs a value, not an empty one: --disc DIR (see --help)"},
        {{"--out", ""}, 2, false, ": --out needs a value, not an empty one: --out DIR (see --help)"},
        {{"--nand", ""}, 2, false, ": --nand needs a value, not an empty one: --nand DIR (see --help)"},
        {{"--video", "secam"}, 2, false, ": --video takes ntsc, pal, eurgb60 or mpal, not secam"},
        {{"--disc", folder.disc(), "--out", folder.out(), "--nand", folder.root + "/nand", "--clear-frames"}, 2, false,
         ": --clear-frames empties the frames folder: it needs --frames DIR (or SIZZLEBROOK_FRAMES)",
         {"SIZZLEBROOK_FRAMES"}},
        {{"--disc", folder.disc(), "--out", folder.out(), "--nand", folder.root + "/nand", "--frame-step", "30"}, 2,
         false, ": --frame-step writes every Nth frame: it needs --frames DIR (or SIZZLEBROOK_FRAMES)",
         {"SIZZLEBROOK_FRAMES"}},
        {{"--aspect", "5:4"}, 2, false, ": --aspect takes 4:3 or 16:9, not 5:4"},
        // Without a home, the default folders would land in the current folder or at the root.
        {{"--disc", folder.disc()}, 2, false,
         ": no output folder: HOME is not set, and XDG_DATA_HOME gives no absolute path; give --out DIR",
         without({"HOME"})},
        {{"--disc", folder.disc(), "--nand", folder.root + "/nand"}, 2, false,
         ": no output folder: HOME is empty, and XDG_DATA_HOME gives no absolute path; give --out DIR",
         without({"HOME="})},
        {{"--disc", folder.disc(), "--out", folder.out()}, 2, false,
         ": no flash-memory folder: HOME (\"home\") is not an absolute path, and XDG_DATA_HOME gives no absolute "
         "path; give --nand DIR",
         without({"HOME=home"})},
    };
    for (const OptionCase& test : cases) {
        const ProgramRun run = runProgram(SIZZLEBROOK_PROGRAM, test.arguments, test.environment);
        // The arguments joined into one string, to tell in a failure which case of the table it
        // was.
        std::string where;
        for (const std::string& argument : test.arguments) {
            where += argument + " ";
        }
        EXPECT_EQ(run.exitCode, test.exitCode) << where;
        const std::string& text = test.toStandardOutput ? run.out : run.err;
        const std::string& other = test.toStandardOutput ? run.err : run.out;
        const std::string line = ProgramRun::firstLine(text);
        const std::string program = SIZZLEBROOK_PROGRAM;
        // A mistake's line starts with the program's path, while the usage on standard output
        // starts at "Usage: " with nothing before it.
        const std::string expected = (test.toStandardOutput ? "" : program) + test.firstLine;
        // Only the leading part is compared, so a case may leave out the end of a long line. A
        // line shorter than expected still fails, as substr then gives the whole of it.
        EXPECT_EQ(line.substr(0, expected.size()), expected) << where;
        EXPECT_TRUE(other.empty()) << where << other;
    }
}

// A number is decimal digits alone, in its range: a sign, a value that strtoul would wrap round (the minus
// sign taken as a negation modulo 2^64), blanks, another base or trailing text are refused as a number out
// of range is, never read as another number.
TEST(HostOptions, NumbersAreDigitsAloneInTheirRange)
{
    TempDiscFolder folder;
    struct Number {
        // Either a command-line option or an environment variable; a leading '-' tells them apart
        // below.
        std::string option;
        std::string message;
    };
    // The ranges differ at both ends: the seed alone may be 0, and the heap setting stops at 2^31
    // - 1 where the options go up to 2^32 - 1.
    const Number numbers[] = {
        {"--seed", ": --seed needs a number from 0 to 4294967295"},
        {"--stop-after", ": --stop-after needs a number from 1 to 4294967295"},
        {"--frame-step", ": --frame-step needs a number from 1 to 4294967295"},
        {"SIZZLEBROOK_HEAP_EVERY", ": SIZZLEBROOK_HEAP_EVERY needs a number from 1 to 2147483647"},
    };
    // Several of these would turn into acceptable numbers if they wrapped: -18446744073709551615
    // and 18446744073709551617 are both 1 modulo 2^64. 4294967296 is one past the largest option
    // value and would become 0 if cut to 32 bits. Every value is tried with every number, 44 runs
    // in all.
    const char* const bad[] = {"-18446744073709551615", "-1", "18446744073709551617", "4294967296", "+5", " 5",
                               "5 ", "5x", "0x10", "", "-"};
    for (const Number& number : numbers) {
        for (const char* value : bad) {
            // Everything else in the command is good, so the value under test is the only reason
            // to refuse. The stop after one frame bounds the run should the value be accepted
            // after all.
            std::vector<std::string> arguments = {"--disc", folder.disc(), "--out", folder.out(), "--nand",
                                                  folder.root + "/nand", "--stop-after", "1"};
            std::vector<std::string> environment;
            if (number.option[0] == '-') {
                // Added at the end, so for --stop-after the bad value follows a good one and must
                // still be refused.
                arguments.insert(arguments.end(), {number.option, value});
            } else {
                // With an empty value this gives "SIZZLEBROOK_HEAP_EVERY=", which is set but
                // empty, not unset, and is refused like the rest.
                environment.push_back(number.option + "=" + value);
            }
            const ProgramRun run = runProgram(SIZZLEBROOK_PROGRAM, arguments, environment);
            const std::string where = number.option + " \"" + value + "\"";
            EXPECT_EQ(run.exitCode, 2) << where;
            // An empty value on the command line has a message of its own.
            if (number.option[0] != '-' || value[0] != '\0') {
                // The whole line is compared here, not just its beginning as in the table above.
                EXPECT_EQ(ProgramRun::firstLine(run.err), SIZZLEBROOK_PROGRAM + number.message) << where;
            }
        }
    }
}

// A recorded input holds only what a remote reports: an acceleration beyond it is refused at start with
// the file and line, before the controls would scale it past the int range.
TEST(HostOptions, ARecordingWithAnAccelerationNoRemoteReportsIsRefused)
{
    TempDiscFolder folder;
    const std::string input = folder.root + "/input.txt";
    TempDiscFolder::writeFile(input, "0 0 connect=core\n1 0 acc=46341,0,1\n");
    const ProgramRun run = runProgram(SIZZLEBROOK_PROGRAM, {"--disc", folder.disc(), "--out", folder.out(), "--nand",
                                                            folder.root + "/nand", "--input", input});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(ProgramRun::firstLine(run.err), SIZZLEBROOK_PROGRAM ": " + input +
                                                  ": input line 2: acc takes 3 comma-separated numbers from -16 to "
                                                  "16: \"46341\" is out of range");
}

// The window's keys are in the usage, so a player needs no other text to play.
TEST(HostOptions, HelpNamesTheWindowKeys)
{
    const ProgramRun help = runProgram(SIZZLEBROOK_PROGRAM, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // These are searched for as exact text in the usage, so rewording a key there means changing
    // it here too.
    for (const char* key : {"Space and B", "the arrow keys", "Home or H", "W A S D", "F (one chop a press), X",
                            "R, held", "E clockwise, Q anticlockwise", "Closing the window presses Power"}) {
        EXPECT_NE(help.out.find(key), std::string::npos) << key;
    }
}

// --check refuses what a run would refuse, with its message, and otherwise ends at once: nothing played,
// nothing written, an earlier run's frames left where they are.
TEST(HostOptions, ACheckRefusesWhatARunWouldAndStartsNothing)
{
    TempDiscFolder folder;
    const std::string frames = folder.root + "/frames";
    // Stands for a frame of an earlier run. As --clear-frames is among the arguments below, a
    // check that acted like a run would delete it.
    TempDiscFolder::writeFile(frames + "/frame_000030.png", "an earlier run's");
    const std::string input = folder.root + "/input.txt";
    TempDiscFolder::writeFile(input, "0 0 connect=core\n");
    // Both runs use these same arguments; only the contents of the input file change between them.
    const std::vector<std::string> run = {"--check", "--disc", folder.disc(), "--out", folder.out(), "--nand",
                                          folder.root + "/nand", "--frames", frames, "--clear-frames", "--input", input};
    const ProgramRun fine = runProgram(SIZZLEBROOK_PROGRAM, run);
    EXPECT_EQ(fine.exitCode, 0) << fine.err;
    // The streams are joined so that one comparison shows both silent, and a failure prints
    // whatever was said on either.
    EXPECT_EQ(fine.out + fine.err, "");
    EXPECT_TRUE(std::filesystem::exists(frames + "/frame_000030.png"));
    // The output folder must exist by now, since is_empty throws for a path that doesn't.
    EXPECT_TRUE(std::filesystem::is_empty(folder.out()));

    TempDiscFolder::writeFile(input, "0 0 connect=core\n0 0 bogus=1\n");
    const ProgramRun refused = runProgram(SIZZLEBROOK_PROGRAM, run);
    EXPECT_EQ(refused.exitCode, 2);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // line begins with the text; what follows the line number is left open.
    EXPECT_EQ(ProgramRun::firstLine(refused.err).rfind(SIZZLEBROOK_PROGRAM ": " + input + ": input line 2: ", 0), 0u)
        << refused.err;
}

TEST(HostOptions, AMissingValueGivesOneLineAndAnUnknownOptionTheUsage)
{
    const ProgramRun missing = runProgram(SIZZLEBROOK_PROGRAM, {"--nand"});
    // The first newline is also the last character, so the message is a single line with no usage
    // after it.
    EXPECT_EQ(missing.err.find('\n'), missing.err.size() - 1);
    const ProgramRun unknown = runProgram(SIZZLEBROOK_PROGRAM, {"--nonsense"});
    EXPECT_NE(unknown.err.find("Usage: "), std::string::npos);
}

}  // namespace

namespace {

// The disc holds just enough for the program to start, with an empty file as the front-end level.
// One frame is shown, then the run must end with exit code 0 and say "power off".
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

// The disc is the same as in the test above but for the level. Both rounds must give the same exit
// code and messages, so a folder of the level's name counts as no level.
TEST(HostOptions, AMissingFrontEndLevelIsSaidOnStandardErrorWithThePathLookedFor)
{
    TempDiscFolder folder;
    folder.write("staging.yes", "");
    folder.write("data/ui/font_QM_small.fnt", "font\n3\nspacing, heights\n1,12,2,2,1,10,8\nglyphs\n1\n41,0,0,0, 0, 0,0, 8,10, 0\n");
    // Missing, then a folder in its place.
    for (int round = 0; round < 2; ++round) {
        // Both rounds share one disc folder, so the missing level has to be tried first: this
        // write makes the level's path a folder for good.
        if (round == 1) {
            folder.write("world/MainMenuAlpha.lvl/inside", "");
        }
        // The frame limit keeps the run short if the missing level goes unnoticed; such a run
        // would not end with the exit code 1 wanted below.
        const ProgramRun run = runProgram(SIZZLEBROOK_PROGRAM, {"--disc", folder.disc(), "--out", folder.out(), "--nand",
                                                                folder.root + "/nand", "--stop-after", "5", "skip-logos"});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("No game data: the disc holds no front-end level \"world\\MainMenuAlpha.lvl\"."),
                  std::string::npos)
            << run.err;
        // The first message names the level by the game's path, with a backslash; this one gives
        // the path on the host, below the disc folder, with forward slashes.
        EXPECT_NE(run.err.find("looked for \"" + folder.disc() + "/world/MainMenuAlpha.lvl\""), std::string::npos)
            << run.err;
    }
}

}  // namespace

// The tools as a user meets them: help, and refusals that say what is wrong and where.
#include "tests/support/disc_folder.h"
#include "tests/support/run_program.h"
#include "sdk/pad/input_recording.h"
#include "tools/lib/source/source_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs the command-line tools as child processes and checks what a user gets back: the exit code,
// the words on standard error or output, and whether a file was made. Many tests are a table of
// inputs written to a temporary folder and fed to a tool one after another, followed by an input
// that must be accepted. Code 2 goes with bad command-line arguments, 1 with bad input files or
// failed reads and writes, and 0 with success, warnings included. An output path is shared by a
// table's cases, so runs that fill it have to come after the checks that it is absent.
TEST(Tools, HelpGoesToStandardOutputWithCodeZero)
{
    const ProgramRun podtool = runProgram(SIZZLEBROOK_PODTOOL, {"--help"});
    EXPECT_EQ(podtool.exitCode, 0);
    EXPECT_TRUE(podtool.err.empty());
    // Single words and short phrases are looked for rather than the whole help, so its wording and
    // layout may change around them. The list takes in the three commands, an option, a
    // compression name and the two special manifest words, so dropping one of these from the help
    // fails with that word as the message.
    for (const char* word : {"pod FOLDER", "pkg MANIFEST", "msg TEXT", "--next", "zLib", "atoc", "NoMo"}) {
        EXPECT_NE(podtool.out.find(word), std::string::npos) << word;
    }
    const ProgramRun assembler = runProgram(SIZZLEBROOK_TALVO_ASM, {"--help"});
    EXPECT_EQ(assembler.exitCode, 0);
    EXPECT_NE(assembler.out.find(".program NAME"), std::string::npos);
    EXPECT_NE(assembler.out.find("jmp"), std::string::npos);
}

// Joins the tool folder and the name with a slash, without asking whether such a program exists.
// The case tables below also reach podtool and talvo_asm this way, so both have to lie in this
// folder as well as at the paths their own macros give.
std::string tool(const char* name)
{
    return std::string(SIZZLEBROOK_TOOL_FOLDER) + "/" + name;
}

// Help has to win over a path given before it. The path stands where a tool could take it for an
// output or a folder, so a tool that acted on its arguments in order would leave "made" behind.
// The second table then runs three of the tools again for the lines of their source formats.
TEST(Tools, EveryToolAnswersHelpOnStandardOutputAndNamesItsArguments)
{
    TempDiscFolder folder;
    // Pairs a tool with a piece of its own argument list. podtool and talvo_asm are missing
    // because the test before this one asks them for help. A new tool needs a row here, since
    // nothing gathers the tools from the folder.
    const std::pair<const char*, const char*> cases[] = {
        {"disctool", "SOURCE DISC FACES"}, {"lvltool", "SOURCE OUT"},        {"assettool", "material OUT.mtb"},
        {"fnttool", "PIXELS"},             {"dbtool", "items SOURCE"},       {"swftool", "DESCRIPTION OUT.trf"},
        {"textool", "WIDTH"},              {"motiontool", "rest:S"},         {"fuzzseed", "FOLDER [TARGET]"},
        {"fxtool", "SOURCE OUT.vxb"},
    };
    for (const auto& [name, words] : cases) {
        // Help wins wherever it stands, and makes nothing (fuzzseed once made a folder named "--help").
        const ProgramRun run = runProgram(tool(name), {folder.root + "/made", "--help"});
        EXPECT_EQ(run.exitCode, 0) << name;
        EXPECT_TRUE(run.err.empty()) << name << run.err;
        // Searching backwards from position 0 can match at the very start and nowhere else, so a
        // result of 0 means the help begins with "usage: ". Text found later in the output gives
        // npos and fails. The tests below use the same form for the start of standard error.
        EXPECT_EQ(run.out.rfind("usage: ", 0), 0u) << name;
        EXPECT_NE(run.out.find(words), std::string::npos) << name;
        EXPECT_FALSE(std::filesystem::exists(folder.root + "/made")) << name;
        // The help says what the tool reads; it once sent the user to the C++ headers.
        EXPECT_EQ(run.out.find("tools/lib/"), std::string::npos) << name;
    }
    // The source formats' lines, each in its tool's help.
    const std::pair<const char*, const char*> lines[] = {
        {"lvltool", "set-filename NAME"}, {"lvltool", "cinemat NAME"},        {"dbtool", "ammo-effect NAME"},
        {"dbtool", "stat float|int|savefloat|saveint NAME DEFAULT"},          {"fxtool", "variable TYPE [KEY=VALUE...]"},
        {"fxtool", "particles SIZE OFFSET..."},
    };
    for (const auto& [name, line] : lines) {
        // The whole line is looked for as one string, so a line break or a changed blank inside it
        // fails. The tool is run afresh for each pair, and the message joins tool and line because
        // a tool stands in the table more than once.
        EXPECT_NE(runProgram(tool(name), {"--help"}).out.find(line), std::string::npos) << name << ": " << line;
    }
}

// A bad argument must give code 2, its reason first on standard error, the usage text after the
// reason, and no file at the output path. Reason before usage matters to a user whose terminal
// shows the long usage text last, and it is what the comparison from position 0 holds the tools
// to.
TEST(Tools, NumbersThatDoNotParseOrFitAreRefusedWithTheReason)
{
    TempDiscFolder folder;
    const std::string out = folder.root + "/made";
    // A real font, so the fnttool cases get as far as the check they are meant for. The one with
    // PIXELS 200 and PAGE 8 has two numbers that are in range one by one, and it fails only
    // because the glyphs of that size do not fit on the page.
    const std::string face = std::string(SIZZLEBROOK_FACE_FOLDER) + "/DejaVuSans.ttf";
    // The message is compared with the start of standard error, so a row may stop before the end
    // of the real text. Rows do so where the rest is long or where another row already covers it,
    // as the two about powers of two show.
    struct Case {
        const char* tool;
        std::vector<std::string> arguments;
        std::string message;
    };
    // Several rows sit just past a limit. A 64x64 texture halves to 1x1 in six steps, so MIPS 7 is
    // one too many. 8192 is a power of two and fails on its size, while 48 is small enough and
    // fails for not being one. A PIXELS of -18446744073709551604 would become 12, inside 1 to 256,
    // if it wrapped at 2^64. For the motion, rest:5000 passes and rest:6000 is the step named,
    // because the limit is on the sum, here 11000 seconds.
    const Case cases[] = {
        {"textool", {out, "17", "8192", "8192", "0", "0xFF00FF00"},
         "textool: WIDTH and HEIGHT are powers of two from 1 to 1024, not 8192 and 8192"},
        {"textool", {out, "17", "48", "64", "0", "0xFF00FF00"}, "textool: WIDTH and HEIGHT are powers of two"},
        {"textool", {out, "17", "64", "64", "7", "0xFF00FF00"},
         "textool: MIPS is a whole number from 0 to 6 for a 64x64 texture, not 7"},
        {"textool", {out, "17", "64", "64", "0", "green"}, "textool: COLOUR is hexadecimal AARRGGBB, not green"},
        {"textool", {out, "seventeen", "64", "64", "0", "0"}, "textool: TYPE is 3, 11, 17, 18, 19, 42, 56 or 59, not seventeen"},
        {"textool", {out, "99", "4", "4", "0", "FF00FF00"}, "textool: TYPE is 3, 11, 17, 18, 19, 42, 56 or 59, not 99"},
        {"fnttool", {face, "abc", "256", out + ".fnt", out + ".tex"}, "fnttool: PIXELS is a whole number from 1 to 256, not abc"},
        {"fnttool", {face, "-18446744073709551604", "256", out + ".fnt", out + ".tex"},
         "fnttool: PIXELS is a whole number from 1 to 256, not -18446744073709551604"},
        {"fnttool", {face, "20", "300", out + ".fnt", out + ".tex"}, "fnttool: PAGE is a power of two from 8 to 1024, not 300"},
        {"fnttool", {face, "200", "8", out + ".fnt", out + ".tex"},
         "fnttool: the glyphs of PIXELS 200 do not fit on a PAGE of 8x8: give a larger PAGE or smaller PIXELS"},
        {"assettool", {"material", out, "-", "0", "zz"}, "assettool: FLAGS is a whole number from 0 to 0xFFFFFFFF, not zz"},
        {"assettool", {"material", out, "-", "1.5", "0"}, "assettool: BLEND is a whole number, not 1.5"},
        {"assettool", {"material", out, std::string(64, 't'), "0", "0"},
         "assettool: DIFFUSE: the texture \"" + std::string(64, 't') + "\" has 64 characters, and the file keeps at "
         "most 63 of it: shorten it"},
        {"motiontool", {out, "rest:1e9"}, "motiontool: bad step \"rest:1e9\": S is a time in seconds, more than 0 and at most"},
        {"motiontool", {out, "rest:-1"}, "motiontool: bad step \"rest:-1\": S is a time in seconds"},
        {"motiontool", {out, "rest:0"}, "motiontool: bad step \"rest:0\": S is a time in seconds"},
        {"motiontool", {out, "chop:2.5:1"}, "motiontool: bad step \"chop:2.5:1\": COUNT is a whole number from 1 to 10000"},
        {"motiontool", {out, "x:1,nan"}, "motiontool: bad step \"x:1,nan\": V is a number from -16 to 16, not \"nan\""},
        {"motiontool", {out, "rest:5000", "rest:6000"}, "motiontool: bad step \"rest:6000\": the motion would last more than"},
        {"motiontool", {"--channel", "9", out, "rest:1"}, "motiontool: --channel takes a remote from 0 to 3, not 9"},
        {"motiontool", {"--channel"}, "motiontool: --channel needs a value"},
        {"motiontool", {out, "press:A+X:1"}, "motiontool: bad step \"press:A+X:1\": BUTTONS are names of Left Right"},
        {"motiontool", {out, "press:A+A:1"}, "motiontool: bad step \"press:A+A:1\": BUTTONS are names of"},
        {"motiontool", {out, "press::1"}, "motiontool: bad step \"press::1\": BUTTONS are names of"},
        {"motiontool", {out, "point:1.5:0:1"}, "motiontool: bad step \"point:1.5:0:1\": X is a number from -1 to 1"},
        {"motiontool", {"--frame-rate", "0", out, "rest:1"}, "motiontool: --frame-rate takes polls a second from 12.5 to 200"},
        {"dbtool", {"recipes", out, out}, "dbtool: the database is levels or items, not recipes"},
        {"lvltool", {out}, "lvltool: expected 2 arguments, not 1"},
        {"fxtool", {out}, "fxtool: expected 2 arguments, not 1"},
        {"talvo_asm", {out}, "talvo_asm: expected 2 arguments, not 1"},
        {"fuzzseed", {out, "nonsense"}, "fuzzseed: no target nonsense (fuzzseed --help lists them)"},
        {"fuzzseed", {out, "--bogus"}, "fuzzseed: unknown option --bogus"},
        {"fuzzseed", {"--bogus"}, "fuzzseed: unknown option --bogus"},
        {"podtool", {"zip", out, out}, "podtool: unknown command zip (pod, pkg or msg)"},
        {"podtool", {"msg", out}, "podtool: msg takes 2 arguments, not 1"},
    };
    for (const Case& test : cases) {
        const ProgramRun run = runProgram(tool(test.tool), test.arguments);
        EXPECT_EQ(run.exitCode, 2) << test.message << "\n" << run.err;
        // The prefix is cut out and compared as a string, so a failure prints both texts. If the
        // tool wrote less than the message, substr gives back what there is instead of throwing,
        // and the test fails with a readable difference.
        EXPECT_EQ(run.err.substr(0, test.message.size()), test.message);
        EXPECT_NE(run.err.find("usage: "), std::string::npos) << test.message;
        // The cases share this path, so a tool that made it in one case would also fail the cases
        // after it. When several fail here at once, look at the first.
        EXPECT_FALSE(std::filesystem::exists(out)) << test.message;
    }
    // A folder named like an option was once made in the working folder and filled.
    std::filesystem::remove_all("--bogus");
    // Accepts what lies at the edge of the ranges refused above: 1024 is the largest side allowed,
    // and with 512 = 2^9 as the shorter side the 9 mips reach a side of 1. The sides may differ.
    // The colour has no 0x in front, while other rows write it with one, so both forms have to be
    // read.
    const ProgramRun fine = runProgram(tool("textool"), {out, "17", "1024", "512", "9", "FF00FF00"});
    EXPECT_EQ(fine.exitCode, 0) << fine.err;
}

// One reader for every number of the tools: the whole word, in range, never wrapped into it.
TEST(Tools, NumbersAreReadWholeInRangeAndNeverWrapped)
{
    // The range is given by low and high, and both ends belong to it, as the rows at LLONG_MIN and
    // 0xFFFFFFFF show. In the refused rows the last number is not looked at, so it says nothing
    // about what the reader leaves in its result.
    struct Case {
        const char* text;
        long long low;
        long long high;
        bool read;
        long long value;
    };
    // The rows pair forms that differ in one detail. A minus before 0x is read, so -0x10 is -16,
    // but one after it, as in 0x-5, is not. "0x" and "-" have no digits at all.
    // 18446744073709551617 is 2^64 + 1 and would wrap to 1, inside its range, and
    // 9223372036854775808 is one more than LLONG_MAX. "-0" is refused for the range 0 to 10
    // although its value would fit.
    const Case cases[] = {
        {"12", 1, 256, true, 12},
        {"010", 0, 100, true, 10},  // not octal
        {"0x1F", 0, 255, true, 31},
        {"0XfF", 0, 255, true, 255},
        {"-5", -10, 10, true, -5},
        {"-0x10", -100, 0, true, -16},
        {"-9223372036854775808", LLONG_MIN, 0, true, LLONG_MIN},
        {"4294967295", 0, 0xFFFFFFFFll, true, 0xFFFFFFFFll},
        {"-18446744073709551604", 1, 256, false, 0},  // strtoul's wrap to 12
        {"-18446744073709551604", LLONG_MIN, LLONG_MAX, false, 0},
        {"-4294967295", 0, 0xFFFFFFFFll, false, 0},   // a 32-bit wrap to 1
        {"18446744073709551617", 0, LLONG_MAX, false, 0},
        {"9223372036854775808", 0, LLONG_MAX, false, 0},
        {"-1", 0, 10, false, 0},
        {"-0", 0, 10, false, 0},
        {"257", 1, 256, false, 0},
        {"+5", 0, 10, false, 0},
        {" 5", 0, 10, false, 0},
        {"5 ", 0, 10, false, 0},
        {"5x", 0, 10, false, 0},
        {"1.5", 0, 10, false, 0},
        {"0x", 0, 10, false, 0},
        {"-", -10, 10, false, 0},
        {"--5", -10, 10, false, 0},
        {"0x-5", -10, 10, false, 0},
        {"", 0, 10, false, 0},
    };
    for (const Case& c : cases) {
        long long value = 0;
        // The text is printed in quotes so that the empty row and those with a blank before or
        // after the digit can be told apart in a failure. The value is compared only after a read
        // that should succeed, because a refused text has no value to compare.
        EXPECT_EQ(parseWholeNumber(c.text, c.low, c.high, value), c.read) << "\"" << c.text << "\"";
        if (c.read) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    s32 word = 0;
    u16 colour = 0;
    float real = 0;
    // The typed readers have to refuse what their own type cannot hold, not just what a 64-bit
    // number cannot. -2147483648 is the least 32-bit value and passes, and 2147483648 is one more
    // than the greatest. The value is tested behind &&, so it is looked at only when the reader
    // said it had one.
    EXPECT_TRUE(parseInt("-2147483648", word) && word == INT32_MIN);
    EXPECT_FALSE(parseInt("2147483648", word));
    EXPECT_FALSE(parseInt("-6442450943", word));  // would wrap to 2147483649 - 2^32
    EXPECT_TRUE(parseColour16("0xF800", colour) && colour == 0xF800);
    EXPECT_FALSE(parseColour16("-18446744073709551615", colour));  // strtoul made it 1
    // 0x10000 is 65536, one more than 16 bits hold. Cut to 16 bits it would be 0, which is a
    // colour like another, so a reader that cut it short would give a wrong colour without a word.
    EXPECT_FALSE(parseColour16("0x10000", colour));
    double number = 0;
    // -2.5e1 is read with its exponent as -25, which a double holds exactly, so comparing with ==
    // is sound here. The same goes for 2.5 as a float further down. A new value such as 0.1 would
    // need a comparison with some tolerance instead.
    EXPECT_TRUE(parseRealNumber("-2.5e1", -100, 100, number) && number == -25);
    // The range is made as wide as 1e300 so that the refusals come from the text and not from
    // narrow limits. "nan" and "inf" are words the C library's readers accept, 1e400 is more than
    // a double can hold, and "1,5" would be read as 1 by a reader that stops at the comma.
    for (const char* text : {"nan", "inf", "1e400", " 1", "1 ", "1,5", ""}) {
        EXPECT_FALSE(parseRealNumber(text, -1e300, 1e300, number)) << text;
        EXPECT_FALSE(parseFloat(text, real)) << text;
    }
    float list[4];
    // The counts 3 and 4 bound how many numbers the text may hold: three are taken and, in the
    // last check, two are refused. The array has room for the larger count, which a caller has to
    // see to. "4junk" fails the whole list, though the three numbers before it are good.
    EXPECT_TRUE(parseFloats("1,2.5,-3", 3, 4, list) && list[1] == 2.5f);
    EXPECT_FALSE(parseFloats("1,2,3,4junk", 4, 4, list));
    EXPECT_FALSE(parseFloats("1,2", 3, 4, list));
}

// Numbers in the tools' text inputs go through the same reader: what strtoul or sscanf would have
// wrapped or cut short is refused with the line.
TEST(Tools, NumbersInTextInputsAreRefusedWithTheirLine)
{
    TempDiscFolder folder;
    const std::string source = folder.root + "/source.txt";
    const std::string out = folder.root + "/made";
    struct Case {
        const char* tool;
        std::vector<std::string> arguments;
        std::string text;
        std::string message;
    };
    // The nine coordinates of one triangle, as three points of three. The assettool rows put
    // further numbers after them on the same line, so what is refused there is the number after
    // the coordinates and not the coordinates themselves.
    const std::string corners = "0 0 0 1 0 0 0 1 0";
    const Case cases[] = {
        {"assettool", {"tree", out, source}, corners + " -4294967295\n",
         "assettool: " + source + ":1: expected nine finite coordinates"},
        {"assettool", {"tree", out, source}, "# flags\n" + corners + " 0 -4294967233\n",
         "assettool: " + source + ":2: expected nine finite coordinates"},
        {"talvo_asm", {source, out}, ".data 99999999999999999999\n", "talvo_asm: " + source + ", line 1: bad data size"},
        {"talvo_asm", {source, out}, "mov [0], #4294967296\n",
         "talvo_asm: " + source + ", line 1: bad immediate '4294967296'"},
        {"swftool", {source, out}, "movie width=640\nbitmap id=1 kind=lossless size=4294967297x1\n",
         "swftool: " + source + ", line 2: a bitmap needs a kind and a size WxH of 1 to 2048"},
        {"swftool", {source, out}, "movie width=640\nshape id=1 rect=0,0,10,10junk\n",
         "swftool: " + source + ", line 2: a shape needs rect=X0,Y0,X1,Y1"},
    };
    for (const Case& test : cases) {
        // The source is written anew for each case under the same name, which is why the expected
        // messages can be built once with its path. The tools that take the output first and those
        // that take it last both get the same two paths, in the order their rows give.
        TempDiscFolder::writeFile(source, test.text);
        const ProgramRun run = runProgram(tool(test.tool), test.arguments);
        // Code 1 and not 2: the command line was right and the file it names was not. The test of
        // bad arguments above expects 2 for the same kind of number when it is typed as an
        // argument.
        EXPECT_EQ(run.exitCode, 1) << test.text << run.err;
        EXPECT_EQ(run.err.rfind(test.message, 0), 0u) << test.text << run.err;
        EXPECT_FALSE(std::filesystem::exists(out)) << test.text;
    }
}

// An input larger than any file of its kind, or a device that never ends, is refused as soon as the
// read passes what such a file can hold; a tool once read /dev/zero until memory ran out.
TEST(Tools, AnInputThatNeverEndsIsRefusedBeforeItFillsMemory)
{
    TempDiscFolder folder;
    const std::string out = folder.root + "/made";
    struct Case {
        const char* tool;
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {"talvo_asm", {"/dev/zero", out}, "talvo_asm: can't read /dev/zero: File too large\n"},
        {"talvo_asm", {"/dev/urandom", out}, "talvo_asm: can't read /dev/urandom: File too large\n"},
        {"lvltool", {"/dev/zero", out}, "lvltool: can't read /dev/zero: File too large\n"},
        {"dbtool", {"items", "/dev/zero", out}, "dbtool: can't read /dev/zero: File too large\n"},
        {"fxtool", {"/dev/zero", out}, "fxtool: can't read /dev/zero: File too large\n"},
        {"swftool", {"/dev/zero", out}, "swftool: can't read /dev/zero: File too large\n"},
        {"podtool", {"msg", "/dev/zero", out}, "podtool: can't read /dev/zero: File too large\n"},
        {"motiontool", {"--steps", "/dev/zero", out}, "motiontool: cannot read \"/dev/zero\": File too large\n"},
        {"assettool", {"tree", out, "/dev/zero"}, "assettool: /dev/zero:1: a NUL byte, which no line of text holds\n"},
    };
    for (const Case& test : cases) {
        const ProgramRun run = runProgram(tool(test.tool), test.arguments);
        EXPECT_EQ(run.exitCode, 1) << test.message;
        // Compared whole, with the newline, so usage text or a second message after the first
        // would fail. A tool that had no limit would not come to this check at all, because
        // reading from these devices does not end.
        EXPECT_EQ(run.err, test.message);
        EXPECT_FALSE(std::filesystem::exists(out)) << test.message;
    }
    // A triangle file's lines were read in 511-character pieces, each taken for a line of its own.
    const std::string triangles = folder.root + "/triangles.txt";
    // The second line is 17 characters of triangle, 500 blanks and 5 characters more, 522 in all.
    // Cut at 511 it would give a first piece that reads as a good triangle and a rest of "1 1 1"
    // with blanks before it. The good first line makes sure the refusal counts lines of the file,
    // giving 2.
    TempDiscFolder::writeFile(triangles, "0 0 0 1 0 0 0 1 0\n0 0 0 1 0 0 0 1 0" + std::string(500, ' ') + "1 1 1\n");
    const ProgramRun split = runProgram(tool("assettool"), {"tree", out, triangles});
    EXPECT_EQ(split.exitCode, 1);
    EXPECT_EQ(split.err, "assettool: " + triangles + ":2: longer than 511 characters\n");
    // The length is passed because a string made from the bare literal would end at the \0. The
    // literal holds 17 characters, the NUL, a blank, a 5 and a newline, 21 in all, so a length of
    // 22 takes in its closing NUL as well. The text before the NUL is a complete triangle, which a
    // reader stopping there would have accepted.
    TempDiscFolder::writeFile(triangles, "0 0 0 1 0 0 0 1 0\n" + std::string("0 0 0 1 0 0 0 1 0\0 5\n", 22));
    const ProgramRun nul = runProgram(tool("assettool"), {"tree", out, triangles});
    EXPECT_EQ(nul.err, "assettool: " + triangles + ":2: a NUL byte, which no line of text holds\n");
}

// A tool's fatal stop ends it with exit code 1 and its message; it once waited for Reset or Power,
// holding its memory, until it was killed.
TEST(Tools, AFatalStopEndsAToolWithCodeOne)
{
    TempDiscFolder folder;
    const std::string description = folder.root + "/movie.txt";
    // More pictures than the tool's memory holds.
    std::string text = "movie width=640\n";
    // Every picture is valid alone: 2048 is the largest side swftool takes, and the ids from 1 to
    // 80 do not repeat, so the checks of sizes and ids let them through. Together they are 80 x
    // 4194304 pixels, about 335 million, which has to be more than the tool's memory can hold. If
    // that memory is made larger, the count has to grow with it.
    for (int i = 1; i <= 80; ++i) {
        text += "bitmap id=" + std::to_string(i) + " kind=lossless size=2048x2048\n";
    }
    TempDiscFolder::writeFile(description, text);
    const ProgramRun run = runProgram(tool("swftool"), {description, folder.root + "/movie.trf"});
    EXPECT_EQ(run.exitCode, 1);
    // The message is matched up to the size asked for, which depends on how the tool stores its
    // pictures. Only the kind of the fatal stop is held here, not the number.
    EXPECT_EQ(run.err.rfind("Fatal error: Out of memory: new of ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find("waits for Reset or Power"), std::string::npos) << run.err;
}

// A held button stays down through the steps after it, while the remote turns like a dial from
// standing on its end (gravity along y) to a quarter turn (gravity along x).
TEST(Tools, MotiontoolHoldsButtonsAcrossStepsAndTurnsTheRemote)
{
    TempDiscFolder folder;
    const std::string out = folder.root + "/remote.txt";
    // At 30 frames a second, 0.1 s is three frames. The hold takes no time, so A goes down in
    // frame 0 and the turn fills frames 0 to 2. The release comes at frame 3, where the rest
    // starts.
    const ProgramRun run = runProgram(tool("motiontool"), {"--frame-rate", "30", out, "hold:A", "turn:90:0.1",
                                                           "hold:none", "rest:0.1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string text = TempDiscFolder::readFile(out);
    // The remote gives 200 samples a second, so the turn of 90 degrees in 0.1 s is 20 samples of
    // 4.5 degrees each. The first sample already stands at 4.5 degrees, whose sine is 0.0785, and
    // the twentieth at 90 degrees, whose sine is 1. That last one falls in frame 2, which is what
    // the next check looks for.
    EXPECT_NE(text.find("\n0 0 buttons=A\n0 0 sample acc=0.0784"), std::string::npos) << text;
    EXPECT_NE(text.find("\n2 0 sample acc=1,"), std::string::npos) << text;
    EXPECT_NE(text.find("\n3 0 buttons=none\n"), std::string::npos) << text;
    // Steps that are refused on the command line. hold takes the word none as well as button
    // names, so its message differs from the one press gives for the same letter Q. The turns fail
    // on 400 degrees and on a duration of 0.
    const struct {
        const char* step;
        const char* message;
    } bad[] = {
        {"hold:Q", "motiontool: bad step \"hold:Q\": BUTTONS are none or names of"},
        {"turn:400:1", "motiontool: bad step \"turn:400:1\": DEGREES"},
        {"turn:90:0", "motiontool: bad step \"turn:90:0\": S"},
    };
    for (const auto& test : bad) {
        // Writes to a second path, because the first already holds the recording made above. Here
        // the bad step is an argument, so the code is 2. The same kind of mistake in a description
        // file gives 1, as the test of --steps shows.
        const ProgramRun refused = runProgram(tool("motiontool"), {out + "2", test.step});
        EXPECT_EQ(refused.exitCode, 2) << test.step;
        EXPECT_EQ(refused.err.rfind(test.message, 0), 0u) << refused.err;
    }
}

// The program reads at most 16 samples of a remote in a frame: a rate whose frames would hold more is
// refused, and the least rate it takes writes a recording the program's reader plays.
TEST(Tools, MotiontoolTakesNoFrameRateWhoseFramesHoldMoreSamplesThanTheProgramReads)
{
    TempDiscFolder folder;
    const std::string out = folder.root + "/remote.txt";
    // At 200 samples a second a rate of 12.5 puts exactly 16 samples in a frame, the most that is
    // read. 13 gives between 15 and 16, and 200 gives one. The chop and the rest fill enough
    // frames for the samples to fall unevenly between them.
    for (const char* rate : {"12.5", "13", "200"}) {
        const ProgramRun run = runProgram(tool("motiontool"), {"--frame-rate", rate, out, "chop:3:0.2", "rest:0.5"});
        ASSERT_EQ(run.exitCode, 0) << rate << ": " << run.err;
        std::vector<sdk::pad::InputEvent> events;
        std::string error;
        // The file goes through the program's own parser, linked into this test, so tool and
        // program are held to one format and one limit. The events and the error text are made
        // anew for each rate, so nothing is carried over from the recording before.
        EXPECT_TRUE(sdk::pad::parseInputRecording(TempDiscFolder::readFile(out), events, error)) << rate << ": " << error;
    }
    // 12.49 is just under the limit: 200 / 12.49 is a little more than 16, so now and then a frame
    // would hold 17 samples. It is there to catch a limit rounded to 12 or a comparison made with
    // whole numbers.
    for (const char* rate : {"12.49", "12", "1"}) {
        // A path of its own, because the accepted rates above have already made the first file and
        // the check below needs one that does not exist.
        const ProgramRun run = runProgram(tool("motiontool"), {"--frame-rate", rate, out + "2", "rest:1"});
        EXPECT_EQ(run.exitCode, 2) << rate;
        EXPECT_EQ(run.err.rfind(std::string("motiontool: --frame-rate takes polls a second from 12.5 to 200 (the "
                                            "program reads at most 16 samples of a remote in a frame, and the remote "
                                            "gives 200 a second), not ") + rate + "\n",
                                0),
                  0u)
            << run.err;
        EXPECT_FALSE(std::filesystem::exists(out + "2")) << rate;
    }
    const ProgramRun help = runProgram(tool("motiontool"), {"--help"});
    // The help text is matched with its line breaks and its indent, so wrapping it anew in the
    // tool means changing this string too. It carries the same limits, 12.5 and 200, as the
    // refusal above, and the three places have to change together.
    EXPECT_NE(help.out.find("12.5 to 200 (default 60; the program\n                shows and polls 30 frames a second, "
                            "and reads at most 16 samples of a remote in a\n"),
              std::string::npos)
        << help.out;
}

// A description file holds the same steps as the command line, several to a line if wanted, with #
// starting a comment. The test follows the steps by the frames they land on, and then checks that
// a mistake in the file is told by file and line, without the usage text.
TEST(Tools, MotiontoolReadsItsStepsFromADescriptionAndNamesABadLine)
{
    TempDiscFolder folder;
    const std::string description = folder.root + "/remote.motion.txt";
    const std::string out = folder.root + "/remote.txt";
    TempDiscFolder::writeFile(description, "# the level loads\nrest:0.1   # still\npoint:0.5:-0.5:0.1 press:A:0.1\n");
    // --frame-rate and --steps stand before the output path and a further step after it. The steps
    // of the file come first in the recording, whatever the order in which the arguments are
    // written, and the command line's steps are added behind them.
    const ProgramRun fine = runProgram(tool("motiontool"), {"--frame-rate", "30", "--steps", description, out, "rest:0.1"});
    ASSERT_EQ(fine.exitCode, 0) << fine.err;
    const std::string text = TempDiscFolder::readFile(out);
    // 0.1 s a step is three frames at 30 a second; the step on the command line follows the file's.
    EXPECT_NE(text.find("\n3 0 pointer=0.5,-0.5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n6 0 buttons=A\n"), std::string::npos) << text;
    // The file's rest fills frames 0 to 2, the pointing 3 to 5 and the press 6 to 8, so the button
    // comes up at frame 9. The rest from the command line then fills 9 to 11. A sample in frame 11
    // therefore shows that this last step was added and lasts its full three frames.
    EXPECT_NE(text.find("\n9 0 buttons=none\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n11 0 sample"), std::string::npos) << text;

    TempDiscFolder::writeFile(description, "rest:0.1\n\npoint:0:0:0.1 press:Q:1\n");
    const ProgramRun bad = runProgram(tool("motiontool"), {"--steps", description, out});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.err.rfind("motiontool: " + description + ", line 3: bad step \"press:Q:1\": BUTTONS", 0), 0u)
        << bad.err;
    // The line at fault alone, not the command line's usage.
    EXPECT_EQ(bad.err.find("usage"), std::string::npos) << bad.err;
    // One newline means one line of message. Together with the check that "usage" is absent, it
    // keeps the mistake from being buried, because the command line itself was right.
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
    const ProgramRun missing = runProgram(tool("motiontool"), {"--steps", folder.root + "/none.txt", out});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "motiontool: cannot read \"" + folder.root + "/none.txt\": No such file or directory\n");
}

// disctool and swftool must say which file a mistake is in, with its path as the user gave it, and
// where in the file it stands. The three runs cover a source folder that is not there, a step
// whose file is missing, and a word where a number belongs.
TEST(Tools, DiscAndSwfMistakesNameTheirFilesWhole)
{
    TempDiscFolder folder;
    const std::string source = folder.root + "/nonexistent";
    const ProgramRun disc = runProgram(tool("disctool"), {source, folder.root + "/disc", SIZZLEBROOK_FACE_FOLDER});
    EXPECT_EQ(disc.exitCode, 1);
    // The user names a folder, but the message names disc.txt in it, since that is the file the
    // tool tried to open. The missing folder shows up as that file's "No such file or directory".
    EXPECT_EQ(disc.err, "disctool: can't read " + source + "/disc.txt: No such file or directory\n");
    // A copy step gives the place on the disc first and the source file second, so it is
    // missing.txt that cannot be read. The message has to lead with disc.txt and the step's line,
    // which is what the user has to change.
    TempDiscFolder::writeFile(folder.root + "/src/disc.txt", "copy a.txt missing.txt\n");
    const ProgramRun step = runProgram(tool("disctool"), {folder.root + "/src", folder.root + "/disc", SIZZLEBROOK_FACE_FOLDER});
    EXPECT_EQ(step.err.rfind("disctool: " + folder.root + "/src/disc.txt, line 1: can't read ", 0), 0u) << step.err;

    const std::string description = folder.root + "/movie.txt";
    TempDiscFolder::writeFile(description, "movie width=640\nplace depth=one id=1\n");
    const ProgramRun movie = runProgram(tool("swftool"), {description, folder.root + "/movie.trf"});
    EXPECT_EQ(movie.exitCode, 1);
    // The place also names an id that nothing defines, yet the depth is what gets reported. Ids
    // can be judged only when the whole movie is read, since a definition may follow its use,
    // while a number that does not read is refused on the spot.
    EXPECT_EQ(movie.err, "swftool: " + description + ", line 2: depth=one is not a whole number from 1 to 65535\n");
}

// A file that cannot be read or written is named with the host's reason.
TEST(Tools, FilesThatCannotBeReadOrWrittenAreNamedWithTheReason)
{
    TempDiscFolder folder;
    const std::string missing = folder.root + "/missing.txt";
    // The folder in this path does not exist, so opening the file for writing fails for any user.
    // A file without write permission would not do, because a test run as root could still write
    // it.
    const std::string unwritable = folder.root + "/no-folder/out";
    // A section file with nothing but its version is enough for lvltool to accept. The row that
    // uses it therefore gets past reading and checking and fails at the writing, which is the step
    // it is there for.
    TempDiscFolder::writeFile(folder.root + "/level.txt", "version none\n");
    struct Case {
        const char* tool;
        std::vector<std::string> arguments;
        std::string message;
    };
    // The rows pair failed reads with failed writes. swftool is handed the temporary folder itself
    // as its source, which the system refuses with "Is a directory". The wording differs between
    // "can't" and "cannot" from tool to tool, and the rows hold to what each one writes.
    const Case cases[] = {
        {"textool", {unwritable, "17", "4", "4", "0", "FF00FF00"},
         "textool: cannot write " + unwritable + ": No such file or directory"},
        {"lvltool", {missing, unwritable}, "lvltool: can't read " + missing + ": No such file or directory"},
        {"lvltool", {folder.root + "/level.txt", unwritable}, "lvltool: can't write " + unwritable + ": No such file"},
        {"swftool", {folder.root, unwritable}, "swftool: can't read " + folder.root + ": Is a directory"},
        {"podtool", {"msg", missing, unwritable}, "podtool: can't read " + missing + ": No such file or directory"},
        {"assettool", {"material", unwritable, "-", "0", "0"},
         "assettool: cannot write " + unwritable + ": No such file or directory"},
    };
    for (const Case& test : cases) {
        const ProgramRun run = runProgram(tool(test.tool), test.arguments);
        EXPECT_EQ(run.exitCode, 1) << test.message << "\n" << run.err;
        EXPECT_EQ(run.err.substr(0, test.message.size()), test.message);
    }
}

// lvltool holds each actor's block to the game's own classes: the game would skip an unknown tag unseen
// and stop on a value that does not read.
TEST(Tools, LvltoolChecksActorsAgainstTheGamesClasses)
{
    TempDiscFolder folder;
    const std::string source = folder.root + "/level.txt";
    const std::string out = folder.root + "/level.lvl";
    const std::string head = "version 19\nset-filename Kitchen\n# the pan\nactor Pan CProp\n";
    struct Case {
        std::string body;
        std::string message;  // after "lvltool: SOURCE, "
    };
    // Count lines from 5: with "actor Camera" on 5, <Keys> is 6, KeyCount 7, <Key_0> 8 and the
    // key's first property 9. Limits are tried closely. 1.0000001e9 becomes the float 1000000128,
    // and 32760 + 7.5, the key turned onto x by the orient, is 32767.5 against 32767. A grid of
    // 257 x 256 gains a column and passes 65536 points. On 32 x 32 points, 65536 / 1024 allows 64
    // steps, and on 256 x 256 it allows 1.
    const Case cases[] = {
        {"  posx = 1, 2, 3\n", "line 5: actor Pan (CProp) has no property \"posx\": the game would ignore it"},
        {"  modelInstance = pan\n  pos = abc\n",
         "line 6: actor Pan (CProp) property pos = \"abc\": Failed to read from input stream"},
        {"  processRadius = far\n", "line 5: actor Pan (CProp) property processRadius = \"far\": Failed to parse "
                                    "input string"},
        {"actor Knife CKnifeThatIsNot\n",
         "line 5: actor Knife: Can't create entity of unknown class type: CKnifeThatIsNot"},
        // What the game's "%d", "%u" and "%f" would read as another number, or part of one.
        {"  createStatus = 4abc\n", "line 5: actor Pan (CProp) property createStatus = \"4abc\": it is not a whole "
                                    "number in decimal digits from -2147483648 to 2147483647, so the game would read "
                                    "another value or part of it"},
        {"  createStatus = 4.7\n", "line 5: actor Pan (CProp) property createStatus = \"4.7\": it is not a whole"},
        {"  createStatus = 0x10\n", "line 5: actor Pan (CProp) property createStatus = \"0x10\": it is not a whole"},
        {"  createStatus = 99999999999\n",
         "line 5: actor Pan (CProp) property createStatus = \"99999999999\": it is not a whole"},
        {"  propFlags = -1\n", "line 5: actor Pan (CProp) property propFlags = \"-1\": it is not a whole number in "
                               "decimal digits from 0 to 4294967295"},
        {"  processRadius = 1.5x\n", "line 5: actor Pan (CProp) property processRadius = \"1.5x\": it is not one "
                                     "finite number"},
        {"  pos = 1, 2, 3abc\n", "line 5: actor Pan (CProp) property pos = \"1, 2, 3abc\": it is not three finite "
                                 "numbers"},
        // The later line would win in silence.
        {"  pos = 1, 2, 3\n  POS = 4, 5, 6\n", "line 6: actor Pan (CProp) gives its property POS twice (first on "
                                               "line 5)"},
        // Names the game finds in any case: the second actor, a hero or group member naming none, is lost.
        {"actor pan CProp\n", "line 5: actor pan: the name is taken by an actor before it (line 4)"},
        {"hero 0 Chef\n", "line 5: hero 0 Chef: no actor of the level has that name"},
        {"actor Knife CProp\ngroup Grabbables Pan Knive Knife\n",
         "line 6: group Grabbables: member Knive is no actor of the level (the game would drop it and every member "
         "after it)"},
        // A block's structure, which the game's reader does not hold to: a block never closed (the game would
        // read the level's next lines into it), closed by another name, a closing tag of no block, a line
        // that is no item.
        {"  <Extra>\n  a = 1\nactor Knife CProp\n", "line 5: actor Pan (CProp): the block <Extra> is not closed"},
        {"  <Extra>\n  a = 1\n", "line 5: actor Pan (CProp): the block <Extra> is not closed"},
        {"  <Extra>\n  </Extar>\n", "line 6: actor Pan (CProp): the closing tag </Extar> does not match the block "
                                    "<Extra> opened on line 5"},
        {"  </Pan>\n", "line 5: actor Pan (CProp): the closing tag </Pan> closes no block opened among the block's "
                       "lines"},
        {"  pos 1, 2, 3\n", "line 5: actor Pan (CProp): \"pos 1, 2, 3\" is neither a property"},
        {"  <Extra>\n  text = <\n  more\n", "line 6: actor Pan (CProp): the value of text starts a multi-line value "
                                            "with '<' that no line ending in '>' closes"},
        // A path's keys: KeyCount = 2 with one key given kept the other at the path's start, in silence.
        {"actor Camera CCameraPathActor\n  <Keys>\n  KeyCount = 2\n  <Key_0>\n  Position = 0, 6, 1\n  </Key_0>\n"
         "  </Keys>\n",
         "line 7: actor Camera (CCameraPathActor): KeyCount is 2, but no block <Key_1> follows: the game would keep "
         "that key at the path's start"},
        {"actor Camera CCameraPathActor\n  <Keys>\n  KeyCount = 1\n  <Key_0>\n  </Key_0>\n  <Key_0>\n  </Key_0>\n"
         "  </Keys>\n",
         "line 10: actor Camera (CCameraPathActor): the key block <Key_0> is given twice (first on line 8)"},
        {"actor Camera CCameraPathActor\n  <Keys>\n  <Key_0>\n  </Key_0>\n  </Keys>\n",
         "line 7: actor Camera (CCameraPathActor): the key block <Key_0> comes before KeyCount"},
        {"actor Camera CCameraPathActor\n  <Keys>\n  KeyCount = 1\n  <Key_1>\n  </Key_1>\n  </Keys>\n",
         "line 8: actor Camera (CCameraPathActor): the key block <Key_1> names no key: KeyCount is 1"},
        {"actor Camera CCameraPathActor\n  <Keys>\n  KeyCount = 1\n  <Key_0>\n  Positon = 0, 6, 1\n  </Key_0>\n"
         "  </Keys>\n",
         "line 9: actor Camera (CCameraPathActor) key 0 has no property \"Positon\": the game would ignore it (the "
         "closest: Position)"},
        {"actor Camera CCameraPathActor\n  <Keys>\n  KeyCount = 1\n  <Key_0>\n  focalLenght = 35\n  </Key_0>\n"
         "  </Keys>\n",
         "line 9: actor Camera (CCameraPathActor) key 0 has no property \"focalLenght\": the game would ignore it (the "
         "closest: focalLength)"},
        {"actor Camera CCameraPathActor\n  <Keys>\n  KeyCount = 1\n  <Key_0>\n  duration = 4s\n  </Key_0>\n"
         "  </Keys>\n",
         "line 9: actor Camera (CCameraPathActor) key 0 property duration = \"4s\": it is not one finite number"},
        // A focal length the view does not draw: all but the frame's middle black below 1 (a maker writing
        // metres, 0.035), nothing above 1e9.
        {"actor Camera CCameraPathActor\n  <Keys>\n  KeyCount = 1\n  <Key_0>\n  focalLength = -35\n  </Key_0>\n"
         "  </Keys>\n",
         "line 9: actor Camera (CCameraPathActor) key 0 property focalLength = \"-35\": focalLength -35 is outside "
         "1..1e+09, the focal lengths (in millimetres, 28 the usual lens) the view draws: below 1 it shows all but "
         "the frame's middle black, above 1e+09 nothing: the game would refuse the level"},
        {"actor Camera CCameraPathActor\n  <Keys>\n  KeyCount = 1\n  <Key_0>\n  focalLength = 0.035\n"
         "  </Key_0>\n  </Keys>\n",
         "line 9: actor Camera (CCameraPathActor) key 0 property focalLength = \"0.035\": focalLength 0.035 is outside "
         "1..1e+09"},
        {"actor Camera CCameraPathActor\n  <Keys>\n  KeyCount = 1\n  <Key_0>\n  focalLength = 0.99999994\n"
         "  </Key_0>\n  </Keys>\n",
         "line 9: actor Camera (CCameraPathActor) key 0 property focalLength = \"0.99999994\": focalLength 0.99999994 is "
         "outside 1..1e+09"},
        {"actor Camera CCameraPathActor\n  <Keys>\n  KeyCount = 1\n  <Key_0>\n  focalLength = 1.0000001e9\n"
         "  </Key_0>\n  </Keys>\n",
         "line 9: actor Camera (CCameraPathActor) key 0 property focalLength = \"1.0000001e9\": focalLength "
         "1000000128 is outside 1..1e+09"},
        {"actor Camera CCameraPathActor\n  <Keys>\n  KeyCount = 1\n  <Key_0>\n  focalLength = 3.4e38\n"
         "  </Key_0>\n  </Keys>\n",
         "line 9: actor Camera (CCameraPathActor) key 0 property focalLength = \"3.4e38\": focalLength 3.4e+38 is "
         "outside 1..1e+09"},
        {"actor Camera CCameraPathActor\n  <Keys>\n  KeyCount = two\n  </Keys>\n",
         "line 7: actor Camera (CCameraPathActor): KeyCount = \"two\" is not a whole number"},
        // Heroes and groups: two heroes for one slot, a hero that is no character, one actor in both slots,
        // a group defined twice (the level's script would see only the first).
        {"actor Chef CDARirovedev\nhero 0 Chef\nhero 0 Pan\n",
         "line 7: hero 0 is given twice (first on line 6): the game would keep only the later hero"},
        {"hero 0 Pan\n", "line 5: hero 0 Pan: the actor is a CProp, no character"},
        {"actor Chef CDARirovedev\nhero 0 Chef\nhero 1 chef\n", "line 7: hero 1 chef is hero 0 too"},
        {"actor Chef CDARirovedev\nhero 1 Chef\n", "line 6: hero 1 Chef: the level has no hero 0"},
        // A level the game starts without a hero stops it: "Can't start game loop.  No heroes in level.".
        {"", "the level names no hero (hero 0 NAME): the game would stop as it starts the level (\"Can't start game "
             "loop.  No heroes in level.\"): give a character of the level as hero 0"},
        // A class version the game ignores, naming a class it does not have (or one of the other kind).
        {"actor-version CDARirovdev 6\n", "line 5: actor-version CDARirovdev 6: the game has no actor class "
                                           "CDARirovdev and would ignore the line (the closest: CDARirovedev)"},
        {"cinemat-version CCinematEventScript 1\nactor-version CCinematEventScript 1\n",
         "line 6: actor-version CCinematEventScript 1: the game has no actor class CCinematEventScript and would "
         "ignore the line (CCinematEventScript is a cinematic event class: give its version on a cinemat-version "
         "line)"},
        {"actor-version CProp 2\ncinemat-version CCinematEventScrip 1\n",
         "line 6: cinemat-version CCinematEventScrip 1: the game has no cinematic event class CCinematEventScrip and "
         "would ignore the line (the closest: CCinematEventScript"},
        // A trigger's event its activation type never raises, which the game empties in silence.
        {"actor Gate CTrigger\n  actorEnterEvent = void opened()\n",
         "line 6: actor Gate (CTrigger) property actorEnterEvent = \"void opened()\": the trigger's activationType is "
         "0 (its default), and a trigger of activationType 0 (none) or 3 (damage) raises onEvent alone: the game "
         "empties the event as it makes the level ready and would never call the function"},
        {"actor Gate CTrigger\n  activationType = 2\n  actorLeaveUpStreamEvent = void left()\n",
         "line 7: actor Gate (CTrigger) property actorLeaveUpStreamEvent = \"void left()\": the trigger's "
         "activationType is 2, and only a flow trigger (activationType 4) raises the stream events"},
        {"group Decor Pan\ngroup decor Pan\n", "line 6: group decor is defined twice (first on line 5): the game "
                                               "would keep only the first group of that name for the level's script"},
        {"actor " + std::string(32, 'k') + " CProp\n", "line 5: actor " + std::string(32, 'k') + ": the name has 32 "
                                                       "characters, and the game keeps at most 31"},
        // A text longer than its field, which the game refuses: "Input value is too long".
        {"actor Gate CTrigger\n  filterBaseName = " + std::string(32, 'g') + "\n",
         "line 6: actor Gate (CTrigger) property filterBaseName = \"" + std::string(32, 'g') + "\": the game keeps at "
         "most 31 characters of it and would refuse the level (\"Input value is too long. 31 characters allowed\"): "
         "shorten it"},
        {"actor Board CSign\n  message = \"" + std::string(256, 'm') + "\"\n",
         "line 6: actor Board (CSign) property message = \"\"" + std::string(256, 'm') + "\"\": the game keeps at most "
         "255 characters"},
        // Values that read but leave the actor doing nothing: a camera path of no keys (the level showed
        // black), food whose later looks never show or that never leaves a look, a drop spot of no size.
        {"actor Camera CCameraPathActor\n  <Keys>\n  KeyCount = 0\n  </Keys>\n",
         "line 7: actor Camera (CCameraPathActor): the camera path has no keys (KeyCount = 0), so a view that "
         "follows it would be placed nowhere and show the level black: give it a <Keys> block of KeyCount = 1 or "
         "more and the key blocks <Key_0> on"},
        {"actor Camera CCameraPathActor\n  loopType = 1\n",
         "line 5: actor Camera (CCameraPathActor): the camera path has no keys (no <Keys> block)"},
        {"actor Food CCookableActor\n  mMaterialName0 = \"raw\"\n  mMaterialName2 = \"burnt\"\n",
         "line 7: actor Food (CCookableActor): mMaterialName2 = \"burnt\" follows no mMaterialName1: the game takes "
         "the looks from 0 up to the first one not given and would never show this one: give mMaterialName1, or "
         "number the looks from 0 without a gap"},
        {"actor Food CCookableActor\n  mMaterialName0 = \"\"\n  mMaterialName1 = \"cooked\"\n",
         "line 7: actor Food (CCookableActor): mMaterialName1 = \"cooked\" follows no mMaterialName0"},
        {"actor Food CCookableActor\n  mMaterialName1 = \"cooked\"\n  mMaterialName2 = \"burnt\"\n"
         "  mHeatUnits0 = 300\n  mHeatUnits1 = -900\n",
         "line 9: actor Food (CCookableActor): mHeatUnits1 = -900: the heat that takes the food from look 1 to look 2 "
         "is below 0, so it would stay at look 1 however long it cooked: give that heat in degrees x seconds, above "
         "0 (0 stands for 1)"},
        // A drop spot the pointer's pick can never hit: a line or a point, or a box turned inside out.
        {"actor Spot CDropSpot\n  m_size = 0, 0.6, 0\n",
         "line 6: actor Spot (CDropSpot): m_size = 0, 0.6, 0: a drop spot with two sides of 0 is a line or a point, "
         "which the pointer can never hit, so nothing would be dropped on it: give its width, height and depth, 0 or "
         "more (one of them 0 makes a flat spot)"},
        {"actor Spot CDropSpot\n  m_size = -1.1, 0.6, 1.1\n",
         "line 6: actor Spot (CDropSpot): m_size = -1.1, 0.6, 1.1: a drop spot with a side below 0 is a box turned "
         "inside out, which the pointer can never hit"},
        {"actor Spot CDropSpot\n  m_size = 1.1, -0.6, 1.1\n", "line 6: actor Spot (CDropSpot): m_size = 1.1, -0.6, "
                                                              "1.1: a drop spot with a side below 0"},
        // Cinematics as the game's cinematic reader and event registry read them: an event class it cannot
        // make or does not know, events fewer than numEvents, a property outside <properties> or misspelt,
        // an event's property misspelt (which the game ignores), a name longer than its field, two of one
        // name, a 49th.
        {"cinemat Intro\n  <properties>\n  numEvents = 1\n  </properties>\n  <CCinematEventSound>\n"
         "  </CCinematEventSound>\n",
         "line 9: cinemat Intro: Can't create instance of abstract type CCinematEventSound (the closest: "
         "CCinematEventScript): the game would refuse the level"},
        {"cinemat Intro\n  <properties>\n  numEvents = 1\n  </properties>\n  <CCinematEventScrpt>\n"
         "  function = showTitle\n  </CCinematEventScrpt>\n",
         "line 9: cinemat Intro: Can't create entity of unknown class type: CCinematEventScrpt (the closest: "
         "CCinematEventScript)"},
        {"cinemat Intro\n  <properties>\n  numEvents = 2\n  </properties>\n  <CCinematEventScript>\n"
         "  function = showTitle\n  </CCinematEventScript>\n",
         "line 5: cinemat Intro: Cinemat Intro declares 2 events but lists 1: the game would refuse the level"},
        {"cinemat Intro\n  numEvents = 0\n", "line 6: cinemat Intro: Unknown Cinemat Property (numEvents stands "
                                              "outside the cinematic's <properties> block, where the game reads it): "
                                              "the game would refuse the level"},
        {"cinemat Intro\n  <properties>\n  duration = 2\n  numEvent = 0\n  </properties>\n",
         "line 8: cinemat Intro: Unknown Cinemat Property (\"numEvent\": a cinematic's properties are "
         "previewSetupSubroutine, skipSubroutine, autoComputeDurationBasedOnLastEvent, duration or numEvents, in its "
         "<properties> block; the closest: numEvents): the game would refuse the level"},
        {"cinemat Intro\n  <properties>\n  numEvents = 1\n  </properties>\n  <CCinematEventScript>\n"
         "  functon = showTitle\n  </CCinematEventScript>\n",
         "line 10: cinemat Intro: CCinematEventScript (CCinematEventScript) has no property \"functon\"; it is "
         "ignored by the game (the closest: function)"},
        // A cinematic's length: below 0, or a number the game would read as another.
        {"cinemat Intro\n  <properties>\n  numEvents = 0\n  duration = -2\n  </properties>\n",
         "line 8: cinemat Intro: duration = -2: a cinematic lasts 0 seconds or more: give its length in seconds"},
        {"cinemat Intro\n  <properties>\n  duration = 1e39\n  numEvents = 0\n  </properties>\n",
         "line 7: cinemat Intro: duration = \"1e39\": it is not one finite number"},
        {"cinemat Intro\n  <properties>\n  duration = 2s\n  numEvents = 0\n  </properties>\n",
         "line 7: cinemat Intro: duration = \"2s\": it is not one finite number"},
        {"cinemat Intro\n  <properties>\n  numEvents = 0x1\n  </properties>\n",
         "line 7: cinemat Intro: numEvents = \"0x1\": it is not a whole number in decimal digits"},
        {"cinemat " + std::string(64, 'c') + "\n", "line 5: cinemat " + std::string(64, 'c') + ": the name has 64 "
                                                  "characters, and the game keeps at most 63"},
        {"cinemat Intro\ncinemat INTRO\n", "line 6: cinemat INTRO is named like the cinematic of line 5 (in any "
                                            "case): the game finds a cinematic's block by its name"},
        {[] {
             std::string many;
             for (int i = 0; i < 49; ++i) {
                 many += "cinemat c" + std::to_string(i) + "\n";
             }
             return many;
         }(),
         "line 53: cinemat c48: a level holds at most 48 cinematics"},
        // An actor handle naming no actor of the file: the game stops loading ("Failed to find actor"), for
        // any property it reads as a handle, its table's or the class's own.
        {"actor Lift CPlatform\n  hPathActor = Camra\n",
         "line 6: actor Lift (CPlatform) property hPathActor = \"Camra\" names no actor of the level: the game would "
         "stop loading it (\"Failed to find actor\"); name an actor of this file"},
        {"actor Stalk CBoneSimActor\n  hCameraPath = Nobody\n",
         "line 6: actor Stalk (CBoneSimActor) property hCameraPath = \"Nobody\" names no actor of the level"},
        {"actor Chef CDARirovedev\n  carried_actor_1 = Pann\n",
         "line 6: actor Chef (CDARirovedev) property carried_actor_1 = \"Pann\" names no actor of the level"},
        // A path handle naming an actor that is no camera path, or its own actor: the game takes no path.
        {"actor Lift CPlatform\n  hPathActor = pan\n",
         "line 6: actor Lift (CPlatform) property hPathActor = \"pan\": names Pan, a CProp, no camera path "
         "(CCameraPathActor), and the game takes only a camera path here: the platform would have no path and never "
         "move: name a camera path"},
        {"actor Lift CPlatform\n  hPathActor = LIFT\n",
         "line 6: actor Lift (CPlatform) property hPathActor = \"LIFT\": names the actor itself, no camera path"},
        {"actor Stalk CBoneSimActor\n  hCameraPath = Pan\n",
         "line 6: actor Stalk (CBoneSimActor) property hCameraPath = \"Pan\": names Pan, a CProp, no camera path "
         "(CCameraPathActor), and the game takes only a camera path here: the bone-sim's followCameraPath would do "
         "nothing"},
        // Water and a mixing bowl: a grid the game does not draw, a patch of no width, a look after a gap.
        {"actor Pot CFluidActor\n  mSimPointsX = 1\n  mSimPointsZ = 1\n",
         "line 6: actor Pot (CFluidActor): mSimPointsX = 1 and mSimPointsZ = 1 make a grid of 1 x 1 points, and the "
         "game draws a grid of 2 x 2 to 65536 points (an odd count gains 1): give at least 2 points a side and at most "
         "65536 in all"},
        {"actor Pot CFluidActor\n  mSimPointsX = 1000\n  mSimPointsZ = 1000\n",
         "line 6: actor Pot (CFluidActor): mSimPointsX = 1000 and mSimPointsZ = 1000 make a grid of 1000 x 1000"},
        {"actor Pot CFluidActor\n  mSimPointsX = 257\n  mSimPointsZ = 256\n",
         "line 6: actor Pot (CFluidActor): mSimPointsX = 257 and mSimPointsZ = 256 make a grid"},
        {"actor Bowl CMixingActor\n  mSimPointsZ = 2147483647\n",
         "line 6: actor Bowl (CMixingActor): mSimPointsX = 32 (its default) and mSimPointsZ = 2147483647 make a "
         "grid"},
        {"actor Pot CFluidActor\n  mSimPointsX = -2\n", "line 6: actor Pot (CFluidActor): mSimPointsX = -2 and"},
        {"actor Pot CFluidActor\n  mSize = 0, 0, 0\n",
         "line 6: actor Pot (CFluidActor): mSize = 0, 0, 0: the liquid spans mSize's x and z, and with one of them "
         "not above 0 it has no surface to show (the game would show nothing, in silence): give its width (x) and "
         "depth (z) in feet, above 0, and the rest height of its surface (y)"},
        {"actor Bowl CMixingActor\n  mSize = 1, 0.2, -1\n", "line 6: actor Bowl (CMixingActor): mSize = 1, 0.2, -1: "},
        // Steps a frame the liquid cannot do without (none) or a frame cannot afford, on its evened grid.
        {"actor Pot CFluidActor\n  mSize = 1, 0.2, 1\n  mIterations = 2147483647\n",
         "line 7: actor Pot (CFluidActor): mIterations = 2147483647: the liquid takes mIterations steps of 1/30 s a "
         "frame, at least 1 (without a step it never levels) and at most 64 on its grid of 32 x 32 points "
         "(mIterations x the grid's points at most 65536; more would slow every frame); the game would hold it to 64"},
        {"actor Bowl CMixingActor\n  mIterations = 0\n",
         "line 6: actor Bowl (CMixingActor): mIterations = 0: the liquid takes mIterations steps of 1/30 s a frame, at "
         "least 1"},
        {"actor Bowl CMixingActor\n  mIterations = -1\n", "line 6: actor Bowl (CMixingActor): mIterations = -1: "},
        {"actor Pot CFluidActor\n  mIterations = 2\n  mSimPointsX = 255\n  mSimPointsZ = 256\n",
         "line 6: actor Pot (CFluidActor): mIterations = 2: the liquid takes mIterations steps of 1/30 s a frame, at "
         "least 1 (without a step it never levels) and at most 1 on its grid of 256 x 256 points"},
        {"actor Bowl CMixingActor\n  mMaterialName0 = \"\"\n  mMaterialName1 = \"batter\"\n",
         "line 7: actor Bowl (CMixingActor): mMaterialName1 = \"batter\" follows no mMaterialName0: the game takes "
         "the looks from 0 up to the first one not given"},
        // A camera-path key whose duration is below 0 holds the flight on it.
        {"actor Camera CCameraPathActor\n  <Keys>\n  KeyCount = 2\n  <Key_0>\n  duration = -1.5\n  </Key_0>\n"
         "  <Key_1>\n  </Key_1>\n  </Keys>\n",
         "line 9: actor Camera (CCameraPathActor) key 0 property duration = \"-1.5\": a key's duration below 0 would "
         "hold the path on this key for the whole flight: give the seconds to the next key, 0 or more"},
        // A key the game would move the path or its follower to beyond the farthest it places an actor, as
        // given or carried by the path's place and turn.
        {"actor Camera CCameraPathActor\n  <Keys>\n  KeyCount = 2\n  <Key_0>\n  </Key_0>\n  <Key_1>\n"
         "  Position = 40000, 6, -9\n  </Key_1>\n  </Keys>\n",
         "line 11: actor Camera (CCameraPathActor): key 1 stands at 40000, 6, -9 in the level (its Position carried by "
         "the path's pos and orient), beyond 32767 ft from the origin along x: the game places no actor there and "
         "would stop as the path or its follower moved to it"},
        {"actor Edge CCameraPathActor\n  pos = 32760, 0, 0\n  orient = -90, 0, 0\n  <Keys>\n  KeyCount = 1\n"
         "  <Key_0>\n  Position = 0, 0, -7.5\n  </Key_0>\n  </Keys>\n",
         "line 11: actor Edge (CCameraPathActor): key 0 stands at 32767.5, "},
        {"actor Deep CCameraPathActor\n  <Keys>\n  KeyCount = 1\n  <Key_0>\n  Position = 0, -40000, 0\n"
         "  </Key_0>\n  </Keys>\n",
         "line 9: actor Deep (CCameraPathActor): key 0 stands at 0, -40000, 0 in the level (its Position carried by "
         "the path's pos and orient), beyond 32767 ft from the origin along y"},
        // An actor placed beyond the bound on any axis, which the game refuses as it loads the level.
        {"  pos = 40000, 3.6, 7.8\n", "line 5: actor Pan (CProp) property pos = \"40000, 3.6, 7.8\": x 40000 lies "
                                      "beyond 32767 ft from the level's origin, where the game places no actor: it "
                                      "would refuse the level; place the actor within that on every axis"},
        {"actor Water CFluidActor\n  pos = 0, -32767.01, 8.3\n",
         "line 6: actor Water (CFluidActor) property pos = \"0, -32767.01, 8.3\": y -32767.01 lies beyond 32767 ft"},
        {"actor Deep CCameraPathActor\n  pos = 0, 0, -3e38\n  <Keys>\n  KeyCount = 1\n  <Key_0>\n  </Key_0>\n"
         "  </Keys>\n",
         "line 6: actor Deep (CCameraPathActor) property pos = \"0, 0, -3e38\": z -3e38 lies beyond 32767 ft"},
        // A group naming one actor twice holds it twice.
        {"actor Knife CProp\ngroup Grabbables Pan Knife pan\n",
         "line 6: group Grabbables names pan twice (in any case): the game would hold it twice"},
        // Mistyped names, with the nearest the game has.
        {"  modelInstanse = pan\n", "line 5: actor Pan (CProp) has no property \"modelInstanse\": the game would "
                                    "ignore it (the closest: modelInstance)"},
        {"actor Chef CDARirovdev\n", "line 5: actor Chef: Can't create entity of unknown class type: CDARirovdev (the "
                                     "closest: CDARirovedev)"},
        {"actor Pot CFluids\n", "line 5: actor Pot: Can't create instance of abstract type CFluids (a level places the "
                                "classes derived from it: CFluidActor)"},
    };
    for (const Case& test : cases) {
        // The output must stay absent through the whole loop, so a case that lvltool accepts by
        // mistake also fails those after it. Many bodies name no hero and yet expect their own
        // mistake to be told, so the check for a hero has to come after the checks these cases are
        // for.
        TempDiscFolder::writeFile(source, head + test.body);
        const ProgramRun run = runProgram(tool("lvltool"), {source, out});
        EXPECT_EQ(run.exitCode, 1) << test.body;
        const std::string expected = "lvltool: " + source + ", " + test.message;
        EXPECT_EQ(run.err.substr(0, expected.size()), expected) << test.body;
        // The expected text may stop in the middle of the message, so the end is checked apart: a
        // newline shows that the tool finished the line it was writing.
        EXPECT_EQ(run.err.back(), '\n') << test.body;
        EXPECT_FALSE(std::filesystem::exists(out)) << test.body;
    }
    // Tags in any case, those a class reads itself (createStatus, a character's variant), nested blocks
    // and multi-line values are all taken.
    TempDiscFolder::writeFile(source, head + "  POS = 1, 2, 3\n  createStatus = 0\n  <Extra>\n  anything = at all\n"
                                             "  </Extra>\nactor Chef CDARirovedev\n  charInfoVariantName = plain\n"
                                             "hero 0 Chef\n");
    // The body ends with a hero that is a character, since a level without one is refused. The
    // property given as POS shows that tags match in any case, and the unknown tag inside <Extra>
    // passes, while at the top of an actor's block it would be refused.
    const ProgramRun fine = runProgram(tool("lvltool"), {source, out});
    EXPECT_EQ(fine.exitCode, 0) << fine.err;
    EXPECT_TRUE(std::filesystem::exists(out));
    // Whole numbers in their types, members in any case; a section's groups may name the level's actors; a
    // trigger's events as its activation type raises them, trimmed of blanks and semicolons as the game
    // trims them; versions of classes the game has, in any case, abstract ones among them.
    TempDiscFolder::writeFile(source, head + "  createStatus = -1\n  propFlags = 4294967295\n  pos = 1e2,-2.5, 0\n"
                                             "actor Knife CProp\ngroup Grabbables KNIFE Pan\nactor Chef CDARirovedev\n"
                                             "actor Cook CDARirovedev\nhero 0 chef\nhero 1 Cook\n"
                                             "actor Camera CCameraPathActor\n  <Keys>\n  KeyCount = 2\n  <Key_1>\n"
                                             "  POSITION = 0, 6, 1\n  focalLength = 1e9\n  </Key_1>\n  <Key_0>\n"
                                             "  focalLength = 1\n  </key_0>\n  </Keys>\n"
                                             "actor Gate CTrigger\n  filterBaseName = " + std::string(31, 'g') + "\n"
                                             "actor Food CCookableActor\n  mMaterialName1 = \"cooked\"\n"
                                             "  mHeatUnits0 = 0\n  mHeatUnits1 = -1\n"
                                             "actor Spot CDropSpot\n  m_size = 1.1, 0.6, 1.1\n"
                                             "actor Mat CDropSpot\n  m_size = 1.1, 0, 1.1\n"
                                             "actor Board CDropSpot\n  m_size = 3.4e38, 0, 0.001\n"
                                             "actor Lift CPlatform\n  hPathActor = camera\n"
                                             "actor Stalk CBoneSimActor\n  hCameraPath = \"\"\n"
                                             "actor Holder CDARirovedev\n  carried_actor_0 = KNIFE\n"
                                             "actor Sink CFluidActor\n  mSimPointsX = 2\n  mSimPointsZ = 3\n"
                                             "  pos = -32767, 32767, -32767\n"
                                             "  mSize = 0.001, -1, 0.001\n  mIterations = 8192\n"
                                             "actor Bowl CMixingActor\n  mSimPointsX = 256\n  mSimPointsZ = 256\n"
                                             "  mMaterialName1 = \"batter\"\n  mIterations = 1\n"
                                             "actor Flyby CCameraPathActor\n  <Keys>\n  KeyCount = 1\n  <Key_0>\n"
                                             "  duration = 0\n  </Key_0>\n  </Keys>\n"
                                             "actor Edge CCameraPathActor\n  pos = 32760, 0, 0\n  orient = -90, 0, 0\n"
                                             "  <Keys>\n  KeyCount = 1\n  <Key_0>\n  Position = 0, 0, -7\n"
                                             "  </Key_0>\n  </Keys>\n"
                                             "actor Valve CTrigger\n  activationType = 4\n"
                                             "  actorEnterUpStreamEvent = void enter() ;\n  onEvent = ;\n"
                                             "actor Door CTrigger\n  activationType = 3\n  onEvent = void hit()\n"
                                             "  actorLeaveEvent = \" ;\"\n"
                                             "actor-version cprop 1\nactor-version CActor 1\n"
                                             "cinemat-version CCinematEventBase 1\n"
                                             "cinemat Intro\n  <properties>\n  numEvents = 1\n  duration = 2.5\n"
                                             "  skipSubroutine = skipIntro\n  </properties>\n"
                                             "  <CCinematEventScript>\n  function = showTitle\n"
                                             "  </CCinematEventScript>\ncinemat Outro\n");
    // Values on the limits pass here. Sink's grid of 2 x 3 is evened to 2 x 4, and 8192 steps x 8
    // points is 65536; Bowl has 1 step x 256 x 256. Edge's key lands on 32760 + 7 = 32767. Focal
    // lengths 1 and 1e9 are the two ends. Food's last heat is -1 but leads to no further look, so
    // it is not refused. Empty standard error means no refusal and no warning either.
    EXPECT_EQ(runProgram(tool("lvltool"), {source, out}).err, "");
    // A section's groups and handles may name the level's actors, which the disc build holds them to; its
    // set is its level's.
    TempDiscFolder::writeFile(source, "version none\nactor Spoon CProp\ngroup Grabbables Knife Spoon\n"
                                      "actor Lift CPlatform\n  hPathActor = Camera\n");
    EXPECT_EQ(runProgram(tool("lvltool"), {source, out}).err, "");
    // A section's hero naming an actor of its own is a character too; one naming the level's is the disc
    // build's to hold.
    TempDiscFolder::writeFile(source, "version none\nactor OnionPieces CCookableActor\nhero 1 OnionPieces\n");
    // A section file is marked by "version none". Its hero is judged only if the actor is in the
    // same file, as here, where it is food and not a character. The message is compared whole,
    // while the table above covers the same refusal in a level by its start alone.
    const ProgramRun hero = runProgram(tool("lvltool"), {source, out});
    EXPECT_EQ(hero.exitCode, 1);
    EXPECT_EQ(hero.err, "lvltool: " + source + ", line 3: hero 1 OnionPieces: the actor is a CCookableActor, no "
                        "character (CCharacter or a class derived from it): the game would refuse the level, its "
                        "player having no hero to control\n");
    TempDiscFolder::writeFile(source, "version none\nactor Cook CDARirovedev\nhero 1 cook\nhero 0 Chef\n");
    // Hero 1 is found as Cook although it is written cook, and passes as a character. Hero 0 names
    // an actor this file does not have, which a section may do and a whole level may not.
    EXPECT_EQ(runProgram(tool("lvltool"), {source, out}).err, "");
    // A platform's path of one key, or of keys that all last 0 s, never moves it: built, with a warning.
    const std::pair<const char*, const char*> stillPaths[] = {
        {"  KeyCount = 1\n  <Key_0>\n  duration = 5\n  </Key_0>\n", "one key"},
        {"  KeyCount = 3\n  <Key_0>\n  duration = 0\n  </Key_0>\n  <Key_1>\n  duration = 0\n  </Key_1>\n"
         "  <Key_2>\n  duration = 4\n  </Key_2>\n",
         "keys that all last 0 s (duration)"},
    };
    // In the second path the last key has a duration of 4, and the path still takes no time. A
    // duration is the time to the next key, and the last key has none after it, so the sum is 0 +
    // 0. In the first path the single key's 5 seconds count for nothing for the same reason.
    for (const auto& [keys, what] : stillPaths) {
        TempDiscFolder::writeFile(source, "version 19\nactor Lift CPlatform\n  hPathActor = Rail\n"
                                          "actor Rail CCameraPathActor\n  <Keys>\n" + std::string(keys) + "  </Keys>\n"
                                          "actor Chef CDARirovedev\nhero 0 Chef\n");
        const ProgramRun still = runProgram(tool("lvltool"), {source, out});
        // A warning leaves the exit code at 0, and the level is built. A script that looks at the
        // code alone goes on, so something the game would refuse has to be an error and not a
        // warning.
        EXPECT_EQ(still.exitCode, 0) << keys;
        EXPECT_EQ(still.err, "lvltool: warning: " + source + ", line 3: actor Lift (CPlatform) property hPathActor = "
                             "\"Rail\": the path has " + what + ", so it takes no time and the platform would never "
                             "move along it: give it two keys or more and the seconds from each to the next\n")
            << keys;
        EXPECT_TRUE(std::filesystem::exists(out));
    }
    // The same set-filename line is accepted in the head used above, where the file is a level
    // with a version number. Here "version none" makes the file a section, and that alone turns
    // the line into a mistake.
    TempDiscFolder::writeFile(source, "version none\nset-filename Kitchen\nactor Spoon CProp\n");
    const ProgramRun section = runProgram(tool("lvltool"), {source, out});
    EXPECT_EQ(section.exitCode, 1);
    EXPECT_EQ(section.err, "lvltool: " + source + ", line 2: set-filename Kitchen in a section file: the game would "
                           "load that set in place of the level's when it reads the section; a section's actors play "
                           "in its level's set: remove the line\n");
    // The game reads a section each time it is listed, at most 32, each name in at most 63 characters.
    std::string sections = "version none\n";
    for (int k = 0; k < 33; ++k) {
        sections += "section Shelf" + std::to_string(k) + "\n";
    }
    // An empty message marks a listing that has to be accepted, and the loop takes the expected
    // code from that. The names of 64 and 63 characters stand on the two sides of the limit.
    // Unlike the big table, these messages are compared whole, with their newline.
    const struct {
        std::string lines;
        std::string message;  // after "lvltool: SOURCE, "
    } listings[] = {
        {"version none\nsection Tray\nsection TRAY\n",
         "line 3: section TRAY is listed twice (first on line 2, in any case): the game would read it again and make "
         "its actors a second time under names taken: list it once\n"},
        {sections, "line 34: section Shelf32: a level lists at most 32 sections, its sections' own among them, and the "
                   "game would refuse the level (\"Too many level sections\")\n"},
        {"version none\nsection " + std::string(64, 's') + "\n",
         "line 2: section " + std::string(64, 's') + ": the name has 64 characters, and the game reads at most 63 and "
         "would refuse the level (\"Failed to read section-list\"): shorten it, and its file's\n"},
        {"version none\nsection " + std::string(63, 's') + "\nsection Tray\n", ""},
        // A level that reads sections may have its hero from one: the disc build holds them together.
        {"version 19\nsection Tray\n", ""},
    };
    // Refused and accepted listings are mixed here, so the output file is not looked at: it may be
    // left from a run before. What counts is the code and the exact text on standard error.
    for (const auto& listing : listings) {
        TempDiscFolder::writeFile(source, listing.lines);
        const ProgramRun run = runProgram(tool("lvltool"), {source, out});
        EXPECT_EQ(run.exitCode, listing.message.empty() ? 0 : 1) << listing.lines;
        EXPECT_EQ(run.err, listing.message.empty() ? "" : "lvltool: " + source + ", " + listing.message);
    }
}

// lvltool --list lists the classes a level places from the game's own registry, with each property's
// type and default as the game writes them, and the cinematic events; no class a level cannot place.
TEST(Tools, LvltoolListsThePlaceableClassesWithTheirProperties)
{
    const ProgramRun run = runProgram(tool("lvltool"), {"--list"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The newline in front ties the text to the start of a line and the one at the end shows that
    // nothing follows the default. The columns are part of the match. A property without a
    // default, such as hPathActor, ends in the blanks of its column. The 32 for mSimPointsX is the
    // default that the grid messages of the test above count with.
    for (const char* line : {"\nCFluidActor : CFluids, CActor, CActorBase, CEntity\n",
                             "\n  mSimPointsX                 int             32\n",
                             "\n  reflectionMap               textureStruct   default_refmap.tga\n",
                             "\nCMixingActor : CActor, CActorBase, CEntity\n",
                             "\n  mMaterialName0              String          mashedPotatoes\n",
                             "\n  carried_actor_0             HActor          \n",
                             "\n  hPathActor                  HActor          \n",
                             "\n  m_size                      CVector         10, 10, 9\n",
                             "\n  pos                         CVector         0, 0, 0\n",
                             "\nCCinematEventScript : CCinematEventBase, CEntity\n  function                    "
                             "CEventCommand   \n"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line;
    }
    // The newline in front matters: CFluids and CActor do appear in the list, as bases after a
    // colon, but must not head an entry. The blank after CActor keeps the text from matching a
    // longer class name that starts the same way.
    for (const char* absent : {"\nCFluids", "\nCActor ", "\nCCinematEventSound", "\nCBoxActor"}) {
        EXPECT_EQ(run.out.find(absent), std::string::npos) << absent;
    }
}

// disctool holds the levels of a disc to what lvltool does: a level step fails with the level's line.
TEST(Tools, DisctoolChecksItsLevelsAsLvltoolDoes)
{
    TempDiscFolder folder;
    const std::string source = folder.root + "/src";
    TempDiscFolder::writeFile(source + "/disc.txt", "copy staging.yes staging.yes\nlevel world/A.lvl a.lvl.txt\n");
    TempDiscFolder::writeFile(source + "/staging.yes", "");
    TempDiscFolder::writeFile(source + "/a.lvl.txt", "version 19\nactor Pan CProp\ngroup Grabbables Pot\n");
    const ProgramRun run = runProgram(tool("disctool"), {source, folder.root + "/built", SIZZLEBROOK_FACE_FOLDER});
    EXPECT_EQ(run.exitCode, 1);
    // The message goes from the outside in: the line of disc.txt that asked for the level, then
    // the level file's own line. The end is lvltool's wording, as its table above has it for a
    // group member that is no actor.
    EXPECT_EQ(run.err, "disctool: " + source + "/disc.txt, line 2: a.lvl.txt, line 3: group Grabbables: member Pot "
                       "is no actor of the level (the game would drop it and every member after it)\n");
    EXPECT_FALSE(std::filesystem::exists(folder.root + "/built"));
}

// What a movie would carry in silence: a definition hidden by a later one of its id, text drawn in no font,
// a place of nothing, a key mistyped, a movie of no size or rate, an id wrapped into 16 bits.
TEST(Tools, SwftoolRefusesWhatTheMovieWouldCarryInSilence)
{
    TempDiscFolder folder;
    const std::string description = folder.root + "/movie.txt";
    const std::string out = folder.root + "/movie.trf";
    const std::string movie = "movie width=640 height=480\n";
    const std::string shape = "shape id=1 rect=0,0,10,10\n";
    struct Case {
        std::string text;
        std::string message;  // after "swftool: DESCRIPTION, "
    };
    // Ids run from 1 to 32767. 70000 would become 4464 if cut to 16 bits and would then look like
    // a good id. The rate is tried at both ends, 0 and 256, neither of which is allowed. The last
    // row places the same id twice on frame 2 of a sprite, and depths there are counted apart from
    // those of the main movie.
    const Case cases[] = {
        {movie + "font id=1 name=Arial\n" + shape,
         "line 3: id=1 is defined twice (first on line 2): a later definition would hide the first"},
        {movie + "text id=2 rect=0,0,10,10 font=7 text=Hi\n", "line 2: font=7 names no font of the movie"},
        {movie + shape + "text id=2 rect=0,0,10,10 font=1 text=Hi\n", "line 3: font=1 names no font of the movie"},
        {movie + "place depth=1 id=9\n", "line 2: id=9 names no shape, text, button or sprite of the movie"},
        {movie + shape + "button id=2 shape=1 over=3\n", "line 3: over=3 names no shape, text, button or sprite"},
        {movie + "shape id=1 rect=0,0,10,10 colour=FF0000\n",
         "line 2: a shape takes no key 'colour' (its keys: id rect fill bitmap line)"},
        {"movie width=-640\n", "line 1: width=-640 is not a width of more than 0 pixels"},
        {"movie height=0\n", "line 1: height=0 is not a height of more than 0 pixels"},
        {"movie rate=0\n", "line 1: rate=0 is not a rate of more than 0 and less than 256 frames a second"},
        {"movie rate=256\n", "line 1: rate=256 is not a rate of more than 0 and less than 256 frames a second"},
        {movie + "shape id=70000 rect=0,0,1,1\n", "line 2: id=70000 is not a whole number from 1 to 32767"},
        {movie + "shape id=1.5 rect=0,0,1,1\n", "line 2: id=1.5 is not a whole number from 1 to 32767"},
        {movie + "shape rect=0,0,1,1\n", "line 2: a shape needs id=N (1 to 32767)"},
        {movie + "shape id=1 rect=10,0,0,10\n", "line 2: a shape needs rect=X0,Y0,X1,Y1 (X0 <= X1, Y0 <= Y1)"},
        // The later place replaced the banner's box in silence.
        {movie + shape + "place depth=1 id=1\nplace depth=1 id=1 x=5\n",
         "line 4: depth=1 on frame 1 is taken by the place on line 3: the later place would replace it"},
        {movie + shape + "sprite id=2 frames=2\nplace depth=3 id=1 sprite=2 frame=2\nplace depth=3 id=1 sprite=2 "
                         "frame=2\n",
         "line 5: depth=3 on frame 2 of sprite 2 is taken by the place on line 4"},
    };
    for (const Case& test : cases) {
        TempDiscFolder::writeFile(description, test.text);
        const ProgramRun run = runProgram(tool("swftool"), {description, out});
        EXPECT_EQ(run.exitCode, 1) << test.text;
        const std::string expected = "swftool: " + description + ", " + test.message;
        EXPECT_EQ(run.err.substr(0, expected.size()), expected) << test.text;
        EXPECT_FALSE(std::filesystem::exists(out)) << test.text;
    }
    // What a place names may be defined after it; a depth is a frame's own.
    TempDiscFolder::writeFile(description, "movie width=640 height=480 frames=2\nplace depth=1 id=3\n"
                                           "font id=2 name=Arial\ntext id=3 rect=0,0,10,10 font=2 text=Hi\n"
                                           "place depth=1 id=3 frame=2\n");
    // The first place gives no frame and so stands on frame 1, and the second uses the same depth
    // on frame 2, which is no clash. The movie line has to say frames=2 for the second frame to be
    // there.
    const ProgramRun fine = runProgram(tool("swftool"), {description, out});
    EXPECT_EQ(fine.exitCode, 0) << fine.err;
}

// fxtool reads what it built with the game's own loader: a data word too few, a module type the game has
// not, and an emitter that never emits are refused with the line, and nothing is written.
TEST(Tools, FxtoolRefusesWhatTheGameWouldStopOnOrNeverShow)
{
    TempDiscFolder folder;
    const std::string source = folder.root + "/sparks.fx.txt";
    const std::string out = folder.root + "/sparks.vxb";
    const std::string head = "version 8\nframe 3\nvariable 2 values=12\nvariable 2 values=0.5\n"
                             "module 1 frame=0 children=1,2\nparticles 0\n";
    // The lifetime's data word i:1 stands for the second variable line, 0.5 seconds, since
    // variables too are numbered from 0. Where a case puts i:-2 in that place, the message gives a
    // range of 0 to 0 seconds.
    const std::string life = "module 8 frame=0\ndata i:1\nroot children=0\n";
    struct Case {
        std::string text;
        std::string message;  // after "fxtool: SOURCE, "
    };
    // The emitter needs six data words for its 14, so the five in the first row give 13. The third
    // word is the rate: i:0 takes the 12 of the first variable line, and i:-2 in the third row
    // makes it 0. The last row spells out its own lifetime module in place of the shared one, with
    // a length of 0.
    const Case cases[] = {
        {head + "module 2 frame=0 shape=2\ndata i:0 i:-2 i:0 i:0 i:-3\n" + life,
         "line 7: module 1 (type 2): the game reads 14 words of its record, but its lines give 13 words (1 word too "
         "few): every field after it would be read from the wrong place\n"},
        {head + "module 99 frame=0 shape=2\ndata i:0 i:-2 i:0 i:0 i:-3 i:-3\n" + life,
         "line 7: module 1 (type 99): the game refuses the effect: Bad effect module type 99\n"},
        {head + "module 2 frame=0 shape=2\ndata i:0 i:-2 i:-2 i:0 i:-3 i:-3\n" + life,
         "line 7: module 1 (type 2), an emitter: its rate runs from 0 to 0 particles a second, and it emits only at a "
         "finite rate above 0\n"},
        {head + "module 2 frame=0 shape=2\ndata i:0 i:-2 i:0 i:0 i:-3 i:-3\nmodule 8 frame=0\ndata i:-2\nroot "
                "children=0\n",
         "line 9: module 2 (type 8), a lifetime: it runs from 0 to 0 seconds, and a particle shows only for a finite "
         "lifetime above 0\n"},
    };
    for (const Case& test : cases) {
        TempDiscFolder::writeFile(source, test.text);
        const ProgramRun run = runProgram(tool("fxtool"), {source, out});
        EXPECT_EQ(run.exitCode, 1) << test.text;
        // The whole text is compared, so a second complaint would fail. Each case has to have the
        // one mistake it is there for and no other, the lifetime and the root line included.
        EXPECT_EQ(run.err, "fxtool: " + source + ", " + test.message);
        EXPECT_FALSE(std::filesystem::exists(out)) << test.text;
    }
    // The accepted text is the one the refused rows were made from by a single change, which shows
    // that the change and nothing else was the reason. The file must be absent through the loop
    // above and present after this run.
    TempDiscFolder::writeFile(source, head + "module 2 frame=0 shape=2\ndata i:0 i:-2 i:0 i:0 i:-3 i:-3\n" + life);
    const ProgramRun fine = runProgram(tool("fxtool"), {source, out});
    EXPECT_EQ(fine.exitCode, 0) << fine.err;
    EXPECT_EQ(fine.err, "");
    EXPECT_TRUE(std::filesystem::exists(out));
    // A lifetime that only can be below 0 is built, with a warning, by fxtool and the disc build alike.
    const std::string dipping = "version 8\nframe 3\nvariable 2 values=12\nvariable 4 values=1,1.2\n"
                                "module 1 frame=0 children=1,2\nparticles 0\n"
                                "module 2 frame=0 shape=2\ndata i:0 i:-2 i:0 i:0 i:-3 i:-3\n" + life;
    // The variable 4 line gives 1 and 1.2, which the message shows as a middle and a spread: 1 -
    // 1.2 is -0.2 and 1 + 1.2 is 2.2. Part of that range is above 0, so particles can be seen and
    // a warning is enough, while a range of 0 to 0 is refused above.
    const std::string warning = "line 9: module 2 (type 8), a lifetime: it runs from -0.2 to 2.2 seconds: a particle "
                                "given 0 seconds or less dies before it is drawn\n";
    TempDiscFolder::writeFile(source, dipping);
    const ProgramRun warned = runProgram(tool("fxtool"), {source, out});
    EXPECT_EQ(warned.exitCode, 0) << warned.err;
    EXPECT_EQ(warned.err, "fxtool: warning: " + source + ", " + warning);
    TempDiscFolder::writeFile(folder.root + "/src/disc.txt", "copy staging.yes staging.yes\neffect fx/sparks.vxb "
                                                             "sparks.fx.txt\n");
    TempDiscFolder::writeFile(folder.root + "/src/staging.yes", "");
    TempDiscFolder::writeFile(folder.root + "/src/sparks.fx.txt", dipping);
    const ProgramRun disc = runProgram(tool("disctool"), {folder.root + "/src", folder.root + "/built",
                                                          SIZZLEBROOK_FACE_FOLDER});
    EXPECT_EQ(disc.exitCode, 0) << disc.err;
    EXPECT_EQ(disc.err, "disctool: warning: disc.txt, line 2: sparks.fx.txt, " + warning);
}

// Every module a content maker can write, as the effect section of docs/making-content.md lists them: the
// particle system's modules under it (2 to 21, 23 to 25, 31), the sound under the root, and a region of the four
// shapes that limits the acceleration. The drift on water (23) is made by a layer above the effects and
// registered by the game's start-up, which a tool's process never runs.
const char kEveryModuleEffect[] =
    "version 8\nframe 3\n"
    "variable 2 values=12\nvariable 2 values=0.5\nvariable 14 vector=-2,4,-2 vector=2,6,2\n"
    "variable 28 colour=FFFFC040\nvariable 2 values=0.08\n"
    "module 1 frame=0 children=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,22,23,24,25\nparticles 0\n"
    "module 2 frame=0 shape=3 sizes=0.2,0.2,0.2\ndata i:0 i:-2 i:0 i:0 i:-3 i:-3\n"
    "module 3 frame=0\ndata i:2\n"
    "module 4 frame=0\ndata i:1 i:-3 i:4 i:4\n"
    "module 5 frame=0\ndata i:-5 i:0\n"
    "module 6 frame=0\ndata i:-5\n"
    "module 7 frame=0\ndata i:3\n"
    "module 8 frame=0\ndata i:1\n"
    "module 9 frame=0 linked=26\ndata i:-4\n"
    "module 10 frame=0\ndata i:-2 i:0\n"
    "module 11 frame=0\ndata i:-2 i:0\n"
    "module 12 frame=0\ndata i:-3 i:-3 i:-3\n"
    "module 13 frame=0\ndata i:1 i:1 i:2 f:0 f:1 f:1 f:1 f:1 f:1 f:0 f:1 f:1 f:1 i:0\n"
    "module 14 frame=0\ndata i:1 f:10 i:4 i:0 i:-2\n"
    "module 15 frame=0\n"
    "module 16 frame=-5\ndata i:0 i:0 i:1 i:0 i:0 i:1 n:fx\\spark i:0 n:fx_default i:0 f:0 f:0 i:-4 i:0\n"
    "module 17 frame=-5\ndata i:0 i:1 n:fx\\spark i:0 n:fx_default f:1 i:-2 i:0\n"
    "module 18 frame=0\ndata n:sparks i:-2 i:1\n"
    "module 19 frame=0\ndata i:1 f:0 i:0 i:0 i:-2 i:-2 i:-3 n:none\n"
    "module 20 frame=0\ndata n:pan i:-4 i:0\n"
    "module 21 frame=0\ndata n:chef n:idle i:-4 i:0\n"
    "module 22 frame=0\ndata n:sizzle\n"
    "module 23 frame=0\ndata i:-3 i:-3 i:-2\n"
    "module 24 frame=0\ndata n:level i:0 i:0 i:-2 i:-2 i:-3 n:none\n"
    "module 25 frame=0\ndata i:0 i:0 i:0 i:0 i:0 i:0 i:0 i:0 i:0 i:0 i:0 i:0 i:0 i:0 i:0 i:0 i:0 i:0 i:0 i:0 i:1 "
    "i:1 f:0.1 f:2\n"
    "module 31 frame=0\ndata i:0 i:-2 i:0 i:0 i:-3 i:-3 n:pan i:0 i:0 i:0 i:0 i:0 i:0 i:-3 i:-3\n"
    "module 26 frame=0 children=27,28,29,30\n"
    "module 27 frame=0\nshape 3 sizes=1,1,1\n"
    "module 28 frame=0\nshape 4 sizes=1,1,1\n"
    "module 29 frame=0\nshape 5 sizes=1,1,2\n"
    "module 30 frame=0\nshape 7 sizes=1,0.5,2\n"
    "root children=0,21,26\n";

// fxtool and the disc build take an effect of every module the game plays, each in its own process.
TEST(Tools, FxtoolAndTheDiscBuildTakeEveryModuleTheGamePlays)
{
    TempDiscFolder folder;
    const std::string source = folder.root + "/src";
    TempDiscFolder::writeFile(source + "/every.fx.txt", kEveryModuleEffect);
    // Builds the effect without a disc round it. The two runs are separate processes, so neither
    // can lean on something the other has registered, and a module that only one of the tools
    // knows would show up in the other.
    const ProgramRun fx = runProgram(tool("fxtool"), {source + "/every.fx.txt", folder.root + "/every.vxb"});
    EXPECT_EQ(fx.exitCode, 0) << fx.err;
    EXPECT_TRUE(std::filesystem::exists(folder.root + "/every.vxb"));

    // Modules 16 and 17 of the effect name fx\spark, and the disc carries art/fx/spark.tex. That
    // file is empty, so its being there is all this build needs of it. Other names in the effect,
    // such as sparks, pan, chef and sizzle, have no file here, and the build has to pass all the
    // same.
    TempDiscFolder::writeFile(source + "/disc.txt", "copy staging.yes staging.yes\ncopy art/fx/spark.tex spark.tex\n"
                                                    "effect fx/every.vxb every.fx.txt\n");
    TempDiscFolder::writeFile(source + "/staging.yes", "");
    TempDiscFolder::writeFile(source + "/spark.tex", "");
    const ProgramRun disc = runProgram(tool("disctool"), {source, folder.root + "/built", SIZZLEBROOK_FACE_FOLDER});
    EXPECT_EQ(disc.exitCode, 0) << disc.err;
    EXPECT_TRUE(std::filesystem::exists(folder.root + "/built/fx/every.vxb"));
}

// The level records the game would misread in silence: a second level of one name is dropped, two of one
// order leave one unfound, and a menu flag of 2 reads as set.
TEST(Tools, DbtoolRefusesLevelRecordsTheGameWouldMisread)
{
    TempDiscFolder folder;
    const std::string source = folder.root + "/levels.txt";
    const std::string out = folder.root + "/levels.mxb";
    const std::string menu = "level Menu\n  menu 1\n  order 0\n";
    struct Case {
        std::string text;
        std::string message;  // after "dbtool: SOURCE, "
    };
    // A sprite's image is looked up in the sprite's own record alone. In the last row Kitchen has
    // an image plate, but the sprite belongs to Menu and is refused. That can be told only at the
    // end of a record, so one row closes it with another level and the message still names the
    // sprite's line and not the line where the record ended.
    const Case cases[] = {
        {menu + "level menu\n", "line 4: level menu: a level of that name is on line 1 (the game keys levels by name "
                                "in any case and would drop this one)"},
        {menu + "level Kitchen\n  order 0\n",
         "line 5: order 0 is taken by level Menu on line 3 (the game would find only one of them)"},
        {menu + "level Kitchen\n  order -1\n",
         "line 5: order is a whole number from 0 to 2147483647 (a level without one has none), not -1"},
        {menu + "level Kitchen\n  menu 2\n", "line 5: menu is 0 or 1, not 2"},
        {menu + "level Kitchen\n  order 1\n  order 2\n", "line 6: level Kitchen gives its order twice"},
        // A sprite whose image its record lacks stops the game as the level starts, wherever the record ends.
        {menu + "level Kitchen\n  image Plate ui\\plate.tga\n  sprite Hint Plat 1 1 Stir\nlevel Extra\n",
         "line 6: sprite Hint shows the image Plat, which the record of level Kitchen does not have: the game would "
         "stop as the level starts (\"Unable to find script sprite's referenced image name!\"): add \"image Plat "
         "FILE\" to the record, or name one of its images (- for none)"},
        {menu + "  sprite Hint plate 1 1\nlevel Kitchen\n  image plate ui\\plate.tga\n",
         "line 4: sprite Hint shows the image plate, which the record of level Menu does not have: the game would "
         "stop as the level starts (\"Unable to find script sprite's referenced image name!\"): add \"image plate "
         "FILE\" to the record, or name one of its images (- for none)"},
    };
    for (const Case& test : cases) {
        TempDiscFolder::writeFile(source, test.text);
        const ProgramRun run = runProgram(tool("dbtool"), {"levels", source, out});
        EXPECT_EQ(run.exitCode, 1) << test.text;
        EXPECT_EQ(run.err, "dbtool: " + source + ", " + test.message + "\n") << test.text;
        EXPECT_FALSE(std::filesystem::exists(out)) << test.text;
    }
    // A sprite finds its image in any case, given before or after it; "-" shows the dimmer.
    TempDiscFolder::writeFile(source, menu + "level Kitchen\n  menu 0\n  order 1\n  sprite Hint PLATE 1 1 Stir\n"
                                             "  sprite Dim - 3 3\n  image plate ui\\plate.tga\nlevel Extra\n");
    // Extra gives neither a menu flag nor an order and passes, so both may be left out. Only an
    // order that is given can clash with another. Kitchen's sprite asks for PLATE and finds plate,
    // which comes after it in the record.
    const ProgramRun fine = runProgram(tool("dbtool"), {"levels", source, out});
    EXPECT_EQ(fine.exitCode, 0) << fine.err;
}

// The game keys items by their names in any case and keeps the first item of a name.
TEST(Tools, DbtoolRefusesASecondItemOfOneName)
{
    TempDiscFolder folder;
    const std::string source = folder.root + "/items.txt";
    const std::string out = folder.root + "/items.xdb";
    TempDiscFolder::writeFile(source, "item empty\nitem Carrot\n  asset carrot\nitem carrot\n  asset carrot_cut\n");
    const ProgramRun run = runProgram(tool("dbtool"), {"items", source, out});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "dbtool: " + source + ", line 4: item carrot: an item of that name is on line 2 (the game keys "
                       "items by name in any case and would drop this one)\n");
    EXPECT_FALSE(std::filesystem::exists(out));
    // Carrots begins with the whole of Carrot and is still a name of its own, so names have to be
    // compared to their end. The two items also have different assets, as in the refused file, so
    // the name is the one thing that changed.
    TempDiscFolder::writeFile(source, "item empty\nitem Carrot\n  asset carrot\nitem Carrots\n  asset carrot_cut\n");
    const ProgramRun fine = runProgram(tool("dbtool"), {"items", source, out});
    EXPECT_EQ(fine.exitCode, 0) << fine.err;
}

// The game's fonts hold the characters 32 to 126: text beyond them is drawn without those characters,
// so the assembler says which, and still assembles the listing.
TEST(Tools, TalvoAsmSaysWhichCharactersNoFontCanDraw)
{
    TempDiscFolder folder;
    const std::string listing = folder.root + "/level.tasm";
    const std::string out = folder.root + "/level.talvo";
    TempDiscFolder::writeFile(listing, ".program level\n.string \"Welcome\"\n.string \"\xC3\xA0 la cr\xC3\xA8me "
                                       "\xC2\xAB br\xC3\xBBl\xC3\xA9" "e \xC2\xBB \xE2\x80\x94 \xC3\xA0 point\"\n"
                                       ".init init\ninit:\n ret\n");
    const ProgramRun run = runProgram(tool("talvo_asm"), {listing, out});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The characters are listed in the order they first appear and once each, though the \xC3\xA0
    // comes twice in the text. They are told apart as UTF-8 characters of two or three bytes, not
    // as single bytes, since half a character would print as rubbish. The code stays 0.
    EXPECT_EQ(run.err, "talvo_asm: warning: " + listing + ", line 3: the text \"\xC3\xA0 la cr\xC3\xA8me \xC2\xAB "
                       "br\xC3\xBBl\xC3\xA9" "e \xC2\xBB \xE2\x80\x94 \xC3\xA0 point\" holds characters the game's "
                       "fonts cannot draw (they hold the characters 32 to 126): \xC3\xA0 \xC3\xA8 \xC2\xAB \xC3\xBB "
                       "\xC3\xA9 \xC2\xBB \xE2\x80\x94; where the game draws the text, it leaves them out\n");
    EXPECT_TRUE(std::filesystem::exists(out));
}

// What the game would refuse to link, or link to nothing: each said where the listing says it. A level's
// listing may use what its global listing exports.
TEST(Tools, TalvoAsmHoldsAListingsLinksToTheGamesExports)
{
    TempDiscFolder folder;
    const std::string listing = folder.root + "/t.tasm";
    // The name of the output matters here: the game loads t.talvo as the program "t", and the
    // listings say .program t to match. One case names its program "level" and is refused for that
    // alone.
    const std::string out = folder.root + "/t.talvo";
    const std::string head = ".program t\n.init init\ninit:\n";
    struct Case {
        std::string text;
        std::string message;  // after "talvo_asm: LISTING, "
    };
    const Case cases[] = {
        {head + " call #N\"void dispaly(String,float,int)\", _, #8\n ret\n",
         "line 4: the game exports no native function \"void dispaly(String,float,int)\" and would refuse the "
         "program: correct the declaration (talvo_asm --list lists what the game exports)"},
        {head + " call #C\"void showScor()\", #8, _\n ret\n",
         "line 4: \"void showScor()\" is used, but neither the listing nor the game exports a script function of that "
         "declaration: export it (.export C \"void showScor()\" LABEL) or correct the declaration"},
        {head + " call #C\"void idle()\", #8, _\n ret\n",
         "line 4: \"void idle()\" is used as a script function (C), but the game exports it as a native function (N)"},
        {head + " mov [8], #I\"EGesture eGestureChopp\"\n ret\n",
         "line 4: the game exports no integer \"EGesture eGestureChopp\""},
        {".program t\n.init init\n.export C \"void main()\" init\n.export C \"void MAIN()\" init\ninit:\n ret\n",
         "line 4: \"void MAIN()\" is exported twice (first on line 3): the game refuses a program that exports a "
         "symbol twice"},
        {".program t\n.init init\n.export C \"void idle()\" init\ninit:\n ret\n",
         "line 3: \"void idle()\" is exported by the game already: the game refuses a program that exports it again"},
        {".program t\n.assume S \"sizeof(Vector)\" 16\n.init init\ninit:\n ret\n",
         "line 2: the assumption S \"sizeof(Vector)\" 16 fails: the game exports S \"sizeof(Vector)\" 12"},
        // The game checks the assumptions before it takes the program's own exports.
        {".program t\n.init init\n.export I \"int kStations\" 3\n.assume I \"int kStations\" 3\ninit:\n ret\n",
         "line 4: the assumption I \"int kStations\" 3 names the listing's own export, which the game takes only after "
         "it has checked the assumptions: it cannot verify it, and would refuse the program"},
        {".program t\n.assume N \"void idle()\" 4096\n.init init\ninit:\n ret\n",
         "line 2: the assumption N \"void idle()\" 4096 assumes an address, where the running game holds the native "
         "function, which no listing can know"},
        {".program t\ninit:\n ret\n",
         "the listing exports no initialisation function \"void __t_init()\" (give it .init LABEL)"},
        {".program level\n.init init\ninit:\n ret\n",
         "the listing's program is \"level\", but the game loads " + out + " as the program \"t\""},
    };
    for (const Case& test : cases) {
        TempDiscFolder::writeFile(listing, test.text);
        const ProgramRun run = runProgram(tool("talvo_asm"), {listing, out});
        EXPECT_EQ(run.exitCode, 1) << test.text;
        const std::string expected = "talvo_asm: " + listing + ", " + test.message;
        EXPECT_EQ(run.err.substr(0, expected.size()), expected) << test.text;
        EXPECT_FALSE(std::filesystem::exists(out)) << test.text;
    }
    const std::string global = folder.root + "/global.tasm";
    TempDiscFolder::writeFile(global, ".program global\n.init init\n.export C \"void shared()\" init\ninit:\n ret\n");
    TempDiscFolder::writeFile(listing, head + " call #C\"void shared()\", #8, _\n call #N\"void idle()\", _, #8\n"
                                              " mov [8], [D\"CProp Pan\"]\n ret\n");
    const ProgramRun level = runProgram(tool("talvo_asm"), {"--global", global, listing, out});
    EXPECT_EQ(level.exitCode, 0) << level.err;
    // The object file names its listing's lines, for the game's refusal of a link to name them.
    EXPECT_NE(TempDiscFolder::readFile(out).find("N \"void idle()\" // line 5\n"), std::string::npos);
    // What the global listing exports is exported when the game reads the level's assumptions.
    TempDiscFolder::writeFile(global, ".program global\n.init init\n.export C \"void shared()\" init\n"
                                      ".export I \"int kStations\" 3\ninit:\n ret\n");
    TempDiscFolder::writeFile(listing, head + " ret\n.assume I \"int kStations\" 3\n");
    const ProgramRun assumed = runProgram(tool("talvo_asm"), {"--global", global, listing, out});
    EXPECT_EQ(assumed.exitCode, 0) << assumed.err;
    TempDiscFolder::writeFile(listing, head + " ret\n.assume I \"int kStations\" 4\n");
    EXPECT_EQ(runProgram(tool("talvo_asm"), {"--global", global, listing, out}).err,
              "talvo_asm: " + listing + ", line 5: the assumption I \"int kStations\" 4 fails: the global listing "
              "exports (its line 4) I \"int kStations\" 3, and the game would refuse the program as out of date\n");
    TempDiscFolder::writeFile(listing, head + " ret\n.assume C \"void shared()\" 1\n");
    EXPECT_NE(runProgram(tool("talvo_asm"), {"--global", global, listing, out}).err.find(
                  "line 5: the assumption C \"void shared()\" 1 assumes an address, where the running game holds the "
                  "script function"),
              std::string::npos);
    // Exports what the global listing already exports. The message must say that it was the global
    // listing and on which of its lines, since the user sees nothing wrong in this file alone. The
    // game's own exports get a different message in the table.
    TempDiscFolder::writeFile(listing, ".program t\n.init init\n.export C \"void shared()\" init\ninit:\n ret\n");
    EXPECT_EQ(runProgram(tool("talvo_asm"), {"--global", global, listing, out}).err,
              "talvo_asm: " + listing + ", line 3: \"void shared()\" is exported by the global listing already (its "
              "line 3): the game refuses a program that exports it again\n");
    // The list of what the game exports, one symbol a line with its kind; a native's with its arguments
    // named as its refusals name them.
    const ProgramRun list = runProgram(tool("talvo_asm"), {"--list"});
    EXPECT_EQ(list.exitCode, 0);
    for (const char* symbol : {"\nN void display(string,float,int) ; text, duration, slot\n", "\nN void idle()\n",
                               "\nN void QueueSubtitle(string,float,float) ; tag, length, start\n",
                               "\nN void chainToLevel(String,int,bool) ; levelName, numPlayers, isCoOp\n",
                               "\nN void LoadSoundBankAsync(String,(void(bool))) ; name, func\n",
                               "\nD @CGameView gMainView\n", "\nS sizeof(Vector)\n", "\nI ELogicalControl eControlPause\n"}) {
        // A newline is put before the list so that a symbol on its very first line can match too,
        // as the texts looked for begin with one. The newline at their end keeps a longer
        // declaration from passing for a shorter one.
        EXPECT_NE(("\n" + list.out).find(symbol), std::string::npos) << symbol;
    }
}

// podtool checks its options before it packs, and a bad one gives code 2 with the reason first and
// the usage text after it. Besides single values, the test covers options that depend on each
// other: --next needs version 5, and --pack needs 4 or 5.
TEST(Tools, PodOptionsAreChecked)
{
    TempDiscFolder folder;
    folder.write("a.txt", "a");
    const std::string out = folder.root + "/out.pod";
    struct Case {
        std::vector<std::string> options;
        std::string message;
    };
    // --next without a --version is refused, so the version taken when none is given is not 5. The
    // blank in " 4" is kept in the message, which therefore has two blanks before the 4.
    // 99999999999 is a whole number, but too large for 32 bits. The text of 80 characters is one
    // more than the 79 allowed.
    const Case cases[] = {
        {{"--version", "4x"}, "podtool: --version takes 3, 4 or 5, not 4x"},
        {{"--version", "6"}, "podtool: --version takes 3, 4 or 5, not 6"},
        {{"--priority", "ten"}, "podtool: --priority takes a whole number, not ten"},
        {{"--priority", "99999999999"}, "podtool: --priority takes a whole number, not 99999999999"},
        {{"--version", " 4"}, "podtool: --version takes 3, 4 or 5, not  4"},
        {{"--next", "B.POD"}, "podtool: --next needs --version 5"},
        {{"--version", "4", "--next", "B.POD"}, "podtool: --next needs --version 5"},
        {{"--pack", "squash"}, "podtool: unknown compression type squash"},
        {{"--bogus", "1"}, "podtool: unknown option --bogus"},
        {{"--text"}, "podtool: --text needs a value"},
        {{"--version", "3", "--pack", "zLib"}, "podtool: --pack needs --version 4 or 5"},
        {{"--text", std::string(80, 't')}, "podtool: --text and --next take at most 79 characters"},
    };
    for (const Case& test : cases) {
        // The options follow the folder and the output path, so podtool has to read options after
        // its arguments. The folder holds one good file, which leaves the options as the one thing
        // to refuse.
        std::vector<std::string> arguments{"pod", folder.disc(), out};
        arguments.insert(arguments.end(), test.options.begin(), test.options.end());
        const ProgramRun run = runProgram(SIZZLEBROOK_PODTOOL, arguments);
        EXPECT_EQ(run.exitCode, 2) << test.message;
        EXPECT_EQ(run.err.substr(0, test.message.size()), test.message);
        EXPECT_NE(run.err.find("usage: "), std::string::npos) << test.message;
    }
    // Gives --next together with the version it asks for. With the two rows that refuse it above,
    // this shows that the pair is what counts and not the option itself.
    const ProgramRun fine = runProgram(SIZZLEBROOK_PODTOOL, {"pod", folder.disc(), out, "--version", "5", "--next", "B.POD"});
    EXPECT_EQ(fine.exitCode, 0) << fine.err;
}

// The game finds an archive's entries in any case: two that differ in case alone, either of which it
// might read, are refused.
TEST(Tools, PodtoolRefusesEntriesThatDifferInCaseAlone)
{
    TempDiscFolder folder;
    // Two folders, art and Art, hold files that also differ in case. They are two files only on a
    // file system that tells the cases apart, so the test needs one of those under the temporary
    // folder.
    folder.write("art/Floor.tex", "upper");
    folder.write("Art/floor.tex", "lower");
    const std::string out = folder.root + "/out.pod";
    const ProgramRun run = runProgram(SIZZLEBROOK_PODTOOL, {"pod", folder.disc(), out});
    EXPECT_EQ(run.exitCode, 1);
    // Entries are named with the archive's backslash, while the files were written with slashes.
    // Capitals come before small letters in byte order, so Art stands first here though it was
    // written second. The message must not depend on the order in which the system lists a folder.
    EXPECT_EQ(run.err, "podtool: 'Art\\floor.tex' and 'art\\Floor.tex' in '" + folder.disc() +
                           "' differ in case alone, and the game, which finds entries in any case, would read either: "
                           "rename one\n");
    EXPECT_FALSE(std::filesystem::exists(out));
}

// A pkg manifest names a chunk a line, with TAG, NAME and FILE, and has two words that stand
// alone: atoc, which lists the chunks after it, and NoMo, which ends the file. The cases are the
// ways to get these lines or their order wrong, each told as manifest, line and reason.
TEST(Tools, ManifestMistakesNameFileAndLine)
{
    TempDiscFolder folder;
    // The chunk's file lies beside the manifest, and the lines name it without a folder. The rows
    // that use it can then fail for their own mistake, and the last row alone names a file that is
    // not there.
    folder.write("a.bin", "abcd");
    const std::string manifest = folder.disc() + "/list.txt";
    struct Case {
        std::string text;
        std::string message;  // after "MANIFEST:"
    };
    // Comment lines count, as "# header" pushes the line after NoMo to 4. A mistake that needs two
    // lines names both: what follows NoMo, and the second atoc, point back to the first. An atoc
    // with nothing after it is known only at the end of the file, and the message still gives its
    // own line, 2, and not the last one.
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
    // The order that has to work: atoc, then the chunks it lists, then NoMo. The comment after the
    // file name must be dropped along with the blanks before it, or it would be refused as more
    // words, like "extra" in the table.
    TempDiscFolder::writeFile(manifest, "atoc\nTEXT one a.bin   # the only chunk\nNoMo\n");
    const ProgramRun fine = runProgram(SIZZLEBROOK_PODTOOL, {"pkg", manifest, folder.root + "/out.pkg"});
    EXPECT_EQ(fine.exitCode, 0) << fine.err;
}

}  // namespace

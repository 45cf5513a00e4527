// The ".talvo" object-file reader and linker, and the table of programs.
#include "tests/script/talvo_test_support.h"

#include "foundation/files/file_info.h"
#include "foundation/memory/remote_heap.h"
#include "tests/support/disc_folder.h"

namespace {

using talvo_test::TalvoTest;

// Header lines 1-3, sections from line 4 on.
std::string objectFile(int dataSize, int codeSize, const std::string& sections)
{
    return "1\n" + std::to_string(dataSize) + "\n" + std::to_string(codeSize) + "\n" + sections + "END PROGRAM\n";
}

// Two "ret" words with the initialisation function exported at the first.
const char* const kInitCode = "BEGIN CODE\n0 : 0000\n1 : 0000\nEND CODE\n"
                              "BEGIN EXPORTS\nC 0 \"void __t_init()\"\nEND EXPORTS\n";

// One malformed object file and the text its load must report. The table of bad files compares the
// message whole; the table of files that end early uses it as a prefix.
struct SLoadFailure {
    const char* what;
    std::string object;
    const char* message; // inside the "Can't load" wrapper
};

// A test starts with only the built-in program in the table, so a programCount of 1 means that
// nothing a test loaded is left, and the first program it loads gets index 1.
class TalvoLoaderTest : public TalvoTest {
protected:
    void SetUp() override
    {
        // The machine's built-in program exports "sizeof(Vector)" itself.
        TalvoTest::SetUp();
        // These two values sit on either side of the 16-bit limit. 0x7FFF is 32767 and is refused
        // even with no offset added, while 32765 leaves room for an offset of 1, giving 32766,
        // which is accepted.
        TalvoVirtualMachine::exportEnumValue("int", "kBig", 0x7FFF);
        TalvoVirtualMachine::exportEnumValue("int", "kNear", 32765);
        // A symbol that resolves and is small enough for a site of either width, so the fixup
        // cases using it fail on the site they name and not on the lookup or the value.
        TalvoVirtualMachine::exportEnumValue("int", "kOne", 1);
    }
};

// The limits are tested just past their edge. An export may equal the segment size, as the end
// markers do, so with 2 code words a value of 3 is the first one refused. A fixup site without a
// width covers two words, so @1 in a two-word program would need words 1 and 2 and is out of
// range, while @0 would fit.
TEST_F(TalvoLoaderTest, BadFilesFailWithTheirMessage)
{
    const SLoadFailure cases[] = {
        {"version", "2\n0\n0\nEND PROGRAM\n", "Incorrect version 2, current version is 1\n"},
        {"unreadable header", "one\n", "Corrupt near line 1\n"},
        {"negative size", "1\n-4\n0\n", "Corrupt near line 2\n"},
        {"unknown section", objectFile(0, 0, "BEGIN NOTHING\n"), "Corrupt near line 4\n"},
        {"string address", objectFile(8, 0, "BEGIN STRINGS\n4 \"a\"\nEND STRINGS\n"),
         "Corrupt reading STRING near line 5.  Address was 4, expected 0\n"},
        {"comment inside a string", objectFile(8, 0, "BEGIN STRINGS\n0 \"a//b\"\nEND STRINGS\n"),
         "Corrupt reading STRING near line 5\n"},
        {"bad escape", objectFile(8, 0, "BEGIN STRINGS\n0 \"a\\qb\"\nEND STRINGS\n"),
         "Corrupt reading STRING near line 5.  Invalid escape sequence \\q\n"},
        {"address and quote too short", objectFile(8, 0, "BEGIN STRINGS\n0\"a\"\nEND STRINGS\n"),
         "Corrupt reading STRING near line 5\n"},
        {"string slot past the data segment", objectFile(4, 0, "BEGIN STRINGS\n0 \"a\"\n4 \"b\"\nEND STRINGS\n"),
         "Corrupt reading STRING near line 6\n"},
        {"assumption without symbol", objectFile(0, 0, "BEGIN ASSUMPTIONS\nS \"sizeof(Nothing)\" 4\nEND ASSUMPTIONS\n"),
         "Assumption sizeof(Nothing)=4 at line 5 cannot be verified, symbol 'sizeof(Nothing)' not found\n"},
        {"assumption out of date", objectFile(0, 0, "BEGIN ASSUMPTIONS\nS \"sizeof(Vector)\" 16\nEND ASSUMPTIONS\n"),
         "Script is out of date and must be recompiled.  Assumption sizeof(Vector)=16 at line 5 failed\n"},
        {"assumption of another kind", objectFile(0, 0, "BEGIN ASSUMPTIONS\ni \"sizeof(Vector)\" 12\nEND ASSUMPTIONS\n"),
         "Script is out of date and must be recompiled.  Assumption sizeof(Vector)=12 at line 5 failed\n"},
        {"assumption without value", objectFile(0, 0, "BEGIN ASSUMPTIONS\nS \"sizeof(Vector)\"\nEND ASSUMPTIONS\n"),
         "Corrupt reading ASSUMPTION near line 5\n"},
        {"native export letter", objectFile(0, 0, "BEGIN EXPORTS\nn 0 \"void f()\"\nEND EXPORTS\n"),
         "Invalid EXPORT code 'n' near line 5\n"},
        {"export defined twice", objectFile(0, 0, "BEGIN EXPORTS\nI 5 \"void IDLE()\"\nEND EXPORTS\n"),
         "EXPORT 'void IDLE()' on line 5 was multiply defined\n"},
        {"export without name", objectFile(0, 0, "BEGIN EXPORTS\nI 5\nEND EXPORTS\n"), "Corrupt reading EXPORT near line 5\n"},
        {"code export past the code", objectFile(0, 2, "BEGIN EXPORTS\nC 3 \"void f()\"\nEND EXPORTS\n"),
         "EXPORT 'void f()' on line 5 lies outside the program (value 3)\n"},
        {"data export past the data", objectFile(8, 0, "BEGIN EXPORTS\nD C \"int g\"\nEND EXPORTS\n"),
         "EXPORT 'int g' on line 5 lies outside the program (value c)\n"},
        {"code word missing", objectFile(0, 2, "BEGIN CODE\n0 : 0106\n"), "Corrupt reading CODE address 00000000 near line 5\n"},
        {"code word extra", objectFile(0, 2, "BEGIN CODE\n0 : 0000 0001\n"), "Corrupt reading CODE address 00000000 near line 5\n"},
        {"code word too wide", objectFile(0, 2, "BEGIN CODE\n0 : 10000\n"), "Corrupt reading CODE address 00000000 near line 5\n"},
        {"code address", objectFile(0, 2, "BEGIN CODE\n0 : 0000\n2 : 0000\n"),
         "Expected CODE address 00000001 but read 00000002 near line 6\n"},
        {"code past its size", objectFile(0, 1, "BEGIN CODE\n0 : 0000\n1 : 0000\n"), "Expected END CODE near line 6\n"},
        {"code short of its size", objectFile(0, 2, "BEGIN CODE\n0 : 0000\nEND CODE\n"), "Premature END CODE near line 6\n"},
        {"operand words past the code", objectFile(0, 2, "BEGIN CODE\n0 : 0000\n1 : 0106 0001\n"),
         "Corrupt reading CODE address 00000001 near line 6\n"},
        {"fixup site without symbol", objectFile(0, 2, "BEGIN FIXUPS\n@0\n"), "Corrupt reading FIXUP near line 5\n"},
        {"fixup width", objectFile(0, 2, "BEGIN FIXUPS\nI \"int kOne\"\n@0.8\n"), "Corrupt reading FIXUP near line 6\n"},
        {"fixup symbol undefined", objectFile(0, 2, "BEGIN FIXUPS\nI \"int kNothing\"\n@0\nEND FIXUPS\n"),
         "'int kNothing' referenced but not defined at line 5\n"},
        {"fixup kind", objectFile(0, 2, "BEGIN FIXUPS\nc \"void idle()\"\n@0\nEND FIXUPS\n"),
         "'void idle()' referenced as type 'C', but not exported as 'N' line 5\n"},
        {"fixup site out of range", objectFile(0, 2, "BEGIN FIXUPS\nI \"int kOne\"\n@1\nEND FIXUPS\n"),
         "Code address 00000001 is out of range.  The program's code size is 00000002  (FIXUP error near line 6.)"},
        {"16-bit fixup overflow", objectFile(0, 2, "BEGIN FIXUPS\nI \"int kBig\"\n@0.16\nEND FIXUPS\n"),
         "16-bit fixup overflow involving symbol 'int kBig' (address or offset is 32767)  (FIXUP error near line 6.)"},
        {"data heap", objectFile(60000, 0, ""), "Can't allocate 60000 bytes from VM data heap\n"},
        {"code heap", objectFile(0, 300000, ""), "Can't allocate 300000 instructions from VM code heap\n"},
    };
    // The cases share one machine and one program name, so a failed load has to clean up
    // completely. A leftover "t" would turn the next case's error into "Program already loaded".
    for (const SLoadFailure& failure : cases) {
        EXPECT_EQ(loadError(failure.object), std::string("Can't load t.talvo.  ") + failure.message + "\n")
            << failure.what;
        EXPECT_EQ(TalvoVirtualMachine::programCount, 1) << failure.what;
        // The loader exports "__t_data" itself, without any line in the file asking for it, so
        // finding it here would mean the failed program's exports had outlived it.
        EXPECT_EQ(TalvoVirtualMachine::findExport("__t_data"), nullptr) << failure.what;
    }
}

TEST_F(TalvoLoaderTest, ABinaryFileIsSaidToBeNoListingBesideItsLine)
{
    // The second piece begins with a zero byte, so its length has to be given; built from the bare
    // literal it would be empty. The reported offset counts from zero: six header bytes and the
    // six of "BEGIN " put the first binary byte at 12.
    const std::string binary = std::string("1\n0\n0\nBEGIN \x01\x02", 13) + std::string("\0\xFF\n", 3);
    EXPECT_EQ(loadError(binary),
              "Can't load t.talvo.  Corrupt near line 4\n\n(t.talvo is not a script listing: it holds a binary byte at "
              "offset 12)\n");
}

// An object file its assembler noted names the listing line a failed link was written on.
TEST_F(TalvoLoaderTest, AFailedLinkOfAnAssembledProgramNamesItsListingLine)
{
    // The listing name has to be set before assembling, because it is the assembler that writes
    // the note into the object file. The loader then has only that text to go by; the listing
    // itself is not on disc here.
    STalvoAssembly assembly;
    assembly.listingName = "world/t.tasm";
    std::string error;
    ASSERT_TRUE(assembleTalvo(".program t\n.init init\ninit:\n call #N\"void idle()\", _, _\n"
                              " call #N\"void nowhere()\", _, _\n ret\n",
                              assembly, error))
        << error;
    EXPECT_EQ(loadError(assembly.objectFile), "Can't load t.talvo.  'void nowhere()' referenced but not defined at "
                                              "line 20\n\n(line 20 comes from world/t.tasm, line 5)\n");
    // Without the note the message is the loader's own.
    ASSERT_TRUE(assembleTalvo(".program t\n.init init\ninit:\n call #N\"void nowhere()\", _, _\n",
                              assembly.objectFile, error));
    // This overload writes just the object text, with no listing name to note. The line is 15 and
    // not 20 because the listing is shorter, having neither the call to idle nor the ret.
    EXPECT_EQ(loadError(assembly.objectFile), "Can't load t.talvo.  'void nowhere()' referenced but not defined at line "
                                              "15\n\n");
}

// A hand-written object file whose operand reaches past the data the program declared would read or write
// the next program's data as it runs: the game refuses it as it loads, naming the listing's line when the
// file notes one. An assembled listing never gets so far (the assembler refuses the operand).
TEST_F(TalvoLoaderTest, AnOperandPastItsProgramsDataIsRefusedAsTheProgramLoads)
{
    // Loaded first so that the second case has another program's data to overrun. It takes index
    // 1, owns 8 bytes and exports gScore at offset 4, its last word.
    ASSERT_NE(loadListing("global", ".program global\n.data 8\n.init init\n.export D \"int gScore\" 4\ninit:\n ret\n"),
              nullptr);
    struct Case {
        const char* what;
        std::string listing;
        std::string refusal;
    };
    // An operand is checked by its start plus its width against the data of the program that owns
    // the address. In the first case 4 bytes at offset 8 end at 12, past the 4 bytes declared. In
    // the second, movv moves a 12-byte vector, so starting at offset 4 it ends at 16, past the 8
    // bytes of "global", although the offset itself is valid.
    const Case cases[] = {
        {"its own data",
         ".program t\n.data 12\n.init init\ninit:\n mov [data+8], #7\n ret\n",
         "Corrupt reading FIXUP near line 18.  The operand at code address 00000001 takes 4 bytes at offset 8 of the "
         "data of 't', which holds 4 bytes\n\n(line 18 comes from world/t.tasm, line 5)\n"},
        {"the global program's last word and one past it",
         ".program t\n.data 12\n.init init\ninit:\n movv [D\"int gScore\"], _\n ret\n",
         "Corrupt reading FIXUP near line 18.  The operand at code address 00000001 takes 12 bytes at offset 4 of the "
         "data of 'global', which holds 8 bytes\n\n(line 18 comes from world/t.tasm, line 5)\n"},
    };
    for (const Case& test : cases) {
        STalvoAssembly assembly;
        assembly.listingName = "world/t.tasm";
        std::string error;
        // The listing declares 12 bytes, which is enough for its own operand at offset 8, so the
        // assembler accepts it. The mismatch appears only once the header is edited below.
        ASSERT_TRUE(assembleTalvo(test.listing, assembly, error)) << error;
        // The header's data size, cut to 4 as a hand-written file might declare it.
        std::string object = assembly.objectFile;
        object.replace(object.find("\n12\n"), 4, "\n4\n");
        EXPECT_EQ(loadError(object), "Can't load t.talvo.  " + test.refusal) << test.what;
    }
    // Slot 4 of "global" is gScore. It is still zero, which shows that the refused program did not
    // run its initialisation and write there.
    EXPECT_EQ(readInt(TalvoVirtualMachine::programList[1], 4), 0);
}

// An assumption is held to what is exported when the loader reads it: the game's symbols and those of the
// programs already loaded (the global program's for a level's), never the program's own exports, which
// come later in its file.
TEST_F(TalvoLoaderTest, AnAssumptionHoldsToWhatIsExportedWhenItIsRead)
{
    // The constant has to be exported before "t" is loaded, since the assumption is checked while
    // the section is being read and not at the end of the file.
    ASSERT_NE(loadListing("global", ".program global\n.init init\n.export I \"int kStations\" 3\ninit:\n ret\n"),
              nullptr);
    EXPECT_NE(loadListing("t", ".program t\n.assume I \"int kStations\" 3\n.init init\ninit:\n ret\n", nullptr,
                          "global"),
              nullptr);
    // Frees the name "t"; the next load would otherwise be refused as already loaded and would not
    // reach the assumption.
    TalvoVirtualMachine::unloadProgramByName("t");
    std::string error;
    // The program exports the very value it assumes, 3, and is still refused, because its EXPORTS
    // section has not been read when the assumption is checked.
    EXPECT_EQ(loadListing("t", ".program t\n.assume I \"int kOwn\" 3\n.init init\n.export I \"int kOwn\" 3\n"
                               "init:\n ret\n",
                          &error, "global"),
              nullptr);
    EXPECT_EQ(error, "Can't load t.talvo.  Assumption int kOwn=3 at line 7 cannot be verified, symbol 'int kOwn' not "
                     "found\n\n");
}

TEST_F(TalvoLoaderTest, FileEndingInsideASectionIsCorrupt)
{
    // Each file stops where another line is required. Cutting the first to 6 characters leaves the
    // three header lines "1", "0" and "0" without END PROGRAM. The code case declares 2 words and
    // gives one, so the message names address 1, the next word expected.
    const SLoadFailure cases[] = {
        {"program", objectFile(0, 0, "").substr(0, 6), "Corrupt near line"},
        {"strings", "1\n8\n0\nBEGIN STRINGS\n", "Corrupt reading STRING near line"},
        {"code", "1\n0\n2\nBEGIN CODE\n0 : 0000\n", "Corrupt reading CODE address 00000001 near line"},
        {"fixups", "1\n0\n0\nBEGIN FIXUPS\n", "Corrupt reading FIXUP near line"},
    };
    for (const SLoadFailure& failure : cases) {
        const std::string error = loadError(failure.object);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The line number reported at the end of the file is deliberately left out of the
        // comparison.
        EXPECT_EQ(error.rfind(std::string("Can't load t.talvo.  ") + failure.message, 0), 0u) << error;
    }
}

TEST_F(TalvoLoaderTest, StringsKeepTheirEscapesAndIgnoreWhatFollowsTheQuote)
{
    // A string takes one 4-byte slot in the data segment, so two strings need 8 bytes and the
    // second sits at address 4. Its address is followed by a tab, which separates it from the
    // quote as well as a space does.
    const std::string object = objectFile(8, 2,
                                          "BEGIN STRINGS\n"
                                          "0 \"t\\tn\\n q\\\" s\\' b\\\\ end\" this is ignored\n"
                                          "4\t\"\"\n"
                                          "END STRINGS\n" +
                                              std::string(kInitCode));
    TalvoProgram* program = loadObject("t", object);
    ASSERT_NE(program, nullptr);
    // The empty string counts as a string and gets its own slot.
    EXPECT_EQ(program->stringCount, 2);
    EXPECT_EQ(readString(program, 0), "t\tn\n q\" s' b\\ end");
    EXPECT_EQ(readString(program, 4), "");
}

TEST_F(TalvoLoaderTest, ExportLettersAreCaseBlindAndRelocatedByKind)
{
    // Export values are hexadecimal: "10" becomes 16 and FFFFFFFF becomes -1. The letters are
    // given in both cases, and the kind stored is the capital. The code from kInitCode is there
    // because a load succeeds only if the initialisation function exists.
    const std::string object = objectFile(16, 2,
                                          "BEGIN EXPORTS\n"
                                          "c 1 \"void second()\"\n"
                                          "C 2 \"void __t_code_end()\"\n"
                                          "d 8 \"int gSecond\"\n"
                                          "D 10 \"int __t_data_end\"\n"
                                          "m 4 \"int T::member\"\n"
                                          "s 10 \"sizeof(T)\"\n"
                                          "i FFFFFFFF \"int kMinusOne\"\n"
                                          "END EXPORTS\n" +
                                              std::string(kInitCode));
    TalvoProgram* program = loadObject("t", object);
    ASSERT_NE(program, nullptr);
    const struct {
        const char* name;
        char kind;
        s32 value;
    } expected[] = {
        {"void second()", 'C', program->codeStart + 1},
        {"int gSecond", 'D', static_cast<s32>(toAddress32(dataOf(program) + 8))},
        // End markers: one past the last code word and the last data byte.
        {"void __t_code_end()", 'C', program->codeStart + 2},
        {"int __t_data_end", 'D', static_cast<s32>(toAddress32(dataOf(program) + 16))},
        {"int T::member", 'M', 4},
        {"sizeof(T)", 'S', 16},
        {"int kMinusOne", 'I', -1},
        {"__t_data", 'D', static_cast<s32>(toAddress32(dataOf(program)))},
    };
    for (const auto& entry : expected) {
        const TalvoExport* found = TalvoVirtualMachine::findExport(entry.name);
        ASSERT_NE(found, nullptr) << entry.name;
        EXPECT_EQ(found->kind, entry.kind) << entry.name;
        EXPECT_EQ(found->value, entry.value) << entry.name;
        EXPECT_EQ(found->program, program->index) << entry.name;
    }
}

TEST_F(TalvoLoaderTest, AssumptionOnTheVectorSizeHolds)
{
    // Symbol names are matched without regard to case, so this finds the built-in
    // "sizeof(Vector)", whose value is 12.
    const std::string object =
        objectFile(0, 2, "BEGIN ASSUMPTIONS\nS \"SIZEOF(vector)\" 12\nEND ASSUMPTIONS\n" + std::string(kInitCode));
    EXPECT_NE(loadObject("t", object), nullptr);
}

TEST_F(TalvoLoaderTest, FixupsPatchTheirSitesWhateverTheSectionOrder)
{
    // The fixups come before the code they patch and before the export they name. Each site holds
    // the offset to add: word 1 holds 1 (plus 32765 gives the largest sum a 16-bit site takes), and
    // the operand words at 3 and 4 hold 0x0000FFFF (plus 1 carries into the high word).
    const std::string object = objectFile(0, 6,
                                          "BEGIN FIXUPS\n"
                                          "I \"int kNear\"\n@1.16\n"
                                          "i \"int kLocal\"\n@3\n"
                                          "END FIXUPS\n"
                                          "BEGIN CODE\n"
                                          "0 : 0000\n"
                                          "1 : 0001\n"
                                          "2 : 0200 0000 FFFF\n"
                                          "5 : 0000\n"
                                          "END CODE\n"
                                          "BEGIN EXPORTS\nC 0 \"void __t_init()\"\nI 1 \"int kLocal\"\nEND EXPORTS\n");
    TalvoProgram* program = loadObject("t", object);
    ASSERT_NE(program, nullptr);
    // Addresses in the file count from the program's own first word, so the offsets below are
    // relative to codeStart.
    const s16* code = TalvoVirtualMachine::code + program->codeStart;
    EXPECT_EQ(code[1], 32766);
    // The pair is stored high word first. 0x0000FFFF plus 1 is 0x00010000, so word 3 becomes 1 and
    // word 4 becomes 0. The casts compare the bits, since code words are signed.
    EXPECT_EQ(static_cast<u16>(code[3]), 0x0001);
    EXPECT_EQ(static_cast<u16>(code[4]), 0x0000);
}

TEST_F(TalvoLoaderTest, InitialisationFunctionMustExistAndFinishAtOnce)
{
    // These files are well formed and link; what fails is the call made afterwards. That is why
    // the messages lack the "Can't load" wrapper.
    const struct {
        const char* what;
        std::string object;
        const char* message;
    } cases[] = {
        {"missing", objectFile(0, 1, "BEGIN CODE\n0 : 0000\nEND CODE\n"),
         "Error calling initialization function.  'void __t_init()' not found"},
        {"not code", objectFile(0, 0, "BEGIN EXPORTS\nI 1 \"void __t_init()\"\nEND EXPORTS\n"),
         "Error calling initialization function.  'void __t_init()' is not a VM function"},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(loadError(entry.object), entry.message) << entry.what;
    }
    std::string error;
    // The function has to run to its end in one go. A call to idle suspends the thread, and the
    // load fails although nothing in the program is in error.
    EXPECT_EQ(loadListing("t", ".program t\n.init init\ninit:\n call #N\"void idle()\", _, #0\n ret\n", &error), nullptr);
    EXPECT_EQ(error, "Error calling initialization function.  "
                     "Initialization function thread didn't finish immediately, and entered idle state??");
    EXPECT_EQ(loadListing("t", ".program t\n.init init\ninit:\n divi [8], one, _\n ret\n", &error), nullptr);
    // The failure is placed as a running thread's is: the call-stack line of the failing instruction.
    EXPECT_EQ(error, "Error calling initialization function.  Thread didn't complete successfully.  Divide by zero\n"
                     "0001: t");
    // Both the suspended thread and the one that failed must be gone, since the code they were
    // running is released with the refused program.
    EXPECT_EQ(liveThreads(), 0);
}

TEST_F(TalvoLoaderTest, InitialisationRunsWithTheProgramsData)
{
    TalvoProgram* program = loadListing("t", ".program t\n.data 8\n.init init\ninit:\n mov [data+4], #77\n ret\n");
    ASSERT_NE(program, nullptr);
    // The value is there as soon as the load returns, so initialisation runs as part of loading
    // and writes to the program's own data segment.
    EXPECT_EQ(readInt(program, 4), 77);
}

TEST_F(TalvoLoaderTest, ProgramTableRefusals)
{
    DynamicString error;
    EXPECT_EQ(TalvoVirtualMachine::createProgram("", nullptr, error), nullptr);
    EXPECT_STREQ(error, "Program must have a name");
    // A program is named by its file and found by its name, both whole: a base name longer than the 31
    // characters a program keeps is refused.
    const std::string tooLong(32, 'p');
    // The folder and the extension are dropped before the length is measured: only the 32 letters
    // between "levels/" and ".talvo" count, one more than the limit.
    EXPECT_EQ(TalvoVirtualMachine::createProgram(("levels/" + tooLong + ".talvo").c_str(), nullptr, error), nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(error)), "Program name " + tooLong + " is 32 characters long. Max is 31");
    // A refused creation takes no slot in the table, which the count of five further down relies
    // on.
    EXPECT_EQ(TalvoVirtualMachine::programCount, 1);
    EXPECT_EQ(TalvoVirtualMachine::createProgram("levels/Level.talvo", "missing", error), nullptr);
    EXPECT_STREQ(error, "Parent program 'missing' not loaded");
    // Without a parent given, the program is attached to the built-in "_native". The name keeps
    // the case it was created with, though lookups ignore case: "LEVEL" clashes with it below and
    // "level" finds it as a parent.
    TalvoProgram* level = TalvoVirtualMachine::createProgram("levels/Level.talvo", nullptr, error);
    ASSERT_NE(level, nullptr);
    EXPECT_STREQ(level->name, "Level");
    EXPECT_STREQ(level->parentName, "_native");
    EXPECT_EQ(TalvoVirtualMachine::createProgram("LEVEL", nullptr, error), nullptr);
    EXPECT_STREQ(error, "Program already loaded");
    ASSERT_NE(TalvoVirtualMachine::createProgram("b", "level", error), nullptr);
    ASSERT_NE(TalvoVirtualMachine::createProgram("c", nullptr, error), nullptr);
    // The longest name allowed, to show that 31 characters are kept whole and not cut.
    const std::string longest(31, 'd');
    TalvoProgram* const d = TalvoVirtualMachine::createProgram(longest.c_str(), nullptr, error);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(d->name), longest);
    // The built-in program counts towards the limit: _native, Level, b, c and the 31-letter name
    // make five.
    EXPECT_EQ(TalvoVirtualMachine::createProgram("e", nullptr, error), nullptr);
    EXPECT_STREQ(error, "Max number of programs (5) reached");
    // Indices follow the order of creation from _native at 0, so Level is 1, b is 2 and c is 3.
    EXPECT_EQ(TalvoVirtualMachine::findProgramByName("C"), 3);
    EXPECT_FALSE(TalvoVirtualMachine::unloadProgramByName("e"));
}

// Filled by recordDestroyed in the order the destructors run. It outlives a single test, so a test
// using it clears it first.
std::vector<u32> gDestroyedAddresses;

// Native function called by the machine, with its arguments in the frame. The first 4 bytes are
// the address of the object destroyed, copied out with memcpy so that the frame needs no
// particular type or alignment.
void recordDestroyed(void* frame)
{
    u32 address;
    memcpy(&address, frame, sizeof address);
    gDestroyedAddresses.push_back(address);
}

// A program whose initialisation registers a static destructor on its data segment, so the order
// of unloading shows in the order of destruction.
std::string staticOwner(const char* name)
{
    // The registered object is the first word of the program's data, so the address passed to the
    // destructor tells which program was unloaded.
    return std::string(".program ") + name + "\n.data 4\n.init init\ninit:\n ctr [data+0], _, #N\"void recordDestroyed(int)\"\n ret\n";
}

TEST_F(TalvoLoaderTest, UnloadingAParentUnloadsItsChildrenFirst)
{
    // Has to be exported before the listings are loaded, because they link to it by name. The
    // listing refers to it as "(int)", without the parameter name given here. It also comes before
    // the export count is taken, so that count can be compared after unloading.
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void recordDestroyed(int address)", recordDestroyed);
    gDestroyedAddresses.clear();
    const int nativeExports = TalvoVirtualMachine::exportCount;
    // The tree is a with children b and d, and c below b.
    TalvoProgram* a = loadListing("a", staticOwner("a"));
    TalvoProgram* b = loadListing("b", staticOwner("b"), nullptr, "a");
    TalvoProgram* c = loadListing("c", staticOwner("c"), nullptr, "b");
    TalvoProgram* d = loadListing("d", staticOwner("d"), nullptr, "a");
    ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr && d != nullptr);
    // The addresses are collected while the programs are still loaded. The order is the reverse of
    // loading: d, then c before its parent b, and a last.
    const u32 addresses[] = {toAddress32(dataOf(d)), toAddress32(dataOf(c)), toAddress32(dataOf(b)),
                             toAddress32(dataOf(a))};
    EXPECT_TRUE(TalvoVirtualMachine::unloadProgramByName("A"));
    EXPECT_EQ(gDestroyedAddresses, std::vector<u32>(addresses, addresses + 4));
    EXPECT_EQ(TalvoVirtualMachine::programCount, 1);
    EXPECT_EQ(TalvoVirtualMachine::exportCount, nativeExports);
}

TEST_F(TalvoLoaderTest, ProgramsLoadedAfterAnUnloadKeepTheirExportsApart)
{
    TalvoProgram* a = loadListing("a", ".program a\n.init init\ninit:\n ret\n");
    TalvoProgram* b = loadListing("b", ".program b\n.init init\ninit:\n ret\n");
    ASSERT_TRUE(a != nullptr && b != nullptr);
    // Leaves a gap below b, which holds index 2. Two programs then remain, so an index taken from
    // the program count would be 2 again and collide with b.
    TalvoVirtualMachine::unloadProgramByName("a");
    TalvoProgram* c = loadListing("c", ".program c\n.init init\ninit:\n ret\n");
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->index, b->index);
    // Exports are marked with the index of their program, so if c shared b's index, b's exports
    // could not be told from c's here. The lookup below checks that b's are still present.
    TalvoVirtualMachine::unloadProgramByName("c");
    EXPECT_NE(TalvoVirtualMachine::findExport("void __b_init()"), nullptr);
}

TEST_F(TalvoLoaderTest, UnloadingReleasesStringsCodeAndData)
{
    // The counts are taken before loading and compared as differences, since the built-in program
    // or other strings may already hold blocks.
    const CRemoteHeap& pool = String::getFastHeap();
    const int poolBlocks = pool.getUsedBlocks();
    const int codeBlocks = TalvoVirtualMachine::vmCodeHeap->getUsedBlocks();
    const int dataBlocks = TalvoVirtualMachine::vmDataHeap->getUsedBlocks();
    // The two strings take slots 0 and 4, leaving the last 4 of the 12 bytes for a variable.
    // Initialisation copies "two" into it.
    TalvoProgram* program = loadListing("t", ".program t\n.string \"one\"\n.string \"two\"\n.data 12\n.init init\n"
                                             "init:\n movs [data+8], [data+4]\n ret\n");
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(String::getFastRefCount(talvoStringText(static_cast<u32>(readInt(program, 4)))), 2);
    // The copy shares the text of "two" and only raises its count to 2, so three slots use two
    // pool blocks.
    EXPECT_EQ(pool.getUsedBlocks(), poolBlocks + 2);
    TalvoVirtualMachine::unloadAllUserPrograms();
    // The copy in slot 8 is not a constant, so one reference stays with it.
    EXPECT_EQ(pool.getUsedBlocks(), poolBlocks + 1);
    EXPECT_EQ(TalvoVirtualMachine::vmCodeHeap->getUsedBlocks(), codeBlocks);
    EXPECT_EQ(TalvoVirtualMachine::vmDataHeap->getUsedBlocks(), dataBlocks);
}

TEST_F(TalvoLoaderTest, LoadsByNameFromTheWorldFolder)
{
    TempDiscFolder disc;
    // Clears any hooks already set, so that files are looked up only through the local one added
    // next, in the temporary folder.
    resetGetFileInfoHooks();
    addGetFileInfoHook(getLocalFileInfo);
    disc.write("world/level.talvo", assemble(".program level\n.data 4\n.init init\ninit:\n mov [data+0], #5\n ret\n"));
    DynamicString error;
    // Creating a program only enters it in the table; the file is looked for when load is called.
    // That is why "missing" below is created without complaint and fails later.
    TalvoProgram* program = TalvoVirtualMachine::createProgram("level", nullptr, error);
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->load(error)) << static_cast<const char*>(error);
    EXPECT_EQ(readInt(program, 0), 5);
    TalvoProgram* missing = TalvoVirtualMachine::createProgram("missing", nullptr, error);
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->load(error));
    EXPECT_STREQ(error, "Can't open 'missing.talvo'");
    // The hooks are global and would otherwise still be in force for the tests that follow.
    resetGetFileInfoHooks();
}

}  // namespace

// The listing assembler of tools/: what it refuses, and the object text it writes.
#include "tools/lib/talvo_asm/talvo_assembler.h"

#include "tests/script/talvo_test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(TalvoAssemblerTest, RefusalsNameTheLine)
{
    const struct {
        std::string listing;
        std::string error;
    } cases[] = {
        {".program t\n\n frob [8]\n", "line 3: unknown mnemonic 'frob'"},
        {" jmp nowhere\n", "line 1: unknown label 'nowhere'"},
        {".string \"a//b\"\n", "line 1: an object file cannot hold \"//\" in a string"},
        {" mov [8], [data+4]\n", "line 1: 'data' needs a .program name"},
        {" mov [70000], one\n mov [8], #1, #2, #3\n", "line 2: at most three operands"},
        {".data 4\n.string \"a\"\n.string \"b\"\n", "the data segment is smaller than its string constants"},
        {"a:\na:\n", "line 2: label 'a' defined twice"},
        // What the game refuses as it loads or links the program.
        {".program t\n.data 51193\n",
         "line 2: the data segment of 51193 bytes is more than the script machine holds for a program (51192 bytes, "
         "which the programs loaded with it share), and the game would refuse the program (\"Can't allocate 51193 "
         "bytes from VM data heap\"): make it smaller"},
        {".export C \"void f()\" 2\n ret\n",
         "line 1: the code export \"void f()\" at 2 lies outside the program's 1 words of code, and the game would "
         "refuse the program: export a label or an address of the code"},
        {".data 8\n.export D \"int x\" 12\n",
         "line 2: the data export \"int x\" at C is no word of the program's 8 bytes of data, and the game would "
         "refuse the program: export an offset in the data that is a multiple of 4"},
        {".data 8\n.export D \"int x\" 2\n",
         "line 2: the data export \"int x\" at 2 is no word of the program's 8 bytes of data, and the game would "
         "refuse the program: export an offset in the data that is a multiple of 4"},
        {"\n mov [8], #D\"int x\"/16\n",
         "line 2: #D\"int x\"/16: the address of data never fits the 16 bits the game patches, and it would refuse "
         "the program (\"16-bit fixup overflow\"): drop the /16"},
        {" call #N\"void idle()\"/16, _, _\n",
         "line 1: #N\"void idle()\"/16: the address of a native function never fits the 16 bits the game patches, and "
         "it would refuse the program (\"16-bit fixup overflow\"): drop the /16"},
        {" mov [8], #I\"E V\"-32767/16\n",
         "line 1: #I\"E V\"-32767/16: the game holds a 16-bit fixup's offset only from -32766 to 32766, and would "
         "refuse the program (\"16-bit fixup overflow\"): drop the /16"},
        {" mov [8], #I\"E V\"+32767/16\n",
         "line 1: #I\"E V\"+32767/16: the game holds a 16-bit fixup's offset only from -32766 to 32766, and would "
         "refuse the program (\"16-bit fixup overflow\"): drop the /16"},
        {"\n.string \"" + std::string(507, 'x') + "\"\n",
         "line 2: the string takes 511 characters on its line of the object file, and the game reads lines of at most "
         "510 (it would refuse the program: \"Corrupt reading STRING\"): shorten it, or split it into strings the "
         "script joins"},
        // An operand placed in the program's data reaches past it into the next program's, which the game
        // would read or overwrite in silence (a vector move takes 12 bytes).
        {".program t\n.data 4\n mov [data+8], one\n",
         "line 3: [data+8] takes 4 bytes at offset 8 of the program's data, which holds 4 bytes (.data on line 2): "
         "the instruction would reach another program's data; make .data larger or correct the offset"},
        {".program t\n.data 16\n movv [8], [data+8]\n",
         "line 3: [data+8] takes 12 bytes at offset 8 of the program's data, which holds 16 bytes (.data on line 2): "
         "the instruction would reach another program's data; make .data larger or correct the offset"},
        {".program t\n.data 8\n.export D \"int x\" 4\n addi [D\"int x\"+4], one, one\n",
         "line 4: [D\"int x\"+4] takes 4 bytes at offset 8 of the program's data, which holds 8 bytes (.data on line "
         "2): the instruction would reach another program's data; make .data larger or correct the offset"},
        {".program t\n.string \"a\"\n mov [8], [data+-4]\n",
         "line 3: [data+-4] takes 4 bytes at offset -4 of the program's data, which holds 4 bytes: the instruction "
         "would reach another program's data; make .data larger or correct the offset"},
        // The game matches symbols in any case and refuses a program that exports one twice.
        {".program t\n.init a\n.export C \"void __T_INIT()\" a\na:\n",
         "line 3: \"void __T_INIT()\" is exported twice (first on line 2): the game refuses a program that exports a "
         "symbol twice"},
    };
    for (const auto& entry : cases) {
        std::string object;
        std::string error;
        EXPECT_FALSE(assembleTalvo(entry.listing, object, error)) << entry.listing.substr(0, 80);
        EXPECT_EQ(error, entry.error) << entry.listing.substr(0, 80);
    }
}

class TalvoAssemblerLimits : public talvo_test::TalvoTest {};

// The most the assembler takes of what the game refuses past a limit is what the game loads: the data the
// script machine holds for a program, a string that fills the game's line, exports just past the end of
// the code and of the data, and 16-bit fixup offsets of 32766 either way.
TEST_F(TalvoAssemblerLimits, TheMostItTakesTheGameLoads)
{
    TalvoVirtualMachine::exportEnumValue("E", "V", 0);
    const std::string listing = ".program t\n.data 51192\n.string \"" + std::string(506, 'x') +
                                "\"\n.init init\n.export C \"void end()\" end\n.export D \"int last\" 51192\n"
                                "init: mov [8], #I\"E V\"+32766/16\n mov [8], #I\"E V\"-32766/16\n"
                                " mov [data+51188], one\n movv [data+51180], _\n mov [D\"int last\"+-4], one\n ret\nend:\n";
    TalvoProgram* const program = loadListing("t", listing);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(readString(program, 0), std::string(506, 'x'));
}

TEST(TalvoAssemblerTest, WritesTheObjectFileFormat)
{
    const char* listing = ".program t ; the name\n"
                          ".string \"say \\\"hi\\\"\\n\"\n"
                          ".data 8\n"
                          ".assume S \"sizeof(Vector)\" 12\n"
                          ".init start\n"
                          "start: mov [data+4], #-2\n"
                          " call #N\"void idle()\", _, _\n"
                          " bnei start, [[8]+4], [70000]\n"
                          " ret\n";
    std::string object;
    std::string error;
    ASSERT_TRUE(assembleTalvo(listing, object, error)) << error;
    EXPECT_EQ(object, "1\n8\n14\n"
                      "BEGIN STRINGS\n0 \"say \\\"hi\\\"\\n\"\nEND STRINGS\n"
                      "BEGIN ASSUMPTIONS\nS \"sizeof(Vector)\" 12\nEND ASSUMPTIONS\n"
                      "BEGIN EXPORTS\nC 0 \"void __t_init()\"\nEND EXPORTS\n"
                      "BEGIN CODE\n"
                      "0 : 0A86 0000 0004 FFFE\n"
                      "4 : 023D 0000 0000\n"
                      "7 : DD2A FFF9 0008 0004 0001 1170\n"
                      "D : 0000\n"
                      "END CODE\n"
                      "BEGIN FIXUPS\nD \"__t_data\"\n@1\nN \"void idle()\"\n@5\nEND FIXUPS\n"
                      "END PROGRAM\n");
}

// What the checks that need the game and the other files learn of a listing: its links with their lines,
// and the string constants that reach a native's string arguments (only those moved into the call's
// frame since the last label or call).
TEST(TalvoAssemblerTest, TellsItsLinksAndTheTextsItHandsToNatives)
{
    const char* listing = ".program t\n"
                          ".string \"art/swf/Results.swf\"\n"
                          ".string \"results\"\n"
                          ".assume S \"sizeof(Vector)\" 12\n"
                          ".init start\n"
                          "start: mov [12], [data+4]\n"
                          " mov [8], [data+0]\n"
                          " call #N\"void ActionScript_DefineMovie(string,string,bool)\", _, #8\n"
                          " mov [16], [data+0]\n"
                          " mov [20], [data+4]\n"
                          " call #N\"int f{@CActor}(vector,string,string)\", _, #0\n"
                          " mov [8], [data+0]\n"
                          "later: call #N\"void cacheEffect(string)\", _, #8\n"
                          " call #C\"void start()\", #8, _\n"
                          " ret\n";
    STalvoAssembly assembly;
    std::string error;
    ASSERT_TRUE(assembleTalvo(listing, assembly, error)) << error;
    const STalvoListingFacts& facts = assembly.facts;
    EXPECT_EQ(facts.programName, "t");
    ASSERT_EQ(facts.exports.size(), 1u);
    EXPECT_EQ(facts.exports[0].name, "void __t_init()");
    EXPECT_EQ(facts.exports[0].line, 5);
    ASSERT_EQ(facts.assumptions.size(), 1u);
    EXPECT_EQ(facts.assumptions[0].value, 12);
    std::vector<std::string> references;
    for (const STalvoSymbol& symbol : facts.references) {
        references.push_back(std::string(1, symbol.kind) + " " + symbol.name + " " + std::to_string(symbol.line));
    }
    EXPECT_EQ(references, (std::vector<std::string>{"N void ActionScript_DefineMovie(string,string,bool) 8",
                                                     "N int f{@CActor}(vector,string,string) 11",
                                                     "N void cacheEffect(string) 13", "C void start() 14"}));
    std::vector<std::string> arguments;
    for (const STalvoStringArgument& argument : facts.stringArguments) {
        arguments.push_back(argument.function.substr(5, 3) + " " + std::to_string(argument.argument) + " " +
                            argument.text + " " + std::to_string(argument.line) + " [data+" +
                            std::to_string(argument.dataOffset) + "] " + std::to_string(argument.stringLine));
    }
    // The member's result and object come first: its vector at 8 (over the text moved to 16), its strings
    // at 20 and 24.
    EXPECT_EQ(arguments, (std::vector<std::string>{"Act 0 art/swf/Results.swf 8 [data+0] 2", "Act 1 results 8 [data+4] 3",
                                                    "{@C 1 results 11 [data+4] 3"}));
    // No note of a listing unless one is named: the object file is the same as before.
    EXPECT_EQ(assembly.objectFile.find("//"), std::string::npos);
    assembly.listingName = "world/t.tasm";
    ASSERT_TRUE(assembleTalvo(listing, assembly, error)) << error;
    EXPECT_EQ(assembly.objectFile.rfind("// assembled from world/t.tasm\n1\n", 0), 0u) << assembly.objectFile;
    EXPECT_NE(assembly.objectFile.find("\nS \"sizeof(Vector)\" 12 // line 4\n"), std::string::npos);
    EXPECT_NE(assembly.objectFile.find("\nC \"void start()\" // line 14\n@"), std::string::npos);
    // Each instruction notes its line too, for a stop in play to name it.
    const size_t code = assembly.objectFile.find("BEGIN CODE\n") + 11;
    EXPECT_EQ(assembly.objectFile.substr(code, assembly.objectFile.find('\n', code) - code),
              "0 : 1586 000C 0000 0004 // line 6");
}

}  // namespace

// The listing assembler of tools/: what it refuses, and the object text it writes.
#include "tools/lib/talvo_asm/talvo_assembler.h"

#include <gtest/gtest.h>

namespace {

TEST(TalvoAssemblerTest, RefusalsNameTheLine)
{
    const struct {
        const char* listing;
        const char* error;
    } cases[] = {
        {".program t\n\n frob [8]\n", "line 3: unknown mnemonic 'frob'"},
        {" jmp nowhere\n", "line 1: unknown label 'nowhere'"},
        {".string \"a//b\"\n", "line 1: an object file cannot hold \"//\" in a string"},
        {" mov [8], [data+4]\n", "line 1: 'data' needs a .program name"},
        {" mov [70000], one\n mov [8], #1, #2, #3\n", "line 2: at most three operands"},
        {".data 4\n.string \"a\"\n.string \"b\"\n", "the data segment is smaller than its string constants"},
        {"a:\na:\n", "line 2: label 'a' defined twice"},
    };
    for (const auto& entry : cases) {
        std::string object;
        std::string error;
        EXPECT_FALSE(assembleTalvo(entry.listing, object, error)) << entry.listing;
        EXPECT_EQ(error, entry.error) << entry.listing;
    }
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

}  // namespace

// The instruction set: opcode semantics, operand modes, calls and their failures.
#include "tests/script/talvo_test_support.h"

#include "entity/entity.h"
#include "foundation/memory/remote_heap.h"
#include "script/talvo/talvo_decoded.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <pthread.h>

namespace {

using talvo_test::TalvoTest;

// Loads short assembly sources as programs, runs their main function on the virtual machine and
// checks the words left in the data area, the result code and the error text. A usual test writes
// operands into the data area after loading, runs, reads back and unloads before the next program
// is loaded. Some string tests skip the script and call the concatenation and release functions
// directly. Threads, exports, the string pool and the dispatch and limit switches are static state
// shared between tests, so changed switches are set back and pool blocks are counted before and
// after.
u32 bits(float value)
{
    u32 result;
    memcpy(&result, &value, sizeof result);
    return result;
}

// The overload lets the case tables mix integers and floats as raw words: bits(1) picks this one,
// bits(1.5f) the one that copies the float's bit pattern.
u32 bits(s32 value)
{
    return static_cast<u32>(value);
}

// A quiet NaN in IEEE single format, given as raw bits so that it reaches the script unchanged.
const u32 kNaN = 0x7FC00000u;

// What one run left behind: its result code, the destination word as raw bits and the error text.
struct SOutcome {
    int result;
    u32 value;
    std::string error;
};

class TalvoInstructionTest : public TalvoTest {
protected:
    // Runs "OP [data+8], [data+0], [data+4]" (two operands for a unary operation) once.
    SOutcome runOperation(const char* mnemonic, u32 a, u32 b, bool unary = false)
    {
        // The destination comes first in the operand order, so the result lands at offset 8 and
        // the sources are read from 0 and 4.
        SOutcome outcome{};
        TalvoProgram* program = loadMain(std::string(" ") + mnemonic + " [data+8], [data+0]" +
                                         (unary ? "" : ", [data+4]") + "\n ret\n");
        if (program == nullptr) {
            // Not a result that the cases expect, so a source that fails to load shows up as a
            // mismatch.
            outcome.result = -100;
            return outcome;
        }
        writeInt(program, 0, static_cast<s32>(a));
        writeInt(program, 4, static_cast<s32>(b));
        // Marks the destination, so that a failing instruction can be shown to have written
        // nothing.
        writeInt(program, 8, 0x5A5A5A5A);
        outcome.result = runMain(program, &outcome.error);
        // The data area belongs to the program, so the result is read before unloading.
        outcome.value = static_cast<u32>(readInt(program, 8));
        TalvoVirtualMachine::unloadAllUserPrograms();
        return outcome;
    }
};

// Integer arithmetic wraps at 32 bits: INT_MAX + 1 gives INT_MIN, and 0x10001 squared is
// 0x100020001, of which 0x20001 remains. Division truncates toward zero, so -7 / 2 is -3. INT_MIN
// divided by -1 must wrap back to INT_MIN with remainder 0, although the plain C++ expression
// overflows.
TEST_F(TalvoInstructionTest, ScalarOperations)
{
    // A negative remainder is moved up by the divisor: -1 % 3 is -1 in C++, and adding 3 gives 2.
    // A positive one stays as it is, even with a negative divisor, so 7 and -3 give 1. The float
    // form does the same: -1 and 3 give 2.
    const struct {
        const char* mnemonic;
        u32 a;
        u32 b;
        // Boolean comparisons look at the low byte and then at truth alone: 256 counts as false
        // and equals 0, while 2 and 1 are both true and so equal. 0x1FF has the low byte 0xFF and
        // counts as true. With a NaN, each ordering or equality test gives 0 and snef gives 1,
        // while 0.0 and -0.0 are equal.
        u32 expected;
    } cases[] = {
        {"addi", bits(INT_MAX), bits(1), bits(INT_MIN)},
        {"subi", bits(INT_MIN), bits(1), bits(INT_MAX)},
        {"muli", bits(0x10001), bits(0x10001), bits(0x20001)},
        {"divi", bits(-7), bits(2), bits(-3)},
        {"divi", bits(INT_MIN), bits(-1), bits(INT_MIN)},
        {"modi", bits(-1), bits(3), bits(2)},
        {"modi", bits(-3), bits(3), bits(0)},
        {"modi", bits(7), bits(-3), bits(1)},
        {"modi", bits(7), bits(3), bits(1)},
        {"modi", bits(INT_MIN), bits(-1), bits(0)},
        {"addf", bits(1.5f), bits(2.25f), bits(3.75f)},
        {"subf", bits(1.5f), bits(2.25f), bits(-0.75f)},
        {"mulf", bits(1.5f), bits(-2.0f), bits(-3.0f)},
        {"divf", bits(1.0f), bits(4.0f), bits(0.25f)},
        {"modf", bits(-1.0f), bits(3.0f), bits(2.0f)},
        {"modf", bits(5.5f), bits(2.0f), bits(1.5f)},
        {"slti", bits(-2), bits(1), 1},
        {"slti", bits(1), bits(1), 0},
        {"slei", bits(1), bits(1), 1},
        {"seqi", bits(5), bits(5), 1},
        {"snei", bits(5), bits(5), 0},
        {"sltf", kNaN, bits(1.0f), 0},
        {"sltf", bits(1.0f), kNaN, 0},
        {"slef", kNaN, kNaN, 0},
        {"seqf", kNaN, kNaN, 0},
        {"snef", kNaN, kNaN, 1},
        {"seqf", bits(0.0f), bits(-0.0f), 1},
        {"sltf", bits(-1.0f), bits(1.0f), 1},
        {"seqb", 256, 0, 1},
        {"seqb", 2, 1, 1},
        {"sneb", 256, 1, 1},
        {"sneb", 0x1FF, 1, 0},
    };
    for (const auto& entry : cases) {
        const SOutcome outcome = runOperation(entry.mnemonic, entry.a, entry.b);
        EXPECT_EQ(outcome.result, 1) << entry.mnemonic << " " << outcome.error;
        // Compares raw bits, so a float result has to match exactly. The chosen operands have
        // exact binary results.
        EXPECT_EQ(outcome.value, entry.expected) << entry.mnemonic << " " << entry.a << " " << entry.b;
    }
}

// Converting to an integer rounds down instead of toward zero: -0.5 gives -1 and 2.9 gives 2.
// Values out of range stop at the nearest limit, 1e20 at INT_MAX and -1e20 at INT_MIN, and a NaN
// gives INT_MIN. mov copies the bits without reading them as a number.
TEST_F(TalvoInstructionTest, Conversions)
{
    const struct {
        const char* mnemonic;
        u32 a;
        u32 expected;
    } cases[] = {
        {"ftoi", bits(-0.5f), bits(-1)},
        {"ftoi", bits(2.9f), bits(2)},
        {"ftoi", bits(-3.0f), bits(-3)},
        {"ftoi", kNaN, bits(INT_MIN)},
        {"ftoi", bits(1e20f), bits(INT_MAX)},
        {"ftoi", bits(-1e20f), bits(INT_MIN)},
        {"itof", bits(-7), bits(-7.0f)},
        {"mov", 0xDEADBEEF, 0xDEADBEEF},
    };
    for (const auto& entry : cases) {
        const SOutcome outcome = runOperation(entry.mnemonic, entry.a, 0, true);
        EXPECT_EQ(outcome.result, 1) << entry.mnemonic << " " << outcome.error;
        EXPECT_EQ(outcome.value, entry.expected) << entry.mnemonic << " " << entry.a;
    }
}

// Float division fails too, for 0.0 as well as -0.0, where IEEE arithmetic would go on with an
// infinity.
TEST_F(TalvoInstructionTest, DivisionByZeroFailsAndLeavesThePcOnTheInstruction)
{
    const struct {
        const char* mnemonic;
        u32 a;
        u32 b;
    } cases[] = {
        {"divi", bits(1), 0},
        {"modi", bits(1), 0},
        {"divf", bits(1.0f), bits(0.0f)},
        {"divf", bits(1.0f), bits(-0.0f)},
        {"modf", bits(1.0f), bits(0.0f)},
    };
    for (const auto& entry : cases) {
        const SOutcome outcome = runOperation(entry.mnemonic, entry.a, entry.b);
        EXPECT_EQ(outcome.result, -4) << entry.mnemonic;
        EXPECT_EQ(outcome.error, "Divide by zero") << entry.mnemonic;
        // The marker from runOperation is still there, so the check comes before the store.
        EXPECT_EQ(outcome.value, 0x5A5A5A5Au) << entry.mnemonic;
    }
    // The leading mov keeps the failing instruction away from the start of the code. It takes up 3
    // code positions, so a pc left on the divi is codeStart + 3, and a pc still at the start or
    // already past the divi would show.
    TalvoProgram* program = loadMain(" mov [8], one\n divi [data+0], one, _\n ret\n");
    ASSERT_NE(program, nullptr);
    const int slot = start("void main()", program);
    EXPECT_EQ(runSlot(slot), -4);
    EXPECT_EQ(TalvoVirtualMachine::threadList[slot].pc, program->codeStart + 3);
}

TEST_F(TalvoInstructionTest, VectorOperations)
{
    // v1 at 0, v2 at 12, result at 24, scalar at 36, flag at 40.
    const std::string body = " addv [data+24], [data+0], [data+12]\n movv [data+44], [data+24]\n"
                             " subv [data+56], [data+0], [data+12]\n scalev [data+68], [data+0], [data+36]\n"
                             " divv [data+80], [data+0], [data+36]\n dot [data+92], [data+0], [data+12]\n"
                             " seqv [data+96], [data+0], [data+0]\n snev [data+100], [data+0], [data+12]\n ret\n";
    // The highest offset used is the flag word at 100, so 104 bytes hold everything.
    TalvoProgram* program = loadMain(body, 104);
    ASSERT_NE(program, nullptr);
    const float v1[3] = {1.0f, 2.0f, 3.0f};
    const float v2[3] = {4.0f, -5.0f, 0.5f};
    memcpy(dataOf(program), v1, 12);
    memcpy(dataOf(program) + 12, v2, 12);
    writeFloat(program, 36, 2.0f);
    EXPECT_EQ(runMain(program), 1);
    // In the order of the offsets below: the sum, its copy by movv, the difference, the product
    // with 2 and the quotient by 2. The first component runs 1+4=5, 5, 1-4=-3, 1*2=2 and 1/2=0.5.
    const float expected[][3] = {{5.0f, -3.0f, 3.5f}, {5.0f, -3.0f, 3.5f}, {-3.0f, 7.0f, 2.5f},
                                 {2.0f, 4.0f, 6.0f},  {0.5f, 1.0f, 1.5f}};
    const int offsets[] = {24, 44, 56, 68, 80};
    for (int i = 0; i < 5; ++i) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_FLOAT_EQ(readFloat(program, offsets[i] + 4 * c), expected[i][c]) << offsets[i] << " " << c;
        }
    }
    // The products are summed to -4.5.
    EXPECT_FLOAT_EQ(readFloat(program, 92), 4.0f - 10.0f + 1.5f);
    EXPECT_EQ(readInt(program, 96), 1);
    EXPECT_EQ(readInt(program, 100), 1);
    // The same program runs again: both vectors are still in its data area, and the zeroed scalar
    // makes divv fail as the scalar divisions do.
    writeFloat(program, 36, 0.0f);
    std::string error;
    EXPECT_EQ(runMain(program, &error), -4);
    EXPECT_EQ(error, "Divide by zero");
}

TEST_F(TalvoInstructionTest, StringOperations)
{
    // Constants "abc" (0) and "ABC" (4); variables from 8.
    const std::string body = " ctrs [data+8]\n ctrs [data+12]\n ctrs [data+16]\n ctrs [data+20]\n ctrs [data+24]\n"
                             " ctrs [data+28]\n"
                             " itos [data+8], #-42\n ftos [data+12], #1.5f\n btos [data+16], #256\n"
                             " vtos [data+20], [data+40]\n cat [data+24], [data+0], [data+4]\n movs [data+28], [data+0]\n"
                             " seqs [data+32], [data+0], [data+4]\n snes [data+36], [data+0], [data+4]\n"
                             " call #N\"void idle()\", _, _\n"
                             " destroys [data+28]\n destroys [data+24]\n destroys [data+20]\n destroys [data+16]\n"
                             " destroys [data+12]\n destroys [data+8]\n ret\n";
    // The two string constants take the words at 0 and 4. The script's own slots follow up to 36,
    // and the vector fills 40 to 51, which makes 52 bytes.
    TalvoProgram* program = loadMain(body, 52, ".string \"abc\"\n.string \"ABC\"");
    ASSERT_NE(program, nullptr);
    const float vector[3] = {1.0f, -2.5f, 3.0f};
    memcpy(dataOf(program) + 40, vector, 12);
    // The call of idle() splits main over two frames. The first stops with all strings alive so
    // that they can be read, the second runs the destroys instructions.
    start("void main()", program);
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(readString(program, 8), "-42");
    EXPECT_EQ(readString(program, 12), "1.5");
    // 256 has a low byte of 0, so it reads as false here as it does in the boolean comparisons.
    EXPECT_EQ(readString(program, 16), "false");
    EXPECT_EQ(readString(program, 20), "{1, -2.5, 3}");
    EXPECT_EQ(readString(program, 24), "abcABC");
    // movs shares the text instead of copying it: both slots hold the same reference, and the
    // count is 2, one for the constant and one for slot 28.
    EXPECT_EQ(readInt(program, 28), readInt(program, 0));
    EXPECT_EQ(String::getFastRefCount(talvoStringText(static_cast<u32>(readInt(program, 0)))), 2);
    // "abc" and "ABC" compare as equal because string comparison ignores case, so snes gives 0.
    EXPECT_EQ(readInt(program, 32), 1);
    EXPECT_EQ(readInt(program, 36), 0);
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(liveThreads(), 0);
    // Destroying slot 28 gave back its reference and left the constant's own.
    EXPECT_EQ(String::getFastRefCount(talvoStringText(static_cast<u32>(readInt(program, 0)))), 1);
    EXPECT_EQ(readString(program, 24), "");
}

TEST_F(TalvoInstructionTest, ConcatenationNeverChangesASharedText)
{
    // Slot 12 shares slot 8's text when 8 is overwritten; then 12 is both source and destination.
    const std::string body = " ctrs [data+8]\n ctrs [data+12]\n"
                             " cat [data+8], [data+0], [data+4]\n movs [data+12], [data+8]\n"
                             " cat [data+8], [data+4], [data+0]\n cat [data+12], [data+12], [data+0]\n"
                             " ret\n";
    TalvoProgram* program = loadMain(body, 16, ".string \"abc\"\n.string \"ABC\"");
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(runMain(program), 1);
    // The first join gives "abcABC", which slot 12 shares. The second writes "ABCabc" to slot 8
    // and must do so in another block, or slot 12 would change with it. The third then appends
    // "abc" to the text slot 12 still has. Writing into the shared block would show up as a wrong
    // start in slot 12.
    EXPECT_EQ(readString(program, 8), "ABCabc");
    EXPECT_EQ(readString(program, 12), "abcABCabc");
}

TEST_F(TalvoInstructionTest, ConcatenationJoinsTextsOfEveryLengthIntoEachKindOfBlock)
{
    // Lengths either side of each width the joins copy by, into a slot holding nothing (a new
    // block), one whose own text is long enough (rewritten where it is) and one whose text is shared
    // while a let-go block is kept (the kept block).
    const int lengths[] = {0, 1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100};
    // Gives count letters from first onward, starting over after 26. Heads are lower case and
    // tails upper case, so a byte copied from the wrong place or side shows in the comparison.
    const auto letters = [](char first, int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += static_cast<char>(first + i % 26);
        }
        return text;
    };
    // Taken before the texts are made, so a reference lost or released twice in any round shows at
    // the end.
    const int poolBlocks = String::getFastHeap().getUsedBlocks();
    for (const int h : lengths) {
        for (const int t : lengths) {
            const std::string head = letters('a', h);
            const std::string tail = letters('A', t);
            const std::string joined = head + tail;
            const u32 headText = talvoNewString(head.c_str());
            const u32 tailText = talvoNewString(tail.c_str());
            // Zero is a slot without a text, so there is no old block to write into or release.
            u32 fresh = 0;
            talvoConcatenateStrings(&fresh, headText, tailText);
            // Three characters longer than the result, so its block has room. The dots would show
            // behind the joined text if its end were not written.
            u32 owned = talvoNewString(std::string(joined.size() + 3, '.').c_str());
            const u32 ownedBlock = owned;
            talvoConcatenateStrings(&owned, headText, tailText);
            // Lets go of a text as long as the result, which leaves a block of fitting size kept
            // for the next join.
            talvoReleaseStringRecycled(talvoNewString(std::string(joined.size(), '-').c_str()));
            const u32 shared = talvoNewString("shared");
            // The text now has two references, one for shared and one for the slot sharing. The
            // join gives up the slot's reference and must leave the text itself alone.
            talvoAddStringReference(shared);
            u32 sharing = shared;
            talvoConcatenateStrings(&sharing, headText, tailText);
            const std::string context = std::to_string(h) + " + " + std::to_string(t);
            EXPECT_EQ(talvoStringText(fresh), joined) << context;
            EXPECT_EQ(talvoStringText(owned), joined) << context;
            // An unshared text with enough room is rewritten in place, so the slot keeps its
            // block.
            EXPECT_EQ(owned, ownedBlock) << context;
            EXPECT_EQ(talvoStringText(sharing), joined) << context;
            EXPECT_STREQ(talvoStringText(shared), "shared") << context;
            EXPECT_STREQ(talvoStringText(headText), head.c_str()) << context;
            EXPECT_STREQ(talvoStringText(tailText), tail.c_str()) << context;
            // Each of the six holds one reference by now, as the join has swapped the slot's
            // reference to "shared" for one to its own result.
            for (const u32 text : {headText, tailText, fresh, owned, sharing, shared}) {
                talvoReleaseString(text);
            }
            // Gives up a block that is still kept, so that the next round starts without one and
            // the final count of used blocks comes out even.
            talvoEndStringRecycling();
        }
    }
    EXPECT_EQ(String::getFastHeap().getUsedBlocks(), poolBlocks);
}

// A slot's own text joined with the empty text fits where it is, so it is rewritten in place from
// what it was, whichever side it stands on.
TEST_F(TalvoInstructionTest, AnOwnedTextJoinedWithTheEmptyTextStaysWhereItIs)
{
    // The loop does not release this text, as it took no reference to it.
    const u32 empty = talvoEmptyString();
    for (const bool slotFirst : {true, false}) {
        u32 slot = talvoNewString("simmer");
        const u32 block = slot;
        // The slot's block is source and destination at once. With the empty text in front the
        // same bytes arrive as the second part, so the join has to cope with reading from the
        // block it writes to in either order.
        talvoConcatenateStrings(&slot, slotFirst ? slot : empty, slotFirst ? empty : slot);
        EXPECT_EQ(slot, block) << slotFirst;
        EXPECT_STREQ(talvoStringText(slot), "simmer") << slotFirst;
        talvoReleaseString(slot);
        talvoEndStringRecycling();
    }
}

TEST_F(TalvoInstructionTest, ATextLetGoOfIsBuiltOnAgainAndTheRunLeavesOnlyHeldTexts)
{
    // Slot 8's first text, shared with 12, is let go of by both; the next, shorter result is built in
    // its block, and a longer one after it in a new block. The last text let go of is not held by
    // anything once the run is over.
    const std::string body = " ctrs [data+8]\n ctrs [data+12]\n ctrs [data+16]\n"
                             " cat [data+8], [data+0], [data+4]\n movs [data+12], [data+8]\n"
                             " cat [data+8], [data+4], [data+0]\n movs [data+12], [data+16]\n"
                             " cat [data+16], [data+0], [data+0]\n cat [data+12], [data+16], [data+4]\n"
                             " movs [data+8], [data+16]\n ret\n";
    // Two constant words and three slots make 20 bytes. The first join gives "abcABCDEFGH" with 11
    // letters. Its block is let go of once slot 12 takes the empty text, and then has room for the
    // 6 letters of "abcabc". The 14 letters of "abcabcABCDEFGH" need a new block.
    TalvoProgram* program = loadMain(body, 20, ".string \"abc\"\n.string \"ABCDEFGH\"");
    ASSERT_NE(program, nullptr);
    // Counted after loading, so the blocks of the constants are already included.
    const int poolBlocks = String::getFastHeap().getUsedBlocks();
    EXPECT_EQ(runMain(program), 1);
    EXPECT_EQ(readString(program, 8), "abcabc");
    EXPECT_EQ(readString(program, 12), "abcabcABCDEFGH");
    // The closing movs made slot 8 share the text of slot 16.
    EXPECT_EQ(readInt(program, 16), readInt(program, 8));
    // Two texts are left: "abcabc", held by slots 8 and 16, and the longer one, held by slot 12.
    // The old text of slot 8, let go of by the last movs, must be gone from the pool although
    // nothing was joined after it.
    EXPECT_EQ(String::getFastHeap().getUsedBlocks(), poolBlocks + 2);
    EXPECT_EQ(String::getFastRefCount(talvoStringText(static_cast<u32>(readInt(program, 8)))), 2);
    EXPECT_EQ(String::getFastRefCount(talvoStringText(static_cast<u32>(readInt(program, 12)))), 1);
}

// The branches follow the same rules as the comparisons that store a flag: a NaN lets none but
// bnef branch, and the boolean forms look at the low byte, so 1 and 257 count as equal.
TEST_F(TalvoInstructionTest, BranchesTakeTheirTestAndEqualConstantsAlwaysBranch)
{
    const struct {
        const char* mnemonic;
        u32 a;
        u32 b;
        bool taken;
    } cases[] = {
        {"blti", bits(-1), bits(0), true},   {"blti", bits(0), bits(0), false}, {"blei", bits(0), bits(0), true},
        {"bltf", kNaN, bits(1.0f), false},   {"bltf", bits(0.5f), bits(1.0f), true},
        {"blef", bits(1.0f), bits(1.0f), true}, {"beqi", bits(3), bits(3), true}, {"beqf", kNaN, kNaN, false},
        {"beqb", 256, 0, true},              {"bneb", 1, 257, false},           {"bnei", bits(3), bits(4), true},
        {"bnef", kNaN, kNaN, true},          {"beqs", 0, 0, true},
    };
    for (const auto& entry : cases) {
        // The path that falls through writes 1 and the branch target writes 2, so a run that
        // reached neither would leave a third value.
        TalvoProgram* program = loadMain(std::string(" ") + entry.mnemonic +
                                         " taken, [data+0], [data+4]\n mov [data+8], #1\n ret\n"
                                         "taken:\n mov [data+8], #2\n ret\n");
        ASSERT_NE(program, nullptr);
        writeInt(program, 0, static_cast<s32>(entry.a));
        writeInt(program, 4, static_cast<s32>(entry.b));
        EXPECT_EQ(runMain(program), 1);
        EXPECT_EQ(readInt(program, 8), entry.taken ? 2 : 1) << entry.mnemonic << " " << entry.a << " " << entry.b;
        TalvoVirtualMachine::unloadAllUserPrograms();
    }
    // Both operands are the same constant, so this branch can be settled without reading memory.
    // It and the jmp skip both stores, and the word keeps its 0.
    TalvoProgram* program = loadMain(" beqi over, _, _\n mov [data+0], #1\nover:\n jmp end\n mov [data+0], #2\nend:\n ret\n");
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(runMain(program), 1);
    EXPECT_EQ(readInt(program, 0), 0);
}

TEST_F(TalvoInstructionTest, StringComparisonsIgnoreCase)
{
    // A beqs that fails to branch returns early and leaves offset 8 at 0. A bnes that wrongly
    // branches skips the store to 12. Each of the three instructions thus has its own visible
    // trace.
    TalvoProgram* program =
        loadMain(" beqs same, [data+0], [data+4]\n ret\nsame:\n seqs [data+8], [data+0], [data+4]\n"
                 " bnes differ, [data+0], [data+4]\n mov [data+12], #1\ndiffer:\n ret\n",
                 16, ".string \"abc\"\n.string \"ABC\"");
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(runMain(program), 1);
    EXPECT_EQ(readInt(program, 8), 1);
    EXPECT_EQ(readInt(program, 12), 1);
}

// Target for the absolute operand. Its address goes into the script source as hex text, so it
// needs a fixed place while the script runs.
s32 gAbsoluteWord = 0;

TEST_F(TalvoInstructionTest, OperandModes)
{
    const std::string body = " mov [data+0], one\n"                       // mode 1
                             " mov [data+4], #-5\n"                       // mode 2, sign-extended
                             " mov [data+8], #0x12345678\n"               // mode 4
                             " mov [8], #77\n mov [data+12], [8]\n"       // mode 3
                             " mov [data+16], [8]/32\n"                   // mode 6
                             " mov [$" + hex(toAddress32(&gAbsoluteWord)) + "], #99\n"   // mode 5
                             " addr [12], [data+24]\n mov [[12]+4], #31\n" // mode 7
                             " addr [data+32], [8]\n"                     // address of a stack slot
                             " mov _, #5\n mov [data+36], _\n"            // a constant stays constant
                             " ret\n";
    TalvoProgram* program = loadMain(body, 40);
    ASSERT_NE(program, nullptr);
    // Started by hand instead of through runMain, because the slot is needed below to work out the
    // address of a stack word.
    const int slot = start("void main()", program);
    EXPECT_EQ(runSlot(slot), 1);
    EXPECT_EQ(readInt(program, 0), 1);
    EXPECT_EQ(readInt(program, 4), -5);
    EXPECT_EQ(readInt(program, 8), 0x12345678);
    EXPECT_EQ(readInt(program, 12), 77);
    // The /32 suffix picks the wide encoding, which must read the same stack word as the short
    // one.
    EXPECT_EQ(readInt(program, 16), 77);
    EXPECT_EQ(gAbsoluteWord, 99);
    // Slot 12 holds the address of data+24, and the operand adds 4 to it, so the store lands at
    // 28.
    EXPECT_EQ(readInt(program, 28), 31);
    // The frame of main begins at the base of the stack, so its slot 8 is 8 bytes into the
    // thread's stack.
    EXPECT_EQ(static_cast<u32>(readInt(program, 32)), toAddress32(TalvoVirtualMachine::threadList[slot].stack + 8));
    // The store to _ has no effect: reading it afterwards still gives 0.
    EXPECT_EQ(readInt(program, 36), 0);
}

// Read-only target: scripts may load from its address, while a store to it has to fail with an
// invalid pointer.
const u32 kConstantWord = 0x5EED;
u32 sStaticWord = 0;

// Hex digits for the $ operand form. A 32-bit address needs at most 8 of them, so 16 characters
// are enough.
std::string addressText(const void* pointer)
{
    char text[16];
    snprintf(text, sizeof text, "%X", toAddress32(pointer));
    return text;
}

// Among the operands' failures: an address a script makes up must name memory of the program it may
// touch so, its arenas, its image's statics and constants (read only) and the running thread's stack.
// Anything else once reached the host's memory and ended the process.
TEST_F(TalvoInstructionTest, OperandFailures)
{
    // Lives on the host stack of the thread that runs the script, the third kind of memory that an
    // absolute address may name.
    u32 onStack = 7;
    const std::string constant = addressText(&kConstantWord);
    const std::string statics = addressText(&sStaticWord);
    const std::string stack = addressText(&onStack);
    // The bounds cover the whole access: with 4096 bytes of stack a word at 4092 fits, one at 4094
    // would end at 4098, and a 12-byte vector at 4088 would end at 4100. For an indirect operand
    // the slot that holds the pointer is checked first, which makes [[4094]+0] a stack overflow
    // and not a bad pointer. A reserve of 4079 passes and 4080 fails, so 16 bytes stay free.
    const struct {
        std::string body;
        // -5 stands for a stack range error, -2 for a bad pointer and -7 for an unknown opcode.
        int result;
        const char* error;
    } cases[] = {
        {" mov [4092], one\n ret\n", 1, ""},
        {" mov [4094], one\n ret\n", -5, "Stack overflow in dest operand"},
        {" mov [8], [-4]\n ret\n", -5, "Stack underflow in src1 operand"},
        {" addi [8], [8], [4096]/32\n ret\n", -5, "Stack overflow in src2 operand"},
        {" movv [4088], _\n ret\n", -5, "Stack overflow in dest operand"},
        {" mov [[4094]+0], one\n ret\n", -5, "Stack overflow in dest operand"},
        {" mov [[-2]+0], one\n ret\n", -5, "Stack underflow in dest operand"},
        {" mov [12], _\n mov [8], [[12]+4]\n ret\n", -2, "Invalid pointer in src1 operand"},
        {" mov [$100], one\n ret\n", -2, "Invalid pointer in dest operand"},
        {" mov [12], _\n blti [[12]+0], _, one\n ret\n", -2, "Invalid pointer in dest operand"},
        {" invalid\n ret\n", -7, "Invalid opcode 2"},
        {" op100 _, _, _\n ret\n", -7, "Invalid opcode 100"},
        {" reserve #4079\n ret\n", 1, ""},
        {" reserve #4080\n ret\n", -5, "Stack overflow"},
        {" mov [$FFFFFF00], one\n ret\n", -2, "Invalid pointer in dest operand"},
        {" mov [8], [$FFFFFF00]\n ret\n", -2, "Invalid pointer in src1 operand"},
        {" mov [12], #0xFFFFFF00/32\n mov [[12]+0], one\n ret\n", -2, "Invalid pointer in dest operand"},
        {" mov [12], #0xFFFFFF00/32\n movv [8], [[12]+0]\n ret\n", -2, "Invalid pointer in src1 operand"},
        {" mov [$" + constant + "], one\n ret\n", -2, "Invalid pointer in dest operand"},
        // A negative frame offset passes no frame: the native reads zeros and gives no result.
        {" call #N\"int String::length{@String}()\", _, #-4\n ret\n", 1, ""},
        {" mov [data+0], [$" + constant + "]\n mov [$" + statics + "], [$" + constant + "]\n"
         " mov [$" + stack + "], [data+0]\n ret\n", 1, ""},
    };
    for (const auto& entry : cases) {
        TalvoProgram* program = loadMain(entry.body);
        ASSERT_NE(program, nullptr) << entry.body;
        std::string error;
        EXPECT_EQ(runMain(program, &error), entry.result) << entry.body;
        EXPECT_EQ(error, entry.error) << entry.body;
        TalvoVirtualMachine::unloadAllUserPrograms();
    }
    // The last case moves the constant into the static word directly and into the host stack word
    // by way of the data area, so both hold it now.
    EXPECT_EQ(sStaticWord, kConstantWord);
    EXPECT_EQ(onStack, kConstantWord);
}

// A string slot holds whatever number a script puts there: one that names no text of the string pool
// reads as "" and is neither referenced nor freed.
TEST_F(TalvoInstructionTest, AStringSlotHoldingAMadeUpNumberReadsAsEmpty)
{
    // The destination slots matter as much as the sources: movs overwrites slot 4 while it holds
    // the made-up number, which must not be released as if it were a text.
    TalvoProgram* program = loadMain(" mov [data+4], #0xFFFFFF00/32\n mov [data+8], #0x10/32\n ctrs [data+12]\n"
                                     " seqs [data+16], [data+4], [data+0]\n cat [data+12], [data+4], [data+8]\n"
                                     " seqs [data+20], [data+12], [data+0]\n movs [data+4], [data+12]\n"
                                     " destroys [data+12]\n ret\n",
                                     64);
    ASSERT_NE(program, nullptr);
    std::string error;
    ASSERT_EQ(runMain(program, &error), 1) << error;
    EXPECT_EQ(readInt(program, 16), 1) << "a made-up reference equals the empty slot";
    EXPECT_EQ(readInt(program, 20), 1) << "two made-up references join to an empty text";
    TalvoVirtualMachine::unloadAllUserPrograms();

    // The object of a method is such a number too.
    program = loadMain(" mov [8], _\n mov [12], #0xFFFFFF00/32\n call #N\"int String::length{@String}()\", _, #8\n ret\n");
    // The frame starts at 8, so its first word takes the result and the word at 12 is the object.
    // The made-up number there stops the call with -10 before a length is read.
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(runMain(program, &error), -10);
    EXPECT_EQ(error, "Script object at an invalid address");
}

TEST_F(TalvoInstructionTest, BranchToItselfRunsIntoTheInstructionLimit)
{
    // A jump with no distance at all still has to count against the instruction limit, or the run
    // would not end.
    TalvoProgram* program = loadMain("self:\n jmp self\n");
    ASSERT_NE(program, nullptr);
    std::string error;
    EXPECT_EQ(runMain(program, &error), -3);
    EXPECT_EQ(error, "Infinite loop.  (Missing idle() call?)");
}

// Reads one 4-byte word of a native's frame. Word 0 is the place for the result, so arguments
// start at index 1. memcpy avoids assuming the alignment or type of the frame.
s32 tripleArgument(const u8* frame, int index)
{
    s32 value;
    memcpy(&value, frame + 4 * index, sizeof value);
    return value;
}

// The sum is complete before word 0 is written, which is where the caller picks up the result.
void sum3Proxy(void* frame)
{
    u8* words = static_cast<u8*>(frame);
    const s32 sum = tripleArgument(words, 1) + tripleArgument(words, 2) + tripleArgument(words, 3);
    memcpy(words, &sum, sizeof sum);
}

// Starts as a non-null value, so that a null frame passed to the native can be told from a call
// that did not happen.
void* gLastFrame = reinterpret_cast<void*>(1);

void frameProxy(void* frame)
{
    gLastFrame = frame;
}

// Word 1 is the object of the method. For a null object the proxy raises the failure and returns
// without touching word 0, so the caller's result slot keeps what it had.
void sizeProxy(void* frame)
{
    u8* words = static_cast<u8*>(frame);
    if (tripleArgument(words, 1) == 0) {
        TalvoVirtualMachine::nativeFunctionException("Thing::size - called on NULL object", eProcessTick_NativeFailure);
        return;
    }
    const float size = 2.5f;
    memcpy(words, &size, sizeof size);
}

// Ends the calling thread while its call is still in progress.
void killCallerProxy(void*)
{
    TalvoVirtualMachine::killThread(TalvoVirtualMachine::currentThreadIndex);
}

TEST_F(TalvoInstructionTest, CallsOfScriptAndNativeFunctions)
{
    TalvoVirtualMachine::exportNativeFunction(nullptr, "int sum3(int a, int b, int c)", sum3Proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void frame()", frameProxy);
    TalvoVirtualMachine::exportNativeFunction("Thing", "float size()", sizeProxy);
    // In the script call the new frame starts at 24, so the callee finds the caller's word at 20
    // as [-4] and triples it in place: 6 becomes 18. In the native call the frame starts at 16:
    // the arguments 1, 20 and 300 are at 20, 24 and 28, and the sum 321 comes back at 16.
    const std::string body =
        " mov [20], #6\n call #C\"int triple(int)\", #24, _\n mov [data+0], [20]\n"        // script call
        " mov [20], #1\n mov [24], #20\n mov [28], #300\n"
        " call #N\"int sum3(int,int,int)\", _, #16\n mov [data+4], [16]\n"                 // native frame
        " call #N\"void frame()\", _, #-4\n"                                               // null frame
        " mov [32], #-1.0f\n mov [36], _\n call #N\"float Thing::size{@Thing}()\", _, #32\n" // null object
        " ret\n"
        "triple:\n muli [-4], [-4], #3\n ret\n";
    TalvoProgram* program = loadMain(body, 8, ".export C \"int triple(int)\" triple");
    ASSERT_NE(program, nullptr);
    const int slot = start("void main()", program);
    std::string error;
    EXPECT_EQ(runSlot(slot, &error), -10);
    EXPECT_EQ(error, "Thing::size - called on NULL object");
    EXPECT_EQ(readInt(program, 0), 18);
    EXPECT_EQ(readInt(program, 4), 321);
    // The offset of -4 passed no frame, so the native got a null pointer.
    EXPECT_EQ(gLastFrame, nullptr);
    float untouched;
    // Slot 32 was filled with -1 before the call that failed, and the failed native must have left
    // it so.
    memcpy(&untouched, TalvoVirtualMachine::threadList[slot].stack + 32, sizeof untouched);
    EXPECT_EQ(untouched, -1.0f);
    // The failure has been consumed. If the code stayed set, a later native call could be taken
    // for a failed one.
    EXPECT_EQ(TalvoVirtualMachine::nativeFunctionExceptionCode, 0);
}

TEST_F(TalvoInstructionTest, CallFailures)
{
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void frame()", frameProxy);
    // "void below()" is entered by a return whose link words the caller wrote: its frame pointer is
    // -64, below the stack, so a frame it calls with would start below the stack too.
    const std::string below = " mov [0], #C\"void below()\"\n mov [4], #-64\n ret\nbelow:\n";
    // The offset 16 alone is fine. Added to the frame pointer of -64 it gives -48, so the check
    // must be made on the sum and not on the offset.
    const std::string belowCall = below + " call #1, #16, _\n ret\n";
    const std::string belowNative = below + " call #N\"void frame()\", _, #16\n ret\n";
    // The frame offset is held to both ends: 4080 is too high and -8 too low for a script call. A
    // zero function and a bad pointer to one give different texts, although both end with -2.
    const struct {
        const char* body;
        int result;
        const char* error;
    } cases[] = {
        {" call _, #16, _\n ret\n", -2, "Call of NULL function"},
        {" mov [12], _\n call [[12]+0], #16, _\n ret\n", -2, "Invalid pointer in dest operand"},
        {" call #0x7FFFFFF0, _, #16\n ret\n", -2, "Call of unknown native function 7FFFFFF0"},
        {" call #0x40000, #16, _\n ret\n", -2, "Invalid code address 00040000"},
        {" call #1, #4080, _\n ret\n", -5, "Stack overflow calling VM function"},
        {" call #1, #-8, _\n ret\n", -5, "Stack underflow calling VM function"},
        {" call #N\"void frame()\", _, #4080\n ret\n", -5, "Stack overflow calling native function"},
        {belowCall.c_str(), -5, "Stack underflow calling VM function"},
        {belowNative.c_str(), -5, "Stack underflow calling native function"},
    };
    // Both ways of dispatching must agree on result and message, so the whole table runs once with
    // each.
    for (const bool decoded : {true, false}) {
        gTalvoDecodedDispatch = decoded;
        for (const auto& entry : cases) {
            // The export names a label that exists in just two of the bodies, so the others are
            // loaded without it.
            const bool exportsBelow = strstr(entry.body, "below:") != nullptr;
            TalvoProgram* program = loadMain(entry.body, 64, exportsBelow ? ".export C \"void below()\" below" : "");
            ASSERT_NE(program, nullptr) << entry.body;
            std::string error;
            EXPECT_EQ(runMain(program, &error), entry.result) << entry.body;
            EXPECT_EQ(error, entry.error) << entry.body;
            TalvoVirtualMachine::unloadAllUserPrograms();
        }
    }
    // The switch is global, so it is left on for the tests that follow.
    gTalvoDecodedDispatch = true;
}

// Starts at -1, so a native that did not run cannot pass for one that saw the pool free, which is
// 0.
int gPoolHeldInNative = -1;
int gPoolHeldAtEnd = -1;

void poolHeldProxy(void*)
{
    gPoolHeldInNative = String::stringLock.held;
}

void poolHeldAtEndProxy(void*)
{
    gPoolHeldAtEnd = String::stringLock.held;
}

// Waits until the script says it holds the pool, takes the pool itself and tells the script so.
void* takePoolWhileTheScriptRuns(void* argument)
{
    // Two words of the script's stack: the first is set by the script, the second by this thread.
    s32* const words = static_cast<s32*>(argument);
    while (__atomic_load_n(&words[0], __ATOMIC_ACQUIRE) == 0) {
        sched_yield();
    }
    // Returns once the script has given the pool back. Nothing is done with the pool, as taking it
    // is the whole point.
    String::lockFastPool();
    String::unlockFastPool();
    // Ends the script's wait loop, which tests this word against 0.
    __atomic_store_n(&words[1], 1, __ATOMIC_RELEASE);
    return nullptr;
}

TEST_F(TalvoInstructionTest, StringInstructionsHoldThePoolOnlyBriefly)
{
    // The concatenations into a frame slot hold the pool. It is given back before a native runs;
    // after the second concatenation the script waits for another thread that takes the pool, which
    // that thread can only do while the script runs if the script gives it back on its own soon; the
    // last one holds it as the thread ends, which is given back before the destructors run.
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void poolHeld()", poolHeldProxy);
    // The script hands this one to ctr as the destructor of its slot 20, so it runs while the
    // thread is being ended.
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void poolHeldAtEnd()", poolHeldAtEndProxy);
    const std::string body = " ctrs [data+8]\n ctr [20], _, #N\"void poolHeldAtEnd()\"\n ctrs [8]\n"
                             " cat [8], [data+0], [data+4]\n call #N\"void poolHeld()\", _, _\n"
                             " cat [8], [data+4], [data+0]\n mov [12], one\n"
                             "wait:\n beqi wait, [16], _\n movs [data+8], [8]\n cat [8], [data+0], [data+0]\n ret\n";
    TalvoProgram* program = loadMain(body, 12, ".string \"ab\"\n.string \"cd\"");
    ASSERT_NE(program, nullptr);
    const int limit = TalvoVirtualMachine::s_talvoInstructionLimit;
    // The script spins until the other thread has had its turn, for an unknown number of
    // instructions. Under the usual limit that could count as an infinite loop.
    TalvoVirtualMachine::s_talvoInstructionLimit = 400000000;
    const int slot = start("void main()", program);
    ASSERT_GE(slot, 0);
    // The two flag words are cleared after start has given the slot and before the helper exists.
    // A leftover value at 12 would send it for the pool too early, and one at 16 would end the
    // script's wait at once.
    memset(TalvoVirtualMachine::threadList[slot].stack + 12, 0, 8);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, takePoolWhileTheScriptRuns,
                             TalvoVirtualMachine::threadList[slot].stack + 12),
              0);
    std::string error;
    EXPECT_EQ(runSlot(slot, &error), 1) << error;
    // The helper works on words of the thread's stack, so it has to be finished before the test
    // goes on.
    pthread_join(thread, nullptr);
    TalvoVirtualMachine::s_talvoInstructionLimit = limit;
    EXPECT_EQ(gPoolHeldInNative, 0);
    EXPECT_EQ(gPoolHeldAtEnd, 0);
    EXPECT_EQ(String::stringLock.held, 0);
    // The copy to data+8 was taken after the second join, "cd" with "ab". The third join changed
    // the frame slot alone.
    EXPECT_EQ(readString(program, 8), "cdab");
}

TEST_F(TalvoInstructionTest, ANativeThatEndsItsCallerLeavesItEnded)
{
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void killCaller()", killCallerProxy);
    TalvoProgram* program = loadMain(" call #N\"void killCaller()\", _, _\n mov [data+0], one\n ret\n");
    ASSERT_NE(program, nullptr);
    const int slot = start("void main()", program);
    // The result is 0 and not the 1 of a thread that returned from main. The pc of -1 and the
    // untouched data word show that the machine did not carry on with the instruction after the
    // call.
    EXPECT_EQ(runSlot(slot), 0);
    EXPECT_FALSE(TalvoVirtualMachine::threadList[slot].isLive());
    EXPECT_EQ(TalvoVirtualMachine::threadList[slot].pc, -1);
    EXPECT_EQ(readInt(program, 0), 0);
}

// Middle of a three-level chain. The class type registered below names that of CEntity as its
// parent, and that link is what cast can follow upward.
class CCastBase : public CEntity {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;
};
// Gives the parent's class type by address. The size is that of this class.
CEntityClassType CCastBase::registryEntry("CCastBase", nullptr, nullptr, 1, &CEntity::registryEntry, sizeof(CCastBase));

// Overrides getClassType again: without it an object of this class would report the class type of
// CCastBase, and the cast to CCastDerived would fail.
class CCastDerived : public CCastBase {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;
};
CEntityClassType CCastDerived::registryEntry("CCastDerived", nullptr, nullptr, 1, &CCastBase::registryEntry,
                                             sizeof(CCastDerived));

TEST_F(TalvoInstructionTest, CastFollowsTheClassChain)
{
    static CCastDerived derived;
    static CCastBase base;
    // Storage with the size and alignment of an entity in which none was constructed, so these two
    // properties cannot be enough for a cast to accept it.
    alignas(CEntity) static u8 notAnEntity[sizeof(CEntity)];
    // A reference is a number the script can make up; none of these is an entity to call into.
    const CEntity* const madeUp[] = {reinterpret_cast<const CEntity*>(uintptr_t{0xFFFFFF00}),
                                     reinterpret_cast<const CEntity*>(reinterpret_cast<const u8*>(&derived) + 8),
                                     reinterpret_cast<const CEntity*>(notAnEntity)};
    // An object matches its own class and each one above it, but not one below. The name may also
    // be written as c_cast_base. Null and the made-up references, among them an address 8 bytes
    // into a real entity, give 0 even for CEntity.
    const struct {
        const CEntity* entity;
        const char* className;
        bool matches;
    } cases[] = {
        {&derived, "CCastDerived", true}, {&derived, "c_cast_base", true}, {&derived, "CEntity", true},
        {&base, "CCastDerived", false},   {nullptr, "CEntity", false},     {madeUp[0], "CEntity", false},
        {madeUp[1], "CEntity", false},    {madeUp[2], "CEntity", false},
    };
    TalvoProgram* program = loadMain(" cast [data+8], [data+0], [data+4]\n ret\n");
    ASSERT_NE(program, nullptr);
    for (const auto& entry : cases) {
        writeInt(program, 0, static_cast<s32>(entry.entity != nullptr ? toAddress32(entry.entity) : 0));
        // The script gets the class as a hash of its name, not as text.
        writeInt(program, 4, static_cast<s32>(CEntityClassTypeRegistry::computeHash(entry.className)));
        // Neither a likely reference nor 0, so a cast that stored nothing is noticed.
        writeInt(program, 8, -1);
        EXPECT_EQ(runMain(program), 1);
        // A cast that matches passes the reference on unchanged.
        EXPECT_EQ(readInt(program, 8), entry.matches ? readInt(program, 0) : 0) << entry.className;
    }
}

TEST_F(TalvoInstructionTest, StartThreadHandsOverTheNewStack)
{
    const std::string body = " allocthread [16], #C\"void worker(int)\", #4\n mov [data+0], [16]\n"
                             " mov [[20]+0], #42\n ret\n"
                             "worker:\n mov [data+4], [-4]\n ret\n"
                             "bad:\n allocthread [16], #C\"void worker(int)\", #-4\n ret\n";
    // The instruction stores the new thread's handle at 16 and, in the word after it, the address
    // of the argument space. Writing 42 through that address fills the word that worker reads as
    // [-4].
    TalvoProgram* program =
        loadMain(body, 8, ".export C \"void worker(int)\" worker\n.export C \"void bad()\" bad");
    ASSERT_NE(program, nullptr);
    start("void main()", program);
    // The first frame runs main alone: the worker exists but has not stored anything yet, which
    // leaves main time to fill in the argument.
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(readInt(program, 4), 0);
    EXPECT_EQ(liveThreads(), 1);
    EXPECT_EQ(TalvoVirtualMachine::findThreadByHandle(readInt(program, 0)) >= 0, true);
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(readInt(program, 4), 42);
    EXPECT_EQ(liveThreads(), 0);
    // A negative argument size is refused with -8 instead of moving the new stack pointer the
    // wrong way.
    const int slot = start("void bad()", program);
    std::string error;
    EXPECT_EQ(runSlot(slot, &error), -8);
    EXPECT_EQ(error, "ALLOCTHREAD failed.  Invalid thread argument size -4");
}

TEST_F(TalvoInstructionTest, InstructionBudgetStopsALoopWithoutIdle)
{
    TalvoProgram* program = loadMain("loop:\n addi [data+0], [data+0], one\n jmp loop\n");
    ASSERT_NE(program, nullptr);
    const int slot = start("void main()", program);
    std::string error;
    // The frame as a whole reports the failure of the thread that used up the instructions.
    EXPECT_EQ(frame(&error), -3);
    EXPECT_EQ(error, "Infinite loop.  (Missing idle() call?)");
    // 20,481 instructions ran, the last of them an add: 10,241 adds, and the next one is the jump.
    EXPECT_EQ(readInt(program, 0), 10241);
    // The add takes up 6 code positions, so the pc rests on the jump, the instruction that was
    // next.
    EXPECT_EQ(TalvoVirtualMachine::threadList[slot].pc, program->codeStart + 6);
    // The failing thread is still the current one, so a caller can find out which script was
    // stuck.
    EXPECT_EQ(TalvoVirtualMachine::currentThreadIndex, slot);
}

TEST_F(TalvoInstructionTest, IdleGivesUpTheFrame)
{
    // The same endless loop as in the budget test, but with a call that ends the thread's turn
    // each time round.
    TalvoProgram* program =
        loadMain("loop:\n addi [data+0], [data+0], one\n call #N\"void idle()\", _, _\n jmp loop\n");
    ASSERT_NE(program, nullptr);
    start("void main()", program);
    // One add per frame: each later frame resumes behind the idle call, jumps back, adds once and
    // stops again, so the counter equals the number of frames.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(frame(), 0);
        EXPECT_EQ(readInt(program, 0), i);
    }
}

}  // namespace

// Generated programs run twice, once decoded from code memory as each instruction runs and once from
// the form decoded at load; every result, message, data word, string and stack byte must agree.
#include "script/talvo/talvo_decoded.h"
#include "script/talvo/talvo_opcodes.h"
#include "tests/script/talvo_test_support.h"

#include <cstdio>
#include <random>

namespace {

using talvo_test::TalvoTest;

void addProxy(void* frame)
{
    if (frame == nullptr) {
        return;
    }
    s32 words[3];
    memcpy(words, frame, sizeof words);
    words[0] = words[1] + words[2];
    memcpy(frame, words, sizeof words[0]);
}

// Data segment: string slots first, then words the programs read and write freely.
const int kStringSlots = 16;
const int kScalarStart = 4 * kStringSlots;
const int kDataBytes = 512;
// Frame of "void main()": link words at 0, then slots holding pointers into the data segment (the
// last one null), then free slots; strings constructed on the stack live past the call frames.
const int kPointerSlots = 8;
const int kPointerStart = 8;
const int kScratchStart = kPointerStart + 4 * kPointerSlots;
const int kScratchEnd = 1000;
const int kCallFrames[2] = {1024, 2048};
const int kStackStringSlot = 3000;

class CProgramWriter {
public:
    explicit CProgramWriter(u32 seed) : m_random(seed) {}

    // A program whose main body has count random instructions; without loops it only goes forward.
    // Framed, main calls the body as a function whose frame starts at a random place in the stack, and
    // the body is of arithmetic, moves and branches only, their frame slots often at either end of the
    // stack as seen from that frame.
    std::string write(int count, bool loops, bool framed = false)
    {
        m_loops = loops;
        m_framed = framed;
        m_code.clear();
        m_fixups[0].clear();
        m_fixups[1].clear();
        m_fixups[2].clear();
        m_fixups[3].clear();
        m_fixups[4].clear();
        m_starts.clear();
        m_landings.clear();
        m_words = 0;
        emit({talvoMakeInstruction(eTalvoOp_Return, 0, 0, 0)});  // the initialisation function
        // Pointer slots, a matched try and end try, a string built and ended on the stack.
        for (int slot = 0; slot < kPointerSlots - 1; ++slot) {
            std::vector<u16> words = {talvoMakeInstruction(eTalvoOp_AddressOf, eTalvoMode_Frame16, eTalvoMode_Absolute, 0),
                                      static_cast<u16>(kPointerStart + 4 * slot)};
            addData(words, kScalarStart + 16 * slot);
            emit(words);
        }
        const int tryAt = m_words;
        emit({talvoMakeInstruction(eTalvoOp_Try, eTalvoMode_Immediate16, 0, 0), 40});
        const int endTryAt = m_words;
        emit({talvoMakeInstruction(eTalvoOp_EndTry, eTalvoMode_Immediate16, 0, 0),
              static_cast<u16>(tryAt + 40 - endTryAt)});
        emit({talvoMakeInstruction(eTalvoOp_ConstructString, eTalvoMode_Frame16, 0, 0), kStackStringSlot});
        emit({talvoMakeInstruction(eTalvoOp_DestroyString, eTalvoMode_Frame16, 0, 0), kStackStringSlot});
        if (m_framed) {
            m_frame = 4 * (pick(900) + 1);
            m_pending.push_back({eFixup_Body, 1});
            std::vector<u16> call = {talvoMakeInstruction(eTalvoOp_Call, eTalvoMode_Immediate32, eTalvoMode_Immediate16,
                                                          eTalvoMode_Immediate16)};
            push32(call, 0);
            call.push_back(static_cast<u16>(m_frame));
            call.push_back(0);
            emit(call);
            emit({talvoMakeInstruction(eTalvoOp_Return, 0, 0, 0)});
        }
        m_bodyStart = static_cast<int>(m_code.size());
        for (int i = 0; i < count; ++i) {
            emit(randomInstruction());
        }
        emit({talvoMakeInstruction(eTalvoOp_Return, 0, 0, 0)});
        // "void helper()": adds one to the word below its frame and returns.
        m_helper = static_cast<int>(m_code.size());
        emit({talvoMakeInstruction(eTalvoOp_AddInt, eTalvoMode_Frame16, eTalvoMode_Frame16, eTalvoMode_One),
              static_cast<u16>(-4), static_cast<u16>(-4)});
        emit({talvoMakeInstruction(eTalvoOp_Return, 0, 0, 0)});
        resolveBranches();
        return objectText();
    }

private:
    enum { eFixup_Data, eFixup_Helper, eFixup_Add, eFixup_Idle, eFixup_Body, kFixupKinds };

    int pick(int count) { return static_cast<int>(m_random() % static_cast<u32>(count)); }
    bool chance(int percent) { return pick(100) < percent; }

    void emit(const std::vector<u16>& words)
    {
        for (auto& fixup : m_pending) {
            m_fixups[fixup.first].push_back(m_words + fixup.second);
        }
        m_pending.clear();
        m_code.push_back(words);
        m_starts.push_back(m_words);
        m_words += static_cast<int>(words.size());
    }

    // Appends a 32-bit operand the loader patches with the data segment's address.
    void addData(std::vector<u16>& words, int offset)
    {
        m_pending.push_back({eFixup_Data, static_cast<int>(words.size())});
        push32(words, static_cast<u32>(offset));
    }

    static void push32(std::vector<u16>& words, u32 value)
    {
        words.push_back(static_cast<u16>(value >> 16));
        words.push_back(static_cast<u16>(value & 0xFFFF));
    }

    // An operand of a scalar or vector value: its mode and words. Now and then one that fails.
    int scalarOperand(std::vector<u16>& words, bool written, int bytes)
    {
        if (chance(3)) {
            switch (pick(4)) {
                case 0:
                    words.push_back(static_cast<u16>(4096 - pick(8)));
                    return eTalvoMode_Frame16;
                case 1:
                    words.push_back(static_cast<u16>(-4 * (1 + pick(4))));
                    return eTalvoMode_Frame16;
                case 2:
                    push32(words, 0x100);
                    return eTalvoMode_Absolute;
                default:
                    words.push_back(static_cast<u16>(kPointerStart + 4 * (kPointerSlots - 1)));
                    words.push_back(0);
                    return eTalvoMode_Indirect;
            }
        }
        const int offset = kScratchStart + 4 * pick((kScratchEnd - kScratchStart - bytes) / 4);
        static const int kWrittenModes[4] = {eTalvoMode_Frame16, eTalvoMode_Frame32, eTalvoMode_Absolute,
                                             eTalvoMode_Indirect};
        const int mode = written && !chance(5) ? kWrittenModes[pick(4)] : pick(8);
        return writeOperand(words, mode, offset, bytes);
    }

    // The words of an operand of that mode: a frame mode takes the offset, an absolute one a place in
    // the data segment for a value of that many bytes, the others a random value or pointer slot.
    int writeOperand(std::vector<u16>& words, int mode, s32 offset, int bytes)
    {
        switch (mode) {
            case eTalvoMode_Zero:
            case eTalvoMode_One:
                return mode;
            case eTalvoMode_Immediate16:
                words.push_back(static_cast<u16>(pick(7) == 0 ? 0 : m_random()));
                return mode;
            case eTalvoMode_Immediate32:
                push32(words, pick(3) == 0 ? 0x3F800000u + (m_random() & 0xFFFF) : m_random());
                return mode;
            case eTalvoMode_Frame16:
                words.push_back(static_cast<u16>(offset));
                return mode;
            case eTalvoMode_Frame32:
                push32(words, static_cast<u32>(offset));
                return mode;
            case eTalvoMode_Absolute:
                addData(words, kScalarStart + 4 * pick((kDataBytes - kScalarStart - bytes) / 4));
                return mode;
            default:
                words.push_back(static_cast<u16>(kPointerStart + 4 * pick(kPointerSlots - 1)));
                words.push_back(static_cast<u16>(4 * pick(16)));
                return eTalvoMode_Indirect;
        }
    }

    // An operand of an arithmetic instruction in the called body: any mode but indirect ones through
    // the frame (the body's frame holds no pointers); frame slots inside, at the top or below the
    // bottom of the stack as seen from the body's frame.
    int framedOperand(std::vector<u16>& words, bool written)
    {
        static const int kWrittenModes[3] = {eTalvoMode_Frame16, eTalvoMode_Frame32, eTalvoMode_Absolute};
        const int mode = written ? kWrittenModes[pick(3)] : pick(7);
        s32 offset = kScratchStart + 4 * pick(40);
        switch (pick(4)) {
            case 0:
                offset = kTalvoStackBytes - m_frame - 16 + pick(17);
                break;
            case 1:
                offset = -m_frame - 4 + pick(9);
                break;
            default:
                break;
        }
        return writeOperand(words, mode, offset, 4);
    }

    std::vector<u16> framedInstruction()
    {
        static const int kOpcodes[] = {eTalvoOp_MoveWord,           eTalvoOp_AddInt,
                                       eTalvoOp_SubInt,             eTalvoOp_MulInt,
                                       eTalvoOp_AddFloat,           eTalvoOp_SubFloat,
                                       eTalvoOp_MulFloat,           eTalvoOp_BranchLessInt,
                                       eTalvoOp_BranchLessEqualInt, eTalvoOp_BranchEqualInt,
                                       eTalvoOp_BranchNotEqualInt,  eTalvoOp_BranchLessFloat,
                                       eTalvoOp_BranchLessEqualFloat};
        const int opcode = kOpcodes[pick(sizeof kOpcodes / sizeof kOpcodes[0])];
        std::vector<u16> words = {0};
        int modes[3] = {0, 0, 0};
        const bool isBranch = opcode >= eTalvoOp_BranchLessInt;
        modes[0] = isBranch ? branchOperand(words) : framedOperand(words, true);
        modes[1] = framedOperand(words, false);
        modes[2] = opcode == eTalvoOp_MoveWord && chance(80) ? eTalvoMode_Zero : framedOperand(words, false);
        words[0] = talvoMakeInstruction(opcode, modes[0], modes[1], modes[2]);
        return words;
    }

    // A string slot of the data segment; sources may also be the empty constant.
    int stringOperand(std::vector<u16>& words, bool written)
    {
        if (!written && chance(20)) {
            return eTalvoMode_Zero;
        }
        addData(words, 4 * pick(kStringSlots));
        return eTalvoMode_Absolute;
    }

    // A displacement, patched once every instruction has its place: to an instruction of the body
    // (backwards only with loops), or into the middle of a landing instruction.
    int branchOperand(std::vector<u16>& words)
    {
        m_branches.push_back({static_cast<int>(m_code.size()), static_cast<int>(words.size()), pick(1 << 16)});
        words.push_back(0);
        return eTalvoMode_Immediate16;
    }

    std::vector<u16> randomInstruction()
    {
        if (m_framed) {
            return framedInstruction();
        }
        static const int kOpcodes[] = {0,  1,  2,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23,
                                       24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
                                       44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 64, 65, 99};
        if (chance(4)) {
            // A move whose immediate is itself an instruction without operands: a branch to that word
            // runs it and goes on with the instruction after the move.
            m_landings.push_back(m_words + 2);
            return {talvoMakeInstruction(eTalvoOp_MoveWord, eTalvoMode_Frame16, eTalvoMode_Immediate16, 0),
                    static_cast<u16>(kScratchStart), talvoMakeInstruction(eTalvoOp_AddInt, 0, 1, 1)};
        }
        int opcode = kOpcodes[pick(sizeof kOpcodes / sizeof kOpcodes[0])];
        if (opcode == 0 && !chance(20)) {
            opcode = eTalvoOp_AddInt;
        }
        std::vector<u16> words = {0};
        int modes[3] = {0, 0, 0};
        const bool isString = opcode == eTalvoOp_MoveString || opcode == eTalvoOp_Concatenate ||
                              opcode == eTalvoOp_BranchEqualString || opcode == eTalvoOp_BranchNotEqualString ||
                              opcode == eTalvoOp_SetEqualString || opcode == eTalvoOp_SetNotEqualString;
        const bool isVector = opcode == eTalvoOp_MoveVector || opcode == eTalvoOp_AddVector ||
                              opcode == eTalvoOp_SubVector || opcode == eTalvoOp_ScaleVector ||
                              opcode == eTalvoOp_Dot || opcode == eTalvoOp_DivVector ||
                              opcode == eTalvoOp_BranchEqualVector || opcode == eTalvoOp_BranchNotEqualVector ||
                              opcode == eTalvoOp_SetEqualVector || opcode == eTalvoOp_SetNotEqualVector ||
                              opcode == eTalvoOp_VectorToString;
        const int bytes = isVector ? 12 : 4;
        if (opcode == eTalvoOp_Return || opcode == eTalvoOp_Invalid || opcode > eTalvoOp_StartThread) {
            // No operands.
        } else if (opcode >= eTalvoOp_BranchLessInt && opcode <= eTalvoOp_BranchNotEqualBool) {
            modes[0] = branchOperand(words);
            for (int position = 1; position < 3; ++position) {
                modes[position] = isString ? stringOperand(words, false) : scalarOperand(words, false, bytes);
            }
        } else if (opcode == eTalvoOp_Call) {
            const int target = pick(10);
            if (target == 0) {
                modes[0] = eTalvoMode_Zero;
            } else {
                modes[0] = eTalvoMode_Immediate32;
                m_pending.push_back({target < 5 ? eFixup_Helper : (target < 8 ? eFixup_Add : eFixup_Idle), 1});
                push32(words, 0);
            }
            modes[1] = eTalvoMode_Immediate16;
            words.push_back(static_cast<u16>(chance(5) ? 4090 : kCallFrames[pick(2)]));
            modes[2] = eTalvoMode_Immediate16;
            words.push_back(static_cast<u16>(chance(5) ? -4 : (chance(5) ? 4085 : kScratchStart + 4 * pick(40))));
        } else if (opcode == eTalvoOp_StartThread) {
            modes[0] = eTalvoMode_Frame16;
            words.push_back(static_cast<u16>(kScratchStart + 4 * pick(100)));
            modes[1] = eTalvoMode_Immediate32;
            m_pending.push_back({eFixup_Helper, static_cast<int>(words.size())});
            push32(words, 0);
            modes[2] = eTalvoMode_Immediate16;
            words.push_back(static_cast<u16>(4 * pick(4)));
        } else if (opcode == eTalvoOp_Cast) {
            modes[0] = scalarOperand(words, true, 4);
            modes[1] = eTalvoMode_Zero;
            modes[2] = scalarOperand(words, false, 4);
        } else if (opcode == eTalvoOp_ReserveFrame) {
            modes[0] = eTalvoMode_Immediate16;
            words.push_back(static_cast<u16>(pick(2) == 0 ? 64 : 4000 + pick(100)));
        } else {
            const bool destIsString = opcode == eTalvoOp_MoveString || opcode == eTalvoOp_Concatenate ||
                                      (opcode >= eTalvoOp_IntToString && opcode <= eTalvoOp_VectorToString);
            modes[0] = destIsString ? stringOperand(words, true) : scalarOperand(words, true, bytes);
            modes[1] = isString ? stringOperand(words, false) : scalarOperand(words, false, bytes);
            modes[2] = isString ? stringOperand(words, false) : scalarOperand(words, false, bytes);
        }
        words[0] = talvoMakeInstruction(opcode, modes[0], modes[1], modes[2]);
        return words;
    }

    void resolveBranches()
    {
        // The instruction index of the final return of the body.
        const int bodyEnd = m_helper - 1;
        for (const SBranch& branch : m_branches) {
            const int from = m_starts[branch.instruction];
            int target;
            if (branch.choice % 10 == 0 && !m_landings.empty()) {
                target = m_landings[(branch.choice / 10) % m_landings.size()];
            } else if (m_loops) {
                target = m_starts[m_bodyStart + (branch.choice / 10) % (bodyEnd - m_bodyStart)];
            } else {
                const int first = branch.instruction + 1;
                target = m_starts[first + (branch.choice / 10) % (bodyEnd + 1 - first)];
            }
            m_code[branch.instruction][branch.word] = static_cast<u16>(target - from);
        }
        m_branches.clear();
    }

    std::string objectText() const
    {
        int size = 0;
        for (const auto& instruction : m_code) {
            size += static_cast<int>(instruction.size());
        }
        std::string text = "1\n" + std::to_string(kDataBytes) + "\n" + std::to_string(size) + "\n";
        text += "BEGIN STRINGS\nEND STRINGS\nBEGIN ASSUMPTIONS\nEND ASSUMPTIONS\nBEGIN EXPORTS\n";
        char line[128];
        snprintf(line, sizeof line, "C %X \"void helper()\"\nC %X \"void body()\"\n", m_starts[m_helper],
                 m_starts[m_bodyStart]);
        text += "C 0 \"void __t_init()\"\nC 1 \"void main()\"\n" + std::string(line) + "END EXPORTS\nBEGIN CODE\n";
        for (size_t i = 0; i < m_code.size(); ++i) {
            int length = snprintf(line, sizeof line, "%X :", m_starts[i]);
            for (const u16 word : m_code[i]) {
                length += snprintf(line + length, sizeof line - length, " %04X", word);
            }
            text += line;
            text += "\n";
        }
        text += "END CODE\nBEGIN FIXUPS\n";
        const char* const symbols[kFixupKinds] = {"D \"__t_data\"", "C \"void helper()\"", "N \"int add(int,int)\"",
                                                  "N \"void idle()\"", "C \"void body()\""};
        for (int kind = 0; kind < kFixupKinds; ++kind) {
            if (m_fixups[kind].empty()) {
                continue;
            }
            text += std::string(symbols[kind]) + "\n";
            for (const int site : m_fixups[kind]) {
                snprintf(line, sizeof line, "@%X\n", site);
                text += line;
            }
        }
        return text + "END FIXUPS\nEND PROGRAM\n";
    }

    struct SBranch {
        int instruction;
        int word;
        int choice;
    };

    std::mt19937 m_random;
    bool m_loops = false;
    bool m_framed = false;
    // The body's frame pointer when framed.
    int m_frame = 0;
    int m_bodyStart = 0;
    int m_helper = 0;
    int m_words = 0;
    std::vector<std::vector<u16>> m_code;
    std::vector<int> m_starts;
    std::vector<int> m_landings;
    std::vector<std::pair<int, int>> m_pending;
    std::vector<int> m_fixups[kFixupKinds];
    std::vector<SBranch> m_branches;
};

// What a run leaves behind, in a form that two runs can be compared by.
struct SRunRecord {
    std::vector<int> results;
    std::vector<std::string> errors;
    std::vector<u8> scalars;
    std::vector<std::string> strings;
    std::vector<u8> stack;
    s32 pc = 0;
    s32 fp = 0;
    int liveThreads = 0;
};

class TalvoDifferentialTest : public TalvoTest {
protected:
    void SetUp() override
    {
        TalvoTest::SetUp();
        TalvoVirtualMachine::exportNativeFunction(nullptr, "int add(int a, int b)", addProxy);
        m_limit = TalvoVirtualMachine::s_talvoInstructionLimit;
        TalvoVirtualMachine::s_talvoInstructionLimit = 3000;
    }

    void TearDown() override
    {
        gTalvoDecodedDispatch = true;
        TalvoVirtualMachine::s_talvoInstructionLimit = m_limit;
        TalvoTest::TearDown();
    }

    // Runs main from the same starting state, frame after frame while it idles (at most a few).
    static SRunRecord run(TalvoProgram* program, bool decoded)
    {
        gTalvoDecodedDispatch = decoded;
        u8* data = dataOf(program);
        for (int slot = 0; slot < kStringSlots; ++slot) {
            talvoStoreOwnedString(data + 4 * slot, 0);
        }
        for (int offset = kScalarStart; offset < kDataBytes; offset += 4) {
            writeInt(program, offset, static_cast<s32>(offset * 2654435761u));
        }
        for (int i = 0; i < TalvoVirtualMachine::kMaxThreads; ++i) {
            memset(TalvoVirtualMachine::threadList[i].stack, 0, kTalvoStackBytes);
        }
        TalvoVirtualMachine::nextThreadHandle = 1000;
        SRunRecord record;
        const int slot = start("void main()", program);
        for (int frame = 0; frame < 4; ++frame) {
            std::string error;
            const int result = runSlot(slot, &error);
            record.results.push_back(result);
            record.errors.push_back(error);
            if (result != eProcessTick_Idle || !TalvoVirtualMachine::threadList[slot].isLive()) {
                break;
            }
        }
        const TalvoThread& thread = TalvoVirtualMachine::threadList[slot];
        record.pc = thread.pc;
        record.fp = thread.fp;
        record.stack.assign(thread.stack, thread.stack + kTalvoStackBytes);
        record.scalars.assign(data + kScalarStart, data + kDataBytes);
        for (int i = 0; i < kStringSlots; ++i) {
            record.strings.push_back(readString(program, 4 * i));
        }
        record.liveThreads = liveThreads();
        TalvoVirtualMachine::killAllThreads();
        gTalvoDecodedDispatch = true;
        return record;
    }

    static void expectSame(const SRunRecord& plain, const SRunRecord& decoded, const std::string& context)
    {
        EXPECT_EQ(plain.results, decoded.results) << context;
        EXPECT_EQ(plain.errors, decoded.errors) << context;
        EXPECT_EQ(plain.pc, decoded.pc) << context;
        EXPECT_EQ(plain.fp, decoded.fp) << context;
        EXPECT_EQ(plain.liveThreads, decoded.liveThreads) << context;
        EXPECT_TRUE(plain.scalars == decoded.scalars) << context;
        EXPECT_EQ(plain.strings, decoded.strings) << context;
        EXPECT_TRUE(plain.stack == decoded.stack) << context;
    }

    // Programs of the seeds 1 to count, of shortest to shortest + spread - 1 body instructions, half
    // with loops, each run both ways; both the programs that end and the ones that fail must be well
    // represented.
    void compareSeeds(u32 count, int shortest, int spread, bool framed)
    {
        int outcomes[2] = {0, 0};
        for (u32 seed = 1; seed <= count; ++seed) {
            CProgramWriter writer(seed);
            const bool loops = seed % 2 == 0;
            const std::string object = writer.write(shortest + static_cast<int>(seed % spread), loops, framed);
            std::string error;
            TalvoProgram* program = loadObject("t", object, &error);
            ASSERT_NE(program, nullptr) << "seed " << seed << ": " << error;
            const SRunRecord plain = run(program, false);
            const SRunRecord decoded = run(program, true);
            expectSame(plain, decoded, "seed " + std::to_string(seed) + (loops ? " with loops" : " straight"));
            outcomes[plain.results.back() < 0 ? 1 : 0] += 1;
            TalvoVirtualMachine::unloadAllUserPrograms();
            if (HasFailure()) {
                break;
            }
        }
        EXPECT_GT(outcomes[0], static_cast<int>(count / 10));
        EXPECT_GT(outcomes[1], static_cast<int>(count / 10));
    }

    int m_limit = 0;
};

TEST_F(TalvoDifferentialTest, GeneratedProgramsRunAlikeDecodedAndFromCodeMemory)
{
    compareSeeds(400, 20, 60, false);
}

TEST_F(TalvoDifferentialTest, ArithmeticAndBranchesRunAlikeWhereverTheFrameIs)
{
    compareSeeds(1000, 10, 50, true);
}

}  // namespace

TEST_F(TalvoDifferentialTest, AWriteToTheSliceStopsTheRunAfterIt)
{
    // The first thread of a fresh machine takes slot 0; its slice is written through an absolute
    // address and through a pointer held in the frame.
    const std::string slice = "[$" + hex(toAddress32(&TalvoVirtualMachine::threadList[0].timeSlice)) + "]";
    const std::string bodies[2] = {" mov " + slice + ", _\n mov [data+0], one\n ret\n",
                                   " addr [8], " + slice + "\n mov [[8]+0], _\n mov [data+0], one\n ret\n"};
    for (const std::string& body : bodies) {
        for (const bool decoded : {false, true}) {
            gTalvoDecodedDispatch = decoded;
            TalvoProgram* program = loadMain(body);
            ASSERT_NE(program, nullptr);
            const int slot = start("void main()", program);
            ASSERT_EQ(slot, 0);
            std::string error;
            EXPECT_EQ(runSlot(slot, &error), eProcessTick_Idle) << body;
            EXPECT_EQ(readInt(program, 0), 0) << body;
            // The next frame goes on from the instruction after the write.
            EXPECT_EQ(runSlot(slot, &error), eProcessTick_Finished) << body;
            EXPECT_EQ(readInt(program, 0), 1) << body;
            TalvoVirtualMachine::unloadAllUserPrograms();
        }
    }
}

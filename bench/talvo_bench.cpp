// The script machine's interpreter on eight loops (arithmetic and branch, two string concatenations,
// native calls, script calls with arguments, data-segment globals and vectors, an operand reached
// through a pointer, a native that reads a string argument) against the same loops in Lua 5.4, each
// Talvo loop registered next to its Lua twin so one run compares them side by side. Each reports loop
// iterations per second; the Talvo runs also count instructions. The Lua side is built only where the
// build provides Lua (SIZZLEBROOK_HAVE_LUA).
//
// The loops that touch strings run again with 512 and 4,096 more texts alive in the string pool
// (the argument), since telling a string slot's text from a made-up number must not cost more as the
// pool fills.
//
// The two concatenations are matched so that both sides do the same kind of work. In the first, an
// 8-character result goes to a variable nothing else holds: Lua interns texts of up to 40 characters
// and finds the result already made, and Talvo rewrites the text its slot alone owns, so neither
// allocates. In the second, a 49-character result (past Lua's interning) is copied to a second
// variable, so the slot never owns its text alone: both sides build a fresh text every iteration and
// free the one before.
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_program.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#ifdef SIZZLEBROOK_HAVE_LUA
#include <lua5.4/lua.hpp>
#endif

namespace {

const int kIterations = 100000;

void addProxy(void* frame)
{
    s32 words[3];
    memcpy(words, frame, sizeof words);
    words[0] = words[1] + words[2];
    memcpy(frame, words, sizeof words[0]);
}

void textLengthProxy(void* frame)
{
    setFrameInt(frame, 0, static_cast<s32>(strlen(frameText(frame, 4))));
}

// The program, as the assembler of tools/ makes it from this listing (kept as object text so the
// benchmark needs nothing but the machine). Data: 0 to 12 the four texts, 16 the iteration count, 20
// the result; for the globals loop 24 the counter, 32 a position, 44 a velocity and 56 a sum.
// .program bench
// .string "abc"
// .string "defgh"
// .string "The quick brown fox jumps"
// .string " over the lazy dog again"
// .data 64
// .init init
// .export C "void arithmetic()" arithmetic
// .export C "void concat()" concat
// .export C "void shared()" shared
// .export C "void natives()" natives
// .export C "void calls()" calls
// .export C "void globals()" globals
// .export C "int add2(int,int)" add2
// .export C "void indirect()" indirect
// .export C "void text()" text
// init:
//     ret
// arithmetic:
//     mov [8], _
//     mov [12], _
//     mov [16], [data+16]
// loop1:
//     addi [12], [12], [8]
//     addi [8], [8], one
//     blti loop1, [8], [16]
//     mov [data+20], [12]
//     ret
// concat:
//     mov [8], _
//     ctrs [12]
//     mov [16], [data+16]
// loop2:
//     cat [12], [data+0], [data+4]
//     addi [8], [8], one
//     blti loop2, [8], [16]
//     destroys [12]
//     ret
// shared:
//     mov [8], _
//     ctrs [12]
//     ctrs [20]
//     mov [16], [data+16]
// loop6:
//     cat [12], [data+8], [data+12]
//     movs [20], [12]
//     addi [8], [8], one
//     blti loop6, [8], [16]
//     destroys [20]
//     destroys [12]
//     ret
// natives:
//     mov [8], _
//     mov [12], _
//     mov [16], [data+16]
// loop3:
//     mov [28], [12]
//     mov [32], [8]
//     call #N"int add(int,int)", _, #24
//     mov [12], [24]
//     addi [8], [8], one
//     blti loop3, [8], [16]
//     mov [data+20], [12]
//     ret
// calls:
//     mov [8], _
//     mov [12], _
//     mov [16], [data+16]
// loop4:
//     mov [32], [12]
//     mov [36], [8]
//     call #C"int add2(int,int)", #40, _
//     mov [12], [28]
//     addi [8], [8], one
//     blti loop4, [8], [16]
//     mov [data+20], [12]
//     ret
// add2:
//     addi [-12], [-8], [-4]
//     ret
// globals:
//     mov [data+24], _
//     movv [data+32], _
//     mov [data+56], _
// loop5:
//     addv [data+32], [data+32], [data+44]
//     addf [data+56], [data+56], [data+32]
//     addi [data+24], [data+24], one
//     blti loop5, [data+24], [data+16]
//     ret
// indirect:
//     mov [8], _
//     mov [16], [data+16]
//     mov [20], #D"__bench_data"+60
//     mov [data+60], _
// loop7:
//     addi [[20]+0], [[20]+0], one
//     addi [8], [8], one
//     blti loop7, [8], [16]
//     ret
// text:
//     mov [8], _
//     mov [12], _
//     mov [16], [data+16]
// loop8:
//     mov [28], [data+8]
//     call #N"int textLength(string)", _, #24
//     addi [12], [12], [24]
//     addi [8], [8], one
//     blti loop8, [8], [16]
//     mov [data+20], [12]
//     ret
const char* const kProgram = R"talvo(1
64
244
BEGIN STRINGS
0 "abc"
4 "defgh"
8 "The quick brown fox jumps"
C " over the lazy dog again"
END STRINGS
BEGIN ASSUMPTIONS
END ASSUMPTIONS
BEGIN EXPORTS
C 0 "void __bench_init()"
C 1 "void arithmetic()"
C 19 "void concat()"
C 31 "void shared()"
C 50 "void natives()"
C 71 "void calls()"
C 97 "void globals()"
C 92 "int add2(int,int)"
C BA "void indirect()"
C D4 "void text()"
END EXPORTS
BEGIN CODE
0 : 0000
1 : 0186 0008
3 : 0186 000C
5 : 1586 0010 0000 0010
9 : 6D91 000C 000C 0008
D : 2D91 0008 0008
10 : 6D21 FFF9 0008 0010
14 : 0E86 0000 0014 000C
18 : 0000
19 : 0186 0008
1B : 01BF 000C
1D : 1586 0010 0000 0010
21 : B594 000C 0000 0000 0000 0004
27 : 2D91 0008 0008
2A : 6D21 FFF7 0008 0010
2E : 0184 000C
30 : 0000
31 : 0186 0008
33 : 01BF 000C
35 : 01BF 0014
37 : 1586 0010 0000 0010
3B : B594 000C 0000 0008 0000 000C
41 : 0D88 0014 000C
44 : 2D91 0008 0008
47 : 6D21 FFF4 0008 0010
4B : 0184 0014
4D : 0184 000C
4F : 0000
50 : 0186 0008
52 : 0186 000C
54 : 1586 0010 0000 0010
58 : 0D86 001C 000C
5B : 0D86 0020 0008
5E : 423D 0000 0000 0018
62 : 0D86 000C 0018
65 : 2D91 0008 0008
68 : 6D21 FFF0 0008 0010
6C : 0E86 0000 0014 000C
70 : 0000
71 : 0186 0008
73 : 0186 000C
75 : 1586 0010 0000 0010
79 : 0D86 0020 000C
7C : 0D86 0024 0008
7F : 0A3D 0000 0000 0028
83 : 0D86 000C 001C
86 : 2D91 0008 0008
89 : 6D21 FFF0 0008 0010
8D : 0E86 0000 0014 000C
91 : 0000
92 : 6D91 FFF4 FFF8 FFFC
96 : 0000
97 : 0286 0000 0018
9A : 0287 0000 0020
9D : 0286 0000 0038
A0 : B693 0000 0020 0000 0020 0000 002C
A7 : B692 0000 0038 0000 0038 0000 0020
AE : 3691 0000 0018 0000 0018
B3 : B521 FFED 0000 0018 0000 0010
B9 : 0000
BA : 0186 0008
BC : 1586 0010 0000 0010
C0 : 1186 0014 0000 003C
C4 : 0286 0000 003C
C7 : 3F91 0014 0000 0014 0000
CC : 2D91 0008 0008
CF : 6D21 FFF8 0008 0010
D3 : 0000
D4 : 0186 0008
D6 : 0186 000C
D8 : 1586 0010 0000 0010
DC : 1586 001C 0000 0008
E0 : 423D 0000 0000 0018
E4 : 6D91 000C 000C 0018
E8 : 2D91 0008 0008
EB : 6D21 FFF1 0008 0010
EF : 0E86 0000 0014 000C
F3 : 0000
END CODE
BEGIN FIXUPS
D "__bench_data"
@7
@15
@1F
@23
@25
@39
@3D
@3F
@56
@6D
@77
@8E
@98
@9B
@9E
@A1
@A3
@A5
@A8
@AA
@AC
@AF
@B1
@B5
@B7
@BE
@C2
@C5
@DA
@DE
@F0
N "int add(int,int)"
@5F
C "int add2(int,int)"
@80
N "int textLength(string)"
@E1
END FIXUPS
END PROGRAM
)talvo";

// Instructions per loop iteration of the loops above.
enum ELoop {
    eLoop_Arithmetic,
    eLoop_Concat,
    eLoop_Shared,
    eLoop_Natives,
    eLoop_Calls,
    eLoop_Globals,
    eLoop_Indirect,
    eLoop_Text
};
const int kInstructionsPerIteration[] = {3, 3, 4, 6, 8, 4, 3, 5};

// Texts that stay alive in the string pool while a loop runs, each a block of its own.
class CLiveTexts {
public:
    explicit CLiveTexts(int count) : m_count(count)
    {
        for (int i = 0; i < m_count; ++i) {
            char text[16];
            snprintf(text, sizeof text, "live %d", i);
            new (&m_texts[i]) FastString(text);
        }
    }
    ~CLiveTexts()
    {
        for (int i = 0; i < m_count; ++i) {
            m_texts[i].~FastString();
        }
    }
    CLiveTexts(const CLiveTexts&) = delete;
    CLiveTexts& operator=(const CLiveTexts&) = delete;

private:
    static const int kMost = 4096;
    int m_count;
    union {
        FastString m_texts[kMost];
    };
};

class CTalvoBench {
public:
    CTalvoBench()
    {
        TalvoVirtualMachine::init();
        TalvoVirtualMachine::s_talvoInstructionLimit = 0x7FFFFFFF;
        TalvoVirtualMachine::exportNativeFunction(nullptr, "int add(int a, int b)", addProxy);
        TalvoVirtualMachine::exportNativeFunction(nullptr, "int textLength(string text)", textLengthProxy);
        DynamicString message;
        program = TalvoVirtualMachine::createProgram("bench", nullptr, message);
        CInStreamMemory in(kProgram, static_cast<int>(strlen(kProgram)));
        if (program == nullptr || !program->loadFromStream(in, "bench.talvo", message)) {
            fprintf(stderr, "talvo bench: %s\n", static_cast<const char*>(message));
            program = nullptr;
            return;
        }
        u8* const data = TalvoVirtualMachine::data + program->dataStart;
        const s32 iterations = kIterations;
        memcpy(data + 16, &iterations, sizeof iterations);
        const float velocity[3] = {1.0f, 2.0f, 3.0f};
        memcpy(data + 44, velocity, sizeof velocity);
    }

    ~CTalvoBench() { TalvoVirtualMachine::kill(); }

    bool run(const char* declaration)
    {
        DynamicString error;
        const int slot = TalvoVirtualMachine::createThread(declaration, 0, program, error);
        return slot >= 0 && TalvoVirtualMachine::processThreadSynchronously(slot, error) == eProcessTick_Finished;
    }

    TalvoProgram* program = nullptr;
};

void runTalvo(benchmark::State& state, const char* declaration, int loop, int liveTexts = 0)
{
    CTalvoBench bench;
    const CLiveTexts live(liveTexts);
    if (bench.program == nullptr) {
        state.SkipWithError("program did not load");
        return;
    }
    for (auto _ : state) {
        if (!bench.run(declaration)) {
            state.SkipWithError("run failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kIterations);
    state.counters["instructions"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kIterations * kInstructionsPerIteration[loop], benchmark::Counter::kIsRate);
}

void BM_TalvoArithmetic(benchmark::State& state)
{
    runTalvo(state, "void arithmetic()", eLoop_Arithmetic);
}

void BM_TalvoConcat(benchmark::State& state)
{
    runTalvo(state, "void concat()", eLoop_Concat, static_cast<int>(state.range(0)));
}

void BM_TalvoConcatShared(benchmark::State& state)
{
    runTalvo(state, "void shared()", eLoop_Shared, static_cast<int>(state.range(0)));
}

void BM_TalvoNativeCall(benchmark::State& state)
{
    runTalvo(state, "void natives()", eLoop_Natives);
}

void BM_TalvoScriptCall(benchmark::State& state)
{
    runTalvo(state, "void calls()", eLoop_Calls);
}

void BM_TalvoGlobals(benchmark::State& state)
{
    runTalvo(state, "void globals()", eLoop_Globals);
}

void BM_TalvoIndirect(benchmark::State& state)
{
    runTalvo(state, "void indirect()", eLoop_Indirect);
}

void BM_TalvoStringArgument(benchmark::State& state)
{
    runTalvo(state, "void text()", eLoop_Text, static_cast<int>(state.range(0)));
}

#ifdef SIZZLEBROOK_HAVE_LUA

const char* const kLuaProgram = R"(
function arithmetic(n)
    local i, s = 0, 0
    while i < n do
        s = s + i
        i = i + 1
    end
    return s
end
function concat(n)
    local a, b = "abc", "defgh"
    local i, t = 0, ""
    while i < n do
        t = a .. b
        i = i + 1
    end
    return t
end
function shared(n)
    local a, b = "The quick brown fox jumps", " over the lazy dog again"
    local i, t, u = 0, "", ""
    while i < n do
        t = a .. b
        u = t
        i = i + 1
    end
    return u
end
function natives(n)
    local i, s = 0, 0
    while i < n do
        s = add(s, i)
        i = i + 1
    end
    return s
end
local function add2(a, b)
    return a + b
end
function calls(n)
    local i, s = 0, 0
    while i < n do
        s = add2(s, i)
        i = i + 1
    end
    return s
end
vel = {x = 1.0, y = 2.0, z = 3.0}
function globals(n)
    gi = 0
    pos = {x = 0.0, y = 0.0, z = 0.0}
    total = 0.0
    while gi < n do
        pos.x = pos.x + vel.x
        pos.y = pos.y + vel.y
        pos.z = pos.z + vel.z
        total = total + pos.x
        gi = gi + 1
    end
end
function indirect(n)
    local t = {x = 0}
    local i = 0
    while i < n do
        t.x = t.x + 1
        i = i + 1
    end
    return t.x
end
function text(n)
    local s = "The quick brown fox jumps"
    local i, total = 0, 0
    while i < n do
        total = total + textLength(s)
        i = i + 1
    end
    return total
end
)";

int luaAdd(lua_State* lua)
{
    lua_pushinteger(lua, luaL_checkinteger(lua, 1) + luaL_checkinteger(lua, 2));
    return 1;
}

int luaTextLength(lua_State* lua)
{
    size_t length = 0;
    luaL_checklstring(lua, 1, &length);
    lua_pushinteger(lua, static_cast<lua_Integer>(length));
    return 1;
}

void runLua(benchmark::State& state, const char* function)
{
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    lua_register(lua, "add", luaAdd);
    lua_register(lua, "textLength", luaTextLength);
    if (luaL_dostring(lua, kLuaProgram) != LUA_OK) {
        state.SkipWithError("Lua program did not load");
        lua_close(lua);
        return;
    }
    for (auto _ : state) {
        lua_getglobal(lua, function);
        lua_pushinteger(lua, kIterations);
        if (lua_pcall(lua, 1, 1, 0) != LUA_OK) {
            state.SkipWithError("Lua run failed");
            break;
        }
        lua_pop(lua, 1);
    }
    state.SetItemsProcessed(state.iterations() * kIterations);
    lua_close(lua);
}

void BM_LuaArithmetic(benchmark::State& state)
{
    runLua(state, "arithmetic");
}

void BM_LuaConcat(benchmark::State& state)
{
    runLua(state, "concat");
}

void BM_LuaConcatShared(benchmark::State& state)
{
    runLua(state, "shared");
}

void BM_LuaNativeCall(benchmark::State& state)
{
    runLua(state, "natives");
}

void BM_LuaScriptCall(benchmark::State& state)
{
    runLua(state, "calls");
}

void BM_LuaGlobals(benchmark::State& state)
{
    runLua(state, "globals");
}

void BM_LuaIndirect(benchmark::State& state)
{
    runLua(state, "indirect");
}

void BM_LuaStringArgument(benchmark::State& state)
{
    runLua(state, "text");
}

#endif

// Each Talvo loop next to its Lua twin; the string loops also with more texts alive in the pool.
#ifdef SIZZLEBROOK_HAVE_LUA
#define LUA_TWIN(loop) BENCHMARK(BM_Lua##loop)
#else
#define LUA_TWIN(loop) static_assert(true)
#endif
#define TALVO_AND_LUA(loop)    \
    BENCHMARK(BM_Talvo##loop); \
    LUA_TWIN(loop)
#define TALVO_STRINGS_AND_LUA(loop)                        \
    BENCHMARK(BM_Talvo##loop)->Arg(0)->Arg(512)->Arg(4096); \
    LUA_TWIN(loop)
TALVO_AND_LUA(Arithmetic);
TALVO_STRINGS_AND_LUA(Concat);
TALVO_STRINGS_AND_LUA(ConcatShared);
TALVO_AND_LUA(NativeCall);
TALVO_AND_LUA(ScriptCall);
TALVO_AND_LUA(Globals);
TALVO_AND_LUA(Indirect);
TALVO_STRINGS_AND_LUA(StringArgument);

}  // namespace

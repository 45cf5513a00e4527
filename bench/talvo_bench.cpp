// The script machine's interpreter on three loops (arithmetic and branch, string concatenation,
// native calls) against the same loops in Lua 5.4. Each reports loop iterations per second; the
// Talvo runs also count instructions. The Lua side is built only where the build provides Lua
// (SIZZLEBROOK_HAVE_LUA).
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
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

// The program, as the assembler of tools/ makes it from this listing (kept as object text so the
// benchmark needs nothing but the machine). Data: 0 "abc", 4 "defgh", 8 the iteration count,
// 12 the result.
// .program bench
// .string "abc"
// .string "defgh"
// .data 16
// .init init
// .export C "void arithmetic()" arithmetic
// .export C "void concat()" concat
// .export C "void natives()" natives
// init:
//     ret
// arithmetic:
//     mov [8], _
//     mov [12], _
//     mov [16], [data+8]
// loop1:
//     addi [12], [12], [8]
//     addi [8], [8], one
//     blti loop1, [8], [16]
//     mov [data+12], [12]
//     ret
// concat:
//     mov [8], _
//     ctrs [12]
//     mov [16], [data+8]
// loop2:
//     cat [12], [data+0], [data+4]
//     addi [8], [8], one
//     blti loop2, [8], [16]
//     destroys [12]
//     ret
// natives:
//     mov [8], _
//     mov [12], _
//     mov [16], [data+8]
// loop3:
//     mov [28], [12]
//     mov [32], [8]
//     call #N"int add(int,int)", _, #24
//     mov [12], [24]
//     addi [8], [8], one
//     blti loop3, [8], [16]
//     mov [data+12], [12]
//     ret
const char* const kProgram = R"talvo(1
16
82
BEGIN STRINGS
0 "abc"
4 "defgh"
END STRINGS
BEGIN ASSUMPTIONS
END ASSUMPTIONS
BEGIN EXPORTS
C 0 "void __bench_init()"
C 1 "void arithmetic()"
C 19 "void concat()"
C 31 "void natives()"
END EXPORTS
BEGIN CODE
0 : 0000
1 : 0186 0008
3 : 0186 000C
5 : 1586 0010 0000 0008
9 : 6D91 000C 000C 0008
D : 2D91 0008 0008
10 : 6D21 FFF9 0008 0010
14 : 0E86 0000 000C 000C
18 : 0000
19 : 0186 0008
1B : 01BF 000C
1D : 1586 0010 0000 0008
21 : B594 000C 0000 0000 0000 0004
27 : 2D91 0008 0008
2A : 6D21 FFF7 0008 0010
2E : 0184 000C
30 : 0000
31 : 0186 0008
33 : 0186 000C
35 : 1586 0010 0000 0008
39 : 0D86 001C 000C
3C : 0D86 0020 0008
3F : 423D 0000 0000 0018
43 : 0D86 000C 0018
46 : 2D91 0008 0008
49 : 6D21 FFF0 0008 0010
4D : 0E86 0000 000C 000C
51 : 0000
END CODE
BEGIN FIXUPS
D "__bench_data"
@7
@15
@1F
@23
@25
@37
@4E
N "int add(int,int)"
@40
END FIXUPS
END PROGRAM
)talvo";

// Instructions per loop iteration of the three loops above.
const int kInstructionsPerIteration[3] = {3, 3, 6};

class CTalvoBench {
public:
    CTalvoBench()
    {
        TalvoVirtualMachine::init();
        TalvoVirtualMachine::s_talvoInstructionLimit = 0x7FFFFFFF;
        TalvoVirtualMachine::exportNativeFunction(nullptr, "int add(int a, int b)", addProxy);
        DynamicString message;
        program = TalvoVirtualMachine::createProgram("bench", nullptr, message);
        CInStreamMemory in(kProgram, static_cast<int>(strlen(kProgram)));
        if (program == nullptr || !program->loadFromStream(in, "bench.talvo", message)) {
            fprintf(stderr, "talvo bench: %s\n", static_cast<const char*>(message));
            program = nullptr;
            return;
        }
        const s32 iterations = kIterations;
        memcpy(TalvoVirtualMachine::data + program->dataStart + 8, &iterations, sizeof iterations);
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

void runTalvo(benchmark::State& state, const char* declaration, int loop)
{
    CTalvoBench bench;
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
    runTalvo(state, "void arithmetic()", 0);
}
BENCHMARK(BM_TalvoArithmetic);

void BM_TalvoConcat(benchmark::State& state)
{
    runTalvo(state, "void concat()", 1);
}
BENCHMARK(BM_TalvoConcat);

void BM_TalvoNativeCall(benchmark::State& state)
{
    runTalvo(state, "void natives()", 2);
}
BENCHMARK(BM_TalvoNativeCall);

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
function natives(n)
    local i, s = 0, 0
    while i < n do
        s = add(s, i)
        i = i + 1
    end
    return s
end
)";

int luaAdd(lua_State* lua)
{
    lua_pushinteger(lua, luaL_checkinteger(lua, 1) + luaL_checkinteger(lua, 2));
    return 1;
}

void runLua(benchmark::State& state, const char* function)
{
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    lua_register(lua, "add", luaAdd);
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
BENCHMARK(BM_LuaArithmetic);

void BM_LuaConcat(benchmark::State& state)
{
    runLua(state, "concat");
}
BENCHMARK(BM_LuaConcat);

void BM_LuaNativeCall(benchmark::State& state)
{
    runLua(state, "natives");
}
BENCHMARK(BM_LuaNativeCall);

#endif

}  // namespace

// Decoding packed entries: every compression type read through the decoding pipe as a file stream
// reads it, the engine's zlib path against the library called directly, and the block sort on data
// that would make a naive suffix sort quadratic.
#include "foundation/codecs/burrows_wheeler.h"
#include "foundation/codecs/codec.h"
#include "foundation/codecs/in_stream_pipe.h"
#include "foundation/streams/memory_stream.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kDataSize = 1 << 20;
constexpr int kPipeBufferSize = 16384;
constexpr int kReadChunk = 65536;

enum EDataKind {
    kTextData = 0,
    kRandomData = 1,
    kConstantData = 2,
};

u32 nextRandom(u32& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

std::string makeData(int kind, int size)
{
    std::string bytes;
    u32 state = 12345;
    if (kind == kRandomData) {
        for (int i = 0; i < size; ++i) {
            bytes += static_cast<char>(nextRandom(state) & 0xFF);
        }
        return bytes;
    }
    if (kind == kConstantData) {
        return std::string(static_cast<size_t>(size), 'k');
    }
    // Text like the engine's property files: words, numbers, punctuation and line breaks.
    static const char* const kWords[] = {"object", "position", "=", "0.25,", "-1.5,", "3.0", "{", "}", "mesh",
                                         "\"art\\\\kitchen\\\\pan.m\"", "heat", "timer", "sizzle", "onion", "copper"};
    while (static_cast<int>(bytes.size()) < size) {
        bytes += kWords[nextRandom(state) % (sizeof kWords / sizeof kWords[0])];
        bytes += nextRandom(state) % 6 == 0 ? "\r\n" : " ";
    }
    bytes.resize(static_cast<size_t>(size));
    return bytes;
}

const std::string& sampleData(int kind)
{
    static std::map<int, std::string> samples;
    std::string& data = samples[kind];
    if (data.empty()) {
        data = makeData(kind, kDataSize);
    }
    return data;
}

std::string encode(ECompressionType type, const std::string& input)
{
    CCodec* codec = getCompressor(type, true);
    codec->start();
    CInStreamMemory in(input.data(), static_cast<int>(input.size()));
    COutStreamMemory out;
    int result = codec->convertData(in, out);
    while (result == 1 && (result = codec->end(out)) == 2) {
    }
    std::string packed(reinterpret_cast<const char*>(out.getData()), static_cast<size_t>(out.getLength()));
    releaseCodec(codec);
    return packed;
}

const std::string& packedData(int type, int kind)
{
    static std::map<std::pair<int, int>, std::string> packed;
    std::string& bytes = packed[{type, kind}];
    if (bytes.empty()) {
        bytes = encode(static_cast<ECompressionType>(type), sampleData(kind));
    }
    return bytes;
}

// Reads a packed entry the way a loader does: a pipe of 16 KB over the stored bytes, read in chunks.
void BM_DecodeThroughPipe(benchmark::State& state)
{
    const int type = static_cast<int>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
    const std::string& packed = packedData(type, kind);
    std::vector<u8> target(kReadChunk);
    CCodec* codec = getCompressor(static_cast<ECompressionType>(type), false);
    for (auto _ : state) {
        CInStreamMemory stored(packed.data(), static_cast<int>(packed.size()));
        CInStreamPipe pipe;
        pipe.open(codec, &stored, 0, kPipeBufferSize);
        pipe.setLogicalSize(kDataSize);
        int total = 0;
        for (int got = pipe.read(target.data(), kReadChunk); got > 0; got = pipe.read(target.data(), kReadChunk)) {
            total += got;
        }
        if (total != kDataSize) {
            state.SkipWithError("the pipe did not deliver the whole entry");
            break;
        }
        benchmark::DoNotOptimize(target.data());
    }
    releaseCodec(codec);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataSize);
    state.counters["ratio"] = static_cast<double>(packed.size()) / kDataSize;
    state.SetLabel(std::string(kCompressionTypeNames[type]) + (kind == kTextData ? " text" : kind == kRandomData ? " random" : " constant"));
}
BENCHMARK(BM_DecodeThroughPipe)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {kTextData, kRandomData, kConstantData}})
    ->ArgNames({"type", "data"})
    ->Unit(benchmark::kMillisecond);

// The same zlib streams inflated by the library straight into one buffer: the upper bound of what
// the engine's path can reach.
void BM_ZlibDirect(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    const std::string& packed = packedData(kCompressionZlib, kind);
    std::vector<u8> target(kDataSize);
    for (auto _ : state) {
        uLongf size = kDataSize;
        if (uncompress(target.data(), &size, reinterpret_cast<const Bytef*>(packed.data()), static_cast<uLong>(packed.size())) !=
                Z_OK ||
            size != static_cast<uLongf>(kDataSize)) {
            state.SkipWithError("zlib failed");
            break;
        }
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataSize);
}
BENCHMARK(BM_ZlibDirect)->Arg(kTextData)->Arg(kRandomData)->Arg(kConstantData)->ArgName("data")->Unit(benchmark::kMillisecond);

// Encoding through the block sort: constant and periodic data are the worst case of a suffix sort
// that compares whole suffixes.
void BM_BurrowsWheelerEncode(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    std::string input;
    if (kind == 3) {
        for (int i = 0; i < kDataSize / 4; ++i) {
            input += "abcd";
        }
    } else {
        input = sampleData(kind);
    }
    CCodec* codec = getCodec(kCodecBurrowsWheeler, true);
    for (auto _ : state) {
        codec->start();
        CInStreamMemory in(input.data(), static_cast<int>(input.size()));
        COutStreamCount out;
        benchmark::DoNotOptimize(codec->convertData(in, out));
    }
    releaseCodec(codec);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataSize);
}
// 3: a period of four bytes.
BENCHMARK(BM_BurrowsWheelerEncode)->Arg(kTextData)->Arg(kRandomData)->Arg(kConstantData)->Arg(3)->ArgName("data")->Unit(benchmark::kMillisecond);

}  // namespace

// Running codecs the way their callers do, and the data the codec tests feed them.
#pragma once

#include "foundation/codecs/codec.h"
#include "foundation/streams/memory_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// What one run of a codec over a whole input gave: the result of the last step (1 when every
// convertData and end finished) and the bytes written.
struct SCodecRun {
    int result = 0;
    std::string output;
};

// Starts the codec and runs it over the input as a caller that receives its input in pieces does:
// each convertData call sees what the codec left unread plus up to feed new bytes, and writes into
// an output of drain bytes that is emptied after every call. Then end is called while it returns 2.
// A stuck codec (no progress for many calls) ends the run with result -1.
inline SCodecRun runCodec(CCodec& codec, const std::string& input, int feed, int drain)
{
    SCodecRun run;
    codec.start();
    std::vector<u8> room(static_cast<size_t>(drain));
    size_t consumed = 0;
    size_t offered = 0;
    int idle = 0;
    bool ending = false;
    for (;;) {
        if (idle > 1000) {
            run.result = -1;
            return run;
        }
        COutStreamMemory out(room.data(), drain);
        int result = 0;
        if (!ending) {
            CInStreamMemory in(input.data() + consumed, static_cast<int>(offered - consumed));
            result = codec.convertData(in, out);
            consumed += static_cast<size_t>(in.tell());
            idle = in.tell() > 0 || out.tell() > 0 ? 0 : idle + 1;
        } else {
            result = codec.end(out);
            idle = out.tell() > 0 ? 0 : idle + 1;
        }
        // Fed and drained a byte at a time, most calls give nothing.
        if (out.tell() > 0) {
            run.output.append(reinterpret_cast<const char*>(room.data()), static_cast<size_t>(out.tell()));
        }
        if (result == 0) {
            run.result = 0;
            return run;
        }
        if (result == 2) {
            continue;
        }
        if (ending) {
            run.result = 1;
            return run;
        }
        if (offered == input.size()) {
            ending = true;
            continue;
        }
        offered = offered + static_cast<size_t>(feed) < input.size() ? offered + static_cast<size_t>(feed) : input.size();
        idle = 0;
    }
}

// The whole input in one piece into one large output.
inline SCodecRun runCodecAtOnce(CCodec& codec, const std::string& input)
{
    return runCodec(codec, input, static_cast<int>(input.size()) + 1, static_cast<int>(input.size()) * 3 + 65536);
}

inline SCodecRun encodeAtOnce(ECompressionType type, const std::string& input)
{
    CCodec* codec = getCompressor(type, true);
    const SCodecRun run = runCodecAtOnce(*codec, input);
    releaseCodec(codec);
    return run;
}

inline SCodecRun decodeAtOnce(ECompressionType type, const std::string& packed)
{
    CCodec* codec = getCompressor(type, false);
    const SCodecRun run = runCodecAtOnce(*codec, packed);
    releaseCodec(codec);
    return run;
}

// Repeatable data: a small generator so runs do not depend on the library's random numbers.
class CTestBytes {
public:
    explicit CTestBytes(u32 seed) : state(seed) {}

    u32 next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }

    std::string random(int size)
    {
        std::string bytes(static_cast<size_t>(size), '\0');
        for (char& c : bytes) {
            c = static_cast<char>(next() & 0xFF);
        }
        return bytes;
    }

    // Words of a small vocabulary with spaces, punctuation and line breaks, like the engine's
    // text files.
    std::string text(int size)
    {
        static const char* const kWords[] = {"the",   "pan",  "sizzles", "onion", "stir",   "gently", "brimhold",
                                             "heat",  "salt", "pepper",  "serve", "butter", "golden", "minutes",
                                             "until", "add",  "kitchen", "timer", "=",      "1.0"};
        std::string bytes;
        while (static_cast<int>(bytes.size()) < size) {
            bytes += kWords[next() % (sizeof kWords / sizeof kWords[0])];
            const u32 gap = next() % 12;
            bytes += gap == 0 ? ".\r\n" : (gap == 1 ? ", " : " ");
        }
        bytes.resize(static_cast<size_t>(size));
        return bytes;
    }

private:
    u32 state;
};

inline std::string bytesOf(std::initializer_list<int> values)
{
    std::string bytes;
    for (const int v : values) {
        bytes += static_cast<char>(v);
    }
    return bytes;
}

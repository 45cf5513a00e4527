// Every compression type through its encoder and decoder, fed and drained in pieces of every size
// down to one byte, and what the decoders make of damaged data.
#include "foundation/codecs/codec.h"
#include "tests/foundation/codec_test_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SSample {
    const char* name;
    std::string bytes;
};

std::vector<SSample> samples()
{
    CTestBytes bytes(7);
    std::string varied = bytes.text(6000) + bytes.random(3000) + std::string(700, 'z') + bytes.text(2500);
    return {
        {"empty", ""},
        {"one byte", "x"},
        {"text", bytes.text(20000)},
        {"random", bytes.random(12000)},
        {"constant", std::string(30000, '\x55')},
        {"varied", varied},
    };
}

std::string describe(int type, const SSample& sample)
{
    return std::string(kCompressionTypeNames[type]) + " over " + sample.name;
}

TEST(CodecRoundTrip, EveryTypeRoundTripsFedAndDrainedInPieces)
{
    const std::vector<SSample> inputs = samples();
    for (int type = 0; type < kCompressionTypeCount; ++type) {
        const ECompressionType compression = static_cast<ECompressionType>(type);
        for (const SSample& sample : inputs) {
            // The 2- and 4-byte run-length types only take whole units.
            std::string input = sample.bytes;
            if (type == kCompressionRLE2 || type == kCompressionRLE4) {
                input.resize(input.size() - input.size() % (type == kCompressionRLE2 ? 2 : 4));
            }
            SCOPED_TRACE(describe(type, sample));
            const SCodecRun packed = encodeAtOnce(compression, input);
            ASSERT_EQ(packed.result, 1);
            const SCodecRun unpacked = decodeAtOnce(compression, packed.output);
            ASSERT_EQ(unpacked.result, 1);
            EXPECT_TRUE(unpacked.output == input) << "the decoded bytes differ";

            for (const int piece : {1, 3, 4093}) {
                SCOPED_TRACE(piece);
                CCodec* decoder = getCompressor(compression, false);
                const SCodecRun piecewise = runCodec(*decoder, packed.output, piece, piece);
                releaseCodec(decoder);
                ASSERT_EQ(piecewise.result, 1);
                EXPECT_TRUE(piecewise.output == unpacked.output) << "decoding in pieces changed the result";

                CCodec* encoder = getCompressor(compression, true);
                const SCodecRun repacked = runCodec(*encoder, input, piece, piece);
                releaseCodec(encoder);
                ASSERT_EQ(repacked.result, 1);
                const SCodecRun again = decodeAtOnce(compression, repacked.output);
                ASSERT_EQ(again.result, 1);
                EXPECT_TRUE(again.output == input) << "encoding in pieces lost data";
                // Stages that read what arrives as a block cut their blocks where the pieces end;
                // every other encoder of ours writes the same bytes however it is fed and drained
                // (zlib's bytes are the library's business).
                const bool blocksFollowPieces = type == kCompressionDBC || type >= kCompressionBZipHuffman;
                if (!blocksFollowPieces && type != kCompressionZlib) {
                    EXPECT_TRUE(repacked.output == packed.output) << "encoding in pieces changed the stored bytes";
                }
            }
        }
    }
}

// A codec instance is reused stream after stream, started in between.
TEST(CodecRoundTrip, StartBeginsAFreshStream)
{
    CTestBytes bytes(11);
    const std::string first = bytes.text(5000);
    const std::string second = bytes.random(3000);
    for (int type = 1; type < kCompressionTypeCount; ++type) {
        SCOPED_TRACE(kCompressionTypeNames[type]);
        const ECompressionType compression = static_cast<ECompressionType>(type);
        CCodec* encoder = getCompressor(compression, true);
        const SCodecRun firstPacked = runCodecAtOnce(*encoder, first);
        const SCodecRun secondPacked = runCodecAtOnce(*encoder, second);
        releaseCodec(encoder);
        EXPECT_TRUE(secondPacked.output == encodeAtOnce(compression, second).output);
        CCodec* decoder = getCompressor(compression, false);
        const SCodecRun firstBack = runCodecAtOnce(*decoder, firstPacked.output);
        const SCodecRun secondBack = runCodecAtOnce(*decoder, secondPacked.output);
        releaseCodec(decoder);
        EXPECT_TRUE(firstBack.output == first);
        EXPECT_TRUE(secondBack.output == second);
    }
}

// Damaged data must never crash or hang a decoder: it reports an error, or it delivers bytes that
// are not the original, and it always comes back. Damaged zlib data stops fatally instead (covered
// with the zlib codec), so the best-of type, whose blocks may be zlib, is only cut short here.
TEST(CodecRoundTrip, TruncatedAndCorruptedInputFailsCleanly)
{
    CTestBytes bytes(23);
    const std::string input = bytes.text(9000) + bytes.random(1000);
    for (int type = 1; type < kCompressionTypeCount; ++type) {
        if (type == kCompressionZlib) {
            continue;
        }
        SCOPED_TRACE(kCompressionTypeNames[type]);
        const ECompressionType compression = static_cast<ECompressionType>(type);
        const std::string packed = encodeAtOnce(compression, input).output;
        std::vector<std::string> damaged;
        for (const size_t cut : {size_t(1), size_t(5), size_t(13), packed.size() / 3, packed.size() - 1}) {
            damaged.push_back(packed.substr(0, cut));
        }
        for (int i = 0; i < 8 && type != kCompressionDBC; ++i) {
            std::string flipped = packed;
            const size_t at = bytes.next() % packed.size();
            flipped[at] = static_cast<char>(flipped[at] ^ (1 << (bytes.next() % 8)));
            damaged.push_back(flipped);
        }
        for (size_t i = 0; i < damaged.size(); ++i) {
            SCOPED_TRACE(i);
            CCodec* decoder = getCompressor(compression, false);
            const SCodecRun run = runCodec(*decoder, damaged[i], 97, 113);
            releaseCodec(decoder);
            ASSERT_NE(run.result, -1) << "the decoder stopped making progress";
            if (run.result == 1) {
                EXPECT_FALSE(run.output == input);
                EXPECT_LE(run.output.size(), packed.size() * 1024);
            }
        }
    }
}

}  // namespace

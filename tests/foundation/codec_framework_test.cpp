// The codec base and its helpers, the bit packer, the chaining codec, the factories and the zlib
// codec over the system's zlib.
#include "foundation/codecs/codec.h"
#include "foundation/codecs/dbc_codec.h"
#include "foundation/codecs/fibonacci_codec.h"
#include "foundation/codecs/pipe_codec.h"
#include "foundation/codecs/zlib_codec.h"
#include "foundation/math/byte_order.h"
#include "sdk/os/os_host.h"
#include "tests/foundation/codec_test_helpers.h"
#include "tests/support/disc_folder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

// The codec classes are checked here without files or pipes around them, apart from one file
// conversion. The first two helpers call the system's zlib directly, which gives the tests a
// second opinion: the project's decoder is fed the library's streams and the library unpacks the
// project's. Most of the tests follow the result codes, where 1 means finished, 2 means the output
// is full and more is to come, and 0 is a failure, and they check how much input and room a call
// leaves, since callers resume from those figures.
std::string zlibPacked(const std::string& input, int level = 6)
{
    // The size serves both ways: it goes in as the room available, here the worst case for this
    // input, and comes back as the length actually written, to which the string is then cut.
    uLongf size = compressBound(static_cast<uLong>(input.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(input.data()),
              static_cast<uLong>(input.size()), level);
    packed.resize(size);
    return packed;
}

std::string zlibUnpacked(const std::string& packed, size_t size)
{
    std::string bytes(size, '\0');
    uLongf got = static_cast<uLongf>(size);
    // Anything but Z_OK, including too small a size, gives a marker text, so the caller's
    // comparison fails with no special handling of errors.
    if (uncompress(reinterpret_cast<Bytef*>(bytes.data()), &got, reinterpret_cast<const Bytef*>(packed.data()),
                   static_cast<uLong>(packed.size())) != Z_OK) {
        return "<not a zlib stream>";
    }
    bytes.resize(got);
    return bytes;
}

TEST(CodecFramework, CopyCodecAndBufferHelpers)
{
    CCodec copy;
    const std::string input = "0123456789";
    char room[4];
    int sourceLeft = static_cast<int>(input.size());
    int roomLeft = sizeof room;
    // The output fills: convertData said 2, so the helper reports 0.
    EXPECT_EQ(copy.convertBufferToBuffer(input.data(), sourceLeft, room, roomLeft, 1), 0);
    EXPECT_EQ(roomLeft, 0);
    EXPECT_EQ(sourceLeft, 6);
    EXPECT_EQ(std::string(room, 4), "0123");

    const std::string forty(40, 'f');
    CInStreamMemory in(forty.data(), 40);
    // Asking for more than the stream holds is no error; the count returned is what was really
    // skipped.
    EXPECT_EQ(copy.skipData(in, 100, true), 40);
    CInStreamMemory again(forty.data(), 40);
    EXPECT_EQ(copy.skipData(again, 25, true), 25);
    EXPECT_EQ(again.tell(), 25) << "the skip stops where the count ends";

    u8 out[16];
    COutStreamMemory sink(out, sizeof out);
    int size = static_cast<int>(input.size());
    EXPECT_EQ(copy.convertFromBuffer(input.data(), size, sink), 1);
    EXPECT_EQ(size, 0);
    int endRoom = 8;
    // The copying codec holds nothing back, so ending it writes nothing and the room stays at 8.
    EXPECT_EQ(copy.endToBuffer(out, endRoom), 1);
    EXPECT_EQ(endRoom, 8);
}

TEST(CodecFramework, ConvertFileToFile)
{
    TempDiscFolder folder;
    CTestBytes bytes(2);
    const std::string input = bytes.text(30000);
    folder.write("plain.txt", input);
    CzLibCompress encoder;
    EXPECT_EQ(encoder.convertFileToFile("plain.txt", "packed.z"), 1);
    // The input name is resolved inside the disc folder, while the result is found in the folder's
    // output directory. The library itself unpacks it, so a fault shared by the project's encoder
    // and decoder could not hide.
    EXPECT_TRUE(zlibUnpacked(TempDiscFolder::readFile(folder.out() + "/packed.z"), input.size()) == input);
    EXPECT_EXIT(encoder.convertFileToFile("missing.txt", "packed.z"),
                testing::ExitedWithCode(sdk::os::kFatalExitCode), "Can't open 'missing.txt' for reading");
}

TEST(CodecFramework, BitPacker)
{
    u8 bytes[4] = {};
    COutStreamMemory out(bytes, sizeof bytes);
    CBitStream bits;
    // Three bits do not make a byte, so nothing is written until flush fills up the rest with
    // zeros.
    EXPECT_EQ(bits.put(3, 0x5, out), 0);
    EXPECT_EQ(bits.flush(out), 1);
    EXPECT_EQ(out.tell(), 1);
    EXPECT_EQ(bytes[0], 0x05) << "bits 3 to 7 of the last byte are zero";

    // First bit lowest, across bytes.
    COutStreamMemory two(bytes, sizeof bytes);
    // 0xA takes the low half of the first byte. The lowest four bits of 0xBCD, 0xD, fill its high
    // half, giving 0xDA, and the remaining 0xBC becomes the second byte.
    EXPECT_EQ(bits.put(4, 0xA, two), 0);
    EXPECT_EQ(bits.put(12, 0xBCD, two), 0);
    EXPECT_EQ(bytes[0], 0xDA);
    EXPECT_EQ(bytes[1], 0xBC);

    // A full output: bits are taken while 31 fit, then refused.
    COutStreamMemory full(bytes, 0);
    CBitStream held;
    // -2 means the bits were taken but could not be written out, -1 that they were refused. After
    // 8 and 16 bits 24 are pending; 8 more would make 32, over the limit of 31, and the count
    // stays at 24.
    EXPECT_EQ(held.put(8, 0x11, full), -2);
    EXPECT_EQ(held.put(16, 0x2233, full), -2);
    EXPECT_EQ(held.put(8, 0x44, full), -1);
    EXPECT_EQ(held.getPendingCount(), 24);
    // With nothing pending a whole 32-bit value is kept when the output is full.
    CBitStream word;
    EXPECT_EQ(word.put(32, 0x44332211u, full), -2);
    EXPECT_EQ(word.getPendingCount(), 32);
    COutStreamMemory wordRoom(bytes, sizeof bytes);
    EXPECT_EQ(word.flush(wordRoom), 1);
    EXPECT_EQ(littleEndian32(bytes), 0x44332211u);
    // A flush without room returns 2 and keeps the bits, so the same flush can be repeated on
    // another stream. That one writes three bytes: 0x11, then 0x2233 with its low byte first. The
    // refused 0x44 does not appear.
    EXPECT_EQ(held.flush(full), 2);
    COutStreamMemory room(bytes, sizeof bytes);
    EXPECT_EQ(held.flush(room), 1);
    EXPECT_EQ(room.tell(), 3);
    EXPECT_EQ(bytes[0], 0x11);
    EXPECT_EQ(bytes[1], 0x33);
    EXPECT_EQ(bytes[2], 0x22);

    // Reading waits for more input without losing what it gathered.
    const u8 source[] = {0xCD, 0xAB};
    CInStreamMemory first(source, 1);
    CBitStream reader;
    EXPECT_EQ(reader.get(4, first), 0xD);
    // Four bits, 0xC, are left of the first byte and twelve are wanted, so the call fails without
    // dropping them. When 0xAB arrives it goes above them, which makes 0xABC.
    EXPECT_EQ(reader.get(12, first), -1);
    CInStreamMemory second(source + 1, 1);
    EXPECT_EQ(reader.get(12, second), 0xABC);
}

TEST(CodecFramework, FactoriesAndNames)
{
    const char* const names[] = {"None", "LZW",  "RLE",          "DBC",      "Huffman",       "Fibonacci",
                                 "RLE2", "RLE4", "zLib", "BZip-Huffman", "BZip-LZW", "BZip-Fibonacci"};
    // The type number is the index into the names, so a type inserted in the middle would shift
    // the names after it and fail here.
    for (int type = 0; type < kCompressionTypeCount; ++type) {
        EXPECT_STREQ(kCompressionTypeNames[type], names[type]);
    }
    CCodec* fibonacci = getCompressor(kCompressionFibonacci, false);
    // With false as its second argument the factory hands out the decoding side, so the class
    // checked is the decompressor.
    EXPECT_NE(dynamic_cast<CFiboDecompress*>(fibonacci), nullptr);
    releaseCodec(fibonacci);
    CCodec* bestOf = getCompressor(kCompressionDBC, false);
    EXPECT_NE(dynamic_cast<CDBCDecompress*>(bestOf), nullptr);
    releaseCodec(bestOf);
    CCodec* chain = getCompressor(kCompressionBZipHuffman, false);
    ASSERT_NE(dynamic_cast<CPipeCodec*>(chain), nullptr);
    EXPECT_EQ(static_cast<CPipeCodec*>(chain)->getStageCount(), 5);
    releaseCodec(chain);
    // Releasing null must be harmless, so callers need no check of their own.
    releaseCodec(nullptr);

    // The names end at index 11, which makes 12 the first value with no codec behind it.
    EXPECT_EXIT(getCompressor(static_cast<ECompressionType>(12), false),
                testing::ExitedWithCode(sdk::os::kFatalExitCode), "Invalid compression type specified for getCompressor \\(codec:");
    EXPECT_EXIT(getCodec(static_cast<ECodec>(12), true), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Invalid codec type specified for getCodec \\(codec:");
}

TEST(CodecFramework, GtfoHintNamesTheDataWhileItLasts)
{
    {
        // The formatted text would be 205 characters and is cut to 127: the five of "1tez:" and
        // 122 of the name. The inner braces end the hint's life, and its destructor has to empty
        // the shared text again.
        CCodecGtfoHint hint("1tez:%s", std::string(200, 'n').c_str());
        EXPECT_EQ(strlen(CCodecGtfoHint::s_source), 127u);
        EXPECT_EQ(strncmp(CCodecGtfoHint::s_source, "1tez:nnn", 8), 0);
    }
    EXPECT_STREQ(CCodecGtfoHint::s_source, "");
}

TEST(CodecFramework, PipeChainsStages)
{
    // The empty chain copies; a chain of one is that stage.
    CPipeCodec empty;
    EXPECT_TRUE(runCodec(empty, "copied", 1, 1).output == "copied");
    CPipeCodec single;
    single.setCodecs(1, kCodecMoveToFront, 1);
    // Move-to-front writes a byte's place in a list and then moves it to the front. 'b' starts at
    // 98 and is at 0 for its two repeats; having moved ahead of 'a', it pushes 'a' from 97 to 98.
    EXPECT_TRUE(runCodec(single, "bbba", 1, 1).output == bytesOf({98, 0, 0, 98}));

    // A chain fed and drained a byte at a time gives what it gives in one piece.
    CTestBytes bytes(41);
    const std::string input = bytes.text(40000);
    const std::string packed = encodeAtOnce(kCompressionBZipLZW, input).output;
    CCodec* decoder = getCompressor(kCompressionBZipLZW, false);
    // With one byte in and one byte out per call, the stages must keep their state at nearly any
    // point, which shows up data lost between two calls.
    const SCodecRun oneByOne = runCodec(*decoder, packed, 1, 1);
    releaseCodec(decoder);
    EXPECT_EQ(oneByOne.result, 1);
    EXPECT_TRUE(oneByOne.output == input);

    // More data than the chain's buffers hold in one go.
    const std::string large = bytes.text(300000) + std::string(200000, 'k');
    const std::string largePacked = encodeAtOnce(kCompressionBZipFibonacci, large).output;
    EXPECT_TRUE(decodeAtOnce(kCompressionBZipFibonacci, largePacked).output == large);
}

TEST(CodecFramework, ZlibErrorNames)
{
    const char* const names[] = {"Z_VERSION_ERROR", "Z_BUF_ERROR", "Z_MEM_ERROR", "Z_DATA_ERROR", "Z_STREAM_ERROR",
                                 "Z_ERRNO",         "Z_OK",        "Z_STREAM_END", "Z_NEED_DICT"};
    for (int code = -6; code <= 2; ++code) {
        // The codes run from -6 to 2, so adding 6 gives the index: -6 is the first name and 0,
        // Z_OK, the seventh.
        EXPECT_STREQ(getZlibErrorCodeStr(code), names[code + 6]);
    }
    // The question marks are escaped because two of them followed by > form a trigraph, which some
    // language modes replace with a brace.
    EXPECT_STREQ(getZlibErrorCodeStr(7), "<<Z_?\?\?>>");
}

TEST(CodecFramework, ZlibStreamsRoundTripWithTheLibrary)
{
    CTestBytes bytes(43);
    const std::string input = bytes.text(50000) + bytes.random(10000);
    // Ours unpacks the library's own streams, and the library unpacks ours (level 1 by default).
    EXPECT_TRUE(decodeAtOnce(kCompressionZlib, zlibPacked(input, 9)).output == input);
    const std::string ours = encodeAtOnce(kCompressionZlib, input).output;
    EXPECT_TRUE(zlibUnpacked(ours, input.size()) == input);
    // The header names the level class: 0 for the fastest levels, 3 for the strongest.
    EXPECT_EQ(static_cast<u8>(ours[1]) >> 6, 0) << "level 1 unless asked";

    CzLibCompress strong;
    // startAtStrength stands in for start and sets the level before any data goes in.
    strong.startAtStrength(9);
    CInStreamMemory in(input.data(), static_cast<int>(input.size()));
    COutStreamMemory out;
    EXPECT_EQ(strong.convertData(in, out), 1);
    // Deflate holds data back to find longer matches, so the stream is complete only after end has
    // written the rest; length and contents are checked after that.
    EXPECT_EQ(strong.end(out), 1);
    EXPECT_LT(out.getLength(), static_cast<int>(ours.size()));
    EXPECT_EQ(out.getData()[1] >> 6, 3);
    EXPECT_TRUE(zlibUnpacked(std::string(reinterpret_cast<const char*>(out.getData()), out.getLength()), input.size()) ==
                input);
}

TEST(CodecFramework, ZlibDecoderStopsAtTheEndOfItsStream)
{
    CTestBytes bytes(47);
    const std::string input = bytes.random(10000);
    const std::string packed = zlibPacked(input) + "trailing bytes";
    CzLibDecompress decoder;
    decoder.start();
    CInStreamMemory in(packed.data(), static_cast<int>(packed.size()));
    // An output that takes 100 bytes a call needs many calls; each but the last returns 2.
    std::string output;
    int result = 2;
    int calls = 0;
    // A new output is made for each call while decoder and input carry on, so the decoder itself
    // must remember where it stopped. 10000 bytes at 100 a call need at least 100 calls.
    while (result == 2) {
        u8 room[100];
        COutStreamMemory out(room, sizeof room);
        result = decoder.convertData(in, out);
        output.append(reinterpret_cast<const char*>(room), static_cast<size_t>(out.tell()));
        ++calls;
    }
    EXPECT_EQ(result, 1);
    EXPECT_GE(calls, 100);
    EXPECT_TRUE(output == input);
    COutStreamCount none;
    EXPECT_EQ(decoder.end(none), 1);

    // The input is taken a staging buffer at a time, so what follows a short stream is read ahead.
    const std::string followed = zlibPacked("short") + std::string(10000, 'x');
    // Starting again drops the state of the finished stream, including any of the trailing bytes
    // already taken in.
    decoder.start();
    CInStreamMemory source(followed.data(), static_cast<int>(followed.size()));
    COutStreamMemory text;
    EXPECT_EQ(decoder.convertData(source, text), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.getData()), text.getLength()), "short");
    // The input stands a whole staging buffer on, far past the few bytes of the packed word, so
    // its position does not tell where the zlib stream ended.
    EXPECT_EQ(source.tell(), kZlibStagingSize);

    // The buffer form: too little room leaves input behind.
    const std::string exact = zlibPacked(input);
    std::string room(5000, '\0');
    int sourceLeft = static_cast<int>(exact.size());
    int roomLeft = static_cast<int>(room.size());
    // 5000 bytes of room take half the data, and the result is 2 with input left over. The later
    // call gives the whole input again with full room and no start in between, so the buffer form
    // begins a new stream on its own.
    EXPECT_EQ(decoder.convertBufferToBuffer(exact.data(), sourceLeft, room.data(), roomLeft, 0), 2);
    EXPECT_GT(sourceLeft, 0);
    EXPECT_EQ(roomLeft, 0);
    std::string whole(input.size(), '\0');
    sourceLeft = static_cast<int>(exact.size());
    roomLeft = static_cast<int>(whole.size());
    EXPECT_EQ(decoder.convertBufferToBuffer(exact.data(), sourceLeft, whole.data(), roomLeft, 0), 1);
    EXPECT_EQ(sourceLeft, 0);
    EXPECT_TRUE(whole == input);
}

TEST(CodecFramework, ZlibStreamCutShortIsAnError)
{
    CTestBytes bytes(53);
    const std::string packed = zlibPacked(bytes.text(20000));
    // The cuts leave nothing at all, just the two header bytes, half the stream, and everything
    // but the last byte of the closing checksum. In that last case the data is complete, yet the
    // stream must still count as unfinished.
    for (const size_t cut : {size_t(0), size_t(2), packed.size() / 2, packed.size() - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(decodeAtOnce(kCompressionZlib, packed.substr(0, cut)).result, 0);
        CzLibDecompress decoder;
        // The room is twice the unpacked size, so a failure here comes from the missing input and
        // not from a full output.
        std::string room(40000, '\0');
        int sourceLeft = static_cast<int>(cut);
        int roomLeft = static_cast<int>(room.size());
        EXPECT_EQ(decoder.convertBufferToBuffer(packed.data(), sourceLeft, room.data(), roomLeft, 0), 0);
    }
    // A following stream on the same input decodes after a restart.
    const std::string twice = zlibPacked("first") + zlibPacked("second");
    CzLibDecompress decoder;
    decoder.start();
    CInStreamMemory in(twice.data(), static_cast<int>(twice.size()));
    COutStreamMemory out;
    EXPECT_EQ(decoder.convertContinuousData(in, out, false), 1);
    // Passing true restarts the decoder for the second stream. Bytes of it that were read ahead
    // with the first must survive that restart, or "second" would be lost.
    EXPECT_EQ(decoder.convertContinuousData(in, out, true), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData()), out.getLength()), "firstsecond");
}

TEST(CodecFramework, CorruptZlibDataStopsNamingTheLibraryResult)
{
    std::string packed = zlibPacked(std::string(5000, 'c'));
    // The low half of the first byte names the compression method, and 8 is deflate. 0x79 makes it
    // 9, so inflate rejects the header at once; unlike a stream cut short, which returns 0, this
    // stops the program.
    packed[0] = 0x79;
    EXPECT_EXIT(decodeAtOnce(kCompressionZlib, packed), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "inflate\\(\\) failure : -3 \\(Z_DATA_ERROR\\)");
}

}  // namespace

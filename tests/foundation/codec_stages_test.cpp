// The stored formats of the codec stages, byte for byte, and the checks on what they read.
#include "foundation/codecs/ascii_armor.h"
#include "foundation/codecs/burrows_wheeler.h"
#include "foundation/codecs/dbc_codec.h"
#include "foundation/codecs/fibonacci_codec.h"
#include "foundation/codecs/huffman_codec.h"
#include "foundation/codecs/lzw_codec.h"
#include "foundation/math/byte_order.h"
#include "tests/foundation/codec_test_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace {

// A piece of 0 hands the codec all its input at once; a positive piece is the size of both the
// portions fed and the portions drained, so 1 makes the codec carry its state over every byte
// boundary. The codec is released here, and only the result and the output outlive the call.
SCodecRun runKind(ECodec kind, bool encode, const std::string& input, int piece = 0)
{
    CCodec* codec = getCodec(kind, encode);
    const SCodecRun run = piece > 0 ? runCodec(*codec, input, piece, piece) : runCodecAtOnce(*codec, input);
    releaseCodec(codec);
    return run;
}

// The Burrows-Wheeler blocks hold their length and row numbers in this order: 2049 is 00 00 08 01.
std::string bigEndian(u32 value)
{
    return bytesOf({static_cast<int>(value >> 24), static_cast<int>((value >> 16) & 0xFF),
                    static_cast<int>((value >> 8) & 0xFF), static_cast<int>(value & 0xFF)});
}

// The best-of block headers use this order: 100 is 64 00 00 00.
std::string littleEndian(u32 value)
{
    return bytesOf({static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                    static_cast<int>((value >> 16) & 0xFF), static_cast<int>(value >> 24)});
}

TEST(CodecStages, RunLengthPackets)
{
    struct SCase {
        const char* name;
        ECompressionType type;
        std::string input;
        std::string packed;
    };
    std::string distinct;
    // Values 0 to 128 have no two equal neighbours, so no run can form, and there is one more of
    // them than the 128 units a single packet holds.
    for (int i = 0; i < 129; ++i) {
        distinct += static_cast<char>(i);
    }
    // A packet starts with a byte whose top bit marks a run and whose low seven bits are the count
    // less one. 0x82 is a run of 3, 0x00 one literal and 0x7F 128 literals. 300 equal bytes split
    // into 128 + 128 + 44, and 44 gives 0x80 + 43 = 0xAB. For the wider types the count is in
    // units, so "ababab12" is a run of three units and one literal unit.
    const SCase cases[] = {
        {"runs and literals", kCompressionRLE, "AAABCC", bytesOf({0x82, 'A', 0x00, 'B', 0x81, 'C'})},
        {"runs longer than 128", kCompressionRLE, std::string(300, 'x'), bytesOf({0xFF, 'x', 0xFF, 'x', 0xAB, 'x'})},
        {"literals longer than 128", kCompressionRLE, distinct,
         std::string("\x7F", 1) + distinct.substr(0, 128) + std::string("\0", 1) + distinct.substr(128)},
        {"2-byte units", kCompressionRLE2, "ababab12", bytesOf({0x82, 'a', 'b', 0x00, '1', '2'})},
        {"4-byte units", kCompressionRLE4, "wxyzwxyz", bytesOf({0x81, 'w', 'x', 'y', 'z'})},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SCodecRun packed = encodeAtOnce(c.type, c.input);
        EXPECT_EQ(packed.result, 1);
        EXPECT_TRUE(packed.output == c.packed);
        // Decoding starts from the expected bytes and not from what the encoder just wrote, so an
        // error shared by both sides cannot cancel itself out.
        const SCodecRun back = decodeAtOnce(c.type, c.packed);
        EXPECT_EQ(back.result, 1);
        EXPECT_TRUE(back.output == c.input);
        // The direct buffer decoder gives the same bytes.
        CCodec* decoder = getCompressor(c.type, false);
        // The room is exactly the size of the original. The call lowers both counters by what it
        // used, so both must reach 0.
        std::string direct(c.input.size(), '\0');
        int sourceLeft = static_cast<int>(c.packed.size());
        int roomLeft = static_cast<int>(direct.size());
        EXPECT_EQ(decoder->convertBufferToBuffer(c.packed.data(), sourceLeft, direct.data(), roomLeft, 1), 1);
        EXPECT_EQ(sourceLeft, 0);
        EXPECT_EQ(roomLeft, 0);
        EXPECT_TRUE(direct == c.input);
        releaseCodec(decoder);
    }
}

TEST(CodecStages, RunLengthRefusesPartialUnitsAndCutPackets)
{
    // An input that is not a whole number of units, and a literal cut short.
    EXPECT_EQ(encodeAtOnce(kCompressionRLE2, "abc").result, 0);
    // Six bytes are one unit of four and half of another.
    EXPECT_EQ(encodeAtOnce(kCompressionRLE4, "abcdef").result, 0);
    // 0x05 announces six literal bytes and two follow; 0x85 on the next line announces a run of
    // six whose value is missing.
    EXPECT_EQ(decodeAtOnce(kCompressionRLE, bytesOf({0x05, 'a', 'b'})).result, 0);
    EXPECT_EQ(decodeAtOnce(kCompressionRLE, bytesOf({0x85})).result, 0);
    // The direct decoder stops before a packet that does not fit the room.
    CCodec* decoder = getCompressor(kCompressionRLE, false);
    // The first packet writes two bytes into the room of four. The second needs four and finds
    // two.
    const std::string packed = bytesOf({0x81, 'a', 0x83, 'b'});
    char room[4];
    int sourceLeft = static_cast<int>(packed.size());
    int roomLeft = sizeof room;
    // The result 2 goes with counters that stand just before the second packet: its two bytes are
    // still in the source and the two free bytes are untouched, so a caller can go on from there.
    EXPECT_EQ(decoder->convertBufferToBuffer(packed.data(), sourceLeft, room, roomLeft, 1), 2);
    EXPECT_EQ(sourceLeft, 2);
    EXPECT_EQ(roomLeft, 2);
    releaseCodec(decoder);
}

TEST(CodecStages, MoveToFront)
{
    // 'b' is first found at position 98 and moves to the front, so its repeats are 0. That move
    // pushes 'a' from 97 to 98, which is why the last byte is 98 too.
    EXPECT_TRUE(runKind(kCodecMoveToFront, true, "bbba").output == bytesOf({98, 0, 0, 98}));
    EXPECT_TRUE(runKind(kCodecMoveToFront, false, bytesOf({98, 0, 0, 98})).output == "bbba");
}

TEST(CodecStages, FibonacciCodes)
{
    u32 code = 0;
    int length = 0;
    // The code stands for the value plus one, since a sum of Fibonacci numbers has no form for
    // zero. Bit 0 weighs 1, bit 1 weighs 2, bit 2 weighs 3, up to bit 11 for 233; the closing bit
    // follows the highest one used, which makes 13 bits here.
    getFibonacciCode(255, code, length);
    EXPECT_EQ(length, 13);
    // 256 = 233 + 21 + 2, then the closing bit.
    EXPECT_EQ(code, (1u << 1) | (1u << 6) | (1u << 11) | (1u << 12));

    // Zero is coded as 1: the bit for 1 and the closing bit, 0x03. Two of them fill four bits,
    // 0x0F.
    EXPECT_TRUE(encodeAtOnce(kCompressionFibonacci, std::string(1, '\0')).output == bytesOf({0x03}));
    EXPECT_TRUE(encodeAtOnce(kCompressionFibonacci, std::string(2, '\0')).output == bytesOf({0x0F}));
    // Bits 1 and 6 of the code give 0x42, and bits 11 and 12 land on bits 3 and 4 of the second
    // byte, 0x18.
    EXPECT_TRUE(encodeAtOnce(kCompressionFibonacci, "\xFF").output == bytesOf({0x42, 0x18}));
    const std::string three("\0\0\xFF", 3);
    // The two zeros take bits 0 to 3, so the code of 0xFF moves up by four, to bits 5, 10, 15 and
    // 16. That gives 0x0F + 0x20, then 0x04 + 0x80, then 0x01.
    EXPECT_TRUE(encodeAtOnce(kCompressionFibonacci, three).output == bytesOf({0x2F, 0x84, 0x01}));
    EXPECT_TRUE(decodeAtOnce(kCompressionFibonacci, bytesOf({0x2F, 0x84, 0x01})).output == three);
    // 0 1 0 1 0 1 0 1 0 1 0 1 and the closing 1: 2 + 5 + 13 + 34 + 89 + 233 = 376, above every byte.
    EXPECT_EQ(decodeAtOnce(kCompressionFibonacci, bytesOf({0xAA, 0x1A})).result, 0);
    // Fourteen zero bits cannot be the start of any byte's code.
    EXPECT_EQ(decodeAtOnce(kCompressionFibonacci, bytesOf({0x00, 0x00})).result, 0);
}

TEST(CodecStages, AsciiArmour)
{
    EXPECT_TRUE(runKind(kCodecAsciiArmor, true, "\xFF").output == "z*");
    EXPECT_TRUE(runKind(kCodecAsciiArmor, false, "z*").output == "\xFF");
    EXPECT_TRUE(runKind(kCodecAsciiArmor, false, "z \r\n*").output == "\xFF") << "spaces and line breaks are skipped";
    // 'I' and 'l' read as '1', 'O' as '0'.
    EXPECT_TRUE(runKind(kCodecAsciiArmor, false, "IlO0").output == runKind(kCodecAsciiArmor, false, "1100").output);
    CTestBytes bytes(3);
    const std::string input = bytes.random(1000);
    // Each character carries six bits, so a byte fed alone leaves bits over that the codec must
    // keep until the next call.
    const std::string armoured = runKind(kCodecAsciiArmor, true, input, 1).output;
    // The bits are rounded up to whole characters: 1000 bytes are 8000 bits, and 8005 / 6 gives
    // 1334.
    EXPECT_EQ(armoured.size(), (8 * input.size() + 5) / 6);
    EXPECT_EQ(armoured.find_first_not_of(kAsciiArmorAlphabet), std::string::npos);
    EXPECT_TRUE(runKind(kCodecAsciiArmor, false, armoured, 1).output == input);
}

TEST(CodecStages, ScramblerRestoresItsInput)
{
    CTestBytes bytes(5);
    const std::string input = bytes.text(3000) + std::string(500, '\0');
    const std::string scrambled = runKind(kCodecCheesyCipher, true, input, 1).output;
    // The sizes have to match before the check below may index byte 3000.
    ASSERT_EQ(scrambled.size(), input.size());
    EXPECT_FALSE(scrambled == input);
    // Byte 3000 is where the 500 zeros begin. A scrambler that mixed in one fixed value would turn
    // them into one repeated byte, and eight of those in a row would be found.
    EXPECT_EQ(scrambled.find(std::string(8, scrambled[3000])), std::string::npos) << "runs come out scrambled";
    EXPECT_TRUE(runKind(kCodecCheesyCipher, false, scrambled, 1).output == input);
}

TEST(CodecStages, BurrowsWheelerBlocks)
{
    // A block is its length, the last column of the sorted rows with '?' holding the sentinel's
    // place, and two row numbers. The length counts the sentinel, so one byte gives 2. The first
    // number is the row that holds the block's first byte, here row 1 with 'x', and the second is
    // the row of the '?'.
    EXPECT_TRUE(runKind(kCodecBurrowsWheeler, true, "x").output ==
                bigEndian(2) + "?x" + bigEndian(1) + bigEndian(0));
    // The sorted suffixes are anana, ana, a, banana, nana, na and the empty one. The bytes in
    // front of them read b, n, n, ?, a, a, a: the first byte 'b' is in row 0 and the sentinel in
    // row 3.
    EXPECT_TRUE(runKind(kCodecBurrowsWheeler, true, "banana").output ==
                bigEndian(7) + "bnn?aaa" + bigEndian(0) + bigEndian(3));
    EXPECT_TRUE(runKind(kCodecBurrowsWheeler, false, bigEndian(7) + "bnn?aaa" + bigEndian(0) + bigEndian(3)).output ==
                "banana");

    CTestBytes bytes(9);
    const std::string input = bytes.text(5000);
    const std::string packed = runKind(kCodecBurrowsWheeler, true, input).output;
    // 5000 bytes split into 2048 + 2048 + 904. Each block adds one sentinel byte to its data and
    // 12 bytes for its length and two row numbers.
    ASSERT_EQ(packed.size(), 3u * 12u + 5003u);
    EXPECT_TRUE(packed.substr(0, 4) == bigEndian(2049));
    // The second block starts after 4 + 2049 + 8 = 2061 bytes and the third after twice that. The
    // last length is 904 + 1 = 905.
    EXPECT_TRUE(packed.substr(2061, 4) == bigEndian(2049));
    EXPECT_TRUE(packed.substr(4122, 4) == bigEndian(905));
}

TEST(CodecStages, BurrowsWheelerSortsEveryRowOrder)
{
    // Against a plain comparison sort of the suffixes: shorter suffixes after the longer ones they
    // begin, so the empty suffix is last.
    CTestBytes bytes(13);
    // One repeated byte and a period of two make suffixes that agree for long stretches, 2048
    // bytes fill a whole block, and the last block mixes 0x00 with 0xFF, which a signed comparison
    // would put in the wrong order.
    const std::string blocks[] = {std::string(300, 'a'), "abababababab", bytes.random(700), bytes.text(2048),
                                  std::string("\0\0\xFF\xFF\0", 5)};
    for (const std::string& block : blocks) {
        const int count = static_cast<int>(block.size());
        // There is one row more than there are bytes, because the empty suffix gets a row of its
        // own.
        std::vector<int> suffixes(count + 1), ranks(count + 1), scratch(getSuffixSortScratch(count));
        sortBlockSuffixes(reinterpret_cast<const u8*>(block.data()), count, suffixes.data(), ranks.data(), scratch.data());
        for (int row = 1; row <= count; ++row) {
            // For the empty suffix the offset equals the block's size, which substr accepts and
            // answers with an empty string.
            const std::string before = block.substr(static_cast<size_t>(suffixes[row - 1]));
            const std::string after = block.substr(static_cast<size_t>(suffixes[row]));
            // If the upper row is a beginning of the lower one, the order is wrong; the other way
            // round it is right, as with "ana" above "a". Only when neither begins the other do
            // the bytes decide, compared as unsigned.
            const bool ordered = after.compare(0, before.size(), before) == 0 ? false
                                 : before.compare(0, after.size(), after) == 0
                                     ? true
                                     : std::lexicographical_compare(before.begin(), before.end(), after.begin(), after.end(),
                                                                    [](char a, char b) { return static_cast<u8>(a) < static_cast<u8>(b); });
            ASSERT_TRUE(ordered) << "rows " << row - 1 << " and " << row;
        }
    }
}

TEST(CodecStages, BurrowsWheelerChecksLengthsAndRows)
{
    // This is the banana block without its two row numbers, so each case can add its own.
    const std::string good = bigEndian(7) + "bnn?aaa";
    struct SCase {
        const char* name;
        std::string packed;
    };
    // The limit is 2049, 2048 bytes and the sentinel, so 2050 is one too many. A length of 0 would
    // leave no place even for the sentinel. Seven rows are numbered 0 to 6, which makes row 7 the
    // first one outside.
    const SCase cases[] = {
        {"length above the block", bigEndian(2050) + std::string(2050, 'a') + bigEndian(0) + bigEndian(1)},
        {"length 0", bigEndian(0)},
        {"first row outside the block", good + bigEndian(7) + bigEndian(3)},
        {"sentinel row outside the block", good + bigEndian(0) + bigEndian(2000)},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(runKind(kCodecBurrowsWheeler, false, c.packed).result, 0) << c.name;
    }
    // A block cut short waits for the rest of it; when the input ends there, the end reports it.
    CCodec* decoder = getCodec(kCodecBurrowsWheeler, false);
    decoder->start();
    char room[16];
    COutStreamMemory out(room, sizeof room);
    // All seven bytes of the column are there, but the eight bytes of row numbers are not, so
    // nothing can be restored yet.
    CInStreamMemory cut(good.data(), static_cast<int>(good.size()));
    EXPECT_EQ(decoder->convertData(cut, out), 1);
    EXPECT_EQ(out.tell(), 0);
    EXPECT_EQ(decoder->end(out), 0);
    // With nothing of a block read, the end is clean.
    decoder->start();
    EXPECT_EQ(decoder->end(out), 1);
    releaseCodec(decoder);
}

TEST(CodecStages, BurrowsWheelerStaysFastOnRepetitiveData)
{
    const std::string constant(256 * 1024, 'q');
    const auto began = std::chrono::steady_clock::now();
    const SCodecRun packed = runKind(kCodecBurrowsWheeler, true, constant);
    // The clock is read before the decoder runs, so the bound covers the encoder alone.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    ASSERT_EQ(packed.result, 1);
    EXPECT_TRUE(runKind(kCodecBurrowsWheeler, false, packed.output).output == constant);
    // A sort that compared whole suffixes would take minutes here; a quarter of a second under the
    // sanitizers on a busy machine, so the bound leaves room for a slow one.
    EXPECT_LT(seconds, 20.0);
}

TEST(CodecStages, HuffmanFirstCodes)
{
    // The first byte goes out as its 8 bits alone; a repeat is the 1-bit code 1; a new byte is the
    // escape code 0 and its 8 bits.
    EXPECT_TRUE(encodeAtOnce(kCompressionHuffman, "x").output == "x");
    EXPECT_TRUE(encodeAtOnce(kCompressionHuffman, "xx").output == bytesOf({'x', 0x01}));
    // The last byte is filled with the start of the escape code (right, left), which never ends at a
    // byte: its literal cannot complete.
    EXPECT_TRUE(encodeAtOnce(kCompressionHuffman, "xy").output == bytesOf({'x', ('y' << 1) & 0xFF, ('y' >> 7) | 0x02}));
    EXPECT_TRUE(decodeAtOnce(kCompressionHuffman, bytesOf({'x', ('y' << 1) & 0xFF, ('y' >> 7) | 0x02})).output == "xy");

    CHuffmanTree tree;
    // add() returns the number of the leaf's node, which increment() and getCode() then take. The
    // one-bit code 1 found below is the one that ended "xx" with 0x01 above.
    EXPECT_EQ(tree.add('x'), 510);
    tree.increment(510);
    unsigned int code = 0;
    unsigned short length = 0;
    ASSERT_TRUE(tree.getCode(510, code, length));
    EXPECT_EQ(length, 1);
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(tree.getNextFree(), 509);
    EXPECT_EQ(tree.getNode(kHuffmanRoot).key, 3u);
}

TEST(CodecStages, HuffmanTreeHoldsEveryByteValueInOrder)
{
    CTestBytes bytes(17);
    std::string input;
    // Every byte value comes once before the text, so the tree has to grow all its leaves whatever
    // the later data contains.
    for (int i = 0; i < 256; ++i) {
        input += static_cast<char>(255 - i);
    }
    input += bytes.text(20000) + bytes.random(5000);
    const std::string packed = encodeAtOnce(kCompressionHuffman, input).output;
    CHuffmanDecompress decoder;
    decoder.start();
    // The room has 16 bytes to spare, so it is the limit and not a full buffer that ends the
    // output. Either nonzero result is accepted.
    decoder.setOutputLimit(static_cast<int>(input.size()));
    std::string back(input.size() + 16, '\0');
    int sourceLeft = static_cast<int>(packed.size());
    int roomLeft = static_cast<int>(back.size());
    EXPECT_NE(decoder.convertBufferToBuffer(packed.data(), sourceLeft, back.data(), roomLeft, 1), 0);
    EXPECT_EQ(roomLeft, 16) << "the limit holds the output at the known size";
    back.resize(input.size());
    EXPECT_TRUE(back == input);
    EXPECT_EQ(decoder.getNextFree(), 0) << "all 256 byte values have leaves";
    // Adaptive Huffman coding relies on the node numbers following the weights: going up by number
    // towards the root, a key may stay equal but not drop.
    for (unsigned short node = 1; node < kHuffmanRoot; ++node) {
        ASSERT_LE(decoder.getNode(node).key, decoder.getNode(node + 1).key) << node;
    }
}

// A direct decoder that ran out of room stops before the code it has no room for, so the next
// call, given the source it left, goes on with that code.
TEST(CodecStages, DirectBitDecodersGoOnAfterAFullRoom)
{
    CTestBytes bytes(31);
    const std::string input = bytes.text(300);
    for (const ECompressionType type : {kCompressionFibonacci, kCompressionHuffman}) {
        SCOPED_TRACE(kCompressionTypeNames[type]);
        const std::string packed = encodeAtOnce(type, input).output;
        CCodec* decoder = getCompressor(type, false);
        // The stream is started once, before the loop. Each call then goes on from the state the
        // previous one left in the decoder.
        decoder->start();
        std::string output;
        int consumed = 0;
        int result = 2;
        while (result == 2 && output.size() < input.size()) {
            char room[7];
            // The room is cut to what is still missing, so filling bits in the last byte cannot
            // add to the output. 300 bytes take 42 rooms of seven and a last one of six.
            const int wanted = std::min(static_cast<int>(sizeof room), static_cast<int>(input.size() - output.size()));
            int sourceLeft = static_cast<int>(packed.size()) - consumed;
            int roomLeft = wanted;
            result = decoder->convertBufferToBuffer(packed.data() + consumed, sourceLeft, room, roomLeft, 1);
            // The call leaves the count of unread source bytes, from which the next starting point
            // is worked out.
            consumed = static_cast<int>(packed.size()) - sourceLeft;
            output.append(room, static_cast<size_t>(wanted - roomLeft));
        }
        EXPECT_NE(result, 0);
        EXPECT_TRUE(output == input);
        releaseCodec(decoder);
    }
}

TEST(CodecStages, LzwCodeWidths)
{
    CLZWDictionary dictionary;
    dictionary.init(kLZWCapacity, kLZWRootBits);
    CBitStream bits;
    u8 bytes[8] = {};
    COutStreamMemory out(bytes, sizeof bytes);
    EXPECT_EQ(dictionary.getCodeWidth(), 8);
    EXPECT_EQ(dictionary.writeCode(bits, 'A', out), 0);
    // The 257th entry no longer fits into eight bits, so the width goes from 8 to 9 at this point.
    EXPECT_EQ(dictionary.add('A', 'A'), 0);
    EXPECT_EQ(dictionary.getCount(), 257);
    EXPECT_EQ(dictionary.getCodeWidth(), 9);
    // 256 is the single bit 1; 65 a 0 bit and its 8 low bits, high bit first.
    EXPECT_EQ(dictionary.writeCode(bits, 256, out), 0);
    EXPECT_EQ(dictionary.writeCode(bits, 'A', out), 0);
    // 8 + 1 + 9 = 18 bits have been written. The flush puts out the last two as a third byte.
    EXPECT_EQ(bits.flush(out), 1);
    EXPECT_EQ(out.tell(), 3);
    // Codes go out high bit first: 'A' is 0x82. Then 1, then 0 and 0 1 0 0 0 0 0 1.
    EXPECT_EQ(bytes[0], 0x82);
    EXPECT_EQ(bytes[1], 0x09);
    EXPECT_EQ(bytes[2], 0x02);

    CInStreamMemory in(bytes, 3);
    CBitStream reader;
    CLZWDictionary mirror;
    mirror.init(kLZWCapacity, kLZWRootBits);
    EXPECT_EQ(mirror.readCode(reader, in), 'A');
    // The reader has to add the same entry at the same point as the writer. With 256 entries it
    // would take the next code for a plain 8-bit one and lose its place.
    mirror.add('A', 'A');
    EXPECT_EQ(mirror.readCode(reader, in), 256);
    EXPECT_EQ(mirror.readCode(reader, in), 'A');

    // The codes are 'A', 'A' and then 256 for "AA". Both single letters still take eight bits,
    // 0x82 each, so the dictionary has not grown before the second is written. The last code is
    // the single bit 1.
    EXPECT_TRUE(encodeAtOnce(kCompressionLZW, "AAAA").output == bytesOf({0x82, 0x82, 0x01}));
    EXPECT_TRUE(decodeAtOnce(kCompressionLZW, bytesOf({0x82, 0x82, 0x01})).output == "AAAA");
}

TEST(CodecStages, LzwDictionaryResetsWhenFull)
{
    CLZWDictionary dictionary;
    dictionary.init(kLZWCapacity, kLZWRootBits);
    for (int i = 256; i < kLZWCapacity; ++i) {
        // The second argument differs on every pass, so no pair is added twice and each call makes
        // a new entry.
        ASSERT_EQ(dictionary.add(static_cast<unsigned int>(i & 0xFF), i - 1), 0);
    }
    EXPECT_EQ(dictionary.getCodeWidth(), 13);
    // Adding to a full dictionary returns 1 and leaves just the 256 single bytes. The entry asked
    // for is not kept, as the count shows.
    EXPECT_EQ(dictionary.add('a', 0), 1);
    EXPECT_EQ(dictionary.getCount(), 256);
    EXPECT_EQ(dictionary.getCodeWidth(), 8);
    EXPECT_EQ(dictionary.findChild('a', 'b'), -1);

    // Varied data fills the dictionary several times; both sides reset at the same code.
    CTestBytes bytes(19);
    const std::string input = bytes.random(20000) + bytes.text(30000) + bytes.random(20000);
    const std::string packed = encodeAtOnce(kCompressionLZW, input).output;
    EXPECT_TRUE(decodeAtOnce(kCompressionLZW, packed).output == input);
    CCodec* decoder = getCompressor(kCompressionLZW, false);
    decoder->start();
    std::string direct(input.size(), '\0');
    int sourceLeft = static_cast<int>(packed.size());
    int roomLeft = static_cast<int>(direct.size());
    // This path has to reset at the same codes as the stream decoder, or everything after the
    // first reset would differ.
    EXPECT_EQ(decoder->convertBufferToBuffer(packed.data(), sourceLeft, direct.data(), roomLeft, 1), 1);
    EXPECT_EQ(roomLeft, 0);
    EXPECT_TRUE(direct == input);
    releaseCodec(decoder);
}

// Expected header of each best-of block: the type whose own encoding of the block is smallest, the
// lowest type among equals.
std::string expectedBlock(const std::string& block)
{
    int best = -1;
    std::string bestPacked;
    for (int type = 0; type < kDBCCandidateCount; ++type) {
        // The best-of type is no candidate for its own blocks.
        if (type == kCompressionDBC) {
            continue;
        }
        const SCodecRun run = encodeAtOnce(static_cast<ECompressionType>(type), block);
        // A type may refuse the block, as the 2-byte run-length type does with an odd size, or
        // produce more than a block may hold; both drop out. The strict comparison lets the lower
        // type win a tie.
        if (run.result == 1 && run.output.size() <= static_cast<size_t>(kDBCBlockSize) &&
            (best < 0 || run.output.size() < bestPacked.size())) {
            best = type;
            bestPacked = run.output;
        }
    }
    // The header is the type, the packed size and the unpacked size, four bytes each, followed by
    // the packed data.
    return littleEndian(static_cast<u32>(best)) + littleEndian(static_cast<u32>(bestPacked.size())) +
           littleEndian(static_cast<u32>(block.size())) + bestPacked;
}

TEST(CodecStages, BestOfBlocksKeepTheSmallestCandidate)
{
    CTestBytes bytes(29);
    const std::string incompressible = bytes.random(100);
    // None of the candidates makes 100 random bytes smaller, so they are stored as they are under
    // type 0, with both sizes equal.
    const std::string stored = encodeAtOnce(kCompressionDBC, incompressible).output;
    EXPECT_TRUE(stored == littleEndian(0) + littleEndian(100) + littleEndian(100) + incompressible);

    const std::string equal(10000, 'e');
    // 10000 bytes make a block of 8192 and one of 1808, each with its own choice of type.
    EXPECT_TRUE(encodeAtOnce(kCompressionDBC, equal).output ==
                expectedBlock(equal.substr(0, 8192)) + expectedBlock(equal.substr(8192)));

    const std::string mixed = bytes.text(9000) + std::string(3000, '\0') + bytes.random(4000);
    std::string expected;
    // The first block is text alone. The second, of 7808 bytes, holds the last 808 bytes of text,
    // the zeros and the random bytes, so the best type is chosen on mixed data.
    for (size_t at = 0; at < mixed.size(); at += kDBCBlockSize) {
        expected += expectedBlock(mixed.substr(at, kDBCBlockSize));
    }
    const std::string packed = encodeAtOnce(kCompressionDBC, mixed).output;
    EXPECT_TRUE(packed == expected);
    EXPECT_TRUE(decodeAtOnce(kCompressionDBC, packed).output == mixed);
}

TEST(CodecStages, BestOfRefusesBadBlockHeaders)
{
    const std::string payload = "abcd";
    struct SCase {
        const char* name;
        std::string packed;
    };
    // 0xFFFFFFF0 is -16 when read as a signed size. The last case has sizes that are plausible in
    // themselves, 2 packed and 9 unpacked, so it can only be refused once its data has been
    // decoded.
    const SCase cases[] = {
        {"type 9", littleEndian(9) + littleEndian(4) + littleEndian(4) + payload},
        {"unpacked below packed", littleEndian(2) + littleEndian(4) + littleEndian(3) + payload},
        {"negative packed size", littleEndian(2) + littleEndian(0xFFFFFFF0u) + littleEndian(4) + payload},
        {"the best-of type nested", littleEndian(3) + littleEndian(4) + littleEndian(4) + payload},
        {"stored with two sizes", littleEndian(0) + littleEndian(4) + littleEndian(9) + payload},
        {"a block short of its size", littleEndian(2) + littleEndian(2) + littleEndian(9) + bytesOf({0x81, 'z'})},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeAtOnce(kCompressionDBC, c.packed).result, 0);
        CCodec* decoder = getCompressor(kCompressionDBC, false);
        // The room is larger than any size the headers claim, so a result of 0 cannot come from a
        // lack of space.
        char room[64];
        int sourceLeft = static_cast<int>(c.packed.size());
        int roomLeft = sizeof room;
        EXPECT_EQ(decoder->convertBufferToBuffer(c.packed.data(), sourceLeft, room, roomLeft, 1), 0);
        releaseCodec(decoder);
    }
    CDBCDecompress decoder;
    const std::string header = littleEndian(9) + littleEndian(4) + littleEndian(4);
    CInStreamMemory in(header.data(), static_cast<int>(header.size()));
    int type = 0;
    int packed = 0;
    int unpacked = 0;
    EXPECT_EQ(decoder.readBlockHeader(in, type, packed, unpacked), 0);
    EXPECT_EQ(in.tell(), 0) << "an invalid header is given back";
    // Seven of the 12 header bytes are not enough to judge it. The result is 1, more input needed,
    // and the position goes back to the start so that the next attempt reads the header whole.
    CInStreamMemory partial(header.data(), 7);
    EXPECT_EQ(decoder.readBlockHeader(partial, type, packed, unpacked), 1);
    EXPECT_EQ(partial.tell(), 0);
}

TEST(CodecStages, BestOfReportsAStreamCutShortAtItsEnd)
{
    CTestBytes bytes(37);
    const std::string input = bytes.text(12000);
    const std::string packed = encodeAtOnce(kCompressionDBC, input).output;
    // The packed size is the second field of the header, at offset 4. Added to the header's own
    // size it gives the place where the second block starts.
    const size_t second = kDBCHeaderSize + static_cast<size_t>(littleEndian32(packed.data() + 4));
    ASSERT_LT(second + kDBCHeaderSize, packed.size());
    // Fed in small pieces, headers and blocks arrive in parts and still decode whole.
    CCodec* decoder = getCompressor(kCompressionDBC, false);
    // Pieces of five bytes are shorter than the 12-byte header, so even a header takes three of
    // them.
    const SCodecRun pieces = runCodec(*decoder, packed, 5, 64);
    EXPECT_EQ(pieces.result, 1);
    EXPECT_TRUE(pieces.output == input);
    releaseCodec(decoder);
    // The cuts fall within the first block's data, within the second header, and one byte into the
    // second block's data.
    const size_t cuts[] = {kDBCHeaderSize + 10, second + 5, second + kDBCHeaderSize + 1};
    for (const size_t cut : cuts) {
        EXPECT_EQ(decodeAtOnce(kCompressionDBC, packed.substr(0, cut)).result, 0) << "cut after " << cut;
    }
    // Blocks stand on their own, so a stream that ends exactly between two of them is complete and
    // not an error.
    EXPECT_EQ(decodeAtOnce(kCompressionDBC, packed.substr(0, second)).result, 1) << "cut between blocks";
}

TEST(CodecStages, BestOfSkipsWholeBlocksWithoutDecodingThem)
{
    CTestBytes bytes(31);
    const std::string input = bytes.text(25000);
    std::string packed = encodeAtOnce(kCompressionDBC, input).output;
    // Spoil the first block's data: a skip that decoded it would fail.
    packed[kDBCHeaderSize] = static_cast<char>(packed[kDBCHeaderSize] ^ 0x40);
    packed[kDBCHeaderSize + 1] = static_cast<char>(packed[kDBCHeaderSize + 1] ^ 0x40);
    CCodec* decoder = getCompressor(kCompressionDBC, false);
    decoder->start();
    CInStreamMemory in(packed.data(), static_cast<int>(packed.size()));
    // 20000 covers two blocks of 8192 and 3616 bytes of the third. The first two can be passed
    // over by their headers; the third has to be decoded to drop its beginning.
    EXPECT_EQ(decoder->skipData(in, 20000, true), 20000);
    std::string rest(input.size() - 20000, '\0');
    int roomLeft = static_cast<int>(rest.size());
    // The same decoder and stream go on from there: 4576 bytes are left of the third block, and
    // the fourth adds 424, which makes the 5000 expected.
    EXPECT_EQ(decoder->convertToBuffer(in, rest.data(), roomLeft, 1), 1);
    EXPECT_EQ(roomLeft, 0);
    EXPECT_TRUE(rest == input.substr(20000));
    releaseCodec(decoder);
}

}  // namespace

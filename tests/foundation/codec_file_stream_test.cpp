// Packed entries read through file streams: the decoding pipe between the caller and the stored
// bytes, its seeking and its end at the known size.
#include "foundation/codecs/codec.h"
#include "foundation/codecs/in_stream_pipe.h"
#include "foundation/files/file_info.h"
#include "foundation/files/file_stream.h"
#include "foundation/streams/bytes_left.h"
#include "sdk/os/os_host.h"
#include "tests/foundation/codec_test_helpers.h"
#include "tests/support/disc_folder.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

// Files packed with the project's codecs go into an embedded table in memory, or into a staging
// folder on disc, and are read back through CInStreamFile, which must deliver the unpacked bytes,
// seek among them and stop at the stated size. The fixture owns the names, packed blocks and table
// entries that the global table pointer refers to, so a test first embeds its entries and then
// opens them by name. The last two tests leave the file layer out and drive CInStreamPipe directly
// over a memory stream, releasing the codec themselves once the pipe is closed.
class CodecFileStreamTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The hooks and flags are globals that outlive a test, so they are set here and not
        // assumed to hold their defaults.
        resetGetFileInfoHooks();
        gShouldNotHitTheDisk = false;
        gUseStagingArea = false;
        gCompressedStagingArea = false;
        addGetFileInfoHook(getEmbeddedFileInfo);
        addGetFileInfoHook(getLocalFileInfo);
    }

    void TearDown() override
    {
        resetGetFileInfoHooks();
        gCompressedStagingArea = false;
        // The global pointer refers to the fixture's own table, which dies after this call, so
        // pointer and count are cleared together to keep the next test from reading freed entries.
        pEmbeddedFileTable = nullptr;
        numEmbeddedFiles = 0;
    }

    // Adds an embedded entry holding the input packed with the type; logical is its stated size.
    void embed(const char* name, ECompressionType type, const std::string& input, int logical = -1)
    {
        // A table entry keeps raw pointers to its name and block. Both live in deques because
        // adding at the end of a deque leaves the existing strings where they are; a growing
        // vector could move them and leave earlier entries pointing at freed memory.
        const std::string& packed =
            blocks.emplace_back(type == kCompressionNone ? input : encodeAtOnce(type, input).output);
        // A negative logical size means the input's own length. Zero or more is stored as given,
        // so a test can state fewer bytes than the block unpacks to.
        table.emplace_back(names.emplace_back(name).c_str(), packed.data(), static_cast<int>(packed.size()),
                           logical >= 0 ? logical : static_cast<int>(input.size()), type);
        // The table is a vector and may move when it grows, so its address and count are published
        // again after each addition.
        pEmbeddedFileTable = table.data();
        numEmbeddedFiles = static_cast<int>(table.size());
    }

    static std::string readAll(CInStream& in)
    {
        // The loop ends on any negative value, so an error ends the text just as the end of the
        // data does; callers compare the result to tell them apart.
        std::string text;
        for (int c = in.getChar(); c >= 0; c = in.getChar()) {
            text += static_cast<char>(c);
        }
        return text;
    }

    TempDiscFolder folder;
    std::deque<std::string> names;
    std::deque<std::string> blocks;
    std::vector<SEmbeddedFile> table;
};

TEST_F(CodecFileStreamTest, EveryTypeDecodesToItsLogicalBytes)
{
    CTestBytes bytes(61);
    const std::string input = bytes.text(40000) + bytes.random(3000);
    // Type 0, the one named None, is left out. The entries are all embedded before the first is
    // opened, so the table does not move under an open file.
    for (int type = 1; type < kCompressionTypeCount; ++type) {
        SCOPED_TRACE(kCompressionTypeNames[type]);
        const std::string name = std::string("packed") + std::to_string(type);
        std::string body = input;
        if (type == kCompressionRLE4) {
            // Clearing the low two bits rounds the length down to a multiple of four, so 43002
            // would become 43000. The second loop applies the same mask to what it expects.
            body.resize(body.size() & ~3u);
        }
        embed(name.c_str(), static_cast<ECompressionType>(type), body);
    }
    for (int type = 1; type < kCompressionTypeCount; ++type) {
        SCOPED_TRACE(kCompressionTypeNames[type]);
        const std::string name = std::string("packed") + std::to_string(type);
        // One branch yields a temporary, so the conditional yields one too, a copy of the input
        // where the type is not RLE4. Binding it to a const reference keeps it alive to the end of
        // the round.
        const std::string& expected = type == kCompressionRLE4 ? input.substr(0, input.size() & ~3u) : input;
        CInStreamFile file(name.c_str(), kFileModeBinary);
        EXPECT_EQ(file.getFileSize(), static_cast<int>(expected.size()));
        // Ten bytes more than the entry holds are asked for, so the returned count shows that the
        // read stops at the logical size and does not fill the buffer.
        std::string got(expected.size() + 10, '\0');
        EXPECT_EQ(file.read(got.data(), static_cast<int>(got.size())), static_cast<int>(expected.size()));
        got.resize(expected.size());
        EXPECT_TRUE(got == expected);
        EXPECT_EQ(file.eof(), 1);
        EXPECT_EQ(file.getChar(), -1);
        EXPECT_EQ(file.ok(), 1);

        CInStreamFile stored(name.c_str(), kFileModeStored);
        // Types were embedded in order from 1 into an empty deque, so the block of a type sits at
        // its number less one.
        const std::string& packed = blocks[static_cast<size_t>(type - 1)];
        EXPECT_EQ(stored.getFileSize(), static_cast<int>(expected.size())) << "the size stays the logical one";
        EXPECT_TRUE(readAll(stored) == packed) << "mode 2 delivers the stored bytes";
    }
}

TEST_F(CodecFileStreamTest, PackedEntriesSeek)
{
    CTestBytes bytes(67);
    const std::string input = bytes.text(70000);
    for (const ECompressionType type : {kCompressionZlib, kCompressionDBC, kCompressionBZipHuffman}) {
        SCOPED_TRACE(kCompressionTypeNames[type]);
        // The file of the previous round is already closed here. Old entries must go before their
        // blocks are dropped, and embed then points the global table at the new single entry.
        table.clear();
        blocks.clear();
        embed("seek.txt", type, input);
        CInStreamFile file("seek.txt", kFileModeBinary);
        // Seeking from the end works because the entry states its logical size; the position
        // becomes 70000 although nothing has been read yet.
        EXPECT_EQ(file.seek(0, 2), 1);
        EXPECT_EQ(file.tell(), static_cast<int>(input.size()));
        EXPECT_EQ(file.getChar(), -1);
        EXPECT_EQ(file.seek(1, 2), 0) << "nothing lies beyond the logical size";
        // Back to the start restarts the codec.
        EXPECT_EQ(file.seek(0, 0), 1);
        EXPECT_EQ(file.getChar(), static_cast<u8>(input[0]));
        // Forward beyond the buffer, inside it, backwards, relative.
        for (const int target : {50000, 50100, 49990, 20000, 69999, 3}) {
            ASSERT_EQ(file.seek(target, 0), 1) << target;
            EXPECT_EQ(file.tell(), target);
            EXPECT_EQ(file.getChar(), static_cast<u8>(input[static_cast<size_t>(target)])) << target;
        }
        // The last target was 3 and one character was read there, so the position is 4 and a
        // relative step of 100 lands on 104.
        EXPECT_EQ(file.seek(100, 1), 1);
        EXPECT_EQ(file.tell(), 104);
        EXPECT_EQ(file.getCharAt(60000), static_cast<u8>(input[60000]));
        EXPECT_EQ(file.tell(), 104) << "getCharAt comes back";
        EXPECT_EQ(file.getChar(), static_cast<u8>(input[104]));
        char skipped[1];
        // A null buffer skips bytes without storing them. The character at 104 was just read, so
        // the skip runs from 105 to 1105, which is the index the next read must return.
        EXPECT_EQ(file.read(nullptr, 1000), 1000);
        EXPECT_EQ(file.read(skipped, 1), 1);
        EXPECT_EQ(skipped[0], input[1105]);
    }
}

TEST_F(CodecFileStreamTest, TextModeAndTheKnownSize)
{
    // Text mode turns both the pair \r\n and a lone \r into \n, so the six stored characters come
    // out as five.
    embed("lines.txt", kCompressionRLE, "a\r\nb\rc");
    CInStreamFile text("lines.txt", kFileModeText);
    EXPECT_EQ(readAll(text), "a\nb\nc");

    // The stated size ends the data even where the codec could go on.
    CTestBytes bytes(71);
    const std::string input = bytes.text(1000);
    embed("short.txt", kCompressionHuffman, input, 600);
    CInStreamFile file("short.txt", kFileModeBinary);
    EXPECT_TRUE(readAll(file) == input.substr(0, 600));
    EXPECT_EQ(file.eof(), 1);
    EXPECT_EQ(file.tell(), 600);
    CInStreamFile whole("short.txt", kFileModeBinary);
    // The memory stream takes its length from the stated 600 and not from the 1000 bytes the codec
    // could produce. The caller owns the result and deletes it.
    CInStreamMemory* memory = MakeMemoryStream(whole);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->getSize(), 600);
    EXPECT_EQ(memcmp(memory->getData(), input.data(), 600), 0);
    delete memory;
}

// Loaders check each record's count against what the file still holds. Asked of a packed entry, the answer
// comes from its known size: the stored bytes answer by their own size, the decoded ones by the logical one.
TEST_F(CodecFileStreamTest, BytesLeftOfAPackedEntry)
{
    CTestBytes bytes(83);
    const std::string input = bytes.text(30000);
    embed("records.bin", kCompressionZlib, input);
    CInStreamFile decoded("records.bin", kFileModeBinary);
    CInStreamFile stored;
    ASSERT_EQ(stored.open("records.bin", kFileModeStored), 1);
    const int packedSize = static_cast<int>(blocks.back().size());
    char record[256];
    char storedRecord[256];
    // Twelve records are read, the last starting at 2816, so the buffers end up holding bytes 2816
    // to 3071. The checks are ASSERTs because one short read would shift each later offset.
    for (int at = 0; at < 3000; at += 256) {
        ASSERT_EQ(bytesLeft(decoded), static_cast<int>(input.size()) - at) << at;
        ASSERT_EQ(bytesLeft(stored), packedSize - at) << at;
        ASSERT_EQ(decoded.read(record, sizeof record), 256);
        ASSERT_EQ(stored.read(storedRecord, sizeof storedRecord), 256);
    }
    EXPECT_EQ(memcmp(record, input.data() + 2816, sizeof record), 0) << "the read goes on where it was";
    EXPECT_EQ(memcmp(storedRecord, blocks.back().data() + 2816, sizeof storedRecord), 0);
}

TEST_F(CodecFileStreamTest, BadPackedEntries)
{
    embed("unknown.bin", kCompressionNone, "0123");
    // The entry is embedded unpacked so that no encoder runs, then its type is overwritten in
    // place with 12, one past the last named type. The global table points at this same storage,
    // so the open sees the change.
    table.back().compressionType = 12;
    CInStreamFile file;
    EXPECT_EQ(file.open("unknown.bin", kFileModeStored), 1) << "the stored bytes need no codec";
    // The fatal path ends the process, so gtest runs the block in a child process and matches its
    // exit code and error text; this process carries on with its own state unchanged.
    EXPECT_EXIT(
        {
            CInStreamFile unknown;
            unknown.open("unknown.bin", kFileModeBinary);
        },
        testing::ExitedWithCode(sdk::os::kFatalExitCode),
        "Invalid compression type specified for getCompressor \\(reading unknown.bin\\)");

    // A zlib entry cut short: the stream ends early, which is a codec failure.
    CTestBytes bytes(73);
    embed("cut.bin", kCompressionZlib, bytes.text(5000));
    // Only the packed side shrinks: data and physicalSize are set again to match the halved block,
    // while the logical size still promises 5000 bytes. The reader therefore keeps asking after
    // the codec has run out of input.
    blocks.back().resize(blocks.back().size() / 2);
    table.back().data = blocks.back().data();
    table.back().physicalSize = static_cast<int>(blocks.back().size());
    EXPECT_EXIT(
        {
            CInStreamFile cut("cut.bin", kFileModeBinary);
            readAll(cut);
        },
        testing::ExitedWithCode(sdk::os::kFatalExitCode), "Codec failure in CInStreamPipe");
}

TEST_F(CodecFileStreamTest, WrappedStagingFileOnTheDisc)
{
    // With the staging hook alone in place, the file can be found by no other route than the
    // wrapped copy on the disc.
    resetGetFileInfoHooks();
    addGetFileInfoHook(getStagingAreaFileInfo);
    gCompressedStagingArea = true;
    CTestBytes bytes(79);
    const std::string input = bytes.text(100000);
    const std::string packed = encodeAtOnce(kCompressionZlib, input).output;
    // The length is given because the literal contains zero bytes and would otherwise end after
    // three characters. Type and a zero byte bring the header to 8 bytes, and the logical size,
    // lowest byte first, to 12: 100000 is stored as A0 86 01 00.
    std::string wrapped("kvz\0\0\0", 6);
    wrapped += static_cast<char>(kCompressionZlib);
    wrapped += '\0';
    for (int i = 0; i < 4; ++i) {
        wrapped += static_cast<char>((input.size() >> (8 * i)) & 0xFF);
    }
    folder.write("editdata/staging/wii/data/big.txt.kvz", wrapped + packed);
    // The name is asked for with a backslash and without the suffix; the lookup has to turn it
    // into the path written above.
    CInStreamFile file("data\\big.txt", kFileModeBinary);
    EXPECT_EQ(file.getFileSize(), static_cast<int>(input.size()));
    EXPECT_EQ(file.seek(90000, 0), 1);
    EXPECT_EQ(file.getChar(), static_cast<u8>(input[90000]));
    // The character read at 90000 left the position at 90001, so the file is rewound before the
    // whole of it is copied.
    EXPECT_EQ(file.seek(0, 0), 1);
    CInStreamMemory* memory = MakeMemoryStream(file);
    ASSERT_NE(memory, nullptr);
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(memory->getData()), static_cast<size_t>(memory->getSize())) == input);
    delete memory;
}

// The packed bytes a pipe takes from the stream under it, and how often it goes back in them.
class CCountingStream : public CInStreamMemory {
public:
    explicit CCountingStream(const std::string& bytes) : CInStreamMemory(bytes.data(), static_cast<int>(bytes.size())) {}
    int read(void* buffer, int count) override
    {
        const int got = CInStreamMemory::read(buffer, count);
        // A negative result reports the end or an error and not a number of bytes, so it must not
        // lower the count.
        taken += got > 0 ? got : 0;
        return got;
    }
    int getChar() override
    {
        const int c = CInStreamMemory::getChar();
        taken += c >= 0 ? 1 : 0;
        return c;
    }
    int seek(int offset, int whence) override
    {
        ++seeks;
        return CInStreamMemory::seek(offset, whence);
    }
    int taken = 0;
    int seeks = 0;
};

// A loader that asks what is left before each record: with the size known, the pipe answers without
// decoding to its end and again up to where it was, or a file read record by record takes time in its
// size squared.
TEST(CodecInStreamPipe, BytesLeftOfAKnownSizeDecodesNothingMore)
{
    CTestBytes bytes(89);
    const std::string input = bytes.random(100000);
    const std::string packed = encodeAtOnce(kCompressionZlib, input).output;
    CCodec* codec = getCompressor(kCompressionZlib, false);
    CCountingStream inner(packed);
    CInStreamPipe pipe;
    // The inner stream is a local and is passed with 0. The next test passes 1 with a stream made
    // by new, which it never deletes itself.
    pipe.open(codec, &inner, 0, 4096);
    // A pipe does not learn its unpacked length by being opened; it must be told before bytesLeft
    // can be answered from it.
    pipe.setLogicalSize(static_cast<int>(input.size()));
    char record[256];
    for (int at = 0; at < 20000; at += 256) {
        ASSERT_EQ(bytesLeft(pipe), static_cast<int>(input.size()) - at) << at;
        ASSERT_EQ(pipe.read(record, sizeof record), 256);
    }
    EXPECT_EQ(inner.seeks, 0) << "the packed bytes are never read again";
    // The 79 records take 20224 bytes, and random input hardly shrinks, so about as many packed
    // bytes are needed plus some read ahead. Decoding to the end even once would take about 100000
    // and break the limit.
    EXPECT_LT(inner.taken, 30000) << "nor read beyond what the records needed";
    EXPECT_EQ(memcmp(record, input.data() + 19968, 32), 0);
    // The pipe still refers to the codec while open, so it is closed before the codec is released.
    pipe.close();
    releaseCodec(codec);
}

TEST(CodecInStreamPipe, OpenCloseAndLimits)
{
    const std::string input = "pipe data";
    const std::string packed = encodeAtOnce(kCompressionLZW, input).output;
    CCodec* codec = getCompressor(kCompressionLZW, false);
    CInStreamPipe pipe;
    // Before open, getChar gives -2 and eof gives -1, values distinct from the -1 and 1 that mark
    // a real end of data.
    EXPECT_EQ(pipe.getChar(), -2);
    EXPECT_EQ(pipe.eof(), -1);
    // The buffer holds four bytes, less than the nine of the input, so the reads below have to
    // refill it and reach its limits.
    pipe.open(codec, new CInStreamMemory(packed.data(), static_cast<int>(packed.size())), 1, 4);
    EXPECT_EQ(pipe.getLogicalSize(), -1);
    EXPECT_EQ(pipe.getChar(), 'p');
    EXPECT_EQ(pipe.ungetChar('p'), 1);
    EXPECT_EQ(pipe.ungetChar('p'), 0) << "nothing before the first byte of the buffer";
    // The skip passes the five bytes of "pipe " and leaves 'd' next. peek does not consume it, so
    // the following read still begins there.
    EXPECT_EQ(pipe.read(nullptr, 5), 5);
    EXPECT_EQ(pipe.peek(), 'd');
    EXPECT_EQ(pipe.eof(), 0);
    std::string rest(10, '\0');
    EXPECT_EQ(pipe.read(rest.data(), 4), 4) << "a read of the whole buffer's size";
    EXPECT_EQ(rest.substr(0, 4), "data");
    EXPECT_EQ(pipe.ungetChar('a'), 1) << "it went through the buffer, so its last byte can be given back";
    // One byte was given back, so a read of ten gets just that one; the next finds nothing and
    // reports -1 rather than 0.
    EXPECT_EQ(pipe.read(rest.data(), 10), 1);
    EXPECT_EQ(pipe.read(rest.data(), 10), -1);
    EXPECT_EQ(pipe.eof(), 1);
    // Reads of a buffer's worth or more are decoded straight into the caller's memory; their last byte
    // can still be given back, and the bytes are those of reads through the buffer.
    EXPECT_EQ(pipe.seek(2, 0), 1);
    EXPECT_EQ(pipe.read(rest.data(), 6), 6);
    EXPECT_EQ(rest.substr(0, 6), "pe dat");
    EXPECT_EQ(pipe.ungetChar('t'), 1);
    EXPECT_EQ(pipe.tell(), 7);
    EXPECT_EQ(pipe.getChar(), 't');
    EXPECT_EQ(pipe.read(rest.data(), 4), 1);
    EXPECT_EQ(rest[0], 'a');
    EXPECT_EQ(pipe.eof(), 1);
    // No logical size was ever set on this pipe, so it has no end to count back from and stops the
    // program.
    EXPECT_EXIT(pipe.seek(0, 2), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Tried to SEEK_END on a CInStreamPipe without giving it the logical file size");
    EXPECT_EQ(pipe.close(), 1);
    EXPECT_EQ(pipe.tell(), -1);
    releaseCodec(codec);
}

}  // namespace

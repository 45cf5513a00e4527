/*
 * Checks the stream classes through their return codes and side effects: memory input and output,
 * a byte-counting stream, the debug stream's line buffer, formatted printing and scanning, float
 * parsing, and a line-based text reader layered on another stream. Small input wrappers supply
 * text from a string or fake a read error. Two tests touch global state: the debug buffer, and the
 * stream heap, which needs initStreams before use and killStreams once its blocks are freed.
 */
#include "foundation/streams/memory_stream.h"
#include "foundation/streams/stream.h"
#include "foundation/streams/stream_heap.h"
#include "foundation/streams/text_stream.h"
#include "sdk/os/os_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

class CTextInput {
public:
    // Members are built in declaration order, so bytes must stay declared before stream, whose
    // initializer reads it.
    explicit CTextInput(const std::string& text) : bytes(text), stream(bytes.data(), static_cast<int>(bytes.size())) {}

    std::string bytes;
    CInStreamMemory stream;
};

// Delivers its text, then reports a read error instead of the end.
class CBrokenStream : public CInStreamMemory {
public:
    explicit CBrokenStream(const char* text) : CInStreamMemory(text, static_cast<int>(strlen(text))) {}
    int getChar() override
    {
        // Calls the base version explicitly, because a plain getChar() would call this override
        // again without end.
        const int c = CInStreamMemory::getChar();
        return c == -1 ? -2 : c;
    }
};

TEST(InStream, GetLineDropsCarriageReturnsAndCutsLongLines)
{
    // The result is the number of characters stored, without the dropped '\r' and the line end; -1
    // means no more lines.
    CTextInput input("ab\r\ncd");
    char line[16];
    EXPECT_EQ(input.stream.getLine(line, sizeof line), 2);
    EXPECT_STREQ(line, "ab");
    EXPECT_EQ(input.stream.getLine(line, sizeof line), 2);
    EXPECT_STREQ(line, "cd");
    EXPECT_EQ(input.stream.getLine(line, sizeof line), -1);

    CTextInput longLine("0123456789\nnext\n\n");
    // Four bytes hold three characters and the terminator. The rest of a long line is thrown away,
    // so the next call starts at "next" and not at "345".
    char small[4];
    EXPECT_EQ(longLine.stream.getLine(small, sizeof small), 3);
    EXPECT_STREQ(small, "012");
    EXPECT_EQ(longLine.stream.getLine(small, sizeof small), 3);
    EXPECT_STREQ(small, "nex");
    EXPECT_EQ(longLine.stream.getLine(small, sizeof small), 0) << "an empty line is no end";
    EXPECT_EQ(longLine.stream.getLine(small, sizeof small), -1);

    // At the end of the data a last line that stored nothing is the end.
    CTextInput carriageReturnLast("ab\n\r");
    EXPECT_EQ(carriageReturnLast.stream.getLine(line, sizeof line), 2);
    EXPECT_EQ(carriageReturnLast.stream.getLine(line, sizeof line), -1);

    CBrokenStream broken("abc");
    // The error wins over the three characters already stored.
    EXPECT_EQ(broken.getLine(line, sizeof line), -2);

    CTextInput lines("a\nb\nc");
    // Two lines are passed and the stream stands at 'c'. Skipping from the end then gives -1.
    EXPECT_EQ(lines.stream.skipLine(2), 2);
    EXPECT_EQ(lines.stream.getChar(), 'c');
    EXPECT_EQ(lines.stream.skipLine(1), -1);
}

TEST(MemoryStreams, InputResultsAtTheEdges)
{
    CTextInput input("xyz");
    CInStreamMemory& s = input.stream;
    EXPECT_EQ(s.ungetChar('x'), 0) << "nothing to give back at position 0";
    // The second argument of seek picks the origin: 0 start, 1 current position, 2 end. The result
    // is 1 when done, 0 when refused and -2 on a closed stream.
    EXPECT_EQ(s.seek(0, 2), 1);
    EXPECT_EQ(s.getChar(), -1);
    EXPECT_EQ(s.eof(), 1);
    // Position 4 lies past the 3 bytes and origin 3 does not exist. Both calls leave the position
    // at 3, which is why 'z' can be given back next.
    EXPECT_EQ(s.seek(1, 2), 0);
    EXPECT_EQ(s.seek(0, 3), 0);
    EXPECT_EQ(s.ungetChar('z'), 1);
    EXPECT_EQ(s.getChar(), 'z');
    // Moves from 3 to 1, so two bytes are left: a short read returns what it got, and the one
    // after it returns -1, not 0.
    EXPECT_EQ(s.seek(-2, 1), 1);
    char buffer[8];
    EXPECT_EQ(s.read(buffer, 8), 2);
    EXPECT_EQ(s.read(buffer, 8), -1);
    EXPECT_EQ(s.getCharAt(0), 'x');
    EXPECT_EQ(s.getCharAt(3), -1);

    // Once closed, the calls disagree on their failure value: read and seek give -2, tell and eof
    // give -1.
    s.close();
    EXPECT_EQ(s.ok(), 0);
    EXPECT_EQ(s.read(buffer, 1), -2);
    EXPECT_EQ(s.seek(0, 0), -2);
    EXPECT_EQ(s.tell(), -1);
    EXPECT_EQ(s.eof(), -1);
}

TEST(MemoryStreams, FixedOutputFillsUp)
{
    char buffer[4];
    COutStreamMemory out(buffer, sizeof buffer);
    // A write that fits in part stores what it can and returns that count; with no room left the
    // result is -1.
    EXPECT_EQ(out.write("abcdef", 6), 4);
    EXPECT_EQ(out.putChar('g'), -1);
    EXPECT_EQ(out.write("g", 1), -1);
    EXPECT_EQ(out.tell(), 4);
    EXPECT_EQ(out.getLength(), 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    // Overwriting index 1 moves the position back to 2, below the highest one written.
    EXPECT_EQ(out.seek(1, 0), 1);
    EXPECT_EQ(out.putChar('B'), 0);
    EXPECT_EQ(out.getLength(), 4) << "the length is the highest position written";
    EXPECT_EQ(out.seek(0, 2), 1) << "from the end of the buffer";
    EXPECT_EQ(out.tell(), 4);
    EXPECT_EQ(out.seek(1, 2), 0) << "a fixed stream cannot pass its buffer";
    EXPECT_EQ(std::string(buffer, 4), "aBcd");
}

TEST(MemoryStreams, GrowableOutputDetachesToAnInputStream)
{
    COutStreamMemory out;
    // A growable stream has no storage until its first write, and reports not ok until then.
    EXPECT_EQ(out.ok(), 0);
    EXPECT_EQ(out.putChar('a'), 0);
    EXPECT_EQ(out.getCapacity(), 16384);
    const std::string big(20000, 'b');
    EXPECT_EQ(out.write(big.data(), static_cast<int>(big.size())), 20000);
    // Growing takes the bytes in use plus the new ones plus a spare 16384: 1 + 20000 + 16384 =
    // 36385.
    EXPECT_EQ(out.getCapacity(), 1 + 20000 + 16384);
    EXPECT_EQ(out.printf("%d", 42), 2);
    // Taken after the last write, since growing may move the storage.
    const u8* written = out.getData();

    CInStreamMemory in;
    out.detachToInStreamMemory(in);
    EXPECT_EQ(out.getData(), nullptr);
    EXPECT_EQ(in.getData(), written) << "handed over, not copied";
    // 1 + 20000 + 2 bytes: the size is what was written, not the capacity.
    EXPECT_EQ(in.getSize(), 20003);
    EXPECT_EQ(in.getCharAt(0), 'a');
    EXPECT_EQ(in.getCharAt(20002), '2');
    EXPECT_EQ(in.close(), 1);

    COutStreamMemory empty;
    CInStreamMemory target("x", 1);
    // Detaching a stream that never wrote leaves the target closed, even though it held "x"
    // before.
    empty.detachToInStreamMemory(target);
    EXPECT_EQ(target.ok(), 0);
}

TEST(CountingStream, MeasuresUpToItsLimit)
{
    COutStreamCount limited(10);
    EXPECT_EQ(limited.write("0123456789012345678901234", 25), 10);
    EXPECT_EQ(limited.putChar('x'), -1);
    EXPECT_EQ(limited.write("x", 1), -1);
    EXPECT_EQ(limited.seek(11, 0), 0);
    // Four back from the end at 10 gives position 6; the refused seek to 11 had no effect.
    EXPECT_EQ(limited.seek(-4, 2), 1);
    EXPECT_EQ(limited.tell(), 6);

    COutStreamCount unlimited;
    // "width=640" and the newline make 10 characters.
    EXPECT_EQ(unlimited.printf("%s=%d\n", "width", 640), 10);
    EXPECT_EQ(unlimited.write("abc", 3), 3);
    EXPECT_EQ(unlimited.getLength(), 13);
}

TEST(DebugStream, CollectsLinesOfAtMost256Bytes)
{
    // The buffer is global, so a line left unfinished elsewhere would shift the counts below.
    debugBufFilled = 0;
    testing::internal::CaptureStdout();
    gOutStreamDebug.printf("hello %d\n", 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the line is only kept";
    // The newline resets the fill count, but the finished text stays readable in the buffer.
    EXPECT_EQ(debugBufFilled, 0);
    EXPECT_STREQ(debugBuf, "hello 7\n");
    const std::string longText(300, 'q');
    EXPECT_EQ(gOutStreamDebug.write(longText.data(), 300), 300);
    // 300 = 256 + 44: a full line is closed and 44 bytes start the next. The buffer still reads as
    // 256 characters because the new bytes overwrite only the front of the old line.
    EXPECT_EQ(debugBufFilled, 44);
    EXPECT_EQ(strlen(debugBuf), 256u);
    // Ends the partial line, so that 44 bytes do not stay pending for later users of the stream.
    gOutStreamDebug.putChar('\n');
}

TEST(FormattedOutput, ConversionsCountAndPercentN)
{
    char buffer[128] = {};
    // The last byte is kept from the stream and stays zero, which ends the string for the
    // comparison below.
    COutStreamMemory out(buffer, sizeof buffer - 1);
    int before = -1;
    // %n stores the characters put out so far: "[ 3.14|ab|%|" is 12. %*d takes its width 4 from
    // the arguments before the value 7.
    const int total = out.printf("[%5.2f|%s|%%|%n%c|%x|%*d|%s]", 3.14159, "ab", &before, 'Z', 255, 4, 7, "end");
    EXPECT_STREQ(buffer, "[ 3.14|ab|%|Z|ff|   7|end]");
    EXPECT_EQ(before, 12);
    EXPECT_EQ(total, static_cast<int>(strlen(buffer)));
    EXPECT_EQ(out.printf("%lld %Lg %p", 1LL << 40, static_cast<long double>(0.5), static_cast<void*>(nullptr)),
              static_cast<int>(strlen("1099511627776 0.5 (nil)")));
}

TEST(FormattedOutput, StopsAtTheFirstFailureAndBoundsEachField)
{
    char small[3];
    COutStreamMemory full(small, sizeof small);
    // The three bytes that fit are stored, yet the result is -1 and not a partial count.
    EXPECT_EQ(full.printf("abcdef"), -1);
    EXPECT_EQ(std::string(small, 3), "abc");

    COutStreamCount count;
    const std::string huge(3000, 'h');
    // One converted field is cut to 2047 characters, even on a stream without a limit.
    EXPECT_EQ(count.printf("%s", huge.c_str()), 2047);
}

TEST(FormattedInput, ConversionsOfTheEngine)
{
    {
        CTextInput input("  -12 0x1F word rest");
        int d = 0;
        int x = 0;
        char word[16];
        EXPECT_EQ(input.stream.scanf("%d %x %15s", &d, &x, word), 3);
        EXPECT_EQ(d, -12);
        EXPECT_EQ(x, 31);
        EXPECT_STREQ(word, "word");
    }
    {
        CTextInput empty("");
        int d = 0;
        // Input that ends before the first conversion gives -1, while a character that does not
        // match gives 0 and stays in the stream.
        EXPECT_EQ(empty.stream.scanf("%d %x", &d, &d), -1);
        CTextInput letters("abc");
        EXPECT_EQ(letters.stream.scanf("%d", &d), 0);
        EXPECT_EQ(letters.stream.getChar(), 'a');
        CTextInput trailing("12a");
        EXPECT_EQ(trailing.stream.scanf("%d", &d), 1);
        EXPECT_EQ(d, 12);
        EXPECT_EQ(trailing.stream.getChar(), 'a');
    }
    // %i takes the base from the prefix: 017 is octal 15, 0x1f is 31, and a sign may come before
    // the prefix.
    const struct {
        const char* text;
        int value;
    } integers[] = {{"017", 15}, {"0x1f", 31}, {"17", 17}, {"0", 0}, {"-0X10", -16}, {"+9", 9}};
    for (const auto& c : integers) {
        CTextInput input(c.text);
        int value = -1;
        EXPECT_EQ(input.stream.scanf("%i", &value), 1) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    {
        CTextInput input("a b c");
        // The fourth X shows that %3c adds no terminator, and the result that it keeps blanks.
        char three[4] = {'X', 'X', 'X', 'X'};
        EXPECT_EQ(input.stream.scanf("%3c", three), 1);
        EXPECT_EQ(std::string(three, 4), "a bX");
    }
    {
        CTextInput input("abc def,-5 1.5e3 -2.25 0777 77 99999");
        char head[16];
        int value = 0;
        float f = 0;
        double g = 0;
        short h = 0;
        int consumed = 0;
        unsigned u = 0;
        // Seven fields are read but six are counted: %*d stores nothing, and %n does not count
        // either. The consumed total is 7 + 1 + 2 + 5 + 5 + 4 + 2 = 26, from "abc def" and the
        // comma through 77.
        EXPECT_EQ(input.stream.scanf("%15[^,],%d %f %lf %ho %*d %n%u", head, &value, &f, &g, &h, &consumed, &u), 6);
        EXPECT_STREQ(head, "abc def");
        EXPECT_EQ(value, -5);
        EXPECT_FLOAT_EQ(f, 1500.0f);
        EXPECT_DOUBLE_EQ(g, -2.25);
        EXPECT_EQ(h, 0777);
        EXPECT_EQ(consumed, 26) << "white space skipped between fields is not counted";
        EXPECT_EQ(u, 99999u);
    }
    {
        CTextInput input("1 rest of the line\n  2\n");
        int a = 0;
        int b = 0;
        // A newline in the format skips the rest of the input line, here " rest of the line".
        // Taken as ordinary white space, it would leave the second %d facing 'r'.
        EXPECT_EQ(input.stream.scanf("%d\n%d", &a, &b), 2);
        EXPECT_EQ(b, 2);
        CTextInput mismatch("y5");
        EXPECT_EQ(mismatch.stream.scanf("x%d", &a), 0);
        EXPECT_EQ(mismatch.stream.getChar(), 'y');
        CTextInput widths("12345");
        // The widths split one run of digits into 12 and 345.
        EXPECT_EQ(widths.stream.scanf("%2d%3d", &a, &b), 2);
        EXPECT_EQ(a, 12);
        EXPECT_EQ(b, 345);
        CTextInput percent("100%");
        EXPECT_EQ(percent.stream.scanf("%d%%", &a), 1);
        EXPECT_EQ(percent.stream.getChar(), -1);
    }
    {
        CBrokenStream broken("7 ");
        int a = 0;
        int b = 0;
        EXPECT_EQ(broken.scanf("%d %d", &a, &b), -1) << "a read error is -1 whatever matched";
    }
}

TEST(FormattedInputDeathTest, StringFieldsNeedAWidth)
{
    // Without a width nothing bounds what is written to the caller's array, so the call must stop
    // the process even though "word" would fit.
    auto unbounded = [] {
        CTextInput input("word");
        char word[8];
        input.stream.scanf("%s", word);
    };
    EXPECT_EXIT(unbounded(), testing::ExitedWithCode(sdk::os::kFatalExitCode), "%s needs a width");
}

TEST(AtofLocal, ParsesTheEnginesFloatText)
{
    EXPECT_DOUBLE_EQ(atof_local("-2.5e-3"), -0.0025);
    EXPECT_DOUBLE_EQ(atof_local("1.25x"), 1.25);
    EXPECT_DOUBLE_EQ(atof_local("+1"), 0.0) << "no '+'";
    EXPECT_DOUBLE_EQ(atof_local(".5"), 0.5);
    EXPECT_TRUE(std::isinf(atof_local("1e999999999"))) << "a huge exponent ends at once";
    EXPECT_DOUBLE_EQ(atof_local("5e-999999999"), 0.0);
    // Read as one whole number, 400 digits exceed the range of a double, and infinity divided by
    // infinity would be NaN.
    EXPECT_FALSE(std::isnan(atof_local(("0." + std::string(400, '9')).c_str())));
    EXPECT_EQ(atof_local("0e999"), 0.0) << "not zero times infinity";
    // The power of ten is built first and applied once: ten steps of the value itself round
    // differently.
    EXPECT_EQ(atof_local("0.022e12"), 22000000000.0);
    // 1.7e10 lies exactly halfway between two floats that are 1024 apart, and a tie would go to
    // the lower one, 16999999488. The expected upper one, 17000000512, needs a double result just
    // above 1.7e10, so any change in the rounding steps shows here.
    EXPECT_EQ(static_cast<float>(atof_local("0.17e11")), 1.70000005e10f);
}

TEST(TextStream, TrimsCommentsAndSkipsEmptyLines)
{
    CTextInput source("  a // c \n\n b");
    CInStreamText text(source.stream, kTextTrimLeading | kTextTrimTrailing | kTextRemoveComments | kTextSkipEmptyLines,
                       512);
    EXPECT_EQ(text.getLineNumber(), 1);
    EXPECT_EQ(text.getChar(), 'a');
    EXPECT_EQ(text.ungetChar('a'), 1);
    EXPECT_EQ(text.getChar(), 'a');
    EXPECT_EQ(text.getChar(), '\n');
    // Taking the line end moves on to the next line that has text, so the number jumps from 1 to 3
    // past the empty line.
    EXPECT_EQ(text.getLineNumber(), 3);
    char rest[8] = {};
    // The last line is delivered with a newline although the source ends without one.
    EXPECT_EQ(text.read(rest, 8), 2);
    EXPECT_STREQ(rest, "b\n");
    EXPECT_EQ(text.eof(), 1);
    EXPECT_EQ(text.getChar(), -1);

    CTextInput plain("x\n\ny");
    CInStreamText lines(plain.stream, 0, 8);
    char first[4] = {};
    char second[4] = {};
    // Without flags the empty line is kept, so the format needs one newline for the end of "x" and
    // one for the empty line.
    EXPECT_EQ(lines.scanf("%3s\n\n%3s", first, second), 2);
    EXPECT_STREQ(second, "y");
}

TEST(TextStreamDeathTest, UnsupportedOperationsStop)
{
    auto ungetAtLineStart = [] {
        CTextInput source("ab\ncd");
        CInStreamText text(source.stream, 0, 16);
        text.getChar();
        text.getChar();
        text.getChar();
        text.getChar();
        // Four reads took 'a', 'b', the newline and 'c'. Giving back 'c' works within the current
        // line, but the newline belongs to the line before it.
        text.ungetChar('c');
        text.ungetChar('\n');
    };
    EXPECT_EXIT(ungetAtLineStart(), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "ungetChar- not supported at end of line");
    auto tell = [] {
        CTextInput source("ab");
        CInStreamText text(source.stream, 0, 16);
        text.tell();
    };
    EXPECT_EXIT(tell(), testing::ExitedWithCode(sdk::os::kFatalExitCode), "seek/tell not supported for CInStreamText");
}

TEST(StreamHeap, SmallRequestsAndStreamObjectsComeFromTheHeap)
{
    initStreams();
    void* small = codecMalloc(100, __FILE__, __LINE__);
    // One byte over the limit is served from outside bufferHeap, yet codecFree takes both kinds of
    // block.
    void* large = codecMalloc(kMaxCodecMallocSize + 1, __FILE__, __LINE__);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_TRUE(bufferHeap.isAllocatedBlock(small));
    EXPECT_FALSE(bufferHeap.isAllocatedBlock(large));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(large) % 32, 0u);
    CInStreamMemory* stream = new CInStreamMemory("abc", 3);
    EXPECT_TRUE(bufferHeap.isAllocatedBlock(stream));
    // The small block and the stream object; the large one is not counted.
    EXPECT_EQ(bufferHeap.getUsedBlocks(), 2);
    delete stream;
    codecFree(small, __FILE__, __LINE__);
    codecFree(large, __FILE__, __LINE__);
    EXPECT_EQ(bufferHeap.getUsedBlocks(), 0);
    // Comes last, after the blocks are freed, because it gives up the memory they live in.
    killStreams();
    EXPECT_EQ(bufferHeapMemory, nullptr);
}

}  // namespace

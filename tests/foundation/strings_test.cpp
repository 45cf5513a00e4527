/*
 * Checks the engine's string classes: FastString texts live in counted, shared blocks of a pool,
 * DynamicString texts in private heap blocks, and a plain String takes after its source. The
 * fixture prepares the pool and records how many blocks are in use, then compares again after the
 * test's strings are gone. Tests tell the two kinds apart by address through the helpers, and
 * check sharing by reference count and block count. The fatal cases stand outside the fixture,
 * since they end the child process they run in. A small in-memory stream feeds the binary reads.
 */
#include "foundation/memory/remote_heap.h"
#include "foundation/streams/stream.h"
#include "foundation/strings/engine_string.h"
#include "sdk/os/os_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <pthread.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

int poolBlocksInUse()
{
    return String::getFastHeap().getUsedBlocks();
}

bool isDynamicEmpty(const String& s)
{
    return static_cast<const char*>(s) == String::dynamicEmptyString;
}

bool isFastEmpty(const String& s)
{
    return static_cast<const char*>(s) == String::fastEmptyString;
}

// Every test must give back every pool block it took.
class StringTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The baseline is read after the pool is set up and before the body runs, so blocks
        // already in use do not count against the test.
        String::initFastHeap();
        blocksBefore = poolBlocksInUse();
    }
    // Runs after the body's local strings are destroyed, so by now they must have dropped their
    // references; one that a test added by hand has to be dropped by hand.
    void TearDown() override { EXPECT_EQ(poolBlocksInUse(), blocksBefore) << "pool blocks leaked"; }

    int blocksBefore = 0;
};

// ---------------------------------------------------------------------------------------------
// Kinds, emptying and assignment

TEST_F(StringTest, EmptyingKeepsTheKind)
{
    const char* const emptyTexts[] = {nullptr, ""};
    for (const char* emptyText : emptyTexts) {
        FastString fast("pool text");
        DynamicString dynamic("heap text");
        String& fastRef = fast;
        String& dynamicRef = dynamic;
        // Assigning through the base reference uses String's interface, which must still find the
        // right empty text for the kind of string behind it.
        fastRef = emptyText;
        dynamicRef = emptyText;
        EXPECT_TRUE(isFastEmpty(fast));
        EXPECT_TRUE(isDynamicEmpty(dynamic));

        fast = "again";
        dynamic = "again";
        fast.empty();
        dynamic.empty();
        EXPECT_TRUE(isFastEmpty(fast));
        EXPECT_TRUE(isDynamicEmpty(dynamic));
        // Emptying an empty string changes nothing.
        fast.empty();
        dynamic.empty();
        EXPECT_TRUE(isFastEmpty(fast));
        EXPECT_TRUE(isDynamicEmpty(dynamic));
    }
    EXPECT_TRUE(String::isFastText(String().operator const char*()));
}

TEST_F(StringTest, AssignmentThroughTheBaseFollowsTheKind)
{
    FastString fast;
    DynamicString dynamic;
    String& fastRef = fast;
    String& dynamicRef = dynamic;
    fastRef = "alpha";
    dynamicRef = "beta";
    fastRef += "-1";
    dynamicRef += "-2";
    EXPECT_STREQ(fast, "alpha-1");
    EXPECT_STREQ(dynamic, "beta-2");
    EXPECT_TRUE(String::isFastText(fast));
    EXPECT_FALSE(String::isFastText(dynamic));

    fastRef = dynamic;
    dynamicRef = fast;
    EXPECT_STREQ(fast, "beta-2");
    EXPECT_STREQ(dynamic, "beta-2");
    EXPECT_TRUE(String::isFastText(fast));
    EXPECT_FALSE(String::isFastText(dynamic));
    EXPECT_NE(static_cast<const char*>(fast), static_cast<const char*>(dynamic));
}

TEST_F(StringTest, OwnPointerAndOwnTail)
{
    FastString fast("hello world");
    DynamicString dynamic("hello world");
    const char* fastBefore = fast;
    const char* dynamicBefore = dynamic;

    // Assigning a string its own pointer must change nothing. Releasing the old text first would
    // free the very characters about to be copied, and counting it again would leave 2 where the
    // check expects 1.
    fast = fastBefore;
    dynamic = dynamicBefore;
    EXPECT_EQ(static_cast<const char*>(fast), fastBefore);
    EXPECT_EQ(static_cast<const char*>(dynamic), dynamicBefore);
    EXPECT_EQ(String::getFastRefCount(fast), 1);

    // The old text is released only after the tail has been copied out of it.
    fast = fastBefore + 6;
    dynamic = dynamicBefore + 6;
    EXPECT_STREQ(fast, "world");
    EXPECT_STREQ(dynamic, "world");

    // Source and destination are the same text here, so the append has to read "world" in full
    // before the old block goes or its terminator is overwritten.
    fast += fast;
    dynamic += dynamic;
    EXPECT_STREQ(fast, "worldworld");
    EXPECT_STREQ(dynamic, "worldworld");

    fast.printf("<%s>", static_cast<const char*>(fast));
    EXPECT_STREQ(fast, "<worldworld>");
}

TEST_F(StringTest, DynamicTextOfTheSameLengthReusesItsBlock)
{
    DynamicString dynamic("abcd");
    const char* block = dynamic;
    // Four characters replace four, so the block is overwritten in place and the address stays.
    // For "longer" just the text is checked, since six characters need not fit the old block.
    dynamic = "WXYZ";
    EXPECT_EQ(static_cast<const char*>(dynamic), block);
    EXPECT_STREQ(dynamic, "WXYZ");
    dynamic = "longer";
    EXPECT_STREQ(dynamic, "longer");
}

// ---------------------------------------------------------------------------------------------
// Sharing

TEST_F(StringTest, CopiesSharePoolBlocks)
{
    const int before = poolBlocksInUse();
    {
        FastString first("shared");
        EXPECT_EQ(poolBlocksInUse(), before + 1);
        EXPECT_EQ(String::getFastRefCount(first), 1);
        {
            FastString second(first);
            String third(first);
            FastString fourth;
            fourth = first;
            FastString fromBase(static_cast<const String&>(first));
            EXPECT_EQ(static_cast<const char*>(second), static_cast<const char*>(first));
            EXPECT_EQ(static_cast<const char*>(third), static_cast<const char*>(first));
            EXPECT_EQ(static_cast<const char*>(fourth), static_cast<const char*>(first));
            EXPECT_EQ(String::getFastRefCount(first), 5);
            EXPECT_EQ(poolBlocksInUse(), before + 1);

            // The five references were those of first, second, third, fourth and fromBase. Giving
            // fourth another text brings 5 down to 4, and the end of the scope drops three more,
            // which leaves first alone with 1.
            fourth = "elsewhere";
            EXPECT_EQ(String::getFastRefCount(first), 4);
        }
        EXPECT_EQ(String::getFastRefCount(first), 1);
    }
    EXPECT_EQ(poolBlocksInUse(), before);
}

TEST_F(StringTest, HeapCopiesArePrivate)
{
    DynamicString dynamic("private");
    // A String copied from a heap text becomes a heap string with a block of its own. Heap texts
    // are not shared, so each copy must have a different address.
    String copy(dynamic);
    DynamicString dynamicCopy(dynamic);
    EXPECT_STREQ(copy, "private");
    EXPECT_FALSE(String::isFastText(copy));
    EXPECT_NE(static_cast<const char*>(copy), static_cast<const char*>(dynamic));
    EXPECT_NE(static_cast<const char*>(dynamicCopy), static_cast<const char*>(dynamic));

    // A heap text entering a pool string is copied into the pool; an empty one becomes the fast empty.
    FastString pooled(dynamic);
    EXPECT_TRUE(String::isFastText(pooled));
    EXPECT_EQ(String::getFastRefCount(pooled), 1);
    // Braces are needed: with round brackets the line would declare a function instead of a
    // string.
    FastString fromEmpty{DynamicString()};
    EXPECT_TRUE(isFastEmpty(fromEmpty));

    // A pool text entering a dynamic string is copied out of the pool.
    DynamicString fromPool(pooled);
    EXPECT_FALSE(String::isFastText(fromPool));
    EXPECT_EQ(String::getFastRefCount(pooled), 1);
}

TEST_F(StringTest, TheFastEmptyStringIsNeverCounted)
{
    const int before = poolBlocksInUse();
    std::vector<FastString> copies(50);
    for (FastString& s : copies) {
        s = copies[0];
        s.empty();
        s = "";
    }
    // One reference is added and two are dropped, so a count that was kept would end below zero.
    // Dropping the dynamic empty text must likewise do no harm.
    String::addFastRef(String::fastEmptyString);
    String::decFastRef(String::fastEmptyString);
    String::decRef(String::fastEmptyString);
    String::decRef(String::dynamicEmptyString);
    EXPECT_EQ(String::getFastRefCount(String::fastEmptyString), 0);
    EXPECT_EQ(poolBlocksInUse(), before);
    EXPECT_EQ(String::fastEmptyString[0], '\0');
}

// What a reference may name is the fast empty string or the exact start of a text still in use: the
// script machine reads any other number in a string slot as "" and never counts or frees it.
TEST_F(StringTest, OnlyTheStartOfALiveTextIsALiveText)
{
    FastString live("a text in use");
    FastString second("another text");
    const char* const text = live;
    const char* freed = nullptr;
    {
        FastString gone("a text let go of");
        freed = gone;
    }
    EXPECT_FALSE(String::isLiveFastText(freed)) << "a freed text";
    // A text of the same size made now may take the freed block again, and is then its text.
    FastString reused("a text made anew");
    const char* const pool = reinterpret_cast<const char*>(String::fastMemoryPool);
    const int size = String::kFastMemoryPoolSize;
    static const char kStatic[8] = "static";
    const char onStack[8] = "stack";
    DynamicString heap("a private text");
    // Text is judged by exact address: one character in, a whole word in and the count word four
    // bytes before the text must be refused just as null is. For the freed text the expected
    // answer is worked out at run time, because the later string may or may not have taken the
    // same block.
    const struct {
        const char* pointer;
        bool live;
        const char* what;
    } cases[] = {
        {String::fastEmptyString, true, "the fast empty string"},
        {text, true, "a text in use"},
        {static_cast<const char*>(second), true, "another text in use"},
        {static_cast<const char*>(reused), true, "a text in a block used again"},
        {text + 1, false, "a text's second character"},
        {text + 4, false, "a text's middle, on a word"},
        {text - 4, false, "a text's count word"},
        {freed, freed == static_cast<const char*>(reused), "a freed text, or the text made in its block"},
        {pool + 4, false, "the pool's first block's count word"},
        {pool + size - 4, false, "the pool's last word"},
        {pool + size, false, "the pool's end"},
        {pool - 4, false, "before the pool"},
        {nullptr, false, "null"},
        {reinterpret_cast<const char*>(uintptr_t{0x10}), false, "a small number"},
        {reinterpret_cast<const char*>(uintptr_t{0xFFFFFF00}), false, "a high number"},
        {kStatic, false, "a static text"},
        {onStack, false, "a text on the stack"},
        {static_cast<const char*>(heap), false, "a private text"},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(String::isLiveFastText(entry.pointer), entry.live) << entry.what;
    }
}

// Each pass adds two references, one for copy and one for another, and drops both at the end of
// the scope, so the count is back where it began. Four threads at 20,000 passes make 160,000
// additions and as many drops; one lost update would show in the final count.
void* copyRepeatedly(void* argument)
{
    const FastString& shared = *static_cast<const FastString*>(argument);
    for (int i = 0; i < 20000; ++i) {
        FastString copy(shared);
        FastString another;
        another = copy;
    }
    return nullptr;
}

TEST_F(StringTest, CountsStayRightAcrossThreads)
{
    // Raw threads: copies take no allocation, but std::thread would use the unlocked general heaps.
    FastString shared("shared across threads");
    pthread_t threads[4];
    for (pthread_t& thread : threads) {
        ASSERT_EQ(pthread_create(&thread, nullptr, copyRepeatedly, &shared), 0);
    }
    for (pthread_t& thread : threads) {
        pthread_join(thread, nullptr);
    }
    EXPECT_EQ(String::getFastRefCount(shared), 1);
    EXPECT_EQ(String::stringLock.held, 0);
}

struct SWaitingReference {
    const char* text;
    int added;
};

void* addReferenceOnce(void* argument)
{
    SWaitingReference& waiting = *static_cast<SWaitingReference*>(argument);
    String::addFastRef(waiting.text);
    // Set only after addFastRef has returned, so it stays 0 for as long as the thread is kept
    // waiting for the pool.
    __atomic_store_n(&waiting.added, 1, __ATOMIC_RELEASE);
    return nullptr;
}

TEST_F(StringTest, AThreadHoldingThePoolTakesItAgainWhileOthersWait)
{
    FastString shared("held by one thread");
    SWaitingReference waiting = {shared, 0};
    // Locked twice on purpose: the lock counts how often its holder took it, so one unlock brings
    // held from 2 to 1 and the other thread must go on waiting.
    String::lockFastPool();
    String::lockFastPool();
    {
        FastString copy(shared);
        EXPECT_EQ(String::getFastRefCount(shared), 2);
    }
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, addReferenceOnce, &waiting), 0);
    usleep(20000);
    EXPECT_EQ(__atomic_load_n(&waiting.added, __ATOMIC_ACQUIRE), 0);
    EXPECT_EQ(String::getFastRefCount(shared), 1);
    String::unlockFastPool();
    EXPECT_EQ(String::stringLock.held, 1);
    String::unlockFastPool();
    pthread_join(thread, nullptr);
    EXPECT_EQ(waiting.added, 1);
    EXPECT_EQ(String::getFastRefCount(shared), 2);
    EXPECT_EQ(String::stringLock.held, 0);
    // The thread's reference belongs to no string object, so it is dropped by hand. Without that
    // the block would outlive shared and the check in TearDown would fail.
    String::decFastRef(shared);
}

// ---------------------------------------------------------------------------------------------
// Comparison, substrings, concatenation, formatting

TEST_F(StringTest, EqualityIgnoresCase)
{
    FastString abc("ABC");
    EXPECT_TRUE(abc == "abc");
    EXPECT_TRUE("abc" == abc);
    EXPECT_FALSE(abc == nullptr);
    EXPECT_FALSE(abc == "abd");
    EXPECT_TRUE(abc == static_cast<const char*>(abc));
    EXPECT_TRUE(abc == DynamicString("aBc"));
    EXPECT_TRUE(FastString() == DynamicString());
}

TEST_F(StringTest, SubstringCases)
{
    // A start below 0 is taken as 0, so -3,2 gives "he"; a start at or past the end, or a length
    // of zero or less, gives nothing. The length is cut to what remains: 3,10 gives "lo". With
    // start 4 and the largest int, adding the two would overflow an int, yet the answer must be
    // "o".
    const struct {
        int start;
        int length;
        const char* result;
    } cases[] = {
        {-3, 2, "he"}, {3, 10, "lo"}, {7, 2, ""}, {0, 5, "hello"}, {1, 3, "ell"},
        {0, 0, ""},    {2, -1, ""},   {5, 1, ""}, {4, 0x7FFFFFFF, "o"},
    };
    DynamicString hello("hello");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "," << c.length);
        const FastString part = hello.substring(c.start, c.length);
        EXPECT_STREQ(part, c.result);
        EXPECT_TRUE(String::isFastText(part));
        if (c.result[0] == '\0') {
            EXPECT_TRUE(isFastEmpty(part));
        } else {
            EXPECT_EQ(String::getFastRefCount(part), 1);
        }
    }
}

TEST_F(StringTest, ConcatenationMakesPoolStrings)
{
    DynamicString dynamic("left");
    FastString fast("right");
    const FastString both = dynamic + "-mid";
    EXPECT_STREQ(both, "left-mid");
    EXPECT_TRUE(String::isFastText(both));

    EXPECT_STREQ(dynamic + fast, "leftright");
    EXPECT_STREQ("pre-" + dynamic, "pre-left");
    EXPECT_STREQ(fast + "", "right");
    EXPECT_STREQ(fast + static_cast<const char*>(nullptr), "right");

    // Adding nothing to a pool string shares it.
    const FastString same = fast + "";
    EXPECT_EQ(static_cast<const char*>(same), static_cast<const char*>(fast));
    EXPECT_EQ(String::getFastRefCount(fast), 2);

    const FastString fromEmpty = DynamicString() + "text";
    EXPECT_STREQ(fromEmpty, "text");
    EXPECT_TRUE(String::isFastText(fromEmpty));
    EXPECT_TRUE(isFastEmpty("" + DynamicString()));
}

TEST_F(StringTest, PrintfKeepsTheKindAndReturnsTheLength)
{
    DynamicString dynamic;
    FastString fast;
    EXPECT_EQ(dynamic.printf("%d-%s", 42, "x"), 4);
    EXPECT_EQ(fast.printf("%05d", 7), 5);
    EXPECT_STREQ(dynamic, "42-x");
    EXPECT_STREQ(fast, "00007");
    EXPECT_FALSE(String::isFastText(dynamic));
    EXPECT_TRUE(String::isFastText(fast));

    const FastStringf made("%s/%s", "dir", "file");
    EXPECT_STREQ(made, "dir/file");
    EXPECT_TRUE(String::isFastText(made));

    const std::string longest(4095, 'z');
    EXPECT_EQ(fast.printf("%s", longest.c_str()), 4095);
    EXPECT_EQ(strlen(fast), 4095u);
}

// A text longer than the buffer (a refusal naming a script's 10,240-character effect name) is kept cut and
// says so; it never stops the program in the middle of saying something else.
TEST_F(StringTest, PrintfPastItsBufferKeepsTheTextCut)
{
    // The result is 4,095 characters long in both cases and ends in "...". That leaves 4,092 for a
    // bare name, and 4,072 after the 20 characters of "Cannot find effect '". The return value is
    // the length of the cut text, not the length the full text would have had.
    for (const size_t length : {size_t{4096}, size_t{4097}, size_t{10240}}) {
        const std::string name(length, 'n');
        DynamicString dynamic;
        FastString fast;
        EXPECT_EQ(dynamic.printf("%s", name.c_str()), 4095) << length;
        EXPECT_EQ(fast.printf("Cannot find effect '%s', did you cache it?", name.c_str()), 4095) << length;
        EXPECT_EQ(std::string(dynamic), std::string(4092, 'n') + "...") << length;
        EXPECT_EQ(std::string(fast), "Cannot find effect '" + std::string(4072, 'n') + "...") << length;
        EXPECT_TRUE(String::isFastText(fast));
    }
}

// EXPECT_EXIT runs the block in a child process and matches its error output, so the fatal stop
// does not end the test program. The size in the message is 250,000 characters, one terminator and
// the four-byte count word.
TEST(StringDeathTest, FullPoolStops)
{
    EXPECT_EXIT(
        {
            const std::string huge(250000, 'h');
            FastString s(huge.c_str());
        },
        testing::ExitedWithCode(sdk::os::kFatalExitCode), "Unable to allocate 250005 bytes\\.  String heap full \\(kvstring:");
}

// ---------------------------------------------------------------------------------------------
// Binary reads

// Reads from a byte array, the way a binary file stream would.
class CMemoryInStream : public CInStream {
public:
    explicit CMemoryInStream(std::string bytes) : data(std::move(bytes)) {}

    int close() override { return 0; }
    // The cast to u8 keeps bytes above 127 positive: 0xEE comes out as 238, which cannot be
    // mistaken for the -1 that marks the end.
    int getChar() override { return position < size() ? static_cast<u8>(data[position++]) : -1; }
    int getCharAt(int at) override { return at >= 0 && at < size() ? static_cast<u8>(data[at]) : -1; }
    int peek() override { return position < size() ? static_cast<u8>(data[position]) : -1; }
    // Hands over what is left when less than count remains, and answers -1, not 0, once nothing is
    // left. A caller can therefore get a short read and must look at the returned number.
    int read(void* buffer, int count) override
    {
        const int n = count < size() - position ? count : size() - position;
        if (n <= 0) {
            return -1;
        }
        memcpy(buffer, data.data() + position, static_cast<size_t>(n));
        position += n;
        return n;
    }
    int tell() override { return position; }
    int ok() override { return 1; }
    int eof() override { return position >= size(); }

private:
    int size() const { return static_cast<int>(data.size()); }

    std::string data;
    int position = 0;
};

// Built from a counted string, because a "\0" literal would be taken as an empty C string and add
// nothing.
std::string withNul(const std::string& text)
{
    return text + std::string(1, '\0');
}

TEST_F(StringTest, ReadBinaryPadsByAlignment)
{
    // A negative alignment rounds the text and its terminator up to a multiple: "abcd" is 5 bytes,
    // so -4 skips 3 to reach 8. A positive one is a fixed field: "abc" is 4 bytes, so 32 skips 28.
    // Zero skips nothing.
    const struct {
        const char* text;
        int alignment;
        int padding;
    } cases[] = {
        {"abc", -4, 0}, {"abcd", -4, 3}, {"", -4, 3},  {"abc", 32, 28},
        {"abc", 0, 0},  {"abc", 4, 0},   {"a", -1, 0}, {"abcdefg", -8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " aligned " << c.alignment);
        // The filler is not zero and a 'Z' follows it, so reading 'Z' next proves that exactly the
        // padding was skipped, no byte more or less.
        const std::string bytes = withNul(c.text) + std::string(static_cast<size_t>(c.padding), '\xEE') + "Z";
        CMemoryInStream fastStream(bytes);
        CMemoryInStream dynamicStream(bytes);
        FastString fast("previous");
        DynamicString dynamic("previous");
        EXPECT_TRUE(fast.readBinary(fastStream, c.alignment));
        EXPECT_TRUE(dynamic.readBinary(dynamicStream, c.alignment));
        EXPECT_STREQ(fast, c.text);
        EXPECT_STREQ(dynamic, c.text);
        EXPECT_EQ(fastStream.getChar(), 'Z');
        EXPECT_EQ(dynamicStream.getChar(), 'Z');
        EXPECT_TRUE(String::isFastText(fast));
        EXPECT_FALSE(String::isFastText(dynamic));
    }
}

TEST_F(StringTest, ReadBinaryTakesLongTextsInPieces)
{
    std::string text;
    for (int i = 0; text.size() < 3000; ++i) {
        text += static_cast<char>('a' + i % 26);
    }
    CMemoryInStream stream(withNul(text) + "\xEE\xEE\xEEZ");
    FastString s;
    EXPECT_TRUE(s.readBinary(stream, -4));
    EXPECT_EQ(std::string(static_cast<const char*>(s)), text);
    // 3,001 bytes read, padded to 3,004.
    EXPECT_EQ(stream.tell(), 3004);
    EXPECT_EQ(stream.getChar(), 'Z');
}

TEST_F(StringTest, ReadBinaryStopsAtTheEndOfTheStream)
{
    CMemoryInStream cut("unterminated");
    FastString s;
    EXPECT_FALSE(s.readBinary(cut, -4));
    EXPECT_STREQ(s, "unterminated");

    // "ab" and its terminator fill 3 of 32 bytes, so 29 more are due and one is there. The read
    // fails, yet the text, already complete, is kept.
    CMemoryInStream shortPadding(withNul("ab") + "\xEE");
    EXPECT_FALSE(s.readBinary(shortPadding, 32));
    EXPECT_STREQ(s, "ab");

    CMemoryInStream nothing("");
    EXPECT_FALSE(s.readBinary(nothing, 0));
    EXPECT_TRUE(isFastEmpty(s));
}

// 39 letters and the terminator make 40 bytes, more than the 32-byte field can hold, so there is
// no padding to skip and the read stops the program.
TEST(StringDeathTest, ReadBinaryLongerThanItsFieldStops)
{
    EXPECT_EXIT(
        {
            CMemoryInStream stream(withNul(std::string(39, 'w')) + std::string(8, '\0'));
            FastString s;
            s.readBinary(stream, 32);
        },
        testing::ExitedWithCode(sdk::os::kFatalExitCode), "FastString - Alignment error \\(kvstring:");
}

}  // namespace

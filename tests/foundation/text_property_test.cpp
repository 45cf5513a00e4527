// The nested text property format: reading, writing, their round trips and limits, and the value
// converters.
#include "entity/actor.h"
#include "foundation/math/vector.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/text/text_reader.h"
#include "foundation/text/text_writer.h"
#include "game/game_base.h"
#include "render/key_framed_argb.h"
#include "render/texture_struct.h"
#include "sdk/os/os_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// A reader over a text held by the test.
class TextInput {
public:
    explicit TextInput(std::string content) : text(std::move(content)), stream(text.data(), static_cast<int>(text.size())), reader(stream) {}

    // The order of these members matters: stream points into the bytes of text and reader works on
    // stream, so each must be built after the one it uses.
    std::string text;
    CInStreamMemory stream;
    CReader reader;
};

std::string contents(const COutStreamMemory& out)
{
    return std::string(reinterpret_cast<const char*>(out.getData()), static_cast<size_t>(out.getLength()));
}

// Reads to the end of the given stream. For a property stream that is the end of the value, not of
// the file, and the escapes have already been taken out.
std::string drain(CInStream& in)
{
    std::string bytes;
    for (int c = in.getChar(); c >= 0; c = in.getChar()) {
        bytes += static_cast<char>(c);
    }
    return bytes;
}

// The value of the first property inside the first block.
std::string readBack(const std::string& file, std::string* failure = nullptr)
{
    TextInput input(file);
    DynamicString error;
    if (!input.reader.beginBlock("block", error)) {
        ADD_FAILURE() << static_cast<const char*>(error);
        return "";
    }
    CInStream* value = input.reader.beginProperty(error);
    if (value == nullptr) {
        // Callers that expect an error pass failure and compare its text; for the others an error
        // here fails the test.
        if (failure != nullptr) {
            *failure = static_cast<const char*>(error);
        } else {
            ADD_FAILURE() << static_cast<const char*>(error);
        }
        return "";
    }
    const std::string bytes = drain(*value);
    EXPECT_TRUE(input.reader.endProperty(error));
    EXPECT_TRUE(input.reader.endBlock(error)) << static_cast<const char*>(error);
    return bytes;
}

std::string writeOne(const std::string& value)
{
    COutStreamMemory out;
    CWriter writer(out);
    DynamicString error;
    EXPECT_TRUE(writer.beginBlock("block", error));
    COutStream* buffer = writer.beginProperty("key", error);
    EXPECT_NE(buffer, nullptr);
    // An empty value is made by writing nothing between beginProperty and endProperty; the writer
    // still has to produce a "" for it.
    if (buffer != nullptr && !value.empty()) {
        buffer->write(value.data(), static_cast<int>(value.size()));
    }
    EXPECT_TRUE(writer.endProperty(error)) << static_cast<const char*>(error);
    EXPECT_TRUE(writer.endBlock(error));
    return contents(out);
}

TEST(TextReader, SingleAndMultiLineValues)
{
    // The second value shows three rules at once: quotes keep the two leading blanks, \= stands
    // for a plain equals sign, and the lines are joined by a line feed. The final '>' on its own
    // line adds nothing, so the value ends with "b=c".
    TextInput input("name = hello\nother = <\n  \"  a\"\n  b\\=c\n>\nlast =\n\n   next line\n");
    DynamicString error;
    CInStream* value = input.reader.beginProperty(error);
    ASSERT_NE(value, nullptr) << static_cast<const char*>(error);
    EXPECT_EQ(drain(*value), "hello");
    ASSERT_TRUE(input.reader.endProperty(error));
    value = input.reader.beginProperty(error);
    ASSERT_NE(value, nullptr) << static_cast<const char*>(error);
    EXPECT_EQ(drain(*value), "  a\nb=c");
    ASSERT_TRUE(input.reader.endProperty(error));
    // Nothing after the equals sign: the value is the next non-blank line.
    value = input.reader.beginProperty(error);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(drain(*value), "next line");
    ASSERT_TRUE(input.reader.endProperty(error));
    DynamicString name;
    EXPECT_EQ(input.reader.peek(name, error), CReader::kItemEndOfInput);
    EXPECT_STREQ(error, "End of file");
}

TEST(TextReader, ClosingLineJoinsWithoutLineFeed)
{
    EXPECT_EQ(readBack("<block>\nkey = <a\nb>\n</block>\n"), "ab");
    // The line is trimmed before its '>' comes off: what stood before the '>' stays.
    EXPECT_EQ(readBack("<block>\nkey = <a\nb >\n</block>\n"), "ab ");
    // A blank unquoted line adds nothing; a quoted empty one adds a line feed.
    EXPECT_EQ(readBack("<block>\nkey = <a\n\n  \"\"\nc\n>\n</block>\n"), "a\n\nc");
}

TEST(TextWriter, AwkwardValuesRoundTrip)
{
    // These are values that a plain copy would damage: blanks at the ends would be trimmed, empty
    // lines dropped, and a '>' at the end of a line taken for the end of the value. The last entry
    // tries length instead, two characters below kMaxLineLength.
    const std::string values[] = {
        "",
        " ",
        "a\n\nb",
        "\n",
        "a\n",
        "\nb",
        "tab\there",
        "<=>\"\\/",
        "\"quoted\"",
        " lead",
        "trail ",
        "ends with >\nnext",
        "x\\\n>",
        std::string(CRWBase::kMaxLineLength - 2, 'q'),
    };
    for (const std::string& value : values) {
        const std::string file = writeOne(value);
        EXPECT_EQ(readBack(file), value) << file;
    }
}

TEST(TextWriter, ExactLayouts)
{
    // Values with line feeds go between '<' and '>', one tab deeper than the tag, with an empty
    // line written as "". On a single line, a blank or empty value gets quotes, while a tab or '<'
    // inside the text is escaped and needs none.
    EXPECT_EQ(writeOne("a\n\nb"), "<block>\n\tkey = <\n\t\ta\n\t\t\"\"\n\t\tb\n\t>\n</block>\n");
    EXPECT_EQ(writeOne(" "), "<block>\n\tkey = \" \"\n</block>\n");
    EXPECT_EQ(writeOne(""), "<block>\n\tkey = \"\"\n</block>\n");
    EXPECT_EQ(writeOne("a\tb<c"), "<block>\n\tkey = a\\tb\\<c\n</block>\n");
}

TEST(TextReader, LongestHeadsAndLines)
{
    DynamicString error;
    DynamicString name;
    // 2,047 characters up to and including the '=' are read.
    const std::string longest = "tag" + std::string(CReader::kMaxHeadLength - 4, ' ') + "=";
    TextInput fits(longest + " 1\n");
    EXPECT_EQ(fits.reader.peek(name, error), CReader::kItemProperty);
    EXPECT_STREQ(name, "tag");

    // Both heads are 2,048 characters long. In the first the '=' comes as the last of them, one
    // place too late; in the second there is none at all.
    for (const std::string& head : {longest.substr(0, longest.size() - 1) + " =", "tag" + std::string(2045, ' ')}) {
        TextInput tooLong(head);
        EXPECT_EQ(tooLong.reader.peek(name, error), CReader::kItemTooLong);
        EXPECT_STREQ(error, "Line too long. 2048 characters allowed.");
    }

    std::string failure;
    // The value's limit is counted apart from "key = ": 2,047 characters are read and one more is
    // refused.
    EXPECT_EQ(readBack("<block>\nkey = " + std::string(2047, 'v') + "\n</block>\n"), std::string(2047, 'v'));
    readBack("<block>\nkey = " + std::string(2048, 'v') + "\n</block>\n", &failure);
    EXPECT_EQ(failure, "Failed to read value for tag \"key\". Too may chars on a single line. 2048 chars allowed.");
}

TEST(TextReader, HeadAndValueErrors)
{
    // A blank before the name is skipped but one after it belongs to the tag and is refused, as "<
    // abc>" and "<abc >" show. A null message means that just the kind is checked; the 65-letter
    // tag is one of those.
    const struct {
        std::string text;
        int kind;
        const char* message;
    } heads[] = {
        {"<abc >", CReader::kItemError, "Invalid character in tag (abc )."},
        {"< abc>", CReader::kItemBlockStart, nullptr},
        {"</ abc>", CReader::kItemBlockEnd, nullptr},
        {"=5\n", CReader::kItemError, "No valid tag information found on the line (=)."},
        // A pattern counts only with its '=' or closing '>'.
        {"just some text", CReader::kItemError, "No valid tag information found on the line (just some text)."},
        {"<abc", CReader::kItemError, "No valid tag information found on the line (<abc)."},
        {"</abc", CReader::kItemError, "No valid tag information found on the line (</abc)."},
        {"ta*g = 1\n", CReader::kItemError, "Invalid character in tag (ta*g)."},
        {std::string(65, 'n') + " = 1", CReader::kItemError, nullptr},
        {"  \n\t ", CReader::kItemEndOfInput, "End of file"},
    };
    for (const auto& entry : heads) {
        TextInput input(entry.text);
        DynamicString name;
        DynamicString error;
        EXPECT_EQ(input.reader.peek(name, error), entry.kind) << entry.text;
        if (entry.message != nullptr) {
            EXPECT_STREQ(error, entry.message) << entry.text;
        }
    }
    {
        // Bytes that are not text are shown escaped, and only a short excerpt of them.
        TextInput input("\x01\xE9" "ab" + std::string(100, 'z') + " = 1\n");
        DynamicString name;
        DynamicString error;
        EXPECT_EQ(input.reader.peek(name, error), CReader::kItemError);
        // The excerpt covers 64 bytes: the two escaped ones, "ab" and 60 of the 100 letters,
        // followed by "...".
        EXPECT_EQ(std::string(error), "Invalid character in tag (\\x01\\xE9ab" + std::string(60, 'z') + "...).");
    }

    // Without quotes, an equals sign, a quote or a tab inside a value must be written as an
    // escape, and an unknown escape letter is an error as well.
    const struct {
        const char* value;
        const char* message;
    } values[] = {
        {"a\\qb", "Invalid escape character (q)."},
        {"a=b", "Unexpected character in value"},
        {"a\"b", "Unexpected character in value"},
        {"a\tb", "Unexpected character in value"},
        {"", "End of file."},
        // A multi-line value must end with its '>' before the input does.
        {"<\nline one\nline two", "End of file inside a multi-line value."},
    };
    for (const auto& entry : values) {
        std::string failure;
        readBack(std::string("<block>\nkey = ") + entry.value, &failure);
        EXPECT_EQ(failure, std::string("Failed to read value for tag \"key\". ") + entry.message) << entry.value;
    }

    // A stream given no data at all is reported differently from a text of blanks, though both
    // have the same kind.
    CInStreamMemory closed;
    CReader reader(closed);
    DynamicString name;
    DynamicString error;
    EXPECT_EQ(reader.peek(name, error), CReader::kItemEndOfInput);
    EXPECT_STREQ(error, "Stream is empty");
}

TEST(TextReader, PeekSkipAndBlocks)
{
    TextInput input("<outer>\n<inner>\na = 1\nb = <\nx\ny\n>\n<empty>\n</empty>\n</inner>\nc = 3\n</outer>\n");
    DynamicString name;
    DynamicString error;
    ASSERT_TRUE(input.reader.beginBlock("OUTER", error));
    // Peeking twice gives the same item, so looking at what comes next does not use it up.
    EXPECT_EQ(input.reader.peek(name, error), CReader::kItemBlockStart);
    EXPECT_EQ(input.reader.peek(name, error), CReader::kItemBlockStart);
    EXPECT_STREQ(name, "inner");
    // skip passes the whole of inner, with its multi-line value and the nested empty block, and
    // leaves the depth at 1, so c is the next thing read.
    ASSERT_TRUE(input.reader.skip(error)) << static_cast<const char*>(error);
    EXPECT_EQ(input.reader.getDepth(), 1);
    int c = 0;
    ASSERT_TRUE(input.reader.read_int("c", &c, error)) << static_cast<const char*>(error);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(input.reader.peek(name, error), CReader::kItemBlockEnd);
    EXPECT_FALSE(input.reader.skip(error));
    EXPECT_STREQ(error, "Next item is neither a block start nor a property");

    // endBlock steps over what is left of the block, nested blocks included.
    TextInput rest("<a>\nx = 1\n<b>\ny = 2\n</b>\n</a>\nz = 3\n");
    // A wrong name does not stop beginBlock: the block is entered, true comes back and the
    // mismatch is told in error alone. A caller that insists on the name must look there.
    ASSERT_TRUE(rest.reader.beginBlock("wrong", error));
    EXPECT_STREQ(error, "Expected block 'wrong' but found block 'a'");
    ASSERT_TRUE(rest.reader.endBlock(error));
    EXPECT_EQ(rest.reader.getDepth(), 0);
    // Null accepts a block of any name, but the next item still has to be a block start and here
    // it is property z.
    EXPECT_FALSE(rest.reader.beginBlock(nullptr, error));
    EXPECT_STREQ(error, "Expected block start but instead found 'z'");

    // One property can be open at a time. Until endProperty is called, beginProperty gives null,
    // peek answers kItemPropertyOpen and endBlock fails. The value of a is closed unread, and the
    // next item is still b.
    TextInput open("a = 1\nb = 2\n");
    ASSERT_NE(open.reader.beginProperty(error), nullptr);
    EXPECT_EQ(open.reader.beginProperty(error), nullptr);
    EXPECT_STREQ(error, "Property stream already in use");
    EXPECT_EQ(open.reader.peek(name, error), CReader::kItemPropertyOpen);
    EXPECT_FALSE(open.reader.endBlock(error));
    ASSERT_TRUE(open.reader.endProperty(error));
    EXPECT_FALSE(open.reader.endProperty(error));
    EXPECT_STREQ(error, "Wasn't reading a property");
    EXPECT_FALSE(open.reader.expectPropertyTag("c", error));
    EXPECT_STREQ(error, "Tag mis-match, found (\"b\"), expecting (\"c\")");
    // Null stands for any tag, yet a property must follow; the end of the text is not one.
    TextInput end("  ");
    EXPECT_FALSE(end.reader.expectPropertyTag(nullptr, error));
    EXPECT_STREQ(error, "Parse error. Next item is not a property. End of file");

    TextInput block("<a>\n");
    EXPECT_EQ(block.reader.beginProperty(error), nullptr);
    EXPECT_STREQ(error, "Next thing is not a property");
}

TEST(TextReader, NestingPastTheStackIsRefused)
{
    std::string file;
    // One start more than the stack holds. The refused block must leave the depth unchanged, and
    // names are indexed from 0 for the outermost, so entry 15 is b15.
    for (int i = 0; i < CReader::kMaxDepth + 1; ++i) {
        file += "<b" + std::to_string(i) + ">\n";
    }
    TextInput input(file);
    DynamicString error;
    for (int i = 0; i < CReader::kMaxDepth; ++i) {
        ASSERT_TRUE(input.reader.beginBlock(nullptr, error));
    }
    EXPECT_FALSE(input.reader.beginBlock(nullptr, error));
    EXPECT_STREQ(error, "Hierarchy is too deep. Please reconsider organization.");
    EXPECT_EQ(input.reader.getDepth(), CReader::kMaxDepth);
    EXPECT_STREQ(input.reader.getBlockName(15), "b15");
}

TEST(TextWriter, NestingPastTheLimitFailsForGood)
{
    COutStreamMemory out;
    CWriter writer(out);
    DynamicString error;
    for (int i = 0; i < CWriter::kMaxDepth; ++i) {
        ASSERT_TRUE(writer.beginBlock("level", error));
    }
    EXPECT_FALSE(writer.beginBlock("level", error));
    EXPECT_STREQ(error, "Hierarchy is too deep. Please reconsider organization.");
    // Blocks are open and could be closed, but after its first failure the writer refuses further
    // calls and repeats the same message.
    EXPECT_FALSE(writer.endBlock(error));
    EXPECT_STREQ(error, "The stream failed on previous call");
    EXPECT_EQ(writer.beginProperty("tag", error), nullptr);
    EXPECT_STREQ(error, "The stream failed on previous call");
}

TEST(TextWriter, ErrorsStopTheWriter)
{
    // Each entry is a short run of calls on a fresh writer that must end in false. The && chains
    // stop at the first failure, so the message tells which step failed.
    const struct {
        const char* what;
        bool (*steps)(CWriter& writer, String& error);
        const char* message;
    } cases[] = {
        {"nothing to close", [](CWriter& w, String& e) { return w.endBlock(e); }, "No block to close"},
        {"no property", [](CWriter& w, String& e) { return w.endProperty(e); }, "No property to end"},
        {"block is no property",
         [](CWriter& w, String& e) { return w.beginBlock("b", e) && w.endProperty(e); }, "Property was never started"},
        {"bad tag", [](CWriter& w, String& e) { return w.beginProperty("a b", e) != nullptr; }, "Invalid tag (a b)."},
        {"bad block", [](CWriter& w, String& e) { return w.beginBlock("", e); }, "Invalid tag ()."},
        {"two properties",
         [](CWriter& w, String& e) { return w.beginProperty("a", e) != nullptr && w.beginProperty("b", e) != nullptr; },
         "Please property was never closed"},
        {"block in property",
         [](CWriter& w, String& e) { return w.beginProperty("a", e) != nullptr && w.beginBlock("b", e); },
         "Previous property wasn't closed"},
        {"block end in property",
         [](CWriter& w, String& e) {
             return w.beginBlock("b", e) && w.beginProperty("a", e) != nullptr && w.endBlock(e);
         },
         "Previous property wasn't closed"},
        {"line beyond the buffer",
         [](CWriter& w, String& e) {
             COutStream* value = w.beginProperty("a", e);
             // 3,000 characters are over the 2,047 limit, and escaping each '<' doubles them. The
             // result of the write is not looked at: endProperty is where the error must appear.
             const std::string line(3000, '<');
             value->write(line.data(), static_cast<int>(line.size()));
             return w.endProperty(e);
         },
         "Value line too long. 2047 characters allowed."},
    };
    for (const auto& entry : cases) {
        COutStreamMemory out;
        CWriter writer(out);
        DynamicString error;
        EXPECT_FALSE(entry.steps(writer, error)) << entry.what;
        EXPECT_STREQ(error, entry.message) << entry.what;
        EXPECT_TRUE(writer.hasFailed()) << entry.what;
        EXPECT_FALSE(writer.endBlock(error));
        EXPECT_STREQ(error, "The stream failed on previous call");
    }
}

TEST(TextConverters, FormatFloat)
{
    // Zeros after the decimal point are dropped, and the point with them, but 100 keeps its own
    // zeros. -0.004 rounds to nothing and must lose its minus sign; 0.127 becomes 0.13.
    const struct {
        float value;
        int decimals;
        const char* text;
    } cases[] = {
        {2.5f, 2, "2.5"}, {-0.004f, 2, "0"}, {100.0f, 0, "100"}, {100.0f, 2, "100"},
        {1.5f, 2, "1.5"}, {0.127f, 2, "0.13"}, {-3.25f, 2, "-3.25"}, {0.125f, 2, nullptr},
    };
    for (const auto& entry : cases) {
        char buffer[CRWBase::kFloatBufferSize];
        const char* expected = entry.text;
        char platform[CRWBase::kFloatBufferSize];
        // 0.125 is exact in binary and lies halfway between 0.12 and 0.13, so the expected text is
        // taken from the C library's own rounding.
        if (expected == nullptr) {
            snprintf(platform, sizeof platform, "%.2f", static_cast<double>(entry.value));
            platform[strlen(platform) - (platform[strlen(platform) - 1] == '0' ? 1 : 0)] = '\0';
            expected = platform;
        }
        EXPECT_STREQ(CRWBase::formatFloat(buffer, entry.value, entry.decimals), expected) << entry.value;
    }
}

TEST(TextConverters, NumbersAndText)
{
    DynamicString error;
    // Reading stops after the number, so "-7 trailing" is -7. The empty entry is handled apart in
    // the loop and must fail whatever its ok field says.
    const struct {
        const char* text;
        bool ok;
        int value;
    } ints[] = {{"42", true, 42}, {"-7 trailing", true, -7}, {"abc", false, 0}, {"", true, 0}};
    for (const auto& entry : ints) {
        int value = 0;
        CInStreamMemory in(entry.text, static_cast<int>(strlen(entry.text)));
        const bool ok = CRWBase::readText_int(in, &value, error);
        if (entry.text[0] == '\0') {
            // An empty value reads as the empty text, which is no number.
            EXPECT_FALSE(ok);
            EXPECT_STREQ(error, "Failed to parse input string");
            continue;
        }
        EXPECT_EQ(ok, entry.ok) << entry.text;
        if (ok) {
            EXPECT_EQ(value, entry.value);
        } else {
            EXPECT_STREQ(error, "Failed to parse input string");
        }
    }

    // The number decides: above zero is true, zero and below are false, so -1 is false.
    const struct {
        const char* text;
        bool value;
    } bools[] = {{"2", true}, {"1", true}, {"0", false}, {"-1", false}};
    for (const auto& entry : bools) {
        bool value = !entry.value;
        CInStreamMemory in(entry.text, static_cast<int>(strlen(entry.text)));
        ASSERT_TRUE(CRWBase::readText_bool(in, &value, error));
        EXPECT_EQ(value, entry.value) << entry.text;
    }

    char text[32];
    const std::string thirtyTwo(32, 'x');
    CInStreamMemory tooLong(thirtyTwo.data(), 32);
    // The limit passed here is the number of characters, 31, and leaves the last of the 32 places
    // for the terminator.
    EXPECT_FALSE(CRWBase::readText_cstring(tooLong, text, 31, error));
    EXPECT_STREQ(error, "Input value is too long. 31 characters allowed");
    CInStreamMemory fits(thirtyTwo.data(), 31);
    ASSERT_TRUE(CRWBase::readText_cstring(fits, text, 31, error));
    EXPECT_EQ(std::string(text), std::string(31, 'x'));
    // An empty first line is a failure even though more text follows it.
    CInStreamMemory emptyLine("\nmore", 5);
    EXPECT_FALSE(CRWBase::readText_cstring(emptyLine, text, 31, error));
    EXPECT_STREQ(error, "Failed to read from input stream");

    COutStreamMemory out;
    EXPECT_FALSE(CRWBase::writeText_cstring(out, nullptr, error));
    EXPECT_STREQ(error, "NULL string");
    EXPECT_EQ(out.getLength(), 0);

    textureStruct texture;
    const std::string name63(63, 't');
    const std::string name64 = name63 + "t";
    CInStreamMemory longName(name64.data(), 64);
    EXPECT_FALSE(CRWBase::readText_textureStruct(longName, &texture, error));
    EXPECT_STREQ(error, "Filename is too long to be stored as a texture name");
    CInStreamMemory goodName(name63.data(), 63);
    ASSERT_TRUE(CRWBase::readText_textureStruct(goodName, &texture, error));
    EXPECT_EQ(std::string(texture.name), name63);
}

TEST(TextConverters, VectorsAndAngles)
{
    DynamicString error;
    const CVector before(1.0f, 2.0f, 3.0f);
    // Too few numbers and numbers that are not finite are refused with different messages. A
    // failed read must not store what it parsed; x is compared to show it, which matters most for
    // the infinite one.
    const struct {
        const char* text;
        const char* message;
    } badVectors[] = {{"1, 2", "Failed to read from input stream"}, {"1, nan, 3", "Invalid vector"},
                      {"inf, 0, 0", "Invalid vector"}};
    for (const auto& entry : badVectors) {
        CVector value = before;
        CInStreamMemory in(entry.text, static_cast<int>(strlen(entry.text)));
        EXPECT_FALSE(CRWBase::readText_CVector(in, &value, error)) << entry.text;
        EXPECT_STREQ(error, entry.message);
        EXPECT_EQ(value.x, before.x);
    }

    COutStreamMemory out;
    // The constructor takes pitch first, the text puts heading first, and the text is in degrees.
    // Heading 1.0 becomes 57.3 and pitch 0.5 becomes 28.65, each with at most two decimals.
    const CEulerAngles angles(0.5f, 1.0f, 0.0f);
    ASSERT_TRUE(CRWBase::writeText_CEulerAngles(out, &angles, error));
    EXPECT_EQ(contents(out), "57.3, 28.65, 0");

    COutStreamMemory slammed;
    error = "";
    // One bad component turns all three to zero in the text. The call still answers true, so
    // error, cleared just before, is what tells the caller of the change.
    const CVector broken(NAN, 1.0f, 2.0f);
    EXPECT_TRUE(CRWBase::writeText_CVector(slammed, &broken, error));
    EXPECT_EQ(contents(slammed), "0, 0, 0");
    EXPECT_STREQ(error, "Invalid vector - slammed to zero");

    CEulerAngles read;
    // With true the angle is wrapped into -pi..pi, so 270 degrees becomes -90, or -pi/2, and 90
    // stays. With false 270 is kept as 3 pi/2.
    CInStreamMemory wrapped("270, 90, 0", 10);
    ASSERT_TRUE(CRWBase::readText_CEulerAngles(wrapped, &read, true, error));
    EXPECT_NEAR(read.heading, -kHalfPi, 1e-5f);
    EXPECT_NEAR(read.pitch, kHalfPi, 1e-5f);
    CInStreamMemory unwrapped("270, 0, 0", 9);
    ASSERT_TRUE(CRWBase::readText_CEulerAngles(unwrapped, &read, false, error));
    EXPECT_NEAR(read.heading, 3.0f * kHalfPi, 1e-5f);
}

class HActorTest : public testing::Test {
protected:
    // Lives as long as the fixture, so actors local to a test body are destroyed before the game
    // that lists them.
    CGameBase game;
};

TEST_F(HActorTest, ActorReferencesByName)
{
    // On the heap, unlike the other actors, so that it can be deleted in mid-test while a handle
    // still refers to it.
    CActor* chef = new CActor;
    chef->setName("Chef");
    game.addActorToList(chef);
    CActor other;
    other.setName("Sous");
    game.addActorToList(&other);

    DynamicString error;
    HActor handle;
    // Actors are found without regard to case; writing gives back the actor's own spelling,
    // "Chef".
    CInStreamMemory named("chef", 4);
    ASSERT_TRUE(CRWBase::readText_HActor(named, &handle, error));
    EXPECT_EQ(handle.ptr(), chef);
    COutStreamMemory out;
    ASSERT_TRUE(CRWBase::writeText_HActor(out, &handle, error));
    EXPECT_EQ(contents(out), "Chef");

    CInStreamMemory missing("Waiter", 6);
    EXPECT_FALSE(CRWBase::readText_HActor(missing, &handle, error));
    EXPECT_STREQ(error, "Failed to find actor (Waiter)");
    // An empty text is a valid null reference and clears the handle, where an unknown name is an
    // error.
    CInStreamMemory empty("", 0);
    ASSERT_TRUE(CRWBase::readText_HActor(empty, &handle, error));
    EXPECT_EQ(handle.ptr(), nullptr);

    // A handle outlives its actor as a null reference, even when the slot is taken again.
    handle = HActor(chef);
    const u16 slot = chef->handleSlot;
    delete chef;
    EXPECT_EQ(game.findActorByName("Chef"), nullptr);
    // Takes the slot that chef gave up, so the slot number alone would lead the old handle to the
    // wrong actor. The handle carries a uniqueId as well, and the old one must give null.
    CActor successor;
    EXPECT_EQ(successor.handleSlot, slot);
    EXPECT_EQ(handle.ptr(), nullptr);
    EXPECT_EQ(HActor(&successor).ptr(), &successor);
    COutStreamMemory stale;
    ASSERT_TRUE(CRWBase::writeText_HActor(stale, &handle, error));
    EXPECT_EQ(stale.getLength(), 0);

    CEntityHandleBase outOfRange;
    // The first slot number past the end, paired with a uniqueId in use, so the refusal has to
    // come from the range of the slot.
    outOfRange.slot = kMaxEntitySlotEntries;
    outOfRange.uniqueId = successor.uniqueId;
    EXPECT_EQ(outOfRange.ptr(), nullptr);
    EXPECT_TRUE(CEntityHandleBase(nullptr).isEmpty());
}

TEST_F(HActorTest, TypedPropertiesRoundTripThroughTheFormat)
{
    CActor chef;
    chef.setName("Chef");
    game.addActorToList(&chef);
    const int count = -12;
    const float ratio = 0.127f;
    const bool on = true;
    const CVector where(1.5f, -2.0f, 100.0f);
    const CEulerAngles turn(0.25f, -1.0f, 0.5f);
    const HActor who(&chef);
    DynamicString name("spaced \"name\"");
    textureStruct texture;
    texture.setName("art\\tile.tga");

    COutStreamMemory out;
    CWriter writer(out);
    DynamicString error;
    ASSERT_TRUE(writer.beginBlock("thing", error));
    ASSERT_TRUE(writer.write_int("count", &count, error));
    ASSERT_TRUE(writer.write_float("ratio", &ratio, error));
    ASSERT_TRUE(writer.write_bool("on", &on, error));
    ASSERT_TRUE(writer.write_CVector("where", &where, error));
    ASSERT_TRUE(writer.write_CEulerAngles("turn", &turn, error));
    ASSERT_TRUE(writer.write_HActor("who", &who, error));
    ASSERT_TRUE(writer.write_String("name", &name, error));
    ASSERT_TRUE(writer.write_textureStruct("texture", &texture, error));
    ASSERT_TRUE(writer.endBlock(error));

    TextInput input(contents(out));
    int readCount = 0;
    float readRatio = 0.0f;
    bool readOn = false;
    CVector readWhere(0.0f, 0.0f, 0.0f);
    CEulerAngles readTurn(0.0f, 0.0f, 0.0f);
    HActor readWho;
    DynamicString readName;
    char textureName[64];
    ASSERT_TRUE(input.reader.beginBlock("thing", error));
    ASSERT_TRUE(input.reader.read_int("count", &readCount, error));
    ASSERT_TRUE(input.reader.read_float("ratio", &readRatio, error));
    ASSERT_TRUE(input.reader.read_bool("on", &readOn, error));
    ASSERT_TRUE(input.reader.read_CVector("where", &readWhere, error));
    ASSERT_TRUE(input.reader.read_CEulerAngles("turn", &readTurn, false, error));
    ASSERT_TRUE(input.reader.read_HActor("who", &readWho, error));
    ASSERT_TRUE(input.reader.read_String("name", &readName, error));
    // The texture name is read through another converter than the one that wrote it: in the file
    // it is plain text. 63 characters and the terminator fill the array.
    ASSERT_TRUE(input.reader.read_cstring("texture", textureName, 63, error));
    ASSERT_TRUE(input.reader.endBlock(error));
    EXPECT_EQ(readCount, -12);
    EXPECT_FLOAT_EQ(readRatio, 0.13f);
    EXPECT_TRUE(readOn);
    EXPECT_FLOAT_EQ(readWhere.z, 100.0f);
    // Angles travel as degrees with two decimals: -1.0 is written as -57.3 and returns as about
    // -1.0001, hence the wider tolerance.
    EXPECT_NEAR(readTurn.heading, -1.0f, 1e-3f);
    EXPECT_NEAR(readTurn.pitch, 0.25f, 1e-3f);
    EXPECT_EQ(readWho.ptr(), &chef);
    EXPECT_STREQ(readName, "spaced \"name\"");
    EXPECT_STREQ(textureName, "art\\tile.tga");
}

TEST(TextConverters, ColourCurvesTravelAsMultiLineValues)
{
    CKeyFramedARGB curve;
    curve.type = 2;
    curve.keys.add({0.0f, 0.0f, 1.0f, 0.5f, 0.25f});
    curve.keys.add({2.0f, 1.0f, 0.0f, 0.5f, 0.75f});
    COutStreamMemory out;
    CWriter writer(out);
    DynamicString error;
    ASSERT_TRUE(writer.beginBlock("block", error));
    COutStream* value = writer.beginProperty("colors", error);
    ASSERT_NE(value, nullptr);
    // The curve's text has several lines and goes into the property's buffer as it is; the
    // property writer turns it into a multi-line value with its escapes.
    ASSERT_TRUE(CRWBase::writeText_CKeyFramedARGB(*value, &curve, error));
    ASSERT_TRUE(writer.endProperty(error));
    ASSERT_TRUE(writer.endBlock(error));

    TextInput input(contents(out));
    ASSERT_TRUE(input.reader.beginBlock("block", error));
    CInStream* read = input.reader.beginProperty(error);
    ASSERT_NE(read, nullptr) << static_cast<const char*>(error);
    CKeyFramedARGB copy;
    ASSERT_TRUE(CRWBase::readText_CKeyFramedARGB(*read, &copy, error)) << static_cast<const char*>(error);
    EXPECT_EQ(copy.type, 2);
    ASSERT_EQ(copy.keys.n(), 2);
    EXPECT_FLOAT_EQ(copy.keys[1].time, 2.0f);
    EXPECT_FLOAT_EQ(copy.keys[1].b, 0.75f);
    float channels[4];
    // Time 1 is halfway between the keys at 0 and 2, where the first channel goes from 0 to 1, so
    // it gives 0.5. Time 3 is past the end; the looping form takes it back to 1 and gives the
    // same.
    copy.computeLoopOnce(1.0f, channels);
    EXPECT_FLOAT_EQ(channels[0], 0.5f);
    copy.computeLoop(3.0f, channels);
    EXPECT_FLOAT_EQ(channels[0], 0.5f);

    // Each text breaks one expectation: a version of 2, a version that is no number, a negative
    // count, and a count of 3 with a second key that has too few numbers.
    const struct {
        const char* text;
        const char* message;
    } broken[] = {
        {"// CKeyFramedARGB version\n2\n", "Invalid CKeyFramedARGB version number 2"},
        {"// CKeyFramedARGB version\nx\n", "Corrupt CKeyFramedARGB"},
        {"// CKeyFramedARGB version\n1\nType\n1\nCount\n-4\nData {\n} Data\n", "Corrupt CKeyFramedARGB"},
        {"// CKeyFramedARGB version\n1\nType\n1\nCount\n3\nData {\n0, 1, 1, 1, 1\n1, 1, 1\n", "Corrupt CKeyFramedARGB"},
    };
    for (const auto& entry : broken) {
        CInStreamMemory in(entry.text, static_cast<int>(strlen(entry.text)));
        EXPECT_FALSE(copy.loadText(in, error)) << entry.text;
        EXPECT_STREQ(error, entry.message);
    }
}

}  // namespace

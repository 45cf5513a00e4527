/*
 * Checks the string helpers mostly with tables of inputs and exact expected results: two
 * case-blind hashes and the hashed name type built on one of them, comparisons, wildcard matching,
 * in-place edits, bounded formatting, character tables, and a growing list of owned strings. Bytes
 * above 0x7F and null pointers recur, since they have rules of their own. Bad list indices are
 * fatal, so those cases run in death-test child processes.
 */
#include "foundation/strings/hashed_string.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/string_utils.h"
#include "sdk/os/os_host.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>

namespace {

// ---------------------------------------------------------------------------------------------
// Hashes

struct SHashCase {
    const char* text;
    // Result of the unseeded StringUtils::hash; the three fields after it come from the seeded
    // hash.
    u32 hash;
    u32 ignoreCaseSeed0;
    // Seed -1 enters as unsigned 4294967295, which is what the empty text returns.
    u32 ignoreCaseSeedMinus1;
    u32 ignoreCaseSeed1234;
};

// Worked out by hand from the two formulas, independently of the code.
const SHashCase kHashCases[] = {
    {"", 0u, 0u, 4294967295u, 1234u},
    {"a", 97u, 3240519201u, 2926359380u, 71714834u},
    {"ab", 6363201u, 2569002377u, 3575312931u, 2027325840u},
    {"AB", 6363201u, 2569002377u, 3575312931u, 2027325840u},
    // 0xE9 is neither upper nor lower case and enters both hashes as -23.
    {"\xE9", 4294967273u, 1364258724u, 1050098903u, 2490421623u},
    {"Caf\xE9", 776778433u, 2447893153u, 3892247864u, 2525605544u},
    {"CameraChangeEvent", 225489125u, 3761717228u, 1315969319u, 2452631361u},
};

TEST(StringHashTest, IdentifierAndSeededHashesMatchWorkedValues)
{
    for (const SHashCase& c : kHashCases) {
        SCOPED_TRACE(c.text);
        // "ab" and "AB" both give 97 * 65599 + 98 = 6363201, since letters count as lower case.
        // Sums wrap at 32 bits, so the lone byte -23 becomes 4294967273.
        EXPECT_EQ(StringUtils::hash(c.text), c.hash);
        EXPECT_EQ(computeStringHashIgnoreCase(c.text, 0), c.ignoreCaseSeed0);
        EXPECT_EQ(computeStringHashIgnoreCase(c.text, -1), c.ignoreCaseSeedMinus1);
        EXPECT_EQ(computeStringHashIgnoreCase(c.text, 1234), c.ignoreCaseSeed1234);
    }
}

TEST(StringHashTest, NullTextGivesTheSeed)
{
    EXPECT_EQ(computeStringHashIgnoreCase(nullptr, 77), 77u);
    // The signed seed comes back as its unsigned bit pattern.
    EXPECT_EQ(computeStringHashIgnoreCase(nullptr, -2), 0xFFFFFFFEu);
}

TEST(HashedStringTest, HoldsTheNameHashAndOrdersSigned)
{
    const cHashedString<0> upper("CameraChangeEvent");
    const cHashedString<0> lower("camerachangeevent");
    // The object's hash equals the StringUtils::hash value in the table above, so the two must
    // change together.
    EXPECT_EQ(upper.getHash(), 225489125u);
    EXPECT_TRUE(upper == lower);
    // A default-built name equals one with hash 0, which is also the hash of the empty text.
    EXPECT_TRUE(cHashedString<5>() == cHashedString<5>::fromHash(0));
    EXPECT_FALSE(upper == cHashedString<0>("CameraChangeEvent2"));
    // A value with the top bit set sorts before small positive ones.
    EXPECT_TRUE(cHashedString<42>::fromHash(0x80000000u) < cHashedString<42>::fromHash(1));
    EXPECT_FALSE(cHashedString<42>::fromHash(1) < cHashedString<42>::fromHash(0x80000000u));
}

// ---------------------------------------------------------------------------------------------
// Comparisons

struct SCompareCase {
    const char* a;
    const char* b;
    // Compared exactly, so the functions must return -1, 0 or 1 and not just a value of the right
    // sign.
    int expected;
};

TEST(StringCompareTest, StricmpIgnoresAsciiCaseOnly)
{
    // A null first argument gives -1 even against another null, so two nulls do not compare equal.
    // '_' (95) sorts before 'a' (97), which shows that letters are folded to lower case: folded to
    // upper, 'A' (65) would come first. 0xC9 and 0xE9 count as -55 and -23, two different
    // characters.
    const SCompareCase cases[] = {
        {"ABC", "abd", -1},  {"abc", "ab", 1},     {"ab", "abc", -1},   {"Hello", "hELLO", 0},
        {nullptr, nullptr, -1}, {nullptr, "a", -1}, {"a", nullptr, 1}, {"", "", 0},
        // Bytes above 0x7F are negative, so they sort before ASCII, and have no case.
        {"\xE9", "a", -1},    {"a", "\xE9", 1},     {"\xC9", "\xE9", -1}, {"_", "a", -1},
    };
    for (const SCompareCase& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.a ? c.a : "(null)") << " vs " << (c.b ? c.b : "(null)"));
        EXPECT_EQ(__kvo_stricmp(c.a, c.b), c.expected);
    }
}

TEST(StringCompareTest, StrnicmpStopsAfterNPositions)
{
    EXPECT_EQ(__kvo_strnicmp("abcX", "ABCy", 3), 0);
    // The fourth position decides: 'x' sorts before 'y'.
    EXPECT_EQ(__kvo_strnicmp("abcX", "ABCy", 4), -1);
    EXPECT_EQ(__kvo_strnicmp("ab", "abc", 5), -1);
    // Equal texts end the comparison at their terminators, before the limit of 5.
    EXPECT_EQ(__kvo_strnicmp("ab", "AB", 5), 0);
    EXPECT_EQ(__kvo_strnicmp("x", "y", 0), 0);
    EXPECT_EQ(__kvo_strnicmp(nullptr, "y", 2), -1);
    EXPECT_EQ(__kvo_strnicmp("x", nullptr, 2), 1);
}

TEST(StringCompareTest, MemicmpLooksPastNul)
{
    // The length is an explicit 3, so the zero byte in the middle is compared like any other and
    // the third byte still counts.
    EXPECT_EQ(__kvo_memicmp("a\0b", "A\0B", 3), 0);
    EXPECT_NE(__kvo_memicmp("a\0b", "A\0c", 3), 0);
    EXPECT_EQ(__kvo_memicmp(nullptr, "a", 1), -1);
    EXPECT_EQ(__kvo_memicmp("a", nullptr, 1), 1);
}

TEST(StringCompareTest, StriStrFindsCaseBlind)
{
    const char* text = "level_Box.pod";
    EXPECT_EQ(stristr(text, ".BOX"), nullptr);
    // The result points into the searched text: '_' is at index 5 and "pod" at index 10.
    EXPECT_EQ(stristr(text, "_BOX"), text + 5);
    EXPECT_EQ(stristr(text, "POD"), text + 10);
    EXPECT_EQ(stristr(text, ""), text);
    // The pattern is one character longer than the text, so the search must stop at the
    // terminator.
    EXPECT_EQ(stristr(text, "level_box.pod!"), nullptr);
    EXPECT_EQ(stristr(text, nullptr), nullptr);
    EXPECT_EQ(stristr(static_cast<const char*>(nullptr), "a"), nullptr);
}

struct SPatternCase {
    const char* pattern;
    const char* text;
    bool caseSensitive;
    bool matches;
};

TEST(PatternMatchTest, WildcardsMatchTheWholeText)
{
    // '?' takes exactly one character, '*' any number including none, and the pattern must cover
    // the whole text, so "ab" does not match "abc". "*b" on "abcb" needs the star to try again
    // after the first 'b'. The last row has eight stars over a long run of 'a' with no 'b': a
    // matcher that retries every star in every position would take far too long to reach false.
    const SPatternCase cases[] = {
        {"*.pod", "LEVEL.POD", false, true},
        {"*.pod", "LEVEL.POD", true, false},
        {"a?c", "abc", true, true},
        {"a?c", "ac", true, false},
        {"?", "", true, false},
        {"*", "", true, true},
        {"", "", true, true},
        {"", "a", true, false},
        {"a*b*c", "axxbyyc", true, true},
        {"a*b*c", "axxbyy", true, false},
        {"a*", "a", true, true},
        {"*x", "abx", true, true},
        {"*b", "abcb", true, true},
        {"*bc", "abcbd", true, false},
        {"ab", "abc", true, false},
        {"void *(@* *)", "void main(@CActor actor)", true, true},
        {"*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true, false},
    };
    for (const SPatternCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " vs " << c.text << " case " << c.caseSensitive);
        EXPECT_EQ(simplePatternMatch(c.pattern, c.text, c.caseSensitive), c.matches);
    }
}

// ---------------------------------------------------------------------------------------------
// In-place edits and formatting

TEST(StringEditTest, TrimSpaceAndCommentCut)
{
    // Only the ends are trimmed, so the blank inside "a b" stays; '\v' and '\f' count as space.
    const struct {
        const char* before;
        const char* after;
    } trims[] = {{" \t \t", ""}, {"  a b \r\n", "a b"}, {"", ""}, {"x", "x"}, {"\va\f", "a"}};
    for (const auto& c : trims) {
        char buffer[32];
        // The edit happens in place, so it works on a copy and not on the string literal.
        strcpy(buffer, c.before);
        trimSpace(buffer);
        EXPECT_STREQ(buffer, c.after);
    }

    char line[] = "x = 1; // note // more";
    // The text is cut at the first "//", and the result points at the cut. The blank before it
    // stays, and a single slash cuts nothing.
    EXPECT_EQ(removeCPlusPlusComments(line), line + 7);
    EXPECT_STREQ(line, "x = 1; ");
    char plain[] = "x = 1; / 2";
    EXPECT_EQ(removeCPlusPlusComments(plain), nullptr);
    EXPECT_STREQ(plain, "x = 1; / 2");
}

TEST(StringEditTest, StruprLeavesHighBytes)
{
    // 'z' is no hex digit, so the escape ends after E9 and the 'z' is a character of its own.
    char text[] = "abc\xE9z_9";
    EXPECT_EQ(__kvo_strupr(text), text);
    EXPECT_STREQ(text, "ABC\xE9Z_9");
    EXPECT_EQ(__kvo_strupr(nullptr), nullptr);
}

namespace {

// The argument-list form, as a caller with its own variable arguments uses it.
int formatIntoEight(char (&buffer)[8], const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // No size is passed: it comes from the array type of the parameter, which a plain char pointer
    // would lose.
    const int length = std::__kvo_vsprintf(buffer, format, args);
    va_end(args);
    return length;
}

}  // namespace

TEST(StringEditTest, FormattingStaysInsideTheBuffer)
{
    char small[8];
    // The filler makes a missing terminator visible, as the comparison would then run on past the
    // seven characters.
    memset(small, 'x', sizeof small);
    // The result is the number of characters stored, 7 here, and not the 10 the full text needs.
    EXPECT_EQ(std::__kvo_sprintf(small, "%s", "0123456789"), 7);
    EXPECT_STREQ(small, "0123456");
    char fits[16];
    EXPECT_EQ(std::__kvo_sprintf(fits, "%d-%s", 42, "ok"), 5);
    EXPECT_STREQ(fits, "42-ok");
    char eight[8];
    // The full text "abcdef-12" has 9 characters; seven and a terminator fit.
    EXPECT_EQ(formatIntoEight(eight, "%s-%d", "abcdef", 12), 7);
    EXPECT_STREQ(eight, "abcdef-");
    // The bounded form reports the full length, so a caller can see the text was cut.
    char cut[4];
    EXPECT_EQ(std::__kvo_snprintf(cut, sizeof cut, "%s", "abcdef"), 6);
    EXPECT_STREQ(cut, "abc");
}

TEST(CharTableTest, ClassesOfRepresentativeBytes)
{
    // The bytes are given as int because they index the table: as a signed char, 0xE9 would be -23
    // and point before its start.
    const struct {
        int c;
        int bits;
    } cases[] = {
        {' ', kCharTypeSpace},
        {'\t', kCharTypeSpace | kCharTypeControl},
        {'\v', kCharTypeSpace | kCharTypeControl},
        {'\0', kCharTypeControl},
        {0x7F, kCharTypeControl},
        {'F', kCharTypeUpper | kCharTypeLetter | kCharTypeHexDigit},
        {'g', kCharTypeLower | kCharTypeLetter},
        {'7', kCharTypeDigit | kCharTypeHexDigit},
        {'_', kCharTypePunctuation},
        {'~', kCharTypePunctuation},
        {0xE9, 0},
        {0xFF, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.c);
        EXPECT_EQ(gCharTypeTable[c.c], c.bits);
    }
    int punctuation = 0;
    for (int c = 0; c < 256; ++c) {
        punctuation += (gCharTypeTable[c] & kCharTypePunctuation) != 0;
    }
    // ASCII has 94 visible characters; without 52 letters and 10 digits, 32 are left. The blank is
    // not among them.
    EXPECT_EQ(punctuation, 32);
    // Bytes above 0x7F map to themselves, in line with the comparisons, which give them no case.
    EXPECT_EQ(gCharToLowerTable[0xC9], 0xC9);
    EXPECT_EQ(gCharToUpperTable[0xE9], 0xE9);
}

// ---------------------------------------------------------------------------------------------
// CStrList

std::string joined(const CStrList& list)
{
    std::string all;
    for (int i = 0; i < list.getCount(); ++i) {
        // The comma goes before each entry but the first, so one string shows both content and
        // order.
        all += (i > 0 ? "," : "");
        all += list.get(i);
    }
    return all;
}

TEST(StrListTest, GrowsTwentySlotsPastTheNeed)
{
    // Capacity after the nth add.
    const struct {
        // A full list grows to the count it needs plus 20: the first add gives 1 + 20 = 21, the
        // 22nd gives 42 and the 43rd gives 63.
        int adds;
        int capacity;
    } steps[] = {{1, 21}, {21, 21}, {22, 42}, {42, 42}, {43, 63}};
    CStrList list;
    int added = 0;
    for (const auto& step : steps) {
        while (added < step.adds) {
            // The result is the index of the new entry.
            EXPECT_EQ(list.addf("entry %d", added), added);
            ++added;
        }
        EXPECT_EQ(list.getCapacity(), step.capacity) << "after " << step.adds << " adds";
    }
    EXPECT_STREQ(list.get(42), "entry 42");
    list.removeAll();
    EXPECT_EQ(list.getCount(), 0);
    // removeAll gives up the slots too, so the next add starts again at 21.
    EXPECT_EQ(list.getCapacity(), 0);
    EXPECT_EQ(list.add("again"), 0);
    EXPECT_EQ(list.getCapacity(), 21);
}

TEST(StrListTest, KeepsItsOwnCopies)
{
    char source[] = "original";
    CStrList list;
    list.add(source);
    // Changing the source after the add must not reach the list.
    source[0] = 'X';
    EXPECT_STREQ(list.get(0), "original");
}

TEST(StrListTest, AddfCutsAt1023Characters)
{
    const std::string longText(1500, 'q');
    CStrList list;
    list.addf("%s", longText.c_str());
    // The formatted text is cut without an error, and nothing in the list tells that it was.
    EXPECT_EQ(strlen(list.get(0)), 1023u);
    EXPECT_EQ(std::string(list.get(0)), longText.substr(0, 1023));
}

TEST(StrListTest, RemoveSwapAndSort)
{
    CStrList list;
    list.add("one");
    list.add("two");
    list.add("three");
    list.remove(0);
    // The entries behind the removed one move down and keep their order; the capacity stays.
    EXPECT_EQ(joined(list), "two,three");
    EXPECT_EQ(list.getCapacity(), 21);

    list.add("Alpha");
    list.add("beta");
    list.swap(0, 3);
    EXPECT_EQ(joined(list), "beta,three,Alpha,two");
    list.swap(1, 1);
    // Both ends are included: entries 1 and 2 change places, while "beta" and "two" stay outside
    // the range.
    list.sortRange(1, 2);
    EXPECT_EQ(joined(list), "beta,Alpha,three,two");
    // A range of one entry is valid and changes nothing, as does swapping an entry with itself.
    list.sortRange(2, 2);
    list.sort();
    EXPECT_EQ(joined(list), "Alpha,beta,three,two");
}

TEST(StrListDeathTest, BadIndicesStop)
{
    const struct {
        int operation; // 0 remove, 1 swap, 2 sortRange
        // The list built below has three entries, so 0 to 2 are valid, and 3 and -1 are the
        // nearest bad values on either side.
        int first;
        int second;
        const char* message;
    } cases[] = {
        {0, 3, 0, "CStrList::remove - invalid range"},
        {0, -1, 0, "CStrList::remove - invalid range"},
        {1, -1, 0, "CStrList::swap - invalid indices"},
        {1, 0, 3, "CStrList::swap - invalid indices"},
        {2, 0, 3, "CStrList::sort - invalid range!"},
        {2, -1, 1, "CStrList::sort - invalid range!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The list is built inside the statement, so it exists in the child process alone. The
        // expected message is a regular expression, hence the escaped parenthesis before the
        // source file name.
        EXPECT_EXIT(
            {
                CStrList list;
                list.add("a");
                list.add("b");
                list.add("c");
                if (c.operation == 0) {
                    list.remove(c.first);
                } else if (c.operation == 1) {
                    list.swap(c.first, c.second);
                } else {
                    list.sortRange(c.first, c.second);
                }
            },
            testing::ExitedWithCode(sdk::os::kFatalExitCode), std::string(c.message) + " \\(strlist:");
    }
}

}  // namespace

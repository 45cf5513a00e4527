/*
 * Splits source lines into words and converts words to numbers, refusing a word unless all of it
 * is a number in range. The number parsers return false on a refusal and set a single result only
 * on success, so a caller's default survives a bad word.
 */
#include "tools/lib/source/source_words.h"

#include "sdk/decimal.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

std::string lowerCase(std::string text)
{
    for (char& c : text) {
        // The cast matters because tolower is undefined for negative char values, which bytes
        // above 127 can be.
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::vector<std::string> splitWords(const std::string& line)
{
    std::istringstream words(line);
    std::vector<std::string> tokens;
    for (std::string word; words >> word;) {
        tokens.push_back(word);
    }
    return tokens;
}

std::vector<std::string> splitAt(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    if (text.empty()) {
        return pieces;
    }
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        // Empty pieces are kept: "a,,b" gives "a", "" and "b", and a separator at the end gives a
        // last empty piece.
        pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return pieces;
        }
        start = end + 1;
    }
}

bool parseFloats(const std::string& text, size_t least, size_t most, float* out, char separator)
{
    const std::vector<std::string> pieces = splitAt(text, separator);
    if (pieces.size() < least || pieces.size() > most) {
        return false;
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
        // The array must have room for most floats. When a later piece fails, the earlier ones
        // have already been stored.
        if (!parseFloat(pieces[i], out[i])) {
            return false;
        }
    }
    return true;
}

bool parseInt(const std::string& text, s32& value)
{
    long long parsed = 0;
    if (!parseWholeNumber(text, INT32_MIN, INT32_MAX, parsed)) {
        return false;
    }
    value = static_cast<s32>(parsed);
    return true;
}

bool parseFloat(const std::string& text, float& value)
{
    char* end = nullptr;
    // strtof skips leading blanks and stops at the first character it can't use, so the test below
    // looks at both ends of the word: "1.5x" leaves end at the x.
    const float parsed = strtof(text.c_str(), &end);
    // "nan", "inf" and numbers too large for a float are no place, size or colour a source means.
    if (text.empty() || isspace(static_cast<unsigned char>(text[0])) || *end != '\0' || !std::isfinite(parsed)) {
        return false;
    }
    value = parsed;
    return true;
}

bool parseWholeNumber(const std::string& text, long long low, long long high, long long& value)
{
    return sdk::parseDecimalOrHex(text, low, high, value);
}

bool parseRealNumber(const std::string& text, double low, double high, double& value)
{
    if (text.empty() || isspace(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    char* end = nullptr;
    const double parsed = strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(parsed) || parsed < low || parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

bool parseColour16(const std::string& text, u16& colour)
{
    long long value = 0;
    // The range is checked before narrowing, so the cast to 16 bits loses nothing.
    if (!parseWholeNumber(text, 0, 0xFFFF, value)) {
        return false;
    }
    colour = static_cast<u16>(value);
    return true;
}

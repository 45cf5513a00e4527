// The small pieces every readable-source parser of the tools shares: a line split into its words and
// whole-word numbers.
#pragma once

#include "sdk/types.h"

#include <string>
#include <vector>

// Every number a tool reads, on its command line or in a source, is the whole word and in its range: a
// sign where none belongs, a value past the range however far (never wrapped into it), blanks or
// trailing text are refused.

// A whole number from low to high: decimal (a leading zero is not octal), or hexadecimal after "0x"; a
// minus sign only before a number that low lets be negative.
bool parseWholeNumber(const std::string& text, long long low, long long high, long long& value);
// A finite number from low to high.
bool parseRealNumber(const std::string& text, double low, double high, double& value);
// A 16-bit colour word, decimal or after "0x", from 0 to 0xFFFF.
bool parseColour16(const std::string& text, u16& colour);

// The text with its ASCII letters in lower case: the game matches names in any case.
std::string lowerCase(std::string text);
// The words of a line, split at blanks.
std::vector<std::string> splitWords(const std::string& line);
// The pieces of a word split at a separator; "" gives no piece.
std::vector<std::string> splitAt(const std::string& text, char separator);
// Between least and most separated finite floats into out.
bool parseFloats(const std::string& text, size_t least, size_t most, float* out, char separator = ',');
// A whole number (as parseWholeNumber reads it) that fits 32 bits; false otherwise.
bool parseInt(const std::string& text, s32& value);
// A finite float that is the whole word; false otherwise (also for "nan", "inf" and overflow).
bool parseFloat(const std::string& text, float& value);

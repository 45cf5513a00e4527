// The small pieces every readable-source parser of the tools shares: a line split into its words and
// whole-word numbers.
#pragma once

#include "sdk/types.h"

#include <string>
#include <vector>

// The words of a line, split at blanks.
std::vector<std::string> splitWords(const std::string& line);
// A decimal integer that is the whole word and fits 32 bits; false otherwise.
bool parseInt(const std::string& text, s32& value);
// A finite float that is the whole word; false otherwise (also for "nan", "inf" and overflow).
bool parseFloat(const std::string& text, float& value);

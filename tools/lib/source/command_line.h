// What the command-line tools share: "--help" answered on standard output with exit code 0, and
// numbers on the command line read whole and in range, so a mistake is refused rather than read as 0.
#pragma once

#include "sdk/types.h"

#include <string>

// True when any argument is "--help" or "-h".
bool askedForHelp(int argc, char** argv);

// A whole number that is the whole word, from low to high: decimal, or hexadecimal after "0x".
bool parseWholeNumber(const std::string& text, long long low, long long high, long long& value);
// A finite number that is the whole word, from low to high.
bool parseRealNumber(const std::string& text, double low, double high, double& value);

// Prints "TOOL: MESSAGE" and then the usage on standard error; returns 2, the exit code of a mistake
// on the command line.
int commandLineMistake(const char* tool, const std::string& message, const char* usage);

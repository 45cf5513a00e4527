// What the command-line tools share: "--help" answered on standard output with exit code 0, and
// numbers on the command line read whole and in range, so a mistake is refused rather than read as 0.
#pragma once

#include "sdk/types.h"

#include <functional>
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

// What a tool that turns one readable source into one file does with them: reads SOURCE, builds the
// bytes, writes OUT. Prints "TOOL: reason" and returns 1 when the source cannot be read or built (the
// reason names the source) or the file cannot be written; 0 when written.
using SourceBuilder = std::function<bool(const std::string& text, std::string& bytes, std::string& error)>;
int buildFileFromSource(const char* tool, const std::string& source, const std::string& out,
                        const SourceBuilder& build);

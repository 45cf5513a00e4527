// What the command-line tools share: "--help" answered on standard output with exit code 0, and
// numbers on the command line read whole and in range (source_words.h), so a mistake is refused rather than
// read as 0.
#pragma once

#include "sdk/types.h"
#include "tools/lib/source/source_words.h"

#include <functional>
#include <string>

// First thing in every tool's main: a fatal stop (memory run out, an engine loader that gives up) ends the
// tool at once with exit code 1 after its "Fatal error: " line, where the console program would wait for
// Reset or Power.
void startTool();

// True when any argument is "--help" or "-h".
bool askedForHelp(int argc, char** argv);

// Prints "TOOL: MESSAGE" and then the usage on standard error; returns 2, the exit code of a mistake
// on the command line.
int commandLineMistake(const char* tool, const std::string& message, const char* usage);

// What a tool that turns one readable source into one file does with them: reads SOURCE, builds the
// bytes, writes OUT. Prints "TOOL: reason" and returns 1 when the source cannot be read or built (the
// reason names the source) or the file cannot be written; 0 when written.
using SourceBuilder = std::function<bool(const std::string& text, std::string& bytes, std::string& error)>;
int buildFileFromSource(const char* tool, const std::string& source, const std::string& out,
                        const SourceBuilder& build);

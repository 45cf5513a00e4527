// The engine's one way to give up. Callers record where they stopped, then park the program in a
// loop that still obeys Reset and Power.
#pragma once

#include "sdk/types.h"

#include <cstddef>

class COutStream;

extern const char* gtfoSourceFile;
extern int gtfoSourceLine;
extern int gtfoCalled;

// Never returns. The message is written to the debug output with the recorded location.
[[noreturn]] void reallyGTFO(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Code above the foundation that knows more of what the program was doing when it stopped (the script
// whose call of a native stopped it) says so through this: it writes its words and returns true, and
// they go into the stop's message in parentheses, as the name of the file being read does. Null: none.
typedef bool (*FatalStopContextFcn)(char* words, size_t size);
void setFatalStopContext(FatalStopContextFcn context);

// A second fatal stop while one is being reported aborts. A harness that unwinds out of a stop (a
// fuzzer takes it as a refusal of the input) re-arms it before the next run.
void rearmFatalStop();

// The file name without its folders, so reports name the source file the way the engine does.
constexpr const char* gtfoBaseName(const char* path)
{
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            base = p + 1;
        }
    }
    return base;
}

#define GTFO(...)                                                                                    \
    (gtfoSourceFile = gtfoBaseName(__FILE__), gtfoSourceLine = __LINE__, reallyGTFO(__VA_ARGS__))

// The same, reporting a fixed source name in place of the file's own.
#define GTFO_FROM(source, ...) (gtfoSourceFile = (source), gtfoSourceLine = __LINE__, reallyGTFO(__VA_ARGS__))

// The same with a fixed line too, for the stops whose reported place others look for by name and line.
#define GTFO_AT(source, line, ...) (gtfoSourceFile = (source), gtfoSourceLine = (line), reallyGTFO(__VA_ARGS__))

// Formats the message like printf and stops the program with it; never returns. The data bag and
// other engine code stop through here so every such stop names this one source, the engine
// utilities ("qm_EngineUtils", line 50), wherever the caller sits.
[[noreturn]] void FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Build stamp of this program.
extern const char* const kBuildDate;
extern const char* const kBuildTime;
void printRevisionInfo(COutStream& out);

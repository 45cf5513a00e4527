/*
 * Gives the tools a common start, help check, usage message and source-to-file run. startTool has
 * to come before any work that can stop fatally, because it installs the hook that ends the
 * process.
 */
#include "tools/lib/source/command_line.h"

#include "foundation/core/fatal.h"
#include "sdk/os/os_host.h"
#include "tools/lib/archives/pod_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The process's end path runs this before it exits; a tool reaches that path only through a fatal stop,
// whose message is already out.
void endToolAfterFatalStop()
{
    // An ordinary end passes through untouched. _exit does not flush the standard streams, so both
    // are flushed first or their buffered text would be lost.
    if (gtfoCalled != 0) {
        fflush(stdout);
        fflush(stderr);
        _exit(1);
    }
}

}  // namespace

void startTool()
{
    sdk::os::setExitOnFatal(true);
    sdk::os::addProcessEndHook(endToolAfterFatalStop);
}

bool askedForHelp(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            return true;
        }
    }
    return false;
}

int commandLineMistake(const char* tool, const std::string& message, const char* usage)
{
    fprintf(stderr, "%s: %s\n%s", tool, message.c_str(), usage);
    return 2;
}

int buildFileFromSource(const char* tool, const std::string& source, const std::string& out,
                        const SourceBuilder& build)
{
    const auto fail = [tool](const std::string& message) {
        fprintf(stderr, "%s: %s\n", tool, message.c_str());
        return 1;
    };
    std::string text;
    if (!readHostFile(source, text, kMostWholeFileBytes)) {
        return fail(hostFailure("can't read", source));
    }
    std::string bytes;
    std::string error;
    // The output is opened for writing only after the build succeeds, so a source with a mistake
    // leaves an earlier output file as it was.
    if (!build(text, bytes, error)) {
        return fail(source + ", " + error);
    }
    return writeHostFile(out, bytes) ? 0 : fail(hostFailure("can't write", out));
}

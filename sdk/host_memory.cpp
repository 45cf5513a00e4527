/*
 * Reports the failed request on standard error, then ends the process with _exit, which runs no
 * exit handlers.
 */
#include "sdk/host_memory.h"

#include "sdk/os/os_host.h"

#include <unistd.h>

#include <cstdio>

namespace sdk {

void hostMemoryExhausted(size_t bytes)
{
    fprintf(stderr, "Fatal error: the host is out of memory (%zu bytes wanted for a stand-in's own records)\n", bytes);
    fflush(stderr);
    _exit(sdk::os::kFatalExitCode);
}

}  // namespace sdk

// The automation file's log. The game writes it while an automation file drives an unattended run.
#include "game/game_base.h"

#include "foundation/files/out_file_stream.h"

#include <cstdarg>

namespace {

const char* const kAutorunLog = "automation\\autorun.log";

}  // namespace

void CGameBase::updateAutorunLog(const char* format, ...)
{
    COutStreamFile log;
    if (log.open(kAutorunLog, "at") == 0) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    log.vprintf(format, arguments);
    va_end(arguments);
    log.close();
}

#include "cooking/engine_utils.h"

#include "foundation/core/fatal.h"

#include <cstdarg>
#include <cstdio>

namespace {

const int kFatalErrorBufferSize = 2048;
const char* const kEngineUtilsSourceName = "qm_EngineUtils";
const int kEngineUtilsSourceLine = 50;

}  // namespace

void FatalError(const char* format, ...)
{
    char text[kFatalErrorBufferSize];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    gtfoSourceFile = kEngineUtilsSourceName;
    gtfoSourceLine = kEngineUtilsSourceLine;
    reallyGTFO("%s", text);
}

cHeroInstance gHeroList[kMaxHeroes];

void cHeroInstance::SetHeroCharacter(CCharacter* character)
{
    m_heroCharacter = character;
    m_slotIndex = static_cast<int>(this - gHeroList);
}

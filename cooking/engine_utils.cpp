#include "cooking/engine_utils.h"

#include "foundation/core/fatal.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "render/material.h"

#include <cstdarg>
#include <cstdio>

namespace {

const int kFatalErrorBufferSize = 2048;
const char* const kEngineUtilsSourceName = "qm_EngineUtils";
const int kEngineUtilsSourceLine = 50;
// The geometry the material is asked for: what screen-space quads draw.
const s32 kWrappedMaterialGeometry = 2;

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

cMaterialWrapper::~cMaterialWrapper()
{
    CMaterialCache::removeReference(m_material);
}

void cMaterialWrapper::SetMaterialName(const char* name)
{
    CMaterialCache::removeReference(m_material);
    m_material = nullptr;
    if (name == nullptr) {
        return;
    }
    DynamicString error;
    m_material = CMaterialCache::loadByName(name, kWrappedMaterialGeometry, error);
    if (m_material != nullptr) {
        CStrList dependencies;
        m_material->cache(error, dependencies);
    }
}

#include "effects/vortexa.h"

#include "foundation/core/fatal.h"
#include "foundation/files/file_stream.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/string_utils.h"

#include <cstring>

const char* const kEffectDirectory = "fx";

CVortexa* gVortexa = nullptr;
CVector CVortexa::viewPosition[2];
CEulerAngles CVortexa::viewAngles[2];

void CVortexa::setViewForProcess(const CVector& position, const CEulerAngles& angles)
{
    viewPosition[0] = position;
    viewAngles[0] = angles;
}

void CVortexa::setViewForProcess2(const CVector& position, const CEulerAngles& angles)
{
    viewPosition[1] = position;
    viewAngles[1] = angles;
}

namespace {

// The name without its extension: "spark.vxb" and "spark" name the same effect.
FastString strippedName(const char* name)
{
    const char* const dot = strrchr(name, '.');
    const char* const slash = strpbrk(dot != nullptr ? dot : name, "/\\");
    if (dot == nullptr || slash != nullptr) {
        return FastString(name);
    }
    return FastString(name).substring(0, static_cast<int>(dot - name));
}

bool hasExtension(const char* name, const char* extension)
{
    const char* const dot = strrchr(name, '.');
    return dot != nullptr && __kvo_stricmp(dot, extension) == 0;
}

}  // namespace

bool CVortexa::InitSDM()
{
    if (gVortexa == nullptr) {
        gVortexa = new CVortexa;
    }
    return gVortexa != nullptr;
}

void CVortexa::ClearSDM()
{
    delete gVortexa;
    gVortexa = nullptr;
}

CVortexa::~CVortexa()
{
    resetEffectCache();
}

bool CVortexa::cacheEffect(const char* name, String& error, CStrList& warnings)
{
    if (name == nullptr || name[0] == '\0') {
        return true;
    }
    if (hasExtension(name, ".wsp")) {
        warnings.addf("Wispera no longer supported.  Please replace '%s' with a Vortexa effect.", name);
        return true;
    }
    const FastString stripped = strippedName(name);
    CEffect* const cached = getEffect(stripped);
    if (cached != nullptr) {
        if (!cached->isReady()) {
            cached->cache();
        }
        return true;
    }
    if (cachedEffects.n() >= kMaxCachedEffects) {
        error.printf("Too many effects already cached (%d)", kMaxCachedEffects);
        GTFO("Too many effects already cached (%d)", kMaxCachedEffects);
    }
    CEffect* const effect = new CEffect;
    if (effect == nullptr) {
        error = "Out of Memory";
        return false;
    }
    const FastString fileName = stripped + ".vxb";
    CInStreamFile file;
    if (file.open(kEffectDirectory, fileName, kFileModeBinary) == 0) {
        delete effect;
        error.printf("Can't open '%s'", static_cast<const char*>(fileName));
        return false;
    }
    file.close();
    effect->setName(stripped);
    cachedEffects.add(effect);
    effect->cache();
    return true;
}

void CVortexa::cacheEffectUngracefully(const char* name)
{
    String error;
    CStrList warnings;
    cacheEffect(name, error, warnings);
}

CEffect* CVortexa::getEffect(const char* name) const
{
    const FastString stripped = strippedName(name);
    for (CEffect* const effect : cachedEffects) {
        if (__kvo_stricmp(effect->getName(), stripped) == 0) {
            return effect;
        }
    }
    return nullptr;
}

void CVortexa::resetEffectCache()
{
    for (CEffect* const effect : cachedEffects) {
        delete effect;
    }
    cachedEffects.empty();
}

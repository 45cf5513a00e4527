// The effect system's manager, one object reached through gVortexa. So far it keeps the cache of
// effects by name; an effect is its name and the check that its file is on the disc, and running
// effects come later.
#pragma once

#include "foundation/containers/array.h"
#include "foundation/math/vector.h"
#include "foundation/strings/engine_string.h"

class CStrList;

extern const char* const kEffectDirectory;

class CEffect {
public:
    CEffect() : ready(false) {}

    // Makes the effect ready to start.
    void cache() { ready = true; }
    bool isReady() const { return ready; }
    const char* getName() const { return name; }
    void setName(const char* newName) { name = newName; }

private:
    DynamicString name;
    bool ready;
};

class CVortexa {
public:
    static constexpr int kMaxCachedEffects = 256;

    // Makes the one manager; calling it again changes nothing. True when it exists.
    static bool InitSDM();
    static void ClearSDM();

    ~CVortexa();

    // Loads the effect (its extension dropped) into the cache and makes it ready; true when it is
    // usable or there is nothing to do, false with the reason when its file cannot be opened.
    bool cacheEffect(const char* name, String& error, CStrList& warnings);
    // cacheEffect with its error and warnings thrown away.
    void cacheEffectUngracefully(const char* name);
    // The cached effect of that name (any extension, any case), ready or not; null when there is none.
    CEffect* getEffect(const char* name) const;
    // Deletes every cached effect.
    void resetEffectCache();

    int getCachedEffectCount() const { return cachedEffects.n(); }

    // Where the two views look from this frame: effects face and cull by them.
    static void setViewForProcess(const CVector& position, const CEulerAngles& angles);
    static void setViewForProcess2(const CVector& position, const CEulerAngles& angles);
    static CVector viewPosition[2];
    static CEulerAngles viewAngles[2];

private:
    Array<CEffect*> cachedEffects;
};

// The effect manager, or null outside InitSDM and ClearSDM.
extern CVortexa* gVortexa;

// Effects as a content maker makes them: written as effect sources, built and read back by the effect
// tools' library (as fxtool and the disc build do) into a disc folder of the test's own, and cached by
// name through the effect manager, as a level's script caches them.
#pragma once

#include "effects/vortexa.h"
#include "effects/vortexa_particle_system.h"
#include "foundation/strings/str_list.h"
#include "tests/support/disc_folder.h"
#include "tools/lib/effect/effect_check.h"

#include <gtest/gtest.h>

#include <string>

class SourceEffects {
public:
    SourceEffects()
    {
        EXPECT_TRUE(CVortexa::InitSDM());
        gVortexa->init();
    }
    ~SourceEffects() { CVortexa::ClearSDM(); }

    // Builds the source into fx/NAME.vxb and caches it; false (with the reason as a test failure) when
    // either refuses it.
    bool add(const std::string& name, const std::string& source)
    {
        std::string bytes;
        std::string error;
        if (!buildEffectFromSource(source, bytes, error)) {
            ADD_FAILURE() << name << ": " << error;
            return false;
        }
        disc.write("fx/" + name + ".vxb", bytes);
        DynamicString reason;
        CStrList warnings;
        if (!gVortexa->cacheEffect(name.c_str(), reason, warnings)) {
            ADD_FAILURE() << name << ": " << static_cast<const char*>(reason);
            return false;
        }
        return true;
    }

    // The particles of the instance's particle system of that module index.
    static int particles(int handle, int module = 0)
    {
        CEffectInstance* const instance = gVortexa->getInstance(handle);
        if (instance == nullptr) {
            return -1;
        }
        const CParticleSystem* const system =
            dynamic_cast<const CParticleSystem*>(instance->effect->getModuleFromIndex(module));
        return system != nullptr ? system->getParticleCount(instance) : -1;
    }

    // One frame of the game's end-of-frame effect step.
    static void frame(float dt) { gVortexa->process(dt, 0); }

    TempDiscFolder disc;
};

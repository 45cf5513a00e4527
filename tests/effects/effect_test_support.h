// What the effect tests share: a copy of the engine generator's formula, so expected draws are worked
// out independently of the code under test, and effects whose variables come from the writer.
#pragma once

#include "effects/vortexa_effect.h"
#include "foundation/core/console_os.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "tools/lib/effect/effect_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace effect_test {

// The draws the engine makes from a state: r = r x 1103515245 + 12345 with bit 31 cleared.
struct SDraws {
    explicit SDraws(u32 seed) : state(seed) {}
    u32 raw()
    {
        state = (state * 1103515245u + 12345u) & 0x7FFFFFFFu;
        return state;
    }
    float u() { return static_cast<float>(raw()) * 4.656612873e-10f; }
    float s() { return static_cast<float>(raw()) * 9.313225746e-10f - 1.0f; }
    u32 state;
};

// Seeds the engine's generator and returns the matching copy.
inline SDraws seed(u32 value)
{
    gRandomNumber = value;
    return SDraws(value);
}

// An effect holding the variables, loaded through its variable-list reader.
inline std::unique_ptr<CEffect> loadEffect(const std::vector<SEffectVariableDesc>& variables)
{
    const std::string bytes = buildEffectVariableList(variables);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    std::unique_ptr<CEffect> effect(new CEffect);
    DynamicString error;
    EXPECT_TRUE(effect->loadVariables(in, error)) << static_cast<const char*>(error);
    effect->cache();
    return effect;
}

// The reason the list fails to load with, or "" when it loads.
inline std::string loadError(const std::string& bytes)
{
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    CEffect effect;
    DynamicString error;
    if (effect.loadVariables(in, error)) {
        return "";
    }
    return static_cast<const char*>(error);
}

inline SEffectVariableDesc variable(s32 type)
{
    SEffectVariableDesc desc;
    desc.type = type;
    return desc;
}

inline SDynamicFloatDesc constantCurve(float value, s32 mode = 0)
{
    SDynamicFloatDesc desc;
    desc.kind = 0;
    desc.constant = value;
    desc.mode = mode;
    return desc;
}

}  // namespace effect_test

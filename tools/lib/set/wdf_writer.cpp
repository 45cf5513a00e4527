/*
 * Builds a water file in memory as a header and one byte per height, then cuts it if asked.
 */
#include "tools/lib/set/wdf_writer.h"

#include "tools/lib/assets/asset_writer.h"

std::string buildWaterFile(const SWaterFileDesc& water)
{
    std::string out = water.magic;
    out.resize(4, '\0');
    put32(out, 0);
    put32(out, 0);
    put32(out, static_cast<u32>(water.frames));
    put32(out, static_cast<u32>(water.size));
    putFloat(out, water.heightScale);
    // Widened before multiplying, since 2000 frames of 2000 x 2000 pass 32 bits; a zero or
    // negative count gives no heights.
    const s64 count = water.frames > 0 && water.size > 0 ? static_cast<s64>(water.frames) * water.size * water.size : 0;
    for (s64 i = 0; i < count; ++i) {
        out.push_back(static_cast<char>(i < static_cast<s64>(water.heights.size()) ? water.heights[static_cast<size_t>(i)] : 0));
    }
    if (water.truncateTo < out.size()) {
        out.resize(water.truncateTo);
    }
    return out;
}

/*
 * Turns a sky description into bytes by appending to one string, so the order of the calls is the
 * layout of the block. buildSkyBlock writes the layer count, passes each layer to putSkyLayer,
 * then adds the moon and the groups. putSkyLayer picks the fields by kind, and no value is checked
 * on the way.
 */
#include "tools/lib/set/sky_writer.h"

#include "tools/lib/assets/asset_writer.h"

namespace {

void putFloats(std::string& out, const float* values, int count)
{
    for (int i = 0; i < count; ++i) {
        putFloat(out, values[i]);
    }
}

void putCommon(std::string& out, const SSkyLayerDesc& layer)
{
    putNameField(out, layer.texture, 64);
    putNameField(out, layer.material, 256);
    putFloat(out, layer.opacity);
    putFloat(out, layer.fogAmount);
}

void putModel(std::string& out, const SSkyLayerDesc& layer)
{
    // The resize pads or cuts the raw name to exactly 128 bytes, so the fields after it keep their
    // places; a raw name of 128 characters fills the field with no zero at its end.
    if (!layer.rawModelField.empty()) {
        std::string field = layer.rawModelField;
        field.resize(128, '\0');
        out += field;
        return;
    }
    putNameField(out, layer.model, 128);
}

}  // namespace

void putSkyLayer(std::string& out, const SSkyLayerDesc& layer)
{
    put32(out, static_cast<u32>(layer.kind));
    switch (layer.kind) {
    case 1:
        putCommon(out, layer);
        putFloats(out, layer.position, 3);
        putModel(out, layer);
        putFloats(out, layer.spin, 6);
        break;
    case 2:
        putCommon(out, layer);
        putFloats(out, layer.spin, 6);
        putFloats(out, layer.worldRotate, 7);
        putFloats(out, layer.halfSize, 2);
        break;
    case 3:
        putCommon(out, layer);
        putFloats(out, layer.spin, 6);
        putFloats(out, layer.translate, 7);
        putFloat(out, layer.fadeDistance);
        putFloats(out, layer.halfSize, 2);
        break;
    case 4:
        putCommon(out, layer);
        put32(out, static_cast<u32>(layer.stars));
        break;
    case 5:
        putCommon(out, layer);
        putModel(out, layer);
        putFloats(out, layer.spin, 6);
        putFloats(out, layer.translate, 7);
        break;
    default:
        break;
    }
}

std::string buildSkyBlock(const SSkyDesc& sky)
{
    std::string out;
    // The count is independent of the records: two layers with an override of 5 give a count of 5
    // followed by two records.
    put32(out, static_cast<u32>(sky.countOverride != INT_MIN ? sky.countOverride : static_cast<s32>(sky.layers.size())));
    for (const SSkyLayerDesc& layer : sky.layers) {
        putSkyLayer(out, layer);
    }
    putFloats(out, sky.moonDirection, 3);
    for (s32 c : sky.moonColor) {
        put32(out, static_cast<u32>(c));
    }
    for (s32 group : sky.groups) {
        put32(out, static_cast<u32>(group));
    }
    return out;
}

/*
 * Turns material descriptions into bytes by appending each field to a string in a fixed order.
 * buildMaterialFile is the core: the inline record and the "_mtz" payload both wrap its output,
 * and it embeds the UV animation record at its own end. Values go out as the description gives
 * them, and nothing here checks the names on the way, so a caller runs checkMaterialNames first.
 * The stock functions fill such a description, or give its disc path, by index.
 */
#include "tools/lib/material/material_writer.h"

#include "tools/lib/archives/package_writer.h"
#include "tools/lib/assets/asset_writer.h"

namespace {

const s32 kFlagUnlit = 0x1;

}  // namespace

// The position is the stock index that stockMaterial and stockMaterialFilePath take, so the order
// here must match the cases there.
const char* const kStockMaterialFileNames[5] = {"stock\\white_diffuse", "stock\\white_self_illuminated",
                                                "stock\\black", "stock\\heinous", "stock\\texture_diffuse"};

std::string buildUVAnimation(const SUVAnimationDesc& animation)
{
    std::string out;
    put32(out, static_cast<u32>(animation.version));
    put32(out, static_cast<u32>(animation.flags));
    for (const SWaveformDesc& w : animation.controllers) {
        put32(out, static_cast<u32>(w.version));
        put32(out, static_cast<u32>(w.type));
        putFloat(out, w.bias);
        putFloat(out, w.amplitude);
        putFloat(out, w.frequency);
        putFloat(out, w.phaseShift);
    }
    put32(out, static_cast<u32>(animation.columns));
    put32(out, static_cast<u32>(animation.rows));
    // Any negative frameCount means the real number of frames. A count of 0 or more is written as
    // it is, even when it disagrees with the list, and the loop below still writes every frame.
    const s32 count = animation.frameCount >= 0 ? animation.frameCount : static_cast<s32>(animation.frames.size());
    put32(out, static_cast<u32>(count));
    for (const auto& frame : animation.frames) {
        put32(out, static_cast<u32>(frame.first));
        putFloat(out, frame.second);
    }
    return out;
}

bool checkMaterialNames(const SMaterialDesc& m, std::string& error)
{
    for (int layer = 0; layer < 3; ++layer) {
        if (!checkNameField("the texture", m.diffuse[layer], kMaterialTextureNameField, error) ||
            !checkNameField("the texture", m.specular[layer], kMaterialTextureNameField, error) ||
            !checkNameField("the texture", m.bump[layer], kMaterialTextureNameField, error)) {
            return false;
        }
    }
    return checkNameField("the texture", m.extra, kMaterialTextureNameField, error);
}

std::string buildMaterialFile(const SMaterialDesc& m)
{
    std::string out;
    put32(out, static_cast<u32>(m.version));
    putDependencies(out, m.dependencies);
    // The names are interleaved by layer (diffuse 0, specular 0, bump 0, diffuse 1 and so on), not
    // grouped by kind; with the extra map that makes ten fields.
    for (int layer = 0; layer < 3; ++layer) {
        putNameField(out, m.diffuse[layer], kMaterialTextureNameField);
        putNameField(out, m.specular[layer], kMaterialTextureNameField);
        putNameField(out, m.bump[layer], kMaterialTextureNameField);
    }
    putNameField(out, m.extra, kMaterialTextureNameField);
    put32(out, static_cast<u32>(m.blendMode));
    put32(out, static_cast<u32>(m.textureClamp));
    put32(out, static_cast<u32>(m.flags));
    putFloat(out, m.maxSpecularPower);
    putFloat(out, m.embossTexelOffset);
    put32(out, static_cast<u32>(m.uvChannels));
    put32(out, static_cast<u32>(m.validMarker));
    out += buildUVAnimation(m.uvAnimation);
    // The comparison keeps the unsigned subtraction from wrapping: a cut of 4 from 300 bytes
    // leaves 296, and a cut of 300 or more leaves an empty record. The UV animation, being last,
    // is the first to lose bytes.
    out.resize(m.truncate < out.size() ? out.size() - m.truncate : 0);
    return out;
}

std::string buildInlineMaterialRecord(const SMaterialDesc& material)
{
    std::string out;
    put32(out, 0);
    return out + buildMaterialFile(material);
}

std::string buildMaterialNameRecord(const std::string& name)
{
    std::string out;
    putPaddedName(out, name);
    return out;
}

bool buildMtzPayload(const SMaterialDesc& material, std::string& payload, std::string& error)
{
    return buildTezPayload(buildMaterialFile(material), payload, error);
}

// Indices 0, 3 and 4, and any index outside the table, get the lit white material; 1 and 2 have
// cases of their own.
SMaterialDesc stockMaterial(int index)
{
    SMaterialDesc m;
    switch (index) {
    case 1:
        m.diffuse[0] = "white";
        m.flags = kFlagUnlit;
        break;
    case 2:
        // Black: unlit with no texture, so it draws in the constant colour's black.
        m.flags = kFlagUnlit;
        m.diffuse[0] = "_swatch_gray_000";
        break;
    default:
        m.diffuse[0] = "white";
        break;
    }
    return m;
}

std::string stockMaterialFilePath(int index)
{
    // The index is not checked, so it must be 0 to 4. For index 0 the backslash stands at position
    // 5, the rest is "white_diffuse", and the path becomes "materials/stock/white_diffuse.mtb".
    std::string name = kStockMaterialFileNames[index];
    return "materials/stock/" + name.substr(name.find('\\') + 1) + ".mtb";
}

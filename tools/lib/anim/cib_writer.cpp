/*
 * Serialises character definitions into a string and can wrap the result as a package chunk, plain
 * or compressed. A file is a short header followed by its variants one after another, each built
 * by buildCibVariant. Apart from the file's name, the strings written here end at a NUL and have
 * no fixed width, so later fields have no constant offset and the write order is the layout.
 */
#include "tools/lib/anim/cib_writer.h"

#include "tools/lib/archives/package_writer.h"
#include "tools/lib/assets/asset_writer.h"

#include <algorithm>

namespace {

constexpr size_t kNameFieldSize = 80;
constexpr size_t kSoundSlots = 32;

s32 countOr(s32 given, size_t size)
{
    return given != kCibAuto ? given : static_cast<s32>(size);
}

// An empty text still takes one byte, the NUL, which holds its place in the sequence.
void putString(std::string& out, const std::string& text)
{
    out += text;
    out.push_back('\0');
}

void put16(std::string& out, s16 value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

}  // namespace

// The four counts come before any records. Loops follow the vectors, so an overridden count
// changes the number written but not the records.
std::string buildCibVariant(const SCibVariantDesc& v)
{
    std::string out;
    put32(out, static_cast<u32>(v.version));
    put32(out, static_cast<u32>(countOr(v.partCount, v.parts.size())));
    put32(out, static_cast<u32>(countOr(v.materialCount, v.materials.size())));
    put32(out, static_cast<u32>(countOr(v.decalCount, v.decals.size())));
    put32(out, static_cast<u32>(countOr(v.ruleCount, v.rules.size())));
    for (const SCibPartDesc& part : v.parts) {
        put32(out, static_cast<u32>(part.flags));
        for (s32 value : part.values) {
            put32(out, static_cast<u32>(value));
        }
        putString(out, part.name);
    }
    putString(out, v.modelName);
    putString(out, v.variantName);
    put32(out, static_cast<u32>(v.cloth));
    for (const std::string& text : v.strings) {
        putString(out, text);
    }
    put32(out, v.unsignedValue);
    putString(out, v.text);
    put32(out, static_cast<u32>(v.flag));
    for (const SCibMaterialDesc& material : v.materials) {
        putString(out, material.name);
        putString(out, material.replaced);
    }
    for (const SCibMaterialDesc& decal : v.decals) {
        putString(out, decal.name);
        putString(out, decal.replaced);
    }
    for (const SCibRuleDesc& rule : v.rules) {
        put32(out, static_cast<u32>(rule.kind));
        put32(out, static_cast<u32>(countOr(rule.partCount, rule.parts.size())));
        for (s16 part : rule.parts) {
            put16(out, part);
        }
        put16(out, rule.controllingPart);
    }
    // Writes exactly 32 strings: two names are followed by 30 lone NULs, and names past the 32nd
    // are dropped. finalValue can only be found after all of them.
    for (size_t i = 0; i < kSoundSlots; ++i) {
        putString(out, i < v.soundNames.size() ? v.soundNames[i] : std::string());
    }
    put32(out, static_cast<u32>(v.finalValue));
    return out;
}

std::string buildCibFile(const SCibDesc& info)
{
    std::string out;
    put32(out, static_cast<u32>(info.version));
    // Stated once for the file and independent of the version that each variant writes for itself.
    put32(out, static_cast<u32>(info.variantVersion));
    putDependencies(out, info.dependencies);
    // The cut keeps the padding length from going below zero; 79 characters leave room for one
    // NUL.
    const std::string field = info.name.substr(0, kNameFieldSize);
    out += field;
    out.append(kNameFieldSize - field.size(), '\0');
    put32(out, static_cast<u32>(countOr(info.variantCount, info.variants.size())));
    for (const SCibVariantDesc& variant : info.variants) {
        out += buildCibVariant(variant);
    }
    // Limited to the file's size, so a larger truncate gives an empty file.
    out.resize(out.size() - std::min(info.truncate, out.size()));
    return out;
}

bool buildCibChunk(const std::string& name, const SCibDesc& info, bool compressed, SPackageChunk& chunk,
                   std::string& error)
{
    chunk.name = name;
    chunk.tag = compressed ? "_cbz" : "_cib";
    chunk.payload = buildCibFile(info);
    if (!compressed) {
        return true;
    }
    // Copied because chunk.payload is also the output, and the input must not change while it is
    // being compressed. On failure the chunk already has its name and tag.
    const std::string plain = chunk.payload;
    return buildTezPayload(plain, chunk.payload, error);
}

// Variants keep the order of variantNames, and an empty list gives a definition with a variant
// count of 0.
SCibDesc characterDefinition(const std::string& name, const std::vector<std::string>& variantNames,
                             const std::string& modelName)
{
    SCibDesc info;
    info.name = name;
    for (const std::string& variantName : variantNames) {
        SCibVariantDesc variant;
        variant.variantName = variantName;
        variant.modelName = modelName;
        info.variants.push_back(variant);
    }
    return info;
}

/*
 * Serialises a model description into a header followed by the render packets of its mesh parts.
 * The header holds the counts, materials, collision meshes, tags and mesh headers, and in some
 * cases a part tree and key frames, so the packet data must be appended in the same part order.
 * Counts can be overridden apart from the lists they describe: the lists are still written whole,
 * but the overridden counts decide whether optional blocks appear. squareModel builds a small
 * ready-made description.
 */
#include "tools/lib/model/smb_writer.h"

#include "tools/lib/archives/package_writer.h"
#include "tools/lib/assets/asset_writer.h"
#include "tools/lib/material/material_writer.h"
#include "tools/lib/tree/tree_writer.h"

#include <algorithm>

namespace {

// Only kAuto stands for the list's size; any other value, even 0 or a negative one, is written as
// given.
s32 countOr(s32 value, size_t size)
{
    return value == SModelDesc::kAuto ? static_cast<s32>(size) : value;
}

void putBox(std::string& out, const float box[6])
{
    for (int i = 0; i < 6; ++i) {
        putFloat(out, box[i]);
    }
}

void put16(std::string& out, u16 value)
{
    // Low byte first: 0x1234 is written as 34 12.
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

}  // namespace

std::string buildCollisionMeshBlock(const SCollisionMeshDesc& mesh)
{
    std::string out;
    put32(out, static_cast<u32>(mesh.version));
    put32(out, static_cast<u32>(mesh.storedValue));
    const s32 vertices = countOr(mesh.vertexCount, mesh.vertices.size());
    const s32 triangles = countOr(mesh.triangleCount, mesh.indices.size() / 3);
    put32(out, static_cast<u32>(vertices));
    put32(out, static_cast<u32>(triangles));
    for (const SPacketVertex& v : mesh.vertices) {
        putFloat(out, v.x);
        putFloat(out, v.y);
        putFloat(out, v.z);
    }
    for (u16 index : mesh.indices) {
        put16(out, index);
    }
    // One byte per whole triangle in the index list, whatever triangleCount says. Missing bytes
    // are written as 0 and surplus ones are left out.
    for (size_t i = 0; i < mesh.indices.size() / 3; ++i) {
        out += static_cast<char>(i < mesh.triangleBytes.size() ? mesh.triangleBytes[i] : 0);
    }
    // This tests the counts as written, not the lists, so forcing either to 0 leaves the tree out
    // even when there are triangles.
    if (vertices > 0 && triangles > 0) {
        if (mesh.tree.empty()) {
            // Hides the count of the same name above: inside this block "triangles" is the list
            // the tree is built from.
            std::vector<STreeTriangle> triangles;
            // Leftover indices that do not fill a triangle are passed over: 7 indices give
            // triangles at 0 and 3.
            for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
                STreeTriangle triangle;
                for (int k = 0; k < 3; ++k) {
                    const u16 index = mesh.indices[t + static_cast<size_t>(k)];
                    // An index past the vertices has already been written unchanged above; for the
                    // tree its corner is put at the origin, so nothing is read out of bounds.
                    const SPacketVertex v = index < mesh.vertices.size() ? mesh.vertices[index] : SPacketVertex{0, 0, 0};
                    triangle.corners[k] = {v.x, v.y, v.z};
                }
                triangles.push_back(triangle);
            }
            out += buildTreeBlock(buildTree(triangles));
        } else {
            out += mesh.tree;
        }
    }
    return out;
}

std::string buildModelHeader(const SModelDesc& model)
{
    std::string out;
    for (s32 version : model.versions) {
        put32(out, static_cast<u32>(version));
    }
    putDependencies(out, model.dependencies);
    const s32 meshParts = countOr(model.meshPartCount, model.meshParts.size());
    const s32 collisions = countOr(model.collisionPartCount, model.collisionParts.size());
    const s32 tags = countOr(model.tagCount, model.tags.size());
    // The automatic value is one frame, not the number of key frames: a model with more must set
    // frameCount itself.
    const s32 frames = model.frameCount == SModelDesc::kAuto ? 1 : model.frameCount;
    put32(out, static_cast<u32>(meshParts));
    put32(out, static_cast<u32>(collisions));
    put32(out, static_cast<u32>(tags));
    put32(out, static_cast<u32>(countOr(model.materialCount, model.materials.size())));
    put32(out, static_cast<u32>(frames));
    putFloat(out, model.frameRate);
    for (const std::string& material : model.materials) {
        out += material;
    }
    for (const SCollisionMeshDesc& mesh : model.collisionParts) {
        putNameField(out, mesh.name, kModelNameField);
        out += buildCollisionMeshBlock(mesh);
    }
    for (const std::string& tag : model.tags) {
        putNameField(out, tag, kModelNameField);
    }
    putBox(out, model.box);
    for (const SMeshPartDesc& part : model.meshParts) {
        putNameField(out, part.name, kModelNameField);
        put32(out, static_cast<u32>(part.materialIndex));
        out += buildMeshHeader(part.packet, part.box, part.meshVersion);
    }
    // Without tags and with at most one frame this block is absent, and any partTree or keyFrames
    // in the description are ignored. The test uses the written counts, while the entries below
    // are counted from the real lists.
    if (frames > 1 || tags > 0) {
        const size_t total = model.meshParts.size() + model.collisionParts.size() + model.tags.size();
        for (size_t i = 0; i < total; ++i) {
            put16(out, i < model.partTree.size() ? model.partTree[i] : 0);
        }
        // With no key frames given, each part, collision part and tag gets a default key per
        // frame: 3 entries over 2 frames make 6. A negative frame count is taken as 0, since the
        // cast would turn it into a huge size. A given list is written whole, whatever its length.
        const size_t keys = model.keyFrames.empty() ? total * static_cast<size_t>(frames > 0 ? frames : 0)
                                                    : model.keyFrames.size();
        for (size_t i = 0; i < keys; ++i) {
            const SKeyFrameDesc key = model.keyFrames.empty() ? SKeyFrameDesc() : model.keyFrames[i];
            for (float value : key.rotation) {
                putFloat(out, value);
            }
            for (float value : key.translation) {
                putFloat(out, value);
            }
        }
    }
    // Pads to a multiple of 16, so 100 bytes become 112 and the packet data that buildModelFile
    // appends starts on a 16-byte boundary of the file.
    while (out.size() % 16 != 0) {
        out += '\0';
    }
    return out;
}

std::string buildModelFile(const SModelDesc& model)
{
    std::string out = buildModelHeader(model);
    for (const SMeshPartDesc& part : model.meshParts) {
        out += buildRenderPacketData(part.packet);
    }
    // The cut is held to the file's size, so too large a value gives an empty file instead of
    // wrapping round. It takes packet data first, as that lies at the end.
    out.resize(out.size() - std::min(model.truncate, out.size()));
    return out;
}

bool buildSmzPayload(const SModelDesc& model, std::string& payload, std::string& error)
{
    return buildTezPayload(buildModelFile(model), payload, error);
}

// The size is half the side: 1 gives a square from -1 to 1 in x and y, flat at z = 0. Its two
// triangles have one winding each, unlike the faces of a source's boxes, and the part and the
// model share the same bounds.
SModelDesc squareModel(u16 rgb565, float size)
{
    SMaterialDesc material;
    material.diffuse[0] = "white";
    material.flags = 0x1;
    SModelDesc model;
    model.materials.push_back(buildInlineMaterialRecord(material));
    SMeshPartDesc part;
    part.name = "square";
    const float s = size;
    part.packet.packet = buildTrianglePacket({{-s, -s, 0}, {-s, s, 0}, {s, s, 0}, {-s, -s, 0}, {s, s, 0}, {s, -s, 0}},
                                             rgb565);
    part.packet.vertexCount = 6;
    part.packet.faceCount = 2;
    const float box[6] = {-s, -s, 0, s, s, 0};
    for (int i = 0; i < 6; ++i) {
        part.box[i] = box[i];
        model.box[i] = box[i];
    }
    model.meshParts.push_back(part);
    return model;
}

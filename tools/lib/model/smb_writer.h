// Writes rigid models (".smb", version 19) for tests and the sample disc: the header (five versions,
// dependency list, counts, embedded materials, collision meshes with their tree blocks, tag names, the
// box, mesh parts with their mesh headers, part tree and key frames, padding to 16 bytes), then the
// render data of every mesh part; the header alone for "ssmf" chunks, and "_smz" payloads. Every field
// is the caller's, so any of them can be made wrong.
#pragma once

#include "sdk/types.h"
#include "tools/lib/packet/packet_writer.h"

#include <climits>
#include <string>
#include <vector>

// The bytes of a collision part's, tag's and mesh part's name field (its NUL included).
constexpr size_t kModelNameField = 48;

struct SCollisionMeshDesc {
    static constexpr s32 kAuto = INT_MIN;

    std::string name;
    s32 version = 6;
    s32 storedValue = 0;
    std::vector<SPacketVertex> vertices;
    // Three per triangle.
    std::vector<u16> indices;
    // One per triangle; empty: zeros.
    std::vector<u8> triangleBytes;
    // kAuto: from the vectors above.
    s32 vertexCount = kAuto;
    s32 triangleCount = kAuto;
    // Written after the data when both counts are positive; empty: a tree built over the triangles.
    std::string tree;
};

struct SMeshPartDesc {
    std::string name;
    s32 materialIndex = 0;
    s32 meshVersion = 2;
    // Minimum, then maximum.
    float box[6] = {0, 0, 0, 0, 0, 0};
    SRenderPacketDesc packet;
};

struct SKeyFrameDesc {
    // w, x, y, z.
    float rotation[4] = {1, 0, 0, 0};
    float translation[3] = {0, 0, 0};
};

struct SModelDesc {
    static constexpr s32 kAuto = INT_MIN;

    // Model, material, mesh, render packet and collision mesh versions.
    s32 versions[5] = {19, 25, 2, 9, 6};
    std::vector<std::string> dependencies;
    // kAuto: the sizes of the vectors below (frames: 1).
    s32 meshPartCount = kAuto;
    s32 collisionPartCount = kAuto;
    s32 tagCount = kAuto;
    s32 materialCount = kAuto;
    s32 frameCount = kAuto;
    float frameRate = 30.0f;
    // Embedded material records (buildInlineMaterialRecord, buildMaterialNameRecord).
    std::vector<std::string> materials;
    std::vector<SCollisionMeshDesc> collisionParts;
    std::vector<std::string> tags;
    float box[6] = {0, 0, 0, 0, 0, 0};
    std::vector<SMeshPartDesc> meshParts;
    // Written only for an animated model (several frames or a tag). Empty: zeros.
    std::vector<u16> partTree;
    // Frame-major, parts in index order; empty: identity key frames for every part and frame.
    std::vector<SKeyFrameDesc> keyFrames;
    // Bytes cut from the end of the file.
    size_t truncate = 0;
};

std::string buildCollisionMeshBlock(const SCollisionMeshDesc& mesh);
// Items up to the padding, which counts from the header's first byte.
std::string buildModelHeader(const SModelDesc& model);
// The header, then every mesh part's render data.
std::string buildModelFile(const SModelDesc& model);
bool buildSmzPayload(const SModelDesc& model, std::string& payload, std::string& error);
// A one-part model: two triangles making a square of side 2 x size around the origin in the xy plane,
// drawn in the colour with an inline material that is unlit and uses the texture "white".
SModelDesc squareModel(u16 rgb565, float size = 1.0f);

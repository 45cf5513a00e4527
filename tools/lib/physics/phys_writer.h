// Writes physics definition files (".phys2b", file version 6) for tests and the sample disc: versions,
// dependency list, models, gib sets, definitions in file order (the first lands in the last slot) with
// their components, logical, render and collision parts and masses, then the properties records; and
// the payload of a "phyz" package entry. Every count, index, version and name is the caller's, so any
// of them can be made wrong.
#pragma once

#include "sdk/types.h"

#include <climits>
#include <string>
#include <vector>

// The 80-byte mass record as it lies in the file, pad words included.
struct SPhysMassDesc {
    float mass = 0.0f;
    u32 pad[3] = {0, 0, 0};
    float centre[3] = {0, 0, 0};
    u32 centrePad = 0;
    // Three rows of four, the fourth of each row a pad word.
    float inertia[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
};

// A solid box of the total mass and side lengths, centred on the origin.
SPhysMassDesc physMassFromBox(float total, float lx, float ly, float lz);

struct SPhysComponentDesc {
    static constexpr s32 kAuto = INT_MIN;

    s32 kind = 1;
    // Written without padding; empty for none.
    std::string chunkName;
    s32 anchor = 0;
    float hitPoints = 10.0f;
    s32 propertiesIndex = 0;
    s32 thresholdIndex = -1;
    s32 damageLevels = 1;
    s32 gibSetIndex = -1;
    // kAuto: the size of neighbours.
    s32 neighbourCount = kAuto;
    std::vector<s32> neighbours;
};

struct SPhysLogicalPartDesc {
    s32 kind = 1;
    s32 componentIndex = 0;
    s32 damageLevel = -1;
    SPhysMassDesc mass;
};

struct SPhysRenderPartDesc {
    s32 logicalPartIndex = 0;
    s32 modelIndex = 0;
    s32 modelPartIndex = 0;
};

struct SPhysCollisionPartDesc {
    s32 logicalPartIndex = 0;
    s32 modelIndex = -1;
    s32 collisionPartHandle = -1;
    // 1 box, 2 sphere, 3 capsule, 4 cylinder, 6 convex from the model's collision part.
    s32 shape = 1;
    float offset[3] = {0, 0, 0};
    // Full extents along the part's axes.
    float size[3] = {1, 1, 1};
    // Columns are the part's axes, stored row by row.
    float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    s32 groundType = 0;
    s32 material = 0;
};

struct SPhysDefinitionDesc {
    static constexpr s32 kAuto = INT_MIN;

    std::string name;
    s32 propertiesIndex = 0;
    // kAuto: the sizes of the vectors.
    s32 componentCount = kAuto;
    std::vector<SPhysComponentDesc> components;
    s32 logicalPartCount = kAuto;
    std::vector<SPhysLogicalPartDesc> logicalParts;
    s32 renderPartCount = kAuto;
    std::vector<SPhysRenderPartDesc> renderParts;
    s32 collisionPartCount = kAuto;
    std::vector<SPhysCollisionPartDesc> collisionParts;
    float hitPointThreshold = 0.0f;
    SPhysMassDesc mass;
    s32 gibSetIndex = -1;
};

struct SPhysPropertiesDesc {
    float reservedValue = 0.0f;
    float gibChance = 0.0f;
    std::string damageSoundName;
    std::string breakEffectName;
    std::string contactLoopSoundName;
    std::string rollSoundName;
    std::string impactSoundName;
    std::string extraEffectName;
    float impactDamageThreshold = 1e30f;
    float impactDamageScale = 0.0f;
    float gravityScale = 1.0f;
    u32 flags = 10;
    float angularDamping = 0.0f;
    // The game's own fields.
    float absorbedDamageThreshold = 0.0f;
    u32 secondFlags = 0;
    std::string thirdEffectName;
    float thirdValue = 0.0f;
    std::string fourthName;
    float touchDamage = -1.0f;
};

struct SPhysGibDesc {
    s32 modelIndex = 0;
    s32 partIndex = 0;
};

struct SPhysGibSetDesc {
    static constexpr s32 kAuto = INT_MIN;

    s32 gibCount = kAuto;
    std::vector<SPhysGibDesc> gibs;
};

struct SPhysFileDesc {
    static constexpr s32 kAuto = INT_MIN;

    // File, base properties and properties versions.
    s32 versions[3] = {6, 2, 1};
    std::vector<std::string> dependencies;
    s32 modelCount = kAuto;
    std::vector<std::string> models;
    s32 gibSetCount = kAuto;
    std::vector<SPhysGibSetDesc> gibSets;
    // In file order: the first is read into the last slot, and the last becomes the object.
    s32 definitionCount = kAuto;
    std::vector<SPhysDefinitionDesc> definitions;
    s32 propertiesCount = kAuto;
    std::vector<SPhysPropertiesDesc> properties;
    // Bytes cut from the end of the file.
    size_t truncate = 0;
};

std::string buildPhysFile(const SPhysFileDesc& file);
// The payload of a "phyz" entry: a word, the wrapped-file header and the file as a zlib stream.
bool buildPhyzPayload(const SPhysFileDesc& file, std::string& payload, std::string& error);

// A pot whose lid, read first, breaks off into a definition of its own: render parts on the model's mesh
// part 0, a box part, a convex part from the model's collision part handle 1 and a gib set on parts 0
// and 1 (a model with one mesh part and one collision part fits it), two properties records.
SPhysFileDesc samplePhysFile(const std::string& modelName);

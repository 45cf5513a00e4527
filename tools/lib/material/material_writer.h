// Writes materials for tests and the sample disc: ".mtb" files (version 25), the UV animation record,
// embedded material records (inline or a padded name reference), and the five stock materials.
// Every field is the caller's, so any of them can be made wrong.
#pragma once

#include "sdk/types.h"

#include <string>
#include <vector>

struct SWaveformDesc {
    s32 version = 1;
    s32 type = 0;
    float bias = 0.0f;
    float amplitude = 0.0f;
    float frequency = 0.0f;
    float phaseShift = 0.0f;
};

struct SUVAnimationDesc {
    s32 version = 1;
    s32 flags = 0;
    // Animation, rotation, U scale, V scale, U translation, V translation.
    SWaveformDesc controllers[6];
    s32 columns = 1;
    s32 rows = 1;
    // Frame index and end time; frameCount is written as given (-1: the size of frames).
    std::vector<std::pair<s32, float>> frames;
    s32 frameCount = -1;
};

struct SMaterialDesc {
    s32 version = 25;
    std::vector<std::string> dependencies;
    // Layer 0, 1, 2 of each kind, then the extra map.
    std::string diffuse[3];
    std::string specular[3];
    std::string bump[3];
    std::string extra;
    s32 blendMode = 0;
    s32 textureClamp = 0;
    s32 flags = 0;
    float maxSpecularPower = 128.0f;
    float embossTexelOffset = 4.0f;
    s32 uvChannels = 0x29500;
    s32 validMarker = 1;
    SUVAnimationDesc uvAnimation;
    // Bytes cut from the end of the record (a short file).
    size_t truncate = 0;
};

// The bytes of each texture name's field (its NUL included).
constexpr size_t kMaterialTextureNameField = 64;

std::string buildUVAnimation(const SUVAnimationDesc& animation);
// True when every texture name fits its field; else false with the first that does not.
bool checkMaterialNames(const SMaterialDesc& material, std::string& error);
// The record of an ".mtb" file and of "_mat" chunks.
std::string buildMaterialFile(const SMaterialDesc& material);
// An embedded record holding the material itself: a zero word, then the record.
std::string buildInlineMaterialRecord(const SMaterialDesc& material);
// An embedded record naming the material: the name padded with NULs to whole words.
std::string buildMaterialNameRecord(const std::string& name);
// The payload of an "_mtz" chunk.
bool buildMtzPayload(const SMaterialDesc& material, std::string& payload, std::string& error);

// The stock materials' names (with their "stock\" folder) and their records: white lit, white unlit,
// black, the loud placeholder and a textured one, all drawing with the texture "white".
extern const char* const kStockMaterialFileNames[5];
SMaterialDesc stockMaterial(int index);
// Where the stock material of that index lies in a disc folder: "materials/stock/<name>.mtb".
std::string stockMaterialFilePath(int index);

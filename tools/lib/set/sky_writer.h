// Writes the sky block of a set file: the layer records by kind, the moon and the 50 layer groups.
// Every field is the caller's, so a test can spoil any of them.
#pragma once

#include "sdk/types.h"

#include <climits>
#include <string>
#include <vector>

struct SSkyLayerDesc {
    s32 kind = 1;
    std::string model = "skydome01.smf";
    std::string texture;
    std::string material;
    float opacity = 1.0f;
    float fogAmount = 0.0f;
    // Dome position.
    float position[3] = {0.0f, -1.0f, 0.0f};
    // Start pitch, heading, bank, then their rates.
    float spin[6] = {};
    // Start x, y, z, velocity x, y, z, wrap distance.
    float translate[7] = {0.0f, 100.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1000.0f};
    // Start pitch, heading, bank, their rates, radius.
    float worldRotate[7] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 100.0f};
    float fadeDistance = 1000.0f;
    float halfSize[2] = {100.0f, 100.0f};
    s32 stars = 200;
    // Written in place of the model name field's 128 bytes when not empty (a name without its end).
    std::string rawModelField;
};

struct SSkyDesc {
    std::vector<SSkyLayerDesc> layers;
    // INT_MIN: the number of layers.
    s32 countOverride = INT_MIN;
    float moonDirection[3] = {0.0f, -1.0f, 0.0f};
    s32 moonColor[3] = {10, 20, 30};
    s32 groups[50] = {};
};

// One layer record: its kind and the blocks of that kind (only the kind for a kind outside 1 to 5).
void putSkyLayer(std::string& out, const SSkyLayerDesc& layer);
std::string buildSkyBlock(const SSkyDesc& sky);

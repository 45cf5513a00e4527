// Writes bone-chain (".jug") and soft-body (".sbs") definition texts of any
// file version from plain records, and the package chunk bodies that carry them
// ("_jug"/"_sbs" plain, "_jgz"/"_sbz" compressed).
#pragma once

#include <string>
#include <vector>

struct SJugBoneDesc {
    std::string name;   // name line (versions 0, 1 and from 8)
    int boneIndex = 0;  // the row's bone below version 8
    float stiffness = 0, damping = 0.98f, gravity = 32, inertia = 0.01f;
    int collide = 0;
    float tip[3] = {0, 0, 0};
    float tipRadius = 0.0625f;
    float pitchMin = -9999.9f, pitchMax = 9999.9f, headingMin = -9999.9f, headingMax = 9999.9f;
    float groundFriction = 0.5f;
    int limitAngles = 0, collideMidpoints = 0;
    float midpointRadius = 0.0625f;
    int verlet = 0;
};

struct SJugCollideDesc {
    std::string name;
    float radiusX = 0, radiusY = 0;
    float offset[3] = {0, 0, 0};
    float pitch = 0, bank = 0, heading = 0;  // written in this order
    float lengthOverride = 0;
};

struct SJugLinkDesc {
    int simA = 0, simB = 0;    // below version 13
    std::string nameA, nameB;  // from version 13
    float length = 0;
};

struct SJugDesc {
    int version = 17;
    std::vector<SJugBoneDesc> bones;
    std::vector<SJugCollideDesc> collides;  // from version 6
    std::vector<SJugLinkDesc> links;        // from version 9
    float linkScale = 1;                    // from version 16
};

struct SSbsBoneDesc {
    std::string name;
    float tip[3] = {0, 0, 0};
    float limitA[2] = {9999.9f, -9999.9f}, limitB[2] = {9999.9f, -9999.9f}, limitC[2] = {9999.9f, -9999.9f};
    float centre[3] = {0, 0, 0};
    float size[3] = {0.5f, 0.5f, 0};
    float massLbs = 16;
    int jointKind = 0, hingeAxis = 1, shapeKind = 0, kinematic = 0, stiff = 0;
    float kept[2] = {0.5f, 0.1f};
};

struct SSbsDesc {
    int version = 13;
    std::vector<SSbsBoneDesc> bones;
    std::vector<std::pair<std::string, std::string>> pairs;  // from version 12
};

std::string buildJugText(const SJugDesc& desc);
std::string buildSbsText(const SSbsDesc& desc);
// The plain chunk body: header version, text size, text.
std::string buildSkeletalSimChunk(const std::string& text, int headerVersion = 1);
// The compressed chunk body; false with the reason when the text cannot be
// compressed.
bool buildSkeletalSimChunkCompressed(const std::string& text, std::string& payload, std::string& error);

#include "tools/lib/set/set_source.h"

#include "render/gx/wiirend_geometry.h"
#include "tools/lib/assets/asset_writer.h"
#include "tools/lib/material/material_writer.h"
#include "tools/lib/packet/packet_writer.h"
#include "tools/lib/source/source_words.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <sstream>
#include <utility>
#include <vector>

namespace {

// Faces are cut into cells no wider than this, so that baked light varies across them.
const float kCellFeet = 1.0f;
// Vertex-lit set geometry: the vertex colours hold the light.
const s32 kVertexLitPartType = 2;

struct SBakedLight {
    float position[3];
    float radius;
    float colour[3];
};

struct SSetSourceState {
    std::vector<SBakedLight> lights;
    float tile = 2.0f;
};

// The light at a point of a surface: the ambient and every light in front of it, fading with distance.
void bakeLight(const SSetDesc& set, const SSetSourceState& state, const float point[3], const float normal[3],
               float out[3])
{
    std::copy(set.ambient, set.ambient + 3, out);
    for (const SBakedLight& light : state.lights) {
        float toLight[3];
        float distance = 0.0f;
        for (int axis = 0; axis < 3; ++axis) {
            toLight[axis] = light.position[axis] - point[axis];
            distance += toLight[axis] * toLight[axis];
        }
        distance = std::sqrt(distance);
        if (distance <= 0.0f || distance >= light.radius) {
            continue;
        }
        const float facing =
            (toLight[0] * normal[0] + toLight[1] * normal[1] + toLight[2] * normal[2]) / distance;
        if (facing <= 0.0f) {
            continue;
        }
        const float strength = facing * (1.0f - distance / light.radius);
        for (int c = 0; c < 3; ++c) {
            out[c] += light.colour[c] * strength;
        }
    }
}

// The tint lit by the light, as RGB565. The set draws vertex-lit geometry doubled, so half of full
// scale is the texture's own colour and light up to twice that brightens it.
u16 litColour(u16 tint, const float light[3])
{
    const float tintChannels[3] = {static_cast<float>((tint >> 11) & 31) / 31.0f,
                                   static_cast<float>((tint >> 5) & 63) / 63.0f, static_cast<float>(tint & 31) / 31.0f};
    const int maxima[3] = {31, 63, 31};
    int channels[3];
    for (int c = 0; c < 3; ++c) {
        const float value = std::clamp(tintChannels[c] * light[c] * 0.5f, 0.0f, 1.0f);
        channels[c] = static_cast<int>(std::lround(value * static_cast<float>(maxima[c])));
    }
    return static_cast<u16>((channels[0] << 11) | (channels[1] << 5) | channels[2]);
}

// The twelve outward triangles of a box: the collision part's faces in the room's tree.
void addCollisionBox(SSetRoomDesc& room, std::vector<STreeTriangle>& faces, const std::string& name, const float lo[3],
                     const float hi[3])
{
    SSetCollisionPartDesc solid;
    solid.name = name;
    std::copy(lo, lo + 3, solid.box);
    std::copy(hi, hi + 3, solid.box + 3);
    room.collisionParts.push_back(solid);
    const auto corner = [&](int bits) {
        return STreeVertex{(bits & 1) ? hi[0] : lo[0], (bits & 2) ? hi[1] : lo[1], (bits & 4) ? hi[2] : lo[2]};
    };
    // Each face's corners counter-clockwise seen from outside.
    static const int kFaces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    for (const auto& face : kFaces) {
        for (const int first : {0, 2}) {
            STreeTriangle triangle;
            triangle.part = static_cast<u32>(room.collisionParts.size() - 1);
            triangle.corners[0] = corner(face[0]);
            triangle.corners[1] = corner(face[first == 0 ? 1 : 2]);
            triangle.corners[2] = corner(face[first == 0 ? 2 : 3]);
            faces.push_back(triangle);
        }
    }
}

// The cells a box's side of this length is cut into.
int cellsAlong(float length)
{
    return std::max(1, static_cast<int>(std::ceil(length / kCellFeet)));
}

// One side of a box, cut into cells: the side's axis and direction, and the two axes across it with
// the texture's u running along the first and v down the second.
struct SBoxSide {
    int axis;
    float direction;
    int across[2];
};

// The cells' triangles as vertex-lit render parts of the box's name and material: one where they fit a
// packet the renderer draws, else as many as they fill, each of whole cells. The renderer skips a packet
// of more vertices without a word.
std::vector<SSetRenderPartDesc> packetParts(const std::vector<SPacketFullVertex>& triangles, const std::string& name,
                                            s16 material)
{
    const size_t cellVertices = 6;
    const size_t most = static_cast<size_t>(kMaxPacketVertices) / cellVertices * cellVertices;
    SPacketLayout layout;
    layout.normals = true;
    std::vector<SSetRenderPartDesc> parts;
    for (size_t first = 0; first < triangles.size(); first += most) {
        const size_t end = std::min(triangles.size(), first + most);
        SSetRenderPartDesc part;
        part.name = name;
        part.materialIndex = material;
        part.partType = kVertexLitPartType;
        part.mesh = buildSetMesh(std::vector<SPacketFullVertex>(triangles.begin() + static_cast<std::ptrdiff_t>(first),
                                                                triangles.begin() + static_cast<std::ptrdiff_t>(end)),
                                 layout);
        parts.push_back(part);
    }
    return parts;
}

// The box's six sides as lit, textured cells of vertex-lit render parts.
std::vector<SSetRenderPartDesc> boxParts(const SSetDesc& set, const SSetSourceState& state, const std::string& name,
                                         s16 material, const float lo[3], const float hi[3], u16 tint)
{
    static const SBoxSide kSides[6] = {{0, -1, {2, 1}}, {0, 1, {2, 1}}, {1, -1, {0, 2}},
                                       {1, 1, {0, 2}},  {2, -1, {0, 1}}, {2, 1, {0, 1}}};
    std::vector<SPacketFullVertex> triangles;
    for (const SBoxSide& side : kSides) {
        const int a = side.across[0];
        const int b = side.across[1];
        const int cellsA = cellsAlong(hi[a] - lo[a]);
        const int cellsB = cellsAlong(hi[b] - lo[b]);
        const auto vertexAt = [&](int i, int j) {
            SPacketFullVertex v;
            float point[3];
            point[side.axis] = side.direction > 0 ? hi[side.axis] : lo[side.axis];
            point[a] = lo[a] + (hi[a] - lo[a]) * static_cast<float>(i) / static_cast<float>(cellsA);
            point[b] = lo[b] + (hi[b] - lo[b]) * static_cast<float>(j) / static_cast<float>(cellsB);
            float normal[3] = {0.0f, 0.0f, 0.0f};
            normal[side.axis] = side.direction;
            v.position = {point[0], point[1], point[2]};
            v.normal = {normal[0], normal[1], normal[2]};
            v.uv[0] = (point[a] - lo[a]) / state.tile;
            v.uv[1] = (hi[b] - point[b]) / state.tile;
            float light[3];
            bakeLight(set, state, point, normal, light);
            v.rgb565 = litColour(tint, light);
            return v;
        };
        // Wound so that the first two edges' cross product points out of the box: the side drawn.
        const bool flip = (side.direction > 0) != (((a + 1) % 3) == b);
        for (int i = 0; i < cellsA; ++i) {
            for (int j = 0; j < cellsB; ++j) {
                const SPacketFullVertex c00 = vertexAt(i, j);
                const SPacketFullVertex c10 = vertexAt(i + 1, j);
                const SPacketFullVertex c11 = vertexAt(i + 1, j + 1);
                const SPacketFullVertex c01 = vertexAt(i, j + 1);
                for (const SPacketFullVertex* v : {&c00, &c10, &c11, &c00, &c11, &c01}) {
                    triangles.push_back(*v);
                }
                if (flip) {
                    std::swap(triangles[triangles.size() - 5], triangles[triangles.size() - 4]);
                    std::swap(triangles[triangles.size() - 2], triangles[triangles.size() - 1]);
                }
            }
        }
    }
    return packetParts(triangles, name, material);
}

// Why a box cannot go into a packet, or empty.
std::string boxProblem(const float lo[3], const float hi[3], float tile)
{
    for (int axis = 0; axis < 3; ++axis) {
        if (lo[axis] < -kPacketPositionLimit || hi[axis] > kPacketPositionLimit) {
            return "a box reaches beyond 255 feet";
        }
        if ((hi[axis] - lo[axis]) / tile > kPacketTexCoordLimit) {
            return "a box side holds more than 31 texture repeats";
        }
    }
    return "";
}

void growRoomBox(SSetRoomDesc& room, const float lo[3], const float hi[3])
{
    for (int axis = 0; axis < 3; ++axis) {
        room.box[axis] = std::min(room.box[axis], lo[axis]);
        room.box[axis + 3] = std::max(room.box[axis + 3], hi[axis]);
    }
}

}  // namespace

bool parseSetSource(const std::string& text, SSetDesc& set, std::string& error)
{
    set = SSetDesc();
    SSetSourceState state;
    std::vector<std::vector<STreeTriangle>> faces;
    std::istringstream lines(text);
    int lineNumber = 0;
    for (std::string line; std::getline(lines, line);) {
        ++lineNumber;
        const std::vector<std::string> words = splitWords(line);
        if (words.empty() || words[0][0] == '#') {
            continue;
        }
        const std::string& kind = words[0];
        bool ok = false;
        if (kind == "ambient" && words.size() == 4) {
            ok = parseFloat(words[1], set.ambient[0]) && parseFloat(words[2], set.ambient[1]) &&
                 parseFloat(words[3], set.ambient[2]);
        } else if (kind == "light" && words.size() == 8) {
            SBakedLight light;
            ok = parseFloat(words[4], light.radius) && light.radius > 0.0f;
            for (int i = 0; ok && i < 3; ++i) {
                ok = parseFloat(words[static_cast<size_t>(1 + i)], light.position[i]) &&
                     parseFloat(words[static_cast<size_t>(5 + i)], light.colour[i]);
            }
            state.lights.push_back(light);
        } else if (kind == "tile" && words.size() == 2) {
            ok = parseFloat(words[1], state.tile) && state.tile > 0.0f;
        } else if (kind == "material" && words.size() == 2) {
            set.materials.push_back(buildMaterialNameRecord(words[1]));
            ok = true;
        } else if (kind == "room" && words.size() == 2) {
            if (!checkNameField("the room's name", words[1], kSetRoomNameField, error)) {
                error = "line " + std::to_string(lineNumber) + ": " + error;
                return false;
            }
            SSetRoomDesc room;
            room.name = words[1];
            std::fill(room.box, room.box + 3, FLT_MAX);
            std::fill(room.box + 3, room.box + 6, -FLT_MAX);
            set.rooms.push_back(room);
            faces.emplace_back();
            ok = true;
        } else if (kind == "box" && words.size() == 10) {
            s32 material = 0;
            float corners[6];
            u16 colour = 0;
            ok = parseInt(words[2], material) && parseColour16(words[9], colour);
            for (int i = 0; ok && i < 6; ++i) {
                ok = parseFloat(words[static_cast<size_t>(3 + i)], corners[i]);
            }
            if (ok && set.rooms.empty()) {
                error = "line " + std::to_string(lineNumber) + ": a box before the first room";
                return false;
            }
            if (ok && !checkNameField("the box's name", words[1], kSetPartNameField, error)) {
                error = "line " + std::to_string(lineNumber) + ": " + error;
                return false;
            }
            if (ok && (material < 0 || material >= static_cast<s32>(set.materials.size()))) {
                error = "line " + std::to_string(lineNumber) + ": no material number " + words[2];
                return false;
            }
            if (ok) {
                const float lo[3] = {std::min(corners[0], corners[3]), std::min(corners[1], corners[4]),
                                     std::min(corners[2], corners[5])};
                const float hi[3] = {std::max(corners[0], corners[3]), std::max(corners[1], corners[4]),
                                     std::max(corners[2], corners[5])};
                const std::string problem = boxProblem(lo, hi, state.tile);
                if (!problem.empty()) {
                    error = "line " + std::to_string(lineNumber) + ": " + problem;
                    return false;
                }
                SSetRoomDesc& room = set.rooms.back();
                for (SSetRenderPartDesc& part : boxParts(set, state, words[1], static_cast<s16>(material), lo, hi,
                                                         colour)) {
                    room.renderParts.push_back(std::move(part));
                }
                addCollisionBox(room, faces.back(), words[1], lo, hi);
                growRoomBox(room, lo, hi);
            }
        }
        if (!ok) {
            error = "line " + std::to_string(lineNumber) + ": can't read \"" + line + "\"";
            return false;
        }
    }
    for (size_t i = 0; i < set.rooms.size(); ++i) {
        if (faces[i].empty()) {
            error = "room " + set.rooms[i].name + " has no boxes";
            return false;
        }
        // The room's boxes are one mesh: a face diagonal, or an edge two boxes share on a flat top,
        // is left to the faces on both sides, so shapes resting there are pushed straight out.
        flagEdgesAndVertices(faces[i]);
        set.rooms[i].tree = buildTree(faces[i]);
    }
    return true;
}

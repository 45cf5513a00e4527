#include "tools/lib/set/set_source.h"

#include "render/gx/wiirend_geometry.h"
#include "tools/lib/assets/asset_writer.h"
#include "tools/lib/material/material_writer.h"
#include "tools/lib/packet/packet_writer.h"
#include "tools/lib/source/source_words.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "world/breaker.h"
#include "world/portal_set.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <map>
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

// A box as the set holds it: its render parts (a box of many cells has several) and its collision part.
struct SSourceBox {
    int room;
    int firstRenderPart;
    int renderParts;
    int collisionPart;
    float lo[3];
    float hi[3];
};

// A line of a breaker's parts: a kind, a damage level for a damage-level form, the boxes it names.
struct SSourceBreakerPart {
    int line;
    s32 kind;
    s32 level;
    std::vector<std::string> boxes;
};

struct SSourceBreaker {
    int line;
    SBreakerDesc desc;
    std::vector<SSourceBreakerPart> parts;
};

struct SSetSourceState {
    std::vector<SBakedLight> lights;
    float tile = 2.0f;
    // Boxes by name in lower case: the breakers name them in any case.
    std::multimap<std::string, SSourceBox> boxes;
    std::vector<SSourceBreaker> breakers;
};

// The words of a breaker's part lines, and the kind each gives its parts.
const struct {
    const char* word;
    s32 kind;
} kBreakerPartWords[] = {
    {"intact", SBreakerLogicalPart::kIntact}, {"damaged", SBreakerLogicalPart::kDamageLevel},
    {"broken", SBreakerLogicalPart::kBroken}, {"piece", SBreakerLogicalPart::kPiece},
    {"loose", SBreakerLogicalPart::kRandomPiece}, {"always", SBreakerLogicalPart::kAlways},
};

s32 breakerPartKind(const std::string& word)
{
    for (const auto& entry : kBreakerPartWords) {
        if (word == entry.word) {
            return entry.kind;
        }
    }
    return 0;
}

std::string lineText(int line)
{
    return "line " + std::to_string(line) + ": ";
}

// The text after the line's first word, its blanks at both ends left out.
std::string restOfLine(const std::string& line, const std::string& first)
{
    const size_t start = line.find(first) + first.size();
    const size_t from = line.find_first_not_of(" \t\r", start);
    const size_t to = line.find_last_not_of(" \t\r");
    return from == std::string::npos ? "" : line.substr(from, to + 1 - from);
}

// A breaker line: its name, the hit points at which it breaks and the least hit it takes.
bool readBreakerLine(const std::vector<std::string>& words, int line, SSetSourceState& state, std::string& error)
{
    SSourceBreaker breaker;
    breaker.line = line;
    SBreakerDesc& desc = breaker.desc;
    desc.name = words[1];
    desc.damageThreshold = 0.0f;
    desc.weightInLbs = 50.0f;
    desc.breakSound.clear();
    desc.hurtSound.clear();
    if (!parseFloat(words[2], desc.maxHitPoints) || !(desc.maxHitPoints > 0.0f)) {
        error = lineText(line) + "breaker " + desc.name + ": its hit points, " + words[2] +
                ", are no number above 0: give the damage at which it breaks";
        return false;
    }
    if (words.size() == 4 && (!parseFloat(words[3], desc.damageThreshold) || desc.damageThreshold < 0.0f)) {
        error = lineText(line) + "breaker " + desc.name + ": its threshold, " + words[3] +
                ", is no number of 0 or more: give the least hit it takes";
        return false;
    }
    if (!checkNameField("the breaker's name", desc.name, sizeof(CBreaker::name), error)) {
        error = lineText(line) + error;
        return false;
    }
    for (const SSourceBreaker& earlier : state.breakers) {
        if (lowerCase(earlier.desc.name) == lowerCase(desc.name)) {
            error = lineText(line) + "breaker " + desc.name + " is named like the breaker of line " +
                    std::to_string(earlier.line) + " (in any case): a script finds a breaker by its name";
            return false;
        }
    }
    state.breakers.push_back(breaker);
    return true;
}

// A line of the last breaker: a part line (its kind's word, a damage level after "damaged", then boxes)
// or one of its two events (the rest of the line, the declaration of the level script's function).
bool readBreakerItem(const std::string& line, const std::vector<std::string>& words, int lineNumber,
                     SSetSourceState& state, std::string& error)
{
    if (state.breakers.empty()) {
        error = lineText(lineNumber) + "\"" + words[0] + "\" belongs to a breaker, and no breaker line comes before it";
        return false;
    }
    SSourceBreaker& breaker = state.breakers.back();
    if (words[0] == "on-hurt" || words[0] == "on-broken") {
        (words[0] == "on-hurt" ? breaker.desc.onGetHurt : breaker.desc.onBroken) = restOfLine(line, words[0]);
        return true;
    }
    SSourceBreakerPart part;
    part.line = lineNumber;
    part.kind = breakerPartKind(words[0]);
    part.level = 0;
    size_t first = 1;
    if (part.kind == SBreakerLogicalPart::kDamageLevel) {
        if (words.size() < 2 || !parseInt(words[1], part.level) || part.level < 1) {
            error = lineText(lineNumber) + "breaker " + breaker.desc.name + ": \"damaged\" takes a damage level, 1 "
                    "or more, and then the boxes shown at it";
            return false;
        }
        first = 2;
    }
    part.boxes.assign(words.begin() + static_cast<std::ptrdiff_t>(first), words.end());
    if (part.boxes.empty()) {
        error = lineText(lineNumber) + "breaker " + breaker.desc.name + ": \"" + words[0] + "\" names no box";
        return false;
    }
    breaker.parts.push_back(part);
    return true;
}

// The breaker's parts over the boxes they name, each box a logical part of the line's kind with an entry
// per render part and one for its collision part, read back with the game's reader.
bool buildBreaker(SSourceBreaker& breaker, const SSetSourceState& state, std::map<std::string, int>& taken,
                  std::string& error)
{
    SBreakerDesc& desc = breaker.desc;
    const std::string who = lineText(breaker.line) + "breaker " + desc.name;
    if (breaker.parts.empty()) {
        error = who + " has no parts: give the boxes it shows, and those that break off, on the lines after it";
        return false;
    }
    std::vector<bool> levels;
    std::fill(desc.box, desc.box + 3, FLT_MAX);
    std::fill(desc.box + 3, desc.box + 6, -FLT_MAX);
    for (const SSourceBreakerPart& part : breaker.parts) {
        if (part.kind == SBreakerLogicalPart::kDamageLevel) {
            levels.resize(std::max(levels.size(), static_cast<size_t>(part.level)));
            levels[static_cast<size_t>(part.level - 1)] = true;
        }
        for (const std::string& name : part.boxes) {
            const std::string key = lowerCase(name);
            const auto found = state.boxes.equal_range(key);
            if (found.first == found.second) {
                error = lineText(part.line) + "breaker " + desc.name + ": no box of the set is named " + name;
                return false;
            }
            const auto [earlier, fresh] = taken.emplace(key, part.line);
            if (!fresh) {
                error = lineText(part.line) + "breaker " + desc.name + ": the box " + name + " is a part of line " +
                        std::to_string(earlier->second) + " already: a box belongs to one part of one breaker";
                return false;
            }
            for (auto it = found.first; it != found.second; ++it) {
                const SSourceBox& box = it->second;
                const s16 index = static_cast<s16>(desc.parts.size());
                SBreakerPartDesc logical;
                logical.kind = part.kind;
                logical.level = part.level;
                for (int axis = 0; axis < 3; ++axis) {
                    logical.position[axis] = (box.lo[axis] + box.hi[axis]) / 2.0f;
                    logical.size[axis] = box.hi[axis] - box.lo[axis];
                    desc.box[axis] = std::min(desc.box[axis], box.lo[axis]);
                    desc.box[axis + 3] = std::max(desc.box[axis + 3], box.hi[axis]);
                }
                desc.parts.push_back(logical);
                for (int r = 0; r < box.renderParts; ++r) {
                    desc.entries.push_back({index, static_cast<s16>(box.room), static_cast<s16>(box.firstRenderPart + r)});
                }
                desc.entries.push_back({index, static_cast<s16>(box.room),
                                        static_cast<s16>(box.collisionPart | SBreakerEntry::kCollisionTarget)});
            }
        }
    }
    for (size_t level = 0; level < levels.size(); ++level) {
        if (!levels[level]) {
            error = who + ": its damage levels have no level " + std::to_string(level + 1) + ", below level " +
                    std::to_string(levels.size()) + ": the game would show none of its damaged forms there";
            return false;
        }
    }
    const std::string block = buildBreakerBlock(desc);
    CInStreamMemory in(block.data(), static_cast<int>(block.size()));
    CBreaker readBack;
    DynamicString reason;
    if (!readBack.loadBinary(in, reason)) {
        error = who + ": the game's reader refuses the breaker built: " + static_cast<const char*>(reason);
        return false;
    }
    return true;
}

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
                SSourceBox box = {static_cast<int>(set.rooms.size() - 1), static_cast<int>(room.renderParts.size()), 0,
                                  static_cast<int>(room.collisionParts.size()), {lo[0], lo[1], lo[2]},
                                  {hi[0], hi[1], hi[2]}};
                for (SSetRenderPartDesc& part : boxParts(set, state, words[1], static_cast<s16>(material), lo, hi,
                                                         colour)) {
                    room.renderParts.push_back(std::move(part));
                    ++box.renderParts;
                }
                addCollisionBox(room, faces.back(), words[1], lo, hi);
                state.boxes.emplace(lowerCase(words[1]), box);
                growRoomBox(room, lo, hi);
            }
        } else if (kind == "breaker" && (words.size() == 3 || words.size() == 4)) {
            if (!readBreakerLine(words, lineNumber, state, error)) {
                return false;
            }
            ok = true;
        } else if (breakerPartKind(kind) != 0 || kind == "on-hurt" || kind == "on-broken") {
            if (!readBreakerItem(line, words, lineNumber, state, error)) {
                return false;
            }
            ok = true;
        }
        if (!ok) {
            error = "line " + std::to_string(lineNumber) + ": can't read \"" + line + "\"";
            return false;
        }
    }
    std::map<std::string, int> taken;
    if (static_cast<int>(state.breakers.size()) > CPortalSet::kMaxBreakers) {
        error = lineText(state.breakers[CPortalSet::kMaxBreakers].line) + "a set holds at most " +
                std::to_string(CPortalSet::kMaxBreakers) + " breakers";
        return false;
    }
    for (SSourceBreaker& breaker : state.breakers) {
        if (!buildBreaker(breaker, state, taken, error)) {
            return false;
        }
        set.breakers.push_back(buildBreakerBlock(breaker.desc));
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

#include "tools/lib/set/set_source.h"

#include "tools/lib/material/material_writer.h"
#include "tools/lib/source/source_words.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <sstream>

namespace {

// The twelve outward triangles of a box: a render part's mesh, and a collision part's faces in the
// room's tree.
void addBox(SSetRoomDesc& room, std::vector<STreeTriangle>& faces, const std::string& name, s16 material,
            const float lo[3], const float hi[3], u16 rgb565)
{
    const auto corner = [&](int bits) {
        return SPacketVertex{(bits & 1) ? hi[0] : lo[0], (bits & 2) ? hi[1] : lo[1], (bits & 4) ? hi[2] : lo[2]};
    };
    // Each face's corners counter-clockwise seen from outside.
    static const int kFaces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    std::vector<SPacketVertex> triangles;
    for (const auto& face : kFaces) {
        for (const int index : {face[0], face[1], face[2], face[0], face[2], face[3]}) {
            triangles.push_back(corner(index));
        }
    }
    SSetRenderPartDesc part;
    part.name = name;
    part.materialIndex = material;
    part.mesh = buildSetMesh(triangles, rgb565);
    room.renderParts.push_back(part);
    SSetCollisionPartDesc solid;
    solid.name = name;
    std::copy(lo, lo + 3, solid.box);
    std::copy(hi, hi + 3, solid.box + 3);
    room.collisionParts.push_back(solid);
    for (size_t i = 0; i < triangles.size(); i += 3) {
        STreeTriangle face;
        face.part = static_cast<u32>(room.collisionParts.size() - 1);
        for (int k = 0; k < 3; ++k) {
            face.corners[k] = {triangles[i + k].x, triangles[i + k].y, triangles[i + k].z};
        }
        faces.push_back(face);
    }
    for (int axis = 0; axis < 3; ++axis) {
        room.box[axis] = std::min(room.box[axis], lo[axis]);
        room.box[axis + 3] = std::max(room.box[axis + 3], hi[axis]);
    }
}

bool parseColour(const std::string& text, u16& colour)
{
    char* end = nullptr;
    const unsigned long value = strtoul(text.c_str(), &end, 0);
    colour = static_cast<u16>(value);
    return !text.empty() && *end == '\0' && value <= 0xFFFF;
}

}  // namespace

bool parseSetSource(const std::string& text, SSetDesc& set, std::string& error)
{
    set = SSetDesc();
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
        } else if (kind == "material" && words.size() == 2) {
            set.materials.push_back(buildMaterialNameRecord(words[1]));
            ok = true;
        } else if (kind == "room" && words.size() == 2) {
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
            ok = parseInt(words[2], material) && parseColour(words[9], colour);
            for (int i = 0; ok && i < 6; ++i) {
                ok = parseFloat(words[static_cast<size_t>(3 + i)], corners[i]);
            }
            if (ok && set.rooms.empty()) {
                error = "line " + std::to_string(lineNumber) + ": a box before the first room";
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
                addBox(set.rooms.back(), faces.back(), words[1], static_cast<s16>(material), lo, hi, colour);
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
        set.rooms[i].tree = buildTree(faces[i]);
    }
    return true;
}

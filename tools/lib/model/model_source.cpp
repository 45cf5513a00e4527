#include "tools/lib/model/model_source.h"

#include "tools/lib/material/material_writer.h"
#include "tools/lib/packet/packet_writer.h"
#include "tools/lib/source/source_words.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

namespace {

bool parseColour(const std::string& text, u16& colour)
{
    char* end = nullptr;
    const unsigned long value = strtoul(text.c_str(), &end, 0);
    colour = static_cast<u16>(value);
    return !text.empty() && *end == '\0' && value <= 0xFFFF;
}

// The colour with each channel scaled (0 to 1).
u16 shaded(u16 rgb565, float scale)
{
    const int r = static_cast<int>(((rgb565 >> 11) & 0x1F) * scale);
    const int g = static_cast<int>(((rgb565 >> 5) & 0x3F) * scale);
    const int b = static_cast<int>((rgb565 & 0x1F) * scale);
    return static_cast<u16>((r << 11) | (g << 5) | b);
}

// Twelve triangles, each face in its own shade. Every face is written with both windings: the parts are
// seen from any side and the renderer's culling never hides one.
std::vector<SPacketFullVertex> boxTriangles(const float lo[3], const float hi[3], u16 colour)
{
    struct SFace {
        int axis;
        bool high;
        float shade;
    };
    static const SFace kFaces[] = {{1, true, 1.0f},   {1, false, 0.45f}, {0, false, 0.7f},
                                   {0, true, 0.7f},   {2, false, 0.85f}, {2, true, 0.6f}};
    std::vector<SPacketFullVertex> out;
    for (const SFace& face : kFaces) {
        const int u = (face.axis + 1) % 3;
        const int v = (face.axis + 2) % 3;
        SPacketVertex corners[4];
        for (int i = 0; i < 4; ++i) {
            float p[3];
            p[face.axis] = face.high ? hi[face.axis] : lo[face.axis];
            p[u] = (i == 1 || i == 2) ? hi[u] : lo[u];
            p[v] = (i >= 2) ? hi[v] : lo[v];
            corners[i] = {p[0], p[1], p[2]};
        }
        const u16 tone = shaded(colour, face.shade);
        static const int kOrder[12] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
        for (int index : kOrder) {
            SPacketFullVertex vertex;
            vertex.position = corners[index];
            vertex.rgb565 = tone;
            out.push_back(vertex);
        }
    }
    return out;
}

// The box as a closed collision mesh: its eight corners, two triangles a face wound outward.
SCollisionMeshDesc collisionBox(const std::string& name, const float lo[3], const float hi[3])
{
    SCollisionMeshDesc mesh;
    mesh.name = name;
    for (int i = 0; i < 8; ++i) {
        mesh.vertices.push_back({(i & 1) != 0 ? hi[0] : lo[0], (i & 2) != 0 ? hi[1] : lo[1], (i & 4) != 0 ? hi[2] : lo[2]});
    }
    static const u16 kIndices[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                     2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    mesh.indices.assign(kIndices, kIndices + 36);
    return mesh;
}

}  // namespace

bool parseModelSource(const std::string& text, SModelDesc& model, std::string& error)
{
    model = SModelDesc();
    SMaterialDesc material;
    material.diffuse[0] = "white";
    // Unlit: the vertex colours are the look.
    material.flags = 0x1;
    model.materials.push_back(buildInlineMaterialRecord(material));
    std::set<std::string> names;
    std::istringstream lines(text);
    std::string line;
    for (int lineNumber = 1; std::getline(lines, line); ++lineNumber) {
        const std::vector<std::string> words = splitWords(line);
        if (words.empty() || words[0][0] == '#') {
            continue;
        }
        const std::string at = "line " + std::to_string(lineNumber) + ": ";
        const bool solid = words[0] == "collision";
        if (!((words[0] == "box" && words.size() == 9) || (solid && words.size() == 8))) {
            error = at + "not a box line (box PART RGB565 X1 Y1 Z1 X2 Y2 Z2) or collision line (collision PART X1 Y1 "
                         "Z1 X2 Y2 Z2)";
            return false;
        }
        const size_t first = solid ? 2 : 3;
        u16 colour = 0;
        float corners[6];
        bool ok = solid || parseColour(words[2], colour);
        for (int i = 0; ok && i < 6; ++i) {
            ok = parseFloat(words[first + i], corners[i]);
        }
        if (!ok) {
            error = at + "a colour or coordinate that does not parse";
            return false;
        }
        if (!names.insert(words[1]).second) {
            error = at + "a second part named " + words[1];
            return false;
        }
        float lo[3];
        float hi[3];
        for (int axis = 0; axis < 3; ++axis) {
            lo[axis] = std::min(corners[axis], corners[axis + 3]);
            hi[axis] = std::max(corners[axis], corners[axis + 3]);
            if (lo[axis] < -kPacketPositionLimit || hi[axis] > kPacketPositionLimit) {
                error = at + "a box reaching past 255 feet";
                return false;
            }
            if (!(hi[axis] > lo[axis])) {
                error = at + "a box with no volume";
                return false;
            }
        }
        if (solid) {
            model.collisionParts.push_back(collisionBox(words[1], lo, hi));
            continue;
        }
        SMeshPartDesc part;
        part.name = words[1];
        const std::vector<SPacketFullVertex> vertices = boxTriangles(lo, hi, colour);
        part.packet.packet = buildPacket(vertices, SPacketLayout());
        part.packet.vertexCount = static_cast<s32>(vertices.size());
        part.packet.faceCount = static_cast<s32>(vertices.size() / 3);
        for (int axis = 0; axis < 3; ++axis) {
            part.box[axis] = lo[axis];
            part.box[axis + 3] = hi[axis];
            const bool first = model.meshParts.empty();
            model.box[axis] = first ? lo[axis] : std::min(model.box[axis], lo[axis]);
            model.box[axis + 3] = first ? hi[axis] : std::max(model.box[axis + 3], hi[axis]);
        }
        model.meshParts.push_back(part);
    }
    if (model.meshParts.empty()) {
        error = "a model without boxes";
        return false;
    }
    return true;
}

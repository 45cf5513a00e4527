/*
 * Parses lines of coloured and collision boxes and builds a model description from them, either
 * rigid or skinned to one bone. Both entry points share parseBoxes, which checks the whole source
 * and orders each box's corners before any geometry is made, so the helpers that make triangles
 * can count on lo being below hi. The rigid path makes one mesh part or collision part per box.
 * The food path pours every drawn box into a single packet and uses collision boxes just to widen
 * the part's bounds.
 */
#include "tools/lib/model/model_source.h"

#include "render/gx/wiirend_geometry.h"
#include "tools/lib/assets/asset_writer.h"
#include "tools/lib/material/material_writer.h"
#include "tools/lib/packet/packet_writer.h"
#include "tools/lib/source/source_words.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

namespace {

// The colour with each channel scaled (0 to 1).
u16 shaded(u16 rgb565, float scale)
{
    // Each channel is scaled by itself and rounded down: 0xFFFF at 0.45 gives red 13, green 28 and
    // blue 13, which is 0x6B8D. A scale above 1 could push a channel into its neighbour's bits, as
    // nothing masks the results.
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
    // Axis 1 is up: its high face is the top and keeps the full colour, its low face is the bottom
    // and the darkest.
    static const SFace kFaces[] = {{1, true, 1.0f},   {1, false, 0.45f}, {0, false, 0.7f},
                                   {0, true, 0.7f},   {2, false, 0.85f}, {2, true, 0.6f}};
    std::vector<SPacketFullVertex> out;
    for (const SFace& face : kFaces) {
        // The two axes that span the face: for axis 1 they are 2 and 0.
        const int u = (face.axis + 1) % 3;
        const int v = (face.axis + 2) % 3;
        SPacketVertex corners[4];
        // The corners run around the rim: (lo, lo), (hi, lo), (hi, hi), (lo, hi) in u and v.
        // Corners 0 and 2 are therefore opposite, and the triangles below can share that diagonal.
        for (int i = 0; i < 4; ++i) {
            float p[3];
            p[face.axis] = face.high ? hi[face.axis] : lo[face.axis];
            p[u] = (i == 1 || i == 2) ? hi[u] : lo[u];
            p[v] = (i >= 2) ? hi[v] : lo[v];
            corners[i] = {p[0], p[1], p[2]};
        }
        const u16 tone = shaded(colour, face.shade);
        // The last six indices are the first two triangles turned round. A box thus comes to 6
        // faces of 12 vertices, 72 in all, and the face counts and the food's vertex limit follow
        // from that number.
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
    // The bits of the corner number pick the high side: bit 0 for x, bit 1 for y, bit 2 for z.
    // Corner 5 is high x, low y, high z. The index table below depends on this numbering.
    for (int i = 0; i < 8; ++i) {
        mesh.vertices.push_back({(i & 1) != 0 ? hi[0] : lo[0], (i & 2) != 0 ? hi[1] : lo[1], (i & 4) != 0 ? hi[2] : lo[2]});
    }
    // Six indices a face, in the order low z, high z, low y, high y, low x, high x. Triangle 0, 2,
    // 1 goes up y and then along x, so its normal points to -z, out of the box. Swapping lo and hi
    // on one axis would turn every face inward.
    static const u16 kIndices[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                     2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    mesh.indices.assign(kIndices, kIndices + 36);
    return mesh;
}

}  // namespace

namespace {

// One checked line of the source. The colour stays 0 for a collision box, and lo and hi hold
// nothing until parseBoxes sets them.
struct SSourceBox {
    std::string name;
    int line = 0;
    bool collision = false;
    u16 colour = 0;
    float lo[3];
    float hi[3];
};

// The box and collision lines of a source, checked; false with the line and the reason.
bool parseBoxes(const std::string& text, std::vector<SSourceBox>& boxes, std::string& error)
{
    // Drawn and collision boxes share one set of names, so a collision box cannot take the name of
    // a drawn one.
    std::set<std::string> names;
    std::istringstream lines(text);
    std::string line;
    // The number goes up for skipped lines too, so errors name the line as an editor shows it.
    for (int lineNumber = 1; std::getline(lines, line); ++lineNumber) {
        const std::vector<std::string> words = splitWords(line);
        if (words.empty() || words[0][0] == '#') {
            continue;
        }
        const std::string at = "line " + std::to_string(lineNumber) + ": ";
        SSourceBox box;
        box.collision = words[0] == "collision";
        // The counts include the keyword and the part's name: six coordinates make 8 words, and
        // the colour of a drawn box makes 9.
        if (!((words[0] == "box" && words.size() == 9) || (box.collision && words.size() == 8))) {
            error = at + "not a box line (box PART RGB565 X1 Y1 Z1 X2 Y2 Z2) or collision line (collision PART X1 Y1 "
                         "Z1 X2 Y2 Z2)";
            return false;
        }
        const size_t first = box.collision ? 2 : 3;
        if (!box.collision && !parseColour16(words[2], box.colour)) {
            error = at + "the colour " + words[2] +
                    " is no RGB565 colour: give a whole number from 0 to 0xFFFF (5 bits red, 6 green, 5 blue)";
            return false;
        }
        float corners[6];
        for (int i = 0; i < 6; ++i) {
            if (!parseFloat(words[first + i], corners[i])) {
                error = at + "the coordinate " + words[first + i] + " does not parse: give a finite number of feet";
                return false;
            }
        }
        if (!names.insert(words[1]).second) {
            error = at + "a second part named " + words[1];
            return false;
        }
        box.name = words[1];
        box.line = lineNumber;
        for (int axis = 0; axis < 3; ++axis) {
            // The two corners may come in any order, as each axis is sorted by itself: X1 = 3 and
            // X2 = -1 give lo -1 and hi 3.
            box.lo[axis] = std::min(corners[axis], corners[axis + 3]);
            box.hi[axis] = std::max(corners[axis], corners[axis + 3]);
            if (box.lo[axis] < -kPacketPositionLimit || box.hi[axis] > kPacketPositionLimit) {
                error = at + "a box reaching past 255 feet";
                return false;
            }
            // Equal values on a single axis are enough to refuse the box; a flat one would have
            // triangles with no area.
            if (!(box.hi[axis] > box.lo[axis])) {
                error = at + "a box with no volume";
                return false;
            }
        }
        boxes.push_back(box);
    }
    // Collision boxes alone do not make a model. The error below carries no line number, since no
    // single line is at fault.
    for (const SSourceBox& box : boxes) {
        if (!box.collision) {
            return true;
        }
    }
    error = "a model without boxes";
    return false;
}

}  // namespace

// The model is cleared first and filled as the boxes are taken in turn, so after a false return it
// may hold the material and some parts, and the caller should drop it.
bool parseModelSource(const std::string& text, SModelDesc& model, std::string& error)
{
    model = SModelDesc();
    SMaterialDesc material;
    material.diffuse[0] = "white";
    // Unlit: the vertex colours are the look.
    material.flags = 0x1;
    model.materials.push_back(buildInlineMaterialRecord(material));
    std::vector<SSourceBox> boxes;
    if (!parseBoxes(text, boxes, error)) {
        return false;
    }
    for (const SSourceBox& box : boxes) {
        // The name's length is checked here and not in parseBoxes, because the food path does not
        // store box names. The line number kept in the box lets the error still point at its
        // source.
        if (!checkNameField("the part's name", box.name, kModelNameField, error)) {
            error = "line " + std::to_string(box.line) + ": " + error;
            return false;
        }
        // A collision box leaves before the bounds are updated, so the model's box covers the
        // drawn parts alone.
        if (box.collision) {
            model.collisionParts.push_back(collisionBox(box.name, box.lo, box.hi));
            continue;
        }
        SMeshPartDesc part;
        part.name = box.name;
        const std::vector<SPacketFullVertex> vertices = boxTriangles(box.lo, box.hi, box.colour);
        part.packet.packet = buildPacket(vertices, SPacketLayout());
        part.packet.vertexCount = static_cast<s32>(vertices.size());
        // Both windings count: one box gives 72 vertices and 24 faces.
        part.packet.faceCount = static_cast<s32>(vertices.size() / 3);
        for (int axis = 0; axis < 3; ++axis) {
            part.box[axis] = box.lo[axis];
            part.box[axis + 3] = box.hi[axis];
            // The part is added after this loop, so all three axes of the first drawn box see an
            // empty list and set the bounds instead of widening the zeros.
            const bool first = model.meshParts.empty();
            model.box[axis] = first ? box.lo[axis] : std::min(model.box[axis], box.lo[axis]);
            model.box[axis + 3] = first ? box.hi[axis] : std::max(model.box[axis + 3], box.hi[axis]);
        }
        model.meshParts.push_back(part);
    }
    return true;
}

// A source that does not parse leaves model and skeleton untouched, but one with too many boxes
// fails after both have been set, so neither is to be used on false.
bool parseFoodSource(const std::string& text, const std::string& skeletonName, const std::string& materialName,
                     SBfmDesc& model, SSkeletonDesc& skeleton, std::string& error)
{
    std::vector<SSourceBox> boxes;
    if (!parseBoxes(text, boxes, error)) {
        return false;
    }
    const std::vector<SRigBoneDesc> rig = {{"root"}};
    skeleton = rigSkeleton(rig);
    model = rigModel(rig, skeletonName);
    model.lodCount = kBfmAuto;
    model.materials.push_back(buildMaterialNameRecord(materialName));
    // One packet for every box: the food's looks replace the first packet's material, so the whole food
    // takes them; collision lines give the part's box.
    std::vector<SPacketBoneVertex> vertices;
    SBfmPartDesc part;
    part.name = "body";
    bool first = true;
    int drawnBoxes = 0;
    for (const SSourceBox& box : boxes) {
        // The bounds are widened before collision boxes are skipped, so unlike in parseModelSource
        // they count here. The first box of either kind sets the starting values.
        for (int axis = 0; axis < 3; ++axis) {
            part.box[axis] = first ? box.lo[axis] : std::min(part.box[axis], box.lo[axis]);
            part.box[axis + 3] = first ? box.hi[axis] : std::max(part.box[axis + 3], box.hi[axis]);
        }
        first = false;
        if (box.collision) {
            continue;
        }
        ++drawnBoxes;
        for (const SPacketFullVertex& corner : boxTriangles(box.lo, box.hi, box.colour)) {
            SPacketBoneVertex vertex;
            vertex.position = corner.position;
            // Every vertex gets the same upward normal, so the faces are told apart by the shades
            // boxTriangles put in their colours.
            vertex.normal = {0.0f, 1.0f, 0.0f};
            // Widens each channel to 8 bits so that full stays full: red 31 becomes 255 and red 16
            // becomes 131, rounded down. The bytes are packed red first, with an opaque alpha
            // lowest.
            const u32 r = ((corner.rgb565 >> 11) & 0x1F) * 255 / 31;
            const u32 g = ((corner.rgb565 >> 5) & 0x3F) * 255 / 63;
            const u32 b = (corner.rgb565 & 0x1F) * 255 / 31;
            vertex.rgba = (r << 24) | (g << 16) | (b << 8) | 0xFF;
            vertices.push_back(vertex);
        }
    }
    // The looks replace the first packet's material alone, so the food is one packet, which the game skins
    // only up to its most vertices: it draws none of a larger one, and never heats or cooks it.
    const size_t most = static_cast<size_t>(kMaxBonePacketVertices);
    // parseBoxes has made sure of at least one drawn box, so the division is sound and perBox is
    // 72. The message uses it to turn the vertex limit into a number of boxes.
    if (vertices.size() > most) {
        const size_t perBox = vertices.size() / static_cast<size_t>(drawnBoxes);
        error = "a food of " + std::to_string(drawnBoxes) + " boxes has " + std::to_string(vertices.size()) +
                " vertices, and the game skins a packet of at most " + std::to_string(most) + " (" +
                std::to_string(most / perBox) + " boxes): it would draw, heat and cook none of it: make it of "
                "fewer boxes";
        return false;
    }
    model.parts.push_back(part);
    // The one palette holds bone 0, the root, and the packet below refers to part 0, the "body"
    // just added.
    model.palettes = {{0}};
    SBfmPacketDesc packet;
    packet.parts = {0};
    packet.packet = bonePacketDesc(vertices);
    model.packets.push_back(packet);
    return true;
}

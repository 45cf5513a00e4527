/*
 * Turns the description of a set into one byte string: global settings, materials, rooms, lights,
 * probes, doorways, breakers, brushes, a room BSP and navigation, with the rooms' mesh data at the
 * very end. A room record is written before the place of its mesh data is known, so putRoom
 * reports where its offset field lies and buildSetFile patches it once the data is appended. When
 * the description brings no BSP, one is built from the room boxes. The breaker, navigation and
 * mesh builders are called beforehand, and their results are put into the description that
 * buildSetFile reads.
 */
#include "tools/lib/set/bst_writer.h"

#include "tools/lib/assets/asset_writer.h"
#include "foundation/strings/string_utils.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace {

// kSetAuto selects the real size. Any other value is written unchecked, which lets a count
// disagree with the data behind it.
s32 countOf(s32 override, size_t size)
{
    return override != kSetAuto ? override : static_cast<s32>(size);
}

// Low byte first whatever the host's byte order: 0x1234 becomes 34 12.
void put16(std::string& out, u16 value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void putFloats(std::string& out, const float* values, int count)
{
    for (int i = 0; i < count; ++i) {
        putFloat(out, values[i]);
    }
}

// The override changes the count word alone. A list of two with an override of 5 gives the word 5
// and then two values.
void putList(std::string& out, const std::vector<s32>& list, s32 countOverride)
{
    put32(out, static_cast<u32>(countOf(countOverride, list.size())));
    for (s32 value : list) {
        put32(out, static_cast<u32>(value));
    }
}

// Everything except the name is zero, so two records differ only by their names.
void putTextureRecord(std::string& out, const std::string& name)
{
    put32(out, 0);
    put32(out, 0);
    putNameField(out, name, 64);
    out.append(28, '\0');
}

// Overwrites bytes in place, low byte first, and leaves the length alone, so positions noted
// earlier stay valid. The four bytes from at onwards must already have been written.
void putPatch32(std::string& out, size_t at, u32 value)
{
    for (int i = 0; i < 4; ++i) {
        out[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

void putRoom(std::string& out, const SSetRoomDesc& room, size_t& offsetField)
{
    putNameField(out, room.name, kSetRoomNameField);
    put32(out, room.outdoor ? 1 : 0);
    put32(out, room.simpleVisibility ? 1 : 0);
    put32(out, room.skyFlag ? 1 : 0);
    put32(out, static_cast<u32>(room.roomValue1));
    put32(out, static_cast<u32>(room.roomValue2));
    put32(out, 0);
    put32(out, static_cast<u32>(room.skyGroup));
    putTextureRecord(out, room.lightmap);
    put32(out, static_cast<u32>(room.streamingTextures.size()));
    for (const std::string& texture : room.streamingTextures) {
        putTextureRecord(out, texture);
    }
    putList(out, room.probes, room.probeCountOverride);
    // Both counts stand before either list, so the collision count cannot be moved down to its own
    // loop.
    put32(out, static_cast<u32>(room.renderParts.size()));
    put32(out, static_cast<u32>(room.collisionParts.size()));
    for (const SSetRenderPartDesc& part : room.renderParts) {
        put16(out, static_cast<u16>(part.materialIndex));
        putNameField(out, part.name, kSetPartNameField);
        put32(out, 0);
        putFloat(out, 0.0f);
        putFloat(out, 0.0f);
        put32(out, static_cast<u32>(part.flags));
        put32(out, static_cast<u32>(part.partType));
        // A part with this bit refers to a shared brush instance by index and carries no mesh
        // header. buildSetFile tests the same bit before appending mesh data, and the two tests
        // must agree, or the headers would no longer match the data in number and order.
        if ((part.flags & 0x20000) != 0) {
            put32(out, static_cast<u32>(part.brushInstance));
        } else {
            out += buildMeshHeader(part.mesh.packet, part.mesh.box);
        }
    }
    for (const SSetCollisionPartDesc& part : room.collisionParts) {
        putNameField(out, part.name, kSetPartNameField);
        put32(out, static_cast<u32>(part.groundType));
        put32(out, part.flags);
        putFloats(out, part.box, 6);
    }
    out += buildTreeBlock(room.tree);
    putList(out, room.adjacency, room.adjacencyCountOverride);
    putList(out, room.lights, room.lightCountOverride);
    putList(out, room.adjacentRooms, room.adjacentRoomCountOverride);
    // Notes where the offset word starts. The size word must follow directly, because buildSetFile
    // patches it at this position plus 4. The values written here only hold the place and are both
    // overwritten later.
    offsetField = out.size();
    put32(out, static_cast<u32>(room.streamedOffset));
    put32(out, static_cast<u32>(room.streamedSize));
    putFloats(out, room.box, 6);
}

void putLight(std::string& out, const SSetLightDesc& light)
{
    putNameField(out, light.name, 32);
    putFloats(out, light.position, 3);
    putFloats(out, light.angles, 3);
    putFloat(out, light.focalLength);
    put32(out, static_cast<u32>(light.lightType));
    put32(out, light.color);
    putFloat(out, light.innerFalloff);
    putFloat(out, light.fallOff);
    for (const s32 flag : light.flags) {
        put32(out, static_cast<u32>(flag));
    }
    putFloat(out, light.nearClip);
    putFloats(out, light.size, 3);
    putFloat(out, light.intensity);
    // This list varies in length, so the texture names after it have no fixed distance from the
    // start of the light.
    putList(out, light.rooms, light.roomCountOverride);
    putNameField(out, light.falloffTexture, 64);
    putNameField(out, light.goboTexture, 64);
    putNameField(out, light.thirdTexture, 64);
}

// The record has a fixed size of 70 words, or 280 bytes: 31 zeros, the count, 33 outline floats
// and 5 closing words.
void putDoorway(std::string& out, const SSetDoorwayDesc& doorway)
{
    for (int i = 0; i < 31; ++i) {
        put32(out, 0);
    }
    put32(out, static_cast<u32>(countOf(doorway.outlineCountOverride, doorway.outline.size())));
    // The outline takes room for 11 points however many are given. With four points, points 4 to
    // 10 are zeros, and the count word tells how many are meant; a point with fewer than three
    // values is filled up with zeros as well.
    for (size_t point = 0; point < 11; ++point) {
        for (size_t axis = 0; axis < 3; ++axis) {
            const bool given = point < doorway.outline.size() && axis < doorway.outline[point].size();
            putFloat(out, given ? doorway.outline[point][axis] : 0.0f);
        }
    }
    put32(out, 0);
    put32(out, static_cast<u32>(doorway.rooms[0]));
    put32(out, static_cast<u32>(doorway.rooms[1]));
    put32(out, 0);
    put32(out, 0);
}

void putPaddedString(std::string& out, const std::string& text)
{
    putPaddedName(out, text);
}

// The rooms' indices in picked, split until one is left; returns the node's index.
s16 buildBspNode(const std::vector<SSetRoomDesc>& rooms, std::vector<int> picked, std::vector<SSetBspNodeDesc>& nodes)
{
    // The node takes its place before its children do, so a parent precedes its subtree and the
    // root gets index 0. The index is kept instead of a reference because the recursion grows the
    // vector and may move its elements. Every split leaves rooms on both sides, so n rooms give 2n
    // - 1 nodes: three rooms make five. Indices are s16, which limits a tree to 16384 rooms.
    const size_t at = nodes.size();
    nodes.emplace_back();
    // Starts inside out, so the first room sets both the minimum and the maximum on each axis.
    float box[6] = {FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (int r : picked) {
        for (int axis = 0; axis < 3; ++axis) {
            box[axis] = std::min(box[axis], rooms[static_cast<size_t>(r)].box[axis]);
            box[axis + 3] = std::max(box[axis + 3], rooms[static_cast<size_t>(r)].box[axis + 3]);
        }
    }
    std::copy(box, box + 6, nodes[at].box);
    // A leaf gets a room and no plane or children; an inner node gets a plane and children and no
    // room. picked must not be empty, which the caller's early return and the split limits below
    // ensure.
    if (picked.size() == 1) {
        nodes[at].room = static_cast<s16>(picked[0]);
        return static_cast<s16>(at);
    }
    auto centre = [&rooms](int r, int axis) {
        return (rooms[static_cast<size_t>(r)].box[axis] + rooms[static_cast<size_t>(r)].box[axis + 3]) * 0.5f;
    };
    // Picks the longest side of the joint box. The strict comparison leaves a tie with the earlier
    // axis: sides of 10, 4 and 10 choose x.
    int axis = 0;
    for (int a = 1; a < 3; ++a) {
        if (box[a + 3] - box[a] > box[axis + 3] - box[axis]) {
            axis = a;
        }
    }
    // Rooms sorted along the axis, split after count rooms: the plane between the halves, or -FLT_MAX
    // when their boxes overlap there.
    auto separation = [&](std::vector<int>& order, int along, size_t count) {
        // Sorts the caller's list itself, so picked stays in the order of the latest call and the
        // halves can be cut straight from it. The stable sort keeps rooms with equal centres in
        // their previous order, which makes the result repeatable.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return centre(a, along) < centre(b, along); });
        float backMax = -FLT_MAX;
        float frontMin = FLT_MAX;
        for (size_t i = 0; i < order.size(); ++i) {
            const float* const roomBox = rooms[static_cast<size_t>(order[i])].box;
            if (i < count) {
                backMax = std::max(backMax, roomBox[along + 3]);
            } else {
                frontMin = std::min(frontMin, roomBox[along]);
            }
        }
        // Boxes that only touch count as separate. A back half ending at 10 and a front half
        // starting at 14 give a plane at 12; if the front starts at 10, the plane is at 10; if it
        // starts at 9, there is none.
        return backMax <= frontMin ? (backMax + frontMin) * 0.5f : -FLT_MAX;
    };
    size_t half = picked.size() / 2;
    float distance = separation(picked, axis, half);
    // Rooms stacked along another axis: the separable split nearest the middle on any axis.
    for (size_t offset = 0; distance == -FLT_MAX && offset < picked.size(); ++offset) {
        // All three axes are tried at one distance from the middle before moving further out, so
        // an even split on another axis wins over a lopsided one on the longest.
        for (int along = 0; along < 3 && distance == -FLT_MAX; ++along) {
            // With five rooms the counts tried are 2, then 1 and 3, then 0 and 4. Beyond that the
            // unsigned subtraction wraps to a huge number, which the test below rejects together
            // with 0 and anything that would leave the front empty.
            for (size_t count : {picked.size() / 2 - offset, picked.size() / 2 + offset}) {
                if (count == 0 || count >= picked.size()) {
                    continue;
                }
                distance = separation(picked, along, count);
                if (distance != -FLT_MAX) {
                    axis = along;
                    half = count;
                    // Leaves only the innermost loop. The two outer loops stop because their
                    // conditions look at distance, so no further call re-sorts picked after the
                    // successful one.
                    break;
                }
            }
        }
    }
    // No axis separates the rooms. The attempts left picked sorted along some other axis, so it is
    // sorted again along the longest one; the result is ignored because this split has already
    // failed.
    if (distance == -FLT_MAX) {
        half = picked.size() / 2;
        separation(picked, axis, half);
    }
    const std::vector<int> back(picked.begin(), picked.begin() + static_cast<std::ptrdiff_t>(half));
    const std::vector<int> front(picked.begin() + static_cast<std::ptrdiff_t>(half), picked.end());
    // Places the plane midway between the centres of the two rooms next to the cut: centres at 4
    // and 10 give 7. Room boxes may reach across such a plane.
    if (distance == -FLT_MAX) {
        distance = (centre(back.back(), axis) + centre(front.front(), axis)) * 0.5f;
    }
    const s16 backIndex = buildBspNode(rooms, back, nodes);
    const s16 frontIndex = buildBspNode(rooms, front, nodes);
    // The reference is taken only after both recursive calls, since growing the vector during them
    // would have left it dangling.
    SSetBspNodeDesc& node = nodes[at];
    // The normal points towards rising coordinates, in line with the sort: the back child holds
    // the lower centres and the front child the higher ones.
    node.normal[0] = axis == 0 ? 1.0f : 0.0f;
    node.normal[1] = axis == 1 ? 1.0f : 0.0f;
    node.normal[2] = axis == 2 ? 1.0f : 0.0f;
    node.distance = distance;
    node.front = frontIndex;
    node.back = backIndex;
    return static_cast<s16>(at);
}

}  // namespace

// The root is node 0. A single room gives one leaf, and no rooms give an empty list, which
// buildSetFile writes with a root of -1.
std::vector<SSetBspNodeDesc> buildBspFromRoomBoxes(const std::vector<SSetRoomDesc>& rooms)
{
    std::vector<SSetBspNodeDesc> nodes;
    if (rooms.empty()) {
        return nodes;
    }
    std::vector<int> picked;
    for (size_t i = 0; i < rooms.size(); ++i) {
        picked.push_back(static_cast<int>(i));
    }
    buildBspNode(rooms, picked, nodes);
    return nodes;
}

std::string buildBreakerBlock(const SBreakerDesc& breaker)
{
    std::string out;
    put32(out, static_cast<u32>(breaker.version));
    putNameField(out, breaker.name, 32);
    put32(out, static_cast<u32>(breaker.propertiesVersion));
    putFloat(out, breaker.maxHitPoints);
    putFloat(out, breaker.damageThreshold);
    putFloat(out, breaker.weightInLbs);
    // The event version is written again before each of the two names.
    for (const std::string* event : {&breaker.onGetHurt, &breaker.onBroken}) {
        put32(out, static_cast<u32>(breaker.eventVersion));
        putPaddedString(out, *event);
    }
    putPaddedString(out, breaker.breakSound);
    putPaddedString(out, breaker.breakEffect);
    putPaddedString(out, breaker.hurtSound);
    put32(out, 0);
    out.append(12, '\0');
    put32(out, static_cast<u32>(-1));
    for (const float value : breaker.box) {
        putFloat(out, value);
    }
    // Both counts come before either list, and the overrides change only these words; the loops
    // below follow the real sizes.
    put32(out, static_cast<u32>(breaker.partCountOverride != kSetAuto ? breaker.partCountOverride
                                                                      : static_cast<s32>(breaker.parts.size())));
    put32(out, static_cast<u32>(breaker.entryCountOverride != kSetAuto ? breaker.entryCountOverride
                                                                       : static_cast<s32>(breaker.entries.size())));
    for (const SBreakerPartDesc& part : breaker.parts) {
        put32(out, static_cast<u32>(part.kind));
        put32(out, static_cast<u32>(part.level));
        for (const float* values : {part.orientation, part.position, part.size}) {
            for (int i = 0; i < 3; ++i) {
                putFloat(out, values[i]);
            }
        }
    }
    for (const SBreakerEntryDesc& entry : breaker.entries) {
        // Masking after the shift keeps negative values intact: -1 is written as FF FF.
        for (const s16 value : {entry.part, entry.room, entry.target}) {
            out += static_cast<char>(value & 0xFF);
            out += static_cast<char>((value >> 8) & 0xFF);
        }
    }
    return out;
}

// Fills the block with default parts and entries. Neither number may be negative, as it would turn
// into a huge size for resize.
std::string buildBreakerBlock(const std::string& name, int parts, int entries)
{
    SBreakerDesc breaker;
    breaker.name = name;
    breaker.parts.resize(static_cast<size_t>(parts));
    breaker.entries.resize(static_cast<size_t>(entries));
    return buildBreakerBlock(breaker);
}

// One triangle in the layout of buildNavigationBlock, with zeros for nearly everything but the
// counts: three vertices, one polygon, one component, one part and three edges. A change to the
// layout there has to be repeated here by hand.
std::string buildSmallNavigationBlock()
{
    std::string out;
    put32(out, 62);
    for (s32 count : {3, 1, 1, 1, 3}) {
        put32(out, static_cast<u32>(count));
    }
    out.append(3 * 12, '\0');
    // The polygon up to its vertex count: value, centre, two heights and two normals, 12 words in
    // all.
    out.append(48, '\0');
    put32(out, 3);
    // Three lists of three words for vertices, neighbours and edges, then the polygon's part
    // index.
    out.append(12 * 3 + 4, '\0');
    // The part's name hash, mask and value; its link count and one link of four words follow.
    out.append(12, '\0');
    put32(out, 1);
    out.append(16, '\0');
    out.append(3 * 28, '\0');
    return out;
}

std::string buildNavigationBlock(const SNavDesc& navigation)
{
    std::string out;
    put32(out, static_cast<u32>(navigation.version));
    // The order is fixed by the file and matches countOverrides entry by entry. The component
    // count comes straight from the description because there is no list to measure.
    const s32 counts[5] = {static_cast<s32>(navigation.vertices.size()), static_cast<s32>(navigation.polygons.size()),
                           navigation.componentCount, static_cast<s32>(navigation.parts.size()),
                           static_cast<s32>(navigation.edges.size())};
    for (int i = 0; i < 5; ++i) {
        put32(out, static_cast<u32>(navigation.countOverrides[i] != kSetAuto ? navigation.countOverrides[i] : counts[i]));
    }
    // Hides the two-argument putFloat within this function. The bits are copied with memcpy, since
    // reading a float through an integer pointer is undefined.
    auto putFloat = [&out](float value) {
        u32 word;
        memcpy(&word, &value, sizeof word);
        put32(out, word);
    };
    for (const std::vector<float>& vertex : navigation.vertices) {
        // Writes three floats whatever the vector holds: {1, 2} becomes 1, 2, 0, and values past
        // the third are dropped.
        for (size_t i = 0; i < 3; ++i) {
            putFloat(i < vertex.size() ? vertex[i] : 0.0f);
        }
    }
    for (const SNavPolyDesc& poly : navigation.polygons) {
        put32(out, static_cast<u32>(poly.value));
        for (float c : poly.centre) {
            putFloat(c);
        }
        putFloat(poly.lowerHeight);
        putFloat(poly.upperHeight);
        for (float c : poly.lowerNormal) {
            putFloat(c);
        }
        for (float c : poly.upperNormal) {
            putFloat(c);
        }
        // The override reaches only this word; the lists below keep to the real number of
        // vertices.
        put32(out, static_cast<u32>(poly.vertexCountOverride != kSetAuto ? poly.vertexCountOverride
                                                                          : static_cast<s32>(poly.vertices.size())));
        // All three lists are written at the length of the vertex list, as the record has one
        // count for them. Shorter ones are filled with -1 and longer ones cut: four vertices with
        // the neighbours {7} give 7, -1, -1, -1.
        for (const std::vector<s32>* list : {&poly.vertices, &poly.neighbours, &poly.edges}) {
            for (size_t i = 0; i < poly.vertices.size(); ++i) {
                put32(out, static_cast<u32>(i < list->size() ? (*list)[i] : -1));
            }
        }
        put32(out, static_cast<u32>(poly.part));
    }
    for (const SNavPartDesc& part : navigation.parts) {
        // Only the hash of the name is stored, and names differing in case alone give the same
        // one.
        put32(out, computeStringHashIgnoreCase(part.name.c_str(), 0));
        put32(out, static_cast<u32>(part.terrainMask));
        putFloat(part.value);
        put32(out, static_cast<u32>(part.linkCountOverride != kSetAuto ? part.linkCountOverride
                                                                      : static_cast<s32>(part.links.size())));
        for (const std::vector<s32>& link : part.links) {
            for (size_t i = 0; i < 4; ++i) {
                put32(out, static_cast<u32>(i < link.size() ? link[i] : 0));
            }
        }
    }
    for (const std::vector<float>& edge : navigation.edges) {
        for (size_t i = 0; i < 7; ++i) {
            putFloat(i < edge.size() ? edge[i] : 0.0f);
        }
    }
    return out;
}

// Expects a plain triangle list, three vertices in a row for each face and no indices, so six
// vertices make two faces. The box is measured from the positions; without vertices it stays
// inside out, from FLT_MAX down to -FLT_MAX.
SSetMeshDesc buildSetMesh(const std::vector<SPacketFullVertex>& triangles, const SPacketLayout& layout)
{
    SSetMeshDesc mesh;
    mesh.packet.packet = buildPacket(triangles, layout);
    mesh.packet.vertexCount = static_cast<s32>(triangles.size());
    mesh.packet.faceCount = static_cast<s32>(triangles.size() / 3);
    float box[6] = {FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (const SPacketFullVertex& v : triangles) {
        const float c[3] = {v.position.x, v.position.y, v.position.z};
        for (int axis = 0; axis < 3; ++axis) {
            box[axis] = std::min(box[axis], c[axis]);
            box[axis + 3] = std::max(box[axis + 3], c[axis]);
        }
    }
    std::copy(box, box + 6, mesh.box);
    return mesh;
}

SSetMeshDesc buildSetMesh(const std::vector<SPacketVertex>& triangles, u16 rgb565)
{
    return buildSetMesh(inOneColour(triangles, rgb565), SPacketLayout());
}

// The sections have no directory, so each one is found only by reading those before it. The rooms'
// mesh data is the exception, reached through the offsets patched in at the end.
std::string buildSetFile(const SSetDesc& set)
{
    std::string out;
    for (s32 word : set.header) {
        put32(out, static_cast<u32>(word));
    }
    putDependencies(out, set.dependencies);
    put32(out, static_cast<u32>(set.streamingHeapSize));
    put32(out, static_cast<u32>(set.gameBaseFlag));
    putFloats(out, set.ambient, 3);
    putFloats(out, set.moonAmbient, 3);
    put32(out, static_cast<u32>(set.outdoorShadows));
    put32(out, 0);
    out += buildSkyBlock(set.sky);
    put32(out, 0);
    put32(out, static_cast<u32>(set.fogEnabled));
    for (s32 c : set.fogColor) {
        put32(out, static_cast<u32>(c));
    }
    putFloat(out, set.fogBegin);
    putFloat(out, set.fogEnd);
    putFloat(out, set.fogMaximum);
    put32(out, 0);
    put32(out, 1000);
    out.append(8 + 12, '\0');
    put32(out, static_cast<u32>(set.waterEnabled));
    putFloat(out, set.waterHeight);
    for (s32 c : set.waterColor) {
        put32(out, static_cast<u32>(c));
    }
    putFloat(out, set.waterOpacity);
    // The flag says whether a material is named, but the name field follows in both cases.
    put32(out, set.globalWaterMaterial.empty() ? 0 : 1);
    putPaddedString(out, set.globalWaterMaterial);
    out.append(8 + 4 + 8, '\0');
    put32(out, static_cast<u32>(set.largeAllOutdoor));
    put32(out, 0);

    put32(out, static_cast<u32>(countOf(set.materialCountOverride, set.materials.size())));
    for (const std::string& record : set.materials) {
        out += record;
    }
    // The masks follow all the records, one for each material actually present whatever the count
    // override says. Missing masks become 0 and surplus ones are ignored.
    for (size_t i = 0; i < set.materials.size(); ++i) {
        put16(out, i < set.streamedTextureMasks.size() ? set.streamedTextureMasks[i] : 0);
    }

    put32(out, static_cast<u32>(countOf(set.roomCountOverride, set.rooms.size())));
    // Holds one position per room in room order; the last loop uses the same index to find the
    // fields to patch.
    std::vector<size_t> offsetFields;
    for (const SSetRoomDesc& room : set.rooms) {
        size_t field = 0;
        putRoom(out, room, field);
        offsetFields.push_back(field);
    }
    put32(out, static_cast<u32>(set.lights.size()));
    for (const SSetLightDesc& light : set.lights) {
        putLight(out, light);
    }
    put32(out, static_cast<u32>(set.probes.size()));
    for (const SSetProbeDesc& probe : set.probes) {
        putFloats(out, probe.position, 3);
        out.append(12, '\0');
        const float down[3] = {0.0f, -1.0f, 0.0f};
        putFloats(out, down, 3);
        putTextureRecord(out, probe.cubeMap);
        putTextureRecord(out, probe.environment);
    }
    put32(out, static_cast<u32>(countOf(set.doorwayCountOverride, set.doorways.size())));
    for (const SSetDoorwayDesc& doorway : set.doorways) {
        putDoorway(out, doorway);
    }
    put32(out, static_cast<u32>(set.breakers.size()));
    for (const std::string& breaker : set.breakers) {
        out += breaker;
    }
    put32(out, static_cast<u32>(set.brushMeshes.size()));
    put32(out, static_cast<u32>(set.brushInstances.size()));
    for (const SSetBrushInstanceDesc& instance : set.brushInstances) {
        put32(out, static_cast<u32>(instance.mesh));
        putFloats(out, instance.position, 3);
        putFloats(out, instance.orientation, 9);
    }
    // A brush mesh has its data right behind its header, whereas the meshes of rooms leave theirs
    // for the end of the file.
    for (const SSetMeshDesc& mesh : set.brushMeshes) {
        out += buildMeshHeader(mesh.packet, mesh.box);
        out += buildRenderPacketData(mesh.packet);
    }
    // One byte for each room, with 1 for rooms the description does not cover.
    for (size_t i = 0; i < set.rooms.size(); ++i) {
        out.push_back(static_cast<char>(i < set.waterVisibility.size() ? set.waterVisibility[i] : 1));
    }
    // A tree in the description is written unchanged, even if it does not fit the rooms.
    const std::vector<SSetBspNodeDesc> bsp = set.bsp.empty() ? buildBspFromRoomBoxes(set.rooms) : set.bsp;
    put32(out, static_cast<u32>(bsp.size()));
    // An override wins; otherwise an empty tree gets -1 and any other gets 0, where buildBspNode
    // puts its root.
    put32(out, static_cast<u32>(set.bspRoot != kSetAuto ? set.bspRoot : bsp.empty() ? -1 : 0));
    for (const SSetBspNodeDesc& node : bsp) {
        putFloats(out, node.normal, 3);
        putFloat(out, node.distance);
        put16(out, static_cast<u16>(node.room));
        put16(out, static_cast<u16>(node.front));
        put16(out, static_cast<u16>(node.back));
        put16(out, 0);
        putFloats(out, node.box, 6);
    }
    // Without navigation, the version word and five zero counts still stand here as an empty
    // block.
    if (set.navigation.empty()) {
        put32(out, 62);
        out.append(20, '\0');
    } else {
        out += set.navigation;
    }

    for (size_t i = 0; i < set.rooms.size(); ++i) {
        // Rounds the length up to a multiple of 32: 100 becomes 128, and 128 stays. This comes
        // before start is taken, so the padding belongs to no room.
        out.resize((out.size() + 31) / 32 * 32, '\0');
        const size_t start = out.size();
        for (const SSetRenderPartDesc& part : set.rooms[i].renderParts) {
            // Brush parts are skipped because their data was already written with the brush
            // meshes.
            if ((part.flags & 0x20000) == 0) {
                out += buildRenderPacketData(part.mesh.packet);
            }
        }
        const SSetRoomDesc& room = set.rooms[i];
        // Offsets count from the start of the string. A room starting at 128 with 150 bytes of
        // data gets 128 and 150, and the next one starts at 288. A room without meshes of its own
        // gets size 0. An override replaces only the stored number, and the data stays where it
        // is.
        putPatch32(out, offsetFields[i], static_cast<u32>(room.streamedOffset != kSetAuto ? room.streamedOffset : static_cast<s32>(start)));
        putPatch32(out, offsetFields[i] + 4,
                   static_cast<u32>(room.streamedSize != kSetAuto ? room.streamedSize : static_cast<s32>(out.size() - start)));
    }
    return out;
}

/*
 * Builds a tree of bounding boxes over a triangle list and writes it as a block of bytes.
 * buildTree works out the triangles' centres and hands them to buildNode, which tries makeLeaf and
 * otherwise splits the list in two and recurses. buildTreeBlock then writes the version, the
 * loaded size and the nodes, each parent before its children. flagEdgesAndVertices changes the
 * triangles themselves, so it has to run before buildTree, which packs their flags into the face
 * words.
 */
#include "tools/lib/tree/tree_writer.h"

#include "collision/collision_tri.h"
#include "tools/lib/assets/asset_writer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>

namespace {

const size_t kMaxLeafFaces = 16;
// A face word has five bits for each vertex index, so 0 to 31 is all a leaf can address.
const size_t kMaxLeafVertices = 32;
// A neighbour's far vertex further than this behind a face's plane makes their shared edge a crease.
const double kCreaseDepth = 0.01;

// Holds the caller's list by reference, so it may not outlive that list. Nodes pass triangle
// indices around, which serve both this list and the centres.
struct SBuildInput {
    const std::vector<STreeTriangle>& triangles;
    std::vector<float> centres;  // three per triangle
};

// Compares exactly, without a tolerance: corners that differ in the last bit stay two vertices.
bool sameVertex(const STreeVertex& a, const STreeVertex& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

void addToBox(float box[6], const STreeVertex& v)
{
    const float c[3] = {v.x, v.y, v.z};
    for (int axis = 0; axis < 3; ++axis) {
        box[axis] = std::min(box[axis], c[axis]);
        box[axis + 3] = std::max(box[axis + 3], c[axis]);
    }
}

// Least and greatest start swapped, so the first point added sets both ends on each axis.
void setEmptyBox(float box[6])
{
    for (int axis = 0; axis < 3; ++axis) {
        box[axis] = FLT_MAX;
        box[axis + 3] = -FLT_MAX;
    }
}

// The leaf for the triangles, or false when their corners need more vertices than a leaf holds.
bool makeLeaf(const SBuildInput& input, const std::vector<int>& picked, STreeNodeDesc& node)
{
    node.vertices.clear();
    node.faces.clear();
    setEmptyBox(node.box);
    for (int index : picked) {
        const STreeTriangle& tri = input.triangles[static_cast<size_t>(index)];
        int corners[3];
        for (int k = 0; k < 3; ++k) {
            size_t at = 0;
            while (at < node.vertices.size() && !sameVertex(node.vertices[at], tri.corners[k])) {
                ++at;
            }
            if (at == node.vertices.size()) {
                // The search ended without a match and the leaf is full, so this corner would be a
                // 33rd vertex. The node is left half filled, and buildNode clears it before
                // splitting.
                if (at == kMaxLeafVertices) {
                    return false;
                }
                node.vertices.push_back(tri.corners[k]);
                addToBox(node.box, tri.corners[k]);
            }
            corners[k] = static_cast<int>(at);
        }
        node.faces.push_back(packTreeFace(corners[0], corners[1], corners[2], tri.flags, tri.part));
    }
    return true;
}

// The recursion ends because a list of 10 triangles has at most 30 corners and fits a leaf
// whatever its shape. A list that gets split therefore has at least 11, and neither half is empty.
void buildNode(const SBuildInput& input, std::vector<int> picked, STreeNodeDesc& node)
{
    if (picked.size() <= kMaxLeafFaces && makeLeaf(input, picked, node)) {
        return;
    }
    float bounds[6];
    setEmptyBox(bounds);
    // These bounds cover the centres alone and serve only to choose the axis; the node's own box
    // comes from its children below. On a tie the earlier axis stays.
    for (int index : picked) {
        const float* c = &input.centres[3 * static_cast<size_t>(index)];
        addToBox(bounds, STreeVertex{c[0], c[1], c[2]});
    }
    int axis = 0;
    for (int a = 1; a < 3; ++a) {
        if (bounds[a + 3] - bounds[a] > bounds[axis + 3] - bounds[axis]) {
            axis = a;
        }
    }
    // The stable sort keeps triangles with equal centres in list order, so the same input gives
    // the same tree.
    std::stable_sort(picked.begin(), picked.end(), [&input, axis](int a, int b) {
        return input.centres[3 * static_cast<size_t>(a) + axis] < input.centres[3 * static_cast<size_t>(b) + axis];
    });
    // Splitting by count and not by position makes progress even when all centres coincide: 17
    // triangles become 8 and 9.
    const auto middle = picked.begin() + static_cast<std::ptrdiff_t>(picked.size() / 2);
    node.vertices.clear();
    node.faces.clear();
    node.children.resize(2);
    buildNode(input, std::vector<int>(picked.begin(), middle), node.children[0]);
    buildNode(input, std::vector<int>(middle, picked.end()), node.children[1]);
    // Triangles reach beyond their centres, so the box is joined from the finished boxes of the
    // children, which must be built first.
    setEmptyBox(node.box);
    for (const STreeNodeDesc& child : node.children) {
        addToBox(node.box, STreeVertex{child.box[0], child.box[1], child.box[2]});
        addToBox(node.box, STreeVertex{child.box[3], child.box[4], child.box[5]});
    }
}

// Counts what the node really holds and ignores the overrides. A leaf of 4 vertices and 2 faces
// takes 40 + 12 + 48 + 8 = 108 bytes.
s32 nodeLoadedSize(const STreeNodeDesc& node)
{
    s32 size = 40;
    if (!node.children.empty()) {
        for (const STreeNodeDesc& child : node.children) {
            size += nodeLoadedSize(child);
        }
        return size;
    }
    return size + 12 + 12 * static_cast<s32>(node.vertices.size()) + 4 * static_cast<s32>(node.faces.size());
}

void putNode(std::string& out, const STreeNodeDesc& node)
{
    for (float f : node.box) {
        putFloat(out, f);
    }
    // Whether there are children decides what follows; the override changes only the word written
    // here.
    const bool interior = !node.children.empty();
    put32(out, static_cast<u32>(node.hasChildrenOverride != INT_MIN ? node.hasChildrenOverride : interior ? 1 : 0));
    if (interior) {
        for (const STreeNodeDesc& child : node.children) {
            putNode(out, child);
        }
        return;
    }
    const s32 vertexCount =
        node.vertexCountOverride != INT_MIN ? node.vertexCountOverride : static_cast<s32>(node.vertices.size());
    const s32 faceCount = node.faceCountOverride != INT_MIN ? node.faceCountOverride : static_cast<s32>(node.faces.size());
    // Each count is 16 bits, low byte first. An overridden count does not change how many vertices
    // and faces are written after it.
    out.push_back(static_cast<char>(vertexCount & 0xFF));
    out.push_back(static_cast<char>((vertexCount >> 8) & 0xFF));
    out.push_back(static_cast<char>(faceCount & 0xFF));
    out.push_back(static_cast<char>((faceCount >> 8) & 0xFF));
    for (const STreeVertex& v : node.vertices) {
        putFloat(out, v.x);
        putFloat(out, v.y);
        putFloat(out, v.z);
    }
    for (u32 face : node.faces) {
        put32(out, face);
    }
}

}  // namespace

// From the lowest bit: three indices of 5 bits, 6 flags, then 11 bits of part. Vertices 1, 2, 3
// with flags 0x3F and part 1 give 0x3F8C41. Indices are cut to 5 bits without notice, so the
// caller must keep them below 32.
u32 packTreeFace(int v0, int v1, int v2, u32 flags, u32 part)
{
    return static_cast<u32>(v0 & 0x1F) | static_cast<u32>(v1 & 0x1F) << 5 | static_cast<u32>(v2 & 0x1F) << 10 |
           (flags & 0x3F) << 15 | part << 21;
}

STreeDesc buildTree(const std::vector<STreeTriangle>& triangles)
{
    STreeDesc tree;
    if (triangles.empty()) {
        return tree;
    }
    SBuildInput input{triangles, {}};
    std::vector<int> picked;
    for (size_t i = 0; i < triangles.size(); ++i) {
        for (int axis = 0; axis < 3; ++axis) {
            float sum = 0.0f;
            for (const STreeVertex& v : triangles[i].corners) {
                sum += axis == 0 ? v.x : axis == 1 ? v.y : v.z;
            }
            input.centres.push_back(sum / 3.0f);
        }
        picked.push_back(static_cast<int>(i));
    }
    tree.root.resize(1);
    buildNode(input, picked, tree.root[0]);
    return tree;
}

void flagEdgesAndVertices(std::vector<STreeTriangle>& triangles)
{
    // Corners by their exact coordinates.
    std::map<std::tuple<float, float, float>, int> ids;
    std::vector<int> corners(triangles.size() * 3);
    for (size_t f = 0; f < triangles.size(); ++f) {
        for (int k = 0; k < 3; ++k) {
            const STreeVertex& v = triangles[f].corners[k];
            const auto key = std::make_tuple(v.x, v.y, v.z);
            // A known corner keeps the id it has and a new one takes the next number, so the ids
            // run from 0 without gaps and can index vertexTaken later.
            const auto found = ids.emplace(key, static_cast<int>(ids.size())).first;
            corners[f * 3 + k] = found->second;
        }
    }
    std::map<std::pair<int, int>, std::vector<size_t>> edges;
    for (size_t f = 0; f < triangles.size(); ++f) {
        for (int k = 0; k < 3; ++k) {
            const int a = corners[f * 3 + k];
            const int b = corners[f * 3 + (k + 1) % 3];
            // Ordering the two ids gives an edge one key whichever way a face runs along it: 5 to
            // 2 and 2 to 5 are both (2, 5).
            edges[std::minmax(a, b)].push_back(f);
        }
    }
    auto point = [&triangles](size_t f, int k) {
        const STreeVertex& v = triangles[f].corners[k];
        return std::make_tuple(static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z));
    };
    for (size_t f = 0; f < triangles.size(); ++f) {
        const auto [ax, ay, az] = point(f, 0);
        const auto [bx, by, bz] = point(f, 1);
        const auto [cx, cy, cz] = point(f, 2);
        double nx = (by - ay) * (cz - az) - (bz - az) * (cy - ay);
        double ny = (bz - az) * (cx - ax) - (bx - ax) * (cz - az);
        double nz = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
        const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
        // Unit length makes the plane test below a distance. A triangle without area keeps a zero
        // normal, so each distance comes out 0 and its shared edges stay clear.
        if (length > 0.0) {
            nx /= length;
            ny /= length;
            nz /= length;
        }
        u32 flags = 0;
        for (int k = 0; k < 3; ++k) {
            const int a = corners[f * 3 + k];
            const int b = corners[f * 3 + (k + 1) % 3];
            // Holds for an edge that no other face shares, as the loop then finds nothing to
            // change it.
            bool flagged = true;
            for (const size_t g : edges[std::minmax(a, b)]) {
                if (g == f) {
                    continue;
                }
                flagged = false;
                for (int j = 0; j < 3; ++j) {
                    const int c = corners[g * 3 + j];
                    if (c == a || c == b) {
                        continue;
                    }
                    const auto [px, py, pz] = point(g, j);
                    // Negative means behind the plane: a far vertex at -0.5 flags the edge, one at
                    // -0.005 does not.
                    if (nx * (px - ax) + ny * (py - ay) + nz * (pz - az) < -kCreaseDepth) {
                        flagged = true;
                    }
                }
                // One neighbour that makes a crease is enough. Without this break the next
                // neighbour would reset the flag.
                if (flagged) {
                    break;
                }
            }
            if (flagged) {
                flags |= kTriEdgeFlag0 << k;
            }
        }
        // Replaces whatever flags the triangle came with, the default of all six included.
        triangles[f].flags = flags;
    }
    // Kept by vertex id and not by face, so a corner shared by several faces is flagged on just
    // one of them.
    std::vector<bool> vertexTaken(ids.size(), false);
    for (size_t f = 0; f < triangles.size(); ++f) {
        for (int k = 0; k < 3; ++k) {
            // The edges that meet at corner k: k itself and the one before it.
            const u32 edgesThere = (kTriEdgeFlag0 << k) | (kTriEdgeFlag0 << ((k + 2) % 3));
            const int id = corners[f * 3 + k];
            if (!vertexTaken[id] && (triangles[f].flags & edgesThere) != 0) {
                vertexTaken[id] = true;
                triangles[f].flags |= kTriVertexFlag0 << k;
            }
        }
    }
}

s32 treeLoadedSize(const STreeDesc& tree)
{
    return tree.root.empty() ? 0 : nodeLoadedSize(tree.root[0]);
}

std::string buildTreeBlock(const STreeDesc& tree)
{
    std::string out;
    put32(out, static_cast<u32>(tree.version));
    put32(out, static_cast<u32>(tree.size != STreeDesc::kAuto ? tree.size : treeLoadedSize(tree)));
    if (!tree.root.empty()) {
        putNode(out, tree.root[0]);
    }
    return out;
}

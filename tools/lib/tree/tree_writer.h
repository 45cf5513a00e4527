// Writes bounding-volume tree blocks (version 3) for the set and model writers, the tests and the
// sample disc: a builder that splits triangles into a tree of small leaves, and the block writer,
// which writes any tree it is given as it stands, so every field can be made wrong.
#pragma once

#include "sdk/types.h"

#include <climits>
#include <string>
#include <vector>

struct STreeVertex {
    float x;
    float y;
    float z;
};

struct STreeTriangle {
    STreeVertex corners[3];
    // The six edge and vertex flags (edge k from corner k to corner k + 1 in bits 0-2, the corners
    // in bits 3-5), and the collision part (0 to 2,047) that owns the triangle.
    u32 flags = 0x3F;
    u32 part = 0;
};

struct STreeNodeDesc {
    float box[6] = {};
    // Interior when children is not empty (two of them in a good tree).
    std::vector<STreeNodeDesc> children;
    // Leaf contents: vertices and packed faces; the counts are written from these sizes unless set.
    std::vector<STreeVertex> vertices;
    std::vector<u32> faces;
    s32 vertexCountOverride = INT_MIN;
    s32 faceCountOverride = INT_MIN;
    // Written as the has-children word unless INT_MIN.
    s32 hasChildrenOverride = INT_MIN;
};

struct STreeDesc {
    static constexpr s32 kAuto = INT_MIN;

    s32 version = 3;
    // kAuto: the loaded size by the 40/12/12/4 rule.
    s32 size = kAuto;
    // No root: an empty tree (size 0, nothing follows).
    std::vector<STreeNodeDesc> root;
};

// A face word: three vertex indices of the leaf, the six flags and the part.
u32 packTreeFace(int v0, int v1, int v2, u32 flags, u32 part);
// Splits the triangles at the median of the longest axis of their centres until a leaf holds at most
// 16 faces and 32 vertices; corners equal in every coordinate share a vertex. No triangles give an
// empty tree.
STreeDesc buildTree(const std::vector<STreeTriangle>& triangles);
// The edge and corner flags of one mesh (a room's collision faces), as the collision tests read them:
// an edge is flagged when no other face of the list shares it, or when it is a convex crease (a face
// sharing it has its far vertex more than 0.01 ft behind this face's plane); an edge shared with a
// coplanar or concave neighbour is left clear, so that the two faces answer for it as one surface. A
// corner is flagged on the first face that uses it and has a flagged edge there. Corners are the same
// vertex when they are equal in every coordinate.
void flagEdgesAndVertices(std::vector<STreeTriangle>& triangles);
// What the loader places for the tree: 40 bytes a node, 12 a leaf, 12 a vertex, 4 a face.
s32 treeLoadedSize(const STreeDesc& tree);
std::string buildTreeBlock(const STreeDesc& tree);

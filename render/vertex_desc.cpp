/*
 * Builds the layout descriptors of the eight vertex records during static initialisation. Each
 * table lists the index, offset and type of the components a record has; makeDesc spreads it over
 * the fixed component array, and the exported pointers pick the results by position. The offsets
 * are written by hand, so a change to a record in the header needs the same change here.
 */
#include "render/vertex_desc.h"

namespace {

struct SComponentEntry {
    int index;
    s32 offset;
    s32 type;
};

CVertexDesc makeDesc(s32 stride, s32 mask, const SComponentEntry* entries, int count)
{
    CVertexDesc desc;
    desc.stride = stride;
    desc.mask = mask;
    desc.reserved = -1;
    for (SVertexComponent& component : desc.components) {
        // Offset -1 marks a component the record lacks; 0 could not, being a real offset.
        component = {-1, 0};
    }
    for (int i = 0; i < count; ++i) {
        // The index must stay below kVertexComponentCount, 22; the editor table reaches 21.
        desc.components[entries[i].index] = {entries[i].offset, entries[i].type};
    }
    return desc;
}

const SComponentEntry kVertexEntries[] = {{0, 0, 3}, {1, 12, 3}, {2, 24, 2}};
const SComponentEntry kD3DLEntries[] = {{0, 0, 3}, {2, 24, 2}, {11, 16, 9}};
const SComponentEntry kBoneEntries[] = {{0, 4, 3},   {1, 32, 3},  {2, 52, 2},  {5, 60, 3}, {8, 72, 3},
                                        {15, 0, 7},  {16, 44, 8}, {17, 16, 4}, {18, 84, 2}};
const SComponentEntry kBoneEditorEntries[] = {{0, 4, 3},  {1, 16, 3},  {2, 28, 2},  {3, 36, 2},
                                              {4, 44, 2}, {5, 52, 3},  {8, 64, 3},  {15, 0, 7},
                                              {16, 76, 8}, {17, 84, 4}, {18, 100, 2}};
const SComponentEntry kD3DTLEntries[] = {{0, 0, 4}, {2, 24, 2}, {11, 16, 9}};
const SComponentEntry kStencilEntries[] = {{0, 0, 3}};
const SComponentEntry kBasisEntries[] = {{0, 0, 3}, {1, 12, 3}, {2, 24, 2}, {5, 32, 3},
                                         {8, 44, 3}, {11, 64, 9}, {12, 56, 2}};
const SComponentEntry kEditorEntries[] = {{0, 0, 3},    {1, 12, 3},   {2, 24, 2},   {3, 32, 2},
                                          {4, 40, 2},   {5, 48, 3},   {6, 72, 3},   {7, 96, 3},
                                          {8, 60, 3},   {9, 84, 3},   {10, 108, 3}, {11, 128, 9},
                                          {12, 120, 2}, {19, 132, 9}, {20, 136, 9}, {21, 140, 9}};

// The count comes from sizeof, so entries must be an array, not a pointer: 36 / 12 gives 3 for
// kVertexEntries.
#define DESC(stride, mask, entries) makeDesc(stride, mask, entries, sizeof(entries) / sizeof(entries[0]))

// Stride is the record's sizeof; mask 0x19 is position 0x1, normal 0x8 and UV 0x10.
const CVertexDesc vertexDescList[] = {
    DESC(32, 0x19, kVertexEntries),        DESC(32, 0x811, kD3DLEntries),      DESC(92, 0x1C09A, kBoneEntries),
    DESC(108, 0x1C0FA, kBoneEditorEntries), DESC(32, 0x814, kD3DTLEntries),     DESC(12, 0x1, kStencilEntries),
    DESC(68, 0xC99, kBasisEntries),        DESC(148, 0x20FF9, kEditorEntries),
};

}  // namespace

// Reordering vertexDescList without renumbering these would hand out another record's layout.
const CVertexDesc* kSVertexDesc = &vertexDescList[0];
const CVertexDesc* kSD3DLVertexDesc = &vertexDescList[1];
const CVertexDesc* kSBoneVertexDesc = &vertexDescList[2];
const CVertexDesc* kSBoneVertexEditorDesc = &vertexDescList[3];
const CVertexDesc* kSD3DTLVertexDesc = &vertexDescList[4];
const CVertexDesc* kSVertexStencilDesc = &vertexDescList[5];
const CVertexDesc* kSVertexBasisDesc = &vertexDescList[6];
const CVertexDesc* kSVertexEditorDesc = &vertexDescList[7];

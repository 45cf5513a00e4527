// The renderer's vertex records and the descriptors that tell the back end how to read them.
#pragma once

#include "sdk/types.h"

// Colours are 0xAARRGGBB.
struct SVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

struct SD3DLVertex {
    float x, y, z;
    u32 unused;
    u32 color;
    u32 specular;
    float u, v;
};

// Pre-transformed: screen position in the caller's units, depth and its reciprocal.
struct SD3DTLVertex {
    float x, y, z, rhw;
    u32 color;
    u32 specular;
    float u, v;
};

struct SVertexBasis {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
    float tangent[3];
    float binormal[3];
    float u2, v2;
    u32 color;
};

struct SVertexStencil {
    float x, y, z;
};

// A skinned vertex; the back end's packet renderer draws skinned geometry, this interface never does.
struct SBoneVertex {
    u32 boneSelector;
    float x, y, z;
    float weights[4];
    float nx, ny, nz;
    u8 boneIndices[8];
    float u, v;
    float tangent[3];
    float binormal[3];
    float u2, v2;
};

// Editor data: the bone vertex with three texture-coordinate sets. Nothing of this system reads or
// draws one; the descriptor tells the back end its layout.
struct SBoneVertexEditor {
    u32 boneSelector;
    float x, y, z;
    float nx, ny, nz;
    float uv[3][2];
    float tangent[3];
    float binormal[3];
    u8 boneIndices[8];
    float weights[4];
    float u2, v2;
};

// One texture-coordinate set's basis pair.
struct SVertexBasisPair {
    float tangent[3];
    float binormal[3];
};

// Editor data: three texture-coordinate sets with a basis pair each, a colour, a second u, v and
// three further colours.
struct SVertexEditor {
    float x, y, z;
    float nx, ny, nz;
    float uv[3][2];
    SVertexBasisPair basis[3];
    float u2, v2;
    u32 color;
    u32 colors[3];
    u32 unused;
};

static_assert(sizeof(SVertexStencil) == 12 && sizeof(SBoneVertex) == 92, "stencil and bone vertex sizes");
static_assert(sizeof(SBoneVertexEditor) == 108 && sizeof(SVertexEditor) == 148, "editor vertex sizes");
static_assert(sizeof(SVertex) == 32 && sizeof(SD3DLVertex) == 32 && sizeof(SD3DTLVertex) == 32, "vertex sizes");
static_assert(sizeof(SVertexBasis) == 68, "basis vertex size");

enum EVertexComponent {
    kVertexComponentPosition = 0,
    kVertexComponentNormal = 1,
    kVertexComponentUV = 2,
    kVertexComponentColor = 11,
    kVertexComponentCount = 22,
};

enum EVertexComponentType {
    kComponentFloat2 = 2,
    kComponentFloat3 = 3,
    kComponentFloat4 = 4,
    kComponentBytes4 = 7,
    kComponentBytes8 = 8,
    kComponentPackedColor = 9,
};

// Mask bits of a descriptor.
enum {
    kVertexMaskPosition = 0x1,
    kVertexMaskBonePosition = 0x2,
    kVertexMaskScreenPosition = 0x4,
    kVertexMaskNormal = 0x8,
    kVertexMaskUV = 0x10,
    kVertexMaskColor = 0x800,
};

struct SVertexComponent {
    s32 offset;
    s32 type;
};

class CVertexDesc {
public:
    s32 stride;
    s32 mask;
    s32 reserved;
    SVertexComponent components[kVertexComponentCount];
};

extern const CVertexDesc* kSVertexDesc;
extern const CVertexDesc* kSD3DLVertexDesc;
extern const CVertexDesc* kSBoneVertexDesc;
extern const CVertexDesc* kSBoneVertexEditorDesc;
extern const CVertexDesc* kSD3DTLVertexDesc;
extern const CVertexDesc* kSVertexStencilDesc;
extern const CVertexDesc* kSVertexBasisDesc;
extern const CVertexDesc* kSVertexEditorDesc;

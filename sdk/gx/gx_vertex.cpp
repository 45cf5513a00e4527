// Vertices: the descriptor and formats, the data written between GXBegin and GXEnd, display lists,
// and the transform unit (matrices, lighting, texture coordinate generation). Vertex data is kept in
// the FIFO's own byte order, so immediate vertices and display lists go through one decoder.
#include "sdk/gx/gx.h"
#include "sdk/gx/gx_internal.h"
#include "sdk/os/os.h"

#include <cmath>

namespace sdk::gx {

namespace {

// One vertex as read from the stream, before any matrix. transformVertices clears it once per run
// and decodeVertex overwrites the fields the draw supplies, so absent attributes read as zero.
// Colours are red, green, blue, alpha bytes.
struct VertexIn {
    f32 pos[3];
    f32 normal[3];
    f32 binormal[3];
    f32 tangent[3];
    u8 color[2][4];
    f32 tex[GX_MAX_TEXCOORD][2];
    u8 posMatrix;
    u8 texMatrix[GX_MAX_TEXCOORD];
    bool hasTexMatrix[GX_MAX_TEXCOORD];
};

// The primitive being written between GXBegin and GXEnd. GXBegin fixes its format and size, stage
// appends bytes, and the draw starts once the bytes equal expected times vertexBytes.
struct Staging {
    bool active;
    u8 primitive;
    u8 format;
    u32 expected;
    u32 vertexBytes;
    HostArray<u8> bytes;
};

Staging sStaging;
// The transformed vertices of the current draw, one slot for each input vertex. Threads fill
// separate ranges of it, then assemble reads it.
HostArray<ClipVertex> sVertices;
constexpr int kMaxDisplayListDepth = 4;

// Types other than the byte and short ones count as 4-byte floats, in step with the default case
// of readFixedComponents.
int componentBytes(u8 type)
{
    switch (type) {
    case GX_U8:
    case GX_S8:
        return 1;
    case GX_U16:
    case GX_S16:
        return 2;
    default:
        return 4;
    }
}

// Must agree with what readColor consumes, since the stream position moves by this amount.
// GX_RGBX8 falls in the default case: its fourth byte is present but ignored.
int colorBytes(u8 type)
{
    switch (type) {
    case GX_RGB565:
    case GX_RGBA4:
        return 2;
    case GX_RGB8:
    case GX_RGBA6:
        return 3;
    default:
        return 4;
    }
}

// Either the descriptor asks for the three vectors or the normal's format counts more than a plain
// XYZ.
bool hasNbt(u8 format)
{
    return gState.vtxDesc[GX_VA_NBT] != GX_NONE || gState.vtxAttrFmt[format][GX_VA_NRM].count != GX_NRM_XYZ;
}

// Normals can be described under two attributes; GX_VA_NRM wins when both are set.
u8 normalDesc()
{
    return gState.vtxDesc[GX_VA_NRM] != GX_NONE ? gState.vtxDesc[GX_VA_NRM] : gState.vtxDesc[GX_VA_NBT];
}

// Valid for indexed kinds only; callers deal with GX_NONE and GX_DIRECT first.
int indexBytes(u8 kind)
{
    return kind == GX_INDEX8 ? 1 : 2;
}

// Counts the bytes one vertex spends in the stream, so an indexed attribute costs its index and
// not its data. A direct normal of shorts takes 6 bytes, or 18 with binormal and tangent.
int attributeBytes(u8 format, int attr)
{
    const u8 kind = attr == GX_VA_NRM ? normalDesc() : gState.vtxDesc[attr];
    if (kind == GX_NONE) {
        return 0;
    }
    const AttrFormat& f = gState.vtxAttrFmt[format][attr];
    if (attr == GX_VA_NRM) {
        // GX_NRM_NBT3 gives normal, binormal and tangent an index each; otherwise one index finds
        // all three.
        const bool nbt3 = f.count == GX_NRM_NBT3;
        if (kind != GX_DIRECT) {
            return indexBytes(kind) * (nbt3 ? 3 : 1);
        }
        return componentBytes(f.type) * (hasNbt(format) ? 9 : 3);
    }
    if (kind != GX_DIRECT) {
        return indexBytes(kind);
    }
    if (attr == GX_VA_POS) {
        return componentBytes(f.type) * (f.count == GX_POS_XY ? 2 : 3);
    }
    if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1) {
        return colorBytes(f.type);
    }
    return componentBytes(f.type) * (f.count == GX_TEX_S ? 1 : 2);
}

// The type is settled once for the attribute, not once for each component; the count is a constant
// here, so each read is a few straight instructions.
template <int count>
__attribute__((always_inline)) inline void readFixedComponents(const u8* p, u8 type, f32 scale, f32* out)
{
    switch (type) {
    case GX_U8:
#pragma GCC unroll 3
        for (int i = 0; i < count; ++i) {
            out[i] = p[i] * scale;
        }
        return;
    case GX_S8:
#pragma GCC unroll 3
        for (int i = 0; i < count; ++i) {
            out[i] = static_cast<s8>(p[i]) * scale;
        }
        return;
    case GX_U16:
#pragma GCC unroll 3
        for (int i = 0; i < count; ++i) {
            out[i] = readBE16(p + 2 * i) * scale;
        }
        return;
    case GX_S16:
#pragma GCC unroll 3
        for (int i = 0; i < count; ++i) {
            out[i] = static_cast<s16>(readBE16(p + 2 * i)) * scale;
        }
        return;
    default:
#pragma GCC unroll 3
        for (int i = 0; i < count; ++i) {
            // Floats carry no fraction, so scale is left out here.
            out[i] = readBEFloat(p + 4 * i);
        }
        return;
    }
}

// Attributes hold one, two or three components.
__attribute__((always_inline)) inline void readComponents(const u8* p, u8 type, int count, f32 scale, f32* out)
{
    if (count == 3) {
        readFixedComponents<3>(p, type, scale, out);
    } else if (count == 2) {
        readFixedComponents<2>(p, type, scale, out);
    } else {
        readFixedComponents<1>(p, type, scale, out);
    }
}

// Repeats the top bits below the value to fill the byte: with 6 bits, 33 gives 132 | 2 = 134, and
// 63 gives 255. Needs at least 4 bits.
u8 expand(u32 value, int bits)
{
    return static_cast<u8>((value << (8 - bits)) | (value >> (2 * bits - 8)));
}

// Writes four bytes in red, green, blue, alpha order whatever the type; types without alpha get
// 255, so later code need not ask.
void readColor(const u8* p, u8 type, u8* out)
{
    switch (type) {
    case GX_RGB565: {
        const u16 c = readBE16(p);
        out[0] = expand(c >> 11, 5);
        out[1] = expand((c >> 5) & 63, 6);
        out[2] = expand(c & 31, 5);
        out[3] = 255;
        break;
    }
    case GX_RGB8:
    case GX_RGBX8:
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
        out[3] = 255;
        break;
    case GX_RGBA4: {
        const u16 c = readBE16(p);
        out[0] = static_cast<u8>((c >> 12) * 17);
        out[1] = static_cast<u8>(((c >> 8) & 15) * 17);
        out[2] = static_cast<u8>(((c >> 4) & 15) * 17);
        out[3] = static_cast<u8>((c & 15) * 17);
        break;
    }
    case GX_RGBA6: {
        // Three bytes form one 24-bit word with red in its top six bits.
        const u32 c = (static_cast<u32>(p[0]) << 16) | (p[1] << 8) | p[2];
        out[0] = expand(c >> 18, 6);
        out[1] = expand((c >> 12) & 63, 6);
        out[2] = expand((c >> 6) & 63, 6);
        out[3] = expand(c & 63, 6);
        break;
    }
    default:
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
        out[3] = p[3];
        break;
    }
}

// Where an attribute's data is: in the stream itself, or in its array at the index the stream holds.
const u8* attributeSource(const u8*& p, int attr, u8 kind)
{
    // Direct data leaves p where it is, and the caller must step over it; an index is stepped over
    // here.
    if (kind == GX_DIRECT) {
        return p;
    }
    const u32 index = kind == GX_INDEX8 ? p[0] : readBE16(p);
    p += indexBytes(kind);
    const ArrayRef& array = gState.arrays[attr];
    return array.base + static_cast<size_t>(index) * array.stride;
}

// Reads the normal, and the binormal and tangent when the format has them, moving p past the
// stream's share. That step must equal attributeBytes for the normal, which decodeVertex uses when
// it skips normals.
void decodeNormal(const u8*& p, u8 format, VertexIn& v)
{
    const u8 kind = normalDesc();
    const AttrFormat& f = gState.vtxAttrFmt[format][GX_VA_NRM];
    // Normals have fixed fractions: 6 bits for bytes, 14 for shorts.
    const f32 scale = componentBytes(f.type) == 1 ? 1.0f / 64.0f : 1.0f / 16384.0f;
    const int step = componentBytes(f.type) * 3;
    f32* targets[3] = {v.normal, v.binormal, v.tangent};
    const bool nbt = hasNbt(format);
    if (kind == GX_DIRECT) {
        // Direct vectors follow one another in the stream, in the order of targets.
        for (int i = 0; i < (nbt ? 3 : 1); ++i) {
            readComponents(p + i * step, f.type, 3, scale, targets[i]);
        }
        p += step * (nbt ? 3 : 1);
        return;
    }
    if (f.count == GX_NRM_NBT3) {
        // Each index picks its own element of the one normal array, and the vector is read from
        // that element's start.
        for (int i = 0; i < 3; ++i) {
            readComponents(attributeSource(p, GX_VA_NRM, kind), f.type, 3, scale, targets[i]);
        }
        return;
    }
    // A single index leads to the normal; binormal and tangent, if present, lie right behind it in
    // the same element.
    const u8* source = attributeSource(p, GX_VA_NRM, kind);
    for (int i = 0; i < (nbt ? 3 : 1); ++i) {
        readComponents(source + i * step, f.type, 3, scale, targets[i]);
    }
}

// How a draw's vertices hold one attribute, worked out once per draw: directly in the stream (that many
// bytes), or as an index into its array.
struct AttributeReader {
    // GX_NONE, GX_DIRECT or an index size. A reader is built for absent attributes too, so kind
    // must be checked before it is used.
    u8 kind;
    u8 type;
    int count;
    f32 scale;
    // Filled in for indexed attributes as well, but used for direct ones alone.
    int directBytes;
    const u8* base;
    u32 stride;
};

// Serves position, colours and texture coordinates. Normals go through decodeNormal, which has to
// handle two descriptors and up to three vectors.
AttributeReader attributeReader(u8 format, int attr)
{
    const AttrFormat& f = gState.vtxAttrFmt[format][attr];
    AttributeReader reader = {gState.vtxDesc[attr], f.type, 0, 1.0f, 0, gState.arrays[attr].base,
                              gState.arrays[attr].stride};
    // Colours leave count at 0 and scale at 1, because readColor needs nothing but the type.
    if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1) {
        reader.directBytes = colorBytes(f.type);
        return reader;
    }
    reader.count = attr == GX_VA_POS ? (f.count == GX_POS_XY ? 2 : 3) : (f.count == GX_TEX_S ? 1 : 2);
    // The fraction counts binary places: with frac 8 the scale is 1/256, so a raw 384 reads as
    // 1.5. The mask keeps the shift below 32.
    reader.scale = 1.0f / static_cast<f32>(1u << (f.frac & 31));
    reader.directBytes = componentBytes(f.type) * reader.count;
    return reader;
}

// Where an attribute's data is for the vertex at p; p moves past what the stream holds of it.
__attribute__((always_inline)) inline const u8* attributeData(const AttributeReader& reader, const u8*& p)
{
    // An attribute's direct bytes are taken where p stands; an indexed one costs the stream one or
    // two bytes and is read from the array.
    if (reader.kind == GX_DIRECT) {
        const u8* at = p;
        p += reader.directBytes;
        return at;
    }
    const u32 index = reader.kind == GX_INDEX8 ? p[0] : readBE16(p);
    p += indexBytes(reader.kind);
    return reader.base + static_cast<size_t>(index) * reader.stride;
}

// What a draw's vertices hold, worked out once per draw.
struct VertexLayout {
    bool posMatrix;
    // Bit i stands for coordinate i, here and in texCoords, so decodeVertex visits just the ones
    // present.
    u8 texMatrices;
    u8 texCoords;
    bool normals;
    // Whether anything reads the normals; when nothing does, the stream's share of them is stepped over
    // and their arrays are not touched.
    bool readNormals;
    // The stream's share of the normals, needed to step over them; 0 when there are none.
    int normalBytes;
    AttributeReader position;
    AttributeReader colors[2];
    AttributeReader tex[GX_MAX_TEXCOORD];
};

VertexLayout vertexLayout(u8 format)
{
    VertexLayout layout = {};
    layout.posMatrix = gState.vtxDesc[GX_VA_PNMTXIDX] != GX_NONE;
    for (int i = 0; i < GX_MAX_TEXCOORD; ++i) {
        layout.texMatrices |= static_cast<u8>(gState.vtxDesc[GX_VA_TEX0MTXIDX + i] != GX_NONE ? 1u << i : 0u);
        layout.texCoords |= static_cast<u8>(gState.vtxDesc[GX_VA_TEX0 + i] != GX_NONE ? 1u << i : 0u);
        layout.tex[i] = attributeReader(format, GX_VA_TEX0 + i);
    }
    layout.normals = normalDesc() != GX_NONE;
    // A first answer: drawVertexData narrows it once it knows what the draw reads.
    layout.readNormals = layout.normals;
    layout.normalBytes = attributeBytes(format, GX_VA_NRM);
    layout.position = attributeReader(format, GX_VA_POS);
    for (int c = 0; c < 2; ++c) {
        layout.colors[c] = attributeReader(format, GX_VA_CLR0 + c);
    }
    return layout;
}

// Reads one vertex in the stream's fixed order: matrix indices, position, normal, colours, texture
// coordinates. Returns where the next vertex starts, so a wrong size for one attribute would shift
// everything after it.
const u8* decodeVertex(const u8* p, u8 format, const VertexLayout& layout, VertexIn& v)
{
    // The current matrix applies unless the vertex brings its own index.
    v.posMatrix = static_cast<u8>(gState.currentMatrix);
    if (layout.posMatrix) {
        v.posMatrix = *p++;
    }
    // Clearing the lowest set bit walks the mask upwards: 0b101 visits coordinate 0, then 2, the
    // order in which the indices are stored.
    for (u32 left = layout.texMatrices; left != 0; left &= left - 1) {
        v.texMatrix[__builtin_ctz(left)] = *p++;
    }
    const AttributeReader& pos = layout.position;
    if (pos.kind != GX_NONE) {
        // A two-component position writes x and y alone, so z is set beforehand.
        v.pos[2] = 0.0f;
        readComponents(attributeData(pos, p), pos.type, pos.count, pos.scale, v.pos);
    }
    if (layout.readNormals) {
        decodeNormal(p, format, v);
    } else {
        p += layout.normalBytes;
    }
    for (int c = 0; c < 2; ++c) {
        const AttributeReader& color = layout.colors[c];
        if (color.kind != GX_NONE) {
            readColor(attributeData(color, p), color.type, v.color[c]);
        }
    }
    for (u32 left = layout.texCoords; left != 0; left &= left - 1) {
        const int t = __builtin_ctz(left);
        const AttributeReader& tex = layout.tex[t];
        // Coordinates with S alone leave T at zero.
        v.tex[t][1] = 0.0f;
        readComponents(attributeData(tex, p), tex.type, tex.count, tex.scale, v.tex[t]);
    }
    return p;
}

f32 dot3(const f32* a, const f32* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void normalize3(f32* v)
{
    const f32 length = std::sqrt(dot3(v, v));
    // A zero vector stays as it is instead of being divided by zero.
    if (length > 0.0f) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

// Applies rows of a 3x4 matrix, with w scaling the translation column. The vectors in and out must
// not overlap, since out[0] is written before the second row reads in[0].
__attribute__((always_inline)) inline void transformRows(const f32 (*rows)[4], int count, const f32* in, f32 w,
                                                         f32* out)
{
#pragma GCC unroll 3
    for (int r = 0; r < count; ++r) {
        out[r] = rows[r][0] * in[0] + rows[r][1] * in[1] + rows[r][2] * in[2] + rows[r][3] * w;
    }
}

__attribute__((always_inline)) inline void transformNormal(const f32 (*rows)[3], const f32* in, f32* out)
{
#pragma GCC unroll 3
    for (int r = 0; r < 3; ++r) {
        out[r] = rows[r][0] * in[0] + rows[r][1] * in[1] + rows[r][2] * in[2];
    }
}

// A vertex after the position and normal matrices. The position is filled for each vertex, the
// other vectors only when EyeNeeds asks for them; they hold no usable value otherwise.
struct EyeVertex {
    f32 position[3];
    f32 normal[3];
    f32 binormal[3];
    f32 tangent[3];
};

// How strongly one light reaches the vertex: diffuse term times attenuation. Reads eye.normal, so
// eyeNeeds must have asked for normals wherever a light is counted.
f32 lightFactor(const GXLightObj& light, const ChannelControl& control, const EyeVertex& eye)
{
    f32 toLight[3] = {light.position[0] - eye.position[0], light.position[1] - eye.position[1],
                      light.position[2] - eye.position[2]};
    // The length is taken before toLight is normalised, as the spot falloff still needs it.
    const f32 distance = std::sqrt(dot3(toLight, toLight));
    normalize3(toLight);
    const f32 nDotL = dot3(eye.normal, toLight);
    // Stays 1 when the channel has no diffuse function. GX_DF_SIGN lets a light behind the surface
    // go negative and darken the sum, while GX_DF_CLAMP stops at 0.
    f32 diffuse = 1.0f;
    if (control.diffuse == GX_DF_SIGN) {
        diffuse = nDotL;
    } else if (control.diffuse == GX_DF_CLAMP) {
        diffuse = nDotL > 0.0f ? nDotL : 0.0f;
    }
    f32 attenuation = 1.0f;
    if (control.attenuation == GX_AF_SPEC) {
        // For specular light, direction holds the half-angle vector that GXInitSpecularDir stores.
        // A surface turned away from the light gets x = 0.
        f32 x = nDotL > 0.0f ? dot3(eye.normal, light.direction) : 0.0f;
        x = x > 0.0f ? x : 0.0f;
        const f32 numerator = light.a[0] + light.a[1] * x + light.a[2] * x * x;
        const f32 denominator = light.k[0] + light.k[1] * x + light.k[2] * x * x;
        // A zero denominator or a numerator that is not positive gives no light, so neither
        // infinities nor negative highlights reach the sum.
        attenuation = denominator != 0.0f && numerator > 0.0f ? numerator / denominator : 0.0f;
    } else if (control.attenuation == GX_AF_SPOT) {
        // toLight points back at the light, hence the sign: a vertex straight along the light's
        // direction has cosine 1.
        const f32 cosine = -dot3(toLight, light.direction);
        f32 angular = light.a[0] + light.a[1] * cosine + light.a[2] * cosine * cosine;
        angular = angular > 0.0f ? angular : 0.0f;
        const f32 falloff = light.k[0] + light.k[1] * distance + light.k[2] * distance * distance;
        // With k of 1, 0, 0 the falloff is 1 at every distance and the angular part stands alone.
        attenuation = falloff > 0.0f ? angular / falloff : 0.0f;
    }
    return diffuse * attenuation;
}

// A channel's lighting constants for a draw, worked out once instead of at every vertex: the lights each
// component group sums and their colours, and the ambient and material registers, as fractions of 255
// where the sum takes them so.
struct LitGroup {
    // Indices into gState.lights; the first lightCount are filled, and lightColor runs parallel to
    // them.
    int lights[8];
    int lightCount;
    f32 lightColor[8][4];
};

struct ChannelLighting {
    bool passThrough;
    // Group 0 covers red, green and blue, group 1 alpha, because the two have separate controls.
    LitGroup group[2];
    f32 ambient[4];
    u8 ambientBytes[4];
    // Kept on the 0 to 255 scale, like vertex colours, so either can serve as the material.
    u8 materialBytes[4];
};

void prepareGroup(const ChannelControl& control, LitGroup& group)
{
    group.lightCount = 0;
    for (int l = 0; l < 8; ++l) {
        // A disabled group ends with no lights, whatever its mask says. With mask 0b101, an
        // enabled one packs lights 0 and 2 into the first two places.
        if (!control.enable || (control.lightMask & (1u << l)) == 0) {
            continue;
        }
        const GXColor& color = gState.lights[l].color;
        const u8 lightBytes[4] = {color.r, color.g, color.b, color.a};
        for (int i = 0; i < 4; ++i) {
            group.lightColor[group.lightCount][i] = lightBytes[i] / 255.0f;
        }
        group.lights[group.lightCount++] = l;
    }
}

void prepareChannel(int channel, ChannelLighting& lighting)
{
    const ChannelControl& colorControl = gState.channels[GX_COLOR0 + channel];
    const ChannelControl& alphaControl = gState.channels[GX_ALPHA0 + channel];
    // Both groups must be unlit and take the vertex colour; if just one does, lightChannel has to
    // go through lightComponents.
    lighting.passThrough = !colorControl.enable && !alphaControl.enable &&
                           colorControl.materialSource == GX_SRC_VTX && alphaControl.materialSource == GX_SRC_VTX;
    const GXColor& ambient = gState.ambientColor[channel];
    const GXColor& material = gState.materialColor[channel];
    const u8 ambientBytes[4] = {ambient.r, ambient.g, ambient.b, ambient.a};
    const u8 materialBytes[4] = {material.r, material.g, material.b, material.a};
    for (int i = 0; i < 4; ++i) {
        lighting.ambientBytes[i] = ambientBytes[i];
        lighting.ambient[i] = ambientBytes[i] / 255.0f;
        lighting.materialBytes[i] = materialBytes[i];
    }
    prepareGroup(colorControl, lighting.group[0]);
    prepareGroup(alphaControl, lighting.group[1]);
}

// One component group (colour or alpha) of a channel: material x clamp(ambient + lights). Inlined so that
// each group's components are constants.
__attribute__((always_inline)) inline void lightComponents(const ChannelControl& control, const LitGroup& group,
                                                           const ChannelLighting& lighting, const EyeVertex& eye,
                                                           const u8* vertex, int first, int count, f32* out)
{
    const u8* mat = control.materialSource == GX_SRC_VTX ? vertex : lighting.materialBytes;
    // Without lighting the material passes unchanged, and ambient plays no part.
    if (!control.enable) {
#pragma GCC unroll 4
        for (int i = first; i < first + count; ++i) {
            out[i] = mat[i];
        }
        return;
    }
    // Only the components from first on, count of them, are set and read.
    f32 sum[4];
#pragma GCC unroll 4
    for (int i = first; i < first + count; ++i) {
        sum[i] = control.ambientSource == GX_SRC_VTX ? vertex[i] / 255.0f : lighting.ambient[i];
    }
    for (int n = 0; n < group.lightCount; ++n) {
        // The factor is shared by the group's components, so the costly part runs once for each
        // light.
        const f32 factor = lightFactor(gState.lights[group.lights[n]], control, eye);
#pragma GCC unroll 4
        for (int i = first; i < first + count; ++i) {
            sum[i] += group.lightColor[n][i] * factor;
        }
    }
#pragma GCC unroll 4
    for (int i = first; i < first + count; ++i) {
        // Clamped after the last light, so a negative light can offset a bright one. With ambient
        // 0.2, lights adding 0.5 and material 200, the result is 140.
        const f32 clamped = sum[i] < 0.0f ? 0.0f : (sum[i] > 1.0f ? 1.0f : sum[i]);
        out[i] = mat[i] * clamped;
    }
}

void lightChannel(int channel, const ChannelLighting& lighting, const VertexIn& v, const EyeVertex& eye, f32* out)
{
    // Unlit vertex colours, the common case, pass straight through.
    if (lighting.passThrough) {
        for (int i = 0; i < 4; ++i) {
            out[i] = v.color[channel][i];
        }
        return;
    }
    // The two calls fill separate components of out: 0 to 2 by the colour control, 3 by the alpha
    // control.
    lightComponents(gState.channels[GX_COLOR0 + channel], lighting.group[0], lighting, eye, v.color[channel], 0, 3,
                    out);
    lightComponents(gState.channels[GX_ALPHA0 + channel], lighting.group[1], lighting, eye, v.color[channel], 3, 1,
                    out);
}

// Produces s, t and q for one coordinate. It may read colours and other coordinates from partial,
// the vertex being built, so transformVertex has to finish the channels first, and a bump source
// must have a lower number than coord.
void generateTexCoord(int coord, const VertexIn& v, const EyeVertex& eye, const ClipVertex& partial, f32* out)
{
    const TexGen& gen = gState.texGens[coord];
    if (gen.type >= GX_TG_BUMP0 && gen.type <= GX_TG_BUMP7) {
        // Emboss: the source coordinate shifted along the light's direction in the surface's plane.
        const int source = gen.source >= GX_TG_TEXCOORD0 ? gen.source - GX_TG_TEXCOORD0 : 0;
        const GXLightObj& light = gState.lights[gen.type - GX_TG_BUMP0];
        f32 toLight[3] = {light.position[0] - eye.position[0], light.position[1] - eye.position[1],
                          light.position[2] - eye.position[2]};
        normalize3(toLight);
        // The tangent shifts s and the binormal shifts t; both are filled because eyeNeeds
        // requests them for bump types.
        out[0] = partial.tex[source][0] + dot3(toLight, eye.tangent);
        out[1] = partial.tex[source][1] + dot3(toLight, eye.binormal);
        out[2] = 1.0f;
        return;
    }
    if (gen.type == GX_TG_SRTG) {
        const int channel = gen.source == GX_TG_COLOR1 ? 1 : 0;
        // Red and green of the lit channel become s and t; channel values run from 0 to 255, hence
        // the division.
        out[0] = partial.color[channel][0] / 255.0f;
        out[1] = partial.color[channel][1] / 255.0f;
        out[2] = 1.0f;
        return;
    }
    // What a two-component source leaves in place: a third component of 1. The sources below are
    // the vertex's own values, before the position or normal matrix.
    f32 input[3] = {0.0f, 0.0f, 1.0f};
    if (gen.source == GX_TG_POS) {
        memcpy(input, v.pos, sizeof input);
    } else if (gen.source == GX_TG_NRM) {
        memcpy(input, v.normal, sizeof input);
    } else if (gen.source == GX_TG_BINRM) {
        memcpy(input, v.binormal, sizeof input);
    } else if (gen.source == GX_TG_TANGENT) {
        memcpy(input, v.tangent, sizeof input);
    } else if (gen.source >= GX_TG_TEX0 && gen.source <= GX_TG_TEX7) {
        input[0] = v.tex[gen.source - GX_TG_TEX0][0];
        input[1] = v.tex[gen.source - GX_TG_TEX0][1];
    }
    // A matrix index in the vertex overrides the one set for the coordinate.
    const u32 matrix = v.hasTexMatrix[coord] ? v.texMatrix[coord] : gen.matrix;
    // Two-row types compute s and t and leave q at 1.
    const int rows = gen.type == GX_TG_MTX3x4 ? 3 : 2;
    out[2] = 1.0f;
    // Rows that would run past the 64 in memory are treated like the identity: with three rows, 61
    // is the last start that is used.
    if (matrix >= GX_IDENTITY || matrix + rows > 64) {
        out[0] = input[0];
        out[1] = input[1];
        out[2] = rows == 3 ? input[2] : 1.0f;
    } else {
        transformRows(&gState.posMatrices[matrix], rows, input, 1.0f, out);
    }
    // Normalising comes before the post matrix, so that matrix can scale and shift a unit vector
    // into texture range.
    if (gen.normalize) {
        normalize3(out);
    }
    if (gen.postMatrix != GX_PTIDENTITY && gen.postMatrix >= GX_PTTEXMTX0 && gen.postMatrix - GX_PTTEXMTX0 + 3 <= 64) {
        // A copy is needed because transformRows would overwrite components it has yet to read.
        const f32 before[3] = {out[0], out[1], out[2]};
        transformRows(&gState.postMatrices[gen.postMatrix - GX_PTTEXMTX0], 3, before, 1.0f, out);
    }
}

// Which eye-space vectors a draw needs: normals serve channels lit by at least one light (a lit channel
// with none sums its ambient alone), and bump coordinates read the binormals and tangents too.
struct EyeNeeds {
    bool normals;
    bool tangents;
};

// Relies on the light counts prepareChannel has written, so it must run after both channels are
// prepared.
EyeNeeds eyeNeeds(const VertexNeeds& needs, const ChannelLighting* lighting)
{
    EyeNeeds eye = {false, false};
    for (int c = 0; c < 2; ++c) {
        // A light in either group is enough, since alpha lighting uses the normal too.
        if (needs.channel[c] && c < gState.numChans &&
            lighting[c].group[0].lightCount + lighting[c].group[1].lightCount > 0) {
            eye.normals = true;
        }
    }
    for (int t = 0; t < gState.numTexGens; ++t) {
        const u8 type = gState.texGens[t].type;
        if ((needs.texCoordMask & (1u << t)) != 0 && type >= GX_TG_BUMP0 && type <= GX_TG_BUMP7) {
            // Set along with tangents, because transformVertex handles tangents inside its branch
            // for normals.
            eye.normals = true;
            eye.tangents = true;
        }
    }
    return eye;
}

// Normals are read by lighting and bump coordinates (in eye space) and by coordinates generated from them.
bool normalsRead(const VertexNeeds& needs, const EyeNeeds& eye)
{
    if (eye.normals) {
        return true;
    }
    // These sources use the normals as decoded: they must be read from the stream, but need no
    // eye-space copy.
    for (int t = 0; t < gState.numTexGens; ++t) {
        const u8 source = gState.texGens[t].source;
        if ((needs.texCoordMask & (1u << t)) != 0 &&
            (source == GX_TG_NRM || source == GX_TG_BINRM || source == GX_TG_TANGENT)) {
            return true;
        }
    }
    return false;
}

// Takes a decoded vertex to clip space, then lights it, then generates its coordinates. The eye
// position comes first because lighting and bump coordinates measure from it.
void transformVertex(const VertexIn& v, const VertexNeeds& needs, const EyeNeeds& eyeNormals,
                     const ChannelLighting* lighting, ClipVertex& out)
{
    EyeVertex eye;
    // A matrix takes three rows, so 61 is the last usable start; a higher index falls back to the
    // matrix at row 0.
    const u32 row = v.posMatrix + 3 <= 64 ? v.posMatrix : 0;
    transformRows(&gState.posMatrices[row], 3, v.pos, 1.0f, eye.position);
    if (eyeNormals.normals) {
        // The normal matrix shares the position matrix's row number. Its memory has 32 rows, so
        // starts above 29 use row 0.
        const u32 normalRow = row + 3 <= 32 ? row : 0;
        transformNormal(&gState.nrmMatrices[normalRow], v.normal, eye.normal);
        // The transformed normal is brought back to unit length, the binormal and tangent are not: the
        // renderer puts a bump map's emboss scale into the normal matrix for the bump coordinates alone, and
        // an instance's scale must not dim or brighten its light.
        normalize3(eye.normal);
        if (eyeNormals.tangents) {
            transformNormal(&gState.nrmMatrices[normalRow], v.binormal, eye.binormal);
            transformNormal(&gState.nrmMatrices[normalRow], v.tangent, eye.tangent);
        }
    }

    const f32* p = gState.projection;
    const f32 x = eye.position[0];
    const f32 y = eye.position[1];
    const f32 z = eye.position[2];
    // In perspective the eye looks along negative z, so w is -z: a point at z = -10 gets w = 10.
    // The off-centre terms p[1] and p[3] multiply z to survive the division by w; in the
    // orthographic case they are plain offsets.
    if (gState.projectionType == GX_PERSPECTIVE) {
        out.clip[0] = p[0] * x + p[1] * z;
        out.clip[1] = p[2] * y + p[3] * z;
        out.clip[3] = -z;
    } else {
        out.clip[0] = p[0] * x + p[1];
        out.clip[1] = p[2] * y + p[3];
        out.clip[3] = 1.0f;
    }
    out.clip[2] = p[4] * z + p[5];

    for (int c = 0; c < 2; ++c) {
        if (needs.channel[c] && c < gState.numChans) {
            lightChannel(c, lighting[c], v, eye, out.color[c]);
        } else {
            // Unused channels get defined values, as coordinate generation may still read a colour
            // from out.
            out.color[c][0] = out.color[c][1] = out.color[c][2] = out.color[c][3] = 0.0f;
        }
    }
    // Ascending order, after the colours: generateTexCoord reads finished colours and earlier
    // coordinates from the same out it is filling.
    for (int t = 0; t < gState.numTexGens; ++t) {
        if ((needs.texCoordMask & (1u << t)) != 0) {
            generateTexCoord(t, v, eye, out, out.tex[t]);
        }
    }
}

// Cuts the vertex list into triangles, lines or points. Vertices left over at the end are ignored:
// 7 vertices of GX_QUADS draw one quad.
void assemble(u8 primitive, const HostArray<ClipVertex>& v)
{
    const u32 n = static_cast<u32>(v.size());
    switch (primitive) {
    case GX_QUADS:
        for (u32 i = 0; i + 3 < n; i += 4) {
            rasterTriangle(v.data(), i, i + 1, i + 2);
            // Both halves share the diagonal from the first to the third corner and keep the
            // quad's winding.
            rasterTriangle(v.data(), i, i + 2, i + 3);
        }
        break;
    case GX_TRIANGLES:
        for (u32 i = 0; i + 2 < n; i += 3) {
            rasterTriangle(v.data(), i, i + 1, i + 2);
        }
        break;
    case GX_TRIANGLESTRIP:
        // Every second triangle of a strip is turned back so that all keep the strip's winding.
        for (u32 i = 0; i + 2 < n; ++i) {
            if ((i & 1) == 0) {
                rasterTriangle(v.data(), i, i + 1, i + 2);
            } else {
                rasterTriangle(v.data(), i + 1, i, i + 2);
            }
        }
        break;
    case GX_TRIANGLEFAN:
        // Vertex 0 belongs to each triangle, so n vertices give n - 2 of them.
        for (u32 i = 1; i + 1 < n; ++i) {
            rasterTriangle(v.data(), 0, i, i + 1);
        }
        break;
    case GX_LINES:
        for (u32 i = 0; i + 1 < n; i += 2) {
            rasterLine(v[i], v[i + 1]);
        }
        break;
    case GX_LINESTRIP:
        for (u32 i = 0; i + 1 < n; ++i) {
            rasterLine(v[i], v[i + 1]);
        }
        break;
    case GX_POINTS:
        for (u32 i = 0; i < n; ++i) {
            rasterPoint(v[i]);
        }
        break;
    default:
        break;
    }
}

bool isDrawOpcode(u8 opcode)
{
    // The low three bits of a draw command hold the vertex format, the rest the primitive.
    const u8 primitive = opcode & 0xF8;
    return primitive == GX_QUADS || primitive == GX_TRIANGLES || primitive == GX_TRIANGLESTRIP ||
           primitive == GX_TRIANGLEFAN || primitive == GX_LINES || primitive == GX_LINESTRIP || primitive == GX_POINTS;
}

void reportBadList(u8 opcode, u32 offset)
{
    // Reports once for the whole run, as a bad list is likely to be called again each frame.
    static bool reported = false;
    if (!reported) {
        reported = true;
        OSReport("GX: display list stopped at unknown command 0x%02X (offset %u)\n", opcode, offset);
    }
}

// Runs a display list in the console's layout. Register loads are skipped: the stand-in takes its
// state from the library calls. A list that runs past its end, or holds an unknown command, stops there.
void executeDisplayList(const u8* list, u32 bytes, int depth)
{
    u32 at = 0;
    while (at < bytes) {
        const u8 opcode = list[at];
        u32 length = 1;
        if (opcode == GX_NOP || opcode == GX_CMD_INVL_VC) {
            // The lengths set in this chain include the command byte; at moves by them, so a wrong
            // one would make data be read as commands.
            length = 1;
        } else if (opcode == GX_LOAD_CP_REG) {
            length = 6;
        } else if (opcode == GX_LOAD_BP_REG || opcode == GX_LOAD_INDX_A || opcode == GX_LOAD_INDX_B ||
                   opcode == GX_LOAD_INDX_C || opcode == GX_LOAD_INDX_D) {
            length = 5;
        } else if (opcode == GX_LOAD_XF_REG) {
            // The word after the command holds the number of values less one in its upper half: 2
            // there means 3 values, so 5 + 4 * 3 = 17 bytes.
            length = at + 5 <= bytes ? 5 + 4 * ((readBE32(list + at + 1) >> 16) + 1) : 5;
        } else if (opcode == GX_CMD_CALL_DL) {
            length = 9;
            // The list passed to GXCallDisplayList has depth 0, so four levels of nested lists
            // run. Deeper calls are stepped over, which also ends a list that calls itself.
            if (at + length <= bytes && depth < kMaxDisplayListDepth) {
                // Lists in the console's layout address memory with 32-bit words; everything lives below 4 GiB.
                const u8* target = reinterpret_cast<const u8*>(static_cast<uintptr_t>(readBE32(list + at + 1)));
                executeDisplayList(target, readBE32(list + at + 5), depth + 1);
            }
        } else if (isDrawOpcode(opcode)) {
            if (at + 3 > bytes) {
                return;
            }
            const u8 format = opcode & 7;
            const u32 count = readBE16(list + at + 1);
            // The list does not store a vertex's size; it follows from the descriptor and formats
            // in force now, which must match those the list was made for.
            const u32 data = count * vertexSize(format);
            length = 3 + data;
            // Checked before drawing, so a draw cut short by the list's end is dropped whole and
            // no byte past the end is read.
            if (at + length > bytes) {
                reportBadList(opcode, at);
                return;
            }
            drawVertexData(opcode & 0xF8, format, count, list + at + 3);
        } else {
            reportBadList(opcode, at);
            return;
        }
        at += length;
    }
}

void stage(const void* data, u32 bytes)
{
    // The FIFO moves for each write, even when the data is then dropped.
    fifoAdvance(bytes);
    if (!sStaging.active || !gRasterizing) {
        return;
    }
    const u8* p = static_cast<const u8*>(data);
    sStaging.bytes.append(p, bytes);
    // The write that completes the last vertex starts the draw; GXEnd does not. The bytes written
    // must add up to exactly this size.
    if (sStaging.bytes.size() == static_cast<size_t>(sStaging.expected) * sStaging.vertexBytes) {
        // Later writes before the next GXBegin are then counted in the FIFO but not stored.
        sStaging.active = false;
        drawVertexData(sStaging.primitive, sStaging.format, sStaging.expected, sStaging.bytes.data());
    }
}

void stage8(u8 value)
{
    stage(&value, 1);
}

void stage16(u16 value)
{
    // High byte first, the order readBE16 expects: 0x1234 is stored as 12 34.
    u8 bytes[2] = {static_cast<u8>(value >> 8), static_cast<u8>(value)};
    stage(bytes, 2);
}

void stageFloats(const f32* values, int count)
{
    // Room for three floats, the most a caller here passes; count must not exceed that.
    u8 bytes[12];
    for (int i = 0; i < count; ++i) {
        u32 bits;
        // Copies the bit pattern, so 1.0f becomes the bytes 3F 80 00 00 and survives the trip to
        // readBEFloat exactly.
        memcpy(&bits, &values[i], sizeof bits);
        bytes[i * 4] = static_cast<u8>(bits >> 24);
        bytes[i * 4 + 1] = static_cast<u8>(bits >> 16);
        bytes[i * 4 + 2] = static_cast<u8>(bits >> 8);
        bytes[i * 4 + 3] = static_cast<u8>(bits);
    }
    stage(bytes, static_cast<u32>(count * 4));
}

}  // namespace

// Bytes one vertex takes in the stream under the current descriptor. A direct float position,
// direct 4-byte colour and direct pair of short coordinates make 12 + 4 + 4 = 20. GX_VA_NRM covers
// normals described as GX_VA_NBT too.
u32 vertexSize(u8 format)
{
    u32 size = 0;
    for (int attr = GX_VA_PNMTXIDX; attr <= GX_VA_TEX7MTXIDX; ++attr) {
        // A matrix index takes one byte whatever its descriptor type says.
        size += gState.vtxDesc[attr] != GX_NONE ? 1 : 0;
    }
    for (int attr = GX_VA_POS; attr <= GX_VA_TEX7; ++attr) {
        size += static_cast<u32>(attributeBytes(format, attr));
    }
    return size;
}

namespace {

// From this many vertices a draw's vertices are decoded and transformed on the rasteriser's threads too.
constexpr u32 kMinThreadedVertices = 512;

// What the vertices of the draw at hand share, for the threads that transform them.
struct VertexJob {
    // Read in place, so the bytes must stay put until the draw's vertices are transformed.
    const u8* data;
    u32 vertexBytes;
    u8 format;
    VertexLayout layout;
    VertexNeeds needs;
    EyeNeeds eyeNormals;
    ChannelLighting lighting[2];
};

// There is one, so draws cannot overlap. drawVertexData fills it before the threads start, and
// transformVertices just reads it.
VertexJob sVertexJob;

// Every vertex of a draw holds the same attributes, so a run of them can start at its own first vertex
// from a cleared input: each vertex writes the same fields.
void transformVertices(int first, int last)
{
    const VertexJob& job = sVertexJob;
    VertexIn v;
    // Attributes the draw lacks must read as zero in every run, or the result would depend on how
    // the draw was split.
    memset(&v, 0, sizeof v);
    for (int i = 0; i < GX_MAX_TEXCOORD; ++i) {
        v.hasTexMatrix[i] = (job.layout.texMatrices & (1u << i)) != 0;
    }
    // The fixed vertex size lets a thread jump straight to its first vertex without decoding those
    // before it.
    const u8* p = job.data + static_cast<size_t>(first) * job.vertexBytes;
    // Vertices are projected in small runs, while the run's transformed vertices are still in the cache.
    constexpr int kRun = 16;
    for (int run = first; run < last; run += kRun) {
        // The last run may be shorter: vertices 0 to 40 go as 0-16, 16-32 and 32-40, with the end
        // not included.
        const int end = run + kRun < last ? run + kRun : last;
        for (int i = run; i < end; ++i) {
            p = decodeVertex(p, job.format, job.layout, v);
            // Each vertex writes its own slot, so threads with separate ranges need no lock.
            transformVertex(v, job.needs, job.eyeNormals, job.lighting, sVertices[i]);
        }
        projectVertices(sVertices.data(), static_cast<u32>(run), static_cast<u32>(end));
    }
}

}  // namespace

// The common path for immediate vertices and display lists. It gathers what the draw's vertices
// share, transforms them, perhaps on several threads, and hands them to assemble between
// beginPrimitives and endPrimitives.
void drawVertexData(u8 primitive, u8 format, u32 count, const u8* data)
{
    // Counted even when nothing is rasterised or the primitive is empty.
    ++gCounters.primitives;
    if (!gRasterizing || count == 0) {
        return;
    }
    beginPrimitives();
    VertexJob& job = sVertexJob;
    job.data = data;
    job.format = format & 7;
    job.vertexBytes = vertexSize(job.format);
    job.needs = vertexNeeds();
    // The order from here matters: the light counts decide whether eye normals are needed, and
    // that decides whether the stream's normals are read.
    for (int c = 0; c < 2; ++c) {
        prepareChannel(c, job.lighting[c]);
    }
    job.eyeNormals = eyeNeeds(job.needs, job.lighting);
    job.layout = vertexLayout(job.format);
    // Lets decodeVertex step over normals that neither lighting nor a coordinate uses.
    job.layout.readNormals = job.layout.normals && normalsRead(job.needs, job.eyeNormals);
    // The array needs its final size before threads write into it by index.
    sVertices.resize(count);
    prepareProjection(count);
    // Small draws, and those the raster threads do not take, are transformed here over the whole
    // range.
    if (count < kMinThreadedVertices || !runOnRasterThreads(static_cast<int>(count), transformVertices)) {
        transformVertices(0, static_cast<int>(count));
    }
    // Needs every vertex transformed and projected, since a primitive may join vertices from
    // different threads' ranges.
    assemble(primitive, sVertices);
    endPrimitives();
}

}  // namespace sdk::gx

using namespace sdk::gx;

void GXClearVtxDesc()
{
    fifoAdvance(10);
    memset(gState.vtxDesc, 0, sizeof gState.vtxDesc);
    // Position is the one attribute left on, sent directly.
    gState.vtxDesc[GX_VA_POS] = GX_DIRECT;
}

void GXSetVtxDesc(GXAttr attr, GXAttrType type)
{
    fifoAdvance(5);
    if (attr < GX_VA_MAX_ATTR) {
        gState.vtxDesc[attr] = static_cast<u8>(type);
    }
}

void GXSetVtxDescv(const GXVtxDescList* list)
{
    // The list must end with GX_VA_NULL; nothing else stops the loop.
    for (; list->attr != GX_VA_NULL; ++list) {
        GXSetVtxDesc(list->attr, list->type);
    }
}

void GXGetVtxDesc(GXAttr attr, GXAttrType* type)
{
    *type = attr < GX_VA_MAX_ATTR ? static_cast<GXAttrType>(gState.vtxDesc[attr]) : GX_NONE;
}

void GXSetVtxAttrFmt(GXVtxFmt format, GXAttr attr, GXCompCnt count, GXCompType type, u8 frac)
{
    fifoAdvance(6);
    if (format >= GX_MAX_VTXFMT || attr >= GX_VA_MAX_ATTR) {
        return;
    }
    // Both normal attributes share one format record, which attributeBytes and decodeNormal look
    // up under GX_VA_NRM.
    const GXAttr target = attr == GX_VA_NBT ? GX_VA_NRM : attr;
    gState.vtxAttrFmt[format][target] = {static_cast<u8>(count), static_cast<u8>(type), frac};
}

void GXSetVtxAttrFmtv(GXVtxFmt format, const GXVtxAttrFmtList* list)
{
    for (; list->attr != GX_VA_NULL; ++list) {
        GXSetVtxAttrFmt(format, list->attr, list->cnt, list->compType, list->frac);
    }
}

void GXGetVtxAttrFmt(GXVtxFmt format, GXAttr attr, GXCompCnt* count, GXCompType* type, u8* frac)
{
    // The mask and the remainder keep both indices inside the table, whatever is asked for.
    const AttrFormat& f = gState.vtxAttrFmt[format & 7][attr == GX_VA_NBT ? GX_VA_NRM : attr % GX_VA_MAX_ATTR];
    *count = static_cast<GXCompCnt>(f.count);
    *type = static_cast<GXCompType>(f.type);
    *frac = f.frac;
}

void GXSetArray(GXAttr attr, const void* base, u8 stride)
{
    fifoAdvance(12);
    const GXAttr target = attr == GX_VA_NBT ? GX_VA_NRM : attr;
    if (target < GX_VA_MAX_ATTR) {
        // Just the address is kept. The array is read when a draw uses it, so it must stay valid
        // until then.
        gState.arrays[target] = {static_cast<const u8*>(base), stride};
    }
}

void GXBegin(GXPrimitive type, GXVtxFmt format, u16 vertexCount)
{
    fifoAdvance(3);
    sStaging.active = vertexCount > 0;
    sStaging.primitive = static_cast<u8>(type);
    sStaging.format = static_cast<u8>(format & 7);
    sStaging.expected = vertexCount;
    // Fixed here from the current descriptor and format. Both must stay unchanged until the last
    // vertex is written, because drawVertexData works the layout out again.
    sStaging.vertexBytes = vertexSize(sStaging.format);
    sStaging.bytes.clear();
    if (!gRasterizing) {
        // stage drops the data in this mode, so drawVertexData will not be reached to count the
        // primitive.
        ++gCounters.primitives;
        return;
    }
    if (sStaging.vertexBytes == 0) {
        // A vertex without bytes would leave nothing to write that could complete the primitive.
        sStaging.active = false;
    }
}

void GXEnd()
{
    // stage clears active when a primitive is complete, so finding it set means the bytes written
    // never matched the expected size.
    if (sStaging.active && gRasterizing) {
        OSReport("GX: a primitive of %u vertices ended after %u bytes of vertex data\n", sStaging.expected,
                 static_cast<u32>(sStaging.bytes.size()));
    }
    sStaging.active = false;
}

void GXCallDisplayList(const void* list, u32 bytes)
{
    // The call command carries the list's address as a host pointer.
    fifoAdvance(1 + sizeof(void*) + 4);
    // The call is counted, and the FIFO moved, even when the list is not run.
    ++gCounters.displayListCalls;
    if (gRasterizing && list != nullptr) {
        executeDisplayList(static_cast<const u8*>(list), bytes, 0);
    }
}

void GXSetLineWidth(u8 width, GXTexOffset texOffsets)
{
    fifoAdvance(5);
    gState.lineWidth = width;
    gState.lineTexOffset = static_cast<u8>(texOffsets);
}

void GXSetPointSize(u8 size, GXTexOffset texOffsets)
{
    fifoAdvance(5);
    gState.pointSize = size;
    gState.pointTexOffset = static_cast<u8>(texOffsets);
}

void GXMatrixIndex1u8(u8 index)
{
    stage8(index);
}

// The writers from here on append raw bytes without checking them against the descriptor. Calls
// must follow the attribute order and types that decodeVertex will assume.
void GXPosition3f32(f32 x, f32 y, f32 z)
{
    const f32 v[3] = {x, y, z};
    stageFloats(v, 3);
}

void GXPosition3u16(u16 x, u16 y, u16 z)
{
    stage16(x);
    stage16(y);
    stage16(z);
}

void GXPosition3s16(s16 x, s16 y, s16 z)
{
    // The casts keep the bit pattern: -1 travels as 0xFFFF, and the type in the vertex format
    // decides whether it is read as signed.
    GXPosition3u16(static_cast<u16>(x), static_cast<u16>(y), static_cast<u16>(z));
}

void GXPosition3u8(u8 x, u8 y, u8 z)
{
    const u8 v[3] = {x, y, z};
    stage(v, 3);
}

void GXPosition3s8(s8 x, s8 y, s8 z)
{
    GXPosition3u8(static_cast<u8>(x), static_cast<u8>(y), static_cast<u8>(z));
}

void GXPosition2f32(f32 x, f32 y)
{
    const f32 v[2] = {x, y};
    stageFloats(v, 2);
}

void GXPosition2s16(s16 x, s16 y)
{
    stage16(static_cast<u16>(x));
    stage16(static_cast<u16>(y));
}

void GXPosition1x16(u16 index)
{
    stage16(index);
}

void GXPosition1x8(u8 index)
{
    stage8(index);
}

void GXNormal3f32(f32 x, f32 y, f32 z)
{
    // The stream holds bytes without labels, so a normal is written just like a position of the
    // same type.
    GXPosition3f32(x, y, z);
}

void GXNormal3s16(s16 x, s16 y, s16 z)
{
    GXPosition3s16(x, y, z);
}

void GXNormal3s8(s8 x, s8 y, s8 z)
{
    GXPosition3s8(x, y, z);
}

void GXNormal1x16(u16 index)
{
    stage16(index);
}

void GXNormal1x8(u8 index)
{
    stage8(index);
}

void GXColor4u8(u8 r, u8 g, u8 b, u8 a)
{
    const u8 v[4] = {r, g, b, a};
    stage(v, 4);
}

void GXColor3u8(u8 r, u8 g, u8 b)
{
    const u8 v[3] = {r, g, b};
    stage(v, 3);
}

void GXColor1u32(u32 rgba)
{
    // Red is the top byte: 0x11223344 is sent as 11 22 33 44.
    GXColor4u8(static_cast<u8>(rgba >> 24), static_cast<u8>(rgba >> 16), static_cast<u8>(rgba >> 8),
               static_cast<u8>(rgba));
}

void GXColor1u16(u16 color)
{
    // One packed 16-bit colour; the format's type decides whether it is read as GX_RGB565 or
    // GX_RGBA4.
    stage16(color);
}

void GXColor1x16(u16 index)
{
    stage16(index);
}

void GXColor1x8(u8 index)
{
    stage8(index);
}

void GXTexCoord2f32(f32 s, f32 t)
{
    GXPosition2f32(s, t);
}

void GXTexCoord2s16(s16 s, s16 t)
{
    GXPosition2s16(s, t);
}

void GXTexCoord2u16(u16 s, u16 t)
{
    stage16(s);
    stage16(t);
}

void GXTexCoord2s8(s8 s, s8 t)
{
    GXTexCoord2u8(static_cast<u8>(s), static_cast<u8>(t));
}

void GXTexCoord2u8(u8 s, u8 t)
{
    const u8 v[2] = {s, t};
    stage(v, 2);
}

void GXTexCoord1f32(f32 s)
{
    stageFloats(&s, 1);
}

void GXTexCoord1x16(u16 index)
{
    stage16(index);
}

void GXTexCoord1x8(u8 index)
{
    stage8(index);
}

// Lights.

void GXInitLightColor(GXLightObj* light, GXColor color)
{
    // The setters in this group change the caller's object alone; lighting reads the lights in
    // gState.
    light->color = color;
}

void GXInitLightPos(GXLightObj* light, f32 x, f32 y, f32 z)
{
    // In eye space, since lightFactor subtracts the transformed vertex position from it.
    light->position[0] = x;
    light->position[1] = y;
    light->position[2] = z;
}

void GXInitLightDir(GXLightObj* light, f32 nx, f32 ny, f32 nz)
{
    light->direction[0] = nx;
    light->direction[1] = ny;
    light->direction[2] = nz;
}

void GXInitSpecularDir(GXLightObj* light, f32 nx, f32 ny, f32 nz)
{
    // A light at infinity against the direction, and the half-angle between it and the eye's axis.
    constexpr f32 kFarAway = 1.0e18f;
    // So far away that the vertex position no longer matters and toLight is -n throughout. For a
    // unit vector the squared length is about 1e36, still within a float's range.
    light->position[0] = -nx * kFarAway;
    light->position[1] = -ny * kFarAway;
    light->position[2] = -nz * kFarAway;
    // The direction to the light plus the eye's axis, (0, 0, 1). For n = (0, 0, -1) this is (0, 0,
    // 2), stored as (0, 0, 1).
    f32 half[3] = {-nx, -ny, -nz + 1.0f};
    const f32 length = std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]);
    for (int i = 0; i < 3; ++i) {
        // Light travelling along (0, 0, 1) makes the two cancel; the stored direction is then
        // zero.
        light->direction[i] = length > 0.0f ? half[i] / length : 0.0f;
    }
}

void GXInitLightAttn(GXLightObj* light, f32 a0, f32 a1, f32 a2, f32 k0, f32 k1, f32 k2)
{
    GXInitLightAttnA(light, a0, a1, a2);
    GXInitLightAttnK(light, k0, k1, k2);
}

void GXInitLightAttnA(GXLightObj* light, f32 a0, f32 a1, f32 a2)
{
    light->a[0] = a0;
    light->a[1] = a1;
    light->a[2] = a2;
}

void GXInitLightAttnK(GXLightObj* light, f32 k0, f32 k1, f32 k2)
{
    light->k[0] = k0;
    light->k[1] = k1;
    light->k[2] = k2;
}

// Turns a cone of cutoff degrees into the quadratic in the cosine that lightFactor evaluates. Sets
// the a terms and leaves the distance terms alone.
void GXInitLightSpot(GXLightObj* light, f32 cutoff, GXSpotFn spot)
{
    if (cutoff <= 0.0f || cutoff > 90.0f) {
        // Off means a constant 1. A cutoff of 0 would also make 1 - cr zero, by which most shapes
        // divide.
        spot = GX_SP_OFF;
    }
    // In the examples below the cutoff is 60 degrees, so cr = 0.5 and d = 0.25.
    const f32 cr = std::cos(cutoff * 3.14159265f / 180.0f);
    const f32 d = (1.0f - cr) * (1.0f - cr);
    f32 a0 = 1.0f;
    f32 a1 = 0.0f;
    f32 a2 = 0.0f;
    switch (spot) {
    case GX_SP_FLAT:
        // A steep line through zero at the cone's edge: 1000 * (cosine - cr). Cosine 0.6 already
        // gives 100, which the clamp in lightComponents cuts to full brightness.
        a0 = -1000.0f * cr;
        a1 = 1000.0f;
        break;
    case GX_SP_COS:
        // Linear from 0 at the edge to 1 at the centre: a0 = -1 and a1 = 2, so cosine 0.75 gives
        // 0.5.
        a0 = -cr / (1.0f - cr);
        a1 = 1.0f / (1.0f - cr);
        break;
    case GX_SP_COS2:
        // The linear shape times the cosine, so it fades sooner: cosine 0.75 gives 0.375.
        a0 = 0.0f;
        a1 = -cr / (1.0f - cr);
        a2 = 1.0f / (1.0f - cr);
        break;
    case GX_SP_SHARP:
        // Equals 1 - (1 - cosine)^2 / d, which stays bright longer: the terms are -3, 8 and -4,
        // and cosine 0.75 gives 0.75.
        a0 = cr * (cr - 2.0f) / d;
        a1 = 2.0f / d;
        a2 = -1.0f / d;
        break;
    case GX_SP_RING1:
        // Zero at both centre and edge with the peak halfway in cosine: -8, 24 and -16 give 1 at
        // cosine 0.75.
        a0 = -4.0f * cr / d;
        a1 = 4.0f * (1.0f + cr) / d;
        a2 = -4.0f / d;
        break;
    case GX_SP_RING2:
        // Equals 1 - 2 * (cosine - cr)^2 / d, brightest at the edge: 1 at cosine 0.5 and 0.5 at
        // 0.75. The centre comes out as -1, which lightFactor clamps to 0.
        a0 = 1.0f - 2.0f * cr * cr / d;
        a1 = 4.0f * cr / d;
        a2 = -2.0f / d;
        break;
    default:
        break;
    }
    GXInitLightAttnA(light, a0, a1, a2);
}

// Chooses the distance terms so that the light's strength falls to referenceBrightness at
// referenceDistance. The a terms are left alone.
void GXInitLightDistAttn(GXLightObj* light, f32 referenceDistance, f32 referenceBrightness, GXDistAttnFn fn)
{
    if (referenceDistance < 0.0f || referenceBrightness <= 0.0f || referenceBrightness >= 1.0f) {
        // A brightness of 1 or more needs no falloff and one of 0 or less cannot be reached, so
        // both give a constant 1.
        fn = GX_DA_OFF;
    }
    const f32 rd = referenceDistance;
    const f32 rb = referenceBrightness;
    f32 k0 = 1.0f;
    f32 k1 = 0.0f;
    f32 k2 = 0.0f;
    switch (fn) {
    case GX_DA_GENTLE:
        // Linear falloff: for distance 100 and brightness 0.5, k1 is 0.01, the divisor at 100 is 1
        // + 1 = 2, and the light is halved there.
        k1 = (1.0f - rb) / (rb * rd);
        break;
    case GX_DA_MEDIUM:
        // The same drop split evenly between the linear and the squared term: 1 + 0.5 + 0.5 = 2 in
        // that example.
        k1 = 0.5f * (1.0f - rb) / (rb * rd);
        k2 = 0.5f * (1.0f - rb) / (rb * rd * rd);
        break;
    case GX_DA_STEEP:
        // The squared term alone: k2 is 0.0001, again giving 2 at distance 100 but less loss
        // nearer the light and more beyond.
        k2 = (1.0f - rb) / (rb * rd * rd);
        break;
    default:
        break;
    }
    GXInitLightAttnK(light, k0, k1, k2);
}

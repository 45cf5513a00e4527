// What the graphics library's own files share: the state, the frame buffer, the FIFO bookkeeping
// and the stages of the software pipeline (vertices -> clip space -> pixels).
#pragma once

#include "sdk/gx/gx_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sdk::gx {

// Working memory of the stand-in itself comes from the host's C heap: the console's arenas hold only
// what the program allocates. Plain data only.
template <typename T>
class HostArray {
public:
    HostArray() = default;
    HostArray(const HostArray&) = delete;
    HostArray& operator=(const HostArray&) = delete;
    ~HostArray() { free(mData); }

    T* data() { return mData; }
    const T* data() const { return mData; }
    size_t size() const { return mSize; }
    T& operator[](size_t i) { return mData[i]; }
    const T& operator[](size_t i) const { return mData[i]; }
    void clear() { mSize = 0; }
    void resize(size_t count)
    {
        reserve(count);
        mSize = count;
    }
    void append(const T* values, size_t count)
    {
        reserve(mSize + count);
        memcpy(mData + mSize, values, count * sizeof(T));
        mSize += count;
    }

private:
    void reserve(size_t count)
    {
        if (count <= mCapacity) {
            return;
        }
        size_t capacity = mCapacity < 64 ? 64 : mCapacity * 2;
        capacity = capacity < count ? count : capacity;
        T* grown = static_cast<T*>(realloc(mData, capacity * sizeof(T)));
        if (grown == nullptr) {
            fprintf(stderr, "GX stand-in: the host is out of memory\n");
            abort();
        }
        mData = grown;
        mCapacity = capacity;
    }

    T* mData = nullptr;
    size_t mSize = 0;
    size_t mCapacity = 0;
};

extern State gState;
extern bool gRasterizing;
extern Counters gCounters;
// Colour as bytes r, g, b, a (packed r | g << 8 | b << 16 | a << 24); depth 24 bits.
extern u32 gEfbColor[kEfbHeight * kEfbWidth];
extern u32 gEfbDepth[kEfbHeight * kEfbWidth];

inline u32 packColor(u32 r, u32 g, u32 b, u32 a)
{
    return r | (g << 8) | (b << 16) | (a << 24);
}

inline u16 readBE16(const u8* p)
{
    return static_cast<u16>((p[0] << 8) | p[1]);
}

inline u32 readBE32(const u8* p)
{
    return (static_cast<u32>(p[0]) << 24) | (static_cast<u32>(p[1]) << 16) | (static_cast<u32>(p[2]) << 8) | p[3];
}

inline f32 readBEFloat(const u8* p)
{
    const u32 bits = readBE32(p);
    f32 value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

inline void writeBE16(u8* p, u16 value)
{
    p[0] = static_cast<u8>(value >> 8);
    p[1] = static_cast<u8>(value);
}

// The processor consumed `bytes` of commands: the FIFO's write (and read) pointer moves on.
void fifoAdvance(u32 bytes);
// Runs the breakpoint, draw-sync and draw-done callbacks that are due.
void deliverCallbacks();
// Forgets pending tokens and the FIFO position.
void resetFifo();

// Default state as GXInit leaves it.
void setDefaultState();

// A vertex after transform and lighting: clip-space position, the two colour channels (0-255) and
// the generated texture coordinates (s, t, q).
struct ClipVertex {
    f32 clip[4];
    f32 color[2][4];
    f32 tex[GX_MAX_TEXCOORD][3];
};

// What the current state needs of each vertex; worked out once per primitive.
struct VertexNeeds {
    bool channel[2];
    u8 texCoordMask;
};
VertexNeeds vertexNeeds();

// Vertex data in the FIFO's byte order (big-endian), as written between GXBegin and GXEnd or held in
// a display list; decoded with the current descriptor and the given format, then drawn.
u32 vertexSize(u8 format);
void drawVertexData(u8 primitive, u8 format, u32 count, const u8* data);

// Runs a job over [0, count) in chunks on the rasteriser's helper threads and the calling thread, and
// returns when it is done; false, with nothing run, when there are no helpers.
bool runOnRasterThreads(int count, void (*job)(int first, int last));

// Rasterisation of assembled primitives (near-plane clipping, culling, scissor). Triangles may wait
// to be filled until endPrimitives.
void beginPrimitives();
void endPrimitives();
// Fills every triangle that waits. Whatever reads or writes the frame buffer, or frees decoded texels,
// calls it first.
void finishDraws();
// The draw's vertices are projected once each, as they are transformed (on any thread): count them
// first, then project each; the triangles are then given by their vertices' places in the draw.
void prepareProjection(u32 count);
void projectVertex(const ClipVertex& vertex, u32 index);
// The same for a run of the draw's vertices, several at a time where the machine allows.
void projectVertices(const ClipVertex* vertices, u32 first, u32 last);
void rasterTriangle(const ClipVertex* vertices, u32 a, u32 b, u32 c);
void rasterLine(const ClipVertex& a, const ClipVertex& b);
void rasterPoint(const ClipVertex& a);

// Textures decoded for sampling: texels packed as the frame buffer's colour, followed by one more
// (zero) so that the last texel and the one after it can be read together.
struct DecodedTexture {
    const u32* texels;
    int width;
    int height;
    u8 wrapS;
    u8 wrapT;
    bool linear;
    // Every texel is the same.
    bool uniform;
};
// The texture loaded into a map, decoded (null when the map holds none).
const DecodedTexture* textureForMap(int map);
// The state is reset: decoded copies are dropped.
void invalidateDecodedTextures();
// Texture memory may have changed: a decoded copy is used again only if its texture's bytes are the same.
void recheckDecodedTextures();
// Drops decoded copies when they have grown past their budget (between primitives only).
void trimDecodedTextures();
// Tile sizes of a texel format, in texels, and bytes per tile.
void tileShape(u32 format, int& tileWidth, int& tileHeight, int& tileBytes);

}  // namespace sdk::gx

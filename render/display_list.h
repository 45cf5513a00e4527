// The per-frame render list: nodes of things to draw, each over a box with a callback and user data
// kept in a frame arena, placed through a small stack of instance transforms. Views, culling, scenes
// and lights join it as the renderer grows; a node survives until the next reset.
#pragma once

#include "foundation/math/bounding_box.h"
#include "foundation/math/matrix.h"
#include "foundation/math/vector.h"
#include "foundation/math/xform.h"
#include "sdk/types.h"

class CDisplayList;
class CDisplayListNode;

// The argument of every node callback.
struct SDisplayListCallbackInfo {
    s32 renderPass;
    CDisplayListNode* node;
    CDisplayList* displayList;
};

typedef void (*DisplayListCallback)(SDisplayListCallbackInfo* info);

// Debug primitives: a record that begins with its kind's type number, copied into the frame arena as
// its node's user data. Only the solid box exists so far.
struct CDisplayListPrim3D {
    static constexpr s32 kTypeBoxSolid3D = 12;

    s32 type;
};

struct CDisplayListPrim_BoxSolid3D : CDisplayListPrim3D {
    // Everything but the type: an empty white box at the origin, unlit.
    void setDefaults();

    CVector minimum;
    CVector maximum;
    u32 colour;
    CVector position;
    CMatrix orientation;
    u8 unlit;
    s32 polyFlag;
};

class CDisplayListNode {
public:
    // Node flag bits.
    static constexpr s32 kFlagOpaque = 0x1;
    static constexpr s32 kFlagTransparent = 0x2;
    static constexpr s32 kFlagShadowCaster = 0x4;
    static constexpr s32 kFlagWorldSpace = 0x8;
    static constexpr s32 kFlagCheapShadowCaster = 0x800;
    // Drawn blended with the node's alpha.
    static constexpr s32 kFlagAlpha = 0x4000;
    // Custom ambient components lie within plus and minus this.
    static constexpr float kMaxCustomAmbientValue = 2.0f;
    // The bits that make a node worth keeping.
    static constexpr s32 kKeepMask = 0x807;

    // Translation and rotation of the instance transform when the node was added.
    CVector origin;
    CMatrix orientation;
    // World-space centre of the box, and its half size in the instance's own axes.
    CVector centre;
    CVector halfExtents;
    float radius;
    s32 flags;
    float sortBias;
    bool neverCull;
    s32 partTag;
    s32 room;
    DisplayListCallback callback;
    void* owner;
    // The node's copy of the caller's data in the arena, or the caller's own pointer.
    void* userData;
    s32 reservedInt;
    float alpha;
};

class CDisplayList {
public:
    static constexpr int kMaxNodes = 2048;
    static constexpr int kArenaBytes = 524288;
    static constexpr int kInstanceStackSize = 4;

    CDisplayList();
    ~CDisplayList();

    // Starts a new frame: no nodes, an empty arena, the identity alone on the instance stack.
    void reset();
    // The next size bytes of the frame arena, rounded up to a multiple of 8; fatal when it is full.
    void* allocUserData(int size);
    // The flags that survive the visibility tests; no node is made when none of kKeepMask is left.
    s32 checkBox(const CBoundingBox3D& box, s32 nodeFlags) const;
    CDisplayListNode* addNode(const CBoundingBox3D& box, DisplayListCallback callback, s32 nodeFlags, int size,
                              void* data);
    // Null only when the frame's nodes are used up. Data of a positive size is copied to the arena;
    // otherwise the node keeps the caller's pointer.
    CDisplayListNode* addNodeNoTrivialReject(const CBoundingBox3D& box, DisplayListCallback callback, s32 nodeFlags,
                                             int size, void* data);

    // A node for a debug primitive; null for a kind the list does not draw or a box it culls.
    CDisplayListNode* addPrim3D(const CDisplayListPrim3D& primitive);

    // Pushes a transform given in the frame of the current top. Callers pop what they pushed by
    // decrementing instanceDepth.
    void instance(const CXForm& transform);
    const CXForm& getInstanceTop() const { return instanceStack[instanceDepth]; }

    int getNodeCount() const { return nodeCount; }
    CDisplayListNode* getNode(int index) const { return &nodes[index]; }

    s32 instanceDepth;

private:
    CDisplayList(const CDisplayList&) = delete;
    CDisplayList& operator=(const CDisplayList&) = delete;

    s32 nodeCount;
    CDisplayListNode* nodes;
    CXForm instanceStack[kInstanceStackSize];
    s32 arenaUsed;
    u8* arena;
};

/*
 * Holds a room's collision triangles in a tree of boxes, loads that tree from a binary stream, and
 * draws it for debugging. loadBinary puts all nodes, leaves, vertices and faces of one tree into a
 * single block owned by the tree, so free releases them together. A separate set tree of
 * individually allocated nodes can link room trees in below it, and is torn down before a room
 * tree it refers to. A shared cache remembers, for each geom, a box and the leaves recorded for
 * it. Drawing walks the visible leaves, through a display list callback or by a direct call to
 * render.
 */
#include "collision/bounding_volume_tree.h"

#include "collision/collision_part.h"
#include "collision/collision_tri.h"
#include "foundation/core/fatal.h"
#include "foundation/math/byte_order.h"
#include "foundation/math/math_utils.h"
#include "physics/geom.h"
#include "physics/geom_container.h"
#include "render/display_list.h"
#include "render/mini3d.h"

#include <cstring>
#include <initializer_list>
#include <new>

// One cache for all trees. A geom holds its slot's index in levelCacheSlot, -1 meaning none, and
// the slot points back through owner; the two are changed together when a slot changes hands.
SGeomCache CBoundingVolumeNode::geomCache;
// The set tree's top node, null while no set tree exists; each room tree has a root of its own.
CBoundingVolumeNode* CBoundingVolumeNode::root = nullptr;
s32 CBoundingVolumeNode::leafCount = 0;
s32 CBoundingVolumeNode::maxDepth = 0;
dxGeom* CBoundingVolumeNode::geom = nullptr;
// A marker, not a real room: it must not be dereferenced, so the walk below asks isSetNode before
// it takes a node's room.
CRoom* const CBoundingVolumeNode::kSetNodeRoom = reinterpret_cast<CRoom*>(1);
const CCollisionPart* (*CBoundingVolumeTree::roomCollisionPart)(const CRoom* room, int index) = nullptr;
bool (*CBoundingVolumeTree::breakerEnabled)(int breakerIndex) = nullptr;

// Clearing the owners is enough to empty the cache: update rewrites a slot's box and leaves
// whenever it records something there.
void SGeomCache::reset()
{
    nextSlot = 0;
    for (SGeomData& slot : slots) {
        slot.owner = nullptr;
    }
}

// Records the leaves for a geom and its box, reusing the geom's slot or taking the next one in
// rotation. The leaf pointers are copied but not the leaves, so an entry is good only while the
// tree they belong to lives.
void SGeomCache::update(dxGeom* geom, const CBoundingBox3D& box, CBoundingVolumeNode* const* leaves, int n)
{
    // Too many leaves to store: the geom gives up its slot instead of keeping a cut-off list that
    // would look complete.
    if (n > kMaxLeaves) {
        if (geom->levelCacheSlot != -1) {
            slots[geom->levelCacheSlot].owner = nullptr;
        }
        geom->levelCacheSlot = -1;
        return;
    }
    if (geom->levelCacheSlot == -1) {
        const int index = nextSlot;
        // Slots are handed out round robin, wrapping to 0 after the last, whether or not the next
        // one is in use.
        nextSlot = (nextSlot + 1) % kSlotCount;
        SGeomData& taken = slots[index];
        if (taken.owner != nullptr) {
            // The evicted geom must lose its index, or it would go on to overwrite a slot that now
            // belongs to another.
            taken.owner->levelCacheSlot = -1;
        }
        geom->levelCacheSlot = index;
    }
    SGeomData& slot = slots[geom->levelCacheSlot];
    slot.owner = geom;
    slot.box = box;
    slot.leafCount = n;
    for (int i = 0; i < n; ++i) {
        slot.leaves[i] = leaves[i];
    }
}

// Clears the slot's pointer back to the geom, so a later eviction does not write through it into a
// geom that is gone. The geom's own levelCacheSlot is left as it was.
void CBoundingVolumeNode::releaseGeom(dxGeom* geom)
{
    if (geom->levelCacheSlot != -1) {
        geomCache.slots[geom->levelCacheSlot].owner = nullptr;
    }
}

void CBoundingVolumeNode::resetGeomCache()
{
    geomCache.reset();
}

// ---------------------------------------------------------------------------------------------
// Faces

void CBoundingVolumeLeaf::getTri(int face, SCollisionTri& tri) const
{
    const CVector a = vertices[getVertexIndex(face, 0)];
    const CVector b = vertices[getVertexIndex(face, 1)];
    const CVector c = vertices[getVertexIndex(face, 2)];
    tri.setVertex(0, a);
    tri.setVertex(1, b);
    tri.setVertex(2, c);
    // A face too thin for its cross product to be more than rounding noise gets no normal, which no
    // test accepts: normalised, the noise pointed anywhere, and shapes were pushed along it.
    tri.computeNormal();
    // The shift binds tighter than the mask: the flag bits are brought down first, then cut out.
    tri.flags = faces[face] >> kFaceFlagShift & kFaceFlagMask;
}

// ---------------------------------------------------------------------------------------------
// Loading

// The block is laid out in reading order. The file's size counts the loaded form of a 32-bit
// console; this host's pointers are wider, so the block is larger, but every placement is checked
// against the file's count as it is made, so a lying count stops the load before anything is written.
struct CBoundingVolumeTree::SPlacement {
    // Host bytes for size counted bytes: a leaf with its node is the worst case (52 counted, at most
    // 86 here with the padding before its pair of nodes and its header).
    static size_t capacityFor(s32 size) { return static_cast<size_t>(size) + static_cast<size_t>(size) * 2 / 3 + 16; }

    // Hands out the next piece of the block and advances both tallies: counted in the file's
    // bytes, used in this host's. Pieces are never given back singly.
    void* take(s32 countedBytes, size_t hostBytes, size_t alignment)
    {
        // Rounds up to the alignment, which must be a power of two: with used at 13 and an
        // alignment of 8, 20 & ~7 gives 16.
        const size_t start = (used + alignment - 1) & ~(alignment - 1);
        // Compared with what is left, not as a sum, so a large count cannot overflow; counted
        // never passes size, so the difference is not negative.
        if (countedBytes > size - counted || start + hostBytes > capacity) {
            GTFO("CBoundingVolumeTree::loadBinary - Memory mismatch");
        }
        counted += countedBytes;
        used = start + hostBytes;
        return block + start;
    }

    u8* block;
    size_t used;
    size_t capacity;
    s32 counted;
    s32 size;
    CRoom* room;
};

namespace {

// Reads one value through readBinary and stops the load when the stream runs out, so callers need
// not test each read.
void readOrStop(CInStream& in, auto* value)
{
    if (!readBinary(in, value)) {
        GTFO("CBoundingVolumeTree::loadBinary - Unexpected end of data");
    }
}

// Nodes are placed in raw block memory that no constructor has run on, so the links must be nulled
// by hand before anything follows them.
void clearNode(CBoundingVolumeNode& node)
{
    node.child0 = nullptr;
    node.child1 = nullptr;
    node.room = nullptr;
    node.parent = nullptr;
}

// Deletes set nodes from the bottom up and stops at the first node of a room tree, whose memory
// belongs to that tree's block and must not be deleted singly.
void freeSetNodes(CBoundingVolumeNode* node)
{
    for (CBoundingVolumeNode* child : {node->child0, node->child1}) {
        if (child == nullptr) {
            continue;
        }
        if (child->isSetNode()) {
            freeSetNodes(child);
        } else {
            // A room tree that outlives the set tree must not think it is still linked in.
            child->parent = nullptr;
        }
    }
    delete node;
}

}  // namespace

// Does nothing without a set tree. Clearing root makes a second call harmless, as when several
// linked room trees are freed in turn.
void CBoundingVolumeNode::freeSetBVT()
{
    if (root != nullptr) {
        freeSetNodes(root);
        root = nullptr;
    }
}

CBoundingVolumeTree::~CBoundingVolumeTree()
{
    free();
}

void CBoundingVolumeTree::free()
{
    // The set tree links this tree in; it must not outlive it.
    if (root != nullptr && root->parent != nullptr && root->parent->isSetNode()) {
        CBoundingVolumeNode::freeSetBVT();
    }
    // A later tree may be placed where this one was: cached triangle lists keyed by its leaves'
    // addresses must not be taken for the new leaves'.
    if (root != nullptr) {
        invalidateCollisionCache();
    }
    delete[] block;
    block = nullptr;
    root = nullptr;
}

// Replaces any tree already held. The stream gives a version, a counted size and then the nodes in
// depth-first order. A size of zero is a valid empty tree and leaves root null, which free, render
// and addToDisplayList accept.
void CBoundingVolumeTree::loadBinary(CInStream& in, CRoom* room)
{
    free();
    s32 version = 0;
    readOrStop(in, &version);
    if (version != kVersion) {
        GTFO("CBoundingVolumeTree::loadBinary - Version mismatch");
    }
    s32 size = 0;
    readOrStop(in, &size);
    if (size == 0) {
        return;
    }
    // Even the smallest tree has a root. Negative sizes stop here too, before the size is turned
    // into an allocation.
    if (size < kNodeBytes) {
        GTFO("CBoundingVolumeTree::loadBinary - Memory mismatch");
    }
    SPlacement place = {};
    place.size = size;
    place.capacity = SPlacement::capacityFor(size);
    block = new (std::nothrow) u8[place.capacity];
    if (block == nullptr) {
        GTFO("CBoundingVolumeTree::loadBinary - Out of memory");
    }
    place.block = block;
    place.room = room;
    // The root is placed before the recursion, which receives each node already placed and cleared
    // and fills it in.
    root = static_cast<CBoundingVolumeNode*>(place.take(kNodeBytes, sizeof(CBoundingVolumeNode), alignof(CBoundingVolumeNode)));
    clearNode(*root);
    loadBinaryRecursive(root, place, in, 0);
    // take refuses to go over the count; this catches the other case, a file that claims more than
    // its nodes used.
    if (place.counted != size) {
        GTFO("CBoundingVolumeTree::loadBinary - Memory mismatch");
    }
}

// Fills one node from the stream: its box, then either a pair of children or a leaf. Each child's
// whole subtree is read before its sibling's, so the order of the two calls is part of the file
// format.
void CBoundingVolumeTree::loadBinaryRecursive(CBoundingVolumeNode* node, SPlacement& place, CInStream& in, int depth)
{
    // The root is depth 0, so kMaxDepth levels pass and the next stops the load. This bounds the
    // recursion here and in later walks of the tree.
    if (depth >= kMaxDepth) {
        GTFO("CBoundingVolumeTree::loadBinary - Tree deeper than %d levels", kMaxDepth);
    }
    // Every node of a room's tree names the room, so walks started anywhere below know its parts.
    node->room = place.room;
    readOrStop(in, &node->box.min);
    readOrStop(in, &node->box.max);
    if (!node->box.min.isOk() || !node->box.max.isOk()) {
        GTFO("CBoundingVolumeTree::loadBinary - A node's box is not made of finite numbers");
    }
    s32 hasChildren = 0;
    readOrStop(in, &hasChildren);
    if (hasChildren != 0) {
        // Both children are taken as one piece, so they lie side by side, and both are cleared
        // before the first is descended into.
        CBoundingVolumeNode* const children = static_cast<CBoundingVolumeNode*>(
            place.take(2 * kNodeBytes, 2 * sizeof(CBoundingVolumeNode), alignof(CBoundingVolumeNode)));
        clearNode(children[0]);
        clearNode(children[1]);
        node->child0 = &children[0];
        node->child1 = &children[1];
        loadBinaryRecursive(&children[0], place, in, depth + 1);
        loadBinaryRecursive(&children[1], place, in, depth + 1);
        // Only children get a parent here; the root's stays null from clearNode until a set tree
        // links it in.
        children[0].parent = node;
        children[1].parent = node;
        return;
    }
    CBoundingVolumeLeaf* const leaf =
        static_cast<CBoundingVolumeLeaf*>(place.take(kLeafBytes, sizeof(CBoundingVolumeLeaf), alignof(CBoundingVolumeLeaf)));
    readOrStop(in, &leaf->vertexCount);
    readOrStop(in, &leaf->faceCount);
    const int vertexCount = leaf->vertexCount;
    // Checked before either count is used to size an array. The drawing code's fixed arrays also
    // rely on kMaxFaces.
    const int faceCount = leaf->faceCount;
    // The face word has five bits per vertex index, and the triangle-list cache holds 16 faces.
    if (vertexCount < 0 || vertexCount > CBoundingVolumeLeaf::kMaxVertices || faceCount < 0 ||
        faceCount > CBoundingVolumeLeaf::kMaxFaces) {
        GTFO("CBoundingVolumeTree::loadBinary - A leaf of %d vertices and %d faces is outside the format", vertexCount,
             faceCount);
    }
    leaf->vertices = static_cast<CVector*>(
        place.take(vertexCount * kVertexBytes, static_cast<size_t>(vertexCount) * sizeof(CVector), alignof(CVector)));
    for (int i = 0; i < vertexCount; ++i) {
        readOrStop(in, &leaf->vertices[i]);
        // Every collision test against the face would meet the number.
        if (!leaf->vertices[i].isOk()) {
            GTFO("CBoundingVolumeTree::loadBinary - Vertex %d of a leaf is not made of finite numbers", i);
        }
    }
    leaf->faces = static_cast<u32*>(place.take(faceCount * kFaceBytes, static_cast<size_t>(faceCount) * sizeof(u32), alignof(u32)));
    for (int i = 0; i < faceCount; ++i) {
        readOrStop(in, &leaf->faces[i]);
        for (int corner = 0; corner < 3; ++corner) {
            // In a leaf without vertices any face fails this test, as even index 0 is not below a
            // count of 0.
            if (leaf->getVertexIndex(i, corner) >= vertexCount) {
                GTFO("CBoundingVolumeTree::loadBinary - Face %d names vertex %d of a leaf of %d", i,
                     leaf->getVertexIndex(i, corner), vertexCount);
            }
        }
    }
    node->child0 = nullptr;
    node->leaf = leaf;
}

// ---------------------------------------------------------------------------------------------
// Debug view

namespace {

// Parts with this flag are drawn at half alpha, and are the only ones drawn in draw mode 2.
constexpr u32 kSeeThroughPartFlag = 0x4000;
// Even on purpose: each segment takes two vertices, so a full batch never splits one.
constexpr int kMaxLineVertices = 254;
constexpr float kEdgeTowardEye = 0.005f;
constexpr float kCornerMarkLength = 0.1f;

// The renderer's lights and ambient as they were, put back when the drawing ends.
class CSaveTreeLights {
public:
    // Saves on construction and restores on destruction, so every way out of the drawing puts the
    // lights back. Directions are copied straight from and to iLightDir, not passed through
    // setLightVector again.
    CSaveTreeLights()
    {
        for (int i = 0; i < CMini3D::kNumLights; ++i) {
            direction[i] = CMini3D::iLightDir[i];
            CMini3D::getLightColor(&red[i], &green[i], &blue[i], i);
        }
        CMini3D::getAmbientLight(&ambient[0], &ambient[1], &ambient[2]);
    }
    ~CSaveTreeLights()
    {
        for (int i = 0; i < CMini3D::kNumLights; ++i) {
            CMini3D::iLightDir[i] = direction[i];
            CMini3D::setLightColor(red[i], green[i], blue[i], i);
        }
        CMini3D::setAmbientLight(ambient[0], ambient[1], ambient[2]);
    }

private:
    CVector direction[CMini3D::kNumLights];
    float red[CMini3D::kNumLights];
    float green[CMini3D::kNumLights];
    float blue[CMini3D::kNumLights];
    float ambient[3];
};

// Two coloured lights from roughly opposite sides plus an ambient term, so faces turned either way
// stay readable. The remaining lights are set to black, or those of the scene would still add to
// the result.
void setTreeLights()
{
    CMini3D::setLightVector(CVector(0.5f, -1.0f, 1.0f), 0);
    CMini3D::setLightColor(0.48f, 0.48f, 0.5f, 0);
    CMini3D::setLightVector(CVector(-1.0f, 0.8f, 0.5f), 1);
    CMini3D::setLightColor(0.52f, 0.52f, 0.5f, 1);
    for (int i = 2; i < CMini3D::kNumLights; ++i) {
        CMini3D::setLightVector(CVector(0.0f, 0.0f, 0.0f), i);
        CMini3D::setLightColor(0.0f, 0.0f, 0.0f, i);
    }
    CMini3D::setAmbientLight(0.4f, 0.4f, 0.4f);
}

// A colour that differs from its neighbours' for each key, opaque.
u32 identityColor(u32 key)
{
    key ^= key >> 16;
    key *= 0x7FEB352Du;
    key ^= key >> 15;
    key *= 0x846CA68Bu;
    key ^= key >> 16;
    return 0xFF000000u | (key & 0xFFFFFF);
}

// The face's colour before lighting. A face without a part counts as flags 0 and ground type 0;
// colour modes not listed give white. Modes 3 and 4 mix in addresses, so their colours can differ
// from run to run.
u32 faceBaseColor(const CBoundingVolumeLeaf& leaf, int face, const CCollisionPart* part,
                  const CBoundingVolumeTree::SRenderOptions& options)
{
    const u32 flags = part != nullptr ? part->flags : 0;
    switch (options.colorMode) {
    case 3:
        return identityColor(static_cast<u32>(reinterpret_cast<uintptr_t>(part)) ^ static_cast<u32>(leaf.getPart(face)));
    case 4:
        // The multiplier sets the keys of a leaf's faces far apart; the leaf's address separates
        // equal face numbers in different leaves.
        return identityColor(static_cast<u32>(reinterpret_cast<uintptr_t>(&leaf)) + static_cast<u32>(face) * 0x9E3779B9u);
    case 5:
        // The XOR turns the sense of all these bits but 0x100000: the others highlight when clear,
        // that one when set. With flags 0, a mask of 0x80 gives the highlight colour and a mask of
        // 0x100000 gives grey.
        return ((flags & 0x504E80u) ^ 0x404E80u) & static_cast<u32>(options.flagMask) ? 0xFFB26666u : 0xFF808080u;
    case 6:
        return getGroundTypeDebugColor(part != nullptr ? part->groundType : 0);
    default:
        return 0xFFFFFFFFu;
    }
}

// Multiplies each colour channel by its light factor and keeps alpha. light runs blue, green, red:
// 0xFFFF8040 with 0.5, 1 and 0.25 becomes 0xFF3F8020. Factors must lie within 0 to 1, as a larger
// product would spill into the next channel.
u32 scaleColor(u32 argb, const float light[4])
{
    const float channels[3] = {light[2], light[1], light[0]};
    u32 out = argb & 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
        const int shift = 16 - 8 * c;
        out |= static_cast<u32>(static_cast<float>(argb >> shift & 0xFF) * channels[c]) << shift;
    }
    return out;
}

// Gathers a leaf's faces into one triangle list with flat colours. The arrays hold kMaxFaces
// triangles, the limit enforced at load. Skipped faces leave no gap, because vertices and indices
// are placed by the count of triangles kept.
void drawLeafFaces(const CBoundingVolumeLeaf& leaf, const CRoom* room, const CBoundingVolumeTree::SRenderOptions& options)
{
    SD3DLVertex vertices[3 * CBoundingVolumeLeaf::kMaxFaces];
    u16 indices[3 * CBoundingVolumeLeaf::kMaxFaces];
    int triangles = 0;
    for (int face = 0; face < leaf.faceCount; ++face) {
        SCollisionTri tri;
        leaf.getTri(face, tri);
        const CCollisionPart* const part = CBoundingVolumeTree::getRoomCollisionPart(room, leaf.getPart(face));
        const u32 alpha = part != nullptr && (part->flags & kSeeThroughPartFlag) != 0 ? 0x80 : 0xFF;
        if (options.drawMode == 2 && alpha != 0x80) {
            continue;
        }
        u32 color = (faceBaseColor(leaf, face, part, options) & 0xFFFFFF) | alpha << 24;
        // A new random colour at each drawing makes a suspicious triangle flicker. It also
        // replaces the alpha, so such a face is opaque even on a see-through part.
        if (tri.isSuspicious()) {
            color = (randomNumber() & 0xFFFFFF) | 0xFF000000u;
        }
        const CVector normal = tri.normal();
        const CVector first = tri.vertex(0);
        const SVertex lit = {first.x, first.y, first.z, normal.x, normal.y, normal.z, 0.0f, 0.0f};
        float light[4];
        // Lit once, at the first corner with the face's normal; all three corners share the
        // result, so the face shows one even shade.
        CMini3D::lightPoint(lit, light);
        color = scaleColor(color, light);
        for (int corner = 0; corner < 3; ++corner) {
            const CVector p = tri.vertex(corner);
            vertices[3 * triangles + corner] = SD3DLVertex{p.x, p.y, p.z, 0, color, 0, 0.5f, 0.5f};
            indices[3 * triangles + corner] = static_cast<u16>(3 * triangles + corner);
        }
        ++triangles;
    }
    if (triangles > 0) {
        CMini3D::polyList(vertices, 3 * triangles, indices, triangles);
    }
}

// Segments gathered into line lists of at most kMaxLineVertices vertices.
class CLineBatch {
public:
    // Sends the last, partly filled batch, so the object must go out of scope while the renderer
    // is still set up for this drawing.
    ~CLineBatch() { flush(); }

    void add(const CVector& a, const CVector& b, u32 color)
    {
        if (count + 2 > kMaxLineVertices) {
            flush();
        }
        vertices[count++] = SD3DLVertex{a.x, a.y, a.z, 0, color, 0, 0.5f, 0.5f};
        vertices[count++] = SD3DLVertex{b.x, b.y, b.z, 0, color, 0, 0.5f, 0.5f};
    }

    void flush()
    {
        if (count > 0) {
            CMini3D::lineList(vertices, count, false);
        }
        count = 0;
    }

private:
    SD3DLVertex vertices[kMaxLineVertices];
    int count = 0;
};

// Draws flagged edges in black and flagged corners as two short white strokes, each a tenth of the
// way along the edges that meet there.
void addLeafEdgeMarks(const CBoundingVolumeLeaf& leaf, const CVector& eye, CLineBatch& lines)
{
    for (int face = 0; face < leaf.faceCount; ++face) {
        SCollisionTri tri;
        leaf.getTri(face, tri);
        if (tri.flags == 0) {
            continue;
        }
        CVector p[3];
        for (int corner = 0; corner < 3; ++corner) {
            p[corner] = tri.vertex(corner);
            // Moves the corner 0.5% of the way to the eye, 0.05 at a distance of 10, so the lines
            // are not lost in the faces they lie on.
            p[corner] += (eye - p[corner]) * kEdgeTowardEye;
        }
        for (int k = 0; k < 3; ++k) {
            const CVector& next = p[(k + 1) % 3];
            const CVector& previous = p[(k + 2) % 3];
            // The shift is done first: edge k runs from corner k to the next, and its flag is
            // kTriEdgeFlag0 moved up by k.
            if ((tri.flags & kTriEdgeFlag0 << k) != 0) {
                lines.add(p[k], next, 0xFF000000u);
            }
            if ((tri.flags & kTriVertexFlag0 << k) != 0) {
                lines.add(p[k], p[k] + (next - p[k]) * kCornerMarkLength, 0xFFFFFFFFu);
                lines.add(p[k], p[k] + (previous - p[k]) * kCornerMarkLength, 0xFFFFFFFFu);
            }
        }
    }
}

// The leaves of the visible part of the tree, child 0 first.
template <typename Visit>
void forEachVisibleLeaf(const CBoundingVolumeNode* node, const CRoom* room, const Visit& visit)
{
    if (!CMini3D::setClippingWithFog(node->box.min, node->box.max)) {
        return;
    }
    // Below the set tree every room's tree names its own room at its root.
    if (node->room != nullptr && !node->isSetNode()) {
        room = node->room;
    }
    if (node->isLeaf()) {
        visit(*node->leaf, room);
        return;
    }
    forEachVisibleLeaf(node->child0, room, visit);
    forEachVisibleLeaf(node->child1, room, visit);
}

}  // namespace

void CBoundingVolumeTree::render(const SRenderOptions& options) const
{
    render(root, options);
}

// Works on a room's tree or on the set tree, and does nothing for null. Faces go first and the
// edge marks follow in a second walk, so the lines are drawn over finished faces.
void CBoundingVolumeTree::render(const CBoundingVolumeNode* treeRoot, const SRenderOptions& options)
{
    if (treeRoot == nullptr) {
        return;
    }
    // Must come before setTreeLights, which overwrites what it saves. Declared first, it is also
    // destroyed last, after the line batch has been flushed.
    const CSaveTreeLights savedLights;
    setTreeLights();
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    CMini3D::setDefaultMaterialStates();
    CMini3D::selectWhiteTexture(0);
    forEachVisibleLeaf(treeRoot, nullptr, [&options](const CBoundingVolumeLeaf& leaf, const CRoom* room) {
        drawLeafFaces(leaf, room, options);
    });
    if (options.edges) {
        const CVector eye(CMini3D::vptr->eye[0], CMini3D::vptr->eye[1], CMini3D::vptr->eye[2]);
        CLineBatch lines;
        forEachVisibleLeaf(treeRoot, nullptr, [&eye, &lines](const CBoundingVolumeLeaf& leaf, const CRoom*) {
            addLeafEdgeMarks(leaf, eye, lines);
        });
    }
}

void CBoundingVolumeTree::treeRenderCallback(SDisplayListCallbackInfo* info)
{
    const CBoundingVolumeNode* treeRoot = nullptr;
    // userData holds the bytes of a node pointer, stored by addToDisplayList; memcpy reads them
    // back whatever their alignment.
    memcpy(&treeRoot, info->node->userData, sizeof treeRoot);
    SRenderOptions options;
    options.drawMode = info->treeDrawMode;
    options.colorMode = info->treeColorMode;
    options.flagMask = options.drawMode;
    options.edges = true;
    render(treeRoot, options);
}

// Queues the tree for later drawing instead of drawing it now. Only the pointer to the root is
// stored, so the tree must not be freed or reloaded until the display list has been drawn.
void CBoundingVolumeTree::addToDisplayList(CDisplayList& displayList) const
{
    if (root == nullptr) {
        return;
    }
    const s32 flags = displayList.checkBox(root->box, CDisplayListNode::kFlagTransparent | CDisplayListNode::kFlagUnlit);
    // checkBox left none of the keep bits set, so the tree is not wanted in this list.
    if ((flags & CDisplayListNode::kKeepMask) == 0) {
        return;
    }
    CBoundingVolumeNode* treeRoot = root;
    // The box was tested just above, so the node is added through the call that does not reject it
    // again.
    displayList.addNodeNoTrivialReject(root->box, treeRenderCallback, flags, sizeof treeRoot, &treeRoot);
}

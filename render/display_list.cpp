#include "render/display_list.h"

#include "foundation/core/fatal.h"
#include "foundation/math/fast_sqrt.h"

#include <cstring>
#include <new>

namespace {

// Node flags of debug primitives: transparent, unlit, marked as debug and cheap-shadow caster; lit
// kinds drop the unlit bit.
constexpr s32 kPrimitiveFlags = 0x942;
constexpr s32 kLitPrimitiveFlags = 0x902;

void boxSolid3DCallback(SDisplayListCallbackInfo* /*info*/)
{
    // Debug boxes are not drawn on this renderer yet.
}

}  // namespace

void CDisplayListPrim_BoxSolid3D::setDefaults()
{
    minimum = kZeroVector;
    maximum = kZeroVector;
    colour = 0xFFFFFFFFu;
    position = kZeroVector;
    orientation.identity();
    unlit = 1;
    polyFlag = 0xC0;
}

CDisplayList::CDisplayList() : instanceDepth(0), nodeCount(0), nodes(nullptr), arenaUsed(0), arena(nullptr)
{
    nodes = new (std::nothrow) CDisplayListNode[kMaxNodes];
    arena = new (std::nothrow) u8[kArenaBytes];
    if (nodes == nullptr || arena == nullptr) {
        GTFO("Out of memory");
    }
    reset();
}

CDisplayList::~CDisplayList()
{
    reset();
    delete[] arena;
    delete[] nodes;
}

void CDisplayList::reset()
{
    nodeCount = 0;
    instanceDepth = 0;
    arenaUsed = 0;
    instanceStack[0].identity();
}

void* CDisplayList::allocUserData(int size)
{
    const int rounded = (size + 7) & ~7;
    const int start = arenaUsed;
    arenaUsed += rounded;
    if (arenaUsed > kArenaBytes) {
        GTFO("CDisplayList::allocUserData - Can't allocate %d more bytes", rounded);
    }
    return arena + start;
}

s32 CDisplayList::checkBox(const CBoundingBox3D& /*box*/, s32 nodeFlags) const
{
    // Every box may be seen until the views hand the list their clip volumes.
    return nodeFlags;
}

CDisplayListNode* CDisplayList::addNode(const CBoundingBox3D& box, DisplayListCallback callback, s32 nodeFlags,
                                        int size, void* data)
{
    const s32 surviving = checkBox(box, nodeFlags);
    if ((surviving & CDisplayListNode::kKeepMask) == 0) {
        return nullptr;
    }
    return addNodeNoTrivialReject(box, callback, surviving, size, data);
}

CDisplayListNode* CDisplayList::addNodeNoTrivialReject(const CBoundingBox3D& box, DisplayListCallback callback,
                                                       s32 nodeFlags, int size, void* data)
{
    if (nodeCount >= kMaxNodes) {
        return nullptr;
    }
    void* userData = data;
    if (size > 0) {
        userData = allocUserData(size);
        memcpy(userData, data, static_cast<size_t>(size));
    }
    CDisplayListNode& node = nodes[nodeCount++];
    const CVector boxCentre = (box.min + box.max) * 0.5f;
    if (instanceDepth == 0) {
        nodeFlags |= CDisplayListNode::kFlagWorldSpace;
        node.origin = kZeroVector;
        node.orientation.identity();
        node.centre = boxCentre;
    } else {
        const CXForm& top = instanceStack[instanceDepth];
        node.origin = top.getTranslation();
        for (int i = 0; i < 3; ++i) {
            node.orientation.setColumn(i, top.getRow(i));
        }
        node.centre = boxCentre * top;
    }
    node.halfExtents = (box.max - box.min) * 0.5f;
    node.radius = fastSqrt(node.halfExtents.lengthSq());
    node.flags = nodeFlags;
    node.sortBias = 0.0f;
    node.neverCull = false;
    node.partTag = 0;
    node.room = -1;
    node.callback = callback;
    node.owner = nullptr;
    node.userData = userData;
    node.reservedInt = 0;
    node.alpha = 1.0f;
    return &node;
}

void CDisplayList::instance(const CXForm& transform)
{
    // A push past the stack would write over the list itself.
    if (instanceDepth < 0 || instanceDepth + 1 >= kInstanceStackSize) {
        GTFO("CDisplayList::instance - Instance stack overflow");
    }
    const CXForm& top = instanceStack[instanceDepth];
    CXForm& pushed = instanceStack[instanceDepth + 1];
    pushed = transform * top;
    ++instanceDepth;
}

CDisplayListNode* CDisplayList::addPrim3D(const CDisplayListPrim3D& primitive)
{
    if (primitive.type != CDisplayListPrim3D::kTypeBoxSolid3D) {
        return nullptr;
    }
    const CDisplayListPrim_BoxSolid3D& box = static_cast<const CDisplayListPrim_BoxSolid3D&>(primitive);
    const s32 depth = instanceDepth;
    CXForm frame;
    frame.identity();
    for (int i = 0; i < 3; ++i) {
        frame.setRow(i, box.orientation.getColumn(i));
    }
    frame.setTranslation(box.position);
    instance(frame);
    CDisplayListNode* const node =
        addNode(CBoundingBox3D(box.minimum, box.maximum), boxSolid3DCallback,
                box.unlit != 0 ? kPrimitiveFlags : kLitPrimitiveFlags, static_cast<int>(sizeof box),
                const_cast<CDisplayListPrim_BoxSolid3D*>(&box));
    instanceDepth = depth;
    return node;
}

/*
 * Fills the frame's draw list and answers the culling questions asked of it. A caller pushes
 * transforms, adds boxes with callbacks and pops by lowering instanceDepth; addNode tests the box
 * against the two clip volumes, and the node then takes its placement from the top of the stack.
 * Those volumes must be set after reset and before the adds, as this test is not repeated later.
 * Counters alone decide which nodes and arena bytes are live, so pointers kept across a reset
 * refer to storage the next frame reuses.
 */
#include "render/display_list.h"

#include "foundation/core/fatal.h"
#include "foundation/math/fast_sqrt.h"
#include "render/level_set_hooks.h"
#include "render/material.h"

#include <cstring>
#include <new>

CDisplayList* theActualDisplayList = nullptr;

// The wrapped callback finds its data through the node, so the node must carry the old pointer
// during the call. Restoring the record afterwards lets the node be drawn again in another pass.
// With nested wraps the old pointer is itself a record, and each layer unwinds one step.
void SDisplayListChainData::chain(SDisplayListCallbackInfo* info)
{
    CDisplayListNode* const node = info->node;
    void* const chained = node->userData;
    node->userData = previousUserData;
    previousCallback(info);
    node->userData = chained;
}

// ---------------------------------------------------------------------------------------------
// Scenes

void CDisplayListScene::reset()
{
    // Zeroing the count is enough to drop the sorted entries; the arrays and the visibility keep
    // their old contents.
    sortCount = 0;
    view = nullptr;
    shadowLight = nullptr;
    mirror = nullptr;
    renderTarget = nullptr;
    kind = eKind_None;
    noPortalCull = false;
    shadowMapIndex = -1;
}

bool CDisplayListScene::cullNodeFast(const CDisplayListNode* node) const
{
    if (node->neverCull) {
        return false;
    }
    return visibility.visibleVolume.rejectsSphere(node->centre, node->radius);
}

bool CDisplayListScene::cullNode(const CDisplayListNode* node) const
{
    if (cullNodeFast(node)) {
        return true;
    }
    // The cheap sphere test has passed here. neverCull is asked again because cullNodeFast answers
    // false both for such nodes and for visible ones.
    return !node->neverCull && !noPortalCull &&
           gLevelSetHooks.cullOrientedBoxWithPortalVisibility(node->centre, node->orientation, node->halfExtents,
                                                              node->radius, visibility);
}

// ---------------------------------------------------------------------------------------------
// The list

CDisplayList::CDisplayList()
    : ownerView(nullptr), lightCount(0), lights(nullptr), outdoorLightActive(false), renderToTextureSceneCount(0),
      sceneCount(0), sceneRenderOrder(), roomSceneBits(), instanceDepth(0), nodeCount(0), nodes(nullptr),
      node2DCount(0), nodes2D(nullptr), scenes(nullptr), arenaUsed(0), arena(nullptr)
{
    arena = new (std::nothrow) u8[kArenaBytes];
    scenes = new (std::nothrow) CDisplayListScene[kMaxScenes];
    nodes = new (std::nothrow) CDisplayListNode[kMaxNodes];
    nodes2D = new (std::nothrow) SDisplayListNode2D[kMaxNodes2D];
    lights = new (std::nothrow) CActiveLightInfo[kMaxLights];
    if (arena == nullptr || scenes == nullptr || nodes == nullptr || nodes2D == nullptr || lights == nullptr) {
        GTFO("Out of memory");
    }
    // Must follow the null check, since reset writes into the scenes.
    reset();
}

CDisplayList::~CDisplayList()
{
    // Runs before the deletes because it still touches the scenes.
    reset();
    delete[] arena;
    delete[] scenes;
    delete[] nodes;
    delete[] nodes2D;
    delete[] lights;
}

void CDisplayList::reset()
{
    renderOptions.setDefaults();
    nodeCount = 0;
    node2DCount = 0;
    instanceDepth = 0;
    arenaUsed = 0;
    lightCount = 0;
    masterClipVolume.numSlabs = 0;
    visibleVolume.numSlabs = 0;
    sceneCount = 0;
    renderToTextureSceneCount = 0;
    instanceStack[0].identity();
    outdoorLightActive = false;
    outdoorLight.setDefaults();
    for (int i = 0; i < kMaxScenes; ++i) {
        scenes[i].reset();
    }
    memset(roomSceneBits, 0, sizeof roomSceneBits);
}

void* CDisplayList::allocUserData(int size)
{
    // Rounds up to keep later blocks 8-aligned relative to the arena's start: 13 becomes 16. A
    // size of -1 would round to 0 and pass the space test, hence the separate check for negatives.
    const int rounded = (size + 7) & ~7;
    const int start = arenaUsed;
    if (size < 0 || rounded > kArenaBytes - arenaUsed) {
        GTFO("CDisplayList::allocUserData - Can't allocate %d more bytes", rounded);
    }
    arenaUsed += rounded;
    return arena + start;
}

s32 CDisplayList::checkBox(const CBoundingBox3D& box, s32 nodeFlags) const
{
    const CXForm& top = instanceStack[instanceDepth];
    if ((nodeFlags & CDisplayListNode::kFlagShadowCaster) != 0) {
        // Half the diagonal, measured before the transform, so the sphere encloses the placed box
        // only if the transform does not enlarge it.
        const float radius = (box.max - box.min).length() * 0.5f;
        if (masterClipVolume.rejectsSphere(box.center() * top, radius)) {
            return 0;
        }
    }
    if (visibleVolume.numSlabs == 0) {
        return nodeFlags;
    }
    CVector corners[8];
    for (int i = 0; i < 8; ++i) {
        corners[i] = box.corner(i) * top;
    }
    for (int s = 0; s < visibleVolume.numSlabs; ++s) {
        const SClipSlab& slab = visibleVolume.slabs[s];
        // A box is outside once all eight corners lie beyond the same side of one slab. For a slab
        // from 0 to 10, corners at 11 to 14 reject it, while 8 to 12 keep it.
        bool allAbove = true;
        bool allBelow = true;
        for (const CVector& corner : corners) {
            const float distance = corner.dotProduct(slab.direction);
            allAbove = allAbove && distance > slab.maximum;
            allBelow = allBelow && distance < slab.minimum;
        }
        if (allAbove || allBelow) {
            // Shadow bits survive, so an unseen object can still cast into view: flags 0x5 become
            // 0x4 and addNode keeps the node, while 0x1 becomes 0 and no node is made.
            return nodeFlags & ~(CDisplayListNode::kFlagOpaque | CDisplayListNode::kFlagTransparent);
        }
    }
    return nodeFlags;
}

int CDisplayList::checkSphere(const CVector& centre, float radius, s32 /*nodeFlags*/) const
{
    // Tests the master volume only, so 1 does not mean the main view sees the sphere.
    return masterClipVolume.rejectsSphere(centre * instanceStack[instanceDepth], radius) ? 0 : 1;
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
    // Checked before the arena is touched, so a refused node costs no space there.
    if (nodeCount >= kMaxNodes) {
        return nullptr;
    }
    void* userData = data;
    if (size > 0) {
        // A bytewise copy: no constructor or destructor runs on it. Without a copy, the caller's
        // data must outlive the drawing.
        userData = allocUserData(size);
        memcpy(userData, data, static_cast<size_t>(size));
    }
    CDisplayListNode& node = nodes[nodeCount++];
    const CVector boxCentre = box.center();
    if (instanceDepth == 0) {
        nodeFlags |= CDisplayListNode::kFlagWorldSpace;
        node.origin = kZeroVector;
        node.orientation.identity();
        node.centre = boxCentre;
    } else {
        const CXForm& top = instanceStack[instanceDepth];
        node.origin = top.getTranslation();
        for (int i = 0; i < 3; ++i) {
            // Rows of the transform become columns, so the stored matrix is the transpose of its
            // rotation part.
            node.orientation.setColumn(i, top.getRow(i));
        }
        node.centre = boxCentre * top;
    }
    node.halfExtents = (box.max - box.min) * 0.5f;
    // A box 6 by 8 by 0 has half extents 3, 4, 0 and a radius of about 5.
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
    return &node;
}

SDisplayListNode2D* CDisplayList::addNode2D(DisplayListCallback2D callback, int size, void* data, int layer)
{
    if (node2DCount >= kMaxNodes2D) {
        return nullptr;
    }
    void* userData = data;
    if (size > 0) {
        userData = allocUserData(size);
        memcpy(userData, data, static_cast<size_t>(size));
    }
    SDisplayListNode2D& node = nodes2D[node2DCount++];
    node.callback = callback;
    node.userData = userData;
    node.layer = layer;
    return &node;
}

void* CDisplayList::chainNodeCallback(CDisplayListNode* node, DisplayListCallback callback, int size)
{
    // Raises a small size so the head always fits. Bytes after the head are not initialised; the
    // caller fills them.
    const int recordSize = size > static_cast<int>(sizeof(SDisplayListChainData)) ? size
                                                                                   : static_cast<int>(sizeof(SDisplayListChainData));
    SDisplayListChainData* const record = static_cast<SDisplayListChainData*>(allocUserData(recordSize));
    record->previousCallback = node->callback;
    record->previousUserData = node->userData;
    node->callback = callback;
    node->userData = record;
    return record;
}

void CDisplayList::instance(const CXForm& transform)
{
    // A push past the stack would write over the list itself.
    if (instanceDepth < 0 || instanceDepth + 1 >= kInstanceStackSize) {
        GTFO("CDisplayList::instance - Instance stack overflow");
    }
    // Points multiply from the left, so the new transform applies first and the older ones after
    // it.
    instanceStack[instanceDepth + 1] = transform * instanceStack[instanceDepth];
    ++instanceDepth;
}

void CDisplayList::translate(const CVector& offset)
{
    CXForm moved;
    moved.identity();
    moved.setTranslation(offset);
    instance(moved);
}

// Any blend mode other than alpha counts as opaque, and a mixed set gets both bits. An unlit alpha
// material with a lit opaque one goes from 0x40 to 0x42, then 0x43, and ends as 0x3. A count of 0
// leaves just the unlit bit, which is not in kKeepMask.
s32 CDisplayList::getFlagsForMaterials(int count, CMaterial* const* materials)
{
    s32 flags = CDisplayListNode::kFlagUnlit;
    for (int i = 0; i < count; ++i) {
        const CMaterial* const material = materials[i];
        flags |= material->blendMode == CMaterialGen2::kBlendAlpha ? CDisplayListNode::kFlagTransparent
                                                                    : CDisplayListNode::kFlagOpaque;
        if ((material->flags & CMaterialGen2::kFlagUnlit) == 0) {
            flags &= ~CDisplayListNode::kFlagUnlit;
        }
    }
    return flags;
}

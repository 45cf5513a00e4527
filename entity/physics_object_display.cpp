// How a physics object reaches the display list: its drawn parts go into an opaque and a translucent
// node, and an object that is fading out draws through a chained callback at a lower opacity.
#include "entity/physics_object_base.h"

#include "entity/physics_file.h"
#include "entity/physics_object_properties.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/model.h"

namespace {

// The properties bit that widens the view test to the shadow bits.
constexpr u32 kPropertiesWideViewTest = 0x2;
// The two masks differ only in bit 0x4: 0x803 | 0x4 gives 0x807.
constexpr s32 kWideViewMask = 0x807;
constexpr s32 kNarrowViewMask = 0x803;
// Polygon type of a faded draw.
constexpr s32 kFadePolyType = 64;

// Record stored per faded node. The display list's own chain data is the first member, so a
// pointer to the record is also a pointer to that data, and the opacity follows it.
struct SPhysicsObjectChainData {
    SDisplayListChainData chain;
    float opacity;
};

// The meshes and materials of one node while they are gathered.
struct SNodeParts {
    int count = 0;
};

// Decides whether a part is drawn and hands back its model. The caller must have checked that
// object.definition is not null. Both index checks come before their array reads, so an
// out-of-range part is skipped. *model can be set even when the result is false, so use it only
// after true.
bool drawnPart(const CPhysicsObjectBase& object, const CPhysicsObjectRenderPart& part, const CModel** model)
{
    const CPhysicsObjectDefinition* const definition = object.definition;
    if (part.logicalPartIndex < 0 || part.logicalPartIndex >= object.partFlags.n() ||
        !(object.partFlags[part.logicalPartIndex] & CPhysicsObjectBase::kPartVisible)) {
        return false;
    }
    const CPhysicsFile* const file = definition->file;
    if (file == nullptr || part.modelIndex < 0 || part.modelIndex >= file->models.n()) {
        return false;
    }
    *model = file->models[part.modelIndex].model;
    return *model != nullptr && part.modelPartIndex >= 0 && part.modelPartIndex < (*model)->getMeshPartCount();
}

// Takes one block from the list and lays out the header, then count mesh pointers, then count
// material pointers. With 8-byte pointers and count 3, the arrays add 48 bytes and the materials
// start 24 bytes after the meshes. partCount starts at zero because the caller raises it as it
// fills the slots; it must not pass count.
SModelDisplayListData* allocNodeData(CDisplayList& list, int count)
{
    const int bytes = static_cast<int>(sizeof(SModelDisplayListData)) +
                      count * static_cast<int>(sizeof(CMesh*) + sizeof(CMaterial*));
    u8* const block = static_cast<u8*>(list.allocUserData(bytes));
    SModelDisplayListData* const data = reinterpret_cast<SModelDisplayListData*>(block);
    data->partCount = 0;
    data->meshes = reinterpret_cast<CMesh**>(block + sizeof(SModelDisplayListData));
    data->materials = reinterpret_cast<CMaterial**>(block + sizeof(SModelDisplayListData) + count * sizeof(CMesh*));
    data->partToWorld = nullptr;
    data->reserved = 0;
    return data;
}

} // namespace

// A fade takes precedence over the end of life, and the two are not multiplied: fadeLevel 0.4 with
// lifeTimer 0.7 gives 0.4.
float CPhysicsObjectBase::getDrawOpacity() const
{
    if (fadeLevel < 1.0f) {
        return fadeLevel;
    }
    // The last unit of lifeTimer doubles as the opacity, so 0.25 left draws at 0.25. A timer of
    // zero or below does not fade the object.
    if (lifeTimer > 0.0f && lifeTimer < 1.0f) {
        return lifeTimer;
    }
    return 1.0f;
}

// True when at least one node was added; the second node is of no interest here.
bool CPhysicsObjectBase::addToDisplayList(CDisplayList& list)
{
    CDisplayListNode* second = nullptr;
    return addPartsToDisplayList(list, &second) != nullptr;
}

// Returns the opaque node if there is one, otherwise the translucent node. *second is set only
// when both exist, so a caller that finds the result null has no second node either.
CDisplayListNode* CPhysicsObjectBase::addPartsToDisplayList(CDisplayList& list, CDisplayListNode** second)
{
    *second = nullptr;
    if (isHiddenByCheat() || !gRenderPhysicsObjects || definition == nullptr) {
        return nullptr;
    }
    // From here on, every return must first lower list.instanceDepth by one, or the depth would
    // stay raised for whatever is added next.
    instance(list);
    const CPhysicsObjectProperties* const properties = getProperties();
    const s32 mask =
        properties != nullptr && (properties->flags & kPropertiesWideViewTest) ? kWideViewMask : kNarrowViewMask;
    const s32 visible = list.checkBox(lBoundingBox, mask);
    // Passing the mask is not enough: without an opaque or transparent bit in the result, the
    // object adds no nodes.
    if (!(visible & mask) || !(visible & (CDisplayListNode::kFlagOpaque | CDisplayListNode::kFlagTransparent))) {
        --list.instanceDepth;
        return nullptr;
    }
    // Marked once the box passes the view test, even if no part turns out to be drawn.
    lastVisibleFrame = static_cast<s32>(gFrameNumber);

    // Two passes over the parts: count each node's share, then fill the arena records.
    const bool dying = lifeTimer > 0.0f && lifeTimer < 1.0f;
    SNodeParts opaque;
    SNodeParts translucent;
    // One flags word for both nodes: each takes it without the other's kind bit.
    s32 nodeFlags = CDisplayListNode::kFlagUnlit;
    const int renderParts = definition->renderParts.n();
    for (int i = 0; i < renderParts; ++i) {
        const CPhysicsObjectRenderPart& part = definition->renderParts[i];
        const CModel* model = nullptr;
        if (!drawnPart(*this, part, &model)) {
            continue;
        }
        const CMaterial* const material = model->getMaterial(model->getPart(part.modelPartIndex).materialIndex);
        SNodeParts* target = &opaque;
        // Order matters: alpha-blended or dying parts do not ask for a shadow, while a part that
        // is translucent only because of fadeLevel still does.
        if (material->blendMode == CMaterialGen2::kBlendAlpha || dying) {
            target = &translucent;
            nodeFlags |= CDisplayListNode::kFlagTransparent;
        } else if (fadeLevel < 1.0f) {
            target = &translucent;
            nodeFlags |= CDisplayListNode::kFlagTransparent | CDisplayListNode::kFlagShadowCaster;
        } else {
            nodeFlags |= CDisplayListNode::kFlagOpaque | CDisplayListNode::kFlagShadowCaster;
        }
        // The word starts out unlit, and a single lit material clears the bit for both nodes.
        if (!(material->flags & CMaterialGen2::kFlagUnlit)) {
            nodeFlags &= ~CDisplayListNode::kFlagUnlit;
        }
        ++target->count;
    }
    // A node without parts gets no record, and the null pointer later means that no node is added
    // for it.
    SModelDisplayListData* const opaqueData = opaque.count > 0 ? allocNodeData(list, opaque.count) : nullptr;
    SModelDisplayListData* const translucentData =
        translucent.count > 0 ? allocNodeData(list, translucent.count) : nullptr;
    for (int i = 0; i < renderParts; ++i) {
        const CPhysicsObjectRenderPart& part = definition->renderParts[i];
        const CModel* model = nullptr;
        if (!drawnPart(*this, part, &model)) {
            continue;
        }
        const CModel::SPart& mesh = model->getPart(part.modelPartIndex);
        CMaterial* const material = model->getMaterial(mesh.materialIndex);
        // This must pick the same side as the counting pass. If the two disagreed, a part could go
        // to a null record or run past the slots reserved for it.
        const bool toTranslucent = material->blendMode == CMaterialGen2::kBlendAlpha || dying || fadeLevel < 1.0f;
        SModelDisplayListData* const data = toTranslucent ? translucentData : opaqueData;
        data->meshes[data->partCount] = mesh.mesh;
        data->materials[data->partCount] = material;
        ++data->partCount;
    }

    CDisplayListNode* opaqueNode = nullptr;
    CDisplayListNode* translucentNode = nullptr;
    if (opaqueData != nullptr) {
        opaqueNode = list.addNodeNoTrivialReject(lBoundingBox, SModelDisplayListData::displayListCallback,
                                                 nodeFlags & ~CDisplayListNode::kFlagTransparent, 0, opaqueData);
        if (opaqueNode == nullptr) {
            --list.instanceDepth;
            return nullptr;
        }
    }
    if (translucentData != nullptr) {
        translucentNode =
            list.addNodeNoTrivialReject(lBoundingBox, SModelDisplayListData::displayListCallback,
                                        nodeFlags & ~CDisplayListNode::kFlagOpaque, 0, translucentData);
        if (translucentNode == nullptr) {
            --list.instanceDepth;
            return nullptr;
        }
    }
    // Chaining waits until the nodes exist, since it wraps the callback of a node already in the
    // list.
    if (opaqueNode != nullptr) {
        opaqueNode = setupDisplayListChainData(list, opaqueNode, opaqueData);
    }
    if (translucentNode != nullptr) {
        translucentNode = setupDisplayListChainData(list, translucentNode, translucentData);
    }
    --list.instanceDepth;
    if (opaqueNode == nullptr) {
        return translucentNode;
    }
    *second = translucentNode;
    return opaqueNode;
}

// Leaves a null or fully opaque node untouched. Any opacity below 1 has already sent all parts to
// the translucent node, so in practice only that one is wrapped.
CDisplayListNode* CPhysicsObjectBase::setupDisplayListChainData(CDisplayList& list, CDisplayListNode* node,
                                                                SModelDisplayListData* /*data*/)
{
    const float opacity = getDrawOpacity();
    if (node == nullptr || opacity >= 1.0f) {
        return node;
    }
    SPhysicsObjectChainData* const chain = static_cast<SPhysicsObjectChainData*>(
        list.chainNodeCallback(node, &physicsObjectBaseChainCallback, static_cast<int>(sizeof(SPhysicsObjectChainData))));
    // Opacity is copied now, so the draw uses the value from when the node was added.
    chain->opacity = opacity;
    return node;
}

// Runs when the faded node is drawn: it sets the draw state, then passes control to the callback
// it wrapped.
void CPhysicsObjectBase::physicsObjectBaseChainCallback(SDisplayListCallbackInfo* info)
{
    SPhysicsObjectChainData* const chain = static_cast<SPhysicsObjectChainData*>(info->node->userData);
    const CSavePolyType saved;
    // Scales the current alpha instead of replacing it: 0.5 with an opacity of 0.4 gives 0.2.
    CMini3D::setOpacity(CMini3D::constantColorA * chain->opacity);
    CMini3D::polyFlag = kFadePolyType;
    // Must come last, so that the wrapped callback draws with the opacity and polygon type set
    // above.
    chain->chain.chain(info);
}

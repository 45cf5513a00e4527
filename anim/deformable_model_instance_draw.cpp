// The drawing and query side of a skinned-model instance: its material palette and swaps, part
// visibility and level of detail, the pose's box and approximate queries, and drawing at once or
// through the frame's display list.
#include "anim/deformable_model.h"
#include "anim/deformable_model_instance.h"
#include "foundation/core/address.h"
#include "foundation/core/fatal.h"
#include "foundation/memory/scratch_memory.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/render_context.h"
#include "script/tweaks/global_var_table.h"

#include <cstring>
#include <strings.h>

int CDeformableModelInstance::sSkelCacheMaxScreenArea = 100;
bool CDeformableModelInstance::sUseLOD = true;
// Hook that writes the viewer's position and returns whether there is one. While it is null or
// returns false, checkLOD works with a distance of zero.
bool (*CDeformableModelInstance::sFirstHeroViewPosition)(CVector& position) = nullptr;

namespace {

// Rounds an arena offset up so the next array starts on a pointer boundary.
size_t alignedSize(size_t size)
{
    // The mask works because the alignment is a power of two. With 8-byte pointers, 13 becomes 20
    // and is cut to 16, while 16 stays 16.
    const size_t alignment = alignof(void*);
    return (size + alignment - 1) & ~(alignment - 1);
}

}  // namespace

void CDeformableModelInstance::sInitTweaks()
{
    gGVars->insertPersistentInt("Skinning Opt", "Skel Cache Max Screen Area", &sSkelCacheMaxScreenArea, 0, 1000, 10);
    gGVars->insertPersistentBool("Performance", "Use LOD", &sUseLOD);
}

// ---- Material palette

s32 CDeformableModelInstance::getDisplayListFlags() const
{
    return CDisplayList::getFlagsForMaterials(paletteCount, palette);
}

void CDeformableModelInstance::resetMaterialPalette()
{
    // With no model there is nothing to fill from, so the palette is given up instead.
    if (model == nullptr) {
        releasePalette();
        return;
    }
    fillPaletteFromModel();
}

void CDeformableModelInstance::swapMaterial(const char* oldName, const char* newName)
{
    // Only the first slot whose name matches, ignoring case, is swapped; later slots with the same
    // material keep it. Null slots are skipped.
    for (int i = 0; i < paletteCount; ++i) {
        if (palette[i] == nullptr || strcasecmp(palette[i]->getDisplayName(), oldName) != 0) {
            continue;
        }
        DynamicString error;
        CMaterial* const replacement =
            CMaterialCache::loadByName(newName, CDeformableModel::kMaterialGeometryType, error);
        if (replacement == nullptr) {
            return;
        }
        // The old reference is dropped only once the replacement has loaded, so a failed load
        // leaves the slot as it was.
        CMaterialCache::removeReference(palette[i]);
        palette[i] = replacement;
        return;
    }
}

// ---- Parts

void CDeformableModelInstance::setPartStatus(int part, bool shown)
{
    // A negative index is ignored because findPartByName results are passed straight in, and it
    // gives -1 when there is no model. An index that is too large is a fatal stop instead.
    if (part < 0) {
        return;
    }
    if (part >= kMaxParts || (model != nullptr && part >= model->getPartCount())) {
        GTFO("CDeformableModel::setPartStatus - bogus part number %d for model %s", part,
             model != nullptr ? model->getName() : modelName);
    }
    // Only a real change marks the box dirty, so repeating the same status, as checkLOD can, does
    // not force the box to be rebuilt.
    if (partShown[part] != shown) {
        partShown[part] = shown;
        boxDirty = true;
    }
}

bool CDeformableModelInstance::getPartStatus(int part) const
{
    // Unlike setPartStatus, an index that is too large is not fatal here: it simply counts as
    // hidden.
    if (part < 0 || part >= kMaxParts || (model != nullptr && part >= model->getPartCount())) {
        return false;
    }
    return partShown[part];
}

int CDeformableModelInstance::findPartByName(const char* name, char* error) const
{
    return model != nullptr ? model->findPartByName(name, error) : -1;
}

int CDeformableModelInstance::getPartCount() const
{
    return model != nullptr ? model->getPartCount() : 0;
}

// ---- Level of detail

void CDeformableModelInstance::initLOD()
{
    setPartStatus(findPartByName("High", nullptr), true);
    setPartStatus(findPartByName("Low", nullptr), false);
    setPartStatus(findPartByName("Lowest", nullptr), false);
}

void CDeformableModelInstance::checkLOD(const CVector& centre, float nearDistance, float farDistance)
{
    const int high = findPartByName("High", nullptr);
    const int low = findPartByName("Low", nullptr);
    // Switching needs both a High and a Low part. Without them the part flags stay untouched, even
    // when LOD use is turned off.
    if (high < 0 || low < 0) {
        return;
    }
    const int lowest = findPartByName("Lowest", nullptr);
    // Without a hero or its view the viewer counts as standing on the centre.
    float distanceSquared = 0.0f;
    CVector viewer;
    if (sFirstHeroViewPosition != nullptr && sFirstHeroViewPosition(viewer)) {
        const CVector offset = centre - viewer;
        // Distances are compared squared, which saves a square root.
        distanceSquared = offset.dotProduct(offset);
    }
    if (!sUseLOD) {
        setPartStatus(high, true);
        setPartStatus(low, false);
        setPartStatus(lowest, false);
    } else if (distanceSquared <= farDistance * farDistance || lowest < 0) {
        // With near 10 and far 30, a viewer 20 away gives 400, which is within 900 but not below
        // 100, so Low is shown. At 40 away, 1600 exceeds 900 and Lowest takes over, or Low stays
        // if the model has no Lowest.
        const bool nearby = distanceSquared < nearDistance * nearDistance;
        setPartStatus(high, nearby);
        setPartStatus(low, !nearby);
        setPartStatus(lowest, false);
    } else {
        setPartStatus(high, false);
        setPartStatus(low, false);
        setPartStatus(lowest, true);
    }
}

// ---- Bounds and queries

const CBoundingBox3D& CDeformableModelInstance::getGoodBoundingBox()
{
    // Part changes only mark the box dirty, so it is brought up to date before the reference is
    // handed out.
    updateBoundingBox();
    return boundingBox;
}

float CDeformableModelInstance::approxFindDistanceToPoint(const CVector& point, CVector* nearest)
{
    // The cached matrices are at the model's own size, so the point is divided by the scale and
    // the results multiplied back. With scale 2, a point at x 4 is tested at x 2, and a distance
    // of 1.5 returns as 3. A model must be bound.
    cacheAllMatrices();
    const float distance = model->approxFindDistanceToPoint(point * (1.0f / modelScale), matrices, partShown, nearest);
    if (nearest != nullptr) {
        *nearest = *nearest * modelScale;
    }
    return distance * modelScale;
}

float CDeformableModelInstance::approxRayTrace(const CVector& start, const CVector& delta)
{
    cacheAllMatrices();
    // The fraction along the ray is the same in either space.
    const float unscale = 1.0f / modelScale;
    // Start and delta shrink together. With scale 2, a ray of length 10 becomes 5, and a hit
    // halfway along is 0.5 in both, so the result needs no scaling back.
    return model->approxRayTrace(start * unscale, delta * unscale, matrices, partShown);
}

// ---- Drawing

CDisplayListNode* CDeformableModelInstance::addToDisplayList(CDisplayList& list,
                                                             const SDeformableModelRenderOptions& options)
{
    // The box has to be current before the list tests it.
    updateBoundingBox();
    s32 flags = getDisplayListFlags();
    // The flags cover the whole palette, so the passes the caller turned off are removed before
    // the visibility test.
    if (!options.drawTranslucent) {
        flags &= ~CDisplayListNode::kFlagTransparent;
    }
    if (!options.drawOpaque) {
        flags &= ~CDisplayListNode::kFlagOpaque;
    }
    const s32 visibility = list.checkBox(boundingBox, flags);
    // Rejecting here comes before any arena memory is taken or matrices are copied.
    if ((visibility & CDisplayListNode::kKeepMask) == 0) {
        return nullptr;
    }
    return addToDisplayListNoTrivialReject(list, visibility, options);
}

CDisplayListNode* CDeformableModelInstance::addToDisplayListNoTrivialReject(
    CDisplayList& list, s32 visibility, const SDeformableModelRenderOptions& options)
{
    // This can be called without addToDisplayList, so it refreshes the box itself.
    updateBoundingBox();
    SDeformableModelDisplayListData* const data = setupDisplayListData(list, options);
    CDisplayListNode* const node = list.addNodeNoTrivialReject(boundingBox, displayListCallback, visibility, 0, data);
    if (node != nullptr) {
        // The renderer keeps the loaded bone palette while nodes of one instance follow each other.
        node->partTag = static_cast<s32>(toAddress32(this));
        node->room = -1;
    }
    return node;
}

SDeformableModelDisplayListData* CDeformableModelInstance::setupDisplayListData(
    CDisplayList& list, const SDeformableModelRenderOptions& options)
{
    // An unbound instance stops on its missing skeleton before the model is read.
    getSkeletonPtr();
    model->getSkeletonPtr();
    // An override model is drawn with this instance's matrices and part flags, so its bone and
    // part indices must match the instance's.
    CDeformableModel* const drawn = options.modelOverride != nullptr ? options.modelOverride : model;
    // A negative LOD means LOD 0 here, whereas render asks the model to choose one.
    const int lodIndex = options.lod < 0 ? 0 : options.lod;
    currentLod = lodIndex;
    CMaterial* const* const materials = options.materialPalette != nullptr ? options.materialPalette : palette;
    // An LOD the model does not have leaves this null; the record is still built, with no packets.
    const bool hasLod = lodIndex < drawn->getLodCount();
    const SDeformableModelLod* const lod = hasLod ? &drawn->getLod(lodIndex) : nullptr;

    auto drawable = [&](const CBonePacket& packet) {
        CMaterial* const material = materials[packet.materialIndex];
        // This comes before the part test, so a missing material stops the game even when the
        // packet's part is hidden.
        if (material == nullptr) {
            GTFO("Bogus material palette");
        }
        if (!CDeformableModel::packetShown(packet, partShown)) {
            return false;
        }
        return CDeformableModel::drawsAsOpaque(*material) ? options.drawOpaque : options.drawTranslucent;
    };
    // Counted first, so the arena block is sized to what is gathered: the drawable packets of the LOD,
    // of which the first 600 are drawn and the rest refused.
    int count = 0;
    for (int i = 0; lod != nullptr && i < lod->packetCount && count < CDeformableModel::kMaxBatch; ++i) {
        count += drawable(lod->packets[i]) ? 1 : 0;
    }
    // One block holds the record, the matrices, the packet pointers and the material pointers, in
    // that order. The first two sizes are rounded up so that what follows is aligned; the pointer
    // lists need no rounding. With 8-byte pointers, 3 packets add two lists of 24 bytes.
    const size_t recordSize = alignedSize(sizeof(SDeformableModelDisplayListData));
    const size_t matrixSize = alignedSize(sizeof(CXForm) * static_cast<size_t>(boneCount));
    const size_t listSize = sizeof(void*) * static_cast<size_t>(count);
    u8* const block = static_cast<u8*>(list.allocUserData(static_cast<int>(recordSize + matrixSize + 2 * listSize)));
    SDeformableModelDisplayListData* const data = reinterpret_cast<SDeformableModelDisplayListData*>(block);
    CXForm* const copied = reinterpret_cast<CXForm*>(block + recordSize);
    CBonePacket** const packets = reinterpret_cast<CBonePacket**>(block + recordSize + matrixSize);
    CMaterial** const packetMaterials = reinterpret_cast<CMaterial**>(block + recordSize + matrixSize + listSize);
    int gathered = 0;
    // The same test runs over the same packets as in the count, so the lists fill exactly. Packets
    // and materials are stored as bare pointers and must stay alive until the node is drawn.
    for (int i = 0; lod != nullptr && i < lod->packetCount && gathered < count; ++i) {
        CBonePacket& packet = lod->packets[i];
        if (drawable(packet)) {
            packets[gathered] = &packet;
            packetMaterials[gathered++] = materials[packet.materialIndex];
        }
    }
    // The matrices must be up to date before they are copied. The copy lets the instance be posed
    // again before the callback draws the node.
    cacheAllMatrices();
    copyScaledMatrices(copied);
    data->model = drawn;
    data->matrices = copied;
    data->packetCount = gathered;
    data->packets = packets;
    data->materials = packetMaterials;
    data->morph = nullptr;
    return data;
}

void CDeformableModelInstance::displayListCallback(SDisplayListCallbackInfo* info)
{
    // The node's user data must be the record made by setupDisplayListData.
    static_cast<SDeformableModelDisplayListData*>(info->node->userData)->render(info);
}

void CDeformableModelInstance::render(const SRenderContext* context, const SDeformableModelRenderOptions& options)
{
    if (model == nullptr) {
        return;
    }
    // The caller's options are const, so the missing LOD and palette are filled in on a copy.
    SDeformableModelRenderOptions copy = options;
    if (copy.lod < 0) {
        copy.lod = model->determineLod(lodBox);
    }
    currentLod = copy.lod;
    cacheAllMatrices();
    if (copy.materialPalette == nullptr) {
        copy.materialPalette = palette;
    }
    // Scratch memory is released with the same byte count it was taken with. The scaled matrices
    // last only until the pop, so the model must finish with them inside its render call.
    const int bytes = static_cast<int>(sizeof(CXForm)) * boneCount;
    CXForm* const drawn = static_cast<CXForm*>(pushScratchMemory(bytes));
    copyScaledMatrices(drawn);
    model->render(drawn, partShown, nullptr, context, copy, 0, nullptr);
    popScratchMemory(bytes);
}

void CDeformableModelInstance::render(const SDeformableModelRenderOptions& options)
{
    render(nullptr, options);
}

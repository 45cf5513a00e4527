// Drawing the set through the display list: one node for all opaque geometry whose callback draws
// it per render pass (bucketed by material, lighting mode and transform kind, then handed to the back
// end in batches of prepared packets), a node per transparent part, the actors' nodes, and the
// background clear.
#include "world/portal_set.h"

#include "entity/actor.h"
#include "foundation/core/fatal.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "game/game_base.h"
#include "render/display_list.h"
#include "render/light_info.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/render_context.h"
#include "render/render_switches.h"
#include "render/sky_box.h"
#include "platform/time/clock.h"
#include "render/texture_cache.h"
#include "world/room.h"
#include "world/water.h"

#include <algorithm>
#include <cstring>

namespace {

// Capacity of sBatch. A larger run of parts goes out in several calls, because addToBatch flushes
// when the array is full.
constexpr int kMaxBatch = 2048;
constexpr int kLightingModes = 7;
constexpr int kTransformKinds = 3;
// Size of the fixed pool behind CRenderPart::lightContext. One slot goes to each part the first
// time it needs per-part lighting, and the slots come back together in resetLightContexts.
constexpr int kMaxLightContexts = 1024;
// Limit for one material-sorted box. Parts found after this many are not added to the sorted
// array.
constexpr int kMaxSortedParts = 256;
// Transparent part nodes get minus half their box diagonal as bias, so this value stays below
// theirs unless a diagonal reaches 20000 units.
constexpr float kOpaqueSortBias = -10000.0f;
// Recently-drawn count a room gets from the opaque pass; dynamic lights draw only such rooms.
constexpr s32 kDrawnThisFrame = 3;

constexpr s32 kOpaqueSetNodeFlags = 0x1025;
constexpr s32 kTransparentPartNodeFlags = 0x22;
constexpr s32 kDoorwayNodeFlags = 0x52;
constexpr u32 kPartFlagUnlitPolys = 0x40000000u;
constexpr s32 kPolyFlagUnlit = 0x40;
constexpr ETextureStage kLightmapStage = 3;

// Borrowed pointers that must stay valid until the next flush. The batch is shared by the passes
// here, so each pass has to leave it empty when it ends.
CRenderPacket* sBatch[kMaxBatch];
s32 sBatchCount = 0;
// One flag for the whole batch: a single part that crosses the clip planes turns clipping on for
// everything drawn with it.
bool sNeedsClipping = false;
// Heads of linked lists indexed by material, lighting mode and transform kind, chained through
// CRenderPart::nextPart. The Gen2 pass builds them and the light accumulation pass walks them
// again later. The shadow map pass uses the same link field for a chain of its own.
CRenderPart* sMaterialLists[CPortalSet::kMaxMaterials][kLightingModes][kTransformKinds];
SGen2SimpleLightContext sLightContexts[kMaxLightContexts];

// A room's lightmap handle, named from its record when first bound; a lightmap that cannot be
// cached is drawn white rather than stopping the frame.
textureStruct sLightmaps[CPortalSet::kMaxRooms];
// Remembers a failed load, so a missing lightmap is not requested again on each bind. It is
// cleared when the room's record names another lightmap.
bool sLightmapMissing[CPortalSet::kMaxRooms];

// Draws the gathered packets with whatever material, lightmap and blend are current at this
// moment. A caller must therefore flush before changing any of these, or parts already gathered
// would be drawn with the new state. An empty batch returns at once and leaves the clipping state
// alone.
void flushBatch()
{
    if (sBatchCount == 0) {
        return;
    }
    if (sNeedsClipping) {
        CMini3D::enableClipping();
    } else {
        CMini3D::disableClipping();
    }
    // One matrix load is enough for the batch, since only parts of transform kind 0 are put into
    // it.
    CMini3D::loadMatrix();
    CRenderPacket::renderPacketList(sBatch, sBatchCount);
    sBatchCount = 0;
    sNeedsClipping = false;
}

void addToBatch(CRenderPacket* packet)
{
    // Flushing first keeps the index in range: with 2048 packets waiting they are drawn, and the
    // new one is stored at index 0.
    if (sBatchCount == kMaxBatch) {
        flushBatch();
    }
    sBatch[sBatchCount++] = packet;
}

bool outsideClipVolume(const SDisplayListCallbackInfo* info, const CBoundingBox3D& box)
{
    // Without a clip volume nothing counts as outside. With one, a negative classification rejects
    // the box.
    return info->clipVolume != nullptr && info->clipVolume->classifyBox(box) < 0;
}

bool setClipping(const CBoundingBox3D& box)
{
    // Callers read false as nothing of the box to draw and skip it. The call also changes the
    // current clipping state, so it is more than a query.
    return CMini3D::setClipping(box.min, box.max);
}

// The room-scene bit of the rooms the record's scene sees.
u8 sceneRoomBit(const SDisplayListCallbackInfo* info)
{
    // A record without a scene counts as the main scene, as does any scene kind other than shadow
    // and render to texture.
    if (info->scene != nullptr) {
        if (info->scene->kind == CDisplayListScene::eKind_Shadow) {
            return CDisplayList::kRoomInShadowScene;
        }
        if (info->scene->kind == CDisplayListScene::eKind_RenderToTexture) {
            return CDisplayList::kRoomInRenderToTextureScene;
        }
    }
    return CDisplayList::kRoomInMainScene;
}

// The rooms a pass draws: loaded and seen by the record's scene.
CRoom* visibleRoom(const SDisplayListCallbackInfo* info, int index)
{
    // The index is not checked here, so the caller must pass 0 to roomCount - 1.
    CRoom* const room = gPortalSet.rooms[index];
    if (room == nullptr || !room->geometryLoaded) {
        return nullptr;
    }
    // Scene bits exist just for the first CDisplayList::kMaxRooms rooms. A room beyond that, or a
    // record without a display list, skips the test and counts as seen.
    if (info->displayList != nullptr && index < CDisplayList::kMaxRooms &&
        (info->displayList->roomSceneBits[index] & sceneRoomBit(info)) == 0) {
        return nullptr;
    }
    return room;
}

bool isHidden(const CRenderPart& part)
{
    return (part.flags & CRenderPart::kFlagHidden) != 0;
}

// 0 plain, 1 own transform, 2 brush instance.
int transformKind(const CRenderPart& part)
{
    // A part's own transform wins over its brush index. The result is also the last index into
    // sMaterialLists, so it must stay below kTransformKinds.
    if (part.ownTransform != nullptr) {
        return 1;
    }
    return part.isBrush() ? 2 : 0;
}

CMaterial* materialOf(const CRenderPart& part)
{
    // An index outside the material table gives null, which the passes here take to mean that the
    // part is not drawn.
    return part.materialIndex >= 0 && part.materialIndex < gPortalSet.materialCount
               ? gPortalSet.materials[part.materialIndex]
               : nullptr;
}

// What a part draws: its own mesh, or a brush part's brush mesh (in the brush's frame); null for a brush
// part whose instance or mesh the set does not hold.
CMesh* drawnMeshOf(CRenderPart& part)
{
    if (!part.isBrush()) {
        return &part;
    }
    return const_cast<CMesh*>(gPortalSet.getBrushMesh(part.brushInstanceIndex));
}

bool isVertexAlpha(const CMaterial& material)
{
    return (material.flags & CMaterialGen2::kFlagVertexAlpha) != 0;
}

// 0 to 6, or -1 when the part is not drawn under these options.
int lightingModeOf(const CRenderPart& part, const SRenderOptions& options)
{
    // Full bright comes before the type switch, so it also gives mode 0 to types that would
    // otherwise return -1.
    if (options.fullBright) {
        return 0;
    }
    // Under another lighting model type 3 alone gets a mode. The function yields 0, 1, 2 or -1, so
    // the Gen2 pass leaves the lists of modes 3 to 6 empty.
    const bool gen2 = options.lightingModel == SRenderOptions::kLightingModelGen2;
    switch (part.partType) {
    case 1:
    case 6:
        return gen2 ? 1 : -1;
    case 2:
    case 4:
    case 8:
        return gen2 ? 2 : -1;
    case 7:
        return gen2 ? 0 : -1;
    case 3:
        return 2;
    default:
        return -1;
    }
}

// The blend of a lighting mode among the context's set blends (modes 1, 4, 2, 5, 3, 6).
EMultiTextureBlend setBlendFor(const SDisplayListCallbackInfo* info, int mode)
{
    // Maps a mode to its slot in setBlendModes: mode 1 reads slot 0, mode 4 slot 1, mode 2 slot 2,
    // and modes 0 and 3 share slot 4. The mode must be 0 to 6, so callers drop -1 before asking.
    static const int kBlendIndex[kLightingModes] = {4, 0, 2, 4, 1, 3, 5};
    return info->setBlendModes[kBlendIndex[mode]];
}

bool needsPerPartLighting(CMaterial& material)
{
    // A map counts when it is named and its global switch is on. Parts of such a material need a
    // light context of their own in the render state, which rules out batching them.
    return (material.specularMap[0].name[0] != '\0' && gSpecMapFlag != 0) ||
           (material.bumpMap[0].name[0] != '\0' && gBumpMapFlag != 0);
}

void bindLightmap(int roomIndex)
{
    const CRoom* const room = gPortalSet.getRoom(roomIndex);
    // Without a room or a lightmap name the white texture takes the stage, so the lightmap of the
    // room drawn before does not stay bound.
    if (room == nullptr || !room->lightmap.isNamed()) {
        CMini3D::selectWhiteTexture(kLightmapStage);
        return;
    }
    textureStruct& lightmap = sLightmaps[roomIndex];
    // The handle is renamed only when the record's name differs. Clearing the missing flag at the
    // same time gives the new lightmap its own attempt at loading.
    if (strcmp(lightmap.name, room->lightmap.name) != 0) {
        lightmap.setName(room->lightmap.name);
        sLightmapMissing[roomIndex] = false;
    }
    // The cache is asked on each bind, so a lightmap that has dropped out of it is loaded again,
    // while one that failed before is not retried.
    if (!sLightmapMissing[roomIndex] && !CMini3D::isTextureInCache(&lightmap)) {
        DynamicString error;
        CStrList warnings;
        sLightmapMissing[roomIndex] = !CMini3D::cacheTexture(&lightmap, error, warnings);
    }
    if (sLightmapMissing[roomIndex]) {
        CMini3D::selectWhiteTexture(kLightmapStage);
    } else {
        CMini3D::texture(&lightmap, kLightmapStage);
    }
}

// Draws one part immediately, outside the batch, with the transform its kind calls for. Each
// instance pushed is restored before returning, so the next part starts from the same matrix
// state.
void renderPart(CRenderPart& part)
{
    CMini3D::loadMatrix();
    switch (transformKind(part)) {
    case 1:
        CMini3D::instance(*static_cast<const CXForm*>(part.ownTransform));
        CMini3D::loadMatrix();
        part.render();
        CMini3D::instanceRestore();
        break;
    case 2: {
        const int instance = part.brushInstanceIndex;
        // A brush part that points at no valid instance, or at an instance without a valid mesh,
        // draws nothing. Both checks come before any transform is pushed, so leaving early needs
        // no restore.
        if (instance < 0 || instance >= gPortalSet.brushInstanceCount) {
            break;
        }
        const SHardwareBrushInstance& brush = gPortalSet.brushInstances[instance];
        if (brush.meshIndex < 0 || brush.meshIndex >= gPortalSet.brushMeshCount) {
            break;
        }
        // The brush's position goes in as the origin and its orientation as an instance with zero
        // offset. The origin is set back to zero afterwards, because the other parts of the set
        // are drawn with a zero origin.
        CMini3D::setOrigin(brush.position);
        CMini3D::instance(brush.orientation, CVector(0.0f, 0.0f, 0.0f));
        CMini3D::loadMatrix();
        gPortalSet.brushMeshes[brush.meshIndex].render();
        CMini3D::instanceRestore();
        CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
        break;
    }
    default:
        part.render();
        break;
    }
}

// Touching counts.
bool boxesOverlap(const CBoundingBox3D& a, const CBoundingBox3D& b)
{
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y &&
           a.min.z <= b.max.z && b.min.z <= a.max.z;
}

CVector boxCentre(const CBoundingBox3D& box)
{
    return (box.min + box.max) * 0.5f;
}

// Sets the part's light context into the render state, handing one out and lighting it the first
// time; the set's lights do not move, so the context is kept until the scene is set up again.
void setGen2Lighting(CRenderPart& part, SDisplayListCallbackInfo* info)
{
    // The part's roomIndex must already be written by the pass, since the context is set up for
    // that room. A first call also needs info->displayList.
    if (part.lightContext == nullptr) {
        if (gPortalSet.lightContextCount >= kMaxLightContexts) {
            GTFO("Need to add and increase MAX_PORTAL_GEN2_LIGHT_CONTEXTS in your global.h!");
        }
        SGen2SimpleLightContext& context = sLightContexts[gPortalSet.lightContextCount++];
        // Slots are reused after resetLightContexts, so what the former owner left must be wiped
        // before setup.
        memset(&context, 0, sizeof context);
        // Half the diagonal is the radius of the sphere around the box: a box of 2 by 3 by 6 has a
        // diagonal of 7 and gets radius 3.5.
        const float radius = (part.worldBox.max - part.worldBox.min).length() * 0.5f;
        context.setup(boxCentre(part.worldBox), radius, part.roomIndex, *info->displayList, true, false);
        part.lightContext = &context;
    }
    part.lightContext->setRenderState(boxCentre(part.worldBox), false);
}

// Draws a part alone when it must be, else batches it.
void drawOrBatch(CRenderPart& part, int kind, bool perPartLighting, SDisplayListCallbackInfo* info)
{
    // A part with a transform needs its own matrix, and one with per-part lighting needs its own
    // light context in the render state. Neither can share a draw call with its neighbours.
    if (kind != 0 || perPartLighting) {
        if (setClipping(part.worldBox)) {
            if (perPartLighting) {
                setGen2Lighting(part, info);
            }
            renderPart(part);
        }
        return;
    }
    // Once one part has raised the flag, the clip test is skipped for the rest of the batch. A
    // part that fails the test is still batched, just without raising the flag.
    if (!sNeedsClipping && setClipping(part.box) && CMini3D::getClipEnable() != 0) {
        sNeedsClipping = true;
    }
    addToBatch(&part);
}

// Every part of the scene's visible rooms that shadow passes draw: not hidden, opaque (or alpha
// tested too), without a transform of its own, inside the clip volume with its room. afterRoom runs
// once each visited room is done.
template <typename Visit>
void forEachPlainOpaquePart(SDisplayListCallbackInfo* info, bool alphaTestedToo, Visit visit,
                            void (*afterRoom)() = nullptr)
{
    for (int r = 0; r < gPortalSet.roomCount; ++r) {
        CRoom* const room = visibleRoom(info, r);
        // A room outside the clip volume is skipped whole, without testing its parts. The
        // afterRoom function is not called for it either.
        if (room == nullptr || outsideClipVolume(info, room->box)) {
            continue;
        }
        for (int p = 0; p < room->renderPartCount; ++p) {
            CRenderPart& part = room->renderParts[p];
            const CMaterial* const material = materialOf(part);
            // The null test on the material must stay ahead of the blend test, which reads through
            // the pointer.
            if (isHidden(part) || material == nullptr || transformKind(part) != 0 ||
                (alphaTestedToo ? !material->isOpaque() : material->blendMode != CMaterialGen2::kBlendOpaque) ||
                outsideClipVolume(info, part.worldBox)) {
                continue;
            }
            visit(part, *material);
        }
        if (afterRoom != nullptr) {
            afterRoom();
        }
    }
}

void clearMaterialLists()
{
    // Clearing the heads is enough. A part's old nextPart does no harm, as it is overwritten when
    // the part is linked in again.
    memset(sMaterialLists, 0, sizeof sMaterialLists);
}

bool hasAnyList(int material)
{
    // Lets the draw loop skip a material with nothing queued before paying for its selection.
    for (int mode = 0; mode < kLightingModes; ++mode) {
        for (int kind = 0; kind < kTransformKinds; ++kind) {
            if (sMaterialLists[material][mode][kind] != nullptr) {
                return true;
            }
        }
    }
    return false;
}

void drawDynamicLights()
{
    if (gDynamicLightQueue == nullptr) {
        return;
    }
    CMini3D::setDefaultMaterialStates();
    for (int i = 0; i < gDynamicLightQueue->count; ++i) {
        const CDynamicLightInfo& light = gDynamicLightQueue->entries[i];
        // Queue entries whose flag is zero are passed over before any state is saved or changed.
        if (light.lightSetFlag == 0) {
            continue;
        }
        // These savers live for one turn of the loop, so the state one light sets is put back
        // before the next light starts.
        CSaveDestBlend saveDestBlend;
        CSaveMultiTextureBlend saveBlend;
        CSavePolyType savePoly;
        CSaveLightEnable saveLighting;
        CSaveBlendEnable saveBlending;
        CSaveFogEnable saveFog;
        CSaveSrcBlend saveSrcBlend;
        CSaveARGB saveColour;
        CMini3D::setLightEnable(1);
        CMini3D::blendFlag = 1;
        CMini3D::fogFlag = 0;
        CMini3D::setSrcBlend(0);
        CMini3D::setARGB(0xFFFFFFFFu);
        bool sorted = false;
        // Modes 0 and 1 draw the lit parts with one white material. Mode 2 draws them with their
        // own materials, so it asks for the parts sorted by material.
        switch (light.lightingMode) {
        case 1:
            CMini3D::setDestBlend(1);
            break;
        case 0:
            CMini3D::setDestBlend(5);
            break;
        case 2:
            CMini3D::setDestBlend(1);
            sorted = true;
            break;
        default:
            GTFO("Invalid lighting mode for dynamic light: %d", light.lightingMode);
        }
        // In the sorted case renderSetWithinBox selects each material itself, so the white one is
        // not needed.
        if (!sorted) {
            CMini3D::selectWhiteDiffuseMaterial();
        }
        light.setRenderState();
        CMini3D::setMultiTextureBlend(0x2E);
        CMini3D::polyFlag = kPolyFlagUnlit;
        gPortalSet.renderSetWithinBox(light.worldBox, sorted);
    }
}

// The order of a material-sorted box's parts: by material index, ascending.
bool renderPartSortByMaterial(const CRenderPart* a, const CRenderPart* b)
{
    return a->materialIndex < b->materialIndex;
}

}  // namespace

// The count and the parts' pointers must be reset together. A part that kept its old pointer would
// otherwise share a slot that is later handed to another part.
void CPortalSet::resetLightContexts()
{
    lightContextCount = 0;
    for (int r = 0; r < roomCount; ++r) {
        for (int p = 0; p < rooms[r]->renderPartCount; ++p) {
            rooms[r]->renderParts[p].lightContext = nullptr;
        }
    }
}

void CPortalSet::addToDisplayList(CDisplayList& list)
{
    if (gRenderSet) {
        // Mode 0 shows the set without collision trees, mode 1 replaces the opaque geometry with
        // the trees, and any other value shows both. Transparent parts do not depend on this mode.
        if (list.renderOptions.collisionGeometryMode != 1 && gRenderOpaqueSet) {
            // No user data is passed, because the callback walks the rooms of gPortalSet and tests
            // each part against the pass's clip volume itself.
            CDisplayListNode* const node =
                list.addNodeNoTrivialReject(bounds, opaqueDisplayListCallback, kOpaqueSetNodeFlags, 0, nullptr);
            if (node != nullptr) {
                node->sortBias = kOpaqueSortBias;
            }
        }
        if (gRenderTransparentSet) {
            for (int r = 0; r < roomCount && r < CDisplayList::kMaxRooms; ++r) {
                CRoom& room = *rooms[r];
                // Rooms seen by the shadow scene alone get no transparent nodes.
                if ((list.roomSceneBits[r] & (CDisplayList::kRoomInMainScene |
                                              CDisplayList::kRoomInRenderToTextureScene)) == 0 ||
                    !room.geometryLoaded) {
                    continue;
                }
                for (int p = 0; p < room.renderPartCount; ++p) {
                    CRenderPart& part = room.renderParts[p];
                    const CMaterial* const material = materialOf(part);
                    // A vertex alpha material belongs here even when its blend mode is an opaque
                    // one. The Gen2 opaque pass leaves such materials out, so the part is not
                    // drawn twice.
                    if (material == nullptr || (material->blendMode < CMaterialGen2::kBlendAlpha &&
                                                !isVertexAlpha(*material))) {
                        continue;
                    }
                    // Stored now because the node's callback receives just the part, and needs the
                    // room for its lightmap and light context.
                    part.roomIndex = static_cast<s16>(r);
                    const CMesh* const mesh = drawnMeshOf(part);
                    // The null mesh test also protects the brush lookup below, which indexes
                    // brushInstances without a check of its own.
                    if (isHidden(part) || mesh == nullptr) {
                        continue;
                    }
                    // The depth is saved before a transform may be pushed and written back after
                    // the node is added. That pops the transform, so the next part does not
                    // inherit it.
                    const s32 depth = list.instanceDepth;
                    if (part.ownTransform != nullptr) {
                        list.instance(*static_cast<const CXForm*>(part.ownTransform));
                    } else if (part.isBrush()) {
                        const SHardwareBrushInstance& brush = brushInstances[part.brushInstanceIndex];
                        CXForm transform;
                        transform.identity();
                        for (int axis = 0; axis < 3; ++axis) {
                            // The columns of the brush's orientation become the rows of the
                            // transform, so the matrix is transposed on the way in.
                            transform.setRow(axis, brush.orientation.getColumn(axis));
                        }
                        transform.setTranslation(brush.position);
                        list.instance(transform);
                    }
                    // A brush part has no mesh of its own: the node takes its brush's box, in the brush's frame.
                    CDisplayListNode* const node =
                        list.addNode(mesh->box, transparentDisplayListCallback, kTransparentPartNodeFlags, 0, &part);
                    if (node != nullptr) {
                        // Half the box diagonal, negated, so larger parts get a lower bias: a
                        // diagonal of 7 gives -3.5.
                        node->sortBias = -0.5f * (mesh->box.max - mesh->box.min).length();
                        node->partTag = part.nameHash;
                        node->room = r;
                    }
                    list.instanceDepth = depth;
                }
            }
        }
        if (list.renderOptions.collisionGeometryMode != 0) {
            const CPortalVisibility& seen = list.getScene(0)->visibility;
            for (int i = 0; i < seen.visibleRoomCount; ++i) {
                // Entries that lead to no room are skipped.
                if (const CRoom* const room = getRoom(seen.visibleRooms[i])) {
                    room->tree.addToDisplayList(list);
                }
            }
        }
    }

    // Actors are offered in every room the main scene may possibly see.
    bool marked[kMaxRooms] = {};
    const CPortalVisibility& mainVisibility = list.getScene(0)->visibility;
    for (int i = 0; i < mainVisibility.potentiallyVisibleCount; ++i) {
        const s32 entry = mainVisibility.potentiallyVisible[i];
        // The range check keeps a stray visibility entry from writing outside the marked array.
        if (entry >= 0 && entry < roomCount) {
            marked[entry] = true;
        }
    }

    if (gRenderActors && gGameBase != nullptr) {
        CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
        const CVector& camera = list.getScene(0)->visibility.camera.position;
        for (int i = 0; i < gGameBase->renderSetCount; ++i) {
            CActor* const actor = gGameBase->renderSet[i];
            if (actor == nullptr || (actor->flags & kActorFlagDrawn) == 0) {
                continue;
            }
            // An actor whose room is out of range can still be visible through its flag, as the
            // index is tested before marked is read.
            const bool visible = (actor->room >= 0 && actor->room < roomCount && marked[actor->room]) ||
                                 (actor->flags & kActorFlagDrawnInAnyRoom) != 0;
            if (!visible) {
                // prepareRender is called on a change of state, not on each frame: false once when
                // the actor drops out of the visible rooms, true once when it comes back. The
                // field renderPrepared holds the last state sent.
                if (actor->renderPrepared) {
                    actor->renderPrepared = false;
                    actor->prepareRender(false);
                }
                continue;
            }
            if (!actor->renderPrepared) {
                actor->renderPrepared = true;
                actor->prepareRender(true);
            }
            const CVector& centre = actor->getBoundsCenter();
            const float radius = actor->getBoundingSphereRadius();
            // The sphere test comes after the preparation, so an actor that is merely out of view
            // stays prepared. The always-drawn flag bypasses the test.
            if ((actor->flags & kActorFlagAlwaysDrawn) == 0 &&
                list.checkSphere(centre, radius, CDisplayListNode::kKeepMask) == 0) {
                continue;
            }
            const CVector offset = centre - camera;
            // Compares squares to avoid a root. With radius 2 the demand is raised when the camera
            // is nearer than 12 units to the centre, that is when the squared distance is below
            // 144.
            if (offset.lengthSq() < (radius + 10.0f) * (radius + 10.0f)) {
                actor->setMipDemand(static_cast<EMipDemand>(2));
            }
            actor->addToDisplayList(list);
            // Actors are added at depth 0, so any other depth here means this actor pushed a
            // transform without popping it. Left alone, that transform would move the nodes that
            // follow.
            if (list.instanceDepth != 0) {
                GTFO("Actor '%s' left display list stack unbalanced", actor->getName());
            }
        }
    }

    if (list.renderOptions.showDoorways) {
        for (int d = 0; d < doorwayCount; ++d) {
            CBoundingBox3D box;
            CMatrix orientation;
            doorways[d].getBoundingBox(&box, &orientation);
            CXForm transform;
            transform.identity();
            for (int axis = 0; axis < 3; ++axis) {
                transform.setRow(axis, orientation.getColumn(axis));
            }
            const s32 depth = list.instanceDepth;
            list.instance(transform);
            // The node keeps a pointer to the doorway, which its callback reads back, so the array
            // must not move before the list is drawn.
            list.addNode(box, renderDoorwayCallback, kDoorwayNodeFlags, 0, &doorways[d]);
            list.instanceDepth = depth;
        }
    }
}

void CPortalSet::opaqueDisplayListCallback(SDisplayListCallbackInfo* info)
{
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    CSaveMultiTextureBlend saveBlend;
    // Selects the drawing routine by pass number, and a pass not named here draws no opaque
    // geometry. Passes 4 and 9 reuse the lists that pass 0 or 3 built, so one of those has to come
    // first.
    switch (info->renderPass) {
    case 0:
    case 3:
        if (info->renderOptions.lightingModel == SRenderOptions::kLightingModelGen2) {
            opaqueGen2DisplayListCallback(info);
        }
        break;
    case 4:
    case 9:
        opaqueAccumulateLightDisplayListCallback(info);
        break;
    case 8:
        opaqueShadowMapDisplayListCallback(info);
        break;
    case 11:
        rawDisplayListCallback(info);
        break;
    case 14:
    case 15:
        opaqueCheapShadowDisplayListCallback(info);
        break;
    default:
        break;
    }
}

// Works in two steps: it sorts the visible parts into sMaterialLists, then draws them material by
// material so that each material is selected once. The lists are left in place afterwards for the
// light accumulation passes.
void CPortalSet::opaqueGen2DisplayListCallback(SDisplayListCallbackInfo* info)
{
    CPortalSet& set = gPortalSet;
    clearMaterialLists();
    set.drawnPartCount = 0;
    for (int r = 0; r < set.roomCount; ++r) {
        CRoom* const room = visibleRoom(info, r);
        if (room == nullptr) {
            continue;
        }
        for (int p = 0; p < room->renderPartCount; ++p) {
            CRenderPart& part = room->renderParts[p];
            if (isHidden(part) || outsideClipVolume(info, part.worldBox) || part.partType == CRenderPart::kSkyPartType) {
                continue;
            }
            // Must be set before drawing, where it chooses the lightmap and the room of the light
            // context.
            part.roomIndex = static_cast<s16>(r);
            const int mode = lightingModeOf(part, info->renderOptions);
            if (mode < 0) {
                continue;
            }
            // Marked before the material test, so a room whose parts all turn out transparent
            // still counts as drawn. renderSetWithinBox skips rooms below this count.
            room->renderCountdown = kDrawnThisFrame;
            const CMaterial* const material = materialOf(part);
            if (material == nullptr || material->blendMode > CMaterialGen2::kBlendAlphaTest || isVertexAlpha(*material)) {
                continue;
            }
            // Parts are pushed at the front, which reverses their order but keeps those of one
            // room together. Parts A and B of room 2 and C of room 5 come out as C, B, A, needing
            // two lightmap binds.
            CRenderPart*& head = sMaterialLists[part.materialIndex][mode][transformKind(part)];
            part.nextPart = head;
            head = &part;
            ++set.drawnPartCount;
        }
    }

    CMini3D::setDefaultMaterialStates();
    CSaveMultiTextureBlend saveBlend;
    CSaveLightEnable saveLighting;
    for (int m = 0; m < set.materialCount; ++m) {
        if (!hasAnyList(m)) {
            continue;
        }
        CMaterial& material = *set.materials[m];
        material.select();
        if (material.blendMode == CMaterialGen2::kBlendOpaque) {
            CMini3D::blendFlag = 0;
        }
        const bool perPart = needsPerPartLighting(material);
        if (!g_DrawStatics) {
            continue;
        }
        CRenderPart* const* const lists = sMaterialLists[m][0];
        // Mode 0 parts are each drawn alone with their own light context, so this loop leaves
        // nothing in the batch.
        CMini3D::setMultiTextureBlend(setBlendFor(info, 0));
        for (int kind = 0; kind < kTransformKinds; ++kind) {
            for (CRenderPart* part = lists[kind]; part != nullptr; part = part->nextPart) {
                if (setClipping(part->worldBox)) {
                    setGen2Lighting(*part, info);
                    renderPart(*part);
                }
            }
        }
        // Mode 1 takes its light from the room's lightmap and mode 2 from the vertices. Each has
        // its own switch.
        for (int mode = 1; mode <= 2; ++mode) {
            if ((mode == 1 && !gRenderLightMappedSetGeometry) || (mode == 2 && !gRenderVertexLitSetGeometry)) {
                continue;
            }
            CMini3D::setMultiTextureBlend(setBlendFor(info, mode));
            // No room has index -1, so the first lightmapped part always binds its lightmap.
            int room = -1;
            for (int kind = 0; kind < kTransformKinds; ++kind) {
                for (CRenderPart* part = sMaterialLists[m][mode][kind]; part != nullptr; part = part->nextPart) {
                    // The waiting parts belong to the previous room and must be drawn before its
                    // lightmap is replaced.
                    if (mode == 1 && part->roomIndex != room) {
                        flushBatch();
                        room = part->roomIndex;
                        bindLightmap(room);
                    }
                    drawOrBatch(*part, kind, perPart, info);
                }
            }
            // Empties the batch before the next mode changes the blend or the next material is
            // selected.
            flushBatch();
        }
    }

    // Comes after the opaque parts because the light pass draws over them, and because it relies
    // on the room counts set while the lists were built.
    if (g_DrawStatics && gRenderDynamicLightsOnSetGeometry) {
        drawDynamicLights();
    }
}

// Draws again the opaque parts that touch the box, using the state the caller has set up, such as
// a dynamic light's. Unsorted, no material is selected here. Sorted, each part's own material is.
void CPortalSet::renderSetWithinBox(CBoundingBox3D box, bool sortedByMaterial)
{
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    if (!setClipping(box)) {
        return;
    }
    CRenderPart* sorted[kMaxSortedParts];
    int sortedCount = 0;
    int touched[kMaxRooms];
    const int touchedCount = findRoomsForBoundingBox(box, touched, kMaxRooms);
    CMini3D::enableClipping();
    for (int t = 0; t < touchedCount; ++t) {
        CRoom* const found = getRoom(touched[t]);
        // The light adds to what is already on screen, so a room the opaque pass did not draw this
        // frame has nothing to add to.
        if (found == nullptr || found->renderCountdown < kDrawnThisFrame || !found->geometryLoaded) {
            continue;
        }
        CRoom& room = *found;
        for (int p = 0; p < room.renderPartCount; ++p) {
            CRenderPart& part = room.renderParts[p];
            const CMaterial* const material = materialOf(part);
            // Parts with a transform are left out because the batch draws under a single matrix.
            // Alpha-tested parts are taken just in the sorted case: unsorted drawing selects no
            // material, so their cut-outs would be lit as solid.
            if (isHidden(part) || transformKind(part) != 0 || material == nullptr ||
                (material->flags & CMaterialGen2::kFlagUnlit) != 0 || !material->isOpaque() ||
                isVertexAlpha(*material) || (!sortedByMaterial && material->blendMode != CMaterialGen2::kBlendOpaque) ||
                !boxesOverlap(part.worldBox, box) || !setClipping(part.worldBox)) {
                continue;
            }
            if (!sortedByMaterial) {
                sNeedsClipping = true;
                addToBatch(&part);
            } else if (sortedCount < kMaxSortedParts) {
                sorted[sortedCount++] = &part;
            }
        }
    }
    if (sortedByMaterial) {
        // Groups equal materials and keeps the found order within each: indices 7, 3, 7, 3 become
        // 3, 3, 7, 7 and need two selections instead of four.
        std::stable_sort(sorted, sorted + sortedCount, renderPartSortByMaterial);
        int current = -1;
        for (int i = 0; i < sortedCount; ++i) {
            if (sorted[i]->materialIndex != current) {
                // The parts gathered so far must go out under their own material before the next
                // one is selected.
                flushBatch();
                current = sorted[i]->materialIndex;
                materials[current]->select();
            }
            sNeedsClipping = true;
            addToBatch(sorted[i]);
        }
    }
    // Draws the last material's parts, or the remaining unsorted ones.
    flushBatch();
}

void CPortalSet::transparentDisplayListCallback(SDisplayListCallbackInfo* info)
{
    // The part passed as user data when addToDisplayList created the node.
    CRenderPart& part = *static_cast<CRenderPart*>(info->node->userData);
    CMesh* const mesh = drawnMeshOf(part);
    // A mesh whose data has not streamed in yet is skipped for this draw. The clip test uses the
    // mesh's own box, which for a brush part lies in the brush's frame, like the node's transform.
    if (mesh == nullptr || !mesh->isStreamingDataLoaded() || !setClipping(mesh->box)) {
        return;
    }
    CMaterial* const material = materialOf(part);
    if (material == nullptr) {
        return;
    }
    const CAllowMaterialRenderStateChanges allowChanges;
    CSaveMultiTextureBlend saveBlend;
    const int mode = lightingModeOf(part, info->renderOptions);
    const bool lightmapped = mode == 1 || mode == 4;
    const bool vertexLit = mode == 2 || mode == 5;
    // A negative mode means the part is not drawn under these options. The two switches are the
    // same ones the opaque pass obeys.
    bool draw = mode >= 0 && !(lightmapped && !gRenderLightMappedSetGeometry) &&
                !(vertexLit && !gRenderVertexLitSetGeometry);
    if (draw && (part.flags & kPartFlagUnlitPolys) != 0) {
        CMini3D::polyFlag = kPolyFlagUnlit;
    }
    if (draw && (info->renderPass == 0 || info->renderPass == 3)) {
        // A part of mode 0 keeps the blend the view set for its node.
        if (mode != 0) {
            CMini3D::setMultiTextureBlend(setBlendFor(info, mode));
        }
        if (lightmapped) {
            bindLightmap(part.roomIndex);
        }
        if (info->renderOptions.lightingModel == SRenderOptions::kLightingModelGen2 &&
            needsPerPartLighting(*material)) {
            setGen2Lighting(part, info);
        }
    } else if (draw && info->renderPass == 4) {
        const CBasicLightInfo* const light = info->sceneLight;
        // A baked light is not added to lightmapped or vertex-lit parts, which already carry baked
        // lighting. Other parts are dropped when the light does not reach their box, and without a
        // light the part is still drawn.
        if (light != nullptr && ((light->bakedFlag != 0 && (lightmapped || vertexLit)) ||
                                 !light->isBoxVisible(part.worldBox))) {
            draw = false;
        }
    }
    if (draw) {
        // Pass 11 draws the bare mesh and leaves the current material in place, as the opaque
        // callback does for that pass.
        if (info->renderPass != 11) {
            material->select();
        }
        CMini3D::loadMatrix();
        mesh->render();
    }
}

void CPortalSet::opaqueShadowMapDisplayListCallback(SDisplayListCallbackInfo* info)
{
    CPortalSet& set = gPortalSet;
    CMini3D::setMultiTextureBlend(info->shadowMapBlend);
    CMini3D::setDefaultMaterialStates();
    // Opaque parts go straight into the batch, while alpha-tested ones are chained up for later,
    // since each of those needs its material selected.
    CRenderPart* alphaTested = nullptr;
    // Points at the link to fill next, so parts are appended in visiting order without a special
    // case for an empty chain.
    CRenderPart** alphaTail = &alphaTested;
    forEachPlainOpaquePart(info, true, [&alphaTail](CRenderPart& part, const CMaterial& material) {
        if (material.blendMode == CMaterialGen2::kBlendOpaque) {
            addToBatch(&part);
            return;
        }
        // Ends the chain here, as the field may still hold a link from another list.
        part.nextPart = nullptr;
        *alphaTail = &part;
        alphaTail = &part.nextPart;
    });
    // The opaque parts must be drawn before the first alpha-tested material is selected.
    flushBatch();
    if (gRenderSetTransparentShadowPieces) {
        int current = -1;
        for (CRenderPart* part = alphaTested; part != nullptr; part = part->nextPart) {
            // The chain is not sorted, so a material is selected again whenever it differs from
            // that of the part before.
            if (part->materialIndex != current) {
                flushBatch();
                current = part->materialIndex;
                set.materials[current]->selectTransparent();
            }
            addToBatch(part);
        }
        flushBatch();
    }
}

void CPortalSet::opaqueAccumulateLightDisplayListCallback(SDisplayListCallbackInfo* info)
{
    CPortalSet& set = gPortalSet;
    const CBasicLightInfo* const light = info->sceneLight;
    // A baked light skips modes 1 and 2, whose parts hold baked lighting already, and starts at
    // mode 3. Mode 0 is left out for any light.
    const int firstMode = light != nullptr && light->bakedFlag != 0 ? 3 : 1;
    CMini3D::setMultiTextureBlend(info->lightAccumulationBlend);
    for (int m = 0; m < set.materialCount; ++m) {
        CMaterial& material = *set.materials[m];
        if ((material.flags & CMaterialGen2::kFlagUnlit) != 0) {
            continue;
        }
        bool any = false;
        // Looks for a queued part from the first mode on, so that no material is selected for
        // nothing.
        for (int mode = firstMode; mode < kLightingModes && !any; ++mode) {
            for (int kind = 0; kind < kTransformKinds && !any; ++kind) {
                any = sMaterialLists[m][mode][kind] != nullptr;
            }
        }
        if (!any) {
            continue;
        }
        material.select();
        CLightingProbe::selectNone();
        for (int mode = firstMode; mode < kLightingModes; ++mode) {
            for (int kind = 0; kind < kTransformKinds; ++kind) {
                for (CRenderPart* part = sMaterialLists[m][mode][kind]; part != nullptr; part = part->nextPart) {
                    // The lists were filled under the clip volume of an earlier pass, so each part
                    // is tested again against this one, and against the reach of the light.
                    if (outsideClipVolume(info, part->worldBox) ||
                        (light != nullptr && !light->isBoxVisible(part->worldBox))) {
                        continue;
                    }
                    if (kind == 0) {
                        addToBatch(part);
                    } else {
                        setGen2Lighting(*part, info);
                        renderPart(*part);
                    }
                }
                // Flushing after each kind gets the plain parts drawn before the transformed ones
                // change the matrix and the lighting state.
                flushBatch();
            }
        }
    }
}

// Batches the plain parts without selecting a material, blend or lightmap. Materials are not
// looked at, so transparent parts without a transform are drawn here too.
void CPortalSet::rawDisplayListCallback(SDisplayListCallbackInfo* info)
{
    CPortalSet& set = gPortalSet;
    for (int r = 0; r < set.roomCount; ++r) {
        CRoom* const room = visibleRoom(info, r);
        if (room == nullptr) {
            continue;
        }
        for (int p = 0; p < room->renderPartCount; ++p) {
            CRenderPart& part = room->renderParts[p];
            if (isHidden(part) || part.partType == CRenderPart::kSkyPartType || transformKind(part) != 0 ||
                outsideClipVolume(info, part.worldBox) || lightingModeOf(part, info->renderOptions) < 0) {
                continue;
            }
            part.roomIndex = static_cast<s16>(r);
            addToBatch(&part);
        }
    }
    flushBatch();
}

void CPortalSet::opaqueCheapShadowDisplayListCallback(SDisplayListCallbackInfo* info)
{
    // Takes purely opaque parts and no alpha-tested ones, since no material is selected that could
    // cut out their holes. The batch is flushed after each visited room.
    forEachPlainOpaquePart(
        info, false, [](CRenderPart& part, const CMaterial& /*material*/) { addToBatch(&part); }, flushBatch);
}

void CPortalSet::clearDisplayList(SDisplayListCallbackInfo* info, bool drawSky)
{
    const bool mirror = info->scene != nullptr && info->scene->kind == CDisplayListScene::eKind_Mirror;
    if (mirror) {
        // The clear uses the current colour, so it is set to zero for this one call and then
        // restored.
        CSaveARGB saveColour;
        CMini3D::setARGB(0u);
        CMini3D::clear(0x1B);
    } else {
        CMini3D::clear(0x2);
    }
    if (drawSky && gSkyBox != nullptr && !gSkyBox->isEmpty()) {
        // The first room in the order the scene's visibility reached them (the camera's room first),
        // as the water's reflection picks its sky; without a scene, in set order.
        const CPortalVisibility* const seen = info->scene != nullptr ? &info->scene->visibility : nullptr;
        const int count = seen != nullptr ? seen->visibleRoomCount : gPortalSet.roomCount;
        for (int i = 0; i < count; ++i) {
            const int r = seen != nullptr ? seen->visibleRooms[i] : i;
            // Entries from the visibility list are range checked first, because visibleRoom
            // indexes the room array directly.
            const CRoom* const room = r >= 0 && r < gPortalSet.roomCount ? visibleRoom(info, r) : nullptr;
            if (room == nullptr || !room->skyFlag) {
                continue;
            }
            gSkyBox->draw(room->skyGroup);
            // The water is drawn over the sky for an outdoor room, and just when it is enabled and
            // its opacity is below 1.
            if (room->outdoor && gPortalSet.getWaterEnable() && gPortalSet.parameters.waterOpacity < 1.0f) {
                gWater->renderOverSkyBox();
            }
            // One sky is enough, and the clears below are skipped because the sky has been drawn
            // as the background.
            return;
        }
    }
    // Reached when no sky was drawn. With fog the clear keeps the colour already current,
    // otherwise the colour is set to zero for it.
    if (gPortalSet.fogApplies()) {
        CMini3D::clear(0x29);
    } else {
        CSaveARGB saveColour;
        CMini3D::setARGB(0u);
        CMini3D::clear(0x19);
    }
}

void CPortalSet::renderDoorwayCallback(SDisplayListCallbackInfo* info)
{
    const SDoorway& doorway = *static_cast<const SDoorway*>(info->node->userData);
    const CVector& half = info->node->halfExtents;
    // The node keeps half extents, so the box is rebuilt around zero: a half of 1, 2, 3 spans -1,
    // -2, -3 to 1, 2, 3. Only doorways that count as degenerate for that box are drawn.
    if (!doorway.isDegenerate(CBoundingBox3D(half * -1.0f, half))) {
        return;
    }
    doorway.renderDebug(getTimeMs() % 250 == 0 ? 0xFFFF00FFu : 0xC8640000u);
}

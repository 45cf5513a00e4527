/*
 * Cooks a skinned model vertex by vertex: heat from the nearest source builds up in each vertex
 * and is turned into alpha, which fades one look away to reveal the next. process sets the frame's
 * time step, addToDisplayList queues the packets, materials and matrices, and drawCallback draws
 * the looks from last to first. While it draws, a skinning hook hands each packet's vertices to
 * cook, which adds heat and writes the colours. So food heats only when drawn, and at most in one
 * draw between two calls of process. The hook finds its food through sCurrentFood, so these draws
 * must not nest.
 */
#include "cooking/food/cookable_actor.h"

#include "anim/deformable_model.h"
#include "anim/softbody.h"
#include "cooking/stations/clock.h"
#include "foundation/memory/platform_heap.h"
#include "kits/alloc/mspace.h"
#include "physics/joint_kinds.h"
#include "render/display_list.h"
#include "render/gx/wiirend_geometry.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "sdk/os/os.h"
#include "sdk/os/os_cache.h"
#include "ui/screens/screen_game_hooks.h"
#include "ui/screens/screen_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// One list for all food. Entries hold handles, so a source whose handle has gone null is passed
// over when the nearest is looked for.
Array<SHeatSource> sHeatSources;

int CCookableActor::fileVersion = 1;
CEntityClassType CCookableActor::registryEntry("CCookableActor", &CCookableActor::CreateFunc,
                                               &CCookableActor::fileVersion, 1,
                                               &CCinematicSkeletonModel::registryEntry, sizeof(CCookableActor));
// Set only while drawCallback runs; skinningHook and cook do nothing for a food that is not the
// current one.
CCookableActor* CCookableActor::sCurrentFood = nullptr;

namespace {

// The packets and materials one draw gathers; drawing is single-threaded, so one pair serves all food.
CBonePacket* packetList[CCookableActor::kMaxDrawnPackets];
// Filled in step with packetList: entry i is the material of packet i. The next food to be queued
// overwrites both, so addToDisplayList copies them into the display list.
CMaterial* materialList[CCookableActor::kMaxDrawnPackets];

// The geometry type the looks are loaded for, as the level's materials are authored.
constexpr s32 kLookGeometryTypes = 1;
// The stride of the skinned vertices in floats; heat reads the second float of each group as the
// vertex's height.
constexpr int kSkinnedVertexFloats = 6;
// The node's display flags gain the shadow-caster bit.
constexpr s32 kFoodNodeFlag = 0x4;

// The display data of one frame: the skinned model's record with the food in the last word.
struct SCookableDisplayData {
    SDeformableModelDisplayListData model;
    CCookableActor* food;
};

// Buffers the GX back end reads live in MEM1, on its cache lines.
void* allocMem1(size_t bytes)
{
    // Called ahead of each allocation because gDLMem1Base is used on the next line.
    initPlatformHeap();
    // An empty request still takes 32 bytes, so a null result means that memory ran out, not that
    // the model has no vertices.
    return mspace_memalign(gDLMem1Base, 32, bytes != 0 ? bytes : 32);
}

// Accepts null, which lets the buffers be freed whether or not they were ever allocated.
void freeMem1(void* block)
{
    if (block != nullptr) {
        mspace_free(gDLMem1Base, block);
    }
}

// Rounds up to a multiple of the pointer alignment: with 4-byte pointers 13 becomes 16 and 16
// stays 16. The mask works because alignments are powers of two.
size_t alignedSize(size_t size)
{
    const size_t alignment = alignof(void*);
    return (size + alignment - 1) & ~(alignment - 1);
}

// Without a hook or a screen manager the game counts as running.
bool gamePaused()
{
    cScreenManager* const manager =
        gScreenGameHooks.screenManager != nullptr ? gScreenGameHooks.screenManager() : nullptr;
    return manager != nullptr && manager->ShouldPauseGame();
}

void skinningHook(void* packetHeader, float* skinnedVertices, int vertexCount)
{
    if (CCookableActor::sCurrentFood != nullptr) {
        CCookableActor::sCurrentFood->cook(packetHeader, skinnedVertices, vertexCount);
    }
}

// A packet shows while a part of its list is shown and none of its hiding list is.
bool packetShown(const CDeformableModelInstance& instance, const CBonePacket& packet)
{
    // Starts as hidden, so a packet that lists no parts is not drawn. Both loops stop as soon as
    // the answer is settled, and neither reads past kMaxListedParts.
    bool shown = false;
    for (int i = 0; i < packet.partCount && i < CBonePacket::kMaxListedParts && !shown; ++i) {
        shown = instance.getPartStatus(packet.parts[i]);
    }
    for (int i = 0; i < packet.hidingPartCount && i < CBonePacket::kMaxListedParts && shown; ++i) {
        shown = !instance.getPartStatus(packet.hidingParts[i]);
    }
    return shown;
}

// Callers read LOD 0 straight after this test, hence the check that there is at least one.
bool modelLoaded(const CDeformableModel* model)
{
    return model != nullptr && !model->isHeaderOnly() && model->getLodCount() > 0;
}

// The script machine keeps the message's address, so each is a literal.
CCookableActor* foodOf(void* frame, int offset, const char* nullMessage)
{
    return frameObjectOrException<CCookableActor>(frame, offset, nullMessage);
}

void setClockProxy(void* frame)
{
    if (CCookableActor* const food = foodOf(frame, 0, "CCookableActor::setClock - called on NULL object")) {
        food->setClock(frameObject<CClock>(frame, 4));
    }
}

// The return value takes offset 0 of the frame, which moves the object to offset 4; in the methods
// that return nothing the object is at 0.
void getAverageHeatUnitsProxy(void* frame)
{
    if (const CCookableActor* const food =
            foodOf(frame, 4, "CCookableActor::GetAverageHeatUnits - called on NULL object")) {
        setFrameFloat(frame, 0, food->GetAverageHeatUnits());
    }
}

void setAverageHeatUnitsProxy(void* frame)
{
    if (CCookableActor* const food = foodOf(frame, 0, "CCookableActor::SetAverageHeatUnits - called on NULL object")) {
        food->SetAverageHeatUnits(frameFloat(frame, 4));
    }
}

void setCookThicknessProxy(void* frame)
{
    if (CCookableActor* const food = foodOf(frame, 0, "CCookableActor::SetCookThickness - called on NULL object")) {
        food->SetCookThickness(frameFloat(frame, 4));
    }
}

// The three floats follow the object at 4-byte steps, in the order of the exported declaration.
void setJointConstraintsProxy(void* frame)
{
    if (CCookableActor* const food = foodOf(frame, 0, "CCookableActor::setJointConstraints - called on NULL object")) {
        food->setJointConstraints(frameFloat(frame, 4), frameFloat(frame, 8), frameFloat(frame, 12));
    }
}

void startBoneSimProxy(void* frame)
{
    if (CCookableActor* const food = foodOf(frame, 0, "CCookableActor::startBoneSim - called on NULL object")) {
        food->startBoneSim();
    }
}

void stopBoneSimProxy(void* frame)
{
    if (CCookableActor* const food = foodOf(frame, 0, "CCookableActor::stopBoneSim - called on NULL object")) {
        food->stopBoneSim();
    }
}

void clearHeatSourcesProxy(void* /*frame*/)
{
    ClearHeatSources();
}

// A global function has no object, so its first argument is at offset 0.
void setHeatSourceProxy(void* frame)
{
    SetHeatSource(frameObject<CActor>(frame, 0), frameFloat(frame, 4));
}

}  // namespace

// ---- Heat sources

void ClearHeatSources()
{
    sHeatSources.empty();
}

// Setting a source that is already listed changes its degrees in place, so an actor has one entry
// at most. A source set to 0 degrees stays in the list and can still be picked as the nearest.
void SetHeatSource(CActor* heatSource, float degrees)
{
    if (heatSource == nullptr) {
        return;
    }
    for (int i = 0; i < sHeatSources.n(); ++i) {
        if (sHeatSources[i].source.ptr() == heatSource) {
            sHeatSources[i].degrees = degrees;
            return;
        }
    }
    SHeatSource entry;
    entry.source = HActor(heatSource);
    entry.degrees = degrees;
    sHeatSources.add(entry);
}

// ---- Construction

CCookableActor::CCookableActor()
    : mHeatDistScale(1.0f),
      m_materialCount(0),
      m_heat(nullptr),
      m_meshCount(0),
      m_meshPackets(nullptr),
      m_meshFirstVertex(nullptr),
      m_heatTimeStep(0.0f),
      m_frameHeated(false),
      m_nearHeat(false),
      m_vertexTotal(0),
      m_drawLook(0),
      m_vertexCounter(0),
      m_packetCounter(0),
      m_warnedPacketLimit(false)
{
    mMaterialName[0] = "mashedPotatoes";
    // setup begins by freeing the buffers, which tests or frees these pointers, so they must be
    // null before the first call.
    for (int k = 0; k < kMaxLooks; ++k) {
        m_cookMaterials[k] = nullptr;
        m_alpha[k] = nullptr;
        m_meshMaterials[k] = nullptr;
    }
    for (float& units : mHeatUnits) {
        units = 0.0f;
    }
}

CCookableActor::~CCookableActor()
{
    // Keeps the skinning hook from reaching a destroyed food.
    if (sCurrentFood == this) {
        sCurrentFood = nullptr;
    }
    freeBuffers();
}

CEntity* CCookableActor::CreateFunc()
{
    return new CCookableActor;
}

// ---- Set-up and buffers

bool CCookableActor::setup(String& error, CStrList& warnings)
{
    // The mesh table points into the model's packets, so it is dropped before the base set-up can
    // put another model in place.
    freeBuffers();
    if (!CCinematicSkeletonModel::setup(error, warnings)) {
        return false;
    }
    // heat divides by these thresholds, so one left at 0 becomes 1.
    for (float& units : mHeatUnits) {
        if (units == 0.0f) {
            units = 1.0f;
        }
    }
    return allocBuffers(error, warnings);
}

// Builds, from LOD 0 alone, a table of packets with their first vertices, one heat value per
// vertex, one alpha per vertex for each look, and a private material for each look and mesh.
bool CCookableActor::allocBuffers(String& error, CStrList& dependencies)
{
    const CDeformableModel* const model = modelInstance.getModelPtr();
    if (!modelLoaded(model)) {
        return false;
    }
    const SDeformableModelLod& lod = model->getLod(0);
    m_meshCount = lod.packetCount;
    delete[] m_meshPackets;
    m_meshPackets = new const void*[static_cast<size_t>(m_meshCount)];
    delete[] m_meshFirstVertex;
    // One entry more than there are meshes, so that mesh + 1 is a valid index for the last mesh
    // too. Packets of 10, 20 and 5 vertices give 0, 10, 30 and 35; mesh 1 then has 30 - 10 = 20
    // vertices.
    m_meshFirstVertex = new s32[static_cast<size_t>(m_meshCount) + 1];
    long long total = 0;
    for (int i = 0; i < m_meshCount; ++i) {
        m_meshPackets[i] = lod.packets[i].data;
        m_meshFirstVertex[i] = static_cast<s32>(total);
        total += lod.packets[i].vertexCount;
    }
    m_meshFirstVertex[m_meshCount] = static_cast<s32>(total);
    m_vertexTotal = static_cast<int>(total);
    freeMem1(m_heat);
    m_heat = static_cast<float*>(allocMem1(sizeof(float) * static_cast<size_t>(m_vertexTotal)));
    if (m_heat == nullptr) {
        error = "CCookableActor: no memory for the heat of the food's vertices";
        freeBuffers();
        return false;
    }
    std::fill(m_heat, m_heat + m_vertexTotal, 0.0f);

    m_materialCount = 0;
    // Runs over all the slots even after the list has ended, so that whatever a later slot still
    // holds is released.
    for (int k = 0; k < kMaxLooks; ++k) {
        freeMem1(m_alpha[k]);
        m_alpha[k] = nullptr;
        CMaterialCache::removeReference(m_cookMaterials[k]);
        m_cookMaterials[k] = nullptr;
        // Looks run contiguously from 0: an empty or missing name ends the list.
        if (k != m_materialCount || mMaterialName[k].isEmpty()) {
            continue;
        }
        CMaterial* const look = CMaterialCache::loadByName(mMaterialName[k], kLookGeometryTypes, error);
        if (look == nullptr) {
            continue;
        }
        m_cookMaterials[k] = look;
        ++m_materialCount;
        if (!look->cache(error, dependencies)) {
            return false;
        }
        m_alpha[k] = static_cast<u8*>(allocMem1(static_cast<size_t>(m_vertexTotal)));
        if (m_alpha[k] == nullptr) {
            error = "CCookableActor: no memory for the alpha of the food's vertices";
            freeBuffers();
            return false;
        }
        // Each look starts opaque. Since look 0 is drawn last, it alone shows on unheated food.
        memset(m_alpha[k], 255, static_cast<size_t>(m_vertexTotal));
    }
    if (m_materialCount == 0) {
        freeBuffers();
        return false;
    }

    // The copies belong to this actor, which deletes them in freeBuffers. m_cookMaterials differ:
    // they are references counted by the material cache.
    for (int k = 0; k < m_materialCount; ++k) {
        m_meshMaterials[k] = new CMaterial*[static_cast<size_t>(m_meshCount)];
        for (int mesh = 0; mesh < m_meshCount; ++mesh) {
            m_meshMaterials[k][mesh] = new CMaterial(*model->getMaterial(lod.packets[mesh].materialIndex));
        }
    }
    return true;
}

// The counts are cleared last because the loop over the private materials needs m_meshCount. Each
// pointer is nulled once freed, so the function can run again, as it does when a set-up fails and
// the actor is later destroyed.
void CCookableActor::freeBuffers()
{
    for (int k = 0; k < kMaxLooks; ++k) {
        CMaterialCache::removeReference(m_cookMaterials[k]);
        m_cookMaterials[k] = nullptr;
        freeMem1(m_alpha[k]);
        m_alpha[k] = nullptr;
        if (m_meshMaterials[k] != nullptr) {
            for (int mesh = 0; mesh < m_meshCount; ++mesh) {
                delete m_meshMaterials[k][mesh];
            }
            delete[] m_meshMaterials[k];
            m_meshMaterials[k] = nullptr;
        }
    }
    freeMem1(m_heat);
    m_heat = nullptr;
    delete[] m_meshPackets;
    m_meshPackets = nullptr;
    delete[] m_meshFirstVertex;
    m_meshFirstVertex = nullptr;
    m_materialCount = 0;
    m_meshCount = 0;
    m_vertexTotal = 0;
}

// ---- Per frame

void CCookableActor::process(float dt)
{
    CCinematicSkeletonModel::process(dt);
    // A long frame counts as one second at most, and the clock's multiplier comes after that cap:
    // a dt of 3 with a multiplier of 10 gives 10, not 30.
    m_heatTimeStep = std::min(dt, 1.0f);
    if (const CClock* const clock = m_clock.ptr()) {
        m_heatTimeStep *= clock->GetTimeMultiplier();
    }
    // Lets the next draw add heat again.
    m_frameHeated = false;
    // m_nearHeat is worked out in heat, during drawing, so the flags follow the last draw that
    // heated. Food that is not drawn keeps its earlier state.
    if (m_nearHeat) {
        flags |= kNearHeatFlags;
    } else {
        flags &= ~kNearHeatFlags;
    }
}

void CCookableActor::setClock(CClock* clock)
{
    m_clock = CEntityHandle<CClock>(clock);
}

CClock* CCookableActor::getClock() const
{
    return m_clock.ptr();
}

// The plain mean over the vertices of LOD 0. Hidden parts count as well, although they gain no
// heat while they are not drawn. Summing in double keeps small values from being lost in a large
// total.
float CCookableActor::GetAverageHeatUnits() const
{
    if (m_heat == nullptr || m_vertexTotal == 0) {
        return 0.0f;
    }
    double sum = 0.0;
    for (int v = 0; v < m_vertexTotal; ++v) {
        sum += m_heat[v];
    }
    return static_cast<float>(sum / m_vertexTotal);
}

// Gives every vertex the same heat. The alphas are not touched here; heat works them out when a
// vertex next gains some.
void CCookableActor::SetAverageHeatUnits(float heat)
{
    if (m_heat != nullptr) {
        std::fill(m_heat, m_heat + m_vertexTotal, heat);
    }
}

void CCookableActor::setJointConstraints(float range, float erp, float cfm)
{
    if (softBodySim == nullptr) {
        return;
    }
    // Goes through the bones and sets the joints that are hinges, recognised by their vtable;
    // bones without a joint and other kinds are passed over. The stops lie evenly about zero: a
    // range of 0.5 allows -0.5 to 0.5.
    for (int b = 0; b < softBodySim->boneCount && b < CSoftBodySim::kMaxBones; ++b) {
        const CSoftBodyBone* const bone = softBodySim->bones[b];
        if (bone == nullptr || bone->joint == nullptr || bone->joint->vtable != &__hinge_vtable) {
            continue;
        }
        // Low stop, high stop, stop ERP and stop CFM.
        JointSetHingeParam(bone->joint, 0, -range);
        JointSetHingeParam(bone->joint, 1, range);
        JointSetHingeParam(bone->joint, 7, erp);
        JointSetHingeParam(bone->joint, 8, cfm);
    }
}

void CCookableActor::startBoneSim()
{
    if (softBodySim != nullptr) {
        // The simulation starts from rest, at the actor's present position and orientation.
        CVector velocity(0.0f, 0.0f, 0.0f);
        CVector angularVelocity(0.0f, 0.0f, 0.0f);
        softBodySim->startSBS(this, &modelInstance, &pos, &dirMat, &velocity, &angularVelocity, 0);
    }
}

void CCookableActor::stopBoneSim()
{
    if (softBodySim != nullptr) {
        softBodySim->stopSBS();
    }
}

// ---- Drawing

bool CCookableActor::addToDisplayList(CDisplayList& list)
{
    CDeformableModel* const model = modelInstance.getModelPtr();
    if (!modelLoaded(model) || m_materialCount == 0 || mCurrentAlpha <= 0.0f) {
        return false;
    }
    SDeformableModelRenderOptions options;
    options.setDefaults();
    CDeformableModel* const drawn = options.modelOverride != nullptr ? options.modelOverride : model;
    const int lodIndex = options.lod < 0 ? 0 : options.lod;
    if (lodIndex >= drawn->getLodCount()) {
        return false;
    }
    CMaterial* const* const palette =
        options.materialPalette != nullptr ? options.materialPalette : modelInstance.getMaterialPalette();
    const SDeformableModelLod& lod = drawn->getLod(lodIndex);
    int chosen = 0;
    for (int i = 0; i < lod.packetCount; ++i) {
        CBonePacket& packet = lod.packets[i];
        CMaterial* const material = palette[packet.materialIndex];
        if (material == nullptr || !packetShown(modelInstance, packet)) {
            continue;
        }
        // A blend mode above alpha test counts as translucent. The options can turn either group
        // off, and this test drops the packets of a group that is off.
        const bool translucent = material->blendMode > CMaterialGen2::kBlendAlphaTest;
        if (translucent ? !options.drawTranslucent : !options.drawOpaque) {
            continue;
        }
        // Tested when one more packet qualifies, so a model with exactly kMaxDrawnPackets is drawn
        // whole and without a message. The flag limits the message to one per food.
        if (chosen == kMaxDrawnPackets) {
            if (!m_warnedPacketLimit) {
                OSReport("CCookableActor: model %s has more than %d packets to draw; the rest are left out\n",
                         drawn->getName(), kMaxDrawnPackets);
                m_warnedPacketLimit = true;
            }
            break;
        }
        packetList[chosen] = &packet;
        materialList[chosen++] = material;
    }

    // One block holds everything: the record, the bone matrices, the packet pointers, then the
    // material pointers. Rounding the first two sizes keeps what follows aligned. With 4-byte
    // pointers and 3 packets, the two lists take 12 bytes each.
    const int boneCount = modelInstance.getBoneCount();
    const size_t recordSize = alignedSize(sizeof(SCookableDisplayData));
    const size_t matrixSize = alignedSize(sizeof(CXForm) * static_cast<size_t>(boneCount));
    const size_t listSize = sizeof(void*) * static_cast<size_t>(chosen);
    const size_t needed = recordSize + matrixSize + 2 * listSize;
    const size_t free = static_cast<size_t>(CDisplayList::kArenaBytes - list.getArenaUsed());
    // Checked before allocating, with the size rounded up to 8: a need of 100 bytes counts as 104.
    // Food that does not fit is left out of this list.
    if (((needed + 7) & ~static_cast<size_t>(7)) > free) {
        return false;
    }
    u8* const block = static_cast<u8*>(list.allocUserData(static_cast<int>(needed)));
    SCookableDisplayData* const data = new (block) SCookableDisplayData;
    CXForm* const matrices = reinterpret_cast<CXForm*>(block + recordSize);
    CBonePacket** const packets = reinterpret_cast<CBonePacket**>(block + recordSize + matrixSize);
    CMaterial** const materials = reinterpret_cast<CMaterial**>(block + recordSize + matrixSize + listSize);
    // Brings the matrices up to date before they are copied. The copy keeps this pose for the draw
    // even if the model moves on in the meantime.
    modelInstance.cacheAllMatrices();
    memcpy(static_cast<void*>(matrices), modelInstance.getMatrices(), sizeof(CXForm) * static_cast<size_t>(boneCount));
    memcpy(static_cast<void*>(packets), packetList, listSize);
    memcpy(static_cast<void*>(materials), materialList, listSize);
    data->model.model = drawn;
    data->model.matrices = matrices;
    data->model.packetCount = chosen;
    data->model.packets = packets;
    data->model.materials = materials;
    data->model.morph = nullptr;
    // A bare pointer, so the food must outlive the queued node.
    data->food = this;

    instance(list);
    CDisplayListNode* const node =
        list.addNodeNoTrivialReject(modelInstance.getGoodBoundingBox(), drawCallback,
                                    modelInstance.getDisplayListFlags() | kFoodNodeFlag, 0, data);
    setAlphaFade(node);
    // Balances instance(list) above; a return added between the two would leave the depth one too
    // high for what is queued next.
    --list.instanceDepth;
    return node != nullptr;
}

// Draws all the packets once for each look. The deepest look goes first and look 0 last, so where
// an upper look's alpha has dropped, the one drawn before it shows through.
void CCookableActor::drawCallback(SDisplayListCallbackInfo* info)
{
    SCookableDisplayData* const data = static_cast<SCookableDisplayData*>(info->node->userData);
    CCookableActor* const food = data->food;
    SDeformableModelDisplayListData& drawn = data->model;
    if (food == nullptr || food->m_materialCount == 0 || drawn.packetCount == 0) {
        return;
    }
    const int count = std::min(static_cast<int>(drawn.packetCount), kMaxDrawnPackets);
    static CMaterial* ownMaterials[kMaxDrawnPackets];
    // The loop overwrites the record's materials, so they are saved here and put back at the end,
    // ready for the same node to be drawn again.
    memcpy(static_cast<void*>(ownMaterials), drawn.materials, sizeof(CMaterial*) * static_cast<size_t>(count));
    const CBonePacket* const meshes = drawn.model->getLod(0).packets;
    sCurrentFood = food;
    gHackSkinningCallbackFn = skinningHook;
    for (int m = food->m_materialCount - 1; m >= 0; --m) {
        // Every packet draws with its mesh's private copy for this look, the first with the look itself.
        for (int i = 1; i < count; ++i) {
            // The packet's place in the LOD 0 array is its mesh number. A packet from outside that
            // array keeps the material it came with.
            const long mesh = drawn.packets[i] - meshes;
            if (mesh >= 0 && mesh < food->m_meshCount) {
                drawn.materials[i] = food->m_meshMaterials[m][mesh];
            }
        }
        drawn.materials[0] = food->m_cookMaterials[m];
        food->m_drawLook = m;
        // Each pass meets the packets from the beginning, so the mesh search starts at 0 again.
        food->m_vertexCounter = 0;
        food->m_packetCounter = 0;
        drawn.render(info);
    }
    // Look 0's pass, drawn last, has heated: a second view of the same frame must not cook again.
    food->m_frameHeated = true;
    // Without this, the next skinned model drawn would still call into the hook.
    gHackSkinningCallbackFn = nullptr;
    sCurrentFood = nullptr;
    memcpy(static_cast<void*>(drawn.materials), ownMaterials, sizeof(CMaterial*) * static_cast<size_t>(count));
}

// ---- Cooking

void CCookableActor::cook(void* packetHeader, const float* skinnedVertices, int vertexCount)
{
    if (sCurrentFood != this || m_heat == nullptr || gamePaused()) {
        return;
    }
    const int mesh = meshOfPacket(packetHeader);
    // A packet that is not one of this food's LOD 0 meshes has no heat or alpha slots, so it is
    // left alone.
    if (mesh < 0) {
        return;
    }
    m_packetCounter = mesh + 1;
    m_vertexCounter = m_meshFirstVertex[mesh];
    // The smaller of the mesh's slots and the vertices handed over, so neither array is overrun:
    // slots 10 to 29 with 24 vertices give 20.
    const int count = std::min(m_meshFirstVertex[mesh + 1] - m_vertexCounter, vertexCount);
    if (count > 0) {
        // Heat goes in during look 0's pass, before its colours are written, so look 0 shows this
        // frame's heat at once. Deeper looks have been drawn by then and show their new alpha in
        // the next draw.
        if (m_drawLook == 0 && !m_frameHeated) {
            heat(skinnedVertices, count);
        }
        colour(static_cast<u8*>(packetHeader), count);
    }
}

// Matches by the address of the packet's data. The search wraps round: with 5 meshes and the
// counter at 3 it tries 3, 4, 0, 1, 2. With no meshes the loop does not run, so there is no modulo
// by zero.
int CCookableActor::meshOfPacket(const void* packetHeader) const
{
    // Packets are drawn in mesh order, so the search starts after the mesh cooked last; meshes of
    // hidden parts are simply not met.
    for (int k = 0; k < m_meshCount; ++k) {
        const int mesh = (m_packetCounter + k) % m_meshCount;
        if (m_meshPackets[mesh] == packetHeader) {
            return mesh;
        }
    }
    return -1;
}

// Full heat within the thickness, then a steep fall with the square of the distance. For a
// thickness of 1, a gap of 0.5 gives 1, a gap of 1 gives 1 / (16 * 1.5625) = 0.04, and at 2.25 the
// weight is down to the 0.01 that heat ignores. The added 0.25 keeps the divisor at 1 or more,
// even for a gap of 0.
float CCookableActor::heatWeight(float gap, float thickness)
{
    if (gap < thickness) {
        return 1.0f;
    }
    const float far = gap + 0.25f;
    return std::min(1.0f, std::min(thickness, 1.0f) / (16.0f * far * far));
}

// Compares distances between actor positions and takes no account of the degrees, so a cool source
// close by wins over a hot one further off. On a tie the earlier entry stays. Without a live
// source it returns null and leaves both outputs alone.
const CActor* CCookableActor::nearestHeatSource(float& degrees, float& distance) const
{
    const CActor* nearest = nullptr;
    for (int i = 0; i < sHeatSources.n(); ++i) {
        const CActor* const source = sHeatSources[i].source.ptr();
        if (source == nullptr) {
            continue;
        }
        const float d = (source->pos - pos).length();
        if (nearest == nullptr || d < distance) {
            nearest = source;
            distance = d;
            degrees = sHeatSources[i].degrees;
        }
    }
    return nearest;
}

void CCookableActor::heat(const float* skinnedVertices, int count)
{
    float degrees = 0.0f;
    float distance = 0.0f;
    const CActor* const source = nearestHeatSource(degrees, distance);
    m_nearHeat = source != nullptr && distance < kHeatReach;
    if (!m_nearHeat) {
        return;
    }
    // The source's height along the food's own up axis, to compare with the vertices' heights. A
    // source 1 below upright food is at -1, so the low vertices are close to it; turn the food
    // over and the source is at +1, and the other side cooks. Sideways distance plays no part in
    // the gap.
    const float sourceHeight = (source->pos - pos).dotProduct(dirMat.getBodyYAxisInInertialSpace());
    // Seconds times degrees, the unit of the thresholds: half a second at 200 degrees adds 100 at
    // full weight.
    const float step = m_heatTimeStep * degrees;
    const int looks = m_materialCount;
    for (int i = 0; i < count; ++i) {
        const float gap = std::fabs(skinnedVertices[i * kSkinnedVertexFloats + 1] - sourceHeight);
        const float weight = heatWeight(gap, mHeatDistScale);
        if (weight <= 0.01f) {
            continue;
        }
        const int v = m_vertexCounter + i;
        m_heat[v] += weight * step;
        float remaining = m_heat[v];
        // Spends the vertex's heat on the looks in turn. With three looks, thresholds of 100 and a
        // heat of 150, look 0 has a share of 382.5, so its alpha is 0 and 50 is left; look 1 has
        // 127.5, so its alpha is 255 - 127 = 128. The last look has no threshold and stays opaque.
        for (int k = 0; k < looks - 1; ++k) {
            const float share = remaining * 255.0f / mHeatUnits[k];
            // Past a whole look: this look is gone and what is left carries on into the next.
            if (share >= 256.0f) {
                m_alpha[k][v] = 0;
                remaining -= mHeatUnits[k];
                continue;
            }
            const int a = static_cast<int>(share);
            m_alpha[k][v] = static_cast<u8>(std::clamp(255 - a, 0, 255));
            // The heat is used up within this look, so the ones beneath keep their alpha.
            break;
        }
    }
}

void CCookableActor::colour(u8* packetHeader, int count) const
{
    const SGCPacketHeader& header = *reinterpret_cast<const SGCPacketHeader*>(packetHeader);
    const u32 flags = header.vertexFlags();
    // Only a colour with its own alpha byte can carry the look's alpha.
    const u32 rgba = kVertexFlagColor0 | kVertexFlagColor0Alpha;
    const u32 stride = header.stride();
    // The last vertex needs just its 4 colour bytes, not a whole stride: 10 vertices at a stride
    // of 16 need 148 bytes. count must be at least 1, which cook checks; at 0 the cast of count -
    // 1 would become a huge number.
    if ((flags & rgba) != rgba || stride < 4 ||
        static_cast<u64>(stride) * static_cast<u64>(count - 1) + 4 > header.attributeBlockSize()) {
        return;
    }
    // The vertex attributes follow the header and the display list, with the colour at the start
    // of each vertex. These bytes are part of the packet itself, so they are written again for
    // each look's pass.
    u8* const colours = packetHeader + SGCPacketHeader::kHeaderBytes + header.displayListSize();
    const u8* const alpha = m_alpha[m_drawLook] + m_vertexCounter;
    for (int i = 0; i < count; ++i) {
        u8* const c = colours + static_cast<size_t>(i) * stride;
        // White in all three channels leaves the alpha as the one value that differs between
        // vertices.
        c[0] = 255;
        c[1] = 255;
        c[2] = 255;
        c[3] = alpha[i];
    }
    // Sends the new colours from the CPU's cache to memory, where the graphics chip reads them.
    DCStoreRangeNoSync(colours, stride * static_cast<u32>(count));
}

// ---- Registration

void CCookableActor::initProperties()
{
    CEntityClassType& type = registryEntry;
    type.add(CEntityProperty::eType_float, "Thickness to cook per side (default is 1)", "mHeatDistScale",
             ENTITY_MEMBER_OFFSET(CCookableActor, mHeatDistScale), true, 4);
    static const char* const kNameTags[kMaxLooks] = {"mMaterialName0", "mMaterialName1", "mMaterialName2",
                                                     "mMaterialName3", "mMaterialName4", "mMaterialName5",
                                                     "mMaterialName6", "mMaterialName7"};
    static const char* const kNameLabels[kMaxLooks] = {"Material 0", "Material 1", "Material 2", "Material 3",
                                                       "Material 4", "Material 5", "Material 6", "Material 7"};
    static const char* const kUnitTags[kThresholdCount] = {"mHeatUnits0", "mHeatUnits1", "mHeatUnits2", "mHeatUnits3",
                                                           "mHeatUnits4", "mHeatUnits5", "mHeatUnits6"};
    static const char* const kUnitLabels[kThresholdCount] = {
        "Heat Units 0 (degrees * secs)", "Heat Units 1 (degrees * secs)", "Heat Units 2 (degrees * secs)",
        "Heat Units 3 (degrees * secs)", "Heat Units 4 (degrees * secs)", "Heat Units 5 (degrees * secs)",
        "Heat Units 6 (degrees * secs)"};
    const u32 names = ENTITY_MEMBER_OFFSET(CCookableActor, mMaterialName);
    const u32 units = ENTITY_MEMBER_OFFSET(CCookableActor, mHeatUnits);
    for (int k = 0; k < kMaxLooks; ++k) {
        type.add(CEntityProperty::eType_String, kNameLabels[k], kNameTags[k],
                 names + static_cast<u32>(k * sizeof(DynamicString)), true, sizeof(DynamicString));
        // There is one threshold fewer than there are looks, because a threshold says when a look
        // gives way to the next and the last has none after it.
        if (k < kThresholdCount) {
            type.add(CEntityProperty::eType_float, kUnitLabels[k], kUnitTags[k],
                     units + static_cast<u32>(k * sizeof(float)), true, 4);
        }
    }
}

void CCookableActor::initClass(CEntityClassTypeRegistry* registry)
{
    registryEntry.registerAndInherit(registry);
    initProperties();
    const char* const kClass = "CCookableActor";
    TalvoVirtualMachine::exportClass(kClass, "CCinematicSkeletonModel", -1);
    // The declarations fix the frame layout that the proxies read, so a changed parameter list
    // needs its proxy changed with it.
    const struct {
        const char* declaration;
        void (*proxy)(void* frame);
    } functions[] = {
        {"void setClock(@CClock clock)", setClockProxy},
        {"float GetAverageHeatUnits()", getAverageHeatUnitsProxy},
        {"void SetAverageHeatUnits(float heat)", setAverageHeatUnitsProxy},
        {"void SetCookThickness(float thickness)", setCookThicknessProxy},
        {"void setJointConstraints(float range, float erp, float cfm)", setJointConstraintsProxy},
        {"void startBoneSim()", startBoneSimProxy},
        {"void stopBoneSim()", stopBoneSimProxy},
    };
    for (const auto& function : functions) {
        TalvoVirtualMachine::exportNativeFunction(kClass, function.declaration, function.proxy);
    }
}

// Exported with a null class name, which makes these global script functions: heat sources belong
// to no single food.
void CookableActor::initClass()
{
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void ClearHeatSources()", clearHeatSourcesProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void SetHeatSource(@CActor heatSource, float degrees)",
                                              setHeatSourceProxy);
}

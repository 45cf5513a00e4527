/*
 * Steps a patch of simulated liquid and draws it as two neighbouring layers of a material list,
 * the second blended over the first. setup builds the grid and buffers, then loads the materials;
 * process steps the surface. addToDisplayList turns the transition factor into a pair of layers
 * and a blend and queues a record, which the render callback draws later by filling in the
 * vertices and submitting them once per layer. The record borrows the surface's buffers and the
 * actor's materials, so both must live until the queued draw has run.
 */
#include "cooking/fluids/mixing_actor.h"
#include "collision/collision_info.h"
#include "cooking/fluids/fluid_patch_proxies.h"
#include "entity/damage_info.h"
#include "foundation/math/bounding_box.h"
#include "foundation/strings/str_list.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "sdk/os/os_cache.h"

#include <algorithm>
#include <cmath>

int CMixingActor::fileVersion = 1;
CEntityClassType CMixingActor::registryEntry("CMixingActor", &CMixingActor::CreateFunc, &CMixingActor::fileVersion, 1,
                                             &CActor::registryEntry, sizeof(CMixingActor));

namespace {

constexpr s32 kMixingNodeFlags = 0x12;
constexpr int kBasePass = 0;

// What the callback needs, gathered when the draw is queued. The pointers are borrowed: the
// surface has the arrays and the actor holds the material references, so nothing is freed or
// released through the record.
struct SMixingDrawRecord {
    CVector position;
    CMatrix orientation;
    float* heights;
    float* radialScale;
    Vec2D* velocity;
    CVector size;
    u16* indices;
    SVertex* vertices;
    s32 width;
    s32 height;
    float depth;
    s32 renderMode;
    float blend;
    CMaterial* materialA;
    CMaterial* materialB;
    CMaterial* topLayer;
};

// Only the base pass exists for the mix: the material's texture squeezed to the patch's circle.
void drawWaterGridGen2(SDisplayListCallbackInfo* info, int pass)
{
    const SMixingDrawRecord& record = *static_cast<const SMixingDrawRecord*>(info->node->userData);
    if (!fluidPatchVisible(record.size, record.depth)) {
        return;
    }
    SVertex* const vertices = record.vertices;
    // Runs on each call, so both layers lie on the same heights. It must come before the cache
    // store below, which pushes out what is written here.
    CFluidSurface::refreshHeightsAndNormals(record.heights, record.width, record.height, vertices, record.size.y);

    const int w = record.width;
    const int h = record.height;
    if (pass == kBasePass) {
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w; ++i) {
                const int k = j * w + i;
                // Scales about the centre of the texture: a point in the middle stays at 0.5
                // whatever s is, while the edge at i = 0 moves from 0 at s = 1 to 0.1 at s = 0.8.
                // Dividing by w - 1 and h - 1 needs at least two points a side.
                const float s = record.radialScale[k];
                vertices[k].u = s * (static_cast<float>(i) / static_cast<float>(w - 1) - 0.5f) + 0.5f;
                vertices[k].v = s * (static_cast<float>(j) / static_cast<float>(h - 1) - 0.5f) + 0.5f;
            }
        }
    }
    // The graphics chip reads memory, not the CPU's data cache, so the vertices are stored after
    // the last write to them and before polyList. Otherwise stale vertices could be drawn.
    DCStoreRangeNoSync(vertices, static_cast<u32>(w * h) * sizeof(SVertex));
    CMini3D::setLightEnable(0);
    // Two triangles to a grid cell: a 3 by 3 grid has 9 vertices, 4 cells and 8 triangles.
    CMini3D::polyList(vertices, w * h, record.indices, 2 * (w - 1) * (h - 1));
}

// Lays the first material down at full opacity, then draws the same grid again in the second
// material at the record's blend. Reversing the order would let the opaque layer cover the blended
// one.
void waterActorRenderCallbackGen2(SDisplayListCallbackInfo* info)
{
    if (skipFluidDrawing()) {
        return;
    }
    const SMixingDrawRecord& record = *static_cast<const SMixingDrawRecord*>(info->node->userData);
    CSaveFluidRenderStates saved;
    CSaveOrigin savedOrigin;
    CMini3D::polyFlag &= ~0x80;
    CMini3D::setDefaultMaterialStates();
    setFluidLights();
    CMini3D::setOrigin(record.position);
    // The position has already gone in as the origin, so the instance carries the orientation
    // alone. instanceRestore at the end pairs with this call; a return added between them would
    // leave the transform in place.
    CMini3D::instance(record.orientation, kZeroVector);
    CMini3D::setARGB(0xFFFFFFFFu);
    CMini3D::setTextureClamp(3, 0);
    CMini3D::setCullMode(2);
    CMini3D::setMultiTextureBlend(0);
    CMini3D::setLightEnable(1);
    CMini3D::setDestBlend(0);
    CMini3D::polyFlag = 0xC0;

    CMini3D::setOpacity(1.0f);
    record.materialA->select();
    drawWaterGridGen2(info, kBasePass);
    CMini3D::setOpacity(record.blend);
    record.materialB->select();
    drawWaterGridGen2(info, kBasePass);
    CMini3D::instanceRestore();
}

// Passed as a template argument, so that the proxies shared by the fluid patches report a null
// object under this class's name.
struct SNullTexts {
    static constexpr const char* addToWaterDepth = "CMixingActor::addToWaterDepth - called on NULL object";
    static constexpr const char* applyPerturbation = "CMixingActor::applyPerturbation - called on NULL object";
    static constexpr const char* applyRandomPerturbation =
        "CMixingActor::applyRandomPerturbation - called on NULL object";
};

// The object sits at frame offset 0 and the factor at offset 4. A null object or a factor that
// frameClampedFloat turns down leaves the mix as it was.
void setTransitionFactorProxy(void* frame)
{
    const char* const nullText = "CMixingActor::setTransitionFactor - called on NULL object";
    CMixingActor* const mix = frameObjectOrException<CMixingActor>(frame, 0, nullText);
    float factor = 0.0f;
    // Held to 0..1, the factor picks the layers by conversion to an int.
    if (mix != nullptr &&
        frameClampedFloat(frame, 4, "CMixingActor::setTransitionFactor", "factor", 0.0f, 1.0f, factor)) {
        mix->setTransitionFactor(factor);
    }
}

}  // namespace

CMixingActor::CMixingActor()
    : CFluidPatchActor(SFluidStepParams{.diffusionRate = 0.0f,
                                        .viscosity = 1.0f,
                                        .pressureRate = 0.0f,
                                        .velocityDragA = 1.1f,
                                        .velocityDragB = 1.0f,
                                        .velocityDragC = 0.0f,
                                        .depth = 1.0f,
                                        .densityLimitFactor = 1.25f}),
      mRenderMode(0),
      materialCount(0),
      topLayerMaterial(nullptr),
      transitionFactor(0.0f)
{
    // Slot 0 has a name from the start, because setup fails when it finds no material to load.
    mMaterialName[0] = "mashedPotatoes";
    // setup and releaseMaterials take a non-null slot for a held reference, so the slots must
    // start out null.
    std::fill(materials, materials + kMaxMaterials, nullptr);
}

CMixingActor::~CMixingActor()
{
    freeMemory();
}

CEntity* CMixingActor::CreateFunc()
{
    return new CMixingActor;
}

// Goes through all the slots, not just the first materialCount, and nulls each one it releases, so
// a second call finds nothing to drop. The zero count then keeps addToDisplayList from queuing a
// draw.
void CMixingActor::releaseMaterials()
{
    for (CMaterial*& material : materials) {
        if (material != nullptr) {
            CMaterialCache::removeReference(material);
            material = nullptr;
        }
    }
    if (topLayerMaterial != nullptr) {
        CMaterialCache::removeReference(topLayerMaterial);
        topLayerMaterial = nullptr;
    }
    materialCount = 0;
}

void CMixingActor::allocMemory()
{
    // A changed grid size drops the materials and the transition factor along with the buffers, so
    // setup must call this before it loads materials. With the size unchanged, the factor survives
    // a repeated set-up.
    if (surface.allocatedWidth != mSimPointsX || surface.allocatedHeight != mSimPointsZ) {
        freeMemory();
    }
    surface.allocMemory(mSimPointsX, mSimPointsZ, "MixingActor");
}

void CMixingActor::freeMemory()
{
    surface.freeMemory();
    releaseMaterials();
    transitionFactor = 0.0f;
}

bool CMixingActor::setup(String& error, CStrList& dependencies)
{
    // Comes first because the buffers are sized from mSimPointsX and mSimPointsZ.
    if (!setUpGrid(error, dependencies)) {
        return false;
    }
    allocMemory();
    // Both values are a quarter of the depth: 0.5 for an mDepth of 2.
    initSurface(0.25f * mDepth, 0.25f * mDepth);

    // The layers run in order: the first empty name or failed load ends the list.
    materialCount = 0;
    // Visits all eight slots even after the list has ended, so that references left by an earlier
    // set-up are released from the later ones too.
    for (int n = 0; n < kMaxMaterials; ++n) {
        if (materials[n] != nullptr) {
            CMaterialCache::removeReference(materials[n]);
            materials[n] = nullptr;
        }
        // materialCount stops at the first gap and n runs on, so later slots no longer match. With
        // names in slots 0, 1 and 3, the count stays at 2 and slot 3 is skipped.
        if (n != materialCount || mMaterialName[n][0] == '\0') {
            continue;
        }
        materials[n] = CMaterialCache::loadByName(mMaterialName[n], 1, error);
        if (materials[n] == nullptr) {
            continue;
        }
        ++materialCount;
        // A material that cannot be cached stays in its slot, where the next set-up or freeMemory
        // releases it.
        if (!materials[n]->cache(error, dependencies)) {
            return false;
        }
    }
    // The material cache's reason for the first slot stands (none when every name is empty).
    if (materialCount == 0) {
        return false;
    }
    if (topLayerMaterial != nullptr) {
        CMaterialCache::removeReference(topLayerMaterial);
        topLayerMaterial = nullptr;
    }
    if (mTopLayerMaterialName[0] != '\0') {
        // The top layer is optional: its load error goes to a string nobody reads, so a failure
        // neither fails set-up nor overwrites the caller's error.
        DynamicString ignored;
        topLayerMaterial = CMaterialCache::loadByName(mTopLayerMaterialName, 1, ignored);
    }
    return true;
}

void CMixingActor::process(float dt)
{
    if (!surface.hasBuffers()) {
        return;
    }
    updateAlpha(dt);
    stepSurface(0.95f, true);
}

CMixingActor::SLayerChoice CMixingActor::chooseLayers(int count, float t)
{
    const int last = count - 1;
    const int k = static_cast<int>(std::floor(t * static_cast<float>(last)));
    SLayerChoice choice;
    choice.first = std::clamp(k, 0, last);
    choice.second = std::clamp(choice.first + 1, 0, last);
    choice.blend = count > 1 ? static_cast<float>(last) *
                                   (t - static_cast<float>(choice.first) / static_cast<float>(last))
                             : 0.0f;
    return choice;
}

bool CMixingActor::addToDisplayList(CDisplayList& list)
{
    // Without buffers or a material (before or after a failed set-up) there is nothing to draw.
    if (list.renderOptions.lightingMode == 3 || getFadeValue() <= 0.0f || !surface.hasBuffers() ||
        materialCount == 0 || !fluidRecordFits(list, sizeof(SMixingDrawRecord))) {
        return false;
    }
    // Chosen at queuing time, so a factor set afterwards shows from the next queued draw on.
    const SLayerChoice layers = chooseLayers(materialCount, transitionFactor);
    SMixingDrawRecord record;
    record.position = pos;
    record.orientation = dirMat;
    record.heights = surface.density;
    record.radialScale = surface.radialScale;
    record.velocity = surface.velocity;
    record.size = mSize;
    record.indices = surface.indices;
    record.vertices = surface.currentVertices();
    record.width = surface.width;
    record.height = surface.height;
    record.depth = mDepth;
    record.renderMode = mRenderMode;
    record.blend = layers.blend;
    record.materialA = materials[layers.first];
    record.materialB = materials[layers.second];
    record.topLayer = topLayerMaterial;
    return addDrawNode(list, waterActorRenderCallbackGen2, kMixingNodeFlags, sizeof record, &record);
}

// Clamps again for callers that do not come through the script proxy.
void CMixingActor::setTransitionFactor(float factor)
{
    transitionFactor = std::clamp(factor, 0.0f, 1.0f);
}

void CMixingActor::initProperties()
{
    CEntityClassType& type = registryEntry;
    const auto member = [&type](CEntityProperty::EDataType kind, const char* label, const char* tag, u32 offset,
                                int size) { type.add(kind, label, tag, offset, true, size); };
    addGridProperties(type);
    member(CEntityProperty::eType_String, "TopLayer Material", "mTopLayerMaterialName",
           ENTITY_MEMBER_OFFSET(CMixingActor, mTopLayerMaterialName), sizeof(DynamicString));
    // Both tables must hold kMaxMaterials entries in slot order. Raising the constant without
    // extending them would register null tags and labels.
    static const char* const kTags[kMaxMaterials] = {"mMaterialName0", "mMaterialName1", "mMaterialName2",
                                                     "mMaterialName3", "mMaterialName4", "mMaterialName5",
                                                     "mMaterialName6", "mMaterialName7"};
    static const char* const kLabels[kMaxMaterials] = {"Material 0", "Material 1", "Material 2", "Material 3",
                                                       "Material 4", "Material 5", "Material 6", "Material 7"};
    const u32 names = ENTITY_MEMBER_OFFSET(CMixingActor, mMaterialName);
    for (int n = 0; n < kMaxMaterials; ++n) {
        // The names are one array, so slot n lies n string sizes past the first.
        member(CEntityProperty::eType_String, kLabels[n], kTags[n], names + static_cast<u32>(n * sizeof(DynamicString)),
               sizeof(DynamicString));
    }
    member(CEntityProperty::eType_int, "Render mode (GEN2)", "mRenderMode", ENTITY_MEMBER_OFFSET(CMixingActor, mRenderMode),
           4);

    const char* const kClass = "CMixingActor";
    TalvoVirtualMachine::exportClass(kClass, "CActor", -1);
    // The parameters in each declaration must match what its proxy reads from the frame: the
    // object first, then the arguments in the order written.
    const struct {
        const char* declaration;
        void (*proxy)(void* frame);
    } functions[] = {
        {"void applyRandomPerturbation(float waterRatio, float velocityMag)",
         fluidPatchApplyRandomPerturbationProxy<CMixingActor, SNullTexts>},
        {"void applyPerturbation(float waterRatio, float velocityDeltaX, float velocityDeltaZ, vector worldPos)",
         fluidPatchApplyPerturbationProxy<CMixingActor, SNullTexts>},
        {"void addToWaterDepth(float deltaWater)", fluidPatchAddToWaterDepthProxy<CMixingActor, SNullTexts>},
        {"void setTransitionFactor(float factor)", setTransitionFactorProxy},
    };
    for (const auto& function : functions) {
        TalvoVirtualMachine::exportNativeFunction(kClass, function.declaration, function.proxy);
    }
}

void CMixingActor::initClass(CEntityClassTypeRegistry* registry)
{
    registryEntry.registerAndInherit(registry);
    initProperties();
}

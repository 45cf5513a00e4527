/*
 * Runs a patch of water as an actor and draws it. Set-up sizes the buffers, seeds the height field
 * and loads what the render mode needs; after that each process call advances the animation and
 * the solver. Drawing is split in two: addToDisplayList fills a record with settings and buffer
 * pointers, and the callback later turns the height field into vertices and draws up to two
 * passes, a base and a reflection. The closing functions register the properties and script
 * functions, with CFluidActor serving as the placeable class record for plain CFluids objects.
 */
#include "cooking/fluids/fluids.h"
#include "collision/collision_info.h"
#include "cooking/fluids/fluid_patch_proxies.h"
#include "entity/damage_info.h"
#include "foundation/math/bounding_box.h"
#include "foundation/strings/str_list.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/render_context.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "sdk/os/os_cache.h"

#include <algorithm>
#include <cstdio>

int CFluids::fileVersion = 1;
int CFluidActor::fileVersion = 1;

// Levels never place the base class, so it has no create function.
CEntityClassType CFluids::registryEntry("CFluids", nullptr, &CFluids::fileVersion, 1, &CActor::registryEntry,
                                        sizeof(CFluids));
// The size is that of CFluids because CreateFunc makes a CFluids; only the class record differs.
CEntityClassType CFluidActor::registryEntry("CFluidActor", &CFluidActor::CreateFunc, &CFluidActor::fileVersion, 1,
                                            &CFluids::registryEntry, sizeof(CFluids));

namespace {

constexpr s32 kWaterNodeFlags = 0x12;
// The grid drawing compares only against this value, so any other pass takes the reflection
// branch.
constexpr int kBasePass = 0;
constexpr int kReflectionPass = 2;

// Every water shares the sixteen frames of the animated surface.
textureStruct sWaterTextures[CFluids::kAnimationTextures];

// What the drawing needs of one water, copied into the display list each frame.
struct SWaterDrawRecord {
    CVector position;
    CMatrix orientation;
    s32 animationFrame;
    // Only the pointer is copied, here as for the other buffers, so the callback reads the field
    // as it stands when it runs and the surface must still own the buffers then.
    float* heights;
    float* radialScale;
    Vec2D* velocity;
    CVector size;
    u16* indices;
    SVertex* vertices;
    s32 width;
    s32 height;
    float depth;
    u32 colour;
    // 1 draws the animated frames, 2 the material at a fixed opacity, 3 the material at the
    // record's own opacity; any other value draws no base pass.
    s32 basePassFlag;
    s32 isReflective;
    float reflectivity;
    float opacity;
    CMaterial* material;
    textureStruct* reflectionMap;
    s32 drawn;
};

// Rebuilds heights and normals from the height field, writes the texture coordinates the pass
// needs into the same vertices, then draws the indexed mesh. Render states, texture and opacity
// must already be set by the caller.
void drawWaterGridGen2(SDisplayListCallbackInfo* info, int pass)
{
    SWaterDrawRecord& record = *static_cast<SWaterDrawRecord*>(info->node->userData);
    if (!fluidPatchVisible(record.size, record.depth)) {
        return;
    }
    // The vertices are in the patch's own axes, so the camera is brought there too, by the
    // transposed orientation after subtracting the position.
    const CVector camera =
        record.orientation.transformTransposed(CVector(CMini3D::vx, CMini3D::vy, CMini3D::vz) - record.position);
    record.drawn = 1;

    SVertex* const vertices = record.vertices;
    // Has to come before the texture coordinates: the reflection pass reads the new y and normals.
    CFluidSurface::refreshHeightsAndNormals(record.heights, record.width, record.height, vertices, record.size.y);

    const int w = record.width;
    const int h = record.height;
    if (pass == kBasePass) {
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w; ++i) {
                const int k = j * w + i;
                const float s = record.radialScale[k];
                // With s = 1 on a grid 32 wide, u runs from 0 to 31/32 = 0.96875, so the last
                // column stops short of 1.
                vertices[k].u = s * static_cast<float>(i) / static_cast<float>(w);
                vertices[k].v = s * static_cast<float>(j) / static_cast<float>(h);
            }
        }
    } else {
        const SViewFrame& view = *CMini3D::vptr;
        for (int k = 0; k < w * h; ++k) {
            SVertex& vertex = vertices[k];
            const CVector p(vertex.x, vertex.y, vertex.z);
            const CVector n(vertex.nx, vertex.ny, vertex.nz);
            CVector d = camera - p;
            d.normalize();
            float nd = n.dotProduct(d);
            // Taking the size of the dot product keeps the ray pointing up when the camera is
            // behind the normal. Flat water seen from straight below has n = (0, 1, 0) and d = (0,
            // -1, 0); the ray becomes (0, 3, 0), where the signed value would give (0, -1, 0).
            if (nd < 0.0f) {
                nd = -nd;
            }
            CVector ray = n * (2.0f * nd) - d;
            // The ray is divided by its y next, so a level or falling one is tilted just enough to
            // meet the plane above.
            if (ray.y <= 0.0f) {
                ray.y = 0.00001f;
            }
            // Follows the ray to the local plane y = 2. From p.y = 0.5 with ray.y = 0.5 the factor
            // is 1.5 / 0.5 = 3.
            const CVector hit = p + ray * ((2.0f - p.y) / ray.y);
            // Extends the line from the camera through the hit down to y = 0. With the camera at y
            // = 6 the factor is -2 / 4 = -0.5, and 2 + 4 * -0.5 = 0; the next line removes the
            // rounding left in y.
            CVector q = hit + (camera - hit) * (-2.0f / (camera.y - 2.0f));
            q.y = 0.0f;
            float out[3];
            for (int c = 0; c < 3; ++c) {
                out[c] = q.x * view.rotation[0][c] + q.y * view.rotation[1][c] + q.z * view.rotation[2][c] +
                         view.translation[c];
            }
            // Points nearer than 1, or behind the view, would otherwise blow up or mirror the
            // coordinates in the division.
            const float z = std::max(out[2], 1.0f);
            // The view's centre lands on (0.5, 0.5). A point with x / z = 1 gets u = 1, and one
            // with y / z = 1 gets v = 0.125, since v falls as y rises.
            vertex.u = 0.5f + 0.5f * out[0] / z;
            vertex.v = 0.5f - 0.375f * out[1] / z;
        }
    }
    // The graphics processor fetches vertices from main memory, so the values just written must
    // leave the data cache before the draw.
    DCStoreRangeNoSync(vertices, static_cast<u32>(w * h) * sizeof(SVertex));
    // Two triangles per cell: a 32 x 32 grid has 31 * 31 cells and so 1922 triangles.
    CMini3D::polyListIndexed(vertices, w * h, record.indices, 2 * (w - 1) * (h - 1));
}

// Called with the node that addToDisplayList queued. Sets up states common to both passes, then
// picks texture and opacity for each pass that applies.
void waterActorRenderCallbackGen2(SDisplayListCallbackInfo* info)
{
    if (skipFluidDrawing()) {
        return;
    }
    const SWaterDrawRecord& record = *static_cast<const SWaterDrawRecord*>(info->node->userData);
    // Restores the changed states when it goes out of scope, so the body may set them freely.
    CSaveFluidRenderStates saved;
    CSaveOrigin savedOrigin;
    CMini3D::setDefaultMaterialStates();
    setFluidLights();
    CMini3D::setOrigin(record.position);
    CMini3D::instance(record.orientation, kZeroVector);
    CMini3D::setARGB(0xFFFFFFFFu);
    CMini3D::setTextureClamp(3, 0);
    CMini3D::setCullMode(2);
    CMini3D::setAlphaRef(1);
    CMini3D::setMultiTextureBlend(0);
    CMini3D::setLightEnable(1);
    CMini3D::setDestBlend(0);
    CMini3D::polyFlag = 0xC0;

    switch (record.basePassFlag) {
    case 1:
        // Integer division holds each texture for two animation frames: 6 and 7 both show texture
        // 3.
        CMini3D::texture(&sWaterTextures[record.animationFrame / 2], 0);
        CMini3D::setOpacity(0.125f);
        CMini3D::blendFlag = 1;
        drawWaterGridGen2(info, kBasePass);
        break;
    case 2:
    case 3:
        // A material mode whose material name was left empty has nothing to draw with.
        if (record.material != nullptr) {
            CMini3D::blendFlag = 1;
            record.material->select();
            CMini3D::setOpacity(record.basePassFlag == 2 ? 0.125f : record.opacity);
            drawWaterGridGen2(info, kBasePass);
        }
        break;
    default:
        break;
    }
    // Independent of the render mode: it goes over the base pass, or stands alone when there was
    // none. Opacity is set again because the base pass may have left its own.
    if (record.isReflective != 0 && g_DrawWaterReflection) {
        CMini3D::setDestBlend(1);
        CMini3D::blendFlag = 1;
        CMini3D::texture(record.reflectionMap, 0);
        CMini3D::selectWhiteTexture(6);
        CMini3D::setTextureClamp(3, 0);
        CMini3D::setOpacity(record.reflectivity);
        drawWaterGridGen2(info, kReflectionPass);
    }
    // Pairs with the instance call above; the only early return lies before that call, so the two
    // stay balanced.
    CMini3D::instanceRestore();
}

// Passed as a type argument to the script proxy templates, which gives them messages naming this
// class.
struct SNullTexts {
    static constexpr const char* addToWaterDepth = "CFluids::addToWaterDepth - called on NULL object";
    static constexpr const char* applyPerturbation = "CFluids::applyPerturbation - called on NULL object";
    static constexpr const char* applyRandomPerturbation = "CFluids::applyRandomPerturbation - called on NULL object";
};

}  // namespace

// Render mode 0 with isReflective set means an untouched water draws only its reflection pass, at
// 0.15.
CFluids::CFluids()
    : CFluidPatchActor(SFluidStepParams{.diffusionRate = 1.0f,
                                        .viscosity = 1.0f,
                                        .pressureRate = 13.0f,
                                        .velocityDragA = 0.1f,
                                        .velocityDragB = 0.0f,
                                        .velocityDragC = 0.0f,
                                        .depth = 0.75f,
                                        .densityLimitFactor = 2.0f}),
      mMaterialName("church_water"),
      waterR(36),
      waterG(82),
      waterB(64),
      opacity(0.25f),
      isReflective(1),
      reflectivity(0.15f),
      basePassFlag(0),
      autogenEnvMaps(0),
      material(nullptr),
      animationFrame(0),
      identity(&registryEntry)
{
    // Only the name is set here; setup caches the texture, and only for reflective water.
    reflectionMap.setName("default_refmap.tga");
}

CFluids::~CFluids()
{
    // The surface frees its own buffers when destroyed, but the material reference has to be
    // handed back here.
    freeMemory();
}

// Clearing the pointer makes a second call harmless, which matters because both freeMemory and
// setup come here.
void CFluids::releaseMaterial()
{
    if (material != nullptr) {
        CMaterialCache::removeReference(material);
        material = nullptr;
    }
}

// A changed grid size drops the material along with the buffers, so this must run before setup
// loads one. With the size unchanged both are kept.
void CFluids::allocMemory()
{
    if (surface.allocatedWidth != mSimPointsX || surface.allocatedHeight != mSimPointsZ) {
        freeMemory();
    }
    surface.allocMemory(mSimPointsX, mSimPointsZ, "FluidActor");
}

void CFluids::freeMemory()
{
    surface.freeMemory();
    releaseMaterial();
}

// The order matters: setUpGrid evens and clamps the point counts that allocMemory reads, and
// initSurface needs the buffers. The first failure returns false and leaves later steps undone.
bool CFluids::setup(String& error, CStrList& dependencies)
{
    if (!setUpGrid(error, dependencies)) {
        return false;
    }
    allocMemory();
    // The starting ripple is a tenth of the depth either way: at the default 0.75, heights begin
    // between 0.675 and 0.825.
    initSurface(mDepth, 0.1f * mDepth);
    if (basePassFlag == 1) {
        for (int n = 0; n < kAnimationTextures; ++n) {
            char name[textureStruct::kMaxNameLength + 1];
            snprintf(name, sizeof name, "water\\water%02d.tga", n);
            // The frames are shared, so a water set up later finds the names in place and leaves
            // them alone; it still asks for each to be cached.
            if (strcmp(sWaterTextures[n].name, name) != 0) {
                sWaterTextures[n].setName(name);
            }
            if (!CMini3D::cacheTexture(&sWaterTextures[n], error, dependencies)) {
                return false;
            }
        }
    }
    if (isReflective != 0 && !CMini3D::cacheTexture(&reflectionMap, error, dependencies)) {
        return false;
    }
    animationFrame = 0;
    if ((basePassFlag == 2 || basePassFlag == 3) && mMaterialName[0] != '\0') {
        // When setup runs again on the same grid size, the earlier material is still held; its
        // reference must go before the pointer is overwritten.
        releaseMaterial();
        material = CMaterialCache::loadByName(mMaterialName, 1, error);
        // If caching fails the pointer stays set, and freeMemory gives the reference back later.
        if (material == nullptr || !material->cache(error, dependencies)) {
            return false;
        }
    }
    return true;
}

// Only the fade uses dt. The animation and the solver advance once per call, so their pace follows
// the call rate.
void CFluids::process(float dt)
{
    if (!surface.hasBuffers()) {
        return;
    }
    updateAlpha(dt);
    // The wrap comes after the increment, so kLastAnimationFrame itself is still shown before 0
    // returns.
    if (++animationFrame > kLastAnimationFrame) {
        animationFrame = 0;
    }
    stepSurface(0.15f, false);
}

bool CFluids::addToDisplayList(CDisplayList& list)
{
    // Before set-up there is no mesh to draw; a full arena skips a frame rather than stopping.
    if (list.renderOptions.lightingMode == 3 || getFadeValue() <= 0.0f || !surface.hasBuffers() ||
        !fluidRecordFits(list, sizeof(SWaterDrawRecord))) {
        return false;
    }
    SWaterDrawRecord record;
    record.position = pos;
    record.orientation = dirMat;
    record.animationFrame = animationFrame;
    record.heights = surface.density;
    record.radialScale = surface.radialScale;
    record.velocity = surface.velocity;
    record.size = mSize;
    record.indices = surface.indices;
    // The callback rewrites vertices, so it is given the array that belongs to the current display
    // buffer.
    record.vertices = surface.currentVertices();
    record.width = surface.width;
    record.height = surface.height;
    record.depth = mDepth;
    // Packs to 0xRRGGBB; the default 36, 82, 64 gives 0x245240. The masks keep a level value above
    // 255 from spilling into the neighbouring channel.
    record.colour = static_cast<u32>((waterR & 0xFF) << 16 | (waterG & 0xFF) << 8 | (waterB & 0xFF));
    record.basePassFlag = basePassFlag;
    record.isReflective = isReflective;
    record.reflectivity = reflectivity;
    record.opacity = opacity;
    record.material = material;
    // Points into the actor itself, so the actor must outlive the drawing of this record.
    record.reflectionMap = &reflectionMap;
    record.drawn = 0;
    return addDrawNode(list, waterActorRenderCallbackGen2, kWaterNodeFlags, sizeof record, &record);
}

// Adds to the CFluids record, with offsets taken within CFluids, then exports the script class and
// its three functions.
void CFluids::initProperties()
{
    CEntityClassType& type = registryEntry;
    const auto member = [&type](CEntityProperty::EDataType kind, const char* label, const char* tag, u32 offset,
                                int size) { type.add(kind, label, tag, offset, true, size); };
    addGridProperties(type);
    member(CEntityProperty::eType_String, "Material", "mMaterialName", ENTITY_MEMBER_OFFSET(CFluids, mMaterialName),
           sizeof(DynamicString));
    member(CEntityProperty::eType_textureStruct, "Reflection map (GEN2)", "reflectionMap",
           ENTITY_MEMBER_OFFSET(CFluids, reflectionMap), sizeof(textureStruct));
    member(CEntityProperty::eType_int, "Water Color Red (GEN2)", "waterR", ENTITY_MEMBER_OFFSET(CFluids, waterR), 4);
    member(CEntityProperty::eType_int, "Water Color Green (GEN2)", "waterG", ENTITY_MEMBER_OFFSET(CFluids, waterG), 4);
    member(CEntityProperty::eType_int, "Water Color Blue (GEN2)", "waterB", ENTITY_MEMBER_OFFSET(CFluids, waterB), 4);
    member(CEntityProperty::eType_float, "Translucency (GEN2)", "opacity", ENTITY_MEMBER_OFFSET(CFluids, opacity), 4);
    member(CEntityProperty::eType_int, "Is Reflective? (GEN2)", "isReflective", ENTITY_MEMBER_OFFSET(CFluids, isReflective),
           4);
    member(CEntityProperty::eType_float, "Reflectivity from 0 to 1", "reflectivity",
           ENTITY_MEMBER_OFFSET(CFluids, reflectivity), 4);
    member(CEntityProperty::eType_int, "Render mode (GEN2)", "basePassFlag", ENTITY_MEMBER_OFFSET(CFluids, basePassFlag),
           4);
    member(CEntityProperty::eType_int, "Auto-generate reflection maps (GEN2)", "autogenEnvMaps",
           ENTITY_MEMBER_OFFSET(CFluids, autogenEnvMaps), 4);

    const char* const kClass = "CFluids";
    TalvoVirtualMachine::exportClass(kClass, "CActor", -1);
    TalvoVirtualMachine::exportNativeFunction(kClass, "void addToWaterDepth(float deltaWater)",
                                              fluidPatchAddToWaterDepthProxy<CFluids, SNullTexts>);
    TalvoVirtualMachine::exportNativeFunction(
        kClass, "void applyPerturbation(float waterRatio, float velocityDeltaX, float velocityDeltaZ, vector worldPos)",
        fluidPatchApplyPerturbationProxy<CFluids, SNullTexts>);
    TalvoVirtualMachine::exportNativeFunction(kClass, "void applyRandomPerturbation(float waterRatio, float velocityMag)",
                                              fluidPatchApplyRandomPerturbationProxy<CFluids, SNullTexts>);
}

void CFluids::initClass(CEntityClassTypeRegistry* registry)
{
    registryEntry.registerAndInherit(registry);
    initProperties();
}

// The constructor sets the CFluids record as identity; replacing it makes the object report the
// class that levels place.
CEntity* CFluidActor::CreateFunc()
{
    CFluids* const fluid = new CFluids;
    fluid->identity = &CFluidActor::registryEntry;
    return fluid;
}

// Adds no properties or functions of its own; both the record and the script class name CFluids as
// parent.
void CFluidActor::initClass(CEntityClassTypeRegistry* registry)
{
    registryEntry.registerAndInherit(registry);
    TalvoVirtualMachine::exportClass("CFluidActor", "CFluids", -1);
}

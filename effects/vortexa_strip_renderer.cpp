/*
 * Draws a particle system as a chain of quads between successive particles. render finds the
 * instance's particle block, packs it with the module's and the system's frames, and hands it to
 * the texture or the material path; either one sets its draw states, calls drawStrip and restores
 * the old states. drawStrip takes the end points and texture spacing from getStripEndPositions,
 * then walks the records from oldest to newest, carrying the previous cross-section forward so
 * neighbouring quads share an edge.
 */
#include "effects/vortexa_strip_renderer.h"

#include "effects/vortexa_effect.h"
#include "effects/vortexa_module_fields.h"
#include "effects/vortexa_over_life_modules.h"
#include "effects/vortexa_quad_renderer.h"
#include "effects/vortexa_ref_frames.h"
#include "effects/vortexa_variables.h"
#include "foundation/math/bounding_box.h"
#include "foundation/math/byte_order.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/vertex_desc.h"

#include <cmath>
#include <cstring>

namespace {

constexpr u32 bit(EParticleAttrib attrib)
{
    return 1u << attrib;
}

constexpr u32 kOpaqueWhite = 0xFFFFFFFFu;

// Points into the particle's record, or is null when the system stores no such attribute. Here
// only attributes the constructor asks for are dereferenced without a test.
template <typename T>
const T* find(const CParticleSystem* system, char* record, EParticleAttrib attrib)
{
    const int offset = system->getOffset(attrib);
    return offset != -1 ? reinterpret_cast<const T*>(record + offset) : nullptr;
}

const CVector* sizeOf(const CParticleSystem* system, char* record)
{
    const CVector* const current = find<CVector>(system, record, eParticleAttrib_CurrentSize);
    return current != nullptr ? current : find<CVector>(system, record, eParticleAttrib_InitialSize);
}

u32 colourOf(const CParticleSystem* system, char* record)
{
    const u32* const current = find<u32>(system, record, eParticleAttrib_CurrentColor);
    if (current != nullptr) {
        return *current;
    }
    const u32* const colour = find<u32>(system, record, eParticleAttrib_Color);
    return colour != nullptr ? *colour : kOpaqueWhite;
}

bool samePoint(const CVector& a, const CVector& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

}  // namespace

CStripRendererModule::CStripRendererModule()
    : widthMode(eWidth_Rotated),
      blendMode(0),
      useMaterial(false),
      material(nullptr),
      materialName("fx_default"),
      textureRepeat(1.0f),
      textureOffset(kVortexaConstantZeroFloat),
      allScenes(0),
      animatedTexture(nullptr)
{
    CMini3D::getWhiteTexture(&texture);
    moduleFlags |= kVortexaModuleFlag_Draws;
    // The ends slide by each particle's age and lifetime, so the strip asks for them itself.
    attribMask = bit(eParticleAttrib_Position) | bit(eParticleAttrib_InitialSize) | bit(eParticleAttrib_Age) |
                 bit(eParticleAttrib_Lifetime);
    // Neighbouring records are joined, and records 0 and n - 1 are taken as the oldest and the
    // newest, so reordering them would fold the ribbon back on itself.
    stageFlags = kParticleStage_KeepOrder;
}

CStripRendererModule::~CStripRendererModule()
{
    releaseMaterial();
}

// Clearing the pointer keeps a later call, such as the destructor's after a cache that found no
// material, from giving back the same reference twice.
void CStripRendererModule::releaseMaterial()
{
    CMaterialCache::removeReference(material);
    material = nullptr;
}

bool CStripRendererModule::loadBinary(CInStream& in, String& error)
{
    static const char* const kKind = "CStripRendererModule";
    if (!CVortexaModule::loadBinary(in, error)) {
        return false;
    }
    if (!readIntField(in, &widthMode, kKind, error) || !readIntField(in, &blendMode, kKind, error)) {
        return false;
    }
    if (!readTextureNameField(in, texture, kKind, error)) {
        return false;
    }
    if (!readTruthField(in, &useMaterial, kKind, error)) {
        return false;
    }
    if (!materialName.readBinary(in, -4) || !readBinary(in, &textureRepeat)) {
        error = "Corrupt CStripRendererModule record";
        return false;
    }
    return readFloatField(*this, in, &textureOffset, kKind, error) && readIntField(in, &allScenes, kKind, error);
}

void CStripRendererModule::cache()
{
    CParticleSystemModule::cache();
    releaseMaterial();
    cacheParticleLook(useMaterial, materialName, texture, material);
    animatedTexture = findAnimatedTextureSibling(parent);
}

// The variable is replaced by the shared zero constant rather than null, because drawStrip calls
// textureOffset without a test.
void CStripRendererModule::removeVariablePointer(CVortexaVariable* v)
{
    if (textureOffset == v) {
        textureOffset = kVortexaConstantZeroFloat;
    }
}

int CStripRendererModule::getDisplayListFlags()
{
    return allScenes != 0 ? 0x2 : 0x42;
}

// Encloses the particles in world space, each widened by the size x that drawStrip uses as half
// the ribbon's width. With no block or no particles the box stays as setEmpty left it.
void CStripRendererModule::calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance)
{
    box.setEmpty();
    CParticleSystem* const system = getParticleSystem();
    SParticleSystemInstance* const block = system != nullptr ? system->getBlock(instance) : nullptr;
    if (block == nullptr || block->count == 0) {
        return;
    }
    const CXForm& toWorld = moduleFrameInstance(instance, system).localToWorld;
    for (int i = 0; i < block->count; ++i) {
        char* const record = block->records() + i * system->getRecordSize();
        const CVector p = *find<CVector>(system, record, eParticleAttrib_Position) * toWorld;
        const CVector* const size = sizeOf(system, record);
        if (size != nullptr) {
            box.add(p, std::fabs(size->x));
        } else {
            box.add(p);
        }
    }
    // A box still inverted, or over a million units long in x, is replaced by a point at the
    // origin.
    const bool inverted = box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z;
    if (inverted || box.max.x - box.min.x > 1000000.0f) {
        box = CBoundingBox3D(kZeroVector, kZeroVector);
    }
}

// Lengths are counted in gaps between particles: a is the share of the first gap the ribbon still
// covers, b the share of the last. Records 1 and n - 2 are read without a test, hence the need for
// two particles.
void CStripRendererModule::getStripEndPositions(const SParticleRenderData& data, CVector* head, CVector* tail,
                                                float* start, float* step) const
{
    const CParticleSystem* const system = data.system;
    SParticleSystemInstance* const block = data.block;
    const int stride = system->getRecordSize();
    const int n = block->count;
    const auto position = [&](int i) { return *find<CVector>(system, block->records() + i * stride, eParticleAttrib_Position); };
    const auto age = [&](int i) { return *find<float>(system, block->records() + i * stride, eParticleAttrib_Age); };
    const auto lifetime = [&](int i) {
        return *find<float>(system, block->records() + i * stride, eParticleAttrib_Lifetime);
    };

    // The tail leaves particle 0 once its remaining life is shorter than the time between the
    // first two deaths, and reaches particle 1 as particle 0 dies. With 0.25 and 1.25 left, d is 1
    // and e and f are 0.75, so the tail is three quarters of the way along and a is 0.25.
    const float rem0 = lifetime(0) - age(0);
    const float rem1 = lifetime(1) - age(1);
    const float d = rem1 - rem0;
    const float e = d - rem0;
    float a = 1.0f;
    if (e <= 0.0f) {
        *tail = position(0);
    } else {
        // d is zero here only when both particles are equally far past their lifetime; the tail
        // then goes straight to particle 1.
        const float f = d != 0.0f ? e / d : 1.0f;
        if (f >= 1.0f) {
            *tail = position(1);
            a = 0.0f;
        } else {
            *tail = position(0) + (position(1) - position(0)) * f;
            a = 1.0f - f;
        }
    }

    // The head uses the time between the last two births: until the newest particle is that old,
    // the head is still travelling towards it. With ages 0.5 and 0.1, g is 0.4 and h is 0.25, so
    // it has covered a quarter of the last gap.
    const float g = age(n - 2) - age(n - 1);
    float b = 1.0f;
    if (age(n - 1) >= g) {
        *head = position(n - 1);
    } else {
        const float h = age(n - 1) / g;
        *head = position(n - 2) + (position(n - 1) - position(n - 2)) * h;
        b = h;
    }

    // With n = 4, a = 0.25 and b = 0.5, s is 1.75, step about 0.571 and start about -0.429, which
    // puts particle 1 at 0.143, the share its shortened gap takes. With n = 2 both ends slide on
    // the same gap and s is a + b - 1.
    const float s = static_cast<float>(n - 3) + a + b;
    // Two particles whose ends meet have no length to share out; nothing between the ends reads it.
    *step = s != 0.0f ? 1.0f / s : 0.0f;
    *start = s != 0.0f ? (a - 1.0f) / s : 0.0f;
}

void CStripRendererModule::render(SDisplayListCallbackInfo* info, CEffectInstance* instance)
{
    const int sceneKind = info != nullptr ? info->renderPass : 0;
    // Passes 0 and 3 draw either look; any other pass needs all-scenes set and a loaded material
    // that is not flagged unlit.
    if (sceneKind != 0 && sceneKind != 3 &&
        !(allScenes != 0 && useMaterial && material != nullptr && (material->flags & CMaterialGen2::kFlagUnlit) == 0)) {
        return;
    }
    CParticleSystem* const system = getParticleSystem();
    SParticleSystemInstance* const block = system != nullptr ? system->getBlock(instance) : nullptr;
    if (block == nullptr || block->count < 2) {
        return;
    }
    SParticleRenderData data = {instance, system, block, this, &moduleFrameInstance(instance, this),
                                &moduleFrameInstance(instance, system)};
    CDisplayListNode node{};
    SDisplayListCallbackInfo local{};
    buildParticleCallbackInfo(info, data, node, local);
    // A material that did not load falls back to the texture path. The callback is called directly
    // because data, node and local live only on this stack frame.
    if (useMaterial && material != nullptr) {
        stripRendererRenderCallback_material(&local);
    } else {
        stripRendererRenderCallback_texture(&local);
    }
}

void CStripRendererModule::stripRendererRenderCallback_texture(SDisplayListCallbackInfo* info)
{
    const SParticleRenderData& data = particleRenderDataOf(info);
    if ((info->renderPass != 0 && info->renderPass != 3) || data.block->count < 2) {
        return;
    }
    CStripRendererModule& module = *static_cast<CStripRendererModule*>(data.module);
    SParticleDrawStates saved;
    saved.save();
    CMini3D::setDefaultMaterialStates();
    CMini3D::texture(&module.texture, 0);
    CMini3D::setMultiTextureBlend(kParticleTextureBlend);
    module.drawStrip(data, false, info->renderPass);
    saved.restore();
}

// Needs a loaded material, which render checks before choosing this path. All-scenes is not tested
// again here.
void CStripRendererModule::stripRendererRenderCallback_material(SDisplayListCallbackInfo* info)
{
    const SParticleRenderData& data = particleRenderDataOf(info);
    CStripRendererModule& module = *static_cast<CStripRendererModule*>(data.module);
    const bool mainScene = info->renderPass == 0 || info->renderPass == 3;
    if ((!mainScene && (module.material->flags & CMaterialGen2::kFlagUnlit) != 0) || data.block->count < 2) {
        return;
    }
    SParticleDrawStates saved;
    saved.save();
    module.material->select();
    module.drawStrip(data, true, info->renderPass);
    saved.restore();
}

void CStripRendererModule::drawStrip(const SParticleRenderData& data, bool materialPath, int sceneKind)
{
    CEffectInstance* const instance = data.instance;
    CParticleSystem* const system = data.system;
    SParticleSystemInstance* const block = data.block;
    const int faceKind = particleFaceKind(frame);
    const CXForm& systemToWorld = data.systemFrame->localToWorld;
    const CMatrix frameRotation = rotationMatrixOf(data.moduleFrame->localToWorld);
    const CVector eye = CMini3D::getViewPosition();
    CVector view = kZeroVector;
    if (widthMode == eWidth_View) {
        CMatrix viewOrientation;
        CMini3D::getViewOrientation(viewOrientation);
        view = viewOrientation.getColumn(2);
    }
    // Depth tested, never written: the ribbon is see-through and overlaps itself.
    applyParticleDrawStates(0x40, blendMode, !materialPath || sceneKind == 0 || sceneKind == 3);

    const float t0 = textureOffset->get(instance->age, instance);
    CVector head;
    CVector tail;
    float start = 0.0f;
    float step = 0.0f;
    getStripEndPositions(data, &head, &tail, &start, &step);
    // Shares of the ribbon become texture coordinates: with a repeat of 2 and an offset of 0, a
    // particle at share 0.143 gets 0.286.
    const float scaledStep = step * textureRepeat;
    const float scaledStart = start * textureRepeat + t0;

    const int batchLimit = materialPath ? kMaterialBatchVertices : kTextureBatchVertices;
    const CVertexDesc* const desc = materialPath ? kSVertexBasisDesc : kSD3DLVertexDesc;
    SD3DLVertex* const plain = static_cast<SD3DLVertex*>(CMini3D::tempVertexBuffer);
    SVertexBasis* const basis = static_cast<SVertexBasis*>(CMini3D::tempVertexBuffer);
    int vertices = 0;
    const int n = block->count;
    const int stride = system->getRecordSize();
    int accepted = 0;
    CVector previous = kZeroVector;
    CVector previousWidth = kZeroVector;
    u32 previousColour = 0;
    float previousT = 0.0f;
    for (int i = 0; i < n; ++i) {
        char* const record = block->records() + i * stride;
        const CVector* const size = sizeOf(system, record);
        const float halfWidth = size != nullptr ? size->x : 1.0f;
        const u32 colour = colourOf(system, record);
        const CVector& position = *find<CVector>(system, record, eParticleAttrib_Position);
        // The slid end points stand in for the first and last positions, and their texture
        // coordinates are pinned to match. The even spacing holds only between them: particle 0
        // would get scaledStart, which belongs to its own position and not to a tail that has
        // moved on.
        const CVector local = i == 0 ? tail : (i == n - 1 ? head : position);
        const float t = i == 0 ? t0 : (i == n - 1 ? t0 + textureRepeat : scaledStart + static_cast<float>(i) * scaledStep);
        const CVector p = local * systemToWorld;
        // A repeated point gives no segment to build a width from, as when the tail has reached
        // particle 1. Skipping it leaves previous alone, so the next segment starts from the tail.
        if (accepted > 0 && samePoint(p, previous)) {
            continue;
        }
        // The particle faces the camera from where it is, also at the two ends, whose points lie between
        // particles.
        const CMatrix rotation =
            particleRotation(system, record, faceKind, systemToWorld, frameRotation, eye, position * systemToWorld);
        CVector width;
        if (widthMode == eWidth_Rotated) {
            width = rotation.getColumn(0) * halfWidth;
        } else {
            // The width is perpendicular to both the segment and the facing direction, then scaled
            // to halfWidth: a cross product of length 6 with a half width of 0.5 is multiplied by
            // 0.5 / 6. If the two directions are parallel the ribbon narrows to nothing at this
            // point.
            const CVector d = p - previous;
            const CVector across = widthMode == eWidth_Eye ? (previous + p) * 0.5f - eye : view;
            const CVector w = d.crossProduct(across);
            const float lengthSq = w.lengthSq();
            width = lengthSq > 0.0f ? w * (halfWidth / std::sqrt(lengthSq)) : kZeroVector;
            // The first point had no segment behind it, so its width was worked out from a zero
            // previous; the first real segment's width replaces it before a quad uses it.
            if (accepted == 1) {
                previousWidth = width;
            }
        }
        if (accepted > 0) {
            // The corners run round the quad, across at the new point and back at the old one;
            // swapping the last two would cross its edges.
            const CVector corners[4] = {p + width, p - width, previous - previousWidth, previous + previousWidth};
            const u32 colours[4] = {colour, colour, previousColour, previousColour};
            const float us[4] = {0.0f, 1.0f, 1.0f, 0.0f};
            const float vs[4] = {t, t, previousT, previousT};
            const CVector normal = rotation.getColumn(2) * -1.0f;
            const CVector tangent = rotation.getColumn(0);
            const CVector binormal = rotation.getColumn(1) * -1.0f;
            for (int c = 0; c < 4; ++c) {
                const CVector& at = corners[c];
                if (materialPath) {
                    basis[vertices] = SVertexBasis{at.x, at.y, at.z, normal.x, normal.y, normal.z, us[c], vs[c],
                                                   {tangent.x, tangent.y, tangent.z}, {binormal.x, binormal.y, binormal.z},
                                                   0.0f, 0.0f, colours[c]};
                } else {
                    plain[vertices] = SD3DLVertex{at.x, at.y, at.z, 0, colours[c], 0, us[c], vs[c]};
                }
                ++vertices;
            }
            // Tested after a whole quad, so a texture batch goes out at exactly 8188 vertices and
            // a material batch at 3852, the first multiple of four past 3851.
            if (vertices >= batchLimit) {
                CMini3D::quadList(desc, CMini3D::tempVertexBuffer, vertices);
                vertices = 0;
            }
        }
        previous = p;
        previousWidth = width;
        previousColour = colour;
        previousT = t;
        ++accepted;
    }
    // Nothing is left over when all points coincided or the last quad just filled a batch.
    if (vertices > 0) {
        CMini3D::quadList(desc, CMini3D::tempVertexBuffer, vertices);
    }
}

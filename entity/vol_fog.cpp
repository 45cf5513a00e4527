/*
 * Simulates and draws a box of drifting fog puffs, each a textured quad turned to the view. Setup
 * scatters the puffs, builds the shared sine and cosine tables and works out the band inside which
 * a puff keeps full opacity. Processing then moves the puffs and wraps them at the box faces,
 * where the fade hides the jump. When the box is visible, the puffs and their computed colours are
 * copied into display list memory, and the draw callback sorts and batches that copy. The live
 * arrays are therefore never reordered by drawing. Setup must come first, because the quads read
 * the tables and the colours read the fade band.
 */
#include "entity/vol_fog.h"

#include "foundation/math/math_utils.h"
#include "foundation/memory/scratch_memory.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/vertex_desc.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <cmath>
#include <utility>

int CVolFog::fileVersion = 6;
CEntityClassType CVolFog::registryEntry("CVolFog", &CVolFog::CreateFunc, &CVolFog::fileVersion, 6,
                                        &CActor::registryEntry, sizeof(CVolFog));
float CVolFog::sinTable[CVolFog::kTableSize];
float CVolFog::cosTable[CVolFog::kTableSize];

bool gRenderVolFog = true;
const float kFadeVelocityRatio = 0.1f;

namespace {

// The fade band along one axis of extent `extent` centred on 0, for drift v.
void centredRange(float v, float extent, float& lo, float& hi)
{
    // The band narrows with speed up to a cap of a tenth. For an extent of 20, v = 0.5 gives r =
    // 0.05 and hi = 9.5, while v = 3 is capped at 0.1 and gives hi = 9.
    if (v > 0.0f) {
        float r = v * kFadeVelocityRatio;
        r = r > 0.1f ? 0.1f : r;
        hi = extent * 0.5f * (1.0f - r);
    } else {
        // With no drift the band ends 0.1 beyond the face, so edgeFactor stays at 1 for each puff
        // inside the box.
        hi = extent * 0.5f + 0.1f;
    }
    lo = -hi;
}

// The factor one axis gives a puff at x: 1 inside [lo, hi], falling to 0 at the face beyond.
float edgeFactor(float x, float lo, float hi, float faceLo, float faceHi)
{
    // Both differences are negative here, so the quotient is positive: x = -9.5 with lo = -9 and
    // faceLo = -10 gives 1 - 0.5 = 0.5. The division is reached only when x lies outside the band.
    if (x < lo) {
        return 1.0f - (x - lo) / (faceLo - lo);
    }
    if (x > hi) {
        return 1.0f - (x - hi) / (faceHi - hi);
    }
    return 1.0f;
}

}  // namespace

// State 1 means fully faded in, and it stays so unless setupPuffs finds a positive fillTime. The
// fade box given here is a placeholder that setupPuffs overwrites on all three axes.
CVolFog::CVolFog()
    : materialName("volfog"), material(nullptr), type(eVolFogBillboard), size(20, 10, 20), pieceCount(50), pieceSize(10.0f), pieceVelocity(0, 0, 0),
      maxOpacity(0.05f), rollingFog(0), fillTime(0.0f), emptyTime(0.0f), rgb(0xFFFFFF), useSubtractiveColor(false),
      ambient(0.0f), timer(0.0f), state(1), fadeBox(CVector(-9, 1, -9), CVector(9, 9, 9))
{
    fogTex.setName("volfog.tga");
    flags |= kActorFlagDrawn;
}

CVolFog::~CVolFog()
{
    if (material != nullptr) {
        CMaterialCache::removeReference(material);
    }
}

int CVolFog::getMemorySizeInBytes() const
{
    return registryEntry.size + static_cast<int>(sizeof(CVolFog));
}

CEntity* CVolFog::CreateFunc()
{
    return new CVolFog;
}

bool CVolFog::setup(String& error, CStrList& warnings)
{
    // The texture is cached only if the base setup succeeds, and a failure of either leaves the
    // puffs unbuilt.
    if (!CActor::setup(error, warnings) || !CMini3D::cacheTexture(&fogTex, error, warnings)) {
        return false;
    }
    setupPuffs();
    return true;
}

// Rebuilds everything derived from size, pieceCount, pieceVelocity and fillTime, so a later change
// to one of them takes full effect only after another call. Each call also scatters the puffs
// afresh.
void CVolFog::setupPuffs()
{
    // A negative count becomes zero, since the cast to size_t would otherwise ask for a huge
    // array.
    const int count = pieceCount > 0 ? pieceCount : 0;
    positions.resize(static_cast<size_t>(count));
    seeds.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The box is centred on the origin in x and z but rises from 0 to size.y. The wrap in
        // process and the fades in puffColor rely on the same layout.
        const float x = -size.x * 0.5f + size.x * randomUnit();
        const float y = size.y * randomUnit();
        const float z = -size.z * 0.5f + size.z * randomUnit();
        positions[static_cast<size_t>(i)] = CVector(x, y, z);
        seeds[static_cast<size_t>(i)] = iRand(0, 65535);
    }
    // The tables are static and shared by all fogs; each setup writes the same values again.
    for (int i = 0; i < kTableSize; ++i) {
        const float angle = static_cast<float>(i) * 6.28318531f / kTableSize;
        sinTable[i] = sinf(angle);
        cosTable[i] = cosf(angle);
    }
    setBoundingBox(CBoundingBox3D(CVector(-size.x * 0.5f, -0.1f, -size.z * 0.5f),
                                  CVector(size.x * 0.5f, size.y + 0.1f, size.z * 0.5f)));
    // Starts the fade-in: state 0 lasts until process has counted timer down from fillTime.
    if (fillTime > 0.0f) {
        state = 0;
        timer = fillTime;
    }
    centredRange(pieceVelocity.x, size.x, fadeBox.min.x, fadeBox.max.x);
    centredRange(pieceVelocity.z, size.z, fadeBox.min.z, fadeBox.max.z);
    // The vertical band is measured from 0 rather than from the centre. With size.y = 10, a rise
    // of 0.5 gives 0.5 to 9.5; without upward drift it is a fixed 1 to 9.
    if (pieceVelocity.y > 0.0f) {
        float r = pieceVelocity.y * kFadeVelocityRatio;
        r = r > 0.1f ? 0.1f : r;
        fadeBox.min.y = size.y * r;
        fadeBox.max.y = size.y * (1.0f - r);
    } else {
        fadeBox.min.y = 0.1f * size.y;
        fadeBox.max.y = 0.9f * size.y;
    }
    flags |= kActorFlagWantsProcessing;
}

void CVolFog::process(float dt)
{
    // Unseen fog neither fills nor drifts.
    if (!wasVisible(1)) {
        return;
    }
    if (state == 0) {
        timer -= dt;
        if (timer <= 0.0f) {
            state = 1;
            timer = 0.0f;
        }
    }
    // A puff leaving one face re-enters at the opposite one, keeping its overshoot: with size.x =
    // 20, x = 10.5 becomes -9.5. Only one extent is added or taken per call, so a step must stay
    // shorter than the box.
    for (CVector& p : positions) {
        p = p + pieceVelocity * dt;
        if (p.x > size.x * 0.5f) {
            p.x -= size.x;
        } else if (p.x < -size.x * 0.5f) {
            p.x += size.x;
        }
        if (p.y > size.y) {
            p.y -= size.y;
        } else if (p.y < 0.0f) {
            p.y += size.y;
        }
        if (p.z > size.z * 0.5f) {
            p.z -= size.z;
        } else if (p.z < -size.z * 0.5f) {
            p.z += size.z;
        }
    }
}

float CVolFog::fade() const
{
    // Runs from 0 to 1 while filling: with fillTime 4 and timer 3 the result is 0.25. The test on
    // fillTime also guards the division.
    return state == 0 && fillTime > 0.0f ? 1.0f - timer / fillTime : 1.0f;
}

// Packs alpha into the top byte above the 24-bit rgb. Opacity is the product of maxOpacity, the
// fill fade and one factor per axis, so a puff near a corner fades on several axes at once.
u32 CVolFog::puffColor(const CVector& p) const
{
    const float f = fade();
    float o = maxOpacity * f;
    o *= edgeFactor(p.x, fadeBox.min.x, fadeBox.max.x, -size.x * 0.5f, size.x * 0.5f);
    if (p.y < fadeBox.min.y) {
        o *= p.y / fadeBox.min.y;
    } else if (p.y > fadeBox.max.y) {
        o *= 1.0f - (p.y - fadeBox.max.y) / (size.y - fadeBox.max.y);
    }
    o *= edgeFactor(p.z, fadeBox.min.z, fadeBox.max.z, -size.z * 0.5f, size.z * 0.5f);
    // The cast truncates: an opacity of 0.05 gives 12.75, stored as 12.
    const u32 alpha = static_cast<u32>(255.0f * o) << 24;
    if (f <= 0.0f) {
        return alpha;
    }
    u32 color = 0;
    // Each colour channel is scaled by the fill fade as well as the alpha, so 0xFFFFFF at f = 0.5
    // becomes 0x7F7F7F.
    for (int shift = 0; shift < 24; shift += 8) {
        color |= static_cast<u32>(static_cast<float>((rgb >> shift) & 0xFF) * f) << shift;
    }
    return alpha | color;
}

// ---------------------------------------------------------------------------------------------
// Drawing

namespace {

// The node's flags: transparent, unlit; the main scene is bit 0x2 of what survives the tests.
constexpr s32 kNodeFlags = 0x42;
constexpr s32 kMainSceneBit = 0x2;
// The display list's render mode that draws with materials.
constexpr s32 kMaterialRenderMode = 3;

CVector scaledAxis(float x, float y, float z, float size)
{
    CVector axis(x, y, z);
    const float length = axis.length();
    // A zero axis has no direction, and dividing by its length would spread invalid numbers into
    // the vertices.
    if (length == 0.0f) {
        return CVector(0.0f, 0.0f, 0.0f);
    }
    return axis * (size / length);
}

}  // namespace

bool CVolFog::addToDisplayList(CDisplayList& list)
{
    if (!gRenderVolFog) {
        return false;
    }
    instance(list);
    CDisplayListNode* node = nullptr;
    const s32 visibility = list.checkBox(lBoundingBox, kNodeFlags);
    const int count = static_cast<int>(positions.size());
    // The block is sized from its own record; a fog too large for what is left of the arena is not
    // drawn this frame rather than stopping the game.
    const int bytes = static_cast<int>(sizeof(SVolFogRenderData)) +
                      count * static_cast<int>(sizeof(CVector) + sizeof(int) + sizeof(u32));
    if ((visibility & kMainSceneBit) != 0) {
        lastVisibleFrame = static_cast<s32>(gFrameNumber);
        if (bytes + 8 <= CDisplayList::kArenaBytes - list.getArenaUsed()) {
            SVolFogRenderData* const data = static_cast<SVolFogRenderData*>(list.allocUserData(bytes));
            node = list.addNodeNoTrivialReject(lBoundingBox, displayListCallback, visibility, 0, data);
            if (node != nullptr) {
                node->sortBias = kNodeSortBias;
                const bool materials = list.renderOptions.lightingMode == kMaterialRenderMode;
                // The node holds only a pointer to this block, so the fields can be filled in
                // after the node is added.
                data->fog = this;
                data->material = materials ? material : nullptr;
                data->texture = materials ? nullptr : &fogTex;
                data->pieceCount = count;
                data->pieceSize = pieceSize;
                data->positions = reinterpret_cast<CVector*>(data + 1);
                data->seeds = reinterpret_cast<int*>(data->positions + count);
                data->colors = reinterpret_cast<u32*>(data->seeds + count);
                for (int i = 0; i < count; ++i) {
                    data->positions[i] = positions[static_cast<size_t>(i)];
                    data->seeds[i] = seeds[static_cast<size_t>(i)];
                    data->colors[i] = puffColor(positions[static_cast<size_t>(i)]);
                }
            }
        }
    }
    // Reached whether or not a node was added; the only early return comes before instance is
    // called.
    --list.instanceDepth;
    return node != nullptr;
}

// Builds one quad around p from bits of its seed: bit 0 mirrors it along right, bit 1 along up,
// and the rest picks a texture rotation. Seed 5 mirrors along right only and takes 5 / 4 = 1 as
// its table index before the modulo. The seed never changes after setup, so a puff keeps its look
// from frame to frame.
void CVolFog::puffQuad(const CVector& p, int seed, const CVector& right, const CVector& up, u32 color,
                       SD3DLVertex* out)
{
    const float mx = (seed & 1) != 0 ? -1.0f : 1.0f;
    const float my = (seed & 2) != 0 ? -1.0f : 1.0f;
    const int k = (seed / 4) % kTableSize;
    const float c = cosTable[k];
    const float sn = sinTable[k];
    static const float kCorners[4][2] = {{1.0f, -1.0f}, {-1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}};
    for (int corner = 0; corner < 4; ++corner) {
        const float a = kCorners[corner][0];
        const float b = kCorners[corner][1];
        // The axes are added in both directions, so a pieceSize of 10 gives a quad 20 units wide.
        const CVector at = p + right * (a * mx) + up * (b * my);
        // The factor 0.707 puts the corners on a circle of radius 1 around the texture centre. At
        // each rotation the whole 0 to 1 texture square then fits inside the quad, while the
        // corners sample outside it.
        out[corner] = SD3DLVertex{at.x,
                                  at.y,
                                  at.z,
                                  0,
                                  color,
                                  0,
                                  0.5f + 0.707f * (a * c - b * sn),
                                  0.5f + 0.707f * (a * sn + b * c)};
    }
}

void CVolFog::displayListCallback(SDisplayListCallbackInfo* info)
{
    if (info->scene != nullptr && info->scene->mirror != nullptr) {
        return;
    }
    SVolFogRenderData* const data = static_cast<SVolFogRenderData*>(info->node->userData);
    const int n = data->pieceCount;
    if (n <= 0) {
        return;
    }
    const SViewFrame& view = *CMini3D::vptr;
    // The axes are rescaled to pieceSize, so puff size does not depend on any scale in the view
    // matrix.
    const CVector right = scaledAxis(view.rotation[0][0], view.rotation[1][0], view.rotation[2][0], data->pieceSize);
    const CVector up = scaledAxis(view.rotation[0][1], view.rotation[1][1], view.rotation[2][1], data->pieceSize);

    const int depthBytes = n * static_cast<int>(sizeof(float));
    float* const depth = static_cast<float*>(pushScratchMemory(depthBytes));
    for (int i = 0; i < n; ++i) {
        depth[i] = CMini3D::rotateZ(data->positions[i]);
    }
    // Far to near, so that the blended puffs lay over one another from the back.
    for (int i = 0; i < n - 1; ++i) {
        // Position, seed and colour must be swapped together with the depth, or a puff would take
        // on another's look. The cost grows with the square of the puff count.
        for (int j = i + 1; j < n; ++j) {
            if (depth[i] < depth[j]) {
                std::swap(depth[i], depth[j]);
                std::swap(data->positions[i], data->positions[j]);
                std::swap(data->seeds[i], data->seeds[j]);
                std::swap(data->colors[i], data->colors[j]);
            }
        }
    }
    // Must release the same byte count as was pushed; depth is not used after the sort.
    popScratchMemory(depthBytes);

    CSaveCullMode savedCull;
    CSaveFogEnable savedFog;
    CSaveBlendEnable savedBlend;
    CSaveDestBlend savedDestBlend;
    CSaveMultiTextureBlend savedMultiTexture;
    // Restored by hand on the last line, so a return added in between would leave the changed flag
    // behind.
    const s32 savedPolyFlag = CMini3D::polyFlag;
    if (data->material != nullptr) {
        data->material->select();
    } else {
        CMini3D::setDefaultMaterialStates();
        if (data->texture != nullptr) {
            CMini3D::texture(data->texture, static_cast<ETextureStage>(0));
        }
        CMini3D::setMultiTextureBlend(static_cast<EMultiTextureBlend>(0));
        CMini3D::setTextureTransform(nullptr, 0);
        CMini3D::setTextureClamp(3, static_cast<ETextureStage>(0));
        CMini3D::setAlphaRef(0);
    }
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(0);
    CMini3D::fogFlag = 0;
    CMini3D::setCullMode(2);
    CMini3D::polyFlag = 0x40;

    SD3DLVertex* const vertices = static_cast<SD3DLVertex*>(CMini3D::tempVertexBuffer);
    int pending = 0;
    for (int i = 0; i < n; ++i) {
        puffQuad(data->positions[i], data->seeds[i], right, up, data->colors[i], vertices + pending);
        pending += 4;
        // A full batch is sent and the buffer reused from its start. Batches go out in sorted
        // order, which keeps the far-to-near blending intact across them.
        if (pending == kBatchQuads * 4) {
            CMini3D::quadList(kSD3DLVertexDesc, vertices, pending);
            pending = 0;
        }
    }
    // Sends the last, partly filled batch; when the count is an exact multiple of kBatchQuads
    // nothing is left.
    if (pending > 0) {
        CMini3D::quadList(kSD3DLVertexDesc, vertices, pending);
    }
    CMini3D::polyFlag = savedPolyFlag;
}

void VolFogGlobals::initClass()
{
    // The values are attached to the enum by its name, so the string must be the same in each
    // call.
    TalvoVirtualMachine::exportEnum("EVolFogType");
    TalvoVirtualMachine::exportEnumValue("EVolFogType", "eVolFogBillboard", eVolFogBillboard);
    TalvoVirtualMachine::exportEnumValue("EVolFogType", "eVolFogPlanar", eVolFogPlanar);
    TalvoVirtualMachine::exportEnumValue("EVolFogType", "eVolFogTypeMax", eVolFogTypeMax);
}

/*
 * Draws a particle system's live particles as camera-, velocity- or frame-oriented quads, textured
 * directly or through a material. Caching resolves the texture or material and tells the system
 * which record attributes the quads need; each new particle may then get random mirror bits in its
 * flags. At render time the module optionally sorts the records by depth, packs the draw's inputs
 * into a callback info on the stack, and runs the texture or material callback, which saves the
 * render states, fills vertex batches and restores the states. The sorted order travels in the
 * drawOrder member, set only while render runs. The free functions at the end build and unpack
 * that callback info, handle draw states and load a renderer's look.
 */
#include "effects/vortexa_quad_renderer.h"

#include "effects/vortexa_effect.h"
#include "effects/vortexa_initial_modules.h"
#include "effects/vortexa_module_fields.h"
#include "effects/vortexa_over_life_modules.h"
#include "effects/vortexa_ref_frames.h"
#include "effects/vortexa_variables.h"
#include "foundation/math/bounding_box.h"
#include "foundation/math/byte_order.h"
#include "foundation/math/math_utils.h"
#include "foundation/memory/platform_heap.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/vertex_desc.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr u32 bit(EParticleAttrib attrib)
{
    return 1u << attrib;
}

// Bits of the particle's Flags word: processNew sets them once at birth and flips reads them at
// each draw, so a quad keeps its mirroring for life.
constexpr u32 kFlipU = 0x1;
constexpr u32 kFlipV = 0x2;
constexpr u32 kOpaqueWhite = 0xFFFFFFFFu;

// Null means the record layout has no such attribute. Callers that dereference the result at once
// do so only for the position, which cache asks for.
template <typename T>
const T* find(const CParticleSystem* system, char* record, EParticleAttrib attrib)
{
    const int offset = system->getOffset(attrib);
    return offset != -1 ? reinterpret_cast<const T*>(record + offset) : nullptr;
}

// What a drawn corner needs: its offset from the centre (as signs of the two half extents), its
// texture corner, and the fixed normal, tangent and binormal of rounded quads in the quad's own axes.
struct SCorner {
    float signX;
    float signY;
    // Whether this corner takes the high end of the texture range; a flip inverts the choice for
    // the four corners together.
    bool maxU;
    bool maxV;
    float normal[3];
    float tangent[3];
    float binormal[3];
};

// C + B, C - A, C - B, C + A with A = sx X + sy Y and B = -sx X + sy Y.
const SCorner kCorners[4] = {
    {-1.0f, 1.0f, true, false, {-0.577f, 0.577f, -0.577f}, {0.51555f, 0.68783f, -0.40657f}, {0.58879f, 0.14809f, 0.79419f}},
    {-1.0f, -1.0f, true, true, {-0.577f, -0.577f, -0.577f}, {-0.60653f, 0.42072f, 0.82882f}, {0.59983f, -0.24015f, 0.61663f}},
    {1.0f, -1.0f, false, true, {0.577f, -0.577f, -0.577f}, {0.03709f, 0.82435f, 0.72184f}, {0.89594f, 0.22004f, -0.44486f}},
    {1.0f, 1.0f, false, false, {0.577f, 0.577f, -0.577f}, {0.91235f, -0.05892f, -0.53614f}, {0.89885f, 0.22546f, -0.44065f}},
};

CVector fromArray(const float (&v)[3])
{
    return CVector(v[0], v[1], v[2]);
}

// The frame a module's frame is built on, for telling what its quads face.
const CVortexaRefFrame* firstReferredFrame(const CVortexaRefFrame* frame)
{
    // Looks through one level only: a child frame answers its position frame and an orient frame
    // its parent, even if that one is itself a child or orient frame. Either may be null.
    if (frame == nullptr) {
        return nullptr;
    }
    if (frame->getFrameType() == eVxaRefFrame_Child) {
        return static_cast<const CVxaChildFrame*>(frame)->positionFrame;
    }
    if (frame->getFrameType() == eVxaRefFrame_Orient) {
        return static_cast<const CVxaOrientFrame*>(frame)->parentFrame;
    }
    return frame;
}

// Chances of exactly 0 and 100 are settled without the flags, because cache asks for the Flags
// attribute only for other values. At 30, say, the answer is the bit drawn when the particle was
// born.
bool flips(float chance, u32 flags, u32 bitMask)
{
    if (chance == 0.0f) {
        return false;
    }
    if (chance == 100.0f) {
        return true;
    }
    return (flags & bitMask) != 0;
}

// With the fast inverse square root, as every axis of a particle's quad is.
CVector normalised(const CVector& v)
{
    const float lengthSq = v.lengthSq();
    // A zero vector comes back unchanged, since it has no inverse length to scale by.
    return lengthSq > 0.0f ? v * fisqrt(lengthSq) : v;
}

// The life fraction the pivot offset is read at.
float lifeFraction(const CParticleSystem* system, char* record)
{
    const float* const age = find<float>(system, record, eParticleAttrib_Age);
    const float* const lifetime = find<float>(system, record, eParticleAttrib_Lifetime);
    // Without an age or a lifetime, or with a lifetime of 0, the particle counts as just born,
    // which also avoids dividing by zero.
    if (age == nullptr || lifetime == nullptr || *lifetime == 0.0f) {
        return 0.0f;
    }
    return *age / *lifetime;
}

// The current size wins over the initial one, so modules that change size over life take effect.
// Null when the record has neither; each caller picks its own fallback.
const CVector* sizeOf(const CParticleSystem* system, char* record)
{
    const CVector* const current = find<CVector>(system, record, eParticleAttrib_CurrentSize);
    return current != nullptr ? current : find<CVector>(system, record, eParticleAttrib_InitialSize);
}

}  // namespace

// With no frame to refer to, the kind is World, which particleRotation handles by using the module
// frame's rotation.
int particleFaceKind(const CVortexaRefFrame* moduleFrame)
{
    const CVortexaRefFrame* const faces = firstReferredFrame(moduleFrame);
    return faces != nullptr ? faces->getFrameType() : eVxaRefFrame_World;
}

// Combines the particle's own orientation, or identity when it has none, with a base rotation
// chosen by faceKind: looking along the velocity, looking from the eye to the particle, or the
// module frame's rotation. When a look direction is too short to trust, the particle's own
// orientation stands alone and the frame rotation is not used instead.
CMatrix particleRotation(const CParticleSystem* system, char* record, int faceKind, const CXForm& systemToWorld,
                         const CMatrix& frameRotation, const CVector& eye, const CVector& world)
{
    const CEulerAngles* const angles = find<CEulerAngles>(system, record, eParticleAttrib_Orientation);
    CMatrix own = kMatrixIdentity;
    if (angles != nullptr) {
        own.genMatrix(*angles);
    }
    CMatrix rotation = own;
    if (faceKind == eVxaRefFrame_Velocity) {
        const CVector* const velocity = find<CVector>(system, record, eParticleAttrib_Velocity);
        // Velocities are stored in the system's frame, so the direction is turned into world space
        // first. A missing velocity becomes zero and fails the length test below.
        const CVector v = velocity != nullptr ? systemToWorld.rotate(*velocity) : kZeroVector;
        const float lengthSq = v.lengthSq();
        // A squared length of 0.0001 is a length of 0.01: a particle slower than that has no
        // dependable heading.
        if (lengthSq >= 0.0001f) {
            CMatrix look;
            look.setupToLookInDirection(v * fisqrt(lengthSq));
            matrixConcatonate(&rotation, look, own);
        }
    } else if (faceKind == eVxaRefFrame_FaceCamera) {
        CVector d = world - eye;
        if (d.lengthSq() >= 0.0001f) {
            d.approxNormalize();
            CMatrix look;
            look.setupToLookInDirection(d);
            matrixConcatonate(&rotation, look, own);
        }
    } else {
        matrixConcatonate(&rotation, frameRotation, own);
    }
    return rotation;
}

CQuadRendererModule::CQuadRendererModule()
    : alignmentMode(eAlignment_None),
      alignmentAxis(0),
      blendMode(0),
      sortMode(eSort_None),
      depthWrite(false),
      depthTest(true),
      useMaterial(false),
      material(nullptr),
      materialName("fx_default"),
      roundedNormals(false),
      flipUChance(0.0f),
      flipVChance(0.0f),
      pivotOffset(kVortexaConstantZeroVector),
      allScenes(0),
      animatedTexture(nullptr),
      drawOrder(nullptr)
{
    // Starts with the white texture, so the module has a texture before a record is loaded.
    CMini3D::getWhiteTexture(&texture);
    moduleFlags |= kVortexaModuleFlag_Draws;
}

CQuadRendererModule::~CQuadRendererModule()
{
    releaseMaterial();
}

// Gives back the cached material's reference. Clearing the pointer keeps a later call, from cache
// or the destructor, from giving the same reference back twice.
void CQuadRendererModule::releaseMaterial()
{
    CMaterialCache::removeReference(material);
    material = nullptr;
}

// Reads the fields in the order the record stores them and stops at the first that fails. Adding,
// dropping or moving a read shifts every later field, so this order must match the data.
bool CQuadRendererModule::loadBinary(CInStream& in, String& error)
{
    static const char* const kKind = "CQuadRendererModule";
    if (!CVortexaModule::loadBinary(in, error)) {
        return false;
    }
    if (!readIntField(in, &alignmentMode, kKind, error) || !readIntField(in, &alignmentAxis, kKind, error) ||
        !readIntField(in, &blendMode, kKind, error) || !readIntField(in, &sortMode, kKind, error) ||
        !readTruthField(in, &depthWrite, kKind, error) || !readTruthField(in, &depthTest, kKind, error)) {
        return false;
    }
    if (!readTextureNameField(in, texture, kKind, error)) {
        return false;
    }
    if (!readTruthField(in, &useMaterial, kKind, error)) {
        return false;
    }
    if (!materialName.readBinary(in, -4)) {
        error = "Corrupt CQuadRendererModule record";
        return false;
    }
    // The two plain float reads take no error string, so the message is set here; it also replaces
    // what the truth field's read may have reported.
    if (!readTruthField(in, &roundedNormals, kKind, error) || !readBinary(in, &flipUChance) ||
        !readBinary(in, &flipVChance)) {
        error = "Corrupt CQuadRendererModule record";
        return false;
    }
    return readVectorField(*this, in, &pivotOffset, kKind, error) && readIntField(in, &allScenes, kKind, error);
}

void CQuadRendererModule::cache()
{
    CParticleSystemModule::cache();
    // The old reference goes first because cacheParticleLook overwrites the pointer when it loads
    // a material and leaves it alone when there is no name to load. Caching again therefore
    // neither leaks a reference nor keeps a stale material.
    releaseMaterial();
    cacheParticleLook(useMaterial, materialName, texture, material);
    animatedTexture = findAnimatedTextureSibling(parent);
    // Only a chance other than 0 and 100 needs a per-particle result. Otherwise the records save
    // the Flags word and the system has no new-particle hook to call here.
    const bool drawsFlips = (flipUChance != 0.0f && flipUChance != 100.0f) ||
                            (flipVChance != 0.0f && flipVChance != 100.0f);
    // The system lays out its records from these masks after caching its children, so they must be
    // final when this returns. Velocity, orientation, colours, current size and animation frame
    // are not requested: drawing uses them when another module has brought them into the record.
    attribMask = bit(eParticleAttrib_Position) | bit(eParticleAttrib_InitialSize) | bit(eParticleAttrib_Age) |
                 bit(eParticleAttrib_Lifetime);
    stageFlags = 0;
    if (drawsFlips) {
        attribMask |= bit(eParticleAttrib_Flags);
        stageFlags = kParticleStage_New;
    }
}

// Falls back to the shared zero constant and not to null, because drawing and bounds compare
// against that very pointer to tell whether there is a pivot offset.
void CQuadRendererModule::removeVariablePointer(CVortexaVariable* v)
{
    if (pivotOffset == v) {
        pivotOffset = kVortexaConstantZeroVector;
    }
}

void CQuadRendererModule::processNew(CEffectInstance* /*instance*/, SParticleSystemInstance* /*block*/, float /*dt*/,
                                     char* record)
{
    const int offset = getParticleSystem()->getOffset(eParticleAttrib_Flags);
    if (offset == -1) {
        return;
    }
    u32& flags = *reinterpret_cast<u32*>(record + offset);
    const float chances[2] = {flipUChance, flipVChance};
    const u32 bits[2] = {kFlipU, kFlipV};
    for (int axis = 0; axis < 2; ++axis) {
        const float chance = chances[axis];
        // The tests short-circuit, so chances at or below 0 and at or above 100 draw nothing from
        // the random generator. Reordering them would change the sequence later users of the
        // generator see.
        if (chance > 0.0f && (chance >= 100.0f || randomUnit() * 100.0f < chance)) {
            flags |= bits[axis];
        }
    }
}

// allScenes drops the 0x40 bit; the same setting lets passes accept scene kinds other than 0 and
// 3.
int CQuadRendererModule::getDisplayListFlags()
{
    return allScenes != 0 ? 0x2 : 0x42;
}

// Answers a point at the instance when it has no block, an empty box when no particle lives, and
// otherwise a fixed reach of 30 units each way around the instance. Only systems placed from a
// screen frame go on to measure their particles.
void CQuadRendererModule::calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance)
{
    CParticleSystem* const system = getParticleSystem();
    SParticleSystemInstance* const block = system != nullptr ? system->getBlock(instance) : nullptr;
    if (block == nullptr) {
        box = CBoundingBox3D(instance->position, instance->position);
        return;
    }
    if (block->count == 0) {
        box.setEmpty();
        return;
    }
    const CVector reach(30.0f, 30.0f, 30.0f);
    box = CBoundingBox3D(instance->position - reach, instance->position + reach);
    // Only particles of a system placed from a screen frame get a box of their own.
    const CVortexaRefFrame* const systemFrame = system->frame;
    if (systemFrame == nullptr || systemFrame->getFrameType() != eVxaRefFrame_Child) {
        return;
    }
    const CVortexaRefFrame* const positionFrame = static_cast<const CVxaChildFrame*>(systemFrame)->positionFrame;
    if (positionFrame == nullptr || positionFrame->getFrameType() != eVxaRefFrame_Screen) {
        return;
    }
    const CXForm& toWorld = moduleFrameInstance(instance, system).localToWorld;
    const bool pivoted = pivotOffset != kVortexaConstantZeroVector;
    CBoundingBox3D tight;
    tight.setEmpty();
    for (int i = 0; i < block->count; ++i) {
        char* const record = block->records() + i * system->getRecordSize();
        const CVector p = *find<CVector>(system, record, eParticleAttrib_Position) * toWorld;
        const CVector* const size = sizeOf(system, record);
        const CVector s = size != nullptr ? *size : kZeroVector;
        // Sizes are half extents, so a corner lies sqrt(x² + y²) from the centre, and the plain
        // sum covers that at any rotation without a square root: a size of 3 by 4 has corners at 5
        // and gets a radius of 7.
        float r = std::fabs(s.x) + std::fabs(s.y);
        if (pivoted) {
            const CVector o = pivotOffset->get(lifeFraction(system, record), instance);
            // The pivot moves the centre by at most this much along the quad's axes, so adding the
            // terms keeps the radius large enough whichever way the quad is turned.
            r += std::fabs(o.x * s.x) + std::fabs(o.y * s.y) + std::fabs(o.z * s.z);
        }
        tight.add(p, r);
    }
    // A box left inside out, or wider than 1,000,000 along x, gives no useful bounds and is
    // replaced by a point at the origin.
    const bool inverted = tight.min.x > tight.max.x || tight.min.y > tight.max.y || tight.min.z > tight.max.z;
    if (inverted || tight.max.x - tight.min.x > 1000000.0f) {
        box = CBoundingBox3D(kZeroVector, kZeroVector);
        return;
    }
    box = tight;
}

// Scene kinds 0 and 3 are drawn for every look. Any other kind needs allScenes and a loaded
// material without the unlit flag, so plain textured quads are skipped there.
bool CQuadRendererModule::passes(int sceneKind) const
{
    if (sceneKind == 0 || sceneKind == 3) {
        return true;
    }
    return allScenes != 0 && useMaterial && material != nullptr &&
           (material->flags & CMaterialGen2::kFlagUnlit) == 0;
}

// Draws at once, within this call: the node, callback info and render data live on this stack
// frame, and the callbacks finish before it returns. A null info counts as scene kind 0.
void CQuadRendererModule::render(SDisplayListCallbackInfo* info, CEffectInstance* instance)
{
    const int sceneKind = info != nullptr ? info->renderPass : 0;
    if (!passes(sceneKind)) {
        return;
    }
    CParticleSystem* const system = getParticleSystem();
    SParticleSystemInstance* const block = system != nullptr ? system->getBlock(instance) : nullptr;
    if (block == nullptr || block->count == 0) {
        return;
    }
    // The depth sort is spent only on scene kinds 0 and 3 and never on blend modes 1 and 5. A null
    // order, whether unsorted or out of memory, makes drawQuads walk the block in storage order.
    char** const order = sortMode != eSort_None && (sceneKind == 0 || sceneKind == 3) && blendMode != 1 &&
                                 blendMode != 5
                             ? sortParticleList(instance, block)
                             : nullptr;
    // drawQuads reads the order from this member, not from the render data, so it must be set
    // before the callbacks run and cleared before the buffer is freed below.
    drawOrder = order;
    SParticleRenderData data = {instance, system, block, this, &moduleFrameInstance(instance, this),
                                &moduleFrameInstance(instance, system)};
    CDisplayListNode node{};
    SDisplayListCallbackInfo local{};
    buildParticleCallbackInfo(info, data, node, local);
    // Cross-fading draws the particles twice: pass 1 shows each one's present frame and pass 2 the
    // next, with the alpha shared between them.
    const bool crossFade = animatedTexture != nullptr && animatedTexture->crossFade;
    if (useMaterial) {
        if (material != nullptr) {
            quadRendererRenderCallback_material(&local, 1);
            if (crossFade) {
                quadRendererRenderCallback_material(&local, 2);
            }
        }
    } else if (texture.name[0] != '\0') {
        quadRendererRenderCallback_texture(&local, 1);
        if (crossFade) {
            quadRendererRenderCallback_texture(&local, 2);
        }
    }
    drawOrder = nullptr;
    dlmalloc_free(order);
}

// Works from the info alone, taking the module and its data from the node's user data. The default
// material states go in before the texture and its blend, and the caller's saved states come back
// after the quads are submitted.
void CQuadRendererModule::quadRendererRenderCallback_texture(SDisplayListCallbackInfo* info, int pass)
{
    const SParticleRenderData& data = particleRenderDataOf(info);
    CQuadRendererModule& module = *static_cast<CQuadRendererModule*>(data.module);
    SParticleDrawStates saved;
    saved.save();
    CMini3D::setDefaultMaterialStates();
    CMini3D::texture(&module.texture, 0);
    CMini3D::setMultiTextureBlend(kParticleTextureBlend);
    module.drawQuads(data, false, info->renderPass, pass);
    saved.restore();
}

void CQuadRendererModule::quadRendererRenderCallback_material(SDisplayListCallbackInfo* info, int pass)
{
    const SParticleRenderData& data = particleRenderDataOf(info);
    CQuadRendererModule& module = *static_cast<CQuadRendererModule*>(data.module);
    SParticleDrawStates saved;
    saved.save();
    // Selected without a null test: render calls this path only once the material has loaded.
    module.material->select();
    module.drawQuads(data, true, info->renderPass, pass);
    saved.restore();
}

// Larger depths come first: comparing 2 with 5 answers 1, which puts 5 ahead. A depth that is not
// a number fails both tests and compares equal.
int CQuadRendererModule::particleZBackToFrontCmpFunc(const void* a, const void* b)
{
    const float da = static_cast<const SDepthEntry*>(a)->depth;
    const float db = static_cast<const SDepthEntry*>(b)->depth;
    return da < db ? 1 : (da > db ? -1 : 0);
}

int CQuadRendererModule::particleZFrontToBackCmpFunc(const void* a, const void* b)
{
    const float da = static_cast<const SDepthEntry*>(a)->depth;
    const float db = static_cast<const SDepthEntry*>(b)->depth;
    return da > db ? 1 : (da < db ? -1 : 0);
}

namespace {

// A depth as a word whose unsigned order is the order the sort mode asks (far first, or near first).
// The two zeros are one depth, as the comparators see them.
u32 depthKey(float depth, bool farFirst)
{
    // Adding positive zero turns negative zero into positive zero and leaves other numbers as they
    // are.
    depth += 0.0f;
    u32 bits = 0;
    std::memcpy(&bits, &depth, sizeof(bits));
    // Setting the sign bit lifts positive floats above the negatives, and inverting negatives
    // reverses their order, which runs backwards as raw bits. So -1 becomes 0x407FFFFF, 1 becomes
    // 0xBF800000 and 2 becomes 0xC0000000. With far first the whole word is inverted, giving 2 the
    // key 0x3FFFFFFF, below the 0x407FFFFF of 1.
    bits = (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
    return farFirst ? ~bits : bits;
}

// Orders n places by their keys, lowest first, equal keys in the order they came: a byte of the key
// at a time from the lowest, each a stable counting pass, skipping a byte every key shares. keys and
// places are read and left in the first half of their buffers; the second halves are scratch.
void radixSort(u32* keys, int* places, int n)
{
    u32* fromKeys = keys;
    int* fromPlaces = places;
    u32* toKeys = keys + n;
    int* toPlaces = places + n;
    for (int shift = 0; shift < 32; shift += 8) {
        int counts[256] = {};
        for (int i = 0; i < n; ++i) {
            ++counts[(fromKeys[i] >> shift) & 0xFF];
        }
        // If the first key's byte value accounts for n keys, this pass would move nothing;
        // skipping it also skips the swap. Reading the first key requires n to be at least 1.
        if (counts[(fromKeys[0] >> shift) & 0xFF] == n) {
            continue;
        }
        // Turns the counts into the first output slot of each byte value: counts of 2, 0 and 3
        // become starts of 0, 2 and 2.
        int start = 0;
        for (int& count : counts) {
            const int next = start + count;
            count = start;
            start = next;
        }
        // Going front to back and handing out rising slots keeps equal bytes in their earlier
        // order, which the later passes rely on.
        for (int i = 0; i < n; ++i) {
            const int to = counts[(fromKeys[i] >> shift) & 0xFF]++;
            toKeys[to] = fromKeys[i];
            toPlaces[to] = fromPlaces[i];
        }
        std::swap(fromKeys, toKeys);
        std::swap(fromPlaces, toPlaces);
    }
    // After an odd number of passes that moved data, the result sits in the scratch half. Only the
    // places are copied back, as the caller reads nothing but those afterwards.
    if (fromPlaces != places) {
        std::memcpy(places, fromPlaces, sizeof(int) * static_cast<size_t>(n));
    }
}

}  // namespace

// Answers the record pointers in drawing order, in a buffer the caller must free. Null means draw
// in block order, either because fewer than two particles leave nothing to sort or because memory
// ran out. The pointers go straight into the block, so they hold only until particles are added,
// removed or moved.
char** CQuadRendererModule::sortParticleList(CEffectInstance* instance, SParticleSystemInstance* block)
{
    const int count = block->count;
    if (count < 2) {
        return nullptr;
    }
    CParticleSystem* const system = getParticleSystem();
    const int stride = system->getRecordSize();
    const size_t n = static_cast<size_t>(count);
    // Two buffers of the general heap: the depths, with room behind them for the radix sort's keys and
    // places, and the records in their sorted order, which the caller keeps.
    const size_t entryBytes = sizeof(SDepthEntry) * n;
    // Keys and places each need n entries plus n of scratch, which at four bytes apiece is 16
    // bytes a particle, or 1600 for 100 particles.
    const size_t radixBytes = (sizeof(u32) + sizeof(int)) * 2 * n;
    SDepthEntry* const entries = static_cast<SDepthEntry*>(dlmalloc_malloc(entryBytes + radixBytes));
    char** const sorted = static_cast<char**>(dlmalloc_malloc(sizeof(char*) * n));
    if (entries == nullptr || sorted == nullptr) {
        // Without room to sort, the particles draw in the order they are in.
        dlmalloc_free(entries);
        dlmalloc_free(sorted);
        return nullptr;
    }
    // Depth at the point the quad is drawn: stored positions are in the system's frame.
    const CXForm& toWorld = moduleFrameInstance(instance, system).localToWorld;
    const int position = system->getOffset(eParticleAttrib_Position);
    bool ordered = true;
    for (int i = 0; i < count; ++i) {
        char* const record = block->records() + i * stride;
        entries[i].record = record;
        entries[i].depth = CMini3D::rotateZ(*reinterpret_cast<const CVector*>(record + position) * toWorld);
        // A value that is not a number differs from itself, so a single such depth clears the flag
        // and sends the whole list to the comparator sort.
        ordered = ordered && entries[i].depth == entries[i].depth;
    }
    // The comparators' sort is a stable one, which the radix sort is as well, so both give one order,
    // but for depths that are not numbers, which the comparators take as equal to every depth.
    if (ordered) {
        u32* const keys = reinterpret_cast<u32*>(reinterpret_cast<char*>(entries) + entryBytes);
        int* const places = reinterpret_cast<int*>(keys + 2 * n);
        const bool farFirst = sortMode == eSort_BackToFront;
        for (int i = 0; i < count; ++i) {
            keys[i] = depthKey(entries[i].depth, farFirst);
            places[i] = i;
        }
        radixSort(keys, places, count);
        for (int i = 0; i < count; ++i) {
            sorted[i] = entries[places[i]].record;
        }
    } else {
        std::qsort(entries, n, sizeof(SDepthEntry),
                   sortMode == eSort_BackToFront ? particleZBackToFrontCmpFunc : particleZFrontToBackCmpFunc);
        for (int i = 0; i < count; ++i) {
            sorted[i] = entries[i].record;
        }
    }
    dlmalloc_free(entries);
    return sorted;
}

// Builds four vertices per particle in the shared temporary buffer and submits them in batches.
// materialPath picks the vertex format and batch limit, and pass picks the frame and alpha share
// when the texture cross-fades. Render states must already be saved, since this changes them.
void CQuadRendererModule::drawQuads(const SParticleRenderData& data, bool materialPath, int sceneKind, int pass)
{
    CEffectInstance* const instance = data.instance;
    CParticleSystem* const system = data.system;
    SParticleSystemInstance* const block = data.block;
    const int faceKind = particleFaceKind(frame);
    const CXForm& systemToWorld = data.systemFrame->localToWorld;
    const CMatrix frameRotation = rotationMatrixOf(data.moduleFrame->localToWorld);
    const CVector eye = CMini3D::getViewPosition();
    // On the material path outside scene kinds 0 and 3 the destination blend is left as it stands
    // instead of being set from blendMode.
    applyParticleDrawStates((depthWrite ? 0x80 : 0) | (depthTest ? 0x40 : 0), blendMode,
                            !materialPath || sceneKind == 0 || sceneKind == 3);

    const int batchLimit = materialPath ? kMaterialBatchVertices : kTextureBatchVertices;
    const CVertexDesc* const desc = materialPath ? kSVertexBasisDesc : kSD3DLVertexDesc;
    // Two views of one buffer; a call writes through only the one that matches desc.
    SD3DLVertex* const plain = static_cast<SD3DLVertex*>(CMini3D::tempVertexBuffer);
    SVertexBasis* const basis = static_cast<SVertexBasis*>(CMini3D::tempVertexBuffer);
    const bool pivoted = pivotOffset != kVortexaConstantZeroVector;
    CVector alignAxis = kZeroVector;
    // Axis choice 1 is absent here because its axis, from the eye to the particle, differs per
    // particle and is worked out in the loop.
    if (alignmentAxis == 0) {
        alignAxis = gVxaScreenFrameInstance.localToWorld.getRow(2);
    } else if (alignmentAxis == 2) {
        alignAxis = gVxaScreenFrameInstance2.localToWorld.getRow(2);
    }
    int vertices = 0;
    const int stride = system->getRecordSize();
    // Quads that take the frame's rotation and have no orientation of their own all turn alike.
    const bool turnedAlike = faceKind != eVxaRefFrame_Velocity && faceKind != eVxaRefFrame_FaceCamera &&
                             !system->hasAttrib(eParticleAttrib_Orientation);
    CMatrix alike = kMatrixIdentity;
    // The same product particleRotation would give for identity orientation, worked out once for
    // the whole block.
    if (turnedAlike) {
        matrixConcatonate(&alike, frameRotation, kMatrixIdentity);
    }
    for (int i = 0; i < block->count; ++i) {
        char* const record = drawOrder != nullptr ? drawOrder[i] : block->records() + i * stride;
        const CVector world = *find<CVector>(system, record, eParticleAttrib_Position) * systemToWorld;
        CMatrix rotation =
            turnedAlike ? alike : particleRotation(system, record, faceKind, systemToWorld, frameRotation, eye, world);

        // Keeps one of the quad's axes and swings the other square to it and to the alignment
        // axis, so the quad turns towards that axis about the kept one. In both modes the third
        // column is rebuilt from the new pair and points against the alignment axis.
        if (alignmentMode == eAlignment_KeepX || alignmentMode == eAlignment_KeepY) {
            const CVector axis = alignmentAxis == 1 ? world - eye : alignAxis;
            if (alignmentMode == eAlignment_KeepX) {
                const CVector x = rotation.getColumn(0);
                const CVector y = normalised(x.crossProduct(axis));
                rotation.setColumn(1, y);
                rotation.setColumn(2, x.crossProduct(y));
            } else {
                const CVector y = rotation.getColumn(1);
                const CVector x = normalised(axis.crossProduct(y));
                rotation.setColumn(0, x);
                rotation.setColumn(2, x.crossProduct(y));
            }
        }

        const CVector* const sizePtr = sizeOf(system, record);
        // With no size in the record the half extents are 1, a quad two units across.
        const CVector size = sizePtr != nullptr ? *sizePtr : CVector(1.0f, 1.0f, 1.0f);
        CVector centre = world;
        if (pivoted) {
            const CVector o = pivotOffset->get(lifeFraction(system, record), instance);
            // The offset is in half extents along the quad's own axes, and subtracting it puts
            // that point of the quad on the particle. An offset of (0, 1, 0) with a size y of 3
            // moves the centre 3 down the quad's y axis, leaving the middle of its upper edge at
            // the particle.
            centre -= rotation.transform(CVector(o.x * size.x, o.y * size.y, o.z * size.z));
        }

        const u32* const currentColor = find<u32>(system, record, eParticleAttrib_CurrentColor);
        const u32* const color = find<u32>(system, record, eParticleAttrib_Color);
        // A colour changed over life wins over the one given at birth, and opaque white stands in
        // when the record has neither.
        u32 argb = currentColor != nullptr ? *currentColor : (color != nullptr ? *color : kOpaqueWhite);
        float uMin = 0.0f;
        float uMax = 1.0f;
        const float* const animationFrame =
            animatedTexture != nullptr ? find<float>(system, record, eParticleAttrib_CurrentAnimationFrame) : nullptr;
        if (animationFrame != nullptr) {
            const int n = animatedTexture->frameCount;
            int shown = static_cast<int>(*animationFrame);
            if (animatedTexture->crossFade) {
                const float fraction = *animationFrame - static_cast<float>(shown);
                // At frame 2.25 with alpha 200, pass 1 draws frame 2 with a share of 0.75, alpha
                // 150, and pass 2 draws frame 3 with 0.25, alpha 50. The last frame fades into
                // frame 0.
                const float share = pass == 1 ? 1.0f - fraction : fraction;
                if (pass == 2) {
                    shown = shown == n - 1 ? 0 : shown + 1;
                }
                // A frame below 0 (a looping strip run backwards) would take a share outside 0-1.
                const float scaled = static_cast<float>(argb >> 24) * share;
                const u32 alpha = scaled > 0.0f ? (scaled < 255.0f ? static_cast<u32>(scaled) : 255u) : 0u;
                argb = (argb & 0x00FFFFFFu) | (alpha << 24);
            }
            // The frames lie side by side along u: frame 1 of 4 covers 0.25 to 0.5. A flip later
            // swaps these two ends, so the mirrored quad stays within its own frame.
            uMin = static_cast<float>(shown) / static_cast<float>(n);
            uMax = static_cast<float>(shown + 1) / static_cast<float>(n);
        }
        const u32* const flagsPtr = find<u32>(system, record, eParticleAttrib_Flags);
        const u32 flags = flagsPtr != nullptr ? *flagsPtr : 0;
        const bool swapU = flips(flipUChance, flags, kFlipU);
        const bool swapV = flips(flipVChance, flags, kFlipV);

        const CVector axisX = rotation.getColumn(0);
        const CVector axisY = rotation.getColumn(1);
        const CVector axisZ = rotation.getColumn(2);
        for (const SCorner& corner : kCorners) {
            const CVector p = centre + axisX * (corner.signX * size.x) + axisY * (corner.signY * size.y);
            // Comparing the corner's side with the flip acts as an exclusive or: a flip trades the
            // low and high ends at each corner.
            const float u = corner.maxU != swapU ? uMax : uMin;
            const float v = corner.maxV != swapV ? 1.0f : 0.0f;
            if (materialPath) {
                SVertexBasis& out = basis[vertices];
                // Flat quads share one basis taken from the rotation, whereas rounded ones turn
                // each corner's fixed vectors, so lighting varies across the quad.
                CVector normal = axisZ * -1.0f;
                CVector tangent = axisX;
                CVector binormal = axisY * -1.0f;
                if (roundedNormals) {
                    normal = rotation.transform(fromArray(corner.normal));
                    tangent = rotation.transform(fromArray(corner.tangent));
                    binormal = rotation.transform(fromArray(corner.binormal));
                }
                out.x = p.x;
                out.y = p.y;
                out.z = p.z;
                out.nx = normal.x;
                out.ny = normal.y;
                out.nz = normal.z;
                out.u = u;
                out.v = v;
                out.tangent[0] = tangent.x;
                out.tangent[1] = tangent.y;
                out.tangent[2] = tangent.z;
                out.binormal[0] = binormal.x;
                out.binormal[1] = binormal.y;
                out.binormal[2] = binormal.z;
                // Read as a second set of coordinates; zeros keep every frame's vertices the same.
                out.u2 = 0.0f;
                out.v2 = 0.0f;
                out.color = argb;
            } else {
                plain[vertices] = SD3DLVertex{p.x, p.y, p.z, 0, argb, 0, u, v};
            }
            ++vertices;
        }
        // Tested only after a whole quad, so no quad is split between batches. The buffer must
        // hold the limit rounded up to a multiple of four vertices.
        if (vertices >= batchLimit) {
            CMini3D::quadList(desc, CMini3D::tempVertexBuffer, vertices);
            vertices = 0;
        }
    }
    // Submits the last, partly filled batch; without it, the particles left after the final full
    // batch would not appear.
    if (vertices > 0) {
        CMini3D::quadList(desc, CMini3D::tempVertexBuffer, vertices);
    }
}

// Fills out with defaults, or with a copy of info when there is one, and hangs data on a private
// copy of the node, so the caller's own node keeps its user data. out then points at node and node
// at data: both must outlive its use.
void buildParticleCallbackInfo(const SDisplayListCallbackInfo* info, SParticleRenderData& data,
                               CDisplayListNode& node, SDisplayListCallbackInfo& out)
{
    SRenderOptions defaults;
    defaults.setDefaults();
    out.reset();
    out.setRenderOptions(defaults);
    out.node = nullptr;
    out.displayList = nullptr;
    out.scene = nullptr;
    out.clipVolume = nullptr;
    out.treeDrawMode = 0;
    out.treeColorMode = 0;
    if (info != nullptr) {
        out = *info;
        if (info->node != nullptr) {
            node = *info->node;
        }
    }
    node.userData = &data;
    out.node = &node;
}

// Valid only for an info whose node carries particle render data, as buildParticleCallbackInfo
// sets up; the cast checks nothing.
const SParticleRenderData& particleRenderDataOf(const SDisplayListCallbackInfo* info)
{
    return *static_cast<const SParticleRenderData*>(info->node->userData);
}

void SParticleDrawStates::save()
{
    fog = CMini3D::fogFlag;
    destBlend = CMini3D::destBlendFlag;
    polyFlag = CMini3D::polyFlag;
    cull = CMini3D::cullMode;
    multiTexture = CMini3D::mtb;
}

// Puts back the five states in the reverse of the order save read them, so it must follow a save
// on the same object.
void SParticleDrawStates::restore() const
{
    CMini3D::setMultiTextureBlend(multiTexture);
    CMini3D::setCullMode(cull);
    CMini3D::polyFlag = polyFlag;
    CMini3D::setDestBlend(destBlend);
    CMini3D::fogFlag = fog;
}

// Fog is switched off for any blend mode but 0, even when setBlend is false and the blend itself
// stays untouched. Callers bracket this with a save and restore to keep the change from spreading.
void applyParticleDrawStates(s32 polyFlag, s32 blendMode, bool setBlend)
{
    CMini3D::setCullMode(2);
    CMini3D::polyFlag = polyFlag;
    if (setBlend) {
        CMini3D::setDestBlend(blendMode);
    }
    if (blendMode != 0) {
        CMini3D::fogFlag = 0;
    }
}

// Null means there is nothing to load: an empty name, or a material name containing a dot.
// isMaterial is set either way, and the answer points into the argument's own storage, so it lasts
// no longer than that.
const char* particleLookName(bool useMaterial, const DynamicString& materialName, const textureStruct& texture,
                             bool& isMaterial)
{
    isMaterial = useMaterial;
    if (useMaterial) {
        return !materialName.isEmpty() && std::strchr(materialName, '.') == nullptr ? static_cast<const char*>(materialName)
                                                                                    : nullptr;
    }
    return texture.name[0] != '\0' ? texture.name : nullptr;
}

// Loads whichever look is in use. material is written only when a material name is usable, and
// then takes the load's result, null included, so a caller must release any earlier material
// beforehand.
void cacheParticleLook(bool useMaterial, const DynamicString& materialName, textureStruct& texture,
                       CMaterial*& material)
{
    bool isMaterial = false;
    const char* const name = particleLookName(useMaterial, materialName, texture, isMaterial);
    if (name == nullptr) {
        return;
    }
    if (isMaterial) {
        char error[1024] = {};
        material = CMaterialCache::loadByName(name, 32, error);
        if (material != nullptr) {
            material->cacheUngracefully();
        }
    } else {
        CMini3D::cacheTextureUngracefully(&texture);
    }
}

// The first animated texture among the system's children wins, and a null system answers null. The
// module found stays the system's; the renderer merely points at it and looks it up again whenever
// it is cached.
const CAnimatedTextureModule* findAnimatedTextureSibling(const CVortexaModule* system)
{
    for (int i = 0; system != nullptr && i < system->getChildCount(); ++i) {
        if (system->getChild(i)->getType() == eVortexaModule_AnimatedTexture) {
            return static_cast<const CAnimatedTextureModule*>(system->getChild(i));
        }
    }
    return nullptr;
}

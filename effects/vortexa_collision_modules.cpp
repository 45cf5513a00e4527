#include "effects/vortexa_collision_modules.h"

#include "collision/collision_info.h"
#include "effects/vortexa.h"
#include "effects/vortexa_module_fields.h"
#include "effects/vortexa_ref_frames.h"
#include "effects/vortexa_variables.h"
#include "entity/actor_set_hooks.h"
#include "foundation/math/byte_order.h"
#include "foundation/math/matrix.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr u32 bit(EParticleAttrib attrib)
{
    return 1u << attrib;
}

// The first bit of a particle's flags word the surface modules keep, and the last: the quad renderer
// keeps its flips in the low bits.
constexpr int kFirstContactBit = 8;
constexpr int kLastContactBit = 31;
// Steps of each of a normal code's two coordinates: an odd count, so that 0 and the axes have steps of
// their own and a floor or wall of the set codes exactly.
constexpr int kNormalSteps = 31;
constexpr int kNormalStepBits = CParticleSurfaceModule::kNormalCodeBits / 2;
// Two surfaces face one way when their normals are within 15 degrees: a contact with a surface facing
// otherwise than the one the particle lay on is a strike. A code is within 8 degrees of its normal.
constexpr float kSameFacingCos = 0.966f;
// A particle left on a surface lies this far (feet) clear of it, so that the next frame's sweep starts
// outside the surface and meets it at once, however the world and frame transforms round.
constexpr float kSurfaceSkin = 0.001f;
// A particle that ends a frame this near a surface (feet) without moving into it still lies on it.
constexpr float kContactMargin = 0.01f;
// A particle that lay on the surface strikes it anew only when it moves into it faster than this
// (feet per second) beyond what an acceleration of twice gravity gives it over its step: one held on
// a floor against gravity rests at any frame rate, and one sliding into a wall still strikes it.
constexpr float kStrikeSpeed = 0.5f;
constexpr float kRestingAcceleration = 64.0f;
// Sweeps of one particle in a frame: the move, then what is left of it along the surface it met.
constexpr int kSweepsPerFrame = 2;

template <typename T>
T* at(char* record, int offset)
{
    return reinterpret_cast<T*>(record + offset);
}

// The level answers through the set's hook; without a loaded set nothing is hit.
bool queryLevel(CCollisionInfo& query)
{
    return gActorSetHooks.collisionDetection != nullptr && gActorSetHooks.collisionDetection(query);
}

// The entry the hit is read from: the last one the query kept.
const SCollisionResult* lastResult(const CCollisionInfo& query)
{
    const int count = query.getResultCount();
    return query.getResult(count > 0 ? count - 1 : 0);
}

}  // namespace

CParticleSurfaceModule::CParticleSurfaceModule()
    : killOnHit(false),
      separateFactors(false),
      bounce(kVortexaConstantOneFloat),
      normalFactor(kVortexaConstantOneFloat),
      tangentFactor(kVortexaConstantOneFloat)
{
}

bool CParticleSurfaceModule::loadResponse(CInStream& in, const char* kind, String& error)
{
    if (!readTruthField(in, &killOnHit, kind, error) || !readTruthField(in, &separateFactors, kind, error) ||
        !readFloatField(*this, in, &bounce, kind, error) || !readFloatField(*this, in, &normalFactor, kind, error) ||
        !readFloatField(*this, in, &tangentFactor, kind, error)) {
        return false;
    }
    if (!hitEffect.readBinary(in, -4)) {
        error.printf("Corrupt %s record", kind);
        return false;
    }
    return true;
}

void CParticleSurfaceModule::removeVariablePointer(CVortexaVariable* v)
{
    CFloatBase** const fields[3] = {&bounce, &normalFactor, &tangentFactor};
    for (CFloatBase** const field : fields) {
        if (*field == v) {
            *field = kVortexaConstantOneFloat;
        }
    }
}

void CParticleSurfaceModule::cache()
{
    CParticleSystemModule::cache();
    if (gVortexa != nullptr) {
        gVortexa->cacheEffectUngracefully(hitEffect);
    }
}

CVector CParticleSurfaceModule::respond(const CVector& velocity, const CVector& n, CEffectInstance* instance) const
{
    const CVector normalPart = n * velocity.dotProduct(n);
    const CVector tangentPart = velocity - normalPart;
    if (!separateFactors) {
        const float k = std::max(bounce->get(instance->age, instance), 0.0f);
        return normalPart * -k + tangentPart * k;
    }
    const float e = std::max(normalFactor->get(instance->age, instance), 0.0f);
    const float f = tangentFactor->get(instance->age, instance);
    return normalPart * -e + tangentPart * f;
}

CMatrix CParticleSurfaceModule::hitBasis(const CVector& n)
{
    CMatrix basis = kMatrixIdentity;
    const float flat = n.x * n.x + n.z * n.z;
    if (flat < 0.0001f) {
        basis.setColumn(0, CVector(1.0f, 0.0f, 0.0f));
        basis.setColumn(1, CVector(0.0f, 0.0f, -n.y));
    } else {
        const float h = fisqrt(flat);
        basis.setColumn(0, CVector(n.z * h, 0.0f, -n.x * h));
        basis.setColumn(1, CVector(-n.x * n.y * h, flat * h, -n.y * n.z * h));
    }
    basis.setColumn(2, n);
    return basis;
}

bool CParticleSurfaceModule::strikes(bool wasOnSurface, float speedInto, float step)
{
    return !wasOnSurface || speedInto > kStrikeSpeed + kRestingAcceleration * step;
}

CParticleSurfaceModule::SContactBits CParticleSurfaceModule::contactBits() const
{
    // The plane module meets one surface, its bit says all; the collision module's normal code follows its bit.
    const auto width = [](int type) {
        return type == eVortexaModule_Collision ? 1 + kNormalCodeBits : type == eVortexaModule_CollisionPlane ? 1 : 0;
    };
    int first = kFirstContactBit;
    if (parent != nullptr) {
        for (int i = 0; i < parent->getChildCount() && parent->getChild(i) != this; ++i) {
            first += width(parent->getChild(i)->getType());
        }
    }
    if (first + width(getType()) - 1 > kLastContactBit) {
        return {1u << kLastContactBit, -1};
    }
    return {1u << first, getType() == eVortexaModule_Collision ? first + 1 : -1};
}

u32 CParticleSurfaceModule::encodeNormal(const CVector& n)
{
    // The octahedron about the y axis: floors and ceilings at its two poles.
    const float sum = std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z);
    float u = sum > 0.0f ? n.x / sum : 0.0f;
    float v = sum > 0.0f ? n.z / sum : 0.0f;
    if (n.y < 0.0f) {
        const float foldedU = (1.0f - std::fabs(v)) * (u >= 0.0f ? 1.0f : -1.0f);
        const float foldedV = (1.0f - std::fabs(u)) * (v >= 0.0f ? 1.0f : -1.0f);
        u = foldedU;
        v = foldedV;
    }
    const auto step = [](float c) {
        const float at = std::round((c + 1.0f) * 0.5f * static_cast<float>(kNormalSteps - 1));
        return static_cast<u32>(std::clamp(at, 0.0f, static_cast<float>(kNormalSteps - 1)));
    };
    return step(u) | (step(v) << kNormalStepBits);
}

CVector CParticleSurfaceModule::decodeNormal(u32 code)
{
    const u32 mask = (1u << kNormalStepBits) - 1u;
    const auto coordinate = [](u32 at) {
        return static_cast<float>(at) * 2.0f / static_cast<float>(kNormalSteps - 1) - 1.0f;
    };
    const float u = coordinate(code & mask);
    const float v = coordinate((code >> kNormalStepBits) & mask);
    CVector n(u, 1.0f - std::fabs(u) - std::fabs(v), v);
    if (n.y < 0.0f) {
        n.x = (1.0f - std::fabs(v)) * (u >= 0.0f ? 1.0f : -1.0f);
        n.z = (1.0f - std::fabs(u)) * (v >= 0.0f ? 1.0f : -1.0f);
    }
    return n * (1.0f / std::sqrt(n.lengthSq()));
}

bool CParticleSurfaceModule::sameFacing(const CVector& a, const CVector& b)
{
    return a.dotProduct(b) >= kSameFacingCos;
}

void CParticleSurfaceModule::startHitEffect(CEffectInstance* instance, const CVector& point,
                                            const CMatrix& orientation) const
{
    if (hitEffect.isEmpty() || gVortexa == nullptr) {
        return;
    }
    // Hit effects are not kept: they end on their own.
    const int handle = gVortexa->startEffect(hitEffect, instance->group, true);
    if (handle != 0) {
        gVortexa->setEffectPosition(handle, point);
        gVortexa->setEffectOrientation(handle, orientation);
    }
}

CCollisionModule::CCollisionModule()
{
    attribMask = bit(eParticleAttrib_Position) | bit(eParticleAttrib_Velocity) | bit(eParticleAttrib_InitialSize) |
                 bit(eParticleAttrib_PreviousPosition) | bit(eParticleAttrib_Flags);
    stageFlags = kParticleStage_AfterIntegration | kParticleStage_Death;
}

bool CCollisionModule::loadBinary(CInStream& in, String& error)
{
    if (!CVortexaModule::loadBinary(in, error)) {
        return false;
    }
    if (!name.readBinary(in, -4)) {
        error = "Corrupt CCollisionModule record";
        return false;
    }
    return loadResponse(in, "CCollisionModule", error);
}

bool CCollisionModule::setupInstance(CEffectInstance* instance)
{
    CVortexaModule::setupInstance(instance);
    if (index < 0 || index >= kMaxVortexaModules) {
        return false;
    }
    void* const memory = instance->allocInstanceMemory(static_cast<int>(sizeof(SInstanceData)));
    if (memory == nullptr) {
        return false;
    }
    instance->moduleData[index] = new (memory) SInstanceData{nullptr, nullptr, nullptr};
    return true;
}

CCollisionModule::SInstanceData* CCollisionModule::dataOf(CEffectInstance* instance) const
{
    return index >= 0 && index < kMaxVortexaModules ? static_cast<SInstanceData*>(instance->moduleData[index])
                                                     : nullptr;
}

float CCollisionModule::radiusOf(char* record) const
{
    const CParticleSystem* const system = getParticleSystem();
    const int sizeOffset = system->hasAttrib(eParticleAttrib_CurrentSize) ? system->getOffset(eParticleAttrib_CurrentSize)
                                                                          : system->getOffset(eParticleAttrib_InitialSize);
    const CVector& size = *at<CVector>(record, sizeOffset);
    return 0.5f * (size.x + size.y);
}

bool CCollisionModule::queryHooked(CEffectInstance* instance, CCollisionInfo& info) const
{
    SInstanceData* const data = dataOf(instance);
    if (data != nullptr && data->preQueryHook != nullptr) {
        data->preQueryHook(info, data->user);
    }
    return queryLevel(info);
}

bool CCollisionModule::sweep(CEffectInstance* instance, CCollisionInfo& info, const CVector& start, const CVector& end,
                             float radius) const
{
    info.setupMovingSphere(start, radius, end - start);
    return queryHooked(instance, info);
}

bool CCollisionModule::nearLevel(CEffectInstance* instance, const CVector& at, float radius) const
{
    CCollisionInfo info;
    info.setupSphere(at, radius + kContactMargin);
    return queryHooked(instance, info);
}

bool CCollisionModule::query(CEffectInstance* instance, char* record, float radius, CCollisionInfo& info,
                             CVector* start, CVector* end) const
{
    CParticleSystem* const system = getParticleSystem();
    const CXForm& toWorld = moduleFrameInstance(instance, system).localToWorld;
    *start = *at<CVector>(record, system->getOffset(eParticleAttrib_PreviousPosition)) * toWorld;
    *end = *at<CVector>(record, system->getOffset(eParticleAttrib_Position)) * toWorld;
    return sweep(instance, info, *start, *end, radius);
}

void CCollisionModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps,
                                        float* /*normalisedAges*/, char* records)
{
    if (killOnHit && hitEffect.isEmpty()) {
        return;
    }
    CParticleSystem* const system = getParticleSystem();
    const SVxaFrameInstance& systemFrame = moduleFrameInstance(instance, system);
    SInstanceData* const data = dataOf(instance);
    const SContactBits bits = contactBits();
    const u32 codeMask = bits.normalShift >= 0 ? ((1u << kNormalCodeBits) - 1u) << bits.normalShift : 0u;
    for (int i = 0; i < block->count; ++i) {
        char* const record = records + i * system->getRecordSize();
        u32& flags = *at<u32>(record, system->getOffset(eParticleAttrib_Flags));
        const bool layOnSurface = (flags & bits.flag) != 0;
        const float radius = radiusOf(record);
        CCollisionInfo info;
        CVector start;
        CVector end;
        if (!query(instance, record, radius, info, &start, &end)) {
            // Still on the surface when it ends the frame within the margin of it: a frame too short to
            // take it to the surface against its skin is no flight.
            if (layOnSurface && !nearLevel(instance, end, radius)) {
                flags &= ~bits.flag;
            }
            continue;
        }
        // The surfaces it lies on: the one of the frame before, and for the rest of the frame's move, each it
        // met this frame. Without a normal kept, every surface the module meets is one.
        CVector lying[1 + kSweepsPerFrame];
        int lyingCount = 0;
        if (layOnSurface) {
            lying[lyingCount++] = bits.normalShift >= 0 ? decodeNormal((flags & codeMask) >> bits.normalShift) : kZeroVector;
        }
        const auto liesOn = [&](const CVector& normal) {
            for (int k = 0; k < lyingCount; ++k) {
                if (bits.normalShift < 0 || sameFacing(lying[k], normal)) {
                    return true;
                }
            }
            return false;
        };
        CVector& velocity = *at<CVector>(record, system->getOffset(eParticleAttrib_Velocity));
        CVector finish = end;
        // What the particle lies on at the end of the frame: the first surface of the frame it did not
        // leave, else the last it met.
        CVector keep = kZeroVector;
        bool kept = false;
        for (int pass = 0; pass < kSweepsPerFrame; ++pass) {
            if (pass > 0) {
                info.setDefaults();
                if ((end - start).lengthSq() <= 0.0f || !sweep(instance, info, start, end, radius)) {
                    break;
                }
            }
            const SCollisionResult* const hit = lastResult(info);
            const CVector normal = hit->normal;
            const CVector contact = start + (end - start) * info.maxT;
            const float speedInto = -systemFrame.localToWorld.rotate(velocity).dotProduct(normal);
            const bool strike = strikes(liesOn(normal), speedInto, steps[i]);
            if (strike) {
                startHitEffect(instance, hit->point, hitBasis(normal));
            }
            if (!killOnHit) {
                const CVector n = systemFrame.worldToLocal.rotate(normal);
                velocity = strike ? respond(velocity, n, instance) : velocity - n * std::min(velocity.dotProduct(n), 0.0f);
            }
            if (strike && data != nullptr && data->hitHook != nullptr) {
                data->hitHook(info, data->user);
            }
            if (killOnHit) {
                // The death stage removes it.
                break;
            }
            lying[lyingCount++] = normal;
            // Bounced off faster than it strikes at, it has left the surface.
            const bool leaves = systemFrame.localToWorld.rotate(velocity).dotProduct(normal) > kStrikeSpeed;
            if (!kept) {
                keep = normal;
                kept = !leaves;
            }
            // The rest of the frame's move goes on along the surface, its part into it taken away.
            CVector rest = end - contact;
            rest = rest - normal * std::min(rest.dotProduct(normal), 0.0f);
            start = contact + normal * kSurfaceSkin;
            end = start + rest;
            finish = pass + 1 < kSweepsPerFrame ? end : start;
        }
        if (killOnHit) {
            continue;
        }
        *at<CVector>(record, system->getOffset(eParticleAttrib_Position)) = finish * systemFrame.worldToLocal;
        flags |= bits.flag;
        if (bits.normalShift >= 0) {
            flags = (flags & ~codeMask) | (encodeNormal(keep) << bits.normalShift);
        }
    }
}

void CCollisionModule::processDeath(CEffectInstance* instance, SParticleSystemInstance* block, char* /*records*/)
{
    if (!killOnHit) {
        return;
    }
    CParticleSystem* const system = getParticleSystem();
    SInstanceData* const data = dataOf(instance);
    int i = 0;
    while (i < block->count) {
        char* const record = block->records() + i * system->getRecordSize();
        CCollisionInfo info;
        CVector start;
        CVector end;
        if (query(instance, record, radiusOf(record), info, &start, &end)) {
            if (data != nullptr && data->hitHook != nullptr) {
                data->hitHook(info, data->user);
            }
            // The slot now holds another particle: it is tested next.
            system->removeParticle(instance, block, record);
        } else {
            ++i;
        }
    }
}

CCollisionPlaneModule::CCollisionPlaneModule() : groundPlane(false), groundOffset(0.0f)
{
    moduleFlags = 0x2;
    attribMask = bit(eParticleAttrib_Position) | bit(eParticleAttrib_Velocity) | bit(eParticleAttrib_Flags);
    stageFlags = kParticleStage_AfterIntegration | kParticleStage_Death;
}

bool CCollisionPlaneModule::loadBinary(CInStream& in, String& error)
{
    static const char* const kKind = "CCollisionPlaneModule";
    if (!CVortexaModule::loadBinary(in, error)) {
        return false;
    }
    if (!readTruthField(in, &groundPlane, kKind, error)) {
        return false;
    }
    if (!readBinary(in, &groundOffset)) {
        error = "Corrupt CCollisionPlaneModule record";
        return false;
    }
    return loadResponse(in, kKind, error);
}

bool CCollisionPlaneModule::setupInstance(CEffectInstance* instance)
{
    CVortexaModule::setupInstance(instance);
    if (index < 0 || index >= kMaxVortexaModules) {
        return false;
    }
    void* const memory = instance->allocInstanceMemory(static_cast<int>(sizeof(SInstanceData)));
    if (memory == nullptr) {
        return false;
    }
    SInstanceData* const data = new (memory) SInstanceData;
    data->valid = false;
    data->worldToPlane.identity();
    data->planeToWorld.identity();
    // No effect stands here, so the first frame searches.
    data->searchedAt = kMaxVector;
    data->newSurface = false;
    instance->moduleData[index] = data;
    return true;
}

CCollisionPlaneModule::SInstanceData* CCollisionPlaneModule::dataOf(CEffectInstance* instance) const
{
    return index >= 0 && index < kMaxVortexaModules ? static_cast<SInstanceData*>(instance->moduleData[index])
                                                     : nullptr;
}

bool CCollisionPlaneModule::findPlane(CEffectInstance* instance, SInstanceData* data) const
{
    if (!groundPlane) {
        const SVxaFrameInstance& own = moduleFrameInstance(instance, this);
        data->worldToPlane = own.worldToLocal;
        data->planeToWorld = own.localToWorld;
        return true;
    }
    const CVector& at = instance->position;
    data->newSurface = false;
    if (at.x != data->searchedAt.x || at.y != data->searchedAt.y || at.z != data->searchedAt.z) {
        data->searchedAt = at;
        const CVector start = at + CVector(0.0f, 2.0f, 0.0f);
        const CVector direction(0.0f, -100.0f, 0.0f);
        CCollisionInfo info;
        info.setupRay(start, start + direction);
        // A floor probe of the level alone: the plane lies on the ground, not on what stands there.
        info.purpose = 8;
        info.ignoreCount = -1;
        const bool wasValid = data->valid;
        data->valid = queryLevel(info);
        if (data->valid) {
            CVector n = lastResult(info)->normal;
            const float lengthSq = n.lengthSq();
            if (lengthSq - 1.0f > 0.001f || 1.0f - lengthSq > 0.001f) {
                n = kUnitVectorY;
            }
            const CVector point = start + direction * info.maxT + n * groundOffset;
            // The effect moved along the same floor, or onto another surface: a step, a slope, a shelf.
            const CVector before = data->planeToWorld.getTranslation();
            const CVector normalBefore = data->planeToWorld.rotate(kUnitVectorZ);
            data->newSurface = !wasValid || !sameFacing(normalBefore, n) ||
                               std::fabs((point - before).dotProduct(normalBefore)) > kContactMargin;
            data->worldToPlane.setupParentToLocal(point, n);
            data->planeToWorld.setupLocalToParent(point, n);
        }
    }
    return data->valid;
}

void CCollisionPlaneModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps,
                                             float* /*normalisedAges*/, char* records)
{
    SInstanceData* const data = dataOf(instance);
    if (data == nullptr || !findPlane(instance, data)) {
        return;
    }
    if (killOnHit && hitEffect.isEmpty()) {
        return;
    }
    CParticleSystem* const system = getParticleSystem();
    const SVxaFrameInstance& systemFrame = moduleFrameInstance(instance, system);
    const CMatrix planeRotation = rotationMatrixOf(data->planeToWorld);
    const u32 onSurfaceFlag = contactBits().flag;
    for (int i = 0; i < block->count; ++i) {
        char* const record = records + i * system->getRecordSize();
        u32& flags = *at<u32>(record, system->getOffset(eParticleAttrib_Flags));
        const bool onSurface = (flags & onSurfaceFlag) != 0 && !data->newSurface;
        CVector& position = *at<CVector>(record, system->getOffset(eParticleAttrib_Position));
        CVector q = position * systemFrame.localToWorld * data->worldToPlane;
        if (q.z > 0.0f) {
            if (q.z > kContactMargin) {
                flags &= ~onSurfaceFlag;
            }
            continue;
        }
        q.z = 0.0f;
        const CVector contact = q * data->planeToWorld;
        CVector& velocity = *at<CVector>(record, system->getOffset(eParticleAttrib_Velocity));
        CVector local = data->worldToPlane.rotate(systemFrame.localToWorld.rotate(velocity));
        const bool strike = strikes(onSurface, -local.z, steps[i]);
        if (strike) {
            startHitEffect(instance, contact, planeRotation);
        }
        if (killOnHit) {
            continue;
        }
        position = contact * systemFrame.worldToLocal;
        flags |= onSurfaceFlag;
        if (!strike) {
            // Resting: held on the plane, its motion along it kept.
            local.z = std::max(local.z, 0.0f);
        } else if (separateFactors) {
            const float e = std::max(normalFactor->get(instance->age, instance), 0.0f);
            const float f = tangentFactor->get(instance->age, instance);
            local = CVector(local.x * f, local.y * f, local.z * -e);
        } else {
            const float k = std::max(bounce->get(instance->age, instance), 0.0f);
            local = CVector(local.x * k, local.y * k, local.z * -k);
        }
        velocity = systemFrame.worldToLocal.rotate(data->planeToWorld.rotate(local));
    }
}

void CCollisionPlaneModule::processDeath(CEffectInstance* instance, SParticleSystemInstance* block, char* /*records*/)
{
    SInstanceData* const data = dataOf(instance);
    if (!killOnHit || data == nullptr || (groundPlane && !data->valid)) {
        return;
    }
    if (!groundPlane) {
        findPlane(instance, data);
    }
    CParticleSystem* const system = getParticleSystem();
    const CXForm& toWorld = moduleFrameInstance(instance, system).localToWorld;
    int i = 0;
    while (i < block->count) {
        char* const record = block->records() + i * system->getRecordSize();
        const CVector q = *at<CVector>(record, system->getOffset(eParticleAttrib_Position)) * toWorld * data->worldToPlane;
        if (q.z <= 0.0f) {
            system->removeParticle(instance, block, record);
        } else {
            ++i;
        }
    }
}

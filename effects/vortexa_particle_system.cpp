#include "effects/vortexa_particle_system.h"

#include "effects/vortexa.h"
#include "effects/vortexa_color_fade.h"
#include "effects/vortexa_effect.h"
#include "effects/vortexa_initial_modules.h"
#include "effects/vortexa_over_life_modules.h"
#include "foundation/math/byte_order.h"
#include "foundation/math/math_utils.h"
#include "sdk/unfused.h"

#include <immintrin.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <typeinfo>
#include <vector>

const SParticleAttribInfo kParticleAttribInfo[eParticleAttrib_Count] = {
    {"CVector", "position", 12},
    {"CVector", "velocity", 12},
    {"CVector", "initialSize", 12},
    {"CVector", "currentSize", 12},
    {"float", "age", 4},
    {"float", "lifetime", 4},
    {"CEulerAngles", "orientation", 12},
    {"CEulerAngles", "rotationRate", 12},
    {"unsigned int", "color", 4},
    {"float", "initialAnimationFrame", 4},
    {"float", "currentAnimationFrame", 4},
    {"int", "childEffectHandle", 4},
    {"CDeformableModelInstance", "deformableModelInstance", 4},
    {"CVector", "previousPosition", 12},
    {"int", "flags", 4},
    {"unsigned int", "currentColor", 4},
};

namespace {

// The per-particle steps and normalised ages of one process call. Counts have no limit, so they
// live in buffers that grow to the largest count seen and are reused; frames stop allocating once
// the buffers have grown.
std::vector<float> gParticleSteps;
std::vector<float> gParticleAges;
std::vector<float> gParticleLifetimes;
// The particles found dead while integrating, for a lifetime module to remove.
std::vector<int> gDyingParticles;
// Whether the pass through integration takes particles eight at a time: where the processor can,
// unless a test asks for four.
bool gEightLanes = __builtin_cpu_supports("avx2");
bool wideRegistersOnMachine()
{
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512bw");
}
// Whether the eight-at-a-time pass uses the 32 registers of the 512-bit encoding, where the processor
// has them.
bool gWideRegisters = wideRegistersOnMachine();

// ages[i] / lifetimes[i], or 0 for a zero lifetime, over whole groups of four: the arrays hold at
// least n rounded up to four. The divisor is made safe before dividing, so four lanes are divided
// at once with no branch.
void normaliseAges(float* ages, float* lifetimes, int n)
{
    for (int i = n; (i & 3) != 0; ++i) {
        ages[i] = 0.0f;
        lifetimes[i] = 1.0f;
    }
    const FloatLanes zero = {0.0f, 0.0f, 0.0f, 0.0f};
    const FloatLanes one = {1.0f, 1.0f, 1.0f, 1.0f};
    for (int g = 0; g < n; g += 4) {
        FloatLanes age;
        FloatLanes lifetime;
        std::memcpy(&age, ages + g, sizeof(age));
        std::memcpy(&lifetime, lifetimes + g, sizeof(lifetime));
        const LaneMask ageless = lifetime == 0.0f;
        const FloatLanes quotient = age / (ageless ? one : lifetime);
        const FloatLanes normalised = ageless ? zero : quotient;
        std::memcpy(ages + g, &normalised, sizeof(normalised));
    }
}

template <typename T>
T* attrib(char* record, int offset)
{
    return reinterpret_cast<T*>(record + offset);
}

// A record copied whole: records are whole words, and a few at a time they are copied inline faster
// than a call to the library's copy would be.
void copyRecord(char* to, const char* from, int size)
{
    int done = 0;
    for (; done + 16 <= size; done += 16) {
        std::memcpy(to + done, from + done, 16);
    }
    for (; done < size; done += 4) {
        std::memcpy(to + done, from + done, 4);
    }
}

// Moves and ages particles that have a position, a velocity and an age, and nothing to remember or
// spin; with Marks, notes the index of each whose age reaches its lifetime. Position and velocity are
// each read as four floats at once, so both must lie 16 bytes or more before the record's end.
template <bool Marks>
int integrateMoving(char* records, int n, int stride, float dt, int positionAt, int velocityAt, int ageAt, int lifetimeAt,
                    int* dying)
{
    // The fourth float read with the velocity belongs to the next attribute: it is cleared, so it takes
    // no part in the sum (a stray small integer read as a float would slow the multiply down), and the
    // fourth float of the sum is never written.
    const LaneMask xyz = {-1, -1, -1, 0};
    int dead = 0;
    char* record = records;
    for (int i = 0; i < n; ++i, record += stride) {
        float age = *attrib<float>(record, ageAt);
        float step = dt;
        if (age < 0.0f) {
            step = -age;
            age = 0.0f;
        }
        FloatLanes position;
        FloatLanes velocity;
        std::memcpy(&position, record + positionAt, sizeof(position));
        std::memcpy(&velocity, record + velocityAt, sizeof(velocity));
        velocity = reinterpret_cast<FloatLanes>(reinterpret_cast<LaneMask>(velocity) & xyz);
        position += velocity * step;
        const float z = position[2];
        std::memcpy(record + positionAt, &position, 2 * sizeof(float));
        std::memcpy(record + positionAt + 2 * sizeof(float), &z, sizeof(float));
        age += step;
        *attrib<float>(record, ageAt) = age;
        if (Marks && age >= *attrib<float>(record, lifetimeAt)) {
            dying[dead++] = i;
        }
    }
    return dead;
}

}  // namespace

CVector* CParticleSystemModule::attribVector(char* record, EParticleAttrib which) const
{
    return attrib<CVector>(record, getParticleSystem()->getOffset(which));
}

CEulerAngles* CParticleSystemModule::attribEulerAngles(char* record, EParticleAttrib which) const
{
    return attrib<CEulerAngles>(record, getParticleSystem()->getOffset(which));
}

CParticleSystem::CParticleSystem()
    : recordSize(-1),
      offsets(),
      initialCapacity(0),
      keepOrder(false),
      hasFreshRecord(false),
      freshRecord(),
      newHooks(),
      postNewHooks(),
      postDeathHooks(),
      listedChildren(-1),
      runInstance(nullptr),
      runHooks(),
      runRecord()
{
    for (int& offset : offsets) {
        offset = -1;
    }
}

template <typename Hook>
void CParticleSystem::forEachStage(u32 stage, Hook hook) const
{
    for (int i = 0; i < getChildCount(); ++i) {
        CParticleSystemModule* const child = static_cast<CParticleSystemModule*>(getChild(i));
        if (child->enabled && (child->stageFlags & stage) != 0) {
            hook(child);
        }
    }
}

template <typename Hook>
void CParticleSystem::forEachListed(const SHookList& list, u32 stage, Hook hook) const
{
    if (listedChildren != getChildCount()) {
        forEachStage(stage, hook);
        return;
    }
    for (int i = 0; i < list.count; ++i) {
        if (list.modules[i]->enabled) {
            hook(list.modules[i]);
        }
    }
}

void CParticleSystem::cache()
{
    CVortexaModule::cache();
    calculateParticleFormat();
    calculateInitialParticleAlloc();
}

void CParticleSystem::calculateParticleFormat()
{
    u32 mask = 0;
    keepOrder = false;
    newHooks.count = 0;
    postNewHooks.count = 0;
    postDeathHooks.count = 0;
    for (int i = 0; i < getChildCount(); ++i) {
        CParticleSystemModule* const child = static_cast<CParticleSystemModule*>(getChild(i));
        mask |= child->attribMask;
        keepOrder = keepOrder || (child->stageFlags & kParticleStage_KeepOrder) != 0;
        const struct {
            u32 stage;
            SHookList& list;
        } lists[] = {{kParticleStage_New, newHooks}, {kParticleStage_PostNew, postNewHooks},
                     {kParticleStage_PostDeath, postDeathHooks}};
        for (const auto& hooks : lists) {
            if ((child->stageFlags & hooks.stage) != 0) {
                hooks.list.modules[hooks.list.count++] = child;
            }
        }
    }
    listedChildren = getChildCount();
    recordSize = 0;
    for (int i = 0; i < eParticleAttrib_Count; ++i) {
        if ((mask & (1u << i)) != 0) {
            offsets[i] = recordSize;
            recordSize += kParticleAttribInfo[i].size;
        } else {
            offsets[i] = -1;
        }
    }
    static_assert(kMaxRecordSize == 7 * 12 + 9 * 4, "the largest record holds every attribute");
    hasFreshRecord = false;
    if (recordSize <= kMaxRecordSize) {
        resetParticle(freshRecord);
        hasFreshRecord = true;
    }
}

double CParticleSystem::burstEstimate(float n, float s, float L)
{
    if (s <= 0.0f) {
        s = 1.0f / 30.0f;
    }
    return static_cast<double>(ceilf(n * ceilf(L / s))) + static_cast<double>(ceilf(n * ceilf(1.0f / (15.0f * s))));
}

double CParticleSystem::rateEstimate(float r, float L)
{
    return static_cast<double>(ceilf(r * L)) + static_cast<double>(ceilf(r / 15.0f));
}

void CParticleSystem::calculateInitialParticleAlloc()
{
    float longest = -1.0f;
    for (int i = 0; i < getChildCount(); ++i) {
        const float lifetime = static_cast<const CParticleSystemModule*>(getChild(i))->getMaxLifetime();
        longest = lifetime > longest ? lifetime : longest;
    }
    if (longest == -1.0f) {
        initialCapacity = kCapacityWithoutLifetime;
        return;
    }
    double estimate = 0.0;
    for (int i = 0; i < getChildCount(); ++i) {
        estimate += static_cast<const CParticleSystemModule*>(getChild(i))->estimateParticles(longest);
    }
    // Huge rates or lifetimes must not overflow: no block holds more than the heap.
    const double most = static_cast<double>(getMostRecords());
    if (!(estimate < most)) {
        estimate = estimate >= 0.0 ? most : 0.0;
    }
    initialCapacity = estimate > 0.0 ? static_cast<int>(estimate) : 0;
}

int CParticleSystem::getMostRecords() const
{
    return (CVortexa::kEffectHeapSize - static_cast<int>(sizeof(SParticleSystemInstance))) / (recordSize > 0 ? recordSize : 1);
}

int CParticleSystem::getFirstCapacity() const
{
    const int share = (CVortexa::kEffectHeapSize / kInitialHeapShare - static_cast<int>(sizeof(SParticleSystemInstance))) /
                      (recordSize > 0 ? recordSize : 1);
    return initialCapacity < share ? initialCapacity : share;
}

bool CParticleSystem::loadBinary(CInStream& in, String& error)
{
    if (!CVortexaModule::loadBinary(in, error)) {
        return false;
    }
    // The system reads its children as particle modules; anything else under it is a bad file.
    for (int i = 0; i < getChildCount(); ++i) {
        if (dynamic_cast<CParticleSystemModule*>(getChild(i)) == nullptr) {
            error.printf("Effect module %d is not a particle module", getChild(i)->index);
            return false;
        }
    }
    s32 size = 0;
    s32 count = 0;
    if (!readBinary(in, &size) || !readBinary(in, &count)) {
        error = "Corrupt particle system record";
        return false;
    }
    if (count < 0 || count > kMaxOffsets) {
        error.printf("Bad particle attribute offset count %d", count);
        return false;
    }
    recordSize = size;
    hasFreshRecord = false;
    for (int i = 0; i < kMaxOffsets; ++i) {
        offsets[i] = -1;
    }
    for (int i = 0; i < count; ++i) {
        s32 offset = 0;
        if (!readBinary(in, &offset)) {
            error = "Corrupt particle system record";
            return false;
        }
        offsets[i] = offset;
    }
    return true;
}

SParticleSystemInstance* CParticleSystem::getBlock(CEffectInstance* instance) const
{
    if (index < 0 || index >= kMaxVortexaModules) {
        return nullptr;
    }
    return static_cast<SParticleSystemInstance*>(instance->moduleData[index]);
}

int CParticleSystem::getParticleCount(CEffectInstance* instance) const
{
    const SParticleSystemInstance* const block = getBlock(instance);
    return block != nullptr ? block->count : 0;
}

bool CParticleSystem::setupInstance(CEffectInstance* instance)
{
    CVortexaModule::setupInstance(instance);
    if (index < 0 || index >= kMaxVortexaModules) {
        return false;
    }
    SParticleSystemInstance* const block = allocBlock(instance, getFirstCapacity());
    if (block == nullptr) {
        return false;
    }
    instance->moduleData[index] = block;
    return true;
}

SParticleSystemInstance* CParticleSystem::allocBlock(CEffectInstance* instance, int capacity) const
{
    const int size = recordSize > 0 ? recordSize : 0;
    SParticleSystemInstance* const block = static_cast<SParticleSystemInstance*>(
        instance->allocInstanceMemory(static_cast<int>(sizeof(SParticleSystemInstance)) + size * capacity));
    if (block != nullptr) {
        block->capacity = capacity;
        block->count = 0;
    }
    return block;
}

bool CParticleSystem::sizeFirstBlock(CEffectInstance* instance)
{
    SParticleSystemInstance* const block = getBlock(instance);
    if (block == nullptr || block->count != 0 || block->capacity >= initialCapacity) {
        return true;
    }
    // The block holds nothing yet: freed first, its room counts toward the larger one, and the smaller
    // one fits again where the larger does not.
    const int capacity = block->capacity;
    instance->freeInstanceMemory(block);
    instance->moduleData[index] = nullptr;
    SParticleSystemInstance* sized = allocBlock(instance, initialCapacity);
    if (sized == nullptr) {
        sized = allocBlock(instance, capacity);
    }
    if (sized == nullptr) {
        return false;
    }
    instance->moduleData[index] = sized;
    return true;
}

void CParticleSystem::killInstance(CEffectInstance* instance)
{
    removeAllParticles(instance);
    CVortexaModule::killInstance(instance);
}

int CParticleSystem::getInstanceMemoryUsed(CEffectInstance* instance)
{
    const SParticleSystemInstance* const block = getBlock(instance);
    return block != nullptr ? static_cast<int>(sizeof(SParticleSystemInstance)) + block->capacity * recordSize : 0;
}

void CParticleSystem::resetParticle(char* record) const
{
    if (hasFreshRecord) {
        std::memcpy(record, freshRecord, static_cast<size_t>(recordSize));
        return;
    }
    static const CVector kOne(1.0f, 1.0f, 1.0f);
    for (int i = 0; i < eParticleAttrib_Count; ++i) {
        const int offset = offsets[i];
        if (offset == -1) {
            continue;
        }
        switch (i) {
        case eParticleAttrib_InitialSize:
        case eParticleAttrib_CurrentSize:
            *attrib<CVector>(record, offset) = kOne;
            break;
        case eParticleAttrib_Lifetime:
            *attrib<float>(record, offset) = FLT_MAX;
            break;
        case eParticleAttrib_Color:
        case eParticleAttrib_CurrentColor:
            *attrib<u32>(record, offset) = 0xFFFFFFFFu;
            break;
        default:
            // Vectors, angles, ages, frames, handles, flags and the model address all start at zero.
            std::memset(record + offset, 0, static_cast<size_t>(kParticleAttribInfo[i].size));
            break;
        }
    }
}

char* CParticleSystem::addParticle(CEffectInstance* instance, SParticleSystemInstance* block, float time)
{
    if (block->count >= block->capacity) {
        int grown = block->capacity * 4 / 3;
        if (grown <= block->capacity) {
            grown = block->capacity + 1;
        }
        const int header = static_cast<int>(sizeof(SParticleSystemInstance));
        SParticleSystemInstance* const moved = static_cast<SParticleSystemInstance*>(instance->reallocInstanceMemory(
            block, header + block->capacity * recordSize, header + grown * recordSize));
        if (moved == nullptr) {
            return nullptr;
        }
        block = moved;
        block->capacity = grown;
        instance->moduleData[index] = block;
    }
    char* const record = block->records() + block->count * recordSize;
    block->count += 1;
    if (instance == runInstance) {
        copyRecord(record, runRecord, recordSize);
        for (int i = 0; i < runHooks.count; ++i) {
            runHooks.modules[i]->processNew(instance, block, time, record);
        }
    } else {
        resetParticle(record);
        forEachListed(newHooks, kParticleStage_New,
                      [&](CParticleSystemModule* child) { child->processNew(instance, block, time, record); });
    }
    forEachListed(postNewHooks, kParticleStage_PostNew,
                  [&](CParticleSystemModule* child) { child->processPostNew(instance, block, record); });
    return record;
}

void CParticleSystem::openNewRun(CEffectInstance* instance)
{
    if (!hasFreshRecord || listedChildren != getChildCount()) {
        return;
    }
    copyRecord(runRecord, freshRecord, recordSize);
    runHooks.count = 0;
    // What the hooks still called per particle use: a value fixed by a later hook must not be in the
    // record before they see it.
    u32 usedBefore = 0;
    alignas(16) char fixed[kMaxRecordSize];
    for (int i = 0; i < newHooks.count; ++i) {
        CParticleSystemModule* const hook = newHooks.modules[i];
        if (!hook->enabled) {
            continue;
        }
        copyRecord(fixed, runRecord, recordSize);
        const u32 wrote = hook->openNew(instance, fixed);
        if (wrote != 0 && (wrote & usedBefore) == 0) {
            copyRecord(runRecord, fixed, recordSize);
        } else {
            runHooks.modules[runHooks.count++] = hook;
            usedBefore |= hook->attribMask;
        }
    }
    runInstance = instance;
}

void CParticleSystem::closeNewRun()
{
    if (runInstance == nullptr) {
        return;
    }
    runInstance = nullptr;
    for (int i = 0; i < newHooks.count; ++i) {
        newHooks.modules[i]->closeNew();
    }
}

void CParticleSystem::removeParticle(CEffectInstance* instance, SParticleSystemInstance* block, char* record)
{
    forEachListed(postDeathHooks, kParticleStage_PostDeath,
                  [&](CParticleSystemModule* child) { child->processPostDeath(instance, block, record); });
    block->count -= 1;
    char* const last = block->records() + block->count * recordSize;
    if (record == last) {
        return;
    }
    if (keepOrder) {
        std::memmove(record, record + recordSize, static_cast<size_t>(last - record));
    } else {
        copyRecord(record, last, recordSize);
    }
}

void CParticleSystem::removeAllParticles(CEffectInstance* instance)
{
    SParticleSystemInstance* const block = getBlock(instance);
    if (block == nullptr) {
        return;
    }
    forEachStage(kParticleStage_PostDeath, [&](CParticleSystemModule* child) {
        for (int i = 0; i < block->count; ++i) {
            child->processPostDeath(instance, block, block->records() + i * recordSize);
        }
    });
    block->count = 0;
}

int CParticleSystem::integrateUnstaged(char* records, int n, float dt, int* dying) const
{
    int dead = 0;
    const int lifetimeAt = dying != nullptr ? offsets[eParticleAttrib_Lifetime] : -1;
    const int ageAt = offsets[eParticleAttrib_Age];
    const int positionAt = offsets[eParticleAttrib_Position];
    const int velocityAt = offsets[eParticleAttrib_Velocity];
    const int previousAt = offsets[eParticleAttrib_PreviousPosition];
    const int orientationAt = offsets[eParticleAttrib_Orientation];
    const int rateAt = offsets[eParticleAttrib_RotationRate];
    const bool remembers = previousAt != -1 && positionAt != -1;
    const bool moves = velocityAt != -1 && positionAt != -1;
    const bool spins = rateAt != -1 && orientationAt != -1;
    const int stride = recordSize;
    if (ageAt != -1 && moves && !remembers && !spins && positionAt + 16 <= stride && velocityAt + 16 <= stride) {
        // The common case, without the tests of what the record holds.
        return dying != nullptr ? integrateMoving<true>(records, n, stride, dt, positionAt, velocityAt, ageAt, lifetimeAt, dying)
                                : integrateMoving<false>(records, n, stride, dt, positionAt, velocityAt, ageAt, -1, nullptr);
    }
    for (int i = 0; i < n; ++i) {
        char* const record = records + i * stride;
        float step = dt;
        if (ageAt != -1) {
            float& age = *attrib<float>(record, ageAt);
            if (age < 0.0f) {
                step = -age;
                age = 0.0f;
            }
        }
        if (remembers) {
            *attrib<CVector>(record, previousAt) = *attrib<CVector>(record, positionAt);
        }
        if (moves) {
            *attrib<CVector>(record, positionAt) += *attrib<CVector>(record, velocityAt) * step;
        }
        if (spins) {
            CEulerAngles& angles = *attrib<CEulerAngles>(record, orientationAt);
            const CEulerAngles& rate = *attrib<CEulerAngles>(record, rateAt);
            angles = wrapPi(CEulerAngles(angles.pitch + rate.pitch * step, angles.heading + rate.heading * step,
                                         angles.bank + rate.bank * step));
        }
        if (ageAt != -1) {
            *attrib<float>(record, ageAt) += step;
            if (lifetimeAt != -1 && *attrib<float>(record, ageAt) >= *attrib<float>(record, lifetimeAt)) {
                dying[dead++] = i;
            }
        }
    }
    return dead;
}

void CParticleSystem::prepareSteps(char* records, int n, float dt, float* steps, float* ages, float* lifetimes) const
{
    const int ageAt = offsets[eParticleAttrib_Age];
    const int lifetimeAt = offsets[eParticleAttrib_Lifetime];
    const int stride = recordSize;
    if (ageAt == -1) {
        for (int i = 0; i < n; ++i) {
            steps[i] = dt;
        }
    } else {
        for (int i = 0; i < n; ++i) {
            char* const record = records + i * stride;
            // A particle born part-way through the frame carries a negative age: it only moves for the
            // part of the frame it has lived.
            float& age = *attrib<float>(record, ageAt);
            float step = dt;
            if (age < 0.0f) {
                step = -age;
                age = 0.0f;
            }
            steps[i] = step;
            if (ages != nullptr) {
                ages[i] = age;
                lifetimes[i] = *attrib<float>(record, lifetimeAt);
            }
        }
        if (ages != nullptr) {
            normaliseAges(ages, lifetimes, n);
        }
    }
    if (hasAttrib(eParticleAttrib_PreviousPosition) && hasAttrib(eParticleAttrib_Position)) {
        const int previousAt = offsets[eParticleAttrib_PreviousPosition];
        const int positionAt = offsets[eParticleAttrib_Position];
        for (int i = 0; i < n; ++i) {
            char* const record = records + i * stride;
            *attrib<CVector>(record, previousAt) = *attrib<CVector>(record, positionAt);
        }
    }
}

int CParticleSystem::integrateSteps(char* records, int n, const float* steps, int first, int* dying) const
{
    int dead = 0;
    const int lifetimeAt = dying != nullptr ? offsets[eParticleAttrib_Lifetime] : -1;
    const int ageAt = offsets[eParticleAttrib_Age];
    const bool hasAge = ageAt != -1;
    const int stride = recordSize;
    const bool moves = hasAttrib(eParticleAttrib_Velocity) && hasAttrib(eParticleAttrib_Position);
    const bool spins = hasAttrib(eParticleAttrib_RotationRate) && hasAttrib(eParticleAttrib_Orientation);
    if (moves && !spins && hasAge) {
        // The common case without the branches.
        const int positionAt = offsets[eParticleAttrib_Position];
        const int velocityAt = offsets[eParticleAttrib_Velocity];
        for (int i = 0; i < n; ++i) {
            char* const record = records + i * stride;
            const float step = steps[i];
            *attrib<CVector>(record, positionAt) += *attrib<CVector>(record, velocityAt) * step;
            float& age = *attrib<float>(record, ageAt);
            age += step;
            if (lifetimeAt != -1 && age >= *attrib<float>(record, lifetimeAt)) {
                dying[dead++] = first + i;
            }
        }
        return dead;
    }
    for (int i = 0; i < n; ++i) {
        char* const record = records + i * stride;
        const float step = steps[i];
        if (moves) {
            *attrib<CVector>(record, offsets[eParticleAttrib_Position]) +=
                *attrib<CVector>(record, offsets[eParticleAttrib_Velocity]) * step;
        }
        if (spins) {
            CEulerAngles& angles = *attrib<CEulerAngles>(record, offsets[eParticleAttrib_Orientation]);
            const CEulerAngles& rate = *attrib<CEulerAngles>(record, offsets[eParticleAttrib_RotationRate]);
            angles = wrapPi(CEulerAngles(angles.pitch + rate.pitch * step, angles.heading + rate.heading * step,
                                         angles.bank + rate.bank * step));
        }
        if (hasAge) {
            *attrib<float>(record, ageAt) += step;
            if (lifetimeAt != -1 && *attrib<float>(record, ageAt) >= *attrib<float>(record, lifetimeAt)) {
                dying[dead++] = first + i;
            }
        }
    }
    return dead;
}

bool CParticleSystem::allowEightLanes(bool allow)
{
    const bool was = gEightLanes;
    gEightLanes = allow && __builtin_cpu_supports("avx2");
    return was;
}

bool CParticleSystem::allowWideRegisters(bool allow)
{
    const bool was = gWideRegisters;
    gWideRegisters = allow && wideRegistersOnMachine();
    return was;
}

bool CParticleSystem::foursFit() const
{
    // Position and velocity lead the record whenever both are in it, and the age follows them.
    const bool spins = hasAttrib(eParticleAttrib_RotationRate) && hasAttrib(eParticleAttrib_Orientation);
    return offsets[eParticleAttrib_Position] == 0 && offsets[eParticleAttrib_Velocity] == 12 &&
           hasAttrib(eParticleAttrib_Age) && !spins;
}

namespace {

// Two floats into the low lanes.
__m128 loadPair(const char* from)
{
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)));
}

__m128 loadLanes(const char* from)
{
    return _mm_loadu_ps(reinterpret_cast<const float*>(from));
}

// The pair at low in the low lanes and the pair at high in the high.
__m128 loadTwoPairs(const char* low, const char* high)
{
    return _mm_loadh_pi(loadPair(low), reinterpret_cast<const __m64*>(high));
}

void storePair(char* to, __m128 v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_castps_si128(v));
}

// Where integrateFours finds what it reads and writes in a record.
struct SFourLayout {
    int age;
    int lifetime;
    int previous;
    int currentSize;
    int initialSize;
    int currentColor;
};

// Fours of particles taken through the pass together: few enough that their records and lanes stay in
// the first-level cache between the steps.
constexpr int kChunkFours = 16;

// A four's lanes, one a particle: steps, normalised ages, position and velocity.
struct SFourLanes {
    __m128 step;
    __m128 ages;
    __m128 px;
    __m128 py;
    __m128 pz;
    __m128 vx;
    __m128 vy;
    __m128 vz;
};

// Drag's velocities scaled by f; kept where f is not at or below 0 (a NaN f keeps the particle, as the
// comparison fails).
inline void dragFour(SFourLanes& four, __m128 f)
{
    const __m128 kept = _mm_cmpnle_ps(f, _mm_setzero_ps());
    four.vx = _mm_and_ps(_mm_mul_ps(four.vx, f), kept);
    four.vy = _mm_and_ps(_mm_mul_ps(four.vy, f), kept);
    four.vz = _mm_and_ps(_mm_mul_ps(four.vz, f), kept);
}

// An operation over the chunk's fours (records from r at stride; four g's first at r + 4 g stride).
void doOperation(const SParticleOp& op, SFourLanes* lanes, int fours, char* r, int stride, const SFourLayout& layout)
{
    const __m128 one = _mm_set1_ps(1.0f);
    switch (op.kind) {
    case SParticleOp::eKind_Accelerate: {
        const __m128 ax = _mm_set1_ps(op.vector[0]);
        const __m128 ay = _mm_set1_ps(op.vector[1]);
        const __m128 az = _mm_set1_ps(op.vector[2]);
        for (int g = 0; g < fours; ++g) {
            SFourLanes& four = lanes[g];
            four.vx = _mm_add_ps(four.vx, _mm_mul_ps(ax, four.step));
            four.vy = _mm_add_ps(four.vy, _mm_mul_ps(ay, four.step));
            four.vz = _mm_add_ps(four.vz, _mm_mul_ps(az, four.step));
        }
        break;
    }
    case SParticleOp::eKind_DragLinear: {
        const __m128 k = _mm_set1_ps(op.a);
        for (int g = 0; g < fours; ++g) {
            SFourLanes& four = lanes[g];
            dragFour(four, _mm_sub_ps(one, _mm_mul_ps(k, four.step)));
        }
        break;
    }
    case SParticleOp::eKind_DragQuadratic: {
        const __m128 k = _mm_set1_ps(op.a);
        for (int g = 0; g < fours; ++g) {
            SFourLanes& four = lanes[g];
            // The square root of a float is the same rounded from double or taken as a float.
            const __m128 speed = _mm_sqrt_ps(_mm_add_ps(
                _mm_add_ps(_mm_mul_ps(four.vx, four.vx), _mm_mul_ps(four.vy, four.vy)), _mm_mul_ps(four.vz, four.vz)));
            dragFour(four, _mm_sub_ps(one, _mm_mul_ps(_mm_mul_ps(k, speed), four.step)));
        }
        break;
    }
    case SParticleOp::eKind_Size: {
        const __m128 scale = _mm_setr_ps(op.a, op.b, 0.0f, 0.0f);
        char* const current = r + layout.currentSize;
        if (layout.initialSize == -1) {
            for (int i = 0; i < 4 * fours; ++i) {
                storePair(current + i * stride, scale);
            }
            break;
        }
        const int initial = layout.initialSize - layout.currentSize;
        char* c = current;
        for (int g = 0; g < fours; ++g, c += 4 * stride) {
            char* const c1 = c + stride;
            char* const c2 = c1 + stride;
            char* const c3 = c2 + stride;
            storePair(c, _mm_mul_ps(scale, loadPair(c + initial)));
            storePair(c1, _mm_mul_ps(scale, loadPair(c1 + initial)));
            storePair(c2, _mm_mul_ps(scale, loadPair(c2 + initial)));
            storePair(c3, _mm_mul_ps(scale, loadPair(c3 + initial)));
        }
        break;
    }
    case SParticleOp::eKind_Fade: {
        const SColorFade fade = *op.fade;
        char* const current = r + layout.currentColor;
        for (int g = 0; g < fours; ++g) {
            FloatLanes times;
            std::memcpy(&times, &lanes[g].ages, sizeof(times));
            LaneWords packed;
            packFadeColors(fade, times, packed);
            __m128i words;
            std::memcpy(&words, &packed, sizeof(words));
            char* const c = current + 4 * g * stride;
            *attrib<int>(c, 0) = _mm_cvtsi128_si32(words);
            *attrib<int>(c, stride) = _mm_cvtsi128_si32(_mm_shuffle_epi32(words, 0x55));
            *attrib<int>(c, 2 * stride) = _mm_cvtsi128_si32(_mm_shuffle_epi32(words, 0xAA));
            *attrib<int>(c, 3 * stride) = _mm_cvtsi128_si32(_mm_shuffle_epi32(words, 0xFF));
        }
        break;
    }
    default:
        break;
    }
}

// The steps, normalised ages and ages after the frame of fours whole fours of records from r (with a
// lifetime beside the age when Paired, else none), the ages written back; the bits of each four's lanes
// whose age reached its lifetime go to gone.
template <bool Paired>
void stepFours(char* r, int fours, int stride, int ageAt, float dt, SFourLanes* lanes, int* gone)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 frame = _mm_set1_ps(dt);
    const __m128 sign = _mm_set1_ps(-0.0f);
    char* r0 = r + ageAt;
    for (int g = 0; g < fours; ++g, r0 += 4 * stride) {
        char* const r1 = r0 + stride;
        char* const r2 = r1 + stride;
        char* const r3 = r2 + stride;
        __m128 age;
        __m128 lifetime = one;
        if (Paired) {
            // An age and its lifetime side by side: read as a pair from each record.
            const __m128 low = _mm_unpacklo_ps(loadPair(r0), loadPair(r1));
            const __m128 high = _mm_unpacklo_ps(loadPair(r2), loadPair(r3));
            age = _mm_movelh_ps(low, high);
            lifetime = _mm_movehl_ps(high, low);
        } else {
            age = _mm_setr_ps(*attrib<float>(r0, 0), *attrib<float>(r1, 0), *attrib<float>(r2, 0), *attrib<float>(r3, 0));
        }
        // A particle born part-way through the frame only moves for the part of it it has lived.
        const __m128 born = _mm_cmplt_ps(age, zero);
        const __m128 step = _mm_or_ps(_mm_and_ps(born, _mm_xor_ps(age, sign)), _mm_andnot_ps(born, frame));
        age = _mm_andnot_ps(born, age);
        __m128 normalised = zero;
        if (Paired) {
            const __m128 ageless = _mm_cmpeq_ps(lifetime, zero);
            const __m128 divisor = _mm_or_ps(_mm_and_ps(ageless, one), _mm_andnot_ps(ageless, lifetime));
            normalised = _mm_andnot_ps(ageless, _mm_div_ps(age, divisor));
        }
        lanes[g].step = step;
        lanes[g].ages = normalised;
        // Nothing of the pass reads a record's age, so the age after the frame goes in now.
        const __m128 aged = _mm_add_ps(age, step);
        _mm_store_ss(attrib<float>(r0, 0), aged);
        _mm_store_ss(attrib<float>(r1, 0), _mm_shuffle_ps(aged, aged, 0x55));
        _mm_store_ss(attrib<float>(r2, 0), _mm_movehl_ps(aged, aged));
        _mm_store_ss(attrib<float>(r3, 0), _mm_shuffle_ps(aged, aged, 0xFF));
        gone[g] = _mm_movemask_ps(_mm_cmpge_ps(aged, lifetime));
    }
}

// fours whole fours of records from r through their steps, the operations and integration: each step
// a short loop over the fours, every attribute worked as four lanes, one a particle. Position and
// velocity, side by side at the start of a record, are read as 24 bytes a record and turned into x, y
// and z lanes. Notes in dying (from index first) each particle of the first live whose age reaches its
// lifetime, and answers how many.
int chunkOfFours(char* r, int fours, int live, int stride, const SFourLayout& layout, const SParticleOp* ops,
                 int opCount, float dt, float* steps, float* ages, int first, int* dying)
{
    SFourLanes lanes[kChunkFours];
    int gone[kChunkFours];
    if (layout.lifetime != -1) {
        stepFours<true>(r, fours, stride, layout.age, dt, lanes, gone);
    } else {
        stepFours<false>(r, fours, stride, layout.age, dt, lanes, gone);
    }
    int dead = 0;
    if (dying != nullptr) {
        gone[fours - 1] &= (1 << (live - 4 * (fours - 1))) - 1;
        for (int g = 0; g < fours; ++g) {
            for (int bits = gone[g], j = 0; bits != 0; ++j, bits >>= 1) {
                if ((bits & 1) != 0) {
                    dying[dead++] = first + 4 * g + j;
                }
            }
        }
    }
    if (steps != nullptr || ages != nullptr) {
        for (int g = 0; g < fours; ++g) {
            if (steps != nullptr) {
                _mm_storeu_ps(steps + first + 4 * g, lanes[g].step);
            }
            if (ages != nullptr) {
                _mm_storeu_ps(ages + first + 4 * g, lanes[g].ages);
            }
        }
    }
    if (layout.previous != -1) {
        for (int i = 0; i < 4 * fours; ++i) {
            std::memcpy(r + i * stride + layout.previous, r + i * stride, sizeof(CVector));
        }
    }
    // Position x, y, z and velocity x of each record as rows, then as lanes; velocity y and z beside.
    char* r0 = r;
    for (int g = 0; g < fours; ++g, r0 += 4 * stride) {
        char* const r1 = r0 + stride;
        char* const r2 = r1 + stride;
        char* const r3 = r2 + stride;
        __m128 px = loadLanes(r0);
        __m128 py = loadLanes(r1);
        __m128 pz = loadLanes(r2);
        __m128 vx = loadLanes(r3);
        _MM_TRANSPOSE4_PS(px, py, pz, vx);
        const __m128 yz01 = _mm_unpacklo_ps(loadPair(r0 + 16), loadPair(r1 + 16));
        const __m128 yz23 = _mm_unpacklo_ps(loadPair(r2 + 16), loadPair(r3 + 16));
        SFourLanes& four = lanes[g];
        four.px = px;
        four.py = py;
        four.pz = pz;
        four.vx = vx;
        four.vy = _mm_movelh_ps(yz01, yz23);
        four.vz = _mm_movehl_ps(yz23, yz01);
    }
    for (int o = 0; o < opCount; ++o) {
        doOperation(ops[o], lanes, fours, r, stride, layout);
    }
    r0 = r;
    for (int g = 0; g < fours; ++g, r0 += 4 * stride) {
        const SFourLanes& four = lanes[g];
        __m128 px = _mm_add_ps(four.px, _mm_mul_ps(four.vx, four.step));
        __m128 py = _mm_add_ps(four.py, _mm_mul_ps(four.vy, four.step));
        __m128 pz = _mm_add_ps(four.pz, _mm_mul_ps(four.vz, four.step));
        __m128 vx = four.vx;
        _MM_TRANSPOSE4_PS(px, py, pz, vx);
        char* const r1 = r0 + stride;
        char* const r2 = r1 + stride;
        char* const r3 = r2 + stride;
        _mm_storeu_ps(reinterpret_cast<float*>(r0), px);
        _mm_storeu_ps(reinterpret_cast<float*>(r1), py);
        _mm_storeu_ps(reinterpret_cast<float*>(r2), pz);
        _mm_storeu_ps(reinterpret_cast<float*>(r3), vx);
        const __m128 low = _mm_unpacklo_ps(four.vy, four.vz);
        const __m128 high = _mm_unpackhi_ps(four.vy, four.vz);
        _mm_storel_pi(reinterpret_cast<__m64*>(r0 + 16), low);
        _mm_storeh_pi(reinterpret_cast<__m64*>(r1 + 16), low);
        _mm_storel_pi(reinterpret_cast<__m64*>(r2 + 16), high);
        _mm_storeh_pi(reinterpret_cast<__m64*>(r3 + 16), high);
    }
    return dead;
}

// Eight lanes: the same pass eight particles at a time, where the processor has the wider registers.
typedef float FloatLanes8 __attribute__((vector_size(32)));
typedef u32 LaneWords8 __attribute__((vector_size(32)));

// Eights taken through each pass of integrateEights together: enough that a chunk's setting up is
// little next to its work, few enough that its records (16 KB at 64 bytes) and lanes stay in the
// first-level cache between the passes.
constexpr int kChunkEights = 32;

// Four records' 16 bytes at from, as rows of a four in the low halves and of the four after in the high.
__attribute__((target("avx2"))) inline __m256 loadRows(const char* from, int fourStride)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(loadLanes(from)), loadLanes(from + fourStride), 1);
}

// The lanes of four rows in each half turned into rows, and back.
__attribute__((target("avx2"))) inline void transposeHalves(__m256& a, __m256& b, __m256& c, __m256& d)
{
    const __m256 t0 = _mm256_unpacklo_ps(a, b);
    const __m256 t1 = _mm256_unpacklo_ps(c, d);
    const __m256 t2 = _mm256_unpackhi_ps(a, b);
    const __m256 t3 = _mm256_unpackhi_ps(c, d);
    a = _mm256_shuffle_ps(t0, t1, 0x44);
    b = _mm256_shuffle_ps(t0, t1, 0xEE);
    c = _mm256_shuffle_ps(t2, t3, 0x44);
    d = _mm256_shuffle_ps(t2, t3, 0xEE);
}

// Four lanes of eight records from at turned back into rows and written, 16 bytes a record.
__attribute__((target("avx2"))) inline void storeLanesAsRows(char* at, int stride, __m256 a, __m256 b, __m256 c,
                                                             __m256 d)
{
    transposeHalves(a, b, c, d);
    char* const at4 = at + 4 * stride;
    _mm_storeu_ps(reinterpret_cast<float*>(at), _mm256_castps256_ps128(a));
    _mm_storeu_ps(reinterpret_cast<float*>(at4), _mm256_extractf128_ps(a, 1));
    _mm_storeu_ps(reinterpret_cast<float*>(at + stride), _mm256_castps256_ps128(b));
    _mm_storeu_ps(reinterpret_cast<float*>(at4 + stride), _mm256_extractf128_ps(b, 1));
    _mm_storeu_ps(reinterpret_cast<float*>(at + 2 * stride), _mm256_castps256_ps128(c));
    _mm_storeu_ps(reinterpret_cast<float*>(at4 + 2 * stride), _mm256_extractf128_ps(c, 1));
    _mm_storeu_ps(reinterpret_cast<float*>(at + 3 * stride), _mm256_castps256_ps128(d));
    _mm_storeu_ps(reinterpret_cast<float*>(at4 + 3 * stride), _mm256_extractf128_ps(d, 1));
}

// The four ages written back from the low lanes.
inline void storeFourFloats(char* at, int stride, __m128 v)
{
    _mm_store_ss(attrib<float>(at, 0), v);
    _mm_store_ss(attrib<float>(at, stride), _mm_shuffle_ps(v, v, 0x55));
    _mm_store_ss(attrib<float>(at, 2 * stride), _mm_movehl_ps(v, v));
    _mm_store_ss(attrib<float>(at, 3 * stride), _mm_shuffle_ps(v, v, 0xFF));
}

// An eight's velocities changed by a velocity operation over each lane's step.
__attribute__((target("avx2"))) inline void changeVelocity(const SParticleOp& op, __m256 step, __m256& vx, __m256& vy,
                                                           __m256& vz)
{
    if (op.kind == SParticleOp::eKind_Accelerate) {
        vx = _mm256_add_ps(vx, _mm256_mul_ps(_mm256_set1_ps(op.vector[0]), step));
        vy = _mm256_add_ps(vy, _mm256_mul_ps(_mm256_set1_ps(op.vector[1]), step));
        vz = _mm256_add_ps(vz, _mm256_mul_ps(_mm256_set1_ps(op.vector[2]), step));
        return;
    }
    const __m256 k = _mm256_set1_ps(op.a);
    __m256 slowing = _mm256_mul_ps(k, step);
    if (op.kind == SParticleOp::eKind_DragQuadratic) {
        const __m256 speed = _mm256_sqrt_ps(
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(vx, vx), _mm256_mul_ps(vy, vy)), _mm256_mul_ps(vz, vz)));
        slowing = _mm256_mul_ps(_mm256_mul_ps(k, speed), step);
    }
    const __m256 f = _mm256_sub_ps(_mm256_set1_ps(1.0f), slowing);
    const __m256 kept = _mm256_cmp_ps(f, _mm256_setzero_ps(), _CMP_NLE_UQ);
    vx = _mm256_and_ps(_mm256_mul_ps(vx, f), kept);
    vy = _mm256_and_ps(_mm256_mul_ps(vy, f), kept);
    vz = _mm256_and_ps(_mm256_mul_ps(vz, f), kept);
}

// The most pairs of velocity operations the record-at-a-time motion takes; more go through the lanes.
constexpr int kMaxRecordPairs = 2;

// The velocity operations over a whole frame as the record-at-a-time motion works them, in their order:
// pairs of an addition and a multiplication (an acceleration's addition followed by a linear drag's
// factor, or either alone with an addition of -0 or a factor of 1, which leave a velocity as it is bit
// for bit), then perhaps a last addition. Each lane gives what the operations give it one by one.
struct SRecordMotion {
    __m128 add[kMaxRecordPairs];
    __m128 factor[kMaxRecordPairs];
    __m128 last;
    int pairs;
    bool lastAdd;
};

// The velocity operations as pairs, over a frame of dt; false where they do not fit them: a quadratic
// drag, too many pairs, or a drag that stops the particles (whatever came before it then counts for
// nothing, which the lanes work out).
__attribute__((target("avx2"))) bool pairVelocityOps(const SParticleOp* const* ops, int count, float dt,
                                                     SRecordMotion* motion)
{
    motion->pairs = 0;
    motion->lastAdd = false;
    motion->last = _mm_setzero_ps();
    for (int o = 0; o < count; ++o) {
        const SParticleOp& op = *ops[o];
        if (op.kind == SParticleOp::eKind_Accelerate) {
            if (motion->lastAdd) {
                if (motion->pairs == kMaxRecordPairs) {
                    return false;
                }
                motion->add[motion->pairs] = motion->last;
                motion->factor[motion->pairs++] = _mm_set1_ps(1.0f);
            }
            motion->last = _mm_setr_ps(op.vector[0] * dt, op.vector[1] * dt, op.vector[2] * dt, 0.0f);
            motion->lastAdd = true;
            continue;
        }
        const float factor = 1.0f - op.a * dt;
        if (op.kind != SParticleOp::eKind_DragLinear || factor <= 0.0f || motion->pairs == kMaxRecordPairs) {
            return false;
        }
        motion->add[motion->pairs] = motion->lastAdd ? motion->last : _mm_set1_ps(-0.0f);
        motion->factor[motion->pairs++] = _mm_set1_ps(factor);
        motion->lastAdd = false;
    }
    return true;
}

// What chunkOfEights does, worked out once for all the chunks of a call of integrateFours.
struct SEightsPlan {
    SFourLayout layout;
    int stride;
    float dt;
    // Each particle's step and normalised age go here too, when set.
    float* steps;
    float* ages;
    // The velocity operations in their order.
    const SParticleOp* velocityOps[kMaxVortexaModuleChildren];
    int velocityCount;
    // Whether the motion goes a record at a time (see SRecordMotion), and its operations.
    bool byRecord;
    SRecordMotion motion;
    // The size's kind (0 none, 1 the multipliers, 2 the multipliers times the initial size) and its
    // multipliers.
    int sizeKind;
    __m128 scale;
    SColorFadeLanes<FloatLanes8> fade;
    // The first pass over a chunk's eights, and the record-at-a-time motion.
    void (*age)(char* r, int eights, const SEightsPlan& plan, int first, __m256* stepLanes, int* late, int* gone);
    void (*move)(char* r, int eights, const SEightsPlan& plan, const __m256* stepLanes, const int* late);
};

// A record's velocity as lanes x, y, z from its 16 bytes at 8 (position z and the velocity), and those
// 16 bytes again from the moved position and the velocity: the record is read and written from 0 to 24
// alone.
__attribute__((target("avx2"), always_inline)) inline __m128 velocityFromEight(__m128 eight)
{
    return _mm_shuffle_ps(eight, eight, 0x39);
}

__attribute__((target("avx2"), always_inline)) inline __m128 eightFrom(__m128 moved, __m128 velocity)
{
    return _mm_shuffle_ps(_mm_shuffle_ps(moved, velocity, 0x0A), velocity, 0x98);
}

// A record's size: Size 0 none, 1 the multipliers, 2 the multipliers times the initial size.
template <int Size>
__attribute__((target("avx2"), always_inline)) inline __m128 recordSize(const char* rec, __m128 scale, int initialAt)
{
    return Size == 2 ? _mm_mul_ps(scale, loadPair(rec + initialAt)) : scale;
}

// A record moved over the whole frame, and sized. Everything is read before anything is written.
template <int Pairs, bool LastAdd, int Size>
__attribute__((target("avx2"), always_inline)) inline void moveRecord(char* rec, const SRecordMotion& motion,
                                                                      __m128 frame, __m128 scale, int currentAt,
                                                                      int initialAt)
{
    const __m128 position = loadLanes(rec);
    __m128 v = velocityFromEight(loadLanes(rec + 8));
#pragma GCC unroll 2
    for (int o = 0; o < Pairs; ++o) {
        v = _mm_mul_ps(_mm_add_ps(v, motion.add[o]), motion.factor[o]);
    }
    if (LastAdd) {
        v = _mm_add_ps(v, motion.last);
    }
    const __m128 size = recordSize<Size>(rec, scale, initialAt);
    const __m128 moved = _mm_add_ps(position, _mm_mul_ps(v, frame));
    _mm_storeu_ps(reinterpret_cast<float*>(rec), moved);
    _mm_storeu_ps(reinterpret_cast<float*>(rec + 8), eightFrom(moved, v));
    if (Size != 0) {
        storePair(rec + currentAt, size);
    }
}

__attribute__((target("avx2"), noinline)) void moveLateEight(char* r0, const SEightsPlan& plan, __m256 step);

// The motion and sizes of eights whole eights of records from r, a record at a time; late[e] is set for
// each eight with a particle born within the frame.
template <int Pairs, bool LastAdd, int Size>
__attribute__((target("avx2"))) void moveRecords(char* r, int eights, const SEightsPlan& plan,
                                                 const __m256* stepLanes, const int* late)
{
    // Copies the records' stores cannot be taken to change, so that they stay in registers.
    const SRecordMotion motion = plan.motion;
    const __m128 frame = _mm_set1_ps(plan.dt);
    const __m128 scale = plan.scale;
    const int stride = plan.stride;
    const int currentAt = plan.layout.currentSize;
    const int initialAt = plan.layout.initialSize;
    char* rec = r;
    for (int e = 0; e < eights; ++e, rec += 8 * stride) {
        if (late[e] != 0) [[unlikely]] {
            moveLateEight(rec, plan, stepLanes[e]);
            continue;
        }
        char* at = rec;
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j, at += stride) {
            moveRecord<Pairs, LastAdd, Size>(at, motion, frame, scale, currentAt, initialAt);
        }
    }
}

template <int Size>
auto recordMover(const SRecordMotion& motion)
{
    static_assert(kMaxRecordPairs == 2, "a case for each count of pairs");
    return motion.lastAdd ? (motion.pairs == 0   ? moveRecords<0, true, Size>
                             : motion.pairs == 1 ? moveRecords<1, true, Size>
                                                 : moveRecords<2, true, Size>)
                          : (motion.pairs == 0   ? moveRecords<0, false, Size>
                             : motion.pairs == 1 ? moveRecords<1, false, Size>
                                                 : moveRecords<2, false, Size>);
}

// What ageEights reads of the plan, held apart from it.
struct SEightsPass {
    __m256 frame;
    int stride;
    bool paired;
    // Whether every eight's steps are kept, or only those of eights with a particle born in the frame.
    bool allSteps;
    // The current colour from the age.
    int colorAt;
    // Where the chunk's steps and normalised ages go, when they do.
    float* steps;
    float* ages;
};

// An eight's lanes between the two halves of ageEights' work: the age after the frame, the normalised age,
// and with rows the lifetime, the word after it and the colour as read.
struct SAgedEight {
    __m256 aged;
    __m256 normalised;
    __m256 lifetime;
    __m256 third;
    __m256 colors;
};

// The first half of an eight's work in ageEights, from its records at q (their ages): its rows, steps,
// normalised ages and ages after the frame, with late, gone and the steps noted.
template <bool Rows>
__attribute__((target("avx2"), always_inline)) inline SAgedEight ageEight(char* q, const SEightsPass& pass, int e,
                                                                          __m256* stepLanes, int* late, int* gone)
{
    const __m256 zero = _mm256_setzero_ps();
    const int stride = pass.stride;
    const int four = 4 * stride;
    const bool paired = pass.paired;
    const __m256 frame = pass.frame;
    char* const q4 = q + four;
    SAgedEight out;
    __m256 age;
    out.lifetime = _mm256_set1_ps(1.0f);
    out.third = zero;
    out.colors = zero;
    if (Rows) {
        age = loadRows(q, four);
        out.lifetime = loadRows(q + stride, four);
        out.third = loadRows(q + 2 * stride, four);
        out.colors = loadRows(q + 3 * stride, four);
        transposeHalves(age, out.lifetime, out.third, out.colors);
    } else if (paired) {
        const __m128 low = _mm_unpacklo_ps(loadPair(q), loadPair(q + stride));
        const __m128 high = _mm_unpacklo_ps(loadPair(q + 2 * stride), loadPair(q + 3 * stride));
        const __m128 low4 = _mm_unpacklo_ps(loadPair(q4), loadPair(q4 + stride));
        const __m128 high4 = _mm_unpacklo_ps(loadPair(q4 + 2 * stride), loadPair(q4 + 3 * stride));
        age = _mm256_set_m128(_mm_movelh_ps(low4, high4), _mm_movelh_ps(low, high));
        out.lifetime = _mm256_set_m128(_mm_movehl_ps(high4, low4), _mm_movehl_ps(high, low));
    } else {
        age = _mm256_setr_ps(*attrib<float>(q, 0), *attrib<float>(q, stride), *attrib<float>(q, 2 * stride),
                             *attrib<float>(q, 3 * stride), *attrib<float>(q4, 0), *attrib<float>(q4, stride),
                             *attrib<float>(q4, 2 * stride), *attrib<float>(q4, 3 * stride));
    }
    const __m256 born = _mm256_cmp_ps(age, zero, _CMP_LT_OQ);
    const __m256 step = _mm256_blendv_ps(frame, _mm256_xor_ps(age, _mm256_set1_ps(-0.0f)), born);
    late[e] = _mm256_movemask_ps(born);
    // A lane born within the frame counts its age from 0. Few eights hold one, and where none does the
    // division goes ahead on the age as read instead of waiting for the comparison. The motion a record
    // at a time needs the steps of such eights alone.
    if (late[e] != 0) [[unlikely]] {
        age = _mm256_andnot_ps(born, age);
        stepLanes[e] = step;
    } else if (pass.allSteps) {
        stepLanes[e] = step;
    }
    out.normalised = zero;
    if (Rows || paired) {
        // A zero lifetime's lane divides to an infinity or a NaN, which the mask clears.
        const __m256 ageless = _mm256_cmp_ps(out.lifetime, zero, _CMP_EQ_OQ);
        out.normalised = _mm256_andnot_ps(ageless, _mm256_div_ps(age, out.lifetime));
    }
    if (pass.steps != nullptr) [[unlikely]] {
        _mm256_storeu_ps(pass.steps + 8 * e, step);
    }
    if (pass.ages != nullptr) [[unlikely]] {
        _mm256_storeu_ps(pass.ages + 8 * e, out.normalised);
    }
    out.aged = _mm256_add_ps(age, step);
    gone[e] = _mm256_movemask_ps(_mm256_cmp_ps(out.aged, out.lifetime, _CMP_GE_OQ));
    return out;
}

// The second half: the colours on the fade (Fade 1 one whose channels lie in 0-1, 2 any other, 0 none),
// and the ages and colours written to the records at q.
template <bool Rows, int Fade>
__attribute__((target("avx2"), always_inline)) inline void writeEight(char* q, const SEightsPass& pass,
                                                                      const SColorFadeLanes<FloatLanes8>& fade,
                                                                      const SAgedEight& lanes)
{
    const int stride = pass.stride;
    __m256 colors = lanes.colors;
    if (Fade != 0) {
        FloatLanes8 times;
        std::memcpy(&times, &lanes.normalised, sizeof(times));
        LaneWords8 packed;
        if (Fade == 1) {
            packUnitColorFade(fade, times, packed);
        } else {
            packColorFade(fade, times, packed);
        }
        std::memcpy(&colors, &packed, sizeof(colors));
    }
    if (Rows) {
        // The four words back as rows, the lifetime and the word after it as they were read.
        storeLanesAsRows(q, stride, lanes.aged, lanes.lifetime, lanes.third, colors);
        return;
    }
    char* const q4 = q + 4 * stride;
    storeFourFloats(q, stride, _mm256_castps256_ps128(lanes.aged));
    storeFourFloats(q4, stride, _mm256_extractf128_ps(lanes.aged, 1));
    if (Fade != 0) {
        __m256i words = _mm256_castps_si256(colors);
        const __m128i low = _mm256_castsi256_si128(words);
        const __m128i high = _mm256_extracti128_si256(words, 1);
        char* const c = q + pass.colorAt;
        *attrib<int>(c, 0) = _mm_cvtsi128_si32(low);
        *attrib<int>(c, stride) = _mm_cvtsi128_si32(_mm_shuffle_epi32(low, 0x55));
        *attrib<int>(c, 2 * stride) = _mm_cvtsi128_si32(_mm_shuffle_epi32(low, 0xAA));
        *attrib<int>(c, 3 * stride) = _mm_cvtsi128_si32(_mm_shuffle_epi32(low, 0xFF));
        *attrib<int>(c, 4 * stride) = _mm_cvtsi128_si32(high);
        *attrib<int>(c, 5 * stride) = _mm_cvtsi128_si32(_mm_shuffle_epi32(high, 0x55));
        *attrib<int>(c, 6 * stride) = _mm_cvtsi128_si32(_mm_shuffle_epi32(high, 0xAA));
        *attrib<int>(c, 7 * stride) = _mm_cvtsi128_si32(_mm_shuffle_epi32(high, 0xFF));
    }
}

// The first of chunkOfEights' passes: the steps, normalised ages and ages after the frame of eights whole
// eights of records from r, their colours on the plan's fade, the steps kept in stepLanes (see
// SEightsPass), and for each eight the lanes born within the frame (late) and whose age reaches its
// lifetime (gone). Rows: an age, its lifetime, a word and the current colour side by side, read and
// written as one row a record. An eight's work from its rows to its colours is one long chain, of which
// the processor holds too little at once to overlap two eights' chains: each turn of the loop starts an
// eight and finishes the one before it.
template <bool Rows, int Fade>
__attribute__((target("avx2"))) void ageEights(char* r, int eights, const SEightsPlan& plan, int first,
                                               __m256* stepLanes, int* late, int* gone)
{
    // Copies the records' stores cannot be taken to change, so that they stay in registers.
    const SEightsPass pass = {_mm256_set1_ps(plan.dt),
                              plan.stride,
                              plan.layout.lifetime != -1,
                              !plan.byRecord,
                              plan.layout.currentColor - plan.layout.age,
                              plan.steps != nullptr ? plan.steps + first : nullptr,
                              plan.ages != nullptr ? plan.ages + first : nullptr};
    const int eightStride = 8 * pass.stride;
    char* q = r + plan.layout.age;
    SAgedEight pending = ageEight<Rows>(q, pass, 0, stepLanes, late, gone);
    for (int e = 1; e < eights; ++e, q += eightStride) {
        const SAgedEight next = ageEight<Rows>(q + eightStride, pass, e, stepLanes, late, gone);
        writeEight<Rows, Fade>(q, pass, plan.fade, pending);
        pending = next;
    }
    writeEight<Rows, Fade>(q, pass, plan.fade, pending);
}

// What a velocity operation does over a whole frame: acceleration's addition, linear drag's factor and
// whether it leaves the particle moving.
struct SWholeFrame {
    float add[3];
    float factor;
    bool kept;
};

// The motion of the eight records at r0 as lanes: the velocity operations in their order over each lane's
// step, or over the whole frame when wholeFrame is set and every lane steps it, then integration.
__attribute__((target("avx2"), always_inline)) inline void moveEightAsLanes(char* r0, int stride,
                                                                            const SParticleOp* const* velocityOps,
                                                                            int velocityCount,
                                                                            const SWholeFrame* wholeFrame,
                                                                            __m256 frame, __m256 step)
{
    const __m256 zero = _mm256_setzero_ps();
    const int four = 4 * stride;
    __m256 px = loadRows(r0, four);
    __m256 py = loadRows(r0 + stride, four);
    __m256 pz = loadRows(r0 + 2 * stride, four);
    __m256 vx = loadRows(r0 + 3 * stride, four);
    transposeHalves(px, py, pz, vx);
    char* const r4 = r0 + four;
    // Velocity y and z of two records side by side in each half, then parted into lanes.
    const __m256 yz01 = _mm256_set_m128(loadTwoPairs(r4 + 16, r4 + stride + 16), loadTwoPairs(r0 + 16, r0 + stride + 16));
    const __m256 yz23 = _mm256_set_m128(loadTwoPairs(r4 + 2 * stride + 16, r4 + 3 * stride + 16),
                                        loadTwoPairs(r0 + 2 * stride + 16, r0 + 3 * stride + 16));
    __m256 vy = _mm256_shuffle_ps(yz01, yz23, 0x88);
    __m256 vz = _mm256_shuffle_ps(yz01, yz23, 0xDD);
    if (wholeFrame != nullptr && _mm256_movemask_ps(_mm256_cmp_ps(step, frame, _CMP_NEQ_UQ)) == 0) {
        for (int o = 0; o < velocityCount; ++o) {
            const SWholeFrame& whole = wholeFrame[o];
            switch (velocityOps[o]->kind) {
            case SParticleOp::eKind_Accelerate:
                vx = _mm256_add_ps(vx, _mm256_set1_ps(whole.add[0]));
                vy = _mm256_add_ps(vy, _mm256_set1_ps(whole.add[1]));
                vz = _mm256_add_ps(vz, _mm256_set1_ps(whole.add[2]));
                break;
            case SParticleOp::eKind_DragLinear:
                if (whole.kept) {
                    const __m256 f = _mm256_set1_ps(whole.factor);
                    vx = _mm256_mul_ps(vx, f);
                    vy = _mm256_mul_ps(vy, f);
                    vz = _mm256_mul_ps(vz, f);
                } else {
                    vx = zero;
                    vy = zero;
                    vz = zero;
                }
                break;
            default:
                changeVelocity(*velocityOps[o], step, vx, vy, vz);
                break;
            }
        }
    } else {
        for (int o = 0; o < velocityCount; ++o) {
            changeVelocity(*velocityOps[o], step, vx, vy, vz);
        }
    }
    px = _mm256_add_ps(px, _mm256_mul_ps(vx, step));
    py = _mm256_add_ps(py, _mm256_mul_ps(vy, step));
    pz = _mm256_add_ps(pz, _mm256_mul_ps(vz, step));
    const __m256 low = _mm256_unpacklo_ps(vy, vz);
    const __m256 high = _mm256_unpackhi_ps(vy, vz);
    storeLanesAsRows(r0, stride, px, py, pz, vx);
    _mm_storel_pi(reinterpret_cast<__m64*>(r0 + 16), _mm256_castps256_ps128(low));
    _mm_storeh_pi(reinterpret_cast<__m64*>(r0 + stride + 16), _mm256_castps256_ps128(low));
    _mm_storel_pi(reinterpret_cast<__m64*>(r0 + 2 * stride + 16), _mm256_castps256_ps128(high));
    _mm_storeh_pi(reinterpret_cast<__m64*>(r0 + 3 * stride + 16), _mm256_castps256_ps128(high));
    const __m128 low4 = _mm256_extractf128_ps(low, 1);
    const __m128 high4 = _mm256_extractf128_ps(high, 1);
    _mm_storel_pi(reinterpret_cast<__m64*>(r4 + 16), low4);
    _mm_storeh_pi(reinterpret_cast<__m64*>(r4 + stride + 16), low4);
    _mm_storel_pi(reinterpret_cast<__m64*>(r4 + 2 * stride + 16), high4);
    _mm_storeh_pi(reinterpret_cast<__m64*>(r4 + 3 * stride + 16), high4);
}

// The sizes of count records from r.
__attribute__((target("avx2"), always_inline)) inline void sizeRecords(char* r, int count, const SEightsPlan& plan)
{
    for (int i = 0; i < count; ++i) {
        char* const rec = r + i * plan.stride;
        storePair(rec + plan.layout.currentSize,
                  plan.sizeKind == 2 ? recordSize<2>(rec, plan.scale, plan.layout.initialSize) : plan.scale);
    }
}

// The motion of eights whole eights of records from r eight at a time as lanes, for velocity operations
// the record-at-a-time motion does not take; then their sizes.
__attribute__((target("avx2"), always_inline)) inline void moveEights(char* r, int eights, const SEightsPlan& plan,
                                                                      const __m256* stepLanes)
{
    // Where every particle of an eight steps the whole frame, acceleration adds the same to each velocity
    // and linear drag scales each by the same factor (or stops it): those are worked out once, as each
    // lane would work them.
    SWholeFrame wholeFrame[kMaxVortexaModuleChildren];
    for (int o = 0; o < plan.velocityCount; ++o) {
        const SParticleOp& op = *plan.velocityOps[o];
        if (op.kind == SParticleOp::eKind_Accelerate) {
            for (int c = 0; c < 3; ++c) {
                wholeFrame[o].add[c] = op.vector[c] * plan.dt;
            }
        } else if (op.kind == SParticleOp::eKind_DragLinear) {
            wholeFrame[o].factor = 1.0f - op.a * plan.dt;
            wholeFrame[o].kept = !(wholeFrame[o].factor <= 0.0f);
        }
    }
    const __m256 frame = _mm256_set1_ps(plan.dt);
    for (int e = 0; e < eights; ++e) {
        moveEightAsLanes(r + 8 * e * plan.stride, plan.stride, plan.velocityOps, plan.velocityCount, wholeFrame, frame,
                         stepLanes[e]);
    }
    if (plan.sizeKind != 0) {
        sizeRecords(r, 8 * eights, plan);
    }
}

// An eight with a particle born within the frame: its motion as lanes over each lane's step, and its sizes.
__attribute__((target("avx2"), noinline)) void moveLateEight(char* r0, const SEightsPlan& plan, __m256 step)
{
    moveEightAsLanes(r0, plan.stride, plan.velocityOps, plan.velocityCount, nullptr, step, step);
    if (plan.sizeKind != 0) {
        sizeRecords(r0, 8, plan);
    }
}

// The plan of chunkOfEights for the operations of a call (see integrateFours).
__attribute__((target("avx2"))) void planEights(const SFourLayout& layout, int stride, const SParticleOp* ops,
                                                int opCount, float dt, float* steps, float* ages, SEightsPlan* plan)
{
    plan->layout = layout;
    plan->stride = stride;
    plan->dt = dt;
    plan->steps = steps;
    plan->ages = ages;
    const SParticleOp* size = nullptr;
    const SParticleOp* fade = nullptr;
    plan->velocityCount = 0;
    for (int o = 0; o < opCount; ++o) {
        const SParticleOp& op = ops[o];
        switch (op.kind) {
        case SParticleOp::eKind_Size:
            size = &op;
            break;
        case SParticleOp::eKind_Fade:
            fade = &op;
            break;
        case SParticleOp::eKind_None:
            break;
        default:
            plan->velocityOps[plan->velocityCount++] = &op;
            break;
        }
    }
    plan->sizeKind = size == nullptr ? 0 : (layout.initialSize == -1 ? 1 : 2);
    plan->scale = size != nullptr ? _mm_setr_ps(size->a, size->b, 0.0f, 0.0f) : _mm_setzero_ps();
    if (fade != nullptr) {
        spreadColorFade(*fade->fade, &plan->fade);
    }
    const bool rows = layout.lifetime != -1 && layout.currentColor == layout.age + 12;
    const int fadeKind = fade == nullptr ? 0 : (fade->fade->unit ? 1 : 2);
    plan->age = rows ? (fadeKind == 0 ? ageEights<true, 0> : fadeKind == 1 ? ageEights<true, 1> : ageEights<true, 2>)
                     : (fadeKind == 0   ? ageEights<false, 0>
                        : fadeKind == 1 ? ageEights<false, 1>
                                        : ageEights<false, 2>);
    plan->byRecord = pairVelocityOps(plan->velocityOps, plan->velocityCount, dt, &plan->motion);
    plan->move = plan->sizeKind == 0 ? recordMover<0>(plan->motion)
                 : plan->sizeKind == 1 ? recordMover<1>(plan->motion)
                                       : recordMover<2>(plan->motion);
}

// chunkOfFours eight particles at a time, in two passes over eights whole eights of records from r: first
// the steps, ages and colours, which need the ages alone, eight particles as lanes; then the motion
// (the velocity operations in their order, integration) and sizes, a record at a time where the
// operations are acceleration and linear drag, each record read once as it stands, else as lanes. Size
// and colour each set their attribute from what no operation changes, so of several only the last
// one's values stay, and only it is worked.
__attribute__((target("avx2"))) int chunkOfEights(char* r, int eights, const SEightsPlan& plan, int first, int* dying)
{
    __m256 stepLanes[kChunkEights];
    int late[kChunkEights];
    int gone[kChunkEights];
    plan.age(r, eights, plan, first, stepLanes, late, gone);
    int dead = 0;
    if (dying != nullptr) {
        for (int e = 0; e < eights; ++e) {
            for (int bits = gone[e], j = 0; bits != 0; ++j, bits >>= 1) {
                if ((bits & 1) != 0) {
                    dying[dead++] = first + 8 * e + j;
                }
            }
        }
    }
    if (plan.layout.previous != -1) {
        const int stride = plan.stride;
        for (int i = 0; i < 8 * eights; ++i) {
            std::memcpy(r + i * stride + plan.layout.previous, r + i * stride, sizeof(CVector));
        }
    }
    if (plan.byRecord) {
        plan.move(r, eights, plan, stepLanes, late);
    } else {
        moveEights(r, eights, plan, stepLanes);
    }
    return dead;
}

// Again, with the 32 registers of the 512-bit encoding for the motion as lanes, which spares the spills of
// its constants and lanes (the vectors stay 256 bits); the other passes are shared. Its fused
// multiply-adds would round once where the four-lane pass rounds twice, so none are made.
__attribute__((target("avx2,avx512f,avx512vl,avx512bw"), SIZZLEBROOK_UNFUSED flatten)) int
chunkOfEightsVex512(char* r, int eights, const SEightsPlan& plan, int first, int* dying)
{
    return chunkOfEights(r, eights, plan, first, dying);
}

}  // namespace

int CParticleSystem::integrateFours(const SParticleOp* ops, int opCount, char* records, int n, float dt, float* steps,
                                    float* ages, int* dying) const
{
    const SFourLayout layout = {offsets[eParticleAttrib_Age],         offsets[eParticleAttrib_Lifetime],
                                offsets[eParticleAttrib_PreviousPosition], offsets[eParticleAttrib_CurrentSize],
                                offsets[eParticleAttrib_InitialSize], offsets[eParticleAttrib_CurrentColor]};
    const int stride = recordSize;
    int dead = 0;
    const int eights = gEightLanes ? n / 8 : 0;
    if (eights > 0) {
        SEightsPlan plan;
        planEights(layout, stride, ops, opCount, dt, steps, ages, &plan);
        const auto chunk = gWideRegisters ? chunkOfEightsVex512 : chunkOfEights;
        for (int e = 0; e < eights; e += kChunkEights) {
            const int count = eights - e < kChunkEights ? eights - e : kChunkEights;
            dead += chunk(records + 8 * e * stride, count, plan, 8 * e, dying != nullptr ? dying + dead : nullptr);
        }
    }
    const int whole = n / 4;
    for (int g = 2 * eights; g < whole; g += kChunkFours) {
        const int fours = whole - g < kChunkFours ? whole - g : kChunkFours;
        dead += chunkOfFours(records + 4 * g * stride, fours, 4 * fours, stride, layout, ops, opCount, dt, steps, ages,
                             4 * g, dying != nullptr ? dying + dead : nullptr);
    }
    const int first = 4 * whole;
    if (first < n) {
        // A short last four is worked in a copy, filled out with copies of the last particle, and its
        // live records copied back.
        const int live = n - first;
        alignas(16) char tail[4 * kMaxRecordSize];
        for (int j = 0; j < 4; ++j) {
            copyRecord(tail + j * stride, records + (first + (j < live ? j : live - 1)) * stride, stride);
        }
        dead += chunkOfFours(tail, 1, live, stride, layout, ops, opCount, dt, steps, ages, first,
                             dying != nullptr ? dying + dead : nullptr);
        for (int j = 0; j < live; ++j) {
            copyRecord(records + (first + j) * stride, tail + j * stride, stride);
        }
    }
    return dead;
}

void CParticleSystem::process(float dt, CEffectInstance* instance)
{
    if (!enabled || getBlock(instance) == nullptr) {
        return;
    }
    SParticleSystemInstance* block = getBlock(instance);
    if (instance->state != CEffectInstance::eState_Released) {
        openNewRun(instance);
        forEachStage(kParticleStage_Emission, [&](CParticleSystemModule* child) {
            child->processEmission(instance, block, dt);
            block = getBlock(instance);
        });
        closeNewRun();
    }

    const int n = block->count;
    bool staged = false;
    forEachStage(kParticleStage_BeforeIntegration | kParticleStage_AfterIntegration,
                 [&](CParticleSystemModule*) { staged = true; });
    // When a lifetime module is all that removes particles and nothing changes them after integration,
    // integration notes the dead as it ages them and the module goes straight to them.
    CLifetimeModule* lifetime = nullptr;
    bool otherDeaths = false;
    forEachStage(kParticleStage_Death, [&](CParticleSystemModule* child) {
        if (lifetime == nullptr && !otherDeaths && typeid(*child) == typeid(CLifetimeModule)) {
            lifetime = static_cast<CLifetimeModule*>(child);
        } else {
            otherDeaths = true;
        }
    });
    bool after = false;
    forEachStage(kParticleStage_AfterIntegration, [&](CParticleSystemModule*) { after = true; });
    const bool marking = lifetime != nullptr && !otherDeaths && !after && !keepOrder &&
                         hasAttrib(eParticleAttrib_Age) && hasAttrib(eParticleAttrib_Lifetime);
    if (marking && static_cast<size_t>(n) > gDyingParticles.size()) {
        gDyingParticles.resize(static_cast<size_t>(n));
    }
    int* const dying = marking && n > 0 ? gDyingParticles.data() : nullptr;
    int dead = 0;
    if (!staged) {
        // No child reads the steps or the normalised ages: each particle is stepped, remembered and
        // moved in one visit, and neither list is written.
        dead = integrateUnstaged(block->records(), n, dt, dying);
        removeDead(instance, block, lifetime, dying, dead);
        return;
    }

    const bool hasAges = hasAttrib(eParticleAttrib_Age) && hasAttrib(eParticleAttrib_Lifetime);
    // Rounded up to whole groups of four so that the ages are divided four at a time.
    const size_t rounded = (static_cast<size_t>(n) + 3) & ~static_cast<size_t>(3);
    if (rounded > gParticleSteps.size()) {
        gParticleSteps.resize(rounded);
    }
    if (hasAges && rounded > gParticleAges.size()) {
        gParticleAges.resize(rounded);
        gParticleLifetimes.resize(rounded);
    }
    float* const steps = n > 0 ? gParticleSteps.data() : nullptr;
    float* const ages = n > 0 && hasAges ? gParticleAges.data() : nullptr;
    float* const lifetimes = ages != nullptr ? gParticleLifetimes.data() : nullptr;
    char* const records = block->records();

    if (n > 0 && foursFit()) {
        SParticleOp ops[kMaxVortexaModuleChildren];
        int opCount = 0;
        bool all = true;
        forEachStage(kParticleStage_BeforeIntegration, [&](CParticleSystemModule* child) {
            all = all && child->openFour(instance, &ops[opCount++]);
        });
        if (all) {
            // Every module before integration is an operation: four particles at a time go through the
            // steps, the operations and integration while they are at hand, in one pass over the block.
            dead = integrateFours(ops, opCount, records, n, dt, after ? steps : nullptr, after ? ages : nullptr, dying);
            forEachStage(kParticleStage_AfterIntegration, [&](CParticleSystemModule* child) {
                child->processParticles(instance, block, steps, ages, records);
            });
            removeDead(instance, block, lifetime, dying, dead);
            return;
        }
    }

    bool alone = true;
    forEachStage(kParticleStage_BeforeIntegration,
                 [&](CParticleSystemModule* child) { alone = alone && worksEachParticleAlone(*child); });
    if (alone) {
        // Every module before integration works each particle by itself with values fixed for the
        // call, so the particles go through all of them a run at a time while the run is still in the
        // cache, instead of each module walking the whole block. Each particle still meets the
        // modules in their order, with the same values.
        for (int start = 0; start < n; start += kParticleRun) {
            const int count = n - start < kParticleRun ? n - start : kParticleRun;
            char* const run = records + start * recordSize;
            float* const runAges = ages != nullptr ? ages + start : nullptr;
            prepareSteps(run, count, dt, steps + start, runAges, lifetimes != nullptr ? lifetimes + start : nullptr);
            SParticleSystemInstance part;
            part.capacity = count;
            part.count = count;
            forEachStage(kParticleStage_BeforeIntegration, [&](CParticleSystemModule* child) {
                child->processParticles(instance, &part, steps + start, runAges, run);
            });
            dead += integrateSteps(run, count, steps + start, start, dying != nullptr ? dying + dead : nullptr);
        }
    } else {
        prepareSteps(records, n, dt, steps, ages, lifetimes);
        forEachStage(kParticleStage_BeforeIntegration, [&](CParticleSystemModule* child) {
            child->processParticles(instance, block, steps, ages, records);
        });
        dead = integrateSteps(records, n, steps, 0, dying);
    }

    forEachStage(kParticleStage_AfterIntegration, [&](CParticleSystemModule* child) {
        child->processParticles(instance, block, steps, ages, records);
    });
    removeDead(instance, block, lifetime, dying, dead);
}

void CParticleSystem::removeDead(CEffectInstance* instance, SParticleSystemInstance* block, CLifetimeModule* lifetime,
                                 const int* dying, int dead)
{
    if (block->count <= 0) {
        return;
    }
    if (dying != nullptr) {
        lifetime->removeDead(instance, block, dying, dead);
        return;
    }
    forEachStage(kParticleStage_Death,
                 [&](CParticleSystemModule* child) { child->processDeath(instance, block, block->records()); });
}

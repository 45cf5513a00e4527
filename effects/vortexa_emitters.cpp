/*
 * Fills particle systems from emitters: at a steady rate, in bursts, or along the bones of an
 * attached model. For the first two, processEmission works out when in the frame each particle is
 * due, leaves that time in the instance's subTime and calls the system's addParticle; processNew
 * then reads subTime to place and launch the record. The skeletal emitter instead fills in its
 * records itself after addParticle returns, and its processDeath removes them once their age
 * passes a limit. Settings belong to the module and are shared by its instances, while timers and
 * transforms sit in a block that setupInstance stores in moduleData and without which nothing is
 * emitted.
 */
#include "effects/vortexa_emitters.h"

#include "anim/deformable_model_instance.h"
#include "anim/skeleton.h"
#include "effects/vortexa_effect.h"
#include "effects/vortexa_module_fields.h"
#include "effects/vortexa_ref_frames.h"
#include "effects/vortexa_shapes.h"
#include "effects/vortexa_variables.h"
#include "foundation/math/byte_order.h"
#include "foundation/math/math_utils.h"
#include "foundation/streams/bytes_left.h"
#include "foundation/strings/str_list.h"
#include "render/model_cache.h"

#include <cmath>
#include <cstring>

namespace {

// A record is raw bytes laid out by the particle system, so the offset must come from that
// system's getOffset for an attribute it really carries; nothing is checked here.
CVector& vectorAt(char* record, int offset)
{
    return *reinterpret_cast<CVector*>(record + offset);
}

float& floatAt(char* record, int offset)
{
    return *reinterpret_cast<float*>(record + offset);
}

// Compares by address, so a slot that refers to another variable keeps it.
void replaceFloat(CFloatBase** slot, const CVortexaVariable* v, CFloatBase* constant)
{
    if (*slot == v) {
        *slot = constant;
    }
}

}  // namespace

CEmitterModule::CEmitterModule()
    : emitAlongNormal(true),
      normalSpeed(kVortexaConstantOneFloat),
      rate(kVortexaConstantOneFloat),
      burstMode(false),
      burstCount(kVortexaConstantOneFloat),
      burstInterval(kVortexaConstantOneFloat),
      emitting(nullptr),
      stood(false)
{
    // processNew writes these three attributes without asking hasAttrib, so the module has to
    // request them itself.
    attribMask = (1u << eParticleAttrib_Position) | (1u << eParticleAttrib_Velocity) | (1u << eParticleAttrib_Age);
    stageFlags = kParticleStage_Emission | kParticleStage_New;
    moduleFlags |= 0x7;
}

// Reads the fields in stream order and stops at the first that fails, so reordering the chain
// would change the format. The kind is passed in so that a derived emitter's errors carry its own
// name.
bool CEmitterModule::loadEmitterFields(CInStream& in, String& error, const char* kind)
{
    return readTruthField(in, &emitAlongNormal, kind, error) && readFloatField(*this, in, &normalSpeed, kind, error) &&
           readFloatField(*this, in, &rate, kind, error) && readTruthField(in, &burstMode, kind, error) &&
           readFloatField(*this, in, &burstCount, kind, error) &&
           readFloatField(*this, in, &burstInterval, kind, error);
}

bool CEmitterModule::loadBinary(CInStream& in, String& error)
{
    return CVortexaModule::loadBinary(in, error) && loadEmitterFields(in, error, "CEmitterModule");
}

// Allocates the instance block and marks it as not yet run. A derived emitter passes the size of
// its larger struct, which must begin with the SEmitterInstance part because the same pointer is
// later read as either type. False means an index outside moduleData or no memory.
bool CEmitterModule::setupEmitterInstance(CEffectInstance* instance, int bytes)
{
    CVortexaModule::setupInstance(instance);
    if (index < 0 || index >= kMaxVortexaModules) {
        return false;
    }
    SEmitterInstance* const data = static_cast<SEmitterInstance*>(instance->allocInstanceMemory(bytes));
    if (data == nullptr) {
        return false;
    }
    // Clears all the bytes asked for, including a derived struct's own fields, so it has to come
    // before the assignments below.
    std::memset(static_cast<void*>(data), 0, static_cast<size_t>(bytes));
    data->timer = kNotRun;
    data->previous = kXFormIdentity;
    data->current = kXFormIdentity;
    instance->moduleData[index] = data;
    return true;
}

bool CEmitterModule::setupInstance(CEffectInstance* instance)
{
    return setupEmitterInstance(instance, static_cast<int>(sizeof(SEmitterInstance)));
}

// Null when the index is out of range or the slot is empty; callers test for it instead of
// assuming that setup succeeded.
SEmitterInstance* CEmitterModule::getInstanceData(CEffectInstance* instance) const
{
    if (index < 0 || index >= kMaxVortexaModules) {
        return nullptr;
    }
    return static_cast<SEmitterInstance*>(instance->moduleData[index]);
}

int CEmitterModule::getInstanceMemoryUsed(CEffectInstance* instance)
{
    return getInstanceData(instance) != nullptr ? static_cast<int>(sizeof(SEmitterInstance)) : 0;
}

// Each dropped reference falls back to the constant one, the same value the constructor gives, so
// these pointers can be read without a null test.
void CEmitterModule::removeVariablePointer(CVortexaVariable* v)
{
    replaceFloat(&normalSpeed, v, kVortexaConstantOneFloat);
    replaceFloat(&rate, v, kVortexaConstantOneFloat);
    replaceFloat(&burstCount, v, kVortexaConstantOneFloat);
    replaceFloat(&burstInterval, v, kVortexaConstantOneFloat);
}

// Takes the worst case: the largest burst at the shortest interval, or the highest rate, with
// particles living as long as maxLifetime.
double CEmitterModule::estimateParticles(float maxLifetime) const
{
    if (burstMode) {
        return CParticleSystem::burstEstimate(burstCount->getMax(), burstInterval->getMin(), maxLifetime);
    }
    return CParticleSystem::rateEstimate(rate->getMax(), maxLifetime);
}

// Emits one frame's particles for one instance. The members emitting and stood are module state
// valid only during this call, which is how processNew recognises the particles made by this
// emitter.
void CEmitterModule::processEmission(CEffectInstance* instance, SParticleSystemInstance* /*block*/, float dt)
{
    SEmitterInstance* const data = getInstanceData(instance);
    if (data == nullptr) {
        return;
    }
    const bool firstFrame = data->timer == kNotRun;
    if (firstFrame) {
        data->timer = 0.0f;
        data->interval = 0.0f;
    }
    // Points multiply from the left, so this goes from the emitter's frame to the world and then
    // into the particle system's frame, where positions are stored.
    data->current = moduleFrameInstance(instance, this).localToWorld *
                    moduleFrameInstance(instance, getParticleSystem()).worldToLocal;
    // Setup leaves previous at identity, which is no real place; without this the first frame's
    // particles would be spread from there to the emitter.
    if (firstFrame) {
        data->previous = data->current;
    }
    emitting = data;
    stood = data->previous == data->current;
    if (burstMode) {
        emitBursts(instance, data, dt);
    } else {
        emitAtRate(instance, data, dt, firstFrame);
    }
    emitting = nullptr;
    data->previous = data->current;
}

void CEmitterModule::emitAtRate(CEffectInstance* instance, SEmitterInstance* data, float dt, bool firstFrame)
{
    const float perSecond = rate->get(instance->age, instance);
    if (!(perSecond > 0.0f)) {
        // Nothing is due (a rate that is no number included); the timer holds the frame, as a zero
        // rate's count of 0 leaves it.
        data->timer = dt;
        return;
    }
    const float interval = 1.0f / perSecond;
    CParticleSystem* const system = getParticleSystem();
    // More than a block could ever hold is due (a rate past any the heap holds, or no longer a finite
    // count): the frame fills what the system holds, and what it could not hold is not owed later.
    const float due = (data->timer + dt) * perSecond;
    const float most = static_cast<float>(system->getMostRecords());
    int n = 0;
    float offset = 0.0f;
    // Written as a negation so that a due that is no number also lands here; converting such a
    // value, or one too large, to int is undefined.
    if (!(due < most)) {
        n = static_cast<int>(most);
        data->timer = 0.0f;
    } else {
        n = static_cast<int>(due);
        // The first frame also gets a particle at time 0, on top of the whole intervals that fit.
        if (firstFrame) {
            n += 1;
        } else {
            offset = interval - data->timer;
        }
        // Also holds when n is 0, where it reduces to timer + dt: at 2 per second with timer 0.1
        // and dt 0.1, offset is 0.4 and the result is 0.1 - (-0.5 + 0.4) = 0.2.
        data->timer = dt - (static_cast<float>(n - 1) * interval + offset);
        // A rate so small its interval is no finite time makes no number of the time since the last
        // particle: none is due.
        if (!std::isfinite(data->timer)) {
            data->timer = 0.0f;
        }
    }
    for (int i = 0; i < n; ++i) {
        data->subTime = static_cast<float>(i) * interval + offset;
        // The block is fetched again for each particle, so the loop does not depend on addParticle
        // leaving it where it was.
        if (system->addParticle(instance, system->getBlock(instance), dt) == nullptr) {
            return;
        }
    }
}

// Walks through the bursts due in this frame, with last as the time of the previous burst relative
// to the frame's start. With interval 0.5, timer 0.4 and dt 0.2, last is -0.4 and 0.6 has passed,
// so a burst falls at 0.1; then 0.1 is left in timer and the loop ends.
void CEmitterModule::emitBursts(CEffectInstance* instance, SEmitterInstance* data, float dt)
{
    CParticleSystem* const system = getParticleSystem();
    float last = -data->timer;
    for (int bursts = 0;; ++bursts) {
        data->timer = dt - last;
        if (data->timer < data->interval) {
            return;
        }
        if (bursts == kMaxBurstsPerFrame) {
            // The frame's remaining bursts are dropped rather than owed to the next frame.
            data->timer = 0.0f;
            return;
        }
        // The old interval dates this burst and the newly read one sets the wait for the next. On
        // the first frame the interval is 0, so the first burst comes at time 0.
        data->subTime = last + data->interval;
        data->interval = burstInterval->get(instance->age, instance);
        // Without a positive interval the loop could not move forward in time, so this burst is
        // skipped and the timer starts over.
        if (data->interval <= 0.0f) {
            data->timer = 0.0f;
            return;
        }
        // A count past what a block could hold (or no number at all) has no whole value: the burst
        // fills what the system holds.
        const float wanted = burstCount->get(instance->age, instance);
        const float most = static_cast<float>(system->getMostRecords());
        const int count = wanted > 0.0f ? static_cast<int>(wanted < most ? wanted : most) : 0;
        for (int i = 0; i < count; ++i) {
            if (system->addParticle(instance, system->getBlock(instance), dt) == nullptr) {
                break;
            }
        }
        last = data->subTime;
    }
}

// Gives a new record its launch velocity, position and age, using the subTime its emission loop
// has just set.
void CEmitterModule::processNew(CEffectInstance* instance, SParticleSystemInstance* /*block*/, float dt, char* record)
{
    SEmitterInstance* const data = getInstanceData(instance);
    // A particle another emitter of the system made is that emitter's to place and launch: placed by
    // every emitter, it went where the last one put it and left with the sum of their launches.
    if (data == nullptr || data != emitting) {
        return;
    }
    CParticleSystem* const system = getParticleSystem();
    // A record without a shape emits from the frame's origin, as a point does.
    static const CVortexaPoint kOrigin;
    const CVortexaShape& from = shape != nullptr ? *shape : static_cast<const CVortexaShape&>(kOrigin);
    const float speed = emitAlongNormal ? normalSpeed->get(instance->age, instance) : 0.0f;
    CVector point;
    if (speed != 0.0f) {
        CVector normal;
        from.getPointAndNormal(&point, &normal);
        // The normal is in the emitter's frame but velocity is kept in the system's, so it is
        // rotated out to the world and then in. Only rotations apply, as a direction has no place.
        const CVector launch = moduleFrameInstance(instance, this).localToWorld.rotate(normal * speed);
        vectorAt(record, system->getOffset(eParticleAttrib_Velocity)) +=
            moduleFrameInstance(instance, system).worldToLocal.rotate(launch);
    } else {
        point = from.getPoint();
    }

    CVector position;
    // Bursts use the current transform whatever their subTime, and an emitter that has not moved
    // needs no blending.
    if (burstMode || stood) {
        position = point * data->current;
    } else {
        // A moving emitter spreads the frame's particles along its path. With no time passing there is
        // no path, only where it is now.
        const float f = dt > 0.0f ? data->subTime / dt : 1.0f;
        // subTime can be negative when the rate rises: a timer of 0.1 left by a slow rate, then
        // 100 per second, gives an offset of 0.01 - 0.1 = -0.09. Such particles stay at the path's
        // start instead of being placed beyond it.
        if (f <= 0.0f) {
            position = point * data->previous;
        } else if (f >= 1.0f) {
            position = point * data->current;
        } else {
            CXForm between = kXFormIdentity;
            // Rotation and translation are blended separately, so the result stays a rigid
            // transform; a plain mix of the two matrices would not.
            between.setRotationFromQuat(slerp(xform2quat(data->previous), xform2quat(data->current), f));
            between.setTranslation(data->previous.getTranslation() * (1.0f - f) + data->current.getTranslation() * f);
            position = point * between;
        }
    }
    vectorAt(record, system->getOffset(eParticleAttrib_Position)) = position;
    floatAt(record, system->getOffset(eParticleAttrib_Age)) = data->subTime - dt;
    // Starts equal to the position, so a new particle shows no movement from an unset point.
    if (system->hasAttrib(eParticleAttrib_PreviousPosition)) {
        vectorAt(record, system->getOffset(eParticleAttrib_PreviousPosition)) = position;
    }
}

CSkeletalEmitterModule::CSkeletalEmitterModule() : unused(), boneCount(0)
{
    attribMask = (1u << eParticleAttrib_Position) | (1u << eParticleAttrib_Velocity) | (1u << eParticleAttrib_Age);
    stageFlags = kParticleStage_Death | kParticleStage_Emission | kParticleStage_New;
    // Bones that the record does not list keep these values and so emit nothing.
    for (int i = 0; i < kMaxBones; ++i) {
        emit[i] = false;
        size[i] = 1.0f;
        density[i] = 10.0f;
    }
}

bool CSkeletalEmitterModule::loadBinary(CInStream& in, String& error)
{
    static const char* const kKind = "CSkeletalEmitterModule";
    if (!CVortexaModule::loadBinary(in, error)) {
        return false;
    }
    s32 count = 0;
    if (in.read(unused, kUnusedBytes) != kUnusedBytes || !readIntField(in, &count, kKind, error)) {
        error = "Corrupt CSkeletalEmitterModule record";
        return false;
    }
    const int left = bytesLeft(in);
    // Each bone takes 12 bytes, so 120 bytes left allow at most 10 bones. A negative left means
    // the stream cannot tell, and then only the reads below catch a short record.
    if (count < 0 || (left >= 0 && count > left / 12)) {
        error.printf("Bad skeletal emitter bone count %d", count);
        return false;
    }
    boneCount = count < kMaxBones ? count : kMaxBones;
    // Runs to count, not boneCount: entries past kMaxBones are read and dropped so that the stream
    // ends up at the next record.
    for (int i = 0; i < count; ++i) {
        bool emits = false;
        float boneSize = 0.0f;
        float boneDensity = 0.0f;
        if (!readTruthField(in, &emits, kKind, error) || !readBinary(in, &boneSize) || !readBinary(in, &boneDensity)) {
            error = "Corrupt CSkeletalEmitterModule record";
            return false;
        }
        if (i < kMaxBones) {
            emit[i] = emits;
            size[i] = boneSize;
            density[i] = boneDensity;
        }
    }
    return true;
}

// The block holds a single model pointer, null until processEmission finds an attached model.
bool CSkeletalEmitterModule::setupInstance(CEffectInstance* instance)
{
    CVortexaModule::setupInstance(instance);
    if (index < 0 || index >= kMaxVortexaModules) {
        return false;
    }
    void* const data = instance->allocInstanceMemory(static_cast<int>(sizeof(const CDeformableModelInstance*)));
    if (data == nullptr) {
        return false;
    }
    *static_cast<const CDeformableModelInstance**>(data) = nullptr;
    instance->moduleData[index] = data;
    return true;
}

int CSkeletalEmitterModule::getInstanceMemoryUsed(CEffectInstance* instance)
{
    const bool has = index >= 0 && index < kMaxVortexaModules && instance->moduleData[index] != nullptr;
    return has ? static_cast<int>(sizeof(const CDeformableModelInstance*)) : 0;
}

double CSkeletalEmitterModule::estimateParticles(float /*maxLifetime*/) const
{
    return CParticleSystem::kSkeletalEmitterEstimate;
}

// Lays particles along the line from each emitting bone to its parent, density[i] per unit of
// length. Needs an instance attached to a whole model that has a skeleton; otherwise it emits
// nothing.
void CSkeletalEmitterModule::processEmission(CEffectInstance* instance, SParticleSystemInstance* /*block*/, float dt)
{
    if (index < 0 || index >= kMaxVortexaModules || instance->moduleData[index] == nullptr ||
        instance->attachment != CEffectInstance::eAttachment_WholeDeformableModel || instance->attachModel == nullptr) {
        return;
    }
    const CDeformableModelInstance* const model = instance->attachModel;
    *static_cast<const CDeformableModelInstance**>(instance->moduleData[index]) = model;
    const CSkeleton* const skeleton = model->getModelPtr() != nullptr ? model->getSkeletonPtr() : nullptr;
    if (skeleton == nullptr) {
        return;
    }
    const CMatrix& orientation = instance->attachOrientation != nullptr ? *instance->attachOrientation : kMatrixIdentity;
    const CVector origin = instance->attachPosition != nullptr ? *instance->attachPosition : kZeroVector;
    // The bones where they are drawn: a scaled model's further out.
    const auto world = [&](int bone) { return orientation.transform(model->getBoneOrgInOwnerSpace(bone)) + origin; };

    CParticleSystem* const system = getParticleSystem();
    const bool sized = system->hasAttrib(eParticleAttrib_InitialSize);
    const int bones = skeleton->getBoneCount() < kMaxBones ? skeleton->getBoneCount() : kMaxBones;
    float carry[kMaxBones];
    for (int i = 0; i < bones; ++i) {
        const int parentBone = skeleton->getBone(i).parent;
        // Set before the skip below, so children of a bone that does not emit start from 0 instead
        // of reading an unset value.
        carry[i] = 0.0f;
        // Bones come parent first, so a parent's carry is known; a parent out of order counts as a root.
        if (!emit[i] || parentBone < 0 || parentBone >= i) {
            continue;
        }
        const CVector a = world(i);
        const CVector d = world(parentBone) - a;
        float length = d.length();
        // Avoids dividing by zero when bone and parent coincide; the direction is then zero, so a
        // particle lands on the bone itself.
        if (length == 0.0f) {
            length = 0.0001f;
        }
        const CVector direction = d * (1.0f / length);
        const float step = 1.0f / density[i];
        // Starts where the parent's spacing left off. With length 0.9 and density 4 from 0,
        // particles go at 0, 0.25, 0.5 and 0.75; x ends at 1.0 and the carry is 0.1, so a child's
        // first particle sits 0.1 from that child.
        float x = carry[parentBone];
        while (x < length) {
            char* const record = system->addParticle(instance, system->getBlock(instance), dt);
            // A system that takes no more ends the whole walk, leaving the later bones without
            // particles.
            if (record == nullptr) {
                return;
            }
            vectorAt(record, system->getOffset(eParticleAttrib_Position)) = a + direction * x;
            // Starts at the negative of the limit that processDeath tests, so a fresh particle is
            // not removed at once.
            floatAt(record, system->getOffset(eParticleAttrib_Age)) = -kBornThisFrame;
            if (sized) {
                vectorAt(record, system->getOffset(eParticleAttrib_InitialSize)) = CVector(size[i], size[i], size[i]);
            }
            x += step;
        }
        carry[i] = x - length;
    }
}

void CSkeletalEmitterModule::processDeath(CEffectInstance* instance, SParticleSystemInstance* block, char* /*records*/)
{
    CParticleSystem* const system = getParticleSystem();
    const int age = system->getOffset(eParticleAttrib_Age);
    int i = 0;
    // After a removal i stays put and count is read again, so whichever record now fills that slot
    // is tested too. This relies on removeParticle lowering the count.
    while (i < block->count) {
        char* const record = block->records() + i * system->getRecordSize();
        if (floatAt(record, age) > kBornThisFrame) {
            system->removeParticle(instance, block, record);
        } else {
            ++i;
        }
    }
}

COrderedMeshEmitterModule::COrderedMeshEmitterModule() : model(nullptr), ints(), flag(false)
{
    // The base constructor has already set the low three bits; of those only 0x2 is kept.
    moduleFlags = (moduleFlags & ~0x7u) | 0x2;
    extra[0] = kVortexaConstantOneFloat;
    extra[1] = kVortexaConstantOneFloat;
}

COrderedMeshEmitterModule::~COrderedMeshEmitterModule()
{
    releaseModel();
}

// Clearing the pointer lets cache and the destructor both call this without giving the same
// reference back twice.
void COrderedMeshEmitterModule::releaseModel()
{
    if (model != nullptr) {
        CModelCache::removeReference(model);
        model = nullptr;
    }
}

bool COrderedMeshEmitterModule::loadBinary(CInStream& in, String& error)
{
    static const char* const kKind = "COrderedMeshEmitterModule";
    // Calls the two steps directly instead of CEmitterModule::loadBinary, so that errors in the
    // shared fields name this kind.
    if (!CVortexaModule::loadBinary(in, error) || !loadEmitterFields(in, error, kKind)) {
        return false;
    }
    if (!modelName.readBinary(in, -4)) {
        error = "Corrupt COrderedMeshEmitterModule record";
        return false;
    }
    for (s32& value : ints) {
        if (!readIntField(in, &value, kKind, error)) {
            return false;
        }
    }
    return readTruthField(in, &flag, kKind, error) && readFloatField(*this, in, &extra[0], kKind, error) &&
           readFloatField(*this, in, &extra[1], kKind, error);
}

void COrderedMeshEmitterModule::cache()
{
    CEmitterModule::cache();
    // Caching can happen more than once; giving up the old reference first keeps the module at
    // one. An empty name then leaves model null.
    releaseModel();
    if (modelName.isEmpty()) {
        return;
    }
    String error;
    CStrList dependencies;
    model = CModelCache::load(modelName, error, dependencies);
}

// The base part is set up first, because it allocates the larger block and clears it.
bool COrderedMeshEmitterModule::setupInstance(CEffectInstance* instance)
{
    if (!setupEmitterInstance(instance, static_cast<int>(sizeof(SOrderedMeshEmitterInstance)))) {
        return false;
    }
    SOrderedMeshEmitterInstance* const data = static_cast<SOrderedMeshEmitterInstance*>(instance->moduleData[index]);
    data->first = ints[2];
    data->second = ints[4];
    // 2 asks for a coin toss per instance.
    if (data->second == 2) {
        // Only the instance's copy changes, and ints[4] stays 2, so each new instance tosses
        // again: a draw of 0.7 gives 1, and 0.2 gives 0.
        data->second = randomUnit() >= 0.5f ? 1 : 0;
    }
    data->value = 0.0f;
    return true;
}

// Overridden because this block is larger than the base emitter's; the size must match what
// setupInstance asked for.
int COrderedMeshEmitterModule::getInstanceMemoryUsed(CEffectInstance* instance)
{
    return getInstanceData(instance) != nullptr ? static_cast<int>(sizeof(SOrderedMeshEmitterInstance)) : 0;
}

// The base call covers the four shared references, and the two extra ones are added here; a new
// variable field needs its own line, or it would keep pointing at a removed variable.
void COrderedMeshEmitterModule::removeVariablePointer(CVortexaVariable* v)
{
    CEmitterModule::removeVariablePointer(v);
    replaceFloat(&extra[0], v, kVortexaConstantOneFloat);
    replaceFloat(&extra[1], v, kVortexaConstantOneFloat);
}

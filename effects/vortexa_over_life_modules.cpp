/*
 * Changes live particles over their lives: acceleration, drag and attraction alter velocity, while
 * the others set size, colour or animation frame. Constructors declare the particle attributes and
 * stages a module needs, loadBinary reads the common record and then the module's own fields, and
 * processParticles walks a block of fixed-stride records through offsets asked of the particle
 * system. Some modules also offer openFour, which describes the same work as an SParticleOp for
 * four particles at a time, or returns false when it cannot. Modules are shared by the effect's
 * instances, so running state stays in the records.
 */
#include "effects/vortexa_over_life_modules.h"

#include "effects/vortexa_effect.h"
#include "effects/vortexa_float_variables.h"
#include "effects/vortexa_vector_variables.h"
#include "effects/vortexa_initial_modules.h"
#include "effects/vortexa_module_fields.h"
#include "effects/vortexa_ref_frames.h"
#include "effects/vortexa_shape_modules.h"
#include "effects/vortexa_variables.h"
#include "foundation/math/byte_order.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace {

constexpr u32 bit(EParticleAttrib attrib)
{
    // The attribute's enum value is its bit position in attribMask.
    return 1u << attrib;
}

template <typename T>
T& at(char* record, int offset)
{
    // There is no check here: the offset must not be -1, and T must be the type stored at that
    // place in the record.
    return *reinterpret_cast<T*>(record + offset);
}

template <typename T, typename C>
void replace(T** slot, const CVortexaVariable* v, C* constant)
{
    // Called when a variable goes away. The slot gets a shared constant instead of null because
    // processing dereferences it without a check.
    if (*slot == v) {
        *slot = constant;
    }
}

// Whether the particle may be changed by a module limited to the region: every particle without one.
bool inRegion(CVortexaRegion* region, CEffectInstance* instance, const CParticleSystem* system, char* record)
{
    if (region == nullptr) {
        return true;
    }
    // Positions are kept in the system's space, so they are taken to world space before the region
    // is asked.
    const CXForm& toWorld = moduleFrameInstance(instance, system).localToWorld;
    const int position = system->getOffset(eParticleAttrib_Position);
    // A system whose particles carry no position is tested at its own origin.
    const CVector local = position != -1 ? at<CVector>(record, position) : kZeroVector;
    return region->containsPoint(instance, local * toWorld);
}

// A colour channel scaled and packed: the value is held to 0-255, so a key outside 0-1 cannot spill
// into the next channel.
inline u32 channelByte(float value)
{
    // In this order a NaN lands on 0 as well. Held to 0-255, the signed conversion gives the same
    // byte and, unlike the unsigned one, works four lanes at a time.
    return static_cast<u32>(static_cast<s32>(std::max(0.0f, std::min(value, 255.0f))));
}

// The value of a variable that gives every particle the same one, read once per call in place of a
// call per particle; false for any kind that may vary (draws, curves, code inputs).
bool constantValue(const CFloatBase* variable, float* value)
{
    // The exact type is compared, so a class derived from CFloatConstant does not qualify. The
    // pointer must not be null, as typeid of a dereferenced null pointer throws.
    if (typeid(*variable) != typeid(CFloatConstant)) {
        return false;
    }
    *value = static_cast<const CFloatConstant*>(variable)->value;
    return true;
}

}  // namespace

CVortexaRegion* linkedRegion(const CVortexaModule& module)
{
    CVortexaModule* const linked = module.linkedModule;
    // The type is checked before the cast. A link to any other kind of module counts as no region,
    // which leaves every particle affected.
    if (linked == nullptr || linked->getType() != eVortexaModule_Region) {
        return nullptr;
    }
    return static_cast<CVortexaRegion*>(linked);
}

// Tells whether the module's work on one particle is independent of the rest, so that the order in
// which particles are visited does not matter. The tests mirror the constant paths of the modules:
// no region, and variables that give every particle the same value. Types are matched exactly, so
// a derived module must be added by name before it can answer true.
bool worksEachParticleAlone(const CParticleSystemModule& module)
{
    float value = 0.0f;
    const std::type_info& kind = typeid(module);
    // The colour depends only on the track, the particle's age and its own colour, with no
    // variable or region involved, so no further test is needed.
    if (kind == typeid(CColorModule)) {
        return true;
    }
    if (kind == typeid(CAccelerationModule)) {
        const CAccelerationModule& acceleration = static_cast<const CAccelerationModule&>(module);
        return linkedRegion(module) == nullptr && typeid(*acceleration.acceleration) == typeid(CVectorConstant);
    }
    if (kind == typeid(CDragModule)) {
        return linkedRegion(module) == nullptr && constantValue(static_cast<const CDragModule&>(module).coefficient, &value);
    }
    if (kind == typeid(CSizeMultiplierModule)) {
        // Both variables that processParticles reads must be constant; one that draws random
        // numbers would make the results depend on the visiting order.
        const CSizeMultiplierModule& size = static_cast<const CSizeMultiplierModule&>(module);
        return constantValue(size.width, &value) && constantValue(size.height, &value);
    }
    // Kinds not named above, attraction and animated textures among them, answer false.
    return false;
}

CAccelerationModule::CAccelerationModule() : acceleration(kVortexaConstantZeroVector)
{
    // Only velocity is asked for; a region test copes with a missing position by itself.
    attribMask = bit(eParticleAttrib_Velocity);
    stageFlags = kParticleStage_BeforeIntegration;
    moduleFlags |= 0x20 | 0x40;
}

bool CAccelerationModule::loadBinary(CInStream& in, String& error)
{
    return CVortexaModule::loadBinary(in, error) &&
           readVectorField(*this, in, &acceleration, "CAccelerationModule", error);
}

void CAccelerationModule::removeVariablePointer(CVortexaVariable* v)
{
    replace(&acceleration, v, kVortexaConstantZeroVector);
}

void CAccelerationModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps,
                                           float* /*normalisedAges*/, char* records)
{
    CParticleSystem* const system = getParticleSystem();
    // The value is authored in the module's frame and velocities are kept in the system's, so it
    // goes through world space. Only rotations apply, since moving a frame does not change a
    // direction. It is read once per call, so a random acceleration is the same for the whole
    // block.
    const CVector world = moduleFrameInstance(instance, this).localToWorld.rotate(acceleration->get(instance->age, instance));
    const CVector a = moduleFrameInstance(instance, system).worldToLocal.rotate(world);
    CVortexaRegion* const region = linkedRegion(*this);
    const int velocity = system->getOffset(eParticleAttrib_Velocity);
    const int stride = system->getRecordSize();
    const int n = block->count;
    // The region question is settled outside the loop, so the common case has no test per
    // particle.
    if (region == nullptr) {
        for (int i = 0; i < n; ++i) {
            // Each particle has its own step: an acceleration of -10 over a step of 0.02 adds -0.2
            // to the velocity.
            at<CVector>(records + i * stride, velocity) += a * steps[i];
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        char* const record = records + i * stride;
        if (inRegion(region, instance, system, record)) {
            at<CVector>(record, velocity) += a * steps[i];
        }
    }
}

bool CAccelerationModule::openFour(CEffectInstance* instance, SParticleOp* op)
{
    // A region needs a test for each particle, which a single op cannot express. On false the op
    // has not been touched.
    if (linkedRegion(*this) != nullptr || typeid(*acceleration) != typeid(CVectorConstant)) {
        return false;
    }
    // This must stay the same calculation as in processParticles, or particles would move
    // differently depending on the path taken.
    const CVector world = moduleFrameInstance(instance, this).localToWorld.rotate(acceleration->get(instance->age, instance));
    const CVector a = moduleFrameInstance(instance, getParticleSystem()).worldToLocal.rotate(world);
    op->kind = SParticleOp::eKind_Accelerate;
    // The fourth lane is padding and is zero.
    op->vector = FloatLanes{a.x, a.y, a.z, 0.0f};
    return true;
}

CDragModule::CDragModule() : coefficient(kVortexaConstantOneFloat), mode(eMode_Linear)
{
    attribMask = bit(eParticleAttrib_Velocity);
    stageFlags = kParticleStage_BeforeIntegration;
    moduleFlags |= 0x40;
}

bool CDragModule::loadBinary(CInStream& in, String& error)
{
    static const char* const kKind = "CDragModule";
    return CVortexaModule::loadBinary(in, error) && readFloatField(*this, in, &coefficient, kKind, error) &&
           readIntField(in, &mode, kKind, error);
}

void CDragModule::removeVariablePointer(CVortexaVariable* v)
{
    replace(&coefficient, v, kVortexaConstantOneFloat);
}

// Scales each velocity by a factor worked from the coefficient and the particle's step. A constant
// coefficient without a region takes the short loops; anything else is read and tested particle by
// particle. Both paths use the same formulas, and a change to one must be made in the other and
// matched by the op kinds chosen in openFour.
void CDragModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps,
                                   float* /*normalisedAges*/, char* records)
{
    CParticleSystem* const system = getParticleSystem();
    CVortexaRegion* const region = linkedRegion(*this);
    const int offset = system->getOffset(eParticleAttrib_Velocity);
    const int stride = system->getRecordSize();
    float k = 0.0f;
    if (region == nullptr && constantValue(coefficient, &k)) {
        // A coefficient of zero does nothing and a negative one would speed particles up, so both
        // end the work here.
        if (k <= 0.0f) {
            return;
        }
        const int n = block->count;
        if (mode == eMode_Linear) {
            for (int i = 0; i < n; ++i) {
                CVector& velocity = at<CVector>(records + i * stride, offset);
                // With k = 2 and a step of 0.1 the velocity keeps 0.8 of itself. A step of 0.6
                // gives -0.2, and the velocity becomes zero, as a negative factor would throw the
                // particle backwards.
                const float f = 1.0f - k * steps[i];
                velocity = f <= 0.0f ? kZeroVector : velocity * f;
            }
        } else {
            // Any mode other than linear lands here. The loss also grows with speed: k = 0.1,
            // speed 5 and step 0.1 give a factor of 0.95.
            for (int i = 0; i < n; ++i) {
                CVector& velocity = at<CVector>(records + i * stride, offset);
                const float f = 1.0f - k * velocity.length() * steps[i];
                velocity = f <= 0.0f ? kZeroVector : velocity * f;
            }
        }
        return;
    }
    for (int i = 0; i < block->count; ++i) {
        char* const record = records + i * stride;
        // Tested before the coefficient is read, so a particle outside the region uses up no
        // random draw.
        if (!inRegion(region, instance, system, record)) {
            continue;
        }
        // Read per particle: a random coefficient gives each its own drag.
        const float k = coefficient->get(instance->age, instance);
        if (k <= 0.0f) {
            continue;
        }
        CVector& velocity = at<CVector>(record, offset);
        const float f = mode == eMode_Linear ? 1.0f - k * steps[i] : 1.0f - k * velocity.length() * steps[i];
        velocity = f <= 0.0f ? kZeroVector : velocity * f;
    }
}

bool CDragModule::openFour(CEffectInstance* /*instance*/, SParticleOp* op)
{
    float k = 0.0f;
    if (linkedRegion(*this) != nullptr || !constantValue(coefficient, &k)) {
        return false;
    }
    // A coefficient that is not positive still returns true, with an op that does nothing,
    // matching the early return in processParticles.
    op->kind = k <= 0.0f ? SParticleOp::eKind_None
                         : (mode == eMode_Linear ? SParticleOp::eKind_DragLinear : SParticleOp::eKind_DragQuadratic);
    op->a = k;
    return true;
}

CAttractionModule::CAttractionModule() : strength(kVortexaConstantOneFloat), falloff(eFalloff_None)
{
    // Position is needed for the distance to the point, velocity for the pull.
    attribMask = bit(eParticleAttrib_Position) | bit(eParticleAttrib_Velocity);
    stageFlags = kParticleStage_BeforeIntegration;
    moduleFlags |= 0x2;
}

bool CAttractionModule::loadBinary(CInStream& in, String& error)
{
    static const char* const kKind = "CAttractionModule";
    return CVortexaModule::loadBinary(in, error) && readFloatField(*this, in, &strength, kKind, error) &&
           readIntField(in, &falloff, kKind, error);
}

void CAttractionModule::removeVariablePointer(CVortexaVariable* v)
{
    replace(&strength, v, kVortexaConstantOneFloat);
}

// Pulls particles towards the origin of the module's frame by adding to their velocity along the
// line to it. The strength is read once per call at the effect's age, so all particles of the
// block share it, and the falloff then weakens it by each particle's distance. A negative strength
// pushes away, and the limit on reach does not affect it.
void CAttractionModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps,
                                         float* /*normalisedAges*/, char* records)
{
    CParticleSystem* const system = getParticleSystem();
    // The module's origin is brought into the system's space once, so that it can be compared
    // directly with the stored positions.
    const CVector point = moduleFrameInstance(instance, this).localToWorld.getTranslation() *
                          moduleFrameInstance(instance, system).worldToLocal;
    const float s = strength->get(instance->age, instance);
    const int position = system->getOffset(eParticleAttrib_Position);
    const int velocity = system->getOffset(eParticleAttrib_Velocity);
    const int stride = system->getRecordSize();
    for (int i = 0; i < block->count; ++i) {
        char* const record = records + i * stride;
        const CVector d = point - at<CVector>(record, position);
        const float distanceSq = d.lengthSq();
        // A particle exactly on the point has no direction to be pulled in, and the divisions
        // below would be by zero.
        if (distanceSq <= 0.0f) {
            continue;
        }
        const float distance = std::sqrt(distanceSq);
        // From here on this is a change of speed, not an acceleration. With strength 10, step 0.1
        // and distance 2 it is 1 without falloff, 0.5 with distance and 0.25 with distance
        // squared. An unknown falloff value acts as none.
        float a = s * steps[i];
        if (falloff == eFalloff_Distance) {
            a /= distance;
        } else if (falloff == eFalloff_DistanceSquared) {
            a /= distanceSq;
        }
        // Never faster than would reach the point within the step.
        const float reach = distance / steps[i];
        if (reach < a) {
            a = reach;
        }
        // Dividing by the distance makes d a unit direction, so the speed added is exactly a.
        at<CVector>(record, velocity) += d * (a / distance);
    }
}

CSizeMultiplierModule::CSizeMultiplierModule()
    : width(kVortexaConstantOneFloat),
      height(kVortexaConstantOneFloat),
      depth(kVortexaConstantOneFloat)
{
    // The initial size is not asked for here. It is used when the system's records have it, and
    // processParticles checks for that.
    attribMask = bit(eParticleAttrib_CurrentSize) | bit(eParticleAttrib_Age) | bit(eParticleAttrib_Lifetime);
    stageFlags = kParticleStage_BeforeIntegration;
}

bool CSizeMultiplierModule::loadBinary(CInStream& in, String& error)
{
    static const char* const kKind = "CSizeMultiplierModule";
    return CVortexaModule::loadBinary(in, error) && readFloatField(*this, in, &width, kKind, error) &&
           readFloatField(*this, in, &height, kKind, error) && readFloatField(*this, in, &depth, kKind, error);
}

void CSizeMultiplierModule::removeVariablePointer(CVortexaVariable* v)
{
    replace(&width, v, kVortexaConstantOneFloat);
    replace(&height, v, kVortexaConstantOneFloat);
    replace(&depth, v, kVortexaConstantOneFloat);
}

void CSizeMultiplierModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* block,
                                             float* /*steps*/, float* normalisedAges, char* records)
{
    CParticleSystem* const system = getParticleSystem();
    const int current = system->getOffset(eParticleAttrib_CurrentSize);
    // This is -1 when the records hold no initial size; the multipliers then become the size
    // itself.
    const int initial = system->getOffset(eParticleAttrib_InitialSize);
    const int stride = system->getRecordSize();
    const int n = block->count;
    float w = 0.0f;
    float h = 0.0f;
    // Two constants need no ages and can be read once for the block. If either may vary, both are
    // read per particle below.
    if (constantValue(width, &w) && constantValue(height, &h)) {
        if (initial == -1) {
            for (int i = 0; i < n; ++i) {
                CVector& size = at<CVector>(records + i * stride, current);
                size.x = w;
                size.y = h;
            }
            return;
        }
        for (int i = 0; i < n; ++i) {
            char* const record = records + i * stride;
            CVector& size = at<CVector>(record, current);
            const CVector& start = at<CVector>(record, initial);
            // Worked from the initial size, not the current one, so the factor does not compound
            // from frame to frame: a width of 2 on a start of 3 stays 6. The z component is left
            // as it was.
            size.x = w * start.x;
            size.y = h * start.y;
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        char* const record = records + i * stride;
        // Without ages every particle is evaluated at time 0.
        const float t = normalisedAges != nullptr ? normalisedAges[i] : 0.0f;
        CVector& size = at<CVector>(record, current);
        size.x = width->get(t, instance);
        size.y = height->get(t, instance);
        if (initial != -1) {
            const CVector& start = at<CVector>(record, initial);
            size.x *= start.x;
            size.y *= start.y;
        }
    }
}

bool CSizeMultiplierModule::openFour(CEffectInstance* /*instance*/, SParticleOp* op)
{
    op->kind = SParticleOp::eKind_Size;
    // The kind and perhaps the first value are already written when this returns false, so the op
    // must not be used then.
    return constantValue(width, &op->a) && constantValue(height, &op->b);
}

CColorModule::CColorModule() : multiply(false), fourFade()
{
    attribMask = bit(eParticleAttrib_Age) | bit(eParticleAttrib_Lifetime) | bit(eParticleAttrib_CurrentColor);
    stageFlags = kParticleStage_BeforeIntegration;
    // Puts the track in its default state, so the module is usable even before a record is read.
    track.reset();
}

bool CColorModule::loadBinary(CInStream& in, String& error)
{
    static const char* const kKind = "CColorModule";
    return CVortexaModule::loadBinary(in, error) && track.loadBinary(in, error) &&
           readTruthField(in, &multiply, kKind, error);
}

// Gives the track's four channels at a time, in the order alpha, red, green, blue. The time
// matters only for a track of at least two keys whose type is 1 or 2; everything else yields the
// same answer at any time, which processParticles relies on when it evaluates such a track just
// once.
void CColorModule::trackValue(float t, float channels[4]) const
{
    const int count = track.keys.n();
    if (count == 0) {
        // An empty track is opaque white, which leaves a multiplied colour unchanged.
        channels[0] = channels[1] = channels[2] = channels[3] = 1.0f;
        return;
    }
    if (count > 1 && track.type == 1) {
        track.computeLoopOnce(t, channels);
        return;
    }
    if (count > 1 && track.type == 2) {
        track.computeLoop(t, channels);
        return;
    }
    // A single key, or a type that is neither 1 nor 2, holds the first key's colour.
    const CKeyFramedARGB::SKeyFrame& first = track.keys[0];
    channels[0] = first.a;
    channels[1] = first.r;
    channels[2] = first.g;
    channels[3] = first.b;
}

namespace {

// A track played once, read for a whole pass: the values held before the first key and after the
// last, and whether the key times rise, in which case a time's segment is found by halving instead
// of walking from the first key. It gives exactly what CKeyFramedARGB::computeLoopOnce gives.
class CColorTrackOnce {
public:
    // The track must have at least one key, since the first and last are read here. The object
    // keeps a pointer into the track's keys, so it must not outlive the track or a change to it.
    explicit CColorTrackOnce(const CKeyFramedARGB& track) : keys(track.keys.getData()), count(track.keys.n()), fade()
    {
        // Blending a key with itself puts the held colours through the same function as the
        // blended ones.
        blendColorKeys(keys[0], keys[0], 0.0f, first);
        blendColorKeys(keys[count - 1], keys[count - 1], 0.0f, last);
        rising = true;
        for (int k = 1; k < count; ++k) {
            // Equal neighbouring times still count as rising. One step backwards rules out halving
            // for the whole track.
            rising = rising && keys[k - 1].time <= keys[k].time;
        }
        // For any other track the fade keeps its initial value, so getFade is meaningful only
        // after isSingleSpan has returned true.
        if (isSingleSpan()) {
            setColorFade(keys, &fade);
        }
    }

    void evaluate(float t, float channels[4]) const
    {
        // Times at or before the first key are dealt with first, so the search below can start at
        // the second key and always has one before it.
        if (t <= keys[0].time) {
            copy(first, channels);
            return;
        }
        if (t > keys[count - 1].time) {
            copy(last, channels);
            return;
        }
        // The first key from the second on that t does not pass, the last key at most.
        int k = 1;
        // With key times 0, 0.25, 0.5 and 1 and t = 0.3, k starts at 1 and hi at 3. Key 2 is not
        // passed, so hi becomes 2; key 1 is passed, so k becomes 2. Keys 1 and 2 are then blended
        // by 0.05 / 0.25 = 0.2.
        if (rising) {
            int hi = count - 1;
            while (k < hi) {
                const int mid = (k + hi) / 2;
                if (t > keys[mid].time) {
                    k = mid + 1;
                } else {
                    hi = mid;
                }
            }
        } else {
            // Key times that go back somewhere need the plain walk, as halving could settle on a
            // different segment.
            while (k < count - 1 && t > keys[k].time) {
                ++k;
            }
        }
        const CKeyFramedARGB::SKeyFrame& p = keys[k - 1];
        const CKeyFramedARGB::SKeyFrame& next = keys[k];
        const float span = next.time - p.time;
        // A span that is not positive counts as finished and gives the later key, which also
        // avoids dividing by zero.
        blendColorKeys(p, next, span > 0.0f ? (t - p.time) / span : 1.0f, channels);
    }

    // Two keys a positive time apart (a plain fade): every particle blends the same pair, so four are
    // worked at once with selects in place of branches, one division for the four.
    bool isSingleSpan() const { return count == 2 && keys[1].time - keys[0].time > 0.0f; }
    // The fade of a single span.
    const SColorFade& getFade() const { return fade; }

private:
    static void copy(const float from[4], float to[4])
    {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
        to[3] = from[3];
    }

    const CKeyFramedARGB::SKeyFrame* keys;
    int count;
    bool rising;
    float first[4];
    float last[4];
    SColorFade fade;
};

inline u32 packScaled(const float k[4])
{
    // Alpha goes in the top byte, then red, green and blue. Fractions are cut off, not rounded:
    // channels of 1, 0.5, 0 and 1 pack to 0xFF7F00FF.
    return channelByte(255.0f * k[0]) << 24 | channelByte(255.0f * k[1]) << 16 | channelByte(255.0f * k[2]) << 8 |
           channelByte(255.0f * k[3]);
}

inline u32 packMultiplied(u32 colour, const float k[4])
{
    // The bytes are on the 0-255 scale already, so the factor is applied directly: 200 by 0.5
    // gives 100, and 200 by 2 is held to 255.
    return channelByte(static_cast<float>(colour >> 24) * k[0]) << 24 |
           channelByte(static_cast<float>((colour >> 16) & 0xFF) * k[1]) << 16 |
           channelByte(static_cast<float>((colour >> 8) & 0xFF) * k[2]) << 8 |
           channelByte(static_cast<float>(colour & 0xFF) * k[3]);
}

}  // namespace

// Writes each particle's current colour from the track, choosing the cheapest way the track
// allows. A track played once uses CColorTrackOnce, with a plain fade done four particles at a
// time; a looping track is evaluated per particle; any other is evaluated once for all. The result
// either replaces the colour or multiplies the particle's own.
void CColorModule::processParticles(CEffectInstance* /*instance*/, SParticleSystemInstance* block, float* /*steps*/,
                                    float* normalisedAges, char* records)
{
    CParticleSystem* const system = getParticleSystem();
    const int current = system->getOffset(eParticleAttrib_CurrentColor);
    // This is -1 both when multiplying is off and when the records hold no colour of their own, so
    // the track's colour is then written as it is.
    const int own = multiply ? system->getOffset(eParticleAttrib_Color) : -1;
    const int stride = system->getRecordSize();
    const int n = block->count;
    const int keyCount = track.keys.n();
    if (keyCount > 1 && track.type == 1) {
        const CColorTrackOnce once(track);
        int i = 0;
        // The four-lane path needs ages to read and packs the track's colour alone, so it is left
        // out when the particle's own colour has to be multiplied in.
        if (normalisedAges != nullptr && own == -1 && once.isSingleSpan()) {
            const SColorFade& span = once.getFade();
            // Stops while a full group of four remains: with 10 particles it handles 8 and leaves
            // i at 8, and the loop below finishes the last two.
            for (; i + 4 <= n; i += 4) {
                FloatLanes times;
                // Copied by bytes because the ages array need not be aligned for a vector load at
                // every i.
                std::memcpy(&times, normalisedAges + i, sizeof(times));
                LaneWords packed;
                packFadeColors(span, times, packed);
                for (int j = 0; j < 4; ++j) {
                    // The records are a stride apart, so the four packed colours are stored one by
                    // one.
                    at<u32>(records + (i + j) * stride, current) = packed[j];
                }
            }
        }
        for (; i < n; ++i) {
            char* const record = records + i * stride;
            float k[4];
            once.evaluate(normalisedAges != nullptr ? normalisedAges[i] : 0.0f, k);
            // The multiplication starts from the particle's own stored colour, not the current
            // one, so the tint does not build up over frames.
            at<u32>(record, current) = own == -1 ? packScaled(k) : packMultiplied(at<u32>(record, own), k);
        }
        return;
    }
    if (keyCount > 1 && track.type == 2) {
        for (int i = 0; i < n; ++i) {
            char* const record = records + i * stride;
            float k[4];
            trackValue(normalisedAges != nullptr ? normalisedAges[i] : 0.0f, k);
            at<u32>(record, current) = own == -1 ? packScaled(k) : packMultiplied(at<u32>(record, own), k);
        }
        return;
    }
    // Any other track gives every particle the same channels.
    float k[4];
    // The time is of no consequence here, as trackValue ignores it for every track that gets this
    // far.
    trackValue(0.0f, k);
    if (own == -1) {
        const u32 packed = packScaled(k);
        for (int i = 0; i < n; ++i) {
            at<u32>(records + i * stride, current) = packed;
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        char* const record = records + i * stride;
        at<u32>(record, current) = packMultiplied(at<u32>(record, own), k);
    }
}

bool CColorModule::openFour(CEffectInstance* /*instance*/, SParticleOp* op)
{
    // Only a plain fade that replaces the colour fits the op. Writing the last test as a negated
    // comparison also refuses key times that are not numbers.
    if (multiply || track.keys.n() != 2 || track.type != 1 || !(track.keys[1].time - track.keys[0].time > 0.0f)) {
        return false;
    }
    setColorFade(track.keys.getData(), &fourFade);
    op->kind = SParticleOp::eKind_Fade;
    // The op points at a member of this module, so it is valid only while the module lives.
    // Another call rewrites the same member, but from the same track and so with the same values.
    op->fade = &fourFade;
    return true;
}

CAnimatedTextureModule::CAnimatedTextureModule()
    : mode(eMode_Clamp), rate(1.0f), frameCount(4), crossFade(false), initialFrame(kVortexaConstantZeroFloat)
{
    // The frame runs on the particle's age, so the module asks for it itself.
    attribMask = bit(eParticleAttrib_InitialAnimationFrame) | bit(eParticleAttrib_CurrentAnimationFrame) |
                 bit(eParticleAttrib_Age);
    // The new-particle stage is asked for as well, because processNew stores the starting frame
    // that processParticles later reads.
    stageFlags = kParticleStage_BeforeIntegration | kParticleStage_New;
}

bool CAnimatedTextureModule::loadBinary(CInStream& in, String& error)
{
    static const char* const kKind = "CAnimatedTextureModule";
    if (!CVortexaModule::loadBinary(in, error) || !readIntField(in, &mode, kKind, error)) {
        return false;
    }
    if (!readBinary(in, &rate)) {
        error = "Corrupt CAnimatedTextureModule record";
        return false;
    }
    if (!readIntField(in, &frameCount, kKind, error) || !readTruthField(in, &crossFade, kKind, error) ||
        !readFloatField(*this, in, &initialFrame, kKind, error)) {
        return false;
    }
    // At least one frame keeps the divisor in frameFor's loop mode from being zero and its last
    // frame from being negative.
    if (frameCount < 1) {
        frameCount = 1;
    }
    return true;
}

void CAnimatedTextureModule::removeVariablePointer(CVortexaVariable* v)
{
    replace(&initialFrame, v, kVortexaConstantZeroFloat);
}

void CAnimatedTextureModule::processNew(CEffectInstance* instance, SParticleSystemInstance* /*block*/, float /*dt*/,
                                        char* record)
{
    // Read once at birth and kept in the record, so a random starting frame stays the same for the
    // particle's whole life.
    at<float>(record, getParticleSystem()->getOffset(eParticleAttrib_InitialAnimationFrame)) =
        initialFrame->get(instance->age, instance);
}

// Maps a running frame number, fraction included, onto the texture's frames according to the mode.
// It returns false and leaves out alone for a mode it does not know, which can happen because the
// mode comes from the record unchecked.
bool CAnimatedTextureModule::frameFor(float f, float* out) const
{
    const float n = static_cast<float>(frameCount);
    // With 4 frames, clamping holds 5.5 at 3, the last frame, while looping turns it into 1.5.
    switch (mode) {
    case eMode_Clamp:
        *out = f < 0.0f ? 0.0f : (f > n - 1.0f ? n - 1.0f : f);
        return true;
    case eMode_Loop:
        *out = std::fmod(f, n);
        return true;
    case eMode_PingPong: {
        // One frame has nowhere to swing to.
        const float period = 2.0f * (n - 1.0f);
        if (period <= 0.0f) {
            *out = 0.0f;
            return true;
        }
        // The end frames are not repeated at the turns: 4 frames have a period of 6, so 3 stays 3,
        // 4 becomes 2 and 6 is back at 0.
        const float g = std::fmod(f, period);
        *out = g > n - 1.0f ? period - g : g;
        return true;
    }
    default:
        return false;
    }
}

void CAnimatedTextureModule::processParticles(CEffectInstance* /*instance*/, SParticleSystemInstance* block,
                                              float* /*steps*/, float* /*normalisedAges*/, char* records)
{
    CParticleSystem* const system = getParticleSystem();
    const int age = system->getOffset(eParticleAttrib_Age);
    const int initial = system->getOffset(eParticleAttrib_InitialAnimationFrame);
    const int current = system->getOffset(eParticleAttrib_CurrentAnimationFrame);
    const int stride = system->getRecordSize();
    for (int i = 0; i < block->count; ++i) {
        char* const record = records + i * stride;
        float frame = 0.0f;
        // Worked from the age each time instead of being added up, so the frame does not depend on
        // how the steps were divided. A rate of 10, an age of 0.25 and a starting frame of 1 give
        // 3.5 before the mode is applied. With an unknown mode the current frame stays as it was.
        if (frameFor(rate * at<float>(record, age) + at<float>(record, initial), &frame)) {
            at<float>(record, current) = frame;
        }
    }
}

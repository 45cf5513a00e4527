/*
 * Gives new particles their starting velocity, size, orientation, rotation rate, color and
 * lifetime, and removes those whose age has reached that lifetime. Before a run of new particles,
 * openNew lets a module with constant variables write its attribute once into a record of fixed
 * values and return that attribute's bit; on 0 the value is left to processNew, particle by
 * particle. Orientation waits for the later post-new stage because it may read the velocity built
 * up before. Variables are evaluated at the effect instance's age, and one that is removed gives
 * way to a shared constant, so the pointers stay usable without null tests.
 */
#include "effects/vortexa_initial_modules.h"

#include "effects/vortexa_effect.h"
#include "effects/vortexa_module_fields.h"
#include "effects/vortexa_ref_frames.h"
#include "effects/vortexa_variables.h"

#include <cmath>
#include <cstring>

namespace {

// Attribute numbers are bit positions in a 32-bit mask and must stay below 32.
constexpr u32 bit(EParticleAttrib attrib)
{
    return 1u << attrib;
}

// Nothing is checked: T has to be the type kept at that offset, and the offset has to come from
// the particle system that laid out the record.
template <typename T>
T& at(char* record, int offset)
{
    return *reinterpret_cast<T*>(record + offset);
}

template <typename T, typename C>
void replace(T** slot, const CVortexaVariable* v, C* constant)
{
    // Each call looks at one slot, so a module with several variables calls it for each of them;
    // the same variable may sit in more than one.
    if (*slot == v) {
        *slot = constant;
    }
}

// Whether the variable gives every particle the same value and draws nothing: the constant kinds.
bool isFixed(const CVortexaVariable* variable)
{
    switch (variable->getType()) {
    case eVortexaVariable_FloatConstant:
    case eVortexaVariable_VectorConstant:
    case eVortexaVariable_OrientConstant:
    case eVortexaVariable_ColorConstant:
        return true;
    // Curves change with time and random kinds with each draw. A kind not listed is evaluated per
    // particle, which is slower but still gives right values.
    default:
        return false;
    }
}

// The fast inverse square root refined by two Newton steps.
float inverseSqrt(float x)
{
    // The bits are copied with memcpy because reading a float through an integer pointer is
    // undefined. Shifting them right halves the exponent, and the subtraction negates it for a
    // first estimate. x must be above 0; basisAlong passes at least 0.0001.
    u32 bits = 0;
    std::memcpy(&bits, &x, sizeof(bits));
    bits = 0x5F375A86u - (bits >> 1);
    float y = 0.0f;
    std::memcpy(&y, &bits, sizeof(y));
    // Each step cuts the error sharply: for x = 4 an estimate of 0.48 becomes 0.4988, close to the
    // exact 0.5.
    y = y * (1.5f - 0.5f * x * y * y);
    y = y * (1.5f - 0.5f * x * y * y);
    return y;
}

// A basis whose Z axis is the unit direction n.
CMatrix basisAlong(const CVector& n)
{
    CMatrix basis;
    const float flat = n.x * n.x + n.z * n.z;
    // Close to vertical, the horizontal part is too short to give a steady direction, so X is
    // fixed instead. The sign of n.y in the second column keeps the basis right-handed both ways:
    // straight up gives Y = (0, 0, -1), straight down Y = (0, 0, 1).
    if (flat < 0.0001f) {
        basis.setColumn(0, CVector(1.0f, 0.0f, 0.0f));
        basis.setColumn(1, CVector(0.0f, 0.0f, -n.y));
    } else {
        const float h = inverseSqrt(flat);
        // X is n's horizontal part turned a quarter and scaled to unit length, so it stays level;
        // Y is at right angles to both. n = (0, 0, 1) gives the identity.
        basis.setColumn(0, CVector(n.z * h, 0.0f, -n.x * h));
        basis.setColumn(1, CVector(-n.x * n.y * h, flat * h, -n.y * n.z * h));
    }
    basis.setColumn(2, n);
    return basis;
}

}  // namespace

CInitialVelocityModule::CInitialVelocityModule()
    : velocity(kVortexaConstantZeroVector), runInstance(nullptr), runToWorld(nullptr), runToSystem(nullptr)
{
    attribMask = bit(eParticleAttrib_Velocity);
    stageFlags = kParticleStage_New;
    moduleFlags |= 0x20;
}

bool CInitialVelocityModule::loadBinary(CInStream& in, String& error)
{
    return CVortexaModule::loadBinary(in, error) &&
           readVectorField(*this, in, &velocity, "CInitialVelocityModule", error);
}

void CInitialVelocityModule::removeVariablePointer(CVortexaVariable* v)
{
    replace(&velocity, v, kVortexaConstantZeroVector);
}

u32 CInitialVelocityModule::openNew(CEffectInstance* instance, char* /*fixed*/)
{
    // Looks the two frames up once for the whole run. The pointers are valid only for this
    // instance and while its frames stay where they are, so openNew has to come again before
    // another run.
    runInstance = instance;
    runToWorld = &moduleFrameInstance(instance, this).localToWorld;
    runToSystem = &moduleFrameInstance(instance, getParticleSystem()).worldToLocal;
    // Nothing can be settled in advance even for a constant velocity, because processNew adds to
    // what each record already holds.
    return 0;
}

void CInitialVelocityModule::processNew(CEffectInstance* instance, SParticleSystemInstance* /*block*/, float /*dt*/,
                                        char* record)
{
    CParticleSystem* const system = getParticleSystem();
    // A call for an instance other than the one last opened must not use the kept frames, so it
    // looks up its own.
    const bool inRun = instance == runInstance;
    const CXForm& toWorld = inRun ? *runToWorld : moduleFrameInstance(instance, this).localToWorld;
    // The velocity goes from this module's frame to world space and then into the system's. Only
    // rotations are applied, since a velocity has no position to shift.
    const CVector world = toWorld.rotate(velocity->get(instance->age, instance));
    const CXForm& toSystem = inRun ? *runToSystem : moduleFrameInstance(instance, system).worldToLocal;
    // Added rather than assigned, so that several sources of velocity combine; the record's
    // velocity must hold a starting value before this runs.
    at<CVector>(record, system->getOffset(eParticleAttrib_Velocity)) += toSystem.rotate(world);
}

CInitialSizeModule::CInitialSizeModule()
    : uniform(true), aspect(kVortexaConstantOneFloat), width(kVortexaConstantOneFloat), height(kVortexaConstantOneFloat)
{
    attribMask = bit(eParticleAttrib_InitialSize);
    stageFlags = kParticleStage_New;
}

bool CInitialSizeModule::loadBinary(CInStream& in, String& error)
{
    static const char* const kKind = "CInitialSizeModule";
    return CVortexaModule::loadBinary(in, error) && readTruthField(in, &uniform, kKind, error) &&
           readFloatField(*this, in, &aspect, kKind, error) && readFloatField(*this, in, &width, kKind, error) &&
           readFloatField(*this, in, &height, kKind, error);
}

void CInitialSizeModule::removeVariablePointer(CVortexaVariable* v)
{
    replace(&aspect, v, kVortexaConstantOneFloat);
    replace(&width, v, kVortexaConstantOneFloat);
    replace(&height, v, kVortexaConstantOneFloat);
}

u32 CInitialSizeModule::openNew(CEffectInstance* instance, char* fixed)
{
    // Tests just the variables processNew will read: when uniform is set, a varying height does
    // not matter.
    if (!isFixed(width) || !isFixed(uniform ? aspect : height)) {
        return 0;
    }
    // The same code that fills a particle fills the fixed record, which must therefore have the
    // same layout. It ignores the block and the time step, so null and 0 will do.
    processNew(instance, nullptr, 0.0f, fixed);
    return bit(eParticleAttrib_InitialSize);
}

void CInitialSizeModule::processNew(CEffectInstance* instance, SParticleSystemInstance* /*block*/, float /*dt*/,
                                    char* record)
{
    CVector& size = at<CVector>(record, getParticleSystem()->getOffset(eParticleAttrib_InitialSize));
    const float t = instance->age;
    // Width comes first because a uniform height is derived from it: width 2 and aspect 0.5 give 2
    // by 1. Width is drawn only once, so a random size keeps its proportions.
    size.x = width->get(t, instance);
    size.y = uniform ? size.x * aspect->get(t, instance) : height->get(t, instance);
    size.z = 0.0f;
}

CInitialOrientationModule::CInitialOrientationModule()
    : orientation(kVortexaConstantZeroOrient), mode(eMode_Fixed), renderer(nullptr)
{
    // Velocity is listed because eMode_AlongVelocity reads it, though nothing here writes it.
    attribMask = bit(eParticleAttrib_Velocity) | bit(eParticleAttrib_Orientation);
    stageFlags = kParticleStage_PostNew;
}

bool CInitialOrientationModule::loadBinary(CInStream& in, String& error)
{
    static const char* const kKind = "CInitialOrientationModule";
    if (!CVortexaModule::loadBinary(in, error)) {
        return false;
    }
    // Cleared after the common loader has run, so that no frame from the record stays in force for
    // the orientation.
    frame = nullptr;
    return readOrientField(*this, in, &orientation, kKind, error) && readIntField(in, &mode, kKind, error);
}

void CInitialOrientationModule::cache()
{
    CParticleSystemModule::cache();
    // Reset first, so that caching again after the renderer has gone leaves null and not a stale
    // pointer.
    renderer = nullptr;
    if (parent == nullptr) {
        return;
    }
    for (int i = 0; i < parent->getChildCount(); ++i) {
        const int type = parent->getChild(i)->getType();
        // The first child of one of these kinds wins, so the order of the children matters when a
        // system has several. Without one, renderer stays null and eMode_RelativeToEffect does
        // nothing.
        if (type == eVortexaModule_QuadRenderer || type == eVortexaModule_StripRenderer ||
            type == eVortexaModule_ModelRenderer || type == eVortexaModule_DeformableModelRenderer) {
            renderer = parent->getChild(i);
            return;
        }
    }
}

void CInitialOrientationModule::removeVariablePointer(CVortexaVariable* v)
{
    replace(&orientation, v, kVortexaConstantZeroOrient);
}

void CInitialOrientationModule::processPostNew(CEffectInstance* instance, SParticleSystemInstance* /*block*/,
                                               char* record)
{
    CParticleSystem* const system = getParticleSystem();
    CEulerAngles& angles = at<CEulerAngles>(record, system->getOffset(eParticleAttrib_Orientation));
    const float t = instance->age;
    // An unknown mode, or a missing renderer, leaves the angles as the record already had them.
    switch (mode) {
    case eMode_Fixed:
        angles = orientation->getAsEulerAngles(t, instance);
        break;
    case eMode_RelativeToEffect: {
        if (renderer == nullptr) {
            break;
        }
        const CMatrix effectRotation = rotationMatrixOf(moduleFrameInstance(instance, instance->effect).localToWorld);
        const CMatrix intoRenderer = rotationMatrixOf(moduleFrameInstance(instance, renderer).worldToLocal);
        CMatrix combined;
        // Takes the effect's rotation to world space and on into the renderer's space; the
        // variable's own orientation then multiplies on the right, so it turns within the effect's
        // axes.
        matrixConcatonate(&combined, intoRenderer, effectRotation);
        // combined is both an input and the output here, which matrixConcatonate has to allow.
        matrixConcatonate(&combined, combined, orientation->getAsMatrix(t, instance));
        angles = combined.extractPBH();
        break;
    }
    case eMode_AlongVelocity: {
        const CVector& v = at<CVector>(record, system->getOffset(eParticleAttrib_Velocity));
        const float lengthSq = v.x * v.x + v.y * v.y + v.z * v.z;
        // A particle at rest has no direction and would divide by zero below, so it gets the same
        // orientation as in eMode_Fixed.
        if (lengthSq == 0.0f) {
            angles = orientation->getAsEulerAngles(t, instance);
            break;
        }
        CMatrix combined;
        // basisAlong needs a unit vector: velocity (3, 0, 4) becomes (0.6, 0, 0.8), giving X =
        // (0.8, 0, -0.6) and Y = (0, 1, 0). The variable then turns the particle relative to that
        // basis, so a zero orientation leaves Z along the motion.
        matrixConcatonate(&combined, basisAlong(v * (1.0f / std::sqrt(lengthSq))), orientation->getAsMatrix(t, instance));
        angles = combined.extractPBH();
        break;
    }
    default:
        break;
    }
}

CInitialRotationRateModule::CInitialRotationRateModule() : rotationRate(kVortexaConstantZeroOrient)
{
    // Orientation is listed too, but processNew writes only the rate, so openNew reports the
    // rate's bit alone.
    attribMask = bit(eParticleAttrib_Orientation) | bit(eParticleAttrib_RotationRate);
    stageFlags = kParticleStage_New;
}

bool CInitialRotationRateModule::loadBinary(CInStream& in, String& error)
{
    return CVortexaModule::loadBinary(in, error) &&
           readOrientField(*this, in, &rotationRate, "CInitialRotationRateModule", error);
}

void CInitialRotationRateModule::removeVariablePointer(CVortexaVariable* v)
{
    replace(&rotationRate, v, kVortexaConstantZeroOrient);
}

u32 CInitialRotationRateModule::openNew(CEffectInstance* instance, char* fixed)
{
    // A rate that varies or is random must be evaluated for each particle, or the whole run would
    // share one value.
    if (!isFixed(rotationRate)) {
        return 0;
    }
    processNew(instance, nullptr, 0.0f, fixed);
    return bit(eParticleAttrib_RotationRate);
}

void CInitialRotationRateModule::processNew(CEffectInstance* instance, SParticleSystemInstance* /*block*/,
                                            float /*dt*/, char* record)
{
    at<CEulerAngles>(record, getParticleSystem()->getOffset(eParticleAttrib_RotationRate)) =
        rotationRate->getAsEulerAngles(instance->age, instance);
}

CInitialColorModule::CInitialColorModule() : color(kVortexaConstantWhiteColor)
{
    attribMask = bit(eParticleAttrib_Color);
    stageFlags = kParticleStage_New;
}

bool CInitialColorModule::loadBinary(CInStream& in, String& error)
{
    return CVortexaModule::loadBinary(in, error) && readColorField(*this, in, &color, "CInitialColorModule", error);
}

void CInitialColorModule::removeVariablePointer(CVortexaVariable* v)
{
    replace(&color, v, kVortexaConstantWhiteColor);
}

u32 CInitialColorModule::openNew(CEffectInstance* instance, char* fixed)
{
    if (!isFixed(color)) {
        return 0;
    }
    processNew(instance, nullptr, 0.0f, fixed);
    return bit(eParticleAttrib_Color);
}

void CInitialColorModule::processNew(CEffectInstance* instance, SParticleSystemInstance* /*block*/, float /*dt*/,
                                     char* record)
{
    // The color is stored as one 32-bit value, so the attribute has to be read back as u32.
    at<u32>(record, getParticleSystem()->getOffset(eParticleAttrib_Color)) = color->get(instance->age, instance);
}

CLifetimeModule::CLifetimeModule() : lifetime(kVortexaConstantOneFloat)
{
    // Age is only read here, in the death stage; openNew and processNew write the lifetime alone.
    attribMask = bit(eParticleAttrib_Age) | bit(eParticleAttrib_Lifetime);
    stageFlags = kParticleStage_Death | kParticleStage_New;
}

bool CLifetimeModule::loadBinary(CInStream& in, String& error)
{
    return CVortexaModule::loadBinary(in, error) && readFloatField(*this, in, &lifetime, "CLifetimeModule", error);
}

void CLifetimeModule::removeVariablePointer(CVortexaVariable* v)
{
    replace(&lifetime, v, kVortexaConstantOneFloat);
}

float CLifetimeModule::getMaxLifetime() const
{
    // An upper bound taken from the variable, not from living particles.
    return lifetime->getMax();
}

u32 CLifetimeModule::openNew(CEffectInstance* instance, char* fixed)
{
    if (!isFixed(lifetime)) {
        return 0;
    }
    processNew(instance, nullptr, 0.0f, fixed);
    return bit(eParticleAttrib_Lifetime);
}

void CLifetimeModule::processNew(CEffectInstance* instance, SParticleSystemInstance* /*block*/, float /*dt*/,
                                 char* record)
{
    // Evaluated once at birth and kept in the record, so a later change in the variable does not
    // alter how long this particle lives.
    at<float>(record, getParticleSystem()->getOffset(eParticleAttrib_Lifetime)) = lifetime->get(instance->age, instance);
}

void CLifetimeModule::processDeath(CEffectInstance* instance, SParticleSystemInstance* block, char* /*records*/)
{
    CParticleSystem* const system = getParticleSystem();
    const int age = system->getOffset(eParticleAttrib_Age);
    const int life = system->getOffset(eParticleAttrib_Lifetime);
    const int stride = system->getRecordSize();
    char* const base = block->records();
    int i = 0;
    while (i < block->count) {
        char* const record = base + i * stride;
        // Reaching the lifetime is enough, so a particle with lifetime 0 goes at the first check.
        if (at<float>(record, age) >= at<float>(record, life)) {
            system->removeParticle(instance, block, record);
        } else {
            // Advances only past a survivor. Removal brings the last particle into this place and
            // lowers the count: with three particles and the first expired, the third moves to
            // place 0 and is tested next.
            ++i;
        }
    }
}

// Does the work of processDeath from a list of places instead of a full walk. The places must be
// in ascending order, since the loop ends at the first one beyond the count, and must include
// every expired particle, or one could be missed.
void CLifetimeModule::removeDead(CEffectInstance* instance, SParticleSystemInstance* block, const int* marked, int count)
{
    CParticleSystem* const system = getParticleSystem();
    const int age = system->getOffset(eParticleAttrib_Age);
    const int life = system->getOffset(eParticleAttrib_Lifetime);
    char* const base = block->records();
    // A place the walk of processDeath would pass over holds a live particle that nothing moves; at a
    // marked place the last particle comes in for each one removed and is looked at in turn.
    for (int m = 0; m < count && marked[m] < block->count; ++m) {
        char* const record = base + marked[m] * system->getRecordSize();
        // The bound is tested before the ages, because removing the last particle leaves nothing
        // at this place to read. With five particles and places 1 and 4 expired, place 1 receives
        // the expired fifth, then the fourth; the count is now 3, so place 4 is not visited.
        while (record < base + block->count * system->getRecordSize() && at<float>(record, age) >= at<float>(record, life)) {
            system->removeParticle(instance, block, record);
        }
    }
}

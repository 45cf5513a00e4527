#include "cooking/fluids/fluid_advection_module.h"

#include "cooking/fluids/fluids.h"
#include "effects/vortexa_effect.h"
#include "effects/vortexa_module_fields.h"
#include "effects/vortexa_ref_frames.h"
#include "effects/vortexa_variables.h"
#include "world/portal_set.h"

#include <algorithm>

namespace {

template <typename T>
T& at(char* record, int offset)
{
    return *reinterpret_cast<T*>(record + offset);
}

template <typename T, typename C>
void replace(T** slot, const CVortexaVariable* v, C* constant)
{
    if (*slot == v) {
        *slot = constant;
    }
}

}  // namespace

CFluidAdvectionModule::CFluidAdvectionModule()
    : margin(kVortexaConstantZeroFloat), speed(kVortexaConstantZeroFloat), heightScale(kVortexaConstantNeg1Float)
{
    // The height scale runs on the particle's age, so the module asks for it itself.
    attribMask = (1u << eParticleAttrib_Position) | (1u << eParticleAttrib_Age);
    stageFlags = kParticleStage_BeforeIntegration;
}

bool CFluidAdvectionModule::loadBinary(CInStream& in, String& error)
{
    static const char* const kKind = "CFluidAdvectionModule";
    return CVortexaModule::loadBinary(in, error) && readFloatField(*this, in, &speed, kKind, error) &&
           readFloatField(*this, in, &heightScale, kKind, error) && readFloatField(*this, in, &margin, kKind, error);
}

void CFluidAdvectionModule::removeVariablePointer(CVortexaVariable* v)
{
    replace(&margin, v, kVortexaConstantZeroFloat);
    replace(&speed, v, kVortexaConstantZeroFloat);
    replace(&heightScale, v, kVortexaConstantNeg1Float);
}

CFluids* CFluidAdvectionModule::findNearestFluid(const CVector& centre)
{
    CActor* found[kMaxCandidates];
    const int count = gPortalSet.findActorsInVicinity(centre, kSearchRadius, found, kMaxCandidates, "CFluidActor", -1);
    CFluids* nearest = nullptr;
    float nearestSq = 0.0f;
    for (int i = 0; i < count; ++i) {
        const float distanceSq = (found[i]->pos - centre).lengthSq();
        // A later one must be strictly nearer.
        if (nearest == nullptr || distanceSq < nearestSq) {
            nearest = static_cast<CFluids*>(found[i]);
            nearestSq = distanceSq;
        }
    }
    return nearest;
}

void CFluidAdvectionModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps,
                                             float* /*normalisedAges*/, char* records)
{
    const CFluids* const fluid = findNearestFluid(instance->position);
    if (fluid != nullptr) {
        advect(instance, block, steps, records, *fluid);
    }
}

void CFluidAdvectionModule::advect(CEffectInstance* instance, SParticleSystemInstance* block, const float* steps,
                                   char* records, const CFluids& fluid)
{
    const int nx = fluid.mSimPointsX;
    const int nz = fluid.mSimPointsZ;
    // Fewer than two points leave no cell to measure by; counts changed since the grids were made
    // no longer describe them.
    if (nx < 2 || nz < 2 || !fluid.hasGrids() || nx != fluid.surface.width || nz != fluid.surface.height) {
        return;
    }
    CParticleSystem* const system = getParticleSystem();
    const SVxaFrameInstance& systemFrame = moduleFrameInstance(instance, system);
    const float cellX = fluid.mSize.x / static_cast<float>(nx - 1);
    const float cellZ = fluid.mSize.z / static_cast<float>(nz - 1);
    // The grid's middle point lies at the water's position, where the water draws it: point i rests
    // (i - (nx - 1) / 2) cells along x. Read from nx / 2, the flow would be sampled half a cell along +x
    // and +z of each particle, and particles on the centre lines would drift off them towards one corner.
    const float centreX = 0.5f * static_cast<float>(nx - 1);
    const float centreZ = 0.5f * static_cast<float>(nz - 1);
    // A margin wider than the circle leaves no room: the particles gather at the centre rather than
    // being scaled through it to the far side.
    const float limit =
        std::max(0.0f, 0.5f * static_cast<float>(nx < nz ? nx : nz) - margin->get(instance->age, instance) / cellX);
    const float rate = speed->get(instance->age, instance);
    const CMatrix& axes = fluid.dirMat;
    const int position = system->getOffset(eParticleAttrib_Position);
    const int age = system->getOffset(eParticleAttrib_Age);
    const int stride = system->getRecordSize();
    for (int i = 0; i < block->count; ++i) {
        char* const record = records + i * stride;
        const float k = rate * steps[i];
        const CVector offset = at<CVector>(record, position) * systemFrame.localToWorld - fluid.pos;
        // Into the water's own axes (the columns of its matrix).
        const CVector local(offset.dotProduct(axes.getColumn(0)), offset.dotProduct(axes.getColumn(1)),
                            offset.dotProduct(axes.getColumn(2)));
        const float gx = centreX + local.x / cellX;
        const float gz = centreZ + local.z / cellZ;
        const Vec2D flow = CVelocityField::GetSamplePoint(nx, nz, fluid.surface.velocity, gx, gz);
        float ox = gx + flow.x * k - centreX;
        float oz = gz + flow.y * k - centreZ;
        const float reachSq = ox * ox + oz * oz;
        if (reachSq > limit * limit) {
            const float scale = limit * fisqrt(reachSq);
            ox *= scale;
            oz *= scale;
        }
        CVector moved(ox * cellX, local.y, oz * cellZ);
        const float h = heightScale->get(age != -1 ? at<float>(record, age) : 0.0f, instance);
        if (h >= 0.0f) {
            moved.y = (fluid.mSize.y + CDensityField::GetSamplePoint(nx, nz, fluid.surface.density, gx, gz)) * h;
        }
        const CVector world = fluid.pos + axes.transform(moved);
        at<CVector>(record, position) = world * systemFrame.worldToLocal;
    }
}

CVortexaModule* CFluidAdvectionModule::create()
{
    return new CFluidAdvectionModule;
}

void CFluidAdvectionModule::registerWithEffects()
{
    setVortexaModuleMaker(eVortexaModule_FluidAdvection, create);
}

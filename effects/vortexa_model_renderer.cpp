#include "effects/vortexa_model_renderer.h"

#include "effects/vortexa_effect.h"
#include "effects/vortexa_module_fields.h"
#include "effects/vortexa_quad_renderer.h"
#include "effects/vortexa_ref_frames.h"
#include "effects/vortexa_variables.h"
#include "foundation/math/bounding_box.h"
#include "foundation/strings/str_list.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/model.h"

#include <cmath>

namespace {

constexpr u32 bit(EParticleAttrib attrib)
{
    return 1u << attrib;
}

template <typename T>
const T* find(const CParticleSystem* system, char* record, EParticleAttrib attrib)
{
    const int offset = system->getOffset(attrib);
    return offset != -1 ? reinterpret_cast<const T*>(record + offset) : nullptr;
}

float lifeFraction(const CParticleSystem* system, char* record)
{
    const float* const age = find<float>(system, record, eParticleAttrib_Age);
    const float* const lifetime = find<float>(system, record, eParticleAttrib_Lifetime);
    return age != nullptr && lifetime != nullptr && *lifetime != 0.0f ? *age / *lifetime : 0.0f;
}

}  // namespace

CModelRendererModule::CModelRendererModule() : offset(kVortexaConstantZeroVector), allScenes(0)
{
    moduleFlags |= 0x30;
    attribMask = bit(eParticleAttrib_Position) | bit(eParticleAttrib_Age) | bit(eParticleAttrib_Lifetime) |
                 bit(eParticleAttrib_Orientation);
}

bool CModelRendererModule::loadBinary(CInStream& in, String& error)
{
    static const char* const kKind = "CModelRendererModule";
    if (!CVortexaModule::loadBinary(in, error)) {
        return false;
    }
    FastString modelName;
    if (!modelName.readBinary(in, -4)) {
        error = "Corrupt CModelRendererModule record";
        return false;
    }
    model.setModelName(modelName);
    return readVectorField(*this, in, &offset, kKind, error) && readIntField(in, &allScenes, kKind, error);
}

void CModelRendererModule::cache()
{
    CParticleSystemModule::cache();
    if (model.getModelName()[0] != '\0') {
        DynamicString error;
        CStrList dependencies;
        model.cache(error, dependencies, true);
    }
}

void CModelRendererModule::removeVariablePointer(CVortexaVariable* v)
{
    if (offset == v) {
        offset = kVortexaConstantZeroVector;
    }
}

void CModelRendererModule::calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance)
{
    CParticleSystem* const system = getParticleSystem();
    SParticleSystemInstance* const block = system != nullptr ? system->getBlock(instance) : nullptr;
    if (block == nullptr) {
        box = CBoundingBox3D(instance->position, instance->position);
        return;
    }
    box.setEmpty();
    if (block->count == 0 || model.getModelPtr() == nullptr) {
        return;
    }
    const CXForm& systemToWorld = moduleFrameInstance(instance, system).localToWorld;
    const bool offsetting = offset != kVortexaConstantZeroVector;
    for (int i = 0; i < block->count; ++i) {
        char* const record = block->records() + i * system->getRecordSize();
        CXForm local;
        local.setupLocalToParent(*find<CVector>(system, record, eParticleAttrib_Position),
                                 *find<CEulerAngles>(system, record, eParticleAttrib_Orientation));
        CBoundingBox3D placed;
        placed.setToTransformedBox(model.getBoundingBox(), local * systemToWorld);
        if (offsetting) {
            const float reach = offset->get(lifeFraction(system, record), instance).length();
            const CVector grow(reach, reach, reach);
            placed = CBoundingBox3D(placed.min - grow, placed.max + grow);
        }
        box.add(placed);
    }
    const bool inverted = box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z;
    if (inverted || box.max.x - box.min.x > 1000000.0f) {
        box = CBoundingBox3D(kZeroVector, kZeroVector);
    }
}

void CModelRendererModule::render(SDisplayListCallbackInfo* info, CEffectInstance* instance)
{
    if (info == nullptr || (info->renderPass != 0 && info->renderPass != 3 && allScenes == 0)) {
        return;
    }
    CParticleSystem* const system = getParticleSystem();
    SParticleSystemInstance* const block = system != nullptr ? system->getBlock(instance) : nullptr;
    if (block == nullptr || block->count == 0 || model.getModelPtr() == nullptr) {
        return;
    }
    const int faceKind = particleFaceKind(frame);
    const CXForm& systemToWorld = moduleFrameInstance(instance, system).localToWorld;
    const CMatrix frameRotation = rotationMatrixOf(moduleFrameInstance(instance, this).localToWorld);
    const CVector eye = CMini3D::getViewPosition();
    const CSaveARGB savedColour;
    const int colourOffset = system->hasAttrib(eParticleAttrib_CurrentColor) ? system->getOffset(eParticleAttrib_CurrentColor)
                                                                             : system->getOffset(eParticleAttrib_Color);
    if (colourOffset == -1) {
        CMini3D::setARGB(0xFFFFFFFFu);
    }
    SModelRenderOptions options;
    options.setDefaults();
    for (int i = 0; i < block->count; ++i) {
        char* const record = block->records() + i * system->getRecordSize();
        const CVector world = *find<CVector>(system, record, eParticleAttrib_Position) * systemToWorld;
        const CMatrix rotation = particleRotation(system, record, faceKind, systemToWorld, frameRotation, eye, world);
        // The offset is in the model's own axes and not scaled by any size.
        const CVector o = offset->get(lifeFraction(system, record), instance);
        const CVector translation = world - rotation.transform(o);
        if (colourOffset != -1) {
            CMini3D::setARGB(*reinterpret_cast<const u32*>(record + colourOffset));
        }
        CMini3D::instance(rotation, translation);
        model.render(*info, options);
        CMini3D::instanceRestore();
    }
}

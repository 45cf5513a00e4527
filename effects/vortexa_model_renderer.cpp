/*
 * Draws models at the particles of a system: one renderer draws a single shared model at all of
 * them, the other gives a particle an animated model instance of its own. Both take a particle's
 * position through the system's frame, turn the model with particleRotation, shift it by an offset
 * read at the particle's share of life, and tint it through the global colour. The animated
 * renderer keeps a table of model pointers per effect instance, and the particle's record holds
 * its place in that table. setupInstance has to make the table's header before a particle is born,
 * the new, step and death hooks then fill, animate and empty the slots, and killInstance frees
 * what remains.
 */
#include "effects/vortexa_model_renderer.h"

#include "anim/deformable_model.h"
#include "anim/deformable_model_instance.h"
#include "anim/skeleton.h"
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
#include <new>

namespace {

// Particles are tinted by their current colour, else their birth colour; white when they carry neither.
int particleColourOffset(const CParticleSystem* system)
{
    // An offset of -1 means the record has no such field. White is then set once, here, and the
    // render loops leave the colour alone. Since this can already change the global colour,
    // callers construct their CSaveARGB first.
    const int offset = system->hasAttrib(eParticleAttrib_CurrentColor) ? system->getOffset(eParticleAttrib_CurrentColor)
                                                                       : system->getOffset(eParticleAttrib_Color);
    if (offset == -1) {
        CMini3D::setARGB(0xFFFFFFFFu);
    }
    return offset;
}

constexpr u32 bit(EParticleAttrib attrib)
{
    return 1u << attrib;
}

// Null means the record does not carry the attribute. Position and orientation are dereferenced
// unchecked by the callers, which relies on both constructors asking for them in attribMask.
template <typename T>
const T* find(const CParticleSystem* system, char* record, EParticleAttrib attrib)
{
    const int offset = system->getOffset(attrib);
    return offset != -1 ? reinterpret_cast<const T*>(record + offset) : nullptr;
}

// Runs from 0 at birth towards 1 at death: an age of 0.5 in a lifetime of 2 gives 0.25. A missing
// field or a zero lifetime gives 0, which also avoids the division. The result is not clamped.
float lifeFraction(const CParticleSystem* system, char* record)
{
    const float* const age = find<float>(system, record, eParticleAttrib_Age);
    const float* const lifetime = find<float>(system, record, eParticleAttrib_Lifetime);
    return age != nullptr && lifetime != nullptr && *lifetime != 0.0f ? *age / *lifetime : 0.0f;
}

// Adds the model's box placed at the particle, grown by the reach of its offset.
void addParticleModelBox(CBoundingBox3D& box, const CBoundingBox3D& modelBox, const CParticleSystem* system,
                         char* record, const CXForm& systemToWorld, CVectorBase* offset, CEffectInstance* instance)
{
    CXForm local;
    local.setupLocalToParent(*find<CVector>(system, record, eParticleAttrib_Position),
                             *find<CEulerAngles>(system, record, eParticleAttrib_Orientation));
    CBoundingBox3D placed;
    // The order matters: the particle's own placement applies first, then the system's frame, just
    // as render multiplies position by systemToWorld.
    placed.setToTransformedBox(modelBox, local * systemToWorld);
    // Comparing with the shared zero variable skips the curve lookup when no offset was set.
    // Otherwise the box grows by the offset's length on all sides, because that length stays the
    // same whichever way the model is turned: an offset of (3, 4, 0) adds 5 in each direction.
    if (offset != kVortexaConstantZeroVector) {
        const float reach = offset->get(lifeFraction(system, record), instance).length();
        const CVector grow(reach, reach, reach);
        placed = CBoundingBox3D(placed.min - grow, placed.max + grow);
    }
    box.add(placed);
}

// A box that never took a particle, or one too large to mean anything, is a point at the origin.
void settleParticleModelsBox(CBoundingBox3D& box)
{
    // A minimum above its maximum is the state setEmpty leaves until something is added. The size
    // limit is tested on the x extent, and exactly 1000000 is still kept.
    const bool inverted = box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z;
    if (inverted || box.max.x - box.min.x > 1000000.0f) {
        box = CBoundingBox3D(kZeroVector, kZeroVector);
    }
}

}  // namespace

CModelRendererModule::CModelRendererModule() : offset(kVortexaConstantZeroVector), allScenes(0)
{
    moduleFlags |= 0x30;
    // Position and orientation place the model, age and lifetime drive the offset's curve. Colour
    // is not asked for, so particleColourOffset has to cope with its absence.
    attribMask = bit(eParticleAttrib_Position) | bit(eParticleAttrib_Age) | bit(eParticleAttrib_Lifetime) |
                 bit(eParticleAttrib_Orientation);
}

// The reads must follow the record's order: common part, model name, offset, allScenes. The first
// failure ends the load and returns false.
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

// A load error stays in the local string and is not passed on. Drawing and the bounding box
// therefore test getModelPtr themselves before using the model.
void CModelRendererModule::cache()
{
    CParticleSystemModule::cache();
    if (model.getModelName()[0] != '\0') {
        DynamicString error;
        CStrList dependencies;
        model.cache(error, dependencies, true);
    }
}

// Falls back to the shared zero variable and not to null, because render calls offset->get without
// a check.
void CModelRendererModule::removeVariablePointer(CVortexaVariable* v)
{
    if (offset == v) {
        offset = kVortexaConstantZeroVector;
    }
}

// There are three outcomes. With no particle block the box is a point at the effect's position,
// with no particles or no loaded model it is left empty, and otherwise it is the union of the
// placed model boxes. Callers must accept an empty box.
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
    for (int i = 0; i < block->count; ++i) {
        char* const record = block->records() + i * system->getRecordSize();
        addParticleModelBox(box, model.getBoundingBox(), system, record, systemToWorld, offset, instance);
    }
    settleParticleModelsBox(box);
}

void CModelRendererModule::render(SDisplayListCallbackInfo* info, CEffectInstance* instance)
{
    // Passes 0 and 3 always go on; any other pass needs allScenes to be non-zero. Pass 1 with
    // allScenes at 0 returns here.
    if (info == nullptr || (info->renderPass != 0 && info->renderPass != 3 && allScenes == 0)) {
        return;
    }
    CParticleSystem* const system = getParticleSystem();
    SParticleSystemInstance* const block = system != nullptr ? system->getBlock(instance) : nullptr;
    if (block == nullptr || block->count == 0 || model.getModelPtr() == nullptr) {
        return;
    }
    // These values hold for the whole draw, so they are worked out once before the loop. Two
    // frames are involved: the system's places the particles, while this module's own supplies the
    // rotation passed to particleRotation.
    const int faceKind = particleFaceKind(frame);
    const CXForm& systemToWorld = moduleFrameInstance(instance, system).localToWorld;
    const CMatrix frameRotation = rotationMatrixOf(moduleFrameInstance(instance, this).localToWorld);
    const CVector eye = CMini3D::getViewPosition();
    const CSaveARGB savedColour;
    const int colourOffset = particleColourOffset(system);
    SModelRenderOptions options;
    options.setDefaults();
    for (int i = 0; i < block->count; ++i) {
        char* const record = block->records() + i * system->getRecordSize();
        const CVector world = *find<CVector>(system, record, eParticleAttrib_Position) * systemToWorld;
        const CMatrix rotation = particleRotation(system, record, faceKind, systemToWorld, frameRotation, eye, world);
        // The offset is in the model's own axes and not scaled by any size.
        const CVector o = offset->get(lifeFraction(system, record), instance);
        // Subtracting the turned offset puts the model's point o, not its origin, on the particle.
        // Unturned, with o = (0, 2, 0) and the particle at (5, 5, 5), the model's origin goes to
        // (5, 3, 5) and o lands on the particle.
        const CVector translation = world - rotation.transform(o);
        if (colourOffset != -1) {
            CMini3D::setARGB(*reinterpret_cast<const u32*>(record + colourOffset));
        }
        // Each instance call needs its instanceRestore before the next particle, so that one
        // particle's transform does not carry over to the next draw.
        CMini3D::instance(rotation, translation);
        model.render(*info, options);
        CMini3D::instanceRestore();
    }
}

// The prototype carries the model name and is cached ahead of time, but is not drawn; processNew
// copies its name into each particle's instance. The stage flags go with the three hooks below:
// New creates an instance, AfterIntegration animates it, PostDeath frees it.
CDeformableModelRendererModule::CDeformableModelRendererModule()
    : prototype(new CDeformableModelInstance), animationName("NULL"), offset(kVortexaConstantZeroVector), allScenes(0)
{
    moduleFlags |= 0x30;
    attribMask = bit(eParticleAttrib_Position) | bit(eParticleAttrib_Age) | bit(eParticleAttrib_Lifetime) |
                 bit(eParticleAttrib_Orientation) | bit(eParticleAttrib_DeformableModelInstance);
    stageFlags = kParticleStage_AfterIntegration | kParticleStage_New | kParticleStage_PostDeath;
}

CDeformableModelRendererModule::~CDeformableModelRendererModule()
{
    delete prototype;
}

bool CDeformableModelRendererModule::loadBinary(CInStream& in, String& error)
{
    static const char* const kKind = "CDeformableModelRendererModule";
    if (!CVortexaModule::loadBinary(in, error)) {
        return false;
    }
    // Two names follow the common part, first the model and then the animation. The animation is
    // only looked up at a particle's birth, when a skeleton is at hand.
    FastString modelName;
    if (!modelName.readBinary(in, -4) || !animationName.readBinary(in, -4)) {
        error = "Corrupt CDeformableModelRendererModule record";
        return false;
    }
    if (prototype != nullptr) {
        prototype->setModelName(modelName);
    }
    return readVectorField(*this, in, &offset, kKind, error) && readIntField(in, &allScenes, kKind, error);
}

void CDeformableModelRendererModule::cache()
{
    CParticleSystemModule::cache();
    if (prototype != nullptr && prototype->getModelName()[0] != '\0') {
        DynamicString error;
        CStrList dependencies;
        prototype->cache(error, dependencies, true);
    }
}

void CDeformableModelRendererModule::removeVariablePointer(CVortexaVariable* v)
{
    if (offset == v) {
        offset = kVortexaConstantZeroVector;
    }
}

// Gives null for an index outside the moduleData array as well as for an instance that has no
// data, so callers need just the one test.
CDeformableModelRendererModule::SInstanceData* CDeformableModelRendererModule::dataOf(CEffectInstance* instance) const
{
    return index >= 0 && index < kMaxVortexaModules ? static_cast<SInstanceData*>(instance->moduleData[index])
                                                     : nullptr;
}

bool CDeformableModelRendererModule::setupInstance(CEffectInstance* instance)
{
    CVortexaModule::setupInstance(instance);
    if (index < 0 || index >= kMaxVortexaModules) {
        return false;
    }
    void* const memory = instance->allocInstanceMemory(static_cast<int>(sizeof(SInstanceData)));
    if (memory == nullptr) {
        return false;
    }
    // Starts with capacity 0 and no table; the first birth that needs a slot allocates it.
    instance->moduleData[index] = new (memory) SInstanceData{0, nullptr};
    return true;
}

void CDeformableModelRendererModule::killInstance(CEffectInstance* instance)
{
    SInstanceData* const data = dataOf(instance);
    // The models come from plain new and the table from instance memory, so they are released in
    // different ways, models first. Free slots are null, which delete ignores, so the loop can
    // cover the full capacity.
    if (data != nullptr) {
        // The particles' death hooks ran first; anything left is freed here all the same.
        for (int i = 0; i < data->capacity; ++i) {
            delete data->models[i];
        }
        instance->freeInstanceMemory(data->models);
    }
    CVortexaModule::killInstance(instance);
}

int CDeformableModelRendererModule::getInstanceMemoryUsed(CEffectInstance* instance)
{
    // Counts the header and the pointer table, used slots or not, but not the model instances they
    // point to.
    SInstanceData* const data = dataOf(instance);
    const int table = data != nullptr ? data->capacity * static_cast<int>(sizeof(CDeformableModelInstance*)) : 0;
    return static_cast<int>(sizeof(SInstanceData)) + table;
}

// The record stores the slot plus one so that 0 can mean no model: a stored 3 reads models[2]. An
// index, unlike a pointer into the table, stays valid when growth moves the table.
CDeformableModelInstance* CDeformableModelRendererModule::modelOf(CEffectInstance* instance, char* record) const
{
    SInstanceData* const data = dataOf(instance);
    const s32 slot = *reinterpret_cast<const s32*>(record + getParticleSystem()->getOffset(eParticleAttrib_DeformableModelInstance));
    return data != nullptr && slot > 0 && slot <= data->capacity ? data->models[slot - 1] : nullptr;
}

// Every early return leaves the record's slot field untouched, so it must already hold 0 for the
// particle to count as having no model.
void CDeformableModelRendererModule::processNew(CEffectInstance* instance, SParticleSystemInstance* /*block*/,
                                                float /*time*/, char* record)
{
    SInstanceData* const data = dataOf(instance);
    if (data == nullptr || prototype == nullptr || prototype->getModelName()[0] == '\0') {
        return;
    }
    // Takes the lowest free slot, so places emptied by deaths are reused before the table grows.
    int slot = 0;
    while (slot < data->capacity && data->models[slot] != nullptr) {
        ++slot;
    }
    if (slot == data->capacity) {
        // Capacity goes 8, 16, 32 and so on. If the allocation fails, data still holds its old
        // table and capacity, and this particle simply gets no model.
        const int grown = data->capacity > 0 ? data->capacity * 2 : 8;
        const int bytes = static_cast<int>(sizeof(CDeformableModelInstance*));
        void* const table = instance->reallocInstanceMemory(data->models, data->capacity * bytes, grown * bytes);
        if (table == nullptr) {
            return;
        }
        data->models = static_cast<CDeformableModelInstance**>(table);
        // The added entries must be null before capacity covers them: null marks a free slot, and
        // killInstance deletes whatever it finds up to capacity.
        for (int i = data->capacity; i < grown; ++i) {
            data->models[i] = nullptr;
        }
        data->capacity = grown;
    }
    CDeformableModelInstance* const model = new (std::nothrow) CDeformableModelInstance;
    if (model == nullptr) {
        return;
    }
    model->setModelName(prototype->getModelName());
    DynamicString error;
    CStrList dependencies;
    if (!model->cache(error, dependencies, true)) {
        // A model that does not load would only be skipped: it is not kept.
        delete model;
        return;
    }
    const CSkeleton* const skeleton = model->getSkeletonPtr();
    // Without a skeleton or an animation of that name the result is -1 and the model is kept with
    // no animation set.
    const int animation = skeleton != nullptr ? skeleton->findAnimationByName(animationName) : -1;
    if (animation != -1) {
        model->setAnimation(animation, 0.0f, -1.0f, 0);
    }
    // Stored only once the model has loaded, so a failed birth leaves the slot free for the next
    // particle.
    data->models[slot] = model;
    *reinterpret_cast<s32*>(record + getParticleSystem()->getOffset(eParticleAttrib_DeformableModelInstance)) = slot + 1;
}

// steps runs parallel to the records, so each model advances by its own particle's time. Without
// steps the time is 0, and the model is still posed.
void CDeformableModelRendererModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* block,
                                                      float* steps, float* /*normalisedAges*/, char* records)
{
    const int stride = getParticleSystem()->getRecordSize();
    for (int i = 0; i < block->count; ++i) {
        CDeformableModelInstance* const model = modelOf(instance, records + i * stride);
        if (model != nullptr && model->getModelPtr() != nullptr) {
            model->advance(steps != nullptr ? steps[i] : 0.0f);
            model->poseToAnimation();
        }
    }
}

void CDeformableModelRendererModule::processPostDeath(CEffectInstance* instance, SParticleSystemInstance* /*block*/,
                                                      char* record)
{
    // Nulling the entry frees the slot for a later birth and keeps killInstance from deleting the
    // model twice. Zeroing the record's field makes modelOf return null for it from then on.
    SInstanceData* const data = dataOf(instance);
    s32& slot = *reinterpret_cast<s32*>(record + getParticleSystem()->getOffset(eParticleAttrib_DeformableModelInstance));
    if (data != nullptr && slot > 0 && slot <= data->capacity) {
        delete data->models[slot - 1];
        data->models[slot - 1] = nullptr;
    }
    slot = 0;
}

void CDeformableModelRendererModule::calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance)
{
    CParticleSystem* const system = getParticleSystem();
    SParticleSystemInstance* const block = system != nullptr ? system->getBlock(instance) : nullptr;
    if (block == nullptr) {
        box = CBoundingBox3D(instance->position, instance->position);
        return;
    }
    box.setEmpty();
    if (block->count == 0 || prototype == nullptr || prototype->getModelPtr() == nullptr) {
        return;
    }
    // Boxes come from the particles' own instances, since each can be at a different point of its
    // animation. Particles without a model add nothing; if that is true of all of them, the box is
    // still inverted and settleParticleModelsBox makes it a point at the origin.
    const CXForm& systemToWorld = moduleFrameInstance(instance, system).localToWorld;
    for (int i = 0; i < block->count; ++i) {
        char* const record = block->records() + i * system->getRecordSize();
        CDeformableModelInstance* const model = modelOf(instance, record);
        if (model == nullptr || model->getModelPtr() == nullptr) {
            continue;
        }
        addParticleModelBox(box, model->getGoodBoundingBox(), system, record, systemToWorld, offset, instance);
    }
    settleParticleModelsBox(box);
}

void CDeformableModelRendererModule::render(SDisplayListCallbackInfo* info, CEffectInstance* instance)
{
    if (info == nullptr || (info->renderPass != 0 && info->renderPass != 3 && allScenes == 0)) {
        return;
    }
    CParticleSystem* const system = getParticleSystem();
    SParticleSystemInstance* const block = system != nullptr ? system->getBlock(instance) : nullptr;
    // The prototype's model pointer serves as a quick test for the whole system; the loop still
    // checks each particle's instance, which may be missing.
    if (block == nullptr || block->count == 0 || prototype == nullptr || prototype->getModelPtr() == nullptr) {
        return;
    }
    const int faceKind = particleFaceKind(frame);
    const CXForm& systemToWorld = moduleFrameInstance(instance, system).localToWorld;
    const CMatrix frameRotation = rotationMatrixOf(moduleFrameInstance(instance, this).localToWorld);
    const CVector eye = CMini3D::getViewPosition();
    const CSaveARGB savedColour;
    const int colourOffset = particleColourOffset(system);
    SDeformableModelRenderOptions options;
    options.setDefaults();
    for (int i = 0; i < block->count; ++i) {
        char* const record = block->records() + i * system->getRecordSize();
        CDeformableModelInstance* const model = modelOf(instance, record);
        if (model == nullptr || model->getModelPtr() == nullptr) {
            continue;
        }
        const CVector world = *find<CVector>(system, record, eParticleAttrib_Position) * systemToWorld;
        const CMatrix rotation = particleRotation(system, record, faceKind, systemToWorld, frameRotation, eye, world);
        const CVector translation = world - rotation.transform(offset->get(lifeFraction(system, record), instance));
        if (colourOffset != -1) {
            CMini3D::setARGB(*reinterpret_cast<const u32*>(record + colourOffset));
        }
        CMini3D::instance(rotation, translation);
        // Draws the pose that processParticles last set; no animation time passes here, so drawing
        // in several passes does not speed the model up.
        model->render(info, options);
        CMini3D::instanceRestore();
    }
}

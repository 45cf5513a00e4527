/*
 * Loads a particle effect from a binary stream, readies it for use, then runs, draws and puts to
 * sleep its instances. CEffect holds the shared description (variables, frames and a tree of
 * modules), while CEffectInstance holds one running copy's placement, age, state and memory. The
 * order is loadBinary, cache, setupEffectInstance, then process and addToDisplayList for as long
 * as the instance lives; cache comes before setup because it counts the code inputs that setup
 * gives slots to. addToDisplayList picks the visible modules and leaves a node whose callback
 * draws them. It also puts an unseen instance into hibernation, which process then skips until a
 * view wakes it.
 */
#include "effects/vortexa_effect.h"

#include "effects/vortexa_color_variables.h"
#include "effects/vortexa_float_variables.h"
#include "effects/vortexa_emitters.h"
#include "effects/vortexa_initial_modules.h"
#include "effects/vortexa_orient_variables.h"
#include "effects/vortexa_over_life_modules.h"
#include "effects/vortexa_particle_system.h"
#include "effects/vortexa_collision_modules.h"
#include "effects/vortexa_meta_effect.h"
#include "effects/vortexa_module_fields.h"
#include "effects/vortexa_model_renderer.h"
#include "effects/vortexa_quad_renderer.h"
#include "effects/vortexa_shape_modules.h"
#include "effects/vortexa_sound_effect.h"
#include "effects/vortexa_strip_renderer.h"
#include "effects/vortexa_vector_variables.h"
#include "foundation/core/fatal.h"
#include "foundation/files/asset_dependency_list.h"
#include "foundation/memory/garbage_heap.h"
#include "foundation/memory/platform_heap.h"
#include "anim/deformable_model_instance.h"
#include "foundation/math/byte_order.h"
#include "foundation/math/xform.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/render_context.h"
#include "foundation/streams/bytes_left.h"
#include "foundation/strings/string_utils.h"

#include <cstdlib>
#include <cstring>

namespace {

// Both cache, which counts the slots, and setupCodeInputs, which fills them, go by this test. A
// new code input type has to be added here and given its default in setupCodeInputs, or it gets no
// slot.
bool isCodeInput(const CVortexaVariable* variable)
{
    switch (variable->getType()) {
    case eVortexaVariable_FloatCodeInput:
    case eVortexaVariable_VectorCodeInput:
    case eVortexaVariable_OrientCodeInput:
    case eVortexaVariable_ColorCodeInput:
        return true;
    default:
        return false;
    }
}

// Returns a new object that the caller owns, or null for a type without a class, which
// loadVariables turns into a load error.
CVortexaVariable* newVariableOfType(EVortexaVariableType type)
{
    switch (type) {
    case eVortexaVariable_FloatConstant:
        return new CFloatConstant;
    case eVortexaVariable_FloatRange:
        return new CFloatRange;
    case eVortexaVariable_FloatVariance:
        return new CFloatVariance;
    case eVortexaVariable_FloatGaussian:
        return new CFloatGaussian;
    case eVortexaVariable_FloatDistribution:
        return new CFloatDistribution;
    case eVortexaVariable_FloatDistributionCurve:
        return new CFloatDistributionCurve;
    case eVortexaVariable_FloatCodeInput:
        return new CFloatCodeInput;
    case eVortexaVariable_FloatConstantCurve:
        return new CFloatConstantCurve;
    case eVortexaVariable_FloatRangeCurve:
        return new CFloatRangeCurve;
    case eVortexaVariable_FloatVarianceCurve:
        return new CFloatVarianceCurve;
    case eVortexaVariable_VectorConstant:
        return new CVectorConstant;
    case eVortexaVariable_VectorRange:
        return new CVectorRange;
    case eVortexaVariable_VectorBox:
        return new CVectorBox;
    case eVortexaVariable_VectorPerturb:
        return new CVectorPerturb;
    case eVortexaVariable_VectorSphere:
        return new CVectorSphere;
    case eVortexaVariable_VectorCodeInput:
        return new CVectorCodeInput;
    case eVortexaVariable_VectorOrientAndLength:
        return new CVectorOrientAndLength;
    case eVortexaVariable_VectorLengthByTime:
        return new CVectorLengthByTime;
    case eVortexaVariable_VectorByTime:
        return new CVectorByTime;
    case eVortexaVariable_OrientConstant:
        return new COrientConstant;
    case eVortexaVariable_OrientRandom:
        return new COrientRandom;
    case eVortexaVariable_OrientVariance:
        return new COrientVariance;
    case eVortexaVariable_OrientByTime:
        return new COrientByTime;
    case eVortexaVariable_OrientCodeInput:
        return new COrientCodeInput;
    case eVortexaVariable_ColorConstant:
        return new CColorConstant;
    case eVortexaVariable_ColorConstantCurve:
        return new CColorConstantCurve;
    case eVortexaVariable_ColorCodeInput:
        return new CColorCodeInput;
    case eVortexaVariable_ColorHSLVariance:
        return new CColorHSLVariance;
    case eVortexaVariable_ColorRange:
        return new CColorRange;
    default:
        return nullptr;
    }
}

}  // namespace

namespace {

// Static storage starts as all null pointers, and null means that the built-in kind is used. The
// extra element lets the type number itself be the index, up to and including eVortexaModule_Last.
VortexaModuleMaker gModuleMakers[eVortexaModule_Last + 1];

// The kinds the effect core builds itself; a registered maker takes precedence.
CVortexaModule* newBuiltInModule(int type)
{
    switch (type) {
    case eVortexaModule_ParticleSystem:
        return new CParticleSystem;
    case eVortexaModule_Emitter:
        return new CEmitterModule;
    case eVortexaModule_InitialVelocity:
        return new CInitialVelocityModule;
    case eVortexaModule_InitialSize:
        return new CInitialSizeModule;
    case eVortexaModule_InitialOrientation:
        return new CInitialOrientationModule;
    case eVortexaModule_InitialRotationRate:
        return new CInitialRotationRateModule;
    case eVortexaModule_InitialColor:
        return new CInitialColorModule;
    case eVortexaModule_Lifetime:
        return new CLifetimeModule;
    case eVortexaModule_Acceleration:
        return new CAccelerationModule;
    case eVortexaModule_Drag:
        return new CDragModule;
    case eVortexaModule_Attraction:
        return new CAttractionModule;
    case eVortexaModule_SizeMultiplier:
        return new CSizeMultiplierModule;
    case eVortexaModule_Color:
        return new CColorModule;
    case eVortexaModule_AnimatedTexture:
        return new CAnimatedTextureModule;
    case eVortexaModule_OrientWithVelocity:
        return new COrientWithVelocityModule;
    case eVortexaModule_QuadRenderer:
        return new CQuadRendererModule;
    case eVortexaModule_StripRenderer:
        return new CStripRendererModule;
    case eVortexaModule_ModelRenderer:
        return new CModelRendererModule;
    case eVortexaModule_DeformableModelRenderer:
        return new CDeformableModelRendererModule;
    case eVortexaModule_MetaEffect:
        return new CMetaEffectModule;
    case eVortexaModule_Collision:
        return new CCollisionModule;
    case eVortexaModule_CollisionPlane:
        return new CCollisionPlaneModule;
    case eVortexaModule_Sound:
        return new CVortexaSoundEffect;
    case eVortexaModule_SkeletalEmitter:
        return new CSkeletalEmitterModule;
    case eVortexaModule_OrderedMeshEmitter:
        return new COrderedMeshEmitterModule;
    case eVortexaModule_Region:
        return new CVortexaRegion;
    case eVortexaModule_SphereShape:
        return new CSphereShapeModule;
    case eVortexaModule_BoxShape:
        return new CBoxShapeModule;
    case eVortexaModule_CylinderShape:
        return new CCylinderShapeModule;
    case eVortexaModule_ConeShape:
        return new CConeShapeModule;
    default:
        return nullptr;
    }
}

}  // namespace

// Passing a null maker brings the built-in kind back. A type out of range is ignored without a
// report. Only modules created after the call are affected, so makers have to be set before the
// effects that need them are loaded.
void setVortexaModuleMaker(int type, VortexaModuleMaker maker)
{
    if (type > eVortexaModule_None && type <= eVortexaModule_Last) {
        gModuleMakers[type] = maker;
    }
}

// A codeInputCount of -1 marks an effect that cache has not counted yet. The users of the count
// test for values above or not above 0, so they treat it as having no code inputs.
CEffect::CEffect() : duration(0.0f), sortValue(0.0f), ready(false), codeInputCount(-1)
{
    // The effect is itself the root module of its tree, so it is its own owner. A count of -1 ends
    // the list of render groups, and in the first group it means that there is nothing to draw.
    owner = this;
    renderGroups[0].count = -1;
}

CEffect::~CEffect()
{
    clear();
}

// Frees what a load built, and works on a half-built effect too, since loadBinary calls it on its
// failure paths. Instances keep a raw pointer to the effect and to its variables, so none may
// still be in use when this runs.
void CEffect::clear()
{
    // Every module is in the list exactly once, whatever state the tree is in after a failed load,
    // so the list frees them rather than the tree.
    detachChildren();
    // All parent and child links are cut before the first delete, so no module is destroyed while
    // the tree still leads to one already freed.
    for (CVortexaModule* const module : modules) {
        module->detachChildren();
    }
    for (CVortexaModule* const module : modules) {
        delete module;
    }
    modules.empty();
    // Modules and frames can hold pointers to variables, as removeVariablePointer shows, so the
    // variables are freed last.
    frames.clear();
    for (CVortexaVariable* const variable : variables) {
        delete variable;
    }
    variables.empty();
    // The frame pointer led into the frames just cleared, and the render groups hold indexes into
    // the module list just emptied, so both are reset with them.
    frame = nullptr;
    renderGroups[0].count = -1;
}

// Has to run after a load and before instances are set up: it builds the render groups that
// addToDisplayList walks and the count that sizes each instance's code input block. Adding modules
// or variables afterwards makes both out of date.
void CEffect::cache()
{
    // makingReady is set only for the span of this call, and ready is set once the groups, the
    // base class's work and the count are all done.
    makingReady = true;
    calculateRenderOrder();
    CVortexaModule::cache();
    codeInputCount = 0;
    for (const CVortexaVariable* const variable : variables) {
        codeInputCount += isCodeInput(variable) ? 1 : 0;
    }
    ready = true;
    makingReady = false;
}

int CEffect::getMemorySizeInBytes() const
{
    int total = static_cast<int>(sizeof(*this)) + frames.getMemorySizeInBytes();
    for (const CVortexaModule* const module : modules) {
        total += module->getMemorySizeInBytes();
    }
    for (const CVortexaVariable* const variable : variables) {
        total += variable->getMemorySizeInBytes();
    }
    return total;
}

// The module gets its owner but is not put in the list, so the caller owns it until addModule. A
// registered maker that returns null gives null here; there is no second try with the built-in
// kind.
CVortexaModule* CEffect::createNewModule(int type)
{
    if (type <= eVortexaModule_None || type > eVortexaModule_Last) {
        return nullptr;
    }
    CVortexaModule* const module = gModuleMakers[type] != nullptr ? gModuleMakers[type]() : newBuiltInModule(type);
    if (module != nullptr) {
        module->owner = this;
    }
    return module;
}

CVortexaModule* CEffect::getModuleFromIndex(int moduleIndex) const
{
    return moduleIndex >= 0 && moduleIndex < modules.n() ? modules[moduleIndex] : nullptr;
}

// The index is the module's place in the list, and the render groups and draw payloads store that
// number in place of a pointer. Removing or reordering entries would make them name the wrong
// module. The list owns the module from here on, and clear deletes it.
void CEffect::addModule(CVortexaModule* module)
{
    module->owner = this;
    module->index = modules.n();
    modules.add(module);
}

// Reads in a fixed order: version, dependency list, duration and sort value, variables, frames,
// module types, module records, and last the effect's own record. Variables and frames come before
// modules so that module records can refer to them by index. Failures reported by a false return
// leave the effect empty, with no part of the load kept.
bool CEffect::loadBinary(CInStream& in, String& error)
{
    // Clearing first lets the same object be loaded again without keeping or leaking what an
    // earlier load built.
    clear();
    s32 version = 0;
    if (!readBinary(in, &version)) {
        error = "Corrupt effect header";
        return false;
    }
    // A version that reads properly but differs is handed to GTFO, unlike a damaged header, which
    // comes back to the caller as an error string.
    if (version != kCurrentVortexaBinaryVersion) {
        GTFO("Invalid effect version %d.  Current version is %d.", version, kCurrentVortexaBinaryVersion);
    }
    if (!skipAssetBuildDependencyListOrFail(in) || !readBinary(in, &duration) || !readBinary(in, &sortValue)) {
        error = "Corrupt effect header";
        return false;
    }
    if (!loadVariables(in, error)) {
        clear();
        return false;
    }
    // The owner is set before the frames read their records, so that it is there if a record needs
    // the effect to look something up.
    frames.owner = this;
    if (!frames.loadBinary(in, error)) {
        clear();
        return false;
    }

    s32 count = 0;
    const bool countRead = readBinary(in, &count);
    const int left = bytesLeft(in);
    // Each module takes at least four bytes for its type, so a count above a quarter of what is
    // left cannot be honest: with 120 bytes left, 30 passes and 31 is refused before anything is
    // allocated. A negative result from bytesLeft means the size is unknown, and then only
    // kMaxVortexaModules limits the count.
    if (!countRead || count < 0 || count > kMaxVortexaModules || (left >= 0 && count > left / 4)) {
        if (countRead) {
            error.printf("Bad effect module count %d", count);
        } else {
            error = "Corrupt effect module list";
        }
        clear();
        return false;
    }
    // The first pass reads only the types and creates every module, and the second reads their
    // records. All modules therefore exist before the first record is read, and a record can name
    // one that comes later in the list.
    for (int i = 0; i < count; ++i) {
        s32 type = 0;
        if (!mayRead(CEffectLoadObserver::eRecord_ModuleType, i, &in, error)) {
            clear();
            return false;
        }
        if (!readBinary(in, &type)) {
            error = "Corrupt effect module list";
            clear();
            return false;
        }
        CVortexaModule* const module = createNewModule(type);
        if (module == nullptr) {
            error.printf("Bad effect module type %d", type);
            clear();
            return false;
        }
        // Adding the module at once puts it in the list that clear frees, so a failure on a later
        // type does not leak it.
        addModule(module);
    }
    for (CVortexaModule* const module : modules) {
        if (!mayRead(CEffectLoadObserver::eRecord_Module, module->index, &in, error) || !module->loadBinary(in, error)) {
            clear();
            return false;
        }
    }
    // The qualified call reads the effect's record as a plain module's, not through this function
    // again. It comes after the other modules' records, and the tree is checked only once every
    // record has had its chance to link children.
    if (!mayRead(CEffectLoadObserver::eRecord_Effect, -1, &in, error) || !CVortexaModule::loadBinary(in, error) ||
        !checkModuleTree(error)) {
        clear();
        return false;
    }
    // The effect works in its own placement, whatever its record named.
    frame = frames.getFrame(0);
    return true;
}

// Advances one instance by dt. The steps depend on each other: the attachment gives the instance
// its placement, the placement goes into frame 0, the other frames are worked out from there, and
// only then do the modules run, so they see this step's transforms and age.
void CEffect::process(float dt, CEffectInstance* instance)
{
    // A hibernating instance does not age, so it goes on from the same point when addToDisplayList
    // wakes it.
    if (instance->state == CEffectInstance::eState_Inactive || instance->state == CEffectInstance::eState_Hibernating) {
        return;
    }
    instance->age += dt;
    if (instance->state == CEffectInstance::eState_Released) {
        // A released instance lives on while its enabled particle systems hold particles.
        bool particlesLeft = false;
        for (const CVortexaModule* const module : modules) {
            const CParticleSystem* const system = dynamic_cast<const CParticleSystem*>(module);
            if (system != nullptr && system->enabled && system->getParticleCount(instance) > 0) {
                particlesLeft = true;
                break;
            }
        }
        if (!particlesLeft) {
            instance->state = CEffectInstance::eState_Inactive;
            return;
        }
    }
    // The release takes effect in stages. With a duration of 2.0 and an age of 1.95, a dt of 0.1
    // gives 2.05 and the state becomes Released, yet the modules still run in this call. The next
    // call is the first to look for remaining particles and perhaps end the instance. A duration
    // of 0 never releases it here.
    if (instance->duration > 0.0f && instance->age >= instance->duration) {
        instance->state = CEffectInstance::eState_Released;
    }
    followAttachment(instance);
    if (instance->frameInstances.count > 0) {
        // Frame 0 is the effect's own placement, the one loadBinary assigns to it, so it is
        // written from the instance before the frames are computed from the new age.
        setVxaFrameTransforms(instance->frameInstances.instances[0], instance->orientation, instance->position);
    }
    frames.computeAllXForms(instance->age, instance);
    CVortexaModule::process(dt, instance);
}

// Run once per load, so that later code can follow parent pointers without guarding against loops,
// and particle modules can rely on their parent being a particle system.
bool CEffect::checkModuleTree(String& error) const
{
    // Each module has exactly one parent (addChild refuses a second), so walking up from each either
    // reaches the effect or goes round a loop that never does.
    for (const CVortexaModule* const module : modules) {
        if (!mayRead(CEffectLoadObserver::eRecord_ModuleInTree, module->index, nullptr, error)) {
            return false;
        }
        const CVortexaModule* up = module->parent;
        int steps = 0;
        // The step limit is what ends a walk caught in a loop. With three modules in one chain,
        // the deepest reaches the effect after two steps; in a loop the walk stops after four,
        // still not at the effect, and the load is refused. A module without a parent stops at
        // null and is refused the same way.
        while (up != nullptr && up != this && steps <= modules.n()) {
            up = up->parent;
            ++steps;
        }
        if (up != this) {
            error.printf("Effect module %d is not in the module tree", module->index);
            return false;
        }
        // Particle modules read their records through their parent's layout.
        if (dynamic_cast<const CParticleSystemModule*>(module) != nullptr &&
            dynamic_cast<const CParticleSystem*>(module->parent) == nullptr) {
            error.printf("Effect module %d is not in a particle system", module->index);
            return false;
        }
    }
    return true;
}

// Sorts the drawing modules by renderOrder and splits them into groups of equal value. Modules 0,
// 1 and 2 with orders 2, 1 and 2 give the groups {1} and {0, 2}. Lower values come first, and
// within a group addToDisplayList later sorts by distance, so only different orders guarantee
// which module draws first.
void CEffect::calculateRenderOrder()
{
    struct SEntry {
        int module;
        int order;
    };
    SEntry entries[kMaxVortexaModules];
    int entryCount = 0;
    for (const CVortexaModule* const module : modules) {
        if ((module->moduleFlags & kVortexaModuleFlag_Draws) != 0 && entryCount < kMaxVortexaModules) {
            // Insertion keeps list order among equal values.
            int at = entryCount;
            // Entries with a higher order move up one place to make room. The strict comparison
            // stops at an equal value, which puts the new module after it.
            while (at > 0 && entries[at - 1].order > module->renderOrder) {
                entries[at] = entries[at - 1];
                --at;
            }
            entries[at] = {module->index, module->renderOrder};
            ++entryCount;
        }
    }
    int groups = 0;
    for (int i = 0; i < entryCount; ++i) {
        if (i == 0 || entries[i].order != entries[i - 1].order) {
            // Groups past the limit are left out, and since the entries are sorted these are the
            // ones with the highest orders. Modules past a group's own limit are skipped in the
            // same way, which keeps both arrays within bounds.
            if (groups == kMaxVortexaRenderGroups) {
                break;
            }
            renderGroups[groups].count = 0;
            ++groups;
        }
        SRenderGroup& group = renderGroups[groups - 1];
        if (group.count < kMaxVortexaRenderGroupModules) {
            group.modules[group.count++] = entries[i].module;
        }
    }
    // The end mark is written only when there is room for it. A full array has none, so every loop
    // over the groups also has to test kMaxVortexaRenderGroups.
    if (groups < kMaxVortexaRenderGroups) {
        renderGroups[groups].count = -1;
    }
}

// As with createNewModule, the new object gets its owner but is not in the list yet, and the
// caller has to add or delete it.
CVortexaVariable* CEffect::createNewVariable(EVortexaVariableType type)
{
    CVortexaVariable* const variable = newVariableOfType(type);
    if (variable != nullptr) {
        variable->setOwner(this);
    }
    return variable;
}

// Works in two passes like the module list: all variables are created from their types, then each
// reads its record, so a record can refer to a variable further on. On failure it leaves what it
// has added in the list, and loadBinary clears it.
bool CEffect::loadVariables(CInStream& in, String& error)
{
    s32 count = 0;
    if (!readBinary(in, &count)) {
        error = "Corrupt effect variable list";
        return false;
    }
    const int left = bytesLeft(in);
    // Every variable needs at least its four-byte type, so the bytes left limit the count as they
    // do for modules, though there is no fixed maximum here.
    if (count < 0 || (left >= 0 && count > left / 4)) {
        error.printf("Bad effect variable count %d", count);
        return false;
    }
    const int first = variables.n();
    for (int i = 0; i < count; ++i) {
        s32 type = 0;
        if (!mayRead(CEffectLoadObserver::eRecord_VariableType, first + i, &in, error)) {
            return false;
        }
        if (!readBinary(in, &type)) {
            error = "Corrupt effect variable list";
            return false;
        }
        // A type without a kind is a damaged file, refused like a module type without one: a script's
        // cacheEffect goes on without the effect rather than stopping the game over it. A number past
        // the kinds is no kind to convert to.
        const bool inRange = type >= eVortexaVariable_FloatBase && type <= eVortexaVariable_ColorRange;
        CVortexaVariable* const variable =
            inRange ? createNewVariable(static_cast<EVortexaVariableType>(type)) : nullptr;
        if (variable == nullptr) {
            error.printf("Bad effect variable type %d", type);
            return false;
        }
        variables.add(variable);
    }
    for (int i = first; i < variables.n(); ++i) {
        if (!mayRead(CEffectLoadObserver::eRecord_Variable, i, &in, error) || !variables[i]->loadBinary(in, error)) {
            return false;
        }
    }
    return true;
}

// Turns a stored index into a pointer. Indexes inside the effect's list give its own variables,
// and others are looked up among the shared constants, so a constant's number must not fall within
// the list. The caller only borrows the pointer: the effect's own variables are deleted in clear.
bool CEffect::readAndAssignVariableBinary(CVortexaVariable** out, CInStream& in, String& error)
{
    s32 index = 0;
    if (!readBinary(in, &index)) {
        return false;
    }
    if (index >= 0 && index < variables.n()) {
        *out = variables[index];
        return true;
    }
    CVortexaVariable* const constant = getVortexaConstantVariable(index);
    if (constant == nullptr) {
        error.printf("Variable with %d index not found in effect", index);
        return false;
    }
    *out = constant;
    return true;
}

// Lets an observer stop a load before any record. Without one every read goes ahead. An index of
// -1 stands for the effect's own record, and -1 bytes left is passed when there is no stream, as
// in the tree check.
bool CEffect::mayRead(CEffectLoadObserver::ERecord record, int index, CInStream* in, String& error) const
{
    if (loadObserver == nullptr || loadObserver->reading(record, index, in != nullptr ? bytesLeft(*in) : -1)) {
        return true;
    }
    // The record's enum value is the index into this table, so the texts have to stay in the order
    // of CEffectLoadObserver::ERecord.
    static const char* const kWhat[] = {"the type of variable", "variable", "the type of frame", "frame",
                                        "the type of module", "module", "the effect's own record", "the tree place of module"};
    error.printf("Effect load stopped before %s %d", kWhat[record], index);
    return false;
}

// The first match in list order wins, so a later variable with the same name cannot be reached
// this way.
CVortexaVariable* CEffect::getVariableFromName(const char* variableName) const
{
    for (CVortexaVariable* const variable : variables) {
        if (__kvo_stricmp(variable->getName(), variableName) == 0) {
            return variable;
        }
    }
    return nullptr;
}

// Tells everything that may refer to v to let go of it: frames, modules and the other variables.
// It neither takes v out of the list nor deletes it.
void CEffect::removeVariablePointer(CVortexaVariable* v)
{
    frames.removeVariablePointer(v);
    for (CVortexaModule* const module : modules) {
        module->removeVariablePointer(v);
    }
    for (CVortexaVariable* const variable : variables) {
        variable->removeVariablePointer(v);
    }
}

// Gives a new instance its memory in stages and returns false at the first one that fails. The
// effect has to be cached by then, because codeInputCount decides whether slots are made at all.
bool CEffect::setupEffectInstance(CEffectInstance* instance)
{
    for (int i = 0; i < modules.n(); ++i) {
        if (!modules[i]->setupInstance(instance)) {
            // Module j's data exists only for j below i, so just those are undone. If module 3
            // fails, modules 0, 1 and 2 are killed.
            for (int j = 0; j < i; ++j) {
                modules[j]->killInstance(instance);
            }
            return false;
        }
    }
    // From this step on a failure returns with the module data still in place. It is given back by
    // ~CEffectInstance, which reaches the modules only if instance->effect is set.
    if (!instance->frameInstances.setFrameInstanceCount(frames.getFrameCount(), instance)) {
        return false;
    }
    for (int i = 0; i < instance->frameInstances.count; ++i) {
        instance->frameInstances.instances[i]->instance = instance;
    }
    if (codeInputCount > 0 && !setupCodeInputs(instance)) {
        return false;
    }
    // The particle blocks take what they ask for last, once the rest of the instance has its memory.
    for (int i = 0; i < modules.n(); ++i) {
        CParticleSystem* const system = dynamic_cast<CParticleSystem*>(modules[i]);
        if (system != nullptr && !system->sizeFirstBlock(instance)) {
            return false;
        }
    }
    return true;
}

// Fills one slot per code input, in the order of the variable list, with the variable's default.
// The block is sized from codeInputCount and filled by the same isCodeInput test, so the two agree
// as long as the list has not changed since cache.
bool CEffect::setupCodeInputs(CEffectInstance* instance) const
{
    instance->codeInputs = static_cast<SCodeInputSlot*>(
        instance->allocInstanceMemory(codeInputCount * static_cast<int>(sizeof(SCodeInputSlot))));
    if (instance->codeInputs == nullptr) {
        return false;
    }
    SCodeInputSlot* slot = instance->codeInputs;
    for (const CVortexaVariable* const variable : variables) {
        if (!isCodeInput(variable)) {
            continue;
        }
        slot->variable = variable;
        slot->values[0] = slot->values[1] = slot->values[2] = 0.0f;
        switch (variable->getType()) {
        case eVortexaVariable_FloatCodeInput:
            slot->values[0] = static_cast<const CFloatCodeInput*>(variable)->defaultValue;
            break;
        case eVortexaVariable_VectorCodeInput: {
            const CVector& value = static_cast<const CVectorCodeInput*>(variable)->defaultValue;
            slot->values[0] = value.x;
            slot->values[1] = value.y;
            slot->values[2] = value.z;
            break;
        }
        case eVortexaVariable_OrientCodeInput: {
            const CEulerAngles& value = static_cast<const COrientCodeInput*>(variable)->defaultValue;
            slot->values[0] = value.pitch;
            slot->values[1] = value.heading;
            slot->values[2] = value.bank;
            break;
        }
        // isCodeInput lets only four types through, so what remains here is the color input.
        default:
            slot->color = static_cast<const CColorCodeInput*>(variable)->defaultValue;
            break;
        }
        ++slot;
    }
    return true;
}

// reset leaves the attach fields alone, so they are given their start values here. An attachBone
// of -1 means that attachTag is used instead.
CEffectInstance::CEffectInstance()
    : attachPosition(nullptr),
      attachOrientation(nullptr),
      attachTransform(nullptr),
      attachModel(nullptr),
      attachBone(-1),
      attachTag()
{
    reset();
}

// Puts the instance back to its unused state. The module data and code input pointers are simply
// set to null, not freed, so their memory has to be given back before this is called on an
// instance that was in use.
void CEffectInstance::reset()
{
    serial = 0;
    group = 0;
    effect = nullptr;
    for (void*& slot : moduleData) {
        slot = nullptr;
    }
    position = kZeroVector;
    orientation = kMatrixIdentity;
    age = 0.0f;
    duration = 0.0f;
    state = eState_Inactive;
    frameInstances.reset();
    attachment = eAttachment_None;
    boundingBox.setEmpty();
    setupDisplayListChainData = nullptr;
    setupDisplayListChainDataContext = nullptr;
    useEffectHeap = true;
    codeInputs = nullptr;
    // Last frame's number can't be taken for this frame's, so a new instance counts as neither
    // seen nor put to sleep in the current frame.
    seenFrame = gFrameNumber - 1;
    sleptFrame = gFrameNumber - 1;
}

// Copies the placement from whatever the instance is attached to. The sources are borrowed
// pointers read anew on each call, so they have to stay valid while attached. A null source leaves
// that part of the placement unchanged, except for a bone or tag, where it counts as the identity
// or the origin.
void CEffect::followAttachment(CEffectInstance* instance)
{
    switch (instance->attachment) {
    case CEffectInstance::eAttachment_PositionAndOrientation:
    case CEffectInstance::eAttachment_WholeDeformableModel:
        if (instance->attachPosition != nullptr) {
            instance->position = *instance->attachPosition;
        }
        if (instance->attachOrientation != nullptr) {
            instance->orientation = *instance->attachOrientation;
        }
        break;
    case CEffectInstance::eAttachment_Transform:
        if (instance->attachTransform != nullptr) {
            const CXForm& x = *instance->attachTransform;
            instance->position = x.getTranslation();
            for (int axis = 0; axis < 3; ++axis) {
                // CXForm has its axes in rows and CMatrix in columns, so each row becomes the
                // column of the same number. Copying row to row would give the inverse rotation.
                instance->orientation.setColumn(axis, x.getRow(axis));
            }
        }
        break;
    case CEffectInstance::eAttachment_DeformableModel: {
        if (instance->attachModel == nullptr) {
            break;
        }
        // Where the bone or tag is drawn: a scaled model's further out.
        CXForm bodyFromBone;
        if (instance->attachBone >= 0) {
            bodyFromBone = instance->attachModel->getBoneToOwnerMatrix(instance->attachBone);
        } else if (!instance->attachModel->getTagToOwnerMatrix(instance->attachTag, &bodyFromBone)) {
            // A tag the model lacks leaves the effect where it was this frame.
            break;
        }
        // The scale is taken out before the axes are copied, so that the effect's orientation
        // doesn't take on the model's size.
        bodyFromBone.noScale();
        CMatrix bone;
        for (int axis = 0; axis < 3; ++axis) {
            bone.setColumn(axis, bodyFromBone.getRow(axis));
        }
        const CMatrix placement =
            instance->attachOrientation != nullptr ? *instance->attachOrientation : kMatrixIdentity;
        const CVector origin = instance->attachPosition != nullptr ? *instance->attachPosition : kZeroVector;
        // The bone's axes and offset are relative to the model's body, so both go through the
        // body's placement. With an identity placement at (10, 0, 0) and a bone offset of (0, 5,
        // 0), the effect stands at (10, 5, 0).
        matrixConcatonate(&instance->orientation, placement, bone);
        instance->position = origin + placement.transform(bodyFromBone.getTranslation());
        break;
    }
    default:
        break;
    }
}

namespace {

// What an effect's node draws: the instance and, per render group, its visible modules.
struct SEffectRenderPayload {
    CEffectInstance* instance;
    struct {
        int count;
        int modules[kMaxVortexaRenderGroupModules];
    } groups[kMaxVortexaRenderGroups];
};

constexpr s32 kEffectNodeFlags = 0x2042;
constexpr s32 kVisibleFlags = 0x807;
constexpr s32 kInMainScene = 0x2;

// Draws group by group in the order addToDisplayList laid down. The enabled flags are tested again
// here, so a module switched off after its node was added does not draw.
void effectRenderCallback(SDisplayListCallbackInfo* info)
{
    const SEffectRenderPayload* const payload = static_cast<const SEffectRenderPayload*>(info->node->userData);
    CEffectInstance* const instance = payload->instance;
    for (int g = 0; g < kMaxVortexaRenderGroups && payload->groups[g].count != -1; ++g) {
        for (int i = 0; i < payload->groups[g].count; ++i) {
            CVortexaModule* const module = instance->effect->getModuleFromIndex(payload->groups[g].modules[i]);
            if (module != nullptr && module->enabled && (module->parent == nullptr || module->parent->enabled)) {
                module->render(info, instance);
            }
        }
    }
}

// One inverted axis is enough to make a box empty. A flat box or a single point, where min equals
// max, still counts as having room.
bool boxIsEmpty(const CBoundingBox3D& box)
{
    return box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z;
}

// The room the instance's enabled particle systems take in the world: each particle as the 1-ft sphere
// an instance without particles is judged by. Empty when they hold none.
CBoundingBox3D particleBox(const CEffect& effect, CEffectInstance* instance)
{
    CBoundingBox3D box;
    box.setEmpty();
    for (int i = 0; i < effect.getModuleCount(); ++i) {
        const CParticleSystem* const system = dynamic_cast<const CParticleSystem*>(effect.getModuleFromIndex(i));
        SParticleSystemInstance* const block = system != nullptr && system->enabled ? system->getBlock(instance) : nullptr;
        // The position test comes before getOffset, because a system whose records hold no
        // position has nothing to place in the world.
        if (block == nullptr || block->count == 0 || !system->hasAttrib(eParticleAttrib_Position)) {
            continue;
        }
        const CXForm& toWorld = moduleFrameInstance(instance, system).localToWorld;
        const int offset = system->getOffset(eParticleAttrib_Position);
        for (int p = 0; p < block->count; ++p) {
            // Records lie one after another, so the position is found by record size and offset:
            // with a size of 48 and an offset of 16, particle 2's is 112 bytes in. It is in the
            // system's frame and is taken to the world before the box grows by 1 foot around it.
            const CVector& local = *reinterpret_cast<const CVector*>(block->records() + p * system->getRecordSize() + offset);
            box.add(local * toWorld, 1.0f);
        }
    }
    return box;
}

}  // namespace

// Called once per view. It rebuilds the instance's box, gathers the visible modules into a payload
// and adds one node for them, or decides whether an unseen instance may sleep.
void CEffect::addToDisplayList(CDisplayList& displayList, CEffectInstance* instance)
{
    if (!enabled || !g_DrawParticles) {
        return;
    }
    if (instance->state == CEffectInstance::eState_Hibernating) {
        // A sleep that an earlier view of this frame chose holds only if no view sees the effect, so
        // this view looks at it afresh.
        if (instance->sleptFrame != gFrameNumber &&
            (displayList.checkBox(instance->boundingBox, kInMainScene) & kInMainScene) == 0) {
            return;
        }
        // Waking is only provisional. If this view finds nothing after all, and no other view of
        // this frame has seen the effect, the end of this function puts it back to sleep.
        instance->state = CEffectInstance::eState_Active;
    }
    instance->boundingBox.setEmpty();
    CBoundingBox3D visible;
    visible.setEmpty();
    s32 nodeFlags = kEffectNodeFlags;
    const CVector eye = CMini3D::getViewPosition();
    SEffectRenderPayload payload;
    payload.instance = instance;
    float distances[kMaxVortexaRenderGroups][kMaxVortexaRenderGroupModules];
    int g = 0;
    for (; g < kMaxVortexaRenderGroups && renderGroups[g].count != -1; ++g) {
        // The groups were limited when calculateRenderOrder built them, so the payload, which has
        // room for as many modules, needs no check of its own.
        payload.groups[g].count = 0;
        for (int i = 0; i < renderGroups[g].count; ++i) {
            CVortexaModule* const module = modules[renderGroups[g].modules[i]];
            if (!module->enabled) {
                continue;
            }
            CBoundingBox3D box;
            module->calculateBoundingBox(box, instance);
            if (boxIsEmpty(box)) {
                continue;
            }
            const s32 moduleFlags = module->getDisplayListFlags();
            // The instance's box takes in modules out of view too, while the visible box below
            // takes only those that pass the test. The first is what a sleeping instance is later
            // judged by, the second is what the node covers.
            instance->boundingBox.add(box);
            if ((displayList.checkBox(box, moduleFlags) & kVisibleFlags) == 0) {
                continue;
            }
            visible.add(box);
            // Bit 0x40 stays only if every visible module has it, while bit 0x80 is set as soon as
            // one has it. Starting from 0x2042, a module with neither bit gives 0x2002, and a
            // further one with 0x80 gives 0x2082. Modules out of view have no say.
            if ((moduleFlags & 0x40) == 0) {
                nodeFlags &= ~0x40;
            }
            if ((moduleFlags & 0x80) != 0) {
                nodeFlags |= 0x80;
            }
            // Farthest first; a module as far as one already listed goes after it.
            const float distance = box.distanceSqToPoint(eye);
            int& count = payload.groups[g].count;
            int at = 0;
            // With squared distances of 9, 25 and 9 in turn, the list becomes 9, then 25 and 9,
            // and the third goes behind the first 9. Squares sort the same way as the distances
            // themselves.
            while (at < count && distances[g][at] >= distance) {
                ++at;
            }
            // Moving from the end down keeps each entry from being overwritten before it is
            // copied. The distances move along with the modules so that the two arrays stay in
            // step.
            for (int j = count; j > at; --j) {
                payload.groups[g].modules[j] = payload.groups[g].modules[j - 1];
                distances[g][j] = distances[g][j - 1];
            }
            payload.groups[g].modules[at] = module->index;
            distances[g][at] = distance;
            ++count;
        }
    }
    if (g < kMaxVortexaRenderGroups) {
        payload.groups[g].count = -1;
    }
    if (boxIsEmpty(visible)) {
        // Sleep is only for effects that run without a set end, stand on their own and take no
        // code input. process skips a sleeping instance, so an attached one would stop following
        // its model, and one with a duration would stop running out. Released instances are left
        // out too, so that they can finish.
        if (duration == 0.0f && instance->state == CEffectInstance::eState_Active &&
            instance->attachment == CEffectInstance::eAttachment_None && codeInputCount <= 0) {
            // It shows where it emits and where its particles are, those that none of its own modules draws
            // (they carry child effects) among them: a column rising out of view of its pan goes on while it
            // is seen, and a pan in view goes on sparking embers that fly out of view at once. Asleep, it
            // wakes when either comes into view again.
            const CBoundingBox3D particles = particleBox(*this, instance);
            instance->boundingBox.add(particles);
            instance->boundingBox.add(instance->position, 1.0f);
            bool seen = displayList.checkSphere(instance->position, 1.0f, kInMainScene) != 0;
            if (!seen && !boxIsEmpty(particles)) {
                seen = (displayList.checkBox(particles, kInMainScene) & kInMainScene) != 0;
            }
            // Views draw one after another: the effect sleeps only when none of this frame's sees it.
            if (seen) {
                instance->seenFrame = gFrameNumber;
            } else if (instance->seenFrame != gFrameNumber) {
                // Two views in frame 120 show why both numbers are kept. If the first sees the
                // effect, seenFrame is 120 and the second can't put it to sleep. If the first
                // misses it, sleptFrame is 120, so the second skips the wake test, looks again and
                // can leave it active.
                instance->state = CEffectInstance::eState_Hibernating;
                instance->sleptFrame = gFrameNumber;
            }
        }
        return;
    }
    instance->seenFrame = gFrameNumber;
    CDisplayListNode* const node = displayList.addNodeNoTrivialReject(visible, effectRenderCallback, nodeFlags,
                                                                      static_cast<int>(sizeof(payload)), &payload);
    // Without a node this view draws nothing, but the box and seenFrame are already up to date, so
    // the instance stays awake.
    if (node == nullptr) {
        return;
    }
    node->sortBias = sortValue;
    // The hook runs after the sort bias is set, so it gets a finished node and can still change
    // it.
    if (instance->setupDisplayListChainData != nullptr) {
        instance->setupDisplayListChainData(displayList, node, instance->setupDisplayListChainDataContext);
    }
}

int CEffectInstance::getInstanceMemoryUsed() const
{
    int total = frameInstances.getInstanceMemoryUsed();
    if (effect != nullptr) {
        for (int i = 0; i < effect->getModuleCount(); ++i) {
            total += effect->getModuleFromIndex(i)->getInstanceMemoryUsed(const_cast<CEffectInstance*>(this));
        }
    }
    return total;
}

// The effect has to outlive its instances, since its modules do the freeing here.
CEffectInstance::~CEffectInstance()
{
    serial = 0;
    if (effect != nullptr) {
        for (int i = 0; i < effect->getModuleCount(); ++i) {
            // Particles are removed from every system before any module is killed, so that all
            // modules still have their instance data while particles go. One shared loop would
            // remove a later system's particles after earlier modules were gone.
            CParticleSystem* const system = dynamic_cast<CParticleSystem*>(effect->getModuleFromIndex(i));
            if (system != nullptr) {
                system->removeAllParticles(this);
            }
        }
        for (int i = 0; i < effect->getModuleCount(); ++i) {
            effect->getModuleFromIndex(i)->killInstance(this);
        }
    }
    freeInstanceMemory(codeInputs);
    codeInputs = nullptr;
    frameInstances.reset();
}

// The two sources fail differently. The effect heap can return null, which setup passes on as
// false, while the other path goes to GTFO, also for a size of 0 or less. useEffectHeap has to
// keep its value for as long as the instance holds memory, because freeing goes by it too.
void* CEffectInstance::allocInstanceMemory(int bytes)
{
    if (useEffectHeap) {
        return gVortexaHeap.allocMemory(bytes);
    }
    void* const memory = bytes > 0 ? dlmalloc_malloc(static_cast<size_t>(bytes)) : nullptr;
    if (memory == nullptr) {
        GTFO("CEffectInstance::allocInstanceMemory - Out of memory trying to allocate %d bytes", bytes);
    }
    return memory;
}

void* CEffectInstance::reallocInstanceMemory(void* memory, int oldBytes, int newBytes)
{
    if (useEffectHeap) {
        // Growing in the effect heap means a new block and a copy, so there has to be room for
        // both at once. If there is not, null is returned and the old block is untouched and still
        // the caller's.
        void* const moved = gVortexaHeap.allocMemory(newBytes);
        if (moved == nullptr) {
            return nullptr;
        }
        if (memory != nullptr) {
            // Only the smaller size is copied: going from 64 to 96 bytes or from 96 to 64 copies
            // 64 either way. Bytes past the old size are not set here.
            std::memcpy(moved, memory, static_cast<size_t>(oldBytes < newBytes ? oldBytes : newBytes));
            gVortexaHeap.freeMemory(memory);
        }
        return moved;
    }
    void* const moved = newBytes > 0 ? dlmalloc_realloc(memory, static_cast<size_t>(newBytes)) : nullptr;
    if (moved == nullptr) {
        GTFO("CEffectInstance::reallocInstanceMemory - Out of memory trying to reallocate %d bytes", newBytes);
    }
    return moved;
}

void CEffectInstance::freeInstanceMemory(void* memory)
{
    if (memory == nullptr) {
        return;
    }
    if (useEffectHeap) {
        gVortexaHeap.freeMemory(memory);
    } else {
        dlmalloc_free(memory);
    }
}

// Returns null for a module without a frame, so callers have to be ready for that.
SVxaFrameInstance* CEffectInstance::getFrameInstance(const CVortexaModule* module) const
{
    if (module == nullptr || module->frame == nullptr) {
        return nullptr;
    }
    return frameInstances.getFrameInstance(module->frame->getFrameIndex());
}

// Searches the slots by the variable's address, so a variable from another effect is not found.
// The loop is bounded by the effect's count, which must still be the one the block was allocated
// with.
const SCodeInputSlot* CEffectInstance::findCodeInput(const CVortexaVariable* variable) const
{
    if (codeInputs == nullptr || effect == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < effect->getCodeInputCount(); ++i) {
        if (codeInputs[i].variable == variable) {
            return &codeInputs[i];
        }
    }
    return nullptr;
}

// Goes through the const version so that there is one search to maintain. Casting const away is
// fine because this object is not const.
SCodeInputSlot* CEffectInstance::findCodeInput(const CVortexaVariable* variable)
{
    return const_cast<SCodeInputSlot*>(static_cast<const CEffectInstance*>(this)->findCodeInput(variable));
}

// Without a slot the result is 0, not the variable's default, which reaches the slot only through
// setupCodeInputs. The vector and orientation versions fall back to zero in the same way.
float CEffectInstance::getCodeInputValue(const CFloatCodeInput* variable) const
{
    const SCodeInputSlot* const slot = findCodeInput(variable);
    return slot != nullptr ? slot->values[0] : 0.0f;
}

CVector CEffectInstance::getCodeInputValue(const CVectorCodeInput* variable) const
{
    const SCodeInputSlot* const slot = findCodeInput(variable);
    return slot != nullptr ? CVector(slot->values[0], slot->values[1], slot->values[2]) : kZeroVector;
}

CEulerAngles CEffectInstance::getCodeInputValue(const COrientCodeInput* variable) const
{
    const SCodeInputSlot* const slot = findCodeInput(variable);
    return slot != nullptr ? CEulerAngles(slot->values[0], slot->values[1], slot->values[2]) : kZeroEulerAngles;
}

u32 CEffectInstance::getCodeInputValue(const CColorCodeInput* variable) const
{
    const SCodeInputSlot* const slot = findCodeInput(variable);
    // Here the fallback has all bits set, so every channel is at full, rather than the zeros of
    // the other types.
    return slot != nullptr ? slot->color : 0xFFFFFFFFu;
}

// A value for a variable without a slot is dropped silently. The value belongs to this instance
// alone; the variable, shared by all instances of the effect, stays as it was.
void CEffectInstance::setCodeInputValue(const CFloatCodeInput* variable, float value)
{
    SCodeInputSlot* const slot = findCodeInput(variable);
    if (slot != nullptr) {
        slot->values[0] = value;
    }
}

void CEffectInstance::setCodeInputValue(const CVectorCodeInput* variable, const CVector& value)
{
    SCodeInputSlot* const slot = findCodeInput(variable);
    if (slot != nullptr) {
        slot->values[0] = value.x;
        slot->values[1] = value.y;
        slot->values[2] = value.z;
    }
}

void CEffectInstance::setCodeInputValue(const COrientCodeInput* variable, const CEulerAngles& value)
{
    SCodeInputSlot* const slot = findCodeInput(variable);
    if (slot != nullptr) {
        // Pitch, heading and bank go in the same order as in setupCodeInputs and as
        // getCodeInputValue hands them to CEulerAngles. Changing it in one place would swap the
        // angles.
        slot->values[0] = value.pitch;
        slot->values[1] = value.heading;
        slot->values[2] = value.bank;
    }
}

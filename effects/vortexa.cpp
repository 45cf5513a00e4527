/*
 * Keeps two stores: effects cached by name, and a fixed pool of running instances that point at
 * them. cacheEffect or a package handler fills the first; startEffect takes a pool slot and
 * returns a handle made of slot and serial, which later calls turn back into an instance through
 * getInstance, so an outdated handle is refused. process advances the instances of a group and
 * removes those gone inactive, and addToDisplayList draws them. Because instances hold plain
 * pointers to their effects, the pool is emptied before the cache. Failed loads are remembered by
 * name so that a later start can say why nothing shows.
 */
#include "effects/vortexa.h"

#include "effects/vortexa_float_variables.h"
#include "effects/vortexa_orient_variables.h"
#include "effects/vortexa_vector_variables.h"
#include "foundation/archives/package.h"
#include "foundation/core/fatal.h"
#include "foundation/memory/garbage_heap.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/files/file_stream.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/string_utils.h"
#include "foundation/math/float_math.h"
#include "game/game_base.h"
#include "render/bit_font.h"
#include "render/display_list.h"
#include "render/display_list_prims.h"
#include "render/mini3d.h"
#include "render/render_context.h"
#include "foundation/math/matrix.h"
#include "foundation/streams/stream.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

const char* const kEffectDirectory = "fx";

// Null until InitSDM and again after ClearSDM; code that can run outside that span has to test it.
CVortexa* gVortexa = nullptr;
CVector CVortexa::viewPosition[2];
CEulerAngles CVortexa::viewAngles[2];

namespace {

// A screen frame and its instance follow a view's camera.
void placeScreenFrame(CVxaScreenFrame& frame, SVxaFrameInstance& frameInstance, const CVector& position,
                      const CEulerAngles& angles)
{
    frame.viewPosition = position;
    frame.viewAngles = angles;
    // The two transforms are inverses built from one position and one set of angles, so they must
    // be set together: changing one alone would make a point sent to the camera's space and back
    // land elsewhere.
    frameInstance.localToWorld = kXFormIdentity;
    frameInstance.worldToLocal = kXFormIdentity;
    frameInstance.localToWorld.setupLocalToParent(position, angles);
    frameInstance.worldToLocal.setupParentToLocal(position, angles);
}

}  // namespace

void CVortexa::setViewForProcess(const CVector& position, const CEulerAngles& angles)
{
    // Index 0 belongs to this view and index 1 to the second. Drawing later moves the screen
    // frames to its own camera but leaves these two arrays alone, so the view has to be given
    // again before a process that should see it in the screen frame.
    viewPosition[0] = position;
    viewAngles[0] = angles;
    placeScreenFrame(gVxaScreenFrame, gVxaScreenFrameInstance, position, angles);
}

void CVortexa::setViewForProcess2(const CVector& position, const CEulerAngles& angles)
{
    viewPosition[1] = position;
    viewAngles[1] = angles;
    placeScreenFrame(gVxaScreenFrame2, gVxaScreenFrameInstance2, position, angles);
}

void CVortexa::addToDisplayList(CDisplayList& displayList, int group)
{
    if (!g_DrawParticles) {
        return;
    }
    const CVector eye = CMini3D::getViewPosition();
    const CEulerAngles angles = CMini3D::getViewOrientation();
    // Both screen frames take the camera now being drawn, so whatever reads either of them while
    // drawing sees this view and not the one set for process.
    placeScreenFrame(gVxaScreenFrame, gVxaScreenFrameInstance, eye, angles);
    placeScreenFrame(gVxaScreenFrame2, gVxaScreenFrameInstance2, eye, angles);
    for (CEffectInstance* instance = instances.getFirst(); instance != nullptr;
         instance = Heap<CEffectInstance>::getNext(instance)) {
        if (instance->group == group && instance->effect != nullptr) {
            instance->effect->addToDisplayList(displayList, instance);
        }
    }
    if (group == 0) {
        renderTime = renderTime == -1.0f ? 0.0f : renderTime + 0.1f * (0.0f - renderTime);
    }
}

namespace {

// The name without its extension: "spark.vxb" and "spark" name the same effect.
FastString strippedName(const char* name)
{
    const char* const dot = strrchr(name, '.');
    // A slash after the last dot means the dot belongs to a directory: "a.b/spark" is kept whole,
    // while "a.b/spark.vxb" becomes "a.b/spark". The name must not be null.
    const char* const slash = strpbrk(dot != nullptr ? dot : name, "/\\");
    if (dot == nullptr || slash != nullptr) {
        return FastString(name);
    }
    return FastString(name).substring(0, static_cast<int>(dot - name));
}

bool hasExtension(const char* name, const char* extension)
{
    // strrchr leaves the dot on, so the extension has to be passed with its dot, as in ".wsp".
    const char* const dot = strrchr(name, '.');
    return dot != nullptr && __kvo_stricmp(dot, extension) == 0;
}

}  // namespace

// Has no memory of its own: init gives it the aligned block and kill ends it before that block is
// freed.
CGarbageHeap gVortexaHeap;

bool CVortexa::InitSDM()
{
    // A second call keeps the manager there is, with its cached effects and running instances.
    if (gVortexa == nullptr) {
        gVortexa = new CVortexa;
    }
    return gVortexa != nullptr;
}

void CVortexa::init()
{
    if (heapPtr == nullptr) {
        // One granule more than the heap needs, so that the start can be rounded up and the full
        // size still fits behind it. The untouched address stays in heapPtr, as that is the one to
        // free.
        heapPtr = dlmalloc_malloc(kEffectHeapSize + kEffectHeapGranularity);
        if (heapPtr == nullptr) {
            GTFO("VORTEXA: Unable to allocate heap");
        }
        // Rounds up to the next multiple of the granularity, which must be a power of two for the
        // mask to work. With a granularity of 16, a block at 0x1008 gives (0x1008 + 15) & ~15 =
        // 0x1010, using 8 of the 16 spare bytes.
        const uintptr_t start = (reinterpret_cast<uintptr_t>(heapPtr) + kEffectHeapGranularity - 1) &
                                ~static_cast<uintptr_t>(kEffectHeapGranularity - 1);
        gVortexaHeap.init(reinterpret_cast<void*>(start), kEffectHeapSize, kEffectHeapGranularity,
                          kEffectHeapMaxBlocks);
    }
    nameVortexaConstantVariables();
}

void CVortexa::kill()
{
    // Instances and effects go while the heap still exists, since instances may have been started
    // with memory from it.
    resetEffectCache();
    if (heapPtr != nullptr) {
        gVortexaHeap.kill();
        dlmalloc_free(heapPtr);
        // Null marks the heap as gone, so a second kill skips this part and a later init allocates
        // afresh.
        heapPtr = nullptr;
    }
}

void CVortexa::ClearSDM()
{
    // The destructor runs kill while gVortexa still points at the manager; the pointer is cleared
    // only afterwards, so anything reached from the clean-up can still use it.
    delete gVortexa;
    gVortexa = nullptr;
}

CVortexa::~CVortexa()
{
    kill();
}

CEffectInstance* CVortexa::getInstance(int handle)
{
    if (handle == 0) {
        return nullptr;
    }
    // The slot is in bits 16 to 30 and the serial in the low 16: 0x00030007 is slot 3, serial 7.
    // Masking with 0x7FFF keeps the slot from coming out negative.
    const int slot = (handle >> 16) & 0x7FFF;
    const u16 serial = static_cast<u16>(handle & 0xFFFF);
    if (slot >= kMaxEffectInstances || serial == 0) {
        return nullptr;
    }
    CEffectInstance* const instance = instances.getInUse(slot);
    // The slot may have been given to a newer effect since the handle was issued. The serial tells
    // them apart, so an old handle cannot steer its successor.
    return instance != nullptr && instance->serial == serial ? instance : nullptr;
}

int CVortexa::startEffect(const char* name, int group, bool useEffectHeap)
{
    if (name == nullptr || instances.isFull()) {
        return 0;
    }
    const FastString stripped = strippedName(name);
    CEffect* const effect = findEffect(stripped);
    if (effect == nullptr) {
        return 0;
    }
    // Being found is not enough: loadEffectChunk adds an effect without calling cache(), and
    // cacheEffect has to do that before the first start. Starting one that is not ready stops the
    // program instead of giving 0.
    if (!effect->isReady()) {
        GTFO("VORTEXA: Trying to start effect %s but it hasn't been cached.", static_cast<const char*>(stripped));
    }
    CEffectInstance* const instance = instances.add();
    if (instance == nullptr) {
        return 0;
    }
    // Goes from 65535 back to 1 because serial 0 marks an invalid handle. The counter is shared by
    // all slots, so a reused slot gets an old serial again only after a multiple of 65535 starts.
    lastSerial = lastSerial == 65535 ? 1 : static_cast<u16>(lastSerial + 1);
    instance->serial = lastSerial;
    instance->group = group;
    instance->effect = effect;
    instance->state = CEffectInstance::eState_Active;
    instance->useEffectHeap = useEffectHeap;
    // Copied from the effect, so that setEffectDuration changes this one instance and not the
    // others of the same effect.
    instance->duration = effect->duration;
    // Setup is given just the instance, so the fields above are filled in first. When it fails the
    // slot is given back, and the serial just used is not handed out again until the counter
    // wraps.
    if (!effect->setupEffectInstance(instance)) {
        instance->state = CEffectInstance::eState_Inactive;
        instances.remove(instance);
        return 0;
    }
    return makeHandle(instances.indexOf(instance), lastSerial);
}

bool CVortexa::killEffect(int handle)
{
    CEffectInstance* const instance = getInstance(handle);
    if (instance == nullptr) {
        return false;
    }
    // Ends the effect at once and frees its slot, so the handle is refused from here on.
    // releaseEffect is the gentler way.
    instance->state = CEffectInstance::eState_Inactive;
    instances.remove(instance);
    return true;
}

bool CVortexa::releaseEffect(int handle)
{
    CEffectInstance* const instance = getInstance(handle);
    if (instance == nullptr) {
        return false;
    }
    // Only marks the instance: it keeps its slot and its handle goes on working until its state
    // becomes inactive and process removes it.
    instance->state = CEffectInstance::eState_Released;
    return true;
}

bool CVortexa::isEffectActive(int handle)
{
    const CEffectInstance* const instance = getInstance(handle);
    // Released and hibernating instances still count as active, since they hold their slot and can
    // be steered.
    return instance != nullptr && instance->state != CEffectInstance::eState_Inactive &&
           instance->state != CEffectInstance::eState_Invalid;
}

bool CVortexa::setEffectCodeInput(int handle, const char* name, float value)
{
    CEffectInstance* const instance = getInstance(handle);
    const CVortexaVariable* const variable = instance != nullptr ? instance->effect->getVariableFromName(name) : nullptr;
    // The type is checked before the cast because a name can belong to a variable of another kind:
    // a float sent to a vector input is refused with false. An unknown handle and an unknown name
    // end here too.
    if (variable == nullptr || variable->getType() != eVortexaVariable_FloatCodeInput) {
        return false;
    }
    // The variable is shared by every instance of the effect and is const here; the value goes to
    // the instance passed along, so others keep theirs.
    static_cast<const CFloatCodeInput*>(variable)->setValue(value, instance);
    return true;
}

bool CVortexa::setEffectCodeInput(int handle, const char* name, const CVector& value)
{
    CEffectInstance* const instance = getInstance(handle);
    const CVortexaVariable* const variable = instance != nullptr ? instance->effect->getVariableFromName(name) : nullptr;
    if (variable == nullptr || variable->getType() != eVortexaVariable_VectorCodeInput) {
        return false;
    }
    static_cast<const CVectorCodeInput*>(variable)->setValue(value, instance);
    return true;
}

bool CVortexa::setEffectCodeInput(int handle, const char* name, const CEulerAngles& value)
{
    CEffectInstance* const instance = getInstance(handle);
    const CVortexaVariable* const variable = instance != nullptr ? instance->effect->getVariableFromName(name) : nullptr;
    if (variable == nullptr || variable->getType() != eVortexaVariable_OrientCodeInput) {
        return false;
    }
    static_cast<const COrientCodeInput*>(variable)->setValue(value, instance);
    return true;
}

namespace {

void wake(CEffectInstance* instance)
{
    // Only hibernation is undone. A released instance stays released, so moving an effect that is
    // ending does not revive it.
    if (instance->state == CEffectInstance::eState_Hibernating) {
        instance->state = CEffectInstance::eState_Active;
    }
}

// The largest coordinate a placement may have; NaNs fail the comparison too.
constexpr float kMaxEffectCoordinate = 32767.0f;

bool positionTakes(const CVector& p)
{
    // The limits themselves are allowed: 32767 passes and 32768 does not. One coordinate out of
    // range refuses the whole position.
    const auto within = [](float v) { return v >= -kMaxEffectCoordinate && v <= kMaxEffectCoordinate; };
    return within(p.x) && within(p.y) && within(p.z);
}

void placeAt(CEffectInstance* instance, const CVector& position)
{
    // A refused position leaves the instance where it was and does not wake it.
    if (positionTakes(position)) {
        instance->position = position;
        wake(instance);
    }
}

// Rows of pitch p, heading h and bank b, as the effect system orients by angles.
CMatrix matrixFromAngles(const CEulerAngles& angles)
{
    const float sp = mathSin(angles.pitch);
    const float cp = mathCos(angles.pitch);
    const float sh = mathSin(angles.heading);
    const float ch = mathCos(angles.heading);
    const float sb = mathSin(angles.bank);
    const float cb = mathCos(angles.bank);
    CMatrix m;
    // Heading times pitch times bank, multiplied out. All angles zero give the identity; a heading
    // of 90 degrees alone gives the rows (0, 0, 1), (0, 1, 0) and (-1, 0, 0).
    m.m[0][0] = ch * cb + sh * sp * sb;
    m.m[0][1] = -ch * sb + sh * sp * cb;
    m.m[0][2] = sh * cp;
    m.m[1][0] = cp * sb;
    m.m[1][1] = cp * cb;
    m.m[1][2] = -sp;
    m.m[2][0] = -sh * cb + ch * sp * sb;
    m.m[2][1] = sh * sb + ch * sp * cb;
    m.m[2][2] = ch * cp;
    return m;
}

}  // namespace

bool CVortexa::setEffectPosition(int handle, const CVector& position)
{
    CEffectInstance* const instance = getInstance(handle);
    if (instance == nullptr) {
        return false;
    }
    // The result tells whether the handle is live, not whether the position was taken: one out of
    // range is ignored and still gives true.
    placeAt(instance, position);
    return true;
}

bool CVortexa::setEffectOrientation(int handle, const CMatrix& orientation)
{
    CEffectInstance* const instance = getInstance(handle);
    if (instance == nullptr) {
        return false;
    }
    instance->orientation = orientation;
    wake(instance);
    return true;
}

bool CVortexa::setEffectOrientation(int handle, const CEulerAngles& angles)
{
    return setEffectOrientation(handle, matrixFromAngles(angles));
}

bool CVortexa::setEffectPositionAndOrientation(int handle, const CVector& position, const CEulerAngles& angles)
{
    CEffectInstance* const instance = getInstance(handle);
    if (instance != nullptr) {
        placeAt(instance, position);
    }
    // The orientation is applied even when the position was refused, and this call's own lookup
    // supplies the result for both.
    return setEffectOrientation(handle, angles);
}

float CVortexa::getEffectDuration(int handle)
{
    const CEffectInstance* const instance = getInstance(handle);
    return instance != nullptr ? instance->duration : -1.0f;
}

bool CVortexa::setEffectDuration(int handle, float seconds)
{
    CEffectInstance* const instance = getInstance(handle);
    if (instance == nullptr) {
        return false;
    }
    instance->duration = seconds;
    return true;
}

bool CVortexa::detachEffect(int handle)
{
    CEffectInstance* const instance = getInstance(handle);
    if (instance == nullptr) {
        return false;
    }
    // The attach pointers keep their old values; attachment is what says which of them count.
    instance->attachment = CEffectInstance::eAttachment_None;
    return true;
}

bool CVortexa::setEffectSetupDisplayListChainDataCallback(int handle,
                                                          void (*callback)(CDisplayList&, CDisplayListNode*, void*),
                                                          void* data)
{
    CEffectInstance* const instance = getInstance(handle);
    if (instance == nullptr) {
        return false;
    }
    // The callback and its context are held by address, so both must stay valid until the instance
    // ends or another call replaces them.
    instance->setupDisplayListChainData = callback;
    instance->setupDisplayListChainDataContext = data;
    return true;
}

namespace {

// Attaching moves the effect, so a hibernating instance wakes.
CEffectInstance* attachTo(CEffectInstance* instance, int attachment)
{
    // A null instance passes straight through, so callers can hand over the result of getInstance
    // and test once. The kind is set here, and the caller must fill in the pointers that go with
    // it.
    if (instance != nullptr) {
        instance->attachment = attachment;
        if (instance->state == CEffectInstance::eState_Hibernating) {
            instance->state = CEffectInstance::eState_Active;
        }
    }
    return instance;
}

// A bone by index, or with bone -1 a tag by name.
bool attachToModel(CEffectInstance* instance, const CDeformableModelInstance* model, const CVector* position,
                   const CMatrix* orientation, int bone, const char* tag)
{
    if (attachTo(instance, CEffectInstance::eAttachment_DeformableModel) == nullptr) {
        return false;
    }
    instance->attachModel = model;
    instance->attachPosition = position;
    instance->attachOrientation = orientation;
    instance->attachBone = bone;
    // The tag is copied, cut to the size of the field, so the caller's string may go away. The
    // model, position and orientation are kept as pointers and have to outlive the attachment.
    snprintf(instance->attachTag, sizeof instance->attachTag, "%s", tag != nullptr ? tag : "");
    return true;
}

}  // namespace

bool CVortexa::attachEffectPositionAndOrientation(int handle, const CVector* position, const CMatrix* orientation)
{
    CEffectInstance* const instance =
        attachTo(getInstance(handle), CEffectInstance::eAttachment_PositionAndOrientation);
    if (instance == nullptr) {
        return false;
    }
    instance->attachPosition = position;
    instance->attachOrientation = orientation;
    return true;
}

bool CVortexa::attachEffectPositionAndOrientation(int handle, const CXForm* transform)
{
    CEffectInstance* const instance = attachTo(getInstance(handle), CEffectInstance::eAttachment_Transform);
    if (instance == nullptr) {
        return false;
    }
    // Kept by address: the transform has to stay in place until the effect is detached, attached
    // elsewhere or ended.
    instance->attachTransform = transform;
    return true;
}

bool CVortexa::attachEffectToDeformableModelBone(int handle, const CDeformableModelInstance* model,
                                                 const CVector* position, const CMatrix* orientation, int bone)
{
    return attachToModel(getInstance(handle), model, position, orientation, bone, "");
}

bool CVortexa::attachEffectToDeformableModel(int handle, const CDeformableModelInstance* model,
                                             const CVector* position, const CMatrix* orientation)
{
    CEffectInstance* const instance = attachTo(getInstance(handle), CEffectInstance::eAttachment_WholeDeformableModel);
    if (instance == nullptr) {
        return false;
    }
    instance->attachModel = model;
    instance->attachPosition = position;
    instance->attachOrientation = orientation;
    // Clears the bone and tag that an earlier attachment to a bone or tag may have left, as this
    // kind uses neither.
    instance->attachBone = -1;
    instance->attachTag[0] = '\0';
    return true;
}

bool CVortexa::attachEffectToDeformableModelTag(int handle, const CDeformableModelInstance* model,
                                                const CVector* position, const CMatrix* orientation, const char* tag)
{
    return attachToModel(getInstance(handle), model, position, orientation, -1, tag);
}

void CVortexa::process(float dt, int group)
{
    // Oldest first: an effect a particle carries is started after the effect of that particle, so its
    // parent moves the particle and places it before it runs, and it emits and is drawn where the
    // particle is this frame, not where it was the frame before. Instances started during the walk wait
    // for the next frame, as they always have.
    CEffectInstance* const newest = instances.getFirst();
    CEffectInstance* instance = instances.getLast();
    while (instance != nullptr) {
        // Fetched before the instance runs, because it may be removed below and its links with it.
        // The walk ends at the instance that was newest at the start: with A, B and C running, a D
        // started by B is placed beyond C and is not reached.
        CEffectInstance* const newer = instance == newest ? nullptr : Heap<CEffectInstance>::getPrevious(instance);
        if (instance->group == group && instance->effect != nullptr) {
            instance->effect->process(dt, instance);
        }
        // Tested after the effect has run, so one that finishes in this call frees its slot in the
        // same call. The test stands outside the group check and so removes inactive instances of
        // any group.
        if (instance->state == CEffectInstance::eState_Inactive) {
            instances.remove(instance);
        }
        instance = newer;
    }
    if (group == 0) {
        // The shown time eases toward this frame's, which nothing measures yet.
        processTime = processTime == -1.0f ? 0.0f : processTime + 0.1f * (0.0f - processTime);
    }
}

void CVortexa::getMemoryUsageReport(COutStream& out, bool verbose)
{
    if (verbose) {
        out.printf("-- Vortexa ---------------------------------------\n");
        out.printf("%-40s  %10s\n", "Name", "Bytes");
    }
    int total = 0;
    for (const CEffect* const effect : cachedEffects) {
        // Counts the cached effects alone, not the memory of their running instances. The sum is
        // needed for the last line, which is printed whether verbose or not.
        const int size = effect->getMemorySizeInBytes();
        total += size;
        if (verbose) {
            out.printf("%-40s  %8.2fK\n", effect->getName(), static_cast<double>(size) / 1024.0);
        }
    }
    if (verbose) {
        out.printf("--------------\n");
    }
    char label[64];
    snprintf(label, sizeof label, "Total for %d Vortexa (.VXA) particle effects", cachedEffects.n());
    out.printf("%-40s  %8.2fKB\n", label, static_cast<double>(total) / 1024.0);
}

void CVortexa::resetEffectInstances()
{
    // Handles given out before are refused afterwards. lastSerial is not reset, so new instances
    // in the same slots do not take the old serials straight away.
    instances.empty();
}

int CVortexa::getInstanceCount() const
{
    int count = 0;
    for (CEffectInstance* instance = instances.getFirst(); instance != nullptr;
         instance = Heap<CEffectInstance>::getNext(instance)) {
        ++count;
    }
    return count;
}

bool CVortexa::cacheEffect(const char* name, String& error, CStrList& warnings)
{
    // No name means nothing to load, which counts as success.
    if (name == nullptr || name[0] == '\0') {
        return true;
    }
    // Nothing is loaded or remembered for such a name, so a later start treats it as never cached.
    if (hasExtension(name, ".wsp")) {
        warnings.addf("Wispera no longer supported.  Please replace '%s' with a Vortexa effect.", name);
        return true;
    }
    const FastString stripped = strippedName(name);
    CEffect* const cached = findEffect(stripped);
    if (cached != nullptr) {
        // Makes ready an effect that came from a package and was only read so far.
        // isBeingMadeReady keeps a request that arrives while cache() is still at work from
        // running it a second time.
        if (!cached->isReady() && !cached->isBeingMadeReady()) {
            cached->cache();
        }
        return true;
    }
    // Comes after the lookup, so that asking again for a cached effect still works when the cache
    // is full. A new one beyond the limit stops the program.
    if (cachedEffects.n() >= kMaxCachedEffects) {
        error.printf("Too many effects already cached (%d)", kMaxCachedEffects);
        GTFO("Too many effects already cached (%d)", kMaxCachedEffects);
    }
    // With nothrow a lack of memory gives null instead of an exception, and is reported to the
    // caller like an unreadable file.
    CEffect* const effect = new (std::nothrow) CEffect;
    if (effect == nullptr) {
        error = "Out of Memory";
        noteCacheFailure(stripped, error);
        return false;
    }
    // Built from the stripped name, so whatever extension the caller gave, the file opened ends in
    // ".vxb".
    const FastString fileName = stripped + ".vxb";
    CInStreamFile file;
    if (file.open(kEffectDirectory, fileName, kFileModeBinary) == 0) {
        delete effect;
        error.printf("Can't open '%s'", static_cast<const char*>(fileName));
        noteCacheFailure(stripped, error);
        return false;
    }
    // Kept apart from error because it is an argument of the printf that writes error.
    DynamicString reason;
    const bool loaded = effect->loadBinary(file, reason);
    // Closed before the result is looked at, so success and failure both leave no file open.
    file.close();
    if (!loaded) {
        delete effect;
        error.printf("Can't load '%s': %s", static_cast<const char*>(fileName), static_cast<const char*>(reason));
        noteCacheFailure(stripped, error);
        return false;
    }
    effect->setName(stripped);
    // Named and added before cache() runs: a request for the same effect made from inside it then
    // finds this entry instead of loading the file again.
    cachedEffects.add(effect);
    effect->cache();
    return true;
}

const CVortexa::SCacheFailure* CVortexa::findCacheFailure(const char* stripped) const
{
    for (const SCacheFailure& failure : cacheFailures) {
        if (__kvo_stricmp(failure.name, stripped) == 0) {
            return &failure;
        }
    }
    return nullptr;
}

void CVortexa::noteCacheFailure(const char* stripped, const char* reason)
{
    // The lookup is const for the sake of getCacheFailure; this method is not, so it may write to
    // the record it finds.
    SCacheFailure* failure = const_cast<SCacheFailure*>(findCacheFailure(stripped));
    if (failure == nullptr) {
        // Beyond the limit the failure is not remembered, and a later start of that effect is
        // treated like one never cached.
        if (cacheFailures.n() >= kMaxRememberedFailures) {
            return;
        }
        failure = &cacheFailures.add();
        failure->name = stripped;
        failure->told = false;
    }
    // A script caching the same broken file again is told by its cacheEffect; its starts were said.
    if (!(failure->reason == reason)) {
        // A different reason makes the failure news again: if the file could not be opened at
        // first and then could not be loaded, the next start is told about the second.
        failure->reason = reason;
        failure->told = false;
    }
}

const char* CVortexa::getCacheFailure(const char* name) const
{
    const FastString stripped = strippedName(name);
    // Records are not removed when a later attempt succeeds, so an effect now in the cache
    // overrides its old failure here.
    const SCacheFailure* const failure = findEffect(stripped) == nullptr ? findCacheFailure(stripped) : nullptr;
    return failure != nullptr ? static_cast<const char*>(failure->reason) : nullptr;
}

bool CVortexa::firstToldOfCacheFailure(const char* name)
{
    const FastString stripped = strippedName(name);
    SCacheFailure* const failure = const_cast<SCacheFailure*>(findCacheFailure(stripped));
    // Does not check whether the effect has been cached since; call it after getCacheFailure has
    // given a reason, and only when the message will be printed, as the flag is set at once.
    if (failure == nullptr || failure->told) {
        return false;
    }
    failure->told = true;
    return true;
}

namespace {

// Whether a chunk of that name may add an effect: not when it is cached already or the cache is full.
bool takesEffectChunk(const char* name)
{
    // The manager is tested first because the rest of the expression uses it, and loadEffectChunk
    // relies on this test having passed.
    return gVortexa != nullptr && gVortexa->getEffect(name) == nullptr &&
           gVortexa->getCachedEffectCount() < CVortexa::kMaxCachedEffects;
}

}  // namespace

void CVortexa::loadEffectChunk(const char* name, CInStream& in)
{
    // Used for plain chunks and, once unpacked, for compressed ones. Unlike cacheEffect, a chunk
    // that cannot be read stops the program.
    CEffect* const effect = new CEffect;
    if (effect == nullptr) {
        GTFO("VORTEXA: Out of memory\n");
    }
    DynamicString reason;
    if (!effect->loadBinary(in, reason)) {
        GTFO("Can't load '%s': %s", name, static_cast<const char*>(reason));
    }
    effect->setName(strippedName(name));
    // Added without cache(), so the effect can be found but still needs a cacheEffect before it is
    // started.
    gVortexa->cachedEffects.add(effect);
}

void CVortexa::packageHandler__vxa(int /*tag*/, const char* name, CInStream& stream)
{
    if (takesEffectChunk(name)) {
        loadEffectChunk(name, stream);
    }
}

void CVortexa::packageHandler__vxz(int /*tag*/, const char* name, CInStream& stream)
{
    // The order matters: a chunk that is not wanted ends the test without being unpacked and is no
    // error, so the program stops only for a wanted chunk that cannot be unpacked.
    if (takesEffectChunk(name) &&
        !loadCompressedChunk("_vxz", name, stream, kCompressedEffectBufferSize, loadEffectChunk)) {
        GTFO("Can't load '%s': %s", name, "Corrupt compressed chunk header");
    }
}

void CVortexa::cacheEffectUngracefully(const char* name)
{
    String error;
    CStrList warnings;
    // The error and warnings are dropped, but a failure that was noted is still there for
    // getCacheFailure, so a later start can explain itself.
    cacheEffect(name, error, warnings);
}

CEffect* CVortexa::getEffect(const char* name) const
{
    return findEffect(strippedName(name));
}

CEffect* CVortexa::findEffect(const char* stripped) const
{
    for (CEffect* const effect : cachedEffects) {
        if (__kvo_stricmp(effect->getName(), stripped) == 0) {
            return effect;
        }
    }
    return nullptr;
}

void CVortexa::resetEffectCache()
{
    // Running instances point at the effects deleted below, so they have to go first.
    resetEffectInstances();
    for (CEffect* const effect : cachedEffects) {
        delete effect;
    }
    cachedEffects.empty();
    // Forgotten along with the effects: until it is cached again, each name counts as never
    // cached.
    cacheFailures.empty();
}

void CVortexa::renderText(CDisplayList* displayList, int x, int y, CBitFont* font, u32 colour, u32 shadowColour,
                          const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    // Cuts the text at 1023 characters and always ends it with a zero, which the strnlen below
    // depends on.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Without a display list the text is drawn at once, and without a font as well nothing is
    // drawn. Otherwise it is queued as a primitive with its own copy of the text, since the local
    // buffer is gone on return.
    if (displayList == nullptr) {
        if (font != nullptr) {
            font->drawText(x, y, colour, shadowColour, text);
        }
        return;
    }
    CDisplayListPrim_Text2D primitive;
    primitive.setDefaults();
    primitive.type = eDLPrim_Text2D;
    primitive.font = font;
    primitive.colour = colour;
    primitive.shadowColour = shadowColour;
    primitive.x = x;
    primitive.y = y;
    // A text longer than the primitive holds is cut at its size.
    const size_t length = strnlen(text, sizeof primitive.text - 1);
    std::memcpy(primitive.text, text, length);
    primitive.text[length] = '\0';
    displayList->addPrim2D(primitive, kDebugTextPriority);
}

namespace {

constexpr u32 kOverlayLabelColour = 0xFF2040F0u;
constexpr u32 kOverlayValueColour = 0xFFFFFFFFu;
constexpr u32 kOverlayNameColour = 0xFFFFFF80u;
constexpr u32 kOverlayShadowColour = 0xFF000000u;
constexpr int kOverlayValueOffset = 200;
constexpr int kOverlayTimeLabelX = 750;
constexpr int kOverlayTimeValueX = 900;
// Limits the rows listed, not the instances counted: the totals above the table cover those left
// out too.
constexpr int kOverlayMaxInstanceLines = 22;

struct SStateName {
    const char* name;
    u32 colour;
};

SStateName stateName(int state)
{
    switch (state) {
    case CEffectInstance::eState_Inactive:
        return {"Inactive", 0x80808080u};
    case CEffectInstance::eState_Released:
        return {"Released", 0xFFF02020u};
    case CEffectInstance::eState_Active:
        return {"Active", 0xFF20F040u};
    case CEffectInstance::eState_Hibernating:
        return {"Hibernating", 0xFF2040F0u};
    // Also takes values outside the enum, so a damaged state shows on the overlay as "Invalid".
    default:
        return {"Invalid", 0xFFFF80FFu};
    }
}

}  // namespace

void CVortexa::addDebugToDisplayList(CDisplayList& displayList)
{
    if (!showDebug) {
        return;
    }
    CBitFont* const font = gDebugFont;
    const float scale = font != nullptr ? font->getScale() : 1.0f;
    // Scaled and cut to whole pixels: a line height of 15 at scale 1.5 is 22.5 and gives 22. The
    // fallbacks 16 and 8 keep the layout going without a font.
    const int lineHeight = font != nullptr ? static_cast<int>(static_cast<float>(font->lineHeight) * scale) : 16;
    const int charWidth = font != nullptr ? static_cast<int>(static_cast<float>(font->largestCharWidth) * scale) : 8;
    const int left = gGameBase != nullptr ? gGameBase->getSafeAreaBorderX() : 0;
    int y = gGameBase != nullptr ? gGameBase->getSafeAreaBorderY() : 0;
    CDisplayList* const dl = &displayList;

    int cachedBytes = 0;
    for (const CEffect* const effect : cachedEffects) {
        cachedBytes += effect->getMemorySizeInBytes();
    }
    renderText(dl, left, y, font, kOverlayLabelColour, kOverlayShadowColour, "Cached effects");
    renderText(dl, left + kOverlayValueOffset, y, font, kOverlayValueColour, kOverlayShadowColour, "%d (%.2fKB)",
               cachedEffects.n(), static_cast<double>(cachedBytes) / 1024.0);
    renderText(dl, kOverlayTimeLabelX, y, font, kOverlayLabelColour, kOverlayShadowColour, "Process");
    renderText(dl, kOverlayTimeValueX, y, font, kOverlayValueColour, kOverlayShadowColour, "%0.4f ms",
               static_cast<double>(processTime));
    y += lineHeight;

    int active = 0;
    int heapBytes = 0;
    for (CEffectInstance* instance = instances.getFirst(); instance != nullptr;
         instance = Heap<CEffectInstance>::getNext(instance)) {
        // Counts each group-0 instance whatever its state, so released and hibernating ones are
        // included. Memory is added only for those that use the effect heap, as the sum is shown
        // against that heap's size.
        if (instance->group == 0) {
            ++active;
            heapBytes += instance->useEffectHeap ? instance->getInstanceMemoryUsed() : 0;
        }
    }
    renderText(dl, left, y, font, kOverlayLabelColour, kOverlayShadowColour, "Active effects");
    renderText(dl, left + kOverlayValueOffset, y, font, kOverlayValueColour, kOverlayShadowColour,
               "%d (%.2fKB of %.2fKB)", active, static_cast<double>(heapBytes) / 1024.0,
               static_cast<double>(kEffectHeapSize) / 1024.0);
    renderText(dl, kOverlayTimeLabelX, y, font, kOverlayLabelColour, kOverlayShadowColour, "Render");
    renderText(dl, kOverlayTimeValueX, y, font, kOverlayValueColour, kOverlayShadowColour, "%0.4f ms",
               static_cast<double>(renderTime));
    y += lineHeight;

    // Measured in widths of the font's widest character: with a width of 8 and no border the
    // columns start at 0, 48, 176, 224 and 272.
    const int columns[5] = {left, left + 6 * charWidth, left + 22 * charWidth, left + 28 * charWidth,
                            left + 34 * charWidth};
    const char* const headers[5] = {"Handle", "Name", "State", "Age (s)", "Position"};
    for (int i = 0; i < 5; ++i) {
        renderText(dl, columns[i], y, font, kOverlayLabelColour, kOverlayShadowColour, "%s", headers[i]);
    }
    y += lineHeight;

    int lines = 0;
    for (CEffectInstance* instance = instances.getFirst(); instance != nullptr && lines < kOverlayMaxInstanceLines;
         instance = Heap<CEffectInstance>::getNext(instance)) {
        // Skipped before lines is raised, so instances of other groups do not use up the rows.
        if (instance->group != 0) {
            continue;
        }
        const SStateName state = stateName(instance->state);
        // Rebuilt from slot and serial, so it matches the handle startEffect gave. In hex the
        // upper four digits are the slot and the lower four the serial: 00030007 is slot 3, serial
        // 7.
        renderText(dl, columns[0], y, font, kOverlayValueColour, kOverlayShadowColour, "%08X",
                   static_cast<unsigned>(makeHandle(instances.indexOf(instance), instance->serial)));
        renderText(dl, columns[1], y, font, kOverlayNameColour, kOverlayShadowColour, "%s",
                   instance->effect != nullptr ? instance->effect->getName() : "");
        renderText(dl, columns[2], y, font, state.colour, kOverlayShadowColour, "%s", state.name);
        renderText(dl, columns[3], y, font, kOverlayValueColour, kOverlayShadowColour, "%.1f",
                   static_cast<double>(instance->age));
        renderText(dl, columns[4], y, font, kOverlayValueColour, kOverlayShadowColour, "%.1f, %.1f, %.1f",
                   static_cast<double>(instance->position.x), static_cast<double>(instance->position.y),
                   static_cast<double>(instance->position.z));
        y += lineHeight;
        ++lines;
    }
}

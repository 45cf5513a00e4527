/*
 * Gives effect modules their tree behaviour and reads the record common to them. Caching,
 * processing and drawing each pass from a module to its children, and a disabled module stops the
 * last two for its whole subtree. Modules are shared, so per-run data sits in the instance's slot
 * for the module's index, emptied by setupInstance and freed by killInstance. loadBinary finds
 * frames, links and children through owner, which must be set beforehand.
 */
#include "effects/vortexa_module.h"

#include "effects/vortexa_effect.h"
#include "effects/vortexa_ref_frames.h"
#include "effects/vortexa_shapes.h"
#include "foundation/math/bounding_box.h"
#include "foundation/math/byte_order.h"
#include "foundation/streams/bytes_left.h"

CVortexaModule::CVortexaModule()
    : moduleFlags(0),
      frame(nullptr),
      shape(nullptr),
      linkedModule(nullptr),
      index(-1),
      enabled(true),
      renderOrder(1),
      owner(nullptr),
      parent(nullptr),
      childCount(0),
      children()
{
}

CVortexaModule::~CVortexaModule()
{
    // Children are owned through the tree: addChild gives a module one parent at most, so each is
    // deleted once. A holder that deletes modules itself must call detachChildren first.
    for (int i = 0; i < childCount; ++i) {
        delete children[i];
    }
    childCount = 0;
    delete shape;
    shape = nullptr;
}

void CVortexaModule::cache()
{
    for (int i = 0; i < childCount; ++i) {
        children[i]->cache();
    }
}

void CVortexaModule::process(float dt, CEffectInstance* instance)
{
    if (!enabled) {
        return;
    }
    for (int i = 0; i < childCount; ++i) {
        children[i]->process(dt, instance);
    }
}

void CVortexaModule::render(SDisplayListCallbackInfo* info, CEffectInstance* instance)
{
    if (!enabled) {
        return;
    }
    for (int i = 0; i < childCount; ++i) {
        children[i]->render(info, instance);
    }
}

void CVortexaModule::calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* /*instance*/)
{
    box.setEmpty();
}

bool CVortexaModule::setupInstance(CEffectInstance* instance)
{
    // The index starts at -1, so a module that was never given a slot passes through here without
    // touching the array.
    if (index >= 0 && index < kMaxVortexaModules) {
        instance->moduleData[index] = nullptr;
    }
    return true;
}

void CVortexaModule::killInstance(CEffectInstance* instance)
{
    if (index < 0 || index >= kMaxVortexaModules) {
        return;
    }
    if (instance->moduleData[index] != nullptr) {
        instance->freeInstanceMemory(instance->moduleData[index]);
    }
    // Clearing the slot makes a second kill harmless, as it then finds nothing to free.
    instance->moduleData[index] = nullptr;
}

bool CVortexaModule::addChild(CVortexaModule* child)
{
    // A second parent would lead to a second delete, so a module that has one is refused and
    // nothing changes.
    if (child->parent != nullptr || childCount >= kMaxVortexaModuleChildren) {
        return false;
    }
    child->parent = this;
    children[childCount++] = child;
    return true;
}

bool CVortexaModule::loadBinary(CInStream& in, String& error)
{
    // The record may be missing altogether: a module with no frame and the defaults.
    s32 frameReference = 0;
    if (!readBinary(in, &frameReference)) {
        return true;
    }
    frame = owner != nullptr ? owner->getFrames().getFrame(frameReference) : nullptr;

    s32 shapeType = 0;
    s32 linkedIndex = 0;
    if (!readBinary(in, &shapeType)) {
        error = "Corrupt effect module record";
        return false;
    }
    if (shapeType != -1) {
        // A file names any kind it likes; only the real ones are made, so a bad file is refused
        // rather than stopping the program.
        if (shapeType < eVortexaShape_InfiniteVolume || shapeType > eVortexaShape_Cone) {
            error = "Unknown Vortexa shape type";
            return false;
        }
        // The old shape goes first, so loading again does not leak. The new one is stored before
        // it is read, so the destructor still frees it when its record turns out bad.
        delete shape;
        shape = CVortexaShape::createNewShape(shapeType);
        if (!shape->loadBinary(in, error)) {
            return false;
        }
    }
    if (!readBinary(in, &linkedIndex)) {
        error = "Corrupt effect module record";
        return false;
    }
    // An index of -1 means no link. Any other must name a module the owner already holds, so
    // without an owner it is an error.
    if (linkedIndex != -1) {
        linkedModule = owner != nullptr ? owner->getModuleFromIndex(linkedIndex) : nullptr;
        if (linkedModule == nullptr) {
            error.printf("Bad effect module link index %d", linkedIndex);
            return false;
        }
    }

    // Enabled, render order and the child list are optional at the end of the stream.
    s32 value = 0;
    if (bytesLeft(in) == 0 || !readBinary(in, &value)) {
        return true;
    }
    enabled = value != 0;
    if (bytesLeft(in) == 0 || !readBinary(in, &value)) {
        return true;
    }
    renderOrder = value;
    s32 count = 0;
    if (bytesLeft(in) == 0 || !readBinary(in, &count)) {
        return true;
    }
    // Checked before the loop, so a bad count is refused before any child is attached.
    if (count < 0 || count > kMaxVortexaModuleChildren) {
        error.printf("Bad effect module child count %d", count);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        s32 childIndex = 0;
        if (!readBinary(in, &childIndex)) {
            error = "Corrupt effect module record";
            return false;
        }
        CVortexaModule* const child = owner != nullptr ? owner->getModuleFromIndex(childIndex) : nullptr;
        // A module that was its own child would make every walk of the tree recurse without end.
        if (child == nullptr || child == this) {
            error.printf("Bad effect module child index %d", childIndex);
            return false;
        }
        if (!addChild(child)) {
            error.printf("Effect module %d is named as a child twice", childIndex);
            return false;
        }
    }
    return true;
}

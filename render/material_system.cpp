/*
 * Copies waveform controllers between scripts and the UV animation of a named material. The two
 * proxies unpack a script call's frame and forward it to the CMaterialSystem methods, which borrow
 * the material from the cache by name, copy one controller through the slot helpers and release
 * the material again. Scripts can call the proxies only after initClass has exported them.
 */
#include "render/material_system.h"

#include "foundation/strings/engine_string.h"
#include "render/material.h"
#include "render/waveform_control_bindings.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"

CMaterialSystem gMaterialSystem;

namespace {

// The slot comes from the script as a plain number and indexes the controllers directly, so both
// ends are checked.
bool validSlot(int slot)
{
    return slot >= 0 && slot < e2DTransformController_Count;
}

void setMaterialAnimationProxy(void* frame)
{
    // The frame holds the object at byte 0, the name at 4, the slot at 8 and the waveform at 12.
    CMaterialSystem* const system = frameObjectOrException<CMaterialSystem>(
        frame, 0, "CMaterialSystem::setMaterialAnimation - called on NULL object");
    if (system != nullptr && frameNameFits(frame, 4, "CMaterialSystem::setMaterialAnimation", "name")) {
        system->setMaterialAnimation(frameText(frame, 4), frameInt(frame, 8),
                                     frameObject<SWaveformControl>(frame, 12));
    }
}

void getMaterialAnimationProxy(void* frame)
{
    CMaterialSystem* const system = frameObjectOrException<CMaterialSystem>(
        frame, 0, "CMaterialSystem::getMaterialAnimation - called on NULL object");
    if (system != nullptr) {
        system->getMaterialAnimation(frameText(frame, 4), frameInt(frame, 8),
                                     frameObject<SWaveformControl>(frame, 12));
    }
}

}  // namespace

void getTransformSlot(const C2DTransform* transform, int slot, SWaveformControl* wave)
{
    if (validSlot(slot) && wave != nullptr) {
        *wave = transform->controllers[slot];
    }
}

void setTransformSlot(C2DTransform* transform, int slot, const SWaveformControl* wave)
{
    if (validSlot(slot) && wave != nullptr) {
        transform->controllers[slot] = *wave;
    }
}

void CMaterialSystem::getMaterialAnimation(const char* name, int slot, SWaveformControl* wave)
{
    DynamicString error;
    // Geometry types 0 asks for none, so the material is not refused for lacking one. Success adds
    // a reference that must be given back below.
    CMaterial* const material = CMaterialCache::loadByName(name, 0, error);
    if (material == nullptr) {
        return;
    }
    getTransformSlot(&material->uvAnimation, slot, wave);
    CMaterialCache::removeReference(material);
}

void CMaterialSystem::setMaterialAnimation(const char* name, int slot, const SWaveformControl* wave)
{
    DynamicString error;
    CMaterial* const material = CMaterialCache::loadByName(name, 0, error);
    if (material == nullptr) {
        return;
    }
    setTransformSlot(&material->uvAnimation, slot, wave);
    material->uvAnimation.slam();
    // If this call held the only reference, the release frees the material and the new waveform
    // goes with it.
    CMaterialCache::removeReference(material);
}

bool CMaterialSystem::isLiveObject(const CMaterialSystem* system)
{
    // Only the address is compared, so the pointer is never read and null simply gives false.
    return system == &gMaterialSystem;
}

void CMaterialSystem::initClass()
{
    // The class has no size and no members: scripts only reach the one global object.
    TalvoVirtualMachine::exportClass("CMaterialSystem", nullptr, 0);
    TalvoVirtualMachine::exportNativeFunction(
        "CMaterialSystem",
        "void setMaterialAnimation(string name, E2DTransformControllerSlot transformSlot, @SWaveformControl wave)",
        setMaterialAnimationProxy);
    TalvoVirtualMachine::exportNativeFunction(
        "CMaterialSystem",
        "void getMaterialAnimation(string name, E2DTransformControllerSlot transformSlot, @SWaveformControl wave)",
        getMaterialAnimationProxy);
}

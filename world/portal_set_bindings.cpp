/*
 * Gives level scripts their global functions and the light and room methods, all as native
 * functions of the script machine. The initClass functions register each proxy beside a text
 * signature; when a script calls it, the proxy reads its arguments from the call frame at fixed
 * byte offsets, acts on gPortalSet, gSkyBox, gWind or the object passed, and writes a result back
 * at offset 0. Scripts hold lights, rooms and breakers as 32-bit addresses, with 0 for none. The
 * isLiveObject functions test such an address against the sets alive now. Signature and offsets
 * must change together, since nothing here checks one against the other.
 */
#include "world/portal_set_bindings.h"

#include "entity/wind_actor.h"
#include "foundation/core/address.h"
#include "foundation/strings/string_utils.h"
#include "render/sky_box.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "world/breaker.h"
#include "world/portal_set.h"
#include "world/room.h"

#include <cstring>

namespace {

// Pi / 180, for script angles given in degrees: 90 becomes about 1.5708 radians.
constexpr float kDegreesToRadians = 0.017453292f;

void PortalGlobals_findLightByName_proxy(void* frame)
{
    // Lights are not looked up by name: scripts reach them through their globals.
    setFrameWord(frame, 0, 0);
}

// Overwrites the flag of each light in the set, so a mix of states made earlier through
// CPortalLight::enable is lost; passing true later turns on even those a script had switched off
// one by one.
void PortalGlobals_enableAllLights_proxy(void* frame)
{
    const bool on = frameBool(frame, 0);
    for (int i = 0; i < gPortalSet.lightCount; ++i) {
        gPortalSet.lights[i].enabled = on;
    }
}

void PortalGlobals_resetBreakers_proxy(void* /*frame*/)
{
    for (int i = 0; i < gPortalSet.breakerCount; ++i) {
        gPortalSet.breakers[i].resetState();
    }
    // Debris goes as well, because a piece still in flight would go on moving the parts that the
    // loop has just put back.
    gPortalSet.resetChunks();
}

// The result takes offset 0, so the name argument starts at 4. A miss comes back as -1 and is
// turned into a null address before the array is indexed.
void PortalGlobals_findBreakerByName_proxy(void* frame)
{
    const int index = gPortalSet.findBreakerByName(frameText(frame, 4));
    setFrameWord(frame, 0, index >= 0 ? toAddress32(&gPortalSet.breakers[index]) : 0);
}

void PortalGlobals_findRoomByName_proxy(void* frame)
{
    const char* const name = frameText(frame, 4);
    u32 found = 0;
    // The loop ends at the first match, so when two rooms share a name the one with the lower
    // index is returned. The comparison ignores case, and no match leaves 0.
    for (int i = 0; i < gPortalSet.roomCount && found == 0; ++i) {
        CRoom* const room = gPortalSet.getRoom(i);
        if (room != nullptr && __kvo_stricmp(room->name, name) == 0) {
            found = toAddress32(room);
        }
    }
    setFrameWord(frame, 0, found);
}

void PortalGlobals_findRoomForPoint_proxy(void* frame)
{
    // A point outside the BSP's rooms gives -1, which getRoom turns into null like any other index
    // out of range, so one null test covers both look-ups.
    CRoom* const room = gPortalSet.getRoom(gPortalSet.findRoomForPoint(frameVector(frame, 4)));
    if (room == nullptr) {
        TalvoVirtualMachine::nativeFunctionException("WARNING: findRoomForPoint - failed?  There aren't any rooms!",
                                                     eProcessTick_NativeFailure);
    }
    // Also reached after the failure is reported, so the script receives a null room and not
    // whatever the result slot held before.
    setFrameWord(frame, 0, room != nullptr ? toAddress32(room) : 0);
}

// Does nothing while there is no sky box. The three angles arrive in degrees as pitch, bank and
// heading, and are handed on in that order as radians; the fourth argument, slam, is passed
// through as it is.
void PortalGlobals_setSkyboxAngle_proxy(void* frame)
{
    if (gSkyBox != nullptr) {
        gSkyBox->setAngles(frameFloat(frame, 0) * kDegreesToRadians, frameFloat(frame, 4) * kDegreesToRadians,
                           frameFloat(frame, 8) * kDegreesToRadians, frameBool(frame, 12));
    }
}

// A fog colour component is a byte: one above 255 is held there, so a ramp takes its whole time to reach
// it; a negative one still leaves its component as it is.
void PortalGlobals_setFog_proxy(void* frame)
{
    s32 colour[3];
    for (int i = 0; i < 3; ++i) {
        const s32 component = frameInt(frame, 4 * i);
        // Only the upper end is limited: 300 becomes 255, while -1 stays -1 because setFog reads a
        // negative component as "keep the current target".
        colour[i] = component > 255 ? 255 : component;
    }
    // The three colour words fill offsets 0 to 8, so the distances follow at 12 and 16, the
    // maximum at 20 and the ramp time at 24. A ramp time of 0 or less makes the fog change at
    // once.
    gPortalSet.setFog(colour[0], colour[1], colour[2], frameFloat(frame, 12), frameFloat(frame, 16),
                      frameFloat(frame, 20), frameFloat(frame, 24));
}

// The angle is passed on unconverted, unlike the sky box angles. This and the other wind setters
// do nothing while no wind actor exists.
void PortalGlobals_setGlobalWindHeading_proxy(void* frame)
{
    if (gWind != nullptr) {
        gWind->setHeading(frameFloat(frame, 0));
    }
}

void PortalGlobals_setGlobalWindPitch_proxy(void* frame)
{
    if (gWind != nullptr) {
        gWind->setPitch(frameFloat(frame, 0));
    }
}

void PortalGlobals_setGlobalWindMagnitudeMax_proxy(void* frame)
{
    if (gWind != nullptr) {
        gWind->setMagnitudeMax(frameFloat(frame, 0));
    }
}

void PortalGlobals_setGlobalWindMagnitudeMin_proxy(void* frame)
{
    if (gWind != nullptr) {
        gWind->setMagnitudeMin(frameFloat(frame, 0));
    }
}

void CPortalLight_enable_proxy(void* frame)
{
    CPortalLight* const light = frameObjectOrException<CPortalLight>(frame, 0, "CPortalLight::enable - called on NULL object");
    if (light != nullptr) {
        light->enabled = frameBool(frame, 4);
    }
}

// A method with a result has its object after the result slot: at 4 here, against 0 in the void
// methods. Arguments, where there are any, follow the object.
void CPortalLight_isEnabled_proxy(void* frame)
{
    const CPortalLight* const light =
        frameObjectOrException<CPortalLight>(frame, 4, "CPortalLight::isEnabled - called on NULL object");
    if (light != nullptr) {
        setFrameBool(frame, 0, light->enabled);
    }
}

void CPortalLight_setColor_proxy(void* frame)
{
    CPortalLight* const light =
        frameObjectOrException<CPortalLight>(frame, 0, "CPortalLight::setColor - called on NULL object");
    if (light == nullptr) {
        return;
    }
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    // All three components are read before the colour is touched, so one that is refused leaves
    // the light's old colour whole instead of half changed.
    if (!frameClampedFloat(frame, 4, "CPortalLight::setColor", "r", 0.0f, 1.0f, r) ||
        !frameClampedFloat(frame, 8, "CPortalLight::setColor", "g", 0.0f, 1.0f, g) ||
        !frameClampedFloat(frame, 12, "CPortalLight::setColor", "b", 0.0f, 1.0f, b)) {
        return;
    }
    // Packs the colour as 0xRRGGBB with the top byte zero. The cast drops the fraction: 0.5 gives
    // 127.5, stored as 127. The 0 to 1 range matters, because a component above 1 could spill into
    // the bits of its neighbour.
    light->color = (static_cast<u32>(255.0f * r) << 16) | (static_cast<u32>(255.0f * g) << 8) |
                   static_cast<u32>(255.0f * b);
}

// The vector result fills offsets 0 to 11, which puts the object at 12. Since setColor stores
// whole bytes, a value read back can be slightly lower than the one set: 0.5 returns as 127 / 255,
// about 0.498.
void CPortalLight_getColor_proxy(void* frame)
{
    const CPortalLight* const light =
        frameObjectOrException<CPortalLight>(frame, 12, "CPortalLight::getColor - called on NULL object");
    if (light != nullptr) {
        const u32 c = light->color;
        setFrameVector(frame, 0,
                       CVector(static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                               static_cast<float>(c & 0xFF) / 255.0f));
    }
}

void CPortalLight_setIntensity_proxy(void* frame)
{
    CPortalLight* const light =
        frameObjectOrException<CPortalLight>(frame, 0, "CPortalLight::setIntensity - called on NULL object");
    if (light != nullptr) {
        float intensity = 0.0f;
        // The light is written only when the argument is accepted, so the 0 that the local starts
        // with never reaches it. The range is -4 to 4, negative intensities included.
        if (frameClampedFloat(frame, 4, "CPortalLight::setIntensity", "intensity", -4.0f, 4.0f, intensity)) {
            light->intensity = intensity;
        }
    }
}

void CPortalLight_getIntensity_proxy(void* frame)
{
    const CPortalLight* const light =
        frameObjectOrException<CPortalLight>(frame, 4, "CPortalLight::getIntensity - called on NULL object");
    if (light != nullptr) {
        setFrameFloat(frame, 0, light->intensity);
    }
}

void CRoom_getName_proxy(void* frame)
{
    const CRoom* const room = frameObjectOrException<CRoom>(frame, 4, "CRoom::getName - called on NULL object");
    if (room != nullptr) {
        setFrameText(frame, 0, room->name);
    }
}

// The int result is at 0 and the object at 4, so the part name is at 8 and the flag at 12. The
// result is whatever enableParts returns for that name.
void CRoom_enablePart_proxy(void* frame)
{
    CRoom* const room = frameObjectOrException<CRoom>(frame, 4, "CRoom::enableParts - called on NULL object");
    if (room != nullptr) {
        setFrameInt(frame, 0, room->enableParts(frameText(frame, 8), frameBool(frame, 12) ? 1 : 0));
    }
}

}  // namespace

// These are registered with a null class name, which makes them global functions and not methods.
// The signature text is the script's view of the call: the order and types of its parameters must
// match the offsets its proxy reads.
void PortalGlobals::initClass()
{
    TalvoVirtualMachine::exportNativeFunction(nullptr, "@CPortalLight findLightByName(string name)",
                                              PortalGlobals_findLightByName_proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void enableAllLights(bool flag)",
                                              PortalGlobals_enableAllLights_proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void resetBreakers()", PortalGlobals_resetBreakers_proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "@CBreaker findBreakerByName(string name)",
                                              PortalGlobals_findBreakerByName_proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "@CRoom findRoomByName(string name)",
                                              PortalGlobals_findRoomByName_proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "@CRoom findRoomForPoint(vector wPos)",
                                              PortalGlobals_findRoomForPoint_proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr,
                                              "void setSkyboxAngle(float pitch, float bank, float heading, bool slam = false)",
                                              PortalGlobals_setSkyboxAngle_proxy);
    TalvoVirtualMachine::exportNativeFunction(
        nullptr, "void setFog(int r, int g, int b, float beginDistance, float endDistance, float maxValue, float rampTime)",
        PortalGlobals_setFog_proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void setGlobalWindHeading(float angle)",
                                              PortalGlobals_setGlobalWindHeading_proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void setGlobalWindPitch(float angle)",
                                              PortalGlobals_setGlobalWindPitch_proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void setGlobalWindMagnitudeMax(float mag)",
                                              PortalGlobals_setGlobalWindMagnitudeMax_proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void setGlobalWindMagnitudeMin(float mag)",
                                              PortalGlobals_setGlobalWindMagnitudeMin_proxy);
}

// Compares addresses only and never reads through the pointer, so a stale one can be tested.
// Lights lie in one array per set, hence the address of each element is compared; a light later
// placed at the same address would also match.
bool CPortalLight::isLiveObject(const CPortalLight* light)
{
    return CPortalSet::aLiveSetHolds(light, &CPortalSet::lightCount,
                                     [](const CPortalSet& set, int i) { return &set.lights[i]; });
}

// The set holds rooms as pointers, so the stored pointer itself is compared, not the address of
// its slot in the table.
bool CRoom::isLiveObject(const CRoom* room)
{
    return CPortalSet::aLiveSetHolds(room, &CPortalSet::roomCount,
                                     [](const CPortalSet& set, int i) { return set.rooms[i]; });
}

// The class is exported before its methods, which refer to it by the same name string.
void CPortalLight::initClass()
{
    TalvoVirtualMachine::exportClass("CPortalLight", nullptr, -1);
    TalvoVirtualMachine::exportNativeFunction("CPortalLight", "void enable(bool flag)", CPortalLight_enable_proxy);
    TalvoVirtualMachine::exportNativeFunction("CPortalLight", "bool isEnabled()", CPortalLight_isEnabled_proxy);
    TalvoVirtualMachine::exportNativeFunction("CPortalLight", "void setColor(float r, float g, float b)",
                                              CPortalLight_setColor_proxy);
    TalvoVirtualMachine::exportNativeFunction("CPortalLight", "vector getColor()", CPortalLight_getColor_proxy);
    TalvoVirtualMachine::exportNativeFunction("CPortalLight", "void setIntensity(float intensity)",
                                              CPortalLight_setIntensity_proxy);
    TalvoVirtualMachine::exportNativeFunction("CPortalLight", "float getIntensity()", CPortalLight_getIntensity_proxy);
}

void CRoom::initClass()
{
    TalvoVirtualMachine::exportClass("CRoom", nullptr, -1);
    TalvoVirtualMachine::exportNativeFunction("CRoom", "string getName()", CRoom_getName_proxy);
    TalvoVirtualMachine::exportNativeFunction("CRoom", "int enablePart(string partName, bool flag)",
                                              CRoom_enablePart_proxy);
}

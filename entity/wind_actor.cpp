/*
 * Turns a heading, a pitch and a maximum strength into a wind vector, and answers queries with
 * that direction at a random strength. The setters check their value, store it and call
 * setupForce, which rebuilds windVector from the stored angles; process and getWindVel then change
 * a length, never the angles. Script proxies lead to the same setters. The default wind exists
 * between InitSDM and ClearSDM, and gWind is null outside that span.
 */
#include "entity/wind_actor.h"

#include "foundation/math/bounding_box.h"
#include "foundation/math/math_utils.h"
#include "foundation/math/xform.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <cmath>
#include <new>

int CWindActor::fileVersion = 1;
CEntityClassType CWindActor::registryEntry("CWindActor", &CWindActor::CreateFunc, &CWindActor::fileVersion, 1,
                                           &CActor::registryEntry, sizeof(CWindActor));

CWindActor* gWind = nullptr;

namespace {

// Pi divided by 180: 180 degrees become about 3.14159 radians.
constexpr float kDegreesToRadians = 0.0174533f;
constexpr u32 kWindBoxColour = 0x20808000u;

// The default wind is a static object on the console, built before main. Here the actor's members
// allocate from heaps that start-up makes later, so the storage is static and the object is built in
// it by InitSDM.
alignas(CWindActor) unsigned char ourWind[sizeof(CWindActor)];

// The object is at offset 0 because none of the functions using this helper returns a value; their
// float argument follows at 4.
CWindActor* windObject(void* frame, const char* nullMessage)
{
    return frameObjectOrException<CWindActor>(frame, 0, nullMessage);
}

void CWindActor_setHeading_proxy(void* frame)
{
    CWindActor* const wind = windObject(frame, "CWindActor::setHeading - called on NULL object");
    if (wind != nullptr) {
        wind->setHeading(frameFloat(frame, 4));
    }
}

void CWindActor_setPitch_proxy(void* frame)
{
    CWindActor* const wind = windObject(frame, "CWindActor::setPitch - called on NULL object");
    if (wind != nullptr) {
        wind->setPitch(frameFloat(frame, 4));
    }
}

void CWindActor_setMagnitudeMax_proxy(void* frame)
{
    CWindActor* const wind = windObject(frame, "CWindActor::setMagnitudeMax - called on NULL object");
    if (wind != nullptr) {
        wind->setMagnitudeMax(frameFloat(frame, 4));
    }
}

void CWindActor_setMagnitudeMin_proxy(void* frame)
{
    CWindActor* const wind = windObject(frame, "CWindActor::setMagnitudeMin - called on NULL object");
    if (wind != nullptr) {
        wind->setMagnitudeMin(frameFloat(frame, 4));
    }
}

}  // namespace

// Both magnitudes start at 0, which is still air until a setter or a property raises them.
// windRadius holds 10 until setup derives it from the box.
CWindActor::CWindActor()
    : triggerSize(5.0f, 9.0f, 5.0f),
      windRadius(10.0f),
      heading(0.0f),
      pitch(0.0f),
      magMax(0.0f),
      magMin(0.0f),
      windVector(0.0f, 0.0f, 0.0f)
{
}

CWindActor::~CWindActor()
{
}

CEntity* CWindActor::CreateFunc()
{
    return new CWindActor;
}

// A second call finds gWind set and does nothing, so the object is not built twice over itself.
// setup is not called here; the wind works from the constructor's values and the setters.
void CWindActor::InitSDM()
{
    if (gWind == nullptr) {
        gWind = new (ourWind) CWindActor;
    }
}

// The destructor is called by hand because the storage is static and must not go to delete.
// Clearing the pointer lets InitSDM build the wind again.
void CWindActor::ClearSDM()
{
    if (gWind != nullptr) {
        gWind->~CWindActor();
        gWind = nullptr;
    }
}

bool CWindActor::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings)) {
        return false;
    }
    // Unlike a waypoint, the wind leaves the processing flag as the base set-up made it, since
    // process renews the strength.
    flags &= ~(kActorFlagDrawn | kActorFlagCollidable);
    const float halfX = 0.5f * triggerSize.x;
    const float halfZ = 0.5f * triggerSize.z;
    setBoundingBox(CBoundingBox3D(CVector(-halfX, 0.0f, -halfZ), CVector(halfX, triggerSize.y, halfZ)));
    // The box's diagonal plus 10, rounded up, so the box has to be set first. The default size 5
    // by 9 by 5 has a diagonal of about 11.45, which gives 22.
    windRadius = ceilf((lBoundingBox.max - lBoundingBox.min).length() + 10.0f);
    setupForce();
    return true;
}

// The elapsed time plays no part: the strength is drawn anew per call, however long the frame was.
void CWindActor::process(float /*dt*/)
{
    windVector.setLength(randomMagnitude());
}

bool CWindActor::addToDisplayList(CDisplayList& list)
{
    return addMyBoxToDisplayList(list, kWindBoxColour) != nullptr;
}

// The value is not compared with magMax. If it is the larger of the two, randomMagnitude still
// lands between them. The rebuild puts windVector back at magMax until the next process.
void CWindActor::setMagnitudeMin(float magnitude)
{
    if (magnitude < 0.0f) {
        return;
    }
    magMin = magnitude;
    setupForce();
}

void CWindActor::setMagnitudeMax(float magnitude)
{
    if (magnitude < 0.0f) {
        return;
    }
    magMax = magnitude;
    setupForce();
}

// Both limits are accepted and nothing wraps: 190 is dropped and the former pitch stays.
void CWindActor::setPitch(float angle)
{
    if (angle > 180.0f || angle < -180.0f) {
        return;
    }
    pitch = angle;
    setupForce();
}

// A turn to the other side must be given as a positive angle, 270 and not -90. Both 0 and 360 are
// accepted and mean the same direction.
void CWindActor::setHeading(float angle)
{
    if (angle > 360.0f || angle < 0.0f) {
        return;
    }
    heading = angle;
    setupForce();
}

// Only the copy in out is rescaled, so windVector keeps its value and two queries in one frame can
// differ in strength.
bool CWindActor::getWindVel(const CVector& /*point*/, CVector* out) const
{
    *out = windVector;
    out->setLength(randomMagnitude());
    return true;
}

// Works from the angles and not from the old vector, so a direction lost at zero length comes
// back. It must run again after a change to the angles, to magMax or to the actor's orientation.
void CWindActor::setupForce()
{
    CXForm pitchRotation;
    pitchRotation.setupRotX(pitch * kDegreesToRadians);
    CXForm headingRotation;
    headingRotation.setupRotY(heading * kDegreesToRadians);
    // Pitch first, then heading: read back, these are the Euler angles (pitch, heading, 0).
    const CEulerAngles angles = (pitchRotation * headingRotation).extractPBH_L2P();
    CVector direction = orient2Delta(angles);
    direction.setLength(magMax);
    windVector = dirMat.transform(direction);
}

// Writes the fields directly and rebuilds once, instead of four times through the setters.
void CWindActor::resetWind()
{
    heading = 0.0f;
    pitch = 0.0f;
    magMax = 0.0f;
    magMin = 0.0f;
    setupForce();
}

// With magMin 2 and magMax 6, a draw of 0.25 gives 2 + 0.25 * 4 = 3.
float CWindActor::randomMagnitude() const
{
    return magMin + randomUnit() * (magMax - magMin);
}

void CWindActor::initClass(CEntityClassTypeRegistry* registry)
{
    registryEntry.registerAndInherit(registry);
    registryEntry.add(CEntityProperty::eType_CVector, "Size", "triggerSize",
                      ENTITY_MEMBER_OFFSET(CWindActor, triggerSize), true, 12);
    registryEntry.add(CEntityProperty::eType_float, "Horizontal Angle", "heading",
                      ENTITY_MEMBER_OFFSET(CWindActor, heading), true, 4);
    registryEntry.add(CEntityProperty::eType_float, "Vertical Angle", "pitch", ENTITY_MEMBER_OFFSET(CWindActor, pitch),
                      true, 4);
    // This is the upper end of the range. The row after it, magMin, is the lower end and not a
    // swing around this value.
    registryEntry.add(CEntityProperty::eType_float, "Force Magnitude", "magMax",
                      ENTITY_MEMBER_OFFSET(CWindActor, magMax), true, 4);
    registryEntry.add(CEntityProperty::eType_float, "Fluxuation", "magMin", ENTITY_MEMBER_OFFSET(CWindActor, magMin),
                      true, 4);
    TalvoVirtualMachine::exportClass("CWindActor", "CActor", -1);
    TalvoVirtualMachine::exportNativeFunction("CWindActor", "void setHeading(float angle)",
                                              CWindActor_setHeading_proxy);
    TalvoVirtualMachine::exportNativeFunction("CWindActor", "void setPitch(float angle)", CWindActor_setPitch_proxy);
    TalvoVirtualMachine::exportNativeFunction("CWindActor", "void setMagnitudeMax(float mag)",
                                              CWindActor_setMagnitudeMax_proxy);
    TalvoVirtualMachine::exportNativeFunction("CWindActor", "void setMagnitudeMin(float mag)",
                                              CWindActor_setMagnitudeMin_proxy);
}

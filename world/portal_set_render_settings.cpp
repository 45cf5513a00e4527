// The set's render settings: distance fog and the indoor ambient with their ramps, the moon and its
// ambient for outdoor rooms, the lighting probe that lights a point, and the volumetric fog's
// drifting particles.
#include "world/portal_set.h"

#include "entity/wind_actor.h"
#include "foundation/core/fatal.h"
#include "foundation/math/math_utils.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/sky_box.h"
#include "world/room.h"
#include "world/water.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// initVolFog holds the level's own particle count to this, which bounds the two arrays and the
// walk processVolFog makes each frame.
constexpr int kMaxVolFogParticles = 4000;
// How far the moon stands back from the set's centre, and the reach of its light.
constexpr float kMoonDistance = 32767.0f;
// With fog off the range starts far beyond what is drawn, and begin and end still differ, so the
// range is never zero wide.
constexpr float kNoFogBegin = 1e20f;
constexpr float kNoFogEnd = 1e30f;

// Fraction 0 gives the current value and 1 the target; nothing is clamped here, so callers keep
// the fraction between the two.
float towards(float current, float target, float fraction)
{
    return current + (target - current) * fraction;
}

}  // namespace

// Changes the target and leaves the current fog to process, unless time is zero or less, which
// makes the change at once. A negative colour, begin, end or maximum means "keep what is set", so
// a caller can move one value alone. A new call during a ramp starts from the fog as it stands,
// not from the old target.
void CPortalSet::setFog(s32 red, s32 green, s32 blue, float begin, float end, float maximum, float time)
{
    const s32 colour[3] = {red, green, blue};
    for (int i = 0; i < 3; ++i) {
        if (colour[i] >= 0) {
            targetFog.color[i] = colour[i];
        }
    }
    if (begin >= 0.0f) {
        targetFog.begin = begin;
    }
    if (end >= 0.0f) {
        targetFog.end = end;
    }
    // Only the upper side is capped: a negative maximum has to stay negative to be read below as
    // "keep".
    if (maximum > 1.0f) {
        maximum = 1.0f;
    }
    if (maximum >= 0.0f) {
        targetFog.maximum = maximum;
    }
    if (time <= 0.0f) {
        takeFog(targetFog);
    } else {
        fogRampTime = time;
    }
}

// Ends a ramp by taking the fog whole. The float copy of the colour must follow, because process
// rounds currentFog.color from it each frame and a stale copy would bring the old colour back.
void CPortalSet::takeFog(const SFog& fog)
{
    currentFog = fog;
    for (int i = 0; i < 3; ++i) {
        fogColorRamp[i] = static_cast<float>(fog.color[i]);
    }
    fogRampTime = 0.0f;
}

void CPortalSet::getFog(s32* red, s32* green, s32* blue, float* begin, float* end, float* maximum) const
{
    *red = currentFog.color[0];
    *green = currentFog.color[1];
    *blue = currentFog.color[2];
    *begin = currentFog.begin;
    *end = currentFog.end;
    *maximum = currentFog.maximum;
}

// The flag and the range go to the renderer together. With fog off the colour is still passed,
// with a maximum of zero.
void CPortalSet::applyFog() const
{
    const s32* const c = currentFog.color;
    if (fogApplies()) {
        CMini3D::setFog(c[0], c[1], c[2], currentFog.begin, currentFog.end, currentFog.maximum);
        CMini3D::fogFlag = 1;
    } else {
        CMini3D::setFog(c[0], c[1], c[2], kNoFogBegin, kNoFogEnd, 0.0f);
        CMini3D::fogFlag = 0;
    }
}

// Works as setFog does: a negative component keeps its target, and a time of zero or less skips
// the ramp. The indoor ambient is the only one ramped; the moon's ambient changes at once.
void CPortalSet::setAmbientLight(float red, float green, float blue, float time)
{
    const float colour[3] = {red, green, blue};
    for (int i = 0; i < 3; ++i) {
        if (colour[i] >= 0.0f) {
            targetAmbient[i] = colour[i];
        }
    }
    if (time <= 0.0f) {
        memcpy(currentAmbient, targetAmbient, sizeof currentAmbient);
        ambientRampTime = 0.0f;
    } else {
        ambientRampTime = time;
    }
}

// The room must be a valid index of a loaded room, as the pointer is followed without a test.
void CPortalSet::getAmbientForRoom(int room, float* red, float* green, float* blue) const
{
    const float* const ambient = rooms[room]->outdoor ? parameters.moonAmbient : currentAmbient;
    *red = ambient[0];
    *green = ambient[1];
    *blue = ambient[2];
}

void CPortalSet::setMoonAmbient(float red, float green, float blue)
{
    parameters.moonAmbient[0] = red;
    parameters.moonAmbient[1] = green;
    parameters.moonAmbient[2] = blue;
}

void CPortalSet::setMoonColor(s32 red, s32 green, s32 blue)
{
    parameters.moonColor[0] = red;
    parameters.moonColor[1] = green;
    parameters.moonColor[2] = blue;
}

void CPortalSet::getMoonColor(s32* red, s32* green, s32* blue) const
{
    *red = parameters.moonColor[0];
    *green = parameters.moonColor[1];
    *blue = parameters.moonColor[2];
}

// Stored at unit length because getMoon multiplies it by a distance. A zero vector stays zero
// instead of dividing by its length.
void CPortalSet::setMoonDir(const CVector& direction)
{
    const float length = direction.length();
    parameters.moonDirection = length > 0.0f ? direction * (1.0f / length) : CVector(0.0f, 0.0f, 0.0f);
}

// Fills the first outdoor light of the list afresh from the set's parameters, so a change to the
// moon shows the next time a list is given it.
void CPortalSet::getMoon(CDisplayList& list) const
{
    CBasicLightInfo& moon = list.outdoorLight.lights[0].light;
    strcpy(moon.name, "moon");
    moon.lightActorFlag = parameters.moonLightActors;
    moon.castActorShadows = 1;
    moon.lightSetFlag = 0;
    moon.castSetShadows = 0;

    // The colour is split into a unit-length hue and a strength. White, 255 in each channel, has a
    // length of about 441.7; each channel becomes 0.577, stored as 147, and the intensity is
    // 1.732, so that 147 times 1.732 comes back to about 255.
    CVector colour(static_cast<float>(parameters.moonColor[0]), static_cast<float>(parameters.moonColor[1]),
                   static_cast<float>(parameters.moonColor[2]));
    const float length = colour.length();
    if (length > 0.0f) {
        colour = colour * (1.0f / length);
    }
    moon.color = (static_cast<u32>(255.0f * colour.x) << 16) | (static_cast<u32>(255.0f * colour.y) << 8) |
                 static_cast<u32>(255.0f * colour.z);
    moon.intensity = length / 255.0f;

    const CVector& direction = parameters.moonDirection;
    moon.angles = delta2Orient(direction);
    moon.orientation.genMatrix(moon.angles);

    // Steps back from the centre against the light's direction, then pulls the point onto the
    // set's box. In a box from -100 to 100 on each axis, a moon shining straight down goes from a
    // height of 32767 to 100.
    CVector position = bounds.center() - direction * kMoonDistance;
    position.x = std::clamp(position.x, bounds.min.x, bounds.max.x);
    position.y = std::clamp(position.y, bounds.min.y, bounds.max.y);
    position.z = std::clamp(position.z, bounds.min.z, bounds.max.z);
    moon.position = position;

    moon.lightType = eLightType_Directional;
    moon.fallOff = kMoonDistance;
    moon.size = CVector(kMoonDistance, kMoonDistance, kMoonDistance);
    moon.focalLength = 18.0f;
    moon.aspect = 1.0f;
    moon.nearClip = 1.0f;
    // The light's transforms follow its new place, so loading it into the renderer projects from it.
    const CMatrix orientation = moon.orientation;
    moon.computeWorldToLightMatrix(&orientation);
}

// bestDistanceSq is both the limit to beat and the result, so a search can run on through several
// rooms. Null means that no probe of this room came nearer than the limit passed in.
CLightingProbe* CPortalSet::nearestProbeInRoom(const CRoom& room, const CVector& point, float& bestDistanceSq) const
{
    CLightingProbe* best = nullptr;
    for (int i = 0; i < room.probeCount; ++i) {
        CLightingProbe* candidate = nullptr;
        CVector position;
        // The table pairs a probe's index with its position, so the scan measures distance without
        // touching the probe itself.
        if (room.probePositions != nullptr) {
            candidate = &probes[room.probePositions[i].index];
            position = room.probePositions[i].position;
        } else {
            candidate = &probes[room.probeIndices[i]];
            if (!candidate->isEnabled() || !candidate->isReady()) {
                continue;
            }
            position = candidate->position;
        }
        const float distanceSq = (position - point).lengthSq();
        if (distanceSq < bestDistanceSq) {
            bestDistanceSq = distanceSq;
            best = candidate;
        }
    }
    return best;
}

// A negative room asks for the room to be found from the point. A probe in the home room wins even
// if a neighbour has a nearer one; the rooms next door are tried only when home yields none, and
// the search goes no further than those.
CLightingProbe* CPortalSet::findLightingProbeForPoint(const CVector& point, int room) const
{
    if (room < 0) {
        room = findRoomForPoint(point);
    }
    const CRoom* const home = getRoom(room);
    if (home == nullptr) {
        return nullptr;
    }
    float bestDistanceSq = 1e30f;
    CLightingProbe* best = nearestProbeInRoom(*home, point, bestDistanceSq);
    if (best != nullptr) {
        return best;
    }
    for (int i = 0; i < home->adjacentRoomCount; ++i) {
        const CRoom* const next = getRoom(home->adjacentRooms[i]);
        if (next == nullptr) {
            continue;
        }
        // The same limit runs through all neighbours, so a candidate that comes back is nearer
        // than the best so far and can replace it without a comparison.
        CLightingProbe* const candidate = nearestProbeInRoom(*next, point, bestDistanceSq);
        if (candidate != nullptr) {
            best = candidate;
        }
    }
    return best;
}

// Starts by freeing the old particles, so it can be called again after the parameters or the
// bounds change.
void CPortalSet::initVolFog()
{
    killVolFog();
    if (!parameters.volumetricFog) {
        return;
    }
    // A reference into the parameters: the clamped count is written back there as well.
    s32& count = parameters.volumetricFogParticles;
    count = count < 0 ? 0 : (count > kMaxVolFogParticles ? kMaxVolFogParticles : count);
    volFogPositions = new (std::nothrow) CVector[static_cast<size_t>(count)];
    volFogSpeeds = new (std::nothrow) float[static_cast<size_t>(count)];
    if (volFogPositions == nullptr || volFogSpeeds == nullptr) {
        GTFO("Out of memory for volumetric fog");
    }
    volFogCount = count;
    const CVector extent = bounds.max - bounds.min;
    for (int i = 0; i < count; ++i) {
        // Drawn into separate locals because C++ leaves the order of evaluating call arguments
        // open; this keeps the random numbers going to x, y and z in that order.
        const float x = bounds.min.x + randomUnit() * extent.x;
        const float y = bounds.min.y + randomUnit() * extent.y;
        const float z = bounds.min.z + randomUnit() * extent.z;
        volFogPositions[i] = CVector(x, y, z);
        volFogSpeeds[i] = 2.0f * randomUnit() - 0.75f;
    }
}

void CPortalSet::processVolFog(float t)
{
    if (!parameters.volumetricFog) {
        return;
    }
    const CVector step = parameters.volumetricFogDrift * t;
    const float low[3] = {bounds.min.x, bounds.min.y, bounds.min.z};
    const float high[3] = {bounds.max.x, bounds.max.y, bounds.max.z};
    for (int i = 0; i < volFogCount; ++i) {
        CVector& p = volFogPositions[i];
        p = p + step;
        float* const axes[3] = {&p.x, &p.y, &p.z};
        for (int a = 0; a < 3; ++a) {
            // A particle leaving one face comes back in at the opposite one, keeping its
            // overshoot: between 0 and 10, a position of 10.5 becomes 0.5. One box length is moved
            // per axis and frame.
            if (*axes[a] < low[a]) {
                *axes[a] += high[a] - low[a];
            } else if (*axes[a] > high[a]) {
                *axes[a] -= high[a] - low[a];
            }
        }
    }
}

// The count goes to zero with the arrays, so processVolFog has nothing to walk. A second call does
// nothing, as deleting null is harmless.
void CPortalSet::killVolFog()
{
    delete[] volFogPositions;
    volFogPositions = nullptr;
    delete[] volFogSpeeds;
    volFogSpeeds = nullptr;
    volFogCount = 0;
}

void CPortalSet::process(float t)
{
    // Taking t over the time left, not over the whole ramp, gives a straight line. From 0 to 100
    // in 1 second with steps of 0.25, the first fraction is 0.25 and gives 25; the next is 0.25 /
    // 0.75 and adds a third of the remaining 75, giving 50. The test also keeps the divisor above
    // t and the fraction below 1.
    if (fogRampTime > t) {
        const float fraction = t / fogRampTime;
        for (int i = 0; i < 3; ++i) {
            // Ramped in floating point, since a slow ramp moves less than half a unit a frame and
            // would be rounded back to where it began.
            fogColorRamp[i] = towards(fogColorRamp[i], static_cast<float>(targetFog.color[i]), fraction);
        }
        currentFog.begin = towards(currentFog.begin, targetFog.begin, fraction);
        currentFog.end = towards(currentFog.end, targetFog.end, fraction);
        currentFog.maximum = towards(currentFog.maximum, targetFog.maximum, fraction);
        fogRampTime -= t;
    } else {
        takeFog(targetFog);
    }
    if (ambientRampTime > t) {
        const float fraction = t / ambientRampTime;
        for (int i = 0; i < 3; ++i) {
            currentAmbient[i] = towards(currentAmbient[i], targetAmbient[i], fraction);
        }
        ambientRampTime -= t;
    } else {
        memcpy(currentAmbient, targetAmbient, sizeof currentAmbient);
        ambientRampTime = 0.0f;
    }
    // Targets are stored as given, so the limits are applied here to the value in use, after the
    // ramp or the copy.
    for (float& component : currentAmbient) {
        component = std::clamp(component, 0.0f, 1.0f);
    }
    // Begin is settled first because end is then held to be no less than it.
    currentFog.begin = currentFog.begin < 0.0f ? 0.0f : currentFog.begin;
    currentFog.end = currentFog.end < currentFog.begin ? currentFog.begin : currentFog.end;
    for (int i = 0; i < 3; ++i) {
        fogColorRamp[i] = std::clamp(fogColorRamp[i], 0.0f, 255.0f);
        currentFog.color[i] = static_cast<s32>(lroundf(fogColorRamp[i]));
    }
    processVolFog(t);
    if (getWaterEnable()) {
        gWater->process(t);
    }
    if (gWind != nullptr) {
        gWind->process(t);
    }
    processChunks(t);
    // Called without a null test, so the sky box must exist before the set is first processed.
    gSkyBox->process(t);
}

/*
 * Runs a light that can flicker, cycle through gobo textures, follow the movement of target actors
 * and answer to lightning. Loading fills the fields, then setup caches the model and textures,
 * sizes the bounding box and records the rest position that later movement is measured from. On
 * each tick process moves the bulb, advances the flicker and gobo clocks, and only then has
 * updateLightInfo turn that state into a colour, intensity and textures. A colour of 0 in
 * lightInfo means unlit and keeps the light out of the dynamic light queue.
 */
#include "entity/lite_bulb.h"

#include "foundation/math/bounding_box.h"
#include "foundation/math/math_utils.h"
#include "foundation/strings/string_utils.h"
#include "foundation/text/rw_base.h"
#include "foundation/text/text_writer.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/model.h"
#include "render/sky_box.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int CLiteBulb::fileVersion = 22;
CEntityClassType CLiteBulb::registryEntry("CLiteBulb", &CLiteBulb::CreateFunc, &CLiteBulb::fileVersion, 22,
                                          &CActor::registryEntry, sizeof(CLiteBulb));

namespace {

constexpr const char* kDefaultGobo = "lights\\default_spot.tga";
constexpr const char* kDefaultGoboPrefix = "spot_gobo_default.";

float randomPeriod(float lo, float hi)
{
    // With the bounds 0.05 and 0.25, a random value of 0.5 gives 0.15; equal bounds give a fixed
    // period.
    return lo + (hi - lo) * randomUnit();
}

}  // namespace

u32 lerpBulbARGB(u32 a, u32 b, float t)
{
    u32 out = 0;
    // The four bytes are blended separately so that no channel carries into the next.
    for (int shift = 0; shift < 32; shift += 8) {
        const float from = static_cast<float>((a >> shift) & 0xFF);
        const float to = static_cast<float>((b >> shift) & 0xFF);
        float v = from + (to - from) * t;
        // The clamp keeps a t outside 0..1 from spilling over the byte. Adding a half below rounds
        // to nearest: halfway from 0 to 255 is 127.5, which becomes 128, while 255.5 still
        // truncates to 255.
        v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
        out |= static_cast<u32>(v + 0.5f) << shift;
    }
    return out;
}

// The phase timer starts at zero in the on phase, so the first process of a flickering, lit bulb
// ends that phase at once and draws a length for an off phase.
CLiteBulb::CLiteBulb()
    : onRGB(0x808080), onIntensity(1.0f), isOn(true), goboCount(1), goboFPS(10.0f), connectToLightning(false),
      turnOffDuringLightning(false), goboTime(0.0f), collisionFlag(0), groundType(0), onPart(-1), offPart(-1),
      partsSwitch(false), useFlicker(false), offRGB(0),
      offIntensity(1.0f), interpolateFlicker(false), minFlickerOnTime(0.05f), maxFlickerOnTime(0.25f),
      minFlickerOffTime(0.05f), maxFlickerOffTime(0.25f), flickerPhase(true), phaseLength(0.0f), phaseTimer(0.0f),
      heightOffset(50.0f), deltaMultiplier(10.0f), targetCount(0), targets(), restCentroid(0, 0, 0),
      restOrientation(0, 0, 0)
{
    lightInfo.lightType = eLightType_Omni;
    lightInfo.innerFalloff = 0.0f;
    lightInfo.fallOff = 22.0f;
    lightInfo.color = 0x808080;
    falloffTex.setName("lights\\default_omni_falloff.tga");
    // The gobo count starts at 1 and setup caches that many textures, so the first place needs a
    // name from the start.
    goboList[0].setName(kDefaultGobo);
}

CLiteBulb::~CLiteBulb() = default;

CEntity* CLiteBulb::CreateFunc()
{
    return new CLiteBulb;
}

bool CLiteBulb::writeText(CWriter& writer, String& error)
{
    if (!CActor::writeText(writer, error) || !writer.write_int("goboCount", &goboCount, error)) {
        return false;
    }
    // The names written here are the ones readPropertyText parses back, numbered from 0.
    for (int i = 0; i < goboCount && i < kMaxGobos; ++i) {
        char tag[32];
        snprintf(tag, sizeof tag, "goboList_%d", i);
        if (!writer.write_textureStruct(tag, &goboList[i], error)) {
            return false;
        }
    }
    return writer.write_float("lightInfo.innerFalloff", &lightInfo.innerFalloff, error) &&
           writer.write_float("lightInfo.fallOff", &lightInfo.fallOff, error) &&
           writer.write_float("lightInfo.focalLength", &lightInfo.focalLength, error) &&
           writer.write_float("lightInfo.nearClip", &lightInfo.nearClip, error);
}

bool CLiteBulb::readPropertyText(const char* tag, CInStream& in, String& error)
{
    if (__kvo_stricmp(tag, "goboCount") == 0) {
        // Read into a local first, so a refused count leaves goboCount unchanged.
        int count = 0;
        if (!CRWBase::readText_int(in, &count, error)) {
            return false;
        }
        // The count bounds every later use of the gobo table: one past it would write off its end.
        if (count < 0 || count > kMaxGobos) {
            error.printf("CLiteBulb - goboCount %d is outside 0..%d", count, kMaxGobos);
            return false;
        }
        goboCount = count;
        return true;
    }
    if (__kvo_strnicmp(tag, "goboList_", 9) == 0) {
        char* end = nullptr;
        const long index = strtol(tag + 9, &end, 10);
        // Refuses a tag with no digits, one with trailing characters such as goboList_2x, and an
        // index off either end. The test is against the table's size and not goboCount, so entries
        // may be read before the count.
        if (end == tag + 9 || *end != '\0' || index < 0 || index >= kMaxGobos) {
            error.printf("CLiteBulb - gobo %s is outside the table of %d", tag + 9, kMaxGobos);
            return false;
        }
        return CRWBase::readText_textureStruct(in, &goboList[index], error);
    }
    // The text name differs from the field: lightMode is stored in lightType.
    if (__kvo_stricmp(tag, "lightInfo.lightMode") == 0) {
        return CRWBase::readText_int(in, &lightInfo.lightType, error);
    }
    struct {
        const char* name;
        float* value;
    } const floats[] = {{"lightInfo.innerFalloff", &lightInfo.innerFalloff},
                        {"lightInfo.fallOff", &lightInfo.fallOff},
                        {"lightInfo.focalLength", &lightInfo.focalLength},
                        {"lightInfo.nearClip", &lightInfo.nearClip}};
    for (const auto& f : floats) {
        if (__kvo_stricmp(tag, f.name) == 0) {
            return CRWBase::readText_float(in, f.value, error);
        }
    }
    // Tags not handled above belong to the base class.
    return CActor::readPropertyText(tag, in, error);
}

void CLiteBulb::moveLight()
{
    lightInfo.position = pos;
    lightInfo.angles = orient;
    lightInfo.orientation = dirMat;
    // Comes last so that it works from the position and angles just copied.
    lightInfo.precomputeStuff();
}

void CLiteBulb::setPos(const CVector* position, const CMatrix* matrix)
{
    // The base class must move the actor first, because moveLight copies the actor's position and
    // orientation into the light.
    CActor::setPos(position, matrix);
    moveLight();
}

// Averages the world-space box centres of the targets that still exist. When none do, it returns
// false and leaves the output untouched.
bool CLiteBulb::targetCentroid(CVector* centroid) const
{
    CVector sum(0, 0, 0);
    int alive = 0;
    for (int i = 0; i < targetCount; ++i) {
        const CActor* const target = targets[i].ptr();
        if (target == nullptr) {
            continue;
        }
        const CBoundingBox3D& box = target->lBoundingBox;
        // The box is in the target's own frame, so its centre is rotated before the position is
        // added. A box from (-1, 0, -1) to (1, 4, 1) has its centre at (0, 2, 0).
        sum = sum + target->pos + target->dirMat.transform((box.min + box.max) * 0.5f);
        ++alive;
    }
    if (alive == 0) {
        return false;
    }
    *centroid = sum * (1.0f / static_cast<float>(alive));
    return true;
}

bool CLiteBulb::skyFlashing() const
{
    return gSkyBox != nullptr && gSkyBox->getLightningBrightness() > 0.0f;
}

bool CLiteBulb::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings)) {
        return false;
    }
    snprintf(lightInfo.name, sizeof lightInfo.name, "%s", getName());
    lightInfo.color = onRGB;
    lightInfo.intensity = onIntensity;
    moveLight();

    // Cleared first so that a repeated setup does not keep part numbers from an earlier model.
    onPart = -1;
    offPart = -1;
    partsSwitch = false;
    if (hasModel()) {
        if (!modelInstance.cache(error, warnings)) {
            return false;
        }
        onPart = modelInstance.findPartByName("light_on");
        offPart = modelInstance.findPartByName("light_off");
        if (onPart >= 0 && offPart >= 0) {
            // Must be set before showParts, which does nothing while it is false. A model with
            // just one of the two parts is never switched.
            partsSwitch = true;
            showParts(isOn);
        }
    }

    const CVector s = lightInfo.size;
    CBoundingBox3D box;
    if (lightInfo.lightType == eLightType_Spot) {
        // The cone widens with the focal length's spread.
        const float f = lightInfo.fallOff;
        const float w = lightInfo.focalLength / 18.0f;
        // The box starts at the bulb and reaches along its z axis. A fallOff of 22 and a
        // focalLength of 36 give w = 2, so it spans -44 to 44 across and 0 to 22 in depth.
        box = CBoundingBox3D(CVector(-f * w, -f * w, 0.0f), CVector(f * w, f * w, f));
    } else if (lightInfo.lightType == eLightType_Directional) {
        box = CBoundingBox3D(CVector(-s.x * 0.5f, -s.y * 0.5f, 0.0f), CVector(s.x * 0.5f, s.y * 0.5f, s.z));
    } else {
        box = CBoundingBox3D(s * -0.5f, s * 0.5f);
    }
    if (hasModel()) {
        // The box has to cover the model as well as the lit volume, since the model may stick out
        // of it.
        box.add(modelInstance.getBoundingBox());
    }
    setBoundingBox(box);

    for (int i = 0; i < goboCount; ++i) {
        // 18 is the length of the prefix up to and including its dot, so the name matches whatever
        // its extension. The swap has to happen before the textures are cached below.
        if (__kvo_strnicmp(goboList[i].name, kDefaultGoboPrefix, 18) == 0) {
            goboList[i].setName(kDefaultGobo);
        }
    }
    if (!CMini3D::cacheTexture(&falloffTex, error, warnings)) {
        return false;
    }
    for (int i = 0; i < goboCount; ++i) {
        if (!CMini3D::cacheTexture(&goboList[i], error, warnings)) {
            return false;
        }
    }

    // Only a bulb with a model is drawn, and only one with a model is ever collidable.
    flags &= ~(kActorFlagDrawn | kActorFlagCollidable);
    if (hasModel()) {
        flags |= kActorFlagDrawn;
        if (collisionFlag != 0) {
            flags |= kActorFlagCollidable;
        }
    }
    // Empty handles are skipped, which packs the targets from index 0, and the count restarts so
    // that a repeated setup does not append.
    targetCount = 0;
    for (const CEntityHandle<CActor>& handle : hActor) {
        if (CActor* actor = handle.ptr()) {
            targets[targetCount++] = actor;
        }
    }
    // Without targets the bulb's own position is the rest point, which the lightning jitter in
    // process also uses.
    if (!targetCentroid(&restCentroid)) {
        restCentroid = pos;
    }
    restOrientation = orient;
    // Gives the light its proper colour and textures before the first process.
    updateLightInfo();
    return true;
}

void CLiteBulb::process(float dt)
{
    CActor::process(dt);
    CVector centroid;
    if (targetCentroid(&centroid)) {
        const CVector d = centroid - restCentroid;
        float aboutX = 0.0f;
        float aboutZ = 0.0f;
        // The tilt is that of an arm heightOffset long. At rest height with an offset of 50, a
        // sideways move of 10 gives atan(10 / -50), about -0.2 radians. An offset of zero or less
        // turns tilting off.
        const float lever = d.y - heightOffset;
        if (heightOffset > 0.0f) {
            // Targets risen by exactly the lever with no movement across an axis would give 0/0, a
            // not-a-number angle: no tilt about that axis.
            aboutX = d.z != 0.0f ? atanf(d.z / lever) : 0.0f;
            aboutZ = d.x != 0.0f ? atanf(d.x / lever) : 0.0f;
        }
        // Position and angles are worked out from the rest state on each tick, so errors do not
        // build up. With a multiplier of 10, targets that move by 0.1 shift the bulb by 1.
        const CVector position = restCentroid + d * deltaMultiplier;
        const CEulerAngles angles(restOrientation.pitch + aboutX, restOrientation.heading,
                                  restOrientation.bank + aboutZ);
        setPosEulerAngles(&position, &angles);
    }
    if (useFlicker && isOn) {
        phaseTimer -= dt;
        if (phaseTimer <= 0.0f) {
            flickerPhase = !flickerPhase;
            phaseLength = flickerPhase ? randomPeriod(minFlickerOnTime, maxFlickerOnTime)
                                       : randomPeriod(minFlickerOffTime, maxFlickerOffTime);
            // The new phase gets its full length and any overrun is dropped, so one call flips the
            // phase at most once however large dt is. phaseLength is kept so that updateLightInfo
            // can tell how far the phase has run.
            phaseTimer = phaseLength;
            showParts(flickerPhase);
        }
    }
    if (goboCount >= 2) {
        const float count = static_cast<float>(goboCount);
        goboTime += dt * goboFPS;
        // goboTime counts frames, not seconds, and wraps to stay below the count: with four gobos,
        // 4.2 becomes 0.2. The floor also handles a negative rate, turning -0.3 into 3.7.
        goboTime -= count * floorf(goboTime / count);
    } else {
        goboTime = 0.0f;
    }
    if (connectToLightning) {
        // The sky decides the switch on every tick here, overriding any other value of isOn.
        isOn = skyFlashing();
        if (isOn) {
            const float x = randomUnit() * 0.2f - 0.1f;
            const float y = randomUnit() * 0.2f - 0.1f;
            const float z = randomUnit() * 0.2f - 0.1f;
            // The jitter is added to the rest point and not to the current position, so the bulb
            // cannot wander off. It also replaces the position taken from the targets above.
            const CVector position = restCentroid + CVector(x, y, z);
            setPos(&position, nullptr);
        }
    }
    // Must follow the steps above, as it reads the switch, the flicker phase and the gobo time
    // they have just set.
    updateLightInfo();
    if (lightInfo.color != 0 && (lightInfo.lightSetFlag != 0 || lightInfo.lightActorFlag != 0)) {
        if (roomCount == 8) {
            reinsertIntoBsp();
        }
        gDynamicLightQueue->addDynamicLightNextFrame(lightInfo);
    }
}

void CLiteBulb::updateLightInfo()
{
    if (!isOn || (turnOffDuringLightning && skyFlashing())) {
        lightInfo.color = 0;
        return;
    }
    u32 color = onRGB;
    float intensity = onIntensity;
    if (useFlicker) {
        // Tested before the blend, so with an offRGB of 0 the bulb goes dark as soon as the off
        // phase begins, while the on phase can still fade up from black.
        if (!flickerPhase && offRGB == 0) {
            lightInfo.color = 0;
            return;
        }
        // The blend runs from the other phase's values to this one's. With a length of 0.2 and
        // 0.05 left, t is 0.75; an off phase going from intensity 1 to 0.2 is then at 0.4.
        if (interpolateFlicker) {
            // A phase of no length is over at once.
            const float t = phaseLength > 0.0f ? 1.0f - phaseTimer / phaseLength : 1.0f;
            const u32 fromRGB = flickerPhase ? offRGB : onRGB;
            const u32 toRGB = flickerPhase ? onRGB : offRGB;
            const float from = flickerPhase ? offIntensity : onIntensity;
            const float to = flickerPhase ? onIntensity : offIntensity;
            color = lerpBulbARGB(fromRGB, toRGB, t);
            intensity = from + t * (to - from);
        } else if (!flickerPhase) {
            // In the on phase without blending, the on values chosen above simply stand.
            color = offRGB;
            intensity = offIntensity;
        }
    }
    lightInfo.color = color;
    lightInfo.intensity = intensity;
    if (goboCount > 0) {
        int index = static_cast<int>(goboTime);
        // Rounding in the wrap can leave goboTime equal to the count, which would index one past
        // the last gobo in use.
        index = index < 0 ? 0 : (index >= goboCount ? goboCount - 1 : index);
        lightInfo.setGoboTexturePtr(&goboList[index]);
    }
    lightInfo.setFalloffTexturePtr(&falloffTex);
}

void CLiteBulb::showParts(bool lit)
{
    // Without both parts the indices may be -1, which must not reach setPartStatus.
    if (!partsSwitch) {
        return;
    }
    modelInstance.setPartStatus(onPart, lit);
    modelInstance.setPartStatus(offPart, !lit);
}

bool CLiteBulb::addToDisplayList(CDisplayList& list)
{
    if (modelInstance.getModelPtr() == nullptr) {
        // Having no model to draw is not a failure.
        return true;
    }
    list.instance(getLocalToWorld());
    modelInstance.addToDisplayList(list, SModelRenderOptions());
    // Closes the level opened by list.instance, so that what is added next is not placed relative
    // to this bulb.
    --list.instanceDepth;
    return true;
}

CModelInstance* CLiteBulb::getModelInstancePtr()
{
    // Callers get null for a bulb without a model instead of an empty instance. The pointer is to
    // a member and is valid only as long as the bulb.
    return modelInstance.getModelPtr() != nullptr ? &modelInstance : nullptr;
}

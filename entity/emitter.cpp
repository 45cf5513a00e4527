/*
 * Runs a placed source of a particle effect, a sound and a glow. Scripts reach activate and
 * release through the native proxies, while process counts the timers each frame, switches
 * intermittent emitters on and off through activate, and then starts, moves or stops the outputs
 * to match. emitterActive is the master switch and emitterState tells whether the emitter is in an
 * emitting phase; an intermittent emitter that is waiting has the first at 1 and the second at 0.
 * An effect handle of 0 means no effect is held. setup binds the sound, and initClass registers
 * the properties and script functions.
 */
#include "entity/emitter.h"

#include "collision/collision_info.h"
#include "effects/particle_fx.h"
#include "foundation/math/bounding_box.h"
#include "foundation/math/math_utils.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/string_utils.h"
#include "foundation/text/rw_base.h"
#include "platform/network/network.h"
#include "render/display_list.h"
#include "render/light_info.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"

int CEmitter::fileVersion = 32;
CEntityClassType CEmitter::registryEntry("CEmitter", &CEmitter::CreateFunc, &CEmitter::fileVersion, 32,
                                         &CActor::registryEntry, sizeof(CEmitter));
// Stays -1 until initClass stores the real index; warpTo checks for that before marking the
// property dirty.
int CEmitter::warpPropertyIndex = -1;

namespace {

constexpr u32 kDefaultColor = 0xFF8040u;
// The bounding-box query kind, the only one an emitter answers.
constexpr int kBoundingBoxQuery = 7;

float randomPeriod(float lo, float hi)
{
    // Equal bounds give a fixed period. With bounds 2 and 6, a draw of 0.25 gives 3.
    return lo + (hi - lo) * randomUnit();
}

void CEmitter_start_proxy(void* frame)
{
    CEmitter* const emitter = frameObjectOrException<CEmitter>(frame, 0, "CEmitter::start - called on NULL object");
    // A null object has already raised the script exception, so the proxy just returns.
    if (emitter != nullptr) {
        emitter->activate(true);
    }
}

void CEmitter_kill_proxy(void* frame)
{
    CEmitter* const emitter = frameObjectOrException<CEmitter>(frame, 0, "CEmitter::kill - called on NULL object");
    if (emitter != nullptr) {
        emitter->activate(false);
    }
}

void CEmitter_release_proxy(void* frame)
{
    CEmitter* const emitter =
        frameObjectOrException<CEmitter>(frame, 0, "CEmitter::release - called on NULL object");
    if (emitter != nullptr) {
        emitter->release();
    }
}

}  // namespace

// Both switches start at 1, so a new emitter in the default continuous mode begins on its first
// process call without a start from a script.
CEmitter::CEmitter()
    : emitterWarpToRPC(),
      effectHandle(0),
      emitterActiveType(eActive_Continuous),
      emitterState(1),
      emitterActive(1),
      lastState(1),
      minEmitTime(0.0f),
      maxEmitTime(0.0f),
      emitTimer(0.0f),
      minWaitTime(0.0f),
      maxWaitTime(0.0f),
      waitTimer(0.0f),
      addGlow(0),
      glowRadius(0.0f),
      shouldFlicker(0),
      flickerAmount(50),
      startColor(kDefaultColor),
      endColor(kDefaultColor),
      currentColor(kDefaultColor),
      overrideSoundVolume(0),
      soundVolume(0.0f),
      overrideSoundMinMaxDist(0),
      soundMinDist(0.0f),
      soundMaxDist(0.0f)
{
}

CEmitter::~CEmitter()
{
    if (effectHandle != 0) {
        gFx.killEffect(effectHandle);
        effectHandle = 0;
    }
    // The instance is the only way to stop a continuous emitter's loop.
    soundInstance.stop();
    // Released only after the instance playing it has been stopped.
    sound.release();
}

CEntity* CEmitter::CreateFunc()
{
    return new CEmitter;
}

bool CEmitter::readPropertyText(const char* tag, CInStream& in, String& error)
{
    if (__kvo_stricmp(tag, "wavName") != 0) {
        return CActor::readPropertyText(tag, in, error);
    }
    return CRWBase::readText_String(in, &soundName, error);
}

// ---------------------------------------------------------------------------------------------
// Sound and effect

void CEmitter::startSound(bool byAddress)
{
    // Volume and distance settings belong to the instance, so they are applied again after each
    // start.
    soundInstance = byAddress ? sound.start(&pos, this, nullptr, 0, 0.0f, false) : sound.start(pos, this);
    if (overrideSoundVolume != 0) {
        soundInstance.setCueVolume(soundVolume);
    }
    if (overrideSoundMinMaxDist != 0) {
        soundInstance.setMinMaxDist(soundMinDist, soundMaxDist);
    }
}

void CEmitter::startEffect(bool burst)
{
    // A burst keeps the effect's own duration, while the other modes set it to 0. Placement comes
    // last because it needs the handle.
    effectHandle = gFx.startEffect(fxName, 0, true);
    if (!burst) {
        gFx.setEffectDuration(effectHandle, 0.0f);
    }
    gFx.setEffectPositionAndOrientation(effectHandle, pos, orient);
}

void CEmitter::stopSoundAndEffect(bool releaseIt)
{
    // For a burst only the handle is forgotten: its effect plays on, but the emitter can no longer
    // move or kill it.
    if (emitterActiveType != eActive_OneBurst) {
        soundInstance.stop();
        if (effectHandle != 0) {
            if (releaseIt) {
                gFx.releaseEffect(effectHandle);
            } else {
                gFx.killEffect(effectHandle);
            }
        }
    }
    // A burst finishes on its own.
    effectHandle = 0;
}

void CEmitter::activate(bool on)
{
    if (!on) {
        // The handle is cleared by the stop below, so switching off twice does no further work on
        // the effect.
        emitTimer = 0.0f;
        emitterState = 0;
        emitterActive = 0;
        stopSoundAndEffect(false);
        return;
    }
    const bool burst = emitterActiveType == eActive_OneBurst;
    emitterActive = 1;
    emitterState = 1;
    // A fresh period is drawn at every start, including a start while already emitting, which
    // restarts the count.
    emitTimer = randomPeriod(minEmitTime, maxEmitTime);
    // The activity test keeps a repeated start from layering a second sound over the first.
    if (sound && !soundInstance.isActive()) {
        startSound(burst);
        // Once a burst has launched its sound or effect, the master switch goes off and process
        // leaves them to finish. A burst with neither, such as a glow alone, stays active and is
        // timed by process.
        if (burst) {
            emitterActive = 0;
        }
    }
    if (!fxName.isEmpty() && !gFx.isEffectActive(effectHandle)) {
        startEffect(burst);
        if (burst) {
            emitterActive = 0;
        }
    }
}

void CEmitter::release()
{
    emitTimer = 0.0f;
    emitterState = 0;
    emitterActive = 0;
    // Differs from activate(false) only in releasing the effect instead of killing it; the sound
    // of a non-burst emitter still stops at once.
    stopSoundAndEffect(true);
}

// ---------------------------------------------------------------------------------------------
// Per frame

void CEmitter::flicker()
{
    // Each channel takes a random step from its current value, so the colour wanders instead of
    // jumping between the two ends. The top byte is always set to 0xFF.
    u32 color = 0xFF000000u;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const int lo0 = static_cast<int>((startColor >> shift) & 0xFF);
        const int hi0 = static_cast<int>((endColor >> shift) & 0xFF);
        // Sorted per channel, so the start colour may be brighter or darker than the end colour in
        // any of them.
        const int lo = lo0 < hi0 ? lo0 : hi0;
        const int hi = lo0 < hi0 ? hi0 : lo0;
        int channel = static_cast<int>((currentColor >> shift) & 0xFF) + iRand(-flickerAmount, flickerAmount);
        // With limits 64 and 192, a channel at 180 stepping by 50 reaches 230 and is held at 192.
        // Equal start and end colours leave no room to flicker.
        channel = channel < lo ? lo : (channel > hi ? hi : channel);
        color |= static_cast<u32>(channel) << shift;
    }
    currentColor = color;
}

// First decides whether this frame emits, then brings glow, effect and sound into line with that
// decision.
void CEmitter::process(float dt)
{
    bool emitting = false;
    if (emitterActive != 1) {
        emitterState = 0;
    } else {
        // Counted down before the test, so a timer of 0.05 with frames of 0.03 emits for one frame
        // and ends on the next.
        emitTimer -= dt;
        switch (emitterActiveType) {
            case eActive_OneBurst:
                // With no emit time the burst lasts a single frame: the state is read, then
                // cleared, so the next frame finds 0.
                if (maxEmitTime == 0.0f) {
                    emitting = emitterState == 1;
                    emitterState = 0;
                } else if (emitTimer > 0.0f) {
                    emitterState = 1;
                    emitting = true;
                } else {
                    // Ends the burst's timing without cutting off its effect or sound.
                    activate(false);
                }
                break;
            case eActive_Intermittent:
                if (emitterState == 1) {
                    if (emitTimer > 0.0f) {
                        emitting = true;
                    } else {
                        activate(false);
                        // activate(false) has just cleared the master switch. Without setting it
                        // back, the next frame would take the inactive path and the wait would
                        // never count down.
                        emitterActive = 1;
                        waitTimer = randomPeriod(minWaitTime, maxWaitTime);
                    }
                } else {
                    waitTimer -= dt;
                    if (waitTimer <= 0.0f) {
                        // Draws the next emit period and restarts sound and effect, closing the
                        // cycle.
                        activate(true);
                        emitting = true;
                    }
                }
                break;
            default:
                // Continuous mode ignores the emit timer and restarts a sound that has ended. Mode
                // values outside the enum land here too.
                if (sound && !soundInstance.isActive()) {
                    startSound(false);
                }
                emitterState = 1;
                emitting = true;
                break;
        }
    }

    if (emitting) {
        if (addGlow != 0) {
            // Without flicker the glow uses currentColor as it stands; the start and end colours
            // play no part.
            if (shouldFlicker != 0) {
                flicker();
            }
            if (gDynamicLightQueue != nullptr) {
                gDynamicLightQueue->addGlowNextFrame(&pos, glowRadius, currentColor, 0, 0, 0);
            }
        }
        // An effect that runs out while the emitter is still emitting is started again.
        if (!fxName.isEmpty() && !gFx.isEffectActive(effectHandle)) {
            startEffect(emitterActiveType == eActive_OneBurst);
        }
        // The sound follows the emitter here, once per emitting frame, whereas the effect is moved
        // by setPos.
        soundInstance.setPosition(pos);
    } else if (emitterActiveType != eActive_OneBurst) {
        // Runs on every silent frame of a non-burst emitter. A released effect is not killed here,
        // because release has already cleared the handle.
        soundInstance.stop();
        if (effectHandle != 0) {
            gFx.killEffect(effectHandle);
            effectHandle = 0;
        }
    }
    lastState = emitterState;
}

void CEmitter::stopProcessing(EStopProcessingReason reason)
{
    CActor::stopProcessing(reason);
    // Unlike the ordinary stop, this ends a burst's effect and sound as well, if the handle is
    // still held. Timers and switches keep their values.
    if (effectHandle != 0) {
        gFx.killEffect(effectHandle);
        effectHandle = 0;
    }
    soundInstance.stop();
}

// ---------------------------------------------------------------------------------------------
// Set-up, placement, drawing, queries

bool CEmitter::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings)) {
        return false;
    }
    // The first emitting phase therefore lasts the full maximum unless activate draws another
    // period first.
    emitTimer = maxEmitTime;
    // An effect that cannot be cached fails the whole set-up, unlike a sound.
    if (!fxName.isEmpty() && !CParticleFx::cacheEffect(fxName, error, warnings)) {
        return false;
    }
    setBoundingBox(CBoundingBox3D(CVector(-0.5f, -0.5f, -0.5f), CVector(0.5f, 0.5f, 0.5f)));
    // Ends whatever an earlier run left playing, so a repeated set-up does not leave an effect
    // without an owner.
    if (effectHandle != 0) {
        gFx.killEffect(effectHandle);
        effectHandle = 0;
    }
    soundInstance.stop();
    lastState = emitterState;
    if (!soundName.isEmpty()) {
        // A sound that does not bind leaves the emitter silent, not broken.
        DynamicString ignored;
        CStrList dependencies;
        sound.cache(soundName, ignored, dependencies, true);
    }
    return true;
}

void CEmitter::setPos(const CVector* position, const CMatrix* matrix)
{
    // The base class goes first, because the effect is then placed from pos and orient.
    CActor::setPos(position, matrix);
    if (gFx.isEffectActive(effectHandle)) {
        gFx.setEffectPositionAndOrientation(effectHandle, pos, orient);
    }
}

void CEmitter::warpTo(const CVector& position, const CMatrix& matrix)
{
    CActor::warpTo(position, matrix);
    // A warp applied under a replication lock came from another machine and is not sent back.
    if (gMultiplayer && CReplicationLock::lockCount == 0 && warpPropertyIndex >= 0) {
        // The values must be in place before the property is marked dirty, since they are what
        // gets sent.
        emitterWarpToRPC.position = position;
        emitterWarpToRPC.matrix = matrix;
        setPropertyDirty(warpPropertyIndex);
    }
}

bool CEmitter::addToDisplayList(CDisplayList& list)
{
    instance(list);
    if ((list.checkBox(lBoundingBox, 0x42) & 0x807) != 0) {
        lastVisibleFrame = static_cast<s32>(gFrameNumber);
    }
    // Pairs with the instance call above, so a return added between them would leave the depth
    // unbalanced.
    --list.instanceDepth;
    return false;
}

bool CEmitter::collideWithMe(CCollisionInfo& query)
{
    if (query.purpose != kBoundingBoxQuery) {
        return false;
    }
    return collideWithMyBoundingBox(query);
}

// ---------------------------------------------------------------------------------------------
// Class

void CEmitter::initClass(CEntityClassTypeRegistry* registry)
{
    // The inherited properties come first; the emitter's own are added after them.
    registryEntry.registerAndInherit(registry);
    CEntityClassType& type = registryEntry;
    CEntityProperty* const warp = type.add(CEntityProperty::eType_RPC, "None", "CEmitter_CRPC_warpTo",
                                           ENTITY_MEMBER_OFFSET(CEmitter, emitterWarpToRPC), true, 48);
    warp->setFlag(CEntityProperty::eFlagNetworked, true);
    // Kept so warpTo can mark this property without looking it up by name.
    warpPropertyIndex = warp->index;
    type.add(CEntityProperty::eType_String, "Effect", "fxName", ENTITY_MEMBER_OFFSET(CEmitter, fxName), true,
             sizeof(DynamicString));
    // The mode is a plain int holding an EActiveType value: 0 burst, 1 intermittent, 2 continuous.
    type.add(CEntityProperty::eType_int, "Type", "emitterActiveType", ENTITY_MEMBER_OFFSET(CEmitter, emitterActiveType),
             true, 4);
    type.add(CEntityProperty::eType_int, "Current State", "emitterState", ENTITY_MEMBER_OFFSET(CEmitter, emitterState),
             true, 4);
    type.add(CEntityProperty::eType_int, "Active (Master on/off)", "emitterActive",
             ENTITY_MEMBER_OFFSET(CEmitter, emitterActive), true, 4);
    type.add(CEntityProperty::eType_float, "Min emit time", "minEmitTime", ENTITY_MEMBER_OFFSET(CEmitter, minEmitTime),
             true, 4);
    type.add(CEntityProperty::eType_float, "Max emit time", "maxEmitTime", ENTITY_MEMBER_OFFSET(CEmitter, maxEmitTime),
             true, 4);
    type.add(CEntityProperty::eType_float, "Min wait time", "minWaitTime", ENTITY_MEMBER_OFFSET(CEmitter, minWaitTime),
             true, 4);
    type.add(CEntityProperty::eType_float, "Max wait time", "maxWaitTime", ENTITY_MEMBER_OFFSET(CEmitter, maxWaitTime),
             true, 4);
    type.add(CEntityProperty::eType_int, "Add Glow ?", "addGlow", ENTITY_MEMBER_OFFSET(CEmitter, addGlow), true, 4);
    type.add(CEntityProperty::eType_float, "Glow radius", "glowRadius", ENTITY_MEMBER_OFFSET(CEmitter, glowRadius),
             true, 4);
    type.add(CEntityProperty::eType_int, "Should Flicker ?", "shouldFlicker",
             ENTITY_MEMBER_OFFSET(CEmitter, shouldFlicker), true, 4);
    type.add(CEntityProperty::eType_int, "Range to flicker", "flickerAmount",
             ENTITY_MEMBER_OFFSET(CEmitter, flickerAmount), true, 4);
    type.add(CEntityProperty::eType_unsigned, "Start color", "startColor", ENTITY_MEMBER_OFFSET(CEmitter, startColor),
             true, 4);
    type.add(CEntityProperty::eType_unsigned, "End color", "endColor", ENTITY_MEMBER_OFFSET(CEmitter, endColor), true,
             4);
    type.add(CEntityProperty::eType_unsigned, "Current color", "currentColor",
             ENTITY_MEMBER_OFFSET(CEmitter, currentColor), true, 4);
    type.add(CEntityProperty::eType_String, "Sound", "soundName", ENTITY_MEMBER_OFFSET(CEmitter, soundName), true,
             sizeof(DynamicString));
    type.add(CEntityProperty::eType_int, "Set volume ?", "overrideSoundVolume",
             ENTITY_MEMBER_OFFSET(CEmitter, overrideSoundVolume), true, 4);
    type.add(CEntityProperty::eType_float, "Volume", "soundVolume", ENTITY_MEMBER_OFFSET(CEmitter, soundVolume), true,
             4);
    type.add(CEntityProperty::eType_int, "Set 3D properties ?", "overrideSoundMinMaxDist",
             ENTITY_MEMBER_OFFSET(CEmitter, overrideSoundMinMaxDist), true, 4);
    type.add(CEntityProperty::eType_float, "Minimum distance", "soundMinDist",
             ENTITY_MEMBER_OFFSET(CEmitter, soundMinDist), true, 4);
    type.add(CEntityProperty::eType_float, "Maximum distance", "soundMaxDist",
             ENTITY_MEMBER_OFFSET(CEmitter, soundMaxDist), true, 4);

    TalvoVirtualMachine::exportClass("CEmitter", "CActor", -1);
    // start and kill both lead to activate, with true and false, and release has its own method.
    TalvoVirtualMachine::exportNativeFunction("CEmitter", "void start()", CEmitter_start_proxy);
    TalvoVirtualMachine::exportNativeFunction("CEmitter", "void kill()", CEmitter_kill_proxy);
    TalvoVirtualMachine::exportNativeFunction("CEmitter", "void release()", CEmitter_release_proxy);
}

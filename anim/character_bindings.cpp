// What level files and level scripts see of the character: its class record with the property table,
// and the script class "CCharacter" with the walk request scripts build and the enumerations they pass.
// Every script method is a proxy over the argument frame: the result slot first when there is one, then
// the character, then the arguments, four bytes each.
#include "anim/character.h"

#include "anim/skeletal_animation.h"
#include "anim/skeleton.h"
#include "foundation/core/fatal.h"
#include "foundation/math/xform.h"
#include "game/game_base.h"
#include "platform/sound/dialog_database.h"
#include "platform/time/clock.h"
#include "script/builtins/native_frame.h"
#include "script/builtins/script_requests.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

// Scripts reach the walk request's members at these places.
static_assert(sizeof(SScriptWalkInfo) == 48, "scripts allocate the walk request by this size");
// Two vectors of three floats fill bytes 0 to 23, and the actor pointer and the event function
// take four bytes each. Moving, inserting or widening a member would make scripts read the wrong
// place, so the layout changes only together with them.
static_assert(offsetof(SScriptWalkInfo, wDest) == 0 && offsetof(SScriptWalkInfo, orient) == 12 &&
                  offsetof(SScriptWalkInfo, destActor) == 24 && offsetof(SScriptWalkInfo, atDestTol) == 28 &&
                  offsetof(SScriptWalkInfo, runDistTol) == 32 && offsetof(SScriptWalkInfo, facingTol) == 36 &&
                  offsetof(SScriptWalkInfo, eventFunction) == 40 &&
                  offsetof(SScriptWalkInfo, cancelScriptControl) == 44,
              "scripts reach the walk request's members by these offsets");

namespace {

const char* const kClass = "CCharacter";
const char* const kWalkInfoClass = "SScriptWalkInfo";
constexpr float kFullCircleDegrees = 360.0f;
// The process radius stopTalking_proxy puts back once the line is cut off.
constexpr float kQuietProcessRadius = 250.0f;
// Both ends are excluded: a bias of exactly 1000000 is refused.
constexpr float kMaxSortBias = 1000000.0f;
constexpr u32 kMaxShadowType = 3;
constexpr u32 kMaxGlowStrength = 255;

// The three wordings of a call on a null character.
#define CHARACTER_A(offset, method) \
    frameObjectOrException<CCharacter>(frame, offset, "CCharacter::" method " - called on a NULL object")
// The method name is joined to its neighbours as a string literal, so it must be given in quotes.
// The offset says where the character lies: 0 for a method without a result, 4 for one whose
// result takes the first slot.
#define CHARACTER_B(offset, method) \
    frameObjectOrException<CCharacter>(frame, offset, "CCharacter::" method " - called on a NULL object!")
#define CHARACTER_C(offset, method) \
    frameObjectOrException<CCharacter>(frame, offset, "CCharacter::" method " - called on NULL object")

// Control comes back to the proxy after the exception is raised, so each caller has to leave by
// itself and must not go on with the missing object.
void raise(const char* message)
{
    TalvoVirtualMachine::nativeFunctionException(message, eProcessTick_NativeFailure);
}

// The character of a method that also needs a character argument: null after the method's null text
// when either is missing.
CCharacter* characterAndHost(void* frame, const char* nullMessage, CCharacter** host)
{
    // The raw words are tested first, because only a real null gets the caller's text. A word that
    // is not null can still come back from frameObject as null, which is why the host is tested
    // again at the end and the callers test the character.
    if (frameWord(frame, 0) == 0 || frameWord(frame, 4) == 0) {
        raise(nullMessage);
        return nullptr;
    }
    *host = frameObject<CCharacter>(frame, 4);
    CCharacter* const character = frameObject<CCharacter>(frame, 0);
    return *host != nullptr ? character : nullptr;
}

void clampFade(CCharacter* character)
{
    // Levels from scripts are accepted at any size and brought into 0..1 here, so every path that
    // stores a level ends with this call. A target of 3 becomes 1, and -0.5 becomes 0.
    character->fadeLevel = std::clamp(character->fadeLevel, 0.0f, 1.0f);
    character->fadeTarget = std::clamp(character->fadeTarget, 0.0f, 1.0f);
}

// The seconds become whole milliseconds.
void fadeTo(CCharacter* character, float level, float seconds)
{
    // The current level is left alone, so the fade runs from wherever it stands now. 1.5 seconds
    // become 1500 milliseconds; the fraction is cut, so 0.0004 seconds become 0. Asking for a fade
    // also switches fading on.
    character->fadeTarget = level;
    character->fadeStartMs = static_cast<int>(getTimeMs());
    character->fadeDurationMs = static_cast<int>(seconds * 1000.0f);
    character->fadeEnabled = true;
    clampFade(character);
}

// A fade's level and its seconds, as the fade functions take them; false after the script exception.
bool fadeArguments(const void* frame, int offset, const char* native, const char* levelName, float& level,
                   float& seconds)
{
    // The level's bounds are as wide as a float goes, since clampFade limits it later. The seconds
    // lie in the next four bytes and are not read when the level is refused.
    return frameCheckedFloat(frame, offset, native, levelName, -HUGE_VALF, HUGE_VALF, level) &&
           frameBoundedFloat(frame, offset + 4, native, "seconds", seconds);
}

// ---------------------------------------------------------------------------------------------
// Animation and synchronisation

void setScriptAnimationControl_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_A(0, "setScriptAnimationControl")) {
        character->scriptAnimationControl = frameBool(frame, 4);
    }
}

void setAnimation_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_A(0, "setAnimation")) {
        const CSkeleton* const skeleton = character->modelInstance.findSkeletonPtr();
        // A name the skeleton does not have, or a character without a skeleton, ends the call
        // quietly: no exception, and the animation now playing goes on. The flag is handed on as 1
        // or 0 and kept as the script animation's argument.
        const int index = skeleton != nullptr ? skeleton->findAnimationByName(frameText(frame, 4)) : -1;
        if (index >= 0) {
            character->setScriptAnimation(index, frameBool(frame, 8) ? 1 : 0);
        }
    }
}

void setDefaultAnimation_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_A(0, "setDefaultAnimation")) {
        // -1 withdraws the script's choice. setScriptAnimation returns early for it, so this
        // starts nothing and the current animation keeps running until another request replaces
        // it.
        character->setScriptAnimation(-1, 0);
    }
}

void getAnimationLength_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_A(4, "getAnimationLength")) {
        const CSkeleton* const skeleton = character->modelInstance.findSkeletonPtr();
        const int index = skeleton != nullptr ? skeleton->findAnimationByName(frameText(frame, 8)) : -1;
        // The result lies at 0, the character at 4 and the name at 8. An unknown animation is
        // reported as 0 seconds long rather than as an error, so a script that waits for the
        // length does not wait at all.
        setFrameFloat(frame, 0, index >= 0 ? skeleton->getAnimation(index).getLength() : 0.0f);
    }
}

void startSyncingAnimation_proxy(void* frame)
{
    CCharacter* host = nullptr;
    CCharacter* const character =
        characterAndHost(frame, "CCharacter::startSyncingAnimation - called on a NULL object", &host);
    // The frame holds the character at 0, the host at 4 and the name at 8. The name is checked
    // before it is used, because startSyncingAnimation also prints it into its error text.
    if (character == nullptr || !frameNameFits(frame, 8, "CCharacter::startSyncingAnimation", "animationName")) {
        return;
    }
    DynamicString error;
    // Every refusal leaves its reason in error, such as a frame count mismatch, and the script
    // sees that text as its exception.
    if (!character->startSyncingAnimation(host, frameText(frame, 8), error)) {
        raise(static_cast<const char*>(error));
    }
}

void stopSyncingAnimation_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_A(0, "stopSyncingAnimation")) {
        character->stopSyncingAnimation();
    }
}

void warpToStartPosAndOrientForSyncing_proxy(void* frame)
{
    CCharacter* host = nullptr;
    CCharacter* const character =
        characterAndHost(frame, "CCharacter::warpToStartPosAndOrientForSyncing - called on a NULL object", &host);
    if (character == nullptr) {
        return;
    }
    // A host without a skeleton has none of its animations.
    const CSkeleton* const skeleton = host->modelInstance.findSkeletonPtr();
    // The animation is looked up in the host's skeleton, not the character's: the place to stand
    // is a tag in the host's animation, and the index would mean something else in another
    // skeleton.
    const int index = skeleton != nullptr ? skeleton->findAnimationByName(frameText(frame, 8)) : -1;
    if (index < 0) {
        raise("CCharacter::warpToStartPosAndOrientForSyncing: animation not found");
        return;
    }
    CXForm tagToBody;
    // The tag is taken at 0.0, the start of the animation, since this call puts the character in
    // place before the two begin together.
    if (!host->modelInstance.getTagToBodyMatrixForAnimation("sync", &tagToBody, index, 0.0f, false)) {
        raise("CCharacter::warpToStartPosAndOrientForSyncing: tag sync not found");
        return;
    }
    // Where the host draws the tag: a scaled host's further out.
    tagToBody.setTranslation(tagToBody.getTranslation() * host->modelInstance.getModelScale());
    // The host's orientation columns are its axes, which are the rows of its body-to-world transform.
    CXForm bodyToWorld;
    // Starting from identity, the rows and the translation set below fill in the whole transform.
    bodyToWorld.identity();
    for (int axis = 0; axis < 3; ++axis) {
        bodyToWorld.setRow(axis, host->dirMat.getColumn(axis));
    }
    bodyToWorld.setTranslation(host->pos);
    // With the axes in rows, the left factor applies first: tag to body, then body to world. An
    // unturned host at (10, 0, 0) with scale 1.5 and a tag 2 units along its z axis gives a scaled
    // offset of (0, 0, 3) and a place at (10, 0, 3). Swapping the factors would turn the host's
    // position by the tag.
    const CXForm tagToWorld = tagToBody * bodyToWorld;
    // Place and angles come from the same product, so the character also faces the way the tag
    // does.
    character->warpToEulerAngles(tagToWorld.getTranslation(), tagToWorld.extractPBH_L2P());
}

// ---------------------------------------------------------------------------------------------
// Walking and looking

// A request the script did not give is no request at all.
void beginWalkTo_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_A(0, "beginWalkTo")) {
        if (const SScriptWalkInfo* const info = frameObject<SScriptWalkInfo>(frame, 4)) {
            // The flag is the whole difference between the two walk calls: true here, false in
            // queueWalkTo_proxy, with the same request and the same method.
            character->queueScriptWalkInfo(*info, true);
        }
    }
}

void queueWalkTo_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_A(0, "queueWalkTo")) {
        if (const SScriptWalkInfo* const info = frameObject<SScriptWalkInfo>(frame, 4)) {
            character->queueScriptWalkInfo(*info, false);
        }
    }
}

void setFollowSplineInfo_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_A(0, "setFollowSplineInfo")) {
        if (const SScriptWalkInfo* const info = frameObject<SScriptWalkInfo>(frame, 4)) {
            character->setFollowSplineInfo(*info, frameBool(frame, 8));
        }
    }
}

void lookAt_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_A(0, "lookAt")) {
        // A null target changes nothing, so a script cannot use this call to clear the target.
        // Only the target is stored; the weight and axes that applyLookAt works with stay as they
        // are.
        if (CActor* const target = frameObject<CActor>(frame, 4)) {
            character->lookAtTarget = target;
        }
    }
}

void canSeeActor_proxy(void* frame)
{
    CCharacter* const character = frameObjectOrException<CCharacter>(frame, 4, "CCharacter::canSeeActor: called on NULL ptr");
    if (character == nullptr) {
        return;
    }
    // A missing actor raises an exception of its own, so the script can tell it from a missing
    // character.
    if (frameWord(frame, 8) == 0) {
        raise("CCharacter::canSeeActor: actorToSee is NULL");
        return;
    }
    if (CActor* const actor = frameObject<CActor>(frame, 8)) {
        setFrameInt(frame, 0, character->canSeeActor(actor, kFullCircleDegrees) ? 1 : 0);
    }
}

void isPlayingTurnAni_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_A(4, "isPlayingTurnAni")) {
        // Slot 2 of the character's range names is "turnAni". A skeleton without that range
        // answers 0.
        setFrameInt(frame, 0, character->isInAniRange(2) ? 1 : 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Talking

void startTalking_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_A(4, "startTalking")) {
        const char* const tag = frameText(frame, 8);
        const CDialogDatabaseEntry* const entry = TalvoVirtualMachine::findDialogEntryByTag(tag);
        // A missing line is reported but raises no exception, so the script that asked for it
        // carries on.
        if (entry == nullptr) {
            tellOfScriptRequest(scriptCallPlace(), "startTalking(\"%s\"): no dialogue database of the loaded programs "
                                "holds the line, so %s says nothing", tag, character->getName());
        }
        // Callers take the result for the line's length, so a line that is not there lasts no time.
        setFrameFloat(frame, 0, entry != nullptr ? character->startTalking(*entry) : 0.0f);
    }
}

void isTalking_proxy(void* frame)
{
    CCharacter* const character = CHARACTER_A(4, "isTalking");
    // The result is written even after the null exception, so the slot then holds a definite
    // false. The proxies that do their work inside an if leave the slot untouched in that case.
    setFrameBool(frame, 0, character != nullptr && character->talkTimeLeft > 0.0f);
}

// Whatever the script asks, the line stops at once.
void stopTalking_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_A(0, "stopTalking")) {
        // Three things end together: the sound, the remaining time, which makes isTalking answer
        // false from now on, and the process radius, which goes to its quiet value. The script's
        // "now" argument is not read.
        character->voiceInstance.stop(true);
        character->talkTimeLeft = 0.0f;
        character->processRadius = kQuietProcessRadius;
    }
}

// ---------------------------------------------------------------------------------------------
// Health and death

void setInvulnerableFlag_proxy(void* frame)
{
    // The exception text says setInvulnerable, while scripts know the method as
    // setInvulnerableFlag; search for both when tracing a message. The field is an int, also
    // exposed as a four-byte property, so the flag is stored as 1 or 0.
    if (CCharacter* const character = CHARACTER_A(0, "setInvulnerable")) {
        character->invulnerableFlag = frameBool(frame, 4) ? 1 : 0;
    }
}

void restoreHitPointsToMax_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_A(0, "restoreHitPointsToMax")) {
        // Writes the field directly, so nothing that setHitPoints does beyond storing the number
        // happens here.
        character->hitPoints = character->maxHitPoints;
    }
}

void getHitPoints_proxy(void* frame)
{
    CCharacter* const character = CHARACTER_A(4, "getHitPoints");
    setFrameFloat(frame, 0, character != nullptr ? character->hitPoints : 0.0f);
}

void getMaxHitPoints_proxy(void* frame)
{
    CCharacter* const character = CHARACTER_A(4, "getMaxHitPoints");
    setFrameFloat(frame, 0, character != nullptr ? character->maxHitPoints : 0.0f);
}

void setHitPoints_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_A(0, "setHitPoints")) {
        // Goes through the character's own method, unlike the restore above and the setting of the
        // maximum, which write their fields directly.
        character->setHitPoints(frameFloat(frame, 4));
    }
}

void setMaxHitPoints_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_A(0, "setMaxHitPoints")) {
        // The current hit points are not rescaled. With 80 of 100, a new maximum of 50 leaves 80,
        // and getHitPointsPct then gives 1.6.
        character->maxHitPoints = frameFloat(frame, 4);
    }
}

void getHitPointsPct_proxy(void* frame)
{
    CCharacter* const character = CHARACTER_A(4, "getHitPointsPct");
    // Despite the name this is a fraction, not a number out of a hundred: 50 of 200 gives 0.25.
    setFrameFloat(frame, 0, character != nullptr ? character->hitPoints / character->maxHitPoints : 0.0f);
}

void isDead_proxy(void* frame)
{
    CCharacter* const character = CHARACTER_A(4, "isDead");
    // Any state other than 0 counts as dead; scripts do not learn which one it is.
    setFrameBool(frame, 0, character != nullptr && character->getDeadState() != 0);
}

void setDeathEvent_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_A(0, "setDeathEvent")) {
        // The same field is the "On Death Event" property of level files, so a script binding and
        // a level's setting share one place.
        bindFrameCallback(character->deathEvent, frame, 4);
    }
}

// ---------------------------------------------------------------------------------------------
// Carrying, control and spawning

void pickup_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_A(0, "pickup")) {
        character->pickupObjectNow(0, frameObject<CActor>(frame, 4));
    }
}

void setNewSpawnName_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_A(0, "setNewSpawnName")) {
        const char* const base = frameText(frame, 4);
        // The old name is given up before the new one is chosen. Otherwise the character's own
        // name could count as taken, and a character asking for the name it already has would be
        // given a different one.
        character->setName("");
        // With no game there is nothing to compare names with, so the name is used as the script
        // gave it.
        if (gGameBase == nullptr) {
            character->setName(base);
            return;
        }
        char unique[kActorNameSize];
        gGameBase->makeUniqueActorName(unique, base);
        character->setName(unique);
    }
}

void setSimEnable_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_A(0, "setSimEnable")) {
        // Any number but 0 switches simulation on; the script passes an int, not a bool.
        character->setPhysicsMode(frameInt(frame, 4) == 0 ? ePhysicsModeLocked : ePhysicsModeSimulated);
    }
}

// ---------------------------------------------------------------------------------------------
// Commands kept for the scripts that call them: they check the character and do nothing else.

#define CHARACTER_EMPTY_COMMAND(method, form)              \
    void method##_proxy(void* frame)                       \
    {                                                      \
        static_cast<void>(CHARACTER_##form(0, #method));   \
    }

// Each line defines the proxy that the method tables below name, so a line and its table entry
// must come and go together. The letter picks the wording for a null character. The other
// arguments in the script declaration are never read, and a call on a live character has no
// effect.
CHARACTER_EMPTY_COMMAND(setFollowActor, A)
CHARACTER_EMPTY_COMMAND(clearFollowActor, A)
CHARACTER_EMPTY_COMMAND(startControllingActor, A)
CHARACTER_EMPTY_COMMAND(stopControllingActor, A)
CHARACTER_EMPTY_COMMAND(setVictim, A)
CHARACTER_EMPTY_COMMAND(setVictimDisable, A)
CHARACTER_EMPTY_COMMAND(setVictimDefault, A)
CHARACTER_EMPTY_COMMAND(setSightRange, A)
CHARACTER_EMPTY_COMMAND(setAwareRange, A)
CHARACTER_EMPTY_COMMAND(setAggressiveRange, A)
CHARACTER_EMPTY_COMMAND(setAwareTime, A)
CHARACTER_EMPTY_COMMAND(setHorConstraint, A)
CHARACTER_EMPTY_COMMAND(setVertConstraintMin, A)
CHARACTER_EMPTY_COMMAND(setVertConstraintMax, A)
CHARACTER_EMPTY_COMMAND(freezeAI, A)
CHARACTER_EMPTY_COMMAND(setScriptAiControl, A)
CHARACTER_EMPTY_COMMAND(setCommandIdle, A)
CHARACTER_EMPTY_COMMAND(setCommandGoToPoint, A)
CHARACTER_EMPTY_COMMAND(setCommandFollowActor, A)
CHARACTER_EMPTY_COMMAND(setCommandMeleeAttackActor, B)
CHARACTER_EMPTY_COMMAND(setCommandRangedAttackActor, B)
CHARACTER_EMPTY_COMMAND(clearCommand, A)

#undef CHARACTER_EMPTY_COMMAND

// The two combat settings ask whether the character is dead and do nothing with the answer.
void setCombatFailureTolerance_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_B(0, "setCombatFailureTolerance")) {
        static_cast<void>(character->getDeadState());
    }
}

void setCombatInvalidWait_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_B(0, "setCombatInvalidWait")) {
        static_cast<void>(character->getDeadState());
    }
}

// ---------------------------------------------------------------------------------------------
// Shadow, rim light, glow, fade and alpha sorting

void setShadowEnabled_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_C(4, "setShadowEnabled")) {
        // The old setting goes into the result slot before the field is overwritten, so a script
        // can keep it and put it back later. The result is at 0, the character at 4 and the new
        // flag at 8.
        setFrameBool(frame, 0, character->shadowEnabled);
        character->shadowEnabled = frameBool(frame, 8);
    }
}

// The type is checked but not kept: the character draws the shadow its settings give.
void setShadowParameters_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_C(0, "setShadowParameters")) {
        // The arguments follow the character: smallest size at 4, largest at 8, intensity at 12
        // and type at 16. Both checks come before the first store, so no setting is touched ahead
        // of them.
        const float intensity = frameFloat(frame, 12);
        if (intensity < 0.0f || intensity > 255.0f) {
            GTFO("shadow intensity must be 0..255");
        }
        // The raw word is unsigned, so -1 reads as a huge number and is refused together with 4
        // and above.
        if (frameWord(frame, 16) > kMaxShadowType) {
            GTFO("Illegal shadow type");
        }
        character->shadowMinSize = frameFloat(frame, 4);
        character->shadowMaxSize = frameFloat(frame, 8);
        character->shadowIntensity = intensity;
    }
}

void setCustomRimLightEnabled_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_C(4, "setCustomRimLightEnabled")) {
        // Works like setShadowEnabled_proxy: the old value is returned first, then the new one is
        // stored.
        setFrameBool(frame, 0, character->bCustomRimLightEnabled);
        character->bCustomRimLightEnabled = frameBool(frame, 8);
    }
}

void getDynamicGlowEnabled_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_C(4, "getDynamicGlowEnabled")) {
        setFrameBool(frame, 0, character->glowIsDynamic);
    }
}

void getDynamicGlowStrength_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_C(4, "getDynamicGlowStrength")) {
        setFrameInt(frame, 0, character->glowStrength);
    }
}

void setDynamicGlowEnabled_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_C(0, "setDynamicGlowEnabled")) {
        character->glowIsDynamic = frameBool(frame, 4);
    }
}

void setDynamicGlowStrength_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_C(0, "setDynamicGlowStrength")) {
        // Compared unsigned, so a negative strength is out of range too.
        if (frameWord(frame, 4) > kMaxGlowStrength) {
            GTFO("dynamic glow strength must be between 0 and 255");
        }
        character->glowStrength = frameInt(frame, 4);
    }
}

void enableFading_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_C(0, "enableFading")) {
        // Only the switch changes. Level, target and timing are kept, whereas the three calls
        // below that set a level also switch fading on.
        character->fadeEnabled = frameBool(frame, 4);
    }
}

void setFadeLevel_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_C(0, "setFadeLevel")) {
        float level = 0.0f;
        if (!frameCheckedFloat(frame, 4, "CCharacter::setFadeLevel", "newLevel", -HUGE_VALF, HUGE_VALF, level)) {
            return;
        }
        // Level and target are made equal and the timing is cleared, so a fade still under way
        // does not pull the level off again.
        character->fadeLevel = level;
        character->fadeTarget = level;
        character->fadeStartMs = 0;
        character->fadeDurationMs = 0;
        character->fadeEnabled = true;
        clampFade(character);
    }
}

void setFadeTarget_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_C(0, "setFadeTarget")) {
        float level = 0.0f;
        float seconds = 0.0f;
        // Both arguments are read and checked before the character is touched; a refused one
        // leaves the running fade as it was.
        if (fadeArguments(frame, 4, "CCharacter::setFadeTarget", "newLevel", level, seconds)) {
            fadeTo(character, level, seconds);
        }
    }
}

void setFadeFromTo_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_C(0, "setFadeFromTo")) {
        float begin = 0.0f;
        float level = 0.0f;
        float seconds = 0.0f;
        // All three arguments must pass before anything is stored: the beginning at 4, the end at
        // 8 and the seconds at 12.
        if (frameCheckedFloat(frame, 4, "CCharacter::setFadeFromTo", "beginLevel", -HUGE_VALF, HUGE_VALF, begin) &&
            fadeArguments(frame, 8, "CCharacter::setFadeFromTo", "endLevel", level, seconds)) {
            // Set before fadeTo, which leaves the level alone except for the clamp at its end. A
            // beginning of 2 is therefore stored here as 2 and is 1 when the call returns.
            character->fadeLevel = begin;
            fadeTo(character, level, seconds);
        }
    }
}

void setAlphaSortBiasEnabled_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_C(4, "setAlphaSortBiasEnabled")) {
        setFrameBool(frame, 0, character->useAlphaBias);
        character->useAlphaBias = frameBool(frame, 8);
    }
}

void setAlphaSortBiasValue_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_C(4, "setAlphaSortBiasValue")) {
        setFrameFloat(frame, 0, character->alphaSortBias);
        const float bias = frameFloat(frame, 8);
        // A bias out of range is ignored without an error, and the script still gets the old value
        // back. A value that is not a number fails both comparisons and is ignored too.
        if (bias > -kMaxSortBias && bias < kMaxSortBias) {
            character->alphaSortBias = bias;
        }
    }
}

void setAlphaSortRadiusValue_proxy(void* frame)
{
    if (CCharacter* const character = CHARACTER_C(4, "setAlphaSortRadiusValue")) {
        setFrameFloat(frame, 0, character->alphaSortRadius);
        const float radius = frameFloat(frame, 8);
        // Zero and negative radii are ignored, so the last positive radius a script set stays in
        // force. The result is the old radius either way.
        if (radius > 0.0f) {
            character->alphaSortRadius = radius;
        }
    }
}

#undef CHARACTER_A
#undef CHARACTER_B
#undef CHARACTER_C

// ---------------------------------------------------------------------------------------------
// The walk request as a script class

}  // namespace

bool SScriptWalkInfo::isLiveObject(const SScriptWalkInfo* info)
{
    // The order matters: destActor may be read only once all 48 bytes are known to be program
    // memory. A request without an actor passes, since null is allowed; one whose actor has gone
    // does not.
    return isProgramMemory(info, sizeof *info, true) && CActor::isNullOrLive(info->destActor);
}

namespace {

// A script's request lives in script memory and is built there.
void walkInfoConstructor_proxy(void* frame)
{
    if (SScriptWalkInfo* const info = frameNewObject<SScriptWalkInfo>(frame, 0)) {
        // Built in place at the address the script supplies, so nothing is allocated here and the
        // memory stays the script's. If frameNewObject gives null, nothing is built.
        new (info) SScriptWalkInfo;
    }
}

void exportWalkInfo()
{
    // The size given here is what a script sets aside for a request, the same 48 bytes asserted at
    // the top.
    TalvoVirtualMachine::exportClass(kWalkInfoClass, nullptr, static_cast<int>(sizeof(SScriptWalkInfo)));
    TalvoVirtualMachine::exportNativeFunction(kWalkInfoClass, "void constructor()", walkInfoConstructor_proxy);
    // Offsets come from the compiler, but the types are plain text that the compiler cannot
    // compare with the members. A member whose type changes needs its declaration here changed by
    // hand.
    const struct {
        const char* declaration;
        size_t offset;
    } members[] = {
        {"Vector wDest", offsetof(SScriptWalkInfo, wDest)},
        {"Vector orient", offsetof(SScriptWalkInfo, orient)},
        {"@CActor destActor", offsetof(SScriptWalkInfo, destActor)},
        {"float atDestTol", offsetof(SScriptWalkInfo, atDestTol)},
        {"float runDistTol", offsetof(SScriptWalkInfo, runDistTol)},
        {"float facingTol", offsetof(SScriptWalkInfo, facingTol)},
        {"(void(@CCharacter,String)) eventFunction", offsetof(SScriptWalkInfo, eventFunction)},
        {"bool cancelScriptControl", offsetof(SScriptWalkInfo, cancelScriptControl)},
    };
    for (const auto& member : members) {
        TalvoVirtualMachine::exportMemberVariable(kWalkInfoClass, member.declaration, static_cast<int>(member.offset));
    }
}

// Pairs what a script sees with the function that serves it. Nothing checks that the two agree:
// the proxy reads fixed offsets, so an argument added to a declaration, or a result added to a
// void method, shifts the frame and the proxy must follow. A bool result, for example, moves the
// character from 0 to 4.
struct SMethod {
    const char* declaration;
    TalvoNativeFunction proxy;
};

void exportMethods(const SMethod* methods, int count)
{
    for (int i = 0; i < count; ++i) {
        TalvoVirtualMachine::exportNativeFunction(kClass, methods[i].declaration, methods[i].proxy);
    }
}

// The count is taken from the array type, so a table can grow without a number to keep in step.
template <int Count>
void exportMethods(const SMethod (&methods)[Count])
{
    exportMethods(methods, Count);
}

// setAnimation_proxy reads its flag at offset 8 on every call, so it relies on the default false
// being in the frame when a script leaves the argument out.
const SMethod kAnimationMethods[] = {
    {"void setScriptAnimationControl(bool flag)", setScriptAnimationControl_proxy},
    {"void setAnimation(String animationName, bool useSkelFileExit = false)", setAnimation_proxy},
    {"void setDefaultAnimation()", setDefaultAnimation_proxy},
    {"float getAnimationLength(String animationName)", getAnimationLength_proxy},
    {"void startSyncingAnimation(@CCharacter host, String animationName)", startSyncingAnimation_proxy},
    {"void stopSyncingAnimation()", stopSyncingAnimation_proxy},
    {"void warpToStartPosAndOrientForSyncing(@CCharacter host, String animationName)",
     warpToStartPosAndOrientForSyncing_proxy},
};

// Several declarations take an SScriptWalkInfo, which is why initClass exports that class before
// this table. The victim, follow and control methods here lead to empty commands; the others do
// their work.
const SMethod kWalkTalkAndHealthMethods[] = {
    {"void beginWalkTo(@SScriptWalkInfo info)", beginWalkTo_proxy},
    {"void queueWalkTo(@SScriptWalkInfo info)", queueWalkTo_proxy},
    {"void setFollowSplineInfo(@SScriptWalkInfo info, bool shouldWalk)", setFollowSplineInfo_proxy},
    {"void lookAt(@CActor target)", lookAt_proxy},
    {"int canSeeActor(@CActor actorToSee)", canSeeActor_proxy},
    {"int isPlayingTurnAni()", isPlayingTurnAni_proxy},
    {"float startTalking(String dbEntryTag)", startTalking_proxy},
    {"bool isTalking()", isTalking_proxy},
    {"void stopTalking(bool now)", stopTalking_proxy},
    {"void setVictim(@CActor victim)", setVictim_proxy},
    {"void setVictimDisable()", setVictimDisable_proxy},
    {"void setVictimDefault()", setVictimDefault_proxy},
    {"void setInvulnerableFlag(bool flag)", setInvulnerableFlag_proxy},
    {"void restoreHitPointsToMax()", restoreHitPointsToMax_proxy},
    {"float getHitPoints()", getHitPoints_proxy},
    {"float getMaxHitPoints()", getMaxHitPoints_proxy},
    {"void setHitPoints(float hitPoints)", setHitPoints_proxy},
    {"void setMaxHitPoints(float hitPoints)", setMaxHitPoints_proxy},
    {"float getHitPointsPct()", getHitPointsPct_proxy},
    {"bool isDead()", isDead_proxy},
    {"void setDeathEvent((void(@CCharacter)) eventFunction)", setDeathEvent_proxy},
    {"void pickup(@CActor object)", pickup_proxy},
    {"void setFollowActor(@CActor actor)", setFollowActor_proxy},
    {"void clearFollowActor()", clearFollowActor_proxy},
    {"void setNewSpawnName(String newName)", setNewSpawnName_proxy},
    {"void startControllingActor(@CActor actorToControl)", startControllingActor_proxy},
    {"void stopControllingActor()", stopControllingActor_proxy},
    {"void setSimEnable(int flag)", setSimEnable_proxy},
};

// Every proxy in this table is an empty command: the number a script passes is accepted and
// dropped.
const SMethod kRangeMethods[] = {
    {"void setSightRange(float newVal)", setSightRange_proxy},
    {"void setAwareRange(float newVal)", setAwareRange_proxy},
    {"void setAggressiveRange(float newVal)", setAggressiveRange_proxy},
    {"void setAwareTime(float newVal)", setAwareTime_proxy},
    {"void setHorConstraint(float newVal)", setHorConstraint_proxy},
    {"void setVertConstraintMin(float newVal)", setVertConstraintMin_proxy},
    {"void setVertConstraintMax(float newVal)", setVertConstraintMax_proxy},
};

// The declarations use ECommandPosture, so initClass exports that enumeration before this table.
// The entries up to clearCommand change nothing on the character; those from setShadowEnabled on
// read or set its drawing state.
const SMethod kCommandAndLookMethods[] = {
    {"void freezeAI(bool flag)", freezeAI_proxy},
    {"void setScriptAiControl(bool flag)", setScriptAiControl_proxy},
    {"void setCommandIdle()", setCommandIdle_proxy},
    {"void setCommandGoToPoint(@SScriptWalkInfo info, ECommandPosture posture)", setCommandGoToPoint_proxy},
    {"void setCommandFollowActor(@CActor actorToFollow, ECommandPosture posture, float xOffset, float zOffset, "
     "int run, int canAttack, int squad)",
     setCommandFollowActor_proxy},
    {"void setCommandMeleeAttackActor(@CActor actorToFollow, ECommandPosture posture, float distanceTolerance, "
     "int run)",
     setCommandMeleeAttackActor_proxy},
    {"void setCommandRangedAttackActor(@CActor actorToFollow, ECommandPosture posture, float distanceTolerance)",
     setCommandRangedAttackActor_proxy},
    {"void setCombatFailureTolerance(float failureTolerance)", setCombatFailureTolerance_proxy},
    {"void setCombatInvalidWait(float invalidWait)", setCombatInvalidWait_proxy},
    {"void clearCommand()", clearCommand_proxy},
    {"bool setShadowEnabled(bool bEnabled)", setShadowEnabled_proxy},
    {"void setShadowParameters(float minSize, float maxSize, float intensity, int shadowType)",
     setShadowParameters_proxy},
    {"bool setCustomRimLightEnabled(bool bEnabled)", setCustomRimLightEnabled_proxy},
    {"bool getDynamicGlowEnabled()", getDynamicGlowEnabled_proxy},
    {"int getDynamicGlowStrength()", getDynamicGlowStrength_proxy},
    {"void setDynamicGlowEnabled(bool bDynamic)", setDynamicGlowEnabled_proxy},
    {"void setDynamicGlowStrength(int strength)", setDynamicGlowStrength_proxy},
    {"void enableFading(bool bEnabled)", enableFading_proxy},
    {"void setFadeLevel(float newLevel)", setFadeLevel_proxy},
    {"void setFadeTarget(float newLevel, float seconds)", setFadeTarget_proxy},
    {"void setFadeFromTo(float beginLevel, float endLevel, float seconds)", setFadeFromTo_proxy},
    {"bool setAlphaSortBiasEnabled(bool bEnabled)", setAlphaSortBiasEnabled_proxy},
    {"float setAlphaSortBiasValue(float newValue)", setAlphaSortBiasValue_proxy},
    {"float setAlphaSortRadiusValue(float newRadius)", setAlphaSortRadiusValue_proxy},
};

struct SEnumValue {
    const char* name;
    int value;
};

template <int Count>
void exportEnumeration(const char* name, const SEnumValue (&values)[Count])
{
    // The enumeration has to exist before its values can be added under its name.
    TalvoVirtualMachine::exportEnum(name);
    for (int i = 0; i < Count; ++i) {
        TalvoVirtualMachine::exportEnumValue(name, values[i].name, values[i].value);
    }
}

const SEnumValue kInvSlots[] = {{"HAND_RIGHT", 0}, {"HAND_LEFT", 1}};
// The numbers are what scripts work with, and they need not follow each other: 1 has no name here.
// Renumbering an entry would change what it means to code that compares the plain number.
const SEnumValue kWeaponTypes[] = {{"eWeaponTypeNonGun", 0}, {"eWeaponTypeAK47", 2}};
const SEnumValue kCommandPostures[] = {
    {"eCommandPostureStand", 0}, {"eCommandPostureCrouch", 1}, {"eCommandPostureProne", 2}};

}  // namespace

void CCharacter::initClass(CEntityClassTypeRegistry* registry)
{
    // The class record is registered, and inherits, before initProperties adds the character's own
    // properties to that same record.
    registryEntry.registerAndInherit(registry);
    initProperties();
    // The class comes before its methods, which are exported under its name, and before the walk
    // request, whose event function takes a CCharacter.
    TalvoVirtualMachine::exportClass(kClass, "CCharacterBase", -1);
    exportMethods(kAnimationMethods);
    // Placed between the two tables because the next one names SScriptWalkInfo in its
    // declarations.
    exportWalkInfo();
    exportMethods(kWalkTalkAndHealthMethods);
    exportEnumeration("EInvSlot", kInvSlots);
    exportEnumeration("EWeaponType", kWeaponTypes);
    exportMethods(kRangeMethods);
    TalvoVirtualMachine::forwardDeclareClass("CWayPoint");
    exportEnumeration("ECommandPosture", kCommandPostures);
    exportMethods(kCommandAndLookMethods);
}

void CCharacter::initProperties()
{
    // Each entry gives the kind, the label, the name, the member's place, a flag and the size in
    // bytes. Many sizes are plain numbers, 1 for a bool and 4 for an int or a float, so changing a
    // member's type means changing its kind and size here as well.
    CEntityClassType& type = registryEntry;
    type.add(CEntityProperty::eType_CDFMInstance, "Model", "modelInstance", ENTITY_MEMBER_OFFSET(CCharacter, modelInstance),
             true, sizeof(CDeformableModelInstance));
    type.add(CEntityProperty::eType_String, "Character info file", "charInfoFilename",
             ENTITY_MEMBER_OFFSET(CCharacter, charInfoFilename), true, sizeof(DynamicString));
    // This switch and the level below it are the same fields that the script fade calls write. The
    // fade target and the timing have no property of their own.
    type.add(CEntityProperty::eType_bool, "Enable/Disable fading", "fadeEnabled",
             ENTITY_MEMBER_OFFSET(CCharacter, fadeEnabled), true, 1);
    type.add(CEntityProperty::eType_float, "Current fade level [0..1]", "fadeLevel",
             ENTITY_MEMBER_OFFSET(CCharacter, fadeLevel), true, 4);
    type.add(CEntityProperty::eType_float, "Hit-points", "hitPoints", ENTITY_MEMBER_OFFSET(CCharacter, hitPoints), true,
             4);
    type.add(CEntityProperty::eType_float, "Max hit-points", "maxHitPoints",
             ENTITY_MEMBER_OFFSET(CCharacter, maxHitPoints), true, 4);
    type.add(CEntityProperty::eType_int, "Use CIT for Max HP", "useCitMaxHitPoints",
             ENTITY_MEMBER_OFFSET(CCharacter, useCitMaxHitPoints), true, 4);
    type.add(CEntityProperty::eType_int, "Use CIT for Shadow Control", "useCitShadowControls",
             ENTITY_MEMBER_OFFSET(CCharacter, useCitShadowControls), true, 4);
    type.add(CEntityProperty::eType_bool, "Shadows Enabled", "shadowEnabled",
             ENTITY_MEMBER_OFFSET(CCharacter, shadowEnabled), true, 1);
    type.add(CEntityProperty::eType_float, "Shadow min-size - lower limit of auto-resizing", "shadowMinSize",
             ENTITY_MEMBER_OFFSET(CCharacter, shadowMinSize), true, 4);
    type.add(CEntityProperty::eType_float, "Shadow max-size - upper limit of auto-resizing", "shadowMaxSize",
             ENTITY_MEMBER_OFFSET(CCharacter, shadowMaxSize), true, 4);
    type.add(CEntityProperty::eType_float, "Shadow intensity - 0=full off, 255=very dark", "shadowIntensity",
             ENTITY_MEMBER_OFFSET(CCharacter, shadowIntensity), true, 4);
    // The script's setShadowParameters checks a shadow type but does not store it, so this field
    // is not changed by that call.
    type.add(CEntityProperty::eType_int, "Shadow Type", "shadowType", ENTITY_MEMBER_OFFSET(CCharacter, shadowType), true,
             4);
    type.add(CEntityProperty::eType_bool, "Use CIT for Alpha sort control", "useCITAlphaBiasControl",
             ENTITY_MEMBER_OFFSET(CCharacter, useCITAlphaBiasControl), true, 1);
    type.add(CEntityProperty::eType_bool, "Custom Rim Light Enabled", "bCustomRimLightEnabled",
             ENTITY_MEMBER_OFFSET(CCharacter, bCustomRimLightEnabled), true, 1);
    type.add(CEntityProperty::eType_float, "Uniform Scaling (0 < modelScale <= 10)", "modelScale",
             ENTITY_MEMBER_OFFSET(CCharacter, modelScale), true, 4);
    // CCharacter::setAnimation uses this value when a request names no tween time. At -1 it steps
    // aside and the request goes to the model unchanged.
    type.add(CEntityProperty::eType_float, "Entry Tween Time (in seconds, -1 == use default)", "entryTweenTime",
             ENTITY_MEMBER_OFFSET(CCharacter, entryTweenTime), true, 4);
    type.add(CEntityProperty::eType_bool, "Editor Only Render", "editorOnlyRender",
             ENTITY_MEMBER_OFFSET(CCharacter, editorOnlyRender), true, 1);
    type.add(CEntityProperty::eType_bool, "Use CIT alue for Editor Only Render", "useCitForEditorOnlyRenderControl",
             ENTITY_MEMBER_OFFSET(CCharacter, useCitForEditorOnlyRenderControl), true, 1);
    type.add(CEntityProperty::eType_bool, "Use CIT for controls", "glowIsCITControlled",
             ENTITY_MEMBER_OFFSET(CCharacter, glowIsCITControlled), true, 1);
    type.add(CEntityProperty::eType_bool, "Dynamic", "glowIsDynamic", ENTITY_MEMBER_OFFSET(CCharacter, glowIsDynamic),
             true, 1);
    type.add(CEntityProperty::eType_int, "Strength", "glowStrength", ENTITY_MEMBER_OFFSET(CCharacter, glowStrength),
             true, 4);
    // An int rather than a bool, hence four bytes; the script setter stores 1 or 0 in it.
    type.add(CEntityProperty::eType_int, "Is invulnerable ?", "invulnerableFlag",
             ENTITY_MEMBER_OFFSET(CCharacter, invulnerableFlag), true, 4);
    // The 20 is the size of the event command object and is repeated for the dialog event below;
    // if that type grows, both entries must follow.
    type.add(CEntityProperty::eType_CEventCommand, "On Death Event", "deathEvent",
             ENTITY_MEMBER_OFFSET(CCharacter, deathEvent), true, 20);
    type.add(CEntityProperty::eType_CEventCommand, "Request Dialog event", "requestDialogEvent",
             ENTITY_MEMBER_OFFSET(CCharacter, requestDialogEvent), true, 20);
    type.add(CEntityProperty::eType_int, "Spawn Type", "spawnType", ENTITY_MEMBER_OFFSET(CCharacter, spawnType), true, 4);
    // The new property is kept in a variable because it needs two more settings that add does not
    // take.
    CEntityProperty* const netData =
        type.add(CEntityProperty::eType_rawBytes, "Model net data", "modelNetData",
                 ENTITY_MEMBER_OFFSET(CCharacter, modelNetData), true, sizeof(SCharacterModelNetData));
    // Ties the raw bytes to a second member, modelNetDataHistory, which the network side uses
    // along with them.
    netData->addNetworkData(ENTITY_MEMBER_OFFSET(CCharacter, modelNetDataHistory));
    // The value is a block of raw bytes, so it is marked as having no text form.
    netData->setFlag(CEntityProperty::eFlagNoText, true);
}

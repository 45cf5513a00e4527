// The character's eyes and voice: choosing what to look at among the characters around it, the
// smoothed look angles and weight the head turn uses, the two sight tests, the points others aim and
// focus at, and lines of dialogue that keep the character processed while they play.
#include "anim/character.h"

#include "anim/character_query.h"
#include "collision/collision_info.h"
#include "foundation/math/math_utils.h"
#include "foundation/math/xform.h"
#include "game/game_base.h"
#include "platform/sound/dialog_database.h"
#include "render/level_set_hooks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Picking: characters within 70 ft whose eyes lie inside 70 degrees either side and 55 up or down.
constexpr float kCandidateRangeSq = 4900.0f;
// 70 degrees in radians.
constexpr float kCandidateHeading = 1.2217305f;
// 55 degrees in radians.
constexpr float kCandidatePitch = 0.9599311f;
constexpr float kScoreScale = 10.0f;
constexpr float kScoreDistance = 20.0f;
// The current target wins a near tie, so the head does not flick between two people.
constexpr float kCurrentTargetBonus = 1.1f;
// The shortest wait between two picks; a random share is added to it.
constexpr float kRepickSeconds = 1.0f;
// 45 degrees, narrower than the picking cone, so a target can be followed without the head turning
// all the way.
constexpr float kLookHeadingClamp = 0.7853982f;
// 30 degrees.
constexpr float kLookPitchClamp = 0.5235988f;
// The share of the remaining angle that is closed on each call.
constexpr float kAngleSmoothing = 0.05f;
// Time for the weight to go from 0 to 1, or back when there is nothing to look at.
constexpr float kWeightSeconds = 0.5f;
constexpr float kWeightOffSeconds = 0.2f;
// Where the eyes are on a character without a head.
constexpr float kEyeHeight = 5.5f;
// Sight stops short of the point, so the surface the point lies on does not hide it.
constexpr float kSightShortOf = 0.6f;
// Squared, so one foot.
constexpr float kTouchingDistanceSq = 1.0f;
constexpr float kFocusAboveHead = 2.0f;
constexpr float kAimAboveCentre = 1.0f;
constexpr float kQuietProcessRadius = 250.0f;
// Larger than any level, so distance does not stop the processing of a speaker.
constexpr float kTalkingProcessRadius = 1e30f;

// The ray is blocked by the level; the issuer and the other actor are let through.
bool rayIsBlocked(const CVector& from, const CVector& to, const CActor* issuer, const CActor* other)
{
    SCharacterQuery ray;
    CCollisionInfo& query = ray.query;
    query.ignoreActor(issuer);
    if (other != nullptr) {
        query.ignoreActor(other);
    }
    query.purpose = kCharacterPurposeLineOfSight;
    query.stopAtFirstHit = true;
    query.issuer = const_cast<CActor*>(issuer);
    query.setupRay(from, to);
    return characterLevelQuery(query);
}

// The box is kept in the actor's own frame, so its centre is turned and moved into the world.
CVector worldBoxCentre(const CActor* actor)
{
    return actor->pos + actor->dirMat.transform(actor->lBoundingBox.center());
}

// Heading and pitch are tested separately, and the limits themselves count as inside.
bool insideCone(const CEulerAngles& angles)
{
    return fabsf(angles.heading) <= kCandidateHeading && fabsf(angles.pitch) <= kCandidatePitch;
}

}  // namespace

// Only ever compared with the argument, so an address no object has serves.
const CVector* const CCharacter::kLookSwitchedOff = reinterpret_cast<const CVector*>(static_cast<uintptr_t>(0xFFFFFFFFu));

CVector CCharacter::getEyeWPos()
{
    // Without a head bone the eyes sit at a fixed height along the actor's own up axis.
    if (lookAtHeadBone < 0) {
        return pos + dirMat.transform(CVector(0.0f, kEyeHeight, 0.0f));
    }
    return pos + dirMat.transform(modelInstance.getBoneOrgInOwnerSpace(lookAtHeadBone));
}

// ---------------------------------------------------------------------------------------------
// Look targets

void CCharacter::findSomethingToLookAt(float dt, const CVector* point, CActor* actor)
{
    float w = lookAtWeight;
    float h = lookAtHeading;
    float p = lookAtPitch;
    // The marker is only compared as a pointer and must be caught here, before the point is read
    // further down.
    if (point == kLookSwitchedOff || getDeadState() != 0 || lookAtHeadBone < 0) {
        // A spent timer makes the next call with looking switched on pick at once.
        lookAtRepickTimer = 0.0f;
        lookAtActor = nullptr;
        w -= dt / kWeightOffSeconds;
        // The angles hold while the weight fades and are cleared only when it runs out. A weight
        // of 0.1 with a step of 0.05 s falls by 0.25, so all three become zero.
        if (w < 0.0f) {
            w = h = p = 0.0f;
        }
        lookAtWeight = w;
        lookAtHeading = h;
        lookAtPitch = p;
        return;
    }

    const int parent = modelInstance.getBoneParent(lookAtHeadBone);
    CXForm actorToWorld;
    actorToWorld.setupLocalToParent(pos, orient);
    // The neck stands where the model is drawn, scaled about the actor's origin; its frame keeps world
    // units, in which the candidates' range is measured.
    const int neck = parent >= 0 ? parent : lookAtHeadBone;
    CXForm neckToActor = modelInstance.getOneMatrix(neck);
    neckToActor.setTranslation(modelInstance.getBoneOrgInOwnerSpace(neck));
    // Points are multiplied from the left, so the product goes neck to actor, then actor to world;
    // its inverse brings world points into the neck's frame.
    const CXForm worldToHead = inverse(neckToActor * actorToWorld);

    CActor* target = nullptr;
    bool lookAtPoint = false;
    // In order of priority: the set target, the caller's point, the caller's actor, the earlier
    // pick while its timer runs, and last a new pick. The first two clear the timer, so a fresh
    // pick follows as soon as they end.
    if (lookAtTarget.ptr() != nullptr) {
        target = lookAtTarget.ptr();
        lookAtRepickTimer = 0.0f;
    } else if (point != nullptr) {
        lookAtPoint = true;
        lookAtRepickTimer = 0.0f;
    } else if (actor != nullptr) {
        target = actor;
    } else if (lookAtRepickTimer > 0.0f) {
        lookAtRepickTimer -= dt;
        // This may be null after a pick that found nobody or a target that left the cone; then
        // nothing is looked at until the timer runs out.
        target = lookAtActor.ptr();
    } else {
        target = pickSomethingToLookAt(worldToHead);
        lookAtRepickTimer = kRepickSeconds + randomUnit();
    }
    lookAtActor = target;

    CEulerAngles look(0.0f, 0.0f, 0.0f);
    if (target != nullptr) {
        CVector lookPoint;
        const CCharacter* const person = fromActor(target);
        if (person == nullptr) {
            lookPoint = target->getLookAtPoint();
        } else if (person->modelInstance.getModelPtr() != nullptr) {
            lookPoint = const_cast<CCharacter*>(person)->getEyeWPos();
        } else {
            // With no model there are no bones to ask for the eyes.
            lookPoint = worldBoxCentre(person);
        }
        look = delta2Orient(lookPoint * worldToHead);
        // Only the current look is dropped; a target set in lookAtTarget is tried again on the
        // next call. A bare point skips this test and is merely clamped below.
        if (!insideCone(look)) {
            lookAtActor = nullptr;
            target = nullptr;
        }
    } else if (lookAtPoint) {
        look = delta2Orient(*point * worldToHead);
    }

    if (target == nullptr && !lookAtPoint) {
        w -= dt / kWeightSeconds;
        if (w < 0.0f) {
            w = h = p = 0.0f;
        }
    } else {
        // A target 60 degrees to the side is inside the cone, but the head turns only 45 towards
        // it.
        const float lookHeading = std::clamp(look.heading, -kLookHeadingClamp, kLookHeadingClamp);
        const float lookPitch = std::clamp(look.pitch, -kLookPitchClamp, kLookPitchClamp);
        w = std::min(w + dt / kWeightSeconds, 1.0f);
        // wrapPi makes the turn go the short way round. From 0 towards 0.6 the heading becomes
        // 0.03, then 0.0585, slowing as it nears.
        h += kAngleSmoothing * wrapPi(lookHeading - h);
        p += kAngleSmoothing * wrapPi(lookPitch - p);
    }
    lookAtWeight = w;
    lookAtHeading = h;
    lookAtPitch = p;
}

// Scores the living characters that pass the range, cone and sight tests and returns the best, or
// null. The ray, the costliest test, comes last so that few candidates reach it.
CActor* CCharacter::pickSomethingToLookAt(const CXForm& worldToHead)
{
    if (gGameBase == nullptr) {
        return nullptr;
    }
    const CVector eye = getEyeWPos();
    CActor* best = nullptr;
    float bestScore = -1.0f;
    const int count = std::min(gGameBase->characterSetCount, kMaxListedCharacters);
    for (int i = 0; i < count; ++i) {
        CActor* const entry = gGameBase->characterSet[i];
        // The first empty slot ends the list.
        if (entry == nullptr) {
            break;
        }
        CCharacter* const candidate = fromActor(entry);
        if (candidate == nullptr || candidate == this || candidate->getDeadState() != 0) {
            continue;
        }
        // A rough test between origins that spares far characters the bone work; the next one
        // measures from the neck to their eyes.
        if ((candidate->pos - pos).lengthSq() > kCandidateRangeSq) {
            continue;
        }
        const CVector theirEye = candidate->getEyeWPos();
        const CVector c = theirEye * worldToHead;
        if (c.z < 0.0f || c.lengthSq() > kCandidateRangeSq) {
            continue;
        }
        if (!insideCone(delta2Orient(c))) {
            continue;
        }
        if (rayIsBlocked(eye, theirEye, this, candidate)) {
            continue;
        }
        // Falls with distance: 10 at 0 ft, 5 at 20 ft. A current target at 23 ft scores 4.65,
        // raised to 5.12, and holds against a newcomer at 20 ft; at 25 ft it gets 4.89 and loses.
        float score = kScoreScale * kScoreDistance / (kScoreDistance + c.length());
        if (candidate == lookAtActor.ptr()) {
            score *= kCurrentTargetBonus;
        }
        // A later candidate wins a tie.
        if (score < bestScore) {
            continue;
        }
        best = candidate;
        bestScore = score;
    }
    return best;
}

// ---------------------------------------------------------------------------------------------
// Sight

bool CCharacter::canSeePoint(const CVector& point)
{
    const CVector eye = getEyeWPos();
    CVector d = point - eye;
    const float length = d.length();
    // A point exactly at the eye has no direction, and dividing by its length must be avoided.
    d = length > 0.0f ? d * (1.0f / length) : CVector(0.0f, 0.0f, 0.0f);
    return !rayIsBlocked(eye, point - d * kSightShortOf, this, nullptr);
}

bool CCharacter::canSeeActor(CActor* actor, float fovDegrees)
{
    if (actor == nullptr) {
        return false;
    }
    // One pair of rooms that may see each other is enough; an actor in no room is not seen.
    bool roomsSee = false;
    for (int i = 0; i < roomCount && !roomsSee; ++i) {
        for (int j = 0; j < actor->roomCount && !roomsSee; ++j) {
            roomsSee = gLevelSetHooks.canPossiblySeeRoomFromOtherRoom(rooms[i], actor->rooms[j]);
        }
    }
    if (!roomsSee) {
        return false;
    }
    if (fovDegrees < 360.0f) {
        CVector ahead = dirMat.transformTransposed(actor->pos - pos);
        // Height is dropped, so only the heading counts against the field of view.
        ahead.y = 0.0f;
        // The angle is allowed to either side, so 90 covers 180 degrees in all.
        if (fabsf(delta2Orient(ahead).heading) > fovDegrees * kPi / 180.0f) {
            return false;
        }
    }
    const CVector eye = getEyeWPos();
    CVector targetPoint;
    if (pos.y < actor->pos.y) {
        targetPoint = actor->getWTargetPos();
    } else {
        // For an actor level with this one or lower, the ray goes to the point of its box nearest
        // the eye, found by clamping in the actor's own frame. With a box from -1 to 1 in x, an
        // eye at x = 3 gives 1.
        const CVector local = actor->dirMat.transformTransposed(eye - actor->pos);
        const CBoundingBox3D& box = actor->lBoundingBox;
        const CVector nearest(std::clamp(local.x, box.min.x, box.max.x), std::clamp(local.y, box.min.y, box.max.y),
                              std::clamp(local.z, box.min.z, box.max.z));
        targetPoint = actor->pos + actor->dirMat.transform(nearest);
    }
    // An eye inside the box is its own nearest point, at distance 0, and needs no ray.
    if ((eye - targetPoint).lengthSq() < kTouchingDistanceSq) {
        return true;
    }
    return !rayIsBlocked(eye, targetPoint, this, actor);
}

CVector CCharacter::getFocusPoint()
{
    if (getDeadState() != 0) {
        return CCharacterBase::getFocusPoint();
    }
    return CVector(pos.x, pos.y + capsuleHeight + kFocusAboveHead, pos.z);
}

int CCharacter::getAimPointList(CVector* points)
{
    if (getDeadState() != 0) {
        return 0;
    }
    // Stays in the actor's own frame, unlike worldBoxCentre. The caller's array needs room for one
    // point.
    points[0] = lBoundingBox.center() + CVector(0.0f, kAimAboveCentre, 0.0f);
    return 1;
}

bool CCharacter::isAIObstacle(CActor* /*asker*/)
{
    return getDeadState() == 0 && !aiObstacleByte;
}

void CCharacter::setActorToControl(CActor* actor)
{
    // Null is let through and clears the control; an actor that refuses control leaves the old one
    // in place.
    if (actor != nullptr && !actor->isControllable()) {
        return;
    }
    actorToControl = actor;
}

// ---------------------------------------------------------------------------------------------
// Voice

float CCharacter::startTalking(HSound sound)
{
    return talk(sound, sound.getName());
}

float CCharacter::startTalking(const CDialogDatabaseEntry& line)
{
    return talk(line.sound, line.tag);
}

// Cuts off any line still playing, starts the new one and returns its length in seconds, or 0 when
// dead or disabled. The length is looked up by name, separately from the sound that is started.
float CCharacter::talk(const HSound& sound, const char* name)
{
    if (getDeadState() != 0 || !isEnabled()) {
        return 0.0f;
    }
    if (voiceInstance.isActive()) {
        voiceInstance.stop(false);
    }
    talkTimeLeft = 0.0f;
    processRadius = kQuietProcessRadius;
    voiceInstance = sound.start(&pos, this, nullptr, 0, 0.0f, false);
    talkTimeLeft = HSound::getLengthInSeconds(name);
    // A line without a known length keeps the quiet radius, and processVoice does not time it.
    if (talkTimeLeft > 0.0f) {
        processRadius = kTalkingProcessRadius;
    }
    return talkTimeLeft;
}

void CCharacter::processVoice(float dt)
{
    // The countdown waits until the sound reports some playback time, so a delayed start does not
    // shorten the line.
    if (talkTimeLeft <= 0.0f || voiceInstance.getPlaybackTime() == 0.0f) {
        return;
    }
    talkTimeLeft -= dt;
    if (talkTimeLeft > 0.0f) {
        return;
    }
    if (voiceInstance.isActive()) {
        voiceInstance.stop(false);
    }
    talkTimeLeft = 0.0f;
    processRadius = kQuietProcessRadius;
}

CVector CCharacter::getVoicePosition()
{
    if (voiceBone < 0) {
        return pos;
    }
    return pos + dirMat.transform(modelInstance.getBoneOrgInOwnerSpace(voiceBone));
}

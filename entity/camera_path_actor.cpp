/*
 * Flies cameras and other actors along a spline whose keys also hold a focal length. Key text is
 * read, range-checked and written here; setupPath then caches each key's logarithm, which bEval
 * needs for blending, so it must run before evaluation. Followers are kept twice, as the base's
 * attach list and as the followers array, paired by position, so attachActor and detachNotify must
 * change both in the same order. process places each moving follower, advances its time, then
 * calls the script events and, on a path that does not loop, detaches those that have finished.
 */
#include "entity/camera_path_actor.h"

#include "foundation/core/address.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"
#include "foundation/text/text_reader.h"
#include "foundation/text/text_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

int CCameraPathActor::fileVersion = 9;
CEntityClassType CCameraPathActor::registryEntry("CCameraPathActor", &CCameraPathActor::CreateFunc,
                                                 &CCameraPathActor::fileVersion, 9, &CSplinePath::registryEntry,
                                                 sizeof(CCameraPathActor));

namespace {

constexpr int kPathProcessPriority = 40;
// Fills the slot that falls free when a follower leaves. No actor receives it, because the next
// attach overwrites that slot.
constexpr int kFreedRecordPriority = 100;
// Two 32-bit addresses, the path and the follower, as callReachedEvent lays them out.
constexpr int kReachedEventFrameSize = 8;

// Set when it names a function or was bound to one natively.
bool isSet(const CEventCommand& event)
{
    return event.getName()[0] != '\0' || event.getKind() == CEventBase::eKind_Native;
}

}  // namespace

// The base is given the size of the larger key, which is what makes the casts from SSplineKey to
// CameraPathSKey in this class valid.
CCameraPathActor::CCameraPathActor()
    : CSplinePath(sizeof(CameraPathSKey)),
      followerCount(0),
      onReachedStart("void <actor>_onFollowerReachedStart(@CCameraPathActor thisPtr, @CActor followerPtr)",
                     kReachedEventFrameSize),
      onReachedEnd("void <actor>_onFollowerReachedEnd(@CCameraPathActor thisPtr, @CActor followerPtr)",
                   kReachedEventFrameSize)
{
    memset(followers, 0, sizeof followers);
    processPriority = kPathProcessPriority;
}

CCameraPathActor::~CCameraPathActor()
{
    // Followers leave while this is still a camera path, so each gets its own priority back.
    while (firstAttachedActor != nullptr) {
        // Each call has to unlink the first actor, or the loop would not end. Virtual calls made
        // from this destructor still reach this class's detachNotify; from the base destructor
        // they would not.
        firstAttachedActor->detachMe();
    }
}

CEntity* CCameraPathActor::CreateFunc()
{
    return new (std::nothrow) CCameraPathActor;
}

void CCameraPathActor::initClass(CEntityClassTypeRegistry* registry)
{
    registryEntry.registerAndInherit(registry);
    registryEntry.add(CEntityProperty::eType_CEventCommand, "OnReachedStart", "onReachedStart",
                      ENTITY_MEMBER_OFFSET(CCameraPathActor, onReachedStart), true, sizeof(CEventCommand));
    registryEntry.add(CEntityProperty::eType_CEventCommand, "OnReachedEnd", "onReachedEnd",
                      ENTITY_MEMBER_OFFSET(CCameraPathActor, onReachedEnd), true, sizeof(CEventCommand));
    initClass_IMPL();
}

int CCameraPathActor::getDefaultProcessPriority() const
{
    return kPathProcessPriority;
}

bool CCameraPathActor::shouldRender() const
{
    return false;
}

// ---------------------------------------------------------------------------------------------
// Keys and evaluation

void CCameraPathActor::initKey(SSplineKey* key) const
{
    CSplinePath::initKey(key);
    CameraPathSKey* const cameraKey = static_cast<CameraPathSKey*>(key);
    cameraKey->focalLength = kDefaultFocalLength;
    // Holds no usable logarithm until setupPath fills it from focalLength.
    cameraKey->logFocalLength = 0.0f;
}

void CCameraPathActor::setupPath()
{
    // A focal length changed after this point affects blending only once setupPath runs again,
    // since bEval mixes the cached logarithms and not the focal lengths themselves.
    CSplinePath::setupPath();
    for (int i = 0; i < keyCount; ++i) {
        CameraPathSKey* const key = static_cast<CameraPathSKey*>(keyAt(i));
        key->logFocalLength = logf(key->focalLength);
    }
}

bool CCameraPathActor::readKeyProperty(int keyIndex, const char* tag, CReader& reader, String& error)
{
    if (__kvo_stricmp(tag, "focalLength") != 0) {
        return CSplinePath::readKeyProperty(keyIndex, tag, reader, error);
    }
    CameraPathSKey* const key = static_cast<CameraPathSKey*>(getKey(keyIndex));
    if (key == nullptr) {
        error.printf("Invalid key %d", keyIndex);
        return false;
    }
    float focalLength = 0.0f;
    // The value goes through a local, so a failed read or a refused focal length leaves the key as
    // it was.
    if (!reader.read_float(tag, &focalLength, error) || !keyFloatAllowed(tag, focalLength, error)) {
        return false;
    }
    key->focalLength = focalLength;
    return true;
}

// Judges focalLength alone and accepts every other tag. NaN fails both comparisons and so is
// refused along with values such as 0.5; the bounds 1 and 1e9 themselves pass.
bool CCameraPathActor::keyFloatAllowed(const char* tag, float value, String& error) const
{
    // Outside the range the view draws the level shows black, or nearly: infinity (which "inf" and a number
    // past the float's range both read as) and 0 among them.
    if (__kvo_stricmp(tag, "focalLength") != 0 || (value >= kMinFocalLength && value <= kMaxFocalLength)) {
        return true;
    }
    // The shortest digits that read back as the value: 1000000128 is not the top's 1e+09.
    char number[32];
    *std::to_chars(number, number + sizeof number - 1, value).ptr = '\0';
    error.printf("focalLength %s is outside %g..%g, the focal lengths (in millimetres, 28 the usual lens) the view "
                 "draws: below %g it shows all but the frame's middle black, above %g nothing",
                 number, static_cast<double>(kMinFocalLength), static_cast<double>(kMaxFocalLength),
                 static_cast<double>(kMinFocalLength), static_cast<double>(kMaxFocalLength));
    return false;
}

int CCameraPathActor::keyPropertyType(const char* tag) const
{
    return __kvo_stricmp(tag, "focalLength") == 0 ? CEntityProperty::eType_float : CSplinePath::keyPropertyType(tag);
}

bool CCameraPathActor::writeKey(int keyIndex, CWriter& writer, String& error)
{
    // The base writes its part first, and its failure ends the call before the key is looked up
    // here.
    if (!CSplinePath::writeKey(keyIndex, writer, error)) {
        return false;
    }
    const CameraPathSKey* const key = static_cast<const CameraPathSKey*>(getKey(keyIndex));
    return writer.write_float("focalLength", &key->focalLength, error);
}

void CCameraPathActor::bEval(float t, CameraPathSKey* out) const
{
    if (out == nullptr) {
        return;
    }
    // The caller's key may still hold a name from an earlier evaluation, so it is released before
    // the key is reset. The key must therefore be a constructed one, not raw memory.
    releaseKeyName(out);
    initKey(out);
    SEvalResult result;
    memset(&result, 0, sizeof result);
    CSplinePath::bEval(t, out, &result);
    const CameraPathSKey* const a = static_cast<const CameraPathSKey*>(result.keyA);
    const CameraPathSKey* const b = static_cast<const CameraPathSKey*>(result.keyB);
    // Without two keys to blend, the output keeps the default focal length set by initKey.
    if (a == nullptr || b == nullptr) {
        return;
    }
    // On a single key the stored focal length is copied, which avoids the rounding of a trip
    // through log and exp.
    if (a == b) {
        out->focalLength = a->focalLength;
        return;
    }
    // Blending logarithms gives equal zoom ratios over equal steps: halfway between 28 and 112 the
    // result is 56, the geometric mean, where a linear blend would give 70.
    out->focalLength = expf(a->logFocalLength * result.oneMinusFraction + b->logFocalLength * result.fraction);
}

void CCameraPathActor::wEval(float t, CameraPathSKey* out) const
{
    bEval(t, out);
    if (out != nullptr) {
        keyB2W(out);
    }
}

void CCameraPathActor::evalCamera(float t, CVector* position, CEulerAngles* angles, float* focalLength) const
{
    CameraPathSKey key;
    wEval(t, &key);
    if (position != nullptr) {
        *position = key.Position;
    }
    if (angles != nullptr) {
        *angles = key.Orient;
    }
    if (focalLength != nullptr) {
        *focalLength = key.focalLength;
    }
}

// ---------------------------------------------------------------------------------------------
// Set-up and followers

bool CCameraPathActor::setup(String& error, CStrList& warnings)
{
    if (!CSplinePath::setup(error, warnings)) {
        return false;
    }
    // Cleared after the base setup, so the path ends up undrawn, without collision and idle
    // whatever the base set. attachActor turns processing on again.
    flags &= ~(kActorFlagDrawn | kActorFlagCollidable | kActorFlagWantsProcessing);
    // This drops the records of actors attached earlier, so followers have to be attached after
    // setup.
    memset(followers, 0, sizeof followers);
    followerCount = 0;
    return onReachedStart.setup(error) && onReachedEnd.setup(error);
}

void CCameraPathActor::attachActor(CActor* child)
{
    // Tested before the base attaches anything, so a refused actor stays where it was. At 32
    // followers even re-attaching a present one is refused.
    if (child == nullptr || followerCount >= kMaxFollowers) {
        return;
    }
    CActorBase::attachActor(child);
    // Re-attaching a follower detached it first, so the count may have dropped meanwhile.
    for (int i = followerCount; i > 0; --i) {
        followers[i] = followers[i - 1];
    }
    // The new record goes in slot 0 because the base links a new child at the head of its list:
    // with A and B attached, adding C gives C, A, B in both. The actor's priority must be saved
    // here before the next line replaces it.
    followers[0] = SFollower{0.0f, 1.0f, child->processPriority};
    child->processPriority = kFollowingProcessPriority;
    ++followerCount;
    flags |= kActorFlagWantsProcessing;
}

void CCameraPathActor::detachNotify(CActor* child)
{
    CActorBase::detachNotify(child);
    // The attach list still holds the leaving actor: records follow the list order.
    SFollower kept[kMaxFollowers];
    int keptCount = 0;
    int index = 0;
    // Copies every record but the leaving actor's, closing the gap: when B leaves A, B, C, the
    // records become A, C and the count drops from 3 to 2. The leaving actor gets back the
    // priority it had before attaching.
    for (CActor* walk = firstAttachedActor; walk != nullptr && index < followerCount; walk = walk->nextAttachedActor) {
        if (walk == child) {
            child->processPriority = followers[index].savedProcessPriority;
        } else {
            kept[keptCount++] = followers[index];
        }
        ++index;
    }
    for (int i = 0; i < keptCount; ++i) {
        followers[i] = kept[i];
    }
    if (keptCount < kMaxFollowers) {
        followers[keptCount] = SFollower{0.0f, 0.0f, kFreedRecordPriority};
    }
    followerCount = keptCount;
    if (followerCount <= 0) {
        flags &= ~kActorFlagWantsProcessing;
    }
}

void CCameraPathActor::placeFollower(CActor* actor, float time)
{
    CameraPathSKey key;
    wEval(time, &key);
    actor->setPosEulerAngles(&key.Position, &key.Orient);
}

// Puts followers where their times say without advancing them. Paused followers are placed too,
// which process does not do.
void CCameraPathActor::positionAttachedActors()
{
    int index = 0;
    for (CActor* walk = firstAttachedActor; walk != nullptr && index < followerCount; ++index) {
        CActor* const next = walk->nextAttachedActor;
        placeFollower(walk, followers[index].time);
        walk = next;
    }
}

void CCameraPathActor::callReachedEvent(const CEventCommand& event, CActor* const* actors, int count)
{
    if (!isSet(event)) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        // The order matches the parameters declared in the constructor: the path first, then the
        // follower.
        u32 frame[2] = {toAddress32(this), toAddress32(actors[i])};
        event.call(frame, sizeof frame, nullptr);
    }
}

void CCameraPathActor::process(float dt)
{
    if (firstAttachedActor == nullptr || followerCount <= 0) {
        flags &= ~kActorFlagWantsProcessing;
        return;
    }
    const float total = getTotalTime();
    CActor* reachedStart[kMaxFollowers];
    CActor* reachedEnd[kMaxFollowers];
    int startCount = 0;
    int endCount = 0;
    int index = 0;
    // walk moves on at the top of the body and index in the loop header, so a continue keeps actor
    // and record paired.
    for (CActor* walk = firstAttachedActor; walk != nullptr && index < followerCount; ++index) {
        CActor* const actor = walk;
        walk = walk->nextAttachedActor;
        SFollower& follower = followers[index];
        // A paused follower is neither placed nor advanced and raises no event; a negative speed
        // counts as paused.
        if (follower.speed <= 0.0f) {
            continue;
        }
        // Placed at the time before this step's advance, so a new follower spends its first step
        // exactly at the start. With dt 0.1 and speed 2 it is placed at 0, and at 0.2 in the next
        // step.
        placeFollower(actor, follower.time);
        float oldTime = follower.time;
        float newTime = follower.time + dt * follower.speed;
        follower.time = newTime;
        if (loopType == 0) {
            // In effect a test for time 0, so the start event comes on the step that leaves the
            // start, and again after moveFollowerToStart.
            if (oldTime > -1.0e-30f && oldTime < 1.0e-30f) {
                reachedStart[startCount++] = actor;
            }
            if (newTime >= total && oldTime < total) {
                reachedEnd[endCount++] = actor;
            }
        } else if (total <= 0.0f) {
            // A path without length has no end to wrap at or bounce from.
            continue;
        } else if (loopType == 1) {
            // Both times are wrapped only in local copies, and a wrapped time that went backwards
            // means the end was crossed. With a total of 10, going from 19.5 to 20.5 compares 9.5
            // with 0.5 and reports both start and end.
            if (oldTime > total) {
                oldTime -= total * floorf(oldTime / total);
            }
            if (newTime > total) {
                newTime -= total * floorf(newTime / total);
            }
            if (newTime < oldTime) {
                reachedStart[startCount++] = actor;
                reachedEnd[endCount++] = actor;
            }
        } else if (loopType == 2 && newTime > total) {
            const float m = floorf(newTime / total);
            if (fmodf(m, 2.0f) != 0.0f) {
                reachedEnd[endCount++] = actor;
            } else {
                reachedStart[startCount++] = actor;
            }
        }
    }
    // Scripts run only after the walk is over, so one that attaches or detaches followers cannot
    // upset the pairing above.
    callReachedEvent(onReachedStart, reachedStart, startCount);
    callReachedEvent(onReachedEnd, reachedEnd, endCount);

    if (loopType == 0) {
        int record = 0;
        for (CActor* walk = firstAttachedActor; walk != nullptr && record < followerCount;) {
            CActor* const next = walk->nextAttachedActor;
            // Times are read again after the events, so a follower whose script moved it back to
            // the start stays attached. When one is detached, detachNotify closes the gap and the
            // same record index then belongs to the next actor, which is why record advances only
            // in the other branch.
            if (followers[record].time >= total) {
                walk->detachMe();
            } else {
                ++record;
            }
            walk = next;
        }
    }
    if (followerCount <= 0) {
        flags &= ~kActorFlagWantsProcessing;
    }
}

// ---------------------------------------------------------------------------------------------
// Follower operations

CCameraPathActor::SFollower* CCameraPathActor::findFollower(const CActor* actor)
{
    return const_cast<SFollower*>(static_cast<const CCameraPathActor*>(this)->findFollower(actor));
}

// Finds the actor's position in the attach list and returns the record at that position. Attaching
// or detaching shifts records, so the pointer must not be kept across either.
const CCameraPathActor::SFollower* CCameraPathActor::findFollower(const CActor* actor) const
{
    if (actor == nullptr) {
        return nullptr;
    }
    int index = 0;
    for (const CActor* walk = firstAttachedActor; walk != nullptr && index < followerCount;
         walk = walk->nextAttachedActor) {
        if (walk == actor) {
            return &followers[index];
        }
        ++index;
    }
    return nullptr;
}

bool CCameraPathActor::hasFollower(CActor* actor) const
{
    for (const CActor* walk = firstAttachedActor; walk != nullptr; walk = walk->nextAttachedActor) {
        if (walk == actor) {
            return actor != nullptr;
        }
    }
    return false;
}

void CCameraPathActor::addFollower(CActor* actor)
{
    // A present follower is left alone, since attaching it again would restart it at time 0 and
    // speed 1.
    if (actor != nullptr && !hasFollower(actor)) {
        attachActor(actor);
    }
}

void CCameraPathActor::removeFollower(CActor* actor)
{
    // The check keeps an actor attached to something else from being detached from it.
    if (followerCount > 0 && hasFollower(actor)) {
        actor->detachMe();
    }
}

void CCameraPathActor::pauseFollower(CActor* actor)
{
    setFollowerSpeed(actor, 0.0f);
}

void CCameraPathActor::resumeFollower(CActor* actor)
{
    // The speed from before the pause is not kept: a follower that ran at 2.5 resumes at 1.
    setFollowerSpeed(actor, 1.0f);
}

bool CCameraPathActor::isFollowerPaused(CActor* actor) const
{
    const SFollower* const follower = findFollower(actor);
    // An actor that is not a follower also reads as paused.
    return follower == nullptr || follower->speed <= 0.0f;
}

void CCameraPathActor::setFollowerTime(CActor* actor, float time)
{
    SFollower* const follower = findFollower(actor);
    if (follower == nullptr) {
        return;
    }
    const float total = getTotalTime();
    // Clamped to the path: with a total of 12, 15 becomes 12 and -3 becomes 0. The actor itself
    // moves only when it is next placed.
    follower->time = time < 0.0f ? 0.0f : (time > total ? total : time);
}

float CCameraPathActor::getFollowerTime(CActor* actor) const
{
    const SFollower* const follower = findFollower(actor);
    // -1 marks an actor that is not a follower. On a looping path the time may exceed the total,
    // as it is not wrapped.
    return follower != nullptr ? follower->time : -1.0f;
}

void CCameraPathActor::setFollowerSpeed(CActor* actor, float speed)
{
    SFollower* const follower = findFollower(actor);
    if (follower != nullptr) {
        follower->speed = speed;
    }
}

float CCameraPathActor::getFollowerSpeed(CActor* actor) const
{
    const SFollower* const follower = findFollower(actor);
    return follower != nullptr ? follower->speed : -1.0f;
}

void CCameraPathActor::moveFollowerToStart(CActor* actor)
{
    SFollower* const follower = findFollower(actor);
    if (follower != nullptr) {
        follower->time = 0.0f;
    }
}

void CCameraPathActor::moveFollowerToEnd(CActor* actor)
{
    SFollower* const follower = findFollower(actor);
    if (follower != nullptr) {
        // On a path that does not loop, the next process detaches the follower without an end
        // event, because its time did not cross the total during a step.
        follower->time = getTotalTime();
    }
}

void CCameraPathActor::moveFollowerToKey(CActor* actor, float key)
{
    SFollower* const follower = findFollower(actor);
    if (follower != nullptr) {
        follower->time = getTimeForKey(key);
    }
}

void CCameraPathActor::moveFollowerToPrevKey(CActor* actor)
{
    SFollower* const follower = findFollower(actor);
    if (follower == nullptr) {
        return;
    }
    // Rounds down, then steps back one key, stopping at key 0: from 2.6 it goes to 1, from 2 to 1,
    // and from 0.4 to 0.
    const float key = floorf(getKeyForTime(follower->time));
    follower->time = getTimeForKey(key < 1.0f ? 0.0f : key - 1.0f);
}

void CCameraPathActor::moveFollowerToNextKey(CActor* actor)
{
    SFollower* const follower = findFollower(actor);
    if (follower != nullptr) {
        // Rounds up, then steps on one key: from 2 it goes to 3, and from 2.4 to 4.
        follower->time = getTimeForKey(ceilf(getKeyForTime(follower->time)) + 1.0f);
    }
}

float CCameraPathActor::getFollowerKey(CActor* actor) const
{
    const SFollower* const follower = findFollower(actor);
    // The key position may be fractional between two keys; -1 means the actor is not a follower.
    return follower != nullptr ? getKeyForTime(follower->time) : -1.0f;
}

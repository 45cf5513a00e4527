// The script classes of the paths: key look-ups and key warps of every spline path, and the follower
// functions of camera paths. A method's frame holds its result first (when it has one), then the
// object's address, then the arguments.
#include "entity/camera_path_actor.h"

#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <cmath>
#include <cstdio>

namespace {

// Scripts have no angle type here, so angles travel as a Vector with pitch in x, heading in y and
// bank in z. warpKeyProxy() unpacks them in the same order; change one and the other must follow.
CVector anglesAsVector(const CEulerAngles& angles)
{
    return CVector(angles.pitch, angles.heading, angles.bank);
}

// --- CSplinePath ---------------------------------------------------------------------------------

void getKeyPosProxy(void* frame)
{
    // The Vector result takes bytes 0 to 11, which puts the object at 12 and the key index at 16.
    // On a null object the helper is given the message to raise, and the result is left unwritten.
    const CSplinePath* const path =
        frameObjectOrException<CSplinePath>(frame, 12, "CSplinePath::talvo_getWKeyPos - called on NULL object");
    if (path != nullptr) {
        setFrameVector(frame, 0, path->talvo_getWKeyPos(frameInt(frame, 16)));
    }
}

void getKeyOrientProxy(void* frame)
{
    // Same frame as getKeyPosProxy(): the angles go back as a Vector, so the object is again at
    // 12.
    const CSplinePath* const path =
        frameObjectOrException<CSplinePath>(frame, 12, "CSplinePath::talvo_getWKeyOrient - called on NULL object");
    if (path != nullptr) {
        setFrameVector(frame, 0, anglesAsVector(path->talvo_getWKeyOrient(frameInt(frame, 16))));
    }
}

void getKeyNameProxy(void* frame)
{
    // A string result takes one four-byte slot, so the object moves down to 4 and the key index to
    // 8.
    const CSplinePath* const path =
        frameObjectOrException<CSplinePath>(frame, 4, "CSplinePath::getKeyName - called on NULL object");
    if (path != nullptr) {
        setFrameText(frame, 0, path->getKeyName(frameInt(frame, 8)));
    }
}

void findKeyByNameProxy(void* frame)
{
    const CSplinePath* const path =
        frameObjectOrException<CSplinePath>(frame, 4, "CSplinePath::findKeyByName - called on NULL object");
    if (path == nullptr) {
        return;
    }
    const int index = path->findKeyByNameGraceful(frameText(frame, 8));
    // A missing key raises a script exception here, which is the one difference from
    // findKeyByNameGracefulProxy(). If that call returns, the negative index is still written as
    // the result.
    if (index < 0) {
        TalvoVirtualMachine::nativeFunctionException("CSplinePath::findKeyByName - Key name not found",
                                                     eProcessTick_NativeFailure);
    }
    setFrameInt(frame, 0, index);
}

void findKeyByNameGracefulProxy(void* frame)
{
    const CSplinePath* const path =
        frameObjectOrException<CSplinePath>(frame, 4, "CSplinePath::findKeyByNameGraceful - called on NULL object");
    if (path != nullptr) {
        // A name that is not found is no error here: the script receives the negative index and
        // has to test for it.
        setFrameInt(frame, 0, path->findKeyByNameGraceful(frameText(frame, 8)));
    }
}

// A key moved to a place no number holds, or beyond the farthest the game places an actor, would carry the
// path and what rides it there, and the game would stop as they moved; the warp is refused in the script's
// words instead.
void warpKeyProxy(void* frame)
{
    CSplinePath* const path = frameObjectOrException<CSplinePath>(frame, 0, "CSplinePath::talvo_warpKey - called on NULL object");
    CVector place;
    CVector angles;
    // With no result the object is at 0, the key index at 4, and the two Vectors follow at 8 and 8
    // + 12 = 20. The tests run left to right, so the orientation is looked at only once the
    // position has passed, and the key moves only when both have. Just the position is held to
    // kMaxActorCoordinate.
    if (path != nullptr && frameBoundedVector(frame, 8, "warpKey", "newPos", place, kMaxActorCoordinate) &&
        frameBoundedVector(frame, 20, "warpKey", "newOrient", angles)) {
        path->talvo_warpKey(frameInt(frame, 4), place, CEulerAngles(angles.x, angles.y, angles.z));
    }
}

// Gives an actor's place the same kind of check that warpKeyProxy() gives its Vectors, since here
// the numbers come from the actor and not from the frame. It stops at the first value that fails,
// so a script hears of one fault at a time, position before angles.
bool actorPlaceBounded(const CActor* actor)
{
    const float values[6] = {actor->pos.x, actor->pos.y, actor->pos.z, actor->orient.pitch, actor->orient.heading, actor->orient.bank};
    const char* const names[6] = {"pos.x", "pos.y", "pos.z", "orient.pitch", "orient.heading", "orient.bank"};
    for (int i = 0; i < 6; ++i) {
        // The place is held to where the game places actors, the angles to what a script's numbers hold.
        const float limit = i < 3 ? kMaxActorCoordinate : kScriptNumberLimit;
        // The finite test is needed beside the limit: a NaN compares false with everything, so the
        // second test alone would let it through.
        if (!std::isfinite(values[i]) || fabsf(values[i]) > limit) {
            char argument[64];
            // Builds the argument's name for the message, for example "destActor pos.y" when i is
            // 1.
            snprintf(argument, sizeof argument, "destActor %s", names[i]);
            refuseScriptNumber("warpKeyToActor", argument, values[i], -limit, limit);
            return false;
        }
    }
    return true;
}

void warpKeyToActorProxy(void* frame)
{
    CSplinePath* const path =
        frameObjectOrException<CSplinePath>(frame, 0, "CSplinePath::warpKeyToActor - called on NULL object");
    if (path == nullptr) {
        return;
    }
    CActor* const actor = frameObject<CActor>(frame, 8);
    // A null actor has no place to check and is passed on, so what a null destination means is
    // left to CSplinePath::warpKeyToActor(). An actor out of bounds was already reported by the
    // check, and the key stays where it is.
    if (actor == nullptr || actorPlaceBounded(actor)) {
        path->warpKeyToActor(frameInt(frame, 4), actor);
    }
}

void getTotalTimeProxy(void* frame)
{
    const CSplinePath* const path =
        frameObjectOrException<CSplinePath>(frame, 4, "CSplinePath::getTotalTime - called on NULL object");
    if (path != nullptr) {
        setFrameFloat(frame, 0, path->getTotalTime());
    }
}

void findClosestTimeToPointProxy(void* frame)
{
    const CSplinePath* const path =
        frameObjectOrException<CSplinePath>(frame, 4, "CSplinePath::talvo_findClosestTimeToPoint - called on NULL object");
    if (path != nullptr) {
        // The search point is a Vector at 8. The two further outputs are declined with null, as
        // the script declaration has room for the time alone.
        setFrameFloat(frame, 0, path->findClosestTimeToPoint(frameVector(frame, 8), nullptr, nullptr));
    }
}

// --- CCameraPathActor: the follower functions share four frame shapes -----------------------------

template <void (CCameraPathActor::*method)(CActor*), const char* nullMessage>
void followerCommandProxy(void* frame)
{
    // The method is a template argument, so each follower function gets a plain function of its
    // own that fits TalvoNativeFunction and needs no stored state. Nothing is returned, so the
    // object is at 0 and the follower at 4.
    CCameraPathActor* const path = frameObjectOrException<CCameraPathActor>(frame, 0, nullMessage);
    if (path != nullptr) {
        (path->*method)(frameObject<CActor>(frame, 4));
    }
}

// For methods that take one more number, at 8 after the follower. moveFollowerToKey shares this
// shape because its key is a float, not an int.
template <void (CCameraPathActor::*method)(CActor*, float), const char* nullMessage>
void followerSetterProxy(void* frame)
{
    CCameraPathActor* const path = frameObjectOrException<CCameraPathActor>(frame, 0, nullMessage);
    if (path != nullptr) {
        (path->*method)(frameObject<CActor>(frame, 4), frameFloat(frame, 8));
    }
}

// The float result at 0 pushes the object to 4 and the follower to 8.
template <float (CCameraPathActor::*method)(CActor*) const, const char* nullMessage>
void followerFloatProxy(void* frame)
{
    const CCameraPathActor* const path = frameObjectOrException<CCameraPathActor>(frame, 4, nullMessage);
    if (path != nullptr) {
        setFrameFloat(frame, 0, (path->*method)(frameObject<CActor>(frame, 8)));
    }
}

// A bool result takes a whole four-byte slot as well, so the offsets are those of
// followerFloatProxy().
template <bool (CCameraPathActor::*method)(CActor*) const, const char* nullMessage>
void followerBoolProxy(void* frame)
{
    const CCameraPathActor* const path = frameObjectOrException<CCameraPathActor>(frame, 4, nullMessage);
    if (path != nullptr) {
        setFrameBool(frame, 0, (path->*method)(frameObject<CActor>(frame, 8)));
    }
}

// These are named arrays because C++ does not accept a string literal as a template argument for a
// const char* parameter; an array with static storage is allowed.
constexpr char kHasFollower[] = "CCameraPathActor::hasFollower - called on NULL object";
constexpr char kAddFollower[] = "CCameraPathActor::addFollower - called on NULL object";
constexpr char kRemoveFollower[] = "CCameraPathActor::removeFollower - called on NULL object";
constexpr char kPauseFollower[] = "CCameraPathActor::pauseFollower - called on NULL object";
constexpr char kResumeFollower[] = "CCameraPathActor::resumeFollower - called on NULL object";
constexpr char kIsFollowerPaused[] = "CCameraPathActor::isFollowerPaused - called on NULL object";
constexpr char kSetFollowerTime[] = "CCameraPathActor::setFollowerTime - called on NULL object";
constexpr char kGetFollowerTime[] = "CCameraPathActor::getFollowerTime - called on NULL object";
constexpr char kSetFollowerSpeed[] = "CCameraPathActor::setFollowerSpeed - called on NULL object";
constexpr char kGetFollowerSpeed[] = "CCameraPathActor::getFollowerSpeed - called on NULL object";
constexpr char kMoveFollowerToStart[] = "CCameraPathActor::moveFollowerToStart - called on NULL object";
constexpr char kMoveFollowerToEnd[] = "CCameraPathActor::moveFollowerToEnd - called on NULL object";
constexpr char kMoveFollowerToKey[] = "CCameraPathActor::moveFollowerToKey - called on NULL object";
constexpr char kMoveFollowerToPrevKey[] = "CCameraPathActor::moveFollowerToPrevKey - called on NULL object";
constexpr char kMoveFollowerToNextKey[] = "CCameraPathActor::moveFollowerToNextKey - called on NULL object";
constexpr char kGetFollowerKey[] = "CCameraPathActor::getFollowerKey - called on NULL object";

}  // namespace

void CSplinePath::exportScriptClass()
{
    // The class is exported before the functions that are attached to it by name. Each declaration
    // is the signature scripts see, and the proxy beside it reads fixed offsets, so the two must
    // agree: turning a void function into one that returns an int, for instance, moves the object
    // and every argument up by four bytes.
    TalvoVirtualMachine::exportClass("CSplinePath", "CActor", -1);
    const struct {
        const char* declaration;
        TalvoNativeFunction proxy;
    } kFunctions[] = {
        {"Vector getKeyPos(int keyIndex)", getKeyPosProxy},
        {"Vector getKeyOrient(int keyIndex)", getKeyOrientProxy},
        {"string getKeyName(int key)", getKeyNameProxy},
        {"int findKeyByName(string keyName)", findKeyByNameProxy},
        {"int findKeyByNameGraceful(string keyName)", findKeyByNameGracefulProxy},
        {"void warpKey(int whichKey, Vector newPos, Vector newOrient)", warpKeyProxy},
        {"void warpKeyToActor(int whichKey, @CActor destActor)", warpKeyToActorProxy},
        {"float getTotalTime()", getTotalTimeProxy},
        {"float findClosestTimeToPoint(Vector wSearchPos)", findClosestTimeToPointProxy},
    };
    for (const auto& function : kFunctions) {
        TalvoVirtualMachine::exportNativeFunction("CSplinePath", function.declaration, function.proxy);
    }
}

void CCameraPathActor::initClass_IMPL()
{
    typedef CCameraPathActor C;
    TalvoVirtualMachine::exportClass("CCameraPathActor", "CSplinePath", -1);
    // The template's method pointer type makes the compiler refuse a method of the wrong shape,
    // but nothing ties the declaration text to the proxy. A new entry needs its text checked by
    // hand against the offsets the chosen template reads: bool and float results use the forms
    // with the object at 4, void ones those with the object at 0.
    const struct {
        const char* declaration;
        TalvoNativeFunction proxy;
    } kFunctions[] = {
        {"bool hasFollower(@CActor a)", followerBoolProxy<&C::hasFollower, kHasFollower>},
        {"void addFollower(@CActor child)", followerCommandProxy<&C::addFollower, kAddFollower>},
        {"void removeFollower(@CActor child)", followerCommandProxy<&C::removeFollower, kRemoveFollower>},
        {"void pauseFollower(@CActor child)", followerCommandProxy<&C::pauseFollower, kPauseFollower>},
        {"void resumeFollower(@CActor child)", followerCommandProxy<&C::resumeFollower, kResumeFollower>},
        {"bool isFollowerPaused(@CActor child)", followerBoolProxy<&C::isFollowerPaused, kIsFollowerPaused>},
        {"void setFollowerTime(@CActor child, float time)", followerSetterProxy<&C::setFollowerTime, kSetFollowerTime>},
        {"float getFollowerTime(@CActor child)", followerFloatProxy<&C::getFollowerTime, kGetFollowerTime>},
        {"void setFollowerSpeed(@CActor child, float speed)",
         followerSetterProxy<&C::setFollowerSpeed, kSetFollowerSpeed>},
        {"float getFollowerSpeed(@CActor child)", followerFloatProxy<&C::getFollowerSpeed, kGetFollowerSpeed>},
        {"void moveFollowerToStart(@CActor child)", followerCommandProxy<&C::moveFollowerToStart, kMoveFollowerToStart>},
        {"void moveFollowerToEnd(@CActor child)", followerCommandProxy<&C::moveFollowerToEnd, kMoveFollowerToEnd>},
        {"void moveFollowerToKey(@CActor child, float key)",
         followerSetterProxy<&C::moveFollowerToKey, kMoveFollowerToKey>},
        {"void moveFollowerToPrevKey(@CActor child)",
         followerCommandProxy<&C::moveFollowerToPrevKey, kMoveFollowerToPrevKey>},
        {"void moveFollowerToNextKey(@CActor child)",
         followerCommandProxy<&C::moveFollowerToNextKey, kMoveFollowerToNextKey>},
        {"float getFollowerKey(@CActor child)", followerFloatProxy<&C::getFollowerKey, kGetFollowerKey>},
    };
    for (const auto& function : kFunctions) {
        TalvoVirtualMachine::exportNativeFunction("CCameraPathActor", function.declaration, function.proxy);
    }
}

/*
 * Turns event names into ids and passes play and stop requests to the sound front end or straight
 * to the kit. Binding a handle stores both id and name: starting a sound goes by the id, asking
 * its length by the name. Starts that return an instance go through gSound, while stopping and
 * everything on a game object call AK::SoundEngine directly.
 */
#include "platform/sound/sound_handles.h"

#include "foundation/math/math_utils.h"
#include "foundation/math/vector.h"
#include "kits/sound/ak_sound_engine.h"
#include "platform/sound/sound_front_end.h"

#include <cstring>

namespace {

// Listeners 0 and 1.
constexpr AkUInt32 kFirstTwoListeners = 3;

}  // namespace

HSound::HSound() : eventID(0)
{
    eventName[0] = '\0';
}

HSound::HSound(const HSound& other) : eventID(other.eventID)
{
    memcpy(eventName, other.eventName, sizeof eventName);
}

HSound::~HSound()
{
    eventID = 0;
    eventName[0] = '\0';
}

HSound& HSound::operator=(const HSound& other)
{
    // The guard also covers self-assignment, where memcpy would be given overlapping ranges.
    if (eventID != other.eventID) {
        eventID = other.eventID;
        memcpy(eventName, other.eventName, sizeof eventName);
    }
    return *this;
}

HSound& HSound::operator=(int id)
{
    eventID = static_cast<u32>(id);
    return *this;
}

bool HSound::bind(const char* name)
{
    if (name == nullptr || name[0] == '\0') {
        return false;
    }
    // The id of the whole name, as the bank names its event: a name cut to what a kit string holds
    // would post an event no bank has.
    eventID = AK::SoundEngine::GetIDFromString(name);
    snprintf(eventName, sizeof eventName, "%s", name);
    // Unlike the early return above, a false here comes after both fields were replaced: the
    // handle holds id 0 and the new name.
    return eventID != 0;
}

bool HSound::cache(const char* name, String& /*error*/, CStrList& /*dependencies*/, bool /*flag*/)
{
    return bind(name);
}

bool HSound::cache(const char* name, bool /*flag*/)
{
    return bind(name);
}

bool HSound::find(const char* name)
{
    return bind(name);
}

// Without a sound engine (before start-up, or in programs that never make one) a sound has no length
// and plays nothing.
float HSound::getLengthInSeconds() const
{
    // Looks up the stored name, so a handle still asks for its old event's length after release().
    return getLengthInSeconds(eventName);
}

float HSound::getLengthInSeconds(const char* name)
{
    return gSound != nullptr ? gSound->getLengthInSeconds(name) : -1.0f;
}

HSoundInstance HSound::start() const
{
    // The empty instance holds playing id 0, so isActive() is false and stop() makes no kit call.
    return gSound != nullptr ? gSound->startSound(*this) : HSoundInstance();
}

HSoundInstance HSound::start(void* /*owner*/, const char* /*bank*/, int /*flags*/, bool /*unused*/, float /*delay*/,
                             bool /*loop*/) const
{
    return gSound != nullptr ? gSound->startSound(*this) : HSoundInstance();
}

HSoundInstance HSound::start(const CVector& position, void* /*owner*/, const char* /*bank*/, int /*flags*/,
                             float /*delay*/, bool /*loop*/) const
{
    return gSound != nullptr ? gSound->startSound(*this, position) : HSoundInstance();
}

HSoundInstance HSound::start(const CVector* position, void* /*owner*/, const char* /*bank*/, int /*flags*/,
                             float /*delay*/, bool /*loop*/) const
{
    // The pointer is followed only when gSound exists, and must then not be null.
    return gSound != nullptr ? gSound->startSound(*this, *position) : HSoundInstance();
}

HSoundInstance HSound::start(int remote) const
{
    return gSound != nullptr ? gSound->startControllerSound(*this, remote) : HSoundInstance();
}

u32 HSound::start(CWwiseGameObject& object) const
{
    const AkPlayingID playing = AK::SoundEngine::PostEvent(eventID, object.getID());
    // The listener argument is a bit mask: 3 is binary 11, bit 0 for listener 0 and bit 1 for
    // listener 1.
    AK::SoundEngine::SetActiveListeners(object.getID(), kFirstTwoListeners);
    return playing;
}

bool HSoundInstance::stop(bool /*immediately*/)
{
    if (playingID != 0) {
        AK::SoundEngine::StopPlayingID(playingID);
    }
    // Only this handle forgets the id; copies keep it and still report isActive().
    playingID = 0;
    return true;
}

// The address is unique among living objects, so no id counter is needed. It also ties the id to
// this one object, which must not be copied or moved in memory.
CWwiseGameObject::CWwiseGameObject() : objectID(static_cast<AkGameObjectID>(reinterpret_cast<uintptr_t>(this)))
{
    AK::SoundEngine::RegisterGameObj(objectID);
}

CWwiseGameObject::~CWwiseGameObject()
{
    // Must happen before the memory is reused, since a new object at this address would register
    // the same id.
    AK::SoundEngine::UnregisterGameObj(objectID);
}

void CWwiseGameObject::SetPosition(const CVector* position, const CEulerAngles* angles)
{
    const CVector orientation = angles != nullptr ? orient2Delta(*angles) : CVector(0.0f, 1.0f, 0.0f);
    // Only angles may be null; position is always read.
    const AkSoundPosition placement = {AkVector{position->x, position->y, position->z},
                                       AkVector{orientation.x, orientation.y, orientation.z}};
    AK::SoundEngine::SetPosition(objectID, placement, AK_ALL_LISTENERS);
}

AkPlayingID CWwiseGameObject::PostEvent(const AkOSChar* eventName)
{
    const AkPlayingID playing = AK::SoundEngine::PostEvent(eventName, objectID);
    AK::SoundEngine::SetActiveListeners(objectID, kFirstTwoListeners);
    return playing;
}

// Game code's handles on sounds: HSound, a sound event bound by name to the kit's event id;
// HSoundInstance, one playing sound; CWwiseGameObject, a sound object that game code owns.
// Handles are plain values: copying an instance does not duplicate the sound and destroying one
// does not stop it.
#pragma once

#include "kits/sound/ak_types.h"
#include "sdk/types.h"

class CEulerAngles;
class CStrList;
class CVector;
class CWwiseGameObject;
class HSoundInstance;
class String;

class HSound {
public:
    static constexpr int kNameSize = 64;

    HSound();
    HSound(const HSound& other);
    ~HSound();

    // Does nothing when both handles hold the same event, so the name stays.
    HSound& operator=(const HSound& other);
    // Sets the event id only.
    HSound& operator=(int eventID);

    // Bind the handle to the event of that name; true when the kit knows an id for it. A null or
    // empty name leaves the handle as it was. Names of 64 characters or more are cut to 63 in the
    // handle's name.
    bool cache(const char* name, String& error, CStrList& dependencies, bool flag);
    bool cache(const char* name, bool flag);
    bool find(const char* name);

    explicit operator bool() const { return eventID != 0; }
    bool operator==(const HSound& other) const { return eventID == other.eventID; }

    // Forgets the event; the name stays.
    void release() { eventID = 0; }
    bool isOneshot() const { return false; }
    // Seconds, -1 when no length table knows the event.
    float getLengthInSeconds() const;
    // The same for an event named in full, which the handle may hold only cut.
    static float getLengthInSeconds(const char* name);

    // A 2D sound; the extra arguments are not used.
    HSoundInstance start() const;
    HSoundInstance start(void* owner, const char* bank, int flags, bool unused, float delay, bool loop) const;
    // A sound at a point, on the next of the positional objects; the extra arguments are not used.
    HSoundInstance start(const CVector& position, void* owner = nullptr, const char* bank = nullptr, int flags = 0,
                         float delay = 0.0f, bool loop = false) const;
    HSoundInstance start(const CVector* position, void* owner, const char* bank, int flags, float delay,
                         bool loop) const;
    // A sound on a remote's speaker.
    HSoundInstance start(int remote) const;
    // Posts the event on the object, heard by listeners 0 and 1; the playing id, 0 when refused.
    u32 start(CWwiseGameObject& object) const;

    u32 getID() const { return eventID; }
    const char* getName() const { return eventName; }

private:
    bool bind(const char* name);

    u32 eventID;
    char eventName[kNameSize];
};

class HSoundInstance {
public:
    static constexpr int kInvalidHandle = 0;

    HSoundInstance() : playingID(0) {}
    HSoundInstance(int id) : playingID(static_cast<u32>(id)) {}
    HSoundInstance(const HSoundInstance& other) : playingID(other.playingID) {}
    ~HSoundInstance() { playingID = 0; }

    HSoundInstance& operator=(int id)
    {
        playingID = static_cast<u32>(id);
        return *this;
    }
    HSoundInstance& operator=(const HSoundInstance& other)
    {
        playingID = other.playingID;
        return *this;
    }

    // Stops the sound in the kit and forgets it; true.
    bool stop(bool immediately = false);
    // Whether the handle holds a sound; the kit is not asked whether it still plays.
    bool isActive() const { return playingID != 0; }
    explicit operator bool() const { return isActive(); }

    // Not supported by this front end: they do nothing.
    void pause(bool) {}
    void setVolume(float) {}
    void setCueVolume(float) {}
    void setFrequency(float) {}
    void setPosition(const CVector&) {}
    void setVelocity(const CVector&) {}
    void setMinMaxDist(float, float) {}
    float getPlaybackTime() const { return -1.0f; }

    u32 getPlayingID() const { return playingID; }

private:
    u32 playingID;
};

class CWwiseGameObject {
public:
    // Registers the object with the kit under its own address.
    CWwiseGameObject();
    ~CWwiseGameObject();

    // Position as given; orientation along the angles, or (0, 1, 0) without them.
    void SetPosition(const CVector* position, const CEulerAngles* angles);
    // Posts the event by name, heard by listeners 0 and 1; the playing id.
    AkPlayingID PostEvent(const AkOSChar* eventName);

    AkGameObjectID getID() const { return objectID; }

private:
    CWwiseGameObject(const CWwiseGameObject&) = delete;
    CWwiseGameObject& operator=(const CWwiseGameObject&) = delete;

    AkGameObjectID objectID;
};

// The spline path placed in levels: each key also carries a camera focal length, so a camera can be
// flown along the path, and actors attached to the path are its followers, each moved along it at
// its own time and speed with script events when it reaches the start or the end.
#pragma once

#include "entity/spline_path.h"
#include "script/event_calls/event_call.h"

class CCameraPathActor : public CSplinePath {
public:
    struct CameraPathSKey : public SSplineKey {
        float focalLength;
        // Set by setupPath; focal lengths blend in log space.
        float logFocalLength;
    };

    // A follower's place on the path. time is not wrapped; the follower moves only while speed is
    // above 0; the follower's own process priority comes back when it leaves.
    struct SFollower {
        float time;
        float speed;
        s32 savedProcessPriority;
    };

    static constexpr int kMaxFollowers = 32;
    static constexpr int kFollowingProcessPriority = 41;
    static constexpr float kDefaultFocalLength = 28.0f;
    // The focal lengths the view draws. Below 1 the field passes 173 degrees across and the view's near
    // plane leaves all but the middle of the frame black (at 0.3 a wall must stand 15 ft off the view's
    // axis to show at the frame's edge); above 1e9 the view's volume is too thin for its numbers and
    // nothing is drawn (black from about 3e9 at a set's edge).
    static constexpr float kMinFocalLength = 1.0f;
    static constexpr float kMaxFocalLength = 1.0e9f;

    CCameraPathActor();
    ~CCameraPathActor() override;

    static CEntity* CreateFunc();

    CEntityClassType* getClassType() const override { return &registryEntry; }
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    int getDefaultProcessPriority() const override;
    // Takes the actor on as a follower at time 0 and speed 1; refused at 32 followers.
    void attachActor(CActor* child) override;
    void detachNotify(CActor* child) override;
    void positionAttachedActors() override;

    void initKey(SSplineKey* key) const override;
    void setupPath() override;
    bool readKeyProperty(int keyIndex, const char* tag, CReader& reader, String& error) override;
    int keyPropertyType(const char* tag) const override;
    // A focal length must be one the view draws, kMinFocalLength to kMaxFocalLength.
    bool keyFloatAllowed(const char* tag, float value, String& error) const override;
    bool writeKey(int keyIndex, CWriter& writer, String& error) override;
    bool shouldRender() const override;

    // The camera key at time t, focal length included, in body space and in world space.
    void bEval(float t, CameraPathSKey* out) const;
    void wEval(float t, CameraPathSKey* out) const;
    // World-space camera at time t; any output may be null.
    void evalCamera(float t, CVector* position, CEulerAngles* angles, float* focalLength) const;

    // --- Followers (script operations) ------------------------------------------------------------
    bool hasFollower(CActor* actor) const;
    void addFollower(CActor* actor);
    void removeFollower(CActor* actor);
    void pauseFollower(CActor* actor);
    void resumeFollower(CActor* actor);
    bool isFollowerPaused(CActor* actor) const;
    void setFollowerTime(CActor* actor, float time);
    float getFollowerTime(CActor* actor) const;
    void setFollowerSpeed(CActor* actor, float speed);
    float getFollowerSpeed(CActor* actor) const;
    void moveFollowerToStart(CActor* actor);
    void moveFollowerToEnd(CActor* actor);
    void moveFollowerToKey(CActor* actor, float key);
    void moveFollowerToPrevKey(CActor* actor);
    void moveFollowerToNextKey(CActor* actor);
    float getFollowerKey(CActor* actor) const;
    // The follower's record, or null when the actor is not a follower.
    SFollower* findFollower(const CActor* actor);
    const SFollower* findFollower(const CActor* actor) const;

    static void initClass(CEntityClassTypeRegistry* registry);
    // The script class "CCameraPathActor" and its follower functions.
    static void initClass_IMPL();

    static CEntityClassType registryEntry;
    static int fileVersion;

    SFollower followers[kMaxFollowers];
    s32 followerCount;
    CEventCommand onReachedStart;
    CEventCommand onReachedEnd;

private:
    void placeFollower(CActor* actor, float time);
    void callReachedEvent(const CEventCommand& event, CActor* const* actors, int count);
};

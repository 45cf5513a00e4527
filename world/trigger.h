// The level designer's volume trigger: an invisible box or upright elliptic cylinder that watches
// which actors are inside it, or whether it is damaged, looked at or approached by a player, and
// calls the script functions named in its properties when that changes. A filter decides which
// actors count: a class expression, a name wildcard, and three three-way filters (hero, dead, soft
// body active).
#pragma once

#include "entity/actor.h"
#include "entity/entity_handle.h"
#include "foundation/math/vector.h"
#include "script/event_calls/event_call.h"

class CTrigger : public CActor {
public:
    static constexpr int kMaxInside = 32;
    static constexpr int kMaxCandidates = 64;
    // How far beyond its own radius the trigger keeps an eye on actors.
    static constexpr float kReachSlack = 20.0f;

    enum EActivationType {
        eActivation_None = 0,
        eActivation_ContainsActor = 1,
        eActivation_Collision = 2,
        eActivation_Damage = 3,
        eActivation_Flow = 4,
        eActivation_CameraInside = 5,
        eActivation_ContainsActorOrCamera = 6,
        eActivation_PlayerLooksAt = 7,
        eActivation_PlayerNear = 8,
    };

    CTrigger();
    ~CTrigger() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    void onEnabled(bool on) override;
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    void processAutonomy(float dt) override;
    // Player-focus types only: notes whether a hero looks at or stands near the trigger; adds no node.
    bool addToDisplayList(CDisplayList& list) override;
    // Only damage triggers answer, and only part and body queries: triggers never block movement.
    bool collideWithMe(CCollisionInfo& query) override;
    bool getHurt(SDamageInfo& damage) override;
    // One point: the centre of the local box.
    int getAimPointList(CVector* points) override;
    // Raises the command with the trigger alone; a one-shot trigger then switches itself off.
    void callEventCommandPassingThis(const CEventCommand& command) override;

    // 0 inside; otherwise -1 on the negative side of the local x axis, +1 on the other.
    int codePoint(const CVector& p) const;
    bool isValidOriginator(CActor* actor) const;
    // Updates the tracked actors and raises their events; false when one of them switched the
    // trigger off.
    bool processNearbyActors(bool* active);
    void callEventCommandPassingThisAndTriggerActor(const CEventCommand& command, CActor* actor);
    // Disables (does not delete) the actors of the classes whose centres are inside.
    void deleteActorsInsideMe(const char* classes);
    // Enables the disabled actors of the classes (and matching the wildcard, when one is given) whose
    // centres are inside.
    void enableActorsInsideMe(const char* classes, const char* nameFilter);
    void talvo_setMaxHitPoints(float value);
    // Readies the commands for binding as setup does: a collision trigger becomes one that contains actors,
    // each name is trimmed (blanks before, blanks and semicolons after), and the commands the activation
    // type never raises are emptied (a flow trigger without a stream event is warned of).
    void prepareCommands(CStrList& warnings);

    bool isActive() const { return active; }
    int getInsideCount() const { return insideCount; }
    int getCandidateCount() const { return candidateCount; }

    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
    static int fileVersion;

    // Where the main view's camera is, for the camera types; the game registers it. Unset or false,
    // no camera is anywhere.
    static bool (*s_mainCameraPosition)(CVector* out);

    int shape;
    CVector triggerSize;
    DynamicString allowedActorClasses;
    char filterBaseName[32];
    int filterHeroExclusive;
    int filterDeadExclusive;
    int filterSBSActiveExclusive;
    u32 damageTypes;
    int damageThreshold;
    int maxHitPoints;
    int causedByEnvironment;
    int activationType;
    CEventCommand onEvent;
    CEventCommand risingEdgeEvent;
    CEventCommand fallingEdgeEvent;
    CEventCommand actorEnterEvent;
    CEventCommand actorInsideEvent;
    CEventCommand actorLeaveEvent;
    CEventCommand actorEnterUpStreamEvent;
    CEventCommand actorEnterDownStreamEvent;
    CEventCommand actorLeaveUpStreamEvent;
    CEventCommand actorLeaveDownStreamEvent;
    bool target;
    bool oneShot;
    float onEventPeriod;
    float playerFocusDistance;

    bool active;
    float radius;
    float eventTimer;
    float hitPoints;
    int insideCount;
    // Handles, not pointers: an actor deleted while it is tracked or prepared simply drops out.
    HActor insideActors[kMaxInside];
    int insideCodes[kMaxInside];
    int candidateCount;
    HActor candidates[kMaxCandidates];
    // The game's count of added actors when the candidates were listed.
    u32 candidatesListedAt;
    bool seenThisFrame;
    bool seenLastFrame;

private:
    // The ten commands in property order.
    CEventCommand* commands[10];

    void cleanCommandTexts();
    void clearUnusedEvents(CStrList& warnings);
    int countEvents() const;
    bool isOn() const { return isEnabled(); }
    bool heroFocuses(CActor* hero, CDisplayList& list);
    bool cameraInside() const;
    void dropInside(int index);
};

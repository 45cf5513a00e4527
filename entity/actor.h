// The concrete actor base every stock and game actor kind derives from: collision filters, an alpha
// with timed fades, an alpha-sort bias, a custom ambient colour, registration as a sound object, the
// tags of its model and an event on every enable or disable. Its class record is abstract: only its
// descendants are created by class name.
#pragma once

#include "entity/actor_base.h"
#include "entity/entity_handle.h"
#include "script/events/event_data.h"

class dxGeom;

class CActor : public CActorBase {
public:
    CActor();
    ~CActor() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    // The base handling, then an sActorEnabledOrDisabledEvent either way.
    void onEnabled(bool on) override;
    // True whatever the base answers; the base's message goes to the debug output.
    bool setup(String& error, CStrList& warnings) override;
    // Reports actor-to-actor pairs to the game's collision event manager, then the base handling.
    void collisionNotify(int count, SCollisionNotify* notes) override;

    // --- Further virtual operations, in slot order ---------------------------------------------
    virtual int getDeadState() { return 1; }
    virtual bool canSpawn() { return false; }
    virtual void spawn(const CVector& /*pos*/, const CEulerAngles& /*orient*/) {}
    virtual bool isControllable() { return false; }
    virtual bool canCarryMe() { return false; }
    // The tags of the actor's model; none without a model instance.
    virtual int getTagCount();
    // The empty string for an index outside the tags.
    virtual const char* getTagName(int index);

    // The collide-filter callback of actor kinds that own physics geoms, with the actor as data: true
    // when the pair may collide.
    static bool collideFilter(void* data, dxGeom* mine, dxGeom* other);
    // True when the name matches an entry of the space-separated list (names or wildcard patterns,
    // without regard to case).
    static bool nameInList(const char* list, const char* name);

    // Fatal for a component outside -2..2.
    static void setDefaultCustomAmbient(float red, float green, float blue);
    // The actor's own component, or the default's when all three of the actor's are 0.
    float getCustomAmbientRed() const;
    float getCustomAmbientGreen() const;
    float getCustomAmbientBlue() const;
    bool isCustomAmbientEnabled() const { return true; }
    // Fatal for a component outside -2..2; nothing is stored then.
    void setCustomAmbientParameters(float red, float green, float blue);

    // Blends the node with the current alpha unless it is exactly 1.
    void setAlphaFade(CDisplayListNode* node);
    // Gives the node the custom ambient colour, flagged for the renderer while it is enabled.
    void setCustomAmbient(CDisplayListNode* node) const;
    // Advances a running fade; the current alpha.
    float updateAlpha(float dt);
    float getFadeValue() const { return mCurrentAlpha; }
    // Fades to the alpha over the time; at once when the time is not above 0.
    void startFade(float alphaValue, float overTime);

    // Registers the actor with the sound front end the first time; only while gSound exists.
    void enableWwiseGameObject();

    // Adds the text converter of actor handles ("HActor") to the text converter registry.
    static void registerTextConverter();
    static void initClass(CEntityClassTypeRegistry* registry);
    static void initProperties();
    static void sInitTweaks();

    static CEntityClassType registryEntry;
    static int fileVersion;

    // Whether a pointer a script stored in a record it fills is null or a live actor.
    static bool isNullOrLive(const CActor* actor) { return actor == nullptr || isOfTypeHash(actor, registryEntry.nameHash); }

    // Hears every actor-to-actor pair collisionNotify reports: the game's collision event manager,
    // registered at start-up. Unset, the pairs go nowhere.
    typedef void (*TCollisionPairListener)(const CActor* actor, const CActor* otherActor);
    static TCollisionPairListener s_collisionPairListener;

    DynamicString onlyCollideWithClasses;
    DynamicString onlyCollideWithActors;
    DynamicString neverCollideWithClasses;
    DynamicString neverCollideWithActors;
    bool wwiseGameObjectEnabled;
    float mCurrentAlpha;
    float targetAlpha;
    // Signed change of alpha per second; 0 when no fade runs.
    float fadeRate;
    bool useAlphaBias;
    float alphaSortBias;
    float alphaSortRadius;
    float m_fCustomAmbientRed;
    float m_fCustomAmbientGreen;
    float m_fCustomAmbientBlue;

    static float s_defaultCustomAmbientR;
    static float s_defaultCustomAmbientG;
    static float s_defaultCustomAmbientB;
    static float s_tweakWindForceOnActorsScale;
};

typedef CEntityHandle<CActor> HActor;

// Raised on the event bus whenever an actor is enabled or disabled.
class sActorEnabledOrDisabledEvent : public iEventData {
public:
    sActorEnabledOrDisabledEvent(CActor* eventActor, bool eventEnabled) : actor(eventActor), enabled(eventEnabled) {}

    DECLARE_EVENT_ID()

    CActor* actor;
    bool enabled;
};

// A weapon kind that no class registry receives; casting to it never succeeds.
class CWeapon : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    // The weapon interface characters use: whether a shot went off, and stopping a burst.
    virtual bool fire() { return false; }
    virtual void stopFiring() {}

    static CEntityClassType registryEntry;
    static int fileVersion;
};

// The global script function "void setDefaultCustomAmbient(float red, float green, float blue)".
class Actor {
public:
    static void initClass();
};

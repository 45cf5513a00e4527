// A placed actor that shows one skinned model driven by named animations that level scripts start:
// cinematic figures and animated props. It plays its own animation with a time scale or follows
// another model as its slave, turns its look-at bones toward an actor or the nearest hero while the
// animation allows it, can apply its animations' root motion to its placement, runs cloth and soft-body
// secondary motion, and answers the events of its animations.
#pragma once

#include "anim/deformable_model_instance.h"
#include "entity/actor.h"
#include "entity/entity_handle.h"
#include "foundation/containers/array.h"
#include "foundation/strings/engine_string.h"
#include "script/event_calls/event_call.h"

class CCharacterInfo;
class CCharacterInfoVariant;
class CClothSim;
class CSoftBodySim;
class CCinematicSkeletonModel;

#include "platform/sound/sound_handles.h"

struct sTrackedSound {
    HSound sound;
    HSoundInstance instance;
};

// Kept in a growable array that moves its elements as bytes, so the name is held inline.
struct sTrackedAnimationEffect {
    int handle;
    // An effect event's 32 characters and the end.
    char name[33];
};

// The model's poser: hands every animation event the instance passes to its owner.
class cCSModelPoser : public IDeformableModelPoser {
public:
    explicit cCSModelPoser(CCinematicSkeletonModel* model) : owner(model) {}
    ~cCSModelPoser() override = default;
    void animationEventHandler(const SAnimationEvent& event) override;

    CCinematicSkeletonModel* owner;
};

class CCinematicSkeletonModel : public CActor {
public:
    CCinematicSkeletonModel();
    ~CCinematicSkeletonModel() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    int getMemorySizeInBytes() const override;
    bool writeText(CWriter& writer, String& error) override;
    bool readPropertyText(const char* tag, CInStream& in, String& error) override;
    void onEnabled(bool on) override;
    void setPos(const CVector* position, const CMatrix* matrix) override;
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    void onCinematApplied(bool applied) override;
    bool addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& query) override;
    CDeformableModelInstance* getDFMInstancePtr() override { return &modelInstance; }

    // --- Added after the actor's operations ----------------------------------------------------
    // Advances the channels, which report the events passed on the way to the poser.
    virtual void advanceAnimation(float dt) { modelInstance.advance(dt); }

    // Starts the named animation on channel 0 and poses at once; the same name without retrigger, or a
    // name the skeleton lacks, changes nothing (a skeleton with no animations at all says so on stderr).
    void setAnimation(const char* name, bool retrigger);
    // This model becomes the master of withWhom, both starting the named animation; false (nothing
    // changed) without a partner, with itself, or when either skeleton lacks the animation.
    bool syncWith(CCinematicSkeletonModel* withWhom, const char* name);
    void stopSync();
    void syncWithMaster(float dt);
    void ProcessLookAt();
    void ProcessCanceledMotion();
    void processClothSim(float dt);
    void processSoftBodySim(float dt);
    void processAnimationEvent(const SAnimationEvent* event);
    void processAnimationSignal(const SAnimationEvent* event);

    // Seconds into the current animation; 0 before any animation or at a rate of 0.
    float getAnimationTime() const;
    // Restarts the current animation at the time; nothing before any animation or at a rate of 0.
    void setAnimationTime(float exactTime);
    // (frames - 1) / rate of the named animation; 0 for an unknown name.
    float getAnimationLength(const char* name) const;
    void setPartStatus(const char* partName, bool status);
    void enableSoftBody(bool enable);
    // The previous value.
    bool setCustomRimLightEnabled(bool enabled);

    CCinematicSkeletonModel* getMaster() const { return master.ptr(); }
    CCinematicSkeletonModel* getSlave() const { return slave.ptr(); }
    CActor* getLookAtActor() const { return lookAtActor.ptr(); }
    void setLookAtActor(CActor* actor) { lookAtActor = HActor(actor); }
    // The script's target, else the hero nearest by bounds centre; null without either.
    CActor* lookAtTarget() const;

    // This frame's motion in model space; zero for a warp of more than a unit.
    CVector frameMotion() const;

    static CEntity* CreateFunc();
    // Registers the class with its property table and exports the script class.
    static void initClass(CEntityClassTypeRegistry* registry);
    // Adds the class's own properties after those it inherits.
    static void initProperties();

    static CEntityClassType registryEntry;
    static int fileVersion;

    // Where the model stood before its latest move, or at the end of its latest step: cloth and soft
    // body take the frame's motion from it.
    CVector previousPos;
    CCharacterInfo* charInfo;
    const CCharacterInfoVariant* charInfoVariant;
    int clothMode;
    CClothSim* clothSim;
    CSoftBodySim* softBodySim;
    DynamicString charInfoFilename;
    DynamicString charInfoVariantName;
    CDeformableModelInstance modelInstance;
    int useCollision;
    int useSoftBody;
    CEventCommand eventToRaiseAtSignal;
    bool castShadows;
    bool bCustomRimLightEnabled;
    float modelScale;
    float entryTweenTime;
    bool m_useCanceledMotion;
    // Weak links: a deleted partner reads as none.
    CEntityHandle<CCinematicSkeletonModel> master;
    CEntityHandle<CCinematicSkeletonModel> slave;
    int savedProcessPriority;
    float timeScale;
    Array<sTrackedSound> trackedSounds;
    Array<sTrackedAnimationEffect> trackedEffects;
    int currentAnimIndex;
    cCSModelPoser poser;
    bool lookAtActive;
    HActor lookAtActor;
    bool m_doNotCull;

private:
    void stopTracked();
    void startSoftBody();
};

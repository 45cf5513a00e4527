// A placed skinned model whose bones are moved by a simulation rather than an animation: a cloth
// for hanging, flapping parts or a soft body of small jointed rigid bodies for floppy, wobbling
// objects. Wind, hits, the motion of the actor it hangs from and an optional camera path feed the
// simulation.
#pragma once

#include "anim/deformable_model_instance.h"
#include "entity/actor.h"
#include "entity/entity_handle.h"
#include "foundation/math/vector.h"

class CCameraPathActor;
class CClothSim;
class CSoftBodySim;

class CBoneSimActor : public CActor {
public:
    CBoneSimActor();
    ~CBoneSimActor() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    void setPos(const CVector* position, const CMatrix* matrix) override;
    // Caches the model and builds the simulations from "<model base name>.jug" and ".sbs".
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    void startProcessing() override;
    void stopProcessing(EStopProcessingReason reason) override;
    bool addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& query) override;
    // Pushes the soft body's bones near the contact point, once per attack.
    bool getHurt(SDamageInfo& damage) override;
    void attachNotify() override;
    // With a soft body the first bone is pulled toward the new place instead of warping there.
    void attachParentMovedNotify(const CXForm& parentToWorld) override;
    CDeformableModelInstance* getDFMInstancePtr() override { return &modelInstance; }

    void setMaxWind(const CVector& wind) { maxWind = wind; }
    void setMinWind(const CVector& wind) { minWind = wind; }
    // Drags the bone along the camera path from path time 0; nothing without a path or a soft body,
    // while already following, or for a bone outside the soft body.
    void followCameraPath(int boneIndex);
    // Stops and stop softness of every hinge-joined bone of the soft body.
    void setJointConstraints(float range, float erp, float cfm);
    void followPath(float dt);

    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
    static int fileVersion;

    CDeformableModelInstance modelInstance;
    CClothSim* clothSim;
    CSoftBodySim* softBodySim;
    int hasClothSim;
    int hasSoftBodySim;
    CVector maxWind;
    CVector minWind;
    bool collideWithActors;
    bool rendersShadow;
    bool selfCollision;
    CEntityHandle<CCameraPathActor> hCameraPath;
    // The path resolved from hCameraPath at set-up, held weakly: a trigger may delete it while a bone
    // still follows it.
    CEntityHandle<CCameraPathActor> cameraPath;
    bool deleteAtEndOfPath;
    int followedBone;
    float pathTime;
    bool following;
    CVector prevPos;

private:
    void startSoftBody();
    void refreshBoundingBox();
    // Halves the bone's velocity and adds the force as an external force.
    void pullBone(int bone, const CVector& force);
    // Where the soft-body bone's body is in the world. A bone's body position is in the actor's
    // frame, so it only equals this while the actor stands at the origin unturned.
    CVector boneWorldPosition(int bone) const;
};

// Built like the other class types but never registered: nothing creates one.
class CBoneSimActorBase {
public:
    static CEntityClassType registryEntry;
    static int fileVersion;
};

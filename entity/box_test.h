// The physics stress actor: one actor owning many simple rigid bodies, each with its own body and
// geometry container, drawn from a handful of primitive models, scattered the same way at every set-up
// in a volume above the actor and drawn together by one display-list node. Its class record is never
// registered, so no level creates one.
#pragma once

#include "entity/actor.h"
#include "foundation/math/vector.h"
#include "platform/sound/sound_handles.h"
#include "render/model_instance.h"
#include "sdk/types.h"

class CGeomContainer;
class CLightingProbe;
class CMaterial;
class CMesh;
struct SDisplayListCallbackInfo;
struct dxBody;

class CBoxTest : public CActor {
public:
    static constexpr int kKinds = 5;
    static constexpr float kBoxWeight = 32.0f;
    static constexpr int kCategoryBits = 0x4000;
    static constexpr int kCollideBits = 0x4091;

    class CBox {
    public:
        CBox() : kind(0), body(nullptr), geoms(nullptr), centreOffset(0, 0, 0), start(0, 0, 0) {}
        // Destroys body and container and puts the world's gravity back to normal.
        ~CBox();

        int kind;
        dxBody* body;
        CGeomContainer* geoms;
        // Where the model sits relative to the body, as the container's set-up reported it.
        CVector centreOffset;
        CVector start;

    private:
        CBox(const CBox&) = delete;
        CBox& operator=(const CBox&) = delete;
    };

    // What the draw node carries; each box's meshes and transform follow it in the frame arena.
    struct SDrawData {
        CBoxTest* actor;
        // Where the boxes take their ambient light from: the set's probe nearest the actor.
        CLightingProbe* probe;
        int count;
    };

    CBoxTest();
    ~CBoxTest() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    void onEnabled(bool on) override;
    bool setup(String& error, CStrList& dependencies) override;
    // Keeps every box awake and puts fallen ones back when asked to.
    void process(float dt) override;
    void startProcessing() override {}
    void stopProcessing(EStopProcessingReason /*reason*/) override {}
    void prepareRender(bool /*visible*/) override {}
    bool addToDisplayList(CDisplayList& list) override;
    // Sight lines pass; types 2 and 5 test each box as a sphere of radius 1.
    bool collideWithMe(CCollisionInfo& query) override;
    // Pushes the boxes near the hit away from its source, once per attack.
    bool getHurt(SDamageInfo& damage) override;

    // Makes the boxes afresh; false when a container cannot be set up.
    bool setupStuff(String& error);
    // The boxes inside the room of the actor (or the level) bound the actor.
    void computeBoundingBox();
    void freeBoxes();
    int getBoxCount() const { return boxCount; }
    CBox& getBox(int index) { return boxes[index]; }
    // The model of a kind of box.
    CModelInstance& modelForKind(int kind);

    static void displayListCallback(SDisplayListCallbackInfo* info);

    static CEntityClassType registryEntry;
    static int fileVersion;

    CModelInstance boxModel;
    CModelInstance sphereModel;
    bool useSphere;
    CModelInstance capsuleModel;
    bool useCapsule;
    CModelInstance cylinderModel;
    bool useCylinder;
    CModelInstance rectangleModel;
    bool useRectangle;
    CBox* boxes;
    // Counts below 0 make no boxes.
    int numBoxes;
    // Extent of the volume the boxes start in, in the actor's frame.
    CVector size;
    bool castShadows;
    bool respawnAfterFalling;
    // How far below the actor a box must fall to be put back.
    float respawnDistance;
    // Cached at set-up, never played.
    HSound pullSound1;
    HSound pullSound2;

private:
    CBoxTest(const CBoxTest&) = delete;
    CBoxTest& operator=(const CBoxTest&) = delete;

    // The boxes made by the last setupStuff.
    int boxCount;
};

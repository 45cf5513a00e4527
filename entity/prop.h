// The stock actor for a placed model: furniture, walls, kitchen things without behaviour of their
// own. A prop draws one model instance, can fade and turn to face the camera, and can give itself
// static physics shapes from the model's collision parts, each shaped by a suffix in the part's name.
#pragma once

#include "entity/actor.h"
#include "foundation/containers/array.h"
#include "render/model_instance.h"
#include "sdk/types.h"

class CGeomContainer;

// Widens every axis of the box thinner than 0.05 about its middle, to at least 0.05.
void fixBoundingBox(CBoundingBox3D& box);

class CProp : public CActor {
public:
    // propFlags bits.
    // Keep the model's shadow-caster flag where the model casts.
    static constexpr u32 kFlagKeepShadow = 0x1;
    // Turn about the vertical axis to face the camera.
    static constexpr u32 kFlagFaceCameraHeading = 0x2;
    // Tilt to face the camera.
    static constexpr u32 kFlagFaceCameraPitch = 0x4;

    CProp();
    ~CProp() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    // Enables or disables the shapes with the actor.
    void onEnabled(bool on) override;
    // Moves the shapes with the actor.
    void setPos(const CVector* position, const CMatrix* matrix) override;
    // Drawn and processed, collidable only once its shapes are built.
    bool setup(String& error, CStrList& warnings) override;
    // Runs the alpha fade.
    void process(float dt) override;
    void prepareRender(bool visible) override;
    void setMipDemand(EMipDemand demand) override;
    bool addToDisplayList(CDisplayList& list) override;
    // With shapes, against the model's collision meshes; otherwise only bounding-box queries.
    bool collideWithMe(CCollisionInfo& query) override;
    CModelInstance* getModelInstancePtr() override { return &modelInstance; }

    // --- Further virtual operations, in slot order ---------------------------------------------
    // Places each shape at its part in the model's current frame, moved with the actor.
    virtual bool updateGeoms();
    // One shape per collision part; false with the message, the shapes built so far destroyed.
    virtual bool createGeoms(String& error, CStrList& warnings);

    // The shape of collision part index, by the suffix of its name (a box by default); null with the
    // message when the physics layer refuses it.
    CGeomContainer* addCollisionGeom(int index, String& error, CStrList& warnings);
    // What addToDisplayList adds: the model's node, or null.
    CDisplayListNode* addPropToDisplayList(CDisplayList& list);
    void destroyGeoms();

    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
    static int fileVersion;

    CModelInstance modelInstance;
    bool useCollisionParts;
    bool bCustomRimLightEnabled;
    u32 propFlags;
    Array<CGeomContainer*> geoms;
};

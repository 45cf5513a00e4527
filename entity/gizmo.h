// Mirror and render-to-texture gizmos: invisible actors that ask the renderer for an extra scene each
// frame. A mirror gizmo marks a box-shaped mirror; its manager picks the visible mirror nearest the
// camera and adds a reflected scene for it. A render-to-texture gizmo is a camera placed in the level
// that renders its own view while the actors showing its picture are on screen. Neither class is
// registered, so level files cannot create them; the managers still run every frame with their lists.
#pragma once

#include "entity/actor.h"
#include "entity/entity_handle.h"
#include "foundation/math/matrix.h"
#include "foundation/math/vector.h"
#include "sdk/types.h"

class CDisplayList;
class CDisplayListScene;

class CMirrorGizmo : public CActor {
public:
    static constexpr s32 kSceneWordIdle = 0x10000;

    CMirrorGizmo();
    ~CMirrorGizmo() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    void onEnabled(bool on) override;
    // Neither drawn, collidable nor processed; the box is the mirror standing on its plane.
    bool setup(String& error, CStrList& warnings) override;
    bool addToDisplayList(CDisplayList& /*list*/) override { return true; }
    // The mirror's size travels as the text tag "size" after the actor's own properties.
    bool writeText(CWriter& writer, String& error) override;
    bool readPropertyText(const char* tag, CInStream& in, String& error) override;

    static CEntity* CreateFunc();
    static CEntityClassType registryEntry;
    static int fileVersion;

    s32 sceneWord;
    float farClip;
    // Kept for the level's data; nothing reads them.
    float fogStart;
    bool ambientOnly;
    // Normal and distance: a point p lies on the mirror when normal . p + distance is 0.
    float mirrorPlane[4];
    // Width, height and depth of the mirror box.
    CVector size;
    s32 sceneIndex;
    // The gizmo registers only while this is above 0.
    s32 registrationCount;
    u8 clipData[1024];
};

class CRTTGizmo : public CActor {
public:
    static constexpr int kMaxReferences = 64;

    CRTTGizmo();
    ~CRTTGizmo() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    void onEnabled(bool on) override;
    bool setup(String& error, CStrList& warnings) override;
    bool addToDisplayList(CDisplayList& /*list*/) override { return true; }

    virtual CVector getViewPos(CDisplayList& /*list*/) { return pos; }
    virtual CMatrix getViewOrient(CDisplayList& /*list*/) { return dirMat; }
    // The actor shows this gizmo's picture; the first one registers the gizmo.
    virtual void addActorReference(CActor* actor);

    // False without a far plane, or while the level's portal visibility culls any referring actor;
    // viewers that are gone by now are passed over.
    bool shouldRender(CDisplayList& list) const;

    static CEntity* CreateFunc();
    static CEntityClassType registryEntry;
    static int fileVersion;

    // Kept for the level's data; nothing reads it.
    float zoom;
    // 0 or less: the gizmo never renders.
    float farClip;
    float viewPlane[4];
    s32 sceneIndex;
    s32 referenceCount;
    // Handles, not pointers: a viewer may be deleted while the camera still lists it.
    CEntityHandle<CActor> references[kMaxReferences];
};

// A mirror that may get this frame's reflected scene, with its squared distance to the camera.
struct SMirrorCandidate {
    CMirrorGizmo* gizmo;
    float distanceSq;
};

class CMirrorGizmoManager {
public:
    static constexpr int kMaxGizmos = 128;

    // Reserves a render texture for mirrors when the table has room.
    void setupSpecialTextures();
    void reset();
    // At most one reflected scene, for the nearest mirror that faces the camera; the number added.
    int addScenesToDisplayList(CDisplayList& list);
    void add(CMirrorGizmo* gizmo);
    void remove(CMirrorGizmo* gizmo);

    CMirrorGizmo* gizmos[kMaxGizmos] = {};
    int count = 0;
    // This frame's candidates, nearest first.
    SMirrorCandidate candidates[kMaxGizmos] = {};
    // The render texture the reflected scene is drawn into; -1 while none is reserved.
    s32 textureSlot = -1;
    int sceneCount = 0;
};

class CRTTGizmoManager {
public:
    static constexpr int kMaxGizmos = 32;

    void reset();
    // At most one camera scene, for the first registered gizmo that should render; the number added.
    int addScenesToDisplayList(CDisplayList& list);
    void add(CRTTGizmo* gizmo);
    void remove(CRTTGizmo* gizmo);

    CRTTGizmo* gizmos[kMaxGizmos] = {};
    int count = 0;
    CRTTGizmo* chosen = nullptr;
    int chosenCount = 0;
    // The render texture camera scenes are drawn into.
    s32 textureSlot = 0;
};

extern CMirrorGizmoManager gMirrorGizmoManager;
extern CRTTGizmoManager gRTTGizmoManager;

// What a gizmo's scene draws into and clips against: the render texture and the gizmo's plane (null
// for a scene of no gizmo).
s32 renderTextureOfGizmoScene(const CDisplayListScene& scene);
const float* clipPlaneOfGizmoScene(const CDisplayListScene& scene);

// The base 3D view of a frame: it sets the camera, works out what the frame can see and which lights
// matter, lets the level and the static meshes add their nodes to the shared display list, then culls
// and sorts every scene's nodes and draws the scenes one after another. Every step is a virtual
// operation, so a derived view can replace any one of them.
#pragma once

#include "foundation/math/bounding_box.h"
#include "foundation/math/vector.h"
#include "render/mini3d.h"
#include "render/render_options.h"
#include "sdk/types.h"

class CActor;
class CBasicLightInfo;
class CDisplayList;
class CDisplayListNode;
class CDisplayListScene;
class CStrList;
struct SDisplayListCallbackInfo;

class CBaseView {
public:
    static constexpr int kMaxVisibleRooms = 75;
    static constexpr int kRenderStatCount = 5;
    static constexpr float kMinFarClip = 2048.0f;
    static constexpr float kMaxFarClip = 30000.0f;
    // Casters further from the camera cast no node shadow; nearer ones fade in toward the camera.
    static constexpr float kNodeShadowRange = 50.0f;
    // The multi-texture blend that writes depth as grey instead of colour.
    static constexpr s32 kDepthMultiTextureBlend = 0x2C;

    CBaseView();
    virtual ~CBaseView() {}

    virtual void reset();
    virtual void reset(CActor* actor);
    virtual float getNearClip() { return 0.25f; }
    virtual void applyStreamingCinemat(const CVector& position, const CEulerAngles& angles);
    // The height of the bars that bring the window to the desired aspect ratio; 0 when it is wider.
    virtual int getLetterboxBorderThickness();
    virtual float getLetterboxDesiredAspectRatio() { return 16.0f / 9.0f; }
    virtual void createDisplayList(CDisplayList& list);
    virtual void setupViewSettings(CDisplayList& list);
    virtual void computeVisibility(CDisplayList& list);
    virtual void setupRTTScenes(CDisplayList& list);
    virtual void computeRTTSceneVisibility(CDisplayList& list);
    virtual void computeVisibleVolume(CDisplayList& list);
    virtual void computeVisibleLightList(CDisplayList& list);
    virtual void checkAddVisibleLight(CDisplayList& list, const CBasicLightInfo& light);
    virtual void computeMasterClipVolume(CDisplayList& list);
    virtual void setupShadowMapScenes(CDisplayList& list);
    virtual void computeShadowSceneVisibility(CDisplayList& list);
    virtual void addToDisplayList(CDisplayList& list);
    virtual void addDebugToDisplayList(CDisplayList& list);
    virtual void renderDisplayList(CDisplayList& list);
    virtual void computeSceneRenderList(CDisplayList& list);
    virtual void cullAndSortSceneDisplayLists(CDisplayList& list);
    virtual void cullAndSortOneSceneDisplayList(CDisplayList& list, CDisplayListScene& scene);
    virtual void renderScenes(CDisplayList& list);
    virtual void renderOneScene(CDisplayList& list, CDisplayListScene& scene);
    virtual void beginRenderRTTScene(CDisplayList& list, CDisplayListScene& scene);
    virtual void renderRTTScene(CDisplayList& list, CDisplayListScene& scene);
    virtual void endRenderRTTScene(CDisplayList& list, CDisplayListScene& scene);
    virtual void renderDepthScene(CDisplayList& list, CDisplayListScene& scene);
    virtual void renderLitScene(CDisplayList& list, CDisplayListScene& scene);
    virtual void renderWireFrameScene(CDisplayList& list, CDisplayListScene& scene);
    virtual void beginRenderMainScene(CDisplayList& list, CDisplayListScene& scene);
    virtual void renderMainScene(CDisplayList& list, CDisplayListScene& scene);
    virtual void endRenderMainScene(CDisplayList& list, CDisplayListScene& scene);
    virtual void renderLitSceneOpaqueGen2(CDisplayList& list, CDisplayListScene& scene, SDisplayListCallbackInfo& info);
    virtual void renderLitSceneTransparentGen2(CDisplayList& list, CDisplayListScene& scene,
                                               SDisplayListCallbackInfo& info);
    virtual void renderLitSceneGen2(CDisplayList& list, CDisplayListScene& scene);
    virtual void renderShadowSceneGen2(CDisplayList& list, CDisplayListScene& scene);
    virtual void setupNodeGen2(SDisplayListCallbackInfo& info);
    // Turns the light copy into a spot that frames the record's node and opens the node-shadow
    // texture with the renderer looking from the light; false when the node casts no shadow.
    virtual bool beginRenderNodeShadowGen2(CBasicLightInfo& light, SDisplayListCallbackInfo& info,
                                           CDisplayListScene& mainScene);
    virtual void endRenderNodeShadowGen2(SDisplayListCallbackInfo& info);
    // Projects the node-shadow texture from the light onto the set and the receivers around it.
    virtual void renderNodeShadowOnSetGen2(CBasicLightInfo& light, SDisplayListCallbackInfo& info,
                                           CDisplayListScene& mainScene);
    virtual void renderCheapShadowGen2(SDisplayListCallbackInfo& info);
    virtual void renderDisplayList2D(CDisplayList& list);
    virtual void renderShadowMapDebug2d(CDisplayList& /*list*/) {}

    void setWindow(float x0, float y0, float x1, float y1);
    // The views' assets: caches the texture that blob shadows fall off with; 0, with the reason added,
    // on failure, else 1.
    static int cache(CStrList& errors, CStrList& dependencies);

    // The far plane for a set of that box: its diagonal, within 2,048 and 30,000 feet.
    static float computeFarClip(const CBoundingBox3D& setBox);
    // The box the frame's far plane and visible volume come from; empty while no set is loaded.
    static CBoundingBox3D getSetBoundingBox();

    CVector viewPosition;
    CEulerAngles viewOrientation;
    float focalLength;
    float window[4];
    EZoomMethod zoomMethod;
    CVector offsetVector;
    SRenderOptions renderOptions;
    u8 flag;
    CVector visibilityPosition;
    s32 cameraRoom;
    s32 visibleRoomCount;
    s32 visibleRooms[kMaxVisibleRooms];
    SRenderStats renderStats[kRenderStatCount];

private:
    CBaseView(const CBaseView&) = delete;
    CBaseView& operator=(const CBaseView&) = delete;

    // The nodes that cast node shadows (flag 0x4) and blob shadows (flag 0x800), gathered once for
    // the cull of every scene; null outside that pass.
    CDisplayListNode** shadowCasters;
    int shadowCasterCount;
    CDisplayListNode** cheapShadowCasters;
    int cheapShadowCasterCount;

    // Offers the set's lights that are on: those of the visible rooms, each once, or all of them.
    void addPortalLights(CDisplayList& list);
    // A light in no room may be seen; one in a room only when a main or picture scene sees that room
    // or a room that can see it.
    static bool isLightRoomSeen(const CDisplayList& list, const CVector& position);
    // The shadow scene's casters: nodes of the scene light's kind that its switches let cast.
    void cullShadowScene(CDisplayList& list, CDisplayListScene& scene);
    // The other lighting models' shadow maps: a scene per light, largest on screen first.
    void setupShadowMapScenesForLights(CDisplayList& list);
    void drawSortedNodes(CDisplayList& list, CDisplayListScene& scene, SDisplayListCallbackInfo& info, bool opaquePass);
    void setupBasicGen2(CDisplayList& list, SDisplayListCallbackInfo& info);
};

// The level's mirrors and picture cameras, which give the frame scenes of their own, sit above the
// renderer and register these at start-up; unset, there are none.
struct SViewGizmoHooks {
    // Adds the mirrors' scenes, then the cameras'; the number added.
    int (*addScenesToDisplayList)(CDisplayList& list);
    // The render texture a mirror's or camera's scene draws into.
    s32 (*renderTextureOfScene)(const CDisplayListScene& scene);
    // The plane the scene clips against; null for a scene of no mirror or camera.
    const float* (*clipPlaneOfScene)(const CDisplayListScene& scene);
};

extern SViewGizmoHooks gViewGizmoHooks;

// The effect system sits above the renderer and registers these at start-up; unset, views draw no
// effects.
struct SViewEffectHooks {
    // The nodes of the running effects, and the effect system's overlay.
    void (*addToDisplayList)(CDisplayList& list);
    void (*addDebugToDisplayList)(CDisplayList& list);
};

extern SViewEffectHooks gViewEffectHooks;

// The physics manager sits above the renderer and registers this at start-up: it adds the shapes of
// the main world's geoms. Unset, the physics debug view draws nothing.
extern void (*gViewPhysicsDebugHook)(CDisplayList& list);

// Multiplies every view's zoom.
extern float gZoomHack;
extern bool gRenderCollisionGeometry;
extern bool gRenderEffects;
extern bool g_DrawModeWire;

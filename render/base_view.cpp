/*
 * Turns one camera into a frame: it fills a CDisplayList with what can be seen, then draws that
 * list through CMini3D. createDisplayList settles the camera, rooms, lights and extra scenes
 * before any nodes are added; renderDisplayList then orders the scenes, culls and sorts the nodes
 * for each one, and draws. Scene 0 is the main view, and mirror, picture, depth and shadow scenes
 * are appended after it, so the steps that append scenes and the steps that loop over them depend
 * on their order. CMini3D is shared global state, so each drawing stage sets its own camera and
 * origin and puts back, by scoped CSave objects or by hand, what it changed. The set, gizmo and
 * effect code is reached through hook tables.
 */
#include "render/base_view.h"

#include "foundation/core/address.h"
#include "foundation/core/fatal.h"
#include "foundation/math/clip_volume.h"
#include "foundation/math/convex_polyhedron.h"
#include "foundation/math/math_utils.h"
#include "foundation/math/matrix.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/string_utils.h"
#include "platform/sound/sound_front_end.h"
#include "render/display_list.h"
#include "render/level_set_hooks.h"
#include "render/light_info.h"
#include "render/render_context.h"
#include "render/render_switches.h"
#include "render/special_textures.h"
#include "render/static_opaque_mesh_list.h"
#include "render/texture_struct.h"
#include "game/game_base.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Multiplies the zoom worked out from the focal length in setupViewSettings; 1 leaves it as it is.
float gZoomHack = 1.0f;
// Read once per frame in setupViewSettings, where it changes the list's copy of the options and
// not the view's own.
bool gRenderCollisionGeometry = false;
// Gates the effect hook in addToDisplayList only; the effects' debug hook runs whatever this
// holds.
bool gRenderEffects = true;
// With this set, renderLitSceneGen2 draws in fill mode 1 and renderLitScene adds
// renderWireFrameScene as a second pass.
bool g_DrawModeWire = false;

namespace {

// Default gizmo hook: it adds no scenes and reports none, so a view works before any gizmo code
// has installed itself.
int addNoGizmoScenes(CDisplayList& /*list*/)
{
    return 0;
}

s32 noGizmoTexture(const CDisplayListScene& /*scene*/)
{
    return 0;
}

const float* noGizmoPlane(const CDisplayListScene& /*scene*/)
{
    // A null plane makes beginRenderRTTScene leave the custom clip plane alone.
    return nullptr;
}

}  // namespace

// These three are called with no null test, so whoever replaces them must supply all three
// functions.
SViewGizmoHooks gViewGizmoHooks = {addNoGizmoScenes, noGizmoTexture, noGizmoPlane};
// Unlike the gizmo hooks, both entries may stay null; they are tested before each call.
SViewEffectHooks gViewEffectHooks = {nullptr, nullptr};
// May stay null. It is called only when the game object exists and its physicsDebug is set.
void (*gViewPhysicsDebugHook)(CDisplayList& list) = nullptr;

namespace {

// The loaded set's name, less any extension, is the stem (ignoring case).
bool isSetNamed(const char* stem)
{
    // strrchr finds the last dot, so "a.b.c" has the stem "a.b". Comparing lengths first stops a
    // mere prefix from matching: "library1a" has 9 characters, so a set called "library1ab", with
    // 10, is refused before any text is compared.
    const char* const name = gLevelSetHooks.name();
    const char* const dot = strrchr(name, '.');
    const int length = dot != nullptr ? static_cast<int>(dot - name) : static_cast<int>(strlen(name));
    return length == static_cast<int>(strlen(stem)) && __kvo_strnicmp(name, stem, length) == 0;
}

// Blob shadows fall off with the spot falloff.
textureStruct makeShadowFalloffTexture()
{
    // Only the name is set here, because this runs during static initialisation; the texture
    // itself is requested later, by CBaseView::cache.
    textureStruct texture;
    texture.setName("lights\\default_spot_falloff.tga");
    return texture;
}

// Shared by all views. renderNodeShadowOnSetGen2 binds it at the falloff stage, so cache has to
// have succeeded before shadows are drawn.
textureStruct shadowFalloffTexture = makeShadowFalloffTexture();

// Half the side of the box that computeVisibleVolume uses when there is nothing to bound the view
// by; the box runs from -32767 to 32767 on each axis.
constexpr float kUnboundedVolume = 32767.0f;

// Ascending keys; equal keys keep the order the nodes were added in.
int displayListSortFunc(const void* a, const void* b)
{
    // The comparison is by plain key. The meaning of near, far, opaque and transparent is already
    // folded into the key's sign and size by cullAndSortOneSceneDisplayList.
    const SDisplayListSortEntry& left = *static_cast<const SDisplayListSortEntry*>(a);
    const SDisplayListSortEntry& right = *static_cast<const SDisplayListSortEntry*>(b);
    if (left.key < right.key) {
        return -1;
    }
    if (left.key > right.key) {
        return 1;
    }
    // qsort makes no promise about equal elements, so the node addresses break the tie. That
    // matches the order of adding as long as the list hands out nodes at rising addresses.
    return (left.node > right.node) - (left.node < right.node);
}

// Sorts an array of pointers, so each argument is a pointer to a node pointer. Lower layers come
// first and are therefore drawn beneath higher ones; within a layer the address decides, which
// keeps the order the same from frame to frame.
int sort2DByLayer(const void* a, const void* b)
{
    const SDisplayListNode2D* const left = *static_cast<const SDisplayListNode2D* const*>(a);
    const SDisplayListNode2D* const right = *static_cast<const SDisplayListNode2D* const*>(b);
    if (left->layer != right->layer) {
        return left->layer < right->layer ? -1 : 1;
    }
    return (left > right) - (left < right);
}

// Distance from a point to a node's box in the node's own axes; 0 inside.
float distanceToNodeBox(const CDisplayListNode& node, const CVector& point)
{
    // The transposed rotation takes the offset from world axes into the node's axes, where the box
    // is aligned and each axis can be treated alone.
    const CVector local = node.orientation.transformTransposed(point - node.centre);
    const float half[3] = {node.halfExtents.x, node.halfExtents.y, node.halfExtents.z};
    const float coordinates[3] = {local.x, local.y, local.z};
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        // Clamping gives the nearest point of the box on this axis. With half extents of 2, a
        // local point (5, 6, 0) clamps to (2, 2, 0), the squares add up to 9 + 16 = 25 and the
        // distance is 5. A coordinate within the box adds 0.
        const float clamped = coordinates[i] > half[i] ? half[i] : (coordinates[i] < -half[i] ? -half[i] : coordinates[i]);
        sum += (coordinates[i] - clamped) * (coordinates[i] - clamped);
    }
    return sqrtf(sum);
}

// What drawing a scene changes and puts back: colour, fog, lighting, blends.
struct SSavedSceneState {
    // Held as one local for the length of a scene's drawing. The fill mode is not among these
    // members, so the functions that change it set it back by hand.
    CSaveARGB colour;
    CSaveFogEnable fog;
    CSaveLightEnable lighting;
    CSaveMultiTextureBlend blend;
    CSaveDestBlend destination;
    CSaveBlendEnable blending;
};

// Places the renderer at the node's frame; true when an instance frame was pushed.
bool placeNode(const CDisplayListNode& node)
{
    // Tested first, so it wins over the world-space flag. Such a node is drawn with whatever
    // origin the renderer holds at that moment.
    if ((node.flags & CDisplayListNode::kFlagNoInstance) != 0) {
        return false;
    }
    if ((node.flags & CDisplayListNode::kFlagWorldSpace) != 0) {
        CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
        return false;
    }
    // The only path that returns true. Callers must pair exactly this case with
    // CMini3D::instanceRestore after the node's callback, or the instance frames go out of
    // balance.
    CMini3D::setOriginAndInstance(node.origin, node.orientation);
    return true;
}

}  // namespace

// The caster lists start as null and hold arrays only while cullAndSortSceneDisplayLists runs;
// cullShadowScene reads null as "look at every node".
CBaseView::CBaseView()
    : shadowCasters(nullptr), shadowCasterCount(0), cheapShadowCasters(nullptr),
      cheapShadowCasterCount(0)
{
    // The options get their defaults here because reset() leaves them alone, so a later reset
    // keeps the settings chosen for the view.
    renderOptions.setDefaults();
    reset();
}

// Puts back the camera and the visibility results only. The window ends up with no area, so
// setWindow has to be called before a frame is built, and a cameraRoom of -1 names no room.
void CBaseView::reset()
{
    viewPosition = CVector(0.0f, 0.0f, 0.0f);
    viewOrientation = CEulerAngles(0.0f, 0.0f, 0.0f);
    focalLength = 28.0f;
    for (float& edge : window) {
        edge = 0.0f;
    }
    zoomMethod = eZoomFit;
    offsetVector = CVector(0.0f, 0.0f, 0.0f);
    flag = 0;
    visibilityPosition = CVector(0.0f, 0.0f, 0.0f);
    cameraRoom = -1;
    visibleRoomCount = 0;
}

// The actor is not used here; both forms of reset leave the view in the same state.
void CBaseView::reset(CActor* /*actor*/)
{
    reset();
}

// Takes edges and not a size: width is window[2] - window[0] and height is window[3] - window[1]
// wherever they are needed.
void CBaseView::setWindow(float x0, float y0, float x1, float y1)
{
    window[0] = x0;
    window[1] = y0;
    window[2] = x1;
    window[3] = y1;
}

// Both positions move together, so the rooms are searched from where the picture is taken. The
// focal length and the window stay as they were.
void CBaseView::applyStreamingCinemat(const CVector& position, const CEulerAngles& angles)
{
    viewPosition = position;
    visibilityPosition = position;
    viewOrientation = angles;
}

// Half of the height left over once a picture of the desired shape fills the window's width. For a
// 640 by 480 window with square pixels and a desired ratio of 16:9, the picture is 360 high and
// each border is (480 - 360) / 2 = 60. A window already wider than that gives a negative value and
// so 0; fractions are cut off.
int CBaseView::getLetterboxBorderThickness()
{
    const float width = window[2] - window[0];
    const float height = window[3] - window[1];
    const float thickness =
        (height - CMini3D::getPixelAspectRatio() * width / getLetterboxDesiredAspectRatio()) * 0.5f;
    return thickness > 0.0f ? static_cast<int>(thickness) : 0;
}

// Returns 1 on success. On failure the renderer's message is added to the caller's errors and 0 is
// returned; files the texture depends on go into dependencies.
int CBaseView::cache(CStrList& errors, CStrList& dependencies)
{
    DynamicString error;
    if (!CMini3D::cacheTexture(&shadowFalloffTexture, error, dependencies)) {
        errors.add(error);
        return 0;
    }
    return 1;
}

// The far plane follows the size of the set, within fixed limits. A box of 300 by 400 by 0 has a
// diagonal of 500, which is then held between kMinFarClip and kMaxFarClip. A box whose min.x is
// above its max.x counts as empty, leaves the diagonal at 0 and so gets the smallest distance.
float CBaseView::computeFarClip(const CBoundingBox3D& setBox)
{
    float diagonal = 0.0f;
    if (setBox.min.x <= setBox.max.x) {
        diagonal = (setBox.max - setBox.min).length();
    }
    return diagonal < kMinFarClip ? kMinFarClip : (diagonal > kMaxFarClip ? kMaxFarClip : diagonal);
}

// Callers have to allow for an empty box, which they recognise by min.x being greater than max.x.
CBoundingBox3D CBaseView::getSetBoundingBox()
{
    return gLevelSetHooks.bounds();
}

// ---------------------------------------------------------------------------------------------
// Building the frame

void CBaseView::createDisplayList(CDisplayList& list)
{
    // The order matters. The view settings put the camera into CMini3D and scene 0, visibility is
    // worked out from that camera, and nodes are added last, when the list already holds the
    // visible rooms, lights and scenes.
    list.reset();
    setupViewSettings(list);
    computeVisibility(list);
    addToDisplayList(list);
}

void CBaseView::setupViewSettings(CDisplayList& list)
{
    list.ownerView = this;
    CMini3D::setWindow(window[0], window[1], window[2], window[3]);
    CMini3D::setProjectionMode(0);
    // A focal length of 18 gives a zoom of 1, so the default of 28 gives about 1.56 before
    // gZoomHack is applied.
    CMini3D::setZoom(focalLength / 18.0f * gZoomHack, zoomMethod);
    CMini3D::setViewPosition(viewPosition);
    CMini3D::setViewOrientation(viewOrientation);
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    // The far distance set here also reaches the sort keys, by way of the scene camera that is
    // read back from CMini3D below.
    CMini3D::setNearFarClippingPlane(getNearClip(), computeFarClip(getSetBoundingBox()));
    // The list works from its own copy of the options, so the override that follows lasts for this
    // frame's list only.
    list.renderOptions = renderOptions;
    if (gRenderCollisionGeometry) {
        list.renderOptions.collisionGeometryMode = 1;
    }
    // Starts the scene count afresh with the main scene; whatever is appended later begins at
    // index 1.
    list.sceneCount = 1;
    CDisplayListScene& main = *list.getScene(0);
    // Reads the camera back from the renderer, so it has to come after every window, zoom,
    // position and clipping call above.
    main.visibility.camera.setCameraFromMini3D();
    main.view = this;
}

void CBaseView::computeVisibility(CDisplayList& list)
{
    // Needs scene 0 and its camera as setupViewSettings left them. Leaves behind the rooms of
    // every scene, the visible volume, the light list and the shadow scenes.
    CDisplayListScene& main = *list.getScene(0);
    main.kind = CDisplayListScene::eKind_Main;
    CPortalVisibility& visibility = main.visibility;
    // Rooms are searched from visibilityPosition, which may differ from the position the picture
    // is drawn from.
    visibility.setVisPos(visibilityPosition);
    visibility.setClipRegion2D(window[0], window[1], window[2], window[3]);
    CConvexPolyhedron frustum;
    visibility.get3DClipVolumeFromViewFrustum(frustum, false);
    visibility.frustumVolume.setup(frustum);
    // With portal visibility switched off the cheaper trivial form fills in the rooms; later steps
    // read the same fields either way.
    if (list.renderOptions.portalVisibility) {
        visibility.computeVisibility();
    } else {
        visibility.computeTrivialVisibility();
    }
    visibility.copyToPortalGlobals();
    // Each step feeds the next. Texture scenes come first, so their rooms count towards the
    // visible volume and the lights; lights are tested against that volume; shadow scenes are
    // built from the accepted lights; the master volume then grows around those scenes, and their
    // own rooms are found last.
    setupRTTScenes(list);
    computeRTTSceneVisibility(list);
    computeVisibleVolume(list);
    computeVisibleLightList(list);
    setupShadowMapScenes(list);
    computeMasterClipVolume(list);
    computeShadowSceneVisibility(list);
    for (int i = 0; i < list.sceneCount; ++i) {
        const CDisplayListScene& scene = *list.getScene(i);
        // A scene with a shadow light counts as a shadow scene, one with a mirror or render target
        // as a texture scene, and anything else, a depth scene without a target included, as main.
        // The bits are combined, so one room can carry several.
        u8 bit = CDisplayList::kRoomInMainScene;
        if (scene.shadowLight != nullptr) {
            bit = CDisplayList::kRoomInShadowScene;
        } else if (scene.mirror != nullptr || scene.renderTarget != nullptr) {
            bit = CDisplayList::kRoomInRenderToTextureScene;
        }
        for (int r = 0; r < scene.visibility.visibleRoomCount; ++r) {
            const s32 room = scene.visibility.visibleRooms[r];
            // Room numbers outside the table are skipped, since they would index past
            // roomSceneBits.
            if (room >= 0 && room < CDisplayList::kMaxRooms) {
                list.roomSceneBits[room] |= bit;
            }
        }
    }
}

void CBaseView::setupRTTScenes(CDisplayList& list)
{
    // The hook appends its own scenes to the list and returns how many there are; the default hook
    // returns 0.
    list.renderToTextureSceneCount = gViewGizmoHooks.addScenesToDisplayList(list);
}

void CBaseView::computeRTTSceneVisibility(CDisplayList& list)
{
    for (int i = 0; i < list.sceneCount; ++i) {
        CDisplayListScene& scene = *list.getScene(i);
        // Scene 0 has its rooms already and no shadow scene has been added yet, so only texture
        // and depth scenes are handled here. A change that appends shadow scenes earlier would
        // have to revisit this test.
        if (scene.mirror != nullptr || scene.renderTarget != nullptr || scene.kind == CDisplayListScene::eKind_Depth) {
            scene.visibility.computeVisibility();
        }
    }
}

void CBaseView::computeVisibleVolume(CDisplayList& list)
{
    // Works out one convex solid that encloses what the frame can show. It is kept both as a
    // solid, which lights can cut and extend, and as a clip volume for quick box tests.
    CConvexPolyhedron solid;
    const CBoundingBox3D setBox = getSetBoundingBox();
    if (list.renderOptions.portalVisibility && setBox.min.x <= setBox.max.x) {
        solid.setToBox(setBox);
        // The first lighting model keeps only what some scene's portal volume leaves of the set.
        if (list.renderOptions.lightingModel == 3 &&
            solid.intersectClipVolume(list.getScene(0)->visibility.visibleVolume)) {
            // The solid is now the set's box cut down by the main scene's volume. The corners of
            // each other scene's cut box are added to it, so the result stays convex and covers
            // all the scenes, along with some space between them that none of them sees.
            for (int i = 1; i < list.sceneCount; ++i) {
                CConvexPolyhedron seen;
                seen.setToBox(setBox);
                // A scene whose volume misses the set's box has no corners to add.
                if (!seen.intersectClipVolume(list.getScene(i)->visibility.visibleVolume)) {
                    continue;
                }
                for (const CWingedEdgeModel::SVert* v = seen.getFirstVert(); v != nullptr; v = v->next) {
                    solid.addPoint(v->position);
                }
            }
        }
    } else {
        // With no portals, or with an empty set box, nothing limits the view, so a box large
        // enough to hold any ordinary position is used.
        const CVector far(kUnboundedVolume, kUnboundedVolume, kUnboundedVolume);
        solid.setToBox(CBoundingBox3D(-far, far));
    }
    // Kept beside the clip volume because checkAddVisibleLight and computeMasterClipVolume both
    // start from a copy of this solid.
    list.visibleVolumeSolid = solid;
    if (!list.visibleVolume.setup(solid)) {
        list.visibleVolume.setEmpty();
    }
}

void CBaseView::computeVisibleLightList(CDisplayList& list)
{
    list.lightCount = 0;
    // In this lighting model a full-bright picture needs no lights, so the list stays empty.
    if (list.renderOptions.fullBright && list.renderOptions.lightingModel == 3) {
        return;
    }
    // Lights of the set are offered before the dynamic ones. Once kMaxLights is reached further
    // lights are refused, so it is the dynamic lights at the end of the queue that drop out first.
    addPortalLights(list);
    // Has to run before the test for a dark moon, which reads the colour out of list.outdoorLight.
    gLevelSetHooks.getMoon(list);
    list.outdoorLightActive = false;
    const bool moonDark = list.outdoorLight.lights[0].light.color == 0;
    const bool moonShadowsOnly = gLevelSetHooks.outdoorShadows() && list.renderOptions.lightingMode == 0 &&
                                 list.renderOptions.lightingModel == 3;
    if (!moonDark && !moonShadowsOnly) {
        // One outdoor room in any scene is enough, so both loops stop at the first one found. With
        // no such room in sight the outdoor lights stay off.
        for (int i = 0; i < list.sceneCount && !list.outdoorLightActive; ++i) {
            const CPortalVisibility& visibility = list.getScene(i)->visibility;
            for (int r = 0; r < visibility.visibleRoomCount && !list.outdoorLightActive; ++r) {
                list.outdoorLightActive = gLevelSetHooks.isRoomOutdoor(visibility.visibleRooms[r]);
            }
        }
    }
    // Dynamic lights pass the same tests as the set's lights and are copied into the list, not
    // referred to.
    for (int i = 0; i < gDynamicLightQueue->count; ++i) {
        checkAddVisibleLight(list, gDynamicLightQueue->entries[i]);
    }
}

void CBaseView::addPortalLights(CDisplayList& list)
{
    const int lightCount = gLevelSetHooks.lightCount();
    if (lightCount == 0) {
        return;
    }
    // Without per-room lists every enabled light of the set is offered, and the tests in
    // checkAddVisibleLight alone decide.
    if (!list.renderOptions.perRoomLights) {
        for (int i = 0; i < lightCount; ++i) {
            if (const CBasicLightInfo* const light = gLevelSetHooks.enabledLight(i)) {
                checkAddVisibleLight(list, *light);
            }
        }
        return;
    }
    // A light reaching several visible rooms is offered once: one bit per light of the set.
    const int bytes = (lightCount + 7) / 8;
    // Ten lights need (10 + 7) / 8 = 2 bytes, and light 9 is then bit 1 of byte 1. The block is
    // handed back at the end with the same size, so a return added in between would leave it
    // taken.
    u8* const offered = static_cast<u8*>(pushScratchMemory(bytes));
    memset(offered, 0, static_cast<size_t>(bytes));
    for (int i = 0; i < list.sceneCount; ++i) {
        const CPortalVisibility& visibility = list.getScene(i)->visibility;
        for (int r = 0; r < visibility.visibleRoomCount; ++r) {
            const s32* roomLights = nullptr;
            const int roomLightCount = gLevelSetHooks.roomLights(visibility.visibleRooms[r], roomLights);
            for (int k = 0; k < roomLightCount; ++k) {
                const s32 index = roomLights[k];
                const u8 bit = static_cast<u8>(1u << (index & 7));
                if ((offered[index >> 3] & bit) != 0) {
                    continue;
                }
                // Marked before the light is known to be enabled, so a disabled light in several
                // rooms is also looked up just once.
                offered[index >> 3] |= bit;
                if (const CBasicLightInfo* const light = gLevelSetHooks.enabledLight(index)) {
                    checkAddVisibleLight(list, *light);
                }
            }
        }
    }
    popScratchMemory(bytes);
}

// A coarse test by rooms: could the light's room be seen from any room that a viewing scene shows?
// It can let through a light that turns out to be hidden.
bool CBaseView::isLightRoomSeen(const CDisplayList& list, const CVector& position)
{
    const int lightRoom = gLevelSetHooks.findRoomForPoint(position);
    SPortalEntry room;
    // A light whose position lies in no known room can't be judged this way and is kept.
    if (!gLevelSetHooks.getRoom(lightRoom, room)) {
        return true;
    }
    for (int i = 0; i < list.sceneCount; ++i) {
        const CDisplayListScene& scene = *list.getScene(i);
        // The rooms of a shadow scene are those a light reaches, not those a viewer sees, so they
        // don't count.
        if (scene.shadowLight != nullptr) {
            continue;
        }
        for (int r = 0; r < scene.visibility.visibleRoomCount; ++r) {
            const s32 seen = scene.visibility.visibleRooms[r];
            if (gLevelSetHooks.canPossiblySeeRoomFromOtherRoom(seen, lightRoom)) {
                return true;
            }
        }
    }
    return false;
}

void CBaseView::checkAddVisibleLight(CDisplayList& list, const CBasicLightInfo& light)
{
    // Refuses a light when the list is full, which also keeps the slot taken below within the
    // array, and a light that acts on neither the set nor actors.
    if (list.lightCount >= CDisplayList::kMaxLights || (light.lightSetFlag == 0 && light.lightActorFlag == 0)) {
        return;
    }
    // A baked light may be left out only if it lights no actors; otherwise the actors would lose
    // its contribution.
    if (list.renderOptions.skipBakedLights && light.bakedFlag != 0 && light.lightActorFlag == 0) {
        return;
    }
    // The first free slot, which is claimed only when lightCount is raised. The returns before
    // that point leave the list as it was.
    CActiveLightInfo& slot = list.lights[list.lightCount];
    // Private and outdoor-style lights skip the volume and room tests. They are kept if checkBox
    // finds something for their box among opaque or transparent content, and the box then serves
    // as both reach and shadow volume.
    if (light.privateShadowLight != 0 || light.outdoorStyleLight != 0) {
        if (list.checkBox(light.worldBox, CDisplayListNode::kFlagOpaque | CDisplayListNode::kFlagTransparent) == 0) {
            return;
        }
        slot.light = light;
        slot.light.precomputeStuff();
        slot.shadowScene = -1;
        slot.reach.setToBox(light.worldBox);
        slot.shadowVolume.setToBox(light.worldBox);
        ++list.lightCount;
        return;
    }
    // Below 0 the box is outside the visible volume, above 0 it is wholly inside, and 0 means it
    // straddles the edge. The branches below depend on these three cases.
    const int inside = list.visibleVolume.classifyBox(light.worldBox);
    if (inside < 0 || !isLightRoomSeen(list, light.position)) {
        return;
    }
    CClipVolume reach;
    CConvexPolyhedron solid;
    bool haveSolid = false;
    if (inside > 0) {
        // Nothing of the light sticks out of view, so its own planes describe its reach and no
        // cutting is needed.
        light.getWorldSpaceClipVolume(&reach);
    } else if (light.castActorShadows == 0 && light.castSetShadows == 0) {
        // A straddling light that casts no shadows makes do with its loose box, which is cheaper
        // than cutting a solid.
        reach.setToBox(light.worldBox);
    } else {
        // For a straddling light that casts shadows, the visible solid is cut by the light's
        // planes, which leaves the part that is both lit and in view. If nothing is left the light
        // is dropped.
        static_cast<CWingedEdgeModel&>(solid) = list.visibleVolumeSolid;
        CVector normals[6];
        float distances[6];
        const int planes = light.getWorldSpaceClipPlanes(normals, distances);
        if (!solid.intersectHalfSpaces(planes, normals, distances) || !reach.setup(solid)) {
            return;
        }
        haveSolid = true;
    }
    slot.light = light;
    slot.reach = reach;
    // Run on the stored copy, after the assignment; the directional case further down reads its
    // corners from this copy.
    slot.light.precomputeStuff();
    slot.shadowScene = -1;
    ++list.lightCount;
    // Only methods 1 and 2 need to know where casters can stand; for any other method the shadow
    // volume is left empty.
    const s32 method = list.renderOptions.getLightShadowMethod(&light);
    if (method != 1 && method != 2) {
        slot.shadowVolume.setEmpty();
        return;
    }
    // The light is entirely in view, so anything that can block it lies within its reach.
    if (inside > 0) {
        slot.shadowVolume = reach;
        return;
    }
    // No cut solid was made for this light, so the light's box is the region to extend.
    if (!haveSolid) {
        solid.setToBox(light.worldBox);
    }
    if (light.lightType == eLightType_Directional) {
        // Casters lie anywhere along the light's box, from its near to its far distance.
        const CBasicLightInfo& listed = slot.light;
        // The bits of k pick a corner of the light's box: bit 0 the sign of x, bit 1 the sign of
        // y, bit 2 the far or the near distance. So k = 5 gives (+x, -y, fallOff).
        for (int k = 0; k < 8; ++k) {
            const CVector local((k & 1) != 0 ? listed.halfExtents.x : -listed.halfExtents.x,
                                (k & 2) != 0 ? listed.halfExtents.y : -listed.halfExtents.y,
                                (k & 4) != 0 ? listed.fallOff : listed.nearClip);
            solid.addPoint(listed.position + listed.orientation.transform(local));
        }
    } else {
        // A caster stands somewhere between the light and the surface it darkens. Adding the
        // light's position to the convex solid takes in all of those lines, including casters that
        // are out of view themselves.
        solid.addPoint(light.position);
    }
    if (!slot.shadowVolume.setup(solid)) {
        slot.shadowVolume.setEmpty();
    }
}

void CBaseView::computeMasterClipVolume(CDisplayList& list)
{
    // Widens the visible solid towards the shadow lights, so that it also holds objects that are
    // off screen but can throw a shadow into view.
    CConvexPolyhedron solid;
    static_cast<CWingedEdgeModel&>(solid) = list.visibleVolumeSolid;
    for (int i = 0; i < list.sceneCount; ++i) {
        const CDisplayListScene& scene = *list.getScene(i);
        const CBasicLightInfo* const light = scene.shadowLight;
        // Scenes without a shadow light, and those of private lights, do not widen the volume.
        if (light == nullptr || light->privateShadowLight != 0) {
            continue;
        }
        if (list.renderOptions.lightingModel == SRenderOptions::kLightingModelGen2 &&
            __kvo_stricmp(light->name, "moon") == 0) {
            continue;
        }
        // A perspective camera sees everything from a single point, so adding that point is
        // enough.
        const CVisibilityCamera& camera = scene.visibility.camera;
        if (!camera.isOrthographic()) {
            solid.addPoint(camera.position);
            continue;
        }
        // A directional light's box has no apex: its near face's corners bound what can cast.
        const CVector lightPosition = light->getLightPos();
        const float halfWidth = 0.5f * light->size.x;
        const float halfHeight = 0.5f * light->size.y;
        // Bit 0 picks the side in x and bit 1 the side in y, so corner 1 is (+halfWidth,
        // -halfHeight) on the near face. The light's axes then turn it into world space.
        for (int corner = 0; corner < 4; ++corner) {
            const CVector local((corner & 1) != 0 ? halfWidth : -halfWidth, (corner & 2) != 0 ? halfHeight : -halfHeight,
                                light->nearClip);
            solid.addPoint(lightPosition + light->orientation.transform(local));
        }
    }
    list.masterClipVolume.setup(solid);
}

void CBaseView::setupShadowMapScenes(CDisplayList& list)
{
    // The other lighting models build a scene for each light; the Gen2 model uses the single scene
    // set up below.
    if (list.renderOptions.lightingModel != SRenderOptions::kLightingModelGen2) {
        setupShadowMapScenesForLights(list);
        return;
    }
    // One shadow scene, seen from the view's camera and tied to the moon; a mirror and a camera can
    // have taken every scene already.
    if (list.sceneCount >= CDisplayList::kMaxScenes) {
        return;
    }
    CDisplayListScene& scene = *list.getScene(list.sceneCount);
    // Cleared first, because the slot may still hold what an earlier use left in it.
    scene.reset();
    scene.kind = CDisplayListScene::eKind_Shadow;
    // Points at the list's own entry and not at a copy. computeShadowSceneVisibility recognises
    // outdoor lights by this address.
    scene.shadowLight = &list.outdoorLight.lights[0].light;
    scene.visibility.camera.setCameraFromMini3D();
    scene.visibility.setDefaultVisPos();
    scene.visibility.setDefaultClipRegion2D();
    // The scene's frustum is the whole set: which rooms it sees is decided by their being outdoors.
    scene.visibility.frustumVolume.setToBox(getSetBoundingBox());
    scene.visibility.visibleVolume = scene.visibility.frustumVolume;
    // Counted last, once the scene is complete, so loops over the list don't meet a half-filled
    // one.
    ++list.sceneCount;
}

void CBaseView::setupShadowMapScenesForLights(CDisplayList& list)
{
    // Pairs a light with its area on screen, so the sort doesn't have to work the area out again.
    struct SCandidate {
        CActiveLightInfo* entry;
        float area;
    };
    // Room for every listed light plus the two outdoor ones, so the array can't overflow even if
    // all of them qualify.
    SCandidate candidates[CDisplayList::kMaxLights + 2];
    int count = 0;
    const SRenderOptions& options = list.renderOptions;
    const bool outdoorShadowsOnly =
        gLevelSetHooks.outdoorShadows() && options.lightingMode == 0 && options.lightingModel == 3;
    if (list.outdoorLightActive && !outdoorShadowsOnly) {
        for (const int index : {1, 0}) {
            CActiveLightInfo& entry = list.outdoorLight.lights[index];
            entry.shadowScene = -1;
            candidates[count++] = {&entry, entry.light.getScreenArea()};
        }
    }
    for (int i = 0; i < list.lightCount; ++i) {
        CActiveLightInfo& entry = list.lights[i];
        entry.shadowScene = -1;
        // Only method 1 draws into a shadow map. Entries that do not qualify still have their
        // shadowScene set to -1 above.
        if (options.getLightShadowMethod(&entry.light) == 1) {
            candidates[count++] = {&entry, entry.light.getScreenArea()};
        }
    }
    // Largest area first, so the lights that cover most of the screen get the limited maps and
    // scenes. Areas 10, 40, 25 become 40, 10, 25 after the first swap and 40, 25, 10 after the
    // second.
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            if (candidates[i].area < candidates[j].area) {
                const SCandidate swap = candidates[i];
                candidates[i] = candidates[j];
                candidates[j] = swap;
            }
        }
    }
    const SSpecialTextures::SGroup& maps = gSpecialTextures.others[SSpecialTextures::kShadowMapGroup];
    int nextSlot = 0;
    // Private lights draw into maps counted from their own starting index, which the game object
    // supplies.
    int nextPrivateSlot = gGameBase != nullptr ? gGameBase->firstPrivateShadowSlot : 0;
    for (int i = 0; i < count && gUseShadowMaps; ++i) {
        CActiveLightInfo& entry = *candidates[i].entry;
        CBasicLightInfo& light = entry.light;
        // A cube shadow needs a scene per face; beside the main scene there are never six.
        if (light.useCubeShadow() || list.sceneCount >= CDisplayList::kMaxScenes) {
            continue;
        }
        // A reference, so the increment below advances whichever of the two counters this light
        // belongs to.
        int& slot = light.privateShadowLight != 0 ? nextPrivateSlot : nextSlot;
        // Checks against the maps that exist and against the size of the array. A light without a
        // map is passed over, but later ones are still tried, since the other counter may have
        // room.
        if (slot < 0 || slot >= maps.count || slot >= SSpecialTextures::kMaxOthers) {
            continue;
        }
        entry.shadowScene = slot++;
        // The width serves for both sides of the window, so the maps are taken to be square.
        const float size = static_cast<float>(maps.entries[entry.shadowScene].width);

        CDisplayListScene& scene = *list.getScene(list.sceneCount);
        scene.reset();
        scene.kind = CDisplayListScene::eKind_Shadow;
        scene.shadowLight = &light;
        scene.shadowMapIndex = entry.shadowScene;
        CVisibilityCamera& camera = scene.visibility.camera;
        camera.setWindow(0.0f, 0.0f, size, size);
        const bool directional = light.lightType == eLightType_Directional;
        // The zoom makes the light's cross-section fill the map. A spot with size.z 20 and size.x
        // 10 gets 2 * 20 / 10 = 4; an orthographic light of the same width uses a distance of 1
        // and gets 0.2. A size of 0 falls back to 1 and avoids a division by zero.
        const float distance = directional ? 1.0f : light.size.z;
        const float zoomX = light.size.x > 0.0f ? 2.0f * distance / light.size.x : 1.0f;
        const float zoomY = light.size.y > 0.0f ? 2.0f * distance / light.size.y : 1.0f;
        camera.setProjection(directional ? CVisibilityCamera::kProjectionOrthographic : 0, zoomX, zoomY,
                             light.nearClip, light.fallOff);
        camera.setView(light.getLightPos(), light.orientation);
        scene.visibility.setDefaultVisPos();
        scene.visibility.setDefaultClipRegion2D();

        CConvexPolyhedron solid;
        camera.get3DVolumeForViewFrustum(solid, false);
        // These directional lights keep their full box and are not trimmed to what the viewer
        // sees.
        const bool wholeFrustum = directional && (light.privateShadowLight != 0 || light.outdoorStyleLight != 0);
        // Other lights keep only the part of their frustum that overlaps the visible volume. It is
        // then stretched back to the light, so that casters between the light and the visible part
        // are not lost.
        if (!wholeFrustum) {
            if (!solid.intersectClipVolume(list.visibleVolume)) {
                continue;
            }
            if (directional) {
                // A directional light has no single point to stretch back to, so the four corners
                // of its near face are used instead.
                const CVector half(light.size.x * 0.5f, light.size.y * 0.5f, 0.0f);
                for (const float sx : {-1.0f, 1.0f}) {
                    for (const float sy : {-1.0f, 1.0f}) {
                        const CVector corner(sx * half.x, sy * half.y, light.nearClip);
                        solid.addPoint(light.position + light.orientation.transform(corner));
                    }
                }
            } else {
                solid.addPoint(light.position);
            }
        }
        scene.visibility.frustumVolume.setup(solid);
        scene.visibility.visibleVolume = scene.visibility.frustumVolume;
        ++list.sceneCount;
    }
}

void CBaseView::computeShadowSceneVisibility(CDisplayList& list)
{
    // Starts at 1 because the main scene's rooms are known; scenes without a shadow light were
    // handled by computeRTTSceneVisibility.
    for (int i = 1; i < list.sceneCount; ++i) {
        CDisplayListScene& scene = *list.getScene(i);
        const CBasicLightInfo* const light = scene.shadowLight;
        if (light == nullptr) {
            continue;
        }
        CPortalVisibility& visibility = scene.visibility;
        // A private light shadows only the nodes of its owner, so the simplest room test will do.
        if (light->privateShadowLight != 0) {
            visibility.computeSimpleVisibility();
            continue;
        }
        // Outdoor lights are told apart by address, which works because the scene points straight
        // into list.outdoorLight.
        if (light != &list.outdoorLight.lights[0].light && light != &list.outdoorLight.lights[1].light) {
            visibility.computeVisibility();
            continue;
        }
        // Outdoor lights shade only outdoor rooms; one level is built to need the doorways even so.
        if (isSetNamed("library1a")) {
            visibility.computeVisibility();
        } else {
            visibility.computeTrivialVisibility();
        }
        // Squeezes the array in place: rooms 3, 7, 9 with 7 indoors become 3, 9 and a count of 2.
        // The write index never gets ahead of the read index, so no room is overwritten before it
        // has been looked at.
        int kept = 0;
        for (int r = 0; r < visibility.visibleRoomCount; ++r) {
            const s32 room = visibility.visibleRooms[r];
            if (gLevelSetHooks.isRoomOutdoor(room)) {
                visibility.visibleRooms[kept++] = room;
            }
        }
        visibility.visibleRoomCount = kept;
    }
}

void CBaseView::addToDisplayList(CDisplayList& list)
{
    // Emptied before the set adds its nodes and handed over right after, so what it gathers in
    // between belongs to this frame alone.
    gStaticOpaqueMeshList->reset();
    gLevelSetHooks.addToDisplayList(list);
    gStaticOpaqueMeshList->addToDisplayList(list);
    if (gRenderEffects && gViewEffectHooks.addToDisplayList != nullptr) {
        gViewEffectHooks.addToDisplayList(list);
    }
}

void CBaseView::addDebugToDisplayList(CDisplayList& list)
{
    if (gSound != nullptr) {
        gSound->addDebugToDisplayList(list);
    }
    if (gViewEffectHooks.addDebugToDisplayList != nullptr) {
        gViewEffectHooks.addDebugToDisplayList(list);
    }
    // Both remaining steps read the game object, so they end here without one.
    if (gGameBase == nullptr) {
        return;
    }
    if (gGameBase->physicsDebug && gViewPhysicsDebugHook != nullptr) {
        gViewPhysicsDebugHook(list);
    }
    if (gGameBase->cheatFlags[CGameBase::kCheatShowActorNames] != 0) {
        gGameBase->addDebugActorName3DToDisplayList(list);
    }
}

// ---------------------------------------------------------------------------------------------
// Culling, sorting and drawing

void CBaseView::renderDisplayList(CDisplayList& list)
{
    // Expects a list that createDisplayList has filled. The render order and the sorted entries
    // must both exist before renderScenes, which reads nothing else to decide what to draw.
    for (SRenderStats& stats : renderStats) {
        stats.reset();
    }
    computeSceneRenderList(list);
    cullAndSortSceneDisplayLists(list);
    renderScenes(list);
    int setVisibleRoomCount = 0;
    const s32* setVisibleRooms = nullptr;
    gLevelSetHooks.getCurrentVisibility(cameraRoom, setVisibleRoomCount, setVisibleRooms);
    // The hook's room list is copied, so the view keeps it after the hook's data changes. The
    // count is cut to the size of the view's array, and an empty result skips the copy because its
    // pointer may be null.
    visibleRoomCount = setVisibleRoomCount < kMaxVisibleRooms ? setVisibleRoomCount : kMaxVisibleRooms;
    if (visibleRoomCount > 0) {
        memcpy(visibleRooms, setVisibleRooms, static_cast<size_t>(visibleRoomCount) * sizeof(s32));
    }
}

void CBaseView::computeSceneRenderList(CDisplayList& list)
{
    int order = 0;
    for (int pass = 0; pass < 2; ++pass) {
        // Goes backwards, so scene 0 comes after the texture scenes whose pictures it may show.
        // With main 0, mirror 1 and shadow 2, this renderer gets 1, 0, 2, while lighting model 3
        // gets 2, 1, 0.
        for (int i = list.sceneCount - 1; i >= 0; --i) {
            CDisplayListScene* const scene = list.getScene(i);
            const bool shadow = scene->shadowLight != nullptr;
            // The first model takes every scene in one pass; this renderer puts shadow scenes last.
            if (list.renderOptions.lightingModel == 3 ? pass == 0 : shadow == (pass == 1)) {
                list.sceneRenderOrder[order++] = scene;
            }
        }
    }
}

void CBaseView::cullAndSortSceneDisplayLists(CDisplayList& list)
{
    // These arrays live on the stack and are lent to cullShadowScene through the members. The
    // casters are gathered once per frame instead of once for every shadow scene, and a node with
    // both flags goes into both lists.
    CDisplayListNode* casters[CDisplayList::kMaxNodes];
    CDisplayListNode* cheapCasters[CDisplayList::kMaxNodes];
    shadowCasterCount = 0;
    cheapShadowCasterCount = 0;
    for (int i = 0; i < list.getNodeCount(); ++i) {
        CDisplayListNode* const node = list.getNode(i);
        if ((node->flags & CDisplayListNode::kFlagShadowCaster) != 0) {
            casters[shadowCasterCount++] = node;
        }
        if ((node->flags & CDisplayListNode::kFlagCheapShadowCaster) != 0) {
            cheapCasters[cheapShadowCasterCount++] = node;
        }
    }
    shadowCasters = casters;
    cheapShadowCasters = cheapCasters;
    for (int i = 0; i < list.sceneCount; ++i) {
        cullAndSortOneSceneDisplayList(list, *list.getScene(i));
    }
    // Must be cleared before returning, since the arrays vanish with this call. Null also sends
    // cullShadowScene back to looking at every node.
    shadowCasters = nullptr;
    cheapShadowCasters = nullptr;
    shadowCasterCount = 0;
    cheapShadowCasterCount = 0;
}

void CBaseView::cullShadowScene(CDisplayList& list, CDisplayListScene& scene)
{
    const CBasicLightInfo& light = *scene.shadowLight;
    const bool privateLight = light.privateShadowLight != 0;
    // A private light draws from the cheap casters and any other light from the full ones.
    CDisplayListNode* const* const candidates = privateLight ? cheapShadowCasters : shadowCasters;
    const bool scanAll = candidates == nullptr;
    const int count = scanAll ? list.getNodeCount() : (privateLight ? cheapShadowCasterCount : shadowCasterCount);
    // Without the gathered lists every node is looked at: casters of node shadows only, and for a
    // private light those that also cast blob shadows.
    const s32 required = scanAll && privateLight
                             ? CDisplayListNode::kFlagShadowCaster | CDisplayListNode::kFlagCheapShadowCaster
                             : (privateLight ? CDisplayListNode::kFlagCheapShadowCaster : CDisplayListNode::kFlagShadowCaster);
    for (int i = 0; i < count && scene.sortCount < CDisplayListScene::kMaxEntries; ++i) {
        CDisplayListNode* const node = scanAll ? list.getNode(i) : candidates[i];
        if ((node->flags & required) != required) {
            continue;
        }
        const bool setGeometry = (node->flags & CDisplayListNode::kFlagSelfLit) != 0;
        // Self-lit nodes are treated as set geometry, so the light's set switch decides for them
        // and its actor switch for the rest.
        if ((setGeometry ? light.castSetShadows : light.castActorShadows) == 0) {
            continue;
        }
        if (list.renderOptions.portalVisibility && scene.cullNodeFast(node)) {
            continue;
        }
        // A private light shadows its owner and nothing else. The owner is held as a 32-bit
        // address, so the node's pointer is converted before the two are compared.
        if (privateLight && (node->owner == nullptr || toAddress32(node->owner) != static_cast<u32>(light.owner))) {
            continue;
        }
        scene.acceptedNodes[scene.sortCount] = node;
        SDisplayListSortEntry& entry = scene.sortEntries[scene.sortCount++];
        entry.node = node;
        // The key is unused here: the caller returns before sorting, so casters are drawn in the
        // order they were found.
        entry.key = 0.0f;
    }
}

void CBaseView::cullAndSortOneSceneDisplayList(CDisplayList& list, CDisplayListScene& scene)
{
    // Starts the scene afresh, so culling the same list again does not append to the earlier
    // result.
    scene.sortCount = 0;
    const int cameraRoomOfScene = gLevelSetHooks.findRoomForPoint(scene.visibility.camera.position);
    scene.noPortalCull = gLevelSetHooks.isRoomOutdoor(cameraRoomOfScene);
    // Shadow scenes pick casters by their own rules and take no part in the sort by distance
    // below.
    if (scene.shadowLight != nullptr) {
        cullShadowScene(list, scene);
        return;
    }
    // The scene's own camera: a mirror or a picture camera looks another way than the view.
    const CVector& camera = scene.visibility.camera.position;
    // Column 2 of the orientation is the direction the camera looks in; a dot product with it
    // gives depth along the view.
    const CVector depthAxis = scene.visibility.camera.orientation.getColumn(2);
    for (int i = 0; i < list.getNodeCount() && scene.sortCount < CDisplayListScene::kMaxEntries; ++i) {
        CDisplayListNode* const node = list.getNode(i);
        if ((node->flags & (CDisplayListNode::kFlagOpaque | CDisplayListNode::kFlagTransparent)) == 0) {
            continue;
        }
        if (list.renderOptions.portalVisibility && scene.cullNode(node)) {
            continue;
        }
        float distance = 0.0f;
        if ((node->flags & CDisplayListNode::kFlagClipSpaceSort) != 0) {
            // The depth of the bounding sphere's nearest point, measured along the view direction
            // and not as a straight line to the camera.
            distance = (node->centre - camera).dotProduct(depthAxis) - node->radius;
        } else {
            distance = distanceToNodeBox(*node, camera);
        }
        // Nearer nodes get larger keys. With a far plane at 1000 and no bias, opaque nodes at 100
        // and 600 get -900 and -400, and transparent ones get 900 and 400. Rising order is then
        // -900, -400, 400, 900: opaque from near to far, then transparent from far to near, as
        // blending needs.
        float key = scene.visibility.camera.farClip - distance;
        // The floor of 1 keeps a node beyond the far plane from changing sign and landing in the
        // other group. The bias is added after it, so a strongly negative bias can still do that.
        key = (key < 1.0f ? 1.0f : key) + node->sortBias;
        // Stays in the order of adding; only sortEntries is rearranged by the sort.
        scene.acceptedNodes[scene.sortCount] = node;
        SDisplayListSortEntry& entry = scene.sortEntries[scene.sortCount++];
        entry.node = node;
        entry.key = (node->flags & CDisplayListNode::kFlagTransparent) != 0 ? key : -key;
    }
    qsort(scene.sortEntries, static_cast<size_t>(scene.sortCount), sizeof(SDisplayListSortEntry), displayListSortFunc);
}

void CBaseView::renderScenes(CDisplayList& list)
{
    // Relies on computeSceneRenderList having filled exactly one entry for each scene.
    for (int i = 0; i < list.sceneCount; ++i) {
        renderOneScene(list, *list.sceneRenderOrder[i]);
    }
}

void CBaseView::renderOneScene(CDisplayList& list, CDisplayListScene& scene)
{
    if (scene.shadowLight != nullptr) {
        if (list.renderOptions.lightingModel != 3) {
            // renderShadowSceneGen2 begins by ending the current scene, so one is opened for it
            // here. In lighting model 3 a shadow scene draws nothing at this point.
            CMini3D::beginScene();
            renderShadowSceneGen2(list, scene);
        }
        return;
    }
    if (scene.mirror != nullptr || scene.renderTarget != nullptr) {
        beginRenderRTTScene(list, scene);
        renderRTTScene(list, scene);
        endRenderRTTScene(list, scene);
        return;
    }
    // Reached only by depth scenes with neither mirror nor render target, because those were taken
    // by the test above.
    if (scene.kind == CDisplayListScene::eKind_Depth) {
        beginRenderRTTScene(list, scene);
        renderDepthScene(list, scene);
        endRenderRTTScene(list, scene);
        return;
    }
    beginRenderMainScene(list, scene);
    renderMainScene(list, scene);
    endRenderMainScene(list, scene);
}

void CBaseView::beginRenderRTTScene(CDisplayList& /*list*/, CDisplayListScene& scene)
{
    switch (scene.kind) {
    case CDisplayListScene::eKind_Mirror:
    case CDisplayListScene::eKind_RenderToTexture: {
        // The target is opened before the scene begins, and endRenderRTTScene closes the two in
        // the opposite order.
        CMini3D::beginRenderToTexture(gViewGizmoHooks.renderTextureOfScene(scene), 0);
        CMini3D::beginScene();
        // A camera's picture keeps what it had where the new view draws nothing.
        if (scene.kind == CDisplayListScene::eKind_Mirror) {
            CMini3D::clear(1);
        }
        scene.visibility.camera.setCameraToMini3D();
        const float* const plane = gViewGizmoHooks.clipPlaneOfScene(scene);
        if (plane != nullptr) {
            CMini3D::setCustomClipPlane(0, plane);
            CMini3D::setCustomClipPlaneEnable(1);
        }
        // A reflected view turns every triangle round.
        const CMatrix& axes = scene.visibility.camera.orientation;
        // The three axes give +1 for an ordinary view and -1 once one of them is mirrored. Without
        // the switched cull mode a mirror would show the back faces of everything.
        if (axes.getColumn(0).dotProduct(axes.getColumn(1).crossProduct(axes.getColumn(2))) < 0.0f) {
            CMini3D::setCullMode(1);
        }
        break;
    }
    // Opens nothing: renderDepthScene does its own clearing and draws to the target that is
    // already current.
    case CDisplayListScene::eKind_Depth:
        break;
    default:
        // Main and shadow scenes have their own paths in renderOneScene, so any other kind here is
        // a programming error and fatal.
        GTFO("CBaseView::beginRenderRTTScene - Invalid Scene Type");
    }
}

void CBaseView::renderRTTScene(CDisplayList& list, CDisplayListScene& scene)
{
    renderLitScene(list, scene);
}

void CBaseView::endRenderRTTScene(CDisplayList& /*list*/, CDisplayListScene& scene)
{
    // A depth scene opened no texture.
    if (scene.kind != CDisplayListScene::eKind_Mirror && scene.kind != CDisplayListScene::eKind_RenderToTexture) {
        return;
    }
    // Switched off whether or not the begin call switched them on, so a mirror's clip plane and
    // cull mode can't leak into the scenes that follow.
    CMini3D::setCustomClipPlaneEnable(0);
    CMini3D::setCullMode(0);
    CMini3D::endScene();
    CMini3D::endRenderToTexture();
}

void CBaseView::renderDepthScene(CDisplayList& list, CDisplayListScene& scene)
{
    // These locals hold the renderer's state until the function returns; the code below then sets
    // the state freely.
    const CSaveARGB colour;
    const CSavePolyType poly;
    const CSaveMultiTextureBlend blend;
    const CSaveFogEnable fog;
    const CSaveBlendEnable blending;
    CMini3D::setARGB(0xFFFFFFFFu);
    CMini3D::clear(6);
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    CMini3D::blendFlag = 0;
    CMini3D::fogFlag = 0;

    // Depth from the renderer's camera: 0 on the scene's near plane, 1 on its far plane.
    CMatrix axes;
    CMini3D::getViewOrientation(axes);
    const CVector eye = CMini3D::getViewPosition();
    float worldToView[16] = {};
    // Builds the matrix for row vectors: each view axis fills a column, and the bottom row moves
    // the eye to the origin. Feeding in the eye itself gives eye.axis - eye.axis = 0 on every
    // axis.
    for (int c = 0; c < 3; ++c) {
        const CVector axis = axes.getColumn(c);
        worldToView[c] = axis.x;
        worldToView[4 + c] = axis.y;
        worldToView[8 + c] = axis.z;
        worldToView[12 + c] = -eye.dotProduct(axis);
    }
    worldToView[15] = 1.0f;
    const CVisibilityCamera& camera = scene.visibility.camera;
    const float n = camera.nearClip;
    const float f = camera.farClip;
    // With n = 1 and f = 101 this is 1.01. A point at z = 1 then gets 1.01 - 1.01 = 0, and one at
    // z = 101 gets (102.01 - 1.01) / 101 = 1 after the division by z. Equal planes would divide by
    // zero and use 1 instead.
    const float depth = f - n != 0.0f ? f / (f - n) : 1.0f;
    const float projection[16] = {camera.zoomX, 0.0f, 0.0f, 0.0f, 0.0f, camera.zoomY, 0.0f,   0.0f,
                                  0.0f,         0.0f, depth, 1.0f, 0.0f, 0.0f,        -n * depth, 0.0f};
    CMini3D::setWorldToLightMatrix(worldToView, projection, 1.0f, 1024.0f);

    SDisplayListCallbackInfo info = SDisplayListCallbackInfo();
    info.reset();
    info.renderPass = static_cast<ERenderPass>(8);
    info.shadowMapBlend = kDepthMultiTextureBlend;
    info.displayList = &list;
    info.scene = &scene;
    info.clipVolume = &scene.visibility.visibleVolume;

    // The target starts at the far depth everywhere.
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    // Covers the whole window at depth 1 in white, so pixels that no node touches read as farthest
    // away. It has to be drawn before the nodes.
    const SD3DTLVertex quad[4] = {{x1, y1, 1.0f, 1.0f, 0xFFFFFFFFu, 0, 0.0f, 0.0f},
                                  {x2, y1, 1.0f, 1.0f, 0xFFFFFFFFu, 0, 1.0f, 0.0f},
                                  {x2, y2, 1.0f, 1.0f, 0xFFFFFFFFu, 0, 1.0f, 1.0f},
                                  {x1, y2, 1.0f, 1.0f, 0xFFFFFFFFu, 0, 0.0f, 1.0f}};
    static const u16 kQuadIndices[6] = {0, 1, 2, 0, 2, 3};
    CMini3D::selectWhiteSelfIlluminatedMaterial();
    CMini3D::polyFlag = 0;
    CMini3D::blendFlag = 0;
    CMini3D::polyList(quad, 4, kQuadIndices, 2);
    CMini3D::setARGB(0xFFFFFFFFu);

    // Set after the quad, which uses the plain material; the nodes that follow write depth through
    // this blend.
    CMini3D::setMultiTextureBlend(kDepthMultiTextureBlend);
    CMini3D::polyFlag = 0xC0;
    for (int i = 0; i < scene.sortCount; ++i) {
        CDisplayListNode* const node = scene.sortEntries[i].node;
        // Transparent nodes leave no depth, so what lies behind them still counts.
        if ((node->flags & CDisplayListNode::kFlagOpaque) == 0) {
            continue;
        }
        info.node = node;
        const bool instanced = placeNode(*node);
        node->callback(&info);
        if (instanced) {
            CMini3D::instanceRestore();
        }
    }
}

void CBaseView::renderShadowSceneGen2(CDisplayList& list, CDisplayListScene& scene)
{
    // Every node shadow opens and closes scenes of its own for the texture and the projection, so
    // none may be open here. A new one is begun at the end to keep the caller's pairing.
    CMini3D::endScene();
    SDisplayListCallbackInfo info = SDisplayListCallbackInfo();
    info.reset();
    info.renderPass = static_cast<ERenderPass>(1);
    info.displayList = &list;
    info.scene = &scene;
    CDisplayListScene& mainScene = *list.getScene(0);
    for (int i = 0; i < scene.sortCount; ++i) {
        CDisplayListNode* const node = scene.sortEntries[i].node;
        // Set geometry does not cast node shadows; it receives them in renderNodeShadowOnSetGen2.
        if ((node->flags & CDisplayListNode::kFlagSelfLit) != 0 || !gRenderActorShadows) {
            continue;
        }
        info.node = node;
        // The full shadow comes first, so a node with both flags gets no cheap shadow as well, not
        // even when no light is found for it.
        if ((node->flags & CDisplayListNode::kFlagShadowCaster) != 0) {
            SGen2SimpleLightContext context = {};
            context.setupForNode(info);
            if (context.lightCount < 1 || context.lights[0] == nullptr) {
                continue;
            }
            // Only the strongest light casts, from a copy that is aimed at the node.
            CBasicLightInfo light = *context.lights[0];
            // True means the render texture is open with clipping off, so the end call must follow
            // it. The silhouette has to be finished before it can be projected onto the set.
            if (beginRenderNodeShadowGen2(light, info, mainScene)) {
                const bool instanced = placeNode(*node);
                node->callback(&info);
                if (instanced) {
                    CMini3D::instanceRestore();
                }
                endRenderNodeShadowGen2(info);
                renderNodeShadowOnSetGen2(light, info, mainScene);
            }
        } else if ((node->flags & CDisplayListNode::kFlagCheapShadowCaster) != 0) {
            renderCheapShadowGen2(info);
        }
    }
    CMini3D::beginScene();
}

bool CBaseView::beginRenderNodeShadowGen2(CBasicLightInfo& light, SDisplayListCallbackInfo& info,
                                          CDisplayListScene& mainScene)
{
    const CDisplayListNode& node = *info.node;
    // The distance below is measured from the main view's position, so its camera is loaded before
    // that is read.
    mainScene.visibility.camera.setCameraToMini3D();
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    const float radius = node.radius;
    // Without a texture to draw into, or a sphere to frame, there is no shadow.
    if (gSpecialTextures.renderTextureCount < 1 || radius <= 0.0f) {
        return false;
    }
    // From the camera to the surface of the sphere, so it is negative when the camera is inside.
    // The fade is 1 at the surface, 0.5 at half the range and 0 at its end, and it goes above 1
    // inside the sphere.
    const float distance = (CMini3D::getViewPosition() - node.origin).length() - radius;
    if (distance > kNodeShadowRange) {
        return false;
    }
    const float fade = 1.0f - distance / kNodeShadowRange;
    if (fade < 0.0f) {
        return false;
    }
    if (light.lightType == eLightType_Directional) {
        // Five radii back along the light's direction, with a frustum that just holds the sphere.
        const float back = 5.0f * radius;
        light.position = node.centre - light.orientation.getColumn(2) * back;
        light.nearClip = back;
        light.fallOff = back + 2.0f * radius;
        light.lightType = eLightType_Spot;
        light.focalLength = 18.0f * back / radius;
        light.deriveSize();
        light.color = 0xFFFFFFFFu;
        light.intensity = 0.5f;
        // A separate copy of the axes, so the call doesn't read them from the very light it is
        // updating.
        const CMatrix orientation = light.orientation;
        light.computeWorldToLightMatrix(&orientation);
    } else if (light.lightType == eLightType_Omni) {
        const CVector toNode = node.centre - light.position;
        const float reach = toNode.length();
        // A light at the node's centre has no direction to cast along.
        if (reach <= 0.0f) {
            return false;
        }
        // Aims the omni light at the node and narrows it to a spot. At a distance of 20 and a
        // radius of 2 the focal length is 18 * 20 / 2 = 180. Spot lights enter neither branch and
        // keep their own aim.
        light.angles = delta2Orient(toNode);
        light.nearClip = reach;
        light.lightType = eLightType_Spot;
        light.focalLength = 18.0f * reach / radius;
        light.deriveSize();
        light.computeWorldToLightMatrix(nullptr);
    }
    // Tested after the light has been aimed, since its frustum has changed by then.
    if (!light.isVisible()) {
        return false;
    }

    // The copy drops its own textures; the projection later binds the silhouette and
    // shadowFalloffTexture at those stages.
    light.setGoboTexturePtr(nullptr);
    light.setFalloffTexturePtr(nullptr);
    CMini3D::setDefaultMaterialStates();
    CMini3D::beginRenderToTexture(0, 0);
    CMini3D::setNearFarClippingPlane(0.25f, 2550.0f);
    const float width = static_cast<float>(gSpecialTextures.renderTextures[0].width);
    const float height = static_cast<float>(gSpecialTextures.renderTextures[0].height);
    CMini3D::setWindow(0.0f, 0.0f, width, height);
    CMini3D::fogFlag = 0;
    CMini3D::beginScene();
    // A neutral camera for the background quad, whose corners are given in texture pixels. The
    // light's camera replaces it further down, just before the node is drawn.
    CMini3D::setViewPosition(CVector(0.0f, 0.0f, 0.0f));
    CMini3D::setZoom(1.0f, eZoomFit);
    CMini3D::setViewOrientation(CEulerAngles(0.0f, 0.0f, 0.0f));
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    CMini3D::disableClipping();
    CMini3D::setDestBlend(0);
    CMini3D::selectWhiteTexture(0);
    {
        // The texture starts opaque black: no shadow.
        const CSaveBlendEnable blending;
        CMini3D::blendFlag = 0;
        CMini3D::setAlphaRef(-1);
        const u32 black = 0xFF000000u;
        const SD3DTLVertex quad[4] = {{0.0f, 0.0f, 1.0f, 1.0f, black, 0, 0.0f, 0.0f},
                                      {width, 0.0f, 1.0f, 1.0f, black, 0, 1.0f, 0.0f},
                                      {width, height, 1.0f, 1.0f, black, 0, 1.0f, 1.0f},
                                      {0.0f, height, 1.0f, 1.0f, black, 0, 0.0f, 1.0f}};
        CMini3D::polyFlag = 0;
        CMini3D::quadList(kSD3DTLVertexDesc, quad, 4);
        CMini3D::setAlphaRef(0);
    }
    // The silhouette's grey is the shadow's strength; at most a byte, however near the camera is.
    const float level = 255.0f * 0.3f * fade;
    // At a fade of 0.5 the level is 255 * 0.3 * 0.5 = 38.25, which gives grey 38 and the colour
    // 0xFF262626. The limit matters when the camera is inside the sphere and the fade is above 1;
    // a larger value would spill into the next colour channel.
    const u32 grey = level >= 255.0f ? 255u : static_cast<u32>(level);
    CMini3D::setARGB(0xFF000000u | (grey << 16) | (grey << 8) | grey);
    CMini3D::setLightEnable(0);
    CMini3D::blendFlag = 0;
    CMini3D::polyFlag = 0;
    // Comes after the quad and last among the camera calls, so that the node's callback draws its
    // silhouette as seen from the light.
    light.setMini3dCamera(*info.displayList);
    if (CMini3D::projectionMode != 0) {
        CMini3D::setZoom(radius, eZoomFit);
    }
    return true;
}

void CBaseView::endRenderNodeShadowGen2(SDisplayListCallbackInfo& /*info*/)
{
    // Undoes the disableClipping of the begin call, before the borders are drawn.
    CMini3D::enableClipping();
    const CSaveARGB colour;
    CMini3D::setARGB(0xFF000000u);
    CMini3D::setAlphaRef(0);
    // Black edges keep the clamped projection from smearing the silhouette beyond the texture.
    const int w = gSpecialTextures.renderTextures[0].width;
    const int h = gSpecialTextures.renderTextures[0].height;
    CMini3D::boxFill(0, 0, w, 1);
    CMini3D::boxFill(0, h - 2, w, h);
    CMini3D::boxFill(0, 0, 1, h);
    CMini3D::boxFill(w - 2, 0, w, h);
    CMini3D::endScene();
    CMini3D::endRenderToTexture();
    // Back to the state that ordinary drawing expects. The projection mode is reset too, because
    // the light's camera may have changed it.
    CMini3D::setMultiTextureBlend(0);
    CMini3D::polyFlag = 0xC0;
    CMini3D::setLightEnable(1);
    CMini3D::setProjectionMode(0);
}

void CBaseView::renderNodeShadowOnSetGen2(CBasicLightInfo& light, SDisplayListCallbackInfo& info,
                                          CDisplayListScene& mainScene)
{
    CMini3D::beginScene();
    // The renderer still holds the light's camera, and the receivers have to be drawn exactly
    // where the main scene drew them.
    mainScene.visibility.camera.setCameraToMini3D();
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    CMini3D::setDefaultMaterialStates();
    CMini3D::setARGB(0xFFFFFFFFu);
    if (gDebugShadowMapsEnable) {
        CMini3D::renderRenderTextureToScreen(0);
    }
    {
        // The block limits how long these saved states live; the renderer gets its own settings
        // back at the closing brace.
        const CSaveLightEnable lighting;
        const CSaveFogEnable fog;
        const CSaveBlendEnable blending;
        const CSaveDestBlend destination;
        const CSaveSrcBlend source;
        const CSavePolyType poly;
        const CSaveMultiTextureBlend blend;
        CMini3D::setLightEnable(0);
        CMini3D::fogFlag = 0;
        // A projected grey of 38 leaves about 1 - 38 / 255 = 85 percent of the picture's
        // brightness, and black leaves it unchanged. That is why the texture starts out black and
        // gets black borders.
        CMini3D::blendFlag = 1;
        // The frame is multiplied by the inverse of the projected grey.
        CMini3D::setDestBlend(3);
        CMini3D::setSrcBlend(2);
        // Set before the texture calls, so that the silhouette and falloff chosen below are the
        // ones that stand.
        light.setRenderState();
        CMini3D::disableTextureStage(0);
        CMini3D::selectRenderTexture(0, CBasicLightInfo::kGoboStage);
        CMini3D::texture(&shadowFalloffTexture, CBasicLightInfo::kFalloffStage);
        CMini3D::polyFlag = 0xC0;
        CMini3D::setMultiTextureBlend(2);
        gLevelSetHooks.renderSetWithinBox(light.worldBox, false);

        // A copy, so that changing the pass and the node here does not disturb the caller's
        // record, whose node is still compared in the loop.
        SDisplayListCallbackInfo receivers = info;
        receivers.renderPass = static_cast<ERenderPass>(11);
        for (int i = 0; i < mainScene.sortCount; ++i) {
            CDisplayListNode* const node = mainScene.sortEntries[i].node;
            const s32 flags = node->flags;
            // Receivers are opaque nodes that ask for shadows. Set geometry was just drawn by the
            // call above, and the caster itself is left out so that it doesn't darken itself.
            if ((flags & CDisplayListNode::kFlagOpaque) == 0 || (flags & CDisplayListNode::kFlagCheapShadowReceiver) == 0 ||
                (flags & CDisplayListNode::kFlagSelfLit) != 0 || node == info.node) {
                continue;
            }
            if (!CMini3D::setClipping(light.worldBox.min, light.worldBox.max)) {
                continue;
            }
            receivers.node = node;
            const bool instanced = placeNode(*node);
            node->callback(&receivers);
            if (instanced) {
                CMini3D::instanceRestore();
            }
        }
        CMini3D::setTextureClamp(0, 0);
        CMini3D::endScene();
    }
}

void CBaseView::renderCheapShadowGen2(SDisplayListCallbackInfo& info)
{
    const CDisplayListNode* const node = info.node;
    // The zoom below divides by the radius, so a node without a size is turned away here.
    if (node == nullptr || node->radius <= 0.0f) {
        return;
    }
    // Everything changed from here on is held by these locals until the function returns, so no
    // branch has to restore it.
    CSaveARGB saveColour;
    CSavePolyType savePoly;
    CSaveMultiTextureBlend saveBlend;
    CSaveFogEnable saveFog;
    CSaveBlendEnable saveBlending;
    CSaveLightEnable saveLighting;
    CSaveSrcBlend saveSrcBlend;
    CSaveDestBlend saveDestBlend;
    CMini3D::setDefaultMaterialStates();
    textureStruct* gobo = nullptr;
    textureStruct* falloff = nullptr;
    CBasicLightInfo::getDefaultLightTextures(0, &gobo, &falloff);
    if (falloff != nullptr) {
        CMini3D::texture(falloff, CBasicLightInfo::kGoboStage);
    }
    CMini3D::setTextureClamp(3, CBasicLightInfo::kGoboStage);
    CMini3D::disableTextureStage(0);
    CMini3D::setDestBlend(3);
    CMini3D::setSrcBlend(2);
    CMini3D::fogFlag = 0;
    CMini3D::blendFlag = 1;
    CMini3D::setLightEnable(0);
    // The alpha of 0x3F is 63 out of 255, about a quarter, so this shadow stays faint whatever the
    // node's lighting.
    CMini3D::setARGB(0x3FFFFFFFu);
    CMini3D::setTextureClamp(3, 0);

    // A light 10 feet above the node looks straight down; its frustum from 7 to 20 feet below it.
    const CVector above = node->origin + CVector(0.0f, 10.0f, 0.0f);
    // A larger node gets a smaller zoom and thus a wider shadow. With a radius of 2 the zoom is
    // 22.4 / 2 = 11.2, which spans 10 / 11.2 = 0.89 feet to each side at the height of the node's
    // origin.
    const float zoom = 5.6f * 4.0f / node->radius;
    CMini3D::setOmniLight(above, 5.0f, 0x3FFFFFFFu);
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    const float nearZ = 7.0f;
    const float farZ = 20.0f;
    // Starts inside out, so the first point added sets both corners.
    CBoundingBox3D box(CVector(1e37f, 1e37f, 1e37f), CVector(-1e37f, -1e37f, -1e37f));
    for (const float depth : {nearZ, farZ}) {
        // The half width of the frustum at this depth: for a zoom of 11.2 it is 0.625 at depth 7
        // and about 1.79 at depth 20. The eight corners give the box of the set that has to be
        // redrawn.
        const float half = depth / zoom;
        for (const float dx : {-half, half}) {
            for (const float dz : {-half, half}) {
                box.add(CVector(above.x + dx, above.y - depth, above.z + dz));
            }
        }
    }
    // Orientation rows (1, 0, 0), (0, 0, -1), (0, 1, 0): light x is world x, light y world z, and the
    // depth runs down from the light; the two screen axes are scaled by the zoom.
    const float worldToLight[16] = {zoom,  0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, zoom, 0.0f, 0.0f,
                                    -above.x * zoom, -above.z * zoom, above.y, 1.0f};
    // As a check, the node's origin lies 10 below the light: both screen coordinates cancel to 0
    // and the depth is above.y - origin.y = 10, which falls between the near 7 and the far 20.
    CMini3D::setWorldToLightMatrix(worldToLight, nullptr, nearZ, farZ);
    CMini3D::polyFlag = 0xC0;
    CMini3D::setMultiTextureBlend(2);
    gLevelSetHooks.renderSetWithinBox(box, false);
}

void CBaseView::beginRenderMainScene(CDisplayList& /*list*/, CDisplayListScene& scene)
{
    CMini3D::beginScene();
    // Scenes drawn before this one left their own cameras in the renderer.
    scene.visibility.camera.setCameraToMini3D();
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
}

void CBaseView::renderMainScene(CDisplayList& list, CDisplayListScene& scene)
{
    renderLitScene(list, scene);
}

// Nothing to undo: unlike a texture scene, the main scene opened no target and changed neither the
// clip plane nor the cull mode.
void CBaseView::endRenderMainScene(CDisplayList& /*list*/, CDisplayListScene& /*scene*/) {}

void CBaseView::renderLitScene(CDisplayList& list, CDisplayListScene& scene)
{
    // With any other lighting model nothing is drawn here except the optional wire frame.
    if (list.renderOptions.lightingModel == SRenderOptions::kLightingModelGen2) {
        renderLitSceneGen2(list, scene);
    }
    if (g_DrawModeWire) {
        renderWireFrameScene(list, scene);
    }
}

void CBaseView::renderLitSceneGen2(CDisplayList& list, CDisplayListScene& scene)
{
    // Holds the state that this function and the node callbacks change until it returns; the wire
    // pass that may follow saves again for itself.
    const SSavedSceneState saved;
    gLevelSetHooks.applyFog();
    if (g_DrawModeWire) {
        CMini3D::setFillMode(1);
    }
    SDisplayListCallbackInfo info = {};
    info.reset();
    info.displayList = &list;
    info.scene = &scene;
    gLevelSetHooks.clearDisplayList(&info, true);
    if (list.renderOptions.halfOpacity) {
        CMini3D::setOpacity(0.5f);
        CMini3D::blendFlag = 1;
    }
    if (list.outdoorLightActive) {
        info.sceneLight = &list.outdoorLight.lights[0].light;
    }
    // Comes after the scene light is chosen and before the basic lighting state is applied from
    // the same record.
    info.setRenderOptions(list.renderOptions);
    info.applyBasicLightingState();
    if (g_DrawOpaque) {
        renderLitSceneOpaqueGen2(list, scene, info);
    }
    // Drawn between the two passes, so the water lies over the opaque nodes and the transparent
    // ones are blended on top of it.
    gLevelSetHooks.renderGlobalWater(list, scene);
    if (g_DrawTransp) {
        renderLitSceneTransparentGen2(list, scene, info);
    }
    CMini3D::polyFlag = 0xC0;
    if (g_DrawModeWire) {
        // The fill mode is not covered by the saved state, so it has to be put back here.
        CMini3D::setFillMode(2);
    }
}

void CBaseView::setupBasicGen2(CDisplayList& list, SDisplayListCallbackInfo& info)
{
    // Called at the start of both passes, so the transparent pass does not inherit what the opaque
    // nodes or the water left behind.
    info.renderPass = 3;
    if (list.outdoorLightActive) {
        info.sceneLight = &list.outdoorLight.lights[0].light;
        info.secondLight = info.sceneLight;
        info.sceneLight->setRenderState();
    } else {
        // Cleared explicitly, because the record is reused and could still hold the light of an
        // earlier pass.
        info.sceneLight = nullptr;
        info.secondLight = nullptr;
    }
    // The volume shared by the whole frame, not the one belonging to the scene being drawn.
    info.clipVolume = &list.visibleVolume;
    CMini3D::setMultiTextureBlend(info.shadowMapBlend);
    CMini3D::setDestBlend(0);
    CMini3D::blendFlag = 1;
    CMini3D::fogFlag = 1;
    if (list.renderOptions.halfOpacity) {
        CMini3D::setOpacity(0.5f);
        CMini3D::polyFlag = 0x40;
    } else {
        CMini3D::setOpacity(1.0f);
        CMini3D::polyFlag = 0xC0;
    }
}

void CBaseView::drawSortedNodes(CDisplayList& list, CDisplayListScene& scene, SDisplayListCallbackInfo& info,
                                bool opaquePass)
{
    setupBasicGen2(list, info);
    for (int i = 0; i < scene.sortCount; ++i) {
        CDisplayListNode* const node = scene.sortEntries[i].node;
        const s32 kinds = node->flags & (CDisplayListNode::kFlagOpaque | CDisplayListNode::kFlagTransparent);
        // A node with both flags is left to the transparent pass, so each visible node is drawn in
        // exactly one of the two.
        if (opaquePass ? kinds != CDisplayListNode::kFlagOpaque : (kinds & CDisplayListNode::kFlagTransparent) == 0) {
            continue;
        }
        info.node = node;
        // Lives for one turn of the loop, so a node that switches lighting off does not affect the
        // next.
        const CSaveLightEnable lighting;
        // Lights are chosen from the node's centre in world space, before placeNode moves the
        // renderer to the node's own frame.
        setupNodeGen2(info);
        const bool instanced = placeNode(*node);
        // Every node starts from the record's blend (the plain one in these passes), whatever the
        // node before it left.
        CMini3D::setMultiTextureBlend(info.shadowMapBlend);
        CMini3D::enableClipping();
        node->callback(&info);
        // Repeated after the callback, which may have switched clipping off.
        CMini3D::enableClipping();
        if (instanced) {
            CMini3D::instanceRestore();
        }
    }
}

void CBaseView::renderLitSceneOpaqueGen2(CDisplayList& list, CDisplayListScene& scene, SDisplayListCallbackInfo& info)
{
    // Negative keys put these nodes at the front of the sorted list, nearest first, so nearer
    // surfaces can hide farther ones early.
    drawSortedNodes(list, scene, info, true);
}

void CBaseView::renderLitSceneTransparentGen2(CDisplayList& list, CDisplayListScene& scene,
                                              SDisplayListCallbackInfo& info)
{
    // Walks the same sorted list again; the positive keys have put the farthest transparent node
    // first.
    drawSortedNodes(list, scene, info, false);
}

void CBaseView::setupNodeGen2(SDisplayListCallbackInfo& info)
{
    const CDisplayListNode* const node = info.node;
    // Self-lit nodes take no lights from the context and keep the state that setupBasicGen2 or the
    // node before them left.
    if ((node->flags & CDisplayListNode::kFlagSelfLit) != 0) {
        return;
    }
    SGen2SimpleLightContext context = {};
    context.setupForNode(info);
    context.setRenderState(node->centre, (node->flags & CDisplayListNode::kFlagShadowCaster) != 0);
}

void CBaseView::renderWireFrameScene(CDisplayList& list, CDisplayListScene& scene)
{
    const SSavedSceneState saved;
    gLevelSetHooks.applyFog();
    SDisplayListCallbackInfo info = {};
    info.reset();
    info.renderPass = 11;
    info.displayList = &list;
    info.scene = &scene;
    info.clipVolume = &list.visibleVolume;
    // Changes the record's own options only; the list's options, used by other scenes, stay as
    // they were.
    info.renderOptions.setLightingMode(2);
    CMini3D::setFillMode(1);
    CMini3D::setARGB(0xFFFFFFFFu);
    for (int i = 0; i < scene.sortCount; ++i) {
        CDisplayListNode* const node = scene.sortEntries[i].node;
        if ((node->flags & (CDisplayListNode::kFlagOpaque | CDisplayListNode::kFlagTransparent)) == 0) {
            continue;
        }
        info.node = node;
        // Selected again for each node, because the callback before it may have picked another
        // material.
        CMini3D::selectWhiteSelfIlluminatedMaterial();
        const bool instanced = placeNode(*node);
        node->callback(&info);
        if (instanced) {
            CMini3D::instanceRestore();
        }
    }
    // Pairs with the fill mode set before the loop; the saved state above does not cover it.
    CMini3D::setFillMode(2);
}

void CBaseView::renderDisplayList2D(CDisplayList& list)
{
    const int count = list.getNode2DCount();
    // Sorts pointers and leaves the nodes where they are in the list. The array has room for as
    // many 2D nodes as the list can hold.
    SDisplayListNode2D* order[CDisplayList::kMaxNodes2D];
    for (int i = 0; i < count; ++i) {
        order[i] = list.getNode2D(i);
    }
    qsort(order, static_cast<size_t>(count), sizeof order[0], sort2DByLayer);
    for (int i = 0; i < count; ++i) {
        // Each callback gets a fresh record with its node, the list and this view, so changes it
        // makes to the record don't reach the next one.
        SDisplayListCallbackInfo2D info = {order[i], &list, this};
        order[i]->callback(&info);
    }
}

/*
 * Gives mirrors and in-level cameras their extra scenes. Gizmos enter their manager's list while
 * enabled and in use, and leave it when switched off or destroyed. Each frame a manager goes
 * through its list, picks at most one gizmo and fills the next free scene of the display list,
 * which counts as added once sceneCount is raised. Scene 0 must be set up first, since window,
 * projection and culling come from it. The two functions at the end then tell which texture and
 * clip plane such a scene uses.
 */
#include "entity/gizmo.h"

#include "entity/actor_set_hooks.h"
#include "foundation/math/bounding_box.h"
#include "foundation/math/clip_volume.h"
#include "foundation/math/convex_polyhedron.h"
#include "foundation/strings/string_utils.h"
#include "foundation/text/rw_base.h"
#include "foundation/text/text_writer.h"
#include "render/base_view.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/special_textures.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

int CMirrorGizmo::fileVersion = 1;
CEntityClassType CMirrorGizmo::registryEntry("CMirrorGizmo", &CMirrorGizmo::CreateFunc, &CMirrorGizmo::fileVersion, 1,
                                             &CActor::registryEntry, sizeof(CMirrorGizmo));
int CRTTGizmo::fileVersion = 1;
CEntityClassType CRTTGizmo::registryEntry("CRTTGizmo", &CRTTGizmo::CreateFunc, &CRTTGizmo::fileVersion, 1,
                                          &CActor::registryEntry, sizeof(CRTTGizmo));

CMirrorGizmoManager gMirrorGizmoManager;
CRTTGizmoManager gRTTGizmoManager;

namespace {

// Limit for the angle between the view direction and a mirror's axis: a camera looking along the
// axis, within 45 degrees of it, has its back to the mirror.
constexpr float kCos45 = 0.70710678f;
constexpr float kGizmoNearClip = 0.25f;
// Camera scenes draw into the render texture that neither node shadows, water nor the back-buffer
// copy use.
constexpr s32 kRTTGizmoTexture = 1;

// The managers' lists: each gizmo at most once, in the order it came; later entries move down.
template <typename T>
void addOnce(T** list, int& count, int capacity, T* gizmo)
{
    for (int i = 0; i < count; ++i) {
        if (list[i] == gizmo) {
            return;
        }
    }
    // A full list drops the newcomer without a word.
    if (count < capacity) {
        list[count++] = gizmo;
    }
}

template <typename T>
void removeFrom(T** list, int& count, T* gizmo)
{
    for (int i = 0; i < count; ++i) {
        if (list[i] == gizmo) {
            // With 4 entries, removing index 1 moves the last 2 down, so the order holds. A gizmo
            // that is not listed changes nothing, which lets destructors and onEnabled() call this
            // freely.
            memmove(&list[i], &list[i + 1], static_cast<size_t>(count - i - 1) * sizeof list[0]);
            --count;
            return;
        }
    }
}

// The gizmo's plane: its z axis, through its position.
void setPlaneFrom(const CActor& gizmo, float* plane)
{
    const CVector normal = gizmo.dirMat.getColumn(2);
    plane[0] = normal.x;
    plane[1] = normal.y;
    plane[2] = normal.z;
    // Chosen so that normal . p + plane[3] is 0 at the gizmo: normal (0, 1, 0) at height 5 gives
    // -5, and a point at height 8 then lies 3 in front.
    plane[3] = -normal.dotProduct(gizmo.pos);
}

// The gizmo's box as a clip volume: one slab along each of its axes.
CClipVolume orientedBoxVolume(const CActor& gizmo)
{
    CClipVolume volume;
    const CBoundingBox3D& box = gizmo.lBoundingBox;
    const float minimum[3] = {box.min.x, box.min.y, box.min.z};
    const float maximum[3] = {box.max.x, box.max.y, box.max.z};
    volume.numSlabs = 3;
    for (int i = 0; i < 3; ++i) {
        SClipSlab& slab = volume.slabs[i];
        slab.direction = gizmo.dirMat.getColumn(i);
        // The box is in the gizmo's own space, so its limits are shifted by the position measured
        // along the axis: position 10 with limits -1 and 1 gives a slab from 9 to 11.
        const float centre = slab.direction.dotProduct(gizmo.pos);
        slab.minimum = centre + minimum[i];
        slab.maximum = centre + maximum[i];
    }
    return volume;
}

// A gizmo's scene: the main scene's window, the zoom given, near 0.25 and the gizmo's far plane,
// seen from the view given and clipped to the part of the gizmo's box inside that camera's frustum.
// False when that part is empty.
bool setupGizmoScene(const CDisplayList& list, CDisplayListScene& scene, const CActor& gizmo, float farClip,
                     float zoomX, float zoomY, const CVector& eye, const CMatrix& orientation)
{
    const CVisibilityCamera& main = list.getScene(0)->visibility.camera;
    CVisibilityCamera& camera = scene.visibility.camera;
    // The window is stored as two corners but set as corner and extent: 10, 20, 330, 260 is passed
    // as 10, 20, 320, 240.
    camera.setWindow(main.window[0], main.window[1], main.window[2] - main.window[0], main.window[3] - main.window[1]);
    camera.setProjection(main.projectionMode, zoomX, zoomY, kGizmoNearClip, farClip);
    camera.setView(eye, orientation);
    scene.visibility.setDefaultClipRegion2D();
    CConvexPolyhedron solid;
    // The frustum is built from the camera, so window, projection and view must all be set by now.
    scene.visibility.get3DClipVolumeFromViewFrustum(solid, false);
    if (!solid.intersectClipVolume(orientedBoxVolume(gizmo))) {
        // The scene is half filled at this point; both callers reset it when they get false.
        return false;
    }
    return scene.visibility.frustumVolume.setup(solid);
}

// A camera's picture takes the view's field of view, narrowed on a window wider than 4:3 so that it
// keeps the vertical field of a 4:3 one, whatever fit the view itself uses.
void pictureZoom(const CDisplayList& list, float& zoomX, float& zoomY)
{
    const CVisibilityCamera& main = list.getScene(0)->visibility.camera;
    if (list.ownerView == nullptr) {
        zoomX = main.zoomX;
        zoomY = main.zoomY;
        return;
    }
    // setZoom() leaves its result in CMini3D's shared zoomX and zoomY, so both are copied out
    // while the saved value is still in scope.
    const CSaveZoomValue savedZoom;
    // A focal length of 36 with gZoomHack at 1 gives a zoom of 2.
    CMini3D::setZoom(list.ownerView->focalLength / 18.0f * gZoomHack, eZoomFit);
    zoomX = CMini3D::zoomX;
    zoomY = CMini3D::zoomY;
}

// Nearest first.
int activeGizmoDistCmpFunc(const void* a, const void* b)
{
    const float da = static_cast<const SMirrorCandidate*>(a)->distanceSq;
    const float db = static_cast<const SMirrorCandidate*>(b)->distanceSq;
    // Compared, not subtracted: the difference of 0.75 and 0.25 would be cut to 0 as an int and
    // the two would count as equal.
    return da < db ? -1 : (da > db ? 1 : 0);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Mirror gizmo

CMirrorGizmo::CMirrorGizmo()
    : sceneWord(kSceneWordIdle), farClip(50.0f), fogStart(30.0f), ambientOnly(true), mirrorPlane(),
      size(2.0f, 2.0f, 0.5f), sceneIndex(-1), registrationCount(0), clipData()
{
}

CMirrorGizmo::~CMirrorGizmo()
{
    // The manager holds plain pointers, so a mirror must leave the list before its memory goes.
    gMirrorGizmoManager.remove(this);
}

CEntity* CMirrorGizmo::CreateFunc()
{
    return new CMirrorGizmo;
}

bool CMirrorGizmo::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings)) {
        return false;
    }
    // Done after the base setup, so that flags set there do not survive.
    flags &= ~(kActorFlagCollidable | kActorFlagWantsProcessing);
    restOnActorValid = false;
    // The default size of 2 x 2 x 0.5 gives a box from (-1, -1, 0) to (1, 1, 0.5), with its base
    // on the mirror plane. The box is taken from size just here, so a size changed later needs
    // another setup.
    setBoundingBox(CBoundingBox3D(CVector(-size.x * 0.5f, -size.y * 0.5f, 0.0f),
                                  CVector(size.x * 0.5f, size.y * 0.5f, size.z)));
    return true;
}

bool CMirrorGizmo::writeText(CWriter& writer, String& error)
{
    return CActor::writeText(writer, error) && writer.write_CVector("size", &size, error);
}

bool CMirrorGizmo::readPropertyText(const char* tag, CInStream& in, String& error)
{
    // Tags other than "size" go down to the base class, which also notes the ones nobody knows.
    if (__kvo_stricmp(tag, "size") != 0) {
        return CActor::readPropertyText(tag, in, error);
    }
    return CRWBase::readText_CVector(in, &size, error);
}

// A mirror is listed while it is both enabled and registered at least once. Switching it on with a
// count of 0 ends in remove(), which does nothing for a gizmo that is not listed.
void CMirrorGizmo::onEnabled(bool on)
{
    CActor::onEnabled(on);
    if (on && registrationCount > 0) {
        gMirrorGizmoManager.add(this);
    } else {
        gMirrorGizmoManager.remove(this);
    }
}

// ---------------------------------------------------------------------------------------------
// Render-to-texture gizmo

CRTTGizmo::CRTTGizmo()
    : zoom(1.27f), farClip(64.0f), viewPlane{0.0f, 0.0f, 1.0f, 0.0f}, sceneIndex(-1), referenceCount(0), references()
{
}

CRTTGizmo::~CRTTGizmo()
{
    gRTTGizmoManager.remove(this);
}

CEntity* CRTTGizmo::CreateFunc()
{
    return new CRTTGizmo;
}

bool CRTTGizmo::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings)) {
        return false;
    }
    flags &= ~(kActorFlagDrawn | kActorFlagCollidable | kActorFlagWantsProcessing);
    // Whatever the flags were before, the gizmo ends up drawn, not collidable and not processed.
    flags |= kActorFlagDrawn;
    restOnActorValid = false;
    // A fixed box, 1 wide, 1 high and 2 deep along the view axis. setupGizmoScene() clips the
    // camera's frustum to it, so the picture reaches no further than the box.
    setBoundingBox(CBoundingBox3D(CVector(-0.5f, -0.5f, 0.0f), CVector(0.5f, 0.5f, 2.0f)));
    return true;
}

void CRTTGizmo::onEnabled(bool on)
{
    CActor::onEnabled(on);
    if (on && referenceCount > 0) {
        gRTTGizmoManager.add(this);
    } else {
        gRTTGizmoManager.remove(this);
    }
}

// Remembers each viewer once. Viewers that die keep their place in the array, so the limit of 64
// counts every actor added, not just those still alive; further ones are ignored.
void CRTTGizmo::addActorReference(CActor* actor)
{
    for (int i = 0; i < referenceCount; ++i) {
        if (references[i].ptr() == actor) {
            return;
        }
    }
    if (referenceCount >= kMaxReferences) {
        return;
    }
    references[referenceCount++] = CEntityHandle<CActor>(actor);
    // Only the first viewer registers: a camera switched off keeps out of the list as more come.
    if (referenceCount == 1) {
        gRTTGizmoManager.add(this);
    }
}

bool CRTTGizmo::shouldRender(CDisplayList& list) const
{
    if (farClip <= 0.0f) {
        return false;
    }
    const CPortalVisibility& visibility = list.getScene(0)->visibility;
    for (int i = 0; i < referenceCount; ++i) {
        const CActor* viewer = references[i].ptr();
        if (viewer == nullptr) {
            continue;
        }
        const CActor& actor = *viewer;
        const CBoundingBox3D& box = actor.lBoundingBox;
        // The middle of the actor's box is turned by its matrix and moved to its position. A box
        // from (-1, -1, 0) to (1, 1, 2) has its centre at (0, 0, 1) and half sizes of 1; their
        // length, about 1.73, is the radius of the sphere around it.
        const CVector centre = actor.pos + actor.dirMat.transform((box.min + box.max) * 0.5f);
        const CVector half = (box.max - box.min) * 0.5f;
        if (gActorSetHooks.cullOrientedBoxWithPortalVisibility(centre, actor.dirMat, half, half.length(), visibility)) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Managers

void CMirrorGizmoManager::setupSpecialTextures()
{
    textureSlot = -1;
    // Leaves the last entry of the table free: with room for 8, a count of 6 still gets a slot and
    // 7 does not. The slot then stays -1 and addScenesToDisplayList() adds no mirror scene.
    if (gSpecialTextures.renderTextureCount + 1 >= SSpecialTextures::kMaxRenderTextures) {
        return;
    }
    textureSlot = gSpecialTextures.renderTextureCount;
    SSpecialTextureDesc& desc = gSpecialTextures.renderTextures[gSpecialTextures.renderTextureCount++];
    desc.width = 256;
    desc.height = 256;
    desc.flags = 0;
}

// Empties the list without touching the gizmos' lifetime. Their scene fields must be cleared
// before count drops to 0, as the list is the way to reach them. A mirror that had a scene keeps
// its sceneWord; one without goes back to idle.
void CMirrorGizmoManager::reset()
{
    for (int i = 0; i < count; ++i) {
        if (gizmos[i]->sceneIndex < 0) {
            gizmos[i]->sceneWord = CMirrorGizmo::kSceneWordIdle;
        }
        gizmos[i]->sceneIndex = -1;
    }
    count = 0;
    sceneCount = 0;
}

void CMirrorGizmoManager::add(CMirrorGizmo* gizmo)
{
    addOnce(gizmos, count, kMaxGizmos, gizmo);
}

void CMirrorGizmoManager::remove(CMirrorGizmo* gizmo)
{
    removeFrom(gizmos, count, gizmo);
}

// Clears last frame's choice on every listed mirror, gathers those that can be seen, and sets up a
// reflected scene for the nearest. If that scene turns out empty, no other candidate is tried this
// frame.
int CMirrorGizmoManager::addScenesToDisplayList(CDisplayList& list)
{
    sceneCount = 0;
    const CVisibilityCamera& main = list.getScene(0)->visibility.camera;
    const CVector viewDirection = main.orientation.getColumn(2);
    const float frontThreshold = list.ownerView != nullptr ? list.ownerView->getNearClip() : kGizmoNearClip;
    int candidateCount = 0;
    for (int i = 0; i < count; ++i) {
        CMirrorGizmo& gizmo = *gizmos[i];
        if (gizmo.sceneIndex < 0) {
            gizmo.sceneWord = CMirrorGizmo::kSceneWordIdle;
        }
        gizmo.sceneIndex = -1;
        const CVector axis = gizmo.dirMat.getColumn(2);
        const CVector toCamera = main.position - gizmo.pos;
        // The camera must be in front of the mirror by more than the near distance: at 0.25, a
        // camera 0.2 in front is skipped, and so is one behind, whose value is negative. Looking
        // straight at the mirror gives -1 in the second test, well under the 0.707 limit.
        if (!gizmo.isEnabled() || toCamera.dotProduct(axis) <= frontThreshold ||
            viewDirection.dotProduct(axis) >= kCos45 ||
            list.getScene(0)->visibility.frustumVolume.trivialRejectOrientedBox(gizmo.pos, gizmo.dirMat,
                                                                               gizmo.lBoundingBox)) {
            continue;
        }
        // Cannot run past the end: candidates has as many entries as the list of gizmos.
        candidates[candidateCount].gizmo = &gizmo;
        candidates[candidateCount].distanceSq = toCamera.lengthSq();
        ++candidateCount;
    }
    qsort(candidates, static_cast<size_t>(candidateCount), sizeof candidates[0], activeGizmoDistCmpFunc);
    if (candidateCount == 0 || list.sceneCount >= CDisplayList::kMaxScenes || textureSlot < 0) {
        return 0;
    }
    CMirrorGizmo& gizmo = *candidates[0].gizmo;
    const int index = list.sceneCount;
    CDisplayListScene& scene = *list.getScene(index);
    scene.reset();
    scene.kind = CDisplayListScene::eKind_Mirror;
    scene.mirror = &gizmo;
    scene.view = list.getScene(0)->view;
    // The camera reflected in the mirror's plane: its axes too, so the view is mirrored.
    float plane[4];
    setPlaneFrom(gizmo, plane);
    const CVector normal(plane[0], plane[1], plane[2]);
    // Moves the eye through the plane by twice its distance: for the plane y = 5, a camera at
    // height 8 is 3 away and lands at height 2.
    const CVector eye = main.position - normal * (2.0f * (normal.dotProduct(main.position) + plane[3]));
    CMatrix reflected;
    for (int c = 0; c < 3; ++c) {
        const CVector a = main.orientation.getColumn(c);
        // Directions have no position, so the plane's distance plays no part here.
        reflected.setColumn(c, a - normal * (2.0f * normal.dotProduct(a)));
    }
    // The reflected eye lies behind the mirror, so the mirror's own position is used for
    // visibility instead.
    scene.visibility.setVisPos(gizmo.pos);
    if (!setupGizmoScene(list, scene, gizmo, gizmo.farClip, main.zoomX, main.zoomY, eye, reflected)) {
        // sceneCount has not been raised yet, so a reset is enough to leave this slot for the next
        // user.
        scene.reset();
        return 0;
    }
    scene.visibility.visibleVolume = scene.visibility.frustumVolume;
    memcpy(gizmo.mirrorPlane, plane, sizeof plane);
    gizmo.sceneWord = CMirrorGizmo::kSceneWordIdle;
    gizmo.sceneIndex = index;
    ++list.sceneCount;
    sceneCount = 1;
    return 1;
}

void CRTTGizmoManager::reset()
{
    count = 0;
    chosen = nullptr;
    chosenCount = 0;
}

void CRTTGizmoManager::add(CRTTGizmo* gizmo)
{
    addOnce(gizmos, count, kMaxGizmos, gizmo);
}

void CRTTGizmoManager::remove(CRTTGizmo* gizmo)
{
    removeFrom(gizmos, count, gizmo);
    // The choice must not outlive the gizmo, since the destructor comes through here too.
    if (chosen == gizmo) {
        chosen = nullptr;
        chosenCount = 0;
    }
}

// Takes the first gizmo in list order that should render, not the nearest one, and gives it one
// scene. When the scene limit is reached or the setup fails, chosen stays set but chosenCount is
// 0, so the count is what tells whether a scene was added.
int CRTTGizmoManager::addScenesToDisplayList(CDisplayList& list)
{
    chosen = nullptr;
    chosenCount = 0;
    for (int i = 0; i < count; ++i) {
        gizmos[i]->sceneIndex = -1;
    }
    for (int i = 0; i < count && chosen == nullptr; ++i) {
        if (gizmos[i]->shouldRender(list)) {
            chosen = gizmos[i];
        }
    }
    if (chosen == nullptr || list.sceneCount >= CDisplayList::kMaxScenes) {
        return 0;
    }
    CRTTGizmo& gizmo = *chosen;
    const int index = list.sceneCount;
    CDisplayListScene& scene = *list.getScene(index);
    scene.reset();
    scene.kind = CDisplayListScene::eKind_RenderToTexture;
    scene.renderTarget = &gizmo;
    scene.view = list.getScene(0)->view;
    scene.visibility.setDefaultVisPos();
    float zoomX = 0.0f;
    float zoomY = 0.0f;
    pictureZoom(list, zoomX, zoomY);
    // Position and orientation come from virtual calls, so a derived gizmo can move its camera
    // without changing this code.
    if (!setupGizmoScene(list, scene, gizmo, gizmo.farClip, zoomX, zoomY, gizmo.getViewPos(list),
                         gizmo.getViewOrient(list))) {
        scene.reset();
        return 0;
    }
    scene.visibility.visibleVolume = scene.visibility.frustumVolume;
    // Stored once the scene is certain; clipPlaneOfGizmoScene() hands out this array.
    setPlaneFrom(gizmo, gizmo.viewPlane);
    gizmo.sceneIndex = index;
    chosenCount = 1;
    ++list.sceneCount;
    return 1;
}

// Tests just for a mirror; any other scene gets the fixed camera texture, so callers should ask
// for gizmo scenes only.
s32 renderTextureOfGizmoScene(const CDisplayListScene& scene)
{
    return scene.mirror != nullptr ? gMirrorGizmoManager.textureSlot : kRTTGizmoTexture;
}

// The pointer leads into the gizmo itself, so it is good while the gizmo lives and changes when
// the manager next stores a plane. The casts rely on the managers, which put a CMirrorGizmo in
// mirror and a CRTTGizmo in renderTarget.
const float* clipPlaneOfGizmoScene(const CDisplayListScene& scene)
{
    if (scene.mirror != nullptr) {
        return static_cast<const CMirrorGizmo*>(scene.mirror)->mirrorPlane;
    }
    return scene.renderTarget != nullptr ? static_cast<const CRTTGizmo*>(scene.renderTarget)->viewPlane : nullptr;
}

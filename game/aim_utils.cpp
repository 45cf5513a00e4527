/*
 * Converts both ways between world space and a game view's window, using a pinhole camera model.
 * The shared step is GetWorldScreenHalfDims, which turns lens, zoom method and window shape into
 * the view's half extents at depth 1. Projection divides camera-space offsets by depth and then by
 * those extents, and ProjectToScreen stretches the result over the window's pixels. GetRayDir runs
 * the other way, multiplying by the extents and rotating the result into world space.
 */
#include "game/aim_utils.h"

#include "anim/da_rirovedev.h"
#include "foundation/math/matrix.h"
#include "game/game_view.h"
#include "render/mini3d.h"
#include "ui/screens/screen_manager.h"

#include <cmath>

namespace {

constexpr float kFourThirds = 4.0f / 3.0f;
// Film half-width in millimetres: a focal length of 18 sees 45 degrees either side.
constexpr float kFilmHalfWidth = 18.0f;
// Points at this depth or nearer are refused, which also keeps the divisions by depth away from
// zero.
constexpr float kMinDepth = 0.001f;

// The view the character's camera is, by its player index.
const CGameView* playerView(const CDARirovedev& character)
{
    const int player = character.getLocalPlayerIndex();
    if (player < 0 || player >= kMaxGameViews) {
        return nullptr;
    }
    return gGameViewList[player];
}

} // namespace

bool GetWorldScreenHalfDims(const CGameView* view, float& halfHeight, float& halfWidth)
{
    if (view == nullptr) {
        return false;
    }
    const cScreenManager::sWindowRect window = cScreenManager::GetWindowDimensions(*view);
    const float w = (window.right - window.left) * (CMini3D::wideScreenFlag != 0 ? kFourThirds : 1.0f);
    const float h = window.bottom - window.top;
    if (w == 0.0f || h == 0.0f) {
        return false;
    }
    const float aspect = w / h;
    const float zoom = view->focalLength / kFilmHalfWidth;
    float zx = 0.0f;
    float zy = 0.0f;
    switch (view->zoomMethod) {
    case eZoomFit:
        zx = zoom;
        // At 16:9 the factor is 0.75, so zx is 0.75 and zy 1.333 times the zoom: a view wider than
        // 4:3 keeps the vertical extent of a 4:3 one and gains width.
        if (aspect > kFourThirds) {
            zx *= kFourThirds / aspect;
        }
        zy = zx * aspect;
        break;
    case eZoomHorizontal:
        zx = zoom;
        zy = zx * aspect;
        break;
    case eZoomVertical:
        zy = zoom;
        zx = zy / aspect;
        break;
    default:
        return false;
    }
    if (zx == 0.0f || zy == 0.0f) {
        return false;
    }
    halfHeight = 1.0f / zy;
    halfWidth = 1.0f / zx;
    return true;
}

bool ProjectToWorldScreen(const CGameView* view, const CVector& point, float& x, float& y)
{
    x = 0.0f;
    y = 0.0f;
    if (view == nullptr) {
        return false;
    }
    CMatrix m;
    m.genMatrix(view->viewOrientation);
    const CVector d = point - view->viewPosition;
    const float depth = d.dotProduct(m.getBodyZAxisInInertialSpace());
    if (depth <= kMinDepth) {
        return false;
    }
    const float cx = d.dotProduct(m.getBodyXAxisInInertialSpace()) / depth;
    const float cy = d.dotProduct(m.getBodyYAxisInInertialSpace()) / depth;
    float halfHeight = 0.0f;
    float halfWidth = 0.0f;
    if (!GetWorldScreenHalfDims(view, halfHeight, halfWidth)) {
        return false;
    }
    x = cx / halfWidth;
    // y is negated here and again in GetRayDir, so the two must change together.
    y = -cy / halfHeight;
    return x >= -1.0f && x <= 1.0f && y >= -1.0f && y <= 1.0f;
}

bool ProjectToScreen(const CGameView* view, const CVector& point, float& x, float& y)
{
    const bool onScreen = ProjectToWorldScreen(view, point, x, y);
    if (view == nullptr) {
        return false;
    }
    const cScreenManager::sWindowRect window = cScreenManager::GetWindowDimensions(*view);
    // In a window from 0 to 640, an x of 0.5 becomes 0.5 * 1.5 * 640 = 480. Off-view points are
    // mapped too and land outside the window.
    x = window.left + 0.5f * (1.0f + x) * (window.right - window.left);
    y = window.top + 0.5f * (1.0f + y) * (window.bottom - window.top);
    return onScreen;
}

CVector GetRayDir(const CDARirovedev& character, float x, float y)
{
    const CGameView* const view = playerView(character);
    float halfHeight = 0.0f;
    float halfWidth = 0.0f;
    if (view == nullptr || !GetWorldScreenHalfDims(character.gameView, halfHeight, halfWidth)) {
        return CVector(0.0f, 0.0f, 0.0f);
    }
    // At depth 1 the half extents are the offsets of the view's edges, so scaling by them gives a
    // camera-space direction.
    CVector v(x * halfWidth, -y * halfHeight, 1.0f);
    v.normalize();
    CMatrix m;
    m.genMatrix(view->viewOrientation);
    return m.getBodyXAxisInInertialSpace() * v.x + m.getBodyYAxisInInertialSpace() * v.y
           + m.getBodyZAxisInInertialSpace() * v.z;
}

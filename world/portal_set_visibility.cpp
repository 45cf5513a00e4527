// Culling a display-list node's box against a scene's portal visibility: the box is kept when some
// room the BSP places it in is seen through a screen rectangle that the box's own screen rectangle
// overlaps.
#include "world/portal_set.h"

#include "render/portal_visibility.h"

namespace {

enum { kLeft = 0, kTop = 1, kRight = 2, kBottom = 3 };

struct SBoxCull {
    const CPortalSet& set;
    const CPortalVisibility& visibility;
    const CVector& position;
    const CMatrix& orientation;
    CBoundingBox3D localBox;
    float radius;
    float rect[4];

    // Touching rectangles count as overlapping, so an edge-on box is not lost at a doorway's edge.
    bool seenInRoom(int room) const
    {
        if (room < 0 || room >= set.roomCount) {
            return false;
        }
        const SRoomVisInfo* const record = visibility.getRoomInfo(room);
        if (record == nullptr || record->state != SVisibilityRecord::eVisible) {
            return false;
        }
        const float* const seen = record->reached;
        return (rect[kLeft] > seen[kLeft] ? rect[kLeft] : seen[kLeft]) <=
                   (rect[kRight] < seen[kRight] ? rect[kRight] : seen[kRight]) &&
               (rect[kTop] > seen[kTop] ? rect[kTop] : seen[kTop]) <=
                   (rect[kBottom] < seen[kBottom] ? rect[kBottom] : seen[kBottom]);
    }

    bool seen(int index) const
    {
        if (index < 0 || index >= set.bspNodeCount) {
            return false;
        }
        const SBspNode& node = set.bspNodeList[index];
        if (node.isLeaf()) {
            return seenInRoom(node.room);
        }
        const float d = node.normal.dotProduct(position) - node.distance;
        if (radius < d) {
            return seen(node.front);
        }
        if (d < -radius) {
            return seen(node.back);
        }
        // The plane in the box's own axes: n' . p' = distance - n . position.
        const int side = localBox.classifyPlane(orientation.transformTransposed(node.normal), -d);
        if (side < 0) {
            return seen(node.back);
        }
        if (side > 0) {
            return seen(node.front);
        }
        return seen(node.front) || seen(node.back);
    }
};

}  // namespace

bool CPortalSet::cullOrientedBoxWithPortalVisibility(const CVector& position, const CMatrix& orientation,
                                                     const CVector& halfExtents, float radius,
                                                     const CPortalVisibility& visibility) const
{
    const CVisibilityCamera& camera = visibility.camera;
    SBoxCull cull = {*this, visibility, position, orientation, CBoundingBox3D(-halfExtents, halfExtents), radius,
                     {camera.window[kRight], camera.window[kBottom], camera.window[kLeft], camera.window[kTop]}};
    s32 andCodes = -1;
    s32 orCodes = 0;
    for (int k = 0; k < 8; ++k) {
        const CVector local((k & 1) != 0 ? halfExtents.x : -halfExtents.x, (k & 2) != 0 ? halfExtents.y : -halfExtents.y,
                            (k & 4) != 0 ? halfExtents.z : -halfExtents.z);
        float screen[2];
        const s32 code = camera.worldToScreen(screen, position + orientation.transform(local));
        andCodes &= code;
        orCodes |= code;
        if (code >= 0) {
            CPortalVisibility::addPointToRect(cull.rect, screen);
        }
    }
    if (andCodes != 0) {
        return true;
    }
    if (orCodes < 0 || bspRoot < 0 || bspNodeCount == 0) {
        return false;
    }
    CPortalVisibility::extendRectToRegion(cull.rect, orCodes, camera.window);
    return !cull.seen(bspRoot);
}

/*
 * Computes which rooms a camera sees and through which screen rectangle. The camera half turns
 * window, projection and view into matrices and maps world points to pixels plus outcode bits. The
 * visibility half finds the camera's room, projects the outlines in that room's adjacency list to
 * screen rectangles, then floods along links and narrows the rectangle at each step. Rooms with
 * simple visibility, and positions in no room, use box tests against the frustum volume instead.
 * The full, simple and trivial computations each finish by filling the potentially visible list
 * and the volume used for culling. Camera, visibility position, clip region and frustum volume
 * must be set beforehand.
 */
#include "render/portal_visibility.h"

#include "foundation/core/fatal.h"
#include "foundation/math/bounding_box.h"
#include "foundation/math/convex_polyhedron.h"
#include "foundation/math/math_utils.h"
#include "render/level_set_hooks.h"
#include "render/mini3d.h"

#include <cstring>

namespace {

// Indices into the float[4] rectangles. Pixel y grows downwards, so top is the smaller value.
enum { kLeft = 0, kTop = 1, kRight = 2, kBottom = 3 };

void identity4x4(float* m)
{
    memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// A rectangle of zero width or height counts as empty too, so two rectangles that merely share an
// edge give no view through.
bool isEmptyRect(const float* rect)
{
    return rect[kLeft] >= rect[kRight] || rect[kTop] >= rect[kBottom];
}

void copyRect(float* to, const float* from)
{
    memcpy(to, from, 4 * sizeof(float));
}

// Grows rect by other; true when it grew.
bool unionRect(float* rect, const float* other)
{
    bool grew = false;
    if (other[kLeft] < rect[kLeft]) {
        rect[kLeft] = other[kLeft];
        grew = true;
    }
    if (other[kTop] < rect[kTop]) {
        rect[kTop] = other[kTop];
        grew = true;
    }
    if (other[kRight] > rect[kRight]) {
        rect[kRight] = other[kRight];
        grew = true;
    }
    if (other[kBottom] > rect[kBottom]) {
        rect[kBottom] = other[kBottom];
        grew = true;
    }
    return grew;
}

// Set entries are tagged integers: with the doorway bit they name a doorway, without it the value
// is the room index itself.
bool isDoorway(s32 entry)
{
    return (static_cast<u32>(entry) & SPortalEntry::kDoorwayBit) != 0;
}

// Clears the tag bit; meaningful only for an entry that isDoorway accepts.
int doorwayIndex(s32 entry)
{
    return static_cast<int>(static_cast<u32>(entry) & ~SPortalEntry::kDoorwayBit);
}

// The room or doorway of the set that the tagged entry names; an empty one when it names none.
SPortalEntry entryOf(s32 entry)
{
    // Zeroed first, so if the hook fills in nothing the counts are 0 and loops over outline points
    // or links do not run.
    SPortalEntry result = {};
    if (isDoorway(entry)) {
        gLevelSetHooks.getDoorway(doorwayIndex(entry), result);
    } else {
        gLevelSetHooks.getRoom(entry, result);
    }
    return result;
}

// The flood's ring, shared by every scene: a tagged entry and its record.
struct SFloodItem {
    s32 entry;
    SVisibilityRecord* record;
};

// Static storage, so only one flood may run at a time. Nothing carries over between floods,
// because each starts with head and tail at 0.
SFloodItem sFloodQueue[CPortalVisibility::kQueueSize];

}  // namespace

// ---------------------------------------------------------------------------------------------
// The camera

CVisibilityCamera::CVisibilityCamera()
    : projectionMode(0), zoomX(1.0f), zoomY(1.0f), nearClip(0.25f), farClip(2048.0f), position(0.0f, 0.0f, 0.0f),
      nearPlaneDistance(0.0f), farPlaneDistance(0.0f)
{
    // The window, projection and view are set in this order because setView builds its matrices
    // from the zoom and clip values.
    orientation.identity();
    setWindow(0.0f, 0.0f, 640.0f, 480.0f);
    setProjection(projectionMode, zoomX, zoomY, nearClip, farClip);
    setView(position, orientation);
}

// Derives the clip-to-pixel mapping. The matrices do not depend on the window, so no setView is
// needed afterwards, but a clip region copied earlier keeps the old edges.
void CVisibilityCamera::setWindow(float x, float y, float width, float height)
{
    window[kLeft] = x;
    window[kTop] = y;
    window[kRight] = x + width;
    window[kBottom] = y + height;
    centre[0] = x + width * 0.5f;
    centre[1] = y + height * 0.5f;
    scale[0] = width * 0.5f;
    // Negative because clip y points up and pixel y points down. In a 640 x 480 window y/w = 0.5
    // lands at 240 - 240 * 0.5 = 120, above the centre.
    scale[1] = -height * 0.5f;
}

void CVisibilityCamera::setProjection(s32 mode, float newZoomX, float newZoomY, float nearDistance, float farDistance)
{
    projectionMode = mode;
    zoomX = newZoomX;
    zoomY = newZoomY;
    nearClip = nearDistance;
    farClip = farDistance;
    // Only the projection matrix is renewed here; worldToClip, its inverse and the clip planes
    // keep the old values until setView runs.
    buildProjection();
}

// Requires farClip to differ from nearClip, since both forms divide by their difference.
void CVisibilityCamera::buildProjection()
{
    const float depth = farClip - nearClip;
    memset(projection, 0, sizeof projection);
    projection[0] = zoomX;
    projection[5] = zoomY;
    if (isOrthographic()) {
        // Depth maps near..far to 0..1.
        projection[10] = 1.0f / depth;
        projection[14] = -nearClip / depth;
        projection[15] = 1.0f;
    } else {
        // View z goes into w through element 11, so dividing by w gives perspective and depth
        // 0..1. With near 1 and far 5, elements 10 and 14 are 1.25 and -1.25: z = 1 gives 0, and z
        // = 5 gives 5 / 5 = 1.
        projection[10] = farClip / depth;
        projection[11] = 1.0f;
        projection[14] = -nearClip * farClip / depth;
    }
}

void CVisibilityCamera::setView(const CVector& viewPosition, const CMatrix& viewOrientation)
{
    position = viewPosition;
    orientation = viewOrientation;
    // Both clip distances are measured along this axis, so it must have unit length for the planes
    // to lie at nearClip and farClip.
    const CVector direction = orientation.getColumn(2);
    // Both planes face out of the frustum: a point is between them when normal . point <= distance
    // for each. At the origin looking along +z with near 0.25, the near plane is (0, 0, -1) with
    // distance -0.25, and z = 1 passes as -1 <= -0.25.
    nearPlaneNormal = -direction;
    nearPlaneDistance = -(direction.dotProduct(position) + nearClip);
    farPlaneNormal = direction;
    farPlaneDistance = direction.dotProduct(position) + farClip;

    identity4x4(worldToView);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            worldToView[row * 4 + column] = orientation.m[row][column];
        }
    }
    // The translation is the camera position expressed in its own axes and negated, so the
    // position itself maps to view (0, 0, 0).
    for (int column = 0; column < 3; ++column) {
        worldToView[12 + column] = -position.dotProduct(orientation.getColumn(column));
    }

    // Scaling x and y by the zooms before inverting makes the inverse's first two rows the
    // camera's axes divided by the zooms, which get3DVolumeForViewFrustum steps along. The
    // translation row is left unscaled, so only the rotation rows of the result are usable.
    float scaledWorldToView[16];
    memcpy(scaledWorldToView, worldToView, sizeof scaledWorldToView);
    for (int row = 0; row < 3; ++row) {
        scaledWorldToView[row * 4 + 0] *= zoomX;
        scaledWorldToView[row * 4 + 1] *= zoomY;
    }
    invertMatrix(scaledViewToWorld, scaledWorldToView);

    buildProjection();
    // Points are row vectors, so the view transform stands on the left and is applied first.
    matrixMult(worldToClip, worldToView, projection);
    invertMatrix(clipToWorld, worldToClip);
}

s32 CVisibilityCamera::worldToScreen(float* screen, const CVector& point) const
{
    const float* const m = worldToClip;
    const float x = point.x * m[0] + point.y * m[4] + point.z * m[8] + m[12];
    const float y = point.x * m[1] + point.y * m[5] + point.z * m[9] + m[13];
    const float z = point.x * m[2] + point.y * m[6] + point.z * m[10] + m[14];
    const float w = point.x * m[3] + point.y * m[7] + point.z * m[11] + m[15];
    s32 code = 0;
    // Sides are compared with w before any division, so the bits are also defined for points
    // behind the camera. There both bits of a pair can be set: x = 0 with w = -1 is beyond left
    // and right. A point exactly on an edge counts as outside.
    code |= x >= w ? kOutRight : 0;
    code |= -x >= w ? kOutLeft : 0;
    code |= y >= w ? kOutTop : 0;
    code |= -y >= w ? kOutBottom : 0;
    // Returns before the divide, which would fail at w = 0 and mirror the point for negative w.
    // The caller's screen values stay unwritten.
    if (w <= 0.0f) {
        return code | kBehind;
    }
    code |= z < 0.0f ? kOutNear : 0;
    code |= z >= w ? kOutFar : 0;
    screen[0] = centre[0] + scale[0] * x / w;
    screen[1] = centre[1] + scale[1] * y / w;
    return code;
}

// Builds corners from the zoom-scaled axes, so it needs an up-to-date setView. A step of d along a
// scaled axis is the half width at depth d: with zoomX 2 and farClip 2048 the far face reaches
// 1024 to each side.
void CVisibilityCamera::get3DVolumeForViewFrustum(CConvexPolyhedron& solid, bool boxShaped) const
{
    const float* const m = scaledViewToWorld;
    const CVector axisX(m[0], m[1], m[2]);
    const CVector axisY(m[4], m[5], m[6]);
    const CVector axisZ(m[8], m[9], m[10]);
    // Corner k: bit 0 the +x side, bit 1 +y, bit 2 the far depth.
    const bool pyramid = !isOrthographic() && !boxShaped;
    // In an orthographic view the half width is 1 / zoom at every depth, hence a side of 1. A
    // perspective box uses the far plane's width at the near end as well, so it encloses the whole
    // pyramid.
    const float side = isOrthographic() ? 1.0f : farClip;
    CVector corners[8];
    for (int k = 0; k < 8; ++k) {
        const float x = (k & 1) != 0 ? side : -side;
        const float y = (k & 2) != 0 ? side : -side;
        const float z = (k & 4) != 0 || pyramid ? farClip : nearClip;
        corners[k] = position + axisX * x + axisY * y + axisZ * z;
    }
    if (pyramid) {
        // The four far corners come first and the apex, the camera position, last.
        const CVector points[5] = {corners[4], corners[5], corners[6], corners[7], position};
        solid.setToPyramidFrustum(points);
    } else {
        solid.setToBox(corners);
    }
}

void CVisibilityCamera::setCameraToMini3D() const
{
    CMini3D::setWindow(window[kLeft], window[kTop], window[kRight], window[kBottom]);
    CMini3D::setProjectionMode(projectionMode);
    CMini3D::setZoomValues(zoomX, zoomY);
    CMini3D::setNearFarClippingPlane(nearClip, farClip);
    CMini3D::setViewPosition(position);
    CMini3D::setViewOrientation(orientation);
}

void CVisibilityCamera::setCameraFromMini3D()
{
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    CMini3D::getWindow(&left, &top, &right, &bottom);
    // Mini3D hands out edges while setWindow takes a size, hence the subtractions.
    setWindow(left, top, right - left, bottom - top);
    // Must precede setView, which uses the zoom and clip values for its matrices.
    setProjection(CMini3D::projectionMode, CMini3D::zoomX, CMini3D::zoomY, CMini3D::nearClip, CMini3D::farClip);
    CMatrix viewOrientation;
    CMini3D::getViewOrientation(viewOrientation);
    setView(CMini3D::getViewPosition(), viewOrientation);
}

// ---------------------------------------------------------------------------------------------
// The visibility

void CPortalVisibility::addPointToRect(float* rect, const float* point)
{
    rect[kLeft] = point[0] < rect[kLeft] ? point[0] : rect[kLeft];
    rect[kRight] = point[0] > rect[kRight] ? point[0] : rect[kRight];
    rect[kTop] = point[1] < rect[kTop] ? point[1] : rect[kTop];
    rect[kBottom] = point[1] > rect[kBottom] ? point[1] : rect[kBottom];
}

// Points beyond an edge, or behind the camera, give no usable bound on that side, so the side is
// set to the region's edge. This overwrites what addPointToRect left there: with a region ending
// at 640, a point at 700 marked kOutRight yields 640.
void CPortalVisibility::extendRectToRegion(float* rect, s32 outcodes, const float* region)
{
    if ((outcodes & CVisibilityCamera::kOutRight) != 0) {
        rect[kRight] = region[kRight];
    }
    if ((outcodes & CVisibilityCamera::kOutLeft) != 0) {
        rect[kLeft] = region[kLeft];
    }
    if ((outcodes & CVisibilityCamera::kOutTop) != 0) {
        rect[kTop] = region[kTop];
    }
    if ((outcodes & CVisibilityCamera::kOutBottom) != 0) {
        rect[kBottom] = region[kBottom];
    }
}


CPortalVisibility::CPortalVisibility()
    : visibleRoomCount(0), potentiallyVisibleCount(0), visibilityPosition(0.0f, 0.0f, 0.0f), cameraRoom(-1)
{
    // Must come before the records are reset, because resetRecord takes its inside-out rectangles
    // from the clip region.
    setDefaultClipRegion2D();
    for (SRoomVisInfo& record : roomInfo) {
        resetRecord(record);
    }
    for (SDoorwayVisInfo& record : doorwayInfo) {
        resetRecord(record);
    }
}

// The position may differ from the camera's, so a flood can start in another room than the one the
// camera stands in. Call again after the point moves, since the room is looked up only here.
void CPortalVisibility::setVisPos(const CVector& point)
{
    visibilityPosition = point;
    cameraRoom = gLevelSetHooks.findRoomForPoint(point);
}

void CPortalVisibility::setDefaultVisPos()
{
    setVisPos(camera.position);
}

void CPortalVisibility::setClipRegion2D(float left, float top, float right, float bottom)
{
    clipRegion[kLeft] = left;
    clipRegion[kTop] = top;
    clipRegion[kRight] = right;
    clipRegion[kBottom] = bottom;
}

void CPortalVisibility::setDefaultClipRegion2D()
{
    copyRect(clipRegion, camera.window);
}

void CPortalVisibility::get3DClipVolumeFromViewFrustum(CConvexPolyhedron& solid, bool boxShaped) const
{
    camera.get3DVolumeForViewFrustum(solid, boxShaped);
}

const SRoomVisInfo* CPortalVisibility::getRoomInfo(int room) const
{
    // Checked against the table size, not the set's room count.
    return room >= 0 && room < kMaxRooms ? &roomInfo[room] : nullptr;
}

bool CPortalVisibility::isRoomVisible(int room) const
{
    const SRoomVisInfo* const record = getRoomInfo(room);
    return record != nullptr && record->state == SVisibilityRecord::eVisible;
}

// Uses the current clip region, so that must be set before a computation begins. For the region 0,
// 0, 640, 480 both rectangles become 640, 480, 0, 0, which isEmptyRect reports as empty.
void CPortalVisibility::resetRecord(SVisibilityRecord& record) const
{
    record.state = SVisibilityRecord::eNotVisible;
    // Inside out, so the first point added sets each side.
    const float insideOut[4] = {clipRegion[kRight], clipRegion[kBottom], clipRegion[kLeft], clipRegion[kTop]};
    copyRect(record.projected, insideOut);
    copyRect(record.reached, insideOut);
    record.queued = false;
}

// Gives the record the whole region as both bounds. For the camera room this also means the flood
// cannot enlarge it, so links leading back there are not followed again.
void CPortalVisibility::makeVisibleThroughRegion(SVisibilityRecord& record) const
{
    record.state = SVisibilityRecord::eVisible;
    copyRect(record.projected, clipRegion);
    copyRect(record.reached, clipRegion);
}

// Checks both the set's count and the fixed table size, so entries beyond either are skipped by
// the callers.
SVisibilityRecord* CPortalVisibility::recordOf(s32 entry)
{
    if (isDoorway(entry)) {
        const int index = doorwayIndex(entry);
        return index < gLevelSetHooks.doorwayCount() && index < kMaxDoorways ? &doorwayInfo[index] : nullptr;
    }
    return entry >= 0 && entry < gLevelSetHooks.roomCount() && entry < kMaxRooms ? &roomInfo[entry] : nullptr;
}

void CPortalVisibility::appendVisibleRoom(int room)
{
    // A full list drops further rooms without notice. Duplicates are not checked here; the flood
    // avoids them by appending only when a room's state changes to eVisible.
    if (visibleRoomCount < kMaxRooms) {
        visibleRooms[visibleRoomCount++] = room;
    }
}

void CPortalVisibility::computeVisibility()
{
    SPortalEntry start;
    // The table limit is tested too because cameraRoom indexes roomInfo below.
    if (!gLevelSetHooks.getRoom(cameraRoom, start) || cameraRoom >= kMaxRooms) {
        computeTrivialVisibility();
        return;
    }
    if (start.simpleVisibility) {
        computeSimpleVisibility();
        return;
    }
    const int roomCount = gLevelSetHooks.roomCount();
    // Everything starts as eNotVisible, and the flood passes over such records. Thus it can enter
    // only what the camera room's adjacency list names and projectEntry accepts.
    for (int r = 0; r < roomCount && r < kMaxRooms; ++r) {
        resetRecord(roomInfo[r]);
    }
    const int doorwayCount = gLevelSetHooks.doorwayCount();
    for (int d = 0; d < doorwayCount && d < kMaxDoorways; ++d) {
        resetRecord(doorwayInfo[d]);
    }
    visibleRoomCount = 0;
    appendVisibleRoom(cameraRoom);
    makeVisibleThroughRegion(roomInfo[cameraRoom]);

    for (int i = 0; i < start.adjacencyCount; ++i) {
        const s32 entry = start.adjacency[i];
        SVisibilityRecord* const record = recordOf(entry);
        // The camera room is visible through the whole region whatever its list says.
        if (record != nullptr && entry != cameraRoom) {
            projectEntry(entry, *record);
        }
    }
    // Runs after all the projections, since it clips against every record's projected rectangle.
    // The finishing steps need the completed room list.
    flood();
    finishPotentiallyVisible();
    finishWithPortalVolume();
}

// Sets the entry's screen bounds and state. A closed entry or one wholly out of view stays
// eNotVisible and blocks the flood; otherwise it becomes eOnScreen, waiting to be reached, or
// eVisible at once if it has simple visibility.
void CPortalVisibility::projectEntry(s32 entry, SVisibilityRecord& record)
{
    const SPortalEntry source = entryOf(entry);
    if (source.closed) {
        record.state = SVisibilityRecord::eNotVisible;
        return;
    }
    const CVector* const points = source.outlinePoints;
    const int pointCount = source.outlinePointCount;
    // All bits set is the neutral start for the AND. An outline without points keeps -1 and is
    // therefore rejected below.
    s32 andCodes = -1;
    s32 orCodes = 0;
    for (int p = 0; p < pointCount; ++p) {
        float screen[2];
        const s32 code = camera.worldToScreen(screen, points[p]);
        andCodes &= code;
        orCodes |= code;
        // A negative code means the point is behind the camera and screen was not written.
        if (code >= 0) {
            addPointToRect(record.projected, screen);
        }
    }
    // All off one side, all beyond the far plane, or all behind the camera.
    if ((andCodes & ~CVisibilityCamera::kOutNear) != 0) {
        record.state = SVisibilityRecord::eNotVisible;
        return;
    }
    extendRectToRegion(record.projected, orCodes, clipRegion);
    if (source.simpleVisibility) {
        record.state = SVisibilityRecord::eVisible;
        // With reached already equal to projected, no later rectangle can enlarge it, so the flood
        // neither queues this entry nor goes on through its links.
        copyRect(record.reached, record.projected);
        appendVisibleRoom(entry);
        return;
    }
    record.state = SVisibilityRecord::eOnScreen;
}

// Breadth-first spread from the camera room. An entry is queued again whenever its reached
// rectangle grows, so a wider view found by another route is passed on. It ends because reached
// only grows and stays within projected.
void CPortalVisibility::flood()
{
    int head = 0;
    int tail = 0;
    sFloodQueue[tail++] = {cameraRoom, &roomInfo[cameraRoom]};
    roomInfo[cameraRoom].queued = true;
    while (head != tail) {
        const SFloodItem item = sFloodQueue[head];
        head = (head + 1) % kQueueSize;
        // Cleared before the links are walked, so that growth found from here on can queue the
        // entry again.
        item.record->queued = false;
        const SPortalEntry source = entryOf(item.entry);
        const s32* const links = source.links;
        const int linkCount = source.linkCount;
        for (int i = 0; i < linkCount; ++i) {
            const s32 entry = links[i];
            SVisibilityRecord* const record = recordOf(entry);
            if (record == nullptr || record->state == SVisibilityRecord::eNotVisible) {
                continue;
            }
            const float* const from = item.record->reached;
            const float* const to = record->projected;
            // Intersects the view so far with the neighbour's outline. If a doorway was reached
            // over x 100..300 and the room behind projects to 200..500, the room is seen through
            // 200..300.
            const float through[4] = {from[kLeft] > to[kLeft] ? from[kLeft] : to[kLeft],
                                      from[kTop] > to[kTop] ? from[kTop] : to[kTop],
                                      from[kRight] < to[kRight] ? from[kRight] : to[kRight],
                                      from[kBottom] < to[kBottom] ? from[kBottom] : to[kBottom]};
            // Stopping when nothing grew is what ends loops in the links.
            if (isEmptyRect(through) || !unionRect(record->reached, through)) {
                continue;
            }
            if (record->state != SVisibilityRecord::eVisible) {
                record->state = SVisibilityRecord::eVisible;
                if (!isDoorway(entry)) {
                    appendVisibleRoom(entry);
                }
            }
            // An entry still waiting needs no second place: its item points to the record, so the
            // enlarged rectangle is read when its turn comes.
            if (!record->queued) {
                sFloodQueue[tail] = {entry, record};
                tail = (tail + 1) % kQueueSize;
                record->queued = true;
                // Head equal to tail also means empty, so a full ring would look finished and drop
                // its items. It therefore stops fatally on the 256th waiting entry.
                if (tail == head) {
                    GTFO("CPortalSet::computeVisibleRoomList - queue full");
                }
            }
        }
    }
}

void CPortalVisibility::computeSimpleVisibility()
{
    // A shadow light's scene asks for this form wherever its camera stands.
    SPortalEntry start;
    if (!gLevelSetHooks.getRoom(cameraRoom, start) || cameraRoom >= kMaxRooms) {
        computeTrivialVisibility();
        return;
    }
    const int roomCount = gLevelSetHooks.roomCount();
    for (int r = 0; r < roomCount && r < kMaxRooms; ++r) {
        resetRecord(roomInfo[r]);
    }
    visibleRoomCount = 0;
    appendVisibleRoom(cameraRoom);
    makeVisibleThroughRegion(roomInfo[cameraRoom]);
    for (int i = 0; i < start.adjacencyCount; ++i) {
        const s32 entry = start.adjacency[i];
        // Doorways are skipped because this form tests room boxes only. The eVisible test keeps a
        // room listed twice from being appended twice.
        if (isDoorway(entry) || entry == cameraRoom || recordOf(entry) == nullptr ||
            roomInfo[entry].state == SVisibilityRecord::eVisible) {
            continue;
        }
        // A negative class means the box lies outside the frustum volume.
        if (frustumVolume.classifyBox(*entryOf(entry).box) >= 0) {
            appendVisibleRoom(entry);
            makeVisibleThroughRegion(roomInfo[entry]);
        }
    }
    finishPotentiallyVisible();
    finishWithFrustumVolume();
}

// Tests every room's box against the frustum, with no regard to doorways or adjacency, and gives
// each one that passes the whole clip region.
void CPortalVisibility::computeTrivialVisibility()
{
    visibleRoomCount = 0;
    potentiallyVisibleCount = 0;
    const int roomCount = gLevelSetHooks.roomCount();
    for (int r = 0; r < roomCount && r < kMaxRooms; ++r) {
        resetRecord(roomInfo[r]);
        if (frustumVolume.classifyBox(*entryOf(r).box) >= 0) {
            appendVisibleRoom(r);
            makeVisibleThroughRegion(roomInfo[r]);
        }
    }
    finishPotentiallyVisible();
    finishWithFrustumVolume();
}

void CPortalVisibility::finishPotentiallyVisible()
{
    SPortalEntry start;
    if (!gLevelSetHooks.getRoom(cameraRoom, start)) {
        // Without a camera room there is no adjacency list to take, so the visible rooms serve as
        // the potentially visible ones.
        memcpy(potentiallyVisible, visibleRooms, static_cast<size_t>(visibleRoomCount) * sizeof(s32));
        potentiallyVisibleCount = visibleRoomCount;
        return;
    }
    potentiallyVisibleCount = 0;
    potentiallyVisible[potentiallyVisibleCount++] = cameraRoom;
    // Copies the entries with their tags, whether or not they turned out visible, and stops at the
    // table's size.
    for (int i = 0; i < start.adjacencyCount && potentiallyVisibleCount < kMaxRooms; ++i) {
        potentiallyVisible[potentiallyVisibleCount++] = start.adjacency[i];
    }
}

void CPortalVisibility::finishWithFrustumVolume()
{
    visibleVolume = frustumVolume;
}

// Narrows the culling volume to the part of the frustum within one box around the outlines of all
// visible rooms. It reads visibleRooms, so it must follow the flood.
void CPortalVisibility::finishWithPortalVolume()
{
    CBoundingBox3D box;
    box.setEmpty();
    for (int i = 0; i < visibleRoomCount; ++i) {
        const SPortalEntry room = entryOf(visibleRooms[i]);
        for (int p = 0; p < room.outlinePointCount; ++p) {
            box.add(room.outlinePoints[p]);
        }
    }
    // Still inside out, so no outline point was added and there is no box to clip.
    if (box.min.x > box.max.x) {
        finishWithFrustumVolume();
        return;
    }
    CConvexPolyhedron solid;
    solid.setToBox(box);
    // The box is cut by the frustum first and the volume built from what remains. If either step
    // fails, the whole frustum is used, which culls less but still bounds the view.
    if (!solid.intersectClipVolume(frustumVolume) || !visibleVolume.setup(solid)) {
        finishWithFrustumVolume();
    }
}

// Publishes the result of the last computation, so call it after one of the compute methods.
void CPortalVisibility::copyToPortalGlobals() const
{
    gLevelSetHooks.setCurrentVisibility(cameraRoom, visibleRoomCount, visibleRooms);
}

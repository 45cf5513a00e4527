// Room visibility from a camera: the camera model it is computed for, and the flood through the
// set's doorways in screen space that decides which rooms the camera sees and through which screen
// rectangle. Scenes of the display list embed one each and cull their nodes against it.
#pragma once

#include "foundation/math/clip_volume.h"
#include "foundation/math/matrix.h"
#include "foundation/math/vector.h"
#include "sdk/types.h"

class CConvexPolyhedron;

// The camera a visibility computation looks from, with the matrices derived from it. Points are row
// vectors: clip = (x, y, z, 1) x worldToClip.
class CVisibilityCamera {
public:
    static constexpr s32 kProjectionOrthographic = 1;
    // worldToScreen's bits: the point lies beyond the right, left, top or bottom edge, in front of
    // the near plane, beyond the far plane; behind the camera adds kBehind and the sign bit.
    static constexpr s32 kOutRight = 0x1;
    static constexpr s32 kOutLeft = 0x2;
    static constexpr s32 kOutTop = 0x4;
    static constexpr s32 kOutBottom = 0x8;
    static constexpr s32 kOutNear = 0x10;
    static constexpr s32 kOutFar = 0x20;
    static constexpr s32 kBehind = static_cast<s32>(0x80000010u);

    // A perspective camera at the origin looking along +z through a 640 x 480 window.
    CVisibilityCamera();

    void setWindow(float x, float y, float width, float height);
    // Call before setView, which builds the matrices from these values.
    void setProjection(s32 mode, float zoomX, float zoomY, float nearDistance, float farDistance);
    void setView(const CVector& viewPosition, const CMatrix& viewOrientation);
    // The outcode; the screen point is written unless the point is behind the camera (a negative
    // outcode).
    s32 worldToScreen(float* screen, const CVector& point) const;
    // The frustum as a solid: a pyramid from the camera to the far plane, or with boxShaped (and for
    // an orthographic camera) the box between the near and far planes that holds it.
    void get3DVolumeForViewFrustum(CConvexPolyhedron& solid, bool boxShaped) const;
    void setCameraToMini3D() const;
    void setCameraFromMini3D();

    bool isOrthographic() const { return projectionMode == kProjectionOrthographic; }

    s32 projectionMode;
    float zoomX;
    float zoomY;
    float nearClip;
    float farClip;
    CVector position;
    // The camera's axes in its columns; the third column is the view direction.
    CMatrix orientation;
    CVector nearPlaneNormal;
    float nearPlaneDistance;
    CVector farPlaneNormal;
    float farPlaneDistance;
    // Left, top, right, bottom in pixels.
    float window[4];
    float centre[2];
    float scale[2];
    float worldToView[16];
    // Only its rotation rows are used: scaled view directions into the world.
    float scaledViewToWorld[16];
    float projection[16];
    float worldToClip[16];
    float clipToWorld[16];

private:
    void buildProjection();
};

// What the flood knows of a room or doorway. Rectangles are left, top, right, bottom; one whose left
// exceeds its right (or top its bottom) is empty.
struct SVisibilityRecord {
    enum EState {
        eNotVisible = 0,
        eOnScreen = 1,
        eVisible = 2,
    };

    s32 state;
    // The screen bounds of its outline.
    float projected[4];
    // The union of the rectangles through which the flood reached it.
    float reached[4];
    bool queued;
};

struct SRoomVisInfo : SVisibilityRecord {};
struct SDoorwayVisInfo : SVisibilityRecord {};

class CPortalVisibility {
public:
    static constexpr int kMaxRooms = 512;
    static constexpr int kMaxDoorways = 1000;
    static constexpr int kQueueSize = 256;

    CPortalVisibility();

    // The point whose room starts the flood, and that room.
    void setVisPos(const CVector& point);
    void setDefaultVisPos();
    void setClipRegion2D(float left, float top, float right, float bottom);
    void setDefaultClipRegion2D();
    void get3DClipVolumeFromViewFrustum(CConvexPolyhedron& solid, bool boxShaped) const;
    // Expects the camera, the visibility position, the clip region and the frustum volume set.
    // Without a camera room every room in the frustum is visible; a simple-visibility camera room
    // sees the rooms of its potentially visible set in the frustum; otherwise the flood decides.
    void computeVisibility();
    void computeTrivialVisibility();
    // The camera room and the rooms of its potentially visible set that the frustum volume meets, each
    // through the whole clip region, whatever the room's own flag says; without a camera room every
    // room the frustum volume meets.
    void computeSimpleVisibility();
    // The camera room and the visible rooms become the set's current ones.
    void copyToPortalGlobals() const;

    // Rectangles: grow by a screen point; reach the region's edge on each side the outcodes say
    // some point lay beyond.
    static void addPointToRect(float* rect, const float* point);
    static void extendRectToRegion(float* rect, s32 outcodes, const float* region);

    // Null for an index outside the tables.
    const SRoomVisInfo* getRoomInfo(int room) const;
    bool isRoomVisible(int room) const;

    CVisibilityCamera camera;
    s32 visibleRoomCount;
    // In the order the rooms became visible; the camera room first.
    s32 visibleRooms[kMaxRooms];
    s32 potentiallyVisibleCount;
    // Rooms and, with the doorway bit, doorways.
    s32 potentiallyVisible[kMaxRooms];
    SDoorwayVisInfo doorwayInfo[kMaxDoorways];
    SRoomVisInfo roomInfo[kMaxRooms];
    // What the camera may see; the scene culls its nodes against it.
    CClipVolume visibleVolume;
    float clipRegion[4];
    CVector visibilityPosition;
    // -1 when the visibility position is in no room.
    s32 cameraRoom;
    // The view frustum, set by the caller before computing.
    CClipVolume frustumVolume;

private:
    void resetRecord(SVisibilityRecord& record) const;
    void makeVisibleThroughRegion(SVisibilityRecord& record) const;
    // The record of a tagged entry, or null when it names nothing of the set.
    SVisibilityRecord* recordOf(s32 entry);
    void projectEntry(s32 entry, SVisibilityRecord& record);
    void flood();
    void appendVisibleRoom(int room);
    void finishPotentiallyVisible();
    void finishWithFrustumVolume();
    void finishWithPortalVolume();
};

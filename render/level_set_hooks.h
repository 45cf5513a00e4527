// What the renderer asks of the level set it draws: its rooms and doorways for the visibility flood,
// which rooms are outdoors, its lights and moon and the lighting of a point in a room, and the drawing
// of its geometry, fog, clear and water. The set sits above the renderer and registers these at
// start-up; unset, no set is loaded: no rooms or lights, no moon, and nothing of a set is drawn.
#pragma once

#include "foundation/math/bounding_box.h"
#include "sdk/types.h"

class CBasicLightInfo;
class CDisplayList;
class CDisplayListScene;
class CMatrix;
class CPortalVisibility;
class CVector;
struct SDisplayListCallbackInfo;
struct SGen2SimpleLightContext;

// A room or doorway of the set as the visibility flood walks it.
struct SPortalEntry {
    // Entries with this bit name a doorway; without it, a room.
    static constexpr u32 kDoorwayBit = 0x80000000u;

    // The outline whose screen bounds the flood works with.
    const CVector* outlinePoints;
    int outlinePointCount;
    // The rooms and doorways the flood may go on to.
    const s32* links;
    int linkCount;
    // A room's potentially visible set; none for a doorway.
    const s32* adjacency;
    int adjacencyCount;
    // A room's bounds; null for a doorway.
    const CBoundingBox3D* box;
    // A room seen whole wherever it is on screen.
    bool simpleVisibility;
    // A doorway that nothing is seen through.
    bool closed;
};

struct SLevelSetHooks {
    // The loaded set's file name; empty while none is loaded.
    const char* (*name)();
    // The set's bounds; empty while no set is loaded.
    CBoundingBox3D (*bounds)();
    int (*roomCount)();
    int (*doorwayCount)();
    // -1 when the point is in no room.
    int (*findRoomForPoint)(const CVector& point);
    // False, leaving the entry alone, for an index outside the set's rooms (or doorways).
    bool (*getRoom)(int index, SPortalEntry& entry);
    bool (*getDoorway)(int index, SPortalEntry& entry);
    // False for an index outside the set's rooms.
    bool (*isRoomOutdoor)(int room);
    // Whether room b is room a or in a's potentially visible set; false when a is no room.
    bool (*canPossiblySeeRoomFromOtherRoom)(int a, int b);
    // The main scene's camera room and visible rooms of the frame, kept by the set.
    void (*setCurrentVisibility)(s32 cameraRoom, int visibleRoomCount, const s32* visibleRooms);
    void (*getCurrentVisibility)(s32& cameraRoom, int& visibleRoomCount, const s32*& visibleRooms);
    // True when the oriented box cannot be seen through the portals of the visibility.
    bool (*cullOrientedBoxWithPortalVisibility)(const CVector& position, const CMatrix& orientation,
                                                const CVector& halfExtents, float radius,
                                                const CPortalVisibility& visibility);

    // The set's static lights, by index; enabledLight is null for a light that is off.
    int (*lightCount)();
    const CBasicLightInfo* (*enabledLight)(int index);
    // The indices of the room's lights; none outside the set's rooms.
    int (*roomLights)(int room, const s32*& lights);
    // Only the moon casts shadows in the first lighting model's lighting mode 0.
    bool (*outdoorShadows)();
    // Makes the frame's first outdoor light the set's moon.
    void (*getMoon)(CDisplayList& list);
    // The ambient, moon, probe and room lights of a sphere in the room, as setup of the light context
    // chooses them; false, leaving the context alone, when the index is no room of the set.
    bool (*lightFromRoom)(SGen2SimpleLightContext& context, const CVector& position, float radius, int room,
                          CDisplayList& list, bool setGeometry);

    // Adds the set's nodes to the frame.
    void (*addToDisplayList)(CDisplayList& list);
    // Draws the set's geometry that meets the box with the state in force.
    void (*renderSetWithinBox)(const CBoundingBox3D& box, bool sortedByMaterial);
    void (*applyFog)();
    // Clears the scene's picture, with the visible sky when asked.
    void (*clearDisplayList)(SDisplayListCallbackInfo* info, bool drawSky);
    // Draws the set-wide water plane when a visible room sees it.
    void (*renderGlobalWater)(CDisplayList& list, CDisplayListScene& scene);
};

extern SLevelSetHooks gLevelSetHooks;

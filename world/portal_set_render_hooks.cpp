// The renderer's view of gPortalSet: the rooms and doorways its visibility flood walks, the lights
// and moon of the frame, the lighting of a point from its room, and the set's drawing.
#include "world/portal_set.h"

#include "collision/collision_info.h"
#include "foundation/memory/scratch_memory.h"
#include "render/display_list.h"
#include "render/level_set_hooks.h"
#include "render/light_info.h"
#include "render/render_context.h"
#include "world/room.h"
#include "world/water.h"

#include <cstring>
#include <new>

namespace {

// Links go to the flood as stored, with no translation in getRoom or getDoorway, so a differing
// bit would make it take doorway indices for rooms.
static_assert(SPortalEntry::kDoorwayBit == CRoom::kDoorwayBit, "the flood and the set tag doorways alike");

// How far toward the moon a point looks for set geometry that shades it.
constexpr float kMoonRayLength = 1000.0f;

const char* setName()
{
    return gPortalSet.getName();
}

CBoundingBox3D setBounds()
{
    // Either condition is enough to use the stored bounds. With no rooms and nothing loaded, the
    // caller gets an explicitly emptied box rather than whatever the set last held.
    if (gPortalSet.roomCount > 0 || gPortalSet.isLoaded()) {
        return gPortalSet.bounds;
    }
    CBoundingBox3D box;
    box.setEmpty();
    return box;
}

int roomCount()
{
    return gPortalSet.roomCount;
}

int doorwayCount()
{
    return gPortalSet.doorwayCount;
}

int findRoomForPoint(const CVector& point)
{
    return gPortalSet.findRoomForPoint(point);
}

bool getRoom(int index, SPortalEntry& entry)
{
    const CRoom* const room = gPortalSet.getRoom(index);
    if (room == nullptr) {
        return false;
    }
    // The initialisers are positional and must follow the field order of SPortalEntry. The entry
    // borrows the room's box and arrays, so it must not outlive the room. The last value is the
    // closed state, which is always false for a room.
    entry = {room->outlinePoints, room->outlinePointCount, room->sceneLinks, room->sceneLinkCount,
             room->adjacency,     room->adjacencyCount,    &room->box,       room->simpleVisibility,
             false};
    return true;
}

bool getDoorway(int index, SPortalEntry& entry)
{
    // Doorways are indexed directly, so the range is tested here, whereas getRoom above relies on
    // a null result.
    if (index < 0 || index >= gPortalSet.doorwayCount) {
        return false;
    }
    const SDoorway& doorway = gPortalSet.doorways[index];
    // A doorway is closed when both words are equal and above zero: 3 and 3 is closed, while 3 and
    // 2, or 0 and 0, is open.
    const bool closed = doorway.visibilityWords[0] == doorway.visibilityWords[1] && doorway.visibilityWords[0] > 0;
    entry = {doorway.outlinePoints, doorway.outlinePointCount, doorway.links, doorway.linkCount, nullptr, 0, nullptr,
             false, closed};
    return true;
}

bool isRoomOutdoor(int index)
{
    const CRoom* const room = gPortalSet.getRoom(index);
    // An index with no room counts as not outdoor.
    return room != nullptr && room->outdoor;
}

bool canPossiblySeeRoomFromOtherRoom(int a, int b)
{
    return gPortalSet.canPossiblySeeRoomFromOtherRoom(a, b);
}

void setCurrentVisibility(s32 cameraRoom, int visibleRoomCount, const s32* visibleRooms)
{
    gPortalSet.cameraRoom = cameraRoom;
    gPortalSet.visibleRoomCount = visibleRoomCount;
    // The list is copied, so the caller's array can be reused afterwards. The source must not
    // overlap the set's own list, so don't pass back the pointer that getCurrentVisibility gives
    // out.
    memcpy(gPortalSet.visibleRooms, visibleRooms, static_cast<size_t>(visibleRoomCount) * sizeof(s32));
}

void getCurrentVisibility(s32& cameraRoom, int& visibleRoomCount, const s32*& visibleRooms)
{
    cameraRoom = gPortalSet.cameraRoom;
    visibleRoomCount = gPortalSet.visibleRoomCount;
    // This exposes the set's own list, not a copy, so its contents change at the next
    // setCurrentVisibility.
    visibleRooms = gPortalSet.visibleRooms;
}

bool cullOrientedBox(const CVector& position, const CMatrix& orientation, const CVector& halfExtents, float radius,
                     const CPortalVisibility& visibility)
{
    return gPortalSet.cullOrientedBoxWithPortalVisibility(position, orientation, halfExtents, radius, visibility);
}

int lightCount()
{
    return gPortalSet.lightCount;
}

const CBasicLightInfo* enabledLight(int index)
{
    const CPortalLight& light = gPortalSet.lights[index];
    // Null marks a disabled light, so a caller counting up to lightCount must expect gaps. The
    // index is not range-checked here.
    return light.enabled ? &light : nullptr;
}

int roomLights(int index, const s32*& lights)
{
    const CRoom* const room = gPortalSet.getRoom(index);
    if (room == nullptr) {
        lights = nullptr;
        return 0;
    }
    // These are indices into gPortalSet.lights, as the loop in lightFromRoom shows, not lights
    // themselves.
    lights = room->lights;
    return room->lightCount;
}

bool outdoorShadows()
{
    return gPortalSet.parameters.outdoorShadows;
}

void getMoon(CDisplayList& list)
{
    gPortalSet.getMoon(list);
}

// Whether set geometry stands between the point and the moon.
bool isMoonBlocked(const CVector& position)
{
    void* const block = pushScratchMemory(static_cast<int>(sizeof(CCollisionInfo)));
    // Placement new gets no automatic destructor call, so cleanup is tied to the guard's scope,
    // which has to span the collision test.
    CCollisionInfo* const query = new (block) CCollisionInfo;
    CScratchLocalCleanupHelper<CCollisionInfo> guard(query, __FILE__, __LINE__);
    // The direction is subtracted because it points from the moon towards the scene. With
    // direction (0, -1, 0), a point at height 5 is tested up to height 1005. The ray has the
    // intended length only if the direction is a unit vector.
    query->setupRay(position, position - gPortalSet.parameters.moonDirection * kMoonRayLength);
    // Any hit answers the question, so the nearest one need not be found.
    query->stopAtFirstHit = true;
    query->purpose = 0;
    query->ignoreCount = -1;
    return gPortalSet.collisionDetection(*query);
}

// Adds the room's lighting probes, sampled toward the point, to the ambient, and averages.
void addProbeAmbient(SGen2SimpleLightContext& context, const CRoom& room, const CVector& position)
{
    float* const ambient = context.ambient;
    int sampled = 0;
    for (int i = 0; i < room.probeCount; ++i) {
        const CLightingProbe& probe = gPortalSet.probes[room.probeIndices[i]];
        const u32 colour = probe.sampleAmbient(probe.position - position);
        // Channels are packed with red in the high byte of the low 24 bits: 0xFF8000 adds 1.0,
        // about 0.502 and 0.
        ambient[0] += static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
        ambient[1] += static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
        ambient[2] += static_cast<float>(colour & 0xFF) / 255.0f;
        ++sampled;
    }
    // Without probes the room's ambient stays as it was, and a division by zero is avoided.
    if (sampled > 0) {
        for (float& channel : context.ambient) {
            channel /= static_cast<float>(sampled);
        }
    }
}

bool lightFromRoom(SGen2SimpleLightContext& context, const CVector& position, float radius, int room,
                   CDisplayList& list, bool setGeometry)
{
    const CRoom* const home = gPortalSet.getRoom(room);
    if (home == nullptr) {
        return false;
    }
    // This must come before the probes, because addProbeAmbient accumulates onto these values.
    gPortalSet.getAmbientForRoom(room, &context.ambient[0], &context.ambient[1], &context.ambient[2]);
    // Set geometry takes the moon without a shadow test. Other objects need the parameter switched
    // on and a clear ray, which is tested last so that it is cast only when everything else has
    // passed.
    if (list.outdoorLightActive && home->outdoor &&
        (setGeometry || (gPortalSet.parameters.moonLightActors != 0 && !isMoonBlocked(position)))) {
        context.insert(&list.outdoorLight.lights[0].light, 255, true);
    }
    if (list.renderOptions.useLightingProbes && !setGeometry) {
        addProbeAmbient(context, *home, position);
    }
    for (int i = 0; i < home->lightCount; ++i) {
        CPortalLight& light = gPortalSet.lights[home->lights[i]];
        // Each light has separate flags for set geometry and for everything else, so one with only
        // lightActorFlag set is skipped when lighting the set.
        if ((setGeometry ? light.lightSetFlag : light.lightActorFlag) == 0) {
            continue;
        }
        const float s = roomLightStrength(light, position, radius);
        if (s > 0.0f) {
            // Strength is scaled to a byte and truncated, so 0.5 becomes 127. It must not exceed
            // 1, or the result no longer fits in a u8.
            context.insert(&light, static_cast<u8>(255.0f * s), false);
        }
    }
    // True means that the room exists, even if no light reached the point.
    return true;
}

void addToDisplayList(CDisplayList& list)
{
    gPortalSet.addToDisplayList(list);
}

void renderSetWithinBox(const CBoundingBox3D& box, bool sortedByMaterial)
{
    gPortalSet.renderSetWithinBox(box, sortedByMaterial);
}

void applyFog()
{
    gPortalSet.applyFog();
}

void renderGlobalWater(CDisplayList& list, CDisplayListScene& scene)
{
    // gWater is dereferenced only after the set has agreed to draw water.
    if (gPortalSet.shouldRenderGlobalWater()) {
        gWater->render(list, &scene);
    }
}

}  // namespace

void registerPortalSetWithRenderer()
{
    // The order must match the fields of SLevelSetHooks. Hooks with the same signature, such as
    // roomCount, doorwayCount and lightCount, could be swapped without a compile error. The
    // assignment replaces the whole table, and clearDisplayList needs no wrapper because it is a
    // static member.
    gLevelSetHooks = SLevelSetHooks{setName,
                                    setBounds,
                                    roomCount,
                                    doorwayCount,
                                    findRoomForPoint,
                                    getRoom,
                                    getDoorway,
                                    isRoomOutdoor,
                                    canPossiblySeeRoomFromOtherRoom,
                                    setCurrentVisibility,
                                    getCurrentVisibility,
                                    cullOrientedBox,
                                    lightCount,
                                    enabledLight,
                                    roomLights,
                                    outdoorShadows,
                                    getMoon,
                                    lightFromRoom,
                                    addToDisplayList,
                                    renderSetWithinBox,
                                    applyFog,
                                    CPortalSet::clearDisplayList,
                                    renderGlobalWater};
}

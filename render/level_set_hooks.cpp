/*
 * Supplies a do-nothing function for each hook, so the renderer can call through gLevelSetHooks
 * without null checks before a level set registers its own. The defaults give empty answers: no
 * rooms, no lights, false, or no drawing. The room, doorway and light-context lookups return false
 * and leave their outputs untouched, so callers must test the result before reading them.
 */
#include "render/level_set_hooks.h"

namespace {

const char* noName()
{
    return "";
}

CBoundingBox3D noBounds()
{
    CBoundingBox3D box;
    box.setEmpty();
    return box;
}

int none()
{
    return 0;
}

int noRoomForPoint(const CVector& /*point*/)
{
    return -1;
}

bool noEntry(int /*index*/, SPortalEntry& /*entry*/)
{
    return false;
}

bool noOutdoorRoom(int /*room*/)
{
    return false;
}

bool seesNothing(int /*a*/, int /*b*/)
{
    return false;
}

void keepNoVisibility(s32 /*cameraRoom*/, int /*visibleRoomCount*/, const s32* /*visibleRooms*/) {}

// All three outputs are set, because a void return gives the caller no other sign that nothing is
// kept.
void noVisibility(s32& cameraRoom, int& visibleRoomCount, const s32*& visibleRooms)
{
    cameraRoom = -1;
    visibleRoomCount = 0;
    visibleRooms = nullptr;
}

// False means not culled, so without a set this test hides no object.
bool cullNothing(const CVector& /*position*/, const CMatrix& /*orientation*/, const CVector& /*halfExtents*/,
                 float /*radius*/, const CPortalVisibility& /*visibility*/)
{
    return false;
}

const CBasicLightInfo* noLight(int /*index*/)
{
    return nullptr;
}

int noRoomLights(int /*room*/, const s32*& lights)
{
    lights = nullptr;
    return 0;
}

bool noOutdoorShadows()
{
    return false;
}

void noMoon(CDisplayList& /*list*/) {}

bool noRoomLighting(SGen2SimpleLightContext& /*context*/, const CVector& /*position*/, float /*radius*/,
                    int /*room*/, CDisplayList& /*list*/, bool /*setGeometry*/)
{
    return false;
}

void addNothing(CDisplayList& /*list*/) {}

void drawNothingWithin(const CBoundingBox3D& /*box*/, bool /*sortedByMaterial*/) {}

void noFog() {}

void clearNothing(SDisplayListCallbackInfo* /*info*/, bool /*drawSky*/) {}

void noWater(CDisplayList& /*list*/, CDisplayListScene& /*scene*/) {}

}  // namespace

// Filled by position, so the order must follow SLevelSetHooks. Some hooks share a signature, such
// as getRoom and getDoorway, and the compiler would accept those swapped.
SLevelSetHooks gLevelSetHooks = {noName,           noBounds,         none,          none,
                                 noRoomForPoint,   noEntry,          noEntry,       noOutdoorRoom,
                                 seesNothing,      keepNoVisibility, noVisibility,  cullNothing,
                                 none,             noLight,          noRoomLights,  noOutdoorShadows,
                                 noMoon,           noRoomLighting,   addNothing,    drawNothingWithin,
                                 noFog,            clearNothing,     noWater};

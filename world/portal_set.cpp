#include "world/portal_set.h"

#include "entity/actor.h"
#include "foundation/strings/string_utils.h"
#include "world/room.h"

namespace {

constexpr float kFarSimDistance = 9000.0f;

}  // namespace

CPortalSet gPortalSet;

void CPortalSet::putActorIntoBsp(CActor* actor)
{
    actor->bspNode = 0;
    actor->room = findRoomForPoint(actor->getBoundsCenter());
    actor->roomCount = 0;
}

void CPortalSet::removeActorFromBsp(CActor* actor)
{
    actor->bspNode = -1;
}

int CPortalSet::findRoomForPoint(const CVector& /*point*/) const
{
    return -1;
}

void CPortalSet::resetSimDistances()
{
    for (int i = 0; i < roomCount; ++i) {
        rooms[i]->simDistance = kFarSimDistance;
    }
}

void CPortalSet::updateSimDistancesFromPoint(const CVector& point)
{
    CRoom* const start = getRoom(findRoomForPoint(point));
    if (start == nullptr || start->simDistance <= 0.0f) {
        return;
    }
    // Rooms have no doorways yet, so the point's own room is all the pass reaches.
    start->simDistance = 0.0f;
    start->simEntryPoint = point;
}

bool CPortalSet::collisionDetection(CCollisionInfo& /*query*/)
{
    // No level geometry is loaded yet, so nothing answers.
    return false;
}

bool CPortalSet::loadInitializationData(const char* /*setName*/, int* streamingHeapSize, bool* wantsOutdoorShadowMaps,
                                        String& /*error*/)
{
    *streamingHeapSize = 0;
    *wantsOutdoorShadowMaps = false;
    return true;
}

bool CPortalSet::initStreamingHeap(int /*size*/, String& /*error*/)
{
    return true;
}

bool CPortalSet::load(const char* setName, String& /*error*/, CStrList& /*warnings*/)
{
    unload();
    std::__kvo_snprintf(name, sizeof name, "%s", setName);
    return true;
}

void CPortalSet::resetState()
{
    resetSimDistances();
}

bool CPortalSet::initScene(String& /*error*/)
{
    return true;
}

void CPortalSet::setupEvents(CStrList& /*warnings*/) {}

void CPortalSet::resetChunks() {}

void CPortalSet::unload()
{
    name[0] = '\0';
    loading = false;
}

// The loaded level's world: rooms joined by doorways, and the BSP in which actors are filed so the
// renderer and the queries find them by room. Only the filing of actors exists so far; without a
// loaded set every actor files into the root node and no room.
#pragma once

#include "foundation/math/vector.h"
#include "sdk/types.h"

class CActor;
class CCollisionInfo;
class CRoom;
class CStrList;
class String;

class CPortalSet {
public:
    // Files the actor in the BSP of actors and sets its BSP node, its room (that of its bounds'
    // centre) and the rooms its sphere touches.
    void putActorIntoBsp(CActor* actor);
    void removeActorFromBsp(CActor* actor);
    // The room that holds the point, or -1.
    int findRoomForPoint(const CVector& point) const;

    // The query against the level and its collidable actors; true when anything was hit.
    bool collisionDetection(CCollisionInfo& query);

    // --- Level life ------------------------------------------------------------------------------
    // What the level loop needs before the set itself: the streaming heap's size and whether the set
    // wants outdoor shadow maps. Sets without such data ask for neither.
    bool loadInitializationData(const char* setName, int* streamingHeapSize, bool* wantsOutdoorShadowMaps,
                                String& error);
    bool initStreamingHeap(int size, String& error);
    // Loads the set geometry under the name; the name is what the next level's set is compared with.
    bool load(const char* setName, String& error, CStrList& warnings);
    // Back to the state of a freshly loaded set, for a level that reuses it.
    void resetState();
    bool initScene(String& error);
    // Binds the set's script events once the level script is loaded.
    void setupEvents(CStrList& warnings);
    // Drops the set's debris pieces.
    void resetChunks();
    void unload();
    const char* getName() const { return name; }
    bool isLoaded() const { return name[0] != '\0'; }

    // Every room's simulation distance becomes 9000 feet.
    void resetSimDistances();
    // Lowers the distances of the rooms reachable from the point's room.
    void updateSimDistancesFromPoint(const CVector& point);
    CRoom* getRoom(int index) const { return index >= 0 && index < roomCount ? rooms[index] : nullptr; }

    static constexpr int kMaxRooms = 512;
    s32 roomCount = 0;
    CRoom* rooms[kMaxRooms] = {};
    // Set by the game while the level's packages and the set load.
    bool loading = false;
    char name[64] = {};
};

extern CPortalSet gPortalSet;

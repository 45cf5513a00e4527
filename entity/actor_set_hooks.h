// How actors reach the level set that files them by place, answers their collision queries and
// culls what cannot be seen. The set sits above the actors and registers these at start-up; unset,
// no set is loaded: actors are filed nowhere, nothing blocks a query and nothing is culled.
#pragma once

class CActor;
class CCollisionInfo;
class CEulerAngles;
class CLightingProbe;
class CMatrix;
class CPortalVisibility;
class CRoom;
class CVector;
struct CModelChunk;

struct SActorSetHooks {
    // Files the actor in the set's BSP by its bounds, noting its node and the rooms it touches.
    void (*putActorIntoBsp)(CActor* actor);
    void (*removeActorFromBsp)(CActor* actor);
    // True when the query hit the set.
    bool (*collisionDetection)(CCollisionInfo& query);
    // True when the oriented box cannot be seen through the portals of the visibility.
    bool (*cullOrientedBoxWithPortalVisibility)(const CVector& position, const CMatrix& orientation,
                                                const CVector& halfExtents, float radius,
                                                const CPortalVisibility& visibility);
    // The room at the index; null outside the set's rooms.
    CRoom* (*getRoom)(int index);
    // Hands a model's piece to the level's debris, which moves the record every frame.
    void (*createChunkFromModel)(CModelChunk* chunk, const CVector& position, const CEulerAngles& orientation,
                                 const CVector& velocity, const CVector& size);
    // The record goes back to its pool: the debris lets go of it and never writes it again.
    void (*releaseModelChunk)(CModelChunk* chunk);
    // The set's lighting probe nearest the point, in the given room (-1: the point's own); null when none.
    CLightingProbe* (*findLightingProbeForPoint)(const CVector& point, int room);
};

extern SActorSetHooks gActorSetHooks;

// Debris: the pieces that break off breakers and models. A fixed pool of chunks flies on ballistic
// paths predicted against the static level and bounces with a simple impulse model.
#pragma once

#include "foundation/math/bounding_box.h"
#include "foundation/math/vector.h"
#include "foundation/math/xform.h"
#include "script/time_factor/time_factor.h"
#include "sdk/types.h"

class CBreaker;
class CPortalSet;
class dxGeom;
struct CModelChunk;
struct dxBody;

class CChunkable : public CLocalTimeFactor {
public:
    static constexpr int kPoolSize = 512;
    // Seconds a chunk flies at most.
    static constexpr float kLife = 10.0f;
    // The impact time when the path hits nothing.
    static constexpr float kNoImpact = 999.9f;

    CChunkable();
    // Lets go of the body, the geom and the effect.
    ~CChunkable();

    // Moves the chunk by dt; false when it has finished.
    bool process(CPortalSet& set, float dt);
    // The next impact of the ballistic path against the static level.
    void predictCollision(CPortalSet& set);
    // Body, geom and effect let go, idle.
    void stop();
    // A rigid body of the set world with a box geom of the given sides, started at the chunk's pose
    // and velocities.
    void createBody(const CVector& sides);
    void destroyBody();

    CVector position;
    CEulerAngles orientation;
    CVector velocity;
    CVector acceleration;
    CVector angularVelocity;
    CVector impactNormal;
    float impactTime;
    CVector inertiaFactors;
    float impactPlaneDistance;
    // A large piece flies as a rigid body of the set world; null for a simple chunk.
    dxBody* body;
    dxGeom* geom;
    CBoundingBox3D localBox;
    CXForm parentToLocal;
    CXForm localToParent;
    CBreaker* breaker;
    s32 partIndex;
    s32 collisionOff;
    s32 effect;
    CModelChunk* modelChunk;
    float life;
    bool settled;

private:
    // Follows the body, and notes whether it rests; false when it fell out of the world.
    bool followBody(CPortalSet& set, bool& atRest);
    // The ballistic path over one frame, bouncing at the predicted impact.
    void flySimple(CPortalSet& set, bool& atRest);
    void bounce();
    void freeFlight(float tau, bool cameToRest);
    void hideBreakerPiece();
    void placeBreakerPiece();
};

// The module's pool, exposed for tests and the level's reset: the chunks, how many were ever used, the
// next one to take (oldest first), and the flying ones.
extern CChunkable chunkList[CChunkable::kPoolSize];
extern int chunkCount;
extern int nextChunk;
extern CChunkable* activeChunkList[CChunkable::kPoolSize];
extern int activeChunkCount;

// A model piece's record went back to its pool: no chunk moves it any more.
void releaseModelChunk(CModelChunk* chunk);

// An invisible, immovable box that blocks physics objects and collision queries: a wall the player
// cannot see, a lid on a pot, a stop at the edge of a counter. Its box is a static shape of the
// physics world; queries are answered with the bounding box, filtered by the querying actor's class,
// name and hero status.
#pragma once

#include "entity/actor.h"
#include "foundation/math/vector.h"
#include "foundation/strings/engine_string.h"

class CGeomContainer;

class CBarrier : public CActor {
public:
    CBarrier();
    ~CBarrier() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    // Older level files name ignoredClasses "filterIgnoredClasses".
    bool readPropertyText(const char* tag, CInStream& in, String& error) override;
    void onEnabled(bool on) override;
    void setPos(const CVector* position, const CMatrix* matrix) override;
    // Collidable, neither drawn nor processed; the box stands on the origin, a little proud of the
    // size, and its physics shape is built.
    bool setup(String& error, CStrList& warnings) override;
    bool collideWithMe(CCollisionInfo& query) override;

    // Builds and places the physics shape; false with the physics layer's message.
    bool initODE(String& error);

    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
    static int fileVersion;

    // Width (x), height (y, up from the origin), depth (z).
    CVector size;
    CGeomContainer* shape;
    // Class-type expression of query actors that pass through.
    DynamicString ignoredClasses;
    // When set, only query actors whose names match the wildcard are blocked.
    DynamicString filterBaseName;
    bool ignoreHeroes;
    // Non-zero: the cameras' line-of-sight queries are blocked too.
    int pushCamera;
    // Stored for the level's tools; the barrier does not use it.
    int m_groundType;
    // The shape's centre from the actor origin, in the actor's frame.
    CVector shapeOffset;

private:
    void placeShape();
};

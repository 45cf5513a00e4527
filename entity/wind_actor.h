// The wind: a direction from a heading and a pitch, and a magnitude range from which every answer
// draws a fresh random strength. Levels cannot place wind actors (the class is never registered), so
// the wind in play is the default one, gWind, which scripts steer through the level's global
// functions and the level world advances every frame.
#pragma once

#include "entity/actor.h"
#include "foundation/math/vector.h"

class CWindActor : public CActor {
public:
    CWindActor();
    ~CWindActor() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    // Neither drawn nor collidable; the box is triggerSize standing on the origin.
    bool setup(String& error, CStrList& warnings) override;
    // Gives the stored wind a fresh random magnitude.
    void process(float dt) override;
    bool addToDisplayList(CDisplayList& list) override;

    // Each setter ignores a value outside its range: magnitudes below 0, pitch outside -180..180,
    // heading outside 0..360 (degrees).
    void setMagnitudeMin(float magnitude);
    void setMagnitudeMax(float magnitude);
    void setPitch(float angle);
    void setHeading(float angle);
    // The wind at the point (the same everywhere) with a random magnitude between magMin and magMax;
    // always true.
    bool getWindVel(const CVector& point, CVector* out) const;
    // windVector from heading, pitch and magMax, turned by the actor's orientation.
    void setupForce();
    // Still air, as the game starts with: what one level's script set must not blow through the next.
    void resetWind();

    static CEntity* CreateFunc();
    // Registers the class with its properties and script functions. Start-up does not call it: whether
    // levels may place wind is open, and this is what they would use.
    static void initClass(CEntityClassTypeRegistry* registry);

    // The default wind: built in static storage during start-up, destroyed at shut-down.
    static void InitSDM();
    static void ClearSDM();

    static CEntityClassType registryEntry;
    static int fileVersion;

    // Width, height and depth of the wind volume.
    CVector triggerSize;
    // Set by setup from the box; the wind itself does not read it.
    float windRadius;
    // Degrees.
    float heading;
    float pitch;
    float magMax;
    float magMin;
    CVector windVector;

private:
    float randomMagnitude() const;
};

// The default wind while the game is up, else null.
extern CWindActor* gWind;

// The main world's space: its geoms register with the sweep-and-prune broad phase (gSweepObjects),
// which must exist before a geom is added. A pass brings moved geoms up to date in the broad phase,
// then hands every overlapping pair that may collide to the near callback. Geoms whose collide bits
// are exactly 1 collide with the level only and never enter the broad phase.
#pragma once

#include "physics/space.h"

class dxSweepSpace : public dxSpace {
public:
    explicit dxSweepSpace(dxSpace* parent);
    ~dxSweepSpace() override;

    // The geom registers at the next pass.
    void add(dxGeom* geom) override;
    void remove(dxGeom* geom) override;
    // Registers an enabled geom at once, unregisters a disabled one.
    void dirty(dxGeom* geom) override;
    void cleanGeoms() override;
    int getSizeInBytes() const override;
    // The data must be an SPhysicsContext; the callback receives a copy of it.
    void collide(void* data, NearCallback callback) override;
    // A sweep space never collides with a single geom: a fatal stop.
    void collide2(void* data, dxGeom* geom, NearCallback callback) override;

private:
    // Takes a geom the broad phase wants but cannot list in this pass: it stays dirty, at the head.
    void keepDirty(dxGeom* geom);
};

dxSpace* dSweepSpaceCreate(dxSpace* parent);

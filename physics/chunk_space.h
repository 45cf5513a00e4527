// The set world's space: the debris chunks of broken level pieces. Chunks collide with the level-set
// geom only, never with each other.
#pragma once

#include "physics/space.h"

class dxChunkSpace : public dxSpace {
public:
    explicit dxChunkSpace(dxSpace* parent);
    ~dxChunkSpace() override;

    void add(dxGeom* geom) override;
    void remove(dxGeom* geom) override;
    void dirty(dxGeom* geom) override;
    void cleanGeoms() override;
    int getSizeInBytes() const override;
    // Hands each allowed (chunk, level set) pair whose bounds overlap to the callback, a conveyor
    // chunk second.
    void collide(void* data, NearCallback callback) override;
    // A chunk space never collides with a single geom: a fatal stop.
    void collide2(void* data, dxGeom* geom, NearCallback callback) override;
};

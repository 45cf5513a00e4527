// A physics definition built in memory for the physics object tests.
#pragma once

#include "entity/physics_file.h"
#include "entity/physics_object_base.h"
#include "physics/mass.h"

// A definition built in memory: components of 100 hit points in 4 stages, one unit box per logical
// part that collides.
class Definition {
public:
    // slots definitions in one file, all with properties record 0; the first is the object.
    explicit Definition(int slots = 1)
    {
        file.definitions.n(slots);
        file.properties.n(1);
        for (int i = 0; i < slots; ++i) {
            file.definitions[i].file = &file;
            file.definitions[i].propertiesIndex = 0;
            file.definitions[i].name = i == 0 ? "crate" : "piece";
        }
    }

    // The definition the add calls build.
    CPhysicsObjectDefinition& def() { return file.definitions[current]; }
    void use(int slot) { current = slot; }
    int current = 0;

    int addComponent(int anchor = 0, float hitPoints = 100.0f)
    {
        CPhysicsObjectComponent& c = def().components.add();
        c.kind = 2;
        c.anchor = anchor;
        c.hitPoints = hitPoints;
        c.damageLevels = 4;
        def().hitPointThreshold += hitPoints;
        return def().components.n() - 1;
    }

    // A logical part of the kind on the component, with a unit box of mass 1 centred at centre; it
    // collides when boxSize is above 0.
    int addPart(int kind, int component, const CVector& centre, float boxSize = 1.0f, int stage = -1)
    {
        CPhysicsObjectLogicalPart& part = def().logicalParts.add();
        part.kind = kind;
        part.componentIndex = component;
        part.damageLevel = stage;
        part.bounds = CBoundingBox3D(centre - CVector(0.5f, 0.5f, 0.5f), centre + CVector(0.5f, 0.5f, 0.5f));
        MassSetBoxTotal(&part.mass, 1.0f, 1, 1, 1);
        MassTranslate(&part.mass, centre.x, centre.y, centre.z);
        part.geometryFlags = CPhysicsObjectBase::kPartVisible | CPhysicsObjectBase::kPartCollidable;
        const int index = def().logicalParts.n() - 1;
        CPhysicsObjectCollisionPart& collision = def().collisionParts.add();
        collision.logicalPartIndex = index;
        collision.geomInfo.shape = SGeomInfo::kShapeBox;
        collision.geomInfo.offset = centre;
        collision.geomInfo.size = CVector(boxSize, boxSize, boxSize);
        def().mass.mass += 1.0f;
        return index;
    }

    CPhysicsFile file;
};

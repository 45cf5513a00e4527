// Physics objects: a ray through one object of 31 box parts in a row (collideWithMe tests every
// collidable part after the bounds check), a frame of 500 resting objects, each processed and told its
// sleeping body did not move, and one damage pass through a 200-component object with the isolation
// check that follows it.
#include "collision/collision_info.h"
#include "entity/damage_info.h"
#include "entity/physics_file.h"
#include "entity/physics_object_base.h"
#include "foundation/strings/engine_string.h"
#include "physics/mass.h"
#include "tests/support/sets/physics_level.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Overrides nothing but the class type, so the benchmarks time the inherited collision, processing
// and damage code.
class CBenchPhysicsObject : public CPhysicsObjectBase {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;
};
CEntityClassType CBenchPhysicsObject::registryEntry("CBenchPhysicsObject", nullptr, nullptr, 1,
                                                    &CPhysicsObjectBase::registryEntry, sizeof(CBenchPhysicsObject));

// One component holding parts unit boxes in a row along x from the origin.
void buildRow(CPhysicsFile& file, int parts)
{
    // n with an argument sizes an array and without one reads its size. Both arrays need their
    // element before definitions[0] is taken and propertiesIndex 0 refers to the other.
    file.definitions.n(1);
    file.properties.n(1);
    CPhysicsObjectDefinition& def = file.definitions[0];
    def.file = &file;
    def.propertiesIndex = 0;
    def.name = "row";
    CPhysicsObjectComponent& c = def.components.add();
    c.kind = 2;
    c.hitPoints = 100.0f;
    c.damageLevels = 1;
    def.hitPointThreshold = 100.0f;
    for (int i = 0; i < parts; ++i) {
        const CVector centre(static_cast<float>(i), 0.0f, 0.0f);
        CPhysicsObjectLogicalPart& part = def.logicalParts.add();
        part.kind = 2;
        part.componentIndex = 0;
        // Part i spans i - 0.5 to i + 0.5 along x, so neighbours touch: 31 parts fill -0.5 to 30.5
        // without a gap.
        part.bounds = CBoundingBox3D(centre - CVector(0.5f, 0.5f, 0.5f), centre + CVector(0.5f, 0.5f, 0.5f));
        MassSetBoxTotal(&part.mass, 1.0f, 1, 1, 1);
        // MassSetBoxTotal writes a fresh mass centred on the origin, so the shift to the part's
        // centre has to come after it.
        MassTranslate(&part.mass, centre.x, centre.y, centre.z);
        part.geometryFlags = CPhysicsObjectBase::kPartVisible | CPhysicsObjectBase::kPartCollidable;
        CPhysicsObjectCollisionPart& collision = def.collisionParts.add();
        collision.logicalPartIndex = def.logicalParts.n() - 1;
        collision.geomInfo.shape = SGeomInfo::kShapeBox;
        collision.geomInfo.offset = centre;
        collision.geomInfo.size = CVector(1, 1, 1);
        def.mass.mass += 1.0f;
    }
}

// Null, with the benchmark skipped for the reason, when the object cannot be set up from the definition.
std::unique_ptr<CBenchPhysicsObject> place(benchmark::State& state, const CPhysicsFile& file, const CVector& at)
{
    auto object = std::make_unique<CBenchPhysicsObject>();
    // The object keeps a pointer into the file, so the file must outlive it. Callers declare the
    // file first, which destroys it last.
    object->definition = &file.definitions[0];
    object->warpToEulerAngles(at, kZeroEulerAngles);
    DynamicString error;
    if (!object->setupDefinition(error)) {
        state.SkipWithError(static_cast<const char*>(error));
        return nullptr;
    }
    return object;
}

void BM_PhysicsObjectRayThrough31Parts(benchmark::State& state)
{
    CPhysicsLevel level;
    level.addFloor(50.0f);
    level.build();
    CPhysicsFile file;
    buildRow(file, 31);
    // Raised to y = 5, the row fills y 4.5 to 5.5, well clear of the floor.
    const auto object = place(state, file, CVector(0, 5, 0));
    if (object == nullptr) {
        return;
    }
    int hits = 0;
    for (auto _ : state) {
        // A new query for each iteration keeps the results of one ray from carrying over into the
        // next.
        CCollisionInfo query;
        // The ray starts and ends outside the row, which spans x -0.5 to 30.5, and runs slightly
        // off its axis but inside the half-unit extents, so it crosses all 31 boxes.
        query.setupRay(CVector(-2.0f, 5.1f, 0.1f), CVector(32.0f, 5.1f, 0.1f));
        hits += object->collideWithMe(query) ? 1 : 0;
        benchmark::DoNotOptimize(query.getResultCount());
    }
    if (hits == 0) {
        state.SkipWithError("the ray through the row of parts never hit it");
        return;
    }
    state.counters["hit"] = 1;
}
BENCHMARK(BM_PhysicsObjectRayThrough31Parts);

void BM_PhysicsObjectsResting500(benchmark::State& state)
{
    CPhysicsLevel level;
    level.addFloor(50.0f);
    level.build();
    CPhysicsFile file;
    buildRow(file, 1);
    std::vector<std::unique_ptr<CBenchPhysicsObject>> objects;
    for (int i = 0; i < 500; ++i) {
        // A grid of 25 by 20, 3 ft apart, so the unit boxes stay 2 ft clear of each other. Object
        // 499 has i % 25 = 24 and i / 25 = 19, which puts it at x = 32, z = 17.
        objects.push_back(place(state, file, CVector(-40.0f + 3.0f * static_cast<float>(i % 25), 0.5f,
                                                     -40.0f + 3.0f * static_cast<float>(i / 25))));
        // place has already marked the benchmark as skipped, so leaving before the timed loop is
        // enough.
        if (objects.back() == nullptr) {
            return;
        }
    }
    for (auto _ : state) {
        // The loop does not step gPhysics, so the time is that of the objects' own calls. One
        // iteration covers all 500 of them.
        for (const auto& object : objects) {
            object->process(1.0f / 60.0f);
            object->notifyBodyMoved();
        }
    }
    state.SetLabel("500 objects a frame");
}
BENCHMARK(BM_PhysicsObjectsResting500)->Unit(benchmark::kMillisecond);

// 200 attached components of 100 hit points, 20 by 10 unit cubes on the xz plane, each a neighbour of
// those beside it, the corner one anchoring the object; every component bursts when it breaks.
void buildGrid(CPhysicsFile& file)
{
    file.definitions.n(1);
    file.properties.n(1);
    file.properties[0].gibChance = 1.0f;
    CPhysicsObjectDefinition& def = file.definitions[0];
    def.file = &file;
    def.propertiesIndex = 0;
    def.name = "grid";
    const int wide = 20;
    const int deep = 10;
    for (int i = 0; i < wide * deep; ++i) {
        // Component i sits at x = i % 20, z = i / 20: number 45 is at x = 5, z = 2.
        const CVector centre(static_cast<float>(i % wide), 0.0f, static_cast<float>(i / wide));
        const CBoundingBox3D box(centre - CVector(0.5f, 0.5f, 0.5f), centre + CVector(0.5f, 0.5f, 0.5f));
        CPhysicsObjectComponent& c = def.components.add();
        c.kind = 1;
        c.anchor = i == 0 ? 1 : 0;
        c.hitPoints = 100.0f;
        c.damageLevels = 1;
        c.propertiesIndex = 0;
        c.bounds = box;
        const int x = i % wide;
        const int z = i / wide;
        const int around[4][2] = {{x - 1, z}, {x + 1, z}, {x, z - 1}, {x, z + 1}};
        for (const auto& n : around) {
            // The test is on x and z, not on the index, or rows would join at their ends:
            // component 19 would gain 20, the first of the next row. Number 45 gets 44, 46, 25 and
            // 65, while corner 0 gets just 1 and 20.
            if (n[0] >= 0 && n[0] < wide && n[1] >= 0 && n[1] < deep) {
                c.neighbours[c.neighbourCount++] = n[1] * wide + n[0];
            }
        }
        // Adds 20,000 over the grid, the sum of its components' hit points, as the row's 100
        // matches its single component.
        def.hitPointThreshold += 100.0f;
        CPhysicsObjectLogicalPart& part = def.logicalParts.add();
        part.kind = 1;
        // Each component has one logical part and one collision part, added in step, so i indexes
        // all three arrays.
        part.componentIndex = i;
        part.bounds = box;
        MassSetBoxTotal(&part.mass, 1.0f, 1, 1, 1);
        MassTranslate(&part.mass, centre.x, centre.y, centre.z);
        part.geometryFlags = CPhysicsObjectBase::kPartVisible | CPhysicsObjectBase::kPartCollidable;
        CPhysicsObjectCollisionPart& collision = def.collisionParts.add();
        collision.logicalPartIndex = i;
        collision.geomInfo.shape = SGeomInfo::kShapeBox;
        collision.geomInfo.offset = centre;
        collision.geomInfo.size = CVector(1, 1, 1);
        def.mass.mass += 1.0f;
    }
}

void BM_PhysicsObjectDamagePass200Components(benchmark::State& state)
{
    CPhysicsLevel level;
    level.addFloor(50.0f);
    level.build();
    CPhysicsFile file;
    buildGrid(file);
    const auto object = place(state, file, CVector(-10, 5, -5));
    if (object == nullptr) {
        return;
    }
    SDamageInfo damage;
    damage.reset();
    // More than the 100 hit points a component has.
    damage.strength = 150.0f;
    // In the object's own space this is x = 10, z = 5, the centre of component 5 * 20 + 10 = 110,
    // near the middle of the grid.
    damage.collision.point = object->pos + CVector(10, 0, 5);
    bool hurt = false;
    for (auto _ : state) {
        state.PauseTiming();
        DynamicString error;
        // Sets the object up again outside the timed part, since the pass before has damaged it.
        // Otherwise later iterations would measure an object already broken.
        object->setupDefinition(error);
        state.ResumeTiming();
        hurt = object->damageComponents(damage);
        benchmark::DoNotOptimize(hurt);
    }
    // hurt holds the last pass's result alone, unlike the ray benchmark's running count of hits.
    if (!hurt) {
        state.SkipWithError("the damage reached no component");
    }
}
BENCHMARK(BM_PhysicsObjectDamagePass200Components)->Unit(benchmark::kMicrosecond);

} // namespace

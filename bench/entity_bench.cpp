// Weak handles and class-record type tests: HActor::ptr against a plain pointer load, and
// CEntity::cast and isOfType ("CProp | CTrigger & CActor") on the leaf of a five-deep class chain
// (CEntity, CActorBase, CActor, a middle kind, CProp) against dynamic_cast.
#include "entity/actor.h"

#include <benchmark/benchmark.h>

#include <new>

namespace {

// Times handle resolution and run-time type tests on a stack-built leaf object, each beside its
// plain C++ counterpart. The classes here only add links to the class-record chain: each record
// points to its parent's, and the virtual getClassType returns the record of the object's real
// class whatever the pointer's static type. Every loop passes its input through DoNotOptimize
// first, to keep the compiler from working out the result once before the loop.
class CBenchMiddle : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;
};

class CBenchLeaf : public CBenchMiddle {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;
};

CEntityClassType CBenchMiddle::registryEntry("CBenchMiddle", nullptr, nullptr, 1, &CActor::registryEntry,
                                             sizeof(CBenchMiddle));
// Registered as "CProp", not under the C++ class name, so that "CProp" in the type expression
// below names this leaf.
CEntityClassType CBenchLeaf::registryEntry("CProp", nullptr, nullptr, 1, &CBenchMiddle::registryEntry,
                                           sizeof(CBenchLeaf));

void BM_HandlePtr(benchmark::State& state)
{
    CBenchLeaf actor;
    // Declared after the actor and so destroyed before it, which means the handle never outlives
    // what it points to.
    const HActor handle(&actor);
    for (auto _ : state) {
        benchmark::DoNotOptimize(handle);
        benchmark::DoNotOptimize(handle.ptr());
    }
}
BENCHMARK(BM_HandlePtr);

void BM_PointerLoad(benchmark::State& state)
{
    CBenchLeaf actor;
    CActor* pointer = &actor;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pointer);
        CActor* const loaded = pointer;
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_PointerLoad);

void BM_EntityCast(benchmark::State& state)
{
    CBenchLeaf actor;
    CEntity* entity = &actor;
    // Read once before the loop, so the figure covers the cast and not the fetch of the hash.
    const u32 hash = CActor::registryEntry.nameHash;
    for (auto _ : state) {
        benchmark::DoNotOptimize(entity);
        benchmark::DoNotOptimize(CEntity::cast(entity, hash));
    }
}
BENCHMARK(BM_EntityCast);

void BM_IsOfTypeExpression(benchmark::State& state)
{
    CBenchLeaf actor;
    const CEntity* entity = &actor;
    for (auto _ : state) {
        benchmark::DoNotOptimize(entity);
        benchmark::DoNotOptimize(entity->isOfType("CProp | CTrigger & CActor"));
    }
}
BENCHMARK(BM_IsOfTypeExpression);

void BM_DynamicCast(benchmark::State& state)
{
    CBenchLeaf actor;
    CEntity* entity = &actor;
    for (auto _ : state) {
        benchmark::DoNotOptimize(entity);
        // Same source and target types as the hash cast above, so the two figures can be compared
        // directly.
        benchmark::DoNotOptimize(dynamic_cast<CActor*>(entity));
    }
}
BENCHMARK(BM_DynamicCast);

}  // namespace

// Rays through the level: the set's BSP and the rooms' trees against testing every triangle of the
// level, over 64 rooms of 100,352 triangles in all. Rays start above a random point and end below
// another within 15 feet, so most cross a room or two before they reach a floor.
#include "collision/collision_info.h"
#include "collision/collision_tri.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "tools/lib/set/bst_writer.h"
#include "world/portal_set.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

const int kRoomsPerSide = 8;
const float kRoomSize = 10.0f;
// Squares per side of a room's floor: 28 x 28 x 2 triangles in each of the 64 rooms.
const int kCells = 28;
const int kRays = 1024;

// A gently rolling floor, so the trees' boxes have height and no two rays see the same triangles.
float floorHeight(float x, float z)
{
    return 0.25f * sinf(x * 0.7f) * cosf(z * 0.5f);
}

struct SLevel {
    SLevel()
    {
        SSetDesc desc;
        for (int rx = 0; rx < kRoomsPerSide; ++rx) {
            for (int rz = 0; rz < kRoomsPerSide; ++rz) {
                SSetRoomDesc room;
                room.name = "Room" + std::to_string(rx * kRoomsPerSide + rz);
                const float x0 = kRoomSize * static_cast<float>(rx);
                const float z0 = kRoomSize * static_cast<float>(rz);
                const float box[6] = {x0, -1, z0, x0 + kRoomSize, 10, z0 + kRoomSize};
                std::copy(box, box + 6, room.box);
                SSetCollisionPartDesc part;
                part.name = "ground";
                std::copy(box, box + 6, part.box);
                room.collisionParts.push_back(part);
                std::vector<STreeTriangle> triangles;
                const float step = kRoomSize / static_cast<float>(kCells);
                for (int i = 0; i < kCells; ++i) {
                    for (int j = 0; j < kCells; ++j) {
                        const float x = x0 + step * static_cast<float>(i);
                        const float z = z0 + step * static_cast<float>(j);
                        const STreeVertex a = {x, floorHeight(x, z), z};
                        const STreeVertex b = {x, floorHeight(x, z + step), z + step};
                        const STreeVertex c = {x + step, floorHeight(x + step, z), z};
                        const STreeVertex d = {x + step, floorHeight(x + step, z + step), z + step};
                        STreeTriangle first;
                        first.corners[0] = a;
                        first.corners[1] = b;
                        first.corners[2] = c;
                        STreeTriangle second;
                        second.corners[0] = d;
                        second.corners[1] = c;
                        second.corners[2] = b;
                        for (const STreeTriangle& t : {first, second}) {
                            triangles.push_back(t);
                            SCollisionTri tri;
                            for (int k = 0; k < 3; ++k) {
                                tri.setVertex(k, CVector(t.corners[k].x, t.corners[k].y, t.corners[k].z));
                            }
                            tri.computeNormal();
                            tri.flags = 0x3F;
                            allTriangles.push_back(tri);
                        }
                    }
                }
                room.tree = buildTree(triangles);
                desc.rooms.push_back(room);
            }
        }
        const std::string bytes = buildSetFile(desc);
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        DynamicString error;
        loaded = set.loadBst(in, static_cast<int>(bytes.size()), error);
        const float extent = kRoomSize * static_cast<float>(kRoomsPerSide);
        u32 seed = 12345;
        auto next = [&seed](float range) {
            seed = seed * 1103515245u + 12345u;
            return range * static_cast<float>((seed >> 8) & 0xFFFF) / 65536.0f;
        };
        for (int i = 0; i < kRays; ++i) {
            const CVector start(next(extent), 4.0f, next(extent));
            const CVector end(start.x + next(30.0f) - 15.0f, -1.0f, start.z + next(30.0f) - 15.0f);
            rays.push_back({start, end});
        }
    }

    CPortalSet set;
    bool loaded = false;
    std::vector<SCollisionTri> allTriangles;
    std::vector<std::pair<CVector, CVector>> rays;
};

SLevel& level()
{
    static SLevel sLevel;
    return sLevel;
}

// Casts the level's rays in turn with the caster; the share of rays that hit is reported.
template <typename Caster>
void castRays(benchmark::State& state, const Caster& cast)
{
    SLevel& l = level();
    if (!l.loaded) {
        state.SkipWithError("the level did not load");
        return;
    }
    size_t ray = 0;
    int hits = 0;
    for (auto _ : state) {
        CCollisionInfo query;
        SCollisionResult result;
        query.setResultList(&result, 0, 1);
        query.setupRay(l.rays[ray].first, l.rays[ray].second);
        hits += cast(query) ? 1 : 0;
        ray = (ray + 1) % l.rays.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["triangles"] = static_cast<double>(l.allTriangles.size());
    state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

void BM_RaysThroughTheSet(benchmark::State& state)
{
    castRays(state, [](CCollisionInfo& query) { return level().set.collisionDetection(query); });
}
BENCHMARK(BM_RaysThroughTheSet);

void BM_RaysAgainstEveryTriangle(benchmark::State& state)
{
    castRays(state, [](CCollisionInfo& query) {
        const std::vector<SCollisionTri>& all = level().allTriangles;
        return query.intersectTriList(all.data(), static_cast<int>(all.size()));
    });
}
BENCHMARK(BM_RaysAgainstEveryTriangle);

}  // namespace

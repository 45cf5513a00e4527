// The portal flood a frame runs for its main scene, over a set of 200 rooms: a 20 x 10 grid of
// ten-foot rooms, each joined to its neighbours by a doorway filling most of the shared wall, seen
// from a corner room looking across the grid, so the flood clips its way through many doorways.
#include "bench/bench_renderer.h"
#include "foundation/math/convex_polyhedron.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "render/portal_visibility.h"
#include "tools/lib/set/bst_writer.h"
#include "world/portal_set.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const int kColumns = 20;
const int kRows = 10;
const float kRoomSize = 10.0f;
constexpr s32 kDoorwayEntry = static_cast<s32>(0x80000000u);

int roomIndex(int column, int row)
{
    return row * kColumns + column;
}

SSetDoorwayDesc doorwayBetween(int a, int b, std::vector<std::vector<float>> outline)
{
    SSetDoorwayDesc doorway;
    doorway.rooms[0] = a;
    doorway.rooms[1] = b;
    doorway.outline = std::move(outline);
    return doorway;
}

void join(SSetDesc& set, int a, int b, std::vector<std::vector<float>> outline)
{
    const s32 doorway = static_cast<s32>(set.doorways.size());
    set.doorways.push_back(doorwayBetween(a, b, std::move(outline)));
    // A room's list names its neighbours first, then its doorways.
    std::vector<s32>& listA = set.rooms[a].adjacency;
    std::vector<s32>& listB = set.rooms[b].adjacency;
    listA.insert(std::find_if(listA.begin(), listA.end(), [](s32 entry) { return entry < 0; }), b);
    listB.insert(std::find_if(listB.begin(), listB.end(), [](s32 entry) { return entry < 0; }), a);
    listA.push_back(kDoorwayEntry | doorway);
    listB.push_back(kDoorwayEntry | doorway);
}

SSetDesc gridOfRooms()
{
    SSetDesc set;
    set.fogEnabled = 0;
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            SSetRoomDesc room;
            room.name = "Room" + std::to_string(roomIndex(column, row));
            const float x0 = kRoomSize * static_cast<float>(column);
            const float z0 = kRoomSize * static_cast<float>(row);
            const float box[6] = {x0, 0, z0, x0 + kRoomSize, kRoomSize, z0 + kRoomSize};
            std::copy(box, box + 6, room.box);
            set.rooms.push_back(room);
        }
    }
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            const float x0 = kRoomSize * static_cast<float>(column);
            const float z0 = kRoomSize * static_cast<float>(row);
            const float x1 = x0 + kRoomSize;
            const float z1 = z0 + kRoomSize;
            if (column + 1 < kColumns) {
                join(set, roomIndex(column, row), roomIndex(column + 1, row),
                     {{x1, 1, z0 + 1}, {x1, 1, z0 + 9}, {x1, 9, z0 + 9}, {x1, 9, z0 + 1}});
            }
            if (row + 1 < kRows) {
                join(set, roomIndex(column, row), roomIndex(column, row + 1),
                     {{x0 + 1, 1, z1}, {x0 + 9, 1, z1}, {x0 + 9, 9, z1}, {x0 + 1, 9, z1}});
            }
        }
    }
    set.bsp = buildBspFromRoomBoxes(set.rooms);
    return set;
}

bool loadGrid()
{
    setUpBenchRenderer();
    const std::string bytes = buildSetFile(gridOfRooms());
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    return gPortalSet.loadBst(in, static_cast<int>(bytes.size()), error) && gPortalSet.initScene(error);
}

void BM_PortalFloodOver200Rooms(benchmark::State& state)
{
    static const bool sLoaded = loadGrid();
    if (!sLoaded) {
        state.SkipWithError("the set did not load");
        return;
    }
    CPortalVisibility visibility;
    CMatrix orientation;
    orientation.genMatrix(CEulerAngles(0.0f, 0.0f, 0.0f));
    visibility.camera.setProjection(0, 1.0f, 1.0f, 0.25f, 1000.0f);
    visibility.camera.setView(CVector(5.0f, 5.0f, 1.0f), orientation);
    visibility.camera.setWindow(0, 0, 640, 480);
    int visibleRooms = 0;
    for (auto _ : state) {
        visibility.setDefaultVisPos();
        visibility.setDefaultClipRegion2D();
        CConvexPolyhedron frustum;
        visibility.get3DClipVolumeFromViewFrustum(frustum, false);
        visibility.frustumVolume.setup(frustum);
        visibility.computeVisibility();
        visibleRooms = visibility.visibleRoomCount;
        benchmark::DoNotOptimize(visibleRooms);
    }
    state.counters["rooms_seen"] = visibleRooms;
}
BENCHMARK(BM_PortalFloodOver200Rooms);

}  // namespace

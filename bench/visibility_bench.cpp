// The portal flood a frame runs for its main scene, over a set of 200 rooms: a 20 x 10 grid of
// ten-foot rooms, each joined to its neighbours by a doorway filling most of the shared wall, seen
// from a corner room looking across the grid, so the flood clips its way through many doorways.
#include "bench/bench_renderer.h"
#include "foundation/math/convex_polyhedron.h"
#include "foundation/strings/engine_string.h"
#include "render/portal_visibility.h"
#include "tests/support/sets/set_loading.h"
#include "tools/lib/set/bst_writer.h"
#include "world/portal_set.h"
#include "world/room.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const int kColumns = 20;
const int kRows = 10;
const float kRoomSize = 10.0f;
constexpr s32 kDoorwayEntry = static_cast<s32>(CRoom::kDoorwayBit);
constexpr size_t kMaxAdjacency = CRoom::kMaxAdjacency;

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
    set.doorways.push_back(doorwayBetween(a, b, std::move(outline)));
}

// A room's potentially visible set: the rooms of the three columns and three rows through it (the
// doorways fill most of every wall, so whole lines of rooms open up along both axes) and every doorway
// between two of them, nearest first, as many as a room's list holds.
void listPotentiallyVisible(SSetDesc& set)
{
    for (int room = 0; room < kColumns * kRows; ++room) {
        const int column = room % kColumns;
        const int row = room / kColumns;
        auto distance = [&](int other) {
            const int dc = other % kColumns - column;
            const int dr = other / kColumns - row;
            return dc * dc + dr * dr;
        };
        auto inBands = [&](int other) {
            return std::abs(other % kColumns - column) <= 1 || std::abs(other / kColumns - row) <= 1;
        };
        // (distance, entry); a doorway counts as far as the farther of its rooms.
        std::vector<std::pair<int, s32>> entries;
        for (int other = 0; other < kColumns * kRows; ++other) {
            if (other != room && inBands(other)) {
                entries.push_back({distance(other), other});
            }
        }
        for (size_t d = 0; d < set.doorways.size(); ++d) {
            const int a = set.doorways[d].rooms[0];
            const int b = set.doorways[d].rooms[1];
            if ((a == room || inBands(a)) && (b == room || inBands(b))) {
                entries.push_back({std::max(distance(a), distance(b)), kDoorwayEntry | static_cast<s32>(d)});
            }
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        entries.resize(std::min<size_t>(entries.size(), kMaxAdjacency));
        for (const auto& entry : entries) {
            set.rooms[room].adjacency.push_back(entry.second);
        }
    }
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
    listPotentiallyVisible(set);
    set.bsp = buildBspFromRoomBoxes(set.rooms);
    return set;
}

bool loadGrid()
{
    setUpBenchRenderer();
    const std::string bytes = buildSetFile(gridOfRooms());
    DynamicString error;
    return loadSetBytes(gPortalSet, bytes, error) && gPortalSet.initScene(error);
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

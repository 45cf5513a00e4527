/*
 * Generates a repeatable grid of test rooms once and keeps it in two matching forms, a packed set
 * file and a flat list of collision triangles. buildRoom drives a CRoomBuilder, which winds and
 * collects the triangles and draws the clutter's sizes and places from a seed per room. build()
 * then flags each room's edges and vertices before it fills the list and the tree from the same
 * triangles, so that results from the two can be compared. levelSet() hands out the one shared,
 * constant result.
 */
#include "tests/support/sets/level_set.h"

#include "collision/bounding_volume_tree.h"
#include "tools/lib/set/bst_writer.h"

#include <cmath>
#include <cstring>
#include <algorithm>
#include <utility>

namespace {

constexpr float kWallInset = 0.25f;
// Lower than the floor's deepest dip of -0.25, so walls, counters and floor clutter start under
// the surface and leave no gap above it.
constexpr float kWallBottom = -0.5f;
constexpr float kWallTop = 8.0f;
constexpr int kWallColumns = 8;
constexpr int kWallRows = 4;
// Wall cells left open for a doorway: these columns, the rows below this one.
constexpr int kDoorFirstColumn = 3;
constexpr int kDoorLastColumn = 4;
constexpr int kDoorRows = 3;
constexpr int kFloorCells = 22;
constexpr float kCounterTop = 3.0f;
constexpr int kFloorCrates = 8;
constexpr int kCounterCrates = 4;
constexpr int kFloorPots = 4;
constexpr int kCounterPots = 4;
constexpr int kPotSides = 8;

const CVector kUp(0.0f, 1.0f, 0.0f);

// Takes world coordinates, not room ones, so neighbouring floors meet at the same height along
// their common edge, up to rounding. The result stays within 0.25 of zero.
float floorHeight(float x, float z)
{
    return 0.25f * sinf(x * 0.7f) * cosf(z * 0.5f);
}

class CRoomBuilder {
public:
    explicit CRoomBuilder(u32 seed) : mSeed(seed) {}

    // Wound so that its normal points along facing.
    void triangle(const CVector& a, const CVector& b, const CVector& c, const CVector& facing, u32 part)
    {
        // Only the sign of the dot product counts, so facing needs neither unit length nor the
        // exact normal. It must not lie in the triangle's plane, though: a product of zero keeps
        // the given order.
        const bool flip = (b - a).crossProduct(c - a).dotProduct(facing) < 0.0f;
        STreeTriangle t;
        t.corners[0] = vertex(a);
        t.corners[1] = vertex(flip ? c : b);
        t.corners[2] = vertex(flip ? b : c);
        t.part = part;
        triangles.push_back(t);
    }

    void quad(const CVector& a, const CVector& b, const CVector& c, const CVector& d, const CVector& facing, u32 part)
    {
        // a-b and c-d are opposite edges; the diagonal runs from b to c.
        triangle(a, b, c, facing, part);
        // Each half is wound on its own, so callers may list the two edges in either order, and
        // the corners need not be flat, as on the rolling floor.
        triangle(d, c, b, facing, part);
    }

    // A flat grid of cells from the origin along both edges.
    void grid(const CVector& origin, const CVector& along, const CVector& across, int alongCells, int acrossCells,
              const CVector& facing, u32 part, bool (*open)(int, int) = nullptr)
    {
        for (int i = 0; i < alongCells; ++i) {
            for (int j = 0; j < acrossCells; ++j) {
                if (open != nullptr && open(i, j)) {
                    continue;
                }
                // Each corner comes from its whole-number position instead of a running sum, so
                // neighbouring cells get identical floats for a shared corner and the last one
                // lands on the full edge.
                auto at = [&](int u, int v) {
                    return origin + along * (static_cast<float>(u) / static_cast<float>(alongCells)) +
                           across * (static_cast<float>(v) / static_cast<float>(acrossCells));
                };
                quad(at(i, j), at(i + 1, j), at(i, j + 1), at(i + 1, j + 1), facing, part);
            }
        }
    }

    // A box standing on bottom, its sides along the turned x and z axes, without a bottom face.
    void box(float cx, float cz, float bottom, float top, float halfX, float halfZ, float turn, int topCellsX,
             int topCellsZ, u32 part)
    {
        // Unit axes at right angles to each other, scaled below by the half sizes. With no turn,
        // the counter at 7 with a halfX of 5 runs from 2 to 12 along x.
        const CVector ax(cosf(turn), 0.0f, sinf(turn));
        const CVector az(-sinf(turn), 0.0f, cosf(turn));
        const CVector centre(cx, bottom, cz);
        const CVector height(0.0f, top - bottom, 0.0f);
        const CVector x = ax * halfX;
        const CVector z = az * halfZ;
        const CVector low = centre - x - z;
        grid(low + height, x * 2.0f, z * 2.0f, topCellsX, topCellsZ, kUp, part);
        quad(low, low + x * 2.0f, low + height, low + x * 2.0f + height, az * -1.0f, part);
        quad(low + z * 2.0f, low + z * 2.0f + x * 2.0f, low + z * 2.0f + height, low + z * 2.0f + x * 2.0f + height, az,
             part);
        quad(low, low + z * 2.0f, low + height, low + z * 2.0f + height, ax * -1.0f, part);
        quad(low + x * 2.0f, low + x * 2.0f + z * 2.0f, low + x * 2.0f + height, low + x * 2.0f + z * 2.0f + height, ax,
             part);
    }

    // An eight-sided pot with a lid, standing on bottom.
    void pot(float cx, float cz, float bottom, float top, float radius, float turn, u32 part)
    {
        CVector ring[kPotSides];
        for (int i = 0; i < kPotSides; ++i) {
            const float angle = turn + 6.2831853f * static_cast<float>(i) / static_cast<float>(kPotSides);
            ring[i] = CVector(cx + radius * cosf(angle), bottom, cz + radius * sinf(angle));
        }
        const CVector height(0.0f, top - bottom, 0.0f);
        for (int i = 0; i < kPotSides; ++i) {
            const CVector& a = ring[i];
            const CVector& b = ring[(i + 1) % kPotSides];
            // From the pot's axis to the middle of the side. Both points have y at bottom, so the
            // direction is level and points outward.
            CVector out = (a + b) * 0.5f - CVector(cx, bottom, cz);
            quad(a, b, a + height, b + height, out, part);
        }
        for (int i = 1; i + 1 < kPotSides; ++i) {
            triangle(ring[0] + height, ring[i] + height, ring[i + 1] + height, kUp, part);
        }
    }

    float uniform(float lo, float hi)
    {
        // Unsigned wrap-around is part of the generator. Its low bits repeat after short cycles,
        // so the top 24 are used, which also fit a float exactly. Divided by 16777216 they run
        // from 0 to just under 1: 8388608 lands halfway between lo and hi.
        mSeed = mSeed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(mSeed >> 8) / 16777216.0f;
    }

    std::vector<STreeTriangle> triangles;

private:
    static STreeVertex vertex(const CVector& p) { return {p.x, p.y, p.z}; }

    u32 mSeed;
};

bool minWallOpen(int, int)
{
    return false;
}

bool doorwayOpen(int column, int row)
{
    // On a wall 15.5 long, columns 3 and 4 leave 5.8125 to 9.6875 open, and three rows of 2.125
    // from -0.5 put the top of the doorway at 5.875.
    return column >= kDoorFirstColumn && column <= kDoorLastColumn && row < kDoorRows;
}

std::vector<STreeTriangle> buildRoom(int rx, int rz)
{
    const float size = SLevelSet::kRoomSize;
    const float x0 = size * static_cast<float>(rx);
    const float z0 = size * static_cast<float>(rz);
    // Seeded by the room's index, so a room's clutter does not depend on which rooms were built
    // before it. Within a room the draws form one sequence: adding one changes the clutter placed
    // after it.
    CRoomBuilder room(0x5EED0000u + static_cast<u32>(rx * SLevelSet::kRoomsPerSide + rz));

    const float step = size / static_cast<float>(kFloorCells);
    for (int i = 0; i < kFloorCells; ++i) {
        for (int j = 0; j < kFloorCells; ++j) {
            auto at = [&](int u, int v) {
                const float x = x0 + step * static_cast<float>(u);
                const float z = z0 + step * static_cast<float>(v);
                return CVector(x, floorHeight(x, z), z);
            };
            room.quad(at(i, j), at(i, j + 1), at(i + 1, j), at(i + 1, j + 1), kUp, SLevelSet::kPartFloor);
        }
    }

    const float lo = kWallInset;
    const float hi = size - kWallInset;
    const CVector up(0.0f, kWallTop - kWallBottom, 0.0f);
    const CVector alongX(hi - lo, 0.0f, 0.0f);
    const CVector alongZ(0.0f, 0.0f, hi - lo);
    const u32 walls = SLevelSet::kPartWalls;
    room.grid(CVector(x0 + lo, kWallBottom, z0 + lo), alongX, up, kWallColumns, kWallRows, CVector(0, 0, 1), walls,
              minWallOpen);
    room.grid(CVector(x0 + lo, kWallBottom, z0 + hi), alongX, up, kWallColumns, kWallRows, CVector(0, 0, -1), walls,
              doorwayOpen);
    room.grid(CVector(x0 + lo, kWallBottom, z0 + lo), alongZ, up, kWallColumns, kWallRows, CVector(1, 0, 0), walls,
              minWallOpen);
    room.grid(CVector(x0 + hi, kWallBottom, z0 + lo), alongZ, up, kWallColumns, kWallRows, CVector(-1, 0, 0), walls,
              doorwayOpen);

    // The counter along the -z wall, and the island.
    const u32 counters = SLevelSet::kPartCounters;
    room.box(x0 + 7.0f, z0 + 1.3f, kWallBottom, kCounterTop, 5.0f, 1.0f, 0.0f, 8, 2, counters);
    room.box(x0 + 8.0f, z0 + 8.0f, kWallBottom, kCounterTop, 2.0f, 1.0f, 0.0f, 4, 2, counters);

    const u32 clutter = SLevelSet::kPartClutter;
    for (int i = 0; i < kFloorCrates; ++i) {
        const float half = room.uniform(0.4f, 1.0f);
        room.box(x0 + room.uniform(2.0f, 14.0f), z0 + room.uniform(3.5f, 14.0f), kWallBottom,
                 room.uniform(0.8f, 2.5f), half, room.uniform(0.4f, 1.0f), room.uniform(0.0f, 1.5f), 1, 1, clutter);
    }
    for (int i = 0; i < kCounterCrates; ++i) {
        // The ranges keep these crates on the counter: half sizes of 0.4 and 0.3 reach at most 0.5
        // from the centre at any turn, so x stays within 2.3 to 11.7 on a top from 2 to 12.
        room.box(x0 + room.uniform(2.8f, 11.2f), z0 + room.uniform(0.9f, 1.7f), kCounterTop,
                 kCounterTop + room.uniform(0.3f, 1.2f), room.uniform(0.2f, 0.4f), room.uniform(0.2f, 0.3f),
                 room.uniform(0.0f, 1.5f), 1, 1, clutter);
    }
    for (int i = 0; i < kFloorPots; ++i) {
        room.pot(x0 + room.uniform(2.0f, 14.0f), z0 + room.uniform(3.5f, 14.0f), kWallBottom,
                 room.uniform(0.6f, 1.8f), room.uniform(0.3f, 0.8f), room.uniform(0.0f, 0.8f), clutter);
    }
    for (int i = 0; i < kCounterPots; ++i) {
        room.pot(x0 + room.uniform(6.5f, 9.5f), z0 + room.uniform(7.6f, 8.4f), kCounterTop,
                 kCounterTop + room.uniform(0.3f, 1.0f), room.uniform(0.2f, 0.4f), room.uniform(0.0f, 0.8f), clutter);
    }
    return room.triangles;
}

CVector toVector(const STreeVertex& v)
{
    return CVector(v.x, v.y, v.z);
}

SLevelSet build()
{
    SLevelSet level;
    level.bounds.setEmpty();
    SSetDesc desc;
    // Indexed by the part number that each face carries, as is groundTypes, so both must keep the
    // order of the kPart constants.
    const char* const partNames[] = {"floor", "walls", "counters", "clutter"};
    const s32 groundTypes[] = {2, 3, 4, 5};
    for (int rx = 0; rx < SLevelSet::kRoomsPerSide; ++rx) {
        for (int rz = 0; rz < SLevelSet::kRoomsPerSide; ++rz) {
            std::vector<STreeTriangle> triangles = buildRoom(rx, rz);
            // Comes before the list and the tree are made, so both start from the same flags.
            flagEdgesAndVertices(triangles);
            level.roomStarts.push_back(static_cast<int>(level.triangles.size()));
            CBoundingBox3D box;
            box.setEmpty();
            for (const STreeTriangle& t : triangles) {
                // Made as a tree leaf makes it, so the walks and the loop over every triangle test
                // the same floats.
                CVector corners[3];
                for (int k = 0; k < 3; ++k) {
                    corners[k] = toVector(t.corners[k]);
                    box.add(corners[k]);
                }
                // The face names its vertices by their place in corners. The leaf borrows corners
                // and this one face through pointers to locals, so it is good for this pass of the
                // loop alone.
                u32 face = packFace(0, 1, 2, t.flags, static_cast<int>(t.part));
                CBoundingVolumeLeaf leaf;
                leaf.vertexCount = 3;
                leaf.faceCount = 1;
                leaf.vertices = corners;
                leaf.faces = &face;
                SCollisionTri tri;
                leaf.getTri(0, tri);
                level.triangles.push_back(tri);
            }
            level.bounds.add(box);
            SSetRoomDesc room;
            room.name = "Room" + std::to_string(rx * SLevelSet::kRoomsPerSide + rz);
            const float bounds[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
            std::memcpy(room.box, bounds, sizeof(bounds));
            for (int part = 0; part < 4; ++part) {
                // Hides the level's desc until this loop ends. Each part gets the box of the whole
                // room, not of its own triangles.
                SSetCollisionPartDesc desc;
                desc.name = partNames[part];
                desc.groundType = groundTypes[part];
                std::memcpy(desc.box, bounds, sizeof(bounds));
                room.collisionParts.push_back(desc);
            }
            room.tree = buildTree(triangles);
            desc.rooms.push_back(std::move(room));
        }
    }
    // Closes the last room's range, so room r runs from roomStarts[r] up to roomStarts[r + 1]
    // without a special case.
    level.roomStarts.push_back(static_cast<int>(level.triangles.size()));
    level.bytes = buildSetFile(desc);
    return level;
}

}  // namespace

const SLevelSet& levelSet()
{
    static const SLevelSet sLevel = build();
    return sLevel;
}

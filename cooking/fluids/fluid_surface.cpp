/*
 * Runs a liquid patch that physics bodies can stir and float on, and turns its height field into a
 * lit triangle mesh. One object holds the grid buffers, the vertex copies and the list of tracked
 * bodies, while the actor around it holds the tunable properties and calls in. The grid must be
 * checked and its buffers allocated before the fields, indices and vertices are filled. After
 * that, each frame steps the solver, looks for bodies that have entered, and pushes the tracked
 * ones. Bodies in the liquid have their gravity switched off, so every way off the list has to
 * switch it on again.
 */
#include "cooking/fluids/fluid_surface.h"

#include "collision/collision_info.h"
#include "cooking/stations/cooking_event_data.h"
#include "entity/actor.h"
#include "entity/damage_info.h"
#include "entity/physics_object_base.h"
#include "foundation/core/fatal.h"
#include "foundation/math/bounding_box.h"
#include "foundation/math/math_utils.h"
#include "foundation/memory/platform_heap.h"
#include "kits/alloc/mspace.h"
#include "physics/body.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/render_context.h"
#include "sdk/os/os.h"
#include "script/events/event_manager.h"
#include "world/portal_set.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

// Class filter for the search in detectBodies; an actor it does not let through never reaches the
// liquid.
const char* const CFluidSurface::kBodyClasses = "CPhysicsObject||CDARirovedev";

namespace {

// Returns uninitialised memory aligned to 32 bytes, or null when the heap is exhausted, so callers
// have to test the result. The heap is set up first because gDLMem1Base is read right after.
void* allocMem1(size_t bytes)
{
    initPlatformHeap();
    return mspace_memalign(gDLMem1Base, 32, bytes);
}

// Takes the pointer by reference and nulls it, so freeing twice does no harm and a null test
// afterwards tells the truth.
template <typename T>
void freeMem1(T*& block)
{
    if (block != nullptr) {
        mspace_free(gDLMem1Base, block);
        block = nullptr;
    }
}

// A uniform draw in [-range, range) from the engine's generator.
float randomSpread(float range)
{
    return -range + 2.0f * range * randomUnit();
}

// Physics objects are known by their class name, so the water needs nothing of their own class.
bool isLockedPhysicsObject(CActor* actor)
{
    // Hashed once, on the first call, and reused for every actor after that.
    static const u32 kPhysicsObjectHash = CEntityClassTypeRegistry::computeHash("CPhysicsObject");
    if (!actor->isOfTypeHash(kPhysicsObjectHash)) {
        return false;
    }
    // The cast goes through the registry entry of the base class; an actor that fails it counts as
    // not locked.
    const CPhysicsObjectBase* const object =
        static_cast<const CPhysicsObjectBase*>(CEntity::cast(actor, CPhysicsObjectBase::registryEntry.nameHash));
    return object != nullptr && object->isLocked();
}

bool insideBox(const CBoundingBox3D& box, const CVector& p)
{
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

// Above or below the liquid a body still belongs to it (it splashes when it falls back); beside it,
// it does not.
bool overFootprint(const CBoundingBox3D& box, const CVector& p)
{
    return p.x >= box.min.x && p.x <= box.max.x && p.z >= box.min.z && p.z <= box.max.z;
}

// A body the liquid lets go of falls again.
void releaseBody(CActor* actor)
{
    // Accepts null, which is what the handle of a deleted actor yields, and an actor without a
    // physics body.
    if (dxBody* const body = actor != nullptr ? actor->GetODEBodyConst() : nullptr) {
        BodySetGravityScale(body, 1.0f);
    }
}

}  // namespace

CVector fluidLocalPoint(const CActor& owner, const CVector& world)
{
    // The transpose undoes the rotation because the owner's axes are orthonormal; this and
    // fluidWorldPoint are inverses of each other.
    return owner.dirMat.transformTransposed(world - owner.pos);
}

CVector fluidWorldPoint(const CActor& owner, const CVector& local)
{
    return owner.pos + owner.dirMat.transform(local);
}

void raiseSplash(const CVector& location)
{
    // Without an event manager the splash is dropped silently.
    if (cEventManager::m_Instance == nullptr) {
        return;
    }
    CSplashEventData splash;
    splash.Location = location;
    cEventManager::m_Instance->TriggerEvent(splash);
}

CFluidSurface::CFluidSurface()
    : width(0),
      height(0),
      velocity(nullptr),
      velocityWork(nullptr),
      density(nullptr),
      densityWork(nullptr),
      radialScale(nullptr),
      vertexArrays(nullptr),
      vertexArrayCount(0),
      indices(nullptr),
      trackedCount(0),
      allocatedWidth(0),
      allocatedHeight(0)
{
    // trackedCount is already 0 here, so no body is released; the call only puts every slot into
    // its empty state.
    clearTracked();
}

// 31 becomes 32 and 32 stays. The largest int is odd but is returned unchanged, since adding 1
// would overflow.
int CFluidSurface::roundUpToEven(int count)
{
    return (count & 1) != 0 && count < 0x7FFFFFFF ? count + 1 : count;
}

// At least two points a side, because the cell size divides by width - 1 and height - 1. The
// product is taken in 64 bits so that huge sides cannot wrap round to a small number and pass. The
// upper limit also keeps every point number within the u16 indices.
bool CFluidSurface::isDrawableGrid(int w, int h)
{
    return w >= 2 && h >= 2 && static_cast<long long>(w) * h <= kMaxPoints;
}

// Caps the points processed per frame: with a limit of 65536 points, a 32 x 32 grid (1024 points)
// may take 64 steps and a 256 x 256 grid just one. The grid must have passed isDrawableGrid, which
// rules out a zero divisor and guarantees a result of at least 1.
int CFluidSurface::mostIterations(int w, int h)
{
    return kMaxPoints / (w * h);
}

// Makes all buffers for a w x h grid, with source naming the caller in the fatal message. A
// repeated call with the same size keeps the buffers and their contents; another size frees
// everything first. Nothing is initialised here, so the fill methods must follow.
void CFluidSurface::allocMemory(int w, int h, const char* source)
{
    width = w;
    height = h;
    if (allocatedWidth == w && allocatedHeight == h && hasBuffers()) {
        return;
    }
    freeMemory();
    width = w;
    height = h;
    const size_t points = static_cast<size_t>(w) * static_cast<size_t>(h);
    vertexArrayCount = CMini3D::getDisplayBufferCount();
    velocity = static_cast<Vec2D*>(allocMem1(points * sizeof(Vec2D)));
    velocityWork = static_cast<Vec2D*>(allocMem1(points * sizeof(Vec2D)));
    density = static_cast<float*>(allocMem1(points * sizeof(float)));
    densityWork = static_cast<float*>(allocMem1(points * sizeof(float)));
    radialScale = static_cast<float*>(allocMem1(points * sizeof(float)));
    // Six indices for each cell, and there is one cell fewer than points along each side: 32 x 32
    // points give 31 * 31 * 6 = 5766.
    indices = static_cast<u16*>(allocMem1(static_cast<size_t>(w - 1) * static_cast<size_t>(h - 1) * 6 * sizeof(u16)));
    // One vertex copy per display buffer, so the copy being written is separate from those
    // belonging to the other buffers; currentVertices picks it.
    vertexArrays = static_cast<SVertex**>(allocMem1(sizeof(SVertex*) * static_cast<size_t>(vertexArrayCount)));
    if (velocity == nullptr || velocityWork == nullptr || density == nullptr || densityWork == nullptr ||
        radialScale == nullptr || indices == nullptr || vertexArrays == nullptr) {
        GTFO_FROM(source, "Out of memory allocating water");
    }
    for (int b = 0; b < vertexArrayCount; ++b) {
        vertexArrays[b] = static_cast<SVertex*>(allocMem1(points * sizeof(SVertex)));
        if (vertexArrays[b] == nullptr) {
            GTFO_FROM(source, "Failed to allocate water mesh.");
        }
    }
    // Recorded last, once every allocation has succeeded, because the early return above relies on
    // these two sizes.
    allocatedWidth = w;
    allocatedHeight = h;
}

// Can be called at any time, also with nothing allocated. The vertex copies go before the table
// that holds their pointers. Zeroing the allocated size makes the next allocMemory start afresh;
// width and height keep their values.
void CFluidSurface::freeMemory()
{
    if (vertexArrays != nullptr) {
        for (int b = 0; b < vertexArrayCount; ++b) {
            freeMem1(vertexArrays[b]);
        }
    }
    freeMem1(vertexArrays);
    vertexArrayCount = 0;
    freeMem1(velocity);
    freeMem1(velocityWork);
    freeMem1(density);
    freeMem1(densityWork);
    freeMem1(radialScale);
    freeMem1(indices);
    allocatedWidth = 0;
    allocatedHeight = 0;
}

// Writes two triangles per cell, sharing the diagonal from a + 1 to b. With a width of 32 the
// first cell gives 0, 1, 32 and 32, 1, 33. The indices depend on the grid size alone, so they need
// no refresh when the liquid moves.
void CFluidSurface::fillIndices()
{
    u16* out = indices;
    for (int j = 0; j < height - 1; ++j) {
        for (int i = 0; i < width - 1; ++i) {
            const u16 a = static_cast<u16>(j * width + i);
            const u16 b = static_cast<u16>((j + 1) * width + i);
            const u16 cell[6] = {a, static_cast<u16>(a + 1), b, b, static_cast<u16>(a + 1), static_cast<u16>(b + 1)};
            memcpy(out, cell, sizeof cell);
            out += 6;
        }
    }
}

// Starts the liquid at rest, with each height drawn separately around base so that the surface is
// not perfectly flat. It has to run before initVertices, which reads the densities.
void CFluidSurface::initFields(float base, float spread)
{
    const int points = width * height;
    for (int k = 0; k < points; ++k) {
        density[k] = base + randomSpread(spread);
        velocity[k] = Vec2D{0.0f, 0.0f};
    }
}

// Lays the grid out centred on the owner and writes it to every vertex copy. With circle set, each
// point is pulled towards the centre so that the square outline becomes round; the factor used is
// kept in radialScale.
void CFluidSurface::initVertices(const CVector& size, int circle)
{
    const float halfW = static_cast<float>(width - 1) / 2.0f;
    const float halfH = static_cast<float>(height - 1) / 2.0f;
    const float cellX = size.x / static_cast<float>(width - 1);
    const float cellZ = size.z / static_cast<float>(height - 1);
    const int wDivH = (width - 1) / (height - 1);
    const int hDivW = (height - 1) / (width - 1);
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            const int k = j * width + i;
            const float dx = static_cast<float>(i) - halfW;
            const float dz = static_cast<float>(j) - halfH;
            const float dist = std::sqrt(dx * dx + dz * dz);
            float s = 1.0f;
            // A point at the very centre has no direction, and normalising it would divide by
            // zero, so it keeps the factor 1.
            if (circle != 0 && dist > 0.001f) {
                const float nx = dx / dist;
                const float nz = dz / dist;
                // ex and ez are the distances from the centre, along the point's direction, to the
                // side walls and to the front and back walls. A direction nearly parallel to a
                // wall pair would divide by almost zero, so it gets FLT_MAX and loses the minimum
                // below.
                const float ex = std::fabs(nx) >= 0.001f ? std::sqrt(halfW * halfW + (halfW * nz / nx) * (halfW * nz / nx))
                                                         : FLT_MAX;
                const float ez = std::fabs(nz) >= 0.001f ? std::sqrt(halfH * halfH + (halfH * nx / nz) * (halfH * nx / nz))
                                                         : FLT_MAX;
                const float e = std::min(ex, ez);
                CVector q(dx, 0.0f, dz * static_cast<float>(wDivH));
                const float length = q.length();
                q = length > 0.0f ? q * (1.0f / length) : kZeroVector;
                q.z *= static_cast<float>(hDivW);
                // The circle's radius over the distance to the wall. On a 32 x 32 grid both halves
                // are 15.5 and a corner lies 21.92 cells out, so s = 15.5 / 21.92 = 0.707 and the
                // corner lands on the circle. In the middle of a side s is almost 1.
                s = halfW * q.length() / e;
            }
            radialScale[k] = s;
            // The normal starts straight up, and at the four corners it stays so, because
            // refreshHeightsAndNormals does not touch those.
            const SVertex vertex = {s * (static_cast<float>(i) * cellX - size.x / 2.0f),
                                    size.y + density[k],
                                    s * (static_cast<float>(j) * cellZ - size.z / 2.0f),
                                    0.0f,
                                    1.0f,
                                    0.0f,
                                    0.0f,
                                    0.0f};
            // Every copy needs the full vertex now, since the later refresh rewrites just the
            // height and the normal, and in one array at a time.
            for (int b = 0; b < vertexArrayCount; ++b) {
                vertexArrays[b][k] = vertex;
            }
        }
    }
}

// Gives the listed bodies their gravity back before forgetting them, then resets all slots, used
// or not. Dropping the list without this would leave the bodies weightless.
void CFluidSurface::clearTracked()
{
    for (int i = 0; i < trackedCount; ++i) {
        releaseBody(tracked[i].actor.ptr());
    }
    trackedCount = 0;
    for (SFluidTrackedBody& body : tracked) {
        body.actor = CEntityHandle<CActor>();
        body.speedFactor = 0.0f;
    }
}

// Each iteration advances the liquid by kFluidStepDt, so 3 iterations move it on by a tenth of a
// second per call, whatever the frame took.
void CFluidSurface::step(const SFluidStepParams& params, int iterations)
{
    for (int n = 0; n < iterations; ++n) {
        runFluidStep(width, height, params, velocity, velocityWork, density, densityWork);
    }
}

bool CFluidSurface::isTracked(const CActor* actor) const
{
    for (int i = 0; i < trackedCount; ++i) {
        if (tracked[i].actor.ptr() == actor) {
            return true;
        }
    }
    return false;
}

// Finds bodies near the owner that lie inside its bounding box and touch the surface. Players
// merely stir the liquid; other bodies join the tracked list, once each, with a splash and a
// random kick to the flow.
void CFluidSurface::detectBodies(CActor& owner, const CVector& size)
{
    const float cellX = size.x / static_cast<float>(width - 1);
    const float cellZ = size.z / static_cast<float>(height - 1);
    const float radius = 0.5f * std::max(size.x, std::max(size.y, size.z));
    CActor* found[kMaxFound];
    const int count = gPortalSet.findActorsInVicinity(owner.pos, radius, found, kMaxFound, kBodyClasses, -1);
    for (int n = 0; n < count; ++n) {
        CActor* const actor = found[n];
        const CVector l = fluidLocalPoint(owner, actor->pos);
        if (!insideBox(owner.lBoundingBox, l) || isLockedPhysicsObject(actor)) {
            continue;
        }
        // Moves the origin from the patch's centre to its corner and converts to cells: with size
        // 10 and 32 points, -5 maps to 0 and 5 to 31.
        const float gx = (l.x + size.x / 2.0f) / cellX;
        const float gy = (l.z + size.z / 2.0f) / cellZ;
        const float surface = size.y + CDensityField::GetSamplePoint(width, height, density, gx, gy);
        // The lowest point of the body's bounding sphere is still above the liquid.
        if (surface < l.y - actor->getBoundingSphereRadius()) {
            continue;
        }
        // A player's velocity is added on every call while they stand in the liquid, turned into
        // the owner's axes and then into cells per second: with cells 10 / 31 wide, 1 unit per
        // second becomes 3.1. Players never enter the list, so their gravity is left alone.
        if (actor->getLocalPlayerIndex() >= 0) {
            const CVector u = owner.dirMat.transformTransposed(actor->getInertialVelocity());
            CVelocityField::AddToPoint(width, height, velocity, gx, gy, Vec2D{u.x / cellX, u.z / cellZ});
            continue;
        }
        // A body already listed must not enter twice, or it would be pushed twice a frame and
        // splash again on every call. When the list is full, newcomers are ignored until a slot
        // frees up.
        if (trackedCount >= kMaxTracked || isTracked(actor)) {
            continue;
        }
        tracked[trackedCount].actor = CEntityHandle<CActor>(actor);
        tracked[trackedCount].speedFactor = 0.0f;
        ++trackedCount;
        // A kick between -200 and 200 cells per second along each axis, spread over the points
        // around the entry position.
        const float r1 = randomUnit() * 400.0f - 200.0f;
        const float r2 = randomUnit() * 400.0f - 200.0f;
        CVelocityField::AddToPoint(width, height, velocity, gx, gy, Vec2D{r2, r1});
        raiseSplash(actor->pos);
    }
}

// First drops bodies that are gone, then applies drag, gravity and a vertical spring force to the
// rest. surfaceShare sets the height aimed for, as a fraction of the local surface height;
// alwaysPush turns off the dead zone around it.
void CFluidSurface::floatBodies(CActor& owner, const CVector& size, float surfaceShare, bool alwaysPush)
{
    // Bodies deleted since the last frame, and bodies taken out beside the liquid (given their weight
    // back), leave the list, which keeps its order.
    int kept = 0;
    for (int i = 0; i < trackedCount; ++i) {
        CActor* const actor = tracked[i].actor.ptr();
        if (actor == nullptr) {
            continue;
        }
        if (!overFootprint(owner.lBoundingBox, fluidLocalPoint(owner, actor->pos))) {
            releaseBody(actor);
            continue;
        }
        // Compacts in place: kept never runs ahead of i, so no entry is overwritten before it has
        // been read.
        tracked[kept++] = tracked[i];
    }
    // Empties the slots behind the new end so that no stale handle stays there.
    for (int i = kept; i < trackedCount; ++i) {
        tracked[i].actor = CEntityHandle<CActor>();
        tracked[i].speedFactor = 0.0f;
    }
    trackedCount = kept;

    const float cellX = size.x / static_cast<float>(width - 1);
    const float cellZ = size.z / static_cast<float>(height - 1);
    // In cells: the radius of the largest circle that fits the grid, 16 for 32 x 32.
    const float limit = static_cast<float>(std::min(width, height)) / 2.0f;
    for (int i = 0; i < trackedCount; ++i) {
        CActor* const actor = tracked[i].actor.ptr();
        dxBody* const body = actor->GetODEBodyConst();
        // An actor without a physics body stays listed but is not pushed this frame.
        if (body == nullptr) {
            continue;
        }
        const CVector l = fluidLocalPoint(owner, actor->pos);
        const float gx = l.x / cellX + static_cast<float>(width) / 2.0f;
        const float gy = l.z / cellZ + static_cast<float>(height) / 2.0f;
        const Vec2D flow = CVelocityField::GetSamplePoint(width, height, velocity, gx, gy);
        const float surface = size.y + CDensityField::GetSamplePoint(width, height, density, gx, gy);

        float& factor = tracked[i].speedFactor;
        // The factor climbs by 0.05 a frame in flow faster than 0.3 cells per second and falls by
        // as much in calmer liquid. A new entry's 0 is lifted to 1 at once, and reaching 3 from
        // there takes 40 frames.
        factor += std::sqrt(flow.x * flow.x + flow.y * flow.y) > 0.3f ? 0.05f : -0.05f;
        factor = std::clamp(factor, 1.0f, 3.0f);
        // Heavier bodies drift less: a mass of 2 at factor 1 gives (1 / 30) / 10 = 0.0033 seconds
        // of flow. The drifted position px, py serves to place the splash below; the body itself
        // is not moved by it.
        const float t = (factor / 30.0f) / (5.0f * actor->getMass());
        float px = l.x / cellX + flow.x * t;
        float py = l.z / cellZ + flow.y * t;
        const float reach2 = px * px + py * py;
        // Pulls a drifted position back onto the circle: with a limit of 16, (20, 0) is scaled by
        // 0.8 to (16, 0).
        if (reach2 > limit * limit) {
            const float scale = limit / std::sqrt(reach2);
            px *= scale;
            py *= scale;
        }

        // A spring towards the wanted height. With a share of 1, a surface at 1.5 and the body at
        // 1.1, the force is 2.5 * 0.4 = 1, and predicted is 1.1 + 1 / 30 = 1.133.
        const float force = 2.5f * (surfaceShare * surface - l.y);
        const float predicted = l.y + force / 30.0f;
        const float radius = actor->getBoundingSphereRadius();
        if (l.y - radius > surface) {
            BodySetGravityScale(body, 1.0f);
            BodyAddDrag(body, 0.95f);
            // The body is clear of the liquid now but is predicted to reach it. With radius 0.5,
            // surface 1.5, share 1 and height 2.04, the force is -1.35, predicted is 1.995 and the
            // underside 1.495, so it splashes.
            if (predicted - radius <= surface) {
                raiseSplash(fluidWorldPoint(owner, CVector(px * cellX, predicted - radius, py * cellZ)));
            }
        } else {
            // In contact with the liquid the spring alone carries the body, so gravity is off; the
            // branch above restores it as soon as the body is clear.
            BodySetGravityScale(body, 0.0f);
            BodyAddDrag(body, 0.9f);
            const CVector v = actor->getInertialVelocity();
            CVelocityField::AddToPoint(width, height, velocity, gx, gy, Vec2D{v.x, v.z});
        }
        // Without alwaysPush, forces up to 0.01 are left out, which is a band of 0.004 units
        // either side of the wanted height.
        if (alwaysPush || std::fabs(force) > 0.01f) {
            BodyAddForce(body, 0.0f, force, 0.0f);
        }
    }
}

// Raises the surface around a world position by a share of its height there and adds to the flow.
// A ratio of 0.1 where the height is 0.5 adds 0.05, split over four points; the next step
// renormalises the mean, so the liquid gains no lasting volume. The velocity deltas are taken in
// cells per second, unconverted. Does nothing before the buffers exist.
void CFluidSurface::applyPerturbation(const CActor& owner, const CVector& size, float waterRatio, float velocityDeltaX,
                                      float velocityDeltaZ, const CVector& worldPos)
{
    if (!hasBuffers()) {
        return;
    }
    const CVector l = fluidLocalPoint(owner, worldPos);
    const float gx = l.x / (size.x / static_cast<float>(width - 1)) + static_cast<float>(width) / 2.0f;
    const float gy = l.z / (size.z / static_cast<float>(height - 1)) + static_cast<float>(height) / 2.0f;
    const float h = CDensityField::GetSamplePoint(width, height, density, gx, gy);
    CDensityField::AddToPoint(width, height, density, gx, gy, waterRatio * h);
    CVelocityField::AddToPoint(width, height, velocity, gx, gy, Vec2D{velocityDeltaX, velocityDeltaZ});
}

// Disturbs one randomly chosen point. A ratio of 0.2 multiplies its height by something between
// 0.8 and 1.2, and each velocity component changes by up to velocityMag either way. The buffer
// test also protects the modulo from a zero width or height.
void CFluidSurface::applyRandomPerturbation(float waterRatio, float velocityMag)
{
    if (!hasBuffers()) {
        return;
    }
    const int row = static_cast<int>(randomNumber() % static_cast<u32>(height));
    const int column = static_cast<int>(randomNumber() % static_cast<u32>(width));
    const int k = row * width + column;
    density[k] *= 1.0f + randomSpread(waterRatio);
    const float vy = randomSpread(velocityMag);
    const float vx = randomSpread(velocityMag);
    velocity[k].x += vx;
    velocity[k].y += vy;
}

// An index outside the table falls back to the first copy. The buffers must exist.
SVertex* CFluidSurface::currentVertices() const
{
    const int index = CMini3D::getCurrentDisplayBufferIndex();
    return vertexArrays[index >= 0 && index < vertexArrayCount ? index : 0];
}

// Rewrites heights and normals from the density field; x and z are left as initVertices set them.
// The normal leans downhill, taken from the height differences between opposite neighbours, and a
// point on the border stands in for its own missing neighbour.
void CFluidSurface::refreshHeightsAndNormals(const float* d, int width, int height, SVertex* vertices, float rest)
{
    for (int j = 0; j < height; ++j) {
        const bool firstRow = j == 0;
        const bool lastRow = j == height - 1;
        for (int i = 0; i < width; ++i) {
            const int k = j * width + i;
            SVertex& v = vertices[k];
            v.y = rest + d[k];
            const bool firstColumn = i == 0;
            const bool lastColumn = i == width - 1;
            // Corners have had their height set above but keep their normal.
            if ((firstRow || lastRow) && (firstColumn || lastColumn)) {
                continue;
            }
            float nx = (firstColumn ? d[k] : d[k - 1]) - (lastColumn ? d[k] : d[k + 1]);
            float nz = (firstRow ? d[k] : d[k - width]) - (lastRow ? d[k] : d[k + width]);
            const float length2 = nx * nx + nz * nz;
            float ny;
            // Steep slopes get a horizontal unit normal. Gentler ones take a cheap approximation
            // without a square root: heights of 0.6 on the left and 0.2 on the right give nx = 0.4
            // and ny = 1 - 0.16 = 0.84.
            if (length2 > 1.0f) {
                const float r = fisqrt(length2);
                nx *= r;
                nz *= r;
                ny = 0.0f;
            } else {
                ny = 1.0f - length2;
            }
            v.nx = nx;
            v.ny = ny;
            v.nz = nz;
        }
    }
}

// Copies the global drawing state on construction and puts it back on destruction, so an instance
// has to outlive the drawing it guards. Light colours, light directions and the ambient light are
// not part of it.
CSaveFluidRenderStates::CSaveFluidRenderStates()
    : argb(CMini3D::constantColorARGB),
      polyFlag(CMini3D::polyFlag),
      blendFlag(CMini3D::blendFlag),
      destBlend(CMini3D::destBlendFlag),
      cullMode(CMini3D::cullMode),
      lighting(CMini3D::useLighting),
      multiTextureBlend(CMini3D::mtb)
{
}

CSaveFluidRenderStates::~CSaveFluidRenderStates()
{
    CMini3D::setARGB(argb);
    CMini3D::polyFlag = polyFlag;
    CMini3D::blendFlag = blendFlag;
    CMini3D::setDestBlend(destBlend);
    CMini3D::setCullMode(cullMode);
    CMini3D::setLightEnable(lighting);
    CMini3D::setMultiTextureBlend(multiTextureBlend);
}

// Rounds the size up to a multiple of 8 before comparing, so 20 bytes need 24 free; an exact fit
// passes.
bool fluidRecordFits(const CDisplayList& list, size_t bytes)
{
    return ((bytes + 7) & ~static_cast<size_t>(7)) <= static_cast<size_t>(CDisplayList::kArenaBytes - list.getArenaUsed());
}

bool skipFluidDrawing()
{
    return CMini3D::renderToTextureFlag != 0 || CMini3D::inCubeMapRender != 0 || CMini3D::inShadowMapRender != 0 ||
           CMini3D::inShadowCubeRender != 0 || !g_DrawWater;
}

// Keeps the direction of light 0 if the scene has set one and otherwise uses a slanting downward
// default. The other lights are blacked out so that leftovers from earlier drawing do not tint the
// liquid.
void setFluidLights()
{
    if (CMini3D::getLightVector(0) == kZeroVector) {
        CVector down(-0.5f, -1.0f, -0.5f);
        down.normalize();
        CMini3D::setLightVector(down, 0);
    }
    CMini3D::setLightColor(0.5f, 0.5f, 0.5f, 0);
    for (int light = 1; light < CMini3D::kNumLights; ++light) {
        CMini3D::setLightColor(0.0f, 0.0f, 0.0f, light);
        CMini3D::setLightVector(kZeroVector, light);
    }
    CMini3D::setAmbientLight(0.5f, 0.5f, 0.5f);
}

// The box is in the patch's own coordinates, centred on x and z.
bool fluidPatchVisible(const CVector& size, float depth)
{
    return CMini3D::setClippingWithFog(CVector(-size.x / 2.0f, 0.0f, -size.z / 2.0f),
                                       CVector(size.x / 2.0f, 2.0f * depth, size.z / 2.0f));
}

// The solver's numbers come from the caller, so different liquids can share this class; the size,
// the 32 x 32 grid and the single iteration are common starting values that properties may
// override.
CFluidPatchActor::CFluidPatchActor(const SFluidStepParams& defaults)
    : mSize(10.0f, 1.0f, 10.0f),
      mDiffusionRate(defaults.diffusionRate),
      mDepth(defaults.depth),
      mViscosity(defaults.viscosity),
      mPressureRate(defaults.pressureRate),
      mVelocityDragA(defaults.velocityDragA),
      mVelocityDragB(defaults.velocityDragB),
      mVelocityDragC(defaults.velocityDragC),
      mIterations(1),
      mSimPointsX(32),
      mSimPointsZ(32),
      circleFlag(0),
      densityLimitFactor(defaults.densityLimitFactor)
{
    flags |= 1 | 4;
}

CFluidPatchActor::~CFluidPatchActor()
{
    // Bodies still floating would otherwise stay weightless once the patch is gone.
    surface.clearTracked();
}

void CFluidPatchActor::onEnabled(bool on)
{
    // The tracked bodies are let go on disabling so that they fall normally while the patch is
    // off.
    if (!on) {
        surface.clearTracked();
    }
    CActor::onEnabled(on);
}

// Answers bounding box queries and no others, so every other kind of query passes through the
// liquid.
bool CFluidPatchActor::collideWithMe(CCollisionInfo& query)
{
    query.context.userWord0 = 0;
    return query.purpose == kCollisionPurposeBoundingBox && collideWithMyBoundingBox(query);
}

// Reports the damage as handled without passing it on, so the liquid itself takes none.
bool CFluidPatchActor::getHurt(SDamageInfo& damage)
{
    damage.handled = true;
    return true;
}

// Changes the target mean height alone; the surface follows when the next step normalises to it.
// The lower bound keeps the depth positive: 0.95 + 0.2 is held at 1, and 0.1 - 0.5 at 0.01.
void CFluidPatchActor::addToWaterDepth(float deltaWater)
{
    mDepth = std::clamp(mDepth + deltaWater, 0.01f, 1.0f);
}

void CFluidPatchActor::applyPerturbation(float waterRatio, float velocityDeltaX, float velocityDeltaZ,
                                         const CVector& worldPos)
{
    surface.applyPerturbation(*this, mSize, waterRatio, velocityDeltaX, velocityDeltaZ, worldPos);
}

void CFluidPatchActor::applyRandomPerturbation(float waterRatio, float velocityMag)
{
    surface.applyRandomPerturbation(waterRatio, velocityMag);
}

// Each entry ties a property to a member by offset and byte size, so a member's type cannot change
// without its entry here.
void CFluidPatchActor::addGridProperties(CEntityClassType& type)
{
    const auto member = [&type](CEntityProperty::EDataType kind, const char* label, const char* tag, u32 offset,
                                int size) { type.add(kind, label, tag, offset, true, size); };
    member(CEntityProperty::eType_CVector, "Size", "mSize", ENTITY_MEMBER_OFFSET(CFluidPatchActor, mSize), 12);
    member(CEntityProperty::eType_float, "DiffusionRate", "mDiffusionRate",
           ENTITY_MEMBER_OFFSET(CFluidPatchActor, mDiffusionRate), 4);
    member(CEntityProperty::eType_float, "Depth", "mDepth", ENTITY_MEMBER_OFFSET(CFluidPatchActor, mDepth), 4);
    member(CEntityProperty::eType_float, "Viscosity", "mViscosity", ENTITY_MEMBER_OFFSET(CFluidPatchActor, mViscosity),
           4);
    member(CEntityProperty::eType_float, "Pressure", "mPressureRate",
           ENTITY_MEMBER_OFFSET(CFluidPatchActor, mPressureRate), 4);
    member(CEntityProperty::eType_float, "Velocity Drag A", "mVelocityDragA",
           ENTITY_MEMBER_OFFSET(CFluidPatchActor, mVelocityDragA), 4);
    member(CEntityProperty::eType_float, "Velocity Drag B", "mVelocityDragB",
           ENTITY_MEMBER_OFFSET(CFluidPatchActor, mVelocityDragB), 4);
    member(CEntityProperty::eType_float, "Velocity Drag C", "mVelocityDragC",
           ENTITY_MEMBER_OFFSET(CFluidPatchActor, mVelocityDragC), 4);
    member(CEntityProperty::eType_int, "NumIterations", "mIterations",
           ENTITY_MEMBER_OFFSET(CFluidPatchActor, mIterations), 4);
    member(CEntityProperty::eType_int, "SimPoints X", "mSimPointsX",
           ENTITY_MEMBER_OFFSET(CFluidPatchActor, mSimPointsX), 4);
    member(CEntityProperty::eType_int, "SimPoints Z", "mSimPointsZ",
           ENTITY_MEMBER_OFFSET(CFluidPatchActor, mSimPointsZ), 4);
    member(CEntityProperty::eType_int, "Is a circle ?", "circleFlag",
           ENTITY_MEMBER_OFFSET(CFluidPatchActor, circleFlag), 4);
}

// Brings the properties into range before anything is allocated; false with a filled error means
// the grid is unusable. Rounding comes before the size test because it can push a grid over the
// limit: 255 x 257 is 65535 points, but it becomes 256 x 258 = 66048 and is refused.
bool CFluidPatchActor::setUpGrid(String& error, CStrList& dependencies)
{
    mSimPointsX = CFluidSurface::roundUpToEven(mSimPointsX);
    mSimPointsZ = CFluidSurface::roundUpToEven(mSimPointsZ);
    mViscosity = std::clamp(mViscosity, 0.0f, 1.0f);
    mVelocityDragA = std::clamp(mVelocityDragA, 0.0f, 5.0f);
    mVelocityDragB = std::clamp(mVelocityDragB, 0.0f, 5.0f);
    mVelocityDragC = std::clamp(mVelocityDragC, 0.0f, 5.0f);
    if (!CFluidSurface::isDrawableGrid(mSimPointsX, mSimPointsZ)) {
        error.printf("%s: a grid of %d x %d points cannot be drawn (2 x 2 to 65536 points)", getName(), mSimPointsX,
                     mSimPointsZ);
        return false;
    }
    // Without a step the liquid never levels; thousands of steps a frame stand the game still.
    const int most = CFluidSurface::mostIterations(mSimPointsX, mSimPointsZ);
    // Out of range is corrected and reported, not refused: on a 32 x 32 grid 100 becomes 64, and 0
    // or less becomes 1.
    if (mIterations < 1 || mIterations > most) {
        const int held = std::clamp(mIterations, 1, most);
        OSReportError("%s: mIterations = %d is held to %d: its liquid takes 1 to %d steps a frame on its grid of %d x "
                      "%d points",
                      getName(), mIterations, held, most, mSimPointsX, mSimPointsZ);
        mIterations = held;
    }
    return CActor::setup(error, dependencies);
}

// Fills the buffers, which must already be allocated for this grid, and starts with no tracked
// bodies.
void CFluidPatchActor::initSurface(float base, float spread)
{
    surface.fillIndices();
    surface.initFields(base, spread);
    surface.initVertices(mSize, circleFlag);
    surface.clearTracked();
    // The same reach is used above and below the owner: depth 0.5 and height 1 give -1.5 to 1.5.
    // This box decides which bodies are detected and which are let go, and it is not recomputed
    // here when the depth changes later.
    const float reach = mDepth + mSize.y;
    setBoundingBox(CBoundingBox3D(CVector(-mSize.x / 2.0f, -reach, -mSize.z / 2.0f),
                                  CVector(mSize.x / 2.0f, reach, mSize.z / 2.0f)));
}

// Bodies are detected and floated on the freshly stepped field, and a body found now is pushed in
// the same call. The velocities they add to the flow are carried on by the next step.
void CFluidPatchActor::stepSurface(float surfaceShare, bool alwaysPush)
{
    const SFluidStepParams params = {mDiffusionRate, mViscosity,     mPressureRate, mVelocityDragA,
                                     mVelocityDragB, mVelocityDragC, mDepth,        densityLimitFactor};
    surface.step(params, mIterations);
    surface.detectBodies(*this, mSize);
    surface.floatBodies(*this, mSize, surfaceShare, alwaysPush);
}

bool CFluidPatchActor::addDrawNode(CDisplayList& list, DisplayListCallback callback, s32 nodeFlags, int size,
                                   void* record)
{
    // Opens an instance level for the owner's transform; the decrement below closes it and has to
    // run even when no node was added, or later nodes would be drawn at the wrong depth.
    instance(list);
    CDisplayListNode* const node = list.addNode(lBoundingBox, callback, nodeFlags, size, record);
    // The list may refuse the node; the actor then does not count as visible this frame, and the
    // caller learns it from the false result.
    if (node != nullptr) {
        setAlphaFade(node);
        node->sortBias = 0.0f;
        lastVisibleFrame = static_cast<s32>(gFrameNumber);
    }
    --list.instanceDepth;
    return node != nullptr;
}

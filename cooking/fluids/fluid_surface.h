// What the water and the mixing pot share: the grid of a liquid patch with its two velocity and two
// height fields, the mesh drawn over it (one vertex array per display buffer, a 16-bit index
// buffer), the bodies it floats and the stirs scripts give it. The owning actor keeps its properties
// and hands the surface its placement and extents; every buffer lives in MEM1 on 32-byte lines.
//
// Grid point (i, j) rests at local ((i - (w - 1) / 2) * cellX * s, rest + D, (j - (h - 1) / 2) * cellZ * s)
// with cellX = size.x / (w - 1), cellZ = size.z / (h - 1) and s the point's radial scale.
#pragma once

#include "cooking/fluids/fluid_fields.h"
#include "entity/actor.h"
#include "entity/entity_handle.h"
#include "foundation/math/vector.h"
#include "render/vertex_desc.h"
#include "sdk/types.h"

#include <cstddef>

class CDisplayList;
struct SDisplayListCallbackInfo;

// One floated body: held weakly, so a body deleted meanwhile drops out of the list.
struct SFluidTrackedBody {
    CEntityHandle<CActor> actor;
    float speedFactor;
};

class CFluidSurface {
public:
    static constexpr int kMaxTracked = 100;
    // What one detection pass looks at.
    static constexpr int kMaxFound = 50;
    // 16-bit indices reach this many points.
    static constexpr int kMaxPoints = 65536;
    static const char* const kBodyClasses;

    CFluidSurface();
    ~CFluidSurface() { freeMemory(); }

    // An odd count gains 1 (the index buffer and the buffers use even grids).
    static int roundUpToEven(int count);
    // At least 2 x 2 and at most kMaxPoints points.
    static bool isDrawableGrid(int width, int height);
    // The steps a frame a liquid on a drawable grid takes at most: it steps no more points a frame
    // than the largest grid drawn does in one step (64 on 32 x 32, 1 on 256 x 256). Every step is
    // 1/30 s of the liquid's time, so more only hurry it along, at the frame's cost.
    static int mostIterations(int width, int height);

    // Keeps the buffers when the size is unchanged; out of memory is a fatal stop in the source given.
    void allocMemory(int width, int height, const char* source);
    void freeMemory();
    bool hasBuffers() const { return density != nullptr && densityWork != nullptr; }

    void fillIndices();
    // Still velocities and heights base + r, r uniform in [-spread, spread), one draw per point in rows.
    void initFields(float base, float spread);
    // Every vertex array's positions (squeezed into the inscribed circle when circle is set), normals
    // up, texture coordinates 0, and the radial scales.
    void initVertices(const CVector& size, int circle);
    // Every tracked body still there gets its full gravity back, and the list empties.
    void clearTracked();

    void step(const SFluidStepParams& params, int iterations);

    // Gathers physics objects and characters near the owner whose lowest point the water reaches:
    // local players stir the flow, anything else is tracked (at most kMaxTracked), kicked and splashes.
    void detectBodies(CActor& owner, const CVector& size);
    // Floats each tracked body towards surfaceShare of the surface height; the force goes to the body
    // only above 0.01 unless alwaysPush. Bodies gone are dropped, and so are bodies whose centre has
    // left the owner's box sideways, with their full gravity back; one without a rigid body is skipped.
    void floatBodies(CActor& owner, const CVector& size, float surfaceShare, bool alwaysPush);

    // The height at the world point grows by waterRatio of itself, and the velocity gains the delta.
    void applyPerturbation(const CActor& owner, const CVector& size, float waterRatio, float velocityDeltaX,
                           float velocityDeltaZ, const CVector& worldPos);
    // One random cell's height scaled by 1 + a, a in [-waterRatio, waterRatio), and its velocity
    // kicked by up to velocityMag on each axis.
    void applyRandomPerturbation(float waterRatio, float velocityMag);

    // The vertex array of the renderer's current display buffer.
    SVertex* currentVertices() const;
    // Heights rest + D and normals from the height differences of a width x height field; the four
    // corners keep their normals.
    static void refreshHeightsAndNormals(const float* density, int width, int height, SVertex* vertices, float rest);

    int width;
    int height;
    Vec2D* velocity;
    Vec2D* velocityWork;
    float* density;
    float* densityWork;
    float* radialScale;
    SVertex** vertexArrays;
    int vertexArrayCount;
    u16* indices;
    int trackedCount;
    SFluidTrackedBody tracked[kMaxTracked];
    int allocatedWidth;
    int allocatedHeight;

private:
    CFluidSurface(const CFluidSurface&) = delete;
    CFluidSurface& operator=(const CFluidSurface&) = delete;

    bool isTracked(const CActor* actor) const;
};

// What the water and the mixing pot share as actors: the grid settings levels give them, the surface
// over that grid, the stirs scripts give it and the answers to queries and damage.
class CFluidPatchActor : public CActor {
public:
    // A liquid deleted or switched off lets go of the bodies it floats.
    ~CFluidPatchActor() override;
    void onEnabled(bool on) override;
    // Answers only bounding-box queries, with the hit code 0.
    bool collideWithMe(CCollisionInfo& query) override;
    // A liquid takes no damage; the record is marked handled.
    bool getHurt(SDamageInfo& damage) override;

    // mDepth moves by the delta, kept within 0.01 to 1.
    void addToWaterDepth(float deltaWater);
    void applyPerturbation(float waterRatio, float velocityDeltaX, float velocityDeltaZ, const CVector& worldPos);
    void applyRandomPerturbation(float waterRatio, float velocityMag);

    // Extents in feet along x and z, and the surface's rest height above the origin.
    CVector mSize;
    float mDiffusionRate;
    // The mean height above the rest height.
    float mDepth;
    float mViscosity;
    float mPressureRate;
    float mVelocityDragA;
    float mVelocityDragB;
    float mVelocityDragC;
    int mIterations;
    int mSimPointsX;
    int mSimPointsZ;
    int circleFlag;

    CFluidSurface surface;

protected:
    // The solver settings' defaults; their density limit factor stays the kind's own.
    explicit CFluidPatchActor(const SFluidStepParams& defaults);

    // The level properties of the grid settings, under the kind's class record.
    static void addGridProperties(CEntityClassType& type);

    // Evens and clamps the settings, then the actor's own set-up. False, with the error, for a grid
    // that cannot be drawn (before anything is allocated) or a failed actor set-up.
    bool setUpGrid(String& error, CStrList& dependencies);
    // Once the buffers exist: indices, heights base + r (r within the spread), vertices, no tracked
    // bodies and the bounds.
    void initSurface(float base, float spread);
    // One solver step, then the bodies in the liquid found and floated.
    void stepSurface(float surfaceShare, bool alwaysPush);
    // The draw record's node in the actor's frame; true when it was added.
    bool addDrawNode(CDisplayList& list, void (*callback)(SDisplayListCallbackInfo*), s32 nodeFlags, int size,
                     void* record);

private:
    float densityLimitFactor;
};

// The actor's inside in its own axes: l = M^T (p - position).
CVector fluidLocalPoint(const CActor& owner, const CVector& world);
CVector fluidWorldPoint(const CActor& owner, const CVector& local);
// Raises a splash at the point on the game's event bus.
void raiseSplash(const CVector& location);

// What the liquid surfaces' drawing changes and puts back: colour, polygon flags, blending, culling,
// lighting and the multi-texture blend.
class CSaveFluidRenderStates {
public:
    CSaveFluidRenderStates();
    ~CSaveFluidRenderStates();

private:
    u32 argb;
    s32 polyFlag;
    s32 blendFlag;
    s32 destBlend;
    s32 cullMode;
    s32 lighting;
    s32 multiTextureBlend;
};

// Whether the display list's arena still has room for a draw record of the size.
bool fluidRecordFits(const CDisplayList& list, size_t bytes);
// True while a render-to-texture, cube-map or shadow pass runs or water drawing is switched off.
bool skipFluidDrawing();
// A grey key light from above (its direction kept unless unset), the other lights off, grey ambient.
void setFluidLights();
// The renderer's clip test on the patch's local box, up to twice the depth.
bool fluidPatchVisible(const CVector& size, float depth);

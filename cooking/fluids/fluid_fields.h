// The grid fluid solver under the kitchen's liquids: a velocity field and a density (height) field
// on a regular grid of width x height points, advanced by mass-conserving advection, neighbour
// diffusion, pressure and drag, with the total height renormalised after every step. The solver owns
// nothing: every operation works on flat arrays the owner passes, element (x, y) at y * width + x.
// Positions are in grid units, x in 0..width - 1 and y in 0..height - 1. A grid smaller than 2 x 2 is
// a fatal stop.
#pragma once

// A velocity in grid cells per second; y runs along the owner's local z axis.
struct Vec2D {
    float x;
    float y;
};

class CVelocityField {
public:
    // Adds k * dt times the pressure difference of every horizontal and vertical neighbour pair to
    // both velocities of the pair; the vertical pairs of the last column are left out.
    static void ApplyPressure(float dt, int width, int height, float k, const float* pressure, Vec2D* velocity);
    // Drag: quadratic a, linear b, constant c. Slow cells (squared speed at most 0.001) and cells whose
    // drag would reverse them stop; with all three drags 0 nothing changes.
    static void ReduceVelocity(float dt, int width, int height, float a, float b, float c, Vec2D* velocity);
    // Moves the share k of every cell's velocity to where it carries itself, mirrored at the walls;
    // afterwards no wall cell points out of the grid.
    static void SelfAdvection_Forward(float dt, int width, int height, float k, const Vec2D* source,
                                      Vec2D* destination);
    // Takes the share k of the velocity sampled where each cell came from and puts it at the cell.
    static void SelfAdvection_Backward(float dt, int width, int height, float k, const Vec2D* source,
                                       Vec2D* destination);
    // Exchanges k * dt times the difference between neighbours; the total is kept.
    static void Diffuse_Simple(float dt, int width, int height, float k, const Vec2D* source, Vec2D* destination);
    static void DoDiffusion(float dt, int width, int height, float k, const Vec2D* source, Vec2D* destination);
    // Spreads the value over the four points around the position, bilinearly.
    static void AddToPoint(int width, int height, Vec2D* field, float x, float y, const Vec2D& value);
    // The bilinear sample at the position; positions outside the grid (or not a number) take the edge.
    static Vec2D GetSamplePoint(int width, int height, const Vec2D* field, float x, float y);
    // The velocity half of the fluid step: the new field ends in both velocity and work.
    static void DoAdvection(float dt, int width, int height, float k1, float k2, float a, float b, float c,
                            const float* pressure, Vec2D* velocity, Vec2D* work);
};

class CDensityField {
public:
    static void Advection_Forward(float dt, int width, int height, float k, const Vec2D* velocity,
                                  const float* source, float* destination);
    static void Advection_Backward(float dt, int width, int height, float k, const Vec2D* velocity,
                                   const float* source, float* destination);
    static void Diffuse_Simple(float dt, int width, int height, float k, const float* source, float* destination);
    static void DoDiffusion(float dt, int width, int height, float k, const float* source, float* destination);
    // Clamps every cell into 0..maximum and spreads what was clipped evenly over all cells (without
    // clamping again), so the total is kept.
    static void ApplyClampPressure(int width, int height, float maximum, float* density);
    // Rescales the field to the mean target; a field summing to within 0.01 of zero becomes uniform.
    static void Normalize(int width, int height, float* density, float target);
    static void AddToPoint(int width, int height, float* field, float x, float y, float value);
    static float GetSamplePoint(int width, int height, const float* field, float x, float y);
    // The density half of the fluid step: the clamped field ends in work, the unclamped one in density.
    static void DoAdvection(float dt, int width, int height, float k, float maximum, const Vec2D* velocity,
                            float* density, float* work);
};

// The fixed time step of the fluid step, whatever the frame's real length.
constexpr float kFluidStepDt = 1.0f / 30.0f;

// What the owner's properties give the fluid step.
struct SFluidStepParams {
    float diffusionRate;
    float viscosity;
    float pressureRate;
    float velocityDragA;
    float velocityDragB;
    float velocityDragC;
    // The mean height the field is normalised to.
    float depth;
    // The density limit is this times the depth: 2.0 for a water surface, 1.25 for a mixing pot.
    float densityLimitFactor;
};

// One fluid step at kFluidStepDt. velocity and density are the current fields, the work arrays the
// owner's second buffers. Afterwards density holds the clamped, normalised height field (mean depth),
// velocity the new velocities, and densityWork the unclamped intermediate.
void runFluidStep(int width, int height, const SFluidStepParams& params, Vec2D* velocity, Vec2D* velocityWork,
                  float* density, float* densityWork);

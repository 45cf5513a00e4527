/*
 * Simulates a shallow fluid on a grid of points stored row by row, with a flow velocity and a
 * density at each point. A step diffuses both fields into work buffers, carries the velocity along
 * itself, pushes it by density differences and slows it, then carries the density along the result
 * and scales it back to the wanted mean. Moving amounts between points rests on one shared
 * addressing, which clamps a position to the grid and splits a value over the four corners of its
 * cell. The caller owns the buffers, and a pass's source and destination must not overlap.
 */
#include "cooking/fluids/fluid_fields.h"

#include "foundation/core/fatal.h"
#include "foundation/math/vector.h"

#include <cmath>
#include <cstring>

namespace {

// Velocities are read and written whole (eight bytes at a time): the splats update cells that the
// next points read back at once, and a read that straddles two narrower writes cannot be served from
// the store buffer.
typedef float V2F __attribute__((vector_size(8)));

inline V2F load2(const Vec2D& v)
{
    V2F r;
    // Copying the bytes avoids any alignment or aliasing demand on the field; it relies on Vec2D
    // being two floats, eight bytes.
    memcpy(&r, &v, sizeof r);
    return r;
}

inline Vec2D make2(V2F r)
{
    Vec2D v;
    memcpy(&v, &r, sizeof v);
    return v;
}

inline Vec2D operator*(const Vec2D& v, float s)
{
    return make2(load2(v) * s);
}

inline Vec2D operator-(const Vec2D& a, const Vec2D& b)
{
    return make2(load2(a) - load2(b));
}

inline Vec2D operator+(const Vec2D& a, const Vec2D& b)
{
    return make2(load2(a) + load2(b));
}

inline Vec2D& operator+=(Vec2D& a, const Vec2D& b)
{
    a = make2(load2(a) + load2(b));
    return a;
}

inline Vec2D& operator-=(Vec2D& a, const Vec2D& b)
{
    a = make2(load2(a) - load2(b));
    return a;
}

// The addressing needs a cell to the right of and below every clamped position.
void checkGrid(int width, int height)
{
    if (width < 2 || height < 2) {
        GTFO("Fluid grid of %d x %d points is too small: it needs at least 2 x 2", width, height);
    }
}

// The sizes the addressing needs, as floats once per pass rather than once per point.
struct SGridShape {
    // The last cell starts one point before the last point. A width of 5 gives a lastX of 4 and a
    // lastCellX of 3, leaving a neighbour on the right to read.
    SGridShape(int w, int h)
        : width(w),
          lastX(static_cast<float>(w - 1)),
          lastY(static_cast<float>(h - 1)),
          lastCellX(static_cast<float>(w - 2)),
          lastCellY(static_cast<float>(h - 2))
    {
    }

    int width;
    float lastX;
    float lastY;
    float lastCellX;
    float lastCellY;
};

// The cell of a position and the position's fractions within it.
struct SGridCell {
    int index;
    float fx;
    float fy;
};

// Not-a-number counts as 0; at the far edge the cell is the last one and the fraction 1.
inline float clampToGrid(float v, float last)
{
    // The test is written as a negation because comparisons with not-a-number are false, which
    // sends that case to 0 too.
    if (!(v > 0.0f)) {
        return 0.0f;
    }
    return v >= last ? last : v;
}

// Clamping comes before the conversion to int, which is undefined for values out of range. On a
// grid 5 points wide, x = 2.25 gives column 2 and fraction 0.25, while x = 4 or beyond gives
// column 3 and fraction 1, so the corner to the right still exists.
inline SGridCell gridCell(const SGridShape& g, float x, float y)
{
    x = clampToGrid(x, g.lastX);
    y = clampToGrid(y, g.lastY);
    const int ix = static_cast<int>(x < g.lastCellX ? x : g.lastCellX);
    const int iy = static_cast<int>(y < g.lastCellY ? y : g.lastCellY);
    return SGridCell{iy * g.width + ix, x - static_cast<float>(ix), y - static_cast<float>(iy)};
}

// Splits the value over the cell's corners with weights that add up to 1, so the field's total
// grows by exactly the value, rounding aside. Fractions 0.25 across and 0.5 down give 0.375 and
// 0.125 on the upper row and the same on the lower.
template <typename T>
inline void addAt(int width, T* field, const SGridCell& c, const T& value)
{
    field[c.index] += value * ((1.0f - c.fx) * (1.0f - c.fy));
    field[c.index + 1] += value * (c.fx * (1.0f - c.fy));
    field[c.index + width] += value * ((1.0f - c.fx) * c.fy);
    field[c.index + width + 1] += value * (c.fx * c.fy);
}

// Reads with the same weights addAt writes with, which lets the backward advection take an amount
// from the cell it sampled.
template <typename T>
inline T sampleAt(int width, const T* field, const SGridCell& c)
{
    const T* const f = field + c.index;
    return (f[0] * (1.0f - c.fx) + f[1] * c.fx) * (1.0f - c.fy) +
           (f[width] * (1.0f - c.fx) + f[width + 1] * c.fx) * c.fy;
}

// A position that left the grid past its far edge, mirrored back in.
inline float mirrorFarWall(float v, float last)
{
    // With the last point at 4, a position of 4.5 comes back to 3.5. One more than a whole grid
    // beyond the wall turns negative here and is then clamped to 0 by gridCell.
    return v > last ? 2.0f * last - v : v;
}

template <typename T>
void diffuse(float dt, int width, int height, float k, const T* source, T* destination)
{
    const float kd = k * dt;
    const int count = width * height;
    memcpy(destination, source, sizeof(T) * static_cast<size_t>(count));
    for (int y = 0; y < height - 1; ++y) {
        const int row = y * width;
        for (int i = row; i < row + width - 1; ++i) {
            // Differences are taken from the source alone, so the order of the points does not
            // affect the result.
            const T across = (source[i] - source[i + 1]) * kd;
            destination[i] -= across;
            destination[i + 1] += across;
            const T down = (source[i] - source[i + width]) * kd;
            destination[i] -= down;
            destination[i + width] += down;
        }
    }
    // The bottom row has no row below it, so only the exchange along the row remains.
    const int lastRow = (height - 1) * width;
    for (int i = lastRow; i < lastRow + width - 1; ++i) {
        const T across = (source[i] - source[i + 1]) * kd;
        destination[i] -= across;
        destination[i + 1] += across;
    }
}

// The amount taken back from where each point came from (the backward half of both advections).
template <typename T>
void advectBackward(float dt, int width, int height, float k, const Vec2D* velocity, const T* source,
                    T* destination)
{
    const SGridShape g(width, height);
    memcpy(destination, source, sizeof(T) * static_cast<size_t>(width * height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int i = y * width + x;
            // Traces the point back along its velocity: x = 3 with velocity 2 and dt 0.5 comes
            // from 2. The absolute value mirrors at the near wall, so -1 becomes 1, and
            // mirrorFarWall handles the other side.
            const float px = mirrorFarWall(fabsf(static_cast<float>(x) - velocity[i].x * dt), g.lastX);
            const float py = mirrorFarWall(fabsf(static_cast<float>(y) - velocity[i].y * dt), g.lastY);
            // The amount is sampled and taken back at the same position, so at the same cell.
            const SGridCell origin = gridCell(g, px, py);
            // Sampling the untouched source keeps earlier points of this pass from influencing
            // later ones. The destination must therefore be separate from the velocity as well.
            const T moved = sampleAt(width, source, origin) * k;
            addAt(width, destination, origin, moved * -1.0f);
            // The point gains exactly what the four corners of the origin lost, so the total is
            // unchanged. If several points draw on one origin, its value can go below zero.
            destination[i] += moved;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Velocity field

void CVelocityField::ApplyPressure(float dt, int width, int height, float k, const float* pressure, Vec2D* velocity)
{
    checkGrid(width, height);
    const float kd = k * dt;
    for (int y = 0; y < height - 1; ++y) {
        const int row = y * width;
        for (int i = row; i < row + width - 1; ++i) {
            // The same push goes to both points of a pair, from the higher pressure towards the
            // lower. A point between two others so collects the difference across both: pressures
            // 3, 2, 1 with a kd of 0.5 give the middle one 0.5 + 0.5 = 1.
            const float dh = kd * (pressure[i] - pressure[i + 1]);
            velocity[i].x += dh;
            velocity[i + 1].x += dh;
            const float dv = kd * (pressure[i] - pressure[i + width]);
            velocity[i].y += dv;
            velocity[i + width].y += dv;
        }
    }
    const int lastRow = (height - 1) * width;
    for (int i = lastRow; i < lastRow + width - 1; ++i) {
        const float dh = kd * (pressure[i] - pressure[i + 1]);
        velocity[i].x += dh;
        velocity[i + 1].x += dh;
    }
}

// Takes a * speed squared + b * speed + c, times dt, off the speed and keeps the direction. At
// speed 2 with ad 0.1, bd 0.1 and cd 0.2 the factor is 1 - (0.2 + 0.1 + 0.1) = 0.6, leaving 1.2.
void CVelocityField::ReduceVelocity(float dt, int width, int height, float a, float b, float c, Vec2D* velocity)
{
    checkGrid(width, height);
    const float ad = a * dt;
    const float bd = b * dt;
    const float cd = c * dt;
    // With no drag at all the field is left as it is, including the tiny speeds the loop would set
    // to 0.
    if (ad == 0.0f && bd == 0.0f && cd == 0.0f) {
        return;
    }
    const int count = width * height;
    for (int i = 0; i < count; ++i) {
        Vec2D& v = velocity[i];
        const float s2 = v.x * v.x + v.y * v.y;
        // Stops speeds below about 0.03, which keeps the inverse square root away from 0; written
        // as a negation, it also resets a velocity that is not a number.
        if (!(s2 > 0.001f)) {
            v = Vec2D{0.0f, 0.0f};
            continue;
        }
        const float inverseSpeed = fisqrt(s2);
        const float speed = s2 * inverseSpeed;
        const float factor = 1.0f - (ad * speed + bd + cd * inverseSpeed);
        // Drag larger than the speed brings the point to rest; a negative factor would turn the
        // flow round.
        if (factor <= 0.0f) {
            v = Vec2D{0.0f, 0.0f};
        } else {
            v = v * factor;
        }
    }
}

// Sends the share k of each point's velocity to where that velocity carries it in dt and leaves
// the rest behind. A share that crosses a wall is mirrored back in with the component across that
// wall reversed, as in a bounce.
void CVelocityField::SelfAdvection_Forward(float dt, int width, int height, float k, const Vec2D* source,
                                           Vec2D* destination)
{
    checkGrid(width, height);
    const SGridShape g(width, height);
    // The loop only adds to the destination, and points receive shares from others before and
    // after their own turn, so the field must start at zero.
    memset(destination, 0, sizeof(Vec2D) * static_cast<size_t>(width * height));
    const float lastX = g.lastX;
    const float lastY = g.lastY;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int i = y * width + x;
            Vec2D moving = source[i];
            float px = static_cast<float>(x) + moving.x * dt;
            float py = static_cast<float>(y) + moving.y * dt;
            if (px < 0.0f) {
                px = -px;
                moving.x = -moving.x;
            } else if (px > lastX) {
                px = 2.0f * lastX - px;
                moving.x = -moving.x;
            }
            if (py < 0.0f) {
                py = -py;
                moving.y = -moving.y;
            } else if (py > lastY) {
                py = 2.0f * lastY - py;
                moving.y = -moving.y;
            }
            addAt(width, destination, gridCell(g, px, py), moving * k);
            destination[i] += source[i] * (1.0f - k);
        }
    }
    // The share left behind and shares from neighbours can still point outwards at the edge, so
    // the signs are forced inwards there: the first column to the right, the last to the left, and
    // the rows likewise. Corners get both.
    for (int y = 0; y < height; ++y) {
        Vec2D* const row = destination + y * width;
        row[0].x = fabsf(row[0].x);
        row[width - 1].x = -fabsf(row[width - 1].x);
    }
    Vec2D* const lastRow = destination + (height - 1) * width;
    for (int x = 0; x < width; ++x) {
        destination[x].y = fabsf(destination[x].y);
        lastRow[x].y = -fabsf(lastRow[x].y);
    }
}

void CVelocityField::SelfAdvection_Backward(float dt, int width, int height, float k, const Vec2D* source,
                                            Vec2D* destination)
{
    checkGrid(width, height);
    // The field is both the flow and the amount carried; the shared routine only reads it, so
    // passing it twice is fine.
    advectBackward(dt, width, height, k, source, source, destination);
}

void CVelocityField::Diffuse_Simple(float dt, int width, int height, float k, const Vec2D* source,
                                    Vec2D* destination)
{
    checkGrid(width, height);
    diffuse(dt, width, height, k, source, destination);
}

void CVelocityField::DoDiffusion(float dt, int width, int height, float k, const Vec2D* source, Vec2D* destination)
{
    Diffuse_Simple(dt, width, height, k, source, destination);
}

void CVelocityField::AddToPoint(int width, int height, Vec2D* field, float x, float y, const Vec2D& value)
{
    checkGrid(width, height);
    addAt(width, field, gridCell(SGridShape(width, height), x, y), value);
}

Vec2D CVelocityField::GetSamplePoint(int width, int height, const Vec2D* field, float x, float y)
{
    checkGrid(width, height);
    return sampleAt(width, field, gridCell(SGridShape(width, height), x, y));
}

// Carries the velocity into the work buffer and back, so the result of the second pass lands in
// the velocity field, where pressure and drag then act in place. The closing copy leaves the same
// finished field in both buffers, and the caller may read either.
void CVelocityField::DoAdvection(float dt, int width, int height, float k1, float k2, float a, float b, float c,
                                 const float* pressure, Vec2D* velocity, Vec2D* work)
{
    SelfAdvection_Forward(dt, width, height, k1, velocity, work);
    SelfAdvection_Backward(dt, width, height, k1, work, velocity);
    ApplyPressure(dt, width, height, k2, pressure, velocity);
    ReduceVelocity(dt, width, height, a, b, c, velocity);
    memcpy(work, velocity, sizeof(Vec2D) * static_cast<size_t>(width * height));
}

// ---------------------------------------------------------------------------------------------
// Density field

void CDensityField::Advection_Forward(float dt, int width, int height, float k, const Vec2D* velocity,
                                      const float* source, float* destination)
{
    checkGrid(width, height);
    const SGridShape g(width, height);
    memset(destination, 0, sizeof(float) * static_cast<size_t>(width * height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int i = y * width + x;
            // Density has no direction, so mirroring the position is enough and nothing changes
            // sign, unlike in the velocity pass.
            const float px = mirrorFarWall(fabsf(static_cast<float>(x) + velocity[i].x * dt), g.lastX);
            const float py = mirrorFarWall(fabsf(static_cast<float>(y) + velocity[i].y * dt), g.lastY);
            addAt(width, destination, gridCell(g, px, py), k * source[i]);
            // The shares k and 1 - k add up to the whole, so the pass keeps the total density.
            destination[i] += (1.0f - k) * source[i];
        }
    }
}

void CDensityField::Advection_Backward(float dt, int width, int height, float k, const Vec2D* velocity,
                                       const float* source, float* destination)
{
    checkGrid(width, height);
    advectBackward(dt, width, height, k, velocity, source, destination);
}

void CDensityField::Diffuse_Simple(float dt, int width, int height, float k, const float* source,
                                   float* destination)
{
    checkGrid(width, height);
    diffuse(dt, width, height, k, source, destination);
}

void CDensityField::DoDiffusion(float dt, int width, int height, float k, const float* source, float* destination)
{
    Diffuse_Simple(dt, width, height, k, source, destination);
}

// Limits the density to 0..maximum and spreads what was cut off evenly over the grid, so the total
// is kept. Densities 5, 1, 1, 1 with a maximum of 3 lose 2, get 0.5 each back and end at 3.5, 1.5,
// 1.5, 1.5. The maximum is thus a soft limit that the spread can exceed.
void CDensityField::ApplyClampPressure(int width, int height, float maximum, float* density)
{
    checkGrid(width, height);
    const int count = width * height;
    float excess = 0.0f;
    for (int i = 0; i < count; ++i) {
        float clamped = density[i] > 0.0f ? density[i] : 0.0f;
        if (clamped > maximum) {
            clamped = maximum;
        }
        // Negative when a density below 0 was raised to 0; the spread then takes that amount back
        // from the grid.
        excess += density[i] - clamped;
        density[i] = clamped;
    }
    const float spread = excess / static_cast<float>(count);
    if (spread == 0.0f) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        density[i] += spread;
    }
}

// Scales the field so that its mean becomes the target: four points with a sum of 8 and a target
// of 3 are multiplied by 1.5.
void CDensityField::Normalize(int width, int height, float* density, float target)
{
    checkGrid(width, height);
    const int count = width * height;
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
        sum += density[i];
    }
    // A sum this near 0 would make the scale huge or infinite, so the grid is filled evenly with
    // the target instead.
    if (fabsf(sum) < 0.01f) {
        for (int i = 0; i < count; ++i) {
            density[i] = target;
        }
        return;
    }
    const float scale = target * static_cast<float>(count) / sum;
    for (int i = 0; i < count; ++i) {
        density[i] *= scale;
    }
}

void CDensityField::AddToPoint(int width, int height, float* field, float x, float y, float value)
{
    checkGrid(width, height);
    addAt(width, field, gridCell(SGridShape(width, height), x, y), value);
}

float CDensityField::GetSamplePoint(int width, int height, const float* field, float x, float y)
{
    checkGrid(width, height);
    return sampleAt(width, field, gridCell(SGridShape(width, height), x, y));
}

void CDensityField::DoAdvection(float dt, int width, int height, float k, float maximum, const Vec2D* velocity,
                                float* density, float* work)
{
    Advection_Forward(dt, width, height, k, velocity, density, work);
    Advection_Backward(dt, width, height, k, velocity, work, density);
    // The two buffers differ afterwards: density keeps the carried values before limiting, and
    // work holds the limited ones, which are the result.
    memcpy(work, density, sizeof(float) * static_cast<size_t>(width * height));
    ApplyClampPressure(width, height, maximum, work);
}

// ---------------------------------------------------------------------------------------------
// The fluid step

void runFluidStep(int width, int height, const SFluidStepParams& params, Vec2D* velocity, Vec2D* velocityWork,
                  float* density, float* densityWork)
{
    const float dt = kFluidStepDt;
    CDensityField::DoDiffusion(dt, width, height, params.diffusionRate, density, densityWork);
    CVelocityField::DoDiffusion(dt, width, height, params.diffusionRate, velocity, velocityWork);
    // The buffers trade places: diffusion left its results in the work buffers, so those go in as
    // the fields and the caller's own serve as work space. The diffused density acts as the
    // pressure, which is why density must not be carried before this.
    CVelocityField::DoAdvection(dt, width, height, params.viscosity, params.pressureRate, params.velocityDragA,
                                params.velocityDragB, params.velocityDragC, densityWork, velocityWork, velocity);
    // Uses the velocity just finished, and the swapped buffers put the limited density into the
    // caller's field.
    CDensityField::DoAdvection(dt, width, height, params.viscosity, params.densityLimitFactor * params.depth,
                               velocityWork, densityWork, density);
    // Runs last because rounding would otherwise let the total drift from step to step; it holds
    // the mean at the depth.
    CDensityField::Normalize(width, height, density, params.depth);
}

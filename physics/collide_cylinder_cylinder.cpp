#include "physics/collide_cylinder_cylinder.h"

#include <cmath>

namespace {

constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kStepDone = 4.76837e-7f;
constexpr float kStepConverged = 2.3841858e-6f;
constexpr float kTinyNormal = 5.877472e-39f;
constexpr int kMinSteps = 5;
constexpr int kMaxSteps = 25;

}  // namespace

float distPtEll(const float* point, const SEllipse& ellipse, float* nearest, float* normal, int which)
{
    const float u = point[0] * ellipse.axisA[0] + point[1] * ellipse.axisA[1];
    const float v = point[0] * ellipse.axisB[0] + point[1] * ellipse.axisB[1];
    const float a2 = ellipse.a * ellipse.a;
    const float b2 = ellipse.b * ellipse.b;
    const float au = ellipse.a * u;
    const float bv = ellipse.b * v;

    float t;
    if (which == 0) {
        const float outside = (a2 > 0.0f ? u * u / a2 : 0.0f) + (b2 > 0.0f ? v * v / b2 : 0.0f);
        t = outside > 1.0f ? sqrtf((u * u + v * v) * (a2 > b2 ? a2 : b2)) : 0.0f;
    } else {
        const float B = 6.0f * (a2 + b2);
        const float Cc = a2 * a2 + b2 * b2 + 4.0f * a2 * b2 - a2 * u * u - b2 * v * v;
        const float disc = B * B - 24.0f * Cc;
        t = disc >= 0.0f ? (-B + sqrtf(disc)) / 12.0f : -(a2 + b2) * 0.5f;
    }

    // Newton steps on the Lagrange condition (a u / (t + a^2))^2 + (b v / (t + b^2))^2 = 1 cleared of its
    // denominators: a quartic whose largest root names the nearest point. Both starts lie right of
    // that root where the quartic is convex, so the steps come down to it without overshooting.
    const float au2 = au * au;
    const float bv2 = bv * bv;
    float step = 0.0f;
    for (int i = 0; i < kMaxSteps; ++i) {
        const float pa = t + a2;
        const float pb = t + b2;
        const float value = pa * pa * pb * pb - au2 * pb * pb - bv2 * pa * pa;
        const float slope = 2.0f * pa * pb * (pa + pb) - 2.0f * au2 * pb - 2.0f * bv2 * pa;
        if (slope == 0.0f || !std::isfinite(slope) || !std::isfinite(value)) {
            step = kStepConverged * 2.0f * (1.0f + fabsf(t)) + 1.0f;
            break;
        }
        step = value / slope;
        t -= step;
        step = fabsf(step);
        if (i + 1 >= kMinSteps && step <= kStepDone * (1.0f + fabsf(t))) {
            break;
        }
    }

    float x = u;
    float y = v;
    float gx = u;
    float gy = v;
    if (step <= kStepConverged * (1.0f + fabsf(t)) && fabsf(t + a2) >= kEpsilon && t + b2 >= kEpsilon) {
        x = u * a2 / (t + a2);
        y = v * b2 / (t + b2);
        gx = a2 > 0.0f ? x / a2 : 0.0f;
        gy = b2 > 0.0f ? y / b2 : 0.0f;
    }
    float nx = gx * ellipse.axisA[0] + gy * ellipse.axisB[0];
    float ny = gx * ellipse.axisA[1] + gy * ellipse.axisB[1];
    const float length = sqrtf(nx * nx + ny * ny);
    if (length <= kTinyNormal) {
        nx = 1.0f;
        ny = 0.0f;
    } else {
        nx /= length;
        ny /= length;
    }
    const float px = x * ellipse.axisA[0] + y * ellipse.axisB[0];
    const float py = x * ellipse.axisA[1] + y * ellipse.axisB[1];
    if (nearest != nullptr) {
        nearest[0] = px;
        nearest[1] = py;
    }
    if (normal != nullptr) {
        normal[0] = nx;
        normal[1] = ny;
    }
    const float dx = point[0] - px;
    const float dy = point[1] - py;
    const float distance = sqrtf(dx * dx + dy * dy);
    return t < 0.0f ? -distance : distance;
}

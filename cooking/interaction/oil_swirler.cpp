#include "cooking/interaction/oil_swirler.h"

#include "anim/skeleton.h"
#include "entity/actor.h"
#include "entity/bonesim_actor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const char* const kPanTag = "center";
// How the big puddle starts: a skillet's layer on the pan's floor, a dish's a little below it.
constexpr float kSkilletLayerHeight = 0.0f;
constexpr float kDishLayerHeight = -0.2f;
// A big-puddle bone already showing oil keeps rising by this much a frame.
constexpr float kRaiseStep = 0.01f;
// Springs stiffen to this while the centre bone is pressed against the rim, so the ring follows it.
constexpr float kRimSpringConstant = 15.0f;
// The springs are integrated in sub-steps no longer than this, so a long frame stays stable.
constexpr float kSpringSubStep = 0.02f;
// Bone 0 is the puddle's root and never moves; bone 1 is its centre.
constexpr int kCentreBone = 1;
// The done function is bound by address: a failure names the native it was handed to.
const char* const kDoneEventName = "Interaction_BeginOilSwirler callWhenDone";

}  // namespace

cOilSwirler::cOilSwirler(int player, const char* recipeName, CActor* skillet, float skilletRadius,
                         CBoneSimActor* smallPuddle, float smallRadius, CBoneSimActor* bigPuddle, int callWhenDone)
    : iInteraction(player),
      m_actor(skillet),
      m_skilletRadius(skilletRadius),
      m_dishHalfWidth(0.0f),
      m_dishHalfLength(0.0f),
      m_isSkillet(true),
      m_orienter(player, skillet, kMaxTilt, kMaxTilt),
      m_smallPuddle(smallPuddle),
      m_smallRadius(smallRadius),
      m_bigPuddle(bigPuddle),
      m_done(false),
      m_doneCommand("void oilSwirlIsDone(int player)", 4)
{
    m_doneCommand.setEventName(kDoneEventName);
    setup(recipeName, callWhenDone);
}

cOilSwirler::cOilSwirler(int player, const char* recipeName, CActor* dish, float dishWidth, float dishLength,
                         CBoneSimActor* smallPuddle, float smallRadius, CBoneSimActor* bigPuddle, int callWhenDone)
    : iInteraction(player),
      m_actor(dish),
      m_skilletRadius(0.0f),
      m_dishHalfWidth(dishWidth * 0.5f),
      m_dishHalfLength(dishLength * 0.5f),
      m_isSkillet(false),
      m_orienter(player, dish, kMaxTilt, kMaxTilt),
      m_smallPuddle(smallPuddle),
      m_smallRadius(smallRadius),
      m_bigPuddle(bigPuddle),
      m_done(false),
      m_doneCommand("void oilSwirlIsDone(int player)", 4)
{
    m_doneCommand.setEventName(kDoneEventName);
    setup(recipeName, callWhenDone);
}

void cOilSwirler::setup(const char* recipeName, int callWhenDone)
{
    // Kept for telling swirlers apart only: a longer name is cut.
    snprintf(m_recipeName, sizeof m_recipeName, "%s", recipeName != nullptr ? recipeName : "");
    m_done = false;
    m_doneCommand.setFunctionAddress(static_cast<u32>(callWhenDone));
    CActor* const pan = m_actor.ptr();
    CBoneSimActor* const smallPuddle = m_smallPuddle.ptr();
    CBoneSimActor* const bigPuddle = m_bigPuddle.ptr();
    if (pan == nullptr || smallPuddle == nullptr || bigPuddle == nullptr) {
        return;
    }
    smallPuddle->attachToActorTag(pan, kPanTag, false);
    bigPuddle->attachToActorTag(pan, kPanTag, false);

    CDeformableModelInstance& small = smallPuddle->modelInstance;
    const int smallCount = small.getBoneCount();
    m_boneVelocities.n(smallCount);
    for (int i = 0; i < smallCount; ++i) {
        m_boneVelocities[i] = kZeroVector;
    }
    const CSkeleton* const skeleton = small.findSkeletonPtr();
    if (skeleton != nullptr && skeleton->getAnimationCount() > 0) {
        small.setAnimation(0, 0.0f, -1.0f);
        small.poseToAnimation();
    }
    // The ring's bones sit at the small radius from the model's origin; that is where the springs
    // hold them relative to the centre.
    for (int i = 0; i < smallCount; ++i) {
        CVector origin = small.getBoneOrgInBodySpace(i);
        if (i > kCentreBone) {
            origin.setLength(m_smallRadius);
            small.setBoneOrgInBodySpace(i, origin);
        }
        m_boneRestOffsets.add(origin);
    }

    CDeformableModelInstance& big = bigPuddle->modelInstance;
    for (int j = 0; j < big.getBoneCount(); ++j) {
        CVector origin = big.getBoneOrgInBodySpace(j);
        origin.y = m_isSkillet ? kSkilletLayerHeight : kDishLayerHeight;
        big.setBoneOrgInBodySpace(j, origin);
    }
}

bool cOilSwirler::keepInside(CVector& point) const
{
    if (m_isSkillet) {
        if (point.length() <= m_skilletRadius) {
            return false;
        }
        point.setLength(m_skilletRadius);
        return true;
    }
    const CVector before = point;
    point.x = std::clamp(point.x, -m_dishHalfWidth, m_dishHalfWidth);
    point.z = std::clamp(point.z, -m_dishHalfLength, m_dishHalfLength);
    return point != before;
}

void cOilSwirler::vUpdateInteraction(float dt)
{
    CActor* const pan = m_actor.ptr();
    CBoneSimActor* const smallPuddle = m_smallPuddle.ptr();
    CBoneSimActor* const bigPuddle = m_bigPuddle.ptr();
    if (pan == nullptr || smallPuddle == nullptr || bigPuddle == nullptr) {
        return;
    }
    m_orienter.vUpdateInteraction(dt);
    moveSmallPuddle(*smallPuddle, pan->orient.pitch, pan->orient.bank, dt);
    if (m_done) {
        return;
    }
    m_done = raiseBigPuddle(*smallPuddle, *bigPuddle);
    if (m_done) {
        u32 frame[1] = {static_cast<u32>(m_player)};
        m_doneCommand.call(frame, sizeof frame, nullptr);
    }
}

void cOilSwirler::moveSmallPuddle(CBoneSimActor& smallPuddle, float pitch, float bank, float dt)
{
    CDeformableModelInstance& small = smallPuddle.modelInstance;
    const int count = std::min(small.getBoneCount(), std::min(m_boneVelocities.n(), m_boneRestOffsets.n()));
    if (count <= kCentreBone) {
        return;
    }
    // The pan's body space: tilting it pulls the oil downhill.
    const CVector gravity(-bank * s_oilGravity, 0.0f, pitch * s_oilGravity);
    const CVector dv = gravity * dt;
    CVector tilt(-bank, 0.0f, pitch);
    tilt.normalize();

    // Bones facing the tilt feel its pull first and most.
    Array<BoneDist> order;
    order.add(BoneDist{kCentreBone, 0.0f});
    for (int i = kCentreBone + 1; i < count; ++i) {
        CVector rest = m_boneRestOffsets[i];
        rest.normalize();
        order.add(BoneDist{i, acosf(std::clamp(tilt.dotProduct(rest), -1.0f, 1.0f))});
    }
    std::stable_sort(&order[0], &order[0] + order.n());

    bool centreHitRim = false;
    for (int k = 0; k < order.n(); ++k) {
        const int i = order[k].bone;
        const float weight = 1.0f - static_cast<float>(k) * s_oilAccDamp;
        CVector& velocity = m_boneVelocities[i];
        velocity += dv * weight;
        CVector candidate = small.getBoneOrgInBodySpace(i) + velocity * dt + dv * (dt * dt);
        if (i == kCentreBone) {
            centreHitRim = keepInside(candidate);
        } else {
            const float stiffness = centreHitRim ? kRimSpringConstant : s_oilSpringConstant;
            const float damping = 2.0f * sqrtf(stiffness);
            const CVector target = small.getBoneOrgInBodySpace(kCentreBone) + m_boneRestOffsets[i];
            for (float remaining = dt; remaining > 0.0f; remaining -= kSpringSubStep) {
                const float h = std::min(remaining, kSpringSubStep);
                const CVector acceleration = (target - candidate) * stiffness - velocity * damping;
                velocity += acceleration * h;
                candidate += velocity * h;
            }
            keepInside(candidate);
        }
        small.setBoneOrgInBodySpace(i, candidate);
        velocity *= std::max(0.0f, 1.0f - dt * s_oilFriction);
    }
}

bool cOilSwirler::raiseBigPuddle(CBoneSimActor& smallPuddle, CBoneSimActor& bigPuddle) const
{
    const CDeformableModelInstance& small = smallPuddle.modelInstance;
    const int smallCount = small.getBoneCount();
    if (smallCount <= kCentreBone) {
        return false;
    }
    CVector centre = kZeroVector;
    for (int i = 0; i < smallCount; ++i) {
        centre += small.getBoneOrgInBodySpace(i);
    }
    centre *= 1.0f / static_cast<float>(smallCount - 1);

    const float dMin = s_oilSwirlDistThreshMin * m_smallRadius;
    const float dMax = s_oilSwirlDistThreshMax * m_smallRadius;
    CDeformableModelInstance& big = bigPuddle.modelInstance;
    bool done = true;
    for (int j = 0; j < big.getBoneCount(); ++j) {
        CVector q = big.getBoneOrgInBodySpace(j);
        if (q.y >= s_oilRaiseHeight) {
            continue;
        }
        done = false;
        if (q.y > 0.0f) {
            q.y += kRaiseStep;
        }
        float d = distance(CVector(q.x, 0.0f, q.z), centre);
        // An empty band (minimum at or beyond the maximum) raises nothing.
        if (d < dMax && dMin < dMax) {
            d = std::max(d, dMin);
            const float h = s_oilRaiseHeight * (1.0f - (d - dMin) / (dMax - dMin));
            q.y = std::max(q.y, h);
        }
        big.setBoneOrgInBodySpace(j, q);
    }
    return done;
}

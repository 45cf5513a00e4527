/*
 * Answers for a blended animation by asking other animations of the same skeleton and mixing what
 * they give. getPose(), getFPS() and sumCanceledMovement() each switch on kind; for the tween they
 * all normalise the variable and hand it to getTweenComponents(), so pose, rate and movement agree
 * on the same pair and weight. Times are counted in frames of the pair's first animation and
 * mapped onto the second with mapFrame(). Extra poses live in scratch memory, pushed and popped
 * inside getPose().
 */
#include "anim/blend_node.h"

#include "anim/animation_var_context.h"
#include "anim/skeletal_animation.h"
#include "anim/skeleton.h"
#include "foundation/memory/scratch_memory.h"

namespace {

constexpr float kDefaultFPS = 30.0f;

// Frame f of an animation of frames a, mapped onto one of frames b so both play in step. A one-frame
// animation has no length to map from: the other starts at its frame 0.
float mapFrame(float f, int framesA, int framesB)
{
    if (framesA <= 1) {
        return 0.0f;
    }
    // Last frame meets last frame: frame 10 of 21 maps to 10 / 20 * 40 = 20 of 41.
    return f / static_cast<float>(framesA - 1) * static_cast<float>(framesB - 1);
}

// Works on a copy of the request, so the caller's frame and pose stay as they were while the other
// fields carry over.
void poseOf(const CSkeleton& skeleton, int animation, float frame, SPoseBone* pose, const SGetPoseInfo& request)
{
    SGetPoseInfo info = request;
    info.animation = animation;
    info.frame = frame;
    info.pose = pose;
    skeleton.getAnimation(animation).getPose(info, skeleton);
}

}  // namespace

CBlendNode::CBlendNode() : kind(0), variable(-1)
{
    for (s32& animation : animations) {
        animation = -1;
    }
}

int CBlendNode::requiredAnimationCount() const
{
    switch (kind) {
    case 2:
        return 2;
    case 3:
        return 3;
    default:
        return 1;
    }
}

// The animations sit evenly spaced over 0..1. With three of them and a value of 0.75, step is 0.5,
// the second pair is chosen and t = 0.75 * 2 - 1 = 0.5. A value on a boundary, such as 0.5, ends
// the earlier pair with t = 1.
bool CBlendNode::getTweenComponents(int* a, int* b, float* t, float value) const
{
    *a = -1;
    *b = -1;
    *t = 0.0f;
    value = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    int n = 0;
    while (n < kMaxAnimations && animations[n] != -1) {
        ++n;
    }
    // Below two there is no pair, and with one animation step would divide by zero.
    if (n < 2) {
        return false;
    }
    const float step = 1.0f / static_cast<float>(n - 1);
    float bound = 0.0f;
    // The summed bounds can stop just short of 1: the last pair then takes what is left.
    for (int k = 0; k < n - 1; ++k) {
        bound += step;
        if (value <= bound || k == n - 2) {
            *a = animations[k];
            *b = animations[k + 1];
            *t = value * static_cast<float>(n - 1) - static_cast<float>(k);
            break;
        }
    }
    *t = *t < 0.0f ? 0.0f : (*t > 1.0f ? 1.0f : *t);
    return true;
}

// Kinds that need a variable leave the pose unwritten when variable is negative.
void CBlendNode::getPose(const SGetPoseInfo& info, const CSkeleton& skeleton) const
{
    // Without a context no variable has a value, so animation 0 plays as it is, whatever the kind.
    if (info.context == nullptr) {
        poseOf(skeleton, animations[0], info.frame, info.pose, info);
        return;
    }
    const CBoneSet& set = info.boneSet != nullptr ? *info.boneSet : skeleton.getAllBonesSet();
    const int bytes = static_cast<int>(sizeof(SPoseBone)) * skeleton.getBoneCount();
    switch (kind) {
    case 1: {
        if (variable < 0) {
            return;
        }
        int a = -1;
        int b = -1;
        float t = 0.0f;
        if (!getTweenComponents(&a, &b, &t, info.context->getNormalizedValue(variable, skeleton))) {
            return;
        }
        const float frameB =
            mapFrame(info.frame, skeleton.getAnimation(a).getFrameCount(), skeleton.getAnimation(b).getFrameCount());
        // Within a hundredth of either end one pose is enough, which saves the second pose and the
        // scratch buffer.
        if (t < 0.01f) {
            poseOf(skeleton, a, info.frame, info.pose, info);
        } else if (t > 0.99f) {
            poseOf(skeleton, b, frameB, info.pose, info);
        } else {
            poseOf(skeleton, a, info.frame, info.pose, info);
            SPoseBone* const other = static_cast<SPoseBone*>(pushScratchMemory(bytes));
            poseOf(skeleton, b, frameB, other, info);
            tweenPoses(info.pose, other, t, set);
            popScratchMemory(bytes);
        }
        return;
    }
    case 2:
    case 3: {
        // The pose to add onto: animation 0 for kind 2, animation 2 for kind 3.
        poseOf(skeleton, animations[kind == 2 ? 0 : 2], info.frame, info.pose, info);
        SPoseBone* const from = static_cast<SPoseBone*>(pushScratchMemory(bytes));
        SPoseBone* const to = static_cast<SPoseBone*>(pushScratchMemory(bytes));
        poseOf(skeleton, animations[0], 0.0f, from, info);
        poseOf(skeleton, animations[1], 0.0f, to, info);
        // The difference overwrites from, so from must not be read as a pose afterwards.
        computePoseDifference(from, from, to, set);
        applyDifferenceToPose(info.pose, info.pose, from, 1.0f, set);
        popScratchMemory(bytes);
        popScratchMemory(bytes);
        return;
    }
    case 4: {
        if (variable < 0) {
            return;
        }
        const float value = info.context->getNormalizedValue(variable, skeleton);
        const int frames = skeleton.getAnimation(animations[0]).getFrameCount();
        // The variable alone picks the frame and info.frame is ignored: 0.25 of 41 frames is frame
        // 10.
        poseOf(skeleton, animations[0], frames > 1 ? value * static_cast<float>(frames - 1) : 0.0f, info.pose, info);
        return;
    }
    default:
        return;
    }
}

float CBlendNode::getFPS(const CAnimationVarContext* context, const CSkeleton& skeleton) const
{
    switch (kind) {
    case 1: {
        int a = -1;
        int b = -1;
        float t = 0.0f;
        if (context == nullptr || variable < 0 ||
            !getTweenComponents(&a, &b, &t, context->getNormalizedValue(variable, skeleton))) {
            return kDefaultFPS;
        }
        const CSkeletalAnimation& animA = skeleton.getAnimation(a);
        const CSkeletalAnimation& animB = skeleton.getAnimation(b);
        const float fa = animA.getFPS(context, skeleton);
        const float fb = animB.getFPS(context, skeleton);
        const float rate = fa + t * (fb - fa);
        // A one-frame B has no length to scale to (the ratio is 0, or 0/0 with A of one frame too):
        // the blended rate stands. A one-frame A makes the ratio infinite, which the formula takes.
        if (animB.getFrameCount() <= 1) {
            return rate;
        }
        if (animA.getFrameCount() <= 1) {
            return rate * (1.0f - t);
        }
        // The rate counts A's frames. With 21 and 41 frames r is 2; at 30 fps each and t = 0.5 the
        // result is 30 + 0.5 * (15 - 30) = 22.5. At t = 1 it is fb / r, which plays B at its own
        // speed.
        const float r = static_cast<float>(animB.getFrameCount() - 1) / static_cast<float>(animA.getFrameCount() - 1);
        return rate + t * (rate / r - rate);
    }
    case 2:
    case 4:
        return skeleton.getAnimation(animations[0]).getFPS(context, skeleton);
    case 3:
        return skeleton.getAnimation(animations[2]).getFPS(context, skeleton);
    default:
        return kDefaultFPS;
    }
}

// Both outputs are cleared first, so the paths that return 0 here report no movement and no turn.
int CBlendNode::sumCanceledMovement(float t0, float t1, CVector* movement, CQuat* turn, bool mirror,
                                    const CAnimationVarContext* context, const CSkeleton& skeleton) const
{
    *movement = kZeroVector;
    turn->identity();
    switch (kind) {
    case 1: {
        int a = -1;
        int b = -1;
        float t = 0.0f;
        if (context == nullptr || variable < 0 ||
            !getTweenComponents(&a, &b, &t, context->getNormalizedValue(variable, skeleton))) {
            return 0;
        }
        return sumCanceledMovementForAnimations(skeleton.getAnimation(a), skeleton.getAnimation(b), t, t0, t1,
                                                movement, turn, mirror, context, skeleton);
    }
    case 2:
    case 3:
        return skeleton.getAnimation(animations[kind == 2 ? 0 : 2])
            .sumCanceledMovement(t0, t1, movement, turn, mirror, context, skeleton);
    default:
        return 0;
    }
}

int sumCanceledMovementForAnimations(const CSkeletalAnimation& a, const CSkeletalAnimation& b, float w, float t0,
                                     float t1, CVector* movement, CQuat* turn, bool mirror,
                                     const CAnimationVarContext* context, const CSkeleton& skeleton)
{
    CVector ma;
    CVector mb;
    CQuat qa;
    CQuat qb;
    const int ra = a.sumCanceledMovement(t0, t1, &ma, &qa, mirror, context, skeleton);
    const int framesA = a.getFrameCount();
    const int framesB = b.getFrameCount();
    const int rb = b.sumCanceledMovement(mapFrame(t0, framesA, framesB), mapFrame(t1, framesA, framesB), &mb, &qb,
                                         mirror, context, skeleton);
    *turn = slerp(qa, qb, w);
    // Length and direction are blended apart. Two perpendicular moves of length 2 at w = 0.5 keep
    // length 2, where a plain mix would shrink to about 1.41.
    const float la = ma.length();
    const float lb = mb.length();
    const float length = la + w * (lb - la);
    *movement = kZeroVector;
    // Each direction divides by its length, so a move of length zero has to take the plain mix
    // instead.
    if (la > 0.0f && lb > 0.0f) {
        const CVector direction = slerpVector(ma * (1.0f / la), mb * (1.0f / lb), w);
        const float size = direction.length();
        if (size > 0.0f) {
            *movement = direction * (length / size);
        }
    } else if (la > 0.0f || lb > 0.0f) {
        *movement = ma * (1.0f - w) + mb * w;
    }
    // Only bits set by both animations survive.
    return ra & rb;
}

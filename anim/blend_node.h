// The other body of a skeleton animation: instead of key frames it mixes other animations of the same
// skeleton under one animation variable. Kinds: 1 tween between neighbours of 2 to 5 animations,
// 2 additive (animation 0 plus the difference from animation 0 to 1 at frame 0), 3 the same difference
// on animation 2, 4 scrub animation 0 by the variable. Other kinds produce nothing.
#pragma once

#include "foundation/math/quaternion.h"
#include "foundation/math/vector.h"
#include "sdk/types.h"

class CAnimationVarContext;
class CSkeletalAnimation;
class CSkeleton;
struct SGetPoseInfo;

class CBlendNode {
public:
    static constexpr int kMaxAnimations = 5;

    CBlendNode();

    // Which neighbours the value (clamped to 0..1) falls between and how far; false unless 2 to 5
    // leading animations are given.
    bool getTweenComponents(int* a, int* b, float* t, float value) const;
    void getPose(const SGetPoseInfo& info, const CSkeleton& skeleton) const;
    float getFPS(const CAnimationVarContext* context, const CSkeleton& skeleton) const;
    int sumCanceledMovement(float t0, float t1, CVector* movement, CQuat* turn, bool mirror,
                            const CAnimationVarContext* context, const CSkeleton& skeleton) const;
    // Blends carry no tags.
    bool getTagToBodyMatrix() const { return false; }

    // The animations the kind reads (the first one always, for requests without variables).
    int requiredAnimationCount() const;

    s32 kind;
    s32 animations[kMaxAnimations];
    s32 variable;
};

// The canceled movement of two animations blended by weight w, b's times mapped onto its own length.
int sumCanceledMovementForAnimations(const CSkeletalAnimation& a, const CSkeletalAnimation& b, float w, float t0,
                                     float t1, CVector* movement, CQuat* turn, bool mirror,
                                     const CAnimationVarContext* context, const CSkeleton& skeleton);

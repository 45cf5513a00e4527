// A small joint kind of the tests' own, and comparisons on the kernel's float arrays.
#pragma once

#include "physics/body.h"
#include "physics/joint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// A joint kind whose row count and type number the test chooses. Its rows hold the bodies together:
// rows 0-2 along the world axes, rows 3-5 about them.
struct SFixtureJoint : dxJoint {
    int rows;
    float targets[6];
};

inline void fixtureJointInit(dxJoint* joint)
{
    SFixtureJoint* const fixture = static_cast<SFixtureJoint*>(joint);
    fixture->rows = 6;
    for (float& target : fixture->targets) {
        target = 0.0f;
    }
}

inline void fixtureJointInfo1(dxJoint* joint, dxJoint::Info1* info)
{
    info->rows = static_cast<SFixtureJoint*>(joint)->rows;
    info->unboundedRows = info->rows;
}

inline void fixtureJointInfo2(dxJoint* joint, dxJoint::Info2* info)
{
    const SFixtureJoint* const fixture = static_cast<SFixtureJoint*>(joint);
    const int s = info->rowStride;
    for (int row = 0; row < fixture->rows; ++row) {
        const int axis = row % 3;
        float* const block1 = row < 3 ? info->linear1 : info->angular1;
        float* const block2 = row < 3 ? info->linear2 : info->angular2;
        block1[row * s + axis] = 1.0f;
        if (joint->link[1].body != nullptr) {
            block2[row * s + axis] = -1.0f;
        }
        info->rhs[row] = fixture->targets[row];
    }
}

// Type records of the fixture kind under the type numbers the tests need (1 as a ball would have,
// 5 as a contact would have).
inline const dxJointVtable* fixtureVtable(int type)
{
    static const dxJointVtable kBallLike = {static_cast<s32>(sizeof(SFixtureJoint)), fixtureJointInit,
                                            fixtureJointInfo1, fixtureJointInfo2, 1};
    static const dxJointVtable kContactLike = {static_cast<s32>(sizeof(SFixtureJoint)), fixtureJointInit,
                                               fixtureJointInfo1, fixtureJointInfo2, 5};
    return type == 5 ? &kContactLike : &kBallLike;
}

inline SFixtureJoint* createFixtureJoint(dxWorld* world, dxJointGroup* group = nullptr, int type = 1)
{
    return static_cast<SFixtureJoint*>(createJoint(world, group, fixtureVtable(type)));
}

inline testing::AssertionResult near3(const float* actual, float x, float y, float z, float tolerance = 1e-5f)
{
    if (fabsf(actual[0] - x) <= tolerance && fabsf(actual[1] - y) <= tolerance && fabsf(actual[2] - z) <= tolerance) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "(" << actual[0] << ", " << actual[1] << ", " << actual[2]
                                       << ") is not within " << tolerance << " of (" << x << ", " << y << ", " << z
                                       << ")";
}

// Number of links in a body's joint list.
inline int jointLinkCount(const dxBody* body)
{
    int count = 0;
    for (const dxJointLink* link = body->firstJointLink; link != nullptr; link = link->next) {
        ++count;
    }
    return count;
}

// Row storage as the solver presets it: zero Jacobians, rhs 0, the world's CFM, open bounds.
struct SRowStorage {
    static constexpr int kStride = 4;
    static constexpr int kRows = 6;

    explicit SRowStorage(float worldERP = 0.5f, float worldCFM = 1e-5f)
    {
        for (int i = 0; i < kRows * kStride; ++i) {
            linear1[i] = angular1[i] = linear2[i] = angular2[i] = 0.0f;
        }
        for (int i = 0; i < kRows; ++i) {
            rhs[i] = 0.0f;
            cfm[i] = worldCFM;
            lo[i] = -std::numeric_limits<float>::infinity();
            hi[i] = std::numeric_limits<float>::infinity();
            friction[i] = -1;
        }
        info = {40.0f, worldERP, linear1, angular1, linear2, angular2, kStride, rhs, cfm, lo, hi, friction};
    }

    float linear1[kRows * kStride];
    float angular1[kRows * kStride];
    float linear2[kRows * kStride];
    float angular2[kRows * kStride];
    float rhs[kRows];
    float cfm[kRows];
    float lo[kRows];
    float hi[kRows];
    s32 friction[kRows];
    dxJoint::Info2 info;
};

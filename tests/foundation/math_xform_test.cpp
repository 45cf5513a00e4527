/*
 * Checks that transforms, matrices, quaternions and Euler angles describe the same rotations and
 * convert into one another. A CXForm holds the body axes as rows and is applied as p * x, while a
 * CMatrix holds them as columns and is applied as M * v, so several tests copy rows into columns
 * before comparing. A shared table of sample orientations drives many of the round trips. Special
 * cases get tests of their own: vertical facing, half turns, opposite vectors, singular input and
 * values outside the blend range.
 */
#include "foundation/math/math_utils.h"
#include "foundation/math/matrix.h"
#include "foundation/math/quaternion.h"
#include "foundation/math/xform.h"
#include "sdk/os/os_host.h"
#include "tests/foundation/math_test_helpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const float kEps = 1e-5f;

// Compares the three axis rows and leaves the translation in row 3 alone.
testing::AssertionResult rowsNear(const CXForm& x, const CVector& r0, const CVector& r1, const CVector& r2, float tol)
{
    const CVector expected[3] = {r0, r1, r2};
    for (int r = 0; r < 3; ++r) {
        testing::AssertionResult row = vectorNear(x.getRow(r), expected[r], tol);
        if (!row) {
            return row << " in row " << r;
        }
    }
    return testing::AssertionSuccess();
}

// Includes row 3, the translation. The fourth column is not compared, because rows are read as
// three-component vectors.
testing::AssertionResult xformNear(const CXForm& a, const CXForm& b, float tol)
{
    for (int r = 0; r < 4; ++r) {
        testing::AssertionResult row = vectorNear(a.getRow(r), b.getRow(r), tol);
        if (!row) {
            return row << " in row " << r;
        }
    }
    return testing::AssertionSuccess();
}

// Angles spread over the open pitch range and the whole heading and bank range.
const CEulerAngles kOrientations[] = {
    {0, 0, 0},          {0.3f, 0, 0},         {0, 1.2f, 0},
    {0, 0, -2.5f},      {0.5f, 2.0f, -1.0f},  {-1.2f, -3.0f, 3.0f},
    {1.5f, 0.7f, 0.2f}, {-1.5f, 3.1f, -3.1f}, {0.01f, -0.01f, 1.0f},
};

TEST(MathXForm, ElementaryRotationsMapTheAxes)
{
    CXForm rotY;
    rotY.setupRotY(kHalfPi);
    CXForm rotX;
    rotX.setupRotX(kHalfPi);
    struct Case {
        CXForm x;
        CVector p;
        CVector expected;
    };
    // A quarter turn follows the right-hand rule about its axis: about Y it carries +Z to +X,
    // about X it carries +Y to +Z, and about Z it carries +X to +Y.
    const Case cases[] = {
        {rotY, CVector(0, 0, 1), CVector(1, 0, 0)},
        {rotX, CVector(0, 1, 0), CVector(0, 0, 1)},
        {xformRotZ(kHalfPi), CVector(1, 0, 0), CVector(0, 1, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(vectorNear(c.p * c.x, c.expected, kEps));
    }
}

TEST(MathXForm, EulerSetUpHasTheBodyAxesAsRows)
{
    for (const CEulerAngles& e : kOrientations) {
        CXForm x;
        x.setupLocalToParent(CVector(1, 2, 3), e);
        // Row 2 is the facing direction; the rows are the columns of the direction matrix.
        EXPECT_TRUE(vectorNear(x.getZAxis_L2P(), orient2Delta(e), kEps));
        CMatrix m;
        m.genMatrix(e);
        for (int r = 0; r < 3; ++r) {
            // The same body axis is a row in one type and a column in the other.
            EXPECT_TRUE(vectorNear(x.getRow(r), m.getColumn(r), kEps));
        }
        EXPECT_EQ(x.getTranslation(), CVector(1, 2, 3));
        // Positive bank turns the body X axis toward +Y.
        if (e.pitch == 0 && e.heading == 0 && e.bank != 0) {
            // With bank alone this element is the sine of the bank. A sine has the sign of its
            // angle between -pi and pi, so the check holds for -2.5 as well.
            EXPECT_EQ(x.m[0][1] > 0, e.bank > 0);
        }
    }
}

TEST(MathXForm, ParentToLocalUndoesLocalToParent)
{
    const CVector position(4, -5, 6);
    for (const CEulerAngles& e : kOrientations) {
        CXForm toParent;
        toParent.setupLocalToParent(position, e);
        CXForm toLocal;
        toLocal.setupParentToLocal(position, e);
        // The left transform acts first, so this goes out to the parent and back again. The two
        // must cancel, translation included.
        EXPECT_TRUE(xformNear(toParent * toLocal, kXFormIdentity, 1e-5f));
        EXPECT_TRUE(vectorNear(position * toLocal, CVector(0, 0, 0), 1e-5f));
    }
    const CVector direction = orient2Delta(CEulerAngles(0.4f, -2.0f, 0));
    CXForm toParent;
    // This form takes a facing vector in place of angles, and both directions of the conversion
    // must agree on the axes they build from it.
    toParent.setupLocalToParent(position, direction);
    CXForm toLocal;
    toLocal.setupParentToLocal(position, direction);
    EXPECT_TRUE(xformNear(toParent * toLocal, kXFormIdentity, 1e-5f));
}

TEST(MathXForm, LookDirectionSetUp)
{
    struct Case {
        CVector d;
        CVector r0, r1, r2;
    };
    // Facing straight up or down leaves the heading open; the body X axis is then fixed at +X and
    // the Y axis follows from it. The last case has a heading of its own and uses that.
    const Case cases[] = {
        {CVector(0, 1, 0), CVector(1, 0, 0), CVector(0, 0, -1), CVector(0, 1, 0)},
        {CVector(0, -1, 0), CVector(1, 0, 0), CVector(0, 0, 1), CVector(0, -1, 0)},
        {CVector(1, 0, 0), CVector(0, 0, -1), CVector(0, 1, 0), CVector(1, 0, 0)},
    };
    for (const Case& c : cases) {
        CXForm x;
        x.setupLocalToParent(CVector(0, 0, 0), c.d);
        EXPECT_TRUE(rowsNear(x, c.r0, c.r1, c.r2, kEps)) << c.d.x << " " << c.d.y << " " << c.d.z;
    }
    // A general direction gives the same rows as the Euler set-up with bank 0.
    const CEulerAngles e(-0.6f, 2.2f, 0);
    CXForm byAngles;
    byAngles.setupLocalToParent(CVector(0, 0, 0), e);
    CXForm byDirection;
    byDirection.setupLocalToParent(CVector(0, 0, 0), orient2Delta(e));
    EXPECT_TRUE(xformNear(byAngles, byDirection, 1e-5f));
}

TEST(MathXForm, ExtractAnglesRoundTripsAndGimbalLock)
{
    for (const CEulerAngles& e : kOrientations) {
        // The scale of 3 checks that the lengths of the rows do not leak into the angles.
        for (float scale : {1.0f, 3.0f}) {
            CXForm x;
            x.setupLocalToParent(CVector(0, 0, 0), e);
            for (int r = 0; r < 3; ++r) {
                x.setRow(r, x.getRow(r) * scale);
            }
            // At a pitch of 1.5 the sine is almost flat, and an error in it grows about 14 times
            // (1 / cos 1.5) when it is turned back into an angle. The tolerance leaves room for
            // that.
            EXPECT_TRUE(anglesNear(x.extractPBH_L2P(), e, 2e-3f)) << scale;
        }
    }
    // At pitch +-90 degrees heading and bank turn about the same axis: bank comes back 0.
    struct Case {
        CEulerAngles in;
        CEulerAngles out;
    };
    // Looking down, the bank works against the heading: 1.0 - 0.25 = 0.75. Looking up, the two
    // add: 1.0 + 0.25 = 1.25. The combined turn is reported as heading.
    const Case cases[] = {
        {CEulerAngles(kHalfPi, 1.0f, 0.25f), CEulerAngles(kHalfPi, 0.75f, 0)},
        {CEulerAngles(-kHalfPi, 1.0f, 0.25f), CEulerAngles(-kHalfPi, 1.25f, 0)},
        {CEulerAngles(kHalfPi, -0.5f, 0.5f), CEulerAngles(kHalfPi, -1.0f, 0)},
    };
    for (const Case& c : cases) {
        CXForm x;
        x.setupLocalToParent(CVector(0, 0, 0), c.in);
        EXPECT_TRUE(anglesNear(x.extractPBH_L2P(), c.out, 1e-4f));
    }
}

TEST(MathXForm, InverseComposeAndScale)
{
    CXForm moved = kXFormIdentity;
    moved.setTranslation(CVector(1, 2, 3));
    EXPECT_TRUE(vectorNear(inverse(moved).getTranslation(), CVector(-1, -2, -3), 0));

    // Scale and shear invert too.
    CXForm x;
    x.setupLocalToParent(CVector(3, -1, 7), CEulerAngles(0.3f, 1.1f, -0.4f));
    x.setRow(0, x.getRow(0) * 2.0f);
    // Adding part of row 2 to row 1 tilts the two axes toward each other, so the inverse cannot be
    // had by transposing and rescaling the rows.
    x.setRow(1, x.getRow(1) + x.getRow(2) * 0.5f);
    EXPECT_TRUE(xformNear(x * inverse(x), kXFormIdentity, 1e-5f));
    // Both orders are checked, since matrix products depend on order.
    EXPECT_TRUE(xformNear(inverse(x) * x, kXFormIdentity, 1e-5f));

    // The adjugate is divided by the determinant: for a scale of 0.3 that gives 3.33333325, where
    // multiplying by the determinant's reciprocal would round to 3.33333302.
    CXForm small;
    small.setupScale(0.3f);
    EXPECT_EQ(inverse(small).m[0][0], 3.33333325f);

    // Composition applies the left transform first.
    CXForm y;
    y.setupLocalToParent(CVector(-2, 0, 1), CEulerAngles(-0.7f, 0.2f, 2.0f));
    const CVector p(0.5f, -1.5f, 2.5f);
    EXPECT_TRUE(vectorNear(p * (x * y), (p * x) * y, 1e-5f));
}

using MathXFormDeathTest = testing::Test;

TEST(MathXFormDeathTest, InverseOfSingularTransformStops)
{
    CXForm flat;
    flat.setupScale(0);
    // EXPECT_EXIT runs the statement in a child process, so ending the program there does not end
    // the test run. Both the exit code and the start of the message have to match.
    EXPECT_EXIT(inverse(flat), testing::ExitedWithCode(sdk::os::kFatalExitCode), "inverse\\(\\) - Singular matrix \\(xform:");
}

TEST(MathXForm, NoScaleKeepsTheFacingDirection)
{
    CXForm x;
    x.setupLocalToParent(CVector(1, 1, 1), CEulerAngles(0.2f, 0.9f, 0.3f));
    const CVector facing = x.getZAxis_L2P();
    // Row 0 becomes longer and leans toward row 1, and the other rows get different lengths. Row 2
    // is scaled but not tilted, so its direction is the one that can be kept.
    x.setRow(0, x.getRow(0) * 4.0f + x.getRow(1));
    x.setRow(1, x.getRow(1) * 0.5f);
    x.setRow(2, x.getRow(2) * 3.0f);
    x.noScale();
    EXPECT_TRUE(vectorNear(x.getZAxis_L2P(), facing, 1e-6f));
    CMatrix m;
    for (int r = 0; r < 3; ++r) {
        // The rotation checks belong to CMatrix, which wants the axes as columns.
        m.setColumn(r, x.getRow(r));
    }
    EXPECT_FALSE(m.isBadRotMatrix());
    EXPECT_FALSE(m.isMirrored());
    EXPECT_EQ(x.getTranslation(), CVector(1, 1, 1));
}

TEST(MathXForm, EqualityIgnoresTheFourthColumn)
{
    CXForm a = kXFormIdentity;
    CXForm b = kXFormIdentity;
    b.m[1][3] = 42.0f;
    EXPECT_TRUE(a == b);
    // Unlike the element above, this is the z of the translation, so it has to count.
    b.m[3][2] = 1.0f;
    EXPECT_FALSE(a == b);
}

TEST(MathQuat, EulerQuaternionAndTransformAgree)
{
    for (const CEulerAngles& e : kOrientations) {
        const CQuat q = euler2quat_L2P(e);
        CXForm byAngles;
        byAngles.setupLocalToParent(CVector(0, 0, 0), e);
        EXPECT_TRUE(xformNear(quat2xform(q), byAngles, 1e-5f));
        EXPECT_TRUE(sameRotation(xform2quat(byAngles), q, 1e-5f));
        CMatrix m;
        m.genMatrix(e);
        EXPECT_TRUE(sameRotation(m.toQuatL2P(), q, 1e-5f));
        // Leaves out the two samples with a pitch of +-1.5: so close to vertical, rounding moves
        // the extracted angles too much for a tolerance of 1e-4.
        if (fabsf(e.pitch) < 1.5f) {
            EXPECT_TRUE(anglesNear(quat2euler_L2P(q), e, 1e-4f));
        }
    }
}

TEST(MathQuat, HalfTurnsTakeTheirOwnBranch)
{
    CXForm aboutX;
    aboutX.setupRotX(kPi);
    CXForm aboutY;
    aboutY.setupRotY(kPi);
    struct Case {
        CXForm x;
        CQuat expected;
    };
    // For a half turn the diagonal sums to -1, which makes w zero, so the other components cannot
    // be found by dividing by w. Each half turn here makes a different one of x, y and z the
    // largest.
    const Case cases[] = {
        {kXFormIdentity, CQuat(1, 0, 0, 0)},
        {aboutX, CQuat(0, 1, 0, 0)},
        {aboutY, CQuat(0, 0, 1, 0)},
        {xformRotZ(kPi), CQuat(0, 0, 0, 1)},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(sameRotation(xform2quat(c.x), c.expected, 1e-6f));
        CMatrix m;
        for (int r = 0; r < 3; ++r) {
            m.setColumn(r, c.x.getRow(r));
        }
        EXPECT_TRUE(sameRotation(m.toQuatL2P(), c.expected, 1e-6f));
    }
}

TEST(MathQuat, ProductIsFirstThenSecond)
{
    const CQuat a = euler2quat_L2P(CEulerAngles(0.3f, -1.0f, 0.5f));
    const CQuat b = euler2quat_L2P(CEulerAngles(-0.8f, 2.0f, 0.1f));
    // Multiplying quaternions and multiplying the transforms made from them must use the same
    // order, with the left factor acting first.
    EXPECT_TRUE(xformNear(quat2xform(a * b), quat2xform(a) * quat2xform(b), 1e-5f));
    CQuat c = a;
    c *= b;
    // The tolerance of 0 demands the same result from the compound form, not just a close one.
    EXPECT_TRUE(quatNear(c, a * b, 0));
    // Heading about Y, then pitch about X, then bank about Z, on column vectors.
    const CQuat heading = quatRotAxis(1.1f, kUnitVectorY);
    const CQuat pitch = quatRotAxis(0.4f, kUnitVectorX);
    const CQuat bank = quatRotAxis(-0.6f, kUnitVectorZ);
    // The left factor acts first, so a body vector is banked, then pitched, then given its
    // heading. Reversing the factors would turn it about the wrong axes.
    EXPECT_TRUE(quatNear(bank * pitch * heading, euler2quat_L2P(CEulerAngles(0.4f, 1.1f, -0.6f)), 1e-6f));
}

TEST(MathQuat, SlerpEndsShortWayAndMidpoint)
{
    const CQuat a = euler2quat_L2P(CEulerAngles(0.2f, 0.4f, 0.6f));
    const CQuat b = euler2quat_L2P(CEulerAngles(-0.5f, 1.4f, 0.0f));
    EXPECT_TRUE(quatNear(slerp(a, b, 0), a, 0));
    // A blend factor below 0 is held at the start and does not extrapolate.
    EXPECT_TRUE(quatNear(slerp(a, b, -1), a, 0));
    EXPECT_TRUE(quatNear(slerp(a, b, 1), b, 0));
    // a and -a are the same rotation, so there is nothing to blend and the result stays at a.
    EXPECT_TRUE(quatNear(slerp(a, -a, 0.5f), a, 1e-6f));

    // Half of a quarter turn is an eighth, 45 degrees about the same axis.
    const CQuat eighth = slerp(quatIdentity, quatRotAxis(kHalfPi, kUnitVectorY), 0.5f);
    EXPECT_TRUE(quatNear(eighth, quatRotAxis(kPi / 4, kUnitVectorY), 1e-6f));
    // The long way round is never taken: -b is the same rotation as b.
    EXPECT_TRUE(quatNear(slerp(a, -b, 0.3f), slerp(a, b, 0.3f), 1e-6f));
    // Almost equal quaternions blend linearly.
    const CQuat close = quatRotAxis(1e-4f, kUnitVectorZ);
    // For so small an angle the sine that slerp divides by is nearly zero, so the expected value
    // is the plain average.
    EXPECT_TRUE(quatNear(slerp(quatIdentity, close, 0.5f), (quatIdentity + close) * 0.5f, 1e-7f));
}

TEST(MathQuat, ShortestArcIncludingOppositeVectors)
{
    struct Case {
        CVector from;
        CVector to;
        CQuat expected;
    };
    // Opposite vectors leave the axis open: any axis at right angles to them gives a half turn.
    // These cases fix the choice, +Z for X and -Z for Y. quatNear is used, so the sign is fixed
    // too.
    const Case cases[] = {
        {CVector(1, 0, 0), CVector(-1, 0, 0), CQuat(0, 0, 0, 1)},
        {CVector(0, 1, 0), CVector(0, -1, 0), CQuat(0, 0, 0, -1)},
        {CVector(1, 0, 0), CVector(0, 1, 0), quatRotAxis(kHalfPi, kUnitVectorZ)},
        {CVector(0, 0, 1), CVector(0, 0, 1), CQuat(1, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(quatNear(quatRotVectorIntoVector(c.from, c.to), c.expected, 1e-6f));
    }
    // Every result, near-opposite ones included, carries from onto to.
    CVector nearlyOpposite(-1, 0.0005f, 0.0003f);
    // The results are compared with a rotated unit vector, so the target must have unit length as
    // well.
    nearlyOpposite.normalize();
    CVector general(0.3f, -0.5f, 0.8f);
    general.normalize();
    const CVector tos[] = {nearlyOpposite, general, CVector(-1, 0, 0)};
    for (const CVector& to : tos) {
        const CQuat q = quatRotVectorIntoVector(kUnitVectorX, to);
        EXPECT_NEAR(q.dotProduct(q), 1.0f, 1e-5f);
        EXPECT_TRUE(vectorNear(quat2xform(q).rotate(kUnitVectorX), to, 1e-4f));
    }
}

TEST(MathQuat, AngleAxisPowerAndIntermediatePoint)
{
    // The starting values of 5 show that both outputs are really written. The identity has no
    // axis, and zero is expected for the angle and the axis alike.
    float angle = 5.0f;
    CVector axis(5, 5, 5);
    CQuat(1, 0, 0, 0).extractAngleAndAxis(&angle, &axis);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(axis, CVector(0, 0, 0));
    // -1 in w is the identity again. Twice its arc cosine would be a full turn of 2 pi, but the
    // angle has to come back as 0. Either output pointer may be null when it is not wanted.
    CQuat(-1, 0, 0, 0).extractAngleAndAxis(&angle, nullptr);
    EXPECT_NEAR(angle, 0.0f, 1e-5f);
    quatRotAxis(1.2f, kUnitVectorX).extractAngleAndAxis(nullptr, &axis);
    EXPECT_TRUE(vectorNear(axis, kUnitVectorX, 1e-6f));

    struct Case {
        CQuat q;
        float exponent;
        CQuat expected;
    };
    const Case cases[] = {
        {quatRotAxis(kHalfPi, kUnitVectorY), 2.0f, quatRotAxis(kPi, kUnitVectorY)},
        {quatRotAxis(1.0f, kUnitVectorZ), 0.5f, quatRotAxis(0.5f, kUnitVectorZ)},
        // 300 degrees is -60 the short way: half of it is -30.
        {quatRotAxis(300.0f * kPi / 180.0f, kUnitVectorY), 0.5f, quatRotAxis(-kPi / 6, kUnitVectorY)},
    };
    for (const Case& c : cases) {
        // A power may come back with either sign, so just the rotation is compared.
        EXPECT_TRUE(sameRotation(quatPow(c.q, c.exponent), c.expected, 1e-5f));
    }

    const CQuat q = euler2quat_L2P(CEulerAngles(0.3f, -0.2f, 1.0f));
    // With three equal keys there is no motion to smooth, and the control point is the key itself.
    EXPECT_TRUE(quatNear(squad_computeIntermediatePoint(q, q, q), q, 1e-5f));
    const CQuat q0 = euler2quat_L2P(CEulerAngles(0, 0, 0));
    const CQuat q2 = euler2quat_L2P(CEulerAngles(0, 1.0f, 0));
    // Keys evenly spaced about one axis need no correction.
    const CQuat q1 = euler2quat_L2P(CEulerAngles(0, 0.5f, 0));
    EXPECT_TRUE(quatNear(squad_computeIntermediatePoint(q0, q1, q2), q1, 1e-5f));
    const CQuat s0 = q0;
    const CQuat s1 = q1;
    EXPECT_TRUE(quatNear(squad(q0, q1, s0, s1, 0), q0, 1e-6f));
    EXPECT_TRUE(quatNear(squad(q0, q1, s0, s1, 1), q1, 1e-6f));
}

TEST(MathXForm, TweenBlendsRotationScaleAndTranslation)
{
    CXForm a;
    a.setupLocalToParent(CVector(0, 0, 0), CEulerAngles(0, 0.4f, 0));
    CXForm b = a;
    for (int r = 0; r < 3; ++r) {
        b.setRow(r, b.getRow(r) * 3.0f);
    }
    b.setTranslation(CVector(2, 4, 6));
    // The scales 1 and 3 blend to 2 at the midpoint while the shared rotation stays as it is, so
    // each row is twice that of a.
    const CXForm mid = xformTween(a, b, 0.5f);
    for (int r = 0; r < 3; ++r) {
        EXPECT_TRUE(vectorNear(mid.getRow(r), a.getRow(r) * 2.0f, 1e-5f));
    }
    EXPECT_TRUE(vectorNear(mid.getTranslation(), CVector(1, 2, 3), 1e-6f));
    EXPECT_TRUE(xformTween(a, b, 0) == a);
    // A factor above 1 is held at the end: the result equals b exactly and does not run past it.
    EXPECT_TRUE(xformTween(a, b, 1.5f) == b);

    CXForm c;
    c.setupLocalToParent(CVector(0, 0, 0), CEulerAngles(0, 1.4f, 0));
    CXForm expected;
    // A quarter of the way from heading 0.4 to 1.4 is 0.4 + 0.25 * 1.0 = 0.65.
    expected.setupLocalToParent(CVector(0, 0, 0), CEulerAngles(0, 0.65f, 0));
    EXPECT_TRUE(xformNear(xformTween(a, c, 0.25f), expected, 1e-5f));
}

TEST(MathMatrix, GenMatrixAndAngleExtraction)
{
    CMatrix m;
    m.genMatrix(CEulerAngles(0, kHalfPi, 0));
    // A heading of 90 degrees turns the facing axis from +Z to +X, which brings the body X axis
    // round to -Z.
    EXPECT_TRUE(vectorNear(m.getBodyZAxisInInertialSpace(), CVector(1, 0, 0), kEps));
    EXPECT_TRUE(vectorNear(m.getBodyXAxisInInertialSpace(), CVector(0, 0, -1), kEps));
    for (const CEulerAngles& e : kOrientations) {
        m.genMatrix(e);
        EXPECT_TRUE(anglesNear(m.extractPBH(), e, 2e-3f));
        EXPECT_FALSE(m.isBadRotMatrix());
        EXPECT_FALSE(m.isMirrored());
        // A body direction maps to the parent as M * v.
        CXForm x;
        x.setupLocalToParent(CVector(0, 0, 0), e);
        const CVector v(0.3f, -2.0f, 1.0f);
        EXPECT_TRUE(vectorNear(m.transform(v), x.rotate(v), 1e-5f));
    }
    m.genMatrix(CEulerAngles(-kHalfPi, 1.0f, 0.25f));
    // As with transforms, heading and bank merge when the pitch is vertical: they add up looking
    // up and subtract looking down.
    EXPECT_TRUE(anglesNear(m.extractPBH(), CEulerAngles(-kHalfPi, 1.25f, 0), 1e-4f));
    m.genMatrix(CEulerAngles(kHalfPi, 1.0f, 0.25f));
    EXPECT_TRUE(anglesNear(m.extractPBH(), CEulerAngles(kHalfPi, 0.75f, 0), 1e-4f));
}

TEST(MathMatrix, QuaternionsAndSanityTests)
{
    CMatrix m = kMatrixIdentity;
    EXPECT_TRUE(quatNear(m.toQuatL2P(), CQuat(1, 0, 0, 0), 0));
    // A quaternion of length 2 must still give the exact identity, so its length has to be divided
    // out.
    m.fromQuatL2P(CQuat(2, 0, 0, 0));
    EXPECT_TRUE(m == kMatrixIdentity);
    const CQuat q = euler2quat_L2P(CEulerAngles(0.7f, -2.4f, 1.9f));
    m.fromQuatL2P(q);
    EXPECT_TRUE(sameRotation(m.toQuatL2P(), q, 1e-6f));

    CMatrix mirrored = kMatrixIdentity;
    // Turning one axis round makes the three left-handed, which no rotation can do.
    mirrored.setBodyXAxisInInertialSpace(CVector(-1, 0, 0));
    EXPECT_TRUE(mirrored.isMirrored());

    struct Case {
        float scale;
        bool bad;
    };
    // A scale of 1.004 still passes as a rotation, while an error of 0.01 in either direction does
    // not.
    const Case cases[] = {{1.0f, false}, {1.004f, false}, {1.01f, true}, {0.99f, true}};
    for (const Case& c : cases) {
        CMatrix s = kMatrixIdentity;
        for (int r = 0; r < 3; ++r) {
            s.m[r][r] = c.scale;
        }
        EXPECT_EQ(s.isBadRotMatrix(), c.bad) << c.scale;
    }
    CMatrix sheared = kMatrixIdentity;
    // The two columns are about 1.00125 long, within the scale error accepted above, but their dot
    // product is 0.1 and not 0. It is the lost right angle that must be noticed.
    sheared.m[0][1] = 0.05f;
    sheared.m[1][0] = 0.05f;
    EXPECT_TRUE(sheared.isBadRotMatrix());

    CMatrix turned;
    turned.genMatrix(CEulerAngles(0, 10.0f * kPi / 180.0f, 0));
    EXPECT_TRUE(kMatrixIdentity.isEqualToWithinTolerance(kMatrixIdentity, 0));
    // The matching axes are judged by the cosine between them: 1 - cos(10 degrees) = 0.0152, which
    // is over 0.01 and under 0.02. Single elements differ by as much as 0.1736, so comparing those
    // would fail at both tolerances.
    EXPECT_FALSE(kMatrixIdentity.isEqualToWithinTolerance(turned, 0.01f));
    EXPECT_TRUE(kMatrixIdentity.isEqualToWithinTolerance(turned, 0.02f));
}

TEST(MathMatrix, LookDirectionAndProduct)
{
    struct Case {
        CVector d;
        CVector c0, c1;
    };
    // The second direction is 0.005 off vertical and is treated as straight up, with body X at +X.
    // Taking its heading of 90 degrees literally would have put body X at -Z.
    const Case cases[] = {
        {CVector(0, -1, 0), CVector(1, 0, 0), CVector(0, 0, 1)},
        {CVector(0.005f, 0.99998f, 0), CVector(1, 0, 0), CVector(0, 0, -0.99998f)},
        {CVector(0, 0, 1), CVector(1, 0, 0), CVector(0, 1, 0)},
        {CVector(-1, 0, 0), CVector(0, 0, 1), CVector(0, 1, 0)},
    };
    for (const Case& c : cases) {
        CMatrix m;
        m.setupToLookInDirection(c.d);
        EXPECT_TRUE(vectorNear(m.getBodyXAxisInInertialSpace(), c.c0, 1e-4f));
        EXPECT_TRUE(vectorNear(m.getBodyYAxisInInertialSpace(), c.c1, 1e-4f));
        // Exact equality: the direction goes in as the third column just as given, so the caller
        // has to pass a unit vector to get a proper rotation.
        EXPECT_EQ(m.getBodyZAxisInInertialSpace(), c.d);
    }

    CMatrix a;
    a.genMatrix(CEulerAngles(0.3f, 0.2f, 0.1f));
    CMatrix b;
    b.genMatrix(CEulerAngles(-0.6f, 1.2f, 0.9f));
    CMatrix product;
    matrixConcatonate(&product, a, b);
    const CVector v(1, -2, 0.5f);
    // Here the right factor acts first, the reverse of the transform product, because the vector
    // stands on the right.
    EXPECT_TRUE(vectorNear(product.transform(v), a.transform(b.transform(v)), 1e-5f));
    // The output may be one of the inputs.
    CMatrix inPlace = a;
    // Elements written early are still needed as input for later ones, so the product must not be
    // built directly over its own operand.
    matrixConcatonate(&inPlace, inPlace, b);
    EXPECT_TRUE(inPlace == product);
}

}  // namespace

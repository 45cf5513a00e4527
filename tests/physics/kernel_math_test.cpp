// Masses of the standard solids and their transformations, Cholesky inversion, and the rotation and
// quaternion helpers with their fallbacks at degenerate input.
#include "physics/kernel_math.h"
#include "physics/mass.h"

#include "physics_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// The tensor is three rows of four floats, so element (row, column) is at 4 * row + column and the
// mirrored pairs are 1/4, 2/8 and 6/9. The comparison is exact: the operations must keep both
// halves bit for bit equal.
void expectSymmetric(const Mass& m)
{
    EXPECT_EQ(m.inertia[1], m.inertia[4]);
    EXPECT_EQ(m.inertia[2], m.inertia[8]);
    EXPECT_EQ(m.inertia[6], m.inertia[9]);
}

// Checks the moments at 0, 5 and 10 with a tolerance of 1e-4, which grows with moments above 1.
// The other elements, including the unused fourth column, must be exactly zero.
void expectDiagonal(const Mass& m, float i11, float i22, float i33)
{
    EXPECT_NEAR(m.inertia[0], i11, 1e-4f * fmaxf(1.0f, fabsf(i11)));
    EXPECT_NEAR(m.inertia[5], i22, 1e-4f * fmaxf(1.0f, fabsf(i22)));
    EXPECT_NEAR(m.inertia[10], i33, 1e-4f * fmaxf(1.0f, fabsf(i33)));
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 11}) {
        EXPECT_EQ(m.inertia[i], 0.0f) << "element " << i;
    }
}

// The expected moments come from the textbook formulas for each solid, about its own centre.
TEST(MassSolids, StandardShapesPutTheirMomentsOnTheRightAxes)
{
    Mass m;
    // A unit sphere of density 1 has the mass 4/3 * pi, about 4.18879, and the moment 0.4 * m * r
    // * r, about 1.675516, about every axis.
    MassSetSphere(&m, 1.0f, 1.0f);
    EXPECT_NEAR(m.mass, 4.18879f, 1e-5f);
    expectDiagonal(m, 1.675516f, 1.675516f, 1.675516f);
    EXPECT_TRUE(near3(m.centre, 0, 0, 0, 0));

    // Radius 0.5, cylindrical length 2, density 3.
    const float pi = 3.14159265f;
    const float r = 0.5f;
    const float l = 2.0f;
    // The capsule is a cylinder of mass m1, about 4.712, and two half spheres with the joint mass
    // m2, about 1.571. Its total mass is therefore about 6.283.
    const float m1 = pi * r * r * l * 3.0f;
    const float m2 = 4.0f / 3.0f * pi * r * r * r * 3.0f;
    // The half spheres sit away from the middle, which adds the terms with l: their factor is 0.1
    // + 0.375 + 1 = 1.475. The cylinder's factor is 0.0625 + 0.3333, and the sum is about 4.18.
    const float capsuleAcross = m1 * (r * r / 4 + l * l / 12) + m2 * (0.4f * r * r + 0.375f * r * l + l * l / 4);
    const float capsuleAlong = (0.5f * m1 + 0.4f * m2) * r * r;
    const float cylinderAcross = m1 * (r * r / 4 + l * l / 12);
    const float cylinderAlong = m1 * r * r / 2;
    for (int direction = 1; direction <= 3; ++direction) {
        SCOPED_TRACE(direction);
        float capsule[3] = {capsuleAcross, capsuleAcross, capsuleAcross};
        // Directions count from 1 for x, so the moment along the axis belongs at direction - 1,
        // and the two other places keep the value across it.
        capsule[direction - 1] = capsuleAlong;
        MassSetCapsule(&m, 3.0f, direction, r, l);
        EXPECT_NEAR(m.mass, m1 + m2, 1e-5f);
        expectDiagonal(m, capsule[0], capsule[1], capsule[2]);

        float cylinder[3] = {cylinderAcross, cylinderAcross, cylinderAcross};
        cylinder[direction - 1] = cylinderAlong;
        MassSetCylinder(&m, 3.0f, direction, r, l);
        EXPECT_NEAR(m.mass, m1, 1e-5f);
        expectDiagonal(m, cylinder[0], cylinder[1], cylinder[2]);
    }

    // Density 2 times the volume 6 gives the mass 12. Each moment is m / 12 times the sum of the
    // squares of the two other sides: 4 + 9 = 13, 1 + 9 = 10 and 1 + 4 = 5.
    MassSetBox(&m, 2.0f, 1.0f, 2.0f, 3.0f);
    EXPECT_FLOAT_EQ(m.mass, 12.0f);
    expectDiagonal(m, 13.0f, 10.0f, 5.0f);
    // Here the first number is the total mass, not the density. Half of the mass above halves the
    // moments too.
    MassSetBoxTotal(&m, 6.0f, 1.0f, 2.0f, 3.0f);
    EXPECT_FLOAT_EQ(m.mass, 6.0f);
    expectDiagonal(m, 6.5f, 5.0f, 2.5f);
}

TEST(MassOperations, TranslateAddRotateAndAdjust)
{
    // A unit point mass at the origin moved one foot along x gains 1 about y and z.
    Mass m;
    // The arguments are the mass, the centre, the three diagonal moments and then the elements 12,
    // 13 and 23. The moments of 0.5 are there because the tensor must be positive definite.
    MassSetParameters(&m, 1.0f, 0, 0, 0, 0.5f, 0.5f, 0.5f, 0, 0, 0);
    MassTranslate(&m, 1.0f, 0.0f, 0.0f);
    EXPECT_TRUE(near3(m.centre, 1, 0, 0, 0));
    // The move adds m * d * d = 1 to the moments about the two axes across it and leaves the
    // moment about x at 0.5.
    expectDiagonal(m, 0.5f, 1.5f, 1.5f);

    // A zero move changes nothing; any move keeps the tensor exactly symmetric.
    Mass before;
    MassSetParameters(&before, 2.0f, 0.3f, -0.2f, 0.1f, 3, 4, 5, 0.1f, 0.2f, 0.3f);
    m = before;
    MassTranslate(&m, 0, 0, 0);
    EXPECT_EQ(memcmp(&m, &before, sizeof(Mass)), 0);
    // The centre moves by the same amount: (0.3, -0.2, 0.1) becomes (1, -1.5, 3).
    MassTranslate(&m, 0.7f, -1.3f, 2.9f);
    expectSymmetric(m);
    EXPECT_TRUE(near3(m.centre, 1.0f, -1.5f, 3.0f));

    // Adding nothing leaves the record alone; adding a mass takes the weighted centre.
    Mass none;
    MassSetZero(&none);
    m = before;
    MassAdd(&m, &none);
    EXPECT_EQ(memcmp(&m, &before, sizeof(Mass)), 0);
    Mass other;
    MassSetParameters(&other, 6.0f, 1, 1, 1, 1, 1, 1, 0, 0, 0);
    // The centres are weighted by the masses 2 and 6, so x becomes (2 * 0.3 + 6 * 1) / 8 = 0.825.
    // The tensors are added element by element: 3 + 1 = 4, and 0.1 + 0 = 0.1.
    MassAdd(&m, &other);
    EXPECT_FLOAT_EQ(m.mass, 8.0f);
    EXPECT_TRUE(near3(m.centre, (0.6f + 6) / 8, (-0.4f + 6) / 8, (0.2f + 6) / 8));
    EXPECT_FLOAT_EQ(m.inertia[0], 4.0f);
    EXPECT_FLOAT_EQ(m.inertia[1], 0.1f);

    // A quarter turn about z swaps the x and y moments and turns the centre.
    MassSetParameters(&m, 1.0f, 1, 0, 0, 2, 3, 4, 0, 0, 0);
    float R[12];
    // This rotation sends x to y and y to -x, so the centre (1,0,0) ends up at (0,1,0).
    dRFrom2Axes(R, 0, 1, 0, -1, 0, 0);
    MassRotate(&m, R);
    expectSymmetric(m);
    EXPECT_NEAR(m.inertia[0], 3.0f, 1e-6f);
    EXPECT_NEAR(m.inertia[5], 2.0f, 1e-6f);
    EXPECT_NEAR(m.inertia[10], 4.0f, 1e-6f);
    EXPECT_TRUE(near3(m.centre, 0, 1, 0));

    // Going from mass 1 to 3 multiplies the tensor by 3 as well: 3 becomes 9 and 4 becomes 12.
    MassAdjust(&m, 3.0f);
    EXPECT_FLOAT_EQ(m.mass, 3.0f);
    EXPECT_NEAR(m.inertia[0], 9.0f, 1e-5f);
    EXPECT_NEAR(m.inertia[10], 12.0f, 1e-5f);
}

// A death test runs its statement in a child process and matches the message the child leaves on
// stderr. A mass of zero is refused like a negative one, and so is a negative moment.
TEST(CheckMassDeathTest, StopsForBadMassOrInertia)
{
    Mass m;
    EXPECT_DEATH(MassSetParameters(&m, 0.0f, 0, 0, 0, 1, 1, 1, 0, 0, 0), "Fatal error: Mass is negative");
    EXPECT_DEATH(MassSetParameters(&m, 1.0f, 0, 0, 0, -1, 1, 1, 0, 0, 0), "Fatal error: I is not positive definite");
}

// The inertia must also be positive definite after it is moved to the centre of mass. If only that
// fails, MassSetParameters does not stop the program, and the result of checkMass is the sign of
// it.
TEST(CheckMass, ACentreFarOutsideAThinInertiaFailsSilently)
{
    Mass m;
    // Moving the tensor to the centre takes m * d * d = 100 off the y and z moments of 0.01, which
    // makes them negative. In the second case just 0.0001 is taken off 1.
    MassSetParameters(&m, 1.0f, 10, 0, 0, 0.01f, 0.01f, 0.01f, 0, 0, 0);
    EXPECT_EQ(checkMass(&m), 0);
    MassSetParameters(&m, 1.0f, 0.01f, 0, 0, 1, 1, 1, 0, 0, 0);
    EXPECT_EQ(checkMass(&m), 1);
}

TEST(Cholesky, InvertsPositiveDefiniteMatricesAndRefusesOthers)
{
    // A symmetric 3 x 3 matrix stored in rows of four, the fourth element being padding. Indexes
    // therefore step by 4 from row to row.
    const float A[12] = {4, 1, 0.5f, 0, 1, 3, 0.2f, 0, 0.5f, 0.2f, 2, 0};
    float inverse[12];
    ASSERT_EQ(InvertPDMatrix(A, inverse, 3), 1);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k) {
                // Multiplies row i of A by column j of the inverse. The product must be the
                // identity matrix.
                sum += A[4 * i + k] * inverse[4 * k + j];
            }
            EXPECT_NEAR(sum, i == j ? 1.0f : 0.0f, 1e-5f) << i << "," << j;
        }
    }

    // A factor solves the system directly too.
    float factor[12];
    // Factoring overwrites its input, so it works on a copy of A.
    memcpy(factor, A, sizeof(factor));
    ASSERT_EQ(dFactorCholesky(factor, 3), 1);
    float b[3] = {1, 2, 3};
    // The solution replaces the right side in b. It has to equal the inverse times (1,2,3).
    dSolveCholesky(factor, b, 3);
    EXPECT_TRUE(near3(b, inverse[0] + 2 * inverse[1] + 3 * inverse[2], inverse[4] + 2 * inverse[5] + 3 * inverse[6],
                      inverse[8] + 2 * inverse[9] + 3 * inverse[10]));

    // The first two rows are equal, so the second pivot is 1 - 1 * 1 = 0 and the factorisation
    // cannot go on.
    const float singular[12] = {1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0};
    float untouched[12];
    for (int i = 0; i < 12; ++i) {
        // Each element gets a different value, so a partial write would show. On failure the
        // output must be left exactly as it was.
        untouched[i] = 42.0f + static_cast<float>(i);
    }
    EXPECT_EQ(InvertPDMatrix(singular, untouched, 3), 0);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(untouched[i], 42.0f + static_cast<float>(i));
    }
}

// A zero vector has no direction, so a fixed unit result takes its place: the x axis for vectors,
// the identity for quaternions.
TEST(Normalize, FallbacksAndOverflowSafety)
{
    struct Case {
        float in[3];
        float out[3];
    };
    const Case cases[] = {
        {{-3, 3, 0}, {-0.7071068f, 0.7071068f, 0}},
        {{0, 0, 0}, {1, 0, 0}},
        {{0, -2, 0}, {0, -1, 0}},
        {{0, 3, 4}, {0, 0.6f, 0.8f}},
        // Squares of these would underflow or overflow a float.
        {{1e-30f, 2e-30f, 0}, {0.4472136f, 0.8944272f, 0}},
        {{3e30f, 0, -4e30f}, {0.6f, 0, -0.8f}},
    };
    for (const Case& c : cases) {
        // Normalize3 works in place, so each case is copied out of the constant table first.
        float v[3] = {c.in[0], c.in[1], c.in[2]};
        Normalize3(v);
        EXPECT_TRUE(near3(v, c.out[0], c.out[1], c.out[2], 1e-6f)) << c.in[0] << ", " << c.in[1] << ", " << c.in[2];
    }

    float q[4] = {0, 0, 0, 0};
    Normalize4(q);
    EXPECT_EQ(q[0], 1.0f);
    EXPECT_EQ(q[1], 0.0f);
    // The length is sqrt(8), so both elements end at 2 / 2.828 = 0.7071 with their signs kept.
    float r[4] = {2, 0, 0, -2};
    Normalize4(r);
    EXPECT_NEAR(r[0], 0.7071068f, 1e-6f);
    EXPECT_NEAR(r[3], -0.7071068f, 1e-6f);
}

TEST(Rotations, FromTwoAxesLeavesDegenerateInputAlone)
{
    float R[12];
    // The first axis only needs scaling. The second has its part along the first removed, so
    // (1,1,0) becomes (0,1,0), and the third completes the basis. The result is the identity.
    dRFrom2Axes(R, 2, 0, 0, 1, 1, 0);
    const float expected[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 12; ++i) {
        EXPECT_NEAR(R[i], expected[i], 1e-6f) << i;
    }
    EXPECT_EQ(isValidR(R), 1);

    struct Case {
        float a[3];
        float b[3];
    };
    // The pairs are opposite, parallel, with a zero first axis and with a zero second one. None of
    // them defines a plane, so the matrix must keep all twelve of its old values.
    const Case degenerate[] = {{{0, 0, 3}, {0, 0, -5}}, {{2, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {0, 0, 0}}};
    for (const Case& c : degenerate) {
        float kept[12];
        for (int i = 0; i < 12; ++i) {
            kept[i] = 7.0f;
        }
        dRFrom2Axes(kept, c.a[0], c.a[1], c.a[2], c.b[0], c.b[1], c.b[2]);
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(kept[i], 7.0f);
        }
    }

    float spare[12];
    dRSetIdentity(spare);
    // Element 7 is padding in the fourth column. isValidR wants exactly zero there, so even 1e-30
    // makes the matrix invalid.
    spare[7] = 1e-30f;
    EXPECT_EQ(isValidR(spare), 0);
}

TEST(Rotations, MatrixQuaternionRoundTripsInEveryBranch)
{
    // Axes and angles that reach each branch of the conversion: small turns (trace above 0) and half
    // turns about each axis (trace -1, each diagonal element largest in turn).
    struct Case {
        float axis[3];
        float angle;
    };
    // The trace is 1 + 2 * cos(angle): about 2.91 for 0.3, -1 for a half turn, and about 0 for the
    // third of a turn about (1,1,1). The slanted axes add negative traces with different largest
    // elements.
    const Case cases[] = {
        {{0, 0, 1}, 0.3f}, {{1, 0, 0}, 3.1415927f}, {{0, 1, 0}, 3.1415927f}, {{0, 0, 1}, 3.1415927f},
        {{1, 2, 3}, 2.5f}, {{-3, 1, 0.5f}, 2.9f}, {{0.2f, -1, 0.1f}, 3.0f}, {{1, 1, 1}, 2.0943952f},
    };
    for (const Case& c : cases) {
        float axis[3] = {c.axis[0], c.axis[1], c.axis[2]};
        Normalize3(axis);
        const float s = sinf(c.angle / 2);
        const float q[4] = {cosf(c.angle / 2), axis[0] * s, axis[1] * s, axis[2] * s};
        float R[12];
        // Sets the fourth column to zero beforehand, since isValidR accepts nothing else there.
        dRSetIdentity(R);
        dQtoR(q, R);
        EXPECT_EQ(isValidR(R), 1);
        // R turns the axis into itself.
        float turned[3];
        dMULTIPLY0_331(turned, R, axis);
        EXPECT_TRUE(near3(turned, axis[0], axis[1], axis[2]));
        float back[4];
        dRtoQ(R, back);
        // A quaternion and its negative describe the same rotation, so dRtoQ may return either.
        // The sign of the dot product brings both onto the same side before they are compared.
        const float sign = back[0] * q[0] + back[1] * q[1] + back[2] * q[2] + back[3] * q[3] < 0 ? -1.0f : 1.0f;
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(back[i] * sign, q[i], 2e-6f) << "angle " << c.angle << " element " << i;
        }
    }
}

// The two factors are a turn of 60 degrees about x and one of 90 degrees about z, with w stored
// first.
TEST(Rotations, QuaternionProductsAndDerivative)
{
    const float a[4] = {0.8660254f, 0.5f, 0, 0};
    const float b[4] = {0.7071068f, 0, 0, 0.7071068f};
    float product[4];
    dQMultiply0(product, a, b);
    EXPECT_NEAR(product[0], 0.6123724f, 1e-6f);
    EXPECT_NEAR(product[1], 0.3535534f, 1e-6f);
    // The y element is -0.5 * 0.7071 and would be positive with the factors swapped, so its sign
    // pins down the order of multiplication.
    EXPECT_NEAR(product[2], -0.3535534f, 1e-6f);
    EXPECT_NEAR(product[3], 0.6123724f, 1e-6f);

    // Each conjugating form against the plain product of explicit conjugates.
    const float ac[4] = {a[0], -a[1], -a[2], -a[3]};
    const float bc[4] = {b[0], -b[1], -b[2], -b[3]};
    float expected[4];
    float actual[4];
    dQMultiply0(expected, ac, b);
    // dQMultiply1 conjugates the first factor, dQMultiply2 the second and dQMultiply3 both, which
    // for unit quaternions means using the inverse rotation.
    dQMultiply1(actual, a, b);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(actual[i], expected[i]);
    }
    dQMultiply0(expected, a, bc);
    dQMultiply2(actual, a, b);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(actual[i], expected[i]);
    }
    dQMultiply0(expected, ac, bc);
    dQMultiply3(actual, a, b);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(actual[i], expected[i]);
    }

    // Spinning at 2 rad/s about z from the identity: dq = (0, 0, 0, 1).
    const float w[3] = {0, 0, 2};
    const float identity[4] = {1, 0, 0, 0};
    float dq[4];
    // The derivative is half the product of the angular velocity, as a quaternion with w = 0, and
    // the orientation. Half of 2 gives the 1 in the last place.
    dWtoDQ(w, identity, dq);
    EXPECT_EQ(dq[0], 0.0f);
    EXPECT_TRUE(near3(dq + 1, 0, 0, 1));
}

// From a unit normal n the function makes p and q, both of length 1 and at right angles to n.
// Which p it picks is left open, but q has to equal n x p.
TEST(PlaneSpace, GivesARightHandedOrthonormalBasis)
{
    // The table covers the z axis in both directions, x and y, and slanted normals. All have
    // length 1, for example 0.48, 0.6 and 0.64, whose squares add up to 1.
    const float normals[][3] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {0.6f, 0, 0.8f}, {0.48f, 0.6f, 0.64f}};
    for (const auto& n : normals) {
        float p[3];
        float q[3];
        PlaneSpace(n, p, q);
        EXPECT_NEAR(dDOT(p, p), 1.0f, 1e-6f);
        EXPECT_NEAR(dDOT(q, q), 1.0f, 1e-6f);
        EXPECT_NEAR(dDOT(n, p), 0.0f, 1e-6f);
        EXPECT_NEAR(dDOT(n, q), 0.0f, 1e-6f);
        float nxp[3];
        dCROSS(nxp, n, p);
        EXPECT_TRUE(near3(nxp, q[0], q[1], q[2]));
    }
    EXPECT_FLOAT_EQ(RecipSqrt(4.0f), 0.5f);
}

}  // namespace

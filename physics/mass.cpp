/*
 * Builds mass records for solids of uniform density and moves, turns, rescales and sums them, so
 * that a compound body can be assembled part by part. The solid constructors put the centre at the
 * reference point; MassTranslate and MassRotate then place a part, and MassAdd sums parts whose
 * inertias share that point. Because the inertia is held about the reference point and not about
 * the centre of mass, a change of centre must change the tensor with it. checkMass tests a record
 * by factorising it, and readBinary loads one from a stream.
 */
#include "physics/mass.h"

#include "foundation/core/fatal.h"
#include "foundation/math/byte_order.h"
#include "foundation/math/vector.h"
#include "physics/kernel_math.h"

#include <cstring>

namespace {

// The symmetric 3x3 matrix c^ c^ (c^ the cross-product matrix of c), which is c c^T - |c|^2 I.
void crossSquared(const float* c, float* out)
{
    // Needed for its zero spare floats: the loop below overwrites the nine elements only, while
    // checkMass goes on to read all twelve.
    dRSetIdentity(out);
    const float lengthSq = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out[4 * i + j] = c[i] * c[j] - (i == j ? lengthSq : 0.0f);
        }
    }
}

void copyUpperToLower(float* I)
{
    I[4] = I[1];
    I[8] = I[2];
    I[9] = I[6];
}

// Along-axis moment on the named axis, the across moment on the other two.
void setAxialInertia(Mass* m, int direction, float along, float across)
{
    // The diagonal lies at 0, 5 and 10, hence 5 * axis; direction 3 puts the along moment at 10.
    // The other elements are left alone, so the caller must have cleared the record.
    for (int axis = 0; axis < 3; ++axis) {
        m->inertia[5 * axis] = axis == direction - 1 ? along : across;
    }
}

}  // namespace

void MassSetZero(Mass* m)
{
    memset(m, 0, sizeof(Mass));
}

void MassSetParameters(Mass* m, float mass, float cx, float cy, float cz, float I11, float I22, float I33,
                       float I12, float I13, float I23)
{
    MassSetZero(m);
    m->mass = mass;
    m->centre[0] = cx;
    m->centre[1] = cy;
    m->centre[2] = cz;
    m->inertia[0] = I11;
    m->inertia[5] = I22;
    m->inertia[10] = I33;
    m->inertia[1] = I12;
    m->inertia[2] = I13;
    m->inertia[6] = I23;
    copyUpperToLower(m->inertia);
    checkMass(m);
}

void MassSetSphere(Mass* m, float density, float radius)
{
    MassSetZero(m);
    m->mass = (4.0f / 3.0f) * kPi * radius * radius * radius * density;
    const float I = 0.4f * m->mass * radius * radius;
    m->inertia[0] = I;
    m->inertia[5] = I;
    m->inertia[10] = I;
}

void MassSetCapsule(Mass* m, float density, int direction, float radius, float length)
{
    MassSetZero(m);
    const float r2 = radius * radius;
    const float m1 = kPi * r2 * length * density;
    // The two end caps together weigh as much as one whole sphere.
    const float m2 = (4.0f / 3.0f) * kPi * r2 * radius * density;
    m->mass = m1 + m2;
    // Each cap's centre of mass lies 3/8 of the radius beyond the cylinder's end, which gives the
    // term in radius * length. For radius 1 and length 2 the caps' factor is 0.4 + 0.75 + 1 =
    // 2.15.
    const float across =
        m1 * (0.25f * r2 + length * length / 12.0f) + m2 * (0.4f * r2 + 0.375f * radius * length + 0.25f * length * length);
    const float along = (0.5f * m1 + 0.4f * m2) * r2;
    setAxialInertia(m, direction, along, across);
}

void MassSetCylinder(Mass* m, float density, int direction, float radius, float length)
{
    MassSetZero(m);
    const float r2 = radius * radius;
    m->mass = kPi * r2 * length * density;
    const float across = m->mass * (0.25f * r2 + length * length / 12.0f);
    const float along = 0.5f * m->mass * r2;
    setAxialInertia(m, direction, along, across);
}

void MassSetBoxTotal(Mass* m, float totalMass, float lx, float ly, float lz)
{
    MassSetZero(m);
    m->mass = totalMass;
    const float k = totalMass / 12.0f;
    m->inertia[0] = k * (ly * ly + lz * lz);
    m->inertia[5] = k * (lx * lx + lz * lz);
    m->inertia[10] = k * (lx * lx + ly * ly);
}

void MassSetBox(Mass* m, float density, float lx, float ly, float lz)
{
    MassSetBoxTotal(m, lx * ly * lz * density, lx, ly, lz);
}

void MassAdjust(Mass* m, float newMass)
{
    // Taken before the mass is overwritten. Inertia is proportional to mass for a fixed shape, so
    // one ratio serves every element, and the centre stays put.
    const float scale = newMass / m->mass;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            m->inertia[4 * i + j] *= scale;
        }
    }
    m->mass = newMass;
}

void MassTranslate(Mass* m, float x, float y, float z)
{
    float oldSquared[12];
    float newSquared[12];
    crossSquared(m->centre, oldSquared);
    const float moved[3] = {m->centre[0] + x, m->centre[1] + y, m->centre[2] + z};
    crossSquared(moved, newSquared);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Parallel axis theorem in one step: the old offset's share is taken out and the new
            // one's put in. A mass of 2 moved from the origin to (3, 0, 0) has diag(0, -9, -9) as
            // its new square, so the y and z moments each grow by 18.
            m->inertia[4 * i + j] += m->mass * (oldSquared[4 * i + j] - newSquared[4 * i + j]);
        }
    }
    copyUpperToLower(m->inertia);
    m->centre[0] = moved[0];
    m->centre[1] = moved[1];
    m->centre[2] = moved[2];
}

void MassRotate(Mass* m, const float* R)
{
    float rotated[12];
    multiplyRMRt(rotated, R, m->inertia);
    // Only the upper triangle is taken, so the tensor stays exactly symmetric.
    for (int i = 0; i < 3; ++i) {
        for (int j = i; j < 3; ++j) {
            m->inertia[4 * i + j] = rotated[4 * i + j];
        }
    }
    copyUpperToLower(m->inertia);
    // The product needs its own output, as it writes its first component while later rows still
    // read the input's.
    float centre[3];
    dMULTIPLY0_331(centre, R, m->centre);
    m->centre[0] = centre[0];
    m->centre[1] = centre[1];
    m->centre[2] = centre[2];
}

void MassAdd(Mass* a, const Mass* b)
{
    if (b->mass <= 0.0f) {
        return;
    }
    const float total = a->mass + b->mass;
    const float k = 1.0f / total;
    for (int i = 0; i < 3; ++i) {
        // Weighted with a's old mass, so the total is stored only afterwards. Masses 1 at x = 0
        // and 3 at x = 4 give x = 3; a cleared a simply takes b's centre.
        a->centre[i] = (a->centre[i] * a->mass + b->centre[i] * b->mass) * k;
    }
    a->mass = total;
    for (int i = 0; i < 12; ++i) {
        a->inertia[i] += b->inertia[i];
    }
}

int checkMass(const Mass* m)
{
    if (m->mass <= 0.0f) {
        GTFO("Mass is negative");
    }
    // The factorisation works in place, so it gets a copy.
    float factor[12];
    memcpy(factor, m->inertia, sizeof(factor));
    if (!dFactorCholesky(factor, 3)) {
        GTFO("I is not positive definite");
    }
    // The inertia about the centre of mass must be positive definite too.
    float aboutCentre[12];
    crossSquared(m->centre, aboutCentre);
    for (int i = 0; i < 12; ++i) {
        // Adding m c^ c^ takes the offset's share out again: mass 2 at (3, 0, 0) with diag(1, 19,
        // 19) leaves diag(1, 1, 1).
        aboutCentre[i] = m->inertia[i] + m->mass * aboutCentre[i];
    }
    return dFactorCholesky(aboutCentre, 3);
}

void SwapBytes(Mass& mass)
{
    // Resolves to the overload for a single float, as do the calls in the loops.
    SwapBytes(mass.mass);
    for (int i = 0; i < 3; ++i) {
        SwapBytes(mass.centre[i]);
    }
    for (float& word : mass.inertia) {
        SwapBytes(word);
    }
}

bool readBinary(CInStream& in, Mass* mass)
{
    if (in.read(mass, static_cast<int>(sizeof(Mass))) != static_cast<int>(sizeof(Mass))) {
        return false;
    }
    SwapBytes(*mass);
    return true;
}

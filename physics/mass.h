// Mass, centre of mass and inertia of a rigid body, with constructors for the standard solids and
// the transformations that compose them. A body derives its inverse mass and inverse inertia from
// its Mass record.
#pragma once

#include "sdk/types.h"

class CInStream;

struct Mass {
    float mass;
    // Relative to the body's reference point.
    alignas(16) float centre[4];
    // About the reference point, in body axes, 3 rows of 4 floats, kept exactly symmetric.
    alignas(16) float inertia[12];
};
// The file's mass record is this layout, read whole.
static_assert(sizeof(Mass) == 80, "a Mass is its 80-byte file record");

// Every constructor first clears the whole record.
void MassSetZero(Mass* m);
// Fills the symmetric elements and runs checkMass, whose verdict it ignores.
void MassSetParameters(Mass* m, float mass, float cx, float cy, float cz, float I11, float I22, float I33,
                       float I12, float I13, float I23);
void MassSetSphere(Mass* m, float density, float radius);
// direction 1, 2 or 3 names the body axis x, y or z along which the length lies; the length is that
// of the cylindrical part alone.
void MassSetCapsule(Mass* m, float density, int direction, float radius, float length);
void MassSetCylinder(Mass* m, float density, int direction, float radius, float length);
void MassSetBox(Mass* m, float density, float lx, float ly, float lz);
void MassSetBoxTotal(Mass* m, float totalMass, float lx, float ly, float lz);

// Scales the inertia with the mass; the old mass must not be 0.
void MassAdjust(Mass* m, float newMass);
// Moves the mass by (x, y, z) relative to the reference point.
void MassTranslate(Mass* m, float x, float y, float z);
void MassRotate(Mass* m, const float* R);
// Adds b to a; both inertias must be about the same reference point. A b of mass 0 or less adds
// nothing.
void MassAdd(Mass* a, const Mass* b);

// Stops the program for a mass of 0 or less ("Mass is negative") and for an inertia that is not
// positive definite ("I is not positive definite"). Otherwise 1 when the inertia about the centre
// of mass is positive definite, else 0, silently.
int checkMass(const Mass* m);

// The 80-byte file record of a Mass lies as the record does in memory. Converts the mass, the centre
// and the three inertia rows of four words, their pad words too; the 12 bytes after the mass and the
// word after the centre stay as they lie.
void SwapBytes(Mass& mass);
// One read of the whole record, then SwapBytes. False on a short read, which leaves it unconverted.
bool readBinary(CInStream& in, Mass* mass);

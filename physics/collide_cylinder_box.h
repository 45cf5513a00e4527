// A cylinder collided exactly with a box, without the cylinder's prism hull: a separating-axis
// search over the three box axes, the cylinder axis, the direction from the axis to the box and the
// directions between each box edge and the cylinder's nearer cap rim, then one of four contact
// builders chosen by the winning axis: a box face against the cylinder, a cap against the box, the
// side against the box, or one point where a box edge meets a cap rim.
#pragma once

#include "foundation/math/vector.h"
#include "physics/cylinder_geom.h"
#include "sdk/types.h"

class dxGeom;
struct ContactGeom;

// The most contacts one call writes, whatever the caller asks.
constexpr int kCylBoxMaxContacts = 12;

// The state of one call, kept on the stack.
struct SLocalContact_CylBox {
    int stride;
    dxGeom* geomCylinder;
    dxGeom* geomBox;
    SLocalContact_BaseCylinder cylinder;
    // The cap that faces the box and its offset along the normal, set in the cap cases.
    CVector capCentre;
    float capPlaneOffset;
    const float* boxPosition;
    // 3x4 rows; the box axes are its columns.
    const float* boxRotation;
    float boxHalfSides[3];
    // Set where the cylinder's extent along that box axis lies within the box's.
    u8 inside[3];
    // contactGenerateBoxEdge's bits: 1 the edge's start is taken, 2 its end is.
    int edgeFlags;
    // The winning axis, pointing from the cylinder towards the box.
    CVector normal;
    // Set when the winning box or cylinder axis had to be turned round.
    int signFlag;
};

// The cylinder o1 against the box o2: 0 to 12 contacts, stride bytes apart, each with its normal
// from the box towards the cylinder and ground type 0. The flags are not read.
int CollideCylBox(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contact, int stride);

// The contact builders. Each writes at the contact pointer and moves it on by the stride, and
// writes only while fewer than 12 contacts exist (the cap case's corners excepted).
// Box face k against the cylinder: a cap on the face, or the side lying along it. Returns count.
int contactGenerate_CylBox_BoxAxis(SLocalContact_CylBox& state, int k, ContactGeom*& contact, int& count);
// The cap at the state's cap centre against the box's face turned most towards it.
void contactGenerate_CylBox_CylAxis(SLocalContact_CylBox& state, ContactGeom*& contact, int& count);
// The side line nearest the box, clipped into the box: 0 to 2 contacts.
int contactGenerate_CylBox_Radial(SLocalContact_CylBox& state, ContactGeom*& contact);
// One box edge against the cap: the corners and rim crossings of start-end that lie inside it.
// start and end are clipped in place; the state's edge flags say which end is already taken.
void contactGenerateBoxEdge(float* start, float* end, SLocalContact_CylBox& state, ContactGeom*& contact,
                            int& count);

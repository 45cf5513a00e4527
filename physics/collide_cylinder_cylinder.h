// Two cylinders collided exactly, without their prism hulls: a separating-axis search over the two
// axes, the line between the axes, the normals of one cap's rim seen from the other cylinder and the
// common normal of two cap rims, then one of five contact builders chosen by how the winning normal
// lies against the two axes. The nearest point of an ellipse serves it and the cylinder-box collider,
// where a cap circle is seen obliquely from another shape.
#pragma once

#include "foundation/math/vector.h"
#include "physics/cylinder_geom.h"
#include "sdk/types.h"

class dxGeom;
struct ContactGeom;

// An ellipse in the 2D coordinates of a plane across a cylinder axis.
struct SEllipse {
    float centre[2];
    // Unit directions of the two semi-axes.
    float axisA[2];
    float axisB[2];
    float a;
    float b;
};

// Distance from point (2D, relative to the ellipse centre) to the ellipse, negative inside. nearest
// (relative to the centre) and the unit outward normal there are written in the plane's coordinates.
// which 0 starts the Newton search from outside; 1 starts it from the other root, so the two calls
// can find both stationary points of a point inside the ellipse's evolute.
float distPtEll(const float* point, const SEllipse& ellipse, float* nearest, float* normal, int which);

// The state of one cylinder-cylinder call.
struct SLocalContact_CylCyl {
    struct SCylinder : SLocalContact_BaseCylinder {
        // The cap facing the other cylinder.
        CVector capCentre;
        // From this cylinder's position to the other's.
        CVector d;
        float dOwnAxis;
        float dOtherAxis;
        // I - a a^T for the own axis a: onto the plane across it.
        float across[3][3];
        // The other cylinder's facing cap as seen in this one's cross plane, in this one's local x and
        // z coordinates (written by project_Cap into the seen cylinder's record).
        SEllipse ellipse;
    };

    // Fills each cylinder's d, its dot products with both axes and its facing cap centre.
    void calc_properties();
    // The ellipse that cylinder j's facing cap makes in the plane across cylinder k's axis, stored in
    // cylinder j's record.
    void project_Cap(int k, int j);

    int skip;
    dxGeom* geomA;
    dxGeom* geomB;
    SCylinder cyl[2];
    // The winning axis's penetration and the axis itself, pointing from A towards B.
    float depth;
    CVector normal;
    // Working values of the search: the winning axis's code and separation, and the contact point
    // that a winning rim (codes 9 and 10) or axis-line (code 14) candidate records; no contact
    // generator reads the point.
    int code;
    float best;
    CVector contactPoint;
};

// At most 5 contacts whatever the flags ask; normals point from o2 towards o1, ground type 0.
int CollideCylCyl(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contact, int skip);

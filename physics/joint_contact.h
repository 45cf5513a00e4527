// The contact joint: one contact point between two bodies, or a body and the static world, with
// friction and bounce. Contact joints live in contact groups and never enter a world's or a body's
// joint list; the solver builds their rows itself from the contact.
#pragma once

#include "physics/contact.h"
#include "physics/joint.h"

struct dxJointContact : dxJoint {
    // Rows of the last row count query.
    s32 rowCount;
    Contact contact;
};

// The contact's normal as it acts on the joint's first body (negated for a reversed joint) and its
// two friction directions: fdir1 and n x fdir1 when the mode names fdir1, else two chosen from n.
void contactDirections(const dxJointContact* joint, float* n, float* t1, float* t2);

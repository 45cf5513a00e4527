// All contact joints of one geom pair in one step. A group is allocated as one block behind two
// contact links: the first is pushed on the first body's contacts of the step, the second on the
// second body's, so a body's list leads to every group it takes part in.
#pragma once

#include "physics/joint_contact.h"
#include "sdk/types.h"

class dxGeom;
struct dxJointContactGroup;

struct dxContactLink {
    dxContactLink* next;
    dxJointContactGroup* group;
};

struct dxJointContactGroup {
    // The count contact joints that follow the head.
    dxJointContact* joints() { return reinterpret_cast<dxJointContact*>(this + 1); }
    const dxJointContact* joints() const { return reinterpret_cast<const dxJointContact*>(this + 1); }

    dxGeom* g1;
    s32 count;
    dxGeom* g2;
};

static_assert(sizeof(dxJointContactGroup) % alignof(dxJointContact) == 0,
              "contact joints follow the group head without a gap");

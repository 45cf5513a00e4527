// Bulk allocation of joints and contact records. A group hands out records by bumping an offset in
// reusable blocks of two object stacks, never frees a record alone, and switches stacks when it is
// emptied or cleared, so the records of the step just finished stay readable until the switch after
// next.
#pragma once

#include "sdk/types.h"

struct dxJoint;

// The head of one heap block of an object stack; records follow it.
struct dxObjectStackBlock {
    dxObjectStackBlock* next;
    // Bytes in use, counted from the block's start and including this head.
    s32 used;
    s32 size;
};

struct dxObjectStack {
    // Bytes of a block added by allocation.
    static constexpr int kBlockSize = 65536;

    // n bytes, 16-byte aligned, in the current block or the next one (made on first need). A record
    // never spans blocks.
    void* alloc(int n);
    // Gives a stack without blocks a first block of exactly this size.
    void preAlloc(int size);
    // Drops every record: allocation starts again at the first block, whose memory is reused.
    void reset();
    // Walk over records that each start with a dxJoint head: the first one, or null.
    dxJoint* rewind();
    // The record after the current one of the walk, or null.
    dxJoint* nextRecord();
    void freeAllBlocks();

    dxObjectStackBlock* first;
    dxObjectStackBlock* last;
    dxObjectStackBlock* iterBlock;
    s32 iterOffset;
};

struct dxJointGroup {
    // Joints allocated since the group was last emptied or cleared.
    s32 count;
    dxObjectStack* current;
    dxObjectStack* stackA;
    dxObjectStack* stackB;
};

// firstBlockSize 0 makes no block until the first allocation.
dxJointGroup* JointGroupCreate(int firstBlockSize);
// Detaches every joint of the group from its bodies and its world and forgets them.
void JointGroupEmpty(dxJointGroup* group);
// Forgets the group's records without touching them: only for records that are never threaded
// into a world or a body's joint list.
void JointGroupClear(dxJointGroup* group);
void JointGroupDestroy(dxJointGroup* group);

/*
 * Hands out joint records from two stacks of heap blocks and takes them back all at once.
 * Allocation raises the used count of the last block and moves to a following block when a record
 * does not fit; blocks are kept for reuse until the group is destroyed. A walk finds the next
 * record from the current one's vtable size, so it has to round offsets just as allocation does.
 * Emptying unthreads the current stack's joints before switching stacks, while clearing only
 * switches.
 */
#include "physics/joint_group.h"

#include "foundation/containers/array.h"
#include "foundation/core/fatal.h"
#include "foundation/memory/platform_heap.h"
#include "physics/joint.h"

namespace {

// Raises a byte count so that block start + count is a multiple of 16.
s32 alignedUsed(const dxObjectStackBlock* block, s32 used)
{
    // A block's own address need not be a multiple of 16, so the address is rounded and not the
    // count alone. A remainder of 8 adds 8; a remainder of 0 gives 16, which the outer mask turns
    // into 0.
    const uintptr_t address = reinterpret_cast<uintptr_t>(block) + static_cast<uintptr_t>(used);
    return used + static_cast<s32>((16u - (address & 15u)) & 15u);
}

s32 alignedHead(const dxObjectStackBlock* block)
{
    return alignedUsed(block, static_cast<s32>(sizeof(dxObjectStackBlock)));
}

dxObjectStackBlock* newBlock(int size, const char* failure)
{
    dxObjectStackBlock* block = static_cast<dxObjectStackBlock*>(dlmalloc_malloc(static_cast<size_t>(size)));
    if (block == nullptr) {
        GTFO("%s", failure);
    }
    block->next = nullptr;
    block->size = size;
    block->used = alignedHead(block);
    return block;
}

dxObjectStack* newStack()
{
    dxObjectStack* stack = new dxObjectStack;
    if (stack == nullptr) {
        GTFO("JointGroupCreate - Out of memory");
    }
    stack->first = nullptr;
    stack->last = nullptr;
    stack->iterBlock = nullptr;
    stack->iterOffset = 0;
    return stack;
}

// The next switch hands the stack just left back only after one more, so its records outlive this
// switch by one.
void switchStacks(dxJointGroup* group)
{
    group->count = 0;
    group->current = group->current == group->stackA ? group->stackB : group->stackA;
    group->current->reset();
}

}  // namespace

void* dxObjectStack::alloc(int n)
{
    if (first == nullptr) {
        first = newBlock(kBlockSize, "dxObjectStack::alloc - Out of memory");
        last = first;
    } else if (last->used + n > last->size) {
        if (last->next == nullptr) {
            last->next = newBlock(kBlockSize, "dxObjectStack::alloc - Out of memory");
        }
        last = last->next;
        // A block kept from before a reset still has its old count, so it is started afresh on
        // entry. The fit is not tested again here: n must fit an empty block.
        last->used = alignedHead(last);
    }
    void* record = reinterpret_cast<u8*>(last) + last->used;
    last->used = alignedUsed(last, last->used + n);
    return record;
}

void dxObjectStack::preAlloc(int size)
{
    if (first != nullptr) {
        return;
    }
    first = newBlock(size, "dxObjectStack::preAlloc - Out of memory");
    last = first;
}

void dxObjectStack::reset()
{
    last = first;
    if (first != nullptr) {
        first->used = alignedHead(first);
    }
}

namespace {

// Moves a walk cursor past blocks it has used up; blocks after the last one in use hold stale
// counts and are never entered.
dxJoint* settleCursor(dxObjectStack* stack)
{
    while (stack->iterBlock != nullptr && stack->iterOffset >= stack->iterBlock->used) {
        if (stack->iterBlock == stack->last) {
            stack->iterBlock = nullptr;
            break;
        }
        stack->iterBlock = stack->iterBlock->next;
        if (stack->iterBlock != nullptr) {
            stack->iterOffset = alignedHead(stack->iterBlock);
        }
    }
    if (stack->iterBlock == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<dxJoint*>(reinterpret_cast<u8*>(stack->iterBlock) + stack->iterOffset);
}

}  // namespace

dxJoint* dxObjectStack::rewind()
{
    iterBlock = first;
    if (first != nullptr) {
        iterOffset = alignedHead(first);
    }
    return settleCursor(this);
}

dxJoint* dxObjectStack::nextRecord()
{
    if (iterBlock == nullptr) {
        return nullptr;
    }
    const dxJoint* record = reinterpret_cast<const dxJoint*>(reinterpret_cast<u8*>(iterBlock) + iterOffset);
    // Repeats alloc's rounding so that the offsets agree. In a block at an aligned address, a
    // 200-byte record at offset 16 ends at 216, and the next one starts at 224.
    iterOffset = alignedUsed(iterBlock, iterOffset + record->vtable->size);
    return settleCursor(this);
}

void dxObjectStack::freeAllBlocks()
{
    dxObjectStackBlock* block = first;
    while (block != nullptr) {
        dxObjectStackBlock* const next = block->next;
        dlmalloc_free(block);
        block = next;
    }
    first = nullptr;
    last = nullptr;
    iterBlock = nullptr;
}

dxJointGroup* JointGroupCreate(int firstBlockSize)
{
    dxJointGroup* group = new dxJointGroup;
    if (group == nullptr) {
        GTFO("JointGroupCreate - Out of memory");
    }
    group->stackA = newStack();
    group->stackB = newStack();
    group->count = 0;
    group->current = group->stackA;
    if (firstBlockSize != 0) {
        group->stackA->preAlloc(firstBlockSize);
        group->stackB->preAlloc(firstBlockSize);
    }
    return group;
}

void JointGroupEmpty(dxJointGroup* group)
{
    // The list grows with the count: a group may hold any number of joints.
    Array<dxJoint*> joints;
    joints.n(group->count);
    int collected = 0;
    // The test against count keeps the writes within the array sized above.
    for (dxJoint* joint = group->current->rewind(); joint != nullptr && collected < group->count;
         joint = group->current->nextRecord()) {
        joints[collected++] = joint;
    }
    // Goes newest first: new links enter at the head of their lists, so recently attached joints
    // are found after few steps.
    for (int i = collected - 1; i >= 0; --i) {
        dxJoint* const joint = joints[i];
        // A null world marks a record that is in no list and has nothing to leave.
        if (joint->world != nullptr) {
            removeJointReferencesFromAttachedBodies(joint);
            unlinkJointFromWorld(joint);
        }
    }
    switchStacks(group);
}

void JointGroupClear(dxJointGroup* group)
{
    switchStacks(group);
}

void JointGroupDestroy(dxJointGroup* group)
{
    // Without this, bodies and the world would keep pointers into the blocks freed below.
    JointGroupEmpty(group);
    group->stackA->freeAllBlocks();
    delete group->stackA;
    group->stackB->freeAllBlocks();
    delete group->stackB;
    delete group;
}

/*
 * Finds the geoms whose axis-aligned boxes overlap and hands the pairs that pass the filters to
 * sweepCallback. A registered geom gets a slot, and that number is its sweepHandle, the index of
 * its record and its id in the pair table. Three linked lists hold the box end points in sorted
 * order, one per axis; updateObject shifts a moved box's end points along them and edits the pair
 * table as they cross others. collideGeoms then reads the table without comparing boxes. InitSDM
 * and the work heap's init have to precede the first registration, which allocates under the
 * heap's lock.
 */
#include "physics/sweep_objects.h"

#include "foundation/core/fatal.h"
#include "foundation/memory/platform_heap.h"
#include "physics/body.h"
#include "physics/contact.h"
#include "physics/geom.h"
#include "physics/sweep_trees.h"

#include <algorithm>
#include <cstring>
#include <new>

CSweepObjects* gSweepObjects = nullptr;
CSweepHeap sweepHeap;
SPhysicsContext sweepData;
void (*sweepCallback)(void* data, dxGeom* o1, dxGeom* o2) = nullptr;
int geomPairCount = 0;
int sortAxis = 0;

namespace {

// At its peak a pass holds its three geom lists, or a full registration batch: the add list with
// the end-point array of 2 x 2000 + 1 pointers.
const int kSweepHeapBytes = (3 * kMaxSweepObjects + 1) * static_cast<int>(sizeof(void*));
const int kSweepHeapBlocks = 4;
const u16 kFreeRecord = 0xFFFF;

// Markers sort before box end points of the same key and minima before maxima, so that "A's minimum
// lies before B's maximum" holds exactly when A's minimum key is not above B's: touching boxes
// overlap, and every change of overlap is a swap.
int rankOf(const SEndpoint* e)
{
    return e->isMax == kEndpointMarker ? -1 : e->isMax;
}

bool sortsBefore(const SEndpoint* a, const SEndpoint* b, int axis)
{
    if (a->key[axis] != b->key[axis]) {
        return a->key[axis] < b->key[axis];
    }
    return rankOf(a) < rankOf(b);
}

bool isSentinel(const SEndpoint* e)
{
    return e->isMax == kEndpointSentinel;
}

void unlinkEndpoint(SEndpoint* e, int axis, SEndpoint** head)
{
    if (e->prev[axis] != nullptr) {
        e->prev[axis]->next[axis] = e->next[axis];
    } else {
        *head = e->next[axis];
    }
    if (e->next[axis] != nullptr) {
        e->next[axis]->prev[axis] = e->prev[axis];
    }
    e->prev[axis] = nullptr;
    e->next[axis] = nullptr;
}

// The argument at needs a successor, so the last sentinel is not valid here, nor the first one for
// linkBefore.
void linkAfter(SEndpoint* e, SEndpoint* at, int axis)
{
    e->prev[axis] = at;
    e->next[axis] = at->next[axis];
    at->next[axis]->prev[axis] = e;
    at->next[axis] = e;
}

void linkBefore(SEndpoint* e, SEndpoint* at, int axis)
{
    linkAfter(e, at->prev[axis], axis);
}

// Touching boxes overlap.
bool boxesOverlap(const CSweepAABB* a, const CSweepAABB* b)
{
    for (int axis = 0; axis < 3; ++axis) {
        if (a->min.key[axis] > b->max.key[axis] || b->min.key[axis] > a->max.key[axis]) {
            return false;
        }
    }
    return true;
}

// Tests the box from before the move against b as it is now. A pair can be in the table only if
// these two overlapped, so updateObject skips the search for the rest.
bool oldBoxOverlaps(const u32* oldMin, const u32* oldMax, const CSweepAABB* b)
{
    for (int axis = 0; axis < 3; ++axis) {
        if (oldMin[axis] > b->max.key[axis] || b->min.key[axis] > oldMax[axis]) {
            return false;
        }
    }
    return true;
}

void setKeys(CSweepAABB* record, const float* bounds)
{
    for (int axis = 0; axis < 3; ++axis) {
        record->min.key[axis] = encodeFloat(bounds[2 * axis]);
        record->max.key[axis] = encodeFloat(bounds[2 * axis + 1]);
    }
}

// Ascending on the sort axis, in list order at equal keys.
bool cmpEndpoints(const SEndpoint* a, const SEndpoint* b)
{
    return sortsBefore(a, b, sortAxis);
}

bool bitsMeet(const dxGeom* a, const dxGeom* b)
{
    return (a->categoryBits & b->collideBits) != 0 && (b->categoryBits & a->collideBits) != 0;
}

bool hasEnabledBody(const dxGeom* geom)
{
    return geom->body != nullptr && BodyIsEnabled(geom->body);
}

}  // namespace

// Maps a float to an unsigned key with the same order, so keys compare as plain integers. A
// positive number gets its top bit set, a negative one has its bits inverted: 1.0 (0x3F800000)
// gives 0xBF800000, -1.0 (0xBF800000) gives 0x407FFFFF and -2.0 gives 0x3FFFFFFF.
u32 encodeFloat(float f)
{
    u32 bits;
    std::memcpy(&bits, &f, sizeof bits);
    // Negative zero would otherwise become 0x7FFFFFFF, one below the key of zero, and two boxes
    // touching at 0 could look apart.
    if (bits == 0x80000000u) {
        bits = 0;
    }
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// Undoes encodeFloat: 0x407FFFFF has its top bit clear, is inverted to 0xBF800000 and gives -1.0.
// A negative zero comes back as plain zero.
float decodeFloat(u32 key)
{
    const u32 bits = (key & 0x80000000u) != 0 ? key & 0x7FFFFFFFu : ~key;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// --- Pair table ---------------------------------------------------------------------------------

void CPairManager::init()
{
    idCount = 0;
    // Element 0 stands for no element, which lets 0 end the lists. The others form the free list
    // through nextOfLow: 1, 2, 3 and so on, with 0 after the last.
    for (int i = 0; i < kMaxSweepPairElems; ++i) {
        elems[i] = {0, 0, static_cast<u16>(i + 1 < kMaxSweepPairElems ? i + 1 : 0), 0};
    }
    elems[0].nextOfLow = 0;
    freeElem = 1;
    pairCount = 0;
    for (u16& head : heads) {
        head = 0;
    }
}

// The link in the id's list that points at elem: the head, or the right link of its predecessor.
u16* CPairManager::linkTo(int id, u16 elem)
{
    // An id has one list in two parts: first the pairs where it is the higher id, chained by
    // nextOfHigh, then those where it is the lower, chained by nextOfLow. For id 5 with pairs
    // (2,5), (3,5), (5,7) and (5,9), the nextOfHigh of (3,5) leads to (5,7) and the nextOfLow of
    // (5,7) to (5,9). Which link to follow therefore depends on the element being left.
    u16* link = &heads[id];
    while (*link != 0 && *link != elem) {
        SPairElem& e = elems[*link];
        link = e.highId == id ? &e.nextOfHigh : &e.nextOfLow;
    }
    return *link == elem ? link : nullptr;
}

void CPairManager::addPair(int a, int b)
{
    if (a == b) {
        return;
    }
    const int low = a < b ? a : b;
    const int high = a < b ? b : a;
    while (idCount <= high) {
        heads[idCount++] = 0;
    }
    // High's place among the pairs where it is the higher id, ordered by the lower id.
    u16* highLink = &heads[high];
    while (*highLink != 0 && elems[*highLink].highId == high && elems[*highLink].lowId < low) {
        highLink = &elems[*highLink].nextOfHigh;
    }
    if (*highLink != 0 && elems[*highLink].highId == high && elems[*highLink].lowId == low) {
        return;
    }
    // Low's place after the pairs where it is the higher id, ordered by the higher id.
    u16* lowLink = &heads[low];
    while (*lowLink != 0 && elems[*lowLink].highId == low) {
        lowLink = &elems[*lowLink].nextOfHigh;
    }
    while (*lowLink != 0 && elems[*lowLink].highId < high) {
        lowLink = &elems[*lowLink].nextOfLow;
    }
    if (freeElem == 0) {
        // A pile of more overlapping boxes than the table holds (160 chunks tossed on one spot) loses its
        // newest pairs, as a step loses its contacts past the solver's budget: those two pass through
        // each other until their boxes part and meet again.
        return;
    }
    const u16 index = freeElem;
    SPairElem& e = elems[index];
    // nextOfLow still holds the free-list link here; it has to be read before the element joins
    // low's list.
    freeElem = e.nextOfLow;
    ++pairCount;
    e.lowId = static_cast<u16>(low);
    e.highId = static_cast<u16>(high);
    e.nextOfHigh = *highLink;
    *highLink = index;
    e.nextOfLow = *lowLink;
    *lowLink = index;
}

void CPairManager::removePair(int a, int b)
{
    const int low = a < b ? a : b;
    const int high = a < b ? b : a;
    if (low == high || high >= idCount) {
        return;
    }
    u16* link = &heads[high];
    while (*link != 0 && elems[*link].highId == high) {
        const u16 index = *link;
        SPairElem& e = elems[index];
        if (e.lowId == low) {
            // The element sits in the lists of both ids and has to leave both before nextOfLow is
            // reused as the free-list link, since low's list is closed with its old value.
            removePairItem(static_cast<u16>(low), index);
            *link = e.nextOfHigh;
            e.nextOfLow = freeElem;
            freeElem = index;
            --pairCount;
            return;
        }
        link = &e.nextOfHigh;
    }
}

// Takes the element out of one id's list only. The partner's list, the free list and pairCount are
// left to the caller.
void CPairManager::removePairItem(u16 id, u16 elem)
{
    u16* const link = linkTo(id, elem);
    if (link != nullptr) {
        *link = nextOf(id, elem);
    }
}

void CPairManager::removePairsContainingId(int id)
{
    if (id >= idCount) {
        return;
    }
    // Pops the head until the list is empty. Partner and successor are read from the element
    // before nextOfLow turns into its free-list link.
    while (heads[id] != 0) {
        const u16 index = heads[id];
        const int partner = partnerOf(id, index);
        heads[id] = nextOf(id, index);
        removePairItem(static_cast<u16>(partner), index);
        elems[index].nextOfLow = freeElem;
        freeElem = index;
        --pairCount;
    }
}

// --- End-point lists ----------------------------------------------------------------------------

CMultiBody::CMultiBody()
{
    records = new CSweepAABB[kMaxSweepObjects];
    if (records == nullptr) {
        GTFO("Out of memory");
    }
    pairs.init();
    axisHead[0] = axisHead[1] = axisHead[2] = nullptr;
}

CMultiBody::~CMultiBody()
{
    delete[] records;
}

void CMultiBody::init(SEndpoint* first, SEndpoint* last)
{
    pairs.init();
    std::memset(static_cast<void*>(records), 0, sizeof(CSweepAABB) * kMaxSweepObjects);
    for (int i = 0; i < kMaxSweepObjects; ++i) {
        records[i].node = -1;
        records[i].id = kFreeRecord;
    }
    resetAxisLists(first, last);
}

void CMultiBody::resetAxisLists(SEndpoint* first, SEndpoint* last)
{
    const u32 low = encodeFloat(-1e30f);
    const u32 high = encodeFloat(1e30f);
    for (int axis = 0; axis < 3; ++axis) {
        first->key[axis] = low;
        last->key[axis] = high;
        first->prev[axis] = nullptr;
        first->next[axis] = last;
        last->prev[axis] = first;
        last->next[axis] = nullptr;
        axisHead[axis] = first;
    }
    // Sentinels have no owner, so a walk has to test for them before it reads the owner's box.
    first->owner = nullptr;
    last->owner = nullptr;
    first->isMax = kEndpointSentinel;
    last->isMax = kEndpointSentinel;
}

void CMultiBody::insertEndpoint(SEndpoint* endpoint, int axis)
{
    SEndpoint* at = axisHead[axis]->next[axis];
    while (!isSentinel(at) && sortsBefore(at, endpoint, axis)) {
        at = at->next[axis];
    }
    linkBefore(endpoint, at, axis);
}

// Needs sweepHandle set in each geom and sweepHeap locked by the caller. The merge into the lists
// adds no pairs; overlaps of the new boxes are left to the quadtree query.
void CMultiBody::addObjects(dxGeom** geoms, int n)
{
    if (n <= 0) {
        return;
    }
    SEndpoint** const sorted = static_cast<SEndpoint**>(sweepHeap.alloc((2 * n + 1) * static_cast<int>(sizeof(SEndpoint*))));
    if (sorted == nullptr) {
        GTFO("Out of memory");
    }
    for (int i = 0; i < n; ++i) {
        dxGeom* const geom = geoms[i];
        CSweepAABB* const record = &records[geom->sweepHandle];
        record->id = static_cast<u16>(geom->sweepHandle);
        setKeys(record, geom->aabb);
        record->min.owner = record;
        record->min.isMax = kEndpointMin;
        record->max.owner = record;
        record->max.isMax = kEndpointMax;
        sorted[2 * i] = &record->min;
        sorted[2 * i + 1] = &record->max;
        // The query precedes the record's own entry in the tree, so a later box of the batch meets
        // the earlier ones and not itself.
        quadtree.intersectObject(record);
        quadtree.addObject(record, false);
    }
    sorted[2 * n] = nullptr;
    for (int axis = 0; axis < 3; ++axis) {
        sortAxis = axis;
        std::sort(sorted, sorted + 2 * n, [](const SEndpoint* a, const SEndpoint* b) { return cmpEndpoints(a, b); });
        SEndpoint* at = embeddedOctree.floorMarker(axis, sorted[0]->key[axis]);
        if (at == nullptr) {
            at = axisHead[axis];
        }
        for (int i = 0; i < 2 * n; ++i) {
            SEndpoint* const e = sorted[i];
            // The walk goes forward only, since the batch is sorted too. With 10, 20, 30 in the
            // list and 15, 25 to add, 15 goes in after 10, and the walk resumes at 15, passes 20
            // and puts 25 before 30.
            while (!isSentinel(at->next[axis]) && sortsBefore(at->next[axis], e, axis)) {
                at = at->next[axis];
            }
            linkAfter(e, at, axis);
            at = e;
        }
    }
    sweepHeap.free(sorted);
}

void CMultiBody::removeObject(int slot)
{
    CSweepAABB* const record = &records[slot];
    for (int axis = 0; axis < 3; ++axis) {
        unlinkEndpoint(&record->min, axis, &axisHead[axis]);
        unlinkEndpoint(&record->max, axis, &axisHead[axis]);
    }
    record->removeFromQuadtree();
    pairs.removePairsContainingId(slot);
}

// The four steps run on each axis with the outward moves first. When a box goes from [0,1] to
// [5,6], step 2 takes the maximum up to 6 before step 3 brings the minimum to 5. In the other
// order the minimum's walk would halt at the box's own maximum, which has its new key but still
// its old place. A box at [3,4] is passed by both: step 2 finds no overlap with the new box, step
// 3 none with the old, and the table stays as it was.
void CMultiBody::updateObject(int slot, const float* bounds)
{
    CSweepAABB* const record = &records[slot];
    u32 oldMin[3];
    u32 oldMax[3];
    for (int axis = 0; axis < 3; ++axis) {
        oldMin[axis] = record->min.key[axis];
        oldMax[axis] = record->max.key[axis];
    }
    // The new keys go in on the three axes at once, so boxesOverlap judges the final box whichever
    // axis is in hand, and a pair found again on a later axis is dropped by addPair as a
    // duplicate.
    setKeys(record, bounds);
    const CSweepObjects* const objects = gSweepObjects;
    for (int axis = 0; axis < 3; ++axis) {
        SEndpoint* const lo = &record->min;
        SEndpoint* const hi = &record->max;

        // 1. The minimum moves down past maxima: those boxes may overlap now.
        SEndpoint* p = lo->prev[axis];
        while (!isSentinel(p) && sortsBefore(lo, p, axis)) {
            if (p->isMax == kEndpointMax && p->owner != record && boxesOverlap(record, p->owner) &&
                objects->pairAllowed(slot, p->owner->id)) {
                pairs.addPair(slot, p->owner->id);
            }
            p = p->prev[axis];
        }
        if (p != lo->prev[axis]) {
            unlinkEndpoint(lo, axis, &axisHead[axis]);
            linkAfter(lo, p, axis);
        }

        // 2. The maximum moves up past minima.
        SEndpoint* n = hi->next[axis];
        while (!isSentinel(n) && sortsBefore(n, hi, axis)) {
            if (n->isMax == kEndpointMin && n->owner != record && boxesOverlap(record, n->owner) &&
                objects->pairAllowed(slot, n->owner->id)) {
                pairs.addPair(slot, n->owner->id);
            }
            n = n->next[axis];
        }
        if (n != hi->next[axis]) {
            unlinkEndpoint(hi, axis, &axisHead[axis]);
            linkBefore(hi, n, axis);
        }

        // 3. The minimum moves up past maxima: those boxes no longer overlap.
        n = lo->next[axis];
        while (!isSentinel(n) && sortsBefore(n, lo, axis)) {
            if (n->isMax == kEndpointMax && n->owner != record && oldBoxOverlaps(oldMin, oldMax, n->owner)) {
                pairs.removePair(slot, n->owner->id);
            }
            n = n->next[axis];
        }
        if (n != lo->next[axis]) {
            unlinkEndpoint(lo, axis, &axisHead[axis]);
            linkBefore(lo, n, axis);
        }

        // 4. The maximum moves down past minima.
        p = hi->prev[axis];
        while (!isSentinel(p) && sortsBefore(hi, p, axis)) {
            if (p->isMax == kEndpointMin && p->owner != record && oldBoxOverlaps(oldMin, oldMax, p->owner)) {
                pairs.removePair(slot, p->owner->id);
            }
            p = p->prev[axis];
        }
        if (p != hi->prev[axis]) {
            unlinkEndpoint(hi, axis, &axisHead[axis]);
            linkAfter(hi, p, axis);
        }
    }
    quadtree.addObject(record, true);
}

// --- Work heap ----------------------------------------------------------------------------------

void CSweepHeap::init()
{
    if (block != nullptr) {
        return;
    }
    block = static_cast<u8*>(dlmalloc_malloc(kSweepHeapBytes));
    if (block == nullptr) {
        GTFO("Out of memory");
    }
    heap.init(block, kSweepHeapBytes, static_cast<int>(sizeof(void*)), kSweepHeapBlocks);
}

// A plain flag and no mutex: it catches a second user of the heap or a forgotten unlock, and does
// not wait.
void CSweepHeap::lock()
{
    if (locked != 0) {
        GTFO("Already locked");
    }
    locked = 1;
}

void CSweepHeap::unlock()
{
    if (locked == 0) {
        GTFO("Not already locked");
    }
    locked = 0;
}

// Needs init to have run and the lock to be held; free tests neither.
void* CSweepHeap::alloc(int bytes)
{
    if (block == nullptr) {
        GTFO("Heap not initialized");
    }
    if (locked == 0) {
        GTFO("Heap not locked");
    }
    void* const memory = heap.allocMemory(bytes);
    if (memory == nullptr) {
        GTFO("Out of heap memory");
    }
    return memory;
}

void CSweepHeap::free(void* memory)
{
    heap.freeMemory(memory);
}

// --- Broad phase --------------------------------------------------------------------------------

CSweepObjects::CSweepObjects()
{
    setNodeBuffer = nullptr;
    setNodeEnds = nullptr;
    multiBody.init(&sentinels[0], &sentinels[1]);
    reset();
}

CSweepObjects::~CSweepObjects()
{
    if (quadtree.exists()) {
        quadtree.free();
    }
}

bool CSweepObjects::InitSDM()
{
    if (gSweepObjects == nullptr) {
        void* const block = operator new(sizeof(CSweepObjects), std::nothrow);
        if (block == nullptr) {
            GTFO("Out of memory");
        }
        // reset, run by the constructor, tests slots for use before it writes them, so the block
        // is zeroed first.
        std::memset(block, 0, sizeof(CSweepObjects));
        gSweepObjects = new (block) CSweepObjects();
    }
    return gSweepObjects != nullptr;
}

void CSweepObjects::ClearSDM()
{
    delete gSweepObjects;
    gSweepObjects = nullptr;
}

void CSweepObjects::init()
{
    sweepHeap.init();
}

void CSweepObjects::reset()
{
    // A slot still in use would leave its end points in the lists, to be linked in a second time
    // when the slot is taken again.
    for (int slot = 0; slot < kMaxObjects; ++slot) {
        if (slotInUse(slot)) {
            CSweepAABB* const record = &multiBody.records[slot];
            for (int axis = 0; axis < 3; ++axis) {
                unlinkEndpoint(&record->min, axis, &multiBody.axisHead[axis]);
                unlinkEndpoint(&record->max, axis, &multiBody.axisHead[axis]);
            }
        }
    }
    objectCount = 0;
    freeSlot = 0;
    for (int slot = 0; slot < kMaxObjects; ++slot) {
        nextFree[slot] = slot + 1 < kMaxObjects ? slot + 1 : -1;
        slots[slot].geom = nullptr;
        slots[slot].inUse = 0;
    }
    multiBody.pairs.init();
    for (int slot = 0; slot < kMaxObjects; ++slot) {
        CSweepAABB& record = multiBody.records[slot];
        record.nextInNode = nullptr;
        record.prevInNode = nullptr;
        record.node = -1;
        record.id = kFreeRecord;
    }
    if (quadtree.exists()) {
        for (int i = 0; i < quadtree.nodeCount; ++i) {
            quadtree.nodes[i].objects = nullptr;
        }
    }
    visitStamp = 3;
}

void CSweepObjects::freeMemory()
{
    multiBody.init(&sentinels[0], &sentinels[1]);
    // The markers have left the lists: no merge may start at one.
    for (s32& count : embeddedOctree.count) {
        count = 0;
    }
    reset();
}

int CSweepObjects::addObject(dxGeom* geom)
{
    sweepHeap.lock();
    addObjects(&geom, 1);
    sweepHeap.unlock();
    return 1;
}

// Needs sweepHeap locked by the caller, as addObject does for one geom. The batch is cut to the
// free slots: with room for 2 and n = 5, the first 2 geoms are registered and the others are left
// untouched.
void CSweepObjects::addObjects(dxGeom** geoms, int n)
{
    const int room = kMaxObjects - objectCount;
    const int count = n < room ? n : room;
    for (int i = 0; i < count; ++i) {
        // count fits the room left, so an empty free list here means that it and objectCount
        // disagree.
        if (freeSlot == -1) {
            GTFO("CSweepObjects::addObject - Too many objects (currently %d slots)", kMaxObjects);
        }
        dxGeom* const geom = geoms[i];
        const int slot = freeSlot;
        freeSlot = nextFree[slot];
        nextFree[slot] = -2;
        slots[slot].geom = geom;
        slots[slot].inUse = 1;
        geom->sweepHandle = slot;
        ++objectCount;
    }
    multiBody.addObjects(geoms, count);
}

// Takes the handle by address to set it to -1 once the slot is free. The slot goes to the head of
// the free list, so the next registration reuses it.
int CSweepObjects::removeObject(int* handle)
{
    const int slot = *handle;
    if (!slotInUse(slot)) {
        return -2;
    }
    multiBody.removeObject(slot);
    nextFree[slot] = freeSlot;
    freeSlot = slot;
    --objectCount;
    slots[slot].geom = nullptr;
    slots[slot].inUse = 0;
    multiBody.records[slot].id = kFreeRecord;
    *handle = -1;
    return 1;
}

// The slot has to be in use: the walks start from the neighbours of linked end points.
int CSweepObjects::updateObject(int slot, const float* bounds)
{
    multiBody.updateObject(slot, bounds);
    return 1;
}

bool CSweepObjects::pairAllowed(int a, int b) const
{
    if (a == b) {
        return false;
    }
    const dxGeom* const ga = slots[a].geom;
    const dxGeom* const gb = slots[b].geom;
    // Comparing bodies rules out two geoms of one body and also two geoms without a body, as null
    // equals null.
    return ga != nullptr && gb != nullptr && bitsMeet(ga, gb) && ga->body != gb->body;
}

// Returns 1 when waking should spread on through this geom. A geom without a body or with a locked
// one returns 0, so two piles on the same ground do not wake each other.
int CSweepObjects::processIslandGeom(int slot, bool /*unused*/)
{
    dxGeom* const geom = slots[slot].geom;
    if (geom->islandStamp == visitStamp) {
        return 0;
    }
    geom->islandStamp = visitStamp;
    if (geom->body == nullptr || BodyIsLocked(geom->body)) {
        return 0;
    }
    if (!BodyIsEnabled(geom->body)) {
        BodyEnable(geom->body);
    }
    return 1;
}

void CSweepObjects::activateIslandRecursive(int slot, bool unused)
{
    if (!slotInUse(slot)) {
        return;
    }
    struct SIslandEntry {
        u16 id;
        u16 cursor;
    };
    SIslandEntry stack[kMaxObjects];
    // The result is ignored: the partners of the starting slot are visited even when it has no
    // body or a locked one.
    processIslandGeom(slot, unused);
    const CPairManager& pairs = multiBody.pairs;
    int depth = 0;
    stack[depth++] = {static_cast<u16>(slot), pairs.firstOf(slot)};
    while (depth > 0) {
        SIslandEntry& top = stack[depth - 1];
        if (top.cursor == 0) {
            --depth;
            continue;
        }
        const u16 elem = top.cursor;
        // The cursor moves on before the partner is pushed, so this entry resumes at its next pair
        // once the partner's branch is done. With movable geoms in pairs (1,2) and (2,3), starting
        // at 1 pushes 2, then 3, which finds 2 stamped, and the stack unwinds.
        top.cursor = pairs.nextOf(top.id, elem);
        const int partner = pairs.partnerOf(top.id, elem);
        if (slotInUse(partner) && processIslandGeom(partner, unused) != 0) {
            // A geom is pushed at most once, thanks to its stamp, so a stack deeper than
            // objectCount means broken data.
            if (depth >= objectCount) {
                GTFO("ID stack overflow");
            }
            stack[depth++] = {static_cast<u16>(partner), pairs.firstOf(partner)};
        }
    }
}

void CSweepObjects::collidePair(int a, int b)
{
    dxGeom* g1 = slots[a < b ? a : b].geom;
    dxGeom* g2 = slots[a < b ? b : a].geom;
    // A pair needs at least one enabled body; a sleeping pile resting on the ground yields no
    // callbacks.
    if (!hasEnabledBody(g1) && !hasEnabledBody(g2)) {
        return;
    }
    if (g1->body == g2->body || (g1->flags & kGeomEnabled) == 0 || (g2->flags & kGeomEnabled) == 0) {
        return;
    }
    // The table keeps a pair for as long as the boxes overlap, so bits changed in the meantime are
    // caught here.
    if (!bitsMeet(g1, g2)) {
        return;
    }
    if (g1->collideFilterCallback != nullptr && !g1->collideFilterCallback(g1->notifyContext, g1, g2)) {
        return;
    }
    if (g2->collideFilterCallback != nullptr && !g2->collideFilterCallback(g2->notifyContext, g2, g1)) {
        return;
    }
    // A conveyor moves what touches it only as the second geom of a pair.
    if (g1->material == eGeomMaterialConveyor) {
        dxGeom* const first = g2;
        g2 = g1;
        g1 = first;
    }
    if (geomPairCount < kMaxPairs) {
        pairList[geomPairCount][0] = g1;
        pairList[geomPairCount][1] = g2;
        ++geomPairCount;
    }
}

void CSweepObjects::collideGeoms()
{
    geomPairCount = 0;
    const CPairManager& pairs = multiBody.pairs;
    for (int id = 0; id < pairs.idCount; ++id) {
        if (!slotInUse(id)) {
            continue;
        }
        // Taking pairs from the higher id's side yields each one once. For id 5 with (2,5) and
        // (5,7) the loop ends at (5,7), which comes up under id 7.
        for (u16 e = pairs.heads[id]; e != 0 && pairs.elems[e].highId == id; e = pairs.elems[e].nextOfHigh) {
            const int low = pairs.elems[e].lowId;
            if (slotInUse(low)) {
                collidePair(low, id);
            }
        }
    }
    // The callbacks start after the walk is over, so one that alters the pair table cannot upset
    // it. sweepCallback has to be set before a pass that finds pairs.
    for (int i = 0; i < geomPairCount; ++i) {
        sweepCallback(&sweepData, pairList[i][0], pairList[i][1]);
    }
}

void CSweepObjects::initQuadtree(const CBoundingBox3D& levelBox)
{
    quadtree.init(levelBox);
    embeddedOctree.init();
    // Fresh lists hold only the markers: boxes registered before the build join them again.
    for (int slot = 0; slot < kMaxObjects; ++slot) {
        if (!slotInUse(slot)) {
            continue;
        }
        CSweepAABB* const record = &multiBody.records[slot];
        for (int axis = 0; axis < 3; ++axis) {
            multiBody.insertEndpoint(&record->min, axis);
            multiBody.insertEndpoint(&record->max, axis);
        }
        quadtree.intersectObject(record);
        quadtree.addObject(record, false);
    }
}

void CSweepObjects::freeQuadtree()
{
    quadtree.free();
}

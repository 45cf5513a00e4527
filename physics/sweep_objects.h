// The sweep-and-prune broad phase of the main world. Every registered geom keeps its box as two end
// points in three sorted lists, one per axis; moving a box swaps its end points past their neighbours,
// and each swap adds or removes one overlapping pair, so the pair table is kept by the swaps alone.
// New boxes find their first pairs through the level's quadtree, and the pair graph also serves to
// wake whole islands of touching bodies.
#pragma once

#include "foundation/memory/remote_heap.h"
#include "physics/physics.h"
#include "sdk/types.h"

class CBoundingBox3D;
class CBoundingVolumeNode;
class dxGeom;
struct Contact;
struct SCollisionResult;
struct CSweepAABB;

const int kMaxSweepObjects = 2000;
// Element 0 stands for "none", so one fewer pair fits.
const int kMaxSweepPairElems = 12000;

// A coordinate as a key that orders like the float when compared unsigned: a negative float's bits
// complemented, any other float's bits with the sign bit set. Minus zero takes plus zero's key, so a
// box ending at -0 still touches one starting at +0.
u32 encodeFloat(float f);
float decodeFloat(u32 key);

// What an end point is; at equal keys the lists keep markers first, then minima, then maxima.
const s8 kEndpointMin = 0;
const s8 kEndpointMax = 1;
const s8 kEndpointMarker = 2;
const s8 kEndpointSentinel = 3;

// One end point; the same record can sit in all three axis lists.
struct SEndpoint {
    u32 key[3];
    SEndpoint* prev[3];
    SEndpoint* next[3];
    // The box; null for the level's markers and the sentinels.
    CSweepAABB* owner;
    s8 isMax;
};

// The box of one object slot, with its place in the level quadtree.
struct CSweepAABB {
    SEndpoint min;
    SEndpoint max;
    CSweepAABB* nextInNode;
    CSweepAABB* prevInNode;
    // -1 while filed nowhere.
    s16 node;
    // The slot; 0xFFFF while the slot is free.
    u16 id;

    void removeFromQuadtree();
};

struct SPairElem {
    u16 lowId;
    u16 highId;
    u16 nextOfLow;
    u16 nextOfHigh;
};

// The overlapping pairs. Each pair sits in the lists of both its ids; an id's list holds first the
// pairs in which it is the higher id, by the lower id, then those in which it is the lower id, by
// the higher id: every list is ordered by partner.
class CPairManager {
public:
    void init();
    // A pair already present changes nothing, and neither does one a full table has no room for.
    void addPair(int a, int b);
    // A missing pair changes nothing.
    void removePair(int a, int b);
    void removePairItem(u16 id, u16 elem);
    void removePairsContainingId(int id);

    // The first element of the id's list and the one after elem in it, 0 at the end.
    u16 firstOf(int id) const { return id < idCount ? heads[id] : 0; }
    u16 nextOf(int id, u16 elem) const
    {
        return elems[elem].highId == id ? elems[elem].nextOfHigh : elems[elem].nextOfLow;
    }
    int partnerOf(int id, u16 elem) const
    {
        return elems[elem].highId == id ? elems[elem].lowId : elems[elem].highId;
    }

    s32 idCount;
    SPairElem elems[kMaxSweepPairElems];
    u16 freeElem;
    s32 pairCount;
    u16 heads[kMaxSweepObjects];

private:
    u16* linkTo(int id, u16 elem);
};

// The sorted end-point lists, the boxes of the slots and the pair table.
class CMultiBody {
public:
    CMultiBody();
    ~CMultiBody();
    CMultiBody(const CMultiBody&) = delete;
    CMultiBody& operator=(const CMultiBody&) = delete;

    // Empties the pair table, frees every record and leaves the lists holding the two sentinels.
    void init(SEndpoint* first, SEndpoint* last);
    // Registers the geoms, whose slots are set already: sorted merge into the lists, filing and
    // pairing through the quadtree. Needs the sweep heap locked.
    void addObjects(dxGeom** geoms, int n);
    void removeObject(int slot);
    // Moves the slot's box to the bounds (minimum x, maximum x, minimum y, ...), adding and removing
    // pairs on the swaps.
    void updateObject(int slot, const float* bounds);
    // Links the end point in at its sorted place.
    void insertEndpoint(SEndpoint* endpoint, int axis);
    // Leaves every axis list holding the two sentinels alone.
    void resetAxisLists(SEndpoint* first, SEndpoint* last);

    CPairManager pairs;
    CSweepAABB* records;
    SEndpoint* axisHead[3];
};

// The work heap of the passes: temporary lists are taken only while it is locked.
class CSweepHeap {
public:
    CSweepHeap() : heap("sweepObjects:heap", 0), block(nullptr), locked(0) {}

    // Creates the region on the first call.
    void init();
    void lock();
    void unlock();
    void* alloc(int bytes);
    void free(void* memory);

    CRemoteHeap heap;
    u8* block;
    u8 locked;
};

struct SSweepSlot {
    dxGeom* geom;
    u8 inUse;
};

class CSweepObjects {
public:
    static constexpr int kMaxObjects = kMaxSweepObjects;
    // Pairs handed on per pass, and geoms collided with the level set per pass.
    static constexpr int kMaxPairs = 2000;

    CSweepObjects();
    ~CSweepObjects();

    // Creates gSweepObjects when it does not exist; true when it exists.
    static bool InitSDM();
    static void ClearSDM();
    // Creates the sweep heap.
    static void init();

    // Drops every registration and pair; the level's markers stay in the lists.
    void reset();
    // Re-initialises the lists, records and pair table, then resets.
    void freeMemory();

    // Registers one geom at once; 1.
    int addObject(dxGeom* geom);
    // Registers the first geoms of the array while slots are free; the rest stay unregistered.
    void addObjects(dxGeom** geoms, int n);
    // 1, the handle then -1; -2 for a handle that names no slot in use.
    int removeObject(int* handle);
    int updateObject(int slot, const float* bounds);

    // Wakes every body reachable from the slot's geom through overlapping boxes, not passing
    // through static or locked geoms.
    void activateIslandRecursive(int slot, bool unused);
    // Marks the slot's geom visited; non-zero when the walk may go on through it.
    int processIslandGeom(int slot, bool unused);

    // Collides the first n geoms of setList with the level set: those that need no tunnelling check
    // in one batch over the level's tree leaves their bounds meet, the others through the pass's
    // callback with the set.
    void collideGeomSet(int n);
    // Collects the pairs of the pass and hands them to the pass's callback.
    void collideGeoms();
    void collidePair(int a, int b);

    // Builds the level's quadtree and markers over the level's box; registered boxes stay listed
    // and filed.
    void initQuadtree(const CBoundingBox3D& levelBox);
    void freeQuadtree();

    // Different ids, both slots holding geoms, the bits meeting both ways and different bodies.
    bool pairAllowed(int a, int b) const;
    bool slotInUse(int slot) const { return slot >= 0 && slot < kMaxObjects && nextFree[slot] == -2; }

    dxGeom* pairList[kMaxPairs][2];
    dxGeom* setList[kMaxPairs];
    CBoundingVolumeNode** setNodeBuffer;
    CBoundingVolumeNode*** setNodeEnds;
    s32 objectCount;
    s32 freeSlot;
    s32 nextFree[kMaxObjects];
    SSweepSlot slots[kMaxObjects];
    CMultiBody multiBody;
    // The two ends of every axis list.
    SEndpoint sentinels[2];
    s32 visitStamp;
};

// The level set pass's node buffer holds this many leaf pointers per listed geom, plus a reserve;
// once a geom's list ends within the last kSetNodeRoom of it, it is doubled and filled again.
const int kSetNodesPerGeom = 16;
const int kSetNodeReserve = 500;
const int kSetNodeRoom = 400;

// The geom's contacts with the triangles of the leaves from first to end, written into the contact
// records' collider parts; at most kSetMaxContacts, so 16 records are room enough.
int collideGeomTriLists(dxGeom* geom, CBoundingVolumeNode** first, CBoundingVolumeNode** end, Contact* contacts);
// For hits of a geom that lies across a thin part of the level, whose faces push it both ways: a
// later hit whose normal is nearly opposite an earlier one, the hits on the earlier one's triangle
// directly after it, and the earlier one take their triangles' face normals. Stops at the first hit
// without a triangle.
void opposingNormals(SCollisionResult* results, int n);

extern CSweepObjects* gSweepObjects;
extern CSweepHeap sweepHeap;
extern SPhysicsContext sweepData;
extern void (*sweepCallback)(void* data, dxGeom* o1, dxGeom* o2);
extern int geomPairCount;
extern int sortAxis;

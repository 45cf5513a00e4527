// Debris pieces of broken objects. They are not actors: each is a part of a model flying for a few
// seconds in the level world's chunk simulation, counted down here. A fixed pool of records is shared
// by every model's chunk list; the manager owns the pool and ages the pieces each frame.
#pragma once

#include "foundation/math/vector.h"

class CModel;

struct CModelChunk {
    // Part of the list's model; -1 while the record waits in the pool.
    int modelPart;
    // Where and how the piece started.
    CVector position;
    CEulerAngles angles;
    // Seconds left.
    float lifetime;
    CModelChunk* next;
    // The pointer that points at this record, so it leaves its list in constant time.
    CModelChunk** link;
};

// The live pieces of one model, one list per model of a loaded physics file.
class CChunkList {
public:
    CChunkList();
    // Returns the list's pieces to the pool and leaves the manager's lists.
    ~CChunkList();

    void setup(const CModel* listModel) { model = listModel; }
    // A piece of the model's part; false, making nothing, without a model or with the pool used up.
    bool addChunk(int modelPart, const CVector& startPosition, const CEulerAngles& startAngles, const CVector& velocity,
                  float lifetime);

    const CModel* model;
    // Where the first piece of an empty list started, and the size of its part.
    CVector referencePoint;
    float referenceSize;
    CModelChunk* chunks;
    CChunkList* nextList;
    CChunkList** link;

private:
    CChunkList(const CChunkList&) = delete;
    CChunkList& operator=(const CChunkList&) = delete;
};

class CChunkManager {
public:
    static constexpr int kPoolSize = 300;

    // Fills the pool; running out of memory stops fatally.
    static void init();
    // Ages every live piece by dt and returns the expired ones to the pool.
    static void process(float dt);
    // Returns every live piece to the pool.
    static void reset();
    // Returns every piece and frees the pool.
    static void kill();

    static CChunkList* chunkListsHead;
    static CModelChunk* freeListHead;
};

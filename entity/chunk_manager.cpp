/*
 * Moves debris records between one shared free list and the per-model lists, so making a piece
 * allocates nothing here. addChunk takes the free list's head and puts it at the front of its own
 * list; process, reset and the list destructor unlink records and hand them to pushFree. Lists
 * join and leave the manager's chain in their constructor and destructor. init has to run before a
 * piece can be made.
 */
#include "entity/chunk_manager.h"

#include "entity/actor_set_hooks.h"

#include "foundation/core/fatal.h"
#include "render/model.h"

CChunkList* CChunkManager::chunkListsHead = nullptr;
CModelChunk* CChunkManager::freeListHead = nullptr;

namespace {

// The record must already be off its list, since next and link are overwritten here. init passes
// new records too, so the release hook also sees ones that never flew.
void pushFree(CModelChunk* chunk)
{
    // A level chunk may outlive the record's life (it is extended to a late impact).
    gActorSetHooks.releaseModelChunk(chunk);
    chunk->modelPart = -1;
    chunk->next = CChunkManager::freeListHead;
    chunk->link = nullptr;
    CChunkManager::freeListHead = chunk;
}

// link points at the list's chunks or at the previous record's next, so the head needs no special
// case. A pooled record has a null link and must not come here.
void unlinkChunk(CModelChunk* chunk)
{
    *chunk->link = chunk->next;
    if (chunk->next != nullptr) {
        chunk->next->link = chunk->link;
    }
}

// Every piece of the list back to the pool.
void releaseChunks(CChunkList* list)
{
    while (list->chunks != nullptr) {
        CModelChunk* const chunk = list->chunks;
        unlinkChunk(chunk);
        pushFree(chunk);
    }
}

}  // namespace

CChunkList::CChunkList()
    : model(nullptr), referencePoint(0.0f, 0.0f, 0.0f), referenceSize(1.0f), chunks(nullptr), nextList(nullptr),
      link(nullptr)
{
    nextList = CChunkManager::chunkListsHead;
    if (nextList != nullptr) {
        nextList->link = &nextList;
    }
    link = &CChunkManager::chunkListsHead;
    CChunkManager::chunkListsHead = this;
}

CChunkList::~CChunkList()
{
    releaseChunks(this);
    *link = nextList;
    if (nextList != nullptr) {
        nextList->link = link;
    }
}

bool CChunkList::addChunk(int modelPart, const CVector& startPosition, const CEulerAngles& startAngles,
                          const CVector& velocity, float lifetime)
{
    if (model == nullptr || CChunkManager::freeListHead == nullptr) {
        return false;
    }
    CModelChunk* const chunk = CChunkManager::freeListHead;
    // The pool moves on before next is reused for the list.
    CChunkManager::freeListHead = chunk->next;
    chunk->modelPart = modelPart;
    chunk->position = startPosition;
    chunk->angles = startAngles;
    chunk->lifetime = lifetime;
    const CBoundingBox3D& box = model->getPartBoundingBox(modelPart);
    const CVector size = box.max - box.min;
    gActorSetHooks.createChunkFromModel(chunk, startPosition, startAngles, velocity, size);
    if (chunks == nullptr) {
        referencePoint = startPosition;
        // The longest side of the part's box: 2 by 5 by 3 gives 5.
        referenceSize = size.x > size.y ? (size.x > size.z ? size.x : size.z) : (size.y > size.z ? size.y : size.z);
    }
    chunk->next = chunks;
    if (chunks != nullptr) {
        chunks->link = &chunk->next;
    }
    chunk->link = &chunks;
    chunks = chunk;
    return true;
}

void CChunkManager::init()
{
    for (int i = 0; i < kPoolSize; ++i) {
        CModelChunk* const chunk = new CModelChunk();
        if (chunk == nullptr) {
            GTFO("CChunkList::initChunkPool - out of memory");
        }
        pushFree(chunk);
    }
}

void CChunkManager::process(float dt)
{
    for (CChunkList* list = chunkListsHead; list != nullptr; list = list->nextList) {
        CModelChunk* chunk = list->chunks;
        while (chunk != nullptr) {
            // Saved first: pushFree points next into the pool, and the walk would carry on there.
            CModelChunk* const following = chunk->next;
            chunk->lifetime -= dt;
            if (chunk->lifetime <= 0.0f) {
                unlinkChunk(chunk);
                pushFree(chunk);
            }
            chunk = following;
        }
    }
}

void CChunkManager::reset()
{
    for (CChunkList* list = chunkListsHead; list != nullptr; list = list->nextList) {
        releaseChunks(list);
    }
}

void CChunkManager::kill()
{
    // Live records go back first, so the loop below reaches them too.
    reset();
    while (freeListHead != nullptr) {
        CModelChunk* const chunk = freeListHead;
        freeListHead = chunk->next;
        delete chunk;
    }
}

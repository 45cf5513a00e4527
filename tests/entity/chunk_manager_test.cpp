// The debris pool: pieces taken from it by models' chunk lists, aged and given back.
#include "entity/chunk_manager.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "render/model.h"
#include "tools/lib/model/smb_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

int freeCount()
{
    int count = 0;
    for (const CModelChunk* chunk = CChunkManager::freeListHead; chunk != nullptr; chunk = chunk->next) {
        ++count;
    }
    return count;
}

int liveCount(const CChunkList& list)
{
    int count = 0;
    for (const CModelChunk* chunk = list.chunks; chunk != nullptr; chunk = chunk->next) {
        ++count;
    }
    return count;
}

class ChunkManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The pieces are handed to the level's debris, whose collision queries use the scratch stack.
        initScratchMemory();
        CChunkManager::init();
        // A one-part square of side 1.5 in the xy plane.
        const std::string bytes = buildModelFile(squareModel(0xF800, 0.75f));
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        DynamicString error;
        ASSERT_TRUE(model.loadHeader(in, error)) << static_cast<const char*>(error);
    }
    void TearDown() override
    {
        CChunkManager::kill();
        EXPECT_EQ(CChunkManager::freeListHead, nullptr);
    }

    bool add(CChunkList& list, float lifetime)
    {
        return list.addChunk(0, CVector(1, 2, 3), CEulerAngles(), CVector(0, 0, 0), lifetime);
    }

    CModel model;
};

TEST_F(ChunkManagerTest, PoolRunsOutAndRefillsAsPiecesExpire)
{
    EXPECT_EQ(freeCount(), CChunkManager::kPoolSize);
    CChunkList list;
    EXPECT_FALSE(add(list, 1.0f)) << "a list without a model makes nothing";
    list.setup(&model);
    ASSERT_TRUE(add(list, 0.0f));
    EXPECT_EQ(list.referenceSize, 1.5f);
    EXPECT_EQ(list.referencePoint.y, 2.0f);
    for (int i = 1; i < CChunkManager::kPoolSize; ++i) {
        ASSERT_TRUE(add(list, 5.0f)) << i;
    }
    EXPECT_FALSE(add(list, 5.0f));
    // The piece with no time left goes at the next frame, and its record serves the next request.
    CChunkManager::process(0.001f);
    EXPECT_EQ(liveCount(list), CChunkManager::kPoolSize - 1);
    EXPECT_TRUE(add(list, 5.0f));
    EXPECT_FALSE(add(list, 5.0f));
    CChunkManager::process(5.0f);
    EXPECT_EQ(liveCount(list), 0);
    EXPECT_EQ(freeCount(), CChunkManager::kPoolSize);
}

TEST_F(ChunkManagerTest, ListsGiveTheirPiecesBackWhenResetOrDestroyed)
{
    CChunkList kept;
    kept.setup(&model);
    {
        CChunkList gone;
        gone.setup(&model);
        ASSERT_TRUE(add(gone, 3.0f));
        ASSERT_TRUE(add(gone, 3.0f));
        ASSERT_TRUE(add(kept, 3.0f));
        EXPECT_EQ(CChunkManager::chunkListsHead, &gone);
        EXPECT_EQ(freeCount(), CChunkManager::kPoolSize - 3);
    }
    EXPECT_EQ(CChunkManager::chunkListsHead, &kept);
    EXPECT_EQ(freeCount(), CChunkManager::kPoolSize - 1);
    CChunkManager::reset();
    EXPECT_EQ(freeCount(), CChunkManager::kPoolSize);
    EXPECT_EQ(kept.chunks, nullptr);
}

}  // namespace

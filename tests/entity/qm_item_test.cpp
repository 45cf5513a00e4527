// The item placeholder: created by class name from level text, it sets up without doing anything, is
// never drawn, stays silent on enable and is missed by every collision query.
#include "tests/entity/test_classes.h"

#include "collision/collision_info.h"
#include "entity/qm_item.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/str_list.h"
#include "foundation/text/text_reader.h"
#include "render/display_list.h"
#include "script/events/event_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class CEnableCounter {
public:
    bool onEvent(const sActorEnabledOrDisabledEvent& /*event*/)
    {
        ++count;
        return true;
    }
    int count = 0;
};

class QMItemTest : public EntityRegistryTest {
protected:
    void SetUp() override
    {
        EntityRegistryTest::SetUp();
        CQMItem::initClass(gActorClassRegistry);
    }
};

TEST_F(QMItemTest, LevelItemLoadsSetsUpAndStaysInert)
{
    DynamicString error;
    CEntity* const entity = gActorClassRegistry->createByClassName("CQMItem", error);
    ASSERT_NE(entity, nullptr) << static_cast<const char*>(error);
    CQMItem* const item = static_cast<CQMItem*>(entity);
    EXPECT_EQ(item->getClassType()->version, 18);

    const std::string text = "<CQMItem>\nname = \"cup\"\npos = 1, 2, 3\n</CQMItem>\n";
    CInStreamMemory in(text.data(), static_cast<int>(text.size()));
    CReader reader(in);
    ASSERT_TRUE(reader.beginBlock("CQMItem", error));
    ASSERT_TRUE(item->readText(reader, error)) << static_cast<const char*>(error);
    EXPECT_STREQ(item->getName(), "cup");

    CStrList warnings;
    EXPECT_TRUE(item->setup(error, warnings));

    CDisplayList list;
    EXPECT_FALSE(item->addToDisplayList(list));

    cEventManager bus;
    CEnableCounter counter;
    cAutoEventListener hook(counter, &CEnableCounter::onEvent);
    item->enable(false);
    item->enable(true);
    EXPECT_EQ(counter.count, 0);

    // A query that asks the item is answered true with no hit recorded; the level's queries never ask
    // it, since it is not collidable.
    EXPECT_EQ(item->flags & kActorFlagCollidable, 0u);
    CCollisionInfo query;
    query.setupSphere(item->pos, 5.0f);
    for (int purpose : {0, 7}) {
        query.purpose = purpose;
        EXPECT_TRUE(item->collideWithMe(query)) << "purpose " << purpose;
        EXPECT_EQ(query.getResultCount(), 0);
    }

    EXPECT_TRUE(item->canSpawn());
    EXPECT_TRUE(item->canCarryMe());
    EXPECT_TRUE(item->correctTypeToSpawn(3));
    EXPECT_EQ(item->getDFMInstancePtr(), nullptr);
    EXPECT_EQ(item->whoIsCarryingMe(), nullptr);
    delete item;
}

}  // namespace

// The developer menu: pages, entering and leaving nodes, text pages, labels and the run-time display.
#include "entity/actor.h"
#include "foundation/core/address.h"
#include "foundation/files/file_info.h"
#include "foundation/strings/engine_string.h"
#include "game/game_base.h"
#include "script/devmenu/dev_menu.h"
#include "sdk/os/os_host.h"
#include "tests/support/disc_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives the developer menu through gDevMenu: add a page, push into nodes, look at the children
// and pop back out. A page gets its children from a builder function that runs when the page is
// entered, and the helpers labels and child read whichever level is current. Before each test the
// fixture registers three classes and lists three actors, one of them marked destroyed. Afterwards
// it closes the menu before freeing the actors that nodes may point to. The label test at the end
// needs no menu.
class CTestProp : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntity* create() { return new CTestProp; }
    static CEntityClassType registryEntry;
};
// Ties the class name to its factory, its parent's entry and its size. The name given here is the
// label the ActorTypes list shows.
CEntityClassType CTestProp::registryEntry("CTestProp", &CTestProp::create, nullptr, 1, &CActor::registryEntry,
                                          sizeof(CTestProp));

// Every node of this builder holds one more like itself, so entering never runs out of depth.
bool buildDeeper(CDevMenuNode* node)
{
    // One call adds one child and does not build that child's own children, so the tree grows by a
    // level with each push.
    node->addChild(kDevMenuNodeBuilder, "deeper", buildDeeper, nullptr);
    return true;
}

u32 gBits = 0;
const SDevMenuBitfieldChoice kChoices[] = {{"Low", 1}, {"High", 0x80}};

// A bit field with two named choices, and a value node of its own.
bool buildSettings(CDevMenuNode* node)
{
    CDevMenuNode* bits = node->addChild(kDevMenuNodeBitfield, "Bits", nullptr, &gBits);
    // The node keeps the table's address as a 32-bit number in its value field, so the table must
    // outlive the node. The count below has to match the table's two entries.
    bits->value = static_cast<s32>(toAddress32(kChoices));
    bits->count = 2;
    // With no builder and no choices this node cannot be entered; pushing it is expected to fail.
    node->addChild(1, "Value", nullptr, nullptr);
    return true;
}

class DevMenuTest : public testing::Test {
protected:
    void SetUp() override
    {
        resetGetFileInfoHooks();
        ASSERT_TRUE(CEntityClassTypeRegistry::InitSDM());
        gActorClassRegistry->registerEntityClassType(&CActorBase::registryEntry);
        // CTestProp goes in ahead of its parent CActor, so the class list must not depend on
        // parents being registered first.
        gActorClassRegistry->registerEntityClassType(&CTestProp::registryEntry);
        gActorClassRegistry->registerEntityClassType(&CActor::registryEntry);
        // The names tell the sort orders apart: by character code "Stove" comes before "apron",
        // without regard to case it comes after.
        for (const char* name : {"Stove", "apron", "Bowl"}) {
            actors.push_back(new CActor);
            actors.back()->setName(name);
            game.addActorToList(actors.back());
        }
        // Bowl stays in the game's actor list, so it is up to the menu to skip it by its status.
        actors[2]->createStatus = kCreateStatusDestroyed;
    }

    void TearDown() override
    {
        // Nodes can hold actor pointers in their data, so the menu is closed before the actors are
        // deleted.
        gDevMenu->deactivate();
        for (CActor* actor : actors) {
            delete actor;
        }
        CEntityClassTypeRegistry::ClearSDM();
    }

    // Copies each label into a string, so the result stays valid after a later push or pop
    // rebuilds the nodes.
    static std::vector<std::string> labels()
    {
        std::vector<std::string> found;
        for (CDevMenuNode* node = gDevMenu->getFirstNode(); node != nullptr; node = gDevMenu->getNextNode(node)) {
            found.push_back(node->label);
        }
        return found;
    }

    // Matches the exact label, case included, and returns the first hit on the current level. A
    // miss records a failure and returns null but does not stop the test.
    static CDevMenuNode* child(const char* label)
    {
        for (CDevMenuNode* node = gDevMenu->getFirstNode(); node != nullptr; node = gDevMenu->getNextNode(node)) {
            if (std::string(node->label) == label) {
                return node;
            }
        }
        ADD_FAILURE() << "no node " << label;
        return nullptr;
    }

    TempDiscFolder folder;
    CGameBase game;
    std::vector<CActor*> actors;
};

TEST_F(DevMenuTest, DefaultPageListsClassesAndActors)
{
    gDevMenu->activate();
    EXPECT_EQ(labels(), std::vector<std::string>{"Default"});
    ASSERT_TRUE(gDevMenu->push(child("Default")));
    EXPECT_EQ(labels(), (std::vector<std::string>{"ActorTypes", "Actors"}));
    ASSERT_TRUE(gDevMenu->push(child("ActorTypes")));
    // Three classes are registered, but CActorBase and CActor are not listed.
    EXPECT_EQ(labels(), (std::vector<std::string>{"CTestProp"}));
    ASSERT_TRUE(gDevMenu->pop());
    EXPECT_EQ(labels(), (std::vector<std::string>{"ActorTypes", "Actors"}));
    CDevMenuNode* actorsNode = child("Actors");
    ASSERT_TRUE(gDevMenu->push(actorsNode));
    // Sorted without regard to case; the destroyed actor is left out.
    EXPECT_EQ(labels(), (std::vector<std::string>{"apron", "Stove"}));
    DynamicString path;
    gDevMenu->getPathToTopOfStack(path);
    EXPECT_STREQ(path, "Default\\Actors");
    // The node is already the top of the stack and not a child of the current level, so it is
    // refused.
    EXPECT_FALSE(gDevMenu->push(actorsNode));
    // An actor node can be entered although it has no children, unlike a plain value node.
    ASSERT_TRUE(gDevMenu->push(child("Stove")));
    EXPECT_EQ(gDevMenu->getFirstNode(), nullptr);
    // Three pops undo Stove, Actors and Default. The fourth finds an empty stack and leaves the
    // page list as it was.
    EXPECT_TRUE(gDevMenu->pop());
    EXPECT_TRUE(gDevMenu->pop());
    EXPECT_TRUE(gDevMenu->pop());
    EXPECT_FALSE(gDevMenu->pop());
    EXPECT_EQ(labels(), std::vector<std::string>{"Default"});
}

TEST_F(DevMenuTest, NinthPushIsRefused)
{
    CDevMenuNode* page = gDevMenu->addPage(buildDeeper, "Deep");
    ASSERT_NE(page, nullptr);
    // Page names match without regard to case, so "deep" returns the existing page; an empty name
    // gives none.
    EXPECT_EQ(gDevMenu->addPage(buildDeeper, "deep"), page);
    EXPECT_EQ(gDevMenu->addPage(buildDeeper, ""), nullptr);
    ASSERT_TRUE(gDevMenu->push(page));
    // Entering the page took the first level, so the loop starts at 2 and fills the rest.
    for (int depth = 2; depth <= CDevMenu::kMaxStackDepth; ++depth) {
        ASSERT_TRUE(gDevMenu->push(gDevMenu->getFirstNode())) << depth;
    }
    EXPECT_EQ(gDevMenu->getStackDepth(), CDevMenu::kMaxStackDepth);
    EXPECT_FALSE(gDevMenu->push(gDevMenu->getFirstNode()));
    EXPECT_EQ(gDevMenu->getStackDepth(), CDevMenu::kMaxStackDepth);
    // Leaving a node rebuilds its parent's children and keeps the node in its place.
    CDevMenuNode* top = gDevMenu->getTopOfStack();
    ASSERT_TRUE(gDevMenu->pop());
    EXPECT_EQ(gDevMenu->getFirstNode(), top);
}

TEST_F(DevMenuTest, BitFieldsTaggingAndTheRunTimeList)
{
    CDevMenuNode* page = gDevMenu->addPage(buildSettings, "Settings");
    ASSERT_TRUE(gDevMenu->push(page));
    CDevMenuNode* value = child("Value");
    EXPECT_FALSE(gDevMenu->push(value));
    CDevMenuNode* bits = child("Bits");
    // This node has no builder either; its children come from the choice table.
    ASSERT_TRUE(gDevMenu->push(bits));
    EXPECT_EQ(labels(), (std::vector<std::string>{"Low", "High"}));
    CDevMenuNode* high = child("High");
    ASSERT_TRUE(high->callback.change(high, 0x80));
    EXPECT_EQ(gBits, 0x80u);

    gDevMenu->toggleRuntimeDisplay(high);
    // Tagging marks the node and its ancestors up to the page, but the run-time list gets only the
    // node itself.
    EXPECT_TRUE(high->tagged);
    EXPECT_TRUE(bits->tagged);
    EXPECT_TRUE(page->tagged);
    ASSERT_EQ(gDevMenu->getRuntimeCount(), 1);
    EXPECT_EQ(gDevMenu->getRuntimeNode(0), high);
    // A parent with a tagged child stays tagged.
    gDevMenu->tagRuntime(bits, false);
    EXPECT_TRUE(bits->tagged);
    // Tagged nodes survive their parent's collapse.
    ASSERT_TRUE(gDevMenu->pop());
    // Low stood ahead of High, so High being first shows that the untagged sibling was dropped.
    EXPECT_EQ(bits->firstChild, high);
    gDevMenu->toggleRuntimeDisplay(high);
    EXPECT_FALSE(high->tagged);
    EXPECT_FALSE(bits->tagged);
    EXPECT_FALSE(page->tagged);
    EXPECT_EQ(gDevMenu->getRuntimeCount(), 0);

    // A tagged node freed with its page leaves the run-time list.
    gDevMenu->tagRuntime(child("Value"), true);
    EXPECT_EQ(gDevMenu->getRuntimeCount(), 1);
    // Closing the menu frees its nodes, so page, bits and high must not be used from here on.
    gDevMenu->deactivate();
    EXPECT_EQ(gDevMenu->getRuntimeCount(), 0);
    EXPECT_EQ(gDevMenu->getStackDepth(), 0);
}

bool buildManyValues(CDevMenuNode* node)
{
    // The bound is inclusive on purpose: it makes one node more than the run-time list can take,
    // 17 for a limit of 16.
    for (int i = 0; i <= CDevMenu::kMaxRuntimeNodes; ++i) {
        node->addChild(1, "v", nullptr, nullptr);
    }
    return true;
}

TEST_F(DevMenuTest, SeventeenthRunTimeNodeStopsTheProgram)
{
    auto tagAll = [] {
        CDevMenuNode* page = gDevMenu->addPage(buildManyValues, "Values");
        gDevMenu->push(page);
        for (CDevMenuNode* node = gDevMenu->getFirstNode(); node != nullptr; node = node->nextSibling) {
            gDevMenu->tagRuntime(node, true);
        }
    };
    EXPECT_EXIT(tagAll(), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Too many nodes in the run-time menu\\. 16 allowed\\.");
}

TEST_F(DevMenuTest, TextPagesResolvePathsBelowDefault)
{
    // Backslashes are escaped in the file like any other special character of a value.
    folder.write("kitchen.dvm", "version = 1\n"
                                "nodes = <\n"
                                "\tActorTypes\\\\CTestProp\n"
                                "\tActors\\\\Missing\n"
                                "\tActors\\\\STOVE\n"
                                ">\n");
    folder.write("old.dvm", "version = 2\nnodes = ActorTypes\n");
    CDevMenuNode* page = gDevMenu->addPage(CDevMenu::static_loadTextPage, "kitchen");
    ASSERT_TRUE(gDevMenu->push(page));
    // Entries keep the file's order and spelling. Actors\Missing resolves to nothing and is
    // dropped, while STOVE finds the actor Stove because case is ignored.
    EXPECT_EQ(labels(), (std::vector<std::string>{"ActorTypes\\CTestProp", "Actors\\STOVE"}));
    EXPECT_EQ(child("ActorTypes\\CTestProp")->kind, kDevMenuNodeActorClass);
    EXPECT_EQ(child("Actors\\STOVE")->data, actors[0]);
    // The temporary page is gone again.
    EXPECT_EQ(page->nextSibling, nullptr);

    // A version other than 1 and a file that does not exist end alike: the loader returns false
    // and adds no children.
    for (const char* name : {"old", "absent"}) {
        CDevMenuNode* empty = gDevMenu->addPage(CDevMenu::static_loadTextPage, name);
        EXPECT_FALSE(CDevMenu::static_loadTextPage(empty));
        EXPECT_EQ(empty->firstChild, nullptr);
    }
}

TEST(DevMenuLabel, LongPathsKeepWholeComponents)
{
    FastString out;
    CDevMenuNode::static_formatLabel("Actors\\Stove", out, 48);
    EXPECT_STREQ(out, "Actors\\Stove");
    // Twelve components of four letters: 59 characters.
    std::string path;
    for (char c = 'a'; c < 'a' + 12; ++c) {
        path += std::string(path.empty() ? "" : "\\") + std::string(4, c);
    }
    CDevMenuNode::static_formatLabel(path.c_str(), out, 48);
    // Whole components are kept from both ends: 19 characters, a backslash, three dots, a
    // backslash and 19 more make 43, within the 48 allowed.
    EXPECT_STREQ(out, "aaaa\\bbbb\\cccc\\dddd\\...\\iiii\\jjjj\\kkkk\\llll");
    const std::string solid(60, 'x');
    CDevMenuNode::static_formatLabel(solid.c_str(), out, 48);
    // With no backslash to cut at, the middle is dropped by characters: 22 + 3 + 22 = 47.
    EXPECT_EQ(std::string(out), std::string(22, 'x') + "..." + std::string(22, 'x'));
}

}  // namespace

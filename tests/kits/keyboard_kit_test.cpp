// The keyboard stand-in's own promises: it takes only its own placeholder archive and font, refuses
// to come up without them, and opens and closes over a fixed number of frames.
#include "kits/keyboard/keyboard_kit.h"
#include "kits/keyboard/keyboard_kit_host.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Manager = textinput::extend::memo::Manager;

// Plain host heap behind the allocator's function table. Blocks come from new char[], so release
// must use delete[] on a char pointer.
void* allocate(MEMAllocator* /*allocator*/, u32 size)
{
    return new char[size];
}

void release(MEMAllocator* /*allocator*/, void* block)
{
    delete[] static_cast<char*>(block);
}

const MEMAllocatorFunc kFunctions = {allocate, release};

// Wires font, links and accessor together but loads neither archive nor font, so each test decides
// what the keyboard finds when it is created.
class KeyboardKitTest : public testing::Test {
protected:
    void SetUp() override
    {
        kits::keyboard::reset();
        // Only the first eight bytes carry the magic; the rest of each buffer stays zero.
        memcpy(archive, kits::keyboard::kArchiveMagic, 8);
        memcpy(font, kits::keyboard::kFontMagic, 8);
        allocator.pFunc = &kFunctions;
        fontLink.Set("WiiBitmapFontType1.brfnt", &resFont);
        // Attached and registered while still empty: the tests call Set and SetResource later, on
        // the same objects.
        accessor.Attach(&archiveLink);
        accessor.RegistFont(&fontLink);
    }

    void TearDown() override { kits::keyboard::reset(); }

    char archive[32] = {};
    char font[32] = {};
    MEMAllocator allocator = {};
    nw4r::lyt::ArcResourceLink archiveLink;
    nw4r::ut::ResFont resFont;
    nw4r::lyt::FontRefLink fontLink;
    // Declared last, so it is destroyed before the links and font registered with it.
    nw4r::lyt::MultiArcResourceAccessor accessor;
};

TEST_F(KeyboardKitTest, OnlyItsOwnArchiveAndFontAreTakenAndCreateNeedsBoth)
{
    char wrong[32] = "SBKBFNT1";
    EXPECT_FALSE(archiveLink.Set(wrong, "arc"));
    EXPECT_FALSE(resFont.SetResource(archive));
    EXPECT_EQ(accessor.GetFont("WiiBitmapFontType1.brfnt"), &resFont);
    EXPECT_FALSE(resFont.IsValid());
    {
        // EXPECT_DEATH runs create in a child process, so in this process the keyboard is never
        // created. The scope ends it before the second one is built.
        Manager keyboard(&allocator, &accessor, nullptr);
        EXPECT_DEATH(keyboard.create(nullptr), "no layout archive or font");
    }
    ASSERT_TRUE(archiveLink.Set(archive, "arc"));
    ASSERT_TRUE(resFont.SetResource(font));
    EXPECT_FALSE(resFont.SetResource(font)) << "one resource at a time";
    Manager keyboard(&allocator, &accessor, nullptr);
    keyboard.create(nullptr);
    EXPECT_TRUE(keyboard.isCreated());
    EXPECT_EQ(resFont.RemoveResource(), font);
}

TEST_F(KeyboardKitTest, ItOpensAndClosesOverItsFramesAndKeepsItsTextWithinTheLimit)
{
    ASSERT_TRUE(archiveLink.Set(archive, "arc"));
    ASSERT_TRUE(resFont.SetResource(font));
    Manager keyboard(&allocator, &accessor, nullptr);
    keyboard.create(nullptr);
    keyboard.limitStringLength(3);
    keyboard.setWCString(u"abcdef");
    EXPECT_EQ(std::u16string(keyboard.getWCString()), u"abc");

    keyboard.changeState(1);
    // One calc short of the full count: with 10 animation frames, this loop checks Opening nine
    // times and the calc after it reaches Input.
    for (int frame = 1; frame < Manager::kAnimationFrames; ++frame) {
        keyboard.calc();
        EXPECT_EQ(keyboard.getState(), Manager::eState_Opening);
    }
    keyboard.calc();
    EXPECT_EQ(keyboard.getState(), Manager::eState_Input);
    // Typed text arrives with the next calc. It replaces "abc" and is cut to the same limit of
    // three.
    kits::keyboard::typeText(u"xyzw");
    keyboard.calc();
    EXPECT_EQ(std::u16string(keyboard.getWCString()), u"xyz");

    // The same request that opened the keyboard closes it from Input, and the state changes before
    // any calc runs.
    keyboard.changeState(1);
    EXPECT_EQ(keyboard.getState(), Manager::eState_Closing);
    for (int frame = 0; frame < Manager::kAnimationFrames; ++frame) {
        keyboard.calc();
    }
    EXPECT_EQ(keyboard.getState(), Manager::eState_Closed);
}

}  // namespace

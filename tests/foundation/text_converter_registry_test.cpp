/*
 * Checks the table that maps a type's name to the functions that write and read its value as text.
 * Most cases go through writeText and readText with memory streams, looking at the result, the
 * text or value, and the message left in error. They cover types of several layers, unknown names,
 * repeated registration and a full table. The table is shared by the whole process, so a name that
 * one test adds stays for the tests after it.
 */
#include "entity/actor.h"
#include "foundation/math/vector.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/text/text_converter_registry.h"
#include "game/game_base.h"
#include "render/texture_struct.h"
#include "sdk/os/os_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* const kUnhandledType = "Some one forgot to handle one of the NEW types. Please report!";

// The length is passed because the stream's bytes need not end in a terminator.
std::string written(const COutStreamMemory& out)
{
    return std::string(reinterpret_cast<const char*>(out.getData()), static_cast<size_t>(out.getLength()));
}

}  // namespace

// The test main registers what the program's start-up registers: the game's types are found by name
// like the foundation's own.
TEST(TextConverterRegistry, TypesAreFoundByNameWhateverLayerRegisteredThem)
{
    for (const char* name : {"int", "unsigned", "float", "bool", "cstring", "String", "CVector", "CEulerAngles",
                             "HActor", "textureStruct", "CModelInstance", "CDFMInstance", "CKeyFramedARGB"}) {
        const STextConverter* converter = CTextConverterRegistry::find(name);
        ASSERT_NE(converter, nullptr) << name;
        EXPECT_STREQ(converter->typeName, name);
        EXPECT_NE(converter->write, nullptr) << name;
        EXPECT_NE(converter->read, nullptr) << name;
    }

    CGameBase game;
    CActor chef;
    chef.setName("Chef");
    // A handle is read and written by the actor's name, so the actor has to be in the game's list
    // before the text is converted.
    game.addActorToList(&chef);
    DynamicString error;
    HActor handle;
    CInStreamMemory name("Chef", 4);
    ASSERT_TRUE(CTextConverterRegistry::readText("HActor", name, &handle, -1, error));
    EXPECT_EQ(handle.ptr(), &chef);
    COutStreamMemory out;
    ASSERT_TRUE(CTextConverterRegistry::writeText("HActor", out, &handle, error));
    EXPECT_EQ(written(out), "Chef");

    textureStruct texture;
    const std::string longName(64, 't');
    CInStreamMemory tooLong(longName.data(), 64);
    EXPECT_FALSE(CTextConverterRegistry::readText("textureStruct", tooLong, &texture, -1, error));
    EXPECT_STREQ(error, "Filename is too long to be stored as a texture name");
}

TEST(TextConverterRegistry, ASizedOrFlaggedValueReadsAsAPropertyValue)
{
    DynamicString error;
    // A character array's capacity holds its terminator.
    char text[32];
    const std::string thirtyTwo(32, 'x');
    CInStreamMemory tooLong(thirtyTwo.data(), 32);
    EXPECT_FALSE(CTextConverterRegistry::readText("cstring", tooLong, text, sizeof text, error));
    EXPECT_STREQ(error, "Input value is too long. 31 characters allowed");
    CInStreamMemory fits(thirtyTwo.data(), 31);
    ASSERT_TRUE(CTextConverterRegistry::readText("cstring", fits, text, sizeof text, error));
    EXPECT_EQ(strlen(text), 31u);

    // Angles are wrapped into -pi..pi.
    CEulerAngles angles;
    CInStreamMemory turned("270, 0, 0", 9);
    ASSERT_TRUE(CTextConverterRegistry::readText("CEulerAngles", turned, &angles, -1, error));
    // 270 degrees is 3 pi/2 in radians; taking off a full turn leaves -pi/2.
    EXPECT_NEAR(angles.heading, -static_cast<float>(M_PI) / 2.0f, 1e-5f);
}

TEST(TextConverterRegistry, AnUnregisteredTypeFailsWithTheUnhandledTypeMessage)
{
    EXPECT_EQ(CTextConverterRegistry::find("CNeverRegisteredType"), nullptr);
    DynamicString error;
    int value = 7;
    COutStreamMemory out;
    EXPECT_FALSE(CTextConverterRegistry::writeText("CNeverRegisteredType", out, &value, error));
    EXPECT_STREQ(error, kUnhandledType);
    EXPECT_EQ(out.getLength(), 0);
    // Cleared so that the message found below must come from the read and not from the write
    // before it.
    error = "";
    CInStreamMemory in("1", 1);
    EXPECT_FALSE(CTextConverterRegistry::readText("CNeverRegisteredType", in, &value, -1, error));
    EXPECT_STREQ(error, kUnhandledType);
    EXPECT_EQ(value, 7);
}

namespace {

// Differs from writeEight in the digit alone, so the output tells which of the two registrations
// is in force. Neither looks at the value, so null can be passed for it.
bool writeSeven(COutStream& out, const void* /*value*/, String& /*error*/)
{
    return out.printf("7") >= 0;
}

bool writeEight(COutStream& out, const void* /*value*/, String& /*error*/)
{
    return out.printf("8") >= 0;
}

}  // namespace

TEST(TextConverterRegistry, RegisteringANameAgainReplacesItsConverters)
{
    CTextConverterRegistry::add("TestRegistryType", writeSeven, nullptr);
    CTextConverterRegistry::add("TestRegistryType", writeEight, nullptr);
    DynamicString error;
    COutStreamMemory out;
    ASSERT_TRUE(CTextConverterRegistry::writeText("TestRegistryType", out, nullptr, error));
    EXPECT_EQ(written(out), "8");
    // A type registered without a reader still cannot be read.
    CInStreamMemory in("8", 1);
    int value = 0;
    EXPECT_FALSE(CTextConverterRegistry::readText("TestRegistryType", in, &value, -1, error));
    EXPECT_STREQ(error, kUnhandledType);
}

TEST(TextConverterRegistryDeathTest, AFullTableIsAFatalStop)
{
    auto fill = [] {
        // Static storage keeps each name valid after the loop and after fill returns.
        static char names[CTextConverterRegistry::kMaxConverters][16];
        for (int i = 0; i < CTextConverterRegistry::kMaxConverters; ++i) {
            snprintf(names[i], sizeof names[i], "Filler%d", i);
            CTextConverterRegistry::add(names[i], writeSeven, nullptr);
        }
    };
    // The table already holds the types registered by the test main, so kMaxConverters further
    // names cannot all fit. fill is called in the child process alone, which leaves this one's
    // table as it was.
    EXPECT_EXIT(fill(), testing::ExitedWithCode(sdk::os::kFatalExitCode), "CTextConverterRegistry::add - too many!");
}

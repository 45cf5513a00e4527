// The script joint record and the joint-kind enum as scripts see them: the exported layout, the
// constructor's values and placing the anchor at an actor's tag.
#include "entity/joint_data.h"

#include "foundation/math/xform.h"
#include "test_classes.h"
#include "tests/script/talvo_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace joint_data_test {

// JointDataTest derives from EntityRegistryTest and so cannot inherit these helpers from
// TalvoTest. The using lines make them public here, and the fixture calls them as Script::load and
// the like without being a TalvoTest itself.
struct Script : talvo_test::TalvoTest {
    using TalvoTest::dataOf;
    using TalvoTest::loadMain;
    using TalvoTest::readInt;
    using TalvoTest::runMain;
    using TalvoTest::writeInt;
};

// An actor with one tag, "hook", 2 ft along its body's z.
class CHookActor : public CProp {
public:
    bool getTagToBodyMatrix(const char* tag, CXForm* out) override
    {
        if (strcmp(tag, "hook") != 0) {
            return false;
        }
        // The matrix is reset first, since setting the translation alone would leave the rotation
        // as the caller passed it. For an unknown tag the output is left untouched.
        out->identity();
        out->setTranslation(CVector(0.0f, 0.0f, 2.0f));
        return true;
    }
};

}  // namespace joint_data_test

using namespace joint_data_test;

namespace {

class JointDataTest : public EntityRegistryTest {
protected:
    void SetUp() override
    {
        // The exports have to be in place before a test looks one up or loads a program that calls
        // the record's functions by name.
        EntityRegistryTest::SetUp();
        PhysicsJointGlobals::initClass();
        SJointData::initClass();
    }

    void TearDown() override
    {
        // Deleting an actor takes it off the list, so the head moves on until none is left. This
        // runs before the base class is torn down, while the game still exists.
        while (game.firstActor != nullptr) {
            delete game.firstActor;
        }
        EntityRegistryTest::TearDown();
    }

    // Data: the tag names at 0 and 4, the record's address at 8, the actor's at 12, the result at 16,
    // the record from 24.
    static constexpr int kRecord = 24;

    TalvoProgram* load(const std::string& body)
    {
        // Each load uses the same program name, so the previous one is removed first. Pointers
        // into its data are invalid from here on.
        TalvoVirtualMachine::unloadProgramByName("t");
        TalvoProgram* const program = Script::loadMain(body, 80, ".string \"elsewhere\"\n.string \"hook\"\n");
        if (program != nullptr) {
            // The script cannot work out the address of its own record, so it is written into the
            // data for the script to pass on. The 48-byte record at 24 ends at 72, inside the 80
            // bytes requested.
            Script::writeInt(program, 8, static_cast<s32>(toAddress32(record(program))));
        }
        return program;
    }

    static SJointData* record(TalvoProgram* program)
    {
        // The pointer leads into the program's own data, so it has to be fetched again after each
        // load.
        return reinterpret_cast<SJointData*>(Script::dataOf(program) + kRecord);
    }

    // Calls setPosFromTag with the object and the tag slot given; the result lands at data+16.
    static std::string setPosFromTag(const char* object, int tagSlot)
    {
        // The call frame holds the result at 8, the object at 12, the actor at 16 and the tag at
        // 20. An object of "_" passes null.
        return std::string(" mov [8], _\n mov [12], ") + object + "\n mov [16], [data+12]\n mov [20], [data+" +
               std::to_string(tagSlot) +
               "]\n call #N\"bool SJointData::setPosFromTag{@SJointData}(@CActor,string)\", _, #8\n"
               " mov [data+16], [8]\n ret\n";
    }

    CGameBase game;
};

TEST_F(JointDataTest, ExportsTheScriptLayoutAndTheEnum)
{
    // The offsets fix the binary layout that scripts rely on. The axis takes 12 bytes from 4,
    // which puts loStop at 16; the actor at 44 takes 4 more and ends the record at 48.
    const struct {
        const char* key;
        s32 value;
    } cases[] = {
        {"sizeof(SJointData)", 48},
        {"EPhysicsJointType SJointData::type", 0},
        {"vector SJointData::axis", 4},
        {"float SJointData::loStop", 16},
        {"float SJointData::hiStop", 20},
        {"float SJointData::stopERP", 24},
        {"float SJointData::stopCFM", 28},
        {"vector SJointData::wPos", 32},
        {"@CActor SJointData::actor", 44},
        {"EPhysicsJointType ePhysicsJointBasic", 0},
        {"EPhysicsJointType ePhysicsJointUniversal", 1},
        {"EPhysicsJointType ePhysicsJointBall", 2},
        {"EPhysicsJointType ePhysicsJointHinge", 3},
        {"EPhysicsJointType ePhysicsJointSlider", 4},
        {"EPhysicsJointType ePhysicsJointFixed", 5},
        {"EPhysicsJointType ePhysicsJointHinge2", 6},
        {"EPhysicsJointType ePhysicsJointMax", 7},
    };
    for (const auto& c : cases) {
        const TalvoExport* const found = TalvoVirtualMachine::findExport(c.key);
        ASSERT_NE(found, nullptr) << c.key;
        EXPECT_EQ(found->value, c.value) << c.key;
    }
}

TEST_F(JointDataTest, ANewRecordHoldsItsInitialValues)
{
    TalvoProgram* const program = load(" mov [8], [data+8]\n call #N\"void SJointData::constructor{@SJointData}()\", _, #8\n ret\n");
    ASSERT_NE(program, nullptr);
    // A pattern other than zero fills the record, so each zero found later was written by the
    // constructor.
    memset(record(program), 0x5a, sizeof(SJointData));
    EXPECT_EQ(Script::runMain(program), eProcessTick_Finished);
    const SJointData* const data = record(program);
    EXPECT_EQ(data->type, ePhysicsJointBasic);
    EXPECT_EQ(data->axis, CVector(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(data->loStop, 0.0f);
    EXPECT_EQ(data->hiStop, 0.0f);
    EXPECT_EQ(data->stopERP, 0.8f);
    EXPECT_EQ(data->stopCFM, 0.2f);
    EXPECT_EQ(data->wPos, CVector(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(static_cast<CActor*>(data->actor), nullptr);
}

TEST_F(JointDataTest, SetPosFromTagPlacesTheAnchorOrRaises)
{
    CHookActor* const actor = new CHookActor;
    actor->setName("crane");
    game.addActorToList(actor);
    actor->warpToEulerAngles(CVector(1.0f, 2.0f, 3.0f), CEulerAngles(0.0f, kHalfPi, 0.0f));
    // The tag lies 2 along the body's z, which the quarter turn maps to (2, 0, 0). Added to the
    // position (1, 2, 3), that gives (3, 2, 3).
    const CVector expected = actor->pos + actor->dirMat.transform(CVector(0.0f, 0.0f, 2.0f));

    // Slot 4 holds "hook" and slot 0 "elsewhere", a tag the actor does not have. A null actor
    // gives the same message as a missing tag, while a null record is caught with a message of its
    // own.
    const struct {
        const char* what;
        const char* object;
        bool withActor;
        int tagSlot;
        int result;
        const char* error;
        bool placed;
    } cases[] = {
        {"the tag", "[data+8]", true, 4, eProcessTick_Finished, "", true},
        {"a missing tag", "[data+8]", true, 0, eProcessTick_NativeFailure,
         "Can't get tag position from actor.  Missing tag?", false},
        {"a null actor", "[data+8]", false, 4, eProcessTick_NativeFailure,
         "Can't get tag position from actor.  Missing tag?", false},
        {"a null record", "_", true, 4, eProcessTick_NativeFailure, "SJointData::setPosFromTag - called on NULL object",
         false},
    };
    for (const auto& c : cases) {
        TalvoProgram* const program = load(setPosFromTag(c.object, c.tagSlot));
        ASSERT_NE(program, nullptr);
        Script::writeInt(program, 12, c.withActor ? static_cast<s32>(toAddress32(actor)) : 0);
        // Starting from -1 shows that the 1 read after a success was stored by the script.
        Script::writeInt(program, 16, -1);
        // A known position that matches no expected result, so a failed call can be seen to have
        // left the anchor alone.
        record(program)->wPos = CVector(7.0f, 8.0f, 9.0f);
        std::string error;
        EXPECT_EQ(Script::runMain(program, &error), c.result) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        const CVector wPos = record(program)->wPos;
        const CVector wanted = c.placed ? expected : CVector(7.0f, 8.0f, 9.0f);
        EXPECT_NEAR(wPos.x, wanted.x, 1e-5f) << c.what;
        EXPECT_NEAR(wPos.y, wanted.y, 1e-5f) << c.what;
        EXPECT_NEAR(wPos.z, wanted.z, 1e-5f) << c.what;
        if (c.placed) {
            EXPECT_EQ(Script::readInt(program, 16), 1);
        }
    }
    // Turned a quarter about y, the body's z is the world's x.
    EXPECT_NEAR(expected.x, 3.0f, 1e-5f);
}

}  // namespace

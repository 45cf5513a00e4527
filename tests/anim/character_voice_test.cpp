// A character's lines of dialogue over the sound front end: the length it reports, the process
// radius that keeps a talking character processed, the countdown and who may talk at all.
#include "tests/entity/test_classes.h"
#include "tests/platform/sound_test_support.h"

#include "anim/character.h"

#include <gtest/gtest.h>

namespace {

// Smallest concrete character the tests can create. The fixture registers its class, gives it one
// line of 2000 ms and one of zero length, and the tests then call startTalking and
// processPresentation directly, reading the countdown and radius from its fields.
class CTalkingCharacter : public CCharacter {
public:
    // Empty bodies keep collision out of these tests.
    void handleCollisionDetection(float /*dt*/, bool /*noGravity*/) override {}
    void collisionDetection(CVector& /*move*/, float /*dt*/) override {}
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;
};
CEntityClassType CTalkingCharacter::registryEntry("CTalkingCharacter", nullptr, nullptr, 1, &CCharacter::registryEntry,
                                                  sizeof(CTalkingCharacter));

class CharacterVoiceTest : public sound_test::SoundTest {
protected:
    void SetUp() override
    {
        sound_test::SoundTest::SetUp();
        ASSERT_TRUE(registerEngineBaseClasses());
        // Classes are registered from the base down, since CTalkingCharacter's entry points to
        // CCharacter's as its parent.
        CCharacterBase::initClass(gActorClassRegistry);
        CCharacter::registryEntry.registerAndInherit(gActorClassRegistry);
        CTalkingCharacter::registryEntry.registerAndInherit(gActorClassRegistry);
        // Both files must be written before startWithGlobalBanks, and the events cached after it.
        // The 2000 given here comes back from startTalking as 2.0, so file lengths are
        // milliseconds and the character counts in seconds.
        folder.write("sound/Wii/Global.bnk", sound_test::bankFile("event Say_Line 2000\nevent Say_Nothing 0\n"));
        folder.write("sound/Wii/Global.wwl", sound_test::lengthFile({{"say_line", 2000}, {"say_nothing", 0}}));
        startWithGlobalBanks();
        ASSERT_TRUE(line.cache("Say_Line", false));
        ASSERT_TRUE(nothing.cache("Say_Nothing", false));
        cook = new CTalkingCharacter;
        // A character that is not enabled is refused by startTalking, so every test needs this
        // first.
        cook->createStatus = kCreateStatusEnabled;
    }

    void TearDown() override
    {
        // The character goes first, while its class registry and the sound system still exist.
        delete cook;
        CEntityClassTypeRegistry::ClearSDM();
        TalvoVirtualMachine::kill();
        sound_test::SoundTest::TearDown();
    }

    HSound line;
    HSound nothing;
    CTalkingCharacter* cook = nullptr;
};

TEST_F(CharacterVoiceTest, ATwoSecondLineKeepsTheCharacterProcessedForTwoSecondsOfFrames)
{
    EXPECT_FLOAT_EQ(cook->startTalking(line), 2.0f);
    const u32 playing = cook->voiceInstance.getPlayingID();
    ASSERT_NE(playing, 0u);
    EXPECT_TRUE(kits::sound::isPlaying(playing));
    const float frame = 1.0f / 30.0f;
    // 59 frames of 1/30 s make about 1.967 s, leaving roughly 0.033 s of the line, so the radius
    // must still be the huge one.
    for (int i = 0; i < 59; ++i) {
        cook->processPresentation(frame);
    }
    EXPECT_EQ(cook->processRadius, 1e30f);
    EXPECT_GT(cook->talkTimeLeft, 0.0f);
    // The 60th frame lands on 2 s only within float rounding; the 61st makes sure the countdown
    // has run out. It must stop at exactly zero, not go negative.
    cook->processPresentation(frame);
    cook->processPresentation(frame);
    EXPECT_EQ(cook->talkTimeLeft, 0.0f);
    EXPECT_EQ(cook->processRadius, 250.0f);
    EXPECT_FALSE(cook->voiceInstance.isActive());
    EXPECT_FALSE(kits::sound::isPlaying(playing));
}

TEST_F(CharacterVoiceTest, ALineWithoutLengthLeavesTheRadiusAndANewLineStopsTheOld)
{
    cook->startTalking(line);
    const u32 first = cook->voiceInstance.getPlayingID();
    // Even a zero-length line replaces the current one: the countdown drops from 2 to 0 and the
    // radius returns to 250 without a frame being processed.
    EXPECT_FLOAT_EQ(cook->startTalking(nothing), 0.0f);
    EXPECT_FALSE(kits::sound::isPlaying(first));
    EXPECT_EQ(cook->talkTimeLeft, 0.0f);
    EXPECT_EQ(cook->processRadius, 250.0f);
}

TEST_F(CharacterVoiceTest, TheDeadAndTheDisabledDoNotTalkAndLeaveTheCurrentLinePlaying)
{
    cook->startTalking(line);
    const u32 playing = cook->voiceInstance.getPlayingID();
    cook->deadState = 1;
    EXPECT_EQ(cook->startTalking(line), 0.0f);
    // Alive again, so the next refusal can come only from the disabled status.
    cook->deadState = 0;
    cook->createStatus = kCreateStatusDisabled;
    EXPECT_EQ(cook->startTalking(line), 0.0f);
    EXPECT_EQ(cook->voiceInstance.getPlayingID(), playing);
    EXPECT_TRUE(kits::sound::isPlaying(playing));
    // No frame has run, so the countdown still holds the full two seconds unless a refused call
    // changed it.
    EXPECT_FLOAT_EQ(cook->talkTimeLeft, 2.0f);
}

}  // namespace

// The lip-sync token timer: queued time held at zero and finished tokens replaced by the last one.
#include "anim/phoneme_parser.h"

#include <gtest/gtest.h>

namespace {

class PhonemeParserTest : public testing::Test {
protected:
    void SetUp() override { CPhonemeParser::Init("sound/phonemes.txt"); }
    void TearDown() override { CPhonemeParser::Shutdown(); }

    static void addToken(const char* text, float remaining)
    {
        CPhonemeParser::TokenInfo& token = CPhonemeParser::mTokens[CPhonemeParser::mNumTokens++];
        token = CPhonemeParser::TokenInfo();
        token.text = text;
        token.remainingTime = remaining;
    }
};

TEST_F(PhonemeParserTest, WithoutTokensOnlyTheQueuedTimeRunsDownToZero)
{
    CPhonemeParser::mTimeQueued = 0.25f;
    EXPECT_TRUE(CPhonemeParser::Update(0.1f));
    EXPECT_FLOAT_EQ(CPhonemeParser::mTimeQueued, 0.15f);
    EXPECT_TRUE(CPhonemeParser::Update(1.0f));
    EXPECT_EQ(CPhonemeParser::mTimeQueued, 0.0f);
    EXPECT_EQ(CPhonemeParser::mNumTokens, 0u);
}

TEST_F(PhonemeParserTest, AFinishedTokenTakesTheLastOneAndItsSlotIsLookedAtAgain)
{
    addToken("a", 0.5f);
    addToken("b", 2.0f);
    addToken("c", 0.1f);
    addToken("d", 3.0f);
    // "a" and "c" end: "d" moves into slot 0 and stays; "c", by then the last, is dropped.
    EXPECT_FALSE(CPhonemeParser::Update(0.5f));
    ASSERT_EQ(CPhonemeParser::mNumTokens, 2u);
    EXPECT_STREQ(CPhonemeParser::mTokens[0].text, "d");
    EXPECT_STREQ(CPhonemeParser::mTokens[1].text, "b");
    EXPECT_FLOAT_EQ(CPhonemeParser::mTokens[0].remainingTime, 2.5f);

    // Two finished at once in the last slots: the last is moved onto itself and removed too.
    EXPECT_TRUE(CPhonemeParser::Update(3.0f));

    addToken("e", 1.0f);
    CPhonemeParser::mTimeQueued = 4.0f;
    CPhonemeParser::mPhonemeSet.add().add(CPhonemeParser::PhonemeProperty{'a', 1.0f});
    CPhonemeParser::mMiddleOverlap.add().add(0.5f);
    CPhonemeParser::Shutdown();
    EXPECT_EQ(CPhonemeParser::mNumTokens, 0u);
    EXPECT_EQ(CPhonemeParser::mTimeQueued, 0.0f);
    EXPECT_EQ(CPhonemeParser::mPhonemeSet.n(), 0);
    EXPECT_EQ(CPhonemeParser::mMiddleOverlap.n(), 0);
}

}  // namespace

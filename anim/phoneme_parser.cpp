#include "anim/phoneme_parser.h"

#include "anim/character.h"

#include <cstdio>

CPhonemeParser::TokenInfo CPhonemeParser::mTokens[kMaxTokens] = {};
u32 CPhonemeParser::mNumTokens = 0;
float CPhonemeParser::mTimeQueued = 0.0f;
Array<Array<CPhonemeParser::PhonemeProperty>> CPhonemeParser::mPhonemeSet;
Array<Array<float>> CPhonemeParser::mMiddleOverlap;

namespace {

const char kPhonemeLetters[] = "aeiouWS";

// What a finished token leaves behind: a line for a debug channel that this game does not show, and
// the speaker's voice position asked for and not used.
void finishToken(u32 index, const CPhonemeParser::TokenInfo& token)
{
    const bool known = token.phoneme >= 0 && token.phoneme < static_cast<s32>(sizeof kPhonemeLetters - 1);
    char line[320];
    snprintf(line, sizeof line, "Playing token %d phoneme %c [%s]\n", static_cast<int>(index),
             known ? kPhonemeLetters[token.phoneme] : '?', token.text != nullptr ? token.text : "none");
    CCharacter* const speaker = token.character.ptr();
    if (speaker != nullptr && token.text != nullptr && token.active) {
        speaker->getVoicePosition();
    }
}

}  // namespace

bool CPhonemeParser::Init(const char* /*fileName*/)
{
    Shutdown();
    return true;
}

void CPhonemeParser::Shutdown()
{
    mTimeQueued = 0.0f;
    for (u32 i = 0; i < mNumTokens; ++i) {
        mTokens[i].character = CEntityHandle<CCharacter>();
    }
    mNumTokens = 0;
    mPhonemeSet.empty();
    mMiddleOverlap.empty();
}

bool CPhonemeParser::Update(float dt)
{
    for (u32 i = 0; i < mNumTokens; ++i) {
        mTokens[i].remainingTime -= dt;
    }
    mTimeQueued -= dt;
    if (mTimeQueued < 0.0f) {
        mTimeQueued = 0.0f;
    }
    // A finished token takes the last live one's place, which is then looked at in the same slot.
    u32 i = 0;
    while (i < mNumTokens) {
        if (mTokens[i].remainingTime > 0.0f) {
            ++i;
            continue;
        }
        finishToken(i, mTokens[i]);
        --mNumTokens;
        mTokens[i] = mTokens[mNumTokens];
        mTokens[mNumTokens].character = CEntityHandle<CCharacter>();
    }
    return mNumTokens == 0;
}

#include "anim/phoneme_parser.h"

CPhonemeParser::TokenInfo CPhonemeParser::mTokens[kMaxTokens] = {};
u32 CPhonemeParser::mNumTokens = 0;
float CPhonemeParser::mTimeQueued = 0.0f;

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
        --mNumTokens;
        mTokens[i] = mTokens[mNumTokens];
        mTokens[mNumTokens].character = CEntityHandle<CCharacter>();
    }
    return mNumTokens == 0;
}

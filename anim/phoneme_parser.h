// Lip sync: timed phoneme tokens that move a speaking character's mouth. Nothing in this game queues
// a token, so the list runs empty; the game still updates it every frame.
#pragma once

#include "entity/entity_handle.h"
#include "foundation/containers/array.h"
#include "sdk/types.h"

class CCharacter;

class CPhonemeParser {
public:
    static constexpr int kMaxTokens = 256;

    struct TokenInfo {
        const char* text;
        float start;
        float length;
        float remainingTime;
        float weight;
        // Into the letters "aeiouWS".
        s32 phoneme;
        bool active;
        CEntityHandle<CCharacter> character;
    };

    // One entry of the phoneme table. No table is read, so none is ever made.
    struct PhonemeProperty {
        char phoneme;
        float weight;
    };

    // The phoneme table is not read: this only clears the parser.
    static bool Init(const char* fileName);
    // Clears the queued time, every token and both tables.
    static void Shutdown();
    // Counts the tokens and the queued time down by dt and drops the finished tokens; true when no
    // token is left.
    static bool Update(float dt);

    static TokenInfo mTokens[kMaxTokens];
    static u32 mNumTokens;
    static float mTimeQueued;
    static Array<Array<PhonemeProperty>> mPhonemeSet;
    static Array<Array<float>> mMiddleOverlap;
};

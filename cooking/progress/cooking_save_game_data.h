// The cooking save record: options, unlocks, the challenges' high scores and the twelve player tokens.
// One record exists in memory; the game loads it from and saves it to the console's flash memory.
#pragma once

#include "sdk/types.h"

struct SCookingChallengeRecord {
    s32 scores[5];
    s32 dates[5];
    u32 flags;
};

struct SCookingPlayerToken {
    static constexpr int kNameSize = 16;
    static constexpr int kChallengeCount = 12;

    // An empty name marks an unused token.
    char Name[kNameSize];
    s32 Icon;
    u32 Trophies;
    SCookingChallengeRecord challenges[kChallengeCount];
};
static_assert(sizeof(SCookingPlayerToken) == 552, "a player token is 552 bytes");

struct SCookingSaveRecord {
    static constexpr int kTokenCount = 12;
    static constexpr int kHighScoreBytes = 6240;

    s32 SoundLevel;
    s32 MusicLevel;
    s32 DialogLevel;
    s32 Brightness;
    s32 ShowSubtitles;
    s32 UseCelsius;
    s32 PlayTips;
    u32 unlockBits;
    u8 highScores[kHighScoreBytes];
    SCookingPlayerToken tokens[kTokenCount];
};
static_assert(sizeof(SCookingSaveRecord) == 12896, "the save record is 12,896 bytes");

class CookingSaveGameData {
public:
    // Makes the record's commands reachable from the menu movies; the record starts at its defaults.
    static void Initialize();
    // The one record in memory.
    static SCookingSaveRecord* GetSaveGameData();
};

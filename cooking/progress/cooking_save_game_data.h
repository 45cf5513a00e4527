// The cooking save record: the seven options, the unlock bits, the five best scores of each of the
// twelve challenges and twelve player tokens. One record exists in memory; it is stored byte for byte
// as the user data of save slot 0, 12,896 bytes of big-endian fields, and reached by scripts through
// data bags and by the menu movies through their ExternalInterface commands.
#pragma once

#include "sdk/types.h"

class CDataBag;

namespace gameswf {
struct fn_call;
class as_value;
}  // namespace gameswf

constexpr int kChallengeCount = 12;
constexpr int kHighScorePlaces = 5;

struct SCookingChallengeRecord {
    static constexpr int kSlotCount = 5;

    // Slot 0 best; each date belongs to the score in the same slot.
    s32 scores[kSlotCount];
    s32 dates[kSlotCount];
    // Bits 0-1: the medal, 0 for none.
    u32 flags;
};

struct SCookingPlayerToken {
    static constexpr int kNameSize = 16;

    // An empty name marks an unused token. Always ends inside its 16 bytes.
    char Name[kNameSize];
    s32 Icon;
    u32 Trophies;
    SCookingChallengeRecord challenges[kChallengeCount];
};

// One line of a challenge's high-score table: up to four names, each with its icon and score.
struct SCookingHighScoreEntry {
    static constexpr int kNameCount = 4;

    struct SName {
        char name[SCookingPlayerToken::kNameSize];
        s32 icon;
        s32 score;
    };

    s32 nameCount;
    SName names[kNameCount];
    s32 date;

    // The sum of the four scores; wide, since a bag may hand any four.
    s64 total() const;
    // Whether a script's int holds the total: a script adds the four scores in one (the sample challenge's
    // HUD shows its best so), and the front end shows the total as it is, so the record keeps no other.
    bool totalFitsScriptInt() const;
};

struct SCookingSaveRecord {
    static constexpr int kTokenCount = 12;
    static constexpr int kOptionCount = 7;
    // The size of the record as stored.
    static constexpr int kStoredSize = 12896;

    s32 SoundLevel;
    s32 MusicLevel;
    s32 DialogLevel;
    s32 Brightness;
    s32 ShowSubtitles;
    s32 UseCelsius;
    s32 PlayTips;
    u32 unlockBits;
    SCookingHighScoreEntry highScores[kHighScorePlaces][kChallengeCount];
    SCookingPlayerToken tokens[kTokenCount];

    // The record as stored, and back; the names read are cut to end inside their fields, and a high score
    // whose total no script's int holds is dropped.
    void write(u8 (&bytes)[kStoredSize]) const;
    void read(const u8 (&bytes)[kStoredSize]);

private:
    void dropHighScoresNoScriptHolds();
};

// What the save record asks of the movie bridge above it; the game registers these at start-up. Unset,
// the record has no movie commands.
struct SSaveRecordGameHooks {
    typedef bool (*TMovieCallback)(const char* tag, const gameswf::fn_call& call);

    void (*addMovieCallback)(TMovieCallback callback);
    // False, and the value untouched, when the movie is not loaded.
    bool (*getVariable)(const char* tag, const char* path, gameswf::as_value* value);
    void (*setVariable)(const char* tag, const char* path, const gameswf::as_value& value);
    // The call's argument truncated to an int; 0 for what is not a number.
    int (*argumentAsInt)(const gameswf::fn_call& call, int index);
};

extern SSaveRecordGameHooks gSaveRecordGameHooks;

class CookingSaveGameData {
public:
    // Hands the menu movies' commands to ExternalInterfaceCallback; the record starts at its defaults
    // without high scores.
    static void Initialize();
    // The one record in memory.
    static SCookingSaveRecord* GetSaveGameData();
    // Back to the start-up state: defaults without high scores, and Load may run again.
    static void Reset();

    // The options of the table, unlock bits 0, tokens empty; with high scores, the table is filled with
    // the two hosts' scores from the point values, drawn from the engine's random generator.
    static void MakeDefaults(SCookingSaveRecord& record, bool withHighScores);
    // The name of a challenge, 0 to 11, by which the defaults find its scores in the point values: place p
    // takes the value of the name followed by MedalName(p) ("StirFryGold"); null for another number.
    static const char* ChallengeName(int challenge);
    // The medal of a high-score place: "Gold", "Silver", "Bronze", then "" for places 3 and 4.
    static const char* MedalName(int place);

    // Reads save slot 0 once per run (nothing while save access is disabled). A missing, bad or short
    // save leaves the defaults with high scores; memory errors show the save-memory dialog, anything
    // else is saved anew at once. Then applies the options.
    static void Load();
    // Writes the record to save slot 0; createFile makes the banner and file when missing.
    static void Save(bool createFile);
    // A save asked for by a movie ("SaveGame", "CreatePlayerToken"): the record is written once, by
    // SaveIfRequested, however often a movie asks within a frame, with the record as it is then, so no later
    // state asked for is lost.
    static void RequestSave();
    // Writes the record when a save was asked for since the last write (not inside a save under way, which
    // writes the record as it is); the game calls it at the start and the end of each frame, as a level
    // unloads, and before Reset or Power ends the program.
    static void SaveIfRequested();
    // Deletes the game's save files; the save-memory dialog's choice.
    static void Delete();
    // The options to the screen brightness, the sound volumes and the game's text settings.
    static void Apply();

    static int GetNumOptions() { return SCookingSaveRecord::kOptionCount; }
    // Options 0 to 6 in the order SoundLevel, MusicLevel, DialogLevel, Brightness, ShowSubtitles,
    // UseCelsius, PlayTips; -1 for any other index.
    static int GetOptions(int index);
    // Each option key the bag holds replaces that option.
    static void SetOptions(const CDataBag& bag);
    static int GetUnlockables();
    // ORs the bits in; returns those that were not set before.
    static int SetUnlockables(int unlockables);

    // Tokens outside 0..11, challenges outside 0..11 and places outside 0..4 make a setter change
    // nothing (answering -1, or 0 for SetPlayerInfo) and a getter give neutral values. Missing keys of a
    // setter stop the game.
    // "Name", "Icon", "Trophies" required; returns the trophy bits newly earned.
    static int SetPlayerInfo(const CDataBag& bag, int token);
    static void GetPlayerInfo(CDataBag& bag, int token);
    // "Score", "Date", "Flags" required; 0 when the score made the token's five best, else -1.
    static int SetPlayerChallengeInfo(const CDataBag& bag, int token, int challenge);
    static void GetPlayerChallengeInfo(CDataBag& bag, int token, int challenge, int place);
    // "Name0".."Name3", "Icon0".."Icon3", "Score0".."Score3", "Date" required; the place 0..4 where the
    // entry lands, or -1 when its total is below place 4 or no int holds it (which, asked by a script,
    // fails the script).
    static int SetHighScoreInfo(const CDataBag& bag, int challenge);
    static void GetHighScoreInfo(CDataBag& bag, int challenge, int place);

    // The menu movies' commands "CreatePlayerToken", "GetHighScoreEntry", "GetPlayerScoreEntry" and
    // "GetMedal"; results go to the movie "alpha_menu". True when the command is answered for good.
    static bool ExternalInterfaceCallback(const char* movieTag, const gameswf::fn_call& call);
};

/*
 * Keeps the cooking game's one save record in memory and moves it between the stored slot, the
 * scripts' data bags and the menu movies. At start-up Initialize fills the record with defaults,
 * then Load replaces them with the stored bytes or with defaults that include high scores, and
 * applies the options. Setters change only the record in memory; Save turns it into big-endian
 * bytes and stores them. A movie that creates a token only raises a request flag, which
 * SaveIfRequested turns into one write. The getters and movie commands share the range checks at
 * the top, so a bad number yields neutral values.
 */
#include "cooking/progress/cooking_save_game_data.h"

#include "cooking/gestures/scoring_manager.h"
#include "foundation/core/fatal.h"
#include "foundation/math/math_utils.h"
#include "foundation/streams/big_endian.h"
#include "game/game_base.h"
#include "kits/swf/gameswf_value.h"
#include "platform/save/save_game.h"
#include "platform/sound/sound_front_end.h"
#include "script/events/data_bag.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "ui/screens/screen_game_hooks.h"
#include "ui/screens/screen_manager.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

// Starts with every hook null, and each use tests its hook first, so the record also works with no
// movie bridge behind it.
SSaveRecordGameHooks gSaveRecordGameHooks = {};

namespace {

// Scripts, movies and the save code all work on this one object. GetSaveGameData hands out its
// address, which stays the same across Reset and Load.
SCookingSaveRecord sRecord;
// Set as soon as Load starts, whatever its result, so a failed load is not tried again until Reset
// clears it.
bool sLoaded = false;
bool sSaveRequested = false;
// A save under way: the flash memory's wait inside it may see Reset or Power, whose write of a save asked
// for must not start a second save inside this one, which already writes the record as it is.
bool sSaving = false;

// The index is the challenge number used throughout the record, so the order must match the stored
// tables. The spelling matters too, since MakeDefaults builds its point-value keys from these
// names.
const char* const kChallengeNames[kChallengeCount] = {"Eggs",   "Quesadillas", "Sandwich", "Pancakes",
                                                      "Burgers", "StirFry",     "Salmon",   "Chicken",
                                                      "Tuna",    "Lasagna",     "TBone",    "Meatballs"};
// The two empty names make the keys of places 3 and 4 the bare challenge name: "Eggs" for both,
// against "EggsGold" for place 0.
const char* const kMedalNames[kHighScorePlaces] = {"Gold", "Silver", "Bronze", "", ""};
const char* const kHostNames[2] = {"Zelka", "Dunt"};
// The host's index is added to this, so "Zelka" gets icon 17 and "Dunt" icon 18.
constexpr int kFirstHostIcon = 17;
const char* const kMenuMovie = "alpha_menu";
// Masks the medal in a challenge's flags. The medal is a small number from 0 to 3 rather than
// separate bits, so it has to be replaced and not ORed like the rest.
constexpr u32 kMedalBits = 0x3;

bool validToken(int token)
{
    return token >= 0 && token < SCookingSaveRecord::kTokenCount;
}

bool validChallenge(int challenge)
{
    return challenge >= 0 && challenge < kChallengeCount;
}

bool validPlace(int place)
{
    return place >= 0 && place < kHighScorePlaces;
}

// Clears the whole field first, so nothing of a longer old name stays behind to be stored, and
// copies at most 15 bytes, so the last one remains NUL. A null name gives an empty one. Because of
// the clearing, name must not point into out.
void copyName(char (&out)[SCookingPlayerToken::kNameSize], const char* name)
{
    memset(out, 0, sizeof out);
    strncpy(out, name != nullptr ? name : "", sizeof out - 1);
}

// --- The stored form ---------------------------------------------------------------------------

class CRecordWriter {
public:
    // The buffer must have room for all that is written through this cursor, as the position is
    // not checked against an end. SCookingSaveRecord::write meets this by filling exactly
    // kStoredSize bytes.
    explicit CRecordWriter(u8* bytes) : m_bytes(bytes), m_at(0) {}
    void word(u32 value)
    {
        writeBigEndian32(m_bytes + m_at, value);
        m_at += 4;
    }
    // Names go out as raw bytes at full width, NUL padding included, so the fields after them sit
    // at fixed offsets.
    void name(const char (&text)[SCookingPlayerToken::kNameSize])
    {
        memcpy(m_bytes + m_at, text, sizeof text);
        m_at += sizeof text;
    }
private:
    u8* m_bytes;
    int m_at;
};

// The mirror of CRecordWriter: its calls must come in the same order and with the same widths,
// since the stored bytes hold no tags or lengths to find the place again.
class CRecordReader {
public:
    explicit CRecordReader(const u8* bytes) : m_bytes(bytes), m_at(0) {}
    u32 word()
    {
        const u32 value = readBigEndian32(m_bytes + m_at);
        m_at += 4;
        return value;
    }
    // Signed fields were cast to unsigned bits when written; casting back restores negative
    // values, so -1 goes out as FF FF FF FF and returns as -1.
    s32 integer() { return static_cast<s32>(word()); }
    // A name without its NUL inside the field is cut at the field's last byte.
    void name(char (&text)[SCookingPlayerToken::kNameSize])
    {
        memcpy(text, m_bytes + m_at, sizeof text);
        text[sizeof text - 1] = '\0';
        m_at += sizeof text;
    }
private:
    const u8* m_bytes;
    int m_at;
};

// --- Errors ------------------------------------------------------------------------------------

// The save-memory dialog for a memory error; false for errors the game gets over by saving anew. A
// load that failed is got over by saving anew; a save that failed has nothing after it, so it always
// shows the dialog: the result it held would otherwise be lost without a word.
bool showStorageError(int err, bool saving)
{
    // The switch only picks the dialog. Returning false from inside it leaves the error to the
    // caller: Load then writes a new save, while Save ignores the answer.
    cScreenManager::eNANDErrorType kind = cScreenManager::eNANDError_None;
    switch (err) {
    case -7:
    case -8:
        kind = cScreenManager::eNANDError_Damaged;
        break;
    case kStorageErrorFailed:
        if (!saving) {
            return false;
        }
        kind = cScreenManager::eNANDError_Damaged;
        break;
    case kStorageErrorNoRoomBlocks:
        kind = cScreenManager::eNANDError_NoSpaceSized;
        break;
    // The memory filled up while the file was written, after the room check passed.
    case kStorageErrorMaxBlocks:
    case kStorageErrorMaxFiles:
        if (!saving) {
            return false;
        }
        kind = cScreenManager::eNANDError_NoSpace;
        break;
    case kStorageErrorNoRoomFiles:
        kind = cScreenManager::eNANDError_NoSpace;
        break;
    case kSaveStatusInvalidImage:
        kind = cScreenManager::eNANDError_Corrupted;
        break;
    default:
        return false;
    }
    cScreenManager* const screens =
        gScreenGameHooks.screenManager != nullptr ? gScreenGameHooks.screenManager() : nullptr;
    if (screens != nullptr) {
        screens->PushNANDErrorScreen(kind);
    }
    // True even when there was no screen manager to take the dialog, so in that case too Load does
    // not write over the slot.
    return true;
}

// --- Movie commands ----------------------------------------------------------------------------

void setMenuVariable(const char* path, const gameswf::as_value& value)
{
    if (gSaveRecordGameHooks.setVariable != nullptr) {
        gSaveRecordGameHooks.setVariable(kMenuMovie, path, value);
    }
}

// Without the hook, or when the movie is not loaded, the caller gets a default-constructed value,
// so callers must cope with one that holds no usable number.
gameswf::as_value menuVariable(const char* path)
{
    gameswf::as_value value;
    if (gSaveRecordGameHooks.getVariable != nullptr) {
        gSaveRecordGameHooks.getVariable(kMenuMovie, path, &value);
    }
    return value;
}

int argumentAsInt(const gameswf::fn_call& call, int index)
{
    return gSaveRecordGameHooks.argumentAsInt != nullptr ? gSaveRecordGameHooks.argumentAsInt(call, index) : 0;
}

// Reads the registers the movie filled beforehand and overwrites the chosen token whole: its
// trophies and challenge scores go back to 0 along with the new name and icon. The result is false
// whether or not a token was made.
bool createPlayerToken()
{
    const gameswf::as_value name = menuVariable("token_name_register");
    const gameswf::as_value icon = menuVariable("token_icon_index_register");
    // Kept as a double until its range is known, because casting an out-of-range double to int is
    // undefined. The test below is written as a negation so that NaN, which fails both
    // comparisons, is turned away as well. A fraction is cut: 3.7 means token 3.
    const double number = menuVariable("token_number_register").to_number();
    // The movie may hand anything: a number outside the table creates nothing.
    if (!(number >= 0.0 && number < SCookingSaveRecord::kTokenCount)) {
        return false;
    }
    SCookingPlayerToken& token = sRecord.tokens[static_cast<int>(number)];
    memset(&token, 0, sizeof token);
    copyName(token.Name, name.to_string());
    // A number outside the int range (or none at all) reads as icon 0, as a command's number argument does.
    const double iconNumber = icon.to_number();
    token.Icon = iconNumber > -2147483649.0 && iconNumber < 2147483648.0 ? static_cast<s32>(iconNumber) : 0;
    // Written with the frame's save, as "SaveGame" is: a movie that creates tokens in a loop cannot hold the frame.
    CookingSaveGameData::RequestSave();
    return false;
}

// Sets all nine registers even for a bad challenge or place, with icons -1, empty names and score
// 0, so the movie cannot show values left from an earlier query.
bool getHighScoreEntry(int challenge, int place)
{
    const SCookingHighScoreEntry* const entry =
        validChallenge(challenge) && validPlace(place) ? &sRecord.highScores[place][challenge] : nullptr;
    char path[40];
    for (int k = 0; k < SCookingHighScoreEntry::kNameCount; ++k) {
        // The movie counts its registers from 1 while the record counts names from 0, hence k + 1:
        // names[0] goes to token_icon_index_register_1.
        snprintf(path, sizeof path, "token_icon_index_register_%d", k + 1);
        setMenuVariable(path, gameswf::as_value(entry != nullptr ? entry->names[k].icon : -1));
    }
    for (int k = 0; k < SCookingHighScoreEntry::kNameCount; ++k) {
        snprintf(path, sizeof path, "token_name_register_%d", k + 1);
        setMenuVariable(path, gameswf::as_value(entry != nullptr ? entry->names[k].name : ""));
    }
    // The total is 64 bits wide and is handed over as a double, which holds a sum of four 32-bit
    // scores exactly.
    setMenuVariable("score_register", gameswf::as_value(entry != nullptr ? static_cast<double>(entry->total()) : 0.0));
    return true;
}

// Here place picks one of the token's own five score slots, not a line of the high-score table.
// The shared place check fits only because kHighScorePlaces and kSlotCount are both 5; if one
// changes, this check must change with it.
bool getPlayerScoreEntry(int challenge, int tokenIndex, int place)
{
    const bool valid = validChallenge(challenge) && validToken(tokenIndex) && validPlace(place);
    const SCookingPlayerToken* const token = valid ? &sRecord.tokens[tokenIndex] : nullptr;
    setMenuVariable("token_icon_index_register_1", gameswf::as_value(token != nullptr ? token->Icon : -1));
    setMenuVariable("score_register",
                    gameswf::as_value(token != nullptr ? token->challenges[challenge].scores[place] : 0));
    setMenuVariable("token_name_register_1", gameswf::as_value(token != nullptr ? token->Name : ""));
    return true;
}

bool getMedal(int challenge, int tokenIndex)
{
    int medal = 0;
    // An empty name marks an unused token, which reports medal 0 whatever its flags hold.
    if (validChallenge(challenge) && validToken(tokenIndex) && sRecord.tokens[tokenIndex].Name[0] != '\0') {
        medal = static_cast<int>(sRecord.tokens[tokenIndex].challenges[challenge].flags & kMedalBits);
    }
    setMenuVariable("best_medal", gameswf::as_value(medal));
    return false;
}

bool onMovieCommand(const char* tag, const gameswf::fn_call& call)
{
    return CookingSaveGameData::ExternalInterfaceCallback(tag, call);
}

// --- Data-bag helpers ----------------------------------------------------------------------------

bool bagHasInts(const CDataBag& bag, const char* const* keys, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!bag.containsInt(keys[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Adds all four names without looking at nameCount; unused ones count 0 because entries are zeroed
// before they are filled. Four 32-bit scores cannot overflow the 64-bit sum.
s64 SCookingHighScoreEntry::total() const
{
    s64 sum = 0;
    for (const SName& name : names) {
        sum += name.score;
    }
    return sum;
}

bool SCookingHighScoreEntry::totalFitsScriptInt() const
{
    const s64 sum = total();
    return sum >= INT32_MIN && sum <= INT32_MAX;
}

// The order of fields here is the file format, and read must follow it step by step. The sizes add
// up to kStoredSize: 32 bytes for the options and unlock bits, 60 high-score entries of 104 bytes
// (6,240) and 12 tokens of 552 bytes (6,624), 12,896 in all. A new or wider field changes that sum
// and the meaning of existing saves.
void SCookingSaveRecord::write(u8 (&bytes)[kStoredSize]) const
{
    CRecordWriter out(bytes);
    const s32 options[] = {SoundLevel, MusicLevel, DialogLevel, Brightness, ShowSubtitles, UseCelsius, PlayTips};
    for (const s32 option : options) {
        out.word(static_cast<u32>(option));
    }
    out.word(unlockBits);
    // Goes place by place with the twelve challenges inside each, following the array's layout, so
    // the five places of one challenge are not next to each other in the file.
    for (const auto& place : highScores) {
        for (const SCookingHighScoreEntry& entry : place) {
            out.word(static_cast<u32>(entry.nameCount));
            for (const SCookingHighScoreEntry::SName& name : entry.names) {
                out.name(name.name);
                out.word(static_cast<u32>(name.icon));
                out.word(static_cast<u32>(name.score));
            }
            out.word(static_cast<u32>(entry.date));
        }
    }
    for (const SCookingPlayerToken& token : tokens) {
        out.name(token.Name);
        out.word(static_cast<u32>(token.Icon));
        out.word(token.Trophies);
        for (const SCookingChallengeRecord& challenge : token.challenges) {
            for (const s32 score : challenge.scores) {
                out.word(static_cast<u32>(score));
            }
            for (const s32 date : challenge.dates) {
                out.word(static_cast<u32>(date));
            }
            out.word(challenge.flags);
        }
    }
}

void SCookingSaveRecord::read(const u8 (&bytes)[kStoredSize])
{
    CRecordReader in(bytes);
    // Must list the options in the same order as the array in write; swapping two here would
    // silently exchange their stored values.
    s32* const options[] = {&SoundLevel, &MusicLevel, &DialogLevel, &Brightness, &ShowSubtitles, &UseCelsius, &PlayTips};
    for (s32* option : options) {
        *option = in.integer();
    }
    unlockBits = in.word();
    for (auto& place : highScores) {
        for (SCookingHighScoreEntry& entry : place) {
            entry.nameCount = in.integer();
            for (SCookingHighScoreEntry::SName& name : entry.names) {
                in.name(name.name);
                name.icon = in.integer();
                name.score = in.integer();
            }
            entry.date = in.integer();
        }
    }
    // Runs only once the whole table is in, because closing a gap in one challenge needs all five
    // of its places.
    dropHighScoresNoScriptHolds();
    for (SCookingPlayerToken& token : tokens) {
        in.name(token.Name);
        token.Icon = in.integer();
        token.Trophies = in.word();
        for (SCookingChallengeRecord& challenge : token.challenges) {
            for (s32& score : challenge.scores) {
                score = in.integer();
            }
            for (s32& date : challenge.dates) {
                date = in.integer();
            }
            challenge.flags = in.word();
        }
    }
}

// A save written before the record held its totals to a script's int may hold one that is not: it goes, the
// places below it move up, and the table ends in an empty place.
void SCookingSaveRecord::dropHighScoresNoScriptHolds()
{
    for (int challenge = 0; challenge < kChallengeCount; ++challenge) {
        int kept = 0;
        for (int place = 0; place < kHighScorePlaces; ++place) {
            if (highScores[place][challenge].totalFitsScriptInt()) {
                // kept never runs ahead of place, so no entry is overwritten before it has been
                // looked at. If only place 1 fails, places 2, 3 and 4 move to 1, 2 and 3, and
                // place 4 is cleared below. With nothing to drop, each entry is copied onto
                // itself.
                highScores[kept++][challenge] = highScores[place][challenge];
            }
        }
        for (; kept < kHighScorePlaces; ++kept) {
            memset(&highScores[kept][challenge], 0, sizeof highScores[kept][challenge]);
        }
    }
}

// The movie callback is offered once, here, so the hooks must be set before this call or the menu
// commands stay unconnected.
void CookingSaveGameData::Initialize()
{
    Reset();
    if (gSaveRecordGameHooks.addMovieCallback != nullptr) {
        gSaveRecordGameHooks.addMovieCallback(onMovieCommand);
    }
}

SCookingSaveRecord* CookingSaveGameData::GetSaveGameData()
{
    return &sRecord;
}

// Also drops a save that was asked for but not yet written, so a caller that wants it kept must
// call SaveIfRequested first.
void CookingSaveGameData::Reset()
{
    MakeDefaults(sRecord, false);
    sLoaded = false;
    sSaveRequested = false;
}

const char* CookingSaveGameData::ChallengeName(int challenge)
{
    return validChallenge(challenge) ? kChallengeNames[challenge] : nullptr;
}

const char* CookingSaveGameData::MedalName(int place)
{
    return validPlace(place) ? kMedalNames[place] : "";
}

void CookingSaveGameData::MakeDefaults(SCookingSaveRecord& record, bool withHighScores)
{
    // Zeroes everything first, so the tokens, the unlock bits and any name the code below does not
    // fill are empty.
    memset(&record, 0, sizeof record);
    record.SoundLevel = 75;
    record.MusicLevel = 75;
    record.DialogLevel = 75;
    record.Brightness = 70;
    record.ShowSubtitles = 1;
    record.UseCelsius = 0;
    record.PlayTips = 1;
    // Leaving here draws nothing from the random generator, so start-up and Reset do not disturb
    // its sequence.
    if (!withHighScores) {
        return;
    }
    // The two hosts take turns through the whole table.
    int host = static_cast<int>(randomNumber() & 1);
    for (int challenge = 0; challenge < kChallengeCount; ++challenge) {
        for (int place = 0; place < kHighScorePlaces; ++place) {
            SCookingHighScoreEntry& entry = record.highScores[place][challenge];
            entry.date = 0;
            int count = 1;
            // A remainder of 76 to 99 gives a second draw that picks one or two names; otherwise
            // the entry has one. About one entry in eight ends up with two.
            if (randomNumber() % 100 > 75) {
                count = static_cast<int>(randomNumber() & 1) + 1;
            }
            entry.nameCount = count;
            char key[64];
            snprintf(key, sizeof key, "%s%s", kChallengeNames[challenge], kMedalNames[place]);
            // Most challenges have no medal values: they take the table's own, unsaid.
            int value = 0;
            if (!ScoreMgr_FindPointValue(key, value) || value == 0) {
                // Falls by 100 a place, from 1100 at place 0 to 700 at place 4, so the table comes
                // out in descending order.
                value = 1100 - 100 * place;
            }
            for (int k = 0; k < count; ++k) {
                copyName(entry.names[k].name, kHostNames[host]);
                entry.names[k].icon = kFirstHostIcon + host;
                // The entry's total is the value less 500, shared out among its names. With the
                // fallback value at place 1, 1000 - 500 leaves 500: one name scores 500, two score
                // 250 each. The division drops a remainder, so two names can total one point less.
                entry.names[k].score = (value - 500) / count;
                host = (host + 1) % 2;
            }
        }
    }
}

void CookingSaveGameData::Load()
{
    // This way out skips Apply as well, so with save access disabled the options in the record are
    // not put into effect from here.
    if (sLoaded || bDisableAllMemunitAccess) {
        return;
    }
    sLoaded = true;
    if (!auditStorageDeviceSelection()) {
        GTFO("No save game device available?");
    }
    beginMemoryUnitAccess(kStorageMessageLoading);
    CSaveGameFileData* const save = GetSaveGame(0);
    int err = 0;
    const bool ok = save->load(0, err);
    endMemoryUnitAccess();
    // err is passed on to the read lock, which may set it anew, so it is tested again before the
    // bytes are used.
    if (err >= 0 && ok) {
        CSaveGameInStream in = save->lockForReading(err);
        static u8 bytes[SCookingSaveRecord::kStoredSize];
        // Only a full 12,896 bytes are accepted. A shorter image never reaches read, so the record
        // is not filled from a partly read buffer.
        if (err >= 0 && in.read(bytes, sizeof bytes) == static_cast<int>(sizeof bytes)) {
            sRecord.read(bytes);
        } else {
            err = kSaveStatusInvalidImage;
        }
        // Closed before either path below calls Save, which locks the same slot for writing.
        in.close();
    }
    if (err < 0 || !ok) {
        // Whatever the failure, the game goes on with a usable record. If the dialog was called
        // for, these defaults stay in memory only and nothing is written yet.
        MakeDefaults(sRecord, true);
        if (!showStorageError(err, false)) {
            Save(true);
        }
    } else {
        // A good save is written straight back, so names cut and high scores dropped while reading
        // are put right in the stored file as well.
        Save(true);
    }
    Apply();
}

void CookingSaveGameData::Save(bool createFile)
{
    if (bDisableAllMemunitAccess) {
        return;
    }
    sSaving = true;
    auditStorageDeviceSelection();
    beginMemoryUnitAccess(kStorageMessageSaving);
    CSaveGameFileData* const save = GetSaveGame(0);
    {
        // Static, so nearly 13 KB stay off the stack. The buffer is shared by all calls, one more
        // reason why a save must not start inside another.
        static u8 bytes[SCookingSaveRecord::kStoredSize];
        sRecord.write(bytes);
        CSaveGameOutStream out = save->lockForWriting(0.0f, "", "");
        out.write(bytes, sizeof bytes);
        // This only fills the slot's user data; store below does the writing, so the stream has to
        // be closed before it.
        out.close();
    }
    int err = 0;
    save->store(0, createFile ? 1 : 0, err);
    endMemoryUnitAccess();
    // Cleared before the error dialog, so that a save asked for from then on is not held back.
    sSaving = false;
    showStorageError(err, true);
}

void CookingSaveGameData::RequestSave()
{
    sSaveRequested = true;
}

void CookingSaveGameData::SaveIfRequested()
{
    if (sSaveRequested && !sSaving) {
        // Cleared before the write, not after: a request that arrives while Save is running sets
        // it again and is served by the next call instead of being lost.
        sSaveRequested = false;
        Save(false);
    }
}

void CookingSaveGameData::Delete()
{
    DeleteAllSaveGames();
}

// Copies the options out of the record and may be called again at any time. The sound front end
// and the game base are skipped while they are null, so the options reach them only through a
// later call.
void CookingSaveGameData::Apply()
{
    // Brightness is held in percent: the default 70 becomes 0.7. The volumes below are passed on
    // in the record's own scale.
    gameBrightness = static_cast<float>(sRecord.Brightness) * 0.01f;
    if (gSound != nullptr) {
        gSound->setMasterVolume(100.0f);
        gSound->setSFXVolume(static_cast<float>(sRecord.SoundLevel));
        gSound->setMusicVolume(static_cast<float>(sRecord.MusicLevel));
        gSound->setDialogueVolume(static_cast<float>(sRecord.DialogLevel));
    }
    if (gGameBase != nullptr) {
        gGameBase->subtitleMode = sRecord.ShowSubtitles;
        gGameBase->displayCelsius = sRecord.UseCelsius != 0;
        gGameBase->playTips = sRecord.PlayTips != 0;
    }
}

int CookingSaveGameData::GetOptions(int index)
{
    const s32 options[] = {sRecord.SoundLevel, sRecord.MusicLevel, sRecord.DialogLevel, sRecord.Brightness,
                           sRecord.ShowSubtitles, sRecord.UseCelsius, sRecord.PlayTips};
    return index >= 0 && index < SCookingSaveRecord::kOptionCount ? options[index] : -1;
}

// Changes the record alone. The screen, sound and text settings follow at the next Apply, and the
// stored file at the next save.
void CookingSaveGameData::SetOptions(const CDataBag& bag)
{
    struct SOption {
        const char* key;
        s32* value;
    };
    const SOption options[] = {{"SoundLevel", &sRecord.SoundLevel},       {"MusicLevel", &sRecord.MusicLevel},
                               {"DialogLevel", &sRecord.DialogLevel},     {"Brightness", &sRecord.Brightness},
                               {"ShowSubtitles", &sRecord.ShowSubtitles}, {"UseCelsius", &sRecord.UseCelsius},
                               {"PlayTips", &sRecord.PlayTips}};
    for (const SOption& option : options) {
        if (bag.containsInt(option.key)) {
            *option.value = bag.getInt(option.key);
        }
    }
}

int CookingSaveGameData::GetUnlockables()
{
    return static_cast<int>(sRecord.unlockBits);
}

int CookingSaveGameData::SetUnlockables(int unlockables)
{
    // Taken before the OR, since afterwards no bit would look new. With bits 0101 held and 0110
    // handed in, 0010 is returned and 0111 is kept.
    const u32 added = static_cast<u32>(unlockables) & ~sRecord.unlockBits;
    sRecord.unlockBits |= static_cast<u32>(unlockables);
    return static_cast<int>(added);
}

int CookingSaveGameData::SetPlayerInfo(const CDataBag& bag, int token)
{
    // Tested before the keys, so a bad token answers 0 even when the bag is incomplete.
    if (!validToken(token)) {
        return 0;
    }
    static const char* const kInts[] = {"Icon", "Trophies"};
    if (!bag.containsString("Name") || !bagHasInts(bag, kInts, 2)) {
        GTFO("SetPlayerInfo - must have Name, Icon, and Trophies in databag.");
    }
    SCookingPlayerToken& record = sRecord.tokens[token];
    copyName(record.Name, bag.getString("Name"));
    record.Icon = bag.getInt("Icon");
    const u32 trophies = static_cast<u32>(bag.getInt("Trophies"));
    const u32 earned = trophies & ~record.Trophies;
    // Trophies only add up: a bag that leaves out one already earned does not take it away. Name
    // and icon are simply replaced.
    record.Trophies |= trophies;
    return static_cast<int>(earned);
}

// "unset" is given only for a token number out of range; an unused token in range answers with its
// empty name.
void CookingSaveGameData::GetPlayerInfo(CDataBag& bag, int token)
{
    const SCookingPlayerToken* const record = validToken(token) ? &sRecord.tokens[token] : nullptr;
    bag.setString("Name", record != nullptr ? record->Name : "unset");
    bag.setInt("Icon", record != nullptr ? record->Icon : 0);
    bag.setInt("Trophies", record != nullptr ? static_cast<int>(record->Trophies) : 0);
}

// Flags and score are handled apart: the flags are merged even when the score is too low and the
// answer is -1. Stored flags 1001 with 0110 handed in become 1110, medal 1 giving way to medal 2
// while the higher bits of both stay.
int CookingSaveGameData::SetPlayerChallengeInfo(const CDataBag& bag, int token, int challenge)
{
    if (!validToken(token) || !validChallenge(challenge)) {
        return -1;
    }
    // All three are required: a missing one stops in the bag's own read, before anything changes.
    const s32 score = bag.getInt("Score");
    const s32 date = bag.getInt("Date");
    const u32 flags = static_cast<u32>(bag.getInt("Flags"));
    SCookingChallengeRecord& record = sRecord.tokens[token].challenges[challenge];
    // A new medal replaces the old one; the other bits only ever add up.
    record.flags = (flags & kMedalBits) != 0 ? ((record.flags & ~kMedalBits) | flags) : (record.flags | flags);
    const int last = SCookingChallengeRecord::kSlotCount - 1;
    // A score must beat the last slot, not just equal it. Empty slots hold 0, so a score of 0 or
    // less never enters a fresh list.
    if (score <= record.scores[last]) {
        return -1;
    }
    int slot = 0;
    // Steps past equal scores, so the earlier one keeps the better slot. The check above
    // guarantees a stop at the last slot at the latest. With 90, 70, 70, 40, 0 held, a new 70
    // lands in slot 3, giving 90, 70, 70, 70, 40.
    while (score <= record.scores[slot]) {
        ++slot;
    }
    // Works from the end upwards so each value is moved before its slot is overwritten; dates move
    // along with their scores.
    for (int i = last; i > slot; --i) {
        record.scores[i] = record.scores[i - 1];
        record.dates[i] = record.dates[i - 1];
    }
    record.scores[slot] = score;
    record.dates[slot] = date;
    return 0;
}

void CookingSaveGameData::GetPlayerChallengeInfo(CDataBag& bag, int token, int challenge, int place)
{
    const bool valid = validToken(token) && validChallenge(challenge) && place >= 0 &&
                       place < SCookingChallengeRecord::kSlotCount;
    const SCookingChallengeRecord* const record = valid ? &sRecord.tokens[token].challenges[challenge] : nullptr;
    bag.setInt("Score", record != nullptr ? record->scores[place] : 0);
    bag.setInt("Date", record != nullptr ? record->dates[place] : 0);
    bag.setInt("Flags", record != nullptr ? static_cast<int>(record->flags) : 0);
}

int CookingSaveGameData::SetHighScoreInfo(const CDataBag& bag, int challenge)
{
    if (!validChallenge(challenge)) {
        return -1;
    }
    static const char* const kInts[] = {"Icon0", "Score0", "Icon1", "Score1", "Icon2",
                                        "Score2", "Icon3", "Score3", "Date"};
    static const char* const kNames[] = {"Name0", "Name1", "Name2", "Name3"};
    bool complete = bagHasInts(bag, kInts, 9);
    for (const char* key : kNames) {
        complete = complete && bag.containsString(key);
    }
    if (!complete) {
        GTFO("SetHighScoreInfo must be called with Name, Icon, Score, and Date members in databag.");
    }
    SCookingHighScoreEntry entry;
    memset(&entry, 0, sizeof entry);
    for (int k = 0; k < SCookingHighScoreEntry::kNameCount; ++k) {
        // Room for the longest key, "Score0" to "Score3", with its NUL; an index of two digits
        // would just fill it.
        char key[8];
        copyName(entry.names[k].name, bag.getString(kNames[k]));
        snprintf(key, sizeof key, "Icon%d", k);
        entry.names[k].icon = bag.getInt(key);
        snprintf(key, sizeof key, "Score%d", k);
        entry.names[k].score = bag.getInt(key);
    }
    entry.date = bag.getInt("Date");
    const s64 total = entry.total();
    // Four scores of 1,000,000,000 total 4,000,000,000, above the 2,147,483,647 a script's int can
    // hold. The entry is refused before the table is touched.
    if (!entry.totalFitsScriptInt()) {
        // Raises a script exception only while a native function called by a script is running; a
        // call from the game's own code just gets -1.
        if (TalvoVirtualMachine::nativeFunctionCallDepth > 0) {
            char message[160];
            snprintf(message, sizeof message, "SG_SetHighScoreInfo - Score0 to Score3 total %lld, outside %d..%d",
                     static_cast<long long>(total), INT32_MIN, INT32_MAX);
            TalvoVirtualMachine::nativeFunctionException(message, eProcessTick_NativeFailure);
        }
        return -1;
    }
    int place = kHighScorePlaces - 1;
    // An equal total does get in here, replacing the entry at place 4, unlike the token's own
    // list, where a tie with the last slot is refused.
    if (total < sRecord.highScores[place][challenge].total()) {
        return -1;
    }
    sRecord.highScores[place][challenge] = entry;
    // The new entry has already taken place 4 and now climbs by swapping with each lower total
    // above it, stopping below an equal one. With totals 600, 500, 400, 300, 200, a new 450 pushes
    // out 200, passes 300 and 400, and returns place 2.
    while (place > 0 && total > sRecord.highScores[place - 1][challenge].total()) {
        sRecord.highScores[place][challenge] = sRecord.highScores[place - 1][challenge];
        --place;
        sRecord.highScores[place][challenge] = entry;
    }
    return place;
}

// Fills every key SetHighScoreInfo asks for, even for a bad challenge or place, so a script can
// read them all without testing first.
void CookingSaveGameData::GetHighScoreInfo(CDataBag& bag, int challenge, int place)
{
    const SCookingHighScoreEntry* const entry =
        validChallenge(challenge) && validPlace(place) ? &sRecord.highScores[place][challenge] : nullptr;
    for (int k = 0; k < SCookingHighScoreEntry::kNameCount; ++k) {
        char key[8];
        snprintf(key, sizeof key, "Name%d", k);
        bag.setString(key, entry != nullptr ? entry->names[k].name : "");
        snprintf(key, sizeof key, "Icon%d", k);
        bag.setInt(key, entry != nullptr ? entry->names[k].icon : 0);
        snprintf(key, sizeof key, "Score%d", k);
        bag.setInt(key, entry != nullptr ? entry->names[k].score : 0);
    }
    bag.setInt("Date", entry != nullptr ? entry->date : 0);
}

bool CookingSaveGameData::ExternalInterfaceCallback(const char* /*movieTag*/, const gameswf::fn_call& call)
{
    const char* const command = call.arg(0).to_string();
    // Counts the arguments after the command name. The three queries need their exact count and
    // otherwise fall through to false without touching the movie's registers.
    const int numbers = call.nargs - 1;
    if (command == nullptr) {
        return false;
    }
    if (strcmp(command, "CreatePlayerToken") == 0) {
        return createPlayerToken();
    }
    if (strcmp(command, "GetHighScoreEntry") == 0 && numbers == 2) {
        return getHighScoreEntry(argumentAsInt(call, 1), argumentAsInt(call, 2));
    }
    if (strcmp(command, "GetPlayerScoreEntry") == 0 && numbers == 3) {
        return getPlayerScoreEntry(argumentAsInt(call, 1), argumentAsInt(call, 2), argumentAsInt(call, 3));
    }
    if (strcmp(command, "GetMedal") == 0 && numbers == 2) {
        return getMedal(argumentAsInt(call, 1), argumentAsInt(call, 2));
    }
    return false;
}

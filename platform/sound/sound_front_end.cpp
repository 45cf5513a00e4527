/*
 * Runs the sound kit for the game: it gives the kit a heap of its own, loads the global banks with
 * their event-length tables, and turns event names and bound handles into events posted on
 * numbered sound objects. InitSDM has to come first, because the other calls reach into the kit;
 * ClearSDM takes everything down in the opposite order. Starting a sound only queues work for the
 * kit, and process, the frame step, sends actor positions and volumes and then has the audio
 * rendered. The kit's bank callback and the waiting game thread meet in the single flag
 * g_bBankLoaded. Calls to actors and scripts leave through gSoundFrontEndHooks.
 */
#include "platform/sound/sound_front_end.h"

#include "foundation/core/fatal.h"
#include "foundation/files/disc_errors.h"
#include "foundation/files/file_info.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/loading_progress.h"
#include "foundation/files/path_utils.h"
#include "foundation/math/byte_order.h"
#include "foundation/math/math_utils.h"
#include "foundation/math/vector.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/strings/string_utils.h"
#include "foundation/text/message_table.h"
#include "kits/sound/ak_sound_engine.h"
#include "platform/sound/sound_handles.h"
#include "platform/sound/sound_io_hook.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/os.h"

#include <cstring>
#include <new>

// Starts with each entry null. The code here tests an entry before calling it; dialogueNotify is
// handed to the kit as it stands.
SSoundFrontEndHooks gSoundFrontEndHooks = {};
// Null before InitSDM and after ClearSDM, which is why the free functions startSfx and
// killSoundImmediately test it.
CSoundEngine* gSound = nullptr;
AK::IAkStreamMgr* g_pStreamMgr = nullptr;
// Volatile because the kit's callback sets it while waitForBank polls it: each pass of that loop
// has to read it afresh.
volatile u8 g_bBankLoaded = 0;
const char* const kSoundDirectory = "sound\\Wii";
// Runs through 4 to 19 and wraps. It is an int while the kit's object ids have their own type,
// hence the casts around it.
int CSoundEngine::sCurrentGameObj = static_cast<int>(kFirstPositionalObject);

namespace AK {
// While this is null, AllocHook returns null and FreeHook does nothing.
mspace hMEM2 = nullptr;
}  // namespace AK

namespace {

constexpr int kMaxMemoryPools = 20;
constexpr AkUInt32 kStreamMgrMemory = 32768;
// Room for 24 blocks of kStreamGranularity: 24 * 65536 = 1572864.
constexpr AkUInt32 kStreamIOMemory = 1572864;
constexpr AkUInt32 kStreamGranularity = 65536;
constexpr AkUInt32 kStreamConcurrentIO = 2;
constexpr AkUInt32 kSoundEnginePoolSize = 1572864;
constexpr AkUInt32 kLowerEnginePoolSize = 131072;
constexpr float kDefaultVolume = 50.0f;
constexpr u32 kAllListeners = AK_ALL_LISTENERS;
// Listeners 0 and 1: sounds on actors are heard in both halves of a split screen.
constexpr u32 kFirstTwoListeners = 3;
// The event id an unbound handle would post for "every event"; such handles start nothing.
constexpr u32 kNoEvent = 0xFFFFFFFFu;

// The order matters: the kit needs Init.bnk in place before the other banks.
const char* const kGlobalBanks[] = {"Init.bnk", "Player.bnk", "Global.bnk"};

// The drive states that keep waitOutSoundDiscError waiting. Any other state, a busy drive
// included, ends the wait.
bool isDriveError(s32 status)
{
    return status == DVD_STATE_NO_DISK || status == DVD_STATE_WRONG_DISK || status == DVD_STATE_RETRY ||
           status == DVD_STATE_FATAL_ERROR;
}

void loadingScreenFrame()
{
    reportLoadingProgress(0);
}

void enableActorSound(CActor* actor)
{
    if (gSoundFrontEndHooks.enableActorSound != nullptr) {
        gSoundFrontEndHooks.enableActorSound(actor);
    }
}

// Without the hook an actor counts as standing at the world origin.
CVector actorPosition(const CActor* actor)
{
    return gSoundFrontEndHooks.actorPosition != nullptr ? gSoundFrontEndHooks.actorPosition(actor) : CVector(0.0f, 0.0f, 0.0f);
}

// An actor's address serves as its object id, so registering, posting and unregistering agree on
// the id without a table.
AkGameObjectID objectOf(const void* owner)
{
    return static_cast<AkGameObjectID>(reinterpret_cast<uintptr_t>(owner));
}

AkVector kitVector(const CVector& v)
{
    return AkVector{v.x, v.y, v.z};
}

AkSoundPosition soundPosition(const CVector& position, const CVector& orientation)
{
    return AkSoundPosition{kitVector(position), kitVector(orientation)};
}

// Lower-cases the name into the buffer; false when it does not fit.
bool lowerCopy(const char* name, char* out, int size)
{
    const int length = static_cast<int>(strlen(name));
    // The size counts the end character: a buffer of 128 takes names of up to 127 characters.
    if (length >= size) {
        out[0] = '\0';
        return false;
    }
    for (int i = 0; i <= length; ++i) {
        // The cast to u8 keeps characters above 127 from becoming negative table indexes. The loop
        // runs through the end character too, so the table has to map 0 to 0.
        out[i] = static_cast<char>(gCharToLowerTable[static_cast<u8>(name[i])]);
    }
    return true;
}

// The caller owns the copy and frees it with delete[]; null when memory runs out.
char* copyText(const char* text)
{
    const size_t length = strlen(text);
    char* copy = new (std::nothrow) char[length + 1];
    if (copy != nullptr) {
        memcpy(copy, text, length + 1);
    }
    return copy;
}

// Reads the whole file into a block of the general heaps; null when it cannot be read. The caller
// frees the block with delete[].
u8* readWholeFile(const char* directory, const char* name, int& size)
{
    CInStreamFile file;
    if (!file.open(directory, name, kFileModeBinary)) {
        return nullptr;
    }
    size = file.getFileSize();
    // An empty file gives null, just like one that cannot be opened.
    u8* bytes = size > 0 ? new (std::nothrow) u8[static_cast<size_t>(size)] : nullptr;
    // A short read counts as a failure, so the caller gets the whole file or nothing.
    if (bytes != nullptr && file.read(bytes, size) != size) {
        delete[] bytes;
        bytes = nullptr;
    }
    file.close();
    return bytes;
}

// Finds the bank in the sound folder or in the language's sound folder; false when it is in neither.
bool findBankFolder(const char* fileName, char (&directory)[kMaxPathLength])
{
    SFileInfo info;
    // The common folder is tried first, so a bank present in both folders is taken from here. On
    // success directory is left holding the folder that matched, and the caller reads the length
    // table from it.
    snprintf(directory, sizeof directory, "%s", kSoundDirectory);
    if (info.setName(directory, fileName) && getFileInfo(&info)) {
        return true;
    }
    char language[kMaxPathLength];
    const char16_t* wide = getLanguageSpecificSoundDirectory(getCurrentLanguage(false));
    int i = 0;
    for (; wide[i] != 0 && i < kMaxPathLength - 1; ++i) {
        // Keeps the low byte of each 16-bit character, which is enough for folder names in plain
        // ASCII.
        language[i] = static_cast<char>(wide[i]);
    }
    language[i] = '\0';
    const int length = snprintf(directory, sizeof directory, "%s\\%s", kSoundDirectory, language);
    // snprintf returns the length it wanted to write, so a path that was cut off counts as not
    // found.
    return length > 0 && length < kMaxPathLength && info.setName(directory, fileName) && getFileInfo(&info);
}

}  // namespace

void* AK::AllocHook(size_t size)
{
    return hMEM2 != nullptr ? mspace_malloc(hMEM2, size) : nullptr;
}

void AK::FreeHook(void* block)
{
    if (hMEM2 != nullptr && block != nullptr) {
        mspace_free(hMEM2, block);
    }
}

// The MEM2 pair shares the one heap with AllocHook and FreeHook, so a block from either allocator
// can go back through either release function.
void* AK::AllocMEM2Hook(size_t size)
{
    return AllocHook(size);
}

void AK::FreeMEM2Hook(void* block)
{
    FreeHook(block);
}

// ---------------------------------------------------------------------------------------------------
// Length tables

cAudioExtendedInfo::cAudioExtendedInfo() {}

cAudioExtendedInfo::~cAudioExtendedInfo()
{
    clear();
}

void cAudioExtendedInfo::clear()
{
    // The names are plain pointers owned by this table, so they have to be freed before the array
    // forgets them.
    for (int i = 0; i < entries.n(); ++i) {
        delete[] entries[i].name;
    }
    entries.empty();
}

// Binary search for the first entry not below the name: the match if there is one, otherwise the
// place to insert it, which is the count when all entries are smaller. With "a", "c", "e" and the
// name "d", middle 1 moves low to 2, middle 2 moves high to 2, and 2 is returned.
int cAudioExtendedInfo::lowerBound(const char* name) const
{
    int low = 0;
    int high = entries.n();
    while (low < high) {
        const int middle = (low + high) / 2;
        if (strcmp(entries[middle].name, name) < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

void cAudioExtendedInfo::set(const char* lowerCaseName, u32 milliseconds)
{
    const int at = lowerBound(lowerCaseName);
    if (at < entries.n() && strcmp(entries[at].name, lowerCaseName) == 0) {
        entries[at].milliseconds = milliseconds;
        return;
    }
    // The table keeps a copy of its own, so the caller's string may go away. Inserting at the
    // found position keeps the order lowerBound relies on; without memory the entry is left out.
    char* name = copyText(lowerCaseName);
    if (name != nullptr) {
        entries.insert(at, SEntry{name, milliseconds});
    }
}

bool cAudioExtendedInfo::find(const char* lowerCaseName, u32& milliseconds) const
{
    const int at = lowerBound(lowerCaseName);
    // The position may be one past the last entry, so the range test has to come before the
    // comparison. On false, milliseconds is left untouched.
    if (at >= entries.n() || strcmp(entries[at].name, lowerCaseName) != 0) {
        return false;
    }
    milliseconds = entries[at].milliseconds;
    return true;
}

bool cAudioExtendedInfo::readImage(const u8* bytes, int size, char* error, int errorSize)
{
    // Emptying the table before the first check means that each refusal below leaves it empty.
    clear();
    if (size < 8) {
        snprintf(error, static_cast<size_t>(errorSize), "the file is too short (%d bytes)", size);
        return false;
    }
    // The image is little-endian whatever the byte order of the machine: version, count, then for
    // each entry a name with its end, filler up to four bytes, and the length.
    const s32 version = static_cast<s32>(littleEndian32(bytes));
    if (version != kVersion) {
        snprintf(error, static_cast<size_t>(errorSize), "version %d, expected %d", version, kVersion);
        return false;
    }
    // Every entry takes at least 8 bytes: one character, its end, filler and the length.
    const s32 count = static_cast<s32>(littleEndian32(bytes + 4));
    // Dividing the remaining size, instead of multiplying the count, cannot overflow on a huge
    // count. A file of 24 bytes allows at most (24 - 8) / 8 = 2 entries.
    if (count < 0 || count > (size - 8) / 8) {
        snprintf(error, static_cast<size_t>(errorSize), "entry count %d does not fit %d bytes", count, size);
        return false;
    }
    int position = 8;
    for (s32 i = 0; i < count; ++i) {
        // The search is limited to the bytes left, so a name without an end cannot lead past the
        // image.
        const u8* end = static_cast<const u8*>(memchr(bytes + position, '\0', static_cast<size_t>(size - position)));
        const int nameLength = end != nullptr ? static_cast<int>(end - (bytes + position)) : 0;
        // The name with its end is rounded up to a multiple of four: 5 characters take (5 + 1 + 3)
        // & ~3 = 8 bytes, 3 characters take 4. Position starts at 8 and so stays a multiple of
        // four.
        const int next = position + ((nameLength + 1 + 3) & ~3);
        // Four bytes must remain for the length. In a file of 20 bytes, a 5-character name at 8
        // puts next at 16, which just fits. This also keeps position from passing size on the
        // following round.
        if (end == nullptr || next > size - 4) {
            clear();
            snprintf(error, static_cast<size_t>(errorSize), "entry %d is cut short", i);
            return false;
        }
        // The name goes in as the file spells it. Lookups compare against lowered names, so the
        // file has to hold its names in lower case to be matched.
        char* name = copyText(reinterpret_cast<const char*>(bytes + position));
        if (name == nullptr) {
            clear();
            snprintf(error, static_cast<size_t>(errorSize), "out of memory");
            return false;
        }
        set(name, littleEndian32(bytes + next));
        // set made its own copy, so this one is needed for a single round only.
        delete[] name;
        position = next + 4;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Start-up and shut-down

CSoundEngine::CSoundEngine()
    : listenerCount(0),
      pauseCount(0),
      masterVolume(kDefaultVolume),
      sfxVolume(kDefaultVolume),
      dialogueVolume(kDefaultVolume),
      musicVolume(kDefaultVolume)
{
    if (gSoundFrontEndHooks.clearAudioCompleteEvent != nullptr) {
        gSoundFrontEndHooks.clearAudioCompleteEvent();
    }
}

CSoundEngine::~CSoundEngine()
{
    clearExtendedInfo();
}

// False means only that the engine object could not be allocated. A kit step that fails ends in
// GTFO inside InitWwise instead of being returned.
bool CSoundEngine::InitSDM()
{
    gSound = new (std::nothrow) CSoundEngine;
    if (gSound == nullptr) {
        return false;
    }
    InitWwise();
    return true;
}

void CSoundEngine::InitWwise()
{
    initPlatformHeap();
    // Has to precede the kit's start-up, because the kit's allocations are served from this heap
    // and AllocHook gives null until it exists. The parts that follow build on each other: memory
    // manager, stream manager, I/O device, sound engine, music engine.
    AK::hMEM2 = create_mspace_with_base(pSoundSampleRegion, nSoundSampleRegionSize, 0);

    AkMemSettings memorySettings;
    memorySettings.uMaxNumPools = kMaxMemoryPools;
    if (AK::MemoryMgr::Init(&memorySettings) != AK_Success) {
        GTFO("AK::MemoryMgr::Init() failed!");
    }

    AkStreamMgrSettings streamSettings;
    // The defaults fill the whole structure, so they must be fetched before single fields are
    // overridden. The same holds for the settings below.
    AK::StreamMgr::GetDefaultSettings(streamSettings);
    streamSettings.uMemorySize = kStreamMgrMemory;
    g_pStreamMgr = AK::StreamMgr::Create(streamSettings);
    if (g_pStreamMgr == nullptr) {
        GTFO("AK::StreamMgr::Create() failed!");
    }

    AkDeviceSettings deviceSettings;
    AK::StreamMgr::GetDefaultDeviceSettings(deviceSettings);
    deviceSettings.uIOMemorySize = kStreamIOMemory;
    deviceSettings.uGranularity = kStreamGranularity;
    deviceSettings.uSchedulerTypeFlags = AK_SCHEDULER_BLOCKING;
    deviceSettings.uMaxConcurrentIO = kStreamConcurrentIO;
    if (g_lowLevelIO.Init(deviceSettings, false) != AK_Success) {
        GTFO("g_lowLevelIO.Init( deviceSettings ) failed!");
    }

    AkInitSettings initSettings;
    AkPlatformInitSettings platformSettings;
    AK::SoundEngine::GetDefaultInitSettings(initSettings);
    AK::SoundEngine::GetDefaultPlatformInitSettings(platformSettings);
    initSettings.uDefaultPoolSize = kSoundEnginePoolSize;
    platformSettings.uLEngineDefaultPoolSize = kLowerEnginePoolSize;
    if (AK::SoundEngine::Init(&initSettings, &platformSettings) != AK_Success) {
        GTFO("AK::SoundEngine::Init() failed!");
    }

    AkMusicSettings musicSettings;
    AK::MusicEngine::GetDefaultInitSettings(musicSettings);
    if (AK::MusicEngine::Init(&musicSettings) != AK_Success) {
        GTFO("AK::MusicEngine::Init() failed!");
    }

    g_lowLevelIO.location().SetBasePath(u"/");

    // Sources and codecs have to be registered before a bank that uses them is loaded.
    AK::SoundEngine::RegisterPlugin(AkPluginTypeSource, AKCOMPANYID_AUDIOKINETIC, AKSOURCEID_TONE, CreateToneSource,
                                    CreateToneSourceParams);
    AK::SoundEngine::RegisterPlugin(AkPluginTypeSource, AKCOMPANYID_AUDIOKINETIC, AKSOURCEID_SILENCE,
                                    CreateSilenceSource, CreateSilenceSourceParams);
    AK::SoundEngine::RegisterPlugin(AkPluginTypeSource, AKCOMPANYID_AUDIOKINETIC, AKSOURCEID_SINE, CreateSineSource,
                                    CreateSineSourceParams);
    // Vorbis takes two factories, one for streamed files and one for sounds held in a bank.
    AK::SoundEngine::RegisterCodec(AKCOMPANYID_AUDIOKINETIC, AKCODECID_VORBIS, CreateVorbisFilePlugin,
                                   CreateVorbisBankPlugin);
}

void CSoundEngine::PostFilesystemLoad()
{
    // The folder is picked from the language current at this call, so a later change of language
    // needs another call to reach the kit.
    g_lowLevelIO.location().SetLangSpecificDirName(getLanguageSpecificSoundDirectory(getCurrentLanguage(false)));
}

// Undoes InitWwise from the top down, since each part uses the ones beneath it. The heap goes only
// after the memory manager has ended, because the kit still returns blocks to it until then.
void CSoundEngine::ClearSDM()
{
    AK::MusicEngine::Term();
    AK::SoundEngine::UnregisterAllGameObj();
    AK::SoundEngine::Term();
    g_lowLevelIO.Term();
    if (g_pStreamMgr != nullptr) {
        g_pStreamMgr->Destroy();
        g_pStreamMgr = nullptr;
    }
    AK::MemoryMgr::Term();
    if (AK::hMEM2 != nullptr) {
        destroy_mspace(AK::hMEM2);
        // With the pointer cleared, a late call of the allocation hooks finds no heap and does
        // nothing.
        AK::hMEM2 = nullptr;
    }
    // The engine object can go last: its destructor frees the length tables and makes no kit call.
    delete gSound;
    gSound = nullptr;
}

// The kit refuses events on objects it does not know, so this has to run before the first sound.
// It registers id 3 and the ids 4 to 19.
bool CSoundEngine::init(char* /*name*/, bool /*flag*/)
{
    AK::SoundEngine::RegisterGameObj(kSound2DObject);
    for (AkGameObjectID object = kFirstPositionalObject; object < kPositionalObjectEnd; ++object) {
        AK::SoundEngine::RegisterGameObj(object);
    }
    pauseCount = 0;
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Banks

void CSoundEngine::ResetSoundBanks()
{
    loadingScreenFrame();
    // This drops Init.bnk as well, so the global banks must be loaded again before events can
    // play.
    AK::SoundEngine::ClearBanks();
    clearExtendedInfo();
}

void CSoundEngine::LoadGlobalSoundBanks()
{
    for (const char* bank : kGlobalBanks) {
        AkOSChar name[kSoundKitNameSize];
        toSoundKitString(bank, name);
        AkBankID id = AK_INVALID_BANK_ID;
        // The load runs in the background and reports through GlobalBankLoadedCallback. Banks are
        // requested one at a time because the single flag cannot tell which load has finished.
        const AKRESULT result = AK::SoundEngine::LoadBank(name, GlobalBankLoadedCallback, nullptr, AK_DEFAULT_POOL_ID, id);
        // A request the kit refuses at once never reports back: waiting for it would never end.
        if (result != AK_Success) {
            OSReport("Sound bank %s could not be loaded (result %d)\n", bank, result);
            continue;
        }
        waitForBank();
    }
    for (const char* bank : kGlobalBanks) {
        loadExtendedInfo(bank);
    }
}

void CSoundEngine::waitForBank()
{
    while (g_bBankLoaded == 0) {
        loadingScreenFrame();
        // Needed inside the loop: after a disc error the kit's reads stand still until the error
        // flag is cleared, and without this the bank would not arrive and the loop would not end.
        waitOutSoundDiscError();
        // Sleeping leaves processor time to the kit's threads, which do the loading.
        OSSleepTicks(OSMillisecondsToTicks(5));
    }
    // The waiter resets the flag, so a load that finished before the wait began is still noticed
    // and the next wait starts from zero.
    g_bBankLoaded = 0;
}

bool CSoundEngine::bankKey(const char* bankName, char (&key)[kNameBufferSize])
{
    static const char kExtension[] = ".bnk";
    if (bankName == nullptr || !lowerCopy(bankName, key, kNameBufferSize)) {
        return false;
    }
    // The extension is looked for after lowering, so "Player", "Player.bnk" and "PLAYER.BNK" all
    // give the key "player.bnk".
    if (strstr(key, kExtension) != nullptr) {
        return true;
    }
    const size_t length = strlen(key);
    // sizeof kExtension is 5, end character included, so a name without extension may have up to
    // 123 characters: 123 + 5 = 128.
    if (length + sizeof kExtension > sizeof key) {
        return false;
    }
    memcpy(key + length, kExtension, sizeof kExtension);
    return true;
}

int CSoundEngine::findLengths(const char* key) const
{
    for (int i = 0; i < extendedInfo.n(); ++i) {
        if (strcmp(extendedInfo[i].key, key) == 0) {
            return i;
        }
    }
    return -1;
}

// Keeps the tables sorted by key. getLengthInSeconds searches in this order, so when two banks
// list the same event, the one with the earlier key answers.
int CSoundEngine::lengthsInsertPosition(const char* key) const
{
    int at = 0;
    while (at < extendedInfo.n() && strcmp(extendedInfo[at].key, key) < 0) {
        ++at;
    }
    return at;
}

bool CSoundEngine::loadExtendedInfo(const char* bankName)
{
    char key[kNameBufferSize];
    if (!bankKey(bankName, key)) {
        return false;
    }
    // A bank whose table is already held counts as success and is not read again.
    if (findLengths(key) >= 0) {
        return true;
    }
    char fileName[kMaxPathLength];
    char directory[kMaxPathLength];
    // Only the bare file name is kept, without folder or extension. The test leaves room for the
    // four characters of ".bnk" and the end.
    if (!splitFilename(key, nullptr, nullptr, fileName, nullptr) || strlen(fileName) + 4 >= sizeof fileName) {
        return false;
    }
    strcat(fileName, ".bnk");
    // The bank itself is what is searched for; its length table is then expected beside it, so
    // "player.bnk" leads to "player.wwl" in the same folder.
    if (!findBankFolder(fileName, directory)) {
        return false;
    }
    cAudioExtendedInfo* info = new (std::nothrow) cAudioExtendedInfo;
    char* storedKey = copyText(key);
    // Either allocation may have failed; deleting a null pointer does nothing, so both can be
    // released without asking which.
    if (info == nullptr || storedKey == nullptr) {
        delete info;
        delete[] storedKey;
        return false;
    }
    changeExtension(fileName, ".wwl");
    // The length table may be wanted while a level plays; this short read is allowed then.
    const bool noDisk = gShouldNotHitTheDisk;
    gShouldNotHitTheDisk = false;
    int size = 0;
    u8* bytes = readWholeFile(directory, fileName, size);
    // Put back to its former value, not simply to true, and before the result is looked at, so a
    // failed read restores it too.
    gShouldNotHitTheDisk = noDisk;
    if (bytes != nullptr) {
        char error[128];
        if (!info->readImage(bytes, size, error, sizeof error)) {
            OSReport("Sound lengths %s\\%s not used: %s\n", directory, fileName, error);
        }
        delete[] bytes;
    }
    // A missing or refused length file still stores an empty table, which spares another disc
    // search for this bank; its events then count as unknown. From here the list owns the key and
    // the table, and unloadExtendedInfo or clearExtendedInfo frees them.
    extendedInfo.insert(lengthsInsertPosition(storedKey), SBankLengths{storedKey, info});
    return true;
}

bool CSoundEngine::unloadExtendedInfo(const char* bankName)
{
    char key[kNameBufferSize];
    if (!bankKey(bankName, key)) {
        return false;
    }
    const int at = findLengths(key);
    if (at < 0) {
        return false;
    }
    delete extendedInfo[at].info;
    delete[] extendedInfo[at].key;
    // The order of the remaining tables is kept, as lengthsInsertPosition needs it.
    extendedInfo.remove(at, 1);
    return true;
}

bool CSoundEngine::clearExtendedInfo()
{
    for (int i = 0; i < extendedInfo.n(); ++i) {
        delete extendedInfo[i].info;
        delete[] extendedInfo[i].key;
    }
    extendedInfo.empty();
    return true;
}

float CSoundEngine::getLengthInSeconds(const char* eventName) const
{
    if (eventName == nullptr) {
        return 0.0f;
    }
    // A length table lists an event by its whole name, however long: a name past the buffer is
    // lowered into a copy of its own.
    char buffer[kNameBufferSize];
    const int length = static_cast<int>(strlen(eventName));
    char* const name = length < kNameBufferSize ? buffer : new (std::nothrow) char[static_cast<size_t>(length) + 1];
    // The size passed is the name's own length plus one, so lowering always fits and only a lack
    // of memory leads here.
    if (name == nullptr || !lowerCopy(eventName, name, length + 1)) {
        return -1.0f;
    }
    float seconds = -1.0f;
    // A negative value means not found yet, so the search ends at the first table that knows the
    // event. 1500 milliseconds become 1.5 seconds.
    for (int i = 0; i < extendedInfo.n() && seconds < 0.0f; ++i) {
        u32 milliseconds = 0;
        if (extendedInfo[i].info->find(name, milliseconds)) {
            seconds = static_cast<float>(milliseconds) / 1000.0f;
        }
    }
    if (name != buffer) {
        delete[] name;
    }
    return seconds;
}

// ---------------------------------------------------------------------------------------------------
// Objects and sounds

void CSoundEngine::registerActor(CActor* actor)
{
    AK::SoundEngine::RegisterGameObj(objectOf(actor));
    // process reads this list each frame to follow the actor. It holds bare pointers, so an actor
    // must be unregistered before it is destroyed.
    registeredActors.add(actor);
}

void CSoundEngine::unregisterActor(CActor* actor)
{
    for (int i = 0; i < registeredActors.n(); ++i) {
        if (registeredActors[i] == actor) {
            registeredActors.remove(i, 1);
            break;
        }
    }
    // Done whether or not the actor was in the list, since startDialogue and startSfxOnActor go
    // through enableActorSound without adding to it.
    AK::SoundEngine::UnregisterGameObj(objectOf(actor));
}

HSoundInstance CSoundEngine::startSound(const HSound& sound)
{
    if (sound.getID() == kNoEvent) {
        return HSoundInstance();
    }
    return HSoundInstance(static_cast<int>(AK::SoundEngine::PostEvent(sound.getID(), kSound2DObject)));
}

HSoundInstance CSoundEngine::startSound(const HSound& sound, const CVector& position)
{
    if (sound.getID() == kNoEvent) {
        return HSoundInstance();
    }
    const AkGameObjectID object = static_cast<AkGameObjectID>(sCurrentGameObj);
    // Set before the event is posted, so the sound begins at its place and not where the object's
    // previous sound was.
    AK::SoundEngine::SetPosition(object, soundPosition(position, CVector(0.0f, 1.0f, 0.0f)), kAllListeners);
    const AkPlayingID playing = AK::SoundEngine::PostEvent(sound.getID(), object);
    // The objects are used in turn: after 19 the counter reaches 20 and goes back to 4. The 17th
    // sound therefore takes the object of the first and moves that one too if it is still playing.
    ++sCurrentGameObj;
    if (sCurrentGameObj >= static_cast<int>(kPositionalObjectEnd)) {
        sCurrentGameObj = static_cast<int>(kFirstPositionalObject);
    }
    return HSoundInstance(static_cast<int>(playing));
}

HSoundInstance CSoundEngine::startControllerSound(const HSound& sound, int remote)
{
    static const AkUInt32 kRemoteMasks[] = {0x1001, 0x1002, 0x1004, 0x1008};
    loadingScreenFrame();
    if (sound.getID() == kNoEvent) {
        return HSoundInstance();
    }
    const AkPlayingID playing = AK::SoundEngine::PostEvent(sound.getID(), kControllerSpeakerObject);
    // Remotes 0 to 3 pick their entry; any other number falls back to the mask 1 instead of
    // reading outside the array.
    const AkUInt32 mask = remote >= 0 && remote < 4 ? kRemoteMasks[remote] : 1u;
    AK::SoundEngine::Wii::SetActiveControllers(kControllerSpeakerObject, mask);
    return HSoundInstance(static_cast<int>(playing));
}

u32 CSoundEngine::startDialogue(const HSound& sound, CActor* actor, WWiseCallbackHandler* handler)
{
    if (sound.getID() == kNoEvent) {
        return 0;
    }
    if (actor != nullptr) {
        // The actor's object must be known to the kit before an event is posted on it.
        enableActorSound(actor);
    }
    const AkGameObjectID object = actor != nullptr ? objectOf(actor) : kSound2DObject;
    // The handler travels as the cookie and is notified of markers and of the event's end, so it
    // has to stay alive until that end arrives.
    const AkPlayingID playing = AK::SoundEngine::PostEvent(sound.getID(), object, AK_EndOfEvent | AK_Marker,
                                                           gSoundFrontEndHooks.dialogueNotify, handler);
    // A refused event has no end to report, so without this the handler would go on waiting for a
    // line that did not start.
    if (playing == AK_INVALID_PLAYING_ID && handler != nullptr && gSoundFrontEndHooks.dialogueNeverStarted != nullptr) {
        gSoundFrontEndHooks.dialogueNeverStarted(handler);
    }
    return playing;
}

int startSfx(const char* eventName)
{
    return gSound != nullptr ? gSound->startSfx(eventName) : 0;
}

int CSoundEngine::startSfx(const char* eventName)
{
    loadingScreenFrame();
    if (eventName == nullptr || eventName[0] == '\0') {
        return HSoundInstance::kInvalidHandle;
    }
    AkOSChar name[kSoundKitNameSize];
    toSoundKitString(eventName, name);
    return static_cast<int>(AK::SoundEngine::PostEvent(name, kSound2DObject));
}

int CSoundEngine::startSfxOnActor(CActor* actor, const char* eventName)
{
    loadingScreenFrame();
    if (actor == nullptr) {
        return 0;
    }
    // Comes before the name test, so the actor's object gets registered even when no event is
    // given.
    enableActorSound(actor);
    if (eventName == nullptr || eventName[0] == '\0') {
        return 0;
    }
    const AkGameObjectID object = objectOf(actor);
    // process refreshes only actors in registeredActors, and only once per frame, so the place is
    // also set here for the sound to start where the actor stands now.
    AK::SoundEngine::SetPosition(object, soundPosition(actorPosition(actor), CVector(0.0f, 1.0f, 0.0f)), kAllListeners);
    AkOSChar name[kSoundKitNameSize];
    toSoundKitString(eventName, name);
    const AkPlayingID playing = AK::SoundEngine::PostEvent(name, object);
    AK::SoundEngine::SetActiveListeners(object, kFirstTwoListeners);
    return static_cast<int>(playing);
}

int CSoundEngine::startControllerSfx(const char* eventName, int /*remote*/)
{
    return startSfx(eventName);
}

// ---------------------------------------------------------------------------------------------------
// Listeners, volumes, pause and the frame

void CSoundEngine::setListener(CVector* position, CVector* /*velocity*/, CEulerAngles* angles, int listener)
{
    const CVector front = orient2Delta(*angles);
    // The double cross product gives the upward direction at right angles to front, as the kit
    // expects. For front (0, 0, 1) the inner product is (1, 0, 0) and the result (0, 1, 0).
    const CVector top = front.crossProduct(CVector(0.0f, 1.0f, 0.0f).crossProduct(front));
    const AkListenerPosition placement = {kitVector(front), kitVector(top), kitVector(*position)};
    AK::SoundEngine::SetListenerPosition(placement, static_cast<AkUInt32>(listener));
}

void CSoundEngine::setListenerEnabled(bool /*enabled*/, int /*listener*/) {}

void CSoundEngine::setListenerCount(int count)
{
    listenerCount = count;
    // With several listeners sharing one set of speakers, left and right would differ for each of
    // them, so spatialisation goes off for all. A single listener gets it back.
    if (count > 1) {
        for (int i = 0; i < count; ++i) {
            AK::SoundEngine::SetListenerSpatialization(static_cast<AkUInt32>(i), false, nullptr);
        }
    } else {
        AK::SoundEngine::SetListenerSpatialization(0, true, nullptr);
    }
}

void CSoundEngine::pause(bool on)
{
    if (on) {
        // Only the step from 0 to 1 posts the event, and only the step back to 0 lifts it: two
        // pauses and two lifts send one "off" and one "on". Each lift has to answer an earlier
        // pause.
        if (++pauseCount == 1) {
            AK::SoundEngine::PostEvent(u"Global_Sound_Off", kSound2DObject);
            // Posting only queues the event; rendering here makes it take effect without waiting
            // for the next process.
            AK::SoundEngine::RenderAudio();
        }
        return;
    }
    if (--pauseCount == 0) {
        AK::SoundEngine::PostEvent(u"Global_Sound_On", kSound2DObject);
        AK::SoundEngine::RenderAudio();
    }
}

void CSoundEngine::stop()
{
    // The invalid object id stands for all objects.
    AK::SoundEngine::StopAll(AK_INVALID_GAME_OBJECT);
}

void CSoundEngine::kill(bool /*immediately*/)
{
    stop();
}

void CSoundEngine::process(float /*frameTime*/)
{
    // Positions and volumes are sent before RenderAudio so that this frame's audio already uses
    // them.
    for (int i = 0; i < registeredActors.n(); ++i) {
        const CActor* actor = registeredActors[i];
        AK::SoundEngine::SetPosition(objectOf(actor), soundPosition(actorPosition(actor), CVector(0.0f, 0.0f, 0.0f)),
                                     kAllListeners);
    }
    // Without a particular object the value applies globally. It is sent each frame, which is why
    // the volume setters need only store a number.
    AK::SoundEngine::SetRTPCValue(u"Volume_Master", masterVolume, AK_INVALID_GAME_OBJECT);
    AK::SoundEngine::SetRTPCValue(u"Volume_SFX", sfxVolume, AK_INVALID_GAME_OBJECT);
    AK::SoundEngine::SetRTPCValue(u"Volume_Music", musicVolume, AK_INVALID_GAME_OBJECT);
    AK::SoundEngine::SetRTPCValue(u"Volume_Dialogue", dialogueVolume, AK_INVALID_GAME_OBJECT);
    AK::SoundEngine::RenderAudio();
    if (g_wwiseDiscErrorFlag) {
        waitOutSoundDiscError();
    }
    // Scripts hear about their bank requests here, on the game thread, between frames.
    if (gSoundFrontEndHooks.runCompletedCallbacks != nullptr) {
        gSoundFrontEndHooks.runCompletedCallbacks();
    }
}

int CSoundEngine::memoryUsageReport(COutStream& /*out*/, bool /*detailed*/)
{
    return 0;
}

void CSoundEngine::addDebugToDisplayList(CDisplayList& /*list*/) {}

// ---------------------------------------------------------------------------------------------------

void GlobalBankLoadedCallback(AkBankID /*bankID*/, AKRESULT /*result*/, AkMemPoolId /*memPoolId*/, void* /*cookie*/)
{
    // Set for a failed load too: the flag says that the load is over, not that it succeeded, and
    // waitForBank has to end either way.
    g_bBankLoaded = 1;
}

void waitOutSoundDiscError()
{
    for (s32 status = DVDGetDriveStatus(); isDriveError(status); status = DVDGetDriveStatus()) {
        checkDVDStatusCode(status);
    }
    // Cleared only once the drive has recovered; earlier, the waiting reads would be released into
    // the same error.
    g_wwiseDiscErrorFlag = false;
}

void killSoundImmediately()
{
    if (gSound != nullptr) {
        gSound->stop();
    }
}

void toSoundKitString(const char* text, AkOSChar (&out)[kSoundKitNameSize])
{
    int i = 0;
    for (; text != nullptr && text[i] != '\0' && i < kSoundKitNameSize - 1; ++i) {
        // The cast to u8 stops sign extension: the byte 0xE9 becomes 0x00E9, not 0xFFE9. A null
        // text gives an empty string, and names over 128 characters are cut.
        out[i] = static_cast<u8>(text[i]);
    }
    out[i] = 0;
}

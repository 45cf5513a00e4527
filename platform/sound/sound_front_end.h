// The sound front end over the sound kit: start-up and shut-down of the kit, the fixed sound objects,
// the global banks and the banks' length tables, the operations that start sounds, listener
// placement, the four volumes, the counted pause, and the per-frame step that also waits out disc
// errors met by the kit's file reads.
#pragma once

#include "foundation/containers/array.h"
#include "kits/alloc/mspace.h"
#include "kits/sound/ak_stream_mgr.h"
#include "sdk/types.h"

class CActor;
class CDisplayList;
class COutStream;
class CVector;
class CEulerAngles;
class HSound;
class HSoundInstance;
class WWiseCallbackHandler;

// Sound objects with fixed ids. Actors and the effects' sound objects use their own address.
constexpr AkGameObjectID kSound2DObject = 3;
constexpr AkGameObjectID kFirstPositionalObject = 4;
constexpr AkGameObjectID kPositionalObjectEnd = 20;
constexpr AkGameObjectID kControllerSpeakerObject = 5;

// Event lengths of one bank, from its ".wwl" file: event name (lower case) to milliseconds.
class cAudioExtendedInfo {
public:
    static const int kVersion = 2;

    cAudioExtendedInfo();
    ~cAudioExtendedInfo();

    // A later entry with the same name replaces the earlier one.
    void set(const char* lowerCaseName, u32 milliseconds);
    // False when the name is not in the table.
    bool find(const char* lowerCaseName, u32& milliseconds) const;
    int getCount() const { return entries.n(); }

    // Reads a whole ".wwl" image into the table. A wrong version leaves the table empty; a broken
    // file (an entry count that does not fit the file, a name without its end) leaves it empty too
    // and says why in error.
    bool readImage(const u8* bytes, int size, char* error, int errorSize);

private:
    struct SEntry {
        char* name;
        u32 milliseconds;
    };

    cAudioExtendedInfo(const cAudioExtendedInfo&) = delete;
    cAudioExtendedInfo& operator=(const cAudioExtendedInfo&) = delete;

    int lowerBound(const char* name) const;
    void clear();

    Array<SEntry> entries;
};

class CSoundEngine {
public:
    // Names are lower-cased into buffers of this size.
    static const int kNameBufferSize = 128;

    CSoundEngine();
    ~CSoundEngine();

    // Brings the kit up and makes gSound; true when gSound exists.
    static bool InitSDM();
    // Gives the I/O hook the language's folder of spoken sounds.
    static void PostFilesystemLoad();
    // Takes the kit down and destroys gSound.
    static void ClearSDM();

    // Registers the 2D object and the 16 positional objects; resets the pause count.
    bool init(char* name, bool flag);
    // Unloads every bank and length table (a loading-screen frame first, when one is up).
    void ResetSoundBanks();
    // "Init.bnk", "Player.bnk" and "Global.bnk", each waited for, then their length tables.
    void LoadGlobalSoundBanks();
    // Waits until the bank load under way reports back, keeping the loading screen and the disc-error
    // screens alive meanwhile.
    void waitForBank();

    bool loadExtendedInfo(const char* bankName);
    bool unloadExtendedInfo(const char* bankName);
    bool clearExtendedInfo();
    // Seconds, -1 when no table knows the event, 0 for no name.
    float getLengthInSeconds(const char* eventName) const;
    int getExtendedInfoCount() const { return extendedInfo.n(); }

    void registerActor(CActor* actor);
    void unregisterActor(CActor* actor);
    int getRegisteredActorCount() const { return registeredActors.n(); }

    HSoundInstance startSound(const HSound& sound);
    HSoundInstance startSound(const HSound& sound, const CVector& position);
    HSoundInstance startControllerSound(const HSound& sound, int remote);
    // The playing id, 0 on failure; a handler whose sound cannot start is told so at once.
    u32 startDialogue(const HSound& sound, CActor* actor, WWiseCallbackHandler* handler);
    int startSfx(const char* eventName);
    int startSfxOnActor(CActor* actor, const char* eventName);
    int startControllerSfx(const char* eventName, int remote);

    void setListener(CVector* position, CVector* velocity, CEulerAngles* angles, int listener);
    void setListenerEnabled(bool enabled, int listener);
    void setListenerCount(int count);
    int getListenerCount() const { return listenerCount; }

    // Reach the kit at the next process.
    void setMasterVolume(float volume) { masterVolume = volume; }
    void setSFXVolume(float volume) { sfxVolume = volume; }
    void setDialogueVolume(float volume) { dialogueVolume = volume; }
    void setMusicVolume(float volume) { musicVolume = volume; }
    float getMasterVolume() const { return masterVolume; }
    float getSFXVolume() const { return sfxVolume; }
    float getDialogueVolume() const { return dialogueVolume; }
    float getMusicVolume() const { return musicVolume; }

    // Counted: sound goes off on the first pause and back on when the last one is lifted.
    void pause(bool on);
    int getPauseCount() const { return pauseCount; }
    void stop();
    void kill(bool immediately);
    void process(float frameTime);
    int memoryUsageReport(COutStream& out, bool detailed);
    void addDebugToDisplayList(CDisplayList& list);

    // The positional object the next sound at a point will use.
    static int sCurrentGameObj;

private:
    struct SBankLengths {
        char* key;
        cAudioExtendedInfo* info;
    };

    CSoundEngine(const CSoundEngine&) = delete;
    CSoundEngine& operator=(const CSoundEngine&) = delete;

    static void InitWwise();
    // The table key of a bank name ("foo.bnk"); false when there is no name or it is too long.
    static bool bankKey(const char* bankName, char (&key)[kNameBufferSize]);
    int findLengths(const char* key) const;
    int lengthsInsertPosition(const char* key) const;

    Array<SBankLengths> extendedInfo;
    Array<CActor*> registeredActors;
    int listenerCount;
    int pauseCount;
    float masterVolume;
    float sfxVolume;
    float dialogueVolume;
    float musicVolume;
};

extern CSoundEngine* gSound;

// Posts the named sound event as a 2D sound; nothing (0) without a sound front end or for an empty name.
int startSfx(const char* eventName);
extern AK::IAkStreamMgr* g_pStreamMgr;
extern volatile u8 g_bBankLoaded;
extern const char* const kSoundDirectory;

namespace AK {
// The sound heap over the sound sample region of MEM2.
extern mspace hMEM2;
}  // namespace AK

// The kit's completion callback of the global bank loads: sets g_bBankLoaded.
void GlobalBankLoadedCallback(AkBankID bankID, AKRESULT result, AkMemPoolId memPoolId, void* cookie);

// Shows the disc-error screens while the drive reports a problem, then clears g_wwiseDiscErrorFlag,
// which releases the kit's file reads waiting on it.
void waitOutSoundDiscError();

// Names given to the kit as byte strings become 16-bit strings of at most 128 characters.
constexpr int kSoundKitNameSize = 129;
void toSoundKitString(const char* text, AkOSChar (&out)[kSoundKitNameSize]);

// Silences everything at once (Reset, Power, the Home Button Menu before a restart).
void killSoundImmediately();

// What the sound engine asks of the layers above it: the actors it places sounds on, and the scripts
// that hear of dialogue and bank requests. Registered at start-up; a null entry does nothing.
struct SSoundFrontEndHooks {
    // Registers the actor's own sound object with the kit (once), and where the actor stands.
    void (*enableActorSound)(CActor* actor);
    CVector (*actorPosition)(const CActor* actor);
    // The kit's notice callback for dialogue started with a handler as cookie.
    AkCallbackFunc dialogueNotify;
    // The kit refused the dialogue: the handler hears of its start and end at once.
    void (*dialogueNeverStarted)(WWiseCallbackHandler* handler);
    // The scripts' completed bank requests, once per frame.
    void (*runCompletedCallbacks)();
    // Empties the audio-complete command nothing calls any more (a new engine does it).
    void (*clearAudioCompleteEvent)();
};
extern SSoundFrontEndHooks gSoundFrontEndHooks;

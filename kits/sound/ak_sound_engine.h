// The sound engine kit as the program calls it: its memory manager, the sound and music engines,
// banks, game objects, listeners, events, game parameters and the remote speakers.
//
// This kit renders no audio. It keeps what it is told, reads its banks through the program's I/O
// hook, and lets a posted event play for the length its bank gives it. Everything it does happens in
// the caller's thread: bank requests made asynchronously are served, and notices are delivered, when
// the program renders an audio frame (RenderAudio).
#pragma once

#include "kits/sound/ak_types.h"

#include <cstddef>

struct AkMemSettings {
    AkUInt32 uMaxNumPools;
};

// Settings of the sound engine, by position: the assert hook, the path and transition limits, the
// default pool size and the lower engine's pool ratio.
struct AkInitSettings {
    void* pfnAssertHook;
    AkUInt32 uMaxNumPaths;
    AkUInt32 uMaxNumTransitions;
    AkUInt32 uDefaultPoolSize;
    AkReal32 fDefaultPoolRatioThreshold;
};

// Platform settings of the sound engine, by position: the audio thread's priority, affinity and
// stack size, the number of refills in a voice and the lower engine's pool size.
struct AkPlatformInitSettings {
    AkInt32 threadPriority;
    AkUInt32 threadAffinity;
    AkUInt32 threadStackSize;
    AkUInt32 uNumRefillsInVoice;
    AkUInt32 uLEngineDefaultPoolSize;
};

struct AkMusicSettings {
    AkReal32 fStreamingLookAheadRatio;
};

enum AkPluginType {
    AkPluginTypeNone = 0,
    AkPluginTypeCodec = 1,
    AkPluginTypeSource = 2,
    AkPluginTypeEffect = 3,
};

class IAkPlugin;
class IAkPluginParam;
class IAkSoftwareCodec;
typedef IAkPlugin* (*AkCreatePluginCallback)(void* allocator);
typedef IAkPluginParam* (*AkCreateParamCallback)(void* allocator);
typedef IAkSoftwareCodec* (*AkCreateFileSourceCallback)(void* context);
typedef IAkSoftwareCodec* (*AkCreateBankSourceCallback)(void* context);

// The kit's own plug-ins: tone, silence and sine generators and the Vorbis decoder.
constexpr AkPluginID AKSOURCEID_SINE = 100;
constexpr AkPluginID AKSOURCEID_SILENCE = 101;
constexpr AkPluginID AKSOURCEID_TONE = 102;
IAkPlugin* CreateToneSource(void* allocator);
IAkPluginParam* CreateToneSourceParams(void* allocator);
IAkPlugin* CreateSilenceSource(void* allocator);
IAkPluginParam* CreateSilenceSourceParams(void* allocator);
IAkPlugin* CreateSineSource(void* allocator);
IAkPluginParam* CreateSineSourceParams(void* allocator);
IAkSoftwareCodec* CreateVorbisFilePlugin(void* context);
IAkSoftwareCodec* CreateVorbisBankPlugin(void* context);

namespace AK {

// The program supplies the kit's memory: every bank the kit holds lives in blocks from these.
void* AllocHook(size_t size);
void FreeHook(void* block);
void* AllocMEM2Hook(size_t size);
void FreeMEM2Hook(void* block);

namespace MemoryMgr {

AKRESULT Init(AkMemSettings* settings);
bool IsInitialized();
void Term();

}  // namespace MemoryMgr

namespace SoundEngine {

void GetDefaultInitSettings(AkInitSettings& settings);
void GetDefaultPlatformInitSettings(AkPlatformInitSettings& settings);
AKRESULT Init(AkInitSettings* settings, AkPlatformInitSettings* platformSettings);
bool IsInitialized();
// Stops everything, unloads every bank and forgets every object and undelivered notice.
void Term();

AKRESULT RegisterPlugin(AkPluginType type, AkUInt32 companyID, AkPluginID pluginID,
                        AkCreatePluginCallback createFunction, AkCreateParamCallback createParamFunction);
AKRESULT RegisterCodec(AkUInt32 companyID, AkUInt32 codecID, AkCreateFileSourceCallback fileCreateFunction,
                       AkCreateBankSourceCallback bankCreateFunction);

// The audio frame: serves the bank requests made since the last one, ends the events whose length
// has passed, and delivers every notice due (event ends, markers, bank completions), in order.
AKRESULT RenderAudio();

AkUInt32 GetIDFromString(const AkOSChar* name);
AkUInt32 GetIDFromString(const char* name);

AKRESULT RegisterGameObj(AkGameObjectID gameObjectID);
// Stops the object's events.
AKRESULT UnregisterGameObj(AkGameObjectID gameObjectID);
AKRESULT UnregisterAllGameObj();
AKRESULT SetPosition(AkGameObjectID gameObjectID, const AkSoundPosition& position,
                     AkUInt32 listenerMask = AK_ALL_LISTENERS);
AKRESULT SetActiveListeners(AkGameObjectID gameObjectID, AkUInt32 listenerMask);
AKRESULT SetListenerPosition(const AkListenerPosition& position, AkUInt32 listenerIndex = 0);
AKRESULT SetListenerSpatialization(AkUInt32 listenerIndex, bool spatialized, AkSpeakerVolumes* volumeOffsets = nullptr);

// The playing id, or AK_INVALID_PLAYING_ID when the event is unknown, the object is not registered or
// the kit refuses. The callback receives the notices asked for in callbackFlags.
AkPlayingID PostEvent(AkUniqueID eventID, AkGameObjectID gameObjectID, AkUInt32 callbackFlags = 0,
                      AkCallbackFunc callback = nullptr, void* cookie = nullptr);
AkPlayingID PostEvent(const AkOSChar* eventName, AkGameObjectID gameObjectID, AkUInt32 callbackFlags = 0,
                      AkCallbackFunc callback = nullptr, void* cookie = nullptr);

// A game parameter for one object, or for every object with AK_INVALID_GAME_OBJECT.
AKRESULT SetRTPCValue(const AkOSChar* name, AkRtpcValue value, AkGameObjectID gameObjectID = AK_INVALID_GAME_OBJECT);
AKRESULT SetRTPCValue(AkUniqueID rtpcID, AkRtpcValue value, AkGameObjectID gameObjectID = AK_INVALID_GAME_OBJECT);

// Stops the object's events, or every event with AK_INVALID_GAME_OBJECT.
void StopAll(AkGameObjectID gameObjectID = AK_INVALID_GAME_OBJECT);
void StopPlayingID(AkPlayingID playingID);

// Banks by file name ("Init.bnk"), read through the program's I/O hook. The synchronous forms return
// when the work is done; the asynchronous forms queue it for the next audio frame and report through
// the callback. An asynchronous request that cannot even be queued returns its failure at once and
// never calls back.
AKRESULT LoadBank(const AkOSChar* name, AkMemPoolId memPoolId, AkBankID& outBankID);
AKRESULT LoadBank(const AkOSChar* name, AkBankCallbackFunc callback, void* cookie, AkMemPoolId memPoolId,
                  AkBankID& outBankID);
AKRESULT UnloadBank(const AkOSChar* name, AkMemPoolId* outMemPoolId = nullptr);
AKRESULT UnloadBank(const AkOSChar* name, AkBankCallbackFunc callback, void* cookie);
// Unloads every bank at once.
AKRESULT ClearBanks();

namespace Wii {

// Routes the object's sounds to the remotes' speakers: bit 0x1000 plus one bit per remote; 1 keeps
// them on the console's own output.
AKRESULT SetActiveControllers(AkGameObjectID gameObjectID, AkUInt32 controllerMask);

}  // namespace Wii

}  // namespace SoundEngine

namespace MusicEngine {

void GetDefaultInitSettings(AkMusicSettings& settings);
AKRESULT Init(AkMusicSettings* settings);
void Term();

}  // namespace MusicEngine

}  // namespace AK

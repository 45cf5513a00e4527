// The sound functions level scripts call, and how the end of a sound or of a bank request reaches
// game code and scripts: always on the game thread, and never after the level that asked for it has
// exited.
#pragma once

#include "kits/sound/ak_types.h"
#include "script/event_calls/event_call.h"
#include "sdk/types.h"

// Turns the kit's end-of-event notice of one sound into a script call. Its owner binds the command,
// starts the sound with startDialogue, stores the playing id with Start and calls Update every frame.
class WWiseCallbackHandler {
public:
    WWiseCallbackHandler();

    // Marker notices: nothing to do.
    virtual void BeginNotify(unsigned int playingId, const char* label);
    // The sound ended: forgets the playing id when it is the one started.
    virtual void EndNotify(unsigned int playingId, const char* label);
    virtual ~WWiseCallbackHandler();

    void Start(unsigned int playingId);
    unsigned int GetID() const { return playingID; }
    // Binds the command to a function address (0 leaves it as it is).
    void SetFunction(unsigned int address);
    // Once the sound has ended, calls the bound command once.
    void Update(float frameTime);

    bool isActive() const { return active; }
    CEventCommand& getCommand() { return command; }

private:
    WWiseCallbackHandler(const WWiseCallbackHandler&) = delete;
    WWiseCallbackHandler& operator=(const WWiseCallbackHandler&) = delete;

    bool active;
    volatile u32 playingID;
    CEventCommand command;
};

// The kit's notice callback for sounds started with a handler as cookie: markers reach BeginNotify,
// the end EndNotify.
void WwiseCallbackFunction(AkCallbackType type, AkCallbackInfo* info);
// The kit's completion callbacks of the bank requests scripts make.
void BankLoadedCallback(AkBankID bankID, AKRESULT result, AkMemPoolId memPoolId, void* cookie);
void UnloadCallback(AkBankID bankID, AKRESULT result, AkMemPoolId memPoolId, void* cookie);

// Empties the command nothing calls any more (the sound engine's constructor does it).
void clearAudioCompleteEvent();

class SoundGlobals {
public:
    // Exports the sound functions to the script machine.
    static void initClass();
    // Calls the script functions of the bank requests that have completed; the sound front end runs
    // it once per frame.
    static void runCompletedCallbacks();
    // Drops every script callback still owed: the level whose scripts asked for them is going away.
    static void dropCallbacks();
    // Script callbacks waiting for their request, and completed ones waiting for the next frame.
    static int getPendingCallbackCount();
    static int getCompletedCallbackCount();
};

void LoadSoundBankAsync_Proxy(void* frame);
void UnloadSoundBankAsync_Proxy(void* frame);
void SoundGlobals_cacheSfx_proxy(void* frame);
void SoundGlobals_startSfx_proxy(void* frame);
void SoundGlobals_startSfxOnActor_proxy(void* frame);
void SoundGlobals_startControllerSfx_proxy(void* frame);
void SoundGlobals_startSfxSpatialized_proxy(void* frame);
void SoundGlobals_pauseSfx_proxy(void* frame);
void SoundGlobals_killSfx_proxy(void* frame);
void SoundGlobals_isSfxActive_proxy(void* frame);
void SoundGlobals_SetScriptChannelVolume_proxy(void* frame);
void SoundGlobals_LoadSoundBank_proxy(void* frame);
void SoundGlobals_UnloadSoundBank_proxy(void* frame);
void SoundGlobals_SetRTPCValueOnActor_proxy(void* frame);

/*
 * Gives level scripts their sound functions and carries the end of bank requests and sounds back
 * to them. Proxies read their arguments from the native frame, pass the work to the sound engine
 * and write any result into the frame. An asynchronous bank request parks its script function in
 * sPending under a serial number that travels as the kit's cookie; completion moves it to
 * sCompleted, from where runCompletedCallbacks calls it. A level exit empties both lists.
 * WWiseCallbackHandler covers a single sound: Start stores the playing id, the end notice clears
 * it, and Update then calls the command.
 */
#include "script/sound/sound_script.h"

#include "foundation/containers/array.h"
#include "foundation/files/file_info.h"
#include "foundation/math/vector.h"
#include "kits/sound/ak_sound_engine.h"
#include "platform/sound/sound_front_end.h"
#include "platform/sound/sound_handles.h"
#include "script/builtins/native_frame.h"
#include "script/events/common_events.h"
#include "script/events/event_manager.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "sdk/os/os.h"


namespace {

// This command and the next are rebound to one script function after another, so neither belongs
// to a single request. Their function types are also what the bank proxies hand to frameCallback.
CEventCommand s_bankCallback("void SoundBankCallback(bool bResult)", 4);
CEventCommand s_unloadCallback("void UnloadCallback()", 0);
CEventCommand s_audioCompleteEvent("void AudioEventComplete()", 0);

// A script function waiting for its bank request; the kit's cookie names it by serial number, so a
// request whose wait was dropped finds nothing when it completes.
struct SPendingCall {
    u32 serial;
    u32 function;
};

// A completed request whose script function runs at the next frame.
struct SCompletedCall {
    u32 function;
    bool load;
    bool result;
};

Array<SPendingCall> sPending;
Array<SCompletedCall> sCompleted;
// Starts at 1 because serial 0 would become a null cookie, which the completion callbacks take to
// mean that no script function is waiting.
u32 sNextSerial = 1;

class CLevelExitGuard {
public:
    bool onLevelExit(const cLevelExitEvent& /*event*/)
    {
        SoundGlobals::dropCallbacks();
        return true;
    }
};

CLevelExitGuard sLevelExitGuard;
cAutoEventListener sLevelExitListener;

// Listens on the event bus that is up now; registering again replaces an older registration, also
// one on a bus that has since been replaced.
void listenForLevelExit()
{
    if (cEventManager::m_Instance != nullptr) {
        sLevelExitListener.Register(sLevelExitGuard, &CLevelExitGuard::onLevelExit);
    }
}

// The cookie for a script function: null when there is no function to call.
void* rememberCall(u32 function)
{
    if (function == 0) {
        return nullptr;
    }
    listenForLevelExit();
    const u32 serial = sNextSerial++;
    sPending.add(SPendingCall{serial, function});
    return reinterpret_cast<void*>(static_cast<uintptr_t>(serial));
}

// The script function waiting under the cookie, taken off the list; 0 when the wait was dropped.
u32 takeCall(void* cookie)
{
    const u32 serial = static_cast<u32>(reinterpret_cast<uintptr_t>(cookie));
    for (int i = 0; i < sPending.n(); ++i) {
        if (sPending[i].serial == serial) {
            const u32 function = sPending[i].function;
            // Removal makes a cookie good for one use: a second completion with it gets 0, which
            // complete ignores.
            sPending.remove(i, 1);
            return function;
        }
    }
    return 0;
}

// Only queues the script function, so no script code runs inside a kit callback or inside the
// proxy that made the request.
void complete(void* cookie, bool load, bool result)
{
    const u32 function = takeCall(cookie);
    if (function != 0) {
        sCompleted.add(SCompletedCall{function, load, result});
    }
}

// The actor argument of a sound function: null for none, and null after raising the script exception
// when the reference names no live actor.
CActor* actorAt(const void* frame, int offset)
{
    return static_cast<CActor*>(frameEntity(frame, offset, "CActor"));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Completion handler of one sound

WWiseCallbackHandler::WWiseCallbackHandler() : active(false), playingID(0), command("void WWiseCallbackHandler()", 0) {}

WWiseCallbackHandler::~WWiseCallbackHandler() {}

void WWiseCallbackHandler::BeginNotify(unsigned int /*playingId*/, const char* /*label*/) {}

void WWiseCallbackHandler::EndNotify(unsigned int playingId, const char* /*label*/)
{
    // With 12 stored, a late notice for an earlier sound 7 changes nothing; the notice for 12 sets
    // the id to 0, which Update reads as ended.
    if (playingId == playingID) {
        playingID = 0;
    }
}

void WWiseCallbackHandler::Start(unsigned int playingId)
{
    // An id of 0 counts as already ended: active is set all the same, so the next Update goes
    // straight on to the command.
    playingID = playingId;
    active = true;
}

void WWiseCallbackHandler::SetFunction(unsigned int address)
{
    if (address != 0) {
        command.setFunctionAddress(address);
    }
}

void WWiseCallbackHandler::Update(float /*frameTime*/)
{
    // active stays true after the call, so later frames are held back by the command's own state,
    // not by this test.
    if (!active || playingID != 0) {
        return;
    }
    const int kind = command.getKind();
    // An unbound command counts only when it has a name. A command that fails this check is left
    // as it is, so one bound after the sound has ended is still called by a later Update.
    const bool callable = (kind == CEventBase::eKind_Unbound && command.getName()[0] != '\0') ||
                          kind == CEventBase::eKind_ConstantTrue || kind == CEventBase::eKind_Native ||
                          kind == CEventBase::eKind_Script;
    if (!callable) {
        return;
    }
    command.call(nullptr, 0, nullptr);
    command.setData("");
}

void WwiseCallbackFunction(AkCallbackType type, AkCallbackInfo* info)
{
    if (info == nullptr || info->pCookie == nullptr) {
        return;
    }
    // The cookie is the handler's bare address, so the handler must outlive the notices of its
    // sound.
    WWiseCallbackHandler* handler = static_cast<WWiseCallbackHandler*>(info->pCookie);
    if (type == AK_Marker) {
        const AkMarkerCallbackInfo* marker = static_cast<const AkMarkerCallbackInfo*>(info);
        handler->BeginNotify(marker->playingID, marker->strLabel);
    } else if (type == AK_EndOfEvent) {
        handler->EndNotify(static_cast<const AkEventCallbackInfo*>(info)->playingID, nullptr);
    }
}

void BankLoadedCallback(AkBankID /*bankID*/, AKRESULT result, AkMemPoolId /*memPoolId*/, void* cookie)
{
    if (cookie != nullptr) {
        // Any result other than AK_Success reaches the script as false.
        complete(cookie, true, result == AK_Success);
    }
}

void UnloadCallback(AkBankID /*bankID*/, AKRESULT /*result*/, AkMemPoolId /*memPoolId*/, void* cookie)
{
    if (cookie != nullptr) {
        complete(cookie, false, true);
    }
}

void clearAudioCompleteEvent()
{
    s_audioCompleteEvent.setData("");
}

// ---------------------------------------------------------------------------------------------------
// Script functions

void SoundGlobals::initClass()
{
    TalvoVirtualMachine::forwardDeclareClass("CVector");
    // The signatures fix the frame offsets the proxies use: a result sits at 0 with the arguments
    // after it, while a function without a result has its first argument at 0. So
    // startControllerSfx has its result at 0, name at 4 and controllerId at 8, and killSfx has its
    // handle at 0. A changed signature needs matching offsets in its proxy.
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void LoadSoundBankAsync( String name, (void(bool)) func)",
                                              LoadSoundBankAsync_Proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void UnloadSoundBankAsync( String name, (void()) func)",
                                              UnloadSoundBankAsync_Proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "bool cacheSfx(string name)", SoundGlobals_cacheSfx_proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "int startSfx(string name)", SoundGlobals_startSfx_proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "int startSfxOnActor(@CActor actor, string name)",
                                              SoundGlobals_startSfxOnActor_proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "int startControllerSfx(string name, int controllerId)",
                                              SoundGlobals_startControllerSfx_proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "int startSfxSpatialized(string name, vector pos)",
                                              SoundGlobals_startSfxSpatialized_proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void pauseSfx(int handle, bool pause)",
                                              SoundGlobals_pauseSfx_proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void killSfx(int handle)", SoundGlobals_killSfx_proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "bool isSfxActive(int handle)", SoundGlobals_isSfxActive_proxy);
    TalvoVirtualMachine::exportNativeFunction(
        nullptr, "void SetScriptChannelVolume(int channel, float volume, float transitionTime)",
        SoundGlobals_SetScriptChannelVolume_proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void LoadSoundBank(string name)",
                                              SoundGlobals_LoadSoundBank_proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void UnloadSoundBank(string name)",
                                              SoundGlobals_UnloadSoundBank_proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr,
                                              "void SetRTPCValueOnActor(@CActor actor, string name, float in_value)",
                                              SoundGlobals_SetRTPCValueOnActor_proxy);
}

void SoundGlobals::runCompletedCallbacks()
{
    // A called function may ask for another bank: what it adds waits for the next frame.
    Array<SCompletedCall> due;
    for (int i = 0; i < sCompleted.n(); ++i) {
        due.add(sCompleted[i]);
    }
    // Has to happen before the first call: emptying the list afterwards would also wipe the
    // entries that the called functions had just added.
    sCompleted.empty();
    for (int i = 0; i < due.n(); ++i) {
        if (due[i].load) {
            u32 frame = due[i].result ? 1 : 0;
            s_bankCallback.setFunctionAddress(due[i].function);
            s_bankCallback.setEventName("LoadSoundBankAsync");
            s_bankCallback.call(&frame, sizeof frame, nullptr);
            s_bankCallback.setData("");
        } else {
            s_unloadCallback.setFunctionAddress(due[i].function);
            s_unloadCallback.setEventName("UnloadSoundBankAsync");
            s_unloadCallback.call(nullptr, 0, nullptr);
            s_unloadCallback.setData("");
        }
    }
}

// Requests already with the kit carry on, but takeCall no longer finds their serials. sNextSerial
// is deliberately not reset here, since a reused serial would let a late completion from the old
// level call a function of the new one.
void SoundGlobals::dropCallbacks()
{
    sPending.empty();
    sCompleted.empty();
}

int SoundGlobals::getPendingCallbackCount()
{
    return sPending.n();
}

int SoundGlobals::getCompletedCallbackCount()
{
    return sCompleted.n();
}

void LoadSoundBankAsync_Proxy(void* frame)
{
    u32 function = 0;
    if (!frameCallback(frame, 4, s_bankCallback.getFunctionType(), function)) {
        return;
    }
    const char* name = frameText(frame, 0);
    AkOSChar wide[kSoundKitNameSize];
    toSoundKitString(name, wide);
    // The entry must exist before LoadBank is called, because the completion may arrive before
    // that call returns. With function 0 the cookie is null and the bank loads without a callback.
    void* cookie = rememberCall(function);
    AkBankID id = AK_INVALID_BANK_ID;
    if (AK::SoundEngine::LoadBank(wide, BankLoadedCallback, cookie, AK_DEFAULT_POOL_ID, id) != AK_Success &&
        cookie != nullptr) {
        // Refused before it started: the kit will not report back, so the script hears of it here.
        complete(cookie, true, false);
    }
    // Runs whether or not the kit accepted the bank, and without waiting for the load to complete.
    gSound->loadExtendedInfo(name);
}

void UnloadSoundBankAsync_Proxy(void* frame)
{
    u32 function = 0;
    if (!frameCallback(frame, 4, s_unloadCallback.getFunctionType(), function)) {
        return;
    }
    const char* name = frameText(frame, 0);
    AkOSChar wide[kSoundKitNameSize];
    toSoundKitString(name, wide);
    void* cookie = rememberCall(function);
    // The script's unload function takes no result, so a refused unload is queued just like a
    // finished one and the script still gets its call.
    if (AK::SoundEngine::UnloadBank(wide, UnloadCallback, cookie) != AK_Success && cookie != nullptr) {
        complete(cookie, false, true);
    }
    gSound->unloadExtendedInfo(name);
}

void SoundGlobals_cacheSfx_proxy(void* frame)
{
    HSound sound;
    setFrameBool(frame, 0, sound.cache(frameText(frame, 4), false));
}

void SoundGlobals_startSfx_proxy(void* frame)
{
    setFrameInt(frame, 0, gSound->startSfx(frameText(frame, 4)));
}

void SoundGlobals_startSfxOnActor_proxy(void* frame)
{
    CActor* const actor = actorAt(frame, 4);
    // A null actor has two meanings here. If the frame word is 0, the script passed none and the
    // sound starts without an actor; if it is not 0, the reference was dead, actorAt has raised
    // the exception, and neither a sound nor a result is produced.
    if (actor != nullptr || frameWord(frame, 4) == 0) {
        setFrameInt(frame, 0, gSound->startSfxOnActor(actor, frameText(frame, 8)));
    }
}

void SoundGlobals_startControllerSfx_proxy(void* frame)
{
    setFrameInt(frame, 0, gSound->startControllerSfx(frameText(frame, 4), frameInt(frame, 8)));
}

void SoundGlobals_startSfxSpatialized_proxy(void* frame)
{
    HSound sound;
    // This is what the script gets when no sound of that name is found.
    u32 playing = HSoundInstance::kInvalidHandle;
    if (sound.find(frameText(frame, 4))) {
            playing = sound.start(frameVector(frame, 8)).getPlayingID();
    }
    setFrameWord(frame, 0, playing);
}

void SoundGlobals_pauseSfx_proxy(void* /*frame*/) {}

void SoundGlobals_killSfx_proxy(void* frame)
{
    HSoundInstance instance(frameInt(frame, 0));
    instance.stop();
}

void SoundGlobals_isSfxActive_proxy(void* frame)
{
    setFrameBool(frame, 0, frameWord(frame, 4) != 0);
}

void SoundGlobals_SetScriptChannelVolume_proxy(void* /*frame*/) {}

void SoundGlobals_LoadSoundBank_proxy(void* frame)
{
    const char* name = frameText(frame, 0);
    if (!gShouldNotHitTheDisk) {
        AkOSChar wide[kSoundKitNameSize];
        toSoundKitString(name, wide);
        AkBankID id = AK_INVALID_BANK_ID;
        // The request itself is asynchronous; waitForBank turns it into a blocking load. The wait
        // belongs to the success branch only, as a refused request has no completion to wait for.
        // The null cookie means no script function is involved.
        if (AK::SoundEngine::LoadBank(wide, GlobalBankLoadedCallback, nullptr, AK_DEFAULT_POOL_ID, id) == AK_Success) {
            gSound->waitForBank();
        } else {
            OSReport("Sound bank %s could not be loaded\n", name);
        }
    }
    gSound->loadExtendedInfo(name);
}

void SoundGlobals_UnloadSoundBank_proxy(void* frame)
{
    const char* name = frameText(frame, 0);
    if (!gShouldNotHitTheDisk) {
        AkOSChar wide[kSoundKitNameSize];
        toSoundKitString(name, wide);
        // This form takes no callback, so nothing is queued for the script.
        AK::SoundEngine::UnloadBank(wide);
    }
    gSound->unloadExtendedInfo(name);
}

void SoundGlobals_SetRTPCValueOnActor_proxy(void* frame)
{
    CActor* actor = actorAt(frame, 0);
    // Unlike startSfxOnActor, a missing actor ends the call here as well as a dead one.
    if (actor == nullptr) {
        return;
    }
    // The hook is optional and runs before the value is set, because the value is addressed to
    // this actor's sound object.
    if (gSoundFrontEndHooks.enableActorSound != nullptr) {
        gSoundFrontEndHooks.enableActorSound(actor);
    }
    AkOSChar wide[kSoundKitNameSize];
    toSoundKitString(frameText(frame, 4), wide);
    // The actor's address serves as the kit's game object id.
    AK::SoundEngine::SetRTPCValue(wide, frameFloat(frame, 8), static_cast<AkGameObjectID>(reinterpret_cast<uintptr_t>(actor)));
}

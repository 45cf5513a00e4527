/*
 * Answers the memory, sound and music engine calls from bookkeeping alone: banks, events, game
 * objects and playing instances live in one shared SKit, and events are timed by the OS clock. The
 * modules start in order: memory manager, sound engine, music engine. PostEvent adds a playing
 * instance and the asynchronous bank calls queue a request; RenderAudio then serves the requests,
 * advances the events and runs the callbacks, so event notices need regular rendering. Bank
 * requests can also be served from a sleep hook. The kits::sound functions read this state back
 * and plant failures for tests.
 */
#include "kits/sound/ak_sound_engine.h"
#include "kits/sound/sound_kit_host.h"
#include "kits/sound/stream_mgr_internal.h"
#include "sdk/host_memory.h"
#include "sdk/os/os.h"
#include "sdk/os/os_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using kits::sound::logCall;
using kits::sound::narrow;

// Positions are milliseconds from the start of the event. Markers keep their file order and are
// not sorted, and advanceEvents stops at the first one not yet due, so a bank should list them in
// ascending order: with 500 before 200, neither goes out at 300 ms.
struct SMarker {
    AkUInt32 position;
    std::string label;
};

struct SEvent {
    std::string name;
    AkInt32 lengthMs; // negative: until stopped
    std::vector<SMarker> markers;
    // The bank that defined the event last; unloadBankNow removes events by this id.
    AkBankID bank;
};

struct SBank {
    // Lower-cased and with its extension, as findBank compares it. The id, in contrast, is taken
    // from the name without the extension.
    std::string name;
    AkBankID id;
    // Belongs to the kit once the bank is in the list; unloadBankNow, Term and reset give it back
    // through freeFile.
    kits::sound::SFileImage image;
};

struct SObject {
    AkSoundPosition position;
    // False until the first SetPosition; objectPosition reports nothing before that.
    bool positioned;
    AkUInt32 listeners;
    AkUInt32 controllers;
};

// One posted event that has not ended. The length and the markers are copied at the post, so
// loading a bank that redefines the event, or a later setEventLength, leaves a running instance as
// it was.
struct SPlaying {
    AkPlayingID id;
    AkUniqueID eventID;
    AkGameObjectID object;
    // Which notices the poster asked for; AK_EndOfEvent and AK_Marker are the bits tested here.
    AkUInt32 flags;
    AkCallbackFunc callback;
    void* cookie;
    s64 startMs;
    AkInt32 lengthMs;
    std::vector<SMarker> markers;
    // Index of the first marker not passed yet. It moves on even when nobody asked for marker
    // notices, so a marker is handled once at most.
    size_t nextMarker;
};

// A callback waiting to be made. It holds one of two kinds: a bank completion when bankCallback is
// set, otherwise an event notice told apart by type. Notices are zeroed before they are filled,
// because deliver relies on a null bankCallback to recognise the second kind.
struct SNotice {
    AkCallbackType type;
    AkCallbackFunc callback;
    void* cookie;
    AkGameObjectID object;
    AkPlayingID playingID;
    AkUniqueID eventID;
    AkUInt32 markerIndex;
    AkUInt32 markerPosition;
    // An own copy: the playing instance the label came from may be erased before the notice is
    // delivered.
    std::string label;
    // Bank completions.
    AkBankCallbackFunc bankCallback;
    AkBankID bankID;
    AKRESULT result;
    AkMemPoolId pool;
};

// An asynchronous load or unload, kept until serveBankRequests takes it. The name is held by
// value, so the caller's buffer need not outlive the call.
struct SBankRequest {
    bool load;
    std::u16string name;
    AkBankCallbackFunc callback;
    void* cookie;
    AkMemPoolId pool;
    // Fixed when the request is queued, so a planned failure hits that request and not whichever
    // one is served first.
    AKRESULT forcedResult; // AK_Success: serve it
};

struct SKit {
    bool memoryMgr = false;
    bool soundEngine = false;
    bool musicEngine = false;
    std::map<AkUniqueID, SEvent> events;
    std::vector<SBank> banks;
    std::map<AkGameObjectID, SObject> objects;
    AkListenerPosition listeners[AK_NUM_LISTENERS] = {};
    // Guards the entry in listeners: Term clears this flag and leaves the old position in place,
    // and listenerPosition checks the flag first.
    bool listenerPlaced[AK_NUM_LISTENERS] = {};
    bool spatialized[AK_NUM_LISTENERS] = {true, true, true, true, true, true, true, true};
    // Keyed by parameter id and object. The value set for AK_INVALID_GAME_OBJECT is an entry of
    // its own, beside those of single objects.
    std::map<std::pair<AkUniqueID, AkGameObjectID>, AkRtpcValue> rtpcs;
    std::vector<SPlaying> playing;
    // Filled while requests are served, events advance or something is stopped; emptied by
    // deliverNotices, or by the sleep hook for bank completions.
    std::vector<SNotice> notices;
    std::vector<SBankRequest> requests;
    // Starts at 1 because 0 is the id of a refused post. Term does not rewind it, so ids are not
    // reused when the engine is started again; reset does.
    AkPlayingID nextPlayingID = 1;
    int renders = 0;
    // Set while bank requests are served at a sleep: the program's file reads for them sleep too.
    bool servingAtSleep = false;
    // Fault plan and test settings.
    int refusedPosts = 0;
    // One-shot: plannedBankFailure clears it when the matching kind of failure is asked for.
    bool failBankRequest = false;
    bool failBankAtOnce = false;
    AKRESULT bankFailure = AK_Fail;
    bool failMemoryMgr = false;
    bool failSoundEngine = false;
    bool failMusicEngine = false;
    // Looked up at each accepted post and kept across Term; reset drops the overrides.
    std::map<AkUniqueID, AkInt32> lengthOverrides;
    sdk::HostRing<sdk::HostString> log{kits::sound::kLoggedCalls};
};

// Created on first use and never destroyed, so code that still calls the kit while static objects
// are torn down finds it intact.
SKit& kit()
{
    static SKit* instance = new SKit;
    return *instance;
}

s64 nowMs()
{
    return OSTicksToMilliseconds(OSGetTime());
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowerText(const std::string& text)
{
    std::string result = text;
    for (char& c : result) {
        c = lower(c);
    }
    return result;
}

// A bank's id: the id of its name without the extension.
AkBankID bankIDFor(const std::string& name)
{
    // Cuts at the last dot: "Level.One.bnk" gets the id of "Level.One", and a name without a dot
    // is used whole.
    const size_t dot = name.rfind('.');
    return AK::SoundEngine::GetIDFromString((dot == std::string::npos ? name : name.substr(0, dot)).c_str());
}

// Ignores case but compares the extension too: "INIT.BNK" finds "init.bnk", "init" does not. The
// pointer goes into the banks vector, so loading or unloading a bank can invalidate it.
SBank* findBank(const std::string& name)
{
    const std::string key = lowerText(name);
    for (SBank& bank : kit().banks) {
        if (bank.name == key) {
            return &bank;
        }
    }
    return nullptr;
}

// The next line of the image, without its line end; false at the end.
bool nextLine(const char*& cursor, const char* end, std::string& line)
{
    // Tested before anything is read, so an image ending in a line break gives no extra empty
    // line, while a last line without a break is still returned.
    if (cursor >= end) {
        return false;
    }
    const char* start = cursor;
    while (cursor < end && *cursor != '\n') {
        ++cursor;
    }
    line.assign(start, static_cast<size_t>(cursor - start));
    // Accepts files with CR LF line ends; without this the header would not match kBankHeader.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (cursor < end) {
        ++cursor;
    }
    return true;
}

// A whole non-negative decimal number that fits 31 bits.
bool readNumber(const char* text, AkInt32& value)
{
    if (text == nullptr || *text == '\0') {
        return false;
    }
    s64 number = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
        number = number * 10 + (*c - '0');
        // Checked after each digit, so the 64-bit sum cannot overflow however long the text is:
        // 2147483647 passes, 2147483648 is refused. The output is written only on success, which
        // lets parseBank keep its default of -1.
        if (number > 0x7FFFFFFF) {
            return false;
        }
    }
    value = static_cast<AkInt32>(number);
    return true;
}

// Splits "word rest" at the first space: the word and the rest (both may be empty).
void splitWord(const std::string& line, std::string& word, std::string& rest)
{
    const size_t space = line.find(' ');
    // Without a space find returns npos, and substr(0, npos) gives the whole line as the word.
    word = line.substr(0, space);
    rest = space == std::string::npos ? std::string() : line.substr(space + 1);
}

// Reads the header, then the lines, and refuses the whole image at the first line it does not
// understand. Events parsed up to that point stay in the output, so both callers pass a local
// vector and drop it on failure. Each event is tagged with bankID for the later unload.
bool parseBank(const void* bytes, size_t size, AkBankID bankID, std::vector<SEvent>& events)
{
    const char* cursor = static_cast<const char*>(bytes);
    const char* end = cursor + size;
    std::string line;
    if (!nextLine(cursor, end, line) || line != kits::sound::kBankHeader) {
        return false;
    }
    while (nextLine(cursor, end, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::string word;
        std::string rest;
        splitWord(line, word, rest);
        std::string first;
        std::string second;
        // Splitting twice gives at most three parts, the last keeping its spaces: "marker 250 Door
        // opens" becomes "marker", "250" and "Door opens". For an event the third part must be a
        // number, so "event Door 900 x" is refused.
        splitWord(rest, first, second);
        if (word == "event" && !first.empty()) {
            // Stays -1 when the line has no length, which means the event plays until it is
            // stopped.
            AkInt32 length = -1;
            if (!second.empty() && !readNumber(second.c_str(), length)) {
                return false;
            }
            events.push_back(SEvent{first, length, {}, bankID});
        } else if (word == "marker" && !events.empty() && !second.empty()) {
            // A marker belongs to the event line above it, so one that comes before any event
            // makes the bank invalid.
            AkInt32 position = 0;
            if (!readNumber(first.c_str(), position)) {
                return false;
            }
            events.back().markers.push_back(SMarker{static_cast<AkUInt32>(position), second});
        } else {
            return false;
        }
    }
    return true;
}

// Sets the id before trying anything, so the caller has it even when the load fails. A bank
// already in the list succeeds without a read and is not added twice; one unload therefore removes
// it however often it was loaded.
AKRESULT loadBankNow(const AkOSChar* name, AkBankID& outBankID)
{
    const std::string text = narrow(name);
    outBankID = bankIDFor(text);
    if (findBank(text) != nullptr) {
        return AK_Success;
    }
    SBank bank{lowerText(text), outBankID, {}};
    const AKRESULT read = kits::sound::readFile(name, 0, bank.image);
    if (read != AK_Success) {
        return read;
    }
    std::vector<SEvent> events;
    // Nothing has been added to the kit yet, so a refused bank leaves no events behind and only
    // the image has to be given back.
    if (!parseBank(bank.image.bytes, bank.image.size, bank.id, events)) {
        kits::sound::freeFile(bank.image);
        return AK_InvalidFile;
    }
    for (const SEvent& event : events) {
        // An event of the same name from an earlier bank is replaced and from now on counts as
        // this bank's.
        kit().events[AK::SoundEngine::GetIDFromString(event.name.c_str())] = event;
    }
    kit().banks.push_back(bank);
    return AK_Success;
}

// Queues the end notice and does not call back directly, so stopping an event never runs program
// code inside the stopping call. Without the AK_EndOfEvent flag or without a callback the instance
// ends unannounced.
void queueEnd(const SPlaying& playing)
{
    if ((playing.flags & AK_EndOfEvent) == 0 || playing.callback == nullptr) {
        return;
    }
    SNotice notice = {};
    notice.type = AK_EndOfEvent;
    notice.callback = playing.callback;
    notice.cookie = playing.cookie;
    notice.object = playing.object;
    notice.playingID = playing.id;
    notice.eventID = playing.eventID;
    kit().notices.push_back(notice);
}

// Stops every playing event that matches; their end notices go out with the next audio frame.
template <typename Predicate>
void stopWhere(Predicate matches)
{
    std::vector<SPlaying>& playing = kit().playing;
    for (size_t i = 0; i < playing.size();) {
        // The index stays put after an erase, because the next instance has moved into that slot.
        if (!matches(playing[i])) {
            ++i;
            continue;
        }
        queueEnd(playing[i]);
        playing.erase(playing.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

AKRESULT unloadBankNow(const std::string& name)
{
    // This copy is needed beyond the lower-casing: ClearBanks passes a reference to the name
    // inside the very bank that is erased below.
    const std::string key = lowerText(name);
    std::vector<SBank>& banks = kit().banks;
    for (size_t i = 0; i < banks.size(); ++i) {
        if (banks[i].name != key) {
            continue;
        }
        const AkBankID id = banks[i].id;
        std::map<AkUniqueID, SEvent>& events = kit().events;
        for (auto event = events.begin(); event != events.end();) {
            // Erasing from a map invalidates the iterator, so the loop continues from the one
            // erase returns.
            event = event->second.bank == id ? events.erase(event) : std::next(event);
        }
        // Runs after the bank's events are gone: an instance whose event id can no longer be found
        // is stopped, and its end notice is queued.
        stopWhere([&events](const SPlaying& playing) { return events.count(playing.eventID) == 0; });
        kits::sound::freeFile(banks[i].image);
        banks.erase(banks.begin() + static_cast<std::ptrdiff_t>(i));
        return AK_Success;
    }
    return AK_UnknownBankID;
}

// The fault plan's answer for a bank request, AK_Success when there is none.
AKRESULT plannedBankFailure(bool atOnce)
{
    SKit& k = kit();
    // Only a plan of the asked kind is used up. The synchronous calls ask for both kinds, as they
    // have no later serving; the asynchronous ones ask for the at-once kind first and store the
    // other in the request.
    if (!k.failBankRequest || k.failBankAtOnce != atOnce) {
        return AK_Success;
    }
    k.failBankRequest = false;
    return k.bankFailure;
}

// Serves the queued requests in the order they were made, so a load followed by an unload of the
// same bank leaves it unloaded. A result forced by the fault plan skips the work but is logged and
// reported in the same way.
void serveBankRequests()
{
    std::vector<SBankRequest> requests;
    // The queue is taken over whole: a request made while these are served goes into the fresh
    // queue and waits for the next round, and the vector being walked cannot change.
    requests.swap(kit().requests);
    for (const SBankRequest& request : requests) {
        AkBankID id = bankIDFor(narrow(request.name.c_str()));
        AKRESULT result = request.forcedResult;
        if (result == AK_Success) {
            result = request.load ? loadBankNow(request.name.c_str(), id) : unloadBankNow(narrow(request.name.c_str()));
        }
        logCall("%s(\"%s\") served -> %d", request.load ? "LoadBank" : "UnloadBank", narrow(request.name.c_str()).c_str(),
                result);
        // A request without a callback is still carried out; its result shows only in the log and
        // in the bank list.
        if (request.callback == nullptr) {
            continue;
        }
        SNotice notice = {};
        notice.bankCallback = request.callback;
        notice.bankID = id;
        notice.result = result;
        notice.pool = request.pool;
        notice.cookie = request.cookie;
        kit().notices.push_back(notice);
    }
}

// Compares each instance with the clock and queues what has come due since the last frame. With
// markers at 200 and 900 and a length of 1000, a frame at 1100 ms queues both markers and then the
// end, in that order.
void advanceEvents()
{
    const s64 now = nowMs();
    std::vector<SPlaying>& playing = kit().playing;
    for (size_t i = 0; i < playing.size();) {
        SPlaying& instance = playing[i];
        const s64 elapsed = now - instance.startMs;
        while (instance.nextMarker < instance.markers.size() &&
               (instance.markers[instance.nextMarker].position <= elapsed)) {
            const SMarker& marker = instance.markers[instance.nextMarker];
            if ((instance.flags & AK_Marker) != 0 && instance.callback != nullptr) {
                SNotice notice = {};
                notice.type = AK_Marker;
                notice.callback = instance.callback;
                notice.cookie = instance.cookie;
                notice.object = instance.object;
                notice.playingID = instance.id;
                notice.eventID = instance.eventID;
                notice.markerIndex = static_cast<AkUInt32>(instance.nextMarker);
                notice.markerPosition = marker.position;
                notice.label = marker.label;
                kit().notices.push_back(notice);
            }
            ++instance.nextMarker;
        }
        // Markers were handled first, so those due by now precede the end notice; later ones are
        // dropped with the instance. A length of 0 ends at the first frame after the post, a
        // negative one never by time.
        if (instance.lengthMs >= 0 && elapsed >= instance.lengthMs) {
            // Must come before the erase, as instance refers to the element that is about to go.
            queueEnd(instance);
            playing.erase(playing.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
    }
}

// Makes the one call a notice stands for. The info structures live on the stack and the label
// points into the notice, so a callback that wants to keep them has to copy.
void deliver(const SNotice& notice)
{
    if (notice.bankCallback != nullptr) {
        notice.bankCallback(notice.bankID, notice.result, notice.pool, notice.cookie);
        return;
    }
    if (notice.type == AK_Marker) {
        AkMarkerCallbackInfo info = {};
        info.pCookie = notice.cookie;
        info.gameObjID = notice.object;
        info.playingID = notice.playingID;
        info.eventID = notice.eventID;
        info.uIdentifier = notice.markerIndex;
        info.uPosition = notice.markerPosition;
        info.strLabel = notice.label.c_str();
        notice.callback(AK_Marker, &info);
        return;
    }
    AkEventCallbackInfo info = {};
    info.pCookie = notice.cookie;
    info.gameObjID = notice.object;
    info.playingID = notice.playingID;
    info.eventID = notice.eventID;
    notice.callback(notice.type, &info);
}

void deliverNotices()
{
    std::vector<SNotice> notices;
    // Callbacks may post, stop or load. Notices they cause land in the emptied queue and go out
    // with a later delivery, so this loop ends and its vector stays unchanged.
    notices.swap(kit().notices);
    for (const SNotice& notice : notices) {
        deliver(notice);
    }
}

// The kit's bank thread: on the console it loads banks while the game thread waits, and reports them
// from there. Here the loads are served when the program sleeps, and only their completions delivered.
void serveBanksWhileTheProgramSleeps()
{
    SKit& k = kit();
    // The flag stops re-entry: serving a load reads files, which can sleep and run this hook
    // again.
    if (!k.soundEngine || k.servingAtSleep || k.requests.empty()) {
        return;
    }
    k.servingAtSleep = true;
    serveBankRequests();
    // Only bank completions are taken out, in order. Marker and end notices, including ends caused
    // by an unload just served, stay queued for RenderAudio.
    std::vector<SNotice> bankNotices;
    std::vector<SNotice>& notices = k.notices;
    for (size_t i = 0; i < notices.size();) {
        if (notices[i].bankCallback != nullptr) {
            bankNotices.push_back(notices[i]);
            notices.erase(notices.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    // Delivered from a separate list, since a callback may add to the kit's notices. The flag is
    // still set here, so a callback that sleeps does not start another round.
    for (const SNotice& notice : bankNotices) {
        deliver(notice);
    }
    k.servingAtSleep = false;
}

SObject* findObject(AkGameObjectID id)
{
    auto found = kit().objects.find(id);
    return found == kit().objects.end() ? nullptr : &found->second;
}

unsigned long long objectText(AkGameObjectID id)
{
    return static_cast<unsigned long long>(id);
}

// A module comes up once: refused when what it needs is missing, when it is already up, or once when
// a test asked it to fail.
AKRESULT startModule(bool& up, bool& failOnce, bool ready)
{
    // A refusal for any of the three reasons clears the planned failure, so it cannot hit a later
    // attempt.
    if (!ready || up || failOnce) {
        failOnce = false;
        return AK_Fail;
    }
    up = true;
    return AK_Success;
}

}  // namespace

// These factories only have to exist: RegisterPlugin and RegisterCodec test that the pointers they
// get are not null and do not call them.
IAkPlugin* CreateToneSource(void*) { return nullptr; }
IAkPluginParam* CreateToneSourceParams(void*) { return nullptr; }
IAkPlugin* CreateSilenceSource(void*) { return nullptr; }
IAkPluginParam* CreateSilenceSourceParams(void*) { return nullptr; }
IAkPlugin* CreateSineSource(void*) { return nullptr; }
IAkPluginParam* CreateSineSourceParams(void*) { return nullptr; }
IAkSoftwareCodec* CreateVorbisFilePlugin(void*) { return nullptr; }
IAkSoftwareCodec* CreateVorbisBankPlugin(void*) { return nullptr; }

namespace AK::MemoryMgr {

AKRESULT Init(AkMemSettings* settings)
{
    SKit& k = kit();
    logCall("MemoryMgr::Init(%u)", settings != nullptr ? settings->uMaxNumPools : 0u);
    return startModule(k.memoryMgr, k.failMemoryMgr, settings != nullptr);
}

bool IsInitialized()
{
    return kit().memoryMgr;
}

void Term()
{
    logCall("MemoryMgr::Term");
    kit().memoryMgr = false;
}

}  // namespace AK::MemoryMgr

namespace AK::SoundEngine {

void GetDefaultInitSettings(AkInitSettings& settings)
{
    settings = AkInitSettings{nullptr, 255, 10, 2 * 1024 * 1024, 1.0f};
}

void GetDefaultPlatformInitSettings(AkPlatformInitSettings& settings)
{
    settings = AkPlatformInitSettings{16, 0, 16 * 1024, 4, 1024 * 1024};
}

AKRESULT Init(AkInitSettings* settings, AkPlatformInitSettings* platformSettings)
{
    SKit& k = kit();
    logCall("SoundEngine::Init(%u, %u)", settings != nullptr ? settings->uDefaultPoolSize : 0u,
            platformSettings != nullptr ? platformSettings->uLEngineDefaultPoolSize : 0u);
    // Needs the memory manager up as well as both settings.
    const AKRESULT result = startModule(k.soundEngine, k.failSoundEngine,
                                        settings != nullptr && platformSettings != nullptr && k.memoryMgr);
    if (result == AK_Success) {
        // Added only after a successful start. The hook itself does nothing while the engine is
        // down or no request is queued.
        sdk::os::addSleepHook(serveBanksWhileTheProgramSleeps);
    }
    return result;
}

bool IsInitialized()
{
    return kit().soundEngine;
}

// Gives the bank images back before the list is cleared, then drops objects, values, requests and
// notices. Callbacks still waiting are not made. The log, the fault plan, the length overrides and
// the render count stay; reset clears those.
void Term()
{
    SKit& k = kit();
    logCall("SoundEngine::Term");
    for (SBank& bank : k.banks) {
        kits::sound::freeFile(bank.image);
    }
    k.banks.clear();
    k.events.clear();
    k.objects.clear();
    k.rtpcs.clear();
    k.playing.clear();
    k.notices.clear();
    k.requests.clear();
    for (int i = 0; i < AK_NUM_LISTENERS; ++i) {
        k.listenerPlaced[i] = false;
        k.spatialized[i] = true;
    }
    k.soundEngine = false;
}

AKRESULT RegisterPlugin(AkPluginType type, AkUInt32 companyID, AkPluginID pluginID, AkCreatePluginCallback createFunction,
                        AkCreateParamCallback createParamFunction)
{
    logCall("RegisterPlugin(%d, %u, %u)", type, companyID, pluginID);
    return createFunction != nullptr && createParamFunction != nullptr ? AK_Success : AK_InvalidParameter;
}

AKRESULT RegisterCodec(AkUInt32 companyID, AkUInt32 codecID, AkCreateFileSourceCallback fileCreateFunction,
                       AkCreateBankSourceCallback bankCreateFunction)
{
    logCall("RegisterCodec(%u, %u)", companyID, codecID);
    return fileCreateFunction != nullptr && bankCreateFunction != nullptr ? AK_Success : AK_InvalidParameter;
}

AKRESULT RenderAudio()
{
    SKit& k = kit();
    logCall("RenderAudio");
    if (!k.soundEngine) {
        return AK_Fail;
    }
    ++k.renders;
    // The order matters: banks are served first, so the ends an unload causes and the bank
    // completions go out in this same frame, together with the markers and ends found by
    // advanceEvents.
    serveBankRequests();
    advanceEvents();
    deliverNotices();
    return AK_Success;
}

AkUInt32 GetIDFromString(const AkOSChar* name)
{
    return GetIDFromString(narrow(name).c_str());
}

// FNV-1 over the lower-cased name, so ids do not depend on case.
AkUInt32 GetIDFromString(const char* name)
{
    if (name == nullptr || name[0] == '\0') {
        // An empty or null name gets id 0, not the hash's start value.
        return 0;
    }
    AkUInt32 hash = 2166136261u;
    for (const char* c = name; *c != '\0'; ++c) {
        // Multiplies before the exclusive or, and wraps modulo 2^32 by unsigned arithmetic. "a"
        // and "A" both give 0x050C5D7E. Bank, event and parameter ids all come from here, so a
        // change must keep them in step.
        hash *= 16777619u;
        hash ^= static_cast<u8>(lower(*c));
    }
    return hash;
}

AKRESULT RegisterGameObj(AkGameObjectID gameObjectID)
{
    SKit& k = kit();
    logCall("RegisterGameObj(%llu)", objectText(gameObjectID));
    if (!k.soundEngine || gameObjectID == AK_INVALID_GAME_OBJECT) {
        return AK_Fail;
    }
    // Registering an object again succeeds and keeps its position and masks. New objects start
    // with both masks at 1.
    if (findObject(gameObjectID) == nullptr) {
        k.objects[gameObjectID] = SObject{AkSoundPosition{}, false, 1u, 1u};
    }
    return AK_Success;
}

// Removes the object, stops what plays on it and forgets its parameter values. The queued end
// notices still carry the object's id, although it is no longer registered when they arrive.
// Values set for AK_INVALID_GAME_OBJECT stay.
AKRESULT UnregisterGameObj(AkGameObjectID gameObjectID)
{
    SKit& k = kit();
    logCall("UnregisterGameObj(%llu)", objectText(gameObjectID));
    if (k.objects.erase(gameObjectID) == 0) {
        return AK_Fail;
    }
    stopWhere([gameObjectID](const SPlaying& playing) { return playing.object == gameObjectID; });
    for (auto rtpc = k.rtpcs.begin(); rtpc != k.rtpcs.end();) {
        rtpc = rtpc->first.second == gameObjectID ? k.rtpcs.erase(rtpc) : std::next(rtpc);
    }
    return AK_Success;
}

AKRESULT UnregisterAllGameObj()
{
    logCall("UnregisterAllGameObj");
    // The ids are collected first because UnregisterGameObj erases from the map this loop would
    // otherwise be walking.
    std::vector<AkGameObjectID> ids;
    for (const auto& object : kit().objects) {
        ids.push_back(object.first);
    }
    for (AkGameObjectID id : ids) {
        UnregisterGameObj(id);
    }
    return AK_Success;
}

AKRESULT SetPosition(AkGameObjectID gameObjectID, const AkSoundPosition& position, AkUInt32 listenerMask)
{
    logCall("SetPosition(%llu, (%g, %g, %g), (%g, %g, %g), 0x%X)", objectText(gameObjectID), position.Position.X,
            position.Position.Y, position.Position.Z, position.Orientation.X, position.Orientation.Y,
            position.Orientation.Z, listenerMask);
    SObject* object = findObject(gameObjectID);
    if (object == nullptr) {
        return AK_Fail;
    }
    object->position = position;
    object->positioned = true;
    return AK_Success;
}

AKRESULT SetActiveListeners(AkGameObjectID gameObjectID, AkUInt32 listenerMask)
{
    logCall("SetActiveListeners(%llu, 0x%X)", objectText(gameObjectID), listenerMask);
    SObject* object = findObject(gameObjectID);
    if (object == nullptr) {
        return AK_Fail;
    }
    object->listeners = listenerMask;
    return AK_Success;
}

AKRESULT SetListenerPosition(const AkListenerPosition& position, AkUInt32 listenerIndex)
{
    logCall("SetListenerPosition(%u, (%g, %g, %g))", listenerIndex, position.Position.X, position.Position.Y,
            position.Position.Z);
    if (listenerIndex >= AK_NUM_LISTENERS) {
        return AK_InvalidParameter;
    }
    kit().listeners[listenerIndex] = position;
    kit().listenerPlaced[listenerIndex] = true;
    return AK_Success;
}

AKRESULT SetListenerSpatialization(AkUInt32 listenerIndex, bool spatialized, AkSpeakerVolumes* /*volumeOffsets*/)
{
    logCall("SetListenerSpatialization(%u, %d)", listenerIndex, spatialized ? 1 : 0);
    if (listenerIndex >= AK_NUM_LISTENERS) {
        return AK_InvalidParameter;
    }
    kit().spatialized[listenerIndex] = spatialized;
    return AK_Success;
}

AkPlayingID PostEvent(AkUniqueID eventID, AkGameObjectID gameObjectID, AkUInt32 callbackFlags, AkCallbackFunc callback,
                      void* cookie)
{
    SKit& k = kit();
    AkPlayingID id = AK_INVALID_PLAYING_ID;
    const auto event = k.events.find(eventID);
    // Tested before everything else, so a planned refusal is used up even by a post that would
    // have failed anyway.
    if (k.refusedPosts > 0) {
        --k.refusedPosts;
    } else if (k.soundEngine && event != k.events.end() && findObject(gameObjectID) != nullptr) {
        id = k.nextPlayingID++;
        // The override wins over the bank's length: with 1500 in the bank and 200 set by
        // setEventLength, the instance ends at the first frame at or after 200 ms.
        const auto length = k.lengthOverrides.find(eventID);
        k.playing.push_back(SPlaying{id, eventID, gameObjectID, callbackFlags, callback, cookie, nowMs(),
                                     length != k.lengthOverrides.end() ? length->second : event->second.lengthMs,
                                     event->second.markers, 0});
    }
    // Logged at the end so that the line can show the resulting id, 0 for a refused post.
    logCall("PostEvent(%u, %llu, 0x%X) -> %u", eventID, objectText(gameObjectID), callbackFlags, id);
    return id;
}

AkPlayingID PostEvent(const AkOSChar* eventName, AkGameObjectID gameObjectID, AkUInt32 callbackFlags,
                      AkCallbackFunc callback, void* cookie)
{
    logCall("PostEvent(\"%s\")", narrow(eventName).c_str());
    // The call by name leaves two log lines, one with the name and one with the id, which matters
    // when log lines are counted.
    return PostEvent(GetIDFromString(eventName), gameObjectID, callbackFlags, callback, cookie);
}

AKRESULT SetRTPCValue(AkUniqueID rtpcID, AkRtpcValue value, AkGameObjectID gameObjectID)
{
    SKit& k = kit();
    logCall("SetRTPCValue(%u, %g, %llu)", rtpcID, value, objectText(gameObjectID));
    // A value for AK_INVALID_GAME_OBJECT needs no registered object; for other ids the object must
    // exist.
    if (!k.soundEngine || (gameObjectID != AK_INVALID_GAME_OBJECT && findObject(gameObjectID) == nullptr)) {
        return AK_Fail;
    }
    k.rtpcs[std::make_pair(rtpcID, gameObjectID)] = value;
    return AK_Success;
}

AKRESULT SetRTPCValue(const AkOSChar* name, AkRtpcValue value, AkGameObjectID gameObjectID)
{
    logCall("SetRTPCValue(\"%s\")", narrow(name).c_str());
    return SetRTPCValue(GetIDFromString(name), value, gameObjectID);
}

// AK_INVALID_GAME_OBJECT stops the events of all objects. As with the other stops, the end notices
// wait for the next frame.
void StopAll(AkGameObjectID gameObjectID)
{
    logCall("StopAll(%llu)", objectText(gameObjectID));
    stopWhere([gameObjectID](const SPlaying& playing) {
        return gameObjectID == AK_INVALID_GAME_OBJECT || playing.object == gameObjectID;
    });
}

void StopPlayingID(AkPlayingID playingID)
{
    logCall("StopPlayingID(%u)", playingID);
    stopWhere([playingID](const SPlaying& playing) { return playing.id == playingID; });
}

// Loads before returning, with no notice and no frame needed. The planned failure is checked
// first, so a forced failure reads no file and leaves outBankID invalid.
AKRESULT LoadBank(const AkOSChar* name, AkMemPoolId /*memPoolId*/, AkBankID& outBankID)
{
    outBankID = AK_INVALID_BANK_ID;
    AKRESULT result = AK_Fail;
    if (name == nullptr || name[0] == 0) {
        result = AK_InvalidParameter;
    } else if (kit().soundEngine) {
        result = plannedBankFailure(true);
        if (result == AK_Success) {
            result = plannedBankFailure(false);
        }
        if (result == AK_Success) {
            result = loadBankNow(name, outBankID);
        }
    }
    logCall("LoadBank(\"%s\") -> %d", narrow(name).c_str(), result);
    return result;
}

AKRESULT LoadBank(const AkOSChar* name, AkBankCallbackFunc callback, void* cookie, AkMemPoolId memPoolId,
                  AkBankID& outBankID)
{
    outBankID = AK_INVALID_BANK_ID;
    AKRESULT result = AK_Fail;
    if (name == nullptr || name[0] == 0) {
        result = AK_InvalidParameter;
    } else if (kit().soundEngine) {
        result = plannedBankFailure(true);
    }
    if (result == AK_Success) {
        // The id follows from the name alone, so it is handed out while the bank is still waiting.
        // Events cannot be posted from it until the request has been served.
        outBankID = bankIDFor(narrow(name));
        kit().requests.push_back(SBankRequest{true, name, callback, cookie, memPoolId, plannedBankFailure(false)});
    }
    logCall("LoadBank(\"%s\", async) -> %d", narrow(name).c_str(), result);
    return result;
}

AKRESULT UnloadBank(const AkOSChar* name, AkMemPoolId* outMemPoolId)
{
    AKRESULT result = AK_Fail;
    if (name == nullptr || name[0] == 0) {
        result = AK_InvalidParameter;
    } else if (kit().soundEngine) {
        result = plannedBankFailure(true);
        if (result == AK_Success) {
            result = plannedBankFailure(false);
        }
        if (result == AK_Success) {
            result = unloadBankNow(narrow(name));
        }
    }
    // Written on failure too, so the caller does not read an unset value.
    if (outMemPoolId != nullptr) {
        *outMemPoolId = AK_DEFAULT_POOL_ID;
    }
    logCall("UnloadBank(\"%s\") -> %d", narrow(name).c_str(), result);
    return result;
}

// Success means only that the request was queued. Whether the bank was loaded at all shows at
// serving, where an unknown one yields AK_UnknownBankID.
AKRESULT UnloadBank(const AkOSChar* name, AkBankCallbackFunc callback, void* cookie)
{
    AKRESULT result = AK_Fail;
    if (name == nullptr || name[0] == 0) {
        result = AK_InvalidParameter;
    } else if (kit().soundEngine) {
        result = plannedBankFailure(true);
    }
    if (result == AK_Success) {
        kit().requests.push_back(SBankRequest{false, name, callback, cookie, AK_DEFAULT_POOL_ID, plannedBankFailure(false)});
    }
    logCall("UnloadBank(\"%s\", async) -> %d", narrow(name).c_str(), result);
    return result;
}

AKRESULT ClearBanks()
{
    logCall("ClearBanks");
    if (!kit().soundEngine) {
        return AK_Fail;
    }
    while (!kit().banks.empty()) {
        // Stored names are already lower-case, so the front bank is found each time and the loop
        // shrinks the list to its end. Queued requests are untouched and may load banks again.
        unloadBankNow(kit().banks.front().name);
    }
    return AK_Success;
}

AKRESULT Wii::SetActiveControllers(AkGameObjectID gameObjectID, AkUInt32 controllerMask)
{
    logCall("SetActiveControllers(%llu, 0x%X)", objectText(gameObjectID), controllerMask);
    SObject* object = findObject(gameObjectID);
    if (object == nullptr) {
        return AK_Fail;
    }
    object->controllers = controllerMask;
    return AK_Success;
}

}  // namespace AK::SoundEngine

namespace AK::MusicEngine {

void GetDefaultInitSettings(AkMusicSettings& settings)
{
    settings.fStreamingLookAheadRatio = 1.0f;
}

AKRESULT Init(AkMusicSettings* settings)
{
    SKit& k = kit();
    logCall("MusicEngine::Init");
    // Needs the sound engine up, so this start comes last.
    return startModule(k.musicEngine, k.failMusicEngine, settings != nullptr && k.soundEngine);
}

void Term()
{
    logCall("MusicEngine::Term");
    kit().musicEngine = false;
}

}  // namespace AK::MusicEngine

namespace kits::sound {

// Formats into a fixed buffer: text beyond 511 characters is cut off, not an error. Pass variable
// text as an argument, since the first parameter is a printf format.
void logCall(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    kit().log.push(sdk::HostString(line));
}

void reset()
{
    SKit& k = kit();
    // The images go back first, because the assignment below discards the list that holds them.
    for (SBank& bank : k.banks) {
        freeFile(bank.image);
    }
    k = SKit();
    resetStreamMgr();
}

// Uses the same parser as a real load, so both accept the same images. The caller's vector is
// replaced only on success and keeps its content when the image is refused.
bool readBankEvents(const void* bytes, size_t size, std::vector<SBankEvent>& events)
{
    std::vector<SEvent> read;
    // No bank is being loaded, so the events get the invalid id; it is not copied to the result.
    if (!parseBank(bytes, size, AK_INVALID_BANK_ID, read)) {
        return false;
    }
    events.clear();
    for (const SEvent& event : read) {
        SBankEvent& out = events.emplace_back();
        out.name = event.name;
        out.lengthMs = event.lengthMs;
        for (const SMarker& marker : event.markers) {
            out.markers.emplace_back(marker.position, marker.label);
        }
    }
    return true;
}

std::vector<std::string> calls()
{
    return std::vector<std::string>(kit().log.begin(), kit().log.end());
}

void clearCalls()
{
    kit().log.clear();
}

std::vector<std::string> callsStartingWith(const char* prefix)
{
    std::vector<std::string> found;
    for (const sdk::HostString& line : kit().log) {
        // A line shorter than the prefix compares as different, so it needs no length check.
        if (line.compare(0, strlen(prefix), prefix) == 0) {
            found.emplace_back(line.begin(), line.end());
        }
    }
    return found;
}

void failStartUp(EStartUpStep step)
{
    SKit& k = kit();
    // Keeps plans made earlier, so several steps can be set to fail by calling this once for each.
    k.failMemoryMgr = k.failMemoryMgr || step == kStartUpMemoryMgr;
    k.failSoundEngine = k.failSoundEngine || step == kStartUpSoundEngine;
    k.failMusicEngine = k.failMusicEngine || step == kStartUpMusicEngine;
    failStartUpOfStreamMgr(step == kStartUpStreamMgr, step == kStartUpDevice);
}

void refusePosts(int count)
{
    kit().refusedPosts = count;
}

void failNextBankRequest(AKRESULT result, bool atOnce)
{
    SKit& k = kit();
    k.failBankRequest = true;
    k.failBankAtOnce = atOnce;
    k.bankFailure = result;
}

void failReads(int count)
{
    failReadsInStreamMgr(count);
}

void setEventLength(const char* eventName, int milliseconds)
{
    // Stored by id, so the event's bank need not be loaded yet. Instances already playing keep
    // their length.
    kit().lengthOverrides[AK::SoundEngine::GetIDFromString(eventName)] = milliseconds;
}

bool isObjectRegistered(AkGameObjectID gameObjectID)
{
    return findObject(gameObjectID) != nullptr;
}

int registeredObjectCount()
{
    return static_cast<int>(kit().objects.size());
}

bool objectPosition(AkGameObjectID gameObjectID, AkSoundPosition& position)
{
    const SObject* object = findObject(gameObjectID);
    if (object == nullptr || !object->positioned) {
        return false;
    }
    position = object->position;
    return true;
}

// Returns 0 for an unregistered object, the same as for one whose mask was set to 0;
// isObjectRegistered tells them apart.
AkUInt32 activeListeners(AkGameObjectID gameObjectID)
{
    const SObject* object = findObject(gameObjectID);
    return object != nullptr ? object->listeners : 0;
}

AkUInt32 activeControllers(AkGameObjectID gameObjectID)
{
    const SObject* object = findObject(gameObjectID);
    return object != nullptr ? object->controllers : 0;
}

bool listenerPosition(int listenerIndex, AkListenerPosition& position)
{
    if (listenerIndex < 0 || listenerIndex >= AK_NUM_LISTENERS || !kit().listenerPlaced[listenerIndex]) {
        return false;
    }
    position = kit().listeners[listenerIndex];
    return true;
}

bool isListenerSpatialized(int listenerIndex)
{
    return listenerIndex >= 0 && listenerIndex < AK_NUM_LISTENERS && kit().spatialized[listenerIndex];
}

bool rtpcValue(const char* name, AkGameObjectID gameObjectID, float& value)
{
    // An exact lookup: a value set for AK_INVALID_GAME_OBJECT is not found when asking for a
    // single object.
    const auto found = kit().rtpcs.find(std::make_pair(AK::SoundEngine::GetIDFromString(name), gameObjectID));
    if (found == kit().rtpcs.end()) {
        return false;
    }
    value = found->second;
    return true;
}

bool isBankLoaded(const char* name)
{
    return findBank(name) != nullptr;
}

int loadedBankCount()
{
    return static_cast<int>(kit().banks.size());
}

int pendingBankRequests()
{
    return static_cast<int>(kit().requests.size());
}

int pendingNotices()
{
    return static_cast<int>(kit().notices.size());
}

int playingCount()
{
    return static_cast<int>(kit().playing.size());
}

bool isPlaying(AkPlayingID playingID)
{
    // Works because PostEvent accepts registered objects only and AK_INVALID_GAME_OBJECT cannot be
    // registered, so that value is never the object of a playing instance.
    return playingObject(playingID) != AK_INVALID_GAME_OBJECT;
}

AkGameObjectID playingObject(AkPlayingID playingID)
{
    for (const SPlaying& playing : kit().playing) {
        if (playing.id == playingID) {
            return playing.object;
        }
    }
    return AK_INVALID_GAME_OBJECT;
}

int renderCount()
{
    // Counts the frames rendered with the engine up; refused RenderAudio calls are not included.
    return kit().renders;
}

}  // namespace kits::sound

// Host control of the sound kit stand-in: used by tests and the host entry point, never by the
// system. The kit records the calls it is given (the newest kLoggedCalls of them), and can be told to
// refuse posts, fail bank requests and reads, or fail a start-up step.
//
// Banks are text files: the line "SILENTBANK 1", then one line per event, "event NAME" or
// "event NAME LENGTH_MS" (without a length the event plays until it is stopped), each optionally
// followed by "marker POSITION_MS LABEL" lines. Blank lines and lines starting with '#' are skipped.
#pragma once

#include "kits/sound/ak_types.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kits::sound {

constexpr const char* kBankHeader = "SILENTBANK 1";

// Everything back to the state before start-up, the call log and the fault plan included.
void reset();

// One event of a bank as the kit reads it: its name, its length in milliseconds (negative: until
// stopped) and its markers (position in milliseconds, label).
struct SBankEvent {
    std::string name;
    int lengthMs = -1;
    std::vector<std::pair<unsigned, std::string>> markers;
};
// The events of a bank image in the file's order, as the kit takes them when it loads the bank; false
// for an image the kit refuses (AK_InvalidFile).
bool readBankEvents(const void* bytes, size_t size, std::vector<SBankEvent>& events);

// One line per call, oldest first, e.g. "PostEvent(12345, 3, 0x5) -> 1": the newest kLoggedCalls. The log
// is kept in the host's memory, so a run of hours neither fills the console's heaps nor grows the process.
constexpr size_t kLoggedCalls = 4096;
std::vector<std::string> calls();
void clearCalls();
// The lines of the log that start with the prefix, in order.
std::vector<std::string> callsStartingWith(const char* prefix);

enum EStartUpStep {
    kStartUpMemoryMgr,
    kStartUpStreamMgr,
    kStartUpDevice,
    kStartUpSoundEngine,
    kStartUpMusicEngine,
};
// The next attempt of that step fails.
void failStartUp(EStartUpStep step);

// The next `count` posts are refused (playing id 0).
void refusePosts(int count);
// The next bank load or unload request ends with this result: at once (the call returns it and
// nothing is queued), or when it is served (the callback gets it).
void failNextBankRequest(AKRESULT result, bool atOnce);
// The next `count` reads the kit would ask of the I/O hook fail without reaching it.
void failReads(int count);
// Overrides the length an event's bank gives it (milliseconds; negative: until stopped).
void setEventLength(const char* eventName, int milliseconds);

bool isObjectRegistered(AkGameObjectID gameObjectID);
int registeredObjectCount();
bool objectPosition(AkGameObjectID gameObjectID, AkSoundPosition& position);
// Listener and controller masks of an object (listener 0 and the console's output by default).
AkUInt32 activeListeners(AkGameObjectID gameObjectID);
AkUInt32 activeControllers(AkGameObjectID gameObjectID);
bool listenerPosition(int listenerIndex, AkListenerPosition& position);
bool isListenerSpatialized(int listenerIndex);
// The value a game parameter has for the object (or for all objects, AK_INVALID_GAME_OBJECT).
bool rtpcValue(const char* name, AkGameObjectID gameObjectID, float& value);

bool isBankLoaded(const char* name);
int loadedBankCount();
// Requests queued for the next audio frame.
int pendingBankRequests();
// Notices waiting for the next audio frame.
int pendingNotices();

int playingCount();
bool isPlaying(AkPlayingID playingID);
// The object an event plays on (AK_INVALID_GAME_OBJECT when it is not playing).
AkGameObjectID playingObject(AkPlayingID playingID);
int renderCount();

}  // namespace kits::sound

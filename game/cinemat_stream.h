// Streamed cinematics: baked animation played from disc. Each frame record holds a transform for
// every animated element (actors, skinned actors, level-world breakers and the camera), the camera's
// focal length and a room-visibility mask. Level scripts cache a cinematic by name; loaded cinematics
// stay in a cache of 64 for the program's life.
#pragma once

#include "entity/entity_handle.h"
#include "foundation/containers/array.h"
#include "platform/sound/sound_handles.h"
#include "script/subtitles/subtitles.h"
#include "sdk/types.h"

class CActor;
class CBreaker;
class CInStream;
class CInStreamFileAsync;
class CRemoteHeap;
class String;

class CStreamingCinemat {
public:
    static constexpr int kNameSize = 64;
    static constexpr int kRoomMaskBytes = 64;
    static constexpr int kNewestVersion = 10;
    static constexpr int kOldestVersion = 8;
    // Bytes of the camera block in each frame record: focal length, a spare word, the room mask.
    static constexpr int kCameraBlockSize = 68;
    static constexpr int kTransformSize = 20;

    enum EState { eStateCached = 0, eStateCued = 1, eStatePlaying = 2 };

    struct STransform {
        float position[3];
        s16 rotation[3];
        u16 padding;
    };

    struct SPart {
        s32 values[2];
        STransform transform;
    };

    class CElement {
    public:
        enum EKind { eKindUnresolved = 0, eKindCamera = 1, eKindSkinnedActor = 2, eKindBreaker = 4, eKindActor = 5 };

        CElement();

        // The element's name and parts; resolves the name against the loaded level (none loaded:
        // left unresolved). False with the reason in error.
        bool loadHeaderBinary(CInStream& in, String& error);

        s32 kind;
        s32 frameSize;
        // Held weakly: the cache outlives the level that resolved the name, and a level may delete its
        // actors before that. The breaker is only recorded, never followed.
        CEntityHandle<CActor> actor;
        CBreaker* breaker;
        Array<SPart> parts;
        STransform currentTransform;
        STransform nextTransform;
        char name[kNameSize];
    };

    CStreamingCinemat();
    ~CStreamingCinemat();

    // Reads the header of the open file; false with the reason in error, the cinematic then empty.
    bool loadHeader(CInStream& in, String& error);
    // Opens the stream when it is not open, applies the room mask, has the actors under cinematic
    // control load what they draw, starts the audio paused and puts the cursor at the position
    // (seconds).
    void cue(float position);
    enum EReadiness { eReady = 0, eWait = 1, eRefused = -1 };
    // Whether play can start now; the reason otherwise.
    int isReadyToPlay(String& reason);
    // Waits for the stream to hold two frame records, then starts playing from the cursor; false
    // with the reason when it cannot start, or when the program quits after a fatal stop while it
    // waits.
    bool play(String& reason);
    // Reads the frame record at the stream's position and the one after it; false without reading
    // while fewer than two are buffered.
    bool read();
    // Returns the cinematic to the cached state: the view, the rooms and the actors as they were,
    // the stream closed and its buffer returned, the audio stopped.
    void stop();
    // Moves the cursor and the stream to the frame of the time.
    void seekToTime(float seconds);

    // (frame count - 1) / frames per second.
    float getDuration() const;
    // The cursor's frame, within 0 .. frame count - 1.
    float getFrame() const;
    bool isPlaying() const { return state == eStatePlaying; }
    int getElementCount() const { return elements.n(); }
    const CElement& getElement(int index) const { return elements[index]; }

    char name[kNameSize];
    HSound audio;
    HSoundInstance audioInstance;
    s32 version;
    s32 frameCount;
    float framesPerSecond;
    s32 frameSize;
    s32 dataOffset;
    float cursor;
    // getTimeMs at the last cue.
    u32 cueTime;
    s32 state;
    float headerVectors[6];
    float savedFocalLength;
    float cameraFocalLength;
    float currentVectors[6];
    float nextVectors[6];
    bool textureStreamingSuspended;
    CSubtitleSetInstance subtitles;
    CInStreamFileAsync* stream;
    // From the stream buffer heap while the stream is open.
    void* streamBuffer;
    s32 streamBufferSize;
    s32 fileSize;
    Array<CElement> elements;
    u8 roomMask[kRoomMaskBytes];

private:
    CStreamingCinemat(const CStreamingCinemat&) = delete;
    CStreamingCinemat& operator=(const CStreamingCinemat&) = delete;

    bool readHeaderFields(CInStream& in, String& error);
    bool readFrame(bool current);
};

constexpr int kMaxStreamingCinemats = 64;
extern CStreamingCinemat* gStreamingCinematList[kMaxStreamingCinemats];
extern int gStreamingCinematCount;

// The cached cinematic of the name (any case), loading it from "cinemats" into the cache when it is
// not there yet; null with the reason in error.
CStreamingCinemat* getStreamingCinemat(const char* name, String& error);
// The cached cinematic of the name, or null; never loads.
CStreamingCinemat* findStreamingCinemat(const char* name);
bool areAnyStreamingCinematsPlaying();

// The bytes of stream buffer a cinematic takes at most.
constexpr int kStreamingCinematInputBufferSize = 51200;
// The stream buffer heap holds this many full buffers: a cinematic playing while the next ones are
// cued ahead.
constexpr int kStreamingCinematHeapBuffers = 4;
// "cine_stream:heap": the cued cinematics' stream buffers; a cue it cannot serve is a fatal stop.
extern CRemoteHeap streamBufferHeap;

// Caches the cinematic and, with an audio name, binds its audio and takes its subtitle set (the
// audio name with ".sub"); false with the script's message in error when the cinematic fails.
bool cacheStreamingCinematAndAudio(const char* name, const char* audioName, String& error);

// The cycle as level scripts drive it; false with the script's message in error.
bool cueStreamingCinemat(const char* name, float initialCursorPos, String& error);
bool playStreamingCinemat(const char* name, String& error);
// Lets a playing cinematic run out: its cursor 0.01 s before the end, its audio stopped.
void stopStreamingCinemat(const char* name);
void restartStreamingCinemat(const char* name);
// The streamed-cinematic functions of the level scripts.
class CinematGlobals {
public:
    static void initClass();
};

// Empties the cache and releases the stream buffer heap; for tests and shut-down.
void freeStreamingCinemats();

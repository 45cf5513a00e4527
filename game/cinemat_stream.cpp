/*
 * Plays cinematics whose frames stream from disc, through a cache looked up by file name. Caching
 * reads only the header, which ties each element to the camera, an actor or a breaker and adds up
 * the size of one frame record. Cueing opens the file and starts filling a buffer at the chosen
 * frame; playing waits for two records, then takes over the view and the actors. Stopping gives
 * these back and closes the stream but keeps the header, so a cinematic can be cued again. The
 * calls must come in that order: cache, cue, play.
 */
#include "game/cinemat_stream.h"

#include "entity/actor.h"
#include "foundation/core/fatal.h"
#include "foundation/files/async_file_stream.h"
#include "foundation/files/file_info.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/path_utils.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/memory/remote_heap.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"
#include "game/game_base.h"
#include "game/game_view.h"
#include "platform/time/clock.h"
#include "render/mini3d.h"
#include "sdk/os/os.h"
#include "world/breaker.h"
#include "world/portal_set.h"
#include "world/room.h"

#include <climits>
#include <cstring>
#include <new>

// The first gStreamingCinematCount entries are owned by the list and never null. Entries are added
// at the end and freed all together, so the loops over them need no null test.
CStreamingCinemat* gStreamingCinematList[kMaxStreamingCinemats];
int gStreamingCinematCount = 0;
CRemoteHeap streamBufferHeap("cine_stream:heap");

namespace {

// Fatal stops here report the module the engine knows this code by.
const char* const kSource = "cinemat_stream";

const char* const kCinematFolder = "cinemats";
const char* const kCameraName = "camera";
const int kStreamBufferHeapSize = kStreamingCinematHeapBuffers * kStreamingCinematInputBufferSize;

// Null until the first cue and again after freeStreamingCinemats, which lets a later cue take a
// new region.
void* sStreamBufferRegion = nullptr;

// The heap takes its region from MEM2 at the first cue, so a game that never cues a cinematic
// gives up nothing for it.
void* allocStreamBuffer(int size)
{
    if (sStreamBufferRegion == nullptr) {
        initPlatformHeap();
        sStreamBufferRegion = mspace_memalign(gDLMem2Base, 32, kStreamBufferHeapSize);
        if (sStreamBufferRegion == nullptr) {
            GTFO_FROM(kSource, "Out of memory");
        }
        streamBufferHeap.init(sStreamBufferRegion, kStreamBufferHeapSize, 32, 4 * kStreamingCinematHeapBuffers);
    }
    // The region holds kStreamingCinematHeapBuffers buffers of the full input size. Each cued
    // cinematic keeps one until it stops, so cueing more large ones than that at once ends in the
    // fatal stop below.
    void* const buffer = streamBufferHeap.allocMemory(size);
    if (buffer == nullptr) {
        GTFO_FROM(kSource, "Out of memory");
    }
    return buffer;
}

void setRoomForcedVisible(int index, bool visible)
{
    CRoom* const room = gPortalSet.getRoom(index);
    if (room != nullptr) {
        room->forcedVisible = visible;
    }
}

// Reads 4 bytes straight into the value with no change of byte order, so the target must be a
// 4-byte type. A short read gives false.
bool readWord(CInStream& in, void* value)
{
    return in.read(value, 4) == 4;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Elements

CStreamingCinemat::CElement::CElement()
    : kind(eKindUnresolved), frameSize(0), actor(), breaker(nullptr), currentTransform{}, nextTransform{}
{
    name[0] = '\0';
}

// Reads one element's name and parts, works out how many bytes it takes in every frame record,
// then looks the name up in the level. The frame size must match what the file holds exactly, as
// the records carry no markers to find the way back by.
bool CStreamingCinemat::CElement::loadHeaderBinary(CInStream& in, String& error)
{
    // The name comes in groups of 4 bytes; its zero byte ends the group it falls in. A name that
    // does not fit the buffer is refused rather than cut, as it could then match another actor.
    int length = 0;
    // "camera" with its zero is 7 bytes and so takes two groups, the last byte being padding. A
    // name of exactly 4 characters also takes two, the second holding just its zero.
    bool ended = false;
    while (!ended) {
        char group[4];
        if (in.read(group, 4) != 4) {
            error = "Unexpected end of file in an element name";
            return false;
        }
        for (char c : group) {
            if (ended) {
                break;
            }
            if (c == '\0') {
                ended = true;
            } else if (length >= kNameSize - 1) {
                error.printf("Element name longer than %d characters", kNameSize - 1);
                return false;
            } else {
                name[length++] = c;
            }
        }
    }
    name[length] = '\0';

    s32 partCount = 0;
    if (!readWord(in, &partCount)) {
        error.printf("Unexpected end of file in element %s", name);
        return false;
    }
    if (partCount < 0) {
        error.printf("Invalid part count %d for element %s", partCount, name);
        return false;
    }
    // Parts are read one by one: a count the file cannot hold runs out of bytes before any large
    // table is made.
    parts.empty();
    for (int i = 0; i < partCount; ++i) {
        SPart part{};
        if (in.read(part.values, 8) != 8) {
            error.printf("Unexpected end of file in the parts of element %s", name);
            return false;
        }
        parts.add(part);
    }
    // One transform for the element itself and one for each part: an element with 3 parts takes 4
    // * kTransformSize. The sum is made in 64 bits, and the limit of half INT_MAX leaves room for
    // the doubling of the frame size in read.
    const long long size = kTransformSize + static_cast<long long>(kTransformSize) * partCount;
    if (size > INT_MAX / 2) {
        error.printf("Frame data of element %s too large", name);
        return false;
    }
    frameSize = static_cast<s32>(size);

    kind = eKindUnresolved;
    actor = CEntityHandle<CActor>();
    breaker = nullptr;
    // With no level loaded there is nothing to look names up in: the element stays unresolved and
    // the header still loads.
    if (gGameBase == nullptr || gGameBase->levelName[0] == '\0') {
        return true;
    }
    // The writer gives the element named "camera", and only it, the camera block, whatever the level
    // holds: a level actor named "Camera" must not take the element, or every frame record would be
    // read short and the actor put under cinematic control.
    if (strcmp(name, kCameraName) == 0) {
        kind = eKindCamera;
        frameSize += kCameraBlockSize;
        return true;
    }
    // Actors are searched before breakers, so a name that both carry goes to the actor.
    CActor* const found = gGameBase->findActorByName(name);
    if (found != nullptr) {
        actor = found;
        kind = found->getDFMInstancePtr() != nullptr ? eKindSkinnedActor : eKindActor;
        return true;
    }
    const int breakerIndex = gPortalSet.findBreakerByName(name);
    if (breakerIndex >= 0) {
        // This points into the portal set's own table, so it holds only while that table stays in
        // place; the actor, by contrast, is kept through a handle.
        breaker = &gPortalSet.breakers[breakerIndex];
        kind = eKindBreaker;
        return true;
    }
    error.printf("Could not find actor/breaker for %s", name);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Cinematic

CStreamingCinemat::CStreamingCinemat()
    : version(0),
      frameCount(0),
      framesPerSecond(0.0f),
      frameSize(0),
      dataOffset(0),
      cursor(0.0f),
      cueTime(0),
      state(eStateCached),
      headerVectors{0, 0, 0, 0, 0, 0},
      savedFocalLength(-1.0f),
      cameraFocalLength(-1.0f),
      currentVectors{0, 0, 0, 0, 0, 0},
      nextVectors{0, 0, 0, 0, 0, 0},
      textureStreamingSuspended(false),
      stream(nullptr),
      streamBuffer(nullptr),
      streamBufferSize(0),
      fileSize(0)
{
    name[0] = '\0';
    memset(roomMask, 0, sizeof roomMask);
}

// Stopping first hands back the view, the actors, the stream and its buffer, so deleting a
// cinematic in mid-play leaves nothing under its control.
CStreamingCinemat::~CStreamingCinemat()
{
    stop();
}

// Opens the file if it is not open yet, applies the room mask, prepares the actors and the audio,
// and sends the stream to the frame at the position. A further cue keeps the open stream and its
// buffer and only moves within the file. Failures to find or open the file are fatal stops, not
// errors returned to the caller.
void CStreamingCinemat::cue(float position)
{
    state = eStateCued;
    if (stream == nullptr) {
        SFileInfo info;
        // The flag is a global shared with other file code, so the old value is put back straight
        // after the look-up, before the result is tested.
        info.setName(kCinematFolder, name);
        // Cueing happens while the level plays, when the disc is otherwise left to the streamers;
        // a look-up in the staging area reads its folders from the disc.
        const bool noDisk = gShouldNotHitTheDisk;
        if (gUseStagingArea) {
            gShouldNotHitTheDisk = false;
        }
        const bool found = getFileInfo(&info);
        gShouldNotHitTheDisk = noDisk;
        if (!found) {
            GTFO_AT(kSource, 609, "Couldn't get file info when cueing up %s", name);
        }
        // seekToTime works out byte offsets from the frame size, which only fit a file stored as
        // it is.
        if (info.compressionType != 0) {
            GTFO_AT(kSource, 613, "Streaming cinemats cannot be compressed");
        }
        stream = new CInStreamFileAsync;
        if (stream == nullptr) {
            GTFO_AT(kSource, 619, "Out of memory");
        }
        fileSize = info.logicalSize;
        // A file smaller than the input buffer takes only its own size from the heap.
        streamBufferSize = info.logicalSize < kStreamingCinematInputBufferSize ? info.logicalSize
                                                                               : kStreamingCinematInputBufferSize;
        streamBuffer = allocStreamBuffer(streamBufferSize);
        if (!stream->open(info, streamBufferSize, streamBuffer, frameSize + 1)) {
            GTFO_AT(kSource, 646, "Couldn't open file when cueing up %s", name);
        }
    }
    // A zero byte leaves its eight rooms to the level's own visibility.
    for (int b = 0; b < kRoomMaskBytes; ++b) {
        if (roomMask[b] == 0) {
            continue;
        }
        // Bit 0 is the lowest room of the byte. If byte 1 is 0x05, rooms 8 and 10 are forced
        // visible, and the force is taken off room 9 and rooms 11 to 15.
        for (int bit = 0; bit < 8; ++bit) {
            setRoomForcedVisible(8 * b + bit, (roomMask[b] & (1 << bit)) != 0);
        }
    }
    // Actors the level is not drawing yet load their assets now rather than in the first frame of
    // play.
    for (int i = 0; i < elements.n(); ++i) {
        CActor* const actor = elements[i].actor.ptr();
        if (actor != nullptr && (actor->flags & kActorFlagCinematControl) != 0 && !actor->renderPrepared) {
            actor->prepareRender(true);
        }
    }
    if (audio) {
        // A second cue must not leave the first start playing out of reach.
        audioInstance.stop(true);
        // The audio starts now but paused, so that play has only to lift the pause.
        audioInstance = audio.start();
        audioInstance.pause(true);
    }
    // This has to follow the opening above, as seekToTime moves the stream only when there is one.
    // Negative positions, and one that is not a number, become 0.
    seekToTime(position > 0.0f ? position : 0.0f);
    cueTime = getTimeMs();
}

// The cursor keeps the exact time, while the stream goes to the start of a whole record. With a
// data offset of 100, records of 50 bytes and 30 frames a second, 0.51 seconds is frame 15.3, so
// the stream goes to 100 + 50 * 15 = 850.
void CStreamingCinemat::seekToTime(float seconds)
{
    cursor = seconds;
    if (stream != nullptr) {
        // The frame count comes from the file and may promise far more records than it holds: a frame
        // beyond its end leaves the stream at the end, where play finds no two records to start from.
        const long long offset = dataOffset + static_cast<long long>(frameSize) * static_cast<int>(getFrame());
        stream->seek(static_cast<int>(offset < fileSize ? offset : fileSize), 0);
    }
}

// Tells a refusal, which waiting cannot cure, from data that is merely not there yet. The refusals
// are tested first because play keeps calling for as long as the answer is eWait.
int CStreamingCinemat::isReadyToPlay(String& reason)
{
    if (state == eStateCached || stream == nullptr) {
        reason = "The cinemat was never cued";
        return eRefused;
    }
    if (state == eStatePlaying) {
        reason = "The cinemat is already playing";
        return eRefused;
    }
    // The stream stops filling once half its buffer lies ahead, and never reads past the file:
    // two frame records beyond either would be waited for for ever.
    const long long needed = 2LL * frameSize;
    if (needed > stream->getHalfSize()) {
        reason.printf("Two frame records (%lld bytes) do not fit the stream buffer (%d bytes a half)", needed,
                      stream->getHalfSize());
        return eRefused;
    }
    // Two records are needed because play loads a current and a next frame. Of 100 frames, a cue
    // at frame 98 passes and one at 99 is refused. The second test holds the promised count
    // against the bytes the file really has.
    if (frameCount - static_cast<int>(getFrame()) < 2 || stream->tell() + needed > fileSize) {
        reason = "Fewer than two frame records from the cue position";
        return eRefused;
    }
    // Polling comes before the test so that each try of play's loop sees the bytes that have
    // arrived since the last.
    stream->poll();
    if (stream->getLookaheadBytesReady() < needed) {
        reason = "The data has not been read from disk yet.  You didn't cue the cinemat far enough in advance.";
        return eWait;
    }
    return eReady;
}

// Blocks until two frame records are buffered, then takes control of the view and the actors. On a
// refusal nothing has been changed yet, so the caller has nothing to undo.
bool CStreamingCinemat::play(String& reason)
{
    int readiness = isReadyToPlay(reason);
    while (readiness == eWait) {
        // Leaves the wait when the game is going down, as the data may then never come.
        if (gtfoCalled != 0 && gQuitFlag) {
            return false;
        }
        OSSleepTicks(OSMillisecondsToTicks(5));
        readiness = isReadyToPlay(reason);
    }
    if (readiness == eRefused) {
        return false;
    }
    state = eStatePlaying;
    cameraFocalLength = -1.0f;
    // A negative value means that there is no focal length to put back; stop tests for it, so a
    // cinematic without a camera leaves the view's own alone.
    savedFocalLength = -1.0f;
    for (int i = 0; i < elements.n(); ++i) {
        if (elements[i].kind != CElement::eKindCamera) {
            continue;
        }
        CGameView* const view = gGameViewList[0];
        if (view != nullptr) {
            savedFocalLength = view->focalLength;
            view->flag = 1;
        }
        gPortalSet.streamingCinemat = true;
        break;
    }
    // The handle is asked again on each use, as an actor may have gone since the header was
    // loaded.
    for (int i = 0; i < elements.n(); ++i) {
        if (CActor* const actor = elements[i].actor.ptr()) {
            actor->beginCinematControl();
        }
    }
    // The first two records are loaded before the sound is let go, so picture and audio start
    // together. The readiness test has already made sure that the bytes are there.
    read();
    audioInstance.pause(false);
    CMini3D::suspendManagedTextureCacheIO(true);
    // Remembered so that stop resumes the texture cache only if this cinematic suspended it.
    textureStreamingSuspended = true;
    return true;
}

// Reads one whole record, into the current or the next fields. The order must be that of the file:
// the vectors from version 9 on, then for each element its camera block if it is the camera, its
// transform and its parts. A short read gives false with some fields already overwritten.
bool CStreamingCinemat::readFrame(bool current)
{
    if (version >= 9 && stream->read(current ? currentVectors : nextVectors, 24) != 24) {
        return false;
    }
    for (int i = 0; i < elements.n(); ++i) {
        CElement& element = elements[i];
        if (element.kind == CElement::eKindCamera) {
            // The block is read for the next frame too, though its values are used for the current
            // one alone: skipping the read would shift everything after it.
            u8 block[kCameraBlockSize];
            if (stream->read(block, kCameraBlockSize) != kCameraBlockSize) {
                return false;
            }
            if (current) {
                u16 focal = 0;
                memcpy(&focal, block, sizeof focal);
                // The focal length is stored in steps of 1/2048, so 47104 stands for 23.0, and 16
                // bits reach just under 32.
                cameraFocalLength = static_cast<float>(focal) / 2048.0f;
                memcpy(roomMask, block + 4, sizeof roomMask);
            }
        }
        if (stream->read(current ? &element.currentTransform : &element.nextTransform, kTransformSize) !=
            kTransformSize) {
            return false;
        }
        for (int p = 0; p < element.parts.n(); ++p) {
            // Parts have no field for the next frame; their bytes are read and dropped to keep the
            // stream in step.
            STransform transform;
            if (stream->read(&transform, kTransformSize) != kTransformSize) {
                return false;
            }
            if (current) {
                element.parts[p].transform = transform;
            }
        }
    }
    return true;
}

// Tests for both records before touching the stream, so that a late disc leaves the position and
// the fields as they were. On success the stream stands two records further on.
bool CStreamingCinemat::read()
{
    if (stream == nullptr || stream->getLookaheadBytesReady() < 2 * frameSize) {
        return false;
    }
    return readFrame(true) && readFrame(false);
}

// Undoes what cue and play did and can be called in any state. The view, the rooms and the actors
// are put back only if the cinematic was playing; the stream, its buffer and the audio are let go
// either way.
void CStreamingCinemat::stop()
{
    if (state == eStatePlaying) {
        CGameView* const view = gGameViewList[0];
        if (view != nullptr) {
            if (savedFocalLength >= 0.0f) {
                view->focalLength = savedFocalLength;
            }
            view->streamingCinematCamera = 0;
            view->flag = 0;
        }
        savedFocalLength = -1.0f;
        gPortalSet.streamingCinemat = false;
        // Clears every room rather than those of the mask, as readFrame replaces the mask during
        // play and the one that cue applied is gone.
        for (int r = 0; r < gPortalSet.roomCount; ++r) {
            setRoomForcedVisible(r, false);
        }
        for (int i = 0; i < elements.n(); ++i) {
            CActor* const actor = elements[i].actor.ptr();
            if (actor != nullptr && (actor->flags & kActorFlagCinematControl) != 0) {
                actor->endCinematControl();
            }
        }
    }
    if (textureStreamingSuspended) {
        CMini3D::suspendManagedTextureCacheIO(false);
        textureStreamingSuspended = false;
    }
    state = eStateCached;
    // The stream fills the buffer, so it must be gone before the buffer returns to the heap.
    delete stream;
    stream = nullptr;
    if (streamBuffer != nullptr) {
        streamBufferHeap.freeMemory(streamBuffer);
        streamBuffer = nullptr;
    }
    streamBufferSize = 0;
    audioInstance.stop(true);
}

// The header holds the version, frame count, rate, room mask, element count and then the elements;
// version 8 puts 24 bytes of vectors before the mask. Counts are tested before use, and each error
// names the cinematic.
bool CStreamingCinemat::readHeaderFields(CInStream& in, String& error)
{
    if (!readWord(in, &version)) {
        error.printf("Could not load cinemat %s. File too short.", name);
        return false;
    }
    if (version > kNewestVersion) {
        error.printf("Could not load cinemat %s. Invalid version %d. Corrupt file?", name, version);
        return false;
    }
    if (version < kOldestVersion) {
        error.printf("Old streaming cinemat %s is version %d (newest is %d)", name, version, kNewestVersion);
        return false;
    }
    s32 elementCount = 0;
    // The chain stops at the first short read, and its order is the order of the fields in the
    // file.
    const bool read = readWord(in, &frameCount) && readWord(in, &framesPerSecond) &&
                      (version != 8 || in.read(headerVectors, sizeof headerVectors) == sizeof headerVectors) &&
                      in.read(roomMask, sizeof roomMask) == sizeof roomMask && readWord(in, &elementCount);
    if (!read) {
        error.printf("Could not load cinemat %s. File too short.", name);
        return false;
    }
    if (frameCount < 0) {
        error.printf("Could not load cinemat %s. Invalid frame count %d.", name, frameCount);
        return false;
    }
    if (elementCount < 0) {
        error.printf("Could not load cinemat %s. Invalid element count %d.", name, elementCount);
        return false;
    }
    if (elementCount == 0) {
        error.printf("Could not load cinemat %s. No elements.", name);
        return false;
    }
    // From version 9 the vectors are in every frame record instead of the header, so they count
    // towards its size. A version 9 file with the camera and one actor without parts has records
    // of 24 + kCameraBlockSize + 2 * kTransformSize bytes.
    long long size = version >= 9 ? 24 : 0;
    for (int i = 0; i < elementCount; ++i) {
        CElement& element = elements.add();
        DynamicString reason;
        if (!element.loadHeaderBinary(in, reason)) {
            error.printf("Could not load cinemat %s.  %s", name, static_cast<const char*>(reason));
            return false;
        }
        size += element.frameSize;
        if (size > INT_MAX / 2) {
            error.printf("Could not load cinemat %s. Frame size too large.", name);
            return false;
        }
    }
    frameSize = static_cast<s32>(size);
    // The frame records start right behind the last element, wherever reading the header ended.
    dataOffset = in.tell();
    return true;
}

bool CStreamingCinemat::loadHeader(CInStream& in, String& error)
{
    // Must come before the elements are emptied: stop needs them to release the actors, and an
    // open stream would still be placed by the old sizes.
    stop();
    elements.empty();
    frameCount = 0;
    framesPerSecond = 0.0f;
    frameSize = 0;
    dataOffset = 0;
    savedFocalLength = -1.0f;
    subtitles.freeMemory();
    memset(roomMask, 0, sizeof roomMask);
    if (!readHeaderFields(in, error)) {
        // Drops the elements read before the failure, so a refused header leaves no part of a cast
        // behind.
        elements.empty();
        return false;
    }
    return true;
}

float CStreamingCinemat::getDuration() const
{
    // Counts the steps between frames, not the frames: 301 frames at 30 a second last 10 seconds.
    // A rate of zero or less gives 0 rather than a division by zero.
    return framesPerSecond > 0.0f ? static_cast<float>(frameCount - 1) / framesPerSecond : 0.0f;
}

float CStreamingCinemat::getFrame() const
{
    const float frame = cursor * framesPerSecond;
    // A rate that is not a number (or an infinite one at the start) gives no frame: the first.
    if (!(frame >= 0.0f)) {
        return 0.0f;
    }
    // Past the end the last frame is held: with 301 frames at 30 a second, a cursor of 10.5
    // seconds gives 315 and so returns 300.
    if (frame >= static_cast<float>(frameCount)) {
        return static_cast<float>(frameCount - 1);
    }
    return frame;
}

// ---------------------------------------------------------------------------------------------
// Cache

CStreamingCinemat* findStreamingCinemat(const char* name)
{
    char fileName[kMaxPathLength];
    char base[kMaxPathLength];
    // Folder and extension are dropped and case is ignored, so a script may write the name with or
    // without them. The cache stores names in this same form, which is what makes the comparison
    // work.
    if (!splitFilename(name, nullptr, nullptr, base, nullptr)) {
        return nullptr;
    }
    std::__kvo_snprintf(fileName, kMaxPathLength, "%s.cinemat", base);
    for (int i = 0; i < gStreamingCinematCount; ++i) {
        if (__kvo_stricmp(gStreamingCinematList[i]->name, fileName) == 0) {
            return gStreamingCinematList[i];
        }
    }
    return nullptr;
}

CStreamingCinemat* getStreamingCinemat(const char* name, String& error)
{
    // The look-up comes before the test for a full cache, so a cinematic already held is still
    // found when no slot is left.
    CStreamingCinemat* const cached = findStreamingCinemat(name);
    if (cached != nullptr) {
        return cached;
    }
    if (gStreamingCinematCount >= kMaxStreamingCinemats) {
        error.printf("Streaming cinemat cache full.  (Size is %d)", kMaxStreamingCinemats);
        return nullptr;
    }
    char base[kMaxPathLength];
    // The extension adds 8 characters, and the whole must leave room for the zero. A name cut to
    // fit would never match in findStreamingCinemat and would be loaded again at each call.
    if (!splitFilename(name, nullptr, nullptr, base, nullptr) ||
        strlen(base) + strlen(".cinemat") >= static_cast<size_t>(CStreamingCinemat::kNameSize)) {
        error.printf("Cinemat name too long (%s)", name);
        return nullptr;
    }
    CStreamingCinemat* const cinemat = new (std::nothrow) CStreamingCinemat;
    if (cinemat == nullptr) {
        GTFO_AT(kSource, 312, "Out of memory");
    }
    std::__kvo_snprintf(cinemat->name, CStreamingCinemat::kNameSize, "%s.cinemat", base);
    CInStreamFile file;
    if (file.open(kCinematFolder, cinemat->name, kFileModeBinary) == 0) {
        error.printf("Could not open cinemat file %s\\%s", kCinematFolder, cinemat->name);
        delete cinemat;
        return nullptr;
    }
    if (!cinemat->loadHeader(file, error)) {
        delete cinemat;
        return nullptr;
    }
    // Entered only once the header has loaded; until then each failure deletes the object and
    // leaves the list as it was.
    gStreamingCinematList[gStreamingCinematCount++] = cinemat;
    return cinemat;
}

bool areAnyStreamingCinematsPlaying()
{
    for (int i = 0; i < gStreamingCinematCount; ++i) {
        if (gStreamingCinematList[i]->isPlaying()) {
            return true;
        }
    }
    return false;
}

bool cacheStreamingCinematAndAudio(const char* name, const char* audioName, String& error)
{
    DynamicString reason;
    CStreamingCinemat* const cinemat = getStreamingCinemat(name, reason);
    if (cinemat == nullptr) {
        error.printf("Can't cache cinemat '%s'.  %s", name, static_cast<const char*>(reason));
        return false;
    }
    if (audioName == nullptr || audioName[0] == '\0') {
        return true;
    }
    // Audio and subtitles are optional: a cinematic without them still plays.
    cinemat->audio.cache(audioName, true);
    char subtitleName[kMaxPathLength];
    const int written = std::__kvo_snprintf(subtitleName, sizeof subtitleName, "%s", audioName);
    // The subtitles go by the audio's name with the extension changed, so "intro.wav" looks for
    // "intro.sub". A name that was cut short is not tried.
    if (written > 0 && written < static_cast<int>(sizeof subtitleName) && changeExtension(subtitleName, ".sub")) {
        DynamicString subtitleError;
        CStrList dependencies;
        cinemat->subtitles.cache(subtitleName, subtitleError, dependencies);
    }
    return true;
}

bool cueStreamingCinemat(const char* name, float initialCursorPos, String& error)
{
    CStreamingCinemat* const cinemat = findStreamingCinemat(name);
    if (cinemat == nullptr) {
        error.printf("Can't cue cinemat '%s'.  Cinemat wasn't cached.", name);
        return false;
    }
    // Both ends are allowed, but a cue at the very end is refused later by play: with 301 frames
    // at 30 a second, 10 seconds is frame 300, and only one record is left.
    if (initialCursorPos > cinemat->getDuration() || initialCursorPos < 0.0f) {
        error.printf("Can't cue cinemat '%s' - initialCursorPos %g invalid.", name, static_cast<double>(initialCursorPos));
        return false;
    }
    cinemat->cue(initialCursorPos);
    return true;
}

bool playStreamingCinemat(const char* name, String& error)
{
    CStreamingCinemat* const cinemat = findStreamingCinemat(name);
    if (cinemat == nullptr) {
        error.printf("Can't play cinemat '%s'.  Cinemat wasn't cached.", name);
        return false;
    }
    DynamicString reason;
    if (!cinemat->play(reason)) {
        error.printf("Can't play cinemat '%s'.  %s.", name, static_cast<const char*>(reason));
        return false;
    }
    return true;
}

void stopStreamingCinemat(const char* name)
{
    CStreamingCinemat* const cinemat = findStreamingCinemat(name);
    if (cinemat == nullptr || !cinemat->isPlaying()) {
        return;
    }
    // Does not stop at once but jumps to 0.01 seconds before the end and leaves the state as
    // playing. With 301 frames at 30 a second that is 9.99 seconds, frame 299, so a current and a
    // next record are still left. A cursor already beyond that point is not moved back.
    const float end = cinemat->getDuration() - 0.01f;
    if (cinemat->cursor < end) {
        cinemat->seekToTime(end > 0.0f ? end : 0.0f);
        cinemat->audioInstance.stop(true);
    }
}

void restartStreamingCinemat(const char* name)
{
    CStreamingCinemat* const cinemat = findStreamingCinemat(name);
    if (cinemat != nullptr) {
        // Moves only the cursor and an open stream; the state and the audio stay as they are.
        cinemat->seekToTime(0.0f);
    }
}

void freeStreamingCinemats()
{
    // The cinematics go first, because their destructors return stream buffers to the heap; only
    // then can the heap be closed and the region under it freed.
    for (int i = 0; i < gStreamingCinematCount; ++i) {
        delete gStreamingCinematList[i];
        gStreamingCinematList[i] = nullptr;
    }
    gStreamingCinematCount = 0;
    streamBufferHeap.kill();
    dlmalloc_free(sStreamBufferRegion);
    sStreamBufferRegion = nullptr;
}

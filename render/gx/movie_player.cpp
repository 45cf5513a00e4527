/*
 * Plays one movie to its end inside a blocking call. playVideo finds the file, blanks the
 * renderer's picture, opens the movie with Bink and hands over to playFrames, which makes one pass
 * per retrace. Decoded frames do not go through GX: the CPU copies them into the renderer's own
 * frame buffers and gives those to VI. The movie's memory comes from the MEM2 heap. Once the
 * screen has been taken over, each way out passes through endPlayback, which sets the renderer up
 * again.
 */
#include "render/gx/movie_player.h"

#include "foundation/core/console_os.h"
#include "foundation/core/fatal.h"
#include "foundation/files/disc_errors.h"
#include "foundation/files/file_info.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/strings/string_utils.h"
#include "platform/input/controller.h"
#include "platform/input/controls.h"
#include "platform/sound/sound_front_end.h"
#include "platform/time/frame_time.h"
#include "render/gx/home_menu.h"
#include "render/gx/wiirend.h"
#include "render/gx/wiirend_textures.h"
#include "render/mini3d.h"
#include "sdk/dvd/dvd.h"
#include "sdk/gx/gx.h"
#include "sdk/os/os.h"
#include "sdk/os/os_cache.h"
#include "sdk/vi/vi.h"

#include <cstdio>
#include <cstring>

bool gGCFullScreenVideo = false;
HBINK binkMovie = nullptr;
bool binkFirstFrame = false;
s32 binkNextFrameBuffer = 0;

namespace {

constexpr u32 kOpenFlags = 0x00100400;
constexpr u32 kCopyFlags = 0x8008000D;
// A multiple of 32, as the DVD library asks of a read's length.
constexpr u32 kDiscCheckBytes = 4096;
constexpr int kDiscCheckIntervalMs = 250;
// Latest changes that skip a movie: A, B, +, and the engine's buttons 22, 23 and 32.
constexpr int kSkipButtons[] = {kButtonA, kButtonB, kButtonPlus, 22, 23, 32};
// The folder of language 0, where every movie exists.
constexpr const char* kFallbackLanguageFolder = "en";

// The renderer's video mode, copied by playVideo before the movie opens; binkShowFrame takes the
// screen size from it.
GXRenderModeObj sMovieMode;
// Owned here from Create_Bink_textures to Free_Bink_textures; null in between movies.
void* sMovieFrame = nullptr;

void pauseSound(bool pause)
{
    if (gSound != nullptr) {
        gSound->pause(pause);
    }
}

// A busy or idle drive is no error, so the loops that test this do not wait for a read to finish.
bool isDriveError(s32 status)
{
    return status == DVD_STATE_NO_DISK || status == DVD_STATE_WRONG_DISK || status == DVD_STATE_RETRY ||
           status == DVD_STATE_FATAL_ERROR;
}

// Returns at once when the drive reports no error; otherwise the status is read afresh after each
// checkDVDStatusCode.
void waitUntilDriveIsWell()
{
    for (s32 status = DVDGetDriveStatus(); isDriveError(status); status = DVDGetDriveStatus()) {
        checkDVDStatusCode(status);
    }
}

bool resolve(const char* folder, const char* file, SFileInfo& info)
{
    // The lookup runs only when setName accepted the name.
    return info.setName(folder, file) && getFileInfo(&info);
}

// The movie's file in its folder, else in the same folder with its last component replaced by the
// folder of language 0.
bool findMovie(const char* name, SFileInfo& info)
{
    char folder[kMaxFileNameLength];
    char file[kMaxFileNameLength];
    // "movies\fr\intro" splits into the folder "movies\fr" and the file "intro.bik"; a name
    // without a backslash has an empty folder.
    const char* slash = strrchr(name, '\\');
    const size_t folderLength = slash != nullptr ? static_cast<size_t>(slash - name) : 0;
    const char* base = slash != nullptr ? slash + 1 : name;
    // snprintf returns the length it wanted, so a name that would be cut off is refused instead of
    // looked up in its short form.
    if (folderLength >= sizeof folder || snprintf(file, sizeof file, "%s.bik", base) >= static_cast<int>(sizeof file)) {
        return false;
    }
    memcpy(folder, name, folderLength);
    folder[folderLength] = '\0';
    // With a trailing backslash left on, the last component found below would be empty and the
    // language folder would stay in place.
    for (size_t end = strlen(folder); end > 0 && folder[end - 1] == '\\'; --end) {
        folder[end - 1] = '\0';
    }
    if (resolve(folder, file, info)) {
        return true;
    }
    char* last = strrchr(folder, '\\');
    // There is no component to replace, or the replacement would repeat the lookup that just
    // failed.
    if (last == nullptr || __kvo_stricmp(last + 1, kFallbackLanguageFolder) == 0) {
        return false;
    }
    const size_t kept = static_cast<size_t>(last + 1 - folder);
    // kept includes the backslash: "movies\fr" keeps 7 characters, "en" makes 9, and the strict
    // limit leaves room for the terminator.
    if (kept + strlen(kFallbackLanguageFolder) >= sizeof folder) {
        return false;
    }
    strcpy(last + 1, kFallbackLanguageFolder);
    return resolve(folder, file, info);
}

// A movie that would not open may be on a disc the drive cannot read: read the start of its file so
// that a drive error gets its screen. True when such a problem was seen (worth one more try).
bool discProblemSeen(const SFileInfo& info)
{
    DVDFileInfo file;
    if (info.sourceKind != kSourceDisc || info.discEntryNum < 0 || !DVDFastOpen(info.discEntryNum, &file)) {
        return false;
    }
    void* block = mspace_memalign(gDLMem2Base, 32, kDiscCheckBytes);
    bool problem = false;
    if (block != nullptr && DVDReadAsyncPrio(&file, block, kDiscCheckBytes, 0, nullptr, 2)) {
        for (;;) {
            // The pause gives the drive time to run into its error before the status is read.
            OSSleepTicks(OSMillisecondsToTicks(kDiscCheckIntervalMs));
            const s32 status = DVDGetCommandBlockStatus(&file.cb);
            if (!isDriveError(status)) {
                break;
            }
            checkDVDStatusCode(status);
            problem = true;
        }
    }
    // Closing cancels a read that is still under way, so it has to come before the block it writes
    // to is freed.
    DVDClose(&file);
    if (block != nullptr) {
        mspace_free(gDLMem2Base, block);
    }
    return problem;
}

// The frame memory the kit decodes into.
bool Create_Bink_textures(HBINK movie)
{
    BINKFRAMEBUFFERS buffers;
    // The kit first reports how many bytes it needs, then is given the block; this must be done
    // before the first frame is decoded.
    BinkGetFrameBuffersInfo(movie, &buffers);
    sMovieFrame = mspace_memalign(gDLMem2Base, 32, buffers.bytes);
    if (sMovieFrame == nullptr) {
        return false;
    }
    buffers.frame = sMovieFrame;
    BinkRegisterFrameBuffers(movie, &buffers);
    return true;
}

void Free_Bink_textures()
{
    if (sMovieFrame != nullptr) {
        mspace_free(gDLMem2Base, sMovieFrame);
        sMovieFrame = nullptr;
    }
}

void closeMovie()
{
    BinkClose(binkMovie);
    binkMovie = nullptr;
}

// Reads and clears the latest changes of the skip buttons on every controller.
bool skipRequested()
{
    bool skip = false;
    for (SController& controller : gController) {
        for (int button : kSkipButtons) {
            if (controller.pressEdge[button] != 0) {
                skip = true;
            }
            // Cleared for each button with no early exit, or a second button pressed together with
            // the first would stay set.
            controller.pressEdge[button] = 0;
        }
    }
    return skip;
}

// Everything playback changed goes back: the 30 Hz lock, the renderer's states, a clean screen.
void endPlayback(bool lockTo30Hz)
{
    gLockTo30Hz = lockTo30Hz;
    gGCFullScreenVideo = false;
    VIWaitForRetrace();
    VIFlush();
    // Sends the GX set-up again but keeps the FIFO and the callbacks. It changes states directly,
    // so CMini3D's own settings have to be applied after it.
    wiiReInit(false);
    CMini3D::setAlphaRef(CMini3D::alphaRef);
    CMini3D::setupFlags();
    CMini3D::invalidateAllTextureStages();
    CMini3D::setValidStates();
    // The screen stays black while both frame buffers are replaced, which hides the last movie
    // picture.
    VISetBlack(TRUE);
    presentClearedFrames(3);
    VISetBlack(FALSE);
    VIFlush();
}

// Plays until the last frame was shown, a skip or a read error; true after a read error.
bool playFrames(HBINK movie)
{
    for (bool lastShown = false;;) {
        if (CWiiHomeMenu::Update()) {
            // The menu runs a loop of its own, so the movie's clock and sound have to stand still
            // meanwhile.
            BinkPause(movie, 1);
            CWiiHomeMenu::Render();
            BinkPause(movie, 0);
        }
        // Playback is not resumed after a read error: the sound is silenced and playVideo waits
        // for the drive, then closes the movie.
        if (movie->ReadError != 0) {
            BinkSetVolume(movie, 0, 0);
            BinkSetSoundOnOff(movie, 0);
            DVDGetDriveStatus();
            BinkPause(movie, 0);
            return true;
        }
        if (BinkWait(movie) == 0 && BinkDoFrame(movie) != 0) {
            // The picture has fallen behind the sound. Late frames are still decoded, since later
            // ones build on them, but they are not shown.
            while (BinkShouldSkip(movie) != 0 && movie->ReadError == 0) {
                BinkNextFrame(movie);
                BinkDoFrame(movie);
            }
            // An error met while catching up leaves the frame unshown; the next pass handles it.
            if (movie->ReadError == 0) {
                binkShowFrame(movie);
                // FrameNum counts from 1, so it equals Frames on the last frame. Bink would go
                // round to the first frame if it were advanced from there.
                lastShown = movie->FrameNum >= movie->Frames;
                if (!lastShown) {
                    BinkNextFrame(movie);
                }
            }
        }
        VIWaitForRetrace();
        idleCheck();
        // The skip buttons are read on the last frame too, so a press then does not reach the game.
        if (skipRequested() || lastShown) {
            return false;
        }
    }
}

}  // namespace

CSaveShouldNotHitDisk::CSaveShouldNotHitDisk() : saved(gShouldNotHitTheDisk) {}

CSaveShouldNotHitDisk::~CSaveShouldNotHitDisk()
{
    gShouldNotHitTheDisk = saved;
}

void presentClearedFrames(int clearFlags)
{
    // One pass for each of the two frame buffers, as a toggle moves on to the other one.
    for (int i = 0; i < 2; ++i) {
        const s32 blendFlag = CMini3D::blendFlag;
        CMini3D::blendFlag = 0;
        CMini3D::beginScene();
        CMini3D::setWindow(0.0f, 0.0f, static_cast<float>(PIXX), static_cast<float>(PIXY));
        CMini3D::clear(clearFlags);
        CMini3D::endScene();
        CMini3D::toggle();
        CMini3D::blendFlag = blendFlag;
    }
}

s32 playVideo(const char* name)
{
    // The pause is made here alone; a direct call of the other overload leaves the game's sound as
    // it is.
    pauseSound(true);
    const s32 result = playVideo(name, nullptr);
    pauseSound(false);
    return result;
}

s32 playVideo(const char* name, const char* /*unused*/)
{
    debounceAllControls();
    // Declared before the flag is changed, so each return below puts the old value back.
    CSaveShouldNotHitDisk diskGuard;
    gShouldNotHitTheDisk = false;

    SFileInfo info;
    if (name == nullptr || !findMovie(name, info)) {
        // Nothing has been blanked or changed on the renderer yet, so endPlayback is not needed.
        return 0;
    }
    waitUntilDriveIsWell();

    gGCFullScreenVideo = true;
    VISetBlack(TRUE);
    presentClearedFrames(3);
    const bool lockTo30Hz = gLockTo30Hz;
    gLockTo30Hz = false;
    GXSetDispCopyGamma(GX_GM_1_0);
    char path[kMaxFileNameLength];
    snprintf(path, sizeof path, "%s", info.lookupName);
    for (char* p = path; *p != '\0'; ++p) {
        if (*p == '\\') {
            *p = '/';
        }
    }
    wiiGetRenderModeObj(sMovieMode);
    unloadNonStreamingTextures();
    VISetBlack(FALSE);

    BinkSetSoundSystem(BinkOpenAX, 0);
    // The sound system and the memory functions must be in place before BinkOpen, which already
    // uses them.
    BinkSetMemory(binkMalloc, binkFree);
    binkMovie = BinkOpen(path, kOpenFlags);
    if (binkMovie == nullptr && discProblemSeen(info)) {
        binkMovie = BinkOpen(path, kOpenFlags);
    }
    if (binkMovie == nullptr) {
        endPlayback(lockTo30Hz);
        return 0;
    }
    if (!Create_Bink_textures(binkMovie)) {
        closeMovie();
        endPlayback(lockTo30Hz);
        return 0;
    }
    binkFirstFrame = true;
    // Black until binkShowFrame has its first picture, so old frame buffer contents do not appear.
    VISetBlack(TRUE);

    const bool readError = playFrames(binkMovie);

    gLockTo30Hz = lockTo30Hz;
    if (readError) {
        waitUntilDriveIsWell();
    }
    Free_Bink_textures();
    closeMovie();
    endPlayback(lockTo30Hz);
    // A movie broken off by a read error also counts as shown.
    return -1;
}

void binkShowFrame(HBINK movie)
{
    const u32 frameWidth = sMovieMode.fbWidth;
    const u32 frameHeight = sMovieMode.xfbHeight;
    u32 destX = 0;
    u32 destY = 0;
    u32 sourceX = 0;
    u32 sourceY = 0;
    u32 width = movie->Width;
    u32 height = movie->Height;
    // A small movie sits in the middle of the screen; a large one shows its middle.
    if (width <= frameWidth) {
        // A 512 by 384 movie on a 640 by 456 screen lands at 64, 36. Offsets are made even because
        // two neighbouring pixels share their colour in the frame buffer's YUV format.
        destX = ((frameWidth - width) / 2) & ~1u;
    } else {
        sourceX = ((width - frameWidth) / 2) & ~1u;
        width = frameWidth;
    }
    if (height <= frameHeight) {
        destY = ((frameHeight - height) / 2) & ~1u;
    } else {
        sourceY = ((height - frameHeight) / 2) & ~1u;
        height = frameHeight;
    }
    void* target = frameBuffer[binkNextFrameBuffer];
    // The pitch is two bytes per pixel. When the copy fails, the buffer index stays and the old
    // picture remains.
    if (BinkCopyToBufferRect(movie, target, frameWidth * 2, frameHeight, destX, destY, sourceX, sourceY, width,
                             height, kCopyFlags) != 0) {
        return;
    }
    // The CPU wrote through its cache, while the video output reads main memory; without the store
    // it could show stale lines.
    DCStoreRange(target, frameBufferSize);
    VISetNextFrameBuffer(target);
    if (binkFirstFrame) {
        VISetBlack(FALSE);
        binkFirstFrame = false;
    }
    VIFlush();
    // The next frame goes into the buffer that is not being shown.
    binkNextFrameBuffer = kMaxFrameBuffers == 1 ? 0 : 1 - binkNextFrameBuffer;
}

void* binkMalloc(u32 bytes)
{
    initPlatformHeap();
    void* block = mspace_memalign(gDLMem2Base, 32, bytes);
    if (block == nullptr) {
        GTFO_FROM("gcvideo", "Bink Malloc Failed %d", static_cast<int>(bytes));
    }
    return block;
}

void binkFree(void* block)
{
    if (block != nullptr) {
        mspace_free(gDLMem2Base, block);
    }
}

void* aram_malloc(u32 bytes)
{
    return binkMalloc(bytes);
}

void aram_free(void* block)
{
    binkFree(block);
}

float THPSimpleGetFrameRate()
{
    // Movies play through the video kit; no THP movie is ever open on this console.
    return 0.0f;
}

#include "sdk/vi/vi.h"

#include "sdk/os/os.h"
#include "sdk/os/os_host.h"
#include "sdk/vi/vi_host.h"

#include <dirent.h>
#include <png.h>
#include <pthread.h>
#include <zlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr size_t kPathBytes = 4096;
// After a long stall of a real-time clock (a debugger, a slow host) only this many missed retraces are
// replayed; a manual clock does not stall, so every retrace of the time it moved through runs.
constexpr u32 kMaxRetracesReplayed = 120;

bool sInitialised = false;
OSTime sRetraceBase = 0;
u32 sRetraceCount = 0;
GXRenderModeObj sMode;
u32 sTvFormat = VI_NTSC;
u32 sScanMode = VI_INTERLACE;
u32 sDTVStatus = 0;
u32 sGamma = 0;

// Registers as set, as flushed, and as shown.
bool sPendingBlack = true;
void* sPendingFrameBuffer = nullptr;
bool sPendingNewFrame = false;
bool sFlushedBlack = true;
void* sFlushedFrameBuffer = nullptr;
bool sFlushedNewFrame = false;
bool sFlushPending = false;
bool sBlack = true;
void* sShownFrameBuffer = nullptr;

VIRetraceCallback sPreRetrace = nullptr;
VIRetraceCallback sPostRetrace = nullptr;

char sFramesFolder[kPathBytes] = "";
u32 sFrameStep = 1;
u32 sFramesShown = 0;
u32 sStopAfter = 0;
void (*sShownFrameHook)(u32 framesShown) = nullptr;
void (*sFrameSink)(const void* frameBuffer, int width, int height, int stride) = nullptr;
bool sWriteFailureReported = false;

constexpr size_t kReasonBytes = 256;

// Writes one frame file; false with the reason (the system's, else libpng's) when it cannot.
bool writeFrameFile(const char* path, const void* frameBuffer, int width, int height, int stride, char* reason);

// Shown frames are encoded on a worker thread, in the order shown: the game thread only copies the frame
// buffer. A few frames may wait; past that the game thread waits for the worker.
class FrameWriter {
public:
    ~FrameWriter()
    {
        stop();
        for (Job& job : mJobs) {
            free(job.pixels);
        }
    }

    void write(const char* path, const void* frameBuffer, int width, int height, int stride)
    {
        start();
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [this] { return mCount < kQueued; });
        Job& job = mJobs[(mHead + mCount) % kQueued];
        lock.unlock();
        // The slot is free until it is counted, and the worker reads only counted slots.
        snprintf(job.path, sizeof job.path, "%s", path);
        job.width = width;
        job.height = height;
        job.stride = stride;
        job.black = frameBuffer == nullptr;
        const size_t bytes = static_cast<size_t>(height) * static_cast<size_t>(stride) * 2;
        if (!job.black && bytes > job.capacity) {
            u8* grown = static_cast<u8*>(realloc(job.pixels, bytes));
            if (grown == nullptr) {
                fprintf(stderr, "VI stand-in: the host is out of memory\n");
                abort();
            }
            job.pixels = grown;
            job.capacity = bytes;
        }
        if (!job.black) {
            memcpy(job.pixels, frameBuffer, bytes);
        }
        lock.lock();
        ++mCount;
        mChanged.notify_all();
    }

    // Returns once every frame handed over is in its file (or has failed).
    void finish()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [this] { return mCount == 0; });
    }

    void stop()
    {
        if (!mStarted) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStopping = true;
        }
        mChanged.notify_all();
        pthread_join(mThread, nullptr);
        mStarted = false;
        mStopping = false;
    }

    u32 written()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mWritten;
    }

    // The first frame that could not be written since the last call, if any, and why.
    bool takeFailure(char* path, size_t bytes, char* reason)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mFailed) {
            return false;
        }
        mFailed = false;
        snprintf(path, bytes, "%s", mFailedPath);
        snprintf(reason, kReasonBytes, "%s", mFailedReason);
        return true;
    }

private:
    static constexpr int kQueued = 4;

    struct Job {
        char path[kPathBytes + 32];
        u8* pixels;
        size_t capacity;
        bool black;
        int width;
        int height;
        int stride;
    };

    static void finishAtProcessEnd();

    // A plain thread: std::thread would keep its start-up record in the program's heaps for as long as
    // the worker lives, so a run with frames would lay out the game's blocks otherwise than one without.
    void start()
    {
        if (mStarted) {
            return;
        }
        if (pthread_create(&mThread, nullptr, runWorker, this) != 0) {
            fprintf(stderr, "VI stand-in: cannot start the frame writer's thread\n");
            abort();
        }
        mStarted = true;
        sdk::os::addProcessEndHook(finishAtProcessEnd);
    }

    static void* runWorker(void* writer)
    {
        static_cast<FrameWriter*>(writer)->work();
        return nullptr;
    }

    void work()
    {
        for (;;) {
            std::unique_lock<std::mutex> lock(mMutex);
            mChanged.wait(lock, [this] { return mStopping || mCount > 0; });
            if (mCount == 0) {
                return;
            }
            const Job& job = mJobs[mHead];
            lock.unlock();
            char reason[kReasonBytes] = "";
            const bool ok =
                writeFrameFile(job.path, job.black ? nullptr : job.pixels, job.width, job.height, job.stride, reason);
            lock.lock();
            if (ok) {
                ++mWritten;
            } else if (!mFailed) {
                mFailed = true;
                snprintf(mFailedPath, sizeof mFailedPath, "%s", job.path);
                snprintf(mFailedReason, sizeof mFailedReason, "%s", reason);
            }
            mHead = (mHead + 1) % kQueued;
            --mCount;
            mChanged.notify_all();
        }
    }

    Job mJobs[kQueued] = {};
    int mHead = 0;
    int mCount = 0;
    std::mutex mMutex;
    std::condition_variable mChanged;
    pthread_t mThread{};
    bool mStarted = false;
    bool mStopping = false;
    u32 mWritten = 0;
    bool mFailed = false;
    char mFailedPath[kPathBytes + 32] = "";
    char mFailedReason[kReasonBytes] = "";
};

FrameWriter sWriter;

// A frame asked for and not written is a failed run: the run ends at once, saying which file and why,
// with its own exit code. Outside a run (a test or a benchmark asking how many were written) it is
// only said on standard error.
void reportFailedWrite(bool endRun)
{
    char path[kPathBytes + 32];
    char reason[kReasonBytes];
    if (!sWriter.takeFailure(path, sizeof path, reason) || sWriteFailureReported) {
        return;
    }
    sWriteFailureReported = true;
    char message[sizeof path + kReasonBytes + 64];
    snprintf(message, sizeof message, "cannot write the frame \"%s\": %s", path, reason);
    if (endRun) {
        sdk::os::endProcess(sdk::vi::kFrameWriteExitCode, message);
    }
    fprintf(stderr, "VI: %s\n", message);
}

void FrameWriter::finishAtProcessEnd()
{
    // The last frames are finished as the program ends; one that failed changes how it ends.
    sWriter.finish();
    reportFailedWrite(true);
}

OSTime retraceTicks()
{
    const u32 format = sMode.viTVmode >> 2;
    return format == VI_PAL ? OS_TIMER_CLOCK / 50 : OS_TIMER_CLOCK / 60;
}

void ensureInitialised()
{
    if (!sInitialised) {
        VIInit();
    }
}

int xfbStride()
{
    return (sMode.fbWidth + 15) & ~15;
}

void writeShownFrame()
{
    const u32 number = sFramesShown++;
    if (sStopAfter != 0 && sFramesShown == sStopAfter) {
        sdk::os::pressPowerAtNextPoint();
    }
    if (sShownFrameHook != nullptr) {
        sShownFrameHook(sFramesShown);
    }
    const void* buffer = sBlack ? nullptr : sShownFrameBuffer;
    if (sFrameSink != nullptr) {
        sFrameSink(buffer, sMode.fbWidth, sMode.xfbHeight, xfbStride());
    }
    if (sFramesFolder[0] == '\0' || number % sFrameStep != 0) {
        return;
    }
    char path[kPathBytes + 32];
    snprintf(path, sizeof path, "%s/frame_%06u.png", sFramesFolder, number);
    sWriter.write(path, buffer, sMode.fbWidth, sMode.xfbHeight, xfbStride());
    reportFailedWrite(true);
}

void retrace()
{
    ++sRetraceCount;
    if (sPreRetrace != nullptr) {
        sPreRetrace(sRetraceCount);
    }
    bool newFrame = false;
    if (sFlushPending) {
        sFlushPending = false;
        sBlack = sFlushedBlack;
        if (sFlushedNewFrame) {
            sFlushedNewFrame = false;
            sShownFrameBuffer = sFlushedFrameBuffer;
            newFrame = true;
        }
    }
    if (newFrame && sMode.fbWidth != 0) {
        writeShownFrame();
    }
    if (sPostRetrace != nullptr) {
        sPostRetrace(sRetraceCount);
    }
}

// Runs the retraces whose time has come.
void catchUp()
{
    ensureInitialised();
    const OSTime period = retraceTicks();
    const OSTime elapsed = OSGetTime() - sRetraceBase;
    const u64 due = elapsed > 0 ? static_cast<u64>(elapsed / period) : 0;
    if (!sdk::os::manualClock() && due > sRetraceCount + static_cast<u64>(kMaxRetracesReplayed)) {
        sRetraceBase += static_cast<OSTime>(due - sRetraceCount - kMaxRetracesReplayed) * period;
    }
    while (static_cast<u64>(sRetraceCount) < static_cast<u64>((OSGetTime() - sRetraceBase) / period)) {
        retrace();
    }
}

// "frame_", at least six digits, and ".png", or ".png.part" for a frame whose writing was cut short.
bool isFrameFileName(const char* name)
{
    if (strncmp(name, "frame_", 6) != 0) {
        return false;
    }
    const char* end = name + 6;
    while (*end >= '0' && *end <= '9') {
        ++end;
    }
    return end - name >= 12 && (strcmp(end, ".png") == 0 || strcmp(end, ".png.part") == 0);
}

bool makeFolders(const char* folder)
{
    char path[kPathBytes];
    snprintf(path, sizeof path, "%s", folder);
    for (char* p = path + 1; *p != '\0'; ++p) {
        if (*p != '/') {
            continue;
        }
        *p = '\0';
        if (mkdir(path, 0755) != 0 && errno != EEXIST) {
            return false;
        }
        *p = '/';
    }
    struct stat info;
    if (mkdir(path, 0755) != 0 && errno != EEXIST) {
        return false;
    }
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

u8 clampByte(int value)
{
    return static_cast<u8>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// Video-range YUV to RGB: R = (298 (Y - 16) + 409 (V - 128) + 128) >> 8, G and B alike, clamped. Each
// term comes from a table and so does the clamp: a frame is decoded for every frame file and every frame
// a window shows, and the tables take less than half the time of the sums.
struct YuvTables {
    int luma[256];
    int redV[256];
    int greenU[256];
    int greenV[256];
    int blueU[256];
    // Every sum shifted down lies in -384 .. 639.
    static constexpr int kClampOffset = 384;
    u8 clamp[1024];

    YuvTables()
    {
        for (int i = 0; i < 256; ++i) {
            luma[i] = (i - 16) * 298 + 128;
            redV[i] = 409 * (i - 128);
            greenU[i] = -100 * (i - 128);
            greenV[i] = -208 * (i - 128);
            blueU[i] = 516 * (i - 128);
        }
        for (int i = 0; i < 1024; ++i) {
            clamp[i] = clampByte(i - kClampOffset);
        }
    }

    // One pixel from its luma and the pair's chroma.
    void pixel(int y, int u, int v, u8* out) const
    {
        const int c = luma[y];
        out[0] = clamp[((c + redV[v]) >> 8) + kClampOffset];
        out[1] = clamp[((c + greenU[u] + greenV[v]) >> 8) + kClampOffset];
        out[2] = clamp[((c + blueU[u]) >> 8) + kClampOffset];
    }
};

const YuvTables sYuv;

void decodeRow(const u8* row, int width, u8* out)
{
    for (int x = 0; x < width; x += 2) {
        const u8* pair = row + x * 2;
        sYuv.pixel(pair[0], pair[1], pair[3], out + x * 3);
        if (x + 1 < width) {
            sYuv.pixel(pair[2], pair[1], pair[3], out + (x + 1) * 3);
        }
    }
}

}  // namespace

void VIInit()
{
    sInitialised = true;
    sRetraceBase = OSGetTime();
    sRetraceCount = 0;
}

void VIConfigure(const GXRenderModeObj* mode)
{
    ensureInitialised();
    catchUp();
    sMode = *mode;
    // The field rate may have changed: retraces go on from now at the new rate.
    sRetraceBase = OSGetTime() - static_cast<OSTime>(sRetraceCount) * retraceTicks();
}

void VISetBlack(BOOL black)
{
    sPendingBlack = black != FALSE;
}

void VISetNextFrameBuffer(void* frameBuffer)
{
    sPendingFrameBuffer = frameBuffer;
    sPendingNewFrame = true;
}

void* VIGetNextFrameBuffer()
{
    return sPendingFrameBuffer;
}

void* VIGetCurrentFrameBuffer()
{
    return sShownFrameBuffer;
}

void VIFlush()
{
    sFlushedBlack = sPendingBlack;
    if (sPendingNewFrame) {
        sFlushedFrameBuffer = sPendingFrameBuffer;
        sFlushedNewFrame = true;
        sPendingNewFrame = false;
    }
    sFlushPending = true;
}

void VIWaitForRetrace()
{
    sdk::os::deliverPendingPresses();
    catchUp();
    const u32 target = sRetraceCount + 1;
    const OSTime when = sRetraceBase + static_cast<OSTime>(target) * retraceTicks();
    const OSTime now = OSGetTime();
    if (when > now) {
        OSSleepTicks(when - now);
    }
    catchUp();
    // A clock that has not moved far enough (it is rounded) still gets its retrace.
    while (sRetraceCount < target) {
        retrace();
    }
}

u32 VIGetRetraceCount()
{
    catchUp();
    return sRetraceCount;
}

VIRetraceCallback VISetPreRetraceCallback(VIRetraceCallback callback)
{
    const VIRetraceCallback previous = sPreRetrace;
    sPreRetrace = callback;
    return previous;
}

VIRetraceCallback VISetPostRetraceCallback(VIRetraceCallback callback)
{
    const VIRetraceCallback previous = sPostRetrace;
    sPostRetrace = callback;
    return previous;
}

u32 VIGetNextField()
{
    if (sMode.xFBmode != VI_XFBMODE_DF || (sMode.viTVmode & 3) == VI_PROGRESSIVE) {
        return 1;
    }
    return (sRetraceCount + 1) & 1;
}

u32 VIGetTvFormat()
{
    return sTvFormat;
}

u32 VIGetScanMode()
{
    return sScanMode;
}

u32 VIGetDTVStatus()
{
    return sDTVStatus;
}

void VISetGamma(u32 gamma)
{
    sGamma = gamma;
}

namespace sdk::vi {

bool isInitialised()
{
    return sInitialised;
}

bool isBlack()
{
    return sBlack;
}

const GXRenderModeObj& configuredMode()
{
    return sMode;
}

u32 gamma()
{
    return sGamma;
}

void setTvFormat(u32 format)
{
    sTvFormat = format;
}

void setScanMode(u32 scanMode)
{
    sScanMode = scanMode;
}

void setDTVStatus(u32 status)
{
    sDTVStatus = status;
}

bool setFramesFolder(const char* folder)
{
    // Frames already shown go to the folder they were shown for.
    sWriter.stop();
    reportFailedWrite(false);
    if (folder == nullptr || folder[0] == '\0') {
        sFramesFolder[0] = '\0';
        return true;
    }
    if (strlen(folder) >= kPathBytes || !makeFolders(folder)) {
        sFramesFolder[0] = '\0';
        return false;
    }
    snprintf(sFramesFolder, sizeof sFramesFolder, "%s", folder);
    sWriteFailureReported = false;
    return true;
}

const char* framesFolder()
{
    return sFramesFolder;
}

bool clearFramesFolder(std::string& error)
{
    DIR* folder = opendir(sFramesFolder);
    if (folder == nullptr) {
        error = std::string("\"") + sFramesFolder + "\": " + strerror(errno);
        return false;
    }
    bool cleared = true;
    while (const dirent* entry = readdir(folder)) {
        if (!isFrameFileName(entry->d_name) || unlinkat(dirfd(folder), entry->d_name, 0) == 0) {
            continue;
        }
        error = std::string("\"") + sFramesFolder + "/" + entry->d_name + "\": " + strerror(errno);
        cleared = false;
        break;
    }
    closedir(folder);
    return cleared;
}

void setFrameStep(u32 step)
{
    sFrameStep = step == 0 ? 1 : step;
}

void setStopAfter(u32 frames)
{
    sStopAfter = frames;
}

void setShownFrameHook(void (*hook)(u32 framesShown))
{
    sShownFrameHook = hook;
}

void setFrameSink(void (*sink)(const void* frameBuffer, int width, int height, int stride))
{
    sFrameSink = sink;
}

void decodeFrame(const void* frameBuffer, int width, int height, int stride, u8* rgb)
{
    const u8* source = static_cast<const u8*>(frameBuffer);
    for (int y = 0; y < height; ++y) {
        u8* row = rgb + static_cast<size_t>(y) * width * 3;
        if (source == nullptr) {
            memset(row, 0, static_cast<size_t>(width) * 3);
        } else {
            decodeRow(source + static_cast<size_t>(y) * stride * 2, width, row);
        }
    }
}

u32 framesShown()
{
    return sFramesShown;
}

u32 framesWritten()
{
    sWriter.finish();
    reportFailedWrite(false);
    return sWriter.written();
}

bool writeFramePng(const char* path, const void* frameBuffer, int width, int height, int stride)
{
    char reason[kReasonBytes];
    return writeFrameFile(path, frameBuffer, width, height, stride, reason);
}

}  // namespace sdk::vi

namespace {

// libpng's errors end the frame with its message instead of printing it.
struct PngFailure {
    char message[kReasonBytes] = "out of memory";
};

void onPngError(png_structp png, png_const_charp message)
{
    PngFailure* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    snprintf(failure->message, sizeof failure->message, "%s", message);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

bool writeFrameFile(const char* path, const void* frameBuffer, int width, int height, int stride, char* reason)
{
    if (width <= 0 || height <= 0 || stride < width) {
        snprintf(reason, kReasonBytes, "no frame of %dx%d pixels", width, height);
        return false;
    }
    // Written under a temporary name and renamed, so a frame file is never seen half written.
    char temporary[kPathBytes + 64];
    if (snprintf(temporary, sizeof temporary, "%s.part", path) >= static_cast<int>(sizeof temporary)) {
        snprintf(reason, kReasonBytes, "the path is too long");
        return false;
    }
    FILE* file = fopen(temporary, "wb");
    if (file == nullptr) {
        snprintf(reason, kReasonBytes, "%s", strerror(errno));
        return false;
    }
    errno = 0;
    PngFailure failure;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onPngError, onPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    u8* row = static_cast<u8*>(calloc(static_cast<size_t>(width) * 3, 1));
    bool ok = png != nullptr && info != nullptr && row != nullptr;
    if (ok && setjmp(png_jmpbuf(png)) != 0) {
        ok = false;
    } else if (ok) {
        png_init_io(png, file);
        // Frames are written while the program runs: speed matters more than size. One fixed filter
        // spares trying all five on every row, and run-length matching is the quickest of zlib's ways.
        png_set_compression_level(png, 1);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
        png_set_compression_strategy(png, Z_RLE);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        const u8* source = static_cast<const u8*>(frameBuffer);
        for (int y = 0; y < height; ++y) {
            if (source != nullptr) {
                decodeRow(source + static_cast<size_t>(y) * stride * 2, width, row);
            }
            png_write_row(png, row);
        }
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr);
    free(row);
    ok = fclose(file) == 0 && ok;
    if (!ok) {
        // A failed write leaves the system's reason (a full disk); else libpng names what failed.
        snprintf(reason, kReasonBytes, "%s", errno != 0 ? strerror(errno) : failure.message);
    } else if (rename(temporary, path) != 0) {
        snprintf(reason, kReasonBytes, "%s", strerror(errno));
        ok = false;
    }
    if (!ok) {
        unlink(temporary);
    }
    return ok;
}


}  // namespace


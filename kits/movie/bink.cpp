/*
 * Plays movies whose frames are stored as raw RGB, so decoding a frame is one blocking disc read
 * and the colour conversion waits until the copy. Opening checks the header against the file
 * length, then puts the public movie and its private playback state in one allocated block. For
 * each frame the caller waits for the due time, decodes, copies the picture out as 4:2:2 YUV and
 * steps on. Memory functions must be set before opening, and a movie opened without its own buffer
 * needs one registered before decoding. One record, shared by all movies, notes what the program
 * asked for.
 */
#include "kits/movie/bink.h"

#include "kits/movie/bink_host.h"
#include "kits/movie/movie_format.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/os.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

struct SBinkPlayback {
    DVDFileInfo file;
    u32 frameBytes;
    u8* ownFrame;       // the kit's own decode buffer, when the program registers none
    u8* frame;          // where frames are decoded
    u32 decodedFrame;   // the frame number in it, 0 for none
    bool needsBuffers;  // opened to decode into the program's buffers
    bool started;
    // The moment frame 1 is due. Resuming moves it forward by the length of the pause, which
    // shifts every later due time too.
    OSTime start;
    OSTime pausedAt;
};

namespace {

BINKMEMALLOC sAllocate = nullptr;
BINKMEMFREE sRelease = nullptr;
char sError[256] = "";
kits::movie::Record sRecord;
kits::movie::FrameHook sFrameHook = nullptr;
// Shared by all reads, so one read must finish before another starts; readBlocks keeps to this by
// blocking.
s32 sReadResult = 0;
alignas(32) u8 sHeader[kits::movie::kHeaderBytes];

void setError(const char* format, ...) __attribute__((format(printf, 1, 2)));

void setError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(sError, sizeof sError, format, args);
    va_end(args);
}

// Assembles the value byte by byte, so the result does not depend on the processor's byte order:
// 40 01 00 00 (hex) gives 0x140, or 320.
u32 readLE32(const u8* p)
{
    return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
           (static_cast<u32>(p[3]) << 24);
}

void readDone(s32 result, DVDFileInfo* /*file*/)
{
    sReadResult = result;
}

// Reads whole 32-byte blocks and waits for them. False when the drive reports trouble or the read
// comes back short; the movie then has a read error.
bool readBlocks(SBinkPlayback& playback, void* destination, u32 bytes, u32 offset)
{
    // Cleared first so that the result of an earlier read cannot pass for this one.
    sReadResult = -1;
    if (!DVDReadAsyncPrio(&playback.file, destination, static_cast<s32>(bytes), static_cast<s32>(offset), readDone,
                          2)) {
        return false;
    }
    for (;;) {
        const s32 status = DVDGetCommandBlockStatus(&playback.file.cb);
        if (status == DVD_STATE_END) {
            return sReadResult == static_cast<s32>(bytes);
        }
        // States other than busy or waiting, such as an open cover or a missing disc, end the wait
        // as a failure instead of blocking until the disc is back.
        if (status != DVD_STATE_BUSY && status != DVD_STATE_WAITING) {
            return false;
        }
    }
}

void* allocate(u32 bytes)
{
    return sAllocate != nullptr ? sAllocate(bytes) : nullptr;
}

void release(void* block)
{
    if (block != nullptr && sRelease != nullptr) {
        sRelease(block);
    }
}

// The header's values, checked against each other and the file's length.
bool checkHeader(const u8* header, u32 fileLength, BINK& bink)
{
    if (memcmp(header, kits::movie::kMagic, sizeof kits::movie::kMagic) != 0) {
        setError("not a movie file");
        return false;
    }
    const u32 version = readLE32(header + 4);
    if (version != kits::movie::kVersion) {
        setError("movie version %u is not %u", version, kits::movie::kVersion);
        return false;
    }
    // The fields are filled before they are checked, so on failure they hold unusable values;
    // BinkOpen passes a temporary and drops it.
    bink.Width = readLE32(header + 8);
    bink.Height = readLE32(header + 12);
    bink.Frames = readLE32(header + 16);
    bink.FrameRate = readLE32(header + 20);
    bink.FrameRateDiv = readLE32(header + 24);
    // Limiting the sides first keeps frameBytes within 32 bits: 1024 x 1024 x 3 is 3145728.
    if (bink.Width == 0 || bink.Height == 0 || bink.Width > kits::movie::kMaxSide ||
        bink.Height > kits::movie::kMaxSide) {
        setError("movie frame size %ux%u is out of range", bink.Width, bink.Height);
        return false;
    }
    if (bink.Frames == 0 || bink.Frames > kits::movie::kMaxFrames) {
        setError("movie frame count %u is out of range", bink.Frames);
        return false;
    }
    if (bink.FrameRate == 0 || bink.FrameRateDiv == 0) {
        setError("movie frame rate %u/%u is not usable", bink.FrameRate, bink.FrameRateDiv);
        return false;
    }
    // Worked out in 64 bits because the largest frame times the largest count exceeds 32 bits. Ten
    // frames of 320x240 need 32 + 10 * 230400 = 2304032 bytes. An exact match with the 32-bit
    // length also means the frame offsets in BinkDoFrame cannot wrap.
    const u64 expected = kits::movie::kHeaderBytes +
                         static_cast<u64>(bink.Frames) * kits::movie::frameBytes(bink.Width, bink.Height);
    if (expected != fileLength) {
        setError("movie file is %u bytes where its header asks for %llu", fileLength,
                 static_cast<unsigned long long>(expected));
        return false;
    }
    return true;
}

OSTime frameTicks(const BINK& bink)
{
    // Multiplying before dividing keeps rates such as 30000/1001 accurate to within a tick per
    // frame. checkHeader has already refused a zero FrameRate.
    return static_cast<OSTime>(OS_TIMER_CLOCK) * bink.FrameRateDiv / bink.FrameRate;
}

// When the frame (from 1) is due.
OSTime dueTime(const BINK& bink, u32 frame)
{
    return bink.playback->start + static_cast<OSTime>(frame - 1) * frameTicks(bink);
}

void startClock(BINK& bink)
{
    // The clock starts at the first BinkWait or BinkDoFrame, not at opening, so setup time in
    // between does not make the movie late.
    if (!bink.playback->started) {
        bink.playback->started = true;
        bink.playback->start = OSGetTime();
    }
}

u8 clampByte(int value)
{
    return static_cast<u8>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

void closeFile(SBinkPlayback& playback)
{
    DVDClose(&playback.file);
}

}  // namespace

void BinkSetMemory(BINKMEMALLOC allocateFn, BINKMEMFREE releaseFn)
{
    // Blocks go back through whichever release function is set when the movie closes, so the pair
    // must not change to another allocator while a movie is open.
    sAllocate = allocateFn;
    sRelease = releaseFn;
    sRecord.memorySet = allocateFn != nullptr && releaseFn != nullptr;
}

void* BinkOpenAX(u32 /*parameter*/)
{
    // The movies' sound goes out through the console's sound system, which needs nothing set up here.
    return &sRecord;
}

s32 BinkSetSoundSystem(BINKSNDSYSOPEN open, u32 parameter)
{
    // The opener is called here at once; its result is tested for null and not kept.
    sRecord.soundSystemSet = open != nullptr && open(parameter) != nullptr;
    return sRecord.soundSystemSet ? 1 : 0;
}

HBINK BinkOpen(const char* name, u32 flags)
{
    sError[0] = '\0';
    // Counted before any check, so failed opens are included.
    ++sRecord.opens;
    sRecord.openFlags = flags;
    snprintf(sRecord.path, sizeof sRecord.path, "%s", name != nullptr ? name : "");
    if (sAllocate == nullptr) {
        setError("no memory functions were given");
        return nullptr;
    }
    // The file is opened and checked through this temporary before any memory is taken, so early
    // failures have just the file to close. Zeroing it also gives the later copy null buffers and
    // a stopped clock.
    SBinkPlayback probe;
    memset(&probe, 0, sizeof probe);
    if (name == nullptr || !DVDOpen(name, &probe.file)) {
        setError("cannot open %s", name != nullptr ? name : "(null)");
        return nullptr;
    }
    BINK header;
    memset(&header, 0, sizeof header);
    if (probe.file.length < kits::movie::kHeaderBytes || !readBlocks(probe, sHeader, sizeof sHeader, 0)) {
        setError("cannot read the header of %s", name);
        closeFile(probe);
        return nullptr;
    }
    if (!checkHeader(sHeader, probe.file.length, header)) {
        closeFile(probe);
        return nullptr;
    }
    // One block holds the BINK with its playback state behind it, so a single release frees both.
    void* block = allocate(sizeof(BINK) + sizeof(SBinkPlayback));
    if (block == nullptr) {
        setError("out of memory");
        closeFile(probe);
        return nullptr;
    }
    BINK* bink = new (block) BINK(header);
    bink->FrameNum = 1;
    // From here the copy in the block owns the open file; the temporary is not closed.
    bink->playback = new (static_cast<u8*>(block) + sizeof(BINK)) SBinkPlayback(probe);
    SBinkPlayback& playback = *bink->playback;
    playback.frameBytes = kits::movie::frameBytes(bink->Width, bink->Height);
    // With this flag the frame pointer stays null, and BinkDoFrame refuses to decode until a
    // buffer is registered.
    playback.needsBuffers = (flags & BINKNOFRAMEBUFFERS) != 0;
    if (!playback.needsBuffers) {
        playback.ownFrame = static_cast<u8*>(allocate(playback.frameBytes));
        if (playback.ownFrame == nullptr) {
            setError("out of memory");
            closeFile(playback);
            release(block);
            return nullptr;
        }
        playback.frame = playback.ownFrame;
    }
    sRecord.soundOn = true;
    sRecord.volume = 32768;
    return bink;
}

// The file and the kit's own buffer go first because their handles live in the block released
// last. A buffer registered by the program is left to the program.
void BinkClose(HBINK bink)
{
    if (bink == nullptr) {
        return;
    }
    ++sRecord.closes;
    closeFile(*bink->playback);
    release(bink->playback->ownFrame);
    release(bink);
}

const char* BinkGetError()
{
    return sError;
}

void BinkGetFrameBuffersInfo(HBINK bink, BINKFRAMEBUFFERS* buffers)
{
    if (bink != nullptr && buffers != nullptr) {
        buffers->bytes = bink->playback->frameBytes;
        buffers->frame = nullptr;
    }
}

void BinkRegisterFrameBuffers(HBINK bink, const BINKFRAMEBUFFERS* buffers)
{
    // A buffer that is too small is ignored without an error, and the earlier one stays in use.
    if (bink != nullptr && buffers != nullptr && buffers->bytes >= bink->playback->frameBytes) {
        bink->playback->frame = static_cast<u8*>(buffers->frame);
        // The new buffer holds no picture yet, so copies fail until the next BinkDoFrame succeeds.
        bink->playback->decodedFrame = 0;
    }
}

s32 BinkWait(HBINK bink)
{
    // A paused movie reports that its frame is not due, which holds a polling caller on the
    // current frame.
    if (bink == nullptr || bink->Paused != 0) {
        return 1;
    }
    startClock(*bink);
    return OSGetTime() < dueTime(*bink, bink->FrameNum) ? 1 : 0;
}

s32 BinkDoFrame(HBINK bink)
{
    // ReadError is not cleared again, so after one failed read the movie decodes nothing more.
    if (bink == nullptr || bink->ReadError != 0) {
        return 0;
    }
    SBinkPlayback& playback = *bink->playback;
    if (playback.frame == nullptr) {
        setError("no frame buffers were registered");
        return 0;
    }
    startClock(*bink);
    if (sFrameHook != nullptr) {
        sFrameHook(bink->FrameNum);
    }
    // Frame 3 of a 320x240 movie starts at 32 + 2 * 230400 = 460832. Header and frames are
    // multiples of 32 bytes, so each offset is too.
    const u32 offset = kits::movie::kHeaderBytes + (bink->FrameNum - 1) * playback.frameBytes;
    if (!readBlocks(playback, playback.frame, playback.frameBytes, offset)) {
        bink->ReadError = 1;
        setError("cannot read frame %u", bink->FrameNum);
        return 0;
    }
    playback.decodedFrame = bink->FrameNum;
    ++sRecord.framesDecoded;
    return 1;
}

s32 BinkShouldSkip(HBINK bink)
{
    // The last frame is not skipped, so a late movie still ends on its final picture.
    if (bink == nullptr || bink->Paused != 0 || bink->FrameNum >= bink->Frames || !bink->playback->started) {
        return 0;
    }
    // Late means the following frame is already due. At 25 frames a second, frame 10 is due at
    // 0.36 s and is skipped from 0.40 s. Each call that answers 1 adds to the count, so ask once
    // per frame.
    if (OSGetTime() < dueTime(*bink, bink->FrameNum + 1)) {
        return 0;
    }
    ++sRecord.framesSkipped;
    return 1;
}

void BinkNextFrame(HBINK bink)
{
    // Stopping at the last frame keeps BinkDoFrame's reads inside the file; further calls change
    // nothing.
    if (bink != nullptr && bink->FrameNum < bink->Frames) {
        ++bink->FrameNum;
    }
}

s32 BinkPause(HBINK bink, s32 pause)
{
    if (bink == nullptr) {
        return 0;
    }
    SBinkPlayback& playback = *bink->playback;
    // Repeated pauses are ignored, so pausedAt keeps the first moment.
    if (pause != 0 && bink->Paused == 0) {
        playback.pausedAt = OSGetTime();
        bink->Paused = 1;
        ++sRecord.pauses;
    } else if (pause == 0 && bink->Paused != 0) {
        // With start 100, a pause at 150 and a resume at 180, start becomes 130 and no frame
        // counts as late. A shift made before the clock has started is overwritten by startClock.
        playback.start += OSGetTime() - playback.pausedAt;
        bink->Paused = 0;
        ++sRecord.resumes;
    }
    return bink->Paused;
}

void BinkSetVolume(HBINK bink, u32 /*track*/, s32 volume)
{
    if (bink != nullptr) {
        sRecord.volume = volume;
    }
}

s32 BinkSetSoundOnOff(HBINK bink, s32 on)
{
    if (bink == nullptr) {
        return 0;
    }
    sRecord.soundOn = on != 0;
    return on;
}

s32 BinkCopyToBufferRect(HBINK bink, void* destination, u32 destPitch, u32 destHeight, u32 destX, u32 destY,
                         u32 sourceX, u32 sourceY, u32 sourceWidth, u32 sourceHeight, u32 flags)
{
    if (bink == nullptr || destination == nullptr || bink->playback->decodedFrame == 0) {
        return -1;
    }
    // The sums are 64-bit so that huge positions cannot wrap round and pass the checks below.
    const u64 sourceRight = static_cast<u64>(sourceX) + sourceWidth;
    const u64 sourceBottom = static_cast<u64>(sourceY) + sourceHeight;
    // Pixels go in pairs that share their chroma: the last pair of an odd width is written whole.
    const u64 destRight = static_cast<u64>(destX) + sourceWidth + (sourceWidth & 1);
    const u64 destBottom = static_cast<u64>(destY) + sourceHeight;
    // Rectangles that do not fit are refused whole, not clipped. A destination pixel takes two
    // bytes, so a width of 5 is rounded to 6 and needs 12 bytes of pitch. destX must be even
    // because a pair starts on a four-byte group.
    if (sourceRight > bink->Width || sourceBottom > bink->Height || destRight * 2 > destPitch ||
        destBottom > destHeight || (destX & 1) != 0) {
        return -1;
    }
    const u8* frame = bink->playback->frame;
    u8* out = static_cast<u8*>(destination);
    for (u32 y = 0; y < sourceHeight; ++y) {
        const u8* row = frame + (static_cast<size_t>(sourceY + y) * bink->Width + sourceX) * 3;
        u8* line = out + static_cast<size_t>(destY + y) * destPitch + destX * 2;
        for (u32 x = 0; x < sourceWidth; x += 2) {
            const u8* p0 = row + x * 3;
            // The last pixel of an odd width is paired with itself, so its chroma is its own
            // colour.
            const u8* p1 = x + 1 < sourceWidth ? p0 + 3 : p0;
            const int r = (p0[0] + p1[0]) / 2;
            const int g = (p0[1] + p1[1]) / 2;
            const int b = (p0[2] + p1[2]) / 2;
            // Each pair is stored as luma, blue chroma, luma, red chroma. Pure red (255, 0, 0)
            // gives luma 82 and chroma 90 and 240; white gives luma 235.
            line[x * 2] = clampByte(((66 * p0[0] + 129 * p0[1] + 25 * p0[2] + 128) >> 8) + 16);
            line[x * 2 + 1] = clampByte(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
            // For an odd width the last pair's second luma byte keeps what the destination held.
            if (x + 1 < sourceWidth) {
                line[x * 2 + 2] = clampByte(((66 * p1[0] + 129 * p1[1] + 25 * p1[2] + 128) >> 8) + 16);
            }
            line[x * 2 + 3] = clampByte(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
        }
    }
    // The flags are recorded but do not affect the layout written.
    sRecord.copyFlags = flags;
    ++sRecord.framesCopied;
    return 0;
}

namespace kits::movie {

const Record& record()
{
    return sRecord;
}

void setFrameHook(FrameHook hook)
{
    sFrameHook = hook;
}

void reset()
{
    // Open movies, the memory functions and the error text are untouched, so memorySet reads false
    // although the functions still work.
    sRecord = Record();
    sFrameHook = nullptr;
}

}  // namespace kits::movie

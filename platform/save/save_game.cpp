/*
 * Keeps a saved game as one fixed-size image in memory and moves it to and from the console's
 * flash memory. To save, lockForWriting clears the image, writes the header and hands out a
 * stream; closing that stream seals the image with a fence and a checksum, and store then sends it
 * to the device. To load, load reads the file into the same image, and LoadBinary must accept it
 * before lockForReading hands out a stream. Both directions share one container's image and header
 * fields, so lockForWriting discards whatever was loaded. The free functions select the device and
 * time the storage message.
 */
#include "platform/save/save_game.h"

#include "foundation/core/fatal.h"
#include "foundation/files/file_info.h"
#include "foundation/streams/big_endian.h"
#include "game/game_base.h"
#include "platform/save/save_banner.h"
#include "platform/save/save_helpers.h"
#include "platform/time/frame_time.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Written at offset 0 and compared first by LoadBinary; changing a byte makes existing saves
// unreadable.
const u8 CSaveGameFileData::kFileGUID[16] = {0xE2, 0x95, 0x1B, 0x64, 0xF8, 0xA6, 0x46, 0x6C,
                                             0x90, 0xF6, 0x8C, 0x93, 0x45, 0x97, 0xD3, 0x3A};
// Written twice: at offset 192, between header and user data, and again after the user data.
// LoadBinary compares the first copy; the second is covered by the checksum alone.
const u8 CSaveGameFileData::kUserDataFence[16] = {0x78, 0x08, 0x7F, 0x33, 0xB7, 0x3F, 0x4E, 0x0F,
                                                  0xBF, 0xFD, 0x81, 0xA7, 0xD9, 0xB2, 0xEE, 0x8A};

CSaveGameFileData gSaveGames[kSaveGameCount];
// While this is set, store, load and erase return true without touching the device or the image,
// so callers carry on as after a success.
bool bDisableAllMemunitAccess = false;
bool bEnforceMemunitWaitPeriods = false;
// Seconds the storage message still has to stay up: set by beginMemoryUnitAccess, run down by
// endMemoryUnitAccess.
float memoryUnitMessageTimer = 0.0f;
// -1 means no device is selected yet; auditStorageDeviceSelection fills it in and refuses any
// negative id.
int gStorageDeviceId = -1;

namespace {

constexpr float kMemoryUnitMinimumSeconds = 0.5f;
// Each round of the wait counts at least this much, so it ends even when a frame measures nothing.
constexpr float kShortestWaitRound = 0.001f;

// Why the last image was refused, for the user: the console shows only its dialog.
char sDamage[128] = "";

// The attribute makes the compiler check the arguments against the format; GCC accepts it on a
// declaration but not on a definition, hence the separate line.
bool refuseImage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Returns false in every case, so that LoadBinary can record the reason and fail in one statement.
// Text beyond 127 characters is cut.
bool refuseImage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(sDamage, sizeof sDamage, format, args);
    va_end(args);
    return false;
}

// Says which save file cannot be used and why; a file that ended early is the reason before anything
// its missing bytes (read as zeros) fail.
void reportDamagedSave(const char* name)
{
    const int whole = kFileHeaderSize + CSaveGameFileData::kImageSize;
    char why[sizeof sDamage + 64];
    if (nandReadFileLength == 0) {
        snprintf(why, sizeof why, "the file is empty");
    } else if (nandReadFileLength < whole) {
        snprintf(why, sizeof why, "the file is %d bytes where a save is %d", nandReadFileLength, whole);
    } else {
        // The text comes from LoadBinary's last refusal, so this function has to run after
        // lockForReading has failed.
        snprintf(why, sizeof why, "%s", sDamage);
    }
    NANDReportDamagedFile(name, why);
}

bool writeBigEndian(COutStream& out, u32 value)
{
    u8 bytes[4];
    writeBigEndian32(bytes, value);
    return out.write(bytes, 4) == 4;
}

bool readBigEndian(CInStream& in, u32& value)
{
    u8 bytes[4];
    if (in.read(bytes, 4) != 4) {
        return false;
    }
    value = readBigEndian32(bytes);
    return true;
}

// Copies the bytes because reading a float through a u32 pointer would break the aliasing rules.
// 1.0f gives 0x3F800000, which writeBigEndian stores as 3F 80 00 00.
u32 floatBits(float value)
{
    u32 bits = 0;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float bitsFloat(u32 bits)
{
    float value = 0.0f;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

// Clears the whole field first, so the tail and the terminator are zero: a 32-byte field keeps at
// most 31 characters. A null text gives an empty field. The text must not point into the field
// itself, which is wiped before the copy.
void copyText(char* field, int fieldSize, const char* text)
{
    memset(field, 0, static_cast<size_t>(fieldSize));
    if (text != nullptr) {
        strncpy(field, text, static_cast<size_t>(fieldSize - 1));
    }
}

// The file name of a slot: "save0000.sav" for slot 0.
void saveFileName(u8 slot, char* name, size_t size)
{
    snprintf(name, size, "save%04u.sav", static_cast<unsigned>(slot));
}

}  // namespace

CSaveGameOutStream::CSaveGameOutStream() : owner(nullptr), buffer(nullptr), size(0) {}

CSaveGameOutStream::CSaveGameOutStream(CSaveGameFileData* owner_, void* buffer_, int size_, int position)
    : owner(nullptr), buffer(nullptr), size(0)
{
    open(owner_, buffer_, size_);
    seek(position, 0);
}

// The seal has to happen here: once the base destructor runs, the object no longer counts as a
// CSaveGameOutStream and this class's close is out of reach.
CSaveGameOutStream::~CSaveGameOutStream()
{
    close();
}

// An unbound stream is never ok, which is how a caller notices that a lock failed.
int CSaveGameOutStream::ok()
{
    if (owner == nullptr || buffer == nullptr || size < 1) {
        return 0;
    }
    return COutStreamMemory::ok();
}

// Sealing comes first because releaseWriteLock still asks this stream for its position and writes
// through it. Clearing the owner afterwards makes a second close, such as the destructor's after
// an explicit one, skip the seal.
int CSaveGameOutStream::close()
{
    if (owner != nullptr) {
        CSaveGameFileData* sealing = owner;
        sealing->releaseWriteLock(*this);
        owner = nullptr;
        buffer = nullptr;
        size = 0;
    }
    return COutStreamMemory::close();
}

// Without an owner, close would have no container to seal, so the plain form is refused.
void CSaveGameOutStream::open(void* /*buffer*/, int /*capacity*/)
{
    GTFO("opening a save-game write-stream on unassociated memory is not supported, don't do it.");
}

void CSaveGameOutStream::open(CSaveGameFileData* owner_, void* buffer_, int size_)
{
    COutStreamMemory::open(buffer_, size_);
    owner = owner_;
    buffer = buffer_;
    size = size_;
}

CSaveGameInStream::CSaveGameInStream() : owner(nullptr), buffer(nullptr), size(0) {}

CSaveGameInStream::CSaveGameInStream(CSaveGameFileData* owner_, const void* buffer_, int size_, int position)
    : owner(nullptr), buffer(nullptr), size(0)
{
    open(owner_, buffer_, size_);
    seek(position, 0);
}

CSaveGameInStream::~CSaveGameInStream()
{
    close();
}

int CSaveGameInStream::ok()
{
    if (owner == nullptr || buffer == nullptr || size < 1) {
        return 0;
    }
    return CInStreamMemory::ok();
}

// Reading changes nothing in the image, so closing just unbinds the stream and leaves the
// container alone.
int CSaveGameInStream::close()
{
    owner = nullptr;
    buffer = nullptr;
    size = 0;
    CInStreamMemory::close();
    return 1;
}

void CSaveGameInStream::open(const void* /*data*/, int /*size*/)
{
    GTFO("opening a save-game read-stream on unassociated memory is not supported, don't do it.");
}

void CSaveGameInStream::attach(void* /*data*/, int /*size*/)
{
    GTFO("attaching a save-game read-stream is not supported, don't do it.");
}

void CSaveGameInStream::open(CSaveGameFileData* owner_, const void* buffer_, int size_)
{
    CInStreamMemory::open(buffer_, size_);
    owner = owner_;
    buffer = buffer_;
    size = size_;
}

// A crcPosition of -1 means no header has been laid out; releaseWriteLock then stores no checksum
// in the image.
CSaveGameFileData::CSaveGameFileData()
    : flags(0), slotNumber(kNoSlot), crcPosition(-1), headerValue(0.0f), crc(0), longText(), shortText(), image()
{
}

// The checksum cannot cover itself, so its four bytes count as zero during the run and are put
// back afterwards. Writing and reading therefore get the same result whether the field is still
// empty or already filled. The image changes for a moment, so nothing else may read it meanwhile.
u32 CSaveGameFileData::computeCrc()
{
    u8 stored[4];
    memcpy(stored, image + kCrcOffset, sizeof(stored));
    memset(image + kCrcOffset, 0, sizeof(stored));
    SConsoleSaveFileCrc check;
    check.begin();
    check.update(image, kImageSize);
    check.end();
    memcpy(image + kCrcOffset, stored, sizeof(stored));
    return check.crc;
}

// Starts a new save and returns a stream placed at offset 208, just after the header. Up to 16,160
// bytes of user data fit, which leaves 16 for the closing fence. If the image cannot be opened,
// the returned stream is unbound and its close seals nothing.
CSaveGameOutStream CSaveGameFileData::lockForWriting(float value, const char* longText_, const char* shortText_)
{
    crc = 0;
    // Leaves the bytes beyond the user data as zeros instead of remnants of an earlier save; the
    // checksum covers them too.
    memset(image, 0, sizeof(image));
    headerValue = value;
    crcPosition = -1;
    copyText(longText, kLongTextSize, longText_);
    copyText(shortText, kShortTextSize, shortText_);
    flags |= kFlagBusy;

    COutStreamMemory header(image, kImageSize);
    if (!header.ok()) {
        flags &= static_cast<u8>(~kFlagBusy);
        return CSaveGameOutStream();
    }
    header.write(kFileGUID, sizeof(kFileGUID));
    writeBigEndian(header, kFileVersion);
    writeBigEndian(header, kFileHeaderSize);
    writeBigEndian(header, floatBits(headerValue));
    header.write(longText, kLongTextSize);
    header.write(shortText, kShortTextSize);
    // 16 + 4 + 4 + 4 + 128 + 32 = 188, which must agree with kCrcOffset, the position computeCrc
    // uses.
    crcPosition = header.tell();
    // Still zero at this point; releaseWriteLock puts in the real value once the user data is
    // complete.
    writeBigEndian(header, crc);
    header.write(kUserDataFence, sizeof(kUserDataFence));
    // The fields must add up to 208. Adding or resizing one means changing kFileHeaderSize,
    // kCrcOffset if it lies before the checksum, and LoadBinary's reading order.
    if (header.tell() != static_cast<int>(kFileHeaderSize)) {
        GTFO("Save game header formatting corrupt!");
    }
    // Must be cleared before the stream goes out, since releaseWriteLock does nothing while the
    // busy flag is set.
    flags &= static_cast<u8>(~kFlagBusy);
    return CSaveGameOutStream(this, image, kImageSize, static_cast<int>(kFileHeaderSize));
}

// Pads with zeros to a multiple of four, adds the fence, then computes the checksum over the
// finished image. Ten bytes of user data end at 218; two zeros bring that to 220, where the fence
// begins. The fence goes wherever the stream stands, so a caller that has moved back must return
// to the end of its data before closing.
void CSaveGameFileData::releaseWriteLock(CSaveGameOutStream& stream)
{
    if ((flags & kFlagBusy) != 0) {
        return;
    }
    const u8 zero = 0;
    while (stream.tell() % 4 != 0) {
        if (stream.write(&zero, 1) != 1) {
            break;
        }
    }
    stream.write(kUserDataFence, sizeof(kUserDataFence));
    crc = computeCrc();
    if (crcPosition >= 0 && crcPosition <= kImageSize - 4) {
        writeBigEndian32(image + crcPosition, crc);
    }
}

// Checks the header through a first stream, notes where it ended, and returns a second stream from
// that point, so the caller starts directly at the user data. On failure the stream is unbound and
// error holds kSaveStatusInvalidImage.
CSaveGameInStream CSaveGameFileData::lockForReading(int& error)
{
    error = 0;
    flags |= kFlagBusy;
    CSaveGameInStream check(this, image, kImageSize, 0);
    if (!check.ok()) {
        flags &= static_cast<u8>(~kFlagBusy);
        error = kSaveStatusInvalidImage;
        return CSaveGameInStream();
    }
    if (!LoadBinary(check)) {
        check.close();
        flags &= static_cast<u8>(~kFlagBusy);
        error = kSaveStatusInvalidImage;
        return CSaveGameInStream();
    }
    const int position = check.tell();
    check.close();
    flags &= static_cast<u8>(~kFlagBusy);
    return CSaveGameInStream(this, image, kImageSize, position);
}

// Reads the fields in the order lockForWriting writes them. The container's value, texts and
// checksum are overwritten along the way, before the checksum has been compared, so after a
// refusal they must not be used.
bool CSaveGameFileData::LoadBinary(CInStream& in)
{
    u8 guid[16];
    u32 version = 0;
    u32 headerSize = 0;
    if (in.read(guid, sizeof(guid)) != static_cast<int>(sizeof(guid)) || !readBigEndian(in, version) ||
        !readBigEndian(in, headerSize)) {
        return refuseImage("its header is cut short");
    }
    if (memcmp(guid, kFileGUID, sizeof(guid)) != 0) {
        return refuseImage("it is not a save of this game (its header lacks the game's mark)");
    }
    if (version != kFileVersion || headerSize != kFileHeaderSize) {
        return refuseImage("its header is version %u of %u bytes, not version %u of %u", version, headerSize,
                           kFileVersion, kFileHeaderSize);
    }
    u32 valueBits = 0;
    u8 fence[16];
    if (!readBigEndian(in, valueBits) || in.read(longText, kLongTextSize) != kLongTextSize ||
        in.read(shortText, kShortTextSize) != kShortTextSize) {
        return refuseImage("its header is cut short");
    }
    headerValue = bitsFloat(valueBits);
    // The texts are used as strings later; an image that lost their terminators must not run past them.
    longText[kLongTextSize - 1] = '\0';
    shortText[kShortTextSize - 1] = '\0';
    crcPosition = in.tell();
    if (!readBigEndian(in, crc) || in.read(fence, sizeof(fence)) != static_cast<int>(sizeof(fence))) {
        return refuseImage("its header is cut short");
    }
    if (in.tell() != static_cast<int>(kFileHeaderSize) || memcmp(fence, kUserDataFence, sizeof(fence)) != 0) {
        return refuseImage("the fence between its header and its game data is broken");
    }
    // Runs over the container's own image, not over what came from the stream, so the stream must
    // be reading that same image. Ending the texts above touched just the copies and does not
    // affect the result.
    if (computeCrc() != crc) {
        flags &= static_cast<u8>(~kFlagValid);
        return refuseImage("its checksum does not match its contents");
    }
    flags |= kFlagValid;
    return true;
}

// The write stream must be closed beforehand, or the image goes out without its closing fence and
// checksum. A slot of -1 keeps the current slot number. The result can be true while status holds
// a storage error, so callers need to look at both.
bool CSaveGameFileData::store(int slot, int createBanner, int& status)
{
    status = 0;
    if (bDisableAllMemunitAccess) {
        return true;
    }
    if (slot != -1) {
        slotNumber = static_cast<u8>(slot);
    }
    if (slotNumber == kNoSlot || !auditStorageDeviceSelection()) {
        return false;
    }
    char name[kMaxNandFileName];
    saveFileName(slotNumber, name, sizeof(name));
    if (createBanner != 0) {
        status = createInitialBannerAndSaveGame(kImageSize, name);
    }
    if (status == 0) {
        status = saveStorageDeviceFileBegin(0, name, image, 0, kImageSize);
        if (status == 0) {
            // Zero means the transfer is still running; the loop blocks until a result or an error
            // arrives.
            while ((status = storageDeviceFileProcess(nullptr)) == 0) {
            }
        }
    }
    return true;
}

// A missing file gives false with status 0, which sets it apart from a device error or a damaged
// image, where status is negative. A slot of -1 keeps the current slot number.
bool CSaveGameFileData::load(int slot, int& status)
{
    status = 0;
    if (bDisableAllMemunitAccess) {
        return true;
    }
    if (slot != -1) {
        slotNumber = static_cast<u8>(slot);
    }
    if (slotNumber == kNoSlot || !auditStorageDeviceSelection()) {
        return false;
    }
    const CAllowDiskAccess allow;
    char name[kMaxNandFileName];
    saveFileName(slotNumber, name, sizeof(name));
    if (!doesStorageDeviceFileExist(name)) {
        return false;
    }
    status = loadStorageDeviceFileBegin(0, name, image, 0, kImageSize);
    if (status == 0) {
        while ((status = storageDeviceFileProcess(nullptr)) == 0) {
        }
    }
    if (status < 0) {
        return false;
    }
    // Replaces the transfer's status with 0 or kSaveStatusInvalidImage.
    CSaveGameInStream in = lockForReading(status);
    if (status == kSaveStatusInvalidImage) {
        reportDamagedSave(name);
    }
    if (status >= 0) {
        status = 0;
    }
    // Asked before close, which unbinds the stream and would make ok return 0.
    const bool usable = in.ok() != 0;
    in.close();
    return usable;
}

// Works on a container whose image is flagged valid, and clears that flag, so a second call
// returns false. The slot number is kept because the file name is built from it below. A file that
// is already gone still counts as success.
bool CSaveGameFileData::erase()
{
    if (bDisableAllMemunitAccess) {
        return true;
    }
    if (slotNumber == kNoSlot || !auditStorageDeviceSelection() || !isValid()) {
        return false;
    }
    flags = 0;
    crcPosition = -1;
    headerValue = 0.0f;
    crc = 0;
    memset(longText, 0, sizeof(longText));
    memset(shortText, 0, sizeof(shortText));
    const CAllowDiskAccess allow;
    char name[kMaxNandFileName];
    saveFileName(slotNumber, name, sizeof(name));
    if (doesStorageDeviceFileExist(name)) {
        deleteStorageDeviceFileBegin(0, name);
    }
    return true;
}

CSaveGameFileData* GetSaveGame(int id)
{
    if (id < 0 || id >= kSaveGameCount) {
        GTFO("Invalid save-game ID (%d), must be 0..%d", id, kSaveGameCount - 1);
    }
    return &gSaveGames[id];
}

// The banner goes even when no valid save is loaded. Looking at entry 0 alone is enough while
// kSaveGameCount is 1.
void DeleteAllSaveGames()
{
    if (!auditStorageDeviceSelection()) {
        return;
    }
    beginMemoryUnitAccess(kStorageMessageDeleting);
    deleteBannerFile();
    CSaveGameFileData& save = gSaveGames[0];
    if (save.isValid() && save.slotNumber != CSaveGameFileData::kNoSlot) {
        save.erase();
    }
    endMemoryUnitAccess();
}

// Polls for devices just as long as none is selected, and picks one by itself when exactly one is
// found. With none or several the choice stays open and the result is false.
bool auditStorageDeviceSelection()
{
    if (gStorageDeviceId == -1) {
        pollStorageDevices(false);
        if (gStorageDeviceCount == 1) {
            gStorageDeviceId = gStorageDeviceList[0].id;
        }
    }
    return gStorageDeviceId >= 0;
}

void beginMemoryUnitAccess(EStorageDeviceMessage message)
{
    getStorageDeviceMessageString(message, gStorageDeviceId);
    if (CGameBase* game = runningGame()) {
        game->initFrameTime();
    }
    // Set afresh for each access, not added to what an earlier one left over.
    memoryUnitMessageTimer = kMemoryUnitMinimumSeconds;
}

// Holds the message until its half second is used up, but returns at once when waiting is not
// enforced or no game is running. Frames of 1/30 second take about 15 rounds; frames that measure
// nothing take about 500.
void endMemoryUnitAccess()
{
    CGameBase* game = runningGame();
    if (!bEnforceMemunitWaitPeriods || game == nullptr) {
        return;
    }
    while (memoryUnitMessageTimer > 0.0f) {
        game->computeFrameTime(gLockTo30Hz ? 30.0f : 1024.0f);
        // Real time, not game time: a game slowed to a standstill must not hold the save forever.
        const float elapsed = game->videoFrameTime > kShortestWaitRound ? game->videoFrameTime : kShortestWaitRound;
        memoryUnitMessageTimer -= elapsed;
        if (memoryUnitMessageTimer < 0.0f) {
            memoryUnitMessageTimer = 0.0f;
        }
    }
}

// Despite the name, passing true switches access off. The old setting is returned so that a caller
// can restore it.
bool SetMemunitAccessEnabler(bool disable)
{
    const bool previous = bDisableAllMemunitAccess;
    bDisableAllMemunitAccess = disable;
    return previous;
}

bool SetMemunitWaitEnforcement(bool enforce)
{
    const bool previous = bEnforceMemunitWaitPeriods;
    bEnforceMemunitWaitPeriods = enforce;
    return previous;
}

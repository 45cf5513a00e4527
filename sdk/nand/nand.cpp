/*
 * Keeps the console's flash memory as a folder tree on the host. A name is resolved to an absolute
 * console path and put behind sRoot, so setRoot must succeed before files can be reached. NANDOpen
 * loads a whole file into a slot of sFiles, reads, writes and seeks work on that copy, and
 * NANDClose commits it to the host if it was written to. The calls from NANDGetHomeDir to
 * NANDCheck first ask plannedResult, which counts the call and may answer with a fault planned
 * through the inject functions.
 */
#include "sdk/nand/nand.h"

#include "sdk/host_memory.h"
#include "sdk/nand/nand_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

using sdk::HostString;
using sdk::HostVector;
using sdk::nand::ECall;

// The quotas count what lies under this folder; files elsewhere in the tree are free of them.
constexpr const char* kHomeDir = "/title/00010000/53425245/data";
constexpr const char* kTmpDir = "/tmp";
// Shared by commit, measure and removeUnfinishedCommits: an unfinished file with this prefix
// counts against no quota and is removed by lockRoot.
constexpr const char* kTempPrefix = ".nand-commit-";
// A handle is an index into sFiles, so it runs from 0 to 14.
constexpr int kMaxOpenFiles = 15;

// kFaultResult replaces a whole call. The short read and the corruption change a read that
// otherwise goes ahead, and kFaultCheckAnswer sets what NANDCheck reports while the call itself
// succeeds.
enum EFaultKind { kFaultResult, kFaultShortRead, kFaultCorrupt, kFaultCheckAnswer };

// A planned fault, used once. skip is the number of matching calls to let pass first; value is a
// result, an XOR mask or a check answer, by kind; offset is the byte count of a short read or the
// index of the byte to corrupt.
struct Fault {
    ECall call;
    EFaultKind kind;
    int skip;
    s32 value;
    u32 offset;
};

// An open file's bytes stand for the flash memory itself, which is no part of the console's heaps. The
// paths worked out on the way live in the host's memory too: their lengths follow the folder the run was
// given, and in the heaps they would lay the game's blocks out otherwise from one run to the next.
typedef sdk::HostVector<u8> FileBytes;

// position stays at or below data.size(): NANDSeek refuses anything beyond and NANDWrite grows the
// data first. readInto subtracts the two and relies on it. Two opens of one file hold separate
// copies, and a dirty one is written back whole when closed.
struct OpenFile {
    bool used;
    HostString path;
    FileBytes data;
    u32 position;
    u8 access;
    bool dirty;
};

HostString sRoot;
HostString sCurrentDir = "/";
u32 sQuotaBlocks = sdk::nand::kDefaultQuotaBlocks;
u32 sQuotaFiles = sdk::nand::kDefaultQuotaFiles;
HostVector<Fault> sFaults;
// Calls answered by a planned fault are counted as well.
int sCallCounts[sdk::nand::kCallCount];
OpenFile sFiles[kMaxOpenFiles];

// A closed file holds no memory: what the program reads or writes next starts from the heaps as they
// were before it opened the file.
void letGo(OpenFile& file)
{
    file.used = false;
    // Swapping with an empty temporary gives the memory back, where clear() would keep the
    // capacity.
    FileBytes().swap(file.data);
    HostString().swap(file.path);
}

// Counts the call and takes the fault planned for it, if one is due.
bool takeFault(ECall call, EFaultKind kind, Fault& taken)
{
    bool found = false;
    for (size_t i = 0; i < sFaults.size();) {
        Fault& fault = sFaults[i];
        if (fault.call != call || fault.kind != kind) {
            ++i;
            continue;
        }
        // Every matching fault counts down on every call, even when another one is taken. Planned
        // with skips 0 and 1, the first fault strikes call 1, which lowers the second to 0, and
        // the second strikes call 2.
        if (fault.skip > 0) {
            --fault.skip;
            ++i;
            continue;
        }
        // One call takes one fault; a second one that is due waits for the next call.
        if (found) {
            ++i;
            continue;
        }
        taken = fault;
        found = true;
        // The next entry slides into index i, so i does not advance here.
        sFaults.erase(sFaults.begin() + static_cast<long>(i));
    }
    return found;
}

// Counts a call; a planned result replaces it.
bool plannedResult(ECall call, s32& result)
{
    ++sCallCounts[call];
    Fault fault;
    if (!takeFault(call, kFaultResult, fault)) {
        return false;
    }
    result = fault.value;
    return true;
}

// An empty part comes from a doubled or trailing slash. A ".." part would let a name climb out of
// the folder in sRoot.
bool validComponent(const HostString& part)
{
    return !part.empty() && part != "." && part != ".." && part.find('\\') == HostString::npos;
}

// An absolute flash-memory path for a name, or false when the name is not one.
bool resolve(const char* name, HostString& path)
{
    // A length equal to NAND_MAX_PATH is refused too, since a caller's buffer of that size must
    // also hold the terminator.
    if (name == nullptr || name[0] == '\0' || strlen(name) >= NAND_MAX_PATH) {
        return false;
    }
    // In "/tmp" the name "a" becomes "/tmp/a"; in "/" it becomes "/a", without a second slash.
    HostString full = name[0] == '/' ? HostString(name) : sCurrentDir + (sCurrentDir == "/" ? "" : "/") + name;
    if (full.size() >= NAND_MAX_PATH) {
        return false;
    }
    if (full == "/") {
        path = full;
        return true;
    }
    size_t start = 1;
    // The bound includes the end of the string so that a trailing slash is caught: "/a/" leaves
    // start at 3, the size, and the empty last part is refused.
    while (start <= full.size()) {
        const size_t slash = full.find('/', start);
        const HostString part = full.substr(start, slash == HostString::npos ? HostString::npos : slash - start);
        if (!validComponent(part)) {
            return false;
        }
        if (slash == HostString::npos) {
            break;
        }
        start = slash + 1;
    }
    path = full;
    return true;
}

// The path must be a resolved one: it brings the leading slash that separates it from sRoot.
HostString onHost(const HostString& path)
{
    return sRoot + path;
}

// The console's library only answers with a result; on the host the user needs the file and the reason
// too, or a save that was never written goes unnoticed. A load and the save after it meet the same
// failure several times over: it is said once, until that file is written after all.
constexpr size_t kReportBytes = 8192;
char sLastReport[kReportBytes];
char sLastReportedFile[kReportBytes];

void reportOnce(const char* report, const HostString& hostFile)
{
    // The whole text is compared, so another file or another reason for the same file is still
    // reported.
    if (strcmp(report, sLastReport) != 0) {
        fputs(report, stderr);
        snprintf(sLastReport, sizeof sLastReport, "%s", report);
        // Kept so that commit can tell when this very file has been written after all.
        snprintf(sLastReportedFile, sizeof sLastReportedFile, "%s", hostFile.c_str());
    }
}

void reportHostReason(const char* doing, const HostString& hostFile, const char* reason)
{
    char report[kReportBytes];
    snprintf(report, sizeof report, "Sizzlebrook: flash memory: cannot %s \"%s\": %s\n", doing, hostFile.c_str(),
             reason);
    reportOnce(report, hostFile);
}

void reportHostFailure(const char* doing, const HostString& hostFile, int error)
{
    reportHostReason(doing, hostFile, strerror(error));
}

// A full host disk is the library's full flash memory, and so is a file-size limit the write ran into;
// any other host failure has no result of its own.
s32 resultOfHostError(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG ? NAND_RESULT_MAXBLOCKS : NAND_RESULT_FATAL_ERROR;
}

bool isUnderHome(const HostString& path)
{
    const HostString home = kHomeDir;
    // The character after the prefix is checked as well, or a sibling such as "data2" would pass
    // for a part of "data".
    return path.compare(0, home.size(), home) == 0 && (path.size() == home.size() || path[home.size()] == '/');
}

// stat follows links, so a link to a plain file counts as that file. size is left untouched on
// failure, and callers that start it at 0 rely on this.
bool hostFileSize(const HostString& hostFile, u32& size)
{
    struct stat info;
    if (stat(hostFile.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    size = static_cast<u32>(info.st_size);
    return true;
}

bool hostIsDir(const HostString& hostFile)
{
    struct stat info;
    return stat(hostFile.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Something the flash memory holds no file as where the program expects one: a folder, a FIFO, a
// device, a link to one. Reading it would read no save (or never end), and writing over it would drop
// whatever the user put there.
bool hostIsNoPlainFile(const HostString& hostFile)
{
    struct stat info;
    return stat(hostFile.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

// Rounds up: no bytes take no block, one byte takes one, and one byte more than a full block takes
// two.
u32 blocksFor(u32 bytes)
{
    return (bytes + NAND_BLOCK_SIZE - 1) / NAND_BLOCK_SIZE;
}

// Adds to the caller's counts as it walks down the tree, so they must be set before the first
// call. A folder that cannot be opened adds nothing, and an empty file adds a file but no block.
void measure(const HostString& hostDir, u32& blocks, u32& files)
{
    DIR* dir = opendir(hostDir.c_str());
    if (dir == nullptr) {
        return;
    }
    while (dirent* entry = readdir(dir)) {
        const HostString name = entry->d_name;
        if (name == "." || name == ".." || name.compare(0, strlen(kTempPrefix), kTempPrefix) == 0) {
            continue;
        }
        const HostString child = hostDir + "/" + name;
        u32 size = 0;
        if (hostFileSize(child, size)) {
            blocks += blocksFor(size);
            ++files;
        } else if (hostIsDir(child)) {
            measure(child, blocks, files);
        }
    }
    closedir(dir);
}

void homeUsage(u32& blocks, u32& files)
{
    blocks = 0;
    files = 0;
    measure(onHost(kHomeDir), blocks, files);
}

// Makes each level in turn: for "/a/b" first "/a", then "/a/b". Levels that are already there are
// accepted.
bool makeDirs(const HostString& hostDir)
{
    HostString made;
    size_t start = 0;
    while (start < hostDir.size()) {
        size_t slash = hostDir.find('/', start + 1);
        if (slash == HostString::npos) {
            slash = hostDir.size();
        }
        made = hostDir.substr(0, slash);
        if (!made.empty() && mkdir(made.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
        start = slash;
    }
    // EEXIST is also what a plain file of that name gives, so the end result is checked.
    return hostIsDir(hostDir);
}

// Needs an absolute path: "/a/b" gives "/a", and "/a" gives "/".
HostString parentOf(const HostString& path)
{
    const size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

HostString baseOf(const HostString& path)
{
    return path.substr(path.rfind('/') + 1);
}

// Writes a whole file beside its place and renames it there, so the flash memory holds either the old
// file or the new one, never half of one. NAND_RESULT_OK, or the result of the host's failure, which is
// said on standard error.
s32 commit(const HostString& hostFile, const FileBytes& data)
{
    const size_t slash = hostFile.rfind('/');
    // The temporary file lies in the target's own folder, because a rename replaces a file in one
    // step only within one file system.
    HostString temp = hostFile.substr(0, slash + 1) + kTempPrefix + "XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable, terminated buffer.
    HostVector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        const int error = errno;
        reportHostFailure("write", hostFile, error);
        return resultOfHostError(error);
    }
    int error = 0;
    size_t done = 0;
    // write may take fewer bytes than asked for, so the loop goes on from where it stopped.
    while (error == 0 && done < data.size()) {
        const ssize_t wrote = write(fd, data.data() + done, data.size() - done);
        if (wrote < 0) {
            error = errno;
        } else if (wrote == 0) {
            // A write that takes nothing is treated as a full disk; without this the loop could go
            // on forever.
            error = ENOSPC;
        } else {
            done += static_cast<size_t>(wrote);
        }
    }
    // mkstemp creates the file for its owner alone, hence the change of mode. fsync comes before
    // the rename so that the file's place is not given to bytes that have yet to reach the disk.
    if (error == 0 && (fchmod(fd, 0644) != 0 || fsync(fd) != 0)) {
        error = errno;
    }
    // The descriptor is closed in either case, but the first error is the one reported.
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && rename(name.data(), hostFile.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        // The cause is already held in error, so a failing unlink cannot replace it.
        unlink(name.data());
        reportHostFailure("write", hostFile, error);
        return resultOfHostError(error);
    }
    // Forgetting the last report lets a later failure of this file be told again.
    if (hostFile == sLastReportedFile) {
        sLastReport[0] = '\0';
    }
    return NAND_RESULT_OK;
}

// On false, data may hold part of the file and must not be used. The reason has then been
// reported.
bool readHostFile(const HostString& hostFile, FileBytes& data)
{
    FILE* file = fopen(hostFile.c_str(), "rb");
    if (file == nullptr) {
        reportHostFailure("read", hostFile, errno);
        return false;
    }
    data.clear();
    u8 buffer[8192];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0) {
        data.insert(data.end(), buffer, buffer + got);
    }
    const bool ok = ferror(file) == 0;
    if (!ok) {
        reportHostFailure("read", hostFile, errno);
    }
    fclose(file);
    return ok;
}

// A folder where the program expects a file: the library refuses it as it refuses a directory. Anything
// else that is no plain file is refused the same way.
s32 refuseNoPlainFile(const char* doing, const HostString& hostFile)
{
    if (hostIsDir(hostFile)) {
        reportHostFailure(doing, hostFile, EISDIR);
    } else {
        reportHostReason(doing, hostFile, "it is not a plain file");
    }
    return NAND_RESULT_ACCESS;
}

// Null for a handle that is out of range or not open, which includes the -1 that NANDClose leaves
// behind.
OpenFile* fileOf(const NANDFileInfo* info)
{
    if (info == nullptr || info->handle < 0 || info->handle >= kMaxOpenFiles || !sFiles[info->handle].used) {
        return nullptr;
    }
    return &sFiles[info->handle];
}

// Short reads and corrupted bytes are planned for reads of either kind.
s32 readInto(OpenFile& file, void* buffer, u32 length)
{
    const ECall call = sdk::nand::kCallRead;
    if ((file.access & NAND_ACCESS_READ) == 0) {
        return NAND_RESULT_ACCESS;
    }
    if (buffer == nullptr) {
        return NAND_RESULT_INVALID;
    }
    // What is left from the position on. With 4 bytes left a request for 10 gives 4, and at the
    // end of the file the result is 0.
    u32 count = static_cast<u32>(file.data.size()) - file.position;
    if (length < count) {
        count = length;
    }
    Fault fault;
    // The fault is used up even when the read was no longer than its limit and so stays as it is.
    if (takeFault(call, kFaultShortRead, fault) && fault.offset < count) {
        count = fault.offset;
    }
    // An empty file has no bytes to copy from at all.
    if (count > 0) {
        memcpy(buffer, file.data.data() + file.position, count);
    }
    if (takeFault(call, kFaultCorrupt, fault) && fault.offset < count) {
        // Flips bits in the caller's buffer alone; the open file's copy stays whole, so reading
        // the place again gives the true bytes.
        static_cast<u8*>(buffer)[fault.offset] ^= static_cast<u8>(fault.value);
    }
    file.position += count;
    return static_cast<s32>(count);
}

void addFault(ECall call, EFaultKind kind, int skip, s32 value, u32 offset)
{
    sFaults.push_back(Fault{call, kind, skip > 0 ? skip : 0, value, offset});
}

// The half-written files of commits an ended process never finished, in every folder of the tree.
void removeUnfinishedCommits(const HostString& hostDir)
{
    DIR* dir = opendir(hostDir.c_str());
    if (dir == nullptr) {
        return;
    }
    while (dirent* entry = readdir(dir)) {
        const HostString name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const HostString child = hostDir + "/" + name;
        if (name.compare(0, strlen(kTempPrefix), kTempPrefix) == 0) {
            unlink(child.c_str());
        } else if (hostIsDir(child)) {
            removeUnfinishedCommits(child);
        }
    }
    closedir(dir);
}

void copyTitle(u16* field, const u16* text)
{
    // Stops one short of the field's size. The terminator is not written here: the field must be
    // zeroed beforehand, as NANDInitBanner does.
    for (int i = 0; i < NAND_BANNER_TITLE_MAX - 1 && text != nullptr && text[i] != 0; ++i) {
        field[i] = text[i];
    }
}

}  // namespace

s32 NANDInit()
{
    // Succeeds once setRoot has given the flash memory a folder.
    return sRoot.empty() ? NAND_RESULT_FATAL_ERROR : NAND_RESULT_OK;
}

s32 NANDGetHomeDir(char path[NAND_MAX_PATH])
{
    s32 result = NAND_RESULT_OK;
    if (plannedResult(sdk::nand::kCallGetHomeDir, result)) {
        return result;
    }
    if (path == nullptr) {
        return NAND_RESULT_INVALID;
    }
    snprintf(path, NAND_MAX_PATH, "%s", kHomeDir);
    return NAND_RESULT_OK;
}

s32 NANDGetCurrentDir(char path[NAND_MAX_PATH])
{
    s32 result = NAND_RESULT_OK;
    if (plannedResult(sdk::nand::kCallGetCurrentDir, result)) {
        return result;
    }
    if (path == nullptr) {
        return NAND_RESULT_INVALID;
    }
    snprintf(path, NAND_MAX_PATH, "%s", sCurrentDir.c_str());
    return NAND_RESULT_OK;
}

s32 NANDChangeDir(const char* name)
{
    s32 result = NAND_RESULT_OK;
    if (plannedResult(sdk::nand::kCallChangeDir, result)) {
        return result;
    }
    HostString path;
    if (sRoot.empty() || !resolve(name, path)) {
        return NAND_RESULT_INVALID;
    }
    // The folder must exist at this moment; on failure the current folder stays as it was.
    if (!hostIsDir(onHost(path))) {
        return NAND_RESULT_NOEXISTS;
    }
    sCurrentDir = path;
    return NAND_RESULT_OK;
}

s32 NANDCreate(const char* name, u8 /*permissions*/, u8 /*attributes*/)
{
    s32 result = NAND_RESULT_OK;
    if (plannedResult(sdk::nand::kCallCreate, result)) {
        return result;
    }
    HostString path;
    if (sRoot.empty() || !resolve(name, path) || path == "/") {
        return NAND_RESULT_INVALID;
    }
    const HostString hostFile = onHost(path);
    struct stat info;
    // Anything at that place counts as existing, a folder as well as a file.
    if (stat(hostFile.c_str(), &info) == 0) {
        return NAND_RESULT_EXISTS;
    }
    if (!hostIsDir(onHost(parentOf(path)))) {
        return NAND_RESULT_NOEXISTS;
    }
    // The file quota alone matters here, since a new file is empty and takes no blocks.
    if (isUnderHome(path)) {
        u32 blocks = 0;
        u32 files = 0;
        homeUsage(blocks, files);
        if (files + 1 > sQuotaFiles) {
            return NAND_RESULT_MAXFILES;
        }
    }
    return commit(hostFile, FileBytes());
}

s32 NANDDelete(const char* name)
{
    s32 result = NAND_RESULT_OK;
    if (plannedResult(sdk::nand::kCallDelete, result)) {
        return result;
    }
    HostString path;
    if (sRoot.empty() || !resolve(name, path) || path == "/") {
        return NAND_RESULT_INVALID;
    }
    const HostString hostFile = onHost(path);
    u32 size = 0;
    if (!hostFileSize(hostFile, size)) {
        // Tells a missing name from one that holds something other than a plain file, which is
        // reported and left in place.
        return hostIsNoPlainFile(hostFile) ? refuseNoPlainFile("delete", hostFile) : NAND_RESULT_NOEXISTS;
    }
    if (unlink(hostFile.c_str()) != 0) {
        const int error = errno;
        reportHostFailure("delete", hostFile, error);
        return resultOfHostError(error);
    }
    return NAND_RESULT_OK;
}

s32 NANDMove(const char* name, const char* destinationDir)
{
    s32 result = NAND_RESULT_OK;
    if (plannedResult(sdk::nand::kCallMove, result)) {
        return result;
    }
    HostString from;
    HostString toDir;
    if (sRoot.empty() || !resolve(name, from) || !resolve(destinationDir, toDir)) {
        return NAND_RESULT_INVALID;
    }
    // For the root the folder part is dropped, so "/tmp/a" moved to "/" becomes "/a" and not
    // "//a".
    const HostString to = (toDir == "/" ? "" : toDir) + "/" + baseOf(from);
    if (to.size() >= NAND_MAX_PATH) {
        return NAND_RESULT_INVALID;
    }
    u32 size = 0;
    if (!hostFileSize(onHost(from), size) || !hostIsDir(onHost(toDir))) {
        return NAND_RESULT_NOEXISTS;
    }
    // Comes after the existence check, so moving a missing file to its own folder still answers
    // NAND_RESULT_NOEXISTS.
    if (to == from) {
        return NAND_RESULT_OK;
    }
    if (hostIsNoPlainFile(onHost(to))) {
        return refuseNoPlainFile("write", onHost(to));
    }
    // A move within the home folder is not checked, as it brings in no new file or blocks.
    if (isUnderHome(to) && !isUnderHome(from)) {
        u32 blocks = 0;
        u32 files = 0;
        homeUsage(blocks, files);
        u32 replaced = 0;
        const bool replacing = hostFileSize(onHost(to), replaced);
        // A file about to be replaced gives its blocks back. With a quota of 10, 9 in use, 2
        // replaced and 3 moved in, the sum is 10 and the move is allowed.
        if (blocks - blocksFor(replaced) + blocksFor(size) > sQuotaBlocks) {
            return NAND_RESULT_MAXBLOCKS;
        }
        if (!replacing && files + 1 > sQuotaFiles) {
            return NAND_RESULT_MAXFILES;
        }
    }
    if (rename(onHost(from).c_str(), onHost(to).c_str()) == 0) {
        return NAND_RESULT_OK;
    }
    const int error = errno;
    if (error != EXDEV) {
        reportHostFailure("write", onHost(to), error);
        return resultOfHostError(error);
    }
    // The console's flash memory is one device; a folder of the host's may lie on another file system (a
    // link or a mount inside the flash-memory folder). The file is then written beside its place and
    // renamed there, and the one it came from removed.
    FileBytes data;
    if (!readHostFile(onHost(from), data)) {
        return NAND_RESULT_FATAL_ERROR;
    }
    const s32 written = commit(onHost(to), data);
    // The source goes only after the copy is in place, so a failed write leaves the file where it
    // was.
    if (written == NAND_RESULT_OK) {
        unlink(onHost(from).c_str());
    }
    return written;
}

s32 NANDOpen(const char* name, NANDFileInfo* info, u8 access)
{
    s32 result = NAND_RESULT_OK;
    if (plannedResult(sdk::nand::kCallOpen, result)) {
        return result;
    }
    HostString path;
    if (sRoot.empty() || info == nullptr || !resolve(name, path) || (access & NAND_ACCESS_RW) == 0) {
        return NAND_RESULT_INVALID;
    }
    const HostString hostFile = onHost(path);
    u32 size = 0;
    // Checked before a slot is looked for, so a missing file answers NAND_RESULT_NOEXISTS even
    // when every slot is taken.
    if (!hostFileSize(hostFile, size)) {
        return hostIsNoPlainFile(hostFile) ? refuseNoPlainFile("open", hostFile) : NAND_RESULT_NOEXISTS;
    }
    for (int handle = 0; handle < kMaxOpenFiles; ++handle) {
        OpenFile& file = sFiles[handle];
        if (file.used) {
            continue;
        }
        // The slot is not marked used until the load has succeeded, so a failed open takes no
        // handle.
        if (!readHostFile(hostFile, file.data)) {
            return NAND_RESULT_FATAL_ERROR;
        }
        file.used = true;
        file.path = path;
        file.position = 0;
        file.access = access;
        file.dirty = false;
        info->handle = handle;
        info->access = access;
        return NAND_RESULT_OK;
    }
    return NAND_RESULT_MAXFD;
}

s32 NANDClose(NANDFileInfo* info)
{
    s32 result = NAND_RESULT_OK;
    // A close that fails still lets the file go, but what was written through it is lost.
    const bool failed = plannedResult(sdk::nand::kCallClose, result);
    OpenFile* file = fileOf(info);
    if (file == nullptr) {
        return failed ? result : NAND_RESULT_INVALID;
    }
    if (!failed && file->dirty) {
        // This is where written data reaches the host, so a full disk shows up in the result of
        // the close. The slot and the handle are given up even then.
        result = commit(onHost(file->path), file->data);
    }
    letGo(*file);
    info->handle = -1;
    return result;
}

s32 NANDRead(NANDFileInfo* info, void* buffer, u32 length)
{
    s32 result = NAND_RESULT_OK;
    if (plannedResult(sdk::nand::kCallRead, result)) {
        return result;
    }
    OpenFile* file = fileOf(info);
    return file == nullptr ? NAND_RESULT_INVALID : readInto(*file, buffer, length);
}

// Reads at once and runs the callback before returning. The byte count or a read error goes to the
// callback, while the call itself answers NAND_RESULT_OK. With a planned result or a bad handle
// the callback is not run.
s32 NANDReadAsync(NANDFileInfo* info, void* buffer, u32 length, NANDCallback callback, NANDCommandBlock* block)
{
    s32 result = NAND_RESULT_OK;
    if (plannedResult(sdk::nand::kCallReadAsync, result)) {
        return result;
    }
    OpenFile* file = fileOf(info);
    if (file == nullptr) {
        return NAND_RESULT_INVALID;
    }
    const s32 read = readInto(*file, buffer, length);
    if (callback != nullptr) {
        callback(read, block);
    }
    return NAND_RESULT_OK;
}

s32 NANDWrite(NANDFileInfo* info, const void* buffer, u32 length)
{
    s32 result = NAND_RESULT_OK;
    if (plannedResult(sdk::nand::kCallWrite, result)) {
        return result;
    }
    OpenFile* file = fileOf(info);
    if (file == nullptr || (buffer == nullptr && length > 0)) {
        return NAND_RESULT_INVALID;
    }
    if ((file->access & NAND_ACCESS_WRITE) == 0) {
        return NAND_RESULT_ACCESS;
    }
    const u32 end = file->position + length;
    // Catches a sum that wraps around 32 bits: position 16 with length 0xFFFFFFF8 gives 8, which
    // is below 16.
    if (end < file->position) {
        return NAND_RESULT_INVALID;
    }
    const u32 oldSize = static_cast<u32>(file->data.size());
    // The host still holds the file as last committed, so those blocks are exchanged for the ones
    // the new size needs. With a quota of 10, 8 in use, 2 of them this file's, growing it to 5
    // blocks makes 11 and is refused.
    if (end > oldSize && isUnderHome(file->path)) {
        u32 blocks = 0;
        u32 files = 0;
        homeUsage(blocks, files);
        u32 committed = 0;
        hostFileSize(onHost(file->path), committed);
        if (blocks - blocksFor(committed) + blocksFor(end) > sQuotaBlocks) {
            return NAND_RESULT_MAXBLOCKS;
        }
    }
    // The data grows but does not shrink, so writing in the middle keeps what follows.
    if (end > oldSize) {
        file->data.resize(end);
    }
    // A write of no bytes may come with a null buffer, which memcpy must not be given.
    if (length > 0) {
        memcpy(file->data.data() + file->position, buffer, length);
    }
    file->position = end;
    file->dirty = true;
    return static_cast<s32>(length);
}

s32 NANDSeek(NANDFileInfo* info, s32 offset, s32 whence)
{
    s32 result = NAND_RESULT_OK;
    if (plannedResult(sdk::nand::kCallSeek, result)) {
        return result;
    }
    OpenFile* file = fileOf(info);
    if (file == nullptr) {
        return NAND_RESULT_INVALID;
    }
    // Worked out in 64 bits, so a negative offset gives a negative position instead of wrapping to
    // a large one.
    s64 base = 0;
    if (whence == NAND_SEEK_CUR) {
        base = file->position;
    } else if (whence == NAND_SEEK_END) {
        base = static_cast<s64>(file->data.size());
    } else if (whence != NAND_SEEK_SET) {
        return NAND_RESULT_INVALID;
    }
    const s64 position = base + offset;
    // The end itself is allowed, for appending. Going beyond it is refused, which keeps position
    // within the data.
    if (position < 0 || position > static_cast<s64>(file->data.size())) {
        return NAND_RESULT_INVALID;
    }
    file->position = static_cast<u32>(position);
    return static_cast<s32>(position);
}

// Gives the length of the open copy, with writes that have not been committed yet.
s32 NANDGetLength(NANDFileInfo* info, u32* length)
{
    s32 result = NAND_RESULT_OK;
    if (plannedResult(sdk::nand::kCallGetLength, result)) {
        return result;
    }
    OpenFile* file = fileOf(info);
    if (file == nullptr || length == nullptr) {
        return NAND_RESULT_INVALID;
    }
    *length = static_cast<u32>(file->data.size());
    return NAND_RESULT_OK;
}

// A lack of space is no failure of the call: it answers NAND_RESULT_OK and sets bits in answer,
// both of them if blocks and files run short together.
s32 NANDCheck(u32 blocks, u32 files, u32* answer)
{
    s32 result = NAND_RESULT_OK;
    if (plannedResult(sdk::nand::kCallCheck, result)) {
        return result;
    }
    if (answer == nullptr || sRoot.empty()) {
        return NAND_RESULT_INVALID;
    }
    Fault fault;
    if (takeFault(sdk::nand::kCallCheck, kFaultCheckAnswer, fault)) {
        *answer = static_cast<u32>(fault.value);
        return NAND_RESULT_OK;
    }
    u32 usedBlocks = 0;
    u32 usedFiles = 0;
    homeUsage(usedBlocks, usedFiles);
    *answer = 0;
    // Added in 64 bits because the request may be huge: 3 blocks in use plus 0xFFFFFFFF would wrap
    // to 2 in 32 bits and seem to fit.
    if (static_cast<u64>(usedBlocks) + blocks > sQuotaBlocks) {
        *answer |= NAND_CHECK_HOME_NO_SPACE;
    }
    if (static_cast<u64>(usedFiles) + files > sQuotaFiles) {
        *answer |= NAND_CHECK_HOME_NO_INODES;
    }
    return NAND_RESULT_OK;
}

void NANDReportDamagedFile(const char* path, const char* why)
{
    HostString full;
    if (!resolve(path, full)) {
        return;
    }
    char report[kReportBytes];
    snprintf(report, sizeof report, "Sizzlebrook: flash memory: \"%s\" is damaged: %s\n", onHost(full).c_str(),
             why != nullptr ? why : "");
    // Passing the host path lets a later commit of this file clear the report. A path that cannot
    // be resolved is not reported at all.
    reportOnce(report, onHost(full));
}

void NANDInitBanner(NANDBanner* banner, u32 flag, const u16* title, const u16* comment)
{
    if (banner == nullptr) {
        return;
    }
    // The zeroes also end both texts, since copyTitle writes no terminator.
    memset(banner, 0, sizeof(NANDBanner));
    banner->signature = NAND_BANNER_SIGNATURE;
    banner->flag = flag;
    copyTitle(banner->comment[0], title);
    copyTitle(banner->comment[1], comment);
}

namespace sdk::nand {

bool setRoot(const char* folder)
{
    if (folder == nullptr || folder[0] == '\0') {
        return false;
    }
    HostString root = folder;
    // Trailing slashes go because console paths begin with one; a root of "/" alone is kept.
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    // sRoot changes after all the folders are there, so a failure leaves the former root in use.
    if (!makeDirs(root) || !makeDirs(root + kHomeDir) || !makeDirs(root + kTmpDir)) {
        return false;
    }
    sRoot = root;
    sCurrentDir = "/";
    return true;
}

const char* root()
{
    return sRoot.c_str();
}

// Answers 0 or the host's error number. Needs a root set by setRoot. A second call for the same
// folder meets the lock this process already holds and fails.
int lockRoot()
{
    // The lock lasts as long as this descriptor stays open, so it is kept beyond the call.
    static int sLockedRoot = -1;
    const int fd = open(sRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    // A lock on the folder itself needs nothing written, so a read-only folder is locked too; it lasts
    // until the process ends, however it ends.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        return error;
    }
    // The former folder is let go once the new one is locked, so a failed attempt keeps the old
    // lock.
    if (sLockedRoot >= 0) {
        close(sLockedRoot);
    }
    sLockedRoot = fd;
    // Must wait for the lock: before it, a temporary file could belong to another process in the
    // middle of a commit.
    removeUnfinishedCommits(sRoot);
    // The console empties its "/tmp" when a game starts: what a run left there half-saved goes.
    std::error_code ignored;
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator((sRoot + kTmpDir).c_str(), ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
    }
    return 0;
}

// Empty when no root is set or the name does not resolve. Whether a file is there is not checked.
std::string hostPath(const char* name)
{
    HostString path;
    if (sRoot.empty() || !resolve(name, path)) {
        return std::string();
    }
    const HostString hostFile = onHost(path);
    return std::string(hostFile.begin(), hostFile.end());
}

const char* homeDir()
{
    return kHomeDir;
}

// Takes effect at the next check; files already over the new limits stay.
void setQuota(u32 blocks, u32 files)
{
    sQuotaBlocks = blocks;
    sQuotaFiles = files;
}

// Walks the home folder on the host at each call, so bytes written to a file that is still open
// are not in the count.
u32 usedBlocks()
{
    u32 blocks = 0;
    u32 files = 0;
    homeUsage(blocks, files);
    return blocks;
}

u32 usedFiles()
{
    u32 blocks = 0;
    u32 files = 0;
    homeUsage(blocks, files);
    return files;
}

// With skip at 2 the next two calls pass and the third gets the result.
void injectResult(ECall call, s32 result, int skip)
{
    addFault(call, kFaultResult, skip, result, 0);
}

void injectShortRead(u32 bytes, int skip)
{
    addFault(kCallRead, kFaultShortRead, skip, 0, bytes);
}

// The offset counts from the first byte of the read, not of the file. A read too short to reach it
// stays unchanged but still uses up the fault.
void injectCorruption(u32 offset, u8 xorMask, int skip)
{
    addFault(kCallRead, kFaultCorrupt, skip, xorMask, offset);
}

void injectCheckAnswer(u32 answer, int skip)
{
    addFault(kCallCheck, kFaultCheckAnswer, skip, static_cast<s32>(answer), 0);
}

void clearFaults()
{
    sFaults.clear();
}

int callCount(ECall call)
{
    return call >= 0 && call < kCallCount ? sCallCounts[call] : 0;
}

// Open files are dropped without being committed. The root folder and the files in it stay, so a
// test that needs an empty flash memory must see to that itself.
void reset()
{
    sFaults.clear();
    memset(sCallCounts, 0, sizeof(sCallCounts));
    for (OpenFile& file : sFiles) {
        letGo(file);
    }
    sQuotaBlocks = kDefaultQuotaBlocks;
    sQuotaFiles = kDefaultQuotaFiles;
    sCurrentDir = "/";
}

int openFileCount()
{
    int count = 0;
    for (const OpenFile& file : sFiles) {
        count += file.used ? 1 : 0;
    }
    return count;
}

}  // namespace sdk::nand

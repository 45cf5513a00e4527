#include "sdk/dvd/dvd.h"

#include "sdk/dvd/dvd_host.h"
#include "sdk/host_memory.h"
#include "sdk/os/os.h"
#include "sdk/os/os_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// The console keeps the disc's file table and the drive's queue outside the heaps the program allocates
// from: here they live in the host's own memory, so that a file name first seen or a read queued while
// something loads is not a block of that load's. So do the host paths a look-up works out: their lengths
// follow the folders the run was given, and in the heaps they would lay the game's blocks out otherwise
// from one run to the next.
using sdk::HostAllocator;
using sdk::HostString;
using sdk::HostVector;

struct HostStringHash {
    size_t operator()(const HostString& key) const { return std::hash<std::string_view>()(key); }
};

struct Entry {
    HostString hostPath;
};

struct Request {
    DVDFileInfo* file;
    u8* address;
    s32 length;
    s32 offset;
    DVDCallback callback;
    s32 priority;
    u64 order;
    int pollsLeft;
    bool started;
};

struct DriveFault {
    s32 status;
    int polls;
};

// An open output file and its host path, so that a write that fails can be said with the file it lost.
struct OutputFile {
    FILE* file;
    HostString hostPath;
    bool reported;
};

HostString sDiscRoot;
HostString sOutputRoot;
bool sAutoFatalMessaging = true;

// Entry numbers start at 1 (0 is the disc's root folder on the console). One entry per host file, found
// by its path: names that differ in case alone may be two files, and the game reopens files by entry.
std::vector<Entry, HostAllocator<Entry>> sEntries;
std::unordered_map<HostString, s32, HostStringHash, std::equal_to<HostString>, HostAllocator<std::pair<const HostString, s32>>>
    sEntryByPath;

std::vector<Request, HostAllocator<Request>> sQueue;
u64 sNextOrder = 0;
int sReadLatency = 1;
int sReadsIssued = 0;
std::deque<DriveFault, HostAllocator<DriveFault>> sFaults;
std::deque<s32, HostAllocator<s32>> sForcedResults;
int sCancels = 0;
std::vector<OutputFile, HostAllocator<OutputFile>> sOutputFiles;

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Splits a disc name into its folder steps. Absolute names, drive forms and ".." would leave the
// folder and are refused; "." and empty steps are dropped.
bool splitName(const char* name, HostVector<HostString>& parts)
{
    parts.clear();
    if (name == nullptr || name[0] == '\0' || isSeparator(name[0]) || name[1] == ':') {
        return false;
    }
    HostString part;
    for (const char* c = name;; ++c) {
        if (*c != '\0' && !isSeparator(*c)) {
            part += *c;
            continue;
        }
        if (part == "..") {
            return false;
        }
        if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
        if (*c == '\0') {
            break;
        }
    }
    return !parts.empty();
}

// The name of a folder's member that matches ignoring case; an exact match wins.
bool findMember(const HostString& folder, const HostString& part, HostString& found)
{
    struct stat info;
    if (lstat((folder + "/" + part).c_str(), &info) == 0) {
        found = part;
        return true;
    }
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) {
        return false;
    }
    bool matched = false;
    while (dirent* member = readdir(directory)) {
        if (strcasecmp(member->d_name, part.c_str()) == 0) {
            found = member->d_name;
            matched = true;
            break;
        }
    }
    closedir(directory);
    return matched;
}

// True when the real location of path lies inside the real location of root (links may not lead out).
bool staysInside(const HostString& root, const HostString& path)
{
    char realRoot[PATH_MAX];
    char realPath[PATH_MAX];
    if (realpath(root.c_str(), realRoot) == nullptr || realpath(path.c_str(), realPath) == nullptr) {
        return false;
    }
    const size_t length = strlen(realRoot);
    return strncmp(realRoot, realPath, length) == 0 && (realPath[length] == '/' || realRoot[length - 1] == '/');
}

// Resolves the folder steps inside root, ignoring case. With create, missing folders on the way are
// made (the last step is a file and is only named).
bool resolveIn(const HostString& root, const HostVector<HostString>& parts, bool create, HostString& path)
{
    if (root.empty()) {
        return false;
    }
    path = root;
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        HostString member;
        if (findMember(path, parts[i], member)) {
            path += "/" + member;
        } else if (create) {
            path += "/" + parts[i];
            if (!last && mkdir(path.c_str(), 0755) != 0) {
                return false;
            }
        } else {
            return false;
        }
        if (!last && !staysInside(root, path)) {
            return false;
        }
    }
    return true;
}

bool isRegularFileInside(const HostString& root, const HostString& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && staysInside(root, path);
}

// The host file behind a disc name: the output folder first, then the disc.
bool hostFileFor(const HostVector<HostString>& parts, HostString& path)
{
    if (resolveIn(sOutputRoot, parts, false, path) && isRegularFileInside(sOutputRoot, path)) {
        return true;
    }
    return resolveIn(sDiscRoot, parts, false, path) && isRegularFileInside(sDiscRoot, path);
}

Entry* entryFor(s32 entryNum)
{
    if (entryNum < 1 || entryNum > static_cast<s32>(sEntries.size())) {
        return nullptr;
    }
    return &sEntries[static_cast<size_t>(entryNum - 1)];
}

bool makeFolder(const HostString& folder)
{
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == '/') {
            mkdir(folder.substr(0, i).c_str(), 0755);
        }
    }
    struct stat info;
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && access(folder.c_str(), W_OK) == 0;
}

HostString trimmedFolder(const char* folder)
{
    HostString result = folder != nullptr ? folder : "";
    while (result.size() > 1 && result.back() == '/') {
        result.pop_back();
    }
    return result;
}

Request* findRequest(const DVDFileInfo* file)
{
    for (Request& request : sQueue) {
        if (request.file == file) {
            return &request;
        }
    }
    return nullptr;
}

// The read the drive works on: the one already started, else the most urgent, oldest first.
size_t nextRequest()
{
    size_t best = sQueue.size();
    for (size_t i = 0; i < sQueue.size(); ++i) {
        if (sQueue[i].started) {
            return i;
        }
        if (best == sQueue.size() || sQueue[i].priority < sQueue[best].priority ||
            (sQueue[i].priority == sQueue[best].priority && sQueue[i].order < sQueue[best].order)) {
            best = i;
        }
    }
    return best;
}

// Reads what the disc holds, at most limit bytes; a file counts as padded with zeros to 32 bytes, as
// on the disc image. A file that is gone, no longer a file, or that cannot give the bytes it holds is a
// failed read: zeros in their place would pass for the file.
s32 readHostFile(const Request& request, s32 limit)
{
    const Entry* entry = entryFor(request.file->entryNum);
    if (entry == nullptr) {
        return DVD_RESULT_FATAL_ERROR;
    }
    const int fd = open(entry->hostPath.c_str(), O_RDONLY);
    if (fd < 0) {
        return DVD_RESULT_FATAL_ERROR;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return DVD_RESULT_FATAL_ERROR;
    }
    const s64 padded = (static_cast<s64>(info.st_size) + 31) & ~static_cast<s64>(31);
    const s64 available = padded > request.offset ? padded - request.offset : 0;
    s32 count = static_cast<s32>(available < request.length ? available : request.length);
    if (count > limit) {
        count = limit;
    }
    if (count < 0) {
        count = 0;
    }
    const s64 held = info.st_size > request.offset ? static_cast<s64>(info.st_size) - request.offset : 0;
    const s32 fromFile = static_cast<s32>(held < count ? held : count);
    memset(request.address, 0, static_cast<size_t>(count));
    s32 done = 0;
    while (done < fromFile) {
        const ssize_t got =
            pread(fd, request.address + done, static_cast<size_t>(fromFile - done), request.offset + done);
        if (got <= 0) {
            close(fd);
            return DVD_RESULT_FATAL_ERROR;
        }
        done += static_cast<s32>(got);
    }
    close(fd);
    return count;
}

void complete(size_t index)
{
    const Request request = sQueue[index];
    sQueue.erase(sQueue.begin() + static_cast<std::ptrdiff_t>(index));
    DVDFileInfo* file = request.file;
    if (sCancels > 0) {
        --sCancels;
        file->cb.state = DVD_STATE_CANCELED;
        if (request.callback != nullptr) {
            request.callback(DVD_RESULT_CANCELED, file);
        }
        return;
    }
    s32 result = DVD_RESULT_FATAL_ERROR;
    if (sForcedResults.empty()) {
        result = readHostFile(request, request.length);
    } else {
        const s32 forced = sForcedResults.front();
        sForcedResults.pop_front();
        result = forced < 0 ? forced : readHostFile(request, forced);
    }
    file->cb.state = DVD_STATE_END;
    if (request.callback != nullptr) {
        request.callback(result, file);
    }
}

// One step of the virtual drive, taken at every status query. Returns the error the drive reports
// during this step, or DVD_STATE_END when it is well.
s32 pump()
{
    if (!sFaults.empty()) {
        DriveFault& fault = sFaults.front();
        const s32 status = fault.status;
        if (fault.polls > 0 && --fault.polls == 0) {
            sFaults.pop_front();
        }
        return status;
    }
    const size_t index = nextRequest();
    if (index == sQueue.size()) {
        return DVD_STATE_END;
    }
    Request& request = sQueue[index];
    request.started = true;
    request.file->cb.state = DVD_STATE_BUSY;
    if (--request.pollsLeft <= 0) {
        complete(index);
    }
    return DVD_STATE_END;
}

}  // namespace

void DVDInit() {}

BOOL DVDSetAutoFatalMessaging(BOOL enable)
{
    const BOOL previous = sAutoFatalMessaging;
    sAutoFatalMessaging = enable != FALSE;
    return previous;
}

void* DVDGetFSTLocation()
{
    return reinterpret_cast<void*>(sdk::os::mem1End());
}

s32 DVDConvertPathToEntrynum(const char* name)
{
    HostVector<HostString> parts;
    HostString path;
    if (!splitName(name, parts) || !hostFileFor(parts, path)) {
        return -1;
    }
    const auto known = sEntryByPath.find(path);
    if (known != sEntryByPath.end()) {
        return known->second;
    }
    sEntries.push_back(Entry{path});
    const s32 entryNum = static_cast<s32>(sEntries.size());
    sEntryByPath.emplace(path, entryNum);
    return entryNum;
}

BOOL DVDOpen(const char* path, DVDFileInfo* fileInfo)
{
    return DVDFastOpen(DVDConvertPathToEntrynum(path), fileInfo);
}

BOOL DVDFastOpen(s32 entryNum, DVDFileInfo* fileInfo)
{
    const Entry* entry = entryFor(entryNum);
    struct stat info;
    if (fileInfo == nullptr || entry == nullptr || stat(entry->hostPath.c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode) || info.st_size > INT_MAX) {
        return FALSE;
    }
    fileInfo->cb.state = DVD_STATE_END;
    fileInfo->entryNum = entryNum;
    fileInfo->length = static_cast<u32>(info.st_size);
    fileInfo->callback = nullptr;
    return TRUE;
}

BOOL DVDClose(DVDFileInfo* fileInfo)
{
    if (fileInfo == nullptr) {
        return FALSE;
    }
    for (size_t i = 0; i < sQueue.size();) {
        if (sQueue[i].file == fileInfo) {
            sQueue.erase(sQueue.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    fileInfo->entryNum = -1;
    fileInfo->cb.state = DVD_STATE_END;
    return TRUE;
}

u32 DVDGetLength(const DVDFileInfo* fileInfo)
{
    return fileInfo != nullptr ? fileInfo->length : 0;
}

BOOL DVDReadAsyncPrio(DVDFileInfo* fileInfo, void* address, s32 length, s32 offset, DVDCallback callback,
                      s32 priority)
{
    const uintptr_t where = reinterpret_cast<uintptr_t>(address);
    if (fileInfo == nullptr || entryFor(fileInfo->entryNum) == nullptr || address == nullptr) {
        OSReport("DVD: read of a file that is not open\n");
        return FALSE;
    }
    if ((where & 31) != 0 || length < 0 || (length & 31) != 0 || offset < 0 || (offset & 3) != 0 ||
        priority < 0 || priority > 3) {
        OSReport("DVD: refused read (address %p, %d bytes at %d, priority %d)\n", address, length, offset, priority);
        return FALSE;
    }
    if (findRequest(fileInfo) != nullptr) {
        OSReport("DVD: the file's command block is still busy\n");
        return FALSE;
    }
    sQueue.push_back(Request{fileInfo, static_cast<u8*>(address), length, offset, callback, priority,
                             sNextOrder++, sReadLatency, false});
    fileInfo->cb.state = DVD_STATE_WAITING;
    fileInfo->callback = callback;
    ++sReadsIssued;
    return TRUE;
}

s32 DVDGetCommandBlockStatus(const DVDCommandBlock* block)
{
    const s32 driveError = pump();
    if (block == nullptr) {
        return DVD_STATE_END;
    }
    for (const Request& request : sQueue) {
        if (&request.file->cb == block && driveError != DVD_STATE_END) {
            return driveError;
        }
    }
    return block->state;
}

s32 DVDGetDriveStatus()
{
    const s32 driveError = pump();
    if (driveError != DVD_STATE_END) {
        return driveError;
    }
    return sQueue.empty() ? DVD_STATE_END : DVD_STATE_BUSY;
}

void DVDDumpWaitingQueue()
{
    for (size_t i = 0; i < sQueue.size();) {
        if (sQueue[i].started) {
            ++i;
            continue;
        }
        sQueue[i].file->cb.state = DVD_STATE_CANCELED;
        sQueue.erase(sQueue.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

namespace {

// The console has no one to tell; on the host a log or report that was not written would otherwise go
// unnoticed (an empty file, exit code 0). A file written again and again (a log, the heap report) that
// fails the same way each time is said once, until it is written after all.
constexpr size_t kReportBytes = PATH_MAX + 256;
char sLastReport[kReportBytes];
char sLastReportedPath[kReportBytes];

void reportOutputFailure(const char* hostPath, const char* reason)
{
    char report[kReportBytes];
    snprintf(report, sizeof report, "Sizzlebrook: cannot write \"%s\": %s\n", hostPath, reason);
    if (strcmp(report, sLastReport) != 0) {
        fputs(report, stderr);
        snprintf(sLastReport, sizeof sLastReport, "%s", report);
        snprintf(sLastReportedPath, sizeof sLastReportedPath, "%s", hostPath);
    }
}

OutputFile* outputFileOf(FILE* file)
{
    for (OutputFile& output : sOutputFiles) {
        if (output.file == file) {
            return &output;
        }
    }
    return nullptr;
}

}  // namespace

FILE* DVDOpenOutputFile(const char* name, const char* mode)
{
    HostVector<HostString> parts;
    if (mode == nullptr || sOutputRoot.empty() || !splitName(name, parts)) {
        return nullptr;
    }
    makeFolder(sOutputRoot);
    HostString path;
    if (!resolveIn(sOutputRoot, parts, true, path)) {
        return nullptr;
    }
    // The file may not exist yet; its folder must be inside, and an existing file too.
    const HostString folder = path.substr(0, path.rfind('/'));
    struct stat info;
    const bool exists = lstat(path.c_str(), &info) == 0;
    if ((folder != sOutputRoot && !staysInside(sOutputRoot, folder)) ||
        (exists && !isRegularFileInside(sOutputRoot, path))) {
        // Not written into, but said: a folder, a device or a link out of the folder in the file's place.
        reportOutputFailure(path.c_str(), exists && S_ISDIR(info.st_mode) ? strerror(EISDIR)
                                                                          : "it is not a plain file inside the output folder");
        return nullptr;
    }
    FILE* file = fopen(path.c_str(), mode);
    if (file == nullptr) {
        reportOutputFailure(path.c_str(), strerror(errno));
        return nullptr;
    }
    // Unbuffered: the writer buffers for itself, and a write that fails then fails at once, with its
    // reason, rather than in a close that nobody checks.
    setvbuf(file, nullptr, _IONBF, 0);
    // A file closed without DVDCloseOutputFile may have left its record; the new file takes its place.
    if (OutputFile* stale = outputFileOf(file)) {
        sOutputFiles.erase(sOutputFiles.begin() + (stale - sOutputFiles.data()));
    }
    sOutputFiles.push_back(OutputFile{file, path, false});
    return file;
}

size_t DVDWriteOutputFile(FILE* file, const void* data, size_t bytes)
{
    const size_t written = fwrite(data, 1, bytes, file);
    if (written != bytes) {
        const int error = errno;
        OutputFile* output = outputFileOf(file);
        if (output != nullptr && !output->reported) {
            output->reported = true;
            reportOutputFailure(output->hostPath.c_str(), strerror(error));
        }
    }
    return written;
}

int DVDCloseOutputFile(FILE* file)
{
    const int result = fclose(file);
    const int error = errno;
    for (size_t i = 0; i < sOutputFiles.size(); ++i) {
        if (sOutputFiles[i].file != file) {
            continue;
        }
        if (result != 0 && !sOutputFiles[i].reported) {
            reportOutputFailure(sOutputFiles[i].hostPath.c_str(), strerror(error));
        } else if (result == 0 && !sOutputFiles[i].reported && sOutputFiles[i].hostPath == sLastReportedPath) {
            sLastReport[0] = '\0';
        }
        sOutputFiles.erase(sOutputFiles.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    return result;
}

int DVDRemoveOutputFile(const char* name)
{
    HostVector<HostString> parts;
    HostString path;
    if (sOutputRoot.empty() || !splitName(name, parts) || !resolveIn(sOutputRoot, parts, false, path) ||
        !isRegularFileInside(sOutputRoot, path)) {
        return -1;
    }
    return unlink(path.c_str());
}

namespace sdk::dvd {

void setDiscRoot(const char* folder)
{
    sDiscRoot = trimmedFolder(folder);
}

const char* discRoot()
{
    return sDiscRoot.c_str();
}

bool setOutputRoot(const char* folder)
{
    sOutputRoot = trimmedFolder(folder);
    return sOutputRoot.empty() || makeFolder(sOutputRoot);
}

const char* outputRoot()
{
    return sOutputRoot.c_str();
}

void setReadLatency(int polls)
{
    sReadLatency = polls < 1 ? 1 : polls;
}

void injectDriveError(s32 driveStatus, int polls)
{
    if (polls != 0) {
        sFaults.push_back(DriveFault{driveStatus, polls});
    }
}

void injectReadResult(s32 result)
{
    sForcedResults.push_back(result);
}

void injectCancel()
{
    ++sCancels;
}

void resetDrive()
{
    for (Request& request : sQueue) {
        request.file->cb.state = DVD_STATE_CANCELED;
    }
    // The storage goes too: stale requests past the end would still name the buffers they were for.
    decltype(sQueue)().swap(sQueue);
    sFaults.clear();
    sForcedResults.clear();
    sCancels = 0;
    sReadLatency = 1;
}

int pendingReads()
{
    return static_cast<int>(sQueue.size());
}

int readsIssued()
{
    return sReadsIssued;
}

}  // namespace sdk::dvd

#include "sdk/dvd/dvd.h"

#include "sdk/dvd/dvd_host.h"
#include "sdk/os/os.h"
#include "sdk/os/os_host.h"

#include <sys/stat.h>

#include <string>

namespace {

std::string sDiscRoot;
bool sAutoFatalMessaging = true;

// Keeps a disc name inside the disc folder: either separator, no absolute names, no "..".
bool discPath(const char* name, std::string& path)
{
    if (name == nullptr || name[0] == '\0' || sDiscRoot.empty()) {
        return false;
    }
    std::string relative;
    for (const char* c = name; *c != '\0'; ++c) {
        relative += *c == '\\' ? '/' : *c;
    }
    if (relative[0] == '/') {
        return false;
    }
    size_t start = 0;
    while (start <= relative.size()) {
        const size_t end = relative.find('/', start);
        const std::string part = relative.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..") {
            return false;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    path = sDiscRoot + "/" + relative;
    return true;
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
    std::string path;
    struct stat info;
    if (!discPath(name, path) || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return -1;
    }
    return 0;
}

namespace sdk::dvd {

void setDiscRoot(const char* folder)
{
    sDiscRoot = folder != nullptr ? folder : "";
    while (sDiscRoot.size() > 1 && sDiscRoot.back() == '/') {
        sDiscRoot.pop_back();
    }
}

const char* discRoot()
{
    return sDiscRoot.c_str();
}

}  // namespace sdk::dvd

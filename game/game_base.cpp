#include "game/game_base.h"

#include "foundation/files/file_info.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/streams/stream_heap.h"
#include "foundation/strings/engine_string.h"
#include "platform/disc/async_io.h"
#include "platform/input/controls.h"

CGameBase* gGameBase = nullptr;
std::atomic<bool> g_wwiseDiscErrorFlag{false};
bool gForceSkipFirstMIP = false;

namespace {

// The start-up probe files are asked of the disc alone, whatever hooks are installed.
bool discHoldsFile(const char* name)
{
    SFileInfo info;
    return info.setName(nullptr, name) && getLocalFileInfo(&info);
}

}  // namespace

CGameBase::CGameBase() : scriptExceptionPending(false)
{
    gGameBase = this;
    initFrameTime();
}

CGameBase::~CGameBase()
{
    if (gGameBase == this) {
        gGameBase = nullptr;
    }
}

void CGameBase::initLowLevelSystems()
{
    initScratchMemory();
    String::initFastHeap();
    initStreams();
    initAsyncIO();
    initControls();
}

void CGameBase::killLowLevelSystems()
{
    killAsyncIO();
    killScratchMemory();
    killControls();
    killStreams();
}

void CGameBase::initFileSystem()
{
    resetGetFileInfoHooks();
    gForceSkipFirstMIP = discHoldsFile("skipmip.yes");
    addGetFileInfoHook(getEmbeddedFileInfo);
    if (discHoldsFile(kStagingYes)) {
        gUsePods = false;
        gUseStagingArea = true;
        addGetFileInfoHook(getStagingAreaFileInfo);
    } else {
        // The archive hook and the default archives join here once archives can be mounted.
        gUsePods = true;
        gUseStagingArea = false;
    }
    addGetFileInfoHook(getLocalFileInfo);
}

void CGameBase::reportScriptException(String& text)
{
    if (scriptExceptionPending) {
        return;
    }
    scriptExceptionPending = true;
    scriptExceptionText = text;
}

void CGameBase::clearScriptException()
{
    scriptExceptionPending = false;
    scriptExceptionText.empty();
}

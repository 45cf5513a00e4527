#include "game/game_base.h"

#include "anim/deformable_model_instance.h"
#include "entity/actor.h"
#include "foundation/archives/package.h"
#include "foundation/archives/pod.h"
#include "foundation/core/fatal.h"
#include "foundation/files/file_info.h"
#include "foundation/files/path_utils.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/streams/stream_heap.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"
#include "game/level_indicator.h"
#include "platform/disc/async_io.h"
#include "platform/input/controls.h"
#include "render/key_framed_argb.h"
#include "render/model_instance.h"
#include "render/texture_cache.h"
#include "render/texture_struct.h"
#include "render/mini3d.h"
#include "script/event_calls/event_call.h"
#include "script/subtitles/subtitles.h"

#include <cstdlib>
#include <cstring>

CGameBase* gGameBase = nullptr;
std::atomic<bool> g_wwiseDiscErrorFlag{false};
bool gForceSkipFirstMIP = false;
bool gQuitFlag = false;

namespace {

int actorNameListCmpFunc(const void* a, const void* b)
{
    const CActor* const first = *static_cast<CActor* const*>(a);
    const CActor* const second = *static_cast<CActor* const*>(b);
    return __kvo_stricmp(first->getName(), second->getName());
}

// The start-up probe files are asked of the disc alone, whatever hooks are installed.
bool discHoldsFile(const char* name)
{
    SFileInfo info;
    return info.setName(nullptr, name) && getLocalFileInfo(&info);
}

}  // namespace

CGameBase::CGameBase()
    : scriptExceptionPending(false),
      firstActor(nullptr),
      lastActor(nullptr),
      activeSetDirty(false),
      activeSetCount(0),
      actorNameIndexValid(false),
      actorNameIndexCount(0)
{
    gGameBase = this;
    initFrameTime();
}

CGameBase::~CGameBase()
{
    // Actors link back into the list head kept here.
    while (firstActor != nullptr) {
        firstActor->detachFromList();
    }
    if (gGameBase == this) {
        gGameBase = nullptr;
    }
}

void CGameBase::registerWithFoundation()
{
    CActor::registerTextConverter();
    CEventBase::registerTextConverters();
    CModelInstance::registerTextConverter();
    CDeformableModelInstance::registerTextConverter();
    textureStruct::registerTextConverter();
    CKeyFramedARGB::registerTextConverter();
    registerLoadingScreenCallbacks();
}

void CGameBase::initLowLevelSystems()
{
    registerWithFoundation();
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
        gUsePods = true;
        gUseStagingArea = false;
        addGetFileInfoHook(getFileInfoPod);
    }
    addGetFileInfoHook(getLocalFileInfo);
    if (gUsePods) {
        if (gPod == nullptr) {
            GTFO("CPod::init - No .POD to init!");
        }
        gPod->init();
    }
}

void CGameBase::registerPackageLoadHandlers()
{
    // The model, skeleton, animation, material, character and physics caches add their tags here
    // as they come in.
    addPackageLoadHandler("1tex", packageHandler_1tex);
    addPackageLoadHandler("1tez", packageHandler_1tez);
    addPackageLoadHandler("atoc", packageHandler_atoc);
    addPackageLoadHandler("_sub", CSubtitleCache::packageHandler__sub);
}

void CGameBase::loadLevelPackages(const char* levelFile)
{
    if (gUseStagingArea) {
        return;
    }
    char base[kMaxPathLength];
    if (!splitFilename(levelFile, nullptr, nullptr, base, nullptr)) {
        base[0] = '\0';
    }
    loadPackagesStart();
    char name[kMaxPathLength];
    const bool localized[] = {false, true, true, false};
    const char* const bases[] = {"common", "common", base, base};
    for (int i = 0; i < 4; ++i) {
        const bool named = localized[i] ? getLocalizedPackageName(bases[i], name) : getPackageName(bases[i], name);
        if (named) {
            loadPackage(name);
        }
        if (gtfoCalled != 0 || gQuitFlag) {
            break;
        }
    }
    loadPackagesDone();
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

void CGameBase::addActorToList(CActor* actor)
{
    if (actor == nullptr) {
        return;
    }
    actor->addToEndOfList(&firstActor, &lastActor);
    actorNameIndexValid = false;
}

void CGameBase::updatePointerToLastActorInList(CActor* actor)
{
    if (actor != lastActor) {
        return;
    }
    lastActor = nullptr;
    for (CActor* walk = firstActor; walk != nullptr; walk = walk->nextInList) {
        lastActor = walk;
    }
}

void CGameBase::enableActor(CActor* actor, bool enable)
{
    if (actor == nullptr) {
        return;
    }
    if (actor->createStatus == kCreateStatusEnabled) {
        if (enable) {
            actor->enabledFrame = static_cast<s32>(gFrameNumber);
        } else {
            actor->onEnabled(false);
            activeSetDirty = true;
        }
    } else if (actor->createStatus == kCreateStatusDisabled && enable) {
        actor->enabledFrame = static_cast<s32>(gFrameNumber);
        actor->onEnabled(true);
        activeSetDirty = true;
    }
}

void CGameBase::aboutToRemoveActor(CActor* /*actor*/)
{
    // Actor groups drop the actor here once the game has them.
}

void CGameBase::removeActorFromActiveSet(CActor* actor)
{
    for (int i = 0; i < activeSetCount; ++i) {
        if (activeSet[i] == actor) {
            memmove(&activeSet[i], &activeSet[i + 1], sizeof(CActor*) * static_cast<size_t>(activeSetCount - i - 1));
            --activeSetCount;
            return;
        }
    }
}

CActor* CGameBase::findActorByName(const char* name)
{
    if (name == nullptr) {
        return nullptr;
    }
    if (!actorNameIndexValid) {
        actorNameIndexCount = 0;
        for (CActor* walk = firstActor; walk != nullptr; walk = walk->nextInList) {
            if (actorNameIndexCount >= kMaxActorsInSituation) {
                GTFO("Too many actors in situation (max is %d)", kMaxActorsInSituation);
            }
            actorNameIndex[actorNameIndexCount++] = walk;
        }
        qsort(actorNameIndex, static_cast<size_t>(actorNameIndexCount), sizeof(CActor*), actorNameListCmpFunc);
        actorNameIndexValid = true;
    }
    int low = 0;
    int high = actorNameIndexCount - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int order = __kvo_stricmp(name, actorNameIndex[middle]->getName());
        if (order == 0) {
            return actorNameIndex[middle];
        }
        if (order < 0) {
            high = middle - 1;
        } else {
            low = middle + 1;
        }
    }
    return nullptr;
}

void CGameBase::buildDefaultMenuPage(CDevMenuNode* /*page*/)
{
}

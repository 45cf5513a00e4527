/*
 * Brings the engine's systems up and down around the one game object and handles the edges of a
 * level's run: its packages, the start and stop of the loop, the script tick and the AI state. The
 * low-level and file-system steps are static and need no object, while init and kill work on a
 * built one and bracket everything a level uses. A run passes through gameLoopStart, gameLoopGo
 * and gameLoopStop, and these reset what an earlier run could have left behind. The choice between
 * staging area and pod, made once in initFileSystem, later decides whether packages are loaded and
 * whether unloading empties the caches.
 */
#include "game/game_base.h"
#include "world/portal_set.h"

#include "anim/animation_file_cache.h"
#include "anim/character_info_manager.h"
#include "anim/deformable_model_cache.h"
#include "anim/deformable_model_instance.h"
#include "anim/skeletal_system.h"
#include "anim/skeletal_sim_file_cache.h"
#include "anim/skeleton_cache.h"
#include "effects/particle_fx.h"
#include "entity/actor.h"
#include "entity/actor_group.h"
#include "entity/chunk_manager.h"
#include "entity/physics_file.h"
#include "foundation/archives/package.h"
#include "foundation/archives/pod.h"
#include "foundation/core/console_os.h"
#include "foundation/core/fatal.h"
#include "foundation/core/job_queue.h"
#include "foundation/files/async_io.h"
#include "foundation/files/async_load_manager.h"
#include "foundation/files/file_info.h"
#include "foundation/files/path_utils.h"
#include "foundation/math/fast_sqrt.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/streams/stream_heap.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"
#include "game/engine_hooks.h"
#include "game/level_indicator.h"
#include "game/main_program.h"
#include "physics/physics.h"
#include "physics/sweep_objects.h"
#include "platform/input/controller.h"
#include "platform/input/controls.h"
#include "platform/network/network.h"
#include "platform/sound/dialog_database.h"
#include "platform/time/clock.h"
#include "render/base_view.h"
#include "render/bit_font.h"
#include "render/key_framed_argb.h"
#include "render/light_info.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "world/fire.h"
#include "world/nav_mesh.h"
#include "world/obstacle_avoidance.h"
#include "render/model_cache.h"
#include "render/model_instance.h"
#include "render/special_textures.h"
#include "render/texture_cache.h"
#include "render/texture_struct.h"
#include "script/debug/debug_keys.h"
#include "script/event_calls/event_call.h"
#include "script/subtitles/subtitles.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "script/tweaks/global_var_table.h"

#include <cstdlib>
#include <cstring>

CGameBase* gGameBase = nullptr;
// Written by initFileSystem, so textures loaded before that call would still see false.
bool gForceSkipFirstMIP = false;
// loadLevelPackages looks at this between packages, so a quit takes effect after the package being
// read and not in the middle of it.
bool gQuitFlag = false;

namespace {

// The start-up probe files are asked of the disc alone, whatever hooks are installed.
bool discHoldsFile(const char* name)
{
    SFileInfo info;
    return info.setName(nullptr, name) && getLocalFileInfo(&info);
}

}  // namespace

// Static storage shared by the class, yet the constructor clears it: building a second game object
// would wipe the section names of the first.
char CGameBase::levelSections[kMaxLevelSections][kLevelSectionNameSize];
char gLevelToLoad[256];
int inTheGame = 0;

// The large actor arrays are not filled here; their counts of zero are what mark them as empty, so
// a new array needs its count in this list. Some starting values carry meaning: autorunLine must
// be -1 because isInAutorunMode takes 0 and above as running, and actorNameIndexValid is false so
// that the index is not trusted before it is built.
CGameBase::CGameBase()
    : wantsOutdoorShadowMaps(false),
      levelSectionCount(0),
      controlDebouncePlayer(-1),
      controlDebounceFlags{false, false, false},
      controlDebounceTimer(0.0f),
      controlDebounceCount(5),
      autorunLine(-1),
      autorunStatus(0),
      autorunParam{},
      activeSetCount(0),
      renderSetCount(0),
      characterSetCount(0),
      nearCharacterCount(0),
      waterActorCount(0),
      windActorCount(0),
      processListCount(0),
      queuedVideoCount(0),
      videoPlayerValue(32.0f),
      playTime(0.0f),
      secondGameClock(0.0f),
      renderPassCounter(0),
      gameLoopRunning(false),
      letterboxMode(0),
      subtitleMode(0),
      letterboxAmount(0.0f),
      shadowMapSetting(3),
      allowHeroDamage(true),
      allowEnemyAttack(true),
      allowHeroControls(true),
      movieCaptureEnabled(false),
      displayCelsius(false),
      playTips(true),
      hudOff(false),
      physicsDebug(false),
      debugKeys(0),
      firstActor(nullptr),
      lastActor(nullptr),
      actorsAdded(0),
      firstRecycledActor(nullptr),
      lastRecycledActor(nullptr),
      activeSetDirty(false),
      actorNameIndexValid(false),
      actorNameIndexCount(0),
      scriptExceptionPending(false),
      keepLevelOnLoad(false),
      cinematCount(0),
      cinemats{},
      activeCinematCount(0),
      activeCinemats{}
{
    // The newest object takes the global pointer without looking at the old value. The destructor
    // makes up for this by clearing the pointer only while it still names the object being
    // destroyed.
    gGameBase = this;
    levelName[0] = '\0';
    levelDescription[0] = '\0';
    setFilename[0] = '\0';
    memset(levelSections, 0, sizeof levelSections);
    gLevelToLoad[0] = '\0';
    resetNearCharacters();
    resetCheats();
    initFrameTime();
}

CGameBase::~CGameBase()
{
    // Actors link back into the list heads kept here.
    while (firstActor != nullptr) {
        // The loop has no step of its own: it ends because detaching the first actor moves
        // firstActor on to the next one. A detach that left the head alone would spin here for
        // ever.
        firstActor->detachFromList();
    }
    while (firstRecycledActor != nullptr) {
        firstRecycledActor->detachFromList();
    }
    scriptExceptionText.empty();
    actorGroups.empty();
    if (gGameBase == this) {
        gGameBase = nullptr;
    }
}

// The script machine receives the address and not a copy of the value, so the integer must stay in
// place for as long as scripts can reach it. init passes a field of the game object.
void exportSubtitleMode(int* address)
{
    char exportError[256];
    TalvoVirtualMachine::exportGlobalVariable("int subtitleMode", address, nullptr, exportError);
}

// The virtual machine comes first because the class declaration and the subtitle variable further
// down are handed to it. This base version has no failure path and returns true in every case.
bool CGameBase::init()
{
    TalvoVirtualMachine::init();
    initSkeletalSystem();
    CModelCache::init();
    CFontCache::init();
    CChunkManager::init();
    gGVars->init();
    gPhysics->init();
    resetAI();
    TalvoVirtualMachine::forwardDeclareClass("CActorGroup");
    registerPackageLoadHandlers();
    CSweepObjects::init();
    CJobQueue::init();
    CSubtitleCache::init();
    CTextDepot::init();
    exportSubtitleMode(&subtitleMode);
    // True for kLanguageTest alone; with any other current language the display starts without
    // Celsius.
    displayCelsius = getCurrentLanguage(false) == kLanguageTest;
    return true;
}

// The level, set and programs are unloaded first, while the systems they came from are still
// running. The systems then go down largely in the reverse of init's order, with the virtual
// machine after the caches and physics.
void CGameBase::kill()
{
    unloadEverything();
    CSubtitleCache::kill();
    CCharacterInfoManager::kill();
    CJobQueue::kill();
    gPhysics->kill();
    gGVars->kill();
    CChunkManager::kill();
    CFontCache::kill();
    CModelCache::kill();
    killSkeletalSystem();
    TalvoVirtualMachine::kill();
    if (gLevelIndicator != nullptr) {
        gLevelIndicator->kill();
    }
    CMaterialCache::kill();
    gAsyncLoadManager->kill();
    CTextDepot::kill();
}

void CGameBase::unloadEverything()
{
    unloadLevel();
    // The set outlives unloadLevel so that a level can be played again without reading it; nothing
    // outlives this. Unloading the set empties the navigation mesh too.
    gPortalSet.unload();
    // The removeUnused calls in resetCaches can drop only what nobody holds, so they come after
    // the level and the set have let go. With the staging area in use the caches are left as they
    // are.
    if (!gUseStagingArea) {
        resetCaches();
    }
    TalvoVirtualMachine::unloadAllUserPrograms();
}

// Each later call stands to the left of &&, so it runs even after an earlier one failed, and one
// pass gathers the errors of all. If the set fails and the lights succeed, result goes from false
// to true && false, which stays false. Swapping the operands would skip the remaining work after
// the first failure.
bool CGameBase::cache(CStrList& errors, CStrList& warnings)
{
    CMini3D::cache2DTextures();
    bool result = gPortalSet.cache(errors, warnings);
    result = CBasicLightInfo::cacheDefaultLightTextures(errors, warnings) && result;
    result = CBaseView::cache(errors, warnings) != 0 && result;
    return result;
}

void CGameBase::releaseAssets()
{
    gFire.releaseAssets();
}

// resetCaches frees the special textures, so they have to be created again after it before
// anything draws with them.
void CGameBase::createSpecialTextures()
{
    CMini3D::createSpecialTextures();
}

void CGameBase::resetCaches()
{
    resetPhysicsManager();
    CMini3D::resetTextureCache();
    gFx.resetEffectCache();
    CModelCache::removeUnused(true);
    CFontCache::removeUnused(true);
    CDeformableModelCache::removeUnused(false);
    CSkeletonCache::removeUnused(false);
    CSkeletalAnimationFileCache::removeUnused(false);
    CSkeletalSimFileCache::reset();
    CMaterialCache::removeUnused();
    gFire.reset();
    CCharacterInfoManager::reset();
    CMini3D::freeSpecialTextures();
    CSubtitleCache::removeUnused(true);
}

void CGameBase::resetCheats()
{
    // Clears the whole array, 21 flags of 4 bytes or 84 bytes in all, so god mode in slot 0 goes
    // off together with the rest.
    memset(cheatFlags, 0, sizeof cheatFlags);
}

void CGameBase::simStepPostPhysics()
{
    // Runs after physics so that a change made to the actors during the step reaches the active,
    // render and character sets before the frame goes on.
    buildActiveSetActorList();
}

bool CGameBase::gameLoopStart(bool /*restart*/, String& /*error*/)
{
    // The queue is kept: the front end queues its logo movies before its level starts.
    buildActiveSetActorList();
    // A failure or a collision note left from the previous run would otherwise be acted on in the
    // new one: the pending flag also blocks newer failure texts until it is cleared.
    clearScriptException();
    resetCollisionNotifyQueue();
    gameLoopRunning = true;
    gNetwork->gameReady();
    return true;
}

// Puts the debounce flags, timer and count back to the constructor's values, so input held while
// the loop was not running starts from a fresh state. controlDebouncePlayer keeps its value. Both
// parameters are ignored here.
void CGameBase::gameLoopGo(bool /*restart*/, bool /*fromMenu*/)
{
    resetIdleControlTimers();
    setMenuControlMode(0);
    controlDebounceFlags[0] = false;
    controlDebounceFlags[1] = false;
    controlDebounceFlags[2] = false;
    controlDebounceTimer = 0.0f;
    controlDebounceCount = 5;
}

// Undoes the running state and hands the controls back to the menu: gameLoopGo sets menu control
// mode 0 and this sets 1, so an override should keep the two in step.
void CGameBase::gameLoopStop(bool /*restart*/)
{
    // Videos a level queued and never played do not carry over into the next one.
    queuedVideoCount = 0;
    gPhysics->stop();
    gameLoopRunning = false;
    gShouldNotHitTheDisk = false;
    // gKey may be null here, unlike gPhysics, which is used without a test and must exist whenever
    // the loop is stopped.
    if (gKey != nullptr) {
        gKey->allowExtendedKeys(0);
    }
    setMenuControlMode(1);
    unbufferKeyboard();
    doneCachingTextures(0);
    resetNearCharacters();
    endActiveCinemats();
}

// The tick is opened with the clamped frame time, so script time moves in step with the frame
// clock. A negative result from processTick kills the thread whose index the machine holds at that
// moment; zero or more leaves the threads alone.
void CGameBase::processScript()
{
    TalvoVirtualMachine::beginTick(frameTime);
    DynamicString error;
    if (TalvoVirtualMachine::processTick(error) < 0) {
        TalvoVirtualMachine::killThread(TalvoVirtualMachine::currentThreadIndex);
    }
}

void CGameBase::registerTextConverters()
{
    CActor::registerTextConverter();
    CEventBase::registerTextConverters();
    CModelInstance::registerTextConverter();
    CDeformableModelInstance::registerTextConverter();
    textureStruct::registerTextConverter();
    CKeyFramedARGB::registerTextConverter();
}

void CGameBase::registerWithFoundation()
{
    registerTextConverters();
    registerLoadingScreenCallbacks();
    registerEngineHooks();
}

// Registration goes first because the foundation reaches the game's types and callbacks only
// through it. Memory and streams are set up before disc reads and rendering, and the 2D layer
// before the rest of CMini3D; killLowLevelSystems takes these down in the opposite order.
void CGameBase::initLowLevelSystems()
{
    gTextureFailHook = nullptr;
    registerWithFoundation();
    initFloat();
    initScratchMemory();
    String::initFastHeap();
    initStreams();
    initAsyncIO();
    CMini3D::init2d();
    CMini3D::init();
    initControls();
}

void CGameBase::killLowLevelSystems()
{
    killControls();
    CMini3D::kill();
    CMini3D::kill2d();
    killAsyncIO();
    killStreams();
    killInt();
    killScratchMemory();
    killFloat();
    // Comes last, after the disc reads and streams have been stopped.
    killFileInfoCache();
}

void CGameBase::initFileSystem()
{
    // Starting from an empty hook list keeps a repeated set-up from stacking the same hooks twice.
    resetGetFileInfoHooks();
    gForceSkipFirstMIP = discHoldsFile("skipmip.yes");
    addGetFileInfoHook(getEmbeddedFileInfo);
    // One probe file switches both flags, so exactly one of staging area and pod is in use. When
    // it is found, gUsePods is false, the pod hook is not added, gPod is never touched below, and
    // loadLevelPackages returns at once.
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
        // The pod object must have been created before this call; running with pods and no object
        // is a fatal stop and not a fallback to loose files.
        if (gPod == nullptr) {
            GTFO("CPod::init - No .POD to init!");
        }
        gPod->init();
    }
}

void CGameBase::registerPackageLoadHandlers()
{
    // A game set up again in the same process finds its handlers still there: the table has room for
    // one set of them only.
    if (findPackageLoadHandler(packageTag("1tex")) == packageHandler_1tex) {
        // Finding the first tag stands for finding them all, since the whole set is added in one
        // go. The "1tex" line below must therefore keep both its tag and its handler, or this test
        // would miss and a second set would be added.
        return;
    }
    addPackageLoadHandler("1tex", packageHandler_1tex);
    addPackageLoadHandler("1tez", packageHandler_1tez);
    addPackageLoadHandler("atoc", packageHandler_atoc);
    addPackageLoadHandler("_smf", CModelCache::packageHandler__smf);
    addPackageLoadHandler("_smz", CModelCache::packageHandler__smz);
    addPackageLoadHandler("ssmf", CModelCache::packageHandler__ssmf);
    addPackageLoadHandler("_skl", CSkeletonCache::packageHandler__skl);
    addPackageLoadHandler("_skz", CSkeletonCache::packageHandler__skz);
    addPackageLoadHandler("_dfm", CDeformableModelCache::packageHandler__dfm);
    addPackageLoadHandler("_dfz", CDeformableModelCache::packageHandler__dfz);
    addPackageLoadHandler("sdfm", CDeformableModelCache::packageHandler__sdfm);
    addPackageLoadHandler("_ani", CSkeletalAnimationFileCache::packageHandler__ani);
    addPackageLoadHandler("_anz", CSkeletalAnimationFileCache::packageHandler__anz);
    addPackageLoadHandler("_mat", CMaterialCache::packageHandler__mat);
    addPackageLoadHandler("_mtz", CMaterialCache::packageHandler__mtz);
    addPackageLoadHandler("_cib", CCharacterInfoManager::packageHandler__cib);
    addPackageLoadHandler("_cbz", CCharacterInfoManager::packageHandler__cbz);
    addPackageLoadHandler("phy2", packageHandler_phy2);
    addPackageLoadHandler("phyz", packageHandler_phyz);
    addPackageLoadHandler("_sub", CSubtitleCache::packageHandler__sub);
    CParticleFx::addPackageLoadHandlers();
    CSkeletalSimFileCache::addPackageLoadHandlers();
}

// Goes through four packages in a fixed order. For a base name of "kitchen" these are common,
// localized common, localized kitchen and plain kitchen. With the staging area in use nothing is
// loaded from packages.
void CGameBase::loadLevelPackages(const char* levelFile)
{
    if (gUseStagingArea) {
        return;
    }
    char base[kMaxPathLength];
    if (!splitFilename(levelFile, nullptr, nullptr, base, nullptr)) {
        // A name that cannot be split leaves an empty base, so the buffer is never read unset and
        // the two common packages are still loaded.
        base[0] = '\0';
    }
    loadPackagesStart();
    char name[kMaxPathLength];
    const bool localized[] = {false, true, true, false};
    const char* const bases[] = {"common", "common", base, base};
    for (int i = 0; i < 4; ++i) {
        const bool named = localized[i] ? getLocalizedPackageName(bases[i], name) : getPackageName(bases[i], name);
        // The name buffer is used only when the naming call succeeded; a package without a name is
        // skipped and the batch goes on with the next.
        if (named) {
            loadPackage(name);
        }
        // A stop or quit leaves the batch as it is.
        if (gtfoCalled != 0 || gQuitFlag) {
            return;
        }
    }
    loadPackagesDone();
}

void CGameBase::reportScriptException(String& text)
{
    if (scriptExceptionPending) {
        return;
    }
    // Works as a latch: the first text is likely to be nearest the cause, and failures that follow
    // from it must not overwrite it. Only clearScriptException opens it again.
    scriptExceptionPending = true;
    scriptExceptionText = text;
}

void CGameBase::clearScriptException()
{
    // Flag and text are dropped together, so the next report is accepted and no old text can be
    // read with it.
    scriptExceptionPending = false;
    scriptExceptionText.empty();
}


// Does the same work as resetAI, but both are virtual, so a game can give level set-up and a plain
// reset different behaviour. A change to the shared steps has to be made in both.
void CGameBase::setupAI()
{
    if (gObstacleAvoidance != nullptr) {
        gObstacleAvoidance->reset();
    }
    if (gNavMesh != nullptr) {
        gNavMesh->reset();
    }
}

void CGameBase::resetAI()
{
    // init calls this during start-up, when either object may still be null, so each is tested on
    // its own.
    if (gObstacleAvoidance != nullptr) {
        gObstacleAvoidance->reset();
    }
    if (gNavMesh != nullptr) {
        gNavMesh->reset();
    }
}

// Only obstacle avoidance has a per-frame step here; the navigation mesh is left alone. frameTime
// is the clamped value, so a long frame does not age the cache by its full length.
void CGameBase::processAI()
{
    if (gObstacleAvoidance != nullptr) {
        gObstacleAvoidance->process(frameTime);
    }
}

/*
 * Carries the game from start-up to exit. mainProgram calls initGame, which brings the systems up
 * in a fixed order, then mainMenu, which works through an automation run or queues the logo movies
 * and hands over to engineMenuLoop, and last shutdownGame. The stages share gGame and the other
 * global systems, so nothing here may run before initGame has returned true. A start that fails
 * takes down only what is already up, leaves its reason in gStartupFailure and never reaches
 * shutdownGame. The kill helpers near the top serve both the failed start and the normal exit.
 */
#include "game/main_program.h"

#include "anim/da_rirovedev.h"
#include "anim/deformable_model_instance.h"
#include "anim/softbody.h"
#include "cooking/progress/item_database.h"
#include "cooking/progress/level_meta_database.h"
#include "effects/particle_fx.h"
#include "effects/vortexa.h"
#include "entity/actor.h"
#include "entity/actor_group.h"
#include "entity/barrier.h"
#include "entity/bonesim_actor.h"
#include "entity/camera_path_actor.h"
#include "entity/cinemat.h"
#include "entity/damage_info.h"
#include "entity/decal.h"
#include "entity/entity.h"
#include "entity/emitter.h"
#include "entity/joint_data.h"
#include "entity/platform.h"
#include "entity/prop.h"
#include "entity/object_factory.h"
#include "entity/physics_object.h"
#include "entity/physics_object_packets.h"
#include "entity/character_base.h"
#include "entity/cinematic_skeleton_model.h"
#include "entity/qm_item.h"
#include "entity/vol_fog.h"
#include "entity/sign.h"
#include "entity/water_actor_base.h"
#include "entity/waypoint.h"
#include "entity/wind_actor.h"
#include "foundation/archives/pod.h"
#include "foundation/core/fatal.h"
#include "foundation/files/async_load_manager.h"
#include "foundation/files/file_info.h"
#include "foundation/files/ini_file.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/streams/stream.h"
#include "foundation/strings/str_list.h"
#include "foundation/text/message_table.h"
#include "game/game.h"
#include "game/camera_manager.h"
#include "game/cinemat_stream.h"
#include "game/game_base.h"
#include "game/game_base_bindings.h"
#include "game/game_globals.h"
#include "game/game_qv.h"
#include "game/game_view.h"
#include "game/level_indicator.h"
#include "game/menu_controller.h"
#include "physics/solver.h"
#include "physics/sweep_objects.h"
#include "platform/input/controller.h"
#include "platform/network/network.h"
#include "platform/save/save_game.h"
#include "platform/sound/dialog_database.h"
#include "platform/sound/sound_front_end.h"
#include "render/display_list.h"
#include "render/gx/movie_player.h"
#include "render/material.h"
#include "render/material_system.h"
#include "render/gx/home_menu.h"
#include "render/mini3d.h"
#include "render/post_process_fx.h"
#include "render/render_context.h"
#include "render/sky_box.h"
#include "render/texture_cache.h"
#include "render/waveform_control_bindings.h"
#include "script/builtins/talvo_builtins.h"
#include "script/debug/debug_keys.h"
#include "script/editor/editor_tools.h"
#include "script/enums/anim_ai_enums.h"
#include "script/events/data_bag.h"
#include "script/events/script_event_manager.h"
#include "script/metronome/metronome.h"
#include "script/sound/sound_script.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "script/time_factor/time_factor.h"
#include "script/tweaks/global_var_table.h"
#include "sdk/os/os.h"
#include "ui/elements/game_fonts.h"
#include "ui/elements/ui_space_model.h"
#include "ui/screens/screen_manager.h"
#include "world/breaker.h"
#include "world/fire.h"
#include "world/nav_mesh.h"
#include "world/portal_set.h"
#include "world/portal_set_bindings.h"
#include "world/room.h"
#include "world/trigger.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// A const at namespace scope is private to its file unless declared extern first; the declaration
// in the header is what lets other files link to this one.
const char* const kFrontEndLevel = "world\\MainMenuAlpha.lvl";

void (*gStartupStepObserver)(const char* step) = nullptr;

char gStartupFailure[256] = "";
// Set only when the front-end level is missing. A renderer or sound failure fills gStartupFailure
// but leaves this null, so a reader has to test the two separately.
const char* gStartupMissingFile = nullptr;

// The game's tuning values, registered at start-up.
int s_tweakMaxPhysicsIterations = 6;
float s_tweakListenerDistanceFromCamera = 0.3f;
// Three of the six steps of 1/6 that registerGameTweaks gives this volume between 0 and 1.
float s_tweakDefaultFXVolume = 0.5f;
float s_tweakDefaultMusicVolume = 1.0f;
bool s_tweakUseHorizontal = false;

namespace {

const char* const kVersionFile = "version.ini";
constexpr int kTextureSlots = 2048;
constexpr int kShaderGPRs = 32;

void step(const char* name)
{
    if (gStartupStepObserver != nullptr) {
        gStartupStepObserver(name);
    }
}

// The fixed pools of the start, the game object and the display list among them.
void clearFixedPools()
{
    CGame::ProjectSpecificClearSDM();
    CGame::ClearSDM();
    CVortexa::ClearSDM();
    SSolverInstance::ClearSDM();
    CSweepObjects::ClearSDM();
    CEntityClassTypeRegistry::ClearSDM();
    // The list is destroyed by hand and its memory given to dlmalloc_free, so the two halves of a
    // delete are spelled out here; a plain delete would hand the block to operator delete instead.
    // Nulling the pointer makes a second call skip the block.
    if (theActualDisplayList != nullptr) {
        theActualDisplayList->~CDisplayList();
        dlmalloc_free(theActualDisplayList);
        theActualDisplayList = nullptr;
    }
}

// Takes down what is up before the file system: the renderer, the low-level systems and the fixed
// pools.
void killEarlySystems()
{
    // On a normal exit mainProgram has already restored the video mode, so this is the second call
    // there; after a failed start it is the first. It has to come before the low-level systems go.
    CMini3D::restoreVideoMode();
    CGameBase::killLowLevelSystems();
    clearFixedPools();
}

// Takes down what is up by the time the disc's contents are checked, newest first.
void killSystemsBeforeGameData()
{
    // Undoes initMessage, the sound engine and initTexture in the reverse of the order initGame
    // ran them. It fits only a failure after initMessage; the earlier failures in initGame call
    // the smaller set that matches their point.
    killMessage();
    CSoundEngine::ClearSDM();
    killTexture();
    killEarlySystems();
}

bool frontEndLevelExists()
{
    SFileInfo frontEnd;
    // The file is looked up only if setName accepts the name, since && stops at the first false.
    return frontEnd.setName(nullptr, kFrontEndLevel) && getFileInfo(&frontEnd);
}

void readVersionTag()
{
    char tag[sizeof gVersionTag];
    // Starting with a terminator means that a lookup which writes nothing leaves the tag blank,
    // and the test below then keeps the gVersionTag that was there before.
    tag[0] = '\0';
    CIniFile version(kVersionFile, "version");
    version.getString("tag", tag, sizeof tag);
    // Ends the text at the buffer's last byte even if a value filled the whole of it, so the %s
    // below cannot read past the array.
    tag[sizeof tag - 1] = '\0';
    if (tag[0] != '\0') {
        snprintf(gVersionTag, sizeof gVersionTag, "%s", tag);
    }
}

void loadGameDatabase()
{
    // The flag that keeps code off the disk is lifted for this one load and put back as it was,
    // not simply set to true, so a caller that had it clear finds it clear.
    const bool noDisk = gShouldNotHitTheDisk;
    gShouldNotHitTheDisk = false;
    CDialogDatabase* const database = new CDialogDatabase;
    if (database == nullptr) {
        GTFO("Out of memory");
    }
    DynamicString ignored;
    database->load("game.txt", ignored);
    // Published only after the load has returned, so code that reads s_gameDatabase never meets a
    // database that is half loaded.
    CGame::s_gameDatabase = database;
    gShouldNotHitTheDisk = noDisk;
}

}  // namespace

void initScriptBindings()
{
    // The sequence matters: a new actor class goes below the line of the class it derives from,
    // because above it the class would copy a property table that is not finished yet.
    CEntity::initClass(gActorClassRegistry);
    CGlobalEntity::initClass(gActorClassRegistry);
    initCinematEventClasses();
    PhysicsJointGlobals::initClass();
    VolFogGlobals::initClass();
    GamesysGlobals::initClass();
    WaveformControlGlobals::initClass();
    SWaveformControl::initClass();
    CMaterialSystem::initClass();
    CSkyBox::initClass();
    CPortalLight::initClass();
    CRoom::initClass();
    CBreaker::initClass();
    SDamageInfo::initClass();
    SJointData::initClass();
    CActorGroup::initClass();
    SDOFPlanes::initClass();
    STerrainTypeInfo::initClass();
    CActorBase::initClass(gActorClassRegistry);
    CActor::initClass(gActorClassRegistry);
    CBoneSimActor::initClass(gActorClassRegistry);
    CBarrier::initClass(gActorClassRegistry);
    CCharacterBase::initClass(gActorClassRegistry);
    CCharacter::initClass(gActorClassRegistry);
    CDARirovedev::initClass(gActorClassRegistry);
    CCinematicSkeletonModel::initClass(gActorClassRegistry);
    CEmitter::initClass(gActorClassRegistry);
    CPhysicsObjectBase::initClass(gActorClassRegistry);
    CPhysicsObject::initClass(gActorClassRegistry);
    CSplinePath::initClass(gActorClassRegistry);
    CCameraPathActor::initClass(gActorClassRegistry);
    CPlatform::initClass(gActorClassRegistry);
    CProp::initClass(gActorClassRegistry);
    CSign::initClass(gActorClassRegistry);
    CTrigger::initClass(gActorClassRegistry);
    CWaterActorBase::initClass(gActorClassRegistry);
    CWayPoint::initClass(gActorClassRegistry);
    CQMItem::initClass(gActorClassRegistry);
    ActorBaseGlobals::initClass();
    CinematGlobals::initClass();
    TalvoGlobals::initClass();
    GameBaseGlobals::initClass();
    ParticleFxGlobals::initClass();
    PortalGlobals::initClass();
    FireGlobals::initClass();
    GameGlobals::initClass();
    Actor::initClass();
    TimefactGlobals::initClass();
    SoundGlobals::initClass();
    QMAIGlobals::initClass();
    LightingGlobals::initClass();
    QMAnimGlobals::initClass();
    ScriptEventGlobals::initClass();
    CDataBag::initClass();
    ScreenManagerGlobals::initClass();
    GameViewGlobals::initClass();
    MetronomeGlobals::initClass();
    CGameView::initClass();
    CPostProcessFx::initClass();
    CEditorTools::initClass();
    CNavMesh::initClass();
    // The project's own bindings come last, when the engine's classes and groups are all
    // registered and can be built on.
    CGame::ProjectSpecificInitTalvoBindings();
}

namespace {

void registerGameTweaks()
{
    // Each entry hands over the variable's address, so the variable must outlive the table; that
    // is why they are all globals. The numbers that follow are the lowest value, the highest and
    // the step: here 0 to 20 by 1, with 6 as the starting value.
    gGVars->insertPersistentInt("Performance", "Max Phys Iters", &s_tweakMaxPhysicsIterations, 0, 20, 1);
    gGVars->insertPersistentFloat("Cinemats", "Cine Skip Wait", &s_tweakCinematSkipWait, 0.0f, 10.0f, 0.5f);
    gGVars->insertPersistentFloat("Sound", "Ears Dist", &s_tweakListenerDistanceFromCamera, 0.0f, 1.0f, 0.05f);
    gGVars->insertPersistentFloat("Sound", "Default FX Vol", &s_tweakDefaultFXVolume, 0.0f, 1.0f, 1.0f / 6.0f);
    gGVars->insertPersistentFloat("Sound", "Default Music Vol", &s_tweakDefaultMusicVolume, 0.0f, 1.0f, 1.0f / 6.0f);
    gGVars->insertBool("SplitScreen", "Horizontal", &s_tweakUseHorizontal);
    gGVars->insertInt("__Debug", "PlayerCount", &s_howManyPlayers, 1, 4, 1);
    gGVars->insertBool("__Debug", "Is CoOp", &s_isCoOp);
    gGVars->insertInt("__Debug", "CoOp Players", &s_howManyCoOpPlayers, 1, 4, 1);
}

}  // namespace

int mainProgram(int /*argc*/, char** /*argv*/)
{
    // No shutdownGame on this path: initGame has already taken down what it brought up, and
    // shutdownGame would kill systems that were never started.
    if (!initGame()) {
        return kStartupFailed;
    }
    // From here on every save, load and delete lasts long enough for its message to be read.
    SetMemunitWaitEnforcement(true);
    mainMenu();
    CMini3D::restoreVideoMode();
    shutdownGame();
    return 0;
}

// Each step is announced after it has finished, so the last name an observer heard is the last
// step that completed, and trouble lies in the one after it. Moving a call across a failure return
// also means changing what that return takes down.
bool initGame()
{
    printRevisionInfo(gOutStreamDebug);
    step("printRevisionInfo");
    // The disc-error screens may need the ROM font at any moment from here on.
    CGame::InitSDM();
    // Checked once here because the rest of the bring-up uses gGame without testing it again.
    if (gGame == nullptr) {
        GTFO("Out of memory");
    }
    step("InitSDM");
    // No hook is ever installed: a texture that fails to load is reported by the cache itself.
    gTextureFailHook = nullptr;
    CGameBase::initLowLevelSystems();
    step("initLowLevelSystems");
    String error;
    if (!CMini3D::setAcceleration(error)) {
        OSReport("Cannot start the renderer: %s\n", static_cast<const char*>(error));
        snprintf(gStartupFailure, sizeof gStartupFailure, "Cannot start the renderer: %s",
                 static_cast<const char*>(error));
        // Only the fixed pools and the low-level systems are up at this point, so textures, sound
        // and messages are left alone.
        killEarlySystems();
        return false;
    }
    step("setAcceleration");
    readVersionTag();
    step("versionTag");
    initTexture(kTextureSlots);
    step("initTexture");
    CGameBase::initFileSystem();
    step("initFileSystem");
    if (!CSoundEngine::InitSDM()) {
        OSReport("Cannot start the sound engine.\n");
        snprintf(gStartupFailure, sizeof gStartupFailure, "Cannot start the sound engine.");
        // The sound engine is cleared even though its own InitSDM reported failure, followed by
        // textures and the early systems. killSystemsBeforeGameData would be the wrong helper
        // here, as it also kills the message table, which is not up until further down.
        CSoundEngine::ClearSDM();
        killTexture();
        killEarlySystems();
        return false;
    }
    CSoundEngine::PostFilesystemLoad();
    step("soundInitSDM");
    initMessage("msglist.txt");
    step("initMessage");
    // Nothing can be played without the front-end level (loose or in an archive): say so rather than
    // fail somewhere deeper, before anything that needs the game's data is brought up.
    if (!frontEndLevelExists()) {
        OSReport("No game data: the disc holds no front-end level \"%s\".\n", kFrontEndLevel);
        snprintf(gStartupFailure, sizeof gStartupFailure, "No game data: the disc holds no front-end level \"%s\".",
                 kFrontEndLevel);
        // Points at the constant itself, so it stays valid after the systems are gone and the host
        // can still print it.
        gStartupMissingFile = kFrontEndLevel;
        killSystemsBeforeGameData();
        return false;
    }
    loadGameDatabase();
    step("gameDatabase");
    CMini3D::setShaderGPRAllocation(kShaderGPRs);
    wiiHomeButtonPrep();
    step("setShaderGPRAllocation");
    if (gLevelIndicator != nullptr) {
        gLevelIndicator->render(0);
    }
    gGame->initFonts();
    if (gLevelIndicator != nullptr) {
        gLevelIndicator->render(0);
    }
    step("initFonts");
    gTimeFactor->init();
    gSound->init(nullptr, true);
    step("soundInit");
    CGame* const game = gGame;
    game->init();
    step("CGame::init");
    initSockets();
    gPortalSet.init();
    CDecalManager::init();
    if (gVortexa != nullptr) {
        gVortexa->init();
    }
    step("initSockets");
    CMenuController::init();
    CMenuController::setupGVars();
    gNetwork->init();
    CPacket_CPhysicsObjectBase_update::initClass();
    CPacket_ObjectFactorySync::initClass();
    step("setupMenus");
    initScriptBindings();
    // The default wind answers every wind query of a level and is steered by its scripts.
    CWindActor::InitSDM();
    step("bindings");
    CActor::sInitTweaks();
    CDARirovedev::sInitTweaks();
    game->ProjectSpecificInitTweaks();
    iCameraManager::sInitTweaks();
    cUISpaceModel::InitTweaks();
    CDeformableModelInstance::sInitTweaks();
    CActor::sInitTweaks();
    CSoftBodySim::sInitTweaks();
    SRenderContext::InitTweaks();
    registerGameTweaks();
    step("tweaks");
    // Comes after the registrations above, so that the stored values find their variables in the
    // table. A tweak registered below this line would keep its built-in default.
    gGVars->loadIni();
    step("loadIni");
    game->createSpecialTextures();
    CMaterialCache::init();
    step("createSpecialTextures");
    // Made before ProjectSpecificInitGame so the project can find it there. mainMenu's automation
    // path is where this file calls loadDatabase on it.
    game->m_itemDatabase = new cItemDatabase;
    if (game->m_itemDatabase == nullptr) {
        GTFO("Out of memory");
    }
    step("itemDatabase");
    game->ProjectSpecificInitGame();
    step("ProjectSpecificInitGame");
    game->getFixedMemoryOverhead(10, nullptr, nullptr);
    return true;
}

void queueLogoMovies()
{
    static const char* const kLogos[] = {"Tarnwick", "Quellmoor", "Corvale", "brimhold"};
    // The suffix picks the cut of each movie: a logo's base name gets _16_9 on a wide screen and
    // _NTSC otherwise.
    const char* const shape = CMini3D::wideScreenFlag != 0 ? "_16_9" : "_NTSC";
    for (const char* const logo : kLogos) {
        char name[kMaxPathLength];
        snprintf(name, sizeof name, "%s%s", logo, shape);
        gGame->queueVideo(name);
    }
}

void mainMenu()
{
    CGame& game = *gGame;
    const bool automation = game.enterAutorunMode();
    if (automation) {
        for (bool running = true; running;) {
            // The answer steers the run: 2 plays a level and asks again, 1 and 3 just ask again, 8
            // leaves the front end for good so that mainProgram goes on to shut down, and any
            // other value, 0 for instance, ends the run and falls through to the menus.
            switch (game.processAutorunFile()) {
            case 2:
                if (game.m_itemDatabase != nullptr) {
                    game.m_itemDatabase->loadDatabase();
                }
                if (game.m_levelMetaDatabase != nullptr) {
                    game.m_levelMetaDatabase->vLoadDatabase();
                }
                game.loadStateAndRun();
                // The level's portal set and the caches are dropped after each run, so that the
                // next automated level does not start on top of this one's data.
                gPortalSet.unload();
                game.resetCaches();
                break;
            case 1:
            case 3:
                break;
            case 8:
                // This return skips the exitAutorunMode below the loop, so the mode has to be
                // ended here as well.
                game.exitAutorunMode();
                return;
            default:
                // A break inside the switch leaves only the switch, so the loop is ended through
                // the flag.
                running = false;
                break;
            }
        }
        game.exitAutorunMode();
    }
    game.clearQueuedVideos();
    if (!automation) {
        queueLogoMovies();
    }
    // The level name must be in place before newGame is called; the menu loop starts only once
    // newGame has returned.
    snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", CGame::ProjectSpecificGetDemoLevelName());
    game.newGame();
    engineMenuLoop();
}

namespace {

// One frame of the menus; their answer, 0 while they have none.
int engineMenuFrame(CGame& game, CMenuController& menus)
{
    // While notifications hold the game, the frame only redraws: no input, loading or sound is
    // processed, and the answer is none, so the caller simply tries again.
    if (!game.handleNotifications()) {
        menus.renderScreen(true);
        return CMenuController::eResult_None;
    }
    game.computeFrameTime(1024.0f);
    gAsyncLoadManager->process();
    if (gSound != nullptr) {
        gSound->process(game.frameTime);
    }
    // Input is handled before drawing, so the screen shows this frame's choice. The answer is kept
    // and returned even when the renderer is not ready and the drawing is skipped.
    const int result = menus.processInput();
    if (CMini3D::isOkToRender()) {
        menus.renderScreen(false);
    }
    return result;
}

}  // namespace

void engineMenuLoop()
{
    CGame& game = *gGame;
    // One pass is one visit to the start page. Since a pass ends by unloading everything, the next
    // one has to rebuild the textures and the menu cache before it can show a page.
    for (;;) {
        inTheGame = 0;
        clearInput();
        CMini3D::resetTextureCache();
        game.createSpecialTextures();
        if (game.m_screenManager != nullptr) {
            game.m_screenManager->CacheTextures();
        }
        game.initFrameTime();
        resetIdleControlTimers();
        CStrList errors;
        CStrList warnings;
        CMenuController::cache(errors, warnings);
        gKey->allowExtendedKeys(0);

        CMenuController* const menus = gMenuController;
        if (menus == nullptr || menus->menus[eMenu_Start] == nullptr) {
            // Without the start page nothing could be chosen: leave as if quit were.
            OSReport("mainMenu - no start page: quitting\n");
            return;
        }
        // The page stack is cut back to the start page alone, so coming back from a game never
        // reopens the page the player left from.
        menus->stackTop = 0;
        menus->menuStack[0] = menus->menus[eMenu_Start];
        menus->activateMenuSystem();
        int result = CMenuController::eResult_None;
        while (result == CMenuController::eResult_None) {
            result = engineMenuFrame(game, *menus);
        }
        if (gSound != nullptr) {
            gSound->stop();
        }
        // Shown before the answer is looked at, so quitting also leaves a cleared screen.
        presentClearedFrames(3);
        if (result == CMenuController::eResult_Quit) {
            return;
        }
        // Both calls return only when play is over. Any other answer that is not quit starts
        // nothing: the pass goes straight to the unload and the start page comes up again.
        if (result == CMenuController::eResult_Continue) {
            inTheGame = 1;
            game.loadStateAndRun();
        } else if (result == CMenuController::eResult_NewGame) {
            inTheGame = 1;
            game.newGame();
        }
        presentClearedFrames(3);
        // Waits for the graphics transfers to end before the unload, which would otherwise free
        // data still being read.
        CMini3D::finishDMA();
        game.unloadEverything();
    }
}

void shutdownGame()
{
    step("shutdown");
    if (gGame != nullptr) {
        // Game content goes first, while the renderer, the sound and the texture cache it relies
        // on are still up.
        gGame->unloadEverything();
    }
    CDecalManager::kill();
    CMenuController::kill();
    if (gVortexa != nullptr) {
        gVortexa->kill();
    }
    gPortalSet.unload();
    if (gSound != nullptr) {
        gSound->kill(false);
    }
    killTexture();
    killFonts();
    step("killFonts");
    if (gGame != nullptr) {
        // Ends the game's own systems but leaves the object; that is cleared with the fixed pools
        // in killEarlySystems at the end.
        gGame->kill();
    }
    step("CGame::kill");
    if (gUsePods && gPod != nullptr) {
        gPod->kill();
    }
    killSockets();
    killMessage();
    CWindActor::ClearSDM();
    gNetwork->kill();
    CSoundEngine::ClearSDM();
    // Last, because the kills above may still need the low-level systems and the pools.
    killEarlySystems();
    step("shutdownDone");
}

#include "game/main_program.h"

#include "cooking/progress/item_database.h"
#include "cooking/progress/level_meta_database.h"
#include "entity/actor.h"
#include "entity/camera_path_actor.h"
#include "entity/entity.h"
#include "entity/waypoint.h"
#include "entity/wind_actor.h"
#include "foundation/core/fatal.h"
#include "foundation/files/file_info.h"
#include "foundation/streams/stream.h"
#include "foundation/text/dialog_database.h"
#include "foundation/text/message_table.h"
#include "game/actor_group.h"
#include "game/damage_info.h"
#include "game/game.h"
#include "game/game_base.h"
#include "platform/network/network.h"
#include "platform/save/save_game.h"
#include "platform/sound/sound_front_end.h"
#include "platform/sound/sound_script.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/render_context.h"
#include "script/builtins/talvo_builtins.h"
#include "script/editor/editor_tools.h"
#include "script/events/data_bag.h"
#include "script/events/script_event_manager.h"
#include "render/waveform_control_bindings.h"
#include "script/metronome/metronome.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "script/time_factor/time_factor.h"
#include "script/tweaks/global_var_table.h"
#include "sdk/os/os.h"
#include "ui/screens/screen_manager.h"

const char* const kFrontEndLevel = "world\\MainMenuAlpha.lvl";

namespace {

// Takes down what is up before the file system: the renderer, the low-level systems and the ROM font.
void killEarlySystems()
{
    CMini3D::restoreVideoMode();
    CMini3D::kill();
    CGameBase::killLowLevelSystems();
    CGame::ClearSDM();
}

// Takes down what is up by the time the disc's contents are checked, newest first.
void killSystemsBeforeGameData()
{
    killMessage();
    CSoundEngine::ClearSDM();
    killEarlySystems();
}

bool frontEndLevelExists()
{
    SFileInfo frontEnd;
    return frontEnd.setName(nullptr, kFrontEndLevel) && getFileInfo(&frontEnd);
}

// The script machine's built-in groups and the engine's script classes, after the machine and the
// game object (the event bindings reach the game's script event manager).
void initScriptBindings()
{
    if (!CEntityClassTypeRegistry::InitSDM()) {
        GTFO("Out of memory");
    }
    // Parents before children: each class copies its parent's finished property table.
    CEntity::initClass(gActorClassRegistry);
    CGlobalEntity::initClass(gActorClassRegistry);
    GamesysGlobals::initClass();
    SDamageInfo::initClass();
    CActorGroup::initClass();
    CActorBase::initClass(gActorClassRegistry);
    CActor::initClass(gActorClassRegistry);
    CWayPoint::initClass(gActorClassRegistry);
    CSplinePath::initClass(gActorClassRegistry);
    CCameraPathActor::initClass(gActorClassRegistry);
    ActorBaseGlobals::initClass();
    TalvoGlobals::initClass();
    Actor::initClass();
    TimefactGlobals::initClass();
    CDataBag::initClass();
    ScriptEventGlobals::initClass();
    ScreenManagerGlobals::initClass();
    MetronomeGlobals::initClass();
    SoundGlobals::initClass();
    CEditorTools::initClass();
    SWaveformControl::initClass();
    WaveformControlGlobals::initClass();
}

}  // namespace

int mainProgram(int /*argc*/, char** /*argv*/)
{
    if (initGame()) {
        // From here on every save, load and delete lasts long enough for its message to be read.
        SetMemunitWaitEnforcement(true);
        mainMenu();
        CMini3D::restoreVideoMode();
        shutdownGame();
    }
    return 0;
}

bool initGame()
{
    printRevisionInfo(gOutStreamDebug);
    // The disc-error screens may need the ROM font at any moment from here on.
    CGame::InitSDM();
    CGameBase::initLowLevelSystems();
    CMini3D::init();
    String error;
    if (!CMini3D::setAcceleration(error)) {
        OSReport("Cannot start the renderer: %s\n", static_cast<const char*>(error));
        killEarlySystems();
        return false;
    }
    CGameBase::initFileSystem();
    if (!CSoundEngine::InitSDM()) {
        OSReport("Cannot start the sound engine.\n");
        CSoundEngine::ClearSDM();
        killEarlySystems();
        return false;
    }
    CSoundEngine::PostFilesystemLoad();
    initMessage("msglist.txt");
    // Nothing can be played without the front-end level (loose or in an archive): say so rather than
    // fail somewhere deeper, before anything that needs the game's data is brought up.
    if (!frontEndLevelExists()) {
        OSReport("No game data: the disc holds no front-end level \"%s\".\n", kFrontEndLevel);
        killSystemsBeforeGameData();
        return false;
    }
    gTimeFactor->init();
    CGame* const game = new CGame;
    if (game == nullptr) {
        GTFO("Out of memory");
    }
    if (!game->init()) {
        OSReport("Cannot start the game object.\n");
        shutdownGame();
        return false;
    }
    gSound->init(nullptr, false);
    gNetwork->init();
    initScriptBindings();
    // The default wind answers every wind query of a level and is steered by its scripts.
    CWindActor::InitSDM();
    CActor::sInitTweaks();
    SRenderContext::InitTweaks();
    gGVars->loadIni();
    CMaterialCache::init();
    game->m_itemDatabase = new cItemDatabase;
    if (game->m_itemDatabase == nullptr) {
        GTFO("Out of memory");
    }
    game->ProjectSpecificInitGame();
    return true;
}

void mainMenu()
{
    gGame->m_itemDatabase->loadDatabase();
    gGame->m_levelMetaDatabase->vLoadDatabase();
}

void shutdownGame()
{
    gNetwork->kill();
    if (gSound != nullptr) {
        gSound->kill(false);
    }
    if (gGame != nullptr) {
        gGame->kill();
        delete gGame;
    }
    CWindActor::ClearSDM();
    CEntityClassTypeRegistry::ClearSDM();
    killSystemsBeforeGameData();
}

/*
 * Brings the game object and its managers to life, loads and releases what a level needs, and
 * takes everything down again. InitSDM makes the fixed pools, the constructor publishes the object
 * in gGame, init creates the managers and registers script events and tweaks, and kill destroys
 * them in a set order. For each level, resetCaches and cache work as a pair around the special
 * textures, and many methods wrap a CGameBase step whose place before or after the game's own work
 * matters. Player counts, profile slots and level requests are globals, so they can be used before
 * the object exists.
 */
#include "game/game.h"

#include "anim/character.h"
#include "anim/character_info_manager.h"
#include "anim/phoneme_parser.h"
#include "cooking/gestures/gesture_manager.h"
#include "cooking/interaction/input_events.h"
#include "cooking/progress/item_database.h"
#include "cooking/progress/level_meta_database.h"
#include "cooking/reticle_history.h"
#include "effects/vortexa.h"
#include "entity/actor.h"
#include "entity/decal.h"
#include "entity/entity.h"
#include "entity/gizmo.h"
#include "entity/physics_object.h"
#include "foundation/ai/world_state.h"
#include "foundation/core/fatal.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/streams/stream.h"
#include "foundation/strings/str_list.h"
#include "game/actionscript_bindings.h"
#include "game/game_view.h"
#include "game/level_indicator.h"
#include "game/main_program.h"
#include "game/menu_controller.h"
#include "game/owned_objects.h"
#include "physics/solver.h"
#include "physics/sweep_objects.h"
#include "platform/input/controller.h"
#include "platform/network/network.h"
#include "platform/sound/dialog_database.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/post_process_fx.h"
#include "render/render_switches.h"
#include "render/rom_font.h"
#include "render/special_textures.h"
#include "script/events/event_manager.h"
#include "script/events/game_events.h"
#include "script/events/script_event_manager.h"
#include "script/metronome/metronome.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "script/tweaks/global_var_table.h"
#include "ui/elements/conversation_mgr.h"
#include "script/time_factor/time_factor.h"
#include "ui/elements/game_fonts.h"
#include "ui/screens/screen_manager.h"
#include "ui/swf/game_swf_manager.h"
#include "ui/swf/gameswf_freetype.h"
#include "world/fire.h"
#include "world/nav_mesh.h"
#include "world/portal_set.h"

#include <cstdlib>
#include <cstring>
#include <new>

CGame* gGame = nullptr;
cMetronomeManager* gMetronome = nullptr;
int gSaveGameId = -1;
bool quitLevel = false;
bool restartLevel = false;
char gVersionTag[81] = "";
s8 s_playerIndices[CGame::kMaxPlayers] = {-1, -1, -1, -1};
// Kill releases this with delete[], so whoever fills it must allocate it with new[] and hand over
// ownership.
u8* checkpointData = nullptr;
int checkpointDataSize = 0;
int s_howManyPlayers = 1;
bool s_isCoOp = false;
int s_howManyCoOpPlayers = 2;

// The "Profile" switches of the developer's tweaks.
bool profileFrameRateSpike = false;
bool renderPerformanceMeterFlag = false;
bool g_ShowMemoryStats = false;

// The custom ambient light every level starts from.
float gDefaultCustomAmbientR = 0.2f;
float gDefaultCustomAmbientG = 0.2f;
float gDefaultCustomAmbientB = 0.2f;

namespace {

// The render textures every level gets: three of 256 x 256.
constexpr int kGameRenderTextures = 3;
constexpr int kGameRenderTextureSize = 256;

// The table receives the addresses of the switches, not copies, so the variables must live as long
// as the table does; globals meet that.
void registerRenderingTweaks()
{
    gGVars->insertInt("Rendering", "Render spec maps", &gSpecMapFlag, 0, 1, 1);
    gGVars->insertInt("Rendering", "Render bump maps", &gBumpMapFlag, 0, 1, 1);
    gGVars->insertBool("Rendering", "Render set", &gRenderSet);
    gGVars->insertBool("Rendering", "Render actors", &gRenderActors);
    gGVars->insertBool("Rendering", "Render opaque set", &gRenderOpaqueSet);
    gGVars->insertBool("Rendering", "Render transparent set", &gRenderTransparentSet);
    gGVars->insertBool("Rendering", "Render light mapped set", &gRenderLightMappedSetGeometry);
    gGVars->insertBool("Rendering", "Render vertex lit set", &gRenderVertexLitSetGeometry);
    gGVars->insertBool("Rendering", "Render dynamic lights on set", &gRenderDynamicLightsOnSetGeometry);
    gGVars->insertBool("Rendering", "Render set shadows", &gRenderSetShadows);
    gGVars->insertBool("Rendering", "Render actor shadows", &gRenderActorShadows);
    gGVars->insertBool("Profile", "Frame rate spike mode", &profileFrameRateSpike);
    gGVars->insertBool("Profile", "Render performance meters", &renderPerformanceMeterFlag);
    gGVars->insertBool("Profile", "Show Memory Stats", &g_ShowMemoryStats);
}

}  // namespace

// The initialiser list covers the manager pointers and the flags. The controls, lights, messages
// and fade are set up by the helpers called in the body.
CGame::CGame()
    : m_eventManager(nullptr),
      m_scriptEventManager(nullptr),
      m_screenManager(nullptr),
      m_metronome(nullptr),
      m_brainManager(nullptr),
      m_worldStateManager(nullptr),
      m_paused(false),
      m_soundPausedByLoop(false),
      m_levelChaining(false),
      m_playTutorial(false),
      m_dialogueOption(true),
      m_gestureManager(nullptr),
      m_reticleHistory(nullptr),
      m_optionsManager(nullptr),
      m_dialogueManager(nullptr),
      m_levelMetaDatabase(nullptr),
      m_itemDatabase(nullptr)
{
    // Set before the helpers below run, so that code they reach can already find the object.
    gGame = this;
    initPlayerControls();
    resetTimedLights();
    resetMessages();
    m_blankFrames = 0;
    m_gameOverTimer = 0.0f;
    // A checkpoint is nothing but character arrays, so zeroing the table makes every text in it
    // empty.
    memset(m_checkpoints, 0, sizeof m_checkpoints);
    gSaveGameId = -1;
}

CGame::~CGame()
{
    // If another game object has been published since, the global is left pointing at that one.
    if (gGame == this) {
        gGame = nullptr;
    }
}

bool CGame::InitSDM()
{
    // A second call keeps the list that exists. It is built with placement new in storage from
    // dlmalloc_calloc, so it must not be released with a plain delete.
    if (theActualDisplayList == nullptr) {
        void* const storage = dlmalloc_calloc(1, sizeof(CDisplayList));
        if (storage == nullptr) {
            GTFO("CGame::InitSDM - cannot allocate the display list");
        }
        theActualDisplayList = new (storage) CDisplayList;
    }
    // Steps that report failure stop the program here, because nothing later could run without
    // their pools; the others return no result to test.
    if (!CNavMesh::InitSDM()) {
        GTFO("Out of memory");
    }
    CPostProcessFx::InitSDM();
    if (!CEntityClassTypeRegistry::InitSDM()) {
        GTFO("Out of memory");
    }
    CSweepObjects::InitSDM();
    CVortexa::InitSDM();
    CROMFont::InitSDM();
    ProjectSpecificInitSDM();
    SSolverInstance::InitSDM();
    return theActualDisplayList != nullptr;
}

void CGame::ClearSDM()
{
    // Releases in the reverse of the order InitSDM used. The display list stays, and a later
    // InitSDM takes it up again.
    CROMFont::ClearSDM();
    CNavMesh::ClearSDM();
}

int CGame::GetNumPlayers()
{
    return s_howManyPlayers;
}

// Remembers whether the second pointer was on before a single-player game took it. If it was on, a
// count of 1 turns it off, a repeated 1 keeps the memory although the pointer is now off, and a 2
// turns it back on. If it was off from the start, the 2 leaves it off.
void CGame::SetNumPlayers(int players)
{
    // Whether a count of 1 switched the second remote's pointer off, so that a larger count gives it back.
    static bool secondPointerTaken = false;
    // The count is stored as given, without a range check; 0 or less changes nothing else.
    s_howManyPlayers = players;
    if (players != 1) {
        if (players > 1 && secondPointerTaken) {
            gController[1].setPointerOn(true);
            secondPointerTaken = false;
        }
        return;
    }
    // One player: the second remote's pointer goes, the one the cursor event names; the first player's
    // pointer stays on, or the front end's menu would have none left that works.
    secondPointerTaken = secondPointerTaken || gController[1].isPointerOn();
    gController[1].setPointerOn(false);
    // The count can be set before the game or its event bus exists. The pointer is still switched
    // off then, and only the event is left out.
    if (gGame != nullptr && gGame->m_eventManager != nullptr) {
        gGame->m_eventManager->TriggerEvent(cCursorStatusEvent(kCursorNoPointer, 1));
    }
}

void CGame::clearQueuedVideos()
{
    queuedVideoCount = 0;
    memset(queuedVideos, 0, sizeof queuedVideos);
}

// Scripts see only these numbers, so they must stay equal to the values of ETextAlignX in the code
// that receives them.
void exportTextAlignEnum()
{
    TalvoVirtualMachine::exportEnum("ETextAlignX");
    TalvoVirtualMachine::exportEnumValue("ETextAlignX", "eTextAlignX_Left", 0);
    TalvoVirtualMachine::exportEnumValue("ETextAlignX", "eTextAlignX_Center", 1);
    TalvoVirtualMachine::exportEnumValue("ETextAlignX", "eTextAlignX_Right", 2);
}

bool CGame::init()
{
    // The base comes first, and if it fails no manager has been created yet.
    if (!CGameBase::init()) {
        return false;
    }
    m_eventManager = created(new cEventManager);
    m_scriptEventManager = created(new cScriptEventManager);
    m_screenManager = created(new cScreenManager);
    m_collisionEventManager = cCollisionEventManager();
    m_metronome = created(new cMetronomeManager);
    // A second pointer to the same object, not a second owner; kill destroys the metronome through
    // the member and then clears this one.
    gMetronome = m_metronome;
    m_reticleHistory = created(new cReticleHistoryManager);
    // Must follow the creation of the script event manager, with which the project's own events
    // are registered.
    ProjectSpecificInit();
    m_scriptEventManager->RegisterEvent<cAnimationStoppedEvent>();
    m_scriptEventManager->RegisterEvent<cPushScreenGlobalStackEventData>();
    m_scriptEventManager->RegisterEvent<cRemoveScreenGlobalStackEventData>();
    m_scriptEventManager->RegisterEvent<cPushScreenPlayerStackEventData>();
    m_scriptEventManager->RegisterEvent<cRemoveScreenPlayerStackEventData>();
    m_scriptEventManager->RegisterEvent<cScreenRemovedEventData>();
    m_scriptEventManager->RegisterEvent<cPhysicsObjectSleepEvent>();
    m_scriptEventManager->RegisterEvent<cViewModeChangeEventData>();
    CConversationMgr::Init();
    CPhonemeParser::Init("sound/phonemes.txt");
    m_brainManager = created(new cBrainManager);
    m_worldStateManager = created(new cWorldStateManager);
    exportTextAlignEnum();
    checkpointData = nullptr;
    checkpointDataSize = 0;
    // Requests left over from an earlier run would end the first level at its first exit check.
    quitLevel = false;
    restartLevel = false;
    registerRenderingTweaks();
    CPostProcessFx::initDebugInfo();
    installController();
    m_soundPausedByLoop = false;
    m_cinematSkipTimer = 0.0f;
    return true;
}

void CGame::kill()
{
    // The views go before any manager is destroyed.
    for (int i = 0; i < gGameViewCount; ++i) {
        if (gGameViewList[i] != nullptr) {
            gGameViewList[i]->kill();
        }
    }
    CConversationMgr::Shutdown();
    CPhonemeParser::Shutdown();
    if (gMainView != nullptr) {
        static_cast<CGameView*>(gMainView)->kill();
    }
    gNetwork->killConnections();
    // Deleting a null pointer does nothing, so no test is needed. Clearing the pointer and size
    // afterwards keeps a second kill from freeing the block twice.
    delete[] checkpointData;
    checkpointData = nullptr;
    checkpointDataSize = 0;
    destroy(m_screenManager);
    destroy(m_metronome);
    gMetronome = nullptr;
    // Runs while the event managers, the databases and the gesture manager still exist, so the
    // project's own clean-up can use them.
    ProjectSpecificKill();
    destroy(m_scriptEventManager);
    destroy(m_levelMetaDatabase);
    destroy(m_eventManager);
    destroy(m_brainManager);
    destroy(m_worldStateManager);
    destroy(m_itemDatabase);
    destroy(m_gestureManager);
    destroy(m_reticleHistory);
    // The base goes after the managers: its scripts were the managers' last listeners.
    CGameBase::kill();
    destroy(s_gameDatabase);
}

void CGame::createSpecialTextures()
{
    // The old textures are released before the table that describes them is overwritten below.
    CMini3D::freeSpecialTextures();
    // Starts the table afresh with the game's own entries. The setup calls that follow only
    // describe what each system needs, and the last call creates the textures, so a new system's
    // setup belongs before it.
    gSpecialTextures.renderTextureCount = kGameRenderTextures;
    for (int i = 0; i < kGameRenderTextures; ++i) {
        gSpecialTextures.renderTextures[i].width = kGameRenderTextureSize;
        gSpecialTextures.renderTextures[i].height = kGameRenderTextureSize;
        gSpecialTextures.renderTextures[i].flags = 0;
    }
    gSpecialTextures.renderCubeMapCount = 0;
    CGameBase::createSpecialTextures();
    CPostProcessFx::setupSpecialTextures();
    // An empty name means that no level is loaded; the mirrors then get slot -1, which stands for
    // no texture.
    if (levelName[0] != '\0') {
        gMirrorGizmoManager.setupSpecialTextures();
    } else {
        gMirrorGizmoManager.textureSlot = -1;
    }
    CGameView::setupSpecialTextures();
    gPortalSet.setupSpecialTextures();
    CMini3D::createSpecialTextures();
}

void CGame::resetCaches()
{
    if (m_itemDatabase != nullptr) {
        m_itemDatabase->UnCacheItemDatabase();
    }
    gFire.reset();
    CCharacterInfoManager::reset();
    // The special textures freed here come back at the start of cache, which makes them again
    // before anything else.
    CMini3D::freeSpecialTextures();
    CGameBase::resetCaches();
}

bool CGame::cache(CStrList& errors, CStrList& warnings)
{
    createSpecialTextures();
    bool result = CGameBase::cache(errors, warnings);
    // The call stands to the left of && so that it runs even when an earlier step failed, and one
    // attempt gathers the errors of all three. Written the other way round, the first failure
    // would skip the rest.
    result = gFire.cache(errors, warnings) && result;
    result = CGameView::cache(errors, warnings) && result;
    // From here on the steps do not affect the result. Some of them receive the error list, so the
    // caller has to look at the list as well as the returned value.
    CCharacter::cache();
    CPhysicsObject::cache();
    CDecalManager::cache(errors, warnings);
    CMenuController::cache(errors, warnings);
    if (m_screenManager != nullptr) {
        m_screenManager->CacheTextures();
    }
    gameswf::CacheOverrideTextures(errors, warnings);
    if (m_gestureManager != nullptr) {
        m_gestureManager->vLoadGestures();
    }
    return result;
}

void CGame::unloadLevel()
{
    // The project's hook runs while the level is still loaded.
    ProjectSpecificPreUnloadLevel();
    CGameBase::unloadLevel();
    // Undoes any ambient light the level chose, so that it does not carry over into the next one.
    CActor::setDefaultCustomAmbient(gDefaultCustomAmbientR, gDefaultCustomAmbientG, gDefaultCustomAmbientB);
}

void CGame::unloadEverything()
{
    // The script programs go last, after the base has let go of what it loaded.
    CGameBase::unloadEverything();
    TalvoVirtualMachine::unloadAllUserPrograms();
}

void CGame::getMemoryUsageReport(COutStream& out, bool details)
{
    static const char* const kBannerRule = "****************************************************\n";
    out.printf("%s\n%s\n%s", kBannerRule, details ? " Memory usage detail\n" : " Memory usage summary\n",
               kBannerRule);
    CGameBase::getMemoryUsageReport(out, details);
}

void CGame::updateLevelIndicator(const char* text)
{
    if (gLevelIndicator != nullptr) {
        gLevelIndicator->update(text, 0);
    }
}

void CGame::resetCheats()
{
    CGameBase::resetCheats();
    // The time factor may not exist yet, or no longer; the base's cheats are reset either way.
    if (gTimeFactor != nullptr) {
        gTimeFactor->setCheatTimeFactor(1.0f);
    }
}

// The leading :: in these font methods reaches the free function of the same name. Without it each
// method would call itself without end.
void CGame::initFonts()
{
    ::initFonts();
}

void CGame::killFonts()
{
    ::killFonts();
}

void CGame::cacheFonts()
{
    ::cacheFonts();
}

CBitFont* CGame::loadFont(const char* name)
{
    return ::loadFont(name);
}

void CGame::scaleFontsToScreenResolution()
{
    ::scaleFontsToScreenResolution();
}

bool CGame::IsMenuLevel() const
{
    // The null test must stand first, since the database is absent until start-up has read it.
    return m_levelMetaDatabase != nullptr && m_levelMetaDatabase->vCurrentLevelIsMenu();
}

// Changes the flag and nothing else, and without a game object the request is dropped.
void GAME_Pause(bool paused)
{
    if (gGame != nullptr) {
        gGame->m_paused = paused;
    }
}

int GAME_GetPlayerProfileIndex(int player)
{
    if (player < 0 || player >= CGame::kMaxPlayers) {
        return -1;
    }
    // The stored byte is signed, so an unset slot's -1 reaches the caller as -1.
    return s_playerIndices[player];
}

bool GAME_isCoOp()
{
    return s_isCoOp;
}

int GAME_CoOpPlayerCount()
{
    return s_howManyCoOpPlayers;
}

void GAME_SetPlayerProfileIndex(int player, int profileIndex)
{
    if (player < 0 || player >= CGame::kMaxPlayers) {
        return;
    }
    // Index 3 stays 3, and -1 is masked to 255 and comes back as -1, which marks the slot as unset
    // again. Values from 128 to 255 read back as negative, so usable indices end at 127.
    s_playerIndices[player] = static_cast<s8>(profileIndex & 0xFF);
}

#include "game/game.h"

#include "cooking/interaction/interact_manager.h"
#include "cooking/progress/item_database.h"
#include "cooking/progress/level_meta_database.h"
#include "cooking/reticle_history.h"
#include "foundation/core/fatal.h"
#include "platform/font/rom_font.h"
#include "script/events/event_manager.h"
#include "script/events/game_events.h"
#include "script/events/script_event_manager.h"
#include "script/metronome/metronome.h"
#include "ui/screens/screen_manager.h"
#include "ui/swf/actionscript_bindings.h"
#include "ui/swf/game_swf_manager.h"
#include "ui/swf/gameswf_freetype.h"

CGame* gGame = nullptr;

namespace {

int s_howManyPlayers = 1;

}  // namespace

CGame::CGame()
    : m_eventManager(nullptr),
      m_scriptEventManager(nullptr),
      m_screenManager(nullptr),
      m_metronome(nullptr),
      m_paused(false),
      m_gestureManager(nullptr),
      m_reticleHistory(nullptr),
      m_levelMetaDatabase(nullptr),
      m_itemDatabase(nullptr)
{
    gGame = this;
    initPlayerControls();
}

CGame::~CGame()
{
    if (gGame == this) {
        gGame = nullptr;
    }
}

void CGame::InitSDM()
{
    CROMFont::InitSDM();
}

void CGame::ClearSDM()
{
    CROMFont::ClearSDM();
}

int CGame::GetNumPlayers()
{
    return s_howManyPlayers;
}

void CGame::SetNumPlayers(int players)
{
    s_howManyPlayers = players;
}

namespace {

template <typename T>
T* created(T* manager)
{
    if (manager == nullptr) {
        GTFO("Out of memory");
    }
    return manager;
}

template <typename T>
void destroy(T*& manager)
{
    delete manager;
    manager = nullptr;
}

}  // namespace

bool CGame::init()
{
    if (!CGameBase::init()) {
        return false;
    }
    m_eventManager = created(new cEventManager);
    m_scriptEventManager = created(new cScriptEventManager);
    m_screenManager = created(new cScreenManager);
    m_metronome = created(new cMetronomeManager);
    m_reticleHistory = created(new cReticleHistoryManager);
    ProjectSpecificInit();
    m_scriptEventManager->RegisterEvent<cAnimationStoppedEvent>();
    m_scriptEventManager->RegisterEvent<cPushScreenGlobalStackEventData>();
    m_scriptEventManager->RegisterEvent<cRemoveScreenGlobalStackEventData>();
    m_scriptEventManager->RegisterEvent<cPushScreenPlayerStackEventData>();
    m_scriptEventManager->RegisterEvent<cRemoveScreenPlayerStackEventData>();
    m_scriptEventManager->RegisterEvent<cScreenRemovedEventData>();
    m_scriptEventManager->RegisterEvent<cPhysicsObjectSleepEvent>();
    m_scriptEventManager->RegisterEvent<cViewModeChangeEventData>();
    return true;
}

void CGame::kill()
{
    // Scripts stop before the managers they listen through go away.
    CGameBase::kill();
    destroy(m_screenManager);
    destroy(m_metronome);
    ProjectSpecificKill();
    destroy(m_scriptEventManager);
    destroy(m_eventManager);
    destroy(m_reticleHistory);
    destroy(m_levelMetaDatabase);
    destroy(m_itemDatabase);
}

void CGame::ProjectSpecificInit()
{
    m_scriptEventManager->RegisterEvent<cMetronomeMeasureEventData>();
    m_scriptEventManager->RegisterEvent<cMetronomeHalfEventData>();
    m_scriptEventManager->RegisterEvent<cMetronomeQuarterEventData>();
    m_scriptEventManager->RegisterEvent<cMetronomeEighthEventData>();
    m_scriptEventManager->RegisterEvent<cMetronomeSixteenthEventData>();
}

void CGame::ProjectSpecificKill()
{
    delete cInteractManager::instance;
}

void CGame::ProjectSpecificInitGame()
{
    gSWFManager.mMouseCallback = ActionScript::MouseEventCallback;
    gSWFManager.mFSCallback = ActionScript::FSCallback;
    gSWFManager.mExternalInterfaceCallback = ActionScript::ExternalInterfaceCallback;
    m_levelMetaDatabase = created(new cQVLevelMetaDatabase);
    created(new cInteractManager);
}

void CGame::ProjectSpecificPostLevelInit()
{
    gameswf::freetype_glyph_provider* provider = gameswf::get_freetype_glyph_provider();
    if (provider == nullptr) {
        GTFO_FROM("gameQV", "No glyph provider created by ProjectSpecificPostLevelInit().");
    }
    for (const char* face : {"Majestos Pro Wide Black", "Majestos Pro Wide Regular", "Arial"}) {
        if (provider->get_face_entity(face, false, false) == nullptr) {
            GTFO_FROM("gameQV", "Failed to load one of the fonts.");
        }
    }
    if (!IsMenuLevel() && m_itemDatabase != nullptr) {
        m_itemDatabase->CacheItemDatabase();
    }
}

void CGame::ProjectSpecificPreUnloadLevel()
{
    ActionScript::LevelUnload();
}

bool CGame::cache(CStrList& errors, CStrList& warnings)
{
    gameswf::CacheOverrideTextures(errors, warnings);
    return CGameBase::cache(errors, warnings);
}

bool CGame::IsMenuLevel() const
{
    return m_levelMetaDatabase != nullptr && m_levelMetaDatabase->vCurrentLevelIsMenu();
}

void CGame::resetCaches()
{
    if (m_itemDatabase != nullptr) {
        m_itemDatabase->UnCacheItemDatabase();
    }
}

void GAME_Pause(bool paused)
{
    if (gGame != nullptr) {
        gGame->m_paused = paused;
    }
}

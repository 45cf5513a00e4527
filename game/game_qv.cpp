// The cooking game's project hooks: where the engine's game object learns about the cooking game's
// managers, screens, script classes, tweaks and events, and the front end's small game functions.
#include "game/game_qv.h"

#include "anim/character.h"
#include "cooking/actor_movement_manager.h"
#include "cooking/cooking_events.h"
#include "cooking/fluids/fluids.h"
#include "cooking/fluids/mixing_actor.h"
#include "cooking/food/cookable_actor.h"
#include "cooking/progress/dialogue_manager.h"
#include "cooking/gestures/gesture_events.h"
#include "cooking/gestures/gesture_manager_qv.h"
#include "cooking/gestures/scoring_manager.h"
#include "cooking/hint_manager.h"
#include "cooking/interaction/input_events.h"
#include "cooking/interaction/interact_manager.h"
#include "cooking/options_manager.h"
#include "cooking/progress/cooking_save_game_data.h"
#include "cooking/progress/item_database.h"
#include "cooking/progress/level_meta_database.h"
#include "cooking/progress/level_meta_globals.h"
#include "cooking/stations/chopping_knife.h"
#include "cooking/stations/clock.h"
#include "cooking/stations/cooking_meter.h"
#include "cooking/stations/drop_spot.h"
#include "cooking/stations/gatherable.h"
#include "cooking/stations/stove_knob.h"
#include "entity/player_data_manager.h"
#include "foundation/core/fatal.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/strings/string_utils.h"
#include "game/actionscript_bindings.h"
#include "game/game_view_qv.h"
#include "game/main_program.h"
#include "game/gameplay_screens.h"
#include "game/level_indicator.h"
#include "game/menu_controller.h"
#include "game/owned_objects.h"
#include "game/reticle_screen.h"
#include "game/script_sprite_screen.h"
#include "game/talvo_bindings.h"
#include "render/bit_font.h"
#include "ui/menus/menu.h"
#include "platform/input/controls.h"
#include "platform/sound/sound_front_end.h"
#include "script/events/event_manager.h"
#include "script/events/script_event_manager.h"
#include "script/metronome/metronome.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "script/tweaks/global_var_table.h"
#include "ui/screens/game_screens.h"
#include "ui/screens/screen_manager.h"
#include "ui/swf/game_swf_manager.h"
#include "ui/swf/gameswf_freetype.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Holds the choice of game across level changes. A playType of -1 makes
// HandleSkipToChallengeSelect do nothing, and the first chain to a level other than the main menu
// replaces it with 0, 1 or 2.
SGameModeInfo sGameModeInfo = {-1, 1, {}, {0, 0, 0, 0}};
bool sInExperience[CGame::kMaxPlayers] = {};
bool bAllowAttrackMode = true;
float g_fPlayAttractMode = 0.0f;
int gLastPlayerIndex_Error = -1;
bool s_tweakShowQAInfo = false;
float s_tweakDisplayListMinPixelHeight = 1.0f;
// The tweak table is given the address of each entry, as it is of the two tweaks above, so these
// must keep static storage for as long as the table may use them.
bool tweakSetSavePoint[kSavePointCount] = {};

const char* const kHUDFontFaces[3] = {"Majestos Pro Wide Black", "Majestos Pro Wide Regular", "Arial"};

namespace {

// One file serves the small, medium and large font hooks, so a change here alters all three sizes
// together.
const char* const kFontFileName = "ui\\font_QM_small";
// Besides naming the demo level, this is the name chainToLevel compares against to tell a return
// to the menu from the start of a game.
const char* const kDemoLevelName = "MainMenuAlpha.lvl";
const char* const kTitleScreenImage = "ui\\titleScreen.tga";
const char* const kFrontEndMovie = "alpha_menu";
const char* const kPauseMovie = "pause_screen";
constexpr float kAttractModeIdleSeconds = 30.0f;

// Unlike the two managers below, which ProjectSpecificInit makes, this one waits for
// ProjectSpecificInitGame. The level and frame hooks can meet it while it is still null, hence
// their checks.
cInteractManager* pInteractManager = nullptr;
cHintManager* pHintManager = nullptr;
cActorMovementManager* pActorMovementManager = nullptr;

// The four game views live here, so building them for each level never allocates.
cStaticizer<cGameViewQV> gameViewList[kMaxGameViews];

// The game object's storage, from the general heap.
void* sGameStorage = nullptr;

// The player token that the profile index selects; null outside the token table (-1 while no
// profile is chosen).
const SCookingPlayerToken* tokenOfProfile(int profileIndex)
{
    if (profileIndex < 0 || profileIndex >= SCookingSaveRecord::kTokenCount) {
        return nullptr;
    }
    // The result points into the save data itself and is no copy, so a caller that needs the name
    // or icon for later has to copy it, as chainToLevel does. The save data must have been
    // initialized first.
    return &CookingSaveGameData::GetSaveGameData()->tokens[profileIndex];
}

// Called on both sides of the screen set-up in ProjectSpecificPreSetupActors, so the loading
// display is drawn again while that work goes on.
void renderLoadingScreen()
{
    if (gLevelIndicator != nullptr) {
        gLevelIndicator->render(0);
    }
}

}  // namespace

void postSound(const char* eventName)
{
    if (gSound != nullptr) {
        gSound->startSfx(eventName);
    }
}

// ---------------------------------------------------------------------------------------------
// Start-up and shut-down

bool CGame::ProjectSpecificInitSDM()
{
    // Nothing here assigns gGame. The result depends on the CGame constructor setting it, and a
    // failed allocation leaves it null and gives false. With a game already present the call
    // changes nothing and answers true.
    if (gGame == nullptr) {
        sGameStorage = dlmalloc_calloc(1, sizeof(CGame));
        if (sGameStorage != nullptr) {
            new (sGameStorage) CGame;
        }
    }
    return gGame != nullptr;
}

void CGame::ProjectSpecificClearSDM()
{
    // Releases just the game that lives in sGameStorage; one set up by other means is left alone.
    // After a successful clear gGame is null, so a second call returns here.
    if (gGame == nullptr || gGame != sGameStorage) {
        return;
    }
    // Placement new built the object in heap storage, so the destructor has to be called by hand,
    // and before the storage is freed.
    gGame->~CGame();
    dlmalloc_free(sGameStorage);
    sGameStorage = nullptr;
    gGame = nullptr;
}

// Gives scripts names for the logical controls. The values are plain literals with a gap between 7
// and 17, so they do not follow by themselves if the control numbers change on the C++ side.
void exportLogicalControlEnum()
{
    TalvoVirtualMachine::exportEnum("ELogicalControl");
    TalvoVirtualMachine::exportEnumValue("ELogicalControl", "eControlActionLeft", 4);
    TalvoVirtualMachine::exportEnumValue("ELogicalControl", "eControlActionDown", 5);
    TalvoVirtualMachine::exportEnumValue("ELogicalControl", "eControlActionRight", 6);
    TalvoVirtualMachine::exportEnumValue("ELogicalControl", "eControlActionUp", 7);
    TalvoVirtualMachine::exportEnumValue("ELogicalControl", "eControlInteract", 17);
    TalvoVirtualMachine::exportEnumValue("ELogicalControl", "eControlGrab", 18);
    TalvoVirtualMachine::exportEnumValue("ELogicalControl", "eControlNavMenu", 19);
    TalvoVirtualMachine::exportEnumValue("ELogicalControl", "eControlPause", 20);
}

void CGame::ProjectSpecificInit()
{
    // The save data is set up before any manager is built. Later code, such as tokenOfProfile,
    // reads it without checking that it exists.
    CookingSaveGameData::Initialize();
    m_optionsManager = created(new cOptionsManager);
    m_dialogueManager = created(new cDialogueManager);
    ScoreMgr_LoadXML();
    pHintManager = created(new cHintManager);
    pActorMovementManager = created(new cActorMovementManager);

    exportLogicalControlEnum();

    // Script events are registered on a manager this hook does not create and does not check, so
    // m_scriptEventManager has to exist before the hook runs.
    m_scriptEventManager->RegisterEvent<cMetronomeMeasureEventData>();
    m_scriptEventManager->RegisterEvent<cMetronomeHalfEventData>();
    m_scriptEventManager->RegisterEvent<cMetronomeQuarterEventData>();
    m_scriptEventManager->RegisterEvent<cMetronomeEighthEventData>();
    m_scriptEventManager->RegisterEvent<cMetronomeSixteenthEventData>();
    m_scriptEventManager->RegisterEvent<sScriptCollideEvent>();
    RegisterInputEvents(*m_scriptEventManager);
    RegisterGestureEvents(*m_scriptEventManager);
    RegisterCookingEvents(*m_scriptEventManager);
    RegisterWiiControllerEvent(*m_scriptEventManager);
}

// Takes down what ProjectSpecificInit built and also the interact manager, which came later from
// ProjectSpecificInitGame. ScoreMgr_Unload is the counterpart of ScoreMgr_LoadXML.
void CGame::ProjectSpecificKill()
{
    destroy(m_optionsManager);
    destroy(m_dialogueManager);
    destroy(pInteractManager);
    destroy(pHintManager);
    destroy(pActorMovementManager);
    ScoreMgr_Unload();
}

bool CGame::ProjectSpecificInitTalvoBindings()
{
    // The script-side global classes come first and take no registry; the actor classes after them
    // are entered in gActorClassRegistry. No step here reports a failure, so the hook's answer is
    // true in every case.
    GestureGlobals::initClass();
    HintGlobals::initClass();
    InteractGlobals::initClass();
    LevelMetaDataGlobals::initClass();
    DialogueManagerGlobals::initClass();
    ActionscriptBindings::initClass();
    GeneralTalvoBindings::initClass();
    ScoringManager::initClass();
    PlayerDataManager::initClass();
    // The stations' classes in the order level files expect them; the others arrive with their items.
    CClock::initClass(gActorClassRegistry);
    CDropSpot::initClass(gActorClassRegistry);
    CCookingMeter::initClass(gActorClassRegistry);
    CChoppingKnife::initClass(gActorClassRegistry);
    CStoveKnob::initClass(gActorClassRegistry);
    CFluids::initClass(gActorClassRegistry);
    CFluidActor::initClass(gActorClassRegistry);
    CCookableActor::initClass(gActorClassRegistry);
    CMixingActor::initClass(gActorClassRegistry);
    CGatherable::initClass(gActorClassRegistry);
    // The heat-source functions.
    CookableActor::initClass();
    return true;
}

void CGame::ProjectSpecificInitTweaks()
{
    cReticleScreen::sInitTweaks();
    WiiControllerScreen::sInitTweaks();
    InitGestureTweaks();
    InitClockActorTweaks();
    CStoveKnob::sInitTweaks();
    InitInteractionsTweaks();
    cDialogueManager::sInitTweakValues();
    CCookingMeter::sInitTweaks();
    // The gesture manager is made here and not beside the other managers in ProjectSpecificInit,
    // so code that needs it depends on this hook having run.
    m_gestureManager = created(new cGestureManagerQV);
    // This switch gates everything ProjectSpecificDebugRender draws.
    gGVars->insertBool("__Debug", "Show QA Info", &s_tweakShowQAInfo);
    gGVars->insertPersistentFloat("Performance", "Min Pixel Height", &s_tweakDisplayListMinPixelHeight, 0.0f, 100.0f,
                                  1.0f);
    for (int i = 0; i < kSavePointCount; ++i) {
        tweakSetSavePoint[i] = false;
        char name[32];
        // Produces setCurrentSavePoint0 to setCurrentSavePoint9. Those names take 20 characters,
        // well inside the 31 the buffer can hold, and the limit matters if the prefix grows.
        snprintf(name, sizeof name, "setCurrentSavePoint%i", i);
        gGVars->insertBool("__Debug", name, &tweakSetSavePoint[i]);
    }
}

bool CGame::ProjectSpecificInitGame()
{
    // The movies' calls into the game are connected first, so they are in place even when there is
    // no screen manager and the hook returns early.
    gSWFManager.mMouseCallback = ActionScript::MouseEventCallback;
    gSWFManager.mFSCallback = ActionScript::FSCallback;
    gSWFManager.mExternalInterfaceCallback = ActionScript::ExternalInterfaceCallback;
    // The null checks let this hook run twice: a second start-up keeps the database and interact
    // manager it finds and makes no new ones.
    if (m_levelMetaDatabase == nullptr) {
        m_levelMetaDatabase = created(new cQVLevelMetaDatabase);
    }
    if (pInteractManager == nullptr) {
        pInteractManager = created(new cInteractManager);
    }
    if (m_screenManager == nullptr) {
        return true;
    }
    // Made ahead of the list because the gameplay screen takes the HUD in its constructor and
    // keeps using it.
    cHUDScreen* const hud = created(new cHUDScreen);
    // The position of the gameplay screen matters: the loop below recognises it as entry 3. A
    // screen inserted ahead of it means that index must move too.
    iScreen* const screens[] = {
        created(new cPauseScreen),
        created(new cScriptSpriteNonModalScreen),
        hud,
        created(new cGameplayScreen(hud)),
        created(new cReticleScreen(0)),
        created(new cReticleScreen(1)),
        created(new WiiControllerScreen(0)),
        created(new WiiControllerScreen(1)),
        created(new cErrorDialogScreen),
        created(new cNANDErrorDialogScreen),
        created(new cSoftwareKeyboardScreen),
    };
    // A second start-up finds the ids taken: the refused screens stay ours. The HUD lives on while a
    // registered gameplay screen of this round draws through it.
    bool gameplayRegistered = false;
    for (iScreen* screen : screens) {
        const bool registered = m_screenManager->RegisterScreen(screen);
        gameplayRegistered = gameplayRegistered || (registered && screen == screens[3]);
        // A refused HUD is spared in the loop because the gameplay screen made with it may have
        // been accepted and would be left with a dead pointer. Its fate is settled after the loop,
        // when that is known.
        if (!registered && screen != hud) {
            delete screen;
        }
    }
    // On a first start-up both screens register and the HUD stays. On a second one the gameplay
    // screen is refused and deleted, the lookup finds the older HUD under the same id, and the new
    // one is deleted. If the lookup returns this very HUD, the screen manager has it and it must
    // stay.
    if (!gameplayRegistered && m_screenManager->GetScreenByScreenID(hud->vGetID()) != hud) {
        delete hud;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Each level

void CGame::ProjectSpecificPreSetupActors()
{
    // A level left with the controller warning up (the automation leaves a level whatever stands on it).
    putControllerErrorAwayForNextLevel();
    // Each stack is cleared with both values of the flag, first the global stack and then every
    // player's. This comes before the pushes below, so the new level does not start on top of
    // screens left from the last one.
    m_screenManager->ClearAllScreens(false, cScreenManager::kGlobalStack);
    m_screenManager->ClearAllScreens(true, cScreenManager::kGlobalStack);
    m_screenManager->m_drawPointers = false;
    for (int player = 0; player < cScreenManager::kPlayerCount; ++player) {
        m_screenManager->ClearAllScreens(false, player);
        m_screenManager->ClearAllScreens(true, player);
    }
    renderLoadingScreen();
    // The stack is rebuilt from the bottom: the gameplay screen as the base, then the two
    // reticles, then the two controller screens. They are named by id, so ProjectSpecificInitGame
    // must have registered them.
    m_screenManager->SetBaseModalScreen(cGameplayScreen::s_screenID, cScreenManager::kGlobalStack);
    // The count of two matches the two reticle screens and two controller screens made at
    // start-up, and is separate from the number of player stacks cleared above.
    for (int player = 0; player < 2; ++player) {
        m_screenManager->PushScreen(cReticleScreen::GenerateScreenIDFromPlayerIndex(player), false,
                                    cScreenManager::kGlobalStack);
    }
    for (int player = 0; player < 2; ++player) {
        m_screenManager->PushScreen(WiiControllerScreen::GenerateScreenIDFromPlayerIndex(player), false,
                                    cScreenManager::kGlobalStack);
    }
    renderLoadingScreen();
    // First of three steps for interactions in a level: caching before the actors are set up,
    // SetupInteractableStuff after they are, and CleanupInteractableStuff before the level is
    // unloaded.
    if (pInteractManager != nullptr) {
        pInteractManager->CacheInteractableStuff();
    }
    if (pHintManager != nullptr) {
        pHintManager->SetupHints();
    }
}

void CGame::ProjectSpecificPostSetupActors()
{
    if (pInteractManager != nullptr) {
        pInteractManager->SetupInteractableStuff();
    }
}

void CGame::ProjectSpecificPostLevelInit()
{
    gameswf::freetype_glyph_provider* const glyphs = gameswf::get_freetype_glyph_provider();
    // The loop below uses the provider without another check, so this relies on GTFO_AT not
    // returning.
    if (glyphs == nullptr) {
        GTFO_AT("gameQV", 661, "No glyph provider created by ProjectSpecificPostLevelInit().");
    }
    // Every face is asked for at each level's start, so a missing font shows up here with its name
    // and the provider's error instead of later, when the HUD first draws text.
    for (const char* face : kHUDFontFaces) {
        if (glyphs->get_face_entity(face, false, false) == nullptr) {
            GTFO_AT("gameQV", 669, "Failed to load one of the fonts. (\"%s\": %s)", face, glyphs->face_error());
        }
    }
    // Menu levels skip the item database.
    if (!IsMenuLevel() && m_itemDatabase != nullptr) {
        m_itemDatabase->CacheItemDatabase();
    }
    if (m_dialogueManager != nullptr) {
        m_dialogueManager->Reset();
    }
    // Heat sources are kept outside any one level, so they are emptied here before the new level's
    // play begins.
    ClearHeatSources();
    // Each level starts with this flag false, whatever value the previous level left in it.
    cPauseScreen::s_AllowPauseScreen = false;
}

void CGame::ProjectSpecificPreUnloadLevel()
{
    // The interact manager lets go of its objects while the level is still loaded, and the movies
    // are told of the unload after that.
    if (pInteractManager != nullptr) {
        pInteractManager->CleanupInteractableStuff();
    }
    ActionScript::LevelUnload();
}

void CGame::ProjectSpecificBuildGameViewList()
{
    gGameViewCount = kMaxGameViews;
    for (int i = 0; i < kMaxGameViews; ++i) {
        // Deleting first makes a rebuild possible without an unbuild in between: the view left in
        // the slot is destroyed before a new one is constructed in the same storage.
        gameViewList[i].Delete();
        gGameViewList[i] = gameViewList[i].New();
    }
    // The main view, the render view and the view published to scripts are all view 0. The other
    // views are reachable through gGameViewList.
    gMainView = gGameViewList[0];
    gRenderView = gGameViewList[0];
    GameViewGlobals::publishViews(gGameViewList[0]);
}

// The views go before the characters, whose destructors tell the view they name that they go.
static void forgetCharacterViews(CActor* first)
{
    for (CActor* actor = first; actor != nullptr; actor = actor->nextInList) {
        if (CCharacter* const character = CCharacter::fromActor(actor)) {
            character->gameView = nullptr;
        }
    }
}

void CGame::ProjectSpecificUnbuildGameViewList()
{
    // Recycled characters are covered as well as active ones, since they too can still name a
    // view. Both passes must finish before the loop below destroys the views.
    forgetCharacterViews(firstActor);
    forgetCharacterViews(firstRecycledActor);
    for (int i = 0; i < kMaxGameViews; ++i) {
        gameViewList[i].Delete();
        gGameViewList[i] = nullptr;
    }
    // With the views gone, each global that pointed at one is cleared, and scripts are handed null
    // so they do not keep a destroyed view.
    gRenderView = nullptr;
    gMainView = nullptr;
    GameViewGlobals::publishViews(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Every frame

void CGame::ProjectSpecificSimulate()
{
    const float dt = dT();
    // The saves the movies asked for since the last frame, written once: a movie that asks in a loop
    // cannot hold the frame.
    CookingSaveGameData::SaveIfRequested();
    // The frame has three separate gates. Interactions stop while a global modal screen blocks
    // updates, hints run regardless, and dialogue and actor movement stop while the screens pause
    // the game.
    if (pInteractManager != nullptr && !m_screenManager->GlobalModalBlockingUpdates()) {
        pInteractManager->Update(dt);
    }
    if (pHintManager != nullptr) {
        pHintManager->UpdateHints(dt);
    }
    if (!m_screenManager->ShouldPauseGame()) {
        if (m_dialogueManager != nullptr) {
            m_dialogueManager->Update(dt);
        }
        if (cActorMovementManager::m_instance != nullptr) {
            cActorMovementManager::m_instance->Update(dt);
        }
    }
}

void CGame::ProjectSpecificDebugRender()
{
    if (!s_tweakShowQAInfo || gDebugFont == nullptr) {
        return;
    }
    char version[128];
    snprintf(version, sizeof version, "QA Version : %s", gVersionTag[0] != '\0' ? gVersionTag : "<unset>");
    char time[32];
    // The cast drops any fraction of playTime, so 59.9 is shown as 59.
    formatGameplayTime(time, sizeof time, static_cast<int>(playTime));
    char gameTime[64];
    snprintf(gameTime, sizeof gameTime, "GameTime: %s", time);
    gDebugFont->drawText(version, 20, 20, 0xFFFFFFFFu, 0xFF000000u);
    gDebugFont->drawText(gameTime, 20, 40, 0xFFFFFFFFu, 0xFF000000u);
    gDebugFont->flush();
}

// ---------------------------------------------------------------------------------------------
// Names

const char* CGame::ProjectSpecificGetSmallFontFileName()
{
    return kFontFileName;
}

const char* CGame::ProjectSpecificGetMediumFontFileName()
{
    return kFontFileName;
}

const char* CGame::ProjectSpecificGetLargeFontFileName()
{
    return kFontFileName;
}

const char* CGame::ProjectSpecificGetDemoLevelName()
{
    return kDemoLevelName;
}

const char* CGame::ProjectSpecificGetTitleScreenImageName()
{
    return kTitleScreenImage;
}

// ---------------------------------------------------------------------------------------------
// The front end's game functions

bool chainToLevel(const char* levelName, int numPlayers, bool isCoOp)
{
    // The length test leaves room for the terminator: a name may be at most one character shorter
    // than gLevelToLoad. It stands ahead of every assignment, which is what lets a refusal leave
    // the state untouched.
    if (gGame == nullptr || levelName == nullptr || strlen(levelName) >= sizeof gLevelToLoad) {
        return false;
    }
    // Counts outside the range are pulled in and not refused: 0 becomes 1, and 7 becomes 4.
    const int players = numPlayers < 1 ? 1 : (numPlayers > CGame::kMaxPlayers ? CGame::kMaxPlayers : numPlayers);
    if (__kvo_stricmp(levelName, kDemoLevelName) == 0) {
        // Going back to the menu leaves sGameModeInfo as it was, so HandleSkipToChallengeSelect
        // can hand the last choice back to the front end.
        bAllowAttrackMode = true;
    } else {
        bAllowAttrackMode = false;
        int profiles[CGame::kMaxPlayers];
        for (int i = 0; i < CGame::kMaxPlayers; ++i) {
            profiles[i] = GAME_GetPlayerProfileIndex(i);
        }
        // Co-op is tested first, so it gives 2 even for one player. Otherwise one player gives 0
        // and, for example, three give 1.
        sGameModeInfo.playType = isCoOp ? 2 : (players == 1 ? 0 : 1);
        sGameModeInfo.playerCount = players;
        for (int i = 0; i < players; ++i) {
            const SCookingPlayerToken* const token = tokenOfProfile(profiles[i]);
            // The precision limits how far Name is read, so it need not end in a terminator, and
            // snprintf cuts the copy to 15 characters plus its own. A player without a token gets
            // an empty name and icon 0. Slots past the player count keep their old contents.
            snprintf(sGameModeInfo.tokenNames[i], SGameModeInfo::kTokenNameSize, "%.*s",
                     SCookingPlayerToken::kNameSize - 1, token != nullptr ? token->Name : "");
            sGameModeInfo.tokenIcons[i] = token != nullptr ? token->Icon : 0;
        }
    }
    postSound("UI_FrontEnd_Music_Stop");
    postSound("UI_Restore");
    quitLevel = true;
    gLevelToLoad[0] = '\0';
    s_isCoOp = isCoOp;
    // Co-op counts as one player with a team: three people give s_howManyPlayers 1 and
    // s_howManyCoOpPlayers 3. Outside co-op the same three give s_howManyPlayers 3, and the co-op
    // count keeps its old value, so it has meaning only while s_isCoOp is set.
    if (isCoOp) {
        s_howManyPlayers = 1;
        s_howManyCoOpPlayers = players;
    } else {
        s_howManyPlayers = players;
    }
    gGame->chainToNextLevel(levelName);
    // Experience flags belong to the level being left, so all of them are cleared for the next
    // one, including those of players who are not taking part.
    for (bool& flag : sInExperience) {
        flag = false;
    }
    return true;
}

void GAME_PassController(int nextPlayer)
{
    if (nextPlayer < 1 || nextPlayer > CGame::kMaxPlayers) {
        return;
    }
    // Players are numbered from 1 here but profile slots from 0, so player 2 uses slot 1.
    const SCookingPlayerToken* const token = tokenOfProfile(GAME_GetPlayerProfileIndex(nextPlayer - 1));
    // Both variables are set before the invoke, so the movie finds them in place when
    // IV_PassController runs. Without a token the icon sent is 0.
    ActionScript_SetVariable(kPauseMovie, "hp_next_player_index", static_cast<float>(nextPlayer));
    ActionScript_SetVariable(kPauseMovie, "hp_next_token_index", static_cast<float>(token != nullptr ? token->Icon : 0));
    ActionScript_Invoke(kPauseMovie, "IV_PassController");
}

void GAME_SetInExp(int player, bool inExperience)
{
    if (player < 0 || player >= CGame::kMaxPlayers) {
        return;
    }
    sInExperience[player] = inExperience;
}

bool GAME_GetInExp(int player)
{
    if (player < 0 || player >= CGame::kMaxPlayers) {
        return false;
    }
    return sInExperience[player];
}

void GAME_CheckForAttractMode()
{
    // While the credits play, the idle count goes back to zero at every check, so watching them
    // does not count as leaving the game idle.
    if (ActionScript_GetVariable(kFrontEndMovie, "credits_are_playing") != 0.0f) {
        ResetLastIdleTime();
        g_fPlayAttractMode = 0.0f;
    }
    if (bAllowAttrackMode && g_fPlayAttractMode > kAttractModeIdleSeconds) {
        ResetLastIdleTime();
        g_fPlayAttractMode = 0.0f;
    }
}

void CGame::HandleSkipToChallengeSelect()
{
    if (sGameModeInfo.playType == -1) {
        return;
    }
    // chainToLevel stores 1 to 4, but the structure is open to other code, so the count is limited
    // again before it decides which array entries are read.
    const int players = sGameModeInfo.playerCount < 0
                            ? 0
                            : (sGameModeInfo.playerCount > kMaxPlayers ? kMaxPlayers : sGameModeInfo.playerCount);
    ActionScript_SetVariable(kFrontEndMovie, "play_type", static_cast<float>(sGameModeInfo.playType));
    ActionScript_SetVariable(kFrontEndMovie, "num_players", static_cast<float>(sGameModeInfo.playerCount));
    // All four slots are written, not just those in use, so nothing from an earlier game stays in
    // the movie. With two players, p1 and p2 get their data while p3 and p4 get an empty name and
    // -1 for both indexes. The movie counts from 1, the arrays from 0.
    for (int i = 0; i < kMaxPlayers; ++i) {
        const bool playing = i < players;
        char name[48];
        snprintf(name, sizeof name, "player_info.p%d.token_name", i + 1);
        ActionScript_SetVariableStr(kFrontEndMovie, name, playing ? sGameModeInfo.tokenNames[i] : "");
        snprintf(name, sizeof name, "player_info.p%d.token_index", i + 1);
        ActionScript_SetVariable(kFrontEndMovie, name, static_cast<float>(playing ? sGameModeInfo.tokenIcons[i] : -1));
        snprintf(name, sizeof name, "player_info.p%d.player_index", i + 1);
        ActionScript_SetVariable(kFrontEndMovie, name, static_cast<float>(playing ? GAME_GetPlayerProfileIndex(i) : -1));
    }
    // Nothing the front end chose asks for the tutorial again on the way back to the challenges.
    ActionScript_SetVariable(kFrontEndMovie, "require_tutorial", 0.0f);
    // The invoke comes last because the movie's handler should find every variable above already
    // set.
    ActionScript_Invoke(kFrontEndMovie, "IV_SkipToChallenges");
}

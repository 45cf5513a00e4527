/*
 * Connects lower layers (input, sound, scripts, collision, rendering, interface) to the running
 * game through function pointers they own. registerEngineHooks stores the adapters below in those
 * pointers and calls further register functions for the remaining groups. The adapters keep no
 * game state of their own: they look up globals such as gGame, gGameViewList and gHeroList when
 * called, so they can be installed before a game exists. Many answer with null, false or no action
 * while their object is absent, and callers have to accept that as a normal answer. The dev menu
 * builders are the exception in using static scratch arrays, which hold meaningful data only
 * during one build.
 */
#include "game/engine_hooks.h"

#include "anim/character.h"
#include "anim/deformable_model_instance.h"
#include "collision/bounding_volume_tree.h"
#include "collision/collision_info.h"
#include "cooking/engine_utils.h"
#include "cooking/fluids/fluid_advection_module.h"
#include "cooking/gestures/gesture_manager.h"
#include "cooking/interaction/input_events.h"
#include "cooking/progress/level_meta_database.h"
#include "cooking/reticle_history.h"
#include "entity/actor.h"
#include "entity/boxactor.h"
#include "entity/character_base.h"
#include "entity/entity.h"
#include "entity/entity_handle.h"
#include "entity/gizmo.h"
#include "entity/sign.h"
#include "foundation/core/console_os.h"
#include "foundation/core/fatal.h"
#include "foundation/files/disc_errors.h"
#include "foundation/files/file_info.h"
#include "foundation/strings/string_utils.h"
#include "physics/geom.h"
#include "physics/physics.h"
#include "game/actionscript_bindings.h"
#include "game/camera_push.h"
#include "game/disc_error_screens.h"
#include "game/game.h"
#include "game/game_base.h"
#include "game/game_view.h"
#include "game/hud_bindings.h"
#include "game/level_indicator.h"
#include "platform/input/controller.h"
#include "effects/particle_fx.h"
#include "platform/input/controls.h"
#include "platform/save/nand_storage.h"
#include "platform/sound/dialog_database.h"
#include "platform/sound/sound_front_end.h"
#include "platform/time/frame_time.h"
#include "render/base_view.h"
#include "render/gx/home_menu.h"
#include "render/model.h"
#include "render/sky_box.h"
#include "render/texture_cache.h"
#include "script/devmenu/dev_menu.h"
#include "script/events/event_manager.h"
#include "script/metronome/metronome.h"
#include "script/sound/sound_script.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "ui/elements/font_manager.h"
#include "ui/elements/game_fonts.h"
#include "ui/screens/screen_game_hooks.h"
#include "ui/screens/screen_manager.h"
#include "ui/screens/software_keyboard_screen.h"
#include "ui/screens/wii_controller_screen.h"
#include "ui/screens/wii_strap_screen.h"
#include "ui/swf/game_swf_manager.h"
#include "world/portal_set.h"
#include "world/room.h"
#include "world/trigger.h"
#include "world/water.h"

#include <cstdlib>

namespace {

CGameBase* runningGameObject()
{
    return gGame;
}

// The game's share of a remote's poll: the gestures see every sample, oldest first, and the pointer
// is smoothed over its recent positions.
void feedGameInput(int channel, const KPADStatus* samples, int sampleCount)
{
    // The game object is read here without a test, so this hook may run only while a game exists;
    // the null checks below cover just its gesture manager and reticle history.
    const float frameTime = gGame->frameTime;
    if (gGame->m_gestureManager != nullptr && sampleCount > 0) {
        // The frame is shared equally among its samples so that the gesture time adds up to one
        // frame: 0.030 s with 3 samples gives 0.010 s each. The sampleCount test above also keeps
        // this division from meeting zero.
        const float dt = frameTime / sampleCount;
        // The newest sample sits at index 0, so the loop counts down to replay the movement in the
        // order it was made.
        for (int i = sampleCount - 1; i >= 0; --i) {
            gGame->m_gestureManager->vUpdateGestures(channel, samples[i], dt);
        }
    }
    SController& controller = gController[channel];
    // Both pointer axes must be valid before a position enters the history. Otherwise the history
    // is not fed and the axes keep what the poll wrote.
    if (gGame->m_reticleHistory != nullptr && controller.pointerValid[0] == 1 && controller.pointerValid[1] == 1) {
        // The entry has to be taken before the pointer axes are overwritten below, or the history
        // would be fed its own smoothed output instead of the measured position.
        const sPointerHistoryEntry entry = {controller.axis[kAxisPointerX], controller.axis[kAxisPointerY], frameTime};
        const unsigned remote = static_cast<unsigned>(channel);
        gGame->m_reticleHistory->UpdatePosition(remote, entry, frameTime);
        controller.axis[kAxisSmoothedPointerX] = gGame->m_reticleHistory->GetSmoothedX(remote);
        controller.axis[kAxisSmoothedPointerY] = gGame->m_reticleHistory->GetSmoothedY(remote);
        // The smoothed position also replaces the plain pointer axes, so code that reads either
        // pair after this call sees the same values.
        controller.axis[kAxisPointerX] = controller.axis[kAxisSmoothedPointerX];
        controller.axis[kAxisPointerY] = controller.axis[kAxisSmoothedPointerY];
    }
}

// The start-up screens move on at once once the wrist-strap reminder is acknowledged.
void acknowledgeStrapScreen()
{
    // A skip that was already requested ends here, so repeated acknowledgements do not bump the
    // start-up list again.
    if (gWiiStrapScreen == nullptr || gWiiStrapScreen->IsSkipRequested()) {
        return;
    }
    gWiiStrapScreen->RequestSkip();
    bump_startup_screen_list();
}

bool updateHomeMenu()
{
    return CWiiHomeMenu::Update();
}

// Returns the pause state from before the menu, which must come back through
// resumeGameAfterHomeMenu. A game that was already paused then stays paused: true is returned here
// and GAME_Pause(true) is called again on the way out.
bool pauseGameForHomeMenu()
{
    // The flag is read before GAME_Pause, since afterwards it would no longer tell whether the
    // game had been paused earlier.
    const bool wasPaused = gGame != nullptr && gGame->m_paused;
    if (gGame != nullptr) {
        GAME_Pause(true);
    }
    return wasPaused;
}

void resumeGameAfterHomeMenu(bool wasPaused)
{
    if (gGame != nullptr) {
        GAME_Pause(wasPaused);
    }
}

// Matters only while the strap screen exists: the screen gets the milliseconds first, and then the
// start-up list is bumped so that it is looked at with the new time in place.
void homeMenuClosed(int milliseconds)
{
    if (gWiiStrapScreen != nullptr) {
        gWiiStrapScreen->SetAccumulatedErrorTime(milliseconds);
        bump_startup_screen_list();
    }
}

void enableActorSound(CActor* actor)
{
    actor->enableWwiseGameObject();
}

bool waterHeightUnder(const CVector& point, float* height)
{
    return gWater != nullptr && gWater->getHeight(point, height);
}

CVector actorPosition(const CActor* actor)
{
    return actor->pos;
}

// Sends the begin and end notifications in their usual order for a line that will not play, so
// that whoever waits for the end is not left waiting. Both carry a null pointer, which the handler
// has to accept.
void dialogueNeverStarted(WWiseCallbackHandler* handler)
{
    handler->BeginNotify(0, nullptr);
    handler->EndNotify(0, nullptr);
}

bool hasGame()
{
    return gGame != nullptr;
}

cScreenManager* screenManager()
{
    return gGame != nullptr ? gGame->m_screenManager : nullptr;
}

// The pointer leads into the game object itself, so it must not be kept beyond the life of that
// object. A player number outside 0 to kPlayerControlCount - 1 gives null.
SControls* playerControls(int player)
{
    if (gGame == nullptr || player < 0 || player >= CGame::kPlayerControlCount) {
        return nullptr;
    }
    return &gGame->m_controls[player];
}

void debounceControls()
{
    if (gGame != nullptr) {
        gGame->debounceControls(false);
    }
}

bool gamePaused()
{
    return gGame != nullptr && gGame->m_paused;
}

int gameViewCount()
{
    return gGameViewCount;
}

// The index is checked against the size of the list, not against the number of views in use, so a
// valid index can still give null.
const CBaseView* gameView(int index)
{
    return index >= 0 && index < kMaxGameViews ? gGameViewList[index] : nullptr;
}

// The text becomes an event for whoever listens; without an event manager it is dropped, not kept
// for later.
void raiseKeyboardInput(const char* text)
{
    if (cEventManager::m_Instance != nullptr) {
        cEventManager::m_Instance->TriggerEvent(cSoftwareKeyboardInputEvent(DynamicString(text)));
    }
}

void raiseButtonPress(int player, const char* button)
{
    if (cEventManager::m_Instance != nullptr) {
        cEventManager::m_Instance->TriggerEvent(cUIButtonPressEvent(player, DynamicString(button)));
    }
}

// Checked against the number of views in use, unlike gameView, so a slot past that number counts
// as having no actor.
bool playerViewHasActor(int player)
{
    const CGameView* const view = player >= 0 && player < gGameViewCount ? gGameViewList[player] : nullptr;
    return view != nullptr && view->getActor() != nullptr;
}

int heroCount()
{
    return gHeroCount;
}

// Ports 2 and 3 have no hero slot.
bool portHasHero(int port)
{
    return port >= 0 && port < kMaxHeroes && gHeroList[port].GetHeroCharacter() != nullptr;
}

float screenFieldOfView()
{
    return s_tweakPushCamFOV;
}

void holdLoadingScreen(bool enable)
{
    CLevelIndicator* const indicator = gLevelIndicator;
    if (indicator == nullptr) {
        return;
    }
    if (enable) {
        indicator->enableRender();
    } else {
        indicator->disableRender();
    }
}

const char* currentLevelName()
{
    return gCurrentLevelName;
}

void addEffectsToDisplayList(CDisplayList& list)
{
    gFx.addToDisplayList(list);
}

void addEffectDebugToDisplayList(CDisplayList& list)
{
    gFx.addDebugToDisplayList(list);
}

void addPhysicsDebugToDisplayList(CDisplayList& list)
{
    gPhysics->addDebug3DToDisplayList(list, nullptr);
}

void reportCollisionPair(const CActor* actor, const CActor* otherActor)
{
    if (gGame != nullptr) {
        gGame->m_collisionEventManager.CollisionNotify(actor, otherActor);
    }
}

// --- The game's metronome and pause.

cMetronomeManager* gameMetronome()
{
    return gGame != nullptr ? gGame->m_metronome : nullptr;
}

// The tests run from the game to its screen manager, so the last call is reached only when both
// exist; without them nothing asks for a pause.
bool gameShouldPause()
{
    return gGame != nullptr && gGame->m_screenManager != nullptr && gGame->m_screenManager->ShouldPauseGame();
}

// --- The dev menu's actor pages.

constexpr int kMaxActorClasses = 128;

// Scratch lists of the builders; large enough for the most a level may hold.
CEntityClassType* sClassList[kMaxActorClasses];
// Refilled from index 0 by each build. Entries past the current count may point to actors of an
// earlier build and must not be read.
CActor* sActorList[CGameBase::kMaxActorsInSituation];

// qsort passes the addresses of array elements, and the elements are themselves pointers, so the
// argument has to be read through one more level before the name can be reached.
int static_actorTypeNameCmpFunc(const void* a, const void* b)
{
    const CEntityClassType* const first = *static_cast<CEntityClassType* const*>(a);
    const CEntityClassType* const second = *static_cast<CEntityClassType* const*>(b);
    return __kvo_stricmp(first->name, second->name);
}

int static_actorNameCmpFunc(const void* a, const void* b)
{
    const CActor* const first = *static_cast<CActor* const*>(a);
    const CActor* const second = *static_cast<CActor* const*>(b);
    return __kvo_stricmp(first->getName(), second->getName());
}

// Lists the classes that have a create function, sorted by name. At most kMaxActorClasses are
// taken, in registry order and before sorting, so beyond 128 the registry order decides which ones
// appear. Without a registry the node simply gets no children.
bool buildActorClassTypeMenu(CDevMenuNode* node)
{
    if (gActorClassRegistry == nullptr) {
        return true;
    }
    int count = 0;
    for (int i = 0; i < gActorClassRegistry->getCount() && count < kMaxActorClasses; ++i) {
        CEntityClassType* const type = gActorClassRegistry->getEntry(i);
        if (type->createFunction != nullptr) {
            sClassList[count++] = type;
        }
    }
    qsort(sClassList, static_cast<size_t>(count), sizeof(sClassList[0]), static_actorTypeNameCmpFunc);
    for (int i = 0; i < count; ++i) {
        node->addChild(kDevMenuNodeActorClass, sClassList[i]->name, nullptr, sClassList[i]);
    }
    return true;
}

// Walks the game's linked list of actors, sorts the collected pointers by name and adds a child
// node for each valid one. Unlike the class list, which stops at its limit, too many actors is a
// fatal error.
bool buildActorsMenu(CDevMenuNode* node)
{
    if (gGameBase == nullptr) {
        return true;
    }
    int count = 0;
    for (CActor* actor = gGameBase->firstActor; actor != nullptr; actor = actor->nextInList) {
        // Tested before the store, so a situation with exactly kMaxActorsInSituation actors still
        // fits and only one more raises the error.
        if (count >= CGameBase::kMaxActorsInSituation) {
            GTFO("Too many actors in situation (max is %d)", CGameBase::kMaxActorsInSituation);
        }
        sActorList[count++] = actor;
    }
    qsort(sActorList, static_cast<size_t>(count), sizeof(sActorList[0]), static_actorNameCmpFunc);
    for (int i = 0; i < count; ++i) {
        // Validity is tested only now, so invalid actors also count towards the limit and have
        // their names compared during the sort.
        if (sActorList[i]->isValid()) {
            node->addChild(kDevMenuNodeActor, sActorList[i]->getName(), nullptr, sActorList[i]);
        }
    }
    return true;
}

void addActorDebugVars(void* actor, CDevMenuNode* node)
{
    static_cast<CActorBase*>(actor)->addDebugVars(node);
}

// --- The UI's movie manager behind movie textures.

void initMovies()
{
    gSWFManager.init();
}

void resetMovies()
{
    gSWFManager.textureCacheEmptied();
}

void killMovies()
{
    gSWFManager.kill();
}

void clearMovieGlyphs()
{
    gSWFManager.clearGlyphs();
}

gameswf::root* loadTextureMovie(const char* name, String& error)
{
    return gSWFManager.loadMovie(name, true, error);
}

// --- The actors that collision queries leave out.

bool actorIsOfType(const CActor* actor, const char* typeNames)
{
    return actor->isOfType(typeNames);
}

bool actorIsCollidable(const CActor* actor)
{
    return (actor->flags & kActorFlagCollidable) != 0;
}

// --- Entity references that scripts hand to what lies below the entities.

bool isLiveEntityOfClass(const void* object, const char* className)
{
    return CEntity::isOfTypeHash(static_cast<const CEntity*>(object), CEntityClassTypeRegistry::computeHash(className));
}

// --- The level set's moon, read with the sky.

void setLevelMoon(const CVector& direction, s32 red, s32 green, s32 blue)
{
    gPortalSet.setMoonDir(direction);
    gPortalSet.setMoonColor(red, green, blue);
}

// --- The level's mirrors and picture cameras, drawn by the views.

int addGizmoScenes(CDisplayList& list)
{
    // The two calls stand in separate statements to fix their order, mirrors before picture
    // cameras; in a single sum C++ would leave the order of the two calls open.
    int added = gMirrorGizmoManager.addScenesToDisplayList(list);
    added += gRTTGizmoManager.addScenesToDisplayList(list);
    return added;
}

// --- The rooms' collision parts, which the faces of their trees name.

const CCollisionPart* roomCollisionPart(const CRoom* room, int index)
{
    return room->getCollisionPart(index);
}

// --- The box trees of models' collision meshes; a model's tree names no room.

CBoundingVolumeTree* createCollisionMeshTree()
{
    // The caller owns the new tree and has to give it back through destroyCollisionMeshTree, which
    // deletes it.
    return new CBoundingVolumeTree;
}

void loadCollisionMeshTree(CBoundingVolumeTree* tree, CInStream& in)
{
    tree->loadBinary(in, nullptr);
}

void destroyCollisionMeshTree(CBoundingVolumeTree* tree)
{
    delete tree;
}

// --- The actors that own physics geoms, for the contact rules.

SGeomActorHandle geomActorHandle(const CActor* actor)
{
    // The handle is taken apart into its slot and unique id, so the physics side can store a weak
    // reference without knowing the entity types. conveyorMotion puts the same two numbers back
    // together.
    const CEntityHandleBase handle(actor);
    SGeomActorHandle out;
    out.slot = handle.slot;
    out.uniqueId = handle.uniqueId;
    return out;
}

// Writes its two results only when the actor is a character; on false the caller's variables keep
// their old values.
bool characterContact(const CActor* actor, float& contactOffsetY, bool& moving)
{
    const CCharacterBase* const character =
        static_cast<const CCharacterBase*>(CEntity::cast(actor, CCharacterBase::registryEntry.nameHash));
    if (character == nullptr) {
        return false;
    }
    contactOffsetY = character->contactOffset.y;
    // Only x and z count as moving: a move vector of (0, -5, 0), straight down, gives false, while
    // (0.1, 0, 0) gives true.
    moving = character->moveVector.x != 0.0f || character->moveVector.z != 0.0f;
    return true;
}

// Gives the belt's direction and speed for a geom whose owner is still the entity the handle was
// made from. On false neither axis nor speed is written, so the caller must look at the result
// first.
bool conveyorMotion(const CActor* owner, SGeomActorHandle handle, CVector& axis, float& speed)
{
    CEntityHandleBase weak;
    weak.slot = handle.slot;
    weak.uniqueId = handle.uniqueId;
    const CEntity* const entity = weak.ptr();
    // The order matters: the owner pointer may have outlived its actor, so it is only compared
    // until the handle has resolved to that same entity, and only then is isValid called on it.
    if (entity == nullptr || entity != static_cast<const CEntity*>(owner) || !owner->isValid()) {
        return false;
    }
    // Directions 1 and 2 run along the third column of the actor's matrix, forwards and backwards;
    // 3 and 4 run along the first column, backwards and forwards. With an identity matrix, 3 gives
    // (-1, 0, 0) and 4 gives (1, 0, 0). Other values mean there is no conveyor.
    switch (owner->conveyorDirection) {
        case 1:
            axis = owner->dirMat.getColumn(2);
            break;
        case 2:
            axis = -owner->dirMat.getColumn(2);
            break;
        case 3:
            axis = -owner->dirMat.getColumn(0);
            break;
        case 4:
            axis = owner->dirMat.getColumn(0);
            break;
        default:
            return false;
    }
    speed = owner->conveyorSpeed;
    return true;
}

// Level of detail measures from the camera of the player the first hero belongs to.
bool firstHeroViewPosition(CVector& position)
{
    // The hero count is tested before slot 0 is read, and the slot may still hold no character. In
    // either case the function returns false and leaves the position untouched.
    const CCharacter* const hero = gHeroCount > 0 ? gHeroList[0].GetHeroCharacter() : nullptr;
    if (hero == nullptr || hero->gameView == nullptr) {
        return false;
    }
    position = hero->gameView->viewPosition;
    return true;
}

// The camera-inside trigger types watch the main view's camera.
bool mainCameraPosition(CVector* out)
{
    if (gMainView == nullptr) {
        return false;
    }
    *out = gMainView->viewPosition;
    return true;
}

// Signs draw with the fonts of the game's font manager; a negative type is the engine's default font.
CBitFont* signFont(int fontType)
{
    if (fontType < 0) {
        return gMatrixFont;
    }
    return cFontManager::GetFontFromEnumeration(static_cast<cFontManager::eFontType>(fontType));
}

}  // namespace

// Detaches the view from its character. The level start binds views through the same reset by
// passing the hero, so passing null leaves the view without one.
static void forgetCharacterView(CGameView* view)
{
    view->reset(nullptr);
}

static void resetCharacterViewCamera(CGameView* view)
{
    view->resetCamera();
}

static void characterViewCamera(CGameView* view, CVector* position, CEulerAngles* angles)
{
    *position = view->viewPosition;
    *angles = view->viewOrientation;
}

// Passes the same shake to the views in use, skipping slots of the list that are empty.
static void shakeEveryGameView(float strength, float duration, float rampUp, float rampDown)
{
    for (int i = 0; i < gGameViewCount; ++i) {
        if (gGameViewList[i] != nullptr) {
            gGameViewList[i]->shakeCamera(strength, duration, rampUp, rampDown);
        }
    }
}

void registerEngineHooks()
{
    // The handlers are matched to the fields by position. These two have the same signature, so
    // swapping them would still compile and quietly exchange detaching a view with resetting its
    // camera.
    CCharacter::sViewHooks = CCharacter::SViewHooks{forgetCharacterView, resetCharacterViewCamera};
    CCharacter::sViewCamera = characterViewCamera;
    CCharacter::sShakeEveryView = shakeEveryGameView;
    CSign::s_fontForType = signFont;
    CTrigger::s_mainCameraPosition = mainCameraPosition;
    CDeformableModelInstance::sFirstHeroViewPosition = firstHeroViewPosition;
    gKillSoundImmediatelyHook = killSoundImmediately;
    gDiscErrorScreensHook = showDiscErrorScreens;
    gBeforeFatalScreenHook = prepareFatalScreen;
    gNandTmpFileReader = getNandTmpFile;
    gRunningGameHook = runningGameObject;
    gControlsHooks.feedGame = feedGameInput;
    gControlsHooks.numPlayers = CGame::GetNumPlayers;
    gControlsHooks.acknowledgeStrapScreen = acknowledgeStrapScreen;
    gControlsHooks.updateHomeMenu = updateHomeMenu;
    gHomeMenuHooks.pauseGame = pauseGameForHomeMenu;
    gHomeMenuHooks.resumeGame = resumeGameAfterHomeMenu;
    gHomeMenuHooks.menuClosed = homeMenuClosed;
    gSoundFrontEndHooks.enableActorSound = enableActorSound;
    gSoundFrontEndHooks.actorPosition = actorPosition;
    gSoundFrontEndHooks.dialogueNotify = WwiseCallbackFunction;
    gSoundFrontEndHooks.dialogueNeverStarted = dialogueNeverStarted;
    gSoundFrontEndHooks.runCompletedCallbacks = SoundGlobals::runCompletedCallbacks;
    gSoundFrontEndHooks.clearAudioCompleteEvent = clearAudioCompleteEvent;
    CTextDepotTag::registerTextConverter();
    // Filled by position as well. Several entries share a signature, such as hasGame and
    // gamePaused or GetNumPlayers and gameViewCount, so the compiler would not notice two of them
    // trading places; keep the order in step with the struct's fields.
    gScreenGameHooks = SScreenGameHooks{hasGame,  screenManager, playerControls, debounceControls, gamePaused,
                                        CGame::GetNumPlayers, gameViewCount, gameView, portHasHero, screenFieldOfView};
    gControllerScreenHooks = SControllerScreenHooks{playerViewHasActor, heroCount};
    gKeyboardScreenHooks = SKeyboardScreenHooks{ActionScript::Update, ActionScript::Render, ActionScript::GetMouseMask,
                                                raiseKeyboardInput, raiseButtonPress};
    gFontCacheLoadingScreenHook = holdLoadingScreen;
    gFontFileNameHooks = SFontFileNameHooks{CGame::ProjectSpecificGetLargeFontFileName,
                                            CGame::ProjectSpecificGetMediumFontFileName,
                                            CGame::ProjectSpecificGetSmallFontFileName};
    cQVLevelMetaDatabase::s_currentLevelName = currentLevelName;
    CActor::s_collisionPairListener = reportCollisionPair;
    CBoxActor::s_waterHeight = waterHeightUnder;
    setMetronomeGameHooks(gameMetronome, gameShouldPause);
    // The script machine gets two tests: this one takes a type hash directly, while the next takes
    // a class name and computes the hash before asking the same function.
    TalvoVirtualMachine::entityTypeTest = CEntity::isOfTypeHash;
    TalvoVirtualMachine::entityClassTest = isLiveEntityOfClass;
    CDevMenuNode::actorHooks = {buildActorClassTypeMenu, buildActorsMenu, addActorDebugVars};
    // The first four handlers take nothing and return nothing, so only their position tells start,
    // reset, shutdown and glyph clearing apart.
    gTextureMovieHooks = {initMovies, resetMovies, killMovies, clearMovieGlyphs, loadTextureMovie};
    CCollisionInfo::actorHooks = {actorIsOfType, actorIsCollidable};
    CSkyBox::setLevelMoon = setLevelMoon;
    registerPortalSetWithActors();
    registerPortalSetWithRenderer();
    gViewGizmoHooks = {addGizmoScenes, renderTextureOfGizmoScene, clipPlaneOfGizmoScene};
    gViewEffectHooks = {addEffectsToDisplayList, addEffectDebugToDisplayList};
    gViewPhysicsDebugHook = addPhysicsDebugToDisplayList;
    CBoundingVolumeTree::roomCollisionPart = roomCollisionPart;
    // Create, load and destroy belong together: a tree made by the first is filled by the second
    // and must be released by the third, so replace them only as a set.
    CCollisionMesh::treeHooks = {createCollisionMeshTree, loadCollisionMeshTree, destroyCollisionMeshTree};
    gGeomActorHooks = {geomActorHandle, characterContact, conveyorMotion};
    registerInteractGameHooks();
    registerScoreHudHooks();
    registerSaveRecordGameHooks();
    registerProgressGameHooks();
    registerStationGameHooks();
    registerEffectModuleMakers();
    registerErrorDialogGameHooks();
}

void registerEffectModuleMakers()
{
    CFluidAdvectionModule::registerWithEffects();
}

/*
 * Owns the engine's menu pages and runs them as a stack: init builds one page per slot,
 * activateMenuSystem opens the page on top, processInput turns that page's answer into a push, a
 * pop or a result for the caller, and render draws it. Slots own the pages, while the stack and
 * the open dialog merely point at them. A page is told when it opens and when it gets covered,
 * popped or closed with the system, so stack changes must keep those calls in step. Drawing works
 * out the safe area and scale first, then lays out pages against them, with render state saved
 * around the frame.
 */
#include "game/menu_controller.h"

#include "anim/character.h"
#include "cooking/engine_utils.h"
#include "effects/vortexa.h"
#include "entity/actor.h"
#include "foundation/core/fatal.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "game/game.h"
#include "game/menus/cheat_menu.h"
#include "game/menus/controller_menus.h"
#include "game/menus/debug_menu.h"
#include "game/menus/dialog_menu.h"
#include "game/menus/load_save_menus.h"
#include "game/menus/options_menus.h"
#include "game/menus/select_level_menu.h"
#include "game/menus/start_pause_menus.h"
#include "game/menus/tweak_menus.h"
#include "ui/elements/game_fonts.h"
#include "platform/input/controller.h"
#include "platform/sound/sound_front_end.h"
#include "render/bit_font.h"
#include "render/display_list.h"
#include "render/hud_poly.h"
#include "render/mini3d.h"
#include "render/model_cache.h"
#include "render/tagged_text.h"
#include "render/texture_cache.h"
#include "script/tweaks/global_var_table.h"
#include "ui/screens/screen_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

CMenuController* gMenuController = nullptr;
const char* const uiMusicName = "test_music";
float kTitleCenterXPct = 0.5f;
float kTitleCenterYPct = 0.6f;
textureStruct CMenuController::titleTexture;
textureStruct CMenuController::titleGlowTexture;
textureStruct CMenuController::titleShadowTexture;
textureStruct CMenuController::titleLogoTexture;

namespace {

// The pages are laid out for a screen of this size.
constexpr float kPageWidth = 640.0f;
constexpr float kPageHeight = 360.0f;
constexpr float kTitleLogoSize = 512.0f;
constexpr float kMessageWidthShare = 0.75f;
// The frame around the message text is this much larger than the text.
constexpr float kMessageFrameMargin = 10.0f;
constexpr u32 kWhite = 0xFFFFFFFFu;
constexpr u32 kBlack = 0xFF000000u;
constexpr int kMenuPolyFlag = 0xC0;

// The "Menu" tuning values. Only the title's centre is used in drawing.
struct SMenuTweak {
    const char* name;
    float* value;
    // setupGVars writes this over the variable's own initialiser, so the title centre's 0.5 and
    // 0.6 stand both here and at the definitions and must be changed together.
    float defaultValue;
};

float sAmbientLight;
float sLightCenter[3];
float sLightSize[3];
float sLightOrient[3];
float sLightColor[3];
float sLightIntensity;
float sLogoCenter[3];
float sLogoOrient[3];
float sLogoGlowCenter[3];
float sLogoGlowOrient[3];
float sFogCenter[3];
float sFogOrient[3];

const SMenuTweak kMenuTweaks[] = {
    {"ambient light", &sAmbientLight, 0.0f},
    {"light center x", &sLightCenter[0], 0.0f},
    {"light center y", &sLightCenter[1], 0.0f},
    {"light center z", &sLightCenter[2], 0.0f},
    {"light size x", &sLightSize[0], 0.0f},
    {"light size y", &sLightSize[1], 0.0f},
    {"light size z", &sLightSize[2], 0.0f},
    {"light orient p", &sLightOrient[0], 0.0f},
    {"light orient h", &sLightOrient[1], 0.0f},
    {"light orient b", &sLightOrient[2], 0.0f},
    {"light color red", &sLightColor[0], 255.0f},
    {"light color green", &sLightColor[1], 255.0f},
    {"light color blue", &sLightColor[2], 255.0f},
    {"light intensity", &sLightIntensity, 0.0f},
    {"logo center x", &sLogoCenter[0], 0.0f},
    {"logo center y", &sLogoCenter[1], 0.0f},
    {"logo center z", &sLogoCenter[2], 0.0f},
    {"logo orient p", &sLogoOrient[0], 0.0f},
    {"logo orient h", &sLogoOrient[1], 0.0f},
    {"logo orient b", &sLogoOrient[2], 0.0f},
    {"logo glow center x", &sLogoGlowCenter[0], 0.0f},
    {"logo glow center y", &sLogoGlowCenter[1], 0.0f},
    {"logo glow center z", &sLogoGlowCenter[2], 0.0f},
    {"logo glow orient p", &sLogoGlowOrient[0], 0.0f},
    {"logo glow orient h", &sLogoGlowOrient[1], 0.0f},
    {"logo glow orient b", &sLogoGlowOrient[2], 0.0f},
    {"fog center x", &sFogCenter[0], 0.0f},
    {"fog center y", &sFogCenter[1], 0.0f},
    {"fog center z", &sFogCenter[2], 0.0f},
    {"fog orient p", &sFogOrient[0], 0.0f},
    {"fog orient h", &sFogOrient[1], 0.0f},
    {"fog orient b", &sFogOrient[2], 0.0f},
    {"title center x", &kTitleCenterXPct, 0.5f},
    {"title center y", &kTitleCenterYPct, 0.6f},
};
// One range and step serve all rows, including the title centre, whose useful values are shares of
// about 0 to 1.
constexpr float kMenuTweakMin = -10000.0f;
constexpr float kMenuTweakMax = 10000.0f;
constexpr float kMenuTweakStep = 0.01f;

// The render state a menu frame changes, put back when it is done.
class CSavedMenuState {
public:
    // With no title font the scale is noted as 1 and goes unused, unless a font appears before the
    // destructor runs.
    CSavedMenuState()
        : scale2D(CMini3D::scale2D),
          alphaRef(CMini3D::alphaRef),
          titleScale(gTitleFont != nullptr ? gTitleFont->getScale() : 1.0f)
    {
    }
    ~CSavedMenuState()
    {
        CMini3D::scale2D = scale2D;
        CMini3D::setAlphaRef(alphaRef);
        if (gTitleFont != nullptr) {
            gTitleFont->setScale(titleScale);
        }
    }

private:
    // These members are built before the constructor's body and destroyed after the destructor's
    // body, so the three values below are put back first.
    CSaveARGB color;
    CSavePolyType polyType;
    CSaveBlendEnable blend;
    CSaveOrigin origin;
    CSaveViewOrient viewOrientation;
    CSaveViewPosition viewPosition;
    float scale2D;
    s32 alphaRef;
    float titleScale;
};

// The logo's name with the suffix before its extension: "ui\titleScreen.tga" gives
// "ui\titleScreen_glow.tga".
void nameAfterLogo(textureStruct& picture, const char* logo, const char* suffix)
{
    const char* const dot = strrchr(logo, '.');
    // For "ui\titleScreen.tga" the last dot is at index 14, so the first 14 characters are kept,
    // then come the suffix and ".tga". A name without a dot is kept whole and ends in the suffix.
    const int stem = dot != nullptr ? static_cast<int>(dot - logo) : static_cast<int>(strlen(logo));
    char name[sizeof picture.name];
    // The buffer has the size of the picture's name field, and snprintf cuts a longer result to
    // fit and still ends it with a null.
    snprintf(name, sizeof name, "%.*s%s%s", stem, logo, suffix, dot != nullptr ? dot : "");
    picture.setName(name);
}

}  // namespace

// Null slots tell setupMenus which pages are still to be made. The stack starts at index 0 with a
// null entry, so getActiveMenu gives null rather than a stray pointer until setup is done.
CMenuController::CMenuController()
    : menus{},
      menuStack{},
      stackTop(0),
      menuActive(false),
      menuRendering(true),
      openDialog(nullptr),
      messageText(nullptr),
      musicTimer(0.0f),
      logoModel(nullptr),
      logoEffects{0, 0},
      safeLeft(0.0f),
      safeTop(0.0f),
      safeRight(0.0f),
      safeBottom(0.0f),
      safeCenterX(0.0f),
      safeCenterY(0.0f),
      safeWidth(0.0f),
      safeHeight(0.0f),
      scale(1.0f)
{
}

// Deleting through the slots frees each page once. The stack holds the same pointers and the
// dialog is borrowed, so neither is deleted here.
CMenuController::~CMenuController()
{
    for (CMenu*& menu : menus) {
        delete menu;
        menu = nullptr;
    }
}

void CMenuController::init()
{
    // A controller that is already set is kept. An instance of a subclass put here beforehand
    // therefore gets its own setupMenus through the virtual call below.
    if (gMenuController == nullptr) {
        gMenuController = new CMenuController;
        if (gMenuController == nullptr) {
            GTFO("Out of memory");
        }
    }
    gMenuController->setupMenus();
}

// The pages built so far fill their slots; a slot a subclass filled first keeps its page.
void CMenuController::setupMenus()
{
    if (menus[eMenu_Start] == nullptr) {
        menus[eMenu_Start] = new CStartMenu;
    }
    if (menus[eMenu_Pause] == nullptr) {
        menus[eMenu_Pause] = new CPauseMenu;
    }
    if (menus[eMenu_SelectLevel] == nullptr) {
        menus[eMenu_SelectLevel] = new CSelectLevelMenu;
    }
    if (menus[eMenu_Options] == nullptr) {
        menus[eMenu_Options] = new COptionsMenu;
    }
    if (menus[eMenu_VideoOptions] == nullptr) {
        menus[eMenu_VideoOptions] = new CVideoOptionsMenu;
    }
    if (menus[eMenu_AudioOptions] == nullptr) {
        menus[eMenu_AudioOptions] = new CAudioOptionsMenu;
    }
    if (menus[eMenu_ControllerOptions] == nullptr) {
        menus[eMenu_ControllerOptions] = new CControllerOptionsMenu;
    }
    if (menus[eMenu_SelectGamepad] == nullptr) {
        menus[eMenu_SelectGamepad] = new CSelectGamepadMenu;
    }
    if (menus[eMenu_ButtonAssignment] == nullptr) {
        menus[eMenu_ButtonAssignment] = new CButtonAssignmentMenu;
    }
    if (menus[eMenu_AxisAssignment] == nullptr) {
        menus[eMenu_AxisAssignment] = new CAxisAssignmentMenu;
    }
    if (menus[eMenu_Debug] == nullptr) {
        menus[eMenu_Debug] = new CDebugMenu;
    }
    if (menus[eMenu_Tweak] == nullptr) {
        menus[eMenu_Tweak] = new CTweakMenu;
    }
    if (menus[eMenu_RuntimeTweak] == nullptr) {
        menus[eMenu_RuntimeTweak] = new CRuntimeTweakMenu;
    }
    if (menus[eMenu_Cheat] == nullptr) {
        menus[eMenu_Cheat] = new CCheatMenu;
    }
    if (menus[eMenu_LoadCheckpoint] == nullptr) {
        menus[eMenu_LoadCheckpoint] = new CLoadCheckpointMenu;
    }
    if (menus[eMenu_LoadSelectDevice] == nullptr) {
        menus[eMenu_LoadSelectDevice] = new CLoadSelectDeviceMenu;
    }
    if (menus[eMenu_LoadSelectFile] == nullptr) {
        menus[eMenu_LoadSelectFile] = new CLoadSelectFileMenu;
    }
    if (menus[eMenu_SaveSelectDevice] == nullptr) {
        menus[eMenu_SaveSelectDevice] = new CSaveSelectDeviceMenu;
    }
    if (menus[eMenu_GameOver] == nullptr) {
        menus[eMenu_GameOver] = new CGameOverMenu;
    }
    if (menus[eMenu_Dialog] == nullptr) {
        // The dialog and input pages are made with null arguments as placeholders, so that their
        // slots are filled like the rest.
        menus[eMenu_Dialog] = new CDialogMenu(CDialogMenu::eDialogType_NoButton, nullptr, nullptr);
    }
    if (menus[eMenu_GetInput] == nullptr) {
        menus[eMenu_GetInput] = new CGetInputMenu(CGetInputMenu::eInputType_Button, nullptr, nullptr);
    }
    for (const int slot : {eMenu_Start, eMenu_Pause, eMenu_SelectLevel, eMenu_Options, eMenu_VideoOptions,
                           eMenu_AudioOptions, eMenu_ControllerOptions, eMenu_SelectGamepad, eMenu_ButtonAssignment,
                           eMenu_AxisAssignment, eMenu_Debug, eMenu_Tweak, eMenu_RuntimeTweak, eMenu_Cheat,
                           eMenu_LoadCheckpoint, eMenu_LoadSelectDevice, eMenu_LoadSelectFile, eMenu_SaveSelectDevice,
                           eMenu_GameOver, eMenu_Dialog, eMenu_GetInput}) {
        if (menus[slot] == nullptr) {
            GTFO("Out of memory");
        }
    }
    // Pages are initialised after all slots are filled, and the loop covers the whole table, so a
    // page that a subclass put in any slot is initialised too.
    for (CMenu* const menu : menus) {
        if (menu != nullptr) {
            menu->init();
        }
    }
    // The pause page becomes the bottom of the stack without being opened; activateMenuSystem
    // calls its aboutToOpen later. Another first page is chosen with replaceActiveMenu.
    menuStack[0] = menus[eMenu_Pause];
    stackTop = 0;
}

void CMenuController::setupGVars()
{
    for (const SMenuTweak& tweak : kMenuTweaks) {
        *tweak.value = tweak.defaultValue;
        // The table receives the variable's address, with the default already stored there by the
        // line above.
        gGVars->insertFloat("Menu", tweak.name, tweak.value, kMenuTweakMin, kMenuTweakMax, kMenuTweakStep);
    }
}

bool CMenuController::cache(CStrList& errors, CStrList& warnings)
{
    CMini3D::cache2DTextures();
    // The title pictures are for the menus between levels. The set of the level just played stays
    // loaded when the level loop hands back to the menus, so it is the game's level that tells.
    const bool levelLoaded = gGameBase != nullptr && gGameBase->levelName[0] != '\0';
    // With a level loaded the title pictures are neither named nor cached, while the fonts, shared
    // menu textures and music below are handled in both cases.
    if (!levelLoaded) {
        const char* const logo = CGame::ProjectSpecificGetTitleScreenImageName();
        nameAfterLogo(titleTexture, logo, "_title");
        nameAfterLogo(titleGlowTexture, logo, "_glow");
        nameAfterLogo(titleShadowTexture, logo, "_shadow");
        titleLogoTexture.setName(logo);
        // Each picture gets a fresh error string, and a failure is added to the list without
        // stopping the pictures after it.
        for (textureStruct* picture : {&titleTexture, &titleGlowTexture, &titleShadowTexture, &titleLogoTexture}) {
            DynamicString error;
            if (!CMini3D::cacheTexture(picture, error, warnings)) {
                errors.add(error);
            }
        }
    }
    CMenu::cache(errors, warnings);
    CTaggedTextParser::cache();
    cacheFonts();
    // The music handle is a member of the controller, so init has to come before this call for the
    // music to be cached.
    if (gMenuController != nullptr) {
        gMenuController->menuMusic.cache(uiMusicName, false);
    }
    // The answer is true even when a picture failed; the caller learns of failures from the errors
    // list.
    return true;
}

void CMenuController::kill()
{
    if (gMenuController != nullptr) {
        // The playing instance is stopped before its sound is released, and both happen while the
        // controller that holds the handles still exists.
        gMenuController->menuMusicInstance.stop(true);
        gMenuController->menuMusic.release();
        CModelCache::removeReference(gMenuController->logoModel);
        gMenuController->logoModel = nullptr;
    }
    delete gMenuController;
    // Clearing the pointer makes engineMenuActive answer false and lets a later init build a new
    // controller.
    gMenuController = nullptr;
}

void CMenuController::restoreDefaultControls()
{
    if (gGame != nullptr) {
        gGame->defaultControls();
    }
    // The assignment pages show the mappings as they were: read them again.
    if (gMenuController != nullptr) {
        if (CMenu* const buttons = gMenuController->menus[eMenu_ButtonAssignment]) {
            // The casts here and below are unchecked. A subclass that fills these two slots itself
            // must use pages derived from these types.
            static_cast<CButtonAssignmentMenu*>(buttons)->refreshAll();
        }
        if (CMenu* const axes = gMenuController->menus[eMenu_AxisAssignment]) {
            static_cast<CAxisAssignmentMenu*>(axes)->refreshValues();
        }
    }
}

bool CMenuController::hasMenuBackground() const
{
    // The answer comes from the page on the stack even while the menus are closed, so a caller
    // that cares about that must also ask isMenuActive.
    const CMenu* const menu = getActiveMenu();
    return menu != nullptr && menu->getMenuBackground() != eMenuBackground_Clear;
}

void CMenuController::replaceActiveMenu(int slot)
{
    if (slot < 0 || slot >= kMenuSlotCount || menus[slot] == nullptr) {
        return;
    }
    // The depth stays the same and the replaced page gets no aboutToClose. If the menus are closed
    // at this moment, activateMenuSystem will call the new page's aboutToOpen once more when it
    // opens them.
    menuStack[stackTop] = menus[slot];
    menus[slot]->aboutToOpen();
}

bool CMenuController::pushMenu(int slot)
{
    // All refusals come before any change, so a failed push leaves the current page open. With a
    // depth of 20 the last usable index is 19, and a push from there is refused.
    if (slot < 0 || slot >= kMenuSlotCount || menus[slot] == nullptr || stackTop + 1 >= kMaxStackDepth) {
        return false;
    }
    // The covered page is told to close but keeps its place in the stack; the pop in processInput
    // opens it again.
    if (CMenu* const top = getActiveMenu()) {
        top->aboutToClose();
    }
    menuStack[++stackTop] = menus[slot];
    menus[slot]->aboutToOpen();
    return true;
}

void CMenuController::activateMenuSystem()
{
    // A second call while open would open the page again and start another music instance.
    if (menuActive) {
        return;
    }
    setMenuControlMode(1);
    menuActive = true;
    if (CMenu* const menu = getActiveMenu()) {
        menu->aboutToOpen();
    }
    // The game's sound is paused before the menu music starts; exitMenuSystem goes the other way,
    // stopping the music and then resuming the sound.
    if (gSound != nullptr) {
        gSound->pause(true);
    }
    if (menuMusic) {
        menuMusicInstance = menuMusic.start();
    }
    musicTimer = 0.0f;
}

void CMenuController::exitMenuSystem()
{
    if (!menuActive) {
        return;
    }
    // This has to come before stackTop is reset, because getActiveMenu reads the page through it.
    // Pages further down were already told to close when they were covered.
    if (CMenu* const menu = getActiveMenu()) {
        menu->aboutToClose();
    }
    // Only the index is reset. The bottom entry stays, so the next activation opens that page
    // again unless closeToPausePage or replaceActiveMenu changes it.
    stackTop = 0;
    if (gGame != nullptr) {
        for (int slot = 0; slot < kMaxHeroes; ++slot) {
            const CActor* const hero = gHeroList[slot].GetHeroCharacter();
            const int player = hero != nullptr ? hero->getLocalPlayerIndex() : -1;
            // A hero slot without a character gives -1 and is skipped, and the upper bound keeps
            // the index inside m_controls.
            if (player >= 0 && player < CGame::kPlayerControlCount) {
                gGame->m_controls[player].debounceAll();
            }
        }
    }
    // The runtime tweak page takes back the values the level changed while the menus were open.
    if (menus[eMenu_RuntimeTweak] != nullptr) {
        menus[eMenu_RuntimeTweak]->aboutToOpen();
    }
    menuMusicInstance.stop();
    if (gSound != nullptr) {
        gSound->pause(false);
    }
    frame.setDefaults();
    // Both pointers are borrowed, so they are dropped, not freed. Left set, they would show up
    // again at the next opening.
    messageText = nullptr;
    openDialog = nullptr;
    setMenuControlMode(0);
    menuActive = false;
    for (int& effect : logoEffects) {
        if (effect != 0 && gVortexa != nullptr) {
            gVortexa->killEffect(effect);
        }
        // Zero means no effect. The handle is cleared even when there is no effect system to end
        // it, so a stale one is not kept for the next opening.
        effect = 0;
    }
}

void CMenuController::closeToPausePage()
{
    exitMenuSystem();
    // This follows the exit on purpose: if the bottom page is the one showing, it must still be in
    // the stack to get its aboutToClose. Afterwards the next opening starts at the pause page,
    // whatever page stood at the bottom before.
    menuStack[0] = menus[eMenu_Pause];
}

int CMenuController::processInput()
{
    CMenu* const menu = getActiveMenu();
    if (!menuActive || menu == nullptr) {
        return eResult_None;
    }
    // A quit request of the console ends the menus as their own quit does.
    const int result = menu->processInput();
    // The page has already handled its input for this frame when a quit request replaces its
    // answer.
    switch (gQuitFlag ? static_cast<int>(eResult_Quit) : result) {
    case 1:
        closeToPausePage();
        return eResult_NewGame;
    // Resuming leaves the bottom entry as it is, unlike a new game or continue, which put the
    // pause page there.
    case 2:
        exitMenuSystem();
        return eResult_Resume;
    case 3: {
        gGameBase->installController();
        // A negative port means player 0 still has no controller after the attempt, so the menus
        // carry on as if nothing was chosen. On success they also stay open here, and the caller
        // gets the result.
        if (gGameBase->getPlayerPhysicalControllerPort(0) < 0) {
            return eResult_None;
        }
        gGameBase->skipCinematic();
        return eResult_InstallController;
    }
    case 5:
        gLevelToLoad[0] = '\0';
        closeToPausePage();
        return eResult_Continue;
    case 6:
        exitMenuSystem();
        gLevelToLoad[0] = '\0';
        gSaveGameId = -1;
        return eResult_Quit;
    case 8:
    case 9:
        // The bottom page never asks to be popped; a request there is ignored.
        if (stackTop > 0) {
            // The page is closed while it is still on top, then the one beneath is opened. From
            // stackTop 2, page 2 closes and page 1 opens.
            menu->aboutToClose();
            --stackTop;
            if (CMenu* const top = getActiveMenu()) {
                top->aboutToOpen();
            }
        }
        return eResult_None;
    case 10:
        // The result is dropped: when the push is refused, the current page simply stays.
        pushMenu(menu->getNextMenu());
        return eResult_None;
    // A page's answer without a case of its own, such as 0, leaves the menus as they are.
    default:
        return eResult_None;
    }
}

// --- Drawing -------------------------------------------------------------------------------------

void CMenuController::render()
{
    if (!CMini3D::isOkToRender()) {
        return;
    }
    if (gGameBase != nullptr) {
        musicTimer += gGameBase->videoFrameTime;
        // The area is read again each frame, so a changed screen or border setting takes effect at
        // the next render. Without a game object the whole screen counts as safe.
        safeLeft = static_cast<float>(gGameBase->getSafeAreaBorderX());
        safeTop = static_cast<float>(gGameBase->getSafeAreaBorderY());
        safeWidth = static_cast<float>(gGameBase->getSafeAreaSizeX());
        safeHeight = static_cast<float>(gGameBase->getSafeAreaSizeY());
    } else {
        safeLeft = safeTop = 0.0f;
        safeWidth = static_cast<float>(PIXX);
        safeHeight = static_cast<float>(PIXY);
    }
    safeRight = safeLeft + safeWidth;
    safeBottom = safeTop + safeHeight;
    // With a left border of 64 and a width of 1152, the right edge is 1216 and the centre 640.
    safeCenterX = safeLeft + 0.5f * safeWidth;
    safeCenterY = safeTop + 0.5f * safeHeight;
    // The smaller ratio is taken so that a page fits both ways. At 1280 x 720 both give 2; at 1024
    // x 768 the height gives 2.13 and the width 1.6, so 1.6 is used.
    scale = std::min(static_cast<float>(PIXY) / kPageHeight, static_cast<float>(PIXX) / kPageWidth);

    // This must be built before the first state change below. It goes out of scope after the last
    // flush, so that flush still runs with the menu's state.
    const CSavedMenuState saved;
    // Text left over from earlier drawing is flushed before the menu's state replaces the one it
    // was queued under.
    flushAllFonts();
    CMini3D::scale2D = 1.0f;
    CMini3D::setARGB(kWhite);
    CMini3D::setAlphaRef(0);
    CMini3D::blendFlag = 1;
    CMini3D::polyFlag = kMenuPolyFlag;
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    CMini3D::setViewOrientation(CEulerAngles(0.0f, 0.0f, 0.0f));
    CMini3D::setViewPosition(CVector(0.0f, 0.0f, 0.0f));
    // The menus are laid out for the title font at its own scale, whatever a caller left on it.
    if (gTitleFont != nullptr) {
        gTitleFont->setScale(gTitleFont->defaultScale);
    }
    renderBackground();
    if (menuActive) {
        renderComponents();
    }
    flushAllFonts();
}

void CMenuController::renderBackground()
{
    // Closed menus and an empty stack are treated like a page with a clear background.
    const CMenu* const menu = menuActive ? getActiveMenu() : nullptr;
    const int background = menu != nullptr ? menu->getMenuBackground() : eMenuBackground_Clear;
    if (background == eMenuBackground_Logo) {
        renderLogoScene();
        return;
    }
    CMini3D::clear(1);
    if (background == eMenuBackground_Black) {
        fillBackground(kBlack);
    }
}

void CMenuController::renderLogoScene()
{
    CMini3D::clear(1);
    // The logo is blended by its alpha, so the black has to be down before it is drawn.
    fillBackground(kBlack);
    CHUDPoly logo;
    // At 1280 x 720 the scale is 2 and the logo is 1024 pixels square.
    logo.width = kTitleLogoSize * scale;
    logo.height = kTitleLogoSize * scale;
    logo.x = safeLeft + safeWidth * kTitleCenterXPct;
    // The position is the picture's centre because of the alignment below. With a safe area
    // starting at 36 and 648 high, a share of 0.6 puts it at 424.8.
    logo.y = safeTop + safeHeight * kTitleCenterYPct;
    logo.alignX = eHUDPolyAlign_Center;
    logo.alignY = eHUDPolyAlign_Center;
    logo.color = kWhite;
    logo.texture = &titleLogoTexture;
    logo.draw(ePolyBlend_Alpha, eClampMode_UV);
}

void CMenuController::fillBackground(u32 color)
{
    CHUDPoly fill;
    // The fill uses the full screen size, not the safe area, so the borders are covered too.
    fill.width = static_cast<float>(PIXX);
    fill.height = static_cast<float>(PIXY);
    fill.texture = &whiteTexture;
    fill.color = color;
    fill.draw(ePolyBlend_None, eClampMode_UV);
}

void CMenuController::renderComponents()
{
    // A message takes the place of page and dialog, and it is shown even when menuRendering is
    // off. Without the medium font nothing is drawn, not even the pages.
    if (messageText != nullptr) {
        if (gMediumFont == nullptr) {
            return;
        }
        char lines[kMessageLineCount][kMessageLineSize];
        // The rows form one block of 10 lines of 64 characters, and the row size passed along must
        // match the array. For a safe width of 1152 the text wraps at 864 pixels.
        const int count = gMediumFont->wrapText(messageText, &lines[0][0], kMessageLineCount, kMessageLineSize,
                                                static_cast<int>(kMessageWidthShare * safeWidth));
        const float lineHeight = gMediumFont->getTextHeight("A");
        float textWidth = 0.0f;
        for (int i = 0; i < count; ++i) {
            textWidth = std::max(textWidth, gMediumFont->getTextWidth(lines[i]));
        }
        // The frame is fitted to the widest line and the line count, so it has to wait until the
        // text is wrapped. It is then drawn ahead of the text, which lies on top.
        frame.setSize(textWidth + kMessageFrameMargin, lineHeight * static_cast<float>(count) + kMessageFrameMargin);
        frame.setPos(safeCenterX, safeCenterY);
        frame.render(false);
        // The block is centred by starting half its height above the centre: three lines of 20
        // start 30 above it.
        float y = safeCenterY - 0.5f * lineHeight * static_cast<float>(count);
        for (int i = 0; i < count; ++i) {
            gMediumFont->drawTextC(static_cast<int>(safeCenterX), static_cast<int>(y), kWhite, kBlack, lines[i]);
            // The position is kept as a float and cut to a whole pixel only for drawing, so
            // fractions of the line height do not add up to an error over many lines.
            y += lineHeight;
        }
        return;
    }
    if (!menuRendering) {
        return;
    }
    // The dialog comes second so that it lies over the page. Sizes are set before the layout that
    // uses them, and this is repeated each frame to follow the current safe area and scale.
    for (CMenu* const page : {getActiveMenu(), openDialog}) {
        if (page != nullptr) {
            page->resize();
            page->layout();
            page->render();
        }
    }
}

// The menu loop runs no level, so the frame's display list is free to carry the screens' overlays.
void CMenuController::renderScreen(bool withScreens)
{
    CMini3D::clear(0x13);
    CMini3D::setWindow(0.0f, 0.0f, static_cast<float>(PIXX), static_cast<float>(PIXY));
    CMini3D::beginScene();
    render();
    if (withScreens && theActualDisplayList != nullptr && gGame != nullptr && gGame->m_screenManager != nullptr) {
        CDisplayList& list = *theActualDisplayList;
        // What the list held before is discarded, so that just the nodes added by the screen
        // manager are run.
        list.reset();
        gGame->m_screenManager->AddToDisplayList(list);
        for (int i = 0; i < list.getNode2DCount(); ++i) {
            SDisplayListCallbackInfo2D info = {list.getNode2D(i), &list, nullptr};
            // The 2D nodes are run right here, inside the open scene and after the menus, so the
            // overlays lie on top.
            info.node->callback(&info);
        }
    }
    if (gGameBase != nullptr) {
        // The screen saver is drawn last in the scene, over both menus and overlays.
        gGameBase->renderScreenSaver();
    }
    CMini3D::endScene();
    CMini3D::toggle();
}

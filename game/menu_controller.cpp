#include "game/menu_controller.h"

#include "anim/character.h"
#include "cooking/engine_utils.h"
#include "entity/actor.h"
#include "foundation/core/fatal.h"
#include "game/controller.h"
#include "game/game.h"
#include "platform/sound/sound_front_end.h"
#include "render/hud_poly.h"
#include "render/mini3d.h"

CMenuController* gMenuController = nullptr;

CMenuController::CMenuController() : menus{}, menuStack{}, stackTop(0), menuActive(false), menuRendering(true) {}

CMenuController::~CMenuController()
{
    for (CMenu*& menu : menus) {
        delete menu;
        menu = nullptr;
    }
}

// The menu pages are not built yet: the controller exists with an empty stack and opens blank.
void CMenuController::setupMenus()
{
    if (gMenuController == nullptr) {
        gMenuController = new CMenuController;
        if (gMenuController == nullptr) {
            GTFO("Out of memory");
        }
    }
    gMenuController->menuStack[0] = gMenuController->menus[eMenu_Pause];
    gMenuController->stackTop = 0;
}

void CMenuController::setupGVars() {}

bool CMenuController::cache(CStrList& /*errors*/, CStrList& /*warnings*/)
{
    return true;
}

void CMenuController::kill()
{
    delete gMenuController;
    gMenuController = nullptr;
}

bool CMenuController::hasMenuBackground() const
{
    const CMenu* const menu = getActiveMenu();
    return menu != nullptr && menu->getMenuBackground() != eMenuBackground_None;
}

void CMenuController::activateMenuSystem()
{
    if (menuActive) {
        return;
    }
    setMenuControlMode(1);
    menuActive = true;
    if (CMenu* const menu = getActiveMenu()) {
        menu->aboutToOpen();
    }
    if (gSound != nullptr) {
        gSound->pause(true);
    }
}

void CMenuController::exitMenuSystem()
{
    if (!menuActive) {
        return;
    }
    if (CMenu* const menu = getActiveMenu()) {
        menu->aboutToClose();
    }
    stackTop = 0;
    if (gGame != nullptr) {
        for (int slot = 0; slot < kMaxHeroes; ++slot) {
            const CActor* const hero = gHeroList[slot].GetHeroCharacter();
            const int player = hero != nullptr ? hero->getLocalPlayerIndex() : -1;
            if (player >= 0 && player < CGame::kPlayerControlCount) {
                gGame->m_controls[player].debounceAll();
            }
        }
    }
    if (gSound != nullptr) {
        gSound->pause(false);
    }
    setMenuControlMode(0);
    menuActive = false;
}

void CMenuController::closeToPausePage()
{
    exitMenuSystem();
    menuStack[0] = menus[eMenu_Pause];
}

int CMenuController::processInput()
{
    CMenu* const menu = getActiveMenu();
    if (!menuActive || menu == nullptr) {
        return eResult_None;
    }
    switch (menu->processInput()) {
    case 1:
        closeToPausePage();
        return eResult_NewGame;
    case 2:
        exitMenuSystem();
        return eResult_Resume;
    case 3: {
        gGameBase->installController();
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
            menu->aboutToClose();
            --stackTop;
            if (CMenu* const top = getActiveMenu()) {
                top->aboutToOpen();
            }
        }
        return eResult_None;
    case 10: {
        const int next = menu->getNextMenu();
        if (next >= 0 && next < kMenuSlotCount && menus[next] != nullptr && stackTop + 1 < kMaxStackDepth) {
            menu->aboutToClose();
            menuStack[++stackTop] = menus[next];
            menus[next]->aboutToOpen();
        }
        return eResult_None;
    }
    default:
        return eResult_None;
    }
}

void CMenuController::render()
{
    if (!CMini3D::isOkToRender()) {
        return;
    }
    CMenu* const menu = menuActive ? getActiveMenu() : nullptr;
    const EMenuBackground background = menu != nullptr ? menu->getMenuBackground() : eMenuBackground_None;
    CMini3D::clear(1);
    if (background != eMenuBackground_None) {
        CHUDPoly fill;
        fill.width = static_cast<float>(PIXX);
        fill.height = static_cast<float>(PIXY);
        fill.color = 0xFF000000u;
        fill.draw(ePolyBlend_None, eClampMode_UV);
    }
    if (menu != nullptr && menuRendering) {
        menu->resize();
        menu->layout();
        menu->render();
    }
}

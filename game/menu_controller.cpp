#include "game/menu_controller.h"

#include "foundation/core/fatal.h"

CMenuController* gMenuController = nullptr;

// The menu pages are not built yet: the controller exists and no menu ever opens.
void CMenuController::setupMenus()
{
    if (gMenuController == nullptr) {
        gMenuController = new CMenuController;
        if (gMenuController == nullptr) {
            GTFO("Out of memory");
        }
    }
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

#include "game/menu_controller.h"

CMenuController* gMenuController = nullptr;

// The cooking game's screens of the ui layer, registered with the screen manager once at start-up. Each
// is known by the hash of its name; the controller help screens exist once per player. The play screens,
// the cursor screens and the script sprite screen live with the game.
#pragma once

#include "ui/screens/error_dialog_screen.h"
#include "ui/screens/nand_error_dialog_screen.h"
#include "ui/screens/screen.h"
#include "ui/screens/software_keyboard_screen.h"
#include "ui/screens/wii_controller_screen.h"

#include "game/game_view.h"

int gGameViewCount = 0;

#include "game/game_view.h"

CGameView* gGameViewList[kMaxGameViews] = {};
int gGameViewCount = 0;
CBaseView* gMainView = nullptr;
CBaseView* gRenderView = nullptr;

#include "game/main_program.h"

#include "foundation/core/fatal.h"
#include "foundation/streams/stream.h"
#include "game/game_base.h"
#include "platform/save/save_game.h"
#include "render/mini3d.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/os.h"

const char* const kFrontEndLevel = "world/MainMenuAlpha.lvl";

int mainProgram(int /*argc*/, char** /*argv*/)
{
    if (initGame()) {
        // From here on every save, load and delete lasts long enough for its message to be read.
        SetMemunitWaitEnforcement(true);
        mainMenu();
        CMini3D::restoreVideoMode();
        shutdownGame();
    }
    return 0;
}

bool initGame()
{
    printRevisionInfo(gOutStreamDebug);
    CGameBase::initLowLevelSystems();
    CGameBase::initFileSystem();
    // Nothing can be played without the front-end level: say so rather than fail somewhere deeper.
    if (DVDConvertPathToEntrynum(kFrontEndLevel) < 0) {
        OSReport("No game data: the disc holds no front-end level \"%s\".\n", kFrontEndLevel);
        CGameBase::killLowLevelSystems();
        return false;
    }
    return true;
}

void mainMenu() {}

void shutdownGame()
{
    CGameBase::killLowLevelSystems();
}

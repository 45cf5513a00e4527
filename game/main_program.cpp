#include "game/main_program.h"

#include "foundation/core/fatal.h"
#include "foundation/files/file_info.h"
#include "foundation/streams/stream.h"
#include "foundation/text/message_table.h"
#include "game/game_base.h"
#include "platform/save/save_game.h"
#include "platform/sound/sound_front_end.h"
#include "render/mini3d.h"
#include "sdk/os/os.h"

const char* const kFrontEndLevel = "world\\MainMenuAlpha.lvl";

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
    CSoundEngine::InitSDM();
    CSoundEngine::PostFilesystemLoad();
    initMessage("msglist.txt");
    // The game object's set-up registers the package handlers; until it exists they are registered here.
    CGameBase::registerPackageLoadHandlers();
    // Nothing can be played without the front-end level (loose or in an archive): say so rather than
    // fail somewhere deeper.
    SFileInfo frontEnd;
    if (!frontEnd.setName(nullptr, kFrontEndLevel) || !getFileInfo(&frontEnd)) {
        OSReport("No game data: the disc holds no front-end level \"%s\".\n", kFrontEndLevel);
        CSoundEngine::ClearSDM();
        CGameBase::killLowLevelSystems();
        return false;
    }
    gSound->init(nullptr, false);
    return true;
}

void mainMenu() {}

void shutdownGame()
{
    gSound->kill(false);
    CSoundEngine::ClearSDM();
    CGameBase::killLowLevelSystems();
}

// Bringing the whole game up and down on a small staging disc. Each run is a process of its own, so
// the global systems start from scratch and a fatal stop at shut-down shows as a bad exit.
#include "entity/entity.h"
#include "entity/wind_actor.h"
#include "game/game.h"
#include "game/main_program.h"
#include "platform/sound/sound_front_end.h"
#include "render/mini3d.h"

#include "tests/support/disc_folder.h"
#include "tools/lib/material/material_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A staging disc: loose files, no archives.
void makeStagingDisc(const TempDiscFolder& folder, bool withFrontEnd)
{
    folder.write("staging.yes", "");
    for (int i = 0; i < 5; ++i) {
        folder.write(stockMaterialFilePath(i), buildMaterialFile(stockMaterial(i)));
    }
    if (withFrontEnd) {
        folder.write("world/MainMenuAlpha.lvl", "");
    }
}

// Exit code 0 when the game came up (with its game object) and went down again with nothing left.
void bringUpAndDown()
{
    if (!initGame()) {
        exit(1);
    }
    if (gGame == nullptr || gGame->m_scriptEventManager == nullptr) {
        exit(2);
    }
    // The default wind is up before any level; levels can make way points but never wind actors.
    if (gWind == nullptr || gActorClassRegistry->findByClassName("CWayPoint") == nullptr ||
        gActorClassRegistry->findByClassName("CWindActor") != nullptr) {
        exit(4);
    }
    CMini3D::restoreVideoMode();
    shutdownGame();
    exit(gGame == nullptr && gSound == nullptr && gWind == nullptr ? 0 : 3);
}

// Exit code 0 when start-up refused and took down what it had brought up.
void refuseToStart()
{
    if (initGame()) {
        exit(1);
    }
    exit(gGame == nullptr && gSound == nullptr && gWind == nullptr ? 0 : 2);
}

}  // namespace

TEST(GameStartup, comesUpAndGoesDownWithTheFrontEndLevel)
{
    TempDiscFolder folder;
    makeStagingDisc(folder, true);
    EXPECT_EXIT(bringUpAndDown(), testing::ExitedWithCode(0), "");
}

TEST(GameStartup, refusesWithoutTheFrontEndLevel)
{
    TempDiscFolder folder;
    makeStagingDisc(folder, false);
    EXPECT_EXIT(refuseToStart(), testing::ExitedWithCode(0), "");
}

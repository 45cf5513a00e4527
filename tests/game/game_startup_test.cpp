// Bringing the whole game up and down on a small staging disc. Each run is a process of its own, so
// the global systems start from scratch and a fatal stop at shut-down shows as a bad exit. Then the
// game's level caches and the unloading of everything between games.
#include "anim/softbody.h"
#include "entity/entity.h"
#include "entity/gizmo.h"
#include "entity/wind_actor.h"
#include "game/game.h"
#include "game/reticle_screen.h"
#include "game/game_qv.h"
#include "game/main_program.h"
#include "platform/sound/sound_front_end.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/special_textures.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "script/tweaks/global_var_table.h"
#include "game/gameplay_screens.h"
#include "ui/screens/game_screens.h"
#include "ui/screens/screen_manager.h"

#include "foundation/strings/str_list.h"
#include "tests/render/render_fixture.h"
#include "tests/support/disc_folder.h"
#include "tools/lib/set/bst_writer.h"
#include "world/portal_set.h"
#include "tools/lib/material/material_writer.h"
#include "tools/lib/game/game_registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// A staging disc: loose files, no archives.
void makeStagingDisc(const TempDiscFolder& folder, bool withFrontEnd)
{
    folder.write("staging.yes", "");
    folder.write("data/pointValues.txt", "<Perfect>500</Perfect>");
    for (int i = 0; i < 5; ++i) {
        folder.write(stockMaterialFilePath(i), buildMaterialFile(stockMaterial(i)));
    }
    if (withFrontEnd) {
        folder.write("world/MainMenuAlpha.lvl", "");
        folder.write("data/ui/font_QM_small.fnt", "font\n3\nspacing, heights\n1,12,2,2,1,10,8\nglyphs\n1\n41,0,0,0, 0, 0,0, 8,10, 0\n");
    }
}

std::vector<std::string> sSteps;

void recordStep(const char* step)
{
    sSteps.push_back(step);
}

// Exit code 0 when start-up and shut-down ran their steps in order and left what each must leave.
void runStepsInOrder()
{
    gStartupStepObserver = recordStep;
    if (!initGame()) {
        exit(1);
    }
    const std::vector<std::string> up = {
        "printRevisionInfo", "InitSDM", "initLowLevelSystems", "setAcceleration", "versionTag", "initTexture",
        "initFileSystem", "soundInitSDM", "initMessage", "gameDatabase", "setShaderGPRAllocation", "initFonts",
        "soundInit", "CGame::init", "initSockets", "setupMenus", "bindings", "tweaks", "loadIni",
        "createSpecialTextures", "itemDatabase", "ProjectSpecificInitGame"};
    if (sSteps != up) {
        exit(2);
    }
    // The tag is cut to 80 characters.
    if (std::string(gVersionTag) != std::string(80, 'v')) {
        exit(3);
    }
    CGlobalVariable* const fxVolume = gGVars->findMember("Sound", "Default FX Vol");
    if (fxVolume == nullptr || fxVolume->step != 0.16666667f || !fxVolume->persistent ||
        gGVars->findMember("Rendering", "Render actor shadows") == nullptr ||
        gGVars->findMember("__Debug", "setCurrentSavePoint9") == nullptr) {
        exit(4);
    }
    // The tweak pages list their values in the order they were registered: the character's own before
    // the project's, and the project's before the game's.
    auto position = [](const char* category, const char* name) {
        for (int i = 0; i < gGVars->getCategoryMemberCount(category); ++i) {
            if (strcmp(gGVars->getCategoryMemberName(category, i), name) == 0) {
                return i;
            }
        }
        return -1;
    };
    const int onGround = position("__Debug", "IsOnGround");
    const int qaInfo = position("__Debug", "Show QA Info");
    const int playerCount = position("__Debug", "PlayerCount");
    if (onGround < 0 || qaInfo <= onGround || playerCount <= qaInfo) {
        exit(13);
    }
    // The UI models' lighting page: its switch and the last of its values.
    const CGlobalVariable* const roll = gGVars->findMember("UI 3D Model", "Orient: Roll");
    if (gGVars->findMember("UI 3D Model", "Debug Lighting") == nullptr || roll == nullptr || roll->step != 0.5f) {
        exit(9);
    }
    // The camera manager's debug switch and the view's camera values are in the table; scripts find the
    // per-player store and the split-screen functions.
    const CGlobalVariable* const distance = gGVars->findMember("Camera", "Standard Distance");
    if (gGVars->findMember("__Debug", "Cam Man Debug") == nullptr || distance == nullptr || !distance->persistent ||
        TalvoVirtualMachine::findExport("int PlayerData_GetInt(int,int)") == nullptr ||
        TalvoVirtualMachine::findExport("void enterSplitScreen()") == nullptr) {
        exit(10);
    }
    // Level scripts load their movies themselves, and level files place the liquids and the knob.
    if (TalvoVirtualMachine::findExport("void ActionScript_LoadMovie(string)") == nullptr ||
        gActorClassRegistry->findByClassName("CMixingActor") == nullptr ||
        gActorClassRegistry->findByClassName("CStoveKnob") == nullptr) {
        exit(12);
    }
    // The soft bodies' page holds the fixed joints' error reduction and mixing.
    const CGlobalVariable* const erp = gGVars->findMember("SoftBodySim", "Fixed Joint ERP");
    const CGlobalVariable* const cmf = gGVars->findMember("SoftBodySim", "Fixed Joint CMF");
    if (erp == nullptr || erp->minimum != 0.01f || erp->maximum != 0.99f || erp->step != 0.01f || cmf == nullptr ||
        cmf->minimum != 0.001f || cmf->step != 0.001f || erp->address != &CSoftBodySim::s_fixedJointERP) {
        exit(11);
    }
    const cHashedString<5> screens[] = {cPauseScreen::s_screenID, cGameplayScreen::s_screenID,
                                        cHUDScreen::s_screenID, cErrorDialogScreen::s_screenID,
                                        cReticleScreen::GenerateScreenIDFromPlayerIndex(1),
                                        WiiControllerScreen::GenerateScreenIDFromPlayerIndex(0)};
    for (const cHashedString<5>& id : screens) {
        if (!gGame->m_screenManager->IsValidScreenID(id)) {
            exit(5);
        }
    }
    if (theActualDisplayList == nullptr || gGame->m_levelMetaDatabase == nullptr || gGame->m_gestureManager == nullptr) {
        exit(6);
    }
    // No level was loaded: shut-down runs every step all the same.
    sSteps.clear();
    shutdownGame();
    const std::vector<std::string> down = {"shutdown", "killFonts", "CGame::kill", "shutdownDone"};
    if (sSteps != down) {
        exit(7);
    }
    exit(gGame == nullptr && theActualDisplayList == nullptr && gSound == nullptr ? 0 : 8);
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
    // The script joint record and the joint kinds are bound with the other script classes.
    if (TalvoVirtualMachine::findExport("sizeof(SJointData)") == nullptr ||
        TalvoVirtualMachine::findExport("EPhysicsJointType ePhysicsJointHinge2") == nullptr) {
        exit(5);
    }
    // Level scripts can set off explosions.
    if (TalvoVirtualMachine::findExport("void createExplosion(vector,float,float,float)") == nullptr ||
        TalvoVirtualMachine::findExport("void createInvisibleExplosion(vector,float,float)") == nullptr) {
        exit(6);
    }
    // Level files can place the kitchen stations; their tweaks are in the table.
    const CGlobalVariable* const popupRate = gGVars->findMember("CookingMeter", "Popup Rate When Speeding");
    if (gActorClassRegistry->findByClassName("CClock") == nullptr ||
        gActorClassRegistry->findByClassName("CCookingMeter") == nullptr ||
        gActorClassRegistry->findByClassName("CChoppingKnife") == nullptr ||
        gGVars->findMember("CClock", "Delay Before Speed Up") == nullptr || popupRate == nullptr ||
        !popupRate->persistent) {
        exit(7);
    }
    CMini3D::restoreVideoMode();
    shutdownGame();
    exit(gGame == nullptr && gSound == nullptr && gWind == nullptr ? 0 : 3);
}

std::vector<std::string> sExportsSeen;

void noteStartupExport(const TalvoExport& entry, const char* name)
{
    sExportsSeen.push_back(std::string(1, static_cast<char>(entry.kind)) + " " + name);
}

// Writes what the game's start-up exports to its scripts, one symbol a line, into the file.
void writeStartupExports(const std::string& file)
{
    TalvoVirtualMachine::exportObserver = noteStartupExport;
    if (!initGame()) {
        exit(1);
    }
    TalvoVirtualMachine::exportObserver = nullptr;
    std::ofstream out(file);
    for (const std::string& symbol : sExportsSeen) {
        out << symbol << "\n";
    }
    out.close();
    exit(out.good() ? 0 : 2);
}

// The same of what the content tools register as the game's.
void writeToolExports(const std::string& file)
{
    std::ofstream out(file);
    for (const SGameExport& symbol : gameScriptExports()) {
        out << symbol.kind << " " << symbol.name << "\n";
    }
    out.close();
    exit(out.good() ? 0 : 2);
}

std::set<std::string> linesOf(const std::string& file)
{
    std::set<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        lines.insert(line);
    }
    return lines;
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

// The content tools check a listing's calls against the game's exports: they must know every one the
// game's start-up makes, and no other.
TEST(GameStartup, TheToolsKnowEveryScriptExportOfTheGamesStartup)
{
    TempDiscFolder folder;
    makeStagingDisc(folder, true);
    // Each child runs the test anew in a process of its own: it writes where the parent's folder is.
    const char* const parentFolder = getenv("SIZZLEBROOK_EXPORT_LISTS");
    const std::string lists = parentFolder != nullptr ? parentFolder : folder.root;
    setenv("SIZZLEBROOK_EXPORT_LISTS", lists.c_str(), 1);
    const std::string game = lists + "/game.txt";
    const std::string tools = lists + "/tools.txt";
    EXPECT_EXIT(writeStartupExports(game), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(writeToolExports(tools), testing::ExitedWithCode(0), "");
    unsetenv("SIZZLEBROOK_EXPORT_LISTS");
    const std::set<std::string> fromGame = linesOf(game);
    const std::set<std::string> fromTools = linesOf(tools);
    EXPECT_GT(fromGame.size(), 500u);
    for (const std::string& symbol : fromGame) {
        EXPECT_EQ(fromTools.count(symbol), 1u) << "the tools lack " << symbol;
    }
    for (const std::string& symbol : fromTools) {
        EXPECT_EQ(fromGame.count(symbol), 1u) << "the game lacks " << symbol;
    }
}

TEST(GameStartup, refusesWithoutTheFrontEndLevel)
{
    TempDiscFolder folder;
    makeStagingDisc(folder, false);
    EXPECT_EXIT(refuseToStart(), testing::ExitedWithCode(0), "");
}

TEST(GameStartup, runsItsStepsInOrderAndShutsDownWithNoLevelLoaded)
{
    TempDiscFolder folder;
    makeStagingDisc(folder, true);
    folder.write("version.ini", "[version]\ntag=" + std::string(85, 'v') + "\n");
    EXPECT_EXIT(runStepsInOrder(), testing::ExitedWithCode(0), "");
}

namespace {

class GameCacheTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // The engine menus' own pictures: without them caching the menus stops the game.
        writeTexture("ui/menu_frame.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFFFFFFu));
        writeTexture("ui/hud_up_arrow.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFFFFFFu));
    }

    CGame game;
};

}  // namespace

TEST_F(GameCacheTest, EveryTextureThatFailsIsReportedByEachOwnerAndTheDefaultLightsAndViewsAreAmongThem)
{
    CStrList errors;
    CStrList warnings;
    EXPECT_FALSE(game.cache(errors, warnings));
    // The spot falloff has two owners: the default lights and the views' blob shadows.
    const std::pair<const char*, int> owners[] = {
        {"volfog.tga", 1},           {"default_spot.tga", 1},      {"default_spot_falloff.tga", 2},
        {"default_omni_falloff.tga", 1}, {"default_fake_spot.tga", 1}, {"default_fake_spot_falloff.tga", 1}};
    for (const auto& [name, count] : owners) {
        int reports = 0;
        for (int i = 0; i < errors.getCount(); ++i) {
            reports += strstr(errors.get(i), name) != nullptr ? 1 : 0;
        }
        EXPECT_EQ(reports, count) << name;
    }
}

TEST_F(GameCacheTest, WithNoLevelTheMirrorsKeepNoRenderTexture)
{
    // A slot reserved by the last level would name a texture past the three listed now.
    gMirrorGizmoManager.textureSlot = 3;
    game.levelName[0] = '\0';
    game.createSpecialTextures();
    EXPECT_EQ(gMirrorGizmoManager.textureSlot, -1);
    EXPECT_EQ(gSpecialTextures.renderTextureCount, 3);
}

TEST_F(GameCacheTest, UnloadingEverythingTakesTheSetThatUnloadingTheLevelKeeps)
{
    folder.write("sets/Kitchen.bst", buildSetFile(SSetDesc()));
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(gPortalSet.load("Kitchen.set", error, warnings)) << static_cast<const char*>(error);
    game.unloadLevel();
    EXPECT_TRUE(gPortalSet.isLoaded());
    game.unloadEverything();
    EXPECT_FALSE(gPortalSet.isLoaded());
}

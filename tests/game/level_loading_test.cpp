// Level files into actors: the level and section files, readying a level, unloading it, and the
// level script's start.
#include "tests/entity/test_classes.h"
#include "tests/support/disc_folder.h"

#include "anim/character.h"
#include "foundation/files/file_info.h"
#include "foundation/strings/str_list.h"
#include "game/actor_group.h"
#include "game/cinemat.h"
#include "game/game_base.h"
#include "world/portal_set.h"
#include "world/room.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace level_loading_test {

// Records its set-up into a shared journal; fails it when asked.
class CJournalProp : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntity* create() { return new (std::nothrow) CJournalProp; }
    bool setup(String& error, CStrList& warnings) override
    {
        journal->push_back(std::string("setup ") + getName());
        if (failSetup) {
            error = "no model";
            return false;
        }
        return CActor::setup(error, warnings);
    }

    static CEntityClassType registryEntry;
    static inline std::vector<std::string>* journal = nullptr;
    bool failSetup = false;
};
inline CEntityClassType CJournalProp::registryEntry("CJournalProp", &CJournalProp::create, nullptr, 1,
                                                    &CActor::registryEntry, sizeof(CJournalProp));

class CCook : public CCharacter {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntity* create() { return new (std::nothrow) CCook; }
    static CEntityClassType registryEntry;
};
inline CEntityClassType CCook::registryEntry("CCook", &CCook::create, nullptr, 1, &CCharacter::registryEntry,
                                             sizeof(CCook));

// The game base with the steps of readying a level that reach other systems recorded instead.
class CRecordingGame : public CGameBase {
public:
    void setupAI() override { journal.push_back("setupAI"); }
    void createSpecialTextures() override { journal.push_back("createSpecialTextures"); }
    void loadLevelPackages() override { journal.push_back("loadLevelPackages"); }
    bool loadSet(String& error, CStrList& warnings) override
    {
        journal.push_back("loadSet");
        return CGameBase::loadSet(error, warnings);
    }
    bool loadLevelScript(String& error) override
    {
        journal.push_back("loadLevelScript");
        if (failScript) {
            error = "no program";
            return false;
        }
        return true;
    }
    void ProjectSpecificPreSetupActors() override { journal.push_back("pre"); }
    bool setupActors(CStrList& errors, CStrList& warnings) override
    {
        journal.push_back("setupActors");
        return CGameBase::setupActors(errors, warnings);
    }
    void ProjectSpecificPostSetupActors() override { journal.push_back("post"); }
    bool setupCinemats(CStrList& errors, CStrList& warnings) override
    {
        journal.push_back("setupCinemats");
        return CGameBase::setupCinemats(errors, warnings);
    }
    bool cache(CStrList& /*errors*/, CStrList& /*warnings*/) override
    {
        journal.push_back("cache");
        return true;
    }

    std::vector<std::string> journal;
    bool failScript = false;
};

class LevelLoadingTest : public EntityRegistryTest {
protected:
    void SetUp() override
    {
        EntityRegistryTest::SetUp();
        CCharacter::registryEntry.registerAndInherit(gActorClassRegistry);
        CJournalProp::registryEntry.registerAndInherit(gActorClassRegistry);
        CCook::registryEntry.registerAndInherit(gActorClassRegistry);
        CJournalProp::journal = &game.journal;
        resetGetFileInfoHooks();
        gHeroCount = 0;
        gPortalSet.unload();
    }

    void TearDown() override
    {
        game.unloadLevel();
        gPortalSet.unload();
        CJournalProp::journal = nullptr;
        EntityRegistryTest::TearDown();
    }

    bool load(const std::string& text, std::string* error = nullptr)
    {
        folder.write("world/Level.lvl", text);
        DynamicString message;
        const bool result = game.loadLevel("Level.lvl", message);
        if (error != nullptr) {
            *error = static_cast<const char*>(message);
        }
        return result;
    }

    int actorCount() const
    {
        int count = 0;
        for (const CActor* actor = game.firstActor; actor != nullptr; actor = actor->nextInList) {
            ++count;
        }
        return count;
    }

    TempDiscFolder folder;
    CRecordingGame game;
};

std::string actorList(const std::string& lines)
{
    return "<actor-list>\n" + lines + "</actor-list>\n";
}

// ---------------------------------------------------------------------------------------------
// Level files

TEST_F(LevelLoadingTest, LevelTextsAgainstResultAndMessage)
{
    const std::string name32(32, 'n');
    const std::string name33(33, 'n');
    std::string cinemats48 = "<cinemat-list>\n";
    for (int i = 0; i < 48; ++i) {
        cinemats48 += "cinemat = Cut" + std::to_string(i) + "\n";
    }
    struct SCase {
        const char* label;
        std::string text;
        bool ok;
        std::string message;
        int actors;
    };
    const SCase cases[] = {
        {"version and set only", "version = 19\nset-filename = Kitchen.set\n", true, "", 0},
        {"version 20 reads on", "version = 20\n" + actorList("A = CProp\n"), true, "", 1},
        {"version 8 reads on", "version = 8\n" + actorList("A = CProp\n"), true, "", 1},
        {"32-character name", actorList(name32 + " = CProp\n"), true, "", 1},
        {"33-character name", actorList("A = CProp\n" + name33 + " = CProp\n"), false,
         "Actor name-length (" + name33 + ") too long expected 32 found 33 characters. ", 0},
        {"unknown class", actorList("A = CNoSuchThing\n"), false, "Can't create actor of (CNoSuchThing) class type. Can't create entity of unknown class type: CNoSuchThing",
         0},
        {"skipped sub-block",
         actorList("A = CProp\n") + "<actors>\n<Ghost>\n<inner>\nx = 1\n</inner>\ny = 2\n</Ghost>\n</actors>\n", true,
         "", 1},
        {"unknown top-level tag", "colour = red\n", false, "Unrecognized property-tag (colour)", 0},
        {"unknown block", "<stuff>\n</stuff>\n", false, "Unrecognized block-start tag (stuff)", 0},
        {"stray block end", "</actors>\n", false, "Unrecognized block-end tag (actors)", 0},
        {"48 cinematics", cinemats48 + "</cinemat-list>\n", true, "", 0},
        {"the 49th cinematic", cinemats48 + "cinemat = Extra\n</cinemat-list>\n", false, "Too many cinemats", 0},
        {"cinematic block for none", "<cinemats>\n<Nope>\n</Nope>\n</cinemats>\n", false,
         "Failed to find cinemat by name (Nope)", 0},
        {"skipped blocks and properties",
         "Dependencies = a.tex\nTalvo-Includes = x\n<selection-sets-for-editor-only>\nset = A\n"
         "</selection-sets-for-editor-only>\n<actor-version-list>\nCProp = 99\nCNoSuchThing = 1\n"
         "</actor-version-list>\n",
         true, "", 0},
    };
    for (const SCase& c : cases) {
        std::string error;
        EXPECT_EQ(load(c.text, &error), c.ok) << c.label;
        EXPECT_EQ(error, c.message) << c.label;
        EXPECT_EQ(actorCount(), c.actors) << c.label;
        game.unloadLevel();
    }
}

TEST_F(LevelLoadingTest, NamesDescriptionVersionsAndHeroes)
{
    std::string error;
    ASSERT_TRUE(load("version = 19\nset-filename = Kitchen.set\n" + actorList("Chef = CCook\n") +
                     "<actor-version-list>\nCProp = 2\n</actor-version-list>\n"
                     "<list-of-heros>\nhero_0 = Chef\nhero_7 = Chef\n</list-of-heros>\n",
                     &error))
        << error;
    EXPECT_STREQ(game.levelName, "Level");
    EXPECT_STREQ(game.levelDescription, "Level");
    EXPECT_STREQ(game.setFilename, "Kitchen.set");
    EXPECT_EQ(CProp::fileVersion, 2);
    CActor* const chef = game.findActorByName("Chef");
    ASSERT_NE(chef, nullptr);
    EXPECT_TRUE(game.isHero(chef));
    EXPECT_EQ(gHeroCount, 1);

    // A description only for the versions the reader knows; two actors of one name both exist and
    // the long name keeps its first 31 characters.
    const std::string name32 = std::string(31, 'a') + "Z";
    ASSERT_TRUE(load("version = 20\n" + actorList("Twin = CProp\nTwin = CProp\n" + name32 + " = CProp\n") +
                     "<actors>\n<Twin>\n</Twin>\n</actors>\n"));
    EXPECT_STREQ(game.levelDescription, "");
    EXPECT_EQ(actorCount(), 3);
    EXPECT_NE(game.findActorByName(std::string(31, 'a').c_str()), nullptr);
}

TEST_F(LevelLoadingTest, GroupsKeepMembersUpToTheFirstUnknownName)
{
    const std::string longLine = std::string(40, 'A');
    const std::string groupName32 = std::string(31, 'g') + "X";
    ASSERT_TRUE(load(actorList("A = CProp\nB = CProp\n" + longLine.substr(0, 31) + " = CProp\n") +
                     "<actor-groups>\nPair = <\nA\nNobody\nB\n>\n" + groupName32 + " = <\n" + longLine + "\nA\n>\n"
                     "Both = <\nA\nB\nA\n>\n</actor-groups>\n"));
    ASSERT_EQ(game.actorGroups.n(), 3);
    const CActorGroup& pair = *game.actorGroups[0];
    EXPECT_STREQ(pair.name, "Pair");
    ASSERT_EQ(pair.n(), 1);
    EXPECT_STREQ(pair.get(0)->getName(), "A");
    // A name field holds 31 characters; a line longer than that names no actor.
    EXPECT_STREQ(game.actorGroups[1]->name, std::string(31, 'g').c_str());
    EXPECT_EQ(game.actorGroups[1]->n(), 0);
    EXPECT_EQ(game.actorGroups[2]->n(), 2);

    std::string error;
    EXPECT_FALSE(load("<actor-groups>\n" + std::string(33, 'g') + " = <\nA\n>\n</actor-groups>\n", &error));
    EXPECT_EQ(error, "Actor group name length is too long. 32 characters allowed.");
    EXPECT_EQ(game.actorGroups.n(), 0);
}

TEST_F(LevelLoadingTest, SectionsNumberTheirActorsAndAFailureUnloadsEverything)
{
    folder.write("world/Pantry.sec", actorList("Jar = CProp\n") +
                                         "<actor-groups>\nJars = <\nJar\n>\n</actor-groups>\n");
    ASSERT_TRUE(load(actorList("Main = CProp\n") + "<section-list>\ns = Pantry\n</section-list>\n" +
                     actorList("After = CProp\n")));
    EXPECT_EQ(game.findActorByName("Main")->levelSection, 0);
    EXPECT_EQ(game.findActorByName("Jar")->levelSection, 1);
    EXPECT_EQ(game.findActorByName("After")->levelSection, 1);
    EXPECT_EQ(game.actorGroups[0]->levelSection, 1);
    EXPECT_STREQ(CGameBase::levelSections[0], "Pantry");
    EXPECT_EQ(game.levelSectionCount, 1);

    // A failing section drops what the level and the earlier sections made.
    folder.write("world/Broken.sec", actorList("Bad = CNoSuchThing\n"));
    std::string error;
    EXPECT_FALSE(load(actorList("Main = CProp\n") + "<section-list>\na = Pantry\nb = Broken\n</section-list>\n",
                      &error));
    EXPECT_EQ(error, "Can't create actor of (CNoSuchThing) class type. Can't create entity of unknown class type: CNoSuchThing");
    EXPECT_EQ(actorCount(), 0);
    EXPECT_EQ(game.actorGroups.n(), 0);
    EXPECT_EQ(game.levelSectionCount, 0);
    EXPECT_STREQ(game.levelName, "");

    EXPECT_FALSE(load("<section-list>\ns = Missing\n</section-list>\n", &error));
    EXPECT_EQ(error, "Can't open section\\Missing.sec");

    // A section naming itself ends at the table's bound instead of recursing.
    folder.write("world/Loop.sec", actorList("L = CProp\n") + "<section-list>\ns = Loop\n</section-list>\n");
    EXPECT_FALSE(load("<section-list>\ns = Loop\n</section-list>\n", &error));
    EXPECT_EQ(error, "Too many level sections (Loop): at most 32 allowed");
    EXPECT_EQ(actorCount(), 0);

    DynamicString message;
    EXPECT_FALSE(game.loadLevel("Absent.lvl", message));
    EXPECT_STREQ(message, "Can't open world\\Absent.lvl");
}

TEST_F(LevelLoadingTest, UnloadKeepsTheSetAndMissionsStop)
{
    ASSERT_TRUE(load(actorList("A = CProp\n") + "<cinemat-list>\ncinemat = Intro\n</cinemat-list>\n"));
    EXPECT_EQ(game.cinematCount, 1);
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(gPortalSet.load("Kitchen.set", error, warnings));
    game.unloadLevel();
    EXPECT_EQ(game.cinematCount, 0);
    EXPECT_EQ(game.cinemats[0], nullptr);
    EXPECT_EQ(actorCount(), 0);
    EXPECT_STREQ(gPortalSet.getName(), "Kitchen.set");
    EXPECT_DEATH(game.loadMission("m", error), "CGameBase::loadMission - missions not yet supported");
}

// ---------------------------------------------------------------------------------------------
// Readying a level

TEST_F(LevelLoadingTest, GetReadyRunsItsStepsInOrderAroundTheHooks)
{
    ASSERT_TRUE(load("set-filename = Kitchen.set\n" + actorList("A = CJournalProp\nB = CJournalProp\nC = CJournalProp\n")));
    static_cast<CJournalProp*>(game.findActorByName("B"))->failSetup = true;
    for (CActor* actor = game.firstActor; actor != nullptr; actor = actor->nextInList) {
        actor->insertIntoBsp();
    }
    game.letterboxMode = 2;
    game.allowHeroDamage = false;
    game.failScript = true;
    CStrList errors;
    CStrList warnings;
    game.journal.clear();
    EXPECT_FALSE(game.getReady(errors, warnings));
    const std::vector<std::string> expected = {"setupAI", "createSpecialTextures", "loadLevelPackages", "loadSet",
                                               "loadLevelScript", "pre", "setupActors", "setup A", "setup B",
                                               "setup C"};
    EXPECT_EQ(game.journal, expected) << "a failing actor stops before the second hook";
    ASSERT_EQ(errors.getCount(), 2);
    EXPECT_STREQ(errors.get(0), "Can't load level script.  no program");
    EXPECT_STREQ(errors.get(1), "Actor 'B': no model");
    EXPECT_EQ(game.findActorByName("B")->bspNode, -1);
    EXPECT_EQ(game.findActorByName("C")->bspNode, 0);
    EXPECT_EQ(game.letterboxMode, 0);
    EXPECT_TRUE(game.allowHeroDamage);
    EXPECT_STREQ(gPortalSet.getName(), "Kitchen.set");

    // Everything set up: both hooks, the cinematics and the cache; the set of the same name is reset
    // rather than loaded again.
    static_cast<CJournalProp*>(game.findActorByName("B"))->failSetup = false;
    game.failScript = false;
    CRoom room;
    room.simDistance = 5.0f;
    gPortalSet.roomCount = 1;
    gPortalSet.rooms[0] = &room;
    CStrList noErrors;
    game.journal.clear();
    EXPECT_TRUE(game.getReady(noErrors, warnings));
    const std::vector<std::string> full = {"setupAI", "createSpecialTextures", "loadLevelPackages", "loadSet",
                                           "loadLevelScript", "pre", "setupActors", "setup A", "setup B",
                                           "setup C", "post", "setupCinemats", "cache"};
    EXPECT_EQ(game.journal, full);
    EXPECT_EQ(noErrors.getCount(), 0);
    EXPECT_FLOAT_EQ(room.simDistance, 9000.0f) << "the set was reset";
    gPortalSet.roomCount = 0;
    gPortalSet.rooms[0] = nullptr;
}

}  // namespace level_loading_test

// ---------------------------------------------------------------------------------------------
// Actor groups and the damage record

#include "game/damage_info.h"
#include "script/events/event_manager.h"

namespace level_loading_test {

struct SGroupListener {
    bool onEvent(const cActorGroupChangedEvent& event)
    {
        changes.push_back(std::string(event.added ? "+" : "-") + event.actor->getName());
        return true;
    }
    std::vector<std::string> changes;
};

TEST_F(LevelLoadingTest, GroupChangesAreAnnouncedOneActorAtATime)
{
    cEventManager bus;
    SGroupListener listener;
    cAutoEventListener hook(listener, &SGroupListener::onEvent);
    ASSERT_TRUE(load(actorList("A = CProp\nB = CProp\n")));
    CActor* const a = game.findActorByName("A");
    CActor* const b = game.findActorByName("B");
    CActorGroup group;
    EXPECT_EQ(group.add(a), -1);
    EXPECT_EQ(group.add(b), -1);
    EXPECT_EQ(group.add(a), 0) << "already a member";
    EXPECT_EQ(group.add(nullptr), -1);
    EXPECT_FALSE(group.removeByPointer(nullptr));
    EXPECT_TRUE(group.removeByPointer(a));
    group.add(a);
    group.removeAll();
    EXPECT_EQ(group.n(), 0);
    const std::vector<std::string> expected = {"+A", "+B", "-A", "+A"};
    EXPECT_EQ(listener.changes, expected);
    EXPECT_DEATH(group.get(-1), "CActorGroup::get - invalid index -1 used on actor group '', which contains 0 actors");
}

TEST(DamageInfo, ResetsTakeConsecutiveAttackIds)
{
    SDamageInfo first;
    SDamageInfo second;
    EXPECT_EQ(second.attackId, first.attackId + 1);
    EXPECT_EQ(second.damageType, eDamageGeneric);
    EXPECT_EQ(second.whoFired, nullptr);
    EXPECT_FLOAT_EQ(second.strength, 0.0f);
}

}  // namespace level_loading_test

// Level files into actors: the level and section files, readying a level, unloading it, and the
// level script's start.
#include "tests/entity/test_classes.h"
#include "tests/support/disc_folder.h"
#include "tools/lib/anim/skeletal_sim_writer.h"
#include "tools/lib/effect/effect_writer.h"
#include "tools/lib/level/level_writer.h"
#include "tools/lib/physics/phys_writer.h"
#include "tools/lib/talvo_asm/talvo_assembler.h"

#include "anim/character.h"
#include "anim/skeletal_sim_file_cache.h"
#include "effects/vortexa.h"
#include "effects/vortexa_effect.h"
#include "entity/actor_group.h"
#include "entity/camera_path_actor.h"
#include "entity/physics_file.h"
#include "entity/player_data_manager.h"
#include "foundation/files/file_info.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/str_list.h"
#include "entity/cinemat.h"
#include "game/game_base.h"
#include "physics/body.h"
#include "physics/physics.h"
#include "tools/lib/set/bst_writer.h"
#include "world/fire.h"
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
    // With the nothrow form a failed allocation gives null instead of an exception.
    static CEntity* create() { return new (std::nothrow) CJournalProp; }
    bool setup(String& error, CStrList& warnings) override
    {
        // The journal line is written before the failure check, so an actor that fails still shows
        // that its turn came.
        journal->push_back(std::string("setup ") + getName());
        if (failSetup) {
            error = "no model";
            return false;
        }
        // When no failure is asked for, the real actor set-up runs, so the tests also see its
        // effects.
        return CActor::setup(error, warnings);
    }

    static CEntityClassType registryEntry;
    // The fixture points this at the game's journal, which puts actor set-ups and game steps into
    // one sequence. It must be set before an actor of this class is set up.
    static inline std::vector<std::string>* journal = nullptr;
    bool failSetup = false;
};
// The entry names CActor's entry as its parent. Level files find the class by the text given here.
inline CEntityClassType CJournalProp::registryEntry("CJournalProp", &CJournalProp::create, nullptr, 1,
                                                    &CActor::registryEntry, sizeof(CJournalProp));

// A character that does no collision work. It gives the level files a class derived from
// CCharacter, which the hero checks require.
class CCook : public CCharacter {
public:
    void handleCollisionDetection(float /*dt*/, bool /*noGravity*/) override {}
    void collisionDetection(CVector& /*move*/, float /*dt*/) override {}
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntity* create() { return new (std::nothrow) CCook; }
    static CEntityClassType registryEntry;
};
inline CEntityClassType CCook::registryEntry("CCook", &CCook::create, nullptr, 1, &CCharacter::registryEntry,
                                             sizeof(CCook));

// The game base with the steps of readying a level that reach other systems recorded instead.
class CRecordingGame : public CGameBase {
public:
    // These three steps are recorded and go no further, so readying a level needs no AI data,
    // textures or packages.
    void setupAI() override { journal.push_back("setupAI"); }
    void createSpecialTextures() override { journal.push_back("createSpecialTextures"); }
    void loadLevelPackages() override { journal.push_back("loadLevelPackages"); }
    bool loadSet(String& error, CStrList& warnings) override
    {
        // The step is noted before the real loadSet runs, so the journal shows the order of entry
        // even when the step fails.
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
        // Unless loadScripts is on, this reports success without looking for a program. Tests that
        // aren't about scripts therefore need no .talvo files.
        return !loadScripts || CGameBase::loadLevelScript(error);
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
        // Caching is noted and reported as done. It is the last step of getReady, so its line
        // shows that the run got to the end.
        journal.push_back("cache");
        return true;
    }

    std::vector<std::string> journal;
    bool failScript = false;
    bool loadScripts = false;
};

// Levels are written as text into a temporary folder and read by the real loader through
// CRecordingGame. SetUp registers the extra actor classes that level text may name. TearDown
// unloads the level and the set, because much of what a level touches is global.
class LevelLoadingTest : public EntityRegistryTest {
protected:
    void SetUp() override
    {
        EntityRegistryTest::SetUp();
        // CCharacter is registered before CCook, which inherits from it.
        CCharacter::registryEntry.registerAndInherit(gActorClassRegistry);
        CJournalProp::registryEntry.registerAndInherit(gActorClassRegistry);
        CCook::registryEntry.registerAndInherit(gActorClassRegistry);
        CCameraPathActor::initClass(gActorClassRegistry);
        CJournalProp::journal = &game.journal;
        resetGetFileInfoHooks();
        gHeroCount = 0;
        // The portal set outlives a level's unloading, as a test below shows, so it is dropped
        // here and in TearDown separately.
        gPortalSet.unload();
    }

    void TearDown() override
    {
        // The level goes first, while the actor classes are still registered and the journal
        // pointer is still valid.
        game.unloadLevel();
        gPortalSet.unload();
        CJournalProp::journal = nullptr;
        EntityRegistryTest::TearDown();
    }

    // The text replaces world/Level.lvl each time, so one test can load several levels in turn.
    // The message is copied out on success as well, which lets a test check that it is empty.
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
        // The count follows the game's own actor list, so an actor left over from a failed load
        // would show.
        for (const CActor* actor = game.firstActor; actor != nullptr; actor = actor->nextInList) {
            ++count;
        }
        return count;
    }

    // Members are destroyed in reverse order, so the game goes before the folder its files came
    // from.
    TempDiscFolder folder;
    CRecordingGame game;
};

std::string actorList(const std::string& lines)
{
    return "<actor-list>\n" + lines + "</actor-list>\n";
}

// The actor block of a camera path named Camera with one key of that focal length, as a level's author
// writes it.
std::string cameraKey(const std::string& focalLength)
{
    return "<actors>\n<Camera>\n<Keys>\nKeyCount = 1\n<Key_0>\nPOSITION = 3, 4, 5\nfocalLength = " + focalLength +
           "\n</Key_0>\n</Keys>\n</Camera>\n</actors>\n";
}

// ---------------------------------------------------------------------------------------------
// Level files

TEST_F(LevelLoadingTest, LevelTextsAgainstResultAndMessage)
{
    // The longest actor name allowed and one character more.
    const std::string name31(31, 'n');
    const std::string name32(32, 'n');
    // A failure names the file and the line where reading stopped.
    const std::string kAt = "world\\Level.lvl, line ";
    std::string cinemats48 = "<cinemat-list>\n";
    for (int i = 0; i < 48; ++i) {
        cinemats48 += "cinemat = Cut" + std::to_string(i) + "\n";
    }
    // The count in actors is taken straight after the load, so the 0 of each failing case means
    // that the load itself removed what it had made.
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
        {"31-character name", actorList(name31 + " = CProp\n"), true, "", 1},
        // Cut to the 31 characters its field keeps, the actor would miss its own property block.
        {"32-character name", actorList("A = CProp\n" + name32 + " = CProp\n") + "<actors>\n<" + name32 + ">\n</" +
             name32 + ">\n</actors>\n", false,
         kAt + "3: Actor name-length (" + name32 + ") too long expected 31 found 32 characters. ", 0},
        {"unknown class", actorList("A = CNoSuchThing\n"), false,
         kAt + "2: Can't create actor of (CNoSuchThing) class type. Can't create entity of unknown class type: CNoSuchThing",
         0},
        {"skipped sub-block",
         actorList("A = CProp\n") + "<actors>\n<Ghost>\n<inner>\nx = 1\n</inner>\ny = 2\n</Ghost>\n</actors>\n", true,
         "", 1},
        {"plain words inside an actor", actorList("wp1 = CProp\n") + "<actors>\n<wp1>\njust some text\n</wp1>\n</actors>\n",
         false, kAt + "6: Failed to read actor (wp1). Unknown data in middle of actor definition", 0},
        {"a value that does not read",
         actorList("Pan = CProp\n") + "<actors>\n<Pan>\nprocessRadius = 2\n\npos = abc\n</Pan>\n</actors>\n", false,
         kAt + "8: Failed to read actor (Pan). Failed to read from input stream (property pos = \"abc\", of type CVector)",
         0},
        {"unknown top-level tag", "colour = red\n", false, kAt + "1: Unrecognized property-tag (colour)", 0},
        {"unknown block", "<stuff>\n</stuff>\n", false, kAt + "1: Unrecognized block-start tag (stuff)", 0},
        {"stray block end", "</actors>\n", false, kAt + "1: Unrecognized block-end tag (actors)", 0},
        // A focal length past the float's range reads as infinity, as "inf" does; the view would be black.
        {"camera key at infinity", actorList("Camera = CCameraPathActor\n") + cameraKey("inf"), false,
         kAt + "10: Failed to read actor (Camera). Key 0: focalLength inf is outside 1..1e+09, the focal lengths (in "
               "millimetres, 28 the usual lens) the view draws: below 1 it shows all but the frame's middle black, "
               "above 1e+09 nothing",
         0},
        {"camera key past the float's range", actorList("Camera = CCameraPathActor\n") + cameraKey("1e39"), false,
         kAt + "10: Failed to read actor (Camera). Key 0: focalLength inf is outside 1..1e+09, the focal lengths (in "
               "millimetres, 28 the usual lens) the view draws: below 1 it shows all but the frame's middle black, "
               "above 1e+09 nothing",
         0},
        // The focal lengths the view draws, 1 to 1e9: below, all but the frame's middle is black (a maker
        // writing metres); above, nothing is drawn.
        {"camera key at the widest lens", actorList("Camera = CCameraPathActor\n") + cameraKey("1"), true, "", 1},
        {"camera key at the longest lens", actorList("Camera = CCameraPathActor\n") + cameraKey("1e9"), true, "", 1},
        {"camera key just below the widest", actorList("Camera = CCameraPathActor\n") + cameraKey("0.99999994"), false,
         kAt + "10: Failed to read actor (Camera). Key 0: focalLength 0.99999994 is outside 1..1e+09, the focal lengths "
               "(in millimetres, 28 the usual lens) the view draws: below 1 it shows all but the frame's middle black, "
               "above 1e+09 nothing",
         0},
        {"camera key in metres", actorList("Camera = CCameraPathActor\n") + cameraKey("0.05"), false,
         kAt + "10: Failed to read actor (Camera). Key 0: focalLength 0.05 is outside 1..1e+09, the focal lengths "
               "(in millimetres, 28 the usual lens) the view draws: below 1 it shows all but the frame's middle black, "
               "above 1e+09 nothing",
         0},
        {"camera key just past the longest", actorList("Camera = CCameraPathActor\n") + cameraKey("1000000064"), false,
         kAt + "10: Failed to read actor (Camera). Key 0: focalLength 1000000064 is outside 1..1e+09, the focal "
               "lengths (in millimetres, 28 the usual lens) the view draws: below 1 it shows all but the frame's middle "
               "black, above 1e+09 nothing",
         0},
        {"camera key at the float's top", actorList("Camera = CCameraPathActor\n") + cameraKey("3.4e38"), false,
         kAt + "10: Failed to read actor (Camera). Key 0: focalLength 3.4e+38 is outside 1..1e+09, the focal lengths "
               "(in millimetres, 28 the usual lens) the view draws: below 1 it shows all but the frame's middle black, "
               "above 1e+09 nothing",
         0},
        // An actor placed beyond the farthest the game moves one, on any axis, named with its line.
        {"an actor past the bound", actorList("Jar = CProp\n") + "<actors>\n<Jar>\npos = 40000, 3.6, 7.8\n</Jar>\n</actors>\n",
         false,
         kAt + "6: Failed to read actor (Jar). x 40000 lies beyond 32767 ft from the origin, where the game places no "
               "actor (property pos = \"40000, 3.6, 7.8\", of type CVector)",
         0},
        {"an actor just past the bound", actorList("Water = CWayPoint\n") +
                                             "<actors>\n<Water>\npos = 0, 0, -32767.01\n</Water>\n</actors>\n",
         false,
         kAt + "6: Failed to read actor (Water). z -32767.01 lies beyond 32767 ft from the origin, where the game "
               "places no actor (property pos = \"0, 0, -32767.01\", of type CVector)",
         0},
        {"an actor at the bound", actorList("Jar = CProp\n") + "<actors>\n<Jar>\npos = -32767, 32767, 0\n</Jar>\n</actors>\n",
         true, "", 1},
        {"48 cinematics", cinemats48 + "</cinemat-list>\n", true, "", 0},
        {"the 49th cinematic", cinemats48 + "cinemat = Extra\n</cinemat-list>\n", false, kAt + "50: Too many cinemats", 0},
        {"cinematic block for none", "<cinemats>\n<Nope>\n</Nope>\n</cinemats>\n", false,
         kAt + "2: Failed to find cinemat by name (Nope)", 0},
        // An empty level would read as one of nothing and fail far from the cause.
        {"empty file", "", false, "world\\Level.lvl is empty", 0},
        {"blank lines only", "\n  \n", false, "world\\Level.lvl is empty", 0},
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
        // The cases share one game, so a level that did load is removed before the next case
        // counts its actors.
        game.unloadLevel();
    }
}

TEST_F(LevelLoadingTest, APropertyNoClassTakesIsSkippedButNamedWithItsFileAndLine)
{
    // createStatus is read by the actors' own reader, not their table: it is taken without a word.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(load(actorList("Pan = CProp\n") +
                     "<actors>\n<Pan>\ncreateStatus = 0\nposx = 1, 2, 3\nPOS = 4, 5, 6\n</Pan>\n</actors>\n"));
    // The whole error output is compared, so a warning about createStatus or POS would fail the
    // test too.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Sizzlebrook: world\\Level.lvl, line 7: CProp (Pan) has no property \"posx\"; it is ignored\n");
    const CActor* const pan = game.findActorByName("Pan");
    ASSERT_NE(pan, nullptr);
    EXPECT_EQ(pan->pos, CVector(4.0f, 5.0f, 6.0f));
}

TEST_F(LevelLoadingTest, NamesDescriptionVersionsAndHeroes)
{
    std::string error;
    // Two hero slots name the same actor, and gHeroCount still comes out as 1.
    ASSERT_TRUE(load("version = 19\nset-filename = Kitchen.set\n" + actorList("Chef = CCook\n") +
                     "<actor-version-list>\nCProp = 2\n</actor-version-list>\n"
                     "<list-of-heros>\nhero_0 = Chef\nhero_7 = Chef\n</list-of-heros>\n",
                     &error))
        << error;
    EXPECT_STREQ(game.levelName, "Level");
    // With no description in the file, version 19 falls back to the level's name. The version 20
    // load further down leaves it empty.
    EXPECT_STREQ(game.levelDescription, "Level");
    EXPECT_STREQ(game.setFilename, "Kitchen.set");
    // The version is a static of the class, set from the file's actor-version-list.
    EXPECT_EQ(CProp::fileVersion, 2);
    CActor* const chef = game.findActorByName("Chef");
    ASSERT_NE(chef, nullptr);
    EXPECT_TRUE(game.isHero(chef));
    EXPECT_EQ(gHeroCount, 1);

    // A hero that is no character would give its player nothing to control: a level's, or a section's.
    EXPECT_FALSE(load(actorList("Jar = CProp\n") + "<list-of-heros>\nhero_1 = Jar\n</list-of-heros>\n", &error));
    EXPECT_EQ(error, "world\\Level.lvl, line 5: Hero 1 (Jar) is a CProp, no character: a player's hero is a CCharacter "
                     "or a class derived from it");
    // The class is written CWayPoint here and appears as CWaypoint in the message, so the message
    // doesn't echo the file's spelling. The line number is the section file's own.
    folder.write("world/Pantry.sec", actorList("OnionPieces = CWayPoint\n") +
                                         "<list-of-heros>\nhero_1 = OnionPieces\n</list-of-heros>\n");
    EXPECT_FALSE(load(actorList("Chef = CCook\n") + "<list-of-heros>\nhero_0 = Chef\n</list-of-heros>\n"
                      "<section-list>\ns = Pantry\n</section-list>\n",
                      &error));
    EXPECT_EQ(error, "world\\Pantry.sec, line 5: Hero 1 (OnionPieces) is a CWaypoint, no character: a player's hero "
                     "is a CCharacter or a class derived from it");
    // Chef was listed as hero 0 before the section failed, yet the count is back to 0: a failed
    // load gives up its heroes as well.
    EXPECT_EQ(gHeroCount, 0);

    // A description only for the versions the reader knows; two actors of one name both exist, and the
    // longest name is kept whole and reads its own block.
    const std::string name31 = std::string(30, 'a') + "Z";
    ASSERT_TRUE(load("version = 20\n" + actorList("Twin = CProp\nTwin = CProp\n" + name31 + " = CProp\n") +
                     "<actors>\n<Twin>\n</Twin>\n<" + name31 + ">\npos = 1, 2, 3\n</" + name31 + ">\n</actors>\n"));
    EXPECT_STREQ(game.levelDescription, "");
    EXPECT_EQ(actorCount(), 3);
    const CActor* const longest = game.findActorByName(name31.c_str());
    ASSERT_NE(longest, nullptr);
    EXPECT_EQ(longest->pos, CVector(1.0f, 2.0f, 3.0f));
}

TEST_F(LevelLoadingTest, GroupsKeepMembersUpToTheFirstUnknownName)
{
    const std::string name31(31, 'a');
    const std::string groupName31(31, 'g');
    // Pair stops at Nobody and never reaches B, leaving one member. The second group stops at the
    // 32-character line and keeps two. Both lists A twice and holds it once, so it also has two.
    ASSERT_TRUE(load(actorList("A = CProp\nB = CProp\n" + name31 + " = CProp\n") +
                     "<actor-groups>\nPair = <\nA\nNobody\nB\n>\n" + groupName31 + " = <\n" + name31 + "\nA\n" +
                     name31 + "Z\nB\n>\nBoth = <\nA\nB\nA\n>\n</actor-groups>\n"));
    ASSERT_EQ(game.actorGroups.n(), 3);
    const CActorGroup& pair = *game.actorGroups[0];
    EXPECT_STREQ(pair.name, "Pair");
    ASSERT_EQ(pair.n(), 1);
    EXPECT_STREQ(pair.get(0)->getName(), "A");
    // The longest names are kept whole; a longer line names no actor, not the one its first 31 characters name.
    EXPECT_STREQ(game.actorGroups[1]->name, groupName31.c_str());
    ASSERT_EQ(game.actorGroups[1]->n(), 2);
    EXPECT_STREQ(game.actorGroups[1]->get(0)->getName(), name31.c_str());
    EXPECT_STREQ(game.actorGroups[1]->get(1)->getName(), "A");
    EXPECT_EQ(game.actorGroups[2]->n(), 2);

    std::string error;
    // The previous level is still loaded when this one fails, and afterwards no group of either is
    // left.
    EXPECT_FALSE(load("<actor-groups>\n" + std::string(32, 'g') + " = <\nA\n>\n</actor-groups>\n", &error));
    EXPECT_EQ(error, "world\\Level.lvl, line 2: Actor group name length is too long. 31 characters allowed.");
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
    // After stands in the level file itself but below the section list. It gets section 1 because
    // the number isn't set back when a section ends.
    EXPECT_EQ(game.findActorByName("After")->levelSection, 1);
    EXPECT_EQ(game.actorGroups[0]->levelSection, 1);
    // Section numbers start at 1 and the name table at 0, so section 1 has its name in entry 0.
    // Number 0 means the level file.
    EXPECT_STREQ(CGameBase::levelSections[0], "Pantry");
    EXPECT_EQ(game.levelSectionCount, 1);

    // A failing section drops what the level and the earlier sections made.
    folder.write("world/Broken.sec", actorList("Bad = CNoSuchThing\n"));
    std::string error;
    // Main and Pantry's Jar exist by the time Broken fails. The checks below show that both are
    // gone, along with the group, the section count and the level's name.
    EXPECT_FALSE(load(actorList("Main = CProp\n") + "<section-list>\na = Pantry\nb = Broken\n</section-list>\n",
                      &error));
    // The section's own file and line, where the fault is.
    EXPECT_EQ(error, "world\\Broken.sec, line 2: Can't create actor of (CNoSuchThing) class type. Can't create entity "
                     "of unknown class type: CNoSuchThing");
    EXPECT_EQ(actorCount(), 0);
    EXPECT_EQ(game.actorGroups.n(), 0);
    EXPECT_EQ(game.levelSectionCount, 0);
    EXPECT_STREQ(game.levelName, "");

    EXPECT_FALSE(load("<section-list>\ns = Missing\n</section-list>\n", &error));
    // A section that can't be opened is reported at the line that lists it, since it has no line
    // of its own.
    EXPECT_EQ(error, "world\\Level.lvl, line 2: Can't open section\\Missing.sec");

    // Sections listed while they are being read (in any case) would be read without end: the stop names
    // each listing of the loop by its file and line.
    folder.write("world/Loop.sec", actorList("L = CProp\n") + "<section-list>\ns = Loop\n</section-list>\n");
    EXPECT_FALSE(load("<section-list>\ns = Loop\n</section-list>\n", &error));
    EXPECT_EQ(error, "world\\Loop.sec, line 5: Sections list each other: world\\Loop.sec, line 5 lists Loop, itself: "
                     "they would be read without end");
    EXPECT_EQ(actorCount(), 0);
    folder.write("world/Tray.sec", "<section-list>\ns = Shelf\n</section-list>\n");
    folder.write("world/Shelf.sec", actorList("S = CProp\n") + "<section-list>\ns = tray\n</section-list>\n");
    // Pantry is finished before Tray starts, so it isn't part of the loop and the message leaves
    // it out. Shelf writes "tray" in lower case and is still recognised as listing Tray.
    EXPECT_FALSE(load("<section-list>\ns = Pantry\ns = Tray\n</section-list>\n", &error));
    EXPECT_EQ(error, "world\\Shelf.sec, line 5: Sections list each other: world\\Tray.sec, line 2 lists Shelf, and "
                     "world\\Shelf.sec, line 5 lists tray, which is being read: they would be read without end");
    // Past 32 sections in all, the table is full.
    for (int k = 0; k < 33; ++k) {
        folder.write("world/Chain" + std::to_string(k) + ".sec",
                     "<section-list>\ns = Chain" + std::to_string(k + 1) + "\n</section-list>\n");
    }
    EXPECT_FALSE(load("<section-list>\ns = Chain0\n</section-list>\n", &error));
    EXPECT_EQ(error, "world\\Chain31.sec, line 2: Too many level sections (Chain32): at most 32 allowed");
    // A loop's stop leaves no section counted as open: the next level reads its sections.
    ASSERT_TRUE(load("<section-list>\ns = Pantry\n</section-list>\n"));
    EXPECT_EQ(game.levelSectionCount, 1);

    DynamicString message;
    // This calls loadLevel directly because the load helper would create the file first.
    EXPECT_FALSE(game.loadLevel("Absent.lvl", message));
    EXPECT_STREQ(message, "Can't open world\\Absent.lvl");
}

TEST_F(LevelLoadingTest, UnloadKeepsTheSetAndMissionsStop)
{
    ASSERT_TRUE(load(actorList("A = CProp\n") + "<cinemat-list>\ncinemat = Intro\n</cinemat-list>\n"));
    EXPECT_EQ(game.cinematCount, 1);
    DynamicString error;
    CStrList warnings;
    // The set is loaded by hand because loadLevel merely notes its name; getReady is what loads
    // it.
    folder.write("sets/Kitchen.bst", buildSetFile(SSetDesc()));
    ASSERT_TRUE(gPortalSet.load("Kitchen.set", error, warnings));
    const std::string sbs = buildSkeletalSimChunk("text");
    CInStreamMemory sbsIn(sbs.data(), static_cast<int>(sbs.size()));
    // The simulation and physics files are handed straight to their package handlers, which fill
    // the caches without a package on disc.
    CSkeletalSimFileCache::packageHandler__sbs(0, "pot.sbs", sbsIn);
    SPhysFileDesc crate;
    crate.definitions.resize(1);
    crate.properties.resize(1);
    const std::string phys = buildPhysFile(crate);
    CInStreamMemory physIn(phys.data(), static_cast<int>(phys.size()));
    packageHandler_phy2(0, "crate", physIn);
    // The grenades live in a global table and not in the level's actor list, so unloading has to
    // end them separately.
    grenadeList[2].life = 3.0f;
    grenadeList[2].state = CGrenade::kStateFlying;
    game.unloadLevel();
    EXPECT_EQ(grenadeList[2].life, 0.0f) << "a grenade still alive ends with its level";
    EXPECT_EQ(grenadeList[2].state, 0);
    EXPECT_EQ(CSkeletalSimFileCache::getUsedCount(), 0);
    EXPECT_EQ(physicsFileCacheCount, 0) << "physics definitions go with their level";
    EXPECT_EQ(game.cinematCount, 0);
    EXPECT_EQ(game.cinemats[0], nullptr);
    EXPECT_EQ(actorCount(), 0);
    EXPECT_STREQ(gPortalSet.getName(), "Kitchen.set");
    // A death test runs its statement in a child process. The aborts here and below, and the body
    // added to the physics world, leave this process as it was.
    EXPECT_DEATH(game.loadMission("m", error), "CGameBase::loadMission - missions not yet supported");
    // Every actor is gone by then: a body still in the world was leaked.
    EXPECT_DEATH(
        {
            gPhysics->init();
            BodyCreate(gPhysics->mainWorld);
            game.unloadLevel();
        },
        "CPhysics::makeSureWorldIsEmpty - World is NOT empty");
}

// ---------------------------------------------------------------------------------------------
// Readying a level

TEST_F(LevelLoadingTest, GetReadyRunsItsStepsInOrderAroundTheHooks)
{
    ASSERT_TRUE(load("set-filename = Kitchen.set\n" + actorList("A = CJournalProp\nB = CJournalProp\nC = CJournalProp\n")));
    folder.write("sets/Kitchen.bst", buildSetFile(SSetDesc()));
    // B stands between A and C, so the journal can show whether set-up goes on after a failing
    // actor.
    static_cast<CJournalProp*>(game.findActorByName("B"))->failSetup = true;
    for (CActor* actor = game.firstActor; actor != nullptr; actor = actor->nextInList) {
        actor->insertIntoBsp();
    }
    // This value and the next are set away from their defaults, and getReady must put both back
    // even though this run fails.
    game.letterboxMode = 2;
    game.allowHeroDamage = false;
    // A script that can't be loaded is collected as an error but doesn't stop the run: the journal
    // goes on to "pre" and the actors.
    game.failScript = true;
    CStrList errors;
    CStrList warnings;
    game.journal.clear();
    EXPECT_FALSE(game.getReady(errors, warnings));
    // C is still set up after B fails, so one run can report several bad actors. The list ends
    // there, without "post", the cinematics or the cache.
    const std::vector<std::string> expected = {"setupAI", "createSpecialTextures", "loadLevelPackages", "loadSet",
                                               "loadLevelScript", "pre", "setupActors", "setup A", "setup B",
                                               "setup C"};
    EXPECT_EQ(game.journal, expected) << "a failing actor stops before the second hook";
    // Errors come in the order they arose, the script's before the actor's.
    ASSERT_EQ(errors.getCount(), 2);
    EXPECT_STREQ(errors.get(0), "Can't load level script.  no program");
    EXPECT_STREQ(errors.get(1), "Actor 'B': no model");
    // The failed actor is out of the BSP, marked by node -1, while C, which set up well, is in
    // node 0.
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
    // The global set now points at a room on this test's stack. It is unhooked at the end of the
    // test, before TearDown unloads the set.
    gPortalSet.roomCount = 1;
    gPortalSet.rooms[0] = &room;
    // An effect left running from the last level ends with it.
    folder.write("fx/glow.vxb", buildEffectFile(SEffectFileDesc{}));
    ASSERT_TRUE(CVortexa::InitSDM());
    gVortexa->init();
    DynamicString effectError;
    ASSERT_TRUE(gVortexa->cacheEffect("glow", effectError, warnings));
    gVortexa->getEffect("glow")->cache();
    ASSERT_NE(gVortexa->startEffect("glow", 0, false), 0);
    // A fresh list is needed because the first one still holds the two errors of the failed run.
    CStrList noErrors;
    game.journal.clear();
    EXPECT_TRUE(game.getReady(noErrors, warnings));
    EXPECT_EQ(gVortexa->getInstanceCount(), 0);
    // The instance count is read before this call, which takes the effects system down.
    CVortexa::ClearSDM();
    const std::vector<std::string> full = {"setupAI", "createSpecialTextures", "loadLevelPackages", "loadSet",
                                           "loadLevelScript", "pre", "setupActors", "setup A", "setup B",
                                           "setup C", "post", "setupCinemats", "cache"};
    EXPECT_EQ(game.journal, full);
    EXPECT_EQ(noErrors.getCount(), 0);
    // The distance was 5 before the run. Its return to 0 on this very room shows that the set was
    // kept and reset.
    EXPECT_FLOAT_EQ(room.simDistance, 0.0f) << "the set was reset, every room nearest";
    gPortalSet.roomCount = 0;
    gPortalSet.rooms[0] = nullptr;
}

}  // namespace level_loading_test

// ---------------------------------------------------------------------------------------------
// Actor groups and the damage record

#include "entity/damage_info.h"
#include "script/events/event_manager.h"

namespace level_loading_test {

// Turns each group event into a short text such as "+A" or "-A", so a whole series can be compared
// at once.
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
    // The hook is declared after the bus and the listener, so it is destroyed before either of
    // them.
    cAutoEventListener hook(listener, &SGroupListener::onEvent);
    ASSERT_TRUE(load(actorList("A = CProp\nB = CProp\n")));
    CActor* const a = game.findActorByName("A");
    CActor* const b = game.findActorByName("B");
    CActorGroup group;
    // add answers -1 for an actor that was not yet a member and the existing index otherwise. Null
    // also gives -1, so the answer alone doesn't say that something was added.
    EXPECT_EQ(group.add(a), -1);
    EXPECT_EQ(group.add(b), -1);
    EXPECT_EQ(group.add(a), 0) << "already a member";
    EXPECT_EQ(group.add(nullptr), -1);
    EXPECT_FALSE(group.removeByPointer(nullptr));
    EXPECT_TRUE(group.removeByPointer(a));
    group.add(a);
    // removeAll empties the group without an event: the expected list ends with the "+A" of the
    // line before it.
    group.removeAll();
    EXPECT_EQ(group.n(), 0);
    const std::vector<std::string> expected = {"+A", "+B", "-A", "+A"};
    EXPECT_EQ(listener.changes, expected);
    EXPECT_DEATH(group.get(-1), "CActorGroup::get - invalid index -1 used on actor group '', which contains 0 actors");
    EXPECT_DEATH(group.removeByIndex(0),
                 "CActorGroup::removeByIndex - invalid index 0 used on actor group '', which contains 0 actors");

    // The script forms shrug off a bad index; a group going away lets its members go silently.
    listener.changes.clear();
    {
        // The inner scope destroys the group before the changes are compared, so an event from its
        // destructor would show.
        CActorGroup scripted;
        scripted.add(a);
        EXPECT_EQ(scripted.talvo_get(-1), nullptr);
        EXPECT_EQ(scripted.talvo_get(1), nullptr);
        EXPECT_EQ(scripted.talvo_get(0), a);
        scripted.talvo_removeByIndex(1);
        scripted.talvo_removeByIndex(-1);
        EXPECT_EQ(scripted.n(), 1);
    }
    // The single "+A" also shows that the two removals with bad indexes announced nothing.
    EXPECT_EQ(listener.changes, std::vector<std::string>{"+A"});
}

TEST_F(LevelLoadingTest, GroupsSortNearestFirst)
{
    ASSERT_TRUE(load(actorList("Three = CProp\nOne = CProp\nTwo = CProp\nAlsoTwo = CProp\n")));
    const struct {
        const char* name;
        float distance;
    } placed[] = {{"Three", 3.0f}, {"One", 1.0f}, {"Two", 2.0f}, {"AlsoTwo", -2.0f}};
    CActorGroup group;
    // The point is away from the origin on purpose. Measured from the origin, AlsoTwo would come
    // first, so sorting from the wrong place would fail.
    const CVector point(5.0f, 1.0f, -4.0f);
    for (const auto& p : placed) {
        CActor* const actor = game.findActorByName(p.name);
        // AlsoTwo gets -2 and lies on the other side of the point, as far away as Two. It joined
        // the group later, so a stable sort leaves it second of the pair.
        actor->pos = point + CVector(0.0f, p.distance, 0.0f);
        group.add(actor);
    }
    group.sortByDistanceToPoint(point);
    std::vector<std::string> order;
    for (int i = 0; i < group.n(); ++i) {
        order.push_back(group.get(i)->getName());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"One", "Two", "AlsoTwo", "Three"})) << "equally far keep their order";
}

TEST(DamageInfo, AttackIdsFollowEachOtherAndSkipZeroWhenTheyWrap)
{
    SDamageInfo first;
    SDamageInfo second;
    EXPECT_EQ(second.attackId, first.attackId + 1);
    EXPECT_EQ(second.damageType, eDamageGeneric);
    EXPECT_EQ(second.whoFired, nullptr);
    EXPECT_FLOAT_EQ(second.strength, 0.0f);

    // The counter is a static shared by the whole run, so the test puts it back when done.
    const u32 saved = SDamageInfo::nextAttackId;
    SDamageInfo::nextAttackId = 0xFFFFFFFEu;
    // The counter goes up before it is handed out: from 0xFFFFFFFE the first id is 0xFFFFFFFF. The
    // next step wraps to 0, which is skipped, so 1 follows.
    EXPECT_EQ(static_cast<u32>(SDamageInfo::getNextAttackId()), 0xFFFFFFFFu);
    EXPECT_EQ(SDamageInfo::getNextAttackId(), 1);
    EXPECT_EQ(SDamageInfo::getNextAttackId(), 2);
    SDamageInfo::nextAttackId = saved;
}

}  // namespace level_loading_test

// ---------------------------------------------------------------------------------------------
// Level scripts and the script classes of groups and damage records

#include "foundation/core/address.h"
#include "script/builtins/talvo_builtins.h"
#include "script/talvo/talvo_program.h"

#include <cstring>

namespace level_loading_test {

// Adds real scripts to the level tests. A test gives the level's program as an assembly listing,
// readyLevel builds and readies a level around it, and run or frame executes it. Scripts leave
// their results in the program's data, which levelInt reads by byte offset.
class LevelScriptTest : public LevelLoadingTest {
protected:
    void SetUp() override
    {
        LevelLoadingTest::SetUp();
        // The listings call natives and use script classes by name, so these are registered before
        // a level's programs are loaded.
        TalvoGlobals::initClass();
        GamesysGlobals::initClass();
        SDamageInfo::initClass();
        CActorGroup::initClass();
        // From here on the recording game passes loadLevelScript to the real one, so .talvo files
        // must be in the folder.
        game.loadScripts = true;
    }

    // Assembles a listing into "world\<name>.talvo".
    void writeProgram(const std::string& name, const std::string& listing)
    {
        std::string object;
        std::string error;
        ASSERT_TRUE(assembleTalvo(listing, object, error)) << error;
        folder.write("world/" + name + ".talvo", object);
    }

    // A program with an empty initialisation function and the given exports and code.
    static std::string program(const std::string& name, const std::string& exports, const std::string& code)
    {
        // The data block is 256 bytes, so the offsets used by the tests must stay below that. The
        // exports go before the code whose labels they name.
        return ".program " + name + "\n.data 256\n.init init\n" + exports + "init:\n ret\n" + code;
    }

    // A level of two props and a group of both, through the level writer, ready with its scripts.
    bool readyLevel(const std::string& levelProgram)
    {
        SLevelDesc level;
        level.setFilename = "Kitchen.set";
        level.actors = {{"A", "CProp", {}}, {"B", "CProp", {}}};
        level.groups = {{"Pair", {"A", "B"}}};
        folder.write("world/Level.lvl", buildLevelFile(level));
        folder.write("sets/Kitchen.bst", buildSetFile(SSetDesc()));
        // Both "global" and the level's own program are written before loading. The global one is
        // empty, as these tests need nothing from it.
        writeProgram("global", program("global", "", ""));
        writeProgram("Level", levelProgram);
        DynamicString error;
        if (!game.loadLevel("Level.lvl", error)) {
            // A function that returns a value can't use the ASSERT macros, so failures are added
            // by hand and the result is returned for the caller to assert.
            ADD_FAILURE() << static_cast<const char*>(error);
            return false;
        }
        CStrList errors;
        CStrList warnings;
        const bool ready = game.getReady(errors, warnings);
        for (int i = 0; i < errors.getCount(); ++i) {
            ADD_FAILURE() << errors.get(i);
        }
        return ready;
    }

    static u8* levelData()
    {
        const int index = TalvoVirtualMachine::findProgramByName("Level");
        // A program's data lies inside the machine's shared data at dataStart. The result is null
        // when no program named Level is loaded, so levelInt and setLevelInt may be called only
        // while one is.
        return index < 0 ? nullptr : TalvoVirtualMachine::data + TalvoVirtualMachine::programList[index]->dataStart;
    }

    static s32 levelInt(int offset)
    {
        s32 value;
        // Copying the bytes reads the value without needing the address to be aligned for an s32.
        memcpy(&value, levelData() + offset, sizeof value);
        return value;
    }

    static void setLevelInt(int offset, s32 value) { memcpy(levelData() + offset, &value, sizeof value); }

    static int liveThreads()
    {
        int count = 0;
        for (int i = 0; i < TalvoVirtualMachine::kMaxThreads; ++i) {
            count += TalvoVirtualMachine::threadList[i].isLive() ? 1 : 0;
        }
        return count;
    }

    // Runs an exported function of the level's program to its end.
    static void run(const char* declaration)
    {
        DynamicString error;
        const int slot = TalvoVirtualMachine::createThread(declaration, 0, nullptr, error);
        ASSERT_GE(slot, 0) << static_cast<const char*>(error);
        // The thread is run here until it ends, without waiting for frames. Anything but a
        // finished thread fails the test with the machine's message.
        EXPECT_EQ(TalvoVirtualMachine::processThreadSynchronously(slot, error), eProcessTick_Finished)
            << static_cast<const char*>(error);
    }

    static void frame()
    {
        DynamicString error;
        // One frame of a thirtieth of a second. beginTick sets the time before processTick runs
        // the waiting threads.
        TalvoVirtualMachine::beginTick(1.0f / 30.0f);
        EXPECT_GE(TalvoVirtualMachine::processTick(error), 0) << static_cast<const char*>(error);
    }
};

TEST_F(LevelScriptTest, SetupLevelRunsToItsEndThroughItsWaitsAndMainStartsAfter)
{
    // setupLevel writes 1, 2 and 3 to data+0 with a wait between them, so the value tells how far
    // it got. main writes 7 to data+4 and then idles for ever, which keeps its thread alive to be
    // counted.
    ASSERT_TRUE(readyLevel(program("Level",
                                   ".export C \"void setupLevel()\" setupLevel\n.export C \"void main()\" main\n",
                                   "setupLevel:\n mov [data+0], one\n call #N\"void idle()\", _, #8\n"
                                   " mov [data+0], #2\n call #N\"void idle()\", _, #8\n mov [data+0], #3\n ret\n"
                                   "main:\n mov [data+4], #7\nloop:\n call #N\"void idle()\", _, #8\n jmp loop\n")));
    // The level's program sees its actors and groups under their names; "global" sees none of them.
    const TalvoExport* const a = TalvoVirtualMachine::findExport("CProp A");
    const TalvoExport* const pair = TalvoVirtualMachine::findExport("CActorGroup Pair");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(pair, nullptr);
    // The exported value is the object's address in the 32-bit form that scripts hold.
    EXPECT_EQ(static_cast<u32>(a->value), toAddress32(game.findActorByName("A")));
    EXPECT_EQ(static_cast<u32>(pair->value), toAddress32(game.actorGroups[0]));
    EXPECT_EQ(a->program, TalvoVirtualMachine::programList[TalvoVirtualMachine::findProgramByName("Level")]->index);

    DynamicString error;
    ASSERT_TRUE(game.scriptInitializeLevel(error)) << static_cast<const char*>(error);
    EXPECT_EQ(levelInt(0), 3) << "set-up waited two frames and still finished";
    EXPECT_EQ(levelInt(4), 0) << "main is started, not run";
    // setupLevel's thread has ended by now, so the one live thread is main's.
    EXPECT_EQ(liveThreads(), 1);
    frame();
    EXPECT_EQ(levelInt(4), 7);
}

TEST_F(LevelScriptTest, ALevelProgramWithoutMainStartsNoThread)
{
    ASSERT_TRUE(readyLevel(program("Level", ".export C \"void setupLevel()\" setupLevel\n",
                                   "setupLevel:\n mov [data+0], #5\n ret\n")));
    DynamicString error;
    ASSERT_TRUE(game.scriptInitializeLevel(error)) << static_cast<const char*>(error);
    EXPECT_EQ(levelInt(0), 5);
    EXPECT_EQ(liveThreads(), 0);

    // A set-up function that fails fails the start.
    game.unloadLevel();
    // The division in this setupLevel fails its thread. The level before it is unloaded first,
    // since both programs are called Level.
    ASSERT_TRUE(readyLevel(program("Level", ".export C \"void setupLevel()\" setupLevel\n",
                                   "setupLevel:\n divi [data+0], one, _\n ret\n")));
    EXPECT_FALSE(game.scriptInitializeLevel(error));
    EXPECT_EQ(liveThreads(), 0);
}

TEST_F(LevelScriptTest, ScriptsBuildAndQueryTheirOwnGroups)
{
    // data+0 and data+4: the actors; data+64: the script's group.
    ASSERT_TRUE(readyLevel(program(
        "Level", ".export C \"void fill()\" fill\n",
        "fill:\n addr [8], [data+64]\n call #N\"void CActorGroup::constructor{@CActorGroup}()\", _, #8\n"
        " addr [12], [data+64]\n mov [16], [data+0]\n call #N\"int CActorGroup::add{@CActorGroup}(@CActor)\", _, #8\n"
        " addr [12], [data+64]\n mov [16], [data+4]\n call #N\"int CActorGroup::add{@CActorGroup}(@CActor)\", _, #8\n"
        " addr [12], [data+64]\n mov [16], [data+0]\n call #N\"int CActorGroup::add{@CActorGroup}(@CActor)\", _, #8\n"
        " mov [data+8], [8]\n"
        " mov [8], #99\n addr [12], [data+64]\n mov [16], #-1\n"
        " call #N\"@CActor CActorGroup::get{@CActorGroup}(int)\", _, #8\n mov [data+12], [8]\n"
        " addr [12], [data+64]\n mov [16], one\n call #N\"@CActor CActorGroup::get{@CActorGroup}(int)\", _, #8\n"
        " mov [data+16], [8]\n"
        " addr [8], [data+64]\n mov [12], #5\n call #N\"void CActorGroup::removeByIndex{@CActorGroup}(int)\", _, #8\n"
        " addr [12], [data+64]\n call #N\"int CActorGroup::n{@CActorGroup}()\", _, #8\n mov [data+20], [8]\n"
        " addr [12], [data+64]\n mov [16], [data+4]\n"
        " call #N\"bool CActorGroup::contains{@CActorGroup}(@CActor)\", _, #8\n mov [data+24], [8]\n"
        " addr [8], [data+64]\n call #N\"void CActorGroup::destructor{@CActorGroup}()\", _, #8\n"
        " ret\n")));
    CActor* const a = game.findActorByName("A");
    CActor* const b = game.findActorByName("B");
    // The script takes its actors from these two words, so they must be filled before it runs.
    setLevelInt(0, static_cast<s32>(toAddress32(a)));
    setLevelInt(4, static_cast<s32>(toAddress32(b)));
    run("void fill()");
    // This is the answer of the third add, A for the second time, which is the index A already
    // has.
    EXPECT_EQ(levelInt(8), 0) << "A was a member already";
    // The script puts 99 into [8] before the call, so the 0 found here was written by get and
    // isn't left over.
    EXPECT_EQ(levelInt(12), 0) << "index -1 gives null";
    // Index 1 is B, the second actor added.
    EXPECT_EQ(static_cast<u32>(levelInt(16)), toAddress32(b));
    EXPECT_EQ(levelInt(20), 2) << "index 5 removed nothing";
    EXPECT_EQ(levelInt(24), 1);
}

// A script builds a group only in its own memory and never over a live group; one it leaves on a
// thread's stack without a destructor goes with the thread.
TEST_F(LevelScriptTest, AGroupIsBuiltOnlyInScriptMemoryAndNotOverALiveOne)
{
    ASSERT_TRUE(readyLevel(program(
        "Level",
        ".export C \"void build()\" build\n.export C \"void buildOverPair()\" buildOverPair\n"
        ".export C \"void buildOnStack()\" buildOnStack\n.export C \"void countKept()\" countKept\n",
        "build:\n addr [8], [data+64]\n call #N\"void CActorGroup::constructor{@CActorGroup}()\", _, #8\n ret\n"
        "buildOverPair:\n mov [8], [data+0]\n call #N\"void CActorGroup::constructor{@CActorGroup}()\", _, #8\n ret\n"
        "buildOnStack:\n addr [8], [64]\n mov [data+8], [8]\n"
        " call #N\"void CActorGroup::constructor{@CActorGroup}()\", _, #8\n ret\n"
        "countKept:\n mov [8], _\n mov [12], [data+8]\n call #N\"int CActorGroup::n{@CActorGroup}()\", _, #8\n ret\n")));
    CActorGroup* const pair = game.actorGroups[0];
    // The count is kept so that the test can show, after the refused attempt to build over this
    // group, that it lost no members.
    const int pairMembers = pair->n();
    setLevelInt(0, static_cast<s32>(toAddress32(pair)));
    // The first build at data+64 succeeds and leaves a live group there, since the script never
    // calls a destructor. That makes the second build() in the loop below fail.
    run("void build()");
    run("void buildOnStack()");
    // Three bad addresses, one cause each: build() finds its own live group, buildOverPair() aims
    // at the level's group outside script memory, and countKept() uses a stack address kept in
    // data+8 after its thread ended.
    for (const char* declaration : {"void build()", "void buildOverPair()", "void countKept()"}) {
        DynamicString error;
        const int slot = TalvoVirtualMachine::createThread(declaration, 0, nullptr, error);
        ASSERT_GE(slot, 0) << static_cast<const char*>(error);
        EXPECT_EQ(TalvoVirtualMachine::processThreadSynchronously(slot, error), eProcessTick_NativeFailure) << declaration;
        EXPECT_NE(strstr(static_cast<const char*>(error), "Script object at an invalid address"), nullptr)
            << declaration << ": " << static_cast<const char*>(error);
        // A thread that failed isn't run again here, so its slot is given back by hand.
        TalvoVirtualMachine::killThread(slot);
    }
    EXPECT_EQ(pair->n(), pairMembers) << "the level's group is whole";
    // Building on a thread's stack works a second time because the first group went away with its
    // thread.
    run("void buildOnStack()");
}

TEST_F(LevelScriptTest, PlayerDataSlotsOfTheLevelsActorAndGroupReadNullOnceItUnloads)
{
    PlayerDataManager::initClass();
    // The script clears the player data and then stores actor A and group Pair for player 1, each
    // in the first slot of its kind. It reaches them through the names the level exports.
    ASSERT_TRUE(readyLevel(program(
        "Level", ".export C \"void store()\" store\n",
        "store:\n call #N\"void PlayerData_ClearAll()\", _, #8\n"
        " mov [12], one\n mov [16], #D\"CProp A\"/32\n"
        " call #N\"int PlayerData_ReserveActor(int,@CActor)\", _, #8\n"
        " mov [12], one\n mov [16], #D\"CActorGroup Pair\"/32\n"
        " call #N\"int PlayerData_ReserveActorGroup(int,@CActorGroup)\", _, #8\n ret\n")));
    run("void store()");
    // Read as a later level's script would: player 1, slot 0.
    const auto read = [](const char* key) {
        const TalvoExport* const found = TalvoVirtualMachine::findExport(key);
        EXPECT_NE(found, nullptr) << key;
        // Calls the native as a script would: word 0 takes the result, word 1 is the player and
        // word 2 the slot. The 0xDEAD put in first shows whether the native wrote an answer, since
        // null is one of the answers expected.
        u32 frame[3] = {0xDEADu, 1u, 0u};
        if (found != nullptr) {
            reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(found->value)))(frame);
        }
        return frame[0];
    };
    const char* const actorKey = "@CActor PlayerData_GetActor(int,int)";
    const char* const groupKey = "@CActorGroup PlayerData_GetActorGroup(int,int)";
    EXPECT_EQ(read(actorKey), toAddress32(game.findActorByName("A")));
    EXPECT_EQ(read(groupKey), toAddress32(game.actorGroups[0]));
    // The exports of the natives are still found after this, while the actor and the group are
    // deleted. The slots must have been emptied by then, or they would hand out dead addresses.
    game.unloadLevel();
    EXPECT_EQ(read(actorKey), 0u);
    EXPECT_EQ(read(groupKey), 0u);
}

TEST_F(LevelScriptTest, AnObjectPlacedOffItsAlignmentIsRefusedNotBuilt)
{
    // data+68 is a word boundary but not a pointer's: building or using a group there fails the script.
    ASSERT_TRUE(readyLevel(program(
        "Level", ".export C \"void build()\" build\n.export C \"void count()\" count\n",
        "build:\n addr [8], [data+68]\n call #N\"void CActorGroup::constructor{@CActorGroup}()\", _, #8\n ret\n"
        "count:\n addr [12], [data+68]\n call #N\"int CActorGroup::n{@CActorGroup}()\", _, #8\n ret\n")));
    // Both building and using are tried, because each has to check the address before touching
    // memory there.
    for (const char* declaration : {"void build()", "void count()"}) {
        DynamicString error;
        const int slot = TalvoVirtualMachine::createThread(declaration, 0, nullptr, error);
        ASSERT_GE(slot, 0) << static_cast<const char*>(error);
        EXPECT_LT(TalvoVirtualMachine::processThreadSynchronously(slot, error), 0) << declaration;
        EXPECT_NE(strstr(static_cast<const char*>(error), "Script object at a misaligned address"), nullptr)
            << static_cast<const char*>(error);
        TalvoVirtualMachine::killThread(slot);
    }
    // Each word the group would have covered is checked, so a constructor that ran before being
    // refused would be noticed.
    for (int offset = 68; offset < 68 + static_cast<int>(sizeof(CActorGroup)); offset += 4) {
        EXPECT_EQ(levelInt(offset), 0) << "nothing was built at " << offset;
    }
}

TEST_F(LevelScriptTest, DamageRecordsMeetScriptsInPlace)
{
    const auto member = [](const char* key) {
        const TalvoExport* const symbol = TalvoVirtualMachine::findExport(key);
        EXPECT_NE(symbol, nullptr) << key;
        // A missing name gives -1 and a failure of its own. This matters for eAmmoNone, whose real
        // value is also -1.
        return symbol != nullptr ? symbol->value : -1;
    };
    // The ten members scripts see, each at a place inside the record.
    const char* const members[] = {"EDamageType SDamageInfo::damageType",   "EAttackLevel SDamageInfo::attackLevel",
                                   "EAmmoType SDamageInfo::ammoType",       "float SDamageInfo::strength",
                                   "float SDamageInfo::continuousStrength", "vector SDamageInfo::wSourceOfDamage",
                                   "@CActor SDamageInfo::weapon",           "@CActor SDamageInfo::whoFired",
                                   "float SDamageInfo::impulseForce",       "float SDamageInfo::impulseUpAngle"};
    for (const char* key : members) {
        const int offset = member(key);
        EXPECT_GE(offset, 0) << key;
        // At least the first four bytes of each member must lie inside the record.
        EXPECT_LE(offset + 4, static_cast<int>(sizeof(SDamageInfo))) << key;
    }
    EXPECT_EQ(member("sizeof(SDamageInfo)"), static_cast<int>(sizeof(SDamageInfo)));
    const struct {
        const char* key;
        int value;
    } enums[] = {{"EDamageType eDamageNone", 0},        {"EDamageType eDeathElectrocute", 4},
                 {"EDamageType eDamageGeneric", 100},   {"EDamageType eDamageThrust", 113},
                 {"EAmmoType eAmmoNone", -1},           {"EAmmoType eAmmoGrenade", 10},
                 {"EAttackLevel eAttackLevelLight", 0}, {"EAttackLevel eAttackLevelUnblockable", 2}};
    for (const auto& e : enums) {
        EXPECT_EQ(member(e.key), e.value) << e.key;
    }

    // The script builds a record at data+64 and names the shooter; the game names the weapon, which
    // the script reads back.
    const std::string whoFired = std::to_string(member("@CActor SDamageInfo::whoFired"));
    const std::string weapon = std::to_string(member("@CActor SDamageInfo::weapon"));
    const std::string damageType = std::to_string(member("EDamageType SDamageInfo::damageType"));
    ASSERT_TRUE(readyLevel(program(
        "Level", ".export C \"void build()\" build\n.export C \"void readBack()\" readBack\n",
        "build:\n addr [8], [data+64]\n call #N\"void SDamageInfo::constructor{@SDamageInfo}()\", _, #8\n"
        " addr [20], [data+64]\n mov [[20]+" + whoFired + "], [data+0]\n mov [data+8], [[20]+" + damageType +
            "]\n ret\n"
            "readBack:\n addr [20], [data+64]\n mov [data+12], [[20]+" + weapon + "]\n ret\n")));
    CActor* const a = game.findActorByName("A");
    CActor* const b = game.findActorByName("B");
    setLevelInt(0, static_cast<s32>(toAddress32(a)));
    run("void build()");
    // The record is looked at where it lies in the machine's data, without a copy, so both sides
    // see the same bytes. The pointer is good only while the level is loaded.
    SDamageInfo* const record = reinterpret_cast<SDamageInfo*>(levelData() + 64);
    EXPECT_EQ(levelInt(8), eDamageGeneric);
    EXPECT_EQ(static_cast<CActor*>(record->whoFired), a);
    EXPECT_EQ(static_cast<CActor*>(record->weapon), nullptr);
    EXPECT_FLOAT_EQ(record->strength, 0.0f);
    // Now the other direction: the game writes the member and the script copies it to data+12.
    record->weapon = b;
    run("void readBack()");
    EXPECT_EQ(static_cast<u32>(levelInt(12)), toAddress32(b));
}

// ---------------------------------------------------------------------------------------------
// The level writer's source

TEST_F(LevelLoadingTest, ALevelSourceBuildsALevelTheGameReads)
{
    // An indented line belongs to the actor above it, so "Ghost = ignored" becomes a property of
    // Pot. CProp has no such property and the game passes over it, so the level still loads.
    const std::string source =
        "# the kitchen\n"
        "version 19\n"
        "set-filename Kitchen.set\n"
        "actor-version CProp 2\n"
        "actor Chef CCook\n"
        "actor Pot CProp\n"
        "  Ghost = ignored\n"
        "hero 0 Chef\n"
        "group Cooks Chef\n"
        "section Pantry\n"
        "cinemat Intro\n";
    SLevelDesc level;
    std::string error;
    ASSERT_TRUE(parseLevelSource(source, level, error)) << error;
    SLevelDesc pantry;
    // The pantry is written as a section with "version none". It can use the same parser and
    // writer as the level itself.
    ASSERT_TRUE(parseLevelSource("version none\nactor Jar CProp\ngroup Jars Jar\n", pantry, error)) << error;
    folder.write("world/Level.lvl", buildLevelFile(level));
    folder.write("world/Pantry.sec", buildLevelFile(pantry));
    DynamicString message;
    ASSERT_TRUE(game.loadLevel("Level.lvl", message)) << static_cast<const char*>(message);
    EXPECT_STREQ(game.setFilename, "Kitchen.set");
    EXPECT_EQ(CProp::fileVersion, 2);
    EXPECT_TRUE(game.isHero(game.findActorByName("Chef")));
    EXPECT_EQ(game.findActorByName("Pot")->levelSection, 0);
    // Jar comes from the section file, so it is numbered 1, while Pot of the level file keeps 0.
    // The two groups are numbered the same way.
    EXPECT_EQ(game.findActorByName("Jar")->levelSection, 1);
    ASSERT_EQ(game.actorGroups.n(), 2);
    EXPECT_EQ(game.actorGroups[0]->levelSection, 0);
    EXPECT_STREQ(game.actorGroups[1]->name, "Jars");
    EXPECT_EQ(game.actorGroups[1]->levelSection, 1);
    EXPECT_EQ(game.cinematCount, 1);

    const struct {
        const char* text;
        const char* message;
    } bad[] = {
        {"version nine\n", "line 1: can't read \"version nine\""},
        {"\n  stray = 1\n", "line 2: can't read \"  stray = 1\""},
        {"hero 2 Chef\n", "line 1: can't read \"hero 2 Chef\""},
        {"actor Chef\n", "line 1: can't read \"actor Chef\""},
    };
    for (const auto& b : bad) {
        SLevelDesc ignored;
        EXPECT_FALSE(parseLevelSource(b.text, ignored, error)) << b.text;
        EXPECT_EQ(error, b.message);
    }
}

}  // namespace level_loading_test

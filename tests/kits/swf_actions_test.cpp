// The movie's own ActionScript in the SWF kit: functions movies define and the program or other
// functions call by path, the names they see, sprites sent to their frames, clips attached and
// removed, and blocks that run away or are broken stopping with a log line. Movies are written from
// readable descriptions, as the sample disc's are.
#include "kits/swf/gameswf.h"
#include "kits/swf/gameswf_host.h"
#include "tools/lib/swf/action_listing.h"
#include "tools/lib/swf/swf_source.h"
#include "tools/lib/swf/trf_writer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using gameswf::as_value;

std::map<std::string, std::string> sMovies;

gameswf::tu_file* openMovie(const char* path)
{
    const auto found = sMovies.find(path);
    return found != sMovies.end() ? kits::swf::createMemoryFile(found->second) : nullptr;
}

void ignoreLog(bool, const char*) {}

// A counter clip exported as "Counter": its text field shows "total", its functions add to it and
// say who they were called on; a three-frame bar inside it grows from nothing. The main timeline's
// functions attach and remove counters named by "name_register".
const char* const kCounters = R"(
movie width=320 height=240
font id=1 name=Arial
shape id=2 rect=0,0,100,10 fill=40D060
text id=3 rect=0,0,100,20 font=1 height=12 var=total text=0
sprite id=4 frames=3
place sprite=4 depth=1 id=2 name=inner
tween sprite=4 depth=1 from=2 to=3 xscale=50,100
sprite id=5
place sprite=5 depth=1 id=3
place sprite=5 depth=2 id=4 y=30 name=bar
export id=5 name=Counter
actions sprite=5
push "total" 0
setvar
function Add n
  push "total" "total"
  getvar
  push "n"
  getvar
  add
  setvar
  push "total"
  getvar
  return
end
function AddTwice n
  # a local of the caller's is not the callee's: Add sees only its own "n"
  push "n"
  getvar
  push 1 "this"
  getvar
  push "Add"
  callmethod
  pop
  push "n"
  getvar
  push 1 "Add"
  callfunc
  return
end
function Who
  push "this"
  getvar
  push "_name"
  getmember
  return
end
end
actions
function IV_Make depth
  push "made" "depth"
  getvar
  push "name_register"
  getvar
  push "Counter" 3 "_root"
  getvar
  push "attachMovie"
  callmethod
  local
  push "made"
  getvar
  push "_x" 100
  setmember
end
function IV_Remove
  push 0 "_root"
  getvar
  push "name_register"
  getvar
  getmember
  push "removeMovieClip"
  callmethod
  pop
end
end
)";

class SwfActions : public testing::Test {
protected:
    void SetUp() override
    {
        kits::swf::reset();
        sMovies.clear();
        gameswf::register_file_opener_callback(openMovie);
        gameswf::register_log_callback(ignoreLog);
        player = new gameswf::player;
    }

    void TearDown() override { kits::swf::reset(); }

    gameswf::smart_ptr<gameswf::root> load(const std::string& description)
    {
        STrfMovie movie;
        std::vector<std::string> textures;
        std::string error;
        std::string bytes;
        EXPECT_TRUE(readSwfSource(description, "", movie, textures, error)) << error;
        EXPECT_TRUE(buildTrf(movie, bytes, error)) << error;
        sMovies["hud.trf"] = bytes;
        gameswf::smart_ptr<gameswf::root> root = player->load_file("hud.trf");
        if (root != nullptr) {
            root->advance(0.0f);
        }
        return root;
    }

    static std::string logged()
    {
        std::string lines;
        for (const kits::swf::SRecord& r : kits::swf::records()) {
            if (r.kind == kits::swf::kRecordLog) {
                lines += r.name + "\n";
            }
        }
        return lines;
    }

    static std::string text(gameswf::root* root, const char* path)
    {
        as_value value;
        root->get_variable(path, &value);
        return value.to_string();
    }

    gameswf::smart_ptr<gameswf::player> player;
};

TEST_F(SwfActions, FunctionsRunOnTheClipTheyWereDefinedInWithTheirOwnLocalsAndThis)
{
    gameswf::smart_ptr<gameswf::root> root = load(kCounters);
    ASSERT_NE(root, nullptr);
    const as_value depths[] = {as_value(10.0), as_value(11.0)};
    root->set_variable("name_register", as_value("left"));
    root->call_method("IV_Make", &depths[0], 1);
    root->set_variable("name_register", as_value("right"));
    root->call_method("IV_Make", &depths[1], 1);
    EXPECT_EQ(text(root, "left._x"), "100");

    const as_value two(2.0);
    EXPECT_EQ(root->call_method("left.Add", &two, 1).to_number(), 2.0);
    const as_value three(3.0);
    // Add by method on this, then by name: both reach the clip the function came from.
    EXPECT_EQ(root->call_method("right.AddTwice", &three, 1).to_number(), 6.0);
    EXPECT_EQ(text(root, "left.total"), "2");
    EXPECT_EQ(text(root, "right.total"), "6");
    // Parameters and locals stay in their call; the main timeline keeps only what its own code set.
    as_value leaked;
    EXPECT_FALSE(root->get_variable("right.n", &leaked));
    EXPECT_FALSE(root->get_variable("made", &leaked));
    EXPECT_FALSE(root->get_variable("total", &leaked));
    EXPECT_EQ(root->call_method("right.Who", nullptr, 0).to_string(), std::string("right"));

    // Taken away, the clip and its functions are gone; calling them does nothing but say so.
    root->set_variable("name_register", as_value("left"));
    root->call_method("IV_Remove", nullptr, 0);
    EXPECT_FALSE(root->get_variable("left", &leaked));
    EXPECT_EQ(logged(), "");
    EXPECT_TRUE(root->call_method("left.Add", &two, 1).is_undefined());
    EXPECT_EQ(text(root, "right.total"), "6");
    EXPECT_EQ(logged(), "movie 'hud': the program calls 'left.Add', which the movie does not define\n");
}

TEST_F(SwfActions, ClipsGoToTheFramesTheyAreSentToAndStayThere)
{
    gameswf::smart_ptr<gameswf::root> root = load(kCounters);
    ASSERT_NE(root, nullptr);
    const as_value depths[] = {as_value(10.0), as_value(11.0)};
    root->set_variable("name_register", as_value("c"));
    root->call_method("IV_Make", &depths[0], 1);
    EXPECT_EQ(text(root, "c.bar.inner._xscale"), "100");
    struct Case {
        double frame;
        const char* xscale;
    };
    // Fractions drop; frames before the first or past the last clamp.
    const Case cases[] = {{2.0, "50"}, {3.9, "100"}, {1.0, "100"}, {2.5, "50"}, {0.0, "100"}, {250.0, "100"}, {-3.0, "100"}};
    for (const Case& c : cases) {
        const as_value frame(c.frame);
        root->call_method("c.bar.gotoAndStop", &frame, 1);
        EXPECT_EQ(text(root, "c.bar.inner._xscale"), c.xscale) << c.frame;
    }
    // A clip attached to a sprite is not part of its timeline: a frame change keeps it.
    root->set_variable("name_register", as_value("d"));
    root->call_method("IV_Make", &depths[1], 1);
    root->call_method("d.gotoAndStop", nullptr, 0);
    as_value still;
    EXPECT_TRUE(root->get_variable("c.bar", &still));
}

TEST_F(SwfActions, ClipsHearEachFrameOfTheMoviesRateUntilTheyTakeThemselvesAway)
{
    gameswf::smart_ptr<gameswf::root> root = load(R"(
movie rate=10
sprite id=1
export id=1 name=Ticker
actions sprite=1
push "ticks" 0
setvar
function onEnterFrame
  push "ticks" "ticks"
  getvar
  push 1
  add
  setvar
  push "ticks"
  getvar
  push 6
  lt
  if going
  push 0 "this"
  getvar
  push "removeMovieClip"
  callmethod
  pop
  label going
end
end
actions
push "t" 1 "t" "Ticker" 3 "_root"
getvar
push "attachMovie"
callmethod
pop
end
)");
    ASSERT_NE(root, nullptr);
    struct Step {
        float seconds;
        const char* ticks;
    };
    // Two half frames make one; a long stall plays four frames, not all it missed; the sixth ends it.
    const Step steps[] = {{0.05f, "0"}, {0.05f, "1"}, {5.0f, "5"}, {0.05f, "5"}, {0.05f, "undefined"}};
    for (const Step& step : steps) {
        root->advance(step.seconds);
        EXPECT_EQ(text(root, "t.ticks"), step.ticks);
    }
    EXPECT_EQ(logged(), "");
}

// A panel's label kept in a variable of the main timeline while the panel leaves the stage: taken away by
// its method, by a frame of its holder that lacks it, or by a frame that puts something else at its depth.
// The kept label is off the stage too: it reads as undefined and a write to it does nothing.
TEST_F(SwfActions, AClipKeptInAVariableLeavesTheStageWithItsParent)
{
    const std::string description = R"(
movie
font id=1 name=Arial
text id=2 rect=0,0,100,20 font=1 height=12 var=caption text=Hi
shape id=3 rect=0,0,10,10 fill=FFFFFF
sprite id=4
place sprite=4 depth=1 id=2 name=label
sprite id=5 frames=3
place sprite=5 depth=2 id=3
place sprite=5 depth=1 id=4 name=panel frame=2
place sprite=5 depth=1 id=3 frame=3
place depth=1 id=5 name=screen
)";
    struct Case {
        const char* how;
        const char* frame;  // the holder's frame the panel shows on, or null: the panel is on it at once
        const char* close;  // a method the program calls on a path
        double argument;
    };
    const Case cases[] = {
        {"its own removeMovieClip", "2", "screen.panel.removeMovieClip", 0},
        {"a frame without it", "2", "screen.gotoAndStop", 1},
        {"a frame that puts a shape at its depth", "2", "screen.gotoAndStop", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        gameswf::smart_ptr<gameswf::root> root = load(description);
        ASSERT_NE(root, nullptr);
        const as_value frame(2.0);
        root->call_method("screen.gotoAndStop", &frame, 1);
        as_value label;
        ASSERT_TRUE(root->get_variable("screen.panel.label", &label));
        root->set_variable("kept", label);
        label.set_undefined();
        EXPECT_EQ(text(root, "kept.text"), "Hi");
        const as_value argument(c.argument);
        root->call_method(c.close, &argument, 1);
        root->set_variable("kept.text", as_value("Bye"));
        EXPECT_EQ(text(root, "kept.text"), "undefined");
        as_value off;
        EXPECT_FALSE(root->get_variable("kept._parent", &off));
        EXPECT_FALSE(root->get_variable("kept._root", &off));
    }
}

// A timeline variable that holds the movie's own clips (the root, a clip's parent, the clip itself) must not
// keep the stage alive once the program lets go of the movie, as it does of the HUD at every level.
TEST_F(SwfActions, ReleasingAMovieFreesItsStageWhateverItsVariablesHold)
{
    const char* const keeps[] = {"_root", "_parent", "this"};
    for (const char* keep : keeps) {
        SCOPED_TRACE(keep);
        gameswf::smart_ptr<gameswf::root> root = load(std::string(R"(
movie
shape id=1 rect=0,0,10,10 fill=FFFFFF
sprite id=2
place sprite=2 depth=1 id=1
place depth=1 id=2 name=clip
actions sprite=2
push "kept" ")") + keep + R"("
getvar
setvar
end
actions
push "root" "_root"
getvar
setvar
end
)");
        ASSERT_NE(root, nullptr);
        as_value clip;
        ASSERT_TRUE(root->get_variable("clip", &clip));
        const gameswf::weak_ptr<gameswf::character> stage(root->get_root_movie());
        const gameswf::weak_ptr<gameswf::as_object> placed(clip.to_object());
        clip.set_undefined();
        root = nullptr;
        EXPECT_EQ(stage.get_ptr(), nullptr);
        EXPECT_EQ(placed.get_ptr(), nullptr);
    }
}

TEST_F(SwfActions, RunawayAndBrokenActionsStopWithALogLineAndTheMovieGoesOn)
{
    struct Case {
        const char* what;
        std::string body;  // the body of the main timeline's function IV_Go
        const char* line;
    };
    const Case cases[] = {
        {"a function that calls itself", "push 0 \"IV_Go\"\ncallfunc\n", "calls nest deeper than 32"},
        {"a loop that never ends", "label top\njump top\n", "actions run past 100000 steps"},
        {"a clip the movie does not export", "push 1 \"x\" \"Nothing\" 3 \"_root\"\ngetvar\npush \"attachMovie\"\ncallmethod\n",
         "exports no symbol 'Nothing'"},
        {"a call with more arguments than the stack holds", "push 9 \"IV_Go\"\ncallfunc\n", "bad argument count"},
        {"a call of a function the movie lacks", "push 0 \"IV_Gone\"\ncallfunc\n",
         "an action calls 'IV_Gone', which the movie does not define"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kits::swf::clearRecords();
        gameswf::smart_ptr<gameswf::root> root =
            load(std::string("movie\nactions\nfunction IV_Go\n") + c.body + "end\nfunction IV_Ok\npush 7\nreturn\nend\nend\n");
        ASSERT_NE(root, nullptr);
        root->call_method("IV_Go", nullptr, 0);
        EXPECT_NE(logged().find(c.line), std::string::npos) << logged();
        EXPECT_EQ(root->call_method("IV_Ok", nullptr, 0).to_number(), 7.0);
    }
}

// Sprites that would nest without end, placed or attached: the place or attach that closes the circle is
// dropped with a log line naming the movie, and the movie plays on.
TEST_F(SwfActions, SpritesPlacedOrAttachedInsideThemselvesStopWithALogLine)
{
    // Sprite 2 attached as "A", sprite 3 as "B"; actions attach by linkage name.
    const auto attach = [](const char* holder, const char* linkage) {
        return std::string("push 1 \"x\" \"") + linkage + "\" 3 \"" + holder + "\"\ngetvar\npush \"attachMovie\"\ncallmethod\npop\n";
    };
    struct Case {
        const char* what;
        std::vector<std::pair<u16, u16>> places;  // (sprite, what it places), twice each
        std::string actionsOfA;
        std::string actionsOfB;
        const char* line;
    };
    const Case cases[] = {
        {"a sprite that places itself", {{2, 2}}, "", "", "movie 'hud': sprite 2 is placed inside itself"},
        {"two sprites that place each other", {{2, 3}, {3, 2}}, "", "", "movie 'hud': sprite 2 is placed inside itself"},
        {"a first frame that attaches its own sprite", {}, attach("this", "A"), "", "movie 'hud': sprite 2 is placed inside itself"},
        {"two first frames that attach each other to the root", {}, attach("_root", "B"), attach("_root", "A"),
         "movie 'hud': places and calls nest deeper than 32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kits::swf::clearRecords();
        STrfMovie movie;
        for (const u16 id : {2, 3}) {
            STrfSprite sprite;
            sprite.id = id;
            for (const auto& place : c.places) {
                for (const u16 depth : {1, 2}) {
                    STrfPlace p;
                    p.depth = depth;
                    p.character = place.second;
                    if (place.first == id) {
                        sprite.places.push_back(p);
                    }
                }
            }
            std::string code;
            std::string error;
            ASSERT_TRUE(assembleActions(id == 2 ? c.actionsOfA : c.actionsOfB, code, error)) << error;
            if (!code.empty()) {
                sprite.actions.push_back(code);
            }
            movie.sprites.push_back(sprite);
        }
        movie.exports = {STrfExport{2, "A"}, STrfExport{3, "B"}};
        std::string code;
        std::string error;
        ASSERT_TRUE(assembleActions("function IV_Ok\npush 7\nreturn\nend\n" + attach("_root", "A"), code, error)) << error;
        movie.frameActions.push_back(code);
        std::string bytes;
        ASSERT_TRUE(buildTrf(movie, bytes, error));
        sMovies["hud.trf"] = bytes;
        gameswf::smart_ptr<gameswf::root> root = player->load_file("hud.trf");
        ASSERT_NE(root, nullptr);
        root->advance(0.0f);
        EXPECT_NE(logged().find(c.line), std::string::npos) << logged();
        EXPECT_EQ(root->call_method("IV_Ok", nullptr, 0).to_number(), 7.0);
    }
}

TEST_F(SwfActions, DamagedActionRecordsStopTheirBlockWithALogLine)
{
    struct Case {
        const char* what;
        std::string code;
        const char* line;
    };
    const Case cases[] = {
        {"a branch out of its block", std::string("\x99\x02\x00\x00\x10", 5), "a branch out of its block"},
        {"a function whose body runs past its block", std::string("\x9B\x05\x00" "f\x00\x00\x00\x40", 8) + "\x17",
         "a function whose body runs past its block"},
        {"a function with too many parameters", std::string("\x9B\x05\x00" "f\x00\xFF\xFF\x00", 8),
         "a function record"},
        {"a record cut short", std::string("\x99\x01\x00\x00", 4), "a branch out of its block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kits::swf::reset();
        gameswf::register_file_opener_callback(openMovie);
        gameswf::register_log_callback(ignoreLog);
        STrfMovie movie;
        movie.frameActions.push_back(c.code);
        std::string bytes;
        std::string error;
        ASSERT_TRUE(buildTrf(movie, bytes, error));
        sMovies["broken.trf"] = bytes;
        gameswf::smart_ptr<gameswf::root> root = player->load_file("broken.trf");
        ASSERT_NE(root, nullptr) << logged();
        root->advance(0.0f);
        EXPECT_NE(logged().find(c.line), std::string::npos) << logged();
    }
}

TEST_F(SwfActions, SpritesWhoseFramesPlaceTooMuchAreRefused)
{
    STrfMovie movie;
    movie.shapes.push_back(trfFilledRectangle(1, 0, 0, 20, 20, 0xFFFFFFFF));
    STrfSprite sprite;
    sprite.id = 2;
    sprite.frameCount = 20000;
    STrfPlace p;
    p.character = 1;
    sprite.places.push_back(p);
    movie.sprites.push_back(sprite);
    std::string bytes;
    std::string error;
    ASSERT_TRUE(buildTrf(movie, bytes, error));
    sMovies["long.trf"] = bytes;
    EXPECT_EQ(player->load_file("long.trf"), nullptr);
    EXPECT_NE(logged().find("the sprites' frames place more than 32768 objects"), std::string::npos) << logged();
}

// A '#' inside double quotes is text, not a comment; outside them it still starts one.
TEST_F(SwfActions, AHashInsideQuotesIsText)
{
    STrfMovie movie;
    std::vector<std::string> textures;
    std::string error;
    ASSERT_TRUE(readSwfSource("movie # the result\nfont id=1 name=Arial\n"
                              "text id=2 rect=0,0,10,10 font=1 text=\"Dish#1\" var=score # the dish\n"
                              "frame-action call=\"ButtonPress,0,Dish#1\"\n"
                              "actions # the main timeline's\nend\n",
                              "", movie, textures, error))
        << error;
    ASSERT_EQ(movie.texts.size(), 1u);
    EXPECT_EQ(movie.texts[0].text, "Dish#1");
    EXPECT_EQ(movie.texts[0].variable, "score");
}

// The player keeps each frame of each sprite with its display list and refuses a movie whose sprites'
// frames hold more than it takes: the description is refused at the sprite that passes the limit.
TEST_F(SwfActions, SpritesWhoseFramesHoldMoreThanThePlayerTakesAreRefusedInTheDescription)
{
    const auto description = [](int frames, int objects) {
        std::string text = "movie\nshape id=1 rect=0,0,1,1\nsprite id=2 frames=" + std::to_string(frames) + "\n";
        for (int depth = 1; depth <= objects; ++depth) {
            text += "place sprite=2 depth=" + std::to_string(depth) + " id=1\n";
        }
        return text;
    };
    STrfMovie movie;
    std::vector<std::string> textures;
    std::string error;
    // 1,000 frames of 32 objects: 33,000 entries; 992 frames hold 32,736 and load.
    EXPECT_FALSE(readSwfSource(description(1000, 32), "", movie, textures, error));
    EXPECT_EQ(error, "line 3: with sprite 2 the sprites' frames hold 33000 placed objects (each frame counts its objects "
                     "and itself), more than the 32768 the player takes: give the sprites fewer frames or fewer objects");
    movie = STrfMovie();
    ASSERT_TRUE(readSwfSource(description(992, 32), "", movie, textures, error)) << error;
    std::string bytes;
    ASSERT_TRUE(buildTrf(movie, bytes, error));
    sMovies["hud.trf"] = bytes;
    EXPECT_NE(player->load_file("hud.trf"), nullptr) << logged();
}

TEST_F(SwfActions, DescriptionsWithBrokenActionsOrSpritesSayWhere)
{
    struct Case {
        std::string description;
        const char* error;
    };
    const Case cases[] = {
        {"movie\nactions\nfrob\nend\n", "in the actions from line 3: line 1: unknown action 'frob'"},
        {"movie\nactions\nfunction f\npush 1\n", "line 2: the actions are not closed with 'end'"},
        {"movie\nactions\njump nowhere\nend\n", "in the actions from line 3: line 1: no label 'nowhere'"},
        {"movie\nactions\npush \"open\nend\n", "in the actions from line 3: line 1: a quote is not closed"},
        {"movie\nactions sprite=9\nend\n", "line 2: actions take [sprite=ID] of a sprite described before them"},
        {"movie\nplace sprite=9 depth=1 id=1\n", "line 2: a sprite's record needs the sprite described before it"},
        {"movie\nsprite id=3\ntween sprite=3 depth=1 from=1 to=5 x=0,10\n", "line 3: a tween needs from=F to=G"},
        {"movie\nexport id=3\n", "line 2: an export needs id=N and name=LINKAGE"},
        // What the game would crash on, or take in silence.
        {"movie\nsprite id=2\nsprite id=3\nplace sprite=2 depth=1 id=2\n",
         "line 4: sprite 2 places itself: the player would place it inside itself without end"},
        {"movie\nsprite id=2\nsprite id=3\nplace sprite=2 depth=1 id=3\nplace sprite=3 depth=1 id=2\n",
         "line 4: sprite 2 places sprite 3, which places sprite 2 (line 5): the player would place them inside each "
         "other without end"},
        {"movie\nshape id=1 rect=0,0,1,1\nsprite id=2 frames=101\nplace sprite=2 depth=1 id=1 frame=200\n",
         "line 4: frame 200 is past the 101 frame(s) of sprite 2 (line 3): the sprite never shows it"},
        {"movie\nshape id=1 rect=0,0,1,1\nsprite id=2\nplace sprite=2 depth=1 id=1\ntween sprite=2 depth=1 from=2 to=9\n",
         "line 5: frame 2 is past the 1 frame(s) of sprite 2 (line 3)"},
        {"movie\nshape id=32768 rect=0,0,1,1\n", "line 2: id=32768 is not a whole number from 1 to 32767"},
        {"movie\nshape id=1 rect=0,0,1,1\nplace depth=1 id=65535\n", "line 3: id=65535 is not a whole number from 1 to 32767"},
        {"movie\nshape id=1 rect=0,0,1,1\nbutton id=2 shape=1\naction button=2 on=release call=\"IV_RestartChallenge,0\"\n",
         "line 4: the game takes no command 'IV_RestartChallenge' (swftool --list lists those it takes)"},
        {"movie\nframe-action call=\"ButonPress,0,Restart\"\n", "line 2: the game takes no command 'ButonPress'"},
        {"movie\nframe-action call=\"ButtonPress,0\"\n",
         "line 2: the game's command 'ButtonPress' takes 2 argument(s) after its name, not 1"},
        {"movie\nframe-action call=\"ButtonPress,0," + std::string(251, 'x') + "\"\n",
         "line 2: the button name of 'ButtonPress' has 251 characters, more than the 250 its event carries"},
        {"movie\nframe-action call=\"ClickGrabbing,0," + std::string(242, 'x') + "\"\n",
         "line 2: the button name of 'ClickGrabbing' has 242 characters, more than the 241 its events carry with no "
         "movie tag (each character of the movie's tag leaves one less): shorten it"},
        {"movie\nframe-action call=\"RollOverDroppable,0," + std::string(242, 'x') + "\"\n",
         "line 2: the button name of 'RollOverDroppable' has 242 characters, more than the 241"},
        {"movie\nframe-action call=\"RecipeTip,0," + std::string(247, 't') + ",2\"\n",
         "line 2: the tip of 'RecipeTip' has 247 characters, more than the 246 its events carry: shorten it"},
        {"movie\ntext id=1 rect=0,0,1,1 text=\"Dish#1 var=score\n", "line 2: a field is not key=value"},
    };
    for (const Case& c : cases) {
        STrfMovie movie;
        std::vector<std::string> textures;
        std::string error;
        EXPECT_FALSE(readSwfSource(c.description, "", movie, textures, error)) << c.description;
        EXPECT_EQ(error.substr(0, strlen(c.error)), c.error) << c.description;
    }
    // The longest texts some movie tag leaves room for are taken.
    for (const std::string& call : {"ClickGrabbing,0," + std::string(241, 'x'),
                                    "RollOverDroppable,0," + std::string(241, 'x'),
                                    "RecipeTip,0," + std::string(246, 't') + ",2"}) {
        STrfMovie movie;
        std::vector<std::string> textures;
        std::string error;
        EXPECT_TRUE(readSwfSource("movie\nframe-action call=\"" + call + "\"\n", "", movie, textures, error)) << error;
    }
}

}  // namespace

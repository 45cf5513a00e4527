// The readable effect source: every record it knows lands where the writer puts it, lines it cannot
// read name themselves, and what the game's loader would refuse, stop on or never show is refused with
// the line it comes from.
#include "tools/lib/assets/asset_writer.h"
#include "tools/lib/effect/effect_check.h"
#include "tools/lib/effect/effect_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes effect source text down two paths and checks what comes out: parseEffectSource, which
// fills an SEffectFileDesc or gives an error with a line number, and buildEffectFromSource, which
// gives the file's bytes and, when asked, the looks it draws with and its warnings. The two parser
// tests use short texts of their own. The build tests start from kSparks, one effect that builds,
// and swap a line of it through sparksWith, so a changed result comes from that line. Refusals are
// compared as whole strings, so rewording a message in the tool means changing the tables here.
TEST(EffectSource, EveryRecordWritesWhatTheWriterWrites)
{
    // Order matters in this text. Modules are numbered from 0 as they appear, so children=2 names
    // the module 29 line, and the particles, shape and data lines add to the module line above
    // them. A shape given on the module line goes into that module's record, while one on a shape
    // line of its own goes into its body.
    const char* const source =
        "# a comment\n"
        "version 8\n"
        "duration 2.5\n"
        "sort -1\n"
        "depend sparks\n"
        "variable 13 vector=0,1,0\n"
        "variable 8 name=heat values=0.5,0,1\n"
        "variable 10 curve=0.25 curve=0:1/1:0\n"
        "variable 33 colour=FF102030 colour=0x80FFFFFF\n"
        "variable 6 pair=1,2 pair=3,4\n"
        "variable 29 key=0,1,1,0,0 key=1,0,0,0,1\n"
        "frame 3\n"
        "frame 4 0 0 0 -5\n"
        "module 1 order=2\n"
        "particles 28 0 12 -1\n"
        "module 26 children=2 shape=7 sizes=0.5,0.25,4\n"
        "module 29 frame=1 enabled=0 linked=0\n"
        "shape 5 surface=1 thickness=0.125 flags=1 sizes=0.5,0.75,2\n"
        "data i:-3 f:1.5 c:FF00FF00 n:pan\n"
        "root frame=-2 children=0,1\n";
    SEffectFileDesc parsed;
    std::string error;
    ASSERT_TRUE(parseEffectSource(source, parsed, error)) << error;

    // Only what the source states is set here. Anything else keeps the description's default, so a
    // parser that disturbed a field the text doesn't mention would show up in the bytes wherever
    // the writer stores that field.
    SEffectFileDesc expected;
    expected.duration = 2.5f;
    expected.sortValue = -1.0f;
    expected.dependencies = {"sparks"};
    SEffectVariableDesc up;
    up.type = 13;
    // The first vector= key fills slot 0 and its numbers go in x, y, z order, so 0,1,0 changes
    // just the y component. Slot 1 has no key and keeps its default.
    up.vectors[0][1] = 1.0f;
    SEffectVariableDesc heat;
    heat.type = 8;
    heat.name = "heat";
    heat.values[0] = 0.5f;
    heat.values[2] = 1.0f;
    SEffectVariableDesc range;
    range.type = 10;
    // A lone number after curve= is a constant. Pairs of time:value joined by slashes make a keyed
    // curve, so 0:1/1:0 becomes the keys (0, 1) and (1, 0) with kind 1.
    range.curves[0].constant = 0.25f;
    range.curves[1].kind = 1;
    range.curves[1].curve.keys = {{0.0f, 1.0f}, {1.0f, 0.0f}};
    SEffectVariableDesc colours;
    colours.type = 33;
    // Colours are read as hexadecimal with or without the 0x prefix; the source spells one each
    // way.
    colours.colors[0] = 0xFF102030u;
    colours.colors[1] = 0x80FFFFFFu;
    SEffectVariableDesc pairs;
    pairs.type = 6;
    pairs.pairs = {{1.0f, 2.0f}, {3.0f, 4.0f}};
    SEffectVariableDesc track;
    track.type = 29;
    track.track.keys = {SColorKeyDesc{0, 1, 1, 0, 0}, SColorKeyDesc{1, 0, 0, 0, 1}};
    expected.variables = {up, heat, range, colours, pairs, track};
    // The first word of a frame line is its type and the rest, if there are any, are its words in
    // order: frame 4 0 0 0 -5 gives type 4 with {0, 0, 0, -5}.
    expected.frames = {SEffectFrameDesc{3, {}}, SEffectFrameDesc{4, {0, 0, 0, -5}}};
    SEffectModuleDesc system;
    system.type = 1;
    system.record.renderOrder = 2;
    system.body = buildParticleSystemBody(28, {0, 12, -1});
    SEffectModuleDesc region;
    region.type = 26;
    region.record.children = {2};
    // The type is given twice, here and as the kind the shape's bytes are built from below. The
    // two have to agree, as both come from the single shape=7 in the source.
    region.record.shapeType = 7;
    SEffectShapeDesc cone;
    cone.kind = 7;
    cone.sizes[0] = 0.5f;
    cone.sizes[1] = 0.25f;
    cone.sizes[2] = 4.0f;
    region.record.shape = buildEffectShape(cone);
    SEffectModuleDesc cylinder;
    cylinder.type = 29;
    cylinder.record.frame = 1;
    cylinder.record.enabled = 0;
    cylinder.record.linked = 0;
    SEffectShapeDesc body;
    body.kind = 5;
    body.surface = 1;
    body.thickness = 0.125f;
    body.flags[0] = 1;
    body.sizes[0] = 0.5f;
    body.sizes[1] = 0.75f;
    body.sizes[2] = 2.0f;
    // The shape has to go in first: the data words are appended after it in the order the source
    // gives them, and a different order would give different bytes.
    cylinder.body = buildEffectShape(body);
    // A negative i: word is stored as its 32-bit two's complement pattern, so -3 goes in as
    // 0xFFFFFFFD.
    put32(cylinder.body, static_cast<u32>(-3));
    putFloat(cylinder.body, 1.5f);
    put32(cylinder.body, 0xFF00FF00u);
    putPaddedName(cylinder.body, "pan");
    expected.modules = {system, region, cylinder};
    expected.root.frame = -2;
    expected.root.children = {0, 1};
    // Comparing the written bytes covers each field the writer stores without needing equality on
    // the descriptions. Both sides go through the same writer, so this tests the parser and not
    // the file layout itself.
    EXPECT_EQ(buildEffectFile(parsed), buildEffectFile(expected));
}

TEST(EffectSource, LinesItCannotReadNameThemselves)
{
    struct Case {
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        {"wobble 3\n", "line 1: unknown record or wrong word count: wobble"},
        {"version\n", "line 1: unknown record or wrong word count: version"},
        {"# fine\nduration soon\n", "line 2: not a number: soon"},
        {"variable x\n", "line 1: not a whole number: x"},
        {"variable 13 vector=0,1\n", "line 1: bad value for vector: 0,1"},
        {"variable 13 vector=0,1,0 vector=1,0,0 vector=0,0,1\n", "line 1: unknown or repeated variable key: vector"},
        {"variable 28 colour=GG000000\n", "line 1: bad value for colour: GG000000"},
        {"variable 9 curve=0:1/2\n", "line 1: bad value for curve: 0:1/2"},
        {"variable 2 values\n", "line 1: expected KEY=VALUE, not values"},
        {"variable 2 weight=3\n", "line 1: unknown or repeated variable key: weight"},
        {"particles 0\n", "line 1: \"particles\" before any module"},
        {"data i:1\n", "line 1: \"data\" before any module"},
        {"module 1\ndata i:one\n", "line 2: not a data word (i:, f:, c: or n:): i:one"},
        {"module 1\ndata x:1\n", "line 2: not a data word (i:, f:, c: or n:): x:1"},
        {"module 1 colour=3\n", "line 1: unknown module key: colour"},
        {"module 1 sizes=nan\n", "line 1: bad value for sizes: nan"},
        {"module 27\nshape 3 depth=1\n", "line 2: unknown shape key: depth"},
        {"frame 4 0 x\n", "line 1: not a whole number: x"},
        {"root\nroot\n", "line 2: a second root"},
    };
    // Each row gets its own description and error string, so nothing left by one failed parse can
    // reach the next. EXPECT lets the remaining rows run after a mismatch, and the streamed source
    // tells which row failed.
    for (const Case& test : cases) {
        SEffectFileDesc parsed;
        std::string error;
        EXPECT_FALSE(parseEffectSource(test.source, parsed, error)) << test.source;
        EXPECT_EQ(error, test.message) << test.source;
    }
}

// Sparks off a hot pan, as a content maker writes them (module 0 the system on line 11, the emitter on
// 13, the lifetime on 15, the launch on 17, the colour on 19, the quads on 21).
const char* const kSparks = R"(# Sparks off a hot pan: a dozen a second, flying up and out, gone in half a second.
version 8
duration 0
sort 0
frame 3
# 0: sparks a second; 1: their life; 2: their launch; 3: their colour.
variable 2 values=12
variable 2 values=0.5
variable 14 vector=-2,4,-2 vector=2,6,2
variable 28 colour=FFFFC040
module 1 frame=0 children=1,2,3,4,5
particles 0
module 2 frame=0 shape=3 sizes=0.2,0.2,0.2
data i:0 i:-2 i:0 i:0 i:-3 i:-3
module 8 frame=0
data i:1
module 3 frame=0
data i:2
module 7 frame=0
data i:3
module 16 frame=-5
data i:0 i:0 i:1 i:0 i:0 i:1 n:fx\spark i:0 n:fx_default i:0 f:0 f:0 i:-4 i:0
root children=0
)";

// The source with its line (from 1) replaced by the text.
std::string sparksWith(int line, const std::string& text)
{
    std::string source = kSparks;
    size_t begin = 0;
    for (int at = 1; at < line; ++at) {
        begin = source.find('\n', begin) + 1;
    }
    return source.replace(begin, source.find('\n', begin) - begin, text);
}

TEST(EffectSource, TheBuiltEffectReadsBackAndNamesWhatItDrawsWith)
{
    std::string bytes;
    std::string error;
    std::vector<SEffectLook> looks;
    ASSERT_TRUE(buildEffectFromSource(kSparks, bytes, error, &looks)) << error;
    SEffectFileDesc effect;
    ASSERT_TRUE(parseEffectSource(kSparks, effect, error));
    // The build's checks must not alter the output: its bytes equal those from parsing and writing
    // the same text separately.
    EXPECT_EQ(bytes, buildEffectFile(effect));
    ASSERT_EQ(looks.size(), 1u);
    EXPECT_EQ(looks[0].line, 21);
    EXPECT_EQ(looks[0].who, "the quad renderer's texture");
    EXPECT_TRUE(looks[0].texture);
    EXPECT_EQ(looks[0].name, "fx\\spark");
    // Drawn with a material, the material is named; a name with a '.' is a file's and loads nothing.
    ASSERT_TRUE(buildEffectFromSource(
        sparksWith(22, "data i:0 i:0 i:1 i:0 i:0 i:1 n:fx\\spark i:1 n:sparkle i:0 f:0 f:0 i:-4 i:0"), bytes, error,
        &looks))
        << error;
    // The same vector is passed again and still holds one entry, so a build replaces the earlier
    // looks and doesn't add to them. The word between the two names made the difference: 0 drew
    // with the texture, 1 draws with the material.
    ASSERT_EQ(looks.size(), 1u);
    EXPECT_FALSE(looks[0].texture);
    EXPECT_EQ(looks[0].who, "the quad renderer's material");
    EXPECT_EQ(looks[0].name, "sparkle");
    ASSERT_TRUE(buildEffectFromSource(
        sparksWith(22, "data i:0 i:0 i:1 i:0 i:0 i:1 n:fx\\spark i:1 n:art.tex i:0 f:0 f:0 i:-4 i:0"), bytes, error,
        &looks))
        << error;
    EXPECT_TRUE(looks.empty());
    // The values at the ends that do show: a billion sparks a second, a rate drawn from a range given high end
    // first, an effect that runs until released.
    for (const auto& [line, text] : std::vector<std::pair<int, std::string>>{{7, "variable 2 values=1e9"},
                                                                            {7, "variable 3 values=5,-1"},
                                                                            {3, "duration 0"},
                                                                            {3, "duration 1e30"}}) {
        // What counts for a rate is its upper end, which must be finite and above 0: 5,-1 runs
        // from -1 to 5 and passes. The duration 0 row puts back the text kSparks already has.
        EXPECT_TRUE(buildEffectFromSource(sparksWith(line, text), bytes, error)) << text << ": " << error;
    }
}

// Each of these built with exit code 0, and the game stopped on it, refused it when a script cached it,
// or never showed it.
TEST(EffectSource, WhatTheGameWouldRefuseOrNeverShowIsRefusedWithItsLine)
{
    struct Case {
        int line;
        const char* text;
        const char* message;
    };
    // Word counts include what the module line itself gives: 6 words without a shape, 13 for the
    // emitter with one. So the emitter's six data words make 19 and five make 18, while the
    // lifetime's single word makes 7 and two make 8. In the emitter's data a fourth word of 1
    // turns on bursts, with the count taken from the fifth and the interval from the sixth. The
    // rate of 3e38 plus or minus 3e38 overflows a float at the top, hence "0 to inf".
    const Case cases[] = {
        {2, "version 7",
         "line 2: version 7: the game reads effects of version 8 alone, and stops on any other (\"Invalid effect "
         "version 7.  Current version is 8.\")"},
        // A data word short: the emitter reads the next module's first word as its own.
        {14, "data i:0 i:-2 i:0 i:0 i:-3",
         "line 13: module 1 (type 2): the game reads 19 words of its record, but its lines give 18 words (1 word too "
         "few): every field after it would be read from the wrong place"},
        {16, "data i:1 i:1",
         "line 15: module 2 (type 8): the game reads 7 words of its record, but its lines give 8 words (1 word too "
         "many): every field after it would be read from the wrong place"},
        {20, "# its colour forgotten",
         "line 19: module 4 (type 7): the game refuses the effect: CInitialColorModule refers to a variable of type "
         "23, not a colour variable (it read on past the 6 words its lines give: they hold too few)"},
        {19, "module 99 frame=0", "line 19: module 4 (type 99): the game refuses the effect: Bad effect module type 99"},
        {17, "module 3 frame=0 linked=9",
         "line 17: module 3 (type 3): the game refuses the effect: Bad effect module link index 9"},
        {13, "module 2 frame=0 shape=9",
         "line 13: module 1 (type 2): the game refuses the effect: Unknown Vortexa shape type"},
        {11, "module 1 frame=0 children=1,2,3,4,40",
         "line 11: module 0 (type 1): the game refuses the effect: Bad effect module child index 40"},
        {11, "module 1 frame=0 children=1,2,3,4",
         "line 21: module 5 (type 16): the game refuses the effect: Effect module 5 is not in the module tree"},
        {11, "module 1 frame=0 children=1,2,3,4,5,5",
         "line 11: module 0 (type 1): the game refuses the effect: Effect module 5 is named as a child twice"},
        {23, "root children=0,1",
         "line 23: the effect's own record (its root line): the game refuses the effect: Effect module 1 is named as "
         "a child twice"},
        {18, "data i:40",
         "line 17: module 3 (type 3): the game refuses the effect: Variable with 40 index not found in effect"},
        {18, "data i:-1",
         "line 17: module 3 (type 3): the game refuses the effect: Variable with -1 index not found in effect"},
        {18, "data i:0",
         "line 17: module 3 (type 3): the game refuses the effect: CInitialVelocityModule refers to a variable of type "
         "2, not a vector variable"},
        {10, "variable 99", "line 10: variable 3: the game refuses the effect: Bad effect variable type 99"},
        {5, "frame 1", "line 5: frame 0: the game refuses the effect: Bad effect frame type 1"},
        // A frame built on itself runs away; one built on a later frame lags a frame.
        {5, "frame 3\nframe 4 1 0 -4 -5",
         "line 6: frame 1: the game refuses the effect: Effect frame 1 refers to frame 1, which does not come before it"},
        {5, "frame 3\nframe 4 0 2 -4 -5\nframe 3",
         "line 6: frame 1: the game refuses the effect: Effect frame 1 refers to frame 2, which does not come before it"},
        {5, "frame 3\nframe 5 -2 -5 0 7",
         "line 6: frame 1: the game reads 3 words of its record, but its lines give 4 words (1 word too many): every "
         "field after it would be read from the wrong place"},
        // Values with which nothing ever shows.
        {7, "variable 2 values=0",
         "line 13: module 1 (type 2), an emitter: its rate runs from 0 to 0 particles a second, and it emits only at a "
         "finite rate above 0"},
        {7, "variable 2 values=-5",
         "line 13: module 1 (type 2), an emitter: its rate runs from -5 to -5 particles a second, and it emits only at "
         "a finite rate above 0"},
        {7, "variable 4 values=3e38,3e38",
         "line 13: module 1 (type 2), an emitter: its rate runs from 0 to inf particles a second, and it emits only at "
         "a finite rate above 0"},
        {14, "data i:0 i:-2 i:0 i:1 i:-2 i:-3",
         "line 13: module 1 (type 2), an emitter in bursts: its burst count runs from 0 to 0, and a burst holds the "
         "whole particles of a finite count of 1 or more"},
        {14, "data i:0 i:-2 i:0 i:1 i:-3 i:-8",
         "line 13: module 1 (type 2), an emitter in bursts: its burst interval runs from -1 to -1 seconds, and it "
         "bursts only at a finite interval above 0"},
        {3, "duration -1", "line 3: duration -1: an effect runs for 0 (until it is released) or more seconds"},
        // No number is a number the source takes.
        {7, "variable 2 values=nan", "line 7: bad value for values: nan"},
        {3, "duration inf", "line 3: not a number: inf"},
        {18, "data f:inf", "line 18: not a data word (i:, f:, c: or n:): f:inf"},
    };
    for (const Case& test : cases) {
        std::string bytes;
        std::string error;
        EXPECT_FALSE(buildEffectFromSource(sparksWith(test.line, test.text), bytes, error)) << test.text;
        // The whole message is compared because a bad line can trip more than one check, and the
        // text shows which one refused it.
        EXPECT_EQ(error, test.message) << test.text;
    }
}

// A particle dies once its age reaches its lifetime, in the frame it is born if that is 0 or less: a
// lifetime never above 0 is refused, as a rate never above 0 is; one that only can be 0 or less is built, with a
// warning, since the game shows every particle that draws more. Each form of a random number, its bounds in
// either order.
TEST(EffectSource, ALifetimeIsRefusedWhenNeverAbove0AndWarnedOfWhenItCanBeBelow)
{
    struct Case {
        const char* lifetime;  // line 8, variable 1
        const char* refused;   // empty: built
        const char* warning;   // empty: none
    };
    // One text serves six rows because their bounds come out the same: 1 with three deviations of
    // 0.4 and 1 with a spread of 1.2 both run from -0.2 to 2.2, as does the plain range. A
    // negative spread gives the same bounds as a positive one.
    const char* const dips = "line 15: module 2 (type 8), a lifetime: it runs from -0.2 to 2.2 seconds: a particle "
                             "given 0 seconds or less dies before it is drawn";
    // The top of the range decides between refusal and warning. For -1 with a deviation of 0.2 it
    // is -1 + 0.6 = -0.4, so no particle could show and the build fails. With 1 and 2e38, three
    // deviations overflow to infinity, and an infinite top is refused even though it is above 0.
    const Case cases[] = {
        {"variable 2 values=0",
         "line 15: module 2 (type 8), a lifetime: it runs from 0 to 0 seconds, and a particle shows only for a finite "
         "lifetime above 0",
         ""},
        {"variable 2 values=-1",
         "line 15: module 2 (type 8), a lifetime: it runs from -1 to -1 seconds, and a particle shows only for a "
         "finite lifetime above 0",
         ""},
        {"variable 3 values=-1,0",
         "line 15: module 2 (type 8), a lifetime: it runs from -1 to 0 seconds, and a particle shows only for a finite "
         "lifetime above 0",
         ""},
        {"variable 3 values=0,-1",
         "line 15: module 2 (type 8), a lifetime: it runs from -1 to 0 seconds, and a particle shows only for a finite "
         "lifetime above 0",
         ""},
        {"variable 5 values=-1,0.2",
         "line 15: module 2 (type 8), a lifetime: it runs from -1.6 to -0.4 seconds, and a particle shows only for a "
         "finite lifetime above 0",
         ""},
        {"variable 5 values=1,2e38",
         "line 15: module 2 (type 8), a lifetime: it runs from -inf to inf seconds, and a particle shows only for a "
         "finite lifetime above 0",
         ""},
        {"variable 4 values=3e38,3e38",
         "line 15: module 2 (type 8), a lifetime: it runs from 0 to inf seconds, and a particle shows only for a "
         "finite lifetime above 0",
         ""},
        // The filed forms, a Gaussian's (three deviations either side), a B +- V's and a range's, each in either
        // order.
        {"variable 5 values=1,0.4", "", dips},
        {"variable 5 values=1,-0.4", "", dips},
        {"variable 4 values=1,1.2", "", dips},
        {"variable 4 values=1,-1.2", "", dips},
        {"variable 3 values=-0.2,2.2", "", dips},
        {"variable 3 values=2.2,-0.2", "", dips},
        // Just above 0 at the top; 0 at the bottom, which no draw of a range gives.
        {"variable 3 values=-1,1e-6", "",
         "line 15: module 2 (type 8), a lifetime: it runs from -1 to 1e-06 seconds: a particle given 0 seconds or less "
         "dies before it is drawn"},
        {"variable 3 values=0,2", "", ""},
        {"variable 2 values=1e-6", "", ""},
    };
    for (const Case& test : cases) {
        std::string bytes;
        std::string error;
        std::vector<std::string> warnings;
        // The looks come before the warnings in the argument list, so a null pointer stands in for
        // the looks, which this test doesn't need.
        const bool built = buildEffectFromSource(sparksWith(8, test.lifetime), bytes, error, nullptr, &warnings);
        EXPECT_EQ(built, *test.refused == '\0') << test.lifetime << ": " << error;
        // The expected text follows what happened, not what the row asked for: a build that
        // succeeds must leave the error empty. A row that builds when it should be refused is
        // therefore caught by the check above, not by this one.
        EXPECT_EQ(error, built ? "" : test.refused) << test.lifetime;
        // Comparing the whole vector also fails on a warning given twice, or on one left beside a
        // refusal.
        EXPECT_EQ(warnings, *test.warning == '\0' ? std::vector<std::string>{} : std::vector<std::string>{test.warning})
            << test.lifetime;
    }
}

}  // namespace

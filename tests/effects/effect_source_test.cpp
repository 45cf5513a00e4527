// The readable effect source: every record it knows lands where the writer puts it, and lines it cannot
// read name themselves.
#include "tools/lib/assets/asset_writer.h"
#include "tools/lib/effect/effect_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(EffectSource, EveryRecordWritesWhatTheWriterWrites)
{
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

    SEffectFileDesc expected;
    expected.duration = 2.5f;
    expected.sortValue = -1.0f;
    expected.dependencies = {"sparks"};
    SEffectVariableDesc up;
    up.type = 13;
    up.vectors[0][1] = 1.0f;
    SEffectVariableDesc heat;
    heat.type = 8;
    heat.name = "heat";
    heat.values[0] = 0.5f;
    heat.values[2] = 1.0f;
    SEffectVariableDesc range;
    range.type = 10;
    range.curves[0].constant = 0.25f;
    range.curves[1].kind = 1;
    range.curves[1].curve.keys = {{0.0f, 1.0f}, {1.0f, 0.0f}};
    SEffectVariableDesc colours;
    colours.type = 33;
    colours.colors[0] = 0xFF102030u;
    colours.colors[1] = 0x80FFFFFFu;
    SEffectVariableDesc pairs;
    pairs.type = 6;
    pairs.pairs = {{1.0f, 2.0f}, {3.0f, 4.0f}};
    SEffectVariableDesc track;
    track.type = 29;
    track.track.keys = {SColorKeyDesc{0, 1, 1, 0, 0}, SColorKeyDesc{1, 0, 0, 0, 1}};
    expected.variables = {up, heat, range, colours, pairs, track};
    expected.frames = {SEffectFrameDesc{3, {}}, SEffectFrameDesc{4, {0, 0, 0, -5}}};
    SEffectModuleDesc system;
    system.type = 1;
    system.record.renderOrder = 2;
    system.body = buildParticleSystemBody(28, {0, 12, -1});
    SEffectModuleDesc region;
    region.type = 26;
    region.record.children = {2};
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
    cylinder.body = buildEffectShape(body);
    put32(cylinder.body, static_cast<u32>(-3));
    putFloat(cylinder.body, 1.5f);
    put32(cylinder.body, 0xFF00FF00u);
    putPaddedName(cylinder.body, "pan");
    expected.modules = {system, region, cylinder};
    expected.root.frame = -2;
    expected.root.children = {0, 1};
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
    for (const Case& test : cases) {
        SEffectFileDesc parsed;
        std::string error;
        EXPECT_FALSE(parseEffectSource(test.source, parsed, error)) << test.source;
        EXPECT_EQ(error, test.message) << test.source;
    }
}

}  // namespace

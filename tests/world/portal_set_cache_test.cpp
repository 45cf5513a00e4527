// Caching the set's textures with a renderer up: the materials' slots become resident, and the fog
// particle and the probes' cube maps are cached with the rooms' textures.
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "tests/render/render_fixture.h"
#include "tests/support/sets/set_loading.h"
#include "tools/lib/set/bst_writer.h"
#include "world/portal_set.h"
#include "world/room.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each test writes its texture files, loads a one-room set into the global gPortalSet and then
// caches it, so the names that resolve depend on the files written beforehand.
class PortalSetCacheTest : public RenderTest {
protected:
    void SetUp() override
    {
        // The base fixture brings the renderer up before the material cache starts. TearDown goes
        // the other way, unloading the set while both still exist.
        RenderTest::SetUp();
        startMaterialCache();
        writeTexture("grey.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFF808080u));
        // The descriptions below never name this texture; it is there for the fog particle, which
        // the set caches by itself.
        writeTexture("volfog.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFFFFFFu));
    }

    void TearDown() override
    {
        gPortalSet.unload();
        CMaterialCache::kill();
        RenderTest::TearDown();
    }

    // One room with the lightmap and streaming texture given, a material drawn with "grey", and a
    // probe with the cube map given.
    void load(const std::string& lightmap, const std::string& cubeMap)
    {
        SSetDesc set;
        SMaterialDesc material = stockMaterial(1);
        // The material and the streaming texture use a file that exists, so only the two arguments
        // can produce errors.
        material.diffuse[0] = "grey";
        set.materials.push_back(buildInlineMaterialRecord(material));
        SSetRoomDesc room;
        room.name = "Room";
        const float box[6] = {0, 0, 0, 10, 10, 10};
        std::copy(box, box + 6, room.box);
        room.lightmap = lightmap;
        room.streamingTextures = {"grey"};
        set.rooms.push_back(room);
        SSetProbeDesc probe;
        probe.cubeMap = cubeMap;
        set.probes.push_back(probe);
        const std::string bytes = buildSetFile(set);
        DynamicString error;
        ASSERT_TRUE(loadSetBytes(gPortalSet, bytes, error)) << static_cast<const char*>(error);
    }

    // Checks the set's verdict and returns its error texts in the order they were reported. The
    // dependencies are collected but not looked at.
    std::vector<std::string> cache(bool expected)
    {
        CStrList errors;
        CStrList dependencies;
        EXPECT_EQ(gPortalSet.cache(errors, dependencies), expected);
        std::vector<std::string> names;
        for (int i = 0; i < errors.getCount(); ++i) {
            names.push_back(errors.get(i));
        }
        return names;
    }
};

}  // namespace

TEST_F(PortalSetCacheTest, EveryTextureIsCachedAndEveryMissingOneNamed)
{
    // A flat texture passes as the cube map here, because caching asks only that it can be loaded.
    load("grey", "grey");
    EXPECT_TRUE(cache(true).empty());
    EXPECT_NE(gPortalSet.materials[0]->getSlotTexture(0)->slot, 0) << "the material's diffuse map is resident";
    gPortalSet.unload();

    load("nolightmap", "nocube");
    const std::vector<std::string> errors = cache(false);
    // Fatal, because the lines below index both entries. The room's lightmap is reported before
    // the probe's cube map.
    ASSERT_EQ(errors.size(), 2u) << "caching goes on after a failure";
    EXPECT_NE(errors[0].find("nolightmap"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("nocube"), std::string::npos) << errors[1];
}

TEST_F(PortalSetCacheTest, AProbesCubeMapCachesAndItsAmbientIsSampled)
{
    STexDesc cube = solidTexture(kTextureTypeCubeMap32Bit, 4, 4, 0, 0xFF000000u);
    // Six faces of 4 x 4 texels make 96, all black, so a sample from a wrong place cannot match.
    cube.texels.resize(6 * 16, 0xFF000000u);
    // The index is 42: face 2, row 2, column 2.
    cube.texels[2 * 16 + 2 * 4 + 2] = 0xFF123456u;  // the centre of the +y face
    writeTexture("probecube.tex", cube);
    load("grey", "probecube");
    EXPECT_TRUE(cache(true).empty());
    ASSERT_GT(gPortalSet.probeCount, 0);
    // Straight up meets the +y face in its middle, and 0.5 x 4 gives row and column 2, the one
    // coloured texel.
    EXPECT_EQ(gPortalSet.probes[0].sampleAmbient(CVector(0.0f, 1.0f, 0.0f)), 0xFF123456u);
}

// The renderer's operation table bound to this back end, and the accelerator start-up through it.
#include "foundation/strings/engine_string.h"
#include "render/api_dll.h"
#include "render/gx/wiirend_empty_ops.h"
#include "tests/render/wiirend_scene.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace wiirend_scene;

// Checks the renderer's table of pAPIDLL function pointers from binding to use. The binding test
// walks the table by macro, before and after unloading; the start-up test goes through
// CMini3D::setAcceleration; the last one draws through the pointers and reads the pixels back.
// They share global state, the table with isDLLLoaded and APImode, so the fixture unloads the
// table after each test, before the base teardown.
class WiiRendTable : public WiiRendTest {
protected:
    void TearDown() override
    {
        // Runs even when an ASSERT has ended the test early, so no bound pointer reaches the next
        // test. After the binding test it is a second unload in a row.
        unloadDLL();
        WiiRendTest::TearDown();
    }
};

struct NamedEntry {
    const char* name;
    bool bound;
};

std::vector<NamedEntry> tableNow()
{
    std::vector<NamedEntry> entries;
// Turns a table row into its name as text and whether its pointer is set now. It is passed for
// both kinds of row, so null entries are listed too.
#define READ_ENTRY(name, result, parameters) entries.push_back({#name, pAPIDLL##name != nullptr});
    APIDLL_TABLE(READ_ENTRY, READ_ENTRY)
#undef READ_ENTRY
    return entries;
}

TEST_F(WiiRendTable, BindingFillsAllButTheEighteenEntriesThisConsoleLeavesNull)
{
    String error;
    ASSERT_TRUE(loadDLL(error));
    EXPECT_EQ(isDLLLoaded, 1);
    const std::vector<NamedEntry> entries = tableNow();
    ASSERT_EQ(entries.size(), static_cast<size_t>(kAPIDLLEntryCount));
    const char* const nullEntries[] = {"setMotionBlur",         "polyListBone",          "copyDepthToTexture",
                                       "selectDepthTexture",    "beginShadowCubeRender", "endShadowCubeRender",
                                       "selectShadowCubeTexture", "transferDataToVolume", "selectVolumeTexture",
                                       "selectDynamicTexture",  "beginUpdateDynamicTexture", "endUpdateDynamicTexture",
                                       "setDepthBias",          "setShaderGPRAllocation", "setShaderConstant",
                                       "setTextureFilterMode",  "setCustomClipPlaneEnable", "setCustomClipPlane"};
    int bound = 0;
    for (const NamedEntry& entry : entries) {
        bool expectNull = false;
        for (const char* name : nullEntries) {
            expectNull = expectNull || strcmp(name, entry.name) == 0;
        }
        // Checked in both directions: a listed entry that gets bound fails just as an unlisted one
        // left null does.
        EXPECT_EQ(entry.bound, !expectNull) << entry.name;
        bound += entry.bound ? 1 : 0;
    }
    // With the 18 null names this makes a table of 114 entries; adding or binding one means
    // changing these numbers.
    EXPECT_EQ(bound, 96);
    // Each bound entry is the back end's function of the same name.
#define CHECK_BOUND(name, result, parameters) EXPECT_EQ(pAPIDLL##name, &APIDLL##name) << #name;
// Expands to nothing, so no APIDLL function has to exist for these rows.
#define SKIP_UNBOUND(name, result, parameters)
    APIDLL_TABLE(CHECK_BOUND, SKIP_UNBOUND)
#undef CHECK_BOUND
#undef SKIP_UNBOUND

    unloadDLL();
    EXPECT_EQ(isDLLLoaded, 0);
    EXPECT_EQ(APImode, 0);
    for (const NamedEntry& entry : tableNow()) {
        EXPECT_FALSE(entry.bound) << entry.name;
    }
}

TEST_F(WiiRendTable, AcceleratorStartsAlthoughTheCardCheckAnswersMinusOne)
{
    char text[256] = {};
    const SAPICardSettings settings = {640, 480, 32, 0, nullptr};
    // The refusal comes as both a result and a message, yet the start-up below must still succeed.
    EXPECT_EQ(APIDLLinitCard(0, &settings, text), -1);
    EXPECT_STREQ(text, "You should not call initCard on the GC if you can avoid it.");

    String error;
    ASSERT_TRUE(CMini3D::setAcceleration(error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(APImode, 1);
    EXPECT_EQ(isDLLLoaded, 1);
}

TEST_F(WiiRendTable, TheRendererReachesTheBackEndThroughTheTable)
{
    String error;
    ASSERT_TRUE(initAccelerator(nullptr, error));
    APIDLLsetTransform(kIdentity4x4);
    pAPIDLLclear(1, 0xFF0000FF);
    EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 0, 0, 255));
    // Alpha comes first: opaque green, which the white vertices then show.
    pAPIDLLsetConstantColor(1.0f, 0.0f, 1.0f, 0.0f);
    // At y = 0 the triangle spans x from -2.5 to 2.5, so it covers the centre pixel.
    const SD3DLVertex v[3] = {{-5, -5, 10, 0, 0xFFFFFFFF, 0, 0, 0},
                              {0, 5, 10, 0, 0xFFFFFFFF, 0, 0, 0},
                              {5, -5, 10, 0, 0xFFFFFFFF, 0, 0, 0}};
    const u16 indices[3] = {0, 1, 2};
    pAPIDLLpolyListD3DL(v, 3, indices, 1, kRenderStateDepthTest | kRenderStateDepthWrite);
    EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 0, 255, 0));
    EXPECT_EQ(pAPIDLLgetDisplayBufferCount(), 2);
    EXPECT_EQ(pAPIDLLsetFillMode(1), 0);
    EXPECT_EQ(pAPIDLLlineListD3DTL(nullptr, 0, 0, false), 0);
}

}  // namespace

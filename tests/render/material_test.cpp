// Materials: the ".mtb" record and embedded records, the cache with its stock materials, package
// chunks, selection rules, and the UV animation that materials carry.
#include "foundation/archives/package.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/str_list.h"
#include "render/gx/wiirend_states.h"
#include "render/material.h"
#include "render/uv_animation.h"
#include "tests/render/render_fixture.h"
#include "tools/lib/material/material_writer.h"

#include <cmath>

namespace {

// The length is passed explicitly, so zero bytes inside a record don't end it. Callers keep the
// string in a named variable for as long as they read from the stream.
CInStreamMemory memoryStream(const std::string& bytes)
{
    return CInStreamMemory(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace

// ---- UV animation

TEST(UVAnimationTest, WaveformShapes)
{
    // With amplitude and frequency at 1, t is the position in cycles and the result is the bare
    // shape. Square is low in the first half and high in the second; the saw at 1.25 has wrapped
    // once and gives 0.25. Type 99 is no known wave and must give 0, as the constant type does.
    struct SCase {
        s32 type;
        float t;
        float expected;
    } const cases[] = {
        {eWaveType_Square, 0.25f, 0.0f},  {eWaveType_Square, 0.75f, 1.0f},   {eWaveType_OnOnOff, 0.5f, 1.0f},
        {eWaveType_OnOnOff, 0.8f, 0.0f},  {eWaveType_OffOffOn, 0.8f, 1.0f},  {eWaveType_Saw, 1.25f, 0.25f},
        {eWaveType_Triangle, 0.75f, 0.5f}, {eWaveType_Sine, 0.25f, 1.0f},    {eWaveType_Constant, 0.3f, 0.0f},
        {99, 0.3f, 0.0f},
    };
    for (const SCase& c : cases) {
        CWaveformControl w;
        w.type = c.type;
        w.amplitude = 1.0f;
        w.frequency = 1.0f;
        EXPECT_NEAR(w.compute(c.t), c.expected, 1e-5f) << "type " << c.type << " at " << c.t;
    }
}

TEST(UVAnimationTest, RotationTurnsAboutTheCentreAndFlipBooksPickFrames)
{
    C2DTransform rotation;
    // The controller is left at its constant type, so the bias alone is the angle, in degrees.
    // That is also why slam() sets the rotation flag without the time-varying one.
    rotation.controllers[e2DTransformController_Rotation].bias = 90.0f;
    rotation.slam();
    EXPECT_EQ(rotation.flags, C2DTransform::kFlagRotation);
    float m[8];
    rotation.computeTransform(0.0f, m);
    // The matrix is two rows of four, with U in m[0] to m[3], V in m[4] to m[7] and the offsets in
    // m[3] and m[7]. A quarter turn about (0.5, 0.5) takes (1, 0) to (1, 1) and (0, 0) to (1, 0);
    // a turn about the origin would leave both offsets at 0.
    EXPECT_NEAR(m[0] * 1 + m[1] * 0 + m[3], 1.0f, 1e-5f);
    EXPECT_NEAR(m[4] * 1 + m[5] * 0 + m[7], 1.0f, 1e-5f);
    EXPECT_NEAR(m[3], 1.0f, 1e-5f);
    EXPECT_NEAR(m[7], 0.0f, 1e-5f);

    C2DTransform book;
    // Four columns by two rows make eight frames, and the saw sweeps through them once a second.
    // At 0.7 that is 0.7 * 8 = 5.6, cut down to frame 5.
    book.columns = 4;
    book.rows = 2;
    book.controllers[e2DTransformController_Animation].type = eWaveType_Saw;
    book.controllers[e2DTransformController_Animation].frequency = 1.0f;
    book.slam();
    EXPECT_EQ(book.flags, C2DTransform::kFlagFlipBook | C2DTransform::kFlagTimeVarying);
    book.computeTransform(0.7f, m);
    // Frame 5: column 1, row 1; the texture centre lands in that cell's centre.
    EXPECT_NEAR(m[3] + 0.5f * (m[0] + m[1]), 1.5f / 4.0f, 1e-5f);
    EXPECT_NEAR(m[7] + 0.5f * (m[4] + m[5]), 1.5f / 2.0f, 1e-5f);

    book.frameCount = 2;
    // Each entry pairs a frame index with the point in the cycle where it ends. Frame 0 shows up
    // to 0.5 and frame 3 from there to 1.0, so 0.25 lands in column 0 (centre 0.125) and 0.75 in
    // column 3 (centre 0.875).
    book.frames[0] = {0, 0.5f};
    book.frames[1] = {3, 1.0f};
    book.slam();
    book.computeTransform(0.25f, m);
    EXPECT_NEAR(m[3] + 0.5f * (m[0] + m[1]), 0.5f / 4.0f, 1e-5f);
    book.computeTransform(0.75f, m);
    EXPECT_NEAR(m[3] + 0.5f * (m[0] + m[1]), 3.5f / 4.0f, 1e-5f);
}

TEST(UVAnimationTest, RecordsReadBackAndBadOnesAreRefused)
{
    SUVAnimationDesc desc;
    desc.flags = C2DTransform::kFlagScale;
    desc.controllers[2] = {1, eWaveType_Constant, 2.0f, 0.0f, 1.0f, 0.0f};
    desc.frames = {{1, 0.5f}, {2, 1.0f}};
    std::string bytes = buildUVAnimation(desc);
    CInStreamMemory in = memoryStream(bytes);
    C2DTransform t;
    DynamicString error;
    // This overload reports bad data by returning false and filling in error; the one without an
    // error argument, used below, stops the program.
    ASSERT_TRUE(t.loadBinary(in, error)) << static_cast<const char*>(error);
    EXPECT_EQ(t.flags, C2DTransform::kFlagScale);
    EXPECT_EQ(t.controllers[2].bias, 2.0f);
    EXPECT_EQ(t.frameCount, 2);
    EXPECT_EQ(t.frames[1].frameIndex, 2);

    // Losing three bytes leaves the last value incomplete, and the short read must be reported,
    // not filled in.
    bytes.resize(bytes.size() - 3);
    CInStreamMemory shortIn = memoryStream(bytes);
    EXPECT_FALSE(t.loadBinary(shortIn, error));

    // Seventeen entries are more than a transform takes. The count is checked and named in the
    // message, although the stream does hold all of them.
    desc.frames.assign(17, {0, 1.0f});
    const std::string tooMany = buildUVAnimation(desc);
    CInStreamMemory tooManyIn = memoryStream(tooMany);
    EXPECT_FALSE(t.loadBinary(tooManyIn, error));
    EXPECT_NE(strstr(error, "17 frames"), nullptr);

    // The description still has its 17 frames, so this record is wrong in two ways. Expecting the
    // version message shows that the version is checked before the frame count.
    desc.version = 2;
    const std::string wrong = buildUVAnimation(desc);
    EXPECT_DEATH(
        {
            CInStreamMemory wrongIn = memoryStream(wrong);
            t.loadBinary(wrongIn);
        },
        "Invalid C2DTransform version 2");
}

// ---- Materials

class MaterialTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // These two files back the names "red" and "bump" for the tests that really cache
        // textures.
        writeTexture("red.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFF0000u));
        writeTexture("bump.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFF808080u));
        startMaterialCache();
    }

    void TearDown() override
    {
        // The cache is shut down while the render fixture is still up. Every test must have
        // released its materials by now, or kill() stops on the leftovers.
        CMaterialCache::kill();
        // SelectSetsStagesBlendingAndBackEnd turns bump maps off in this global, so it is put back
        // for the tests that follow.
        gBumpMapFlag = 1;
        RenderTest::TearDown();
    }
};

TEST_F(MaterialTest, LoadsByNameWithTheFileRules)
{
    SMaterialDesc desc;
    desc.diffuse[0] = "red";
    // No "spec1" texture is written. The load still succeeds, so loading a material records
    // texture names without needing their files.
    desc.specular[1] = "spec1";
    // The name is longer than its field: of the 80 characters 63 are kept, as checked below.
    desc.extra = std::string(80, 'x');
    desc.flags = CMaterialGen2::kFlagVertexAlpha;
    // Blend mode 0 together with the vertex alpha flag is read back as kBlendAlpha, so the loaded
    // mode differs from the one in the file.
    desc.blendMode = 0;
    desc.textureClamp = 3;
    desc.maxSpecularPower = 64.0f;
    desc.uvChannels = 0x15;
    desc.dependencies = {"art\\red.tga"};
    writeMaterial("glass", desc);

    DynamicString error;
    // The lookup ignores case, but the entry keeps the spelling of the first request, "GLASS".
    CMaterial* m = CMaterialCache::loadByName("GLASS", CMaterialGen2::kAllGeometryTypes, error);
    ASSERT_NE(m, nullptr) << static_cast<const char*>(error);
    EXPECT_STREQ(m->name, "GLASS");
    EXPECT_STREQ(m->diffuseMap[0].name, "red");
    EXPECT_STREQ(m->specularMap[1].name, "spec1");
    EXPECT_EQ(strlen(m->extraMap.name), 63u);
    EXPECT_EQ(m->blendMode, CMaterialGen2::kBlendAlpha);
    EXPECT_EQ(m->textureClamp, 3);
    EXPECT_EQ(m->maxSpecularPower, 64.0f);
    EXPECT_EQ(m->uvChannels, 0x15);
    EXPECT_EQ(m->geometryTypes, CMaterialGen2::kAllGeometryTypes);
    // The second request asks for fewer geometry types than the entry supports, so it gets the
    // same entry and adds a reference.
    EXPECT_EQ(CMaterialCache::loadByName("glass", 0x1, error), m);
    EXPECT_EQ(static_cast<CMaterialCacheEntry*>(m)->referenceCount, 2);
    CMaterialCache::removeReference(m);
    CMaterialCache::removeReference(m);
    // Two loads took two references, and releasing the second one removes the entry at once.
    EXPECT_EQ(CMaterialCache::find("glass"), nullptr);
}

TEST_F(MaterialTest, FailedLoadsAreErrorsAndLeaveNoEntry)
{
    SMaterialDesc cut;
    cut.truncate = 30;
    writeMaterial("cut", cut);
    writeMaterial("fine", SMaterialDesc());
    // Stock materials are in the cache already, so failures are measured against this count and
    // not against zero.
    const int used = CMaterialCache::getUsedCount();
    // The cases fail at different stages: opening the file, reading it, checking the name's length
    // and checking geometry types. "fine" reads without error and is refused afterwards, so its
    // entry has to be given back as well.
    struct SCase {
        std::string name;
        s32 types;
        const char* message;
    } const cases[] = {
        {"missing", 0, "Can't open 'materials\\missing.mtb'"},
        {"cut", 0, "'materials\\cut.mtb' is corrupt.  Corrupt CWaveformControl"},
        {std::string(40, 'n'), 0, "40 characters long"},
        {"fine", 0x40, "doesn't support the requested geometry types"},
    };
    for (const SCase& c : cases) {
        char error[1024] = "";
        EXPECT_EQ(CMaterialCache::loadByName(c.name.c_str(), c.types, error), nullptr) << c.name;
        EXPECT_NE(strstr(error, c.message), nullptr) << c.name << ": " << error;
        EXPECT_EQ(CMaterialCache::getUsedCount(), used) << c.name;
    }
    // The ungraceful variant has no error argument; a failed load ends the program with the
    // material's name.
    EXPECT_DEATH(CMaterialCache::loadByNameUngracefully("missing", 0), "Can't cache material 'missing'");
    // Stops inside the reading name the file beside their own words.
    char error[1024] = "";
    SMaterialDesc old;
    old.version = 24;
    writeMaterial("old", old);
    // A wrong version stops the program even though an error buffer was passed. In the pattern the
    // parentheses are escaped, and the dot after "materials" matches the path's backslash.
    EXPECT_DEATH(CMaterialCache::loadByName("old", 0, error),
                 "CMaterialGen2::loadBinary - Wrong version 24 \\(this program reads version 25\\) \\(reading "
                 "materials.old.mtb\\)");
    SMaterialDesc listed;
    listed.dependencies = {"art\\wood.tga"};
    // The full size is measured while truncate still has its default. Taking 23 bytes off the end
    // then puts the cut inside the dependency list, past the material's own fields.
    listed.truncate = buildMaterialFile(listed).size() - (4 + 16 + 3);
    writeMaterial("listed", listed);
    EXPECT_DEATH(CMaterialCache::loadByName("listed", 0, error),
                 "Corrupt skipping asset build dependency list \\(the data ends inside the list\\) \\(reading "
                 "materials.listed.mtb\\)");
}

TEST_F(MaterialTest, StockMaterialsArePermanent)
{
    DynamicString error;
    CMaterial* black = CMaterialCache::loadByName("stock\\black", 0, error);
    // No file is written for this name: the load finds the stock entry that startMaterialCache()
    // set up.
    ASSERT_EQ(black, CMaterialCache::getStockMaterial(2));
    // One reference was taken and five are dropped. Extra releases on a stock material must
    // neither free it nor upset the cache.
    for (int i = 0; i < 5; ++i) {
        CMaterialCache::removeReference(black);
    }
    CMaterialCache::removeUnused();
    EXPECT_EQ(CMaterialCache::find("stock\\black"), black);
    EXPECT_EQ(CMaterialCache::getUsedCount(), CMaterialCache::kStockMaterialCount);

    SMaterialDesc opaque;
    writeMaterial("opaque", opaque);
    CMaterial* m = CMaterialCache::loadByName("opaque", 0, error);
    ASSERT_NE(m, nullptr);
    // A material with the default blend mode has no transparent part to draw, so the stock black
    // material is selected in its place. With alpha test the material selects itself.
    m->selectTransparent();
    EXPECT_EQ(gLastMaterial, black);
    m->blendMode = CMaterialGen2::kBlendAlphaTest;
    m->selectTransparent();
    EXPECT_EQ(gLastMaterial, m);
    CMaterialCache::removeReference(m);
}

TEST_F(MaterialTest, EmbeddedRecords)
{
    SMaterialDesc inlineDesc;
    inlineDesc.diffuse[0] = "red";
    std::string bytes = buildInlineMaterialRecord(inlineDesc);
    // The same nameless record twice in a row checks that the first read stops exactly where the
    // second begins.
    bytes += bytes;
    // A name record holds just a name, so both materials need files to load from.
    writeMaterial("abc", SMaterialDesc());
    writeMaterial("abcd", SMaterialDesc());
    const std::string three = buildMaterialNameRecord("abc");
    const std::string four = buildMaterialNameRecord("abcd");
    // A name is stored with its terminator and padded to a multiple of four: "abc" takes 3 + 1 = 4
    // bytes, while "abcd" takes 4 + 1 = 5, rounded up to 8.
    EXPECT_EQ(three.size(), 4u);
    EXPECT_EQ(four.size(), 8u);
    bytes += three + four + "tail";

    CInStreamMemory in = memoryStream(bytes);
    CMaterial* first = CMaterialCache::loadBinary(in, 0x1);
    CMaterial* second = CMaterialCache::loadBinary(in, 0x1);
    // Inline records have no name to be shared by, so identical ones still get separate entries.
    EXPECT_NE(first, second);
    EXPECT_STREQ(first->name, "");
    EXPECT_STREQ(second->diffuseMap[0].name, "red");
    // Without a name of its own, the material is shown by its diffuse map in parentheses.
    EXPECT_STREQ(static_cast<const char*>(second->getDisplayName()), "(red)");
    EXPECT_EQ(static_cast<CMaterialCacheEntry*>(first)->referenceCount, 1);
    CMaterial* a = CMaterialCache::loadBinary(in, 0x1);
    CMaterial* b = CMaterialCache::loadBinary(in, 0x1);
    EXPECT_STREQ(a->name, "abc");
    EXPECT_STREQ(b->name, "abcd");
    char tail[4];
    // Reading "tail" intact proves that the padding after "abcd" was consumed and nothing beyond
    // it.
    ASSERT_EQ(in.read(tail, 4), 4);
    EXPECT_EQ(std::string(tail, 4), "tail");
    // Each of the four reads took one reference, inline records included.
    for (CMaterial* m : {first, second, a, b}) {
        CMaterialCache::removeReference(m);
    }

    SMaterialDesc cut;
    cut.truncate = 4;
    const std::string cutRecord = buildInlineMaterialRecord(cut);
    EXPECT_DEATH(
        {
            CInStreamMemory cutIn = memoryStream(cutRecord);
            CMaterialCache::loadBinary(cutIn, 0);
        },
        "Embedded material is corrupt");
    // There is no zero byte in these 300 letters, so the name has no end. The reader must give up
    // instead of running on through the stream.
    const std::string endless(300, 'q');
    EXPECT_DEATH(
        {
            CInStreamMemory endlessIn = memoryStream(endless);
            CMaterialCache::loadBinary(endlessIn, 0);
        },
        "Embedded material name is corrupt");
}

TEST_F(MaterialTest, PackageChunks)
{
    SMaterialDesc desc;
    desc.blendMode = 8;
    const std::string plain = buildMaterialFile(desc);
    CInStreamMemory plainIn = memoryStream(plain);
    // The handler makes the cache name from the chunk's path by dropping the "materials\" folder
    // and the ".mtb" ending.
    CMaterialCache::packageHandler__mat(0, "materials\\Packed.mtb", plainIn);
    CMaterial* packed = CMaterialCache::find("packed");
    ASSERT_NE(packed, nullptr);
    // A package chunk fills an entry without holding it. The entry stays at zero references until
    // removeUnused(), unlike a loaded material, which goes when its last reference is released.
    EXPECT_EQ(static_cast<CMaterialCacheEntry*>(packed)->referenceCount, 0);
    // A second chunk of the same name is ignored.
    CInStreamMemory againIn = memoryStream(plain);
    // The path differs from the first in case alone, which counts as the same name.
    CMaterialCache::packageHandler__mat(0, "materials\\packed.mtb", againIn);
    EXPECT_EQ(CMaterialCache::getUsedCount(), CMaterialCache::kStockMaterialCount + 1);

    std::string payload;
    std::string error;
    desc.blendMode = 1;
    ASSERT_TRUE(buildMtzPayload(desc, payload, error)) << error;
    CInStreamMemory zIn = memoryStream(payload);
    CMaterialCache::packageHandler__mtz(0, "materials\\sub\\zipped.mtb", zIn);
    // Folders below "materials" remain part of the name, so this one is found as "sub\zipped".
    CMaterial* zipped = CMaterialCache::find("sub\\zipped");
    ASSERT_NE(zipped, nullptr);
    EXPECT_EQ(zipped->blendMode, 1);

    // Nobody took a reference to either packed material, so both go and the stock ones remain.
    CMaterialCache::removeUnused();
    EXPECT_EQ(CMaterialCache::getUsedCount(), CMaterialCache::kStockMaterialCount);

    SMaterialDesc cut;
    cut.truncate = 10;
    const std::string cutBytes = buildMaterialFile(cut);
    // A chunk handler has no way to return an error, so a cut record stops the program. The block
    // runs in a child process and leaves this test's cache as it was.
    EXPECT_DEATH(
        {
            CInStreamMemory cutIn = memoryStream(cutBytes);
            CMaterialCache::packageHandler__mat(0, "materials\\broken.mtb", cutIn);
        },
        "Material 'materials.broken.mtb' in package is corrupt");
}

TEST_F(MaterialTest, SelectSetsStagesBlendingAndBackEnd)
{
    SMaterialDesc desc;
    desc.diffuse[0] = "red";
    desc.bump[0] = "bump";
    desc.bump[1] = "bump";
    desc.blendMode = CMaterialGen2::kBlendAlphaTest;
    desc.flags = CMaterialGen2::kFlagVertexColor | CMaterialGen2::kFlagFoliageLighting;
    desc.embossTexelOffset = 2.0f;
    desc.uvChannels = 0x7;
    writeMaterial("leaf", desc);
    // Bump maps are turned off before the textures are cached, so "bump" must be skipped although
    // its file exists.
    gBumpMapFlag = 0;
    DynamicString error;
    CMaterial* m = CMaterialCache::loadByName("leaf", 0, error);
    ASSERT_NE(m, nullptr);
    CStrList dependencies;
    // select() requires this step: cache() brings in the textures and makes the material valid for
    // drawing.
    ASSERT_TRUE(m->cache(error, dependencies)) << static_cast<const char*>(error);
    EXPECT_TRUE(CMini3D::isTextureInCache(&m->diffuseMap[0]));
    EXPECT_FALSE(CMini3D::isTextureInCache(&m->bumpMap[0]));

    // Stale values are planted in two slots the material has no texture for. Finding 0 there
    // afterwards shows that select() clears unused stages, so an earlier material's textures can't
    // leak into this one.
    CMini3D::currentSlot[1] = 7;
    CMini3D::currentSlot[13] = 7;
    CMini3D::blendFlag = 0;
    CMini3D::setOpacity(0.5f);
    m->select();
    EXPECT_EQ(CMini3D::currentSlot[1], 0);
    EXPECT_EQ(CMini3D::currentSlot[13], 0);
    EXPECT_NE(CMini3D::currentSlot[0], 0);
    EXPECT_EQ(CMini3D::blendFlag, 1);
    // The alpha test threshold follows opacity, so a fading object isn't cut away by its own fade:
    // 124 at half opacity. At zero opacity it stops at 1, which still rejects fully clear texels.
    EXPECT_EQ(CMini3D::alphaRef, 124);
    EXPECT_TRUE(materialUseVertexColor);
    EXPECT_FALSE(materialUseVertexAlpha);
    EXPECT_TRUE(materialUseFoliageLighting);
    EXPECT_EQ(materialEmbossTexelOffset, 2.0f);
    EXPECT_EQ(materialUVChannels, 0x7);
    CMini3D::setOpacity(0.0f);
    m->select();
    EXPECT_EQ(CMini3D::alphaRef, 1);
    // Opacity is shared static state and goes back to full before the test ends.
    CMini3D::setOpacity(1.0f);

    // Clearing the marker makes the material look uncached, and select() must refuse it by name.
    m->validMarker = 0;
    EXPECT_DEATH(m->select(), "Material 'leaf' selected for rendering before being cached.");
    CMaterialCache::removeReference(m);
}

namespace {

// The texture matrix the back end was last given.
float gTextureMatrix[8];

// This stands in for the back end's entry point. A null matrix, which means no transform, is
// stored as -1 in all eight cells so that it can't be taken for an identity.
void recordTextureTransform(const float* matrix, s32 /*index*/)
{
    for (int i = 0; i < 8; ++i) {
        gTextureMatrix[i] = matrix != nullptr ? matrix[i] : -1.0f;
    }
}

}  // namespace

// A selected material's U scroll follows its U-translation waveform and its V scroll the V one.
TEST_F(MaterialTest, AScrollingMaterialMovesUAndVByTheirOwnWaveforms)
{
    SMaterialDesc desc;
    desc.diffuse[0] = "red";
    desc.uvAnimation.flags = C2DTransform::kFlagTranslation | C2DTransform::kFlagTimeVarying;
    // U: a saw of 0.5 a second; V: a steady 0.25 and a sine that, a quarter second in, adds 0.125.
    desc.uvAnimation.controllers[e2DTransformController_UTrans] = {1, eWaveType_Saw, 0.0f, 1.0f, 0.5f, 0.0f};
    // After the leading 1 and the type, the fields are bias, amplitude, frequency and phase.
    desc.uvAnimation.controllers[e2DTransformController_VTrans] = {1, eWaveType_Sine, 0.25f, 0.125f, 1.0f, 0.0f};
    writeMaterial("river", desc);
    DynamicString error;
    CMaterial* m = CMaterialCache::loadByName("river", 0, error);
    ASSERT_NE(m, nullptr);
    CStrList dependencies;
    ASSERT_TRUE(m->cache(error, dependencies)) << static_cast<const char*>(error);
    // The entry point and the clock are globals, so both are saved here and restored below.
    const auto saved = pAPIDLLsetTextureTransform;
    pAPIDLLsetTextureTransform = recordTextureTransform;
    const float savedTime = CMaterial::currentTime;
    // At 0.25 s U is 0.5 * 0.25 = 0.125 and V is 0.25 + 0.125 * sin(90 degrees) = 0.375. At 1.5 s
    // U is 0.75, while the sine has done one and a half turns and is back at 0, leaving V at 0.25.
    // The two values differ at both times, so swapped axes would fail.
    struct SCase {
        float time;
        float u;
        float v;
    } const cases[] = {{0.25f, 0.125f, 0.375f}, {1.5f, 0.75f, 0.25f}};
    for (const SCase& c : cases) {
        CMaterial::currentTime = c.time;
        m->select();
        // Unturned and unscaled, the matrix is the identity moved by the scrolls.
        EXPECT_FLOAT_EQ(gTextureMatrix[0], 1.0f);
        EXPECT_FLOAT_EQ(gTextureMatrix[5], 1.0f);
        EXPECT_NEAR(gTextureMatrix[3], c.u, 1e-5f) << "U at " << c.time;
        EXPECT_NEAR(gTextureMatrix[7], c.v, 1e-5f) << "V at " << c.time;
    }
    CMaterial::currentTime = savedTime;
    pAPIDLLsetTextureTransform = saved;
    // The real entry point is back by now, so this clears the scroll from the back end itself and
    // not from the recorder.
    CMini3D::setTextureTransform(nullptr, -1);
    CMaterialCache::removeReference(m);
}

TEST_F(MaterialTest, TwoSidedAndUnlitOnlyWhileAllowed)
{
    DynamicString error;
    SMaterialDesc desc;
    desc.flags = CMaterialGen2::kFlagTwoSided | CMaterialGen2::kFlagUnlit;
    desc.blendMode = CMaterialGen2::kBlendAlpha;
    writeMaterial("twosided", desc);
    CMaterial* m = CMaterialCache::loadByName("twosided", 0, error);
    ASSERT_NE(m, nullptr);
    // A known cull mode and poly flag are set first. While material state changes aren't allowed,
    // selecting the two-sided material must leave culling alone.
    CMini3D::setCullMode(1);
    CMini3D::polyFlag = 0xC0;
    m->select();
    EXPECT_EQ(CMini3D::cullMode, 1);
    CMini3D::allowMaterialRenderStateChanges = 1;
    // The saved cull mode is what selectWhiteDiffuseMaterial() goes back to, so it is set to a
    // value other than the 2 that the two-sided material selects.
    CMini3D::saveCullMode = 1;
    m->select();
    EXPECT_EQ(CMini3D::cullMode, 2);
    EXPECT_EQ(CMini3D::polyFlag, 0x40);
    EXPECT_EQ(CMini3D::useLighting, 0);
    // Selecting plain white undoes the material's overrides: cull mode, poly flag and lighting all
    // return to their saved values.
    CMini3D::selectWhiteDiffuseMaterial();
    EXPECT_EQ(CMini3D::cullMode, 1);
    EXPECT_EQ(CMini3D::polyFlag, CMini3D::savePolyType);
    EXPECT_EQ(CMini3D::useLighting, CMini3D::saveLightEnable);
    // These switches are static and outlive the test, so they are put back by hand.
    CMini3D::allowMaterialRenderStateChanges = 0;
    CMini3D::setCullMode(0);
    CMaterialCache::removeReference(m);
}

TEST_F(MaterialTest, FullCacheAndLeftoversStop)
{
    // The loop includes kMaxMaterials, so it asks for one entry more than is free: with 3 of 5
    // used it would run for 3, 4 and 5, and the third request fails. The entries are taken in the
    // child process, so this test's cache stays as it was.
    EXPECT_DEATH(
        {
            for (int i = CMaterialCache::getUsedCount(); i <= CMaterialCache::kMaxMaterials; ++i) {
                allocMaterialFromcache();
            }
        },
        "Material cache full!");
    DynamicString error;
    // This reference is kept on purpose. Stock materials don't count as leftovers, so kill() must
    // report 1 for "held" and not 2.
    CMaterial* kept = CMaterialCache::loadByName("stock\\heinous", 0, error);
    (void)kept;
    writeMaterial("held", SMaterialDesc());
    CMaterial* held = CMaterialCache::loadByName("held", 0, error);
    ASSERT_NE(held, nullptr);
    EXPECT_DEATH(CMaterialCache::kill(), "1 materials left in the material cache.");
    // The kill() above ran in a child process, so the material is still held here and has to be
    // released before TearDown calls kill() for real.
    CMaterialCache::removeReference(held);
}

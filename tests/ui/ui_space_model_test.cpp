// The UI model: lights and orientation as they are stored, the kinds of model it holds and how they
// are chosen by name, part lookups, and drawing into its window on the GX stand-in with every renderer
// state put back afterwards.
#include "anim/deformable_model_instance.h"
#include "anim/skeletal_system.h"
#include "foundation/files/file_info.h"
#include "foundation/memory/scratch_memory.h"
#include "render/model_cache.h"
#include "script/tweaks/global_var_table.h"
#include "tests/render/render_fixture.h"
#include "tools/lib/anim/bfm_writer.h"
#include "tools/lib/model/smb_writer.h"
#include "tools/lib/packet/packet_writer.h"
#include "ui/elements/model_screen_element.h"
#include "ui/elements/ui_space_model.h"

#include <cmath>
#include <string>

namespace {

// A flat red quad from (-halfX, -halfY) to (halfX, halfY) whose bounds are the box given.
SModelDesc boxedQuad(float halfX, float halfY, const float (&box)[6])
{
    // The square supplies the rest of the model, such as its material; its packet and both boxes
    // are replaced below. Box and vertices are given separately, so a test can pair a visible quad
    // with a box of zeros.
    SModelDesc model = squareModel(0xF800);
    SMeshPartDesc& part = model.meshParts[0];
    // Two triangles share the diagonal from (-halfX, -halfY) to (halfX, halfY), both at z 0, so
    // the quad faces along the z axis.
    part.packet.packet = buildTrianglePacket({{-halfX, -halfY, 0}, {-halfX, halfY, 0}, {halfX, halfY, 0},
                                              {-halfX, -halfY, 0}, {halfX, halfY, 0}, {halfX, -halfY, 0}},
                                             0xF800);
    // The part and the model get the same six numbers, minimum corner first and then maximum, so
    // the two levels of bounds cannot disagree.
    for (int i = 0; i < 6; ++i) {
        part.box[i] = box[i];
        model.box[i] = box[i];
    }
    return model;
}

// The lit columns and lines of the frame buffer: first and last of each, or -1 when nothing is lit.
struct sLitArea {
    // -1 doubles as the mark for "not set yet", which is why a test asserts that left is at least
    // 0 before it trusts the other three.
    int left = -1;
    int right = -1;
    int top = -1;
    int bottom = -1;
};

// Scans the frame buffer line by line. Since y only grows, the first lit line gives top and the
// latest one bottom without a comparison, while left and right need a minimum and maximum because
// a later line may reach further out.
sLitArea litArea()
{
    sLitArea area;
    for (int y = 0; y < PIXY; ++y) {
        for (int x = 0; x < PIXX; ++x) {
            const sdk::gx::Pixel p = sdk::gx::efbColor(x, y);
            // Black counts as unlit whatever its alpha, so a test that draws twice must fill the
            // buffer with black in between, or the first picture is measured again.
            if (p.r == 0 && p.g == 0 && p.b == 0) {
                continue;
            }
            area.left = area.left < 0 ? x : std::min(area.left, x);
            area.right = std::max(area.right, x);
            area.top = area.top < 0 ? y : area.top;
            area.bottom = y;
        }
    }
    return area;
}

}  // namespace

// Writes three static models and one skinned model into the fixture's folder and starts the caches
// that load them. The lighting switch and the disc flag are globals, so they are put back here and
// do not leak into the next test.
class UISpaceModelTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        initScratchMemory();
        startMaterialCache();
        CModelCache::init();
        initSkeletalSystem();
        // The boxes decide the fit scale: a largest half extent of 4 gives 1/4, one of 0.25 gives
        // 4, and the box of zeros leaves the scale at 1.
        const float fourByTwo[6] = {-4, -2, -2, 4, 2, 2};
        folder.write("models/wide.smb", buildModelFile(boxedQuad(4, 2, fourByTwo)));
        const float quarter[6] = {-0.25f, -0.125f, -0.125f, 0.25f, 0.125f, 0.125f};
        folder.write("models/small.smb", buildModelFile(boxedQuad(0.25f, 0.125f, quarter)));
        const float none[6] = {0, 0, 0, 0, 0, 0};
        folder.write("models/flat.smb", buildModelFile(boxedQuad(0.5f, 0.5f, none)));
        SMaterialDesc skin;
        skin.diffuse[0] = "white";
        skin.flags = CMaterialGen2::kFlagUnlit;
        writeMaterial("skin", skin);
        folder.write("skeletal/rig.skb", buildSkeletonFile(twoBoneSkeleton()));
        // The skinned model names its material in its own record, so the "skin" material has to be
        // in the folder before the model is loaded.
        SBfmDesc quad = skinnedQuad(0xFFFFFFFF);
        quad.materials = {buildMaterialNameRecord("skin")};
        folder.write("skeletal/hand.bfm", buildBfmFile(quad));
        cUISpaceModel::sk_ModelLighting_Debug = false;
        CMini3D::setValidStates();
    }

    void TearDown() override
    {
        cUISpaceModel::sk_ModelLighting_Debug = false;
        gShouldNotHitTheDisk = false;
        // Shut down in the reverse of the order in SetUp: the skeletal system first, then the
        // models, then the materials, and scratch memory last.
        killSkeletalSystem();
        CModelCache::kill();
        CMaterialCache::kill();
        killScratchMemory();
        RenderTest::TearDown();
    }
};

TEST_F(UISpaceModelTest, LightsAreNormalisedOnlyWhenLongAndDebugLightingLocksThem)
{
    cUISpaceModel model;
    // A length of 2 is cut to 1 and one of 0.5 is kept, so a short vector stays short. (3, 0, 4)
    // has length 5 and becomes (0.6, 0, 0.8).
    const struct {
        CVector given;
        CVector stored;
    } cases[] = {
        {CVector(0, 0, 2), CVector(0, 0, 1)},
        {CVector(0, 0, 0.5f), CVector(0, 0, 0.5f)},
        {CVector(3, 0, 4), CVector(0.6f, 0, 0.8f)},
    };
    for (const auto& c : cases) {
        model.SetupNthLight(2, c.given, 0.1f, 0.2f, 0.3f);
        CVector direction;
        float r = 0, g = 0, b = 0;
        model.GetNthLightInfo(2, direction, r, g, b);
        EXPECT_NEAR(direction.x, c.stored.x, 1e-6f);
        EXPECT_NEAR(direction.y, c.stored.y, 1e-6f);
        EXPECT_NEAR(direction.z, c.stored.z, 1e-6f);
        EXPECT_EQ(b, 0.3f);
    }

    // From here on the setters must change nothing: light 2 still has the red of 0.1 from the loop
    // above, not the 1 passed now, and the ambient is not the 0.1 passed either.
    cUISpaceModel::sk_ModelLighting_Debug = true;
    model.SetupNthLight(2, CVector(1, 0, 0), 1, 1, 1);
    model.SetupAmbient(0.1f, 0.1f, 0.1f);
    CVector direction;
    float r = 0, g = 0, b = 0;
    model.GetNthLightInfo(2, direction, r, g, b);
    EXPECT_EQ(r, 0.1f);
    model.GetAmbient(r, g, b);
    EXPECT_EQ(r, 0.7f) << "the default ambient stays";
}

TEST_F(UISpaceModelTest, AnglesAreKeptBetweenZeroAndTwoPi)
{
    cUISpaceModel model;
    // One angle already in range, one below it and one above it: -1 becomes about 5.283 and 7
    // about 0.717.
    model.SetOrientation(CEulerAngles(0.5f, -1.0f, 7.0f));
    EXPECT_FLOAT_EQ(model.GetOrientation().pitch, 0.5f);
    EXPECT_FLOAT_EQ(model.GetOrientation().heading, kTwoPi - 1.0f);
    EXPECT_FLOAT_EQ(model.GetOrientation().bank, 7.0f - kTwoPi);
    // The edge of the range: -1e-9 plus two pi rounds in a float to two pi itself, so adding one
    // turn is not enough to stay below the limit. The stored angle must still be less than two pi.
    model.SetOrientation(CEulerAngles(-1e-9f, kTwoPi, 0.0f));
    EXPECT_LT(model.GetOrientation().pitch, kTwoPi);
    EXPECT_GE(model.GetOrientation().pitch, 0.0f);

    // Bound to the tweaks, the orientation follows them in degrees at every update.
    cUISpaceModel::sk_ModelOrientation_Yaw = -90.0f;
    model.SetLightingBoundToTweaks(true);
    // The tweak is read during Update, not when the binding is made. Its -90 degrees come out as
    // 270, which is 1.5 pi, so the range rule holds for tweaks too.
    model.Update(0.0f);
    EXPECT_NEAR(model.GetOrientation().heading, 1.5f * kPi, 1e-5f);
    cUISpaceModel::sk_ModelOrientation_Yaw = 0.0f;

    // The debug orientation turns by pi/8 a second.
    cUISpaceModel::s_debugOrientation = CEulerAngles(0, 0, 0);
    cUISpaceModel::sk_ModelLighting_Debug = true;
    // Two seconds at pi/8 a second make pi/4. The start was set to zero above because the debug
    // orientation is static and shared by all models.
    model.Update(2.0f);
    EXPECT_NEAR(cUISpaceModel::s_debugOrientation.heading, kPi / 4.0f, 1e-6f);
}

TEST_F(UISpaceModelTest, TheExtensionChoosesTheKindAndLoadsMayReadTheDisc)
{
    cModelScreenElement element(cElementID("model"), 0, 0);
    cUISpaceModel& model = element.GetModel();
    // Raised before the first load, so each load below has to read its file in spite of the flag
    // and leave it raised again.
    gShouldNotHitTheDisk = true;
    // The extension in the name picks the kind, in either case, but is not the one on the disc:
    // "WIDE.SMF" is found as models/wide.smb, and "hand.DFM" below as skeletal/hand.bfm.
    element.SetModel("WIDE.SMF");
    EXPECT_EQ(model.GetModelKind(), cUISpaceModel::sUIModelInstance::eKind_Static);
    EXPECT_TRUE(gShouldNotHitTheDisk) << "the flag is back after a load";
    EXPECT_EQ(model.GetBoundingBox3D().max.x, 4.0f);

    element.SetModel("hand.txt");
    EXPECT_EQ(model.GetModelKind(), cUISpaceModel::sUIModelInstance::eKind_Static) << "another extension keeps it";

    element.SetModel("hand.DFM");
    EXPECT_EQ(model.GetModelKind(), cUISpaceModel::sUIModelInstance::eKind_Skinned);
    EXPECT_TRUE(gShouldNotHitTheDisk);

    // The skinned model is still held at this point, so the failed load also shows that the old
    // model is let go before the new one is known to exist.
    element.SetModel("missing.smf");
    EXPECT_EQ(model.GetModelKind(), cUISpaceModel::sUIModelInstance::eKind_None) << "a failed load holds nothing";
    EXPECT_TRUE(gShouldNotHitTheDisk) << "the flag is back after a failed load too";

    // Loaded again so that the empty name has a model to release.
    element.SetModel("wide.smf");
    element.SetModel("");
    EXPECT_EQ(model.GetModelKind(), cUISpaceModel::sUIModelInstance::eKind_None);
    EXPECT_EQ(model.GetModel(), nullptr);
    // Without a model the box is all zeros and the part calls have no effect, so a caller need not
    // check for a model first.
    const CBoundingBox3D empty = model.GetBoundingBox3D();
    EXPECT_EQ(empty.min, CVector(0, 0, 0));
    EXPECT_EQ(empty.max, CVector(0, 0, 0));
    model.SetPartVisible("anything", false);
    EXPECT_FALSE(model.HasPartName("square"));
}

TEST_F(UISpaceModelTest, PartsOfStaticModelsAreForgivingAndOfSkinnedModelsNot)
{
    cUISpaceModel model;
    ASSERT_TRUE(model.SetStaticModel("wide"));
    // The model's part is asked for as "square" elsewhere, so finding "SQUARE" shows that part
    // names ignore case.
    EXPECT_TRUE(model.HasPartName("SQUARE"));
    // A static model takes an unknown part name in silence; reaching the next line is the whole
    // check.
    model.SetPartVisible("nothing", false);

    ASSERT_TRUE(model.SetDeformableModel("hand"));
    // The cast holds only while the model is of the skinned kind, which the assertion above has
    // just made sure of.
    const CDeformableModelInstance* const instance =
        static_cast<const cUISpaceModel::cUIDeformableModel*>(model.GetModel())->getInstance();
    model.SetPartVisible("HAND", false);
    EXPECT_FALSE(instance->getPartStatus(1));
    // The death runs in a child process, so the model here keeps its state and can be used for the
    // second case.
    EXPECT_DEATH(model.SetPartVisible("foot", true), "Can't find part foot in model hand");
    // A script may name a part of any length: the stop names it cut short.
    const std::string longName(1000, 'x');
    EXPECT_DEATH(model.SetPartVisible(longName.c_str(), true), "Can't find part xxxxxxxxxxxxxxxx");
}

TEST_F(UISpaceModelTest, AStaticModelFillsItsWindowAndNothingElse)
{
    // Bounds of 4, 2 and 2: the fit scale 1/4 brings the quad's width to the window's. (A window
    // wider than 4:3 keeps the vertical field of a 4:3 one, so the test's window is square.)
    CMini3D::setZoomValues(1.0f, 1.0f);
    cUISpaceModel model;
    ASSERT_TRUE(model.SetStaticModel("wide"));
    // Window lines are written for a screen of 480 and scaled to the buffer's PIXY lines; columns
    // are used as they are.
    const float toLines = static_cast<float>(PIXY) / 480.0f;
    // Left, top, width and height. The columns run from 200 to 399, as 400 is already outside.
    model.SetWindow(200, 100 * toLines, 200, 200 * toLines);
    model.Render();
    const sLitArea area = litArea();
    ASSERT_GE(area.left, 0) << "the model drew";
    EXPECT_NEAR(area.left, 200, 2);
    EXPECT_NEAR(area.right, 399, 2);
    // The quad is half as high as it is wide, so it does not reach the top and bottom of the
    // window; those two are only checked as limits.
    EXPECT_GE(area.top, static_cast<int>(100 * toLines) - 1);
    EXPECT_LE(area.bottom, static_cast<int>(300 * toLines) + 1);
    const int centreY = static_cast<int>(200 * toLines);
    EXPECT_GT(litPixels(300, centreY, 300, centreY), 0);

    // A box of zeros fits nothing: the quad of side 1 is drawn at scale 1, half the window's width.
    sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
    ASSERT_TRUE(model.SetStaticModel("flat"));
    model.Render();
    const sLitArea flat = litArea();
    ASSERT_GE(flat.left, 0);
    // At scale 1/4 the width of 8 became 2 units across 200 columns, so one unit is 100 columns,
    // and this quad of side 1 covers 100.
    EXPECT_NEAR(flat.right - flat.left + 1, 100, 3);
}

// A model half a foot wide is fitted to its window at a scale of 4, and drawn there at any scale of the
// element. Placed at the square of its scale times its distance, this one would stand 16 times deeper
// than the middle of the depth range, beyond its far end, and draw nothing.
TEST_F(UISpaceModelTest, ASmallModelIsFittedToItsWindowAtAnyScale)
{
    CMini3D::setZoomValues(1.0f, 1.0f);
    cUISpaceModel model;
    ASSERT_TRUE(model.SetStaticModel("small"));
    const float toLines = static_cast<float>(PIXY) / 480.0f;
    model.SetWindow(200, 100 * toLines, 200, 200 * toLines);
    // The element's scale multiplies the fit scale. The quad is 0.5 wide and fitted at 4, so it
    // spans 2 units or 200 columns at scale 1, then 100 and 50.
    for (const float scale : {1.0f, 0.5f, 0.25f}) {
        SCOPED_TRACE(scale);
        sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
        model.SetScale(scale);
        model.Render();
        const sLitArea area = litArea();
        ASSERT_GE(area.left, 0) << "the model drew";
        // Its width fills the window at scale 1, and scales about the window's middle.
        EXPECT_NEAR(area.right - area.left + 1, 200.0f * scale, 3.0f);
        // The window runs from 200 to 400, so its middle is column 300 whatever the scale.
        EXPECT_NEAR(0.5f * static_cast<float>(area.left + area.right), 300.0f, 2.0f);
    }
}

TEST_F(UISpaceModelTest, WindowsWhollyOffTheScreenDrawNothing)
{
    cUISpaceModel model;
    ASSERT_TRUE(model.SetStaticModel("wide"));
    // With a width and height of 200, x -300 ends at -100 and is wholly outside, while x -100 ends
    // at 100 and still shows. The last two start one past the right and bottom edges.
    const struct {
        float x;
        float y;
        bool draws;
    } cases[] = {
        {-300, 100, false},  // right edge below 0
        {-100, 100, true},   // over the left edge
        {100, -300, false},
        {static_cast<float>(PIXX) + 1.0f, 100, false},
        {100, static_cast<float>(PIXY) + 1.0f, false},
    };
    for (const auto& c : cases) {
        sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
        // Read before each drawing, since every window that draws lowers the shared depth and the
        // next case starts from there.
        const float z2d = CMini3D::z2d;
        model.SetWindow(c.x, c.y, 200, 200);
        model.Render();
        EXPECT_EQ(litArea().left >= 0, c.draws) << c.x << ", " << c.y;
        EXPECT_EQ(CMini3D::z2d < z2d, c.draws) << "only a drawing takes a 2D depth";
    }
}

TEST_F(UISpaceModelTest, DrawingPutsEveryRendererStateBack)
{
    // The values are unlike each other and mostly unlike common defaults, so a state that is reset
    // rather than restored, or swapped with another, shows up below.
    CMini3D::setWindow(10, 20, 630, 470);
    CMini3D::setScissor(5, 6, 600, 400);
    CMini3D::setProjectionMode(0);
    CMini3D::setZoomValues(1.5f, 2.0f);
    CMini3D::setViewPosition(CVector(1, 2, 3));
    CMini3D::setViewOrientation(CEulerAngles(0.1f, 0.2f, 0.3f));
    CMini3D::setOrigin(CVector(1, 1, 1));
    CMini3D::setOpacity(0.5f);
    CMini3D::fogFlag = 1;
    CMini3D::blendFlag = 1;
    CMini3D::setARGB(0x80102030u);
    CMini3D::polyFlag = 0x12;
    CMini3D::setLightEnable(0);
    // Copied after all the setters, so it holds the camera set above. The comparison after each
    // drawing is byte by byte over the whole frame.
    const SViewFrame frame = *CMini3D::vptr;

    cUISpaceModel model;
    // Gives the model a scissor of its own, unlike the renderer's, so that drawing has a scissor
    // to put back.
    model.SetScissorWindow(0, 0, 50, 50);
    // The first round draws the static model. The empty name in the second releases it, and the
    // skinned model is loaded in its place, so both drawing paths are held to the same list of
    // states.
    for (const char* name : {"wide", ""}) {
        model.SetStaticModel(name);
        if (name[0] == '\0') {
            ASSERT_TRUE(model.SetDeformableModel("hand"));
        }
        model.SetWindow(100, 100, 200, 200);
        model.Render();
        float x1, y1, x2, y2;
        CMini3D::getWindow(&x1, &y1, &x2, &y2);
        EXPECT_EQ(x1, 10);
        EXPECT_EQ(y2, 470);
        CMini3D::getScissor(&x1, &y1, &x2, &y2);
        EXPECT_EQ(x2, 600);
        EXPECT_EQ(CMini3D::projectionMode, 0);
        EXPECT_EQ(CMini3D::zoomX, 1.5f);
        EXPECT_EQ(CMini3D::zoomY, 2.0f);
        EXPECT_EQ(CMini3D::getViewPosition(), CVector(1, 2, 3));
        EXPECT_EQ(CMini3D::getOrigin(), CVector(1, 1, 1));
        EXPECT_EQ(memcmp(&frame, CMini3D::vptr, sizeof frame), 0) << "view frame and instance depth";
        EXPECT_EQ(CMini3D::constantColorARGB, 0x80102030u);
        EXPECT_EQ(CMini3D::fogFlag, 1);
        EXPECT_EQ(CMini3D::blendFlag, 1);
        EXPECT_EQ(CMini3D::polyFlag, 0x12);
        EXPECT_EQ(CMini3D::useLighting, 0);
    }
}

TEST_F(UISpaceModelTest, ASkinnedModelDrawsInItsWindow)
{
    cUISpaceModel model;
    ASSERT_TRUE(model.SetDeformableModel("hand.dfm"));
    model.SetWindow(300, 100, 200, 200);
    model.SetScale(0.2f);
    model.Update(0.1f);
    model.Render();
    const sLitArea area = litArea();
    ASSERT_GE(area.left, 0);
    // The window covers columns 300 to 500. The model need not fill it, so only staying inside is
    // checked.
    EXPECT_GE(area.left, 300);
    EXPECT_LE(area.right, 500);
}

TEST_F(UISpaceModelTest, TheModelElementDrawsItsWindowAtItsPosition)
{
    cModelScreenElement element(cElementID("model"), 0, 0);
    element.SetModel("wide.smf");
    element.vSetPosition(300, 200);
    // Position and size together make the window: 300 plus 100 puts the last column at 399, and
    // 200 plus 100 the bottom at 300.
    element.SetWindowSize(100, 100);
    element.vRenderElement();
    const sLitArea area = litArea();
    ASSERT_GE(area.left, 0);
    EXPECT_NEAR(area.left, 300, 2);
    EXPECT_NEAR(area.right, 399, 2);
    float left, right, top, bottom;
    // GetWindow gives edges in the order left, right, top, bottom, unlike SetWindow, which takes a
    // corner and a size.
    element.GetModel().GetWindow(left, right, top, bottom);
    EXPECT_EQ(top, 200);
    EXPECT_EQ(bottom, 300);
}

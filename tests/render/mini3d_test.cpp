// The immediate-mode interface over the GX back end: the accelerator table's guards, window, camera and
// view frames, primitives, render states, fog and lights.
#include "foundation/math/xform.h"
#include "foundation/memory/platform_heap.h"
#include "kits/alloc/mspace.h"
#include "render/gx/wiirend_geometry.h"
#include "render/gx/wiirend_states.h"
#include "render/vertex_desc.h"
#include "sdk/vi/vi.h"
#include "tests/render/render_fixture.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace {

// What the recording table entries saw.
struct SRecorded {
    // Goes up with each call that reaches the table entry, so a test can tell a skipped call from
    // one that was made. recordTransform, recordClear and recordLightColour count and then
    // forward, while the clipping and fill mode entries stop at the count.
    int transforms = 0;
    int clips = 0;
    // Starts with every bit set. If no clip call came, a check that some bits are clear would fail
    // instead of passing by accident.
    s32 clipFlags = -1;
    int clears = 0;
    int fillModes = 0;
    int lightColours = 0;
    // Holds copies of the vertices, because the array handed to the entry belongs to the caller
    // and may be reused once the call returns.
    std::vector<SD3DTLVertex> screenVertices;
};

// The table holds plain function pointers with no context argument, so the entries share this one
// global. SetUp replaces it with a fresh value before each Mini3DTest.
SRecorded gRecorded;

// Forwards to the real back end after counting, so triangles drawn in these tests still land where
// the current frame puts them.
void recordTransform(const float* objectToView)
{
    ++gRecorded.transforms;
    APIDLLsetTransform(objectToView);
}

// Answers 1 without calling the back end. Tests see which flags would have been sent, but the back
// end's own clipping state doesn't change.
s32 recordClipping(s32 flags)
{
    ++gRecorded.clips;
    gRecorded.clipFlags = flags;
    return 1;
}

s32 recordClear(s32 flags, u32 argb)
{
    ++gRecorded.clears;
    return APIDLLclear(flags, argb);
}

s32 recordFillMode(s32 /*mode*/)
{
    ++gRecorded.fillModes;
    return 0;
}

s32 recordLightColour(s32 index, float red, float green, float blue)
{
    ++gRecorded.lightColours;
    return APIDLLsetLightColor(index, red, green, blue);
}

// Draws nothing and reports success. Only the vertices are kept; the count must be the number of
// vertices, not of indices, since it bounds the copy.
s32 recordScreenList(const SD3DTLVertex* v, s32 count, const u16* /*indices*/, s32 /*triangles*/, s32 /*flags*/)
{
    gRecorded.screenVertices.assign(v, v + count);
    return 1;
}

// Leaves MEM1 with less than the scratch buffer needs, then starts the interface again.
void exhaustMem1ThenInit()
{
    // Shuts the interface down first, so that the init at the end has to ask for its memory again.
    CMini3D::kill();
    const size_t pieces[] = {1u << 20, 1u << 16, 1u << 12};
    // Goes from 1 MiB through 64 KiB to 4 KiB pieces: the large ones use up the heap quickly and
    // the small ones fill the gaps left over. The blocks are not freed, so this must run where the
    // process ends afterwards, as it does inside EXPECT_EXIT.
    for (size_t piece : pieces) {
        while (mspace_malloc(gDLMem1Base, piece) != nullptr) {
        }
    }
    CMini3D::init();
}

class Mini3DTest : public RenderTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first. Calls it makes are then wiped from the record, and table
        // entries it may write can't replace the recorders installed below.
        RenderTest::SetUp();
        gRecorded = SRecorded();
        pAPIDLLsetTransform = recordTransform;
        pAPIDLLenableClipping = recordClipping;
        pAPIDLLclear = recordClear;
        pAPIDLLsetFillMode = recordFillMode;
        pAPIDLLsetLightColor = recordLightColour;
    }

    // A camera at the world origin looking along +z, drawing in world coordinates.
    static void lookAlongZ()
    {
        // The origin is set after the states, so the object frame is built from the camera those
        // states leave. Tests that move the view keep the same order: view first, then setOrigin.
        CMini3D::setValidStates();
        CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    }

    // A small white triangle around a world point.
    static void drawTriangleAround(const CVector& p)
    {
        // Two units wide and two high, flat in z, with the point itself inside. The pixel where
        // the point projects is therefore covered, which is what the projection test samples.
        const SD3DLVertex v[3] = {{p.x - 1, p.y - 1, p.z, 0, 0xFFFFFFFFu, 0, 0.5f, 0.5f},
                                  {p.x, p.y + 1, p.z, 0, 0xFFFFFFFFu, 0, 0.5f, 0.5f},
                                  {p.x + 1, p.y - 1, p.z, 0, 0xFFFFFFFFu, 0, 0.5f, 0.5f}};
        const u16 indices[3] = {0, 1, 2};
        CMini3D::selectWhiteTexture(0);
        // The flag is static and outlives the draw, so it is put back to 0xC0 below; otherwise
        // later draws would go on with 0.
        CMini3D::polyFlag = 0;
        CMini3D::polyList(v, 3, indices, 1);
        CMini3D::polyFlag = 0xC0;
    }
};

TEST_F(Mini3DTest, WithoutTheAcceleratorSettersRecordAndNothingReachesTheScreen)
{
    // The second call finds the accelerator already off and must leave the same state behind: no
    // table entries and a single display buffer.
    CMini3D::restoreVideoMode();
    CMini3D::restoreVideoMode();
    EXPECT_EQ(isDLLLoaded, 0);
    EXPECT_EQ(APImode, 0);
    EXPECT_EQ(pAPIDLLtoggle, nullptr);
    EXPECT_EQ(CMini3D::getDisplayBufferCount(), 1);
    EXPECT_EQ(CMini3D::getCurrentDisplayBufferIndex(), 0);

    // Paints a known red straight into the frame buffer. 200 is 0xC8, so finding 0xC80000 further
    // down shows that neither the clear nor the box touched the pixel.
    sdk::gx::fillEfb({200, 0, 0, 255}, 0xFFFFFF);
    CMini3D::setARGB(0x80102030u);
    CMini3D::setFog(1, 2, 3, 5.0f, 50.0f, 0.5f);
    CMini3D::clear(3);
    CMini3D::boxFill(0, 0, 100, 100);
    CMini3D::setOpacity(0.5f);
    // Half of 255 is 127.5, cut down to 0x7F. Only the alpha byte changes, and 102030 stays from
    // setARGB, so the setters keep working on the stored values with no back end behind them.
    EXPECT_EQ(CMini3D::constantColorARGB, 0x7F102030u);
    EXPECT_EQ(CMini3D::theFogColor32, 0x010203u);
    EXPECT_TRUE(colourAt(10, 10, 0xC80000));

    String error;
    ASSERT_TRUE(CMini3D::setAcceleration(error));
    EXPECT_EQ(CMini3D::getDisplayBufferCount(), 2);
    EXPECT_EQ(CMini3D::getCurrentDisplayBufferIndex(), APIDLLgetCurrentDisplayBufferIndex());
    // Starting the accelerator brings both sides to the start values.
    EXPECT_EQ(CMini3D::constantColorARGB, 0xFFFFFFFFu);
    EXPECT_EQ(CMini3D::theFogColor32, 0u);
}

TEST_F(Mini3DTest, EveryPresentAdvancesTheCountersAndResetsTheFrameState)
{
    const u32 frame = gFrameNumber;
    const u32 textureFrame = gTextureFrame;
    // Takes a 2D depth and, on the next line, dirties the statistics, so the checks at the end
    // have something to see reset.
    CMini3D::getNext2DZ();
    CMini3D::stats.polygons = 5;
    CMini3D::toggle();
    CMini3D::restoreVideoMode();
    // Without the accelerator nothing reaches the screen: no retrace is waited for.
    const u32 retraces = VIGetRetraceCount();
    CMini3D::toggle();
    EXPECT_EQ(VIGetRetraceCount(), retraces);
    // One present was made with the accelerator and one without, and both count: the frame numbers
    // move by two in total.
    EXPECT_EQ(gFrameNumber, frame + 2);
    EXPECT_EQ(gTextureFrame, textureFrame + 2);
    EXPECT_EQ(CMini3D::z2d, 3.0f);
    EXPECT_EQ(CMini3D::stats.polygons, 0u);
}

TEST_F(Mini3DTest, BoxesAreInclusiveAndOutlinesTwoPixelsWide)
{
    CMini3D::setARGB(0xFFFFFFFFu);
    // Both corners name the same pixel. With inclusive corners that is a box of one pixel; with an
    // exclusive far corner it would be empty.
    CMini3D::boxFill(10, 10, 10, 10);
    EXPECT_EQ(litPixels(0, 0, 30, 30), 1);
    EXPECT_TRUE(colourAt(10, 10, 0xFFFFFF));

    CMini3D::setARGB(0xFF00FF00u);
    // From 100 to 103 is four pixels a side, so two-pixel edges meet in the middle and leave no
    // hole. The outline must then light as many pixels as the filled box of the same size beside
    // it. Pixel (101, 101) belongs to the inner ring and would stay dark under a one-pixel edge.
    CMini3D::boxOutline(100, 100, 103, 103);
    CMini3D::boxFill(200, 100, 203, 103);
    const int outline = litPixels(95, 90, 110, 110);
    EXPECT_GT(outline, 0);
    EXPECT_EQ(outline, litPixels(195, 90, 210, 110));
    EXPECT_TRUE(colourAt(101, 101, 0x00FF00));
    EXPECT_EQ(CMini3D::constantColorARGB, 0xFF00FF00u) << "the box restores the colour it drew with";
}

TEST_F(Mini3DTest, ADotIsOnePixelAtItsPointAndTakesNoTwoDimensionalDepth)
{
    lookAlongZ();
    STVertex point;
    // Projects the point in software to get the screen position and depth that zdot takes, so the
    // dot should appear where the point would.
    CMini3D::rotatePoint(CVector(0.05f, 0.1f, 5.0f), &point);
    const float z2d = CMini3D::z2d;
    CMini3D::setARGB(0xFFFF0000u);
    CMini3D::zdot(point.sx, point.sy, point.z, point.invZ);
    int red = 0;
    // Searches five by five pixels around the point, since rounding may move the dot by one. Rows
    // go through efbY because screen y runs over 480 units while the frame buffer rows counted
    // here end at 455.
    for (int y = efbY(point.sy) - 2; y <= efbY(point.sy) + 2; ++y) {
        for (int x = static_cast<int>(point.sx) - 2; x <= static_cast<int>(point.sx) + 2; ++x) {
            red += sdk::gx::efbColor(x, y).r > 200 ? 1 : 0;
        }
    }
    EXPECT_EQ(red, 1);
    // Counts over the whole frame buffer as well: together with the check above, this shows that
    // the one lit pixel is the red one near the point.
    EXPECT_EQ(litPixels(0, 0, 639, 455), 1);
    EXPECT_EQ(CMini3D::z2d, z2d) << "the dot lies at the point's depth, not the next 2D one";
}

TEST_F(Mini3DTest, ScreenSpaceListsAreScaledInACopy)
{
    // Installed in this test and not in SetUp, because the recorder swallows the list and nothing
    // would be drawn.
    pAPIDLLpolyListD3DTL = recordScreenList;
    CMini3D::scale2D = 2.0f;
    const SD3DTLVertex v[3] = {{10, 10, 2, 0.5f, 0xFFFFFFFFu, 0, 0, 0},
                               {30, 10, 2, 0.5f, 0xFFFFFFFFu, 0, 0, 0},
                               {10, 30, 2, 0.5f, 0xFFFFFFFFu, 0, 0, 0}};
    const u16 indices[3] = {0, 1, 2};
    CMini3D::polyList(v, 3, indices, 1);
    ASSERT_EQ(gRecorded.screenVertices.size(), 3u);
    // With a scale of 2, x = 10 becomes 20 and y = 30 becomes 60. The caller's array must still
    // read 10 afterwards, since a list drawn twice from the same array would otherwise be scaled
    // twice.
    EXPECT_EQ(gRecorded.screenVertices[0].x, 20.0f);
    EXPECT_EQ(gRecorded.screenVertices[0].y, 20.0f);
    EXPECT_EQ(gRecorded.screenVertices[2].y, 60.0f);
    EXPECT_EQ(v[0].x, 10.0f);
    EXPECT_EQ(v[0].y, 10.0f);
}

TEST_F(Mini3DTest, ClearsTakeTheFogColourAndNeedATargetBit)
{
    CMini3D::setFog(0x40, 0x80, 0xC0, 100.0f, 1000.0f, 1.0f);
    // 0x10 carries no target bit, so the call ends before the table entry. 0x21 carries one in its
    // lowest bit and goes through; recordClear forwards it, which is why the pixel can be checked
    // too.
    CMini3D::clear(0x10);
    EXPECT_EQ(gRecorded.clears, 0);
    CMini3D::clear(0x21);
    EXPECT_EQ(gRecorded.clears, 1);
    EXPECT_TRUE(colourAt(320, 240, 0x4080C0, 2));
}

TEST_F(Mini3DTest, AWorldTriangleLandsWhereTheSoftwareProjectionSaysAndUpIsUp)
{
    CMini3D::setValidStates();
    // Moves the eye on all three axes and turns it by three different angles, so a swapped axis or
    // a wrong sign in either projection shows as a mismatch.
    CMini3D::setViewPosition(CVector(1.0f, 2.0f, -20.0f));
    CMini3D::setViewOrientation(CEulerAngles(0.1f, 0.2f, 0.05f));
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    const CVector point(3.0f, 2.0f, 10.0f);
    STVertex projected;
    CMini3D::rotatePoint(point, &projected);
    // An outcode of zero means that the point is inside the view; otherwise the pixel test below
    // would have nothing to find.
    ASSERT_EQ(projected.outcode, 0u);
    drawTriangleAround(point);
    EXPECT_TRUE(colourAt(projected.sx, projected.sy, 0xFFFFFF)) << projected.sx << ", " << projected.sy;
    // The lit pixels of the whole buffer must equal those within 60 of the point, so no part of
    // the triangle landed elsewhere.
    EXPECT_EQ(litPixels(0, 0, 639, 455), litPixels(static_cast<int>(projected.sx) - 60, efbY(projected.sy) - 60,
                                                    static_cast<int>(projected.sx) + 60, efbY(projected.sy) + 60));

    lookAlongZ();
    // Screen y grows downwards, so a point above the eye must come out below 240 in value. With x
    // = 0 it falls exactly on the centre column, 320.
    CMini3D::rotatePoint(CVector(0.0f, 5.0f, 30.0f), &projected);
    EXPECT_LT(projected.sy, 240.0f);
    EXPECT_EQ(projected.sx, 320.0f);
}

TEST_F(Mini3DTest, ZoomKeepsTheVerticalFieldOfAFourByThreeWindow)
{
    struct Case {
        s32 wide;
        s32 renderTarget;
        float window[4];
        float zoomX;
        float zoomY;
    };
    // In the first row zoomY is 640 / 480 = 4/3. The wide screen row keeps that and narrows zoomX
    // to (4/3) / (16/9) = 0.75. The third has both flags set and still gets 1, so the wide flag
    // doesn't apply to a render target. In the last, 256 / 128 = 2 would exceed 4/3, so zoomY
    // stays at 4/3 and zoomX becomes 4/3 x 128 / 256 = 2/3.
    const Case cases[] = {
        {0, 0, {0, 0, 640, 480}, 1.0f, 4.0f / 3.0f},
        {1, 0, {0, 0, 640, 480}, 0.75f, 4.0f / 3.0f},
        {1, 1, {0, 0, 256, 256}, 1.0f, 1.0f},
        {0, 1, {0, 0, 256, 128}, 2.0f / 3.0f, 4.0f / 3.0f},
    };
    for (const Case& c : cases) {
        CMini3D::wideScreenFlag = c.wide;
        CMini3D::renderToTextureFlag = c.renderTarget;
        // The flags and the window go in before the zoom, because setZoom works out both axes from
        // them.
        CMini3D::setWindow(c.window[0], c.window[1], c.window[2], c.window[3]);
        CMini3D::setZoom(1.0f, eZoomFit);
        EXPECT_NEAR(CMini3D::zoomX, c.zoomX, 1e-5f) << c.wide << c.renderTarget;
        EXPECT_NEAR(CMini3D::zoomY, c.zoomY, 1e-5f) << c.wide << c.renderTarget;
        // invAspect1 must follow zoomX as its reciprocal, whichever case was taken.
        EXPECT_NEAR(CMini3D::invAspect1 * CMini3D::zoomX, 1.0f, 1e-6f);
    }
    // The loop leaves a 256 by 128 render target behind. These are statics, so the normal window
    // is put back before the next zooms are measured.
    CMini3D::renderToTextureFlag = 0;
    CMini3D::wideScreenFlag = 0;
    CMini3D::setWindow(0, 0, 640, 480);
    // The given value now applies to the vertical axis, and the horizontal one follows the window:
    // 2 x 480 / 640 = 1.5.
    CMini3D::setZoom(2.0f, eZoomVertical);
    EXPECT_NEAR(CMini3D::zoomX, 1.5f, 1e-5f);
    // A focal length of 36 comes out as a zoom of 2, a ratio of 18 to 1, applied to the horizontal
    // axis this time.
    CMini3D::setFocalLength(36.0f, eZoomHorizontal);
    EXPECT_NEAR(CMini3D::zoomX, 2.0f, 1e-4f);
}

TEST_F(Mini3DTest, InstanceFramesMatchTheObjectTransform)
{
    lookAlongZ();
    const CVector position(4.0f, -2.0f, 30.0f);
    const CEulerAngles angles(0.3f, -0.7f, 0.2f);
    CXForm transform;
    transform.setupLocalToParent(position, angles);
    const CVector local(1.0f, 2.0f, 3.0f);
    const CVector world = local * transform;

    STVertex expected;
    // The reference is projected from world space before an instance is pushed. Each form below
    // must bring the local point to the same place on the screen.
    CMini3D::rotatePoint(world, &expected);
    // The three forms hand over the same placement as a transform, as angles with a position, and
    // as a matrix with a position.
    for (int form = 0; form < 3; ++form) {
        if (form == 0) {
            CMini3D::instance(transform);
        } else if (form == 1) {
            CMini3D::instance(angles, position);
        } else {
            CMatrix m;
            m.genMatrix(angles);
            CMini3D::setOriginAndInstance(position, m);
        }
        STVertex got;
        CMini3D::rotatePoint(local, &got);
        EXPECT_NEAR(got.sx, expected.sx, 1e-3f) << form;
        EXPECT_NEAR(got.sy, expected.sy, 1e-3f) << form;
        const float* objectToWorld = CMini3D::getObjectToWorldMatrix();
        const float* worldToObject = CMini3D::getWorldToObjectMatrix();
        // The sixteen floats are laid out for row vectors, so the translation sits in elements 12
        // to 14.
        EXPECT_NEAR(objectToWorld[12], position.x, 1e-4f) << form;
        // Takes the world point back by hand: each result sums x, y and z times one column of the
        // matrix, plus the translation. Getting the local point again shows that the two matrices
        // are inverses of each other.
        const CVector back(world.x * worldToObject[0] + world.y * worldToObject[4] + world.z * worldToObject[8] +
                               worldToObject[12],
                           world.x * worldToObject[1] + world.y * worldToObject[5] + world.z * worldToObject[9] +
                               worldToObject[13],
                           world.x * worldToObject[2] + world.y * worldToObject[6] + world.z * worldToObject[10] +
                               worldToObject[14]);
        EXPECT_NEAR(back.x, local.x, 1e-4f) << form;
        EXPECT_NEAR(back.z, local.z, 1e-4f) << form;
        CMini3D::instanceRestore();
        // setOriginAndInstance also moves the origin, so the world frame is set up again after the
        // pop before the next form runs.
        CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    }
    EXPECT_EQ(CMini3D::iptr, 0);
}

// An object drawn at a scale (a menu's model fitted to its window) stands where its transform puts it,
// seen from an eye away from the origin too: a point p of it is at s x p turned, plus the position. An
// eye taken into the object's space by the scaled axes as if they were unit ones would put the object at
// s^2 times its distance from the eye: at scale 4 a square 20 ft ahead would be drawn 320 ft away.
TEST_F(Mini3DTest, AScaledInstanceStandsAtItsPositionAtItsScale)
{
    const CVector position(4.0f, -2.0f, 20.0f);
    const CEulerAngles angles(0.3f, -0.7f, 0.2f);
    const CVector local(1.0f, 2.0f, -0.5f);
    // With the eye at the origin a wrongly scaled eye would go unnoticed, since zero times any
    // scale is zero. The second eye exposes it.
    for (const CVector& eye : {CVector(0.0f, 0.0f, 0.0f), CVector(3.0f, 1.0f, -6.0f)}) {
        for (const float scale : {0.25f, 1.0f, 4.0f}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", eye " << eye.x << ", " << eye.z);
            CMini3D::setValidStates();
            CMini3D::setViewPosition(eye);
            CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
            CXForm scaling;
            scaling.setupScale(scale);
            CXForm placing;
            placing.setupLocalToParent(position, angles);
            // Scale first, then turn and place. The position is added after the scaling and so is
            // not scaled itself.
            const CXForm transform = scaling * placing;
            const CVector world = local * transform;
            STVertex expected;
            CMini3D::rotatePoint(world, &expected);
            CMatrix turned;
            turned.genMatrix(angles);
            CMatrix scaled;
            for (int c = 0; c < 3; ++c) {
                // One factor on all three columns scales the whole matrix, giving the same axes as
                // the combined transform used by the first form.
                scaled.setColumn(c, turned.getColumn(c) * scale);
            }
            for (int form = 0; form < 3; ++form) {
                if (form == 0) {
                    CMini3D::instance(transform);
                } else if (form == 1) {
                    CMini3D::instance(scaled, position);
                } else {
                    CMini3D::setOriginAndInstance(position, scaled);
                }
                STVertex got;
                CMini3D::rotatePoint(local, &got);
                // Camera space, then the screen.
                EXPECT_NEAR(got.x, expected.x, 1e-3f) << form;
                EXPECT_NEAR(got.y, expected.y, 1e-3f) << form;
                EXPECT_NEAR(got.z, expected.z, 1e-3f) << form;
                // The screen tolerance is wider than the camera one, because dividing by depth and
                // multiplying by the window size enlarges small rounding differences.
                EXPECT_NEAR(got.sx, expected.sx, 0.05f) << form;
                EXPECT_NEAR(got.sy, expected.sy, 0.05f) << form;
                CMini3D::instanceRestore();
                CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
            }
        }
    }
    // Axes of no volume draw nothing, and leave no infinity or NaN in the frame.
    CXForm flat;
    // A scale of zero has no inverse, so a plain division by the squared length of the axes would
    // yield infinity or NaN here.
    flat.setupScale(0.0f);
    CMini3D::instance(flat);
    STVertex got;
    CMini3D::rotatePoint(local, &got);
    EXPECT_TRUE(std::isfinite(got.x) && std::isfinite(got.y) && std::isfinite(got.z));
    CMini3D::instanceRestore();
}

TEST_F(Mini3DTest, TheStackHoldsFourInstancesAndNeverPopsBelowTheBase)
{
    // Fills the stack to its limit. EXPECT_EXIT runs the fifth push in a child process, so this
    // process still holds four instances and the four pops below bring it exactly to the base.
    for (int i = 0; i < 4; ++i) {
        CMini3D::instance(xformIdentity);
    }
    EXPECT_EXIT(CMini3D::instance(xformIdentity), testing::ExitedWithCode(sdk::os::kFatalExitCode), "Matrix overflow");
    for (int i = 0; i < 4; ++i) {
        CMini3D::instanceRestore();
    }
    EXPECT_EXIT(CMini3D::instanceRestore(), testing::ExitedWithCode(sdk::os::kFatalExitCode), "Matrix underflow");
}

TEST_F(Mini3DTest, BoxClippingRejectsWhatLiesOutsideOnePlane)
{
    lookAlongZ();
    // The box ends at z = 0.5, in front of the near plane at 1, so it is wholly outside. The call
    // answers false and sends no flags to the back end.
    EXPECT_FALSE(CMini3D::setClipping(CVector(-1, -1, -10), CVector(1, 1, 0.5f)));
    EXPECT_EQ(gRecorded.clips, 0);
    // With a horizontal zoom of 1 the view reaches 10 units to each side at z = 10. The box runs
    // from x = -30 to 0, so it crosses one side plane and stays within the rest: bit 0x2 is set,
    // and the bits in 0x1D are clear.
    EXPECT_TRUE(CMini3D::setClipping(CVector(-30, -1, 10), CVector(0, 1, 12)));
    EXPECT_EQ(gRecorded.clips, 1);
    EXPECT_EQ(gRecorded.clipFlags & 0x2, 0x2);
    EXPECT_EQ(gRecorded.clipFlags & 0x1D, 0);
    // This box stays near the axis but runs out to z = 5000, so 0x20 is the one flag left set.
    EXPECT_TRUE(CMini3D::setClippingWithFog(CVector(-1, -1, 10), CVector(1, 1, 5000)));
    EXPECT_EQ(CMini3D::clipFlag, 0x20);
}

TEST_F(Mini3DTest, TheViewFrameIsSentOnceUntilItChanges)
{
    lookAlongZ();
    const SD3DTLVertex quad[4] = {};
    // The first list sends the view frame, and the second finds it unchanged and doesn't. The push
    // sends it again for the third list. The pop and the new fog then both come before the fourth
    // list and cost one transform between them, which makes three.
    CMini3D::quadList(kSD3DTLVertexDesc, quad, 4);
    CMini3D::quadList(kSD3DTLVertexDesc, quad, 4);
    EXPECT_EQ(gRecorded.transforms, 1);
    CMini3D::instance(xformIdentity);
    CMini3D::quadList(kSD3DTLVertexDesc, quad, 4);
    CMini3D::instanceRestore();
    CMini3D::setFog(0, 0, 0, 1.0f, 2.0f, 1.0f);
    CMini3D::quadList(kSD3DTLVertexDesc, quad, 4);
    EXPECT_EQ(gRecorded.transforms, 3);
    EXPECT_EQ(CMini3D::stats.drawCalls >= 4u, true);
}

TEST_F(Mini3DTest, TheCameraSaverPutsEverythingBack)
{
    CMini3D::setValidStates();
    CMini3D::setViewPosition(CVector(1, 2, 3));
    CMini3D::setViewOrientation(CEulerAngles(0.2f, 0.4f, 0.0f));
    CMini3D::setOrigin(CVector(0, 0, 0));
    // A copy by value, since the stack entry itself is overwritten inside the block.
    const SViewFrame before = CMini3D::viewStack[0];
    const float zoomY = CMini3D::zoomY;
    {
        // Saves the camera here and restores it in its destructor, so the inner block must close
        // before the checks.
        CSaveMini3DCamera saver;
        CMini3D::setProjectionMode(1);
        CMini3D::setZoomValues(3.0f, 4.0f);
        CMini3D::setNearFarClippingPlane(5.0f, 6.0f);
        CMini3D::setViewOrientation(CEulerAngles(1.0f, 0.0f, 0.0f));
    }
    EXPECT_EQ(CMini3D::projectionMode, 0);
    EXPECT_EQ(CMini3D::zoomY, zoomY);
    EXPECT_EQ(CMini3D::nearClip, 1.0f);
    // Compares bytes, so the frame must come back exactly; one rebuilt from the angles could
    // differ in its last bits.
    EXPECT_EQ(memcmp(&before, &CMini3D::viewStack[0], sizeof before), 0);
    CMatrix face;
    CMini3D::getOrientationForCubeMapFace(2, face);
    EXPECT_EQ(face.getColumn(1).z, -1.0f);
}

TEST_F(Mini3DTest, OpacityIsClampedAndNanIsZero)
{
    struct Case {
        float in;
        float stored;
        u32 alpha;
    };
    // NaN fails every ordered comparison, so a clamp made of plain comparisons could let it
    // through; it must come out as 0. For 0.5 the alpha is 127.5 cut to 0x7F, while the stored
    // float keeps the exact half.
    const Case cases[] = {{1.5f, 1.0f, 0xFF}, {-0.2f, 0.0f, 0x00}, {std::nanf(""), 0.0f, 0x00}, {0.5f, 0.5f, 0x7F}};
    for (const Case& c : cases) {
        CMini3D::setOpacity(c.in);
        EXPECT_EQ(CMini3D::constantColorA, c.stored);
        EXPECT_EQ(CMini3D::constantColorARGB >> 24, c.alpha);
        EXPECT_EQ(gOpacity, static_cast<s32>(c.alpha));
    }
    CMini3D::setARGB(0x80112233u);
    // The top byte given to setRGB is ignored, so the alpha of 0x80 from the line above survives.
    // scolor receives the colour without alpha.
    CMini3D::setRGB(0x00445566u);
    EXPECT_EQ(CMini3D::constantColorARGB, 0x80445566u);
    EXPECT_EQ(scolor, 0x445566u);
}

TEST_F(Mini3DTest, FogRisesBetweenItsDistances)
{
    CMini3D::setFog(0, 0, 0, 100.0f, 1000.0f, 1.0f);
    EXPECT_EQ(CMini3D::getFogValue(50.0f), 0.0f);
    // Linear between the two distances: (550 - 100) / (1000 - 100) = 0.5. Nearer than the start
    // gives 0, and beyond the end the value stays at 1.
    EXPECT_NEAR(CMini3D::getFogValue(550.0f), 0.5f, 1e-6f);
    EXPECT_EQ(CMini3D::getFogValue(2000.0f), 1.0f);
}

TEST_F(Mini3DTest, TheFlagWordFollowsTheRenderStates)
{
    struct Case {
        s32 poly;
        s32 base;
        s32 fog;
        s32 blend;
        s32 colourWrite;
        s32 word;
    };
    // The word is the two flag values combined, plus bits for the states. 0xC0 with 0x205 gives
    // 0x2C5, fog adds 0x8, blending adds 0x122, and disabled colour writes add 0x2000. The last
    // row has them all: 0x2C5 + 0x8 + 0x122 + 0x2000 = 0x23EF.
    const Case cases[] = {
        {0xC0, 0x205, 0, 0, 1, 0x2C5},
        {0xC0, 0x205, 1, 0, 1, 0x2CD},
        {0x40, 0x205, 0, 1, 1, 0x367},
        {0x00, 0x204, 0, 0, 0, 0x2204},
        {0xC0, 0x205, 1, 1, 0, 0x23EF},
    };
    for (const Case& c : cases) {
        CMini3D::polyFlag = c.poly;
        CMini3D::basePolyFlag = c.base;
        CMini3D::fogFlag = c.fog;
        CMini3D::blendFlag = c.blend;
        CMini3D::colorWriteEnabledFlag = c.colourWrite;
        CMini3D::destBlendFlag = 3;
        CMini3D::setupFlags();
        EXPECT_EQ(gPolyFlag, c.word) << std::hex << c.word;
        EXPECT_EQ(gPolyMRGLFlag, 0);
        EXPECT_EQ(gDestBlendFunction, 3);
    }
    // These are statics that outlive the test, so the usual values are put back.
    CMini3D::polyFlag = 0xC0;
    CMini3D::basePolyFlag = 0x205;
    CMini3D::fogFlag = 0;
    CMini3D::blendFlag = 0;
    CMini3D::colorWriteEnabledFlag = 1;
    CMini3D::destBlendFlag = 0;
    // Mode 2 is already current, so nothing is sent. Inside the block, changing to 1 is one call
    // and the saver's return to 2 is another, hence the count of two.
    CMini3D::setFillMode(2);
    EXPECT_EQ(gRecorded.fillModes, 0);
    {
        CSaveFillMode saver;
        CMini3D::setFillMode(1);
    }
    EXPECT_EQ(gRecorded.fillModes, 2);
}

TEST_F(Mini3DTest, LightsShineAlongTheirDirectionAndBadIndicesAreIgnored)
{
    CMini3D::setValidStates();
    EXPECT_TRUE(CMini3D::isLightActive(0));
    for (int i = 1; i < CMini3D::kNumLights; ++i) {
        EXPECT_FALSE(CMini3D::isLightActive(i));
    }
    // Removes the ambient part, so the values read below come from the one directional light.
    CMini3D::setAmbientLight(0.0f, 0.0f, 0.0f);
    CMini3D::setLightVector(CVector(0, 0, 1), 0);
    CMini3D::setLightColor(1.0f, 0.5f, 0.25f, 0);
    float lit[4];
    // The normal points along -z, against the light's direction, so the surface faces the light
    // and gets its full colour. The results are ordered blue, green, red: index 2 holds the 1.0
    // and index 0 the 0.25.
    CMini3D::lightPoint(SVertex{0, 0, 0, 0, 0, -1, 0, 0}, lit);
    EXPECT_EQ(lit[2], 1.0f);
    EXPECT_EQ(lit[0], 0.25f);
    // Turned away from the light, the dot product is negative and must be held at 0 instead of
    // darkening the result.
    CMini3D::lightPoint(SVertex{0, 0, 0, 0, 0, 1, 0, 0}, lit);
    EXPECT_EQ(lit[2], 0.0f);

    const int calls = gRecorded.lightColours;
    CMini3D::setLightColor(9.0f, 9.0f, 9.0f, 8);
    CMini3D::setLightColor(9.0f, 9.0f, 9.0f, -1);
    CMini3D::setLightVector(CVector(1, 0, 0), 8);
    // A bad index leaves the outputs unwritten, so red keeps its marker value. Setters and getters
    // ignore such an index, whereas isLightActive stops fatally.
    float red = -1.0f;
    CMini3D::getLightColor(&red, nullptr, nullptr, 8);
    EXPECT_EQ(gRecorded.lightColours, calls);
    EXPECT_EQ(red, -1.0f);
    EXPECT_EQ(CMini3D::getLightVector(-3).x, 0.0f);
    EXPECT_EXIT(CMini3D::isLightActive(8), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "CMini3D::isLightActive - Bad index");

    // The omni light's position follows the object frame.
    lookAlongZ();
    CMini3D::setOmniLight(CVector(5, 0, 0), 10.0f, 0xFFFFFFFFu);
    // The object stands at x = 2, so a light at x = 5 in the world is at 5 - 2 = 3 in its space.
    // After the pop it reads 5 again without being set anew.
    CMini3D::instance(CEulerAngles(0, 0, 0), CVector(2, 0, 0));
    EXPECT_NEAR(CMini3D::getOmniPosObjectSpace().x, 3.0f, 1e-5f);
    CMini3D::instanceRestore();
    EXPECT_NEAR(CMini3D::getOmniPosObjectSpace().x, 5.0f, 1e-5f);
}

TEST_F(Mini3DTest, TheBonePaletteTakesThePivotOffFirstAndRefusesBadPalettes)
{
    CXForm transforms[2];
    transforms[0].setupLocalToParent(CVector(10, 0, 0), CEulerAngles(0, 1.5707964f, 0));
    transforms[1].identity();
    const CVector pivots[2] = {CVector(1, 0, 0), CVector(0, 0, 0)};
    // Stands in for an SBonePalette with two entries: a count followed by the bone indices. The
    // order {1, 0} puts bone 0 in slot 1, so the test also shows that slots follow the palette and
    // not the transform array.
    struct {
        s32 count;
        s32 index[2];
    } palette = {2, {1, 0}};
    CMini3D::setBoneMatrixPalette(transforms, 2, reinterpret_cast<const SBonePalette*>(&palette), pivots);
    EXPECT_EQ(CMini3D::theBoneCount, 2);
    // The pivot maps to the transform's position.
    const CWiiBoneXForm& bone = CMini3D::theBoneList[1];
    // Applies the matrix to the pivot (1, 0, 0); its y and z are zero, so those terms drop out.
    // Without the pivot taken off first, the quarter turn would swing it to a distance of 1 along
    // z, and the check on z would fail.
    const float x = bone.m[0][0] * 1 + bone.m[0][3];
    const float z = bone.m[2][0] * 1 + bone.m[2][3];
    EXPECT_NEAR(x, 10.0f, 1e-5f);
    EXPECT_NEAR(z, 0.0f, 1e-5f);

    // Two transforms allow the indices 0 and 1, so 2 is the first one out of range.
    palette.index[1] = 2;
    EXPECT_EXIT(CMini3D::setBoneMatrixPalette(transforms, 2, reinterpret_cast<const SBonePalette*>(&palette), pivots),
                testing::ExitedWithCode(sdk::os::kFatalExitCode), "Bone index 2 out of range");
    // The bad index is still in place, yet the message must be about the count. The count
    // therefore has to be checked before any index is read, which matters as the array holds just
    // two.
    palette.count = 240;
    EXPECT_EXIT(CMini3D::setBoneMatrixPalette(transforms, 2, reinterpret_cast<const SBonePalette*>(&palette), pivots),
                testing::ExitedWithCode(sdk::os::kFatalExitCode), "Too many bones : 240");
}

TEST_F(Mini3DTest, SoftwareListsStopFatally)
{
    std::vector<SVertex> vertices(11, SVertex{0, 0, 5, 0, 0, -1, 0, 0});
    const u16 indices[3] = {0, 1, 2};
    // With the accelerator off there is no drawing path left, so even a small valid list ends the
    // program.
    CMini3D::restoreVideoMode();
    EXPECT_EXIT(CMini3D::polyList(vertices.data(), 3, indices, 1), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "CMini3D::polyList - No software rendering available");
    EXPECT_EXIT(CMini3D::polyListIndexed(vertices.data(), 11, indices, 1),
                testing::ExitedWithCode(sdk::os::kFatalExitCode), "CMini3D::polyList - Too many verticies : 11");
    // Lines of one vertex draw nothing and count nothing; bone lists draw nothing on this console.
    const SD3DLVertex one[1] = {};
    CMini3D::stats.reset();
    CMini3D::lineList(one, 1, true);
    // A null array is acceptable here because the list returns before reading a vertex, and it
    // does so without the fatal stop of the other lists.
    CMini3D::polyList(static_cast<const SBoneVertex*>(nullptr), 0, indices, 1);
    EXPECT_EQ(CMini3D::stats.drawCalls, 0u);
}

TEST_F(Mini3DTest, AFailedScratchBufferIsOutOfMemory)
{
    // The heap is used up in the child process that EXPECT_EXIT starts, so later tests still find
    // their memory.
    EXPECT_EXIT(exhaustMem1ThenInit(), testing::ExitedWithCode(sdk::os::kFatalExitCode), "Out of memory");
}

}  // namespace

// Each named descriptor must read its record's own fields, and nothing else, or the back end draws
// from the wrong bytes.
TEST(VertexDescTest, EachNamedDescriptorReadsItsRecordsFields)
{
    // Pairs a component number with the byte offset where the record keeps it.
    struct SField {
        int component;
        size_t offset;
    };
    struct SCase {
        const char* name;
        const CVertexDesc* desc;
        size_t size;
        std::vector<SField> fields;
    };
    // Lists just the components a record has. The loop below takes a component that is absent here
    // as one the descriptor must not read.
    const SCase cases[] = {
        {"SVertex", kSVertexDesc, sizeof(SVertex),
         {{0, offsetof(SVertex, x)}, {1, offsetof(SVertex, nx)}, {2, offsetof(SVertex, u)}}},
        {"SD3DLVertex", kSD3DLVertexDesc, sizeof(SD3DLVertex),
         {{0, offsetof(SD3DLVertex, x)}, {2, offsetof(SD3DLVertex, u)}, {11, offsetof(SD3DLVertex, color)}}},
        {"SD3DTLVertex", kSD3DTLVertexDesc, sizeof(SD3DTLVertex),
         {{0, offsetof(SD3DTLVertex, x)}, {2, offsetof(SD3DTLVertex, u)}, {11, offsetof(SD3DTLVertex, color)}}},
        {"SVertexStencil", kSVertexStencilDesc, sizeof(SVertexStencil), {{0, offsetof(SVertexStencil, x)}}},
        {"SVertexBasis", kSVertexBasisDesc, sizeof(SVertexBasis),
         {{0, offsetof(SVertexBasis, x)},
          {1, offsetof(SVertexBasis, nx)},
          {2, offsetof(SVertexBasis, u)},
          {5, offsetof(SVertexBasis, tangent)},
          {8, offsetof(SVertexBasis, binormal)},
          {11, offsetof(SVertexBasis, color)},
          {12, offsetof(SVertexBasis, u2)}}},
        {"SBoneVertex", kSBoneVertexDesc, sizeof(SBoneVertex),
         {{0, offsetof(SBoneVertex, x)},
          {1, offsetof(SBoneVertex, nx)},
          {2, offsetof(SBoneVertex, u)},
          {5, offsetof(SBoneVertex, tangent)},
          {8, offsetof(SBoneVertex, binormal)},
          {15, offsetof(SBoneVertex, boneSelector)},
          {16, offsetof(SBoneVertex, boneIndices)},
          {17, offsetof(SBoneVertex, weights)},
          {18, offsetof(SBoneVertex, u2)}}},
        {"SBoneVertexEditor", kSBoneVertexEditorDesc, sizeof(SBoneVertexEditor),
         {{0, offsetof(SBoneVertexEditor, x)},
          {1, offsetof(SBoneVertexEditor, nx)},
          {2, offsetof(SBoneVertexEditor, uv[0])},
          {3, offsetof(SBoneVertexEditor, uv[1])},
          {4, offsetof(SBoneVertexEditor, uv[2])},
          {5, offsetof(SBoneVertexEditor, tangent)},
          {8, offsetof(SBoneVertexEditor, binormal)},
          {15, offsetof(SBoneVertexEditor, boneSelector)},
          {16, offsetof(SBoneVertexEditor, boneIndices)},
          {17, offsetof(SBoneVertexEditor, weights)},
          {18, offsetof(SBoneVertexEditor, u2)}}},
        {"SVertexEditor", kSVertexEditorDesc, sizeof(SVertexEditor),
         {{0, offsetof(SVertexEditor, x)},
          {1, offsetof(SVertexEditor, nx)},
          {2, offsetof(SVertexEditor, uv[0])},
          {3, offsetof(SVertexEditor, uv[1])},
          {4, offsetof(SVertexEditor, uv[2])},
          {5, offsetof(SVertexEditor, basis[0].tangent)},
          {6, offsetof(SVertexEditor, basis[1].tangent)},
          {7, offsetof(SVertexEditor, basis[2].tangent)},
          {8, offsetof(SVertexEditor, basis[0].binormal)},
          {9, offsetof(SVertexEditor, basis[1].binormal)},
          {10, offsetof(SVertexEditor, basis[2].binormal)},
          {11, offsetof(SVertexEditor, color)},
          {12, offsetof(SVertexEditor, u2)},
          {19, offsetof(SVertexEditor, colors[0])},
          {20, offsetof(SVertexEditor, colors[1])},
          {21, offsetof(SVertexEditor, colors[2])}}},
    };
    for (const SCase& c : cases) {
        // The stride must be the full record size, padding included, or the second vertex onwards
        // would be read from the wrong place.
        EXPECT_EQ(c.desc->stride, static_cast<s32>(c.size)) << c.name;
        for (int component = 0; component < kVertexComponentCount; ++component) {
            // A component not listed for the record must carry -1. For SVertexStencil that means
            // component 0 has an offset and the others are -1, so a stray extra field fails as
            // surely as a wrong offset.
            s32 expected = -1;
            for (const SField& field : c.fields) {
                if (field.component == component) {
                    expected = static_cast<s32>(field.offset);
                }
            }
            EXPECT_EQ(c.desc->components[component].offset, expected) << c.name << " component " << component;
        }
    }
}

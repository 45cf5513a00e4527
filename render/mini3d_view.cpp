// The window, the camera, the stack of view frames and the software projection of the interface.
#include "foundation/core/fatal.h"
#include "foundation/math/xform.h"
#include "render/bit_font.h"
#include "render/mini3d.h"
#include "render/mini3d_internal.h"

#include <cmath>
#include <cstring>

// Turns window, camera and object placement into a stack of frames, each holding the eye in that
// frame's coordinates and a rotation into zoomed camera space. Camera setters mostly just record
// values; setViewOrientation rebuilds the base frame's rotation, setOrigin its eye, and the
// instance calls push object frames that instanceRestore pops. Points are projected and
// clip-tested through the frame at vptr. Object and world matrices are derived from it on demand
// and cached under matricesValid, which a frame change clears. A camera change therefore runs in
// the order window, zoom, orientation, origin.
s32 winX1 = 0;
s32 winY1 = 0;
s32 winX2 = 639;
s32 winY2 = 479;

float CMini3D::winX1 = 0.0f;
float CMini3D::winY1 = 0.0f;
float CMini3D::winX2 = 640.0f;
float CMini3D::winY2 = 480.0f;
float CMini3D::screenSizeX = 320.0f;
// Negative because camera y grows upwards while screen y grows downwards.
float CMini3D::screenSizeY = -240.0f;
float CMini3D::screenCenterX = 320.0f;
float CMini3D::screenCenterY = 240.0f;
float CMini3D::scissorX1 = 0.0f;
float CMini3D::scissorY1 = 0.0f;
float CMini3D::scissorX2 = 640.0f;
float CMini3D::scissorY2 = 480.0f;
float CMini3D::scale2D = 1.0f;
float CMini3D::z2d = 3.0f;
float CMini3D::vx = 0.0f;
float CMini3D::vy = 0.0f;
float CMini3D::vz = 0.0f;
// The view rotation row by row. Its columns are the camera's axes in world space, since points are
// multiplied in as row vectors.
float CMini3D::vm1 = 1.0f, CMini3D::vm2 = 0.0f, CMini3D::vm3 = 0.0f;
float CMini3D::vm4 = 0.0f, CMini3D::vm5 = 1.0f, CMini3D::vm6 = 0.0f;
float CMini3D::vm7 = 0.0f, CMini3D::vm8 = 0.0f, CMini3D::vm9 = 1.0f;
float CMini3D::vp = 0.0f;
float CMini3D::vh = 0.0f;
float CMini3D::vb = 0.0f;
// Inverse of the base rotation with the zoom included, refreshed by rebuildBaseFrame.
// getObjectToWorldMatrix uses it to take the camera back out of a frame.
float CMini3D::im1 = 1.0f, CMini3D::im2 = 0.0f, CMini3D::im3 = 0.0f;
float CMini3D::im4 = 0.0f, CMini3D::im5 = 1.0f, CMini3D::im6 = 0.0f;
float CMini3D::im7 = 0.0f, CMini3D::im8 = 0.0f, CMini3D::im9 = 1.0f;
float CMini3D::zoomX = 1.0f;
float CMini3D::zoomY = 1.0f;
float CMini3D::invAspect1 = 1.0f;
float CMini3D::invAspect2 = 1.0f;
float CMini3D::nearClip = 1.0f;
float CMini3D::farClip = 1600.0f;
s32 CMini3D::projectionMode = 0;
s32 CMini3D::wideScreenFlag = 0;
s32 CMini3D::renderToTextureFlag = 0;
s32 CMini3D::inCubeMapRender = 0;
s32 CMini3D::inShadowMapRender = 0;
s32 CMini3D::inShadowCubeRender = 0;
SViewFrame CMini3D::viewStack[CMini3D::kViewStackFrames];
// vptr and iptr move together: vptr has to point at viewStack[iptr], with 0 as the base frame.
SViewFrame* CMini3D::vptr = &CMini3D::viewStack[0];
s32 CMini3D::iptr = 0;
s32 CMini3D::newMatrixFlag = 1;
// One bit for each cached result. A clear bit means the matching array must not be read before its
// getter has rebuilt it.
u32 CMini3D::matricesValid = 0;
s32 CMini3D::clipFlag = 0;
const CVector CMini3D::cubeFaceDirectionTable[6] = {CVector(1, 0, 0),  CVector(-1, 0, 0), CVector(0, 1, 0),
                                                    CVector(0, -1, 0), CVector(0, 0, 1),  CVector(0, 0, -1)};
float CMini3D::objectToWorld4x4[16];
float CMini3D::worldToObject4x4[16];

namespace {

const float k2DZUnit = 0.01f;
// The display aspect of a 4:3 screen, and the factor that turns it into 16:9.
const float kStandardAspect = 1.3333334f;
const float kWideFactor = 1.3333333f;
// About 1/18, so a focal length of 18 gives a zoom of 1 and 36 gives 2.
const float kFocalLengthToZoom = 0.0555556f;
// Compared with a squared horizontal length, so it corresponds to a length of 0.01.
const float kStraightUpOrDown = 0.0001f;

using mini3d_internal::active;

CMatrix viewMatrix()
{
    CMatrix m;
    const float values[9] = {CMini3D::vm1, CMini3D::vm2, CMini3D::vm3, CMini3D::vm4, CMini3D::vm5,
                             CMini3D::vm6, CMini3D::vm7, CMini3D::vm8, CMini3D::vm9};
    // Relies on m.m being nine floats in row order, the same layout storeViewMatrix reads.
    memcpy(m.m, values, sizeof values);
    return m;
}

void storeViewMatrix(const CMatrix& m)
{
    CMini3D::vm1 = m.m[0][0];
    CMini3D::vm2 = m.m[0][1];
    CMini3D::vm3 = m.m[0][2];
    CMini3D::vm4 = m.m[1][0];
    CMini3D::vm5 = m.m[1][1];
    CMini3D::vm6 = m.m[1][2];
    CMini3D::vm7 = m.m[2][0];
    CMini3D::vm8 = m.m[2][1];
    CMini3D::vm9 = m.m[2][2];
}

// Exact 3x3 inverse; a singular matrix (a zero zoom, an object's axes of no volume) gives non-finite values.
void invert3x3(const float m[3][3], float out[3][3])
{
    const float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const float inv = 1.0f / (m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02);
    out[0][0] = c00 * inv;
    out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv;
    out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv;
    out[1][0] = c01 * inv;
    out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv;
    out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv;
    out[2][0] = c02 * inv;
    out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv;
    out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv;
}

// The translation and the projection parts of a frame from its eye and rotation.
void finishFrame(SViewFrame& f)
{
    for (int c = 0; c < 3; ++c) {
        f.rotation[c][3] = 0.0f;
        // Chosen so that p * rotation + translation equals (p - eye) * rotation, the form toCamera
        // uses.
        f.translation[c] = -(f.eye[0] * f.rotation[0][c] + f.eye[1] * f.rotation[1][c] + f.eye[2] * f.rotation[2][c]);
    }
    f.translation[3] = 1.0f;
    for (int r = 0; r < 3; ++r) {
        // The rotation's first two columns carry the zoom, in pushed frames too because they
        // multiply the parent's. Multiplying by the inverse zoom takes it out again. This holds
        // only if the frame was built with the present zoom, so a zoom change needs
        // setViewOrientation after it.
        f.projectionRotation[r][0] = f.rotation[r][0] * CMini3D::invAspect1;
        f.projectionRotation[r][1] = f.rotation[r][1] * CMini3D::invAspect2;
        f.projectionRotation[r][2] = f.rotation[r][2];
        f.projectionRotation[r][3] = 0.0f;
    }
    for (int c = 0; c < 3; ++c) {
        f.projectionTranslation[c] = -(f.eye[0] * f.projectionRotation[0][c] + f.eye[1] * f.projectionRotation[1][c] +
                                       f.eye[2] * f.projectionRotation[2][c]);
    }
    f.projectionTranslation[3] = 1.0f;
}

// The frame above the current one for an object with these axes (rows) at this position.
void pushFrame(const CVector axes[3], const CVector& position)
{
    // Tested before anything is written, so the frame at vptr[1] stays inside the depth limit.
    if (CMini3D::iptr + 1 > CMini3D::kMaxInstanceDepth) {
        GTFO("Matrix overflow");
    }
    ++CMini3D::iptr;
    const SViewFrame& parent = *CMini3D::vptr;
    // The new frame is filled in while vptr still names the parent, whose eye and rotation are
    // read throughout; vptr moves only once the frame is finished.
    SViewFrame& f = CMini3D::vptr[1];
    const CVector relative = CVector(parent.eye[0], parent.eye[1], parent.eye[2]) - position;
    // The eye in the object's own coordinates: the object's point that its axes take to the eye. For
    // axes of any length (an object drawn at a scale) that is the inverse of the axes, not their
    // transpose, which would draw a scaled object at the square of its scale times its distance from the eye.
    // Axes of no volume, which draw nothing, keep the transpose rather than an infinite eye.
    const float m[3][3] = {{axes[0].x, axes[0].y, axes[0].z}, {axes[1].x, axes[1].y, axes[1].z},
                           {axes[2].x, axes[2].y, axes[2].z}};
    float inverse[3][3];
    invert3x3(m, inverse);
    bool solid = true;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            solid = solid && std::isfinite(inverse[r][c]);
        }
    }
    // Runs only when some element of the inverse is not finite, and then replaces the whole
    // matrix, not just that element.
    for (int r = 0; r < 3 && !solid; ++r) {
        for (int c = 0; c < 3; ++c) {
            inverse[r][c] = m[c][r];
        }
    }
    for (int i = 0; i < 3; ++i) {
        // For axes of length 2, an object 10 ahead of an unturned eye has relative z = -10 and eye
        // z = -5; the doubled rotation then puts its origin at depth 5 * 2 = 10. The transpose
        // would give an eye of -20 and a depth of 40.
        f.eye[i] = relative.x * inverse[0][i] + relative.y * inverse[1][i] + relative.z * inverse[2][i];
        for (int c = 0; c < 3; ++c) {
            f.rotation[i][c] =
                axes[i].x * parent.rotation[0][c] + axes[i].y * parent.rotation[1][c] + axes[i].z * parent.rotation[2][c];
        }
    }
    finishFrame(f);
    ++CMini3D::vptr;
    mini3d_internal::frameChanged();
}

// The base frame's eye for the origin o.
void setBaseEye(const CVector& origin)
{
    // Writes only the eye; callers follow it with finishFrame, as the translations depend on it.
    SViewFrame& base = CMini3D::viewStack[0];
    base.eye[0] = CMini3D::vx - origin.x;
    base.eye[1] = CMini3D::vy - origin.y;
    base.eye[2] = CMini3D::vz - origin.z;
}

// Camera-space position of a point through the current frame.
CVector toCamera(const CVector& p)
{
    // x and y come out already multiplied by the zoom, so in projection mode 0 the sides of the
    // view lie where |x| or |y| equals z.
    const SViewFrame& f = *CMini3D::vptr;
    const float d[3] = {p.x - f.eye[0], p.y - f.eye[1], p.z - f.eye[2]};
    return CVector(d[0] * f.rotation[0][0] + d[1] * f.rotation[1][0] + d[2] * f.rotation[2][0],
                   d[0] * f.rotation[0][1] + d[1] * f.rotation[1][1] + d[2] * f.rotation[2][1],
                   d[0] * f.rotation[0][2] + d[1] * f.rotation[1][2] + d[2] * f.rotation[2][2]);
}

// A point exactly on a limit counts as inside. The caller picks the limit: a depth for projection
// mode 0, or 1 for the other modes.
u32 sideCode(const CVector& c, float limit)
{
    u32 code = 0;
    code |= c.x > limit ? kClipRight : 0;
    code |= c.x < -limit ? kClipLeft : 0;
    code |= c.y > limit ? kClipBottom : 0;
    code |= c.y < -limit ? kClipTop : 0;
    return code;
}

// Fills the common part of a transformed vertex.
void project(const CVector& point, float* out, u32* outcode)
{
    const CVector c = toCamera(point);
    out[0] = c.x;
    out[1] = c.y;
    out[2] = c.z;
    if (CMini3D::projectionMode == 0) {
        *outcode = sideCode(c, fabsf(c.z));
        // A point exactly on the near plane counts as clipped here, which also keeps the divisions
        // away from zero for a positive nearClip. In the default window (1, 1, 2) gives 1/z = 0.5
        // and the screen position (480, 120).
        if (c.z > CMini3D::nearClip) {
            out[3] = 1.0f / c.z;
            out[5] = CMini3D::screenCenterX + c.x * CMini3D::screenSizeX / c.z;
            out[6] = CMini3D::screenCenterY + c.y * CMini3D::screenSizeY / c.z;
        } else {
            *outcode |= kClipNear;
        }
        return;
    }
    *outcode = sideCode(c, 1.0f);
    // Without perspective a point exactly on the near plane is kept, and the screen position is
    // filled in only for a point inside all the tested limits.
    if (c.z < CMini3D::nearClip) {
        *outcode |= kClipNear;
    } else if (*outcode == 0) {
        out[3] = 1.0f / c.z;
        out[5] = CMini3D::screenCenterX + c.x * CMini3D::screenSizeX;
        out[6] = CMini3D::screenCenterY + c.y * CMini3D::screenSizeY;
    }
}

void identity4x4(float* m)
{
    memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

}  // namespace

// Leaves the base frame's eye as it is and does not touch frames already pushed above it, so it
// belongs before any instance call.
void mini3d_internal::rebuildBaseFrame()
{
    const CMatrix m = viewMatrix();
    SViewFrame& base = CMini3D::viewStack[0];
    for (int r = 0; r < 3; ++r) {
        // The zoom scales camera x and y, which are columns here; depth in the third column stays
        // in world units.
        base.rotation[r][0] = m.m[r][0] * CMini3D::zoomX;
        base.rotation[r][1] = m.m[r][1] * CMini3D::zoomY;
        base.rotation[r][2] = m.m[r][2];
    }
    float scaled[3][3];
    float inverse[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            scaled[r][c] = base.rotation[r][c];
        }
    }
    invert3x3(scaled, inverse);
    CMini3D::im1 = inverse[0][0];
    CMini3D::im2 = inverse[0][1];
    CMini3D::im3 = inverse[0][2];
    CMini3D::im4 = inverse[1][0];
    CMini3D::im5 = inverse[1][1];
    CMini3D::im6 = inverse[1][2];
    CMini3D::im7 = inverse[2][0];
    CMini3D::im8 = inverse[2][1];
    CMini3D::im9 = inverse[2][2];
    finishFrame(base);
    frameChanged();
}

void mini3d_internal::frameChanged()
{
    CMini3D::newMatrixFlag = 1;
    // Clears all the cached results at once, including the omni position and the light matrix,
    // because they depend on the current frame.
    CMini3D::matricesValid = 0;
}

// Coordinates are scaled by scale2D before they are stored. The zoom is worked out from the
// window's aspect, so setZoom has to be called again after a change of shape.
void CMini3D::setWindow(float x1, float y1, float x2, float y2)
{
    flushAllFonts();
    winX1 = x1 * scale2D;
    winY1 = y1 * scale2D;
    winX2 = x2 * scale2D;
    winY2 = y2 * scale2D;
    screenSizeX = (winX2 - winX1) / 2.0f;
    screenSizeY = -(winY2 - winY1) / 2.0f;
    screenCenterX = winX1 + (winX2 - winX1) / 2.0f;
    screenCenterY = winY1 + (winY2 - winY1) / 2.0f;
    // The global integer bounds include their last pixel, so a right edge of 640 is stored as 639,
    // while the viewport gets a width and height without that adjustment.
    const s32 left = static_cast<s32>(winX1);
    const s32 top = static_cast<s32>(winY1);
    const s32 right = static_cast<s32>(winX2);
    const s32 bottom = static_cast<s32>(winY2);
    ::winX1 = left;
    ::winY1 = top;
    ::winX2 = right - 1;
    ::winY2 = bottom - 1;
    if (pAPIDLLsetViewport != nullptr) {
        pAPIDLLsetViewport(left, top, right - left, bottom - top);
    }
}

void CMini3D::getWindow(float* x1, float* y1, float* x2, float* y2)
{
    *x1 = winX1 / scale2D;
    *y1 = winY1 / scale2D;
    *x2 = winX2 / scale2D;
    *y2 = winY2 / scale2D;
}

void CMini3D::setScissor(float x1, float y1, float x2, float y2)
{
    flushAllFonts();
    scissorX1 = x1 * scale2D;
    scissorY1 = y1 * scale2D;
    scissorX2 = x2 * scale2D;
    scissorY2 = y2 * scale2D;
    if (active() && pAPIDLLsetScissor != nullptr) {
        // The far edges count as inside, hence the added 1: from 0 to 639 makes a width of 640.
        pAPIDLLsetScissor(static_cast<s32>(scissorX1), static_cast<s32>(scissorY1),
                          static_cast<s32>(scissorX2 - scissorX1 + 1.0f), static_cast<s32>(scissorY2 - scissorY1 + 1.0f));
    }
}

void CMini3D::getScissor(float* x1, float* y1, float* x2, float* y2)
{
    *x1 = scissorX1 / scale2D;
    *y1 = scissorY1 / scale2D;
    *x2 = scissorX2 / scale2D;
    *y2 = scissorY2 / scale2D;
}

float CMini3D::getPixelAspectRatio()
{
    // Off-screen targets are treated as having square pixels, whatever the display's shape.
    if (renderToTextureFlag != 0 || inCubeMapRender != 0 || inShadowMapRender != 0) {
        return 1.0f;
    }
    const float display = wideScreenFlag != 0 ? kStandardAspect * kWideFactor : kStandardAspect;
    // A 640 by 480 picture gives 1.333 * 480 / 640 = 1 on a standard display and about 1.333 on a
    // wide one.
    return display * static_cast<float>(PIXY) / static_cast<float>(PIXX);
}

float CMini3D::getWindowAspectRatio()
{
    return getPixelAspectRatio() * (winX2 - winX1) / (winY2 - winY1);
}

// Each call returns a depth 0.01 nearer than the last, so later 2D items lie in front of earlier
// ones. Once nearClip is reached, further calls all return that same depth.
float CMini3D::getNext2DZ()
{
    z2d -= k2DZUnit;
    if (z2d < nearClip) {
        z2d = nearClip;
    }
    return z2d;
}

float CMini3D::get2DZUnit()
{
    return k2DZUnit;
}

// Only records the position. Call setOrigin afterwards to move the base frame's eye; until then
// the matrices combine the new position with the old eye.
void CMini3D::setViewPosition(const CVector& position)
{
    vx = position.x;
    vy = position.y;
    vz = position.z;
}

CVector CMini3D::getViewPosition()
{
    return CVector(vx, vy, vz);
}

void CMini3D::setViewOrientation(const CMatrix& orientation)
{
    const CEulerAngles angles = orientation.extractPBH();
    vp = angles.pitch;
    vh = angles.heading;
    vb = angles.bank;
    storeViewMatrix(orientation);
    // The eye stays: a new view position takes effect only with the next origin.
    mini3d_internal::rebuildBaseFrame();
    // This is where the back end learns of the projection mode, zoom and clipping planes, so their
    // setters must run before this call.
    if (active() && pAPIDLLsetProjection != nullptr) {
        pAPIDLLsetProjection(projectionMode, zoomX, zoomY, nearClip, farClip);
    }
}

void CMini3D::setViewOrientation(const CEulerAngles& angles)
{
    CMatrix m;
    m.genMatrix(angles);
    // The angles kept are those extracted from the generated matrix, not the ones passed in.
    setViewOrientation(m);
}

void CMini3D::getViewOrientation(CMatrix& orientation)
{
    orientation = viewMatrix();
}

CEulerAngles CMini3D::getViewOrientation()
{
    return CEulerAngles(vp, vh, vb);
}

void CMini3D::setZoom(float zoom, EZoomMethod method)
{
    // Width over height of the present window, which is why the window has to be set first.
    const float aspect = getWindowAspectRatio();
    if (method == eZoomHorizontal) {
        zoomX = zoom;
        zoomY = zoom * aspect;
    } else if (method == eZoomVertical) {
        zoomY = zoom;
        zoomX = zoom / aspect;
    } else {
        // A wide window keeps the vertical field of a 4:3 one.
        if (aspect > 4.0f / 3.0f) {
            // At 16:9 a zoom of 1 becomes 0.75, so zoomX is 0.75 and zoomY is 0.75 * 1.778 =
            // 1.333, the same zoomY that a 4:3 window gets.
            zoom *= (4.0f / 3.0f) / aspect;
        }
        zoomX = zoom;
        zoomY = zoom * aspect;
    }
    // Neither zoom may be zero. The frames are not rebuilt here; that waits for
    // setViewOrientation.
    invAspect1 = 1.0f / zoomX;
    invAspect2 = 1.0f / zoomY;
}

void CMini3D::setFocalLength(float millimetres, EZoomMethod method)
{
    setZoom(millimetres * kFocalLengthToZoom, method);
}

void CMini3D::setZoomValues(float x, float y)
{
    zoomX = x;
    zoomY = y;
    invAspect1 = 1.0f / x;
    invAspect2 = 1.0f / y;
}

void CMini3D::setNearFarClippingPlane(float nearZ, float farZ)
{
    nearClip = nearZ;
    farClip = farZ;
}

void CMini3D::setProjectionMode(int mode)
{
    projectionMode = mode;
}

// Later points are given relative to origin. Only the base frame changes, so call it with no
// object pushed; the rotation stays, and the stored inverse with it.
void CMini3D::setOrigin(const CVector& origin)
{
    setBaseEye(origin);
    finishFrame(viewStack[0]);
    mini3d_internal::frameChanged();
}

CVector CMini3D::getOrigin()
{
    // Undoes setBaseEye. It gives the origin back only at the base frame, because a pushed frame's
    // eye is in the object's coordinates.
    return CVector(vx - vptr->eye[0], vy - vptr->eye[1], vz - vptr->eye[2]);
}

void CMini3D::instance(const CXForm& transform)
{
    // Rows are taken as the object's axes and may be of any length, so a scaled transform works.
    const CVector axes[3] = {transform.getRow(0), transform.getRow(1), transform.getRow(2)};
    pushFrame(axes, transform.getTranslation());
}

void CMini3D::instance(const CMatrix& orientation, const CVector& position)
{
    // A matrix's columns are the body axes (a transform's rows are their transpose).
    const CVector axes[3] = {orientation.getColumn(0), orientation.getColumn(1), orientation.getColumn(2)};
    pushFrame(axes, position);
}

void CMini3D::instance(const CEulerAngles& angles, const CVector& position)
{
    CMatrix m;
    m.genMatrix(angles);
    instance(m, position);
}

void CMini3D::setOriginAndInstance(const CVector& position, const CMatrix& orientation)
{
    // Drops whatever objects are still pushed. Exactly one is on the stack afterwards, so a single
    // instanceRestore returns to the base frame.
    vptr = &viewStack[0];
    iptr = 0;
    setBaseEye(position);
    finishFrame(viewStack[0]);
    // The object sits at the origin of the base frame just set.
    instance(orientation, CVector(0.0f, 0.0f, 0.0f));
}

void CMini3D::instanceRestore()
{
    if (iptr <= 0) {
        GTFO("Matrix underflow");
    }
    // The parent frame was never altered by the push, so stepping back is enough; only the cached
    // matrices have to be dropped.
    --iptr;
    --vptr;
    mini3d_internal::frameChanged();
}

// Returns a pointer to a shared array that is rebuilt after a frame change, so a caller that needs
// the values for longer must copy them, as getInstanceFrame does.
const float* CMini3D::getObjectToWorldMatrix()
{
    using namespace mini3d_internal;
    if ((matricesValid & kObjectToWorldValid) != 0) {
        return objectToWorld4x4;
    }
    float* m = objectToWorld4x4;
    identity4x4(m);
    const SViewFrame& f = *vptr;
    // The base frame has no object axes, so its matrix is the identity with the origin as its
    // translation.
    if (iptr == 0) {
        m[12] = vx - f.eye[0];
        m[13] = vy - f.eye[1];
        m[14] = vz - f.eye[2];
    } else {
        const float inverseBase[3][3] = {{im1, im2, im3}, {im4, im5, im6}, {im7, im8, im9}};
        for (int r = 0; r < 4; ++r) {
            const float* row = r < 3 ? f.rotation[r] : f.translation;
            for (int c = 0; c < 3; ++c) {
                // Multiplying by the inverse of the base rotation removes both camera turn and
                // zoom. The last row holds the object's origin in camera space and becomes its
                // offset from the eye in world axes.
                m[r * 4 + c] = row[0] * inverseBase[0][c] + row[1] * inverseBase[1][c] + row[2] * inverseBase[2][c];
            }
        }
        // Adding the view position turns that offset from the eye into a world position.
        m[12] += vx;
        m[13] += vy;
        m[14] += vz;
    }
    matricesValid |= kObjectToWorldValid;
    return m;
}

CXForm CMini3D::getInstanceFrame()
{
    CXForm frame;
    memcpy(frame.m, getObjectToWorldMatrix(), sizeof frame.m);
    return frame;
}

const float* CMini3D::getWorldToObjectMatrix()
{
    using namespace mini3d_internal;
    if ((matricesValid & kWorldToObjectValid) != 0) {
        return worldToObject4x4;
    }
    float* m = worldToObject4x4;
    identity4x4(m);
    const SViewFrame& f = *vptr;
    if (iptr == 0) {
        m[12] = f.eye[0] - vx;
        m[13] = f.eye[1] - vy;
        m[14] = f.eye[2] - vz;
    } else {
        const float* o = getObjectToWorldMatrix();
        const float rotation[3][3] = {{o[0], o[1], o[2]}, {o[4], o[5], o[6]}, {o[8], o[9], o[10]}};
        float inverse[3][3];
        // A true inverse, not a transpose, so that scaled objects are handled. With scale 2 and x
        // position 10, world x = 14 becomes 14 * 0.5 - 5 = 2.
        invert3x3(rotation, inverse);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                m[r * 4 + c] = inverse[r][c];
            }
        }
        for (int c = 0; c < 3; ++c) {
            m[12 + c] = -(o[12] * inverse[0][c] + o[13] * inverse[1][c] + o[14] * inverse[2][c]);
        }
    }
    matricesValid |= kWorldToObjectValid;
    return m;
}

void CMini3D::rotatePoint(const CVector& point, STVertex* out)
{
    // Passing the address of x lets both vertex types share project, which writes the floats that
    // follow it.
    project(point, &out->x, &out->outcode);
}

void CMini3D::rotatePoint(const CVector& point, STLVertex* out)
{
    project(point, &out->x, &out->outcode);
}

u8 CMini3D::returnCode(const CVector& point)
{
    const CVector c = toCamera(point);
    // The limit is the absolute depth, so a point behind the eye still gets limits of the right
    // sign; the near bit marks it separately.
    u32 code = sideCode(c, projectionMode == 0 ? fabsf(c.z) : 1.0f);
    if (c.z < nearClip) {
        code |= kClipNear;
    }
    return static_cast<u8>(code);
}

float CMini3D::rotateZ(const CVector& point)
{
    return toCamera(point).z;
}

// Classifies a box given in the current frame's coordinates. False means that all eight corners
// lie beyond one same plane, so nothing of it can be seen and the back end is not told.
bool CMini3D::setClipping(const CVector& minimum, const CVector& maximum)
{
    u32 orCodes = 0;
    u32 andCodes = 0xFF;
    for (int k = 0; k < 8; ++k) {
        // The three low bits of k choose the maximum or minimum on each axis: k = 5 takes maximum
        // x, minimum y and maximum z.
        const CVector corner((k & 1) != 0 ? maximum.x : minimum.x, (k & 2) != 0 ? maximum.y : minimum.y,
                             (k & 4) != 0 ? maximum.z : minimum.z);
        const CVector c = toCamera(corner);
        // The depth keeps its sign here, unlike in returnCode. Each side test is then a plain
        // half-space, so corners that share a bit prove the whole box is outside, even when some
        // lie behind the eye.
        u32 code = sideCode(c, c.z);
        code |= c.z < nearClip ? kClipNear : 0;
        code |= c.z > farClip ? kClipFar : 0;
        orCodes |= code;
        andCodes &= code;
    }
    // The union of the codes tells which planes the box reaches across; 0 means it is wholly
    // inside. It is stored even when the box is rejected below.
    clipFlag = static_cast<s32>(orCodes);
    if (andCodes != 0) {
        return false;
    }
    if (active() && pAPIDLLenableClipping != nullptr) {
        pAPIDLLenableClipping(clipFlag);
    }
    return true;
}

bool CMini3D::setClippingWithFog(const CVector& minimum, const CVector& maximum)
{
    return setClipping(minimum, maximum);
}

void CMini3D::enableClipping()
{
    clipFlag = 0x1F;
    if (active() && pAPIDLLenableClipping != nullptr) {
        pAPIDLLenableClipping(clipFlag);
    }
}

void CMini3D::disableClipping()
{
    clipFlag = 0;
    if (active() && pAPIDLLenableClipping != nullptr) {
        pAPIDLLenableClipping(clipFlag);
    }
}

int CMini3D::getClipEnable()
{
    // Returns the mask of planes, not just 0 or 1.
    return clipFlag;
}

void CMini3D::setCustomClipPlane(int index, const float* plane)
{
    if (pAPIDLLsetCustomClipPlane != nullptr) {
        pAPIDLLsetCustomClipPlane(index, plane);
    }
}

void CMini3D::setCustomClipPlaneEnable(int on)
{
    if (pAPIDLLsetCustomClipPlaneEnable != nullptr) {
        pAPIDLLsetCustomClipPlaneEnable(on);
    }
}

void CMini3D::getOrientationForCubeMapFace(int face, CMatrix& orientation)
{
    // face indexes the table directly and has to be from 0 to 5.
    const CVector f = cubeFaceDirectionTable[face];
    orientation.setColumn(2, f);
    // Looking straight up or down, the horizontal vector used below would have no length to
    // normalise, so fixed axes are used. For f.y = 1 the second column is (0, 0, -1).
    if (f.x * f.x + f.z * f.z < kStraightUpOrDown) {
        orientation.setColumn(0, CVector(1.0f, 0.0f, 0.0f));
        orientation.setColumn(1, CVector(0.0f, 0.0f, -f.y));
        return;
    }
    // Horizontal and at right angles to f. For the face (0, 0, 1) it is (1, 0, 0), and the cross
    // product then gives (0, 1, 0) as the second column.
    CVector x(f.z, 0.0f, -f.x);
    x.normalize();
    orientation.setColumn(0, x);
    orientation.setColumn(1, f.crossProduct(x));
}

// Copies the camera values on construction and puts them back on destruction. The origin and the
// stack of objects are not part of the copy.
CSaveMini3DCamera::CSaveMini3DCamera()
    : position{CMini3D::vx, CMini3D::vy, CMini3D::vz},
      orientation{CMini3D::vm1, CMini3D::vm2, CMini3D::vm3, CMini3D::vm4, CMini3D::vm5,
                  CMini3D::vm6, CMini3D::vm7, CMini3D::vm8, CMini3D::vm9},
      mode(CMini3D::projectionMode),
      zoom{CMini3D::zoomX, CMini3D::zoomY},
      nearZ(CMini3D::nearClip),
      farZ(CMini3D::farClip)
{
}

CSaveMini3DCamera::~CSaveMini3DCamera()
{
    CMini3D::setProjectionMode(mode);
    // The zooms are restored as final values; going through setZoom would apply the present
    // window's aspect again.
    CMini3D::setZoomValues(zoom[0], zoom[1]);
    CMini3D::setNearFarClippingPlane(nearZ, farZ);
    CMini3D::setViewPosition(CVector(position[0], position[1], position[2]));
    CMatrix m;
    memcpy(m.m, orientation, sizeof orientation);
    // Comes last because it rebuilds the base frame from the zoom and forwards the projection. The
    // eye does not move until the next setOrigin.
    CMini3D::setViewOrientation(m);
}

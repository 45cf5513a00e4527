// The colour, render states, fog and lights of the interface. Each setter records its value and, where
// the table entry exists, forwards it to the back end.
#include "foundation/core/fatal.h"
#include "render/mini3d.h"
#include "render/mini3d_internal.h"

#include <cstring>

// Keeps the current colour, blending, fog and lights as shared static values and passes changes on
// through a table of back-end function pointers, in some setters only while active() holds. The
// colour exists in three forms, as floats, as a packed word and in the globals scolor and
// gOpacity, so the colour setters have to keep those in step. setupFlags folds the recorded flags
// into global words. Light directions and the omni position stay in world space and are turned
// into the current object's space on request, with the omni position cached under a bit of
// matricesValid. setValidStates restores a known start state and depends on its call order.
u32 scolor = 0xFFFFFF;
s32 gOpacity = 255;
s32 gPolyFlag = 0;
s32 gPolyMRGLFlag = 0;
s32 gDestBlendFunction = 0;
s32 fogRed = 0;
s32 fogGreen = 0;
s32 fogBlue = 0;

float CMini3D::constantColorA = 1.0f;
float CMini3D::constantColorR = 1.0f;
float CMini3D::constantColorG = 1.0f;
float CMini3D::constantColorB = 1.0f;
u32 CMini3D::constantColorARGB = 0xFFFFFFFFu;
u32 CMini3D::colorWriteMask = 0xF;
s32 CMini3D::srcBlend = 0;
s32 CMini3D::destBlendFlag = 0;
s32 CMini3D::blendFlag = 0;
s32 CMini3D::fogFlag = 0;
s32 CMini3D::zCmpFunc = 1;
s32 CMini3D::cullMode = 0;
s32 CMini3D::fillMode = 2;
s32 CMini3D::alphaRef = 0;
s32 CMini3D::colorWriteEnabledFlag = 1;
s32 CMini3D::polyFlag = 0xC0;
s32 CMini3D::basePolyFlag = 0x205;
u8 CMini3D::allowMaterialRenderStateChanges = 0;
s32 CMini3D::saveLightEnable = 1;
s32 CMini3D::savePolyType = 0xC0;
s32 CMini3D::saveCullMode = 0;
float CMini3D::fogRed = 0.0f;
float CMini3D::fogGreen = 0.0f;
float CMini3D::fogBlue = 0.0f;
u32 CMini3D::theFogColor32 = 0;
float CMini3D::fogMin = 100.0f;
float CMini3D::fogMax = 1000.0f;
float CMini3D::fogMaxValue = 1.0f;
// Must equal fogMaxValue / (fogMax - fogMin), here 1 / (1000 - 100). getFogValue relies on it, so
// changing one of the limits means recomputing it, as setFog does.
float CMini3D::invFogMaxMin = 1.0f / 900.0f;
// The initialiser gives only element 0 the value 1; the language zeroes the rest. Light 0
// therefore starts white and the others black, here and in the two arrays below.
float CMini3D::lightRed[CMini3D::kNumLights] = {1.0f};
float CMini3D::lightGreen[CMini3D::kNumLights] = {1.0f};
float CMini3D::lightBlue[CMini3D::kNumLights] = {1.0f};
CVector CMini3D::iLightDir[CMini3D::kNumLights];
float CMini3D::ambientRed = 0.0f;
float CMini3D::ambientGreen = 0.0f;
float CMini3D::ambientBlue = 0.0f;
s32 CMini3D::useLighting = 1;
// The world-space position is the one that is set. bOmniPos is derived from it and holds good only
// while kOmniPositionValid is up in matricesValid.
CVector CMini3D::wOmniPos(0.0f, 0.0f, 0.0f);
CVector CMini3D::bOmniPos(0.0f, 0.0f, 0.0f);
// Both matrices start as the identity, so until setWorldToLightMatrix is called the
// object-to-light product is simply the object-to-world matrix.
float CMini3D::worldToLight4x4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float CMini3D::worldToLightWithProjection4x4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float CMini3D::objectToLightWithProjection4x4[16];

namespace {

using mini3d_internal::active;

const float kByte = 255.0f;

float channel(u32 argb, int shift)
{
    return static_cast<float>((argb >> shift) & 0xFF) / kByte;
}

// Truncates instead of rounding: 0.5 gives 127.5 and so 127, and only exactly 1.0 reaches 255. The
// value has to lie in 0 to 1, as the mask keeps the low byte and does not clamp.
u32 toByte(float value)
{
    return static_cast<u32>(value * kByte) & 0xFF;
}

bool validLight(int index)
{
    return index >= 0 && index < CMini3D::kNumLights;
}

// A direction (w = 0) or a point (w = 1) through a 4x4 row-vector matrix.
CVector transform(const CVector& v, const float* m, float w)
{
    // w scales the translation row, so 0 leaves a direction unmoved by it. The fourth column is
    // not read and nothing is divided, so the matrix has to be affine.
    return CVector(v.x * m[0] + v.y * m[4] + v.z * m[8] + w * m[12], v.x * m[1] + v.y * m[5] + v.z * m[9] + w * m[13],
                   v.x * m[2] + v.y * m[6] + v.z * m[10] + w * m[14]);
}

// Brings the packed word and the two globals into step. It leaves the float channels alone, so
// callers set those themselves.
void storePacked(u32 argb)
{
    CMini3D::constantColorARGB = argb;
    scolor = argb & 0xFFFFFF;
    gOpacity = static_cast<s32>(argb >> 24);
}

}  // namespace

// Row-vector order: the result applies a first and then b. out must not overlap a or b, because
// its elements are written while both are still being read.
void mini3d_internal::multiply4x4(float* out, const float* a, const float* b)
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += a[r * 4 + k] * b[k * 4 + c];
            }
            out[r * 4 + c] = sum;
        }
    }
}

void CMini3D::setARGB(u32 argb)
{
    constantColorA = channel(argb, 24);
    constantColorR = channel(argb, 16);
    constantColorG = channel(argb, 8);
    constantColorB = channel(argb, 0);
    if (active() && pAPIDLLsetConstantColor != nullptr) {
        pAPIDLLsetConstantColor(constantColorA, constantColorR, constantColorG, constantColorB);
    }
    // Stores the caller's word itself. Packing the floats again could lose a step in a channel,
    // since toByte truncates.
    storePacked(argb);
}

void CMini3D::setRGB(u32 rgb)
{
    // Alpha is taken from the packed word, not from constantColorA, so it comes back in steps of
    // 1/255: after setOpacity(0.5) the byte is 127 and constantColorA becomes 127/255, about
    // 0.498.
    setARGB((rgb & 0xFFFFFF) | (constantColorARGB & 0xFF000000u));
}

void CMini3D::setARGB(float a, float r, float g, float b)
{
    constantColorA = a;
    constantColorR = r;
    constantColorG = g;
    constantColorB = b;
    if (active() && pAPIDLLsetConstantColor != nullptr) {
        pAPIDLLsetConstantColor(a, r, g, b);
    }
    // The back end gets the exact floats while the packed copy is truncated: (1, 0.5, 0.25, 0) is
    // stored as 0xFF7F3F00.
    storePacked((toByte(a) << 24) | (toByte(r) << 16) | (toByte(g) << 8) | toByte(b));
}

// The four pointers are written without a test, unlike those of getLightColor, so none may be
// null.
void CMini3D::getARGB(float* a, float* r, float* g, float* b)
{
    *a = constantColorA;
    *r = constantColorR;
    *g = constantColorG;
    *b = constantColorB;
}

void CMini3D::setOpacity(float opacity)
{
    // Written so that NaN fails the first test.
    if (!(opacity >= 0.0f)) {
        opacity = 0.0f;
    } else if (opacity > 1.0f) {
        opacity = 1.0f;
    }
    constantColorA = opacity;
    if (active() && pAPIDLLsetOpacity != nullptr) {
        pAPIDLLsetOpacity(opacity);
    }
    gOpacity = static_cast<s32>(opacity * kByte);
    // Replaces only the top byte, leaving the packed red, green and blue as they were; scolor
    // carries no alpha and needs no update.
    constantColorARGB = (constantColorARGB & 0xFFFFFF) | (static_cast<u32>(gOpacity) << 24);
}

void CMini3D::setSrcBlend(ESourceBlend mode)
{
    srcBlend = mode;
    if (pAPIDLLsetSrcBlend != nullptr) {
        pAPIDLLsetSrcBlend(mode);
    }
}

void CMini3D::setDestBlend(int mode)
{
    destBlendFlag = mode;
    if (pAPIDLLsetDestBlend != nullptr) {
        pAPIDLLsetDestBlend(mode);
    }
}

void CMini3D::setZCmpFunc(EZCmpFunc mode)
{
    zCmpFunc = mode;
    if (pAPIDLLsetZCmpFunc != nullptr) {
        pAPIDLLsetZCmpFunc(mode);
    }
}

void CMini3D::setAlphaRef(int reference)
{
    alphaRef = reference;
    if (pAPIDLLsetAlphaRef != nullptr) {
        pAPIDLLsetAlphaRef(reference);
    }
}

void CMini3D::setColorWriteEnabled(bool on)
{
    colorWriteEnabledFlag = on ? 1 : 0;
    if (pAPIDLLsetColorWriteEnabled != nullptr) {
        pAPIDLLsetColorWriteEnabled(on);
    }
}

void CMini3D::setFillMode(EFillMode mode)
{
    // An unchanged mode is not forwarded. fillMode starts at 2, so a first call with 2 does not
    // reach the back end.
    if (mode == fillMode) {
        return;
    }
    fillMode = mode;
    if (pAPIDLLsetFillMode != nullptr) {
        pAPIDLLsetFillMode(mode);
    }
}

void CMini3D::setCullMode(int mode)
{
    cullMode = mode;
    // The mode is recorded even when the back end is not active, so forbid can still save and
    // restore it correctly through cullMode.
    if (active() && pAPIDLLenableCulling != nullptr) {
        pAPIDLLenableCulling(mode);
    }
}

// Takes the snapshot that forbid puts back. A second call before forbid replaces the snapshot with
// whatever the states are by then, so the two calls must pair without nesting.
void CAllowMaterialRenderStateChanges::allow()
{
    CMini3D::saveLightEnable = CMini3D::useLighting;
    CMini3D::savePolyType = CMini3D::polyFlag;
    CMini3D::saveCullMode = CMini3D::cullMode;
    CMini3D::allowMaterialRenderStateChanges = 1;
}

// Lighting and culling go back through their setters so that the back end hears of them; polyFlag
// is a plain value that setupFlags reads later. Without an earlier allow, the saved values are the
// initial ones.
void CAllowMaterialRenderStateChanges::forbid()
{
    CMini3D::setLightEnable(CMini3D::saveLightEnable);
    CMini3D::polyFlag = CMini3D::savePolyType;
    CMini3D::setCullMode(CMini3D::saveCullMode);
    CMini3D::allowMaterialRenderStateChanges = 0;
}

void CMini3D::setFixedDestAlpha(bool on, u8 alpha)
{
    if (pAPIDLLsetFixedDestAlpha != nullptr) {
        pAPIDLLsetFixedDestAlpha(on, alpha);
    }
}

void CMini3D::setMaxSpecularPower(float power)
{
    if (pAPIDLLsetMaxSpecularPower != nullptr) {
        pAPIDLLsetMaxSpecularPower(power);
    }
}

void CMini3D::setShaderGPRAllocation(int registers)
{
    if (pAPIDLLsetShaderGPRAllocation != nullptr) {
        pAPIDLLsetShaderGPRAllocation(registers);
    }
}

void CMini3D::setupFlags()
{
    // Starts afresh from the two bases, so a flag cleared since the last call drops out. With the
    // initial values 0xC0 | 0x205 gives 0x2C5; fog makes that 0x2CD, and blending alone makes it
    // 0x3E7.
    gPolyFlag = polyFlag | basePolyFlag;
    if (fogFlag != 0) {
        gPolyFlag |= 0x8;
    }
    if (blendFlag != 0) {
        gPolyFlag |= 0x122;
    }
    if (colorWriteEnabledFlag == 0) {
        gPolyFlag |= 0x2000;
    }
    gPolyMRGLFlag = 0;
    gDestBlendFunction = destBlendFlag;
}

// Colours come in as 0 to 255 and are kept as integers, as floats from 0 to 1 and as a packed word
// whose top byte stays 0 for such values. maximum must differ from minimum, since their difference
// is a divisor.
void CMini3D::setFog(int red, int green, int blue, float minimum, float maximum, float strongest)
{
    ::fogRed = red;
    ::fogGreen = green;
    ::fogBlue = blue;
    fogRed = static_cast<float>(red) / kByte;
    fogGreen = static_cast<float>(green) / kByte;
    fogBlue = static_cast<float>(blue) / kByte;
    theFogColor32 = (static_cast<u32>(red) << 16) | (static_cast<u32>(green) << 8) | static_cast<u32>(blue);
    fogMin = minimum;
    fogMax = maximum;
    fogMaxValue = strongest;
    if (active() && pAPIDLLsetFog != nullptr) {
        pAPIDLLsetFog(fogRed, fogGreen, fogBlue, minimum, maximum, strongest);
    }
    newMatrixFlag = 1;
    // The slope already contains the strongest value, so fog reaches it exactly at maximum. With
    // 100, 1000 and 0.5, a depth of 550 gives 450 * 0.5 / 900 = 0.25.
    invFogMaxMin = strongest / (maximum - minimum);
}

u32 CMini3D::getFogColor()
{
    return theFogColor32;
}

float CMini3D::getFogValue(float z)
{
    // Linear in depth, then held between 0 and fogMaxValue, so points nearer than fogMin get none
    // and points past fogMax get no more than the strongest.
    const float fog = (z - fogMin) * invFogMaxMin;
    if (fog < 0.0f) {
        return 0.0f;
    }
    return fog > fogMaxValue ? fogMaxValue : fog;
}

void CMini3D::setLightVector(const CVector& direction, int index)
{
    if (!validLight(index)) {
        return;
    }
    iLightDir[index] = direction;
    // Unit length makes the dot product in lightPoint the cosine of the angle for a unit normal,
    // so strength comes from the colour alone.
    iLightDir[index].normalize();
}

CVector CMini3D::getLightVector(int index)
{
    if (!validLight(index)) {
        return CVector(0.0f, 0.0f, 0.0f);
    }
    // The base frame differs from the world only by a translation, which does not affect a
    // direction, so the stored vector serves as it is.
    if (iptr == 0) {
        return iLightDir[index];
    }
    // Brought back to unit length: a scaled object's space stretches the direction by the inverse scale,
    // and its length is the light's strength to whoever lights with it.
    CVector direction = transform(iLightDir[index], getWorldToObjectMatrix(), 0.0f);
    direction.normalize();
    return direction;
}

void CMini3D::setLightColor(float red, float green, float blue, int index)
{
    if (!validLight(index)) {
        return;
    }
    lightRed[index] = red;
    lightGreen[index] = green;
    lightBlue[index] = blue;
    if (pAPIDLLsetLightColor != nullptr) {
        pAPIDLLsetLightColor(index, red, green, blue);
    }
}

void CMini3D::getLightColor(float* red, float* green, float* blue, int index)
{
    // A bad index leaves the outputs untouched, so callers should preset them. A null pointer
    // skips that channel.
    if (!validLight(index)) {
        return;
    }
    if (red != nullptr) {
        *red = lightRed[index];
    }
    if (green != nullptr) {
        *green = lightGreen[index];
    }
    if (blue != nullptr) {
        *blue = lightBlue[index];
    }
}

// A light counts as active when its direction is not zero; its colour plays no part. Unlike the
// getters, a bad index is reported through GTFO.
bool CMini3D::isLightActive(int index)
{
    if (!validLight(index)) {
        GTFO("CMini3D::isLightActive - Bad index");
    }
    const CVector& d = iLightDir[index];
    return d.x != 0.0f || d.y != 0.0f || d.z != 0.0f;
}

void CMini3D::setAmbientLight(float red, float green, float blue)
{
    ambientRed = red;
    ambientGreen = green;
    ambientBlue = blue;
    if (active() && pAPIDLLsetAmbientLightColor != nullptr) {
        pAPIDLLsetAmbientLightColor(red, green, blue);
    }
}

void CMini3D::getAmbientLight(float* red, float* green, float* blue)
{
    *red = ambientRed;
    *green = ambientGreen;
    *blue = ambientBlue;
}

void CMini3D::setLightEnable(int on)
{
    if (on == useLighting) {
        return;
    }
    useLighting = on;
    if (pAPIDLLenableLighting != nullptr) {
        pAPIDLLenableLighting(on);
    }
}

void CMini3D::setOmniLight(const CVector& position, float radius, u32 argb)
{
    // The top byte of argb is ignored; only the three colour channels are passed on.
    setOmniLight(position, radius, channel(argb, 16), channel(argb, 8), channel(argb, 0));
}

void CMini3D::setOmniLight(const CVector& position, float radius, float red, float green, float blue)
{
    wOmniPos = position;
    // Only the cached object-space position is dropped. The matrices depend on the frame, which
    // has not changed.
    matricesValid &= ~static_cast<u32>(mini3d_internal::kOmniPositionValid);
    // The back end reads the position through getOmniPosObjectSpace when it draws.
    if (pAPIDLLsetOmniLight != nullptr) {
        pAPIDLLsetOmniLight(radius, red, green, blue);
    }
}

CVector CMini3D::getOmniPosObjectSpace()
{
    // Worked out at most once per frame and position: setOmniLight clears the bit, and
    // frameChanged clears it whenever the frame moves.
    if ((matricesValid & mini3d_internal::kOmniPositionValid) == 0) {
        bOmniPos = transform(wOmniPos, getWorldToObjectMatrix(), 1.0f);
        matricesValid |= mini3d_internal::kOmniPositionValid;
    }
    return bOmniPos;
}

// Fills out in the order blue, green, red, alpha. The normal is in object space, which is why the
// lights are fetched through getLightVector.
void CMini3D::lightPoint(const SVertex& vertex, float* out)
{
    out[0] = ambientBlue;
    out[1] = ambientGreen;
    out[2] = ambientRed;
    out[3] = constantColorA;
    const CVector normal(vertex.nx, vertex.ny, vertex.nz);
    for (int i = 0; i < kNumLights; ++i) {
        const float d = normal.dotProduct(getLightVector(i));
        // Directions run from the light towards the surface, so a negative product means the
        // surface faces it, and subtracting adds light. With ambient 0.5, d = -0.8 and a colour of
        // 1, the sum 1.3 is then cut to 1.
        if (d < 0.0f) {
            out[0] -= d * lightBlue[i];
            out[1] -= d * lightGreen[i];
            out[2] -= d * lightRed[i];
        }
    }
    for (int c = 0; c < 3; ++c) {
        out[c] = out[c] > 1.0f ? 1.0f : out[c];
    }
}

void CMini3D::setWorldToLightMatrix(const float* worldToLight, const float* projection, float nearZ, float farZ)
{
    // farZ must differ from nearZ. Both matter only when projection is null, as only the standard
    // matrix uses them.
    const float depth = 1.0f / (farZ - nearZ);
    // For a light-space point the rows give x' = 0.5x + 0.5z, y' = -0.5y + 0.5z and w = z, so
    // dividing by w maps -1 to 1 onto 0 to 1 with y flipped. Before that division z' runs from 0
    // at nearZ to 1 at farZ: for 1 and 101, z = 51 gives 0.5.
    const float standard[16] = {0.5f, 0.0f, 0.0f, 0.0f, 0.0f, -0.5f, 0.0f, 0.0f,
                                0.5f, 0.5f, depth, 1.0f, 0.0f, 0.0f, -nearZ * depth, 0.0f};
    mini3d_internal::multiply4x4(worldToLightWithProjection4x4, worldToLight,
                                 projection != nullptr ? projection : standard);
    memcpy(worldToLight4x4, worldToLight, sizeof worldToLight4x4);
    matricesValid &= ~0xCu;
}

const float* CMini3D::getObjectToLightMatrixWithProjection()
{
    if ((matricesValid & mini3d_internal::kObjectToLightValid) == 0) {
        // Object to world first, then world to light. The pointer returned names a shared array
        // that the next rebuild overwrites.
        mini3d_internal::multiply4x4(objectToLightWithProjection4x4, getObjectToWorldMatrix(),
                                     worldToLightWithProjection4x4);
        matricesValid |= mini3d_internal::kObjectToLightValid;
    }
    return objectToLightWithProjection4x4;
}

// The order of the camera calls matters: setZoom needs the window's aspect, setViewOrientation
// builds the base frame from the zoom and forwards the projection, and setOrigin comes last to
// bring the view position into the frame.
void CMini3D::setValidStates()
{
    setProjectionMode(0);
    setNearFarClippingPlane(1.0f, 2550.0f);
    setWindow(0.0f, 0.0f, static_cast<float>(PIXX), static_cast<float>(PIXY));
    setZoom(1.0f, eZoomFit);
    setViewPosition(CVector(0.0f, 0.0f, 0.0f));
    setViewOrientation(CEulerAngles(0.0f, 0.0f, 0.0f));
    setOrigin(CVector(0.0f, 0.0f, 0.0f));

    setAmbientLight(0.5f, 0.5f, 0.5f);
    setLightVector(CVector(-1.0f, -1.0f, 1.0f), 0);
    for (int i = 1; i < kNumLights; ++i) {
        setLightColor(0.0f, 0.0f, 0.0f, i);
        // Written straight to the array, without normalising, so the vector stays exactly zero and
        // isLightActive reports the light as off.
        iLightDir[i] = CVector(0.0f, 0.0f, 0.0f);
    }
    setFog(0, 0, 0, 100.0f, 1000.0f, 1.0f);
    setOpacity(1.0f);
    setAlphaRef(0);
    setDestBlend(0);
    setSrcBlend(0);
    blendFlag = 0;
    setMultiTextureBlend(0);
    fogFlag = 0;
    setFillMode(2);
    setCullMode(0);
    setTextureClamp(0, 0);
    setTextureTransform(nullptr, -1);
    setTextureProjection(nullptr);
    setZCmpFunc(1);
    setARGB(1.0f, 1.0f, 1.0f, 1.0f);
}

/*
 * Derives a light's drawing and culling data from a few inputs and gathers a frame's lights in a
 * fixed queue. deriveSize turns range, focal length and aspect into a size; precomputeStuff goes
 * from the size back to these, then calls computeWorldToLightMatrix, which fills the transform,
 * projection, half extents and world box. The tests, clip volumes and render state read those
 * results, so that call has to follow a change of place, size or angles. Falloff and gobo textures
 * are borrowed pointers, while the third texture is owned by its light.
 */
#include "render/light_info.h"

#include "foundation/core/fatal.h"
#include "foundation/math/clip_volume.h"
#include "foundation/math/math_utils.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/string_utils.h"
#include "render/mini3d.h"
#include "render/texture_struct.h"

#include <cmath>
#include <cstring>

// Filled from the front by findTexture, so the first entry with an empty name marks the end of the
// used part. Lights keep pointers into this array, which stay valid because it never moves.
textureStruct CBasicLightInfo::textureList[kTextureListSize];

namespace {

// Gives the texture a name and nothing more; the default textures below are loaded later, by
// cacheDefaultLightTextures.
textureStruct namedTexture(const char* name)
{
    textureStruct texture;
    texture.setName(name);
    return texture;
}

// The default textures live outside textureList, so resetTextureList doesn't touch them.
textureStruct spotTex = namedTexture("lights\\default_spot.tga");
textureStruct spotFalloffTex = namedTexture("lights\\default_spot_falloff.tga");
textureStruct omniFalloffTex = namedTexture("lights\\default_omni_falloff.tga");
textureStruct fakeSpotTex = namedTexture("lights\\default_fake_spot.tga");
textureStruct fakeSpotFalloffTex = namedTexture("lights\\default_fake_spot_falloff.tga");

CDynamicLightQueue sDynamicLightQueue;

textureStruct* findTexture(const char* name)
{
    // A null or empty name yields null, which is how the setters clear a texture.
    if (name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    for (int i = 0; i < CBasicLightInfo::kTextureListSize; ++i) {
        textureStruct* const entry = CBasicLightInfo::getTextureListEntry(i);
        // Reaching an empty entry proves that the name isn't in the list, since entries are taken
        // in order and not given back singly. The entry is claimed by writing the name.
        if (entry->name[0] == '\0') {
            entry->setName(name);
            return entry;
        }
        if (__kvo_stricmp(entry->name, name) == 0) {
            return entry;
        }
    }
    // Reached only when all 128 entries hold other names.
    GTFO("CBasicLightInfo::findTexture - no free texture slots");
}

void setProjectionRows(float p[4][4], const float rows[16])
{
    // Both sides are 16 floats in row order, so one block copy fills the matrix.
    memcpy(p, rows, sizeof(float) * 16);
}

// The transform as a 4 x 4 row-vector matrix.
void toMatrix4x4(const CXForm& x, float out[16])
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            out[r * 4 + c] = x.m[r][c];
        }
        // The transform has three columns; the fourth is 0, 0, 0, 1, which leaves a point's fourth
        // coordinate at 1. Row 3 holds the translation.
        out[r * 4 + 3] = r == 3 ? 1.0f : 0.0f;
    }
}

// The sign pattern of corner k: a component is negative when its bit of k is set.
CVector signedCorner(int k, const CVector& half)
{
    // For example k = 5, binary 101, gives (-x, y, -z).
    return CVector((k & 1) ? -half.x : half.x, (k & 2) ? -half.y : half.y, (k & 4) ? -half.z : half.z);
}

}  // namespace

CDynamicLightQueue* gDynamicLightQueue = &sDynamicLightQueue;

// ---------------------------------------------------------------------------------------------
// Values and copies

CBasicLightInfo::CBasicLightInfo() : thirdTexture(nullptr), falloffTexture(nullptr), goboTexture(nullptr)
{
    // setDefaults leaves the name alone, so it has to start out empty here.
    name[0] = '\0';
}

// The pointers are cleared before the assignment because operator= deletes the third texture it
// finds in the target.
CBasicLightInfo::CBasicLightInfo(const CBasicLightInfo& other)
    : thirdTexture(nullptr), falloffTexture(nullptr), goboTexture(nullptr)
{
    *this = other;
}

CBasicLightInfo::~CBasicLightInfo()
{
    freeMemory();
}

CBasicLightInfo& CBasicLightInfo::operator=(const CBasicLightInfo& other)
{
    // Without this test a self-assignment would delete the third texture and then go on using the
    // light as its own source.
    if (this == &other) {
        return *this;
    }
    // The duplicate is made before anything in the target changes, and the old texture is deleted
    // only afterwards.
    textureStruct* copy = nullptr;
    if (other.thirdTexture != nullptr) {
        copy = new textureStruct(*other.thirdTexture);
        if (copy == nullptr) {
            GTFO("CBasicLightInfo::operator= - Out of memory");
        }
    }
    delete thirdTexture;
    memcpy(name, other.name, sizeof name);
    lightType = other.lightType;
    position = other.position;
    innerFalloff = other.innerFalloff;
    fallOff = other.fallOff;
    size = other.size;
    color = other.color;
    intensity = other.intensity;
    lightSetFlag = other.lightSetFlag;
    otherSwitch = other.otherSwitch;
    lightActorFlag = other.lightActorFlag;
    castActorShadows = other.castActorShadows;
    castSetShadows = other.castSetShadows;
    bakedFlag = other.bakedFlag;
    angles = other.angles;
    focalLength = other.focalLength;
    aspect = other.aspect;
    nearClip = other.nearClip;
    privateShadowLight = other.privateShadowLight;
    outdoorStyleLight = other.outdoorStyleLight;
    orientation = other.orientation;
    worldToLight = other.worldToLight;
    memcpy(lightProjection, other.lightProjection, sizeof lightProjection);
    halfExtents = other.halfExtents;
    worldBox = other.worldBox;
    owner = other.owner;
    thirdTexture = copy;
    // These two are shared, not duplicated: both lights point to the same texture entries
    // afterwards.
    falloffTexture = other.falloffTexture;
    goboTexture = other.goboTexture;
    return *this;
}

void CBasicLightInfo::setDefaults()
{
    lightType = eLightType_Omni;
    position = CVector(0.0f, 0.0f, 0.0f);
    innerFalloff = 0.0f;
    fallOff = 32.0f;
    size = CVector(32.0f, 32.0f, 32.0f);
    color = 0x00FFFFFF;
    intensity = 1.0f;
    lightSetFlag = 1;
    otherSwitch = 1;
    lightActorFlag = 1;
    castActorShadows = 0;
    castSetShadows = 0;
    bakedFlag = 1;
    angles = CEulerAngles(0.0f, 0.0f, 0.0f);
    focalLength = 28.0f;
    aspect = 1.0f;
    nearClip = 1.0f;
    privateShadowLight = 0;
    outdoorStyleLight = 0;
    orientation.identity();
    worldToLight = xformIdentity;
    memset(lightProjection, 0, sizeof lightProjection);
    halfExtents = size * 0.5f;
    // The box stays empty and the projection all zero until computeWorldToLightMatrix runs, so
    // defaults alone don't make a light ready for drawing.
    worldBox.setEmpty();
    owner = 0;
    falloffTexture = nullptr;
    goboTexture = nullptr;
}

// Drops the borrowed textures and deletes the owned one. Clearing the pointer makes a second call
// harmless, which matters because the destructor calls this again after an explicit call.
void CBasicLightInfo::freeMemory()
{
    falloffTexture = nullptr;
    goboTexture = nullptr;
    delete thirdTexture;
    thirdTexture = nullptr;
}

void CDynamicLightInfo::setDefaults()
{
    // The base defaults must come first: they set bakedFlag to 1, which is cleared below.
    CBasicLightInfo::setDefaults();
    castActorShadows = 0;
    castSetShadows = 0;
    bakedFlag = 0;
    lightingMode = 2;
}

// ---------------------------------------------------------------------------------------------
// Textures

void CBasicLightInfo::setFalloffTexture(const char* textureName)
{
    falloffTexture = findTexture(textureName);
}

void CBasicLightInfo::setGoboTexture(const char* textureName)
{
    goboTexture = findTexture(textureName);
}

// Writes both outputs without testing them, so neither pointer may be null. Callers that want one
// texture pass a dummy for the other.
void CBasicLightInfo::getDefaultLightTextures(s32 type, textureStruct** gobo, textureStruct** falloff)
{
    switch (type) {
    // An omni light shares the spot's gobo and differs only in its falloff.
    case eLightType_Omni:
        *gobo = &spotTex;
        *falloff = &omniFalloffTex;
        break;
    case eLightType_FakeSpot:
        *gobo = &fakeSpotTex;
        *falloff = &fakeSpotFalloffTex;
        break;
    // Spot, directional and two-sided spot lights all end here, as does an unknown type.
    default:
        *gobo = &spotTex;
        *falloff = &spotFalloffTex;
        break;
    }
}

// The choice depends on lightType, so the type must be set before this is called; a later change
// of type doesn't update the texture.
void CBasicLightInfo::setDefaultFalloffTexture()
{
    textureStruct* gobo = nullptr;
    getDefaultLightTextures(lightType, &gobo, &falloffTexture);
}

void CBasicLightInfo::setDefaultGoboTexture()
{
    textureStruct* falloff = nullptr;
    getDefaultLightTextures(lightType, &goboTexture, &falloff);
}

bool CBasicLightInfo::cacheDefaultLightTextures(CStrList& errors, CStrList& dependencies)
{
    textureStruct* const textures[] = {&spotTex, &spotFalloffTex, &omniFalloffTex, &fakeSpotTex, &fakeSpotFalloffTex};
    bool all = true;
    for (textureStruct* texture : textures) {
        DynamicString error;
        // A failure doesn't end the loop, so one call reports every default texture that can't be
        // cached.
        if (!CMini3D::cacheTexture(texture, error, dependencies)) {
            errors.add(error);
            all = false;
        }
    }
    return all;
}

// Empties the entries but not the lights that point to them. Such a light then refers to a
// nameless entry that findTexture may hand to another name, so lights need their textures set
// again after a reset.
void CBasicLightInfo::resetTextureList()
{
    for (textureStruct& entry : textureList) {
        entry = textureStruct();
    }
}

// ---------------------------------------------------------------------------------------------
// Volumes and transforms

float CBasicLightInfo::spotScale() const
{
    // Scales a spot's x so that the cone's side lies at |x| = z in light space. With size.x = 64
    // and size.z = 32 the half width at depth 32 is 32 and the scale is 1; with size.x = 32 it is
    // 2, and half width 16 becomes 32.
    return lightType == eLightType_Spot || lightType == eLightType_TwoSidedSpot ? 2.0f * size.z / size.x : 1.0f;
}

void CBasicLightInfo::deriveSize()
{
    // Half the width at depth 1. A focal length of 28 gives about 0.643; focalLength must not be
    // 0.
    const float t = 18.0f / focalLength;
    switch (lightType) {
    case eLightType_Omni:
    case eLightType_TwoSidedSpot:
    case eLightType_FakeSpot:
        size = CVector(2.0f * fallOff, 2.0f * fallOff, 2.0f * fallOff);
        break;
    case eLightType_Spot:
        // With range 32, focal length 28 and aspect 1 this is about (41.1, 41.1, 32).
        // precomputeStuff gets the same values back: 36 * 32 / 41.1 is 28.
        size = CVector(2.0f * fallOff * t, 2.0f * fallOff * t / aspect, fallOff);
        break;
    case eLightType_Directional:
        // The width and height don't grow with the range, because a directional light's volume is
        // a box and not a cone.
        size = CVector(2.0f * t, 2.0f * t / aspect, fallOff);
        break;
    default:
        GTFO("CBasicLightInfo::deriveSize - Shouldn't have type here %d", lightType);
    }
}

// Works from size as the master value and overwrites the range, and for both spot kinds the aspect
// and focal length too. Those kinds divide by size.x and size.y, which must not be 0.
void CBasicLightInfo::precomputeStuff()
{
    switch (lightType) {
    case eLightType_Omni:
    case eLightType_FakeSpot:
        // The range reaches the corners of the box: a size of (64, 64, 64) gives about 55.4, not
        // 32. Calling deriveSize and then this therefore enlarges an omni light's range.
        fallOff = (size * 0.5f).length();
        break;
    case eLightType_Directional:
        fallOff = size.z;
        break;
    case eLightType_Spot:
        fallOff = size.z;
        aspect = size.x / size.y;
        focalLength = 36.0f * size.z / size.x;
        break;
    case eLightType_TwoSidedSpot:
        // The volume extends to both sides of the light, so the range is half the depth and the
        // focal length uses 18 where the plain spot uses 36.
        fallOff = size.z / 2.0f;
        aspect = size.x / size.y;
        focalLength = 18.0f * size.z / size.x;
        break;
    default:
        GTFO("CBasicLightInfo::deriveSize - Shouldn't have type here %d", lightType);
    }
    computeWorldToLightMatrix(nullptr);
    // Clears the flags on the light itself, so shadow settings made earlier are lost for such a
    // light.
    if (outdoorStyleLight != 0) {
        castActorShadows = 0;
        castSetShadows = 0;
    }
}

void CBasicLightInfo::computeWorldToLightMatrix(const CMatrix* orientationOrNull)
{
    if (orientationOrNull != nullptr) {
        // The angles aren't updated from the matrix. A later call with null, such as the one in
        // precomputeStuff, rebuilds the orientation from the angles and drops this one.
        orientation = *orientationOrNull;
    } else {
        orientation.genMatrix(angles);
    }
    const float s = spotScale();
    // Only x and y are scaled; z stays a true distance, so it can be compared directly with
    // nearClip and fallOff.
    const CVector x = orientation.getColumn(0) * s;
    const CVector y = orientation.getColumn(1) * s;
    const CVector z = orientation.getColumn(2);
    worldToLight = xformIdentity;
    for (int i = 0; i < 3; ++i) {
        worldToLight.m[i][0] = (&x.x)[i];
        worldToLight.m[i][1] = (&y.x)[i];
        worldToLight.m[i][2] = (&z.x)[i];
    }
    // Uses the scaled axes, so a world point p comes out as (p - position) . axis, and the light
    // itself lands on the origin.
    worldToLight.setTranslation(CVector(-position.dotProduct(x), -position.dotProduct(y), -position.dotProduct(z)));

    const float n = nearClip;
    const CVector& sz = size;
    switch (lightType) {
    case eLightType_Spot: {
        // The projective form maps depth between the near plane and the range, so projected
        // textures and shadows line up at every depth.
        const float range = fallOff - n != 0.0f ? fallOff - n : 1.0f;
        // Here u = (x + z) / 2, v = (z - y) / 2 and q = z, so u / q runs from 0 to 1 across the
        // cone. w is (z - n) / range before the division by q: with n = 1 and range limit 32,
        // depth 1 gives 0 and depth 32 gives 1.
        const float rows[16] = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0.5f, 0.5f, 1.0f / range, 1, 0, 0, -n / range, 0};
        setProjectionRows(lightProjection, rows);
        break;
    }
    case eLightType_Omni:
    case eLightType_FakeSpot: {
        // Maps the centred box to 0 to 1 on each axis with q fixed at 1, so there is no
        // perspective. For size.x = 64, x = -32 gives 0 and x = 32 gives 1; v is flipped.
        const float rows[16] = {1 / sz.x, 0, 0, 0, 0, -1 / sz.y, 0, 0, 0, 0, 1 / sz.z, 0, 0.5f, 0.5f, 0.5f, 1};
        setProjectionRows(lightProjection, rows);
        break;
    }
    case eLightType_Directional: {
        // As for the omni box, except that depth starts at the near plane: w is 0 at z = n and 1
        // at z = size.z.
        const float rows[16] = {1 / sz.x, 0, 0, 0, 0, -1 / sz.y, 0, 0, 0, 0, 1 / (sz.z - n), 0,
                                0.5f,     0.5f, -n / (sz.z - n), 1};
        setProjectionRows(lightProjection, rows);
        break;
    }
    case eLightType_TwoSidedSpot: {
        const float rows[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0.5f, 0.5f, 1 / sz.z, 1, 0, 0, 0.5f, 0};
        setProjectionRows(lightProjection, rows);
        break;
    }
    default:
        GTFO("CBasicLightInfo::computeWorldToLightMatrix - Don't know light of %d type", lightType);
    }
    // getVolumePoints reads halfExtents, orientation and position, so the box can only be built
    // after these are up to date.
    halfExtents = size * 0.5f;
    CVector points[8];
    getVolumePoints(points, false);
    worldBox.setEmpty();
    for (const CVector& point : points) {
        worldBox.add(point);
    }
}

void CBasicLightInfo::getVolumePoints(CVector* points, bool coneCrossSection) const
{
    // Together the two tables walk round a rectangle: (1, 1), (-1, 1), (-1, -1), (1, -1).
    static const float kCornerA[4] = {1, -1, -1, 1};
    static const float kCornerB[4] = {1, 1, -1, -1};
    const float s = spotScale();
    for (int k = 0; k < 8; ++k) {
        CVector local;
        switch (lightType) {
        case eLightType_Spot: {
            const float a = kCornerA[k & 3];
            const float b = kCornerB[k & 3];
            // Offsets per unit of depth, with z = 1. For size (64, 48, 32) the cross-section form
            // gives 2 and 1.5, the other form 1 on both axes because it divides both by the same
            // scale.
            local = coneCrossSection ? CVector(a * size.x / size.z, b * size.y / size.z, 1.0f) : CVector(a / s, b / s, 1.0f);
            // The first four points lie on the near plane and the last four at the range.
            local = local * (k < 4 ? nearClip : fallOff);
            break;
        }
        case eLightType_Omni:
        case eLightType_TwoSidedSpot:
        case eLightType_FakeSpot:
            local = signedCorner(k, halfExtents);
            break;
        case eLightType_Directional:
            // The box starts at the light and extends size.z along its direction, where the other
            // boxes are centred on the light.
            local = CVector((k & 1) ? -halfExtents.x : halfExtents.x, (k & 2) ? -halfExtents.y : halfExtents.y,
                            (k & 4) ? 0.0f : size.z);
            break;
        default:
            GTFO("CBasicLightInfo::isVisible - Don't know how to handle light of type %d", lightType);
        }
        points[k] = position + orientation.transform(local);
    }
}

bool CBasicLightInfo::useCubeShadow() const
{
    return lightType == eLightType_Omni || lightType == eLightType_TwoSidedSpot || lightType == eLightType_FakeSpot;
}

CVector CBasicLightInfo::getLightPos() const
{
    // A fake spot shines from the middle of its box's upper y face: with size.y = 64 the point
    // lies 32 along the light's y axis.
    if (lightType == eLightType_FakeSpot) {
        return position + orientation.getColumn(1) * (size.y * 0.5f);
    }
    return position;
}

// ---------------------------------------------------------------------------------------------
// Drawing and tests

void CBasicLightInfo::setRenderState() const
{
    float worldToLight4x4[16];
    toMatrix4x4(worldToLight, worldToLight4x4);
    CMini3D::setWorldToLightMatrix(worldToLight4x4, &lightProjection[0][0], nearClip, fallOff);
    // Each channel becomes byte / 255 times the intensity and isn't clamped: a byte of 255 at
    // intensity 2 gives 2.0.
    const float red = static_cast<float>((color >> 16) & 0xFF) * intensity / 255.0f;
    const float green = static_cast<float>((color >> 8) & 0xFF) * intensity / 255.0f;
    const float blue = static_cast<float>(color & 0xFF) * intensity / 255.0f;
    CMini3D::setLightColor(red, green, blue, 0);
    CMini3D::setLightVector(orientation.getColumn(2), 0);
    // Without a texture the stage isn't touched and keeps what was bound before.
    if (falloffTexture != nullptr) {
        CMini3D::texture(falloffTexture, kFalloffStage);
    }
    if (goboTexture != nullptr) {
        CMini3D::texture(goboTexture, kGoboStage);
    }
    CMini3D::setTextureClamp(3, kFalloffStage);
    CMini3D::setTextureClamp(3, kGoboStage);
    CMini3D::setOmniLight(getLightPos(), fallOff, red, green, blue);
}

void CBasicLightInfo::setMini3dCamera(CDisplayList& /*list*/) const
{
    if (lightType == eLightType_Directional) {
        CMini3D::setProjectionMode(1);
        // focalLength / 18 is the inverse of the half width used in deriveSize, so the view
        // matches the volume's width.
        CMini3D::setZoom(focalLength / 18.0f, eZoomFit);
    } else {
        CMini3D::setProjectionMode(0);
        CMini3D::setFocalLength(focalLength, eZoomFit);
    }
    CMini3D::setViewPosition(position);
    CMini3D::setViewOrientation(orientation);
}

// Gives a rank rather than a real area: it falls with the view depth of the far side of the sphere
// round the world box. Depth 50 gives 2.
float CBasicLightInfo::getScreenArea() const
{
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    const CVector centre = worldBox.center();
    const float radius = (worldBox.max - worldBox.min).length() * 0.5f;
    const float depth = CMini3D::rotateZ(centre) + radius;
    if (depth <= 1.0f) {
        return 0.0f;
    }
    // The quotient is below 100 here, so subtracting 200 puts each private shadow light below all
    // others, even those that return 0.
    return 100.0f / depth - (privateShadowLight != 0 ? 200.0f : 0.0f);
}

bool CBasicLightInfo::isVisible() const
{
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    CVector points[8];
    getVolumePoints(points, true);
    u8 shared = 0xFF;
    for (const CVector& point : points) {
        // A bit survives only if all eight points have it, meaning that they all lie outside the
        // same view plane. The test errs towards visible: a volume past a corner of the view can
        // pass.
        shared &= CMini3D::returnCode(point);
    }
    return shared == 0;
}

// Tests the box's corners in light space against the light's volume, with one bit per side. Like
// isVisible it may accept a box that just misses, but a box that encloses the whole light is
// accepted correctly.
bool CBasicLightInfo::isBoxVisible(const CBoundingBox3D& box) const
{
    if (lightType < eLightType_Spot || lightType > eLightType_FakeSpot) {
        GTFO("CBasicLightInfo::isBoxVisible - Unknown light type %d", lightType);
    }
    u32 shared = 0xFF;
    for (int k = 0; k < 8; ++k) {
        const CVector p = worldToLightPoint(box.corner(k));
        u32 code = 0;
        if (lightType == eLightType_Spot) {
            // spotScale made the cone's sides |x| = z, so the depth itself is the limit.
            const float limit = fabsf(p.z);
            code |= p.z < nearClip ? 0x10 : 0;
            code |= p.z > fallOff ? 0x20 : 0;
            code |= p.x > limit ? 0x1 : 0;
            code |= p.x < -limit ? 0x2 : 0;
            code |= p.y > limit ? 0x4 : 0;
            code |= p.y < -limit ? 0x8 : 0;
        } else {
            code |= p.x > halfExtents.x ? 0x1 : 0;
            code |= p.x < -halfExtents.x ? 0x2 : 0;
            code |= p.y > halfExtents.y ? 0x4 : 0;
            code |= p.y < -halfExtents.y ? 0x8 : 0;
            if (lightType == eLightType_Directional) {
                code |= p.z > size.z ? 0x10 : 0;
                code |= p.z < 0.0f ? 0x20 : 0;
            } else {
                code |= p.z > halfExtents.z ? 0x10 : 0;
                code |= p.z < -halfExtents.z ? 0x20 : 0;
            }
        }
        // One corner inside settles it; the remaining corners could only leave the shared code at
        // 0.
        if (code == 0) {
            return true;
        }
        shared &= code;
    }
    return shared == 0;
}

void CBasicLightInfo::getWorldSpaceClipVolume(CClipVolume* volume) const
{
    const CVector X = orientation.getColumn(0);
    const CVector Y = orientation.getColumn(1);
    const CVector Z = orientation.getColumn(2);
    const CVector& P = position;
    switch (lightType) {
    case eLightType_Spot: {
        const float hx = halfExtents.x;
        const float hy = halfExtents.y;
        const CVector far[4] = {P + orientation.transform(CVector(hx, hy, size.z)),
                                P + orientation.transform(CVector(-hx, hy, size.z)),
                                P + orientation.transform(CVector(hx, -hy, size.z)),
                                P + orientation.transform(CVector(-hx, -hy, size.z))};
        // Each pair of far corners forms a side plane with the light's position: -x, +y, +x, -y.
        // The order within a pair decides which way the normal points, and it has to point out of
        // the cone.
        const int edges[4][2] = {{3, 1}, {1, 0}, {0, 2}, {2, 3}};
        const int inner[4] = {0, 2, 3, 1};
        for (int i = 0; i < 4; ++i) {
            const CVector n = computeNormal(P, far[edges[i][0]], far[edges[i][1]]);
            // The plane through the light is the upper bound, and a far corner on the opposite
            // side gives the lower one.
            volume->slabs[i] = {n, n.dotProduct(far[inner[i]]), n.dotProduct(P)};
        }
        volume->slabs[4] = {Z, Z.dotProduct(P) + nearClip, Z.dotProduct(P) + fallOff};
        volume->numSlabs = 5;
        break;
    }
    case eLightType_Omni:
    case eLightType_TwoSidedSpot:
    case eLightType_FakeSpot:
    case eLightType_Directional: {
        // A directional box begins at the light's position; the others reach half their depth to
        // either side.
        const float zMin = lightType == eLightType_Directional ? Z.dotProduct(P) : Z.dotProduct(P) - halfExtents.z;
        const float zMax = lightType == eLightType_Directional ? Z.dotProduct(P) + size.z : Z.dotProduct(P) + halfExtents.z;
        volume->slabs[0] = {X, X.dotProduct(P) - halfExtents.x, X.dotProduct(P) + halfExtents.x};
        volume->slabs[1] = {Y, Y.dotProduct(P) - halfExtents.y, Y.dotProduct(P) + halfExtents.y};
        volume->slabs[2] = {Z, zMin, zMax};
        volume->numSlabs = 3;
        break;
    }
    default:
        break;
    }
}

// The arrays need room for six entries, filled for every known type.
int CBasicLightInfo::getWorldSpaceClipPlanes(CVector* normals, float* distances) const
{
    const CVector X = orientation.getColumn(0);
    const CVector Y = orientation.getColumn(1);
    const CVector Z = orientation.getColumn(2);
    const CVector& P = position;
    switch (lightType) {
    case eLightType_Spot: {
        CClipVolume volume;
        getWorldSpaceClipVolume(&volume);
        for (int i = 0; i < 4; ++i) {
            normals[i] = volume.slabs[i].direction;
            // The four sides all pass through the light's position, so that point gives each
            // distance.
            distances[i] = normals[i].dotProduct(P);
        }
        normals[4] = -Z;
        distances[4] = -Z.dotProduct(P) - nearClip;
        normals[5] = Z;
        distances[5] = Z.dotProduct(P) + size.z;
        return 6;
    }
    case eLightType_Omni:
    case eLightType_TwoSidedSpot:
    case eLightType_FakeSpot:
    case eLightType_Directional: {
        const CVector axes[3] = {X, Y, Z};
        const float half[3] = {halfExtents.x, halfExtents.y, halfExtents.z};
        for (int i = 0; i < 3; ++i) {
            const float d = axes[i].dotProduct(P);
            normals[2 * i] = -axes[i];
            // With d = 10 and a half extent of 4, the pair reads -a . p <= -6 and a . p <= 14, so
            // a . p lies between 6 and 14.
            distances[2 * i] = -d + half[i];
            normals[2 * i + 1] = axes[i];
            distances[2 * i + 1] = d + half[i];
        }
        if (lightType == eLightType_Directional) {
            // Replaces the centred depth planes with ones from the light to size.z ahead.
            distances[4] = -Z.dotProduct(P);
            distances[5] = Z.dotProduct(P) + size.z;
        }
        return 6;
    }
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// The dynamic light queue

void CDynamicLightQueue::addDynamicLightNextFrame(const CDynamicLightInfo& light)
{
    if (light.fallOff < kMinRange || count >= kMaxLights) {
        return;
    }
    // Copies into the next slot, duplicating the third texture and freeing what the slot held from
    // an earlier frame. reset only sets the count back, so old contents stay until then.
    entries[count] = light;
    ++count;
}

void CDynamicLightQueue::addGlowNextFrame(const CVector* position, float radius, u32 glowColor, int target,
                                          int shadows, int modeSwitch)
{
    CDynamicLightInfo light;
    // The constructor has applied the defaults; only what differs is set. The type comes before
    // the texture calls, which choose by it.
    light.lightType = eLightType_Omni;
    light.position = *position;
    light.innerFalloff = 0.0f;
    light.fallOff = radius;
    light.size = CVector(2.0f * radius, 2.0f * radius, 2.0f * radius);
    light.color = glowColor & 0x00FFFFFF;
    light.setDefaultGoboTexture();
    light.setDefaultFalloffTexture();
    light.lightSetFlag = target == 2 ? 0 : 1;
    light.lightActorFlag = target == 1 ? 0 : 1;
    light.lightingMode = modeSwitch != 0 ? 1 : 2;
    light.castActorShadows = shadows != 0 && light.lightActorFlag != 0 ? 1 : 0;
    light.castSetShadows = shadows != 0 && light.lightSetFlag != 0 ? 1 : 0;
    light.bakedFlag = 0;
    // Called directly because precomputeStuff would replace the range with the half diagonal:
    // radius 10 would become about 17.3.
    light.computeWorldToLightMatrix(nullptr);
    addDynamicLightNextFrame(light);
    light.freeMemory();
}

/*
 * Builds, moves and draws the sky from a fixed row of slots, each holding a dome, billboard,
 * cloud, star field or model put together from small blocks for texture, place, spin, drift and
 * fading. LoadBinary fills the slots, cache fetches their textures, materials and models, reinit
 * sets their motion to its start, process advances it, and draw renders the slots of one group
 * around the viewer. Lightning runs beside the layers: process counts its timer down and draw
 * turns it into white screen fills. Scripts reach the single sky box through what initClass
 * exports.
 */
#include "render/sky_box.h"

#include "foundation/core/address.h"
#include "foundation/math/byte_order.h"
#include "foundation/math/float_math.h"
#include "foundation/math/math_utils.h"
#include "foundation/math/matrix.h"
#include "foundation/streams/set_file_reading.h"
#include "foundation/streams/stream.h"
#include "foundation/strings/str_list.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/model.h"
#include "render/render_packet.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <cstring>
#include <new>

namespace {

// These planes hold only while the sky is drawn. Stars at a distance of 1000 lie between them, and
// larger models must fit inside the far one too.
constexpr float kSkyNearPlane = 0.25f;
constexpr float kSkyFarPlane = 2550.0f;
constexpr float kStarDistance = 1000.0f;
// A star's half size: a tenth of a degree.
constexpr float kStarHalfAngle = 0.0017453293f;
// Together with the lowest pitch this spreads the stars' centres from 9 degrees above the horizon
// to 72, a range of 63 degrees.
constexpr float kStarPitchRange = 1.0995574f;
constexpr float kStarLowestPitch = 0.15707964f;
constexpr float kTwoToThe31 = 2147483648.0f;
constexpr s32 kClearColourAndDepthInWindow = 0x23;

CSkyBox sSkyBox;
// The script's reference to the one sky box: a 32-bit slot.
u32 sSkyBoxScriptAddress = 0;

// On a short read the values before the failure have already been written; readAngles therefore
// reads into a local array and leaves its result untouched.
bool readFloats(CInStream& in, float* values, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!readBinary(in, &values[i])) {
            return false;
        }
    }
    return true;
}

bool readAngles(CInStream& in, CEulerAngles& angles)
{
    float values[3];
    if (!readFloats(in, values, 3)) {
        return false;
    }
    angles = CEulerAngles(values[0], values[1], values[2]);
    return true;
}

// The product is cut to a whole number, so 0.5 gives 127, or 0x7F000000. The opacity has to lie in
// 0 to 1: at 1.1 the value 280 loses its top bit in the shift and comes out as 24, almost
// transparent.
u32 alphaByte(float opacity)
{
    return static_cast<u32>(static_cast<s32>(255.0f * opacity)) << 24;
}

// The lighting switch, the fog settings and flag and the polygon flags a layer changes.
class CSaveLayerStates {
public:
    CSaveLayerStates()
        : red(::fogRed), green(::fogGreen), blue(::fogBlue), fogMin(CMini3D::fogMin), fogMax(CMini3D::fogMax),
          fogMaxValue(CMini3D::fogMaxValue)
    {
    }
    // This body runs before the member savers are destroyed, so the fog settings go back first and
    // the saved flags after them.
    ~CSaveLayerStates() { CMini3D::setFog(red, green, blue, fogMin, fogMax, fogMaxValue); }

private:
    CSaveLightEnable saveLighting;
    CSaveFogEnable saveFog;
    CSavePolyType savePoly;
    s32 red;
    s32 green;
    s32 blue;
    float fogMin;
    float fogMax;
    float fogMaxValue;
};

// Sky geometry is placed relative to this point at each draw, so the viewer can travel without
// getting nearer to it.
CVector viewerPosition()
{
    return CVector(CMini3D::vx, CMini3D::vy, CMini3D::vz);
}

// The numbers are the kinds stored in the sky data. Kind 0, an unknown kind and a failed
// allocation give null alike, which SetLayerType reports as false.
SkyBoxLayerInfo* makeLayer(int kind)
{
    switch (kind) {
    case 1:
        return new (std::nothrow) SkyBoxLayerDome;
    case 2:
        return new (std::nothrow) SkyBoxLayerBillboard;
    case 3:
        return new (std::nothrow) SkyBoxLayerCloud;
    case 4:
        return new (std::nothrow) SkyBoxLayerStarField;
    case 5:
        return new (std::nothrow) SkyBoxLayerModel;
    default:
        return nullptr;
    }
}

void CSkyBox_showLayer_proxy(void* frame)
{
    CSkyBox* const sky = frameObjectOrException<CSkyBox>(frame, 0, "CSkyBox::showLayer - called on NULL object");
    if (sky == nullptr) {
        return;
    }
    // The object is at offset 0 of the frame and the arguments follow in steps of four bytes,
    // matching the signature exported in initClass.
    const s32 slot = frameInt(frame, 4);
    // Checked here because showLayer itself ignores an empty slot silently, and a script should
    // hear about a wrong index.
    if (sky->getLayer(slot) == nullptr) {
        TalvoVirtualMachine::nativeFunctionException("CSkyBox::showLayer called with invalid layer index.",
                                                     eProcessTick_NativeFailure);
        return;
    }
    sky->showLayer(slot, frameBool(frame, 8));
}

void CSkyBox_setLightning_proxy(void* frame)
{
    CSkyBox* const sky = frameObjectOrException<CSkyBox>(frame, 0, "CSkyBox::setLightning - called on NULL object");
    float attack = 0.0f;
    float sustain = 0.0f;
    float decay = 0.0f;
    // The chain stops at the first argument refused, and the flash starts only when the three
    // times have been accepted.
    if (sky != nullptr && frameBoundedFloat(frame, 4, "CSkyBox::setLightning", "attack", attack) &&
        frameBoundedFloat(frame, 8, "CSkyBox::setLightning", "sustain", sustain) &&
        frameBoundedFloat(frame, 12, "CSkyBox::setLightning", "decay", decay)) {
        sky->setLightning(attack, sustain, decay);
    }
}

}  // namespace

CSkyBox* gSkyBox = &sSkyBox;
bool gRenderSkyBox = true;
// May stay null; LoadBinary then still reads the moon's values but hands them to nobody.
CSkyBox::MoonFcn CSkyBox::setLevelMoon = nullptr;
const char* const kDefaultDomeModelName = "skydome01.smf";

// --- Building blocks -----------------------------------------------------------------------------

SkyBoxLayerCommon::SkyBoxLayerCommon() {}

// Gives up the reference that Cache obtained for the material.
SkyBoxLayerCommon::~SkyBoxLayerCommon()
{
    CMaterialCache::removeReference(material);
}

bool SkyBoxLayerCommon::LoadBinary(CInStream& in)
{
    char textureName[kTextureNameBytes];
    char name[kMaterialNameBytes];
    if (!readName(in, textureName, sizeof textureName) || !readName(in, name, sizeof name) ||
        !readBinary(in, &opacity) || !readBinary(in, &fogAmount)) {
        return false;
    }
    // The names are stored only after the whole block has been read, whereas opacity and fogAmount
    // are read straight into their members and may change even when the load fails.
    SetTextureName(textureName);
    materialName = name;
    noMaterial = materialName.isEmpty();
    return true;
}

// Fails only over a named material that cannot be loaded. The texture is cached first, without
// affecting the result.
bool SkyBoxLayerCommon::Cache(String& error, CStrList& /*dependencies*/)
{
    if (texture.name[0] != '\0') {
        CMini3D::cacheTextureUngracefully(&texture);
    }
    // Held across the drop, so looking the same material up again finds it still cached.
    CMaterial* const held = material;
    if (held != nullptr) {
        CMaterialCache::addReference(held);
    }
    CMaterialCache::removeReference(material);
    material = nullptr;
    bool cached = true;
    if (!materialName.isEmpty()) {
        char name[kMaterialNameBytes];
        strncpy(name, materialName, sizeof name - 1);
        name[sizeof name - 1] = '\0';
        // The name is looked up without its extension: "clouds.mat" becomes "clouds". Only the
        // last dot counts.
        char* const dot = strrchr(name, '.');
        if (dot != nullptr) {
            *dot = '\0';
        }
        material = CMaterialCache::loadByName(name, 1, error);
        if (material != nullptr) {
            material->cacheUngracefully();
        } else {
            // Forgetting the name lets the layer fall back to its texture, and a later Cache
            // succeeds instead of failing on the same material again.
            materialName = "";
            noMaterial = true;
            cached = false;
        }
    }
    // If the same material was found again, the new reference keeps it alive; otherwise the old
    // one can go now.
    CMaterialCache::removeReference(held);
    return cached;
}

void SkyBoxLayerCommon::applyFog() const
{
    if (fogAmount > 0.0f) {
        // The ramp runs from 0 to the near plane, so whatever is visible lies beyond its end and
        // gets the same share of fog, fogAmount, however far away it is. Layers hold a
        // CSaveLayerStates around this call, because it overwrites the scene's settings.
        CMini3D::setFog(::fogRed, ::fogGreen, ::fogBlue, 0.0f, CMini3D::nearClip, fogAmount);
        CMini3D::fogFlag = 1;
    } else {
        CMini3D::fogFlag = 0;
    }
}

bool SkyBoxLayerPosition::LoadBinary(CInStream& in)
{
    return readBinary(in, &position);
}

bool SkyBoxLayerSpinning::LoadBinary(CInStream& in)
{
    return readAngles(in, start) && readAngles(in, rate);
}

// The angles are wrapped at each step, so they do not grow with playing time and lose precision.
void SkyBoxLayerSpinning::Process(float dt)
{
    current.pitch = wrapPi(current.pitch + rate.pitch * dt);
    current.heading = wrapPi(current.heading + rate.heading * dt);
    current.bank = wrapPi(current.bank + rate.bank * dt);
}

bool SkyBoxLayerTranslating::LoadBinary(CInStream& in)
{
    return SkyBoxLayerPosition::LoadBinary(in) && readBinary(in, &velocity) && readBinary(in, &wrapDistance);
}

// Drifts around the viewer and, once beyond wrapDistance horizontally, reappears on the opposite
// side. With velocity (3, 4, 0) and a distance of 500 the direction is (0.6, 0.8, 0), k is about
// 833 and the new x about -500.
void SkyBoxLayerTranslating::Process(float dt)
{
    current = current + velocity * dt;
    if (mathSqrt(current.x * current.x + current.z * current.z) <= wrapDistance) {
        return;
    }
    CVector direction = velocity;
    // A zero velocity has no direction to normalise, so the layer stays where it is.
    if (direction.x == 0.0f && direction.y == 0.0f && direction.z == 0.0f) {
        return;
    }
    direction.normalize();
    const float horizontal = mathSqrt(direction.x * direction.x + direction.z * direction.z);
    // A purely vertical drift has no opposite side to return to and would divide by zero below.
    if (horizontal == 0.0f) {
        return;
    }
    const float k = wrapDistance / horizontal - 0.00001f;
    current.x = -direction.x * k;
    current.z = -direction.z * k;
    // The height goes back to the loaded one; otherwise a rising layer would climb further with
    // each crossing.
    current.y = position.y;
}

bool SkyBoxLayerWorldRotating::LoadBinary(CInStream& in)
{
    return readAngles(in, start) && readAngles(in, rate) && readBinary(in, &radius);
}

// The position is worked out at once, so that a draw before the first Process already has a valid
// one.
void SkyBoxLayerWorldRotating::ReInit()
{
    current = start;
    updatePosition();
}

void SkyBoxLayerWorldRotating::Process(float dt)
{
    current.pitch += rate.pitch * dt;
    current.heading += rate.heading * dt;
    current.bank += rate.bank * dt;
    updatePosition();
}

void SkyBoxLayerWorldRotating::updatePosition()
{
    CMatrix orientation;
    orientation.genMatrix(current);
    // Turns the angles into a point on a sphere of the loaded radius around the viewer.
    position = orientation.getBodyZAxisInInertialSpace() * radius;
}

bool SkyBoxLayerFading::LoadBinary(CInStream& in)
{
    return readBinary(in, &fadeDistance);
}

void SkyBoxLayerFading::Update(float distance)
{
    // Opacity falls in a straight line: 1 at distance 0, 0.5 halfway, 0 from fadeDistance on. A
    // fadeDistance of 0 takes the first branch and so is never divided by.
    opacity = distance >= fadeDistance ? 0.0f : 1.0f - distance / fadeDistance;
}

bool SkyBoxLayerSizable::LoadBinary(CInStream& in)
{
    return readBinary(in, &halfWidth) && readBinary(in, &halfHeight);
}

SkyBoxLayerUsingModel::SkyBoxLayerUsingModel()
{
    instance.setModelName(kDefaultDomeModelName);
}

bool SkyBoxLayerUsingModel::LoadBinary(CInStream& in)
{
    char name[kFileBytes];
    if (!readName(in, name, sizeof name)) {
        return false;
    }
    instance.setModelName(name);
    // An empty name also counts as a failure. CSkyBox::LoadBinary tells it from a short read by
    // looking at the stored name, which is set just before.
    return name[0] != '\0';
}

// Having no model name is not an error here; there is simply nothing to fetch.
bool SkyBoxLayerUsingModel::Cache(String& error, CStrList& dependencies)
{
    return instance.getModelName()[0] == '\0' || instance.cache(error, dependencies, true);
}

// Chooses between three ways of drawing: with a layer material, or else a named texture, only the
// first mesh is rendered under it; with neither, the whole model is rendered by its own instance.
// Without a loaded model nothing is drawn and no state is changed.
void SkyBoxLayerUsingModel::Draw(textureStruct* texture, CMaterial* material, const CVector& offset,
                                 const CEulerAngles& orientation, float opacity)
{
    const CModel* const model = instance.getModelPtr();
    if (model == nullptr) {
        return;
    }
    CMini3D::enableClipping();
    CMini3D::setOrigin(viewerPosition() + offset);
    CMini3D::blendFlag = 1;
    CMini3D::setOpacity(opacity);
    // Paired with instanceRestore at the end, so nothing in between may return early.
    CMini3D::instance(orientation, CVector(0.0f, 0.0f, 0.0f));
    CMini3D::loadMatrix();
    const bool firstMesh = model->getMeshPartCount() > 0 && model->getPart(0).mesh != nullptr;
    if (material != nullptr) {
        material->select();
        if (firstMesh) {
            model->getPart(0).mesh->render();
        }
    } else if (texture != nullptr && texture->name[0] != '\0') {
        CMini3D::texture(texture, 0);
        if (firstMesh) {
            model->getPart(0).mesh->render();
        }
    } else {
        instance.render();
    }
    CMini3D::blendFlag = 0;
    CMini3D::instanceRestore();
}

bool SkyBoxLayerStars::LoadBinary(CInStream& in)
{
    if (!readBinary(in, &count)) {
        return false;
    }
    // The tables hold 256 stars.
    count = count < 0 ? 0 : (count > kMaxStars ? kMaxStars : count);
    return true;
}

// Scatters the stars anew and writes the opacity into their vertex colours, so a later change of
// opacity shows only after another call.
void SkyBoxLayerStars::ReInit(float alpha)
{
    const CVector offsets[4] = {CVector(kStarHalfAngle, kStarHalfAngle, 0.0f),
                                CVector(kStarHalfAngle, -kStarHalfAngle, 0.0f),
                                CVector(-kStarHalfAngle, -kStarHalfAngle, 0.0f),
                                CVector(-kStarHalfAngle, kStarHalfAngle, 0.0f)};
    for (int i = 0; i < count; ++i) {
        const float heading = kTwoPi * static_cast<float>(randomNumber()) / kTwoToThe31 - kPi;
        const float pitch = kStarPitchRange * static_cast<float>(randomNumber()) / kTwoToThe31 + kStarLowestPitch;
        // Gives a grey from 0 to 254, the same in red, green and blue.
        const u32 grey = randomNumber() % 255;
        const u32 colour = alphaByte(alpha) | grey << 16 | grey << 8 | grey;
        for (int corner = 0; corner < 4; ++corner) {
            // The offsets are angles, x added to the pitch and y to the heading. At distance 1000
            // a half angle of 0.0017 radians makes a star about 3.5 units high.
            const float a = pitch + offsets[corner].x;
            const float b = heading + offsets[corner].y;
            SD3DLVertex& v = vertices[4 * i + corner];
            v.x = kStarDistance * mathCos(b) * mathCos(a);
            v.y = kStarDistance * mathSin(a);
            v.z = kStarDistance * mathSin(b) * mathCos(a);
            v.unused = 0;
            v.color = colour;
            v.specular = 0;
            // The four corners share the texture's middle, so a star has one even colour.
            v.u = 0.5f;
            v.v = 0.5f;
        }
        // Four vertices and six indices per star: star 1 starts at vertex 4 and uses 4, 5, 6 and
        // 4, 6, 7. The last possible star starts at 1020, well within 16 bits.
        const u16 base = static_cast<u16>(4 * i);
        const u16 quad[6] = {base, static_cast<u16>(base + 1), static_cast<u16>(base + 2),
                             base, static_cast<u16>(base + 2), static_cast<u16>(base + 3)};
        memcpy(&indices[6 * i], quad, sizeof quad);
    }
}

void SkyBoxLayerStars::Draw(textureStruct* texture, CMaterial* material)
{
    CSaveBlendEnable saveBlending;
    CSaveFogEnable saveFog;
    CMini3D::enableClipping();
    CMini3D::setOrigin(viewerPosition());
    if (material != nullptr) {
        material->select();
    } else {
        // Without a material the states are reset first, so the stars do not inherit those of
        // whatever was drawn before.
        CMini3D::setDefaultMaterialStates();
        if (texture != nullptr && texture->name[0] != '\0') {
            CMini3D::texture(texture, 0);
        } else {
            // A white texture lets the grey of the vertices show as it is.
            CMini3D::selectWhiteTexture(0);
        }
    }
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(1);
    CMini3D::fogFlag = 0;
    CMini3D::loadMatrix();
    CMini3D::polyList(vertices, 4 * count, indices, 2 * count);
    CMini3D::setDestBlend(0);
}

// Draws a rectangle around a point given relative to the viewer, spanned by the x and y axes of
// the orientation. Blend factors and the polygon flag end at fixed values instead of their earlier
// ones; the cloud and billboard layers hold a CSaveLayerStates that puts the polygon flag back.
void DrawQuad(textureStruct* texture, CMaterial* material, const CVector& position, const CEulerAngles& orientation,
              float halfWidth, float halfHeight, float opacity)
{
    CSaveARGB saveColour;
    CSaveLightEnable saveLighting;
    CSaveBlendEnable saveBlending;
    CMini3D::setOrigin(viewerPosition());
    CMatrix axes;
    axes.genMatrix(orientation);
    const CVector x = axes.getBodyXAxisInInertialSpace() * halfWidth;
    const CVector y = axes.getBodyYAxisInInertialSpace() * halfHeight;
    const u32 colour = alphaByte(opacity) | 0xFFFFFFu;
    // The corners go around the rectangle from +x +y; the texture's u grows with x, while v grows
    // downwards against y. The indices cut it along the diagonal from corner 0 to corner 2.
    const CVector corners[4] = {position + x + y, position - x + y, position - x - y, position + x - y};
    const float uv[4][2] = {{1.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
    SD3DLVertex vertices[4];
    for (int i = 0; i < 4; ++i) {
        vertices[i].x = corners[i].x;
        vertices[i].y = corners[i].y;
        vertices[i].z = corners[i].z;
        vertices[i].unused = 0;
        vertices[i].color = colour;
        vertices[i].specular = 0;
        vertices[i].u = uv[i][0];
        vertices[i].v = uv[i][1];
    }
    static const u16 kIndices[6] = {0, 2, 1, 0, 3, 2};
    CMini3D::blendFlag = 1;
    CMini3D::setSrcBlend(0);
    CMini3D::setDestBlend(1);
    CMini3D::setLightEnable(0);
    CMini3D::polyFlag = 0;
    CMini3D::enableClipping();
    CMini3D::setTextureClamp(0, 0);
    if (material != nullptr) {
        material->select();
    } else if (texture != nullptr) {
        CMini3D::texture(texture, 0);
    }
    CMini3D::loadMatrix();
    CMini3D::polyList(vertices, 4, kIndices, 2);
    CMini3D::setSrcBlend(0);
    CMini3D::setDestBlend(0);
    CMini3D::enableClipping();
    CMini3D::polyFlag = 0xC0;
}

// --- Layers --------------------------------------------------------------------------------------

SkyBoxLayerDome::SkyBoxLayerDome()
{
    // Puts the dome one unit below the eye until a loaded position replaces this one.
    position.position = CVector(0.0f, -1.0f, 0.0f);
}

bool SkyBoxLayerDome::LoadBinary(CInStream& in, String& /*error*/, CStrList& /*dependencies*/)
{
    // The order of the calls is the order of the blocks in the stream and differs between layer
    // kinds, so it cannot be rearranged. The chain stops at the first block that fails.
    return common.LoadBinary(in) && position.LoadBinary(in) && model.LoadBinary(in) && spinning.LoadBinary(in);
}

bool SkyBoxLayerDome::Cache(String& error, CStrList& dependencies)
{
    return common.Cache(error, dependencies) && model.Cache(error, dependencies);
}

bool SkyBoxLayerDome::ReInit(String& error, CStrList& dependencies)
{
    spinning.ReInit();
    return common.ReInit(error, dependencies);
}

void SkyBoxLayerDome::Draw()
{
    // Has to come before applyFog and the other changes, as it records the state found at this
    // moment and restores it when the function ends.
    CSaveLayerStates saveStates;
    CSaveBlendEnable saveBlending;
    CMini3D::setMultiTextureBlend(0);
    CMini3D::blendFlag = 1;
    CMini3D::setSrcBlend(0);
    CMini3D::setDestBlend(0);
    CMini3D::setTextureClamp(0, 0);
    common.applyFog();
    CMini3D::setLightEnable(0);
    model.Draw(common.GetTexture(), common.GetMaterial(), position.position, spinning.GetCurrentSelfOrientation(),
               common.opacity);
}

bool SkyBoxLayerBillboard::LoadBinary(CInStream& in, String& /*error*/, CStrList& /*dependencies*/)
{
    return common.LoadBinary(in) && spinning.LoadBinary(in) && worldRotating.LoadBinary(in) && size.LoadBinary(in);
}

bool SkyBoxLayerBillboard::ReInit(String& error, CStrList& dependencies)
{
    spinning.ReInit();
    worldRotating.ReInit();
    return common.ReInit(error, dependencies);
}

void SkyBoxLayerBillboard::Process(float dt)
{
    spinning.Process(dt);
    worldRotating.Process(dt);
}

void SkyBoxLayerBillboard::Draw()
{
    CSaveLayerStates saveStates;
    common.applyFog();
    CMini3D::setLightEnable(0);
    // Taking the view's own angles keeps the picture parallel to the screen. The view already
    // includes the sky's turn, which CSkyBox::draw sets before drawing the layers. The bank is
    // replaced by the spin, turning the picture in its own plane.
    CEulerAngles facing = CMini3D::getViewOrientation();
    facing.bank = spinning.GetCurrentSelfOrientation().heading;
    DrawQuad(common.GetTexture(), common.GetMaterial(), worldRotating.GetCurrentPosition(), facing, size.halfWidth,
             size.halfHeight, common.opacity);
}

SkyBoxLayerCloud::SkyBoxLayerCloud()
{
    // Half sizes, so the default cloud is 200 by 200 units and lies 100 above the viewer.
    size.halfWidth = 100.0f;
    size.halfHeight = 100.0f;
    translating.position = CVector(0.0f, 100.0f, 0.0f);
}

bool SkyBoxLayerCloud::LoadBinary(CInStream& in, String& /*error*/, CStrList& /*dependencies*/)
{
    return common.LoadBinary(in) && spinning.LoadBinary(in) && translating.LoadBinary(in) && fading.LoadBinary(in) &&
           size.LoadBinary(in);
}

bool SkyBoxLayerCloud::ReInit(String& error, CStrList& dependencies)
{
    spinning.ReInit();
    translating.ReInit();
    const CVector offset = translating.GetCurrentPosition() - viewerPosition();
    fading.Update(mathSqrt(offset.x * offset.x + offset.z * offset.z));
    return common.ReInit(error, dependencies);
}

void SkyBoxLayerCloud::Process(float dt)
{
    spinning.Process(dt);
    // The drift goes before the fading, which needs the new position. That position is relative to
    // the viewer, so the length of its x and z is the horizontal distance.
    translating.Process(dt);
    const CVector& current = translating.GetCurrentPosition();
    fading.Update(mathSqrt(current.x * current.x + current.z * current.z));
}

void SkyBoxLayerCloud::Draw()
{
    CSaveLayerStates saveStates;
    common.applyFog();
    CMini3D::setLightEnable(0);
    // A pitch of minus a quarter turn lays the rectangle flat, and the spin then turns it about
    // the vertical.
    const CEulerAngles flat(-kHalfPi, spinning.GetCurrentSelfOrientation().heading, 0.0f);
    // The two opacities multiply: a layer at 0.8 halfway to its fade distance is drawn at 0.4.
    DrawQuad(common.GetTexture(), common.GetMaterial(), translating.GetCurrentPosition(), flat, size.halfWidth,
             size.halfHeight, common.opacity * fading.GetCurrentOpacity());
}

SkyBoxLayerStarField::SkyBoxLayerStarField()
{
    common.SetTextureName("white.tga");
}

bool SkyBoxLayerStarField::LoadBinary(CInStream& in, String& /*error*/, CStrList& /*dependencies*/)
{
    return common.LoadBinary(in) && stars.LoadBinary(in);
}

bool SkyBoxLayerStarField::ReInit(String& error, CStrList& dependencies)
{
    const bool ready = common.ReInit(error, dependencies);
    // The stars are made even when the material failed, and they take the opacity loaded with the
    // common block.
    stars.ReInit(common.opacity);
    return ready;
}

SkyBoxLayerModel::SkyBoxLayerModel()
{
    translating.position = CVector(0.0f, -1.0f, 0.0f);
}

bool SkyBoxLayerModel::LoadBinary(CInStream& in, String& /*error*/, CStrList& /*dependencies*/)
{
    return common.LoadBinary(in) && model.LoadBinary(in) && spinning.LoadBinary(in) && translating.LoadBinary(in);
}

bool SkyBoxLayerModel::Cache(String& error, CStrList& dependencies)
{
    return common.Cache(error, dependencies) && model.Cache(error, dependencies);
}

bool SkyBoxLayerModel::ReInit(String& error, CStrList& dependencies)
{
    translating.ReInit();
    spinning.ReInit();
    return common.ReInit(error, dependencies);
}

void SkyBoxLayerModel::Process(float dt)
{
    spinning.Process(dt);
    translating.Process(dt);
}

void SkyBoxLayerModel::Draw()
{
    CSaveLayerStates saveStates;
    common.applyFog();
    CMini3D::setLightEnable(0);
    // An unnamed texture is passed as null, so a model without a material of the layer's own is
    // drawn with the looks it came with.
    textureStruct* const texture = common.GetTexture()->name[0] != '\0' ? common.GetTexture() : nullptr;
    model.Draw(texture, common.GetMaterial(), translating.GetCurrentPosition(), spinning.GetCurrentSelfOrientation(),
               common.opacity);
}

// --- The sky box ---------------------------------------------------------------------------------

CSkyBox::CSkyBox()
{
    reset();
}

void CSkyBox::reset()
{
    for (int i = 0; i < kMaxLayers; ++i) {
        // Kind 0 deletes what the slot holds and leaves it empty. The false this returns is
        // expected and ignored.
        SetLayerType(i, 0);
    }
    targetAngles = CEulerAngles(0.0f, 0.0f, 0.0f);
    currentAngles = CEulerAngles(0.0f, 0.0f, 0.0f);
    lightningTimeLeft = 0.0f;
    lightningAttack = 0.0f;
    lightningSustain = 0.0f;
    lightningDecay = 0.0f;
    memset(layerGroups, 0, sizeof layerGroups);
}

// A slot that already has this kind keeps its object with its settings. Otherwise the old layer is
// deleted first, so a failure leaves the slot empty; asking for kind 0 reports false as well.
bool CSkyBox::SetLayerType(int slot, int kind)
{
    if (slot < 0 || slot >= kMaxLayers) {
        return false;
    }
    if (layers[slot] != nullptr && layers[slot]->kind == kind) {
        return true;
    }
    delete layers[slot];
    layers[slot] = makeLayer(kind);
    if (layers[slot] == nullptr) {
        return false;
    }
    layers[slot]->kind = kind;
    return true;
}

bool CSkyBox::LoadBinary(CInStream& in, String& error, CStrList& dependencies)
{
    // The old sky is gone from here on. If the load fails, layers read before the failure stay in
    // their slots.
    reset();
    s32 count = 0;
    if (!readBinary(in, &count)) {
        error.printf("The file ends in the sky layers.");
        return false;
    }
    // A record of no layer kind, or past the last slot, is noted and only its kind read; the load
    // then reports failure without a message, and so does a layer that names no model.
    bool everyKindTaken = true;
    for (int slot = 0; slot < count; ++slot) {
        s32 kind = 0;
        if (!readBinary(in, &kind)) {
            error.printf("The file ends in the sky block.");
            return false;
        }
        if (!SetLayerType(slot, kind)) {
            everyKindTaken = false;
            continue;
        }
        SkyBoxLayerInfo& layer = *layers[slot];
        if (!layer.LoadBinary(in, error, dependencies)) {
            // An empty model name is the one failure that gets no message, because the stream did
            // not end there.
            const SkyBoxLayerUsingModel* const model = layer.GetModel();
            if (model == nullptr || model->instance.getModelName()[0] != '\0') {
                error.printf("The file ends in sky layer %d.", slot);
            }
            return false;
        }
        layer.active = true;
        layer.shown = true;
    }
    CVector moonDirection;
    s32 moonColour[3];
    // Read even when nobody wants the moon, since the layer groups follow it in the stream.
    if (!readBinary(in, &moonDirection) || !readBinary(in, &moonColour[0]) || !readBinary(in, &moonColour[1]) ||
        !readBinary(in, &moonColour[2])) {
        error.printf("The file ends in the sky block.");
        return false;
    }
    if (setLevelMoon != nullptr) {
        setLevelMoon(moonDirection, moonColour[0], moonColour[1], moonColour[2]);
    }
    // There is one group for each slot, however many layer records came before.
    for (int i = 0; i < kMaxLayers; ++i) {
        if (!readBinary(in, &layerGroups[i])) {
            error.printf("The file ends in the sky block.");
            return false;
        }
    }
    return everyKindTaken;
}

// Stops at the first layer that fails, leaving the later ones without their textures and models.
bool CSkyBox::cache(String& error, CStrList& dependencies)
{
    for (SkyBoxLayerInfo* layer : layers) {
        if (layer != nullptr && layer->active && !layer->Cache(error, dependencies)) {
            return false;
        }
    }
    return true;
}

bool CSkyBox::reinit(String& error, CStrList& dependencies)
{
    for (SkyBoxLayerInfo* layer : layers) {
        if (layer == nullptr || !layer->active) {
            continue;
        }
        if (!layer->ReInit(error, dependencies)) {
            return false;
        }
        // Also brings back a layer that a script had hidden.
        layer->shown = true;
    }
    return true;
}

void CSkyBox::process(float dt)
{
    for (SkyBoxLayerInfo* layer : layers) {
        if (layer != nullptr && layer->active) {
            layer->Process(dt);
        }
    }
    currentAngles = lagGracefully(currentAngles, targetAngles, dt, 0.2f, 0.2f);
    if (lightningTimeLeft > 0.0f) {
        // Stops at exactly 0, which drawLightning takes as the end of the flash.
        lightningTimeLeft = lightningTimeLeft > dt ? lightningTimeLeft - dt : 0.0f;
    }
}

void CSkyBox::setAngles(float pitch, float bank, float heading, bool snap)
{
    // The arguments come as pitch, bank, heading, while the angles are built as pitch, heading,
    // bank. Without snap, process moves the current angles towards the target gradually.
    targetAngles = CEulerAngles(pitch, heading, bank);
    if (snap) {
        currentAngles = targetAngles;
    }
}

bool CSkyBox::isEmpty() const
{
    for (const SkyBoxLayerInfo* layer : layers) {
        if (layer != nullptr && layer->kind != 0) {
            return false;
        }
    }
    return true;
}

void CSkyBox::showLayer(int slot, bool show)
{
    if (getLayer(slot) != nullptr) {
        layers[slot]->shown = show;
    }
}

void CSkyBox::setLightning(float attack, float sustain, float decay)
{
    lightningAttack = attack;
    lightningSustain = sustain;
    lightningDecay = decay;
    // The time left covers the three phases together and runs down; a new call restarts a flash
    // still in progress.
    lightningTimeLeft = attack + sustain + decay;
}

// The layers are set going when the scene is set up, not here: two views that see different sky
// groups draw twice a frame, and each change of group would restart the motion, roll new stars and
// show layers a script had hidden.
void CSkyBox::draw(int group)
{
    CSaveARGB saveColour;
    CSaveSrcBlend saveSrcBlend;
    CSaveDestBlend saveDestBlend;
    if (!gRenderSkyBox) {
        return;
    }
    const SkyBoxLayerInfo* const first = layers[0];
    if (first != nullptr) {
        const SkyBoxLayerCommon* const common = const_cast<SkyBoxLayerInfo*>(first)->GetCommon();
        // When the layer in slot 0 is off, hidden or partly transparent, it cannot cover the old
        // picture, so the window is cleared first.
        if (!first->active || !first->shown || (common != nullptr && common->opacity < 1.0f)) {
            CMini3D::clear(kClearColourAndDepthInWindow);
        }
    }
    {
        CSaveViewOrient saveOrientation;
        const float nearZ = CMini3D::nearClip;
        const float farZ = CMini3D::farClip;
        CMatrix view;
        CMini3D::getViewOrientation(view);
        CMatrix turn;
        // The sky's own angles are applied by turning the view, so the layers need not know about
        // them.
        turn.genMatrix(currentAngles);
        CMatrix turned;
        matrixConcatonate(&turned, view, turn);
        // The planes take effect when the orientation is set.
        CMini3D::setNearFarClippingPlane(kSkyNearPlane, kSkyFarPlane);
        CMini3D::setViewOrientation(turned);
        for (int slot = 0; slot < kMaxLayers; ++slot) {
            if (layerGroups[slot] != group) {
                continue;
            }
            // Done before each slot of the group, so that one layer's states do not reach the
            // next.
            CMini3D::setDefaultMaterialStates();
            SkyBoxLayerInfo* const layer = layers[slot];
            if (layer != nullptr && layer->active && layer->shown) {
                layer->Draw();
            }
        }
        // Must stay inside this block: the planes take effect with the next orientation set, which
        // is the one saveOrientation puts back as the block ends.
        CMini3D::setNearFarClippingPlane(nearZ, farZ);
    }
    CMini3D::setTextureTransform(nullptr, -1);
    // Comes after the block so that the fills are drawn with the normal view and planes.
    drawLightning();
}

void CSkyBox::drawLightning()
{
    if (lightningTimeLeft <= 0.0f) {
        lightningBrightness = 0.0f;
        return;
    }
    const float t = lightningTimeLeft;
    float brightness = 1.0f;
    // Time runs down, so the attack is the highest part. With 0.1, 0.2 and 0.3 seconds, 0.55 left
    // gives 0.05 / 0.1 = 0.5, 0.4 left gives 1, and 0.15 left gives 0.15 / 0.3 = 0.5. A decay of 0
    // does not reach its division, as the time left is above 0.
    if (t > lightningSustain + lightningDecay) {
        brightness = (lightningAttack + lightningSustain + lightningDecay - t) / lightningAttack;
    } else if (t < lightningDecay) {
        brightness = t / lightningDecay;
    }
    // A new random factor at each draw makes the flash flicker.
    brightness *= static_cast<float>(randomNumber()) / kTwoToThe31;
    // Held to its 0..1: times whose sum rounds away from the parts would give a brightness the screen
    // fills below could loop on for ever, and the alpha byte could not hold.
    brightness = brightness > 0.0f ? (brightness < 1.0f ? brightness : 1.0f) : 0.0f;
    CSaveBlendEnable saveBlending;
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(1);
    CMini3D::setARGB(0xFFFFFFFFu);
    // Above half brightness one full white fill is added: 0.8 gives 1.6, then 0.6, which ends the
    // loop. At 1 the count goes from 2 to 1 and also stops after one.
    for (float s = 2.0f * brightness; s > 1.0f; s -= 1.0f) {
        CMini3D::boxFill(0, 0, PIXX, PIXY);
    }
    CMini3D::setARGB(alphaByte(brightness) | 0xFFFFFFu);
    CMini3D::boxFill(0, 0, PIXX, PIXY);
    CMini3D::setDestBlend(0);
    lightningBrightness = brightness;
}

// There is a single sky box, so a script's reference is good only if it is this very address.
bool CSkyBox::isLiveObject(const CSkyBox* sky)
{
    return sky == gSkyBox;
}

void CSkyBox::initClass()
{
    // Scripts are given the address of this variable, not of a copy, so it has to be static and
    // filled in here.
    sSkyBoxScriptAddress = toAddress32(gSkyBox);
    TalvoVirtualMachine::exportClass("CSkyBox", nullptr, -1);
    TalvoVirtualMachine::exportGlobalVariable("@CSkyBox gSkyBox", &sSkyBoxScriptAddress, nullptr, nullptr);
    TalvoVirtualMachine::exportNativeFunction("CSkyBox", "void showLayer(int layer, bool show)",
                                              CSkyBox_showLayer_proxy);
    TalvoVirtualMachine::exportNativeFunction("CSkyBox", "void setLightning(float attack, float sustain, float decay)",
                                              CSkyBox_setLightning_proxy);
}

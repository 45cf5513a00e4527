/*
 * Shows one 3D model, static or skinned, inside a rectangle of the screen with its own camera,
 * lights and scissor. The UI model keeps the placement and lighting values, and the held model is
 * reached through function pointers that switch to it only once its load has succeeded. Update
 * settles the orientation and advances the animation; Render passes down to the model, which reads
 * its owner's values, sets up the renderer through a scoped state object and draws. The tweak
 * values are static and so shared by all UI models: each model either follows them or not, while
 * debug lighting overrides every model.
 */
#include "ui/elements/ui_space_model.h"

#include "anim/deformable_model.h"
#include "anim/deformable_model_instance.h"
#include "anim/skeleton.h"
#include "foundation/core/fatal.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "platform/save/save_helpers.h"
#include "platform/video/screen_size.h"
#include "render/mini3d.h"
#include "render/model_instance.h"
#include "script/tweaks/global_var_table.h"

#include <cmath>

namespace {

const char* const kTweakCategory = "UI 3D Model";
// The skinned model stands this deep in the window's view.
const float kSkinnedModelDepth = 2000.0f;
const s32 kModelPolyFlags = 0xC0;
// Room for "Can't find part %s in model %s", which the lookup writes cut to this size.
const int kPartErrorSize = 256;

// Brings an angle in radians into the range from 0 up to but not including 2pi. fmodf keeps the
// sign of its argument, so a negative remainder needs one more turn: 7.0 becomes about 0.717, and
// -1.0 stays -1.0 after fmodf and then becomes about 5.283.
float reduceAngle(float angle)
{
    angle = fmodf(angle, kTwoPi);
    if (angle < 0.0f) {
        angle += kTwoPi;
    }
    // A tiny negative angle rounds up to 2pi itself.
    if (angle >= kTwoPi) {
        angle -= kTwoPi;
    }
    return angle;
}

// The constructor takes pitch, heading and bank in that order; Update relies on the same order
// when it passes the pitch, yaw and roll tweaks.
CEulerAngles reduceAngles(const CEulerAngles& angles)
{
    return CEulerAngles(reduceAngle(angles.pitch), reduceAngle(angles.heading), reduceAngle(angles.bank));
}

}  // namespace

// While this is on, drawing uses fixed lights and the shared debug orientation, and SetupAmbient
// and SetupNthLight ignore what they are given. The stored lights and orientation of each model
// are left alone, so they show again once it is turned off.
bool cUISpaceModel::sk_ModelLighting_Debug = false;
float cUISpaceModel::sk_ModelLighting_Light0DirX = 1.0f;
float cUISpaceModel::sk_ModelLighting_Light0DirY = 0.0f;
float cUISpaceModel::sk_ModelLighting_Light0DirZ = 0.0f;
float cUISpaceModel::sk_ModelLighting_Light0ColorR = 0.5f;
float cUISpaceModel::sk_ModelLighting_Light0ColorG = 0.5f;
float cUISpaceModel::sk_ModelLighting_Light0ColorB = 0.5f;
float cUISpaceModel::sk_ModelLighting_Light1DirX = 0.0f;
float cUISpaceModel::sk_ModelLighting_Light1DirY = 1.0f;
float cUISpaceModel::sk_ModelLighting_Light1DirZ = 0.0f;
float cUISpaceModel::sk_ModelLighting_Light1ColorR = 0.5f;
float cUISpaceModel::sk_ModelLighting_Light1ColorG = 0.5f;
float cUISpaceModel::sk_ModelLighting_Light1ColorB = 0.5f;
float cUISpaceModel::sk_ModelLighting_Light2DirX = 0.0f;
float cUISpaceModel::sk_ModelLighting_Light2DirY = 0.0f;
float cUISpaceModel::sk_ModelLighting_Light2DirZ = 1.0f;
float cUISpaceModel::sk_ModelLighting_Light2ColorR = 0.5f;
float cUISpaceModel::sk_ModelLighting_Light2ColorG = 0.5f;
float cUISpaceModel::sk_ModelLighting_Light2ColorB = 0.5f;
float cUISpaceModel::sk_ModelLighting_AmbientColorR = 0.0f;
float cUISpaceModel::sk_ModelLighting_AmbientColorG = 0.0f;
float cUISpaceModel::sk_ModelLighting_AmbientColorB = 0.0f;
// These three are in degrees, unlike every other angle here; Update converts them to radians.
float cUISpaceModel::sk_ModelOrientation_Yaw = 0.0f;
float cUISpaceModel::sk_ModelOrientation_Pitch = 0.0f;
float cUISpaceModel::sk_ModelOrientation_Roll = 0.0f;
// One angle for all models, in radians. Update turns it and buildTransform uses it in place of a
// model's own orientation, in both cases only while debug lighting is on.
CEulerAngles cUISpaceModel::s_debugOrientation(0.0f, 0.0f, 0.0f);

// Registers the static values by address, so an edit in the table changes them directly and the
// models pick it up at their next Update or Render. gGVars must exist before this is called.
void cUISpaceModel::InitTweaks()
{
    gGVars->insertBool(kTweakCategory, "Debug Lighting", &sk_ModelLighting_Debug);
    struct sFloatTweak {
        const char* name;
        float* variable;
        float minimum;
        float maximum;
        float step;
    };
    // The table may live on the stack: what is handed on from it are string literals and addresses
    // of static variables, which outlast this call.
    const sFloatTweak tweaks[] = {
        {"Lgt 0 X Dir", &sk_ModelLighting_Light0DirX, -1.0f, 1.0f, 0.05f},
        {"Lgt 0 Y Dir", &sk_ModelLighting_Light0DirY, -1.0f, 1.0f, 0.05f},
        {"Lgt 0 Z Dir", &sk_ModelLighting_Light0DirZ, -1.0f, 1.0f, 0.05f},
        {"Lgt 0 R Clr", &sk_ModelLighting_Light0ColorR, 0.0f, 1.0f, 0.05f},
        {"Lgt 0 G Clr", &sk_ModelLighting_Light0ColorG, 0.0f, 1.0f, 0.05f},
        {"Lgt 0 B Clr", &sk_ModelLighting_Light0ColorB, 0.0f, 1.0f, 0.05f},
        {"Lgt 1 X Dir", &sk_ModelLighting_Light1DirX, -1.0f, 1.0f, 0.05f},
        {"Lgt 1 Y Dir", &sk_ModelLighting_Light1DirY, -1.0f, 1.0f, 0.05f},
        {"Lgt 1 Z Dir", &sk_ModelLighting_Light1DirZ, -1.0f, 1.0f, 0.05f},
        {"Lgt 1 R Clr", &sk_ModelLighting_Light1ColorR, 0.0f, 1.0f, 0.05f},
        {"Lgt 1 G Clr", &sk_ModelLighting_Light1ColorG, 0.0f, 1.0f, 0.05f},
        {"Lgt 1 B Clr", &sk_ModelLighting_Light1ColorB, 0.0f, 1.0f, 0.05f},
        {"Lgt 2 X Dir", &sk_ModelLighting_Light2DirX, -1.0f, 1.0f, 0.05f},
        {"Lgt 2 Y Dir", &sk_ModelLighting_Light2DirY, -1.0f, 1.0f, 0.05f},
        {"Lgt 2 Z Dir", &sk_ModelLighting_Light2DirZ, -1.0f, 1.0f, 0.05f},
        {"Lgt 2 R Clr", &sk_ModelLighting_Light2ColorR, 0.0f, 1.0f, 0.05f},
        {"Lgt 2 G Clr", &sk_ModelLighting_Light2ColorG, 0.0f, 1.0f, 0.05f},
        {"Lgt 2 B Clr", &sk_ModelLighting_Light2ColorB, 0.0f, 1.0f, 0.05f},
        {"Ambient Red", &sk_ModelLighting_AmbientColorR, 0.0f, 1.0f, 0.05f},
        {"Ambient Green", &sk_ModelLighting_AmbientColorG, 0.0f, 1.0f, 0.05f},
        {"Ambient Blue", &sk_ModelLighting_AmbientColorB, 0.0f, 1.0f, 0.05f},
        {"Orient: Yaw", &sk_ModelOrientation_Yaw, -360.0f, 360.0f, 0.5f},
        {"Orient: Pitch", &sk_ModelOrientation_Pitch, -360.0f, 360.0f, 0.5f},
        {"Orient: Roll", &sk_ModelOrientation_Roll, -360.0f, 360.0f, 0.5f},
    };
    for (const sFloatTweak& tweak : tweaks) {
        gGVars->insertFloat(kTweakCategory, tweak.name, tweak.variable, tweak.minimum, tweak.maximum, tweak.step);
    }
}

// ---- The render state of one model drawing

// Records every renderer state the drawing changes and puts it back, in reverse order, when it goes.
// The camera comes back as one piece, so the back end is handed the old projection again.
class cUISpaceModel::cDrawState {
public:
    // The saver members are constructed before this body runs, so they have read the old state
    // before the first line here changes it. An object of this class must therefore stay alive
    // until the model has been drawn.
    explicit cDrawState(const cUISpaceModel& model)
    {
        CMini3D::setOpacity(1.0f);
        CMini3D::fogFlag = 0;
        CMini3D::blendFlag = 0;
        CMini3D::setMultiTextureBlend(0);
        CMini3D::setARGB(0xFFFFFFFFu);
        CMini3D::polyFlag = kModelPolyFlags;
        CMini3D::setLightEnable(1);
        // The window first: the zoom fits itself to the window's shape.
        const float toX = 640.0f / static_cast<float>(PIXX);
        // The owner's window and scissor are in screen pixels, while the renderer is given them on
        // a 640 x 480 scale. On a screen 1280 pixels wide toX is 0.5, so a left edge at pixel 10
        // is passed on as 5.
        const float toY = 480.0f / static_cast<float>(PIXY);
        CMini3D::setWindow(model.m_windowLeft * toX, model.m_windowTop * toY, model.m_windowRight * toX,
                           model.m_windowBottom * toY);
        CMini3D::setProjectionMode(1);
        CMini3D::setZoom(1.0f, eZoomFit);
        // With the camera at the origin and unrotated, the translation a model is drawn with is
        // also its position as seen from the camera. Both render methods place their model on that
        // assumption.
        CMini3D::setViewPosition(kZeroVector);
        CMini3D::setViewOrientation(CEulerAngles(0.0f, 0.0f, 0.0f));
        CMini3D::setOrigin(kZeroVector);
        // Without a scissor of its own the model is drawn under the one already in force.
        if (model.m_scissorEnabled) {
            CMini3D::setScissor(model.m_scissorLeft * toX, model.m_scissorTop * toY, model.m_scissorRight * toX,
                                model.m_scissorBottom * toY);
        }
        setLights(model);
    }

private:
    static void setLights(const cUISpaceModel& model)
    {
        // Every light of the renderer is darkened first, by the renderer's own count. The loops
        // below set only the lights this class knows, so one left over from an earlier drawing
        // cannot reach the model.
        for (int i = 0; i < CMini3D::kNumLights; ++i) {
            CMini3D::setLightColor(0.0f, 0.0f, 0.0f, i);
            CMini3D::setLightVector(kZeroVector, i);
        }
        // The debug lights replace the model's at drawing time only and are not written into its
        // fields.
        if (sk_ModelLighting_Debug) {
            CMini3D::setAmbientLight(0.5f, 0.5f, 0.5f);
            const CVector directions[kNumLights] = {kZeroVector, CVector(0.0f, 1.0f, 0.0f), CVector(1.0f, 0.0f, 0.0f)};
            for (int i = 0; i < kNumLights; ++i) {
                CMini3D::setLightColor(0.4f, 0.4f, 0.4f, i);
                CMini3D::setLightVector(directions[i], i);
            }
            return;
        }
        CMini3D::setAmbientLight(model.m_ambient[0], model.m_ambient[1], model.m_ambient[2]);
        for (int i = 0; i < kNumLights; ++i) {
            CMini3D::setLightColor(model.m_lightColors[i][0], model.m_lightColors[i][1], model.m_lightColors[i][2], i);
            CMini3D::setLightVector(model.m_lightDirections[i], i);
        }
    }

    // The order of these members is the order of restoring, reversed: the scissor and the window
    // come back before the camera, and the poly type comes last. Moving a member changes that
    // order.
    CSavePolyType m_polyType;
    CSaveFogEnable m_fog;
    CSaveBlendEnable m_blend;
    CSaveMultiTextureBlend m_multiTextureBlend;
    CSaveARGB m_color;
    CSaveLightEnable m_lighting;
    CSaveOrigin m_origin;
    CSaveMini3DCamera m_camera;
    CSaveWindow m_window;
    CSaveScissor m_scissor;
};

// ---- The two kinds of model

void cUISpaceModel::cUIStaticModel::setModel(const char* name, cUISpaceModel* owner)
{
    // The owner is kept as a plain pointer and read again at each render, so later changes to its
    // position, scale, window or lights take effect without another load. It must stay at the same
    // address for as long as it holds this model.
    m_owner = owner;
    m_modelName = name != nullptr ? name : "";
}

void cUISpaceModel::cUIStaticModel::killModel()
{
    delete m_instance;
    m_instance = nullptr;
}

bool cUISpaceModel::cUIStaticModel::cache(String& error, CStrList& dependencies)
{
    if (m_modelName.empty()) {
        return false;
    }
    // Any earlier instance is freed first, so caching twice does not leak one. If the load below
    // fails the new instance stays in m_instance, and sUIModelInstance::setModel then deletes the
    // whole model.
    killModel();
    m_instance = new CModelInstance;
    m_instance->setModelName(m_modelName.c_str());
    return m_instance->cache(error, dependencies, true);
}

CBoundingBox3D cUISpaceModel::cUIStaticModel::getBounds()
{
    return m_instance != nullptr ? m_instance->getBoundingBox() : CBoundingBox3D(kZeroVector, kZeroVector);
}

// Scales the model by its bounding box so that a scale of 1 fits it to the window whatever its
// real size, then centres it. Off-screen windows are dropped before any renderer state is touched.
void cUISpaceModel::cUIStaticModel::render()
{
    if (m_instance == nullptr || !m_owner->isWindowOnScreen()) {
        return;
    }
    const CBoundingBox3D& box = m_instance->getBoundingBox();
    // The reach is measured from the model's origin, not from the box's centre: a box from -2 to 4
    // in x reaches 4. The largest of the three axes sets the fit, so the proportions are kept.
    const float extentX = fmaxf(fabsf(box.min.x), fabsf(box.max.x));
    // zoomY is read before cDrawState sets the window's zoom, so moving this below the state
    // object may change the fit.
    const float extentY = fmaxf(fabsf(box.min.y), fabsf(box.max.y)) * CMini3D::zoomY;
    const float extentZ = fmaxf(fabsf(box.min.z), fabsf(box.max.z));
    const float extent = fmaxf(extentZ, fmaxf(extentX, extentY));
    // An empty box has nothing to fit: drawn as it is rather than at an infinite scale.
    const float fit = extent > 0.0f ? 1.0f / extent : 1.0f;
    const float centreX = (box.min.x + box.max.x) * 0.5f;
    const float centreY = (box.min.y + box.max.y) * 0.5f;
    CMini3D::getNext2DZ();
    cDrawState state(*m_owner);
    const float scale = m_owner->m_scale;
    // Across the window the offset goes with the model's scale, so that the box's centre comes to the
    // window's middle (moved by the position, in fitted units); in depth the model stands in the middle
    // of the depth range at any scale. Deeper by the square of the scale, a model reaching less than
    // 0.7 ft from its origin would stand past the far end and draw nothing.
    const float s = fit * scale;
    // Dividing the position by the scale cancels the scale inside s, leaving the position
    // multiplied by fit alone; the scale must not be zero. For an unrotated model with a box from
    // -2 to 4 in x, fit 0.25, scale 0.5 and position 0, s is 0.125 and the offset -0.125, which
    // brings the centre at 1 to exactly 0.
    const CVector translation(s * (m_owner->m_position.x / scale - centreX), s * (m_owner->m_position.y / scale - centreY),
                              (CMini3D::nearClip + CMini3D::farClip) * 0.5f);
    // instance and instanceRestore form a pair around the drawing, and both run while the state
    // object is alive, before the old camera comes back.
    CMini3D::instance(m_owner->buildTransform(s, translation));
    m_instance->render();
    CMini3D::instanceRestore();
}

void cUISpaceModel::cUIDeformableModel::setModel(const char* name, cUISpaceModel* owner)
{
    m_owner = owner;
    m_modelName = name != nullptr ? name : "";
}

void cUISpaceModel::cUIDeformableModel::killModel()
{
    delete m_instance;
    m_instance = nullptr;
}

bool cUISpaceModel::cUIDeformableModel::cache(String& error, CStrList& dependencies)
{
    if (m_modelName.empty()) {
        return false;
    }
    killModel();
    m_instance = new CDeformableModelInstance;
    m_instance->setModelName(m_modelName.c_str());
    return m_instance->cache(error, dependencies, true);
}

CBoundingBox3D cUISpaceModel::cUIDeformableModel::getBounds()
{
    return m_instance != nullptr ? m_instance->getGoodBoundingBox() : CBoundingBox3D(kZeroVector, kZeroVector);
}

// Only the skinned kind overrides time here: the step goes to the instance's animation, and the
// pose itself is worked out in render.
void cUISpaceModel::cUIDeformableModel::process(float dt)
{
    if (m_instance != nullptr) {
        m_instance->advance(dt);
    }
}

void cUISpaceModel::cUIDeformableModel::render()
{
    if (m_instance == nullptr || !m_owner->isWindowOnScreen()) {
        return;
    }
    // The pose is brought up to the animation's present time here, just before drawing, so several
    // updates between two drawings need only one pose.
    m_instance->poseToAnimation();
    cDrawState state(*m_owner);
    // A skinned model's position and depth are given in units that shrink with the square of its scale:
    // the screens place theirs so (the controller help's remote, at a scale of 0.07, stands 150 of them
    // right of the window's middle, where a unit is half the window).
    const float s = m_owner->m_scale;
    // The depth shrinks along with x and y: at a scale of 0.07 the factor is 0.0049 and the model
    // stands 9.8 deep, at a scale of 1 it stands 2000 deep. Unlike the static kind, nothing is
    // fitted to the bounding box.
    const CVector translation =
        CVector(m_owner->m_position.x, m_owner->m_position.y, kSkinnedModelDepth) * (s * s);
    CMini3D::instance(m_owner->buildTransform(s, translation));
    SDeformableModelRenderOptions options;
    options.setDefaults();
    m_instance->render(options);
    CMini3D::instanceRestore();
}

// ---- The held model

cUISpaceModel::sUIModelInstance::sUIModelInstance() : m_kind(eKind_None), m_model(nullptr)
{
    // The function pointers have no value before this call, so it must come before any operation.
    useNoneOperations();
}

cUISpaceModel::sUIModelInstance::~sUIModelInstance()
{
    Destroy();
    useNoneOperations();
}

// Points every operation at its version for no model, so callers need not test whether one is
// held. It does not free anything: a held model must be destroyed first or it is lost.
void cUISpaceModel::sUIModelInstance::useNoneOperations()
{
    m_kind = eKind_None;
    m_destroy = &sUIModelInstance::destroy_none;
    m_update = &sUIModelInstance::update_none;
    m_render = &sUIModelInstance::render_none;
    m_setPartStatus = &sUIModelInstance::setPartStatus_none;
    m_hasPartName = &sUIModelInstance::hasPartName_none;
    m_getBounds = &sUIModelInstance::getBounds_none;
}

// The old model goes before the new one is loaded, so the two are never in memory together. The
// price is that a failed load leaves no model rather than the previous one, and a null or empty
// name simply clears it.
bool cUISpaceModel::sUIModelInstance::SetStaticModel(const char* name, cUISpaceModel* owner)
{
    Destroy();
    // destroy_model leaves the operations pointing at versions that use m_model, which is now
    // null; they have to be reset before anything else can fail and return.
    useNoneOperations();
    if (name == nullptr || name[0] == '\0') {
        return false;
    }
    return setModel(new cUIStaticModel, eKind_Static, name, owner);
}

bool cUISpaceModel::sUIModelInstance::SetDeformableModel(const char* name, cUISpaceModel* owner)
{
    Destroy();
    useNoneOperations();
    if (name == nullptr || name[0] == '\0') {
        return false;
    }
    return setModel(new cUIDeformableModel, eKind_Skinned, name, owner);
}

// Loads the model and takes ownership of it only on success. Both callers have already reset the
// operations, so the failing path just deletes the new model and leaves this object empty.
bool cUISpaceModel::sUIModelInstance::setModel(cUIMIBase* model, s32 kind, const char* name, cUISpaceModel* owner)
{
    // The name has to be set before the load, which reads it and fails when it is empty.
    model->setModel(name, owner);
    DynamicString error;
    CStrList dependencies;
    bool cached = false;
    {
        // Models are shown from menus and cinematics alike: this one load may read the disc.
        CAllowDiskAccess allow;
        cached = model->cache(error, dependencies);
    }
    if (!cached) {
        delete model;
        return false;
    }
    // The model, its kind and the operations change together. The casts in the part methods and in
    // setAnimation and setPoser rest on that: the kind alone tells them which class m_model really
    // is.
    m_model = model;
    m_kind = kind;
    m_destroy = &sUIModelInstance::destroy_model;
    m_update = &sUIModelInstance::update_model;
    m_render = &sUIModelInstance::render_model;
    m_getBounds = &sUIModelInstance::getBounds_model;
    if (kind == eKind_Static) {
        m_setPartStatus = &sUIModelInstance::setPartStatus_sfm;
        m_hasPartName = &sUIModelInstance::hasPartName_sfm;
    } else {
        m_setPartStatus = &sUIModelInstance::setPartStatus_dfm;
        m_hasPartName = &sUIModelInstance::hasPartName_dfm;
    }
    return true;
}

CBoundingBox3D cUISpaceModel::sUIModelInstance::getBounds_none()
{
    return CBoundingBox3D(kZeroVector, kZeroVector);
}

void cUISpaceModel::sUIModelInstance::destroy_model()
{
    delete m_model;
    m_model = nullptr;
}

void cUISpaceModel::sUIModelInstance::update_model(float dt)
{
    m_model->process(dt);
}

void cUISpaceModel::sUIModelInstance::render_model()
{
    m_model->render();
}

CBoundingBox3D cUISpaceModel::sUIModelInstance::getBounds_model()
{
    return m_model->getBounds();
}

// A part the static model lacks is ignored, whereas the skinned version treats it as a fatal
// error.
void cUISpaceModel::sUIModelInstance::setPartStatus_sfm(const char* part, bool shown)
{
    CModelInstance* const instance = static_cast<cUIStaticModel*>(m_model)->getInstance();
    const int index = instance->findPartByName(part);
    if (index >= 0) {
        instance->setPartStatus(index, shown);
    }
}

bool cUISpaceModel::sUIModelInstance::hasPartName_sfm(const char* part)
{
    return static_cast<cUIStaticModel*>(m_model)->getInstance()->findPartByName(part) >= 0;
}

void cUISpaceModel::sUIModelInstance::setPartStatus_dfm(const char* part, bool shown)
{
    CDeformableModelInstance* const instance = static_cast<cUIDeformableModel*>(m_model)->getInstance();
    char error[kPartErrorSize] = "";
    // The lookup writes its message into the buffer when it finds nothing, and that text becomes
    // the fatal error. A part that may be absent should be asked about through the has-part
    // operation first.
    const int index = instance->findPartByName(part, error);
    if (index < 0) {
        GTFO("%s", error);
    }
    instance->setPartStatus(index, shown);
}

bool cUISpaceModel::sUIModelInstance::hasPartName_dfm(const char* part)
{
    // Passing null for the message buffer makes this a plain question, with no error raised for a
    // missing part.
    return static_cast<cUIDeformableModel*>(m_model)->getInstance()->findPartByName(part, nullptr) >= 0;
}

// ---- The UI model

cUISpaceModel::cUISpaceModel()
    : m_active(true),
      m_position(0.0f, 0.0f, 0.0f),
      m_orientation(0.0f, 0.0f, 0.0f),
      m_scale(1.0f),
      m_windowLeft(10.0f),
      m_windowRight(110.0f),
      m_windowTop(10.0f),
      m_windowBottom(110.0f),
      m_scissorEnabled(false),
      m_scissorLeft(0.0f),
      m_scissorRight(0.0f),
      m_scissorTop(0.0f),
      m_scissorBottom(0.0f),
      m_lightingBoundToTweaks(false)
{
    // Each component is 1 / sqrt(3) in size, so the diagonal direction has length 1.
    const float third = -0.57735f;
    m_lightDirections[0] = kZeroVector;
    m_lightDirections[1] = CVector(third, third, third);
    m_lightDirections[2] = kZeroVector;
    const float colors[kNumLights] = {0.3f, 0.49f, 0.3f};
    for (int i = 0; i < kNumLights; ++i) {
        m_lightColors[i][0] = m_lightColors[i][1] = m_lightColors[i][2] = colors[i];
    }
    m_ambient[0] = m_ambient[1] = m_ambient[2] = 0.7f;
}

// Does nothing for a static model or when none is held. A name the skeleton does not know leaves
// the present animation running.
void cUISpaceModel::setAnimation(const char* name)
{
    if (m_instance.m_kind != sUIModelInstance::eKind_Skinned) {
        return;
    }
    CDeformableModelInstance* const instance = static_cast<cUIDeformableModel*>(m_instance.m_model)->getInstance();
    const int animation = instance->getSkeletonPtr()->findAnimationByName(name, nullptr);
    if (animation >= 0) {
        instance->setAnimation(animation, 0.0f, -1.0f, 0);
    }
}

void cUISpaceModel::setPoser(IDeformableModelPoser* poser)
{
    if (m_instance.m_kind == sUIModelInstance::eKind_Skinned) {
        static_cast<cUIDeformableModel*>(m_instance.m_model)->getInstance()->setPoser(poser);
    }
}

void cUISpaceModel::SetOrientation(const CEulerAngles& orientation)
{
    m_orientation = reduceAngles(orientation);
}

// Stores edges rather than a size, in screen pixels: x 10 and width 100 give a left edge of 10 and
// a right edge of 110. GetWindow returns those edges, in the order left, right, top, bottom, so
// its results cannot be passed straight back here.
void cUISpaceModel::SetWindow(float x, float y, float width, float height)
{
    m_windowLeft = x;
    m_windowRight = x + width;
    m_windowTop = y;
    m_windowBottom = y + height;
}

void cUISpaceModel::GetWindow(float& left, float& right, float& top, float& bottom) const
{
    left = m_windowLeft;
    right = m_windowRight;
    top = m_windowTop;
    bottom = m_windowBottom;
}

// Takes pixels like SetWindow, and also turns the scissor on; the rectangle is applied at the next
// drawing.
void cUISpaceModel::SetScissorWindow(float x, float y, float width, float height)
{
    m_scissorLeft = x;
    m_scissorRight = x + width;
    m_scissorTop = y;
    m_scissorBottom = y + height;
    m_scissorEnabled = true;
}

void cUISpaceModel::SetupAmbient(float r, float g, float b)
{
    if (sk_ModelLighting_Debug) {
        return;
    }
    m_ambient[0] = r;
    m_ambient[1] = g;
    m_ambient[2] = b;
}

void cUISpaceModel::SetupNthLight(int index, CVector direction, float r, float g, float b)
{
    // An index outside the three would write past the lights.
    if (sk_ModelLighting_Debug || index < 0 || index >= kNumLights) {
        return;
    }
    // Only directions longer than 1 are shortened; (0, 3, 4) becomes (0, 0.6, 0.8), while (0, 0.5,
    // 0) is kept as it is. A zero vector therefore never reaches normalize, which has no direction
    // to give it.
    if (direction.dotProduct(direction) > 1.0f) {
        direction.normalize();
    }
    m_lightDirections[index] = direction;
    m_lightColors[index][0] = r;
    m_lightColors[index][1] = g;
    m_lightColors[index][2] = b;
}

void cUISpaceModel::GetAmbient(float& r, float& g, float& b) const
{
    r = m_ambient[0];
    g = m_ambient[1];
    b = m_ambient[2];
}

void cUISpaceModel::GetNthLightInfo(int index, CVector& direction, float& r, float& g, float& b) const
{
    // A bad index leaves the outputs untouched, so the caller should give them values beforehand
    // if the index may be out of range.
    if (index < 0 || index >= kNumLights) {
        return;
    }
    direction = m_lightDirections[index];
    r = m_lightColors[index][0];
    g = m_lightColors[index][1];
    b = m_lightColors[index][2];
}

void cUISpaceModel::Update(float dt)
{
    if (sk_ModelLighting_Debug) {
        // A dt adding up to 16 makes a full turn. The angle is shared, so each model updated adds
        // its own step to it.
        s_debugOrientation.heading += kPi / 8.0f * dt;
        s_debugOrientation = reduceAngles(s_debugOrientation);
    }
    // The tweaks replace the orientation at every update, so a value from SetOrientation does not
    // last while the model is bound to them.
    if (m_lightingBoundToTweaks) {
        const float toRadians = kPi / 180.0f;
        m_orientation = CEulerAngles(toRadians * sk_ModelOrientation_Pitch, toRadians * sk_ModelOrientation_Yaw,
                                     toRadians * sk_ModelOrientation_Roll);
    }
    // Reducing comes after the tweaks are copied, because they run from -360 to 360 degrees: a yaw
    // of -90 is stored as about 4.712 radians.
    m_orientation = reduceAngles(m_orientation);
    m_instance.Update(dt);
}

void cUISpaceModel::Render()
{
    // The tweaks are copied into the model's own fields before the drawing, since the state object
    // reads the lights from there. They are written directly rather than through the setup
    // methods, which refuse while debug lighting is on, and they stay in the fields if the model
    // is later unbound.
    if (m_lightingBoundToTweaks) {
        m_lightDirections[0] = CVector(sk_ModelLighting_Light0DirX, sk_ModelLighting_Light0DirY, sk_ModelLighting_Light0DirZ);
        m_lightDirections[1] = CVector(sk_ModelLighting_Light1DirX, sk_ModelLighting_Light1DirY, sk_ModelLighting_Light1DirZ);
        m_lightDirections[2] = CVector(sk_ModelLighting_Light2DirX, sk_ModelLighting_Light2DirY, sk_ModelLighting_Light2DirZ);
        const float* const colors[kNumLights][3] = {
            {&sk_ModelLighting_Light0ColorR, &sk_ModelLighting_Light0ColorG, &sk_ModelLighting_Light0ColorB},
            {&sk_ModelLighting_Light1ColorR, &sk_ModelLighting_Light1ColorG, &sk_ModelLighting_Light1ColorB},
            {&sk_ModelLighting_Light2ColorR, &sk_ModelLighting_Light2ColorG, &sk_ModelLighting_Light2ColorB},
        };
        for (int i = 0; i < kNumLights; ++i) {
            for (int c = 0; c < 3; ++c) {
                m_lightColors[i][c] = *colors[i][c];
            }
        }
        m_ambient[0] = sk_ModelLighting_AmbientColorR;
        m_ambient[1] = sk_ModelLighting_AmbientColorG;
        m_ambient[2] = sk_ModelLighting_AmbientColorB;
    }
    m_instance.Render();
}

// True when any part of the window may show. The comparisons are strict, so a window that only
// touches an edge, such as one with its right side at exactly 0, still counts as on screen.
bool cUISpaceModel::isWindowOnScreen() const
{
    return !(m_windowLeft > static_cast<float>(PIXX) || m_windowRight < 0.0f || m_windowTop > static_cast<float>(PIXY) ||
             m_windowBottom < 0.0f);
}

// The translation must arrive in final units, with the caller's scale already worked in. The
// scaling comes first in the product so that it acts on the model alone and not on the
// translation; swapping the factors would scale the placement a second time.
CXForm cUISpaceModel::buildTransform(float scale, const CVector& translation) const
{
    CXForm scaling;
    scaling.setupScale(scale);
    CXForm placing;
    placing.setupLocalToParent(translation, sk_ModelLighting_Debug ? s_debugOrientation : m_orientation);
    return scaling * placing;
}

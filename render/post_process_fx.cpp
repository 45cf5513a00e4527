/*
 * Holds the full-screen effect settings as class statics and gives scripts the functions that
 * change them, along with the rim-light calls and the depth-of-field record. A script call arrives
 * at a proxy, which reads its arguments from the native frame by byte offset, checks them and
 * writes a static or calls the one instance. The instance's own exposure and level values are
 * copied over the class values in process, while render records the current view for later
 * readers. The rim-light proxies only store targets and start transitions in the Lighting
 * namespace. The initClass functions connect script declarations to proxies.
 */
#include "render/post_process_fx.h"

#include "foundation/core/address.h"
#include "render/gx/wiirend.h"
#include "render/mini3d.h"
#include "render/render_context.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "script/tweaks/global_var_table.h"

namespace {

// The single instance. Its members get their defaults from the in-class initialisers, as the
// constructor body is empty.
CPostProcessFx sPostProcessFx;

// Shared by the three plane statics below and by reset, so startup and reset cannot drift apart.
const SDOFPlanes kDefaultPlanes = {CPostProcessFx::kDOFStartNearPlaneDefault, CPostProcessFx::kDOFEndNearPlaneDefault,
                                   CPostProcessFx::kDOFStartFarPlaneDefault, CPostProcessFx::kDOFEndFarPlaneDefault};

// The object a method was called on; a script exception names the function when it is null.
CPostProcessFx* objectOf(void* frame, const char* nullMessage)
{
    // The object sits at offset 0 of the frame, which is why the arguments of a method start at
    // offset 4.
    return frameObjectOrException<CPostProcessFx>(frame, 0, nullMessage);
}

// Control comes back to the proxy after this call, so each caller has to return by itself before
// it stores the rejected value.
void raise(const char* message)
{
    TalvoVirtualMachine::nativeFunctionException(message, eProcessTick_NativeFailure);
}

// A setter of one class float: the proxy's name and the value it sets.
#define POST_FLOAT_SETTER(function, field)                                                                      \
    void CPostProcessFx_##function##_proxy(void* frame)                                                         \
    {                                                                                                         \
        if (objectOf(frame, "CPostProcessFx::" #function " - called on NULL object") != nullptr) {              \
            CPostProcessFx::field = frameFloat(frame, 4);                                                       \
        }                                                                                                     \
    }

// The first argument builds the proxy's name and its null message, and the second names the static
// to write. The proxy's name must match the one used in kExports. Values are stored as given,
// without a range check, and the object is tested for null but otherwise not used.
POST_FLOAT_SETTER(setBloomIntensity, bloomIntensity)
POST_FLOAT_SETTER(setExposure, exposure)
POST_FLOAT_SETTER(setRedMin, redMin)
POST_FLOAT_SETTER(setRedScale, redScale)
POST_FLOAT_SETTER(setRedMax, redMax)
POST_FLOAT_SETTER(setGreenMin, greenMin)
POST_FLOAT_SETTER(setGreenScale, greenScale)
POST_FLOAT_SETTER(setGreenMax, greenMax)
POST_FLOAT_SETTER(setBlueMin, blueMin)
POST_FLOAT_SETTER(setBlueScale, blueScale)
POST_FLOAT_SETTER(setBlueMax, blueMax)
POST_FLOAT_SETTER(setGrainSize, grainSize)
POST_FLOAT_SETTER(setGrainValue, grainValue)

#undef POST_FLOAT_SETTER

void CPostProcessFx_reset_proxy(void* frame)
{
    // Unlike the float setters this needs the object itself, because reset also clears members of
    // the instance.
    CPostProcessFx* const fx = objectOf(frame, "CPostProcessFx::reset - called on NULL object");
    if (fx != nullptr) {
        fx->reset();
    }
}

void CPostProcessFx_talvo_enableDOF_proxy(void* frame)
{
    if (objectOf(frame, "CPostProcessFx::talvo_enableDOF - called on NULL object") != nullptr) {
        CPostProcessFx::enableDOF = frameBool(frame, 4);
    }
}

void CPostProcessFx_talvo_enableHDR_proxy(void* frame)
{
    if (objectOf(frame, "CPostProcessFx::talvo_enableHDR - called on NULL object") != nullptr) {
        CPostProcessFx::enableHDR = frameBool(frame, 4);
    }
}

void CPostProcessFx_setGrainEnable_proxy(void* frame)
{
    if (objectOf(frame, "CPostProcessFx::setGrainEnable - called on NULL object") != nullptr) {
        CPostProcessFx::enableFilmGrain = frameBool(frame, 4);
    }
}

void CPostProcessFx_setDOFPlanes_proxy(void* frame)
{
    CPostProcessFx* const fx = objectOf(frame, "CPostProcessFx::setDOFPlanes - called on NULL object");
    if (fx != nullptr) {
        // A null record needs no test here, since setDOFPlanes ignores it and keeps the planes in
        // force.
        fx->setDOFPlanes(frameObject<SDOFPlanes>(frame, 4));
    }
}

void CPostProcessFx_setContrast_proxy(void* frame)
{
    if (objectOf(frame, "CPostProcessFx::setContrast - called on NULL object") != nullptr) {
        const float value = frameFloat(frame, 4);
        // Out-of-range values are clamped to 0 to 2 without an exception: 3.0 is stored as 2.0 and
        // -1.0 as 0.0.
        CPostProcessFx::contrast = value < 0.0f ? 0.0f : (value > 2.0f ? 2.0f : value);
    }
}

void CPostProcessFx_setBrightThreshold_proxy(void* frame)
{
    if (objectOf(frame, "CPostProcessFx::setBrightThreshold - called on NULL object") == nullptr) {
        return;
    }
    const float value = frameFloat(frame, 4);
    // Zero is refused as well as negative numbers. The old threshold stays in force after the
    // exception.
    if (value <= 0.0f) {
        raise("CPostProcessFx::setBrightThreshold - threshold must be greater than 0");
        return;
    }
    CPostProcessFx::brightThreshold = value;
}

void CPostProcessFx_setDOFSettings_Gen2_proxy(void* frame)
{
    if (objectOf(frame, "CPostProcessFx::setDOFSettings_Gen2 - called on NULL object") == nullptr) {
        return;
    }
    // Three whole numbers follow the object, four bytes each, in the order of the declaration in
    // kExports.
    const s32 startDistance = frameInt(frame, 4);
    const s32 step = frameInt(frame, 8);
    const s32 opacity = frameInt(frame, 12);
    // All three arguments are checked before the first one is stored, so a refused call leaves the
    // settings as they were and never half changed.
    if (startDistance <= 0) {
        raise("CPostProcessFx::setDOFSettings_Gen2 - startDistance must be greater than 0");
        return;
    }
    if (step < 1 || step > 500) {
        raise("CPostProcessFx::setDOFSettings_Gen2 - step must be greater than 0 and less than 501");
        return;
    }
    if (opacity < 0 || opacity > 255) {
        raise("CPostProcessFx::setDOFSettings_Gen2 - opacity must be >= 0 and <= 255");
        return;
    }
    // The level setting and level value of the same record are left alone here; process fills them
    // from the instance.
    CPostProcessFx::gen2Settings.startDistance = startDistance;
    CPostProcessFx::gen2Settings.step = step;
    CPostProcessFx::gen2Settings.opacity = opacity;
}

void SDOFPlanes_constructor_proxy(void* frame)
{
    // A new script record starts with the planes now in force rather than with zeros, so a script
    // can change one depth and hand the record back to setDOFPlanes.
    SDOFPlanes* const planes = frameNewObject<SDOFPlanes>(frame, 0);
    if (planes != nullptr) {
        *planes = CPostProcessFx::dofPlanes;
    }
}

// The record is four plain floats and owns nothing, so there is nothing to release.
void SDOFPlanes_destructor_proxy(void* /*frame*/) {}

// The three numbers and the time of a rim-light call: each becomes a light's colour or angle and is
// blended by the time, and a colour is converted to whole 255ths. False after the script exception.
template <int N>
bool rimLightArguments(const void* frame, const char* native, const char* const (&names)[N], float (&values)[N])
{
    // These are free functions with no object in the frame, so argument i is at offset 4 * i: r at
    // 0, g at 4, b at 8 and time at 12. The loop stops at the first bad argument, and the values
    // after it are then unset, so a caller must not use the array after false.
    for (int i = 0; i < N; ++i) {
        if (!frameBoundedFloat(frame, 4 * i, native, names[i], values[i])) {
            return false;
        }
    }
    return true;
}

void LIGHTING_setRimLight1RGB_proxy(void* frame)
{
    // The names are in frame order and serve the error message; the time comes last, so it is v[3]
    // here.
    static const char* const kNames[4] = {"r", "g", "b", "time"};
    float v[4];
    if (!rimLightArguments(frame, "LIGHTING_setRimLight1RGB", kNames, v)) {
        return;
    }
    // Starting the transition saves the colour now shown as the starting point. The new target is
    // stored next, and stepRimLightTransitions does the blending.
    Lighting::startRimLightTransition(Lighting::kRimLight1Colour, v[3]);
    Lighting::gDesiredR1 = v[0];
    Lighting::gDesiredG1 = v[1];
    Lighting::gDesiredB1 = v[2];
}

void LIGHTING_setRimLight2RGB_proxy(void* frame)
{
    static const char* const kNames[4] = {"r", "g", "b", "time"};
    float v[4];
    if (!rimLightArguments(frame, "LIGHTING_setRimLight2RGB", kNames, v)) {
        return;
    }
    Lighting::startRimLightTransition(Lighting::kRimLight2Colour, v[3]);
    Lighting::gDesiredR2 = v[0];
    Lighting::gDesiredG2 = v[1];
    Lighting::gDesiredB2 = v[2];
}

void LIGHTING_setRimLight1Orientation_proxy(void* frame)
{
    // With two angles instead of three channels the time moves to index 2.
    static const char* const kNames[3] = {"orient", "pitch", "time"};
    float v[3];
    if (!rimLightArguments(frame, "LIGHTING_setRimLight1Orientation", kNames, v)) {
        return;
    }
    // Colour and orientation have separate transitions, so turning a light does not disturb a
    // colour blend that is still running on it.
    Lighting::startRimLightTransition(Lighting::kRimLight1Orientation, v[2]);
    Lighting::gDesiredOrient1 = v[0];
    Lighting::gDesiredPitch1 = v[1];
}

void LIGHTING_setRimLight2Orientation_proxy(void* frame)
{
    static const char* const kNames[3] = {"orient", "pitch", "time"};
    float v[3];
    if (!rimLightArguments(frame, "LIGHTING_setRimLight2Orientation", kNames, v)) {
        return;
    }
    Lighting::startRimLightTransition(Lighting::kRimLight2Orientation, v[2]);
    Lighting::gDesiredOrient2 = v[0];
    Lighting::gDesiredPitch2 = v[1];
}

}  // namespace

// Set to the instance's address at startup, before any InitSDM call. InitSDM stores the same
// address again.
CPostProcessFx* gPostProcessFx = &sPostProcessFx;

// The starting values from here down are written out a second time in reset, apart from the two
// switches. A changed default has to be changed in both places.
bool CPostProcessFx::enableHDR = true;
// The same 0.85 is the initial exposureValue of the instance, so the first process call does not
// alter it.
float CPostProcessFx::exposure = 0.85f;
float CPostProcessFx::brightThreshold = 1.0f;
float CPostProcessFx::bloomIntensity = 2.0f;
float CPostProcessFx::bloomMultiplier = 1.0f;
float CPostProcessFx::bloomSize = 1.0f;
float CPostProcessFx::contrast = 1.0f;
float CPostProcessFx::redMin = 0.0f;
float CPostProcessFx::greenMin = 0.0f;
float CPostProcessFx::blueMin = 0.0f;
float CPostProcessFx::redScale = 1.0f;
float CPostProcessFx::greenScale = 1.0f;
float CPostProcessFx::blueScale = 1.0f;
float CPostProcessFx::redMax = 255.0f;
float CPostProcessFx::greenMax = 255.0f;
float CPostProcessFx::blueMax = 255.0f;
bool CPostProcessFx::enableFilmGrain = false;
float CPostProcessFx::grainSize = 1.2f;
float CPostProcessFx::grainValue = 0.2f;
bool CPostProcessFx::enableDOF = false;
// In field order: level setting 128, level value 0.25, start distance 500, step 100, opacity 31.
// The first two equal the instance's initial values.
SGen2DOFSettings CPostProcessFx::gen2Settings = {128, 0.25f, 500, 100, 31};
// The planes in force, the start of a blend and its target. They begin equal, so no blend is
// pending.
SDOFPlanes CPostProcessFx::dofPlanes = kDefaultPlanes;
SDOFPlanes CPostProcessFx::startPlanes = kDefaultPlanes;
SDOFPlanes CPostProcessFx::desiredPlanes = kDefaultPlanes;
bool CPostProcessFx::debugInfoRegistered = false;

CPostProcessFx::CPostProcessFx() {}

bool CPostProcessFx::InitSDM()
{
    gPostProcessFx = &sPostProcessFx;
    return true;
}

void CPostProcessFx::initDebugInfo()
{
    // Without a tweak table the flag stays false, so a later reset tries again. Once it is set,
    // repeated resets do not register the tweaks twice.
    if (debugInfoRegistered || gGVars == nullptr) {
        return;
    }
    debugInfoRegistered = true;
    gGVars->insertBool("PostProcessFx", "enableHDR", &enableHDR);
    // The tweak is tied to the instance's value and not to the class value, because process copies
    // the first over the second.
    gGVars->insertFloat("PostProcessFx", "exposure", &gPostProcessFx->exposureValue, 0.0f, 1.0f, 0.01f);
}

void CPostProcessFx::reset()
{
    // Registration is done from here, so the tweaks appear with the first reset that finds a tweak
    // table.
    initDebugInfo();
    window[0] = window[1] = window[2] = window[3] = 0.0f;
    viewAngles = CEulerAngles(0.0f, 0.0f, 0.0f);
    viewPosition = CVector(0.0f, 0.0f, 0.0f);
    viewMatrix = nullptr;
    // Clearing both times along with the three plane sets leaves no half-finished plane blend
    // behind.
    planeTransitionTime = 0.0f;
    planeTransitionDuration = 0.0f;
    dofPlanes = kDefaultPlanes;
    startPlanes = kDefaultPlanes;
    desiredPlanes = kDefaultPlanes;
    exposure = 0.85f;
    brightThreshold = 1.0f;
    bloomIntensity = 2.0f;
    bloomMultiplier = 1.0f;
    bloomSize = 1.0f;
    contrast = 1.0f;
    redMin = greenMin = blueMin = 0.0f;
    redScale = greenScale = blueScale = 1.0f;
    redMax = greenMax = blueMax = 255.0f;
    enableFilmGrain = false;
    grainSize = 1.2f;
    grainValue = 0.2f;
    gen2Settings = {128, 0.25f, 500, 100, 31};
}

void CPostProcessFx::process(float /*dt*/)
{
    // The instance is the source for these three values. Whatever was written to the class copies
    // since the last call, by a script or by reset, is replaced here.
    exposure = exposureValue;
    gen2Settings.levelSetting = levelSetting;
    gen2Settings.levelValue = levelValue;
}

void CPostProcessFx::render()
{
    // Cube-map faces are drawn with views of their own. Leaving early keeps the recorded window
    // and camera those of the last ordinary view.
    if (CMini3D::inCubeMapRender != 0) {
        return;
    }
    CMini3D::getWindow(&window[0], &window[1], &window[2], &window[3]);
    viewAngles = CMini3D::getViewOrientation();
    viewPosition = CMini3D::getViewPosition();
    // Only the pointer is kept, so the frame it points to remains CMini3D's to manage, whereas the
    // angles and the position are copied.
    viewMatrix = CMini3D::vptr;
    wiiRendEndOversizeEFBMode();
    gWiiRendDOFStrength = 0.0f;
}

void CPostProcessFx::setDOFPlanes(const SDOFPlanes* planes)
{
    if (planes == nullptr) {
        return;
    }
    // Start, target and current planes all take the new record and both times go to zero, so the
    // change is immediate and ends any blend.
    dofPlanes = *planes;
    startPlanes = *planes;
    desiredPlanes = *planes;
    planeTransitionTime = 0.0f;
    planeTransitionDuration = 0.0f;
}

bool CPostProcessFx::isLiveObject(const CPostProcessFx* fx)
{
    // Compares addresses without reading through the pointer, so an outdated pointer can be tested
    // too.
    return fx == gPostProcessFx;
}

void CPostProcessFx::initClass()
{
    TalvoVirtualMachine::exportClass("CPostProcessFx", nullptr, -1);
    // Passes the pointer's present value, so gPostProcessFx has to be set before this call.
    TalvoVirtualMachine::exportGlobalVariable("CPostProcessFx postProcessFx", gPostProcessFx, nullptr, nullptr);
    struct SExport {
        const char* declaration;
        TalvoNativeFunction proxy;
    };
    // The parameter list in each declaration fixes the offsets its proxy reads, so the two must
    // change together. The script names enableDOF and enableHDR lead to the proxies with talvo_ in
    // their names.
    static const SExport kExports[] = {
        {"void reset()", CPostProcessFx_reset_proxy},
        {"void enableDOF(bool flag)", CPostProcessFx_talvo_enableDOF_proxy},
        {"void setDOFPlanes(@SDOFPlanes info)", CPostProcessFx_setDOFPlanes_proxy},
        {"void enableHDR(bool flag)", CPostProcessFx_talvo_enableHDR_proxy},
        {"void setBloomIntensity(float intensity)", CPostProcessFx_setBloomIntensity_proxy},
        {"void setExposure(float exp)", CPostProcessFx_setExposure_proxy},
        {"void setContrast(float contrast)", CPostProcessFx_setContrast_proxy},
        {"void setBrightThreshold(float threshold)", CPostProcessFx_setBrightThreshold_proxy},
        {"void setDOFSettings_Gen2(int startDistance, int step, int opacity)",
         CPostProcessFx_setDOFSettings_Gen2_proxy},
        {"void setRedMin(float value)", CPostProcessFx_setRedMin_proxy},
        {"void setRedScale(float value)", CPostProcessFx_setRedScale_proxy},
        {"void setRedMax(float value)", CPostProcessFx_setRedMax_proxy},
        {"void setGreenMin(float value)", CPostProcessFx_setGreenMin_proxy},
        {"void setGreenScale(float value)", CPostProcessFx_setGreenScale_proxy},
        {"void setGreenMax(float value)", CPostProcessFx_setGreenMax_proxy},
        {"void setBlueMin(float value)", CPostProcessFx_setBlueMin_proxy},
        {"void setBlueScale(float value)", CPostProcessFx_setBlueScale_proxy},
        {"void setBlueMax(float value)", CPostProcessFx_setBlueMax_proxy},
        {"void setGrainEnable(bool value)", CPostProcessFx_setGrainEnable_proxy},
        {"void setGrainSize(float value)", CPostProcessFx_setGrainSize_proxy},
        {"void setGrainValue(float value)", CPostProcessFx_setGrainValue_proxy},
    };
    for (const SExport& entry : kExports) {
        TalvoVirtualMachine::exportNativeFunction("CPostProcessFx", entry.declaration, entry.proxy);
    }
}

void SDOFPlanes::initClass()
{
    TalvoVirtualMachine::exportClass("SDOFPlanes", nullptr, sizeof(SDOFPlanes));
    // The offsets follow the order of the four floats in the struct. Reordering or inserting a
    // field means changing them here too.
    TalvoVirtualMachine::exportMemberVariable("SDOFPlanes", "float startNearDepth", 0);
    TalvoVirtualMachine::exportMemberVariable("SDOFPlanes", "float endNearDepth", 4);
    TalvoVirtualMachine::exportMemberVariable("SDOFPlanes", "float startFarDepth", 8);
    TalvoVirtualMachine::exportMemberVariable("SDOFPlanes", "float endFarDepth", 12);
    TalvoVirtualMachine::exportNativeFunction("SDOFPlanes", "void constructor()", SDOFPlanes_constructor_proxy);
    TalvoVirtualMachine::exportNativeFunction("SDOFPlanes", "void destructor()", SDOFPlanes_destructor_proxy);
}

void LightingGlobals::initClass()
{
    // A null class name makes these free functions, which is why their arguments start at offset
    // 0. With the default time of 0 the light takes its new values at the next transition step.
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void LIGHTING_setRimLight1RGB(float r, float g, float b, float time = 0.0f)",
                                              LIGHTING_setRimLight1RGB_proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void LIGHTING_setRimLight2RGB(float r, float g, float b, float time = 0.0f)",
                                              LIGHTING_setRimLight2RGB_proxy);
    TalvoVirtualMachine::exportNativeFunction(
        nullptr, "void LIGHTING_setRimLight1Orientation(float orient, float pitch, float time = 0.0f)",
        LIGHTING_setRimLight1Orientation_proxy);
    TalvoVirtualMachine::exportNativeFunction(
        nullptr, "void LIGHTING_setRimLight2Orientation(float orient, float pitch, float time = 0.0f)",
        LIGHTING_setRimLight2Orientation_proxy);
}

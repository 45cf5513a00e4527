/*
 * Converts the roll of a grabbing player's remote into whole notches and keeps the knob's model
 * and effects in step with them. HandleGrabBegin records the player and a reference direction;
 * while the grab lasts, process calls turn, which measures the roll from that reference and moves
 * m_currentNotch. updateTargetEffects then compares that notch with the script's target, so it has
 * to run after turn. HandleGrabEnd clears the arrows and raises the release event. Effects are
 * held as integer handles, 0 meaning none, and go through restart, ensure and kill.
 */
#include "cooking/stations/stove_knob.h"

#include "cooking/interaction/input_events.h"
#include "cooking/interaction/interact_manager.h"
#include "cooking/stations/cooking_event_data.h"
#include "cooking/stations/station_game_hooks.h"
#include "effects/particle_fx.h"
#include "effects/vortexa.h"
#include "foundation/strings/str_list.h"
#include "platform/input/controller.h"
#include "platform/sound/sound_front_end.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "script/tweaks/global_var_table.h"
#include "ui/controls/controls.h"
#include "ui/screens/screen_game_hooks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

int CStoveKnob::fileVersion = 1;
CEntityClassType CStoveKnob::registryEntry("CStoveKnob", &CStoveKnob::CreateFunc, &CStoveKnob::fileVersion, 1,
                                           &CProp::registryEntry, sizeof(CStoveKnob));

namespace {

const char* const kNotchSound = "Stove_Notch";
const char* const kKnobOrientInput = "KnobMovingOrient";

// The proxies rely on a fixed frame layout. Functions with a result write it at offset 0 and find
// the knob at 4; functions without one find the knob at 0 and their argument at 4. A proxy does
// nothing more when this returns null.
CStoveKnob* knobOf(void* frame, int offset, const char* nullMessage)
{
    return frameObjectOrException<CStoveKnob>(frame, offset, nullMessage);
}

void getRotationAmount_proxy(void* frame)
{
    if (CStoveKnob* const knob = knobOf(frame, 4, "CStoveKnob::getRotationAmount - called on NULL object")) {
        setFrameFloat(frame, 0, knob->getRotationAmount());
    }
}

void GetCurrentNotch_proxy(void* frame)
{
    if (CStoveKnob* const knob = knobOf(frame, 4, "CStoveKnob::GetCurrentNotch - called on NULL object")) {
        setFrameInt(frame, 0, knob->GetCurrentNotch());
    }
}

void SetCurrentNotch_proxy(void* frame)
{
    if (CStoveKnob* const knob = knobOf(frame, 0, "CStoveKnob::SetCurrentNotch - called on NULL object")) {
        knob->SetCurrentNotch(frameInt(frame, 4));
    }
}

void SetTargetNotch_proxy(void* frame)
{
    if (CStoveKnob* const knob = knobOf(frame, 0, "CStoveKnob::SetTargetNotch - called on NULL object")) {
        knob->SetTargetNotch(frameInt(frame, 4));
    }
}

void GetTargetNotch_proxy(void* frame)
{
    if (CStoveKnob* const knob = knobOf(frame, 4, "CStoveKnob::GetTargetNotch - called on NULL object")) {
        setFrameInt(frame, 0, knob->GetTargetNotch());
    }
}

}  // namespace

// A little under 0.4 pi: the float 3FA0D973.
const float CStoveKnob::s_NotchSize = 1.256636f;
const float CStoveKnob::s_StoveNotchDelay = 1.0f;
const char* const CStoveKnob::s_TargetArrowFX = "ui_arrow_move.vxa";
const char* const CStoveKnob::s_CurrentArrowFX = "ui_arrow_static.vxa";
const char* const CStoveKnob::s_TargetArrowHitFX = "ui_arrow_move_hit.vxa";
const char* const CStoveKnob::s_CurrentArrowHitFX = "ui_arrow_static_hit.vxa";
const char* const CStoveKnob::s_HoverFX = "turningKnob_active.vxa";
float CStoveKnob::s_wiiRemoteKnobDPDScale = 0.5f;
float CStoveKnob::swiiAccKnobScalar = 25.0f;
float CStoveKnob::s_mplsKnobRotScale = 1.0f;

// The target starts at -1, so no target effect runs until a script sets one. The notch count
// starts at 0, which setup refuses, so the knob's data has to supply it.
CStoveKnob::CStoveKnob()
    : m_maxRotation(kPi),
      m_numNotches(0),
      m_IsTargetUp(false),
      m_rotationAmount(0.0f),
      m_referenceDir(0.0f, 0.0f, 0.0f),
      m_motionPlusRotation(0.0f),
      m_grabBeginListener(*this, &CStoveKnob::HandleGrabBegin),
      m_grabEndListener(*this, &CStoveKnob::HandleGrabEnd),
      m_grabbed(false),
      m_grabPlayer(0),
      m_currentNotch(0),
      m_targetNotch(-1),
      m_currentDir(0.0f, 0.0f, 0.0f),
      m_tooHotFx(0),
      m_tooColdFx(0),
      m_hitTargetFx(0),
      m_releaseFx(0),
      m_targetArrowFx(0),
      m_currentArrowFx(0),
      m_targetArrowHitFx(0),
      m_currentArrowHitFx(0),
      m_hoverFx(0),
      m_hovered(false),
      m_hitTargetShown(false),
      m_notchDelay(0.0f)
{
    useCollisionParts = true;
}

CStoveKnob::~CStoveKnob()
{
    // A new effect handle member must be added to this list, or its effect outlives the position
    // it is attached to.
    int* const handles[] = {&m_tooHotFx,       &m_tooColdFx,        &m_hitTargetFx,       &m_releaseFx, &m_targetArrowFx,
                            &m_currentArrowFx, &m_targetArrowHitFx, &m_currentArrowHitFx, &m_hoverFx};
    for (int* handle : handles) {
        kill(*handle);
    }
}

CEntity* CStoveKnob::CreateFunc()
{
    return new CStoveKnob;
}

bool CStoveKnob::setup(String& error, CStrList& warnings)
{
    if (!CProp::setup(error, warnings)) {
        return false;
    }
    // Every notch step divides by the count.
    if (m_numNotches < 1) {
        error.printf("Stove knob %s has %d notches; it needs at least one", getName(), static_cast<int>(m_numNotches));
        return false;
    }
    const char* const named[] = {tooHotFXName, tooColdFXName, hitTargetFXName, releaseTargetFXName};
    for (const char* name : named) {
        // The four configurable effects are optional, so an empty name is skipped; the fixed ones
        // below have to cache.
        if (name[0] != '\0' && !CParticleFx::cacheEffect(name, error, warnings)) {
            return false;
        }
    }
    const char* const fixed[] = {s_TargetArrowFX, s_CurrentArrowFX, s_TargetArrowHitFX, s_CurrentArrowHitFX, s_HoverFX};
    for (const char* name : fixed) {
        if (!CParticleFx::cacheEffect(name, error, warnings)) {
            return false;
        }
    }
    return true;
}

float CStoveKnob::getRotationAmount() const
{
    return m_rotationAmount / m_maxRotation;
}

// Keeps only two acceleration axes and scales them to length 1, which lets turn read the dot
// product of two directions as a cosine. A reading of (0.3, 0.4) has length 0.5 and becomes (0.6,
// 0.8). The zero vector stands for no direction, and turn tests for it.
CVector CStoveKnob::remoteDirection() const
{
    const SControls* const controls =
        gScreenGameHooks.playerControls != nullptr ? gScreenGameHooks.playerControls(m_grabPlayer) : nullptr;
    const SController* const controller = controls != nullptr ? controls->getPhysicalController() : nullptr;
    if (controller == nullptr) {
        return CVector(0.0f, 0.0f, 0.0f);
    }
    const CVector direction(controller->axis[kAxisAccX], controller->axis[kAxisAccX + 1], 0.0f);
    const float length = direction.length();
    return length > 0.0f ? direction * (1.0f / length) : CVector(0.0f, 0.0f, 0.0f);
}

void CStoveKnob::setCursorShown(int player, bool shown)
{
    char movie[16];
    snprintf(movie, sizeof movie, "cursor%i", player);
    Station_InvokeMovie(movie, shown ? "hand_mc.IV_ShowCursor" : "hand_mc.IV_HideCursor", nullptr, 0);
}

bool CStoveKnob::HandleGrabBegin(const cActorGrabBeginEvent& event)
{
    // A knob already held refuses a second grab, so the first player's reference and reticle lock
    // stay as they are.
    if (event.m_target != this || m_grabbed) {
        return false;
    }
    m_grabbed = true;
    m_currentDir = CVector(0.0f, 0.0f, 0.0f);
    m_grabPlayer = event.m_player;
    LockReticle(m_grabPlayer, true);
    setCursorShown(m_grabPlayer, false);
    // May be zero if the remote gives no direction at this moment; turn then takes its first
    // usable reading as the reference.
    m_referenceDir = remoteDirection();
    m_motionPlusRotation = 0.0f;
    return true;
}

bool CStoveKnob::HandleGrabEnd(const cActorGrabEndEvent& event)
{
    if (event.m_target != this) {
        return false;
    }
    m_grabbed = false;
    LockReticle(event.m_player, false);
    setCursorShown(event.m_player, true);
    // The effect plays only for a release on target, while the event below is raised for any
    // release and carries the outcome in Correct.
    if (m_currentNotch == m_targetNotch) {
        restart(m_releaseFx, releaseTargetFXName);
    }
    raiseRelease();
    kill(m_targetArrowFx);
    kill(m_currentArrowFx);
    kill(m_targetArrowHitFx);
    kill(m_currentArrowHitFx);
    return true;
}

// The event raised here names the player of the latest grab, or player 0 if nobody has grabbed the
// knob yet.
void CStoveKnob::SetCurrentNotch(int notch)
{
    m_currentNotch = notch;
    restart(m_releaseFx, releaseTargetFXName);
    raiseRelease();
}

// Reads the notch, target and player from the members, so callers update those first. Notch 3 with
// target 3 reports Correct; notch 2 with target 3 does not.
void CStoveKnob::raiseRelease()
{
    CKnobReleaseEvent released;
    released.Player = m_grabPlayer;
    released.Burner = this;
    released.Notch = m_currentNotch;
    released.Correct = m_currentNotch == m_targetNotch;
    if (cEventManager::m_Instance != nullptr) {
        cEventManager::m_Instance->TriggerEvent(released);
    }
}

void CStoveKnob::process(float dt)
{
    CProp::process(dt);
    if (m_hovered) {
        ensure(m_hoverFx, s_HoverFX);
    } else {
        kill(m_hoverFx);
    }
    // Cleared after use, so setHover has to be called again before each process for the hover
    // effect to stay.
    m_hovered = false;
    if (m_grabbed) {
        turn(dt);
    }
    updateTargetEffects();
}

// Measures the signed angle from the reference direction to the current one, cuts it down to whole
// notches and adds them to the current notch. The reference moves only when the notch does, so a
// slow roll adds up over many frames until it is worth a notch.
void CStoveKnob::turn(float dt)
{
    const CVector cur = remoteDirection();
    m_currentDir = cur;
    if (m_notchDelay > 0.0f) {
        m_notchDelay -= dt;
        // The reference follows the remote during the pause, so whatever the player rolls
        // meanwhile is not applied in one jump when the pause ends.
        m_referenceDir = cur;
        if (m_notchDelay >= 0.0f) {
            return;
        }
    }
    // A level remote gives no roll to measure: without a direction the angle would read a quarter
    // turn and spin the knob. A missing reference is taken from this reading instead.
    if (m_numNotches < 1 || cur.length() == 0.0f) {
        return;
    }
    if (m_referenceDir.length() == 0.0f) {
        m_referenceDir = cur;
        return;
    }
    const CVector& ref = m_referenceDir;
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos gives NaN;
    // the clamp prevents that.
    float angle = std::acos(std::clamp(ref.x * cur.x + ref.y * cur.y + ref.z * cur.z, -1.0f, 1.0f));
    // acos gives no sign, so the cross product supplies it. From a reference of (0, 1) to a
    // current (1, 0) the expression is 1 and the angle stays positive, raising the notch; the
    // opposite roll lowers it.
    if (cur.x * ref.y - cur.y * ref.x < 0.0f) {
        angle = -angle;
    }
    // The cast drops the fraction toward zero. With 5 notches one notch takes about 0.251 radians,
    // so a roll of 0.6 gives 2.39 and moves 2 notches, while 0.2 moves none.
    const int steps = static_cast<int>(angle / (s_NotchSize / static_cast<float>(m_numNotches)));
    const int old = m_currentNotch;
    // A script may have set any notch: the sum is taken where no int overflows, then clamped.
    const int next = static_cast<int>(
        std::clamp(static_cast<long long>(old) + steps, 0LL, static_cast<long long>(m_numNotches)));
    // At either end stop the clamped notch does not change, so there is no click and the reference
    // stays where it was.
    if (next != old) {
        startSfx(kNotchSound);
        if (next == m_targetNotch) {
            m_notchDelay = s_StoveNotchDelay;
        }
        // Back to the rest pose and out to the new notch: the model turns by the difference.
        const float step = m_maxRotation / static_cast<float>(m_numNotches);
        const CVector axis = dirMat.getColumn(2) * -1.0f;
        // With a maximum of pi and 4 notches a step is pi/4: going from notch 1 to 3 turns back by
        // pi/4 and out by 3pi/4, a net quarter turn.
        talvo_applyAxisAngle(axis, -static_cast<float>(old) * step);
        talvo_applyAxisAngle(axis, static_cast<float>(next) * step);
        // With zero steps the notch can still change, when the clamp pulls a script's out-of-range
        // value back. The remote did not cause that, so the roll gathered so far is kept.
        if (steps != 0) {
            m_referenceDir = cur;
        }
    }
    m_currentNotch = next;
}

// Runs every frame, held or not, so a target or notch set by a script shows without a grab. The
// too-hot, too-cold and hit effects exclude one another: each branch kills the other two or, on
// target, both burning ones.
void CStoveKnob::updateTargetEffects()
{
    if (m_targetNotch == -1) {
        return;
    }
    if (m_currentNotch > m_targetNotch) {
        m_hitTargetShown = false;
        kill(m_tooColdFx);
        kill(m_hitTargetFx);
        ensure(m_tooHotFx, tooHotFXName);
    } else if (m_currentNotch < m_targetNotch) {
        m_hitTargetShown = false;
        kill(m_tooHotFx);
        kill(m_hitTargetFx);
        ensure(m_tooColdFx, tooColdFXName);
    } else {
        kill(m_tooColdFx);
        kill(m_tooHotFx);
        // The flag makes the hit effect play once per arrival. ensure would start it again each
        // time it ran out; leaving the target clears the flag for the next arrival.
        if (!m_hitTargetShown) {
            restart(m_hitTargetFx, hitTargetFXName);
            m_hitTargetShown = true;
        }
    }
    if (m_grabbed) {
        updateArrows();
    }
}

// Swaps between the plain pair of arrows and the hit pair, then orients whichever pair is showing.
// The handles must be ensured before they are oriented.
void CStoveKnob::updateArrows()
{
    const bool onTarget = m_currentNotch == m_targetNotch;
    if (onTarget) {
        kill(m_targetArrowFx);
        kill(m_currentArrowFx);
        ensure(m_targetArrowHitFx, s_TargetArrowHitFX);
        ensure(m_currentArrowHitFx, s_CurrentArrowHitFX);
    } else {
        kill(m_targetArrowHitFx);
        kill(m_currentArrowHitFx);
        ensure(m_targetArrowFx, s_TargetArrowFX);
        ensure(m_currentArrowFx, s_CurrentArrowFX);
    }
    // Treats a count below one as one, so the division stays defined.
    const float step = m_maxRotation / static_cast<float>(std::max(static_cast<int>(m_numNotches), 1));
    if (!m_IsTargetUp) {
        // Centres the notch range on angle zero. With a maximum of pi and 4 notches, target 0 lies
        // at pi/2, target 2 at 0 and target 4 at -pi/2. The current arrow simply takes the knob's
        // own orientation.
        orientEffect(onTarget ? m_targetArrowHitFx : m_targetArrowFx,
                     CEulerAngles(0.0f, 0.0f, m_maxRotation * 0.5f - static_cast<float>(m_targetNotch) * step));
        orientEffect(onTarget ? m_currentArrowHitFx : m_currentArrowFx, orient);
    } else if (!onTarget) {
        // Here the current arrow shows the turn still needed: at notch 1 with target 3 and a step
        // of pi/4 it is set to pi/2. On target there is nothing left to show, so no angle is set.
        orientEffect(m_currentArrowFx,
                     CEulerAngles(0.0f, 0.0f, (static_cast<float>(m_targetNotch) - static_cast<float>(m_currentNotch)) * step));
    }
}

// Passes the angles on twice, to the effect itself and as a named input for its effect code; the
// second needs a Vortexa instance.
void CStoveKnob::orientEffect(int handle, const CEulerAngles& angles)
{
    gFx.setEffectOrientation(handle, angles);
    if (gVortexa != nullptr) {
        gVortexa->setEffectCodeInput(handle, kKnobOrientInput, angles);
    }
}

void CStoveKnob::restart(int& handle, const char* name)
{
    kill(handle);
    handle = gFx.startEffect(name, 0, true);
    if (handle != 0) {
        // The effect is given the address of pos, not a copy, so it must be killed before the knob
        // goes away. No orientation is attached; the arrows get theirs from orientEffect.
        gFx.attachEffectPositionAndOrientation(handle, &pos, nullptr);
    }
}

// Meant to be called each frame: a running effect is left alone, and one that has ended or failed
// to start is tried again.
void CStoveKnob::ensure(int& handle, const char* name)
{
    if (handle != 0 && gFx.isEffectActive(handle)) {
        return;
    }
    restart(handle, name);
}

void CStoveKnob::kill(int& handle)
{
    if (handle != 0 && gFx.isEffectActive(handle)) {
        gFx.killEffect(handle);
    }
    // Reset even when the effect had already ended by itself, so a stale handle is not used again.
    handle = 0;
}

void CStoveKnob::initProperties()
{
    CEntityClassType& type = registryEntry;
    type.add(CEntityProperty::eType_float, "Maximum Rotation from Initial Orient", "m_maxRotation",
             ENTITY_MEMBER_OFFSET(CStoveKnob, m_maxRotation), true, 4);
    type.add(CEntityProperty::eType_int, "Number of 'Notches' on the knob", "m_numNotches",
             ENTITY_MEMBER_OFFSET(CStoveKnob, m_numNotches), true, 4);
    type.add(CEntityProperty::eType_String, "Too Hot Particle FX", "tooHotFXName",
             ENTITY_MEMBER_OFFSET(CStoveKnob, tooHotFXName), true, sizeof(DynamicString));
    type.add(CEntityProperty::eType_String, "Too Cold Particle FX", "tooColdFXName",
             ENTITY_MEMBER_OFFSET(CStoveKnob, tooColdFXName), true, sizeof(DynamicString));
    type.add(CEntityProperty::eType_String, "Hit Target Particle FX", "hitTargetFXName",
             ENTITY_MEMBER_OFFSET(CStoveKnob, hitTargetFXName), true, sizeof(DynamicString));
    type.add(CEntityProperty::eType_String, "Release on Target Particle FX", "releaseTargetFXName",
             ENTITY_MEMBER_OFFSET(CStoveKnob, releaseTargetFXName), true, sizeof(DynamicString));
    // Selects how updateArrows orients the arrows: set, only the current arrow is turned, by the
    // remaining angle; clear, both arrows are.
    type.add(CEntityProperty::eType_bool, "Is Oven Knob?", "m_IsTargetUp", ENTITY_MEMBER_OFFSET(CStoveKnob, m_IsTargetUp),
             true, 1);
}

void CStoveKnob::initClass(CEntityClassTypeRegistry* registry)
{
    registryEntry.registerAndInherit(registry);
    initProperties();
    TalvoVirtualMachine::exportClass("CStoveKnob", "CProp", -1);
    // Each declaration must agree with the frame offsets its proxy uses, so a changed signature
    // needs both edited together.
    static const struct {
        const char* declaration;
        void (*proxy)(void* frame);
    } kNatives[] = {
        {"float getRotationAmount()", getRotationAmount_proxy},
        {"int GetCurrentNotch()", GetCurrentNotch_proxy},
        {"void SetCurrentNotch(int a_currentNotch)", SetCurrentNotch_proxy},
        {"void SetTargetNotch(int a_targetNotch)", SetTargetNotch_proxy},
        {"int GetTargetNotch()", GetTargetNotch_proxy},
    };
    for (const auto& native : kNatives) {
        TalvoVirtualMachine::exportNativeFunction("CStoveKnob", native.declaration, native.proxy);
    }
}

void CStoveKnob::sInitTweaks()
{
    gGVars->insertFloat("CStoveKnob", "Rotate DPD Scale", &s_wiiRemoteKnobDPDScale, 0.1f, 5.0f, 0.1f);
    gGVars->insertFloat("CStoveKnob", "Rotate Acc Scale", &swiiAccKnobScalar, 1.0f, 150.0f, 1.0f);
    gGVars->insertFloat("CStoveKnob", "Rotate Mpls Scale", &s_mplsKnobRotScale, 1.0f, 5.0f, 0.1f);
}

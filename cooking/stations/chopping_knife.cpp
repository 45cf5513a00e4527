/*
 * Turns the controller's analog rate into an angle step each frame, applies it to the chosen Euler
 * angle within the two bounds, and raises the chop event on reaching the down angle. m_chopped
 * carries the stroke's state between frames: set at the down bound, cleared at the up bound, so
 * one descent gives one event. The player, axis and bounds are registered as entity properties in
 * initClass.
 */
#include "cooking/stations/chopping_knife.h"

#include "cooking/gestures/gesture_events.h"
#include "platform/input/controller.h"
#include "script/events/event_manager.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "ui/controls/controls.h"
#include "ui/screens/screen_game_hooks.h"

#include <algorithm>
#include <cmath>

int CChoppingKnife::fileVersion = 1;
CEntityClassType CChoppingKnife::registryEntry("CChoppingKnife", &CChoppingKnife::CreateFunc,
                                               &CChoppingKnife::fileVersion, 1, &CProp::registryEntry,
                                               sizeof(CChoppingKnife));

namespace {

// Turns smaller than this leave the knife where it is.
const float kMinTurn = 0.05f;

}  // namespace

CChoppingKnife::CChoppingKnife() : m_playerIndex(0), m_rotateAxis(0), m_upAngle(-0.7f), m_downAngle(0.1f), m_chopped(false)
{
}

CChoppingKnife::~CChoppingKnife()
{
}

CEntity* CChoppingKnife::CreateFunc()
{
    return new CChoppingKnife;
}

float CChoppingKnife::readRate() const
{
    // The player comes from level data: one without controls reads no rate.
    const SControls* const controls =
        gScreenGameHooks.playerControls != nullptr ? gScreenGameHooks.playerControls(m_playerIndex) : nullptr;
    // Each missing link, from the hook to the controller, ends in rate 0, which process treats as
    // no turn.
    const SController* const controller = controls != nullptr ? controls->getPhysicalController() : nullptr;
    if (controller == nullptr || controller->analogRateFlag == 0) {
        return 0.0f;
    }
    return controller->analogRate;
}

void CChoppingKnife::process(float dt)
{
    CProp::process(dt);
    // Revolutions per second become radians for this frame: 0.5 over 0.02 s gives about 0.063 and
    // passes kMinTurn, while 0.3 gives about 0.038 and is dropped, not saved up. The threshold is
    // per frame, so a shorter dt needs a faster turn.
    const float turn = kTwoPi * readRate() * dt;
    if (std::fabs(turn) <= kMinTurn) {
        return;
    }
    CEulerAngles angles = orient;
    float* const angle = m_rotateAxis == 0 ? &angles.pitch
                         : m_rotateAxis == 1 ? &angles.heading
                         : m_rotateAxis == 2 ? &angles.bank
                                             : nullptr;
    // An axis outside 0..2 turns nothing and raises nothing.
    if (angle == nullptr) {
        return;
    }
    // The clamp lands exactly on a bound whenever a swing passes it, so the tests below hold once
    // per stroke.
    const float a = std::clamp(*angle + turn, std::min(m_upAngle, m_downAngle), std::max(m_upAngle, m_downAngle));
    *angle = a;
    warpToEulerAngles(pos, angles);
    // With the default bounds, an angle of 0 and a turn of 0.3 clamp to 0.1, the down angle
    // itself, so the float comparison can be exact.
    if (!m_chopped && a == m_downAngle) {
        if (cEventManager::m_Instance != nullptr) {
            cEventManager::m_Instance->TriggerEvent(cChopGestureEvent(m_playerIndex));
        }
        // Set even without an event manager, so the stroke counts as spent until the knife is back
        // at m_upAngle.
        m_chopped = true;
    }
    if (a == m_upAngle) {
        m_chopped = false;
    }
}

void CChoppingKnife::initClass(CEntityClassTypeRegistry* registry)
{
    registryEntry.registerAndInherit(registry);
    registryEntry.add(CEntityProperty::eType_int, "Player", "m_playerIndex",
                      ENTITY_MEMBER_OFFSET(CChoppingKnife, m_playerIndex), true, 4);
    registryEntry.add(CEntityProperty::eType_int, "Axis of rotation (body space)", "m_rotateAxis",
                      ENTITY_MEMBER_OFFSET(CChoppingKnife, m_rotateAxis), true, 4);
    registryEntry.add(CEntityProperty::eType_float, "Up Rotation Angle (radians)", "m_upAngle",
                      ENTITY_MEMBER_OFFSET(CChoppingKnife, m_upAngle), true, 4);
    registryEntry.add(CEntityProperty::eType_float, "Down Rotation Angle (radians)", "m_downAngle",
                      ENTITY_MEMBER_OFFSET(CChoppingKnife, m_downAngle), true, 4);
    TalvoVirtualMachine::exportClass("CChoppingKnife", "CProp", -1);
}

/*
 * Turns the remote's acceleration into an actor's pitch and bank. The constructor records the
 * actor's orientation and takes hold of the remote, each update writes a fresh pose from that
 * record, and the destructor lets the remote go. Orienters on one remote share its entry in
 * sHeldRemotes, so each hold needs exactly one release.
 */
#include "cooking/interaction/actor_orienter.h"

#include "entity/actor.h"
#include "platform/input/controller.h"
#include "ui/controls/controls.h"
#include "ui/screens/screen_game_hooks.h"
#include "sdk/pad/pad.h"

namespace {

constexpr float kHeldPlayRadius = 0.5f;
constexpr float kHeldSensitivity = 1.0f;

// A remote's own accelerometer settings, kept while any orienter holds the remote: a pan tilt and a
// swirl may overlap on one remote and end in either order, and only the last to end gives them back.
struct SHeldRemote {
    int holders;
    float playRadius;
    float sensitivity;
};
SHeldRemote sHeldRemotes[WPAD_MAX_CONTROLLERS];

// The port of the player's remote, -1 without one.
int remoteChannel(int player)
{
    if (gScreenGameHooks.playerControls == nullptr) {
        return -1;
    }
    const SControls* const controls = gScreenGameHooks.playerControls(player);
    if (controls == nullptr || controls->getPhysicalController() == nullptr) {
        return -1;
    }
    const int port = controls->physicalPort;
    // The port indexes both sHeldRemotes and gController without further checks, so anything out
    // of range becomes -1 here.
    return port >= 0 && port < WPAD_MAX_CONTROLLERS ? port : -1;
}

void holdRemote(int channel)
{
    SHeldRemote& held = sHeldRemotes[channel];
    // Only the first holder reads the settings; a second would read the held values and lose the
    // remote's own.
    if (held.holders++ == 0) {
        KPADGetAccParam(channel, &held.playRadius, &held.sensitivity);
    }
    KPADSetAccParam(channel, kHeldPlayRadius, kHeldSensitivity);
}

void releaseRemote(int channel)
{
    SHeldRemote& held = sHeldRemotes[channel];
    if (--held.holders == 0) {
        KPADSetAccParam(channel, held.playRadius, held.sensitivity);
    }
}

float clampTo(float value, float limit)
{
    // Expects a limit of zero or more: with 0.5, a value of 0.9 gives 0.5 and -0.9 gives -0.5.
    return value < -limit ? -limit : (value > limit ? limit : value);
}

}  // namespace

cActorOrienter::cActorOrienter(int player, CActor* actor, float maxPitch, float maxBank)
    : iInteraction(player),
      m_actor(actor),
      m_startOrientation(actor != nullptr ? actor->orient : kZeroEulerAngles),
      m_maxPitch(maxPitch),
      m_maxBank(maxBank),
      m_reserved0(0.0f),
      m_reserved1(0.0f),
      m_channel(remoteChannel(player))
{
    if (m_channel >= 0) {
        holdRemote(m_channel);
    }
}

cActorOrienter::~cActorOrienter()
{
    // Uses the channel stored at the start, since the player's remote may have changed and the
    // hold was counted on the old one.
    if (m_channel >= 0) {
        releaseRemote(m_channel);
    }
}

void cActorOrienter::vUpdateInteraction(float /*dt*/)
{
    CActor* const actor = m_actor.ptr();
    const int channel = remoteChannel(m_player);
    if (actor == nullptr || channel < 0) {
        return;
    }
    const SController& remote = gController[channel];
    const float accX = remote.axis[kAxisAccX];
    const float accZ = remote.axis[kAxisAccX + 2];
    // Built from the starting orientation, not the current one, so tilts don't add up over frames.
    // With a starting bank of 0.2, a limit of 0.5 and accX at 0.9, the bank is 0.7. Heading stays
    // as it was.
    const CEulerAngles angles(m_startOrientation.pitch + clampTo(accZ, m_maxPitch), m_startOrientation.heading,
                              m_startOrientation.bank + clampTo(accX, m_maxBank));
    actor->warpToEulerAngles(actor->pos, angles);
}

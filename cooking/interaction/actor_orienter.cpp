#include "cooking/interaction/actor_orienter.h"

#include "entity/actor.h"
#include "platform/input/controller.h"
#include "ui/controls/controls.h"
#include "ui/screens/screen_game_hooks.h"

namespace {

constexpr float kHeldPlayRadius = 0.5f;
constexpr float kHeldSensitivity = 1.0f;

constexpr int kRemoteChannels = 4;
float sAccPlayRadius[kRemoteChannels] = {0.0f, 0.0f, 0.0f, 0.0f};
float sAccSensitivity[kRemoteChannels] = {1.0f, 1.0f, 1.0f, 1.0f};

bool validChannel(s32 channel)
{
    return channel >= 0 && channel < kRemoteChannels;
}

// The port of the player's remote, -1 without one.
int remoteChannel(int player)
{
    if (gScreenGameHooks.playerControls == nullptr) {
        return -1;
    }
    const SControls* const controls = gScreenGameHooks.playerControls(player);
    return controls != nullptr && controls->getPhysicalController() != nullptr ? controls->physicalPort : -1;
}

float clampTo(float value, float limit)
{
    return value < -limit ? -limit : (value > limit ? limit : value);
}

}  // namespace

// Until the pad layer keeps them: each remote's own, 0 and 1 until set. Weak, so the pad layer's own
// win once they are there.
__attribute__((weak)) void KPADGetAccParam(s32 channel, f32* playRadius, f32* sensitivity)
{
    const bool valid = validChannel(channel);
    if (playRadius != nullptr) {
        *playRadius = valid ? sAccPlayRadius[channel] : 0.0f;
    }
    if (sensitivity != nullptr) {
        *sensitivity = valid ? sAccSensitivity[channel] : 1.0f;
    }
}

__attribute__((weak)) void KPADSetAccParam(s32 channel, f32 playRadius, f32 sensitivity)
{
    if (validChannel(channel)) {
        sAccPlayRadius[channel] = playRadius;
        sAccSensitivity[channel] = sensitivity;
    }
}

cActorOrienter::cActorOrienter(int player, CActor* actor, float maxPitch, float maxBank)
    : iInteraction(player),
      m_actor(actor),
      m_startOrientation(actor != nullptr ? actor->orient : kZeroEulerAngles),
      m_maxPitch(maxPitch),
      m_maxBank(maxBank),
      m_channel(remoteChannel(player)),
      m_savedPlayRadius(0.0f),
      m_savedSensitivity(1.0f)
{
    if (m_channel >= 0) {
        KPADGetAccParam(m_channel, &m_savedPlayRadius, &m_savedSensitivity);
        KPADSetAccParam(m_channel, kHeldPlayRadius, kHeldSensitivity);
    }
}

cActorOrienter::~cActorOrienter()
{
    if (m_channel >= 0) {
        KPADSetAccParam(m_channel, m_savedPlayRadius, m_savedSensitivity);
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
    const CEulerAngles angles(m_startOrientation.pitch + clampTo(accZ, m_maxPitch), m_startOrientation.heading,
                              m_startOrientation.bank + clampTo(accX, m_maxBank));
    actor->warpToEulerAngles(actor->pos, angles);
}

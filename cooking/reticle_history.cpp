/*
 * Smooths pointer samples: each update stores the raw sample in its remote's ring, then moves the
 * shared smoothed position towards it, one axis at a time, for the getters to read afterwards.
 */
#include "cooking/reticle_history.h"

#include <cmath>

namespace {

const float fullScreenTime = 10.0f;
const float minXPct = 0.01f;
const float minYPct = 0.01f;

// A move of more than the given share of the screen is taken at once; smaller ones are eased in.
float smooth(float smoothed, float target, float minPct, float dt)
{
    const float delta = target - smoothed;
    // Halved, so only a move above 0.02 on an axis jumps.
    const float share = std::fabs(delta) * 0.5f;
    if (share > minPct) {
        return target;
    }
    // The eased step comes to dt / 5: a delta of 0.01 gives 0.05 s, and a dt of 0.02 then covers
    // 0.4 of it, 0.004. When dt reaches easeTime, or delta is 0, half the distance is taken, which
    // cannot overshoot.
    const float easeTime = share * fullScreenTime;
    const float factor = easeTime > dt && easeTime > 0.0f ? dt / easeTime : 0.5f;
    return smoothed + delta * factor;
}

}  // namespace

cReticleHistoryManager::cReticleHistoryManager() : m_remotes(), m_smoothedX(0.0f), m_smoothedY(0.0f) {}

void cReticleHistoryManager::UpdatePosition(unsigned remote, const sPointerHistoryEntry& sample, float dt)
{
    if (remote >= static_cast<unsigned>(kRemoteCount)) {
        return;
    }
    sRemoteHistory& history = m_remotes[remote];
    history.latest = (history.latest + 1) % kHistoryLength;
    history.entries[history.latest] = sample;
    m_smoothedX = smooth(m_smoothedX, sample.x, minXPct, dt);
    m_smoothedY = smooth(m_smoothedY, sample.y, minYPct, dt);
}

float cReticleHistoryManager::GetSmoothedX(unsigned remote) const
{
    return remote < static_cast<unsigned>(kRemoteCount) ? m_smoothedX : 0.0f;
}

float cReticleHistoryManager::GetSmoothedY(unsigned remote) const
{
    return remote < static_cast<unsigned>(kRemoteCount) ? m_smoothedY : 0.0f;
}

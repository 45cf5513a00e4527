/*
 * Turns elapsed time into a fraction of a model's animation and poses the model there. Set-up fits
 * a waveform to the animation's duration; each processed frame then ramps the speed, moves the
 * time on and brings the physics shapes along. The one-shot pattern leaves the waveform alone and
 * steps the fraction itself until it meets an end, which clears the playing flag.
 */
#include "entity/animated_model.h"

#include "render/model.h"

#include <cmath>

int CAnimatedModel::fileVersion = 1;
CEntityClassType CAnimatedModel::registryEntry("CAnimatedModel", &CAnimatedModel::CreateFunc,
                                               &CAnimatedModel::fileVersion, 1, &CProp::registryEntry,
                                               sizeof(CAnimatedModel));

namespace {

// Below this a speed ramp counts as stopped.
const float kMinSpeedRate = 0.0001f;

}  // namespace

CAnimatedModel::CAnimatedModel()
    : playPattern(eAnimatedModelPlayPattern_Saw), playing(false), speed(1.0f), playsForward(true), targetSpeed(1.0f),
      speedRate(0.0f), waveformTime(0.0f)
{
    modelInstance.setModelName("placeholder_ani.smf");
}

CAnimatedModel::~CAnimatedModel()
{
}

CEntity* CAnimatedModel::CreateFunc()
{
    return new CAnimatedModel;
}

bool CAnimatedModel::setup(String& error, CStrList& warnings)
{
    if (!CProp::setup(error, warnings)) {
        return false;
    }
    flags |= kActorFlagWantsProcessing;
    waveform.reset();
    setupWaveform();
    // setupWaveform has just derived a time from the model's current position; set-up replaces it
    // with the start of the wave.
    waveformTime = 0.0f;
    return true;
}

void CAnimatedModel::setupWaveform()
{
    const CModel* const model = modelInstance.getModelPtr();
    // There is one interval fewer than there are frames: 31 frames at 30 per second last 1 second.
    // A single frame lasts 0, and the frequency is then 0 instead of a division by it.
    const float duration = static_cast<float>(model->getFrameCount() - 1) / model->getFrameRate();
    waveform.frequency = duration > 0.0f ? 1.0f / duration : 0.0f;
    waveformTime = speed * duration * modelInstance.getCurrentPercent();
    switch (playPattern) {
    case eAnimatedModelPlayPattern_Saw:
        waveform.type = eWaveType_Saw;
        waveform.amplitude = 1.0f;
        break;
    case eAnimatedModelPlayPattern_Triangle:
        // One way of the triangle takes the animation's length.
        waveform.type = eWaveType_Triangle;
        waveform.frequency *= 0.5f;
        waveform.amplitude = 1.0f;
        waveformTime *= 0.5f;
        break;
    case eAnimatedModelPlayPattern_Sine:
        // Starts at the bottom of the wave, at the animation's first frame.
        waveform.type = eWaveType_Sine;
        waveform.frequency *= 0.5f;
        waveform.phaseShift = 0.75f;
        waveform.amplitude = 0.5f;
        waveform.bias = 0.5f;
        waveformTime *= 0.5f;
        break;
    default:
        break;
    }
}

void CAnimatedModel::process(float dt)
{
    if (playing) {
        if (fabsf(speedRate) > kMinSpeedRate) {
            speed += speedRate * dt;
            // The sign of the rate tells from which side the target is reached, so an overshoot
            // lands on it exactly. From 1 toward 0 at -0.5 per second, the ramp ends after 2
            // seconds.
            if ((speedRate > 0.0f && speed >= targetSpeed) || (speedRate < 0.0f && speed <= targetSpeed)) {
                speed = targetSpeed;
                speedRate = 0.0f;
            }
        }
        if (speed < 0.0f) {
            speed = 0.0f;
        }
        advanceAnimation(dt);
        // Must follow advanceAnimation, so that the shapes take the new pose, the last one
        // included when that call has just ended the playing.
        updateGeoms();
        if (speed <= 0.0f) {
            playing = false;
        }
    }
    // Runs while the animation is stopped too, because the prop itself may still move.
    positionAttachedActors();
}

float CAnimatedModel::advanceAnimation(float dt)
{
    const float step = speed > 0.0f ? dt * speed : dt;
    float fraction = 0.0f;
    if (playPattern == eAnimatedModelPlayPattern_None) {
        const CModel* const model = modelInstance.getModelPtr();
        const float fractionStep =
            step * speed * model->getFrameRate() / static_cast<float>(model->getFrameCount() - 1);
        fraction = modelInstance.getCurrentPercent();
        if (playsForward) {
            fraction += fractionStep;
            if (fraction >= 1.0f) {
                fraction = 1.0f;
                playing = false;
            }
        } else {
            fraction -= fractionStep;
            if (fraction <= 0.0f) {
                fraction = 0.0f;
                playing = false;
            }
        }
    } else {
        waveformTime += step;
        const float value = waveform.compute(waveformTime);
        fraction = playsForward ? value : 1.0f - value;
    }
    modelInstance.setToPercent(fraction);
    setBoundingBox(modelInstance.getBoundingBox());
    return fraction;
}

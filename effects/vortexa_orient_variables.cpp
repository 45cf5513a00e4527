/*
 * Loads orientation variables and turns them into Euler angles or a matrix. Constants answer from
 * stored values, the random kinds draw anew at each call, curves are evaluated at the given time,
 * and code inputs are looked up in the running instance. The variables hold no per-run state.
 */
#include "effects/vortexa_orient_variables.h"

#include "effects/vortexa_effect.h"
#include "foundation/math/byte_order.h"
#include "foundation/math/math_utils.h"

namespace {

const float kDegreesToRadians = 0.017453292f;

float randomAngle()
{
    // Maps a unit draw onto the full turn: 0.25 gives -pi/2 and 0.5 gives 0.
    return -kPi + kTwoPi * randomUnit();
}

}  // namespace

CMatrix COrientBase::getAsMatrix(float t, CEffectInstance* instance) const
{
    CMatrix m;
    // Each call asks for fresh angles, so for a random kind this matrix will not match angles
    // fetched by a separate call.
    m.genMatrix(getAsEulerAngles(t, instance));
    return m;
}

COrientConstant::COrientConstant(const CEulerAngles& initial)
    : COrientBase(eVortexaVariable_OrientConstant), angles(initial)
{
    matrix.genMatrix(angles);
}

bool COrientConstant::loadBinary(CInStream& in, String& error)
{
    if (!readBinary(in, &angles)) {
        return failCorruptVariable(error, "COrientConstant");
    }
    // The matrix must follow the angles, as getAsMatrix returns it without looking at them again.
    matrix.genMatrix(angles);
    return true;
}

bool COrientRandom::loadBinary(CInStream& in, String& error)
{
    // The record order is pitch, heading, bank, which differs from the order of the draws below.
    return (readVariableTruth(in, &randomPitch) && readVariableTruth(in, &randomHeading) &&
            readVariableTruth(in, &randomBank)) ||
           failCorruptVariable(error, "COrientRandom");
}

CEulerAngles COrientRandom::getAsEulerAngles(float, CEffectInstance*) const
{
    CEulerAngles out(0.0f, 0.0f, 0.0f);
    // The order of the draws decides which random number each angle receives, so reordering these
    // blocks changes the outcome for the same random sequence.
    if (randomPitch) {
        out.pitch = randomAngle();
    }
    if (randomBank) {
        out.bank = randomAngle();
    }
    if (randomHeading) {
        out.heading = randomAngle();
    }
    return out;
}

bool COrientVariance::loadBinary(CInStream& in, String& error)
{
    return (readBinary(in, &base) && readBinary(in, &variance)) || failCorruptVariable(error, "COrientVariance");
}

CEulerAngles COrientVariance::getAsEulerAngles(float, CEffectInstance*) const
{
    CEulerAngles out = base;
    // With a base of 1.0, a variance of 0.2 and a draw of -0.5, the pitch is 0.9.
    if (variance.pitch != 0.0f) {
        out.pitch = base.pitch + variance.pitch * randomSigned();
    }
    if (variance.bank != 0.0f) {
        out.bank = base.bank + variance.bank * randomSigned();
    }
    if (variance.heading != 0.0f) {
        out.heading = base.heading + variance.heading * randomSigned();
    }
    return out;
}

int COrientByTime::getMemorySizeInBytes() const
{
    return static_cast<int>(sizeof(*this)) + pitch.getMemorySizeInBytes() + heading.getMemorySizeInBytes() +
           bank.getMemorySizeInBytes();
}

bool COrientByTime::loadBinary(CInStream& in, String& error)
{
    return pitch.loadBinary(in, error) && heading.loadBinary(in, error) && bank.loadBinary(in, error);
}

CEulerAngles COrientByTime::getAsEulerAngles(float t, CEffectInstance*) const
{
    // Converted after evaluation: a curve value of 90 becomes about 1.571 radians.
    return CEulerAngles(pitch.compute(t) * kDegreesToRadians, heading.compute(t) * kDegreesToRadians,
                        bank.compute(t) * kDegreesToRadians);
}

bool COrientCodeInput::loadBinary(CInStream& in, String& error)
{
    return (name.readBinary(in, -4) && readBinary(in, &defaultValue)) ||
           failCorruptVariable(error, "COrientCodeInput");
}

CEulerAngles COrientCodeInput::getAsEulerAngles(float, CEffectInstance* instance) const
{
    return instance != nullptr ? instance->getCodeInputValue(this) : kZeroEulerAngles;
}

void COrientCodeInput::setValue(const CEulerAngles& value, CEffectInstance* instance) const
{
    // The value is stored in the instance, so the variable stays const and other running effects
    // keep theirs.
    if (instance != nullptr) {
        instance->setCodeInputValue(this, value);
    }
}

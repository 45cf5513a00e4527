/*
 * Reads the records of the vector variables and works out the vector each gives when asked. A
 * reader fills its fields in record order and gives false with a reason when the data runs out;
 * get turns those fields into a vector by drawing random numbers, evaluating curves or asking
 * other variables. The kind that refers to other variables finds them through its owner, so the
 * owner must be set before loading. A code input's current value lives in the running effect
 * instance, not in the variable.
 */
#include "effects/vortexa_vector_variables.h"

#include "effects/vortexa_effect.h"
#include "effects/vortexa_shapes.h"
#include "foundation/math/byte_order.h"
#include "foundation/math/math_utils.h"

bool CVectorConstant::loadBinary(CInStream& in, String& error)
{
    return readBinary(in, &value) || failCorruptVariable(error, "CVectorConstant");
}

bool CVectorRange::loadBinary(CInStream& in, String& error)
{
    return (readBinary(in, &a) && readBinary(in, &b)) || failCorruptVariable(error, "CVectorRange");
}

CVector CVectorRange::get(float, CEffectInstance*) const
{
    // One draw moves all components together: a (0,0,0), b (2,4,0) and a draw of 0.5 give (1,2,0).
    return a + (b - a) * randomUnit();
}

bool CVectorBox::loadBinary(CInStream& in, String& error)
{
    return (readBinary(in, &minimum) && readBinary(in, &maximum) && readVariableTruth(in, &surface)) ||
           failCorruptVariable(error, "CVectorBox");
}

CVector CVectorBox::get(float, CEffectInstance*) const
{
    if (!surface) {
        // Separate statements fix the draw order as x, y, z; C++ leaves the evaluation order of
        // constructor arguments open.
        const float x = minimum.x + (maximum.x - minimum.x) * randomUnit();
        const float y = minimum.y + (maximum.y - minimum.y) * randomUnit();
        const float z = minimum.z + (maximum.z - minimum.z) * randomUnit();
        return CVector(x, y, z);
    }
    // The face from the raw state, so each face is as likely as the others whatever its area.
    const u32 face = randomNumber() % 6;
    // Half the face number picks the axis and its low bit the side: face 0 is the high x side,
    // face 5 the low z side.
    const int fixedAxis = static_cast<int>(face / 2);
    const float lo[3] = {minimum.x, minimum.y, minimum.z};
    const float hi[3] = {maximum.x, maximum.y, maximum.z};
    float out[3];
    for (int axis = 0; axis < 3; ++axis) {
        if (axis == fixedAxis) {
            out[axis] = (face & 1) == 0 ? hi[axis] : lo[axis];
        } else {
            out[axis] = lo[axis] + (hi[axis] - lo[axis]) * randomUnit();
        }
    }
    return CVector(out[0], out[1], out[2]);
}

bool CVectorPerturb::loadBinary(CInStream& in, String& error)
{
    return (readBinary(in, &direction) && readBinary(in, &maxAngle)) || failCorruptVariable(error, "CVectorPerturb");
}

CVector CVectorPerturb::get(float, CEffectInstance*) const
{
    return perturbVector(direction, maxAngle * (kPi / 180.0f));
}

bool CVectorSphere::loadBinary(CInStream& in, String& error)
{
    return (readBinary(in, &centre) && readBinary(in, &radius) && readVariableTruth(in, &surface)) ||
           failCorruptVariable(error, "CVectorSphere");
}

CVector CVectorSphere::get(float, CEffectInstance*) const
{
    const CVector p = surface ? vxaRandomDirectionVector() : vxaRandomPointInUnitSphere();
    return centre + p * radius;
}

bool CVectorCodeInput::loadBinary(CInStream& in, String& error)
{
    return (name.readBinary(in, -4) && readBinary(in, &defaultValue) && readBinary(in, &maxLength)) ||
           failCorruptVariable(error, "CVectorCodeInput");
}

CVector CVectorCodeInput::get(float, CEffectInstance* instance) const
{
    // Without an instance the result is the zero vector, not defaultValue.
    return instance != nullptr ? instance->getCodeInputValue(this) : kZeroVector;
}

void CVectorCodeInput::setValue(const CVector& value, CEffectInstance* instance) const
{
    if (instance == nullptr) {
        return;
    }
    const float lengthNow = value.length();
    // With a maxLength of 100, (0,300,400) has length 500 and is scaled by 0.2 to (0,60,80).
    instance->setCodeInputValue(this, lengthNow > maxLength ? value * (maxLength / lengthNow) : value);
}

CVectorOrientAndLength::CVectorOrientAndLength()
    : CVectorBase(eVortexaVariable_VectorOrientAndLength),
      orient(kVortexaConstantZeroOrient),
      length(kVortexaConstantZeroFloat)
{
}

bool CVectorOrientAndLength::loadBinary(CInStream& in, String& error)
{
    static const char* const kKind = "CVectorOrientAndLength";
    // Both references are read into locals, so a failure on the second leaves the old pair of
    // members untouched.
    CVortexaVariable* orientRead = orient;
    CVortexaVariable* lengthRead = length;
    if (!readVariableReference(owner, in, eVortexaFamily_Orient, &orientRead, kKind, error) ||
        !readVariableReference(owner, in, eVortexaFamily_Float, &lengthRead, kKind, error)) {
        return false;
    }
    orient = static_cast<COrientBase*>(orientRead);
    length = static_cast<CFloatBase*>(lengthRead);
    return true;
}

void CVectorOrientAndLength::removeVariablePointer(CVortexaVariable* v)
{
    // The replacement is a built-in constant and not null because get calls through both pointers
    // unchecked.
    if (orient == v) {
        orient = kVortexaConstantZeroOrient;
    }
    if (length == v) {
        length = kVortexaConstantZeroFloat;
    }
}

CVector CVectorOrientAndLength::get(float t, CEffectInstance* instance) const
{
    // Random kinds draw during these two calls, so swapping them would change which draw each one
    // receives.
    const CMatrix m = orient->getAsMatrix(t, instance);
    const float l = length->get(t, instance);
    return m.getColumn(2) * l;
}

int CVectorLengthByTime::getMemorySizeInBytes() const
{
    return static_cast<int>(sizeof(*this)) + length.getMemorySizeInBytes();
}

bool CVectorLengthByTime::loadBinary(CInStream& in, String& error)
{
    return (readBinary(in, &direction) || failCorruptVariable(error, "CVectorLengthByTime")) &&
           length.loadBinary(in, error);
}

CVector CVectorLengthByTime::get(float t, CEffectInstance*) const
{
    const float l = length.compute(t);
    const float n = direction.length();
    // The negated test also catches a NaN length. Otherwise a direction (0,3,4) of length 5 and a
    // curve value of 10 give (0,6,8).
    if (!(n > 0.0f)) {
        return CVector(0.0f, 0.0f, 0.0f);
    }
    return direction * (l / n);
}

int CVectorByTime::getMemorySizeInBytes() const
{
    return static_cast<int>(sizeof(*this)) + x.getMemorySizeInBytes() + y.getMemorySizeInBytes() +
           z.getMemorySizeInBytes();
}

bool CVectorByTime::loadBinary(CInStream& in, String& error)
{
    // The curves lie in the record as x, y, z, and reading stops at the first that fails.
    return x.loadBinary(in, error) && y.loadBinary(in, error) && z.loadBinary(in, error);
}

CVector CVectorByTime::get(float t, CEffectInstance*) const
{
    return CVector(x.compute(t), y.compute(t), z.compute(t));
}

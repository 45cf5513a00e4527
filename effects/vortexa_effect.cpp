#include "effects/vortexa_effect.h"

#include "effects/vortexa_color_variables.h"
#include "effects/vortexa_float_variables.h"
#include "effects/vortexa_orient_variables.h"
#include "effects/vortexa_vector_variables.h"
#include "foundation/core/fatal.h"
#include "foundation/math/byte_order.h"
#include "foundation/streams/bytes_left.h"
#include "foundation/strings/string_utils.h"

namespace {

bool isCodeInput(const CVortexaVariable* variable)
{
    switch (variable->getType()) {
    case eVortexaVariable_FloatCodeInput:
    case eVortexaVariable_VectorCodeInput:
    case eVortexaVariable_OrientCodeInput:
    case eVortexaVariable_ColorCodeInput:
        return true;
    default:
        return false;
    }
}

CVortexaVariable* newVariableOfType(EVortexaVariableType type)
{
    switch (type) {
    case eVortexaVariable_FloatConstant:
        return new CFloatConstant;
    case eVortexaVariable_FloatRange:
        return new CFloatRange;
    case eVortexaVariable_FloatVariance:
        return new CFloatVariance;
    case eVortexaVariable_FloatGaussian:
        return new CFloatGaussian;
    case eVortexaVariable_FloatDistribution:
        return new CFloatDistribution;
    case eVortexaVariable_FloatDistributionCurve:
        return new CFloatDistributionCurve;
    case eVortexaVariable_FloatCodeInput:
        return new CFloatCodeInput;
    case eVortexaVariable_FloatConstantCurve:
        return new CFloatConstantCurve;
    case eVortexaVariable_FloatRangeCurve:
        return new CFloatRangeCurve;
    case eVortexaVariable_FloatVarianceCurve:
        return new CFloatVarianceCurve;
    case eVortexaVariable_VectorConstant:
        return new CVectorConstant;
    case eVortexaVariable_VectorRange:
        return new CVectorRange;
    case eVortexaVariable_VectorBox:
        return new CVectorBox;
    case eVortexaVariable_VectorPerturb:
        return new CVectorPerturb;
    case eVortexaVariable_VectorSphere:
        return new CVectorSphere;
    case eVortexaVariable_VectorCodeInput:
        return new CVectorCodeInput;
    case eVortexaVariable_VectorOrientAndLength:
        return new CVectorOrientAndLength;
    case eVortexaVariable_VectorLengthByTime:
        return new CVectorLengthByTime;
    case eVortexaVariable_VectorByTime:
        return new CVectorByTime;
    case eVortexaVariable_OrientConstant:
        return new COrientConstant;
    case eVortexaVariable_OrientRandom:
        return new COrientRandom;
    case eVortexaVariable_OrientVariance:
        return new COrientVariance;
    case eVortexaVariable_OrientByTime:
        return new COrientByTime;
    case eVortexaVariable_OrientCodeInput:
        return new COrientCodeInput;
    case eVortexaVariable_ColorConstant:
        return new CColorConstant;
    case eVortexaVariable_ColorConstantCurve:
        return new CColorConstantCurve;
    case eVortexaVariable_ColorCodeInput:
        return new CColorCodeInput;
    case eVortexaVariable_ColorHSLVariance:
        return new CColorHSLVariance;
    case eVortexaVariable_ColorRange:
        return new CColorRange;
    default:
        return nullptr;
    }
}

}  // namespace

CEffect::~CEffect()
{
    for (CVortexaVariable* const variable : variables) {
        delete variable;
    }
    variables.empty();
}

void CEffect::cache()
{
    codeInputCount = 0;
    for (const CVortexaVariable* const variable : variables) {
        codeInputCount += isCodeInput(variable) ? 1 : 0;
    }
    ready = true;
}

CVortexaVariable* CEffect::createNewVariable(EVortexaVariableType type)
{
    CVortexaVariable* const variable = newVariableOfType(type);
    if (variable == nullptr) {
        GTFO("VORTEXA - Out of memory");
    }
    variable->setOwner(this);
    return variable;
}

bool CEffect::loadVariables(CInStream& in, String& error)
{
    s32 count = 0;
    if (!readBinary(in, &count)) {
        error = "Corrupt effect variable list";
        return false;
    }
    const int left = bytesLeft(in);
    if (count < 0 || (left >= 0 && count > left / 4)) {
        error.printf("Bad effect variable count %d", count);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        s32 type = 0;
        if (!readBinary(in, &type)) {
            error = "Corrupt effect variable list";
            return false;
        }
        variables.add(createNewVariable(static_cast<EVortexaVariableType>(type)));
    }
    const int first = variables.n() - count;
    for (int i = first; i < variables.n(); ++i) {
        if (!variables[i]->loadBinary(in, error)) {
            return false;
        }
    }
    return true;
}

bool CEffect::readAndAssignVariableBinary(CVortexaVariable** out, CInStream& in)
{
    s32 index = 0;
    if (!readBinary(in, &index)) {
        return false;
    }
    if (index >= 0 && index < variables.n()) {
        *out = variables[index];
        return true;
    }
    CVortexaVariable* const constant = getVortexaConstantVariable(index);
    if (constant == nullptr) {
        GTFO("Variable with %d index not found in effect", index);
    }
    *out = constant;
    return true;
}

CVortexaVariable* CEffect::getVariableFromName(const char* variableName) const
{
    for (CVortexaVariable* const variable : variables) {
        if (__kvo_stricmp(variable->getName(), variableName) == 0) {
            return variable;
        }
    }
    return nullptr;
}

void CEffect::removeVariablePointer(CVortexaVariable* v)
{
    for (CVortexaVariable* const variable : variables) {
        variable->removeVariablePointer(v);
    }
}

bool CEffect::setupEffectInstance(CEffectInstance* instance)
{
    if (codeInputCount <= 0) {
        return true;
    }
    instance->codeInputs = new SCodeInputSlot[codeInputCount];
    if (instance->codeInputs == nullptr) {
        return false;
    }
    SCodeInputSlot* slot = instance->codeInputs;
    for (const CVortexaVariable* const variable : variables) {
        if (!isCodeInput(variable)) {
            continue;
        }
        slot->variable = variable;
        slot->values[0] = slot->values[1] = slot->values[2] = 0.0f;
        switch (variable->getType()) {
        case eVortexaVariable_FloatCodeInput:
            slot->values[0] = static_cast<const CFloatCodeInput*>(variable)->defaultValue;
            break;
        case eVortexaVariable_VectorCodeInput: {
            const CVector& value = static_cast<const CVectorCodeInput*>(variable)->defaultValue;
            slot->values[0] = value.x;
            slot->values[1] = value.y;
            slot->values[2] = value.z;
            break;
        }
        case eVortexaVariable_OrientCodeInput: {
            const CEulerAngles& value = static_cast<const COrientCodeInput*>(variable)->defaultValue;
            slot->values[0] = value.pitch;
            slot->values[1] = value.heading;
            slot->values[2] = value.bank;
            break;
        }
        default:
            slot->color = static_cast<const CColorCodeInput*>(variable)->defaultValue;
            break;
        }
        ++slot;
    }
    return true;
}

CEffectInstance::CEffectInstance()
    : serial(0),
      state(eState_Inactive),
      group(0),
      effect(nullptr),
      useEffectHeap(false),
      age(0.0f),
      duration(0.0f),
      attachment(eAttachment_None),
      attachPosition(nullptr),
      attachOrientation(nullptr),
      attachTransform(nullptr),
      attachModel(nullptr),
      attachBone(-1),
      attachTag(),
      codeInputs(nullptr)
{
}

CEffectInstance::~CEffectInstance()
{
    serial = 0;
    delete[] codeInputs;
    codeInputs = nullptr;
}

const SCodeInputSlot* CEffectInstance::findCodeInput(const CVortexaVariable* variable) const
{
    if (codeInputs == nullptr || effect == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < effect->getCodeInputCount(); ++i) {
        if (codeInputs[i].variable == variable) {
            return &codeInputs[i];
        }
    }
    return nullptr;
}

SCodeInputSlot* CEffectInstance::findCodeInput(const CVortexaVariable* variable)
{
    return const_cast<SCodeInputSlot*>(static_cast<const CEffectInstance*>(this)->findCodeInput(variable));
}

float CEffectInstance::getCodeInputValue(const CFloatCodeInput* variable) const
{
    const SCodeInputSlot* const slot = findCodeInput(variable);
    return slot != nullptr ? slot->values[0] : 0.0f;
}

CVector CEffectInstance::getCodeInputValue(const CVectorCodeInput* variable) const
{
    const SCodeInputSlot* const slot = findCodeInput(variable);
    return slot != nullptr ? CVector(slot->values[0], slot->values[1], slot->values[2]) : kZeroVector;
}

CEulerAngles CEffectInstance::getCodeInputValue(const COrientCodeInput* variable) const
{
    const SCodeInputSlot* const slot = findCodeInput(variable);
    return slot != nullptr ? CEulerAngles(slot->values[0], slot->values[1], slot->values[2]) : kZeroEulerAngles;
}

u32 CEffectInstance::getCodeInputValue(const CColorCodeInput* variable) const
{
    const SCodeInputSlot* const slot = findCodeInput(variable);
    return slot != nullptr ? slot->color : 0xFFFFFFFFu;
}

void CEffectInstance::setCodeInputValue(const CFloatCodeInput* variable, float value)
{
    SCodeInputSlot* const slot = findCodeInput(variable);
    if (slot != nullptr) {
        slot->values[0] = value;
    }
}

void CEffectInstance::setCodeInputValue(const CVectorCodeInput* variable, const CVector& value)
{
    SCodeInputSlot* const slot = findCodeInput(variable);
    if (slot != nullptr) {
        slot->values[0] = value.x;
        slot->values[1] = value.y;
        slot->values[2] = value.z;
    }
}

void CEffectInstance::setCodeInputValue(const COrientCodeInput* variable, const CEulerAngles& value)
{
    SCodeInputSlot* const slot = findCodeInput(variable);
    if (slot != nullptr) {
        slot->values[0] = value.pitch;
        slot->values[1] = value.heading;
        slot->values[2] = value.bank;
    }
}

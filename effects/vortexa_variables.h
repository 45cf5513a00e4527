// Effect variables: the small objects an effect owns that give every tunable quantity of its modules
// (a rate, a size, a colour, a direction) afresh each time they are asked. Modules and frames hold
// pointers to them; one variable may feed several modules. Four families (float, vector, orientation,
// colour) share the base below; the concrete kinds are numbered as effect files name them.
#pragma once

#include "foundation/math/matrix.h"
#include "foundation/math/vector.h"
#include "foundation/strings/engine_string.h"
#include "sdk/types.h"

class CEffect;
class CEffectInstance;
class CInStream;

enum EVortexaVariableType {
    eVortexaVariable_FloatBase = 1,
    eVortexaVariable_FloatConstant = 2,
    eVortexaVariable_FloatRange = 3,
    eVortexaVariable_FloatVariance = 4,
    eVortexaVariable_FloatGaussian = 5,
    eVortexaVariable_FloatDistribution = 6,
    eVortexaVariable_FloatDistributionCurve = 7,
    eVortexaVariable_FloatCodeInput = 8,
    eVortexaVariable_FloatConstantCurve = 9,
    eVortexaVariable_FloatRangeCurve = 10,
    eVortexaVariable_FloatVarianceCurve = 11,
    eVortexaVariable_VectorBase = 12,
    eVortexaVariable_VectorConstant = 13,
    eVortexaVariable_VectorRange = 14,
    eVortexaVariable_VectorBox = 15,
    eVortexaVariable_VectorPerturb = 16,
    eVortexaVariable_VectorSphere = 17,
    eVortexaVariable_VectorCodeInput = 18,
    eVortexaVariable_VectorOrientAndLength = 19,
    eVortexaVariable_VectorLengthByTime = 20,
    eVortexaVariable_VectorByTime = 21,
    eVortexaVariable_OrientBase = 22,
    eVortexaVariable_OrientConstant = 23,
    eVortexaVariable_OrientRandom = 24,
    eVortexaVariable_OrientVariance = 25,
    eVortexaVariable_OrientByTime = 26,
    eVortexaVariable_ColorBase = 27,
    eVortexaVariable_ColorConstant = 28,
    eVortexaVariable_ColorConstantCurve = 29,
    eVortexaVariable_OrientCodeInput = 30,
    eVortexaVariable_ColorCodeInput = 31,
    eVortexaVariable_ColorHSLVariance = 32,
    eVortexaVariable_ColorRange = 33,
};

// Which of the four families a type number belongs to; eVortexaFamily_None for the abstract bases
// and numbers without a kind.
enum EVortexaVariableFamily {
    eVortexaFamily_None = 0,
    eVortexaFamily_Float,
    eVortexaFamily_Vector,
    eVortexaFamily_Orient,
    eVortexaFamily_Color,
};

EVortexaVariableFamily getVortexaVariableFamily(int type);

class CVortexaVariable {
public:
    explicit CVortexaVariable(EVortexaVariableType variableType) : type(variableType), owner(nullptr) {}
    virtual ~CVortexaVariable() {}

    // The object and the memory of its arrays and curves, for the effect cache's report.
    virtual int getMemorySizeInBytes() const { return static_cast<int>(sizeof(*this)); }
    // Reads the kind's record. A count the data cannot hold, a record cut short or a reference to a
    // variable of the wrong family is false with the reason.
    virtual bool loadBinary(CInStream& /*in*/, String& /*error*/) { return true; }
    // Points every reference to v at the built-in constant of its family instead.
    virtual void removeVariablePointer(CVortexaVariable* /*v*/) {}

    EVortexaVariableType getType() const { return type; }
    const char* getName() const { return name; }
    CEffect* getOwner() const { return owner; }
    void setOwner(CEffect* effect) { owner = effect; }
    void setName(const char* text) { name = text; }

protected:
    // Empty but for the code inputs, which read theirs from the record.
    DynamicString name;
    EVortexaVariableType type;
    // Resolves the variable's own references to other variables.
    CEffect* owner;
};

class CFloatBase : public CVortexaVariable {
public:
    using CVortexaVariable::CVortexaVariable;
    // instance is the running effect asking; only the code inputs look at it, and may be given null.
    virtual float get(float t, CEffectInstance* instance) const = 0;
    // The range get can return, as far as the kind knows it.
    virtual float getMax() const = 0;
    virtual float getMin() const = 0;
};

class CVectorBase : public CVortexaVariable {
public:
    using CVortexaVariable::CVortexaVariable;
    virtual CVector get(float t, CEffectInstance* instance) const = 0;
};

class COrientBase : public CVortexaVariable {
public:
    using CVortexaVariable::CVortexaVariable;
    virtual CEulerAngles getAsEulerAngles(float t, CEffectInstance* instance) const = 0;
    // The rotation of the angles getAsEulerAngles gives for the same time, made afresh (so a random
    // kind draws again).
    virtual CMatrix getAsMatrix(float t, CEffectInstance* instance) const;
};

class CColorBase : public CVortexaVariable {
public:
    using CVortexaVariable::CVortexaVariable;
    // ARGB: alpha in the top byte, blue in the bottom one.
    virtual u32 get(float t, CEffectInstance* instance) const = 0;
};

// The seven built-in constants, which effect files name by the indices -2 (the first) to -8 (the last).
constexpr int kVortexaConstantCount = 7;
extern CVortexaVariable* const kVortexaConstantVar[kVortexaConstantCount];
extern CFloatBase* const kVortexaConstantZeroFloat;
extern CFloatBase* const kVortexaConstantOneFloat;
extern CVectorBase* const kVortexaConstantZeroVector;
extern COrientBase* const kVortexaConstantZeroOrient;
extern CColorBase* const kVortexaConstantWhiteColor;
extern CColorBase* const kVortexaConstantBlackColor;
extern CFloatBase* const kVortexaConstantNeg1Float;

// Gives the built-in constants their names ("constantZeroFloat" ...); they exist and hold their
// values from the start.
void nameVortexaConstantVariables();
// The built-in constant of a file index from -2 to -8, or null for any other index.
CVortexaVariable* getVortexaConstantVariable(int index);

// For the kinds' record readers: sets "Corrupt <kind> binary data" and gives false.
bool failCorruptVariable(String& error, const char* kind);
// Reads a reference to another variable through the owner and checks it is of the family; false
// with the reason when the record ends or the variable is of another family.
bool readVariableReference(CEffect* owner, CInStream& in, EVortexaVariableFamily family, CVortexaVariable** out,
                           const char* kind, String& error);
// A truth value of a record: a 4-byte int, true when not 0; false (value untouched) when the record ends.
bool readVariableTruth(CInStream& in, bool* value);

/*
 * Holds the shared constant variables and the helpers that read variable references from effect
 * records. A negative index names a constant, which getVortexaConstantVariable looks up.
 * readVariableReference has the owning effect resolve a reference, then uses
 * getVortexaVariableFamily to refuse a variable of the wrong family before the caller can store
 * it.
 */
#include "effects/vortexa_variables.h"

#include "effects/vortexa_color_variables.h"
#include "effects/vortexa_effect.h"
#include "effects/vortexa_float_variables.h"
#include "effects/vortexa_orient_variables.h"
#include "effects/vortexa_vector_variables.h"
#include "foundation/math/byte_order.h"

namespace {

// These are static objects shared by whoever points at them, so no holder may delete one.
CFloatConstant sConstantZeroFloat(0.0f);
CFloatConstant sConstantOneFloat(1.0f);
CVectorConstant sConstantZeroVector;
COrientConstant sConstantZeroOrient;
CColorConstant sConstantWhiteColor(0xFFFFFFFFu);
CColorConstant sConstantBlackColor(0xFF000000u);
CFloatConstant sConstantNeg1Float(-1.0f);

// Runs parallel to kVortexaConstantVar, and the position is also what a stored index selects.
// Reordering either table alone misnames constants, and reordering both changes what existing
// files refer to.
const char* const kConstantNames[kVortexaConstantCount] = {
    "constantZeroFloat",  "constantOneFloat",   "constantZeroVector", "constantZeroOrient",
    "constantWhiteColor", "constantBlackColor", "constantNeg1Float",
};

}  // namespace

CFloatBase* const kVortexaConstantZeroFloat = &sConstantZeroFloat;
CFloatBase* const kVortexaConstantOneFloat = &sConstantOneFloat;
CVectorBase* const kVortexaConstantZeroVector = &sConstantZeroVector;
COrientBase* const kVortexaConstantZeroOrient = &sConstantZeroOrient;
CColorBase* const kVortexaConstantWhiteColor = &sConstantWhiteColor;
CColorBase* const kVortexaConstantBlackColor = &sConstantBlackColor;
CFloatBase* const kVortexaConstantNeg1Float = &sConstantNeg1Float;

CVortexaVariable* const kVortexaConstantVar[kVortexaConstantCount] = {
    &sConstantZeroFloat,  &sConstantOneFloat,   &sConstantZeroVector, &sConstantZeroOrient,
    &sConstantWhiteColor, &sConstantBlackColor, &sConstantNeg1Float,
};

void nameVortexaConstantVariables()
{
    for (int i = 0; i < kVortexaConstantCount; ++i) {
        kVortexaConstantVar[i]->setName(kConstantNames[i]);
    }
}

CVortexaVariable* getVortexaConstantVariable(int index)
{
    // The constants sit at -2 down to -8; any index from a file is checked before it is turned round.
    if (index > -2 || index < -1 - kVortexaConstantCount) {
        return nullptr;
    }
    // Index -2 gives slot 0, the zero float; -4 gives slot 2, the zero vector; -8 gives slot 6,
    // the last.
    return kVortexaConstantVar[-2 - index];
}

// The tests rely on the order of the type values, so a type added inside a range joins that
// family. Unknown types fall through to none.
EVortexaVariableFamily getVortexaVariableFamily(int type)
{
    if (type >= eVortexaVariable_FloatConstant && type <= eVortexaVariable_FloatVarianceCurve) {
        return eVortexaFamily_Float;
    }
    if (type >= eVortexaVariable_VectorConstant && type <= eVortexaVariable_VectorByTime) {
        return eVortexaFamily_Vector;
    }
    if ((type >= eVortexaVariable_OrientConstant && type <= eVortexaVariable_OrientByTime) ||
        type == eVortexaVariable_OrientCodeInput) {
        return eVortexaFamily_Orient;
    }
    if (type == eVortexaVariable_ColorConstant || type == eVortexaVariable_ColorConstantCurve ||
        (type >= eVortexaVariable_ColorCodeInput && type <= eVortexaVariable_ColorRange)) {
        return eVortexaFamily_Color;
    }
    return eVortexaFamily_None;
}

bool failCorruptVariable(String& error, const char* kind)
{
    error.printf("Corrupt %s binary data", kind);
    return false;
}

// Any nonzero word counts as true. On failure value is left alone and no message is set, so the
// caller has to report it.
bool readVariableTruth(CInStream& in, bool* value)
{
    s32 word = 0;
    if (!readBinary(in, &word)) {
        return false;
    }
    *value = word != 0;
    return true;
}

// The caller's pointer must be initialised, since it seeds the read, and it changes only on
// success. A null owner is reported as corrupt data.
bool readVariableReference(CEffect* owner, CInStream& in, EVortexaVariableFamily family, CVortexaVariable** out,
                           const char* kind, String& error)
{
    CVortexaVariable* read = *out;
    // Emptied first so that any text found after a failed read is the reader's own reason and is
    // kept.
    error.empty();
    if (owner == nullptr || !owner->readAndAssignVariableBinary(&read, in, error)) {
        // An index naming no variable says so; a record that ends here is cut short.
        return !error.isEmpty() ? false : failCorruptVariable(error, kind);
    }
    // The reader calls the variable through its family's slots, so a variable of another family
    // would be called through slots it does not have.
    if (getVortexaVariableFamily(read->getType()) != family) {
        // Indexed by family, so the order must follow the family enum.
        static const char* const kFamilyNames[] = {"", "a float", "a vector", "an orientation", "a colour"};
        error.printf("%s refers to a variable of type %d, not %s variable", kind, read->getType(),
                     kFamilyNames[family]);
        return false;
    }
    *out = read;
    return true;
}

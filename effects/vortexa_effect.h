// A loaded effect and one running copy of it. The effect owns its variables, which its modules and
// frames read by pointer; an instance is where it runs, how old it is, what it follows, and the values
// the game gave its code inputs.
#pragma once

#include "effects/vortexa_variables.h"
#include "foundation/containers/array.h"
#include "foundation/math/vector.h"
#include "foundation/strings/engine_string.h"
#include "sdk/types.h"

class CColorCodeInput;
class CDeformableModelInstance;
class CEffectInstance;
class CFloatCodeInput;
class CInStream;
class CMatrix;
class COrientCodeInput;
class CVectorCodeInput;
class CXForm;

class CEffect {
public:
    CEffect() : ready(false), codeInputCount(-1) {}
    ~CEffect();

    // Makes the effect ready to start, counting its code inputs.
    void cache();
    bool isReady() const { return ready; }
    const char* getName() const { return name; }
    void setName(const char* newName) { name = newName; }

    // Reads the variable list: the count, every type, then every body in order, once all exist, so a
    // variable may refer to any other. A type without a kind stops the program; a count the data
    // cannot hold or a body that fails is false with the reason (what was made stays owned here).
    bool loadVariables(CInStream& in, String& error);
    // A new variable of the type owned by this effect (not yet in its list); a type without a kind,
    // or no memory, stops the program.
    CVortexaVariable* createNewVariable(EVortexaVariableType type);
    // Reads a variable reference: 0 to n - 1 this effect's own, -2 to -8 the built-in constants; any
    // other index stops the program. False, out untouched, when the record ends.
    bool readAndAssignVariableBinary(CVortexaVariable** out, CInStream& in);
    // The first variable of that name, in any case; null when none has it.
    CVortexaVariable* getVariableFromName(const char* variableName) const;
    int getVariableCount() const { return variables.n(); }
    CVortexaVariable* getVariable(int index) const { return variables[index]; }
    // The number of code-input variables; -1 until the effect is cached.
    int getCodeInputCount() const { return codeInputCount; }
    // Points every reference to v held by the effect's variables at a built-in constant.
    void removeVariablePointer(CVortexaVariable* v);

    // Gives a new instance a slot for each code input, holding its default.
    bool setupEffectInstance(CEffectInstance* instance);

private:
    CEffect(const CEffect&) = delete;
    CEffect& operator=(const CEffect&) = delete;

    DynamicString name;
    bool ready;
    Array<CVortexaVariable*> variables;
    int codeInputCount;
};

// The value of one code input in one instance: three floats for float (the first), vector and
// orientation inputs, a colour word for colour inputs.
struct SCodeInputSlot {
    const CVortexaVariable* variable;
    union {
        float values[3];
        u32 color;
    };
};

// One running effect: a node of the instance pool.
class CEffectInstance {
public:
    enum EState {
        eState_Invalid = -1,
        // Finished; freed by the next process that walks it.
        eState_Inactive = 0,
        // No longer emits; ends when its particles are gone.
        eState_Released = 1,
        eState_Active = 2,
        // Asleep until it becomes visible or is moved.
        eState_Hibernating = 3,
    };

    enum EAttachment {
        eAttachment_None = 0,
        eAttachment_PositionAndOrientation = 1,
        eAttachment_Transform = 2,
        eAttachment_DeformableModel = 3,
    };

    static constexpr int kTagNameSize = 24;

    CEffectInstance();
    // A freed node's serial is 0, so no handle names it.
    ~CEffectInstance();

    // The value of the code input's slot; without one 0, the zero vector, zero angles or white.
    float getCodeInputValue(const CFloatCodeInput* variable) const;
    CVector getCodeInputValue(const CVectorCodeInput* variable) const;
    CEulerAngles getCodeInputValue(const COrientCodeInput* variable) const;
    u32 getCodeInputValue(const CColorCodeInput* variable) const;
    // Stores into the code input's slot, as given; nothing without one. Colour inputs have no setter.
    void setCodeInputValue(const CFloatCodeInput* variable, float value);
    void setCodeInputValue(const CVectorCodeInput* variable, const CVector& value);
    void setCodeInputValue(const COrientCodeInput* variable, const CEulerAngles& value);

    u16 serial;
    s32 state;
    int group;
    CEffect* effect;
    bool useEffectHeap;
    // Seconds since the start, and the time after which it is released; 0 never releases it.
    float age;
    float duration;
    // What it follows, by kind: caller-owned data the caller keeps alive while attached.
    int attachment;
    const CVector* attachPosition;
    const CMatrix* attachOrientation;
    const CXForm* attachTransform;
    const CDeformableModelInstance* attachModel;
    // A bone index, or -1 with the tag name.
    int attachBone;
    char attachTag[kTagNameSize];
    // One per code input of the effect, in variable order; null when it has none.
    SCodeInputSlot* codeInputs;

private:
    CEffectInstance(const CEffectInstance&) = delete;
    CEffectInstance& operator=(const CEffectInstance&) = delete;

    const SCodeInputSlot* findCodeInput(const CVortexaVariable* variable) const;
    SCodeInputSlot* findCodeInput(const CVortexaVariable* variable);
};

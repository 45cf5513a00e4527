// Values of a skeleton's animation variables for one user of the skeleton: up to 32 set values, and
// a parent context that answers for the ones not set here; a variable set nowhere takes its default.
#pragma once

#include "sdk/types.h"

class CSkeleton;

class CAnimationVarContext {
public:
    static constexpr int kMaxValues = 32;

    explicit CAnimationVarContext(const CAnimationVarContext* parent = nullptr);

    void setParent(const CAnimationVarContext* newParent) { parent = newParent; }
    // Indices outside 0..31 are ignored.
    void setValue(int index, float value);
    void clearValue(int index);
    // The value set here or in a parent; false when none has it.
    bool getValue(int index, float* value) const;
    // The value set here or in a parent, else the skeleton variable's default (0 for no variable).
    float getValueOrDefault(int index, const CSkeleton& skeleton) const;
    // Stores the value clamped to the skeleton variable's minimum and maximum; no variable: nothing.
    void setClampedValue(int index, float value, const CSkeleton& skeleton);
    // (value - minimum) / (maximum - minimum) of the skeleton's variable; 0 when its range is empty.
    float getNormalizedValue(int index, const CSkeleton& skeleton) const;

private:
    const CAnimationVarContext* parent;
    u32 setMask;
    float values[kMaxValues];
};

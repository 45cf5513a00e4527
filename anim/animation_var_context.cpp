/*
 * Stores animation variable values in an array, with one bit of setMask per index telling which
 * are set. Lookups climb through the parents. The skeleton supplies defaults and ranges.
 */
#include "anim/animation_var_context.h"

#include "anim/skeleton.h"

CAnimationVarContext::CAnimationVarContext(const CAnimationVarContext* parentContext)
    : parent(parentContext), setMask(0)
{
    for (float& value : values) {
        value = 0.0f;
    }
}

void CAnimationVarContext::setValue(int index, float value)
{
    if (index < 0 || index >= kMaxValues) {
        return;
    }
    values[index] = value;
    setMask |= 1u << index;
}

// The old number stays in values; with its bit off, lookups go on to the parent.
void CAnimationVarContext::clearValue(int index)
{
    if (index >= 0 && index < kMaxValues) {
        setMask &= ~(1u << index);
    }
}

// The nearest context with the bit set wins. On false *value is untouched, which lets callers
// preload a default.
bool CAnimationVarContext::getValue(int index, float* value) const
{
    if (index < 0 || index >= kMaxValues) {
        return false;
    }
    for (const CAnimationVarContext* context = this; context != nullptr; context = context->parent) {
        if ((context->setMask & (1u << index)) != 0) {
            *value = context->values[index];
            return true;
        }
    }
    return false;
}

// With a range of -10 to 30, a value of 0 gives 10 / 40 = 0.25. Nothing is clamped here: 50 gives
// 1.5.
float CAnimationVarContext::getNormalizedValue(int index, const CSkeleton& skeleton) const
{
    if (index < 0 || index >= skeleton.getAnimationVarCount()) {
        return 0.0f;
    }
    const SAnimationVarDef& def = skeleton.getAnimationVar(index);
    float value = def.defaultValue;
    getValue(index, &value);
    const float range = def.maximum - def.minimum;
    // A variable whose range is a single value has nowhere to go: it stays at the start.
    if (range == 0.0f) {
        return 0.0f;
    }
    return (value - def.minimum) / range;
}

float CAnimationVarContext::getValueOrDefault(int index, const CSkeleton& skeleton) const
{
    float value = index >= 0 && index < skeleton.getAnimationVarCount() ? skeleton.getAnimationVar(index).defaultValue
                                                                        : 0.0f;
    getValue(index, &value);
    return value;
}

// Indices above 31 can pass the skeleton's check but are dropped by setValue().
void CAnimationVarContext::setClampedValue(int index, float value, const CSkeleton& skeleton)
{
    if (index < 0 || index >= skeleton.getAnimationVarCount()) {
        return;
    }
    const SAnimationVarDef& def = skeleton.getAnimationVar(index);
    setValue(index, value < def.minimum ? def.minimum : (value > def.maximum ? def.maximum : value));
}

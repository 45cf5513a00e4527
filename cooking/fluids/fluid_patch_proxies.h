// The stir functions' script forms: the same for the water and the mixing pot but for the class and the texts a
// script gets when it calls one on no object (`NullTexts` holds the three).
#pragma once

#include "script/builtins/native_frame.h"

template <class Patch, class NullTexts>
void fluidPatchAddToWaterDepthProxy(void* frame)
{
    if (Patch* const patch = frameObjectOrException<Patch>(frame, 0, NullTexts::addToWaterDepth)) {
        patch->addToWaterDepth(frameFloat(frame, 4));
    }
}

template <class Patch, class NullTexts>
void fluidPatchApplyPerturbationProxy(void* frame)
{
    if (Patch* const patch = frameObjectOrException<Patch>(frame, 0, NullTexts::applyPerturbation)) {
        patch->applyPerturbation(frameFloat(frame, 4), frameFloat(frame, 8), frameFloat(frame, 12),
                                 frameVector(frame, 16));
    }
}

template <class Patch, class NullTexts>
void fluidPatchApplyRandomPerturbationProxy(void* frame)
{
    if (Patch* const patch = frameObjectOrException<Patch>(frame, 0, NullTexts::applyRandomPerturbation)) {
        patch->applyRandomPerturbation(frameFloat(frame, 4), frameFloat(frame, 8));
    }
}

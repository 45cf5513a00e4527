// The script face of the material cache: level scripts read and replace the waveform controllers
// that animate a material's texture coordinates, through the one global "gMaterialSystem".
#pragma once

#include "render/uv_animation.h"

struct SWaveformControl;

class CMaterialSystem {
public:
    // Exports the script class "CMaterialSystem" and its two functions.
    static void initClass();
    // Scripts reach the one object, gMaterialSystem.
    static bool isLiveObject(const CMaterialSystem* system);

    // The material's controller in the slot into wave; an unknown material or a slot outside 0 to 5
    // changes nothing.
    void getMaterialAnimation(const char* name, int slot, SWaveformControl* wave);
    // The wave into the material's controller in the slot, the transform then re-evaluated.
    void setMaterialAnimation(const char* name, int slot, const SWaveformControl* wave);
};

// Copy one controller of the transform out of or into a script waveform; a slot outside 0 to 5 or a
// null waveform copies nothing.
void getTransformSlot(const C2DTransform* transform, int slot, SWaveformControl* wave);
void setTransformSlot(C2DTransform* transform, int slot, const SWaveformControl* wave);

extern CMaterialSystem gMaterialSystem;

// A prop that plays its model's animation, once (forward or backward) or cyclically through a
// waveform: a saw loops, a triangle goes back and forth, a sine eases back and forth. Its speed can
// ramp toward a target. Level files cannot create one: the class is never registered.
#pragma once

#include "entity/prop.h"
#include "render/uv_animation.h"

enum EAnimatedModelPlayPattern {
    eAnimatedModelPlayPattern_None = 0,
    eAnimatedModelPlayPattern_Saw = 1,
    eAnimatedModelPlayPattern_Triangle = 2,
    eAnimatedModelPlayPattern_Sine = 3,
    eAnimatedModelPlayPattern_Max = 4,
};

class CAnimatedModel : public CProp {
public:
    CAnimatedModel();
    ~CAnimatedModel() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    // The prop's set-up, then processed, with the waveform of the play pattern at time 0.
    bool setup(String& error, CStrList& warnings) override;
    // While playing: the speed ramp, the animation step and the shapes; a speed of 0 or less stops
    // the playing.
    void process(float dt) override;

    // The waveform of the play pattern for the model's length, and the time of the current position.
    void setupWaveform();
    // Moves the animation on by dt at the speed; the new fraction.
    float advanceAnimation(float dt);

    static CEntity* CreateFunc();

    static CEntityClassType registryEntry;
    static int fileVersion;

    int playPattern;
    bool playing;
    float speed;
    bool playsForward;
    // The speed a ramp moves toward, and its change per second (0 while no ramp runs).
    float targetSpeed;
    float speedRate;
    CWaveformControl waveform;
    float waveformTime;
};

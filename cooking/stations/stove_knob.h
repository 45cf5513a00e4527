// The knob of a burner or an oven. A player grabs it with the pointer and turns it by rolling the
// remote: it clicks from notch to notch, turning its model, until the player lets go and the knob
// raises its release event. The level script sets a target notch; off target a too-hot or too-cold
// effect burns at the knob, on arrival a hit effect plays, and while it is held arrows show where the
// knob is and where it should go.
#pragma once

#include "entity/prop.h"
#include "foundation/math/vector.h"
#include "foundation/strings/engine_string.h"
#include "script/events/event_manager.h"

class cActorGrabBeginEvent;
class cActorGrabEndEvent;

class CStoveKnob : public CProp {
public:
    // A roll of the remote of this many radians moves the knob across all its notches.
    static const float s_NotchSize;
    // Seconds the knob ignores the remote after it reaches its target notch.
    static const float s_StoveNotchDelay;
    static const char* const s_TargetArrowFX;
    static const char* const s_CurrentArrowFX;
    static const char* const s_TargetArrowHitFX;
    static const char* const s_CurrentArrowHitFX;
    static const char* const s_HoverFX;

    CStoveKnob();
    // Stops every effect the knob started: they follow its position.
    ~CStoveKnob() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    // The prop's set-up, then every effect the knob may start cached; false on the first that cannot
    // be, and for a knob without notches.
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;

    // For this frame: the pointer rests on the knob.
    void setHover() { m_hovered = true; }
    float getRotationAmount() const;
    int GetCurrentNotch() const { return m_currentNotch; }
    // Unclamped; the model is not turned. Raises the release event.
    void SetCurrentNotch(int notch);
    // -1 removes the target.
    void SetTargetNotch(int notch) { m_targetNotch = notch; }
    int GetTargetNotch() const { return m_targetNotch; }

    bool HandleGrabBegin(const cActorGrabBeginEvent& event);
    bool HandleGrabEnd(const cActorGrabEndEvent& event);

    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);
    static void initProperties();
    static void sInitTweaks();

    static CEntityClassType registryEntry;
    static int fileVersion;
    // Tuning pages only: none of them changes how the knob turns.
    static float s_wiiRemoteKnobDPDScale;
    static float swiiAccKnobScalar;
    static float s_mplsKnobRotScale;

    float m_maxRotation;
    s32 m_numNotches;
    DynamicString tooHotFXName;
    DynamicString tooColdFXName;
    DynamicString hitTargetFXName;
    DynamicString releaseTargetFXName;
    bool m_IsTargetUp;

    float m_rotationAmount;
    // The remote's direction at the last notch change.
    CVector m_referenceDir;
    float m_motionPlusRotation;
    cAutoEventListener m_grabBeginListener;
    cAutoEventListener m_grabEndListener;
    bool m_grabbed;
    int m_grabPlayer;
    int m_currentNotch;
    int m_targetNotch;
    CVector m_currentDir;
    int m_tooHotFx;
    int m_tooColdFx;
    int m_hitTargetFx;
    int m_releaseFx;
    int m_targetArrowFx;
    int m_currentArrowFx;
    int m_targetArrowHitFx;
    int m_currentArrowHitFx;
    int m_hoverFx;
    bool m_hovered;
    bool m_hitTargetShown;
    float m_notchDelay;

private:
    // The grabbing player's remote: (acc x, acc y, 0) normalised; zero without a reading.
    CVector remoteDirection() const;
    void turn(float dt);
    void updateTargetEffects();
    void updateArrows();
    // Starts the effect following the knob's position, first stopping the one the handle still runs.
    void restart(int& handle, const char* name);
    // Starts it when the handle does not run one.
    void ensure(int& handle, const char* name);
    static void kill(int& handle);
    static void orientEffect(int handle, const CEulerAngles& angles);
    void raiseRelease();
    static void setCursorShown(int player, bool shown);
};

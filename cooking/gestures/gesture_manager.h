// What the platform's remote poll hands every motion sample to: the gesture manager, which keeps
// track of whether each remote and each Nunchuk is being shaken.
#pragma once

#include "foundation/math/vector.h"
#include "sdk/pad/pad.h"

class iGestureManager {
public:
    // Whether a controller's remote (or its Nunchuk) is being shaken.
    struct sShakeData {
        sShakeData() : m_shaking(false), m_shakeTimer(0.0f), m_lastDirection(0.0f, 0.0f, 0.0f) {}

        bool m_shaking;
        // Seconds since the last fast change of direction.
        float m_shakeTimer;
        // Unit direction of the last strong acceleration.
        CVector m_lastDirection;
    };

    static const int kControllerCount = 4;

    virtual ~iGestureManager() {}
    // Once per sample, oldest first, with the sample's share of the frame time. Here: the shake
    // tracking of the remote and its Nunchuk.
    virtual void vUpdateGestures(int player, const KPADStatus& status, float dt);
    // Reads the gesture definitions while a level's assets are cached.
    virtual void vLoadGestures() {}
    virtual void vStartShaking(int /*player*/) {}
    virtual void vStopShaking(int /*player*/) {}
    virtual void vStartShakingNunchuk(int /*player*/) {}
    virtual void vStopShakingNunchuk(int /*player*/) {}

    // False for a sample with an error or a data format without accelerometer data.
    static bool HasValidData(const KPADStatus& status);
    // True when the shaking state changed in this step. Shaking starts at the second fast turn of a
    // strong acceleration within a quarter second of the previous one, and ends a quarter second after
    // the last.
    static bool UpdateShaking(const CVector& acceleration, sShakeData& data, float dt);

    const sShakeData& GetRemoteShake(int player) const { return m_remoteShake[player]; }
    const sShakeData& GetNunchukShake(int player) const { return m_nunchukShake[player]; }

protected:
    sShakeData m_remoteShake[kControllerCount];
    sShakeData m_nunchukShake[kControllerCount];
};

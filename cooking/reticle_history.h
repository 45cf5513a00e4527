// Steadies the remotes' pointers: small movements are eased in, large ones pass at once.
#pragma once

struct sPointerHistoryEntry {
    float x;
    float y;
    float frameTime;
};

class cReticleHistoryManager {
public:
    static const int kHistoryLength = 16;
    static const int kRemoteCount = 4;

    cReticleHistoryManager();

    // Records the sample and moves the smoothed pointer, which the remote then takes. A remote outside
    // 0..3 is ignored.
    void UpdatePosition(unsigned remote, const sPointerHistoryEntry& sample, float dt);
    // The smoothed pointer as the remote's last update left it to be taken; 0 for a remote outside 0..3.
    float GetSmoothedX(unsigned remote) const;
    float GetSmoothedY(unsigned remote) const;

private:
    struct sRemoteHistory {
        sPointerHistoryEntry entries[kHistoryLength];
        int latest;
    };

    sRemoteHistory m_remotes[kRemoteCount];
    // One for all remotes: each remote's update moves it from where the last update of any remote left it.
    float m_smoothedX;
    float m_smoothedY;
};

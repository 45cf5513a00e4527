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

    // Records the sample and moves the remote's smoothed pointer, which the remote then takes. A remote
    // outside 0..3 is ignored.
    void UpdatePosition(unsigned remote, const sPointerHistoryEntry& sample, float dt);
    // 0 for a remote outside 0..3.
    float GetSmoothedX(unsigned remote) const;
    float GetSmoothedY(unsigned remote) const;

private:
    struct sRemoteHistory {
        sPointerHistoryEntry entries[kHistoryLength];
        int latest;
        // Each remote keeps its own: a shared one would let one player's cursor drag the other's.
        float smoothedX;
        float smoothedY;
    };

    sRemoteHistory m_remotes[kRemoteCount];
};

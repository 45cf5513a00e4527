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

    // Records the sample and moves the smoothed pointer, which the remote then takes.
    void UpdatePosition(unsigned remote, const sPointerHistoryEntry& sample, float dt);
    float GetSmoothedX() const { return m_smoothedX; }
    float GetSmoothedY() const { return m_smoothedY; }

private:
    struct sRemoteHistory {
        sPointerHistoryEntry entries[kHistoryLength];
        int latest;
    };

    sRemoteHistory m_remotes[kRemoteCount];
    // One smoothed pointer shared by all remotes.
    float m_smoothedX;
    float m_smoothedY;
};

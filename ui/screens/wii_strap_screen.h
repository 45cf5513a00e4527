// The wrist-strap reminder shown at start-up. Time the player spends in a disc-error screen or in the
// Home Button Menu does not count towards how long it stays up, and a button held on the first two
// remotes asks for it to be skipped.
#pragma once

class WiiStrapScreen {
public:
    WiiStrapScreen();

    // Adds time spent away from the screen to its accumulated pause time.
    void SetAccumulatedErrorTime(int milliseconds);
    int GetAccumulatedErrorTime() const { return m_accumulatedErrorTime; }
    // Nonzero while the reminder is still to be shown. Until the reminder's own screens exist it
    // reports itself finished at once.
    int Update() { return 0; }
    void Render() {}

    // Set by the remote poll when a player acknowledges the reminder.
    void RequestSkip() { m_skipRequested = true; }
    bool IsSkipRequested() const { return m_skipRequested; }

private:
    bool m_skipRequested;
    int m_accumulatedErrorTime;
};

// The reminder while it is shown; null otherwise.
extern WiiStrapScreen* gWiiStrapScreen;

// The wrist-strap reminder shown at start-up. Time the player spends in a disc-error screen or in the
// Home Button Menu does not count towards how long it stays up.
#pragma once

class WiiStrapScreen {
public:
    WiiStrapScreen();

    // Adds time spent away from the screen to its accumulated pause time.
    void SetAccumulatedErrorTime(int milliseconds);
    int GetAccumulatedErrorTime() const { return m_accumulatedErrorTime; }

private:
    int m_accumulatedErrorTime;
};

// The reminder while it is shown; null otherwise.
extern WiiStrapScreen* gWiiStrapScreen;

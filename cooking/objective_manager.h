// A hero's objectives. Nothing in the game adds one, so the queues stay empty; a level start clears
// them all the same.
#pragma once

class cObjectiveManager {
public:
    cObjectiveManager() : m_objectiveCount(0), m_displayTimer(0.0f), m_clearCount(0) {}

    // Empties both queues and stops the display timer.
    void Clear()
    {
        m_objectiveCount = 0;
        m_displayTimer = 0.0f;
        ++m_clearCount;
    }

    int m_objectiveCount;
    float m_displayTimer;
    // How many times the objectives were cleared, for the developer's counters.
    int m_clearCount;
};

// A hero's objectives. Nothing in the game adds one, so the queues stay empty and nothing draws; a
// level start clears them all the same.
#pragma once

#include "foundation/containers/array.h"
#include "foundation/strings/engine_string.h"
#include "sdk/types.h"

class cObjectiveManager {
public:
    struct sObjectiveInfo {
        String text;
    };

    cObjectiveManager() : m_displayTimer(0.0f), m_fadeTimer(0.0f), m_alpha(0) {}

    // Empties both queues and stops the display timer.
    void Clear();
    // Draws the front objective of the shown queue while the timer runs and the alpha is above 0.
    void RenderHUDObjectives() const;

    Array<sObjectiveInfo> m_pending;
    Array<sObjectiveInfo> m_shown;
    float m_displayTimer;
    float m_fadeTimer;
    u8 m_alpha;
};

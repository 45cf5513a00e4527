#include "game/level_indicator.h"

#include "platform/input/controls.h"
#include "platform/startup/console_main.h"
#include "platform/time/clock.h"

CLevelIndicator* gLevelIndicator = nullptr;

CLevelIndicator::CLevelIndicator()
    : active(false), stepCounter(0), drawnSteps(0), lastDrawTime(0), depth(0), renderOffCount(0), frameDue(false)
{
}

void CLevelIndicator::render(int steps)
{
    if (active) {
        stepCounter += steps;
    }
    if (depth > 0) {
        return;
    }
    checkTheDamnResetButton();
    const bool due = frameDue;
    frameDue = false;
    if (!due) {
        return;
    }
    if (g_bControllersActive) {
        pollControls();
    }
    const u32 now = getTimeMs();
    if (renderOffCount > 0 || now - lastDrawTime < kMinimumFrameGapMs) {
        return;
    }
    // The screen itself is drawn once the renderer can draw it; the bookkeeping runs already.
    ++depth;
    lastDrawTime = now;
    drawnSteps += stepCounter;
    stepCounter = 0;
    --depth;
}

void CLevelIndicator::sys_callback()
{
    if (gLevelIndicator != nullptr) {
        gLevelIndicator->frameDue = true;
    }
}

void CLevelIndicator::enableRender()
{
    --renderOffCount;
}

void CLevelIndicator::disableRender()
{
    ++renderOffCount;
}

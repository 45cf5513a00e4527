#include "game/level_indicator.h"

#include "foundation/files/loading_progress.h"
#include "platform/home/home_menu.h"
#include "platform/input/controls.h"
#include "platform/startup/console_main.h"
#include "platform/time/clock.h"

CLevelIndicator* gLevelIndicator = nullptr;
char gCurrentLevelName[256] = {};

namespace {

bool sFirstStartupScreenShown = false;

void tickLoadingScreen(int steps)
{
    if (gLevelIndicator != nullptr) {
        gLevelIndicator->render(steps);
    }
}

}  // namespace

void registerLoadingScreenCallbacks()
{
    setLoadingProgressCallback(tickLoadingScreen);
    setArtMountedCallback(bump_first_startup_screen);
}

void bump_first_startup_screen()
{
    if (sFirstStartupScreenShown) {
        return;
    }
    sFirstStartupScreenShown = true;
    // The wrist-strap reminder starts here once it exists; the Home Button Menu's data is on the disc
    // now that the archives are mounted.
    CWiiHomeMenu::Initialize();
}

int bump_startup_screen_list()
{
    // Nothing brings the wrist-strap reminder up yet, so there is no start-up screen to draw.
    return 0;
}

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

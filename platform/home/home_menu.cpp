/*
 * Turns the Home requests that the remote poll leaves in the controller records into one showing
 * flag and the time of the request.
 */
#include "platform/home/home_menu.h"

#include "game/controller.h"
#include "platform/time/clock.h"

bool CWiiHomeMenu::mInitialized = false;
bool CWiiHomeMenu::mShowing = false;
u32 sRequestHomeTime = 0;
bool g_HandlingHomeButton = false;

bool CWiiHomeMenu::Update()
{
    // Until then the requests stay in their records.
    if (!mInitialized) {
        return false;
    }
    for (SController& controller : gController) {
        if (controller.homeRequest == 0) {
            continue;
        }
        // The request is taken, so one press opens the menu once.
        controller.homeRequest = 0;
        sRequestHomeTime = getTimeMs();
        mShowing = true;
    }
    return mShowing;
}

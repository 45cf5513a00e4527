#include "render/mini3d.h"

#include "platform/startup/console_main.h"
#include "sdk/vi/vi.h"

bool CMini3D::idleCheckOnToggle = true;

void CMini3D::toggle()
{
    if (idleCheckOnToggle) {
        idleCheck();
    }
    VIFlush();
    VIWaitForRetrace();
}

void CMini3D::restoreVideoMode()
{
    VISetBlack(TRUE);
    VIFlush();
    VIWaitForRetrace();
}

#include "platform/video/screen.h"

#include "sdk/vi/vi.h"

void setupScreen()
{
    VISetBlack(FALSE);
    VIFlush();
    VIWaitForRetrace();
}

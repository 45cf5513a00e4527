#include "physics/sweep_objects.h"

CSweepObjects* gSweepObjects = nullptr;

int CSweepObjects::removeObject(int* /*handle*/)
{
    // Nothing registers a geom yet, so no slot is ever in use.
    return -2;
}

/*
 * Holds a heat source hook whose body does nothing.
 */
#include "cooking/cooking_events.h"

void ClearHeatSources() {}

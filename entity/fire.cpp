#include "entity/fire.h"

// No actor of this game burns yet: nothing to put out and nothing to cache.
void CFire::reset() {}

bool CFire::cache(CStrList& /*errors*/, CStrList& /*warnings*/)
{
    return true;
}

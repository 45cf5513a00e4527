#include "entity/decal.h"

// No decal is ever placed yet; the manager has nothing to hold.
void CDecalManager::init() {}
void CDecalManager::kill() {}
void CDecalManager::reset() {}

bool CDecalManager::cache(CStrList& /*errors*/, CStrList& /*warnings*/)
{
    return true;
}

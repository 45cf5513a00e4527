#include "foundation/files/async_load_manager.h"

CAsyncLoadManager* gAsyncLoadManager = nullptr;

void CAsyncLoadManager::process() {}

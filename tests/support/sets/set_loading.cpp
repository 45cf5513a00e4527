#include "tests/support/sets/set_loading.h"

#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "world/portal_set.h"

bool loadSetBytes(CPortalSet& set, const std::string& bytes, String& error)
{
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    return set.loadBst(in, static_cast<int>(bytes.size()), error);
}

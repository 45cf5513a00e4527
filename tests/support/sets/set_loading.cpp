#include "tests/support/sets/set_loading.h"

#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "tools/lib/set/bst_writer.h"
#include "world/portal_set.h"

#include <algorithm>

bool loadSetBytes(CPortalSet& set, const std::string& bytes, String& error)
{
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    return set.loadBst(in, static_cast<int>(bytes.size()), error);
}

bool loadOneRoomSet(CPortalSet& set, const char* name, const float (&box)[6], String& error)
{
    SSetDesc desc;
    desc.fogEnabled = 0;
    SSetRoomDesc room;
    room.name = name;
    std::copy(box, box + 6, room.box);
    desc.rooms.push_back(room);
    return loadSetBytes(set, buildSetFile(desc), error);
}

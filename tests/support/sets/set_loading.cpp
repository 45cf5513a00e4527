/*
 * Loads a set from memory: source text or a single box is first made into an SSetDesc and written
 * as set file bytes, which loadSetBytes then streams into the set.
 */
#include "tests/support/sets/set_loading.h"

#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "tools/lib/material/material_writer.h"
#include "tools/lib/set/bst_writer.h"
#include "tools/lib/set/set_source.h"
#include "world/portal_set.h"

#include <algorithm>

bool loadSetBytes(CPortalSet& set, const std::string& bytes, String& error)
{
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    return set.loadBst(in, static_cast<int>(bytes.size()), error);
}

bool loadSetSource(CPortalSet& set, const std::string& source, String& error)
{
    SSetDesc desc;
    std::string problem;
    if (!parseSetSource(source, desc, problem)) {
        error = problem.c_str();
        return false;
    }
    for (std::string& material : desc.materials) {
        // Overwrites each entry in place before the file is built, so the list keeps its length
        // and order. Each one gets the same stock material.
        material = buildInlineMaterialRecord(stockMaterial(0));
    }
    return loadSetBytes(set, buildSetFile(desc), error);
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

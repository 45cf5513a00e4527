/*
 * Reads one part record in file order, keeping only a case-insensitive hash of its name and
 * marking it as belonging to no breaker.
 */
#include "collision/collision_part.h"

#include "foundation/streams/set_file_reading.h"
#include "foundation/strings/string_utils.h"

bool CCollisionPart::loadBinary(CInStream& in)
{
    char name[32];
    if (!readName(in, name, sizeof name) || !readBinary(in, &groundType) || !readBinary(in, &flags) || !readBox(in, box)) {
        return false;
    }
    nameHash = static_cast<s32>(computeStringHashIgnoreCase(name, 0));
    breakerIndex = -1;
    return true;
}

// Set files in memory, as the set writer builds them or a disc holds them, loaded into a set.
#pragma once

#include <string>

class CPortalSet;
class String;

// The set's loadBst over the bytes; false with its message when the file is refused.
bool loadSetBytes(CPortalSet& set, const std::string& bytes, String& error);

// A set of one fogless room of that name around the box (minimum x, y, z, then maximum), loaded into the set.
bool loadOneRoomSet(CPortalSet& set, const char* name, const float (&box)[6], String& error);

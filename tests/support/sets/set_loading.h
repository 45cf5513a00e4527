// Set files in memory, as the set writer builds them or a disc holds them, loaded into a set.
#pragma once

#include <string>

class CPortalSet;
class String;

// The set's loadBst over the bytes; false with its message when the file is refused.
bool loadSetBytes(CPortalSet& set, const std::string& bytes, String& error);

// A set source as a content maker writes it, built by the set step (parseSetSource, buildSetFile) and
// loaded into the set: its rooms, boxes and collision faces as the disc build makes them. The materials
// it names become stock ones, as the test has no disc to read them from. False with the set step's or
// the reader's message.
bool loadSetSource(CPortalSet& set, const std::string& source, String& error);

// A set of one fogless room of that name around the box (minimum x, y, z, then maximum), loaded into the set.
bool loadOneRoomSet(CPortalSet& set, const char* name, const float (&box)[6], String& error);

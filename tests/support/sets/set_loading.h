// Set files in memory, as the set writer builds them or a disc holds them, loaded into a set.
#pragma once

#include <string>

class CPortalSet;
class String;

// The set's loadBst over the bytes; false with its message when the file is refused.
bool loadSetBytes(CPortalSet& set, const std::string& bytes, String& error);
